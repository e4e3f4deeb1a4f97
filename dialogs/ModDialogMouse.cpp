/*
 * Maps the pointer between global and current-port coordinates, leaving them global while no port
 * is current, and sets numbered drag cursors.
 */
#include "ModDialogMouse.h"

#include "Cursors.h"
#include "DrawPort.h"
#include "Mouse.h"
#include "SystemServices.h"

namespace qp = qm::platform;

void OpenMouseDevice_ModDialogMouse() { WMInitialize(); }

void GetMouseLocation_ModDialogMouse(int32_t& x, int32_t& y) {
  qp::Point p = qp::SamplePointer();
  if (qp::DrawPort* port = qp::CurrentPort()) p = port->globalToLocal(p);
  x = p.h;
  y = p.v;
}

void SetMouseLocation_ModDialogMouse(int32_t x, int32_t y) {
  qp::Point p{x, y};
  if (qp::DrawPort* port = qp::CurrentPort()) p = port->localToGlobal(p);
  WarpTo(p.h, p.v);
}

void SetDragCursor_ModDialogMouse(bool twoAxes, bool darkHighlight) {
  // The four combinations give distinct ids from 4998 to 5001: two axes with a dark highlight make
  // 5000 + 1 - 2 = 4999.
  const int32_t id = 5000 + (twoAxes ? 1 : 0) - (darkHighlight ? 2 : 0);
  if (!qp::SetNumberedCursor(id)) {
    SetCrossCursor_Mouse();
    return;
  }
  ActiveCursor_7 = 4;  // a cross-like tracking cursor: asking for the arrow brings it back
}
