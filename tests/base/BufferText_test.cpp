/*
 * Tests buffers that hold numbered lines of text, counted from 1, with an optional limit that
 * drops lines from the front. The fixture resets the buffer module and makes a fresh text buffer;
 * tests change it and compare its lines with an expected list. They also follow what goes along
 * with the lines: the modified flag, the serials, the hooks called before a line leaves or
 * changes, and the memory used. The last test feeds raw bytes through the loader that splits them
 * into lines.
 */
#include <gtest/gtest.h>

#include "Alert.h"
#include "BufferText.h"
#include "Load.h"
#include "MacEnv.h"
#include "SmallBufferPool.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class BufferTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    qm::ResetAlertScript();
    // 3 selects the text organisation; the text routines refuse a buffer made with 2.
    t = Create_Buffer("t", 3);
    ASSERT_NE(t, nullptr);
  }
  void TearDown() override { InitModule_Buffer(); }

  // Numbering restarts at L1 on each call, which is why L1 and L2 can follow L8 in the lists
  // below.
  void Fill(int n) {
    for (int i = 1; i <= n; ++i) {
      std::string s = "L" + std::to_string(i);
      ASSERT_TRUE(AppendChars_BufferText(t, s.data(), int32_t(s.size())));
    }
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= RecordCount_BufferText(t); ++i) {
      // Lines must be shorter than 300 characters, since a filled array gets no terminator.
      char line[300];
      Get_BufferText(t, i, line);
      out.emplace_back(line);
    }
    return out;
  }
  TextBuffer t = nullptr;
};

using TextLines = std::vector<std::string>;

}  // namespace

TEST_F(BufferTextTest, InsertRemoveAndLimits) {
  EXPECT_EQ(GetMaxRecords_BufferText(t), 0);  // no header yet
  EXPECT_FALSE(Insert_BufferText(t, 0, 1));
  EXPECT_TRUE(Insert_BufferText(t, 1, 0));
  EXPECT_TRUE(Insert_BufferText(t, 1, 3));
  EXPECT_EQ(Lines(), (TextLines{"", "", ""}));
  EXPECT_TRUE(GetModified_BufferText(t));  // the table was made
  // With 3 lines, 4 would be the position just past the end; 5 would leave a gap and is refused.
  EXPECT_FALSE(Insert_BufferText(t, 5, 1));
  Remove_BufferText(t, 1, 3);

  Fill(10);
  Remove_BufferText(t, 9, 5);
  EXPECT_EQ(RecordCount_BufferText(t), 8);
  Remove_BufferText(t, 9, 1);  // beyond the last line: nothing
  EXPECT_EQ(RecordCount_BufferText(t), 8);
  Fill(2);

  // Full at 10 lines: two lines before line 5 push out lines 1 and 2.
  SetMaxRecords_BufferText(t, 10);
  ASSERT_TRUE(Insert_BufferText(t, 5, 2));
  EXPECT_EQ(Lines(), (TextLines{"L3", "L4", "", "", "L5", "L6", "L7", "L8", "L1", "L2"}));
  const TextLines before = Lines();
  EXPECT_FALSE(Insert_BufferText(t, 5, 4));
  EXPECT_EQ(Lines(), before);

  // Lowering the limit drops the first six of the ten lines at once.
  SetMaxRecords_BufferText(t, 4);
  EXPECT_EQ(Lines(), (TextLines{"L7", "L8", "L1", "L2"}));
  // 1 and 0 are not taken as limits; both select the maximum.
  SetMaxRecords_BufferText(t, 1);
  EXPECT_EQ(GetMaxRecords_BufferText(t), MaxLines_BufferText);
  SetMaxRecords_BufferText(t, 0);
  EXPECT_EQ(GetMaxRecords_BufferText(t), MaxLines_BufferText);

  SetMaxRecords_BufferText(t, 2);
  Remove_BufferText(t, 1, 4);
  Append_BufferText(t, "a");
  Append_BufferText(t, "b");
  Append_BufferText(t, "c");
  EXPECT_EQ(Lines(), (TextLines{"b", "c"}));
}

TEST_F(BufferTextTest, LinesReadAndReplace) {
  Append_BufferText(t, "hello world");
  AppendChars_BufferText(t, "abc", 0);
  EXPECT_EQ(RecordLength_BufferText(t, 1), 11);
  // An empty line and a missing one both have length 0, so the length does not show whether a line
  // exists.
  EXPECT_EQ(RecordLength_BufferText(t, 2), 0);
  EXPECT_EQ(RecordLength_BufferText(t, 3), 0);

  char small[5];
  Get_BufferText(t, 1, small);
  EXPECT_EQ(std::string(small, 5), "hello");  // filled, no terminator
  char big[20] = "junk";
  Get_BufferText(t, 7, big);
  EXPECT_STREQ(big, "");

  SetModified_BufferText(t, false);
  EXPECT_TRUE(Append_BufferText(t, "x"));  // fits the table: flag unchanged
  EXPECT_FALSE(GetModified_BufferText(t));
  EXPECT_TRUE(Replace_BufferText(t, 2, "second"));
  EXPECT_TRUE(GetModified_BufferText(t));
  EXPECT_TRUE(Replace_BufferText(t, 1, ""));
  EXPECT_FALSE(Replace_BufferText(t, 4, "no such line"));
  EXPECT_EQ(Lines(), (TextLines{"", "second", "x"}));

  // Neutral results for nil and for buffers of another organisation.
  BufferHandle heap = Create_Buffer("heap", 2);
  EXPECT_FALSE(Append_BufferText(heap, "x"));
  EXPECT_EQ(RecordCount_BufferText(nullptr), 0);
  EXPECT_FALSE(Insert_BufferText(nullptr, 1, 1));
  EXPECT_FALSE(GetModified_BufferText(heap));
}

// Every line made or changed gets a serial above all given before, which moves with its line
// through inserts, removals and the growing of the table; lines that leave the buffer (removed,
// or dropped at the limit) or are replaced are handed to the buffer's hooks first, while they
// can be read.
TEST_F(BufferTextTest, SerialsFollowTheirLinesAndLeavingLinesAreHandedOver) {
  // Static, so that lambdas without captures can reach it; it therefore has to be cleared before
  // use.
  static std::vector<std::string> left;
  left.clear();
  SetLeaveHook_BufferText(t, [](TextBuffer text, int32_t first, int32_t count) {
    for (int32_t n = first; n < first + count; ++n) {
      char line[300];
      Get_BufferText(text, n, line);
      left.emplace_back(line);
    }
  });
  Fill(300);  // past the table's first size
  EXPECT_EQ(LastSerial_BufferText(t), 300);
  EXPECT_EQ(Serial_BufferText(t, 300), 300);
  ASSERT_TRUE(Insert_BufferText(t, 2, 1));
  EXPECT_EQ(Serial_BufferText(t, 2), 301);
  EXPECT_EQ(Serial_BufferText(t, 3), 2);
  // A line about to be replaced is handed over with its old text; the same text is no change.
  static std::vector<std::string> replaced;
  replaced.clear();
  SetReplacingHook_BufferText(t, [](TextBuffer text, int32_t n) {
    char line[300];
    Get_BufferText(text, n, line);
    replaced.emplace_back(line);
  });
  ASSERT_TRUE(Replace_BufferText(t, 3, "L2"));
  // Takes serial 302, which shows that the identical replacement before it used none.
  ASSERT_TRUE(Replace_BufferText(t, 3, "L2 changed"));
  EXPECT_EQ(replaced, (TextLines{"L2"}));
  SetReplacingHook_BufferText(t, nullptr);
  EXPECT_EQ(Serial_BufferText(t, 3), 302);
  Remove_BufferText(t, 1, 2);
  EXPECT_EQ(left, (TextLines{"L1", ""}));
  EXPECT_EQ(Serial_BufferText(t, 1), 302);
  EXPECT_EQ(Serial_BufferText(t, 2), 3);
  left.clear();
  // 299 lines remain after the removal, so a limit of 3 drops 296 and keeps L298 to L300.
  SetMaxRecords_BufferText(t, 3);
  EXPECT_EQ(left.size(), 296u);
  EXPECT_EQ(left.front(), "L2 changed");
  left.clear();
  Append_BufferText(t, "new");
  EXPECT_EQ(left, (TextLines{"L298"}));
  EXPECT_EQ(Lines(), (TextLines{"L299", "L300", "new"}));
  EXPECT_EQ(Serial_BufferText(t, 3), 303);
  EXPECT_EQ(Serial_BufferText(t, 4), 0);
}

TEST_F(BufferTextTest, AppendAtTheLimitThatRunsOutOfMemoryChangesNothing) {
  // A pool of one 400 KB block that cannot grow.
  qm::test::SmallBufferPool();
  // Made again so that the buffer under test lives in the small pool.
  t = Create_Buffer("t", 3);
  SetMaxRecords_BufferText(t, 2);
  Append_BufferText(t, "a");
  Append_BufferText(t, "b");
  SetModified_BufferText(t, false);
  const std::string huge(500000, 'x');
  // At the limit an append also drops the first line. As 500000 bytes cannot fit, the failure must
  // come without losing "a" or setting the flag.
  EXPECT_FALSE(AppendChars_BufferText(t, huge.data(), int32_t(huge.size())));
  EXPECT_EQ(Lines(), (TextLines{"a", "b"}));
  EXPECT_FALSE(GetModified_BufferText(t));
  EXPECT_TRUE(Append_BufferText(t, "c"));
  EXPECT_EQ(Lines(), (TextLines{"b", "c"}));
}

TEST_F(BufferTextTest, DeletingTheBufferReturnsItsLines) {
  int64_t total, usedBefore, freeBytes, usedAfter;
  GetMemoryInfo_Buffer(total, usedBefore, freeBytes);
  BufferHandle big = Create_Buffer("big", 3);
  const std::string line(300, 'q');
  // 2000 lines of 300 characters make 600000 bytes, all of which the deletion must give back.
  for (int i = 0; i < 2000; ++i) AppendChars_BufferText(big, line.data(), int32_t(line.size()));
  EXPECT_EQ(RecordCount_BufferText(big), 2000);
  Delete_Buffer(big);
  GetMemoryInfo_Buffer(total, usedAfter, freeBytes);
  EXPECT_EQ(usedAfter, usedBefore);
}

TEST_F(BufferTextTest, BlockSplitsIntoLines) {
  struct Case { std::string bytes; int32_t maxLength; bool cut; TextLines lines; };
  // CR LF counts as one line end and a lone CR as another, and zero bytes are skipped. A maxLength
  // of 11 gives lines of 10 characters, so a newline right after the tenth adds an empty line.
  // With cut set, a long line breaks after a blank or backslash where it can, otherwise at ten
  // characters here. Empty input makes no line.
  const Case cases[] = {
      {std::string("ab\r\nc\r\rd"), 256, false, {"ab", "c", "", "d"}},
      {"abcdefghijkl\n", 11, false, {"abcdefghij", "kl"}},
      {"abcdefghij\n", 11, false, {"abcdefghij", ""}},
      {"aaaa bbbbbbbbbb", 22, true, {"aaaa ", "bbbbbbbbbb"}},
      {"x\\y\\zzzzzzzzzzzz", 22, true, {"x\\y\\", "zzzzzzzzzz", "zz"}},
      {std::string("a\0b\n\n", 5), 256, false, {"ab", ""}},
      {"\n", 256, false, {""}},
      {"", 256, false, {}},
  };
  for (const Case& c : cases) {
    // Gives each case a new empty buffer in t, as the loader's lines would otherwise pile up.
    SetUp();
    ASSERT_TRUE(BlockToText_Load(c.bytes.data(), int64_t(c.bytes.size()), t, c.maxLength, c.cut));
    EXPECT_EQ(Lines(), c.lines) << c.bytes;
  }
  EXPECT_FALSE(BlockToText_Load(nullptr, 0, t, 256, false));
  EXPECT_FALSE(BlockToText_Load("a", 1, Create_Buffer("h", 2), 256, false));
}
