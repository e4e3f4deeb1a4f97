#pragma once
// Buttons keep the width their layout gives them; a caption longer than that is set in a
// smaller font instead of being cut at both ends.
#include <cstdint>
#include <string_view>

namespace qm::platform {

// The point size at which `caption` (Mac Roman) fits a push button `width` pixels wide: the
// application's button font size when it fits already, never below 7 points.
double FittedCaptionPointSize(std::string_view caption, int32_t width);

}  // namespace qm::platform
