/*
 * Runs one modal dialog around a caller's procedures. Show_LoopDialog copies its arguments into
 * file-level variables, because the fill, item and event procedures take no arguments, then builds
 * the record, binds the switch to the waiting flag and polls until ModalDone is set. EventStep_22
 * works on each pass of that loop: it blinks a line, asks the done procedure while waiting and
 * calls the loop procedure. StartStop_20, Abort_21 and the done test finish through EndDialog,
 * which only sets flags; Show_LoopDialog then reads the outcome and closes the window. As the
 * state is shared, one such dialog can run at a time.
 */
#include "LoopDialog.h"

#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "RealTime.h"
#include "Strings.h"

namespace {

constexpr int16_t kCount = 4;
constexpr int32_t kStartItem = 1, kAbortItem = 2, kSelectItem = 3, kMessageItem = 4;
constexpr double kWaitingBlink = 0.333;  // seconds between blinks of the select line
constexpr double kIdleBlink = 2.0;       // of the message line while not waiting

DialogRecord Dialog_1{};
// Indexed by item number; entry 0 is the template, hence one more than kCount.
DialogItem* Items_2[kCount + 1] = {};

std::string Title_3, WaitingText_4, SelectText_5, StartText_6, AbortText_7, FirstMessage_8,
    SecondMessage_9;
LoopBoolProc_LoopDialog Start_10 = nullptr;
LoopProc_LoopDialog Stop_11 = nullptr;
LoopBoolProc_LoopDialog Abort_12 = nullptr;
LoopBoolProc_LoopDialog Done_13 = nullptr;
LoopProc_LoopDialog Loop_14 = nullptr;
// Bound to the start switch as its variable, so it already has its new value when StartStop_20
// runs.
bool Waiting_15 = false;
// Text has changed but its redraw waits for the next blink in the waiting state.
bool UpdatePending_16 = false;
// Absolute time of the next blink; 0.0 makes the next pass blink at once.
double BlinkTime_17 = 0.0;
bool Beep_18 = false;
char Message_19[128] = {};

void SetItemText(int32_t item, const std::string& text) {
  DialogItem* it = qm::dialog::ItemOf(&Dialog_1, item);
  if (it == nullptr) return;
  Assign_Strings(it->Text, 79, text.c_str(), int(text.size()) - 1);
}

// Changes only the buffer bound to the message item; the caller has to redraw the item.
void SetMessage(const std::string& text) {
  Assign_Strings(Message_19, 127, text.c_str(), int(text.size()) - 1);
}

// Does not close anything: Show_LoopDialog still needs ModalAborted from the record afterwards.
void EndDialog(bool aborted) {
  Dialog_1.ModalDone = true;
  Dialog_1.ModalAborted = aborted;
  Waiting_15 = false;
}

// Item 1, after the switch has toggled the waiting flag.
void StartStop_20() {
  if (Waiting_15) {
    SetWaitCursor_Mouse();
    BlinkTime_17 = 0.0;
    // A start procedure that returns false ends the dialog as aborted before any text has changed.
    if (Start_10 != nullptr && !Start_10(0)) {
      EndDialog(true);
      return;
    }
    SetMessage(SecondMessage_9);
    SetItemText(kSelectItem, WaitingText_4);
    SetItemText(kStartItem, "Stop");
  } else {
    // The stop procedure runs only on this path; EndDialog clears the waiting flag itself, so a
    // finished or aborted run ends without it.
    if (Stop_11 != nullptr) Stop_11();
    SetMessage(FirstMessage_8);
    SetItemText(kSelectItem, SelectText_5);
    SetItemText(kStartItem, "Start");
    SetArrowCursor_Mouse();
  }
  UpdateItem_ModDialog(&Dialog_1, kStartItem);
  UpdateItem_ModDialog(&Dialog_1, kMessageItem);
  UpdateItem_ModDialog(&Dialog_1, kSelectItem);
}

void Abort_21() {
  // The abort procedure can refuse by returning false; without one the abort goes through.
  if (Abort_12 == nullptr || Abort_12(0)) EndDialog(true);
}

// Every pass of the modal loop.
void EventStep_22() {
  const double now = GetTime_RealTime();
  if (Waiting_15) {
    SetWaitCursor_Mouse();
    if (now >= BlinkTime_17) {
      // The redraw comes before the inversion, so that the new text is what gets inverted.
      if (UpdatePending_16) {
        UpdateItem_ModDialog(&Dialog_1, kSelectItem);
        UpdateItem_ModDialog(&Dialog_1, kMessageItem);
        UpdatePending_16 = false;
      }
      InvertItem_ModDialog(&Dialog_1, kSelectItem);
      // Counted from now and not from the missed time, so a slow pass is not followed by a burst
      // of blinks.
      BlinkTime_17 = now + kWaitingBlink;
    }
    // Asked on each waiting pass, not just at blinks, so the end is noticed without the 0.333 s
    // delay.
    if (Done_13 != nullptr && Done_13(0)) EndDialog(false);
  } else if (now >= BlinkTime_17) {
    InvertItem_ModDialog(&Dialog_1, kMessageItem);
    if (Beep_18) Beep_Alert();
    BlinkTime_17 = now + kIdleBlink;
  }
  // Also runs while idle, and once more in the pass in which the done procedure ended the dialog.
  if (Loop_14 != nullptr) Loop_14();
}

void FillItem(int32_t item, uint8_t kind, std::string_view name, const std::string& text,
              int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(&Dialog_1, item, kind, qm::ViewText(name), qm::ViewHigh(name), 0,
                            text.c_str(), int(text.size()) - 1, left, bottom, width, height);
}

void Fill_23() {
  // The start item is always there: without a start text the work starts at once and the
  // item is the way to stop it.
  FillItem(kStartItem, kSwitchItem, "Start", StartText_6.empty() ? "Start" : StartText_6, 173,
           100, 80, 18);
  // Items without text are not filled in, which is why Show_LoopDialog tests the kind before it
  // binds them.
  if (!AbortText_7.empty()) FillItem(kAbortItem, kButtonItem, "Abort", AbortText_7, 283, 100, 80, 18);
  if (!SelectText_5.empty() || !WaitingText_4.empty())
    FillItem(kSelectItem, kTextItem, "Select", SelectText_5, 14, 54, 508, 18);
  if (!FirstMessage_8.empty() || !SecondMessage_9.empty())
    FillItem(kMessageItem, kTextItem, "Message", FirstMessage_8, 14, 34, 508, 18);
  for (int32_t i : {kSelectItem, kMessageItem})
    if (DialogItem* it = Items_2[i]; it != nullptr && it->Kind == kTextItem) it->Justification = 1;
}

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace

// Overwrites the record without closing a window, so it must not run while the dialog is open.
void InitModule_LoopDialog() {
  Dialog_1 = DialogRecord{};
  for (DialogItem*& item : Items_2) item = nullptr;
  Waiting_15 = false;
  UpdatePending_16 = false;
  BlinkTime_17 = 0.0;
  Clear_Strings(Message_19, 127);
}

void Shutdown_LoopDialog() {
  Shutdown_ModDialog(&Dialog_1);
}

bool Show_LoopDialog(const char* title, LoopBoolProc_LoopDialog start, LoopProc_LoopDialog stop,
                     LoopBoolProc_LoopDialog abort, LoopBoolProc_LoopDialog done,
                     LoopProc_LoopDialog loop, const char* waitingText, const char* selectText,
                     const char* startText, const char* abortText, const char* firstMessage,
                     const char* secondMessage, bool& aborted, bool beep) {
  Title_3 = Text(title);
  WaitingText_4 = Text(waitingText);
  SelectText_5 = Text(selectText);
  StartText_6 = Text(startText);
  AbortText_7 = Text(abortText);
  FirstMessage_8 = Text(firstMessage);
  SecondMessage_9 = Text(secondMessage);
  Start_10 = start;
  Stop_11 = stop;
  Abort_12 = abort;
  Done_13 = done;
  Loop_14 = loop;
  Beep_18 = beep;
  aborted = false;
  Waiting_15 = false;
  UpdatePending_16 = false;
  BlinkTime_17 = 0.0;
  // An earlier dialog must be closed while its record still holds the window and the list links;
  // only then can the record be wiped.
  Shutdown_ModDialog(&Dialog_1);
  Dialog_1 = DialogRecord{};
  for (DialogItem*& item : Items_2) item = nullptr;

  const CursorShape savedCursor = GetCursorShape_Mouse();
  constexpr std::string_view kIDName = "LoopDialog";
  bool ok = InitializeRecord_ModDialogUt(&Dialog_1, Items_2, kCount, false, false,
                                         Title_3.c_str(), int(Title_3.size()) - 1,
                                         qm::ViewText(kIDName), qm::ViewHigh(kIDName), int16_t(Helvetica_Graphics), 12, kCount, 100, 278,
                                         536, 118, 0);
  // Calls Fill_23, so the texts must be in their variables by now.
  if (ok)
    ok = Initialize_ModDialog(&Dialog_1, 1, Fill_23, nullptr, false, true, true, true, false,
                              Title_3.c_str(), int(Title_3.size()) - 1);
  // On the failure returns aborted stays false, so the result has to be looked at first.
  if (!ok) {
    Shutdown_ModDialog(&Dialog_1);
    OK_Alert("Cannot setup Loop Dialog");
    return false;
  }
  FillProcField_ModDialogUt(&Dialog_1, kStartItem, &Waiting_15, StartStop_20, nullptr);
  // Key code 2 makes the match go by character: 13 is Return here, 27 is Escape for the abort
  // button.
  SetCommandKey_ModDialogUt(&Dialog_1, kStartItem, 2, char(13), 0, false, false);
  if (qm::dialog::ItemOf(&Dialog_1, kAbortItem) != nullptr &&
      Items_2[kAbortItem]->Kind == kButtonItem) {
    FillProcField_ModDialogUt(&Dialog_1, kAbortItem, nullptr, Abort_21, nullptr);
    SetCommandKey_ModDialogUt(&Dialog_1, kAbortItem, 2, char(27), 0, false, false);
  }
  if (Items_2[kSelectItem] != nullptr && Items_2[kSelectItem]->Kind == kTextItem)
    FillEdittextField_ModDialogUt(&Dialog_1, kSelectItem, nullptr, 79);
  if (Items_2[kMessageItem] != nullptr && Items_2[kMessageItem]->Kind == kTextItem)
    FillEdittextField_ModDialogUt(&Dialog_1, kMessageItem, Message_19, 127);
  if (!BringToFront_ModDialog(&Dialog_1)) {
    OK_Alert("BringToFront failed.");
    Shutdown_ModDialog(&Dialog_1);
    return false;
  }
  SetMessage(FirstMessage_8);
  // Imitates a click on the switch: the flag is set first, as StartStop_20 expects. This has to
  // follow BringToFront_ModDialog, which clears ModalDone and would hide a refused start.
  if (StartText_6.empty()) {
    Waiting_15 = true;
    StartStop_20();
  }
  if (!Dialog_1.ModalDone) {
    ModalPoll_ModDialogLoop(&Dialog_1, EventStep_22, true);
  }
  // Must be read before the shutdown, which clears the record.
  aborted = Dialog_1.ModalAborted;
  Shutdown_ModDialog(&Dialog_1);
  SetCursorShape_Mouse(savedCursor);
  return true;
}

void NewMessages_LoopDialog(const char* message, const char* selectText) {
  if (message != nullptr && message[0] != 0) {
    SetMessage(message);
    if (Waiting_15) {
      UpdateItem_ModDialog(&Dialog_1, kMessageItem);
    } else {
      UpdatePending_16 = true;
    }
  }
  if (selectText != nullptr && selectText[0] != 0) {
    SetItemText(kSelectItem, selectText);
    if (Waiting_15) {
      // The select line is blinking now; EventStep_22 redraws it at the next blink, ahead of the
      // inversion.
      UpdatePending_16 = true;
    } else {
      UpdateItem_ModDialog(&Dialog_1, kSelectItem);
    }
  }
}

void HideStartItem_LoopDialog() {
  HideItem_ModDialog(&Dialog_1, kStartItem);
  // IsExecutable_51 needs this flag, so the Return key of the item stops working too.
  if (DialogItem* it = qm::dialog::ItemOf(&Dialog_1, kStartItem)) it->Visible = false;
}

namespace qm::loopdialog {
DialogRecord* Record() { return &Dialog_1; }
}  // namespace qm::loopdialog
