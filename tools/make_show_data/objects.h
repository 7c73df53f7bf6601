// Meshes and the LightWave object files (FORM LWOB) they are written to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "generator.h"

namespace showdata {

// Polygons wind so that (p1 - p0) x (p2 - p0) points out of the visible side,
// which is clockwise seen from the front in LightWave's left-handed space.
struct Mesh {
  std::vector<Vec3> points;                  // metres
  std::vector<std::vector<uint32_t>> polys;  // point indices

  uint32_t add(Vec3 p);
  // Adds a polygon, reversing it if its normal points against `outward`.
  void face(std::vector<uint32_t> corners, Vec3 outward);
  void line(uint32_t a, uint32_t b) { polys.push_back({a, b}); }
  void append(const Mesh& other, Vec3 offset);
};

Mesh box(Vec3 size);                                      // centred on the origin
Mesh sphere(double radius, int segments, int rings);      // poles on the y axis
Mesh torus(double major, double minor, int segments, int sides);  // around the y axis
Mesh prism(double radius, double height, int sides, bool inward);  // y axis, base at y = 0, no caps when inward
Mesh tube(double radius, double length, int sides, int slices);    // z axis from 0, seen from inside
Mesh bipyramid(double radius, double height, int sides);         // a crystal, centred
Mesh terrain(double size, int cells, double (*height)(double x, double z));  // y up, centred
Mesh annulus(double inner, double outer, int sides, Vec3 outward);  // in the xy plane, facing outward (±z)

// Texture block of a surface (LightWave "CTEX").
struct TextureMap {
  std::string kind;   // "Planar Image Map", "Cubic Image Map", "Spherical Image Map"
  std::string image;  // show file name, "data\\..."
  int axis = 1;       // 0 x, 1 y, 2 z
  Vec3 size{1, 1, 1};  // metres
  Vec3 centre;
};

struct SurfaceDesc {
  std::string name;
  uint32_t colour = 0xFFFFFF;  // 0x00RRGGBB
  bool smooth = false;
  bool outline = false;
  int transparency = 0;        // 0..256, LightWave's 1.0 = 256
  double luminosity = 0;       // 0..1
  const TextureMap* texture = nullptr;
};

// Writes `mesh` with one surface. False after a message when it cannot.
bool writeObject(const std::string& path, const Mesh& mesh, const SurfaceDesc& surface);

}  // namespace showdata
