#pragma once
// Helpers shared by the graphics modules' sources (not exported beyond frame/graphics).
#include <cstdint>

#include "Graphics.h"

extern qm::platform::Pattern8 LinePattern_2[4];
extern uint32_t InvertThreshold_6;

namespace qm::graphics {

platform::Color16 ToColor16(RGBColor c);
void MapPoint(GraphWindow w, double x, double y, int32_t& h, int32_t& v);
// Maps two world corners and orders them: l <= r, t <= b.
void MapRect(GraphWindow w, double x1, double y1, double x2, double y2, int32_t& l, int32_t& t,
             int32_t& r, int32_t& b);
bool RectInside(GraphWindow w, int32_t l, int32_t t, int32_t r, int32_t b);
platform::DrawPort* PortOf(GraphWindow w);
int32_t ScaleFactorOf(GraphWindow w);

}  // namespace qm::graphics
