#pragma once
// The program clock. Only what the numerics use exists so far.

// The current time as seconds since 1 January 1990.
double GetTime_RealTime();
