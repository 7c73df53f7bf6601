// The rasterizer's byte-budgeted cache: what stays, what goes first, and
// that whoever reads a value hears before it goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/raster_cache.h"

namespace gfx::raster {
namespace {

using Cache = LruCache<std::string, int>;

struct Step {
  const char* key;
  size_t bytes;  // 0: look key up instead of adding it
};

struct Case {
  const char* name;
  EvictFirst order;
  size_t budget;
  std::vector<Step> steps;
  std::string evicted;  // keys whose values went, in order
  std::string kept;     // keys still there
  size_t hot = 0;
};

TEST(LruCache, KeepsWhatFitsAndEvictsInItsOrder) {
  const Case cases[] = {
      {"least recent goes first", EvictFirst::LeastRecent, 10, {{"a", 4}, {"b", 4}, {"a", 0}, {"c", 4}}, "b", "ac"},
      {"least recent until it fits", EvictFirst::LeastRecent, 10, {{"a", 3}, {"b", 3}, {"c", 3}, {"d", 7}}, "ab", "cd"},
      {"largest goes first", EvictFirst::Largest, 10, {{"a", 6}, {"b", 2}, {"c", 2}, {"d", 3}}, "a", "bcd"},
      {"equal sizes: least recent", EvictFirst::Largest, 10, {{"a", 5}, {"b", 5}, {"a", 0}, {"c", 1}}, "b", "ac"},
      {"too large alone still stays", EvictFirst::LeastRecent, 10, {{"a", 2}, {"b", 2}, {"c", 20}}, "ab", "c"},
      {"a round too long: the most recent but the hot goes", EvictFirst::RecentBeyondHot, 12,
       {{"a", 4}, {"b", 4}, {"c", 4}, {"d", 4}}, "b", "acd", 1},
      {"only hot ones: least recent", EvictFirst::RecentBeyondHot, 8, {{"a", 4}, {"b", 4}, {"c", 4}}, "a", "bc", 2},
  };
  for (const Case& c : cases) {
    Cache cache(c.budget, c.order, c.hot);
    std::string evicted;
    cache.beforeChange = [&](int& v) { evicted += static_cast<char>(v); };
    for (const Step& s : c.steps) {
      if (s.bytes == 0) {
        ASSERT_NE(cache.find(s.key), nullptr) << c.name;
      } else {
        cache.add(s.key, s.bytes).value = s.key[0];
      }
    }
    EXPECT_EQ(evicted, c.evicted) << c.name;
    std::string kept;
    for (char k = 'a'; k <= 'z'; ++k)
      if (cache.find(std::string(1, k))) kept += k;
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(LruCache, HandsEvictedValuesToReclaimBeforeTheyGo) {
  Cache cache(4, EvictFirst::LeastRecent);
  cache.add("a", 3).value = 7;
  int reclaimed = 0;
  cache.add("b", 3, [&](int& v) { reclaimed = v; });
  EXPECT_EQ(reclaimed, 7);
  EXPECT_EQ(cache.size(), 1u);
}

// A kept layer counts as many colours as it covers until the queue that
// shades it is done, and then only the busy ones it kept: a round of mostly
// quiet layers fits where their covered pixels would not, and no count is
// read while the threads still write it.
TEST(KeptPictures, CountBusyColoursOnceTheirShadingIsDone) {
  struct Round {
    const char* name;
    uint64_t queueOfOthers;  // the queue the next layers are added in
    bool firstStays;
  };
  const Round rounds[] = {{"shading done", 2, true}, {"still shading", 1, false}};
  for (const Round& c : rounds) {
    KeptPictures cache(0, EvictFirst::LeastRecent);
    const auto layer = [](uint32_t busy, uint64_t queue) {
      KeptColours k;
      k.shaded = true;
      k.pixels = 1024;
      k.starts.resize(1);
      k.offsets.resize(1);
      k.bands.resize(1);
      k.bands[0].count = busy;
      k.shadedIn = queue;
      return k;
    };
    // Room for two layers counted whole, and a little more.
    cache.setBudget(2 * keptBytes(layer(0, 1), false) + 1024);
    uint64_t queue = 1;  // the queue now being drawn: its shadings are not done
    const KeptShadingDone done = [&queue](const KeptColours& e) { return e.shadedIn != queue; };
    ASSERT_NE(addKept(cache, {1}, layer(64, queue), done), nullptr) << c.name;
    queue = c.queueOfOthers;
    ASSERT_NE(addKept(cache, {2}, layer(64, queue), done), nullptr) << c.name;
    ASSERT_NE(addKept(cache, {3}, layer(64, queue), done), nullptr) << c.name;
    EXPECT_EQ(cache.find({1}) != nullptr, c.firstStays) << c.name;
  }
}

}  // namespace
}  // namespace gfx::raster
