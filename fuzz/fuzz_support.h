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
// process and removed at exit.
class DataFolder {
 public:
  DataFolder() {
    dir_ = std::filesystem::temp_directory_path() / ("showplayer-fuzz-" + std::to_string(::getpid()));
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

}  // namespace fuzzing
