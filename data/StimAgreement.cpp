#include "StimAgreement.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "DataTreeRecords.h"
#include "StimRecords.h"
#include "TraceExtensions.h"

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

std::string Text(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

std::string SeriesName(void* series) { return qm::SeriesCalled(series); }

}  // namespace

std::string qm::SeriesCalled(void* series) {
  const auto* record = static_cast<const SeriesRecord*>(series);
  const auto* group = static_cast<const GroupRecord*>(GetParent_Tree(series));
  return "Series_" + std::to_string(group != nullptr ? group->GroupCount : 0) + "_" +
         std::to_string(record->SeriesCount) + " \"" + Text(record->Label, sizeof record->Label) +
         "\"";
}

namespace {

void AddListed(std::string& list, void* series, int32_t sweeps) {
  if (!list.empty()) list += ", ";
  list += SeriesName(series) + " (" + std::to_string(sweeps) +
          (sweeps == 1 ? " sweep)" : " sweeps)");
}

std::string StimulationName(void* stimulation, int32_t place) {
  const auto* s = static_cast<const StimulationRecord*>(stimulation);
  return "the stimulus record " + std::to_string(place) + " \"" +
         Text(s->EntryName, sizeof s->EntryName) + "\"";
}

// A trace the recording made from an AD channel of its stimulation, whose record still says so:
// it names the channel's place. Computed, lock-in, chirp and imaging traces take their place
// from elsewhere. (Its sample interval tells nothing here: compressing a sweep of a series
// changes the interval of the stimulation that all its sweeps name.)
bool RecordedFromChannel(const TraceRecord& trace) {
  return trace.SourceKind == 1 && (trace.DataKind & (1u << 2)) == 0 && trace.AdcChannel >= 1 &&
         !qm::TraceExtensions.isLockInTrace(trace) && !qm::TraceExtensions.isChirpTrace(trace) &&
         !qm::TraceExtensions.isImagingTrace(trace);
}

// What of the stimulation contradicts the trace; empty when nothing does.
std::string TraceDisagreement(const TraceRecord& trace, void* stimulation) {
  if (!RecordedFromChannel(trace)) return {};
  const int32_t channels = Entries_Tree(stimulation);
  if (trace.AdcChannel <= channels) return {};
  return "its trace " + std::to_string(trace.TraceNumber) + " was recorded on channel " +
         std::to_string(trace.AdcChannel) + ", which has " + std::to_string(channels) +
         " channel(s)";
}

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
    AddListed(list, s, lacking);
  }
  return list;
}

std::string qm::SeriesListed(void* node, int32_t& sweeps) {
  sweeps = 0;
  SweepsBySeries all;
  SweepsOf(node, all);
  std::string list;
  for (const auto& [s, inSeries] : all) {
    if (inSeries.empty()) continue;
    sweeps += int32_t(inSeries.size());
    AddListed(list, s, int32_t(inSeries.size()));
  }
  return list;
}

std::string qm::StimulusDisagreement(void* node, void* stimRoot, bool cut, bool ownFile) {
  if (stimRoot == nullptr) return {};
  SweepsBySeries all;
  SweepsOf(node, all);
  const int32_t held = Entries_Tree(stimRoot);
  // The first labelled series that names a named stimulation, and whether any such series
  // bears that name in its label (as it is, or within a label made from it: "5-IV", "IV-5").
  std::string firstNamed;
  bool anyBearsItsName = false;
  int32_t labelled = 0;
  for (const auto& [series, sweeps] : all) {
    const auto* record = static_cast<const SeriesRecord*>(series);
    std::string label = Text(record->Label, sizeof record->Label);
    if (!label.empty() && label.front() == '#') label.erase(0, 1);  // recorded, not stored
    bool named = false;
    for (void* w : sweeps) {
      const int32_t place = StimulusIndex(w);
      if (place < 1 || place > held) continue;
      void* stimulation = Get_Tree(stimRoot, place);
      if (stimulation == nullptr) continue;
      if (!named && !label.empty()) {
        named = true;
        const auto* s = static_cast<const StimulationRecord*>(stimulation);
        const std::string entry = Text(s->EntryName, sizeof s->EntryName);
        if (!entry.empty()) {
          ++labelled;
          if (label.find(entry) != std::string::npos) anyBearsItsName = true;
          if (firstNamed.empty())
            firstNamed = SeriesName(series) + " names " + StimulationName(stimulation, place);
        }
        if (label != Text(s->EntryName, sizeof s->EntryName)) {
          bool another = cut;
          for (int32_t i = 1; i <= held && !another; ++i) {
            const auto* other = static_cast<const StimulationRecord*>(Get_Tree(stimRoot, i));
            another = i != place && other != nullptr &&
                      label == Text(other->EntryName, sizeof other->EntryName);
          }
          if (another) return SeriesName(series) + " names " + StimulationName(stimulation, place);
        }
      }
      for (int32_t r = 1; r <= Entries_Tree(w); ++r) {
        const std::string why =
            TraceDisagreement(*static_cast<const TraceRecord*>(Get_Tree(w, r)), stimulation);
        if (!why.empty())
          return SeriesName(series) + " names " + StimulationName(stimulation, place) + ": " + why;
      }
    }
  }
  // A tree none of whose stimulations bears the label of a series that names it is another
  // set's, whole as it may be: the sweeps would find stimulations they never played. One series
  // alone says too little (its user may have named it), so it takes two; a stimulation without
  // a name says nothing.
  if (ownFile && labelled >= 2 && !anyBearsItsName)
    return "no series bears the name of the stimulus record it names (" + firstNamed + ")";
  return {};
}

void qm::SetStimulationsAside(TreePtr tree, void* stimRoot) {
  while (tree != nullptr && stimRoot != nullptr && Entries_Tree(stimRoot) > 0) {
    void* stimulation = Get_Tree(stimRoot, Entries_Tree(stimRoot));
    Delete_Tree(tree, stimulation);
  }
}
