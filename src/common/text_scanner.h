// One tokenizer for the show's text formats (scene files, key sets, the show
// script, key maps). It walks a text held in memory, counts lines as it goes
// and names "file, line N" in every failure it builds, so each reader reports
// where a file went wrong without tracking positions itself. Formats with
// byte rules of their own (a key map's glyph lines end only at LF) walk
// their bytes themselves and take the line of a position from lineAt().
//
// Two views of the same text:
//  - tokens: runs of characters that are not white space (space, tab, CR, LF,
//    VT, FF), for the white-space-separated scene formats;
//  - lines and fields: the rest of a line, single characters, and fields that
//    end at a tab or a line end, for line-oriented formats such as the script.
// Line ends are LF, CR LF or a lone CR; each counts as one line.
// Every call that succeeds moves forward by at least one character, so a loop
// over the scanner always ends.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/load_result.h"

namespace sp {

class TextScanner {
 public:
  TextScanner(std::string_view text, std::string fileName) : text_(text), file_(std::move(fileName)) {}

  const std::string& fileName() const { return file_; }
  size_t position() const { return pos_; }
  bool atEnd() const { return pos_ >= text_.size(); }
  // 1-based line of the next unread character.
  int line() const { return line_; }
  // 1-based line of the token (or field) read last; the current line before any.
  int tokenLine() const { return tokenLine_ ? tokenLine_ : line_; }

  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

  // ---- tokens ----

  // The next token, skipping white space before it; empty optional at the end.
  std::optional<std::string_view> next() {
    skipSpace();
    if (atEnd()) return std::nullopt;
    return word();
  }
  // The token that starts here, without skipping anything: empty when white
  // space or the end is next.
  std::string_view word() {
    tokenLine_ = line_;
    const size_t start = pos_;
    while (pos_ < text_.size() && !isSpace(text_[pos_])) ++pos_;
    last_ = text_.substr(start, pos_ - start);
    return last_;
  }
  // The token (or field, or line) read last, for messages; cut to 40 characters.
  std::string lastToken() const { return std::string(last_.substr(0, 40)); }
  // The next token without consuming it.
  std::optional<std::string_view> peek() {
    const size_t pos = pos_;
    const int line = line_, tokenLine = tokenLine_;
    const std::string_view last = last_;
    auto t = next();
    pos_ = pos, line_ = line, tokenLine_ = tokenLine, last_ = last;
    return t;
  }
  // Skips n tokens; false when the text ends first.
  bool skipTokens(size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!next()) return false;
    return true;
  }
  // Reads tokens until one equals `keyword` exactly; false when the text ends first.
  bool find(std::string_view keyword) {
    while (auto t = next())
      if (*t == keyword) return true;
    return false;
  }
  // Reads tokens until one equals any of `keywords`; returns it, or an empty
  // optional when the text ends first.
  std::optional<std::string_view> findAny(std::initializer_list<std::string_view> keywords) {
    while (auto t = next())
      for (std::string_view k : keywords)
        if (*t == k) return t;
    return std::nullopt;
  }

  // The next token read as a finite decimal number (the whole token must be
  // the number: "3.0", "-1", "1e3"). Empty optional at the end or when the
  // token is not a number; the token is consumed either way.
  std::optional<double> number() {
    auto t = next();
    if (!t) return std::nullopt;
    return parseNumber(*t);
  }
  // The next token read as a whole number within int32 ("12", "-3").
  std::optional<int32_t> integer() {
    auto t = next();
    if (!t) return std::nullopt;
    return parseInteger(*t);
  }

  static std::optional<double> parseNumber(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty() || !std::isfinite(v)) return std::nullopt;
    return v;
  }
  static std::optional<int32_t> parseInteger(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
    return v;
  }

  // ---- lines, fields and characters ----

  // The next character without consuming it.
  std::optional<char> peekChar() const {
    if (atEnd()) return std::nullopt;
    return text_[pos_];
  }
  // Consumes one character (a CR LF pair counts as one); false at the end.
  bool skipChar() {
    if (atEnd()) return false;
    advanceOne();
    return true;
  }
  bool atLineEnd() const { return atEnd() || text_[pos_] == '\n' || text_[pos_] == '\r'; }
  // Skips spaces and tabs, staying on the line.
  void skipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // The text from here up to the line end (not included), staying before
  // the line end. Empty at the end of the text.
  std::string_view untilLineEnd() {
    tokenLine_ = line_;
    const size_t start = pos_;
    while (!atLineEnd()) ++pos_;
    last_ = text_.substr(start, pos_ - start);
    return last_;
  }
  // untilLineEnd(), then moves past the line end.
  std::string_view restOfLine() {
    const std::string_view s = untilLineEnd();
    if (!atEnd()) advanceOne();
    return s;
  }
  // The text from here up to `close` on this line, moving past `close`; an
  // empty optional (and no move) when the line has none.
  std::optional<std::string_view> until(char close) {
    size_t p = pos_;
    while (p < text_.size() && text_[p] != close && text_[p] != '\r' && text_[p] != '\n') ++p;
    if (p >= text_.size() || text_[p] != close) return std::nullopt;
    tokenLine_ = line_;
    last_ = text_.substr(pos_, p - pos_);
    pos_ = p + 1;
    return last_;
  }
  // Skips the rest of the line and its line end; false when already at the end.
  bool skipLine() {
    if (atEnd()) return false;
    restOfLine();
    return true;
  }
  // A field: the text from here up to the next tab or line end (not
  // included); stays before that tab or line end. Empty when one is next.
  std::string_view field() {
    tokenLine_ = line_;
    const size_t start = pos_;
    while (!atLineEnd() && text_[pos_] != '\t') ++pos_;
    last_ = text_.substr(start, pos_ - start);
    return last_;
  }

  // ---- failures ----

  // 1-based line of the byte at pos (or of the end), counting line ends as
  // above; walks the text from its start.
  int lineAt(size_t pos) const {
    int line = 1;
    for (size_t i = 0; i < pos && i < text_.size(); ++i) {
      if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 >= text_.size() || text_[i + 1] != '\n'))) ++line;
    }
    return line;
  }

  // A failure naming the file and the line of the last token read.
  LoadResult fail(std::string_view reason) const {
    return LoadResult::failure(file_, tokenLine(), std::string(reason));
  }
  // A failure for a keyword or value that the text ended without.
  LoadResult failAtEnd(std::string_view what) const {
    return LoadResult::failure(file_, line_, "file ends before " + std::string(what));
  }

 private:
  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) advanceOne();
  }
  // Moves past one character, counting line ends.
  void advanceOne() {
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
    } else if (c == '\r') {
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
      ++line_;
    }
  }

  std::string_view text_;
  std::string file_;
  size_t pos_ = 0;
  int line_ = 1;
  int tokenLine_ = 0;
  std::string_view last_;
};

}  // namespace sp
