// Author's mode: the show built again beside the playing one when the script
// or a file it read changes (once the change has settled) or on R. A show
// that builds is handed back for the shell to switch to; one that fails
// leaves the playing show alone, and its error is kept for the overlay and
// printed once on stderr.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/load_result.h"
#include "platform/files/files.h"
#include "shell/show_watcher.h"

namespace audio {
class System;
}

namespace sp {

class Show;

// A show and its own view of the sound layer, which outlives it: a show
// built beside the playing one loads and frees its music without touching
// the other's.
struct BuiltShow {
  std::unique_ptr<audio::System> sound;
  std::unique_ptr<Show> show;

  // Made where Show is a complete type: a C++ library may instantiate the
  // members' destructors in any constructor.
  BuiltShow();
  BuiltShow(std::unique_ptr<audio::System> s, std::unique_ptr<Show> w);
  BuiltShow(BuiltShow&&) noexcept;
  // Declared after the sound, the show is destroyed first; the assignment
  // also replaces the show before the sound (the default one would not).
  BuiltShow& operator=(BuiltShow&& other) noexcept;
  ~BuiltShow();  // where Show is a complete type
};

class ShowReloader {
 public:
  // Builds a show from the script as it is now (read again); a failure
  // comes back in `result`.
  using Build = std::function<BuiltShow(LoadResult& result)>;

  explicit ShowReloader(Build build) : build_(std::move(build)) {}

  // From now on the files in `log` (the playing show's) are watched.
  void watch(const files::ReadLog& log) { watcher_.watch(log.entries()); }

  // One turn of the loop: builds a new show when `now` (R was pressed) or a
  // watched file's change has settled. Returns it when it built; an empty
  // one otherwise, a failure kept in message().
  BuiltShow turn(uint32_t nowMs, bool now);

  // The last reload's error, or the last warning; empty for none.
  const std::string& message() const { return message_; }
  void setMessage(std::string message) { message_ = std::move(message); }

 private:
  Build build_;
  ShowWatcher watcher_;
  std::string message_;
};

}  // namespace sp
