/*
 * Fits a straight line to sampled points and derives the errors of slope and offset and r squared.
 * The public functions differ in where x comes from, in the element type and in how y is
 * transformed; they gather running sums in one pass and leave the arithmetic to Results. The count
 * is input and output: it comes back trimmed to the data but is not lowered for skipped points, so
 * Results goes by the number of points really summed.
 */
#include "LinReg.h"

#include <cmath>

namespace {

struct Sums {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  int32_t n = 0;
  void Add(double x, double y) {
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
    ++n;
  }
};

// Divisions are not guarded: equal x values give an infinite or NaN slope.
void Results(const Sums& s, double& slope, double& offset, double& slopeError,
             double& offsetError, double& r2) {
  if (s.n < 2) {
    slope = offset = slopeError = offsetError = r2 = 0.0;
    return;
  }
  const double n = s.n;
  // The three terms are n times the sums of squared deviations and cross products. For (0,1),
  // (1,3), (2,5): dx = 3*5 - 3*3 = 6, dy = 3*35 - 9*9 = 24 and cxy = 3*13 - 3*9 = 12, so slope =
  // 2, offset = (9 - 2*3)/3 = 1 and r2 = 144/144 = 1.
  const double dx = n * s.sxx - s.sx * s.sx;
  const double dy = n * s.syy - s.sy * s.sy;
  const double cxy = n * s.sxy - s.sx * s.sy;
  slope = cxy / dx;
  offset = (s.sy - slope * s.sx) / n;
  double v = (dy - slope * slope * dx) / (dx * (n - 2.0));
  // On a nearly perfect line rounding can push the residual just below zero, and its square root
  // would be NaN.
  if (v < 0.0) v = 0.0;
  slopeError = std::sqrt(v);
  double vo = v * s.sxx / n;
  if (vo < 0.0) vo = 0.0;
  offsetError = std::sqrt(vo);
  r2 = cxy * cxy / (dx * dy);
}

// The point range of the x-y variants; false when nothing may be written.
bool XYRange(int32_t start, int32_t& count, int32_t points, int32_t& last, bool& sum) {
  sum = false;
  if (start < 0) return false;
  if (int64_t(points) < int64_t(start) + 2) {
    count = 0;
    return true;
  }
  if (count >= 2) {
    // Start 3, count 10 and 8 points give l = 12, cut to 7 with count = 5. The sum is formed in 64
    // bits because start + count may exceed an int32_t.
    int64_t l = int64_t(start) + count - 1;
    if (l >= points) {
      l = points - 1;
      count = points - start;
    }
    last = int32_t(l);
    sum = true;
  }
  return true;
}

template <typename T, typename Y>
void XY(const T* x, const T* y, int32_t start, int32_t& count, int32_t points, Y yOf,
        double& slope, double& offset, double& slopeError, double& offsetError, double& r2) {
  int32_t last = 0;
  bool sum = false;
  if (!XYRange(start, count, points, last, sum)) return;
  Sums s;
  if (sum && x != nullptr && y != nullptr) {
    for (int32_t k = start; k <= last; ++k) {
      const double yk = yOf(double(y[k]));
      if (std::isfinite(yk)) s.Add(double(x[k]), yk);
    }
  }
  Results(s, slope, offset, slopeError, offsetError, r2);
}

template <typename T, typename Y>
void Indexed(const T* y, int32_t& count, int32_t maxCount, double x0, Y yOf, double& slope,
             double& offset, double& slopeError, double& offsetError, double& r2) {
  if (maxCount < count) count = maxCount;
  Sums s;
  if (count > 1 && y != nullptr) {
    for (int32_t k = 0; k < count; ++k) {
      const double yk = yOf(double(y[k]));
      if (std::isfinite(yk)) s.Add(x0 + k, yk);
    }
  }
  Results(s, slope, offset, slopeError, offsetError, r2);
}

// Plain y, summed whatever it holds (integer data is always finite).
double Plain(double y) { return y; }
// The logarithm of 0 is minus infinity, which the isfinite tests in XY and Indexed drop, so a zero
// sample does not spoil the fit.
double LnAbs(double y) { return std::log(std::fabs(y)); }

}  // namespace

// Keeps its own loop because XY would drop a y that is not finite; here one NaN passes through the
// sums into all five results.
void RealXY_LinReg(const float* x, const float* y, int32_t start, int32_t& count, int32_t points,
                   double& slope, double& offset, double& slopeError, double& offsetError,
                   double& r2) {
  // Every point of the range is summed, a non-number included.
  int32_t last = 0;
  bool sum = false;
  if (!XYRange(start, count, points, last, sum)) return;
  Sums s;
  if (sum && x != nullptr && y != nullptr)
    for (int32_t k = start; k <= last; ++k) s.Add(double(x[k]), double(y[k]));
  Results(s, slope, offset, slopeError, offsetError, r2);
}

void IntXY_LinReg(const int16_t* x, const int16_t* y, int32_t start, int32_t& count,
                  int32_t points, double& slope, double& offset, double& slopeError,
                  double& offsetError, double& r2) {
  XY(x, y, start, count, points, Plain, slope, offset, slopeError, offsetError, r2);
}

// For y = A * exp(k * x) the slope is k and the offset ln |A|. Only the logarithm is tested for
// being finite, x is summed as it is.
void RealLnXY_LinReg(const float* x, const float* y, int32_t start, int32_t& count,
                     int32_t points, double& slope, double& offset, double& slopeError,
                     double& offsetError, double& r2) {
  XY(x, y, start, count, points, LnAbs, slope, offset, slopeError, offsetError, r2);
}

void IntY_LinReg(const int16_t* y, int32_t& count, int32_t maxCount, double& slope,
                 double& offset, double& slopeError, double& offsetError, double& r2) {
  Indexed(y, count, maxCount, 0.0, Plain, slope, offset, slopeError, offsetError, r2);
}

void RealY_LinReg(const float* y, int32_t& count, int32_t maxCount, double& slope, double& offset,
                  double& slopeError, double& offsetError, double& r2) {
  Indexed(y, count, maxCount, 0.0, Plain, slope, offset, slopeError, offsetError, r2);
}

// The offset is the line's value at x = 0, so with x0 = 5 it lies five points before the first
// sample.
void RealLnY_LinReg(const float* y, int32_t& count, int32_t maxCount, double x0, double& slope,
                    double& offset, double& slopeError, double& offsetError, double& r2) {
  Indexed(y, count, maxCount, x0, LnAbs, slope, offset, slopeError, offsetError, r2);
}
