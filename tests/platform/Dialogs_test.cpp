#include <gtest/gtest.h>

#include <array>

#include "AppRuntime.h"
#include "CaptionFit.h"
#include "Dialogs.h"
#include "Events.h"
#include "ScriptedResponder.h"

using namespace qm::platform;

namespace {

struct DialogsFixture : ::testing::Test {
  void SetUp() override {
    ResetResponder();
    ResetDialogs();
  }
};

struct AlertCase {
  int16_t id;
  std::vector<std::string> buttons;  // in item order
  int16_t defaultItem;
  int16_t cancelItem;
};

TEST_F(DialogsFixture, EveryAlertIsAnsweredWithItsTextsInTheTranscript) {
  const AlertCase cases[] = {
      {131, {"OK"}, 1, 0},
      {132, {"No", "Yes"}, 1, 0},
      {133, {"Yes", "No"}, 1, 0},
      {134, {"Yes", "No", "Cancel"}, 1, 3},
      {135, {"Cancel", "No", "Yes"}, 1, 1},
      {136, {"No", "Cancel", "Yes"}, 1, 2},
  };
  for (const AlertCase& c : cases) {
    SCOPED_TRACE(c.id);
    ResetResponder();
    // Each button answered once, by its text; the item hit is its number.
    for (size_t b = 0; b < c.buttons.size(); ++b) {
      QueueAnswer(AnswerButton(PromptKind::Alert, c.buttons[b]));
      const std::string message = "Message " + std::to_string(c.id) + "/" + std::to_string(b);
      EXPECT_EQ(RunAlert(c.id, message), int16_t(b + 1));
      const TranscriptEntry& e = Transcript().back();
      EXPECT_EQ(e.kind, PromptKind::Alert);
      EXPECT_EQ(e.templateId, c.id);
      EXPECT_EQ(e.texts, std::vector<std::string>{message});
      EXPECT_EQ(e.buttons, c.buttons);
      EXPECT_EQ(e.answer, c.buttons[b]);
      EXPECT_TRUE(e.scripted);
    }
    // Return gives the default item, Escape the cancel item where there is one.
    QueueAnswer(AnswerKey(PromptKind::Alert, "Return"));
    EXPECT_EQ(RunAlert(c.id, "keys"), c.defaultItem);
    if (c.cancelItem != 0) {
      QueueAnswer(AnswerKey(PromptKind::Alert, "Escape"));
      EXPECT_EQ(RunAlert(c.id, "keys"), c.cancelItem);
    }
    EXPECT_EQ(PendingAnswers(), 0u);
  }

  ResetResponder();
  QueueAnswer(AnswerButton(PromptKind::Alert, "OK"));
  EXPECT_EQ(RunAlert(160, "one", "two", "three", "four"), 1);
  EXPECT_EQ(Transcript().back().texts, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_NE(TranscriptText().find("alert 160 |"), std::string::npos);
}

TEST_F(DialogsFixture, UnansweredPromptsTakeTheirCancelOrDefault) {
  EXPECT_EQ(RunAlert(134, "nobody there"), 3);  // Cancel
  EXPECT_EQ(RunAlert(133, "nobody there"), 1);  // no cancel item: the default
  EXPECT_FALSE(Transcript().back().scripted);
  // An answer of another kind is not used for an alert and stays queued.
  QueueAnswer(AnswerFile(PromptKind::SaveFile, "/tmp/x"));
  EXPECT_EQ(RunAlert(131, "m"), 1);
  EXPECT_EQ(PendingAnswers(), 1u);
}

TEST_F(DialogsFixture, TemplatesHaveTheItemsTheirCallersUse) {
  const std::pair<int16_t, int16_t> counts[] = {{137, 5},   {150, 4},   {153, 7},   {154, 11},  {155, 7},
                                                {2000, 6},  {2003, 18}, {2004, 20}, {2005, 22}, {2006, 24},
                                                {2010, 6},  {2011, 8},  {2012, 10}, {2013, 12}};
  for (auto [id, n] : counts) {
    SCOPED_TRACE(id);
    Dialog* d = Dialog::create(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->countItems(), n);
    if (id != 137 && id != 154) {
      EXPECT_EQ(d->itemKind(n), DialogItemKind::EditText);
    }
    Dialog::destroy(d);
  }
  EXPECT_EQ(Dialog::create(999), nullptr);
  Dialog* s = Dialog::create(2006);
  EXPECT_EQ(s->itemKind(4), DialogItemKind::CheckBox);
  EXPECT_EQ(s->itemKind(9), DialogItemKind::UserItem);
  EXPECT_EQ(s->itemKind(12), DialogItemKind::EditText);
  EXPECT_EQ(s->itemKind(22), DialogItemKind::EditText);
  Dialog::destroy(s);
  // The input dialogs take their title and first prompts from the parameter texts.
  SetDialogParams("Sweep", "Count", "Gain");
  Dialog* in = Dialog::create(2012);
  EXPECT_EQ(in->title(), "Sweep");
  EXPECT_EQ(in->itemText(5), "Count");
  EXPECT_EQ(in->itemText(7), "Gain");
  Dialog::destroy(in);
}

// A prompt of a number question that needs a second line beside its field gets it whole: the
// rows below and the buttons move down, the field beside it stays; short prompts keep one line.
TEST_F(DialogsFixture, NumberQuestionPromptsWrapWhole) {
  EnsureRuntime();
  Dialog* d = Dialog::create(2013);
  ASSERT_NE(d, nullptr);
  const Rect prompt = d->itemRect(11), field = d->itemRect(12), ok = d->itemRect(1);
  d->setItemText(5, "target trace (1..32)");
  d->setItemText(7, "left bound [%] (0..99)");
  d->setItemText(9, "right bound [%] (1..100)");
  d->setItemText(11, "segment (0 = use zero seg.) and a few more words");
  d->show();
  EXPECT_EQ(d->itemRect(5).height(), d->itemRect(7).height());
  const int32_t grown = d->itemRect(11).height() - prompt.height();
  EXPECT_GE(grown, 10);
  EXPECT_EQ(d->itemRect(12).top, field.top);
  EXPECT_EQ(d->itemRect(1).top, ok.top + grown);
  // Shown again with short prompts, the template's layout returns.
  d->hide();
  d->setItemText(11, "segment");
  d->show();
  EXPECT_EQ(d->itemRect(11).height(), prompt.height());
  EXPECT_EQ(d->itemRect(1).top, ok.top);
  d->hide();
  Dialog::destroy(d);
}

// Return means OK, Escape cancels, command keys edit the focused field and never reach it.
bool Filter(Dialog& d, Event& ev, int16_t& hit, void*) {
  const uint8_t c = EventCharacter(ev);
  if (ev.modifiers & kModCommand) {
    hit = 0;
    if (c == 'c' || c == 'C') d.copyText();
    if (c == 'v' || c == 'V') d.pasteText();
    if (c == 'x' || c == 'X') d.cutText();
    return true;
  }
  if (c == 13 || c == 3) {
    hit = 1;
    return true;
  }
  if (c == 27) {
    hit = 2;
    return true;
  }
  return false;
}

TEST_F(DialogsFixture, StringDialogEditsThroughTheFilter) {
  Dialog* d = Dialog::create(150);
  ASSERT_NE(d, nullptr);
  d->setItemText(3, "Name:");
  d->setItemText(4, "alpha beta");
  d->selectText(4, 0, 5);
  d->show();
  QueueAnswer(AnswerKey(PromptKind::Dialog, "x", true));  // cuts "alpha"
  QueueAnswer(AnswerKey(PromptKind::Dialog, "q", true));  // swallowed
  QueueAnswer(AnswerKey(PromptKind::Dialog, "v", true));  // pastes "alpha"
  QueueAnswer(AnswerKey(PromptKind::Dialog, "v", true));  // and again
  QueueAnswer(AnswerKey(PromptKind::Dialog, "!"));        // typed into the field
  QueueAnswer(AnswerKey(PromptKind::Dialog, "Return"));
  EXPECT_EQ(d->modalStep(Filter, nullptr), 1);
  EXPECT_EQ(d->itemText(4), "alphaalpha! beta");
  EXPECT_EQ(DialogTextScrap(), "alpha");
  // The transcript shows the prompt and the text as they were at each step.
  ASSERT_EQ(Transcript().size(), 6u);
  EXPECT_EQ(Transcript()[0].texts, (std::vector<std::string>{"Name:", "alpha beta"}));
  EXPECT_EQ(Transcript()[1].texts, (std::vector<std::string>{"Name:", " beta"}));
  EXPECT_EQ(Transcript()[5].texts, (std::vector<std::string>{"Name:", "alphaalpha! beta"}));
  EXPECT_EQ(Transcript()[5].answer, "key Return");

  // A scripted answer may set the field and click a button; hidden buttons take no clicks.
  ScriptedAnswer a = AnswerButton(PromptKind::Dialog, "OK");
  a.texts = {{4, "typed"}};
  d->showItem(1, false);
  QueueAnswer(a);
  QueueAnswer(AnswerButton(PromptKind::Dialog, "Cancel"));
  EXPECT_EQ(d->modalStep(Filter, nullptr), 2);
  EXPECT_EQ(d->itemText(4), "typed");
  Dialog::destroy(d);
}

// An alert of UTF-8 text shows it as it stands ("Ł" has no Mac Roman form); its 8-bit text has
// "?" there, as the program keeps it.
TEST_F(DialogsFixture, AnAlertOfUtf8TextShowsItAsTyped) {
  const std::string typed = "\"zelle_\xC5\x82\xC3\xA4\": no";
  QueueAnswer(AnswerButton(PromptKind::Alert, "OK"));
  EXPECT_EQ(RunAlertUtf8(131, typed), 1);
  const TranscriptEntry& e = Transcript().back();
  EXPECT_EQ(e.texts, std::vector<std::string>{"\"zelle_?\x8A\": no"});
  EXPECT_EQ(e.typed, std::vector<std::string>{typed});
  // An ordinary alert after it shows its 8-bit text.
  QueueAnswer(AnswerButton(PromptKind::Alert, "OK"));
  EXPECT_EQ(RunAlert(131, "plain"), 1);
  EXPECT_TRUE(Transcript().back().typed.empty());
}

// A typed character without a Mac Roman form is noted and handed on once; one with a form, or
// a command key, is not.
std::vector<std::string> told;
void Tell(const std::string& utf8) { told.push_back(utf8); }

TEST_F(DialogsFixture, TypingWithoutAFormInTheProgramsTextIsHandedOn) {
  told.clear();
  SetUncarriedTypingProc(Tell);
  EXPECT_FALSE(NoteUncarriedTyping("\xC3\xB3", 0));      // ó
  EXPECT_FALSE(NoteUncarriedTyping("\xE2\x82\xAC", 0));  // €
  EXPECT_FALSE(NoteUncarriedTyping("a", 0));
  EXPECT_FALSE(NoteUncarriedTyping("\xC5\x81", 0x04000000));  // Control-Ł: a command key
  EXPECT_TRUE(NoteUncarriedTyping("\xC5\x81", 0));        // Ł
  EXPECT_TRUE(UncarriedTypingNoted());
  TellUncarriedTyping();
  TellUncarriedTyping();
  EXPECT_EQ(told, std::vector<std::string>{"\xC5\x81"});
  EXPECT_FALSE(UncarriedTypingNoted());
  SetUncarriedTypingProc(nullptr);
}

// A field's edit by the toolkit itself (its context menu's Paste, the middle button) that
// inserts a character the program's text has no form for is found with what it inserted, on
// whole characters; one that inserts only carried characters is not.
TEST_F(DialogsFixture, AnInsertionTheProgramsTextCannotCarryIsFoundWhole) {
  const std::string l = "\xC5\x81", z = "\xC5\xBA", o = "\xC3\xB3", e = "\xE2\x82\xAC";
  const struct {
    std::string before, after, inserted;
  } cases[] = {
      {"Fast", "FastIV_" + l + o + "d" + z + "_" + e, "IV_" + l + o + "d" + z + "_" + e},
      {"", l, l},
      {"ab", "a" + l + "b", l},
      {"a" + o + "b", "a" + o + l + "b", l},
      {"a" + l, "a" + l + z, z},                  // a second one after the first
      {"Fast", "F" + o + "st", ""},              // carried
      {"Fast", "Fa" + e + "st", ""},
      {"x", "x", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UncarriedInsertion(c.before, c.after), c.inserted) << c.after;
}

TEST_F(DialogsFixture, ControlsReportHitsAndKeepTheirValuesUntilSet) {
  Dialog* d = Dialog::create(155);
  d->setItemValue(5, 1);
  QueueAnswer(AnswerButton(PromptKind::Dialog, "Line number"));
  EXPECT_EQ(d->modalStep(), 5);
  EXPECT_EQ(d->itemValue(5), 1);
  EXPECT_EQ(Transcript().back().texts.front(), "( ) Search backward");
  d->setItemActive(1, false);
  QueueAnswer(AnswerItem(PromptKind::Dialog, 1));  // dimmed: no hit
  QueueAnswer(AnswerKey(PromptKind::Dialog, "Escape"));
  EXPECT_EQ(d->modalStep(), 2);
  EXPECT_EQ(Transcript()[1].answer, "not clickable: item 1");
  Dialog::destroy(d);
}

}  // namespace

namespace {

// A message longer than the alert's text area (a damage report followed by its question) showed
// only its first lines, the question cut off under the buttons; a one-line message stood above
// a large empty area. The area takes the wrapped text's height (a short one a little more) and
// the buttons follow below it.
TEST_F(DialogsFixture, AnAlertFitsItsTextAreaToTheMessage) {
  ASSERT_TRUE(EnsureRuntime());  // the labels' font measures the message
  std::string longMessage;
  for (int i = 0; i < 12; ++i) longMessage += "A line of the message that needs room. ";
  // The message and a button of an OK alert and of a choice.
  for (const auto [id, text, button] : {std::array<int16_t, 3>{131, 2, 1}, {137, 5, 2}}) {
    for (const std::string& message : {std::string("Short."), longMessage}) {
      Dialog* d = Dialog::create(id);
      ASSERT_NE(d, nullptr);
      const Rect area = d->itemRect(text), buttonBefore = d->itemRect(button);
      d->setItemText(text, message);
      d->show();
      const Rect fitted = d->itemRect(text), buttonAfter = d->itemRect(button);
      EXPECT_EQ(fitted.top, area.top) << id;
      if (message == "Short.") {
        EXPECT_LT(fitted.height(), area.height() / 2) << id;
        EXPECT_GE(fitted.height(), 20) << id;  // one line, and a little room
      } else {
        EXPECT_GT(fitted.height(), area.height() + 20) << id;  // lines more than it had
      }
      EXPECT_EQ(buttonAfter.top - buttonBefore.top, fitted.height() - area.height()) << id;
      EXPECT_GE(buttonAfter.top, fitted.bottom) << id;
      d->hide();
      Dialog::destroy(d);
    }
  }
}


// A question whose mark stands after a blank ("Replace existing \"name\" ?") keeps the mark
// with the name before it at every length of the name: no line of the alert begins with it.
TEST_F(DialogsFixture, AnAlertNeverBeginsALineWithPunctuation) {
  ASSERT_TRUE(EnsureRuntime());  // the labels' font wraps the message
  Dialog* d = Dialog::create(137);
  ASSERT_NE(d, nullptr);
  std::string name;
  for (int length = 1; length <= 90; ++length) {
    name += char('a' + length % 26);
    if (length % 9 == 0) name += ' ';
    d->setItemText(5, "Replace existing \"" + name + "\" ?");
    const std::vector<std::string> lines = d->itemLines(5);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_NE(line.front(), '?') << name;
    EXPECT_TRUE(lines.back().ends_with("\" ?")) << lines.back();
  }
  // Words wrap as before; a line ending a sentence keeps its full stop.
  d->setItemText(5, "Cannot write the file . The disk is full , or locked !");
  for (const std::string& line : d->itemLines(5)) {
    EXPECT_NE(line.front(), '.');
    EXPECT_NE(line.front(), ',');
    EXPECT_NE(line.front(), '!');
  }
  Dialog::destroy(d);
}

// The large alert holds four message lines; those left empty take no room, so the OK button
// stands under the last line given.
TEST_F(DialogsFixture, ALargeAlertGivesNoRoomToItsEmptyLines) {
  ASSERT_TRUE(EnsureRuntime());
  Dialog* d = Dialog::create(160);
  ASSERT_NE(d, nullptr);
  d->setItemText(2, "The first line.");
  d->setItemText(3, "The second line.");
  d->show();
  const Rect second = d->itemRect(3), button = d->itemRect(1);
  EXPECT_GE(button.top, second.bottom);
  EXPECT_LT(button.top - second.bottom, 40);  // the gaps only, not two lines
  d->hide();
  Dialog::destroy(d);
}

}  // namespace

namespace {

// A choice whose answers a protocol composes shows each answer whole: the buttons widen to
// their captions (the alert with them) and stay side by side; short answers keep the layout.
TEST_F(DialogsFixture, ChoiceButtonsWidenToShowLongAnswersWhole) {
  ASSERT_TRUE(EnsureRuntime());  // the button font measures the captions
  const std::array<std::string, 3> shortAnswers = {"Break", "", "Continue"};
  const std::array<std::string, 3> longAnswers = {"Stop here and save all", "",
                                                  "Go on with the next protocol step"};
  for (const auto& answers : {shortAnswers, longAnswers}) {
    Dialog* d = Dialog::create(137);
    ASSERT_NE(d, nullptr);
    const Rect before[3] = {d->itemRect(2), d->itemRect(3), d->itemRect(4)};
    d->setItemText(5, "Continue recording from this cell with the next protocol?");
    for (int16_t b = 0; b < 3; ++b) {
      d->setItemText(int16_t(b + 2), answers[size_t(b)]);
      d->showItem(int16_t(b + 2), !answers[size_t(b)].empty());
    }
    d->show();
    const Rect first = d->itemRect(2), third = d->itemRect(4);
    // (The row's height follows the message's, which is the same for both.)
    if (answers == shortAnswers) {
      EXPECT_EQ(first.left, before[0].left);
      EXPECT_EQ(first.right, before[0].right);
      EXPECT_EQ(third.left, before[2].left);
      EXPECT_EQ(third.right, before[2].right);
    } else {
      EXPECT_GE(first.width(), CaptionButtonWidth(answers[0]));
      EXPECT_GE(third.width(), CaptionButtonWidth(answers[2]));
      EXPECT_EQ(FittedCaptionPointSize(answers[0], first.width()),
                FittedCaptionPointSize(answers[0], 10000));  // not set smaller either
      EXPECT_LE(third.right + 12, first.left);  // side by side, the first on the right
      EXPECT_GE(third.left, 12);
      EXPECT_EQ(first.top, third.top);
    }
    d->hide();
    Dialog::destroy(d);
  }
}

}  // namespace
