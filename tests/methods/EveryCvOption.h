#pragma once
// A CV with every option of its line set, to many digits: with its cycles and duration its
// line runs past 255 characters, its last flags and "Dur=" at the end.
#include "ProtTree.h"

namespace qm::test {

inline void SetEveryCvOption(CvParams& c) {
  c.CvStart = -0.01234567;
  c.CvRev1 = 0.1234567;
  c.CvRev2 = -0.1234567;
  c.CvRate = 1.234567;
  c.CvRevInc1 = -0.001234567;
  c.CvRevInc2 = 0.001234567;
  c.CvRateInc = -0.01234567;
  c.AMin = 0.01234567;
  c.AMax = 0.1123456;
  c.CMin = -0.01234567;
  c.CMax = -0.1123456;
  c.CvRange = c.BCursors = c.EndCycle = 1;
}

}  // namespace qm::test
