// acquisition/TarvixTools.h
// Service tools of the Tarvix units: joining two units into a pair and splitting them again.
#pragma once

bool DoJoinUnits_TarvixTools(bool& cancelled, bool quiet);
bool DoSplitUnits_TarvixTools(bool quiet);
