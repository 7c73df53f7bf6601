// Choosing among a list's started events.
#pragma once

#include "script/events.h"

namespace sp {

template <typename T>
struct LatestStarted {
  const T* latest = nullptr;     // the started event with the smallest t - start
  const T* displaced = nullptr;  // the candidate `latest` replaced during the scan
};

// An event has started when start <= t. A later event replaces the candidate
// only when its t - start is strictly smaller, so among equal starts the
// first in the list wins.
template <typename T>
LatestStarted<T> latestStarted(const TypedEventList<T>& list, double t) {
  LatestStarted<T> r;
  double best = 0;
  for (int i = 0; const T* e = list.at(i); ++i) {
    if (e->start > t) continue;
    const double age = t - e->start;
    if (!r.latest || age < best) {
      r.displaced = r.latest;
      r.latest = e;
      best = age;
    }
  }
  return r;
}

}  // namespace sp
