// data/pulsed/PulsedFile.cpp
#include "PulsedFile.h"

#include <cstring>
#include <string>

#include "Alert.h"
#include "Bytes.h"
#include "MarkerProcs.h"
#include "SettingsRecord.h"
#include "TermIO.h"
#include "TreeTools.h"

int32_t FileSizes_PulsedFile[Levels_Pulsed];
uint8_t LoadResult_PulsedFile;

namespace {

constexpr int32_t kFileSizes[Levels_Pulsed] = {640, 144, 1728, 352, 512};
constexpr int32_t kChecksumAt[Levels_Pulsed] = {532, 124, 1116, 156, 276};
constexpr int32_t kBufferSize = 1728;  // the largest file record
static_assert(sizeof(RootRecord) >= 4 && kBufferSize >= 640, "buffer holds every record");

alignas(16) uint8_t buffer_[kBufferSize];
int32_t ramSizes_[Levels_Pulsed];
int32_t counters_[Levels_Pulsed];
char name_[16];

void Alert(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

void WalkRoot_1(RootRecord& r) {
  ProcessInt32_Bytes(0, r.Version);
  ProcessInt32_Bytes(4, r.Flags);
  ProcessPoly8_Bytes(8, r.VersionName, 32);
  ProcessPoly8_Bytes(40, r.SecondText, 80);
  ProcessPoly8_Bytes(120, r.RootText, 400);
  ProcessLReal_Bytes(520, r.StartTime);
  ProcessInt32_Bytes(528, r.MaxSamples);
  ProcessSet16_Bytes(536, r.RepairFlags);
  ProcessPoly16_Bytes(544, r.TcEnumerators, 31);
  ProcessPoly8_Bytes(608, r.TcKinds, 31);
}

void WalkGroup_2(GroupRecord& g) {
  ProcessInt32_Bytes(0, g.Flags);
  ProcessPoly8_Bytes(4, g.Label, 32);
  ProcessPoly8_Bytes(36, g.Text, 80);
  ProcessInt32_Bytes(116, g.ExperimentNumber);
  ProcessInt32_Bytes(120, g.GroupCount);
  ProcessLReal_Bytes(128, g.MatrixWidth);
  ProcessLReal_Bytes(136, g.MatrixHeight);
}

// The lock-in parameters, the embedded amplifier state and the scan record are converted by
// their owners after this walk.
void WalkSeries_3(SeriesRecord& s) {
  ProcessInt32_Bytes(0, s.Flags);
  ProcessPoly8_Bytes(4, s.Label, 32);
  ProcessPoly8_Bytes(36, s.Comment, 80);
  ProcessInt32_Bytes(116, s.SeriesCount);
  ProcessInt32_Bytes(120, s.NumberSweeps);
  ProcessInt32_Bytes(124, s.AmplStateFlag);
  ProcessInt32_Bytes(128, s.AmplStateRef);
  ProcessInt32_Bytes(132, s.MethodIndex);
  ProcessLReal_Bytes(136, s.Time);
  ProcessLReal_Bytes(144, s.PageWidth);
  ProcessPoly8_Bytes(152, s.SwUserParamDescr[0], 80);
  ProcessPoly8_Bytes(312, s.MethodName, 32);
  ProcessPoly64_Bytes(344, s.SeUserParams, 4);
  ProcessParams_LockIn(s.LockIn, 376);
  ProcessPoly8_Bytes(872, s.Username, 80);
  ProcessPoly8_Bytes(952, s.SeUserParamDescr[0], 160);
  ProcessPoly64_Bytes(1120, s.SeUserParams + 4, 4);
  ProcessPoly8_Bytes(1152, s.SeUserParamDescr[4], 160);
  ProcessPoly8_Bytes(1408, s.SwUserParamDescr[2], 320);
}

void WalkSweep_4(SweepRecord& w) {
  ProcessInt32_Bytes(0, w.Flags);
  ProcessPoly8_Bytes(4, w.Label, 32);
  ProcessInt32_Bytes(36, w.AuxValue);
  ProcessInt32_Bytes(40, w.StimCount);
  ProcessInt32_Bytes(44, w.SweepCount);
  ProcessLReal_Bytes(48, w.Time);
  ProcessLReal_Bytes(56, w.Timer);
  ProcessPoly64_Bytes(64, w.SwUserParams, 2);
  ProcessLReal_Bytes(80, w.PipPressure);
  ProcessLReal_Bytes(88, w.RMSNoise);
  ProcessLReal_Bytes(96, w.Temperature);
  ProcessInt32_Bytes(104, w.OldIntSol);
  ProcessInt32_Bytes(108, w.OldExtSol);
  ProcessSet16_Bytes(112, w.DigitalIn);
  ProcessSet16_Bytes(114, w.SweepKind);
  ProcessSet16_Bytes(116, w.DigitalOut);
  ProcessPoly64_Bytes(160, w.SwHolding, 16);
  ProcessPoly64_Bytes(288, w.SwUserParams + 2, 8);
}

void WalkTrace_5(TraceRecord& t) {
  ProcessInt32_Bytes(0, t.Flags);
  ProcessPoly8_Bytes(4, t.Label, 32);
  ProcessInt32_Bytes(36, t.TraceNumber);
  ProcessInt32_Bytes(40, t.Data);
  ProcessInt32_Bytes(44, t.DataPoints);
  ProcessInt32_Bytes(48, t.InternalSolution);
  ProcessInt32_Bytes(52, t.AverageCount);
  ProcessInt32_Bytes(56, t.LeakTraces);
  ProcessInt32_Bytes(60, t.LeakNumber);
  ProcessSet16_Bytes(64, t.DataKind);
  ProcessBool_Bytes(66, t.OwnXAxis);
  ProcessByte_Bytes(67, t.Kind);
  ProcessByte_Bytes(68, t.RecordingMode);
  ProcessChar_Bytes(69, t.AmplIndex);
  ProcessByte_Bytes(70, t.DataFormat);
  ProcessByte_Bytes(71, t.Ordinary);
  ProcessLReal_Bytes(72, t.DataFactor);
  ProcessLReal_Bytes(80, t.TimeOffset);
  ProcessLReal_Bytes(88, t.ZeroData);
  ProcessPoly8_Bytes(96, t.YUnit, 8);
  ProcessLReal_Bytes(104, t.XInterval);
  ProcessLReal_Bytes(112, t.XStart);
  ProcessPoly8_Bytes(120, t.XUnit, 8);
  ProcessLReal_Bytes(128, t.YRange);
  ProcessLReal_Bytes(136, t.YOffset);
  ProcessLReal_Bytes(144, t.Bandwidth);
  ProcessLReal_Bytes(152, t.PipetteResistance);
  ProcessLReal_Bytes(160, t.CellPotential);
  ProcessLReal_Bytes(168, t.SealResistance);
  ProcessLReal_Bytes(176, t.CSlow);
  ProcessLReal_Bytes(184, t.GSeries);
  ProcessLReal_Bytes(192, t.RsValue);
  ProcessLReal_Bytes(200, t.GLeak);
  ProcessLReal_Bytes(208, t.MConductance);
  ProcessInt32_Bytes(216, t.DAChannel);
  ProcessBool_Bytes(220, t.ValidYrange);
  ProcessChar_Bytes(221, t.SourceKind);
  ProcessInt16_Bytes(222, t.SourceNumber);
  ProcessLReal_Bytes(224, t.YMin);
  ProcessLReal_Bytes(232, t.YMax);
  ProcessInt32_Bytes(240, t.AdcChannel);
  ProcessInt32_Bytes(244, t.ExternalSolution);
  ProcessLReal_Bytes(248, t.Aux248);
  ProcessLReal_Bytes(256, t.Aux256);
  ProcessLReal_Bytes(264, t.Aux264);
  ProcessCard32_Bytes(272, t.DataCRC);
  ProcessLReal_Bytes(280, t.Aux280);
  ProcessInt32_Bytes(288, t.SecondChannel);
  ProcessInt32_Bytes(292, t.InterleaveSize);
  ProcessInt32_Bytes(296, t.InterleaveSkip);
  ProcessInt32_Bytes(300, t.FirstFrame);
  ProcessLReal_Bytes(384, t.XPosition);
  ProcessLReal_Bytes(392, t.YPosition);
  ProcessLReal_Bytes(400, t.ZPosition);
  ProcessLReal_Bytes(408, t.Holding);
  ProcessInt32_Bytes(416, t.Enumerator);
  ProcessInt32_Bytes(420, t.XTrace);
  ProcessLReal_Bytes(424, t.Aux424);
  ProcessLReal_Bytes(432, t.Aux432);
  ProcessPoly8_Bytes(440, t.Text440, 32);
  ProcessPoly8_Bytes(472, t.Text472, 32);
  ProcessLReal_Bytes(504, t.RawOffset);
}

// Marker times that older files kept in sweeps and traces become markers of the data file.
void ConvertOldMarkers_6(int32_t offset, int32_t n, const char* prefix, bool numbered) {
  double times[10] = {};
  ProcessPoly64_Bytes(offset, times, n);
  for (int32_t i = 0; i < n; ++i) {
    if (!(times[i] > 0)) continue;
    std::string text = prefix + std::to_string(i + 1);
    int32_t index = 0;
    char error[128] = {};
    if (!AddMarker_MarkerProcs(0, numbered ? i + 1 : 0, times[i], text.c_str(), int(text.size()),
                               index, error))
      WriteAlertLine_TermIO(error);
  }
}

}  // namespace

bool VersionAccepted_PulsedFile(int32_t version, const char* kind, int32_t olderFrom) {
  if (version == 1000 || version == 9) return true;
  bool older = version >= olderFrom && version < 1000;
  std::string q = older ? "This is an older" : "This is an unknown";
  q += std::string(" \"") + kind + "\"-file version (v" + std::to_string(version) + ").\nLoad anyway?";
  return YesNo_Alert(q.c_str(), int(q.size()), older);
}

void InitModule_PulsedFile() {
  InitModule_Pulsed();
  for (int32_t l = 0; l < Levels_Pulsed; ++l) {
    FileSizes_PulsedFile[l] = kFileSizes[l];
    ramSizes_[l] = RamSizes_Pulsed[l];
    counters_[l] = 0;
  }
  std::strcpy(name_, "Pulsed");
  LoadResult_PulsedFile = 0;
}

bool FileToRam_PulsedFile(void* record, int32_t level, int32_t, bool swap) {
  if (level < 0 || level >= Levels_Pulsed || !record) {
    LoadResult_PulsedFile = 3;
    Alert("Fatal error: Illegal Pulsed.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_PulsedFile[level];
  std::memcpy(buffer_, record, size_t(size));
  std::memset(record, 0, size_t(ramSizes_[level]));
  InitProcs_Bytes(buffer_, swap ? 1 : 0, size);
  LoadResult_PulsedFile = swap ? 2 : 1;
  for (int32_t l = level + 1; l < Levels_Pulsed; ++l) counters_[l] = 0;
  ++counters_[level];
  switch (level) {
    case RootLevel_Pulsed: {
      auto& r = *static_cast<RootRecord*>(record);
      ProcessInt32_Bytes(0, r.Version);
      if (!VersionAccepted_PulsedFile(r.Version, "pul", 10)) {
        LoadResult_PulsedFile = 3;
        Alert("User cancelled loading wrong version !");
        return false;
      }
      InitProcs_Bytes(buffer_, swap ? 1 : 0, size);
      WalkRoot_1(r);
      break;
    }
    case GroupLevel_Pulsed: WalkGroup_2(*static_cast<GroupRecord*>(record)); break;
    case SeriesLevel_Pulsed: {
      auto& s = *static_cast<SeriesRecord*>(record);
      WalkSeries_3(s);
      if (s.AmplStateFlag > 0) FileToState_Amplifier(buffer_ + 472, s.AmplState, swap);
      FileToScan_SECMFiles(buffer_ + 1312, s.Scan, swap);
      break;
    }
    case SweepLevel_Pulsed:
      WalkSweep_4(*static_cast<SweepRecord*>(record));
      ConvertOldMarkers_6(120, 4, "SweepMarker-", false);
      break;
    default: {
      auto& t = *static_cast<TraceRecord*>(record);
      WalkTrace_5(t);
      InitProcs_Bytes(buffer_, swap ? 1 : 0, size);  // the marker conversion may have moved it
      ConvertOldMarkers_6(304, 10, "TraceMarker-", true);
      t.WorkFactor = t.DataFactor;
      t.WorkOffset = 0;
      t.TraceCount = 0;
      break;
    }
  }
  if (qm::CodecFailed() ||
      !ProcessCRC_TreeTools(name_, counters_, level, kChecksumAt[level], size, buffer_, false)) {
    Alert("Loading Pulsed Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile_PulsedFile(void* record, int32_t level, void*& address) {
  address = buffer_;
  if (level < 0 || level >= Levels_Pulsed || !record) {
    Alert("Fatal error: Illegal Pulsed.Tree level!");
    return false;
  }
  const int32_t size = FileSizes_PulsedFile[level];
  std::memset(buffer_, 0, size_t(size));
  InitProcs_Bytes(buffer_, 2, size);
  switch (level) {
    case RootLevel_Pulsed: {
      auto& r = *static_cast<RootRecord*>(record);
      r.Version = 1000;
      int32_t n = Settings_Setup.ShownTraces;
      if (n < 1) n = 1;
      if (n > 32) n = 32;
      for (int32_t i = 0; i < n && i < 31; ++i) {
        // The settings index their trace properties by trace count (1 .. 32).
        r.TcEnumerators[i] = Settings_Setup.TcEnumerator[i + 1];
        r.TcKinds[i] = uint8_t(Settings_Setup.TcKind[i + 1]);
      }
      WalkRoot_1(r);
      break;
    }
    case GroupLevel_Pulsed: WalkGroup_2(*static_cast<GroupRecord*>(record)); break;
    case SeriesLevel_Pulsed: {
      auto& s = *static_cast<SeriesRecord*>(record);
      WalkSeries_3(s);
      // The amplifier-state area is written back as it was read, so a stored series keeps it.
      if (s.AmplStateFlag > 0) StateToFile_Amplifier(s.AmplState, buffer_ + 472);
      ScanToFile_SECMFiles(s.Scan, buffer_ + 1312);
      break;
    }
    case SweepLevel_Pulsed: WalkSweep_4(*static_cast<SweepRecord*>(record)); break;
    default: WalkTrace_5(*static_cast<TraceRecord*>(record)); break;
  }
  if (qm::CodecFailed()) return false;
  return ProcessCRC_TreeTools(name_, counters_, level, kChecksumAt[level], size, buffer_, true);
}

void RecordInit_PulsedFile(void*, int32_t) {}
