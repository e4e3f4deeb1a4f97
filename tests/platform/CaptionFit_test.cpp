#include <gtest/gtest.h>

#include "CaptionFit.h"

namespace {

using qm::platform::FittedCaptionPointSize;

TEST(CaptionFit, LongCaptionsShrinkShortOnesKeepTheButtonFont) {
  const double normal = FittedCaptionPointSize("OK", 80);
  ASSERT_GT(normal, 0);
  EXPECT_EQ(FittedCaptionPointSize("Set Defaults", 400), normal);
  // A caption far wider than its button (whatever fonts the test machine has).
  const double shrunk = FittedCaptionPointSize("Save and Exit and Save Again", 80);
  EXPECT_LT(shrunk, normal);
  EXPECT_GE(shrunk, 7.0);
  EXPECT_LE(FittedCaptionPointSize("Save and Exit and Save Again", 40), shrunk);
}

}  // namespace
