// A FIFO that tells whether a reader opened it. A thread keeps trying to open it for writing
// without waiting, which works only while a reader holds it open (or waits in its open); it closes
// its end at once, so that such a reader sees an empty file and returns instead of waiting for ever.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

class FifoWatch {
 public:
  explicit FifoWatch(std::string path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (made_) thread_ = std::thread([this] { Watch(); });
  }
  ~FifoWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  FifoWatch(const FifoWatch&) = delete;
  FifoWatch& operator=(const FifoWatch&) = delete;

  bool Made() const { return made_; }
  const std::string& Path() const { return path_; }
  // Whether any reader has opened it so far.
  bool Opened() const { return opened_; }

 private:
  void Watch() {
    while (!stop_) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened_ = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string path_;
  bool made_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

}  // namespace testsupport
