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
  template <typename F>
  void forEach(F&& f) {
    for (Entry& e : entries_) f(e);
  }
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

// Picture layers drawn again unchanged keep their shaded colours: the first
// draw shades into an entry and blends from it, later ones only blend. The
// key holds every number the shading reads (texels by their content stamp,
// sampling and stage state, colour, coverage and texture planes), so a kept
// colour is the one shading would give again.
//
// Only the busy runs of a row are kept, packed: the quiet runs, whose
// colours leave the target as it was, are known from the row's segments
// alone (keptTriangle). Film grain and masks are mostly quiet, so a show's
// round of such layers takes a fraction of its covered pixels.
struct KeptColours {
  // The busy colours of one band of rows (the rasterizer's threadRows), row
  // after row, each triangle's rows in turn. Written once, by the thread
  // that shades the band.
  struct Band {
    std::unique_ptr<uint32_t[]> colours;
    uint32_t count = 0;
    bool lost = false;  // no memory for them: the band is shaded anew at every draw
  };
  bool shaded = false;  // segments, offsets and bands hold (or are being given) the draw's shading
  uint64_t pixels = 0;  // covered, padding to whole chunks included: the most the colours take
  std::unique_ptr<uint8_t[]> segments;  // a byte per kKeptChunk pixels numbered by starts (keptTriangle)
  std::vector<std::vector<uint32_t>> starts;   // per triangle: each row's first pixel number
  std::vector<std::vector<uint32_t>> offsets;  // per triangle: each row's first colour in its band's
  std::vector<Band> bands;
  uint64_t shadedIn = 0;  // the queue (by number) the shading went into
  uint32_t shadedAt = 0;  // and the shading draw's position in it
  uint64_t queuedIn = 0;  // the last queue a draw of it went into
  uint32_t queuedAt = 0;  // and that draw's position in it
};
// Whether an entry's shading draw is done, so its bands may be read: its
// queue finished, or the drawing threads have done its position in it (the
// queue runs on from frame to frame).
using KeptShadingDone = std::function<bool(const KeptColours&)>;
using KeptPictures = LruCache<std::vector<int64_t>, KeptColours>;
// Counted against the budget: the colours (as many as covered pixels until
// the shading is done: only then are the bands read here), the segments and
// the row tables.
size_t keptBytes(const KeptColours& k, bool shadingDone);
// The entry of key, now the most recently used, or null (budget in bytes,
// which becomes the cache's).
KeptPictures::Entry* keptColours(KeptPictures& cache, const std::vector<int64_t>& key, uint64_t budget);
// Adds value (not yet shaded) under key, which has no entry, evicting
// others until it fits the budget, once every entry's bytes are brought up
// to date; null when it alone would not fit. Whoever shades the entry sets
// its bytes to keptBytes() once shadedIn and shadedAt are set.
KeptPictures::Entry* addKept(KeptPictures& cache, const std::vector<int64_t>& key, KeptColours value,
                             const KeptShadingDone& done);

}  // namespace gfx::raster
