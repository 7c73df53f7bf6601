// Where the show's data is when the command line gives no --data: the first
// of a few folders that holds the script's first named file; and where a
// --script named the old way is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sp {

// What the search depends on, read from the process by currentDataPlaces.
struct DataPlaces {
  std::string xdgDataHome;    // $XDG_DATA_HOME; "" when unset or empty
  std::string home;           // $HOME; "" when unset
  std::string program;        // the running program's absolute path; "" when unknown
  std::string dataFromBin;    // the installed data folder relative to the program's folder
  std::string buildProgram;   // where the build tree writes the program ("" outside builds)
  std::string buildData;      // that build tree's generated data
};

DataPlaces currentDataPlaces();

// The folders to search, in order: the working directory (""), the user's
// data folder, the installed data beside the program, and the build tree's
// data only when the program is the one in its build tree.
std::vector<std::string> dataFolders(const DataPlaces& places);

// The first folder in which `showFile` (a show path such as "data\x.jpg")
// is a file; nullopt when none.
std::optional<std::string> findDataFolder(const std::vector<std::string>& folders, std::string_view showFile);

// Where a --script argument is read from. Files on the command line are
// named from the working directory (or absolutely); a relative script that is
// not there but is in the --data folder, where older command lines named it,
// is read from there, and `notice` says so in one line.
struct ScriptFile {
  std::string path;    // the file to read, as a Linux path
  std::string notice;  // "" unless the --data folder's file was taken
};
ScriptFile locateScript(const std::string& argument, const std::optional<std::string>& dataDir);

// The one line that says the data was not found: the file, every folder
// searched, and how to make the data and point at it.
std::string dataNotFoundMessage(std::string_view showFile, const std::vector<std::string>& folders);

}  // namespace sp
