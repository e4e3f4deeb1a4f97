#pragma once
// Qt fonts for family numbers; for platform sources only.
#include <QFont>

#include "Fonts.h"

namespace qm::platform {

// A font for the family, size in pixels and face; never antialiased, so that drawing is
// exact to the pixel on every output.
QFont MakeQFont(int16_t family, int size, uint8_t face);
// Changes whenever the family numbers are made anew, so that what was measured with the old
// ones is not taken for the new.
uint32_t FontTableGeneration();

}  // namespace qm::platform
