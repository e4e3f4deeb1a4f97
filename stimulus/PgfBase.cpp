/*
 * Connects the stimulus editor window to the records of the current sequence, channel and
 * segments: most items hold a pointer straight into a record, so an edit in the window changes the
 * record itself. InitAll_PgfBase is the main path: it fills the sequence buttons, binds the items
 * through InitPGFMenu_16, validates a pool sequence while nothing runs, binds again if channels
 * were dropped, and then computes lengths, points and bytes. Because the pointers lead into tree
 * nodes, binding must be repeated after a change of sequence, current channel, scroll offset or
 * number of channels. Initialize_PgfBase has to make the window first, since SetItem_PgfBase
 * restores zero display modes that are saved there.
 */
#include "PgfBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ChannelExtensions.h"
#include "Decode.h"
#include "ITCBase.h"
#include "CheckStim.h"
#include "Continuous.h"
#include "DialogUt.h"
#include "Graphics.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogUt.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "PgfPicture.h"
#include "PgfProcs.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TreeTools.h"

using namespace qm::pgf;

TreePtr PgfPoolTree_PgfBase = nullptr;
StimRootRecord* PgfPoolRoot_PgfBase = nullptr;
bool LoadStartupPgf_PgfBase = true;
// Position among the six sequence buttons, counted from 1, not the entry in the pool. With
// SeqScrollOffset_PgfBase at 6, index 2 marks the button that shows entry 8.
int32_t ActiveSeqIndex_PgfBase = 1;
int32_t SeqScrollOffset_PgfBase = 0;
// Entry of the current channel within the sequence, counted from 1. Unlike the sequence index it
// does not depend on the scroll offset; InitAll_PgfBase compares it directly with the number of
// channels.
int32_t ActiveChnIndex_PgfBase = 1;
int32_t ChnScrollOffset_PgfBase = 0;
// Segments scrolled off to the left: column 1 of the segment table shows segment
// SegScrollOffset_PgfBase + 1.
int32_t SegScrollOffset_PgfBase = 0;
// Turned off by InitAll_PgfBase when a sequence stays invalid even after the last edit was taken
// back. While it is off the checks still run, but silently.
bool CheckingEnabled_PgfBase = true;
// Handed to the check as its in/out voltage warning flag. UpdateEverything_PgfBase raises it, and
// the check clears it after the first report, so one refresh warns once at most.
bool FirstCheck_PgfBase = false;
// Tells the caller of InitAll_PgfBase that values beyond the edited one may have changed: a
// duration was moved onto the sample grid, or the last value was restored.
bool NeedsRedraw_PgfBase = false;
int32_t OldSeqScrollOffset_PgfBase = 0;
int32_t OldChnScrollOffset_PgfBase = 0;
int32_t OldActiveSeqIndex_PgfBase = 1;
int32_t OldActiveChnIndex_PgfBase = 1;
// Follows the sequence last given to InitAll_PgfBase, in pool mode as well as in replay mode.
StimulationRecord* CurrentReplaySeq_PgfBase = nullptr;

namespace {

// The zero display mode each item had when the window was made.
uint8_t ZeroModes_6[kItemCount + 1] = {};
// The short label of an amplitude field that takes the holding level.
char VmembrText_2[16] = "Holding";
// The channel settings the mode texts were last made for.
uint16_t OldStimToDac_3 = 0xFFFF;
// Compared with the current channel together with the two neighbouring values; a difference in one
// of the three is enough to rebuild the mode texts. The start values 3 and 0xFFFF serve to force
// the first build.
uint8_t OldAmplMode_4 = 3;
bool OldShowReplaySeq_5 = false;

DialogRecord* D() { return &Dialog_PgfDialog; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
bool Replay() { return State_StimBase.ShowReplaySeq; }
bool Running() { return State_StimBase.AcquiringSeries || State_StimBase.OperationRunning; }

// An index below 1 gives nil without asking the tree, which covers a LinkChannel of 0 and a scroll
// offset of 0. Callers take nil as "no such channel" and show an empty row.
StimChannelRecord* ChannelOf(StimulationRecord* s, int32_t k) {
  return s != nullptr && k >= 1 ? static_cast<StimChannelRecord*>(Get_Tree(s, k)) : nullptr;
}
StimSegmentRecord* SegmentOf(StimChannelRecord* c, int32_t k) {
  return c != nullptr && k >= 1 ? static_cast<StimSegmentRecord*>(Get_Tree(c, k)) : nullptr;
}
int32_t Count(void* node) { return node != nullptr ? Entries_Tree(node) : 0; }

void SetText(int32_t n, const std::string& text) {
  if (DialogItem* i = Item(n)) Assign_Strings(i->Text, 79, text.c_str(), int(text.size()));
}

void SetUnit(int32_t n, const std::string& unit) {
  if (DialogItem* i = Item(n)) Assign_Strings(i->Unit, 7, unit.c_str(), int(unit.size()));
}

// A name without its folder and extension.
std::string BaseName(const std::string& path) {
  std::string s = path;
  const size_t slash = s.find_last_of("/\\:");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  // The last dot ends the name, so "cell.v2.pgf" becomes "cell.v2". A dot in first position is
  // kept, otherwise a name such as ".pgf" would become empty.
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  return s;
}

void Redraw(int32_t n) {
  if (D()->Open && D()->Drawable) UpdateItem_ModDialog(D(), n);
}

// ---- local procedures of the binding ------------------------------------------------------------

void ShowItem_11(int32_t n, bool visible) { ShowItem_PgfBase(n, visible); }

// Draw procedure for an amplitude whose source is the holding level: it puts the short label, such
// as "V-memb", in place of the number. BindSegments installs it and puts the normal one back when
// the source changes.
void TextIsVmemb_13(int32_t n) {
  if (DialogItem* i = Item(n)) Assign_Strings(i->Text, VmembrText_2);
  DropShadow_ModDialogIcons(n);
}

}  // namespace

// Finds the largest level, in the channel's own units, that the DA can still play. It returns
// false and leaves limit untouched when the level is no plain DA voltage or no usable factor or
// output range is known. With MaxOutVolts at 10 and a factor of 2 the limit is 5.
bool qm::DacLevelLimit(const StimChannelRecord& c, double& limit) {
  const uint16_t set = c.StimToDacID;
  if (c.DacMode != 1 || (set & (StimScaleBit_Stim | WavelengthBit_Stim | ImagingBit_Stim |
                                FileTemplateBit_Stim | RelativeBit_Stim)) != 0)
    return false;
  double factor = 1;
  if ((set & ScalingBit_Stim) != 0) {
    if (c.DacChannel < 0 || c.DacChannel > 7) return false;
    const DacDescriptor& d = Settings_Setup.DacTheo[c.DacChannel];
    // Written as a negated comparison so that a factor that is not a number is refused too, along
    // with 0, which would divide by zero below.
    if (d.ScaleMode != 0 || !(std::fabs(d.Factor) > 0) || !std::isfinite(d.Factor)) return false;
    // The sign of the factor only mirrors the output. A negative value kept here would give a
    // negative limit and swap the two ends of the drag range.
    factor = std::fabs(d.Factor);
  }
  const double top = State_StimBase.MaxOutVolts;
  if (!(top > 0) || !std::isfinite(top)) return false;
  limit = top / factor;
  return true;
}

namespace {

// Sets up number format, step, range and scale of one amplitude field from the channel's DA mode,
// scaling bits and amplifier mode. The branches go from the most specific to the plain voltage
// case, whose values are the defaults above them. BindSegments calls it for each column, because
// the settings depend on the channel shown.
void SetAmplDragFactors_12(int32_t n, const StimChannelRecord* c, bool increment) {
  const uint16_t set = c->StimToDacID;
  const bool scaled = (set & StimScaleBit_Stim) != 0;
  const bool mvKind = ProgramKind_StimBase <= 1;
  constexpr double kMax = 3.402823466385288e38;
  uint8_t format = 3;
  int width = 9, second = 7;
  double step = 0.001, lo = -10, hi = 10, scale = 1;
  bool relative = false;
  if (c->DacMode == 2 || (set & WavelengthBit_Stim) != 0) {
    format = 0;
    step = 1;
    // A level is a 16-bit word and cannot go below 0, while an increment must also be able to
    // count down.
    lo = increment ? -65536 : 0;
    hi = 65535;
    relative = !increment;
  } else if (c->DacMode == 3) {
    format = 0;
    step = 1;
    lo = -1;
    hi = 1;
  } else if (scaled && mvKind && c->AmplMode == 2) {
    format = 1;
    width = 10;
    const bool micro = State_StimBase.AmplifierKind == 3;
    second = micro ? 2 : 0;
    step = micro ? 10 : 0.001;
    lo = -kMax;
    hi = kMax;
    // The scale leads from the record to the unit named in the header: the same stored current is
    // multiplied by 1000 for pA and by 0.001 for µA.
    scale = micro ? 0.001 : 1000;
    relative = true;
  } else if (scaled && mvKind) {
    format = 1;
    second = 0;
    // Potentials are kept in volts and shown in mV, so 0.07 in the record reads 70 in the field.
    scale = 1000;
  } else if (scaled && c->AmplMode == 2) {
    step = 0;
    lo = -50;
    hi = 50;
  } else if (scaled) {
    // volts
  } else if ((set & ScalingBit_Stim) != 0) {
    // With a free scaling factor no fixed range fits, so the field first accepts the whole single
    // precision range; the block below narrows it when the limit of the DA is known.
    step = 0;
    lo = -kMax;
    hi = kMax;
    // A level beyond what the DA plays is held at that limit as it is typed: the field shows
    // the level the sweep will have. An increment, and a leak holding that may be relative,
    // take any value.
    if (double limit = 0; !increment && n != kLeakHold && qm::DacLevelLimit(*c, limit)) {
      lo = -limit;
      hi = limit;
    }
  }
  FillDragField_ModDialogUt(D(), n, "", format, kLongRealValue, int16_t(width),
                            int16_t(second), step, lo, hi, scale, relative, 0);
}

// Chooses captions and units for the amplitude rows, the holding field and the leak fields, then
// refits the two channel-wide drag fields and remembers the settings the texts belong to.
// InitPGFMenu_16 calls it only when those settings have changed, so text that depends on something
// else will not be refreshed by it.
void SetAmplModeText_14(const StimChannelRecord* c) {
  const uint16_t set = c->StimToDacID;
  const bool scaled = (set & StimScaleBit_Stim) != 0;
  const bool eKinds = ProgramKind_StimBase == 2 || ProgramKind_StimBase > 3;
  const bool cc = c->AmplMode == 2;
  std::string vm, hold, row2, row5, row8, leakH, leakUnit;
  bool leakTexts = true;
  char letter = 0;
  if (scaled && eKinds) {
    // These program kinds leave the leak caption and the unit of the leak hold field as they are.
    leakTexts = false;
    if (cc) {
      vm = "I-init"; hold = "I-initial [A]"; row2 = "Current [A]"; row5 = "I-fact./incr. [A]";
      row8 = "Scan Rate [A/s]"; letter = 'I';
    } else {
      vm = "E-init"; hold = "E-initial [V]"; row2 = "Potential [V]"; row5 = "E-fact./incr. [V]";
      row8 = "Scan Rate [V/s]"; letter = 'E';
    }
  } else if (scaled && cc) {
    const std::string u = State_StimBase.AmplifierKind == 3 ? "\xB5" "A" : "pA";
    vm = "I-memb"; hold = "I-membrane [" + u + "]"; row2 = "Current [" + u + "]";
    row5 = "I-fact./incr. [" + u + "]"; row8 = "Scan Rate [A/s]"; leakH = "Leak Hold [" + u + "]";
    letter = 'I';
  } else if (scaled) {
    vm = "V-memb"; hold = "V-membrane [mV]"; row2 = "Voltage [mV]"; row5 = "V-fact./incr. [mV]";
    row8 = "Scan Rate [V/s]"; leakH = "Leak Hold [mV]"; letter = 'V';
  } else if ((set & WavelengthBit_Stim) != 0) {
    char unit[17] = "";
    qm::ChannelExtensions.photoUnit(unit, 16);
    std::string u;
    // Keeps one blank between caption and unit: "nm" gives "Wavelength [nm]", whereas a unit that
    // starts with a blank brings its own and is put in brackets without another. Without a unit
    // the caption stands alone.
    if (unit[0] != 0) u = std::string(unit[0] == ' ' ? "[" : " [") + unit + "]";
    vm = "Resting"; hold = "Wavelength" + u; row2 = "Wavelength" + u; row5 = "W-fact./incr." + u;
    row8 = "Scan Rate"; leakH = "Leak Hold";
  } else if (c->DacMode == 2 || c->DacMode == 3) {
    vm = "Holding"; hold = "Amplitude"; row2 = "Amplitude"; row5 = "fact./incr.";
    row8 = "Scan Rate [1/s]"; leakH = "Leak Hold";
  } else {
    vm = "Holding"; hold = "Voltage [V]"; row2 = "Voltage [V]"; row5 = "V-fact./incr. [V]";
    row8 = "Scan Rate [V/s]"; leakH = "Leak Hold [V]"; leakUnit = " V"; letter = 'V';
  }
  Assign_Strings(VmembrText_2, 15, vm.c_str(), int(vm.size()));
  if (!Replay()) hold += "  (display)";
  SetText(kVholdH, hold);
  SetText(kSegRow1 + 1, row2);
  SetText(kSegRow1 + 4, row5);
  SetText(kSegRow1 + 7, row8);
  if (leakTexts) {
    SetText(kLeakHoldH, leakH);
    SetUnit(kLeakHold, leakUnit);
  }
  const std::string l = letter != 0 ? std::string(1, letter) : std::string();
  SetUnit(kLeakMax, l);
  // Just the first character is exchanged and the rest of the caption stays in the buffer. A 0
  // there makes the text empty, and a later letter brings the whole caption back.
  if (DialogItem* row4 = Item(kSegRow1 + 3)) {
    if (letter != 0)
      row4->Text[0] = letter;
    else
      row4->Text[0] = 0;
  }
  SetAmplDragFactors_12(kVmemb, c, false);
  SetAmplDragFactors_12(kLeakHold, c, false);
  // Must be remembered after the texts are made, or the next InitPGFMenu_16 would build them
  // again, or skip a build that is due.
  OldStimToDac_3 = set;
  OldAmplMode_4 = c->AmplMode;
  OldShowReplaySeq_5 = Replay();
  for (int32_t n : {kVholdH, kSegRow1 + 1, kSegRow1 + 3, kSegRow1 + 4, kSegRow1 + 7}) Redraw(n);
}

// Relies on the item numbers from kLeakComp to kRelLeakHold being consecutive. It sets the flag
// without painting, unlike ShowItem_PgfBase, so the change is seen at the next update of the
// items.
void ShowLeakItems_15(bool show) {
  SetText(kLeakH, show ? "Leak Pulses" : "");
  for (int32_t n = kLeakComp; n <= kRelLeakHold; ++n)
    if (DialogItem* i = Item(n); i && i->Kind != kNotKnownItem) i->Visible = show;
}

// The colour of a whole range of items.
void Colour(int32_t first, int32_t last, const RGBColor& colour) {
  for (int32_t n = first; n <= last; ++n)
    if (DialogItem* i = Item(n); i && i->Kind != kNotKnownItem) i->Background = colour;
}

void BindText(int32_t n, char* field, int capacityIndex, bool active) {
  DialogItem* i = Item(n);
  if (i == nullptr || i->Kind == kNotKnownItem) return;
  FillEdittextField_ModDialogUt(D(), n, field, capacityIndex);
  // For an edit text, nil leaves the binding made on the line above alone, so this call merely
  // sets the colour.
  SetItem_PgfBase(n, nullptr, active);
}

// Writes through whatever the item is bound to, in the width of its value type. To show a computed
// figure, call SetItem_PgfBase with nil first so that the item uses its own store; with a record
// still bound, the figure would land in that record.
void SetValue(int32_t n, int32_t value) {
  DialogItem* i = Item(n);
  if (i == nullptr) return;
  if (i->Variable == nullptr) i->Variable = &i->OwnStore;
  switch (i->ValueType) {
    case kLongRealValue: *static_cast<double*>(i->Variable) = value; break;
    case kInt32Value: *static_cast<int32_t*>(i->Variable) = value; break;
    case kInt16Value: *static_cast<int16_t*>(i->Variable) = int16_t(value); break;
    case kSet16Value: *static_cast<uint16_t*>(i->Variable) = uint16_t(value); break;
    default: *static_cast<uint8_t*>(i->Variable) = uint8_t(value); break;
  }
}

// A field that does not hold a long real gets the value rounded to the nearest whole number
// through SetValue.
void SetDouble(int32_t n, double value) {
  DialogItem* i = Item(n);
  if (i == nullptr) return;
  if (i->Variable == nullptr) i->Variable = &i->OwnStore;
  if (i->ValueType == kLongRealValue)
    *static_cast<double*>(i->Variable) = value;
  else
    SetValue(n, int32_t(std::lround(value)));
}

void SetChecks(int32_t n, uint16_t set) {
  DialogItem* i = Item(n);
  if (i == nullptr || (i->Kind != kListItem && i->Kind != kFramedListItem)) return;
  ListPart& l = i->KindPart.List;
  // The check marks live in the item, not in a record, because the callers put together one set
  // from several record fields. Toggling a mark therefore does not reach the record by way of this
  // binding.
  l.SecondaryAdr = &l.Secondary;
  l.Secondary = int16_t(set);
}

void ChangeEntry(int32_t n, int32_t entry, const std::string& text) {
  ChangeListText_ModDialogUt(D(), n, entry, text.c_str(), int(text.size()) - 1);
}

// Whether the series will run continuously: a gap-free series, or what the acquisition itself
// decides (a continuous segment, or long sweeps read piece by piece).
bool WillBeContinuous(StimulationRecord* s) {
  // A gap-free series is continuous whatever its sweeps look like, so the lengths need not be
  // worked out.
  if (s->GapFreeMode) return true;
  double length = 0;
  bool longSweeps = false, continuousSegment = false;
  WillBeContinuous_Continuous(s, length, longSweeps, continuousSegment);
  return longSweeps || continuousSegment;
}

bool IsPhotometryChannel(const StimChannelRecord* c) {
  return c->AdcMode == 4 && c->PhotometryKind > 0;
}

// The channel whose segments time the items of the segment table.
StimChannelRecord* TimingChannel(StimulationRecord* s, StimChannelRecord* c) {
  // A channel without its own timing shows the durations of channel 1. BindSegments disables those
  // items, so channel 1 cannot be edited by accident through another channel's table.
  return c->OwnSegTime ? c : ChannelOf(s, 1);
}

// Fills the four visible channel rows; row r shows channel r plus the scroll offset. Items of an
// existing channel point into its record, while those of an empty row are moved to their own store
// and greyed.
void BindChannelRows(StimulationRecord* s, StimChannelRecord* current) {
  const SettingsRecord& set = Settings_Setup;
  for (int r = 1; r <= 4; ++r) {
    const int32_t b = ChanItem(r, 0);
    const int32_t k = r + ChnScrollOffset_PgfBase;
    StimChannelRecord* K = ChannelOf(s, k);
    if (K != nullptr) {
      const bool hasAd = K->AdcMode != 0;
      const bool isVirtual = K->AdcMode == 4;
      const bool hasDa = K->DacMode != 0;
      Colour(b + 1, b + 13, set.TextRGB);
      SetText(b, "Ch-" + std::to_string(k));
      SetItem_PgfBase(b, nullptr, true);
      // Works on the item's own store, to which the nil binding above has just moved it; the mark
      // of the current channel is not part of any record.
      SetValue(b, K == current ? 1 : 0);
      SetItem_PgfBase(b + kChanADOff, nullptr, hasAd);
      SetItem_PgfBase(b + kChanZeroOff, &K->ZeroSegment, hasAd || isVirtual);
      SetItem_PgfBase(b + kChanDAOff, nullptr, hasDa);
      SetItem_PgfBase(b + kChanLeakOnOff, &K->LeakOn, hasDa);
      BindText(b + kChanYOff, K->AdcUnit, 7, hasAd);
      SetItem_PgfBase(b + kChanCompOff, &K->CompressionFactor, hasAd && K->CompressionFactor > 1);
      SetItem_PgfBase(b + kChanDacOff, &K->LinkChannel, hasAd);
      SetItem_PgfBase(b + kChanPtsOff, nullptr, hasAd);
      // A channel without a DA side uses none of the stimulus options.
      if (!hasDa && !Replay()) {
        const bool firstKeepsScale = ProgramKind_StimBase <= 2 && k == 1;
        // Binding has a side effect here: in pool mode the options of a channel without DA are
        // reset in the record itself. For program kinds up to 2 the first channel keeps the
        // stimulus scale bit, the others go to 0. A replayed record is left as it was recorded.
        K->StimToDacID = firstKeepsScale ? StimScaleBit_Stim : 0;
      }
      SetItem_PgfBase(b + kChanStimIDOff, nullptr, hasDa && (K->StimToDacID & UseReservedBit_Stim) == 0);
      SetChecks(b + kChanStimIDOff,
                hasDa || Replay() ? K->StimToDacID
                                  : (ProgramKind_StimBase <= 2 && k == 1 ? StimScaleBit_Stim : 0));
      SetItem_PgfBase(b + kChanStoreOff, &K->Write, hasAd);
      SetItem_PgfBase(b + kChanLModeOff, &K->LeakStoreMode, hasAd && K->LeakStoreMode != 0);
      BindText(b + kChanDAUnitOff, K->DacUnit, 7, hasDa);
      const uint16_t comp = K->CompressionMode;
      SetItem_PgfBase(b + kChanCompMOff, nullptr,
                      isVirtual || K->BuildInstruction[0] != 0 ||
                          (hasAd && (K->CompressionFactor > 1 || comp != 0)));
      // Translates the compression bits into list entries: bit 1 chooses between entries 0 and 1,
      // bit 0 between 3 and 4, and bit 2 adds entry 9. A mode of 5 has bits 0 and 2 set and so
      // marks entries 0, 4 and 9, which is 0x211.
      uint16_t checks = (comp & 2) ? (1u << 1) : (1u << 0);
      checks |= (comp & 1) ? (1u << 4) : (1u << 3);
      if (comp & 4) checks |= 1u << 9;
      SetChecks(b + kChanCompMOff, checks);
      ChangeEntry(b + kChanCompMOff, 8, "Set Skip (Skip = " + std::to_string(K->CompressionSkip) + ")");
      ChangeEntry(b + kChanCompMOff, 9,
                  "Set Offset (Offset = " + std::to_string(K->CompressionOffset) + ")");
      ChangeEntry(b + kChanCompMOff, 16,
                  K->BuildInstruction[0] != 0 ? qm::dialog::Text(K->BuildInstruction)
                                              : std::string("  empty"));
      // A virtual channel has these compression entries switched off; they are switched on again
      // as soon as the row shows another kind of channel, since the list belongs to the row and
      // not to the channel.
      for (int32_t e : {2, 3, 5, 6, 8, 9, 11, 13})
        EnableItemInList_ModDialogUt(D(), b + kChanCompMOff, e, !isVirtual);
    } else {
      Colour(b + 1, b + 13, set.TextLowRGB);
      for (int32_t off : {kChanADOff, kChanZeroOff, kChanCompOff, kChanCompMOff, kChanPtsOff,
                          kChanDAOff, kChanLeakOnOff, kChanStoreOff, kChanLModeOff, kChanDacOff})
        SetItem_PgfBase(b + off, nullptr, false);
      BindText(b + kChanYOff, nullptr, 79, false);
      BindText(b + kChanDAUnitOff, nullptr, 79, false);
      SetText(b, "---");
      SetItem_PgfBase(b, nullptr, false);
      SetValue(b, 0);
      // The loop above moved these lists to their own store, so the entries shown for an empty row
      // are written to the items and not to a channel.
      SetValue(b + kChanDAOff, 9);
      SetValue(b + kChanADOff, 17);
      for (int32_t off : {kChanLeakOnOff, kChanStoreOff, kChanLModeOff, kChanDacOff})
        SetValue(b + off, 0);
      SetItem_PgfBase(b + kChanStimIDOff, nullptr, false);
    }
  }
}

// The level a segment starts from or stays at.
double SegmentLevel(const StimSegmentRecord* g, const StimChannelRecord* c) {
  const bool scaled = (c->StimToDacID & StimScaleBit_Stim) != 0;
  // The holding level counts only where stimulus scaling is on; without it a segment uses its
  // stored voltage even when its source is set to 1.
  return g->VoltageSource == 1 && scaled ? c->Holding : g->Voltage;
}

// Fills the six visible segment columns. Class, storage and amplitude come from the channel
// itself, while durations come from the channel that times it, so the two halves of a column may
// point into different records.
void BindSegments(StimulationRecord* s, StimChannelRecord* c) {
  const bool hasDa = c->DacMode != 0;
  const bool ampOk =
      hasDa || (c->AdcMode == 4 && c->AdcChannel == 0 && !IsPhotometryChannel(c));
  const bool isFirst = ChannelOf(s, 1) == c;
  const bool ownTime = c->OwnSegTime || isFirst;
  StimChannelRecord* timing = TimingChannel(s, c);
  const StimSegmentRecord* before = SegmentOf(c, SegScrollOffset_PgfBase);
  // Level just before the first visible column, needed for the scan rate of a ramp there.
  // Unscrolled, there is no segment before it and the holding level takes its place.
  double reference = before != nullptr ? SegmentLevel(before, c) : c->Holding;
  bool present = true;
  for (int col = 1; col <= 6; ++col) {
    const int32_t b = SegItem(col, 0);
    const int32_t k = col + SegScrollOffset_PgfBase;
    StimSegmentRecord* g = SegmentOf(c, k);
    SetAmplDragFactors_12(b + kAmplOff, c, false);
    SetAmplDragFactors_12(b + kVincOff, c, true);
    auto enable = [](int32_t n, bool e) {
      if (DialogItem* i = Item(n)) i->Enabled = e;
    };
    // The flag falls only after the first empty column has passed this line, so that the column
    // right after the last segment stays enabled and can take a class. With 3 segments, columns 1
    // to 4 are enabled and 5 and 6 are not.
    enable(b + kClassOff, present);
    enable(b + kStoreOff, present && ownTime);
    for (int32_t off : {kDurOff, kTmodeOff, kTincOff, kTtypeOff, kTfactOff, kScanRateOff})
      enable(b + off, ownTime);
    for (int32_t off : {kAmplOff, kVmodeOff, kVincOff, kVtypeOff, kVfactOff}) enable(b + off, ampOk);
    DialogItem* ampl = Item(b + kAmplOff);
    if (g != nullptr) {
      if (!Replay()) {
        VoltageParameter_StimDecode(g->Voltage, g->VoltageSource, 0);
        DurationParameter_StimDecode(g->Duration, g->DurationSource);
      }
      if (ampl) ampl->DrawProc = g->VoltageSource == 1 ? TextIsVmemb_13 : DrawDragItem_ModDialogIcons;
      SetItem_PgfBase(b + kClassOff, &g->Class, true);
      SetItem_PgfBase(b + kStoreOff, &g->Storage, g->Storage != SegmentStorage::NotStored);
      SetItem_PgfBase(b + kAmplOff, &g->Voltage, true);
      SetItem_PgfBase(b + kVtypeOff, LowByteAdr_ModDialogUt(&g->VoltageSource, 3),
                      g->VoltageSource != 0);
      SetItem_PgfBase(b + kVfactOff, &g->DeltaVFactor, g->DeltaVFactor != 1);
      SetItem_PgfBase(b + kVincOff, &g->DeltaVIncrement, g->DeltaVIncrement != 0);
      SetItem_PgfBase(b + kScanRateOff, nullptr, false);
      SetItem_PgfBase(b + kVmodeOff, nullptr, !(g->DeltaVFactor == 1 && g->DeltaVIncrement == 0));
      int32_t entry = 0;
      uint16_t options = 0;
      // Splits the stored increment mode into the entry shown in the list and the set of options
      // checked in it; both go to the item's own store, not to the segment.
      IncModeToChar_PgfProcs(uint8_t(g->VIncMode), entry, options);
      SetValue(b + kVmodeOff, entry);
      SetChecks(b + kVmodeOff, options);
      // Dragging moves a duration by one sample interval, which matches the rule that durations
      // are whole multiples of it.
      if (DialogItem* dur = Item(b + kDurOff)) dur->KindPart.Drag.Step = s->SampleInterval;
      if (g->Class == SegmentClass::Ramp) {
        if (s->UseScanRates) {
          SetItem_PgfBase(b + kScanRateOff, &g->ScanRate, true);
        } else {
          SetItem_PgfBase(b + kScanRateOff, nullptr, true);
          // Without scan rates as input the rate is derived for display: from -0.08 to 0.04 in 0.1
          // gives 1.2 per second. A duration of 0 shows 0 instead of dividing by it.
          SetDouble(b + kScanRateOff,
                    g->Duration > 0 ? (SegmentLevel(g, c) - reference) / g->Duration : 0);
        }
      }
      // Must follow the ramp calculation, which still needs the level of the previous segment.
      reference = SegmentLevel(g, c);
    } else {
      present = false;
      // Clears the duration items as well, so this has to come before the timing block below,
      // which binds them again where the timing channel has a segment that this channel lacks.
      for (int32_t off = 0; off <= kTfactOff; ++off) SetItem_PgfBase(b + off, nullptr, false);
      SetValue(b + kClassOff, 0);
      if (ampl) ampl->DrawProc = DrawDragItem_ModDialogIcons;
    }
    // Durations come from the channel that times this one.
    if (StimSegmentRecord* t = SegmentOf(timing, k)) {
      SetItem_PgfBase(b + kDurOff, &t->Duration, true);
      SetItem_PgfBase(b + kTincOff, &t->DeltaTIncrement, t->DeltaTIncrement != 0);
      SetItem_PgfBase(b + kTtypeOff, LowByteAdr_ModDialogUt(&t->DurationSource, 3),
                      t->DurationSource != 0);
      SetItem_PgfBase(b + kTfactOff, &t->DeltaTFactor, t->DeltaTFactor != 1);
      SetItem_PgfBase(b + kTmodeOff, nullptr, !(t->DeltaTFactor == 1 && t->DeltaTIncrement == 0));
      int32_t entry = 0;
      uint16_t options = 0;
      IncModeToChar_PgfProcs(uint8_t(t->TIncMode), entry, options);
      SetValue(b + kTmodeOff, entry);
      SetChecks(b + kTmodeOff, options);
      constexpr double kMax = 3.402823466385288e38;
      // The time increment is shown unscaled with seven decimals for program kind 2 and for ramps
      // given by scan rate. Elsewhere it is multiplied by 1000, so 0.002 reads 2.00.
      if (ProgramKind_StimBase == 2 || (t->Class == SegmentClass::Ramp && s->UseScanRates))
        FillDragField_ModDialogUt(D(), b + kTincOff, "", 3, kLongRealValue, 9, 7, 0, -kMax,
                                  kMax, 1, true, 0);
      else
        FillDragField_ModDialogUt(D(), b + kTincOff, "", 1, kLongRealValue, 9, 2, 0, -kMax,
                                  kMax, 1000, true, 0);
    }
  }
}

// Binds every item to the field of the records it shows, for the sequence and the current
// channel, and decides which items are active, enabled and shown.
void InitPGFMenu_16(StimulationRecord* s) {
  if (s == nullptr) return;
  const SettingsRecord& set = Settings_Setup;
  // 1. A current channel, lowering the sequence index while there is none.
  StimChannelRecord* c = GetCurrentChannel_PgfDialog();
  // Steps back to an earlier button until a sequence with a current channel is found. In replay
  // mode, or at the first button, it gives up and the items keep the bindings they had.
  while (c == nullptr) {
    if (Replay() || ActiveSeqIndex_PgfBase <= 1) return;
    --ActiveSeqIndex_PgfBase;
    s = GetCurrentSequence_PgfDialog();
    c = GetCurrentChannel_PgfDialog();
  }
  const bool hasDa = c->DacMode != 0;
  const bool digital = c->DacMode == 2 || c->DacMode == 3;
  const bool isFirst = ChannelOf(s, 1) == c;
  // 2..6.
  const bool notStored = !GetStore_Tree(s);
  SetItem_PgfBase(kNotStored, nullptr, true);
  // The inverse of the node's store flag is placed in the item's own store, so the item displays
  // the flag without being bound to it.
  SetValue(kNotStored, notStored ? 1 : 0);
  ShowItem_11(kNotStored, notStored);
  UpdateSegmClassesList_PgfFill(c->DacMode != 2);
  SetItem_PgfBase(kAutoRange, &s->TemplateMode, s->TemplateMode > 0);
  EnableItemInList_ModDialogUt(D(), kOwnTime, 2, !isFirst);
  // Channel 1 times the others, so the choice is never highlighted for it and the entry is
  // disabled on the line above.
  SetItem_PgfBase(kOwnTime, &c->OwnSegTime, c->OwnSegTime && !isFirst);
  SetItem_PgfBase(kHoldLastSeg, &c->SetLastSegAmpl, c->SetLastSegAmpl);
  SetItem_PgfBase(kDacDelay, &c->DacTimeOffset, hasDa);
  SetItem_PgfBase(kAdcDelay, &c->AdcTimeOffset, c->AdcMode != 0);
  // 7. Conditional break. The break condition on the AD samples acts in every series: a sweep
  // read whole checks its samples as one read piece by piece does (the series ends with the
  // sweep that meets it). Breaking the sweep on "Next" needs a sweep read while it runs.
  const bool continuous = WillBeContinuous(s);
  // This clears the flag in the pool record itself, not just in the display; a replayed sequence
  // keeps what was recorded.
  if (!continuous && !Replay()) s->BreakOnNext = false;
  SetItem_PgfBase(kCondBreakH, nullptr, s->BreakOnNext || c->BreakMode != 0);
  const uint8_t mode = c->BreakMode <= 3 ? c->BreakMode : 0;
  // Combines the break mode with the break on "Next" in one list. Mode 2 with the flag marks
  // entries 2 and 5 and shows 2; mode 0 with the flag marks entry 5 alone and shows it. A stored
  // mode above 3 is displayed as 0.
  uint16_t checks = uint16_t(1u << mode);
  int32_t value = mode;
  if (s->BreakOnNext) {
    if (mode != 0) {
      checks |= 1u << 5;
    } else {
      checks = 1u << 5;
      value = 5;
    }
  }
  SetValue(kCondBreakH, value);
  SetChecks(kCondBreakH, checks);
  SetItem_PgfBase(kCondBreak, &c->BreakLevel, c->BreakMode != 0);
  for (int32_t n : {kCondBreak, kCondBreakH})
    if (DialogItem* i = Item(n)) i->Enabled = true;
  // 8, 9.
  SetItem_PgfBase(kVmemb, &c->Holding, true);
  SetItem_PgfBase(kRelXSeg, &c->RelXSegment, true);
  SetItem_PgfBase(kRelYSeg, &c->RelYSegment, true);
  SetItem_PgfBase(kAmplMode, &c->AmplMode, true);
  if (c->StimToDacID != OldStimToDac_3 || c->AmplMode != OldAmplMode_4 ||
      Replay() != OldShowReplaySeq_5)
    SetAmplModeText_14(c);
  // 10. Leak pulses.
  if (set.ShowPgfLeaks) {
    // In pool mode the check may also reset the leak settings when no channel uses leak pulses; in
    // replay mode it only answers.
    const bool leaks = CheckForLeak_CheckStim(s, !Replay());
    if (leaks && c->LeakOn && !digital) {
      ShowLeakItems_15(true);
      double lo = 0, hi = 0;
      GetLeakRange_StimDecode(s, c, lo, hi);
      // Takes the unit that SetAmplModeText_14 stored in this item, so the mode texts have to be
      // brought up to date before this step.
      const std::string unit = Item(kLeakMax) ? qm::dialog::Text(Item(kLeakMax)->Unit) : "";
      char a[32] = {}, z[32] = {};
      Engineering_Decode(lo, a, 6);
      Engineering_Decode(hi, z, 6);
      SetText(kLeakMax, "(min / max = " + std::string(a) + unit + " / " + std::string(z) + unit + ")");
      SetItem_PgfBase(kLeakHold, &c->LeakHold, true);
      SetItem_PgfBase(kRelLeakHold, &c->LeakHoldMode, true);
      SetItem_PgfBase(kLeakAlt, &c->LeakAlternate, true);
      SetItem_PgfBase(kAltLeakAlt, &c->AltLeakAverage, true);
    } else {
      ShowLeakItems_15(false);
      SetText(kLeakMax, "");
      // Hidden items are unbound too, so that none keeps a pointer into the settings of the
      // channel shown before.
      for (int32_t n : {kLeakHold, kRelLeakHold, kLeakAlt, kAltLeakAlt}) SetItem_PgfBase(n, nullptr, false);
    }
    SetItem_PgfBase(kLeakSize, &c->LeakSize, leaks && c->LeakOn);
    SetItem_PgfBase(kLeakNo, &s->NumberLeaks, leaks);
    SetItem_PgfBase(kLeakDelay, &s->LeakDelay, leaks);
    SetItem_PgfBase(kLeakComp, &s->LeakCompMode, leaks && c->LeakOn);
  }
  // 11. Mode and timing of the sequence.
  SetItem_PgfBase(kInteractiveMode, &s->GapFreeMode, true);
  SetItem_PgfBase(kGapFree, &s->GapFreeMode, true);
  // Two items share the one gap-free flag. Inverting the first makes them act as a pair in which
  // exactly one is on.
  if (DialogItem* i = Item(kInteractiveMode)) i->KindPart.Inverse = true;
  if (DialogItem* i = Item(kGapFree)) i->KindPart.Inverse = false;
  BindText(kEntry, s->EntryName, 31, true);
  if (DialogItem* i = Item(kAnalName)) {
    FillEdittextField_ModDialogUt(D(), kAnalName, nullptr, 79);
    // The name is copied into the item rather than bound, so an edit does not change the record
    // through this field.
    Assign_Strings(i->Text, 79, s->AnalysisName, 31);
    SetItem_PgfBase(kAnalName, nullptr, s->AnalysisName[0] != 0);
  }
  if (DialogItem* i = Item(kAnalEdit)) i->Enabled = s->AnalysisName[0] != 0;
  SetItem_PgfBase(kSweepInt, &s->SweepInterval, s->SweepInterval > 0);
  SetItem_PgfBase(kStartWait, &s->NoStartWait, !s->NoStartWait);
  SetItem_PgfBase(kFiltFactor, &s->FilterFactor, set.AutoFilter && s->FilterFactor > 0);
  // Builds the check marks of the wait list: entry 0 is the inverse of NoContinuousRedraw, and
  // with probes present entry 2 or 3 shows the template mode. Redraw on with template mode 2 gives
  // 1 + 8 = 9.
  uint16_t wait = s->NoContinuousRedraw ? 0 : 1;
  if (set.Probes > 0) {
    if (s->TemplateMode == 1) wait |= 1u << 2;
    if (s->TemplateMode == 2) wait |= 1u << 3;
  }
  SetChecks(kStartWait, wait);
  const bool filter = ProgramKind_StimBase == 2 || set.AutoFilter;
  ShowItem_11(kFiltFactor, filter);
  ShowItem_11(kFiltFactorH, filter);
  SetItem_PgfBase(kSweepNo, &s->NumberSweeps, true);
  SetItem_PgfBase(kSampleInt, &s->SampleInterval, true);
  if (DialogItem* i = Item(kSampleInt)) i->Minimum = MinSamplingTime_ITCBase;
  SetItem_PgfBase(kScanRate, &s->UseScanRates, s->UseScanRates);
  SetItem_PgfBase(kExtTrigger, &s->TriggerMode, true);
  if (DialogItem* i = Item(kExtTrigger))
    i->Background = s->TriggerMode != 0 ? set.ButtonRGB : set.TextLowRGB;
  AddaptScanRate_PgfProcs(s->UseScanRates, true);
  // 12, 13.
  BindChannelRows(s, c);
  SetItem_PgfBase(kStartTime, &s->DataStartTime, s->DataStartSegment > 0);
  SetItem_PgfBase(kStartSeg, &s->DataStartSegment, s->DataStartSegment > 0);
  // The start segment may not exceed the number of segments of the current channel, so the limit
  // is renewed whenever another channel is bound.
  if (DialogItem* i = Item(kStartSeg)) i->Maximum = Count(c);
  // 14..16.
  bool hasSine = false, hasSquare = false, hasChirp = false;
  // Looks at all segments of the channel and not just the six visible columns; otherwise the wave
  // buttons would vanish when their segment is scrolled out of sight.
  for (int32_t k = 1; k <= Count(c); ++k) {
    const StimSegmentRecord* g = SegmentOf(c, k);
    hasSine = hasSine || g->Class == SegmentClass::Sine;
    hasSquare = hasSquare || g->Class == SegmentClass::Square;
    hasChirp = hasChirp || g->Class == SegmentClass::Chirp;
  }
  BindSegments(s, c);
  // 17.
  ShowItem_11(kSineWave, hasSine);
  ShowItem_11(kSquareWave, hasSquare);
  ShowItem_11(kChirpWave, hasChirp);
  ShowItem_11(kImaging, (c->StimToDacID & ImagingBit_Stim) != 0 && (set.ImagingKind > 0 || set.Pemvar));
  ShowItem_11(kPhotometry, (c->StimToDacID & WavelengthBit_Stim) != 0 && set.PhotoKind > 0);
  ShowItem_11(kVholdH, c->DacMode == 1);
  ShowItem_11(kVmemb, c->DacMode == 1);
  ShowItem_11(kHoldLastSeg, c->DacMode >= 1 && c->DacMode <= 3);
  // 18. The pool's parameters.
  if (StimRootRecord* root = PgfPoolRoot_PgfBase) {
    for (int e = 0; e <= 9; ++e) {
      // Values and names alternate in the item numbers: parameter e has its value at kParam0 + 2e
      // and its name right after it, so parameter 3 uses kParam0 + 6 and kParam0 + 7.
      SetItem_PgfBase(kParam0 + 2 * e, &root->Params[e], true);
      BindText(kParam0 + 2 * e + 1, root->ParamNames[e], 31, true);
    }
  }
  // 19.
  UpdateChecks_PgfProcs();
}

}  // namespace

void ShowItem_PgfBase(int32_t n, bool visible) {
  DialogItem* i = qm::dialog::ItemOf(&Dialog_PgfDialog, n);
  // An unchanged flag ends the call here, which spares a repaint at every binding pass. A changed
  // flag is kept even while the window is closed and takes effect when it is next drawn.
  if (i == nullptr || i->Visible == visible) return;
  i->Visible = visible;
  if (!Dialog_PgfDialog.Open || !Dialog_PgfDialog.Drawable) return;
  if (visible)
    UpdateItem_ModDialog(&Dialog_PgfDialog, n);
  else
    PaintItem_ModDialog(&Dialog_PgfDialog, n, Settings_Setup.BackRGB);
}

// ---- module state ---------------------------------------------------------------------------------

void InitModule_PgfBase() {
  // The pool pointers are merely dropped. The tree is not released here, so whoever owns it has to
  // do that before this call.
  PgfPoolTree_PgfBase = nullptr;
  PgfPoolRoot_PgfBase = nullptr;
  ActiveSeqIndex_PgfBase = 1;
  SeqScrollOffset_PgfBase = 0;
  ActiveChnIndex_PgfBase = 1;
  ChnScrollOffset_PgfBase = 0;
  SegScrollOffset_PgfBase = 0;
  CurrentReplaySeq_PgfBase = nullptr;
  OldActiveSeqIndex_PgfBase = 1;
  OldSeqScrollOffset_PgfBase = 0;
  OldActiveChnIndex_PgfBase = 1;
  OldChnScrollOffset_PgfBase = 0;
  CheckingEnabled_PgfBase = true;
  FirstCheck_PgfBase = false;
  NeedsRedraw_PgfBase = false;
  LoadStartupPgf_PgfBase = true;
  std::memset(ZeroModes_6, 0, sizeof ZeroModes_6);
  Assign_Strings(VmembrText_2, "Holding");
  OldStimToDac_3 = 0xFFFF;
  OldAmplMode_4 = 3;
  OldShowReplaySeq_5 = false;
}

// ---- the window ------------------------------------------------------------------------------------

bool Initialize_PgfBase() {
  const SettingsRecord& s = Settings_Setup;
  const int16_t width = int16_t(DialogWidth_PgfFill());
  const int16_t height = int16_t(DialogHeight_PgfFill());
  // The record must be set up before the window is initialised from it below. Either failure shows
  // an alert and returns false, and the steps that need the items are then not reached.
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_PgfDialog, true, true, "PGF-Editor",
                                    "PgfEditor", s.DialogFont, s.DialogFontSize, kItemCount,
                                    s.PgfLeft, int16_t(s.PgfTop + height), width, height, 900)) {
    OK_Alert("Cannot setup PgfDialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_PgfFill, CreateMenuLists_PgfFill, true, true,
                            false, s.PgfShow, false, "P")) {
    OK_Alert("Cannot initialize PgfDialog");
    return false;
  }
  StoreItemPos_PgfFill();
  const int8_t view = Settings_Setup.PgfViewKind;
  ShowViewItems_PgfFill(view == 0, view == 2, view == 1, false);
  // The zero display modes are kept after the numeric settings, so that an item that shows
  // "Off" for 0 keeps doing so when it is bound again.
  FillDragFields_PgfFill();
  for (int32_t n = 0; n <= kItemCount; ++n)
    if (const DialogItem* i = qm::dialog::ItemOf(D(), n, true)) ZeroModes_6[n] = i->ZeroText;
  StoreAndAlert_ModDialog(D(), "PgfEditor");
  return true;
}

void SetTitle_PgfBase() {
  if (!D()->Open) return;
  std::string title;
  // In replay mode the title names the data file and the sequence; otherwise it names the pool
  // file, which holds many sequences, without one of them.
  if (Replay()) {
    title = "PGF-Template of Series:  ";
    if (const TreeHandle* tree = State_StimBase.CurrTree)
      title += BaseName(qm::dialog::Text(tree->DataFileName));
    if (const StimulationRecord* s = GetCurrentSequence_PgfDialog())
      title += " / " + qm::dialog::Text(s->EntryName);
  } else {
    title = "Vavar Generator File:  " + BaseName(qm::dialog::Text(Settings_Setup.PgfFile));
  }
  if (title.size() > 80) title.resize(80);
  DialogItem* t = qm::dialog::ItemOf(D(), 0, true);
  Assign_Strings(t->Text, 79, title.c_str(), int(title.size()));
  SetTitle_ModDialog(D(), t->Text, 79);
}

// Binds item n to a record field, or with nil gives it a store of its own, and colours it as
// active or not. Unknown items and plain texts are left alone. The variable must have the width of
// the item's value type and must outlive the binding.
void SetItem_PgfBase(int32_t n, void* variable, bool active) {
  DialogItem* i = Item(n);
  if (i == nullptr || i->Kind == kNotKnownItem || i->Kind == kTextItem) return;
  const bool list = i->Kind == kListItem || i->Kind == kFramedListItem;
  if (variable != nullptr) {
    i->Variable = variable;
    // Undoes the zero display that unbinding sets below, so a field that shows "Off" for 0 does so
    // again.
    if (!list) i->ZeroText = ZeroModes_6[n];
  } else if (list) {
    if (i->Variable != &i->OwnStore) {
      // Carries the entry now shown over into the item's own store, so the list does not jump to
      // entry 0 when it is unbound. A list already on its own store is skipped, which keeps the
      // value set there earlier.
      const uint8_t present = i->Variable != nullptr ? *static_cast<uint8_t*>(i->Variable) : 0;
      i->OwnStore = {};
      i->OwnStore.Byte = present;
      i->Variable = &i->OwnStore;
    }
  } else if (i->Kind != kEditTextItem) {
    // Other items lose their value on unbinding, so a figure to be shown has to be set after this
    // call and not before it.
    i->OwnStore = {};
    i->Variable = &i->OwnStore;
    i->ZeroText = 2;
  }
  const SettingsRecord& s = Settings_Setup;
  i->Background = active ? s.TextRGB : i->Kind == kCheckBoxItem ? s.HardRGB : s.TextLowRGB;
}

// Shows six pool entries from the scroll offset on and marks the active button. Replay mode leaves
// the buttons untouched, as they belong to the pool.
void InitSeqMenu_PgfBase(StimulationRecord* sequence, bool redraw) {
  if (Replay()) return;
  // Adjusts the scrolling to the given sequence, and has to come first because the loop derives
  // each entry number from the offset. It runs even while the window is closed.
  if (sequence != nullptr && PgfPoolRoot_PgfBase != nullptr)
    CheckScrollOffset_PgfProcs(GetEntry_Tree(sequence));
  if (!D()->Open) return;
  const int32_t count = Count(PgfPoolRoot_PgfBase);
  for (int b = 1; b <= 6; ++b) {
    // Button and number label alternate in the item numbers, so button b sits at kSeq0 + 2(b - 1)
    // with its label one above.
    const int32_t button = kSeq0 + 2 * (b - 1);
    const int32_t n = SeqScrollOffset_PgfBase + b;
    if (DialogItem* i = Item(button)) {
      if (i->Variable == nullptr) i->Variable = &i->OwnStore;
      qm::dialog::SetBoundBoolean(i, b == ActiveSeqIndex_PgfBase);
      i->Inverted = false;
      const auto* s = n <= count ? static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, n))
                                 : nullptr;
      // Past the end of the pool the button is blank, though its label still shows the number the
      // entry would have.
      Assign_Strings(i->Text, 79, s ? s->EntryName : "", s ? 31 : 0);
    }
    SetText(button + 1, std::to_string(n));
    if (redraw) {
      Redraw(button + 1);
      Redraw(button);
    }
  }
}

namespace qm::pgf {

void StoredBytesText(int64_t bytes, int32_t& value, const char*& unit) {
  // Changes to the larger unit only from 100 of it, so that at least three digits remain: 102399
  // stays in bytes, 102400 becomes 100 kb, and 104857600 becomes 100 MB. Fractions are cut off,
  // not rounded.
  if (bytes >= 104857600) {
    value = int32_t(bytes / 1048576);
    unit = " MB";
  } else if (bytes >= 102400) {
    value = int32_t(bytes / 1024);
    unit = " kb";
  } else {
    value = int32_t(bytes);
    unit = " bytes";
  }
}

// Counts what one sweep of a trace takes on disk, leak traces included when the stimulus channel
// has leak pulses on. For 1000 points of 2 bytes, leak store mode 1 doubles 2000 to 4000, and mode
// 2 with 4 leaks adds five more traces, giving 12000. A nil source counts the trace alone.
int64_t ChannelStoredBytes(const StimulationRecord& s, const StimChannelRecord& c,
                           const StimChannelRecord* source, int32_t points) {
  if (!c.Write) return 0;
  // The widening to 64 bits comes before the multiplication, so a long trace cannot overflow the
  // 32-bit point count.
  const int64_t bytes = int64_t(points) * ((c.CompressionMode & 1) != 0 ? 4 : 2);
  int64_t stored = bytes;
  if (source != nullptr && source->LeakOn) {
    if (c.LeakStoreMode == 1) stored += bytes;
    if (c.LeakStoreMode == 2) stored += bytes * (int64_t(s.NumberLeaks) + 1);
  }
  return stored;
}

}  // namespace qm::pgf

// Refreshes the whole editor for one sequence. The order matters: bind, validate, bind again if
// channels went away, and compute the figures last, so that they describe the sequence as the
// check left it. The check is interactive and may change the record.
void InitAll_PgfBase(StimulationRecord* s, bool redraw, bool check) {
  if (s == nullptr) return;
  CurrentReplaySeq_PgfBase = s;
  InitSeqMenu_PgfBase(s, redraw);
  InitPGFMenu_16(s);
  // Validation, in pool mode while nothing runs.
  const int32_t channelsBefore = Count(s);
  if (check && !Running() && !Replay()) {
    if (CheckingEnabled_PgfBase) {
      if (Check_CheckStim(PgfPoolTree_PgfBase, s, FirstCheck_PgfBase, true, false)) {
        bool change = true;
        bool changed = false;
        CheckSampleInterval_CheckStim(s, true, change, changed);
        NeedsRedraw_PgfBase = changed;
      } else {
        // Takes back the last edit and checks again without alerts. If the sequence is still
        // refused, the fault is older than that edit, and checking is switched off so that the
        // user is not stopped at every further entry.
        RestoreLastValue_ModDialog(D());
        bool warn = false;
        CheckingEnabled_PgfBase = Check_CheckStim(PgfPoolTree_PgfBase, s, warn, false, false);
        if (!CheckingEnabled_PgfBase) {
          Redraw(kChecking);
          OK_Alert("Checking disabled because of multiple errors !");
        }
        NeedsRedraw_PgfBase = CheckingEnabled_PgfBase;
      }
    } else {
      NeedsRedraw_PgfBase = false;
      bool warn = false;
      // With checking off an invalid sequence is accepted, but the channels without their own
      // timing must still follow channel 1.
      if (!Check_CheckStim(PgfPoolTree_PgfBase, s, warn, false, false))
        SyncTimeSegments_CheckStim(PgfPoolTree_PgfBase, s, false);
    }
  }
  // The check drops the channels without DA and AD at the end of the sequence (one just made
  // from an empty row whose DA was refused or switched off). The items were bound to them
  // above and the current channel may be one of them: both must not outlive the records.
  if (Count(s) != channelsBefore && Count(s) > 0) {
    if (ActiveChnIndex_PgfBase > Count(s)) ActiveChnIndex_PgfBase = Count(s);
    // Brings the current channel back into view. With channel 5 active at offset 4 and 3 channels
    // left, channel 3 becomes active and the offset drops to 1, so that it appears in the second
    // row.
    if (ChnScrollOffset_PgfBase >= ActiveChnIndex_PgfBase)
      ChnScrollOffset_PgfBase = std::max(0, ActiveChnIndex_PgfBase - 2);
    InitPGFMenu_16(s);
  }
  // Sweep figures.
  const double sweepLength = MaxSweepLength_StimDecode(s);
  const double templateLength = MaxSweepTemplateLength_StimDecode(s);
  // Rounded, because the quotient of two reals may fall just below the whole number. An interval
  // of 0 gives 0 points rather than a division by zero.
  const int32_t templatePoints =
      s->SampleInterval > 0 ? int32_t(std::lround(templateLength / s->SampleInterval)) : 0;
  StimChannelRecord* current = GetCurrentChannel_PgfDialog();
  double channelLength = 0;
  int32_t channelPoints = 0;
  // A channel without DA plays no template, so its length and points stay 0.
  if (current != nullptr && current->DacMode != 0) {
    channelLength = MaxChannelTemplateLength_StimDecode(s, current);
    channelPoints = MaxChannelTemplatePoints_StimDecode(s, current);
  }
  // Validation and repair above also serve a closed window; from here on only items are filled.
  if (!D()->Open) return;
  for (int r = 1; r <= 4; ++r) SetValue(ChanItem(r, kChanPtsOff), 0);
  int64_t stored = 0;
  // Runs over all channels and not just the four visible rows, since the byte count is for the
  // whole sweep.
  for (int32_t k = 1; k <= Count(s); ++k) {
    StimChannelRecord* ch = ChannelOf(s, k);
    int32_t points = 0;
    StimChannelRecord* source = nullptr;
    if (ch->AdcMode != 0) {
      source = ChannelOf(s, ch->LinkChannel);
      const bool lockIn = qm::ChannelExtensions.isLockInChannel(ch);
      const bool chirp = qm::ChannelExtensions.isChirpChannel(ch);
      const bool photo = ch->AdcMode == 4 && (ch->PhotometryKind == 4 || ch->PhotometryKind == 5);
      // These channels are computed from another trace, so their link names that trace and not the
      // stimulus. One more step along the link leads to the channel that holds the template.
      if (source != nullptr && (lockIn || chirp || photo))
        source = ChannelOf(s, source->LinkChannel);
      if (source != nullptr) {
        points = MaxChannelPoints_StimDecode(s, source, ch);
        if (lockIn && ch->AdcChannel == 7) {
          const double cycle = qm::ChannelExtensions.sineCycleDuration(source, 0);
          // A cycle of 0, or a sweep shorter than half a cycle, leaves the points as they are.
          const long perCycle = cycle > 0 ? std::lround(sweepLength / cycle) : 0;
          if (perCycle > 0) points = int32_t(points / perCycle);
        }
      }
    }
    stored += ChannelStoredBytes(*s, *ch, source, points);
    const int32_t row = k - ChnScrollOffset_PgfBase;
    if (row >= 1 && row <= 4) SetValue(ChanItem(row, kChanPtsOff), points);
  }
  int32_t bytes = 0;
  const char* unit = " bytes";
  StoredBytesText(stored, bytes, unit);
  SetUnit(kStoredSwpBytes, unit);
  // The nil binding has to precede SetValue, because it clears the item's store.
  SetItem_PgfBase(kStoredSwpBytes, nullptr, true);
  SetValue(kStoredSwpBytes, bytes);
  for (int32_t n : {kTotSwpTime, kTotSwpPoint, kStoredSwpTime, kStimChnTime, kStimChnPoint, kTraces})
    SetItem_PgfBase(n, nullptr, true);
  SetDouble(kTotSwpTime, templateLength);
  SetValue(kTotSwpPoint, templatePoints);
  SetDouble(kStoredSwpTime, sweepLength);
  SetDouble(kStimChnTime, channelLength);
  SetValue(kStimChnPoint, channelPoints);
  SetValue(kTraces, GetNumberOfTraces_CheckStim(s));
}

void UpdateEverything_PgfBase(bool check) {
  LastSelectedItem_ModDialog = 0;
  // Arms the voltage warning afresh, so that a too high level is reported once for this refresh.
  FirstCheck_PgfBase = true;
  NeedsRedraw_PgfBase = false;
  // The sequence buttons are not redrawn one by one here, since the whole window is updated right
  // after.
  InitAll_PgfBase(GetCurrentSequence_PgfDialog(), false, check);
  if (D()->Open) Update_ModDialog(D());
  SetTitle_PgfBase();
}

void UpdateAll_PgfBase() { UpdateEverything_PgfBase(true); }

void UpdateCartoon_PgfBase() {
  if (!D()->Open || !D()->Drawable) return;
  // No drawing while the user is still selecting; the picture waits for a later call.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  const DialogItem* area = Item(kPgfWindow);
  GraphWindow window = area != nullptr ? area->KindPart.OnscreenWindow : nullptr;
  if (window == nullptr) return;
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  StimChannelRecord* c = GetCurrentChannel_PgfDialog();
  // Modes 0 to 2 draw the current channel and 3 to 5 the whole stimulation, each group going
  // through the same three flag pairs. Other values clear the picture.
  switch (Settings_Setup.PgfPictMode) {
    case 0: DrawChannel_PgfPicture(s, c, window, false, false); break;
    case 1: DrawChannel_PgfPicture(s, c, window, true, false); break;
    case 2: DrawChannel_PgfPicture(s, c, window, true, true); break;
    case 3: DrawStimulation_PgfPicture(s, c, window, false, false); break;
    case 4: DrawStimulation_PgfPicture(s, c, window, true, false); break;
    case 5: DrawStimulation_PgfPicture(s, c, window, true, true); break;
    default: ClearWindow_Graphics(window); break;
  }
  // The picture is drawn into its own window, so the dialog is told to update only when that area
  // is visible.
  if (area->Visible) D()->NeedsUpdate = true;
}

void ResetColors_PgfBase() {
  if (!D()->Open) return;
  SetColors_DialogUt(D(), CustomColors_PgfFill);
  Update_ModDialog(D());
  // Binding comes after the new colours because SetItem_PgfBase picks each background anew from
  // the settings, according to whether the item is active.
  InitPGFMenu_16(GetCurrentSequence_PgfDialog());
}
