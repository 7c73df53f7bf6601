/*
 * Copies interpolated key channels into the camera's and the lights' poses; when a track yields no
 * value, the pose stays as it was.
 */
#include "scene/camera.h"

namespace sp {

double focalLengthFor(int32_t screenWidth, double zoomFactor) {
  if (zoomFactor == 0) return 0;
  // For example, 640 pixels at a zoom factor of 1.615 give 640 / 2 = 320.
  return screenWidth / (3.23 / zoomFactor);
}

void evaluateCamera(Camera& camera, double t) {
  const auto v = interpolateChannels(camera.keys, t);
  if (!v) return;
  camera.position = {(*v)[MotionKey::X], (*v)[MotionKey::Y], (*v)[MotionKey::Z]};
  camera.rotation = {(*v)[MotionKey::Pitch], (*v)[MotionKey::Heading], (*v)[MotionKey::Bank]};
}

void evaluateLights(Light* head, double t) {
  for (Light* light = head; light; light = light->next) {
    const auto v = interpolateChannels(light->keys, t);
    if (v) light->position = {(*v)[MotionKey::X], (*v)[MotionKey::Y], (*v)[MotionKey::Z]};
  }
}

}  // namespace sp
