// Runs the real program headless in a temporary folder: the program is linked into the folder (a
// hard link, so that the kernel names it there and that folder is its own), the user's runtime folder (where the one-instance lock lives) is
// a subfolder, and its output goes to "output.txt" there.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ShellFixture.h"

extern char** environ;

namespace testsupport {

class ProgramFolder {
 public:
  ProgramFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(Path() + "/run", ec);
    for (const auto& entry : fs::directory_iterator(ZOR_BIN_DIR, ec)) {
      const std::string name = entry.path().filename().string();
      if (name == "zorvania") {
        fs::create_hard_link(entry.path(), Path() + "/" + name, ec);
        if (ec) fs::copy_file(entry.path(), Path() + "/" + name, ec);
      } else if (name.ends_with(".so")) {
        fs::create_symlink(entry.path(), Path() + "/" + name, ec);
      }
    }
  }

  const std::string& Path() const { return folder_.Path(); }
  std::string RuntimeFolder() const { return Path() + "/run"; }

  // Starts the program; it quits in order after about `quitAfterFrames` idle passes (0: only on
  // a signal).
  pid_t Start(unsigned quitAfterFrames) const {
    return Spawn({"ZORVANIA_HEADLESS=1",
                  "ZORVANIA_QUIT_AFTER_FRAMES=" + std::to_string(quitAfterFrames)});
  }

  // Starts the program with its real window on the X display, with `extra` added to its
  // environment; it runs until its window is closed or it is signalled.
  pid_t StartInWindow(const std::vector<std::string>& extra = {}) const { return Spawn(extra); }

  // Starts the program headless as a shell would for a bare "zorvania": found through PATH (which
  // holds only the program's folder), from the folder `from`.
  pid_t StartByNameFrom(const std::string& from, unsigned quitAfterFrames) const {
    return Spawn({"ZORVANIA_HEADLESS=1", "ZORVANIA_QUIT_AFTER_FRAMES=" + std::to_string(quitAfterFrames),
                  "PATH=" + Path()},
                 from);
  }

  // The exit code (0 to 255), 1000 + the signal for a killed program, -1 after the timeout.
  // The limit only guards against a hung program: a sanitizer build on a loaded machine runs
  // many times slower than a plain one, so it is far above any normal run.
  static int Wait(pid_t pid, double seconds = 300.0) {
    if (pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1;
  }

  int Run(unsigned quitAfterFrames = 50) const { return Wait(Start(quitAfterFrames)); }

  // Names of the files of a subfolder ending with `suffix`, sorted.
  std::vector<std::string> Files(const std::string& relative, const std::string& suffix) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Path() + "/" + relative, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(suffix)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Read(const std::string& relative) const { return ReadWholeFile(Path() + "/" + relative); }

 private:
  // The program with the test's environment less the program's own variables and those `extra`
  // sets, plus `extra`; its output goes to "run/output.txt".
  // With `from`, the program is started by its bare name from that folder.
  pid_t Spawn(const std::vector<std::string>& extra, const std::string& from = {}) const {
    std::vector<std::string> env;
    const auto setByExtra = [&](const std::string& entry) {
      for (const std::string& e : extra) {
        const size_t equals = e.find('=');
        if (equals != std::string::npos && entry.starts_with(e.substr(0, equals + 1))) return true;
      }
      return false;
    };
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("ZORVANIA_") && !entry.starts_with("XDG_RUNTIME_DIR=") &&
          !(!from.empty() && entry.starts_with("PATH=")) && !setByExtra(entry))
        env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    env.push_back("XDG_RUNTIME_DIR=" + RuntimeFolder());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A bare name goes through a shell, which finds it in its PATH, the child's.
    std::string program = from.empty() ? Path() + "/zorvania" : "/bin/sh";
    std::string dashC = "-c", command = "exec zorvania";
    char* direct[] = {program.data(), nullptr};
    char* throughShell[] = {program.data(), dashC.data(), command.data(), nullptr};
    char** argv = from.empty() ? direct : throughShell;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = Path() + "/run/output.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!from.empty()) posix_spawn_file_actions_addchdir_np(&actions, from.c_str());
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
  }

  TempFolder folder_;
};

}  // namespace testsupport
