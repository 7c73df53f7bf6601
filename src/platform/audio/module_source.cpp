// Tracker modules through libopenmpt, rendered at the output rate.
#include <libopenmpt/libopenmpt.h>

#include "platform/audio/audio_local.h"

namespace audio {

namespace {

// Owns the libopenmpt handle and destroys it exactly once, which is why copying is deleted.
class ModuleSource final : public Source {
 public:
  explicit ModuleSource(openmpt_module* mod) : mod_(mod) {}
  ~ModuleSource() override { openmpt_module_destroy(mod_); }
  ModuleSource(const ModuleSource&) = delete;
  ModuleSource& operator=(const ModuleSource&) = delete;

  size_t read(float* out, size_t frames) override {
    size_t done = 0;
    while (done < frames) {
      // A call may give fewer frames than asked, so the rest is requested again: after 1000 of
      // 1024, the next call wants 24 and writes at out + 2000.
      const size_t got = openmpt_module_read_interleaved_float_stereo(
          mod_, kRate, frames - done, out + done * kChannels);
      if (got == 0) break;  // end of song: repeat count 0 means no loop
      done += got;
    }
    return done;
  }
  bool seekTicks(int64_t ticks) override {
    // The cast keeps fractions of a second: 50 ticks become 2.5 s, not 2. The position libopenmpt
    // returns is not checked, so the mixer takes each module seek as done.
    openmpt_module_set_position_seconds(mod_, static_cast<double>(ticks) / kTicksPerSecond);
    return true;
  }
  bool setTempo(double factor) override {
    return openmpt_module_ctl_set_floatingpoint(mod_, "play.tempo_factor", factor) != 0;
  }

 private:
  openmpt_module* mod_;
};

}  // namespace

std::unique_ptr<Source> openModule(std::vector<uint8_t> bytes, std::string& reason) {
  if (bytes.empty()) {
    reason = "empty file";
    return nullptr;
  }
  int error = 0;
  const char* message = nullptr;
  // libopenmpt keeps no reference to the buffer after this call, so bytes may be released on
  // return.
  openmpt_module* mod = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, &error, &message, nullptr);
  if (!mod) {
    reason = "not a module libopenmpt can read";
    // The text is copied into reason before libopenmpt's string is freed below.
    if (message && *message) reason += std::string(" (") + message + ")";
    openmpt_free_string(message);
    return nullptr;
  }
  openmpt_free_string(message);
  // The old loader's ramping flag: libopenmpt's own default strength.
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, -1);
  // Playing once lets read() come up short at the song's end, which is how the mixer learns that
  // the piece is over.
  openmpt_module_set_repeat_count(mod, 0);
  return std::make_unique<ModuleSource>(mod);
}

}  // namespace audio
