// data/marker/MarkerBase.h
// The records of the marker tree: a root holding the version and the markers as its children,
// kept in ascending order of time.
#pragma once
#include <cstdint>

// 0 general marker, 1 solution index change, 2 solution value.
using MarkerKind = uint8_t;

struct MarkerRootRecord {
  int32_t Version;
};

struct MarkerRecord {
  double Time;  // ProgramTime
  char Text[80];
  int32_t Number;
  MarkerKind Kind;
  uint8_t Spare;
};

extern int32_t RamSizes_MarkerBase[2];

void InitModule_MarkerBase();
