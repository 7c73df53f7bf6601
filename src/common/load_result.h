// Result of loading one file: success, or the file and what was wrong with it.
// Readers return it; only the shell turns a failure into a line on stderr and
// an exit status.
#pragma once

#include <string>
#include <utility>

#include "common/ascii.h"

namespace sp {

struct LoadResult {
  bool ok = true;
  std::string file;    // the file as the show names it (or the resolved path)
  std::string reason;  // short, lower-case: "unexpected end of file in PNTS chunk"
  std::string where;   // "script, line 12": the command that read the file; empty when not known

  static LoadResult success() { return {}; }
  static LoadResult failure(std::string file, std::string reason) {
    return LoadResult{false, std::move(file), std::move(reason)};
  }
  explicit operator bool() const { return ok; }
  // "[where: ]file: reason", the line the shell prints: one line, whatever
  // bytes a file name from a script or the command line holds.
  std::string message() const {
    const std::string what = file.empty() ? reason : file + ": " + reason;
    return printableText(where.empty() ? what : where + ": " + what);
  }
};

}  // namespace sp
