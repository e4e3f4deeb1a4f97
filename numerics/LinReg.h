#pragma once
// Least-squares straight line y = offset + slope * x, with the standard errors of slope and
// offset and the coefficient of determination. With fewer than 2 points summed all results are 0.
#include <cstdint>

// x-y variants: points start .. start+count-1 of arrays holding `points` values; count is
// trimmed to the arrays. A negative start writes nothing.
void RealXY_LinReg(const float* x, const float* y, int32_t start, int32_t& count, int32_t points,
                   double& slope, double& offset, double& slopeError, double& offsetError,
                   double& r2);
void IntXY_LinReg(const int16_t* x, const int16_t* y, int32_t start, int32_t& count,
                  int32_t points, double& slope, double& offset, double& slopeError,
                  double& offsetError, double& r2);
// y is replaced by ln |y|; points whose logarithm is not finite are skipped.
void RealLnXY_LinReg(const float* x, const float* y, int32_t start, int32_t& count,
                     int32_t points, double& slope, double& offset, double& slopeError,
                     double& offsetError, double& r2);

// Index variants: x is the point index k (x0 + k for RealLnY); count := min(count, maxCount).
void IntY_LinReg(const int16_t* y, int32_t& count, int32_t maxCount, double& slope,
                 double& offset, double& slopeError, double& offsetError, double& r2);
// Skips points whose y is not finite (x still advances).
void RealY_LinReg(const float* y, int32_t& count, int32_t maxCount, double& slope, double& offset,
                  double& slopeError, double& offsetError, double& r2);
void RealLnY_LinReg(const float* y, int32_t& count, int32_t maxCount, double x0, double& slope,
                    double& offset, double& slopeError, double& offsetError, double& r2);
