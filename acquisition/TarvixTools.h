// acquisition/TarvixTools.h
// Service tools of the Tarvix units: whether a unit of the selected device answers, joining
// two units into a pair and splitting them again. Failures leave their message in
// ErrorMessage_TarvixTools.
#pragma once
#include <cstdint>

extern char ErrorMessage_TarvixTools[128];

// TRUE when unit `unit` of the back end's selected device is connected and ready.
bool UnitConnected_TarvixTools(int32_t unit);
bool DoJoinUnits_TarvixTools(bool& cancelled, bool quiet);
bool DoSplitUnits_TarvixTools(bool quiet);
