// The show's files on Linux. The show names its files Windows-style
// ("data\lens.jpg"): backslashes separate folders and letter case does not
// matter. Every reader opens its files through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Folder that relative show paths are resolved against; "" is the working
// directory. Set once by the shell before anything is loaded.
void setDataRoot(std::string dir);

// The Linux path of a show file name: backslashes become slashes and, when
// the exact path does not exist, each component is matched ignoring ASCII
// case, as Windows would. Relative names are taken from the data root.
// Returns the best path even when nothing exists (so errors can name it).
std::string resolve(std::string_view showName);
// The same against `root` ("" is the working directory).
std::string resolveIn(const std::string& root, std::string_view showName);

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

// Reads a show file whole (resolved as above). Logged to the current
// ReadLog, failures included.
FileBytes readShowFile(std::string_view showName, size_t maxBytes = kMaxFileBytes);
// Reads a file named on the command line whole: a Linux path taken as it is,
// relative to the working directory. Logged as above.
FileBytes readFile(const std::string& path, size_t maxBytes = kMaxFileBytes);

// What a file looked like at one moment: enough to tell that it was written,
// replaced (a new inode, as editors save) or removed since.
struct FileStamp {
  bool exists = false;
  uint64_t device = 0, inode = 0, size = 0;  // size in bytes
  int64_t modifiedNs = 0, changedNs = 0;     // mtime and ctime, nanoseconds
  bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const std::string& path);  // a Linux path, as resolve() gives it

// The files a show was built from: every readShowFile while the log is
// current, from any thread, with each file's stamp as it was read (a file
// that was missing is logged too, so its arrival can be noticed).
class ReadLog {
 public:
  struct Entry {
    std::string path;  // resolved
    FileStamp stamp;   // taken before the bytes were read
  };
  std::vector<Entry> entries() const;
  size_t size() const;
  void add(Entry e);

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// Makes `log` (null: none) the log readShowFile writes to; returns the one
// it replaces. The caller keeps the log alive while it is current.
ReadLog* setReadLog(ReadLog* log);

// Makes `log` current while it lives and puts back the one it replaced.
class LoggedReads {
 public:
  explicit LoggedReads(ReadLog* log) : outer_(setReadLog(log)) {}
  ~LoggedReads() { setReadLog(outer_); }
  LoggedReads(const LoggedReads&) = delete;
  LoggedReads& operator=(const LoggedReads&) = delete;

 private:
  ReadLog* outer_;
};

}  // namespace files
