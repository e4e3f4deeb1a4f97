/*
 * Runs the editor's cursor, scrolling and editing commands on a RecordingTerminal, which logs the
 * output calls and keeps the resulting rows and attributes. The tests ask two things: whether the
 * screen agrees with the buffer's view, where Mismatch returns an empty string if it does, and
 * whether it got there with few drawing calls, which Count reads from the log. The log is cleared
 * just before a command whose calls are to be counted. Editor state lives in globals that the
 * tests read and set directly, so the order of setting, showing and moving matters.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "EditDisplay.h"
#include "EditKeys.h"
#include "EditState.h"
#include "RecordingTerminal.h"

using qm::test::RecordingTerminal;

namespace {

// The text numbers match the buffer's line numbers, which count from 1, so the text of a row tells
// which line is shown there.
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

TEST(EditDisplay, ViewFollowsTheCursorWithinTheBand) {
  RecordingTerminal t(20, 40);
  t.SetLines(Numbered(100));
  t.Show();
  ASSERT_EQ(t.Mismatch(), "");
  MoveCursor_EditDisplay(19, 1);
  EXPECT_EQ(FirstLine_EditState, 1);
  t.log.clear();
  MoveCursor_EditDisplay(20, 1);  // one line into the band: scroll by one row
  EXPECT_EQ(FirstLine_EditState, 2);
  EXPECT_EQ(t.Count("DL 1"), 1);
  EXPECT_EQ(t.Count("EDc"), 0);
  EXPECT_EQ(t.Count("ELe"), 1);  // only the row that came in at the bottom is drawn
  EXPECT_EQ(t.Mismatch(), "");
  MoveCursor_EditDisplay(95, 1);
  EXPECT_EQ(FirstLine_EditState, 77);
  EXPECT_EQ(t.Row(1), "line 77");
  EXPECT_EQ(t.Row(20), "line 96");
  EXPECT_EQ(t.Mismatch(), "");
  // At the end of the buffer the band gives way: the last line stays in the bottom row, so the
  // view starts at 100 - 20 + 1 = 81.
  MoveCursor_EditDisplay(100, 1);
  EXPECT_EQ(FirstLine_EditState, 81);
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, ShortBufferKeepsTheFirstLine) {
  RecordingTerminal t(20, 40);
  t.SetLines(Numbered(10));
  t.Show();
  for (int line : {10, 1, 7, 11, 3}) {
    MoveCursor_EditDisplay(line, 1);
    EXPECT_EQ(FirstLine_EditState, 1);
  }
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, LongLinesAreCutAndScrollSideways) {
  RecordingTerminal t(5, 80);
  t.SetLines({std::string(100, 'x')});
  t.Show();
  // A bar in the last column marks a line that goes on beyond the screen, which leaves 79 columns
  // for its text.
  EXPECT_EQ(t.Row(1), std::string(79, 'x') + "|");
  MoveCursor_EditDisplay(1, 81);
  // The first column is the number of columns hidden at the left: showing column 81 on 80 columns
  // hides one. Unlike scrolling by lines, this clears and redraws the screen.
  EXPECT_EQ(FirstColumn_EditState, 1);
  EXPECT_EQ(t.Count("EDc"), 1);
  EXPECT_EQ(t.Mismatch(), "");
  FirstColumn_EditState = 10;
  MoveCursor_EditDisplay(1, 5);
  // Column 5 was hidden by the offset of 10. The view moves back just far enough to put it at the
  // left edge, which hides 4 columns.
  EXPECT_EQ(FirstColumn_EditState, 4);
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, LongMessageIsCutToTheWidth) {
  RecordingTerminal t(5, 80);
  t.Show();
  const std::string text(100, 'm');
  // The length argument is the highest index, 99 for 100 characters. The message is cut to 78
  // characters and a bar, one column short of the full width.
  Message_EditDisplay(text.c_str(), int(text.size()) - 1);
  EXPECT_EQ(std::string(MessageText_EditState), std::string(78, 'm') + "|");
  EXPECT_EQ(t.Row(5), std::string(78, 'm') + "|");
  // Attributes are indexed from 0 while Row counts from 1, so index 4 is row 5, the message line.
  EXPECT_EQ(t.attributes[4][0], '1');
  MessageClear_EditDisplay();
  EXPECT_FALSE(MessageActive_EditState);
  EXPECT_EQ(t.Row(5), "");
}

TEST(EditDisplay, LineNumbersOnTheMessageLineUnlessAMessageIsShown) {
  RecordingTerminal t(20, 60);
  t.SetLines(Numbered(30));
  ShowLineNumbers_EditState = true;
  t.Show();
  MoveCursor_EditDisplay(12, 7);
  EXPECT_EQ(t.Row(20), "line: 12;  column: 7");
  Message_EditDisplay("Hello");
  // The move would normally rewrite the position display, but the message keeps the line.
  MoveCursor_EditDisplay(13, 1);
  EXPECT_EQ(t.Row(20), "Hello");
}

TEST(EditDisplay, SetPositionScrollsWithoutTheCursor) {
  RecordingTerminal t(10, 40);
  t.SetLines(Numbered(50));
  t.Show();
  SetPosition_EditDisplay(2, 0);
  EXPECT_EQ(t.Count("DL 1"), 1);
  EXPECT_EQ(t.Count("EDc"), 0);
  EXPECT_TRUE(Scrolled_EditState);
  EXPECT_EQ(t.Mismatch(), "");
  SetPosition_EditDisplay(0, 0);
  EXPECT_EQ(FirstLine_EditState, 1);
  SetPosition_EditDisplay(1000, 0);
  EXPECT_EQ(FirstLine_EditState, 41);
  EXPECT_EQ(t.Row(10), "line 50");
  EXPECT_EQ(CursorLine_EditState, 1);
  EXPECT_EQ(t.Mismatch(), "");
  // The 3 is not a distance: the view goes back by a single line, from 41 to 40.
  Scroll_EditDisplay(3);
  EXPECT_EQ(FirstLine_EditState, 40);
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, TypingRedrawsOnlyTheRestOfTheLine) {
  RecordingTerminal t(10, 40);
  t.SetLines(Numbered(5));
  t.Show();
  MoveCursor_EditDisplay(2, 3);
  t.log.clear();
  InsertCharacter_EditKeys('Z', 1);
  EXPECT_EQ(t.Row(2), "liZne 2");
  EXPECT_EQ(t.Count("EDc") + t.Count("IL") + t.Count("DL"), 0);
  // The text before the cursor is left alone, and the new character and the rest of the line go
  // out in a single write.
  EXPECT_EQ(t.Count("W"), 1);
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, InsertedLinesPushDownInTheTopHalfAndScrollUpAtTheBottom) {
  RecordingTerminal t(20, 40);
  t.SetLines(Numbered(60));
  t.Show();
  MoveCursor_EditDisplay(1, 1);
  t.log.clear();
  Return_EditKeys(3);
  EXPECT_EQ(t.Count("IL 3"), 1);
  EXPECT_EQ(FirstLine_EditState, 1);
  EXPECT_EQ(t.Mismatch(), "");
  // At the bottom row the rows above the cursor move up inside a scroll region.
  MoveCursor_EditDisplay(19, 1);
  MoveCursor_EditDisplay(20, 1);
  SetPosition_EditDisplay(FirstLine_EditState, 0);
  // The first line is read after the moves have scrolled the view, so that the check below
  // measures only what Return_EditKeys adds.
  const int32_t before = FirstLine_EditState;
  t.log.clear();
  Return_EditKeys(3);
  // The region is set for the move and put back afterwards, which makes two margin calls around
  // one deletion of three rows.
  EXPECT_EQ(t.Count("STBM"), 2);
  EXPECT_EQ(t.Count("DL 3"), 1);
  EXPECT_EQ(FirstLine_EditState, before + 3);
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, DeletedLinesCloseTheGapWithoutAFullRedraw) {
  RecordingTerminal t(20, 40);
  t.SetLines(Numbered(60));
  t.Show();
  MoveCursor_EditDisplay(5, 1);
  t.log.clear();
  DeleteLine_EditKeys(2);
  EXPECT_EQ(t.Count("EDc"), 0);
  EXPECT_EQ(t.Count("DL 2"), 1);
  EXPECT_EQ(t.Row(5), "line 7");
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, SelectionIsHighlighted) {
  RecordingTerminal t(10, 40);
  t.SetLines({"abcdef", "ghij"});
  t.Show();
  MoveCursor_EditDisplay(1, 3);
  Select_EditKeys(1);
  MoveCursor_EditDisplay(2, 2);
  EXPECT_EQ(t.attributes[0].substr(0, 7), "0011110");
  EXPECT_EQ(t.attributes[1].substr(0, 3), "100");
  Reset_EditKeys(1);
  EXPECT_EQ(t.attributes[0].substr(0, 7), "0000000");
}

TEST(EditDisplay, ReplayWithoutUpdatesDrawsNothing) {
  RecordingTerminal t(10, 40);
  t.SetLines(Numbered(30));
  t.Show();
  TraceState_EditState = 1;
  // With a replay running and updates off, commands still change the buffer and the cursor but
  // send nothing to the terminal. The screen is then out of date until NewDisplay_EditDisplay
  // draws it again.
  TraceUpdate_EditState = false;
  MoveCursor_EditDisplay(25, 1);
  InsertCharacter_EditKeys('x', 1);
  EXPECT_TRUE(t.log.empty());
  EXPECT_EQ(CursorLine_EditState, 25);
  TraceState_EditState = 0;
  NewDisplay_EditDisplay();
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(EditDisplay, ReplayRunningOutOfEntriesDeliversNothing) {
  RecordingTerminal t(10, 40);
  TraceState_EditState = 1;
  TraceLimit_EditState = 1;
  // The current entry is already at the limit, so nothing is left to read. The replay is switched
  // off and the key code keeps its starting value.
  TraceEntry_EditState = 1;
  KeyCode k = 99;
  uint8_t ch = 98;
  ModifierSet m = 97;
  InputKey_EditDisplay(k, ch, m);
  EXPECT_EQ(TraceState_EditState, 0);
  EXPECT_EQ(k, 99);
}

TEST(EditDisplay, InquireEndedByAClickIsDeliveredAgain) {
  RecordingTerminal t(10, 40);
  t.Show();
  // The first event is a typed character, the second a click, which ends the question. The caller
  // gets false and the click's code, and the terminal is asked once to deliver the event again.
  t.input = {{2, 'a', 0}, {48, 0, 0}};
  char text[256] = "";
  KeyCode k = 0;
  uint8_t ch = 0;
  ModifierSet m = 0;
  EXPECT_FALSE(InquireText_EditDisplay("Find: ", 5, text, 255, k, ch, m));
  EXPECT_EQ(k, 48);
  EXPECT_EQ(t.readAgain, 1);
}

// Every edit keeps the screen equal to the buffer's view, whatever mix of commands runs.
TEST(EditDisplay, RandomEditsKeepTheScreenInStep) {
  for (int rows : {3, 6, 11, 20}) {
    RecordingTerminal t(rows, 30);
    t.SetLines(Numbered(45));
    t.Show();
    // The seed depends only on the row count, so a reported step can be reached again: 6 rows give
    // the seed 43.
    std::mt19937 rng(uint32_t(rows) * 7u + 1u);
    for (int step = 0; step < 1500; ++step) {
      const int n = int(rng() % 4) + 1;
      const int op = int(rng() % 14);
      switch (op) {
        case 0: InsertCharacter_EditKeys(uint8_t('a' + rng() % 26), n); break;
        case 1: Return_EditKeys(n); break;
        case 2: DeleteChar_EditKeys(n); break;
        case 3: Rubout_EditKeys(n); break;
        case 4: DeleteLine_EditKeys(n); break;
        case 5: DeleteBOL_EditKeys(n); break;
        case 6: {
          // The line may be one past the last, and the column one past the end of its line, the
          // places where text can be appended.
          const int32_t line = std::min<int32_t>(int32_t(rng() % 50) + 1,
                                                 RecordCount_BufferText(t.buffer) + 1);
          const int32_t length = RecordLength_BufferText(t.buffer, line);
          MoveCursor_EditDisplay(line, std::min<int32_t>(int32_t(rng() % 12) + 1, length + 1));
          break;
        }
        case 7: ArrowDown_EditKeys(n); break;
        case 8: ArrowUp_EditKeys(n); break;
        case 9: OpenLine_EditKeys(n); break;
        case 10: UndeleteLine_EditKeys(n); break;
        case 11: DeleteWord_EditKeys(n); break;
        case 12: Section_EditKeys(1); break;
        default: SetPosition_EditDisplay(int32_t(rng() % 50), 0); break;
      }
      // Comparing after each command stops the test at the first step that goes wrong, before
      // later drawing can hide it.
      const std::string bad = t.Mismatch();
      ASSERT_EQ(bad, "") << "rows " << rows << " step " << step;
    }
  }
}

}  // namespace
