/*
 * Runs the dialog that edits how traces and trace buffers are drawn, one row per slot, with most
 * choices packed as bits into Settings_Setup.DrawKind. TakeSettings_11 unpacks those words into
 * the arrays the row items are bound to; the Changed and Extend procedures pack a choice back at
 * once, so the settings are current before the picture is. Repaint brings the picture up to date,
 * and Done, closing and switching windows call it when ParamsModified_3 is set.
 * InitModule_TraceProperty resets the state, Initialize_TraceProperty then builds the window for
 * the number of trace rows set at that moment, and Show_TraceProperty needs that window open.
 */
#include "TraceProperty.h"

#include <algorithm>
#include <string>

#include "Alert.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "MenuProcs.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OsciDialog.h"
#include "SettingsRecord.h"
#include "StateRecord.h"

using namespace qm::trace_property;

namespace {

constexpr int32_t kLastTrace = 32;
// Buffers share the slot numbering with the traces: slots 1 to 32 are traces, and buffer k has
// slot 32 + k, so one loop from 1 to 36 covers both.
constexpr int32_t kFirstBuffer = 33, kLastBuffer = 36;
// The flags of a slot occupy separate bits of one word, so each can change without the others. The
// word 0x1045, for instance, reads as shown (0x0001), vectors (0x0004), marker entry 3 (bit 6,
// 0x0040) and trace buffer entry 2 (2 << 11 = 0x1000).
constexpr uint16_t kShowBit = 1u << 0, kVectorBit = 1u << 2, kCenterBit = 1u << 3,
                   kRefCorrBit = 1u << 10;
constexpr uint16_t kMarkerBits = 0x03F0;  // bits 4 .. 9
constexpr uint16_t kTBufferBits = 0x3800; // bits 11 .. 13
constexpr uint8_t kByName = 1;

// Geometry in layout units: rows 18 apart below the Extend row, the columns left to right.
constexpr int16_t kRowPitch = 18, kRowHeight = 16, kFirstRowBottom = 46;
constexpr int16_t kLabelLeft = 8, kLabelWidth = 96;
constexpr int16_t kShowLeft = 108, kShowWidth = 60;
constexpr int16_t kVectorLeft = 172, kVectorWidth = 72;
constexpr int16_t kMarkerLeft = 248, kMarkerWidth = 120;
constexpr int16_t kRefCorrLeft = 374, kRefCorrWidth = 128;
constexpr int16_t kCenterLeft = 506, kCenterWidth = 66;
constexpr int16_t kTBufferLeft = 576, kTBufferWidth = 136;
constexpr int16_t kWidth = 720;

DialogRecord Dialog_1 = {};
// Indexed by item number, hence one element more than kItems.
DialogItem* Items_2[kItems + 1];
// Set by BeforeExecute_28 when a settings item is about to execute, cleared by Repaint and when
// the window is shown again.
bool ParamsModified_3 = false;
// The trace rows the window was built with (its "ShownTraces" of that moment).
int32_t Rows_4 = 0;
// The values the row items are bound to, indexed by slot.
bool Show_5[kLastBuffer + 1];
bool Vector_6[kLastBuffer + 1];
uint8_t Marker_7[kLastBuffer + 1];
// This array and the next two end at slot 32, because buffer rows have no such items: a buffer
// slot must not be used as an index here.
bool RefCorr_8[kLastTrace + 1];
bool Center_9[kLastTrace + 1];
uint8_t TBuffer_10[kLastTrace + 1];

// Returns a reference into the settings, so assigning to it changes them directly. The slot is not
// checked; callers here pass 1 to 36.
uint16_t& Word(int32_t slot) { return Settings_Setup.DrawKind[slot]; }

void SetBit(int32_t slot, uint16_t bit, bool on) {
  Word(slot) = uint16_t(on ? Word(slot) | bit : Word(slot) & ~bit);
}

// The marker entry of a flag word: 1 .. 6 for the first of bits 4 .. 9 that is set, else 0.
uint8_t MarkerEntry(uint16_t word) {
  // With several marker bits set the lowest wins: for 0x0140 (bits 6 and 8) the loop stops at bit
  // 6 and gives 3.
  for (int bit = 4; bit <= 9; ++bit)
    if ((word & (1u << bit)) != 0) return uint8_t(bit - 3);
  return 0;
}

// Clears all six marker bits before setting one, so a slot never keeps two markers. Entry 3 sets
// bit 6 (0x0040); entry 0, or one above 6, leaves the slot without a marker.
void SetMarker(int32_t slot, uint8_t entry) {
  uint16_t w = uint16_t(Word(slot) & ~kMarkerBits);
  if (entry >= 1 && entry <= 6) w = uint16_t(w | (1u << (3 + entry)));
  Word(slot) = w;
}

// Replaces the three-bit field as a whole; 0 means no correction. The mask with 7 keeps a larger
// entry from spilling into the bits above 13.
void SetTBuffer(int32_t slot, uint8_t entry) {
  Word(slot) = uint16_t((Word(slot) & ~kTBufferBits) | ((uint16_t(entry) & 7u) << 11));
}

// Trace slots above Rows_4 exist in the settings but have no items, so the gap between Rows_4 and
// 33 is excluded.
bool HasRow(int32_t slot) {
  return (slot >= 1 && slot <= Rows_4) || (slot >= kFirstBuffer && slot <= kLastBuffer);
}

// The row's bottom edge: trace rows first, then the buffer rows.
int16_t RowBottom(int32_t slot) {
  // The buffer rows close up to the last trace row. With Rows_4 = 5, slot 5 is row 4 (bottom 118)
  // and slot 33 is row 5 (bottom 136); slot 36 ends at 190, which puts the buttons at 220.
  const int32_t row = slot <= kLastTrace ? slot - 1 : Rows_4 + slot - kFirstBuffer;
  return int16_t(kFirstRowBottom + kRowPitch * row);
}

int16_t ButtonsBottom() { return int16_t(RowBottom(kLastBuffer) + 30); }

// Fills the row items from the settings and redraws the window when it is open.
void TakeSettings_11() {
  // Slots without a row are read too: the Extend procedures take their value from element 1 even
  // when the window has no trace rows.
  for (int32_t s = 1; s <= kLastBuffer; ++s) {
    const uint16_t w = Word(s);
    Show_5[s] = (w & kShowBit) != 0;
    Vector_6[s] = (w & kVectorBit) != 0;
    Marker_7[s] = MarkerEntry(w);
    if (s <= kLastTrace) {
      Center_9[s] = (w & kCenterBit) != 0;
      RefCorr_8[s] = (w & kRefCorrBit) != 0;
      TBuffer_10[s] = uint8_t(TBufferCorrIndex_TraceProperty(s));
    }
  }
  if (Dialog_1.Open) Update_ModDialog(&Dialog_1);
}

// The slot of the executing item of a column whose items start after base.
int32_t ActiveSlot(int32_t base) { return GetActiveItem_ModDialog(&Dialog_1) - base; }

// The bound variable already holds the new state when this runs; only the matching bit of the
// settings word is left to update. The slot comes from the item number, so HasRow guards both the
// array and the settings index.
void ShowChanged_12() {
  const int32_t s = ActiveSlot(kShowBase);
  if (HasRow(s)) SetBit(s, kShowBit, Show_5[s]);
}

void VectorChanged_13() {
  const int32_t s = ActiveSlot(kVectorBase);
  if (HasRow(s)) SetBit(s, kVectorBit, Vector_6[s]);
}

void MarkerChanged_14() {
  const int32_t s = ActiveSlot(kMarkerBase);
  if (HasRow(s)) SetMarker(s, Marker_7[s]);
}

void RefCorrChanged_15() {
  const int32_t s = ActiveSlot(kRefCorrBase);
  // Tested against Rows_4 instead of HasRow, which would also let the buffer slots 33 to 36
  // through, past the end of RefCorr_8.
  if (s >= 1 && s <= Rows_4) SetBit(s, kRefCorrBit, RefCorr_8[s]);
}

void CenterChanged_16() {
  const int32_t s = ActiveSlot(kCenterBase);
  if (s >= 1 && s <= Rows_4) SetBit(s, kCenterBit, Center_9[s]);
}

void TBufferChanged_17() {
  const int32_t s = ActiveSlot(kTBufferBase);
  if (s >= 1 && s <= Rows_4) SetTBuffer(s, TBuffer_10[s]);
}

// Extend: row 1's choice goes to every slot from 2 to last, slots without a row included.
void Extended(int32_t last, void (*write)(int32_t slot)) {
  // The write procedures read element 1 of the bound arrays while changing only the settings
  // words, so the source value stays the same through the loop. The arrays catch up in the
  // TakeSettings_11 call that follows.
  for (int32_t s = 2; s <= last; ++s) write(s);
  TakeSettings_11();
}

void ExtendShow_18() {
  Extended(kLastBuffer, [](int32_t s) { SetBit(s, kShowBit, Show_5[1]); });
}
void ExtendVector_19() {
  Extended(kLastBuffer, [](int32_t s) { SetBit(s, kVectorBit, Vector_6[1]); });
}
void ExtendMarker_20() {
  Extended(kLastBuffer, [](int32_t s) { SetMarker(s, Marker_7[1]); });
}
void ExtendCenter_21() {
  // Ends at the last trace row, unlike the three procedures above: centring, reference correction
  // and buffer correction have no buffer items, and trace slots without a row keep their own
  // choice.
  Extended(Rows_4, [](int32_t s) { SetBit(s, kCenterBit, Center_9[1]); });
}
void ExtendRefCorr_22() {
  Extended(Rows_4, [](int32_t s) { SetBit(s, kRefCorrBit, RefCorr_8[1]); });
}
void ExtendTBuffer_23() {
  Extended(Rows_4, [](int32_t s) { SetTBuffer(s, TBuffer_10[1]); });
}

void Repaint_24() { Repaint(); }

// Hides the window without shutting it down, so its items and bindings remain for the next
// Show_TraceProperty.
void Done_25() {
  if (ParamsModified_3) Repaint();
  Hide_ModDialog(&Dialog_1);
}

void SwitchToWindow_26() {
  // The list procedure can run before a choice is final; nothing is repainted or switched until
  // the selection has finished.
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  if (ParamsModified_3) Repaint();
  if (const DialogItem* it = Items_2[kWindowSwitch]; it != nullptr && it->Variable != nullptr)
    qm::Switcher.listSwitch(*static_cast<const uint8_t*>(it->Variable));
}

// Does nothing on purpose: the scaling lists are bound to Settings_Setup.TBufScale itself, so the
// choice is already stored. SyncTBufScale_TraceProperty acts on it at the next Repaint.
void StoredDirectly_27() {}

// Called before an item executes: TRUE keeps it from executing. Every change of a row marks
// the settings modified, so Done and closing repaint.
bool BeforeExecute_28(int32_t item) {
  if (item < 1) return false;
  const DialogItem* it = qm::dialog::ItemOf(&Dialog_1, item);
  // An item that is missing, hidden or disabled is held back before the modified flag is touched,
  // so it cannot cause a repaint.
  if (it == nullptr || !it->Executable || !it->Visible || !it->Enabled) return true;
  if (item >= kExtendShow && item <= kLabelBase) ParamsModified_3 = true;
  return false;
}

void Activate_29() { DisableEditMenu_CopyToClipboard(); }

// Escape that no item took acts as Done and then brings the oscilloscope forward.
void NotProcessed_30(KeyCode& key, uint8_t& character, ModifierSet&) {
  if (key != 2 || character != 27) return;
  key = 1;
  Done_25();
  if (Dialog_OsciDialog.Open) (void)BringToFront_ModDialog(&Dialog_OsciDialog);
}

// Brings pending changes to the picture before the window goes; the result is true in either case.
bool Close_31(int32_t) {
  if (ParamsModified_3) Repaint();
  return true;
}

// Entering icon configuration or macro recording (5) hides the "Switch to" list; leaving it
// (6) brings the list back.
bool Broadcast_32(int32_t message) {
  switch (message) {
    case 2:
      SetColors_DialogUt(&Dialog_1, nullptr);
      Update_ModDialog(&Dialog_1);
      break;
    case 5:
    case 6: {
      // MoveHideIcon_DialogUt is given no dialog, so the current dialog pointer is set to this
      // window for the call and put back afterwards.
      DialogRecord* const previous = DialogPtr_ModDialog;
      DialogPtr_ModDialog = &Dialog_1;
      MoveHideIcon_DialogUt(kWindowSwitch, message == 6);
      DialogPtr_ModDialog = previous;
      if (message == 5)
        UpdateItem_ModDialog(&Dialog_1, kWindowSwitch);
      else
        Update_ModDialog(&Dialog_1);
      break;
    }
    default:
      (void)AnswerBroadcast_DialogUt(&Dialog_1, message, nullptr, nullptr, kWindowSwitch);
      break;
  }
  return true;
}

// Strings are passed with the index of their last character, not their length: "Show" goes with 3,
// and an empty text with -1.
void Text(int32_t item, uint8_t kind, const std::string& name, const std::string& text,
          int16_t left, int16_t bottom, int16_t width) {
  FillTextField_ModDialogUt(&Dialog_1, item, kind, name.c_str(), int(name.size()) - 1, kByName,
                            text.c_str(), int(text.size()) - 1, left, bottom, width, kRowHeight);
}

void FillRow(int32_t s) {
  // Buffers are numbered from 1 in their labels, so slot 34 reads "Buffer 2". Their Show, Vector
  // and Marker items are still named by slot ("Show34"), which keeps them distinct from those of
  // trace 2.
  const std::string n = std::to_string(s <= kLastTrace ? s : s - kLastTrace);
  const int16_t bottom = RowBottom(s);
  if (s <= kLastTrace) {
    char name[80] = {};
    TraceMenuIndex_to_Name_DialogUt(s - 1, "", name, 79);
    Text(kLabelBase + s, kTextItem, "Trace" + n, name, kLabelLeft, bottom, kLabelWidth);
  } else {
    Text(kLabelBase + s, kTextItem, "Buffer" + n, "Buffer " + n, kLabelLeft, bottom, kLabelWidth);
  }
  const std::string slot = std::to_string(s);
  Text(kShowBase + s, kCheckBoxItem, "Show" + slot, "Show", kShowLeft, bottom, kShowWidth);
  Text(kVectorBase + s, kCheckBoxItem, "Vector" + slot, "Vectors", kVectorLeft, bottom,
       kVectorWidth);
  Text(kMarkerBase + s, kListItem, "Marker" + slot, "", kMarkerLeft, bottom, kMarkerWidth);
  if (s <= kLastTrace) {
    Text(kRefCorrBase + s, kCheckBoxItem, "RefCorr" + n, "Ref. Series Corr.", kRefCorrLeft,
         bottom, kRefCorrWidth);
    Text(kCenterBase + s, kCheckBoxItem, "Center" + n, "Center", kCenterLeft, bottom,
         kCenterWidth);
    Text(kTBufferBase + s, kListItem, "TBuffer" + n, "", kTBufferLeft, bottom, kTBufferWidth);
  } else {
    // The scaling list takes the place of two trace columns: 128 + 66 plus the gap of 4 gives 198,
    // ending at 572 like the Center column.
    Text(kTBufScaleBase + s - kLastTrace, kListItem, "TBufScale" + n, "", kRefCorrLeft, bottom,
         kRefCorrWidth + kCenterWidth + 4);
  }
}

void Fill_33() {
  constexpr int16_t top = 22;
  Text(kCopyToAll, kTextItem, "CopyToAll", "Copy 1. to all", kLabelLeft, top, kLabelWidth);
  Text(kExtendShow, kButtonItem, "ExtendShow", "Extend", kShowLeft, top, kShowWidth);
  Text(kExtendVector, kButtonItem, "ExtendVector", "Extend", kVectorLeft, top, kVectorWidth);
  Text(kExtendMarker, kButtonItem, "ExtendMarker", "Extend", kMarkerLeft, top, kMarkerWidth);
  Text(kExtendRefCorr, kButtonItem, "ExtendRefCorr", "Extend", kRefCorrLeft, top, kRefCorrWidth);
  Text(kExtendCenter, kButtonItem, "ExtendCenter", "Extend", kCenterLeft, top, kCenterWidth);
  Text(kExtendTBuffer, kButtonItem, "ExtendTBuffer", "Extend", kTBufferLeft, top,
       kTBufferWidth);
  for (int32_t s = 1; s <= Rows_4; ++s) FillRow(s);
  for (int32_t s = kFirstBuffer; s <= kLastBuffer; ++s) FillRow(s);
  const int16_t bottom = ButtonsBottom();
  FillTextField_ModDialogUt(&Dialog_1, kDone, kButtonItem, "Done", kByName, "Done", kLabelLeft,
                            bottom, 80, 20);
  FillTextField_ModDialogUt(&Dialog_1, kRepaint, kButtonItem, "Repaint", kByName, "Repaint",
                            int16_t(kLabelLeft + 90), bottom, 80, 20);
  FillTextField_ModDialogUt(&Dialog_1, kWindowSwitch, kListItem, "WindowSwitch", kByName, "",
                            int16_t(kWidth - 168), bottom, 160, 20);
  SetColors_DialogUt(&Dialog_1, nullptr);
}

void Entry(int32_t item, const std::string& text) {
  AddListItem_ModDialogUt(&Dialog_1, item, text.c_str(), int(text.size()) - 1);
}

void Lists_34() {
  // The position in this list is the value MarkerEntry and SetMarker use: entry 0 is no marker,
  // entries 1 to 6 stand for bits 4 to 9. Reordering the names would change what stored settings
  // show.
  static const char* const kMarkers[] = {"No Marker",      "Marker Point", "Marker Plus",
                                         "Marker Star",    "Marker Diamond", "Marker Cross",
                                         "Marker Square"};
  auto markers = [](int32_t s) {
    CreateMenuList_ModDialogUt(&Dialog_1, kMarkerBase + s, "");
    for (const char* m : kMarkers) Entry(kMarkerBase + s, m);
  };
  for (int32_t s = 1; s <= Rows_4; ++s) {
    markers(s);
    CreateMenuList_ModDialogUt(&Dialog_1, kTBufferBase + s, "");
    Entry(kTBufferBase + s, "No TBuffer Corr.");
    for (int k = 1; k <= 4; ++k) Entry(kTBufferBase + s, "TBuffer" + std::to_string(k) + " Corr.");
  }
  for (int32_t k = 1; k <= 4; ++k) {
    markers(kLastTrace + k);
    CreateMenuList_ModDialogUt(&Dialog_1, kTBufScaleBase + k, "");
    // Entry 0 leaves the buffer its own scaling, and entry j is trace slot j, the meaning
    // SyncTBufScale_TraceProperty gives to TBufScale.
    Entry(kTBufScaleBase + k, "Use Separate Scaling");
    for (int32_t j = 1; j <= Rows_4; ++j)
      Entry(kTBufScaleBase + k, "Use Trace" + std::to_string(j) + " Scaling");
  }
  qm::Switcher.createMenuList(&Dialog_1, kWindowSwitch);
}

// Skips items that do not exist or are not visible, so the element of Items_2 is read only once
// ItemOf has found the item.
void Bind(int32_t item, void* variable, DialogProc execute) {
  if (qm::dialog::ItemOf(&Dialog_1, item) != nullptr && Items_2[item]->Visible)
    FillProcField_ModDialogUt(&Dialog_1, item, variable, execute, nullptr);
}

// The items keep pointers to the bound variables, which therefore have to outlive the window; the
// arrays here and the settings are static storage.
void BindProcs_35() {
  Bind(kDone, nullptr, Done_25);
  // Only in front: hidden, the window stays open, and its Done would take every Return.
  SetCommandKey_ModDialogUt(&Dialog_1, kDone, 2, char(13), 0, true, true);
  Bind(kRepaint, nullptr, Repaint_24);
  Bind(kExtendShow, nullptr, ExtendShow_18);
  Bind(kExtendVector, nullptr, ExtendVector_19);
  Bind(kExtendMarker, nullptr, ExtendMarker_20);
  Bind(kExtendCenter, nullptr, ExtendCenter_21);
  Bind(kExtendRefCorr, nullptr, ExtendRefCorr_22);
  Bind(kExtendTBuffer, nullptr, ExtendTBuffer_23);
  for (int32_t s = 1; s <= kLastBuffer; ++s) {
    if (!HasRow(s)) continue;
    Bind(kShowBase + s, &Show_5[s], ShowChanged_12);
    Bind(kVectorBase + s, &Vector_6[s], VectorChanged_13);
    Bind(kMarkerBase + s, &Marker_7[s], MarkerChanged_14);
    if (s <= kLastTrace) {
      Bind(kRefCorrBase + s, &RefCorr_8[s], RefCorrChanged_15);
      Bind(kCenterBase + s, &Center_9[s], CenterChanged_16);
      Bind(kTBufferBase + s, &TBuffer_10[s], TBufferChanged_17);
    }
  }
  for (int32_t k = 1; k <= 4; ++k)
    Bind(kTBufScaleBase + k, &Settings_Setup.TBufScale[k - 1], StoredDirectly_27);
  Bind(kWindowSwitch, nullptr, SwitchToWindow_26);
  // Choosing the entry already shown switches too.
  if (DialogItem* it = qm::dialog::ItemOf(&Dialog_1, kWindowSwitch)) it->ClickExecutes = true;
  SetProcs_ModDialog(&Dialog_1, BeforeExecute_28, NoItem_ModDialogUt, Activate_29,
                     NoProc_ModDialogUt, NoKey_ModDialogUt, NotProcessed_30, NoKey_ModDialogUt,
                     NoProc_ModDialogUt, Close_31, Broadcast_32, ReturnTRUE_ModDialogUt);
}

void NotInitialized() {
  Beep_Alert();
  OK_Alert("Trace properties dialog not initialized!");
}

}  // namespace

// Gives the three-bit field of bits 11 to 13, for example 2 for the word 0x1005. A slot outside
// the settings array gives 0, the same as no correction.
int32_t TBufferCorrIndex_TraceProperty(int32_t traceCount) {
  if (traceCount < 0 || traceCount >= kTraceSlots_Setup) return 0;
  return (Settings_Setup.DrawKind[traceCount] >> 11) & 7;
}

// Copies the range, gain, offset and automatic flags of the chosen trace into the buffer's slot:
// TBufScale[1] = 3 copies slot 3 to slot 34. It is a copy, not a link, so it has to run again
// after the trace's scaling changes. The buffer's former values are overwritten, and going back to
// separate scaling keeps those copied last.
void SyncTBufScale_TraceProperty() {
  SettingsRecord& s = Settings_Setup;
  for (int b = 0; b < 4; ++b) {
    const int from = s.TBufScale[b];
    const int to = 33 + b;
    if (from < 1 || from >= kTraceSlots_Setup) continue;
    s.FixedYmin[to] = s.FixedYmin[from];
    s.FixedYmax[to] = s.FixedYmax[from];
    s.DispGain[to] = s.DispGain[from];
    s.DispOffset[to] = s.DispOffset[from];
    s.AutoGain[to] = s.AutoGain[from];
    s.AutoOffset[to] = s.AutoOffset[from];
  }
}

void InitModule_TraceProperty() {
  Dialog_1 = DialogRecord{};
  ClearRecord_ModDialogUt(&Dialog_1);
  for (DialogItem*& it : Items_2) it = nullptr;
  ParamsModified_3 = false;
  Rows_4 = 0;
  std::fill(std::begin(Show_5), std::end(Show_5), false);
  std::fill(std::begin(Vector_6), std::end(Vector_6), false);
  std::fill(std::begin(Marker_7), std::end(Marker_7), uint8_t(0));
  std::fill(std::begin(RefCorr_8), std::end(RefCorr_8), false);
  std::fill(std::begin(Center_9), std::end(Center_9), false);
  std::fill(std::begin(TBuffer_10), std::end(TBuffer_10), uint8_t(0));
}

void Shutdown_TraceProperty() { Shutdown_ModDialog(&Dialog_1); }

bool Initialize_TraceProperty() {
  // An open window is left as it is, so a changed ShownTraces has no effect on the rows until the
  // window is shut down and initialized again.
  if (Dialog_1.Open) return true;
  const SettingsRecord& s = Settings_Setup;
  // Must come before the height: ButtonsBottom depends on Rows_4. Five shown traces give 220 + 10
  // = 230.
  Rows_4 = std::clamp<int32_t>(s.ShownTraces, 0, kLastTrace);
  const int16_t height = int16_t(ButtonsBottom() + 10);
  bool ok = InitializeRecord_ModDialogUt(&Dialog_1, Items_2, false, true, "Trace Properties",
                                         "TrProperties", s.DialogFont, s.DialogFontSize,
                                         int16_t(kItems), 40, int16_t(40 + height), kWidth,
                                         height, 0);
  if (ok)
    ok = Initialize_ModDialog(&Dialog_1, 0, Fill_33, Lists_34, true, true, false, false, false,
                              "TrProperties");
  if (!ok) {
    Shutdown_ModDialog(&Dialog_1);
    NotInitialized();
    // The result is true after a failure as well, so it does not tell whether the window exists;
    // Show_TraceProperty looks at Dialog_1.Open for that.
    return true;
  }
  BindProcs_35();
  TakeSettings_11();
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(&Dialog_1, "TrProperties");
  return true;
}

void Show_TraceProperty() {
  if (!Dialog_1.Open) {
    NotInitialized();
    return;
  }
  ParamsModified_3 = false;
  if (!BringToFront_ModDialog(&Dialog_1)) {
    Beep_Alert();
    OK_Alert("Trace properties dialog: BringToFront failed!");
    return;
  }
  // The settings may have changed while the window was hidden, so the items are read afresh.
  TakeSettings_11();
}

namespace qm::trace_property {

DialogRecord* Record() { return &Dialog_1; }

DialogItem* Item(int32_t item) { return qm::dialog::ItemOf(&Dialog_1, item); }

bool ParamsModified() { return ParamsModified_3; }

void Repaint() {
  // Comes before the redraw so that the buffers are drawn with the current scaling of the traces
  // they follow.
  SyncTBufScale_TraceProperty();
  int32_t first = 0;
  for (int32_t s = 1; s <= kLastBuffer; ++s) {
    // A shown trace with neither lines, centring nor a marker would not be seen.
    if ((Word(s) & 0x03FF) == kShowBit) Word(s) = uint16_t(Word(s) | kVectorBit);
    if (first == 0 && (Word(s) & kShowBit) != 0) first = s;
  }
  // Stays 0 when no slot is shown, and can be a buffer slot (33 to 36) when no trace is.
  State_StimBase.FirstShownTrace = first;
  ParamsModified_3 = false;
  // The loop may have switched vectors on, a word of 0x0001 becoming 0x0005, so the check boxes
  // are refreshed to match.
  TakeSettings_11();
  Repaint_MenuProcs(false);
}

}  // namespace qm::trace_property
