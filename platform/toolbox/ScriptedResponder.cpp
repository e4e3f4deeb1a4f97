/*
 * Answers modal prompts from a queue of prepared answers and keeps a transcript of the prompts
 * recorded. A prompt takes the front answer only when the kinds match, and gets it once its hold
 * is over; recording is a separate call, so a prompt that found no answer can be entered too. The
 * queue, transcript, switch and counter are shared by the whole program without a lock.
 */
#include "ScriptedResponder.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>

#include "AppRuntime.h"
#include "ModalWork.h"
#include "SysPlatform.h"

namespace qm::platform {

namespace {
std::deque<ScriptedAnswer> gQueue;
std::vector<TranscriptEntry> gTranscript;
bool gScripted = false;
size_t gHoldsRunOut = 0;

// The prompt stands while the answer holds, the program's work served meanwhile. The system's
// request to end the program ends the hold: the prompt then takes its end answer.
void Hold(const ScriptedAnswer& a) {
  // The negated test also turns away a NaN. Without a positive time holdUntil is never asked.
  if (!(a.holdSeconds > 0)) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(a.holdSeconds);
  for (;;) {
    // Asked before the clock is read, so a condition that comes true during the last wait still
    // counts as met.
    if (a.holdUntil && a.holdUntil()) return;
    if (EndSignalled() != 0) return;
    if (std::chrono::steady_clock::now() >= end) break;
    // The wait is not cut to the time left: a hold of 0.1 s whose work asks for 0.5 s may last
    // about 0.5 s.
    const double wait = ServeModalWork();
    if (EnsureRuntime())
      PumpQtFor(wait, nullptr, nullptr);
    else
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  // Reached only when time ran out; a hold without a condition is meant to end that way and is not
  // counted.
  if (a.holdUntil) ++gHoldsRunOut;
}

void ToErrorStream(const std::string& what) {
  std::fprintf(stderr, "Scripted answers out of step: %s\n", what.c_str());
}
OutOfStepReporter gOutOfStep = ToErrorStream;
}  // namespace

const char* PromptKindName(PromptKind kind) {
  switch (kind) {
    case PromptKind::Alert: return "alert";
    case PromptKind::Dialog: return "dialog";
    case PromptKind::OpenFile: return "open";
    case PromptKind::SaveFile: return "save";
    case PromptKind::ChooseFolder: return "folder";
    case PromptKind::Menu: return "menu";
    case PromptKind::PageSetup: return "page setup";
    case PromptKind::Print: return "print";
    case PromptKind::Color: return "color";
  }
  return "?";
}

ScriptedAnswer AnswerButton(PromptKind kind, const std::string& buttonText) {
  ScriptedAnswer a;
  a.kind = kind;
  a.button = buttonText;
  return a;
}

ScriptedAnswer AnswerItem(PromptKind kind, int16_t item) {
  ScriptedAnswer a;
  a.kind = kind;
  a.item = item;
  return a;
}

ScriptedAnswer AnswerKey(PromptKind kind, const std::string& keyName, bool command) {
  ScriptedAnswer a;
  a.kind = kind;
  a.key = keyName;
  a.command = command;
  return a;
}

ScriptedAnswer AnswerFile(PromptKind kind, const std::string& fullPath) {
  ScriptedAnswer a;
  a.kind = kind;
  a.path = fullPath;
  return a;
}

ScriptedAnswer AnswerCancel(PromptKind kind) {
  ScriptedAnswer a;
  a.kind = kind;
  a.accept = false;
  return a;
}

ScriptedAnswer AnswerMenu(const std::string& menuTitle, const std::string& itemText) {
  ScriptedAnswer a;
  a.kind = PromptKind::Menu;
  a.menuTitle = menuTitle;
  a.itemText = itemText;
  a.accept = !itemText.empty();
  return a;
}

ScriptedAnswer AnswerColor(uint16_t red, uint16_t green, uint16_t blue) {
  ScriptedAnswer a;
  a.kind = PromptKind::Color;
  a.red = red;
  a.green = green;
  a.blue = blue;
  return a;
}

void SetScriptedResponses(bool on) { gScripted = on; }

// Without a display, switching the explicit mode off has no effect here.
bool ScriptedResponsesActive() { return gScripted || IsHeadless(); }

void QueueAnswer(const ScriptedAnswer& answer) { gQueue.push_back(answer); }

// Two calls in a row answer in reverse: A, then B, gives B first.
void QueueAnswerNext(const ScriptedAnswer& answer) { gQueue.push_front(answer); }

size_t PendingAnswers() { return gQueue.size(); }

// On FALSE the caller's kind is left as it was.
bool NextAnswerKind(PromptKind& kind) {
  if (gQueue.empty()) return false;
  kind = gQueue.front().kind;
  return true;
}

OutOfStepReporter SetOutOfStepReporter(OutOfStepReporter reporter) {
  const OutOfStepReporter before = gOutOfStep;
  // Never null, so ReportOutOfStep can call it unchecked.
  gOutOfStep = reporter != nullptr ? reporter : ToErrorStream;
  return before;
}

void ReportOutOfStep(const std::string& what) { gOutOfStep(what); }

// The out-of-step reporter stays installed; whoever replaced it puts it back.
void ResetResponder() {
  gQueue.clear();
  gTranscript.clear();
  gScripted = false;
  gHoldsRunOut = 0;
}

size_t HoldsRunOut() { return gHoldsRunOut; }

// Refers to the live list, which later prompts extend and ResetResponder empties; copy it to keep
// a state.
const std::vector<TranscriptEntry>& Transcript() { return gTranscript; }

// An unanswered file prompt titled Pick, without texts or buttons, gives "open | Pick | -> cancel
// (unanswered)"; a template id of 0 is left out.
std::string TranscriptText() {
  std::string out;
  for (const TranscriptEntry& e : gTranscript) {
    out += PromptKindName(e.kind);
    if (e.templateId != 0) out += " " + std::to_string(e.templateId);
    out += " | " + e.title;
    for (const std::string& t : e.texts) out += " | " + t;
    out += " |";
    for (const std::string& b : e.buttons) out += " [" + b + "]";
    out += " -> " + e.answer;
    if (!e.scripted) out += " (unanswered)";
    out += "\n";
  }
  return out;
}

// The answer given is not searched. An empty text matches as soon as there is one entry.
bool TranscriptContains(const std::string& text) {
  for (const TranscriptEntry& e : gTranscript) {
    if (e.title.find(text) != std::string::npos) return true;
    for (const std::string& t : e.texts)
      if (t.find(text) != std::string::npos) return true;
    for (const std::string& b : e.buttons)
      if (b.find(text) != std::string::npos) return true;
  }
  return false;
}

bool TakeAnswer(PromptKind kind, ScriptedAnswer& answer) {
  if (gQueue.empty() || gQueue.front().kind != kind) return false;
  // Copied and removed before the hold, because work served meanwhile may open a prompt that takes
  // the next answer, or change the queue.
  answer = gQueue.front();
  gQueue.pop_front();
  Hold(answer);
  return true;
}

void RecordPrompt(const TranscriptEntry& entry) { gTranscript.push_back(entry); }

}  // namespace qm::platform
