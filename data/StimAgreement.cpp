#include "StimAgreement.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "DataTreeRecords.h"

namespace {

// The sweeps at or below the node, by series in tree order; for a trace its sweep.
using SweepsBySeries = std::vector<std::pair<void*, std::vector<void*>>>;
void SweepsOf(void* node, SweepsBySeries& out) {
  if (node == nullptr) return;
  switch (GetLevel_Tree(node)) {
    case RootLevel_Pulsed:
    case GroupLevel_Pulsed:
      for (int32_t i = 1; i <= Entries_Tree(node); ++i) SweepsOf(Get_Tree(node, i), out);
      return;
    case SeriesLevel_Pulsed: {
      std::vector<void*> sweeps;
      for (int32_t w = 1; w <= Entries_Tree(node); ++w) sweeps.push_back(Get_Tree(node, w));
      out.emplace_back(node, std::move(sweeps));
      return;
    }
    case SweepLevel_Pulsed: out.push_back({GetParent_Tree(node), {node}}); return;
    case TraceLevel_Pulsed: SweepsOf(GetParent_Tree(node), out); return;
    default: return;
  }
}

int32_t StimulusIndex(void* sweep) { return static_cast<SweepRecord*>(sweep)->StimCount; }

}  // namespace

int32_t qm::StimulationsNamed(void* node) {
  SweepsBySeries all;
  SweepsOf(node, all);
  int32_t named = 0;
  for (const auto& [series, sweeps] : all)
    for (void* w : sweeps) named = std::max(named, StimulusIndex(w));
  return named;
}

std::string qm::SweepsWithoutStimulus(void* node, void* stimRoot, int32_t& sweeps) {
  sweeps = 0;
  SweepsBySeries all;
  SweepsOf(node, all);
  const int32_t held = stimRoot != nullptr ? Entries_Tree(stimRoot) : 0;
  std::string list;
  for (const auto& [s, inSeries] : all) {
    const auto lacking = int32_t(std::count_if(inSeries.begin(), inSeries.end(),
                                               [&](void* w) { return StimulusIndex(w) > held; }));
    if (lacking == 0) continue;
    sweeps += lacking;
    const auto* record = static_cast<const SeriesRecord*>(s);
    const auto* group = static_cast<const GroupRecord*>(GetParent_Tree(s));
    if (!list.empty()) list += ", ";
    list += "Series_" + std::to_string(group != nullptr ? group->GroupCount : 0) + "_" +
            std::to_string(record->SeriesCount) + " \"" +
            std::string(record->Label, strnlen(record->Label, sizeof record->Label)) + "\" (" +
            std::to_string(lacking) + (lacking == 1 ? " sweep)" : " sweeps)");
  }
  return list;
}

void qm::SetStimulationsAside(TreePtr tree, void* stimRoot) {
  while (tree != nullptr && stimRoot != nullptr && Entries_Tree(stimRoot) > 0) {
    void* stimulation = Get_Tree(stimRoot, Entries_Tree(stimRoot));
    Delete_Tree(tree, stimulation);
  }
}
