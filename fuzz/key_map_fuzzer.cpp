// Text and key-map files: the input is written as the file and read by both.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "script/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& folder = fuzzing::dataFolder();
  folder.write("keys.txt", fuzzing::asText(data, size));
  sp::KeyMap keyMap;
  (void)sp::readKeyMapFile(keyMap, "keys.txt");
  sp::TextResource text;
  (void)sp::readTextFile(text, "KEYS.TXT");
  return 0;
}
