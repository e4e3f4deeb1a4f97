/*
 * Checks that editing commands can be taken back, and that the Edit menu's first item names what
 * the next undo will do. Tests put lines on a recording terminal, run a command by key or by
 * direct call, undo it, and compare text, selection, paste buffer and menu text. Undoing typing, a
 * deletion or a change of case can itself be undone, while undoing a copy or cut ends with "Can't
 * Undo". The undo record is global, so loops over several cases clear it before each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditKeys.h"
#include "EditState.h"
#include "EditUndo.h"
#include "EditUtility.h"
#include "Menus.h"
#include "ModMenus.h"
#include "RecordingTerminal.h"
#include "ScrapUtil.h"

using qm::test::RecordingTerminal;

namespace {

constexpr KeyCode kGold = 21;

// The editor on a recording terminal with an Edit menu whose first item shows the undo text.
struct EditUndoTest : ::testing::Test {
  // Being a member, the terminal is constructed before SetUp runs and is shared by the cases of a
  // looping test, which is why those reload their lines each time.
  RecordingTerminal t{10, 60};
  void SetUp() override {
    qm::platform::ResetMenus();
    // The module is initialised before the menu is created, and TearDown does it again so that the
    // menu does not outlive the test.
    InitModule_ModMenus();
    CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
    AppendItem_ModMenus(EditMenu_ModMenus, "Undo");
  }
  void TearDown() override { InitModule_ModMenus(); }
  static std::string MenuText() {
    char text[64];
    GetItemText_ModMenus(EditMenu_ModMenus, 1, text, 63);
    return text;
  }
  // Undo is typed as GOLD followed by '!', where key code 2 carries an ordinary character. This
  // takes the path through the key handling, unlike the tests that call DoUndo_EditUndo directly.
  void Undo() {
    t.Key(kGold);
    t.Key(2, '!');
  }
  // The first pair is the fixed end of the selection and the second pair is the cursor. The later
  // position is exclusive: columns 1 to 6 of "hello world" cover "hello".
  static void Select(int32_t al, int32_t ac, int32_t cl, int32_t cc) {
    MoveCursor_EditDisplay(cl, cc);
    SelectActive_EditState = true;
    SelectLine_EditState = al;
    SelectColumn_EditState = ac;
  }
  static std::vector<std::string> Paste() {
    std::vector<std::string> out;
    // Looked up anew on each call, because clearing removes the paste buffer and undo brings one
    // back. The callers expect it to exist; where it should be gone, the test checks the lookup
    // itself.
    BufferHandle b = Lookup_Buffer("Edit.Paste");
    for (int32_t i = 1; i <= RecordCount_BufferText(b); ++i)
      out.push_back(qm::editor::GetLine(b, i));
    return out;
  }
  static void SetPaste(const std::vector<std::string>& lines) {
    BufferHandle b = Create_Buffer("Edit.Paste", 3);
    for (const std::string& l : lines) Append_BufferText(b, l.c_str(), int(l.size()));
  }
  static bool Selected(int32_t al, int32_t ac, int32_t cl, int32_t cc) {
    return SelectActive_EditState && SelectLine_EditState == al && SelectColumn_EditState == ac &&
           CursorLine_EditState == cl && CursorColumn_EditState == cc;
  }
};

TEST_F(EditUndoTest, TypingIsTakenOutAndPutBackSelected) {
  t.SetLines({"xy"});
  t.Show();
  MoveCursor_EditDisplay(1, 2);
  t.Type("abc");
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"xabcy"});
  EXPECT_EQ(MenuText(), "Undo Typing");
  Undo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"xy"});
  EXPECT_FALSE(SelectActive_EditState);
  EXPECT_EQ(MenuText(), "Undo last Undo");
  Undo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"xabcy"});
  // The text put back, "abc", fills columns 2 to 4, so the selection runs from 2 to the cursor at
  // 5.
  EXPECT_TRUE(Selected(1, 2, 1, 5));
  EXPECT_EQ(MenuText(), "Undo last Undo");
  // And it keeps toggling.
  Undo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"xy"});
  EXPECT_EQ(t.Mismatch(), "");
}

TEST_F(EditUndoTest, TypingOverASelectionPutsTheSelectionBack) {
  t.SetLines({"hello world"});
  t.Show();
  Select(1, 1, 1, 6);
  // Typing over a selection is a deletion and an insertion, yet one undo reverses both and also
  // restores the selection.
  t.Type("x");
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"x world"});
  Undo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"hello world"});
  EXPECT_TRUE(Selected(1, 1, 1, 6));
}

TEST_F(EditUndoTest, ConsecutiveDeletionsComeBackAsOneText) {
  struct Case {
    std::vector<std::string> lines;
    int32_t line, column;
    void (*command)(int32_t);
    int times;
    std::vector<std::string> after;
  };
  // Forward deletions must add to the end of the remembered text and backward ones to its front.
  // In the third case DeleteChar at the end of "ab" takes the line break and then 'c', leaving
  // "abd"; in the fourth Rubout takes 'c' first and the line break second. Both must come back as
  // the same two lines.
  const std::vector<Case> cases = {
      {{"abc"}, 1, 1, DeleteChar_EditKeys, 2, {"c"}},
      {{"abc"}, 1, 4, Rubout_EditKeys, 3, {""}},
      {{"ab", "cd"}, 1, 3, DeleteChar_EditKeys, 2, {"abd"}},
      {{"ab", "cd"}, 2, 2, Rubout_EditKeys, 2, {"abd"}},
  };
  for (const Case& c : cases) {
    t.SetLines(c.lines);
    t.Show();
    MoveCursor_EditDisplay(c.line, c.column);
    // Without this, the deletions of one case could be joined to those of the case before.
    ClearUndo_EditUndo();
    for (int i = 0; i < c.times; ++i) c.command(1);
    EXPECT_EQ(t.Lines(), c.after);
    EXPECT_EQ(MenuText(), "Undo Delete");
    Undo();
    EXPECT_EQ(t.Lines(), c.lines);
    EXPECT_EQ(t.Mismatch(), "");
  }
}

TEST_F(EditUndoTest, DeletedSelectionAcrossLinesComesBack) {
  t.SetLines({"ab", "cd"});
  t.Show();
  // The range covers 'b', the line break and 'c', which leaves "ad".
  Select(1, 2, 2, 2);
  DeleteSelection_EditUndo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"ad"});
  Undo();
  EXPECT_EQ(t.Lines(), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_TRUE(Selected(1, 2, 2, 2));
}

TEST_F(EditUndoTest, DeletionRightAfterTypingStartsAfresh) {
  t.SetLines({"abc"});
  t.Show();
  MoveCursor_EditDisplay(1, 4);
  t.Type("x");
  MoveCursor_EditDisplay(1, 1);
  // The range is stored before it is deleted, while its text is still in the buffer. Columns 1 to
  // 3 cover "ab", so "abcx" becomes "cx". The undo returns "ab" and keeps the typed 'x', because
  // the deletion replaced the typing as the thing to undo.
  StoreRange_EditUndo(11, 1, 1, 1, 3);
  Delete_EditDisplay(1, 3);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"cx"});
  Undo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"abcx"});
}

TEST_F(EditUndoTest, RefusedUndos) {
  // A selection made after typing: nothing is undone.
  t.SetLines({"xy"});
  t.Show();
  MoveCursor_EditDisplay(1, 1);
  t.Type("ab");
  SelectActive_EditState = true;
  SelectLine_EditState = 1;
  SelectColumn_EditState = 1;
  DoUndo_EditUndo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"abxy"});
  EXPECT_EQ(MenuText(), "Can't Undo");
  // A change in another buffer: nothing happens, the state is cleared.
  SelectActive_EditState = false;
  t.Type("c");
  BufferHandle own = EditBuffer_EditState;
  EditBuffer_EditState = Create_Buffer("Other", 3);
  DoUndo_EditUndo();
  EXPECT_EQ(MenuText(), "Can't Undo");
  EditBuffer_EditState = own;
  // Back in the first buffer the undo still does nothing, which shows that the record was dropped
  // and not merely passed over while the other buffer was current.
  DoUndo_EditUndo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"abcxy"});
}

TEST_F(EditUndoTest, CopyAndClearAreUndoneInThePasteBuffer) {
  t.SetLines({"hello"});
  t.Show();
  SetPaste({"old"});
  Select(1, 1, 1, 3);
  CopyToPaste_EditKeys(1);
  EXPECT_EQ(Paste(), std::vector<std::string>{"he"});
  EXPECT_EQ(MenuText(), "Undo Copy");
  DoUndo_EditUndo();
  EXPECT_EQ(Paste(), std::vector<std::string>{"old"});
  // A copy leaves the text alone and its undo cannot be toggled, unlike typing, which shows "Undo
  // last Undo" here.
  EXPECT_EQ(MenuText(), "Can't Undo");
  // The clipboard follows, so the next paste inserts the old text again.
  EXPECT_EQ(qm::editor::GetLine(GetPasteBuffer_ScrapUtil(), 1), "old");
  Clear_EditKeys(1);
  EXPECT_EQ(Lookup_Buffer("Edit.Paste"), nullptr);
  DoUndo_EditUndo();
  EXPECT_EQ(Paste(), std::vector<std::string>{"old"});
}

TEST_F(EditUndoTest, CutComesBackSelected) {
  t.SetLines({"hello"});
  t.Show();
  SetPaste({"old"});
  // Columns 2 to 4 cover "el", so the cut leaves "hlo".
  Select(1, 2, 1, 4);
  CutToPaste_EditKeys(1);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"hlo"});
  EXPECT_EQ(MenuText(), "Undo Cut");
  DoUndo_EditUndo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"hello"});
  EXPECT_TRUE(Selected(1, 2, 1, 4));
  EXPECT_EQ(MenuText(), "Can't Undo");
}

TEST_F(EditUndoTest, ChangeOfCaseIsUndone) {
  t.SetLines({"abc def"});
  t.Show();
  Select(1, 1, 1, 4);
  ChangeCase_EditKeys(1);
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"ABC def"});
  EXPECT_EQ(MenuText(), "Undo Change Case");
  DoUndo_EditUndo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"abc def"});
  // A second undo applies the change again, so a change of case toggles in the way typing does.
  DoUndo_EditUndo();
  EXPECT_EQ(t.Lines(), std::vector<std::string>{"ABC def"});
}

}  // namespace

// A line command's deletion comes back as it stood: the line's text and its line break in
// their order, whether the line was deleted whole, from the cursor on, or as the line before,
// and repeated deletions come back in the order of the text.
TEST_F(EditUndoTest, DeletedLinesComeBackWithTheirText) {
  struct Case {
    const char* name;
    int32_t line, column;
    void (*command)(int32_t);
    int times;
  };
  const Case cases[] = {
      {"line from its start (cut line)", 2, 1, DeleteLine_EditKeys, 1},
      {"line from the cursor", 2, 3, DeleteLine_EditKeys, 1},
      {"two lines, one after the other", 1, 1, DeleteLine_EditKeys, 2},
      {"last line from its start", 3, 1, DeleteLine_EditKeys, 1},
      {"last line from the cursor", 3, 3, DeleteLine_EditKeys, 1},
      {"the line before (Escape at a line start)", 3, 1, DeleteBOL_EditKeys, 1},
      {"before the cursor", 2, 3, DeleteBOL_EditKeys, 1},
      {"the two lines before", 3, 1, DeleteBOL_EditKeys, 2},
      {"before the cursor, then the line before", 2, 3, DeleteBOL_EditKeys, 2},
      {"to the end of the line", 2, 3, DeleteEOL_EditKeys, 1},
      {"the line break at its end", 2, 6, DeleteEOL_EditKeys, 1},
  };
  const std::vector<std::string> lines = {"first", "mid12", "lastx"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.SetLines(lines);
    t.Show();
    MoveCursor_EditDisplay(c.line, c.column);
    ClearUndo_EditUndo();
    for (int i = 0; i < c.times; ++i) c.command(1);
    // Makes sure the command deleted something; otherwise the comparison after the undo would pass
    // without testing it.
    ASSERT_NE(t.Lines(), lines);
    Undo();
    EXPECT_EQ(t.Lines(), lines);
    EXPECT_EQ(t.Mismatch(), "");
  }
}
