// The geometry module's shared state: the cache word, the relative transform of the current frame
// pair, the copied camera constants and the bit-expand table, plus the node update that brings a
// frame chain's world fields up to date. Three instruction-set flavours of each operation exist
// side by side (Fpu: double intermediates and exact division; 3dn: single precision with the
// coarse reciprocal estimates of that instruction set, emulated deterministically; Sse: SSE
// intrinsics and their estimates). No routine touches the floating-point environment.
#pragma once

#include <array>
#include <cstdint>

class CFrame;
class CCamera;

// Cache word bits.
constexpr uint32_t kGeomRelativeValid = 0x01;  // relative transform of the current pair stored
constexpr uint32_t kGeomBoxValid = 0x02;       // camera-space box stored
constexpr uint32_t kGeomClipCopied = 0x04;     // clip constants copied
constexpr uint32_t kGeomProjection = 0x08;     // focal-scaled projection matrix stored

extern uint32_t GeomCacheFlags;

// Byte k of row i is bit k of i.
extern std::array<std::array<uint8_t, 8>, 256> BitExpandTable;

// Object space into camera space: c = m v + t. m carries the relative scale.
struct GeomRelative {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float t[3] = {0, 0, 0};
  float scale = 1.0f;
  float q[4] = {0, 0, 0, 1};  // x, y, z, w
};

// One copy per flavour. The projection (focal lengths folded in) is kept apart from the
// camera-space transform so that a later clip never sees the scaled matrix.
struct GeomTransformState {
  GeomRelative relative;
  GeomRelative projection;
};
struct GeomCameraConsts {
  float slopeLeft = 0, slopeTop = 0, slopeRight = 0, slopeBottom = 0;
  float nearZ = 0, farZ = 0;
  float centerX = 0, centerY = 0;
  float focalX = 0, focalY = 0;
  float depthScale = 0, depthOffset = 0;
};
// Camera-space box: centre and the three half-axis vectors.
struct GeomCameraBox {
  float o[3] = {0, 0, 0};
  float a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};
struct GeomModuleState {
  GeomTransformState fpu, k3dn, sse;
  GeomCameraConsts camera;
  GeomCameraBox boxFpu, box3dn;
  // The two SSE layouts: rows (x of centre and axes, then y, then z), and four records.
  alignas(16) float boxRows[3][4] = {};
  alignas(16) float boxRecords[4][4] = {};
};
GeomModuleState& GeomState();

// Variants of the node update: node and its invalid ancestors get current world fields. The second
// argument is unused. A chain reaching a null parent counts as reaching stop.
void GeomUpdateNodeFpu(CFrame* node, const void* ignored, const CFrame* stop);
void GeomUpdateNode3dn(CFrame* node, const void* ignored, const CFrame* stop);
void GeomUpdateNodeSse(CFrame* node, const void* ignored, const CFrame* stop);

// Both clear the cache word (two entry points callers use interchangeably).
void GeomResetCache();
void GeomResetCache2();
// Clears the cache word. Leaves the floating-point control register alone: conversions truncate
// explicitly wherever they happen.
void GeomResetCacheSse();
void GeomFinish();
// Fills BitExpandTable; the floating-point control register is left as it is.
void BuildBitExpandTable();
// Start-up: builds the table when the feature word reports SSE. Returns whether it did.
bool GeomStartup(uint32_t featureWord);

// The 3DNow! estimates, emulated bit-exactly on every machine: the correctly rounded single value
// with the mantissa cut to 14 (reciprocal) or 15 (reciprocal square root) bits. Zero gives the
// largest finite value of its sign, as the instructions saturate rather than give infinities.
float GeomRecip3dn(float x);
float GeomRsqrt3dn(float x);
// The SSE estimates of one value.
float GeomRecipSse(float x);
float GeomRsqrtSse(float x);
