// data/pulsed/PulsedFileV8.cpp
#include "PulsedFileV8.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "Bytes.h"
#include "TermIO.h"

int32_t FileSizes_PulsedFileV8[Levels_PulsedV8];

namespace {

constexpr int32_t kFileSizes[Levels_PulsedV8] = {438, 106, 440, 216};
// Where the old amplifier state lies in a series: versions 7 and 8, versions 5 and 6.
constexpr int32_t kAmplStateAt = 202, kShortAmplStateAt = 178;

alignas(16) uint8_t buffer_[sizeof(V8SeriesRecord)];
int32_t version_ = 0;
int32_t acceptedVersion_ = -1;
char acceptedKind_[8] = {};

void Alert_1(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

bool ShortLayout_2() { return version_ == 5 || version_ == 6; }

void WalkRoot_4(V8RootRecord& r) {
  ProcessInt16_Bytes(0, r.Version);
  ProcessPoly8_Bytes(2, r.VersionText, 14);
  ProcessPoly8_Bytes(16, r.SecondText, 14);
  ProcessPoly8_Bytes(30, r.RootText, 400);
  ProcessLReal_Bytes(430, r.CreationTime);
}

void WalkGroup_5(V8GroupRecord& g) {
  ProcessPoly8_Bytes(0, g.Label, 14);
  ProcessPoly8_Bytes(14, g.Text, 80);
  ProcessInt32_Bytes(94, g.ExperimentNumber);
  ProcessLReal_Bytes(98, g.GroupValue);
}

void WalkSeries_6(V8SeriesRecord& s) {
  ProcessLReal_Bytes(0, s.SeriesTime);
  ProcessLReal_Bytes(8, s.Bandwidth);
  ProcessLReal_Bytes(16, s.Holding);
  ProcessLReal_Bytes(24, s.CellPotential);
  ProcessLReal_Bytes(32, s.PipetteResistance);
  ProcessLReal_Bytes(40, s.SealResistance);
  ProcessLReal_Bytes(48, s.BackgroundNoise);
  ProcessLReal_Bytes(56, s.Temperature);
  ProcessLReal_Bytes(64, s.PipettePressure);
  ProcessLReal_Bytes(72, s.UserValue1);
  ProcessPoly8_Bytes(80, s.UserName1, 14);
  ProcessPoly8_Bytes(94, s.UserUnit1, 2);
  ProcessLReal_Bytes(96, s.UserValue2);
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
  ProcessLReal_Bytes(326, s.LReal326);
  ProcessLReal_Bytes(334, s.LReal334);
  ProcessLReal_Bytes(342, s.LReal342);
  ProcessLReal_Bytes(350, s.SeriesValueF);
  ProcessLReal_Bytes(358, s.FirstSweepTimer);
  ProcessPoly64_Bytes(366, s.LReal366, 4);
  ProcessPoly64_Bytes(398, s.LockInValues, 5);
  ProcessByte_Bytes(438, s.LockInCalibrationValid);
  ProcessByte_Bytes(439, s.LockInPiecewiseLinear);
}

// Versions 5 and 6 kept fewer series fields, in other places.
void WalkShortSeries_7(V8SeriesRecord& s) {
  double* reals[] = {&s.SeriesTime,        &s.Bandwidth,      &s.Holding,
                     &s.CellPotential,     &s.PipetteResistance, &s.SealResistance,
                     &s.BackgroundNoise,   &s.Temperature,    &s.PipettePressure};
  const int32_t at[] = {0, 8, 32, 40, 56, 64, 72, 82, 90};
  for (int i = 0; i < 9; ++i) ProcessLReal_Bytes(at[i], *reals[i]);
  ProcessByte_Bytes(80, s.RecordingMode);
  ProcessPoly8_Bytes(98, s.Comment, 80);
  int16_t internal = 0, external = 0;
  ProcessInt16_Bytes(282, internal);
  ProcessInt16_Bytes(284, external);
  s.InternalSolution = internal;
  s.ExternalSolution = external;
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
  ProcessLReal_Bytes(0, w.SweepTime);
  ProcessInt32_Bytes(8, w.StimIndex);
  ProcessInt32_Bytes(12, w.SweepNumber);
  ProcessInt32_Bytes(16, w.AverageCount);
  ProcessBool_Bytes(20, w.LeakStored);
  ProcessBool_Bytes(21, w.SecondStored);
  ProcessPoly8_Bytes(22, w.Label, 14);
  ProcessInt32_Bytes(36, w.DataPoints);
  ProcessInt32_Bytes(40, w.DataOffset);
  ProcessLReal_Bytes(48, w.DataFactor);
  ProcessLReal_Bytes(56, w.DataFactor2);
  ProcessLReal_Bytes(64, w.CSlow);
  ProcessLReal_Bytes(72, w.GSeries);
  ProcessLReal_Bytes(80, w.RsValue);
  ProcessLReal_Bytes(88, w.MConductance);
  ProcessLReal_Bytes(96, w.ZeroOffset);
}

void WalkSweepTail_9(V8SweepRecord& w) {
  ProcessLReal_Bytes(104, w.LReal104);
  ProcessLReal_Bytes(112, w.LReal112);
  ProcessInt32_Bytes(120, w.PointsPerTrace);
  ProcessInt32_Bytes(124, w.Int32_124);
  ProcessSet16_Bytes(128, w.Flags);
  ProcessInt32_Bytes(130, w.PhotometryCount);
  ProcessInt32_Bytes(134, w.Int32_134);
  ProcessLReal_Bytes(142, w.LReal142);
  ProcessLReal_Bytes(150, w.LReal150);
  ProcessLReal_Bytes(158, w.LReal158);
  ProcessLReal_Bytes(166, w.LReal166);
  // The data format is only meaningful when flag bit 3 says so.
  if ((w.Flags & 0x0008u) != 0) ProcessByte_Bytes(174, w.DataFormat);
  ProcessByte_Bytes(175, w.Byte175);
  ProcessLReal_Bytes(176, w.Timer);
  ProcessInt32_Bytes(184, w.Int32_184);
  ProcessLReal_Bytes(188, w.LReal188);
  ProcessPoly8_Bytes(196, w.Bytes196, 4);
  ProcessLReal_Bytes(200, w.UserParam1);
  ProcessLReal_Bytes(208, w.UserParam2);
}

}  // namespace

void InitModule_PulsedFileV8() {
  Body_PulsedV8();
  for (int32_t l = 0; l < Levels_PulsedV8; ++l) FileSizes_PulsedFileV8[l] = kFileSizes[l];
  version_ = 0;
  acceptedVersion_ = -1;
}

int32_t PresentVersion_PulsedFileV8() { return version_; }

void AcceptVersionOnce_PulsedFileV8(int32_t version, const char* kind) {
  acceptedVersion_ = version;
  std::memset(acceptedKind_, 0, sizeof acceptedKind_);
  if (kind) std::memcpy(acceptedKind_, kind, std::min(sizeof acceptedKind_ - 1, std::strlen(kind)));
}

bool OldVersionAccepted_PulsedFileV8(int32_t version, const char* kind) {
  if (version == 7 || version == 8) return true;
  if (acceptedVersion_ >= 0 && version == acceptedVersion_ && kind &&
      std::strcmp(kind, acceptedKind_) == 0) {
    acceptedVersion_ = -1;
    return true;
  }
  const bool older = version == 5 || version == 6;
  const char* start = older                         ? "This is an older"
                      : version >= 1 && version <= 4 ? "This is a too old"
                                                      : "This is an unknown";
  std::string q = std::string(start) + " \"" + kind + "\"-file version (v" +
                  std::to_string(version) + ").\nLoad anyway?";
  return YesNo_Alert(q.c_str(), int(q.size()), older);
}

bool FileToRam_PulsedFileV8(void* record, int32_t level, int32_t, bool swap) {
  if (level < 0 || level >= Levels_PulsedV8 || !record) {
    Alert_1("Fatal error: Illegal PulsedV8.Tree level!");
    return false;
  }
  if (level == 0) {
    int16_t v = 0;
    std::memcpy(&v, record, 2);
    if (swap) v = int16_t(uint16_t(v) << 8 | uint16_t(v) >> 8);
    version_ = v;
    if (!OldVersionAccepted_PulsedFileV8(version_, "pul")) {
      Alert_1("User cancelled loading wrong version !");
      return false;
    }
  }
  const int32_t size = kFileSizes[level];
  std::memcpy(buffer_, record, size_t(size));
  std::memset(record, 0, size_t(RamSizes_PulsedV8[level]));
  InitProcs_Bytes(buffer_, swap ? 1 : 0, size);
  switch (level) {
    case 0: WalkRoot_4(*static_cast<V8RootRecord*>(record)); break;
    case 1: {
      auto& g = *static_cast<V8GroupRecord*>(record);
      WalkGroup_5(g);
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
        FileV8ToStateV9_Amplifier(buffer_ + kShortAmplStateAt, s.AmplState, swap);
      } else {
        WalkSeries_6(s);
        FileV8ToStateV9_Amplifier(buffer_ + kAmplStateAt, s.AmplState, swap);
      }
      break;
    }
    default: {
      auto& w = *static_cast<V8SweepRecord*>(record);
      WalkSweepHead_8(w);
      if (ShortLayout_2()) {
        // Only the head was stored; the trace length is the stored point count.
        w.PointsPerTrace = w.DataPoints;
        w.LReal158 = w.DataFactor;
        w.LReal166 = w.DataFactor2;
        if (version_ == 5) w.SecondStored = false;
      } else {
        WalkSweepTail_9(w);
      }
      break;
    }
  }
  return true;
}

bool RamToFile_PulsedFileV8(void* record, int32_t level, void*& address) {
  address = buffer_;
  if (level < 0 || level >= Levels_PulsedV8 || !record) {
    Alert_1("Fatal error: Illegal PulsedV8.Tree level!");
    return false;
  }
  version_ = 8;
  const int32_t size = kFileSizes[level];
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
      StateV9ToFileV8_Amplifier(s.AmplState, buffer_ + kAmplStateAt);
      break;
    }
    default: {
      auto& w = *static_cast<V8SweepRecord*>(record);
      w.Flags = uint16_t(w.Flags | 0x0001u | 0x0008u);
      WalkSweepHead_8(w);
      WalkSweepTail_9(w);
      break;
    }
  }
  return true;
}
