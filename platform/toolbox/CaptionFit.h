#pragma once
// Buttons keep the width their layout gives them; a caption longer than that is set in a
// smaller font instead of being cut at both ends.
#include <cstdint>
#include <string_view>

namespace qm::platform {

// The point size at which `caption` (Mac Roman) fits a push button `width` pixels wide: the
// application's button font size when it fits already, never below 7 points.
double FittedCaptionPointSize(std::string_view caption, int32_t width);

// The width of a push button that shows `caption` (Mac Roman) whole in the application's button
// font; 0 when there is no application to measure with.
int32_t CaptionButtonWidth(std::string_view caption);

}  // namespace qm::platform
