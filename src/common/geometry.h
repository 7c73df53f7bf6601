// Small value types shared by the 3D subsystems.
#pragma once

#include <cmath>

namespace sp {

// A point or vector; units depend on the field that holds it (object points
// and positions are file values × 100).
struct Vec3 {
  double x = 0, y = 0, z = 0;

  friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Rotation in degrees, stored pitch first (the scene file's key lines give
// heading, pitch, bank).
struct Angles {
  double pitch = 0, heading = 0, bank = 0;
  friend bool operator==(const Angles&, const Angles&) = default;
};

// A colour triple inside the 3D pipeline: 1.0 = full, may exceed 1 before clamping.
struct Colour {
  double r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

}  // namespace sp
