// The electrochemical method panes: one layout, list and number-format set that both the
// protocol editor (editable) and the "Acquisition Method" window (display-only) build into
// their own dialogs at their own item offset and origin.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "Amplifier.h"
#include "Decode.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ProtFill.h"
#include "StateRecord.h"
#include "Strings.h"

namespace {

// Pane item n is host item n + offset - kFirstPaneItem.
constexpr int32_t kFirstPaneItem = 337;
// One height for all pane items, so the table carries only the width. Rows in the panes are mostly
// 18 apart.
constexpr int16_t kItemHigh = 14;
// The Thales pane has a fixed vertical origin whatever the host passed.
constexpr int32_t kThalesOrigin = 166;
// The distance by which the rows under an optional impedance row rise when that row is left out.
// It equals the row pitch there, for example 132 to 150.
constexpr int32_t kOptionalRowHigh = 18;
// Stands for "no limit" in the number formats, negated for the lower end.
constexpr double kOpen = 3.402823466385288e38;

// The framework takes a text with the index of its last character.
int High(const char* s) { return int(std::strlen(s)) - 1; }

// The five texts that follow the program kind.
enum VariantText : uint8_t { kFixed, kRelToInit, kCreateMon, kCreateMean, kUseInit, kMonTrace };

// When an item exists.
enum Presence : uint8_t {
  // Presence decides only whether an item is defined. What its absence means for the rows below is
  // stated separately, by Shift.
  kAlways,
  kDebug,          // amplifier debug output on
  kDebugRanges,    // ... and current ranges for impedance
  kAutoRange,      // amplifier kind 0
  kAutoRangeRanges // ... and current ranges for impedance
};

// What moves the working vertical origin before an item is placed.
enum Shift : uint8_t { kNoShift, kUpWithoutDebug, kUpWithoutAutoRange, kThalesStart };

// Describes an item independently of its host. dx is added to the host's left origin and dy to the
// working vertical origin, giving the left and the bottom edge, so the same table serves two
// windows.
struct PaneItem {
  int16_t number;
  const char* name;
  uint8_t kind;
  const char* text;
  int16_t dx, dy, width;
  // With a value other than kFixed the text column is ignored and the text is looked up by program
  // kind; such rows leave it empty.
  VariantText variant = kFixed;
  Presence presence = kAlways;
  Shift shift = kNoShift;
};

// Framed kinds appear directly in the table for results such as total times, which are shown but
// not entered even in the editor.
constexpr uint8_t T = kTextItem, C = kCheckBoxItem, D = kDragItem, L = kListItem,
                  FT = kFramedTextItem, FN = kFramedNumberItem;

// In layout order: square-wave voltammetry, open circuit potential, cyclic voltammetry,
// impedance, Thales impedance. Pane number 356 (a flag of the square-wave record) has no item.
const PaneItem kPaneItems[] = {
    // square-wave voltammetry
    {367, "SqStartPotH", T, "Start Potential", 6, 20, 88},
    {344, "SqStartPot", D, "", 94, 20, 48},
    {361, "SqRelToEinit", C, "", 148, 20, 122, kRelToInit},
    {368, "SqEndPotH", T, "End Potential", 6, 38, 88},
    {345, "SqEndPot", D, "", 94, 38, 48},
    {346, "SqKeep", C, "Keep at End", 148, 38, 122},
    {370, "SqVavarAmplH", T, "Amplitude", 6, 56, 88},
    {348, "SqVavarAmpl", D, "", 94, 56, 48},
    {369, "SqScanRateH", T, "Scan Rate", 150, 56, 76},
    {347, "SqScanRate", D, "", 226, 56, 64},
    {371, "SqTauH", T, "Tau", 6, 74, 88},
    {349, "SqTau", D, "", 94, 74, 48},
    {372, "SqWaveFreqH", T, "Frequency", 150, 74, 76},
    {350, "SqWaveFreq", D, "", 226, 74, 64},
    {373, "SqPotIncrH", T, "Pot. Increment", 150, 92, 76},
    {351, "SqPotIncr", D, "", 226, 92, 64},
    {374, "SqSampleLeftH", T, "I sampled from", 6, 110, 88},
    {352, "SqSampleLeft", D, "", 94, 110, 48},
    {375, "SqSampleRightH", T, "to", 146, 110, 16},
    {353, "SqSampleRight", D, "", 162, 110, 48},
    {376, "SqCreateH", T, "Keep Traces", 6, 128, 68},
    {354, "SqCreateImon", C, "I-mon", 74, 128, 54},
    {357, "SqCreateIforw", C, "I-forward", 130, 128, 64},
    {359, "SqCreateIdiff", C, "I-diff", 196, 128, 44},
    {355, "SqCreateEmon", C, "", 74, 143, 54, kCreateMon},
    {358, "SqCreateIreverse", C, "I-reverse", 130, 143, 64},
    {360, "SqCreateEmean", C, "", 196, 143, 64, kCreateMean},
    {364, "SqCyclesH", T, "Number of Cycles", 6, 161, 88},
    {363, "SqCycles", D, "", 94, 161, 48},
    {362, "SqAlternate", C, "Alternate Scan Direction", 148, 161, 144},
    {343, "SqAnalysisKind", L, "", 6, 179, 120},
    {342, "SqCursor1H", T, "Cursor-1", 132, 179, 48},
    {340, "SqCursorLeft1", D, "", 182, 179, 48},
    {341, "SqCursorRight1", D, "", 232, 179, 48},
    {339, "SqCursor2H", T, "Cursor-2", 132, 197, 48},
    {337, "SqCursorLeft2", D, "", 182, 197, 48},
    {338, "SqCursorRight2", D, "", 232, 197, 48},
    {366, "SqTotLengthH", T, "Total Time", 6, 217, 88},
    {365, "SqTotLength", FN, "", 94, 217, 48},
    // open circuit potential: the caption sits 2 points below its field
    {379, "OCPDurationH", T, "Duration", 24, 22, 56},
    {378, "OCPDuration", D, "", 80, 20, 64},
    {377, "OCPSet", C, "Set OCP", 156, 20, 122},
    // cyclic voltammetry
    {399, "CVStartPotH", T, "Start/End Potential", 6, 20, 100},
    {380, "CVStartPot", D, "", 106, 20, 56},
    {398, "CVUseEInit", C, "", 6, 38, 92, kUseInit},
    {392, "CVKeep", C, "Keep at End", 104, 38, 92},
    {393, "CVAutoRanging", C, "Auto Ranging", 202, 38, 100},
    {401, "CVRevPot1H", T, "Reversal Pot.1", 6, 56, 100},
    {382, "CVRevPot1", D, "", 106, 56, 56},
    {404, "CVRevPotIncr1H", T, "Increment", 172, 56, 58},
    {385, "CVRevPotIncr1", D, "", 230, 56, 56},
    {402, "CVRevPot2H", T, "Reversal Pot.2", 6, 74, 100},
    {383, "CVRevPot2", D, "", 106, 74, 56},
    {405, "CVRevPotIncr2H", T, "Increment", 172, 74, 58},
    {386, "CVRevPotIncr2", D, "", 230, 74, 56},
    {400, "CVScanRateH", T, "Scan Rate", 6, 92, 100},
    {381, "CVScanRate", D, "", 106, 92, 56},
    {403, "CVScanIncrH", T, "Increment", 172, 92, 58},
    {384, "CVScanIncrItem", D, "", 230, 92, 56},
    {410, "CVCyclesH", T, "Number of Cycles", 6, 110, 100},
    {391, "CVCycles", D, "", 106, 110, 56},
    {395, "CVEndCycle", C, "+ 1 end cycle", 171, 110, 96},
    {406, "CVCursorLeft1H", T, "Anodic Peak:    between", 6, 128, 126},
    {387, "CVCursorLeft1", D, "", 132, 128, 56},
    {407, "CVCursorRight1H", T, "and", 190, 128, 26},
    {388, "CVCursorRight1", D, "", 216, 128, 56},
    {408, "CVCursorLeft2H", T, "Cathodic Peak: between", 6, 146, 126},
    {389, "CVCursorLeft2", D, "", 132, 146, 56},
    {409, "CVCursorRight2H", T, "and", 190, 146, 26},
    {390, "CVCursorRight2", D, "", 216, 146, 56},
    {394, "CVBaseline", L, "", 6, 164, 156},
    {397, "CVTotLength", FT, "", 176, 164, 96},
    {396, "CVDebug", C, "Debug", 168, 184, 72, kFixed, kDebug},
    // impedance: each optional row left out lifts the rows below it by one row
    {423, "EIS_StartFreqH", T, "Start Frequency", 6, 20, 92},
    {411, "EIS_StartFreq", D, "", 98, 20, 64},
    {424, "EIS_EndFreqH", T, "End Frequency", 6, 38, 92},
    {412, "EIS_EndFreq", D, "", 98, 38, 64},
    {425, "EIS_FreqPerDecH", T, "Freq. per Decade", 6, 56, 92},
    {413, "EIS_FreqPerDec", L, "", 98, 56, 64},
    {426, "EIS_SineAmplH", T, "Sine Amplitude", 6, 74, 92},
    {414, "EIS_SineAmpl", D, "", 98, 74, 64},
    {427, "EIS_CycleCountH", T, "Min. Cycle Count", 6, 96, 96},
    {415, "EIS_CycleCount", D, "", 98, 96, 64},
    {428, "EIS_SkipCyclesH", T, "Cycles to Skip", 6, 114, 92},
    {416, "EIS_SkipCycles", D, "", 98, 114, 64},
    {418, "EIS_Debug", C, "Debug", 182, 114, 80, kFixed, kDebug},
    {417, "EIS_UseTheoStim", L, "", 8, 132, 154, kFixed, kDebug},
    {420, "EIS_Calibration", C, "Calibration", 182, 132, 80, kFixed, kDebugRanges},
    {419, "EIS_AutoRanging", C, "Auto Ranging", 6, 150, 96, kFixed, kAutoRange, kUpWithoutDebug},
    {421, "EIS_CalibTable", C, "Use Calib. Table", 102, 150, 108, kFixed, kAutoRangeRanges},
    {429, "EIS_TotLengthH", T, "Total Length", 6, 172, 92, kFixed, kAlways, kUpWithoutAutoRange},
    {422, "EIS_TotLength", FT, "", 98, 172, 172},
    // Thales impedance: dy is the fixed bottom less the fixed origin
    {430, "ThEis_EventMode", L, "", 6, 20, 180, kFixed, kAlways, kThalesStart},
    {433, "ThEis_FMinH", T, "Min. Frequ. [Hz]:", 6, 38, 118},
    {434, "ThEis_FMin", D, "", 126, 38, 60},
    {435, "ThEis_FMaxH", T, "Max. Frequ. [Hz]", 6, 56, 118},
    {436, "ThEis_FMax", D, "", 126, 56, 60},
    {431, "ThEis_FStartH", T, "Start Frequ. [Hz]:", 6, 74, 118},
    {432, "ThEis_FStart", D, "", 126, 74, 60},
    {437, "ThEis_AmplH", T, "Amplitude [mV]:", 6, 92, 118},
    {438, "ThEis_Ampl", D, "", 126, 92, 60},
    {439, "ThEis_StepsH", T, "Steps per Decade:", 6, 110, 118},
    {440, "ThEis_Steps", D, "", 126, 110, 60},
    {441, "ThEis_NwlH", T, "Periods below 66 Hz:", 6, 128, 118},
    {442, "ThEis_Nwl", D, "", 126, 128, 60},
    {443, "ThEis_NwsH", T, "Periods above 66 Hz:", 6, 146, 118},
    {444, "ThEis_Nws", D, "", 126, 146, 60},
    {445, "ThEis_Dir", L, "", 6, 164, 180},
};

// Replaces each kind that accepts input by the framed kind that shows the same sort of content.
uint8_t DisplayKind(uint8_t kind) {
  switch (kind) {
    case kDragItem: return kFramedNumberItem;
    case kListItem: return kFramedListItem;
    case kEditTextItem: return kFramedTextItem;
    // Texts, check boxes and the framed kinds pass unchanged, so a check box remains a check box
    // in the display-only window.
    default: return kind;
  }
}

// Lists the editable kinds together with their framed counterparts, because the caller tests the
// kind after DisplayKind has changed it. Without the framed ones, values would lose their centring
// in the display-only window.
bool IsValueKind(uint8_t kind) {
  switch (kind) {
    case kFramedTextItem:
    case kFramedNumberItem:
    case kDragItem:
    case kEditTextItem:
    case kListItem:
    case kFramedListItem: return true;
    default: return false;
  }
}

// The conditions the layout decides once.
struct Conditions {
  bool debug;
  bool ranges;
  bool autoRange;
  // Turns the mark of a row into a yes or no. The two range conditions need both halves: current
  // ranges alone do not bring up the calibration items.
  bool holds(Presence p) const {
    switch (p) {
      case kAlways: return true;
      case kDebug: return debug;
      case kDebugRanges: return debug && ranges;
      case kAutoRange: return autoRange;
      case kAutoRangeRanges: return autoRange && ranges;
    }
    // Not reached for the listed values; it gives a defined result for a value outside the
    // enumeration.
    return true;
  }
};

// Defines one pane item in the host: the display-only kind change, the offset, the rectangle
// from the working origin, and the centring of value items.
void FillTextField_1(DialogRecord* dialog, bool displayOnly, int32_t offset, const PaneItem& p,
                     const char* text, int32_t left, int32_t bottom) {
  // Decided first, because both the definition and the centring test below must use the kind the
  // host really gets.
  const uint8_t kind = displayOnly ? DisplayKind(p.kind) : p.kind;
  // With the editor's offset of 337, item 344 keeps its number. A host passing 20 would get it as
  // 27 (344 + 20 - 337), so a host must keep a run of 109 numbers free for items 337 to 445.
  const int32_t item = p.number + offset - kFirstPaneItem;
  FillTextField_ModDialogUt(dialog, item, kind, p.name, High(p.name), 0, text,
                            High(text), int16_t(left + p.dx), int16_t(bottom + p.dy),
                            p.width, kItemHigh);
  if (!IsValueKind(kind)) return;
  if (DialogItem* d = qm::dialog::ItemOf(dialog, item)) d->Justification = 1;
}

// The number is the pane number, converted in the same way as in the layout. Entries are added in
// the order given, so that order defines which index stands for which choice and must not be
// changed lightly.
void CreateMenuList_2(DialogRecord* dialog, int32_t offset, int32_t number,
                      std::initializer_list<const char*> entries) {
  const int32_t item = number + offset - kFirstPaneItem;
  CreateMenuList_ModDialogUt(dialog, item, "");
  for (const char* e : entries) AddListItem_ModDialogUt(dialog, item, e, High(e));
}

// Increment, minimum and maximum are in stored units, and scale turns a stored value into the
// shown one. With scale 100, a stored 0.25 appears as 25 and an increment of 0.01 is one percent.
struct NumberFormat {
  const char* unit;
  uint8_t format;  // 0 integer, 1 fixed point, 3 engineering
  uint8_t valueType;
  int16_t length, digits;
  double increment, minimum, maximum, scale;
  bool proportional;
  uint8_t zeroText;  // 0 the number, 2 "---"
};

// Applies one format to a group of items given by their pane numbers, so fields that must behave
// alike cannot drift apart. An empty unit is passed with the last index -1.
void FillDragField_3(DialogRecord* dialog, int32_t offset, std::initializer_list<int32_t> numbers,
                     const NumberFormat& f) {
  for (int32_t n : numbers)
    FillDragField_ModDialogUt(dialog, n + offset - kFirstPaneItem, f.unit, High(f.unit),
                              f.format, f.valueType, f.length, f.digits, f.increment, f.minimum,
                              f.maximum, f.scale, f.proportional, f.zeroText);
}

// Names for the format codes used in this file; the field comment in NumberFormat gives the same
// numbers.
constexpr uint8_t kInteger = 0, kFixedPoint = 1, kEngineering = 3;
// Counts are whole numbers of 32 bits and use kInt32. The percent fields are shown as integers but
// still use kLReal, because the stored fraction is a floating-point value.
constexpr uint8_t kLReal = kLongRealValue, kInt32 = kInt32Value;

}  // namespace

// Walks the table once, keeping a working vertical origin that some rows change. The offset given
// here must also be given to CreateMethodLists_ProtFill and FillMethodDragFields_ProtFill, or
// those would address other items.
void FillMethodTextFields_ProtFill(DialogRecord* dialog, bool displayOnly, int32_t offset,
                                   int32_t originLeft, int32_t originBottom) {
  const bool potentiostat = ProgramKind_StimBase == PotentiostatKind_StimBase;
  // One slot per VariantText value, indexed by it directly. Slot kFixed stays empty, because fixed
  // rows take their text from the table.
  char texts[6][32] = {};
  Assign_Strings(texts[kRelToInit], std::string_view(potentiostat ? "Rel. to E-init" : "Rel. to V-membr"));
  Assign_Strings(texts[kCreateMon], std::string_view(potentiostat ? "E-mon" : "V-mon"));
  Assign_Strings(texts[kCreateMean], std::string_view(potentiostat ? "E-mean" : "V-mean"));
  Assign_Strings(texts[kUseInit], std::string_view(potentiostat ? "Use E-init" : "Use V-membrane"));
  Assign_Strings(texts[kMonTrace], std::string_view(potentiostat ? "Use E-mon Trace" : "Use V-mon Trace"));
  // Asked once before the loop, so that all rows of a pass see the same answers and a row cannot
  // appear without the shift that belongs to it.
  const Conditions c{DebugOn_Amplifier(), EIS_GetCurrentRanges_Amplifier() > 0,
                     State_StimBase.AmplifierKind == 0};
  int32_t bottom = originBottom;
  // The order of the table matters, since a change of the working origin holds for every later row
  // until the next change.
  for (const PaneItem& p : kPaneItems) {
    switch (p.shift) {
      case kUpWithoutDebug:
        // The shift is applied before the presence test below, because the row that carries it may
        // itself be absent. Without debug output and with another amplifier kind than 0, row 419
        // is not defined but must still lift what follows.
        if (!c.debug) bottom -= kOptionalRowHigh;
        break;
      case kUpWithoutAutoRange:
        // Adds to the lift before it. From origin 166 the total length is at 338 with both
        // optional rows, at 320 with one of them missing and at 302 (130 + 172) with neither.
        if (!c.autoRange) bottom -= kOptionalRowHigh;
        break;
      // Sets the origin instead of moving it, which also cancels the lifts from the impedance
      // rows. The left edge still follows the host.
      case kThalesStart: bottom = kThalesOrigin; break;
      case kNoShift: break;
    }
    // Absent items are not defined at all, so code that uses them has to meet the same conditions
    // or test for the item.
    if (!c.holds(p.presence)) continue;
    const char* text = p.variant == kFixed ? p.text : texts[p.variant];
    FillTextField_1(dialog, displayOnly, offset, p, text, originLeft, bottom);
  }
}

// Fills the choice lists of the method panes, using the pane numbers of the table and the same
// conversion. The entries are the same for the editable and the display-only host, so no flag is
// needed.
void CreateMethodLists_ProtFill(DialogRecord* dialog, int32_t offset) {
  CreateMenuList_2(dialog, offset, 343,
                   {"Compute No Peak", "1 Peak, Auto Bounds", "1 Peak, Given Bounds",
                    "2 Peaks, Given Bounds"});
  // The frequencies per decade the impedance method offers, entry 0 first.
  constexpr int32_t kPerDecade[] = {1, 2, 5, 10, 20, 50, 100};
  // Built by hand rather than through CreateMenuList_2, because the entries are put together from
  // numbers at run time.
  const int32_t freqList = 413 + offset - kFirstPaneItem;
  CreateMenuList_ModDialogUt(dialog, freqList, "");
  for (int32_t perDecade : kPerDecade) {
    // Each pass starts again from the prefix, giving "Max. 1" to "Max. 100". The buffer has 33
    // characters, one more than the limit of 32 passed to Concat_Strings, which leaves room for
    // the terminator.
    char entry[33] = "Max. ";
    char number[33] = "";
    Integer_Decode(perDecade, number, 0);
    // High(number) is the index of the last digit, 2 for "100", in keeping with the other calls
    // that take a text.
    Concat_Strings(entry, 32, number, High(number));
    AddListItem_ModDialogUt(dialog, freqList, entry, High(entry));
  }
  const bool potentiostat = ProgramKind_StimBase == PotentiostatKind_StimBase;
  // Only the first entry depends on the program kind. Its position does not, so a stored choice
  // means the same in either program.
  CreateMenuList_2(dialog, offset, 417,
                   {potentiostat ? "Use E-mon Trace" : "Use V-mon Trace",
                    "Use Theoretical Stimulus"});
  CreateMenuList_2(dialog, offset, 394, {"Baseline: Zero", "Baseline: Cursor Intersections"});
  CreateMenuList_2(dialog, offset, 430, {"Set Parameters", "Run EIS Measurement"});
  CreateMenuList_2(dialog, offset, 445,
                   {"Scan Direction: FStart -> Fmax -> Fmin",
                    "Scan Direction: FStart -> Fmin -> Fmax"});
}

// The unnamed flag is not used: a value has the same unit, digits and limits in both windows, and
// whether it can be edited was settled by the item kind.
void FillMethodDragFields_ProtFill(DialogRecord* dialog, bool, int32_t offset) {
  // Shared by all potentials of both voltammetry methods: steps of 1 mV, three decimals and a
  // range of 10.24 V either way.
  const NumberFormat volts{" V", kFixedPoint, kLReal, 9, 3, 0.001, -10.24, 10.24, 1, true, 0};
  const NumberFormat scanRate{" V/s", kEngineering, kLReal, 7, 6, 0, -kOpen, kOpen, 1, true, 0};
  // The lower limit of 1 rules out a count of zero; it is also used for the impedance counts
  // below.
  const NumberFormat cycles{"", kInteger, kInt32, 9, 0, 1, 1, 32000, 1, false, 0};
  // square-wave voltammetry
  FillDragField_3(dialog, offset, {344, 345, 348, 351, 340, 341, 337, 338}, volts);
  // Scan rates have open limits in both directions, so a negative rate is accepted by the field as
  // well.
  FillDragField_3(dialog, offset, {347}, scanRate);
  FillDragField_3(dialog, offset, {349}, {" s", kEngineering, kLReal, 7, 6, 0.001, 0.001, 3600, 1,
                                          true, 0});
  // The only field here with zero text 2: a frequency of 0 is shown as "---" instead of a number,
  // although the smallest value that can be entered is 0.001.
  FillDragField_3(dialog, offset, {350}, {" Hz", kEngineering, kLReal, 7, 6, 0, 0.001, kOpen, 1,
                                          true, 2});
  // The sample window is stored as a fraction and shown in whole percent.
  FillDragField_3(dialog, offset, {352}, {" %", kInteger, kLReal, 6, 0, 0.01, 0, 0.98, 100, false,
                                          0});
  // The limits are again fractions: this end of the window goes from 2 to 100 percent, while the
  // other goes from 0 to 98.
  FillDragField_3(dialog, offset, {353}, {" %", kInteger, kLReal, 6, 0, 0.01, 0.02, 1, 100, false,
                                          0});
  FillDragField_3(dialog, offset, {363}, cycles);
  // Item 365 is a framed number even in the editor, so it only shows a value, and open limits keep
  // any result displayable. The total lengths 397 and 422 are framed texts and need no number
  // format.
  FillDragField_3(dialog, offset, {365}, {" s", kEngineering, kLReal, 7, 6, 0, -kOpen, kOpen, 1,
                                          true, 0});
  // open circuit potential and cyclic voltammetry
  FillDragField_3(dialog, offset, {378}, {" s", kEngineering, kLReal, 7, 6, 0.001, -kOpen, kOpen,
                                          1, true, 0});
  // Start and reversal potentials, their increments and the four cursor bounds all use the one
  // voltage format.
  FillDragField_3(dialog, offset, {380, 382, 383, 385, 386, 387, 388, 389, 390}, volts);
  FillDragField_3(dialog, offset, {381, 384}, scanRate);
  FillDragField_3(dialog, offset, {391}, cycles);
  // impedance
  FillDragField_3(dialog, offset, {411, 412}, {" Hz", kEngineering, kLReal, 7, 6, 0.001, 0.001,
                                               25000, 1, true, 0});
  // Narrower than the general voltage format: the sine amplitude must be at least 1 mV and at most
  // 0.2 V.
  FillDragField_3(dialog, offset, {414}, {" V", kFixedPoint, kLReal, 9, 3, 0.001, 0.001, 0.2, 1,
                                          false, 0});
  FillDragField_3(dialog, offset, {415, 416}, cycles);
  // Thales impedance: the amplitude is stored in volts and shown in millivolts
  FillDragField_3(dialog, offset, {434, 436, 432}, {"", kEngineering, kLReal, 9, 6, 0.00001,
                                                    0.00001, 8000000, 1, false, 0});
  // With scale 1000, a stored 0.01 is shown as 10 mV. The limits 0 and 1 are volts, so the field
  // takes up to 1000 mV, and the increment of 0.001 is a step of 1 mV.
  FillDragField_3(dialog, offset, {438}, {" mV", kFixedPoint, kLReal, 6, 0, 0.001, 0, 1, 1000,
                                          false, 0});
  // The empty unit suits a plain count, and the range 1 to 124 excludes zero steps.
  FillDragField_3(dialog, offset, {440}, {"", kInteger, kInt32, 9, 0, 1, 1, 124, 1, false, 0});
  // Both period counts, below and above the 66 Hz named in their captions, share one format with a
  // range of 1 to 999.
  FillDragField_3(dialog, offset, {442, 444}, {"", kInteger, kInt32, 9, 0, 1, 1, 999, 1, false,
                                               0});
}
