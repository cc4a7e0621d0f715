// The narrow seam between the game and the machine. Game and engine code reach the window, the
// event queue, the clock and the message box only through the current Backend; the SDL backend
// runs the real program and the headless backend runs tests and scripted runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/PointerMotion.h"

namespace platform {

// Layout of the pixels handed to Present: bits per pixel and channel masks.
struct PixelLayout {
  int bitsPerPixel = 32;
  uint32_t redMask = 0x00FF0000;
  uint32_t greenMask = 0x0000FF00;
  uint32_t blueMask = 0x000000FF;
  bool operator==(const PixelLayout&) const = default;
};

// A window as the engine names it (0: none). The backend shows one window; its handle is 1.
using WindowHandle = uintptr_t;
constexpr WindowHandle kMainWindow = 1;

// The window's client area in desktop coordinates.
struct ClientArea {
  int x = 0, y = 0, width = 0, height = 0;
};

struct WindowDesc {
  std::string title;
  int width = 640;
  int height = 480;
  bool fullscreen = false;
};

// A frame to show: rows of `pitchBytes` bytes, top row first.
struct FrameView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitchBytes = 0;
  PixelLayout layout;
};

struct Event {
  enum class Type {
    Quit,            // the window's close button or an end-of-run request
    KeyDown,         // `key` holds the DirectInput key code
    KeyUp,
    MouseMotion,     // relative motion in dx, dy; the pointer's place in x, y when `placed`
    MouseButtonDown, // button 0 left, 1 right, 2 middle, 3 fourth
    MouseButtonUp,
    MouseWheel,      // wheel notches in `wheel`, positive away from the user
    Activate,        // the window gained the focus or was restored
    Deactivate,      // the window lost the focus or was minimised
    Resized,
    Moved,
    Exposed,
    Minimized,       // the window was minimised (it keeps or loses the focus separately)
    Restored,        // the window came back from being minimised
  };
  Type type = Type::Quit;
  int key = 0;
  int x = 0, y = 0;
  int dx = 0, dy = 0;
  int button = 0;
  int wheel = 0;
  int width = 0, height = 0;
  // MouseMotion: the pointer's place is known (a device that reports positions, a pointer put
  // somewhere, a window that does not hold the mouse). A backend hands it on in the frame's pixels
  // (through the letterbox of a window of another size); pushed into the headless backend it is
  // in the window's pixels, as a window system reports it.
  bool placed = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* Name() const = 0;

  // Window and presentation.
  virtual bool OpenWindow(const WindowDesc& desc) = 0;
  virtual void CloseWindow() = 0;
  virtual bool IsWindowOpen() const = 0;
  // Changes the open window's size and full-screen state; opens it when none is open.
  virtual bool ConfigureWindow(const WindowDesc& desc) { return OpenWindow(desc); }
  virtual ClientArea GetClientArea() const = 0;
  virtual bool Present(const FrameView& frame) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  // Captured: the mouse reports relative motion without bounds and the pointer stays in the
  // window (exclusive mouse input).
  virtual void SetMouseCaptured(bool captured) { (void)captured; }
  // Puts the system pointer at a point of the window's client area (nothing while captured, when
  // the pointer does not move).
  virtual void WarpPointer(int x, int y) {
    (void)x;
    (void)y;
  }

  // Event queue: returns false when no event is waiting.
  virtual bool PollEvent(Event& event) = 0;

  // Seconds on a monotonic clock with an arbitrary origin.
  virtual double ClockSeconds() = 0;
  // Whether a quit request (a signal, the window's close button) is waiting, left in place for the
  // main loop: long work checks it to end early.
  virtual bool QuitPending() { return false; }

  // The shortest time between two passes of the main loop, so that an idle program does not
  // take a whole core: one refresh of a display that presents with vertical sync, else a 60th of
  // a second. 0 paces nothing (a clock stepped by hand).
  virtual double FrameInterval() const { return kDefaultFrameInterval; }
  // Lets the main loop wait `seconds` when it has nothing to do before then.
  virtual void Sleep(double seconds);
  static constexpr double kDefaultFrameInterval = 1.0 / 60.0;

  // Shows a message until the user confirms it.
  virtual void MessageBox(const std::string& title, const std::string& text) = 0;
};

// The backend in use. Until one is installed a headless backend on the real clock stands in, so
// that code run during static initialisation can read the clock.
Backend& Current();
// Installs a backend and returns the previous one.
std::unique_ptr<Backend> Install(std::unique_ptr<Backend> backend);

// Seconds on the system's monotonic clock.
double MonotonicSeconds();
// Blocks the calling thread for `seconds` (nothing for 0 or less, at most one second per call).
void SleepSeconds(double seconds);

// A backend with no window: frames presented are kept for tests, events come from a script, the
// clock is either the real one or stepped by hand, message boxes are recorded and confirmed.
class HeadlessBackend : public Backend {
 public:
  enum class ClockMode { Real, Manual };
  explicit HeadlessBackend(ClockMode mode = ClockMode::Manual);

  const char* Name() const override { return "headless"; }
  bool OpenWindow(const WindowDesc& desc) override;
  void CloseWindow() override;
  bool IsWindowOpen() const override { return windowOpen_; }
  bool ConfigureWindow(const WindowDesc& desc) override;
  ClientArea GetClientArea() const override;
  bool Present(const FrameView& frame) override;
  void SetCursorVisible(bool visible) override { cursorVisible_ = visible; }
  void SetMouseCaptured(bool captured) override { mouseCaptured_ = captured; }
  void WarpPointer(int x, int y) override {
    ++pointerWarps_;
    pointerX_ = x;
    pointerY_ = y;
  }
  bool PollEvent(Event& event) override;
  double ClockSeconds() override;
  bool QuitPending() override;
  // On the real clock the loop is paced and sleeps as with a window; on a clock stepped by hand
  // it is not paced and its sleeps are only counted, so a stepped run goes as before.
  double FrameInterval() const override;
  void Sleep(double seconds) override;
  void MessageBox(const std::string& title, const std::string& text) override;

  // Test controls.
  void PushEvent(const Event& event) { events_.push_back(event); }
  void AdvanceClock(double seconds) { manualTime_ += seconds; }
  void MoveWindow(int x, int y) { windowX_ = x; windowY_ = y; }
  uint64_t WindowConfigurations() const { return configurations_; }
  bool MouseCaptured() const { return mouseCaptured_; }
  // How often the pointer was put somewhere, and where last.
  uint64_t PointerWarps() const { return pointerWarps_; }
  int PointerX() const { return pointerX_; }
  int PointerY() const { return pointerY_; }
  void SetClock(double seconds) { manualTime_ = seconds; }
  // On the stepped clock: paces the main loop to one pass per `interval` and lets every sleep
  // move the clock by its length, as a display would (0, the default: neither).
  void SetSteppedPacing(double interval) { steppedInterval_ = interval; }
  // Posts a Quit event once PollEvent has been called this many times with an empty queue
  // (0 = never): lets a scripted run end by itself.
  void QuitAfterIdlePolls(uint64_t polls) { quitAfterIdlePolls_ = polls; }

  struct Frame {
    int width = 0, height = 0;
    PixelLayout layout;
    std::vector<uint8_t> pixels;  // tightly packed rows
  };
  const Frame& LastFrame() const { return lastFrame_; }
  uint64_t FramesPresented() const { return framesPresented_; }
  // The sleeps asked for on the stepped clock, in order.
  const std::vector<double>& Sleeps() const { return sleeps_; }
  const WindowDesc& Window() const { return window_; }
  bool CursorVisible() const { return cursorVisible_; }
  const std::vector<std::pair<std::string, std::string>>& MessageBoxes() const { return boxes_; }

 private:
  ClockMode mode_;
  double manualTime_ = 0.0;
  double steppedInterval_ = 0.0;
  bool windowOpen_ = false;
  bool cursorVisible_ = true;
  bool mouseCaptured_ = false;
  uint64_t pointerWarps_ = 0;
  int pointerX_ = 0, pointerY_ = 0;
  int windowX_ = 0, windowY_ = 0;
  uint64_t configurations_ = 0;
  WindowDesc window_;
  // The client area's size once resized from outside (a Resized event), else the window's own.
  int clientWidth_ = 0, clientHeight_ = 0;
  PointerMotion pointer_;
  Frame lastFrame_;
  uint64_t framesPresented_ = 0;
  uint64_t idlePolls_ = 0;
  uint64_t quitAfterIdlePolls_ = 0;
  std::deque<Event> events_;
  std::vector<double> sleeps_;
  std::vector<std::pair<std::string, std::string>> boxes_;
};

// The real backend: an SDL2 window with a streaming texture scaled to it, aspect kept.
std::unique_ptr<Backend> CreateSdlBackend();

// SIGINT and SIGTERM end a run in order: the backend's next PollEvent returns a Quit event, and
// QuitPending holds until then. Installed before anything can show a message box, so that a box
// shown before the window opens ends as a quit too. Either backend reads the flag.
void PostQuitOnSignals();
// A write past the process's file-size limit (ulimit -f) fails with EFBIG, and one to a pipe whose
// reader is gone (the error stream piped into a program that ended) with EPIPE, as a full disk
// fails with ENOSPC, instead of killing the program (SIGXFSZ, SIGPIPE): each writer tells its
// refusal and the game goes on. Called at the start, before anything is written.
void RefuseWritesInsteadOfSignals();
// Whether a quit signal came that no PollEvent has turned into a Quit event yet.
bool QuitSignalled();
// The same, the signal taken (for a backend's PollEvent).
bool TakeQuitSignal();

// One instance at a time: an exclusive lock on the file `name` + ".lock" in the user's own
// folder, kept until the process ends. The folder is $XDG_RUNTIME_DIR, else "zorvania-<uid>" in
// the system's temporary folder, made for the user alone (a folder there that is not the user's
// own, or not a folder, is refused rather than shared).
struct InstanceLock {
  enum class Result {
    Held,     // this process holds it
    Taken,    // another process holds it
    Failed,   // the lock file could not be opened or locked: `error` says why
  };
  Result result = Result::Failed;
  std::string path;   // the lock file, or the folder that was refused
  std::string error;  // the system's reason for a failure
};
InstanceLock HoldInstanceLock(const std::string& name);

// The machine's memory figures, in bytes except the load.
struct MemoryStatus {
  int64_t loadPercent = 0;
  int64_t totalPhysical = 0;
  int64_t freePhysical = 0;
  int64_t totalPaging = 0;
  int64_t freePaging = 0;
  int64_t totalVirtual = 0;
  int64_t freeVirtual = 0;
};
MemoryStatus QueryMemoryStatus();

// Opens the regular file `path` for reading. The open never waits (a FIFO with no writer would
// hold a plain open) and the kind of file is checked on the opened descriptor itself, so nothing
// swapped in after a look-up is read. Refused, with the reason in `error`: an empty name, a file
// that does not open, a folder, a FIFO, a device or any other kind of file, and a file of more than
// `maxBytes` (each reader gives the most its format can need). Gives the descriptor (closed on
// exec, its reads wait as usual) and the file's size in `size` (also for
// a file refused as too large), or -1 with errno set (ENOENT or
// ENOTDIR when nothing is at the name). Never throws.
int OpenRegularFile(const std::string& path, uint64_t maxBytes, std::string& error, uint64_t* size = nullptr);
// Called with the path of every open above before it is made (a test's probe: a quit request
// landing at a given load's start); none by default. Gives the probe it replaces.
using OpenProbe = void (*)(const std::string& path);
OpenProbe SetOpenProbe(OpenProbe probe);
// A test's view of the bytes read from files (none by default): told of every file OpenRegularFile
// opens (its path and descriptor, before any read of it) and of every read made through the
// platform's reads: the input streams, ReadDescriptor, ReadFile and ReadFileAt (the sound layer,
// the video layer and the JPEG readers read through them). Reads of a playing sound stream come
// from the mixer's thread: the probe guards its own state.
class ReadProbe {
 public:
  virtual ~ReadProbe() = default;
  virtual void Opened(const std::string& path, int fd) = 0;
  virtual void Read(int fd, uint64_t bytes) = 0;
};
// Installs a read probe and gives the one it replaces.
ReadProbe* SetReadProbe(ReadProbe* probe);
// A test's failing disc (none by default): asked before each of those reads with the descriptor,
// the file offset the read starts at and the bytes it asks, which it may lower (a read that stops
// short of a bad spot); gives 0 to let the read be made, or the errno that fails it.
using ReadFault = int (*)(int fd, uint64_t at, size_t& count);
// Installs a read fault and gives the one it replaces.
ReadFault SetReadFault(ReadFault fault);
// One read of up to `count` bytes of `fd` (again after an interruption), from its position or at
// `offset`: what read(2) and pread(2) give, errno set on -1.
ssize_t ReadFile(int fd, void* out, size_t count);
ssize_t ReadFileAt(int fd, void* out, size_t count, uint64_t offset);
// The checks of OpenRegularFile on a file already open as `fd`, which it takes: gives `fd`, or
// closes it and gives -1 with the reason in `error` and errno (-1 given is refused with EBADF).
int KeepRegularFile(int fd, uint64_t maxBytes, std::string& error, uint64_t* size = nullptr);
// A C stream opened "rb" over `fd`, which it takes (closed with the stream, or at once when there
// is no memory for one: null then). However the reader on it asks (libjpeg's 4 KB steps, a
// header's few bytes, seeks back and forth), the file is read in few large reads: a file of at most
// kWholeStreamMaxBytes (every picture the game shows) is read whole at the first read, in 64 KB
// steps, and each of its bytes once; a larger one in windows of kInputBufferBytes kept across
// seeks, as InputOnDescriptor reads. Each read of the file comes after a look at the quit request:
// a quit ends a read with an error (ECANCELED), so that a slow file never holds a quit for long.
std::FILE* StreamOnDescriptor(int fd);
inline constexpr uint64_t kWholeStreamMaxBytes = uint64_t{8} << 20;
// OpenRegularFile as a buffered, seekable input stream (null when refused), for readers built on one.
std::unique_ptr<std::istream> OpenRegularFileInput(const std::string& path, uint64_t maxBytes,
                                                   std::string& error);
// An input stream over `fd`, which it owns (closed with it, or at once when there is no memory for
// the stream: null then). It reads the file in windows of kInputBufferBytes (a read of at least
// that many bytes goes straight to the caller's memory) and keeps the last window across seeks:
// only a seek out of it reads the file again, when something is read there.
std::unique_ptr<std::istream> InputOnDescriptor(int fd);
inline constexpr size_t kInputBufferBytes = 65536;
// Why the last read of its file that failed did, for a stream of InputOnDescriptor (its errno,
// ECANCELED for a quit request's stop): a reader that came short tells a failed read from the
// file's end. 0 when no read failed, and for any other stream.
int InputFailure(const std::istream& in);
// Called after every read that a stream of InputOnDescriptor makes of its file, with the bytes it
// gave (a test's probe: what a reader costs, a quit request landing between two reads); none by
// default. Gives the probe it replaces.
using StreamReadProbe = void (*)(size_t bytes);
StreamReadProbe SetStreamReadProbe(StreamReadProbe probe);
// The rest of the open file `fd` into `bytes` (`size` a hint of its length), never more than
// `maxBytes`: false, with the reason in `error` and `bytes` empty, past it (errno EFBIG), when a read
// fails (the read's errno) or when there is no memory (ENOMEM). It reads 64 KB a step and looks at
// the quit request before each step after the first: a quit ends the read, false with errno
// ECANCELED. The descriptor stays open.
bool ReadDescriptor(int fd, uint64_t size, std::string& bytes, std::string& error, uint64_t maxBytes);
// The whole of the regular file `path`, opened as above, into `bytes`. False, with the reason in
// `error` and `bytes` empty, when it is refused, when a read fails or when there is no memory for
// it; never throws.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::string& error, uint64_t maxBytes);

// A folder's identity and last changes, from its own status (links followed): while none of them
// moves, the folder holds the same entries. Times in nanoseconds since the epoch.
struct FolderStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified = 0;  // the entries' last change
  int64_t changed = 0;   // the status's last change
  bool operator==(const FolderStamp&) const = default;
};
// The stamp of the folder at `path` (empty: the working folder); false when no folder is there.
bool StampFolder(const std::string& path, FolderStamp& stamp);
// Tests: a stand-in for a file system's folder times, given each stamp StampFolder reads to change
// (one whose folder times never move, say); null puts the system's back. Gives the one it replaces.
using FolderTimes = void (*)(const std::string& path, FolderStamp& stamp);
FolderTimes SetFolderTimes(FolderTimes times);
// Now on the clock that file times are set from, in nanoseconds since the epoch.
int64_t FileClockNow();
// Tests: the clock FileClockNow reads in place of the system's (null puts it back). Gives the one
// it replaces.
using FileClock = int64_t (*)();
FileClock SetFileClock(FileClock clock);
enum class FolderList {
  kDone,      // every name read
  kNoFolder,  // the folder does not open
  kTooLarge,  // the names go past `maxBytes`: reading stopped there
  kQuit,      // a quit request came (QuitPending, asked as the folder is read): reading stopped
};
// The names of the entries of the folder at `path` ("." and ".." left out), each followed by a NUL,
// appended to `names`, never more than `maxBytes` of them.
FolderList ListFolder(const std::string& path, std::string& names, uint64_t maxBytes);
// Called with the path of every folder ListFolder reads, before it is read (a test's probe); none
// by default. Gives the probe it replaces.
using FolderProbe = void (*)(const std::string& path);
FolderProbe SetFolderProbe(FolderProbe probe);

// The running program's own file as the kernel names it (links resolved), whatever name it was
// started by; empty when it cannot be read.
std::string ExecutablePath();

// Where the engine's debug lines go: the standard error stream.
void DebugOutput(const char* text);

}  // namespace platform
