#pragma once
// Drives the whole program headless as a user would: RunProgram with its real start-up, main
// loop and main event filter, and a script of steps that runs once per pass of the main loop.
// A step waits for what it needs (a window, a file, the end of a series), then acts through
// the windows' own input (clicks and keys) and the scripted answers of modal prompts.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "DrawTypes.h"
#include "ModDialog.h"
#include "ModMenus.h"
#include "RGBColor.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::test {

class ProgramScript {
 public:
  // A step returns TRUE when it is done; it runs again on the next pass otherwise.
  using Step = std::function<bool()>;

  ProgramScript& Then(std::string name, Step step) {
    steps_.push_back({std::move(name), std::move(step)});
    return *this;
  }
  // Runs the program (program folder `home`) until it quits; FALSE when a step timed out.
  // The limit only catches a step whose event never comes: each step gets `limit` (five times
  // as much under ThreadSanitizer), counted without the time the program's thread waited for
  // a processor, so a loaded machine stretches it instead of failing a sound run.
  bool Run(const std::string& home, std::chrono::seconds limit = std::chrono::seconds(20));

  // The window's centre of an item, clicked as with the mouse (ClickPoint).
  static bool Click(DialogRecord* dialog, int32_t item);
  // A click at a point of the window (window coordinates): the window comes to the front
  // first, as a user's first click would bring it, and the pointer is put there, since on a
  // screen (under Xvfb) the window asks the real pointer where it is.
  static bool ClickPoint(DialogRecord* dialog, platform::Point where);
  // Puts the pointer on a point of the window (window coordinates) and gives its place on the
  // screen; a pointer held by a script (a held button) is let go first.
  static platform::Point PointAt(DialogRecord* dialog, platform::Point where);
  // The item's centre in the window's coordinates; FALSE when the window or item is not there.
  static bool ItemCentre(DialogRecord* dialog, int32_t item, platform::Point& centre);
  // The item of the dialog whose ID name is `name`, 0 for none.
  static int32_t ItemNamed(DialogRecord* dialog, const std::string& name);
  static bool Key(DialogRecord* dialog, const std::string& keyName);
  // A number typed into a value field as a user does: a double click, all selected, the digits,
  // Return.
  static bool TypeInto(DialogRecord* dialog, const std::string& item, const std::string& text);
  // The menu item whose text (trailing blanks aside) is `text` chosen as with the mouse: FALSE
  // when the menu has no such item or it is disabled.
  static bool Choose(MenuHandle menu, const std::string& text);
  // Rows of the oscilloscope's drawing that hold pixels of the colour.
  static int32_t OscilloscopeRowsIn(const RGBColor& colour);

  // A first start: the start dialog answered with its default board, or with the board whose
  // radio button is named `board`.
  ProgramScript& ThroughStartDialog(const std::string& board = "");
  // A first start through the start dialog to a new data file (the file dialog's "Create").
  ProgramScript& ThroughNewDataFile(const std::string& board = "");
  // Waits until a series has been acquired (started by an earlier step) and has ended.
  ProgramScript& UntilTheSeriesEnds(std::string name = "the series recorded");
  // The modal prompts answered from the script from now on, the configuration's question
  // answered "Set Defaults" first.
  static void AnswerWithTheDefaults();
  // The prompts shown so far, one line each.
  static std::string Prompts();
  // A data file is open with its handle.
  static bool DataFileOpen();
  // Answers the start-up file dialog (once shown) by reading `dataFile`: TRUE when clicked.
  static bool ReadFromFileDialog(const std::string& dataFile);

  const std::string& Failed() const { return failed_; }

 private:
  struct Named {
    std::string name;
    Step step;
  };
  static void Loop();
  static void Filter(TerminalRecord* terminal, DialogRecord* dialog, KeyCode& key,
                     uint8_t& character, ModifierSet& modifiers, bool fromMainLoop);

  // Starts the clock of the next step.
  void StartStep();
  // The step's time so far, less what the machine kept the program waiting for a processor.
  std::chrono::nanoseconds StepTime() const;

  std::vector<Named> steps_;
  size_t next_ = 0;
  std::chrono::steady_clock::time_point since_;
  int64_t waitedSince_ = 0;  // ns the thread had waited for a processor when the step began
  std::chrono::seconds limit_{60};
  std::string failed_;
  static ProgramScript* running_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) {
      had_ = true;
      old_ = v;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// A test that runs the whole program in a fresh program folder `home`, its modal prompts
// answered from the script.
class ProgramFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.file("Program");
    platform::ResetResponder();
    platform::SetScriptedResponses(true);
  }
  void TearDown() override { platform::ResetResponder(); }

  TempDir dir;
  std::string home;
};

// Runs `body` in a child process and returns its wait status. The program starts once per
// process, so every start of a test but the last runs in a child of its own; the child's
// failures are reported as they happen and make it exit with 1.
inline int InChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return status;
}

// The sweeps of the open set's last series in memory (0 without one).
inline int32_t SweepsInMemory() {
  const TreeHandle* t = State_StimBase.CurrTree;
  void* root = t != nullptr ? t->DataRoot : nullptr;
  void* group = Entries_Tree(root) > 0 ? Get_Tree(root, Entries_Tree(root)) : nullptr;
  void* series = Entries_Tree(group) > 0 ? Get_Tree(group, Entries_Tree(group)) : nullptr;
  return series != nullptr ? Entries_Tree(series) : 0;
}

// How often a prompt so far showed a text that holds `part`.
inline int PromptsWith(const std::string& part) {
  int n = 0;
  for (const platform::TranscriptEntry& e : platform::Transcript())
    for (const std::string& t : e.texts)
      if (t.find(part) != std::string::npos) {
        ++n;
        break;
      }
  return n;
}

}  // namespace qm::test
