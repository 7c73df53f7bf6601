// make_show_data: writes every file the built-in show names into
// <out>/data/. Everything is computed from fixed seeds, so two runs write the
// same bytes. Each writer returns false after printing one line to stderr.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace showdata {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }

inline constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator (splitmix64): the same numbers on every
// platform, unlike the standard distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

 private:
  uint64_t state_;
};

// Output folder for the show's files: "<root>/data/".
struct OutDir {
  std::string data;  // ends with '/'
  std::string path(const std::string& file) const { return data + file; }
};

bool writePictures(const OutDir& out);                 // viri01..25, masks, lens, object textures
bool writeScenes(const OutDir& out);                   // the eight scenes and their objects
bool writeMusic(const OutDir& out, double seconds);    // show.mp3

}  // namespace showdata
