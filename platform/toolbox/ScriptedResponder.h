#pragma once
// Prepared answers that stand in for the user in every modal prompt (alerts, dialogs, file
// dialogs, menu tracking, the printing dialogs), and the transcript of what was shown.
// Tests queue answers and assert the transcript; batch runs do the same without a person at
// the screen. Headless, a prompt without a queued answer of its kind takes its cancel (or
// default) answer, so nothing ever waits for input that cannot come.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qm::platform {

enum class PromptKind : uint8_t { Alert, Dialog, OpenFile, SaveFile, ChooseFolder, Menu, PageSetup, Print, Color };

const char* PromptKindName(PromptKind kind);

struct ScriptedAnswer {
  PromptKind kind = PromptKind::Alert;
  // Alerts and dialogs: the item hit, or the button with this text when item is 0.
  int16_t item = 0;
  std::string button;
  // Alerts and dialogs: a key typed instead of a click ("Return", "Enter", "Escape", or a
  // letter with `command` set); it goes through the dialog's filter like a real key.
  std::string key;
  bool command = false;
  // Dialogs: edit texts and control values set before the hit.
  std::vector<std::pair<int16_t, std::string>> texts;
  std::vector<std::pair<int16_t, int16_t>> values;
  // File, page set-up and print dialogs: FALSE cancels. File dialogs: the full path chosen.
  bool accept = true;
  std::string path;
  // Menus: the menu title and item text chosen (empty item text: the menu is dismissed; with
  // accept FALSE the pointer rests on the item named, then the menu is dismissed).
  std::string menuTitle;
  std::string itemText;
  // Colour choosers: the colour chosen (accept FALSE cancels).
  uint16_t red = 0, green = 0, blue = 0;
  // The user takes a while: the prompt stands at the screen, the program's work going on as
  // it does while a person reads, until `holdUntil` says so or `holdSeconds` have passed; only
  // then is the answer given. No condition: the whole time.
  std::function<bool()> holdUntil;
  double holdSeconds = 0;
};

// Shorthands for the common answers.
ScriptedAnswer AnswerButton(PromptKind kind, const std::string& buttonText);
ScriptedAnswer AnswerItem(PromptKind kind, int16_t item);
ScriptedAnswer AnswerKey(PromptKind kind, const std::string& keyName, bool command = false);
ScriptedAnswer AnswerFile(PromptKind kind, const std::string& fullPath);
ScriptedAnswer AnswerCancel(PromptKind kind);
ScriptedAnswer AnswerMenu(const std::string& menuTitle, const std::string& itemText);
ScriptedAnswer AnswerColor(uint16_t red, uint16_t green, uint16_t blue);

struct TranscriptEntry {
  PromptKind kind = PromptKind::Alert;
  int32_t templateId = 0;            // alert or dialog template; 0 for others
  std::string title;                 // Mac Roman
  std::vector<std::string> texts;    // static and edit texts, prompts, default names, in item order
  std::vector<std::string> typed;    // UTF-8: the texts of them shown as typed (RunAlertUtf8)
  std::vector<std::string> buttons;  // visible buttons (and menu items) in item order
  std::string answer;                // what was answered: the button text, the path, "cancel"
  bool scripted = false;             // FALSE: the fallback answer of an unanswered prompt
};

// Every prompt answers from the queue (never shown) while this is on; it is on by itself
// when there is no display.
void SetScriptedResponses(bool on);
bool ScriptedResponsesActive();

void QueueAnswer(const ScriptedAnswer& answer);
// Answers the very next prompt, ahead of the answers queued before.
void QueueAnswerNext(const ScriptedAnswer& answer);
size_t PendingAnswers();
// The kind of the next queued answer; FALSE when none is queued.
bool NextAnswerKind(PromptKind& kind);

// A prompt that needs an answer of its own met an answer of another kind at the head of the
// queue: the script and the program are out of step. The prompt still takes its fallback, so
// nothing waits; the reporter is told what was asked (a test fails there; by default a line
// on the standard error stream).
using OutOfStepReporter = void (*)(const std::string& what);
// Gives the reporter before; nullptr puts the default back.
OutOfStepReporter SetOutOfStepReporter(OutOfStepReporter reporter);
void ReportOutOfStep(const std::string& what);
// Clears the queue and the transcript and switches the explicit scripted mode off.
void ResetResponder();

const std::vector<TranscriptEntry>& Transcript();
// The transcript as lines: "alert 133 | title | text | text | [Yes] [No] -> Yes".
std::string TranscriptText();
// TRUE when some entry's texts, title or buttons contain the text.
bool TranscriptContains(const std::string& text);

// For the platform's prompts: takes the next answer when it is of the kind asked (after its
// hold). An answer of another kind stays queued and the prompt gets its fallback.
bool TakeAnswer(PromptKind kind, ScriptedAnswer& answer);
// Held answers whose condition had not come when their time was up.
size_t HoldsRunOut();
void RecordPrompt(const TranscriptEntry& entry);

}  // namespace qm::platform
