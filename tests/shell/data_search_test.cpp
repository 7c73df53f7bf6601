/*
 * Checks the search for the show's data in three steps: dataFolders turns environment and program
 * paths into an ordered list, findDataFolder picks the first folder in it that holds a given file,
 * and dataNotFoundMessage words the failure. The first and last work on strings alone, the second
 * on real files in a temporary folder. An empty string in a list means the working directory.
 */
#include "shell/data_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace sp {
namespace {

namespace fs = std::filesystem;

TEST(DataSearch, FoldersInOrder) {
  // The path of the running test program (Linux only), used both as the program and as the one the
  // build made, so that the two match.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // The relative share path is taken from the program's folder: /opt/sp/bin/showplayer with
  // ../share/showplayer gives /opt/sp/share/showplayer. The build tree's folder comes last.
  const struct {
    const char* what;
    DataPlaces places;
    std::vector<std::string> folders;
  } cases[] = {
      {"all set",
       {"/x", "/home/u", "/opt/sp/bin/showplayer", "../share/showplayer", "", ""},
       {"", "/x/showplayer", "/opt/sp/share/showplayer"}},
      {"no XDG_DATA_HOME",
       {"", "/home/u", "/usr/bin/showplayer", "../share/showplayer", "", ""},
       {"", "/home/u/.local/share/showplayer", "/usr/share/showplayer"}},
      {"a relative XDG_DATA_HOME is ignored",
       {"rel", "/home/u", "", "../share/showplayer", "", ""},
       {"", "/home/u/.local/share/showplayer"}},
      {"no home, no program", {"", "", "", "../share/showplayer", "", ""}, {""}},
      {"the build tree's data for the program it built",
       {"", "", self.string(), "../share/showplayer", self.string(), "/b/showdata"},
       {"", (self.parent_path().parent_path() / "share/showplayer").string(), "/b/showdata"}},
      {"not for another program",
       {"", "", "/usr/bin/showplayer", "../share/showplayer", self.string(), "/b/showdata"},
       {"", "/usr/share/showplayer"}},
  };
  for (const auto& c : cases) EXPECT_EQ(dataFolders(c.places), c.folders) << c.what;
}

class DataFolders : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs at the same time apart; the removal clears what an earlier
    // run with the same id left.
    root_ = fs::temp_directory_path() / ("data-search-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Makes the parent folders first, as ofstream does not create them. The stream is a temporary,
  // so the file is written and closed before the path is returned.
  std::string put(const std::string& rel) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
    return (root_ / rel).string();
  }
  std::string folder(const std::string& rel) const { return (root_ / rel).string(); }
  fs::path root_;
};

TEST_F(DataFolders, TheFirstFolderHoldingTheFileWins) {
  fs::create_directories(folder("empty"));
  fs::create_directories(folder("dir/data/x.jpg"));  // a folder of that name does not count
  put("second/DATA/X.JPG");                          // letter case does not matter
  put("third/data/x.jpg");
  const std::vector<std::string> folders{folder("missing"), folder("empty"), folder("dir"), folder("second"),
                                         folder("third")};
  // The second folder wins by order, although the third matches the letter case exactly. The
  // backslash in the name separates folders.
  EXPECT_EQ(findDataFolder(folders, "data\\x.jpg"), folder("second"));
  // Not found has to differ from "", which is a valid result naming the working directory.
  EXPECT_EQ(findDataFolder(folders, "data\\y.jpg"), std::nullopt);
}

TEST(DataSearch, MessageNamesTheFileEveryFolderAndTheWayOut) {
  const std::string line = dataNotFoundMessage("data\\x.jpg", {"", "/a/showplayer", "/usr/share/showplayer"});
  // Searching backwards from position 0 can only match at the start, so this tests the prefix.
  EXPECT_EQ(line.rfind("data\\x.jpg: ", 0), 0u) << line;
  for (const char* part : {"the working directory (", "), /a/showplayer or /usr/share/showplayer;",
                           "make_show_data DIR", "--data DIR"})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace sp
