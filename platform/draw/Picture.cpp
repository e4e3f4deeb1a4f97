/*
 * Turns drawing calls into a stream of big-endian opcodes and plays such a stream back on a port.
 * While recording, sync() has to come before the drawing call that needs the changed state, and
 * finish() closes the stream and hands its bytes to a Picture. Reading goes through ParsePicture,
 * which checks lengths and lists the opcodes; DrawPicture walks that list and maps coordinates
 * from the frame to the target rectangle. The PNG and SVG makers supply a port for that replay,
 * and the file calls add or skip the 512 bytes ahead of the stream.
 */
#include "Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "AppRuntime.h"
#include "FileCalls.h"
#include "PortQt.h"

namespace qm::platform {

namespace {

// Opcodes this recorder writes and the renderer reads.
enum : uint16_t {
  kOpNop = 0x0000, kOpClip = 0x0001, kOpBackPat = 0x0002, kOpTextFont = 0x0003, kOpTextFace = 0x0004,
  kOpTextMode = 0x0005, kOpPenSize = 0x0007, kOpPenMode = 0x0008, kOpPenPat = 0x0009,
  kOpFillPat = 0x000A, kOpOvalSize = 0x000B, kOpTextSize = 0x000D, kOpVersion = 0x0011,
  kOpForeRgb = 0x001A, kOpBackRgb = 0x001B, kOpDefHilite = 0x001E, kOpLine = 0x0020,
  kOpLineFrom = 0x0021, kOpShortLine = 0x0022, kOpShortLineFrom = 0x0023, kOpLongText = 0x0028,
  kOpDHText = 0x0029, kOpDVText = 0x002A, kOpDHDVText = 0x002B, kOpFontName = 0x002C,
  kOpShortComment = 0x00A0, kOpLongComment = 0x00A1, kOpEnd = 0x00FF, kOpHeader = 0x0C00
};

}  // namespace

// ---------------- recording ----------------

PictureRecorder::PictureRecorder(const Rect& frame) : frame_(frame) {
  i16(0);  // size word, filled in by finish()
  rect(frame);
  op(kOpVersion);
  i16(0x02FF);
  op(kOpHeader);
  i16(-2);              // extended version 2 header
  i16(0);               // reserved
  i32(72 << 16);        // 72 dpi horizontally, fixed point
  i32(72 << 16);        // and vertically
  rect(frame);
  i32(0);               // reserved
  op(kOpDefHilite);
  op(kOpClip);
  // The length word counts itself: 2 bytes for the word and 8 for the rectangle.
  i16(10);
  rect(frame);
  lastClip_ = frame;
  // The state a fresh picture starts with; anything else is written before the first use.
  last_ = PortState{};
  last_.textFont = 0;
  last_.textSize = 0;
  last_.textMode = kTextOr;
}

void PictureRecorder::u8(uint8_t v) { out_.push_back(v); }
// Takes a wider integer so that signed and unsigned words share one path; only the low 16 bits are
// kept, high byte first, so -2 becomes FF FE.
void PictureRecorder::i16(int32_t v) {
  out_.push_back(uint8_t((v >> 8) & 0xFF));
  out_.push_back(uint8_t(v & 0xFF));
}
void PictureRecorder::i32(int64_t v) {
  i16(int32_t((v >> 16) & 0xFFFF));
  i16(int32_t(v & 0xFFFF));
}
// Holds a coordinate at the 16-bit limits instead of letting it wrap: 40000 becomes 32767, where
// plain truncation would give -25536 and put the point on the other side.
static int32_t Clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
void PictureRecorder::rect(const Rect& r) {
  i16(Clamp16(r.top));
  i16(Clamp16(r.left));
  i16(Clamp16(r.bottom));
  i16(Clamp16(r.right));
}
// The vertical coordinate goes first, and Reader::point swaps the pair back.
void PictureRecorder::point(Point p) {
  i16(Clamp16(p.v));
  i16(Clamp16(p.h));
}
// Opcodes start at even offsets, so odd-sized data such as the single face byte is followed by a
// zero. ParsePicture skips the same byte.
void PictureRecorder::align() {
  if (out_.size() % 2 != 0) out_.push_back(0);
}
void PictureRecorder::op(uint16_t code) {
  align();
  i16(code);
}

// Writes the settings that differ from last_, which mirrors what a reader holds at this place in
// the stream. The clip is recorded as its bounding box only, cropped to what 16-bit coordinates
// can hold.
void PictureRecorder::sync(const PortState& st, const Region& clip) {
  Rect c = clip.bounds().intersect(MakeRect(-32767, -32767, 32767, 32767));
  if (c != lastClip_) {
    op(kOpClip);
    i16(10);
    rect(c);
    lastClip_ = c;
  }
  if (st.fore != last_.fore) {
    op(kOpForeRgb);
    i16(st.fore.red);
    i16(st.fore.green);
    i16(st.fore.blue);
  }
  if (st.back != last_.back) {
    op(kOpBackRgb);
    i16(st.back.red);
    i16(st.back.green);
    i16(st.back.blue);
  }
  if (st.penSize != last_.penSize) {
    op(kOpPenSize);
    point(st.penSize);
  }
  if (st.penMode != last_.penMode) {
    op(kOpPenMode);
    i16(st.penMode);
  }
  if (st.penPattern != last_.penPattern) {
    op(kOpPenPat);
    for (uint8_t b : st.penPattern) u8(b);
  }
  if (st.backPattern != last_.backPattern) {
    op(kOpBackPat);
    for (uint8_t b : st.backPattern) u8(b);
  }
  if (st.textFont != last_.textFont) {
    const std::string name = FontNameOf(st.textFont).substr(0, 63);
    op(kOpFontName);
    // Counts the font number (2), the name's length byte (1) and the name, but not this word
    // itself: a name of 7 bytes gives 10. DrawPicture selects the font by the number in the opcode
    // that follows, not by this name.
    i16(int32_t(3 + name.size()));
    i16(st.textFont);
    u8(uint8_t(name.size()));
    for (char ch : name) u8(uint8_t(ch));
    op(kOpTextFont);
    i16(st.textFont);
  }
  if (st.textSize != last_.textSize) {
    op(kOpTextSize);
    i16(st.textSize);
  }
  if (st.textFace != last_.textFace) {
    op(kOpTextFace);
    u8(st.textFace);
  }
  if (st.textMode != last_.textMode) {
    op(kOpTextMode);
    i16(st.textMode);
  }
  last_ = st;
}

void PictureRecorder::line(Point a, Point b) {
  op(kOpLine);
  point(a);
  point(b);
}

void PictureRecorder::fillPattern(const Pattern8* fill) {
  const Pattern8 p = fill != nullptr ? *fill : kSolidPattern;
  // lastFill_ starts out solid, so without the flag a first solid fill would be taken as already
  // written and left to the reader's own default.
  if (fillWritten_ && p == lastFill_) return;
  op(kOpFillPat);
  for (uint8_t b : p) u8(b);
  lastFill_ = p;
  fillWritten_ = true;
}

// The opcode is the base plus the verb's number, so base 0x40 with verb number 2 gives 0x42.
// Rounded rectangles need their corner size in an opcode of its own beforehand, written when it
// changes; arcs carry two angle words after the rectangle.
void PictureRecorder::shape(ShapeVerb verb, uint16_t base, const Rect& r, const Pattern8* fill, int32_t ow,
                            int32_t oh, int32_t start, int32_t arcAngle) {
  if (verb == ShapeVerb::Fill) fillPattern(fill);
  if (base == 0x40 && (lastOval_ != Point{ow, oh})) {
    op(kOpOvalSize);
    point(Point{ow, oh});
    lastOval_ = Point{ow, oh};
  }
  op(uint16_t(base + uint16_t(verb)));
  rect(r);
  if (base == 0x60) {
    i16(Clamp16(start));
    i16(Clamp16(arcAngle));
  }
}

void PictureRecorder::polygon(ShapeVerb verb, const std::vector<Point>& pts, const Pattern8* fill) {
  // At the limit the length is 10 + 4 * 8000 = 32010. A polygon beyond it is dropped whole, before
  // anything is written.
  if (pts.empty() || pts.size() > 8000) return;  // the size word holds at most 32767 bytes
  if (verb == ShapeVerb::Fill) fillPattern(fill);
  Rect box = MakeRect(pts[0].h, pts[0].v, pts[0].h, pts[0].v);
  for (const Point& p : pts) {
    box.left = std::min(box.left, p.h);
    box.top = std::min(box.top, p.v);
    box.right = std::max(box.right, p.h);
    box.bottom = std::max(box.bottom, p.v);
  }
  op(uint16_t(0x70 + uint16_t(verb)));
  // The word itself (2), the bounding box (8) and 4 bytes a point: a triangle gives 22.
  i16(int32_t(10 + 4 * pts.size()));
  rect(box);
  for (const Point& p : pts) point(p);
}

void PictureRecorder::region(ShapeVerb verb, const Region& rgn, const Pattern8* fill) {
  if (verb == ShapeVerb::Fill) fillPattern(fill);
  // Framing piece by piece would draw the edges between the pieces, so a frame is recorded as the
  // bounding box.
  if (rgn.isRect() || verb == ShapeVerb::Frame) {
    op(uint16_t(0x80 + uint16_t(verb)));
    i16(10);
    rect(rgn.bounds());
    return;
  }
  for (const Rect& r : rgn.rects()) {  // a rectangle at a time: readers need no region data
    op(uint16_t(0x30 + uint16_t(verb)));
    rect(r);
  }
}

void PictureRecorder::text(Point at, std::string_view s) {
  if (s.empty()) return;
  op(kOpLongText);
  point(at);
  // The count is one byte, so text beyond 255 bytes is not recorded.
  const size_t n = std::min<size_t>(s.size(), 255);
  u8(uint8_t(n));
  for (size_t i = 0; i < n; ++i) u8(uint8_t(s[i]));
}

// Without data only the kind is written, in the short form. Data longer than 32767 bytes drops the
// comment altogether.
void PictureRecorder::comment(int16_t kind, const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) {
    op(kOpShortComment);
    i16(kind);
    return;
  }
  if (size > 32767) return;
  op(kOpLongComment);
  i16(kind);
  i16(size);
  for (int32_t i = 0; i < size; ++i) u8(data[i]);
}

// The end opcode goes in first so that the size includes it. A stream of 70000 bytes stores 4464,
// its low 16 bits. The buffer is moved out, so the recorder must not be used afterwards.
std::unique_ptr<Picture> PictureRecorder::finish() {
  op(kOpEnd);
  const size_t size = out_.size();
  out_[0] = uint8_t((size >> 8) & 0xFF);  // only the low 16 bits fit; readers use the end opcode
  out_[1] = uint8_t(size & 0xFF);
  return std::make_unique<Picture>(frame_, std::move(out_));
}

// ---------------- reading ----------------

namespace {

// A view of big-endian bytes it does not own. Only has() checks bounds; the other methods read
// straight away, so has() or a finished parse must have covered the range.
struct Reader {
  const uint8_t* p;
  size_t n;
  // Comparing with n - at avoids the sum at + len, which could overflow; the first test keeps the
  // subtraction from wrapping.
  bool has(size_t at, size_t len) const { return at <= n && len <= n - at; }
  int32_t s16(size_t at) const { return int16_t(uint16_t(p[at] << 8 | p[at + 1])); }
  uint32_t u16(size_t at) const { return uint32_t(p[at] << 8 | p[at + 1]); }
  uint32_t u32(size_t at) const { return u16(at) << 16 | u16(at + 2); }
  Rect rect(size_t at) const { return Rect{s16(at), s16(at + 2), s16(at + 4), s16(at + 6)}; }
  Point point(size_t at) const { return Point{s16(at + 2), s16(at)}; }
};

// The data length of an opcode at `at` (pointing at its data); -1 when unknown or cut short.
int64_t DataLength(const Reader& r, uint16_t code, size_t at) {
  // Opcodes whose length word counts itself pass 0 and the others pass 2, so a font name with the
  // word 10 takes 12 bytes in all.
  auto word = [&](size_t extra) -> int64_t { return r.has(at, 2) ? int64_t(r.u16(at)) + int64_t(extra) : -1; };
  // `before` is the number of position bytes ahead of the count byte: text(4) with a count of 5
  // gives 4 + 1 + 5 = 10.
  auto text = [&](size_t before) -> int64_t { return r.has(at + before, 1) ? int64_t(before + 1 + r.p[at + before]) : -1; };
  switch (code) {
    case 0x0000: case 0x001C: case 0x001E: case kOpEnd: return 0;
    case kOpClip: return word(0);
    case 0x0002: case 0x0009: case 0x000A: case 0x0010: return 8;
    case 0x0003: case 0x0005: case 0x0008: case 0x000D: case kOpVersion: case 0x0015: case 0x0016:
    case 0x0023: case kOpShortComment: return 2;
    case 0x0004: return 1;
    case 0x0006: case 0x0007: case 0x000B: case 0x000C: case 0x000E: case 0x000F: case 0x0021: return 4;
    case 0x001A: case 0x001B: case 0x001D: case 0x001F: case 0x0022: return 6;
    case kOpLine: return 8;
    case kOpLongText: return text(4);
    case kOpDHText: case kOpDVText: return text(1);
    case kOpDHDVText: return text(2);
    case kOpFontName: case 0x002D: case 0x002E: case 0x0024: case 0x0025: case 0x0026: case 0x0027:
      return word(2);
    case kOpLongComment: return r.has(at, 4) ? int64_t(4 + r.u16(at + 2)) : -1;
    case kOpHeader: return 24;
    default: break;
  }
  if (code >= 0x0030 && code <= 0x008F) {
    // The second hex digit is the kind of shape, and bit 8 means the previous rectangle is used
    // again. So 0x3_ has 8 bytes of data, or none with that bit, and arcs have 12, or just the 4
    // bytes of their angles.
    const int kind = (code >> 4) & 0xF, same = code & 0x8;
    if (kind == 7 || kind == 8) return same ? 0 : word(0);
    if (same) return kind == 6 ? 4 : 0;
    return kind == 6 ? 12 : 8;
  }
  if (code >= 0x00A2 && code <= 0x00AF) return word(2);
  if (code >= 0x00B0 && code <= 0x00CF) return 0;
  if (code >= 0x00D0 && code <= 0x00FE) return r.has(at, 4) ? int64_t(r.u32(at)) + 4 : -1;
  // The high byte counts words of data: 0x0100 has 2 bytes.
  if (code >= 0x0100 && code <= 0x7FFF) return int64_t((code >> 8) * 2);
  if (code >= 0x8000 && code <= 0x80FF) return 0;
  if (code >= 0x8100) return r.has(at, 4) ? int64_t(r.u32(at)) + 4 : -1;
  return -1;  // pixel images and the like are not read
}

}  // namespace

// On failure `ops` may hold the opcodes read so far and `frame` may already be set, so neither
// counts unless the result is true. On success the last entry is the end opcode. The size word is
// not consulted.
bool ParsePicture(const uint8_t* bytes, size_t size, Rect& frame, std::vector<PictOp>& ops, std::string& error) {
  ops.clear();
  Reader r{bytes, size};
  // 14 bytes hold the size word (2), the frame (8), the version opcode (2) and its data (2).
  if (bytes == nullptr || !r.has(0, 14)) {
    error = "picture too short";
    return false;
  }
  frame = r.rect(2);
  if (r.u16(10) != kOpVersion || r.u16(12) != 0x02FF) {
    error = "not a version 2 picture";
    return false;
  }
  // Starts on the version opcode, so it appears in the list as well.
  size_t at = 10;
  while (true) {
    if (at % 2 != 0) ++at;
    if (!r.has(at, 2)) {
      error = "picture ends without its end opcode";
      return false;
    }
    const uint16_t code = uint16_t(r.u16(at));
    at += 2;
    const int64_t len = DataLength(r, code, at);
    if (len < 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "unreadable opcode 0x%04X at byte %zu", code, at - 2);
      error = buf;
      return false;
    }
    if (!r.has(at, size_t(len))) {
      error = "picture cut short inside an opcode";
      return false;
    }
    ops.push_back(PictOp{code, at, size_t(len)});
    at += size_t(len);
    if (code == kOpEnd) return true;
  }
}

// ---------------- rendering ----------------

bool DrawPicture(const Picture& pic, DrawPort& port, const Rect& dst) {
  Rect frame;
  std::vector<PictOp> ops;
  std::string error;
  const auto& b = pic.bytes();
  // Parsed in full before the port is touched, so a malformed picture draws nothing; the reads
  // below rely on the lengths checked here.
  if (!ParsePicture(b.data(), b.size(), frame, ops, error)) return false;
  // An empty frame would make the scale divide by zero.
  if (frame.empty() || dst.empty()) return false;
  Reader r{b.data(), b.size()};
  const double sx = double(dst.width()) / frame.width(), sy = double(dst.height()) / frame.height();
  // Edges are mapped one by one, not as a start and a size, so shapes that share an edge still
  // share it after rounding. With a frame from 10 to 110 and a target from 0 to 200, 35 lands on
  // 50.
  auto mh = [&](int32_t h) { return int32_t(std::lround(dst.left + (h - frame.left) * sx)); };
  auto mv = [&](int32_t v) { return int32_t(std::lround(dst.top + (v - frame.top) * sy)); };
  auto mr = [&](const Rect& x) { return MakeRect(mh(x.left), mv(x.top), mh(x.right), mv(x.bottom)); };
  auto mp = [&](Point p) { return Point{mh(p.h), mv(p.v)}; };
  // Sizes above zero never shrink away: a pen of 1 at scale 0.25 would round to 0 and stays 1.
  // Zero and negative values pass unchanged.
  auto ms = [&](int32_t s, double f) { return s <= 0 ? s : std::max<int32_t>(1, int32_t(std::lround(s * f))); };

  port.impl().replaying = true;
  const Region savedClip = port.clip();
  Pattern8 fill = kSolidPattern;
  Point oval{0, 0};
  // Kept in picture coordinates, like `last` and `oval`, and scaled at each use so that rounding
  // does not add up.
  Point pen{0, 0};
  Rect last{};
  for (const PictOp& o : ops) {
    const size_t a = o.offset;
    switch (o.opcode) {
      case kOpClip:
        // Cut from the clip the port came with, not from the previous one, so a later clip may be
        // larger than an earlier one without leaving the caller's area.
        if (o.length >= 10) port.setClip(savedClip.intersected(Region(mr(r.rect(a + 2)))));
        break;
      case kOpBackPat: { Pattern8 p; for (int i = 0; i < 8; ++i) p[size_t(i)] = b[a + size_t(i)]; port.setBackPattern(p); } break;
      case kOpPenPat: { Pattern8 p; for (int i = 0; i < 8; ++i) p[size_t(i)] = b[a + size_t(i)]; port.setPenPattern(p); } break;
      case kOpFillPat: for (int i = 0; i < 8; ++i) fill[size_t(i)] = b[a + size_t(i)]; break;
      case kOpTextFont: port.setTextFont(int16_t(r.s16(a))); break;
      case kOpTextFace: port.setTextFace(b[a]); break;
      case kOpTextMode: port.setTextMode(int16_t(r.s16(a))); break;
      case kOpTextSize: port.setTextSize(int16_t(ms(r.s16(a), sy))); break;
      case kOpPenSize: { Point s = r.point(a); port.setPenSize(ms(s.h, sx), ms(s.v, sy)); } break;
      case kOpPenMode: port.setPenMode(int16_t(r.s16(a))); break;
      case kOpOvalSize: oval = r.point(a); break;
      case kOpForeRgb: port.setForeColor(Color16{uint16_t(r.u16(a)), uint16_t(r.u16(a + 2)), uint16_t(r.u16(a + 4))}); break;
      case kOpBackRgb: port.setBackColor(Color16{uint16_t(r.u16(a)), uint16_t(r.u16(a + 2)), uint16_t(r.u16(a + 4))}); break;
      case kOpLine: {
        const Point p1 = r.point(a), p2 = r.point(a + 4);
        port.moveTo(mh(p1.h), mv(p1.v));
        port.lineTo(mh(p2.h), mv(p2.v));
        pen = p2;
      } break;
      case kOpLineFrom: {
        const Point p2 = r.point(a);
        port.moveTo(mh(pen.h), mv(pen.v));
        port.lineTo(mh(p2.h), mv(p2.v));
        pen = p2;
      } break;
      case kOpLongText: {
        const Point at = r.point(a);
        port.moveTo(mh(at.h), mv(at.v));
        port.drawText(std::string_view(reinterpret_cast<const char*>(&b[a + 5]), b[a + 4]));
      } break;
      default:
        if (o.opcode >= 0x0030 && o.opcode <= 0x008F) {
          const int kind = (o.opcode >> 4) & 0xF, same = o.opcode & 0x8;
          const auto verb = ShapeVerb(o.opcode & 0x7);
          if (int(verb) > 4) break;
          if (kind == 7) {
            if (same || o.length < 10) break;
            std::vector<Point> pts;
            // Points follow the length word and the box. A length of 22 reads offsets 10, 14 and
            // 18; a leftover of fewer than 4 bytes is ignored.
            for (size_t i = a + 10; i + 4 <= a + o.length; i += 4) pts.push_back(mp(r.point(i)));
            port.polygon(verb, pts, &fill);
            break;
          }
          if (kind == 8) {
            if (!same && o.length >= 10) port.region(verb, Region(mr(r.rect(a + 2))), &fill);
            break;
          }
          // Shared by the four rectangle-based kinds, so the short form of an oval can reuse the
          // rectangle of an arc before it.
          if (!same) last = r.rect(a);
          const Rect x = mr(last);
          if (kind == 3) port.rect(verb, x, &fill);
          if (kind == 4) port.roundRect(verb, x, ms(oval.h, sx), ms(oval.v, sy), &fill);
          if (kind == 5) port.oval(verb, x, &fill);
          if (kind == 6) {
            // The short form has no rectangle ahead of its angles. Angles are passed on unscaled.
            const size_t angles = same ? a : a + 8;
            port.arc(verb, x, r.s16(angles), r.s16(angles + 2), &fill);
          }
        }
        break;
    }
  }
  // The clip is the one port setting put back here.
  port.setClip(savedClip);
  port.impl().replaying = false;
  return true;
}

// An empty result means failure: no runtime, an empty frame or a picture that does not parse.
std::vector<uint8_t> PictureToPng(const Picture& pic) {
  if (!EnsureRuntime() || pic.frame().empty()) return {};
  auto port = MakeImagePort(pic.frame().width(), pic.frame().height());
  if (!DrawPicture(pic, *port, port->bounds())) return {};
  return port->pngBytes();
}

std::vector<uint8_t> PictureToSvg(const Picture& pic) {
  if (!EnsureRuntime() || pic.frame().empty()) return {};
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QSvgGenerator gen;
  gen.setOutputDevice(&buf);
  gen.setSize(QSize(pic.frame().width(), pic.frame().height()));
  gen.setViewBox(QRect(0, 0, pic.frame().width(), pic.frame().height()));
  // Matches the 72 dpi the recorder writes into the header.
  gen.setResolution(72);
  bool ok = false;
  {
    // The painter has to end before `bytes` is read, because the generator completes its output
    // then; the block sees to that. The port is declared after the painter it draws with, so it
    // goes first.
    QPainter painter(&gen);
    auto port = MakePortOnPainter(&painter, MakeRect(0, 0, pic.frame().width(), pic.frame().height()));
    ok = DrawPicture(pic, *port, port->bounds());
  }
  if (!ok) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool WritePictureFile(const std::string& path, const Picture& pic) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  const std::vector<char> zeros(512, 0);
  f.write(zeros.data(), std::streamsize(zeros.size()));
  f.write(reinterpret_cast<const char*>(pic.bytes().data()), std::streamsize(pic.bytes().size()));
  // Pushes buffered bytes out so that a failed write shows in the returned state.
  f.flush();
  // Written by the C++ library: the volume syncs are told of it.
  NoteFileWritten(path);
  return bool(f);
}

std::unique_ptr<Picture> ReadPictureFile(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open the picture file";
    return nullptr;
  }
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (all.size() < 512 + 14) {
    error = "picture file too short";
    return nullptr;
  }
  // The first 512 bytes are skipped whatever they contain.
  std::vector<uint8_t> bytes(all.begin() + 512, all.end());
  Rect frame;
  std::vector<PictOp> ops;
  if (!ParsePicture(bytes.data(), bytes.size(), frame, ops, error)) return nullptr;
  // Drops whatever follows the end opcode. A successful parse leaves at least that entry, so
  // back() is valid.
  bytes.resize(ops.back().offset + ops.back().length);
  return std::make_unique<Picture>(frame, std::move(bytes));
}

}  // namespace qm::platform
