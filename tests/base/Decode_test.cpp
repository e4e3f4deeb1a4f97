/*
 * Checks routines that append formatted numbers to a character array, and the real-number helpers
 * used with them. Each routine right-justifies its text in a given width after what the target
 * already holds, marks a number that does not fit with stars, and must not write past the target's
 * end. Most cases go through a helper that returns just the appended part, so the expected strings
 * show padding and stars exactly.
 */
#include <gtest/gtest.h>

#include "Decode.h"
#include "EncodeUt.h"
#include "LongMath.h"
#include "Strings.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

class Decode : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_LongMath();
    InitModule_EncodeUt();
  }
};

// Runs a decoder on a 64-character target that starts with "|" and returns what was appended.
std::string Appended(const std::function<void(char*, int)>& decode) {
  char t[64];
  std::memset(t, '#', sizeof t);
  std::strcpy(t, "|");
  decode(t, 63);
  // Dropping one character removes the bar, which was there to show that the routine appends
  // rather than overwrites.
  return std::string(t + 1, static_cast<size_t>(Length_Strings(t) - 1));
}

// The micro sign is a single byte here; as UTF-8 it would take two and upset the field widths.
const std::string Micro(1, '\xB5');

}  // namespace

TEST_F(Decode, IntegerFields) {
  struct Case {
    int32_t value;
    int width;
    const char* expected;
  } cases[] = {
      {-5, 0, "-5"},
      {-2147483647 - 1, 0, "-2147483648"},
      {123, 6, "   123"},
      {-123, 3, " **"},
      {123456, 4, " ***"},
      {-12, 5, "  -12"},
      {7, 1, "7"},
      {77, 1, "*"},
      {0, 0, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Appended([&](char* t, int h) { Integer_Decode(c.value, t, h, c.width); }),
              c.expected)
        << c.value << " width " << c.width;
  }
  EXPECT_EQ(Appended([](char* t, int h) { Cardinal_Decode(4294967295u, t, h, 0); }),
            "4294967295");
}

TEST_F(Decode, IntegerFieldAtTheEndOfTheTarget) {
  char t[8];
  std::memset(t, '#', sizeof t);
  std::strcpy(t, "abc");
  // The third argument is the width, as the array brings its own length. Three letters and a field
  // of 5 fill all 8 places; a field of 6 would need 9.
  Integer_Decode(123, t, 5);
  EXPECT_EQ(std::string(t, 8), "abc  123");  // full, no NUL

  std::strcpy(t, "abc");
  Integer_Decode(123, t, 6);
  EXPECT_STREQ(t, "abc");  // does not fit: nothing appended

  char full[4] = {'a', 'b', 'c', 'd'};
  Integer_Decode(1, full, 0);
  EXPECT_EQ(std::string(full, 4), "abcd");

  // Minimal width that does not fit: the rest of the target becomes stars.
  char small[6];
  std::strcpy(small, "a");
  Integer_Decode(123456, small, 0);
  EXPECT_STREQ(small, "a ***");
}

TEST_F(Decode, RadixAndSets) {
  auto hex = [](uint32_t v, int w) {
    return Appended([&](char* t, int h) { Hexadecimal_Decode(v, t, h, w); });
  };
  EXPECT_EQ(hex(255, 4), "  FF");
  EXPECT_EQ(hex(0, 2), " 0");
  EXPECT_EQ(hex(4096, 3), " **");
  // Width 0 appends nothing here, whereas for decimal integers it means as many places as needed.
  EXPECT_EQ(hex(255, 0), "");
  EXPECT_EQ(hex(0xDEADBEEF, 8), "DEADBEEF");
  EXPECT_EQ(Appended([](char* t, int h) { Octal_Decode(8, t, h, 3); }), " 10");

  auto set16 = [](uint16_t s, int w, int bits) {
    return Appended([&](char* t, int h) { Set16_Decode(s, t, h, w, bits); });
  };
  EXPECT_EQ(set16(0b101, 0, 16), "101");
  // The last argument is the number of bits shown, with leading zeros when a width is given.
  // Sixteen bits cannot fit in width 8, but four bits fit in 6 after two blanks. Width 0 drops the
  // leading zeros.
  EXPECT_EQ(set16(0b101, 16, 16), "0000000000000101");
  EXPECT_EQ(set16(0b101, 8, 16), " *******");
  EXPECT_EQ(set16(0, 0, 16), "0");
  EXPECT_EQ(set16(0b101, 6, 4), "  0101");
  EXPECT_EQ(Appended([](char* t, int h) { Set32_Decode(0x80000000u, t, h, 0, 0); }),
            "1" + std::string(31, '0'));
}

TEST_F(Decode, ScientificAndFixed) {
  auto sci = [](double x, int w) {
    return Appended([&](char* t, int h) { Scientific_Decode(x, t, h, w); });
  };
  EXPECT_EQ(sci(1234.5, 12), " 1.23450E+03");
  EXPECT_EQ(sci(1234.5, 6), "***");
  // A three-digit exponent takes the place of the leading blank, so the text still fills 12.
  EXPECT_EQ(sci(1e-100, 12), "1.00000E-100");
  EXPECT_EQ(sci(-1.2345e-3, 11), "-1.2345E-03");

  auto fixed = [](double x, int w, int d) {
    return Appended([&](char* t, int h) { Fixed_Decode(x, t, h, w, d); });
  };
  EXPECT_EQ(fixed(3.14159, 8, 2), "    3.14");
  // The fixed form 123456.79 needs nine places, one more than the width, so exponent form is used.
  // Where that does not fit either, stars appear.
  EXPECT_EQ(fixed(123456.789, 8, 2), " 1.2E+05");
  EXPECT_EQ(fixed(1.5, 3, 2), "***");
  EXPECT_EQ(fixed(1.5, 4, -1), " ***");
  EXPECT_EQ(fixed(1e40, 20, 2), " 1.0000000000000E+40");  // 14 significant digits
  EXPECT_EQ(fixed(-0.5, 6, 1), "  -0.5");
}

TEST_F(Decode, Engineering) {
  auto eng = [](double x, int w) {
    return Appended([&](char* t, int h) { Engineering_Decode(x, t, h, w); });
  };
  // The exponent is brought to a multiple of three and shown as a prefix letter: 0.00125 becomes
  // 1.250 with m. Zero keeps a blank in the prefix place.
  EXPECT_EQ(eng(0.00125, 7), " 1.250m");
  EXPECT_EQ(eng(12340, 7), " 12.34k");
  EXPECT_EQ(eng(-0.000047, 7), "-47.00" + Micro);
  EXPECT_EQ(eng(0, 7), " 0.000 ");
  EXPECT_EQ(eng(123000, 6), " 123.k");
  EXPECT_EQ(eng(1e30, 10), "1.000000E+30");
  EXPECT_EQ(eng(3300, 5), "  ***");
  EXPECT_EQ(eng(Inf_LongMath, 7), "    INF");
  // Infinity is written without its sign.
  EXPECT_EQ(eng(-Inf_LongMath, 7), "    INF");
  EXPECT_EQ(eng(NaN_LongMath, 7), "    NAN");
  // The smallest prefix stands for 1e-24; a smaller value, like the very large one above, falls
  // back to exponent form.
  EXPECT_EQ(eng(1e-24, 7), " 1.000y");
  EXPECT_EQ(eng(1e-25, 7), "1.000E-25");
}

TEST_F(Decode, RealsStayInsideTheTargetAndTheWorkArea) {
  // Very wide requests are cut to what the formatting can do, never past the target.
  char t[128];
  std::memset(t, '#', sizeof t);
  t[0] = '\0';
  Scientific_Decode(M_PI, t, 120);
  EXPECT_EQ(Length_Strings(t), 120);
  // These are the digits of the double nearest to pi, which differs from pi itself from the 17th
  // significant digit.
  EXPECT_NE(std::string(t).find("3.14159265358979311599796346854419E+00"), std::string::npos);

  t[0] = '\0';
  Fixed_Decode(1e31, t, 100, 30);  // 32 digits + point + 30 decimals: longer than 40
  EXPECT_EQ(std::string(t), " 1.00000E+31");  // exponent form in width 12

  char small[8];
  std::strcpy(small, "ab");
  Engineering_Decode(0.00125, small, 7);  // width cut to 7, text cut to 5 characters
  EXPECT_EQ(std::string(small), "ab 1.25");
}

TEST(LongMath, SpecialValuesAndFunctions) {
  // This test does not use the fixture, so it initialises the module itself.
  InitModule_LongMath();
  uint64_t bits;
  // A NaN is unequal even to itself, so its bits are compared instead.
  std::memcpy(&bits, &NaN_LongMath, 8);
  EXPECT_EQ(bits, 0x7FFF000000000000ull);
  uint32_t sbits;
  std::memcpy(&sbits, &NaN_Short_LongMath, 4);
  EXPECT_EQ(sbits, 0x7FF80000u);

  EXPECT_TRUE(IsNaN_LongMath(NaN_LongMath));
  EXPECT_FALSE(IsNaN_LongMath(Inf_LongMath));
  EXPECT_FALSE(IsValidNumber_LongMath(Inf_LongMath));
  EXPECT_TRUE(IsValidNumber_LongMath(-1e308));
  EXPECT_TRUE(IsInf_LongMath(-Inf_LongMath));
  EXPECT_FALSE(IsInf_LongMath(NaN_LongMath));

  EXPECT_EQ(powerI_LongMath(-2, 3), -8);
  EXPECT_EQ(powerI_LongMath(-2, 2), 4);
  // A zero base with a negative exponent gives 0 rather than infinity, and exponent 0 gives 1 even
  // for NaN.
  EXPECT_EQ(powerI_LongMath(0, -1), 0);
  EXPECT_EQ(powerI_LongMath(2, -1), 0.5);
  EXPECT_EQ(powerI_LongMath(NaN_LongMath, 0), 1);
  EXPECT_EQ(power_LongMath(0, 0), 1);
  EXPECT_EQ(power_LongMath(NaN_LongMath, 0), 1);
  EXPECT_DOUBLE_EQ(power_LongMath(2, 0.5), std::sqrt(2.0));

  double f = DegToRad_LongMath(1.0);
  std::memcpy(&bits, &f, 8);
  EXPECT_EQ(bits, 0x3F91DF46A2529D37ull);
  EXPECT_DOUBLE_EQ(RadToDeg_LongMath(DegToRad_LongMath(90)), 90);
  EXPECT_TRUE(IsEven_LongMath(-4));
  // In C++ the remainder of -3 by 2 is -1, so an evenness test that looked for 1 would get this
  // case wrong.
  EXPECT_FALSE(IsEven_LongMath(-3));
  EXPECT_TRUE(IsEven_LongMath(0));
}
