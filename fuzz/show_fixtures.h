// The files the whole-show fuzz target serves: small valid pictures in every
// format, objects for each of the five lists (one textured), scenes with a
// lens flare and fog, a key set, a key map, a text, a sound and a module;
// and damaged ones beside them (truncated, garbage, empty, a folder where a
// file should be, a header that claims a huge picture).
#pragma once

#include <string>
#include <vector>

namespace fuzzing {

struct FixtureFile {
  std::string name;   // relative to the data folder; "/" separates folders
  std::string bytes;
  bool folder = false;  // made as a folder holding one file
};

std::vector<FixtureFile> showFixtures();

// Every name a script may give as a file: the fixtures' own, the same in
// other spellings (case, backslashes, a space), and names of files that do
// not exist.
const std::vector<std::string>& fixtureFileNames();

}  // namespace fuzzing
