#pragma once
// A drawing port: the target of all drawing (a window's backing image, an offscreen image, a
// printed page or a picture being recorded) with its pen, colours, text style and clip region.
// Coordinates are local pixels of the port; the port rectangle starts at (0, 0).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DrawTypes.h"
#include "Fonts.h"
#include "Regions.h"

namespace qm::platform {

class Window;
class Picture;
class PictureRecorder;

// Transfer modes. The text modes (0..7) apply to text and pixel copies: a set glyph pixel is the
// "source"; the pen modes (8..15) apply to lines and shapes: a set pattern bit is the "source".
enum TransferMode : int16_t {
  kTextCopy = 0, kTextOr = 1, kTextXor = 2, kTextBic = 3,
  kTextInvertedCopy = 4, kTextInvertedOr = 5, kTextInvertedXor = 6, kTextInvertedBic = 7,
  kPenCopy = 8, kPenOr = 9, kPenXor = 10, kPenBic = 11,
  kPenInvertedCopy = 12, kPenInvertedOr = 13, kPenInvertedXor = 14, kPenInvertedBic = 15
};

// The drawing state a port carries (and a picture records).
struct PortState {
  Color16 fore = kBlack16;
  Color16 back = kWhite16;
  Point penSize{1, 1};
  int16_t penMode = kPenCopy;
  Pattern8 penPattern = kSolidPattern;
  Pattern8 backPattern = kSolidPattern;
  int16_t textFont = kSystemFontNumber;
  int16_t textSize = 12;
  uint8_t textFace = 0;
  int16_t textMode = kTextOr;
};

// What a shape operation does: frame with the pen, paint with the pen, erase with the
// background, invert the pixels, or fill with a given pattern in copy mode.
enum class ShapeVerb : uint8_t { Frame = 0, Paint = 1, Erase = 2, Invert = 3, Fill = 4 };

class DrawPort {
 public:
  struct Impl;
  explicit DrawPort(std::unique_ptr<Impl> impl);
  ~DrawPort();
  DrawPort(const DrawPort&) = delete;
  DrawPort& operator=(const DrawPort&) = delete;

  Rect bounds() const;              // the port rectangle, (0, 0, width, height)
  Window* window() const;           // the window drawn into; nullptr for images and pages
  int32_t depth() const;            // bits per pixel
  const PortState& state() const;

  // Clip region (local coordinates); drawing also stays inside the port rectangle.
  void setClip(const Region& r);
  void clipToRect(const Rect& r);
  Region clip() const;

  // Pen.
  void setPenSize(int32_t width, int32_t height);
  void setPenMode(int16_t mode);
  void setPenPattern(const Pattern8& p);
  void normalizePen();              // 1x1, copy mode, solid pattern
  void moveTo(int32_t h, int32_t v);
  void move(int32_t dh, int32_t dv);
  void lineTo(int32_t h, int32_t v);  // includes both end points
  void line(int32_t dh, int32_t dv);
  Point penLocation() const;

  // Colours and background pattern.
  void setForeColor(const Color16& c);
  void setBackColor(const Color16& c);
  void setBackPattern(const Pattern8& p);

  // Text: the font by family number, size in pixels (points at 72 dpi), face bits, mode.
  void setTextFont(int16_t family);
  void setTextSize(int16_t size);
  void setTextFace(uint8_t face);
  void setTextMode(int16_t mode);
  FontMetrics fontMetrics() const;
  int32_t textWidth(std::string_view macRoman) const;
  // Draws the text with its baseline starting at the pen and advances the pen by its width.
  void drawText(std::string_view macRoman);

  // Shapes. Frames lie inside the shape's rectangle; arcs take degrees clockwise from 12 o'clock.
  void rect(ShapeVerb verb, const Rect& r, const Pattern8* fill = nullptr);
  void roundRect(ShapeVerb verb, const Rect& r, int32_t ovalWidth, int32_t ovalHeight,
                 const Pattern8* fill = nullptr);
  void oval(ShapeVerb verb, const Rect& r, const Pattern8* fill = nullptr);
  void arc(ShapeVerb verb, const Rect& r, int32_t startAngle, int32_t arcAngle,
           const Pattern8* fill = nullptr);
  void polygon(ShapeVerb verb, const std::vector<Point>& points, const Pattern8* fill = nullptr);
  void region(ShapeVerb verb, const Region& rgn, const Pattern8* fill = nullptr);

  // Moves the pixels of r by (dh, dv) inside r; the uncovered part is erased and returned.
  Region scrollRect(const Rect& r, int32_t dh, int32_t dv);

  // The colour of one pixel; white outside the port or for ports without pixels.
  Color16 pixel(int32_t h, int32_t v) const;
  // Writes the port's pixels as PNG; FALSE for ports without pixels or when writing fails.
  bool savePng(const std::string& path) const;
  std::vector<uint8_t> pngBytes() const;

  // Local and global (screen) coordinates.
  Point localToGlobal(Point p) const;
  Point globalToLocal(Point p) const;

  // While a picture is recorded, drawing goes only into the picture.
  bool beginPicture(const Rect& frame);
  bool recordingPicture() const;
  std::unique_ptr<Picture> endPicture();
  void pictureComment(int16_t kind, const uint8_t* data = nullptr, int32_t size = 0);

  Impl& impl() { return *d_; }

 private:
  std::unique_ptr<Impl> d_;
};

// The current port of the program; nullptr when none.
DrawPort* CurrentPort();
void SetCurrentPort(DrawPort* port);

// Copies pixels from one port to another (scaled when the rectangles differ) in a text mode
// (kTextCopy usually), clipped by the destination's clip and an optional mask region.
void CopyPixels(const DrawPort& src, DrawPort& dst, const Rect& srcRect, const Rect& dstRect,
                int16_t mode, const Region* mask = nullptr);

// A port over an image of its own (for tests, pictures and offscreen images).
std::unique_ptr<DrawPort> MakeImagePort(int32_t width, int32_t height);
// Gives an image port a new blank image of another size (offscreen images follow their
// viewport); FALSE for ports that do not own their image.
bool ResizeImagePort(DrawPort& port, int32_t width, int32_t height);

}  // namespace qm::platform
