// Saves a surface as a PNG (8-bit RGB), for --shot.
#pragma once

#include <string>

#include "platform/device/device.h"

namespace sp {

// False with *error set when the file cannot be written.
bool writePng(const gfx::Surface& surface, const std::string& path, std::string* error);

}  // namespace sp
