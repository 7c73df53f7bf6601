// The resource commands of an arbitrary script, run on a headless device
// and sound layer. A few small valid files are served under fixed names
// (s.lws, k.lws, o.lwo, p.bmp, k.txt, t.txt, m.wav) so that commands that
// name them load them; any other name is a file that is missing. Repeat
// counts are kept short (see fuzz_support.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "script/show.h"
#include "show_device.h"

namespace {

// The object file stores numbers high byte first, the BMP and WAV low byte first: be16(4) gives 00
// 04, le16(4) gives 04 00.
std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }
std::string le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
// The size counts the body alone, without tag and size field. No pad byte is added, so a body must
// have an even length, as IFF chunks start on even offsets; the four inside the FORM have 36, 2,
// 10 and 20 bytes.
std::string chunk(const std::string& tag, const std::string& body) { return tag + be32(static_cast<uint32_t>(body.size())) + body; }

std::string triangleObject() {
  const uint32_t one = 0x3F800000u;  // 1.0f
  const std::string pnts = be32(0) + be32(0) + be32(0) + be32(one) + be32(0) + be32(0) + be32(0) + be32(one) + be32(0);
  const std::string surf = std::string("s\0", 2) + "COLR" + be16(4) + be32(0xFF804000u) + "FLAG" + be16(2) + be16(0);
  // The polygon is a corner count of 3, point indices 0 to 2, then the surface number, which
  // counts from 1 in the order of SRFS.
  const std::string body = "LWOB" + chunk("PNTS", pnts) + chunk("SRFS", std::string("s\0", 2)) +
                           chunk("POLS", be16(3) + be16(0) + be16(1) + be16(2) + be16(1)) + chunk("SURF", surf);
  return chunk("FORM", body);
}

std::string smallBmp() {
  // Pixels start at 54, after the 14-byte file header and 40-byte info header. One row of two
  // 24-bit pixels takes 6 bytes and is padded to a multiple of 4, hence the 8.
  std::string b = "BM" + le32(54 + 8) + le32(0) + le32(54) + le32(40) + le32(2) + le32(1) + le16(1) + le16(24) +
                  le32(0) + le32(8) + le32(2835) + le32(2835) + le32(0) + le32(0);
  // The explicit length keeps the two trailing NULs, which a plain C string would lose.
  b += std::string("\x10\x20\x30\x40\x50\x60\0\0", 8);
  return b;
}

std::string smallWav() {
  std::string samples;
  // The last sample is 63 * 512 = 32256, so the ramp stays within a signed 16-bit sample.
  for (int i = 0; i < 64; ++i) samples += le16(static_cast<uint16_t>(i * 512));
  // The RIFF size leaves out its own first 8 bytes: 36 header bytes after it plus 128 of samples
  // give 164.
  return "RIFF" + le32(36 + static_cast<uint32_t>(samples.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
         le32(22050) + le32(44100) + le16(2) + le16(16) + "data" + le32(static_cast<uint32_t>(samples.size())) + samples;
}

const char* kScene =
    "LWSC\n1\nLastFrame 60\nLoadObject o.lwo\nObjectMotion (unnamed)\n9\n1\n0 0 5 0 0 0 1 1 1\n0 0 0 0 0\n"
    "AmbientColor 255 255 255\nAmbIntensity 0.25\nAddLight\nLightMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n"
    "0 0 0 0 0\nLightColor 255 255 255\nLgtIntensity 1\nLightFalloff 0\nLensFlare 1\nFlareIntensity 0.5\n"
    "ShadowType 1\nShowCamera 1 2\nCameraMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nZoomFactor 3.2\n"
    "FogType 1\nFogMinDist 0\nFogMaxDist 1\nFogColor 10 20 30\n";

struct Setup : fuzzing::ShowDevice {
  // The base class has made the device and sound before this body runs. The files are written once
  // and shared by the inputs that follow.
  Setup() {
    auto& folder = fuzzing::dataFolder();
    folder.write("o.lwo", triangleObject());
    folder.write("s.lws", kScene);
    folder.write("k.lws", kScene);
    folder.write("p.bmp", smallBmp());
    folder.write("k.txt", "width 64 height 32 height 8\na 0 0 4\nb 4 0 4\n  8 0 2\n");
    folder.write("t.txt", "hello");
    folder.write("m.wav", smallWav());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup* setup = new Setup;  // lives for the whole run
  sp::Show show;
  const sp::FrameContext frame = setup->frame();
  sp::ShowSettings settings;
  settings.scriptText = fuzzing::withShortRepeats(fuzzing::asText(data, size));
  settings.scriptName = "fuzz";
  settings.depthFormat = setup->ctx.depthFormat;
  (void)sp::loadShow(show, settings, frame, *setup->sound);
  // The sound system outlives this input while show does not, so sounds are freed here rather than
  // piling up over the run.
  setup->sound->freeAll();
  return 0;
}
