// Key scripts (--input): any text is either a list of keys or one error
// line naming the file and line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "shell/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sp::KeyScript script = sp::parseKeyScript(fuzzing::asText(data, size), "keys.txt");
  if (!script.ok() && (!script.keys.empty() || script.error.find('\n') != std::string::npos ||
                       script.error.rfind("keys.txt, line ", 0) != 0))
    std::abort();
  for (const sp::ScriptedKey& k : script.keys)
    if (!sp::canonicalKeyName(k.key.name) || *sp::canonicalKeyName(k.key.name) != k.key.name) std::abort();
  return 0;
}
