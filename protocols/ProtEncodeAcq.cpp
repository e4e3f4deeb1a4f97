// protocols/ProtEncodeAcq.cpp
// Reading the parameter text of the acquisition kinds (Acquire, Series, Sweep, SweepLabel,
// SetPgf) and of the data and display kinds (Analysis, SetOsci, TraceBuffer, Replay, File,
// Export). Each item is tested at the running position in the order the writer writes it;
// what a line does not name keeps its value.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "EncodeNext.h"
#include "OnlineBase.h"
#include "ProtEncode.h"
#include "ProtProcs.h"
#include "StateRecord.h"
#include "Strings.h"
#include "Tree.h"

namespace {

using namespace qm::ProtKind;

// An integer of the line within first..last.
bool ReadIntIn_1(qm::EventLine& in, int32_t first, int32_t last, int32_t& value) {
  int32_t n = 0;
  if (!qm::ReadInt32(in, n) || n < first || n > last) return false;
  value = n;
  return true;
}

// An "ON" or "OFF" switch: the OFF word is tried first. FALSE when neither stands there.
bool ReadSwitch_2(qm::EventLine& in, const char* off, const char* on, uint8_t& given,
                  uint8_t& value) {
  if (qm::Match(in, off)) {
    given = 1;
    value = 0;
  } else if (qm::Match(in, on)) {
    given = 1;
    value = 1;
  } else {
    return false;
  }
  qm::Skip(in);
  return true;
}

// A tri-state item: 1 for the on word, 2 for the off word (the on word is tried first).
void ReadTriState_3(qm::EventLine& in, const char* on, const char* off, uint8_t& value) {
  if (qm::Match(in, on)) {
    value = 1;
    qm::Skip(in);
  } else if (qm::Match(in, off)) {
    value = 2;
    qm::Skip(in);
  }
}

// A flag item: set when its word stands at the position.
void ReadFlag_4(qm::EventLine& in, const char* word, uint8_t& flag) {
  if (qm::Match(in, word)) {
    flag = 1;
    qm::Skip(in);
  }
}

// The older SetPgf form holds several parameter-value pairs: each pair after the first
// becomes a SetPgf event of its own after this one, so that every pair still runs in order.
bool AddPgfEvent_5(qm::EventLine& in, int32_t offset, int32_t parameter, double value) {
  void* parent = GetParent_Tree(in.event);
  if (parent == nullptr) return false;
  auto* added = static_cast<ProtocolEventRecord*>(
      Insert_Tree(in.tree, parent, GetEntry_Tree(in.event) + offset));
  if (added == nullptr) return false;
  added->Kind = SetPgf;
  Assign_Strings(added->KindName, "SetPgf");
  added->Level = in.event->Level;
  added->SwitchedOff = in.event->SwitchedOff;
  added->Delay = 0.0;
  ValueParams& v = added->Params.Value;
  v.ValueTarget = uint8_t(parameter - 1);
  v.Value = value;
  v.ValueOp = 0;
  v.ValueSource = 0;
  return true;
}

// Older form: "<parameter> <value>" pairs, as many as parse.
void ReadPgfPairs_6(qm::EventLine& in) {
  ValueParams& v = in.event->Params.Value;
  int32_t pairs = 0;
  for (;;) {
    const int32_t at = in.pos;
    int32_t parameter = 0;
    double value = 0.0;
    if (!ReadIntIn_1(in, 1, 10, parameter)) {
      in.pos = at;
      break;
    }
    qm::Skip(in);
    if (!qm::ReadReal(in, value)) {
      in.pos = at;
      break;
    }
    // The number has passed the blanks after it; a comma may part the pairs.
    qm::SkipBlanks(in);
    if (in.line[in.pos] == ',') ++in.pos;
    if (pairs == 0) {
      v.ValueTarget = uint8_t(parameter - 1);
      v.Value = value;
      v.ValueOp = 0;
      v.ValueSource = 0;
    } else if (!AddPgfEvent_5(in, pairs, parameter, value)) {
      in.result = false;
      return;
    }
    ++pairs;
  }
  if (pairs == 0) in.result = false;
}

uint8_t ToByte_7(int32_t n) {
  return uint8_t(std::clamp<int32_t>(n, 0, 255));
}

}  // namespace

namespace qm {

// ---- acquisition -------------------------------------------------------------------------

void ReadAcquireParams(EventLine& in) {
  AcquireParams& a = in.event->Params.Acquire;
  // A switch the line does not name is not given; its box keeps the value a new event offers.
  a.RmembGiven = 0;
  // Each program kind reads only the switch name it writes.
  if (ProgramKind_StimBase > 1)
    ReadSwitch_2(in, "IOUPDATE=OFF", "IOUPDATE=ON", a.RmembGiven, a.Rmemb);
  else
    ReadSwitch_2(in, "RMEMB=OFF", "RMEMB=ON", a.RmembGiven, a.Rmemb);
  if (!ReadSwitch_2(in, "WRITE=OFF", "WRITE=ON", a.WriteGiven, a.Write)) a.WriteGiven = 0;
  if (!ReadSwitch_2(in, "WIPE=OFF", "WIPE=ON", a.WipeGiven, a.Wipe)) a.WipeGiven = 0;
  if (Match(in, "MINWAIT=")) {
    double wait = 0.0;
    a.MinWaitGiven = ReadReal(in, wait) ? 1 : 0;
    if (a.MinWaitGiven != 0) a.MinWait = wait;
    Skip(in);
  }
}

void ReadSeriesParams(EventLine& in) {
  SeriesParams& s = in.event->Params.Series;
  if (Match(in, "AVG=")) {
    int32_t count = 0;
    ReadInt32(in, count);
    // A count below 1 averages nothing, and a run passes it over: it reads as the average not
    // given, the count the one offered, so that the event shows what it does.
    if (count >= 1) {
      s.AvgGiven = 1;
      s.AvgCount = count;
    }
    if (in.line[in.pos] == ',') ++in.pos;
  }
  if (Match(in, "ADJUST")) s.Adjust = 1;
  if (!ReadString(in, s.SeqName, false)) return;
  if (Match(in, "BREAKKEYS=")) {
    if (!ReadString(in, s.BreakKeys, false)) return;
    BreakKeyNameToKeys_ProtProcs(s);
  }
  if (ReadString(in, s.SeriesLabel, false)) ReadString(in, s.Comment, true);
}

void ReadSweepLabelParams(EventLine& in) {
  TextParams& t = in.event->Params.Text;
  if (Match(in, "UNDEFINED")) {
    std::memset(t.Text, 0, sizeof t.Text);
    return;
  }
  if (Match(in, "SELECTED")) t.Flag1 = 1;
  ReadString(in, t.Text, true);
}

// The only kind that refuses its line: a SetPgf that does not parse cannot run.
void ReadSetPgfParams(EventLine& in) {
  ValueParams& v = in.event->Params.Value;
  if (!Match(in, "PGFPARAM-")) {
    ReadPgfPairs_6(in);
    return;
  }
  int32_t parameter = 0;
  if (!ReadIntIn_1(in, 1, 10, parameter)) {
    in.result = false;
    return;
  }
  v.ValueTarget = uint8_t(parameter - 1);
  static const char* const kWords[5] = {"=", "INC", "DEC", "MUL", "DIV"};
  int32_t op = -1;
  for (int32_t k = 0; k < 5 && op < 0; ++k)
    if (Match(in, kWords[k])) op = k;
  if (op < 0) {
    in.result = false;
    return;
  }
  if (Match(in, "VALUE-")) {
    int32_t n = 0;
    if (!ReadIntIn_1(in, 1, 32, n)) {
      in.result = false;
      return;
    }
    v.ValueOp = uint8_t(op + 5);
    v.ValueSource = uint8_t(n - 1);
    return;
  }
  double value = 0.0;
  if (!ReadReal(in, value)) {
    in.result = false;
    return;
  }
  v.ValueOp = uint8_t(op);
  v.Value = value;
}

// ---- data and display --------------------------------------------------------------------

void ReadAnalysisParams(EventLine& in) {
  AnalysisEventParams& a = in.event->Params.Analysis;
  std::memset(a.MethodName, 0, sizeof a.MethodName);
  a.MethodMode = 0;
  a.AnalysisWipe = 0;
  struct Mode {
    const char* word;
    uint8_t mode;
  };
  static const Mode kPoolModes[] = {{"KEEP", 0}, {"UNDEFINED", 1}, {"SPECIFIED", 2},
                                    {"AUTO", 3}, {"OFF", 5},       {"ASSIGNED", 4}};
  static const Mode kModes[] = {{"KEEP", 0}, {"UNDEFINED", 1}, {"SPECIFIED", 2},
                                {"AUTO", 3}, {"OFF", 4}};
  bool found = false;
  if (UseAssignedPool_OnlineBase) {
    for (const Mode& m : kPoolModes)
      if (!found && Match(in, m.word)) {
        a.MethodMode = m.mode;
        found = true;
      }
  } else {
    for (const Mode& m : kModes)
      if (!found && Match(in, m.word)) {
        a.MethodMode = m.mode;
        found = true;
      }
  }
  if (found) {
    Skip(in);
  } else {
    SkipBlanks(in);
    if (in.line[in.pos] == '"' && ReadString(in, a.MethodName, false) && a.MethodName[0] != '\0')
      a.MethodMode = 1;
  }

  if (Match(in, "WIPE-")) {
    int32_t n = 0;
    if (ReadInt32(in, n)) a.AnalysisWipe = ToByte_7(n + 1);
    Skip(in);
  } else if (Match(in, "WIPE") && Match(in, "ALL")) {
    a.AnalysisWipe = 1;
    // Past the comma, or the graph sets written after it would not be found.
    Skip(in);
  }

  const bool yes = Match(in, "GRAPH(Y)=");
  if (yes || Match(in, "GRAPH(N)=")) {
    uint16_t set = 0;
    if (Set16_EncodeNext(in.line, in.high, in.pos, set)) {
      a.GraphSet1 = int16_t(set);
      a.GraphsShow = yes ? 1 : 0;
    } else {
      a.GraphsShow = 0;
      a.GraphSet1 = 0;
    }
    Skip(in);
    if (Set16_EncodeNext(in.line, in.high, in.pos, set)) {
      a.GraphSet2 = int16_t(set);
    } else {
      a.GraphsShow = 0;
      a.GraphSet2 = 0;
    }
    Skip(in);
  }
}

void ReadSetOsciParams(EventLine& in) {
  SetOsciParams& o = in.event->Params.SetOsci;
  if (Match(in, "WIPEANALYSIS")) {
    o.WipeAnalysis = 1;
    Skip(in);
  } else if (Match(in, "WIPEOSCI")) {
    o.WipeOsci = 1;
    Skip(in);
  } else if (Match(in, "WIPE")) {
    o.WipeOsci = 1;
    o.WipeAnalysis = 1;
    Skip(in);
  }
  ReadFlag_4(in, "TIMER", o.Timer);
  ReadTriState_3(in, "SERIESON", "SERIESOFF", o.Series);
  ReadTriState_3(in, "SWEEPSON", "SWEEPSOFF", o.Sweeps);
  ReadTriState_3(in, "ZEROON", "ZEROOFF", o.Zero);
  ReadTriState_3(in, "LEAKSUB", "LEAKNOSUB", o.LeakSub);
  ReadTriState_3(in, "LEAKON", "LEAKOFF", o.LeakShow);
  ReadTriState_3(in, "INFOON", "INFOOFF", o.Info);
  const bool yes = Match(in, "TR(Y)=");
  if (yes || Match(in, "TR(N)=")) {
    uint32_t set = 0;
    const bool read = Set32_EncodeNext(in.line, in.high, in.pos, set);
    if (read) {
      o.TraceSetLow = int16_t(uint16_t(set & 0xFFFFu));
      o.TraceSetHigh = int16_t(uint16_t(set >> 16));
    } else {
      // A set that cannot be read shows every trace.
      o.TraceSetLow = -1;
      o.TraceSetHigh = -1;
    }
    o.TraceSetShow = read && yes ? 1 : 0;
    Skip(in);
  }
}

void ReadTraceBufferParams(EventLine& in) {
  TraceBufferParams& b = in.event->Params.TraceBuffer;
  int32_t n = 0;
  if (Match(in, "TRACE-")) {
    if (ReadIntIn_1(in, 1, 32, n)) b.BufSource = uint8_t(n - 1);
    Skip(in);
  } else if (Match(in, "SBUFFER-")) {
    if (ReadIntIn_1(in, 1, 4, n)) b.BufSource = uint8_t(n + 31);
    Skip(in);
  }
  struct Operation {
    const char* word;
    const char* joint;
    uint8_t operation;
  };
  static const Operation kOperations[] = {{"ADD", "TO", 1},
                                          {"SUBTRACT", "FROM", 2},
                                          {"ACCUMULATE", "IN", 3},
                                          {"DEACCUMULATE", "FROM", 4}};
  for (const Operation& o : kOperations) {
    if (Match(in, o.word)) {
      b.BufOperation = o.operation;
      Match(in, o.joint);
      Skip(in);
      break;
    }
  }
  if (Match(in, "BUFFER-")) {
    if (ReadIntIn_1(in, 1, 4, n)) b.BufIndex = uint8_t(n - 1);
    Skip(in);
  }
  ReadFlag_4(in, "CLEAR", b.BufClear);
  b.BufScale = 1.0;
  const bool bottom = Match(in, "SCALE(B)=");
  if (bottom || Match(in, "SCALE(T)=") || Match(in, "SCALE=")) {
    b.BufScaling = 1;
    b.BufScaleBottom = bottom ? 1 : 0;
    double scale = 0.0;
    const bool first = ReadReal(in, scale);
    if (first) b.BufScale = scale;
    Skip(in);
    if (first) {
      if (ReadReal(in, scale)) b.BufOffset = scale;
      Skip(in);
    }
  }
  if (Match(in, "REPLACE-")) {
    if (ReadIntIn_1(in, 1, 32, n)) b.BufReplace = uint8_t(n);
    Skip(in);
  }
  ReadFlag_4(in, "OSCI", b.BufOsci);
  if (Match(in, "ANALYSIS") || Match(in, "ONLINE")) {
    b.BufAnalysis = 1;
    Skip(in);
  }
  if (Match(in, "EQUATION=")) {
    b.BufScaling = 2;
    if (Match(in, "UNDEFINED") || !ReadString(in, b.BufEquation, true))
      std::memset(b.BufEquation, 0, sizeof b.BufEquation);
    Skip(in);
  }
}

void ReadReplayParams(EventLine& in) {
  ValueParams& r = in.event->Params.Value;
  // "Nothing" is the level 0 that selects nothing; a line that names no level keeps the one a
  // new event offers.
  if (Match(in, "NOTHING")) r.ValueTarget = 0;
  uint8_t action = 3;
  if (Match(in, "REPLAY"))
    action = 3;
  else if (Match(in, "SELECT"))
    action = 0;
  if (Match(in, "NEXT")) {
    action += 2;
  } else if (!Match(in, "LAST")) {
    Match(in, "PRESENT");
    action += 1;
  }
  r.ValueSource = action;
  static const char* const kLevels[5] = {"ROOT", "GROUP", "SERIES", "SWEEP", "TRACE"};
  for (uint8_t level = 0; level < 5; ++level) {
    if (Match(in, kLevels[level])) {
      r.ValueTarget = uint8_t(level + 1);
      break;
    }
  }
  Skip(in);
  r.Marked = 0;
  r.ValueOp = 0;
  r.CopyMode = 0;
  ReadFlag_4(in, "MARKED", r.Marked);
  ReadFlag_4(in, "WIPEOSCI", r.ValueOp);
  ReadFlag_4(in, "WIPEANALYSIS", r.CopyMode);
}

// The file kind reads back all it writes: the update and both "new" items before the name.
void ReadFileParams(EventLine& in) {
  FileParams& f = in.event->Params.File;
  if (Match(in, "TRUE")) {
    f.Store = 1;
    return;
  }
  if (Match(in, "FALSE")) {
    f.Store = 2;
    return;
  }
  if (Match(in, "STORE")) {
    f.Store = 1;
    Skip(in);
  } else if (Match(in, "NO_STORE")) {
    f.Store = 2;
    Skip(in);
  }
  if (Match(in, "BREAKSTORE")) {
    f.BreakStore = 1;
    Skip(in);
  } else if (Match(in, "NO_BREAKSTORE")) {
    f.BreakStore = 2;
    Skip(in);
  }
  ReadFlag_4(in, "CLOSE", f.CloseFile);
  ReadFlag_4(in, "NEWFILE", f.NewFile);
  ReadFlag_4(in, "STATUS", f.FileStatus);
  ReadFlag_4(in, "UPDATE", f.UpdateFile);
  if (Match(in, "NEWEXPERIMENT")) {
    f.NewExperiment = 1;
    const int32_t at = in.pos;
    SkipBlanks(in);
    if (in.line[in.pos] == ',') ++in.pos;
    if (Match(in, "NEWGROUP"))
      f.NewGroup = 1;
    else
      in.pos = at;
  } else if (Match(in, "NEWGROUP")) {
    f.NewGroup = 1;
  }
  if (f.NewExperiment != 0 || f.NewGroup != 0) ReadString(in, f.FileLabel, true);
}

void ReadExportParams(EventLine& in) {
  TextParams& t = in.event->Params.Text;
  if (ReadString(in, t.Text, false)) ReadString(in, t.Text2, false);
  ReadFlag_4(in, "FULL", t.Flag1);
  if (Match(in, "OVERWRITE")) t.Flag2 = 1;
}

}  // namespace qm
