// The live-event index must give exactly what a walk of the whole list gives:
// the same events in list order, at block edges, for long and reversed
// events, for times outside every block and after the list grows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "script/event_index_local.h"

namespace sp {
namespace {

std::vector<const PictureLayerEvent*> walk(const TypedEventList<PictureLayerEvent>& list, double t) {
  std::vector<const PictureLayerEvent*> out;
  for (int i = 0; const PictureLayerEvent* e = list.at(i); ++i)
    if (!(e->start > t || t > e->end)) out.push_back(e);
  return out;
}

void add(TypedEventList<PictureLayerEvent>& list, int32_t start, int32_t end) {
  auto e = std::make_unique<PictureLayerEvent>();
  e->start = start;
  e->end = end;
  list.append(std::move(e));
}

TEST(EventIndex, GivesTheWalksEventsInListOrder) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  TypedEventList<PictureLayerEvent> list;
  // Short, block-edge, long, reversed, zero-length, negative and extreme events,
  // not sorted by start.
  const int32_t spans[][2] = {{0, 24400}, {63, 64}, {64, 64}, {-1, 0}, {-130, -65}, {5, 3},   {200, 100},
                              {0, 255},   {0, 256}, {10, 11}, {1, 2},  {kMin, kMin}, {kMax, kMax},
                              {kMin, kMax}, {127, 128}, {1205, 24400}, {-64, -64}, {1000, 1000}};
  for (const auto& s : spans) add(list, s[0], s[1]);
  for (int i = 0; i < 200; ++i) add(list, 1000 + 20 * i, 1001 + 20 * i);

  EventIndex<PictureLayerEvent> index;
  std::vector<const PictureLayerEvent*> got;
  const double nan = std::nan("");
  std::vector<double> times = {nan, -1e300, 1e300, -2147483648.0, 2147483647.0, 2147483647.5, -0.5, 0.0,
                               1e16, -1e16};
  for (double t = -200; t < 5200; t += 0.25) times.push_back(t);
  for (double t : times) {
    index.collect(list, t, got);
    EXPECT_EQ(got, walk(list, t)) << "t = " << t;
  }

  // A list that grows after the first frame is indexed again.
  add(list, 3, 4);
  for (double t : {3.0, 3.5, 4.0, 4.5}) {
    index.collect(list, t, got);
    EXPECT_EQ(got, walk(list, t)) << "t = " << t;
  }
}

}  // namespace
}  // namespace sp
