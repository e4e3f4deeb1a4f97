#pragma once
// Recorded pictures. Drawing on a port between beginPicture and endPicture is kept as a
// version-2 PICT (big-endian, as the format is published), so a picture file (512 zero bytes
// and the picture) opens in other programs; the same bytes render to PNG, SVG or a page.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DrawPort.h"

namespace qm::platform {

class Picture {
 public:
  Picture(const Rect& frame, std::vector<uint8_t> bytes) : frame_(frame), bytes_(std::move(bytes)) {}
  const Rect& frame() const { return frame_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  Rect frame_;
  std::vector<uint8_t> bytes_;
};

// Builds the PICT bytes while a port records; drawing state is written only when it changed.
class PictureRecorder {
 public:
  explicit PictureRecorder(const Rect& frame);
  void sync(const PortState& st, const Region& clip);
  void line(Point a, Point b);
  // base: 0x30 rectangle, 0x40 rounded rectangle, 0x50 oval, 0x60 arc.
  void shape(ShapeVerb verb, uint16_t base, const Rect& r, const Pattern8* fill, int32_t ovalWidth = 0,
             int32_t ovalHeight = 0, int32_t startAngle = 0, int32_t arcAngle = 0);
  void polygon(ShapeVerb verb, const std::vector<Point>& pts, const Pattern8* fill);
  void region(ShapeVerb verb, const Region& rgn, const Pattern8* fill);
  void text(Point at, std::string_view macRoman);
  void comment(int16_t kind, const uint8_t* data, int32_t size);
  std::unique_ptr<Picture> finish();

 private:
  void op(uint16_t code);
  void u8(uint8_t v);
  void i16(int32_t v);
  void i32(int64_t v);
  void rect(const Rect& r);
  void point(Point p);
  void align();
  void fillPattern(const Pattern8* fill);

  Rect frame_;
  std::vector<uint8_t> out_;
  PortState last_;
  Rect lastClip_;
  Point lastOval_{-1, -1};
  Pattern8 lastFill_ = kSolidPattern;
  bool fillWritten_ = false;
  std::string lastFontName_;
};

// One opcode of a picture as read back: where its data starts and how long it is.
struct PictOp {
  uint16_t opcode = 0;
  size_t offset = 0;  // of the data, from the start of the picture
  size_t length = 0;
};

// Walks the opcodes of a version-2 picture (starting at its size word); FALSE with a message
// for anything malformed or cut short. Every length is checked against the bytes given.
bool ParsePicture(const uint8_t* bytes, size_t size, Rect& frame, std::vector<PictOp>& ops,
                  std::string& error);

// Replays a picture on a port, its frame mapped onto `dst`.
bool DrawPicture(const Picture& pic, DrawPort& port, const Rect& dst);
// Renders a picture at its frame size.
std::vector<uint8_t> PictureToPng(const Picture& pic);
std::vector<uint8_t> PictureToSvg(const Picture& pic);

// A picture file: 512 zero bytes, then the picture.
bool WritePictureFile(const std::string& path, const Picture& pic);
std::unique_ptr<Picture> ReadPictureFile(const std::string& path, std::string& error);

}  // namespace qm::platform
