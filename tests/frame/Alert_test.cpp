#include "Alert.h"
#include "AlertHold.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "ConsoleLink.h"
#include "Dialogs.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "ScriptedResponder.h"
#include "SysPlatform.h"

namespace pf = qm::platform;

namespace {

struct AlertTest : ::testing::Test {
  void SetUp() override {
    pf::ResetResponder();
    pf::ResetDialogs();
    qm::ResetAlertScript();
    Body_Alert();
    InitModule_EncodeUt();  // the prefix letters, as set at start-up
  }
  void TearDown() override {
    pf::ResetResponder();
    qm::ResetAlertScript();
  }
  static const pf::TranscriptEntry& Last() { return pf::Transcript().back(); }
};

// The alert lines the frame hands to the console.
std::vector<std::string> consoleAlerts;
void KeepAlert(const char* text, int high) {
  consoleAlerts.emplace_back(text, strnlen(text, size_t(high) + 1));
}
void Ignore(const char*, int) {}
void IgnoreLn() {}

TEST_F(AlertTest, ChoiceButtonsDefaultsAndCancelKeys) {
  // Three buttons, default 3: Return answers 3, the cancel keys the first button (one that
  // changes nothing).
  pf::QueueAnswer(pf::AnswerKey(pf::PromptKind::Dialog, "Return"));
  EXPECT_EQ(Choice_Alert("Go on?", "Skip", "Wait", "Go", 3), 3);
  pf::QueueAnswer(pf::AnswerKey(pf::PromptKind::Dialog, "Escape"));
  EXPECT_EQ(Choice_Alert("Go on?", "Skip", "Wait", "Go", 3), 1);
  EXPECT_EQ(Last().buttons, (std::vector<std::string>{"Skip", "Wait", "Go"}));
  // Only the third button exists: Return answers it, the cancel keys reach nothing.
  pf::QueueAnswer(pf::AnswerKey(pf::PromptKind::Dialog, "Escape"));
  pf::QueueAnswer(pf::AnswerKey(pf::PromptKind::Dialog, "Return"));
  EXPECT_EQ(Choice_Alert("Only one", "", "", "OK", 3), 3);
  EXPECT_EQ(Last().buttons, (std::vector<std::string>{"OK"}));
  // Without a valid default Return does nothing; a click answers.
  pf::QueueAnswer(pf::AnswerKey(pf::PromptKind::Dialog, "Return"));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "B"));
  EXPECT_EQ(Choice_Alert("Pick", "A", "B", "", 0), 2);
  // Scripted button numbers; one naming an absent button is skipped.
  qm::ScriptChoiceAnswer(3);
  qm::ScriptChoiceAnswer(2);
  EXPECT_EQ(Choice_Alert("Pick", "A", "B", "", 1), 2);
  // Unanswered: the default, else the first button; no button at all gives 0.
  EXPECT_EQ(Choice_Alert("Pick", "A", "B", "", 2), 2);
  EXPECT_EQ(Choice_Alert("Pick", "", "B", "C", 0), 2);
  EXPECT_EQ(Choice_Alert("Nothing", "", "", "", 1), 0);
  EXPECT_EQ(qm::AlertsShown().back(), "Nothing");
}

// Escape (and command-period) at a question with a Cancel button answers Cancel, wherever it
// stands; Return answers the outlined default. Without a Cancel button the cancel keys answer
// the first button only where that deletes, stops or ends nothing, or is the default itself;
// otherwise no key answers it (a click does: here the button "Click"'s, after the key).
TEST_F(AlertTest, TheCancelKeysNeverAnswerAButtonThatDeletesStopsOrEnds) {
  struct Case {
    const char* question;
    const char* buttons[3];
    int defaultButton;
    int escape;  // 0: the key answers nothing
  } cases[] = {
      {"Series \"Graph_1\" already exists.", {"Replace", "Append", "Cancel"}, 3, 3},
      {"Re-initialize: A Series is still being acquired:", {"Stop It", "", "Cancel"}, 3, 3},
      {"Exit Quellmar:", {"Save and Exit", "Exit", "Cancel"}, 2, 3},
      {"Exit Quellmar:", {"Save and Exit", "Exit", "Cancel"}, 1, 3},
      {"The PGF-pool was modified:", {"Save", "Don't Save", "Cancel"}, 1, 3},
      {"Version conflict loading \"keys.key\":", {"Load anyway", "Cancel", ""}, 2, 2},
      {"The previous serial port is still open:", {"Close It", "Cancel", ""}, 1, 2},
      // no Cancel: a first button that would end, stop or load at the user's risk
      {"Default CONFIGURATION File not found:", {"Quit", "Find File", "Set Defaults"}, 3, 0},
      {"Stop the protocol?", {"Break", "", "Continue"}, 3, 0},
      {"Sequence too long:", {"My risk", "Don't load", ""}, 2, 0},
      {"Exit Quellmar:", {"Save and Exit", "Exit", ""}, 2, 0},
      // no Cancel: a first button that changes nothing, or the default itself
      {"Memory structure broken:", {"Continue", "BREAK", ""}, 2, 1},
      {"Rebuild the index?", {"No Change", "", "Rebuild"}, 3, 1},
      {"Exit Quellmar:", {"Save and Exit", "Exit", ""}, 1, 1},
      {"Store failed:", {"Abort", "New Path", ""}, 1, 1},
  };
  for (const Case& c : cases) {
    for (const bool command : {false, true}) {
      SCOPED_TRACE(std::string(c.question) + " [" + c.buttons[0] + "]" +
                   (command ? " command-period" : " Escape"));
      std::string labels[3] = {c.buttons[0], c.buttons[1], c.buttons[2]};
      const int click = labels[1].empty() ? 3 : 2;  // some button other than the first
      pf::ResetResponder();
      pf::QueueAnswer(command ? pf::AnswerKey(pf::PromptKind::Dialog, ".", true)
                              : pf::AnswerKey(pf::PromptKind::Dialog, "Escape"));
      pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, int16_t(click + 1)));
      EXPECT_EQ(Choice_Alert(c.question, labels[0], labels[1], labels[2], c.defaultButton),
                c.escape != 0 ? c.escape : click);
      EXPECT_EQ(pf::PendingAnswers(), c.escape != 0 ? 1u : 0u);
    }
    pf::ResetResponder();
    pf::QueueAnswer(pf::AnswerKey(pf::PromptKind::Dialog, "Return"));
    EXPECT_EQ(Choice_Alert(c.question, c.buttons[0], c.buttons[1], c.buttons[2], c.defaultButton),
              c.defaultButton)
        << c.question;
  }
}

// The system asks the program to end (SIGTERM at a logout, Ctrl-C in the terminal) while a
// question waits for its answer: nobody may be there, so the question is answered at once, as
// its Cancel would answer it, else by a button that declines the work, ends the program or
// changes nothing, else as a question nobody answers is (never by "Retry" or "Repeat", which
// would only ask again). A user's answer held at the screen gives way to it too.
TEST_F(AlertTest, TheSystemsRequestToEndAnswersAQuestionAsItsCancelOrAHarmlessButton) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  ASSERT_TRUE(pf::CatchEndSignals());
  pf::ForgetEndSignal();
  struct Case {
    const char* question;
    const char* buttons[3];
    int defaultButton;
    int answer;
  } cases[] = {
      {"Exit Quellmar:", {"Save and Exit", "Exit", "Cancel"}, 1, 3},
      {"Series \"Graph_1\" already exists.", {"Replace", "Append", "Cancel"}, 3, 3},
      {"Store failed:", {"Abort", "New Path", ""}, 1, 1},
      {"Overwrite it?", {"Keep File", "Overwrite", ""}, 1, 1},
      {"Default CONFIGURATION File not found:", {"Quit", "Find File", "Set Defaults"}, 3, 1},
      {"ITC-18 error:", {"Exit", "Demo Mode", "Repeat"}, 3, 1},
      {"Memory structure broken:", {"Continue", "BREAK", ""}, 2, 1},
      {"Write failed:", {"", "Abort", "Retry"}, 3, 2},
      {"Board not found:", {"Repeat", "", "Demo Mode"}, 1, 3},
      {"Scale by:", {"Equation", "Lookup", "Scaling"}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    pf::ResetResponder();
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The answer a user would have given stays unused.
    pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 3));
    EXPECT_EQ(Choice_Alert(c.question, c.buttons[0], c.buttons[1], c.buttons[2], c.defaultButton),
              c.answer);
    EXPECT_EQ(pf::PendingAnswers(), 1u);
    pf::ForgetEndSignal();
  }
  // The yes/no question: No.
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_FALSE(YesNo_Alert("Delete the series?", true));
  pf::ForgetEndSignal();
  // A user reading the quit question, who would answer Exit, when the signal comes.
  pf::ResetResponder();
  pf::ScriptedAnswer reading = pf::AnswerButton(pf::PromptKind::Dialog, "Exit");
  reading.holdSeconds = 30;
  reading.holdUntil = [] {
    if (pf::EndSignalled() == 0) (void)::raise(SIGTERM);
    return false;
  };
  pf::QueueAnswer(reading);
  EXPECT_EQ(Choice_Alert("Exit Quellmar:", "Save and Exit", "Exit", "Cancel", 1), 3);
  EXPECT_EQ(Last().answer, "Cancel (the program is asked to end)");
  pf::ForgetEndSignal();
  ASSERT_EQ(::sigaction(SIGTERM, &before, nullptr), 0);
}

TEST_F(AlertTest, AChoiceMetByAnAnswerOfAnotherKindFailsTheTestNamingTheQuestion) {
  // No default to fall back on, and a file answer waiting: the choice must not wait for an
  // answer of its own kind that never comes.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, "/tmp/cell.dat"));
  int button = -1;
  EXPECT_NONFATAL_FAILURE(button = Choice_Alert("Replace it?", "Cancel", "Replace", "", 0),
                          "the choice \"Replace it?\" [Cancel] [Replace] came up while the "
                          "next answer is for a save prompt");
  EXPECT_EQ(button, 1);  // the unanswered choice's first button
  EXPECT_EQ(pf::PendingAnswers(), 1u);  // the file answer stays for its own prompt
  // With a default the same holds: told, and the default taken.
  EXPECT_NONFATAL_FAILURE(button = Choice_Alert("Go on?", "Stop", "", "Go", 3), "\"Go on?\"");
  EXPECT_EQ(button, 3);
}

TEST_F(AlertTest, QuestionsMapTheirTemplatesItems) {
  EXPECT_TRUE(YesNo_Alert("Yes default?", true));    // unanswered: the default
  EXPECT_EQ(Last().templateId, 133);
  EXPECT_FALSE(YesNo_Alert("No default?", false));
  EXPECT_EQ(Last().templateId, 132);
  qm::ScriptChoiceAnswer(1);
  EXPECT_TRUE(YesNo_Alert("Load?", false));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "No"));
  EXPECT_FALSE(YesNo_Alert("Load?", true));
  struct Case {
    int defaultButton;
    const char* button;
    int result;
    int16_t templateId;
  } cases[] = {
      {1, "Yes", 1, 134}, {1, "No", 2, 134}, {1, "Cancel", 3, 134},
      {3, "Yes", 1, 135}, {3, "No", 2, 135}, {3, "Cancel", 3, 135},
      {2, "Yes", 1, 136}, {2, "No", 2, 136}, {2, "Cancel", 3, 136},
  };
  for (const Case& c : cases) {
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, c.button));
    EXPECT_EQ(YesNoCancel_Alert("Save?", c.defaultButton), c.result) << c.button;
    EXPECT_EQ(Last().templateId, c.templateId);
  }
  for (int b = 1; b <= 3; ++b) {
    qm::ScriptChoiceAnswer(b);
    EXPECT_EQ(YesNoCancel_Alert("Save?", 2), b);
  }
  EXPECT_EQ(YesNoCancel_Alert("Save?", 1), 3);  // unanswered: Cancel
}

TEST_F(AlertTest, MessagesAreRecordedAndCutTo255) {
  const std::string longText(300, 'm');
  OK_Alert(longText.c_str(), int(longText.size()) - 1);
  EXPECT_EQ(qm::AlertsShown().back(), std::string(255, 'm'));
  IOError_Alert("Cannot write");
  EXPECT_EQ(qm::AlertsShown().back().substr(0, 14), "Cannot write: ");
  IOError_Alert("Loading failed:");
  EXPECT_EQ(qm::AlertsShown().back().substr(0, 16), "Loading failed: ");
  EXPECT_NE(qm::AlertsShown().back()[16], ' ');
  const int big = StubBigAlerts_Alert;
  Big_Alert("one", "two", "", "four");
  EXPECT_EQ(StubBigAlerts_Alert, big + 1);
  EXPECT_EQ(qm::AlertsShown().back(), "one\ntwo\nfour");
  EXPECT_EQ(Last().templateId, 160);
  EXPECT_EQ(LF_Alert[0], 13);
  EXPECT_STREQ(TAB_Alert, "   ");
}

// While held, messages count as shown at once and come on the screen when the last hold ends,
// in their order; a question puts them on the screen before itself, since its answer is needed
// now. A choice of one button is a message.
TEST_F(AlertTest, HeldMessagesComeAfterTheHoldsOrBeforeAQuestion) {
  const auto prompts = [] {
    std::vector<std::string> texts;
    for (const pf::TranscriptEntry& e : pf::Transcript())
      texts.push_back(e.texts.empty() ? std::string() : e.texts.front());
    return texts;
  };
  qm::HoldMessageAlerts();
  qm::HoldMessageAlerts();
  OK_Alert("one");
  IOError_Alert("two");
  EXPECT_EQ(Choice_Alert("three", "", "", "Go on", 3), 3);
  Big_Alert("four", "", "", "");
  EXPECT_EQ(qm::AlertsShown().size(), 4u);
  EXPECT_TRUE(pf::Transcript().empty());
  qm::ReleaseMessageAlerts();
  EXPECT_TRUE(pf::Transcript().empty());  // one hold is left
  qm::ReleaseMessageAlerts();
  ASSERT_EQ(pf::Transcript().size(), 4u);
  EXPECT_EQ(prompts()[0], "one");
  EXPECT_EQ(prompts()[1].substr(0, 5), "two: ");
  EXPECT_EQ(prompts()[2], "three");
  EXPECT_EQ(pf::Transcript()[3].templateId, 160);

  pf::ResetResponder();
  qm::HoldMessageAlerts();
  OK_Alert("kept");
  EXPECT_TRUE(YesNo_Alert("asked", true));
  OK_Alert("after");
  ASSERT_EQ(pf::Transcript().size(), 2u);
  EXPECT_EQ(prompts()[0], "kept");
  EXPECT_EQ(prompts()[1], "asked");
  qm::ReleaseMessageAlerts();
  ASSERT_EQ(pf::Transcript().size(), 3u);
  EXPECT_EQ(prompts()[2], "after");
  qm::ReleaseMessageAlerts();  // an extra release shows nothing more
  EXPECT_EQ(pf::Transcript().size(), 3u);
}

// A message kept back while a partner waited comes on the screen without waiting for its OK:
// the partner's next lines are served while it stands there (it takes no answer; the answer
// queued for the next prompt is still there for it).
TEST_F(AlertTest, HeldMessagesComeOnTheScreenWithoutWaitingForTheirOK) {
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Alert, "OK"));
  qm::HoldMessageAlerts();
  OK_Alert("Error opening file");
  qm::ReleaseMessageAlerts();
  ASSERT_EQ(pf::Transcript().size(), 1u);
  EXPECT_EQ(pf::Transcript()[0].texts.front(), "Error opening file");
  EXPECT_EQ(pf::Transcript()[0].answer, "");
  EXPECT_EQ(pf::PendingAnswers(), 1u);
  // A message not kept back waits for its OK as before.
  OK_Alert("asked now");
  EXPECT_EQ(pf::PendingAnswers(), 0u);
  ASSERT_EQ(pf::Transcript().size(), 2u);
  EXPECT_EQ(pf::Transcript()[1].answer, "OK");
}

TEST_F(AlertTest, NumberAnswersMustBeWholeIntegersElseTheDefaultStaysWithAWord) {
  qm::InstallConsoleLink({Ignore, IgnoreLn, KeepAlert});
  struct Case {
    const char* typed;
    int32_t want;
    const char* told;  // nullptr: nothing said
  };
  const Case cases[] = {
      {"-42", -42, nullptr},
      {" 12 ", 12, nullptr},
      {"abc", 7, "\"abc\" is no whole number: 7 kept."},
      {"2.5", 7, "\"2.5\" is no whole number: 7 kept."},
      {"3 sweeps", 7, "\"3 sweeps\" is no whole number: 7 kept."},
  };
  for (const Case& c : cases) {
    consoleAlerts.clear();
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{4, c.typed}};
    pf::QueueAnswer(a);
    EXPECT_EQ(Number_Alert("Count:", 7), c.want) << c.typed;
    if (c.told == nullptr) {
      EXPECT_TRUE(consoleAlerts.empty()) << c.typed;
    } else {
      ASSERT_EQ(consoleAlerts.size(), 1u) << c.typed;
      EXPECT_EQ(consoleAlerts[0], c.told);
    }
  }
  // Cancelled: the default, without a word.
  consoleAlerts.clear();
  qm::ScriptChoiceAnswer(2);
  EXPECT_EQ(Number_Alert("Count:", 7), 7);
  EXPECT_TRUE(consoleAlerts.empty());
  qm::ResetConsoleLink();
}

// A file error names the file the failed call concerned, on a line of its own.
TEST_F(AlertTest, AFileErrorNamesItsFile) {
  const std::string folder = ::testing::TempDir() + "qm-alert-no-such-folder";
  const std::string path = folder + "/DefPgfQuellmar.pgf";
  FileHandle file;
  ASSERT_FALSE(Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase, file));
  qm::ResetAlertScript();
  IOError_Alert("Error");
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  const std::string shown = qm::AlertsShown()[0];
  EXPECT_EQ(shown.rfind("Error: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("\r   \"" + path + "\""), std::string::npos) << shown;
  // A message that names the file already does not get it twice.
  ASSERT_FALSE(Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase, file));
  qm::ResetAlertScript();
  IOError_Alert("Loading \"DefPgfQuellmar.pgf\"");
  EXPECT_EQ(qm::AlertsShown()[0].find("\r   "), std::string::npos) << qm::AlertsShown()[0];
}

TEST_F(AlertTest, StringEntryTruncatesAndCancels) {
  char text[11] = "abc";  // highest index 10
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts = {{4, "123456789012345"}};
  pf::QueueAnswer(a);
  a.texts = {{4, "short"}};
  pf::QueueAnswer(a);
  EXPECT_TRUE(EditString_Alert("Name:", text));
  EXPECT_STREQ(text, "short");
  ASSERT_GE(pf::Transcript().size(), 2u);
  const pf::TranscriptEntry& second = pf::Transcript()[pf::Transcript().size() - 1];
  EXPECT_EQ(second.texts[0], "Truncated: Name:");
  EXPECT_EQ(second.texts[1], "1234567890");
  EXPECT_FALSE(Cancelled_Alert);

  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(EditString_Alert("Name:", text));
  EXPECT_TRUE(Cancelled_Alert);
  EXPECT_STREQ(text, "short");

  a.texts = {{4, "abc"}};
  pf::QueueAnswer(a);
  EXPECT_EQ(Number_Alert("Count:", 7), 7);  // not a number: the default
  a.texts = {{4, "-42"}};
  pf::QueueAnswer(a);
  EXPECT_EQ(Number_Alert("Count:", 7), -42);
  a.texts = {{4, "2.5m"}};
  pf::QueueAnswer(a);
  EXPECT_DOUBLE_EQ(Real_Alert("Gain:", 1.0), 0.0025);
  EXPECT_DOUBLE_EQ(Real_Alert("Gain:", 1.5), 1.5);  // unanswered: cancelled

  char first[6] = "a", second2[6] = "b";
  pf::ScriptedAnswer two = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  two.texts = {{4, "xy"}, {7, "zw"}};
  pf::QueueAnswer(two);
  EXPECT_TRUE(Edit2Strings_Alert("One", 2, first, 5, "Two", 2, second2, 5));
  EXPECT_STREQ(first, "xy");
  EXPECT_STREQ(second2, "zw");
}

TEST_F(AlertTest, LongTextsRevertAndShowOnly) {
  char text[64] = "original";
  pf::ScriptedAnswer edit = pf::AnswerItem(pf::PromptKind::Dialog, 3);  // Revert
  edit.texts = {{6, "changed"}};
  pf::QueueAnswer(edit);
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
  EXPECT_TRUE(EditBigString_Alert("Notes", 4, text, 63, true));
  EXPECT_STREQ(text, "original");
  // Shown read-only: Return neither closes nor changes anything; OK closes.
  pf::QueueAnswer(pf::AnswerKey(pf::PromptKind::Dialog, "Return"));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "OK"));
  ShowBigString_Alert("Help", 3, "line", 3);
  EXPECT_EQ(pf::PendingAnswers(), 0u);
  EXPECT_FALSE(Cancelled_Alert);
}

}  // namespace
