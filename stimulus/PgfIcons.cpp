/*
 * Turns single values of the pulse editor into display texts and draws them in the current dialog.
 * A draw procedure looks up its item by number, returns if there is none, fills the item's Text
 * and then passes the number on to a frame or drop-shadow routine. The functions in qm::pgf work
 * on the bare value and touch no dialog.
 */
#include "PgfIcons.h"

#include <cmath>
#include <cstdio>

#include "Decode.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "PgfDialog.h"
#include "RealTime.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Strings.h"

namespace {

void AppendComma_5(std::string& text) {
  if (!text.empty()) text += ", ";
}

void SetItemText(DialogItem* item, const std::string& text) {
  Assign_Strings(item->Text, 79, text.c_str(), int(text.size()));
}

DialogItem* Current(int32_t number) { return qm::dialog::ItemOf(DialogPtr_ModDialog, number); }

}  // namespace

namespace qm::pgf {

std::string TimeText(double x) {
  // The limit is the next double above 86400, so exactly one day still takes the clock form below.
  if (x >= 86400.00000000001) {
    // Rounding to minutes comes before the split, so a carry reaches the hours and days: 90061 s
    // gives 1501 minutes, shown as 1d 01h 01m.
    const long m = std::lround(x / 60);
    const long d = m / 1440;
    char text[16];
    std::snprintf(text, sizeof text, "%c%c%cd %02ldh %02ldm",
                  d < 100 ? ' ' : char('0' + d / 100 % 10), d < 10 ? ' ' : char('0' + d / 10 % 10),
                  char('0' + d % 10), m / 60 % 24, m % 60);
    return text;
  }
  if (x > 100) {
    char clock[41] = {};
    // Just under half a tenth is added, so that the cut to ten characters rounds to the tenth of a
    // second.
    ToTime_RealTime(x + 0.049999, clock, true);
    std::string s(clock);
    if (s.size() > 10) s.resize(10);
    return s;
  }
  return "";
}

std::string StimToDacText(uint16_t set) {
  if (set == 0) return "absolute voltage";
  if ((set & UseReservedBit_Stim) != 0) return "reserved";
  static const char* const names[8] = {"StimScale",  "Relative",   "FileTemplate", "LockIn",
                                       "Wavelength", "DA-Scaling", "Spectroscopy", "Camera"};
  std::string text;
  for (int b = 0; b < 8; ++b)
    if ((set >> b) & 1u) {
      AppendComma_5(text);
      text += names[b];
    }
  // All eight names with their commas would take 87 characters.
  if (text.size() > 79) text.resize(79);
  return text;
}

std::string RateText(double interval) {
  // Written as a negation so that NaN gives no rate either.
  if (!(interval > 0)) return "";
  char number[32] = {};
  Engineering_Decode(1.0 / interval, number, 6);
  std::string s(number);
  // The padding makes room for the bracket, which replaces the first character: "20.0k" becomes "
  // 20.0k" and then "(20.0k".
  if (s.size() < 6) s.insert(0, 6 - s.size(), ' ');
  s[0] = '(';
  return "  " + s + "Hz)";
}

}  // namespace qm::pgf

void DrawTime_PgfIcons(int32_t number) {
  DialogItem* item = Current(number);
  if (item == nullptr) return;
  const double x = item->Variable != nullptr && item->ValueType == kLongRealValue
                       ? *static_cast<const double*>(item->Variable)
                       : 0;
  const std::string text = qm::pgf::TimeText(x);
  if (text.empty())
    GetDragText_ModDialogIcons(number);
  else
    SetItemText(item, text);
  FrameText_ModDialogIcons(number);
}

void DrawStimToDacID_PgfIcons(int32_t number) {
  DialogItem* item = Current(number);
  if (item == nullptr) return;
  const ListPart& list = item->KindPart.List;
  const uint16_t set = list.SecondaryAdr != nullptr ? uint16_t(*list.SecondaryAdr) : 0;
  SetItemText(item, qm::pgf::StimToDacText(set));
  DropShadow_ModDialogIcons(number);
}

void DrawSampleInterval_PgfIcons(int32_t number) {
  DialogItem* item = Current(number);
  if (item == nullptr) return;
  // The number text must be renewed first, because the rate is appended to what Text holds.
  GetDragText_ModDialogIcons(number);
  if (item->Variable != nullptr && item->ValueType == kLongRealValue) {
    const std::string text =
        qm::dialog::Text(item->Text) + qm::pgf::RateText(*static_cast<const double*>(item->Variable));
    SetItemText(item, text);
  }
  DropShadow_ModDialogIcons(number);
}

void DrawFilterFactor_PgfIcons(int32_t number) {
  DialogItem* item = Current(number);
  if (item == nullptr) return;
  GetDragText_ModDialogIcons(number);
  const StimulationRecord* s = Dialog_PgfDialog.Open ? GetCurrentSequence_PgfDialog() : nullptr;
  if (s != nullptr && s->FilterFactor > 0) {
    const double bandwidth =
        SampleIntervalToBandwidth_StimDecode(s->SampleInterval, s->FilterFactor);
    if (bandwidth > 0) {
      // RateText inverts its argument, so the bandwidth goes in as an interval: 10 kHz is passed
      // as 0.0001.
      const std::string text =
          qm::dialog::Text(item->Text) + qm::pgf::RateText(1.0 / bandwidth);
      SetItemText(item, text);
    }
  }
  DropShadow_ModDialogIcons(number);
}
