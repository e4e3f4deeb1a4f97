/*
 * Tests the text operations under the editor's commands, and then the key commands built on them.
 * The first group covers ranges, copying between buffers, searching, and moving by character or
 * word; the second covers deletion with its holders, change of case, paste and paging. The cursor,
 * selection, direction and holders are globals shared by both groups, so each test sets the ones
 * it depends on. Positions are line and column counted from 1, and a range ends just before its
 * second position.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Buffer.h"
#include "BufferText.h"
#include "EditDisplay.h"
#include "EditKeys.h"
#include "EditState.h"
#include "EditUtility.h"
#include "RecordingTerminal.h"
#include "Strings.h"

using qm::test::RecordingTerminal;

namespace {

// Sets the cursor in the editor state alone, without going through the display. That is enough for
// routines that read their starting point there; the tests that check the screen with key commands
// use MoveCursor_EditDisplay.
void At(int32_t line, int32_t column) {
  CursorLine_EditState = line;
  CursorColumn_EditState = column;
}

TEST(EditUtility, RangesAndBufferTransfer) {
  RecordingTerminal t(10, 60);
  t.SetLines({"abcdef", "ghij", "kl"});
  At(3, 2);
  SelectLine_EditState = 3, SelectColumn_EditState = 5;
  int32_t sl, sc, el, ec;
  // The cursor at column 2 lies before the selection's other end at column 5, and the range must
  // still come out in text order.
  GetSelectRange_EditUtility(sl, sc, el, ec);
  EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{3, 2, 3, 5}));
  BufferHandle target = Create_Buffer("target", 3);
  BufferWrite_EditUtility(target, 2, 4, 4, 1);
  ASSERT_EQ(RecordCount_BufferText(target), 3);
  EXPECT_EQ(qm::editor::GetLine(target, 1), "j");
  EXPECT_EQ(qm::editor::GetLine(target, 2), "kl");
  // A second write is added behind the first, so its lines are records 4 to 6.
  BufferWrite_EditUtility(target, 1, 4, 3, 1);
  EXPECT_EQ(qm::editor::GetLine(target, 4), "def");
  EXPECT_EQ(qm::editor::GetLine(target, 5), "ghij");
  EXPECT_EQ(qm::editor::GetLine(target, 6), "");
}

TEST(EditUtility, ReadingABufferSplitsTheLine) {
  RecordingTerminal t(10, 60);
  t.SetLines({"abcd"});
  t.Show();
  BufferHandle source = Create_Buffer("source", 3);
  Append_BufferText(source, "X");
  Append_BufferText(source, "Y");
  At(1, 3);
  BufferRead_EditUtility(source);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"abX", "Ycd"}));
  EXPECT_EQ(CursorLine_EditState, 2);
  EXPECT_EQ(CursorColumn_EditState, 2);
  EXPECT_EQ(t.Mismatch(), "");
  t.SetLines({});
  BufferHandle one = Create_Buffer("one", 3);
  Append_BufferText(one, "hello");
  At(1, 1);
  // Reading one record into an empty text gives one line, with no empty line left after it.
  BufferRead_EditUtility(one);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(CursorColumn_EditState, 6);
}

TEST(EditUtility, SearchInBothDirections) {
  RecordingTerminal t(10, 60);
  t.SetLines({"ab ab"});
  t.Show();
  At(1, 1);
  // The cursor already stands on an "ab", and the forward search passes it over and finds the next
  // one at column 4.
  EXPECT_TRUE(FindString_EditUtility("ab"));
  EXPECT_EQ(CursorColumn_EditState, 4);
  Forward_EditState = false;
  // The cursor is between the two letters of the second "ab". That match is not wholly before the
  // cursor, so the backward search goes on to column 1. The search that fails next must leave the
  // cursor there.
  At(1, 5);
  EXPECT_TRUE(FindString_EditUtility("ab"));
  EXPECT_EQ(CursorColumn_EditState, 1);
  EXPECT_FALSE(FindString_EditUtility("zz"));
  EXPECT_EQ(CursorColumn_EditState, 1);
  EXPECT_TRUE(AtString_EditUtility("ab"));
  EXPECT_FALSE(AtString_EditUtility(""));
}

TEST(EditUtility, CharacterAndWordPositions) {
  RecordingTerminal t(10, 60);
  t.SetLines({"abcd", "xyz"});
  int32_t l = 0, c = 0, last = 0;
  At(1, 5);
  CharsForward_EditUtility(3, l, c);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(c, 3);
  At(1, 2);
  // Ten is more than there is, so the position stops at the start of the text.
  CharsBackward_EditUtility(10, l, c);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(c, 1);
  At(2, 1);
  CharsBackward_EditUtility(1, l, c);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(c, 5);
  t.SetLines({"one two  three", "four"});
  At(1, 1);
  // The words start at columns 1, 5 and 10, so two words lead to 10. The value in last is where
  // the last word passed over begins, here 5.
  WordsForward_EditUtility(2, l, c, last);
  EXPECT_EQ(c, 10);
  EXPECT_EQ(last, 5);
  WordsForward_EditUtility(4, l, c, last);  // the line break costs one word
  EXPECT_EQ(l, 2);
  EXPECT_EQ(c, 1);
  At(2, 3);
  WordsBackward_EditUtility(2, l, c, last);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(c, 15);
}

TEST(EditUtility, InsertStringKeepsToTheLineAndInsertLineSplits) {
  RecordingTerminal t(10, 60);
  t.SetLines({std::string(250, 'q'), "abcd"});
  int32_t l = 0, c = 0;
  At(1, 1);
  // Three copies would make 250 + 6 = 256 characters, one over the limit of 255. Two whole copies
  // go in, giving 254 characters and column 5; a copy is not split to fill the line.
  InsertString_EditUtility(3, "ab", 1, l, c);
  EXPECT_EQ(c, 5);
  EXPECT_EQ(t.Lines()[0].size(), 254u);
  At(2, 3);
  InsertLine_EditUtility(2, "t", 0, l, c);
  EXPECT_EQ(t.Lines()[1], "abt");
  EXPECT_EQ(t.Lines()[2], "t");
  EXPECT_EQ(t.Lines()[3], "cd");
  EXPECT_EQ(l, 4);
  EXPECT_EQ(c, 1);
}

// An edit that would make a line longer than 255 characters is refused and told on the
// message line, never cut: typing into a full line, a paste, lines joined by a deletion.
TEST(EditUtility, AnEditThatWouldOverfillALineIsRefusedAndTold) {
  RecordingTerminal t(10, 80);
  BufferHandle paste = Create_Buffer("long paste", 3);
  const std::string pasted(200, 'p');
  Append_BufferText(paste, pasted.c_str(), int(pasted.size()) - 1);
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::function<void()> edit;
  };
  // The lengths asked for are 255 + 1, 100 + 200 and 150 + 150, each beyond the limit. In the last
  // case the range from column 151 to the next line's start holds nothing but the line break.
  const Case cases[] = {
      {"typing into a full line", {std::string(255, 'q')},
       [] {
         int32_t l = 0, c = 0;
         At(1, 256);
         InsertString_EditUtility(1, "x", 0, l, c);
       }},
      {"a paste", {std::string(100, 'q')},
       [&] {
         At(1, 50);
         BufferRead_EditUtility(paste);
       }},
      {"a line break deleted", {std::string(150, 'a'), std::string(150, 'b')},
       [] {
         At(1, 151);
         Delete_EditDisplay(2, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.SetLines(c.lines);
    // Cleared for each case, so that the message of an earlier refusal cannot satisfy the check
    // below.
    MessageActive_EditState = false;
    c.edit();
    EXPECT_EQ(t.Lines(), c.lines);
    EXPECT_TRUE(MessageActive_EditState);
    EXPECT_NE(std::string(MessageText_EditState).find("255 characters"), std::string::npos)
        << MessageText_EditState;
  }
}

// Deletions fill the holders; undeleting puts back exactly what went.
TEST(EditKeys, DeletionsAndTheirHolders) {
  RecordingTerminal t(10, 60);
  t.SetLines({"abc", "def", "ghi", "jkl", "mno"});
  t.Show();
  MoveCursor_EditDisplay(1, 4);
  // At the end of a line the next character is the line break. It is held as a flag beside the
  // character text, and undeleting splits the line again.
  DeleteChar_EditKeys(1);
  EXPECT_EQ(t.Lines()[0], "abcdef");
  EXPECT_TRUE(DeletedCharCR_EditState);
  UndeleteChar_EditKeys(1);
  EXPECT_EQ(t.Lines()[0], "abc");
  EXPECT_EQ(t.Lines()[1], "def");
  MoveCursor_EditDisplay(2, 2);
  DeleteEOL_EditKeys(1);
  EXPECT_EQ(t.Lines()[1], "d");
  EXPECT_EQ(t.Lines()[2], "ghi");
  UndeleteLine_EditKeys(1);
  MoveCursor_EditDisplay(2, 2);
  // With a count of 2 the deletion takes "ef" and then the line break, which joins "d" and "ghi".
  DeleteEOL_EditKeys(2);
  EXPECT_EQ(t.Lines()[1], "dghi");
  UndeleteChar_EditKeys(1);  // the holder still holds the line break
  t.SetLines({"abc", "defgh", "ghi", "jkl", "mno"});
  t.Show();
  MoveCursor_EditDisplay(2, 5);
  // From column 5 the command takes the rest of the line, "h", and the line break, so "defg" and
  // "ghi" run together.
  DeleteLine_EditKeys(1);
  EXPECT_EQ(t.Lines()[1], "defgghi");
  EXPECT_EQ(std::string(DeletedLine_EditState), "h");
  EXPECT_TRUE(DeletedLineCR_EditState);
  UndeleteLine_EditKeys(1);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"abc", "defgh", "ghi", "jkl", "mno"}));
  MoveCursor_EditDisplay(5, 1);
  // The cursor is already at a line start, so the line before it is deleted along with its break.
  DeleteBOL_EditKeys(1);
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"abc", "defgh", "ghi", "mno"}));
  EXPECT_EQ(std::string(DeletedLine_EditState), "jkl");
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditKeys, NothingToDeleteAtTheBufferEndsLeavesTheHolders) {
  RecordingTerminal t(10, 60);
  t.SetLines({"ab"});
  t.Show();
  // The holders are filled with known texts first, because commands that find nothing to delete
  // must not overwrite them with nothing.
  Assign_Strings(DeletedChar_EditState, "q");
  Assign_Strings(DeletedWord_EditState, "word");
  MoveCursor_EditDisplay(1, 3);
  DeleteChar_EditKeys(1);
  DeleteWord_EditKeys(1);
  MoveCursor_EditDisplay(1, 1);
  Rubout_EditKeys(1);
  DeletePrevWord_EditKeys(1);
  EXPECT_EQ(std::string(DeletedChar_EditState), "q");
  EXPECT_FALSE(DeletedCharCR_EditState);
  EXPECT_EQ(std::string(DeletedWord_EditState), "word");
  EXPECT_EQ(t.Lines()[0], "ab");
}

TEST(EditKeys, ChangeCaseBackward) {
  RecordingTerminal t(10, 60);
  t.SetLines({"abcdef"});
  t.Show();
  MoveCursor_EditDisplay(1, 5);
  Forward_EditState = false;
  // Backward, the character at the cursor is changed before each step to the left: 'e' at column
  // 5, then 'd' and 'c'. The cursor therefore ends at column 2, one before the last character
  // changed.
  ChangeCase_EditKeys(3);
  EXPECT_EQ(t.Lines()[0], "abCDEf");
  EXPECT_EQ(CursorColumn_EditState, 2);
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditKeys, FindByLineNumber) {
  RecordingTerminal t(10, 60);
  std::vector<std::string> lines(20, "x");
  t.SetLines(lines);
  t.Show();
  DoSearchLine_EditState = true;
  Assign_Strings(SearchString_EditState, "0");
  FindNext_EditKeys(1);
  EXPECT_EQ(std::string(MessageText_EditState), "False line number");
  Assign_Strings(SearchString_EditState, "12");
  FindNext_EditKeys(1);
  EXPECT_EQ(CursorLine_EditState, 12);
  EXPECT_EQ(CursorColumn_EditState, 1);
}

TEST(EditKeys, CutAndPasteThroughThePasteBuffer) {
  RecordingTerminal t(10, 60);
  t.SetLines({"hello world"});
  t.Show();
  MoveCursor_EditDisplay(1, 1);
  Select_EditKeys(1);
  MoveCursor_EditDisplay(1, 7);
  // Columns 1 to 7 cover "hello " with its blank, and the count of 2 pastes that text twice.
  Cut_EditKeys(1);
  EXPECT_EQ(t.Lines()[0], "world");
  MoveCursor_EditDisplay(1, 6);
  Paste_EditKeys(2);
  EXPECT_EQ(t.Lines()[0], "worldhello hello ");
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditKeys, PageDownWithShiftExtendsTheSelection) {
  RecordingTerminal t(10, 60);
  std::vector<std::string> lines(40, "line");
  t.SetLines(lines);
  t.Show();
  Select_EditKeys(1);
  // Modifier 0x02 is Shift. With it the cursor pages down while the other end stays where Select
  // put it; the same key without it ends the selection.
  t.Key(43, 0, 0x02);
  EXPECT_TRUE(SelectActive_EditState);
  EXPECT_EQ(CursorLine_EditState, 10);
  t.Key(43, 0, 0);
  EXPECT_FALSE(SelectActive_EditState);
}

}  // namespace
