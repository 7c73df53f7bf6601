// The script's reading rules, shared by the resource and timeline parsers,
// on the one text scanner (common/text_scanner.h), which steps the lines.
//
// A command word comes after any spaces, tabs and line ends; its arguments
// are words separated by spaces and tabs on the same line, and nothing is
// ever read from the next line. Lines end with CR LF as the script is
// written; a lone LF or CR also ends a line, so scripts saved on Linux read
// the same. The script ends at its first NUL byte, as the original's text
// did. A word that is no command skips the rest of its line, which is how
// the two parsers ignore each other's lines and how "//" comments work.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "common/text_scanner.h"

namespace sp {

class ScriptCursor {
 public:
  explicit ScriptCursor(std::string_view text) : sc_(text.substr(0, text.find('\0')), std::string()) {}

  bool atEnd() const { return sc_.atEnd(); }
  bool atLineEnd() const { return sc_.atLineEnd(); }
  // 1-based line of the next unread character.
  int line() const { return sc_.line(); }

  // Skips blanks and line ends, then reads the command word. Empty at the end.
  std::string_view command() { return sc_.next().value_or(std::string_view()); }

  // The next argument word on this line; empty optional at the line end.
  std::optional<std::string_view> word() {
    sc_.skipBlanks();
    if (sc_.atLineEnd()) return std::nullopt;
    return sc_.word();
  }

  // A file argument: the rest of the line from its first non-blank, without
  // trailing blanks (which the original platform dropped from file names).
  // endsText is set when the line runs into the end of the text.
  std::string_view restOfLine(bool& endsText) {
    sc_.skipBlanks();
    std::string_view s = sc_.untilLineEnd();
    endsText = sc_.atEnd();
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  // Text up to `close` on this line, moving past it; empty optional (and the
  // position unchanged) when the line has no `close`.
  std::optional<std::string_view> until(char close) { return sc_.until(close); }
  // Consumes `c` (not a line end) if it is the next character after blanks.
  bool accept(char c) {
    sc_.skipBlanks();
    if (sc_.peekChar() != c) return false;
    sc_.skipChar();
    return true;
  }

  // Moves past the rest of this line and its line end. False when the text
  // ends on this line (no line end follows).
  bool skipLine() {
    sc_.untilLineEnd();
    return sc_.skipChar();
  }

 private:
  TextScanner sc_;
};

// Command words are matched ignoring ASCII case.
inline bool isCommand(std::string_view word, std::string_view keyword) { return equalsIgnoringCase(word, keyword); }

}  // namespace sp
