/*
 * Keeps the geometry module's shared state, brings the world transforms of a frame chain up to
 * date, and supplies reduced-precision reciprocals. The three update entries share one walk,
 * UpdateNode, and differ in the arithmetic that combines a parent with its child. GeomStartup has
 * to succeed before code relies on the bit table, which is all zeros until then.
 */
#include "raster/geometry/GeomState.h"

#include <xmmintrin.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "app/Cpu.h"
#include "panorama/Frame.h"

// Shared by the whole module; each of the reset routines clears all bits at once.
uint32_t GeomCacheFlags = 0;
// One row per byte value, one entry of 0 or 1 per bit.
std::array<std::array<uint8_t, 8>, 256> BitExpandTable{};

GeomModuleState& GeomState() {
  // Created on the first call and shared by every caller from then on.
  static GeomModuleState state;
  return state;
}

namespace {

// Hamilton product, parent first; quaternions as x, y, z, w.
template <typename T>
void QuatMul(const T p[4], const T f[4], T out[4]) {
  // The results go to locals first, so out may be the same array as p or f.
  const T w = p[3] * f[3] - p[0] * f[0] - p[1] * f[1] - p[2] * f[2];
  const T x = p[3] * f[0] + p[0] * f[3] + p[1] * f[2] - p[2] * f[1];
  const T y = p[3] * f[1] - p[0] * f[2] + p[1] * f[3] + p[2] * f[0];
  const T z = p[3] * f[2] + p[0] * f[1] - p[1] * f[0] + p[2] * f[3];
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}

// R(q) v with the general (not unit-length) rotation matrix.
template <typename T>
void Rotate(const T q[4], const T v[3], T out[3]) {
  const T x = q[0], y = q[1], z = q[2], w = q[3];
  // Without normalisation the matrix also scales by the squared length of q: (0, 0, 0, 2)
  // multiplies v by 4.
  const T r00 = w * w + x * x - y * y - z * z, r01 = 2 * (x * y - w * z), r02 = 2 * (x * z + w * y);
  const T r10 = 2 * (x * y + w * z), r11 = w * w - x * x + y * y - z * z, r12 = 2 * (y * z - w * x);
  const T r20 = 2 * (x * z - w * y), r21 = 2 * (y * z + w * x), r22 = w * w - x * x - y * y + z * z;
  out[0] = r00 * v[0] + r01 * v[1] + r02 * v[2];
  out[1] = r10 * v[0] + r11 * v[1] + r12 * v[2];
  out[2] = r20 * v[0] + r21 * v[1] + r22 * v[2];
}

// For the topmost frame of a chain. Directly below the stop frame this leaves out the stop frame's
// own transform, so world values are relative to it.
void CopyLocalToWorld(CFrame& f) {
  f.worldOrientation = f.localOrientation;
  f.worldPosition = f.localPosition;
  f.worldScale = f.localScale;
  f.worldValid = 1;
}

// Fpu and K3dn both run ComposeOne and differ only in T; Sse selects ComposeOneSse.
enum class Flavour { Fpu, K3dn, Sse };

template <typename T>
void ComposeOne(CFrame& f, const CFrame& p) {
  const T pq[4] = {p.worldOrientation.x, p.worldOrientation.y, p.worldOrientation.z,
                   p.worldOrientation.w};
  const T fq[4] = {f.localOrientation.x, f.localOrientation.y, f.localOrientation.z,
                   f.localOrientation.w};
  const T lp[3] = {f.localPosition.x, f.localPosition.y, f.localPosition.z};
  T rp[3];
  Rotate(pq, lp, rp);
  const T ps = p.worldScale;
  T wq[4];
  QuatMul(pq, fq, wq);
  f.worldScale = static_cast<float>(ps * static_cast<T>(f.localScale));
  // Rotated first, then scaled by the parent, then moved: with no rotation, parent scale 2 and
  // parent position 10, a local 3 lands at 16.
  f.worldPosition.x = static_cast<float>(static_cast<T>(p.worldPosition.x) + ps * rp[0]);
  f.worldPosition.y = static_cast<float>(static_cast<T>(p.worldPosition.y) + ps * rp[1]);
  f.worldPosition.z = static_cast<float>(static_cast<T>(p.worldPosition.z) + ps * rp[2]);
  f.worldOrientation.x = static_cast<float>(wq[0]);
  f.worldOrientation.y = static_cast<float>(wq[1]);
  f.worldOrientation.z = static_cast<float>(wq[2]);
  f.worldOrientation.w = static_cast<float>(wq[3]);
  f.worldValid = 1;
}

// Hamilton product p f on four lanes (x, y, z, w): each component of p times f's lanes turned and
// signed into place.
__m128 QuatMulSse(__m128 p, __m128 f) {
  const __m128 pw = _mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128 px = _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0));
  const __m128 py = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
  const __m128 pz = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
  // The lanes become w, -z, y, -x, the factors that p.x contributes to x, y, z and w of the
  // product. The next two lines do the same for p.y and p.z.
  const __m128 fwzyx = _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(0, 1, 2, 3)), _mm_setr_ps(1, -1, 1, -1));
  const __m128 fzwxy = _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 0, 3, 2)), _mm_setr_ps(1, 1, -1, -1));
  const __m128 fyxwz = _mm_mul_ps(_mm_shuffle_ps(f, f, _MM_SHUFFLE(2, 3, 0, 1)), _mm_setr_ps(-1, 1, 1, -1));
  __m128 r = _mm_add_ps(_mm_mul_ps(pw, f), _mm_mul_ps(px, fwzyx));
  r = _mm_add_ps(r, _mm_mul_ps(py, fzwxy));
  return _mm_add_ps(r, _mm_mul_ps(pz, fyxwz));
}

// The SSE form: the rotation of the local position as the sandwich q (v, 0) q*, on four lanes.
void ComposeOneSse(CFrame& f, const CFrame& p) {
  const __m128 pq = _mm_setr_ps(p.worldOrientation.x, p.worldOrientation.y, p.worldOrientation.z,
                                p.worldOrientation.w);
  const __m128 fq = _mm_setr_ps(f.localOrientation.x, f.localOrientation.y, f.localOrientation.z,
                                f.localOrientation.w);
  const __m128 v = _mm_setr_ps(f.localPosition.x, f.localPosition.y, f.localPosition.z, 0.0f);
  // The conjugate is not divided by the squared length, so a quaternion that is not unit-length
  // scales the result just as Rotate does.
  const __m128 conj = _mm_mul_ps(pq, _mm_setr_ps(-1, -1, -1, 1));
  const __m128 rotated = QuatMulSse(QuatMulSse(pq, v), conj);
  const __m128 pos = _mm_add_ps(_mm_setr_ps(p.worldPosition.x, p.worldPosition.y, p.worldPosition.z, 0.0f),
                                _mm_mul_ps(_mm_set1_ps(p.worldScale), rotated));
  alignas(16) float out[4], q[4];
  _mm_store_ps(out, pos);
  _mm_store_ps(q, QuatMulSse(pq, fq));
  f.worldScale = p.worldScale * f.localScale;
  f.worldPosition.x = out[0];
  f.worldPosition.y = out[1];
  f.worldPosition.z = out[2];
  f.worldOrientation.x = q[0];
  f.worldOrientation.y = q[1];
  f.worldOrientation.z = q[2];
  f.worldOrientation.w = q[3];
  f.worldValid = 1;
}

// Climbs from node over invalid frames, then recomputes them from the top down. Walks the chain
// again for each level instead of remembering it, so that no routine allocates.
template <typename T>
void UpdateNode(CFrame* node, const CFrame* stop, Flavour flavour) {
  // The climb ends at the first valid frame, so a change to a frame has to invalidate its
  // descendants too; a valid one is taken as it stands.
  if (node == nullptr || node == stop || node->worldValid != 0) return;
  int depth = 0;  // invalid frames above node, node included
  // Also set when the chain ends at a frame without a parent.
  bool reachedStop = false;
  for (CFrame* cur = node; cur != nullptr && cur->worldValid == 0;) {
    ++depth;
    CFrame* parent = cur->Parent();
    if (parent == nullptr || parent == stop) {
      reachedStop = true;
      break;
    }
    cur = parent;
  }
  // The parent's world values must be ready before its child uses them. With three invalid frames
  // the levels run 2, 1, 0, from the grandparent down to node.
  for (int level = depth - 1; level >= 0; --level) {
    CFrame* f = node;
    for (int i = 0; i < level; ++i) f = f->Parent();
    // Otherwise the frame above the topmost invalid one is valid, and its world transform is the
    // starting point.
    if (level == depth - 1 && reachedStop) {
      CopyLocalToWorld(*f);
    } else if (flavour == Flavour::Sse) {
      ComposeOneSse(*f, *f->Parent());
    } else {
      ComposeOne<T>(*f, *f->Parent());
    }
  }
}

float CutMantissa(float v, int keptBits) {
  // Clears the low fraction bits and so rounds toward zero. Keeping 14 of 23 bits clears nine:
  // 1/3, stored as 0x3EAAAAAB, becomes 0x3EAAAA00.
  const uint32_t mask = ~((1u << (23 - keptBits)) - 1u);
  return std::bit_cast<float>(std::bit_cast<uint32_t>(v) & mask);
}

}  // namespace

void GeomUpdateNodeFpu(CFrame* node, const void*, const CFrame* stop) {
  UpdateNode<double>(node, stop, Flavour::Fpu);
}
void GeomUpdateNode3dn(CFrame* node, const void*, const CFrame* stop) {
  UpdateNode<float>(node, stop, Flavour::K3dn);
}
void GeomUpdateNodeSse(CFrame* node, const void*, const CFrame* stop) {
  UpdateNode<float>(node, stop, Flavour::Sse);
}

void GeomResetCache() { GeomCacheFlags = 0; }
void GeomResetCache2() { GeomCacheFlags = 0; }
void GeomResetCacheSse() { GeomCacheFlags = 0; }
void GeomFinish() {}

void BuildBitExpandTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    // The lowest bit comes first: byte 0x05 expands to 1, 0, 1, 0, 0, 0, 0, 0.
    for (uint32_t k = 0; k < 8; ++k) BitExpandTable[i][k] = static_cast<uint8_t>((i >> k) & 1u);
  }
}

bool GeomStartup(uint32_t featureWord) {
  // Without SSE the table is left unbuilt.
  if ((featureWord & kCpuSse) == 0) return false;
  BuildBitExpandTable();
  return true;
}

float GeomRecip3dn(float x) {
  // Zero gives the largest finite value with the sign of x instead of an infinity.
  if (x == 0.0f) return std::signbit(x) ? -FLT_MAX : FLT_MAX;
  const float r = 1.0f / x;
  // Infinities and NaNs skip the cut, which could clear a NaN's fraction and turn it into an
  // infinity.
  if (!std::isfinite(r)) return r;
  return CutMantissa(r, 14);
}

float GeomRsqrt3dn(float x) {
  // Negative zero also gives the positive limit. A negative x becomes a NaN and is returned uncut.
  if (x == 0.0f) return FLT_MAX;
  const float r = static_cast<float>(1.0 / std::sqrt(static_cast<double>(x)));
  if (!std::isfinite(r)) return r;
  return CutMantissa(r, 15);
}

// Both are hardware estimates with about 12 good bits, whose exact bits can differ between
// processors; zero gives an infinity here, unlike the 3dn forms.
float GeomRecipSse(float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); }
float GeomRsqrtSse(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }
