// Builds small LightWave object files (IFF FORM LWOB) for the tests, the way
// LightWave's Modeler lays them out: PNTS, SRFS, POLS, then one SURF per
// surface with its sub-chunks. Extra and odd-sized chunks can be added to
// exercise the reader's chunk walk.
#pragma once

#include <bit>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/bmp.h"

namespace lwtest {

class IffWriter {
 public:
  std::vector<uint8_t> bytes;

  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v >> 8));
    u8(static_cast<uint8_t>(v));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v >> 16));
    u16(static_cast<uint16_t>(v));
  }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
  // S0: text, NUL, pad to even length.
  void s0(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    u8(0);
    if ((s.size() + 1) & 1u) u8(0);
  }
  size_t beginChunk(const char* t) {
    tag(t);
    u32(0);
    return bytes.size();
  }
  void endChunk(size_t start) {
    const uint32_t size = static_cast<uint32_t>(bytes.size() - start);
    for (int i = 0; i < 4; ++i) bytes[start - 4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    if (size & 1u) u8(0);
  }
  size_t beginSub(const char* t) {
    tag(t);
    u16(0);
    return bytes.size();
  }
  void endSub(size_t start) {
    const uint16_t size = static_cast<uint16_t>(bytes.size() - start);
    bytes[start - 2] = static_cast<uint8_t>(size >> 8);
    bytes[start - 1] = static_cast<uint8_t>(size);
    if (size & 1u) u8(0);
  }
};

struct Texture {
  std::string kind = "Planar Image Map";
  std::string image;
  std::optional<uint16_t> flags = 4;  // TFLG axis bits: 1 X, 2 Y, 4 Z
  float size[3] = {1.0f, 1.0f, 1.0f};
  bool hasSize = true;
  bool hasImage = true;  // TIMG written
};

struct Surface {
  std::string name = "Default";
  std::optional<uint32_t> colour = 0xC8C8C8;  // 0x00RRGGBB
  std::optional<uint16_t> flags = 0;
  std::optional<int16_t> tran;
  std::optional<Texture> texture;
  bool modelerExtras = false;  // LUMI, DIFF, SPEC, GLOS, SMAN and the like
};

struct Poly {
  std::vector<uint16_t> corners;
  int16_t surface = 1;
  std::vector<Poly> details;  // written after a negative surface
};

struct Object {
  std::vector<float> points;  // x, y, z, ...
  std::vector<std::string> surfaceNames;  // SRFS; defaults to the surfaces' names
  std::vector<Poly> polygons;
  std::vector<Surface> surfaces;
  bool extraChunks = false;  // an odd-sized unknown chunk and a CRVS chunk

  void writePoly(IffWriter& w, const Poly& p) const {
    w.u16(static_cast<uint16_t>(p.corners.size()));
    for (uint16_t c : p.corners) w.u16(c);
    if (p.details.empty()) {
      w.u16(static_cast<uint16_t>(p.surface));
    } else {
      w.u16(static_cast<uint16_t>(-p.surface));
      w.u16(static_cast<uint16_t>(p.details.size()));
      for (const Poly& d : p.details) writePoly(w, d);
    }
  }

  std::vector<uint8_t> build() const {
    IffWriter w;
    const size_t form = w.beginChunk("FORM");
    w.tag("LWOB");
    size_t c = w.beginChunk("PNTS");
    for (float v : points) w.f32(v);
    w.endChunk(c);
    if (extraChunks) {
      c = w.beginChunk("XTRA");
      w.u8(1), w.u8(2), w.u8(3);  // odd size: a pad byte follows
      w.endChunk(c);
    }
    c = w.beginChunk("SRFS");
    if (surfaceNames.empty())
      for (const Surface& s : surfaces) w.s0(s.name);
    else
      for (const std::string& n : surfaceNames) w.s0(n);
    w.endChunk(c);
    c = w.beginChunk("POLS");
    for (const Poly& p : polygons) writePoly(w, p);
    w.endChunk(c);
    if (extraChunks) {
      c = w.beginChunk("CRVS");
      w.u16(2), w.u16(0), w.u16(1), w.u16(1), w.u16(0);
      w.endChunk(c);
    }
    for (const Surface& s : surfaces) {
      c = w.beginChunk("SURF");
      w.s0(s.name);
      size_t sub;
      if (s.colour) {
        sub = w.beginSub("COLR");
        w.u32(*s.colour << 8);
        w.endSub(sub);
      }
      if (s.flags) {
        sub = w.beginSub("FLAG");
        w.u16(*s.flags);
        w.endSub(sub);
      }
      if (s.modelerExtras) {
        for (const char* t : {"LUMI", "DIFF", "SPEC", "REFL"}) {
          sub = w.beginSub(t);
          w.u16(256);
          w.endSub(sub);
        }
        sub = w.beginSub("GLOS");
        w.u16(64);
        w.endSub(sub);
        sub = w.beginSub("SMAN");
        w.f32(1.56f);
        w.endSub(sub);
      }
      if (s.tran) {
        sub = w.beginSub("TRAN");
        w.u16(static_cast<uint16_t>(*s.tran));
        w.endSub(sub);
      }
      if (s.texture) {
        const Texture& t = *s.texture;
        sub = w.beginSub("CTEX");
        w.s0(t.kind);
        w.endSub(sub);
        if (t.hasImage) {
          sub = w.beginSub("TIMG");
          w.s0(t.image);
          w.endSub(sub);
        }
        if (t.flags) {
          sub = w.beginSub("TFLG");
          w.u16(*t.flags);
          w.endSub(sub);
        }
        if (t.hasSize) {
          sub = w.beginSub("TSIZ");
          for (float v : t.size) w.f32(v);
          w.endSub(sub);
        }
        sub = w.beginSub("TCTR");
        for (int i = 0; i < 3; ++i) w.f32(0);
        w.endSub(sub);
      }
      w.endChunk(c);
    }
    w.endChunk(form);
    return w.bytes;
  }
};

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// A 24-bit BMP of w × h pixels of one colour, for texture files.
inline std::vector<uint8_t> bmp(uint32_t w, uint32_t h, uint32_t rgb) {
  const std::string b = sp::testing::bmp24(static_cast<int>(w), static_cast<int>(h), rgb);
  return {b.begin(), b.end()};
}

}  // namespace lwtest

#include <cstdlib>
#include <filesystem>

namespace lwtest {

// A fresh folder under the system's temp folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "sp-scene-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace lwtest
