// Inside the font layer: where a requested face lives. One lookup per build.
#pragma once

#include <string>

#include "platform/font/font.h"

namespace font {

struct Located {
  std::string path;  // the font file
  int index = 0;     // face within the file
  std::string family;
  bool embolden = false;   // the lookup asks for synthetic bold
  bool hasMatrix = false;  // the lookup asks for a synthetic slant
  struct {
    double xx = 1, xy = 0, yx = 0, yy = 1;
  } matrix;
};

// Finds the face for `r` into `out`; false with `error` (a whole reason, no
// file) when the family, or a face standing in for it, is not there.
bool locate(const FontRequest& r, Located* out, std::string& error);

}  // namespace font
