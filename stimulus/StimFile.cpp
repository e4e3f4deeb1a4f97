#include "StimFile.h"

#include <cstring>

#include "ANSIBase.h"
#include "Alert.h"
#include "Bytes.h"
#include "Decode.h"
#include "PulsedFile.h"
#include "Stim.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

int32_t FileSizes_StimFile[Levels_Stim] = {RootFileSize_StimFile, StimulationFileSize_StimFile,
                                           ChannelFileSize_StimFile, SegmentFileSize_StimFile};
uint8_t LoadResult_StimFile;

namespace {

// The file image shared by reading and writing.
alignas(16) uint8_t image_[RootFileSize_StimFile];
// Constant-initialised like RamSizes_Stim, so trees read before the start-up sequence runs
// are converted the same way.
int32_t ramSizes_[Levels_Stim] = {
    int32_t(sizeof(StimRootRecord)), int32_t(sizeof(StimulationRecord)),
    int32_t(sizeof(StimChannelRecord)), int32_t(sizeof(StimSegmentRecord))};
char treeName_[32] = "Stim";  // names the tree in checksum messages
// Records of each level read under the current parent; the root counter counts every root
// read since the program started. They name a record in checksum messages.
int32_t counters_[Levels_Stim];

// Root layout: Params 0 .. 9 follow the header, Params 10 .. 79 were appended later behind the
// root text. A root written before that has the short form, with its checksum where the
// appended parameters now begin.
constexpr int32_t kRootShortChecksum = 580;
constexpr int32_t kRootLongChecksum = 1140;
constexpr int32_t kStimulationChecksum = 244;
constexpr int32_t kChannelChecksum = 396;
constexpr int32_t kSegmentChecksum = 68;
// Layout marker of a channel: written as 1. An earlier layout kept a 32-character build
// instruction at 216 (its first character lands on the marker) and its checksum at 268.
constexpr int32_t kChannelMarker = 216;
constexpr uint8_t kCurrentLayoutMarker = 1;
constexpr uint8_t kEarlierLayoutFrom = 9;
constexpr int32_t kOldInstructionLength = 32;
constexpr int32_t kOldChannelChecksum = 268;
constexpr int32_t kBuildInstruction = 264;

static_assert(sizeof(StimRootRecord::ParamNames) == 320);
static_assert(sizeof(StimChannelRecord::BuildInstruction) == 128);
static_assert(kRootLongChecksum + 4 == RootFileSize_StimFile);
static_assert(kChannelChecksum + 4 == ChannelFileSize_StimFile);

void Alert_1(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

uint8_t& AsByte(SegmentClass& v) { return reinterpret_cast<uint8_t&>(v); }
uint8_t& AsByte(SegmentStorage& v) { return reinterpret_cast<uint8_t&>(v); }
uint8_t& AsByte(IncrementMode& v) { return reinterpret_cast<uint8_t&>(v); }

bool LongForm_2(const StimRootRecord& r) {
  return r.Version >= 1000 || (r.Version == 9 && r.ExtendedParams > 0);
}

// Returns the offset of the checksum slot of the form walked.
int32_t WalkRoot_3(StimRootRecord& r) {
  ProcessInt32_Bytes(0, r.Version);
  ProcessInt32_Bytes(4, r.Mark);
  ProcessPoly8_Bytes(8, r.VersionText, 32);
  ProcessInt32_Bytes(40, r.MaxSamples);
  ProcessInt32_Bytes(44, r.ExtendedParams);
  ProcessPoly64_Bytes(48, &r.Params[0], 10);
  ProcessPoly8_Bytes(128, r.ParamNames, int32_t(sizeof r.ParamNames));
  ProcessPoly8_Bytes(448, r.RootText, 128);
  if (!LongForm_2(r)) return kRootShortChecksum;
  ProcessPoly64_Bytes(580, &r.Params[10], ParamCount_Stim - 10);
  return kRootLongChecksum;
}

void WalkStimulation_4(StimulationRecord& s) {
  ProcessInt32_Bytes(0, s.Mark);
  ProcessPoly8_Bytes(4, s.EntryName, 32);
  ProcessPoly8_Bytes(36, s.EntryText, 32);
  ProcessPoly8_Bytes(68, s.AnalysisName, 32);
  ProcessInt32_Bytes(100, s.DataStartSegment);
  ProcessLReal_Bytes(104, s.DataStartTime);
  ProcessLReal_Bytes(112, s.SampleInterval);
  ProcessLReal_Bytes(120, s.SweepInterval);
  ProcessLReal_Bytes(128, s.LeakDelay);
  ProcessLReal_Bytes(136, s.FilterFactor);
  ProcessInt32_Bytes(144, s.NumberSweeps);
  ProcessInt32_Bytes(148, s.NumberLeaks);
  ProcessInt32_Bytes(152, s.Averages);
  ProcessInt32_Bytes(156, s.AdcCount);
  ProcessInt32_Bytes(160, s.DacCount);
  ProcessByte_Bytes(164, s.TriggerMode);
  ProcessBool_Bytes(165, s.NoStartWait);
  ProcessBool_Bytes(166, s.UseScanRates);
  ProcessBool_Bytes(167, s.NoContinuousRedraw);
  ProcessBool_Bytes(168, s.LockInOn);
  ProcessByte_Bytes(171, s.TemplateMode);
  ProcessBool_Bytes(172, s.BreakOnNext);
  ProcessBool_Bytes(173, s.UseProbeParams);
  ProcessByte_Bytes(174, s.LeakCompMode);
  ProcessBool_Bytes(175, s.Flag175);
  ProcessBool_Bytes(240, s.GapFreeMode);
  ProcessBool_Bytes(241, s.NotifyOnReplay);
}

// Every stored field but the build instruction, which an earlier layout kept elsewhere.
void WalkChannel_5(StimChannelRecord& c) {
  ProcessInt32_Bytes(0, c.Mark);
  ProcessInt32_Bytes(4, c.LinkChannel);
  ProcessInt32_Bytes(8, c.CompressionFactor);
  ProcessPoly8_Bytes(12, c.AdcUnit, 8);
  ProcessInt16_Bytes(20, c.AdcChannel);
  ProcessByte_Bytes(22, c.AdcMode);
  ProcessBool_Bytes(23, c.Write);
  ProcessByte_Bytes(24, c.LeakStoreMode);
  ProcessByte_Bytes(25, c.AmplMode);
  ProcessBool_Bytes(26, c.OwnSegTime);
  ProcessBool_Bytes(27, c.SetLastSegAmpl);
  ProcessInt16_Bytes(28, c.DacChannel);
  ProcessByte_Bytes(30, c.DacMode);
  ProcessBool_Bytes(31, c.Flag31);
  ProcessInt32_Bytes(32, c.RelXSegment);
  ProcessInt32_Bytes(36, c.RelYSegment);
  ProcessPoly8_Bytes(40, c.DacUnit, 8);
  ProcessLReal_Bytes(48, c.Holding);
  ProcessLReal_Bytes(56, c.LeakHold);
  ProcessLReal_Bytes(64, c.LeakSize);
  ProcessByte_Bytes(72, c.LeakHoldMode);
  ProcessBool_Bytes(73, c.LeakAlternate);
  ProcessBool_Bytes(74, c.AltLeakAverage);
  ProcessBool_Bytes(75, c.LeakOn);
  ProcessSet16_Bytes(76, c.StimToDacID);
  ProcessSet16_Bytes(78, c.CompressionMode);
  ProcessInt32_Bytes(80, c.CompressionSkip);
  ProcessInt16_Bytes(84, c.DigitalBit);
  ProcessBool_Bytes(86, c.UseForLockIn);
  ProcessByte_Bytes(87, c.BreakMode);
  ProcessInt32_Bytes(88, c.ZeroSegment);
  ProcessLReal_Bytes(96, c.SineCycle);
  ProcessLReal_Bytes(104, c.SineAmplitude);
  ProcessLReal_Bytes(112, c.LockInVRev);
  ProcessLReal_Bytes(120, c.ChirpStartFreq);
  ProcessLReal_Bytes(128, c.ChirpEndFreq);
  ProcessLReal_Bytes(136, c.ChirpMinPoints);
  ProcessLReal_Bytes(144, c.SquareNegAmpl);
  ProcessLReal_Bytes(152, c.SquareDurFactor);
  ProcessInt32_Bytes(160, c.LockInSkip);
  ProcessInt32_Bytes(164, c.CyclesPerSweep);
  ProcessInt32_Bytes(168, c.SegmentsPerCycle);
  ProcessInt32_Bytes(172, c.LockInAverage);
  ProcessInt32_Bytes(176, c.RoiCount);
  ProcessInt32_Bytes(180, c.ChirpSkip);
  ProcessLReal_Bytes(184, c.ChirpAmplitude);
  ProcessByte_Bytes(192, c.AdaptLength);
  ProcessByte_Bytes(193, c.SineMode);
  ProcessByte_Bytes(194, c.PreChirp);
  ProcessByte_Bytes(195, c.SineAmplSource);
  ProcessByte_Bytes(196, c.SquareNegSource);
  ProcessByte_Bytes(197, c.SquarePosSource);
  ProcessByte_Bytes(198, c.ChirpMode);
  ProcessByte_Bytes(199, c.ChirpAmplSource);
  ProcessLReal_Bytes(200, c.DacTimeOffset);
  ProcessLReal_Bytes(208, c.AdcTimeOffset);
  ProcessBool_Bytes(217, c.UseForSpectroscopy);
  ProcessByte_Bytes(218, c.SquareMode);
  ProcessByte_Bytes(219, c.BinIndex);
  ProcessInt32_Bytes(220, c.LockInVChannel);
  ProcessLReal_Bytes(224, c.SquareIncrement);
  ProcessLReal_Bytes(232, c.SquareCycle);
  ProcessLReal_Bytes(240, c.SquarePosAmpl);
  ProcessInt32_Bytes(248, c.CompressionOffset);
  ProcessInt32_Bytes(252, c.PhotometryKind);
  ProcessLReal_Bytes(256, c.BreakLevel);
  ProcessInt32_Bytes(392, c.RowsToRead);
}

void WalkSegment_6(StimSegmentRecord& g) {
  ProcessInt32_Bytes(0, g.Mark);
  ProcessByte_Bytes(4, AsByte(g.Class));
  ProcessByte_Bytes(5, AsByte(g.Storage));
  ProcessByte_Bytes(6, AsByte(g.VIncMode));
  ProcessByte_Bytes(7, AsByte(g.TIncMode));
  ProcessLReal_Bytes(8, g.Voltage);
  ProcessInt32_Bytes(16, g.VoltageSource);
  ProcessLReal_Bytes(20, g.DeltaVFactor);
  ProcessLReal_Bytes(28, g.DeltaVIncrement);
  ProcessLReal_Bytes(36, g.Duration);
  ProcessInt32_Bytes(44, g.DurationSource);
  ProcessLReal_Bytes(48, g.DeltaTFactor);
  ProcessLReal_Bytes(56, g.DeltaTIncrement);
  ProcessLReal_Bytes(72, g.ScanRate);
}

// Brings a channel read from the file up to the current meaning of its fields.
void MendChannel_7(StimChannelRecord& c, uint8_t marker) {
  if (c.LeakHoldMode == 3) c.LeakHoldMode = 2;
  if (marker >= kEarlierLayoutFrom) {
    // The old instruction and checksum go where the current layout has them, so the
    // instruction is read and the checksum tested from there.
    std::memcpy(image_ + kChannelChecksum, image_ + kOldChannelChecksum, 4);
    std::memset(image_ + kOldChannelChecksum, 0, 4);
    std::memcpy(image_ + kBuildInstruction, image_ + kChannelMarker, kOldInstructionLength);
    std::memset(image_ + kChannelMarker, 0, kOldInstructionLength);
    // The fields now kept in 217 .. 247 held instruction characters: they take their defaults.
    c.UseForSpectroscopy = false;
    c.SquareMode = 0;
    c.BinIndex = 0;
    c.LockInVChannel = 0;
    c.SquareIncrement = 0.0;
    c.SquareCycle = 0.0;
    c.SquarePosAmpl = 0.01;
  }
  if (!(c.ChirpAmplitude > 0.0)) {
    // Written before square waves and chirps had parameters of their own: both used the
    // sine's.
    c.ChirpAmplitude = c.SineAmplitude;
    c.ChirpSkip = c.LockInSkip;
    c.ChirpMode = c.SineMode;
    c.ChirpAmplSource = c.SineAmplSource;
    c.SquareMode = 0;
    c.SquarePosAmpl = c.SineAmplitude;
    c.SquareNegAmpl = c.SineAmplitude;
    c.SquarePosSource = c.SineAmplSource;
    if ((c.StimToDacID & LockInBit_Stim) != 0) c.SineMode = 2;
  }
}

// Walks the record of the level over the file image in the direction InitProcs_Bytes chose;
// returns the offset of its checksum slot.
int32_t Walk_8(void* record, int32_t level, bool reading) {
  switch (level) {
    case RootLevel_Stim:
      return WalkRoot_3(*static_cast<StimRootRecord*>(record));
    case StimulationLevel_Stim:
      WalkStimulation_4(*static_cast<StimulationRecord*>(record));
      return kStimulationChecksum;
    case ChannelLevel_Stim: {
      auto& c = *static_cast<StimChannelRecord*>(record);
      WalkChannel_5(c);
      uint8_t marker = kCurrentLayoutMarker;
      ProcessByte_Bytes(kChannelMarker, marker);
      if (reading && !qm::CodecFailed()) MendChannel_7(c, marker);
      ProcessPoly8_Bytes(kBuildInstruction, c.BuildInstruction, 128);
      return kChannelChecksum;
    }
    default:
      WalkSegment_6(*static_cast<StimSegmentRecord*>(record));
      return kSegmentChecksum;
  }
}

bool LegalLevel_9(int32_t level) { return level >= 0 && level < Levels_Stim; }

}  // namespace

void Body_StimFile() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_Bytes();
  Body_Alert();
  Body_ANSIBase();
  Body_Decode();
  Body_Strings();
}

void InitModule_StimFile() {
  InitModule_Stim();
  FileSizes_StimFile[0] = RootFileSize_StimFile;
  FileSizes_StimFile[1] = StimulationFileSize_StimFile;
  FileSizes_StimFile[2] = ChannelFileSize_StimFile;
  FileSizes_StimFile[3] = SegmentFileSize_StimFile;
  for (int32_t l = 0; l < Levels_Stim; ++l) {
    ramSizes_[l] = RamSizes_Stim[l];
    counters_[l] = 0;
  }
  std::memset(treeName_, 0, sizeof treeName_);
  Assign_Strings(treeName_, "Stim");
  LoadResult_StimFile = 0;
}

bool FileToRam_StimFile(void* block, int32_t level, int32_t, bool swap) {
  if (!LegalLevel_9(level) || !block) {
    LoadResult_StimFile = 3;
    Alert_1("Fatal error: Illegal Stim.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_StimFile[level];
  std::memcpy(image_, block, size_t(size));
  std::memset(block, 0, size_t(ramSizes_[level]));
  InitProcs_Bytes(image_, swap ? 1 : 0, size);
  LoadResult_StimFile = swap ? 2 : 1;
  for (int32_t l = level + 1; l < Levels_Stim; ++l) counters_[l] = 0;
  ++counters_[level];

  if (level == RootLevel_Stim) {
    int32_t version = 0;
    ProcessInt32_Bytes(0, version);
    if (!VersionAccepted_PulsedFile(version, "pgf", 10)) {
      LoadResult_StimFile = 3;
      Alert_1("User cancelled loading wrong version !");
      return false;
    }
  }
  const int32_t checksumAt = Walk_8(block, level, true);
  if (level == StimulationLevel_Stim) static_cast<StimulationRecord*>(block)->Valid = true;
  if (qm::CodecFailed() || !ProcessCRC_TreeTools(treeName_, int(sizeof treeName_) - 1, counters_,
                                                 level, checksumAt, size, image_, false)) {
    LoadResult_StimFile = 3;
    Alert_1("Loading Stim Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile_StimFile(void* record, int32_t level, void*& address) {
  address = image_;
  if (!LegalLevel_9(level) || !record) {
    Alert_1("Fatal error: Illegal Stim.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_StimFile[level];
  std::memset(image_, 0, size_t(size));
  InitProcs_Bytes(image_, 2, size);
  // Every store writes the current version and so the long form.
  if (level == RootLevel_Stim) static_cast<StimRootRecord*>(record)->Version = 1000;
  const int32_t checksumAt = Walk_8(record, level, false);
  if (qm::CodecFailed()) return false;
  return ProcessCRC_TreeTools(treeName_, int(sizeof treeName_) - 1, counters_, level, checksumAt,
                              size, image_, true);
}

void RecordInit_StimFile(void*, int32_t) {}

int32_t FileBlockSize_StimFile(int32_t level) {
  if (!LegalLevel_9(level)) {
    Alert_1("Fatal error: Illegal Stim.Tree level!");
    return 0;
  }
  return FileSizes_StimFile[level];
}
