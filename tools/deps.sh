#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld \
  libsdl2-dev libx11-dev libxi-dev libxtst-dev libfreetype-dev libfribidi-dev fonts-dejavu-core libsndfile1-dev \
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev \
  libjpeg62-turbo-dev libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth locales time procps >/dev/null
# A locale with a decimal comma, so tests can check that data files never read numbers through it.
$SUDO localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
