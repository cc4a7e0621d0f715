// A frame's rows drawn in bands on several threads. While a frame records, the span slot holds
// a recorder that keeps each row's span call: the routine and every value a colour span reads.
// End draws the kept rows, each band of rows on its own thread (the caller's among them), a
// band's rows in the order they were recorded. A row always falls in one band, so the pixels are
// those of drawing each row at once, whatever the number of bands. A selection of any other
// routine (the depth spans) first draws what was kept, then draws at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "panorama/WarpState.h"

class CWarpBands {
 public:
  static constexpr int kMaxBands = 16;
  // `bands` bands (1 to kMaxBands), the caller's thread drawing one: one band records nothing.
  explicit CWarpBands(int bands = 1);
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
  struct Inputs;
  struct Row;
  static void Record();
  void Draw();
  void DrawBand(int band) const;
  void Work(int band);

  int bands_ = 1;
  int32_t frameRows_ = 1;
  WarpRoutine span_ = nullptr;
  std::vector<Inputs> inputs_;
  std::vector<Row> rows_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  uint64_t generation_ = 0;
  int pending_ = 0;
  bool quit_ = false;
};
