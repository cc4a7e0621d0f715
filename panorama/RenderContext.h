// The software renderer's context: target, optional z-buffer, texture, viewport, feature flags and
// processor class. It publishes what the warp routines need into the warp state and chooses the
// set-up, edge and span routines for each face from the processor class, the features, the
// filtering request and the target depth.
#pragma once

#include <cstdint>
#include <span>

#include "gfx/Rectangle.h"
#include "panorama/WarpState.h"

class CSurface;

class CRenderContext {
 public:
  // Feature flags.
  static constexpr uint32_t kZTest = 0x2;
  static constexpr uint32_t kZWrite = 0x4;
  static constexpr uint32_t kTextured = 0x8;
  static constexpr uint32_t kTargetSet = 0x20;
  static constexpr uint32_t kZOnly = 0x2000;
  static constexpr uint32_t kTexelsOver16 = 0x4000;
  // Bits of the selection request that are read.
  static constexpr uint32_t kRequestBilinear = 0x20000;
  static constexpr uint32_t kRequestZAlternative = 0x20000000;
  // What the face drawer asks for, without and with smoothing.
  static constexpr uint32_t kFaceRequest = 0x8020000A;
  static constexpr uint32_t kFaceRequestSmooth = 0x8022000A;

  // Processor classes (low byte of the class-and-kind word).
  static constexpr int32_t kClassPortable = 1;
  static constexpr int32_t kClassP5 = 2;
  static constexpr int32_t kClassMmx = 4;
  static constexpr int32_t kClassPentiumII = 8;
  static constexpr int32_t kClassK6 = 16;
  static constexpr int32_t kClassK7 = 64;
  static constexpr int32_t kClassPentium4 = 128;
  // Faces wider or taller than this are drawn by the portable routines on every class.
  static constexpr uint32_t kTunedTextureLimit = 1024;
  // Target kinds (second byte).
  static constexpr int32_t kKind8 = 1;
  static constexpr int32_t kKind15 = 2;
  static constexpr int32_t kKind16 = 4;
  static constexpr int32_t kKind24 = 8;
  static constexpr int32_t kKind32 = 16;

  // The class of the detected processor (CpuFeatures).
  CRenderContext();
  explicit CRenderContext(uint32_t cpuFeatures);
  CRenderContext(const CRenderContext&) = delete;
  CRenderContext& operator=(const CRenderContext&) = delete;

  void SetCpuClass(uint32_t cpuFeatures);
  void SetTarget(CSurface* surface);
  void SetZBuffer(CSurface* surface);
  // The texture must be locked: its buffer is published here.
  void SetTexture(CSurface* surface);
  void SetViewport(const CRectangle& viewport);
  // Target and z-buffer must be locked: their buffers are published here.
  void Begin();
  void End();
  // Leaves RasterSetupSlot null when nothing can draw the present combination.
  void SelectWarpRoutines(uint32_t request);

  int32_t CpuClass() const { return classKind & 0xFF; }
  int32_t TargetKind() const { return (classKind >> 8) & 0xFF; }

  uint8_t inScene = 0;
  CSurface* zBuffer = nullptr;
  CSurface* texture = nullptr;
  CSurface* target = nullptr;
  CRectangle viewport;
  // Starts empty (top and left the largest value, bottom and right the smallest).
  CRectangle clipBox{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  uint32_t poolCapacity = kWarpPoolSize;
  uint8_t zEdgeVariant = 0;
  // Written by the face drawer before each polygon; no routine reads it.
  uint32_t polygonClipFlags = 0;
  uint32_t featureFlags = 0;
  int32_t classKind = 0;
  uint32_t textureShift = 0;

 private:
  // Publishes the viewport, cut to the target and the z-buffer so no row or column outside them
  // is ever addressed.
  void PublishClip();
};

// The debug names of every routine set, in the order the selection table lists them.
std::span<const char* const> WarpRoutineNames();
