/*
 * Finds the show's files despite differences in letter case and reads them whole. A read by show
 * name first becomes a path, by a cheap exact try and then a walk folder by folder, and that path
 * goes through one function that stamps, logs, checks and reads the file. The data root is a plain
 * string without a lock, so it must be set before other threads resolve names. The current log is
 * an atomic pointer, and each log guards its own entries with a mutex.
 */
#include "platform/files/files.h"

#include "common/ascii.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace files {

namespace {

std::string g_dataRoot;
std::atomic<ReadLog*> g_readLog{nullptr};

FileStamp stampFrom(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}


// Folders count too, and any stat failure counts as absence, a dangling link or a folder that may
// not be searched included.
bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!dir.empty() && dir.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The entry of dir whose name equals name ignoring case; an exact match first.
std::string matchInFolder(const std::string& dir, std::string_view name) {
  const std::string exact = join(dir, name);
  if (exists(exact)) return exact;
  // With ec, a folder that cannot be opened gives an empty range instead of an exception, so the
  // result is the empty string.
  std::error_code ec;
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    const std::string candidate = entry.path().filename().string();
    // Several entries differing only in case: take the first in byte order,
    // so the choice does not depend on the folder's listing order.
    if (sp::equalsIgnoringCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
  }
  return found.empty() ? std::string() : join(dir, found);
}

}  // namespace

void setDataRoot(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  g_dataRoot = std::move(dir);
}

std::string resolve(std::string_view showName) { return resolveIn(g_dataRoot, showName); }

std::string resolveIn(const std::string& root, std::string_view showName) {
  std::string name(showName);
  for (char& c : name)
    if (c == '\\') c = '/';
  const bool absolute = !name.empty() && name[0] == '/';
  const std::string direct = absolute ? name : join(root, name);
  if (exists(direct)) return direct;

  std::string current = absolute ? std::string("/") : root;
  size_t pos = 0;
  // The last component moves pos to size + 1, which ends the loop: for "a/b" pos goes 0, 2, 4.
  while (pos <= name.size()) {
    size_t slash = name.find('/', pos);
    if (slash == std::string::npos) slash = name.size();
    const std::string_view part(name.data() + pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Kept in the path rather than cut off with the folder before it, so the system follows it
      // from a linked folder's real place.
      current = join(current, "..");
      continue;
    }
    const std::string next = matchInFolder(current, part);
    if (next.empty()) return direct;
    current = next;
  }
  return current;
}

const char* describe(ReadError e) {
  switch (e) {
    case ReadError::None: return "no error";
    case ReadError::NotFound: return "file not found";
    case ReadError::NotAFile: return "not a regular file";
    case ReadError::TooLarge: return "file too large";
    case ReadError::IoError: return "read error";
  }
  return "read error";
}

FileBytes readShowFile(std::string_view showName, size_t maxBytes) { return readFile(resolve(showName), maxBytes); }

FileBytes readFile(const std::string& path, size_t maxBytes) {
  FileBytes out;
  out.path = path;
  struct stat st;
  const bool found = ::stat(out.path.c_str(), &st) == 0;
  // Logged before the checks, so failures get in, and before the read, so a write during it leaves
  // a stamp that differs from a later one.
  if (ReadLog* log = g_readLog.load()) log->add({out.path, found ? stampFrom(st) : FileStamp{}});
  if (!found) {
    out.error = ReadError::NotFound;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = ReadError::NotAFile;
    return out;
  }
  // Checked before the resize, so maxBytes also bounds the allocation.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    out.error = ReadError::TooLarge;
    return out;
  }
  std::FILE* f = std::fopen(out.path.c_str(), "rb");
  if (!f) {
    // The file can vanish between stat and fopen.
    out.error = errno == ENOENT ? ReadError::NotFound : ReadError::IoError;
    return out;
  }
  out.bytes.resize(static_cast<size_t>(st.st_size));
  const size_t got = out.bytes.empty() ? 0 : std::fread(out.bytes.data(), 1, out.bytes.size(), f);
  // A file that shrank since stat gives a short read and fails; one that grew is cut at the
  // stamped size.
  const bool bad = got != out.bytes.size() || std::ferror(f);
  std::fclose(f);
  if (bad) {
    out.bytes.clear();
    out.error = ReadError::IoError;
  }
  return out;
}

FileStamp stampOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? stampFrom(st) : FileStamp{};
}

std::vector<ReadLog::Entry> ReadLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

size_t ReadLog::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ReadLog::add(Entry e) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(e));
}

ReadLog* setReadLog(ReadLog* log) { return g_readLog.exchange(log); }

}  // namespace files
