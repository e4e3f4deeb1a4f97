// frame/Alert.h
// Every small modal question of the program: messages with OK, yes/no and yes/no/cancel
// questions, a choice among up to three buttons, entry of a string, an integer or a real,
// display and editing of long texts, and the report of a file error. All are synchronous.
// In tests and batch runs the platform's scripted responder answers them; every message shown
// is kept in order (qm::AlertsShown).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Strings.h"

// A carriage return, to start a new line in a message.
extern char LF_Alert[4];
// Three blanks, to indent a line of a message.
extern char TAB_Alert[4];
// TRUE when the last string or long-text dialog ended with Cancel.
extern bool Cancelled_Alert;

void Body_Alert();

void Beep_Alert();
void Bell_Alert(int count);

void OK_Alert(const char* message, int high);
template <std::size_t N> void OK_Alert(const char (&message)[N]) { OK_Alert(message, int(N) - 1); }

// A file operation failed: the message with the text of the last file result code.
void IOError_Alert(const char* message, int high);
template <std::size_t N> void IOError_Alert(const char (&message)[N]) {
  IOError_Alert(message, int(N) - 1);
}

// The number 1..3 of the chosen button (a button exists when its text is not empty); 0 when
// the dialog cannot be made or has no button.
int Choice_Alert(const char* message, int high, const char* text1, int high1, const char* text2,
                 int high2, const char* text3, int high3, int defaultButton);
template <std::size_t M, std::size_t A, std::size_t B, std::size_t C>
int Choice_Alert(const char (&message)[M], const char (&text1)[A], const char (&text2)[B],
                 const char (&text3)[C], int defaultButton) {
  return Choice_Alert(message, int(M) - 1, text1, int(A) - 1, text2, int(B) - 1, text3,
                      int(C) - 1, defaultButton);
}

// Views (std::string, literals mixed with strings) pass their own lengths; an empty button
// text leaves the button out.
inline void OK_Alert(std::string_view message) {
  OK_Alert(qm::ViewText(message), qm::ViewHigh(message));
}
inline void IOError_Alert(std::string_view message) {
  IOError_Alert(qm::ViewText(message), qm::ViewHigh(message));
}
inline int Choice_Alert(std::string_view message, std::string_view text1, std::string_view text2,
                        std::string_view text3, int defaultButton) {
  return Choice_Alert(qm::ViewText(message), qm::ViewHigh(message), qm::ViewText(text1),
                      qm::ViewHigh(text1), qm::ViewText(text2), qm::ViewHigh(text2),
                      qm::ViewText(text3), qm::ViewHigh(text3), defaultButton);
}

namespace qm {
std::vector<std::string>& AlertsShown();     // every message, in order

// What an alert told about the work that showed it. Work reported elsewhere (the batch
// channel's reply to a line that played it) tells from this record whether it was done: a
// question answered so that the work goes on and a notice of what was done are not failures.
enum class AlertKind : uint8_t {
  Failure,   // an error or a refusal: the work, or a part of it, was not done, and why
  Notice,    // what was done
  LeftOut,   // done, without what the message names
  Question,  // a question (or a prompt for a text or a file), with its answer
  WorkDone,  // the work asked for is done, in memory at least (no message: a mark)
};
struct AlertEntry {
  AlertKind kind = AlertKind::Failure;
  std::string text;       // the message or the question, as shown
  std::string answer;     // a question's answer: the button's text, "OK" or "Cancel"
  bool declined = false;  // a question answered No, Cancel, Abort: what it asked for not done
};
// Every alert, in order: the modal messages and questions, the console's alert lines.
const std::vector<AlertEntry>& AlertRecord();
// The console's alert lines and the other prompts (number dialogs, file dialogs) come in here.
void RecordAlert(AlertKind kind, std::string_view text);
void RecordQuestion(std::string_view text, std::string_view answer, bool declined);
// A button of a question whose choice leaves the asked-for work undone ("Cancel", "Abort",
// "No", "Don't load", "Keep File", "No Change").
bool DeclinesTheWork(std::string_view button);
// A message that asks only for OK and tells what was done.
void NoticeAlert(std::string_view message);
// A failure's message with OK, given as UTF-8 text: it shows names as the user typed them,
// letters the program's 8-bit text has no form for included (the record keeps the program's
// text of it, such letters as "?").
void AlertAsTyped(std::string_view utf8);
// A paste of the clipboard's text (UTF-8) that holds a character the program's text has no form
// for was not made: why, the text shown as it stands.
void AlertUncarriedPaste(std::string_view utf8);
// The work that was asked for is done from here on, in memory at least: a question asked
// after it (delete the merged file? a new path for a tree that could not be stored?) and a
// failure told around it concern a further step, not the work, whatever their answer. The
// command marks it where its change is made.
void RecordWorkDone();
// A yes/no question (as YesNo_Alert) between two ways on: its No does not leave the work
// undone ("Make backup copy before converting?").
bool YesNoEitherWay(std::string_view message, bool yesIsDefault);
// The next alert answers with this button: for Choice_Alert the button number, for yes/no
// questions 1 Yes and 2 No, for yes/no/cancel 1 Yes, 2 No, 3 Cancel, for string dialogs
// 1 OK and 2 Cancel. Unanswered, a choice takes its default (or its first) button and the
// other alerts their cancel (or default) button.
void ScriptChoiceAnswer(int button);
void ResetAlertScript();                      // forget messages and scripted answers
size_t ScriptedChoiceAnswers();                // button answers scripted and not yet taken
}  // namespace qm

// The number of large alerts shown (tests read and reset it).
extern int StubBigAlerts_Alert;

// A large modal message of four lines.
void Big_Alert(const char* line1, const char* line2, const char* line3, const char* line4);

// A yes/no question; TRUE for Yes. yesIsDefault makes Yes the default button, else No.
bool YesNo_Alert(const char* message, int high, bool yesIsDefault);
template <std::size_t N> bool YesNo_Alert(const char (&message)[N], bool yesIsDefault) {
  return YesNo_Alert(message, int(N) - 1, yesIsDefault);
}
// 1 Yes, 2 No, 3 Cancel; the default button is 1, 2 or 3.
int YesNoCancel_Alert(const char* message, int high, int defaultButton);
template <std::size_t N> int YesNoCancel_Alert(const char (&message)[N], int defaultButton) {
  return YesNoCancel_Alert(message, int(N) - 1, defaultButton);
}

inline bool YesNo_Alert(std::string_view message, bool yesIsDefault) {
  return YesNo_Alert(qm::ViewText(message), qm::ViewHigh(message), yesIsDefault);
}
inline int YesNoCancel_Alert(std::string_view message, int defaultButton) {
  return YesNoCancel_Alert(qm::ViewText(message), qm::ViewHigh(message), defaultButton);
}

// Text entry: TRUE when OK was chosen and the edited text stored (at most the text's highest
// index characters, at most 256; a longer answer is asked again, "Truncated: " + prompt).
bool EditString_Alert(const char* prompt, int promptHigh, char* text, int high);
bool Edit2Strings_Alert(const char* prompt1, int prompt1High, char* text1, int high1,
                        const char* prompt2, int prompt2High, char* text2, int high2);
bool ShowString_Alert(const char* prompt, int promptHigh, const char* text, int high);
bool Show2Strings_Alert(const char* prompt1, int prompt1High, const char* text1, int high1,
                        const char* prompt2, int prompt2High, const char* text2, int high2);
int32_t Number_Alert(const char* prompt, int promptHigh, int32_t defaultValue);
double Real_Alert(const char* prompt, int promptHigh, double defaultValue);
double Fixed_Alert(const char* prompt, int promptHigh, double defaultValue, int decimals);
// Long texts (at most 1023 characters).
bool EditBigString_Alert(const char* prompt, int promptHigh, char* text, int high,
                         bool returnConfirms);
void ShowBigString_Alert(const char* prompt, int promptHigh, const char* text, int high);

template <std::size_t P, std::size_t N>
bool EditString_Alert(const char (&prompt)[P], char (&text)[N]) {
  return EditString_Alert(prompt, int(P) - 1, text, int(N) - 1);
}
template <std::size_t P> int32_t Number_Alert(const char (&prompt)[P], int32_t defaultValue) {
  return Number_Alert(prompt, int(P) - 1, defaultValue);
}
template <std::size_t P> double Real_Alert(const char (&prompt)[P], double defaultValue) {
  return Real_Alert(prompt, int(P) - 1, defaultValue);
}
