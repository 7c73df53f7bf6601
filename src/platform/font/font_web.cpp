// Face lookup in the browser build: no fontconfig, so the faces the page
// carries (the Liberation families, in its file system under /fonts) are
// found by a table that gives the names the desktop's fontconfig binds to
// them with a strong binding: each family's own name and its metric-compatible
// alias. Any other name is refused, as the desktop refuses a weak fallback.
#include <sys/stat.h>

#include <array>
#include <string_view>
#include <strings.h>

#include "platform/font/font_local.h"

namespace font {

namespace {

struct Family {
  std::string_view name;   // as asked for, compared without case
  std::string_view face;   // the family opened
  std::string_view files;  // file name stem under /fonts
};

constexpr std::array<Family, 6> kFamilies{{
    {"Arial", "Liberation Sans", "LiberationSans"},
    {"Liberation Sans", "Liberation Sans", "LiberationSans"},
    {"Times New Roman", "Liberation Serif", "LiberationSerif"},
    {"Liberation Serif", "Liberation Serif", "LiberationSerif"},
    {"Courier New", "Liberation Mono", "LiberationMono"},
    {"Liberation Mono", "Liberation Mono", "LiberationMono"},
}};

}  // namespace

bool locate(const FontRequest& r, Located* out, std::string& error) {
  for (const Family& f : kFamilies) {
    if (r.family.size() != f.name.size() || strncasecmp(r.family.c_str(), f.name.data(), f.name.size()) != 0)
      continue;
    const char* style = r.bold ? (r.italic ? "-BoldItalic" : "-Bold") : (r.italic ? "-Italic" : "-Regular");
    out->path = "/fonts/" + std::string(f.files) + style + ".ttf";
    out->family = std::string(f.face);
    out->index = 0;
    struct stat st;
    if (::stat(out->path.c_str(), &st) != 0) {
      error = "font \"" + r.family + "\" is not installed";
      return false;
    }
    return true;
  }
  error = "font \"" + r.family + "\" is not installed";
  return false;
}

}  // namespace font
