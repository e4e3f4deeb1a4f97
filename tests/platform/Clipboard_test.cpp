/*
 * Checks that the clipboard hands back the bytes it was given and that text converts between Mac
 * Roman and UTF-8. The clipboard outlives the port and vectors a test uses, so tests clear it
 * before relying on its contents. Bytes put under a flavour are read back by size and then by
 * content, while foreign UTF-8 text is either converted to Mac Roman or refused with a status and
 * kept for UncarriedClipboardText.
 */
#include <gtest/gtest.h>

#include <string>

#include "Clipboard.h"
#include "MacRoman.h"
#include "Picture.h"

using namespace qm::platform;

namespace {
// Copies by length, so a zero byte or one above 0x7F passes through unchanged.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
}  // namespace

TEST(Clipboard, TextRoundTripsByteForByteAndMissingTextIsStatus102) {
  ASSERT_EQ(ClearClipboard(), kClipboardOk);
  int32_t size = 0;
  EXPECT_EQ(ClipboardFlavorSize(kFlavorText, size), kNoSuchFlavor);
  std::vector<uint8_t> data;
  EXPECT_EQ(GetClipboardFlavor(kFlavorText, data), kNoSuchFlavor);

  // Return and line feed must not be turned into each other, and the single zero byte must count
  // as size 1, not as an empty string.
  for (const std::string& text : {std::string("a\rb"), std::string("a\nb"), std::string("\xB5V \xBD\r", 5),
                                  std::string(1, '\0')}) {
    ASSERT_EQ(ClearClipboard(), kClipboardOk);
    const auto in = Bytes(text);
    ASSERT_EQ(PutClipboardFlavor(kFlavorText, in.data(), in.size()), kClipboardOk);
    ASSERT_EQ(ClipboardFlavorSize(kFlavorText, size), kClipboardOk);
    EXPECT_EQ(size, int32_t(text.size()));
    ASSERT_EQ(GetClipboardFlavor(kFlavorText, data), kClipboardOk);
    EXPECT_EQ(data, in);
  }
}

// Another program's text is the program's 8-bit text where that carries every character ("ó"
// and "€" have a form); text with one it has no form for ("Ł", "ź") is not given as text, which
// would hold "?" in their places, and is told as it stands.
TEST(Clipboard, AnotherProgramsTextIsTakenOnlyWhereTheProgramsTextCarriesIt) {
  // The literals are split because "d" is a hex digit and would otherwise join the escape before
  // it.
  ASSERT_EQ(PutForeignClipboardText("IV_\xC3\xB3" "d_\xE2\x82\xAC"), kClipboardOk);
  std::vector<uint8_t> data;
  ASSERT_EQ(GetClipboardFlavor(kFlavorText, data), kClipboardOk);
  EXPECT_EQ(std::string(data.begin(), data.end()), "IV_\x97" "d_\xDB");
  EXPECT_EQ(UncarriedClipboardText(), "");

  const std::string typed = "IV_\xC5\x81\xC3\xB3" "d\xC5\xBA_\xE2\x82\xAC";
  ASSERT_EQ(PutForeignClipboardText(typed), kClipboardOk);
  int32_t size = 0;
  EXPECT_EQ(ClipboardFlavorSize(kFlavorText, size), kUncarriedText);
  // Filled beforehand, so the empty check below proves that the refused call clears the vector.
  data = {1};
  EXPECT_EQ(GetClipboardFlavor(kFlavorText, data), kUncarriedText);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(UncarriedClipboardText(), typed);
  // The program's own text, put back, is carried again.
  const auto own = Bytes("own");
  ASSERT_EQ(ClearClipboard(), kClipboardOk);
  ASSERT_EQ(PutClipboardFlavor(kFlavorText, own.data(), own.size()), kClipboardOk);
  EXPECT_EQ(UncarriedClipboardText(), "");
  ClearClipboard();
}

TEST(Clipboard, PictureFlavourAloneLeavesNoText) {
  auto port = MakeImagePort(50, 40);
  port->beginPicture(port->bounds());
  port->oval(ShapeVerb::Paint, MakeRect(5, 5, 45, 35));
  auto pic = port->endPicture();
  ASSERT_EQ(ClearClipboard(), kClipboardOk);
  ASSERT_EQ(PutClipboardFlavor(kFlavorPicture, pic->bytes().data(), pic->bytes().size()), kClipboardOk);
  int32_t size = 0;
  EXPECT_EQ(ClipboardFlavorSize(kFlavorText, size), kNoSuchFlavor);
  std::vector<uint8_t> data;
  ASSERT_EQ(GetClipboardFlavor(kFlavorPicture, data), kClipboardOk);
  EXPECT_EQ(data, pic->bytes());
  // Text added afterwards sits beside the picture.
  const auto t = Bytes("x");
  // There is no clear before this put, since clearing would drop the picture.
  ASSERT_EQ(PutClipboardFlavor(kFlavorText, t.data(), t.size()), kClipboardOk);
  EXPECT_EQ(ClipboardFlavorSize(kFlavorPicture, size), kClipboardOk);
  EXPECT_EQ(size, int32_t(pic->bytes().size()));
  ClearClipboard();
  EXPECT_EQ(ClipboardFlavorSize(kFlavorPicture, size), kNoSuchFlavor);
}

TEST(MacRoman, ConvertsTheProgramsSpecialCharacters) {
  // Byte 0xBD pairs with the Greek capital omega U+03A9, not the ohm sign U+2126.
  EXPECT_EQ(MacRomanToUtf8("\xB5\xBD\xA1\xA5"), "\u00B5\u03A9\u00B0\u2022");
  EXPECT_EQ(Utf8ToMacRoman("\u00B5\u03A9\u00B0\u2022"), "\xB5\xBD\xA1\xA5");
  EXPECT_EQ(Utf8ToMacRoman("\u4E2D"), "?");
  EXPECT_EQ(Utf8ToMacRoman("a\xC3"), "a?");  // cut short
  // The round trip over all 256 values can hold only if no two bytes share a character.
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, char(c));
    EXPECT_EQ(Utf8ToMacRoman(MacRomanToUtf8(one)), one) << c;
  }
}
