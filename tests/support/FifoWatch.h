// A FIFO, and a check that a reader handed it returns by itself: a reader that opens it as a file
// (or reads it) waits for a writer for ever. A reader may look at it, or open it without waiting
// to find out what it is; it must never wait on it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

class FifoWatch {
 public:
  explicit FifoWatch(std::string path) : path_(std::move(path)) { made_ = ::mkfifo(path_.c_str(), 0600) == 0; }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  bool Made() const { return made_; }
  const std::string& Path() const { return path_; }

  // Runs `reader` on a thread of its own and gives whether it returned by itself within `seconds`:
  // a safety net, not a measure. A reader that does not wait returns in microseconds, and a loaded
  // host or a sanitizer must never come near the net; only a reader that waits meets it. A reader that waits
  // is let go before this returns: a writer opens the FIFO and closes it again, so that the
  // reader sees an empty file.
  bool ReturnsWithoutWaiting(const std::function<void()>& reader, double seconds = 120.0) const {
    std::atomic<bool> done{false};
    std::thread thread([&] {
      reader();
      done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool returned = done;
    while (!done) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread.join();
    return returned;
  }

 private:
  std::string path_;
  bool made_ = false;
};

}  // namespace testsupport
