/*
 * Counts each beep, then sounds it on a real display or writes a line to stderr when headless.
 */
#include "Beep.h"

#include <QApplication>

#include <cstdio>

#include "AppRuntime.h"

namespace qm::platform {

namespace {
int32_t gBeeps = 0;
}

void Beep() {
  ++gBeeps;
  if (!IsHeadless()) {
    QApplication::beep();
    return;
  }
  std::fprintf(stderr, "[beep]\n");
}

int32_t BeepCount() { return gBeeps; }

}  // namespace qm::platform
