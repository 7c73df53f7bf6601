// The script's reading rules, shared by the resource and timeline parsers.
//
// A command word comes after any spaces, tabs and line ends; its arguments
// are words separated by spaces and tabs on the same line, and nothing is
// ever read from the next line. Lines end with CR LF as the script is
// written; a lone LF or CR also ends a line, so scripts saved on Linux read
// the same. A word that is no command skips the rest of its line, which is
// how the two parsers ignore each other's lines and how "//" comments work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "common/text_scanner.h"

namespace sp {

class ScriptCursor {
 public:
  explicit ScriptCursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return pos_ >= text_.size() || text_[pos_] == '\0'; }
  bool atLineEnd() const { return atEnd() || text_[pos_] == '\r' || text_[pos_] == '\n'; }
  int line() const { return line_; }

  // Skips blanks and line ends, then reads the command word. Empty at the end.
  std::string_view command() {
    while (!atEnd() && TextScanner::isSpace(text_[pos_])) step();
    return readWord();
  }

  // The next argument word on this line; empty optional at the line end.
  std::optional<std::string_view> word() {
    skipBlanks();
    if (atLineEnd()) return std::nullopt;
    return readWord();
  }

  // A file argument: the rest of the line from its first non-blank, without
  // trailing blanks (which the original platform dropped from file names).
  // endsText is set when the line runs into the end of the text.
  std::string_view restOfLine(bool& endsText) {
    skipBlanks();
    const size_t start = pos_;
    while (!atLineEnd()) ++pos_;
    endsText = atEnd();
    std::string_view s = text_.substr(start, pos_ - start);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  }

  // Text up to `close` on this line, moving past it; empty optional (and the
  // position unchanged) when the line has no `close`.
  std::optional<std::string_view> until(char close) {
    size_t p = pos_;
    while (p < text_.size() && text_[p] != close && text_[p] != '\r' && text_[p] != '\n' && text_[p] != '\0') ++p;
    if (p >= text_.size() || text_[p] != close) return std::nullopt;
    const std::string_view s = text_.substr(pos_, p - pos_);
    pos_ = p + 1;
    return s;
  }
  // True when only blanks remain on this line.
  bool atLineEndAfterBlanks() {
    skipBlanks();
    return atLineEnd();
  }
  // Consumes `c` if it is the next character after blanks.
  bool accept(char c) {
    skipBlanks();
    if (atEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Moves past the rest of this line and its line end. False when the text
  // ends on this line (no line end follows).
  bool skipLine() {
    while (!atLineEnd()) ++pos_;
    if (atEnd()) return false;
    step();
    return true;
  }

 private:
  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  std::string_view readWord() {
    const size_t start = pos_;
    while (!atEnd() && !TextScanner::isSpace(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // One character; CR LF counts as one line end.
  void step() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
    } else if (c == '\r') {
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      ++line_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Command words are matched ignoring ASCII case.
inline bool isCommand(std::string_view word, std::string_view keyword) { return equalsIgnoringCase(word, keyword); }

}  // namespace sp
