// The generated show data the built-in show plays, and running a command
// line, for the tests of the built-in show.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
};

// Runs a shell command line; status is the exit status (-1 if it did not exit).
inline RunResult run(const std::string& command) {
  RunResult r;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int w = pclose(p);
  if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
  return r;
}

// The generated show data, made once per build folder; a lock keeps parallel
// test processes from writing it twice at the same time.
inline const std::string& showData() {
  static const std::string dir = [] {
    const std::string root = SHOW_DATA_DIR;
    fs::create_directories(root);
    const int lock = open((root + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    const auto stamp = fs::path(root) / "data" / "complete.txt";
    std::error_code ec;
    const bool current = fs::exists(stamp) && fs::last_write_time(stamp, ec) >= fs::last_write_time(MAKE_SHOW_DATA_BIN, ec);
    if (!current) {
      // Thirty seconds of music keep the encoding short; the show seeks past
      // its end in the late-tick tests, which must work as well.
      const RunResult r = run(std::string(MAKE_SHOW_DATA_BIN) + " " + root + " --music-seconds 30");
      EXPECT_EQ(r.status, 0) << "make_show_data failed";
    }
    if (lock >= 0) close(lock);
    return root;
  }();
  return dir;
}

}  // namespace
