/*
 * Keeps a set of pixels as a list of rectangles and answers bounds and hit tests by walking it.
 * Union, intersection and difference are left to Qt: both sides become a QRegion, and the result
 * comes back as a new region.
 */
#include "Regions.h"

#include "RegionsQt.h"

namespace qm::platform {

Region::Region(const Rect& r) { setRect(r); }

// An empty rectangle is not stored, so empty() can go by the list alone.
void Region::setRect(const Rect& r) {
  rects_.clear();
  if (!r.empty()) rects_.push_back(r);
}

Rect Region::bounds() const {
  if (rects_.empty()) return Rect{};
  Rect b = rects_.front();
  for (const Rect& r : rects_) {
    if (r.top < b.top) b.top = r.top;
    if (r.left < b.left) b.left = r.left;
    if (r.bottom > b.bottom) b.bottom = r.bottom;
    if (r.right > b.right) b.right = r.right;
  }
  return b;
}

bool Region::contains(Point p) const {
  for (const Rect& r : rects_)
    if (r.contains(p)) return true;
  return false;
}

void Region::offset(int32_t dh, int32_t dv) {
  for (Rect& r : rects_) r = r.offset(dh, dv);
}

Region Region::united(const Region& o) const { return FromQRegion(ToQRegion(*this).united(ToQRegion(o))); }
Region Region::intersected(const Region& o) const {
  return FromQRegion(ToQRegion(*this).intersected(ToQRegion(o)));
}
Region Region::subtracted(const Region& o) const {
  return FromQRegion(ToQRegion(*this).subtracted(ToQRegion(o)));
}

}  // namespace qm::platform
