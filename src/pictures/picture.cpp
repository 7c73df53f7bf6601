// Picture loads: the texture-loader arguments per kind of load and memory
// policy, and the alpha-mask merge.
#include "pictures/picture.h"

#include <cstring>
#include <optional>

#include "pictures/picture_prefetch.h"
#include "platform/device/pixel_format.h"
#include "platform/image/image.h"

namespace sp {

namespace {

// Loads pictures into textures and merges a separate mask image into a loaded picture's alpha.
// Each load asks the device for its free texture memory and picks full quality only above the
// limit; exactly 3 MiB already counts as low. The request then goes through a prefetched decode if
// one is available, or else the file, and the new texture replaces the old one only once it
// exists. The mask merge takes the same route to a temporary system-memory texture, then rewrites
// the picture's pixels in place.
bool fullQuality(gfx::Device* device) { return device->GetAvailableTextureMem() > kFullQualityTextureMem; }

// Whatever the file's size, the result is one 256 x 256 level; in the 16-bit formats used here its
// pixels take 131072 bytes.
image::TextureRequest reducedRequest(gfx::Format format) {
  image::TextureRequest r;
  r.width = 256;
  r.height = 256;
  r.mipLevels = 1;
  r.format = format;
  return r;
}

LoadResult noDevice(std::string_view file) { return LoadResult::failure(std::string(file), "no device to load on"); }

// The texture of `file` as the texture loader makes it, from the prefetched
// decode when there is one.
LoadResult createTexture(gfx::Device* device, std::string_view file, const image::TextureRequest& request,
                         PicturePrefetch* prefetch, gfx::Texture** texture) {
  if (prefetch) {
    // Taking may block until a worker has finished this file, and it gives up the list entries
    // before it. Loads should therefore follow the list's order, or skipped files are decoded
    // again from disk.
    if (std::optional<image::Image> decoded = prefetch->take(file))
      return image::createTextureFromImage(device, *decoded, file, request, texture);
  }
  return image::createTextureFromFile(device, file, request, texture);
}

// Takes the new texture only on success, so a failed load leaves the picture as it was.
LoadResult loadInto(gfx::Device* device, Picture& picture, std::string_view file, const image::TextureRequest& request,
                    PicturePrefetch* prefetch) {
  gfx::Texture* loaded = nullptr;
  LoadResult result = createTexture(device, file, request, prefetch, &loaded);
  if (!result) return result;
  // The old texture lives until its replacement is ready, so both exist for a moment during a
  // reload. The picture takes over the reference from the loader, and the destructor or the next
  // load releases it.
  if (picture.texture) picture.texture->Release();
  picture.texture = loaded;
  return result;
}

}  // namespace

Picture::~Picture() {
  if (texture) texture->Release();
}

LoadResult Picture::loadPicture(gfx::Device* device, std::string_view file, PicturePrefetch* prefetch) {
  if (!device) return noDevice(file);
  image::TextureRequest request;
  if (fullQuality(device)) {
    request.format = gfx::Format::A8R8G8B8;  // file size, full mip chain
  } else {
    request = reducedRequest(gfx::Format::R5G6B5);
  }
  LoadResult result = loadInto(device, *this, file, request, prefetch);
  // Set only on success, so after a failed reload the name still matches the texture that was
  // kept.
  if (result) fileName = std::string(file);
  return result;
}

LoadResult Picture::loadKeyedPicture(gfx::Device* device, std::string_view file, uint32_t colour,
                                     PicturePrefetch* prefetch) {
  if (!device) return noDevice(file);
  image::TextureRequest request;
  if (fullQuality(device)) {
    request.mipLevels = 1;  // format from the file
  } else {
    // One alpha bit is enough for a colour key, where a pixel is either transparent or opaque.
    request = reducedRequest(gfx::Format::A1R5G5B5);
  }
  // 0x00FF00FF becomes 0xFFFF00FF. This needs a zero top byte: a colour already starting with 0xFF
  // would come out with 0xFE.
  request.colourKey = colour - 0x01000000u;  // 0x00RRGGBB -> opaque 0xFFRRGGBB, wrapping
  return loadInto(device, *this, file, request, prefetch);
}

LoadResult Picture::loadAlphaPicture(gfx::Device* device, std::string_view file, PicturePrefetch* prefetch) {
  if (!device) return noDevice(file);
  image::TextureRequest request;
  if (fullQuality(device)) {
    request.mipLevels = 1;
  } else {
    request = reducedRequest(gfx::Format::A1R5G5B5);
  }
  return loadInto(device, *this, file, request, prefetch);
}

LoadResult Picture::applyAlphaMask(gfx::Device* device, std::string_view file, PicturePrefetch* prefetch) {
  if (!device) return noDevice(file);
  if (!texture) return LoadResult::failure(std::string(file), "no loaded picture to apply the mask to");
  gfx::SurfaceDesc desc;
  if (gfx::failed(texture->GetLevelDesc(0, &desc))) {
    return LoadResult::failure(std::string(file), "picture has no level 0");
  }
  // Returns before the mask is opened, so in low memory a missing mask file is not reported.
  // Memory is measured afresh, so the answer can differ from the one the picture was loaded with.
  if (!fullQuality(device)) return LoadResult::success();

  image::TextureRequest request;
  request.width = desc.width;
  request.height = desc.height;
  request.mipLevels = 1;
  // Fixes the mask at four bytes a pixel with red in bits 16 to 23, which the loop below relies
  // on. System memory lets the CPU lock and read it.
  request.format = gfx::Format::X8R8G8B8;
  request.pool = gfx::Pool::SystemMem;
  gfx::Texture* mask = nullptr;
  LoadResult result = createTexture(device, file, request, prefetch, &mask);
  if (!result) return result;

  gfx::SurfaceDesc maskDesc;
  gfx::LockedRect maskBits, pictureBits;
  // The loop uses the picture's size for both images, so a mask of another size must be refused.
  // The lock comes last in the condition, so no failure here leaves anything to unlock.
  if (gfx::failed(mask->GetLevelDesc(0, &maskDesc)) || maskDesc.width != desc.width ||
      maskDesc.height != desc.height || gfx::failed(mask->LockRect(0, &maskBits, nullptr, 0))) {
    mask->Release();
    return LoadResult::failure(std::string(file), "cannot read the mask");
  }
  if (gfx::failed(texture->LockRect(0, &pictureBits, nullptr, 0))) {
    mask->UnlockRect(0);
    mask->Release();
    return LoadResult::failure(std::string(file), "cannot lock the picture");
  }
  const int bpp = gfx::bytesPerPixel(desc.format);
  for (uint32_t y = 0; y < desc.height; ++y) {
    // Rows are stepped by pitch, not by width times pixel size, because a locked row may have
    // padding after its pixels.
    const uint8_t* maskRow = static_cast<const uint8_t*>(maskBits.bits) + static_cast<ptrdiff_t>(y) * maskBits.pitch;
    uint8_t* row = static_cast<uint8_t*>(pictureBits.bits) + static_cast<ptrdiff_t>(y) * pictureBits.pitch;
    for (uint32_t x = 0; x < desc.width; ++x) {
      uint32_t m;
      std::memcpy(&m, maskRow + static_cast<size_t>(x) * 4, 4);
      uint8_t* p = row + static_cast<size_t>(x) * bpp;
      if (bpp == 4) {
        uint32_t c;
        std::memcpy(&c, p, 4);
        // Mask 0x00804020 over pixel 0xFF112233 gives 0x80112233: the mask's red becomes alpha and
        // the colour is kept.
        c = ((m >> 16) & 0xFF) << 24 | (c & 0x00FFFFFFu);
        std::memcpy(p, &c, 4);
      } else {
        // 16-bit pictures (a render target on a 16-bit display) merge through
        // A8R8G8B8 so the write stays inside the pixel.
        const uint32_t c = ((m >> 16) & 0xFF) << 24 | (gfx::pixelToArgb(desc.format, p) & 0x00FFFFFFu);
        gfx::argbToPixel(desc.format, c, p);
      }
    }
  }
  // Both locks end before the temporary mask is released; the picture keeps its own texture
  // object, now with new alpha.
  texture->UnlockRect(0);
  mask->UnlockRect(0);
  mask->Release();
  return LoadResult::success();
}

}  // namespace sp
