// Node updates in every flavour, the cache word, the bit-expand table and start-up.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>

#include "app/Cpu.h"
#include "panorama/Frame.h"
#include "raster/geometry/GeomState.h"
#include "tests/support/FpuControl.h"

namespace {

using UpdateFn = void (*)(CFrame*, const void*, const CFrame*);
struct Flavour {
  const char* name;
  UpdateFn update;
};
const Flavour kFlavours[] = {
    {"Fpu", GeomUpdateNodeFpu}, {"3dn", GeomUpdateNode3dn}, {"Sse", GeomUpdateNodeSse}};

// Fills the local fields and then clears worldValid, without which an update would keep the old
// world values. The tests call it after SetParent, so these values are the last ones written.
void Place(CFrame& f, const CQuaternion& q, const CVector3& p, float s) {
  f.localOrientation = q;
  f.localPosition = p;
  f.localScale = s;
  f.worldValid = 0;
}

TEST(GeomState, BitExpandRowsAndStartup) {
  // Emptied first, so that the checks below can tell a start-up that fills the table from one that
  // refuses.
  BitExpandTable = {};
  EXPECT_FALSE(GeomStartup(kCpuMmx));
  // Bit 0 of 0xA5 is set, so a filled table would hold 1 here; the refused start-up without SSE
  // has to leave the table alone.
  EXPECT_EQ(BitExpandTable[0xA5][0], 0);
  const FpuControlSnapshot before;
  EXPECT_TRUE(GeomStartup(kCpuSse | kCpuMmx));
  EXPECT_TRUE(before.Unchanged());
  // Entry k of a row is bit k of the row number, lowest bit first: 0xA5 is 10100101 in binary.
  const uint8_t expect[8] = {1, 0, 1, 0, 0, 1, 0, 1};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(BitExpandTable[0xA5][k], expect[k]);
  for (int i = 0; i < 256; ++i) {
    int back = 0;
    // Packs the row back into a number, which must equal its index; row 0xA5 gives 1 + 4 + 32 +
    // 128 = 165.
    for (int k = 0; k < 8; ++k) back |= BitExpandTable[i][k] << k;
    EXPECT_EQ(back, i);
  }
}

TEST(GeomState, ResetsClearTheWordAndLeaveTheEnvironment) {
  const FpuControlSnapshot before;
  for (void (*reset)() : {GeomResetCache, GeomResetCache2, GeomResetCacheSse}) {
    // Set again before each reset, so that every one of the three has something to clear.
    GeomCacheFlags = 0x0F;
    reset();
    EXPECT_EQ(GeomCacheFlags, 0u);
  }
  // Runs before the comparison, so its own effect on the environment is checked along with that of
  // the resets.
  GeomFinish();
  EXPECT_TRUE(before.Unchanged());
}

TEST(GeomState, ChildOfScaledParent) {
  for (const Flavour& fl : kFlavours) {
    SCOPED_TRACE(fl.name);
    CFrame parent, child;
    child.SetParent(&parent, false);
    Place(parent, CQuaternion(), CVector3(5, -1, 2), 2.0f);
    Place(child, CQuaternion(), CVector3(1, 0, 0), 1.0f);
    // Only the child is passed, but the update climbs to the stop frame and validates the parent
    // on the way.
    fl.update(&child, nullptr, CFrame::Root);
    EXPECT_EQ(child.worldValid, 1);
    EXPECT_EQ(parent.worldValid, 1);
    // The parent's scale applies to the child's offset before its position is added: 5 + 2 * 1 =
    // 7.
    EXPECT_FLOAT_EQ(child.worldPosition.x, 7.0f);
    EXPECT_FLOAT_EQ(child.worldPosition.y, -1.0f);
    EXPECT_FLOAT_EQ(child.worldPosition.z, 2.0f);
    EXPECT_FLOAT_EQ(child.worldScale, 2.0f);
  }
}

TEST(GeomState, ChainOfThreeMatchesTheFrameCode) {
  for (const Flavour& fl : kFlavours) {
    SCOPED_TRACE(fl.name);
    CFrame a, b, c;
    b.SetParent(&a, false);
    c.SetParent(&b, false);
    // Non-unit quaternion on purpose: the update does not normalise.
    Place(a, CQuaternion(0.3f, -0.2f, 0.5f, 0.8f), CVector3(1, 2, 3), 1.5f);
    Place(b, CQuaternion(CVector3(0, 1, 0), 0.7f), CVector3(-2, 0.5f, 4), 0.5f);
    Place(c, CQuaternion(CVector3(1, 1, 0), -1.1f), CVector3(3, -1, 0.25f), 3.0f);
    fl.update(&c, nullptr, CFrame::Root);
    // One call on the deepest frame has to validate the whole chain.
    EXPECT_EQ(a.worldValid + b.worldValid + c.worldValid, 3);
    // The topmost copies its local fields.
    EXPECT_EQ(a.worldPosition.x, 1.0f);
    EXPECT_EQ(a.worldOrientation.w, 0.8f);
    EXPECT_EQ(a.worldScale, 1.5f);
    // Reference in double: world = P.pos + P.scale * R(P.q) F.pos.
    const double pq[4] = {0.3, -0.2, 0.5, 0.8};
    const double x = pq[0], y = pq[1], z = pq[2], w = pq[3];
    const double lp[3] = {-2, 0.5, 4};
    // The w * w + x * x - y * y - z * z form keeps the quaternion's squared length, here 1.02, as
    // a factor, where the 1 - 2(y * y + z * z) form would give another result. The terms are -0.88
    // - 0.46 - 0.08 = -1.42, so the expected x is 1 - 1.5 * 1.42 = -1.13.
    const double r0 = (w * w + x * x - y * y - z * z) * lp[0] + 2 * (x * y - w * z) * lp[1] +
                      2 * (x * z + w * y) * lp[2];
    EXPECT_NEAR(b.worldPosition.x, 1 + 1.5 * r0, 1e-5);
    EXPECT_FLOAT_EQ(c.worldScale, 1.5f * 0.5f * 3.0f);
  }
}

TEST(GeomState, ValidFrameStaysEvenWhenItsParentMoved) {
  for (const Flavour& fl : kFlavours) {
    CFrame parent, child;
    child.SetParent(&parent, false);
    Place(parent, CQuaternion(), CVector3(1, 1, 1), 1.0f);
    Place(child, CQuaternion(), CVector3(1, 0, 0), 1.0f);
    fl.update(&child, nullptr, CFrame::Root);
    parent.worldValid = 0;
    parent.localPosition = CVector3(50, 0, 0);
    // The child is still valid, so the update stops at once and never looks at the parent. Code
    // that moves a parent must therefore clear worldValid in its descendants too, or they keep
    // their old place: x stays 2 here instead of becoming 51.
    fl.update(&child, nullptr, CFrame::Root);
    EXPECT_EQ(child.worldPosition.x, 2.0f);
    EXPECT_EQ(parent.worldValid, 0);
  }
}

TEST(GeomState, NullParentCountsAsTheStopFrame) {
  for (const Flavour& fl : kFlavours) {
    CFrame other, node;
    Place(node, CQuaternion(), CVector3(4, 0, 0), 1.0f);
    // The root is the only frame with a null parent: make it look invalid, stop elsewhere.
    CFrame::Root->worldValid = 0;
    // The walk never meets the stop frame passed here, so the null parent of the root has to end
    // it.
    fl.update(&node, nullptr, &other);
    // The root is shared by all frames, and the update makes it valid again for the next flavour.
    EXPECT_EQ(CFrame::Root->worldValid, 1);
    EXPECT_EQ(node.worldPosition.x, 4.0f);
    EXPECT_EQ(other.worldValid, 0);  // the stop frame is never examined or changed
  }
}

TEST(GeomState, Estimates) {
  EXPECT_EQ(GeomRecip3dn(4.0f), 0.25f);
  // The bound is relative, 2^-13 of the result, or about 0.00004 for 1/3.
  EXPECT_NEAR(GeomRecip3dn(3.0f), 1.0 / 3.0, std::ldexp(1.0 / 3.0, -13));
  EXPECT_NEAR(GeomRsqrt3dn(3.0f), 1.0 / std::sqrt(3.0), std::ldexp(1.0, -15));
  // A zero divisor gives a huge value carrying the sign of the zero, not a trap or a NaN.
  EXPECT_GT(GeomRecip3dn(0.0f), 1e38f);
  EXPECT_LT(GeomRecip3dn(-0.0f), -1e38f);
  // The SSE reciprocal estimate may be off by 1.5 * 2^-12 of its value, so the bound is the next
  // power of two, 2^-11.
  EXPECT_NEAR(GeomRecipSse(3.0f), 1.0 / 3.0, std::ldexp(1.0 / 3.0, -11));
  EXPECT_NEAR(GeomRsqrtSse(3.0f), 1.0 / std::sqrt(3.0), std::ldexp(1.0, -11));
}

}  // namespace
