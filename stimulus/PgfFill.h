#pragma once
// The vavar-generator editor's items: their numbers, names, kinds, texts and places, the three
// views (full, condensed, cartoon), the popup lists with their entries and enabled states, and
// the units, formats, limits and drag steps of the numeric items.
//
// Item numbers and names are the editor's outside vocabulary (macros, batch commands, tool
// tips and stored layouts address items by them), so they never change.
#include <cstdint>

namespace qm::pgf {

constexpr int16_t kItemCount = 400;  // item slots of the editor's record

// View tabs and the cartoon.
constexpr int32_t kFullView = 1, kCondensedView = 2, kCartoonView = 3, kPgfWindow = 4;
// Sequence row: Seq<k> = kSeq0 + 2k, Seq<k>H = kSeq0 + 2k + 1 (k = 0..5).
constexpr int32_t kSeq0 = 5, kLeftSeq = 18, kRightSeq = 19, kBeginSeq = 20, kEndSeq = 21;
// Pool and name rows.
constexpr int32_t kLoad = 22, kSave = 23, kMerge = 24, kPool = 25, kEntry = 26, kList = 27,
                  kCopy = 28, kMove = 29, kNew = 30, kDelete = 31, kSequence = 32;
// Segment rows: SegRow<i> = 32 + i (i = 1..8).
constexpr int32_t kSegRow1 = 33;
// Segment column c (1..6): first item kSegColumn1 + 14(c - 1), offsets below.
constexpr int32_t kSegColumn1 = 46, kSegColumnStep = 14;
enum SegmentOffset : int32_t {
  kStoreOff = 0, kClassOff, kAmplOff, kDurOff, kVmodeOff, kVincOff, kTmodeOff, kTincOff,
  kScanRateOff, kVtypeOff, kTtypeOff, kVfactOff, kTfactOff, kSegHOff
};
constexpr int32_t kLeftSeg = 130, kRightSeg = 131, kBeginSeg = 132, kEndSeg = 133,
                  kSegmentsH = 134;
// Mode, timing and extension items.
constexpr int32_t kExecute = 135, kChecking = 136, kSineWave = 137, kSquareWave = 138,
                  kPhotometry = 139, kChirpWave = 140, kImaging = 141, kAutoSample = 142,
                  kSampleInt = 143, kSampleIntH = 144, kSweepNo = 145, kSweepNoH = 146,
                  kAnalEdit = 147, kAnalName = 148, kAnalNameH = 149, kInteractiveMode = 150,
                  kGapFree = 151, kNotStored = 152, kStartWait = 153, kScanRate = 154,
                  kSweepInt = 155, kSweepIntH = 156, kAmplMode = 157, kCondBreak = 158,
                  kCondBreakH = 159, kFiltFactor = 160, kFiltFactorH = 161, kOwnTime = 162,
                  kDacDelay = 163, kAdcDelay = 164, kDacDelayH = 165, kAdcDelayH = 166,
                  kRelXSeg = 167, kRelXSegH = 168, kRelYSeg = 169, kRelYSegH = 170,
                  kVmemb = 171, kHoldLastSeg = 172, kVholdH = 173, kLeakComp = 174,
                  kLeakSize = 175, kLeakSizeH = 176, kLeakMax = 177, kLeakHold = 178,
                  kLeakHoldH = 179, kLeakDelay = 180, kLeakDelayH = 181, kLeakNo = 182,
                  kLeakNoH = 183, kLeakAlt = 184, kAltLeakAlt = 185, kRelLeakHold = 186,
                  kStartSeg = 187, kStartSegH = 188, kStartTime = 189, kStartTimeH = 190,
                  kExtTrigger = 191, kAutoRange = 192;
// Parameters: p<k> = kParam0 + 2k, p<k>H = kParam0 + 2k + 1 (k = 0..9).
constexpr int32_t kParam0 = 193, kParamLast = 212;
constexpr int32_t kTiming = 214, kMiskH = 215, kSetChan = 216, kPageUpChan = 217, kUpChan = 218,
                  kDownChan = 219, kPageDownChan = 220;
// Channel headers.
constexpr int32_t kChanDA = 222, kChanAD = 223, kChanY = 224, kChanCompr = 225, kChanPts = 227,
                  kChanStore = 228, kChanLMode = 229, kLink = 230, kChanDAUnit = 231,
                  kChanZero = 232, kChanStimID = 233, kChanLeakOn = 234;
// Channel row r (1..4): first item kChanRow1 + 14(r - 1), offsets below.
constexpr int32_t kChanRow1 = 235, kChanRowStep = 14;
enum ChannelOffset : int32_t {
  kChanOff = 0, kChanDAOff, kChanADOff, kChanYOff, kChanCompOff, kChanCompMOff, kChanPtsOff,
  kChanStoreOff, kChanLModeOff, kChanDacOff, kChanDAUnitOff, kChanZeroOff, kChanStimIDOff,
  kChanLeakOnOff
};
constexpr int32_t kStimChnTime = 291, kStimChnPoint = 292, kStimChnH = 293, kTotSwpTime = 294,
                  kTotSwpPoint = 295, kTotalSwpH = 296, kStoredSwpTime = 297,
                  kStoredSwpBytes = 298, kStoredSwpH = 299, kSwpLength = 300, kPictMode = 301,
                  kTraces = 302, kTracesH = 303, kAdcChanBack = 304, kDacChanBack = 305,
                  kLeakH = 306, kWindowSwitch = 307;

constexpr int32_t SegItem(int32_t column, int32_t offset) {
  return kSegColumn1 + kSegColumnStep * (column - 1) + offset;
}
constexpr int32_t ChanItem(int32_t row, int32_t offset) {
  return kChanRow1 + kChanRowStep * (row - 1) + offset;
}

}  // namespace qm::pgf

// The entry of the stimulus-to-DA lists that belongs to bit 0 of a channel's stimulus-to-DA
// set: 2 in program kinds 0 to 2 (the "apply StimScale" entry), 1 in kind 3 (the header).
extern int32_t StimIDItemsOffset_PgfFill;

// Defines every item of the editor (the framework's fill procedure).
void FillDialog_PgfFill();
// The window's size in the view "PgfViewKind" names.
int DialogWidth_PgfFill();
int DialogHeight_PgfFill();
// Keeps the place of Execute and items 142..146 as they stand after the window's start, the
// reference of the full view.
void StoreItemPos_PgfFill();
// Switches to a view: cartoon wins over condensed, condensed over full; none set takes full.
void ShowViewItems_PgfFill(bool full, bool condensed, bool cartoon, bool resize);
// The editor's colour procedure: frames and the cartoon take the dialog background.
void CustomColors_PgfFill();

// Builds every popup list (the framework's list procedure).
void CreateMenuLists_PgfFill();
// Renames and enables the DA and AD lists of the channel rows after the amplifier and the
// interface, and enables the stimulus-to-DA entries after the configuration.
void UpdateZorvLists_PgfFill(bool redraw);
// Enables or disables the Ramp, Sine, Square and Chirp entries of the segment-class lists.
void UpdateSegmClassesList_PgfFill(bool enable);
// Puts the pool's parameter names into the value and duration source lists.
void UpdateParamLists_PgfFill();
// The chirp, lock-in and photometry entries of the AD lists follow the configuration.
void UpdateChirp_PgfFill();
void UpdateLockIn_PgfFill();
void UpdatePhoto_PgfFill();
// Enables the stimulus-to-DA entries of one channel row for a channel kind 0..3.
void UpdateStimIDList_PgfFill(int32_t rowFirstItem, uint8_t channelKind, bool enable);

// Units, formats, limits and drag steps of the numeric items.
void FillDragFields_PgfFill();
