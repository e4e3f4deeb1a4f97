#pragma once
// The program's work between events (a recording's sweeps and their store, the partner's batch
// lines, the periodic tasks) goes on while a modal prompt keeps the program in a loop of its
// own: an alert or a dialog waiting for its answer, a dialog of the toolkit (page set-up, print,
// file, colour). Every such loop serves the work the program installed, as often as the work
// asks, and says which prompt stands at the screen meanwhile, so that work that would need the
// prompt's answer can tell why it waits.
#include <string>

namespace qm::platform {

// One pass of the program's work; the seconds it may rest before the next pass. The program
// installs it once its loop runs; without it the prompts serve nothing.
using ModalWorkProc = double (*)();
void SetModalWork(ModalWorkProc work);

// Runs one pass of the installed work now; the seconds until the next one is due (a tick
// when nothing is installed).
double ServeModalWork();

// While one lives, the toolkit's own modal loop (a dialog's exec) serves the work on a timer;
// once the system asks the program to end (EndSignalled), the dialog is cancelled.
class ServingWhileModal {
 public:
  ServingWhileModal();
  ~ServingWhileModal();
  ServingWhileModal(const ServingWhileModal&) = delete;
  ServingWhileModal& operator=(const ServingWhileModal&) = delete;

 private:
  struct Timer;
  Timer* timer_;
};

// A prompt stands at the screen for the user to answer while one lives: its text (the program's
// 8-bit text, the message's first line or the dialog's title).
class PromptAtScreen {
 public:
  explicit PromptAtScreen(std::string text);
  ~PromptAtScreen();
  PromptAtScreen(const PromptAtScreen&) = delete;
  PromptAtScreen& operator=(const PromptAtScreen&) = delete;
};

// The text of the prompt the user was asked last and has not answered yet; empty when none
// stands at the screen.
std::string PromptWaitedFor();

}  // namespace qm::platform
