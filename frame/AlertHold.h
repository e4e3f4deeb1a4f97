// frame/AlertHold.h
// While another program waits for the reply of work it asked for, a message that only asks for
// OK (OK_Alert, IOError_Alert, Big_Alert) is kept back: it counts as shown at once
// (qm::AlertsShown, whose lines the reply quotes) and comes on the screen when the holds end,
// after the reply is written. A question needs its answer before the work goes on: it first
// puts the kept messages on the screen, in their order. Holds nest; the outermost release shows
// the kept messages.
#pragma once

namespace qm {
void HoldMessageAlerts();
void ReleaseMessageAlerts();
// Puts the kept messages on the screen now (nothing while none is kept).
void ShowHeldAlerts();
}  // namespace qm
