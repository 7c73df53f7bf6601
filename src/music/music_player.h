// The show's one piece of music: a tracker module or a sample stream, loaded
// by the resource commands, started by the timeline runner at the place that
// matches the show time, and replaced by a music switch.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/load_result.h"
#include "platform/audio/audio.h"

namespace sp {

class MusicPlayer {
 public:
  // `sound` must outlive the player. Nothing is loaded yet.
  explicit MusicPlayer(audio::System& sound);

  // Loads a show file (Windows-style name, through the path helper) as a
  // tracker module or as a sample stream and lets the output run; the piece
  // waits for playFrom. Whatever the layer held before (this player's or
  // another's piece) is freed first and both handles cleared, so the new
  // piece is the one that plays. Failure names the file and the reason;
  // a layer of the wrong version also shows its message box.
  LoadResult loadModule(std::string_view file);
  LoadResult loadStream(std::string_view file);

  // Starts playback, `ticks` (1/20 s) into a stream; negative counts as 0.
  // A module ignores `ticks` and starts from its beginning; false only when
  // a module does not start. A stream's seek and start are not checked
  // (true): a position past its end simply plays nothing.
  bool playFrom(int32_t ticks);

  // Stops and frees every piece in the layer and clears both handles.
  void freeAll();

  audio::Handle moduleHandle() const { return moduleHandle_; }  // 0: none
  audio::Handle streamHandle() const { return streamHandle_; }  // 0: none

  // Set by the timeline runner once it has started the music.
  bool playing = false;

 private:
  LoadResult load(std::string_view file, bool module);

  audio::System& sound_;
  audio::Handle moduleHandle_ = 0;
  audio::Handle streamHandle_ = 0;
};

}  // namespace sp
