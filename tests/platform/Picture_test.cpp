/*
 * Records one fixed drawing through an image port and checks it as bytes on disk, as parsed
 * opcodes, as damaged input and as rendered output. Each test makes its own recording with
 * Record(), so none depends on another. The expected offsets, lengths and pixels follow from the
 * coordinates drawn there, and a changed drawing call can need changed expectations.
 */
#include <gtest/gtest.h>

#include <string>

#include "Picture.h"
#include "TempDir.h"

using namespace qm::platform;

namespace {

// Joins two bytes, high byte first; at + 1 must lie inside the string. The uint8_t casts matter
// where char is signed: without them 0x02, 0xFF would give 0xFFFF instead of 0x02FF.
uint16_t U16(const std::string& s, size_t at) { return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); }

std::unique_ptr<Picture> Record() {
  auto port = MakeImagePort(200, 100);
  port->beginPicture(MakeRect(0, 0, 200, 100));
  port->setForeColor(Color16{65535, 0, 0});
  port->setPenSize(2, 2);
  port->moveTo(10, 10);
  port->lineTo(110, 10);
  port->oval(ShapeVerb::Frame, MakeRect(20, 20, 80, 60));
  port->setPenMode(kPenXor);
  port->rect(ShapeVerb::Paint, MakeRect(60, 40, 120, 80));
  port->polygon(ShapeVerb::Frame, {{1, 1}, {5, 9}, {9, 1}});
  port->pictureComment(140);
  port->setTextFont(kCourierFontNumber);
  port->moveTo(130, 30);
  port->drawText("Hi");
  port->pictureComment(141);
  return port->endPicture();
}

}  // namespace

TEST(Picture, FileIsZeroHeaderAndVersionTwoPicture) {
  auto pic = Record();
  ASSERT_NE(pic, nullptr);
  qm::test::TempDir dir;
  ASSERT_TRUE(WritePictureFile(dir.file("p.pict"), *pic));
  const std::string f = qm::test::ReadFileBytes(dir.file("p.pict"));
  ASSERT_EQ(f.size(), 512 + pic->bytes().size());
  EXPECT_EQ(f.substr(0, 512), std::string(512, '\0'));
  // Frame, version opcode and the extended header: -2, 72 dpi both ways, the frame again.
  EXPECT_EQ(U16(f, 514), 0);
  EXPECT_EQ(U16(f, 516), 0);
  // The frame is stored as top, left, bottom, right, so the height 100 comes before the width 200.
  EXPECT_EQ(U16(f, 518), 100);
  EXPECT_EQ(U16(f, 520), 200);
  EXPECT_EQ(U16(f, 522), 0x0011);
  EXPECT_EQ(U16(f, 524), 0x02FF);
  EXPECT_EQ(U16(f, 526), 0x0C00);
  EXPECT_EQ(U16(f, 528), 0xFFFE);
  EXPECT_EQ(U16(f, 530), 0);
  // Each resolution is a four-byte fixed-point number with its whole part in the first word, hence
  // 72 here and again four bytes on.
  EXPECT_EQ(U16(f, 532), 72);
  EXPECT_EQ(U16(f, 536), 72);
  EXPECT_EQ(U16(f, 544), 100);
  EXPECT_EQ(U16(f, 546), 200);
  EXPECT_EQ(U16(f, f.size() - 2), 0x00FF);

  std::string error;
  auto back = ReadPictureFile(dir.file("p.pict"), error);
  ASSERT_NE(back, nullptr) << error;
  EXPECT_EQ(back->bytes(), pic->bytes());
  EXPECT_EQ(back->frame(), MakeRect(0, 0, 200, 100));
}

TEST(Picture, OpcodesReadBack) {
  auto pic = Record();
  Rect frame;
  std::vector<PictOp> ops;
  std::string error;
  ASSERT_TRUE(ParsePicture(pic->bytes().data(), pic->bytes().size(), frame, ops, error)) << error;
  std::vector<uint16_t> codes;
  for (const PictOp& o : ops) codes.push_back(o.opcode);
  // An absent opcode yields ops.size(), so the ASSERT_LT checks stop the test before at() would
  // index past the end.
  auto find = [&](uint16_t c) { return std::find(codes.begin(), codes.end(), c) - codes.begin(); };
  const auto& b = pic->bytes();
  auto at = [&](uint16_t c) { return ops[size_t(find(c))]; };
  ASSERT_LT(size_t(find(0x001A)), ops.size());                        // red foreground
  EXPECT_EQ(b[at(0x001A).offset], 0xFF);
  ASSERT_LT(size_t(find(0x0007)), ops.size());                        // pen 2 x 2
  EXPECT_EQ(b[at(0x0007).offset + 1], 2);
  ASSERT_LT(size_t(find(0x0020)), ops.size());                        // the line
  // The data holds two points, vertical before horizontal, two bytes each: 10, 10, 10, 110. Byte 7
  // is the low byte of the last.
  EXPECT_EQ(b[at(0x0020).offset + 7], 110);
  EXPECT_LT(find(0x0020), find(0x0050));                              // then the framed oval
  EXPECT_LT(find(0x0008), find(0x0031));                              // xor mode before the paint
  EXPECT_EQ(b[at(0x0008).offset + 1], kPenXor);
  EXPECT_LT(size_t(find(0x0070)), ops.size());                        // polygon
  // Two bytes of size, eight of bounding box and four for each of the three points: 22.
  EXPECT_EQ(at(0x0070).length, 10u + 3 * 4);
  EXPECT_LT(find(0x00A0), find(0x0028));                              // comment 140, text, comment 141
  EXPECT_EQ(U16(std::string(b.begin(), b.end()), at(0x00A0).offset), 140);
  const PictOp text = at(0x0028);
  EXPECT_EQ(b[text.offset + 4], 2);
  EXPECT_EQ(b[text.offset + 5], 'H');
  EXPECT_LT(find(0x002C), find(0x0003));                              // font name, then number 22
  EXPECT_EQ(b[at(0x0003).offset + 1], 22);
  EXPECT_EQ(codes.back(), 0x00FF);
  // An operation's offset is that of its data, two bytes past the start of its opcode.
  for (const PictOp& o : ops) EXPECT_EQ((o.offset - 2) % 2, 0u);       // opcodes on even bytes
}

TEST(Picture, DamagedBytesAreRefused) {
  auto pic = Record();
  const auto& b = pic->bytes();
  Rect frame;
  std::vector<PictOp> ops;
  std::string error;
  // The cuts at 5 and 13 fall inside the frame and the version word; the last one halves the
  // closing opcode.
  for (size_t cut : {size_t(0), size_t(5), size_t(13), b.size() / 2, b.size() - 1}) {
    EXPECT_FALSE(ParsePicture(b.data(), cut, frame, ops, error)) << cut;
    EXPECT_FALSE(error.empty());
  }
  std::vector<uint8_t> v1 = b;
  v1[12] = 0x01;  // version 1 marker
  EXPECT_FALSE(ParsePicture(v1.data(), v1.size(), frame, ops, error));
  std::vector<uint8_t> huge = b;
  // A polygon whose size word runs past the end.
  ParsePicture(b.data(), b.size(), frame, ops, error);
  // The offsets parsed from b fit huge as well, since it is a copy; 0x7FFF claims 32767 bytes.
  for (const PictOp& o : ops)
    if (o.opcode == 0x0070) {
      huge[o.offset] = 0x7F;
      huge[o.offset + 1] = 0xFF;
    }
  EXPECT_FALSE(ParsePicture(huge.data(), huge.size(), frame, ops, error));
}

TEST(Picture, RendersToPngAndSvg) {
  auto pic = Record();
  const auto png = PictureToPng(*pic);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  const auto svg = PictureToSvg(*pic);
  const std::string s(svg.begin(), svg.end());
  EXPECT_NE(s.find("<svg"), std::string::npos);
  // Scaled replay onto a page twice the size keeps the line where it belongs.
  auto page = MakeImagePort(400, 200);
  ASSERT_TRUE(DrawPicture(*pic, *page, page->bounds()));
  // The pen hangs below its path, so the line at 10 covers rows 10 and 11; doubled, that is rows
  // 20 to 23, from column 20 on, which takes in (100, 21).
  EXPECT_EQ(page->pixel(100, 21), (Color16{65535, 0, 0}));
}
