/*
 * Runs the find, replace and menu commands of the Edit menu without a user and checks the buffer
 * text, cursor, search settings and message they leave behind. A test fills the buffer made in
 * SetUp, queues the dialog answer where a dialog will open, and then calls the command. The answer
 * has to be queued first, because the command asks for it while it runs. Results come back through
 * the global editor state, so SetUp puts those globals to known values before each test.
 */
#include "EditMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Buffer.h"
#include "BufferText.h"
#include "DialogUtils.h"
#include "Dialogs.h"
#include "EditState.h"
#include "EditUndo.h"
#include "ModMenus.h"
#include "ScriptedResponder.h"

namespace pf = qm::platform;

namespace {

// The console and window pointers are set to null and EditBuffer_EditState points straight at the
// buffer, so the commands work on text and state with no terminal attached. TearDown drops that
// pointer before it initialises the buffer module again, so the editor state does not keep a
// handle from the old pool.
struct EditMenusTest : ::testing::Test {
  void SetUp() override {
    pf::ResetResponder();
    pf::ResetDialogs();
    pf::SetScriptedResponses(true);
    InitModule_Buffer();
    InitModule_DialogUtils();
    Console_EditState = nullptr;
    Window_EditState = nullptr;
    SelectActive_EditState = false;
    Forward_EditState = true;
    DoSearchLine_EditState = false;
    SearchString_EditState[0] = '\0';
    TraceState_EditState = 0;
    TraceEntry_EditState = 0;
    FirstLine_EditState = 1;
    FirstColumn_EditState = 0;
    WindowHeight_EditState = 24;
    WindowWidth_EditState = 80;
    buffer = Create_Buffer("Text", 3, 3);
    EditBuffer_EditState = buffer;
  }
  void TearDown() override {
    EditBuffer_EditState = nullptr;
    pf::ResetResponder();
    pf::ResetDialogs();
    InitModule_Buffer();
  }
  void Lines(const std::vector<std::string>& lines, int32_t line, int32_t column) {
    // The length argument is the index of the last character, hence size minus one.
    for (const auto& l : lines) Append_BufferText(buffer, l.c_str(), int(l.size()) - 1);
    CursorLine_EditState = line;
    CursorColumn_EditState = column;
  }
  std::string Line(int32_t n) {
    char text[256] = {};
    Get_BufferText(buffer, n, text);
    return text;
  }
  // Answers the replace dialog with the find and replace texts and the button.
  static void AnswerReplace(const std::string& find, const std::string& with, int16_t item,
                            bool backward = false) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, item);
    // Dialog items 7 and 9 hold the find and replace texts, and item 4 is the backward switch. The
    // button in item decides the command: the tests use 10 for Replace All and 1 for a single
    // step.
    a.texts = {{7, find}, {9, with}};
    a.values = {{4, int16_t(backward ? 1 : 0)}};
    pf::QueueAnswer(a);
  }
  BufferHandle buffer = nullptr;
};

TEST_F(EditMenusTest, ReplaceAllForwardAndBackward) {
  struct Case {
    std::string line, find, with;
    bool backward;
    int32_t column;
    std::string result;
  };
  // Columns count from 1, so column 4 on a three-character line is just past its end, where a
  // backward run starts. The first case also shows that Replace All takes a match standing at the
  // cursor itself: from column 1 the first 'a' is changed too. In the third case the 'a' inside an
  // inserted "ba" is not matched again.
  const Case cases[] = {
      {"a a a", "a", "b", false, 1, "b b b"},
      {"a a", "a", "aa", true, 4, "aa aa"},   // ends although the replacement holds 'a'
      {"a a", "a", "ba", false, 1, "ba ba"},
      {"xax", "a", "aa", true, 4, "xaax"},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh buffer and state. The framework has already run SetUp once, so the
    // loop tears down first; the framework's own TearDown then matches the last SetUp.
    TearDown();
    SetUp();
    Lines({c.line}, 1, c.column);
    AnswerReplace(c.find, c.with, 10, c.backward);
    DoReplace_EditMenus();
    EXPECT_EQ(Line(1), c.result) << c.line << " " << c.find << "->" << c.with;
    EXPECT_EQ(std::string(SearchString_EditState), c.find);
    EXPECT_EQ(Forward_EditState, !c.backward);
  }
}

// Replace All that would lengthen a line past 255 characters stops where the next replacement
// would not fit, says why, and keeps every character of the line.
TEST_F(EditMenusTest, ReplaceAllStopsBeforeALineWouldBeTooLong) {
  std::string line;
  for (int i = 0; i < 29; ++i) line += "a-";  // 58 characters, 290 with every 'a' made 9
  Lines({line, "a"}, 1, 1);
  AnswerReplace("a", "aaaaaaaaa", 10);
  DoReplace_EditMenus();
  // Each replacement adds 8 characters to the 58. After 24 of them the line has 58 + 192 = 250
  // characters, and the 25th would make 258, so five "a-" pairs stay as they were.
  std::string expected;
  for (int i = 0; i < 24; ++i) expected += "aaaaaaaaa-";
  for (int i = 24; i < 29; ++i) expected += "a-";
  EXPECT_EQ(Line(1), expected);
  // The whole run ends at the line that is full; it does not go on to later lines.
  EXPECT_EQ(Line(2), "a");
  EXPECT_TRUE(MessageActive_EditState);
  EXPECT_NE(std::string(MessageText_EditState).find("255 characters"), std::string::npos);
}

TEST_F(EditMenusTest, ReplaceOnceFindsFirstThenReplaces) {
  Lines({"xx ab ab"}, 1, 1);
  AnswerReplace("ab", "Q", 1);
  DoReplace_EditMenus();
  EXPECT_EQ(Line(1), "xx ab ab");  // only found
  EXPECT_EQ(CursorColumn_EditState, 4);
  // The second command replaces the match the cursor now stands on, at column 4, and leaves the
  // later "ab" alone.
  DoReplaceSame_EditMenus();
  EXPECT_EQ(Line(1), "xx Q ab");
  // The replace text is the paste buffer's only line afterwards.
  char first[256] = {};
  Get_BufferText(Lookup_Buffer("Edit.Paste", 9), 1, first);
  EXPECT_EQ(std::string(first), "Q");
}

TEST_F(EditMenusTest, FindRecordsItsKeysAndChecksLineNumbers) {
  Lines({"zz ab", "ab"}, 1, 1);
  TraceState_EditState = 2;
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts = {{7, "ab"}};
  pf::QueueAnswer(a);
  DoFind_EditMenus();
  EXPECT_EQ(CursorColumn_EditState, 4);
  // State 2 means keys are being recorded. The dialog's text never passes through the keyboard, so
  // the command itself records the keys that would repeat the search: 21 and 23, then each
  // character of the text under key code 2, closed by character 13.
  const std::vector<std::pair<int, int>> expected = {{21, 0}, {23, 0}, {2, 'a'}, {2, 'b'}, {2, 13}};
  ASSERT_EQ(TraceEntry_EditState, int32_t(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(TraceData_EditState[i].key, expected[i].first);
    EXPECT_EQ(TraceData_EditState[i].character, expected[i].second);
  }
  // A cancelled dialog changes nothing.
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 2));
  DoFind_EditMenus();
  EXPECT_EQ(std::string(SearchString_EditState), "ab");
}

TEST_F(EditMenusTest, FindSameWithoutSearchStringSaysSo) {
  Lines({"abc"}, 1, 1);
  DoFindSame_EditMenus();
  EXPECT_TRUE(MessageActive_EditState);
  EXPECT_EQ(std::string(MessageText_EditState), "No search string");
}

TEST_F(EditMenusTest, MenuItemsInOrder) {
  // The menu module keeps its state in globals, so it is initialised before the menu is built and
  // again at the end, which keeps this menu out of later tests.
  InitModule_ModMenus();
  CreateAndAppend_EditMenus();
  ASSERT_NE(EditMenu_ModMenus, 0);
  EXPECT_EQ(CountItems_ModMenus(EditMenu_ModMenus), 13);
  char text[80] = {};
  // Items are numbered from 1, so 12 is the last but one of the 13. The limit 79 leaves room for
  // the terminator in the 80-byte array.
  GetItemText_ModMenus(EditMenu_ModMenus, 12, text, 79);
  EXPECT_EQ(std::string(text), "Replace...");
  char key = 0;
  GetCommandKey_ModMenus(EditMenu_ModMenus, 5, key);
  EXPECT_EQ(key, 'V');
  SetUndoText_EditMenus("Undo Typing");
  GetItemText_ModMenus(EditMenu_ModMenus, 1, text, 79);
  EXPECT_EQ(std::string(text), "Undo Typing");
  InitModule_ModMenus();
}

}  // namespace
