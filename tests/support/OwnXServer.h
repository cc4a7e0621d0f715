// An X server of the test's own (Xvfb), for a test that takes the display away from under a
// program: the shared display of the other window tests stays up. It takes the first free display
// of a range apart from xvfb-run's (which counts down from 99); the server's own lock decides
// which is free, and the server tells through a pipe (-displayfd) once it takes connections. The
// pipe stays open while the server runs: it may tell again, and a pipe with no reader ends it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace testsupport {

class OwnXServer {
 public:
  // Its output goes to `logPath`.
  explicit OwnXServer(const std::string& logPath) {
    for (int number = kFirst; number <= kLast && pid_ < 0; ++number) Start(number, logPath);
  }
  ~OwnXServer() { Kill(); }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  explicit operator bool() const { return pid_ > 0; }
  // The display's name, ":80" say.
  const std::string& Name() const { return name_; }

  // Ends the server as a session's end does (SIGTERM), and waits until it has gone.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    close(ready_);
    ready_ = -1;
  }

 private:
  static constexpr int kFirst = 80, kLast = 89;

  void Start(int number, const std::string& logPath) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string display = ":" + std::to_string(number);
    std::string program = "Xvfb", displayFd = "-displayfd", three = "3", noListen = "-nolisten", tcp = "tcp",
                screen = "-screen", zero = "0", size = "1280x1024x24", noReset = "-noreset";
    char* argv[] = {program.data(), const_cast<char*>(display.c_str()), displayFd.data(), three.data(),
                    noListen.data(), tcp.data(), noReset.data(), screen.data(), zero.data(), size.data(),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const bool spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    // The number once the server listens; nothing (the pipe closed) when it ends first, its
    // display taken. The limit only guards against a server that hangs.
    char text[16] = {};
    pollfd wait{ready[0], POLLIN, 0};
    const bool answered = spawned && poll(&wait, 1, 120000) == 1 && read(ready[0], text, sizeof text - 1) > 0;
    if (answered && std::stoi(text) == number) {
      pid_ = pid;
      ready_ = ready[0];
      name_ = display;
      return;
    }
    close(ready[0]);
    if (!spawned) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  pid_t pid_ = -1;
  int ready_ = -1;
  std::string name_;
};

}  // namespace testsupport
