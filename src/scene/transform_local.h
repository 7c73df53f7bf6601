// Insides of the object transform shared by the scene's source files.
#pragma once

#include "common/geometry.h"

namespace sp {

// The rotation matrix R of an object or camera (rows; a point turns as row × R).
void rotationMatrixFor(const Angles& angles, double r[3][3]);

}  // namespace sp
