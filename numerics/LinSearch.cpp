/*
 * Finds a zero of a quantity that the caller measures, one trial per call. Init_LinSearch must
 * fill the record first; the caller then measures at x, hands the result to Next_LinSearch and
 * repeats at the x it gets back until Done. The signs at the record's low and high points decide
 * whether the search steps outward or interpolates.
 */
#include "LinSearch.h"

void Init_LinSearch(double lowerLimit, double upperLimit, double step, double minimalStep,
                    double maximalStep, LinSearchRecord& record) {
  record.LowerLimit = lowerLimit;
  record.UpperLimit = upperLimit;
  record.Step = step;
  record.MinimalStep = minimalStep;
  record.MaximalStep = maximalStep;
  record.Grow = true;
  record.Done = false;
  record.AtLimit = false;
  record.Started = false;
}

void Next_LinSearch(double& x, double y, LinSearchRecord& r) {
  if (y == 0.0) {
    r.Done = true;
    return;
  }
  const bool s = y > 0.0;  // a NaN counts as not positive
  if (!r.Started) {
    r.LowX = r.HighX = x;
    r.LowY = r.HighY = y;
    r.LowSign = r.HighSign = s;
    r.Started = true;
  }
  // While the signs agree, the old outer point becomes the inner one, so a change of sign is
  // bracketed by the last step alone.
  if (r.LowSign == r.HighSign) {
    if (r.LowSign && x < r.LowX) {
      r.HighX = r.LowX;
      r.HighY = r.LowY;
      r.HighSign = r.LowSign;
      r.LowX = x;
      r.LowY = y;
      r.LowSign = s;
    } else if (!r.HighSign && x > r.HighX) {
      r.LowX = r.HighX;
      r.LowY = r.HighY;
      r.LowSign = r.HighSign;
      r.HighX = x;
      r.HighY = y;
      r.HighSign = s;
    }
  } else if (s == r.LowSign && x < r.HighX) {
    r.LowX = x;
    r.LowY = y;
    r.LowSign = s;
  } else if (s == r.HighSign && x > r.LowX) {
    r.HighX = x;
    r.HighY = y;
    r.HighSign = s;
  }

  if (r.LowSign == r.HighSign) {
    if (r.Grow) {
      // Grow is set from the start, so the first move is already doubled: from x = 10 with step 1,
      // positive results lead to 8, then 4.
      r.Step = 2.0 * r.Step;
      if (r.Step > r.MaximalStep) r.Step = r.MaximalStep;
    }
    r.Grow = true;
    if (r.LowSign) {
      x = r.LowX - r.Step;
      if (x < r.LowerLimit) x = r.LowerLimit;
      // An x that the limit held in place means there is nowhere left to step.
      if (x == r.LowX) r.AtLimit = r.Done = true;
    } else {
      x = r.HighX + r.Step;
      if (x > r.UpperLimit) x = r.UpperLimit;
      if (x == r.HighX) r.AtLimit = r.Done = true;
    }
  } else {
    r.Grow = false;
    // Once the signs differ they stay so. Low (4, -2) and high (8, 6) give x = 4 + 2*4/8 = 5.
    if (r.HighY == r.LowY)
      x = r.LowX;
    else
      x = r.LowX - r.LowY * (r.HighX - r.LowX) / (r.HighY - r.LowY);
    const double width = r.HighX - r.LowX;
    if (r.MinimalStep >= width) {
      r.AtLimit = false;
      r.Done = true;
    } else {
      r.Step = 0.5 * r.Step;
      if (width > r.Step) r.Step = width;
      if (r.Step < r.MinimalStep) r.Step = r.MinimalStep;
    }
  }
}
