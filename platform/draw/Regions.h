#pragma once
// Regions: sets of pixels made of rectangles (unions, intersections, differences).
#include <vector>

#include "DrawTypes.h"

namespace qm::platform {

class Region {
 public:
  Region() = default;
  explicit Region(const Rect& r);

  bool empty() const { return rects_.empty(); }
  Rect bounds() const;
  bool contains(Point p) const;
  bool isRect() const { return rects_.size() == 1; }
  // The region as non-overlapping rectangles in top-to-bottom, left-to-right order.
  const std::vector<Rect>& rects() const { return rects_; }

  void setEmpty() { rects_.clear(); }
  void setRect(const Rect& r);
  void offset(int32_t dh, int32_t dv);
  Region united(const Region& o) const;
  Region intersected(const Region& o) const;
  Region subtracted(const Region& o) const;

  friend bool operator==(const Region& a, const Region& b) { return a.rects_ == b.rects_; }

 private:
  friend struct RegionAccess;
  std::vector<Rect> rects_;
};

}  // namespace qm::platform
