// dialogs/DialogUt.cpp
#include "DialogUt.h"

#include <cstring>
#include <string>

#include "Pulsed.h"
#include "Setup.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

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
  if (kind == 0 && enumerator >= 32 && enumerator <= 35) return enumerator + 1;
  const auto& s = Settings_Setup;
  for (int32_t i = 1; i <= Shown(); ++i)
    if (s.TcKind[i] == kind && s.TcEnumerator[i] == enumerator) return i;
  for (int32_t i = 1; i <= Shown(); ++i)
    if (s.TcKind[i] == 0 && s.TcEnumerator[i] == fallback) return i;
  return -1;
}

void AssignDefaultTraceCounts_DialogUt(void* sweep) {
  for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, t));
    if (trace->TraceCount != 0) continue;
    for (int32_t i = 1; i <= Shown(); ++i)
      if (Settings_Setup.TcKind[i] == 0 && !UsedInSweep(sweep, i)) {
        trace->TraceCount = i;
        break;
      }
    if (trace->TraceCount == 0) {
      std::string line = "TraceCount of trace";
      std::string label(trace->Label, strnlen(trace->Label, sizeof trace->Label));
      line += label.empty() ? "[" + std::to_string(t) + "]" : " \"" + label + "\"";
      line += " is not defined in TraceProperties, and faild to be assigned.";
      WriteAlertLine_TermIO(line.c_str(), int(line.size()));
    }
  }
}
