// The protocol editor window's layout: the frame (protocol selector, event list, protocol and
// event buttons, the parameter area and the status lines) and one parameter pane per group of
// event kinds, all panes stacked on the same area right of the event list. Which pane shows,
// and what its items are bound to, is decided when the current event changes; the layout only
// defines the items. Choices that depend on the program kind, the configuration or the
// amplifier are made here once, for the life of the window.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "DialogUt.h"
#include "Fonts.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFill.h"
#include "ScanningLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"

namespace {

// The size the layout is drawn for; a stored window size moves the items from it.
constexpr int32_t kDesignWidth = 620;
// The frame nearly fills this size: its rightmost items end at 619 (309 + 310) and its lowest at
// 444. MoveItems_ProtFill gets both numbers beside the stored window size, so they have to stay in
// step with the coordinates in the tables below.
constexpr int32_t kDesignHeight = 446;
// The height of an ordinary one-line item, and the default of Row, so a table row states a height
// only when it differs.
constexpr int16_t kRow = 14;
// Named because two places must agree on it: the row in FillStatusLines_7 that defines the item
// and the call in FillDialog_ProtFill that hides it.
constexpr int32_t kWindowSwitch = 458;
constexpr uint8_t kPlain = 0;
constexpr uint8_t kBold = qm::platform::kFaceBold;

DialogRecord* D() { return &Dialog_ProtDialog; }
// The result can be null, so the callers here test it before they touch a field of the item.
DialogItem* Item(int32_t item) { return qm::dialog::ItemOf(D(), item); }
// Gives the index of the last character, not the length: "STEP" gives 3 and an empty text gives
// -1. The cast comes before the subtraction because the unsigned length 0 less 1 would wrap round
// to a huge number.
int High(const char* s) { return int(std::strlen(s)) - 1; }

// Defined by exclusion: a program kind that is neither potentiostat nor board-only takes the
// patch-clamp panes. The two "Blocking" labels compare with PatchClampKind_StimBase directly
// instead, so a further kind would get these panes but not those labels.
bool PatchClamp() {
  return ProgramKind_StimBase != PotentiostatKind_StimBase &&
         ProgramKind_StimBase != BoardOnlyKind_StimBase;
}
bool Potentiostat() { return ProgramKind_StimBase == PotentiostatKind_StimBase; }
bool BoardOnly() { return ProgramKind_StimBase == BoardOnlyKind_StimBase; }

// Values are shown centred in their boxes.
bool IsValueKind(uint8_t kind) {
  // Check boxes, switches, buttons, plain texts and user items are left out and keep the
  // justification they were defined with, unless their table row asks for another.
  return kind == kFramedTextItem || kind == kDragItem || kind == kEditTextItem ||
         kind == kListItem;
}

// ---- the three ways an item is defined --------------------------------------------------------

// With the framework's defaults for the kind; no macro action.
void FillTextField_32(int32_t item, uint8_t kind, const char* name, const char* text,
                      int32_t left, int32_t bottom, int32_t width, int32_t height) {
  // The 0 after the name is the macro flag; FillMacroTextField_33 passes 1 there and is otherwise
  // the same, so a change to one of the two belongs in the other as well.
  FillTextField_ModDialogUt(D(), item, kind, name, High(name), 0, text, High(text),
                            int16_t(left), int16_t(bottom), int16_t(width), int16_t(height));
  // The fill call has no argument for justification, so it is set on the finished item. 1 means
  // centred, the same code that kCentred writes in Define_1.
  if (DialogItem* i = Item(item); i != nullptr && IsValueKind(kind)) i->Justification = 1;
}

// The same, and using the item is recorded as a macro action.
void FillMacroTextField_33(int32_t item, uint8_t kind, const char* name, const char* text,
                           int32_t left, int32_t bottom, int32_t width, int32_t height) {
  FillTextField_ModDialogUt(D(), item, kind, name, High(name), 1, text, High(text),
                            int16_t(left), int16_t(bottom), int16_t(width), int16_t(height));
  if (DialogItem* i = Item(item); i != nullptr && IsValueKind(kind)) i->Justification = 1;
}

// With its own text offset, baseline and face at the dialog font size; the colours come when
// the layout ends.
void FillItemField_31(int32_t item, uint8_t kind, const char* name, const char* text,
                      int32_t left, int32_t bottom, int32_t width, int32_t height,
                      int32_t textOffset, int32_t baseline, uint8_t style) {
  // Unlike the two functions above, this call takes the justification itself, so nothing has to be
  // corrected afterwards. The zeros at the end are placeholders for the colours, which
  // SetColors_DialogUt supplies once all items exist.
  FillItemField_ModDialogUt(D(), item, kind, name, High(name), 0, text, High(text),
                            int16_t(left), int16_t(bottom), int16_t(width), int16_t(height),
                            int16_t(textOffset), int16_t(baseline), Settings_Setup.DialogFontSize,
                            style, IsValueKind(kind) ? 1 : 0, false, 0, 0, 0);
}

// ---- table rows -------------------------------------------------------------------------------

enum Def : uint8_t { P, M, S };
// kKeep leaves what the definition chose: centred for value kinds, and otherwise the result of the
// fill call. The other three force a justification in Define_1, whatever the kind of the item.
enum Justify : uint8_t { kKeep, kLeft, kCentred, kRight };

// One item as a line of a table, in the coordinates of the design size. An item reaches from
// bottom - height up to bottom, so the event list with bottom 426 and height 402 starts at 24.
struct Row {
  // The item number is the identity of the item throughout the dialog. Two variants of a pane may
  // share a number, but then only one of them may be defined for a given program and
  // configuration.
  int16_t number;
  const char* name;
  uint8_t kind;
  const char* text;
  int16_t left, bottom, width;
  // P uses the framework's defaults, M does the same and records the use as a macro action, and S
  // brings its own text offset and baseline.
  Def def = P;
  int16_t offset = 0, baseline = 0;  // S rows
  uint8_t style = kPlain;
  Justify justify = kKeep;
  // This comes last, so a row with a special height must spell out every field before it. In P and
  // M rows the offset and baseline are then written as 0, 0 and are not used.
  int16_t height = kRow;
};

// Defines the item by the way its row names, then applies what that way cannot express. The
// corrections have to follow the definition, because they are written into the finished item.
void Define_1(const Row& r) {
  switch (r.def) {
    case P:
      FillTextField_32(r.number, r.kind, r.name, r.text, r.left, r.bottom, r.width, r.height);
      break;
    case M:
      FillMacroTextField_33(r.number, r.kind, r.name, r.text, r.left, r.bottom, r.width,
                            r.height);
      break;
    case S:
      FillItemField_31(r.number, r.kind, r.name, r.text, r.left, r.bottom, r.width, r.height,
                       r.offset, r.baseline, r.style);
      break;
  }
  DialogItem* i = Item(r.number);
  // Without an item there is nothing to correct, so the row ends here and Define_2 goes on with
  // the next one.
  if (i == nullptr) return;
  // S rows have already handed their face to FillItemField_31. For P and M rows a plain style
  // means "not stated", so the face from the framework is kept.
  if (r.def != S && r.style != kPlain) i->Style = r.style;
  // An explicit choice overrides the centring of value kinds: the event list is a framed text and
  // would be centred, but its row says kLeft.
  switch (r.justify) {
    case kKeep: break;
    case kLeft: i->Justification = 0; break;
    case kCentred: i->Justification = 1; break;
    case kRight: i->Justification = 2; break;
  }
}

// Rows are defined in the order written. A table split by a condition is therefore passed as
// several calls, with the optional rows between them.
void Define_2(std::initializer_list<Row> rows) {
  for (const Row& r : rows) Define_1(r);
}

// Short names for the kinds keep the tables in columns. The drag kind is D_ here because D is
// already the function that returns the dialog.
constexpr uint8_t B = kButtonItem, SW = kSwitchItem, C = kCheckBoxItem, MC = kMultiCheckItem,
                  T = kTextItem, FT = kFramedTextItem, D_ = kDragItem, E = kEditTextItem,
                  L = kListItem, U = kUserItem;

// ---- the frame --------------------------------------------------------------------------------

void FillSelector_3() {
  // The numbers 4 to 15 between these buttons and the index field belong to the six protocol
  // slots, which the loop below defines in pairs.
  Define_2({{16, "ProtBegin", B, "", 4, 19, 15, M}, {17, "ProtPageLeft", B, "", 19, 19, 15, M}});
  // Slot k takes the even number 2 + 2k for its switch and the next odd one for its number label,
  // at a pitch of 85. Slot 1 is items 4 and 5 with the switch at 53; slot 6 is items 14 and 15
  // with the switch at 478, ending at 545 just before the index field at 548.
  for (int32_t k = 1; k <= 6; ++k) {
    const std::string number = std::to_string(k);
    const std::string pr = "Pr" + number;
    const std::string header = pr + "H";
    const int32_t left = 85 * (k - 1);
    FillMacroTextField_33(2 + 2 * k, SW, pr.c_str(), "", 53 + left, 19, 67, kRow);
    // Row stores bare pointers, so the strings for name and text are locals that outlive the call.
    // The int16_t casts are needed because braces do not allow a narrowing conversion from a
    // computed int32_t.
    Define_1({int16_t(3 + 2 * k), header.c_str(), T, number.c_str(), int16_t(35 + left), 20, 17,
              S, 1, 12, kBold, kRight, 16});
  }
  Define_2({{3, "ProtIndex", D_, "", 548, 19, 35, M},
            {18, "ProtPageRight", B, "", 585, 19, 15, M},
            {19, "ProtEnd", B, "", 600, 19, 15, M}});
}

// The list has its own font and size from the settings, apart from the dialog font that the other
// items use.
void FillEventList_4() {
  const int16_t size = Settings_Setup.ProtListFontSize;
  // The baseline follows the list font size, so a size of 9 puts it at 11. A fixed baseline would
  // misplace the first line as soon as the setting changes.
  Define_1({1, "List", FT, "", 4, 426, 279, S, 4, int16_t(size + 2), kPlain, kLeft, 402});
  if (DialogItem* list = Item(1)) {
    // FillItemField_31 has just filled the item with the dialog font size, so font, size and line
    // spacing are replaced together here. The spacing is derived from the same size; changing one
    // without the other would make lines overlap or drift apart.
    list->Font = Settings_Setup.ProtListFont;
    list->Size = size;
    list->LineSpacing = DefaultLineSpacing_ModDialogUt(size);
  }
  // The scroll column is one block: ScrollFrame reaches from 24 to 132, and the six buttons inside
  // it start at 24 (38 - 14) and end at 132. The gap from 68 to 88 separates the upper three from
  // the lower three.
  Define_2({{2, "Frame", U, "", 6, 0, 275, P, 0, 0, kPlain, kKeep, 1},
            {21, "Step", B, "STEP", 2, 444, 55, P, 0, 0, kBold},
            {20, "ToEnd", B, "TO END", 60, 444, 55, P, 0, 0, kBold},
            {22, "WriteEvents", SW, "Write", 118, 444, 75, M},
            {453, "ScrollFrame", U, "", 288, 132, 15, P, 0, 0, kPlain, kKeep, 108},
            {451, "Home", B, "", 288, 38, 15},
            {450, "DownPage", B, "", 288, 53, 15},
            {448, "Down", U, "", 288, 68, 15},
            {447, "Up", U, "", 288, 102, 15},
            {449, "UpPage", B, "", 288, 117, 15},
            {452, "End", B, "", 288, 132, 15}});
}

void FillProtocolButtons_5() {
  // ProtBack is the backdrop of the right-hand block: it covers 24 to 96 from 480 rightwards,
  // around the name field and the four buttons under it. Items moved in that block must stay
  // within it.
  Define_2({{23, "Load", B, "LOAD", 309, 41, 50, M, 0, 0, kBold},
            {24, "Merge", B, "MERGE", 362, 41, 55, M, 0, 0, kBold},
            {26, "Save", B, "SAVE", 420, 41, 50, P, 0, 0, kBold},
            {25, "Name", E, "", 487, 41, 122, M, 0, 0, kBold},
            {30, "New", B, "NEW", 487, 59, 60, P, 0, 0, kBold},
            {31, "Copy", B, "COPY", 550, 59, 60, P, 0, 0, kBold},
            {27, "MoveEvents", B, "MOVE", 487, 77, 60, P, 0, 0, kBold},
            {28, "Delete", B, "DELETE", 550, 77, 60, P, 0, 0, kBold},
            {33, "ProtBack", T, "", 480, 96, 139, S, 4, 15, kBold, kKeep, 72},
            {40, "RecordMacro", SW, "Record Macros", 309, 77, 108, P, 0, 0, kBold},
            {42, "ToggleRelative", SW, "Relative Value", 309, 94, 108, M},
            // Out of sight, kept for the macros that address it.
            {41, "Relative", SW, "Relative", -92, 94, 88, M}});
  // The label lies at 81 to 93, between the last button row, which ends at 77, and the lower edge
  // of ProtBack at 96. In other programs item 32 is not defined here.
  if (ProgramKind_StimBase == PatchClampKind_StimBase)
    Define_1({32, "BlockingProt", FT, "\"Blocking\" Protocol", 487, 93, 122, P, 0, 0, kPlain,
              kKeep, 12});
}

void FillEventBlock_6() {
  // EventF frames the event buttons from 99 to 138. RunBack and BackPane share one rectangle, 309
  // to 619 across and 141 to 390 down, which is the room that the parameter panes below have to
  // fit into.
  Define_2({{43, "EventF", T, "Events", 309, 138, 310, S, 4, 15, kBold, kKeep, 39},
            {34, "Event", FT, "", 359, 117, 58, P, 0, 0, kBold},
            {36, "InsertBefore", L, "", 421, 117, 96, P, 0, 0, kBold},
            {35, "InsertAfter", L, "", 519, 117, 96, P, 0, 0, kBold},
            {37, "DuplEvent", B, "Duplicate", 420, 135, 81, P, 0, 0, kBold},
            {38, "DelEvent", B, "Delete", 504, 135, 55, P, 0, 0, kBold},
            {39, "MoveEvent", B, "Move", 562, 135, 55, P, 0, 0, kBold},
            {48, "Skip", C, "Skip", 459, 166, 54, S, 1, 11, kBold},
            {47, "DelayH", T, "Delay", 518, 167, 98, P, 0, 0, kBold, kKeep, 16},
            {46, "Delay", D_, "", 559, 166, 53},
            // The panel shown while a protocol runs, and the background and caption of every
            // parameter pane, over the same area.
            {44, "RunBack", T, "Running ...", 309, 390, 310, S, 5, 11, kBold, kKeep, 249},
            {446, "BackPane", T, "", 309, 390, 310, S, 5, 11, kBold, kKeep, 249}});
  // Placed at 377 to 389, just above the lower edge of BackPane at 390, where it stays clear of
  // the pane items higher up. It too exists only for the patch-clamp program kind.
  if (ProgramKind_StimBase == PatchClampKind_StimBase)
    Define_1({45, "BlockingEvent", FT, "\"Blocking\" Event", 495, 389, 120, P, 0, 0, kPlain,
              kKeep, 12});
}

void FillStatusLines_7() {
  // These rows use the strip under the parameter area, which ends at 390. The captions are
  // right-aligned to end at 393, one point before their values begin at 394.
  Define_2({{455, "StatusH", T, "Repeat Status", 309, 408, 84, S, 4, 11, kPlain, kRight},
            {454, "Status", FT, "", 394, 408, 223},
            {457, "IfResultH", T, "IF etc. Result", 309, 423, 84, S, 4, 11, kPlain, kRight},
            {456, "IfResult", FT, "", 394, 423, 223},
            {kWindowSwitch, "WindowSwitch", L, "", 310, 441, 140, M}});
}

// ---- protocol sequence panes ------------------------------------------------------------------

void FillWaitPane_8() {
  // Several rows deliberately share one place: the new text and the duration both have their
  // caption at 329 and their field at 391 on the line with bottom 206, and the "Any Key" box
  // starts there as well. They are alternatives for different wait types, so whatever shows them
  // must not show them together.
  Define_2({{67, "WaitTypeH", T, "Wait Type", 329, 186, 60, S, 2, 11},
            {66, "WaitType", L, "", 391, 186, 80},
            {64, "WaitKey", U, "", 476, 186, 64, S, 5, 11},
            {65, "WaitAny", C, "Any Key", 391, 206, 82, S, 1, 11},
            {63, "WaitTextH", T, "New Text", 329, 206, 60, S, 2, 11},
            {62, "WaitText", E, "", 391, 206, 224, S, 5, 11},
            {69, "WaitDurH", T, "Duration", 329, 206, 60, S, 2, 11},
            {68, "WaitDur", D_, "", 391, 206, 80}});
}

void FillGotoMarkPane_9() {
  // The pane that sets a mark and the goto pane below look alike in caption and position, but they
  // have their own item numbers. Each can therefore be shown and bound without touching the other.
  Define_2({{138, "MarkH", T, "Mark", 329, 186, 34, S, 2, 11},
            {137, "Mark", E, "", 364, 186, 120}});
}

void FillGotoPane_10() {
  Define_2({{142, "GotoH", T, "Mark", 329, 186, 34, S, 2, 11},
            {141, "Goto", E, "", 364, 186, 120}});
}

void FillRepeatPane_11() {
  // Two columns: the mode with the repeat count under it on the left, and the duration with its
  // increment under it from 459 on.
  Define_2({{145, "RepeatMode", L, "", 329, 186, 120},
            {144, "RepeatNH", T, "No. of Repeats", 339, 206, 80, S, 2, 11},
            {143, "RepeatN", D_, "", 419, 206, 30},
            {147, "RepeatDurH", T, "Duration", 459, 186, 64, S, 2, 11},
            {146, "RepeatDur", D_, "", 521, 186, 50},
            {149, "RepeatDelH", T, "Increment", 459, 206, 64, S, 2, 11},
            {148, "RepeatDel", D_, "", 521, 206, 50}});
}

void FillSwitchPane_12() { Define_1({170, "SwitchW", L, "", 329, 186, 180}); }

void FillLaunchPane_13() {
  // Long texts use a pattern that recurs in other panes: the caption on one line and 17 points
  // below it a field 286 wide, which runs from 329 to 615 and so stays inside the pane.
  Define_2({{180, "LaunchNameH", T, "Application", 329, 186, 60, S, 4, 12},
            {179, "LaunchName", E, "", 329, 203, 286},
            {182, "LaunchArgsH", T, "Arguments", 329, 224, 60, S, 4, 12},
            {181, "LaunchArgs", E, "", 329, 241, 286}});
}

void FillMacroPane_14() {
  Define_2({{190, "MacroTextH", T, "Command", 329, 186, 60, S, 4, 12},
            {189, "MacroText", E, "", 329, 203, 286}});
}

void FillChainPane_15() {
  // The protocol name uses the full-width line, and the return choice, the edit button and the
  // list share the line under it.
  Define_2({{178, "ChainH", T, "Protocol Name", 329, 186, 96, S, 4, 12},
            {177, "Chain", FT, "", 329, 203, 286},
            {174, "ChainMode", C, "Return", 329, 222, 60},
            {176, "ChainEdit", B, "Edit Protocol", 395, 222, 80},
            {175, "ChainList", L, "", 483, 222, 120}});
}

void FillBreakPane_16() {
  Define_2({{269, "BreakTypeH", T, "Type", 329, 186, 40, S, 4, 12},
            {268, "BreakType", L, "", 371, 186, 100}});
}

void FillIfPane_17() {
  // The middle and right columns hold alternatives for different sources. IfKey, IfOp and IfCOp
  // overlap around 435 on one line, IfCText and IfRSource both begin at 497, and IfRChannel and
  // IfValue have the same box at 517. Showing two of such a group at once would draw one over the
  // other.
  Define_2({{283, "IfLSourceH", T, "Left Source", 315, 186, 90, S, 4, 12, kPlain, kCentred},
            {282, "IfLSource", L, "", 315, 206, 90},
            {281, "IfLChannel", L, "", 335, 222, 90},
            {299, "IfKeyH", T, "Key", 435, 186, 90, S, 4, 12},
            {298, "IfKey", U, "", 435, 206, 90},
            {280, "IfOp", L, "", 435, 206, 50},
            {296, "IfCOp", L, "", 415, 206, 72},
            {297, "IfCText", E, "", 497, 206, 118},
            {286, "IfRSourceH", T, "Right Source", 497, 186, 90, S, 4, 12, kPlain, kCentred},
            {285, "IfRSource", L, "", 497, 206, 90},
            {284, "IfRChannel", L, "", 517, 222, 90},
            {287, "IfValue", D_, "", 517, 222, 90},
            {289, "IfToleranceH", T, "+/-", 497, 238, 20, S, 2, 11},
            {288, "IfTolerance", D_, "", 517, 238, 90},
            {291, "IfBreakH", T, "Title", 329, 228, 60, S, 2, 11},
            {290, "IfBreak", E, "", 315, 245, 300},
            {293, "IfBtnBreakH", T, "Break Btn. Text", 329, 266, 100, S, 2, 11},
            {292, "IfBtnBreak", E, "", 315, 286, 80},
            {295, "IfBtnContinueH", T, "Continue Btn. Text", 329, 304, 100, S, 2, 11},
            {294, "IfBtnContinue", E, "", 315, 324, 80}});
}

// ---- acquisition and hardware panes -----------------------------------------------------------

void FillSequencePane_18() {
  // The pane starts at 329 and its last field ends at 279, well above the lower edge of the area,
  // which leaves room for further rows.
  Define_2({{54, "PGFEdit", B, "Edit PGF Template", 329, 188, 120},
            {53, "PGFList", L, "", 457, 188, 120},
            {52, "PGFNameH", T, "Sequence", 329, 209, 60, S, 2, 11},
            {51, "PGFName", FT, "", 394, 209, 80},
            {59, "PGFLabelH", T, "Label", 489, 209, 50, S, 2, 11},
            {58, "PGFLabel", E, "", 537, 209, 78},
            {61, "PGFCommentH", T, "Comment", 329, 224, 60, S, 2, 11},
            {60, "PGFComment", E, "", 329, 239, 286},
            {50, "PGFSetAvg", C, "Averages", 329, 259, 60, S, 1, 11},
            {49, "PGFAvg", D_, "", 394, 259, 80}});
  // Only the potentiostat program gets item 55, on the line of the averages. Code that addresses
  // it has to allow for the other programs, where this layout does not define it.
  if (Potentiostat()) Define_1({55, "PGFAdjust", C, "Auto Sample", 489, 259, 82, S, 1, 11});
  Define_2({{57, "PGFBreakKeyH", T, "Break Keys", 329, 279, 60, S, 2, 11},
            {56, "PGFBreakKey", E, "", 394, 279, 128}});
}

void FillAcquirePane_19() {
  // Both branches define items 73 and 70 in the same two boxes, with different names and captions.
  // Code that goes by number works in either program, while anything that goes by name has to know
  // which variant was built.
  if (PatchClamp())
    Define_2({{73, "ChangeRmemb", C, "Set It", 329, 184, 50, S, 1, 11},
              {70, "SetRmemb", C, "Update R-membrane and I-pipette", 381, 184, 190, S, 1, 11}});
  else
    Define_2({{73, "ChangeIOWin", C, "Set It", 329, 184, 50, S, 1, 11},
              {70, "SetIOWin", C, "Update I/O-Control Window", 381, 184, 190, S, 1, 11}});
  Define_2({{77, "ChangeWipe", C, "Set It", 329, 199, 50, S, 1, 11},
            {76, "WipeAtStart", C, "Wipe Display at Start", 381, 199, 180, S, 1, 11},
            {75, "ChangeWrite", C, "Set It", 329, 214, 50, S, 1, 11},
            {74, "EventsWrite", C, "Write Events to Notebook", 381, 214, 180, S, 1, 11},
            {72, "SetMinWait", C, "Set Min. Wait Time", 329, 229, 119, S, 1, 11},
            {71, "MinWaitTime", D_, "", 449, 229, 90}});
}

// The amplifier kinds of the state record: 0 the Galdo amplifier, 1 to 3 the Dunmar family.
void FillAmplifierPane_20() {
  // Amplifier kind and board setting are read once here, so a later change of the state record
  // does not alter the items until the layout is filled again. A board-only program enters neither
  // branch below and gets no items in this pane.
  const uint8_t amplifier = State_StimBase.AmplifierKind;
  const bool multi = State_StimBase.MultiAmplifiers;
  if (PatchClamp()) {
    Define_2({{88, "AmplTune", C, "Allow Tuning", 329, 170, 106, S, 1, 11},
              {89, "AmplDoMode", C, "Recording Mode", 329, 187, 106, S, 1, 11},
              {90, "AmplMode", L, "", 437, 186, 90},
              {85, "AmplDoVHold", C, "V-membrane", 329, 204, 106, S, 1, 11},
              {86, "AmplVHold", D_, "", 437, 204, 90},
              {83, "AmplCFast", C, "Auto C-fast", 329, 221, 88, S, 1, 11},
              {84, "AmplCSlow", C, "Auto C-slow", 329, 238, 88, S, 1, 11}});
    // The filter list exists for kinds 0, 1 and 3, so kind 2 leaves the line at 255 empty.
    if (amplifier == 0 || amplifier == 1 || amplifier == 3)
      Define_1({87, "AmplAFilter", L, "", 329, 255, 88, S, 1, 11});
    // Board and probe lists share the line at 274 but depend on separate conditions. With several
    // probes and a single amplifier, only the right half of that line is filled, from 493 on.
    if (multi)
      Define_2({{81, "AmplDoAmpl", L, "", 329, 274, 88, S, 1, 11},
                {80, "AmplBoard", L, "", 419, 274, 68}});
    // A single probe leaves nothing to choose, so both probe lists are left out.
    if (Settings_Setup.Probes > 1)
      Define_2({{79, "AmplPPosSet", L, "", 493, 274, 94}, {78, "AmplPPos", L, "", 589, 274, 24}});
  } else if (Potentiostat()) {
    // The same numbers show the same bytes of the event as in the patch-clamp variant.
    Define_2({{89, "AmplDoMode", C, "Set Amplifier Mode", 315, 188, 124, S, 1, 11},
              {90, "AmplMode", L, "", 440, 188, 90},
              {82, "AmplDoOCPSet", C, "OCP Set", 315, 206, 80, S, 1, 11},
              {85, "AmplDoVHold", C, "E-initial", 315, 224, 124, S, 1, 11},
              {86, "AmplVHold", D_, "", 440, 224, 90}});
    // Auto ranging and the auto filter belong to the Galdo amplifier.
    if (amplifier == 0) {
      // Item 83 is the auto-range box here and the C-fast box in the patch-clamp variant, so its
      // meaning has to be taken from the program kind. Item 84 has no counterpart in this branch.
      Define_2({{83, "AmplARange", C, "Auto Range Once", 315, 242, 108, S, 1, 11},
                {87, "AmplAFilter", L, "", 316, 262, 108, S, 1, 11}});
      // Nested on purpose: a potentiostat offers the board choice only with amplifier kind 0. Item
      // 81 is a check box here but a list in the patch-clamp variant, so code that fills lists
      // must tell the two apart.
      if (multi)
        Define_2({{81, "AmplDoAmpl", C, "Set Amplifier", 315, 284, 100, S, 1, 11},
                  {80, "AmplBoard", L, "", 416, 284, 72}});
    }
  }
}

void FillSerialPane_21() {
  Define_2({{129, "SerialH", T, "String", 329, 186, 60, S, 2, 11},
            {128, "Serial", E, "", 329, 203, 286}});
}

void FillSetDacPane_22() {
  // Items 113 to 117 all start at 471 on the same line. They are different kinds of operand for
  // one operation, a number, three lists and a text, and only one of them can be visible at a
  // time.
  Define_2({{111, "DACChannel", L, "", 333, 188, 64},
            {112, "SetDacOperation", L, "", 402, 188, 64},
            {113, "DACVolt", D_, "", 471, 188, 80},
            {114, "DacParam", L, "", 471, 188, 80},
            {115, "DacValue", L, "", 471, 188, 80},
            {116, "DacAnalysis", L, "", 471, 188, 80},
            {117, "DACItemID", E, "", 471, 188, 141},
            {118, "DacEdit", B, "Edit Equation", 491, 228, 96},
            {119, "DACScaling", C, "Use Dac Scaling", 329, 216, 144, S, 1, 11}});
}

void FillDigBitPane_23() {
  Define_2({{121, "DigChannelH", T, "Channel", 329, 186, 60, S, 2, 11},
            {120, "DigChannel", L, "", 391, 186, 40},
            {122, "DigOut", C, "(Checked = HIGH)", 495, 186, 186, S, 1, 11}});
}

void FillDigWordPane_24() {
  // The two multi-check items have the same width and start within a point of each other, so the
  // columns of the upper row line up with those of the lower one. Moving one means moving the
  // other.
  Define_2({{126, "SetDigWordH", T, "Digital Word", 329, 186, 60, S, 2, 11},
            {125, "SetDigWord", D_, "", 397, 186, 40},
            {127, "SetDigBitsH", T, "Digital Bits", 329, 214, 55, S, 2, 11},
            {124, "SetDigBitsL", MC, "", 392, 206, 186, S, 2, 12},
            {123, "SetDigBits", MC, "", 393, 219, 186}});
}

void FillChangerPane_25() {
  Define_2({{157, "ChangerSolution", L, "", 329, 204, 128, S, 1, 11},
            {158, "ChangerSetMarker", C, "Set Marker", 329, 226, 80, S, 1, 11},
            {159, "ChangerMarkText", E, "", 411, 226, 202, S, 1, 11}});
}

void FillSweepLabelPane_26() {
  Define_2({{173, "SweepLabelH", T, "Sweep Label", 329, 186, 96, S, 4, 12},
            {172, "SweepLabel", E, "", 329, 203, 286},
            {171, "SweepLblPosItem", L, "", 329, 223, 160}});
}

// ---- data and display panes -------------------------------------------------------------------

void FillAnalysisPane_27() {
  // The upper part exists in every configuration; only the graph position block under it is
  // conditional.
  Define_2({{204, "AnalysisMode", L, "", 329, 186, 221},
            {203, "AnalysisNameH", T, "Name", 329, 205, 60, S, 4, 12},
            {202, "AnalysisName", E, "", 394, 205, 120},
            {201, "AnalysisEdit", B, "Edit", 520, 205, 32},
            {209, "AnalysisWipe", L, "", 329, 226, 120}});
  // The graph position rows are built only while MultiChannels is at most 1. With more channels
  // items 205 to 208 are not defined here and the space from about 238 down stays empty.
  if (Settings_Setup.MultiChannels <= 1)
    Define_2({{205, "OnlineSetGraph", C, "Set Graph Pos.", 329, 264, 104},
              {208, "OnlineGraphPosH", MC, "", 433, 252, 186, S, 1, 12},
              {206, "OnlineGraphPos1", MC, "", 433, 264, 186},
              {207, "OnlineGraphPos2", MC, "", 433, 276, 186}});
}

// One check box and value per trace shown (up to 16) and per trace buffer (B1 to B4), four
// to a row; or, with more traces than rows can hold, one row for the trace chosen in a list.
void FillFilterPane_28() {
  // This form reuses the numbers 214 to 216 for one chosen trace. Item 216 is then the trace list,
  // while in the full form it is the value of trace 2 (214 + 2 x 1), so code that uses it must ask
  // AlternateDigFilter_ProtFill first.
  if (AlternateDigFilter_ProtFill()) {
    Define_2({{216, "FilterSelect", L, "", 312, 190, 120},
              {215, "FilterSet", C, "", 440, 190, 18},
              {214, "Filter", D_, "", 460, 190, 52}});
    return;
  }
  // The start value is one row too high, because the first pass of the loop adds 18 before it
  // places anything: row one is at 190, and a full set of five rows ends at 262.
  int32_t left = 312, bottom = 172;
  for (int32_t i = 0; i < 20; ++i) {
    // Skips the traces that are not shown but lets the buffers, indexes 16 to 19, through. With 6
    // traces shown, indexes 6 to 15 are passed over and the buffers still follow in a row of their
    // own.
    if (i >= Settings_Setup.ShownTraces && i < 16) continue;
    // The row change depends on the index, not on how many items were placed. The skipped indexes
    // always run on to 15, so a row that loses its first entry loses the whole row, and index 16
    // starts a fresh one.
    if (i % 4 == 0) {
      left = 312;
      bottom += 18;
    } else {
      left += 77;
    }
    // Index 0 becomes "1" and index 16 becomes "B1". The same label completes the item names, such
    // as FilterSet1 and FilterB1.
    const std::string label = i < 16 ? std::to_string(i + 1) : "B" + std::to_string(i - 15);
    const std::string set = "FilterSet" + label;
    const std::string value = "Filter" + label;
    // Index i owns the value 214 + 2i and the check box 215 + 2i, so the numbers run from 214 to
    // 253 whether or not some traces are skipped. The last column starts at 543 and its value ends
    // at 615.
    FillTextField_32(215 + 2 * i, C, set.c_str(), label.c_str(), left, bottom, 28, kRow);
    // The box is only 28 wide and has to hold its mark and a label such as "16", so the text
    // starts closer to the mark.
    if (DialogItem* box = Item(215 + 2 * i)) box->TextOffset = 1;
    FillTextField_32(214 + 2 * i, D_, value.c_str(), "", left + 30, bottom, 42, kRow);
  }
}

void FillDisplayPane_29() {
  // Wiping and the timer come first, followed by list choices in two columns at 329 and 459, and
  // then the trace check boxes.
  Define_2({{255, "SetOWipeOsci", C, "Wipe Osci", 329, 184, 78},
            {256, "SetOWipeOnln", C, "Wipe Analysis", 411, 184, 92},
            {257, "SetOTimer", C, "Reset Timer", 507, 184, 88},
            {263, "SetOvlSeries", L, "", 329, 200, 120},
            {262, "SetOvlSweep", L, "", 459, 200, 120}});
  // The leak choices exist only with patch clamp. They are in the left column, so without them the
  // right column keeps its place and nothing has to move up.
  if (PatchClamp()) Define_1({265, "SetOSubLeak", L, "", 329, 218, 120});
  Define_1({264, "SetOSubZero", L, "", 459, 218, 120});
  if (PatchClamp()) Define_1({266, "SetOShowLeak", L, "", 329, 236, 120});
  Define_2({{267, "SetOInfo", L, "", 459, 236, 120},
            {258, "SetOSetTrace", C, "Show Traces", 329, 264, 84},
            {261, "SetOTracesH", MC, "", 413, 252, 186, S, 1, 12},
            {259, "SetOTraces", MC, "", 413, 264, 186}});
  // The second row of trace boxes, 12 points under the first, is needed only from the 17th trace
  // on. With exactly 16 shown traces, item 260 is not defined.
  if (Settings_Setup.ShownTraces > 16) Define_1({260, "SetOTraces2", MC, "", 413, 276, 186});
}

void FillExportPane_30() {
  Define_2({{186, "ExportFileH", T, "Filename", 329, 186, 60, S, 4, 12},
            {185, "ExportFile", E, "", 329, 203, 286},
            {188, "ExportTargetH", T, "Target", 329, 224, 60, S, 4, 12},
            {187, "ExportTarget", E, "", 329, 241, 286},
            {183, "ExportOverw", C, "Overwrite", 329, 263, 80},
            {184, "ExportFull", C, "Full Sweep", 439, 263, 88}});
}

void FillFilePane_31() {
  // The label field at 232 sits between the "New Group" line at 223 and the "New Experiment" line
  // at 240, level with neither, so it should move with both of them.
  Define_2({{274, "StoreData", L, "", 329, 187, 126},
            {275, "StoreBreak", L, "", 463, 187, 126},
            {277, "FileClose", C, "Close File", 329, 206, 88, S, 1, 11},
            {270, "NewGroup", C, "New Group", 329, 223, 112, S, 1, 11},
            {271, "NewExp", C, "New Experiment", 329, 240, 112, S, 1, 11},
            {273, "GroupLabelH", T, "Label", 449, 232, 40, S, 1, 11},
            {272, "GroupLabel", E, "", 491, 232, 124, S, 3, 11},
            {279, "NewFile", C, "New File", 329, 258, 88, S, 1, 11},
            {276, "FileUpdate", C, "Update File", 421, 258, 88, S, 1, 11},
            {278, "FileStatus", C, "File Status", 517, 258, 88, S, 1, 11}});
}

void FillTraceBufferPane_32() {
  // The line at 226 has two uses to the right of TBufScale: the equation with its edit button, or
  // the target list with factor and offset. Both start at 399, so only one of the two sets may be
  // shown. The captions for factor and offset are 16 high, which is why their rows spell out every
  // field.
  Define_2({{302, "TBufSource", L, "", 329, 187, 92},
            {304, "TBufOperation", L, "", 426, 187, 92},
            {303, "TBufTarget", L, "", 523, 187, 92},
            {306, "TBufClear", C, "Clear Buffer", 329, 207, 92, S, 1, 11},
            {305, "TBufReplace", L, "", 523, 206, 92},
            {309, "TBufScale", L, "", 329, 226, 68},
            {300, "TBufEquation", E, "", 399, 226, 182},
            {301, "TBufEdit", B, "Edit", 585, 226, 32},
            {310, "TBufSclTarget", L, "", 399, 226, 44},
            {313, "TBufFactorH", T, "Factor", 443, 226, 36, P, 0, 0, kPlain, kRight, 16},
            {311, "TBufFactor", D_, "", 483, 225, 46},
            {314, "TBufOffsetH", T, "Offset", 527, 226, 38, P, 0, 0, kPlain, kRight, 16},
            {312, "TBufOffset", D_, "", 569, 225, 46},
            {307, "TBufOUpdate", C, "Update Display", 329, 246, 104, S, 1, 11},
            {308, "TBufAUpdate", C, "Update Analysis", 438, 246, 104, S, 1, 11}});
}

void FillReplayPane_33() {
  Define_2({{331, "ReplayTarget", L, "", 329, 187, 80},
            {332, "ReplaySister", L, "", 417, 187, 80},
            {330, "ReplayMarked", C, "Marked Only", 329, 207, 80},
            {328, "ReplayWipeO", C, "Wipe Osci", 329, 225, 80},
            {329, "ReplayWipeA", C, "Wipe Analysis", 329, 243, 100}});
}

// ---- value, message and extension panes -------------------------------------------------------

void FillPgfPane_34() {
  // The second index and the plain value are alternatives for the right operand and have the same
  // box.
  Define_2({{211, "PgfIndex1", L, "", 333, 188, 94},
            {212, "PgfOperation", L, "", 432, 188, 64},
            {213, "PgfIndex2", L, "", 501, 188, 80},
            {210, "PgfValue", D_, "", 501, 188, 80}});
}

void FillSolutionsPane_35() {
  Define_2({{153, "SolSetInt", C, "Set Internal", 329, 186, 90, S, 1, 11},
            {154, "SolInt", D_, "", 421, 186, 90},
            {155, "SolSetExt", C, "Set External", 329, 204, 90, S, 1, 11},
            {156, "SolExt", D_, "", 421, 204, 90},
            {151, "SolSetMarker", C, "Set Marker", 329, 222, 90, S, 1, 11},
            {152, "SolMarkerText", E, "", 421, 222, 192, S, 1, 11},
            {150, "SolAmpl", L, "", 423, 240, 130}});
}

void FillValuePane_36() {
  // As in the DAC pane, the operands at 471 on the first line exclude one another: the number, the
  // three lists and the item ID. The target line at 228 has a place of its own, so it can be
  // visible together with any of them.
  Define_2({{162, "ValIndex", L, "", 333, 188, 64},
            {166, "ValOperation", L, "", 402, 188, 64},
            {160, "Value", D_, "", 471, 188, 80},
            {163, "ValParam", L, "", 471, 188, 80},
            {164, "ValValue", L, "", 471, 188, 80},
            {165, "ValAnalysis", L, "", 471, 188, 80},
            {168, "ValItemID1", E, "", 471, 188, 141},
            {161, "ValEdit", B, "Edit", 491, 208, 96},
            {167, "ValTargetOp", L, "", 368, 228, 98},
            {169, "ValItemID2", E, "", 471, 228, 141}});
}

void FillNotePane_37() {
  Define_2({{140, "NoteH", T, "Annotation", 329, 186, 60, S, 4, 12},
            {139, "Note", E, "", 329, 203, 286}});
}

void FillWriteValuePane_38() {
  // Title and item ID have captions on the left and fields from 384 to 615. The output choices are
  // stacked 14 apart, exactly one item height, so no further line fits between them.
  Define_2({{199, "WriteTitleH", T, "Title", 329, 186, 53, S, 4, 12},
            {197, "WriteTitle", E, "", 384, 186, 231},
            {198, "WriteValueH", T, "Item ID", 329, 205, 53, S, 4, 12},
            {196, "WriteValue", E, "", 384, 205, 231},
            {193, "WriteNote", C, "Notebook", 384, 224, 86},
            {194, "WriteLF", C, "LF", 472, 224, 40},
            {195, "WriteIconText", L, "", 527, 224, 88},
            {192, "WriteAlert", C, "Alertbox", 384, 238, 86},
            {200, "WriteAudit", C, "Audit File", 472, 238, 136},
            {191, "WriteBatch", C, "Batch Communication", 384, 252, 136}});
}

// Without a lock-in amplifier's ranges (potentiostat and board-only programs) only the
// notebook choice remains, at the top of the pane.
void FillLockInPane_39() {
  // Item 136 is defined in both branches with the same name, list kind, left edge and width. Only
  // its height in the pane differs, 166 here and 235 below the three range rows, so code that
  // binds it needs no distinction.
  if (!PatchClamp()) {
    Define_1({136, "LWrite", L, "", 333, 166, 140});
    return;
  }
  Define_2({{131, "LCMSet", C, "Set CM Y-range", 329, 186, 144, S, 1, 11},
            {130, "LCMRange", D_, "", 435, 186, 68},
            {133, "LGMSet", C, "Set GM Y-range", 329, 201, 144, S, 1, 11},
            {132, "LGMRange", D_, "", 435, 201, 68},
            {135, "LGSSet", C, "Set GS Y-range", 329, 216, 144, S, 1, 11},
            {134, "LGSRange", D_, "", 435, 216, 68},
            {136, "LWrite", L, "", 333, 235, 140}});
}

void FillPhotometryPane_40() {
  Define_2({{92, "PhotoSetRVal", C, "New Resting Wavelength", 329, 190, 144, S, 1, 11},
            {91, "PhotoNewRVal", D_, "", 475, 190, 50},
            {93, "PhotoSetRest", C, "Set Resting Wavelength", 329, 208, 144, S, 1, 11},
            {95, "PhotoSetWVal", C, "Set New Wavelength", 329, 226, 144, S, 1, 11},
            {94, "PhotoNewWVal", D_, "", 475, 226, 50},
            {97, "PhotoSetSpeed", C, "Set New Speed", 329, 244, 144, S, 1, 11},
            {96, "PhotoNewSpeed", D_, "", 475, 244, 50},
            {98, "PhotoOpen", C, "Open Shutter", 329, 262, 99, S, 1, 11},
            {99, "PhotoClose", C, "Close Shutter", 329, 280, 99, S, 1, 11}});
}

void FillCameraPane_41() {
  // The frame rate and the image format share the last line, each with a box at 329 and a field at
  // 475. Only one pair can be visible at a time.
  Define_2({{100, "PemvarSetExposure", C, "Set Exposure", 329, 190, 144, S, 1, 11},
            {101, "PemvarEposureVal", D_, "", 475, 190, 80},
            {102, "PemvarSetBinning", C, "Set Binning", 329, 208, 144, S, 1, 11},
            {103, "PemvarBinningList", L, "", 475, 208, 50},
            {104, "PemvarActionList", L, "", 329, 236, 144},
            {105, "PemvarFilePathH", T, "Filename", 329, 254, 84},
            {106, "PemvarFilePath", E, "", 415, 254, 180},
            {107, "PemvarSetFps", C, "Frames per Second", 329, 272, 140},
            {108, "PemvarFpsVal", D_, "", 475, 272, 50},
            {109, "PemvarSetFormat", C, "Set Image Format", 329, 272, 144},
            {110, "PemvarFormatList", L, "", 475, 272, 50}});
}

// With a focus axis its row comes between the Z and the piezo rows, and the rows below it
// move down by one row.
void FillScanningPane_42() {
  // The position rows are 16 points apart, and each pairs a check box with its value, such as 322
  // with 316.
  Define_2({{321, "RelPos", L, "", 330, 187, 177},
            {322, "DoXPos", C, "Set X-Position", 329, 203, 112, S, 1, 11},
            {316, "Xpos", D_, "", 443, 203, 64},
            {323, "DoYPos", C, "Set Y-Position", 329, 219, 112, S, 1, 11},
            {317, "Ypos", D_, "", 443, 219, 64},
            {324, "DoZPos", C, "Set Z-Position", 329, 235, 112, S, 1, 11},
            {318, "Zpos", D_, "", 443, 235, 64}});
  // Stays 0 without a focus axis and becomes one row pitch with it. The piezo row is then at 267
  // instead of 251, the scan list at 283 instead of 267 and "Go Back" at 301 instead of 285.
  int16_t down = 0;
  // Asked once while the layout is built. Items 325 and 319 exist only if the axis was reported at
  // that moment, and code that shows or binds them has to allow for their absence.
  if (qm::Scanning.hasFocusAxis()) {
    Define_2({{325, "DoFPos", C, "Set Focus", 329, 251, 112, S, 1, 11},
              {319, "Fpos", D_, "", 443, 251, 64}});
    down = 16;
  }
  Define_2({{326, "DoPPos", C, "Set Piezo-Position", 329, int16_t(251 + down), 112, S, 1, 11},
            {320, "Ppos", D_, "", 443, int16_t(251 + down), 64},
            {327, "Scan", L, "", 330, int16_t(267 + down), 177},
            {315, "GoBack", C, "Go Back", 329, int16_t(285 + down), 112, S, 1, 11}});
}

void FillThalesPane_43() {
  Define_2({{333, "ThalesConnect", C, "Connect", 315, 186, 120, S, 1, 11},
            {334, "ThalesDisconnect", C, "Disconnect", 315, 206, 120, S, 1, 11},
            {335, "ThalesCommandH", T, "Command", 315, 226, 80, S, 1, 11},
            {336, "ThalesCommand", E, "", 399, 226, 200}});
}

void FillPanes_44() {
  // The panes use item numbers from 49 to 445 and none of them reads an item of another. A new
  // pane needs numbers that no other pane uses; 337 to 445 belong to the method panes, which keep
  // their own numbers because they are filled with the offset 337.
  FillSequencePane_18();
  FillWaitPane_8();
  FillAcquirePane_19();
  FillAmplifierPane_20();
  FillLockInPane_39();
  FillPhotometryPane_40();
  FillCameraPane_41();
  FillSetDacPane_22();
  FillDigBitPane_23();
  FillDigWordPane_24();
  FillSerialPane_21();
  FillGotoMarkPane_9();
  FillNotePane_37();
  FillGotoPane_10();
  FillRepeatPane_11();
  FillSolutionsPane_35();
  FillChangerPane_25();
  FillValuePane_36();
  FillSwitchPane_12();
  FillLaunchPane_13();
  FillExportPane_30();
  FillMacroPane_14();
  FillSweepLabelPane_26();
  FillChainPane_15();
  FillWriteValuePane_38();
  FillAnalysisPane_27();
  FillPgfPane_34();
  FillFilterPane_28();
  FillDisplayPane_29();
  FillBreakPane_16();
  FillFilePane_31();
  FillTraceBufferPane_32();
  // The board-only program has no electrochemical methods.
  if (!BoardOnly()) FillMethodTextFields_ProtFill(D(), false, 337, 309, 166);
  FillReplayPane_33();
  FillScanningPane_42();
  FillThalesPane_43();
  FillIfPane_17();
}

}  // namespace

// Builds the whole window in three steps: define all items at the design size, move them to the
// stored window size, then colour them. It defines items only and fills in no event data.
void FillDialog_ProtFill() {
  // Some calls below, such as MoveItems_ProtFill and MoveHideIcon_DialogUt, take no dialog
  // argument. The current dialog is therefore switched to this window for the duration and the
  // caller's one is remembered.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillSelector_3();
  FillEventList_4();
  FillProtocolButtons_5();
  FillEventBlock_6();
  FillPanes_44();
  FillStatusLines_7();
  // This has to follow the last definition, because an item added afterwards would stay at its
  // design position while the others had moved to fit ProtWidth and ProtHeight.
  MoveItems_ProtFill(kDesignWidth, kDesignHeight, Settings_Setup.ProtWidth,
                     Settings_Setup.ProtHeight);
  // The window switch list shows only while the window is resized.
  MoveHideIcon_DialogUt(kWindowSwitch, false);
  // Colouring comes after all definitions, since FillItemField_31 passes zeros for the colours. An
  // item defined after this call would miss its colours.
  SetColors_DialogUt(D(), CustomColors_ProtFill);
  // There is no other way out of this function. An early return added above would also have to put
  // the previous dialog back.
  DialogPtr_ModDialog = previous;
}
