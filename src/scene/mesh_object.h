// One object of a 3D scene: its geometry from a LightWave object file, its
// surface attributes, texture mapping, motion keys and the per-frame
// matrices and point arrays that the transform and the renderers fill.
//
// Units: points and positions are file values × 100; angles are degrees
// stored pitch, heading, bank; vectors are rows and a point transforms as
// row × matrix. Camera space: x right, y up, z away from the viewer.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.h"
#include "common/load_result.h"
#include "scene/motion.h"

namespace gfx {
class Device;
class Surface;
}  // namespace gfx

namespace sp {

class Camera;
class Light;
class MeshObject;
class ObjectRenderer;
class Picture;
class PictureStore;
class VertexBatch;

struct TexCoord {
  double u = 0, v = 0;
};

// One drawable polygon: a triangle, or a line when corner[2] is -1.
// Polygons of more than three corners are split into triangles when read.
struct Polygon {
  std::array<int32_t, 3> corner{0, 0, -1};  // point indices into the owner's points
  uint32_t colour = 0xFFFFFF;               // 0x00RRGGBB, the object's surface colour
  MeshObject* owner = nullptr;
  std::array<TexCoord, 3> uv{};             // per corner; valid when texture is set
  Picture* texture = nullptr;               // set by a mapping; null = untextured
  // Which sides are edges of the file's polygon (bit 0: corners 0-1, bit 1:
  // 1-2, bit 2: 2-0); a triangle split from a larger polygon leaves its
  // diagonals out, so outlines never show them.
  uint8_t ownEdges = kAllEdges;

  static constexpr uint8_t kAllEdges = 7;
  // The bit of the side between corner slots a and b (a != b, both 0..2).
  static constexpr uint8_t edgeBit(int a, int b) { return a + b == 1 ? 1 : a + b == 3 ? 2 : 4; }
  bool isLine() const { return corner[2] < 0; }
};

// Render inputs that a list driver copies into each object before drawing it
// (filled per frame by the scene pass; see ListRenderContext in scene.h).
struct RenderInputs {
  gfx::Device* device = nullptr;
  VertexBatch* triangleBatch = nullptr;
  VertexBatch* lineBatch = nullptr;       // outline transparent list only
  const Colour* ambient = nullptr;        // the scene's ambient colour
  double fogDistance = 0;                 // camera-space units; 0 = no fog
  uint8_t hideTransparentInFog = 1;
  gfx::Surface* probeSurface = nullptr;   // the show's flare probe (solid list)
  double realTimeMs = 0;                  // real-time clock, ms; drives flare fades
};

// Limits on what one object file may hold; larger files fail to load.
inline constexpr size_t kMaxObjectPoints = size_t{1} << 20;
inline constexpr size_t kMaxObjectPolygons = size_t{1} << 21;

// Everything about an object that playing changes: its place in its list
// (a key switch appends carriers), its pose, the per-frame matrices and the
// per-point arrays (the projection leaves entries of points behind the camera
// as they were, so later frames read them), its keys and its render inputs.
// Plain values, so the show keeps its start with one copy per object and a
// seek puts it back with one assignment: a field that playing changes belongs
// here, or seeking no longer equals a fresh start (the random-seek test
// finds it). A rottexture's turned mapping (the polygons) is kept apart.
struct ObjectPlayState {
  int32_t screenWidth = 0;  // render target pixels, copied in before each transform
  int32_t screenHeight = 0;
  Vec3 position;             // × 100 units
  Angles rotation;           // degrees
  Vec3 scale{1, 1, 1};
  MeshObject* next = nullptr;       // link in its ObjectList
  std::vector<Vec3> cameraPoints;   // camera space
  std::vector<Vec3> screenPoints;   // screen x, y (pixels, y down) and camera z
  std::vector<Vec3> vertexNormals;  // per point, summed face normals (renderers)
  std::vector<Colour> vertexLight;  // per point lit colour (renderers)
  double rotationMatrix[3][3]{};    // R
  double relativePosition[3]{};     // position - camera position
  double cameraRotation[3][3]{};    // C, transpose of the camera's rotation
  double viewMatrix[4][3]{};        // M: rows 0-2 = (R row i × C) × scale i; row 3 = t × C
  double projection[4][4]{};        // Q; column 2 unused
  KeyTrack keys;                    // motion keys
  RenderInputs render;              // copied in by the list drivers
};

class MeshObject : public ObjectPlayState {
 public:
  MeshObject() = default;
  MeshObject(const MeshObject&) = delete;
  MeshObject& operator=(const MeshObject&) = delete;
  // Virtual so that a list can own flares through MeshObject pointers.
  virtual ~MeshObject() = default;

  // ---- the five virtual operations, in dispatch order ----

  // 0 for a MeshObject, 1 for a FlareObject.
  virtual int kind() const { return 0; }
  // Rebuilds rotationMatrix, relativePosition, cameraRotation, viewMatrix and
  // projection from position, rotation, scale, the camera (position,
  // rotation, focal length) and screenWidth/screenHeight. Without a camera
  // the camera is taken at the origin, unturned; with a focal length or
  // screen height of 0 the projection is left all zero.
  virtual void updateTransform();
  // One light's contribution at a camera-space point with its normal, added
  // to `colour`. The light model is the renderer's (ObjectRenderer::addLight).
  virtual void addLight(ObjectRenderer& renderer, const Vec3& point, Colour& colour, const Vec3& normal,
                        const Light& light);
  // The same without a normal (ObjectRenderer::addLightWithoutNormal).
  virtual void addLightWithoutNormal(ObjectRenderer& renderer, const Vec3& point, Colour& colour,
                                     const Vec3& normal, const Light& light);
  // Draws the object as a textured flat object (ObjectRenderer::drawTexturedObject).
  // `lights` is the scene's light list.
  virtual void draw(ObjectRenderer& renderer, const Light* lights);

  // ---- readers ----

  // Fills points, polygons, surface attributes and texture from an LWOB file
  // opened through files::readShowFile, the texture loaded onto `device`.
  // Preconditions: a fresh object whose camera (may be null) and
  // pictureStore (may be null: no textures) are set. On failure the object
  // is left partly filled and must be dropped. A texture that cannot be
  // loaded (a null device included) is not a failure.
  LoadResult readObjectFile(gfx::Device* device, std::string_view path);
  // The same from bytes already in memory; `fileName` names them in failures
  // (texture names in the file are still opened through files::readShowFile).
  LoadResult readObjectBytes(gfx::Device* device, std::span<const uint8_t> bytes, std::string_view fileName);
  // Reads only smoothFlag, outlineFlag and transparency (objects of a key set).
  LoadResult readObjectFlags(std::string_view path);

  // extent := per axis twice the largest |coordinate| of points (0 if none).
  void computeExtent();

  // Texture coordinates and `picture` for the polygons that face the
  // projection axis turned by `angles` (first angle turns pitch, second
  // heading, third bank); u = x / sizeU + 0.5, v = 0.5 - y / sizeV in mapping
  // space. Lines are skipped; a size of 0 maps nothing. Leaves position,
  // rotation, scale and the camera as they were.
  void applyPlanarMapping(Picture* picture, const Angles& angles, double sizeU, double sizeV);
  // Spherical coordinates and `picture` for every polygon (lines skipped).
  void applySphericalMapping(Picture* picture, const Angles& angles);

  // Replaces the geometry with a two-sided quad of w × h centred on the origin
  // (8 points, 4 triangles, each of `colour`); position and rotation := 0.
  void buildQuad(double w, double h, uint32_t colour);

  // cameraPoints[i] := (points[i], 1) × viewMatrix.
  void transformPoints();
  // screenPoints[i] := projected (x, y) in pixels and camera z, for points
  // with camera z > 0; other entries keep their previous value.
  void projectPoints();

  // Resizes points and the four per-point arrays to n entries (zeroed).
  void allocatePoints(size_t n);

  int32_t pointCount() const { return static_cast<int32_t>(points.size()); }
  int32_t polygonCount() const { return static_cast<int32_t>(polygons.size()); }
  int32_t keyCount() const { return static_cast<int32_t>(keys.size()); }

  // ---- fields (what playing changes is in ObjectPlayState) ----
  Camera* camera = nullptr;  // the scene's camera
  Vec3 extent;                      // per axis 2 × max |coordinate|
  std::vector<Vec3> points;         // object space, file values × 100
  std::vector<Polygon> polygons;    // file order; >3-corner records split into triangles
  int32_t sourcePolygonCount = 0;   // polygon records in the file (before splitting)
  Picture* texture = nullptr;       // image texture or null (owned by the picture store)
  Angles mappingAngles;             // orientation of the texture projection
  PictureStore* pictureStore = nullptr;
  Vec3 textureSize;                 // TSIZ × 101
  uint8_t smoothFlag = 0;           // surface FLAG bit 4
  uint8_t outlineFlag = 0;          // surface FLAG bit 2
  double transparency = 0;          // TRAN / 255; > 0 means transparent
  std::string surfaceName;          // first surface name (up to white space)

  // What the texture chunks said (kept for inspection; the mapping has been applied).
  std::string mappingKind;          // e.g. "Planar Image Map"; empty without CTEX
  std::string imageName;            // TIMG file name; empty without one
  uint16_t textureFlags = 0;        // TFLG; 0 without one

 protected:
  // The transform with rows 0-2 of M also multiplied by sizeFactor.
  void buildTransform(double sizeFactor);

 private:
  bool polygonInRange(const Polygon& poly) const;
  // Runs fn with cameraPoints in the mapping space of `angles`; restores
  // position, rotation, scale and the camera afterwards.
  template <typename Fn>
  void inMappingSpace(const Angles& angles, Fn&& fn);
  LoadResult loadTexture(gfx::Device* device, const std::string& path);
};

}  // namespace sp
