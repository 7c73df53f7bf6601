/*
 * Builds the status text, paints it over the top of the back buffer and takes it off again.
 * create() has to run first, since it sets the line height that the band's size comes from. draw()
 * saves the band's rows before darkening them and restore() copies them back, with savedRows_
 * telling restore() how many rows there are to undo.
 */
#include "shell/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pictures/font_atlas.h"
#include "platform/device/pixel_format.h"

namespace sp {

namespace {

constexpr uint32_t kTextColour = 0xFFFFFFFF;
constexpr int32_t kMargin = 2;  // pixels around the text inside the band

std::string format(const char* fmt, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, a);
  return buf;
}

// Hundredths of a second as "m:ss.hh", truncated like the tick.
std::string clockText(double tick) {
  // One tick is five hundredths of a second. Tick 1234.5 gives 6172 hundredths, shown as 1:01.72;
  // a negative tick shows as zero.
  const auto hundredths = static_cast<int64_t>(std::floor(std::max(0.0, tick) * 5.0));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", static_cast<long long>(hundredths / 6000),
                static_cast<long long>(hundredths / 100 % 60), static_cast<long long>(hundredths % 100));
  return buf;
}

}  // namespace

std::string overlayText(const OverlayStatus& s) {
  // Floored first because %.0f rounds: tick 99.7 has to read 99, in step with the truncated clock
  // text.
  std::string line = "tick " + format("%.0f", std::floor(std::max(0.0, s.tick))) + "  " + clockText(s.tick);
  line += s.sceneName.empty() ? std::string("  no scene") : "  " + s.sceneName + " " + format("%.1f", s.sceneFrame);
  line += "  " + format("%.0f", s.framesPerSecond) + " fps";
  if (s.loopSet) {
    line += "  loop " + std::to_string(s.loopStart) + "-" + std::to_string(s.loopEnd);
    if (!s.loopOn) line += " off";
  }
  if (s.speed != 1.0) line += "  " + format("%g", s.speed) + "x";
  if (s.paused) line += "  paused";
  if (!s.message.empty()) line += "\n" + s.message;
  return line;
}

Overlay::Overlay() = default;
Overlay::~Overlay() = default;

bool Overlay::create(gfx::Device& device, int32_t screenHeight) {
  font_ = std::make_unique<FontAtlas>("Arial", screenHeight / 40, FontAtlas::kBold);
  const bool made = !gfx::failed(font_->createFontTexture(&device)) && !gfx::failed(font_->createDeviceObjects());
  // The space glyph's cell is one line of the font, as drawText steps lines.
  const auto& space = font_->glyphCoords[0];
  // The glyph coordinates are fractions of the texture, so the texture height turns them into
  // texels and textScale into screen pixels. This has to be read before font_ is dropped below.
  lineHeight_ = static_cast<int32_t>(
      std::lround((space[3] - space[1]) * static_cast<float>(font_->textureHeight) / font_->textScale));
  // The band needs a height even without a font: a screen 480 pixels high gives 16.
  if (!made || lineHeight_ <= 0) lineHeight_ = std::max(8, screenHeight / 30);
  if (!made) font_.reset();
  return made;
}

void Overlay::draw(gfx::Device& device, std::string_view text) {
  // Cleared before the early returns, so a draw() that paints nothing leaves restore() nothing to
  // put back.
  savedRows_ = 0;
  if (!visible || text.empty()) return;
  gfx::Surface& back = device.backBuffer();
  const auto lines = static_cast<int32_t>(1 + std::count(text.begin(), text.end(), '\n'));
  // Two lines of 16 pixels need 2 * 16 + 2 * 2 = 36 rows, cut to the buffer's height if it is
  // smaller.
  const uint32_t rows = std::min<uint32_t>(back.height(), static_cast<uint32_t>(lines * lineHeight_ + 2 * kMargin));
  const auto bytesPerPixel = static_cast<uint32_t>(gfx::bytesPerPixel(back.format()));
  const size_t rowBytes = static_cast<size_t>(back.width()) * bytesPerPixel;

  gfx::LockedRect locked{};
  const gfx::Rect band{0, 0, static_cast<int32_t>(back.width()), static_cast<int32_t>(rows)};
  if (gfx::failed(back.LockRect(&locked, &band, 0))) return;
  saved_.resize(rowBytes * rows);
  for (uint32_t y = 0; y < rows; ++y) {
    // Locked rows lie pitch bytes apart, while the saved copy is packed at rowBytes a row.
    uint8_t* row = static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch;
    std::memcpy(saved_.data() + y * rowBytes, row, rowBytes);
    // A quarter of the picture's brightness: dark enough for white text, and
    // the show still shows through.
    for (uint32_t x = 0; x < back.width(); ++x) {
      uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
      const uint32_t c = gfx::pixelToArgb(back.format(), p);
      // The shift pushes each channel's low two bits into its neighbour, and the mask drops them:
      // 0xFF becomes 0x3F. Alpha is kept.
      gfx::argbToPixel(back.format(), (c & 0xFF000000) | ((c >> 2) & 0x003F3F3F), p);
    }
  }
  back.UnlockRect();
  savedRows_ = rows;

  if (font_) {
    device.BeginScene();
    // The band is drawn after the show's frame, with the device alone.
    FrameContext frame;
    frame.device = &device;
    font_->drawText(frame, static_cast<float>(kMargin * 2), static_cast<float>(kMargin), kTextColour, text, 0);
    device.EndScene();
    device.SetVertexShader(gfx::fvf::kScreenVertex);
  }
}

void Overlay::restore(gfx::Device& device) {
  if (savedRows_ == 0) return;
  gfx::Surface& back = device.backBuffer();
  const size_t rowBytes = static_cast<size_t>(back.width()) * static_cast<size_t>(gfx::bytesPerPixel(back.format()));
  gfx::LockedRect locked{};
  const gfx::Rect band{0, 0, static_cast<int32_t>(back.width()), static_cast<int32_t>(savedRows_)};
  if (gfx::failed(back.LockRect(&locked, &band, 0))) return;
  for (uint32_t y = 0; y < savedRows_; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.bits) + static_cast<size_t>(y) * locked.pitch, saved_.data() + y * rowBytes,
                rowBytes);
  back.UnlockRect();
  // A second restore() without a draw() between them then writes nothing.
  savedRows_ = 0;
}

}  // namespace sp
