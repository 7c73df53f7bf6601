// The show's pictures: film-grain overlays, masks with their alpha images,
// the lens-flare glow and the object textures. All are drawn from seeded
// noise; JPEG for colour, grey PNG where the image is an alpha mask (a lossy
// mask would leave blocks in the letterbox edges).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "generator.h"

namespace showdata {
namespace {

// Sums may pass 1 while a picture is built up; writeJpeg clamps them on output.
struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..1
};
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, double s) { return {a.r * s, a.g * s, a.b * s}; }
Rgb hex(uint32_t c) { return {((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0}; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// Eases from 0 to 1 with zero slope at both ends, so lattice cells and spot rims show no crease;
// 0.25 gives 0.156. Expects t in 0..1.
double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise on a lattice of `period` cells, wrapping so textures tile.
class Noise {
 public:
  // The lattice is filled row by row from the seed, so seed and period together fix the whole
  // pattern.
  Noise(uint64_t seed, int period) : period_(period), values_(static_cast<size_t>(period) * period) {
    Rng rng(seed);
    for (double& v : values_) v = rng.uniform();
  }
  // x, y in lattice cells.
  double at(double x, double y) const {
    // floor, unlike a plain cast, rounds negative coordinates down too, which keeps the fractions
    // below in 0..1.
    const double fx = std::floor(x), fy = std::floor(y);
    const int x0 = wrap(static_cast<int>(fx)), y0 = wrap(static_cast<int>(fy));
    // The last cell blends into the first: with a period of 16, x = 15.5 lies between columns 15
    // and 0.
    const int x1 = wrap(x0 + 1), y1 = wrap(y0 + 1);
    const double tx = smooth(x - fx), ty = smooth(y - fy);
    const double a = v(x0, y0) + (v(x1, y0) - v(x0, y0)) * tx;
    const double b = v(x0, y1) + (v(x1, y1) - v(x0, y1)) * tx;
    return a + (b - a) * ty;
  }
  // Fractal sum over `octaves`, u and v in 0..1 of the whole tile; 0..1.
  double fbm(double u, double v0, int octaves) const {
    // Each octave doubles the frequency and halves the weight. Four octaves weigh 0.9375 together,
    // and dividing by that sum brings the result back to 0..1. At least one octave is needed, or
    // the division is 0 / 0.
    double sum = 0, amp = 0.5, norm = 0, f = 1;
    for (int o = 0; o < octaves; ++o) {
      sum += amp * at(u * period_ * f, v0 * period_ * f);  // f is a power of two: still tiles
      norm += amp;
      amp *= 0.5;
      f *= 2;
    }
    return sum / norm;
  }

 private:
  // C++'s % keeps the sign of i, hence the second step: with a period of 16, -1 becomes 15.
  int wrap(int i) const { return ((i % period_) + period_) % period_; }
  double v(int x, int y) const { return values_[static_cast<size_t>(y) * period_ + x]; }
  int period_;
  std::vector<double> values_;
};

// Pixels are stored row by row from the top and start black. fill overwrites the whole canvas
// while spot adds to it, so a background has to be filled before its spots.
struct Canvas {
  int w, h;
  std::vector<Rgb> px;
  Canvas(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height) {}
  Rgb& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  void fill(const std::function<Rgb(double u, double v)>& f) {
    // Samples at pixel centres: on a 256 wide canvas u runs from 0.002 to 0.998 and never reaches
    // 0 or 1.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(x, y) = f((x + 0.5) / w, (y + 0.5) / h);
  }
  // Adds a soft round spot of radius r pixels.
  void spot(double cx, double cy, double r, Rgb c) {
    // The box is clipped to the canvas, so a spot partly outside is cut off and one wholly outside
    // draws nothing. The extra pixel makes up for truncation.
    const int x0 = std::max(0, static_cast<int>(cx - r - 1)), x1 = std::min(w - 1, static_cast<int>(cx + r + 1));
    const int y0 = std::max(0, static_cast<int>(cy - r - 1)), y1 = std::min(h - 1, static_cast<int>(cy + r + 1));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / r;
        if (d >= 1) continue;
        // The weight is 1 at the centre and falls to 0 at the rim; overlapping spots add up.
        const double k = smooth(1 - d);
        Rgb& p = at(x, y);
        p = {p.r + c.r * k, p.g + c.g * k, p.b + c.b * k};
      }
  }
};

bool writeJpeg(const std::string& path, const Canvas& c, int quality) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "make_show_data: cannot write %s\n", path.c_str());
    return false;
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // libjpeg's standard handler prints a message and exits the process on a fatal error, so the
  // calls below give no status to test.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(c.w);
  cinfo.image_height = static_cast<JDIMENSION>(c.h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, which must be set first, and they reset the quality,
  // which must be set after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(c.w) * 3);
  // Without the clamp a sum of 1.2 would become 306 and wrap round to a dark 50.
  auto byte = [](double v) { return static_cast<JSAMPLE>(std::lround(clamp01(v) * 255)); };
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const Rgb* src = &c.px[static_cast<size_t>(cinfo.next_scanline) * c.w];
    for (int x = 0; x < c.w; ++x) {
      row[x * 3 + 0] = byte(src[x].r);
      row[x * 3 + 1] = byte(src[x].g);
      row[x * 3 + 2] = byte(src[x].b);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // stdio may hold the last bytes until the close, so a full disk can show up only here.
  const bool ok = std::fclose(f) == 0;
  if (!ok) std::fprintf(stderr, "make_show_data: cannot write %s\n", path.c_str());
  return ok;
}

// Grey PNG from values 0..1 (the player takes the red byte as alpha).
bool writeGreyPng(const std::string& path, int w, int h, const std::function<double(double u, double v)>& f) {
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      grey[static_cast<size_t>(y) * w + x] =
          static_cast<uint8_t>(std::lround(clamp01(f((x + 0.5) / w, (y + 0.5) / h)) * 255));
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_GRAY;
  // The row stride is w because a grey pixel is one byte; the 0 says that no conversion to 8 bits
  // is wanted.
  if (!png_image_write_to_file(&image, path.c_str(), 0, grey.data(), w, nullptr)) {
    std::fprintf(stderr, "make_show_data: cannot write %s: %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

// ---- film grain overlays ----

// Mostly black, so that added over a scene they read as dust, hairs and
// scratches on a print; each of the 25 differs.
Canvas filmGrain(int index) {
  // The index seeds both generators, so a picture does not depend on which others were drawn.
  // Within one picture, adding or moving a draw changes everything drawn after it.
  Rng rng(1000 + static_cast<uint64_t>(index));
  Canvas c(512, 512);
  const Noise grain(7000 + static_cast<uint64_t>(index), 128);
  const Rgb tint{1.0, 0.86, 0.66};
  c.fill([&](double u, double v) {
    const double g = grain.at(u * 128, v * 128);
    // Only lattice peaks above 0.82 show, and faintly: the brightest possible grain is 0.18 * 0.35
    // = 0.063.
    return scale(tint, std::max(0.0, g - 0.82) * 0.35);
  });
  // Dust.
  const int specks = 6 + static_cast<int>(rng.uniform() * 10);
  for (int i = 0; i < specks; ++i) {
    // One draw a statement: arguments are evaluated in no fixed order. This
    // order (brightness, radius, y, x) is the one the data has always had.
    const double bright = rng.range(0.35, 0.9);
    const double radius = rng.range(1.0, 4.5);
    const double y = rng.range(0, 512);
    const double x = rng.range(0, 512);
    c.spot(x, y, radius, scale(tint, bright));
  }
  // A hair or two: a random walk of small spots.
  const int hairs = static_cast<int>(rng.uniform() * 2.4);
  for (int i = 0; i < hairs; ++i) {
    // Unlike function arguments, the declarators of one declaration are evaluated left to right,
    // so these three draws have a fixed order.
    double x = rng.range(40, 472), y = rng.range(40, 472), a = rng.range(0, 2 * kPi);
    const int steps = 40 + static_cast<int>(rng.uniform() * 80);
    for (int s = 0; s < steps; ++s) {
      // Spots 2.6 pixels across at steps of 1.5 overlap into an unbroken line. The walk may leave
      // the canvas, where spot clips it.
      c.spot(x, y, 1.3, scale(tint, 0.45));
      a += rng.range(-0.25, 0.25);
      x += std::cos(a) * 1.5;
      y += std::sin(a) * 1.5;
    }
  }
  // Vertical scratches that wander a little.
  const int scratches = static_cast<int>(rng.uniform() * 3);
  for (int i = 0; i < scratches; ++i) {
    const double x0 = rng.range(20, 492), wobble = rng.range(0.5, 3.0), phase = rng.range(0, 6.28);
    const double bright = rng.range(0.15, 0.45);
    for (int y = 0; y < 512; ++y) {
      // Over 512 rows the sine makes slightly more than one turn, so a scratch sways once by up to
      // 3 pixels each way.
      const double x = x0 + std::sin(y * 0.013 + phase) * wobble;
      // The factor moves between 0.4 and 1, so a scratch fades in places but never breaks off.
      c.spot(x, y, 1.2, scale(tint, bright * (0.7 + 0.3 * std::sin(y * 0.11 + phase))));
    }
  }
  return c;
}

// ---- masks ----

double roundedRectInside(double u, double v, double halfW, double halfH, double radius, double soft) {
  // Measures from an inner rectangle that is smaller by the radius on each side; what lies within
  // the radius of it is inside, which rounds the corners.
  const double dx = std::max(std::fabs(u - 0.5) - (halfW - radius), 0.0);
  const double dy = std::max(std::fabs(v - 0.5) - (halfH - radius), 0.0);
  const double d = std::hypot(dx, dy) - radius;  // < 0 inside
  // 0.5 on the outline, reaching 1 and 0 half of soft to either side. With halfW 0.46 and soft
  // 0.01, at mid height, u = 0.955 gives 1, 0.96 gives 0.5 and 0.965 gives 0.
  return clamp01(0.5 - d / soft);
}

bool writeMasks(const OutDir& out) {
  // "mask": a vignette darkening the corners through the whole show.
  Canvas dark(256, 256);
  dark.fill([](double, double) { return Rgb{0.02, 0.015, 0.01}; });
  if (!writeJpeg(out.path("mask.jpg"), dark, 92)) return false;
  if (!writeGreyPng(out.path("mask_alpha.png"), 512, 512, [](double u, double v) {
        // Clear up to 0.28 from the centre; alpha is then about 0.27 at the edge midpoints and
        // 0.79 in the corners.
        const double d = std::hypot((u - 0.5) * 1.6, (v - 0.5) * 1.6);
        return std::pow(clamp01((d - 0.45) / 0.75), 1.6) * 0.92;
      }))
    return false;

  // "mask2" and "mask2b": the projector gate, a rounded frame that jumps
  // between two heights while the film settles in the opening minute.
  Canvas gate(256, 256);
  gate.fill([](double u, double v) {
    const double edge = 0.04 + 0.03 * std::sin(u * 40) * std::sin(v * 23);
    return Rgb{edge + 0.05, edge + 0.035, edge + 0.02};
  });
  if (!writeJpeg(out.path("mask2.jpg"), gate, 92) || !writeJpeg(out.path("mask2b.jpg"), gate, 92)) return false;
  // Both files share one shape moved vertically: -0.012 lifts it by about 6 of the 512 rows and
  // 0.014 lowers it by about 7. Alpha is the inverse of inside, so the surround is opaque and the
  // opening clear.
  for (const auto& [file, shift] : {std::pair{"mask2_alpha.png", -0.012}, std::pair{"mask2b_alpha.png", 0.014}}) {
    const double dy = shift;
    if (!writeGreyPng(out.path(file), 512, 512, [dy](double u, double v) {
          const double inside = roundedRectInside(u, v - dy, 0.46, 0.44, 0.06, 0.01);
          const double frameLine = std::exp(-std::pow((std::fabs(v - dy - 0.5) - 0.47) / 0.006, 2)) * 0.8;
          return std::max(1 - inside, frameLine);
        }))
      return false;
  }

  // "mask3": the wide frame from tick 1205 on, letterbox bars of 2.35:1
  // on a 16:9 screen.
  if (!writeJpeg(out.path("mask3.jpg"), dark, 92)) return false;
  return writeGreyPng(out.path("mask3_alpha.png"), 512, 512, [](double, double v) {
    // 1.778 / 2.35 = 0.757 of the height stays open, leaving 0.122 for each bar, about 62 of 512
    // rows.
    const double bar = 0.5 * (1 - (16.0 / 9.0) / 2.35);
    const double d = std::min(v, 1 - v);
    // The bar's edge is a ramp about two rows wide, with alpha 0.5 exactly on the edge.
    return clamp01((bar - d) / 0.004 + 0.5);
  });
}

// ---- lens flare glow ----

Canvas lensGlow() {
  Canvas c(256, 256);
  const Noise rays(42, 64);
  c.fill([&](double u, double v) {
    const double x = u - 0.5, y = v - 0.5, r = std::hypot(x, y) * 2;  // 1 at the edge midpoints
    const double a = std::atan2(y, x);
    const double core = std::exp(-r * r * 60);
    const double glow = std::exp(-r * 5.0) * 0.55;
    // The full turn maps onto the 64 cells of the lattice, whose wrap joins the rays where atan2
    // jumps from pi to -pi. The sixth power keeps only the peaks: 0.9 becomes 0.53 but 0.5 only
    // 0.016.
    const double streak = std::pow(rays.at((a + kPi) / (2 * kPi) * 64, 0.5), 6) * std::exp(-r * 3.2) * 1.1;
    const double ring = std::exp(-std::pow((r - 0.62) / 0.025, 2)) * 0.22;
    // Full strength up to r = 0.88 and nothing from r = 1, so the corners, at r = 1.41, are black
    // as well.
    const double fade = clamp01((1 - r) / 0.12);  // black at the quad's border
    const Rgb warm{1.0, 0.82, 0.55}, cool{0.55, 0.75, 1.0};
    Rgb p = scale(Rgb{1, 1, 1}, core);
    p = {p.r + warm.r * (glow + streak), p.g + warm.g * (glow + streak), p.b + warm.b * (glow + streak)};
    p = {p.r + cool.r * ring, p.g + cool.g * ring, p.b + cool.b * ring};
    return scale(p, fade);
  });
  return c;
}

// ---- object textures ----

struct Texture {
  // A name inside the data folder, and a function that draws the canvas only when called.
  const char* file;
  std::function<Canvas()> make;
};

Canvas sand() {
  Canvas c(256, 256);
  const Noise n(11, 16), ripples(12, 32);
  c.fill([&](double u, double v) {
    const double base = n.fbm(u, v, 4);
    // The phase gains 24 * pi down the tile, 12 whole ripples, so top and bottom meet. The noise,
    // which tiles too, bends them by up to 3 ripples.
    const double ripple = 0.5 + 0.5 * std::sin((v * 24 + ripples.fbm(u, v, 3) * 6) * 2 * kPi / 2);
    return scale(mix(hex(0xB07848), hex(0xE8C08A), base * 0.7 + ripple * 0.3), 0.85 + 0.15 * ripple);
  });
  return c;
}

Canvas planet() {
  Canvas c(256, 256);
  const Noise n(21, 16);
  c.fill([&](double u, double v) {
    const double turb = n.fbm(u, v, 5);
    // Nine whole bands keep the tile closed from top to bottom; the turbulence shifts them by up
    // to 1.4 bands.
    const double band = 0.5 + 0.5 * std::sin((v * 9 + turb * 1.4) * 2 * kPi);
    Rgb p = mix(hex(0x8A4A2A), hex(0xF0D8A8), band);
    // An oval spot wider than it is high, far enough from the borders to have faded out before
    // reaching them.
    const double storm = std::exp(-(std::pow((u - 0.3) / 0.06, 2) + std::pow((v - 0.62) / 0.035, 2)));
    return mix(p, hex(0xC03A20), storm * 0.8);
  });
  return c;
}

Canvas neonGrid() {
  Canvas c(256, 256);
  const Noise n(31, 8);
  c.fill([&](double u, double v) {
    auto line = [](double t, double width) {
      // The distance to the nearest whole number, so lines fall on the tile's borders too, half on
      // each side. width is a fraction of a cell: 0.02 of a 64 pixel cell is 1.3 pixels.
      const double d = std::fabs(t - std::round(t));
      return std::exp(-d * d / (width * width));
    };
    const double g = std::max(line(u * 4, 0.02), line(v * 4, 0.02));
    const double fine = std::max(line(u * 16, 0.03), line(v * 16, 0.03)) * 0.25;
    const Rgb base = scale(hex(0x0A1428), 0.6 + 0.4 * n.fbm(u, v, 3));
    // Where coarse and fine lines meet the sum can reach 1.25, hence the clamp.
    return mix(base, hex(0x30E8FF), clamp01(g + fine));
  });
  return c;
}

Canvas metal() {
  Canvas c(256, 256);
  const Noise n(41, 32);
  c.fill([&](double u, double v) {
    // Cells 64 pixels long and 2 high make horizontal brush marks; the fbm half adds broader
    // patches.
    const double brushed = n.at(u * 4, v * 128) * 0.5 + n.fbm(u, v, 3) * 0.5;
    Rgb p = mix(hex(0x4A5058), hex(0x9AA4B0), brushed);
    const double seam = std::min(std::fabs(u - 0.5), std::fabs(v - 0.5));
    // A dark groove about 6 pixels wide, set in slightly from each border.
    if (std::fabs(u - 0.02) < 0.012 || std::fabs(u - 0.98) < 0.012 || std::fabs(v - 0.02) < 0.012 ||
        std::fabs(v - 0.98) < 0.012)
      p = scale(p, 0.45);
    if (seam < 0.006) p = scale(p, 0.6);
    // A rivet in each corner, about 9 pixels across and just inside the groove.
    for (double cx : {0.07, 0.93})
      for (double cy : {0.07, 0.93})
        if (std::hypot(u - cx, v - cy) < 0.018) p = mix(p, hex(0xD8DEE6), 0.8);
    return p;
  });
  return c;
}

Canvas mural() {
  Canvas c(256, 256);
  const Noise n(51, 16);
  c.fill([&](double u, double v) {
    // Sun over layered hills, painted in the show's amber and teal.
    const double sky = v;
    Rgb p = mix(hex(0xF0A050), hex(0x204868), sky);
    const double sun = std::hypot(u - 0.62, v - 0.35);
    // The disc is solid up to 0.10 and fades out by 0.12.
    if (sun < 0.12) p = mix(p, hex(0xFFE0A0), clamp01((0.12 - sun) / 0.02));
    // Horizons average 0.55, 0.67 and 0.79 and sway by 0.06, so they do not cross and each later,
    // nearer hill paints over the one behind. Dividing by 2.0 keeps the middle layer at 0.5, where
    // integer division would give 0.
    for (int layer = 0; layer < 3; ++layer) {
      const double horizon = 0.55 + layer * 0.12 + 0.06 * std::sin(u * (5 + layer * 3) + layer);
      if (v > horizon) p = mix(hex(0x183040), hex(0x6A3A28), layer / 2.0);
    }
    return scale(p, 0.85 + 0.15 * n.fbm(u, v, 4));
  });
  return c;
}

Canvas rings() {
  Canvas c(256, 256);
  c.fill([](double u, double v) {
    const double r = std::hypot(u - 0.5, v - 0.5);
    // Crests lie 1/7 apart, starting at the centre; the eighth power thins them, as the midpoint
    // between crest and trough drops from 0.5 to 0.004.
    const double ring = std::pow(0.5 + 0.5 * std::cos(r * 2 * kPi * 7), 8);
    const double glow = std::exp(-r * 4);
    return mix(hex(0x183060), hex(0x90E0FF), clamp01(ring * 0.9 + glow * 0.5));
  });
  return c;
}

Canvas marble() {
  Canvas c(256, 256);
  const Noise n(61, 16);
  c.fill([&](double u, double v) {
    // The absolute value repeats every half turn, so the whole factors 3 and 2 are enough to make
    // opposite borders match.
    const double vein = std::fabs(std::sin((u * 3 + v * 2 + n.fbm(u, v, 5) * 2.5) * kPi));
    // The power lifts all but the smallest values, 0.5 to 0.76 for one, so the dark green shrinks
    // to thin veins on a pale ground.
    return mix(hex(0x2E5A40), hex(0xE8F0D8), std::pow(vein, 0.4));
  });
  return c;
}

}  // namespace

// Stops at the first file that fails; its writer has already printed the message, and files
// finished before it stay on disk.
bool writePictures(const OutDir& out) {
  for (int i = 1; i <= 25; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "viri%02d.jpg", i);
    if (!writeJpeg(out.path(name), filmGrain(i), 90)) return false;
  }
  if (!writeMasks(out)) return false;
  if (!writeJpeg(out.path("lens.jpg"), lensGlow(), 92)) return false;
  const Texture textures[] = {
      {"tex_sand.jpg", sand},   {"tex_planet.jpg", planet}, {"tex_grid.jpg", neonGrid}, {"tex_metal.jpg", metal},
      {"tex_mural.jpg", mural}, {"tex_rings.jpg", rings},   {"tex_marble.jpg", marble},
  };
  // Each canvas is drawn, written and freed before the next one is made.
  for (const Texture& t : textures)
    if (!writeJpeg(out.path(t.file), t.make(), 90)) return false;
  return true;
}

}  // namespace showdata
