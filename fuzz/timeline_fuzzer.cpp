// The timeline commands of an arbitrary script (its repeat counts kept
// short), on a show without a device.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "script/show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sp::Show show;
  show.scriptText = fuzzing::withShortRepeats(fuzzing::asText(data, size));
  show.scriptName = "fuzz";
  show.parseTimeline();
  return 0;
}
