// Author's mode against an editor, in one process. A small show (a script
// and the fixture files it names) plays on the whole-show target's device;
// between frames the input rewrites its files (truncated, garbage, deleted,
// renamed away and back, a folder in a file's place, another file's bytes,
// a flipped byte, another script) and presses R, while the reloader's own
// watcher sees the changes settle on a clock the input moves.
//
// What must hold: a reload that fails leaves the playing show and says one
// line; a show handed back was built whole; and once every file is right
// again, R builds a show that draws at that tick exactly what a fresh start
// of the same files draws, whatever the shows before it left in the device's
// caches.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"
#include "platform/audio/audio.h"
#include "platform/device/device.h"
#include "script/show.h"
#include "shell/show_reload.h"
#include "show_device.h"
#include "show_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Scripts the editor switches between; each loads and plays with the files
// good.
const char* const kScripts[] = {
    "loadscene s k.lws\r\nloadpic p p.png\r\nloadkeymap k k.txt\r\nsetfont k p\r\nloadstream m.wav\r\n"
    "playmusic 0\r\nplayscene s 0 1.0\r\nshowpic p 0 100000 0.6 0.6 0.5 0.5 1.0\r\n"
    "showtext \"ab\" k 0 100000 0.1 0.8 0.1 1.0\r\n",
    "loadscene s plain.lws\r\nloadpic p p.bmp\r\nloadmod m.mod\r\nplaymusic 0\r\nfadefrom 0xFFFFFF 0 200\r\n"
    "playscene s 0 0.5\r\naddpic p 20 300 0.2 0.2 0.3 0.3 0.7\r\n",
    "loadscene a k.lws\nloadscene b plain.lws\nloadpict p 0x000000 p.tga\nloadkeymap k k.txt\nsetfont k p\n"
    "playscene a 0 1.0\nplayscene b 100 1.0\nrepeat 3 40\nshowtext \"h a\" k 0 20 0.1 0.1 0.1 1.0\nendrepeat\n"
    "showpic p 0 400 0.5 0.5 0.4 0.4 1.0\n",
};

// The files the scripts read, which the editor touches.
const char* const kEditable[] = {"show.txt", "k.lws",   "plain.lws", "skin.lwo", "solid.lwo", "smooth.lwo",
                                 "p.png",    "p.bmp",   "p.tga",     "k.txt",    "m.wav",     "m.mod"};
constexpr size_t kEditableCount = sizeof(kEditable) / sizeof(kEditable[0]);

struct Setup : fuzzing::ShowDevice {
  Setup() {
    const fuzzing::DataFolder& folder = fuzzing::dataFolder();
    for (fuzzing::FixtureFile& f : fuzzing::showFixtures()) {
      const fs::path parent = fs::path(f.name).parent_path();
      if (!parent.empty()) folder.makeFolder(parent.string());
      folder.write(f.name, f.bytes);
      all.push_back(std::move(f.bytes));
      for (size_t i = 0; i < kEditableCount; ++i)
        if (f.name == kEditable[i]) good[i] = all.back();
    }
    good[0] = kScripts[0];
    root = fs::path(files::resolve("show.txt")).parent_path();
  }

  // Puts every editable file back as it was, with `script` as the script.
  void restore(const std::string& script) const {
    std::error_code ec;
    for (size_t i = 0; i < kEditableCount; ++i) {
      if (!fs::is_regular_file(root / kEditable[i], ec)) fs::remove_all(root / kEditable[i], ec);
      fuzzing::dataFolder().write(kEditable[i], i == 0 ? script : good[i]);
    }
  }

  std::string good[kEditableCount];
  std::vector<std::string> all;  // every fixture's bytes, damaged ones included
  fs::path root;
};

Setup& setup() {
  static Setup* s = new Setup;  // lives for the whole run
  return *s;
}

// Builds the show from the files as they are now, as the player's reload
// does: the script read again, no progress frames.
sp::BuiltShow build(sp::LoadResult& result) {
  Setup& s = setup();
  const files::FileBytes script = files::readShowFile("show.txt", 1u << 20);
  if (!script.ok()) {
    result = sp::LoadResult::failure("show.txt", files::describe(script.error));
    return {};
  }
  sp::BuiltShow built(audio::makeScope(*s.sound), std::make_unique<sp::Show>());
  sp::ShowSettings settings;
  settings.scriptText = std::string(script.bytes.begin(), script.bytes.end());
  settings.scriptName = "show.txt";
  settings.depthFormat = s.ctx.depthFormat;
  settings.musicFollowsTime = true;
  settings.noProgressFrames = true;
  result = sp::loadShow(*built.show, settings, s.frame(), *built.sound);
  return built;
}

void oneLine(const std::string& s) {
  if (s.empty() || s.find_first_of("\r\n") != std::string::npos) std::abort();
}

// The back buffer after the show draws `tick` on a cleared one.
std::vector<uint32_t> draw(sp::Show& show, double tick) {
  Setup& s = setup();
  gfx::Device& device = *s.ctx.device;
  device.Clear(0, nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, 0x00123456, 1.0f, 0);
  (void)show.runTimeline(s.frame(), tick);
  const gfx::Surface& back = device.backBuffer();
  std::vector<uint32_t> px;
  for (uint32_t y = 0; y < back.height(); ++y)
    for (uint32_t x = 0; x < back.width(); ++x) px.push_back(back.readArgb(x, y));
  return px;
}

// One edit the input chooses, to one of the editable files.
void edit(FuzzedDataProvider& in) {
  Setup& s = setup();
  const size_t which = in.ConsumeIntegralInRange<size_t>(0, kEditableCount - 1);
  const std::string name = kEditable[which];
  const fs::path path = s.root / name;
  const fuzzing::DataFolder& folder = fuzzing::dataFolder();
  const std::string& good = s.good[which];
  std::error_code ec;
  switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0:  // cut short, as a save half-way
      folder.write(name, good.substr(0, in.ConsumeIntegralInRange<size_t>(0, good.size())));
      break;
    case 1:
      folder.write(name, in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 300)));
      break;
    case 2:
      fs::remove_all(path, ec);
      break;
    case 3:
      fs::rename(path, s.root / (name + ".bak"), ec);
      break;
    case 4:  // saved beside and renamed over, as editors save
      folder.write(name + ".tmp", good);
      if (!fs::is_regular_file(path, ec)) fs::remove_all(path, ec);
      fs::rename(s.root / (name + ".tmp"), path, ec);
      break;
    case 5:
      fs::remove_all(path, ec);
      folder.makeFolder(name + "/x");
      break;
    case 6:  // another file's bytes: another kind, or a damaged one
      folder.write(name, s.all[in.ConsumeIntegralInRange<size_t>(0, s.all.size() - 1)]);
      break;
    case 7: {  // one byte changed
      std::string bytes = good;
      if (!bytes.empty()) bytes[in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] = static_cast<char>(in.ConsumeIntegral<uint8_t>());
      folder.write(name, bytes);
      break;
    }
    case 8:
      folder.write("show.txt", kScripts[in.ConsumeIntegralInRange<size_t>(0, std::size(kScripts) - 1)]);
      break;
    default:
      folder.write("show.txt", std::string(kScripts[0]) + "loadpic x missing.bmp\r\n");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  FuzzedDataProvider in(data, size);
  const std::string first = kScripts[in.ConsumeIntegralInRange<size_t>(0, std::size(kScripts) - 1)];
  const std::string last = kScripts[in.ConsumeIntegralInRange<size_t>(0, std::size(kScripts) - 1)];
  s.restore(first);
  const sp::FrameContext frame = s.frame();

  sp::LoadResult result;
  sp::BuiltShow playing;
  files::ReadLog log;
  {
    const files::LoggedReads logging(&log);
    playing = build(result);
  }
  if (!result || !playing.show) std::abort();  // the good files must load
  // Counts the reloader's builds and keeps the last one's outcome.
  int builds = 0;
  bool lastBuilt = false;
  sp::ShowReloader reloader([&](sp::LoadResult& r) {
    ++builds;
    sp::BuiltShow b = build(r);
    lastBuilt = r && b.show;
    return b;
  });
  reloader.watch(log);
  playing.show->keepStartState(frame);

  uint32_t ms = 0;
  double tick = 0;
  const int steps = in.ConsumeIntegralInRange(1, 8);
  for (int i = 0; i < steps && in.remaining_bytes() > 0; ++i) {
    for (int e = in.ConsumeIntegralInRange(0, 3); e > 0; --e) edit(in);
    ms += in.ConsumeIntegralInRange<uint32_t>(0, 400);
    const int before = builds;
    sp::BuiltShow built = reloader.turn(ms, in.ConsumeBool());
    if (built.show) {
      // Handed back only when it built whole.
      if (builds == before || !lastBuilt) std::abort();
      for (const std::string& w : built.show->warnings) oneLine(w);
      built.show->keepStartState(frame);
      playing = std::move(built);
      s.ctx.device->ResourceManagerDiscardBytes(0);
    } else if (builds != before) {
      if (lastBuilt) std::abort();  // a show that built was dropped
      oneLine(reloader.message());
    }
    // Mostly on, sometimes a seek back, as author's mode plays.
    const double next = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(0, 400) : tick + in.ConsumeIntegralInRange(0, 60);
    if (next < tick) playing.show->resetToStart();
    tick = next;
    (void)playing.show->runTimeline(frame, tick);
  }

  // The last good edit, then R: it must build and draw what a fresh start
  // draws at this tick.
  s.restore(last);
  sp::BuiltShow built = reloader.turn(ms + 1000, true);
  if (!built.show) {
    std::fprintf(stderr, "the good files did not build again: %s\n", reloader.message().c_str());
    std::abort();
  }
  built.show->keepStartState(frame);
  playing = std::move(built);
  s.ctx.device->ResourceManagerDiscardBytes(0);
  const std::vector<uint32_t> reloaded = draw(*playing.show, tick);
  playing = {};
  s.ctx.device->ResourceManagerDiscardBytes(0);

  sp::BuiltShow fresh = build(result);
  if (!result || !fresh.show) std::abort();
  fresh.show->keepStartState(frame);
  if (draw(*fresh.show, tick) != reloaded) {
    std::fprintf(stderr, "after reloads the show draws tick %.0f unlike a fresh start\n", tick);
    std::abort();
  }
  fresh = {};
  s.ctx.device->ResourceManagerDiscardBytes(0);
  s.sound->freeAll();
  return 0;
}
