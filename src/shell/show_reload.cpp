#include "shell/show_reload.h"

#include <cstdio>

#include "platform/audio/audio.h"
#include "script/show.h"

namespace sp {

// The show goes before the view of the sound it plays through.
BuiltShow::BuiltShow() = default;
BuiltShow::BuiltShow(std::unique_ptr<audio::System> s, std::unique_ptr<Show> w)
    : sound(std::move(s)), show(std::move(w)) {}
BuiltShow::BuiltShow(BuiltShow&&) noexcept = default;

BuiltShow& BuiltShow::operator=(BuiltShow&& other) noexcept {
  show = std::move(other.show);
  sound = std::move(other.sound);
  return *this;
}

BuiltShow::~BuiltShow() = default;

BuiltShow ShowReloader::turn(uint32_t nowMs, bool now) {
  const bool changed = watcher_.poll(nowMs);
  if (!now && !changed) return {};
  files::ReadLog log;
  LoadResult result;
  BuiltShow built;
  {
    const files::LoggedReads logging(&log);
    built = build_(result);
  }
  if (built.show && result) {
    watcher_.watch(log.entries());
    message_.clear();
    return built;
  }
  // A file the broken show named and the old one did not (a missing one
  // included) is watched too, so fixing it reloads.
  watcher_.add(log.entries());
  message_ = result.message();
  std::fprintf(stderr, "showplayer: %s (the show plays on as it was)\n", message_.c_str());
  return {};
}

}  // namespace sp
