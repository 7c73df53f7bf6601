// The player binary run as a whole process in a folder of its own, its exit
// status and what it wrote kept. The including target defines SHOWPLAYER_BINARY.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// The player started with exactly these arguments (no shell in between, so
// any bytes reach it), in dir, stdin from /dev/null and its output kept in
// files there. wait() gives the run and its peak resident memory.
class PlayerProcess {
 public:
  PlayerProcess(const std::filesystem::path& dir, const std::vector<std::string>& args) : dir_(dir) {
    std::vector<char*> argv;
    std::string binary = SHOWPLAYER_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      const int in = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0) ::_exit(127);
      ::dup2(in, 0), ::dup2(o, 1), ::dup2(e, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;
  ~PlayerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  // True while the process has not ended.
  bool running() {
    if (pid_ <= 0) return false;
    int raw = 0;
    rusage use{};
    if (::wait4(pid_, &raw, WNOHANG, &use) != pid_) return true;
    finish(raw, use);
    return false;
  }
  // Waits for the end (or, with kill, ends it first).
  PlayerRun wait(bool kill = false) {
    if (pid_ > 0) {
      if (kill) ::kill(pid_, SIGKILL);
      int raw = 0;
      rusage use{};
      if (::wait4(pid_, &raw, 0, &use) == pid_) finish(raw, use);
    }
    return run_;
  }
  long peakKiB() const { return peakKiB_; }

 private:
  void finish(int raw, const rusage& use) {
    pid_ = 0;
    run_.signalled = !WIFEXITED(raw);
    run_.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    peakKiB_ = use.ru_maxrss;
    auto slurp = [](const std::filesystem::path& file) {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    run_.out = slurp(dir_ / "stdout.txt");
    run_.err = slurp(dir_ / "stderr.txt");
  }

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  PlayerRun run_;
  long peakKiB_ = 0;
};

}  // namespace sp::testing
