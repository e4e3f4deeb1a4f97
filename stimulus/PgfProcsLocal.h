#pragma once
// What the parts of PgfProcs share: the editor's item numbers, access to the item being
// executed and its value, and the current sequence and channel.
#include <cstdint>
#include <string>

#include "PgfFill.h"

struct DialogItem;
struct StimulationRecord;
struct StimChannelRecord;
struct StimSegmentRecord;

namespace qm::pgf_procs {

// Item numbers of the editor window.
constexpr int32_t kFirstSeqButton = qm::pgf::kSeq0;  // the six buttons are every second item
constexpr int32_t kEntryItem = qm::pgf::kEntry;
constexpr int32_t kSegRow7Item = qm::pgf::kSegRow1 + 6;
constexpr int32_t kSegRow8Item = qm::pgf::kSegRow1 + 7;
constexpr int32_t kFirstColumnItem = qm::pgf::kSegColumn1;
constexpr int32_t kColumnItems = qm::pgf::kSegColumnStep;
constexpr int32_t kCheckingItem = qm::pgf::kChecking;
constexpr int32_t kSampleIntItem = qm::pgf::kSampleInt;
constexpr int32_t kAnalNameItem = qm::pgf::kAnalName;
constexpr int32_t kSetChanItem = qm::pgf::kSetChan;
constexpr int32_t kDacHeadingItem = qm::pgf::kChanDA;
constexpr int32_t kAdcHeadingItem = qm::pgf::kChanAD;
constexpr int32_t kFirstRowItem = qm::pgf::kChanRow1;
constexpr int32_t kRowItems = qm::pgf::kChanRowStep;
// Offsets within a segment column.
constexpr int32_t kColStore = qm::pgf::kStoreOff, kColClass = qm::pgf::kClassOff,
                  kColVmode = qm::pgf::kVmodeOff, kColTmode = qm::pgf::kTmodeOff,
                  kColScanRate = qm::pgf::kScanRateOff, kColHeading = qm::pgf::kSegHOff;
// Offsets within a channel row.
constexpr int32_t kRowDac = qm::pgf::kChanDAOff, kRowAdc = qm::pgf::kChanADOff,
                  kRowStimID = qm::pgf::kChanStimIDOff;

constexpr int32_t kMaxChannels = 32;

DialogItem* Item(int32_t item);
int32_t ActiveItem();      // the editor's item being executed, 0 none
bool Selecting();          // the user still holds the mouse in the item
bool Finished();           // the selection is finished
// Puts back the value the user's last change replaced (only while an editor item is being
// executed) and clears the last-selected item, so that the action is not recorded.
void Refuse();
// Puts back the item's last value only (the action itself stays recorded).
void RestoreItem();
void ClearLastSelected();
// The value of an item, from its bound variable or its own store.
int32_t ItemValue(int32_t item);
double ItemReal(int32_t item);
void SetItemValue(int32_t item, int32_t value);
// The value before the user's last change of the item being executed (its current value
// when no change is recorded for it).
int32_t LastItemValue();
// The check-mark options of an option list, and their state before the last change.
uint16_t ItemOptions(int32_t item);
void SetItemOptions(int32_t item, uint16_t options);
uint16_t LastItemOptions();
std::string ItemText(int32_t item);
void SetItemText(int32_t item, const std::string& text);
void RedrawItem(int32_t item);

void NotebookAlert(const std::string& line);
void Alert(const std::string& text);

int32_t PoolCount();
StimulationRecord* CurrentSequence();
StimChannelRecord* ChannelOf(StimulationRecord* sequence, int32_t index);
StimChannelRecord* CurrentChannel();
StimSegmentRecord* SegmentOf(StimChannelRecord* channel, int32_t index);
int32_t ChannelCount(StimulationRecord* sequence);
int32_t SegmentCount(StimChannelRecord* channel);
// The pool tree outside replay mode, nil in it.
void* CurrentTree();

// The first pool entry named exactly name other than except; nil when none.
StimulationRecord* DoFindSequence_76(const std::string& name, const StimulationRecord* except);
// The gate before the current sequence is left (never refuses; switches checking on).
bool SequenceWithoutErrors_78(const char* message);
void ActivateChecks_77(bool interactive, bool flag);
// Corrects the sample interval to one the interface supports; redraws it when asked.
void CheckSampleInterval_103(StimulationRecord* sequence, bool redraw);

}  // namespace qm::pgf_procs
