#include "music/music_player.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/files/files.h"

namespace sp {

MusicPlayer::MusicPlayer(audio::System& sound) : sound_(sound) {}

LoadResult MusicPlayer::loadModule(std::string_view file) { return load(file, true); }

LoadResult MusicPlayer::loadStream(std::string_view file) { return load(file, false); }

LoadResult MusicPlayer::load(std::string_view file, bool module) {
  const std::string name(file);
  if (sound_.version() != audio::kVersion) {
    sound_.alert("Incorrect BASS.DLL", "BASS version 0.8 was not loaded");
    return LoadResult::failure(name, "sound library version 0.8 was not loaded");
  }
  freeAll();

  files::FileBytes data = files::readShowFile(file);
  const std::string shown = data.path.empty() ? name : data.path;
  if (!data.ok()) return LoadResult::failure(shown, files::describe(data.error));

  audio::LoadOutcome got = module ? sound_.loadModule(std::move(data.bytes))
                                  : sound_.loadStream(std::move(data.bytes));
  if (!got.ok()) return LoadResult::failure(shown, got.reason);
  (module ? moduleHandle_ : streamHandle_) = got.handle;

  if (!sound_.start()) {
    freeAll();
    return LoadResult::failure(shown, "the sound output does not start");
  }
  return LoadResult::success();
}

bool MusicPlayer::playFrom(int32_t ticks) {
  if (moduleHandle_ != 0) return sound_.play(moduleHandle_);
  sound_.setPosition(streamHandle_, std::max<int32_t>(ticks, 0));
  sound_.play(streamHandle_);
  return true;
}

void MusicPlayer::freeAll() {
  sound_.freeAll();
  moduleHandle_ = 0;
  streamHandle_ = 0;
}

}  // namespace sp
