// Insides of the texture loader: one decoder per file format, each filling an
// Image of A8R8G8B8 pixels or returning a short lower-case reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/image/image.h"

namespace image {

// Empty string on success, else the reason. Each decoder checks the size
// limits before it allocates pixels.
std::string decodeJpeg(const uint8_t* data, size_t size, Image& out);
std::string decodePng(const uint8_t* data, size_t size, Image& out);
std::string decodeBmp(const uint8_t* data, size_t size, Image& out);
std::string decodeTga(const uint8_t* data, size_t size, Image& out);

// Empty when a picture of this size may be decoded, else the reason.
std::string checkDimensions(uint64_t width, uint64_t height);

}  // namespace image
