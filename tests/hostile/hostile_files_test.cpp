// The whole player on damaged and hostile show files: every input kind the
// script can load, each case in a folder of its own. A bad file must end
// the run with status 1 and one clean line naming it, never a crash or a
// sanitizer report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp.h"
#include "support/player_run.h"
#include "support/scene_text.h"

namespace {

namespace fs = std::filesystem;
using sp::testing::le16;
using sp::testing::le32;

// --- byte builders -------------------------------------------------------

std::string be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
// Big-endian, the byte order of LightWave objects and PNG files: 0x3F800000 gives the bytes 3F 80
// 00 00.
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
std::string chunk(const std::string& tag, const std::string& body) { return tag + be32(static_cast<uint32_t>(body.size())) + body; }

// Noise that is the same on every run for a given length and seed, so a failing case can be
// repeated. Bytes come from the top of the state because the low bits of such a generator repeat
// after short periods.
std::string garbage(size_t n, uint32_t seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    s += static_cast<char>(seed >> 24);
  }
  return s;
}

// A one-triangle LightWave object with the given point and polygon chunks.
std::string object(const std::string& pnts, const std::string& pols, bool withPoints = true) {
  // The explicit length 2 keeps the NUL that ends the surface name. COLR and FLAG carry 16-bit
  // sizes, unlike the 32-bit ones that chunk writes.
  const std::string surf = std::string("s\0", 2) + "COLR" + be16(4) + be32(0xFF804000u) + "FLAG" + be16(2) + be16(0);
  const std::string body = "LWOB" + (withPoints ? chunk("PNTS", pnts) : std::string()) +
                           chunk("SRFS", std::string("s\0", 2)) + chunk("POLS", pols) + chunk("SURF", surf);
  return chunk("FORM", body);
}
// Three points of three big-endian floats, 36 bytes: (0,0,0), (1,0,0) and (0,1,0). 0x3F800000 is
// 1.0.
const std::string kPoints = std::string(12, '\0') + be32(0x3F800000u) + std::string(8, '\0') + be32(0) +
                            be32(0x3F800000u) + be32(0);
// One polygon: a count of three, the point indices 0, 1 and 2, then the surface number, which
// counts from 1.
const std::string kTriangle = be16(3) + be16(0) + be16(1) + be16(2) + be16(1);

// Nine channels and one key: the key's nine values, then a line with its frame and spline
// settings. The key count cases below write their own motion with 2000000000 or -5 in place of the
// 1.
const std::string kMotion = "9\n1\n0 0 5 0 0 0 1 1 1\n0 0 0 0 0\n";
std::string sceneWith(const std::string& objectLines) { return sp::testing::sceneText(objectLines); }
std::string sceneLoading(const std::string& objectFile) {
  return sceneWith("LoadObject " + objectFile + "\nObjectMotion (unnamed)\n" + kMotion);
}

uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : s) {
    c ^= b;
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in exactly when a one bit is shifted out.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}
// PNG puts the length before the tag, the other way round from chunk. The length counts the body
// alone, while the checksum covers tag and body.
std::string pngChunk(const std::string& tag, const std::string& body) {
  return be32(static_cast<uint32_t>(body.size())) + tag + body + be32(crc32(tag + body));
}
// The last five header bytes are depth 8, colour type 6 (RGBA) and three zeros. With an empty rest
// the file stops after the 33 bytes of signature and IHDR.
std::string png(uint32_t w, uint32_t h, const std::string& rest) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", be32(w) + be32(h) + std::string("\x08\x06\0\0\0", 5)) + rest;
}

// pixelBytes is independent of the stated size, so a header can promise more than follows: 64 by
// 64 at 24 bits needs 12288 bytes, and one case supplies 100.
std::string bmp(int32_t w, int32_t h, uint16_t bits, uint32_t pixelBytes) {
  return sp::testing::bmpHeader(w, h, bits, pixelBytes) + std::string(pixelBytes, '\x40');
}

std::string tga(uint16_t w, uint16_t h, size_t pixelBytes) {
  return std::string("\0\0\x02", 3) + std::string(9, '\0') + le16(w) + le16(h) + "\x20\x08" + std::string(pixelBytes, '\x7f');
}

// JPEG start, a frame header of the given size, then nothing more.
std::string jpeg(uint16_t w, uint16_t h) {
  // The segment length 17 counts itself (2), the depth (1), height and width (4), the component
  // count (1) and three components of 3 bytes each. Height comes before width.
  return std::string("\xFF\xD8\xFF\xC0", 4) + be16(17) + "\x08" + be16(h) + be16(w) +
         std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

// --- cases ---------------------------------------------------------------

struct File {
  // May hold a folder: "show.txt/x" turns show.txt itself into a folder, where the player expects
  // a file.
  std::string name;
  std::string bytes;
  uint64_t sparseSize = 0;  // above 0: a file of this size made of a hole
};

struct Case {
  const char* label;
  std::string scriptLines;  // CR LF added; empty: the case brings its own show.txt
  std::vector<File> files;
  std::string named;  // the file the error must name
  bool stream = false;  // the MP3 decoder may print lines of its own
};

std::vector<Case> cases() {
  const std::string okObject = object(kPoints, kTriangle);
  const std::string okKeys = "w 16 h 16 g 16\nX 0 0 16\n";
  std::vector<Case> c;
  // The script itself.
  c.push_back({"script oversized", "", {{"show.txt", "", 600u << 20}}, "show.txt"});
  c.push_back({"script is a folder", "", {{"show.txt/x", "x"}}, "show.txt"});
  c.push_back({"script createpic flood", [] {
                 std::string s;
                 for (int i = 0; i < 300; ++i) s += "createpic c" + std::to_string(i) + "\r\n";
                 return s;
               }(), {}, "show.txt"});
  // Text files.
  c.push_back({"text missing", "loadtext t gone.txt", {}, "gone.txt"});
  c.push_back({"text oversized", "loadtext t big.txt", {{"big.txt", "", 64u << 20}}, "big.txt"});
  c.push_back({"text is a folder", "loadtext t dir.txt", {{"dir.txt/x", "x"}}, "dir.txt"});
  // Key maps (their content never fails the load: see the test below).
  c.push_back({"keymap missing", "loadkeymap k gone.map", {}, "gone.map"});
  // Objects, through a scene that loads them.
  auto objectCase = [&](const char* label, std::string bytes) {
    // The scene is sound and loads o.lwo, so the error has to name the object inside it and not
    // the file the script asked for.
    c.push_back({label, "loadscene s s.lws", {{"s.lws", sceneLoading("o.lwo")}, {"o.lwo", std::move(bytes)}}, "o.lwo"});
  };
  objectCase("object garbage", garbage(400, 2));
  // okObject is 112 bytes long, so half of it is 56: the file ends right after the PNTS chunk
  // while the FORM size still promises 104 bytes.
  objectCase("object truncated", okObject.substr(0, okObject.size() / 2));
  objectCase("object empty", "");
  objectCase("object form size cuts the chunks", "FORM" + be32(4) + okObject.substr(8));
  // The chunk's data would start at offset 20, and 20 + 0xFFFFFFF0 wraps to 4 in 32 bits, so an
  // end computed that way would seem to lie inside the file.
  objectCase("object chunk size past the end", "FORM" + be32(16) + "LWOB" + "PNTS" + be32(0xFFFFFFF0u));
  objectCase("object zero-size form", "FORM" + be32(0));
  objectCase("object point index out of range", object(kPoints, be16(3) + be16(0) + be16(1) + be16(999) + be16(1)));
  objectCase("object polygon count past the chunk", object(kPoints, be16(0xFFFF) + be16(0) + be16(1)));
  objectCase("object polygons without points", object(kPoints, kTriangle, false));
  objectCase("object point chunk not whole points", object(kPoints.substr(0, 13), kTriangle));
  objectCase("object not LWOB", chunk("FORM", "ILBM" + std::string(16, '\0')));
  // Scenes.
  c.push_back({"scene garbage", "loadscene s s.lws", {{"s.lws", garbage(500, 3)}}, "s.lws"});
  c.push_back({"scene truncated", "loadscene s s.lws", {{"s.lws", sceneLoading("o.lwo").substr(0, 40)}, {"o.lwo", okObject}}, "s.lws"});
  c.push_back({"scene empty", "loadscene s s.lws", {{"s.lws", ""}}, "s.lws"});
  c.push_back({"scene missing object", "loadscene s s.lws", {{"s.lws", sceneLoading("gone.lwo")}}, "gone.lwo"});
  c.push_back({"scene huge key count", "loadscene s s.lws",
               {{"s.lws", sceneWith("LoadObject o.lwo\nObjectMotion (unnamed)\n9\n2000000000\n0 0 5 0 0 0 1 1 1\n0 0 0 0 0\n")},
                {"o.lwo", okObject}}, "s.lws"});
  c.push_back({"scene negative key count", "loadscene s s.lws",
               {{"s.lws", sceneWith("LoadObject o.lwo\nObjectMotion (unnamed)\n9\n-5\n")}, {"o.lwo", okObject}}, "s.lws"});
  c.push_back({"scene object is a scene", "loadscene s s.lws", {{"s.lws", sceneLoading("s.lws")}}, "s.lws"});
  // Key sets.
  c.push_back({"keys garbage", "loadkeys k k.lws", {{"k.lws", garbage(500, 4)}}, "k.lws"});
  c.push_back({"keys truncated", "loadkeys k k.lws", {{"k.lws", "LWSC\n1\nLastFrame"}}, "k.lws"});
  c.push_back({"keys missing object", "loadkeys k k.lws", {{"k.lws", sceneLoading("gone.lwo")}}, "gone.lwo"});
  c.push_back({"keys huge key count", "loadkeys k k.lws",
               {{"k.lws", sceneWith("LoadObject o.lwo\nObjectMotion (unnamed)\n9\n2000000000\n")}, {"o.lwo", okObject}}, "k.lws"});
  // Pictures.
  auto pictureCase = [&](const char* label, const std::string& file, std::string bytes) {
    c.push_back({label, "loadpic p " + file, {{file, std::move(bytes)}}, file});
  };
  pictureCase("jpeg truncated", "p.jpg", jpeg(16, 16));
  pictureCase("jpeg garbage", "p.jpg", std::string("\xFF\xD8\xFF", 3) + garbage(500, 5));
  pictureCase("jpeg zero size", "p.jpg", jpeg(0, 0));
  pictureCase("jpeg huge", "p.jpg", jpeg(65500, 65500));
  pictureCase("png truncated", "p.png", png(16, 16, ""));
  pictureCase("png zero size", "p.png", png(0, 0, pngChunk("IEND", "")));
  // 2^40 pixels, a product that wraps to 0 in 32 bits. The IDAT chunk holds just the two-byte zlib
  // header.
  pictureCase("png huge", "p.png", png(1u << 20, 1u << 20, pngChunk("IDAT", "\x78\x9c") + pngChunk("IEND", "")));
  pictureCase("png bad crc", "p.png", png(16, 16, "").substr(0, 29) + "\0\0\0\0");
  pictureCase("bmp huge", "p.bmp", bmp(1 << 20, 1 << 20, 24, 64));
  pictureCase("bmp zero size", "p.bmp", bmp(0, 0, 24, 0));
  pictureCase("bmp truncated pixels", "p.bmp", bmp(64, 64, 24, 100));
  pictureCase("bmp bad depth", "p.bmp", bmp(4, 4, 13, 64));
  pictureCase("tga huge", "p.tga", tga(65535, 65535, 64));
  pictureCase("tga zero size", "p.tga", tga(0, 0, 0));
  pictureCase("tga truncated", "p.tga", tga(64, 64, 100));
  pictureCase("picture garbage", "p.png", garbage(700, 6));
  pictureCase("picture empty", "p.jpg", "");
  // ok.tga is complete, 2 x 2 x 4 = 16 bytes, so the mask is the one damaged file.
  c.push_back({"alpha mask garbage", "loadpic p ok.tga\r\nloadalpha p a.png",
               {{"ok.tga", tga(2, 2, 16)}, {"a.png", garbage(300, 7)}}, "a.png"});
  c.push_back({"keyed picture truncated", "loadpict p 0 p.bmp", {{"p.bmp", bmp(64, 64, 24, 10)}}, "p.bmp"});
  // Music.
  c.push_back({"module garbage", "loadmod m.xm", {{"m.xm", garbage(2000, 8)}}, "m.xm"});
  c.push_back({"module truncated", "loadmod m.xm", {{"m.xm", "Extended Module: x"}}, "m.xm"});
  c.push_back({"module empty", "loadmod m.mod", {{"m.mod", ""}}, "m.mod"});
  c.push_back({"stream garbage", "loadstream s.mp3", {{"s.mp3", garbage(3000, 9)}}, "s.mp3", true});
  c.push_back({"stream empty", "loadstream s.mp3", {{"s.mp3", ""}}, "s.mp3", true});
  // The four size bytes of an ID3 tag carry seven bits each, so this one claims 268435455 bytes
  // where 64 follow.
  c.push_back({"stream tag without audio", "loadstream s.mp3",
               {{"s.mp3", std::string("ID3\x03\0\0\x7f\x7f\x7f\x7f", 10) + garbage(64, 10)}}, "s.mp3", true});
  return c;
}

// --- running the player --------------------------------------------------

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Works in three stages: the folders are written, three workers run the players, and the results
// are judged after the join, on the test's own thread, where SCOPED_TRACE applies to the failures.
TEST(HostileFiles, EachEndsTheRunWithOneLineNamingTheFile) {
  const fs::path root = fs::temp_directory_path() / ("hostile-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const std::vector<Case> all = cases();
  // A folder per run: run 2k plays case k on one drawing thread, 2k + 1 on three.
  for (size_t i = 0; i < all.size() * 2; ++i) {
    const Case& k = all[i / 2];
    const fs::path dir = root / std::to_string(i);
    fs::create_directories(dir / "data");
    if (!k.scriptLines.empty())
      std::ofstream(dir / "data" / "show.txt", std::ios::binary) << k.scriptLines << "\r\nexit 100\r\n";
    for (const File& f : k.files) {
      const fs::path p = dir / "data" / f.name;
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << f.bytes;
      // The temporary stream above is closed at its semicolon, so the file is on disk before it is
      // stretched.
      if (f.sparseSize) fs::resize_file(p, f.sparseSize);
    }
  }

  // The players run a few at a time; each waits mostly on start-up. One
  // drawing thread does every queued read at once; three defer them.
  const int threadCounts[] = {1, 3};
  // Sized before the workers start: each run writes a different element and the vector never
  // grows, so no lock is needed.
  std::vector<sp::testing::PlayerRun> outcomes(all.size() * 2);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      // The atomic increment hands each index to one worker. A worker stops when it draws an index
      // past the end.
      for (size_t i; (i = next++) < outcomes.size();) {
        outcomes[i] = sp::testing::runPlayer(root / std::to_string(i),
                                             "160 120 32 window 0 --headless --fixed-step 50 --frames 3 --script "
                                             "data/show.txt --data data --threads " +
                                                 std::to_string(threadCounts[i % 2]));
      }
    });
  for (auto& t : workers) t.join();

  for (size_t i = 0; i < outcomes.size(); ++i) {
    const Case& k = all[i / 2];
    const sp::testing::PlayerRun& r = outcomes[i];
    SCOPED_TRACE(std::string(k.label) + ", threads " + std::to_string(threadCounts[i % 2]));
    const std::vector<std::string> lines = r.errLines();
    EXPECT_FALSE(r.signalled) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    int ours = 0;
    for (const auto& l : lines) {
      // An undefined-behaviour report can be printed without changing the exit status, so the
      // lines are searched as well.
      EXPECT_EQ(l.find("Sanitizer"), std::string::npos) << l;
      EXPECT_EQ(l.find("runtime error"), std::string::npos) << l;
      // Looser than the check inside it, so a line of the player's with a malformed prefix fails
      // for its form and is not taken for a foreign line.
      if (startsWith(l, "showplayer")) {
        ++ours;
        EXPECT_TRUE(startsWith(l, "showplayer: ")) << l;
        EXPECT_NE(l.find(k.named), std::string::npos) << l;
      } else {
        EXPECT_TRUE(k.stream) << "a line not from the player: " << l;
      }
    }
    EXPECT_EQ(ours, 1) << r.err;
  }
  fs::remove_all(root);
}

// Key maps load whatever their content; the show then draws text with them.
TEST(HostileFiles, DamagedKeyMapsLoadAndTheirTextDraws) {
  // 1e308 is close to the largest double, so doubling it, or storing it in a float, leaves the
  // range.
  const std::string maps[] = {garbage(300, 1),       "w 16 h",          "w 0 h 0 g 0\n", "w 99999999 h 99999999 g 1\n",
                              "w 16 h 16 g 16\nX 0", "",                "w 16 h 16 g 0\nX 0 0 16\n",
                              "w -16 h 16 g 1e308\nX 1e308 -1e308 1e308\n\r\n   \n"};
  const fs::path root = fs::temp_directory_path() / ("hostile-keymaps-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (size_t i = 0; i < std::size(maps); ++i) {
    const fs::path dir = root / std::to_string(i);
    fs::create_directories(dir / "data");
    std::ofstream(dir / "data" / "show.txt", std::ios::binary)
        << "loadpic f f.bmp\r\nloadkeymap k k.map\r\nsetfont k f\r\n"
           "showtext \"X x\" k 0 100 0 0 0.5 1\r\nexit 100\r\n";
    // A complete picture: rows of 4 x 3 = 12 bytes need no padding and four of them make 48. The
    // map is then the one damaged input.
    std::ofstream(dir / "data" / "f.bmp", std::ios::binary) << bmp(4, 4, 24, 48);
    std::ofstream(dir / "data" / "k.map", std::ios::binary) << maps[i];
    for (const char* threads : {"1", "3"}) {
      const sp::testing::PlayerRun r = sp::testing::runPlayer(
          dir, std::string("160 120 32 window 0 --headless --fixed-step 50 --frames 3 --script data/show.txt "
                           "--data data --threads ") + threads);
      SCOPED_TRACE(std::to_string(i) + ", threads " + threads);
      EXPECT_FALSE(r.signalled) << r.err;
      EXPECT_EQ(r.status, 0) << r.err;
      // A run with no output passes as well; damage may be reported, but only as warnings.
      for (const auto& l : r.errLines()) EXPECT_TRUE(startsWith(l, "showplayer: warning: ")) << l;
    }
  }
  fs::remove_all(root);
}

}  // namespace
