#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DrawPort.h"
#include "Fonts.h"

using namespace qm::platform;

namespace {

bool IsBlack(const DrawPort& p, int h, int v) { return p.pixel(h, v) == kBlack16; }
bool IsWhite(const DrawPort& p, int h, int v) { return p.pixel(h, v) == kWhite16; }

int CountBlack(const DrawPort& p, const Rect& r) {
  int n = 0;
  for (int v = r.top; v < r.bottom; ++v)
    for (int h = r.left; h < r.right; ++h) n += IsBlack(p, h, v);
  return n;
}

}  // namespace

TEST(DrawPort, LinesIncludeBothEndPointsAndPenSizeGrowsRightAndDown) {
  auto port = MakeImagePort(60, 40);
  port->moveTo(10, 10);
  port->lineTo(20, 10);
  for (int h = 10; h <= 20; ++h) EXPECT_TRUE(IsBlack(*port, h, 10)) << h;
  EXPECT_TRUE(IsWhite(*port, 9, 10));
  EXPECT_TRUE(IsWhite(*port, 21, 10));
  EXPECT_TRUE(IsWhite(*port, 15, 11));
  EXPECT_EQ(port->penLocation(), (Point{20, 10}));

  port->moveTo(5, 30);
  port->lineTo(5, 30);  // a line of no length is one pen dot
  EXPECT_TRUE(IsBlack(*port, 5, 30));

  port->setPenSize(3, 2);
  port->moveTo(30, 20);
  port->lineTo(40, 20);
  EXPECT_EQ(CountBlack(*port, MakeRect(28, 18, 46, 25)), 13 * 2);
  EXPECT_TRUE(IsBlack(*port, 42, 21));
  EXPECT_TRUE(IsWhite(*port, 43, 21));
}

TEST(DrawPort, FramesLieInsideTheirRectangles) {
  auto port = MakeImagePort(50, 50);
  port->rect(ShapeVerb::Frame, MakeRect(10, 10, 20, 16));
  EXPECT_TRUE(IsBlack(*port, 10, 10));
  EXPECT_TRUE(IsBlack(*port, 19, 15));
  EXPECT_TRUE(IsWhite(*port, 20, 15));
  EXPECT_TRUE(IsWhite(*port, 15, 12));
  EXPECT_EQ(CountBlack(*port, port->bounds()), 2 * 10 + 2 * 4);

  auto o = MakeImagePort(50, 50);
  o->oval(ShapeVerb::Frame, MakeRect(10, 10, 41, 31));
  EXPECT_TRUE(IsBlack(*o, 25, 10));   // top of the oval
  EXPECT_TRUE(IsBlack(*o, 10, 20));   // left end
  EXPECT_TRUE(IsWhite(*o, 25, 20));   // centre stays empty
  EXPECT_TRUE(IsWhite(*o, 10, 10));   // corner of the rectangle is outside
  EXPECT_EQ(CountBlack(*o, MakeRect(41, 0, 50, 50)), 0);
  EXPECT_EQ(CountBlack(*o, MakeRect(0, 31, 50, 50)), 0);
}

TEST(DrawPort, XorTwiceRestoresAndInvertFlipsEveryPixel) {
  auto port = MakeImagePort(40, 40);
  port->moveTo(0, 0);
  port->lineTo(39, 39);
  port->setForeColor(Color16{65535, 0, 0});
  port->rect(ShapeVerb::Paint, MakeRect(25, 5, 35, 15));
  const auto before = port->pngBytes();
  port->setForeColor(kBlack16);
  port->setPenMode(kPenXor);
  port->rect(ShapeVerb::Paint, MakeRect(2, 2, 30, 30));
  EXPECT_TRUE(IsWhite(*port, 10, 10));                                   // black line inverted
  EXPECT_TRUE(IsBlack(*port, 11, 10));                                   // white inverted
  EXPECT_EQ(port->pixel(26, 6), (Color16{0, 65535, 65535}));             // red becomes cyan
  port->rect(ShapeVerb::Paint, MakeRect(2, 2, 30, 30));
  EXPECT_EQ(port->pngBytes(), before);

  port->setPenMode(kPenCopy);
  port->rect(ShapeVerb::Invert, MakeRect(0, 0, 40, 40));
  EXPECT_TRUE(IsBlack(*port, 12, 11));
  port->rect(ShapeVerb::Invert, MakeRect(0, 0, 40, 40));
  EXPECT_EQ(port->pngBytes(), before);
}

TEST(DrawPort, BitClearWithGreyPatternClearsEveryOtherPixel) {
  auto port = MakeImagePort(16, 16);
  port->rect(ShapeVerb::Paint, MakeRect(0, 0, 16, 16));
  port->setPenMode(kPenBic);
  port->setPenPattern(kGrey50Pattern);
  port->rect(ShapeVerb::Paint, MakeRect(0, 0, 16, 16));
  EXPECT_EQ(CountBlack(*port, port->bounds()), 128);
  EXPECT_TRUE(IsWhite(*port, 0, 0));  // pattern bit set at (0, 0): cleared
  EXPECT_TRUE(IsBlack(*port, 1, 0));
  EXPECT_TRUE(IsBlack(*port, 0, 1));
}

TEST(DrawPort, ClippingLimitsEveryOperation) {
  auto port = MakeImagePort(40, 40);
  Region clip = Region(MakeRect(0, 0, 10, 40)).united(Region(MakeRect(30, 0, 40, 40)));
  port->setClip(clip);
  port->rect(ShapeVerb::Paint, MakeRect(0, 0, 40, 40));
  EXPECT_TRUE(IsBlack(*port, 5, 5));
  EXPECT_TRUE(IsWhite(*port, 20, 5));
  EXPECT_TRUE(IsBlack(*port, 35, 5));
  port->setPenMode(kPenXor);
  port->moveTo(0, 20);
  port->lineTo(39, 20);
  EXPECT_TRUE(IsWhite(*port, 5, 20));
  EXPECT_TRUE(IsWhite(*port, 20, 20));
}

TEST(DrawPort, TextModesAndMetrics) {
  auto port = MakeImagePort(200, 40);
  port->setTextFont(kCourierFontNumber);
  port->setTextSize(12);
  const FontMetrics m = port->fontMetrics();
  EXPECT_GT(m.ascent, 5);
  EXPECT_GT(m.descent, 0);
  EXPECT_GT(m.widMax, 4);
  // A monospaced face: every character has the width of 'M'.
  EXPECT_EQ(port->textWidth("iiii"), port->textWidth("MMMM"));
  EXPECT_EQ(port->textWidth(""), 0);

  port->setTextMode(kTextCopy);
  port->moveTo(10, 20);
  port->drawText("Hi");
  EXPECT_EQ(port->penLocation().h, 10 + port->textWidth("Hi"));
  const Rect cell = MakeRect(10, 20 - m.ascent, 10 + port->textWidth("Hi"), 20 + m.descent);
  const int inkNormal = CountBlack(*port, cell);
  EXPECT_GT(inkNormal, 5);

  port->setTextMode(kTextInvertedCopy);
  port->moveTo(100, 20);
  port->drawText("Hi");
  const Rect cell2 = cell.offset(90, 0);
  const int area = cell2.width() * cell2.height();
  // The inverted cell is the negative of the normal one.
  EXPECT_EQ(CountBlack(*port, cell2), area - inkNormal);

  // A blank in inverted exclusive-or flips the whole cell (a block cursor) and back.
  auto before = port->pngBytes();
  port->setTextMode(kTextInvertedXor);
  port->moveTo(10, 20);
  port->drawText(" ");
  const Rect blank = MakeRect(10, 20 - m.ascent, 10 + port->textWidth(" "), 20 + m.descent);
  EXPECT_TRUE(IsWhite(*port, blank.left, blank.top) != IsWhite(*port, blank.left, blank.top - 1) ||
              IsBlack(*port, blank.left, blank.top));
  port->moveTo(10, 20);
  port->drawText(" ");
  EXPECT_EQ(port->pngBytes(), before);
}

// A text measured again in the same font gives the width it gave, and the same text in
// another family, size or face gives that font's width: what a port remembers of its last
// measurements is told apart by the whole font.
TEST(DrawPort, AMeasuredWidthBelongsToItsFont) {
  auto port = MakeImagePort(200, 40);
  const std::string text = "iiii WW 01:23";
  const int16_t helvetica = FontNumberOf("Helvetica");
  struct Font { int16_t family, size; uint8_t face; };
  const Font fonts[] = {{kCourierFontNumber, 12, 0}, {helvetica, 12, 0}, {helvetica, 24, 0},
                        {helvetica, 12, kFaceBold}, {kCourierFontNumber, 9, 0}};
  std::vector<int32_t> first;
  for (int pass = 0; pass < 2; ++pass)
    for (const Font& f : fonts) {
      port->setTextFont(f.family);
      port->setTextSize(f.size);
      port->setTextFace(f.face);
      const int32_t width = port->textWidth(text);
      if (pass == 0) {
        first.push_back(width);
        continue;
      }
      EXPECT_EQ(width, first[size_t(&f - fonts)]) << f.family << " " << f.size;
    }
  EXPECT_NE(first[0], first[1]);             // family
  EXPECT_GT(first[2], first[1] * 3 / 2);     // size
  EXPECT_GT(first[3], first[1]);             // face
  EXPECT_LT(first[4], first[0]);             // a smaller size of a family measured before
  // Each width is the font's own: a port that never measured before agrees.
  auto fresh = MakeImagePort(200, 40);
  fresh->setTextFont(helvetica);
  fresh->setTextSize(24);
  EXPECT_EQ(fresh->textWidth(text), first[2]);
}

TEST(DrawPort, ScrollRectMovesPixelsAndReturnsTheUncoveredPart) {
  auto port = MakeImagePort(30, 30);
  port->rect(ShapeVerb::Paint, MakeRect(5, 5, 10, 10));
  Region gap = port->scrollRect(MakeRect(0, 0, 30, 30), 10, 0);
  EXPECT_TRUE(IsBlack(*port, 15, 5));
  EXPECT_TRUE(IsWhite(*port, 5, 5));
  EXPECT_EQ(gap.bounds(), MakeRect(0, 0, 10, 30));
}

TEST(DrawPort, ArcsAndPolygons) {
  auto port = MakeImagePort(40, 40);
  port->arc(ShapeVerb::Paint, MakeRect(0, 0, 40, 40), 0, 90);  // the upper right quarter
  EXPECT_TRUE(IsBlack(*port, 30, 10));
  EXPECT_TRUE(IsWhite(*port, 10, 10));
  EXPECT_TRUE(IsWhite(*port, 30, 30));
  auto poly = MakeImagePort(40, 40);
  poly->polygon(ShapeVerb::Frame, {{5, 5}, {30, 5}, {30, 30}, {5, 5}});
  EXPECT_TRUE(IsBlack(*poly, 30, 30));
  EXPECT_TRUE(IsBlack(*poly, 17, 17));
  EXPECT_TRUE(IsWhite(*poly, 10, 20));
}

TEST(Fonts, ClassicNamesMapToInstalledFamilies) {
  EXPECT_EQ(FontNumberOf("Courier"), 22);
  EXPECT_EQ(FontNumberOf("courier"), 22);
  EXPECT_EQ(FontNameOf(22), "Courier");
  EXPECT_EQ(InstalledFamilyOf(22), "DejaVu Sans Mono");
  EXPECT_EQ(InstalledFamilyOf(FontNumberOf("Helvetica")), "DejaVu Sans");
  EXPECT_EQ(InstalledFamilyOf(FontNumberOf("Geneva")), "DejaVu Sans");
  EXPECT_EQ(FontNumberOf(""), 0);
  EXPECT_EQ(FontNumberOf("Paladino"), 0);
  const int16_t serif = FontNumberOf("DejaVu Serif");
  EXPECT_GE(serif, 1024);
  EXPECT_EQ(FontNameOf(serif), "DejaVu Serif");
}

// A family's number is stored in settings and layout files: the next session, which may ask
// for the families in another order or not at all before it draws with the stored number,
// gives the same number the same family.
TEST(Fonts, AnInstalledFamilyKeepsItsNumberFromSessionToSession) {
  ForgetFontNumbersForTests();
  std::vector<FontFamilyEntry> families = InstalledFontFamilies();
  std::vector<FontFamilyEntry> own;
  for (const FontFamilyEntry& f : families)
    if (f.number >= 1024) own.push_back(f);
  ASSERT_GE(own.size(), 2u);
  // A new session that draws with a stored number before anything else.
  for (const FontFamilyEntry& f : own) {
    ForgetFontNumbersForTests();
    EXPECT_EQ(FontNameOf(f.number), f.name) << f.number;
  }
  // A new session that looks the last family up by its name first.
  ForgetFontNumbersForTests();
  EXPECT_EQ(FontNumberOf(own.back().name), own.back().number);
  EXPECT_EQ(FontNumberOf(own.front().name), own.front().number);
  // Every family has a number of its own.
  for (size_t i = 0; i < own.size(); ++i)
    for (size_t k = i + 1; k < own.size(); ++k) EXPECT_NE(own[i].number, own[k].number);
  ForgetFontNumbersForTests();
}

TEST(DrawPort, OffscreenImageCopiesToAWindowPortAndResizesBlank) {
  auto off = MakeImagePort(20, 20);
  off->rect(ShapeVerb::Paint, MakeRect(0, 0, 10, 10));
  auto dst = MakeImagePort(40, 40);
  SetCurrentPort(dst.get());
  EXPECT_EQ(CurrentPort(), dst.get());
  CopyPixels(*off, *dst, off->bounds(), MakeRect(20, 20, 40, 40), kTextCopy);
  EXPECT_TRUE(IsBlack(*dst, 25, 25));
  EXPECT_TRUE(IsWhite(*dst, 35, 35));
  EXPECT_TRUE(IsWhite(*dst, 5, 5));
  ASSERT_TRUE(ResizeImagePort(*off, 30, 10));
  EXPECT_EQ(off->bounds(), MakeRect(0, 0, 30, 10));
  EXPECT_TRUE(IsWhite(*off, 5, 5));
  dst.reset();
  EXPECT_EQ(CurrentPort(), nullptr);  // a disposed port is no longer current
}

TEST(DrawPort, StraightLinesInAClipSetTheSamePixelsAsSlantedOnesWould) {
  // Vertical and horizontal one-pixel lines go straight into the image; the result must be
  // what the painter gives: both end points, only inside the clip, in the pen's colour.
  auto port = MakeImagePort(60, 40);
  port->setClip(Region(MakeRect(0, 0, 60, 12)).united(Region(MakeRect(0, 20, 60, 40))));
  const Color16 red{65535, 0, 0};
  port->setForeColor(red);
  port->moveTo(10, 5);
  port->lineTo(10, 30);
  for (int v = 0; v < 40; ++v) {
    const bool inside = v >= 5 && v <= 30 && (v < 12 || v >= 20);
    EXPECT_EQ(port->pixel(10, v) == red, inside) << v;
  }
  port->moveTo(50, 25);
  port->lineTo(40, 25);
  for (int h = 30; h < 60; ++h) EXPECT_EQ(port->pixel(h, 25) == red, h >= 40 && h <= 50) << h;
  // A plain rectangular clip.
  port->setClip(Region(MakeRect(0, 0, 60, 12)));
  port->moveTo(20, 5);
  port->lineTo(20, 30);
  for (int v = 0; v < 40; ++v) EXPECT_EQ(port->pixel(20, v) == red, v >= 5 && v < 12) << v;
  port->setClip(Region(MakeRect(0, 0, 60, 12)).united(Region(MakeRect(0, 20, 60, 40))));
  // Exclusive or still goes through the exact path and changes the line again.
  port->setPenMode(kPenXor);
  port->moveTo(10, 5);
  port->lineTo(10, 30);
  EXPECT_NE(port->pixel(10, 8), red);
  EXPECT_TRUE(IsWhite(*port, 10, 15));  // outside the clip nothing changed
}

TEST(DrawPort, PatternedStraightLinesSetTheSamePixelsAsAOnePixelRectangle) {
  // Dotted grid lines go straight into the image too; in every pen mode and pattern their
  // pixels must be those of the masked path a one-pixel-wide rectangle takes.
  const int16_t modes[] = {kPenCopy,         kPenOr,         kPenXor,         kPenBic,
                           kPenInvertedCopy, kPenInvertedOr, kPenInvertedXor, kPenInvertedBic};
  for (const Pattern8& pattern : {kGrey25Pattern, kGrey50Pattern, kSolidPattern}) {
    for (int16_t mode : modes) {
      std::vector<uint8_t> pictures[2];
      for (int kind = 0; kind < 2; ++kind) {
        auto port = MakeImagePort(40, 30);
        port->setForeColor(Color16{0, 0, 65535});
        port->rect(ShapeVerb::Paint, MakeRect(0, 0, 20, 30));  // half blue, half white
        port->setClip(Region(MakeRect(0, 0, 40, 9)).united(Region(MakeRect(0, 14, 40, 30))));
        port->setForeColor(Color16{65535, 0, 0});
        port->setBackColor(Color16{0, 65535, 0});
        port->setPenPattern(pattern);
        port->setPenMode(mode);
        if (kind == 0) {
          port->moveTo(3, 2);
          port->lineTo(36, 2);
          port->moveTo(17, 27);
          port->lineTo(17, 1);
        } else {
          port->rect(ShapeVerb::Paint, MakeRect(3, 2, 37, 3));
          port->rect(ShapeVerb::Paint, MakeRect(17, 1, 18, 28));
        }
        pictures[kind] = port->pngBytes();
      }
      EXPECT_EQ(pictures[0], pictures[1]) << "mode " << mode << " pattern " << int(pattern[0]);
    }
  }
}
