// frame/Alert.cpp
#include "Alert.h"
#include "AlertHold.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>

#include "ConsoleLink.h"
#include "Decode.h"
#include "DialogUtils.h"
#include "Dialogs.h"
#include "Encode.h"
#include "EncodeNext.h"
#include "Events.h"
#include "FileCalls.h"
#include "IOFiles.h"
#include "MacRoman.h"
#include "ModSound.h"
#include "Mouse.h"
#include "ScriptedResponder.h"
#include "SysPlatform.h"
#include "SystemServices.h"

namespace pf = qm::platform;

char LF_Alert[4] = {13, 0, 0, 0};
char TAB_Alert[4] = {' ', ' ', ' ', 0};
bool Cancelled_Alert = false;
int StubBigAlerts_Alert = 0;

namespace {

std::vector<std::string> shown;
std::vector<qm::AlertEntry> record;
std::deque<int> answers;

// Messages kept back while another program waits for its reply, each as what shows it.
std::deque<std::function<void()>> held;
int holds = 0;

std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  return std::string(s, strnlen(s, std::size_t(high) + 1));
}

// Alert messages reach the platform as length-prefixed strings.
std::string Shown(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

void Record(qm::AlertKind kind, const std::string& text, const std::string& answer = {},
            bool declined = false) {
  record.push_back({kind, text, answer, declined});
}

void RecordAnswer(const std::string& text, bool ok) {
  Record(qm::AlertKind::Question, text, ok ? "OK" : "Cancel", !ok);
}

// The caller's cursor comes back after the answer; the arrow shows meanwhile.
struct ArrowCursor {
  CursorShape saved = GetCursorShape_Mouse();
  ArrowCursor() { SetArrowCursor_Mouse(); }
  ~ArrowCursor() { SetCursorShape_Mouse(saved); }
};

// A button answer scripted by qm::ScriptChoiceAnswer becomes the responder's answer for the
// next prompt, unless the responder holds answers of its own. `toItem` maps the button to
// the template's item; 0 skips that answer.
template <class F> void TakeScriptedButton(pf::PromptKind kind, F toItem) {
  while (!answers.empty() && pf::PendingAnswers() == 0) {
    const int b = answers.front();
    answers.pop_front();
    const int16_t item = toItem(b);
    if (item > 0) {
      pf::QueueAnswer(pf::AnswerItem(kind, item));
      return;
    }
  }
}

int16_t RunMessage(int16_t templateId, const std::string& message) {
  ArrowCursor arrow;
  return pf::RunAlert(templateId, message);
}

// A message that asks only for OK: on the screen now, or kept while a reply is owed. A kept
// message comes on the screen without waiting for its OK, so that the partner's next lines are
// served while it stands there.
void Message(int16_t templateId, const std::string& line1, const std::string& line2 = {},
             const std::string& line3 = {}, const std::string& line4 = {}) {
  if (holds > 0) {
    held.push_back([templateId, line1, line2, line3, line4] {
      pf::ShowAlertWithoutWaiting(templateId, line1, line2, line3, line4);
    });
    return;
  }
  qm::ShowHeldAlerts();
  TakeScriptedButton(pf::PromptKind::Alert, [](int b) { return int16_t(b == 1 ? 1 : 0); });
  ArrowCursor arrow;
  (void)pf::RunAlert(templateId, line1, line2, line3, line4);
}

// A message that asks only for OK, given as UTF-8 text that is shown as it stands: a name as
// the user typed it, with letters the program's 8-bit text has no form for.
void MessageAsTyped(int16_t templateId, const std::string& utf8) {
  auto show = [templateId, utf8] {
    TakeScriptedButton(pf::PromptKind::Alert, [](int b) { return int16_t(b == 1 ? 1 : 0); });
    ArrowCursor arrow;
    (void)pf::RunAlertUtf8(templateId, utf8);
  };
  if (holds > 0) {
    held.push_back(show);
    return;
  }
  qm::ShowHeldAlerts();
  show();
}

void TellPasteNotTaken(const std::string& utf8) { qm::AlertUncarriedPaste(utf8); }

// A key typed with a character the program's text has no form for was not taken: why.
void TellTypingNotTaken(const std::string& utf8) {
  const pf::Utf8Reading r = pf::ReadUtf8(utf8);
  Beep_Alert();
  qm::AlertAsTyped("\"" + utf8 + "\" (" + pf::CodePointText(r.uncarried) +
                   ") cannot be typed: the program's text has no form for it (letters of Western "
                   "European languages and the usual signs have one), so it was not taken.");
}

// The dialog of templates 150 and 153: prompts in items 3 and 6, texts in items 4 and 7.
bool StringDialog(int16_t templateId, const std::string* prompts, std::string* texts, bool editable,
                  bool twoPairs) {
  qm::ShowHeldAlerts();
  Cancelled_Alert = false;
  ArrowCursor arrow;
  ToTextEditScrap_DialogUtils();
  pf::Dialog* d = pf::Dialog::create(templateId);
  if (d == nullptr) {
    Cancelled_Alert = true;
    return false;
  }
  d->setItemText(3, prompts[0]);
  d->setItemText(4, texts[0]);
  SetItemProc_DialogUtils(d, 1, OutlineButtonUPP_DialogUtils);
  if (twoPairs) {
    d->setItemText(6, prompts[1]);
    d->setItemText(7, texts[1]);
  }
  if (editable) d->selectText(4, 0, -1);
  for (const std::string& p : {prompts[0], twoPairs ? prompts[1] : std::string()})
    if (!p.empty()) shown.push_back(p);
  TakeScriptedButton(pf::PromptKind::Dialog, [](int b) { return int16_t(b == 1 || b == 2 ? b : 0); });
  d->show();
  bool ok = false;
  for (;;) {
    const int16_t hit = d->modalStep(FilterUPP_DialogUtils);
    if (hit == 2) {
      Cancelled_Alert = true;
      break;
    }
    if (hit == 1) {
      ok = true;
      if (editable) {
        texts[0] = d->itemText(4);
        if (twoPairs) texts[1] = d->itemText(7);
      }
      break;
    }
  }
  d->hide();
  pf::Dialog::destroy(d);
  FromTextEditScrap_DialogUtils();
  return ok;
}

// Edits one or two texts, asking again (with "Truncated: " before the prompt) while an answer
// is longer than its text can hold.
bool EditStrings(const std::string* callerPrompts, char** targets, const int* highs, bool two) {
  const int n = two ? 2 : 1;
  std::size_t limit[2];
  std::string prompts[2], texts[2];
  for (int i = 0; i < n; ++i) {
    limit[i] = std::size_t(std::clamp(highs[i], 0, 256));
    prompts[i] = callerPrompts[i].substr(0, 127);
    texts[i] = Text(targets[i], highs[i]).substr(0, 256);
  }
  for (;;) {
    for (int i = 0; i < n; ++i)
      if (texts[i].size() > limit[i]) texts[i].resize(limit[i]);
    if (!StringDialog(two ? 153 : 150, prompts, texts, true, two)) return false;
    bool fits = true;
    for (int i = 0; i < n; ++i)
      if (texts[i].size() > limit[i]) {
        fits = false;
        prompts[i] = ("Truncated: " + callerPrompts[i]).substr(0, 127);
      }
    if (fits) {
      for (int i = 0; i < n; ++i) {
        std::memset(targets[i], 0, std::size_t(highs[i]) + 1);
        std::memcpy(targets[i], texts[i].data(), texts[i].size());
      }
      return true;
    }
  }
}

// The long-text dialog 2000: prompt in item 5, text in item 6, Revert in item 3.
bool BigStringDialog(const std::string& prompt, std::string& text, const std::string& original,
                     bool editable, bool returnConfirms) {
  qm::ShowHeldAlerts();
  Cancelled_Alert = false;
  ArrowCursor arrow;
  ToTextEditScrap_DialogUtils();
  pf::Dialog* d = pf::Dialog::create(2000);
  if (d == nullptr) {
    Cancelled_Alert = true;
    return false;
  }
  pf::DialogFilter filter = FilterNoCRUPP_DialogUtils;
  if (returnConfirms) {
    SetItemProc_DialogUtils(d, 1, OutlineButtonUPP_DialogUtils);
    filter = FilterUPP_DialogUtils;
  } else {
    d->setDefaultItem(0);
    d->setCancelItem(0);
  }
  d->setItemText(5, prompt);
  d->setItemText(6, text);
  if (editable) d->selectText(6, 0, -1);
  shown.push_back(prompt);
  TakeScriptedButton(pf::PromptKind::Dialog, [](int b) { return int16_t(b == 1 || b == 2 ? b : 0); });
  d->show();
  bool ok = false;
  for (;;) {
    const int16_t hit = d->modalStep(filter);
    if (hit == 2) {
      Cancelled_Alert = true;
      break;
    }
    if (hit == 1) {
      ok = true;
      if (editable) text = d->itemText(6);
      break;
    }
    if (hit == 3 && editable) {
      d->setItemText(6, original);
      d->selectText(6, 0, -1);
    }
    // Headless with nothing more to answer: the dialog is left as cancelled.
    if (pf::ScriptedResponsesActive() && pf::PendingAnswers() == 0 && hit != 3) {
      Cancelled_Alert = true;
      break;
    }
  }
  d->hide();
  pf::Dialog::destroy(d);
  FromTextEditScrap_DialogUtils();
  return ok;
}

}  // namespace

void Body_Alert() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_Decode();
  Body_Encode();
  LF_Alert[0] = 13;
  LF_Alert[1] = 0;
  pf::SetUncarriedTypingProc(TellTypingNotTaken);
  pf::SetUncarriedPasteProc(TellPasteNotTaken);
  std::memcpy(TAB_Alert, "   ", 4);
  Cancelled_Alert = false;
}

void Beep_Alert() {
  Off_ModSound();
  Sys_Beep(1);
}

void Bell_Alert(int count) {
  Off_ModSound();
  for (int i = 0; i < std::max(1, count); ++i) Sys_Beep(1);
}

void OK_Alert(const char* message, int high) {
  const std::string m = Shown(Text(message, high));
  shown.push_back(m);
  Record(qm::AlertKind::Failure, m);
  Message(131, m);
}

void qm::AlertUncarriedPaste(std::string_view utf8) {
  const pf::Utf8Reading r = pf::ReadUtf8(utf8);
  if (!r.wellFormed || r.uncarried == 0) return;
  // The text as it stands on one line, its start where it is long; the character named.
  std::string shown;
  size_t characters = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80 && ++characters > 60) {
      shown += "\xE2\x80\xA6";  // "…"
      break;
    }
    shown += c == '\r' || c == '\n' || c == '\t' ? ' ' : char(c);
  }
  Beep_Alert();
  qm::AlertAsTyped("\"" + shown + "\": the clipboard's text holds \"" +
                   pf::Utf8Of(r.uncarried) + "\" (" + pf::CodePointText(r.uncarried) +
                   "), which the program's text has no form for (letters of Western European "
                   "languages and the usual signs have one), so it was not pasted.");
}

void qm::AlertAsTyped(std::string_view utf8) {
  const std::string m = Shown(pf::Utf8ToMacRoman(utf8));
  shown.push_back(m);
  Record(qm::AlertKind::Failure, m);
  MessageAsTyped(131, std::string(utf8));
}

void IOError_Alert(const char* message, int high) {
  Beep_Alert();
  char error[80];
  Message_IOFiles(GetError_IOFiles(), error);
  // Messages that end in a colon of their own take only the blank before the cause.
  const std::string head = Text(message, high);
  std::string m = (head + (head.ends_with(':') ? " " : ": ") + Text(error, 79)).substr(0, 127);
  // The file the failed call concerned, on a line of its own, unless the message names it.
  if (GetError_IOFiles() != 0) {
    const std::string file = qm::Utf8ToMacRoman(pf::LastFailedFile());
    if (!file.empty() && m.find(file) == std::string::npos) {
      const size_t slash = file.rfind('/');
      const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
      if (name.empty() || m.find("\"" + name + "\"") == std::string::npos)
        m += "\r   \"" + file + "\"";
    }
  }
  shown.push_back(m);
  Record(qm::AlertKind::Failure, m);
  Message(131, m);
}

namespace {

// First buttons that leave things as they are, or go on without deleting, stopping or ending
// anything: the cancel keys may answer them.
bool HarmlessButton(std::string_view label) {
  static constexpr std::string_view kHarmless[] = {"Continue", "Keep", "Skip", "Demo Mode",
                                                   "Retry", "Repeat", "OK", "Ok"};
  if (qm::DeclinesTheWork(label)) return true;
  for (std::string_view h : kHarmless)
    if (label == h) return true;
  return false;
}

// The button (1..3) that the cancel keys (Escape, command-period, the window's close box)
// answer; 0 for none. A shown "Cancel" takes them, as in any desktop dialog. Without one, in
// a choice with an outlined default, the first button does, but only where that answer is
// harmless or is the outlined default anyway: a first button that deletes ("Replace"), stops
// a recording ("Stop It", "Break") or ends the program ("Quit") is answered by a click, or by
// Return where it is outlined, only.
int CancelKeyButton(const std::string (&labels)[3], int defaultButton, bool defaultCounts) {
  for (int b = 0; b < 3; ++b)
    if (labels[b] == "Cancel") return b + 1;
  // Without an outlined default only a click answers (a choice the user must make).
  if (!defaultCounts || labels[0].empty()) return 0;
  return defaultButton == 1 || HarmlessButton(labels[0]) ? 1 : 0;
}

// The button (1..3) that answers the choice when the system asks the program to end while it
// waits (a logout, Ctrl-C in the terminal): nobody may be there to answer, and the program is
// to end within seconds, its own way. A shown "Cancel"; else a button that declines the work
// ("No", "Abort", ...); else one that ends the program ("Quit", "Exit"); else one that changes
// nothing ("Continue", "Keep", "Skip", "OK", ...; not "Retry" or "Repeat", which would only
// ask again); else what a choice nobody answers takes: its outlined default, else its first.
int EndSignalButton(const std::string (&labels)[3], int defaultButton, bool defaultCounts) {
  const auto first = [&labels](auto fits) {
    for (int b = 0; b < 3; ++b)
      if (!labels[b].empty() && fits(labels[b])) return b + 1;
    return 0;
  };
  using Fits = bool (*)(const std::string&);
  const Fits inTurn[] = {
      [](const std::string& l) { return l == "Cancel"; },
      [](const std::string& l) { return qm::DeclinesTheWork(l); },
      [](const std::string& l) { return l == "Quit" || l == "Exit"; },
      [](const std::string& l) { return HarmlessButton(l) && l != "Retry" && l != "Repeat"; }};
  for (const Fits fits : inTurn)
    if (const int b = first(fits); b > 0) return b;
  if (defaultCounts) return defaultButton;
  return first([](const std::string&) { return true; });
}

// The choice dialog of up to three buttons; the number of the button chosen.
int RunChoice(const std::string& m, const std::string (&labels)[3], int defaultButton) {
  const bool exists[3] = {!labels[0].empty(), !labels[1].empty(), !labels[2].empty()};
  const bool defaultCounts = defaultButton >= 1 && defaultButton <= 3 && exists[defaultButton - 1];
  ArrowCursor arrow;
  pf::Dialog* d = pf::Dialog::create(137);
  if (d == nullptr) return 0;
  d->setItemText(5, m);
  for (int b = 0; b < 3; ++b) {
    d->setItemText(int16_t(b + 2), labels[b]);
    d->showItem(int16_t(b + 2), exists[b]);
  }
  d->setDefaultItem(0);
  d->setCancelItem(0);
  if (defaultCounts) SetItemProc_DialogUtils(d, int16_t(defaultButton + 1), OutlineButtonUPP_DialogUtils);
  const int cancel = CancelKeyButton(labels, defaultButton, defaultCounts);
  d->setCancelItem(int16_t(cancel > 0 ? cancel + 1 : 0));
  if (const int end = EndSignalButton(labels, defaultButton, defaultCounts); end > 0)
    d->setEndItem(int16_t(end + 1));
  int result = 0;
  if (exists[0] || exists[1] || exists[2]) {
    TakeScriptedButton(pf::PromptKind::Dialog, [&](int b) {
      return int16_t(b >= 1 && b <= 3 && exists[b - 1] ? b + 1 : 0);
    });
    d->show();
    while (result == 0) {
      // Nobody to answer: Return when a default counts, else a click on the first button.
      // An answer of another kind next in the queue does not answer the choice either: the
      // script is out of step, which is told (naming the question) before the fallback.
      // (The system's request to end answers it without the queue: EndSignalButton.)
      pf::PromptKind next = pf::PromptKind::Dialog;
      const bool queued = pf::NextAnswerKind(next);
      if (pf::ScriptedResponsesActive() && pf::EndSignalled() == 0 &&
          (!queued || next != pf::PromptKind::Dialog)) {
        if (queued) {
          std::string buttons;
          for (const std::string& label : labels)
            if (!label.empty()) buttons += " [" + label + "]";
          pf::ReportOutOfStep("the choice \"" + m + "\"" + buttons +
                              " came up while the next answer is for a " +
                              pf::PromptKindName(next) + " prompt");
        }
        if (defaultCounts) {
          pf::QueueAnswerNext(pf::AnswerKey(pf::PromptKind::Dialog, "Return"));
        } else {
          const int first = exists[0] ? 1 : (exists[1] ? 2 : 3);
          pf::QueueAnswerNext(pf::AnswerItem(pf::PromptKind::Dialog, int16_t(first + 1)));
        }
      }
      const int16_t hit = d->modalStep();
      if (hit >= 2 && hit <= 4 && exists[hit - 2]) result = hit - 1;
      else if (hit == 1 && defaultCounts) result = 1;
    }
  }
  d->hide();
  pf::Dialog::destroy(d);
  return result;
}

}  // namespace

int Choice_Alert(const char* message, int high, const char* text1, int high1, const char* text2,
                 int high2, const char* text3, int high3, int defaultButton) {
  const std::string m = Shown(Text(message, high));
  const std::string labels[3] = {Text(text1, high1), Text(text2, high2), Text(text3, high3)};
  shown.push_back(m);
  // A choice of one button is a message: its answer is known before it is shown.
  int only = 0, buttons = 0;
  for (int b = 0; b < 3; ++b)
    if (!labels[b].empty()) {
      ++buttons;
      only = b + 1;
    }
  if (buttons == 1) Record(qm::AlertKind::Failure, m);
  if (buttons == 1 && holds > 0) {
    held.push_back([m, labels, defaultButton] { (void)RunChoice(m, labels, defaultButton); });
    return only;
  }
  qm::ShowHeldAlerts();
  const int chosen = RunChoice(m, labels, defaultButton);
  if (buttons > 1) {
    const std::string answer = chosen >= 1 && chosen <= 3 ? labels[chosen - 1] : std::string();
    Record(qm::AlertKind::Question, m, answer, answer.empty() || qm::DeclinesTheWork(answer));
  }
  return chosen;
}

bool YesNo_Alert(const char* message, int high, bool yesIsDefault) {
  qm::ShowHeldAlerts();
  const std::string m = Shown(Text(message, high));
  shown.push_back(m);
  // 133: Yes, No; 132: No, Yes.
  TakeScriptedButton(pf::PromptKind::Alert, [&](int b) {
    if (b != 1 && b != 2) return int16_t(0);
    return int16_t(yesIsDefault ? b : 3 - b);
  });
  const int16_t hit = RunMessage(yesIsDefault ? 133 : 132, m);
  const bool yes = yesIsDefault ? hit == 1 : hit == 2;
  Record(qm::AlertKind::Question, m, yes ? "Yes" : "No", !yes);
  return yes;
}

int YesNoCancel_Alert(const char* message, int high, int defaultButton) {
  qm::ShowHeldAlerts();
  const std::string m = Shown(Text(message, high));
  shown.push_back(m);
  const int16_t templateId = defaultButton == 1 ? 134 : (defaultButton == 3 ? 135 : 136);
  // Buttons 1 Yes, 2 No, 3 Cancel as items of each template.
  TakeScriptedButton(pf::PromptKind::Alert, [&](int b) {
    if (b < 1 || b > 3) return int16_t(0);
    if (templateId == 134) return int16_t(b);
    if (templateId == 135) return int16_t(4 - b);
    return int16_t(b == 1 ? 3 : b - 1);
  });
  const int16_t hit = RunMessage(templateId, m);
  const int answer = templateId == 134 ? hit : (templateId == 135 ? 4 - hit : hit % 3 + 1);
  // No is a way on (the file is replaced instead of appended to, say); Cancel ends the work.
  static const char* const kButtons[] = {"", "Yes", "No", "Cancel"};
  Record(qm::AlertKind::Question, m, kButtons[std::clamp(answer, 0, 3)], answer == 3);
  return answer;
}

void Big_Alert(const char* line1, const char* line2, const char* line3, const char* line4) {
  auto s = [](const char* p) { return p == nullptr ? std::string() : Shown(p); };
  const std::string lines[4] = {s(line1), s(line2), s(line3), s(line4)};
  std::string all;
  for (const std::string& l : lines)
    if (!l.empty()) all += (all.empty() ? "" : "\n") + l;
  shown.push_back(all);
  Record(qm::AlertKind::Failure, all);
  ++StubBigAlerts_Alert;
  Message(160, lines[0], lines[1], lines[2], lines[3]);
}

bool EditString_Alert(const char* prompt, int promptHigh, char* text, int high) {
  if (text == nullptr || high < 0) return false;
  const std::string p = Text(prompt, promptHigh);
  char* targets[1] = {text};
  const int highs[1] = {high};
  const bool ok = EditStrings(&p, targets, highs, false);
  RecordAnswer(p, ok);
  return ok;
}

bool Edit2Strings_Alert(const char* prompt1, int prompt1High, char* text1, int high1,
                        const char* prompt2, int prompt2High, char* text2, int high2) {
  if (text1 == nullptr || high1 < 0 || text2 == nullptr || high2 < 0) return false;
  const std::string p[2] = {Text(prompt1, prompt1High), Text(prompt2, prompt2High)};
  char* targets[2] = {text1, text2};
  const int highs[2] = {high1, high2};
  const bool ok = EditStrings(p, targets, highs, true);
  RecordAnswer(p[0], ok);
  return ok;
}

bool ShowString_Alert(const char* prompt, int promptHigh, const char* text, int high) {
  const std::string p[1] = {Text(prompt, promptHigh)};
  std::string t[1] = {Text(text, high)};
  Record(qm::AlertKind::Notice, p[0]);
  return StringDialog(150, p, t, false, false);
}

bool Show2Strings_Alert(const char* prompt1, int prompt1High, const char* text1, int high1,
                        const char* prompt2, int prompt2High, const char* text2, int high2) {
  const std::string p[2] = {Text(prompt1, prompt1High), Text(prompt2, prompt2High)};
  std::string t[2] = {Text(text1, high1), Text(text2, high2)};
  Record(qm::AlertKind::Notice, p[0]);
  return StringDialog(153, p, t, false, true);
}

int32_t Number_Alert(const char* prompt, int promptHigh, int32_t defaultValue) {
  Body_Alert();
  char text[40] = "";
  Integer_Decode(defaultValue, text, 0);
  if (!EditString_Alert(prompt, promptHigh, text, 39)) return defaultValue;
  // The whole answer must be the integer: "2.5" is not 2. Any other answer keeps the default,
  // and the user is told so.
  int32_t value = 0, position = 0;
  bool whole = Integer_Encode(text, value) == -1 && Integer_EncodeNext(text, position, value);
  for (int i = position; whole && i < int(sizeof text) && text[i] != 0; ++i)
    if (text[i] != ' ') whole = false;
  if (whole) return value;
  char shown[16] = "";
  Integer_Decode(defaultValue, shown, 0);
  qm::WriteConsoleAlertLine("\"" + std::string(text, strnlen(text, sizeof text)) +
                            "\" is no whole number: " + shown + " kept.");
  return defaultValue;
}

double Real_Alert(const char* prompt, int promptHigh, double defaultValue) {
  Body_Alert();
  char text[40] = "";
  Scientific_Decode(defaultValue, text, 39, 14);
  if (!EditString_Alert(prompt, promptHigh, text, 39)) return defaultValue;
  double value = 0;
  return Engineering_Encode(text, value) == -1 ? value : defaultValue;
}

double Fixed_Alert(const char* prompt, int promptHigh, double defaultValue, int decimals) {
  Body_Alert();
  char text[40] = "";
  Fixed_Decode(defaultValue, text, 39, 16, decimals);
  if (!EditString_Alert(prompt, promptHigh, text, 39)) return defaultValue;
  double value = 0;
  return Engineering_Encode(text, value) == -1 ? value : defaultValue;
}

bool EditBigString_Alert(const char* prompt, int promptHigh, char* text, int high,
                         bool returnConfirms) {
  if (text == nullptr || high < 0) return false;
  const std::size_t limit = std::size_t(std::clamp(high, 0, 1023));
  const std::string callerPrompt = Text(prompt, promptHigh);
  const std::string original = Text(text, high).substr(0, 1023);
  std::string p = callerPrompt.substr(0, 127);
  std::string t = original;
  for (;;) {
    if (t.size() > limit) t.resize(limit);
    if (!BigStringDialog(p, t, original, true, returnConfirms)) {
      RecordAnswer(callerPrompt, false);
      return false;
    }
    if (t.size() <= limit) {
      std::memset(text, 0, std::size_t(high) + 1);
      std::memcpy(text, t.data(), t.size());
      RecordAnswer(callerPrompt, true);
      return true;
    }
    p = ("Truncated: " + callerPrompt).substr(0, 127);
  }
}

void ShowBigString_Alert(const char* prompt, int promptHigh, const char* text, int high) {
  std::string t = Text(text, high).substr(0, 1023);
  const std::string p = Text(prompt, promptHigh).substr(0, 127);
  Record(qm::AlertKind::Notice, p);
  BigStringDialog(p, t, t, false, false);
}

namespace qm {
std::vector<std::string>& AlertsShown() { return shown; }
const std::vector<AlertEntry>& AlertRecord() { return record; }
void RecordAlert(AlertKind kind, std::string_view text) { Record(kind, std::string(text)); }
void RecordQuestion(std::string_view text, std::string_view answer, bool declined) {
  Record(AlertKind::Question, std::string(text), std::string(answer), declined);
}
bool DeclinesTheWork(std::string_view button) {
  static constexpr std::string_view kDeclining[] = {"Cancel", "Abort", "No", "Don't load",
                                                    "Keep File", "No Change"};
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (std::string_view d : kDeclining)
    if (same(button, d)) return true;
  return false;
}
bool YesNoEitherWay(std::string_view message, bool yesIsDefault) {
  const bool yes = YesNo_Alert(message, yesIsDefault);
  if (!record.empty()) record.back().declined = false;
  return yes;
}
void RecordWorkDone() { Record(AlertKind::WorkDone, {}); }
void NoticeAlert(std::string_view message) {
  const std::string m = Shown(std::string(message));
  shown.push_back(m);
  Record(AlertKind::Notice, m);
  Message(131, m);
}
void ScriptChoiceAnswer(int button) { answers.push_back(button); }
size_t ScriptedChoiceAnswers() { return answers.size(); }
void ResetAlertScript() {
  shown.clear();
  record.clear();
  answers.clear();
  held.clear();
  holds = 0;
  Cancelled_Alert = false;
}
void HoldMessageAlerts() { ++holds; }
void ReleaseMessageAlerts() {
  if (holds > 0) --holds;
  if (holds == 0) ShowHeldAlerts();
}
void ShowHeldAlerts() {
  // One at a time from the front: a message's own modal loop may keep or show others.
  while (!held.empty()) {
    const std::function<void()> show = held.front();
    held.pop_front();
    show();
  }
}
}  // namespace qm
