#pragma once
// Integer search for the point where a caller's flag changes: steps outward from the start with
// a constant step until the flag changes, then halves the bracket. The caller measures.
#include <cstdint>

struct BinSearchRecord {
  bool Done;
  bool AtLimit;  // ended at a limit without a change of the flag (failure)
  bool Started;
  int32_t LowValue;
  bool LowFlag;
  int32_t HighValue;
  bool HighFlag;
  int32_t LowerLimit;
  int32_t UpperLimit;
  int32_t Step;
  int32_t MinimalStep;
};

void Init_BinSearch(int32_t lowerLimit, int32_t upperLimit, int32_t step, int32_t minimalStep,
                    BinSearchRecord& record);
// value: the value just tried; below: the sought point lies below it. On return the next value,
// or once Done the result.
void Next_BinSearch(int32_t& value, bool below, BinSearchRecord& record);
