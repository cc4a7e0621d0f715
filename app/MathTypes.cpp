/*
 * Builds rotations from an axis and angle, a viewing direction or one another, and applies and
 * combines them. Quaternions and matrices share one convention, so a rotation can pass between the
 * two forms and turn vectors the same way. A quaternion's look-at goes through the matrix version
 * and is then converted. The conversions and rotations expect unit quaternions and pure rotation
 * matrices, and do not check for them.
 */
#include "app/MathTypes.h"

namespace {

float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

CVector3 Cross(const CVector3& a, const CVector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Single-precision machine epsilon, 2^-23.
constexpr float kFloatEpsilon = 1.1920929e-7f;

}  // namespace

void CQuaternion::SetAxisAngle(const CVector3& axis, float angle) {
  const float length = std::sqrt(axis.SquaredLength());
  if (length >= kFloatEpsilon) {
    // Dividing by the length here normalises the axis in the same step: axis (0, 0, 2) with angle
    // pi gives s = 0.5 and z = 1.
    const float s = std::sin(angle / 2.0f) / length;
    x = s * axis.x;
    y = s * axis.y;
    z = s * axis.z;
    w = std::cos(angle / 2.0f);
  } else {
    *this = CQuaternion();
  }
}

void CQuaternion::SetMatrix(const CMatrix3& mat) {
  const auto& m = mat.m;
  const float t = m[0][0] + m[1][1] + m[2][2];
  if (t > 0.0f) {
    // For a rotation matrix the trace plus 1 is 4w², so s is 2w and f is 1/(4w). The identity has
    // trace 3, giving s = 2 and w = 1.
    const float s = std::sqrt(t + 1.0f);
    w = s / 2.0f;
    const float f = 0.5f / s;
    x = (m[2][1] - m[1][2]) * f;
    y = (m[0][2] - m[2][0]) * f;
    z = (m[1][0] - m[0][1]) * f;
    return;
  }
  // Largest diagonal element; ties keep the smaller index.
  static constexpr int kNext[3] = {1, 2, 0};
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  if (m[2][2] > m[i][i]) i = 2;
  // i, j, k stay in cyclic order, which keeps the sign of w right in the difference below.
  const int j = kNext[i];
  const int k = kNext[j];
  float q[3];
  // Here s is twice the largest vector component, at least 1 for a rotation matrix, so the
  // division stays well conditioned where w is near 0. A half turn about x has diagonal (1, -1,
  // -1): i = 0, s = 2, x = 1.
  const float s = std::sqrt(m[i][i] - (m[k][k] + m[j][j]) + 1.0f);
  q[i] = s / 2.0f;
  const float f = 0.5f / s;
  q[j] = (m[j][i] + m[i][j]) * f;
  q[k] = (m[k][i] + m[i][k]) * f;
  w = (m[k][j] - m[j][k]) * f;
  x = q[0];
  y = q[1];
  z = q[2];
}

void CQuaternion::SetLookAt(const CVector3& direction, const CVector3& up) {
  CMatrix3 m;
  m.SetLookAt(direction, up);
  SetMatrix(m);
}

CQuaternion CQuaternion::Normalized() const {
  const float r = 1.0f / std::sqrt(x * x + y * y + z * z + w * w);
  return {x * r, y * r, z * r, w * r};
}

CVector3 CQuaternion::Rotate(const CVector3& v) const {
  const CVector3 u(x, y, z);
  // t is the vector part of q v and -d its scalar part; the return line multiplies both by the
  // conjugate. Nothing divides by the length, so a non-unit quaternion also scales the result by
  // its squared length.
  const CVector3 t = v * w + Cross(u, v);
  const float d = Dot(u, v);
  return u * d + t * w + Cross(u, t);
}

CVector3 CQuaternion::RotateInverse(const CVector3& v) const {
  const CVector3 u(x, y, z);
  // Conjugating flips u, which changes the sign of the cross products but not of u * d, where u
  // enters twice.
  const CVector3 t = v * w - Cross(u, v);
  const float d = Dot(u, v);
  return u * d + t * w - Cross(u, t);
}

CQuaternion CQuaternion::Multiply(const CQuaternion& o) const {
  // The product applies `o` first and then this rotation.
  return {w * o.x + x * o.w + y * o.z - z * o.y,
          w * o.y + y * o.w + z * o.x - x * o.z,
          w * o.z + z * o.w + x * o.y - y * o.x,
          w * o.w - x * o.x - y * o.y - z * o.z};
}

CQuaternion CQuaternion::MultiplyConjugate(const CQuaternion& o) const {
  // This is the rotation that leads from this orientation to `o`, in this one's local axes; two
  // equal unit quaternions give the identity.
  return {w * o.x - x * o.w - y * o.z + z * o.y,
          w * o.y - y * o.w - z * o.x + x * o.z,
          w * o.z - z * o.w - x * o.y + y * o.x,
          w * o.w + x * o.x + y * o.y + z * o.z};
}

CMatrix3::CMatrix3(const CQuaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // Each term multiplies two components, so q and -q give the same matrix.
  m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  m[0][1] = 2.0f * (x * y - z * w);
  m[0][2] = 2.0f * (x * z + y * w);
  m[1][0] = 2.0f * (x * y + z * w);
  m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  m[1][2] = 2.0f * (y * z - x * w);
  m[2][0] = 2.0f * (x * z - y * w);
  m[2][1] = 2.0f * (y * z + x * w);
  m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void CMatrix3::SetAxisAngle(const CVector3& axis, float angle) {
  // A zero axis is not guarded: callers always pass a direction.
  const CVector3 n = axis.Normalized();
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  m[0][0] = c + t * n.x * n.x;
  m[0][1] = t * n.x * n.y - s * n.z;
  m[0][2] = t * n.x * n.z + s * n.y;
  m[1][0] = t * n.x * n.y + s * n.z;
  m[1][1] = c + t * n.y * n.y;
  m[1][2] = t * n.y * n.z - s * n.x;
  m[2][0] = t * n.x * n.z - s * n.y;
  m[2][1] = t * n.y * n.z + s * n.x;
  m[2][2] = c + t * n.z * n.z;
}

void CMatrix3::SetLookAt(const CVector3& direction, const CVector3& up) {
  const CVector3 f = direction.Normalized();
  CVector3 r = Cross(f, up);
  // The squared length is the squared sine of the angle times that of `up`, so for a unit `up` the
  // limit is about 0.18 degrees. With both at (0, 1, 0), the substitute (1, 0, 0) gives a usable
  // cross product.
  if (r.SquaredLength() < 0.00001f) {
    r = Cross(f, CVector3(up.y, up.z, up.x));
  }
  r = r.Normalized();
  // Both factors are perpendicular unit vectors, so v needs no normalising, and r x v = f makes
  // the columns a proper rotation that SetMatrix can convert.
  const CVector3 v = Cross(f, r);
  m[0][0] = r.x;
  m[1][0] = r.y;
  m[2][0] = r.z;
  m[0][1] = v.x;
  m[1][1] = v.y;
  m[2][1] = v.z;
  m[0][2] = f.x;
  m[1][2] = f.y;
  m[2][2] = f.z;
}
