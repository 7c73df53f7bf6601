// Helpers shared by the fuzz targets: a private folder that show paths
// resolve against (files named by an input are written there before the
// reader runs), and splitting one input into several files.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

namespace fuzzing {

// Sections of a multi-file input are separated by this line.
inline constexpr std::string_view kSeparator = "\n=====\n";

inline std::vector<std::string_view> splitSections(std::string_view input, size_t maxSections) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < maxSections) {
    const size_t at = input.find(kSeparator);
    if (at == std::string_view::npos) break;
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + kSeparator.size());
  }
  out.push_back(input);
  return out;
}

// A folder of its own under the temp folder, made the data root for the
// process and removed at exit. Targets write their files on every input:
// a memory file system keeps that from costing more than the reader.
class DataFolder {
 public:
  DataFolder() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::filesystem::temp_directory_path();
    dir_ = base / ("showplayer-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    files::setDataRoot(dir_.string());
  }
  ~DataFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void makeFolder(const std::string& name) const {
    std::error_code ec;
    std::filesystem::create_directories(dir_ / name, ec);
  }
  void remove(const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(dir_ / name, ec);
  }

 private:
  std::filesystem::path dir_;
};

inline DataFolder& dataFolder() {
  static DataFolder folder;
  return folder;
}

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Keeps every `repeat` count under 100 by zeroing leading digits in place
// (the text keeps its shape). A repeat costs a reading of its lines per
// count up to the parser's limits, which the script tests cover; fuzzing
// spends its time on the variety of lines instead.
inline std::string withShortRepeats(std::string_view input) {
  std::string text(input);
  static constexpr std::string_view kWord = "repeat";
  for (size_t i = 0; i + kWord.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < kWord.size() && (text[i + k] | 0x20) == kWord[k]) ++k;
    if (k < kWord.size()) continue;
    size_t p = i + k;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) ++p;
    size_t end = p;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    for (; end - p > 2; ++p) text[p] = '0';
  }
  return text;
}

}  // namespace fuzzing
