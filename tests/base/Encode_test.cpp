/*
 * Runs texts through the converters for integers, hexadecimal and octal numbers, reals,
 * engineering numbers and bit sets, and compares value and result with tables. A result of -1
 * means success; otherwise it is the index at which reading failed. The fixture prepares LongMath
 * and then EncodeUt before each test. The permission to read a comma as the decimal sign is shared
 * state, so the test that withdraws it grants it again.
 */
#include <gtest/gtest.h>

#include "Encode.h"
#include "EncodeUt.h"
#include "LongMath.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

class Encode : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_LongMath();
    InitModule_EncodeUt();
  }
};

// Copies the text into a 40-character array so the scanners see a real FixedString.
struct Text {
  char s[40];
  // Needs a text of at most 39 characters, so that at least one zero remains to end it.
  explicit Text(const std::string& t) {
    std::memset(s, 0, sizeof s);
    std::memcpy(s, t.data(), t.size());
  }
};

}  // namespace

// A prefix counts only when it touches the digits: "12k" is 12000, but "12 k" is 12 and still a
// success. Values beyond the range are cut to the nearest bound: "3G" stores 2147483647 and
// returns 2.
TEST_F(Encode, Integers) {
  struct Case {
    const char* text;
    int32_t value;
    int result;
  } cases[] = {
      {"12k", 12000, -1},
      {"12 k", 12, -1},
      {"1.5", 1, -1},
      {"- 5", -5, -1},
      {"+7", 7, -1},
      {"", 0, 0},
      {"   ", 0, 3},
      {"x1", 0, 0},
      {"2G", 2000000000, -1},
      {"3G", 2147483647, 2},
      {"-3G", -2147483647 - 1, 3},
      {"-2147483648", -2147483647 - 1, 10},
      {"2147483647", 2147483647, -1},
      {"-2147483647", -2147483647, -1},
      {"12x", 12, -1},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    int32_t v = 99;
    EXPECT_EQ(Integer_Encode(t.s, v), c.result) << "'" << c.text << "'";
    EXPECT_EQ(v, c.value) << "'" << c.text << "'";
  }
}

// Wrapping must not hide an overflow: in 32 bits 8053063680 would become 3758096384, still larger
// than the 805306368 before its last digit, so a test for a shrinking value would miss it. The
// failure is expected at that digit, index 9.
TEST_F(Encode, Cardinals) {
  struct Case {
    const char* text;
    uint32_t value;
    int result;
  } cases[] = {
      {"-5", 0, 1},
      {"4294967295", 4294967295u, -1},
      {"8053063680", 4294967295u, 9},
      {"4M", 4000000u, -1},
      {"5G", 4294967295u, 2},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    uint32_t v = 99;
    EXPECT_EQ(Cardinal_Encode(t.s, v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // A number that fills the whole array without a NUL is read to the array's end.
  const char full[3] = {'1', '2', '3'};
  uint32_t v = 0;
  EXPECT_EQ(Cardinal_Encode(full, v), -1);
  EXPECT_EQ(v, 123u);
}

// Unlike with decimal integers, a trailing blank is refused here ("FF " fails at 2), while an
// empty or blank text is a successful 0. In octal, 37777777777 is 32 one bits, the largest value
// that fits.
TEST_F(Encode, HexadecimalAndOctal) {
  struct Case {
    const char* text;
    uint32_t value;
    int result;
  } hex[] = {
      {"ff", 255, -1},         {"FF ", 255, 2},       {"123456789", 0xFFFFFFFFu, 8},
      {"  ", 0, -1},           {"", 0, -1},           {"FFFFFFFF", 0xFFFFFFFFu, -1},
      {"1G", 1, 1},
  };
  for (const Case& c : hex) {
    Text t(c.text);
    uint32_t v = 99;
    EXPECT_EQ(Hexadecimal_Encode(t.s, v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  Case oct[] = {
      {"17", 15, -1}, {"18", 1, 1}, {"37777777777", 0xFFFFFFFFu, -1}, {"77777777777", 0xFFFFFFFFu, 10},
  };
  for (const Case& c : oct) {
    Text t(c.text);
    uint32_t v = 99;
    EXPECT_EQ(Octal_Encode(t.s, v), c.result) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Blanks after the number are skipped first, so "1.5 x" fails at 4, the x. "e3" lacks a mantissa
// and counts as 1e3.
TEST_F(Encode, Reals) {
  struct Case {
    const char* text;
    double value;
    int result;
  } cases[] = {
      {"1,5", 1.5, -1},       {".5", 0.5, -1},      {"e3", 1000, -1},
      {"  -2.5  ", -2.5, -1}, {"1.5 x", 1.5, 4},    {"5m", 5, 1},
      {"0007.25", 7.25, -1},  {"-0", 0, -1},        {"1e-3", 0.001, -1},
      {"", 0, 0},             {"abc", 0, 0},        {"1e400", HUGE_VAL, 5},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    double v = 99;
    EXPECT_EQ(Real_Encode(t.s, v), c.result) << "'" << c.text << "'";
    EXPECT_EQ(v, c.value) << "'" << c.text << "'";
  }
  double v = 0;
  Text e("1e");
  EXPECT_EQ(Real_Encode(e.s, v), 2);
  Text nan("nan");
  EXPECT_EQ(Real_Encode(nan.s, v), -1);
  EXPECT_TRUE(IsNaN_LongMath(v));
  Text inf("-INF");
  EXPECT_EQ(Real_Encode(inf.s, v), -1);
  EXPECT_EQ(v, Inf_LongMath);  // the sign has no effect

  // Without the comma permission a comma ends the number.
  EXPECT_TRUE(AllowComma_EncodeUt(false));
  Text comma("1,5");
  EXPECT_EQ(Real_Encode(comma.s, v), 1);
  // The call returns the former setting: false proves the ban was in force, and true restores the
  // permission.
  EXPECT_FALSE(AllowComma_EncodeUt(true));
}

// Case matters: "k" is 1000, but "K" is refused. An E touching the digits starts an exponent, so
// 5e18 is written "5 E", and "5E" fails below.
TEST_F(Encode, RealsWithPrefixes) {
  struct Case {
    const char* text;
    double value;
    int result;
  } cases[] = {
      {"5m", 0.005, -1},    {"5 m", 0.005, -1},   {"5u", 5e-6, -1},
      {"5\xB5", 5e-6, -1},  {"3.3k", 3300, -1},   {"5K", 5, 1},
      {"5 E", 5e18, -1},    {"2n", 2e-9, -1},     {"1Y", 1e24, -1},
  };
  for (const Case& c : cases) {
    Text t(c.text);
    double v = 99;
    EXPECT_EQ(Engineering_Encode(t.s, v), c.result) << "'" << c.text << "'";
    EXPECT_DOUBLE_EQ(v, c.value) << "'" << c.text << "'";
  }
  Text fail("5E");
  double v = 0;
  EXPECT_GE(Engineering_Encode(fail.s, v), 0);
  // The prefix multiplies step by step, as written numbers expect.
  Text nano("1n");
  EXPECT_EQ(Engineering_Encode(nano.s, v), -1);
  EXPECT_EQ(v, 1 * 0.001 * 0.001 * 0.001);
}

TEST_F(Encode, LongNumbersAreReadOrRefusedButNeverMisread) {
  // 100 fraction digits: the tail is dropped, the value stays right.
  std::string longFraction = "1." + std::string(100, '5') + "E2";
  char buf[200] = {};
  std::memcpy(buf, longFraction.data(), longFraction.size());
  double v = 0;
  EXPECT_EQ(Real_Encode(buf, v), -1);
  EXPECT_NEAR(v, 155.5555555, 1e-6);
  // 100 integer digits cannot be kept in the work area: refused rather than read as 1E64.
  std::string longInteger(100, '9');
  // The former text was four characters longer; uncleared, its "55E2" would follow the nines.
  std::memset(buf, 0, sizeof buf);
  std::memcpy(buf, longInteger.data(), longInteger.size());
  EXPECT_GE(Real_Encode(buf, v), 0);
  // Leading zeros take no room.
  std::string zeros = std::string(150, '0') + "42";
  std::memset(buf, 0, sizeof buf);
  std::memcpy(buf, zeros.data(), zeros.size());
  EXPECT_EQ(Real_Encode(buf, v), -1);
  EXPECT_EQ(v, 42);
}

TEST_F(Encode, Sets) {
  uint16_t s16 = 0;
  Text a("101");
  EXPECT_EQ(Set16_Encode(a.s, s16), -1);
  EXPECT_EQ(s16, 0b101);
  Text b("102");
  EXPECT_EQ(Set16_Encode(b.s, s16), 2);
  EXPECT_EQ(s16, 0b10);
  Text c("11, 01");
  int p = 0;
  EXPECT_TRUE(NextSet16_EncodeUt(c.s, s16, p));
  EXPECT_EQ(s16, 0b11);
  EXPECT_EQ(p, 2);
  // A run longer than the set: only the first digits count.
  Text d("1" + std::string(16, '0') + "1");
  EXPECT_EQ(Set16_Encode(d.s, s16), -1);
  // The leftmost digit is the highest bit, and the first sixteen digits are a one and fifteen
  // zeros.
  EXPECT_EQ(s16, 0x8000);
  uint32_t s32 = 0;
  Text e(" 1" + std::string(31, '0'));
  EXPECT_EQ(Set32_Encode(e.s, s32), -1);
  EXPECT_EQ(s32, 0x80000000u);
  Text none("x");
  EXPECT_EQ(Set32_Encode(none.s, s32), 0);
}

TEST_F(Encode, PrefixTableMatchesWhatNumbersAreWrittenWith) {
  const char expected[] = "yzafpn\xB5m kMGTPEZY";
  // The index i + 8 maps -8 to "y", 0 to the blank and 8 to "Y".
  for (int i = -8; i <= 8; ++i) EXPECT_EQ(GetMagnitudeUnit_EncodeUt(i), expected[i + 8]) << i;
  EXPECT_EQ(GetMagnitudeUnit_EncodeUt(9), ' ');
}
