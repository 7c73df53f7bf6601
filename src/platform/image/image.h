// Texture loading from image files (JPEG, PNG, BMP, TGA), standing in for
// the texture-from-file helper of the show's original platform: decode,
// colour key, point-filter resize, format conversion, mip chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/load_result.h"
#include "platform/device/device.h"

namespace image {

// "Default" for size and mip levels: the file's own size; the full chain.
inline constexpr uint32_t kDefault = 0xFFFFFFFFu;

// Limits on what a file may decode to.
inline constexpr uint32_t kMaxSide = 16384;                  // pixels per side
inline constexpr uint64_t kMaxDecodedBytes = 256ull << 20;   // at 4 bytes a pixel

struct TextureRequest {
  uint32_t width = kDefault;   // pixels, or kDefault for the file's width
  uint32_t height = kDefault;
  uint32_t mipLevels = kDefault;  // kDefault or 0: full chain down to 1 x 1
  uint32_t usage = 0;
  gfx::Format format = gfx::Format::Unknown;  // Unknown: taken from the file
  gfx::Pool pool = gfx::Pool::Managed;
  uint32_t colourKey = 0;  // ARGB incl. alpha; 0 = no key
};

// A decoded picture, A8R8G8B8 row-major, no padding.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;  // the file carries an alpha channel
  std::vector<uint32_t> pixels;
};

// Decodes a whole file image. `name` is used only in the failure.
sp::LoadResult decode(std::span<const uint8_t> bytes, std::string_view name, Image& out);

// Reads the show file `file` (through files::readShowFile), decodes it and
// creates a texture as requested. On success *texture holds a new reference;
// on failure it is untouched and nothing stays allocated.
sp::LoadResult createTextureFromFile(gfx::Device* device, std::string_view file, const TextureRequest& request,
                                     gfx::Texture** texture);

// The same from an already decoded image.
sp::LoadResult createTextureFromImage(gfx::Device* device, const Image& source, std::string_view name,
                                      const TextureRequest& request, gfx::Texture** texture);

}  // namespace image
