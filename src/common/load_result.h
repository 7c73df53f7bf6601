// Result of loading one file: success, or the file and what was wrong with it.
// Readers return it; only the shell turns a failure into a line on stderr and
// an exit status.
//
// Everything an author is told about a file, failures and warnings alike,
// has one shape, built by fileLineMessage(): "file, line N: what", or
// "file: what" when no line is known.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/ascii.h"

namespace sp {

// "file, line N", or "file" when line is 0 (not known). Not made printable:
// callers quote it inside a message that is.
inline std::string fileLine(std::string_view file, int line) {
  if (line <= 0) return std::string(file);
  return (file.empty() ? "line " : std::string(file) + ", line ") + std::to_string(line);
}

// "file, line N: what" (line 0: "file: what"; no file: "what"), one line
// whatever bytes the file name or the text hold.
inline std::string fileLineMessage(std::string_view file, int line, std::string_view what) {
  if (file.empty() && line <= 0) return printableText(what);
  std::string out = fileLine(file, line);
  out += ": ";
  out += what;
  return printableText(out);
}

struct LoadResult {
  bool ok = true;
  std::string file;    // the file as the show names it (or the resolved path)
  std::string reason;  // short, lower-case: "unexpected end of file in PNTS chunk"
  int line = 0;        // 1-based line of `file` that is wrong; 0 when not known or not a text
  std::string where;   // fileLine() of the command that read the file: "script, line 12"; empty when not known

  static LoadResult success() { return {}; }
  static LoadResult failure(std::string file, std::string reason) {
    return LoadResult{false, std::move(file), std::move(reason)};
  }
  static LoadResult failure(std::string file, int line, std::string reason) {
    return LoadResult{false, std::move(file), std::move(reason), line};
  }
  explicit operator bool() const { return ok; }
  // "[where: ]file[, line N]: reason", the line the shell prints: one line,
  // whatever bytes a file name from a script or the command line holds.
  std::string message() const {
    const std::string what = fileLineMessage(file, line, reason);
    return where.empty() ? what : printableText(where) + ": " + what;
  }
};

}  // namespace sp
