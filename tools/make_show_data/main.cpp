// make_show_data OUT [--music-seconds S]
//
// Writes the built-in show's files into OUT/data/ (the player then runs with
// --data OUT). The music is twelve minutes long unless --music-seconds asks
// for less, which tests use to keep the MP3 encoding short. A stamp file
// "OUT/data/complete.txt" is written last, so a folder with the stamp holds
// a whole set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "generator.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: make_show_data OUT_DIR [--music-seconds SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  double musicSeconds = 720;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--music-seconds" && i + 1 < argc) {
      char* end = nullptr;
      musicSeconds = std::strtod(argv[++i], &end);
      if (!end || *end || !(musicSeconds > 0 && musicSeconds <= 3600)) return usage();
    } else if (!a.empty() && a[0] != '-' && root.empty()) {
      root = a;
    } else {
      return usage();
    }
  }
  if (root.empty()) return usage();

  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path data = fs::path(root) / "data";
  fs::create_directories(data, ec);
  if (ec) {
    std::fprintf(stderr, "make_show_data: cannot create %s: %s\n", data.c_str(), ec.message().c_str());
    return 1;
  }
  fs::remove(data / "complete.txt", ec);
  const showdata::OutDir out{data.string() + "/"};

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  if (!showdata::writePictures(out)) return 1;
  const double pictures = seconds();
  if (!showdata::writeScenes(out)) return 1;
  const double scenes = seconds();
  if (!showdata::writeMusic(out, musicSeconds)) return 1;
  const double music = seconds();

  FILE* stamp = std::fopen((data / "complete.txt").c_str(), "w");
  if (!stamp || std::fprintf(stamp, "make_show_data 1, music %.0f s\n", musicSeconds) < 0 || std::fclose(stamp) != 0) {
    std::fprintf(stderr, "make_show_data: cannot write the stamp file\n");
    return 1;
  }
  std::printf("make_show_data: pictures %.1f s, scenes %.1f s, music %.1f s (%s)\n", pictures, scenes - pictures,
              music - scenes, data.c_str());
  return 0;
}
