// The player binary run as a whole process in a folder of its own, its exit
// status and what it wrote kept. The including target defines SHOWPLAYER_BINARY.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace sp::testing {

struct PlayerRun {
  int status = -1;         // the exit status; -1 when it did not exit
  bool signalled = false;  // ended by a signal (or a shell's report of one)
  std::string out, err;

  std::vector<std::string> errLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int errLineCount() const {
    int n = 0;
    for (char c : err) n += c == '\n';
    return n;
  }
};

// Runs the player with args (a shell word list) in dir, stdin from
// /dev/null. env is put before the binary, for example "env -u DISPLAY".
inline PlayerRun runPlayer(const std::filesystem::path& dir, const std::string& args, const std::string& env = "") {
  const std::filesystem::path outFile = dir / "stdout.txt", errFile = dir / "stderr.txt";
  const std::string cmd = "cd '" + dir.string() + "' && " + env + " '" SHOWPLAYER_BINARY "' " + args + " >'" +
                          outFile.string() + "' 2>'" + errFile.string() + "' </dev/null";
  const int raw = std::system(cmd.c_str());
  PlayerRun r;
  r.signalled = !WIFEXITED(raw) || WEXITSTATUS(raw) > 128;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  r.out = slurp(outFile);
  r.err = slurp(errFile);
  std::error_code ec;
  std::filesystem::remove(outFile, ec);
  std::filesystem::remove(errFile, ec);
  return r;
}

}  // namespace sp::testing
