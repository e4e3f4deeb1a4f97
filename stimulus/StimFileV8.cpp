/*
 * Converts the root, sequence and segment records of an old stimulus tree between file bytes and
 * memory records. Both converters work through one static image buffer and the walk functions,
 * which pair file offsets with fields and serve reading and writing alike; the direction is set
 * beforehand by InitProcs_Bytes. On reading, the root must come first, because its version is kept
 * in a global and selects the layout of the sequences after it. Writing ignores that version and
 * produces the long layout. The shared image and globals mean that one conversion must be finished
 * with before the next begins.
 */
#include "StimFileV8.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Bytes.h"
#include "Decode.h"
#include "PulsedFileV8.h"
#include "Strings.h"
#include "TermIO.h"

int32_t FileSizes_StimFileV8[Levels_StimV8] = {RootFileSize_StimFileV8,
                                               SequenceFileSize_StimFileV8,
                                               SegmentFileSize_StimFileV8};
uint8_t LoadResult_StimFileV8;
int32_t Version_StimFileV8;
// Concerns the root alone: sequences and segments are converted field by field whatever its value.
bool MustConvert_StimFileV8;

namespace {

// The file image shared by reading and writing; bytes past a short record stay 0.
alignas(16) uint8_t image_[SequenceFileSize_StimFileV8];

// Versions 5 and 6: trigger blocks of 18 bytes, and the fields after them 30 bytes earlier.
constexpr int32_t kBlockSize = 28;
// Segment (2 bytes), Time (8) and Duration (8), with nothing behind them.
constexpr int32_t kShortBlockSize = 18;
// 3 * (28 - 18) = 30. The trigger count at 204 thus moves to 174, which is where three short
// blocks starting at 120 end (120 + 54).
constexpr int32_t kShortShift = 3 * (kBlockSize - kShortBlockSize);
// The output code of a block, not in the short layout.
constexpr int32_t kBlockDaBits = 26;
// The amplitude versions 5 and 6 did not store: their trigger pulses were 5 V.
constexpr double kShortTriggerAmplitude = 5.0;

void Alert_1(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

// Any other version number takes the long layout, including the 0 that stands here before a root
// has been read.
bool ShortLayout_2() { return Version_StimFileV8 == 5 || Version_StimFileV8 == 6; }

// The trigger block at offset at; the output code only where the layout has it.
void WalkTrigger_4(int32_t at, StimV8Trigger& t, bool withDaBits, bool reading) {
  ProcessInt16_Bytes(at, t.Segment);
  ProcessLReal_Bytes(at + 2, t.Time);
  ProcessLReal_Bytes(at + 10, t.Duration);
  // A short block ends here: offset 18 is already the next block's Segment, so reading on would
  // take foreign bytes.
  if (!withDaBits) return;
  ProcessLReal_Bytes(at + 18, t.Amplitude);
  // The file holds one 16-bit code where memory holds two bytes in separate fields. Low 5 and high
  // 1 become 5 + 256 = 261, and reading splits 261 back into 5 and 1. Each half must stay within 0
  // to 255, or the low one would carry into the high one.
  uint16_t code = uint16_t(t.DaBitsLow + 256 * t.DaBitsHigh);
  ProcessSet16_Bytes(at + kBlockDaBits, code);
  if (reading) {
    t.DaBitsLow = code & 0xFFu;
    t.DaBitsHigh = code >> 8;
  }
}

// The fields up to the voltage mode; shift is 0 for the version-7/8 layout and kShortShift for
// the short one, where the AD channel count of version 5 is not stored.
void WalkSequenceHead_5(StimV8SequenceRecord& s, int32_t shift, bool withChannelCount) {
  ProcessPoly8_Bytes(0, s.Text1, 14);
  ProcessPoly8_Bytes(14, s.Text2, 14);
  ProcessLReal_Bytes(28, s.SampleInterval);
  ProcessLReal_Bytes(36, s.FilterFactor);
  ProcessLReal_Bytes(44, s.SweepInterval);
  ProcessInt32_Bytes(52, s.NumberSweeps);
  ProcessInt32_Bytes(56, s.Int32_56);
  ProcessLReal_Bytes(60, s.LReal60);
  ProcessPoly8_Bytes(68, s.Text3, 14);
  ProcessLReal_Bytes(82, s.LReal82);
  ProcessInt32_Bytes(90, s.NumberLeaks);
  ProcessLReal_Bytes(94, s.LeakSize);
  ProcessLReal_Bytes(102, s.LeakHolding);
  ProcessBool_Bytes(110, s.LeakAlternate);
  ProcessByte_Bytes(111, s.AltLeakAverage);
  ProcessLReal_Bytes(112, s.LeakDelay);
  // From here on the fields lie behind the trigger blocks and move with their size; the offsets up
  // to 119 are the same in both layouts.
  ProcessInt16_Bytes(204 - shift, s.TriggerCount);
  ProcessInt16_Bytes(206 - shift, s.RelXSegment);
  ProcessInt16_Bytes(208 - shift, s.RelYSegment);
  ProcessByte_Bytes(210 - shift, s.AdStoreMode);
  ProcessByte_Bytes(211 - shift, s.IncrementMode);
  ProcessInt32_Bytes(212 - shift, s.Int32_212);
  ProcessInt32_Bytes(216 - shift, s.Int32_216);
  // Version 5 skips this field, and FillShortSequence_7 supplies the count afterwards.
  if (withChannelCount) ProcessInt16_Bytes(220 - shift, s.AdChannelCount);
  ProcessByte_Bytes(222 - shift, s.Byte222);
  ProcessByte_Bytes(223 - shift, s.VoltageMode);
}

void WalkSequenceTail_6(StimV8SequenceRecord& s) {
  ProcessBool_Bytes(224, s.Bool224);
  ProcessBool_Bytes(225, s.FactorForm);
  ProcessInt16_Bytes(226, s.DaChannel);
  ProcessInt16_Bytes(228, s.AdChannel1);
  ProcessInt16_Bytes(230, s.AdChannel2);
  // Two characters come from the file into a four-character field; the other two stay 0 because
  // the record was cleared before the walk.
  ProcessPoly8_Bytes(232, s.AdUnit1, 2);
  ProcessPoly8_Bytes(234, s.AdUnit2, 2);
  // Four bytes in the file (236 to 239) but a double in memory, so a written value keeps only
  // single precision.
  ProcessSToLReal_Bytes(236, s.HoldingIncrement);
  ProcessByte_Bytes(240, s.TriggerMode);
  ProcessBool_Bytes(241, s.FileTemplate);
  ProcessSet16_Bytes(242, s.Flags);
  ProcessLReal_Bytes(244, s.LockInCycle);
  ProcessLReal_Bytes(252, s.LockInAmplitude);
  ProcessBool_Bytes(260, s.Bool260);
  ProcessByte_Bytes(261, s.HoldingMode);
  ProcessPoly64_Bytes(262, s.LReals262, 7);
  ProcessInt16_Bytes(318, s.Int16_318);
  ProcessInt32_Bytes(320, s.LockInSkip);
  ProcessLReal_Bytes(324, s.LockInVRev);
  ProcessByte_Bytes(332, s.Byte332);
  ProcessByte_Bytes(333, s.LockInOn);
  // Offsets 334 to 365 belong to no field, nor do 406 and 407 at the end. Their contents are
  // dropped on reading and written as 0.
  ProcessByte_Bytes(366, s.AmplifierMode);
  ProcessBool_Bytes(367, s.NoStartWait);
  ProcessInt16_Bytes(368, s.AdCount);
  ProcessInt16_Bytes(370, s.DaCount);
  ProcessInt16_Bytes(372, s.Int16_372);
  ProcessInt16_Bytes(374, s.Int16_374);
  ProcessLReal_Bytes(376, s.LReal376);
  ProcessLReal_Bytes(384, s.LReal384);
  ProcessLReal_Bytes(392, s.LReal392);
  ProcessInt16_Bytes(400, s.Int16_400);
  ProcessInt16_Bytes(402, s.Int16_402);
  ProcessInt16_Bytes(404, s.Int16_404);
}

// What versions 5 and 6 did not store, as those versions behaved.
void FillShortSequence_7(StimV8SequenceRecord& s, bool version5) {
  for (StimV8Trigger& t : s.Triggers) {
    t.Amplitude = kShortTriggerAmplitude;
    t.DaBitsLow = t.DaBitsHigh = 0;
  }
  if (version5) s.AdChannelCount = 1;
  // Replaces the value the head walk has just read, so this function has to run after
  // WalkSequenceHead_5.
  s.Int32_212 = s.Int32_216;
  s.Bool224 = s.FactorForm = false;
  s.DaChannel = 3;
  s.AdChannel1 = 6;
  s.AdChannel2 = 0;
  std::memset(s.AdUnit1, 0, sizeof s.AdUnit1);
  std::memset(s.AdUnit2, 0, sizeof s.AdUnit2);
  s.AdUnit1[0] = 'A';
  s.AdUnit2[0] = 'V';
  s.HoldingIncrement = 0.0;
  s.TriggerMode = 0;
  s.FileTemplate = false;
  s.Flags = 0;
  s.LockInCycle = 1.0;
  s.Bool260 = false;
  s.HoldingMode = 0;
  s.AmplifierMode = 0;
  s.NoStartWait = false;
  s.AdCount = s.DaCount = 0;
}

void WalkSequence_8(StimV8SequenceRecord& s, bool reading) {
  // The test for reading matters: the version global may still hold 5 or 6 from the last root
  // loaded when a sequence is written, and that must not select the short layout.
  if (reading && ShortLayout_2()) {
    for (int32_t i = 0; i < TriggerCount_StimV8; ++i)
      WalkTrigger_4(120 + i * kShortBlockSize, s.Triggers[i], false, true);
    WalkSequenceHead_5(s, kShortShift, Version_StimFileV8 != 5);
    FillShortSequence_7(s, Version_StimFileV8 == 5);
    return;
  }
  // The blocks start at 120, 148 and 176 and end at 204, where the unshifted trigger count
  // follows.
  for (int32_t i = 0; i < TriggerCount_StimV8; ++i)
    WalkTrigger_4(120 + i * kBlockSize, s.Triggers[i], true, reading);
  WalkSequenceHead_5(s, 0, true);
  WalkSequenceTail_6(s);
}

void WalkSegment_9(StimV8SegmentRecord& g) {
  ProcessByte_Bytes(0, g.Class);
  ProcessBool_Bytes(1, g.IsHolding);
  ProcessLReal_Bytes(2, g.Voltage);
  ProcessLReal_Bytes(10, g.Duration);
  ProcessLReal_Bytes(18, g.VoltageFactor);
  ProcessLReal_Bytes(26, g.VoltageIncrement);
  ProcessLReal_Bytes(34, g.DurationFactor);
  ProcessLReal_Bytes(42, g.DurationIncrement);
}

bool LegalLevel_10(int32_t level) { return level >= 0 && level < Levels_StimV8; }

}  // namespace

void Body_StimFileV8() {
  static bool done = false;
  if (done) return;
  // Set before the calls below, so that a call coming back here returns at once.
  done = true;
  Body_StimV8();
  Body_Bytes();
  Body_Alert();
  Body_Decode();
  Body_Strings();
}

void InitModule_StimFileV8() {
  InitModule_StimV8();
  FileSizes_StimFileV8[0] = RootFileSize_StimFileV8;
  FileSizes_StimFileV8[1] = SequenceFileSize_StimFileV8;
  FileSizes_StimFileV8[2] = SegmentFileSize_StimFileV8;
  LoadResult_StimFileV8 = 0;
  Version_StimFileV8 = 0;
  MustConvert_StimFileV8 = false;
  std::memset(image_, 0, sizeof image_);
}

// The file record is first copied to the image, since the memory record is then built in the same
// block. The version is stored before the user is asked, and so remains set after a refusal.
bool FileToRam_StimFileV8(void* block, int32_t level, int32_t fileSize, bool swap) {
  if (!LegalLevel_10(level) || !block) {
    LoadResult_StimFileV8 = 3;
    Alert_1("Fatal error: Illegal StimV8.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_StimFileV8[level];
  // Only the bytes the file gave are taken: a shorter record (versions 5 and 6, or a damaged
  // file) reads as 0 where it ends.
  const int32_t given = std::clamp(fileSize, 0, size);
  std::memset(image_, 0, sizeof image_);
  std::memcpy(image_, block, size_t(given));
  InitProcs_Bytes(image_, swap ? 1 : 0, size);

  if (level == RootLevel_StimV8) {
    int16_t version = 0;
    ProcessInt16_Bytes(0, version);
    Version_StimFileV8 = version;
    MustConvert_StimFileV8 = version != 8;
    if (!OldVersionAccepted_PulsedFileV8(version, "pgf")) {
      LoadResult_StimFileV8 = 3;
      Alert_1("User cancelled loading wrong version !");
      return false;
    }
    LoadResult_StimFileV8 = 0;
    // Same size in memory and file: a native root needs no work unless it is converted.
    if (!swap && !MustConvert_StimFileV8 && given == size) return true;
  }

  // Clears the memory size, which for a sequence (436) exceeds the file size (408), so the block
  // must really be that large. Must come after the copy to the image, or the file bytes would be
  // lost.
  std::memset(block, 0, size_t(RamSizes_StimV8[level]));
  LoadResult_StimFileV8 = swap ? 2 : 1;
  switch (level) {
    case RootLevel_StimV8: {
      auto& r = *static_cast<StimV8RootRecord*>(block);
      ProcessInt16_Bytes(0, r.Version);
      // Only the record is raised to 8. Version_StimFileV8 keeps the number from the file, which
      // the following sequences need for their layout.
      if (MustConvert_StimFileV8) r.Version = 8;
      break;
    }
    case SequenceLevel_StimV8:
      WalkSequence_8(*static_cast<StimV8SequenceRecord*>(block), true);
      break;
    default:
      WalkSegment_9(*static_cast<StimV8SegmentRecord*>(block));
      break;
  }
  return true;
}

bool RamToFile_StimFileV8(void* record, int32_t level, void*& address) {
  MustConvert_StimFileV8 = false;
  // Set ahead of the level test, so address points to the image even when FALSE is returned.
  address = image_;
  if (!LegalLevel_10(level) || !record) {
    Alert_1("Fatal error: Illegal StimV8.Tree level!");
    return false;
  }
  if (level == RootLevel_StimV8) {
    // The root is the same in memory and file: it is handed out itself.
    static_cast<StimV8RootRecord*>(record)->Version = 8;
    address = record;
    return true;
  }
  const int32_t size = FileSizes_StimFileV8[level];
  // Clears what an earlier record left behind, so that offsets without a field are written as 0.
  std::memset(image_, 0, size_t(size));
  InitProcs_Bytes(image_, 2, size);
  if (level == SequenceLevel_StimV8)
    WalkSequence_8(*static_cast<StimV8SequenceRecord*>(record), false);
  else
    WalkSegment_9(*static_cast<StimV8SegmentRecord*>(record));
  // The walks return nothing; a failure shows only in the codec's state, asked once after the
  // whole record.
  return !qm::CodecFailed();
}
