/*
 * Builds in memory the files that the whole-show target writes to its data folder, and lists the
 * names its scripts may ask for. Small byte writers put together the objects, sound and module,
 * scenes are joined from text, and stb_image_write encodes the pictures through a callback that
 * appends to a string. Damaged files are mostly cut from the good ones, so those are built first
 * and kept in variables. No clock or random source is used, so the same bytes come out each time.
 * The implementation macro must be defined before the stb include, and in just one source file of
 * a program.
 */
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "show_fixtures.h"

#include <stb_image_write.h>

#include <bit>
#include <cstdint>

namespace fuzzing {

namespace {

std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }
std::string le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
// An odd body gets one NUL after it so that the next chunk starts on an even offset; the size
// field does not count that byte.
std::string chunk(const std::string& tag, const std::string& body) {
  return tag + be32(static_cast<uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// Same padding as chunk, but the size has 16 bits, so a body must stay below 65536 bytes.
std::string sub(const std::string& tag, const std::string& body) {
  return tag + be16(static_cast<uint16_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string garbage(size_t n, uint32_t seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // The unsigned arithmetic wraps at 32 bits, so a given seed yields the same bytes on every
    // run. The top byte is taken because the low bits of such a generator repeat after short
    // periods. Seed 1 becomes 1015568748, whose top byte is 60, the character '<'.
    seed = seed * 1664525u + 1013904223u;
    s += static_cast<char>(seed >> 24);
  }
  return s;
}

// A square, a concave five-corner outline with a detail triangle and a line,
// with one surface: FLAG bits (2 outline, 4 smooth), TRAN when transparent,
// and a planar image map of p.bmp when textured.
std::string object(uint16_t flags, int transparency, bool textured) {
  const float coords[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0, 0, -0.4f, 0.3f};
  std::string pnts;
  for (float c : coords) pnts += be32(std::bit_cast<uint32_t>(c));
  std::string pols = be16(4) + be16(0) + be16(1) + be16(2) + be16(3) + be16(1);
  // Point 4 lies inside the square, so going 0, 4, 1 notches the lower edge. The 0xFFFF is surface
  // -1: the sign says that a detail count follows, here 1, and the triangle on the next line is
  // that detail. The count and the number of polygons after it must agree, or a reader loses its
  // place.
  pols += be16(5) + be16(0) + be16(4) + be16(1) + be16(2) + be16(3) + be16(0xFFFF) + be16(1);  // detail follows
  pols += be16(3) + be16(0) + be16(1) + be16(4) + be16(1);
  pols += be16(2) + be16(0) + be16(2) + be16(1);
  // The shift leaves the fourth colour byte zero: C0 80 40 00. The surface name takes 5 bytes with
  // its NUL and a sixth to make it even, and must match the one in SRFS.
  std::string surf = std::string("skin\0\0", 6) + sub("COLR", be32(0xC08040u << 8)) + sub("FLAG", be16(flags));
  if (transparency > 0) surf += sub("TRAN", be16(static_cast<uint16_t>(transparency)));
  // The 17 counts the NUL of the map name, and sub pads that odd length. 0x40000000 is 2.0f, the
  // width of the square from -1 to 1.
  if (textured)
    surf += sub("CTEX", std::string("Planar Image Map\0", 17)) + sub("TIMG", std::string("p.bmp\0", 6)) +
            sub("TFLG", be16(4)) + sub("TSIZ", be32(0x40000000u) + be32(0x40000000u) + be32(0x40000000u));
  return chunk("FORM", "LWOB" + chunk("PNTS", pnts) + chunk("SRFS", std::string("skin\0\0", 6)) +
                           chunk("POLS", pols) + chunk("SURF", surf));
}

// Two keys that move the object through the camera's view, so near-plane
// and viewport clipping both happen.
std::string motion(double z) {
  // With z 3 the object is at depth 3 at frame 0, 0.75 at frame 20 and 0.2 at frame 40, turning
  // and scaling on the way.
  return "9\n3\n0 0 " + std::to_string(z) + " 0 0 0 1 1 1\n0 0 0 0 0\n2 1 " + std::to_string(z / 4) +
         " 90 45 10 2 2 2\n20 1 0 0 0\n-1 0 0.2 180 0 0 1 1 1\n40 0 0 0 0\n";
}

std::string scene(const std::vector<std::string>& objects, bool flare, bool fog) {
  std::string s = "LWSC\n1\n\nFirstFrame 1\nLastFrame 40\n\n";
  // Each object starts 1.5 deeper than the one before: 3, 4.5, 6 and so on. An empty list gives a
  // scene with just its light and camera.
  double z = 3;
  for (const std::string& o : objects) {
    s += "LoadObject " + o + "\nObjectMotion (unnamed)\n" + motion(z) + "EndBehavior 2\n";
    z += 1.5;
  }
  s += "AmbientColor 255 255 255\nAmbIntensity 0.25\n\nAddLight\nLightName Light\nLightMotion (unnamed)\n9\n2\n"
       "0 0 2 0 0 0 1 1 1\n0 0 0 0 0\n1 1 6 0 0 0 1 1 1\n40 0 0 0 0\nLightColor 255 200 100\nLgtIntensity 1\n"
       "LightType 1\nLightFalloff 1\nLightRange 5\n";
  s += flare ? "LensFlare 1\nFlareIntensity 0.5\n" : "LensFlare 0\n";
  s += "ShadowType 1\n\nShowCamera 1 2\nCameraMotion (unnamed)\n9\n2\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\n"
       "0.5 0 -1 10 5 0 1 1 1\n40 0 0 0 0\nZoomFactor 3.2\n\n";
  s += fog ? "FogType 1\nFogMinDist 0\nFogMaxDist 0.08\nFogColor 10 20 30\n" : "FogType 0\n";
  return s;
}

// stb may hand over one picture in several pieces, so this must append. The context has to point
// to the std::string that collects them.
void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::vector<uint8_t> gradient(int side, int comp) {
  std::vector<uint8_t> px(static_cast<size_t>(side * side * comp));
  // The cast wraps at 256, so the values jump about: 11, 48, 85, and at index 7 270 becomes 14.
  // Rows are packed without padding.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + 11);
  return px;
}

std::string wav() {
  std::string samples;
  // 2205 samples at 22050 Hz last a tenth of a second. The cast wraps every 128 samples, which
  // makes a sawtooth: sample 63 is 32256 and sample 64 reads as -32768.
  for (int i = 0; i < 2205; ++i) samples += le16(static_cast<uint16_t>(i * 512));
  return "RIFF" + le32(36 + static_cast<uint32_t>(samples.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
         le32(22050) + le32(44100) + le16(2) + le16(16) + "data" + le32(static_cast<uint32_t>(samples.size())) +
         samples;
}

// A four-channel ProTracker module: one sample, one pattern, two notes.
std::string module() {
  std::string m(20, '\0');
  m.replace(0, 4, "fuzz");
  for (int s = 0; s < 31; ++s) {
    std::string header(30, '\0');
    // Only the first sample has data. Lengths count 16-bit words, so 32 means the 64 bytes
    // appended at the end; 64 is full volume, and a repeat length of 1 means no loop.
    if (s == 0) header[23] = 32, header[25] = 64, header[29] = 1;
    m += header;
  }
  // One position is played, and the 128 zero bytes of the order table point it at pattern 0. The
  // "M.K." tag must land at offset 1080: 20 + 31 * 30 + 2 + 128.
  m += static_cast<char>(1);
  m += static_cast<char>(127);
  m += std::string(128, '\0');
  m += "M.K.";
  std::string pattern(1024, '\0');
  // A cell has 4 bytes and a row 4 cells. The first cell holds period 0x1AC, which is 428, and
  // sample 1; the last row, at byte 63 * 16, carries effect D, a pattern break.
  pattern[0] = 0x01, pattern[1] = static_cast<char>(0xAC), pattern[2] = 0x10;
  pattern[63 * 16 + 2] = 0x0D;
  m += pattern;
  for (int i = 0; i < 64; ++i) m += static_cast<char>(i * 8 - 128);
  return m;
}

}  // namespace

std::vector<FixtureFile> showFixtures() {
  std::vector<FixtureFile> f;
  const std::string solid = object(0, 0, false);
  f.push_back({"solid.lwo", solid});
  f.push_back({"smooth.lwo", object(4, 0, false)});
  f.push_back({"outline.lwo", object(2, 0, false)});
  f.push_back({"glass.lwo", object(0, 128, false)});
  f.push_back({"edge.lwo", object(2, 100, false)});
  f.push_back({"skin.lwo", object(4, 0, true)});
  // These names must match the files pushed above, or the full scene would ask for objects that
  // are not there.
  const std::vector<std::string> all = {"solid.lwo", "smooth.lwo", "outline.lwo", "glass.lwo", "edge.lwo", "skin.lwo"};
  const std::string full = scene(all, true, true);
  f.push_back({"s.lws", full});
  f.push_back({"k.lws", scene({"skin.lwo", "solid.lwo"}, false, false)});
  f.push_back({"plain.lws", scene({"smooth.lwo"}, false, true)});
  f.push_back({"empty.lws", scene({}, true, false)});

  std::string png, alpha, jpg, tga, bmp;
  const std::vector<uint8_t> rgba = gradient(8, 4), grey = gradient(8, 1), rgb = gradient(8, 3);
  // The last argument is the row stride in bytes, 8 pixels times 4 channels; for the JPEG below it
  // is the quality.
  stbi_write_png_to_func(appendBytes, &png, 8, 8, 4, rgba.data(), 32);
  stbi_write_png_to_func(appendBytes, &alpha, 8, 8, 1, grey.data(), 8);
  stbi_write_jpg_to_func(appendBytes, &jpg, 8, 8, 3, rgb.data(), 80);
  stbi_write_tga_to_func(appendBytes, &tga, 8, 8, 4, rgba.data());
  stbi_write_bmp_to_func(appendBytes, &bmp, 8, 8, 3, rgb.data());
  f.push_back({"p.png", png});
  f.push_back({"a.png", alpha});
  f.push_back({"p.jpg", jpg});
  f.push_back({"p.tga", tga});
  f.push_back({"p.bmp", bmp});
  f.push_back({"sp ace.bmp", bmp});
  f.push_back({"data/p.bmp", bmp});
  f.push_back({"data/lens.jpg", jpg});
  f.push_back({"k.txt", "width 64 height 32 height 8\na 0 0 4\nb 4 0 4\n  8 0 2\nh 12 0 3\n"});
  f.push_back({"t.txt", "hello\r\nworld ab"});
  f.push_back({"m.wav", wav()});
  const std::string mod = module();
  f.push_back({"m.mod", mod});

  // Damaged.
  f.push_back({"bad.lwo", solid.substr(0, solid.size() / 2)});
  f.push_back({"badobj.lws", scene({"bad.lwo"}, false, false)});
  f.push_back({"gone.lws", scene({"missing.lwo"}, false, false)});
  f.push_back({"bad.lws", full.substr(0, full.size() / 3)});
  f.push_back({"junk.lws", garbage(400, 1)});
  // The last 20 bytes hold the whole 12-byte IEND chunk, the checksum of the image data chunk and
  // the checksum that ends its zlib stream.
  f.push_back({"bad.png", png.substr(0, png.size() - 20)});
  f.push_back({"bad.jpg", jpg.substr(0, jpg.size() / 2)});
  f.push_back({"bad.tga", garbage(60, 2)});
  f.push_back({"empty.bmp", ""});
  // Width and height sit at offsets 18 and 22 and are replaced. The header then claims 30000 *
  // 30000 * 3 = 2.7 billion bytes of pixels, past the int32 limit, while only 12 bytes follow it.
  f.push_back({"huge.bmp", bmp.substr(0, 18) + le32(30000) + le32(30000) + bmp.substr(26, 40)});
  f.push_back({"bad.txt", garbage(300, 3)});
  f.push_back({"bad.mp3", garbage(500, 4)});
  f.push_back({"bad.mod", mod.substr(0, 600)});
  f.push_back({"dir.bmp/x", "x", true});
  return f;
}

const std::vector<std::string>& fixtureFileNames() {
  // Built on the first call and kept, so the returned reference stays valid. The show target picks
  // names by index, so adding or moving an entry changes what a saved input plays.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    // A folder fixture is offered by its folder name, "dir.bmp" for "dir.bmp/x", so a script opens
    // a folder as a file; "data/p.bmp" is not marked as one and keeps its path.
    for (const FixtureFile& f : showFixtures()) n.push_back(f.folder ? f.name.substr(0, f.name.find('/')) : f.name);
    for (const char* extra : {"P.BMP", "data\\p.bmp", "DATA\\LENS.JPG", "./p.png", "missing.jpg", "missing.lws",
                              "../p.bmp", "/p.bmp", "p.bmp ", "data\\", ""})
      n.push_back(extra);
    return n;
  }();
  return names;
}

}  // namespace fuzzing
