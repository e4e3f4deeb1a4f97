#include "Graph.h"

#include <cmath>
#include <cstring>

#include "Decode.h"
#include "Strings.h"

namespace {

// The number with its unit: "1.5m" and "V" give "1.5mV", with " V" they give "1.5 mV".
void ScaleBarLabel(double value, const char* unit, int32_t digits, char (&text)[40]) {
  text[0] = '\0';
  Engineering_Decode(std::fabs(value), text, int(digits));
  const char* u = unit ? unit : "";
  size_t n = std::strlen(text);
  if (u[0] != ' ') {
    if (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    Concat_Strings(text, 39, u, 7);
  } else if (n > 0 && text[n - 1] == ' ') {
    text[--n] = '\0';
    Concat_Strings(text, 39, u, 7);
  } else if (n > 0) {
    const char prefix = text[n - 1];
    text[n - 1] = '\0';
    Concat_Strings(text, 39, " ");
    char p[2] = {prefix, '\0'};
    Concat_Strings(text, 39, p, 1);
    Concat_Strings(text, 39, u + 1, 6);
  } else {
    Concat_Strings(text, 39, u, 7);
  }
  char* s = text;
  while (*s == ' ') ++s;
  std::memmove(text, s, std::strlen(s) + 1);
  n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

// Draws the text so that (x, y) is its anchor point (column: left, centre, right; row: top,
// middle, baseline).
void AnchoredText(GraphWindow w, double x, double y, const char* text, int32_t anchor) {
  const double width = TextWidth_Graphics(w, text, int(std::strlen(text)));
  const double h = TextHeight_Graphics(w);
  const int32_t column = anchor % 3, row = anchor / 3;
  const double tx = column == 0 ? x : column == 1 ? x - width / 2 : x - width;
  const double ty = row == 0 ? y - h : row == 1 ? y - h / 2 : y;
  Text_Graphics(w, tx, ty, text, int(std::strlen(text)));
}

}  // namespace

double NiceValue_Graph(double x, int32_t kind) {
  // stub: until Graph is built
  if (x == 0 || std::isnan(x)) return 0;
  bool negative = x < 0;
  if (negative) {
    x = -x;
    if (kind == 3) kind = 4;
    else if (kind == 4) kind = 3;
  }
  double decade = std::pow(10.0, std::trunc(std::log10(x)));
  if (x < 1) decade /= 10;
  const double m = x / decade;
  double r = 0;
  switch (kind) {
    case 1: r = (m > 5.0000001 ? 10 : m > 2 ? 5 : m > 1.0000001 ? 2 : 1) * decade; break;
    case 2: r = (m < 2 ? 1 : m < 5 ? 2 : m < 9.999999 ? 5 : 10) * decade; break;
    case 3: {
      int32_t n = int32_t(std::trunc(10 * m + 0.999));
      if (n > 10) {
        const int32_t s = n > 50 ? 10 : n > 20 ? 5 : 2;
        n = (n + s - 1) / s * s;
      }
      r = n * decade / 10;
      break;
    }
    case 4: {
      int32_t n = int32_t(std::trunc(10 * m));
      const int32_t s = n > 50 ? 10 : n > 20 ? 5 : n > 10 ? 2 : 1;
      n = n / s * s;
      r = n * decade / 10;
      break;
    }
    default: r = (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10) * decade; break;
  }
  return negative ? -r : r;
}

void DrawXScaleBar_Graph(GraphWindow w, int32_t style, double x, double y, double length,
                         const char* unit, int32_t digits) {
  // stub: until Graph is built
  if (!w) return;
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  const double L = NiceValue_Graph(length * (x1 - x0), 0);
  const double px = x0 + x * (x1 - x0), py = y0 + y * (y1 - y0);
  char label[40];
  ScaleBarLabel(L, unit, digits, label);
  double gap = 0.006 * (x1 - x0), t = 0.3 * TextHeight_Graphics(w);
  if (style >= 2) gap *= 1.6, t *= 1.6;
  const bool left = style == 1 || style == 3 || style == 5;
  const double start = style < 2 ? px : left ? px - gap : px + gap;
  const double end = left ? start - L : start + L;
  Line_Graphics(w, start, py, end, py);
  if (style == 4 || style == 5) {
    Line_Graphics(w, start, py - t / 1.6, start, py + t / 1.6);
    Line_Graphics(w, end, py - t / 1.6, end, py + t / 1.6);
  }
  if (left) AnchoredText(w, (start + end) / 2, py + t, label, 7);
  else AnchoredText(w, (start + end) / 2, py - t, label, 1);
}

void DrawYScaleBar_Graph(GraphWindow w, int32_t style, double x, double y, double length,
                         const char* unit, int32_t digits) {
  // stub: until Graph is built
  if (!w) return;
  double x0, y0, x1, y1;
  GetScaling_Graphics(w, x0, y0, x1, y1);
  const double L = NiceValue_Graph(length * (y1 - y0), 0);
  const double px = x0 + x * (x1 - x0), py = y0 + y * (y1 - y0);
  char label[40];
  ScaleBarLabel(L, unit, digits, label);
  double gap = 0.006 * (x1 - x0), t = 0.3 * TextHeight_Graphics(w);
  if (style >= 2) gap *= 1.6, t *= 1.6;
  const bool down = style == 1 || style == 3 || style == 5;
  const double start = style < 2 ? py : down ? py - t : py + t;
  const double end = down ? start - L : start + L;
  Line_Graphics(w, px, start, px, end);
  if (style == 4 || style == 5) {
    Line_Graphics(w, px - gap / 1.6, start, px + gap / 1.6, start);
    Line_Graphics(w, px - gap / 1.6, end, px + gap / 1.6, end);
  }
  if (down) AnchoredText(w, px + gap, (start + end) / 2, label, 3);
  else AnchoredText(w, px - gap, (start + end) / 2, label, 5);
}
