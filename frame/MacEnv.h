#pragma once
// Program environment: names and the factor from layout units to screen pixels.

extern char ShortName_MacEnv[40];
extern char LongName_MacEnv[40];
// Multiplies window places and sizes given in layout units; 1.0 unless window scaling is on.
extern double ScreenFactor_MacEnv;
