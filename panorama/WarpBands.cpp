#include "panorama/WarpBands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "app/ZorError.h"
#include "panorama/WarpC.h"
#include "panorama/WarpTuned.h"
#include "panorama/WarpTunedInternal.h"

namespace {

// The frame recording now (the main thread's): the recorder in the span slot reaches it here.
CWarpBands* g_recording = nullptr;

constexpr WarpRoutine kColourSpans[] = {
    WarpSpan16C,          WarpSpan32C,           WarpSpan24C,          WarpSpan16BilinearC,
    WarpSpan32BilinearC,  WarpSpan24BilinearC,   WarpSpan16P5,         WarpSpan16MMX,
    WarpSpan16BilinearMMX, WarpSpan24PII,        WarpSpan32PII,        WarpSpan24BilinearPII,
    WarpSpan32BilinearPII, WarpSpan16K63D,       WarpSpan24K63D,       WarpSpan32K63D,
    WarpSpan16MMXScalar,  WarpSpan16BilinearMMXScalar, WarpSpan24PIIScalar, WarpSpan32PIIScalar,
    WarpSpan24BilinearPIIScalar, WarpSpan32BilinearPIIScalar, WarpSpan32PIIAvx2, WarpSpan32BilinearPIIAvx2,
};

}  // namespace

// Everything a colour span reads besides its row: the routine, the triangle's gradients, the
// texture and the target's channel layout.
struct CWarpBands::Inputs {
  WarpRoutine span = nullptr;
  float dwdx = 0, dudx = 0, dvdx = 0, dwdx32 = 0, dudx32 = 0, dvdx32 = 0;
  uint8_t* textureBits = nullptr;
  int32_t texturePitch = 0, textureWidth = 0, textureHeight = 0, fracBits = 0;
  uint64_t channelMasks = 0, redShift = 0;
  int32_t classKind = 0;

  static Inputs Current(WarpRoutine span) {
    return {span,          WarpDwDx,           WarpDuDx,          WarpDvDx,          WarpDwDx32,
            WarpDuDx32,    WarpDvDx32,         RasterTextureBits, RasterTexturePitch, WarpTextureWidth,
            WarpTextureHeight, WarpTexelFracBits, RasterChannelMasks, RasterRedShift, WarpClassKind};
  }
  void Publish() const {
    WarpDwDx = dwdx, WarpDuDx = dudx, WarpDvDx = dvdx;
    WarpDwDx32 = dwdx32, WarpDuDx32 = dudx32, WarpDvDx32 = dvdx32;
    RasterTextureBits = textureBits, RasterTexturePitch = texturePitch;
    WarpTextureWidth = textureWidth, WarpTextureHeight = textureHeight, WarpTexelFracBits = fracBits;
    RasterChannelMasks = channelMasks, RasterRedShift = redShift, WarpClassKind = classKind;
  }
  bool operator==(const Inputs&) const = default;
};

// One row's span call. Of the left edge a colour span reads only the row's start values; keeping
// those alone keeps a frame's rows, which the other threads read, to a few cache lines.
struct CWarpBands::Row {
  float x = 0, w = 0, u = 0, v = 0;
  uint8_t* target = nullptr;
  int32_t start = 0, end = 0;
  uint32_t inputs = 0;
  int32_t chunk = 0;
};

CWarpBands::CWarpBands(int bands, Seams seams) : seams_(std::move(seams)) {
  const int wanted = std::clamp(bands, 1, kMaxBands);
  if (!seams_.startThread)
    seams_.startThread = [](std::function<void()> work) { return std::thread(std::move(work)); };
  std::string failure;
  try {
    threads_.reserve(static_cast<size_t>(wanted - 1));
    while (static_cast<int>(threads_.size()) + 1 < wanted) threads_.push_back(seams_.startThread([this] { Work(); }));
  } catch (const std::system_error& e) {
    failure = e.what();
  } catch (const std::bad_alloc&) {
    failure = "memoire insuffisante";
  }
  bands_ = static_cast<int>(threads_.size()) + 1;
  if (bands_ < wanted)
    ZorError_Warning("CWarpBands : fil de dessin %d sur %d non demarre (%s) : image dessinee en %d bande(s)", bands_,
                     wanted - 1, failure.c_str(), bands_);
}

CWarpBands::~CWarpBands() {
  if (g_recording == this) End();
  quit_.store(true, std::memory_order_release);
  published_.fetch_add(1, std::memory_order_acq_rel);
  published_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int CWarpBands::DefaultBands() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 4u));
}

bool CWarpBands::Bandable(WarpRoutine span) {
  return std::find(std::begin(kColourSpans), std::end(kColourSpans), span) != std::end(kColourSpans);
}

void CWarpBands::Begin() {
  if (bands_ < 2 || g_recording != nullptr) return;
  // Room for a frame's rows, taken once: the steady frames allocate nothing.
  if (rows_.capacity() < 4096) rows_.reserve(4096);
  if (order_.capacity() < 4096) order_.reserve(4096);
  if (inputs_.capacity() < 64) inputs_.reserve(64);
  frameRows_ = std::max(RasterClipBottomEnd, 1);
  chunks_ = std::clamp(bands_ * kChunksPerBand, 1, std::min(frameRows_, kMaxChunks));
  g_recording = this;
}

void CWarpBands::End() {
  if (g_recording != this) return;
  Draw();
  g_recording = nullptr;
  // The slot gets back the routine it stood for.
  if (RasterSpanSlot == &Record) RasterSpanSlot = span_;
}

void CWarpBands::OnSelection() {
  CWarpBands* b = g_recording;
  if (b == nullptr || RasterSetupSlot == nullptr) return;
  if (RasterSpanSlot == &Record) RasterSpanSlot = b->span_;
  if (Bandable(RasterSpanSlot)) {
    b->span_ = RasterSpanSlot;
    RasterSpanSlot = &Record;
  } else {
    b->Draw();
  }
}

void CWarpBands::Record() {
  CWarpBands* b = g_recording;
  // A row the span would not draw is not kept.
  if (b == nullptr || WarpSpanEdge == nullptr || WarpTargetRow == nullptr || WarpSpanEnd <= WarpSpanStart) return;
  const Inputs in = Inputs::Current(b->span_);
  if (b->inputs_.empty() || !(b->inputs_.back() == in)) b->inputs_.push_back(in);
  // The row's chunk from its place in the target; a row the target does not place goes to the
  // first chunk, always the same one.
  int64_t y = 0;
  if (RasterTargetPitch > 0 && RasterTargetBits != nullptr && WarpTargetRow >= RasterTargetBits)
    y = (WarpTargetRow - RasterTargetBits) / RasterTargetPitch;
  const int64_t chunk = std::min<int64_t>(y * b->chunks_ / b->frameRows_, b->chunks_ - 1);
  const WarpEdge& e = *WarpSpanEdge;
  b->rows_.push_back({e.x, e.w, e.u, e.v, WarpTargetRow, WarpSpanStart, WarpSpanEnd,
                      static_cast<uint32_t>(b->inputs_.size() - 1), static_cast<int32_t>(chunk)});
}

void CWarpBands::Draw() {
  if (rows_.empty()) return;
  // The rows sorted by chunk, stably: each chunk keeps its rows' recorded order.
  std::array<uint32_t, kMaxChunks + 1> counts{};
  for (const Row& row : rows_) ++counts[static_cast<size_t>(row.chunk) + 1];
  for (int c = 0; c < chunks_; ++c) counts[static_cast<size_t>(c) + 1] += counts[static_cast<size_t>(c)];
  chunkStart_ = counts;
  order_.resize(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) order_[counts[static_cast<size_t>(rows_[i].chunk)]++] = static_cast<uint32_t>(i);
  // The frame goes out: every row written above is seen by a thread that takes one of its chunks.
  const uint32_t frame = ++frame_;
  done_.store(0, std::memory_order_relaxed);
  claim_.store(uint64_t{frame} << 32 | uint64_t{static_cast<uint16_t>(chunks_)} << 16, std::memory_order_release);
  published_.store(frame, std::memory_order_release);
  published_.notify_all();
  // The caller draws chunks too; its own warp state is put back afterwards, as drawing each row
  // at once would have left it.
  const Inputs saved = Inputs::Current(span_);
  WarpEdge* const edge = WarpSpanEdge;
  uint8_t* const target = WarpTargetRow;
  const int32_t start = WarpSpanStart, end = WarpSpanEnd;
  DrawChunks(frame);
  saved.Publish();
  WarpSpanEdge = edge, WarpTargetRow = target, WarpSpanStart = start, WarpSpanEnd = end;
  // The chunks other threads took are drawn before the rows are let go.
  for (int32_t done = done_.load(std::memory_order_acquire); done < chunks_; done = done_.load(std::memory_order_acquire))
    done_.wait(done, std::memory_order_acquire);
  rows_.clear();
  inputs_.clear();
}

bool CWarpBands::Claim(uint32_t frame, int& chunk, int& chunks) {
  uint64_t c = claim_.load(std::memory_order_acquire);
  for (;;) {
    const int next = static_cast<int>(c & 0xFFFF);
    const int count = static_cast<int>((c >> 16) & 0xFFFF);
    if (static_cast<uint32_t>(c >> 32) != frame || next >= count) return false;
    if (claim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      chunk = next;
      chunks = count;
      return true;
    }
  }
}

void CWarpBands::DrawChunks(uint32_t frame) {
  int chunk = 0, chunks = 0;
  while (Claim(frame, chunk, chunks)) {
    if (seams_.chunkDrawn) seams_.chunkDrawn(chunk, chunks);
    DrawChunk(chunk);
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == chunks) done_.notify_all();
  }
}

void CWarpBands::DrawChunk(int chunk) const {
  size_t published = SIZE_MAX;
  for (uint32_t k = chunkStart_[static_cast<size_t>(chunk)]; k < chunkStart_[static_cast<size_t>(chunk) + 1]; ++k) {
    const Row& row = rows_[order_[k]];
    const Inputs& in = inputs_[row.inputs];
    if (row.inputs != published) {
      in.Publish();
      published = row.inputs;
    }
    WarpEdge edge;
    edge.x = row.x, edge.w = row.w, edge.u = row.u, edge.v = row.v;
    WarpSpanEdge = &edge;
    WarpTargetRow = row.target;
    WarpSpanStart = row.start;
    WarpSpanEnd = row.end;
    in.span();
  }
  WarpSpanEdge = nullptr;
}

void CWarpBands::Work() {
  AsmSpanStateBlock scratch;
  warptuned::SpanScratch = &scratch;
  uint32_t seen = 0;
  for (;;) {
    published_.wait(seen, std::memory_order_acquire);
    if (quit_.load(std::memory_order_acquire)) return;
    seen = published_.load(std::memory_order_acquire);
    DrawChunks(seen);
  }
}
