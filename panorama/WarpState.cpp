/*
 * Holds the storage behind the warp state and the functions that manage its vertex pool. The pool
 * is a fixed array with an end pointer, and its count is worked out from that pointer on each
 * call, so code that moves the pointer itself stays in step with WarpPool_Add. Values marked
 * thread_local begin at the initial values given here in each new thread, so what a thread's spans
 * read has to be filled in on that thread; the rest exist once for the process.
 */
#include "panorama/WarpState.h"

WarpRoutine RasterSetupSlot = nullptr;
WarpRoutine RasterEdgeSlot = nullptr;
WarpRoutine RasterSpanSlot = nullptr;
const char* RasterNameSlot = nullptr;

WarpVertex RasterVertexPool[kWarpPoolSize] = {};
WarpVertex* RasterVertexPoolEnd = RasterVertexPool;

void WarpPool_Reset() { RasterVertexPoolEnd = RasterVertexPool; }

size_t WarpPool_Count() {
  // Compared as addresses inside the one array, so a stray end pointer never reads past it.
  for (size_t i = 0; i <= kWarpPoolSize; ++i) {
    if (RasterVertexPoolEnd == RasterVertexPool + i) return i;
  }
  // A pointer that matches none of the 65 positions counts as an empty pool, and the next
  // WarpPool_Add then writes entry 0.
  return 0;
}

bool WarpPool_Add(const WarpVertex& vertex) {
  const size_t count = WarpPool_Count();
  if (count >= kWarpPoolSize) return false;
  RasterVertexPool[count] = vertex;
  RasterVertexPoolEnd = RasterVertexPool + count + 1;
  return true;
}

uint32_t RasterFeatureFlags = 0;
// constinit demands a constant initial value, so a thread's copy is ready without any first-use
// initialization.
constinit thread_local int32_t WarpClassKind = 0;

int32_t RasterClipTop = 0;
int32_t RasterClipBottomEnd = 0;
int32_t RasterClipLeft = 0;
float RasterClipLeftF = 0.0f;
float RasterClipLeftNegF = 0.0f;
int32_t RasterClipRightEnd = 0;
float RasterClipRightF = 0.0f;
float WarpClipRightF2 = 0.0f;
float WarpClipBottomEndF = 0.0f;
float WarpLargestFloat = 0.0f;

CSurface* RasterTargetSurface = nullptr;
uint8_t* RasterTargetBits = nullptr;
int32_t RasterTargetPitch = 0;
uint8_t* RasterZBits = nullptr;
int32_t RasterZPitch = 0;
constinit thread_local uint64_t RasterChannelMasks = 0;
constinit thread_local uint64_t RasterRedShift = 0;

constinit thread_local uint8_t* RasterTextureBits = nullptr;
constinit thread_local int32_t RasterTexturePitch = 0;
int32_t RasterTextureLastRow = 0;
int32_t WarpTextureLastRow2 = 0;
float RasterTextureScaleU = 0.0f;
float RasterTextureScaleV = 0.0f;
uint32_t WarpPackedPitch[2] = {};
int32_t WarpStepPair[2] = {};
constinit thread_local int32_t WarpTextureWidth = 0;
constinit thread_local int32_t WarpTextureHeight = 0;
constinit thread_local int32_t WarpTexelFracBits = 8;

const uint8_t* WarpDepthTexture = nullptr;
int32_t WarpDepthPitch = 0;
int32_t WarpDepthWidth = 0;
int32_t WarpDepthHeight = 0;
float WarpDepthK[3] = {};
float WarpDepthK16[3] = {};
uint32_t WarpDepthBias16 = 0;

WarpEdge* WarpLeftEdge = nullptr;
WarpEdge* WarpRightEdge = nullptr;
WarpEdge* WarpSecondLeftEdge = nullptr;
WarpEdge* WarpSecondRightEdge = nullptr;
constinit thread_local WarpEdge* WarpSpanEdge = nullptr;
constinit thread_local uint8_t* WarpTargetRow = nullptr;
uint8_t* WarpZRow = nullptr;
constinit thread_local int32_t WarpSpanStart = 0;
constinit thread_local int32_t WarpSpanEnd = 0;
constinit thread_local float WarpDwDx = 0.0f;
constinit thread_local float WarpDuDx = 0.0f;
constinit thread_local float WarpDvDx = 0.0f;
constinit thread_local float WarpDwDx32 = 0.0f;
constinit thread_local float WarpDuDx32 = 0.0f;
constinit thread_local float WarpDvDx32 = 0.0f;
int32_t WarpDwDxInt = 0;
