/*
 * Gathers the environment, the program's path and the build's definitions into a DataPlaces, turns
 * that into an ordered list of folders, and looks through the list for a show file. Earlier
 * folders win, so the order in dataFolders is the search's priority. findDataFolder and
 * dataNotFoundMessage take the same kind of list, so the message can name what was searched.
 * locateScript stands apart: it settles only which path a script argument is read from.
 */
#include "shell/data_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files/files.h"

namespace sp {

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Resolves links in the part of the path that exists, so two spellings of one program compare
// equal. On an error the path comes back as given and the comparison falls to plain text.
std::string canonical(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

}  // namespace

DataPlaces currentDataPlaces() {
  DataPlaces p;
  p.xdgDataHome = env("XDG_DATA_HOME");
  p.home = env("HOME");
  std::error_code ec;
  // When the link cannot be read, program stays empty and dataFolders leaves out both the
  // installed and the build tree's folder.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) p.program = self.string();
#ifdef SHOWPLAYER_DATA_FROM_BIN
  p.dataFromBin = SHOWPLAYER_DATA_FROM_BIN;
#endif
#ifdef SHOWPLAYER_BUILD_PROGRAM
  p.buildProgram = SHOWPLAYER_BUILD_PROGRAM;
  p.buildData = SHOWPLAYER_BUILD_DATA;
#endif
  return p;
}

std::vector<std::string> dataFolders(const DataPlaces& places) {
  std::vector<std::string> folders{""};
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and ignored.
  if (!places.xdgDataHome.empty() && places.xdgDataHome[0] == '/') {
    folders.push_back((fs::path(places.xdgDataHome) / "showplayer").string());
  } else if (!places.home.empty()) {
    folders.push_back((fs::path(places.home) / ".local/share/showplayer").string());
  }
  if (!places.program.empty() && !places.dataFromBin.empty()) {
    // For example, /opt/app/bin/player with "../share" gives /opt/app/share; the ".." is folded as
    // text, without asking the file system.
    folders.push_back((fs::path(places.program).parent_path() / places.dataFromBin).lexically_normal().string());
  }
  if (!places.program.empty() && !places.buildProgram.empty() &&
      canonical(places.program) == canonical(places.buildProgram)) {
    folders.push_back(places.buildData);
  }
  return folders;
}

std::optional<std::string> findDataFolder(const std::vector<std::string>& folders, std::string_view showFile) {
  for (const std::string& folder : folders) {
    struct stat st;
    const std::string path = files::resolveIn(folder, showFile);
    // stat follows links, so a link to a regular file counts and a directory of that name does
    // not. A hit in the working directory returns "", which is not the same as nullopt.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return folder;
  }
  return std::nullopt;
}

ScriptFile locateScript(const std::string& argument, const std::optional<std::string>& dataDir) {
  struct stat st;
  // Anything that exists under the given name, even a directory, keeps the argument as it is, so
  // the working directory wins over the --data folder.
  if (!dataDir || argument.empty() || argument[0] == '/' || ::stat(argument.c_str(), &st) == 0) return {argument, ""};
  const std::string inData = files::resolveIn(*dataDir, argument);
  if (::stat(inData.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {argument, ""};
  return {inData, "--script " + argument + " is not in the working directory; playing " + inData +
                      " from the --data folder (name it so: files on the command line are read from the working "
                      "directory)"};
}

std::string dataNotFoundMessage(std::string_view showFile, const std::vector<std::string>& folders) {
  std::string line = std::string(showFile) + ": file not found in ";
  for (size_t i = 0; i < folders.size(); ++i) {
    // Three folders read "A, B or C": only the last one is joined with " or ".
    if (i > 0) line += i + 1 == folders.size() ? " or " : ", ";
    if (folders[i].empty()) {
      std::error_code ec;
      line += "the working directory (" + fs::current_path(ec).string() + ")";
    } else {
      line += folders[i];
    }
  }
  return line + "; write the show's data with 'make_show_data DIR' and play it with '--data DIR'";
}

}  // namespace sp
