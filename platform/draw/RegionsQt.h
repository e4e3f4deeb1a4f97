/*
 * Converts rectangles and regions to Qt's types and back; RegionAccess is the friend through which
 * the region functions reach the private rectangle list.
 */
#pragma once
// Conversions between our regions and rectangles and Qt's; for platform sources only.
#include <QRect>
#include <QRegion>

#include "Regions.h"

namespace qm::platform {

inline QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
// Adds the width because QRect::right() is one less than our right edge: x 10 and width 5 give 15.
inline Rect FromQRect(const QRect& q) { return MakeRect(q.x(), q.y(), q.x() + q.width(), q.y() + q.height()); }

struct RegionAccess {
  static QRegion toQ(const Region& r) {
    QRegion q;
    for (const Rect& x : r.rects_) q += ToQRect(x);
    return q;
  }
  static Region fromQ(const QRegion& q) {
    Region r;
    for (const QRect& x : q) r.rects_.push_back(FromQRect(x));
    return r;
  }
};

inline QRegion ToQRegion(const Region& r) { return RegionAccess::toQ(r); }
inline Region FromQRegion(const QRegion& q) { return RegionAccess::fromQ(q); }

}  // namespace qm::platform
