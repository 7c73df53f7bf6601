/*
 * Checks file lookup and reading against a small real directory tree. The fixture builds the tree
 * and points the data root at it before each test, then resets the root and deletes the tree. The
 * root is set through a free function, so it outlives the fixture unless reset.
 */
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace files {
namespace {

namespace fs = std::filesystem;

class ShowFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's trees.
    root_ = fs::temp_directory_path() / ("showfiles-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "Data" / "Objects");
    write(root_ / "Data" / "Objects" / "Ship.LWO", "ship");
    write(root_ / "Data" / "lens.jpg", "lens");
    setDataRoot(root_.string());
  }
  void TearDown() override {
    setDataRoot("");
    fs::remove_all(root_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // anything reads it.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  fs::path root_;
};

TEST_F(ShowFiles, WindowsNamesFindFilesIgnoringCase) {
  const struct {
    const char* name;
    const char* expected;  // relative to the root
  } cases[] = {
      {"Data\\lens.jpg", "Data/lens.jpg"},
      {"data\\LENS.JPG", "Data/lens.jpg"},
      {"DATA/objects/ship.lwo", "Data/Objects/Ship.LWO"},
      {"data\\.\\objects\\\\SHIP.lwo", "Data/Objects/Ship.LWO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::path(resolve(c.name)), root_ / c.expected) << c.name;
    const FileBytes f = readShowFile(c.name);
    EXPECT_TRUE(f.ok()) << c.name;
  }
}

TEST_F(ShowFiles, ReadsWholeFilesAndNamesFailures) {
  FileBytes f = readShowFile("data\\objects\\ship.lwo");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), "ship");

  f = readShowFile("data\\missing.jpg");
  EXPECT_EQ(f.error, ReadError::NotFound);
  // A failed read still reports the path it tried.
  EXPECT_NE(f.path.find("missing.jpg"), std::string::npos);

  EXPECT_EQ(readShowFile("data\\objects").error, ReadError::NotAFile);
  // The file holds four bytes, "lens", one over the limit of 3.
  EXPECT_EQ(readShowFile("data\\lens.jpg", 3).error, ReadError::TooLarge);

  write(root_ / "empty", "");
  f = readShowFile("EMPTY");
  EXPECT_TRUE(f.ok());
  EXPECT_TRUE(f.bytes.empty());
}

TEST_F(ShowFiles, AbsolutePathsIgnoreTheDataRoot) {
  const std::string abs = (root_ / "Data" / "lens.jpg").string();
  EXPECT_EQ(resolve(abs), abs);
  std::string upper = abs;
  // "lens.jpg" is 8 characters, so only the file name changes case.
  upper.replace(upper.size() - 8, 8, "LENS.JPG");
  EXPECT_EQ(resolve(upper), abs);
}

}  // namespace
}  // namespace files
