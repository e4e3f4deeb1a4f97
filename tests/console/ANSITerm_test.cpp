/*
 * Drives the terminal procedures against a real window and checks both the fields of the terminal
 * record and the cells that end up on screen. The fixture opens a fresh window of the same size
 * for each of its tests, while the later tests choose other sizes to reach limits and the message
 * strip. Positions passed to the procedures count from 1, but the record's line and column count
 * from 0. Written text is queued first, so a test that looks at the screen has to get the queue
 * drawn before comparing. FirstDifference takes the expected rows from the top and gives an empty
 * string when the window matches.
 */
#include "ANSITerm.h"

#include "EditState.h"
#include "TerminalTestWindow.h"

#include <gtest/gtest.h>

#include <string>

using qm::test::TerminalTestWindow;

namespace {

// A terminal of exactly 24 lines and 80 columns.
class Terminal24x80 : public ::testing::Test {
 protected:
  // The pixel size for 24 by 80 is worked out once and kept in statics, since every test of the
  // suite uses the same one.
  static void SetUpTestSuite() { TerminalTestWindow::SizeFor(24, 80, width, height); }
  void SetUp() override {
    w = std::make_unique<TerminalTestWindow>(width, height);
    t = w->terminal;
    // A fatal failure in SetUp keeps the test body from running, so the tests may use t and rely
    // on the 24 by 80 grid without checking again.
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->lines, 24);
    ASSERT_EQ(t->columns, 80);
  }
  static int32_t width, height;
  std::unique_ptr<TerminalTestWindow> w;
  TerminalRecord* t = nullptr;
};
int32_t Terminal24x80::width = 0;
int32_t Terminal24x80::height = 0;

TEST_F(Terminal24x80, CreationState) {
  EXPECT_EQ(std::string(t->signature, 4), "ANSI");
  // Margins count from 1 and include their line, so a full-screen region ends at 24, not 23.
  EXPECT_EQ(t->bottomMargin, 24);
  // A savedTop of -1 means that no message is being shown; StartMessage_ANSITerm sets it to 0 or
  // more and EndMessage_ANSITerm puts -1 back.
  EXPECT_EQ(t->savedTop, -1);
  EXPECT_EQ(t->scrollFactor, 1.0);
  EXPECT_TRUE(t->cursorEnabled);
  EXPECT_FALSE(t->cursorDrawn);
  EXPECT_EQ(t->lineHeight, t->ascent + t->descent);
  EXPECT_EQ(t->textLeft, 5);
  EXPECT_EQ(t->textTop, 3);
  EXPECT_EQ(t->textRect.left, 4);
  EXPECT_EQ(t->textRect.bottom, 3 + 24 * t->lineHeight);
}

TEST_F(Terminal24x80, CursorPositioning) {
  struct Case {
    int32_t line, column, wantLine, wantColumn;
  };
  // Only the upper end is limited: 1000 becomes the last index, 23 or 79, while 0 simply has one
  // subtracted and leaves the cursor at -1, outside the grid.
  for (const Case c : {Case{1000, 1000, 23, 79}, Case{5, 7, 4, 6}, Case{0, 0, -1, -1}}) {
    CUP_ANSITerm(t, c.line, c.column);
    EXPECT_EQ(t->line, c.wantLine) << c.line;
    EXPECT_EQ(t->column, c.wantColumn) << c.column;
  }
  // Outside the grid the cursor is not shown.
  CursorShow_ANSITerm(t);
  EXPECT_FALSE(t->cursorDrawn);
  CUP_ANSITerm(t, 1, 81);
  // CUP_ANSITerm would stop at index 79, so the field is set directly to get past the right edge.
  t->column = 81;  // beyond the last column
  CursorShow_ANSITerm(t);
  EXPECT_FALSE(t->cursorDrawn);
  CUP_ANSITerm(t, 2, 3);
  CursorShow_ANSITerm(t);
  EXPECT_TRUE(t->cursorDrawn);
  CursorHide_ANSITerm(t);
  EXPECT_FALSE(t->cursorDrawn);
  EXPECT_EQ(w->FirstDifference({}), "");  // hiding restores the cell

  // Moving up and left stops at 0: from index 2, five steps would give -3. Moving down and right
  // just adds, as the next checks show.
  CUP_ANSITerm(t, 3, 3);
  CUU_ANSITerm(t, 5);
  CUB_ANSITerm(t, 5);
  EXPECT_EQ(t->line, 0);
  EXPECT_EQ(t->column, 0);
  CUD_ANSITerm(t, 100);
  CUF_ANSITerm(t, 300);
  EXPECT_EQ(t->line, 100);  // no limit
  EXPECT_EQ(t->column, 300);
}

// The event loop blinks the cursor of whichever terminal is active, a dialog's too; a cursor that
// was switched off stays off, and one that is on blinks.
TEST_F(Terminal24x80, BlinkingLeavesASwitchedOffCursorHidden) {
  CursorOff_ANSITerm(t);
  DoBlinkCursor_ANSITerm(t);  // the blink time of a new terminal has passed at once
  EXPECT_FALSE(t->cursorDrawn);
  EXPECT_EQ(w->FirstDifference({}), "");

  // Switching the cursor on draws it at once, without waiting for a blink, and switching it off
  // restores the cell beneath.
  CursorOn_ANSITerm(t);
  EXPECT_TRUE(t->cursorDrawn);
  CursorOff_ANSITerm(t);
  EXPECT_FALSE(t->cursorDrawn);
  EXPECT_EQ(w->FirstDifference({}), "");
}

TEST_F(Terminal24x80, OutputQueueAndColumns) {
  // The last argument is the highest index, not a count, so 299 writes 300 characters. The column
  // counts only those already drawn, which is why it is 256 here and reaches 300 after the update.
  Write_ANSITerm(t, std::string(300, 'x').c_str(), 299);
  EXPECT_EQ(t->queueCount, 44);  // 256 drawn at once
  EXPECT_EQ(t->column, 256);
  Update_ANSITerm(t);
  EXPECT_EQ(t->column, 300);  // no wrapping

  CUP_ANSITerm(t, 2, 1);
  Write_ANSITerm(t, "ab\tc\rd");
  // In the queue a tab is held as an underscore and a carriage return as code 8; neither moves the
  // cursor.
  EXPECT_EQ(std::string(t->queue, 6), std::string("ab_c\x08") + "d");
  int32_t line = 0, column = 0;
  Write_ANSITerm(t, "");
  CUP_ANSITerm(t, 3, 1);
  Write_ANSITerm(t, "12345");
  // The reported position counts from 1 and takes in the text just written: five characters from
  // column 1 give column 6.
  GetCUP_ANSITerm(t, line, column);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 6);

  // Queued characters not drawn while the column is negative.
  CUP_ANSITerm(t, 4, 1);
  // Starting at -3, "abc" falls on columns -3 to -1 and is not drawn; "def" lands on 0 to 2 and
  // the column ends at 3.
  t->column = -3;
  Write_ANSITerm(t, "abcdef");
  Update_ANSITerm(t);
  EXPECT_EQ(t->column, 3);
  // Line 2 holds a control placeholder whose glyph depends on the font: it is erased.
  CUP_ANSITerm(t, 2, 1);
  ELc_ANSITerm(t);
  // Of the 300 characters written to the first line only the 80 inside the grid are visible.
  EXPECT_EQ(w->FirstDifference({std::string(80, 'x'), "", "12345", "def"}), "");
}

TEST_F(Terminal24x80, ScrollRegionAndMargins) {
  const int32_t top = t->textTop;
  // A region needs a top of at least 1 and a bottom below it. Both of these calls break that rule
  // and leave the margins at 1 and 24.
  DECSTBM_ANSITerm(t, 5, 5);
  DECSTBM_ANSITerm(t, 0, 10);
  EXPECT_EQ(t->topMargin, 1);
  EXPECT_EQ(t->bottomMargin, 24);
  DECSTBM_ANSITerm(t, 3, 10);
  // The text origin moves to the first line of the region: a top of 3 puts it two line heights
  // lower.
  EXPECT_EQ(t->textTop, top + 2 * t->lineHeight);
  EXPECT_EQ(t->bottomMargin, 10);
  EXPECT_EQ(t->textRect.bottom, t->textTop + 10 * t->lineHeight);
}

TEST_F(Terminal24x80, LineOperationsMoveTheCursorAsDocumented) {
  CUP_ANSITerm(t, 6, 8);
  // Deleting lines sends the cursor to the first column, while inserting lines leaves it where it
  // was.
  DL_ANSITerm(t, 2);
  EXPECT_EQ(t->line, 5);
  EXPECT_EQ(t->column, 0);
  CUP_ANSITerm(t, 6, 8);
  IL_ANSITerm(t, 2);
  EXPECT_EQ(t->column, 7);
  ELe_ANSITerm(t);
  ELb_ANSITerm(t);
  EXPECT_EQ(t->column, 7);
  // Of the three line erasures only the one for the whole line moves the cursor, to column 0.
  ELc_ANSITerm(t);
  EXPECT_EQ(t->column, 0);
  CUP_ANSITerm(t, 24, 1);
  // On the last line IND scrolls instead of moving down, and on the first line RI does the same
  // upwards, so the line stays 23 and 0.
  IND_ANSITerm(t);
  EXPECT_EQ(t->line, 23);
  CUP_ANSITerm(t, 1, 1);
  RI_ANSITerm(t);
  EXPECT_EQ(t->line, 0);
  CUP_ANSITerm(t, 1, 5);
  NEL_ANSITerm(t);
  EXPECT_EQ(t->line, 1);
  EXPECT_EQ(t->column, 0);
}

// The screen shows what was written after tabs, inserted and deleted lines and characters.
TEST_F(Terminal24x80, BackingImageShowsTheText) {
  Write_ANSITerm(t, "Hello");
  CUP_ANSITerm(t, 2, 1);
  Write_ANSITerm(t, "a\tb");
  CUP_ANSITerm(t, 3, 1);
  Write_ANSITerm(t, "Line3");
  CUP_ANSITerm(t, 4, 1);
  Write_ANSITerm(t, "Line4");
  Update_ANSITerm(t);
  EXPECT_EQ(w->FirstDifference({"Hello", "a_b", "Line3", "Line4"}), "");

  CUP_ANSITerm(t, 3, 1);
  IL_ANSITerm(t, 1);
  EXPECT_EQ(w->FirstDifference({"Hello", "a_b", "", "Line3", "Line4"}), "");
  CUP_ANSITerm(t, 1, 1);
  DL_ANSITerm(t, 1);
  EXPECT_EQ(w->FirstDifference({"a_b", "", "Line3", "Line4"}), "");

  CUP_ANSITerm(t, 3, 2);
  DCH_ANSITerm(t, 2);   // "Line3" -> "Le3"
  ICH_ANSITerm(t, 1);   // -> "L e3"
  CUP_ANSITerm(t, 4, 5);
  ECH_ANSITerm(t, 1);   // "Line4" -> "Line"
  EXPECT_EQ(w->FirstDifference({"a_b", "", "L e3", "Line"}), "");

  CUP_ANSITerm(t, 24, 1);
  Write_ANSITerm(t, "bottom");
  IND_ANSITerm(t);  // the region scrolls up by one line
  std::vector<std::string> rows = {"", "L e3", "Line"};
  rows.resize(23);
  rows[22] = "bottom";
  EXPECT_EQ(w->FirstDifference(rows), "");

  // EDe erases from the cursor to the end of the screen, so "Line" keeps "Li" and the bottom text
  // goes too.
  CUP_ANSITerm(t, 3, 3);
  EDe_ANSITerm(t);
  EXPECT_EQ(w->FirstDifference({"", "L e3", "Li"}), "");
  // EDb erases from the start of the screen up to and including the cursor's cell: at column 2, "L
  // e3" loses its first two cells.
  CUP_ANSITerm(t, 2, 2);
  EDb_ANSITerm(t);
  EXPECT_EQ(w->FirstDifference({"", "  e3", "Li"}), "");
  // Clearing the whole screen also sends the cursor to the top line and resets the changed flag.
  EDc_ANSITerm(t);
  EXPECT_EQ(w->FirstDifference({}), "");
  EXPECT_EQ(t->line, 0);
  EXPECT_FALSE(t->changed);
}

TEST_F(Terminal24x80, AttributesColourTheCells) {
  SGR_ANSITerm(t, 2);
  EXPECT_EQ(t->textMode, 4);
  // A space has no glyph pixels, so a point one pixel inside the cell shows the background colour
  // of the attribute.
  Write_ANSITerm(t, " ");
  Update_ANSITerm(t);
  const int32_t h = t->textLeft + 1, v = t->textTop + 1;
  EXPECT_EQ(w->Port().pixel(h, v), qm::platform::kBlack16);  // inverse
  SGR_ANSITerm(t, 1);
  EXPECT_EQ(t->textMode, 0);
  Write_ANSITerm(t, " ");
  Update_ANSITerm(t);
  const RGBColor hi = HiliteColor_Graphics;
  EXPECT_EQ(w->Port().pixel(h + t->charWidth, v), (qm::platform::Color16{hi.red, hi.green, hi.blue}));
  SGR_ANSITerm(t, 0);
  // The third cell is erased rather than written and must take the plain background after
  // attribute 0.
  ECH_ANSITerm(t, 1);
  EXPECT_EQ(w->Port().pixel(h + 2 * t->charWidth, v), qm::platform::kWhite16);
}

TEST_F(Terminal24x80, ConsoleTerminalSetsTheEditorsSize) {
  // A band of 100 lines cannot fit into 24 rows; SetSize_ANSITerm has to bring it down, here to 8.
  WindowBandSize_EditState = 100;
  Console_EditState = t;
  SetSize_ANSITerm(t);
  EXPECT_EQ(WindowWidth_EditState, 80);
  EXPECT_EQ(WindowHeight_EditState, 24);
  EXPECT_EQ(WindowBandSize_EditState, 8);
}

TEST_F(Terminal24x80, MessageOnTheLastLine) {
  // Position 4, 9 is index 3, 8, which EndMessage_ANSITerm must bring back after the message has
  // used the last line.
  CUP_ANSITerm(t, 4, 9);
  StartMessage_ANSITerm(t);
  EXPECT_EQ(t->line, 23);
  EXPECT_EQ(t->column, 0);
  EXPECT_GE(t->savedTop, 0);
  EndMessage_ANSITerm(t);
  EXPECT_EQ(t->line, 3);
  EXPECT_EQ(t->column, 8);
  EXPECT_EQ(t->savedTop, -1);
}

TEST(ANSITerm, WideWindowsKeep255Columns) {
  int32_t width = 0, height = 0;
  // The window is made wide enough for 400 columns, so the limit of 255 and not the width decides
  // the result.
  TerminalTestWindow::SizeFor(2, 400, width, height);
  TerminalTestWindow w(width, 100);
  EXPECT_EQ(w.terminal->columns, 255);
}

// Without a window no terminal is created, and calls on a null terminal do nothing: the output
// arguments keep their 7 and 9.
TEST(ANSITerm, NilTerminalAndWindow) {
  TerminalTestWindow w(200, 100);
  EXPECT_EQ(Create_ANSITerm(false, nullptr), nullptr);
  int32_t line = 7, column = 9;
  GetCUP_ANSITerm(nullptr, line, column);
  EXPECT_EQ(line, 7);
  EXPECT_EQ(column, 9);
  Write_ANSITerm(nullptr, "x");
  EDc_ANSITerm(nullptr);
  StartMessage_ANSITerm(nullptr);
  Close_ANSITerm(nullptr);
}

TEST(ANSITerm, HeapOfAnotherOrganisationFailsInitialisation) {
  TerminalTestWindow w(200, 100);
  Close_ANSITerm(w.terminal);
  EXPECT_EQ(w.terminal->signature[0], 0);  // still in the pool: the first character is cleared
  w.terminal = nullptr;
  BufferHandle heap = Lookup_Buffer("ANSITerm.Heap");
  Delete_Buffer(heap);
  // The heap's name is now taken by a buffer of a different organisation. Initialisation reports
  // failure instead of using it, and after that no terminal can be created even for a valid
  // window.
  ASSERT_NE(Create_Buffer("ANSITerm.Heap", BufferOrganization(0)), nullptr);
  EXPECT_FALSE(Initialize_ANSITerm());
  EXPECT_EQ(Create_ANSITerm(false, w.window), nullptr);
}

// Whole-window terminals: the message strip beside the horizontal scroll bar.
TEST(ANSITermMessage, StripBesideTheHorizontalBar) {
  TerminalTestWindow w(300, 200, true);
  TerminalRecord* t = w.terminal;
  Create_ScrollBars(t);
  CUP_ANSITerm(t, 3, 4);
  StartMessage_ANSITerm(t);
  EXPECT_EQ(t->clipRect.right, 215);
  EXPECT_EQ(t->clipRect.top, 200 - 14);
  EXPECT_EQ(t->textTop, 200 - 13);
  // While the message is shown the editor's width is that of the strip, not of the text;
  // EndMessage_ANSITerm sets it back to the terminal's columns.
  EXPECT_EQ(WindowWidth_EditState, 215 / t->charWidth - 1);
  EXPECT_EQ(t->line, 0);
  EndMessage_ANSITerm(t);
  EXPECT_EQ(t->line, 2);
  EXPECT_EQ(t->column, 3);
  EXPECT_EQ(WindowWidth_EditState, t->columns);
  SGR_ANSITerm(t, 1);
  // Clearing leaves the cursor in place but resets the attribute, set to 1 just before, to 0.
  ClearMessage_ANSITerm(t);
  EXPECT_EQ(t->line, 2);
  EXPECT_EQ(t->column, 3);
  EXPECT_EQ(t->attribute, 0);
}

TEST(ANSITermMessage, NarrowWindowsCoverTheBar) {
  TerminalTestWindow w(150, 200, true);
  TerminalRecord* t = w.terminal;
  Create_ScrollBars(t);
  StartMessage_ANSITerm(t);
  // At this width the strip takes the whole window except 15 pixels at the right, so it ends at
  // 135.
  EXPECT_EQ(t->clipRect.right, 150 - 15);
  EndMessage_ANSITerm(t);
}

TEST(ANSITermMessage, LargeTextUsesTheLastLine) {
  // Text of size 18 is too tall for the strip, so the message goes to the last text line and the
  // origin stays put.
  TerminalTestWindow w(300, 300, true, 18);
  TerminalRecord* t = w.terminal;
  Create_ScrollBars(t);
  const int32_t top = t->textTop;
  StartMessage_ANSITerm(t);
  EXPECT_EQ(t->textTop, top);
  EXPECT_EQ(t->line, t->lines - 1);
  EndMessage_ANSITerm(t);
}

}  // namespace
