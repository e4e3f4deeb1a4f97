/*
 * Drives the key functions of the protocol module through the terminal's two globals,
 * LastKeyCode_ANSIBase and LastCharacter_ANSIBase. A press counts only after it is stored there
 * and RecordLast_ProtProcs has taken it over; IsLast_ProtProcs then matches, consumes or shows it.
 * The last test needs no press: it turns a text of key names into a SeriesParams key list and
 * compares both the keys and the text written back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ANSIBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"

// Stands outside the unnamed namespace so that argument-dependent lookup finds it when EXPECT_EQ
// compares whole vectors of keys.
static bool operator==(ProtocolKey a, ProtocolKey b) {
  return a.KeyCode == b.KeyCode && a.Char == b.Char;
}
// Prints the character as a number, so that control characters such as 27 stay readable in a
// failure message.
static void PrintTo(ProtocolKey k, std::ostream* os) {
  *os << "(" << int(k.KeyCode) << "," << int(k.Char) << ")";
}

namespace {

class ProtKeysTest : public ::testing::Test {
protected:
  // Clears the recorded press as well as the terminal's globals; TearDown repeats it, so no press
  // reaches another test.
  void SetUp() override {
    InvalidateLast_ProtProcs();
    LastKeyCode_ANSIBase = 0;
    LastCharacter_ANSIBase = 0;
  }
  void TearDown() override { SetUp(); }
  // The globals must be set before RecordLast_ProtProcs, which takes the press from them.
  static void Press(uint8_t code, uint8_t character) {
    LastKeyCode_ANSIBase = code;
    LastCharacter_ANSIBase = character;
    RecordLast_ProtProcs();
  }
  static constexpr ProtocolKey kNone = {0, 0};
};

TEST_F(ProtKeysTest, AnyKeyboardKeyCountsButNoMouseClick) {
  // 2 and 47 are the ends of the accepted range; the second loop tries their neighbours 1 and 48.
  for (uint8_t code : {2, 3, 25, 47}) {
    InvalidateLast_ProtProcs();
    Press(code, code == 2 ? 'x' : 0);
    EXPECT_TRUE(IsLast_ProtProcs(kNone, true, false)) << int(code);
    EXPECT_EQ(LastKeyCode_ANSIBase, 1); // the press is consumed
    EXPECT_EQ(LastCharacter_ANSIBase, 0);
  }
  for (uint8_t code : {0, 1, 48, 49, 62}) {
    InvalidateLast_ProtProcs();
    Press(code, 0);
    EXPECT_FALSE(IsLast_ProtProcs(kNone, true, false)) << int(code);
    EXPECT_EQ(LastKeyCode_ANSIBase, code); // left for whoever wants it
  }
}

TEST_F(ProtKeysTest, KeyTestMatchesCodeAndCharacterAndNeedsANewPress) {
  Press(2, 'x');
  EXPECT_TRUE(IsLast_ProtProcs({2, 'x'}, false, false));
  EXPECT_FALSE(IsLast_ProtProcs({2, 'y'}, false, false));
  EXPECT_FALSE(IsLast_ProtProcs({25, 'x'}, false, false));
  EXPECT_FALSE(IsLast_ProtProcs(kNone, false, false)); // an invalid key matches nothing
  EXPECT_FALSE(IsLast_ProtProcs({1, 'x'}, false, false));

  // Drops the recorded press, so the key that matched above fails until Press stores it anew.
  InvalidateLast_ProtProcs();
  EXPECT_FALSE(IsLast_ProtProcs({2, 'x'}, false, false));
  RecordLast_ProtProcs(); // the terminal's press was consumed: still nothing new
  EXPECT_FALSE(IsLast_ProtProcs({2, 'x'}, false, false));
  Press(2, 'x');
  EXPECT_TRUE(IsLast_ProtProcs({2, 'x'}, false, false));

  ProtocolKey k = {25, 0};
  EXPECT_TRUE(ValidateKey_ProtProcs(k));
  InvalidateKey_ProtProcs(k);
  EXPECT_EQ(k.KeyCode, 0);
  EXPECT_FALSE(ValidateKey_ProtProcs(k));
}

TEST_F(ProtKeysTest, ShownKeyGoesToTheResultLine) {
  Press(25, 0);
  // The key asked for differs from the one pressed: the line names the press, code 25 as F1, even
  // without a match.
  IsLast_ProtProcs({2, 'a'}, false, true);
  EXPECT_STREQ(qm::ResultLine(), "Key = F1");
  Press(2, 13);
  IsLast_ProtProcs(kNone, true, true);
  EXPECT_STREQ(qm::ResultLine(), "Key = return");
  InvalidateLast_ProtProcs();
  IsLast_ProtProcs(kNone, true, true);
  EXPECT_STREQ(qm::ResultLine(), "Key = none");
}

struct BreakCase {
  const char* text;
  std::vector<ProtocolKey> keys;
  const char* rewritten;
};

// Leaves out unused entries, whose code is 0, and keeps the list's order.
std::vector<ProtocolKey> Keys(const SeriesParams& p) {
  std::vector<ProtocolKey> v;
  for (const ProtocolKey& k : p.BreakKeyList)
    if (k.KeyCode > 1) v.push_back(k);
  return v;
}

TEST(ProtBreakKeys, NamesBecomeKeysAndTheTextShowsWhatWasUnderstood) {
  // F12 becomes 25 + 11 = 36. Blank and unknown names are dropped, and of nine function keys the
  // first eight stay. Five control names with four commas take 5 * 14 + 4 = 74 characters; a sixth
  // would make 89.
  const BreakCase cases[] = {
      {"ESC,,F1", {{2, 27}, {25, 0}}, "ESC,F1"},
      {" a , F12 ", {{2, 'a'}, {36, 0}}, "a,F12"},
      {"nonsense,Return,x", {{2, 13}, {2, 'x'}}, "RETURN,x"},
      {"CursorUp shift,deleteright,Numeric1,space",
       {{3, 0}, {47, 0}, {8, 0}, {2, 32}},
       "CursorUp,DeleteRight,Numeric1,SPACE"},
      {"F1,F2,F3,F4,F5,F6,F7,F8,F9",
       {{25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0}, {32, 0}},
       "F1,F2,F3,F4,F5,F6,F7,F8"},
      {"\"", {{2, '"'}}, "Char \""},
      {"\"^c\"", {{2, 3}}, "Char C control"},
      // Eight control keys have longer names than the text can hold: the list keeps what fits.
      {"\"^a\",\"^b\",\"^c\",\"^d\",\"^e\",\"^f\",\"^g\",\"^h\"",
       {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}},
       "Char A control,Char B control,Char C control,Char D control,Char E control"},
      {",, ,", {}, ""},
  };
  for (const BreakCase& c : cases) {
    SeriesParams p{};
    // The filler code 0x77 is above 1, so an entry the parser fails to write would turn up in
    // Keys.
    std::memset(p.BreakKeyList, 0x77, sizeof p.BreakKeyList);
    std::strncpy(p.BreakKeys, c.text, sizeof p.BreakKeys - 1);
    BreakKeyNameToKeys_ProtProcs(p);
    EXPECT_EQ(Keys(p), c.keys) << c.text;
    EXPECT_STREQ(p.BreakKeys, c.rewritten) << c.text;
    for (size_t i = c.keys.size(); i < 8; ++i)
      EXPECT_EQ(p.BreakKeyList[i], (ProtocolKey{0, 0})) << c.text << " entry " << i;
    // The rewritten text reads back to the same keys.
    SeriesParams again = p;
    BreakKeyNameToKeys_ProtProcs(again);
    EXPECT_EQ(Keys(again), c.keys) << c.rewritten;
    EXPECT_STREQ(again.BreakKeys, c.rewritten);
  }
}

} // namespace
