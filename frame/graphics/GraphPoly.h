#pragma once
// Traces of evenly spaced samples drawn into a viewport and kept in one of its 40 polyline
// slots, so that a window update redraws them without the samples. Where several samples fall
// on one pixel column the trace becomes one vertical span per column (its smallest and largest
// sample), neighbouring spans joined so the trace has no gaps. Invalid numbers are gaps.
#include <cstdint>

#include "Graphics.h"

// x0: world x of the first sample; xExtent: world width of all samples (count x interval).
void PolylineReal_GraphPoly(GraphWindow w, int32_t slot, double x0, double xExtent,
                            const float* samples, int32_t count, bool lines, bool markers,
                            bool update);
void PolylineLongReal_GraphPoly(GraphWindow w, int32_t slot, double x0, double xExtent,
                                const double* samples, int32_t count, bool lines, bool markers,
                                bool update);
// 16-bit samples use the viewport's integer scaling for x and y.
void PolylineInt16_GraphPoly(GraphWindow w, int32_t slot, double x0, double xExtent,
                             const int16_t* samples, int32_t count, bool lines, bool markers,
                             bool update);
void Draw_GraphPoly(GraphWindow w, int32_t slot);
void Clear_GraphPoly(GraphWindow w, int32_t slot);
void SetPolylineYLimits_GraphPoly(GraphWindow w, int32_t slot, double lower, double upper);
void SetMarkerSpacing_GraphPoly(GraphWindow w, int32_t spacing);
void SetPersistency_GraphPoly(GraphWindow w, bool flag);

void PolyvectorReal_GraphPoly(GraphWindow w, const float* xs, const float* ys, int32_t count,
                              bool update);
void PolyvectorLongReal_GraphPoly(GraphWindow w, const double* xs, const double* ys,
                                  int32_t count, bool update);
void PolyvectorInt16_GraphPoly(GraphWindow w, const int16_t* xs, const int16_t* ys,
                               int32_t count, bool update);
void MarkerListReal_GraphPoly(GraphWindow w, const float* xs, const float* ys, int32_t count,
                              bool update);
void MarkerListLongReal_GraphPoly(GraphWindow w, const double* xs, const double* ys,
                                  int32_t count, bool update);
void MarkerListInt16_GraphPoly(GraphWindow w, const int16_t* xs, const int16_t* ys,
                               int32_t count, bool update);

namespace qm {
// A slot's polyline after the call that filled it: -1 marks a slot with nothing to draw.
inline constexpr int32_t kEmptySlotCount = -1;
// The "no point" value of an entry member.
inline constexpr int16_t kNoPoint = -32768;
}  // namespace qm
