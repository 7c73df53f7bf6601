// Scene files written by the tests: a light, a camera and whatever objects
// the test adds, in the LightWave 5 text the scene reader takes.
#pragma once

#include <string>

namespace sp::testing {

// objectLines go before the ambient light: "LoadObject ...", its motion and
// its settings. Without them the scene clears the screen and draws nothing.
inline std::string sceneText(const std::string& objectLines = "") {
  return "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\n\n" + objectLines +
         "AmbientColor 255 255 255\nAmbIntensity 0.25\n\n"
         "AddLight\nLightName Light\nShowLight 0 7\nLightMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n"
         "0 0 0 0 0\nEndBehavior 1\nLightColor 255 255 255\nLgtIntensity 1\nLightType 1\nLightFalloff 0\n"
         "LensFlare 0\nShadowType 1\n\n"
         "ShowCamera 1 2\nCameraMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nEndBehavior 1\n"
         "ZoomFactor 3.2\n\nFogType 0\n";
}

}  // namespace sp::testing
