/*
 * Draws lines, text, shapes and pixel copies on a port, which paints into a QImage or through a
 * QPainter that belongs to someone else. The setters store pen, colour, text and clip values, and
 * the drawing calls read them later. While a picture is being recorded, lines, text and shapes go
 * to the recorder and leave the pixels alone. Otherwise they meet in Apply, shapes by way of
 * ShapeOp, while lines try the quicker StraightLine first. Painting is held inside EffectiveClip,
 * and the touched rectangle is reported through Notify.
 */
#include "DrawPort.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AppRuntime.h"
#include "FontsQt.h"
#include "MacRomanQt.h"
#include "Picture.h"
#include "PortQt.h"
#include "RegionsQt.h"

namespace qm::platform {

namespace {

// A plain pointer that owns nothing; the destructor of DrawPort clears it when the current port
// goes away.
DrawPort* gCurrentPort = nullptr;

// The clip a new port starts with. EffectiveClip cuts it down to the port's own rectangle, so it
// acts as no clip at all.
const Rect kWideOpen = MakeRect(-32767, -32767, 32767, 32767);

using ShapeFn = std::function<void(QPainter&, const QColor&)>;

// Patterns are anchored to the port's origin, not to the shape, so neighbouring fills join without
// a seam. The leftmost pixel is the high bit: x = 10 gives column 2, so the row byte is shifted
// right by 5. The masking also wraps negative coordinates, y = -1 using row 7.
bool PatternBit(const Pattern8& p, int x, int y) { return (p[size_t(y & 7)] >> (7 - (x & 7))) & 1; }

// The image is measured at every call, so a port resized by ResizeImagePort is clipped to its new
// size at once.
QRect PortQRect(const DrawPort::Impl& d) {
  if (d.image != nullptr) return QRect(0, 0, d.image->width(), d.image->height());
  return ToQRect(d.deviceBounds);
}

// Opens a painter on the port's device; with an outside painter its state is saved instead.
class PortPainter {
 public:
  explicit PortPainter(DrawPort::Impl& d) : d_(d) {
    if (d.external != nullptr) {
      // The save here is paired with the restore in the destructor, so clip, pen and brush changes
      // do not leak into the outside painter.
      p_ = d.external;
      p_->save();
    } else {
      // Qt allows one active painter per image, so a PortPainter must be gone before another is
      // opened on the same port.
      own_.begin(d.image);
      p_ = &own_;
    }
    p_->setRenderHint(QPainter::Antialiasing, false);
    p_->setRenderHint(QPainter::TextAntialiasing, false);
  }
  ~PortPainter() {
    if (d_.external != nullptr)
      p_->restore();
    else
      own_.end();
  }
  QPainter& operator*() { return *p_; }
  QPainter* operator->() { return p_; }

 private:
  DrawPort::Impl& d_;
  QPainter own_;
  QPainter* p_ = nullptr;
};

// The rectangle may be larger than the set of pixels that really changed; an empty one is not
// reported.
void Notify(DrawPort::Impl& d, const QRect& r) {
  if (d.drawn && !r.isEmpty()) d.drawn(r);
}

// Keeps the high byte of each 16-bit channel. qRgb sets alpha to 255, and the exclusive-or with
// 0x00FFFFFF used below leaves that alpha byte as it is.
uint32_t Rgb32(const Color16& c) { return qRgb(c.red >> 8, c.green >> 8, c.blue >> 8); }

// Draws a shape with a pattern in a pen mode. Plain copies go straight to the painter; every
// other mode renders the shape into a mask and combines it with the pixels one by one, which
// makes exclusive-or and bit-clear exact.
void Apply(DrawPort::Impl& d, const QRect& box, const ShapeFn& shape, const Pattern8& pat, int mode,
           const Color16& fore, const Color16& back) {
  // The box is grown by one pixel on every side so that a shape whose edge lands just outside it
  // is not cut off.
  QRegion q = EffectiveClip(d).intersected(box.adjusted(-1, -1, 1, 1));
  if (q.isEmpty()) return;
  const bool solid = pat == kSolidPattern;
  // The low two bits choose the operation and the next bit inverts the pattern: low bits 101 mean
  // "or" (1) with the pattern inverted (4).
  const int base = mode & 3;            // copy, or, xor, bic
  const bool inverted = (mode & 4) != 0;
  // With a solid pattern every bit is set, so copy and or both come down to writing the fore
  // colour, which a painter can do alone. A port without an image has no pixels to combine with
  // and always goes this way, in one solid colour.
  if (d.image == nullptr || (solid && !inverted && (base == 0 || base == 1))) {
    PortPainter p(d);
    p->setClipRegion(q);
    Color16 c = fore;
    if (d.image == nullptr && base == 3) c = back;  // vector outputs cannot invert or clear bits
    shape(*p, ToQColor(c));
    Notify(d, q.boundingRect());
    return;
  }
  const QRect b = q.boundingRect();
  // The mask covers just the bounds of the clipped area. Because the shape is collected here
  // first, parts of it that overlap, such as the joints of a framed polygon, still flip a pixel
  // once under exclusive-or.
  QImage mask(b.size(), QImage::Format_Grayscale8);
  mask.fill(0);
  {
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::Antialiasing, false);
    // Shapes draw in port coordinates; the shift puts the top left of b at mask pixel (0, 0),
    // which is why the loops below subtract b.x() and b.y().
    mp.translate(-b.x(), -b.y());
    shape(mp, Qt::white);
  }
  QImage& img = *d.image;
  const uint32_t fg = Rgb32(fore), bg = Rgb32(back);
  // The rectangles of a QRegion do not overlap, so no pixel is combined twice.
  for (const QRect& r : q) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      if (y < 0 || y >= img.height()) continue;
      // Pixels are handled as 32-bit words, so the image behind the port has to have a 32-bit
      // format.
      auto* line = reinterpret_cast<uint32_t*>(img.scanLine(y));
      const uchar* m = mask.constScanLine(y - b.y());
      for (int x = r.left(); x <= r.right(); ++x) {
        // Mask coverage below 128 counts as outside the shape, which turns any soft edge into a
        // hard one.
        if (x < 0 || x >= img.width() || m[x - b.x()] < 128) continue;
        bool bit = PatternBit(pat, x, y);
        if (inverted) bit = !bit;
        switch (base) {
          case 0: line[x] = bit ? fg : bg; break;
          case 1: if (bit) line[x] = fg; break;
          case 2: if (bit) line[x] ^= 0x00FFFFFFu; break;
          default: if (bit) line[x] = bg; break;
        }
      }
    }
  }
  Notify(d, b);
}

// A one-pixel vertical or horizontal line into a 32-bit image: its pixels are written straight
// into the clipped spans, the same pixels a painter would set, combined with the pen pattern and
// mode as the masked path of Apply combines them. This spares a painter per line where a trace is
// drawn as one span per pixel column, and a mask per dotted grid line (whose tall spans the
// raster engine would hand to its thread pool). FALSE: not such a line.
bool StraightLine(DrawPort::Impl& d, Point a, Point b) {
  const PortState& st = d.st;
  // A recording port is refused too, so a line can never reach the pixels while a picture is being
  // taken.
  if (d.image == nullptr || d.external != nullptr || d.recorder) return false;
  if (st.penSize.h != 1 || st.penSize.v != 1) return false;
  if (a.h != b.h && a.v != b.v) return false;
  QImage& img = *d.image;
  if (img.format() != QImage::Format_RGB32 && img.format() != QImage::Format_ARGB32) return false;
  // Both corners are included, as QRect counts them: a line from h = 3 to h = 7 is five pixels
  // wide, and equal points give one pixel.
  const QRect line(QPoint(std::min(a.h, b.h), std::min(a.v, b.v)),
                   QPoint(std::max(a.h, b.h), std::max(a.v, b.v)));
  const Pattern8& pat = st.penPattern;
  const int base = st.penMode & 3;  // copy, or, xor, bic
  const bool inverted = (st.penMode & 4) != 0;
  // Same reasoning as in Apply: solid copy and solid or both just store the fore colour, so the
  // pattern test per pixel can be left out.
  const bool plain = pat == kSolidPattern && !inverted && base <= 1;
  const uint32_t fg = Rgb32(st.fore), bg = Rgb32(st.back);
  // Takes inclusive limits and checks none of them. Callers must have cut them to the image first,
  // since the writes go straight into the scan lines.
  auto span = [&](int left, int right, int top, int bottom) {
    for (int y = top; y <= bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
      if (plain) {
        for (int x = left; x <= right; ++x) row[x] = fg;
        continue;
      }
      for (int x = left; x <= right; ++x) {
        const bool bit = PatternBit(pat, x, y) != inverted;
        switch (base) {
          case 0: row[x] = bit ? fg : bg; break;
          case 1: if (bit) row[x] = fg; break;
          case 2: if (bit) row[x] ^= 0x00FFFFFFu; break;
          default: if (bit) row[x] = bg; break;
        }
      }
    }
  };
  if (!d.hasLimit && d.clip.isRect()) {
    // The usual case, a rectangular clip, without building regions.
    const Rect& k = d.clip.rects()[0];
    // Stands in for EffectiveClip: with no limit set, that is the clip cut to the image. The right
    // and bottom of a Rect lie one past the last pixel, hence the -1: a clip ending at 100 allows
    // pixel 99.
    const int left = std::max({line.left(), int(k.left), 0});
    const int right = std::min({line.right(), int(k.right) - 1, img.width() - 1});
    const int top = std::max({line.top(), int(k.top), 0});
    const int bottom = std::min({line.bottom(), int(k.bottom) - 1, img.height() - 1});
    // TRUE although nothing is drawn: the line has been dealt with, and FALSE would send lineTo on
    // to Apply for no result.
    if (left > right || top > bottom) return true;
    span(left, right, top, bottom);
    Notify(d, QRect(QPoint(left, top), QPoint(right, bottom)));
    return true;
  }
  const QRegion q = EffectiveClip(d).intersected(line).intersected(img.rect());
  for (const QRect& r : q) span(r.left(), r.right(), r.top(), r.bottom());
  if (!q.isEmpty()) Notify(d, q.boundingRect());
  return true;
}

// The pixels a pen of size (w, h) covers moving from a to b: the hull of the pen rectangle at
// both ends.
void PenLine(QPainter& p, const QColor& c, Point a, Point b, Point pen) {
  // The pen hangs below and to the right of its point, so at (h, v) it covers h to h + w and v to
  // v + h. A pen without width or height draws nothing.
  if (pen.h <= 0 || pen.v <= 0) return;
  if (pen.h == 1 && pen.v == 1) {
    p.setPen(QPen(c, 1, Qt::SolidLine, Qt::SquareCap));
    p.setBrush(Qt::NoBrush);
    if (a == b)
      p.drawPoint(a.h, a.v);
    else {
      p.drawLine(a.h, a.v, b.h, b.v);
      // The end points are set explicitly so that both are covered whatever the line rasteriser
      // does with them; doing it twice is harmless for the solid colour drawn here.
      p.drawPoint(a.h, a.v);
      p.drawPoint(b.h, b.v);
    }
    return;
  }
  QPolygonF pts;
  const int w = pen.h, h = pen.v;
  for (Point e : {a, b}) {
    pts << QPointF(e.h, e.v) << QPointF(e.h + w, e.v) << QPointF(e.h + w, e.v + h) << QPointF(e.h, e.v + h);
  }
  // Convex hull (monotone chain) of the eight corners.
  std::vector<QPointF> v(pts.begin(), pts.end());
  // The chain below needs the corners ordered by x, then by y.
  std::sort(v.begin(), v.end(), [](const QPointF& x, const QPointF& y) {
    return x.x() < y.x() || (x.x() == y.x() && x.y() < y.y());
  });
  auto cross = [](const QPointF& o, const QPointF& x, const QPointF& y) {
    return (x.x() - o.x()) * (y.y() - o.y()) - (x.y() - o.y()) * (y.x() - o.x());
  };
  // Two passes, left to right and back, need at most twice the number of corners as room.
  std::vector<QPointF> hull(2 * v.size());
  size_t k = 0;
  // A corner that does not make a strict turn is dropped, which also removes duplicates and points
  // along an edge. A 2 by 2 pen going from (0,0) to (10,0) leaves (0,0), (12,0), (12,2) and (0,2).
  for (size_t i = 0; i < v.size(); ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], v[i]) <= 0) --k;
    hull[k++] = v[i];
  }
  // The return pass builds the other side. The bound t keeps it from removing corners that the
  // first pass settled.
  for (size_t i = v.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(hull[k - 2], hull[k - 1], v[i - 1]) <= 0) --k;
    hull[k++] = v[i - 1];
  }
  // The second pass ends on the starting corner again, so the last entry is left off.
  hull.resize(k > 0 ? k - 1 : 0);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(QPolygonF(QList<QPointF>(hull.begin(), hull.end())));
}

QRectF ShapeRectF(const Rect& r) { return QRectF(r.left, r.top, r.width(), r.height()); }

// The outline band of a closed path: the shape minus the shape shrunk by the pen.
QPainterPath Ring(const QPainterPath& outer, const QPainterPath& inner) {
  // Under the odd-even rule the area inside both paths counts twice and stays empty, leaving the
  // band. With an empty inner path, as when the pen is too thick for a hole, the whole outer shape
  // is filled.
  QPainterPath p = outer;
  p.addPath(inner);
  p.setFillRule(Qt::OddEvenFill);
  return p;
}

void FillPath(QPainter& p, const QColor& c, const QPainterPath& path) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(path);
}

QRect BoxOf(const Rect& r, Point pen = {0, 0}) {
  return QRect(r.left, r.top, r.width() + pen.h, r.height() + pen.v);
}

}  // namespace

// The area that may be painted: the caller's clip, the port's rectangle and the limit, if one is
// set, all have to agree.
QRegion EffectiveClip(const DrawPort::Impl& d) {
  QRegion q = ToQRegion(d.clip).intersected(PortQRect(d));
  if (d.hasLimit) q = q.intersected(ToQRegion(d.limit));
  return q;
}

QColor ToQColor(const Color16& c) { return QColor(c.red >> 8, c.green >> 8, c.blue >> 8); }
// Multiplying by 257 repeats the byte in both halves, so 0xAB becomes 0xABAB and 255 becomes
// 65535. ToQColor then gives back exactly the byte that went in.
Color16 FromQColor(const QColor& c) {
  return Color16{uint16_t(c.red() * 257), uint16_t(c.green() * 257), uint16_t(c.blue() * 257)};
}

// The limit is held apart from the clip, so a later setClip cannot reach beyond it. Null lifts it;
// otherwise the region is copied and the caller may drop its own.
void SetPortLimit(DrawPort& port, const Region* limit) {
  port.impl().hasLimit = limit != nullptr;
  port.impl().limit = limit != nullptr ? *limit : Region();
}

DrawPort::DrawPort(std::unique_ptr<Impl> impl) : d_(std::move(impl)) { d_->clip = Region(kWideOpen); }
DrawPort::~DrawPort() {
  if (gCurrentPort == this) gCurrentPort = nullptr;
}

// The port borrows the image and the window; the image must outlive every drawing call on the
// port.
std::unique_ptr<DrawPort> MakePortOnImage(QImage* image, Window* window) {
  auto impl = std::make_unique<DrawPort::Impl>();
  impl->image = image;
  impl->window = window;
  return std::make_unique<DrawPort>(std::move(impl));
}

// The painter is borrowed and must stay active while the port draws. The bounds serve as the
// port's rectangle, as there is no image to measure.
std::unique_ptr<DrawPort> MakePortOnPainter(QPainter* painter, const Rect& bounds) {
  auto impl = std::make_unique<DrawPort::Impl>();
  impl->external = painter;
  impl->deviceBounds = bounds;
  return std::make_unique<DrawPort>(std::move(impl));
}

std::unique_ptr<DrawPort> MakeImagePort(int32_t width, int32_t height) {
  EnsureRuntime();
  auto impl = std::make_unique<DrawPort::Impl>();
  // At least one pixel each way, because a QImage of zero width or height is a null image without
  // pixels.
  impl->ownImage = std::make_unique<QImage>(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  impl->ownImage->fill(Qt::white);
  impl->image = impl->ownImage.get();
  return std::make_unique<DrawPort>(std::move(impl));
}

// Works for ports that own their image and returns FALSE for the others. The old pixels are not
// carried over: the new image is filled with the back colour. Pen, clip and colours stay as they
// were.
bool ResizeImagePort(DrawPort& port, int32_t width, int32_t height) {
  DrawPort::Impl& d = port.impl();
  if (!d.ownImage) return false;
  auto next = std::make_unique<QImage>(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  next->fill(ToQColor(d.st.back));
  d.ownImage = std::move(next);
  // The previous image was freed by the assignment above, so the working pointer has to be set
  // anew.
  d.image = d.ownImage.get();
  return true;
}

DrawPort* CurrentPort() { return gCurrentPort; }
void SetCurrentPort(DrawPort* port) { gCurrentPort = port; }

Rect DrawPort::bounds() const {
  if (d_->image != nullptr) return MakeRect(0, 0, d_->image->width(), d_->image->height());
  return d_->deviceBounds;
}
Window* DrawPort::window() const { return d_->window; }
int32_t DrawPort::depth() const { return d_->image != nullptr ? 32 : 32; }
const PortState& DrawPort::state() const { return d_->st; }

void DrawPort::setClip(const Region& r) { d_->clip = r; }
void DrawPort::clipToRect(const Rect& r) { d_->clip = Region(r); }
Region DrawPort::clip() const { return d_->clip; }

void DrawPort::setPenSize(int32_t w, int32_t h) { d_->st.penSize = {w, h}; }
// A mode outside the pen range is ignored and the earlier one stays in force. setTextMode treats
// its own range the same way.
void DrawPort::setPenMode(int16_t mode) {
  if (mode >= kPenCopy && mode <= kPenInvertedBic) d_->st.penMode = mode;
}
void DrawPort::setPenPattern(const Pattern8& p) { d_->st.penPattern = p; }
// Resets size, mode and pattern; the pen's location and the colours are left alone.
void DrawPort::normalizePen() {
  d_->st.penSize = {1, 1};
  d_->st.penMode = kPenCopy;
  d_->st.penPattern = kSolidPattern;
}
void DrawPort::moveTo(int32_t h, int32_t v) { d_->pen = {h, v}; }
void DrawPort::move(int32_t dh, int32_t dv) { d_->pen = {d_->pen.h + dh, d_->pen.v + dv}; }
Point DrawPort::penLocation() const { return d_->pen; }
void DrawPort::line(int32_t dh, int32_t dv) { lineTo(d_->pen.h + dh, d_->pen.v + dv); }

void DrawPort::lineTo(int32_t h, int32_t v) {
  const Point a = d_->pen, b{h, v};
  // The pen moves before anything is drawn, so the next line starts at the right place even if
  // this one is recorded or clipped away.
  d_->pen = b;
  if (d_->recorder) {
    // The setters do not tell the recorder of changes, so the state and clip are handed over
    // before each recorded operation. The shape methods do the same.
    d_->recorder->sync(d_->st, d_->clip);
    d_->recorder->line(a, b);
    return;
  }
  const Point pen = d_->st.penSize;
  if (StraightLine(*d_, a, b)) return;
  // The box takes in the pen's full reach to the right and below the farther end point.
  QRect box = QRect(QPoint(std::min(a.h, b.h), std::min(a.v, b.v)),
                    QPoint(std::max(a.h, b.h) + pen.h, std::max(a.v, b.v) + pen.v));
  Apply(*d_, box, [&](QPainter& p, const QColor& c) { PenLine(p, c, a, b, pen); }, d_->st.penPattern,
        d_->st.penMode, d_->st.fore, d_->st.back);
}

void DrawPort::setForeColor(const Color16& c) { d_->st.fore = c; }
void DrawPort::setBackColor(const Color16& c) { d_->st.back = c; }
void DrawPort::setBackPattern(const Pattern8& p) { d_->st.backPattern = p; }

void DrawPort::setTextFont(int16_t family) { d_->st.textFont = family; }
void DrawPort::setTextSize(int16_t size) { d_->st.textSize = size; }
void DrawPort::setTextFace(uint8_t face) { d_->st.textFace = face; }
void DrawPort::setTextMode(int16_t mode) {
  if (mode >= kTextCopy && mode <= kTextInvertedBic) d_->st.textMode = mode;
}

// A size of zero or less stands for 12 pixels. Measuring and drawing must both go through this, or
// the widths would not match the glyphs.
static int PixelSize(int16_t size) { return size <= 0 ? 12 : size; }

FontMetrics DrawPort::fontMetrics() const {
  EnsureRuntime();
  QFontMetrics fm(MakeQFont(d_->st.textFont, PixelSize(d_->st.textSize), d_->st.textFace));
  FontMetrics m;
  m.ascent = int16_t(fm.ascent());
  m.descent = int16_t(fm.descent());
  m.widMax = int16_t(fm.maxWidth());
  m.leading = int16_t(fm.leading());
  return m;
}

namespace {

// The widths measured last. A dialog measures a text to fit it into its item and then draws
// it, which measures it again: the second time is a look-up, not a second layout of the text.
struct MeasuredText {
  int16_t font;
  int size;
  uint8_t face;
  std::string text;
  int32_t width;
};
constexpr size_t kMeasuredKept = 8;
std::vector<MeasuredText>& Measured() {
  // Allocated once and never freed, so it stays usable while other static objects are destroyed at
  // exit. All ports share it without a lock, so text has to be measured on one thread.
  static auto* measured = new std::vector<MeasuredText>;
  return *measured;
}

}  // namespace

int32_t DrawPort::textWidth(std::string_view text) const {
  if (text.empty()) return 0;
  EnsureRuntime();
  // The resolved size is the key, so sizes 0 and 12 find the same entry.
  const int size = PixelSize(d_->st.textSize);
  std::vector<MeasuredText>& measured = Measured();
  static uint32_t generation = 0;
  // Entries are keyed by family number, which may mean another font after a renumbering, so none
  // of the old widths may be kept.
  if (generation != FontTableGeneration()) {  // the families were numbered anew (tests)
    measured.clear();
    generation = FontTableGeneration();
  }
  for (const MeasuredText& m : measured)
    if (m.font == d_->st.textFont && m.size == size && m.face == d_->st.textFace && m.text == text)
      return m.width;
  QFontMetrics fm(MakeQFont(d_->st.textFont, size, d_->st.textFace));
  const int32_t width = fm.horizontalAdvance(QStringFromMacRoman(text));
  // Drops the entry measured longest ago; being found again does not renew an entry.
  if (measured.size() >= kMeasuredKept) measured.erase(measured.begin());
  measured.push_back({d_->st.textFont, size, d_->st.textFace, std::string(text), width});
  return width;
}

void DrawPort::drawText(std::string_view text) {
  if (text.empty()) return;
  EnsureRuntime();
  const Point at = d_->pen;
  const int32_t width = textWidth(text);
  // Advances by the width of the whole text, whether it is then recorded, drawn or clipped. The
  // glyphs use the location saved before this.
  d_->pen.h += width;
  if (d_->recorder) {
    d_->recorder->sync(d_->st, d_->clip);
    Point chunkAt = at;
    // A text of 600 characters is recorded in pieces of 255, 255 and 90, each placed after the
    // measured width of those before it.
    for (size_t i = 0; i < text.size(); i += 255) {  // one text opcode holds 255 characters
      const std::string_view chunk = text.substr(i, 255);
      d_->recorder->text(chunkAt, chunk);
      chunkAt.h += textWidth(chunk);
    }
    return;
  }
  const QFont font = MakeQFont(d_->st.textFont, PixelSize(d_->st.textSize), d_->st.textFace);
  QFontMetrics fm(font);
  const QString s = QStringFromMacRoman(text);
  // The pen stands on the baseline at the left, so the cell starts one ascent above it and reaches
  // one descent below.
  const QRect cell(at.h, at.v - fm.ascent(), width, fm.ascent() + fm.descent());
  const int mode = d_->st.textMode;
  const bool inverted = (mode & 4) != 0;
  const int base = mode & 3;
  // Inverted copy needs no special drawing: exchanging the two colours gives the same result.
  const Color16 fore = inverted && base == 0 ? d_->st.back : d_->st.fore;
  const Color16 back = inverted && base == 0 ? d_->st.fore : d_->st.back;
  auto glyphs = [&](QPainter& p, const QColor& c) {
    p.setFont(font);
    p.setPen(c);
    p.drawText(QPoint(at.h, at.v), s);
  };
  if (base == 0) {  // opaque cells: background first, then the glyphs
    Apply(*d_, cell, [&](QPainter& p, const QColor& c) { p.fillRect(cell, c); }, kSolidPattern, kPenCopy,
          back, back);
    Apply(*d_, cell, glyphs, kSolidPattern, kPenOr, fore, back);
    return;
  }
  if (!inverted) {
    // Adding base to kPenCopy relies on the text modes and pen modes listing their operations in
    // the same order.
    Apply(*d_, cell, glyphs, kSolidPattern, kPenCopy + base, d_->st.fore, d_->st.back);
    return;
  }
  // Inverted modes act on the cell pixels that are not part of a glyph.
  auto cellNotGlyph = [&](QPainter& p, const QColor& c) {
    p.fillRect(cell, c);
    p.setFont(font);
    p.setPen(QColor(Qt::black));
    p.drawText(QPoint(at.h, at.v), s);
  };
  if (d_->image == nullptr) {
    Apply(*d_, cell, glyphs, kSolidPattern, kPenCopy + base, d_->st.fore, d_->st.back);
    return;
  }
  Apply(*d_, cell, cellNotGlyph, kSolidPattern, kPenCopy + base, d_->st.fore, d_->st.back);
}

// ---- shapes ----

namespace {

// Turns a verb into a pattern, mode and colours for Apply. Frame and Paint follow the pen; Erase,
// Invert and Fill ignore its pattern and mode.
void ShapeOp(DrawPort::Impl& d, ShapeVerb verb, const QRect& box, const ShapeFn& fill,
             const ShapeFn& frame, const Pattern8* pattern) {
  switch (verb) {
    case ShapeVerb::Frame:
      Apply(d, box, frame, d.st.penPattern, d.st.penMode, d.st.fore, d.st.back);
      break;
    case ShapeVerb::Paint:
      Apply(d, box, fill, d.st.penPattern, d.st.penMode, d.st.fore, d.st.back);
      break;
    case ShapeVerb::Erase:
      // The colours are passed the other way round, so set bits of the back pattern take the back
      // colour and a solid pattern clears to it.
      Apply(d, box, fill, d.st.backPattern, kPenCopy, d.st.back, d.st.fore);
      break;
    case ShapeVerb::Invert:
      Apply(d, box, fill, kSolidPattern, kPenXor, d.st.fore, d.st.back);
      break;
    case ShapeVerb::Fill:
      // Without a pattern, Fill paints solid in the fore colour.
      Apply(d, box, fill, pattern != nullptr ? *pattern : kSolidPattern, kPenCopy, d.st.fore, d.st.back);
      break;
  }
}

}  // namespace

void DrawPort::rect(ShapeVerb verb, const Rect& r, const Pattern8* fill) {
  if (r.empty()) return;
  if (d_->recorder) {
    d_->recorder->sync(d_->st, d_->clip);
    d_->recorder->shape(verb, 0x30, r, fill);
    return;
  }
  const Point pen = d_->st.penSize;
  const QRect q = BoxOf(r);
  auto fillFn = [q](QPainter& p, const QColor& c) { p.fillRect(q, c); };
  auto frameFn = [q, pen](QPainter& p, const QColor& c) {
    // The band is the rectangle minus itself shrunk by the pen: 100 by 50 with a pen of 2 by 3
    // leaves a hole of 96 by 44. If the pen is too thick for a hole, the whole rectangle is
    // painted.
    QRegion band = QRegion(q).subtracted(QRegion(q.adjusted(pen.h, pen.v, -pen.h, -pen.v)));
    for (const QRect& x : band) p.fillRect(x, c);
  };
  ShapeOp(*d_, verb, q, fillFn, frameFn, fill);
}

void DrawPort::roundRect(ShapeVerb verb, const Rect& r, int32_t ow, int32_t oh, const Pattern8* fill) {
  if (r.empty()) return;
  if (d_->recorder) {
    d_->recorder->sync(d_->st, d_->clip);
    d_->recorder->shape(verb, 0x40, r, fill, ow, oh);
    return;
  }
  const Point pen = d_->st.penSize;
  const QRectF f = ShapeRectF(r);
  QPainterPath outer;
  // ow and oh are the full width and height of the corner oval, while Qt wants radii. With ow = 16
  // and a pen 3 wide, the outer radius is 8 and the inner one 5, never going below zero.
  outer.addRoundedRect(f, ow / 2.0, oh / 2.0);
  QPainterPath inner;
  const QRectF fi = f.adjusted(pen.h, pen.v, -pen.h, -pen.v);
  if (fi.width() > 0 && fi.height() > 0)
    inner.addRoundedRect(fi, std::max(0.0, ow / 2.0 - pen.h), std::max(0.0, oh / 2.0 - pen.v));
  auto fillFn = [outer](QPainter& p, const QColor& c) { FillPath(p, c, outer); };
  auto frameFn = [outer, inner](QPainter& p, const QColor& c) { FillPath(p, c, Ring(outer, inner)); };
  ShapeOp(*d_, verb, BoxOf(r), fillFn, frameFn, fill);
}

void DrawPort::oval(ShapeVerb verb, const Rect& r, const Pattern8* fill) {
  if (r.empty()) return;
  if (d_->recorder) {
    d_->recorder->sync(d_->st, d_->clip);
    d_->recorder->shape(verb, 0x50, r, fill);
    return;
  }
  const Point pen = d_->st.penSize;
  const QRectF f = ShapeRectF(r);
  QPainterPath outer;
  outer.addEllipse(f);
  auto fillFn = [outer](QPainter& p, const QColor& c) { FillPath(p, c, outer); };
  ShapeFn frameFn;
  if (pen.h == 1 && pen.v == 1) {
    // A one-pixel outline reaches one pixel beyond the ellipse's size, so the ellipse is made
    // smaller by one to stay inside r: a width of 10 is drawn as 9 and touches columns 0 to 9.
    const QRectF thin(r.left, r.top, r.width() - 1, r.height() - 1);
    frameFn = [thin](QPainter& p, const QColor& c) {
      p.setPen(QPen(c, 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(thin);
    };
  } else {
    QPainterPath inner;
    const QRectF fi = f.adjusted(pen.h, pen.v, -pen.h, -pen.v);
    if (fi.width() > 0 && fi.height() > 0) inner.addEllipse(fi);
    frameFn = [outer, inner](QPainter& p, const QColor& c) { FillPath(p, c, Ring(outer, inner)); };
  }
  ShapeOp(*d_, verb, BoxOf(r), fillFn, frameFn, fill);
}

void DrawPort::arc(ShapeVerb verb, const Rect& r, int32_t startAngle, int32_t arcAngle, const Pattern8* fill) {
  if (r.empty()) return;
  if (d_->recorder) {
    d_->recorder->sync(d_->st, d_->clip);
    d_->recorder->shape(verb, 0x60, r, fill, 0, 0, startAngle, arcAngle);
    return;
  }
  const Point pen = d_->st.penSize;
  const QRectF f = ShapeRectF(r);
  // Our angles run clockwise from 12 o'clock; Qt's counter-clockwise from 3 o'clock.
  const double qStart = 90.0 - startAngle, qSpan = -double(arcAngle);
  QPainterPath pie;
  pie.moveTo(f.center());
  pie.arcTo(f, qStart, qSpan);
  pie.closeSubpath();
  QPainterPath outer;
  outer.addEllipse(f);
  QPainterPath inner;
  const QRectF fi = f.adjusted(pen.h, pen.v, -pen.h, -pen.v);
  if (fi.width() > 0 && fi.height() > 0) inner.addEllipse(fi);
  // Cutting the ring with the wedge leaves just the curved part, so Frame does not draw the two
  // straight sides that Paint fills up to.
  const QPainterPath band = Ring(outer, inner).intersected(pie);
  auto fillFn = [pie](QPainter& p, const QColor& c) { FillPath(p, c, pie); };
  auto frameFn = [band](QPainter& p, const QColor& c) { FillPath(p, c, band); };
  ShapeOp(*d_, verb, BoxOf(r), fillFn, frameFn, fill);
}

void DrawPort::polygon(ShapeVerb verb, const std::vector<Point>& pts, const Pattern8* fill) {
  if (pts.empty()) return;
  if (d_->recorder) {
    d_->recorder->sync(d_->st, d_->clip);
    d_->recorder->polygon(verb, pts, fill);
    return;
  }
  const Point pen = d_->st.penSize;
  QPolygon poly;
  int l = pts[0].h, t = pts[0].v, rr = l, b = t;
  for (const Point& p : pts) {
    poly << QPoint(p.h, p.v);
    l = std::min(l, p.h);
    t = std::min(t, p.v);
    rr = std::max(rr, p.h);
    b = std::max(b, p.v);
  }
  const QRect box(QPoint(l, t), QPoint(rr + pen.h, b + pen.v));
  auto fillFn = [poly](QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(poly, Qt::OddEvenFill);
  };
  // Joins consecutive points and adds no closing side, so an outline is closed only if the list
  // ends on its first point; the fill closes by itself. A single point frames nothing.
  auto frameFn = [pts, pen](QPainter& p, const QColor& c) {
    for (size_t i = 1; i < pts.size(); ++i) PenLine(p, c, pts[i - 1], pts[i], pen);
  };
  ShapeOp(*d_, verb, box, fillFn, frameFn, fill);
}

void DrawPort::region(ShapeVerb verb, const Region& rgn, const Pattern8* fill) {
  if (rgn.empty()) return;
  if (d_->recorder) {
    d_->recorder->sync(d_->st, d_->clip);
    d_->recorder->region(verb, rgn, fill);
    return;
  }
  const Point pen = d_->st.penSize;
  const QRegion q = ToQRegion(rgn);
  auto fillFn = [q](QPainter& p, const QColor& c) {
    for (const QRect& x : q) p.fillRect(x, c);
  };
  auto frameFn = [q, pen](QPainter& p, const QColor& c) {
    // A pixel is inside if the pixels one pen width to its left and right and one pen height above
    // and below all belong to the region. What remains after taking those away is the border,
    // which also follows the edges of holes.
    QRegion inner = q.intersected(q.translated(pen.h, 0)).intersected(q.translated(-pen.h, 0));
    inner = inner.intersected(q.translated(0, pen.v)).intersected(q.translated(0, -pen.v));
    for (const QRect& x : q.subtracted(inner)) p.fillRect(x, c);
  };
  ShapeOp(*d_, verb, q.boundingRect(), fillFn, frameFn, fill);
}

// Moves the pixels of r, erases the part left bare and returns it, so the caller knows what to
// redraw. Does nothing and returns an empty region while a picture is recorded.
Region DrawPort::scrollRect(const Rect& r, int32_t dh, int32_t dv) {
  Region uncovered;
  if (r.empty() || d_->recorder) return uncovered;
  const QRect q = ToQRect(r);
  // Pixels pushed out of r are lost. With r 100 wide and dh = 10, columns 10 to 99 receive pixels
  // and 0 to 9 are uncovered; a shift of 100 or more uncovers everything.
  const QRect moved = q.translated(dh, dv).intersected(q);
  uncovered = FromQRegion(QRegion(q).subtracted(QRegion(moved)));
  if (d_->image != nullptr && !moved.isEmpty()) {
    // Source and target overlap in the same image, so the source is copied out first.
    const QImage part = d_->image->copy(q);
    PortPainter p(*d_);
    p->setClipRegion(EffectiveClip(*d_).intersected(moved));
    p->drawImage(q.topLeft() + QPoint(dh, dv), part);
    Notify(*d_, q);
  }
  // Stands after the block above so that its painter has ended before the erase opens the image
  // again.
  region(ShapeVerb::Erase, uncovered);
  return uncovered;
}

// A place outside the image, or a port without one, reads as white.
Color16 DrawPort::pixel(int32_t h, int32_t v) const {
  if (d_->image == nullptr || h < 0 || v < 0 || h >= d_->image->width() || v >= d_->image->height())
    return kWhite16;
  return FromQColor(QColor(d_->image->pixel(h, v)));
}

bool DrawPort::savePng(const std::string& path) const {
  if (d_->image == nullptr) return false;
  return d_->image->save(QString::fromStdString(path), "PNG");
}

// An empty result means there was no image or the encoding failed.
std::vector<uint8_t> DrawPort::pngBytes() const {
  std::vector<uint8_t> out;
  if (d_->image == nullptr) return out;
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (!d_->image->save(&buf, "PNG")) return out;
  out.assign(bytes.begin(), bytes.end());
  return out;
}

Point DrawPort::localToGlobal(Point p) const {
  // The origin is asked for at each call and not stored, so the answer follows it when it changes.
  const Point o = d_->globalOrigin ? d_->globalOrigin() : Point{};
  return {p.h + o.h, p.v + o.v};
}
Point DrawPort::globalToLocal(Point p) const {
  const Point o = d_->globalOrigin ? d_->globalOrigin() : Point{};
  return {p.h - o.h, p.v - o.v};
}

// Pictures do not nest: FALSE if one is already being recorded or if the port is replaying. After
// TRUE, drawing goes to the recorder until endPicture.
bool DrawPort::beginPicture(const Rect& frame) {
  if (d_->recorder || d_->replaying) return false;
  d_->recorder = std::make_unique<PictureRecorder>(frame);
  return true;
}
bool DrawPort::recordingPicture() const { return d_->recorder != nullptr; }
// Passes ownership to the caller, and null if nothing was being recorded. The recorder must finish
// before it is reset, and the reset is what sends drawing back to the pixels.
std::unique_ptr<Picture> DrawPort::endPicture() {
  if (!d_->recorder) return nullptr;
  auto pic = d_->recorder->finish();
  d_->recorder.reset();
  return pic;
}
void DrawPort::pictureComment(int16_t kind, const uint8_t* data, int32_t size) {
  if (d_->recorder) d_->recorder->comment(kind, data, size);
}

void CopyPixels(const DrawPort& src, DrawPort& dst, const Rect& srcRect, const Rect& dstRect, int16_t mode,
                const Region* mask) {
  DrawPort::Impl& s = const_cast<DrawPort&>(src).impl();
  DrawPort::Impl& d = dst.impl();
  if (s.image == nullptr || srcRect.empty() || dstRect.empty() || d.recorder) return;
  // The clip and the mask are both in the target's coordinates; the source port's clip plays no
  // part.
  QRegion clip = EffectiveClip(d);
  if (mask != nullptr) clip = clip.intersected(ToQRegion(*mask));
  if (clip.isEmpty()) return;
  const QRect target = ToQRect(dstRect);
  (void)mode;  // pixel copies are plain copies; the program uses no other mode for them
  if (s.image == d.image || !s.image->rect().contains(ToQRect(srcRect))) {
    // A copy: the image is read and written, or the part outside it reads as zero pixels.
    const QImage part = s.image->copy(ToQRect(srcRect));
    PortPainter p(d);
    p->setClipRegion(clip);
    p->drawImage(target, part);
  } else {
    // Another port's pixels are read in place: no copy of the whole picture per update.
    PortPainter p(d);
    p->setClipRegion(clip);
    // If the two rectangles differ in size, the painter scales the pixels to fit the target.
    p->drawImage(target, *s.image, ToQRect(srcRect));
  }
  Notify(d, target);
}

}  // namespace qm::platform
