// The texture loader on arbitrary bytes of one format. The format's
// signature is put in front of the input (a TGA has none: inputs that would
// be taken for another format are left out), so the fuzzer spends its time
// inside that format's decoder. A decoded picture is made into a texture,
// with the size, mip count, format and colour key taken from the picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/vertex_batch.h"
#include "platform/image/image.h"
#include "shell/device_setup.h"

namespace {

#if defined(FUZZ_IMAGE_FORMAT_jpeg)
constexpr uint8_t kMagic[] = {0xFF, 0xD8, 0xFF};
#elif defined(FUZZ_IMAGE_FORMAT_png)
constexpr uint8_t kMagic[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
#elif defined(FUZZ_IMAGE_FORMAT_bmp)
constexpr uint8_t kMagic[] = {'B', 'M'};
#else
#define FUZZ_IMAGE_NO_MAGIC 1  // TGA: nothing is put in front
#endif

struct DeviceHolder {
  DeviceHolder() {
    sp::DeviceRequest r;
    r.screenWidth = 64;
    r.screenHeight = 48;
    r.fullScreen = false;
    r.settings.displayMode = {64, 48, 60, gfx::Format::X8R8G8B8};
    sp::createDevice(r, nullptr, ctx, batchA, batchB);
  }
  sp::DeviceContext ctx;
  sp::VertexBatch batchA, batchB;
};

gfx::Device* device() {
  static DeviceHolder* holder = new DeviceHolder;  // lives for the whole run
  return holder->ctx.device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
#ifdef FUZZ_IMAGE_NO_MAGIC
  if ((size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) ||
      (size >= 2 && data[0] == 'B' && data[1] == 'M') || (size >= 1 && data[0] == 0x89))
    return -1;
  bytes.assign(data, data + size);
#else
  bytes.assign(std::begin(kMagic), std::end(kMagic));
  bytes.insert(bytes.end(), data, data + size);
#endif
  image::Image decoded;
  if (!image::decode(bytes, "fuzz", decoded)) return 0;

  // Request settings from the picture, so every path of the loader is taken.
  const uint32_t first = decoded.pixels.empty() ? 0 : decoded.pixels.front();
  image::TextureRequest request;
  static constexpr gfx::Format kFormats[] = {gfx::Format::Unknown, gfx::Format::A8R8G8B8, gfx::Format::X8R8G8B8,
                                             gfx::Format::R5G6B5,  gfx::Format::A1R5G5B5, gfx::Format::A4R4G4B4};
  request.format = kFormats[first % 6];
  if (first & 0x100) request.width = 1 + (first >> 20) % 300;
  if (first & 0x200) request.height = 1 + (first >> 12) % 300;
  if (first & 0x400) request.mipLevels = (first >> 16) & 7;
  if (first & 0x800) request.colourKey = first;
  gfx::Texture* texture = nullptr;
  if (image::createTextureFromImage(device(), decoded, "fuzz", request, &texture)) texture->Release();
  return 0;
}
