// The show's one piece of music: a tracker module or a sample stream, loaded
// by the resource commands, started by the timeline runner at the place that
// matches the show time, and replaced by a music switch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  // A module ignores `ticks` and starts from its beginning (unless it
  // follows positions); false only when a module does not start. A stream's
  // seek and start are not checked (true): a position past its end simply
  // plays nothing. While paused, or away from 1x for a stream, the piece is
  // positioned but stays silent.
  bool playFrom(int32_t ticks);

  // Stops and frees every piece in the layer and clears both handles.
  void freeAll();

  // A music switch: stops the piece that plays and makes the stream of
  // `file` this player's piece, waiting for playFrom. The file is read the
  // first time only; a later switch to it (after a seek) takes the kept
  // stream. Failure names the file and the reason.
  LoadResult switchTo(std::string_view file);
  // Back to the piece the resource commands loaded (none when the runner
  // made this player), stopped; `playing` is cleared.
  void rewind();

  // Author's mode. A module that follows positions is put at playFrom's
  // ticks through libopenmpt's seek.
  void setFollowsPosition(bool follows) { followsPosition_ = follows; }
  // Paused: the piece stops where it stands. Resuming clears `playing`, so
  // the runner starts it again at the place of the show time.
  void setPaused(bool paused);
  // Speed factor of the show (1 normal, 0.25 to 4): a module follows it
  // through its tempo; a stream is silent away from 1x and, back at 1x, is
  // started again at the place of the show time (`playing` cleared).
  void setSpeed(double factor);

  audio::Handle moduleHandle() const { return moduleHandle_; }  // 0: none
  audio::Handle streamHandle() const { return streamHandle_; }  // 0: none

  // Set by the timeline runner once it has started the music.
  bool playing = false;

 private:
  // Reads and decodes a file; freeFirst frees whatever the layer holds.
  LoadResult load(std::string_view file, bool module, bool freeFirst);
  audio::Handle current() const { return moduleHandle_ != 0 ? moduleHandle_ : streamHandle_; }

  audio::System& sound_;
  audio::Handle moduleHandle_ = 0;
  audio::Handle streamHandle_ = 0;
  audio::Handle loadedModule_ = 0, loadedStream_ = 0;           // what the resource commands loaded
  std::vector<std::pair<std::string, audio::Handle>> switched_;  // streams of music switches, by file
  bool followsPosition_ = false;
  bool paused_ = false;
  double speed_ = 1.0;
};

}  // namespace sp
