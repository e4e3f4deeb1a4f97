// Dragging with the mouse: numeric values change by vertical (and for two-way drag items also
// horizontal) movements from an anchor, with steps that get finer each time the user reverses;
// in configuration mode items are moved and resized.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "DrawPort.h"
#include "Events.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModDialogMouse.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Mouse.h"

namespace qp = qm::platform;

namespace {

// Runs the mouse loops that change a bound value or place an item while the button is held.
// DragMenu_62 highlights the items, turns pointer movement into deltas and passes them through
// Drag_64 to IncrementItemValue_57, which reads, steps, limits and writes the variable; Reset_65
// then ends the drag. DragItem_70 instead moves an XOR outline and changes rectangles only after
// the release, with SetNewItemSize_69 bringing an item's dependent parts along. Both loops work on
// the dialog in DialogPtr_ModDialog, which must be set before they are entered. The step size
// lives in the item's Drag record and so carries over from one drag to the next.
constexpr ModifierSet kOption = 8;

bool IsOpen(const DialogRecord* dialog) {
  return dialog != nullptr && dialog->Open;
}

void PumpInput() {
  qp::Event ev;
  qp::PeekEvent(0, ev);
}

// Refreshes an item from its variable and draws it when it can be seen.
void Refresh(DialogRecord* dialog, int32_t number) {
  // The update procedure runs even for an item that cannot be seen; only the drawing depends on
  // visibility and on the dialog being drawable.
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  if (item->UpdateProc != nullptr) item->UpdateProc();
  if (IsVisible_ModDialog(dialog, number) && dialog->Drawable && item->DrawProc != nullptr) {
    dialog->NeedsUpdate = true;
    item->DrawProc(number);
  }
}

// A double holds 32-bit integers and floats exactly, so one calculation serves all the numeric
// types. The variable pointer is not tested here; IncrementItemValue_57 rejects null before
// calling.
double ReadValue(const DialogItem& item) {
  const void* v = item.Variable;
  switch (item.ValueType) {
  case kLongRealValue:
    return *static_cast<const double*>(v);
  case kRealValue:
    return *static_cast<const float*>(v);
  case kInt32Value:
    return *static_cast<const int32_t*>(v);
  case kInt16Value:
    return *static_cast<const int16_t*>(v);
  case kBooleanValue:
    return *static_cast<const uint8_t*>(v) != 0 ? 1 : 0;
  case kByteValue:
    return *static_cast<const uint8_t*>(v);
  default:
    return 0;
  }
}

// Integer variables take the value rounded and held in their range, never wrapped.
void WriteValue(DialogItem& item, double v) {
  // Rounding and limiting come before the cast, because converting an out-of-range double to an
  // integer is undefined in C++. A byte given 300 stores 255, and 2.5 stores 3. Booleans have no
  // case here, as they are set through SetBoundBoolean.
  void* p = item.Variable;
  auto held = [v](double low, double high) { return std::clamp(std::round(v), low, high); };
  switch (item.ValueType) {
  case kLongRealValue:
    *static_cast<double*>(p) = v;
    break;
  case kRealValue:
    *static_cast<float*>(p) = float(v);
    break;
  case kInt32Value:
    *static_cast<int32_t*>(p) = int32_t(held(-2147483648.0, 2147483647.0));
    break;
  case kInt16Value:
    *static_cast<int16_t*>(p) = int16_t(held(-32768.0, 32767.0));
    break;
  case kByteValue:
    *static_cast<uint8_t*>(p) = uint8_t(held(0.0, 255.0));
    break;
  default:
    break;
  }
}

// Holds the two fields that InitAndStore_63 overwrites, so that Reset_65 can put them back. When
// the item does not exist both functions return early and the defaults are not used.
struct SavedLook {
  bool dark = false;
  RGBColor colour{};
};

// The value item is shown on the highlight colour while it is dragged.
void InitAndStore_63(int32_t number, SavedLook& saved, bool dark) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  saved.dark = item->DarkBackground;
  saved.colour = item->Background;
  item->Background = HiliteColor_Graphics;
  item->DarkBackground = dark;
  Refresh(dialog, number);
}

// Applies one mouse movement to one item. The value changes first, then the execute procedure
// runs, and the refresh comes last so that it shows what that procedure left behind. A zero delta
// does nothing, which lets the caller pass both axes when only one has moved.
void Drag_64(int32_t number, int32_t delta, int32_t& accumulator) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || delta == 0) return;
  item->Text[0] = 0;
  IncrementItemValue_57(number, accumulator, delta);
  // The execute procedure sees the live value with the selection still in progress.
  if (qm::dialog::MayExecuteItem(dialog, number))
    SafeExecution_ModDialogTools(number, item->ExecuteProc);
  Refresh(dialog, number);
}

// Puts back the look but not the value, so an aborted drag keeps the value it had reached. The
// caller sets kSelectionFinished beforehand, so this last run of the execute procedure can be told
// from those during the drag.
void Reset_65(int32_t number, const SavedLook& saved) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  item->DarkBackground = saved.dark;
  item->Background = saved.colour;
  if (qm::dialog::MayExecuteItem(dialog, number))
    SafeExecution_ModDialogTools(number, item->ExecuteProc);
  if (RecordProc_ModDialogTools != nullptr) RecordProc_ModDialogTools(dialog, number);
  Refresh(dialog, number);
  // The next drag keeps the factor reached but not the direction.
  if (item->KindPart.Drag.Direction != 0) item->KindPart.Drag.Direction = 1;
}

// Inverts pixels only while the caller has the pen in XOR mode; a second call with the same
// rectangle then removes the frame.
void FrameXor(qp::DrawPort* port, const Rect& r) {
  if (port != nullptr) port->rect(qp::ShapeVerb::Frame, qm::dialog::PortRect(r));
}

} // namespace

// ---- values
// ----------------------------------------------------------------------------------------

void IncrementItemValue_57(int32_t number, int32_t& accumulator, int32_t delta) {
  DialogItem* item = qm::dialog::ItemOf(DialogPtr_ModDialog, number);
  if (item == nullptr || item->Variable == nullptr) return;
  const uint8_t type = item->ValueType;
  // Sets and the types from kStringValue upwards have no numeric value to step.
  if (type == kSet16Value || type >= kStringValue) return;
  double v = ReadValue(*item);
  DragIncrement& d = item->KindPart.Drag;
  const int32_t pixels = d.PixelsPerStep > 0 ? d.PixelsPerStep : 1;
  // Steps are the difference of two whole quotients, so leftover pixels are kept for later calls.
  // With 4 pixels per step, an accumulator of 3 and a delta of 2 go from 3/4 = 0 to 5/4 = 1, which
  // is one step. The caller must keep the same accumulator throughout a drag.
  const int32_t old = accumulator / pixels;
  accumulator += delta;
  const int32_t steps = accumulator / pixels - old;
  const bool down = steps < 0;
  if (steps == 0) return;

  // Direction is 0 before first use, 1 when no direction is set yet, 2 for up and 3 for down.
  // Other values are treated as uninitialised, and the run length is raised to at least 20.
  if (d.Direction == 0 || d.Direction > 3) {
    d.Direction = 1;
    d.CurrentFactor = d.InitialFactor;
    d.RunLength = std::max<int16_t>(d.RunLength, 20);
  }
  // The first step of a drag only fixes the direction. It is not a reversal, so the factor stays
  // as the previous drag left it.
  if (d.Direction == 1) {
    d.Direction = down ? 3 : 2;
    d.RunCount = 0;
  } else if ((d.Direction == 3 && down) || (d.Direction == 2 && !down)) {
    // A long run one way brings back the initial factor: with RunLength 20, the first call that
    // finds 20 or more steps counted restores it. The count restarts at a reversal.
    if (std::abs(int32_t(d.RunCount)) >= d.RunLength)
      d.CurrentFactor = d.InitialFactor;
    else
      d.RunCount = int16_t(std::clamp<int32_t>(d.RunCount + steps, -32768, 32767));
  } else {
    // Each reversal makes the steps finer.
    d.CurrentFactor *= d.Acceleration;
    d.RunCount = int16_t(std::clamp<int32_t>(steps, -32768, 32767));
    d.Direction = down ? 3 : 2;
  }

  if (type == kBooleanValue) {
    // A slight twitch of the mouse does not switch a Boolean.
    if (std::abs(steps) > 1) qm::dialog::SetBoundBoolean(item, !down);
    return;
  }
  // The increment is proportional to the value but not below Step, so that a value of 0 can still
  // move. With v = 200, factor 0.05, Step 1 and -3 steps, it is 10 times -3, giving 170.
  double increment = std::fabs(v * d.CurrentFactor);
  if (increment < d.Step) increment = d.Step;
  increment *= steps;
  // The absolute value above dropped the factor's sign; a negative factor turns the direction
  // round here.
  if (d.CurrentFactor < 0) increment = -increment;
  v = d.Reversed ? v - increment : v + increment;
  if (v < item->Minimum) {
    v = item->Minimum;
  } else if (v > item->Maximum) {
    v = item->Maximum;
  } else if (d.Step != 0) {
    // Values within the limits snap to multiples of Step. With Step 3 and Maximum 11, 10.9 gives q
    // = 3.63, rounds to 4 and yields 12, which is held at 11. Quotients beyond the 32-bit range
    // are left unsnapped.
    const double q = v / d.Step;
    // Near a limit that is off the grid the nearest grid point may lie beyond it.
    if (std::fabs(q) <= 2147483647.0)
      v = std::clamp(std::round(q) * d.Step, item->Minimum, item->Maximum);
  }
  WriteValue(*item, v);
}

// Drags vItem by vertical movement and, if hItem names an existing item, hItem by horizontal
// movement. The item given by number supplies the anchor rectangle and the loop procedure.
void DragMenu_62(int32_t number, int32_t hItem, int32_t vItem) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (!IsOpen(dialog) || item == nullptr) return;
  qp::DrawPort* port = qp::CurrentPort();
  const bool twoAxes = qm::dialog::ItemOf(dialog, hItem) != nullptr;
  OpenMouseDevice_ModDialogMouse();
  const bool dark = ColorLessThanThreshold_Graphics(HiliteColor_Graphics);
  // Erasing fills with the background colour.
  if (port != nullptr) port->setBackPattern(qp::kSolidPattern);
  SetDragCursor_ModDialogMouse(twoAxes, dark);
  int32_t x0 = 0, y0 = 0;
  GetMouseLocation_ModDialogMouse(x0, y0);
  ActiveSelectionMode_ModDialogTools = kStillSelecting;
  SavedLook savedH, savedV;
  InitAndStore_63(hItem, savedH, dark);
  InitAndStore_63(vItem, savedV, dark);
  dialog->DefaultEditItem = int16_t(vItem);

  const Rect& r = item->ItemRect;
  const int32_t centreX = (r.left + r.right) / 2;
  const int32_t anchorY = (r.top + r.bottom) / 2;
  // With one axis the pointer goes to the side nearer to where it was: for an item from 100 to
  // 160, a start at 120 gives 100.
  const int32_t anchorX = twoAxes ? centreX : (x0 < centreX ? r.left : r.right);
  SetMouseLocation_ModDialogMouse(anchorX, anchorY);

  int32_t accumulatorH = 0, accumulatorV = 0;
  while (ButtonDown_Mouse() && !AbortAction_ModDialog && IsOpen(dialog)) {
    // Input keeps arriving (the release among it); no event is taken from the queue.
    PumpInput();
    int32_t x = 0, y = 0;
    GetMouseLocation_ModDialogMouse(x, y);
    const int32_t dx = x - anchorX;
    const int32_t dy = anchorY - y; // upwards is positive
    if (dy != 0 || (dx != 0 && twoAxes)) {
      // Returning the pointer to the anchor makes the next reading a fresh delta and keeps the
      // screen edge from stopping a long drag.
      SetMouseLocation_ModDialogMouse(anchorX, anchorY);
      if (twoAxes) Drag_64(hItem, dx, accumulatorH);
      Drag_64(vItem, dy, accumulatorV);
      ForceUpdate_ModDialog(dialog);
    }
    if (item->LoopProc != nullptr) item->LoopProc(number);
    KeyCode key = 0;
    uint8_t character = 0;
    ModifierSet modifiers = 0;
    GlobalEventFilter_ModDialog(dialog->Terminal, dialog, key, character, modifiers, false);
    ForAllDo_ModDialogTools(ConditionalUpdate_ModDialogTools);
  }
  if (!IsOpen(dialog)) return;
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  Reset_65(hItem, savedH);
  Reset_65(vItem, savedV);
  if (IsVisible_ModDialog(dialog, number) && dialog->Drawable && item->DrawProc != nullptr) {
    dialog->NeedsUpdate = true;
    item->DrawProc(number);
  }
  // The pointer spent the drag at the anchor, so it goes back to where the user pressed.
  SetMouseLocation_ModDialogMouse(x0, y0);
  SetArrowCursor_Mouse();
}

// ---- moving and resizing items -----------------------------------------------------------------

void DragItem_70(int32_t number, qp::Point point, bool withContents) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  qp::DrawPort* port = qp::CurrentPort();
  if (!IsOpen(dialog) || item == nullptr || port == nullptr) return;
  UpdateWindowPosition_ModDialogUt(dialog);
  const Rect& content = dialog->Items[0]->ItemRect;
  const int32_t limitRight = content.right;
  const int32_t limitBottom = content.bottom;
  const Rect old = item->ItemRect;
  const int32_t width = old.right - old.left;
  const int32_t height = old.bottom - old.top;
  const int32_t handleX = width < 24 ? 4 : 8;
  const int32_t handleY = height < 24 ? 4 : 8;
  // A press in the bottom right corner resizes, any other moves. The corner shrinks for small
  // items: one 20 wide and 40 high has a handle of 4 by 8.
  const bool resize = point.h >= old.right - handleX && point.v >= old.bottom - handleY;

  const qp::PortState saved = port->state();
  port->setPenMode(qp::kPenXor);
  port->setPenPattern(qp::kGrey50Pattern);
  port->setPenSize(1, 1);
  Rect frame = old;
  FrameXor(port, frame);
  ForceUpdate_ModDialog(dialog);
  int32_t lastX = point.h, lastY = point.v;
  while (ButtonDown_Mouse() && !AbortAction_ModDialog) {
    PumpInput();
    int32_t x = 0, y = 0;
    GetMouseLocation_ModDialogMouse(x, y);
    // Redrawing only on movement avoids flicker, and the outline stays drawn exactly once between
    // passes.
    if (x == lastX && y == lastY) continue;
    lastX = x;
    lastY = y;
    FrameXor(port, frame);
    if (resize) {
      // An item keeps a few pixels of its own however far the corner is pulled back.
      frame.right = int16_t(std::clamp<int32_t>(x, frame.left + 4, 32767));
      frame.bottom = int16_t(std::clamp<int32_t>(y, frame.top + 4, 32767));
    } else {
      // The place is worked out from the starting rectangle and the press point, so the item
      // follows the pointer again after being held at an edge. In a window 400 wide, an item 60
      // wide stays between 0 and 340. The inner max keeps the range valid for an item larger than
      // the window, which is pinned at 0.
      const int32_t left =
          std::clamp<int32_t>(old.left + x - point.h, 0, std::max(limitRight - width, 0));
      const int32_t top =
          std::clamp<int32_t>(old.top + y - point.v, 0, std::max(limitBottom - height, 0));
      frame = Rect{int16_t(top), int16_t(left), int16_t(top + height), int16_t(left + width)};
    }
    FrameXor(port, frame);
    ForceUpdate_ModDialog(dialog);
  }
  // Removes the last outline; this must happen before the pen mode is restored.
  FrameXor(port, frame);
  port->setPenMode(saved.penMode);
  port->setPenPattern(saved.penPattern);
  port->setPenSize(saved.penSize.h, saved.penSize.v);
  ForceUpdate_ModDialog(dialog);

  const bool same = frame.top == old.top && frame.left == old.left && frame.bottom == old.bottom &&
                    frame.right == old.right;
  // Letting go of the option key before the button abandons the change.
  if (same || (KeyDown_ANSITerm() & kOption) == 0) return;
  // The erase call receives only the number, so it comes while the item still holds its old
  // rectangle.
  DoEraseItem_58(number);
  item->ItemRect = frame;
  // A resize leaves the top left corner in place, so both offsets are 0 and enclosed items stay
  // where they are.
  const int32_t dx = frame.left - old.left;
  const int32_t dy = frame.top - old.top;
  SetNewItemSize_69(number, dx, dy);
  if (withContents) {
    // Enclosed items are found by the old rectangle, since they have not moved yet. Both corners
    // must lie inside, so an item that merely overlaps is left alone.
    const Rect area = qm::dialog::Grown(old, 2);
    auto within = [&area](int32_t x, int32_t y) {
      return x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
    };
    for (int32_t i = 1; i <= dialog->ItemCount; ++i) {
      // The item itself has its place already.
      if (i == number) continue;
      DialogItem* inner = dialog->Items[i];
      const Rect& ir = inner->ItemRect;
      if (!within(ir.left, ir.top) || !within(ir.right, ir.bottom)) continue;
      DoEraseItem_58(i);
      inner->ItemRect = Rect{int16_t(ir.top + dy), int16_t(ir.left + dx), int16_t(ir.bottom + dy),
                             int16_t(ir.right + dx)};
      SetNewItemSize_69(i, dx, dy);
    }
  }
  qm::dialog::Redraw(dialog, true);
}

// Expects the caller to have stored the new ItemRect already, and shifts only the rectangles kept
// beside it. The dialog's Resize procedure runs after that shift and so sees the new places.
void SetNewItemSize_69(int32_t number, int32_t dx, int32_t dy) {
  DialogRecord* dialog = DialogPtr_ModDialog;
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr) return;
  auto move = [dx, dy](Rect& r) {
    r = Rect{int16_t(r.top + dy), int16_t(r.left + dx), int16_t(r.bottom + dy),
             int16_t(r.right + dx)};
  };
  // A pane rectangle whose top equals its bottom has no height and is not shifted.
  if (item->Kind == kPaneItem && item->KindPart.PaneRect.top != item->KindPart.PaneRect.bottom)
    move(item->KindPart.PaneRect);
  if (item->Kind == kCheckBoxItem || item->Kind == kMultiCheckItem) move(item->KindPart.Boxes.Box);
  if (dialog->Procs.Resize != nullptr) dialog->Procs.Resize(number);
  // These kinds have a window of their own, which is created again for the new rectangle.
  if (item->Kind == kOffscreenItem || item->Kind == kGWindowItem)
    CreateItemWindow_ModDialogUt(dialog, number);
  dialog->NeedsUpdate = true;
}
