/*
 * Runs the "Markers" window, which adds, edits, moves, deletes and lists the markers of the
 * current data file and jumps between markers and sweeps. FillProcs_37 ties the window's fields to
 * the text and trace variables below and its buttons to handlers; these change markers through
 * MarkerProcs, and Select_17 then reloads the shown fields. Selected_4 is the shared state that
 * links them. InitModule_MarkerDialog has to run before Initialize_MarkerDialog opens the window.
 * Markers added from elsewhere come through AddMarker_MarkerDialog, which keeps the shown
 * selection in step.
 */
#include "MarkerDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Buffer.h"
#include "BufferText.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DataTreeRecords.h"
#include "DialogUt.h"
#include "Display.h"
#include "MarkerProcs.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OsciProcs.h"
#include "ProtRun.h"
#include "RealTime.h"
#include "ScrapUtil.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

DialogRecord Dialog_MarkerDialog = {};

namespace {

using namespace qm::markers;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
// FillDialog_32 makes one Fill call for each of these 24 items, so a new item needs this number
// raised as well.
constexpr int16_t kItems = 24;
constexpr const char* kNoMarker = "- no marker -";
constexpr const char* kReadOnly = "Data file cannot be modified: It is \"read-only\".";

DialogItem* Items_1[kItems + 1] = {};
// The text buffers hold 79 characters and the closing zero, the limit FillProcs_37 passes for each
// edit field.
char NewText_2[80] = {};
char OldText_3[80] = {};
// Counted from 0. -1 means nothing was selected yet; a value equal to the number of markers is the
// place behind the last one, reached with Next_21, where no marker is shown.
int32_t Selected_4 = -1;
char NewTime_5[80] = {};
char OldTime_6[80] = {};
char IndexText_7[40] = {};
// One byte, as the list item writes its choice here; Select_17 therefore clamps trace numbers for
// its twin below to 0..255.
uint8_t NewTrace_8 = 0;
uint8_t OldTrace_9 = 0;
uint8_t SwitchChoice_10 = 0;
// The sweep's time "From Sweep" put into the time field as text (to the second, as the field has
// room for); taken whole, to the fraction, while the field still holds that text.
double FromSweepTime_11 = 0;
char FromSweepText_12[80] = {};

DialogRecord* D() { return &Dialog_MarkerDialog; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }

// Does nothing while the window is closed or hidden, so the handlers can also run through
// qm::markers without it.
void Redraw(int32_t item) {
  if (D()->Open && D()->Shown) UpdateItem_ModDialog(D(), item);
}

TreeHandle* Handle() { return State_StimBase.CurrTree; }
bool FileOpen() { return Handle() != nullptr && Handle()->DataFile.IsOpen; }
// TRUE implies that Handle() is not null, which callers may rely on.
bool Modifiable() { return FileOpen() && Handle()->Writable; }

void SetEnabled(int32_t item, bool on) {
  if (DialogItem* i = Item(item)) i->Enabled = on;
}

void IndexText_12() {
  // The user counts from 1: index 2 of 5 markers reads "3 of 5", and the place behind the last
  // reads "6 of 5".
  const std::string text =
      std::to_string(Selected_4 + 1) + " of " + std::to_string(GetEntries_MarkerProcs());
  Assign_Strings(IndexText_7, std::string_view(text));
  if (DialogItem* i = Item(kOldMarkerIndex))
    Assign_Strings(i->Text, std::string_view(IndexText_7));
}

void ArrowEnabling_13() {
  const int32_t count = GetEntries_MarkerProcs();
  // Off at the first marker and when nothing is selected; from the place behind the last marker
  // one can still step back.
  SetEnabled(kPrevMarker, Selected_4 > 0);
  SetEnabled(kNextMarker, Selected_4 <= count);
  Redraw(kPrevMarker);
  Redraw(kNextMarker);
}

void GroupEnabling_14() {
  const bool on = Modifiable();
  // Goes through a range of item numbers, so renumbering the items changes which of them are
  // switched off for a file that cannot be written.
  for (int32_t i = kNewMarker; i <= kNewText; ++i) SetEnabled(i, on);
}

void RedrawSelection_15() {
  // The index text is rebuilt first, so the redraw below shows the current position and count.
  IndexText_12();
  Redraw(kOldText);
  Redraw(kOldTrace);
  Redraw(kOldTime);
  Redraw(kOldMarkerIndex);
}

// Empties the shown fields but leaves Selected_4 alone: Next_21 sets it to the place behind the
// last marker just before calling this.
void ShowNoMarker_16() {
  Assign_Strings(OldText_3, std::string_view(kNoMarker));
  OldTime_6[0] = '\0';
  OldTrace_9 = 0;
  RedrawSelection_15();
}

void Select_17(int32_t n) {
  const int32_t count = GetEntries_MarkerProcs();
  // The inner max keeps the upper bound from falling below the lower one when there are no
  // markers, which std::clamp does not allow. An index past the end thus lands on the last marker.
  n = std::clamp(n, 0, std::max(count - 1, 0));
  double time = 0;
  int32_t number = 0;
  MarkerKind kind{};
  char text[80] = {};
  // When nothing can be read, Selected_4 and the arrows keep their state; callers that need the
  // arrows renewed do it themselves.
  if (!FileOpen() || count == 0 || !GetMarkerInfo_MarkerProcs(n, time, number, kind, text)) {
    ShowNoMarker_16();
    return;
  }
  Assign_Strings(OldText_3, std::string_view(text, strnlen(text, sizeof text)));
  ToAltDate_RealTime(time, OldTime_6, true, false);
  // Set only after the marker was read, so the index follows what the fields show.
  Selected_4 = n;
  OldTrace_9 = uint8_t(std::clamp(number, 0, 255));
  RedrawSelection_15();
  ArrowEnabling_13();
}

void Trim(char (&text)[80]) {
  TrimTrailing_Strings(text, ' ');
  TrimLeading_Strings(text, ' ');
}

void Alert(const std::string& text) {
  Beep_Alert();
  OK_Alert(text);
}

// The time a field's text names: a date with its time when it holds '-' or '/', else a time of
// day today. FALSE, the cause in `refusal`, for a text that names none (it would stamp the
// start of the program's calendar) or whose fields would carry into the next (25:61:00).
bool ReadTime(const char (&text)[80], double& time, std::string& refusal) {
  const bool date = std::strchr(text, '-') || std::strchr(text, '/');
  // A text without '-' or '/' goes to the time-of-day reader: "10:15:00" means today, while
  // "2020-01-05 10:15:00" is read with its date.
  time = date ? FromDate_RealTime(text) : FromTime_RealTime(text, int(sizeof text) - 1);
  if (time == 0) {
    refusal = "Markers: the time could not be read.";
    return false;
  }
  refusal = TimeTextRefusal_MarkerProcs(std::string_view(text, strnlen(text, sizeof text)), date,
                                        time);
  // The text doubles as the result: an empty refusal means the time is accepted.
  return refusal.empty();
}

// Adds a marker at one of three times: now for an empty field, the exact sweep time if the field
// still holds the "From Sweep" text, else the time typed. An unreadable time stops here before
// anything is stored.
void Add_18() {
  Trim(NewTime_5);
  double time = 0;
  std::string refusal;
  if (NewTime_5[0] == '\0') {
    time = GetTime_RealTime();
  } else if (FromSweepText_12[0] != '\0' && std::strcmp(NewTime_5, FromSweepText_12) == 0) {
    time = FromSweepTime_11;
  } else if (!ReadTime(NewTime_5, time, refusal)) {
    // The text stays for correction.
    Alert(refusal);
    return;
  }
  // Forgotten once the time is settled, so the same text typed later is read as typed.
  FromSweepText_12[0] = '\0';
  // Comes back as the place where the marker was put, which need not be the end of the list;
  // Select_17 then shows it there.
  int32_t index = Selected_4;
  char error[128] = {};
  if (AddStoredMarker_MarkerProcs(MarkerKind(0), NewTrace_8, time, NewText_2,
                                  int(sizeof NewText_2) - 1, index, error))
    Select_17(index);
  else Alert(error);
  if (NewTime_5[0] != '\0') {
    NewTime_5[0] = '\0';
    Redraw(kNewTime);
  }
}

void FromSweep_19() {
  // Without an open file or a current sweep the present time is used instead.
  double time = GetTime_RealTime();
  if (FileOpen() && Handle()->CurrSweep != nullptr)
    time = static_cast<SweepRecord*>(Handle()->CurrSweep)->Time;
  ToAltDate_RealTime(time, NewTime_5, true, false);
  // Time and text are kept as a pair: Add_18 compares the field with the text to decide whether
  // the exact time still holds.
  FromSweepTime_11 = time;
  Assign_Strings(FromSweepText_12,
                 std::string_view(NewTime_5, strnlen(NewTime_5, sizeof NewTime_5)));
  Redraw(kNewTime);
}

// At the first marker the clamp in Select_17 keeps it at 0; from behind the last marker this
// returns to the last.
void Previous_20() { Select_17(Selected_4 - 1); }

void Next_21() {
  const int32_t count = GetEntries_MarkerProcs();
  if (Selected_4 + 1 < count) {
    Select_17(Selected_4 + 1);
    return;
  }
  // With 3 markers, stepping on from index 2 gives 3 and shows "no marker"; further steps stay
  // there. Delete_22 and ShowSweep_25 treat this place as no selection.
  Selected_4 = count;
  ShowNoMarker_16();
  ArrowEnabling_13();
}

void Delete_22() {
  if (Selected_4 < 0 || Selected_4 >= GetEntries_MarkerProcs()) return;
  if (!Modifiable()) {
    OK_Alert(kReadOnly);
    return;
  }
  // A marker the data file still holds stays shown.
  char error[128] = {};
  if (!DeleteStoredMarker_MarkerProcs(Selected_4, error)) {
    Alert(error);
    return;
  }
  // The marker after the deleted one has moved into its index and is shown next. When index 2 of 3
  // was deleted, the clamp shows index 1.
  Select_17(Selected_4);
}

// Runs for the text field and for the trace list alike, and stores both values together.
void Change_23() {
  if (Selected_4 < 0) return;
  if (!Modifiable()) {
    OK_Alert(kReadOnly);
    return;
  }
  // Leaves while a choice or entry is still under way, so unfinished input is not written to the
  // data file.
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  Trim(OldText_3);
  double time = 0;
  int32_t number = 0;
  MarkerKind kind{};
  char text[80] = {};
  char error[128] = {};
  // Read to make sure that the marker exists; the values read are not used further.
  if (!GetMarkerInfo_MarkerProcs(Selected_4, time, number, kind, text)) {
    OK_Alert("New marker text could not be stored.");
    return;
  }
  if (!SetStoredMarkerInfo_MarkerProcs(Selected_4, OldTrace_9, OldText_3,
                                       int(sizeof OldText_3) - 1, error)) {
    // The window shows again what the data file holds.
    Select_17(Selected_4);
    OK_Alert("New marker text could not be stored: " +
             std::string(error, strnlen(error, sizeof error)));
    return;
  }
  DrawLast_OsciProcs();
}

// A time typed into the shown marker's Time field moves the marker there; the field left as the
// window showed it changes nothing.
void ChangeTime_38() {
  if (Selected_4 < 0 || Selected_4 >= GetEntries_MarkerProcs()) return;
  if (!Modifiable()) {
    // Puts the stored time back into the field before the alert, so the window does not go on
    // showing a time that was not taken.
    Select_17(Selected_4);
    OK_Alert(kReadOnly);
    return;
  }
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  Trim(OldTime_6);
  double time = 0;
  int32_t number = 0;
  MarkerKind kind{};
  char text[80] = {};
  char shown[80] = {};
  if (!GetMarkerInfo_MarkerProcs(Selected_4, time, number, kind, text)) return;
  // Must be formatted exactly as in Select_17. Without this comparison, leaving the field
  // untouched would store the shown text and cut off the marker's fraction of a second.
  ToAltDate_RealTime(time, shown, true, false);
  if (std::strcmp(OldTime_6, shown) == 0) return;
  std::string refusal;
  // From here on `time` is the time typed, no longer the stored one.
  if (!ReadTime(OldTime_6, time, refusal)) {
    Select_17(Selected_4);
    Alert(refusal);
    return;
  }
  // Markers are placed by time, so a new time can change the marker's index; the call gives the
  // index back and the selection follows it.
  int32_t index = Selected_4;
  char error[128] = {};
  if (!SetStoredMarkerTime_MarkerProcs(index, time, error)) {
    Select_17(Selected_4);
    OK_Alert("New marker time could not be stored: " +
             std::string(error, strnlen(error, sizeof error)));
    return;
  }
  Select_17(index);
  DrawLast_OsciProcs();
}

// The sweep's length: the longest of its time traces, from the sweep's start.
double SweepLength(void* sweep) {
  double length = 0;
  // Tree children are counted from 1 to the number of entries.
  for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, t));
    // Only traces whose unit is exactly "s" count; "ms" or a frequency axis is skipped. The length
    // limit allows for a unit that fills its field without a closing zero. With no such trace the
    // length is 0.
    if (trace == nullptr || std::strncmp(trace->XUnit, "s", sizeof trace->XUnit) != 0) continue;
    // An offset of 0, a start of 0.01 and 1000 points at 0.0001 end at 0.11.
    length = std::max(length, trace->TimeOffset + trace->XStart +
                                  double(trace->DataPoints) * trace->XInterval);
  }
  return length;
}

void ShowMarker_24() {
  if (!FileOpen() || Handle()->CurrSweep == nullptr || Handle()->CurrStim == nullptr) return;
  void* sweep = Handle()->CurrSweep;
  const double start = static_cast<SweepRecord*>(sweep)->Time;
  // The first marker within the sweep, else the nearest one before it.
  int32_t index = -1;
  // The search covers the time from the sweep's start to the end of its longest trace. The index
  // stays at -1 unless a marker is reported.
  if (GetMarkerByTime_MarkerProcs(start, start + SweepLength(sweep), false, true, index) &&
      index >= 0)
    Select_17(index);
  else ShowNoMarker_16();
}

void ShowSweep_25() {
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot change Sweep while acquiring.");
    return;
  }
  // Catches the place behind the last marker before Select_17 could be asked for anything.
  if (Selected_4 >= GetEntries_MarkerProcs()) {
    OK_Alert("No marker selected.");
    return;
  }
  if (Selected_4 < 0) Select_17(0);
  double t = 0;
  int32_t number = 0;
  MarkerKind kind{};
  char text[80] = {};
  if (!FileOpen() || !GetMarkerInfo_MarkerProcs(Selected_4, t, number, kind, text)) {
    OK_Alert("Marker not found.");
    return;
  }
  void* root = Handle()->DataRoot;
  if (root == nullptr) return;
  // Tells whether some group's first series began before the marker. It matters only when no sweep
  // matches: then the last sweep is selected if TRUE, else the first.
  bool groupBefore = false;
  for (int32_t g = Entries_Tree(root); g >= 1 && !groupBefore; --g) {
    void* group = Get_Tree(root, g);
    // The entry count is tested first because an empty group has no first series to read.
    if (Entries_Tree(group) > 0 && static_cast<SeriesRecord*>(Get_Tree(group, 1))->Time < t)
      groupBefore = true;
  }
  void *first = nullptr, *last = nullptr, *found = nullptr;
  for (int32_t g = 1; g <= Entries_Tree(root) && found == nullptr; ++g) {
    void* group = Get_Tree(root, g);
    for (int32_t s = 1; s <= Entries_Tree(group) && found == nullptr; ++s) {
      void* series = Get_Tree(group, s);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        if (first == nullptr) first = sweep;
        last = sweep;
        // Takes the first sweep in tree order that ends at or after the marker. With sweeps from 0
        // to 1 s and from 5 to 6 s, a marker at 3 s leads to the second one, so a marker in a gap
        // belongs to the sweep that follows.
        if (static_cast<SweepRecord*>(sweep)->Time + SweepLength(sweep) >= t) {
          found = sweep;
          // Leaves the innermost loop; the two outer ones stop through their test of `found`.
          break;
        }
      }
    }
  }
  if (found == nullptr) {
    void* pick = groupBefore ? last : first;
    if (pick != nullptr) NewSelection_TreeProcs(pick, true);
    OK_Alert("No matching sweep found.");
    return;
  }
  Wipe_Display();
  State_Display.LastTraceValid = false;
  NewSelection_TreeProcs(found, true);
  void* series = GetParent_Tree(found);
  const double start = static_cast<SweepRecord*>(found)->Time;
  const double width = static_cast<SeriesRecord*>(series)->PageWidth;
  double page = 1;
  // A series without a page width has one page only.
  if (t >= start && width > 0) page = 0.9 + (t - start) / width;
  // With pages counted from 1, the 0.9 starts the page a tenth of its width ahead of the marker. A
  // marker 3 s into a sweep with 2 s pages gives 0.9 + 1.5 = 2.4; one at the very start gives 0.9
  // and is raised to page 1.
  State_Display.PageNumber = std::max(page, 1.0);
  SetPage_OsciProcs();
  // Drawn without the page check, which would take a new series back to its first page.
  Sweep_Display(GetParent_Tree(series), series, found, true, false, false);
}

void List_26() {
  BufferHandle notebook = nullptr;
  ListToNotebook_MarkerProcs(notebook, true);
}

void Copy_27() {
  // TRUE means there is nothing left to do here, so no paste buffer is made.
  if (OptionCopyDialog_CopyToClipboard()) return;
  BufferHandle paste = Create_Buffer("Edit.Paste", 3);
  if (paste == nullptr) {
    WriteAlertLine_TermIO("Could not create paste buffer.");
    return;
  }
  // The same writer as in List_26, given the paste buffer as its target.
  ListToNotebook_MarkerProcs(paste, true);
  Append_BufferText(paste, "");
  PutPasteBuffer_ScrapUtil();
}

void Switch_28() { qm::Switcher.listSwitch(SwitchChoice_10); }

// Run when the window becomes active, so that the copy command then leads to Copy_27.
void Activate_29() { SetCopyPasteProcs_CopyToClipboard(true, Copy_27, false, nullptr); }

bool Close_30(int32_t) {
  // The window is hidden, not shut down: its record stays open and the selection and typed texts
  // survive until it is shown again.
  Hide_ModDialog(D());
  return true;
}

bool Broadcast_31(int32_t message) {
  return AnswerWindowBroadcast_DialogUt(D(), message, nullptr, kWindowSwitch, int16_t(kWidth - 165), int16_t(104 - kWidth));
}

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height = 18) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

void FillDialog_32() {
  Fill(kNewMarkerH, kTextItem, "NewMarkerH", kNoMacro, "New Marker", 5, 20, 100);
  Fill(kNewMarker, kButtonItem, "NewMarker", kMacro, "Add Marker", 289, 20, 80);
  // Items filled with an empty text get their content elsewhere: edit fields from the bound
  // buffers, lists from CreateLists_33, arrows from their draw procedures.
  Fill(kNewTextH, kTextItem, "NewTextH", kNoMacro, "Text", 5, 42, 38);
  Fill(kNewText, kEditTextItem, "NewText", kMacro, "", 45, 42, 324);
  Fill(kNewTraceH, kTextItem, "NewTraceH", kNoMacro, "Trace", 5, 64, 38);
  Fill(kNewTrace, kListItem, "NewTrace", kMacro, "", 45, 64, 90);
  Fill(kNewTimeH, kTextItem, "NewTimeH", kNoMacro, "Time", 140, 64, 34);
  Fill(kNewTime, kEditTextItem, "NewTime", kMacro, "", 175, 64, 124);
  Fill(kNewGetTime, kButtonItem, "NewGetTime", kMacro, "From Sweep", 303, 64, 66);
  Fill(kOldMarkerH, kTextItem, "OldMarkerH", kNoMacro, "Edit Marker", 5, 92, 100);
  Fill(kOldMarkerIndex, kTextItem, "OldMarkerIndex", kNoMacro, "0 of 0", 110, 92, 90);
  Fill(kPrevMarker, kButtonItem, "PrevMarker", kMacro, "", 205, 90, 20, 14);
  Fill(kNextMarker, kButtonItem, "NextMarker", kMacro, "", 229, 90, 20, 14);
  Fill(kDeleteMarker, kButtonItem, "DeleteMarker", kMacro, "Delete", 289, 92, 80);
  Fill(kOldTextH, kTextItem, "OldTextH", kNoMacro, "Text", 5, 114, 38);
  Fill(kOldText, kEditTextItem, "OldText", kMacro, "", 45, 114, 324);
  Fill(kOldTraceH, kTextItem, "OldTraceH", kNoMacro, "Trace", 5, 136, 38);
  Fill(kOldTrace, kListItem, "OldTrace", kMacro, "", 45, 136, 90);
  Fill(kOldTimeH, kTextItem, "OldTimeH", kNoMacro, "Time", 140, 136, 34);
  Fill(kOldTime, kEditTextItem, "OldTime", kMacro, "", 175, 136, 194);
  Fill(kMarkerToSweep, kButtonItem, "MarkerToSweep", kMacro, "Show Sweep", 5, 162, 80);
  Fill(kSweepToMarker, kButtonItem, "SweepToMarker", kMacro, "Show Marker", 91, 162, 80);
  Fill(kListMarkers, kButtonItem, "ListMarkers", kMacro, "Write to Notebook", 177, 162, 120);
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", int16_t(104 - kWidth), 162, 160,
       14);
}

void TraceList(int32_t item) {
  CreateMenuList_ModDialogUt(D(), item, "");
  // Added ahead of the trace names, so both trace lists begin with a choice for the sweep itself.
  AddListItem_ModDialogUt(D(), item, "Sweep");
  AppendTraceMenuList_TraceBuffer(D(), item, false, "");
}

void CreateLists_33() {
  TraceList(kNewTrace);
  TraceList(kOldTrace);
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

void Bind(int32_t item, void* variable, DialogProc execute) {
  FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

void TrimNew_34() { Trim(NewText_2); }
void TrimTime_35() { Trim(NewTime_5); }
void IndexUpdate_36() { IndexText_12(); }

// Each edit field is named twice, once with its buffer and length limit and once with its
// procedure; both calls must get the same buffer. Needs the items already created.
void FillProcs_37() {
  FillEdittextField_ModDialogUt(D(), kNewText, NewText_2, 79);
  FillEdittextField_ModDialogUt(D(), kNewTime, NewTime_5, 79);
  FillEdittextField_ModDialogUt(D(), kOldText, OldText_3, 79);
  FillEdittextField_ModDialogUt(D(), kOldTime, OldTime_6, 79);
  Bind(kNewMarker, nullptr, Add_18);
  Bind(kNewText, NewText_2, TrimNew_34);
  Bind(kNewTrace, &NewTrace_8, nullptr);
  Bind(kNewTime, NewTime_5, TrimTime_35);
  Bind(kNewGetTime, nullptr, FromSweep_19);
  // The index text has no action of its own; its procedure goes in the last place, which Bind
  // leaves empty.
  FillProcField_ModDialogUt(D(), kOldMarkerIndex, nullptr, nullptr, IndexUpdate_36);
  Bind(kOldText, OldText_3, Change_23);
  Bind(kOldTrace, &OldTrace_9, Change_23);
  Bind(kOldTime, OldTime_6, ChangeTime_38);
  Bind(kPrevMarker, nullptr, Previous_20);
  Bind(kNextMarker, nullptr, Next_21);
  Bind(kMarkerToSweep, nullptr, ShowSweep_25);
  Bind(kSweepToMarker, nullptr, ShowMarker_24);
  Bind(kDeleteMarker, nullptr, Delete_22);
  Bind(kListMarkers, nullptr, List_26);
  Bind(kWindowSwitch, &SwitchChoice_10, Switch_28);
  if (DialogItem* i = Item(kPrevMarker)) i->DrawProc = UpArrow_DialogUt;
  if (DialogItem* i = Item(kNextMarker)) i->DrawProc = DownArrow_DialogUt;
  // The call takes the whole set of procedures, so those that stay as they are must be passed back
  // from the record.
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, Activate_29,
                     D()->Procs.Deactivate, D()->Procs.BeforeEvent, D()->Procs.NotProcessed,
                     D()->Procs.AfterEvent, D()->Procs.PrepareUpdate, Close_30, Broadcast_31,
                     D()->Procs.ExecuteCheck);
}

// Fits AddMarker_MarkerDialog to the form RunServices expects: trace number 0, and the text's
// length as the index of its last character, -1 for an empty text.
bool RunAddMarker(int32_t kind, double time, const char* text, char* reply, int high) {
  int32_t index = 0;
  return AddMarker_MarkerDialog(uint8_t(kind), 0, time, text, int(std::strlen(text)) - 1, index,
                                reply, high);
}

}  // namespace

bool AddMarker_MarkerDialog(uint8_t kind, int32_t number, double time, const char* text,
                            int high, int32_t& index, char* error, int errorHigh) {
  // Errors are collected locally first, because the caller may pass no error buffer.
  char message[128] = {};
  const bool ok =
      AddStoredMarker_MarkerProcs(MarkerKind(kind), number, time, text, high, index, message);
  if (!ok) {
    if (error != nullptr && errorHigh >= 0)
      Assign_Strings(error, errorHigh, message, int(sizeof message) - 1);
    return false;
  }
  // A window that shows no marker (none was there, or it stepped past the last) shows the new
  // one, whoever made it, as it shows a marker added in it. A marker landing before the shown
  // one (equal times go behind it) pushes that one place on: the index follows, so that an
  // edit changes the marker the window shows.
  const int32_t before = GetEntries_MarkerProcs() - 1;
  if (Selected_4 < 0 || Selected_4 >= before) {
    Selected_4 = index;
    // With the window closed the index alone is remembered, and Initialize_MarkerDialog shows that
    // marker later.
    if (D()->Open) Select_17(index);
  } else if (index <= Selected_4) {
    // Showing index 2 while a marker lands at 1 moves the selection to 3. An equal index counts as
    // well, since the new marker has then taken the shown one's place.
    ++Selected_4;
  }
  // Needed even when the shown marker did not move, because the total in the index text has grown.
  if (D()->Open) {
    ArrowEnabling_13();
    IndexText_12();
    Redraw(kOldMarkerIndex);
  }
  return true;
}

// Returns the window to the first marker of the current file with empty entry fields. While it is
// closed only the selection and the two texts are reset.
void Reset_MarkerDialog() {
  Selected_4 = -1;
  NewText_2[0] = '\0';
  OldText_3[0] = '\0';
  if (!D()->Open) return;
  NewTime_5[0] = '\0';
  OldTime_6[0] = '\0';
  FromSweepText_12[0] = '\0';
  NewTrace_8 = 0;
  OldTrace_9 = 0;
  // Comes after the clearing, as it fills the old text, time and trace again from the file.
  Select_17(0);
  GroupEnabling_14();
  ArrowEnabling_13();
  if (D()->Shown) Update_ModDialog(D());
}

void InitModule_MarkerDialog() {
  Selected_4 = -1;
  NewText_2[0] = OldText_3[0] = NewTime_5[0] = OldTime_6[0] = '\0';
  IndexText_7[0] = '\0';
  NewTrace_8 = OldTrace_9 = SwitchChoice_10 = 0;
  FromSweepTime_11 = 0;
  FromSweepText_12[0] = '\0';
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : Items_1) i = nullptr;
  // Lets run code add markers without knowing this window; the service works whether or not the
  // window is open.
  qm::RunServices.addMarker = RunAddMarker;
}

void Shutdown_MarkerDialog() { Shutdown_ModDialog(D()); }

bool Initialize_MarkerDialog() {
  // Opening twice is harmless: an open window is left as it is.
  if (D()->Open) return true;
  SettingsRecord& s = Settings_Setup;
  // A stored position of 0 counts as none. The window then goes to the control window's left edge
  // and 23 below its bottom: a top of 40 and a height of 200 give 263.
  const int16_t left = s.MarkerLeft != 0 ? s.MarkerLeft : s.CtrlLeft;
  const int16_t top =
      s.MarkerTop != 0 ? s.MarkerTop : int16_t(s.CtrlTop + s.CtrlHeight + 23);
  if (!InitializeRecord_ModDialogUt(D(), Items_1, true, true, "Markers", "Markers",
                                    s.DialogFont, s.DialogFontSize, kItems, left,
                                    int16_t(top + kHeight), kWidth, kHeight, 900)) {
    OK_Alert("Cannot setup Markers Dialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_32, CreateLists_33, true, true, false,
                            s.MarkerShow, false, "M")) {
    // At this point the record has been set up, so it is shut down again before reporting the
    // failure.
    Shutdown_ModDialog(D());
    OK_Alert("Cannot initialize Markers Dialog");
    return false;
  }
  // This window is made the current dialog just while its procedures are bound; the one before is
  // put back afterwards.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_37();
  DialogPtr_ModDialog = previous;
  GroupEnabling_14();
  // Keeps a selection made while the window was closed, for instance by an added marker.
  Select_17(Selected_4 < 0 ? 0 : Selected_4);
  IndexText_12();
  // Repeated here because Select_17 does not set the arrows when it finds no marker to show.
  ArrowEnabling_13();
  StoreAndAlert_ModDialog(D(), "Markers");
  return true;
}

// These calls lead to the same handlers as the window's items, so other code gets the same checks,
// alerts and selection changes as a click.
int32_t qm::markers::Selected() { return Selected_4; }
// Hands out the live buffer, not a copy: text written here is what Add_18 stores, and it must fit
// in 79 characters and a closing zero.
char* qm::markers::NewText() { return NewText_2; }
char* qm::markers::OldText() { return OldText_3; }
void qm::markers::Add() { Add_18(); }
void qm::markers::FromSweep() { FromSweep_19(); }
void qm::markers::Previous() { Previous_20(); }
void qm::markers::Next() { Next_21(); }
void qm::markers::Delete() { Delete_22(); }
void qm::markers::Change() { Change_23(); }
void qm::markers::ShowSweep() { ShowSweep_25(); }
void qm::markers::ShowMarker() { ShowMarker_24(); }
void qm::markers::List() { List_26(); }
void qm::markers::Copy() { Copy_27(); }
void qm::markers::Select(int32_t n) { Select_17(n); }
