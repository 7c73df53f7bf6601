// A show's own view of the sound layer: everything forwards to the shared
// System except freeing, which stays with the pieces this view loaded.
#include <algorithm>

#include "platform/audio/audio.h"

namespace audio {

namespace {

class Scope final : public System {
 public:
  // The view holds a reference, not ownership: `base` must outlive it, because the destructor
  // still frees pieces through it.
  explicit Scope(System& base) : base_(base) {}
  ~Scope() override { freeAll(); }

  uint32_t version() const override { return base_.version(); }
  LoadOutcome loadModule(std::vector<uint8_t> bytes) override { return keep(base_.loadModule(std::move(bytes))); }
  LoadOutcome loadStream(std::vector<uint8_t> bytes) override { return keep(base_.loadStream(std::move(bytes))); }
  bool start() override { return base_.start(); }
  bool play(Handle piece) override { return base_.play(piece); }
  bool setPosition(Handle piece, int64_t ticks) override { return base_.setPosition(piece, ticks); }
  bool stop(Handle piece) override { return base_.stop(piece); }
  bool seekModule(Handle piece, int64_t ticks) override { return base_.seekModule(piece, ticks); }
  bool setTempo(Handle piece, double factor) override { return base_.setTempo(piece, factor); }
  bool isActive(Handle piece) const override { return base_.isActive(piece); }
  // Frees own_ handle by handle instead of calling the base's freeAll, so pieces loaded through
  // the base or another view are left alone. Clearing the list makes a second call, such as the
  // destructor's, do nothing.
  void freeAll() override {
    for (Handle h : own_) base_.free(h);
    own_.clear();
  }
  bool free(Handle piece) override {
    const auto it = std::find(own_.begin(), own_.end(), piece);
    // A handle this view did not load, or has already freed, gives false and never reaches the
    // base.
    if (it == own_.end()) return false;
    // Forgotten here first, so a later freeAll cannot free the handle a second time.
    own_.erase(it);
    return base_.free(piece);
  }
  void alert(std::string_view caption, std::string_view text) override { base_.alert(caption, text); }
  bool render(std::span<int16_t> out) override { return base_.render(out); }
  bool hasDevice() const override { return base_.hasDevice(); }
  PlayedPosition playedPosition() const override { return base_.playedPosition(); }

 private:
  LoadOutcome keep(LoadOutcome got) {
    // A failed load is handed back unchanged and leaves nothing to free.
    if (got.ok()) own_.push_back(got.handle);
    return got;
  }

  System& base_;
  std::vector<Handle> own_;
};

}  // namespace

std::unique_ptr<System> makeScope(System& base) { return std::make_unique<Scope>(base); }

}  // namespace audio
