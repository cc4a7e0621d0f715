#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need. The package index is
# updated and the installer called only when one of them is missing, so a machine that has them
# all needs neither the network nor root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config
  # The sanitizer build: clang with its runtimes and linker, and llvm's symbolizer, which the
  # sanitizers call to name the functions of a report (the leak suppressions match those names).
  clang libclang-rt-14-dev lld llvm
  libsdl2-dev libx11-dev libxi-dev libxtst-dev libfreetype-dev libfribidi-dev fonts-dejavu-core libsndfile1-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libjpeg62-turbo-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth locales time procps
  # tools/idle_cpu.sh drives a window and takes its picture.
  xdotool x11-apps
)
# A locale with a decimal comma, so tests can check that data files never read numbers through it.
locale=fr_FR.UTF-8

declare -A installed=()
while read -r package status; do
  [ "$status" != installed ] || installed[$package]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for package in "${packages[@]}"; do
  [ -n "${installed[$package]:-}" ] || missing+=("$package")
done
has_locale() { locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\?8'; }
[ "${#missing[@]}" = 0 ] && has_locale && exit 0

SUDO=()
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || {
    echo "tools/deps.sh: missing ${missing[*]:-the locale $locale}; run it as root, or install sudo" >&2
    exit 1
  }
  SUDO=(sudo)
fi
if [ "${#missing[@]}" != 0 ]; then
  echo "tools/deps.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
has_locale || "${SUDO[@]}" localedef -i fr_FR -f UTF-8 "$locale"
