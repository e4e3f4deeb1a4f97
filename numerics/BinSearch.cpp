/*
 * Keeps two tried values, low and high, each with the flag the caller measured there. While the
 * flags agree the search moves outward; once they differ, the bracket shrinks. Init comes first,
 * then the caller measures and calls Next until Done.
 */
#include "BinSearch.h"

// minimalStep must be at least 1, or the halved step could reach 0 and the search would not end.
void Init_BinSearch(int32_t lowerLimit, int32_t upperLimit, int32_t step, int32_t minimalStep,
                    BinSearchRecord& record) {
  record.LowerLimit = lowerLimit;
  record.UpperLimit = upperLimit;
  record.Step = step;
  record.MinimalStep = minimalStep;
  record.Done = false;
  record.AtLimit = false;
  record.Started = false;
}

void Next_BinSearch(int32_t& value, bool below, BinSearchRecord& r) {
  const bool f = below;
  if (!r.Started) {
    r.LowValue = r.HighValue = value;
    r.LowFlag = r.HighFlag = f;
    r.Started = true;
  }
  if (r.LowFlag == r.HighFlag) {
    if (r.LowFlag && value < r.LowValue) {
      r.HighValue = r.LowValue;
      r.HighFlag = r.LowFlag;
      r.LowValue = value;
      r.LowFlag = f;
    } else if (!r.HighFlag && value > r.HighValue) {
      r.LowValue = r.HighValue;
      r.LowFlag = r.HighFlag;
      r.HighValue = value;
      r.HighFlag = f;
    }
  } else if (f == r.LowFlag && value > r.LowValue) {
    r.LowValue = value;
  } else if (f == r.HighFlag && value < r.HighValue) {
    r.HighValue = value;
  }

  if (r.LowFlag == r.HighFlag) {
    // Computed in 64 bits: a step near the integer range must not wrap past a limit.
    if (r.LowFlag) {
      int64_t v = int64_t(r.LowValue) - r.Step;
      if (v < r.LowerLimit) v = r.LowerLimit;
      value = int32_t(v);
      // The limit itself is tried first; failure follows only when the next step cannot move.
      if (value == r.LowValue) r.AtLimit = r.Done = true;
    } else {
      int64_t v = int64_t(r.HighValue) + r.Step;
      if (v > r.UpperLimit) v = r.UpperLimit;
      value = int32_t(v);
      if (value == r.HighValue) r.AtLimit = r.Done = true;
    }
  } else if (int64_t(r.HighValue) - r.LowValue > r.MinimalStep) {
    // With 90 sought, bracket 84 to 100 and step 16, it tries 92, 88, 90, 91 and ends with 90.
    r.Step = r.Step / 2;
    if (r.Step < r.MinimalStep) r.Step = r.MinimalStep;
    value = int32_t(int64_t(r.LowValue) + r.Step);
  } else {
    value = r.LowValue;
    r.AtLimit = false;
    r.Done = true;
  }
}
