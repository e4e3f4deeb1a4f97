#pragma once
// Search for the zero of a caller's measurement over a real abscissa: steps outward, doubling
// the step, until the sign changes, then narrows by linear interpolation (regula falsi).
// A positive result means that the zero lies below the abscissa tried.

struct LinSearchRecord {
  bool Done;
  bool AtLimit;  // ended at a limit without a change of sign (failure)
  bool Started;
  bool Grow;     // double the step before the next outward step
  double LowX, LowY;
  bool LowSign;  // LowY > 0
  double HighX, HighY;
  bool HighSign;  // HighY > 0
  double LowerLimit, UpperLimit;
  double Step;
  double MinimalStep;
  double MaximalStep;
};

void Init_LinSearch(double lowerLimit, double upperLimit, double step, double minimalStep,
                    double maximalStep, LinSearchRecord& record);
// x: the abscissa just tried, y the result there. On return the next abscissa, or once Done
// the result.
void Next_LinSearch(double& x, double y, LinSearchRecord& record);
