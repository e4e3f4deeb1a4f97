#include "ModalWork.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "AppRuntime.h"
#include "SysPlatform.h"

namespace qm::platform {

namespace {

ModalWorkProc gWork = nullptr;
std::vector<std::string> gPrompts;  // innermost last

constexpr double kTick = 1.0 / 60;
// A toolkit dialog looks at the work at least this often, whatever the work said.
constexpr double kLongest = 0.5;

}  // namespace

void SetModalWork(ModalWorkProc work) { gWork = work; }

double ServeModalWork() {
  if (gWork == nullptr) return kTick;
  const double wait = gWork();
  return std::isfinite(wait) ? std::clamp(wait, 0.0, kLongest) : kLongest;
}

struct ServingWhileModal::Timer {
  QTimer timer;
  bool busy = false;
};

ServingWhileModal::ServingWhileModal() : timer_(nullptr) {
  if (!EnsureRuntime()) return;
  timer_ = new Timer;
  Timer* t = timer_;
  t->timer.setSingleShot(true);
  t->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&t->timer, &QTimer::timeout, [t] {
    // A dialog the work opens runs its own loop and timer; this one waits for it to end.
    if (t->busy) return;
    // The system asks the program to end: the dialog is cancelled (nobody may be there to
    // answer it), and the program ends its own way once it is gone.
    if (EndSignalled() != 0)
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        dialog->reject();
        return;
      }
    t->busy = true;
    const double wait = ServeModalWork();
    t->busy = false;
    t->timer.start(int(std::ceil(wait * 1000)));
  });
  t->timer.start(0);
}

ServingWhileModal::~ServingWhileModal() { delete timer_; }

PromptAtScreen::PromptAtScreen(std::string text) {
  if (text.empty()) text = "the dialog";
  gPrompts.push_back(std::move(text));
}

PromptAtScreen::~PromptAtScreen() {
  if (!gPrompts.empty()) gPrompts.pop_back();
}

std::string PromptWaitedFor() { return gPrompts.empty() ? std::string() : gPrompts.back(); }

}  // namespace qm::platform
