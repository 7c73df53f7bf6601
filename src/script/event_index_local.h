// Finding the events of an interval list that are live at a time (start <= t
// <= end) without walking the whole list each frame: repeat blocks make lists
// of tens of thousands of short events, of which a frame draws a handful.
//
// The timeline is cut into blocks of kBlockTicks. An event spanning at most
// kMaxBlocks blocks is filed under each of them; a longer one goes to a short
// list of long events checked every time. A query merges the candidates of
// t's block with the long events in list order and applies the exact test,
// so the result is the same as the full walk: every live event is a
// candidate, and the test is the one the walk applies. Times the blocks do
// not cover (not-a-number, beyond any tick) fall back to the full walk.
//
// The index is built on first use and again whenever the list grows; an
// event's start and end must not change after that (the runner never
// changes them).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "script/events.h"

namespace sp {

template <typename T>
class EventIndex {
 public:
  // The events of `list` with start <= t <= end, in list order, into `out`
  // (cleared first).
  void collect(const TypedEventList<T>& list, double t, std::vector<const T*>& out) {
    out.clear();
    if (list.count() != builtCount_ || list.head != builtHead_ || list.tail != builtTail_) build(list);
    if (!(std::fabs(t) < kIndexedRange)) {
      for (const T* e : events_)
        if (live(*e, t)) out.push_back(e);
      return;
    }
    const auto block = static_cast<int64_t>(std::floor(t / kBlockTicks));
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<int64_t, int32_t>{block, INT32_MIN});
    auto longIt = longEvents_.begin();
    for (;;) {
      const bool more = it != entries_.end() && it->first == block;
      const bool moreLong = longIt != longEvents_.end();
      if (!more && !moreLong) break;
      int32_t i;
      if (more && (!moreLong || it->second < *longIt)) {
        i = (it++)->second;
      } else {
        i = *longIt++;
      }
      const T* e = events_[static_cast<size_t>(i)];
      if (live(*e, t)) out.push_back(e);
    }
  }

 private:
  static constexpr double kBlockTicks = 64.0;
  static constexpr int64_t kMaxBlocks = 4;
  static constexpr double kIndexedRange = 1e15;  // ticks; int32 events lie far inside

  // The runner's test, written as it always was so that NaN behaves the same.
  static bool live(const T& e, double t) { return !(e.start > t || t > e.end); }

  static int64_t blockOf(int32_t tick) {
    return static_cast<int64_t>(std::floor(static_cast<double>(tick) / kBlockTicks));
  }

  void build(const TypedEventList<T>& list) {
    events_.clear();
    entries_.clear();
    longEvents_.clear();
    for (int i = 0; const T* e = list.at(i); ++i) events_.push_back(e);
    for (size_t i = 0; i < events_.size(); ++i) {
      const T& e = *events_[i];
      if (e.end < e.start) continue;  // never live at a number
      const int64_t first = blockOf(e.start), last = blockOf(e.end);
      if (last - first >= kMaxBlocks) {
        longEvents_.push_back(static_cast<int32_t>(i));
        continue;
      }
      for (int64_t b = first; b <= last; ++b) entries_.emplace_back(b, static_cast<int32_t>(i));
    }
    std::sort(entries_.begin(), entries_.end());
    builtCount_ = list.count();
    builtHead_ = list.head;
    builtTail_ = list.tail;
  }

  std::vector<const T*> events_;                      // list order
  std::vector<std::pair<int64_t, int32_t>> entries_;  // (block, index into events_), sorted
  std::vector<int32_t> longEvents_;                   // indexes into events_, rising
  int builtCount_ = -1;
  TimelineEvent* builtHead_ = nullptr;
  TimelineEvent* builtTail_ = nullptr;
};

// The indexes the runner keeps, with the per-frame lists they fill (kept to
// spare an allocation per frame).
struct RunnerIndexes {
  EventIndex<PictureLayerEvent> pictureLayers;
  EventIndex<RotatePicEvent> rotatePics;
  EventIndex<ShowTextEvent> showTexts;
  EventIndex<RenderInPicEvent> renderInPics;
  std::vector<const PictureLayerEvent*> livePictureLayers;
  std::vector<const RotatePicEvent*> liveRotatePics;
  std::vector<const ShowTextEvent*> liveShowTexts;
  std::vector<const RenderInPicEvent*> liveRenderInPics;
};

}  // namespace sp
