// A show on a headless device of its own, with files written into a fresh
// folder that the show's paths resolve against.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "output/vertex_batch.h"
#include "platform/audio/audio.h"
#include "platform/files/files.h"
#include "script/show.h"
#include "shell/device_setup.h"
#include "support/bmp.h"
#include "support/scene_text.h"

namespace sp::testing {

// Keeps a copy of every presented frame.
class FrameRecorder : public gfx::Presenter {
 public:
  void present(const gfx::Surface& back) override {
    Frame f{back.width(), back.height(), {}};
    for (uint32_t y = 0; y < back.height(); ++y)
      for (uint32_t x = 0; x < back.width(); ++x) f.pixels.push_back(back.readArgb(x, y) & 0xFFFFFF);
    frames.push_back(std::move(f));
  }
  struct Frame {
    uint32_t width, height;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
  };
  std::vector<Frame> frames;
};

// Scripts are written with CR LF line ends, as the show's own.
inline std::string crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class ShowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("show-test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
    files::setDataRoot(dir_.string());
    sound_ = audio::create(audio::Output::Headless).system;
  }
  void TearDown() override {
    show_.reset();
    releaseDevice(ctx_, batchA_, batchB_);
    files::setDataRoot("");
    std::filesystem::remove_all(dir_);
  }

  // Makes the device and a show wired to it, as the shell does.
  Show& makeShow(const std::string& script, int width = 64, int height = 48,
                 const std::function<void(gfx::DeviceSettings&)>& tweak = {}) {
    DeviceRequest r;
    r.screenWidth = width;
    r.screenHeight = height;
    r.fullScreen = false;
    r.settings.displayMode = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 60,
                              gfx::Format::X8R8G8B8};
    if (tweak) tweak(r.settings);
    EXPECT_EQ(createDevice(r, &frames_, ctx_, batchA_, batchB_), gfx::kOk);
    frame_ = FrameContext{ctx_.device, &batchA_, &batchB_, width, height, nullptr};
    settings_ = ShowSettings{};
    settings_.scriptText = crlf(script);
    settings_.scriptName = "test";
    settings_.depthFormat = ctx_.depthFormat;
    show_ = std::make_unique<Show>();
    show_->scriptText = *settings_.scriptText;
    show_->scriptName = "test";
    return *show_;
  }
  // Loads the show makeShow made, with settings_.
  LoadResult init(Show& show) { return loadShow(show, settings_, frame_, *sound_); }

  std::string path(const std::string& rel) const { return (dir_ / rel).string(); }

  void writeFile(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << bytes;
  }

  // A 24-bit BMP whose pixels come from f(x, y) -> 0xRRGGBB.
  void writeBmp(const std::string& rel, int w, int h, const std::function<uint32_t(int, int)>& f) const {
    writeFile(rel, bmp24(w, h, f));
  }

  // A scene with a light, a camera and nothing else.
  void writeEmptyScene(const std::string& rel) const { writeFile(rel, sceneText()); }

  gfx::Surface& backBuffer() { return ctx_.device->backBuffer(); }
  uint32_t pixel(uint32_t x, uint32_t y) { return backBuffer().readArgb(x, y) & 0xFFFFFF; }

  std::filesystem::path dir_;
  std::unique_ptr<audio::System> sound_;
  FrameRecorder frames_;
  DeviceContext ctx_;
  VertexBatch batchA_, batchB_;
  FrameContext frame_;
  ShowSettings settings_;
  std::unique_ptr<Show> show_;
};

}  // namespace sp::testing
