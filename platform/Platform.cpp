#include "platform/Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <new>
#include <streambuf>
#include <string_view>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define ZOR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZOR_LEAK_CHECKED 1
#endif
#endif
#ifdef ZOR_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace platform {

namespace {
// Set by the handler on whichever thread takes the signal (a worker's as well as the main one),
// read and cleared on the main thread: an atomic that needs no lock is safe on both sides.
std::atomic<bool> g_quitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the quit flag is set in a signal handler");

void OnQuitSignal(int) { g_quitSignalled.store(true); }

// Never destroyed: what is released while the process exits (the input devices, the window)
// still reaches the backend.
std::unique_ptr<Backend>& Slot() {
  static auto* backend = new std::unique_ptr<Backend>();
  return *backend;
}
}  // namespace

Backend& Current() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<HeadlessBackend>(HeadlessBackend::ClockMode::Real);
  return *slot;
}

std::unique_ptr<Backend> Install(std::unique_ptr<Backend> backend) {
  auto& slot = Slot();
  std::unique_ptr<Backend> previous = std::move(slot);
  slot = std::move(backend);
  return previous;
}

double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SleepSeconds(double seconds) {
  if (!(seconds > 0.0)) return;
  if (seconds > 1.0) seconds = 1.0;
  timespec left{};
  left.tv_sec = static_cast<time_t>(seconds);
  left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
  // A signal cuts the sleep short: the loop then sees the signal's work at once.
  nanosleep(&left, nullptr);
}

void Backend::Sleep(double seconds) { SleepSeconds(seconds); }

HeadlessBackend::HeadlessBackend(ClockMode mode) : mode_(mode) {}

bool HeadlessBackend::OpenWindow(const WindowDesc& desc) {
  window_ = desc;
  windowOpen_ = true;
  clientWidth_ = clientHeight_ = 0;
  return true;
}

void HeadlessBackend::CloseWindow() { windowOpen_ = false; }

bool HeadlessBackend::ConfigureWindow(const WindowDesc& desc) {
  ++configurations_;
  return OpenWindow(desc);
}

ClientArea HeadlessBackend::GetClientArea() const {
  if (!windowOpen_) return {};
  if (clientWidth_ > 0 && clientHeight_ > 0) return {windowX_, windowY_, clientWidth_, clientHeight_};
  return {windowX_, windowY_, window_.width, window_.height};
}

bool HeadlessBackend::Present(const FrameView& frame) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
  const size_t bytesPerPixel = static_cast<size_t>((frame.layout.bitsPerPixel + 7) / 8);
  const size_t row = bytesPerPixel * static_cast<size_t>(frame.width);
  const int64_t pitch = frame.pitchBytes;
  if (static_cast<uint64_t>(pitch < 0 ? -pitch : pitch) < row) return false;
  lastFrame_.width = frame.width;
  lastFrame_.height = frame.height;
  lastFrame_.layout = frame.layout;
  lastFrame_.pixels.resize(row * static_cast<size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y)
    std::memcpy(lastFrame_.pixels.data() + row * static_cast<size_t>(y),
                frame.pixels + static_cast<std::ptrdiff_t>(frame.pitchBytes) * y, row);
  ++framesPresented_;
  return true;
}

bool HeadlessBackend::PollEvent(Event& event) {
  if (TakeQuitSignal()) {
    event = Event{};
    event.type = Event::Type::Quit;
    return true;
  }
  while (!events_.empty()) {
    event = events_.front();
    events_.pop_front();
    if (event.type == Event::Type::Resized && event.width > 0 && event.height > 0) {
      // Resized from outside: a pointer beyond the new size is moved inside it, as a window
      // system moves a pointer the window holds; that move is none of the player's.
      clientWidth_ = event.width;
      clientHeight_ = event.height;
      pointer_.Rebase(std::clamp(pointer_.X(), 0.0, event.width - 1.0), std::clamp(pointer_.Y(), 0.0, event.height - 1.0));
    }
    if (event.type == Event::Type::MouseMotion && event.placed) {
      const ClientArea area = GetClientArea();
      const Letterbox box = FitFrame(area.width, area.height, lastFrame_.width, lastFrame_.height);
      PointerMotion::Step step;
      const float scale = static_cast<float>(box.scale);
      if (!pointer_.Placed(event.x, event.y, NAN, NAN, true, scale, scale, step)) continue;
      event.dx = step.dx;
      event.dy = step.dy;
      box.ToFrame(event.x, event.y, event.x, event.y);
    }
    return true;
  }
  ++idlePolls_;
  if (quitAfterIdlePolls_ != 0 && idlePolls_ == quitAfterIdlePolls_) {
    event = Event{};
    event.type = Event::Type::Quit;
    return true;
  }
  return false;
}

double HeadlessBackend::ClockSeconds() {
  return mode_ == ClockMode::Real ? MonotonicSeconds() : manualTime_;
}

bool HeadlessBackend::QuitPending() {
  return QuitSignalled() ||
         std::any_of(events_.begin(), events_.end(), [](const Event& e) { return e.type == Event::Type::Quit; });
}

double HeadlessBackend::FrameInterval() const {
  return mode_ == ClockMode::Real ? kDefaultFrameInterval : steppedInterval_;
}

void HeadlessBackend::Sleep(double seconds) {
  if (mode_ == ClockMode::Real) {
    SleepSeconds(seconds);
    return;
  }
  sleeps_.push_back(seconds);
  if (steppedInterval_ > 0.0 && seconds > 0.0) manualTime_ += seconds;
}

void HeadlessBackend::MessageBox(const std::string& title, const std::string& text) {
  boxes_.emplace_back(title, text);
}

}  // namespace platform

namespace platform {

bool QuitSignalled() { return g_quitSignalled.load(); }

bool TakeQuitSignal() { return g_quitSignalled.exchange(false); }

void PostQuitOnSignals() {
  struct sigaction action {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void RefuseWritesInsteadOfSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
  sigaction(SIGPIPE, &action, nullptr);
}

namespace {

InstanceLock LockFailure(std::string path, int error) {
  InstanceLock lock;
  lock.result = InstanceLock::Result::Failed;
  lock.path = std::move(path);
  lock.error = std::strerror(error);
  return lock;
}

// The user's own folder for the lock; empty with `lock` telling why when there is none.
std::string LockFolder(InstanceLock& lock) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return runtime;
  const char* temporary = std::getenv("TMPDIR");
  const std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
  const std::string folder = base + "/zorvania-" + std::to_string(geteuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    lock = LockFailure(folder, errno);
    return {};
  }
  // Never a link, and only a folder of this user that no one else can write to.
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    lock = LockFailure(folder, errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 0022) != 0) {
    lock = LockFailure(folder, EACCES);
    lock.error = "not a folder of this user alone";
    return {};
  }
  return folder;
}

}  // namespace

InstanceLock HoldInstanceLock(const std::string& name) {
  InstanceLock lock;
  const std::string folder = LockFolder(lock);
  if (folder.empty()) return lock;
  lock.path = folder + "/" + name + ".lock";
  const int fd = open(lock.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return LockFailure(lock.path, errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      lock.result = InstanceLock::Result::Taken;
      return lock;
    }
    return LockFailure(lock.path, error);
  }
  // The descriptor stays open: the lock lasts as long as the process.
  lock.result = InstanceLock::Result::Held;
  return lock;
}

MemoryStatus QueryMemoryStatus() {
  MemoryStatus status;
  struct sysinfo info {};
  if (sysinfo(&info) == 0) {
    const int64_t unit = info.mem_unit ? static_cast<int64_t>(info.mem_unit) : 1;
    status.totalPhysical = static_cast<int64_t>(info.totalram) * unit;
    status.freePhysical = static_cast<int64_t>(info.freeram) * unit;
    status.totalPaging = static_cast<int64_t>(info.totalswap) * unit;
    status.freePaging = static_cast<int64_t>(info.freeswap) * unit;
    if (status.totalPhysical > 0)
      status.loadPercent = (status.totalPhysical - status.freePhysical) * 100 / status.totalPhysical;
  }
  // The address space: the process's limit when it has one, else the 47-bit user half of x86-64.
  int64_t space = int64_t{1} << 47;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    space = static_cast<int64_t>(limit.rlim_cur);
  int64_t usedPages = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> usedPages;
  const int64_t used = usedPages * static_cast<int64_t>(sysconf(_SC_PAGESIZE));
  status.totalVirtual = space;
  status.freeVirtual = space > used ? space - used : 0;
  return status;
}

namespace {

ReadProbe* g_readProbe = nullptr;
ReadFault g_readFault = nullptr;

void CountRead(int fd, ssize_t bytes) {
  if (g_readProbe && bytes > 0) g_readProbe->Read(fd, static_cast<uint64_t>(bytes));
}

// Whether the installed fault fails a read of `count` bytes of `fd` at `at` (errno then set); it
// may shorten the read.
bool Faulted(int fd, uint64_t at, size_t& count) {
  if (g_readFault == nullptr) return false;
  const int error = g_readFault(fd, at, count);
  if (error == 0) return false;
  errno = error;
  return true;
}

// The same at the descriptor's own position.
bool FaultedHere(int fd, size_t& count) {
  if (g_readFault == nullptr) return false;
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  return Faulted(fd, here < 0 ? 0 : static_cast<uint64_t>(here), count);
}

}  // namespace

ReadProbe* SetReadProbe(ReadProbe* probe) { return std::exchange(g_readProbe, probe); }

ReadFault SetReadFault(ReadFault fault) { return std::exchange(g_readFault, fault); }

ssize_t ReadFile(int fd, void* out, size_t count) {
  if (FaultedHere(fd, count)) return -1;
  for (;;) {
    const ssize_t n = ::read(fd, out, count);
    if (n >= 0 || errno != EINTR) {
      CountRead(fd, n);
      return n;
    }
  }
}

ssize_t ReadFileAt(int fd, void* out, size_t count, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    errno = EINVAL;
    return -1;
  }
  if (Faulted(fd, offset, count)) return -1;
  for (;;) {
    const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) {
      CountRead(fd, n);
      return n;
    }
  }
}

namespace {

// An input buffer of a file that tells why a read of the file failed: what the C streams of
// StreamOnDescriptor read through.
class FileInput : public std::streambuf {
 public:
  // Up to `count` bytes from the stream's position, as sgetn gives them; -1 with errno set when a
  // read of the file failed (or a quit stopped it) before any byte came.
  ssize_t Take(char* out, size_t count) {
    failure_ = 0;
    const std::streamsize n = sgetn(out, static_cast<std::streamsize>(count));
    if (n == 0 && failure_ != 0) {
      errno = failure_;
      return -1;
    }
    return static_cast<ssize_t>(n);
  }
  int Failure() const { return failure_; }

 protected:
  int failure_ = 0;  // the cause of the last failed read of the file
};

// An input buffer over a descriptor it owns: what the readers built on std::istream and the C
// streams of StreamOnDescriptor over large files read through. The last window read from the file
// stays while the stream lives: a seek inside it only moves the get pointer, and a seek elsewhere
// reads nothing until something is read there (a reader that walks a file's records by seeking
// reads each part of the file once, not once per seek). With `asksQuit`, each read of the file asks
// for a quit first and a quit request fails it with ECANCELED.
class DescriptorInput : public FileInput {
 public:
  explicit DescriptorInput(int fd, bool asksQuit = false) : fd_(fd), asksQuit_(asksQuit) {
    // Reading starts where the descriptor stands.
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    fdAt_ = here < 0 ? 0 : here;
    at_ = fdAt_;
    windowAt_ = fdAt_;
    setg(buffer_, buffer_, buffer_);
  }
  ~DescriptorInput() override { ::close(fd_); }
  DescriptorInput(const DescriptorInput&) = delete;
  DescriptorInput& operator=(const DescriptorInput&) = delete;

  static inline StreamReadProbe probe = nullptr;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const off_type from = Position();
    const ssize_t n = ReadAt(from, buffer_, sizeof buffer_);
    if (n <= 0) {
      Detach(from);
      return traits_type::eof();
    }
    windowAt_ = from;
    windowBytes_ = n;
    detached_ = false;
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(*gptr());
  }

  // What the window holds first, then a large rest straight into the caller's memory.
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    std::streamsize done = 0;
    while (done < count) {
      const std::streamsize held = egptr() - gptr();
      if (held > 0) {
        const std::streamsize n = std::min(held, count - done);
        std::memcpy(out + done, gptr(), static_cast<size_t>(n));
        gbump(static_cast<int>(n));
        done += n;
        continue;
      }
      const std::streamsize rest = count - done;
      if (rest >= static_cast<std::streamsize>(sizeof buffer_)) {
        const off_type from = Position();
        const ssize_t n = ReadAt(from, out + done, static_cast<size_t>(rest));
        // The window stays as it was; the stream now stands past what was read.
        Detach(from + std::max<ssize_t>(n, 0));
        if (n <= 0) break;
        done += n;
      } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
        break;
      }
    }
    return done;
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur) {
      base = Position();
    } else if (dir == std::ios_base::end) {
      struct stat st {};
      if (::fstat(fd_, &st) != 0) return pos_type(off_type(-1));
      base = st.st_size;
    }
    const off_type target = base + offset;
    if (target < 0) return pos_type(off_type(-1));
    if (target >= windowAt_ && target <= windowAt_ + windowBytes_) {
      detached_ = false;
      setg(buffer_, buffer_ + (target - windowAt_), buffer_ + windowBytes_);
    } else {
      Detach(target);
    }
    return pos_type(target);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  // Where the next byte comes from.
  off_type Position() const { return detached_ ? at_ : windowAt_ + (gptr() - eback()); }
  // Stands at `at`, outside the window, which is kept for a seek back into it.
  void Detach(off_type at) {
    detached_ = true;
    at_ = at;
    setg(buffer_, buffer_, buffer_);
  }
  // One read of the file at `from`; the descriptor is moved there first when it stands elsewhere.
  ssize_t ReadAt(off_type from, char* out, size_t count) {
    if (asksQuit_ && Current().QuitPending()) {
      failure_ = ECANCELED;
      return -1;
    }
    if (fdAt_ != from) {
      if (::lseek(fd_, static_cast<off_t>(from), SEEK_SET) < 0) {
        failure_ = errno;
        return -1;
      }
      fdAt_ = from;
    }
    const ssize_t n = ReadSome(out, count);
    if (n > 0) fdAt_ += n;
    if (n < 0) {
      failure_ = errno;
      // What the failed read left in the window is not trusted.
      windowBytes_ = 0;
    }
    return n;
  }
  ssize_t ReadSome(char* out, size_t count) {
    if (Faulted(fd_, static_cast<uint64_t>(fdAt_), count)) {
      if (probe) probe(0);
      return -1;
    }
    for (;;) {
      const ssize_t n = ::read(fd_, out, count);
      if (n > 0) CountRead(fd_, n);
      if (n >= 0 || errno != EINTR) {
        if (probe) probe(n > 0 ? static_cast<size_t>(n) : 0);
        return n;
      }
    }
  }

  int fd_;
  bool asksQuit_;
  off_type fdAt_ = 0;        // where the descriptor stands
  off_type windowAt_ = 0;    // the file offset of the window's first byte
  off_type windowBytes_ = 0;
  bool detached_ = false;    // the stream stands at at_, outside the window
  off_type at_ = 0;
  char buffer_[kInputBufferBytes];
};

class DescriptorStream : public std::istream {
 public:
  explicit DescriptorStream(int fd) : std::istream(nullptr), buffer_(fd) { rdbuf(&buffer_); }

 private:
  DescriptorInput buffer_;
};

}  // namespace

namespace {
OpenProbe g_openProbe = nullptr;
}  // namespace

StreamReadProbe SetStreamReadProbe(StreamReadProbe probe) { return std::exchange(DescriptorInput::probe, probe); }

OpenProbe SetOpenProbe(OpenProbe probe) { return std::exchange(g_openProbe, probe); }

int OpenRegularFile(const std::string& path, uint64_t maxBytes, std::string& error, uint64_t* size) {
  if (size) *size = 0;
  if (g_openProbe) g_openProbe(path);
  if (path.empty()) {
    error = "nom vide";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int cause = errno;
    error = std::strerror(cause);
    errno = cause;
    return -1;
  }
  const int kept = KeepRegularFile(fd, maxBytes, error, size);
  if (kept >= 0 && g_readProbe) g_readProbe->Opened(path, kept);
  return kept;
}

int KeepRegularFile(int fd, uint64_t maxBytes, std::string& error, uint64_t* size) {
  if (size) *size = 0;
  if (fd < 0) {
    error = std::strerror(EBADF);
    errno = EBADF;
    return -1;
  }
  // The cause stays in errno for callers that tell a missing file from a refused one.
  const auto refuse = [&](int cause) {
    ::close(fd);
    errno = cause;
    return -1;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? "c'est un dossier" : "ce n'est pas un fichier ordinaire";
    return refuse(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  const auto bytes = static_cast<uint64_t>(st.st_size > 0 ? st.st_size : 0);
  if (bytes > maxBytes) {
    if (size) *size = bytes;
    error = "fichier trop grand (" + std::to_string(bytes) + " octets, au plus " + std::to_string(maxBytes) + ")";
    return refuse(EFBIG);
  }
  // Reads of a regular file never wait on a writer; the flag only had to keep the open from it.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ((flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    const int cause = errno;
    error = std::strerror(cause);
    return refuse(cause);
  }
  if (size) *size = bytes;
  return fd;
}

namespace {

// A file read whole at the stream's first read, 64 KB a read, each after a look at the quit
// request, then given from memory: a reader that seeks about a small file, as the faces of a cube
// picture are read out of their order in it, reads each byte once. A read that fails (or a quit)
// ends the reading there: what came before is given all the same, and a read past it fails with
// that cause, as the file's own reads would have.
class WholeFileInput : public FileInput {
 public:
  WholeFileInput(int fd, uint64_t size) : fd_(fd), size_(size) {
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    at_ = here < 0 ? 0 : here;
    setg(nullptr, nullptr, nullptr);
  }
  ~WholeFileInput() override { ::close(fd_); }
  WholeFileInput(const WholeFileInput&) = delete;
  WholeFileInput& operator=(const WholeFileInput&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!loaded_) {
      Load();
      Show(at_);
      if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    }
    // At the end of what was read, or past it: the file's end, or the cause that cut it short.
    failure_ = cutShort_;
    return traits_type::eof();
  }

  pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    off_type base = 0;
    if (dir == std::ios_base::cur) {
      base = Position();
    } else if (dir == std::ios_base::end) {
      struct stat st {};
      if (loaded_ && cutShort_ == 0) {
        base = static_cast<off_type>(bytes_.size());
      } else if (::fstat(fd_, &st) == 0) {
        base = st.st_size;
      } else {
        return pos_type(off_type(-1));
      }
    }
    const off_type target = base + offset;
    if (target < 0) return pos_type(off_type(-1));
    if (loaded_)
      Show(target);
    else
      at_ = target;
    return pos_type(target);
  }

  pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
    return seekoff(off_type(position), std::ios_base::beg, which);
  }

 private:
  off_type Position() const { return eback() != nullptr ? gptr() - eback() : at_; }
  // The get area over the bytes from `at` on; at or past the end none, the position kept in at_.
  void Show(off_type at) {
    char* data = bytes_.data();
    const auto size = static_cast<off_type>(bytes_.size());
    if (at < size) {
      setg(data, data + at, data + size);
    } else {
      at_ = at;
      setg(nullptr, nullptr, nullptr);
    }
  }
  void Load() {
    loaded_ = true;
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
      cutShort_ = errno;
      return;
    }
    try {
      bytes_.reserve(static_cast<size_t>(std::min<uint64_t>(size_, kWholeStreamMaxBytes)));
      char chunk[65536];
      for (;;) {
        if (Current().QuitPending()) {
          cutShort_ = ECANCELED;
          return;
        }
        const ssize_t n = ReadFile(fd_, chunk, sizeof chunk);
        if (n < 0) {
          cutShort_ = errno;
          return;
        }
        if (n == 0) return;
        // A file grown since its open past what is held whole.
        if (bytes_.size() + static_cast<size_t>(n) > kWholeStreamMaxBytes) {
          cutShort_ = EFBIG;
          return;
        }
        bytes_.append(chunk, static_cast<size_t>(n));
      }
    } catch (const std::bad_alloc&) {
      cutShort_ = ENOMEM;
    }
  }

  int fd_;
  uint64_t size_;  // at the open: a hint of what to hold
  bool loaded_ = false;
  int cutShort_ = 0;  // the cause that ended the reading before the file's end (0: none)
  off_type at_ = 0;   // the position while no get area is shown
  std::string bytes_;
};

// A C stream over an input buffer: the C library's own buffer (BUFSIZ) is refilled from it, a
// window of the file or the whole of it, so that the seeks that empty the library's buffer never
// read the file again.
static_assert(BUFSIZ < kInputBufferBytes, "a refill must come through the window, not past it");

ssize_t StreamRead(void* cookie, char* out, size_t count) { return static_cast<FileInput*>(cookie)->Take(out, count); }

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  const std::ios_base::seekdir dir = whence == SEEK_SET   ? std::ios_base::beg
                                     : whence == SEEK_CUR ? std::ios_base::cur
                                                          : std::ios_base::end;
  const std::streamoff at = static_cast<FileInput*>(cookie)->pubseekoff(*offset, dir, std::ios_base::in);
  if (at < 0) {
    errno = EINVAL;
    return -1;
  }
  *offset = at;
  return 0;
}

int StreamClose(void* cookie) {
  delete static_cast<FileInput*>(cookie);
  return 0;
}

}  // namespace

std::FILE* StreamOnDescriptor(int fd) {
  if (fd < 0) {
    errno = EBADF;
    return nullptr;
  }
  struct stat st {};
  const bool whole = ::fstat(fd, &st) == 0 && st.st_size <= static_cast<off_t>(kWholeStreamMaxBytes);
  FileInput* input = whole ? static_cast<FileInput*>(new (std::nothrow) WholeFileInput(fd, static_cast<uint64_t>(st.st_size)))
                           : new (std::nothrow) DescriptorInput(fd, true);
  if (input == nullptr) {
    ::close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  const cookie_io_functions_t functions{StreamRead, nullptr, StreamSeek, StreamClose};
  std::FILE* file = ::fopencookie(input, "rb", functions);
  if (file == nullptr) {
    const int cause = errno;
    delete input;
    errno = cause;
    return nullptr;
  }
#ifdef ZOR_LEAK_CHECKED
  // The C library holds the reader in memory the leak checker does not scan: a stream still open
  // when a quit ends the program from inside a load would be reported lost though its stream holds it.
  __lsan_ignore_object(input);
#endif
  return file;
}

std::unique_ptr<std::istream> OpenRegularFileInput(const std::string& path, uint64_t maxBytes,
                                                   std::string& error) {
  const int fd = OpenRegularFile(path, maxBytes, error);
  if (fd < 0) return nullptr;
  std::unique_ptr<std::istream> stream = InputOnDescriptor(fd);
  if (!stream) error = "memoire insuffisante";
  return stream;
}

int InputFailure(const std::istream& in) {
  const auto* input = dynamic_cast<const DescriptorInput*>(in.rdbuf());
  return input != nullptr ? input->Failure() : 0;
}

std::unique_ptr<std::istream> InputOnDescriptor(int fd) {
  std::unique_ptr<std::istream> stream(new (std::nothrow) DescriptorStream(fd));
  if (!stream) ::close(fd);
  return stream;
}

bool ReadRegularFile(const std::string& path, std::string& bytes, std::string& error, uint64_t maxBytes) {
  bytes.clear();
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, maxBytes, error, &size);
  if (fd < 0) return false;
  const bool ok = ReadDescriptor(fd, size, bytes, error, maxBytes);
  ::close(fd);
  return ok;
}

bool ReadDescriptor(int fd, uint64_t size, std::string& bytes, std::string& error, uint64_t maxBytes) {
  bytes.clear();
  // The size is only a hint: the file may grow or shrink while it is read, but never past the cap.
  bool ok = true;
  try {
    bytes.reserve(static_cast<size_t>(size));
    char chunk[65536];
    for (bool first = true;; first = false) {
      if (!first && Current().QuitPending()) {
        error = "lecture arretee : le programme se termine";
        errno = ECANCELED;
        ok = false;
        break;
      }
      const ssize_t n = ReadFile(fd, chunk, sizeof chunk);
      if (n < 0) {
        error = std::strerror(errno);
        ok = false;
        break;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
        error = "fichier trop grand (au plus " + std::to_string(maxBytes) + " octets)";
        errno = EFBIG;
        ok = false;
        break;
      }
      bytes.append(chunk, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    error = "memoire insuffisante";
    errno = ENOMEM;
    ok = false;
  }
  if (!ok) {
    const int cause = errno;
    std::string().swap(bytes);
    errno = cause;
  }
  return ok;
}

namespace {
FolderProbe g_folderProbe = nullptr;
FileClock g_fileClock = nullptr;
FolderTimes g_folderTimes = nullptr;
// How many entries a listing reads between two looks at a quit request.
constexpr size_t kEntriesBetweenQuitLooks = 1024;

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }
}  // namespace

FolderProbe SetFolderProbe(FolderProbe probe) { return std::exchange(g_folderProbe, probe); }

bool StampFolder(const std::string& path, FolderStamp& stamp) {
  struct stat st {};
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.modified = Nanoseconds(st.st_mtim);
  stamp.changed = Nanoseconds(st.st_ctim);
  if (g_folderTimes) g_folderTimes(path.empty() ? "." : path, stamp);
  return true;
}

FolderTimes SetFolderTimes(FolderTimes times) { return std::exchange(g_folderTimes, times); }

FileClock SetFileClock(FileClock clock) { return std::exchange(g_fileClock, clock); }

int64_t FileClockNow() {
  if (g_fileClock) return g_fileClock();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

FolderList ListFolder(const std::string& path, std::string& names, uint64_t maxBytes) {
  const std::string folder = path.empty() ? "." : path;
  if (g_folderProbe) g_folderProbe(folder);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return FolderList::kNoFolder;
  FolderList result = FolderList::kDone;
  size_t read = 0;
  uint64_t bytes = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++read % kEntriesBetweenQuitLooks == 0 && Current().QuitPending()) {
      result = FolderList::kQuit;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bytes += name.size() + 1;
    if (bytes > maxBytes) {
      result = FolderList::kTooLarge;
      break;
    }
    names.append(name);
    names.push_back('\0');
  }
  ::closedir(dir);
  return result;
}

std::string ExecutablePath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path || path[0] != '/') return {};
  return std::string(path, static_cast<size_t>(n));
}

void DebugOutput(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace platform
