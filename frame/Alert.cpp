// frame/Alert.cpp
#include "Alert.h"

#include <cstring>
#include <deque>

namespace {
std::vector<std::string> shown;
std::deque<int> answers;

std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  return std::string(s, strnlen(s, std::size_t(high) + 1));
}
}  // namespace

// stub: until Alert is built
void OK_Alert(const char* message, int high) { shown.push_back(Text(message, high)); }

void IOError_Alert(const char* message, int high) {
  // stub: until Alert is built
  shown.push_back(Text(message, high));
}

// stub: until Alert is built
int Choice_Alert(const char* message, int high, const char* text1, int high1, const char* text2,
                 int high2, const char* text3, int high3, int defaultButton) {
  shown.push_back(Text(message, high));
  const bool exists[3] = {!Text(text1, high1).empty(), !Text(text2, high2).empty(),
                          !Text(text3, high3).empty()};
  while (!answers.empty()) {
    int b = answers.front();
    answers.pop_front();
    if (b >= 1 && b <= 3 && exists[b - 1]) return b;
  }
  if (defaultButton >= 1 && defaultButton <= 3 && exists[defaultButton - 1]) return defaultButton;
  for (int b = 1; b <= 3; ++b)
    if (exists[b - 1]) return b;
  return 0;
}

namespace qm {
std::vector<std::string>& AlertsShown() { return shown; }
void ScriptChoiceAnswer(int button) { answers.push_back(button); }
void ResetAlertScript() {
  shown.clear();
  answers.clear();
}
}  // namespace qm

// stub: until Alert is built; counts the large alerts shown.
int StubBigAlerts_Alert = 0;

// stub: until Alert is built
void Beep_Alert() {}

// stub: until Alert is built
void Big_Alert(const char*, const char*, const char*, const char*) {
  ++StubBigAlerts_Alert;
}

// stub: until Alert is built; asked as a choice of "Yes" (button 1) and "No" (button 2).
bool YesNo_Alert(const char* message, int high, bool yesIsDefault) {
  return Choice_Alert(message, high, "Yes", 3, "No", 2, "", 0, yesIsDefault ? 1 : 2) == 1;
}
