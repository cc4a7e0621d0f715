#include "app/MathTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

void ExpectQuat(const CQuaternion& q, float x, float y, float z, float w, float tol = 0.0f) {
  EXPECT_NEAR(q.x, x, tol);
  EXPECT_NEAR(q.y, y, tol);
  EXPECT_NEAR(q.z, z, tol);
  EXPECT_NEAR(q.w, w, tol);
}

void ExpectVec(const CVector3& v, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

CMatrix3 Diagonal(float a, float b, float c) {
  CMatrix3 m;
  m.m[0][0] = a;
  m.m[1][1] = b;
  m.m[2][2] = c;
  return m;
}

}  // namespace

TEST(MathTypes, VectorArithmetic) {
  const CVector3 a(1.0f, -2.0f, 3.5f), b(0.5f, 4.0f, -1.0f);
  ExpectVec(a + b, 1.5f, 2.0f, 2.5f, 0.0f);
  ExpectVec(a - b, 0.5f, -6.0f, 4.5f, 0.0f);
  ExpectVec(a * 2.0f, 2.0f, -4.0f, 7.0f, 0.0f);
  EXPECT_EQ(a.SquaredLength(), 1.0f + 4.0f + 12.25f);
  ExpectVec(CVector3(3.0f, 0.0f, 4.0f).Normalized(), 0.6f, 0.0f, 0.8f);

  // Division is a multiplication by the reciprocal, bit for bit.
  const CVector3 odd(0.1f, 1.0f / 3.0f, 7e-20f);
  for (float s : {4.0f, 3.0f, 0.7f}) {
    const CVector3 q = odd / s, p = odd * (1.0f / s);
    EXPECT_EQ(std::bit_cast<uint32_t>(q.x), std::bit_cast<uint32_t>(p.x)) << s;
    EXPECT_EQ(std::bit_cast<uint32_t>(q.y), std::bit_cast<uint32_t>(p.y)) << s;
    EXPECT_EQ(std::bit_cast<uint32_t>(q.z), std::bit_cast<uint32_t>(p.z)) << s;
  }
  ExpectVec(odd / 4.0f, 0.1f * 0.25f, (1.0f / 3.0f) * 0.25f, 7e-20f * 0.25f, 0.0f);
  ExpectVec(CVector3(), 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST(MathTypes, QuaternionFromAxisAngle) {
  struct Case {
    CVector3 axis;
    float angle;
    float x, y, z, w;
  } cases[] = {
      {{0.0f, 0.0f, 0.0f}, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
      {{1e-8f, 0.0f, 0.0f}, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
      {{0.0f, 0.0f, 2.0f}, kPi, 0.0f, 0.0f, 1.0f, std::cos(kPi / 2.0f)},
      // The axis need not be unit length.
      {{0.0f, 3.0f, 0.0f}, kPi / 2.0f, 0.0f, std::sin(kPi / 4.0f), 0.0f, std::cos(kPi / 4.0f)},
  };
  for (const Case& c : cases) {
    ExpectQuat(CQuaternion(c.axis, c.angle), c.x, c.y, c.z, c.w);
    CQuaternion q(9.0f, 9.0f, 9.0f, 9.0f);
    q.SetAxisAngle(c.axis, c.angle);
    ExpectQuat(q, c.x, c.y, c.z, c.w);
  }
  // Just at the epsilon the axis counts.
  EXPECT_NE(CQuaternion(CVector3(1.1920929e-7f, 0.0f, 0.0f), 1.0f).x, 0.0f);
  ExpectQuat(CQuaternion(), 0.0f, 0.0f, 0.0f, 1.0f);
}

TEST(MathTypes, QuaternionFromMatrixBranches) {
  ExpectQuat(CQuaternion(CMatrix3()), 0.0f, 0.0f, 0.0f, 1.0f);
  // Half-turns: the trace is -1, so the largest diagonal element picks the axis.
  ExpectQuat(CQuaternion(Diagonal(1.0f, -1.0f, -1.0f)), 1.0f, 0.0f, 0.0f, 0.0f);
  ExpectQuat(CQuaternion(Diagonal(-1.0f, 1.0f, -1.0f)), 0.0f, 1.0f, 0.0f, 0.0f);
  ExpectQuat(CQuaternion(Diagonal(-1.0f, -1.0f, 1.0f)), 0.0f, 0.0f, 1.0f, 0.0f);
  // A three-way tie keeps index 0: only x is set from the diagonal.
  const float third = -1.0f / 3.0f;
  const CQuaternion tie(Diagonal(third, third, third));
  EXPECT_EQ(tie.x, std::sqrt(third - (third + third) + 1.0f) / 2.0f);
  EXPECT_EQ(tie.y, 0.0f);
  EXPECT_EQ(tie.z, 0.0f);
  // A tie between m11 and m22 above m00 keeps index 1.
  const CQuaternion tie12(Diagonal(-1.0f, 0.0f, 0.0f));
  EXPECT_GT(tie12.y, 0.0f);
  EXPECT_EQ(tie12.z, 0.0f);
}

TEST(MathTypes, MatrixQuaternionRoundTrip) {
  const CQuaternion samples[] = {
      CQuaternion(CVector3(1.0f, 2.0f, 3.0f), 0.7f),
      CQuaternion(CVector3(-1.0f, 0.5f, 0.0f), 2.9f),   // trace below zero
      CQuaternion(CVector3(0.0f, 1.0f, 0.0f), -3.1f),
      CQuaternion(CVector3(0.3f, -0.2f, 0.9f), kPi),
  };
  for (const CQuaternion& q : samples) {
    const CQuaternion back(CMatrix3{q});
    const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
    ExpectQuat(back, sign * q.x, sign * q.y, sign * q.z, sign * q.w, 2e-6f);

    // The matrix and the quaternion rotate alike, and RotateInverse undoes Rotate.
    const CVector3 v(0.3f, -1.2f, 2.0f);
    const CVector3 byQ = q.Rotate(v), byM = CMatrix3(q) * v;
    ExpectVec(byQ, byM.x, byM.y, byM.z, 1e-5f);
    ExpectVec(q.RotateInverse(byQ), v.x, v.y, v.z, 1e-5f);
  }
}

TEST(MathTypes, RotationsAboutZ) {
  const CQuaternion quarter(CVector3(0.0f, 0.0f, 1.0f), kPi / 2.0f);
  ExpectVec(quarter.Rotate(CVector3(1.0f, 0.0f, 0.0f)), 0.0f, 1.0f, 0.0f);
  ExpectVec(quarter.RotateInverse(CVector3(0.0f, 1.0f, 0.0f)), 1.0f, 0.0f, 0.0f);

  CMatrix3 m;
  m.SetAxisAngle(CVector3(0.0f, 0.0f, 5.0f), kPi / 2.0f);
  ExpectVec(m * CVector3(1.0f, 0.0f, 0.0f), 0.0f, 1.0f, 0.0f);
  const CMatrix3 fromQ(quarter);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], fromQ.m[r][c], 1e-6f) << r << c;
  }
}

TEST(MathTypes, Products) {
  const CQuaternion a(CVector3(1.0f, 0.0f, 0.0f), 0.4f), b(CVector3(0.0f, 1.0f, 1.0f), 1.1f);
  const CVector3 v(0.5f, 0.25f, -2.0f);
  // (a ⊗ b) rotates as b then a.
  const CVector3 composed = a.Multiply(b).Rotate(v), chained = a.Rotate(b.Rotate(v));
  ExpectVec(composed, chained.x, chained.y, chained.z, 1e-5f);
  // conj(a) ⊗ (a ⊗ b) gives back b.
  const CQuaternion back = a.MultiplyConjugate(a.Multiply(b));
  ExpectQuat(back, b.x, b.y, b.z, b.w, 1e-6f);

  // The formulas on exact small integers, so any sign or term slip shows.
  const CQuaternion p(1.0f, 2.0f, 3.0f, 4.0f), q(5.0f, 6.0f, 7.0f, 8.0f);
  ExpectQuat(p.Multiply(q), 24.0f, 48.0f, 48.0f, -6.0f);
  ExpectQuat(p.MultiplyConjugate(q), 16.0f, 0.0f, 8.0f, 70.0f);
  ExpectQuat(CQuaternion(0.0f, 3.0f, 0.0f, 4.0f).Normalized(), 0.0f, 0.6f, 0.0f, 0.8f, 1e-7f);
}

TEST(MathTypes, LookAt) {
  struct Case {
    CVector3 direction, up, r, v, f;
  } cases[] = {
      {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
      // Direction along up: up (0, 1, 0) becomes (1, 0, 0).
      {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {{0, 0, 5}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    CMatrix3 m;
    m.SetLookAt(c.direction, c.up);
    ExpectVec({m.m[0][0], m.m[1][0], m.m[2][0]}, c.r.x, c.r.y, c.r.z, 0.0f);
    ExpectVec({m.m[0][1], m.m[1][1], m.m[2][1]}, c.v.x, c.v.y, c.v.z, 0.0f);
    ExpectVec({m.m[0][2], m.m[1][2], m.m[2][2]}, c.f.x, c.f.y, c.f.z, 0.0f);

    // The quaternion form maps local z onto the direction as the matrix does.
    CQuaternion q;
    q.SetLookAt(c.direction, c.up);
    ExpectVec(q.Rotate(CVector3(0, 0, 1)), c.f.x, c.f.y, c.f.z);
    ExpectVec(q.Rotate(CVector3(1, 0, 0)), c.r.x, c.r.y, c.r.z);
  }
}
