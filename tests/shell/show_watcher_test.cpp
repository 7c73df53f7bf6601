#include "shell/show_watcher.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace sp {
namespace {

namespace fs = std::filesystem;

// A folder with two show files, read through the files layer the way a
// show's build reads them, so the watcher starts from the logged stamps.
class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("watcher-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write("show.txt", "exit 100\r\n");
    write("pic.jpg", "not a picture");
    files::ReadLog log;
    files::ReadLog* before = files::setReadLog(&log);
    files::readShowFile((dir_ / "show.txt").string());
    files::readShowFile((dir_ / "pic.jpg").string());
    files::readShowFile((dir_ / "missing.jpg").string());
    files::setReadLog(before);
    watcher_ = ShowWatcher{};
    watcher_.watch(log.entries());
    EXPECT_EQ(watcher_.fileCount(), 3u);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Polls every 50 ms from `from` to `to` (inclusive); returns the times it fired.
  std::vector<uint32_t> pollBetween(uint32_t from, uint32_t to) {
    std::vector<uint32_t> fired;
    for (uint32_t t = from; t <= to; t += 50)
      if (watcher_.poll(t)) fired.push_back(t);
    return fired;
  }
  fs::path dir_;
  ShowWatcher watcher_;
};

TEST_F(Watcher, UnchangedFilesNeverFire) { EXPECT_TRUE(pollBetween(0, 2000).empty()); }

TEST_F(Watcher, AChangeFiresOnceAfterItSettled) {
  pollBetween(0, 100);
  write("show.txt", "exit 200\r\n");
  // Seen at the look at 200, reported once nothing changed for 200 ms more.
  EXPECT_EQ(pollBetween(150, 1500), std::vector<uint32_t>{400});
}

TEST_F(Watcher, AFileStillBeingWrittenWaitsForItsLastWrite) {
  std::string text;
  for (uint32_t t = 0; t <= 600; t += 100) {
    text += "line\r\n";
    write("show.txt", text);
    EXPECT_FALSE(watcher_.poll(t)) << t;
  }
  EXPECT_EQ(pollBetween(650, 2000), std::vector<uint32_t>{800});
}

// Each way an editor saves a file, on a fresh folder and watcher.
struct EditorSave {
  const char* what;
  void (*save)(const fs::path& dir);  // null: deleted and written again below, with a look between
};
void PrintTo(const EditorSave& c, std::ostream* os) { *os << c.what; }

const EditorSave kEditorSaves[] = {
    {"deleted and written again, seen in between", nullptr},
    {"replaced by a rename, same size and time",
     [](const fs::path& dir) {
       struct stat st {};
       ::stat((dir / "pic.jpg").c_str(), &st);
       std::ofstream(dir / "pic.jpg.tmp", std::ios::binary) << "NOT A PICTURE";
       const struct timespec times[2] = {st.st_atim, st.st_mtim};
       ::utimensat(AT_FDCWD, (dir / "pic.jpg.tmp").c_str(), times, 0);
       fs::rename(dir / "pic.jpg.tmp", dir / "pic.jpg");
     }},
    {"rewritten with the same size, only its time differs",
     [](const fs::path& dir) {
       struct stat st {};
       ::stat((dir / "pic.jpg").c_str(), &st);
       struct timespec times[2] = {st.st_atim, st.st_mtim};
       times[1].tv_sec += 1;
       ::utimensat(AT_FDCWD, (dir / "pic.jpg").c_str(), times, 0);
     }},
    {"a missing file appears", [](const fs::path& dir) { std::ofstream(dir / "missing.jpg") << "x"; }},
    {"a file is removed", [](const fs::path& dir) { fs::remove(dir / "pic.jpg"); }},
};

class EditorSaves : public Watcher, public ::testing::WithParamInterface<EditorSave> {};

TEST_P(EditorSaves, AreSeen) {
  const EditorSave& c = GetParam();
  if (!c.save) {
    fs::remove(dir_ / "show.txt");
    EXPECT_FALSE(watcher_.poll(0));
    write("show.txt", "exit 100\r\n");
  } else {
    c.save(dir_);
  }
  EXPECT_EQ(pollBetween(100, 1500).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Saves, EditorSaves, ::testing::ValuesIn(kEditorSaves));

TEST_F(Watcher, AddedFilesAreWatchedAndRewatchingDropsAPendingChange) {
  write("late.mp3", "music");
  files::ReadLog log;
  log.add({(dir_ / "late.mp3").string(), files::stampOf((dir_ / "late.mp3").string())});
  watcher_.add(log.entries());
  EXPECT_EQ(watcher_.fileCount(), 4u);
  write("late.mp3", "other music");
  EXPECT_EQ(pollBetween(0, 1000).size(), 1u);

  write("late.mp3", "music again");
  EXPECT_FALSE(watcher_.poll(1100));  // seen, not yet settled
  watcher_.watch(log.entries());      // a new build read the files since
  EXPECT_EQ(watcher_.fileCount(), 1u);
  // The stamp in the log is older than the file, so it is still a change,
  // but it settles from the next look on, not from the dropped one.
  EXPECT_EQ(pollBetween(1200, 2500), std::vector<uint32_t>{1400});
}

}  // namespace
}  // namespace sp
