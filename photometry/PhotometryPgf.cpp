/*
 * Lays out the wavelength, camera and region channels of a stimulation and offers a window to edit
 * that layout. In camera mode a channel has one start segment followed by cycles of nine;
 * otherwise the cycles begin at segment 1. The window's Prime action writes the first cycle
 * through SetImagingParameters_PhotometryPgf, then the expansion repeats it, adds the region
 * channels and refreshes the editor. Truncating cuts the channels back to the first cycle.
 * Settings_Setup decides which form and which channels apply, and InitModule_PhotometryPgf must
 * run before the window is shown.
 */
#include "PhotometryPgf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Alert.h"
#include "Photometry.h"
#include "PhotometryHooks.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "SettingsRecord.h"
#include "StimDecode.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

// ======== The sequence layout ========

namespace {
// Decides how SetImagingParameters_PhotometryPgf computes the gap after a frame: with overlap the
// next exposure counts toward the readout time, without it just the dead time does.
bool IsOverlapReadout = true;
int32_t binningCount = 5;
// Five labels of up to seven characters, each with its closing zero.
char binningLabel[5][8];

// The sequence model's state at start.
void ResetSequenceModel() {
  IsOverlapReadout = true;
  binningCount = 5;
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 6; ++k) binningLabel[i][k] = ' ';
    // The digit sits right-aligned behind six blanks, so the default labels read 1 to 5.
    binningLabel[i][6] = char('1' + i);
    binningLabel[i][7] = 0;
  }
}
}  // namespace

// The number of segments ahead of the first cycle. Cycle arithmetic in this module starts from it:
// with 1, the first nine-segment cycle covers segments 2 to 10.
int32_t StartSegments_PhotometryPgf() {
  return Settings_Setup.ImagingKind != 0 || Settings_Setup.Pemvar ? 1 : 0;
}

// Compares the channel's segments with one cycle; imaging asks for two at the least, even if the
// cycle field says less.
bool EnoughSegments_PhotometryPgf(void* channel) {
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  if (c == nullptr) return false;
  int32_t needed = c->SegmentsPerCycle;
  if (Settings_Setup.ImagingKind != 0 && needed < 2) needed = 2;
  return Entries_Tree(channel) >= needed;
}

// Adds up the segments of the first cycle. With `alert` it also repairs: a duration increment or
// scan rate is set to 0 in the record, because the cycles must all last equally long. When it
// returns FALSE, `length` may hold a partial sum and is not to be used.
bool GetCycleLength_PhotometryPgf(void* stimulation, void* channel, bool alert, double& length) {
  length = 0;
  const auto* c = static_cast<const StimChannelRecord*>(channel);
  const auto* s = static_cast<const StimulationRecord*>(stimulation);
  if (c == nullptr || s == nullptr) return false;
  const int32_t first = StartSegments_PhotometryPgf() + 1;
  const int32_t last = StartSegments_PhotometryPgf() + c->SegmentsPerCycle;
  for (int32_t i = first; i <= last; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(channel, i));
    if (g == nullptr) {
      if (alert) OK_Alert("Photometry stimulus: too few segments.");
      return false;
    }
    if (g->DeltaTIncrement != 0 && alert) {
      g->DeltaTIncrement = 0;
      WriteAlertLine_TermIO("Photometry stimulus: no segment duration increment allowed!");
    }
    if (g->ScanRate != 0 && alert) {
      g->ScanRate = 0;
      WriteAlertLine_TermIO("Photometry stimulus: scan rate not allowed!");
    }
    const double d = SegmentDuration_StimDecode(1, stimulation, channel, g);
    // The light source settles during the dead time: the first two wavelengths need a sample
    // after it.
    if (Settings_Setup.PhotoKind != 0 && i <= 2 &&
        d <= GetDeadTime_Photometry() + s->SampleInterval) {
      if (alert) OK_Alert("Photometry stimulus: segment must be longer than dead time!");
      return false;
    }
    length += d;
  }
  return true;
}

namespace {

StimChannelRecord* Chan(void* channel) { return static_cast<StimChannelRecord*>(channel); }
StimulationRecord* Stim(void* stimulation) { return static_cast<StimulationRecord*>(stimulation); }

// Segments count from 1. A number outside the channel gives nullptr, which the callers use to test
// whether a segment exists.
StimSegmentRecord* Seg(void* channel, int32_t n) {
  if (channel == nullptr || n < 1 || n > Entries_Tree(channel)) return nullptr;
  return static_cast<StimSegmentRecord*>(Get_Tree(channel, n));
}

StimChannelRecord* ChannelAt(void* stimulation, int32_t i) {
  if (stimulation == nullptr || i < 1 || i > Entries_Tree(stimulation)) return nullptr;
  return Chan(Get_Tree(stimulation, i));
}

// A channel the layout takes over: a plain output without unit, leak or amplifier mode,
// holding at `holding`.
void PlainOutput(StimChannelRecord* c, double holding) {
  c->DacUnit[0] = 0;
  c->LeakOn = false;
  c->LeakStoreMode = 0;
  c->AmplMode = 0;
  c->SetLastSegAmpl = false;
  c->Holding = holding;
}

bool CameraMode() { return Settings_Setup.ImagingKind != 0 || Settings_Setup.Pemvar; }

// Turns a member number into its flag in StimToDacID, 3 into 8. A number outside 0 to 15 gives 0,
// which matches no channel.
uint16_t MemberBit(int32_t member) {
  return member >= 0 && member < 16 ? uint16_t(1u << member) : uint16_t(0);
}

double SampleInterval(void* stimulation) {
  return stimulation != nullptr ? Stim(stimulation)->SampleInterval : 0;
}

void Put(char* message, int high, const char* text) {
  if (message == nullptr || high < 0) return;
  std::snprintf(message, size_t(high) + 1, "%s", text);
}

void Clear(char* message, int high) {
  if (message != nullptr && high >= 0) message[0] = 0;
}

// A time as the stimulation can play it: a whole number of samples, nothing below one sample.
double RoundToSample(double x, double si) {
  if (!(si > 0)) return x;
  // The longest time is 2147483647 samples, the largest count a 32-bit sample number can hold.
  const double top = 2147483647.0 * si;
  if (x > top) return top;
  // Written as a negation so that NaN ends here too. At an interval of 0.0001 a time of 0.00006
  // becomes 0 although rounding would give one sample, and 0.00234 becomes 0.0023 on the next
  // line.
  if (!(x >= si)) return 0;
  return std::round(x / si) * si;
}

// A quotient as a cycle count; 0 where it is no 32-bit number.
int32_t TruncatedCount(double q) {
  // Converting a double outside the 32-bit range to an integer is undefined, so the range is
  // tested before the cast.
  if (!std::isfinite(q) || q < -2147483648.0 || q >= 2147483648.0) return 0;
  return int32_t(std::trunc(q));
}

int32_t Samples(double x, double si) {
  if (!(si > 0)) return 0;
  const double q = std::round(x / si);
  if (!std::isfinite(q)) return 0;
  // The limits are symmetric so that a caller can negate the result without overflow, as the
  // compression offset does.
  return int32_t(std::clamp(q, -2147483647.0, 2147483647.0));
}

// The tree a stimulation lives in: the pool's, the series' working copy's or the open data
// file's; nil for any other (nothing is then made or deleted).
TreePtr TreeOf(void* stimulation) {
  void* root = stimulation;
  while (root != nullptr && GetParent_Tree(root) != nullptr) root = GetParent_Tree(root);
  if (root == nullptr) return nullptr;
  // Nodes can be made or deleted only through the tree that owns them, and the topmost parent
  // tells which tree that is.
  if (root == GetRoot_Tree(PgfPoolTree_PgfBase)) return PgfPoolTree_PgfBase;
  if (root == GetRoot_Tree(SeriesStimTree_StimRun())) return SeriesStimTree_StimRun();
  const TreeHandle* h = State_StimBase.CurrTree;
  if (h != nullptr && h->StimTree != nullptr && root == h->StimRoot) return h->StimTree;
  return nullptr;
}

void* MakeNode(TreePtr tree, void* parent) {
  return tree != nullptr ? Create_Tree(tree, parent) : nullptr;
}


// The longest stimulus among the DA channels the cycles may follow.
double MaxChannelLength(void* stimulation) {
  double longest = 0;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    // Wavelength channels are left out because their cycles are fitted to this length. An adapting
    // camera channel is skipped for the same reason; counting it would make the result depend on
    // its own last expansion.
    if (c->DacMode == 0 || (c->StimToDacID & WavelengthBit_Stim)) continue;
    if (CameraMode() && (c->StimToDacID & ImagingBit_Stim) && c->AdaptLength) continue;
    longest = std::max(longest, MaxChannelTemplateLength_StimDecode(stimulation, c));
  }
  return longest;
}

// Every segment after the first cycle becomes a copy of its segment in the first cycle.
void CopySegmentContents(void* channel, int32_t count, int32_t perCycle) {
  if (perCycle < 1) return;
  count = std::min(count, Entries_Tree(channel));
  // Going upward, each cycle copies the one before it, which is already up to date. With one start
  // segment and nine per cycle, segment 11 copies segment 2 and segment 20 copies segment 11.
  for (int32_t k = StartSegments_PhotometryPgf() + perCycle + 1; k <= count; ++k)
    *Seg(channel, k) = *Seg(channel, k - perCycle);
}

// Cuts or lengthens the channel to `count` segments; FALSE when one cannot be made.
bool AdjustSegments(TreePtr tree, void* stimulation, void* channel, int32_t count) {
  // Without an owning tree nothing can be added or cut, so the call succeeds only if the count is
  // already right.
  if (tree == nullptr) return Entries_Tree(channel) == count;
  const int32_t firstCycle = StartSegments_PhotometryPgf() + Chan(channel)->SegmentsPerCycle;
  // Segments leave from the end, so the first cycle keeps its numbers and contents.
  while (Entries_Tree(channel) > count) {
    void* last = Get_Tree(channel, Entries_Tree(channel));
    Delete_Tree(tree, last);
  }
  while (Entries_Tree(channel) < count) {
    // Segments of the first cycle need usable defaults, since nothing fills them later; those
    // beyond it are overwritten by CopySegmentContents.
    const bool inFirstCycle = Entries_Tree(channel) < firstCycle;
    void* segment = MakeNode(tree, channel);
    if (segment == nullptr) return false;
    if (inFirstCycle)
      FillDefaultStimSegment_PgfPool(Stim(stimulation), static_cast<StimSegmentRecord*>(segment));
  }
  return true;
}

// Repeats the first cycle until the channel holds all its cycles. The cycle count may come from
// adapting to the longest stimulus, in which case GetMaxCycles_PhotometryPgf also stores it in the
// channel. A refusal leaves its reason in `message`.
bool ExpandPhotoChannel(TreePtr tree, void* stimulation, void* channel, char* message,
                        int high) {
  StimChannelRecord* c = Chan(channel);
  // A camera cycle has the fixed form of three frames with three segments each.
  const int32_t minimum = CameraMode() ? 9 : 1;
  const int32_t start = StartSegments_PhotometryPgf();
  if (c->SegmentsPerCycle <= 0) {
    Put(message, high, "Expand Photo/Imaging channel: number of segments is zero.");
    return false;
  }
  const int32_t cycles = GetMaxCycles_PhotometryPgf(stimulation, channel);
  if (cycles <= 0) {
    Put(message, high, "Expand Photo/Imaging channel: too few cycles defined.");
    return false;
  }
  if (c->SegmentsPerCycle < minimum) {
    Put(message, high, "Expand Photo/Imaging channel: too few segments per cycles defined.");
    return false;
  }
  if (Entries_Tree(channel) < minimum + start) {
    Put(message, high, "Expand Photo/Imaging channel: too few segments in stimulus");
    return false;
  }
  // The product is formed in 64 bits because two 32-bit counts can overflow. Four cycles of nine
  // with one start segment give 37 segments.
  const int64_t count = int64_t(cycles) * c->SegmentsPerCycle + start;
  if (count > 2147483647 || !AdjustSegments(tree, stimulation, channel, int32_t(count))) {
    Put(message, high, "Expand Photo/Imaging channel: failed to expand channel.");
    return false;
  }
  CopySegmentContents(channel, int32_t(count), c->SegmentsPerCycle);
  return true;
}

void SetImagingCompressionFields(void* stimulation, void* camera, StimChannelRecord* channel,
                                 double cycle) {
  int32_t factor = 0, offset = 0;
  GetImagingCompressionFields_PhotometryPgf(stimulation, camera, cycle, channel->PhotometryKind,
                                            factor, offset);
  channel->CompressionFactor = factor;
  channel->CompressionOffset = offset;
  // The offset is negative and the skip is the same distance as a positive number of samples.
  channel->CompressionSkip = -offset;
  channel->CompressionMode = 1;
}

// Places ROI channel (roi, mode) on the next channel after `cursor` that has no other AD use,
// or on a new one.
bool AppendRoiChannel(TreePtr tree, void* stimulation, void* camera, int32_t cameraIndex,
                      int32_t roi, int32_t mode, double cycle, int32_t& cursor, char* message,
                      int high) {
  // The cursor moves on before the search, so successive calls never put two traces on one
  // channel. A region channel from an earlier run is taken over instead of being duplicated.
  ++cursor;
  while (cursor <= Entries_Tree(stimulation)) {
    StimChannelRecord* c = ChannelAt(stimulation, cursor);
    if (c->AdcMode == 0 || IsImagingChannel_Photometry(c)) break;
    ++cursor;
  }
  if (cursor > Entries_Tree(stimulation)) {
    // A stimulation is held to 32 channels here.
    if (Entries_Tree(stimulation) >= 32) {
      Put(message, high, "Append ROI: creating too many channels,");
      return false;
    }
    void* made = MakeNode(tree, stimulation);
    if (made == nullptr) {
      Put(message, high, "Append ROI: could not create channel.");
      return false;
    }
    StimChannelRecord* c = Chan(made);
    FillDefaultChannel_PgfPool(c);
    // The default channel may come with an output; a region channel just records, so its DA side
    // is cleared.
    c->DacMode = 0;
    c->StimToDacID = 0;
    c->DacChannel = 0;
    cursor = Entries_Tree(stimulation);
  }
  StimChannelRecord* c = ChannelAt(stimulation, cursor);
  PlainOutput(c, 0);
  c->LinkChannel = cameraIndex;
  c->AdcUnit[0] = 0;
  c->PhotometryKind = mode;
  c->AdcMode = 4;
  // Each region owns five consecutive numbers from 31: region 1 with mode 11 gets 31, region 2
  // with mode 13 gets 31 + 5 + 2 = 38, and region 6 with mode 15 gets 60.
  c->AdcChannel = int16_t(31 + 5 * (roi - 1) + (mode - 11));
  // A channel after the first gets its own segment timing, so its segments do not have to match
  // those of channel 1.
  if (cursor > 1) c->OwnSegTime = true;
  SetImagingCompressionFields(stimulation, camera, c, cycle);
  // Brings the channel up to the start segment plus one cycle of nine. Segments that are already
  // there stay.
  while (Entries_Tree(c) < 10) {
    void* segment = MakeNode(tree, c);
    if (segment == nullptr) {
      Put(message, high, "Append ROI: could not create segment.");
      return false;
    }
    FillDefaultStimSegment_PgfPool(Stim(stimulation), static_cast<StimSegmentRecord*>(segment));
  }
  return true;
}

bool AppendRoiChannels(TreePtr tree, void* stimulation, void* camera, int32_t cameraIndex,
                       int32_t count, char* message, int high) {
  if (tree == nullptr) {
    Put(message, high, "Append ROI: could not create channel.");
    return false;
  }
  bool createRatio = false, createCa = false;
  TracesToCreate_Photometry(createRatio, createCa);
  // Segments 3, 6 and 9 are the three exposures; an exposure of zero length yields no trace for
  // its wavelength.
  const bool e3 = DurationNotZero_PhotometryPgf(camera, 3);
  const bool e6 = DurationNotZero_PhotometryPgf(camera, 6);
  const bool e9 = DurationNotZero_PhotometryPgf(camera, 9);
  // A ratio needs the first two wavelengths; the calcium value is computed from the ratio.
  const bool makeR = createRatio && e3 && e6;
  const bool makeCa = createCa && e3 && e6;
  count = std::clamp(count, 0, 6);
  // The limited count goes back into the camera channel, so the record never claims more regions
  // than are created.
  Chan(camera)->RoiCount = count;
  const double cycle = GetCycleDuration_PhotometryPgf(stimulation, camera);
  const bool wanted[5] = {e3, e6, e9, makeR, makeCa};
  // Shared by all regions, so their traces follow one another: with two regions and modes 11 and
  // 12, four channels are taken in the order region 1, region 1, region 2, region 2.
  int32_t cursor = 0;
  for (int32_t r = 1; r <= count; ++r)
    for (int32_t m = 11; m <= 15; ++m)
      if (wanted[m - 11] && !AppendRoiChannel(tree, stimulation, camera, cameraIndex, r, m, cycle,
                                              cursor, message, high))
        return false;
  // ROI channels of an earlier, larger layout.
  int32_t i = cursor + 1;
  while (i <= Entries_Tree(stimulation)) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (IsImagingChannel_Photometry(c)) {
      c->AdcMode = 0;
      c->AdcChannel = 0;
      c->PhotometryKind = 0;
      // A channel that also drives an output loses just its recording side. After a deletion the
      // next channel moves to the same index, so the index stays.
      if (c->DacMode == 0) {
        void* node = c;
        Delete_Tree(tree, node);
        continue;
      }
    }
    ++i;
  }
  return true;
}

bool ExpandPhotoStimuli(TreePtr tree, void* stimulation, bool search, char* message, int high) {
  // The lead channel sets the cycle layout: the camera channel in camera mode, otherwise the
  // wavelength channel.
  int32_t lead = 0;
  if (CameraMode()) lead = ImagingMember_PhotometryPgf;
  else if (Settings_Setup.PhotoKind != 0) lead = WavelengthMember_PhotometryPgf;
  if (lead == 0) return true;
  void* channel = nullptr;
  int32_t index = 0;
  // A stimulation without a lead channel is an ordinary one, and leaving it alone counts as
  // success.
  if (!GetTargetDASource_PhotometryPgf(stimulation, lead, channel, index)) return true;
  if (!ExpandPhotoChannel(tree, stimulation, channel, message, high)) return false;
  if (CameraMode()) {
    // Imaging kind 5 and Pemvar work without a wavelength channel; in the other camera modes a
    // missing one is an error, because the frames could not be assigned to wavelengths.
    if (Settings_Setup.ImagingKind != 5 && !Settings_Setup.Pemvar) {
      void* wavelength = nullptr;
      int32_t w = 0;
      if (!GetTargetDASource_PhotometryPgf(stimulation, WavelengthMember_PhotometryPgf,
                                           wavelength, w)) {
        Put(message, high, "Expand Photo/Imaging channel: wavelength channel not found.");
        return false;
      }
      if (!ExpandPhotoChannel(tree, stimulation, wavelength, message, high)) return false;
    }
    if (Settings_Setup.ImagingKind != 0)
      return AppendRoiChannels(tree, stimulation, channel, index, Chan(channel)->RoiCount,
                               message, high);
    return true;
  }
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (!IsPhotoChannel_Photometry(c)) continue;
    // Each photometry AD channel has to be valid before it is linked to the wavelength channel. A
    // refusal stops here, with the channels before it already linked.
    if (!ValidPhotoChannel_Photometry(stimulation, c, search, message, high)) return false;
    c->LinkChannel = index;
  }
  return true;
}

// The first channel without DA output, else a new one; made ready to carry a wavelength or
// camera output.
StimChannelRecord* FindEmptyOrCreateNewChannel(TreePtr tree, void* stimulation, bool alert,
                                               double resting) {
  // Channels count from 1, so 0 means that none was found yet and keeps the loop running.
  int32_t index = 0;
  for (int32_t i = 1; i <= Entries_Tree(stimulation) && index == 0; ++i)
    if (ChannelAt(stimulation, i)->DacMode == 0) index = i;
  if (index == 0) {
    if (Entries_Tree(stimulation) >= 32) {
      if (alert) OK_Alert("Creating imaging channel failed: too many channels");
      return nullptr;
    }
    void* made = MakeNode(tree, stimulation);
    if (made == nullptr) {
      if (alert) OK_Alert("Creating imaging channel failed");
      return nullptr;
    }
    StimChannelRecord* c = Chan(made);
    FillDefaultChannel_PgfPool(c);
    c->StimToDacID = 0;
    c->AdcMode = 0;
    c->AdcChannel = 0;
    index = Entries_Tree(stimulation);
  }
  StimChannelRecord* c = ChannelAt(stimulation, index);
  // The resting value becomes the holding value, the level the channel keeps outside its segments.
  PlainOutput(c, resting);
  if (index > 1) c->OwnSegTime = true;
  return c;
}

StimSegmentRecord* FindOrCreateSegment(TreePtr tree, void* stimulation, void* channel, int32_t n,
                                       bool alert) {
  // An existing segment is reused. A new one is appended at the end, so callers must ask for the
  // numbers in ascending order, as SetImagingParameters_PhotometryPgf does with 1 to 10.
  if (StimSegmentRecord* g = Seg(channel, n)) return g;
  void* made = MakeNode(tree, channel);
  if (made == nullptr) {
    if (alert) OK_Alert("Error allocating segment.");
    return nullptr;
  }
  auto* g = static_cast<StimSegmentRecord*>(made);
  FillDefaultStimSegment_PgfPool(Stim(stimulation), g);
  return g;
}

// The segment plays exactly the value written into it.
void SetVoltage(StimSegmentRecord* g, double voltage) {
  g->Voltage = voltage;
  // A voltage source of 0 stops the stimulation from taking the value from elsewhere; SetDuration
  // does the same for the time.
  g->VoltageSource = 0;
}
void SetDuration(StimSegmentRecord* g, double duration) {
  g->Duration = duration;
  g->DurationSource = 0;
}

}  // namespace

// Finds the first channel with an active output that carries the member's flag. On failure the
// channel is nullptr and the index 0. The node still belongs to its tree, and deleting channels
// can make the pointer or the index stale.
bool GetTargetDASource_PhotometryPgf(void* stimulation, int32_t member, void*& channel,
                                     int32_t& index) {
  channel = nullptr;
  index = 0;
  const uint16_t bit = MemberBit(member);
  for (int32_t i = 1; stimulation != nullptr && i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (c->DacMode != 0 && (c->StimToDacID & bit)) {
      channel = c;
      index = i;
      return true;
    }
  }
  return false;
}

// Covers segments 2 to 10, which is one camera cycle without the start wait. A shorter channel
// gives the sum of what it has.
double GetCycleDuration_PhotometryPgf(void* stimulation, void* channel) {
  double total = 0;
  for (int32_t k = 2; k <= 10; ++k) {
    StimSegmentRecord* g = Seg(channel, k);
    if (g == nullptr) break;
    total += SegmentDuration_StimDecode(1, stimulation, channel, g);
  }
  return total;
}

// Gives the middle of a segment, counted from the start of the sweep. With a start wait of 0.01, a
// dead time of 0.005 and an exposure of 0.02, segment 3 has its middle at 0.015 + 0.01 = 0.025.
double GetTimePosition_PhotometryPgf(void* stimulation, void* channel, int32_t segment) {
  StimSegmentRecord* g = Seg(channel, segment);
  if (g == nullptr) return 0;
  double start = 0;
  for (int32_t k = 1; k < segment; ++k)
    start += SegmentDuration_StimDecode(1, stimulation, channel, Seg(channel, k));
  return start + 0.5 * g->Duration;
}

// Expresses a cycle and the middle of an exposure in samples. At an interval of 0.0001, a cycle of
// 0.1 gives factor 1000 and a middle at 0.025 gives offset -250. Without a valid interval both
// become 0.
void GetImagingCompressionFields_PhotometryPgf(void* stimulation, void* camera,
                                               double cycleDuration, int32_t mode,
                                               int32_t& factor, int32_t& offset) {
  const double si = SampleInterval(stimulation);
  factor = Samples(cycleDuration, si);
  double position;
  switch (mode) {
    case 11: position = GetTimePosition_PhotometryPgf(stimulation, camera, 3); break;
    case 12: position = GetTimePosition_PhotometryPgf(stimulation, camera, 6); break;
    case 13: position = GetTimePosition_PhotometryPgf(stimulation, camera, 9); break;
    default:
      // Modes derived from two frames are placed halfway between the first two exposures.
      position = 0.5 * (GetTimePosition_PhotometryPgf(stimulation, camera, 3) +
                        GetTimePosition_PhotometryPgf(stimulation, camera, 6));
      break;
  }
  offset = -Samples(position, si);
}

bool DurationNotZero_PhotometryPgf(void* channel, int32_t segment) {
  const StimSegmentRecord* g = Seg(channel, segment);
  return g != nullptr && g->Duration > 0;
}

int32_t GetFramesPerCycle_PhotometryPgf(void* stimulation, void* camera) {
  // Half a sample separates a real exposure from a rounding remainder.
  const double half = 0.5 * SampleInterval(stimulation);
  int32_t frames = 0;
  for (int32_t k : {3, 6, 9}) {
    const StimSegmentRecord* g = Seg(camera, k);
    if (g == nullptr) break;
    if (g->Duration > half) ++frames;
  }
  return frames;
}

int32_t GetCyclesPerSweep_PhotometryPgf(void* channel) {
  return channel != nullptr ? std::max(0, Chan(channel)->CyclesPerSweep) : 0;
}

int32_t GetImagingWavelength_PhotometryPgf(void* stimulation, int32_t mode) {
  if (Settings_Setup.ImagingKind == 5 || mode < 11 || mode > 13) return 0;
  void* wavelength = nullptr;
  int32_t index = 0;
  if (!GetTargetDASource_PhotometryPgf(stimulation, WavelengthMember_PhotometryPgf, wavelength,
                                       index))
    return 0;
  // Modes 11, 12 and 13 read segments 3, 6 and 9, the exposures of the three frames. A wavelength
  // of 340.7 is reported as 340.
  const StimSegmentRecord* g = Seg(wavelength, 3 * (mode - 10));
  return g != nullptr ? TruncatedCount(g->Voltage) : 0;
}

int32_t GetMaxCycles_PhotometryPgf(void* stimulation, void* channel) {
  if (channel == nullptr) return 0;
  double length = 0;
  if (!GetCycleLength_PhotometryPgf(stimulation, channel, true, length)) return 0;
  StimChannelRecord* c = Chan(channel);
  if (!c->AdaptLength) return c->CyclesPerSweep;
  // Writes the count into the channel as well as returning it. A longest stimulus of 1.05 and a
  // cycle of 0.1 give 10 whole cycles; a cycle of length 0 gives 0, which the expansion refuses as
  // too few.
  c->CyclesPerSweep = TruncatedCount(MaxChannelLength(stimulation) / length);
  return c->CyclesPerSweep;
}

bool AllowAdapt_PhotometryPgf(void* stimulation, void* daSource, bool alert) {
  // A channel that does not ask to adapt is always allowed, so callers can test without looking at
  // the switch first.
  if (stimulation == nullptr || daSource == nullptr || !Chan(daSource)->AdaptLength) return true;
  int32_t outputs = 0, wavelengths = 0;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    const StimChannelRecord* c = ChannelAt(stimulation, i);
    if (c->DacMode == 0) continue;
    ++outputs;
    if (c->StimToDacID & WavelengthBit_Stim) ++wavelengths;
  }
  if (outputs <= 1) {
    if (alert) OK_Alert("\"Adapt to Maximal Length\" requires more than one DA-channel.");
    return false;
  }
  // If all outputs are wavelengths there is no independent stimulus whose length the first channel
  // could follow.
  if (wavelengths == outputs && daSource == ChannelAt(stimulation, 1)) {
    if (alert)
      OK_Alert("\"Adapt to Maximal Length\" is not allowed when all DA channels are for "
               "Photometry.");
    return false;
  }
  double length = 0;
  if (!GetCycleLength_PhotometryPgf(stimulation, daSource, true, length)) return false;
  // Starts at the largest double. If no other channel lowers it, the quotient leaves the 32-bit
  // range and adapting is refused below.
  double shortest = std::numeric_limits<double>::max();
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (c->StimToDacID & (WavelengthBit_Stim | ImagingBit_Stim)) continue;
    shortest = std::min(shortest, MaxChannelTemplateLength_StimDecode(stimulation, c));
  }
  const double q = shortest / length;
  // At least one whole cycle must fit into the shortest of the other stimuli: 0.08 against a cycle
  // of 0.1 truncates to 0 and is refused.
  if (!std::isfinite(q) || q >= 2147483648.0 || TruncatedCount(q) < 1) {
    if (alert)
      OK_Alert("\"Adapt to Maximal Length\" not allowed because sweep is shorter than one "
               "cycle.");
    return false;
  }
  return true;
}

// Brings a stimulation in line with its first cycle. For imaging the segment count stays, and just
// the copies and the compression fields are renewed; photometry goes through the full expansion,
// which can add or cut segments. Without a camera or wavelength channel there is nothing to do,
// and that is no error.
bool AdjustStimulus_PhotometryPgf(void* stimulation, char* message, int high) {
  Clear(message, high);
  if (Settings_Setup.ImagingKind != 0) {
    void* camera = nullptr;
    int32_t index = 0;
    if (stimulation == nullptr ||
        !GetTargetDASource_PhotometryPgf(stimulation, ImagingMember_PhotometryPgf, camera, index))
      return true;
    // Edits to the first camera cycle must reach its copies before the cycle is measured.
    CopySegmentContents(camera, Entries_Tree(camera), 9);
    const double cycle = GetCycleDuration_PhotometryPgf(stimulation, camera);
    for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
      StimChannelRecord* c = ChannelAt(stimulation, i);
      if (IsImagingChannel_Photometry(c)) SetImagingCompressionFields(stimulation, camera, c, cycle);
    }
    if (Settings_Setup.ImagingKind == 5) return true;
    void* wavelength = nullptr;
    if (!GetTargetDASource_PhotometryPgf(stimulation, WavelengthMember_PhotometryPgf, wavelength,
                                         index)) {
      Put(message, high, "Imaging: wavelength channel not found.");
      return false;
    }
    CopySegmentContents(wavelength, Entries_Tree(wavelength), 9);
    return true;
  }
  if (Settings_Setup.PhotoKind != 0 && stimulation != nullptr)
    return ExpandPhotoStimuli(TreeOf(stimulation), stimulation, false, message, high);
  return true;
}

bool ExpandImaging_PhotometryPgf(void* stimulation, char* message, int high) {
  Clear(message, high);
  if (stimulation == nullptr) return true;
  const bool ok = ExpandPhotoStimuli(TreeOf(stimulation), stimulation, true, message, high);
  // Even a failed expansion may have changed the segment count.
  if (stimulation == GetCurrentSequence_PgfDialog()) UpdateAll_PhotometryPgf();
  return ok;
}

// Takes away the recording side of the region channels and deletes those that drive no output. It
// runs from the last channel down, so a deletion does not shift channels still to be visited.
// Channel 1 is never touched.
void RemoveImagingRoiChannels_PhotometryPgf(void* stimulation) {
  if (stimulation == nullptr) return;
  TreePtr tree = TreeOf(stimulation);
  if (tree == nullptr) return;
  for (int32_t i = Entries_Tree(stimulation); i >= 2; --i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (!IsImagingChannel_Photometry(c)) continue;
    c->AdcMode = 0;
    c->AdcChannel = 0;
    c->PhotometryKind = 0;
    if (c->DacMode == 0) {
      void* node = c;
      Delete_Tree(tree, node);
    }
  }
}

// Cuts the channels of one member to `keep` segments; photometry channels that just record are cut
// along with them. With `keep` 0 or less the output is switched off and a channel without a
// recording side is deleted. The caller's tree must be known, otherwise nothing changes.
void RemoveExcess_PhotometryPgf(void* stimulation, int32_t member, int32_t keep) {
  if (stimulation == nullptr) return;
  TreePtr tree = TreeOf(stimulation);
  if (tree == nullptr) return;
  const uint16_t bit = MemberBit(member);
  for (int32_t i = Entries_Tree(stimulation); i >= 1; --i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    const bool match = ((c->StimToDacID & bit) && c->SegmentsPerCycle > 0 && c->DacMode != 0) ||
                       (IsPhotoChannel_Photometry(c) && c->DacMode == 0);
    if (!match) continue;
    if (keep <= 0) {
      c->DacMode = 0;
      c->StimToDacID = 0;
      if (c->AdcMode == 0) {
        void* node = c;
        Delete_Tree(tree, node);
        continue;
      }
      // The channel still records: it keeps a segment, and so does every later match.
      keep = 1;
    }
    while (Entries_Tree(c) > keep) {
      void* last = Get_Tree(c, Entries_Tree(c));
      Delete_Tree(tree, last);
    }
  }
}

void RemoveImaging_PhotometryPgf(void* stimulation) {
  if (stimulation == nullptr) return;
  // The region traces go first: a camera channel that also records one would otherwise count as
  // still recording and be kept with one segment instead of being deleted.
  RemoveImagingRoiChannels_PhotometryPgf(stimulation);
  RemoveExcess_PhotometryPgf(stimulation, ImagingMember_PhotometryPgf, 0);
  RemoveExcess_PhotometryPgf(stimulation, WavelengthMember_PhotometryPgf, 0);
}

// Reads the window's values back from the camera and wavelength channels. Missing channels or
// segments leave the defaults, so FALSE is returned just for a null stimulation.
bool GetImagingParameters_PhotometryPgf(void* stimulation, bool fromSequence,
                                        ImagingParams_PhotometryPgf& p) {
  if (stimulation == nullptr) return false;
  p = ImagingParams_PhotometryPgf{};
  p.Readout = 0.1;
  void* camera = nullptr;
  int32_t index = 0;
  if (GetTargetDASource_PhotometryPgf(stimulation, ImagingMember_PhotometryPgf, camera, index)) {
    const StimChannelRecord* c = Chan(camera);
    p.Adapt = c->AdaptLength != 0;
    p.Binning = c->BinIndex;
    p.Rows = c->RowsToRead;
    p.Cycles = c->CyclesPerSweep;
    p.RoiCount = c->RoiCount;
    if (const StimSegmentRecord* g = Seg(camera, 1)) p.StartWait = g->Duration;
    if (const StimSegmentRecord* g = Seg(camera, 3)) p.Exposure1 = g->Duration;
    if (const StimSegmentRecord* g = Seg(camera, 4)) {
      p.DeadTime = GetDeadTime_Photometry();
      // Adds up dead time, gap and first exposure. For a single exposure with overlapped readout
      // this inverts the gap formula: 0.005 + 0.075 + 0.02 gives back a readout time of 0.1.
      p.Readout = p.DeadTime + g->Duration + p.Exposure1;
    }
    if (const StimSegmentRecord* g = Seg(camera, 6)) p.Exposure2 = g->Duration;
    if (const StimSegmentRecord* g = Seg(camera, 9)) {
      p.Exposure3 = g->Duration;
      p.CycleTime = GetCycleDuration_PhotometryPgf(stimulation, camera);
    }
  }
  void* wavelength = nullptr;
  if (Settings_Setup.ImagingKind != 5 &&
      GetTargetDASource_PhotometryPgf(stimulation, WavelengthMember_PhotometryPgf, wavelength,
                                      index)) {
    // A stored sequence is shown with the dead time and resting value it was built with, taken
    // from segments 2 and 4. An editable one shows the present settings, which the next Prime will
    // use.
    if (fromSequence) {
      const StimSegmentRecord* dead = Seg(wavelength, 2);
      const StimSegmentRecord* rest = Seg(wavelength, 4);
      if (dead != nullptr) p.DeadTime = dead->Duration;
      p.Resting = dead != nullptr && rest != nullptr ? rest->Voltage : 0;
    } else {
      p.DeadTime = GetDeadTime_Photometry();
      p.Resting = GetResting_Photometry();
    }
    if (const StimSegmentRecord* g3 = Seg(wavelength, 3)) {
      p.W1 = g3->Voltage;
      if (const StimSegmentRecord* g6 = Seg(wavelength, 6)) {
        p.W2 = g6->Voltage;
        if (const StimSegmentRecord* g9 = Seg(wavelength, 9)) p.W3 = g9->Voltage;
      }
    }
  }
  // Pemvar has no light source to describe, so whatever was read for it is cleared last.
  if (Settings_Setup.Pemvar) {
    p.DeadTime = p.Resting = p.W1 = p.W2 = p.W3 = 0;
    p.Readout = 0.05;
  }
  return true;
}

// Builds the start segment and the first cycle of the camera and wavelength channels. All times
// are checked and computed before the stimulation is touched, so a refused exposure leaves it
// unchanged; after that, FALSE means that a channel or segment could not be made. Further cycles
// come from the expansion.
bool SetImagingParameters_PhotometryPgf(void* stimulation, const ImagingParams_PhotometryPgf& p,
                                        bool setWavelengths, bool alert) {
  if (stimulation == nullptr) return false;
  const double si = SampleInterval(stimulation);
  // A thousandth of a sample: below this a rounded time counts as zero, which absorbs
  // floating-point remainders.
  const double minT = 0.001 * si;
  const double rest = GetResting_Photometry();
  double d1 = RoundToSample(GetDeadTime_Photometry(), si), d2 = d1, d3 = d1;
  double f1 = RoundToSample(p.Readout, si), f2 = f1, f3 = f1;
  const double wait = RoundToSample(p.StartWait, si);
  const double e1 = RoundToSample(p.Exposure1, si);
  double e2 = RoundToSample(p.Exposure2, si), e3 = RoundToSample(p.Exposure3, si);
  double w2 = p.W2, w3 = p.W3;
  if (e1 <= minT) {
    if (alert) OK_Alert("Imaging: Exposure Time 1 must be > zero!");
    return false;
  }
  // Without a second exposure its dead time and gap vanish too, and the wavelength channel gets
  // the resting value for that frame.
  if (e2 <= minT) {
    d2 = e2 = f2 = 0;
    w2 = rest;
  }
  if (e3 <= minT) {
    d3 = e3 = f3 = 0;
    w3 = rest;
  } else if (e2 <= 0) {
    if (alert) OK_Alert("Imaging: Exposure Time 3 cannot be > zero, if Exposure Time 2 = zero!");
    return false;
  }
  // The gap after a frame lets the camera finish its readout; with an overlapped readout the
  // next exposure already counts toward it.
  double g1, g2, g3;
  if (IsOverlapReadout) {
    // With readout 0.1, dead time 0.005, exposures 0.02 and 0.03 and no third one, the first gap
    // is 0.1 - 0.03 - 0.005 = 0.065. The second is 0.1 - 0.02 - 0.005 = 0.075, since the first
    // frame of the next cycle follows it.
    g1 = e2 > 0 ? f1 - e2 - d2 : f1 - e1 - d1;
    g2 = e3 > 0 ? f2 - e3 - d3 : f2 - e1 - d1;
    g3 = f3 - e1 - d1;
    if (g1 < minT) g1 = 0;
    if (g2 < minT) g2 = 0;
  } else {
    // Without overlap the exposure of the next frame does not shorten the wait; just its dead time
    // runs during the readout.
    g1 = e2 > 0 ? f1 - d2 : f1 - d1;
    g2 = e3 > 0 ? f2 - d3 : f2 - d1;
    g3 = f3 - d1;
    if (g1 < minT) g1 = 0;
    if (g2 < minT) g2 = 0;
    if (g3 < minT) g3 = 0;
  }
  const double total = d1 + e1 + g1 + d2 + e2 + g2 + d3 + e3 + g3;
  // The last gap takes up what is missing to the wanted cycle time. It may still be negative here,
  // but the total contains it too. In the example above it is -0.025 and the total 0.175, so a
  // cycle time of 0.3 makes it 0.1 and the segments add up to 0.3. A shorter cycle time than the
  // frames need has no effect.
  if (p.CycleTime > total) g3 += p.CycleTime - total;
  if (g3 < minT) g3 = 0;

  TreePtr tree = TreeOf(stimulation);
  void* cameraNode = nullptr;
  int32_t index = 0;
  StimChannelRecord* camera = nullptr;
  if (GetTargetDASource_PhotometryPgf(stimulation, ImagingMember_PhotometryPgf, cameraNode, index))
    camera = Chan(cameraNode);
  else
    camera = FindEmptyOrCreateNewChannel(tree, stimulation, alert, rest);
  if (camera == nullptr) return false;
  camera->CyclesPerSweep = p.Cycles;
  camera->SegmentsPerCycle = 9;
  camera->OwnSegTime = true;
  // Assigned, not added: the channel then serves the camera alone, whatever it drove before.
  camera->StimToDacID = ImagingBit_Stim;
  camera->DacUnit[0] = 0;
  camera->AdaptLength = p.Adapt ? 1 : 0;
  camera->BinIndex = uint8_t(std::clamp(p.Binning, 0, 255));
  camera->RowsToRead = p.Rows;
  camera->RoiCount = std::clamp(p.RoiCount, 0, 6);
  GetCameraDac_Photometry(camera);
  // Follows GetCameraDac_Photometry, which has just set the output mode. A DA channel gets a 5 V
  // pulse, and a digital line needs only the logical value 1.
  const double trigger = camera->DacMode == 1 ? 5.0 : 1.0;
  const double cameraVoltage[10] = {0, 0, trigger, 0, 0, trigger, 0, 0, trigger, 0};
  // The order is the segment order: the start wait, then dead time, exposure and gap for each of
  // the three frames. The trigger is high in segments 3, 6 and 9. Unused frames stay as segments
  // of zero length, so the cycle always has nine.
  const double duration[10] = {wait, d1, e1, g1, d2, e2, g2, d3, e3, g3};
  for (int32_t n = 1; n <= 10; ++n) {
    StimSegmentRecord* g = FindOrCreateSegment(tree, stimulation, camera, n, alert);
    if (g == nullptr) return false;
    SetVoltage(g, cameraVoltage[n - 1]);
    SetDuration(g, duration[n - 1]);
  }
  if (Settings_Setup.ImagingKind == 5 || Settings_Setup.Pemvar) return true;

  void* wavelengthNode = nullptr;
  StimChannelRecord* wavelength = nullptr;
  if (GetTargetDASource_PhotometryPgf(stimulation, WavelengthMember_PhotometryPgf,
                                      wavelengthNode, index))
    wavelength = Chan(wavelengthNode);
  else
    wavelength = FindEmptyOrCreateNewChannel(tree, stimulation, alert, rest);
  if (wavelength == nullptr) return false;
  // The wavelength channel takes over the camera's cycle settings, and below its durations, so
  // that both stay in step after they are expanded.
  wavelength->AdaptLength = camera->AdaptLength;
  wavelength->CyclesPerSweep = camera->CyclesPerSweep;
  wavelength->SegmentsPerCycle = 9;
  wavelength->RoiCount = 0;
  wavelength->StimToDacID = WavelengthBit_Stim;
  GetFilterDac_Photometry(wavelength);
  // Between frames the light source rests when the gap leaves it time to come back.
  const bool rest4 = g1 > d1, rest7 = g2 > d2, rest10 = g3 > d3;
  for (int32_t n = 1; n <= 10; ++n) {
    StimSegmentRecord* g = FindOrCreateSegment(tree, stimulation, wavelength, n, alert);
    if (g == nullptr) return false;
    // Read from the camera channel, whose ten segments were all written above.
    SetDuration(g, Seg(camera, n)->Duration);
    const bool resting = n == 1 || (n == 4 && rest4) || (n == 7 && rest7) || (n == 10 && rest10);
    if (resting) {
      SetVoltage(g, rest);
    } else if (setWavelengths) {
      // Segments 2 to 4 belong to the first wavelength, 5 to 7 to the second and 8 to 10 to the
      // third, so a gap too short for resting stays at the wavelength just used. With
      // setWavelengths FALSE those voltages are left as they are.
      SetVoltage(g, n <= 4 ? p.W1 : n <= 7 ? w2 : w3);
    }
  }
  return true;
}


void DoEnableOverlapReadout_PhotometryPgf(bool on) { IsOverlapReadout = on; }
bool IsOverlapReadout_PhotometryPgf() { return IsOverlapReadout; }

void SetBinningLabel_PhotometryPgf(int32_t index, const char* label, int32_t length) {
  if (index < 0 || index > 4) return;
  // A null label or a negative length gives an empty label, and a longer one is cut to seven
  // characters so that the closing zero fits.
  int32_t n = label == nullptr || length < 0 ? 0 : length > 7 ? 7 : length;
  for (int32_t k = 0; k < n; ++k) binningLabel[index][k] = label[k];
  binningLabel[index][n] = 0;
}

void UpdateBinningModes_PhotometryPgf(int32_t count) {
  // At least one entry and at most the five that have labels. The open window's list is then
  // rebuilt from the new count.
  binningCount = count <= 0 ? 1 : count > 5 ? 5 : count;
  CreateMenuLists_PhotometryPgf();
}

int32_t BinningCount_PhotometryPgf() { return binningCount; }

// The pointer leads into the module's own table, so a later SetBinningLabel_PhotometryPgf changes
// the text behind it.
const char* BinningLabel_PhotometryPgf(int32_t index) {
  return index < 0 || index > 4 ? "" : binningLabel[index];
}

// ==== The parameters editor over the vavar-generator window ====================================
// Two forms of one window: the photometry form edits the cycle layout of the editor's current
// channel in place (segments per cycle, cycles, adapt) and expands or truncates it; the camera
// form holds the imaging parameters in its own items and reaches the stimulation only through
// Prime. Whatever Prime, Expand or Trunc change in the sequence stays; Cancel gives back only
// the four layout fields the window edits directly, which is why those actions swap Cancel for
// Done.

#include <algorithm>
#include <cstring>
#include <string>

#include "DialogUt.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "PgfProcs.h"
#include "RealTime.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "Strings.h"

// Tells the editor that this window is in use. It also guards Cancel, which gives the old values
// back just while the flag is set, so a second Cancel cannot write them again.
bool InPgfExtension_PhotometryPgf = false;

namespace {
namespace editor {

using namespace qm::photometrypgf;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int16_t kWidth = 200;
constexpr int16_t kPhotometryHeight = 148, kCameraHeight = 352;
constexpr double kMaxReal = 3.402823466385288e38;
// The highest index of a message, so the buffers need one element more, as in DoExpand.
constexpr int kMessageHigh = 80;

// The layout fields of the edited channel as they were when the window opened.
struct PhotoParams {
  int32_t CyclesPerSweep = 0, SegmentsPerCycle = 0, RoiCount = 0;
  uint8_t AdaptLength = 0;
};

DialogRecord Dialog_ = {};
// Items count from 1, hence the extra element for the unused index 0.
DialogItem* ItemVector_[kItemCount + 1] = {};
StimulationRecord* TheSequence = nullptr;
// Borrowed from the stimulation tree, as is the sequence above. The photometry form binds its
// items directly to fields of this channel.
StimChannelRecord* TheDASource = nullptr;
PhotoParams OldPhotoParams = {};
bool ShowingReplaySeq = false;
double BlinkTime = 0;
int32_t DialogHeight = 0;

DialogRecord* D() { return &Dialog_; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
// Items a form leaves out stay undescribed.
DialogItem* Defined(int32_t n) {
  DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem ? i : nullptr;
}
bool CameraForm() { return Settings_Setup.ImagingKind != 0 || Settings_Setup.Pemvar; }
bool Imaging() { return Settings_Setup.ImagingKind != 0; }
bool PoolReadOnly() { return State_StimBase.PgfReadOnly; }

void Redraw(int32_t n) {
  if (D()->Open && D()->Drawable && Defined(n) != nullptr) UpdateItem_ModDialog(D(), n);
}
void RedrawAll() {
  if (D()->Open && D()->Drawable) Update_ModDialog(D());
}
void SetEnabled(int32_t n, bool on) {
  if (DialogItem* i = Defined(n)) i->Enabled = on;
}
void ShowItem(int32_t n, bool visible) {
  DialogItem* i = Defined(n);
  // An unchanged state needs no painting. A hidden item is painted over with the background
  // colour, since its old image would otherwise remain on the screen.
  if (i == nullptr || i->Visible == visible) return;
  i->Visible = visible;
  if (!D()->Open || !D()->Drawable) return;
  if (visible) UpdateItem_ModDialog(D(), n);
  else PaintItem_ModDialog(D(), n, Settings_Setup.BackRGB);
}

// The values of the items, whatever they are bound to.
template <typename T>
T* Value(int32_t n) {
  // The cast cannot check the type: T must be the type the item was set up with. An item the form
  // leaves out gives nullptr, so the getters below return 0 and the setters do nothing.
  DialogItem* i = Defined(n);
  return i != nullptr ? static_cast<T*>(i->Variable) : nullptr;
}
double GetReal(int32_t n) {
  const double* v = Value<double>(n);
  return v != nullptr ? *v : 0;
}
void SetReal(int32_t n, double x) {
  if (double* v = Value<double>(n)) *v = x;
}
int32_t GetInt(int32_t n) {
  const int32_t* v = Value<int32_t>(n);
  return v != nullptr ? *v : 0;
}
void SetInt(int32_t n, int32_t x) {
  if (int32_t* v = Value<int32_t>(n)) *v = x;
}
// Check boxes are bound to a bool or to a byte flag of the channel; both are one byte.
bool GetFlag(int32_t n) {
  const uint8_t* v = Value<uint8_t>(n);
  return v != nullptr && *v != 0;
}
void SetFlag(int32_t n, bool on) {
  if (uint8_t* v = Value<uint8_t>(n)) *v = on ? 1 : 0;
}

StimChannelRecord* CameraChannel(StimulationRecord* s) {
  void* channel = nullptr;
  int32_t index = 0;
  if (s == nullptr || !GetTargetDASource_PhotometryPgf(s, ImagingMember_PhotometryPgf, channel,
                                                        index))
    return nullptr;
  return static_cast<StimChannelRecord*>(channel);
}

// ---- the adapt switch -------------------------------------------------------------------------

// Clears the switch when the edited channel may not adapt its cycle count; the cycle count is
// the user's only while it does not adapt (or nothing may change anyway).
void CheckAllowAdapt(bool alert) {
  if (TheDASource != nullptr && TheDASource->AdaptLength != 0 &&
      !AllowAdapt_PhotometryPgf(TheSequence, TheDASource, alert)) {
    SetFlag(kAdaptMax, false);
    Redraw(kAdaptMax);
  }
  SetEnabled(kMaxCycles,
             ShowingReplaySeq || TheDASource == nullptr || TheDASource->AdaptLength == 0);
  Redraw(kMaxCycles);
}

void CheckAdapt() {
  // Permission comes first. In the photometry form the switch is bound to the channel's
  // AdaptLength, so a refusal clears the channel's own flag and the next line ends the procedure.
  CheckAllowAdapt(true);
  if (TheDASource == nullptr || TheDASource->AdaptLength == 0) return;
  const int32_t cycles = GetMaxCycles_PhotometryPgf(TheSequence, TheDASource);
  // A count of 0 means that no valid cycle could be measured; the number on display then stays.
  if (cycles > 0) {
    SetInt(kMaxCycles, cycles);
    Redraw(kMaxCycles);
  }
}

// ---- filling the camera form --------------------------------------------------------------------

bool FillImagingValues() {
  // Moves the values of the stimulation into the camera form's items. It can only fail without a
  // sequence, which Show_PhotometryPgf reports.
  ImagingParams_PhotometryPgf p;
  if (!GetImagingParameters_PhotometryPgf(TheSequence, ShowingReplaySeq, p)) return false;
  SetReal(kDeadtime, p.DeadTime);
  SetReal(kResting, p.Resting);
  SetReal(kWavelength1, p.W1);
  SetReal(kWavelength2, p.W2);
  SetReal(kWavelength3, p.W3);
  SetReal(kStartWaitTime, p.StartWait);
  SetReal(kExposureTime1, p.Exposure1);
  SetReal(kExposureTime2, p.Exposure2);
  SetReal(kExposureTime3, p.Exposure3);
  SetReal(kReadoutTime, p.Readout);
  SetReal(kCycleTime, p.CycleTime);
  SetFlag(kAdaptMax, p.Adapt);
  SetInt(kMaxCycles, p.Cycles);
  SetInt(kRoiNo, p.RoiCount);
  if (uint8_t* bin = Value<uint8_t>(kBinIndex)) *bin = uint8_t(p.Binning);
  SetInt(kRowsToRead, p.Rows);
  return true;
}

// ---- refresh and the item procedures ----------------------------------------------------------

void Refresh() {
  if (D()->Open) {
    ShowItem(kDone, true);
    ShowItem(kCancel, false);
  }
  // The editor's own window shows the same channels and segments, so it is updated before this
  // one.
  if (Dialog_PgfDialog.Open) UpdateEverything_PgfBase(true);
  RedrawAll();
}

void DoExpand() {
  if (TheSequence == nullptr) return;
  char message[kMessageHigh + 1] = {};
  // All channels are checked before the expansion changes anything, so an invalid one stops the
  // action with the sequence as it was.
  if (Settings_Setup.PhotoKind != 0) {
    for (int32_t k = 1; k <= Entries_Tree(TheSequence); ++k) {
      message[0] = 0;
      if (!ValidPhotoChannel_Photometry(TheSequence, Get_Tree(TheSequence, k), false, message,
                                        kMessageHigh)) {
        // The alert takes the highest index of the text, not its length, hence the -1.
        OK_Alert(message, int(strnlen(message, kMessageHigh)) - 1);
        return;
      }
    }
  }
  message[0] = 0;
  if (!ExpandImaging_PhotometryPgf(TheSequence, message, kMessageHigh))
    OK_Alert(message, int(strnlen(message, kMessageHigh)) - 1);
}

// Collects the camera form's items into one parameter set, writes it into the sequence and expands
// it. Until then, editing these items has no effect on the stimulation.
void DoPrime() {
  if (TheSequence == nullptr) return;
  ImagingParams_PhotometryPgf p;
  p.W1 = GetReal(kWavelength1);
  p.W2 = GetReal(kWavelength2);
  p.W3 = GetReal(kWavelength3);
  p.StartWait = GetReal(kStartWaitTime);
  p.Exposure1 = GetReal(kExposureTime1);
  p.Exposure2 = GetReal(kExposureTime2);
  p.Exposure3 = GetReal(kExposureTime3);
  p.Readout = GetReal(kReadoutTime);
  p.CycleTime = GetReal(kCycleTime);
  p.Adapt = GetFlag(kAdaptMax);
  p.Cycles = GetInt(kMaxCycles);
  p.RoiCount = GetInt(kRoiNo);
  const uint8_t* bin = Value<uint8_t>(kBinIndex);
  p.Binning = bin != nullptr ? *bin : 0;
  p.Rows = GetInt(kRowsToRead);
  // A refused set of parameters leaves the sequence as it was: the items then show it again.
  (void)SetImagingParameters_PhotometryPgf(TheSequence, p, true, true);
  // Reading back shows what was stored: times rounded to whole samples and a cycle time lengthened
  // to what the frames need.
  FillImagingValues();
  if (StimChannelRecord* camera = CameraChannel(TheSequence)) {
    // The camera channel may just have been created, so the edited channel is set again before the
    // adapt check uses it.
    TheDASource = camera;
    CheckAdapt();
    DoExpand();
  } else {
    TheDASource = GetCurrentChannel_PgfDialog();
    Refresh();
  }
}

// Keeps what the sequence's photometry AD channels need of the wavelength channel's cycle.
int32_t WavelengthKeep() {
  // Without photometry nothing of the wavelength channel needs to stay, and 0 lets
  // RemoveExcess_PhotometryPgf take its output away.
  if (Settings_Setup.PhotoKind == 0) return 0;
  int32_t k = StartSegments_PhotometryPgf() + 1;
  if (TheDASource != nullptr) {
    if (TheDASource->SegmentsPerCycle < 1) TheDASource->SegmentsPerCycle = 1;
    k = TheDASource->SegmentsPerCycle;
  }
  for (int32_t n = 1; n <= Entries_Tree(TheSequence); ++n) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(TheSequence, n));
    if (c == nullptr || !IsPhotoChannel_Photometry(c)) continue;
    const int32_t mode = c->PhotometryKind;
    // Kinds 2, 4 and 5 need two segments and kind 3 needs three. With one segment per cycle and a
    // channel of kind 3, three segments are kept.
    if (mode == 2 || mode == 4 || mode == 5) k = std::max(k, int32_t(2));
    else if (mode == 3) k = std::max(k, int32_t(3));
  }
  return k;
}

void DoTruncate() {
  if (TheSequence == nullptr) return;
  int32_t cameraKeep = 0, wavelengthKeep = 0;
  if (CameraForm()) {
    // Ten segments are the start wait and one cycle of nine. Imaging kind 5 has no wavelength
    // channel to keep.
    cameraKeep = 10;
    wavelengthKeep = Settings_Setup.ImagingKind == 5 ? 0 : 10;
  } else {
    wavelengthKeep = WavelengthKeep();
  }
  // Region channels go before the cut, since their recording side would otherwise keep a channel
  // alive.
  RemoveImagingRoiChannels_PhotometryPgf(TheSequence);
  RemoveExcess_PhotometryPgf(TheSequence, ImagingMember_PhotometryPgf, cameraKeep);
  RemoveExcess_PhotometryPgf(TheSequence, WavelengthMember_PhotometryPgf, wavelengthKeep);
  Refresh();
}

// The segment count may not exceed the segments the channel holds; a drag is judged when it
// ends.
void CheckSegmentNo() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  // The new value is already in the channel when this runs, so the test sees it, and on failure
  // the dialog puts the last value back.
  if (TheDASource != nullptr && !EnoughSegments_PhotometryPgf(TheDASource)) {
    OK_Alert("You have not defined enough segments yet!");
    RestoreLastValue_ModDialog(D());
    Redraw(kSegmentNo);
  }
}

void DoAdaptSwitch() {
  // In imaging the switch lives in the window until Prime, so just the cycle field is enabled or
  // locked here. In photometry it is the channel's own flag, and the cycle count is recomputed at
  // once.
  if (Imaging()) {
    SetEnabled(kMaxCycles, ShowingReplaySeq || !GetFlag(kAdaptMax));
    Redraw(kMaxCycles);
  } else if (GetFlag(kAdaptMax)) {
    CheckAdapt();
  } else {
    SetEnabled(kMaxCycles, true);
    Redraw(kMaxCycles);
  }
}

void DoDone() {
  // The editor's checks apply to a sequence that can be changed and, here, only to a photometry
  // channel that drives the wavelength.
  if (!ShowingReplaySeq && !PoolReadOnly() && Settings_Setup.PhotoKind != 0 &&
      TheDASource != nullptr && TheDASource->DacMode != 0 &&
      (TheDASource->StimToDacID & WavelengthBit_Stim) != 0)
    EnableChecks_PgfProcs();
  D()->ModalDone = true;
  D()->ModalAborted = false;
  if (D()->Open) Hide_ModDialog(D());
}

// The checking switch mirrors the editor's checking flag; a stored or read-only sequence is
// never checked here.
void UpdateCheck() {
  DialogItem* i = Defined(kCheck);
  if (i == nullptr || !i->Visible) return;
  if (ShowingReplaySeq || PoolReadOnly()) {
    // A read-only sequence cannot be mended here, so the flag is held on; that also keeps the
    // switch from blinking.
    CheckingEnabled_PgfBase = true;
    Assign_Strings(i->Text, "Read only");
    return;
  }
  const StimulationRecord* s = GetCurrentSequence_PgfDialog();
  // An invalid sequence switches the checking off, and the text and the blinking then show it.
  if (s != nullptr && !s->Valid) CheckingEnabled_PgfBase = false;
  if (CheckingEnabled_PgfBase) Assign_Strings(i->Text, "Checking");
  else Assign_Strings(i->Text, "NOT Checking");
}

// Nothing but Done and Cancel while the sequence may not change.
bool MayExecute(int32_t item) {
  // Done and Cancel pass before all tests, so the window can be closed during an acquisition too.
  if (item == kDone || item == kCancel) return true;
  const StateRecord& s = State_StimBase;
  if (s.ExecutingProtocol || s.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot modify pgf-templates: still executing or acquiring... ");
    return false;
  }
  if (ShowingReplaySeq) {
    WriteAlertLine_TermIO("Cannot modify a stored pgf-template.");
    return false;
  }
  if (PoolReadOnly()) {
    WriteAlertLine_TermIO("Cannot modify a read-only pgf-template.");
    return false;
  }
  // The remaining items mark the pool as modified before their procedure runs, even if the user
  // ends up with the same value.
  if (item != kCheck && item != kExpand && item != kTruncate) State_StimBase.PgfModified = true;
  return true;
}

// An unchecked sequence is made hard to miss: the switch blinks while it is off.
void Blink(KeyCode&, uint8_t&, ModifierSet&) {
  DialogItem* i = Defined(kCheck);
  if (i == nullptr || !i->Visible || CheckingEnabled_PgfBase) return;
  const double now = GetTime_RealTime();
  // Each pass through inverts the switch once and sets the next time 0.5 later, so the inversion
  // alternates without a state of its own.
  if (now < BlinkTime) return;
  BlinkTime = now + 0.5;
  if (D()->Open && D()->Drawable) InvertItem_ModDialog(D(), kCheck);
}

// The close box counts as Done: changes stay, and nothing is given back as with Cancel.
bool CloseBox(int32_t) {
  DoDone();
  return true;
}

bool Broadcast(int32_t message) {
  (void)AnswerWindowBroadcast_DialogUt(D(), message, nullptr, 0, 0, 0);
  return true;
}

// ---- layout -------------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name),
                            item <= kResting ? kMacro : kNoMacro, qm::ViewText(text),
                            qm::ViewHigh(text), left, bottom, width, height);
}

// A value field with its caption on the left; the caption's bottom sits 2 pixels lower.
void Field(int32_t caption, int32_t item, uint8_t kind, std::string_view name,
           std::string_view text, int32_t bottom) {
  // The caption's item name is the field's name with an H added, so the pair can be told apart in
  // the dialog record.
  Fill(caption, kTextItem, std::string(name) + "H", text, 8, int16_t(bottom + 2), 120, 17);
  Fill(item, kind, name, "", 129, int16_t(bottom), 61, 14);
}

void FillDialog() {
  // The rows are stacked from the top. The segment row exists just with photometry and moves the
  // rest down by 18, and the readout row of imaging adds another 18. For imaging without
  // photometry y is 19, b is 91 and c is 254, so the last row ends at 294, above the buttons at
  // 322 and 344 in a height of 352.
  const int32_t y = Settings_Setup.PhotoKind != 0 ? 37 : 19;
  const int32_t b = y + (Imaging() ? 72 : 54);
  const int32_t c = b + 163;
  const int32_t h = DialogHeight;
  if (Settings_Setup.PhotoKind != 0)
    Field(kSegmentNoH, kSegmentNo, kDragItem, "PhotoSegmentNo", "Number of Segments", 19);
  Fill(kAdaptMax, kCheckBoxItem, "PhotoAdaptMax", "Adapt to Maximal Sweep Length", 8,
       int16_t(y + 2), 184, 17);
  Field(kMaxCyclesH, kMaxCycles, kDragItem, "PhotoMaxCycles", "Number of Cycles", y + 18);
  if (CameraForm()) {
    Field(kCycleTimeH, kCycleTime, kDragItem, "PhotoCycleTime", "Cycle Time", y + 36);
    if (Imaging())
      Field(kReadoutTimeH, kReadoutTime, kDragItem, "PhotoReadoutTime", "Readout Time", y + 54);
    Field(kStartWaitTimeH, kStartWaitTime, kDragItem, "PhotoStartWaitTime", "Start Wait Time", b);
    Field(kExposureTime1H, kExposureTime1, kDragItem, "PhotoExposureTime1", "Exposure Time 1",
          b + 20);
    if (Imaging()) {
      Field(kWavelength1H, kWavelength1, kDragItem, "PhotoWavelength1", "Wavelength 1", b + 36);
      Field(kExposureTime2H, kExposureTime2, kDragItem, "PhotoExposureTime2", "Exposure Time 2",
            b + 56);
      Field(kWavelength2H, kWavelength2, kDragItem, "PhotoWavelength2", "Wavelength 2", b + 72);
      Field(kExposureTime3H, kExposureTime3, kDragItem, "PhotoExposureTime3", "Exposure Time 3",
            b + 92);
      Field(kWavelength3H, kWavelength3, kDragItem, "PhotoWavelength3", "Wavelength 3", b + 108);
      Field(kRestingH, kResting, kFramedNumberItem, "Resting", "Resting Wavelength", b + 128);
      Field(kDeadtimeH, kDeadtime, kFramedNumberItem, "Deadtime", "Dead Time", b + 143);
      Field(kRoiNoH, kRoiNo, kDragItem, "PhotoRoiNo", "Regions of Interest", c);
      Field(kRowsToReadH, kRowsToRead, kDragItem, "PhotoRowsToRead", "Rows to Read", c + 20);
      Field(kBinIndexH, kBinIndex, kListItem, "PhotoBinIndex", "Binning", c + 40);
    }
  }
  Fill(kTruncate, kButtonItem, "PhotoTruncate", "Trunc", 8, int16_t(h - 30), 52, 16);
  // The camera form has Prime where the photometry form has Cancel, since Prime already includes
  // the expansion.
  if (CameraForm()) {
    Fill(kPrime, kButtonItem, "PhotoPrime", "Prime", 125, int16_t(h - 30), 63, 16);
  } else {
    Fill(kExpand, kButtonItem, "PhotoExpand", "Expand", 58, int16_t(h - 30), 52, 16);
    Fill(kCancel, kButtonItem, "PhotoCancel", "Cancel", 125, int16_t(h - 30), 63, 16);
  }
  Fill(kCheck, kSwitchItem, "PhotoCheck", "Checking", 8, int16_t(h - 8), 102, 16);
  Fill(kDone, kButtonItem, "PhotoDone", "Done", 125, int16_t(h - 8), 63, 16);
  // In the camera form Cancel and Done take turns at one place.
  if (CameraForm())
    Fill(kCancel, kButtonItem, "PhotoCancel", "Cancel", 125, int16_t(h - 8), 63, 16);
  SetColors_DialogUt(D(), nullptr);
}

void BuildBinningList() {
  DialogItem* i = Defined(kBinIndex);
  // The photometry form has no binning item, and then there is no list to build.
  if (i == nullptr || i->Kind != kListItem) return;
  CreateMenuList_ModDialogUt(D(), kBinIndex, "");
  for (int32_t k = 0; k < BinningCount_PhotometryPgf(); ++k) {
    const char* label = BinningLabel_PhotometryPgf(k);
    AddListItem_ModDialogUt(D(), kBinIndex, label, int(strnlen(label, 7)) - 1);
  }
}

void FillFormats() {
  // Both forms share this procedure, so items the present form leaves out are passed over.
  auto integer = [](int32_t item, double minimum, double maximum) {
    if (Defined(item) == nullptr) return;
    FillDragField_ModDialogUt(D(), item, "", 0, kInt32Value, 9, 9, 1, minimum, maximum, 1,
                              false, 0);
  };
  // Imaging asks for two segments, the same lower bound that EnoughSegments_PhotometryPgf applies.
  integer(kSegmentNo, Imaging() ? 2 : 1, 1000000);
  integer(kMaxCycles, 1, 1000000);
  integer(kRoiNo, 0, 6);
  integer(kRowsToRead, 0, 10000);
  for (int32_t n : {kStartWaitTime, kExposureTime1, kExposureTime2, kExposureTime3, kReadoutTime,
                    kCycleTime, kDeadtime})
    if (Defined(n) != nullptr)
      FillDragField_ModDialogUt(D(), n, " s", 3, kLongRealValue, 6, 7, 0, 0, kMaxReal, 1, true, 0);
  for (int32_t n : {kWavelength1, kWavelength2, kWavelength3, kResting})
    if (Defined(n) != nullptr)
      FillDragField_ModDialogUt(D(), n, "", 3, kLongRealValue, 6, 7, 0, 0, kMaxReal, 1, true, 0);
  for (int32_t n : {kSegmentNo, kMaxCycles, kRoiNo, kRowsToRead, kStartWaitTime, kExposureTime1,
                    kExposureTime2, kExposureTime3, kReadoutTime, kCycleTime, kDeadtime,
                    kWavelength1, kWavelength2, kWavelength3, kResting})
    if (DialogItem* i = Defined(n)) i->Justification = 1;
}

void Bind(int32_t item, void* variable, DialogProc execute = nullptr, DialogProc update = nullptr) {
  if (Defined(item) != nullptr) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void FillProcs() {
  // Clears all bindings first, so items without a line below have no procedure. The photometry
  // form gets its channel variables later, from BindChannel.
  for (int32_t n = 1; n <= kItemCount; ++n) Bind(n, nullptr);
  Bind(kDone, nullptr, DoDone);
  Bind(kCancel, nullptr, DoCancel_PhotometryPgf);
  Bind(kPrime, nullptr, DoPrime);
  Bind(kCheck, &CheckingEnabled_PgfBase, EnableChecks_PgfProcs, UpdateCheck);
  Bind(kExpand, nullptr, DoExpand);
  Bind(kTruncate, nullptr, DoTruncate);
  Bind(kSegmentNo, nullptr, CheckSegmentNo);
  Bind(kAdaptMax, nullptr, DoAdaptSwitch);
  // Passes the dialog's present procedures through and replaces just the idle, close box,
  // broadcast and permission ones.
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, D()->Procs.Activate,
                     D()->Procs.Deactivate, D()->Procs.BeforeEvent, D()->Procs.NotProcessed,
                     Blink, D()->Procs.PrepareUpdate, CloseBox, Broadcast, MayExecute);
  // Character 13 is Return and 27 is Escape, so these keys trigger Done and Cancel.
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, false, true);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, false, true);
  // Regions and rows are shown for information; the user cannot change them in this window.
  if (DialogItem* i = Defined(kRoiNo)) i->Enabled = false;
  if (DialogItem* i = Defined(kRowsToRead)) i->Enabled = false;
}

// The photometry form edits the channel itself.
void BindChannel() {
  // An edit goes straight into the stimulation record, which is why Cancel needs the saved copy.
  // The binding is renewed whenever the window is shown, because another channel may be selected
  // by then.
  Bind(kSegmentNo, &TheDASource->SegmentsPerCycle, CheckSegmentNo);
  Bind(kMaxCycles, &TheDASource->CyclesPerSweep);
  Bind(kAdaptMax, &TheDASource->AdaptLength, DoAdaptSwitch);
}

void ResetEditor() {
  InPgfExtension_PhotometryPgf = false;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : ItemVector_) i = nullptr;
  TheSequence = nullptr;
  TheDASource = nullptr;
  OldPhotoParams = {};
  ShowingReplaySeq = false;
  BlinkTime = 0;
  DialogHeight = 0;
}

}  // namespace editor
}  // namespace

DialogRecord& qm::photometrypgf::Dialog() { return editor::Dialog_; }
void* qm::photometrypgf::EditedChannel() { return editor::TheDASource; }

bool InitDialog_PhotometryPgf() {
  using namespace editor;
  // An existing window is kept with its layout, so the form is chosen when the window is built,
  // not each time it is shown.
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  const bool camera = CameraForm();
  // The height must be known before the record is initialised: the origin passed is the bottom
  // edge, top plus height, and FillDialog places the buttons from it.
  DialogHeight = camera ? kCameraHeight : kPhotometryHeight;
  const char* title = camera ? "Imaging Parameters" : "Photometry Parameters";
  const char* idName = camera ? "ImagingWave" : "PhotometryWave";
  const int idHigh = int(std::strlen(idName)) - 1;
  int32_t left = 0, top = 0;
  ExtensionOrigin_PgfDialog(qm::pgf::kPhotometry, left, top);
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_, kItemCount, true, true, title,
                                    int(std::strlen(title)) - 1, idName, idHigh, s.DialogFont,
                                    s.DialogFontSize, kItemCount, int16_t(left),
                                    int16_t(top + DialogHeight), kWidth, int16_t(DialogHeight),
                                    0)) {
    OK_Alert("Photometry Parameter dialog not initialized!");
    return false;
  }
  if (!Initialize_ModDialog(D(), 2, FillDialog, BuildBinningList, true, true, true, false, false,
                            idName, idHigh)) {
    // A half-built dialog is taken down before the alert, so a later attempt starts afresh.
    Shutdown_ModDialog(D());
    OK_Alert("Photometry Parameter dialog not initialized!");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  // The set-up calls work with this dialog as the current one; the previous one is put back
  // afterwards so that the caller's window goes on undisturbed.
  DialogPtr_ModDialog = D();
  FillFormats();
  FillProcs();
  DialogPtr_ModDialog = previous;
  StoreAndAlert_ModDialog(D(), idName, idHigh);
  return true;
}

void Show_PhotometryPgf() {
  using namespace editor;
  TheSequence = GetCurrentSequence_PgfDialog();
  // Imaging edits the camera channel wherever the editor's selection stands. Without one the
  // selected channel is used, until Prime creates a camera channel.
  TheDASource = Imaging() ? CameraChannel(TheSequence) : nullptr;
  if (TheDASource == nullptr) TheDASource = GetCurrentChannel_PgfDialog();
  if (TheDASource == nullptr) {
    OK_Alert("No valid channel is selected.");
    return;
  }
  LastSelectedItem_ModDialog = 0;
  BlinkTime = 0;
  InPgfExtension_PhotometryPgf = true;
  ShowingReplaySeq = State_StimBase.ShowReplaySeq;
  // Saved before the form binds its items to the channel, so Cancel returns to the values from
  // before the first edit or adapt check.
  OldPhotoParams = {TheDASource->CyclesPerSweep, TheDASource->SegmentsPerCycle,
                    TheDASource->RoiCount, TheDASource->AdaptLength};
  if (!InitDialog_PhotometryPgf()) {
    InPgfExtension_PhotometryPgf = false;
    return;
  }
  D()->ModalDone = false;
  D()->ModalAborted = false;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  const bool editable = !ShowingReplaySeq;
  ShowItem(kCheck, editable);
  SetEnabled(kCheck, editable);
  // Checking can stay on but is never switched on here, and a stored or read-only sequence turns
  // it off.
  CheckingEnabled_PgfBase = CheckingEnabled_PgfBase && editable && !PoolReadOnly();
  if (CameraForm()) {
    // A stored sequence can just be viewed, so it gets Done; an editable one starts with Cancel
    // until an action changes the sequence.
    ShowItem(kDone, ShowingReplaySeq);
    ShowItem(kCancel, editable);
    for (int32_t n : {kTruncate, kPrime}) {
      ShowItem(n, editable);
      SetEnabled(n, editable);
    }
    if (!FillImagingValues()) {
      DialogPtr_ModDialog = previous;
      InPgfExtension_PhotometryPgf = false;
      OK_Alert("No valid sequence is selected.");
      return;
    }
  } else {
    ShowItem(kDone, true);
    ShowItem(kCancel, editable);
    ShowItem(kExpand, editable);
    SetEnabled(kExpand, editable);
    BindChannel();
    // Opening the window should not raise alerts, so a forbidden adapt switch is cleared silently.
    CheckAllowAdapt(false);
  }
  // Comes after the items have their variables and values, since it compares the values with the
  // limits set in FillFormats.
  CheckAllValues_ModDialogUt(D());
  DialogPtr_ModDialog = previous;
  BringToFront_ModDialog(D());
  RedrawAll();
}

void DoCancel_PhotometryPgf() {
  using namespace editor;
  // Outside an editing session the saved fields do not belong to the channel, so nothing is
  // written back.
  if (InPgfExtension_PhotometryPgf && TheDASource != nullptr) {
    TheDASource->CyclesPerSweep = OldPhotoParams.CyclesPerSweep;
    TheDASource->SegmentsPerCycle = OldPhotoParams.SegmentsPerCycle;
    TheDASource->RoiCount = OldPhotoParams.RoiCount;
    TheDASource->AdaptLength = OldPhotoParams.AdaptLength;
  }
  D()->ModalDone = true;
  D()->ModalAborted = true;
  // Cleared after the fields are restored, because the test above depends on it.
  InPgfExtension_PhotometryPgf = false;
  if (D()->Open) Hide_ModDialog(D());
}

void UpdateAll_PhotometryPgf() { editor::Refresh(); }

void CreateMenuLists_PhotometryPgf() {
  using namespace editor;
  // A closed window needs no update: its list is built from the current count and labels when the
  // dialog is initialised.
  if (!D()->Open) return;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  BuildBinningList();
  // The list may have become shorter than the chosen entry, so the value is checked before the
  // item is redrawn.
  CheckOneValue_ModDialogUt(D(), kBinIndex);
  DialogPtr_ModDialog = previous;
  Redraw(kBinIndex);
}

void Shutdown_PhotometryPgf() { Shutdown_ModDialog(editor::D()); }

void InitModule_PhotometryPgf() {
  // The layout state and the window's pointers are reset before the hooks make the window
  // reachable from the editor.
  ResetSequenceModel();
  editor::ResetEditor();
  qm::InstallPhotometryPgfHooks();
}
