/*
 * Runs a list of named steps inside the real program. Then stores the steps, Run starts the
 * program with Loop as its main loop, and Filter tries the current step on main-loop passes until
 * it returns TRUE, moving on by one step at most per pass. Each step has its own time limit; a
 * timeout, a bad exit status or an early end leaves a text in failed_, which decides what Run
 * returns. The static helpers find dialog items by name and send clicks and keys to their windows,
 * giving FALSE when the target is not there, so that a step can simply try again.
 */
#include "ProgramScript.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "AppFolder.h"
#include "AppRuntime.h"
#include "Cursors.h"
#include "Display.h"
#include "Events.h"
#include "FileDialog.h"
#include "Graphics.h"
#include "MacEnv.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "ScriptedResponder.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "Startup.h"
#include "TermWindow.h"
#include "TermIO.h"
#include "Tessaro.h"
#include "TreeTools.h"
#include "Windows.h"

namespace pf = qm::platform;

namespace qm::test {

// Loop and Filter are static and get no object, so they reach the script through this pointer. Run
// sets it around RunProgram only; while it is null, Filter does nothing beyond the program's own
// filter.
ProgramScript* ProgramScript::running_ = nullptr;

ProgramScript& ProgramScript::ThroughStartDialog(const std::string& board) {
  // The step runs later, inside Run, so it holds its own copy of the board's name.
  return Then(board.empty() ? "the start dialog picks its default board"
                            : "the board chosen in the start dialog",
              [board] {
                if (FirstDialogPtr_StimBase != &Dialog_StartDialog || !Dialog_StartDialog.Open)
                  return false;
                // A name that no item bears gives item 0, which Click refuses; the step then
                // repeats until it times out.
                if (!board.empty() &&
                    !Click(&Dialog_StartDialog, ItemNamed(&Dialog_StartDialog, board)))
                  return false;
                return Key(&Dialog_StartDialog, "Return");
              });
}

ProgramScript& ProgramScript::UntilTheSeriesEnds(std::string name) {
  // The flag has to outlive a single pass and be shared by copies of the step. Passes that see
  // idle, acquiring, acquiring, idle finish on the fourth: the first idle does not count, because
  // no series had been seen yet.
  auto acquiring = std::make_shared<bool>(false);
  return Then(std::move(name), [acquiring] {
    if (State_StimBase.AcquiringSeries) *acquiring = true;
    return *acquiring && !State_StimBase.AcquiringSeries;
  });
}

ProgramScript& ProgramScript::ThroughNewDataFile(const std::string& board) {
  return ThroughStartDialog(board).Then("a new data file", [] {
    if (!Dialog_FileDialog.Shown) return false;
    return Click(&Dialog_FileDialog, ItemNamed(&Dialog_FileDialog, "Create"));
  });
}

void ProgramScript::AnswerWithTheDefaults() {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Set Defaults"));
}

std::string ProgramScript::Prompts() { return pf::TranscriptText(); }

bool ProgramScript::ReadFromFileDialog(const std::string& dataFile) {
  if (!Dialog_FileDialog.Shown) return false;
  // Queued ahead of the click, so the answer is waiting when the prompt asks for a file.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dataFile));
  return Click(&Dialog_FileDialog, ItemNamed(&Dialog_FileDialog, "Read"));
}

bool ProgramScript::DataFileOpen() {
  return State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen;
}

bool ProgramScript::Run(const std::string& home, std::chrono::seconds limit) {
  ScopedEnv folder("QUELLMAR_HOME", home);
  pf::ForgetAppFolder();
  pf::EnsureRuntime();
  pf::ResetEventQueue();
  limit_ = limit;
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the program runs several times slower, and more so on a loaded
  // machine: a step's wall-time limit made for the plain build would end a sound run early.
  limit_ *= 5;
#endif
  next_ = 0;
  // With the position and the failure text reset, the same script can be run again from its first
  // step; Filter runs no step while failed_ holds a text.
  failed_.clear();
  // The clock starts before the program does, so the first step's limit covers the start-up too.
  StartStep();
  running_ = this;
  qm::tessaro::SetMainLoopForTests(Loop);
  std::string a0 = "quellmar", a1 = "-NOLOGO";
  char* argv[] = {a0.data(), a1.data(), nullptr};
  const int status = qm::RunProgram(2, argv, nullptr);
  qm::tessaro::SetMainLoopForTests(nullptr);
  running_ = nullptr;
  pf::ForgetAppFolder();
  // A timeout noted by Filter is kept in preference to the exit status, and the status in
  // preference to the unfinished step.
  if (status != 0 && failed_.empty()) failed_ = "exit status " + std::to_string(status);
  if (failed_.empty() && next_ < steps_.size())
    failed_ = "the program ended before the step \"" + steps_[next_].name + "\"";
  return failed_.empty();
}

// The program's own main loop, with the script looking in after the main event filter.
void ProgramScript::Loop() {
  DialogRecord* first = FirstDialogPtr_StimBase;
  TerminalRecord* terminal =
      first != nullptr && first->Open ? first->Terminal : Terminal_TermWindow;
  Execute_ModDialogLoop(terminal, first, Filter, State_StimBase.QuitRequested);
}

// Called on main-loop passes and from the polls of running tasks. The time limit is checked in
// both cases, so a task that never returns to the main loop can still time out, while steps run in
// the first case only.
void ProgramScript::Filter(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                           uint8_t& character, ModifierSet& modifiers, bool fromMainLoop) {
  qm::tessaro::MainEventFilter(terminal, dialog, key, character, modifiers, fromMainLoop);
  ProgramScript* s = running_;
  // Once a failure is noted no step runs again, even if the filter is still called while the
  // program is ending.
  if (s == nullptr || !s->failed_.empty()) return;
  // After the last step the program has the same time to end.
  if (std::chrono::steady_clock::now() - s->since_ > s->limit_ && s->StepTime() > s->limit_) {
    // Only the last 2000 characters are reported: a console of 5000 is cut from position 3000, a
    // shorter one is given whole.
    const std::string console = qm::console_record::Text();
    s->failed_ = (s->next_ < s->steps_.size()
                      ? "timed out in the step \"" + s->steps_[s->next_].name + "\""
                      : std::string("the program did not end after the last step")) +
                 "; the console:\n" +
                 console.substr(console.size() > 2000 ? console.size() - 2000 : 0);
    Terminate_MacEnv();  // ends the program's loops without asking
    return;
  }
  // Steps act between passes of the main loop, never inside the polls of a running task.
  if (!fromMainLoop || s->next_ >= s->steps_.size()) return;
  // With the variable set, the name is printed at each try, so a waiting step shows up once per
  // pass.
  if (std::getenv("QM_SCRIPT_TRACE")) std::fprintf(stderr, "step %s\n", s->steps_[s->next_].name.c_str());
  if (s->steps_[s->next_].step()) {
    ++s->next_;
    s->StartStep();
  }
}

bool ProgramScript::Choose(MenuHandle menu, const std::string& text) {
  for (int16_t i = 1; i <= CountItems_ModMenus(menu); ++i) {
    char t[128] = "";
    GetItemText_ModMenus(menu, i, t);
    // Blanks are cut from the menu's text only; a `text` that itself ends in a blank matches
    // nothing.
    std::string item(t);
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (text != item) continue;
    // The first item with the text decides: if it is disabled, later items are not looked at.
    if (!GetItemEnabled_ModMenus(menu, i)) return false;
    // The command holds the menu in its upper 16 bits and the item in its lower 16: menu 3, item 2
    // gives 196610.
    ProcessMenuCommand_ModMenus(int32_t(menu) * 65536 + i);
    return true;
  }
  return false;
}

int32_t ProgramScript::OscilloscopeRowsIn(const RGBColor& c) {
  GraphWindow w = GetOffScreenWindow_Display();
  if (!w) return 0;
  int32_t rows = 0;
  for (int32_t v = w->top; v < w->bottom; ++v)
    for (int32_t h = w->left; h < w->right; ++h) {
      const pf::Color16 p = w->window->pixel(h, v);
      // Each channel may be off by up to 1023. For a red of 65535, a pixel of 64512 still matches
      // and one of 64511 does not.
      if (std::abs(int(p.red) - int(c.red)) < 1024 && std::abs(int(p.green) - int(c.green)) < 1024 &&
          std::abs(int(p.blue) - int(c.blue)) < 1024) {
        ++rows;
        // One matching pixel is enough; leaving the row here keeps it from being counted twice.
        break;
      }
    }
  return rows;
}

namespace {

// Nanoseconds the calling thread has spent runnable but waiting for a processor; 0 where the
// system does not tell.
int64_t WaitedForProcessor() {
  // The first number is the time spent on a processor, the second the time spent waiting for one.
  // Both belong to the calling thread, so two readings can be subtracted only when the same thread
  // took them.
  std::FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
  if (f == nullptr) return 0;
  unsigned long long onCpu = 0, waited = 0;
  const int read = std::fscanf(f, "%llu %llu", &onCpu, &waited);
  std::fclose(f);
  return read == 2 ? int64_t(waited) : 0;
}

}  // namespace

void ProgramScript::StartStep() {
  since_ = std::chrono::steady_clock::now();
  waitedSince_ = WaitedForProcessor();
}

// With a limit of 20 s, a step that began 30 s ago and waited 12 s for a processor has used 18 s
// and goes on. Filter compares the plain elapsed time first, so the system's file is read here
// only once that has passed the limit.
std::chrono::nanoseconds ProgramScript::StepTime() const {
  return std::chrono::steady_clock::now() - since_ -
         std::chrono::nanoseconds(WaitedForProcessor() - waitedSince_);
}

int32_t ProgramScript::ItemNamed(DialogRecord* dialog, const std::string& name) {
  if (dialog == nullptr || dialog->Items == nullptr) return 0;
  // Items count from 1, which leaves 0 free to mean none; the first match wins.
  for (int32_t i = 1; i <= dialog->ItemCount; ++i) {
    const DialogItem* item = dialog->Items[i];
    if (item == nullptr) continue;
    // With combined names the item's name follows the dialog's and an underscore.
    const std::string id = item->IDName;
    // "Create" matches "FileDialog_Create" but not "ReCreate", where the character before the
    // match is no underscore. The size test keeps that index from going below zero.
    if (id == name || (id.size() > name.size() && id.compare(id.size() - name.size(),
                                                             name.size(), name) == 0 &&
                       id[id.size() - name.size() - 1] == '_'))
      return i;
  }
  return 0;
}

bool ProgramScript::ItemCentre(DialogRecord* dialog, int32_t item, pf::Point& centre) {
  // Only the item's existence is tested, not whether it is visible or enabled. `centre` is left as
  // it was on FALSE.
  if (dialog == nullptr || !dialog->Open || dialog->MacWindow == nullptr || item < 1 ||
      item > dialog->ItemCount || dialog->Items[item] == nullptr)
    return false;
  const Rect& r = dialog->Items[item]->ItemRect;
  centre = pf::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  return true;
}

pf::Point ProgramScript::PointAt(DialogRecord* dialog, pf::Point where) {
  if (pf::PointerScripted()) pf::ClearPointerScript();
  // The pointer is placed in screen coordinates, whereas the mouse events of ClickPoint take the
  // window's own. The dialog must have a window here; nothing in this method checks it.
  const pf::Point global = dialog->MacWindow->port().localToGlobal(where);
  pf::WarpPointer(global);
  return global;
}

bool ProgramScript::ClickPoint(DialogRecord* dialog, pf::Point where) {
  if (dialog == nullptr || !dialog->Open || dialog->MacWindow == nullptr) return false;
  (void)BringToFront_ModDialog(dialog);
  PointAt(dialog, where);
  // The release is sent only if the press was accepted.
  return pf::SendMouseToWindow(dialog->MacWindow, where, true) &&
         pf::SendMouseToWindow(dialog->MacWindow, where, false);
}

bool ProgramScript::Click(DialogRecord* dialog, int32_t item) {
  pf::Point centre;
  return ItemCentre(dialog, item, centre) && ClickPoint(dialog, centre);
}

bool ProgramScript::Key(DialogRecord* dialog, const std::string& keyName) {
  if (dialog == nullptr || !dialog->Open || dialog->MacWindow == nullptr) return false;
  return pf::SendKeyToWindow(dialog->MacWindow, keyName, 0);
}

bool ProgramScript::TypeInto(DialogRecord* d, const std::string& item, const std::string& text) {
  const int32_t n = ItemNamed(d, item);
  // The two clicks make the double click; a missing item ends the attempt before anything is sent.
  if (n <= 0 || !Click(d, n) || !Click(d, n)) return false;
  // Selecting everything first makes the typed text replace the old value instead of adding to it.
  if (!platform::SendKeyToWindow(d->MacWindow, "A", platform::kModCommand)) return false;
  // Each character serves as its own key name, without modifiers, which suits digits; the protocol
  // editor's TypeIn translates other characters.
  for (char c : text)
    if (!platform::SendKeyToWindow(d->MacWindow, std::string(1, c), 0)) return false;
  return platform::SendKeyToWindow(d->MacWindow, "Return", 0);
}

}  // namespace qm::test
