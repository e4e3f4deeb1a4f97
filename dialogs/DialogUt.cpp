// dialogs/DialogUt.cpp
#include "DialogUt.h"

#include <cstring>
#include <string>

#include "DataTreeRecords.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceExtensions.h"
#include "Tree.h"

namespace {

// Clamps the configured count to 0 .. 32, so loops from 1 to this value stay within the trace
// slots whatever the settings hold.
int32_t Shown() {
  int32_t n = Settings_Setup.ShownTraces;
  return n < 0 ? 0 : (n > 32 ? 32 : n);
}

bool UsedInSweep(void* sweep, int32_t count) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
    if (static_cast<TraceRecord*>(Get_Tree(sweep, i))->TraceCount == count) return true;
  return false;
}

}  // namespace

// Each level is nested in the one above, so a null series also drops a given sweep and trace.
// Group 2, series 3, sweep 1 and a null trace append "2_3_1"; a null group appends an empty
// string.
void AppendTargetID_DialogUt(char* text, int high, void* group, void* series, void* sweep,
                             void* trace) {
  std::string id;
  if (group) {
    id += std::to_string(static_cast<GroupRecord*>(group)->GroupCount);
    if (series) {
      id += "_" + std::to_string(static_cast<SeriesRecord*>(series)->SeriesCount);
      if (sweep) {
        id += "_" + std::to_string(static_cast<SweepRecord*>(sweep)->SweepCount);
        if (trace) id += "_" + std::to_string(static_cast<TraceRecord*>(trace)->TraceCount);
      }
    }
  }
  Concat_Strings(text, high, id.c_str(), int(id.size()));
}

int32_t GetTraceIndex_DialogUt(int32_t kind, int32_t enumerator, int32_t fallback) {
  // Trace buffers lie outside the configured slots, so they are answered before the search:
  // enumerator 32 gives 33 and 35 gives 36.
  if (kind == 0 && enumerator >= 32 && enumerator <= 35) return enumerator + 1;
  const auto& s = Settings_Setup;
  for (int32_t i = 1; i <= Shown(); ++i)
    if (s.TcKind[i] == kind && s.TcEnumerator[i] == enumerator) return i;
  for (int32_t i = 1; i <= Shown(); ++i)
    if (s.TcKind[i] == 0 && s.TcEnumerator[i] == fallback) return i;
  return -1;
}

// Works in tree order and stores each count at once, so UsedInSweep sees it for the next trace.
// With slots 1 and 2 of kind 0 and one trace already holding 1, the first trace without a count
// gets 2.
void AssignDefaultTraceCounts_DialogUt(void* sweep) {
  for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, t));
    if (trace->TraceCount != 0) continue;
    for (int32_t i = 1; i <= Shown(); ++i)
      if (Settings_Setup.TcKind[i] == 0 && !UsedInSweep(sweep, i)) {
        trace->TraceCount = i;
        break;
      }
    // Still 0 means that no slot of kind 0 was left. The alert names the trace by its label, or by
    // its position in brackets when the label is empty.
    if (trace->TraceCount == 0) {
      std::string line = "TraceCount of trace";
      std::string label(trace->Label, strnlen(trace->Label, sizeof trace->Label));
      line += label.empty() ? "[" + std::to_string(t) + "]" : " \"" + label + "\"";
      line += " is not defined in TraceProperties, and faild to be assigned.";
      WriteAlertLine_TermIO(line.c_str(), int(line.size()));
    }
  }
}

#include "Digitizer.h"
#include "StateRecord.h"

namespace {

// The leak base: how many amplifier traces there are.
int32_t LeakBase() {
  // Two traces per board, multiplied by the probes from two upwards: 2 boards with 2 probes give
  // 8, while 1 board with 0 or 1 probe gives 2. Leak enumerators from this base upwards stand for
  // single leaks not tied to a monitor trace.
  int32_t boards = Settings_Setup.AmplBoards;
  int32_t base = 2 * boards;
  if (Settings_Setup.Probes >= 2) base *= Settings_Setup.Probes;
  return base;
}

// Takes a number from 0, where even numbers are current and odd ones the second signal of a pair.
// With several amplifiers, 3 gives 3 / 2 + 1 = 2 and so "Vmon-2", or "Vmon- 2" with more than one
// probe, where one-digit numbers are padded. Numbers outside the known names give "-".
std::string AmplTraceName(int32_t n) {
  const auto& st = Settings_Setup;
  if (ProgramKind_StimBase == 2) {
    if (st.AmplBoards < 2) return n == 0 ? "I-mon" : n == 1 ? "E-mon" : "-";
    static const char* k[4] = {"Imon-1", "Emon-1", "Imon-2", "Emon-2"};
    return n >= 0 && n < 4 ? k[n] : "-";
  }
  if (st.AmplType == 0) {
    static const char* four[4] = {"I-mon", "V-mon", "I-comp", "V-cel"};
    return n >= 0 && n < 4 ? four[n] : "-";
  }
  if (State_StimBase.MultiAmplifiers && n >= 0) {
    std::string number = std::to_string(n / 2 + 1);
    if (st.Probes > 1 && number.size() < 2) number = " " + number;
    return (n % 2 == 0 ? "Imon-" : "Vmon-") + number;
  }
  return n == 0 ? "I-mon" : n == 1 ? "V-mon" : "-";
}

}  // namespace

// Undoes the offsets applied in Classify, so the two must change together: a lock-in source number
// is stored less 1 and a chirp source number less 21, and both are added back here.
void TcKind_to_String_DialogUt(int32_t kind, int32_t n, char* text, int high) {
  std::string s;
  char name[64] = {};
  switch (kind) {
    case 0: s = "Trace " + std::to_string(n + 1); break;
    case 1: s = AmplTraceName(n); break;
    case 2:
      // The length is bounded because a channel name may fill its field without a terminating
      // zero.
      if (n >= 0 && n < 16) s.assign(IO_Digitizer.Adc[n].Name, strnlen(IO_Digitizer.Adc[n].Name, 32));
      else if (n == 18) s = "MuxAdc";
      else if (n == 21) s = "MuxAdc2";
      else s = "Adc-" + std::to_string(n);
      break;
    case 3:
      // Numbers below the base name the leak of an amplifier trace, the others count single leaks
      // from 1: with a base of 4, 5 gives "Leak_Single-2".
      s = n < LeakBase() ? "Leak_" + AmplTraceName(n)
                         : "Leak_Single-" + std::to_string(n - LeakBase() + 1);
      break;
    // 0 is taken by the whole word, so the single bits are shifted by one: 1 gives "Dig-in 0".
    case 4: s = n == 0 ? "Dig-in (word)" : "Dig-in " + std::to_string(n - 1); break;
    case 5: s = "Virtual-" + std::to_string(n + 1); break;
    case 6: qm::TraceExtensions.lockInName(n + 1, name, 63); s = name; break;
    case 7: qm::TraceExtensions.chirpName(n + 21, name, 63); s = name; break;
    case 8: qm::TraceExtensions.photometryName(n + 1, name, 63); s = name; break;
    case 9: s = qm::ImagingResultName(n); break;
    case 10: {
      static const char* secm[4] = {"SF-ampl", "SF-phase", "z_pos", "z_slope"};
      s = n >= 0 && n < 4 ? secm[n] : "-";
      break;
    }
    case 11: qm::TraceExtensions.sqVoltammetryName(n, name, 63); s = name; break;
    default: s = "-"; break;
  }
  Assign_Strings(text, high, s.c_str(), int(s.size()));
}

// Menu positions start at 0 but the slot arrays at 1. With 4 slots shown, positions 0 .. 3 are the
// slots, 4 is the separator and 5 is "Buffer 1".
void TraceMenuIndex_to_Name_DialogUt(int32_t p, const char* prefix, char* text, int high) {
  std::string s = prefix ? prefix : "";
  const int32_t shown = Shown();
  if (p < 0) {
    s += "undefined";
  } else if (p < shown) {
    char name[128] = {};
    TcKind_to_String_DialogUt(Settings_Setup.TcKind[p + 1], Settings_Setup.TcEnumerator[p + 1],
                              name, 127);
    s += name;
  } else if (p == shown) {
    // Assigned, not appended, so the separator drops the prefix.
    s = "-";
  } else {
    s += "Buffer " + std::to_string(p - shown);
  }
  Assign_Strings(text, high, s.c_str(), int(s.size()));
}

// ---- classification of traces ----------------------------------------------------------------

#include "Amplifier.h"
#include "Display.h"
#include "SECMBase.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "TreeTools.h"

namespace {

// Free: no other trace of the sweep has the count.
bool FreeFor(void* sweep, const TraceRecord* self, int32_t count) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t != self && t->TraceCount == count) return false;
  }
  return true;
}

bool IsLeak(const TraceRecord& t) { return (t.DataKind & 2u) != 0; }
bool IsMonitor(const TraceRecord& t) { return (t.DataKind & (8u | 16u)) != 0; }

// A leak trace with LeakNumber 0 takes the enumerator of its main trace if that is a monitor, and
// 0 if no main trace is found. Other leaks are numbered from the leak base by their order in the
// sweep.
int32_t LeakEnumerator(void* sweep, TraceRecord* trace) {
  if (trace->LeakNumber == 0) {
    TraceRecord* main = nullptr;
    if (!GetLeakToMainTrace_Display(trace, main) || !main) return 0;
    if (IsMonitor(*main)) return main->Enumerator;
  }
  const int32_t base = LeakBase();
  int32_t n = base;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t == trace) break;
    // Counts only leaks that already carry such an enumerator, so earlier traces of the sweep must
    // be classified first. With a base of 4 and two earlier single leaks the result is 6.
    if (IsLeak(*t) && t->Enumerator >= base) ++n;
  }
  return n;
}

void Classify(SeriesRecord* series, void* sweep, TraceRecord* t, void* stimulation) {
  // These defaults stand whenever no case below finds something better, for example for an
  // unlisted source kind or a digital trace whose channel is not found.
  t->Kind = 0;
  t->Enumerator = t->TraceNumber;
  t->TraceCount = 0;
  switch (t->SourceKind) {
    case 1: {
      if (IsLeak(*t)) {
        t->Kind = 3;
        t->Enumerator = LeakEnumerator(sweep, t);
      } else if (!Trace_to_TcAmplKind_Amplifier(series, t)) {
        void* source = GetTraceADSource_StimDecode(*t, stimulation);
        if (source && qm::TraceExtensions.isPhotoChannel(source)) {
          t->Kind = 8;
          t->Enumerator = static_cast<StimChannelRecord*>(source)->PhotometryKind - 1;
        } else {
          t->Kind = 2;
          t->Enumerator = t->SourceNumber;
        }
      }
      break;
    }
    case 2:
      t->Kind = 4;
      t->Enumerator = 0;
      break;
    case 3:
      if (void* source = GetTraceADSource_StimDecode(*t, stimulation)) {
        t->Kind = 4;
        // Shifted by one because enumerator 0 is the digital word: channel 3 is stored as 4 and
        // named "Dig-in 3".
        t->Enumerator = static_cast<StimChannelRecord*>(source)->AdcChannel + 1;
      }
      break;
    case 4: {
      void* source = nullptr;
      if (qm::TraceExtensions.isLockInTrace(*t)) {
        t->Kind = 6;
        t->Enumerator = t->SourceNumber - 1;
      } else if (qm::TraceExtensions.isChirpTrace(*t)) {
        t->Kind = 7;
        t->Enumerator = t->SourceNumber - 21;
      } else if (qm::TraceExtensions.isImagingTrace(*t)) {
        t->Kind = 9;
        t->Enumerator = t->SourceNumber - 31;
      } else if (IsSecmTrace_SECMBase(*t)) {
        t->Kind = 10;
        t->Enumerator = t->SourceNumber - 81;
      } else if ((source = GetTraceADSource_StimDecode(*t, stimulation)) &&
                 qm::TraceExtensions.isPhotoChannel(source)) {
        t->Kind = 8;
        t->Enumerator = static_cast<StimChannelRecord*>(source)->PhotometryKind - 1;
      } else {
        // A virtual trace is numbered by the kind 5 traces before it in the sweep, which must
        // therefore be classified already. Two before it give enumerator 2, named "Virtual-3".
        int32_t before = 0;
        for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
          auto* o = static_cast<TraceRecord*>(Get_Tree(sweep, i));
          if (o == t) break;
          if (o->Kind == 5) ++before;
        }
        t->Kind = 5;
        t->Enumerator = before;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void Trace_to_TcKind_DialogUt(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                              void* stimulation, bool force, bool report) {
  if (!trace) return;
  // A nonzero kind or enumerator counts as classified and is kept. Force only repeats the search
  // for a count; it does not classify such a trace again.
  if (trace->Kind != 0 || trace->Enumerator != 0) {
    if (trace->TraceCount != 0 && !force) return;
  } else {
    Classify(series, sweep, trace, stimulation);
  }
  const auto& st = Settings_Setup;
  const int32_t shown = Shown();
  trace->TraceCount = 0;
  // The searches run from the most specific to the least. The first accepts a slot set to exactly
  // this kind and enumerator, unless another trace of the sweep holds it.
  for (int32_t i = 1; i <= shown; ++i)
    if (st.TcKind[i] != 0 && st.TcKind[i] == trace->Kind && st.TcEnumerator[i] == trace->Enumerator &&
        FreeFor(sweep, trace, i)) {
      trace->TraceCount = i;
      return;
    }
  // Slots of kind 0 stand for a trace number and store it from 0, so a slot with enumerator 4 fits
  // trace number 5.
  for (int32_t i = 1; i <= shown; ++i)
    if (st.TcKind[i] == 0 && st.TcEnumerator[i] + 1 == trace->TraceNumber &&
        FreeFor(sweep, trace, i)) {
      trace->TraceCount = i;
      return;
    }
  // Reported once both matching searches have failed, though the trace may still get a substitute
  // slot below.
  if (report) {
    std::string line = "  ### Unassigned trace \"";
    line.append(trace->Label, strnlen(trace->Label, sizeof trace->Label));
    line += "\" in sweep_";
    char id[64] = {};
    AppendTargetID_DialogUt(id, 63, GetParent_Tree(series), series, sweep, nullptr);
    line += id;
    line += " ##  ";
    WriteLine_TermIO(line.c_str(), int(line.size()));
  }
  for (int32_t i = 1; i <= shown; ++i)
    if (st.TcKind[i] == 0 && FreeFor(sweep, trace, i)) {
      trace->TraceCount = i;
      return;
    }
  // The last resort takes even a slot configured for another kind. If all shown slots are taken,
  // the count stays 0.
  for (int32_t i = 1; i <= shown; ++i)
    if (FreeFor(sweep, trace, i)) {
      trace->TraceCount = i;
      return;
    }
}

void Fill_TcKind_DialogUt(TraceRecord* trace) {
  if (!trace) return;
  auto* sweep = static_cast<SweepRecord*>(GetParent_Tree(trace));
  auto* series = static_cast<SeriesRecord*>(GetParent_Tree(sweep));
  const TreeHandle* h = State_StimBase.CurrTree;
  // Without a parent sweep or an open tree the stimulation is null, and the trace is classified
  // with that.
  void* stimulation = sweep && h ? Get_Tree(h->StimRoot, sweep->StimCount) : nullptr;
  Trace_to_TcKind_DialogUt(series, sweep, trace, stimulation, true, false);
}

int32_t AmplTrace_to_TraceID_DialogUt(int32_t fallback, bool current) {
  const int32_t k = State_StimBase.AmplifierIndex;
  // Each amplifier has two enumerators, current first: index 1 gives 2 for the current and 3 for
  // the voltage.
  const int32_t found = GetTraceIndex_DialogUt(1, 2 * k + (current ? 0 : 1), fallback);
  return found < 1 ? 1 : found;
}

