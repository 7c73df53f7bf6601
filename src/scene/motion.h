// Key-frame motion shared by objects, lights and the camera.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace sp {

// One key of a motion, as the scene file's key line gives it. Positions are
// in file units (evaluation multiplies them by 100); angles in degrees.
struct MotionKey {
  enum Channel { X, Y, Z, Heading, Pitch, Bank, ScaleX, ScaleY, ScaleZ, kChannels };
  std::array<double, kChannels> value{};  // in the Channel order above
  double frame = 0;                       // scene frame of the key
};

// A motion's keys in file order (frames expected to increase). Shared, never
// changed after reading: a key switch hands the same keys to another scene.
struct KeyTrack {
  std::shared_ptr<const std::vector<MotionKey>> keys;

  size_t size() const { return keys ? keys->size() : 0; }
  bool empty() const { return size() == 0; }
  const MotionKey* data() const { return keys ? keys->data() : nullptr; }
};

// Channel values of a motion at one time; positions already × 100.
using ChannelValues = std::array<double, MotionKey::kChannels>;

// The nine channels at scene time t (frames), by the key-frame rule:
// exactly on a key → that key; after the last key → the last key; before the
// first key → no value (the owner keeps its current values). Between keys:
// Newton's divided differences through 2 keys (n = 2), 3 keys (second interval
// or last interval) or the 4 keys around t. Where two keys share a frame the
// division by zero is avoided by taking the later key's values.
// `count` may be 0 (no value). Positions come out × 100.
std::optional<ChannelValues> interpolateChannels(const MotionKey* keys, size_t count, double t);
inline std::optional<ChannelValues> interpolateChannels(const KeyTrack& track, double t) {
  return interpolateChannels(track.data(), track.size(), t);
}

}  // namespace sp
