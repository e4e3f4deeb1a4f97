/*
 * Checks the string routines on fixed char arrays, where a text ends at its NUL or, without one,
 * at the end of the array. Target arrays are filled with a marker first, and raw bytes are
 * compared where a missing or extra NUL matters. Much of the checking concerns limits: what is
 * cut, what leaves the target unchanged and what empties it. These rules differ between routines,
 * so one cannot be inferred from another.
 */
#include <gtest/gtest.h>

#include "Strings.h"

#include <cstring>
#include <string>

namespace {

// Fills an array with a marker so a missing or extra NUL shows in the bytes.
template <std::size_t N> void Fill(char (&a)[N], const char* text) {
  std::memset(a, '#', N);
  std::size_t n = std::strlen(text);
  // A text shorter than the array is copied with its NUL; a longer one fills all N bytes and
  // leaves none.
  std::memcpy(a, text, n < N ? n + 1 : N);
}

// Returns n raw bytes, NULs included, where a plain comparison would stop at the first NUL; n must
// not exceed N.
template <std::size_t N> std::string Bytes(const char (&a)[N], std::size_t n) {
  return std::string(a, n);
}

template <std::size_t N> std::string Text(const char (&a)[N]) {
  return std::string(a, static_cast<std::size_t>(Length_Strings(a)));
}

}  // namespace

TEST(Strings, LengthStopsAtNulOrCapacity) {
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(Length_Strings(full), 4);
  char s[8];
  Fill(s, "ab");
  EXPECT_EQ(Length_Strings(s), 2);
  Clear_Strings(s);
  EXPECT_EQ(Length_Strings(s), 0);
}

TEST(Strings, AssignCutsAndTerminatesExceptFourCharacterCodes) {
  char c4[4];
  Fill(c4, "");
  // An array of exactly four bytes may be filled completely, while the arrays of five and three
  // below keep their last byte for the NUL.
  Assign_Strings(c4, "abcdef");
  EXPECT_EQ(Bytes(c4, 4), "abcd");  // no NUL anywhere
  Assign_Strings(c4, "ab");
  EXPECT_EQ(Bytes(c4, 3), std::string("ab\0", 3));

  char c5[5];
  Fill(c5, "");
  Assign_Strings(c5, "abcdef");
  EXPECT_EQ(Bytes(c5, 5), std::string("abcd\0", 5));

  char c3[3];
  Assign_Strings(c3, "abcdef");
  EXPECT_EQ(Bytes(c3, 3), std::string("ab\0", 3));

  // A source without NUL is read only up to its capacity.
  const char raw[3] = {'x', 'y', 'z'};
  char big[10];
  Fill(big, "");
  Assign_Strings(big, raw);
  EXPECT_EQ(Bytes(big, 4), std::string("xyz\0", 4));
}

TEST(Strings, ConcatCutsToCapacityMinusOne) {
  char s[8];
  Fill(s, "abcdefg");
  // Seven characters and the NUL already fill the array, so nothing is appended.
  Concat_Strings(s, "xyz");
  EXPECT_EQ(Bytes(s, 8), std::string("abcdefg\0", 8));

  Fill(s, "abc");
  Concat_Strings(s, "defghij");
  EXPECT_EQ(Bytes(s, 8), std::string("abcdefg\0", 8));

  char full[4] = {'a', 'b', 'c', 'd'};
  // A full array without NUL has no room either and must stay untouched, with no NUL put over its
  // last character.
  Concat_Strings(full, "x");
  EXPECT_EQ(Bytes(full, 4), "abcd");

  Fill(s, "ab");
  // Source and target are the same array, so the first character appended overwrites the NUL that
  // ends the source. The length has to be known before that, or the copy would run after its own
  // end.
  Concat_Strings(s, s);  // appending a text to itself
  EXPECT_EQ(Text(s), "abab");
}

TEST(Strings, InsertShiftsAndCuts) {
  struct Case {
    const char* text;
    int capacity;
    int position;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdefgh", 10, 2, "abXYcdefg"},
      {"abcdefgh", 12, 8, "abcdefghXY"},
      {"abcdefgh", 12, 9, "abcdefgh"},   // past the end: no change
      {"abcdefgh", 12, -1, "abcdefgh"},  // negative: no change
      {"abcdefgh", 10, 8, "abcdefghX"},  // the inserted text itself is cut
      {"", 4, 0, "XY"},
  };
  for (const Case& c : cases) {
    char buf[16];
    Fill(buf, c.text);
    // The routine takes last indexes, not sizes: capacity 10 is passed as 9, which leaves 9
    // characters and a NUL. In the first case 8 + 2 characters are one too many and the "h" drops
    // out.
    Insert_Strings(buf, c.capacity - 1, "XY", 2, c.position);
    EXPECT_EQ(Length_Strings(buf, c.capacity - 1), static_cast<int>(std::strlen(c.expected)));
    EXPECT_STREQ(buf, c.expected) << c.text << " at " << c.position;
  }
  char s[8];
  Fill(s, "abc");
  Insert_Strings(s, "", 1);
  EXPECT_STREQ(s, "abc");
}

TEST(Strings, SearchAndCount) {
  char s[16];
  Fill(s, "abcabcab");
  EXPECT_EQ(Search_Strings(s, "bc", 0), 1);
  EXPECT_EQ(Search_Strings(s, "bc", 2), 4);
  // The matches start at 1 and 4, so a search from 5 finds nothing.
  EXPECT_EQ(Search_Strings(s, "bc", 5), -1);
  // An empty pattern is never found, not even at the start position.
  EXPECT_EQ(Search_Strings(s, "", 0), -1);
  EXPECT_EQ(Search_Strings(s, "b", 8), -1);   // start at the length
  EXPECT_EQ(Search_Strings(s, "b", -1), -1);
  EXPECT_EQ(Search_Strings(s, "ab", 6), 6);   // match at the very end
  EXPECT_EQ(SearchCap_Strings(s, "BCA", 0), 1);
  EXPECT_EQ(Search_Strings(s, "BCA", 0), -1);

  char a[8];
  Fill(a, "aaaa");
  // Matches may overlap: "aa" starts at 0, 1 and 2 in "aaaa".
  EXPECT_EQ(Count_Strings(a, "aa"), 3);
  EXPECT_EQ(Count_Strings(a, "b"), 0);
}

TEST(Strings, Comparisons) {
  // A text that is the beginning of the other counts as the smaller one.
  EXPECT_EQ(Compare_Strings("abc", "abcd"), -1);
  EXPECT_EQ(Compare_Strings("abcd", "abc"), 1);
  EXPECT_EQ(Compare_Strings("b", "a"), 1);
  EXPECT_EQ(Compare_Strings("abc", "abc"), 0);
  EXPECT_TRUE(EqualCap_Strings("Value", "VALUE"));
  EXPECT_FALSE(Equal_Strings("Value", "VALUE"));
  // Bytes above 127 compare unsigned and are not case-folded (0xE9 vs 0x83).
  EXPECT_FALSE(EqualCap_Strings("\xE9", "\x83"));
  // 0xE9 is 233 and above 'a' at 97; as a signed char it would be negative and sort below.
  EXPECT_EQ(Compare_Strings("\xE9", "a"), 1);

  // Arrays without NUL end at their capacity; different capacities compare by text.
  const char four[4] = {'a', 'b', 'c', 'd'};
  EXPECT_TRUE(Equal_Strings(four, "abcd"));

  // Partial ranges, exclusive ends; ends beyond the capacity are clamped.
  EXPECT_EQ(Comp_Strings("xxABC", "ab", 2, 0, 4, 2, true), 0);
  EXPECT_EQ(Comp_Strings("xxABC", "ab", 2, 0, 100, 100, true), 1);
}

TEST(Strings, DeleteSubstringExtract) {
  char s[16];
  Fill(s, "abcdefgh");
  // 6 + 3 is past the length of 8, so nothing is deleted; the range is not shortened to fit. 5 + 3
  // ends exactly at 8 and works.
  DelString_Strings(s, 6, 3);
  EXPECT_STREQ(s, "abcdefgh");
  DelString_Strings(s, 5, 3);
  EXPECT_STREQ(s, "abcde");
  DelString_Strings(s, 0, 2);
  EXPECT_STREQ(s, "cde");

  char src[16];
  Fill(src, "hello world");
  char t16[16];
  Fill(t16, "old");
  // The count is first cut to the 16 bytes of the target, which is still more than the 11
  // characters of the source, so the target is emptied.
  Substring_Strings(t16, src, 0, 100);
  EXPECT_STREQ(t16, "");
  Substring_Strings(t16, src, 6, 5);
  EXPECT_STREQ(t16, "world");
  Fill(t16, "old");
  Substring_Strings(t16, src, -1, 2);
  EXPECT_STREQ(t16, "");

  char t5[5];
  Fill(t5, "");
  Substring_Strings(t5, src, 0, 5);
  EXPECT_EQ(Bytes(t5, 5), "hello");  // filled, no NUL
  Substring_Strings(t5, src, 0, 100);  // count cut to 5, then 5 fits
  EXPECT_EQ(Bytes(t5, 5), "hello");

  // Extract: a count above the capacity empties the target and leaves the source.
  Fill(t5, "zz");
  Extract_Strings(t5, src, 0, 6);
  EXPECT_STREQ(t5, "");
  EXPECT_STREQ(src, "hello world");
  // Moves the five characters out of the source: "hello" and "d" close up, and the target is full
  // without a NUL.
  Extract_Strings(t5, src, 5, 5);
  EXPECT_EQ(Bytes(t5, 5), " worl");
  EXPECT_STREQ(src, "hellod");
  Extract_Strings(t5, src, 4, 3);  // runs past the end
  EXPECT_STREQ(t5, "");
  EXPECT_STREQ(src, "hellod");
}

TEST(Strings, CapitalizeReplaceTrim) {
  char t[16];
  // Only a to z are changed; the byte 0xE9, the dash and the digit pass through.
  Capitalize_Strings("ab\xE9z-1", t);
  EXPECT_STREQ(t, "AB\xE9Z-1");
  char t3[3];
  Fill(t3, "");
  Capitalize_Strings("abcdef", t3);
  EXPECT_EQ(Bytes(t3, 3), "ABC");

  Replace_Strings(t, "a.b.c", '.', ',');
  EXPECT_STREQ(t, "a,b,c");

  Fill(t, " a b ");
  // Removes the character everywhere, also between a and b, unlike the leading and trailing forms
  // below.
  Trim_Strings(t, ' ');
  EXPECT_STREQ(t, "ab");
  Fill(t, "   ");
  TrimTrailing_Strings(t, ' ');
  EXPECT_STREQ(t, "");
  Fill(t, "ab  ");
  TrimTrailing_Strings(t, ' ');
  EXPECT_STREQ(t, "ab");
  Fill(t, "**ab");
  TrimLeading_Strings(t, '*');
  EXPECT_STREQ(t, "ab");
  Fill(t, "ab*");
  TrimLeading_Strings(t, '*');
  EXPECT_STREQ(t, "ab*");

  char full[4] = {'x', 'a', 'b', 'x'};
  // The array has no NUL, so its capacity ends the text. Only the first x goes, and the last one
  // moves up with the rest.
  TrimLeading_Strings(full, 'x');
  EXPECT_EQ(Bytes(full, 3), std::string("abx", 3));
  char full2[4] = {'a', 'b', 'c', 'd'};
  TrimTrailing_Strings(full2, ' ');  // nothing to cut: nothing written past the array
  EXPECT_EQ(Bytes(full2, 4), "abcd");
}

TEST(Strings, LengthPrefixedConversions) {
  unsigned char p[PascalStringSize_Strings];
  std::memset(p, 'q', sizeof p);
  // The first byte holds the length and the text starts at index 1, so 200 of the q characters
  // count.
  p[0] = 200;
  char t256[256];
  FromPascal_Strings(p, t256);
  EXPECT_EQ(Length_Strings(t256), 200);
  EXPECT_EQ(t256[200], '\0');
  char t32[32];
  Fill(t32, "");
  FromPascal_Strings(p, t32);
  EXPECT_EQ(Length_Strings(t32), 32);  // no NUL

  char long300[301];
  std::memset(long300, 'z', 300);
  long300[300] = '\0';
  std::memset(p, 0xEE, sizeof p);
  // A length byte cannot hold more than 255, so the 300 characters are cut to that.
  ToPascal_Strings(long300, p);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[255], 'z');

  ToPascal_Strings("abc", p);
  EXPECT_EQ(p[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 1), 4), std::string("abc\0", 4));

  // Converting in place, both directions.
  char buf[256];
  Fill(buf, "hello");
  // In place the text must move up by one byte to make room for the length. A plain forward copy
  // would overwrite each character before reading it; the way back moves the text down again.
  ToPascal_Strings(buf, 255, reinterpret_cast<unsigned char*>(buf));
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(std::string(buf + 1, 5), "hello");
  FromPascal_Strings(reinterpret_cast<unsigned char*>(buf), buf, 255);
  EXPECT_STREQ(buf, "hello");
}
