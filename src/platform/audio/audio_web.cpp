// The browser build's sound device: Web Audio.
//
// The mix is made on the page's main thread and played by an AudioWorklet,
// which takes it from a queue of blocks posted to it and reports how many
// frames it has played. The main thread keeps about a third of a second
// queued: the window tops the queue up each time the player gives the
// browser its thread back (once a frame, window_web.cpp), and a timer
// whenever the browser has the thread otherwise.
//
// Browsers start sound only after a click or key. Until the audio context
// runs, the mix advances by the page's clock and is dropped, so the music
// stays where the picture is and is heard from there once sound starts; the
// played count (the clock a show can follow) advances the same way.
#include <emscripten.h>

#include <chrono>
#include <vector>

#include "platform/audio/audio_local.h"

namespace audio {
namespace {

class PageSoundSystem;
PageSoundSystem* current = nullptr;  // the one device the page's timer feeds

}  // namespace
}  // namespace audio

// Mixes `frames` frames into the device's block buffer and returns its
// address (interleaved int16 stereo), or 0 when no device is open.
extern "C" EMSCRIPTEN_KEEPALIVE int16_t* showplayer_audio_mix(int frames);

// Sets up the output: the page's audio context (Module.audioContext when the
// page made one in a click, or a new one that a later click resumes), the
// worklet and the timer that feeds it.
EM_JS(void, sp_audio_open, (int rate, int queued), {
  const now = performance.now();
  const state = {
    produced: 0, consumed: 0, reportMs: now, clockMs: now,
    node: null, played: 0, base: 0, playing: false, timer: 0, closed: false, context: null,
  };
  Module['showplayerAudio'] = state;
  let context = Module['audioContext'];
  try {
    if (!context) {
      context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
      Module['audioContext'] = context;
    }
  } catch (e) {
    context = null;
  }
  state.context = context;
  const resume = () => { if (context && context.state !== 'running') context.resume().catch(() => {}); };
  for (const type of ['click', 'keydown', 'pointerdown']) document.addEventListener(type, resume, { capture: true });

  const processor = `
    class ShowplayerOutput extends AudioWorkletProcessor {
      constructor() {
        super();
        this.blocks = []; this.offset = 0; this.played = 0; this.sinceReport = 0;
        this.port.onmessage = e => this.blocks.push(e.data);
      }
      process(inputs, outputs) {
        const left = outputs[0][0], right = outputs[0][1] || left, n = left.length;
        let i = 0;
        while (i < n && this.blocks.length > 0) {
          const b = this.blocks[0], frames = b.length / 2;
          const take = Math.min(frames - this.offset, n - i);
          for (let k = 0; k < take; ++k) {
            left[i + k] = b[2 * (this.offset + k)];
            right[i + k] = b[2 * (this.offset + k) + 1];
          }
          i += take; this.offset += take; this.played += take;
          if (this.offset === frames) { this.blocks.shift(); this.offset = 0; }
        }
        for (; i < n; ++i) { left[i] = 0; right[i] = 0; }
        this.sinceReport += n;
        if (this.sinceReport >= 512) { this.sinceReport = 0; this.port.postMessage(this.played); }
        return true;
      }
    }
    registerProcessor('showplayer-output', ShowplayerOutput);`;
  if (context && context.audioWorklet) {
    const url = URL.createObjectURL(new Blob([processor], { type: 'application/javascript' }));
    context.audioWorklet.addModule(url).then(() => {
      if (state.closed) return;
      const node = new AudioWorkletNode(context, 'showplayer-output', { numberOfInputs: 0, outputChannelCount: [2] });
      node.port.onmessage = e => {
        state.played = e.data;
        if (!state.playing) return;
        state.consumed = state.base + state.played;
        state.reportMs = performance.now();
      };
      node.connect(context.destination);
      state.node = node;
    }).catch(() => {});
  }

  const block = 1024;
  state.feed = () => {
    if (state.closed) return;
    const now = performance.now();
    const playing = state.node !== null && context.state === 'running';
    // The worklet's count goes on from what was mixed when it starts.
    if (playing && !state.playing) state.base = state.produced - state.played;
    state.playing = playing;
    if (!playing) {
      // Nothing is heard: the mix follows the page's clock and is dropped.
      let due = Math.min(rate, Math.floor((now - state.clockMs) * rate / 1000));
      state.clockMs += due * 1000 / rate;
      for (; due > 0; due -= block) {
        const n = Math.min(block, due);
        if (!_showplayer_audio_mix(n)) return;
        state.produced += n;
      }
      state.consumed = state.produced;
      state.reportMs = now;
      return;
    }
    state.clockMs = now;
    while (state.produced - state.consumed < queued) {
      const at = _showplayer_audio_mix(block);
      if (!at) return;
      const samples = HEAP16.subarray(at >> 1, (at >> 1) + 2 * block);
      const out = new Float32Array(2 * block);
      for (let i = 0; i < out.length; ++i) out[i] = samples[i] / 32768;
      state.node.port.postMessage(out, [out.buffer]);
      state.produced += block;
    }
  };
  state.timer = setInterval(state.feed, 10);
});

EM_JS(void, sp_audio_close, (), {
  const s = Module['showplayerAudio'];
  if (!s) return;
  s.closed = true;
  clearInterval(s.timer);
  if (s.node) s.node.disconnect();
  Module['showplayerAudio'] = null;
});

// produced, heard-by frames, milliseconds since the count, output latency
// in frames, into out[0..3].
EM_JS(void, sp_audio_position, (double* out, int rate), {
  const s = Module['showplayerAudio'];
  if (!s) return;
  const latency = s.context && s.node && s.context.state === 'running'
    ? Math.round(((s.context.outputLatency || 0) + (s.context.baseLatency || 0)) * rate) : 0;
  HEAPF64[out >> 3] = s.produced;
  HEAPF64[(out >> 3) + 1] = s.consumed;
  HEAPF64[(out >> 3) + 2] = performance.now() - s.reportMs;
  HEAPF64[(out >> 3) + 3] = latency;
});

namespace audio {
namespace {

constexpr int kQueuedFrames = 16384;  // about 370 ms: a slow frame or two
constexpr int kMaxBlock = 4096;

class PageSoundSystem final : public MixSystem {
 public:
  PageSoundSystem() : block_(static_cast<size_t>(kMaxBlock) * kChannels) { current = this; }
  ~PageSoundSystem() override {
    sp_audio_close();
    current = nullptr;
  }
  PageSoundSystem(const PageSoundSystem&) = delete;
  PageSoundSystem& operator=(const PageSoundSystem&) = delete;

  void open() { sp_audio_open(kRate, kQueuedFrames); }

  bool start() override {
    mixer_.setRunning(true);
    return true;
  }
  void alert(std::string_view, std::string_view) override {}
  bool render(std::span<int16_t>) override { return false; }
  bool hasDevice() const override { return true; }

  PlayedPosition playedPosition() const override {
    double p[4] = {0, 0, 0, 0};
    sp_audio_position(p, kRate);
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    PlayedPosition position;
    position.frames = static_cast<int64_t>(p[0]);
    // Everything mixed but not yet reported played is still to be heard,
    // and so is what the output itself holds.
    position.latencyFrames = static_cast<int64_t>(p[0] - p[1] + p[3]);
    position.atNanoseconds = now - static_cast<int64_t>(p[2] * 1e6);
    return position;
  }

  int16_t* mix(int frames) {
    if (frames < 1 || frames > kMaxBlock) return nullptr;
    mixer_.mix(block_.data(), static_cast<size_t>(frames));
    return block_.data();
  }

 private:
  std::vector<int16_t> block_;
};

}  // namespace

sp::LoadResult makeDevice(std::unique_ptr<System>& system) {
  auto page = std::make_unique<PageSoundSystem>();
  page->open();
  system = std::move(page);
  return sp::LoadResult::success();
}

}  // namespace audio

int16_t* showplayer_audio_mix(int frames) { return audio::current ? audio::current->mix(frames) : nullptr; }
