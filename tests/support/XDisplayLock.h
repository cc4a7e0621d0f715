// Tests that open windows on the shared X display hold this lock for their whole run: CTest runs
// tests in parallel processes, and a second window would take the focus (and with it the input
// and the game's active state) from the first.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

class XDisplayLock {
 public:
  XDisplayLock() {
    const char* display = std::getenv("DISPLAY");
    std::string name = "/tmp/zor-xdisplay";
    for (const char* p = display ? display : ""; *p; ++p)
      name += (*p == '/' || *p == ':') ? '_' : *p;
    fd_ = open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~XDisplayLock() {
    if (fd_ >= 0) close(fd_);
  }
  XDisplayLock(const XDisplayLock&) = delete;
  XDisplayLock& operator=(const XDisplayLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace testsupport
