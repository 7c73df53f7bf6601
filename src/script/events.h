// The timeline's event records and the list that holds each kind.
//
// All ticks are int32 and already shifted by the `timeadd` offset and the
// `repeat` pass that produced the record. Records are made by the timeline
// parser and live as long as the show. What the runner changes (a key
// switch's `applied`, a setting's or music switch's `done`, and in one
// cross-fade case `frameOffset`) sits in a small play-state base of its own,
// which the show keeps as loading left it and puts back on a seek. The
// runner reads the lists through const: those play-state fields are
// `mutable`, so they are the only fields of an event it can write.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/linked_list.h"

namespace sp {

// Longest name or text a script line may give.
inline constexpr size_t kMaxNameLength = 255;

class TimelineEvent {
 public:
  virtual ~TimelineEvent() = default;
  // The name lists are searched by; null for records without one.
  virtual const char* name() const { return nullptr; }

  TimelineEvent* next = nullptr;
};

// A list of events that owns them. `at` keeps a cursor, so walking with
// rising indexes costs one step per item.
class EventList : public OwningList<TimelineEvent> {
 public:
  virtual ~EventList() = default;

  // Null when i < 0 or i >= count().
  TimelineEvent* at(int i) const;
  // First item whose name() equals `name` exactly (case-sensitive), or null.
  TimelineEvent* findByName(std::string_view name) const;

  // Where the last `at` stopped: a walk cache, not part of the list.
  mutable TimelineEvent* cursor = nullptr;
  mutable int cursorIndex = 0;
};

// The typed view of a list whose items are all of one record type. A const
// list gives const items.
template <typename T>
class TypedEventList : public EventList {
 public:
  T* at(int i) { return static_cast<T*>(EventList::at(i)); }
  const T* at(int i) const { return static_cast<const T*>(EventList::at(i)); }
  T* findByName(std::string_view n) { return static_cast<T*>(EventList::findByName(n)); }
  const T* findByName(std::string_view n) const { return static_cast<const T*>(EventList::findByName(n)); }
  T* append(std::unique_ptr<T> e) { return static_cast<T*>(EventList::append(std::move(e))); }
};

// The events' play states (see the note above).
struct FrameOffsetState {
  mutable int32_t frameOffset = 0;  // scene frame at `start`
};
struct AppliedState {
  mutable bool applied = false;
};
struct DoneState {
  mutable bool done = false;
};

struct PlaySceneEvent : TimelineEvent, FrameOffsetState {
  std::string sceneName;
  int32_t start = 0;
  double speed = 0;         // scene frames per tick
};

struct CrossfadeEvent : PlaySceneEvent {
  int32_t end = 0;
};

struct RenderInPicEvent : CrossfadeEvent {
  std::string pictureName;
};

struct SwitchKeysEvent : TimelineEvent, AppliedState {
  std::string sceneName;  // the key set
  int32_t start = 0;
};

// x, y: centre; width, height: size; all screen fractions. opacity 0..1.
struct LayerValues {
  double x = 0, y = 0, width = 0, height = 0, opacity = 0;
};

struct PictureLayerEvent : TimelineEvent {
  std::string pictureName;
  int32_t start = 0, end = 0;
  LayerValues from, to;
  int32_t additive = 0;  // 0 showpic (alpha-blended), 1 addpic (added)
};

// x: left edge, y: top edge, size: glyph height; screen fractions.
struct TextValues {
  double x = 0, y = 0, size = 0, opacity = 0;
};

struct ShowTextEvent : TimelineEvent {
  std::string text;  // the literal text (quoted) or a TextResource's name
  std::string keyMapName;
  int32_t start = 0, end = 0;
  TextValues from, to;
  int32_t quoted = 0;
};

struct RotatePicEvent : TimelineEvent {
  std::string pictureName;
  int32_t start = 0, end = 0;
  double pivotX = 0, pivotY = 0;  // screen fractions
  double angleFrom = 0, angleTo = 0;  // degrees, counter-clockwise
};

struct FadeEvent : TimelineEvent {
  uint32_t colour = 0;  // 0x00RRGGBB
  int32_t start = 0, end = 0;
  double maxOpacity = 1.0;
  int32_t fromColour = 0;  // 0 fadeto (towards the colour), 1 fadefrom (away from it)
};

struct SceneSettingEvent : TimelineEvent, DoneState {
  std::string sceneName;
  int32_t start = 0;
  int32_t kind = 0;  // 0 hidetranspinfog, 1 flaresize, 2 slowflares
  uint8_t flag = 0;
  double size = 0;
};

struct RotTextureEvent : SceneSettingEvent {
  std::array<double, 3> rate{};  // degrees per tick added to the mapping angles
  std::string surfaceName;
  int32_t end = 0;
};

struct SwitchMusicEvent : TimelineEvent, DoneState {
  std::string fileName;
  int32_t start = 0;
};

}  // namespace sp
