// The scene's camera and point lights, and their per-frame motion.
#pragma once

#include <cstdint>

#include "common/geometry.h"
#include "scene/motion.h"

namespace sp {

class Camera {
 public:
  double focalLength = 0;  // f of the projection, pixels; set each frame from the zoom factor
  Vec3 position;           // key values × 100
  Angles rotation;         // degrees
  KeyTrack keys;           // the camera's motion
  int32_t keyCount() const { return static_cast<int32_t>(keys.size()); }
};

class Light {
 public:
  Vec3 position;      // world position, key values × 100
  Vec3 viewPosition;  // camera space, rebuilt each frame by the renderer
  Colour colour;      // LightColor × intensity / 255
  // 0: no falloff; > 0: falloff range (LightRange × 100); -1: switched off
  // (not in the scene's light list).
  double range = 0;
  Light* next = nullptr;     // link in the scene's light list
  Camera* camera = nullptr;  // the scene's camera
  // World-to-camera transform (rows 0-2 rotation, row 3 translation) and its
  // two factors, rebuilt each frame by the renderer.
  double viewTransform[4][3]{};
  double viewTranslation[4][3]{};
  double viewRotation[3][3]{};
  KeyTrack keys;
  int32_t keyCount() const { return static_cast<int32_t>(keys.size()); }
};

// Focal length in pixels for a render width and the scene's zoom factor:
// width / (3.23 / zoomFactor); a zoom factor of 3.23 makes f the width.
// A zoom factor of 0 gives 0.
double focalLengthFor(int32_t screenWidth, double zoomFactor);

// Camera position and rotation from its keys at scene time t (frames);
// unchanged before the first key or without keys. Scale channels unused.
void evaluateCamera(Camera& camera, double t);

// Positions of the lights of a light list (head, linked by next) at time t.
void evaluateLights(Light* head, double t);

}  // namespace sp
