/*
 * Feeds keys to the editor's command loop and checks how it understands them: GOLD prefixes,
 * repeat counts, tabs, mouse clicks, refused keys and keyboard macros. A test puts lines on a
 * recording terminal, sends keys, and looks at the text, cursor, selection or message. GOLD
 * followed by digits builds a count for the next command, and a second GOLD after the digits
 * selects that command's other meaning. For macros, fetching a key also records or replays it, so
 * those tests call InputKey_EditDisplay and ProcessCommand_Editor separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditKeys.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Editor.h"
#include "RecordingTerminal.h"

using qm::test::RecordingTerminal;

namespace {

// The codes are named by key; code 2, used throughout, stands for an ordinary character given in
// the second argument.
constexpr KeyCode kGold = 21, kF11 = 35, kKeypad1 = 8, kKeypad3 = 10, kKeypad8 = 15, kF5 = 29;

// Gives an empty string when no message is active, so a text left over from an earlier message is
// not taken for a new one.
std::string Message() { return MessageActive_EditState ? MessageText_EditState : ""; }

TEST(Editor, GoldCountThenKeypadOneMovesThatManyWords) {
  RecordingTerminal t(10, 60);
  t.SetLines({"a b c d e f g h i j k l m n o p q r s t"});
  t.Show();
  t.Key(kGold);
  t.Type("12");
  EXPECT_EQ(Message(), "Repeat count: 12");
  t.Key(kKeypad1);
  // Each word takes two columns with its blank, so twelve words lead from column 1 to 1 + 24 = 25.
  EXPECT_EQ(CursorColumn_EditState, 25);
  EXPECT_FALSE(IsGold_Editor());
  // F11 is GOLD too; GOLD count GOLD keypad 1 changes the case of count characters.
  MoveCursor_EditDisplay(1, 1);
  t.Key(kF11);
  t.Type("3");
  t.Key(kGold);
  t.Key(kKeypad1);
  // Three characters from column 1 are 'a', a blank and 'b'; the blank counts although it has no
  // case.
  EXPECT_EQ(t.Lines()[0].substr(0, 6), "A B c ");
}

TEST(Editor, TabsInFixModeGoToTheStops) {
  RecordingTerminal t(10, 60);
  FixHorizontalTab_EditState = true;
  t.SetLines({"", "x"});
  t.Show();
  t.Key(2, 9);
  // A tab at column 1 inserts three blanks, and a count of 3 inserts nine.
  EXPECT_EQ(t.Lines()[0], "   ");
  MoveCursor_EditDisplay(2, 1);
  t.Key(kGold);
  t.Type("3");
  t.Key(2, 9);
  EXPECT_EQ(t.Lines()[1], std::string(9, ' ') + "x");
  MoveCursor_EditDisplay(2, 11);  // column 2 of a stop: two blanks to the next
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(Editor, AlignTabGoesUnderTheNextWordAbove) {
  RecordingTerminal t(10, 60);
  t.SetLines({"abc def", "x"});
  t.Show();
  MoveCursor_EditDisplay(2, 2);
  t.Key(2, 9);
  // The next word above begins at column 5. From column 2 that takes three blanks, which leaves
  // the cursor under "def".
  EXPECT_EQ(t.Lines()[1], "x   ");
  EXPECT_EQ(CursorColumn_EditState, 5);
}

TEST(Editor, RefusalsAndReports) {
  struct Case {
    std::vector<EventTriple> keys;
    std::string message;
  };
  // Each sequence must end in its message and leave the text untouched. Character 27 is Escape,
  // which drops a pending count. The last case uses the count as a character code, and 0 is not
  // accepted there.
  const std::vector<Case> cases = {
      {{{kGold, 0, 0}, {2, '3', 0}, {2, 27, 0}}, "Repeat count cancelled"},
      {{{kGold, 0, 0}, {kKeypad8, 0, 0}}, "Invalid key following GOLD"},
      {{{kGold, 0, 0}, {kF5, 0, 0}}, "Undefined function key with GOLD."},
      {{{kGold, 0, 0}, {2, 'D', 0}}, "Invalid key following GOLD"},
      {{{2, 11, 0x10}}, "Invalid key: 2, 11, control"},
      {{{kGold, 0, 0}, {2, 'X', 0}}, "No macro defined."},
      {{{kGold, 0, 0}, {2, 'S', 0}}, "No macro definition in progress."},
      {{{kGold, 0, 0}, {2, 'T', 0}}, "Align TAB: OFF."},
      {{{kGold, 0, 0}, {2, 'W', 0}}, "No select range"},
      {{{kGold, 0, 0}, {2, '0', 0}, {kGold, 0, 0}, {kKeypad3, 0, 0}},
       "Illegal character value for Special Insert."},
  };
  for (const Case& c : cases) {
    RecordingTerminal t(10, 60);
    t.SetLines({"text"});
    t.Show();
    for (const EventTriple& e : c.keys) t.Key(e.key, e.character, e.modifiers);
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(t.Lines()[0], "text");
  }
}

TEST(Editor, CountCancelledLeavesTheNextKeyWithCountOne) {
  RecordingTerminal t(10, 60);
  t.SetLines({"a b c d"});
  t.Show();
  t.Key(kGold);
  t.Type("3");
  t.Key(2, 27);
  t.Key(kKeypad1);
  // The cancelled 3 must not linger: the key moves one word, from column 1 to 3.
  EXPECT_EQ(CursorColumn_EditState, 3);
  t.Key(kGold);
  t.Type("65");
  t.Key(kGold);
  t.Key(kKeypad3);
  // Here the count is a character code, so 65 inserts 'A' at the cursor instead of repeating
  // something.
  EXPECT_EQ(t.Lines()[0], "a Ab c d");
}

TEST(Editor, DoubleClickSelectsWordsAndNumbers) {
  struct Case {
    std::string line;
    int32_t column;
    bool selected;
    int32_t from, to;
  };
  // The last two numbers are the first column and the one just past the selection. In a number the
  // point belongs to the selection, so "3.14" gives 3 to 7 wherever it is clicked; between letters
  // the point ends the word, so "abc.def" gives 3 to 6. A click on a blank selects nothing.
  const Case cases[] = {{"x 3.14", 3, true, 3, 7}, {"x 3.14", 5, true, 3, 7},
                        {"x 3.14", 6, true, 3, 7}, {"x abc.def", 4, true, 3, 6},
                        {"x abc.def", 2, false, 0, 0}};
  for (const Case& c : cases) {
    RecordingTerminal t(10, 60);
    t.SetLines({c.line});
    t.Show();
    // The click needs the console's window to be the active one, so both get the same pointer. It
    // is really the address of the terminal object and must never be used as a window.
    t.activeWindow = reinterpret_cast<qm::platform::Window*>(&t);
    Console_EditState->window = t.activeWindow;
    MoveCursor_EditDisplay(1, c.column);
    t.Key(49);
    EXPECT_EQ(SelectActive_EditState, c.selected) << c.line << " " << c.column;
    if (c.selected) {
      int32_t sl, sc, el, ec;
      GetSelectRange_EditUtility(sl, sc, el, ec);
      EXPECT_EQ(sc, c.from) << c.line << " " << c.column;
      EXPECT_EQ(ec, c.to) << c.line << " " << c.column;
    }
  }
}

TEST(Editor, TripleClickOnTheLastLineSelectsPastIt) {
  RecordingTerminal t(10, 60);
  t.SetLines({"one", "two"});
  t.Show();
  t.activeWindow = reinterpret_cast<qm::platform::Window*>(&t);
  Console_EditState->window = t.activeWindow;
  MoveCursor_EditDisplay(2, 2);
  t.Key(50);
  EXPECT_TRUE(SelectActive_EditState);
  EXPECT_EQ(SelectLine_EditState, 2);
  EXPECT_EQ(SelectColumn_EditState, 1);
  EXPECT_EQ(CursorLine_EditState, 3);
  EXPECT_EQ(CursorColumn_EditState, 1);
}

TEST(Editor, ActivationAndBackClickEndTheLoop) {
  RecordingTerminal t(10, 60);
  t.Show();
  KeyCode k = 53;
  uint8_t ch = 0;
  ModifierSet m = 0;
  // False ends the editing loop and true keeps it going. The arguments are references, so the
  // tests need variables for them.
  EXPECT_FALSE(ProcessCommand_Editor(k, ch, m));
  k = 55;
  EXPECT_FALSE(ProcessCommand_Editor(k, ch, m));
  k = 56;
  EXPECT_TRUE(ProcessCommand_Editor(k, ch, m));
  t.input = {{2, 'a', 0}, {2, 'b', 0}, {53, 0, 0}};
  // The loop reads the queued keys itself, types 'a' and 'b', and returns when key 53 is
  // processed.
  EXPECT_FALSE(Edit_Editor(k, ch, m));
  EXPECT_EQ(t.Lines()[0], "ab");
}

// Learning records the keys (ending with the GOLD S that stops it); replaying runs them again.
TEST(Editor, MacroLearnAndReplay) {
  RecordingTerminal t(10, 60);
  t.SetLines({""});
  t.Show();
  t.input = {{kGold, 0, 0}, {2, 'L', 0}, {2, 'x', 0}, {2, 'y', 0}, {kGold, 0, 0},
             {2, 'S', 0},   {kGold, 0, 0}, {2, '2', 0}, {kGold, 0, 0}, {2, 'X', 0}};
  // One pass for each of the ten queued keys. The last one starts the replay, whose keys come from
  // the recording and no longer from this list.
  for (int i = 0; i < 10; ++i) {
    KeyCode k = 0;
    uint8_t ch = 0;
    ModifierSet m = 0;
    InputKey_EditDisplay(k, ch, m);
    ProcessCommand_Editor(k, ch, m);
  }
  // Recording begins after the 'L' has been processed, so the four keys are 'x', 'y', GOLD and
  // 'S'.
  EXPECT_EQ(TraceLimit_EditState, 4);
  EXPECT_EQ(TraceState_EditState, 1);
  // State 1 is replaying, and each fetch supplies the next recorded key until the state changes. A
  // fetch may yield no key, which leaves k at 0 and must not be processed as a command.
  while (TraceState_EditState == 1) {
    KeyCode k = 0;
    uint8_t ch = 0;
    ModifierSet m = 0;
    InputKey_EditDisplay(k, ch, m);
    if (k != 0) ProcessCommand_Editor(k, ch, m);
  }
  // "xy" was typed once while learning, and the count of 2 replays it twice.
  EXPECT_EQ(t.Lines()[0], "xyxyxy");
  EXPECT_EQ(t.Mismatch(), "");
}

TEST(Editor, LearningKeepsTheFirst512Keys) {
  RecordingTerminal t(10, 60);
  MacroLearn_Editor();
  for (int i = 0; i < 600; ++i) t.input.push_back({2, 'a', 0});
  for (int i = 0; i < 600; ++i) {
    KeyCode k = 0;
    uint8_t ch = 0;
    ModifierSet m = 0;
    // The keys are fetched but not processed, since recording happens in the fetch. The 88 keys
    // beyond 512 are not recorded, and learning stays on in state 2.
    InputKey_EditDisplay(k, ch, m);
  }
  EXPECT_EQ(TraceEntry_EditState, 512);
  EXPECT_EQ(TraceState_EditState, 2);
}

}  // namespace
