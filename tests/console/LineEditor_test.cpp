#include "LineEditor.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ANSIBase.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "BufferText.h"
#include "ScrapUtil.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "ModDialogTools.h"

namespace {

// One terminal row as the user would see it: what each column shows and where the cursor is.
struct Screen {
  std::string cells = std::string(120, '.');
  int cursor = 0;
  int reAgain = 0;
};
Screen screen;
std::deque<EventTriple> events;

void Write(TerminalRecord*, const char* text, int high) {
  for (int i = 0; i <= high && text[i] != '\0'; ++i) screen.cells[std::size_t(screen.cursor++)] = text[i];
}
void Back(TerminalRecord*, int32_t n) { screen.cursor -= n; ASSERT_GE(screen.cursor, 0); }
void Forward(TerminalRecord*, int32_t n) { screen.cursor += n; }
void Nothing(TerminalRecord*) {}
void Again(TerminalRecord*) { ++screen.reAgain; }
// Events from the queue; Return once it is empty, so that no edit waits for ever.
bool Next(TerminalRecord*, KeyCode& k, uint8_t& c, ModifierSet& m) {
  if (events.empty()) {
    k = 2;
    c = 13;
    m = 0;
    return true;
  }
  k = events.front().key;
  c = events.front().character;
  m = events.front().modifiers;
  events.pop_front();
  return true;
}

void Key(KeyCode k, uint8_t c = 0) { events.push_back(EventTriple{k, c, 0}); }
void Type(const std::string& s) {
  for (char c : s) Key(2, uint8_t(c));
}

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_LineEditor();
    qm::lineedit::Terminal = {Write, Back, Forward, Nothing, Nothing, Next, Again};
    qm::editor::Terminal.nextEvent = Next;
    screen = Screen{};
    events.clear();
  }
  void TearDown() override {
    InitModule_LineEditor();
    qm::editor::Terminal = qm::editor::RealTerminal();
  }
  // The field as shown: columns 0 .. D - 1.
  static std::string Field() { return screen.cells.substr(0, std::size_t(DisplayLength_LineEditor)); }
};

std::string Read(const std::string& start) {
  char text[256] = {};
  start.copy(text, 255);
  ReadString_LineEditor(text);
  return text;
}

std::vector<std::string> shown;  // the text before each event is interpreted
void Record(KeyCode&, uint8_t&, ModifierSet&) { shown.emplace_back(InputBuffer_LineEditor); }

TEST_F(LineEditorTest, UpArrowWalksBackThroughTheLinesEntered) {
  Type("one");
  EXPECT_EQ(Read(""), "one");
  Type("two");
  EXPECT_EQ(Read(""), "two");
  shown.clear();
  FilterProc_LineEditor = Record;
  Key(3);
  Key(3);
  Key(2, 13);
  EXPECT_EQ(Read(""), "one");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1], "two");  // after the first Up
  EXPECT_EQ(shown[2], "one");  // after the second
  // Down goes forward again; the line left is kept in its slot.
  Key(3);
  Key(2, 'x');
  Key(4);
  Key(3);
  Key(2, 13);
  EXPECT_EQ(Read(""), "onex");
}

TEST_F(LineEditorTest, LongTextShowsItsLastCharacterInTheOverflowColumn) {
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(char('!' + i % 90));
  char buf[256] = {};
  text.copy(buf, 255);
  Key(2, 5);  // to the end: the cursor is there already
  Key(2, 9);
  ReadString_LineEditor(buf);
  // Characters 0..77, then character 99 in the overflow column, where the cursor stands.
  EXPECT_EQ(Field(), text.substr(0, 78) + text[99]);
  EXPECT_EQ(screen.cursor, 78);
  // Moving left by 30 brings the terminal cursor from the overflow column to column 70.
  screen = Screen{};
  for (int i = 0; i < 30; ++i) Key(5);
  Key(2, 9);
  ReadString_LineEditor(buf);
  EXPECT_EQ(screen.cursor, 70);
  EXPECT_EQ(std::string(buf), text);
}

TEST_F(LineEditorTest, TerminalEchoFollowsEveryStep) {
  // Deleting the last character of a 79-character text clears the overflow column.
  std::string t79(79, 'a');
  t79[78] = 'z';
  t79[77] = 'y';
  Key(46);
  Key(2, 9);
  char buf[256] = {};
  t79.copy(buf, 255);
  ReadString_LineEditor(buf);
  EXPECT_EQ(std::string(buf), t79.substr(0, 78));
  EXPECT_EQ(screen.cells[78], ' ');
  EXPECT_EQ(screen.cursor, 78);

  // Restoring a short text over a longer one blanks the columns it left.
  screen = Screen{};
  Type("xyz");
  Key(2, 26);  // Ctrl-Z: the starting text again
  Key(2, 13);
  char ten[256] = "0123456789";
  ReadString_LineEditor(ten);
  EXPECT_EQ(std::string(ten), "0123456789");
  EXPECT_EQ(screen.cells.substr(0, 14), "0123456789   .");

  screen = Screen{};
  char word[256] = "abcdefghij";
  Key(2, 21);  // Ctrl-U: everything before the cursor
  Type("abc");
  Key(2, 13);
  ReadString_LineEditor(word);
  EXPECT_EQ(std::string(word), "abc");
  EXPECT_EQ(screen.cells.substr(0, 11), "abc       .");
  EXPECT_EQ(screen.cursor, 3);
}

TEST_F(LineEditorTest, EditingKeys) {
  struct Case {
    const char* start;
    std::deque<EventTriple> keys;
    bool clear;
    const char* result;
  };
  const Case cases[] = {
      {"alpha beta  ", {{2, 10, 0}}, false, "alpha "},                  // Ctrl-J deletes a word
      {"abc", {{2, 'x', 0}}, true, "x"},                                 // typing replaces a selection
      {"abc", {{6, 0, 0}, {2, 'x', 0}}, true, "abcx"},                   // Right keeps the text
      {"abc", {{5, 0, 0}, {2, 'x', 0}}, true, "xabc"},                   // Left goes to the start
      {"abc", {{46, 0, 0}}, true, ""},                                   // delete clears a selection
      {"abc", {{2, 8, 0}, {47, 0, 0}}, false, "bc"},                     // forward delete
      {"abc", {{2, 6, 0}, {2, 'q', 0}}, false, "abcq"},                  // Ctrl-F at the end: nothing
      {"abc", {{2, 8, 0}, {2, 1, 0}, {2, 'X', 0}, {2, 1, 0}}, false, "Xbc"},  // overwrite mode
      {"abc", {{2, 'd', 0}, {46, 0, 0}, {46, 0, 0}, {2, 26, 0}}, false, "abc"},  // Ctrl-Z
  };
  for (const Case& c : cases) {
    SetUp();
    events = c.keys;
    char buf[256] = {};
    std::string(c.start).copy(buf, 255);
    if (c.clear)
      ReadClearString_LineEditor(buf);
    else
      ReadString_LineEditor(buf);
    EXPECT_EQ(std::string(buf), c.result) << c.start;
    EXPECT_TRUE(Inserting_LineEditor);
  }
}

TEST_F(LineEditorTest, FullFieldBeepsAndOverwriteStillWorks) {
  char five[6] = "abcde";
  Type("x");
  ReadString_LineEditor(five);
  EXPECT_EQ(std::string(five), "abcde");
  Key(2, 8);   // to the start
  Key(2, 1);   // overwrite
  Type("Z");
  Key(2, 1);
  ReadString_LineEditor(five);
  EXPECT_EQ(std::string(five), "Zbcde");
}

TEST_F(LineEditorTest, EndingEventsAndHandBack) {
  char buf[256] = "t";
  Key(2, 9);
  ReadString_LineEditor(buf);
  EXPECT_EQ(LastKeyCode_LineEditor, 2);
  EXPECT_EQ(LastKeyChar_LineEditor, 9);
  EXPECT_EQ(screen.reAgain, 0);
  Key(56);  // a click in another window: ends, delivered again
  ReadString_LineEditor(buf);
  EXPECT_EQ(LastKeyCode_LineEditor, 56);
  EXPECT_EQ(screen.reAgain, 1);
  Key(30);  // a function key
  ReadString_LineEditor(buf);
  EXPECT_EQ(screen.reAgain, 2);
  EXPECT_FALSE(Editting_LineEditor);
}

TEST_F(LineEditorTest, PromptLineEndsOnAClickAndKeepsTheText) {
  char buf[256] = "keep";
  Type("zz");
  Key(48);
  ReadEditorString_LineEditor(buf);
  EXPECT_EQ(std::string(buf), "keep");
  EXPECT_EQ(LastKeyCode_LineEditor, 48);
  // Typed over the whole selected text, delete keys rub out one character each.
  Type("abc");
  Key(46);
  Key(2, 13);
  ReadEditorString_LineEditor(buf);
  EXPECT_EQ(std::string(buf), "ab");
}

TEST_F(LineEditorTest, PasswordsReachTheEditorOnlyAsStarsAndNeverTheHistory) {
  FilterProc_LineEditor = FilterGlueProc_24;
  qm::lineedit::PasswordEdit = true;
  Type("secret");
  Key(3);  // history keys are consumed
  char buf[256] = {};
  ReadClearString_LineEditor(buf);
  EXPECT_EQ(std::string(buf), "******");
  for (const auto& slot : Stack_LineEditor) EXPECT_EQ(std::string(slot), "");
  // Even past the filter, nothing but stars enters the text.
  FilterProc_LineEditor = DummyFilter_LineEditor;
  Type("pw");
  char again[256] = {};
  ReadString_LineEditor(again);
  EXPECT_EQ(std::string(again), "**");
  for (const auto& slot : Stack_LineEditor) EXPECT_EQ(std::string(slot), "");
}

// Control-V as the Edit menu's Paste reaches an edit: the next event does the paste.
void PasteOnControlV(KeyCode& k, uint8_t& c, ModifierSet&) {
  if (k == 2 && c == 22) DoPaste_LineEditor();
}

// A paste fills the field only as far as typing could: into a five-character field, a longer
// clipboard line gives what fits, and text already in the field is never pushed out.
TEST_F(LineEditorTest, PasteHoldsToTheFieldLength) {
  qm::platform::EnsureRuntime();
  const std::string clip = "123456789";
  BufferHandle b = Create_Buffer("Edit.Paste", 3);
  ASSERT_NE(b, nullptr);
  Append_BufferText(b, clip.c_str(), int(clip.size()) - 1);
  ASSERT_TRUE(PutPasteBuffer_ScrapUtil());
  FilterProc_LineEditor = PasteOnControlV;
  struct Case {
    const char* start;
    bool clear;  // the whole text selected: the paste replaces it
    const char* keys;
    const char* shown;
  } const cases[] = {
      {"", false, "\x16", "12345"},
      {"abc", true, "\x16", "12345"},
      {"ab", false, "\x08\x06\x16", "a123b"},  // to the start, one right, paste
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    char five[6] = {};
    std::string(c.start).copy(five, 5);
    for (const char* k = c.keys; *k != 0; ++k) Key(2, uint8_t(*k));
    Key(2, 'z');  // the field is full: no room left for this one either
    if (c.clear)
      ReadClearString_LineEditor(five);
    else
      ReadString_LineEditor(five);
    EXPECT_EQ(std::string(InputBuffer_LineEditor), c.shown);
    EXPECT_EQ(std::string(five), c.shown);
  }
  FilterProc_LineEditor = DummyFilter_LineEditor;
}

}  // namespace
