#include "script/text_files.h"

#include <cmath>

#include "common/text_scanner.h"
#include "script/field_conversions_local.h"
#include "pictures/picture.h"
#include "platform/files/files.h"

namespace sp {

namespace {

// Text and key map files are small; anything this large is not one.
constexpr size_t kMaxTextFileBytes = 16u << 20;

LoadResult readWhole(std::string_view path, std::string& out) {
  files::FileBytes f = files::readShowFile(path, kMaxTextFileBytes);
  if (!f.ok()) return LoadResult::failure(std::string(path), files::describe(f.error));
  out.assign(f.bytes.begin(), f.bytes.end());
  return LoadResult::success();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return TextScanner::isSpace(c); }

// The usual decimal conversions: the leading number of a word, 0 when it
// has none (or one out of range).
int32_t toInteger(std::string_view w) {
  const auto v = leadingInteger(w);
  return v ? v->value : 0;
}
std::optional<double> toNumber(std::string_view w) {
  const auto v = leadingNumber(w);
  if (!v) return std::nullopt;
  return v->value;
}

}  // namespace

LoadResult readTextFile(TextResource& resource, std::string_view path) { return readWhole(path, resource.text); }

// The key map is read as its format reads it, so nothing in it fails: words
// that are missing or not numbers read as 0, a blank line's CR and a line of
// blanks are glyph lines like the others. Only what would divide by zero is
// mended: an image width or height of 0 leaves every glyph at width 0.
LoadResult readKeyMapFile(KeyMap& km, std::string_view path, std::vector<std::string>* warnings) {
  if (LoadResult r = readWhole(path, km.fileText); !r) return r;
  const std::string& t = km.fileText;
  const std::string file(path);
  // The bytes are walked here, by the format's own rules; the scanner
  // numbers the lines of the warnings.
  const TextScanner lines(t, file);
  size_t pos = 0;
  auto warn = [&](size_t at, const std::string& what) {
    if (warnings) warnings->push_back(fileLineMessage(file, lines.lineAt(at), what));
  };
  auto skipSpace = [&] {
    while (pos < t.size() && isSpace(t[pos])) ++pos;
  };
  auto word = [&]() -> std::string_view {
    const size_t start = pos;
    while (pos < t.size() && !isSpace(t[pos]) && t[pos] != '\0') ++pos;
    return std::string_view(t).substr(start, pos - start);
  };

  // Header: label, width, label, height, label, glyph height.
  std::string_view header[6];
  for (auto& w : header) {
    skipSpace();
    w = word();
  }
  const size_t headerEnd = pos;
  km.imageWidth = toInteger(header[1]);
  km.imageHeight = toInteger(header[3]);
  if (km.imageWidth == 0 || km.imageHeight == 0) {
    warn(headerEnd, "the image width or height reads as 0; every glyph keeps width 0");
    return LoadResult::success();
  }
  const double glyphHeight = toNumber(header[5]).value_or(0.0);
  if (glyphHeight == 0) warn(headerEnd, "the glyph height reads as 0; text in this key map is not drawn");
  km.lineHeight = glyphHeight / km.imageHeight;
  if (km.lineHeight == 1.0) km.lineHeight = 0.999;

  skipSpace();
  bool warned = false;
  while (pos < t.size() && t[pos] != '\0') {
    const size_t lineStart = pos;
    const auto g = static_cast<unsigned char>(t[pos++]);
    double values[3];
    for (double& value : values) {
      while (pos < t.size() && isBlank(t[pos])) ++pos;
      const auto n = toNumber(word());
      if (!n && !warned) {
        warn(lineStart, "a glyph line lacks x, y or width, or one is not a number; it reads as 0");
        warned = true;
      }
      value = n.value_or(0.0);
    }
    km.u[g] = values[0] / km.imageWidth;
    km.v[g] = values[1] / km.imageHeight;
    km.glyphWidth[g] = values[2] / km.imageWidth;
    // The rest of the line and its LF; the next byte is the next glyph.
    while (pos < t.size() && t[pos] != '\n') ++pos;
    if (pos < t.size()) ++pos;
  }
  return LoadResult::success();
}

void KeyMap::drawString(const FrameContext& frame, double x, double y, double size, double opacity,
                        std::string_view text) const {
  if (!picture || !frame.device) return;
  // Glyphs keep the key map's pixel aspect on a screen 0.75 as high as wide.
  const double k = imageWidth * size / (imageHeight * lineHeight) * 0.75;
  if (!std::isfinite(k)) return;  // no glyph height: no glyph has a size
  gfx::Device& d = *frame.device;
  d.SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterPoint);
  d.SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterPoint);
  for (const char c : text) {
    if (c == '\0' || x > 1.0) break;
    const auto ch = static_cast<unsigned char>(c);
    const double w = k * glyphWidth[ch];
    if (x + w >= 0) {
      picture->textureRect = {u[ch], v[ch], u[ch] + glyphWidth[ch], v[ch] + lineHeight};
      picture->drawPictureRect(frame, x + w / 2, y + size / 2, w, size, opacity);
    }
    x += w;
  }
  d.SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterLinear);
  d.SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterLinear);
}

}  // namespace sp
