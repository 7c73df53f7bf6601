// What the rasterizer keeps between draws: ARGB copies of textures the fast
// walker cannot read directly, texel pairs of textures drawn in perspective,
// neutral maps of picture-layer textures, and the colours of picture layers
// drawn again unchanged (raster_local.h). All four are one kind of cache,
// least recently used and byte-budgeted, whose budget and eviction order are
// parameters.
//
// Entries are keyed on a surface's content stamp where they are made from
// its texels, so a changed texture is never served stale. Queued draws may
// still read what an entry holds: its owner is told before it changes or
// goes (beforeChange) and finishes that work first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/device/raster_local.h"

namespace gfx::raster {

// Which entry goes first when the cache is over its budget.
enum class EvictFirst : uint8_t {
  LeastRecent,  // the one used longest ago
  Largest,      // the one counting the most bytes; of equals, the least recent
  // The most recently used after the `hot` most recent. For entries used in
  // rounds longer than the budget holds (layers cycled through), where the
  // least recent is always the next one needed: the older entries then stay
  // for the next round while the hot ones, in use now, stay too.
  RecentBeyondHot,
};

template <typename Key, typename Value>
class LruCache {
 public:
  struct Entry {
    Key key;
    Value value;
    size_t bytes = 0;  // what it counts against the budget; its user keeps this current
  };

  // hot: how many of the most recently used RecentBeyondHot spares.
  LruCache(size_t budget, EvictFirst order, size_t hot = 0) : budget_(budget), order_(order), hot_(hot) {}

  // Called with a value handed out before it changes or goes.
  std::function<void(Value&)> beforeChange;

  size_t budget() const { return budget_; }
  // Takes effect at the next add().
  void setBudget(size_t bytes) { budget_ = bytes; }

  // key's entry, now the most recently used; null when there is none.
  Entry* find(const Key& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front();
      }
    }
    return nullptr;
  }

  // Adds key (which has no entry) as the most recently used, counting
  // bytes, once others are evicted until all fit the budget; the new entry
  // stays even when it alone does not fit. Each evicted value is handed to
  // reclaim, when given, just before it goes.
  Entry& add(Key key, size_t bytes, const std::function<void(Value&)>& reclaim = {}) {
    size_t total = bytes;
    for (const Entry& e : entries_) total += e.bytes;
    while (total > budget_ && !entries_.empty()) {
      auto victim = std::prev(entries_.end());
      if (order_ == EvictFirst::RecentBeyondHot && entries_.size() > hot_) victim = std::next(entries_.begin(), hot_);
      if (order_ == EvictFirst::Largest) {
        for (auto it = victim; it != entries_.begin();) {
          --it;
          if (it->bytes > victim->bytes) victim = it;
        }
      }
      if (beforeChange) beforeChange(victim->value);
      if (reclaim) reclaim(victim->value);
      total -= victim->bytes;
      entries_.erase(victim);
    }
    Entry& e = entries_.emplace_front();
    e.key = std::move(key);
    e.bytes = bytes;
    return e;
  }

  size_t size() const { return entries_.size(); }
  // Drops every entry (each handed to beforeChange first).
  void clear() {
    if (beforeChange)
      for (Entry& e : entries_) beforeChange(e.value);
    entries_.clear();
  }

 private:
  size_t budget_;
  EvictFirst order_;
  size_t hot_;
  std::list<Entry> entries_;  // most recently used first
};

// ---------------------------------------------------------------- the four caches

struct TextureCopy {
  uint64_t stamp = 0;
  std::vector<uint32_t> texels;  // rows of the surface's width
};
using TextureCopies = LruCache<const Surface*, TextureCopy>;
// The surface's texels as ARGB, made anew when they changed.
const uint32_t* textureCopy(TextureCopies& cache, const Surface& s);

// A texture's texels in pairs, one above the other, for bilinear samples
// that read their four texels at once (DrawSetup::pairs): about twice the
// texture's size. wrap: rows and columns past the edges wrap, else they
// repeat the edge's.
struct TexelPairs {
  uint64_t stamp = 0;
  std::vector<uint64_t> entries;  // rows -1 to height - 1, columns -1 to width
  int64_t pitch = 0;              // entries a row: width + 2
  const uint64_t* origin() const { return entries.data() + pitch + 1; }  // texel (0, 0)
};
using TexelPairCache = LruCache<std::pair<const Surface*, bool>, TexelPairs>;
// The surface's pairs (its texels: rows of pitch uint32s, orMask ORed in),
// made anew when they changed; null when they alone would not fit the
// cache's budget.
const TexelPairs* texelPairs(TexelPairCache& cache, const Surface& surface, bool wrap, const uint32_t* texels,
                             int64_t pitch, uint32_t orMask);

struct NeutralEntry {
  uint64_t stamp = 0;
  NeutralMap map;
};
using NeutralMaps = LruCache<std::pair<const Surface*, NeutralMap::Kind>, NeutralEntry>;
// The surface's map of kind, built from its texels (rows of pitch uint32s,
// orMask ORed in) when there is none or they changed.
const NeutralMap* neutralMap(NeutralMaps& cache, const Surface& surface, NeutralMap::Kind kind, const uint32_t* texels,
                             int64_t pitch, uint32_t orMask);

struct FreeKept {
  void operator()(uint32_t* p) const;
};
using KeptBuffer = std::unique_ptr<uint32_t[], FreeKept>;
// Room for `count` kept colours, or null. Large buffers sit on huge pages
// where the kernel gives them: a layer's first shading writes megabytes of
// new memory, and on small pages the faults took a fifth of such a frame.
KeptBuffer allocateKept(size_t count);

// Picture layers drawn again unchanged keep their shaded colours: the first
// draw shades into an entry and blends from it, later ones only blend. The
// key holds every number the shading reads (texels by their content stamp,
// sampling and stage state, colour, coverage and texture planes), so a kept
// colour is the one shading would give again.
struct KeptColours {
  bool shaded = false;  // colours hold the draw's shading
  // At least as many as covered pixels; not zeroed, as shading writes them all.
  KeptBuffer colours;
  std::unique_ptr<uint8_t[]> segments;  // a byte per kKeptChunk colours (keptTriangle)
  size_t capacity = 0;
  std::vector<std::vector<uint32_t>> starts;  // per triangle
  uint64_t queuedIn = 0;                      // the last queue (by number) a draw of it went into
  uint32_t queuedAt = 0;                      // and that draw's position in it
};
using KeptPictures = LruCache<std::vector<int64_t>, KeptColours>;
// Counted against the budget: the colours' bytes.
inline size_t keptBytes(const KeptColours& k) { return k.capacity * 4; }
// The entry of key, made (not yet shaded) when there is none; null when the
// colours of a draw of this many pixels would not fit the budget (bytes,
// which becomes the cache's). Whoever changes the capacity sets the entry's
// bytes to keptBytes().
KeptPictures::Entry* keptColours(KeptPictures& cache, const std::vector<int64_t>& key, uint64_t pixels,
                                 uint64_t budget);

}  // namespace gfx::raster
