// data/pulsed/PulsedFileV8.cpp
#include "PulsedFileV8.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "Alert.h"
#include "AmplifierLink.h"
#include "Bytes.h"
#include "TermIO.h"

// Converts the root, group, series and sweep records of the older tree format between their packed
// file image and memory. Reading takes the short layout of versions 5 and 6 or the full one of 7
// and 8, while writing produces version 8. Both directions share buffer_ and mostly the same
// walks: InitProcs_Bytes first sets the mode (0 native read, 1 swapped read, 2 write), and each
// field call then moves data that way. The root has to be read before its descendants, because its
// version, kept in version_, selects their layout.
int32_t FileSizes_PulsedFileV8[Levels_PulsedV8];

namespace {

// Each size is the end of the level's last field: 430 + 8 for the root, 98 + 8 for a group, 439 +
// 1 for a series and 208 + 8 for a sweep.
constexpr int32_t kFileSizes[Levels_PulsedV8] = {438, 106, 440, 216};
// Where the old amplifier state lies in a series: versions 7 and 8, versions 5 and 6.
constexpr int32_t kAmplStateAt = 202, kShortAmplStateAt = 178;

// RamToFile_PulsedFileV8 hands out this buffer itself, so its bytes must be used before the next
// conversion in either direction overwrites them.
alignas(16) uint8_t buffer_[sizeof(V8SeriesRecord)];
// Set by each root read and set to 8 by each write, so a write between a root and its series or
// sweeps changes how those are read.
int32_t version_ = 0;
// The version that may pass once without a question; -1 means that none is pending.
int32_t acceptedVersion_ = -1;
char acceptedKind_[8] = {};

void Alert_1(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

// The records keep that generation's 4-byte packing, so a real may lie off its 8-byte boundary;
// it is walked through an aligned copy, as a double reference bound to it would be undefined.
template <class Record>
void PackedReal(Record& record, std::size_t offset, int32_t at) {
  uint8_t* field = reinterpret_cast<uint8_t*>(&record) + offset;
  double v;
  // Both copies are needed because the direction is not known here: a write takes its value from
  // v, a read leaves its result in v.
  std::memcpy(&v, field, sizeof v);
  ProcessLReal_Bytes(at, v);
  std::memcpy(field, &v, sizeof v);
}

// Any other version that was let through, such as 4 or 9, is read with the full layout.
bool ShortLayout_2() { return version_ == 5 || version_ == 6; }

void WalkRoot_4(V8RootRecord& r) {
  ProcessInt16_Bytes(0, r.Version);
  ProcessPoly8_Bytes(2, r.VersionText, 14);
  ProcessPoly8_Bytes(16, r.SecondText, 14);
  ProcessPoly8_Bytes(30, r.RootText, 400);
  PackedReal(r, offsetof(V8RootRecord, CreationTime), 430);
}

void WalkGroup_5(V8GroupRecord& g) {
  ProcessPoly8_Bytes(0, g.Label, 14);
  ProcessPoly8_Bytes(14, g.Text, 80);
  ProcessInt32_Bytes(94, g.ExperimentNumber);
  PackedReal(g, offsetof(V8GroupRecord, GroupValue), 98);
}

// Bytes 202 to 305 are left out on purpose: they hold the amplifier state, which the callers
// convert separately.
void WalkSeries_6(V8SeriesRecord& s) {
  PackedReal(s, offsetof(V8SeriesRecord, SeriesTime), 0);
  PackedReal(s, offsetof(V8SeriesRecord, Bandwidth), 8);
  PackedReal(s, offsetof(V8SeriesRecord, Holding), 16);
  PackedReal(s, offsetof(V8SeriesRecord, CellPotential), 24);
  PackedReal(s, offsetof(V8SeriesRecord, PipetteResistance), 32);
  PackedReal(s, offsetof(V8SeriesRecord, SealResistance), 40);
  PackedReal(s, offsetof(V8SeriesRecord, BackgroundNoise), 48);
  PackedReal(s, offsetof(V8SeriesRecord, Temperature), 56);
  PackedReal(s, offsetof(V8SeriesRecord, PipettePressure), 64);
  PackedReal(s, offsetof(V8SeriesRecord, UserValue1), 72);
  ProcessPoly8_Bytes(80, s.UserName1, 14);
  ProcessPoly8_Bytes(94, s.UserUnit1, 2);
  PackedReal(s, offsetof(V8SeriesRecord, UserValue2), 96);
  ProcessPoly8_Bytes(104, s.UserName2, 14);
  ProcessPoly8_Bytes(118, s.UserUnit2, 2);
  ProcessByte_Bytes(120, s.RecordingMode);
  ProcessByte_Bytes(121, s.Byte121);
  ProcessPoly8_Bytes(122, s.Comment, 80);
  ProcessInt32_Bytes(306, s.InternalSolution);
  ProcessInt32_Bytes(310, s.ExternalSolution);
  ProcessPoly8_Bytes(314, s.YUnit, 2);
  ProcessPoly8_Bytes(316, s.YUnit2, 2);
  ProcessPoly8_Bytes(318, s.YUnitCopy, 4);
  ProcessPoly8_Bytes(322, s.YUnit2Copy, 4);
  PackedReal(s, offsetof(V8SeriesRecord, LReal326), 326);
  PackedReal(s, offsetof(V8SeriesRecord, LReal334), 334);
  PackedReal(s, offsetof(V8SeriesRecord, LReal342), 342);
  PackedReal(s, offsetof(V8SeriesRecord, SeriesValueF), 350);
  PackedReal(s, offsetof(V8SeriesRecord, FirstSweepTimer), 358);
  ProcessPoly64_Bytes(366, s.LReal366, 4);
  ProcessPoly64_Bytes(398, s.LockInValues, 5);
  ProcessByte_Bytes(438, s.LockInCalibrationValid);
  ProcessByte_Bytes(439, s.LockInPiecewiseLinear);
}

// Versions 5 and 6 kept fewer series fields, in other places.
void WalkShortSeries_7(V8SeriesRecord& s) {
  using S = V8SeriesRecord;
  // Paired by index with the offsets below, so both lists must keep the same order and length.
  const std::size_t reals[] = {offsetof(S, SeriesTime),      offsetof(S, Bandwidth),
                               offsetof(S, Holding),         offsetof(S, CellPotential),
                               offsetof(S, PipetteResistance), offsetof(S, SealResistance),
                               offsetof(S, BackgroundNoise), offsetof(S, Temperature),
                               offsetof(S, PipettePressure)};
  // Holding, for example, lies at 32 here and not at 16, and PipettePressure at 90 ends at 98,
  // where the comment text starts.
  const int32_t at[] = {0, 8, 32, 40, 56, 64, 72, 82, 90};
  for (int i = 0; i < 9; ++i) PackedReal(s, reals[i], at[i]);
  ProcessByte_Bytes(80, s.RecordingMode);
  ProcessPoly8_Bytes(98, s.Comment, 80);
  // The short layout stores the solutions in 16 bits, so they are read into temporaries and
  // widened to the 32-bit fields.
  int16_t internal = 0, external = 0;
  ProcessInt16_Bytes(282, internal);
  ProcessInt16_Bytes(284, external);
  s.InternalSolution = internal;
  s.ExternalSolution = external;
  // No units are read from the short layout, so fixed ones are set; the two bytes are the letter
  // and its closing zero.
  std::memcpy(s.YUnit, "A", 2);
  std::memcpy(s.YUnit2, "V", 2);
  s.UserValue1 = s.UserValue2 = 0;
  std::memset(s.UserName1, 0, sizeof s.UserName1);
  std::memset(s.UserUnit1, 0, sizeof s.UserUnit1);
  std::memset(s.UserName2, 0, sizeof s.UserName2);
  std::memset(s.UserUnit2, 0, sizeof s.UserUnit2);
  s.FirstSweepTimer = 0;
}

// The sweep fields up to offset 103, the same in every version.
void WalkSweepHead_8(V8SweepRecord& w) {
  PackedReal(w, offsetof(V8SweepRecord, SweepTime), 0);
  ProcessInt32_Bytes(8, w.StimIndex);
  ProcessInt32_Bytes(12, w.SweepNumber);
  ProcessInt32_Bytes(16, w.AverageCount);
  ProcessBool_Bytes(20, w.LeakStored);
  ProcessBool_Bytes(21, w.SecondStored);
  ProcessPoly8_Bytes(22, w.Label, 14);
  ProcessInt32_Bytes(36, w.DataPoints);
  ProcessInt32_Bytes(40, w.DataOffset);
  PackedReal(w, offsetof(V8SweepRecord, DataFactor), 48);
  PackedReal(w, offsetof(V8SweepRecord, DataFactor2), 56);
  PackedReal(w, offsetof(V8SweepRecord, CSlow), 64);
  PackedReal(w, offsetof(V8SweepRecord, GSeries), 72);
  PackedReal(w, offsetof(V8SweepRecord, RsValue), 80);
  PackedReal(w, offsetof(V8SweepRecord, MConductance), 88);
  PackedReal(w, offsetof(V8SweepRecord, ZeroOffset), 96);
}

void WalkSweepTail_9(V8SweepRecord& w) {
  PackedReal(w, offsetof(V8SweepRecord, LReal104), 104);
  PackedReal(w, offsetof(V8SweepRecord, LReal112), 112);
  ProcessInt32_Bytes(120, w.PointsPerTrace);
  ProcessInt32_Bytes(124, w.Int32_124);
  // Must be walked before the DataFormat test below, which on a read looks at the value just
  // fetched. With bit 3 clear, DataFormat keeps the zero of the cleared record.
  ProcessSet16_Bytes(128, w.Flags);
  ProcessInt32_Bytes(130, w.PhotometryCount);
  ProcessInt32_Bytes(134, w.Int32_134);
  PackedReal(w, offsetof(V8SweepRecord, LReal142), 142);
  PackedReal(w, offsetof(V8SweepRecord, LReal150), 150);
  PackedReal(w, offsetof(V8SweepRecord, LReal158), 158);
  PackedReal(w, offsetof(V8SweepRecord, LReal166), 166);
  // The data format is only meaningful when flag bit 3 says so.
  if ((w.Flags & 0x0008u) != 0) ProcessByte_Bytes(174, w.DataFormat);
  ProcessByte_Bytes(175, w.Byte175);
  PackedReal(w, offsetof(V8SweepRecord, Timer), 176);
  ProcessInt32_Bytes(184, w.Int32_184);
  PackedReal(w, offsetof(V8SweepRecord, LReal188), 188);
  ProcessPoly8_Bytes(196, w.Bytes196, 4);
  PackedReal(w, offsetof(V8SweepRecord, UserParam1), 200);
  PackedReal(w, offsetof(V8SweepRecord, UserParam2), 208);
}

}  // namespace

// Also drops a pending one-time acceptance, and forgets the version of the last root.
void InitModule_PulsedFileV8() {
  Body_PulsedV8();
  for (int32_t l = 0; l < Levels_PulsedV8; ++l) FileSizes_PulsedFileV8[l] = kFileSizes[l];
  version_ = 0;
  acceptedVersion_ = -1;
}

// After a refused root this is the refused version, and after any write it is 8.
int32_t PresentVersion_PulsedFileV8() { return version_; }

// Lets the next root of this version and kind pass without a question. A later call replaces a
// pending one, and a negative version never matches.
void AcceptVersionOnce_PulsedFileV8(int32_t version, const char* kind) {
  acceptedVersion_ = version;
  std::memset(acceptedKind_, 0, sizeof acceptedKind_);
  // At most seven characters are kept, and the cleared array supplies the closing zero. The later
  // comparison is exact, so a longer kind would not match.
  if (kind) std::memcpy(acceptedKind_, kind, std::min(sizeof acceptedKind_ - 1, std::strlen(kind)));
}

// Versions 7 and 8 pass without using up a pending acceptance. Next comes the one-time match, and
// only then is the user asked.
bool OldVersionAccepted_PulsedFileV8(int32_t version, const char* kind) {
  if (version == 7 || version == 8) return true;
  if (acceptedVersion_ >= 0 && version == acceptedVersion_ && kind &&
      std::strcmp(kind, acceptedKind_) == 0) {
    // Used up on a match only; a different version or kind leaves it pending.
    acceptedVersion_ = -1;
    return true;
  }
  // Selects the wording: 6 is called older, 3 too old, and 0 or 9 unknown.
  const bool older = version == 5 || version == 6;
  const char* start = older                         ? "This is an older"
                      : version >= 1 && version <= 4 ? "This is a too old"
                                                      : "This is an unknown";
  std::string q = std::string(start) + " \"" + kind + "\"-file version (v" +
                  std::to_string(version) + ").\nLoad anyway?";
  return YesNo_Alert(q.c_str(), int(q.size()), older);
}

// The record holds the file bytes on entry and the converted fields on return, so its memory must
// have room for the larger of the two sizes.
bool FileToRam_PulsedFileV8(void* record, int32_t level, int32_t, bool swap) {
  if (level < 0 || level >= Levels_PulsedV8 || !record) {
    Alert_1("Fatal error: Illegal PulsedV8.Tree level!");
    return false;
  }
  if (level == 0) {
    int16_t v = 0;
    // The version is looked at before the record is changed, so a refused root still holds its
    // file bytes.
    std::memcpy(&v, record, 2);
    // The codec is not set up yet, so the two bytes are exchanged by hand: 0x0800 becomes 0x0008,
    // version 8.
    if (swap) v = int16_t(uint16_t(v) << 8 | uint16_t(v) >> 8);
    version_ = v;
    if (!OldVersionAccepted_PulsedFileV8(version_, "pul")) {
      Alert_1("User cancelled loading wrong version !");
      return false;
    }
  }
  const int32_t size = kFileSizes[level];
  // The image has to be moved away first, as the walk writes its results over the same memory.
  std::memcpy(buffer_, record, size_t(size));
  // Fields that a layout does not supply therefore start at zero.
  std::memset(record, 0, size_t(RamSizes_PulsedV8[level]));
  InitProcs_Bytes(buffer_, swap ? 1 : 0, size);
  switch (level) {
    case 0: WalkRoot_4(*static_cast<V8RootRecord*>(record)); break;
    case 1: {
      auto& g = *static_cast<V8GroupRecord*>(record);
      WalkGroup_5(g);
      // The group walk is the same for every version, so what it read at 94 and 98 is replaced
      // here for versions 5 and 6.
      if (ShortLayout_2()) {
        g.ExperimentNumber = 1;
        g.GroupValue = 0;
      }
      break;
    }
    case 2: {
      auto& s = *static_cast<V8SeriesRecord*>(record);
      if (ShortLayout_2()) {
        WalkShortSeries_7(s);
        // The state follows the comment text directly, 98 + 80 = 178, and ends before the
        // solutions at 282. It is converted from the raw image, so the byte order is passed along.
        qm::AmplifierData.fileV8ToStateV9(buffer_ + kShortAmplStateAt, s.AmplState, swap);
      } else {
        WalkSeries_6(s);
        qm::AmplifierData.fileV8ToStateV9(buffer_ + kAmplStateAt, s.AmplState, swap);
      }
      break;
    }
    default: {
      auto& w = *static_cast<V8SweepRecord*>(record);
      WalkSweepHead_8(w);
      if (ShortLayout_2()) {
        // Only the head was stored; the trace length is the stored point count.
        w.PointsPerTrace = w.DataPoints;
        // The tail fields that a full record would supply are filled from the two factors of the
        // head.
        w.LReal158 = w.DataFactor;
        w.LReal166 = w.DataFactor2;
        // Version 5 never reports a second trace, whatever byte 21 held.
        if (version_ == 5) w.SecondStored = false;
      } else {
        WalkSweepTail_9(w);
      }
      break;
    }
  }
  return true;
}

// Changes the caller's record as well as the buffer: a root gets version 8 and a sweep gets two
// flag bits. The address is set even when the call fails.
bool RamToFile_PulsedFileV8(void* record, int32_t level, void*& address) {
  address = buffer_;
  if (level < 0 || level >= Levels_PulsedV8 || !record) {
    Alert_1("Fatal error: Illegal PulsedV8.Tree level!");
    return false;
  }
  version_ = 8;
  const int32_t size = kFileSizes[level];
  // Bytes that no walk covers, such as 44 to 47 of a sweep, reach the file as zeros and not as
  // remains of the previous record.
  std::memset(buffer_, 0, size_t(size));
  InitProcs_Bytes(buffer_, 2, size);
  switch (level) {
    case 0: {
      auto& r = *static_cast<V8RootRecord*>(record);
      r.Version = 8;
      WalkRoot_4(r);
      break;
    }
    case 1: WalkGroup_5(*static_cast<V8GroupRecord*>(record)); break;
    case 2: {
      auto& s = *static_cast<V8SeriesRecord*>(record);
      WalkSeries_6(s);
      // Fills the gap that the series walk leaves from 202 on.
      qm::AmplifierData.stateV9ToFileV8(s.AmplState, buffer_ + kAmplStateAt);
      break;
    }
    default: {
      auto& w = *static_cast<V8SweepRecord*>(record);
      // Bit 3 must be set before the tail walk, or DataFormat would not be written. Flags of
      // 0x0010, for example, become 0x0019.
      w.Flags = uint16_t(w.Flags | 0x0001u | 0x0008u);
      WalkSweepHead_8(w);
      WalkSweepTail_9(w);
      break;
    }
  }
  return true;
}
