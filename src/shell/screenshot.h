// Saves a surface as a PNG (8-bit RGB), for --shot.
#pragma once

#include <string>

#include "common/load_result.h"
#include "platform/device/device.h"

namespace sp {

// Fails, naming `path`, when the file cannot be written.
LoadResult writePng(const gfx::Surface& surface, const std::string& path);

}  // namespace sp
