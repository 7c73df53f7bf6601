// Scene and key-set readers. The input is the scene text, then up to four
// object files after separator lines; they are served as o0.lwo .. o3.lwo
// (a scene names them "LoadObject o0.lwo"). The first byte of the scene text
// chooses the reader: '#' for a key set, anything else for a scene.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& folder = fuzzing::dataFolder();
  const auto sections = fuzzing::splitSections(fuzzing::asText(data, size), 5);
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = "o" + std::to_string(i) + ".lwo";
    if (i + 1 < sections.size()) folder.write(name, sections[i + 1]);
    else folder.remove(name);
  }
  const std::string_view text = sections[0];
  sp::Scene scene;
  scene.screenWidth = 64;
  scene.screenHeight = 48;
  if (!text.empty() && text[0] == '#') {
    (void)scene.readKeySetText(text, "fuzz.lws");
  } else if (scene.readSceneText(nullptr, text, "fuzz.lws")) {
    for (sp::ObjectList* list : scene.lists()) {
      sp::evaluateMotion(*list, 1.5);
    }
  }
  return 0;
}
