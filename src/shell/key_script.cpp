/*
 * Turns the text of a key script into key presses ordered by frame, and holds the rules for naming
 * and comparing keys. Each line is read as a number, then modifiers, then a name that
 * canonicalKeyName brings to one spelling. The first bad line drops all keys read so far and
 * leaves only the error, so a script is never played in part.
 */
#include "shell/key_script.h"

#include <algorithm>
#include <charconv>

#include "common/ascii.h"
#include "common/text_scanner.h"

namespace sp {

namespace {

constexpr const char* kNamedKeys[] = {
    "Space",  "Left",   "Right",  "Up",     "Down",      "Home",   "End",    "PageUp",
    "PageDown", "Escape", "Return", "Tab",  "Backspace", "Delete", "Insert",
};

std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> canonicalKeyName(std::string_view name) {
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    // A space or control character is refused as a key; the space bar has to be written "Space".
    if (c <= ' ' || c >= 0x7F) return std::nullopt;
    return std::string(1, static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  }
  for (const char* k : kNamedKeys)
    if (equalsIgnoringCase(name, k)) return std::string(k);
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    const auto [p, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    // "f12" becomes "F12", while "F0", "F05", "F25" and "F1x" are refused. A lone "F" was already
    // taken as a letter above.
    if (ec == std::errc() && p == name.data() + name.size() && n >= 1 && n <= 24 && name[1] != '0')
      return "F" + std::to_string(n);
  }
  return std::nullopt;
}

bool isKey(const window::KeyPress& key, std::string_view name, bool shift) {
  return equalsIgnoringCase(key.name, name) && key.shift == shift && !key.ctrl && !key.alt;
}

KeyScript parseKeyScript(std::string_view text, const std::string& fileName) {
  KeyScript out;
  TextScanner s(text, fileName);
  const auto fail = [&](const std::string& what) {
    out.keys.clear();
    out.error = s.fail(what).message();
    return out;
  };
  for (;;) {
    s.skipBlanks();
    if (s.atEnd()) break;
    // '#' opens a comment only at the start of a line: "10 #" presses the '#' key.
    if (s.atLineEnd() || s.peekChar() == '#') {
      s.skipLine();
      continue;
    }
    ScriptedKey k;
    const std::string_view frame = s.word();
    // The whole word must be the number: "12x", "-1" and a value too large for 64 bits are all
    // errors.
    const auto [p, ec] = std::from_chars(frame.data(), frame.data() + frame.size(), k.frame);
    if (ec != std::errc() || p != frame.data() + frame.size())
      return fail("expected 'FRAME KEY' with a frame number of 0 or more");
    s.skipBlanks();
    std::string_view key = trimEnd(s.restOfLine());
    if (key.empty()) return fail("no key after the frame number");
    // Modifiers: "shift+", "ctrl+", "alt+", in any order and case; "+" alone is a key.
    for (size_t plus; key.size() > 1 && (plus = key.find('+')) != std::string_view::npos && plus > 0;) {
      // "ctrl+shift+Right" loses "ctrl+", then "shift+", and leaves "Right". "shift++" leaves "+",
      // where the loop stops because one character is left.
      const std::string_view mod = key.substr(0, plus);
      if (equalsIgnoringCase(mod, "shift")) k.key.shift = true;
      else if (equalsIgnoringCase(mod, "ctrl")) k.key.ctrl = true;
      else if (equalsIgnoringCase(mod, "alt")) k.key.alt = true;
      else return fail("unknown modifier '" + std::string(mod) + "' (shift, ctrl or alt)");
      key.remove_prefix(plus + 1);
    }
    const std::optional<std::string> name = canonicalKeyName(key);
    if (!name) return fail("unknown key '" + std::string(key) + "'");
    k.key.name = *name;
    out.keys.push_back(std::move(k));
  }
  // FrameStep::takeKeys only moves forward, so without sorting a key for frame 10 written after
  // one for frame 30 would wait until 30. The stable sort keeps file order within a frame.
  std::stable_sort(out.keys.begin(), out.keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
  return out;
}

}  // namespace sp
