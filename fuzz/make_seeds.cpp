// fuzz_make_seeds OUT [SHOW_DATA]
//
// Writes the seed corpora of the fuzz targets into OUT/<target>/: small
// pictures in every format (without the signature the image targets put in
// front), short sounds in the stream formats, a small tracker module, the
// built-in script, and from SHOW_DATA (the data generator's output folder)
// its objects, scenes bundled with the objects they name, and scripts.
// Large files are left out: they only slow the fuzzer down.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <sndfile.h>
#include <stb_image_write.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "script/show.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxSeedBytes = 64 * 1024;
const std::string kSeparator = "\n=====\n";

fs::path gOut;

void writeSeed(const std::string& target, const std::string& name, const std::string& bytes) {
  if (bytes.size() > kMaxSeedBytes) return;
  fs::create_directories(gOut / target);
  std::ofstream(gOut / target / name, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Small pictures: a gradient with and without alpha, in two sizes.
void writePictures() {
  for (int comp : {1, 3, 4}) {
    for (int side : {3, 16}) {
      std::vector<uint8_t> px(static_cast<size_t>(side * side * comp));
      for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 37 + 11);
      const std::string tag = std::to_string(comp) + "c" + std::to_string(side);
      std::string png, bmp, tga, tgaRle, jpg;
      stbi_write_png_to_func(appendBytes, &png, side, side, comp, px.data(), side * comp);
      stbi_write_bmp_to_func(appendBytes, &bmp, side, side, comp, px.data());
      stbi_write_tga_with_rle = 0;
      stbi_write_tga_to_func(appendBytes, &tga, side, side, comp, px.data());
      stbi_write_tga_with_rle = 1;
      stbi_write_tga_to_func(appendBytes, &tgaRle, side, side, comp, px.data());
      stbi_write_jpg_to_func(appendBytes, &jpg, side, side, comp, px.data(), 80);
      writeSeed("image_png", tag + ".png", png.substr(8));
      writeSeed("image_bmp", tag + ".bmp", bmp.substr(2));
      writeSeed("image_tga", tag + ".tga", tga);
      writeSeed("image_tga", tag + "-rle.tga", tgaRle);
      writeSeed("image_jpeg", tag + ".jpg", jpg.substr(3));
    }
  }
}

// Short sounds in the formats libsndfile writes.
void writeSounds() {
  struct Kind {
    const char* name;
    int format;
  };
  const Kind kinds[] = {
      {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},   {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW},      {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"adpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
#ifdef SF_FORMAT_MPEG_LAYER_III
      {"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
#endif
  };
  const fs::path tmp = gOut / "sound.tmp";
  for (const Kind& k : kinds) {
    for (int channels : {1, 2}) {
      SF_INFO info{};
      info.samplerate = channels == 1 ? 22050 : 44100;
      info.channels = channels;
      info.format = k.format;
      SNDFILE* f = sf_open(tmp.c_str(), SFM_WRITE, &info);
      if (!f) continue;
      std::vector<short> samples(static_cast<size_t>(1152 * channels));
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i * 611) % 20000 - 10000);
      sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
      sf_close(f);
      writeSeed("stream", std::to_string(channels) + "-" + k.name, readFile(tmp));
    }
  }
  fs::remove(tmp);
}

// A four-channel ProTracker module: one sample, one pattern, two notes.
void writeModule() {
  std::string m(20, '\0');
  m.replace(0, 4, "seed");
  for (int s = 0; s < 31; ++s) {
    std::string header(30, '\0');
    if (s == 0) {
      header[22] = 0, header[23] = 32;  // length in words
      header[25] = 64;                  // volume
      header[29] = 1;                   // repeat length 1 word: no loop
    }
    m += header;
  }
  m += static_cast<char>(1);    // song length
  m += static_cast<char>(127);  // restart
  m += std::string(128, '\0');  // order: pattern 0
  m += "M.K.";
  std::string pattern(1024, '\0');
  auto note = [&](int row, int channel, int period) {
    const size_t at = static_cast<size_t>(row * 16 + channel * 4);
    pattern[at] = static_cast<char>((period >> 8) & 0x0F);
    pattern[at + 1] = static_cast<char>(period & 0xFF);
    pattern[at + 2] = 0x10;  // sample 1
  };
  note(0, 0, 428);
  note(16, 1, 320);
  pattern[63 * 16 + 2] = 0x0D;  // pattern break on the last row
  m += pattern;
  for (int i = 0; i < 64; ++i) m += static_cast<char>(i * 8 - 128);
  writeSeed("module", "small.mod", m);
}

std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }
std::string chunk(const std::string& tag, const std::string& body) {
  return tag + be32(static_cast<uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

// A textured square and a concave outline, and a scene that loads them.
void writeObjects() {
  const float coords[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.2f, 0};
  std::string pnts;
  for (float c : coords) pnts += be32(std::bit_cast<uint32_t>(c));
  std::string pols = be16(4) + be16(0) + be16(1) + be16(2) + be16(3) + be16(1);
  pols += be16(5) + be16(0) + be16(4) + be16(1) + be16(2) + be16(3) + be16(0xFFFF) + be16(1);  // detail follows
  pols += be16(2) + be16(0) + be16(2) + be16(1);
  auto sub = [](const std::string& tag, const std::string& body) {
    return tag + be16(static_cast<uint16_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
  };
  const std::string surf = std::string("skin\0\0", 6) + sub("COLR", be32(0xC08040u << 8)) + sub("FLAG", be16(6)) +
                           sub("TRAN", be16(64)) + sub("CTEX", std::string("Planar Image Map\0", 17)) +
                           sub("TIMG", std::string("tex.bmp\0", 8)) + sub("TFLG", be16(4)) +
                           sub("TSIZ", be32(0x3F800000u) + be32(0x3F800000u) + be32(0x3F800000u));
  const std::string object =
      chunk("FORM", "LWOB" + chunk("PNTS", pnts) + chunk("SRFS", std::string("skin\0\0", 6)) + chunk("POLS", pols) +
                        chunk("SURF", surf));
  writeSeed("object", "square.lwo", object);
  const std::string scene =
      "LWSC\n1\nLastFrame 10\nLoadObject o0.lwo\nObjectMotion (unnamed)\n9\n1\n0 0 5 0 0 0 1 1 1\n0 0 0 0 0\n"
      "AmbientColor 255 255 255\nAmbIntensity 0.25\nAddLight\nLightMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n"
      "0 0 0 0 0\nLightColor 255 255 255\nLgtIntensity 1\nLightFalloff 0\nLensFlare 0\nShadowType 1\n"
      "ShowCamera 1 2\nCameraMotion (unnamed)\n9\n1\n0 0 0 0 0 0 1 1 1\n0 0 0 0 0\nZoomFactor 3.2\nFogType 0\n";
  writeSeed("scene", "square.txt", scene + kSeparator + object);
  writeSeed("scene", "keys-square.txt", "#" + scene + kSeparator + object);
}

void writeScripts() {
  const std::string builtIn(sp::builtInScript());
  writeSeed("timeline", "builtin.txt", builtIn);
  writeSeed("resources", "builtin.txt", builtIn);
  // The resource target serves these names.
  const std::string local =
      "loadscene one s.lws\r\nloadkeys keys k.lws\r\nloadpic pic p.bmp\r\nloadpict keyed 0xFF102030 p.bmp\r\n"
      "loadpica alpha p.bmp\r\nloadalpha pic p.bmp\r\nloadtext text t.txt\r\nloadkeymap font k.txt\r\n"
      "setfont font pic\r\ncreatepic target\r\nloadstream m.wav\r\nplayscene one 0 100\r\n";
  writeSeed("resources", "local.txt", local);
  writeSeed("timeline", "local.txt", local);
}

// The whole-show targets read their input as choices, so any bytes make a
// script or an editor's session; inputs of a few hundred bytes or more give
// long scripts and many edits from the start.
void writeChoices(const std::string& target, int count, size_t first, size_t step) {
  uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    std::string bytes(first + static_cast<size_t>(i) * step, '\0');
    for (char& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<char>(seed >> 24);
    }
    writeSeed(target, "choices" + std::to_string(i), bytes);
  }
}

void writeShowData(const fs::path& data) {
  std::vector<fs::path> paths;
  for (const auto& e : fs::directory_iterator(data)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const fs::path& p : paths) {
    const std::string ext = p.extension().string();
    const std::string name = p.filename().string();
    const std::string bytes = readFile(p);
    if (ext == ".lwo") writeSeed("object", name, bytes);
    if (ext == ".png" && bytes.size() > 8) writeSeed("image_png", name, bytes.substr(8));
    if (ext == ".jpg" && bytes.size() > 3) writeSeed("image_jpeg", name, bytes.substr(3));
    if (ext == ".txt") writeSeed("key_map", name, bytes);
    if (ext != ".lws") continue;
    // The scene with its first four objects renamed o0.lwo .. o3.lwo.
    std::string scene, objects;
    std::istringstream lines(bytes);
    std::string line;
    int served = 0;
    while (std::getline(lines, line)) {
      if (line.rfind("LoadObject ", 0) == 0 && served < 4) {
        std::string file = line.substr(11);
        if (!file.empty() && file.back() == '\r') file.pop_back();
        std::replace(file.begin(), file.end(), '\\', '/');
        const fs::path object = data.parent_path() / file;
        std::string body = fs::exists(object) ? readFile(object) : std::string();
        if (body.size() > kMaxSeedBytes / 2) body.clear();  // too big to serve: the name is kept
        objects += kSeparator + body;
        line = "LoadObject o" + std::to_string(served++) + ".lwo";
      }
      scene += line + "\n";
    }
    writeSeed("scene", name, scene + objects);
    writeSeed("scene", "keys-" + name, "#" + scene + objects);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: fuzz_make_seeds OUT_DIR [SHOW_DATA_DIR]\n");
    return 2;
  }
  gOut = argv[1];
  fs::create_directories(gOut);
  writePictures();
  writeSounds();
  writeModule();
  writeObjects();
  writeScripts();
  writeChoices("show", 32, 256, 96);
  writeChoices("reload", 8, 64, 96);
  if (argc == 3) writeShowData(argv[2]);
  return 0;
}
