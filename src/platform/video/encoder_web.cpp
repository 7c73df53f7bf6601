// The browser build records nothing: video encoding stays with the desktop
// player. Every call fails or does nothing; open() says why.
#include "platform/video/video.h"

namespace video {

// Empty, but it has to be a complete type before the defaulted constructor and destructor below,
// because unique_ptr<Impl> needs that to delete its object. No Impl is created here, so impl_
// stays null.
struct Encoder::Impl {};

const char* knownFileTypes() { return ".mp4, .mov or .mkv"; }

Encoder::Encoder() = default;
Encoder::~Encoder() = default;

sp::LoadResult Encoder::open(const std::string& path, uint32_t, uint32_t, Rational, int, int) {
  return sp::LoadResult::failure(path, "recording is not part of the browser build; record with the desktop player");
}

sp::LoadResult Encoder::addFrame(const uint8_t*, int32_t) { return sp::LoadResult::failure("", "not recording"); }
// Sets the reason and returns -1 together, so a caller that checks for -1 has no picture number to
// pass to fillRows or endFrame.
int Encoder::beginFrame(sp::LoadResult& failure) {
  failure = sp::LoadResult::failure("", "not recording");
  return -1;
}
void Encoder::fillRows(int, const uint8_t*, int32_t, uint32_t, uint32_t) const {}
// False for every box, which agrees with fillOutside and the boxed fillRows doing nothing.
bool Encoder::insetFits(uint32_t, uint32_t, uint32_t, uint32_t) const { return false; }
void Encoder::fillOutside(int, uint32_t, uint32_t, uint32_t, uint32_t) const {}
void Encoder::fillRows(int, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, int32_t, uint32_t,
                       uint32_t) const {}
sp::LoadResult Encoder::endFrame(int) { return sp::LoadResult::failure("", "not recording"); }
sp::LoadResult Encoder::addAudio(std::span<const int16_t>) { return sp::LoadResult::failure("", "not recording"); }
// Succeeds because open() never leaves a file to flush or finish.
sp::LoadResult Encoder::close() { return sp::LoadResult::success(); }
bool Encoder::isOpen() const { return false; }
int64_t Encoder::framesWritten() const { return 0; }
int64_t Encoder::samplesWritten() const { return 0; }

}  // namespace video
