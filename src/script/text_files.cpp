#include "script/text_files.h"

#include <cmath>

#include "common/text_scanner.h"
#include "pictures/picture.h"
#include "platform/files/files.h"

namespace sp {

namespace {

// Text and key map files are small; anything this large is not one.
constexpr size_t kMaxTextFileBytes = 16u << 20;
constexpr double kMaxImageSide = 65536;

LoadResult readWhole(std::string_view path, std::string& out) {
  files::FileBytes f = files::readShowFile(path, kMaxTextFileBytes);
  if (!f.ok()) return LoadResult::failure(std::string(path), files::describe(f.error));
  out.assign(f.bytes.begin(), f.bytes.end());
  return LoadResult::success();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return TextScanner::isSpace(c); }

}  // namespace

LoadResult readTextFile(TextResource& resource, std::string_view path) { return readWhole(path, resource.text); }

LoadResult readKeyMapFile(KeyMap& km, std::string_view path) {
  if (LoadResult r = readWhole(path, km.fileText); !r) return r;
  const std::string& t = km.fileText;
  const std::string file(path);
  size_t pos = 0;
  int line = 1;
  auto fail = [&](const std::string& why) {
    return LoadResult::failure(file, "line " + std::to_string(line) + ": " + why);
  };
  auto skipSpace = [&] {
    while (pos < t.size() && isSpace(t[pos])) {
      if (t[pos] == '\n') ++line;
      ++pos;
    }
  };
  auto word = [&]() -> std::string_view {
    const size_t start = pos;
    while (pos < t.size() && !isSpace(t[pos])) ++pos;
    return std::string_view(t).substr(start, pos - start);
  };

  // Header: label, width, label, height, label, glyph height.
  std::string_view header[6];
  for (auto& w : header) {
    skipSpace();
    w = word();
    if (w.empty()) return fail("the header needs six words (label, width, label, height, label, glyph height)");
  }
  const auto width = TextScanner::parseNumber(header[1]);
  const auto height = TextScanner::parseNumber(header[3]);
  const auto glyphHeight = TextScanner::parseNumber(header[5]);
  if (!width || !height || std::trunc(*width) < 1 || std::trunc(*height) < 1 || *width > kMaxImageSide ||
      *height > kMaxImageSide) {
    return fail("the image width and height must be whole numbers from 1 to 65536");
  }
  if (!glyphHeight || *glyphHeight <= 0) return fail("the glyph height must be a number above 0");
  km.imageWidth = static_cast<int32_t>(*width);
  km.imageHeight = static_cast<int32_t>(*height);
  km.lineHeight = *glyphHeight / km.imageHeight;
  if (km.lineHeight == 1.0) km.lineHeight = 0.999;

  skipSpace();
  while (pos < t.size() && t[pos] != '\0') {
    const auto g = static_cast<unsigned char>(t[pos++]);
    double values[3];
    for (double& value : values) {
      while (pos < t.size() && isBlank(t[pos])) ++pos;
      const auto n = TextScanner::parseNumber(word());
      if (!n) return fail(std::string("glyph line needs three numbers: x, y and width"));
      value = *n;
    }
    km.u[g] = values[0] / km.imageWidth;
    km.v[g] = values[1] / km.imageHeight;
    km.glyphWidth[g] = values[2] / km.imageWidth;
    // The rest of the line and its LF; the next byte is the next glyph.
    while (pos < t.size() && t[pos] != '\n') ++pos;
    if (pos < t.size()) {
      ++pos;
      ++line;
    }
  }
  return LoadResult::success();
}

void KeyMap::drawString(double x, double y, double size, double opacity, std::string_view text) {
  if (!picture || !picture->device) return;
  gfx::Device& d = *picture->device;
  d.SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterPoint);
  d.SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterPoint);
  // Glyphs keep the key map's pixel aspect on a screen 0.75 as high as wide.
  const double k = imageWidth * size / (imageHeight * lineHeight) * 0.75;
  for (const char c : text) {
    if (c == '\0' || x > 1.0) break;
    const auto ch = static_cast<unsigned char>(c);
    const double w = k * glyphWidth[ch];
    if (x + w >= 0) {
      picture->textureRect = {u[ch], v[ch], u[ch] + glyphWidth[ch], v[ch] + lineHeight};
      picture->drawPictureRect(x + w / 2, y + size / 2, w, size, opacity);
    }
    x += w;
  }
  d.SetTextureStageState(0, gfx::StageState::MinFilter, gfx::kFilterLinear);
  d.SetTextureStageState(0, gfx::StageState::MagFilter, gfx::kFilterLinear);
}

}  // namespace sp
