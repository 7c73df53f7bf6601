// The show's files on Linux. The show names its files Windows-style
// ("data\lens.jpg"): backslashes separate folders and letter case does not
// matter. Every reader opens its files through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Folder that relative show paths are resolved against; "" is the working
// directory. Set once by the shell before anything is loaded.
void setDataRoot(std::string dir);
const std::string& dataRoot();

// The Linux path of a show file name: backslashes become slashes and, when
// the exact path does not exist, each component is matched ignoring ASCII
// case, as Windows would. Relative names are taken from the data root.
// Returns the best path even when nothing exists (so errors can name it).
std::string resolve(std::string_view showName);

// Why a whole-file read failed.
enum class ReadError { None, NotFound, NotAFile, TooLarge, IoError };
const char* describe(ReadError e);

struct FileBytes {
  std::vector<uint8_t> bytes;
  std::string path;  // the resolved path, for messages
  ReadError error = ReadError::None;
  bool ok() const { return error == ReadError::None; }
};

// Largest file any reader takes whole; bigger ones fail with TooLarge.
inline constexpr size_t kMaxFileBytes = 512u << 20;

// Reads a show file whole (resolved as above).
FileBytes readShowFile(std::string_view showName, size_t maxBytes = kMaxFileBytes);

}  // namespace files
