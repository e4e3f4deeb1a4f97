// dialogs/Graph.h
// Two-axis graphs drawn into a viewport: axis lines with ticks and labels, titles, grids, two
// free texts and, boxed, the opposite frame axes; round axis limits on a 1-2-5 grid; scale
// bars labelled in engineering notation. Each GraphRecord lives in its caller's data; the
// module keeps no state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Graphics.h"

struct GraphText {
  double x;          // baseline start
  double y;
  char text[160];    // an empty text is never drawn
  RGBColor color;
};

struct AxisRecord {
  double minimum;        // value of the first tick (left or bottom end)
  double maximum;        // value of the last tick
  double crossing;       // where on the other axis this axis line lies
  double tickLength;     // in units of the other axis
  int32_t tickCount;     // ticks including both ends
  uint8_t tickSide;      // x: 0 up, 1 down, 2 both; y: 0 left, 1 right, 2 both; else none
  char unit[16];         // appended to every tick label
  RGBColor axisColor;
  double spare1;
  double gridStep;       // < 1: round(1/step) grid lines per tick; else one every round(step) ticks
  double spare2;
  RGBColor gridColor;
  bool grid;
  bool vertical;
  uint8_t transform;     // labelled value of v: 0 v, 1 10^v, 2 1/v, 3 v², 4 √v
  GraphText title;       // vertical axis: x holds the top line's y, y holds x
  uint8_t labelFormat;   // 0 int (truncated), 1 int (rounded), 2 fixed, 3 scientific,
                         // 4 engineering, 5 none, 6 time of day
  int16_t digits;
  RGBColor labelColor;
  uint8_t labelSide;     // x: 1 below, 0 above; y: 1 right, 0 left
};

struct GraphRecord {
  GraphWindow parent;
  GraphWindow frameWindow;  // over the whole parent; axes, labels, titles and grid go here
  GraphWindow plotWindow;   // scaled exactly to the axis limits; the caller's data goes here
  GraphText heading;
  GraphText secondText;
  AxisRecord xAxis;
  AxisRecord yAxis;
  uint8_t axisMode;         // 0 boxed, 1 crossing, else along the edges without frame axes
  int16_t textFont, textSize;
  int16_t axisFont, axisSize;
};

bool Create_Graph(GraphRecord& g, GraphWindow parent, double left, double bottom, double right,
                  double top, double xmin, double ymin, double xmax, double ymax,
                  uint8_t xTransform, uint8_t yTransform, int16_t textFont, int16_t textSize,
                  int16_t axisFont, int16_t axisSize);
void InitLayout_Graph(GraphRecord& g, double left, double bottom, double right, double top,
                      double xmin, double ymin, double xmax, double ymax, uint8_t xTransform,
                      uint8_t yTransform);
bool Total_Graph(GraphRecord& g, GraphWindow parent, double left, double bottom, double right,
                 double top, double xmin, double ymin, double xmax, double ymax,
                 uint8_t xTransform, uint8_t yTransform, int16_t textFont, int16_t textSize,
                 int16_t axisFont, int16_t axisSize, uint8_t axisMode, int32_t xTicks,
                 int32_t yTicks, const char* xTitle, int xTitleHigh, const char* yTitle,
                 int yTitleHigh, const char* xUnit, int xUnitHigh, const char* yUnit,
                 int yUnitHigh);
void InitTotal_Graph(GraphRecord& g, double left, double bottom, double right, double top,
                     double xmin, double ymin, double xmax, double ymax, uint8_t xTransform,
                     uint8_t yTransform, uint8_t axisMode, int32_t xTicks, int32_t yTicks,
                     const char* xTitle, int xTitleHigh, const char* yTitle, int yTitleHigh,
                     const char* xUnit, int xUnitHigh, const char* yUnit, int yUnitHigh);
void Delete_Graph(GraphRecord& g);
void RescaleGraphWindow_Graph(GraphRecord& g, double xmin, double ymin, double xmax,
                              double ymax, double yAxisX, double xAxisY);
void DrawGraph_Graph(GraphRecord& g);
void DrawTicLabels_Graph(GraphWindow w, const AxisRecord& axis);
void DrawAxis_Graph(GraphRecord& g, bool yAxis, double minimum, double maximum, double crossing,
                    uint8_t labelFormat, int16_t digits, uint8_t labelSide, const char* title,
                    int titleHigh);

// Rounds x: kind 0 nearest, 1 up, 2 down on the 1-2-5 grid; 3 up and 4 down on a tenth of
// a decade (signed: -47 with kind 3 gives -45).
double NiceValue_Graph(double x, int kind);
// Round axis limits and a tick count near the requested one. Limits the wrong way round, or
// that give no finite step, stay as they are with the requested count.
void NiceValues_Graph(double& minimum, double& maximum, int32_t requested, int32_t& tickCount);

// Scale bars: x, y are fractions (0..1) of the window, length a fraction of its width (x)
// or height (y); style 0..5. Nothing for a nil window.
void DrawXScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                         const char* unit, int unitHigh, int digits);
void DrawYScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                         const char* unit, int unitHigh, int digits);
void DrawScaleBar_Graph(GraphWindow w, int style, double x, double y, double xLength,
                        double yLength, const char* xUnit, int xUnitHigh, const char* yUnit,
                        int yUnitHigh, int xDigits, int yDigits);

namespace qm {
// The tick label of an axis at coordinate v (80 characters at most).
void TickLabel_Graph(const AxisRecord& axis, double v, char* text, int high);
// Joins a unit to an engineering number text: "1.5m" + "V" is "1.5mV", "1.5m" + " V" is
// "1.5 mV".
void JoinUnit_Graph(char* text, int high, const char* unit, int unitHigh);
} // namespace qm

template <std::size_t N>
void DrawXScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                         const char (&unit)[N], int digits) {
  DrawXScaleBar_Graph(w, style, x, y, length, unit, int(N) - 1, digits);
}
template <std::size_t N>
void DrawYScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                         const char (&unit)[N], int digits) {
  DrawYScaleBar_Graph(w, style, x, y, length, unit, int(N) - 1, digits);
}
inline void DrawXScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                                std::string_view unit, int digits) {
  DrawXScaleBar_Graph(w, style, x, y, length, unit.empty() ? "" : unit.data(), int(unit.size()) - 1, digits);
}
inline void DrawYScaleBar_Graph(GraphWindow w, int style, double x, double y, double length,
                                std::string_view unit, int digits) {
  DrawYScaleBar_Graph(w, style, x, y, length, unit.empty() ? "" : unit.data(), int(unit.size()) - 1, digits);
}
