// Scripted key presses for --input: lines "FRAME KEY", the key by SDL's name
// ("Left", "PageDown", "F12", "Space", ".") with modifiers written before it
// ("shift+Right", "ctrl+r"). Frames count from 0, the first frame drawn; a
// key given for frame N acts before frame N is drawn. Blank lines and lines
// starting with '#' are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window.h"

namespace sp {

struct ScriptedKey {
  uint64_t frame = 0;
  window::KeyPress key;
};

struct KeyScript {
  std::vector<ScriptedKey> keys;  // by frame; keys of one frame in file order
  std::string error;              // "FILE, line N: ..." when the text is not a key script
  bool ok() const { return error.empty(); }
};

KeyScript parseKeyScript(std::string_view text, const std::string& fileName);

// SDL's spelling of a key name given in any case ("pagedown" -> "PageDown",
// "l" -> "L"), or nothing for a name that is no key.
std::optional<std::string> canonicalKeyName(std::string_view name);

// Whether a key press is the key named (SDL's name, any case) with exactly
// the shift state given; ctrl and alt must be up.
bool isKey(const window::KeyPress& key, std::string_view name, bool shift = false);

}  // namespace sp
