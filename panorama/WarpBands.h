// A frame's rows drawn on several threads. While a frame records, the span slot holds a recorder
// that keeps each row's span call: the routine and every value a colour span reads. End cuts the
// frame into chunks of whole target rows and draws them, each thread (the caller's among them)
// taking the next chunk not yet taken, a chunk's rows in the order they were recorded. A target
// row always falls in one chunk, so the pixels are those of drawing each row at once, whatever the
// number of threads; and a thread that is slow to wake (a busy machine) leaves its chunks to the
// others rather than holding the frame back. A selection of any other routine (the depth spans)
// first draws what was kept, then draws at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "panorama/WarpState.h"

class CWarpBands {
 public:
  static constexpr int kMaxBands = 16;
  // Chunks a frame is cut into for each band: enough that a late thread costs little.
  static constexpr int kChunksPerBand = 4;
  // What stands in for the machine's own (empty: the machine's). startThread starts a thread that
  // runs its argument, throwing std::system_error as std::thread does when none can be had;
  // chunkDrawn is told of each chunk, on the thread that draws it, before it is drawn.
  struct Seams {
    std::function<std::thread(std::function<void()>)> startThread;
    std::function<void(int chunk, int chunks)> chunkDrawn;
  };
  // `bands` threads drawing (1 to kMaxBands), the caller's among them: one band records nothing.
  // A thread that cannot be started leaves the frames to those that were, down to the caller's
  // alone, with a warning.
  explicit CWarpBands(int bands = 1, Seams seams = {});
  ~CWarpBands();
  CWarpBands(const CWarpBands&) = delete;
  CWarpBands& operator=(const CWarpBands&) = delete;

  int Bands() const { return bands_; }
  // The bands that pay on this machine: one per hardware thread, at most four.
  static int DefaultBands();
  // True for the colour spans, whose rows can be kept and drawn on other threads.
  static bool Bandable(WarpRoutine span);

  // Starts keeping the rows of the frame being drawn into the target of the warp state (after
  // the render context's Begin); nothing is kept with one band.
  void Begin();
  // Draws what was kept and stops keeping rows.
  void End();
  // Called by the render context after each selection: while a frame records, a colour span's
  // slot gets the recorder; any other routine first has the kept rows drawn.
  static void OnSelection();

 private:
  static constexpr int kMaxChunks = kMaxBands * kChunksPerBand;
  struct Inputs;
  struct Row;
  static void Record();
  void Draw();
  bool Claim(uint32_t frame, int& chunk, int& chunks);
  void DrawChunks(uint32_t frame);
  void DrawChunk(int chunk) const;
  void Work();

  int bands_ = 1;
  Seams seams_;
  int32_t frameRows_ = 1;
  int chunks_ = 1;
  uint32_t frame_ = 0;
  WarpRoutine span_ = nullptr;
  std::vector<Inputs> inputs_;
  std::vector<Row> rows_;
  // Indexes into rows_, chunk after chunk, each chunk's in recorded order; chunk c holds
  // order_[chunkStart_[c]] up to order_[chunkStart_[c + 1]].
  std::vector<uint32_t> order_;
  std::array<uint32_t, kMaxChunks + 1> chunkStart_{};
  std::vector<std::thread> threads_;
  // The frame out for drawing: its number (upper 32 bits), its chunks (next 16 bits) and the next
  // chunk to take (low 16 bits). A thread takes a chunk only of the frame it names.
  std::atomic<uint64_t> claim_{0};
  // The number of the last frame put out: the other threads sleep on it.
  std::atomic<uint32_t> published_{0};
  // Chunks of the frame out that are drawn.
  std::atomic<int32_t> done_{0};
  std::atomic<bool> quit_{false};
};
