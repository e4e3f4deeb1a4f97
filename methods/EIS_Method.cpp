/*
 * Runs impedance spectroscopy as a protocol event, one sine frequency per pass of the REPEAT that
 * owns it. StartSequence_EIS_Method drives each pass: it checks the parameters, plans the
 * frequencies on the first pass, picks the next one, sets the lock-in correction and builds the
 * stimulus sequence. The counters of a run live in the event's working area, while the ranging
 * backup, the calibration table and the trace counts are kept here, so one run at a time can use
 * them. In a calibration run an outer REPEAT steps through the current ranges, the sweep hook
 * collects one text line per frequency, and EndRepeat_EIS_Method stores the lines as a file.
 */
#include "EIS_Method.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "CheckStim.h"
#include "Continuous.h"
#include "ControlLink.h"
#include "Decode.h"
#include "EncodeUt.h"
#include "FileIO.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LockInCalc.h"
#include "MethodFrame.h"
#include "MethodHooks.h"
#include "ModDialog.h"
#include "OnlineBase.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "Zorvn.h"

namespace mf = qm::method_frame;

namespace {

// One name for three things that must agree: the stimulus sequence in the pool, the analysis
// method, and the owner text by which the frequency REPEAT is recognised.
constexpr const char* kName = "EIS";
constexpr double kUpperLimit = 25000.0, kUpperLimitItc16 = 12500.0, kLowerLimit = 0.001;
// A plan with more grid points than this is returned as empty, and StartSequence_EIS_Method then
// refuses to run.
constexpr int32_t kMaxGrid = 1000;
// The 21 columns are the frequency in column 0, the phases of ten ranges in 1 to 10 and their
// attenuations in 11 to 20.
constexpr int32_t kRows = 512, kColumns = 21, kRanges = 10;

// The program time at which the current run through the frequencies began.
double StartTime_3 = 0;
// The amplifier's automatic current and stimulus ranging before the series, when saved.
bool OldAutoRangingDefined_8 = false, OldAutoRanging_9 = false;
bool OldStimRangingDefined_10 = false, OldStimRanging_11 = false;

// The calibration table, the file it holds and whether corrections may be taken from it.
std::array<std::array<double, kColumns>, kRows> CalibrationTable_4{};
// The name without its folder. LoadCalibration_EIS_Method compares it with the active amplifier's
// file name to decide whether the table can be reused.
std::string CalibrationFilebody_5;
bool UseCalibrationTable_6 = false;
// Says that the table matches the file named above, whereas UseCalibrationTable_6 says that the
// current run may take corrections from it. A run can clear the second and still find the table
// loaded.
bool TableInitialized_7 = false;
// The lines a calibration run collects, one per frequency; absent outside a calibration run.
bool CalibrationBufferExists_ = false;
std::vector<std::string> CalibrationBuffer_;

void Alert(std::string_view text) { OK_Alert(text); }
void AlertLine(const std::string& text) {
  WriteAlertLine_TermIO(text.c_str(), int(text.size()) - 1);
}
void ConsoleLine(const std::string& text) { WriteLine_TermIO(text.c_str(), int(text.size()) - 1); }

// The run-time fields of the event live in its working area.
double& LocFrequency(EisParams& p) { return p.EisState.Value; }
// The number of grid points, including those that end up at the same frequency. It can therefore
// exceed the REPEAT's count, which covers distinct frequencies.
int32_t& LocTotCount(EisParams& p) { return p.EisState.Counts[0]; }
// The current position in the grid, counted from 0. It starts at -1 because each pass advances it
// before use.
int32_t& LocFreqIndex(EisParams& p) { return p.EisState.Counts[1]; }
int32_t& LocRepeatNo(EisParams& p) { return p.EisState.Counts[2]; }
int32_t& LocRangeNo(EisParams& p) { return p.EisState.Counts[3]; }
bool Debug(const EisParams& p) { return p.EisState.Flag != 0; }

std::string Owner(const ProtocolEventRecord* repeat) {
  const RepeatParams& r = repeat->Params.Repeat;
  // The length is bounded by the field's size, so an owner text that fills the field without a
  // terminator is still read correctly.
  return std::string(r.Owner, strnlen(r.Owner, sizeof r.Owner));
}

// The nearest REPEAT before the event at the level above it; nil when there is none.
ProtocolEventRecord* EnclosingRepeat(ProtocolEventRecord* event) {
  if (event == nullptr) return nullptr;
  const int32_t entry = GetEntry_Tree(event);
  if (entry <= 1) return nullptr;
  // Entries count from 1. Counted from 0 the event stands at entry - 1, so entry - 2 is the one
  // just before it.
  int32_t position = entry - 2;
  bool sweepSeen = false;
  return FindPreviousEvent_ProtProcs(position, event->Level, qm::ProtKind::Repeat, false, false,
                                     false, sweepSeen);
}

// Redraws a pane item after a correction (the pane draws from the event itself).
void Redraw(const char*) { mf::ShowCorrectedParameters(); }

// Clamps a frequency into the interface's limits; FALSE when it changed it (FrequencyIsOK_27).
bool FrequencyIsOK_27(double& f) {
  const double upper = Settings_Setup.ADBoard == ITC16_ITCBase ? kUpperLimitItc16 : kUpperLimit;
  if (f > upper) {
    f = upper;
    return false;
  }
  // Written as a negated comparison so that NaN, which fails every comparison, is also replaced by
  // the lower limit.
  if (!(f >= kLowerLimit)) {
    f = kLowerLimit;
    return false;
  }
  return true;
}

// Fits a frequency to the sample clock (GetSineProperties_20).
void GetSineProperties_20(double& frequency, double& interval, double& cycle, int32_t& points) {
  // The frequency must be above zero. The aim is 200 samples per cycle, at whatever interval the
  // interface accepts.
  cycle = 1.0 / frequency;
  interval = cycle / 200.0;
  if (Settings_Setup.ADBoard == ITC16_ITCBase)
    interval = 2.0 * CheckSampleInterval_ITC(interval / 2.0);
  else
    interval = CheckSampleInterval_ITC(interval);
  // Slow sines would get a very long interval, so it is held to about 0.01 s and the cycle takes
  // more points instead: 0.1 Hz gives 10 / 0.01 = 1000 points.
  if (interval > 0.01) interval = CheckSampleInterval_ITC(0.01);
  const double ratio = cycle / interval;
  // The limit keeps the rounded count, and the addition of 3 that follows, inside a 32-bit
  // integer.
  points = ratio < 2e9 ? int32_t(std::lround(ratio)) : 2000000000;
  // Rounds up to a multiple of 4, so 198 becomes 200. Cycle and frequency are then recomputed from
  // the whole number of samples, which means the caller gets back a slightly different frequency
  // from the one it passed in.
  points = ((points + 3) / 4) * 4;
  cycle = points * interval;
  frequency = 1.0 / cycle;
}

std::string TimeText(double seconds) {
  // The hours are not wrapped at a day: 90061 seconds read 25:01:01.
  const long s = long(std::floor(seconds));
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return buffer;
}

// The running form of the progress text (AppendRemainingTime_23).
std::string AppendRemainingTime_23(const ProtocolEventRecord* event, int32_t ranges,
                                   int32_t count, double total) {
  // A copy, because the accessors of the working area take a changeable reference and the event is
  // constant here.
  EisParams p = event->Params.Eis;
  std::string text;
  if (p.Calib != 0)
    text += std::to_string(LocRangeNo(p)) + " of " + std::to_string(ranges) + " - ";
  text += std::to_string(LocRepeatNo(p)) + " of " + std::to_string(count);
  const double remaining = total - (qm::RunServices.now() - StartTime_3);
  if (remaining >= 1.0) text += " - " + TimeText(remaining);
  return text + " ...";
}

// The editor's result field shows the progress of the running event (ShowTotLength_24).
void ShowTotLength_24() {
  char text[81] = "";
  GetTotLength_EIS_Method(Event_ProtBase, text, 80);
  qm::SetResultLine(text, 80);
  if (Dialog_ProtDialog.Open) Update_ModDialog(&Dialog_ProtDialog);
}

// Restores the amplifier's ranging as it was before an EIS series (ResetAfterAcquisition_34).
void ResetAfterAcquisition_34() {
  // Each flag is cleared once its setting is restored. The hooks after a series and after a break
  // both come here, and the second of them then finds nothing to do.
  if (OldAutoRangingDefined_8) {
    (void)SetAutoRanging_Amplifier(OldAutoRanging_9);
    OldAutoRangingDefined_8 = false;
  }
  if (OldStimRangingDefined_10) {
    (void)SetStimRanging_Amplifier(OldStimRanging_11);
    OldStimRangingDefined_10 = false;
  }
}

// Lets the amplifier find its current range on one cycle of the start frequency before the
// run; FALSE when a cycle does not fit the 1024-sample buffer (DoAutoRangingBeforeSeries_30).
bool DoAutoRangingBeforeSeries_30(const EisParams& p) {
  SetFilter_Amplifier(2.0 * p.StartFreq);
  double frequency = p.StartFreq, interval = 0, cycle = 0;
  int32_t points = 0;
  GetSineProperties_20(frequency, interval, cycle, points);
  // With the interval held near 0.01 s, start frequencies below roughly 0.1 Hz need more than 1024
  // points per cycle. The caller then ends the run instead of starting it.
  if (points > 1024) return false;
  // Without the stimulus DAC's scaling there are no defined output values: no pre-ranging.
  double factor = 0, offset = 0;
  if (!AmplStimFactor_Zorvn(Settings_Setup.HoldOut, factor, offset)) return true;
  std::vector<int16_t> stimulus(static_cast<size_t>(points)), samples(static_cast<size_t>(points));
  const double holding = GetStimDacHolding_Amplifier();
  for (int32_t i = 0; i < points; ++i) {
    const double v = holding + p.SineAmpl * std::sin(2 * M_PI * i / points);
    // The sine rides on the present holding value. After scaling to DAC units it is clamped, since
    // a value outside 16 bits could not be converted properly.
    stimulus[size_t(i)] = int16_t(std::clamp(std::round(v * factor + offset), -32768.0, 32767.0));
  }
  // Samples one cycle, lets the amplifier adapt its range to the extremes and tries again for as
  // long as that reports a change, at most 16 times. A failed sampling ends the search but not the
  // run.
  for (int32_t tries = 0; tries < 16; ++tries) {
    // A fresh copy for each try, so that an interval changed by the call does not carry over to
    // the next.
    double used = interval;
    if (!StimAndSample_ITC(Settings_Setup.HoldOut, Settings_Setup.CurrentIn, used,
                           stimulus.data(), points - 1, samples.data(), points - 1, points))
      break;
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    const double max = AdcUnitsToVolts_ITC(Settings_Setup.CurrentIn, *high);
    const double min = AdcUnitsToVolts_ITC(Settings_Setup.CurrentIn, *low);
    if (!AdaptRange_Amplifier(max, min, Debug(p))) break;
  }
  return true;
}

// The calibration steps on the first pass of a calibration run; FALSE after the alert.
bool StartCalibration(ProtocolEventRecord* eisLoop, EisParams& p, bool& firstPass) {
  // The search starts from the frequency REPEAT, not from the event, and so finds the outer REPEAT
  // that counts the current ranges.
  ProtocolEventRecord* outer = EnclosingRepeat(eisLoop);
  if (outer == nullptr || Owner(outer) != "EIS_Calibrate") {
    Alert("Impedance Spectroscopy: preceding REPEAT EIS_Calibration event not found.");
    return false;
  }
  RepeatParams& r = outer->Params.Repeat;
  if (!EIS_SetCurrentRange_Amplifier(r.PassCount, &p)) {
    Alert("Impedance Spectroscopy: this amplifier does not support EIS_Calibration.");
    return false;
  }
  firstPass = r.PassCount <= 1;
  // Done once per calibration, on the first range. Later ranges add their values to the same
  // lines, so the buffer must not be set up again for them.
  if (firstPass) {
    r.RepeatCount = EIS_GetCurrentRanges_Amplifier();
    r.RepeatMode = 0;
    // Keeps the lock-in's phase setting in the REPEAT itself, because the calibration changes it;
    // EndRepeat_EIS_Method puts it back from there.
    r.RepeatSpare = LockInPtr_LockInCalc->LockIn_PhaseRange180 ? 1 : 0;
    int32_t count = 0;
    double total = 0;
    // The buffer gets one line per distinct frequency, which matches the pass count of the
    // frequency REPEAT that AfterSweepAcquisition_EIS_Method uses as its index.
    PlanFrequencies_EIS_Method(p, false, count, total);
    CalibrationBufferExists_ = true;
    CalibrationBuffer_.assign(size_t(std::max(count, 0)), std::string());
  }
  LocRangeNo(p) = r.PassCount;
  return true;
}

// ---- the calibration file ----

std::string Field(double value) {
  // Fields are ten characters wide with four significant digits: 12.5 is written as 1.250E+01 with
  // one leading blank. NextNumber reads back the words for values that are not finite.
  char buffer[32];
  if (std::isnan(value))
    std::snprintf(buffer, sizeof buffer, "%10s", "NAN");
  else if (std::isinf(value))
    std::snprintf(buffer, sizeof buffer, "%10s", "INF");
  else
    std::snprintf(buffer, sizeof buffer, "%10.3E", value);
  return buffer;
}

// The next number of a line: blanks, then a real with an optional prefix letter, or INF / NAN.
bool NextNumber(const std::string& line, int& position, double& value) {
  const int length = int(line.size());
  int p = position;
  while (p < length && line[size_t(p)] == ' ') ++p;
  // The words are tried before the number parser. The position after the blanks is at most the
  // line's length, so the comparison stays within its allowed range, and the caller's position
  // moves only on success.
  for (const char* word : {"INF", "NAN", "-INF"}) {
    const size_t n = std::strlen(word);
    if (line.compare(size_t(p), n, word) == 0) {
      value = word[0] == 'N' ? NAN : (word[0] == '-' ? -INFINITY : INFINITY);
      position = p + int(n);
      return true;
    }
  }
  if (p >= length) return false;
  int end = p, total = 0;
  if (!NextReal_EncodeUt(line.c_str(), length - 1, end, total, true, value)) return false;
  // A parser that consumed nothing counts as a failure; otherwise the same text would be taken
  // again for the next column.
  if (end <= p) return false;
  position = end;
  return true;
}

// Fills the table from the lines (ConvertTextToBinary_36).
bool ConvertTextToBinary_36(const std::vector<std::string>& lines, int32_t ranges) {
  // Both flags go off first, so a conversion that stops halfway leaves no partly filled table in
  // use. This function does not set them again; LoadCalibrationFile_EIS_Method does so after
  // success.
  TableInitialized_7 = false;
  UseCalibrationTable_6 = false;
  for (auto& row : CalibrationTable_4) row.fill(0.0);
  const int32_t m = int32_t(std::min<size_t>(lines.size(), size_t(kRows)));
  const int32_t r = std::clamp(ranges, 0, kRanges);
  if (m == 0) {
    // No line leaves no row to repeat: a table of zeros would be wrong, so none is used.
    Alert("Error loading EIS Calibration table: counter encode error.");
    return false;
  }
  for (int32_t i = 1; i <= m; ++i) {
    const std::string& line = lines[size_t(i - 1)];
    auto& row = CalibrationTable_4[size_t(i - 1)];
    int position = 0;
    double value = 0;
    if (!NextNumber(line, position, value) || !std::isfinite(value)) {
      Alert("Error loading EIS Calibration table: counter encode error.");
      return false;
    }
    // Each line must begin with its own number, counted from 1, which catches missing, repeated
    // and reordered lines.
    if (value != double(i)) {
      Alert("Error loading EIS Calibration tabel: counter mismatch.");
      return false;
    }
    if (!NextNumber(line, position, row[0])) {
      Alert("Error loading EIS Calibration table: frequency mismatch.");
      return false;
    }
    // The file holds phase and attenuation in pairs, range by range, while the table keeps them in
    // two blocks: the pair of range 3 goes to columns 3 and 13.
    for (int32_t k = 1; k <= r; ++k) {
      if (!NextNumber(line, position, row[size_t(k)])) {
        Alert("Error loading EIS Calibration table: phase encode error.");
        return false;
      }
      if (!NextNumber(line, position, row[size_t(kRanges + k)])) {
        Alert("Error loading EIS Calibration table: attenuation mismatch.");
        return false;
      }
    }
    // Ranges the file does not cover repeat the last one it has. With 4 ranges, columns 5 to 10
    // copy column 4 and columns 15 to 20 copy column 14.
    for (int32_t k = std::max(r, 1) + 1; k <= kRanges && r >= 1; ++k) {
      row[size_t(k)] = row[size_t(r)];
      row[size_t(kRanges + k)] = row[size_t(kRanges + r)];
    }
  }
  // The unused rows repeat the last line, so a frequency below the lowest calibrated one gets that
  // line's correction when CalibrationRow_EIS_Method falls through to the last row.
  for (int32_t i = m; i < kRows; ++i) CalibrationTable_4[size_t(i)] = CalibrationTable_4[size_t(m - 1)];
  return true;
}

// Writes the collected lines to the amplifier's file and takes them into the table
// (StoreCalibration_37).
void StoreCalibration_37() {
  if (!CalibrationBufferExists_ || CalibrationBuffer_.empty()) return;
  std::string name, path;
  CalibrationName_EIS_Method(name, path);
  // When the file cannot be written, the collected lines stay in the buffer and the table is not
  // touched.
  if (!StoreCalibrationFile_EIS_Method(path, CalibrationBuffer_)) return;
  ConsoleLine("EIS Calibration file stored: \"" + path + "\".");
  (void)ConvertTextToBinary_36(CalibrationBuffer_, EIS_GetCurrentRanges_Amplifier());
  // The table holds the new values, but the next load reads the file again.
  TableInitialized_7 = false;
  UseCalibrationTable_6 = false;
  CalibrationBuffer_.clear();
  CalibrationBufferExists_ = false;
}

void SetManualCorrection(double phase, double attenuation) {
  LockInSettings& l = *LockInPtr_LockInCalc;
  l.LockIn_ManualPhaseShift = phase;
  l.LockIn_ManualAttenuation = attenuation;
}

// ---- the analysis method ----

// Trace counts of the method's traces (TraceCounts_12): current and voltage monitor, then the
// lock-in results Real(Y), Imag(Y), Admit(Y), Phase, Real(Z), Imag(Z), Imp|Z|.
std::array<int32_t, 9> TraceCounts_12{};

int32_t Entries_12() { return std::clamp<int32_t>(Settings_Setup.ShownTraces, 0, 32); }

// Trace counts start at 1, so the zeros put in by UpdateTraceCounts_32 do not count as taken.
bool TcIsUsed_31(int32_t count) {
  return std::find(TraceCounts_12.begin(), TraceCounts_12.end(), count) != TraceCounts_12.end();
}

int32_t GetMethodTraceIndex_33(int32_t kind, int32_t index) {
  if (kind == 0 && index >= 32 && index <= 35) return index + 1;
  const SettingsRecord& s = Settings_Setup;
  for (int32_t i = 1; i <= Entries_12(); ++i)
    if (s.TcKind[i] == kind && s.TcEnumerator[i] == index) return i;
  // Without an exact match, a trace of kind 0 that none of the slots assigned so far has claimed
  // is used; -1 means that there is none.
  for (int32_t i = 1; i <= Entries_12(); ++i)
    if (s.TcKind[i] == 0 && !TcIsUsed_31(i)) return i;
  return -1;
}

void UpdateTraceCounts_32() {
  // Must be cleared first, since the search looks at the slots filled so far. Each result is
  // stored before the next search, which keeps two slots from getting the same free trace.
  TraceCounts_12.fill(0);
  // Amplifier 1's monitors whichever amplifier is active: the sequence records the
  // configuration's current and voltage inputs, which do not follow the active amplifier.
  const std::pair<int32_t, int32_t> slots[9] = {{1, 0},          {1, 1},             {6, 3},
                                                {6, 4},         {6, 9},             {6, 10},
                                                {6, 11},        {6, 12},            {6, 13}};
  for (size_t k = 0; k < 9; ++k) TraceCounts_12[k] = GetMethodTraceIndex_33(slots[k].first, slots[k].second);
}

}  // namespace

// ---- the frequency plan --------------------------------------------------------------------

int32_t FreqPerDecade_to_Integer_EIS_Method(int32_t choice) {
  static constexpr int32_t kCounts[7] = {1, 2, 5, 10, 20, 50, 100};
  return choice >= 0 && choice < 7 ? kCounts[choice] : 10;
}

int32_t FreqPerDecade_to_Enumeration_EIS_Method(int32_t count) {
  for (int32_t choice = 0; choice < 7; ++choice)
    if (FreqPerDecade_to_Integer_EIS_Method(choice) == count) return choice;
  // The choice for 10 per decade, the same fallback as in the opposite direction.
  // CheckParameters_EIS_Method runs a count through both functions, so 7 per decade becomes 10.
  return 3;
}

EisGrid GetFrequencyGrid_EIS_Method(const EisParams& p) {
  // A decade holds FreqPerDec points counting both ends; with one per decade the grid steps by
  // whole decades.
  double step = p.FreqPerDec > 1 ? 1.0 / (p.FreqPerDec - 1) : 1.0;
  if (!(p.StartFreq > 0) || !(p.EndFreq > 0) || !std::isfinite(p.StartFreq) ||
      !std::isfinite(p.EndFreq))
    return {0, 0, 0};
  // Both ends are moved to the nearest grid point on the logarithmic scale. With 10 per decade the
  // step is 1/9, so 1000 Hz down to 1 Hz gives positions 27 and 0 and therefore 28 frequencies.
  const double first = std::round(std::log10(p.StartFreq) / step) * step;
  const double last = std::round(std::log10(p.EndFreq) / step) * step;
  const double span = std::fabs(first - last) / step;
  int32_t n = span < 1e9 ? int32_t(std::lround(span)) + 1 : 1000000000;
  if (n <= 1) {
    n = 1;
    step = 0;
  } else if (p.StartFreq > p.EndFreq) {
    // The count comes from the absolute distance; the sign of the step alone makes the grid run
    // downwards.
    step = -step;
  }
  return {first, step, n};
}

EisCycle GetCycleProperties_EIS_Method(const EisParams& p, int32_t index) {
  const EisGrid grid = GetFrequencyGrid_EIS_Method(p);
  EisCycle c{};
  c.Frequency = std::pow(10.0, grid.First + index * grid.Step);
  GetSineProperties_20(c.Frequency, c.Interval, c.Cycle, c.Points);
  c.Duration = c.Cycle * (p.EisCycles + p.EisSkip);
  // Short sweeps are filled with as many whole cycles as fit into half a second: a cycle of 3 ms
  // gives 166 cycles, or 0.498 s.
  if (c.Duration < 0.5) c.Duration = c.Cycle * std::trunc(0.5 / c.Cycle);
  return c;
}

void PlanFrequencies_EIS_Method(const EisParams& p, bool list, int32_t& count, double& total) {
  count = 0;
  total = 0;
  const EisGrid grid = GetFrequencyGrid_EIS_Method(p);
  if (grid.Count < 1 || grid.Count > kMaxGrid) return;
  double previous = 0;
  for (int32_t i = 0; i < grid.Count; ++i) {
    const EisCycle c = GetCycleProperties_EIS_Method(p, i);
    // Neighbouring grid points can be fitted to the same frequency by the sample clock. They are
    // counted once, and StartSequence_EIS_Method skips them by the same comparison, so that the
    // plan and the run agree.
    if (c.Frequency == previous) continue;
    previous = c.Frequency;
    ++count;
    // The estimate adds a quarter of a second per frequency to the sweep itself.
    total += c.Duration + 0.25;
    if (list) {
      if (count == 1) ConsoleLine("");
      char frequency[32] = "", interval[32] = "", tail[96] = "";
      Engineering_Decode(c.Frequency, frequency, 31, 8);
      Engineering_Decode(c.Interval, interval, 31, 7);
      std::snprintf(tail, sizeof tail, "s,  ppc= %d,  count=%4d,  index=%4d", c.Points, count,
                    i + 1);
      ConsoleLine(std::string("frequency=") + frequency + "Hz,  interval=" + interval + tail);
    }
  }
}

// Corrects the parameters in place and returns the size of the grid, duplicates included. The grid
// is computed after the corrections, because it depends on the frequencies and on the count per
// decade.
void CheckParameters_EIS_Method(EisParams& p, int32_t& count) {
  if (!FrequencyIsOK_27(p.StartFreq)) Redraw("EIS_StartFreq");
  if (!FrequencyIsOK_27(p.EndFreq)) Redraw("EIS_EndFreq");
  if (State_StimBase.AmplifierKind != 0) p.EisRange = 0;
  if (p.Table != 0 && EIS_GetCurrentRanges_Amplifier() < 1) {
    p.Table = 0;
    Redraw("EIS_CalibTable");
  }
  if (p.EisCycles < 1) {
    p.EisCycles = 1;
    Redraw("EIS_CycleCount");
  }
  if (p.EisSkip < 1) {
    p.EisSkip = 1;
    Redraw("EIS_SkipCycles");
  }
  // The negated test also replaces NaN by the minimum amplitude.
  if (!(p.SineAmpl >= 0.001)) {
    p.SineAmpl = 0.001;
    Redraw("EIS_SineAmpl");
  }
  const int32_t perDecade =
      FreqPerDecade_to_Integer_EIS_Method(FreqPerDecade_to_Enumeration_EIS_Method(p.FreqPerDec));
  if (perDecade != p.FreqPerDec) {
    p.FreqPerDec = perDecade;
    Redraw("EIS_FreqPerDec");
  }
  const EisGrid grid = GetFrequencyGrid_EIS_Method(p);
  count = grid.Count;
  if (count < 1) return;
  // The lowest frequency has the longest cycles, so it decides whether a sweep fits the sample
  // limit. It is the last grid point when the run goes downwards and the first otherwise.
  const EisCycle lowest = GetCycleProperties_EIS_Method(p, p.EndFreq < p.StartFreq ? count - 1 : 0);
  const int32_t limit = State_StimBase.MaxSamplePoints > 0 ? State_StimBase.MaxSamplePoints : 500000;
  if (lowest.Duration / lowest.Interval > limit) {
    // Whole cycles that fit into the limit, less the skipped ones. With 500000 samples at 0.01 s
    // and a cycle of 900 s, 5 cycles fit; one skipped leaves 4. If not even one would remain, the
    // setting is left as it is.
    const double k = std::trunc(lowest.Interval * limit / lowest.Cycle) - p.EisSkip;
    if (k >= 1) {
      p.EisCycles = int32_t(k);
      Redraw("EIS_CycleCount");
    }
  }
}

// Writes one of three forms: the progress while a protocol executes, the count with the estimated
// duration otherwise, or dashes when the event is of another kind or its plan is empty. For a
// calibration the duration covers all the current ranges.
void GetTotLength_EIS_Method(const ProtocolEventRecord* event, char* text, int high) {
  std::string out;
  if (event != nullptr && event->Kind == qm::ProtKind::Eis) {
    const EisParams& p = event->Params.Eis;
    int32_t count = 0;
    double total = 0;
    PlanFrequencies_EIS_Method(p, false, count, total);
    if (count > 0) {
      const bool running = State_StimBase.ExecutingProtocol;
      int32_t ranges = 0;
      if (p.Calib != 0) {
        ranges = EIS_GetCurrentRanges_Amplifier();
        total *= ranges;
        if (!running) out = std::to_string(ranges) + " x ";
      }
      if (running) {
        out = AppendRemainingTime_23(event, ranges, count, total);
      } else {
        out += std::to_string(count) + " -> ";
        if (total > 0) out += TimeText(total);
      }
    }
  }
  if (out.empty()) out = "--:--:--";
  Assign_Strings(text, high, out.c_str(), int(out.size()) - 1);
}

// ---- the sequence --------------------------------------------------------------------------

StimulationRecord* CreateSequence_EIS_Method(EisParams& p, int32_t index) {
  const EisCycle c = GetCycleProperties_EIS_Method(p, index);
  // The sequence is looked up by name and reused, so successive passes rewrite one pool entry
  // instead of adding new ones. For that reason everything is filled with defaults first and
  // surplus channels and segments are deleted at the end.
  StimulationRecord* s = mf::FindOrAppendStimulation(kName);
  if (s == nullptr) {
    Alert("Impedance Spectroscopy: creating stimulus failed.");
    return nullptr;
  }
  FillDefaultStimulation_PgfPool(s, kName);
  Assign_Strings(s->AnalysisName, std::string_view(kName));
  s->SampleInterval = c.Interval;
  s->NumberSweeps = 1;
  s->NumberLeaks = 0;
  s->FilterFactor = 3.0;
  s->LockInOn = true;

  // The recorded traces: AD kind, AD channel and unit of channels 1 to 9.
  static constexpr struct {
    uint8_t mode;
    int16_t kind;  // the lock-in result of a computed channel
    const char* unit;
  } kTraces[9] = {{1, 0, "A"},  {1, 0, "V"},  {4, 4, ""},  {4, 5, ""},  {4, 10, ""},
                  {4, 11, "\xA1"}, {4, 12, ""}, {4, 13, ""}, {4, 14, ""}};
  // The sine segment lasts at least one second, even when the planned duration is shorter.
  const double sine = std::max(c.Duration, 1.0);
  for (int32_t n = 1; n <= 9; ++n) {
    auto* channel = static_cast<StimChannelRecord*>(mf::ChildOrAppend(s, n));
    if (channel == nullptr) {
      Alert("Impedance Spectroscopy: creating channel failed.");
      return nullptr;
    }
    FillDefaultChannel_PgfPool(channel);
    channel->RelXSegment = channel->RelYSegment = 2;
    // Calibration sweeps are not written to the data file; their results go into the calibration
    // lines instead.
    channel->Write = p.Calib == 0;
    channel->LinkChannel = 1;
    channel->AdcMode = kTraces[n - 1].mode;
    // Channel 1 is the one that drives the output: it carries the sine, the lock-in settings and
    // the current input. The others only record.
    if (n == 1) {
      channel->DacMode = 1;
      channel->DacChannel = Settings_Setup.HoldOut;
      channel->StimToDacID = StimScaleBit_Stim | LockInBit_Stim;
      channel->UseForLockIn = true;
      channel->SineMode = 2;
      channel->SineAmplSource = 0;
      channel->SineCycle = c.Cycle;
      channel->SineAmplitude = p.SineAmpl;
      channel->LockInSkip = p.EisSkip;
      channel->LockInAverage = 1;
      channel->LockInVChannel = p.TheoStim != 0 ? 0 : mf::AmplifierTrace(false, 2);
      channel->AdcChannel = Settings_Setup.CurrentIn;
      channel->ZeroSegment = 1;
      // A sweep whose current nears the end of the input range stops, and the next pass
      // measures it again with less gain; without a known range there is no level to test.
      const double range = GetYRange_Amplifier(Settings_Setup.CurrentIn);
      channel->BreakMode = range > 0 ? 3 : 0;
      // With an input range of 10 the sweep breaks at 9.5. StartSequence_EIS_Method notices the
      // abort on the next pass and lowers the gain.
      channel->BreakLevel = range > 0 ? 0.95 * range : 0.0;
    } else {
      channel->DacMode = 0;
      channel->DacChannel = 0;
      channel->StimToDacID = 0;
      // Channel 2 records the voltage input. From channel 3 on, the number selects a computed
      // lock-in result, not a physical input.
      channel->AdcChannel = n == 2 ? Settings_Setup.VoltageIn : kTraces[n - 1].kind;
      if (n == 2) channel->ZeroSegment = 1;
    }
    std::memset(channel->AdcUnit, 0, sizeof channel->AdcUnit);
    Assign_Strings(channel->AdcUnit, std::string_view(kTraces[n - 1].unit));
    std::memset(channel->BuildInstruction, 0, sizeof channel->BuildInstruction);

    // A short constant segment comes first and serves as the zero segment; the sine in segment 2
    // is the one that the channel's relative segments refer to.
    for (int32_t k = 1; k <= 2; ++k) {
      auto* g = static_cast<StimSegmentRecord*>(mf::ChildOrAppend(channel, k));
      if (g == nullptr) {
        Alert(k == 1 ? "Impedance Spectroscopy: creating ZeroSub segment failed."
                     : "Impedance Spectroscopy: creating LockIn segment failed.");
        return nullptr;
      }
      FillDefaultStimSegment_PgfPool(s, g);
      g->Class = k == 1 ? SegmentClass::Constant : SegmentClass::Sine;
      g->Voltage = 0;
      g->VoltageSource = 1;
      g->Duration = k == 1 ? 0.05 : sine;
    }
    mf::DeleteChildrenAfter(channel, 2);
  }
  mf::DeleteChildrenAfter(s, 9);
  // The interface samples all channels of a frame at an interval it may round once more (by
  // the number of channels): the sine is fitted again to the interval really used, so that
  // every cycle holds the same whole number of samples, a multiple of 4.
  const double realised = NearestInterval_CheckStim(*s);
  if (realised > 0 && std::fabs(realised - c.Interval) > 1e-12) {
    int32_t points = int32_t(std::lround(c.Cycle / realised));
    points = std::max(4, ((points + 3) / 4) * 4);
    s->SampleInterval = realised;
    static_cast<StimChannelRecord*>(Get_Tree(s, 1))->SineCycle = points * realised;
  }
  mf::RedrawEditor(s);
  if (!mf::Validate(s)) return nullptr;
  return s;
}

// ---- the start of one execution ------------------------------------------------------------

StimulationRecord* StartSequence_EIS_Method(ProtocolEventRecord* event, int32_t& method) {
  // Cleared at the start and set only at the very end, so a refused pass reports no method.
  method = 0;
  if (event == nullptr) return nullptr;
  // Every value of the run comes from the lock-in: without it each frequency would be
  // recorded and stored as "no value", silently.
  if (!Settings_Setup.LockInOn) {
    Alert("Impedance Spectroscopy: the lock-in is off. Switch on \"LockIn\" in the "
          "Configuration window's Hardware pane to run it.");
    return nullptr;
  }
  if (LockInPtr_LockInCalc->LockIn_LMode == 0) {
    Alert("Impedance Spectroscopy: the lock-in's mode is \"Off\". Choose a mode in the LockIn "
          "Configuration window to run it.");
    return nullptr;
  }
  EisParams& p = event->Params.Eis;
  (void)SetAutoFilter_Amplifier(true);
  int32_t gridCount = 0;
  CheckParameters_EIS_Method(p, gridCount);
  // An ordinary run switches storing on; a calibration leaves it as it is.
  if (p.Calib == 0) (void)qm::SweepRoad().ActivateStore();

  ProtocolEventRecord* loop = EnclosingRepeat(event);
  if (loop == nullptr || Owner(loop) != kName) {
    Alert("Impedance Spectroscopy: preceding owned REPEAT event not found.");
    return nullptr;
  }
  RepeatParams& r = loop->Params.Repeat;
  LocRepeatNo(p) = r.PassCount;
  bool firstPass = false;
  // A pass count of 0 or 1 marks the start of a run through the frequencies. In a calibration this
  // happens again for each current range.
  if (r.PassCount <= 1) {
    int32_t count = 0;
    double total = 0;
    PlanFrequencies_EIS_Method(p, Debug(p), count, total);
    if (count < 1) return nullptr;
    r.PassCount = 1;
    // The REPEAT runs once per distinct frequency, while LocTotCount holds the size of the full
    // grid, because the index has to step over the duplicates too.
    r.RepeatCount = count;
    LocRepeatNo(p) = 1;
    LocTotCount(p) = gridCount;
    LocFreqIndex(p) = -1;
    // Zero stands for no frequency measured yet, so the loop below neither skips the first grid
    // point nor treats it as one to be repeated.
    LocFrequency(p) = 0;
    UpdateRepeatCounter_ProtRun(GetEntry_Tree(loop), r);
    if (p.Calib != 0) {
      if (!StartCalibration(loop, p, firstPass)) return nullptr;
    } else {
      // In a calibration the flag comes from StartCalibration and is true for the first range
      // only, so the analysis method is created once per calibration.
      firstPass = true;
      if (LockInPtr_LockInCalc->LockIn_LMode == 4 && p.Table != 0) LoadCalibration_EIS_Method(nullptr);
    }
    if (p.EisRange != 0 && !DoAutoRangingBeforeSeries_30(p)) return nullptr;
    // Taken after the pre-ranging, so the remaining time counts from the first frequency.
    StartTime_3 = qm::RunServices.now();
  } else {
    (void)AdaptRange_Amplifier(GetLastResult_OnlineRun(12), GetLastResult_OnlineRun(13), Debug(p));
  }

  for (;;) {
    if (++LocFreqIndex(p) >= LocTotCount(p)) {
      AlertLine("Impedance Spectroscopy: LocFreqIndex >= LocTotCount...");
      return nullptr;
    }
    double frequency = GetCycleProperties_EIS_Method(p, LocFreqIndex(p)).Frequency;
    // Exact equality is enough here, since equal grid results come from the same computation.
    if (frequency == LocFrequency(p)) continue;
    // A sweep stopped by its break test measures its frequency again, with less gain; an
    // amplifier whose gain cannot go lower would only break again, so the run goes on.
    if (LocFrequency(p) > 0 && Aborted_Continuous() && DecreaseGain_Amplifier()) {
      // Keeps the old frequency and takes the index back by one, so that the next pass arrives
      // again at the frequency that was put off now.
      frequency = LocFrequency(p);
      LocFreqIndex(p) -= 1;
    }
    LocFrequency(p) = frequency;
    break;
  }
  if (p.Calib != 0) {
    LockInPtr_LockInCalc->LockIn_PhaseRange180 = true;
    // A phase shift of 0 and a factor of 1 leave the lock-in result unchanged; a calibration has
    // to measure the deviation itself, without an earlier correction in it.
    SetManualCorrection(0.0, 1.0);
  } else {
    GetCalibrationCorrection_EIS_Method(p, LocFrequency(p),
                                        EIS_GetCurrentRangeIndex_Amplifier(nullptr));
  }
  StimulationRecord* s = CreateSequence_EIS_Method(p, LocFreqIndex(p));
  if (s == nullptr) return nullptr;
  int32_t tag = 0;
  // An ordinary run must enter the method list, or it stops here. A calibration enters it only
  // when the open tree has such a list.
  const bool listed = p.Calib == 0 || (State_StimBase.CurrTree != nullptr &&
                                       State_StimBase.CurrTree->MethodList != nullptr);
  if (listed && !mf::AddToMethodList(event, "Impedance Spectroscopy: Error decoding event.", tag))
    return nullptr;
  if (firstPass) {
    if (!CreateAnalysis_EIS_Method(event)) return nullptr;
    if (p.Calib == 0 && !NewExperiment_FileIO()) {
      Alert("Impedance Spectroscopy: Creating group failed.");
      return nullptr;
    }
  }
  ShowTotLength_24();
  // Automatic ranging is held off during the sweep and its former state kept for the hooks to
  // restore. This comes after the last early return, so a refused pass does not change these
  // settings.
  OldAutoRanging_9 = SetAutoRanging_Amplifier(false);
  OldAutoRangingDefined_8 = true;
  OldStimRanging_11 = SetStimRanging_Amplifier(false);
  OldStimRangingDefined_10 = true;
  method = tag;
  return s;
}

// ---- the analysis method -------------------------------------------------------------------

bool CreateAnalysis_EIS_Method(ProtocolEventRecord* event) {
  const bool debug = event != nullptr && event->Kind == qm::ProtKind::Eis && Debug(event->Params.Eis);
  // Has to run before the functions are filled below, which take their trace numbers from this
  // table.
  UpdateTraceCounts_32();
  mf::AnalysisMessages messages{};
  messages.noPool = "Impedance Spectroscopy: Analysis pool has not been created.";
  messages.noMethod = "Impedance Spectroscopy: Error creating analysis method. ";
  messages.noFunction[0] = "Impedance Spectroscopy: Error creating analysis functions. ";
  bool isNew = false;
  AnalysisMethodRecord* m = mf::PrepareMethod(kName, messages, isNew);
  if (m == nullptr) return false;

  static constexpr struct {
    const char* header;
    int16_t x, y;
  } kGraphs[5] = {{"Nyquist Plot (Impedance)", 8, 9},
                  {"Bode Plot (Impedance)", 2, 11},
                  {"Bode Plot (Phase)", 2, 7},
                  {"Nyquist Plot (Admittance)", 5, 6},
                  {"Bode Plot (Admittance)", 2, 4}};
  // Without a master pool both entries are the same root; setting its windows twice does no harm.
  AnalysisRootRecord* roots[2] = {OnlineRoot_OnlineBase,
                                  MasterPool_OnlineBase != nullptr ? MasterRoot_OnlineBase
                                                                   : OnlineRoot_OnlineBase};
  for (int32_t g = 0; g < 5; ++g) {
    // A graph is shown in graph window 1 unless it already is in window 1 or 2.
    for (AnalysisRootRecord* root : roots)
      if (root != nullptr && (root->GraphWindow[g] == 0 || root->GraphWindow[g] > 2))
        root->GraphWindow[g] = 1;
    AnalysisGraphRecord& graph = m->Graphs[g];
    std::memset(graph.Header, 0, sizeof graph.Header);
    Assign_Strings(graph.Header, std::string_view(kGraphs[g].header));
    graph.Active = true;
    GraphEntryRecord& entry = graph.Entries[0];
    // These are function numbers, counted from 1 in the table further down: the impedance Nyquist
    // plot sets RealZ (8) against ImagZ (9). Reordering the functions means changing the graphs as
    // well.
    entry.XFunction = kGraphs[g].x;
    entry.YFunction = kGraphs[g].y;
    entry.Color = Black_Graphics;
    entry.EntryOn = true;
  }

  if (!mf::PrepareFunctions(m, 13, messages)) return false;
  static constexpr struct {
    const char* name;
    uint8_t kind;
    int32_t slot;     // trace-count slot, -1 none
    int16_t operand;  // the function a logarithm takes, 0 none
  } kFunctions[13] = {{"f", 68, 0, 0},        {"log(f)", 34, -1, 1},    {"AdmitY", 10, 4, 0},
                      {"log(AdmitY)", 34, -1, 3}, {"RealY", 10, 2, 0},   {"ImagY", 10, 3, 0},
                      {"Phase", 10, 5, 0},    {"RealZ", 10, 6, 0},      {"ImagZ", 10, 7, 0},
                      {"ImpZ", 10, 8, 0},     {"log(ImpZ)", 34, -1, 10}, {"Sine-max", 8, 0, 0},
                      {"Sine-min", 9, 0, 0}};
  for (int32_t n = 1; n <= 13; ++n) {
    const auto& d = kFunctions[n - 1];
    AnalysisFunctionRecord* f = mf::Function(m, n);
    FillDefaultFunction_OnlineProcs(f, d.kind);
    std::memset(f->UserName, 0, sizeof f->UserName);
    Assign_Strings(f->UserName, std::string_view(d.name));
    if (d.slot >= 0) f->TraceCount = int16_t(TraceCounts_12[size_t(d.slot)]);
    if (d.operand > 0) f->RightOperand = d.operand;
    // Functions 12 and 13 give the maximum and minimum of the sweep. StartSequence_EIS_Method
    // reads them on the next pass to adapt the current range, so their numbers must stay as they
    // are.
    if (n >= 12) {
      f->DoFit = false;
      f->CursorMode = 1;
      f->ToNotebook = debug;
    }
  }
  mf::FinishMethod(m, 13, isNew);
  return true;
}

// ---- the hooks -----------------------------------------------------------------------------

void AfterSweepAcquisition_EIS_Method() {
  // The hook may be called for other events, so it first makes sure that a calibrating impedance
  // event under its own REPEAT is running.
  ProtocolEventRecord* e = mf::RunningEvent();
  if (e == nullptr || e->Kind != qm::ProtKind::Eis || e->Params.Eis.Calib == 0) return;
  ProtocolEventRecord* loop = EnclosingRepeat(e);
  if (loop == nullptr || Owner(loop) != kName || !CalibrationBufferExists_) return;
  EisParams& p = e->Params.Eis;
  // The pass of the frequency REPEAT, counted from 1, picks the line, so each range adds its
  // values to the line of the same frequency.
  const int32_t k = loop->Params.Repeat.PassCount;
  if (k < 1 || size_t(k) > CalibrationBuffer_.size()) {
    AlertLine("Impedance Spectroscopy: error storing calibration values");
    return;
  }
  const double phase = GetLastResult_OnlineRun(7);
  // Result 3 is the admittance. Multiplied by the model cell's resistance it gives 1 for an ideal
  // measurement; 1.9 nS on 500 MOhm gives 0.95.
  const double attenuation = GetLastResult_OnlineRun(3) * ModelCellResistance_Amplifier();
  std::string& line = CalibrationBuffer_[size_t(k - 1)];
  // The counter and the frequency are written by the first range alone; later ranges append just
  // their pair. This yields the layout that ConvertTextToBinary_36 expects.
  if (line.empty()) {
    char counter[16];
    std::snprintf(counter, sizeof counter, "%3d ", k);
    line = counter + Field(LocFrequency(p)) + " ";
  }
  line += Field(phase) + " " + Field(attenuation) + " ";
}

void AfterSeriesAcquisition_EIS_Method() { ResetAfterAcquisition_34(); }

void AfterBreak_EIS_Method() { ResetAfterAcquisition_34(); }

void EndRepeat_EIS_Method(ProtocolEventRecord* repeat) {
  if (repeat == nullptr || repeat->Kind != qm::ProtKind::Repeat || Owner(repeat) != "EIS_Calibrate")
    return;
  StoreCalibration_37();
  // Undoes the phase range that StartSequence_EIS_Method forced for the calibration. It must be
  // read before the protocol is deleted below, because the REPEAT is part of that protocol.
  LockInPtr_LockInCalc->LockIn_PhaseRange180 = repeat->Params.Repeat.RepeatSpare != 0;
  if (!DebugOn_Amplifier() && !State_StimBase.ExecutingProtocol) DeleteProt_ProtProcs();
}

// ---- the protocol editor's pane ------------------------------------------------------------

void CheckInput_EIS_Method() {
  // Waits until the user has finished a selection, so that the sequence is not rebuilt at each
  // step of a drag.
  if (GetSelectionMode_ModDialog() == kStillSelecting || Event_ProtBase == nullptr ||
      Event_ProtBase->Kind != qm::ProtKind::Eis)
    return;
  EisParams& p = Event_ProtBase->Params.Eis;
  int32_t count = 0;
  CheckParameters_EIS_Method(p, count);
  // The pool shows the longest sweep: that of the lowest frequency.
  if (count >= 1) (void)CreateSequence_EIS_Method(p, p.EndFreq < p.StartFreq ? count - 1 : 0);
  if (Debug(p)) {
    double total = 0;
    PlanFrequencies_EIS_Method(p, true, count, total);
  }
  qm::RunServices.updateEvents();
}

namespace {

constexpr int32_t kFreqPerDecItem = 413;  // "EIS_FreqPerDec"
constexpr int32_t kTotLengthItem = 422;   // "EIS_TotLength"

// The protocol editor's impedance event, or nil when the editor shows none.
ProtocolEventRecord* EditorEisEvent() {
  return Dialog_ProtDialog.Open ? mf::CurrentEventOf(qm::ProtKind::Eis) : nullptr;
}

// The popup's choice: its bound byte, or its own store when nothing is bound.
uint8_t* Choice(DialogItem* list) {
  // Both cases point at one byte that holds the index of the choice; the result is null only when
  // the item does not exist.
  if (list == nullptr) return nullptr;
  return static_cast<uint8_t*>(list->Variable != nullptr ? list->Variable : &list->OwnStore);
}

}  // namespace

void SetFreqPerDecade_EIS_Method() {
  ProtocolEventRecord* e = EditorEisEvent();
  const uint8_t* choice = Choice(qm::dialog::ItemOf(&Dialog_ProtDialog, kFreqPerDecItem));
  if (e == nullptr || choice == nullptr) return;
  // The popup holds an index from 0 to 6, the event the count itself: choice 3 is stored as 10.
  // UpdateFreqPerDecade_EIS_Method does the reverse for display.
  e->Params.Eis.FreqPerDec = FreqPerDecade_to_Integer_EIS_Method(*choice);
  CheckInput_EIS_Method();
}

void UpdateFreqPerDecade_EIS_Method() {
  const ProtocolEventRecord* e = EditorEisEvent();
  uint8_t* choice = Choice(qm::dialog::ItemOf(&Dialog_ProtDialog, kFreqPerDecItem));
  if (e == nullptr || choice == nullptr) return;
  *choice = uint8_t(FreqPerDecade_to_Enumeration_EIS_Method(e->Params.Eis.FreqPerDec));
}

void UpdateTotLength_EIS_Method() {
  const ProtocolEventRecord* e = EditorEisEvent();
  DialogItem* item = qm::dialog::ItemOf(&Dialog_ProtDialog, kTotLengthItem);
  if (e == nullptr || item == nullptr || !item->Visible) return;
  char text[81] = "";
  GetTotLength_EIS_Method(e, text, 80);
  Assign_Strings(item->Text, 79, text, int(std::strlen(text)) - 1);
}

void UpdateTimeTic_EIS_Method() {
  if (State_StimBase.ExecutingProtocol && Event_ProtBase != nullptr &&
      Event_ProtBase->Kind == qm::ProtKind::Eis && Dialog_ProtDialog.Open)
    ShowTotLength_24();
}

// ---- the calibration -----------------------------------------------------------------------

void CalibrationName_EIS_Method(std::string& name, std::string& path) {
  char text[256] = "";
  NameAndSerialNumber_Amplifier(nullptr, text, 255);
  name.assign(text, strnlen(text, sizeof text));
  // The name comes from the amplifier and the settings: it may not lead out of the folder.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') c = '_';
  name += ".EIS";
  // Folder and name are joined with nothing in between, so CommonPath has to end with its
  // separator.
  path.assign(Settings_Setup.CommonPath,
              strnlen(Settings_Setup.CommonPath, sizeof Settings_Setup.CommonPath));
  path += name;
}

std::string CalibrationLine_EIS_Method(int32_t counter, double frequency,
                                       const std::vector<double>& phases,
                                       const std::vector<double>& attenuations) {
  char head[16];
  std::snprintf(head, sizeof head, "%3d ", counter);
  std::string line = head + Field(frequency) + " ";
  // Stops at the shorter of the two lists, so a line holds complete pairs.
  for (size_t k = 0; k < phases.size() && k < attenuations.size(); ++k)
    line += Field(phases[k]) + " " + Field(attenuations[k]) + " ";
  return line;
}

// Fills the table without releasing it for corrections; only loading a calibration file does that.
bool ConvertCalibration_EIS_Method(const std::vector<std::string>& lines, int32_t ranges) {
  return ConvertTextToBinary_36(lines, ranges);
}

bool StoreCalibrationFile_EIS_Method(const std::string& path,
                                     const std::vector<std::string>& lines) {
  char ends[4] = "";
  int endCount = 0;
  // The line ends follow the program's setting. The loader accepts either character or the two
  // together, so files written under another setting can still be read.
  LineEndMode_To_LineEndChars_IOBase(ends, 3, endCount);
  std::string bytes;
  for (const std::string& line : lines) bytes += line + std::string(ends, size_t(endCount));
  const bool ok = qm::ReplaceFile(path.c_str(), int(path.size()) - 1, nullptr, 0,
                                  [&](FileHandle& file) {
                                    int32_t count = int32_t(bytes.size());
                                    return Write_IOBytes(file, count, bytes.data());
                                  });
  if (!ok) {
    AlertLine("Error storing EIS Calibration file: \"" + path + "\".");
    IOError_Alert("Error storing EIS Calibration file");
  }
  return ok;
}

bool LoadCalibrationFile_EIS_Method(const std::string& path, int32_t ranges) {
  UseCalibrationTable_6 = false;
  // The lines past the 512th are not used: read no more than they can take.
  std::vector<char> buffer(size_t(kRows) * 260 + 1);
  int32_t count = int32_t(buffer.size()) - 1;
  const bool read = LoadFile_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, count, buffer.data());
  // A read that reports failure but filled the whole buffer is accepted: the file is then longer
  // than the lines that can be used. Any other failure is reported and leaves the table out of
  // use.
  if (!read && !(count == int32_t(buffer.size()) - 1 && count > 0)) {
    AlertLine("Error loading EIS Calibration file: \"" + path + "\".");
    IOError_Alert("Error loading EIS Calibration file");
    return false;
  }
  std::vector<std::string> lines;
  std::string line;
  for (int32_t i = 0; i < count && lines.size() < size_t(kRows); ++i) {
    const char c = buffer[size_t(i)];
    // CR, LF and the pair CR LF each end one line. A blank line in the middle becomes an empty
    // line, which the conversion refuses because its counter is missing.
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < count && buffer[size_t(i) + 1] == '\n') ++i;
    } else if (c != '\0' && line.size() < 255) {
      line += c;
    }
  }
  // Takes a last line that has no line end.
  if (!line.empty() && lines.size() < size_t(kRows)) lines.push_back(line);
  const size_t slash = path.find_last_of('/');
  if (!ConvertTextToBinary_36(lines, ranges)) return false;
  CalibrationFilebody_5 = slash == std::string::npos ? path : path.substr(slash + 1);
  // Set after the conversion, which clears both flags at its start.
  TableInitialized_7 = true;
  UseCalibrationTable_6 = true;
  return true;
}

void LoadCalibration_EIS_Method(const void* trace) {
  UseCalibrationTable_6 = false;
  // A negative range index means that no range column applies, so the table stays switched off for
  // this run.
  if (EIS_GetCurrentRangeIndex_Amplifier(trace) < 0) return;
  std::string name, path;
  CalibrationName_EIS_Method(name, path);
  // The table is read again only when the amplifier's file name has changed or the table was
  // marked as outdated, as it is after a new calibration.
  if (TableInitialized_7 && CalibrationFilebody_5 == name) {
    UseCalibrationTable_6 = true;
    return;
  }
  (void)LoadCalibrationFile_EIS_Method(path, EIS_GetCurrentRanges_Amplifier());
}

int32_t CalibrationRow_EIS_Method(double frequency) {
  // Expects falling frequencies, the order in which a calibration runs, and takes the first row
  // not above the wanted one. The tolerance absorbs the rounding in the file: 1234.6 Hz is stored
  // as 1235, which is still below 1.001 * 1234.6. With rows 1000, 100 and 10, a frequency of 50
  // gets the row of 10.
  for (int32_t row = 0; row < kRows - 1; ++row)
    if (CalibrationTable_4[size_t(row)][0] <= 1.001 * frequency) return row;
  return kRows - 1;
}

double CalibrationValue_EIS_Method(int32_t row, int32_t column) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return NAN;
  return CalibrationTable_4[size_t(row)][size_t(column)];
}

void GetCalibrationCorrection_EIS_Method(const EisParams& p, double frequency, int32_t index) {
  // Each of these cases returns without touching the lock-in's manual correction.
  if (p.Table == 0 || index < 0 || !UseCalibrationTable_6) return;
  // The index counts from 0, so range 0 reads columns 1 and 11; indexes past the tenth range use
  // the last one.
  const int32_t r = std::min(index, kRanges - 1);
  const auto& row = CalibrationTable_4[size_t(CalibrationRow_EIS_Method(frequency))];
  SetManualCorrection(row[size_t(r + 1)], row[size_t(kRanges + r + 1)]);
}

void Calibrate_EIS_Method() {
  if (State_StimBase.ExecutingProtocol) {
    AlertLine("Cannot start a Calibration while executing a protocol!");
    return;
  }
  if (State_StimBase.AcquiringSeries) {
    AlertLine("Cannot start a Calibration while acquiring a series!");
    return;
  }
  static constexpr char kProtocol[] = "EIS_Calibrate";
  ProtocolRecord* old = nullptr;
  // Names are passed with the index of their last character: the array has 14 bytes with its
  // terminator, which makes it 12.
  if (FindProtocolByName_ProtProcs(kProtocol, int(sizeof kProtocol) - 2, old, 0) && old != nullptr) {
    // Deletion works on the current protocol, so the old one is made current for a moment. The
    // former protocol is put back unless it was the very one deleted.
    ProtocolRecord* current = Protocol_ProtBase;
    Protocol_ProtBase = old;
    DeleteProt_ProtProcs();
    if (current != old) Protocol_ProtBase = current;
  }
  if (!CreateNew_ProtProcs(kProtocol, int(sizeof kProtocol) - 2)) {
    Alert("Protocol \"EIS_Calibrate\" could not be created.");
    return;
  }
  int32_t index = 0;
  bool wasEmpty = false;
  if (!InsertItem_ProtProcs(qm::ProtKind::Repeat, true, index, wasEmpty)) {
    Alert("Protocol event \"REPEAT\" could not be created.");
    return;
  }
  // Remembered as an entry number, so that the REPEAT can be fetched again after the next
  // insertion.
  const int32_t outerEntry = index;
  auto* outer = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, outerEntry));
  if (outer == nullptr || outer->Kind != qm::ProtKind::Repeat) {
    Alert("Protocol event \"REPEAT\" not found.");
    return;
  }
  if (!InsertItem_ProtProcs(qm::ProtKind::Eis, true, index, wasEmpty)) {
    Alert("Protocol event \"EIS\" could not be created.");
    return;
  }
  ProtocolEventRecord* eis = nullptr;
  // Searches onwards from the insert position, since the impedance event need not be the first one
  // there; it runs under a REPEAT of its own.
  for (int32_t i = index; i <= Entries_Tree(Protocol_ProtBase) && eis == nullptr; ++i) {
    auto* e = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, i));
    if (e != nullptr && e->Kind == qm::ProtKind::Eis) eis = e;
  }
  if (eis == nullptr) {
    Alert("Protocol event \"EIS\" not found.");
    return;
  }
  EisParams& p = eis->Params.Eis;
  // CheckParameters_EIS_Method lowers this to the interface's limit where necessary.
  p.StartFreq = 25000;
  p.EndFreq = 1;
  p.SineAmpl = 0.01;
  // With 100 per decade the step is 1/99, so 25000 Hz down to 1 Hz makes 436 grid points, which
  // fit into the table's 512 rows.
  p.FreqPerDec = 100;
  p.EisCycles = 3;
  p.EisSkip = 1;
  p.TheoStim = ProgramKind_StimBase == PotentiostatKind_StimBase ? 0 : 1;
  p.EisRange = 0;
  p.Calib = 1;
  p.Table = 1;
  outer = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, outerEntry));
  RepeatParams& r = outer->Params.Repeat;
  r.RepeatCount = EIS_GetCurrentRanges_Amplifier();
  r.RepeatMode = 0;
  // Zero makes the first execution count as the start of a run.
  r.PassCount = 0;
  r.RepeatNextStart = 0;
  std::memset(r.Owner, 0, sizeof r.Owner);
  Assign_Strings(r.Owner, std::string_view(kProtocol));
  r.RepeatSpare = LockInPtr_LockInCalc->LockIn_PhaseRange180 ? 1 : 0;
  SetVoltageRange_Amplifier(0.2);
  // The user follows the calibration in the protocol editor, with the control window (and its
  // Stop) in front of it.
  (void)BringToFront_ModDialog(&Dialog_ProtDialog);
  qm::ControlWindow.bringToFront();
  if (!ExecuteChain_ProtRun(kProtocol, int(sizeof kProtocol) - 2, false, nullptr))
    Alert("Protocol \"EIS_Calibration\" failed to start.");
}

// ---- start-up ------------------------------------------------------------------------------

void InitModule_EIS_Method() {
  StartTime_3 = 0;
  OldAutoRangingDefined_8 = OldAutoRanging_9 = false;
  OldStimRangingDefined_10 = OldStimRanging_11 = false;
  for (auto& row : CalibrationTable_4) row.fill(0.0);
  CalibrationFilebody_5.clear();
  UseCalibrationTable_6 = TableInitialized_7 = false;
  CalibrationBufferExists_ = false;
  CalibrationBuffer_.clear();
  TraceCounts_12.fill(0);
  qm::InstallMethodFrameHooks();
  // Without this hook the calibration lines would be collected but not stored at the end of the
  // outer REPEAT.
  qm::RunServices.endRepeatEis = EndRepeat_EIS_Method;
}
