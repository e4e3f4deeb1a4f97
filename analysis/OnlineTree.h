// analysis/OnlineTree.h
// The analysis-plot tree's records in memory (3 levels).
#pragma once
#include <cstdint>

constexpr int32_t Levels_OnlineTree = 3;
extern int32_t RamSizes_OnlineTree[Levels_OnlineTree];
