// frame/Alert.h
// Modal questions: messages with OK and a choice among up to three buttons.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

void OK_Alert(const char* message, int high);
template <std::size_t N> void OK_Alert(const char (&message)[N]) { OK_Alert(message, int(N) - 1); }

// A file operation failed: the message with the text of the last file result code.
void IOError_Alert(const char* message, int high);
template <std::size_t N> void IOError_Alert(const char (&message)[N]) {
  IOError_Alert(message, int(N) - 1);
}

// The number 1..3 of the chosen button (a button exists when its text is not empty).
int Choice_Alert(const char* message, int high, const char* text1, int high1, const char* text2,
                 int high2, const char* text3, int high3, int defaultButton);
template <std::size_t M, std::size_t A, std::size_t B, std::size_t C>
int Choice_Alert(const char (&message)[M], const char (&text1)[A], const char (&text2)[B],
                 const char (&text3)[C], int defaultButton) {
  return Choice_Alert(message, int(M) - 1, text1, int(A) - 1, text2, int(B) - 1, text3,
                      int(C) - 1, defaultButton);
}

namespace qm {
// Without a screen the alerts answer from a script and keep what they showed.
std::vector<std::string>& AlertsShown();     // every message, in order
void ScriptChoiceAnswer(int button);          // next Choice_Alert answers this button
void ResetAlertScript();                      // forget messages and scripted answers
}  // namespace qm

// stub: until Alert is built; the number of large alerts shown.
extern int StubBigAlerts_Alert;

void Beep_Alert();
// A large modal message of four lines.
void Big_Alert(const char* line1, const char* line2, const char* line3, const char* line4);

// A yes/no question; TRUE for Yes. yesIsDefault makes Yes the default button, else No.
bool YesNo_Alert(const char* message, int high, bool yesIsDefault);
