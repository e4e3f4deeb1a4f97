#include "StimAgreement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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

namespace {

// The mark of the data tree a set's stimulus tree was made with: its root's start time, exact.
constexpr char kMadeWith[] = "Quellmar set begun ";

std::string BeginText(double begun) {
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, begun);
  return error == std::errc() ? std::string(digits, end) : std::string();
}

// The start time of the data tree the stimulus root was made with; FALSE where it carries no
// mark (a tree of an older build, a tree made on its own).
bool MadeWith(const StimRootRecord& root, double& begun) {
  const std::string text = Text(root.RootText, sizeof root.RootText);
  const size_t tag = sizeof kMadeWith - 1;
  if (text.size() <= tag || text.compare(0, tag, kMadeWith) != 0) return false;
  const char* first = text.data() + tag;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, begun);
  return error == std::errc() && end == last && std::isfinite(begun);
}

void* DataRootOf(void* node) {
  while (node != nullptr && GetLevel_Tree(node) != RootLevel_Pulsed) node = GetParent_Tree(node);
  return node;
}

}  // namespace

void qm::MarkStimulusTree(void* dataRoot, void* stimRoot) {
  if (dataRoot == nullptr || stimRoot == nullptr) return;
  const double begun = static_cast<const RootRecord*>(dataRoot)->StartTime;
  const std::string digits = std::isfinite(begun) ? BeginText(begun) : std::string();
  if (digits.empty()) return;
  const std::string text = kMadeWith + digits;
  auto* root = static_cast<StimRootRecord*>(stimRoot);
  std::memset(root->RootText, 0, sizeof root->RootText);
  std::memcpy(root->RootText, text.data(), std::min(text.size(), sizeof root->RootText - 1));
}

std::string qm::StimulusDisagreement(void* node, void* stimRoot) {
  if (stimRoot == nullptr) return {};
  // Made with another set's data tree: none of its stimulations is any series' own.
  double begun = 0;
  const auto* dataRoot = static_cast<const RootRecord*>(DataRootOf(node));
  if (dataRoot != nullptr && std::isfinite(dataRoot->StartTime) &&
      MadeWith(*static_cast<const StimRootRecord*>(stimRoot), begun) &&
      begun != dataRoot->StartTime)
    return "the two were made for sets begun at different times";
  SweepsBySeries all;
  SweepsOf(node, all);
  const int32_t held = Entries_Tree(stimRoot);
  for (const auto& [series, sweeps] : all) {
    for (void* w : sweeps) {
      const int32_t place = StimulusIndex(w);
      if (place < 1 || place > held) continue;
      void* stimulation = Get_Tree(stimRoot, place);
      if (stimulation == nullptr) continue;
      for (int32_t r = 1; r <= Entries_Tree(w); ++r) {
        const std::string why =
            TraceDisagreement(*static_cast<const TraceRecord*>(Get_Tree(w, r)), stimulation);
        if (!why.empty())
          return SeriesName(series) + " names " + StimulationName(stimulation, place) + ": " + why;
      }
    }
  }
  return {};
}

void qm::SetStimulationsAside(TreePtr tree, void* stimRoot) {
  while (tree != nullptr && stimRoot != nullptr && Entries_Tree(stimRoot) > 0) {
    void* stimulation = Get_Tree(stimRoot, Entries_Tree(stimRoot));
    Delete_Tree(tree, stimulation);
  }
}
