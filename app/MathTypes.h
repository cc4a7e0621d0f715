// Single-precision vector, quaternion and 3x3 matrix carrying every orientation and position of
// the panorama, the frames, the cameras and the 3D sound listener. Vectors are columns, rotations
// right-handed; a quaternion q turns v into q v q*, and the matrix built from q does the same.
// The formulas keep their operation order so results are the same bit for bit everywhere.
#pragma once

#include <cmath>

class CVector3 {
 public:
  CVector3() = default;
  CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  CVector3 operator+(const CVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  CVector3 operator-(const CVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  CVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  // One division, three multiplications.
  CVector3 operator/(float s) const {
    const float r = 1.0f / s;
    return {x * r, y * r, z * r};
  }
  float SquaredLength() const { return x * x + y * y + z * z; }
  // A zero vector gives NaNs; callers never pass one.
  CVector3 Normalized() const { return *this * (1.0f / std::sqrt(SquaredLength())); }

  // Zero rather than indeterminate, so a vector read before it is set is still a value.
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Plane vector of the mini-games: positions, velocities and directions in pixels of their
// 800 x 600 surface. Two floats and nothing else, so an array of them is an array of floats.
class CVector2 {
 public:
  CVector2() = default;
  CVector2(float x_, float y_) : x(x_), y(y_) {}

  // 0 is x, anything else y (the games index only 0 and 1).
  float& operator[](int i) { return i == 0 ? x : y; }
  float operator[](int i) const { return i == 0 ? x : y; }
  CVector2 operator+(const CVector2& o) const { return {x + o.x, y + o.y}; }
  CVector2 operator-(const CVector2& o) const { return {x - o.x, y - o.y}; }
  CVector2 operator*(float s) const { return {x * s, y * s}; }
  CVector2& operator+=(const CVector2& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  float Dot(const CVector2& o) const { return x * o.x + y * o.y; }
  float SquaredLength() const { return x * x + y * y; }
  float Length() const { return std::sqrt(SquaredLength()); }

  float x = 0.0f;
  float y = 0.0f;
};
static_assert(sizeof(CVector2) == 2 * sizeof(float));

class CMatrix3;

class CQuaternion {
 public:
  // Identity.
  CQuaternion() = default;
  CQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  CQuaternion(const CVector3& axis, float angle) { SetAxisAngle(axis, angle); }
  explicit CQuaternion(const CMatrix3& m) { SetMatrix(m); }

  // Rotation by `angle` radians about `axis` (any length); an axis shorter than the float
  // epsilon gives the identity.
  void SetAxisAngle(const CVector3& axis, float angle);
  // From a rotation matrix by the trace method.
  void SetMatrix(const CMatrix3& m);
  // The orientation of CMatrix3::SetLookAt with the same arguments.
  void SetLookAt(const CVector3& direction, const CVector3& up);

  CQuaternion Normalized() const;
  // q v q*.
  CVector3 Rotate(const CVector3& v) const;
  // q* v q: the inverse rotation of a unit quaternion.
  CVector3 RotateInverse(const CVector3& v) const;
  // this ⊗ other (Hamilton product).
  CQuaternion Multiply(const CQuaternion& o) const;
  // conj(this) ⊗ other.
  CQuaternion MultiplyConjugate(const CQuaternion& o) const;

  // Vector part first.
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

class CMatrix3 {
 public:
  // Identity.
  CMatrix3() = default;
  // The rotation of a unit quaternion (not normalised here).
  explicit CMatrix3(const CQuaternion& q);

  void SetAxisAngle(const CVector3& axis, float angle);
  // Columns f x up, f x (f x up) and f, with f the normalised direction: local z looks along the
  // direction and local y points away from `up` (screen y grows downward). When the direction
  // and up are nearly parallel, up's components are rotated to (y, z, x) first.
  void SetLookAt(const CVector3& direction, const CVector3& up);

  CVector3 operator*(const CVector3& v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }

  // Row-major: m[row][column].
  float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
};
