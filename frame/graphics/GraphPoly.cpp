#include "GraphPoly.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "FastGraph.h"
#include "GraphicsLocal.h"
#include "ModWindow.h"

namespace qp = qm::platform;
using qm::kNoPoint;

namespace {

struct Scale {
  double xOffset, xFactor, yOffset, yFactor;
};

Scale RealScale_1(GraphWindow w) { return {w->xOffset, w->xFactor, w->yOffset, w->yFactor}; }
Scale IntScale_2(GraphWindow w) { return {w->ixOffset, w->ixFactor, w->iyOffset, w->iyFactor}; }

inline int32_t Round_3(double p) { return int32_t(std::round(p)); }

// A pixel position pinned to the 16-bit range; -32768 for an invalid number.
inline int16_t Q_4(double p) {
  if (!std::isfinite(p)) return kNoPoint;
  if (p >= 32766.0) return 32766;
  if (p <= -32766.0) return -32766;
  return int16_t(Round_3(p));
}

// The row of a sample, pinned to the slot's limits.
struct RowMap {
  double yOffset, yFactor, bottom, top;
  int16_t bottomRow, topRow;
  RowMap(const Scale& s, const PolylineSlot& slot)
      : yOffset(s.yOffset), yFactor(s.yFactor), bottom(slot.bottomLimit), top(slot.topLimit),
        bottomRow(int16_t(slot.bottomLimit)), topRow(int16_t(slot.topLimit)) {}
  int16_t operator()(double s) const {
    const double p = (s + yOffset) * yFactor;
    if (!std::isfinite(p)) return kNoPoint;
    if (p > bottom) return bottomRow;
    if (p < top) return topRow;
    return int16_t(Round_3(p));
  }
};

inline bool IsPoint_5(int16_t a) { return a != kNoPoint; }

// Stretches each column to meet the one before it, so the trace has no gaps.
void JoinColumns_6(int16_t* e, int32_t count) {
  for (int32_t i = 0; i + 1 < count; ++i) {
    const int16_t a = e[2 * i], b = e[2 * i + 1];
    int16_t& c = e[2 * i + 2];
    int16_t& d = e[2 * i + 3];
    if (!IsPoint_5(a) || !IsPoint_5(d)) continue;
    if (a < d)
      d = int16_t(a + 1);
    else if (b > c)
      c = int16_t(b - 1);
  }
}

void DrawSlot_7(GraphWindow w, const PolylineSlot& s) {
  qp::DrawPort* port = qp::CurrentPort();
  if (s.store == nullptr || port == nullptr) return;
  const int16_t* e = s.store;
  if (s.perPoint) {
    if (s.lines && s.count > 0) {
      bool penUp = true;
      for (int32_t i = 0; i <= s.count; ++i) {
        const int16_t h = e[2 * i], v = e[2 * i + 1];
        if (!IsPoint_5(h) || !IsPoint_5(v)) {
          penUp = true;
        } else if (penUp) {
          port->moveTo(h, v);
          penUp = false;
        } else {
          port->lineTo(h, v);
        }
      }
    }
    if (s.markers && s.count >= 0) {
      for (int32_t i = 0; i <= s.count; ++i) {
        const int16_t h = e[2 * i], v = e[2 * i + 1];
        if (IsPoint_5(h) && IsPoint_5(v)) DrawMarker_Graphics(w, h, v);
      }
    }
    return;
  }
  if (s.count <= 0) return;
  const int32_t dir = s.increasing ? 1 : -1;
  const int32_t slant = w->device == 0 ? 0 : dir;
  if (s.lines) {
    int32_t x = s.startColumn;
    for (int32_t i = 0; i < s.count; ++i, x += dir) {
      const int16_t first = e[2 * i], second = e[2 * i + 1];
      if (!IsPoint_5(first) || !IsPoint_5(second)) continue;
      port->moveTo(x, first);
      port->lineTo(x + slant, second);
    }
  }
  const int32_t m = w->markerSpacing;
  if (s.markers && m > 0) {
    for (int32_t i = 0; i < s.count; i += m) {
      const int16_t first = e[2 * i], second = e[2 * i + 1];
      if (IsPoint_5(first) && IsPoint_5(second))
        DrawMarker_Graphics(w, s.startColumn + i * dir, (int32_t(first) + int32_t(second)) / 2);
    }
  }
}

// Begins drawing with the picture-group comment when a picture is recorded; FALSE when drawing
// cannot begin.
bool Begin_8(GraphWindow w, SavedWorld& saved) {
  if (!SetPort_Graphics(w, saved)) return false;
  if (w->device == 2 || w->device == 3)
    if (qp::DrawPort* port = qp::CurrentPort()) port->pictureComment(140);
  return true;
}

void End_9(GraphWindow w, SavedWorld& saved, bool update) {
  if (w->device == 2 || w->device == 3)
    if (qp::DrawPort* port = qp::CurrentPort()) port->pictureComment(141);
  EndPort_Graphics(w, saved);
  if (update && w->offscreen) Update_FastGraph(w);
}

// Makes sure the slot's store holds `bytes`; FALSE (slot without store) when it cannot.
bool EnsureStore_10(GraphWindow w, PolylineSlot& s, int32_t bytes) {
  if (s.store != nullptr && s.storeSize >= bytes) return true;
  BufferHandle heap = w->owner != nullptr ? w->owner->graphicsHeap : nullptr;
  if (s.store != nullptr) Deallocate_Buffer(heap, s.storeSize, s.store);
  s.store = nullptr;
  s.storeSize = 0;
  if (heap == nullptr) return false;
  Allocate_Buffer(heap, bytes, s.store);
  if (s.store == nullptr) return false;
  s.storeSize = bytes;
  return true;
}

// The smallest and largest of p[1 .. n-1] folded into mn and mx (which start at p[0]). Same
// result as "s <= min gives a new min, else s > max a new max" (an equal sample leaves the same
// value; NaN changes neither). Eight lanes, each starting at p[0], keep the comparisons
// independent so that they run side by side.
template <class T> inline void LaneMinMax(const T* p, int64_t n, T& mn, T& mx) {
  mn = mx = p[0];
  int64_t i = 1;
  if (n >= 17) {
    T lo[8], hi[8];
    for (int j = 0; j < 8; ++j) lo[j] = hi[j] = p[0];
    for (; i + 8 <= n; i += 8) {
      for (int j = 0; j < 8; ++j) {
        const T s = p[i + j];
        lo[j] = s < lo[j] ? s : lo[j];
        hi[j] = s > hi[j] ? s : hi[j];
      }
    }
    for (int j = 0; j < 8; ++j) {
      mn = lo[j] < mn ? lo[j] : mn;
      mx = hi[j] > mx ? hi[j] : mx;
    }
  }
  for (; i < n; ++i) {
    const T s = p[i];
    mn = s < mn ? s : mn;
    mx = s > mx ? s : mx;
  }
}

// The smallest and largest valid sample of p[0 .. n-1] (for reals: no NaN, no infinity); FALSE
// when none is valid. Where the fast pass gives finite extremes no invalid sample took part
// (a NaN changes neither, unless it is the first); otherwise the samples are passed again,
// each checked.
template <class T> inline bool BlockMinMax(const T* p, int64_t n, T& mn, T& mx) {
  LaneMinMax(p, n, mn, mx);
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isfinite(mn) && std::isfinite(mx)) return true;
    mn = std::numeric_limits<T>::infinity();
    mx = -mn;
    for (int64_t i = 0; i < n; ++i) {
      const T s = p[i];
      if (!std::isfinite(s)) continue;
      mn = s < mn ? s : mn;
      mx = s > mx ? s : mx;
    }
    return mn <= mx;
  }
  return true;
}

constexpr double kPixelLimit = 32766.0;

// Points of a polyline drawn point by point whose columns lie beyond the 16-bit range (a window
// zoomed in to far less than one sample interval) would be pinned to that range, which tilts
// the lines to them. Instead each line is cut where it leaves the range, so that what lies in
// the window keeps its slope. Entries 0 .. count hold the points, the first at column firstPx,
// each next one step further; the cut lines need at most three entries each and are only
// written when they fit the store.
void ClipLines_15(int16_t* e, int32_t& count, double firstPx, double step, int32_t columns) {
  struct Point {
    double h, v;
  };
  std::vector<Point> out;
  auto same = [](const Point& a, const Point& b) { return a.h == b.h && a.v == b.v; };
  for (int32_t i = 0; i < count; ++i) {
    const int16_t va = e[2 * i + 1], vb = e[2 * i + 3];
    if (!IsPoint_5(va) || !IsPoint_5(vb)) continue;
    Point a{firstPx + i * step, double(va)}, b{firstPx + (i + 1) * step, double(vb)};
    if ((a.h < -kPixelLimit && b.h < -kPixelLimit) || (a.h > kPixelLimit && b.h > kPixelLimit))
      continue;
    auto cut = [&](Point& p, const Point& q) {
      const double edge = p.h < 0 ? -kPixelLimit : kPixelLimit;
      if (std::fabs(p.h) <= kPixelLimit) return;
      p.v = q.v + (p.v - q.v) * (edge - q.h) / (p.h - q.h);
      p.h = edge;
    };
    const Point a0 = a;
    cut(a, b);
    cut(b, a0);
    a = {std::round(a.h), std::round(a.v)};
    b = {std::round(b.h), std::round(b.v)};
    if (out.empty() || !same(out.back(), a)) {
      if (!out.empty()) out.push_back({double(kNoPoint), double(kNoPoint)});  // pen up
      out.push_back(a);
    }
    out.push_back(b);
  }
  if (out.empty()) {
    count = qm::kEmptySlotCount;
    return;
  }
  if (int32_t(out.size()) > columns + 1) return;  // no room: the points stay pinned
  for (size_t i = 0; i < out.size(); ++i) {
    e[2 * i] = int16_t(out[i].h);
    e[2 * i + 1] = int16_t(out[i].v);
  }
  count = int32_t(out.size()) - 1;
}

// Computes the slot's entries from the samples; FALSE when the slot stays empty.
template <class T>
bool FillSlot_11(GraphWindow w, PolylineSlot& S, const Scale& sc, double x0, double xExtent,
                 const T* p, int64_t n, bool lines, bool markers, bool int16Data) {
  const double step = xExtent * sc.xFactor / double(n);
  double px = (x0 + sc.xOffset) * sc.xFactor;
  S.count = qm::kEmptySlotCount;
  if (!std::isfinite(step) || !std::isfinite(px)) return false;
  const double absStep = std::fabs(step);
  S.perPoint = absStep > 0.99997;
  S.increasing = step >= 0;
  S.lines = lines;
  S.markers = markers;

  // Leading cut: skip the samples whose columns lie outside the near edge.
  const int32_t dir = S.increasing ? 1 : -1;
  double ipx = std::trunc(px);
  int64_t skip = 0;
  if (S.increasing) {
    if (ipx > w->right) return false;
    if (ipx < w->left) {
      if (step == 0) return false;
      // Point by point, the last sample left of the edge stays: the line from it crosses the
      // edge, and the clip cuts it there. In columns the first sample kept is the first whose
      // column is the left edge.
      const double j = S.perPoint ? std::floor((w->left - px) / step)
                                  : std::ceil((w->left - px) / step);
      skip = j >= double(n) ? n : int64_t(j);
    }
  } else {
    if (ipx < w->left) return false;
    if (ipx > w->right) {
      const double j = std::round((w->right - ipx) / step);
      skip = j >= double(n) ? n : int64_t(j);
    }
  }
  if (skip > 0) {
    px += double(skip) * step;
    n -= skip;
    p += skip;
  }
  // A column holds the samples whose position lies from its left edge up to the next column.
  const int32_t startColumn = int32_t(S.perPoint ? std::trunc(px) : std::floor(px));
  S.startColumn = startColumn;

  if (S.perPoint && px + double(n) * step > w->right) {
    const int64_t limit = int64_t(std::round((w->right - px) / step)) + 2;
    if (limit < n) n = limit;
  }
  if (n < 1 || (n < 2 && !markers)) return false;

  const int32_t columns = w->right - w->left + 1;
  if (columns <= 0) return false;
  // One entry more than the columns: the per-point loop stores entries 0..columns.
  if (!EnsureStore_10(w, S, (columns + 1) * 4)) return false;
  int16_t* e = S.store;
  const RowMap Row(sc, S);
  S.count = 0;

  if (n == 1) {
    if (!markers || (lines && !int16Data)) {
      S.count = qm::kEmptySlotCount;
      return false;
    }
    S.lines = false;
    S.perPoint = true;
    e[0] = int16_t(startColumn < -32768 ? -32768 : startColumn > 32767 ? 32767 : startColumn);
    e[1] = Row(double(p[0]));
    return true;
  }

  if (S.perPoint) {
    const double firstPx = px;
    e[0] = Q_4(px);  // rounded as every later point, not cut to its column
    e[1] = Row(double(p[0]));
    int64_t remaining = n;
    int32_t count = 0;
    while (remaining > 1 && count < columns) {
      px += step;
      ++p;
      --remaining;
      ++count;
      e[2 * count] = Q_4(px);
      e[2 * count + 1] = Row(double(*p));
    }
    S.count = count;
    if (std::fabs(firstPx) > kPixelLimit || std::fabs(px) > kPixelLimit)
      ClipLines_15(e, S.count, firstPx, step, columns);
    return true;
  }

  // Each column's samples are found from the positions themselves, so that no column takes a
  // sample of its neighbour however many samples fall on one column; an invalid sample is left
  // out of its column, and a column without a valid sample is a gap.
  int32_t count = 0;
  int64_t first = 0;
  for (int32_t column = startColumn; first < n && count < columns; column += dir) {
    // The first sample past this column: at or right of its right edge (increasing), or left
    // of its left edge (decreasing).
    const double q = ((S.increasing ? column + 1.0 : double(column)) - px) / step;
    int64_t end = n;
    if (q < double(n)) end = S.increasing ? int64_t(std::ceil(q)) : int64_t(std::floor(q)) + 1;
    end = std::clamp<int64_t>(end, first + 1, n);
    T mn, mx;
    const bool valid = BlockMinMax(p + first, end - first, mn, mx);
    e[2 * count] = valid ? Row(double(mn)) : kNoPoint;
    e[2 * count + 1] = valid ? Row(double(mx)) : kNoPoint;
    ++count;
    first = end;
  }
  S.count = count;
  JoinColumns_6(e, count);
  return true;
}

template <class T>
void Polyline_12(GraphWindow w, int32_t slot, double x0, double xExtent, const T* samples,
                 int32_t count, bool lines, bool markers, bool update, bool int16Data) {
  if (w == nullptr || samples == nullptr || count <= 0) return;
  if (slot < 0 || slot >= kPolylineSlots) return;
  SavedWorld saved{};
  if (!Begin_8(w, saved)) return;
  PolylineSlot& S = w->slots[slot];
  const Scale sc = int16Data ? IntScale_2(w) : RealScale_1(w);
  if (FillSlot_11(w, S, sc, x0, xExtent, samples, count, lines, markers, int16Data))
    DrawSlot_7(w, S);
  End_9(w, saved, update);
}

template <class T>
void Polyvector_13(GraphWindow w, const T* xs, const T* ys, int32_t count, bool update,
                   bool int16Data) {
  if (w == nullptr || xs == nullptr || ys == nullptr || count <= 0) return;
  SavedWorld saved{};
  if (!Begin_8(w, saved)) return;
  if (qp::DrawPort* port = qp::CurrentPort()) {
    const Scale sc = int16Data ? IntScale_2(w) : RealScale_1(w);
    bool penUp = true;
    for (int32_t i = 0; i < count; ++i) {
      const double x = double(xs[i]), y = double(ys[i]);
      if (!int16Data && (!std::isfinite(x) || !std::isfinite(y))) {
        penUp = true;
        continue;
      }
      const int16_t h = Q_4((x + sc.xOffset) * sc.xFactor);
      const int16_t v = Q_4((y + sc.yOffset) * sc.yFactor);
      if (penUp) {
        port->moveTo(h, v);
        penUp = false;
      } else {
        port->lineTo(h, v);
      }
    }
  }
  End_9(w, saved, update);
}

template <class T>
void MarkerList_14(GraphWindow w, const T* xs, const T* ys, int32_t count, bool update,
                   bool int16Data) {
  if (w == nullptr || xs == nullptr || ys == nullptr || count <= 0) return;
  SavedWorld saved{};
  if (!Begin_8(w, saved)) return;
  const Scale sc = int16Data ? IntScale_2(w) : RealScale_1(w);
  for (int32_t i = 0; i < count; ++i) {
    const double x = double(xs[i]), y = double(ys[i]);
    if (!int16Data && (!std::isfinite(x) || !std::isfinite(y))) continue;
    DrawMarker_Graphics(w, Q_4((x + sc.xOffset) * sc.xFactor), Q_4((y + sc.yOffset) * sc.yFactor));
  }
  End_9(w, saved, update);
}

}  // namespace

void PolylineReal_GraphPoly(GraphWindow w, int32_t slot, double x0, double xExtent,
                            const float* samples, int32_t count, bool lines, bool markers,
                            bool update) {
  Polyline_12(w, slot, x0, xExtent, samples, count, lines, markers, update, false);
}

void PolylineLongReal_GraphPoly(GraphWindow w, int32_t slot, double x0, double xExtent,
                                const double* samples, int32_t count, bool lines, bool markers,
                                bool update) {
  Polyline_12(w, slot, x0, xExtent, samples, count, lines, markers, update, false);
}

void PolylineInt16_GraphPoly(GraphWindow w, int32_t slot, double x0, double xExtent,
                             const int16_t* samples, int32_t count, bool lines, bool markers,
                             bool update) {
  Polyline_12(w, slot, x0, xExtent, samples, count, lines, markers, update, true);
}

void Draw_GraphPoly(GraphWindow w, int32_t slot) {
  if (w == nullptr || slot < 0 || slot >= kPolylineSlots || w->device == 1) return;
  SavedWorld saved{};
  if (!SetPort_Graphics(w, saved)) return;
  DrawSlot_7(w, w->slots[slot]);
  EndPort_Graphics(w, saved);
}

void Clear_GraphPoly(GraphWindow w, int32_t slot) {
  if (w == nullptr || slot < 0 || slot >= kPolylineSlots) return;
  w->slots[slot].count = qm::kEmptySlotCount;
}

void SetPolylineYLimits_GraphPoly(GraphWindow w, int32_t slot, double lower, double upper) {
  if (w == nullptr || slot < 0 || slot >= kPolylineSlots) return;
  PolylineSlot& s = w->slots[slot];
  if (lower == 0 && upper == 0) {
    s.bottomLimit = 32766;
    s.topLimit = -32766;
    return;
  }
  const double lo = lower >= w->y0 ? lower : w->y0;  // NaN compares false: takes y0
  const double hi = upper <= w->y1 ? upper : w->y1;
  s.bottomLimit = Q_4((lo + w->yOffset) * w->yFactor);
  s.topLimit = Q_4((hi + w->yOffset) * w->yFactor);
}

void SetMarkerSpacing_GraphPoly(GraphWindow w, int32_t spacing) {
  if (w != nullptr) w->markerSpacing = spacing;
}

void SetPersistency_GraphPoly(GraphWindow, bool) {}

void PolyvectorReal_GraphPoly(GraphWindow w, const float* xs, const float* ys, int32_t count,
                              bool update) {
  Polyvector_13(w, xs, ys, count, update, false);
}
void PolyvectorLongReal_GraphPoly(GraphWindow w, const double* xs, const double* ys,
                                  int32_t count, bool update) {
  Polyvector_13(w, xs, ys, count, update, false);
}
void PolyvectorInt16_GraphPoly(GraphWindow w, const int16_t* xs, const int16_t* ys,
                               int32_t count, bool update) {
  Polyvector_13(w, xs, ys, count, update, true);
}
void MarkerListReal_GraphPoly(GraphWindow w, const float* xs, const float* ys, int32_t count,
                              bool update) {
  MarkerList_14(w, xs, ys, count, update, false);
}
void MarkerListLongReal_GraphPoly(GraphWindow w, const double* xs, const double* ys,
                                  int32_t count, bool update) {
  MarkerList_14(w, xs, ys, count, update, false);
}
void MarkerListInt16_GraphPoly(GraphWindow w, const int16_t* xs, const int16_t* ys,
                               int32_t count, bool update) {
  MarkerList_14(w, xs, ys, count, update, true);
}
