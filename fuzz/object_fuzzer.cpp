// The object reader on arbitrary bytes, from memory and through the file
// layer (readObjectFlags, as key sets use it).
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "scene/mesh_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    sp::MeshObject object;
    if (object.readObjectBytes(nullptr, {data, size}, "fuzz.lwo")) object.computeExtent();
  }
  auto& folder = fuzzing::dataFolder();
  folder.write("flags.lwo", fuzzing::asText(data, size));
  sp::MeshObject flags;
  (void)flags.readObjectFlags("flags.lwo");
  return 0;
}
