// Face lookup with fontconfig.
//
// The original platform took any face name and quietly substituted; we accept
// the name itself or a family that the system's fontconfig rules put in its
// place with a strong binding (the metric-compatible aliases, such as Liberation
// Sans for Arial), and refuse the weak catch-all fallbacks so that a missing
// font is reported instead of drawn in some unrelated face.
#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/font/font_local.h"

namespace font {

namespace {

struct FcPatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;

// Our own configuration rather than fontconfig's process-wide one, so that
// it is freed at exit and leak checkers stay quiet. Null when it cannot load.
FcConfig* configuration() {
  struct Deleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
  };
  static const std::unique_ptr<FcConfig, Deleter> config(FcInitLoadConfigAndFonts());
  return config.get();
}

}  // namespace

bool locate(const FontRequest& r, Located* out, std::string& error) {
  FcConfig* config = configuration();
  if (!config) {
    error = "fontconfig could not be initialised";
    return false;
  }
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) {
    error = "out of memory";
    return false;
  }
  const auto* family = reinterpret_cast<const FcChar8*>(r.family.c_str());
  FcPatternAddString(pattern.get(), FC_FAMILY, family);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, r.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
  if (!FcConfigSubstitute(config, pattern.get(), FcMatchPattern)) {
    error = "out of memory";
    return false;
  }
  FcDefaultSubstitute(pattern.get());

  // The families that stand for the request: the name and its strong aliases.
  std::vector<std::string> accepted;
  FcValue v;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern.get(), FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i) {
    if (v.type == FcTypeString && binding != FcValueBindingWeak)
      accepted.emplace_back(reinterpret_cast<const char*>(v.u.s));
  }

  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (!match) {
    error = "no font installed for \"" + r.family + "\"";
    return false;
  }
  FcChar8* found = nullptr;
  bool ok = false;
  for (int i = 0; !ok && FcPatternGetString(match.get(), FC_FAMILY, i, &found) == FcResultMatch; ++i) {
    for (const std::string& a : accepted) {
      if (FcStrCmpIgnoreCase(found, reinterpret_cast<const FcChar8*>(a.c_str())) == 0) {
        out->family = reinterpret_cast<const char*>(found);
        ok = true;
        break;
      }
    }
  }
  if (!ok) {
    error = "font \"" + r.family + "\" is not installed";
    return false;
  }
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file) {
    error = "font \"" + r.family + "\" has no file";
    return false;
  }
  out->path = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) == FcResultMatch) out->index = index;
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden) == FcResultMatch) out->embolden = embolden;
  FcMatrix* m = nullptr;
  if (FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &m) == FcResultMatch && m) {
    out->hasMatrix = true;
    out->matrix = {m->xx, m->xy, m->yx, m->yy};
  }
  return true;
}

}  // namespace font
