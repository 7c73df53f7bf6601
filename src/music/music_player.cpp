/*
 * Keeps at most one current piece, held as a module handle or a stream handle, and drives the
 * sound layer with it. Loading fills one handle and starts the output; playFrom then positions and
 * plays whichever is set, the module taking precedence. Pausing, rewinding and speed changes act
 * on that same piece and clear the playing flag when playFrom has to run again. The handles loaded
 * first are remembered apart from those of later switches, so a rewind can restore them.
 */
#include "music/music_player.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/files/files.h"

namespace sp {

MusicPlayer::MusicPlayer(audio::System& sound) : sound_(sound) {}

LoadResult MusicPlayer::loadModule(std::string_view file) {
  LoadResult r = load(file, true, true);
  loadedModule_ = moduleHandle_;
  return r;
}

LoadResult MusicPlayer::loadStream(std::string_view file) {
  LoadResult r = load(file, false, true);
  loadedStream_ = streamHandle_;
  return r;
}

LoadResult MusicPlayer::load(std::string_view file, bool module, bool freeFirst) {
  const std::string name(file);
  if (sound_.version() != audio::kVersion) {
    sound_.alert("Incorrect BASS.DLL", "BASS version 0.8 was not loaded");
    return LoadResult::failure(name, "sound library version 0.8 was not loaded");
  }
  if (freeFirst) freeAll();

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
  if (moduleHandle_ != 0) {
    if (followsPosition_) {
      sound_.seekModule(moduleHandle_, std::max<int32_t>(ticks, 0));
      sound_.setTempo(moduleHandle_, speed_);
    }
    // Paused counts as success, so false is left for a module that was asked to play and did not.
    return paused_ || sound_.play(moduleHandle_);
  }
  sound_.setPosition(streamHandle_, std::max<int32_t>(ticks, 0));
  if (!paused_ && speed_ == 1.0) sound_.play(streamHandle_);
  return true;
}

void MusicPlayer::freeAll() {
  sound_.freeAll();
  moduleHandle_ = streamHandle_ = 0;
  loadedModule_ = loadedStream_ = 0;
  switched_.clear();
}

LoadResult MusicPlayer::switchTo(std::string_view file) {
  sound_.stop(current());
  // Both are cleared because a module handle left set would hide the new stream from current() and
  // playFrom.
  moduleHandle_ = streamHandle_ = 0;
  for (const auto& [name, handle] : switched_) {
    if (name == file) {
      streamHandle_ = handle;
      return LoadResult::success();
    }
  }
  // Nothing is freed first: rewind still needs the loaded piece, and later switches the kept
  // streams.
  LoadResult r = load(file, false, false);
  if (r) switched_.emplace_back(std::string(file), streamHandle_);
  return r;
}

void MusicPlayer::rewind() {
  sound_.stop(current());
  moduleHandle_ = loadedModule_;
  streamHandle_ = loadedStream_;
  playing = false;
}

void MusicPlayer::setPaused(bool paused) {
  // A repeated call must not clear the playing flag and so restart running music.
  if (paused == paused_) return;
  paused_ = paused;
  if (paused) {
    sound_.stop(current());
  } else {
    playing = false;
  }
}

void MusicPlayer::setSpeed(double factor) {
  if (factor == speed_) return;
  speed_ = factor;
  if (moduleHandle_ != 0) {
    sound_.setTempo(moduleHandle_, factor);
  } else {
    sound_.stop(streamHandle_);
    playing = false;
  }
}

}  // namespace sp
