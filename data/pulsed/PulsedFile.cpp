// data/pulsed/PulsedFile.cpp
#include "PulsedFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "AmplifierLink.h"
#include "Bytes.h"
#include "MarkerProcs.h"
#include "SettingsRecord.h"
#include "TermIO.h"
#include "TraceExtensions.h"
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

// The fields of a walk through the record codec's procedure variables (whatever mode
// InitProcs_Bytes installed): every store, every series and the root take this way.
struct CodecFields {
  // Set for a walk that writes the file image in buffer_.
  bool writing = false;
  // A text ends at its first zero character. Texts are edited in place (a comment set again, a
  // group reused under a new label), so a shorter text may leave the end of a longer one behind
  // its zero in memory: the file gets zeros there, never the text that was replaced.
  void Text(int32_t o, void* first, int32_t n) {
    ProcessPoly8_Bytes(o, first, n);
    if (!writing || o < 0 || n <= 0 || o + n > kBufferSize) return;
    uint8_t* text = buffer_ + o;
    auto* end = static_cast<uint8_t*>(std::memchr(text, 0, size_t(n)));
    if (end) std::memset(end, 0, size_t(text + n - end));
  }
  void Int32(int32_t o, int32_t& v) { ProcessInt32_Bytes(o, v); }
  void Card32(int32_t o, uint32_t& v) { ProcessCard32_Bytes(o, v); }
  void Int16(int32_t o, int16_t& v) { ProcessInt16_Bytes(o, v); }
  void Set16(int32_t o, uint16_t& v) { ProcessSet16_Bytes(o, v); }
  void Bool(int32_t o, bool& v) { ProcessBool_Bytes(o, v); }
  void Byte(int32_t o, uint8_t& v) { ProcessByte_Bytes(o, v); }
  void Char(int32_t o, char& v) { ProcessChar_Bytes(o, v); }
  void LReal(int32_t o, double& v) { ProcessLReal_Bytes(o, v); }
  void Poly8(int32_t o, void* first, int32_t n) { ProcessPoly8_Bytes(o, first, n); }
  void Poly16(int32_t o, void* first, int32_t n) { ProcessPoly16_Bytes(o, first, n); }
  void Poly64(int32_t o, void* first, int32_t n) { ProcessPoly64_Bytes(o, first, n); }
  void LockIn(LockInParams& p, int32_t o) { qm::TraceExtensions.processLockInParams(p, o); }
};

// The fields of a walk read straight from a file image, in its own or the reversed byte order.
// A tree load converts hundreds of thousands of groups, sweeps and traces: compiled this way the
// walk is a run of plain moves instead of a procedure call per field. It gives exactly what the
// codec's read modes give (the same bounds, a bool from any non-zero byte); a test compares the
// two for every level and both orders. Checked FALSE leaves out the bounds checks, for an image
// known to hold the level's whole file layout (every field of its walk lies inside).
template <bool Swap, bool Checked = true>
struct ImageFields {
  const uint8_t* image;
  int32_t size;
  bool failed = false;

  const uint8_t* At(int32_t o, int64_t bytes) {
    if constexpr (Checked) {
      if (o < 0 || int64_t(o) + bytes > size) {
        failed = true;
        return nullptr;
      }
    }
    return image + o;
  }
  template <class T> void Scalar(int32_t o, T& v) {
    const uint8_t* p = At(o, sizeof(T));
    if (!p) return;
    uint8_t b[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = Swap ? p[sizeof(T) - 1 - i] : p[i];
    std::memcpy(&v, b, sizeof(T));
  }
  template <int W> void Elements(int32_t o, void* first, int32_t n) {
    if (n < 0) {
      failed = true;
      return;
    }
    const uint8_t* p = At(o, int64_t(n) * W);
    if (!p || !first || n == 0) return;
    auto* out = static_cast<uint8_t*>(first);
    if (!Swap || W == 1) {
      std::memcpy(out, p, std::size_t(n) * W);
      return;
    }
    for (int32_t k = 0; k < n; ++k)
      for (int i = 0; i < W; ++i) out[k * W + i] = p[k * W + W - 1 - i];
  }
  void Int32(int32_t o, int32_t& v) { Scalar(o, v); }
  void Card32(int32_t o, uint32_t& v) { Scalar(o, v); }
  void Int16(int32_t o, int16_t& v) { Scalar(o, v); }
  void Set16(int32_t o, uint16_t& v) { Scalar(o, v); }
  void Bool(int32_t o, bool& v) {
    if (const uint8_t* p = At(o, 1)) v = *p != 0;
  }
  void Byte(int32_t o, uint8_t& v) { Scalar(o, v); }
  void Char(int32_t o, char& v) { Scalar(o, v); }
  void LReal(int32_t o, double& v) { Scalar(o, v); }
  void Poly8(int32_t o, void* first, int32_t n) { Elements<1>(o, first, n); }
  void Text(int32_t o, void* first, int32_t n) { Elements<1>(o, first, n); }
  void Poly16(int32_t o, void* first, int32_t n) { Elements<2>(o, first, n); }
  void Poly64(int32_t o, void* first, int32_t n) { Elements<8>(o, first, n); }
  // FALSE when none of n reals at o is above zero (a NaN is not), so they need no closer look;
  // TRUE as well when they do not lie inside the image, which their closer look marks failed.
  bool AnyPositive(int32_t o, int32_t n) {
    if (n < 0 || o < 0 || int64_t(o) + 8 * int64_t(n) > size) return true;
    bool any = false;
    for (int32_t k = 0; k < n; ++k) {
      uint64_t u;
      std::memcpy(&u, image + o + 8 * k, 8);
      if constexpr (Swap) u = __builtin_bswap64(u);
      double v;
      std::memcpy(&v, &u, 8);
      any |= v > 0;
    }
    return any;
  }
};

bool imageWalks_ = true;

// n parameter descriptions of 40 characters from o on: each a name of 32 and a unit of 8.
template <class F>
void Descriptions(F& f, int32_t o, char* first, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    f.Text(o + 40 * k, first + 40 * k, 32);
    f.Text(o + 40 * k + 32, first + 40 * k + 32, 8);
  }
}

template <class F>
void WalkRoot_1(F& f, RootRecord& r) {
  f.Int32(0, r.Version);
  f.Int32(4, r.Flags);
  f.Text(8, r.VersionName, 32);
  f.Text(40, r.SecondText, 80);
  f.Text(120, r.RootText, 400);
  f.LReal(520, r.StartTime);
  f.Int32(528, r.MaxSamples);
  f.Set16(536, r.RepairFlags);
  f.Poly16(544, r.TcEnumerators, 31);
  f.Poly8(608, r.TcKinds, 31);
}

template <class F>
void WalkGroup_2(F& f, GroupRecord& g) {
  f.Int32(0, g.Flags);
  f.Text(4, g.Label, 32);
  f.Text(36, g.Text, 80);
  f.Int32(116, g.ExperimentNumber);
  f.Int32(120, g.GroupCount);
  f.LReal(128, g.MatrixWidth);
  f.LReal(136, g.MatrixHeight);
}

// The lock-in parameters, the embedded amplifier state and the scan record are converted by
// their owners after this walk.
template <class F>
void WalkSeries_3(F& f, SeriesRecord& s) {
  f.Int32(0, s.Flags);
  f.Text(4, s.Label, 32);
  f.Text(36, s.Comment, 80);
  f.Int32(116, s.SeriesCount);
  f.Int32(120, s.NumberSweeps);
  f.Int32(124, s.AmplStateFlag);
  f.Int32(128, s.AmplStateRef);
  f.Int32(132, s.MethodIndex);
  f.LReal(136, s.Time);
  f.LReal(144, s.PageWidth);
  Descriptions(f, 152, s.SwUserParamDescr[0], 2);
  f.Text(312, s.MethodName, 32);
  f.Poly64(344, s.SeUserParams, 4);
  f.LockIn(s.LockIn, 376);
  f.Text(872, s.Username, 80);
  Descriptions(f, 952, s.SeUserParamDescr[0], 4);
  f.Poly64(1120, s.SeUserParams + 4, 4);
  Descriptions(f, 1152, s.SeUserParamDescr[4], 4);
  Descriptions(f, 1408, s.SwUserParamDescr[2], 8);
}

template <class F>
void WalkSweep_4(F& f, SweepRecord& w) {
  f.Int32(0, w.Flags);
  f.Text(4, w.Label, 32);
  f.Int32(36, w.AuxValue);
  f.Int32(40, w.StimCount);
  f.Int32(44, w.SweepCount);
  f.LReal(48, w.Time);
  f.LReal(56, w.Timer);
  f.Poly64(64, w.SwUserParams, 2);
  f.LReal(80, w.PipPressure);
  f.LReal(88, w.RMSNoise);
  f.LReal(96, w.Temperature);
  f.Int32(104, w.OldIntSol);
  f.Int32(108, w.OldExtSol);
  f.Set16(112, w.DigitalIn);
  f.Set16(114, w.SweepKind);
  f.Set16(116, w.DigitalOut);
  f.Poly64(160, w.SwHolding, 16);
  f.Poly64(288, w.SwUserParams + 2, 8);
}

template <class F>
void WalkTrace_5(F& f, TraceRecord& t) {
  f.Int32(0, t.Flags);
  f.Text(4, t.Label, 32);
  f.Int32(36, t.TraceNumber);
  f.Int32(40, t.Data);
  f.Int32(44, t.DataPoints);
  f.Int32(48, t.InternalSolution);
  f.Int32(52, t.AverageCount);
  f.Int32(56, t.LeakTraces);
  f.Int32(60, t.LeakNumber);
  f.Set16(64, t.DataKind);
  f.Bool(66, t.OwnXAxis);
  f.Byte(67, t.Kind);
  f.Byte(68, t.RecordingMode);
  f.Char(69, t.AmplIndex);
  f.Byte(70, t.DataFormat);
  f.Byte(71, t.Ordinary);
  f.LReal(72, t.DataFactor);
  f.LReal(80, t.TimeOffset);
  f.LReal(88, t.ZeroData);
  f.Text(96, t.YUnit, 8);
  f.LReal(104, t.XInterval);
  f.LReal(112, t.XStart);
  f.Text(120, t.XUnit, 8);
  f.LReal(128, t.YRange);
  f.LReal(136, t.YOffset);
  f.LReal(144, t.Bandwidth);
  f.LReal(152, t.PipetteResistance);
  f.LReal(160, t.CellPotential);
  f.LReal(168, t.SealResistance);
  f.LReal(176, t.CSlow);
  f.LReal(184, t.GSeries);
  f.LReal(192, t.RsValue);
  f.LReal(200, t.GLeak);
  f.LReal(208, t.MConductance);
  f.Int32(216, t.DAChannel);
  f.Bool(220, t.ValidYrange);
  f.Char(221, t.SourceKind);
  f.Int16(222, t.SourceNumber);
  f.LReal(224, t.YMin);
  f.LReal(232, t.YMax);
  f.Int32(240, t.AdcChannel);
  f.Int32(244, t.ExternalSolution);
  f.LReal(248, t.Aux248);
  f.LReal(256, t.Aux256);
  f.LReal(264, t.Aux264);
  f.Card32(272, t.DataCRC);
  f.LReal(280, t.Aux280);
  f.Int32(288, t.SecondChannel);
  f.Int32(292, t.InterleaveSize);
  f.Int32(296, t.InterleaveSkip);
  f.Int32(300, t.FirstFrame);
  f.LReal(384, t.XPosition);
  f.LReal(392, t.YPosition);
  f.LReal(400, t.ZPosition);
  f.LReal(408, t.Holding);
  f.Int32(416, t.Enumerator);
  f.Int32(420, t.XTrace);
  f.LReal(424, t.Aux424);
  f.LReal(432, t.Aux432);
  f.Text(440, t.Text440, 32);
  f.Text(472, t.Text472, 32);
  f.LReal(504, t.RawOffset);
}

// Marker times that older files kept in sweeps and traces become markers of the data file.
// Returns FALSE when none was there (the common case: nothing else was touched).
template <class F>
bool ConvertOldMarkers_6(F& f, int32_t offset, int32_t n, const char* prefix, bool numbered) {
  if constexpr (requires { f.AnyPositive(offset, n); }) {
    if (!f.AnyPositive(offset, n)) return false;  // the common case, without the copy below
  }
  double times[10] = {};
  f.Poly64(offset, times, n);
  bool any = false;
  for (int32_t i = 0; i < n; ++i) {
    if (!(times[i] > 0)) continue;
    any = true;
    std::string text = prefix + std::to_string(i + 1);
    int32_t index = 0;
    char error[128] = {};
    if (!AddMarker_MarkerProcs(0, numbered ? i + 1 : 0, times[i], text.c_str(), int(text.size()),
                               index, error))
      WriteAlertLine_TermIO(error);
  }
  return any;
}

// Converts a group, sweep or trace from its image; FALSE when a field fell outside it.
template <bool Swap, bool Checked>
bool ImageToRam(void* record, int32_t level, const uint8_t* image, int32_t size) {
  ImageFields<Swap, Checked> f{image, size};
  bool markers = false;
  switch (level) {
    case GroupLevel_Pulsed: WalkGroup_2(f, *static_cast<GroupRecord*>(record)); break;
    case SweepLevel_Pulsed:
      WalkSweep_4(f, *static_cast<SweepRecord*>(record));
      markers = ConvertOldMarkers_6(f, 120, 4, "SweepMarker-", false);
      break;
    default: {
      auto& t = *static_cast<TraceRecord*>(record);
      WalkTrace_5(f, t);
      markers = ConvertOldMarkers_6(f, 304, 10, "TraceMarker-", true);
      t.WorkFactor = t.DataFactor;
      t.WorkOffset = 0;
      t.TraceCount = 0;
      break;
    }
  }
  // Adding a marker runs the codec for the marker tree: a failure there counts as before.
  return !f.failed && !(markers && qm::CodecFailed());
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
  qm::SetFileToRamFrom(FileToRam_PulsedFile, FileToRamFrom_PulsedFile);
}

namespace {

bool LevelAccepted(void* record, int32_t level) {
  if (level < 0 || level >= Levels_Pulsed || !record) {
    LoadResult_PulsedFile = 3;
    Alert("Fatal error: Illegal Pulsed.Tree level!");
    return false;
  }
  return true;
}

bool WalkedFromImage(int32_t level) {
  return imageWalks_ &&
         (level == GroupLevel_Pulsed || level == SweepLevel_Pulsed || level == TraceLevel_Pulsed);
}

// Converts the record's image (its file size of bytes at image: buffer_ unless the level is
// walked from the image and its checksum is empty) into the cleared record.
bool ImageToRecord(void* record, int32_t level, const uint8_t* image, bool swap) {
  const int32_t size = FileSizes_PulsedFile[level];
  LoadResult_PulsedFile = swap ? 2 : 1;
  for (int32_t l = level + 1; l < Levels_Pulsed; ++l) counters_[l] = 0;
  ++counters_[level];
  bool walked = true;
  if (WalkedFromImage(level)) {
    if (size >= kFileSizes[level])
      walked = swap ? ImageToRam<true, false>(record, level, image, size)
                    : ImageToRam<false, false>(record, level, image, size);
    else
      walked = swap ? ImageToRam<true, true>(record, level, image, size)
                    : ImageToRam<false, true>(record, level, image, size);
  } else {
    CodecFields f;
    InitProcs_Bytes(buffer_, swap ? 1 : 0, size);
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
        WalkRoot_1(f, r);
        break;
      }
      case GroupLevel_Pulsed: WalkGroup_2(f, *static_cast<GroupRecord*>(record)); break;
      case SeriesLevel_Pulsed: {
        auto& s = *static_cast<SeriesRecord*>(record);
        WalkSeries_3(f, s);
        if (s.AmplStateFlag > 0) qm::AmplifierData.fileToState(buffer_ + 472, s.AmplState, swap);
        FileToScan_SECMFiles(buffer_ + 1312, s.Scan, swap);
        break;
      }
      case SweepLevel_Pulsed:
        WalkSweep_4(f, *static_cast<SweepRecord*>(record));
        ConvertOldMarkers_6(f, 120, 4, "SweepMarker-", false);
        break;
      default: {
        auto& t = *static_cast<TraceRecord*>(record);
        WalkTrace_5(f, t);
        InitProcs_Bytes(buffer_, swap ? 1 : 0, size);  // the marker conversion may have moved it
        ConvertOldMarkers_6(f, 304, 10, "TraceMarker-", true);
        t.WorkFactor = t.DataFactor;
        t.WorkOffset = 0;
        t.TraceCount = 0;
        break;
      }
    }
    walked = !qm::CodecFailed();
  }
  // An image outside buffer_ has an empty checksum, which passes the check without a look at
  // the record (a checksum is checked on a copy the check may write to, as ever).
  if (!walked || (image == buffer_ && !ProcessCRC_TreeTools(name_, counters_, level,
                                                            kChecksumAt[level], size, buffer_,
                                                            false))) {
    Alert("Loading Pulsed Tree: CRC error !");
    return false;
  }
  return true;
}

}  // namespace

bool FileToRam_PulsedFile(void* record, int32_t level, int32_t, bool swap) {
  if (!LevelAccepted(record, level)) return false;
  std::memcpy(buffer_, record, size_t(FileSizes_PulsedFile[level]));
  std::memset(record, 0, size_t(ramSizes_[level]));
  return ImageToRecord(record, level, buffer_, swap);
}

bool FileToRamFrom_PulsedFile(void* record, int32_t level, const void* source, int32_t fileSize,
                              bool swap) {
  if (!LevelAccepted(record, level)) return false;
  const int32_t size = FileSizes_PulsedFile[level];
  const auto* bytes = static_cast<const uint8_t*>(source);
  uint32_t checksum = 0;
  if (fileSize >= size) std::memcpy(&checksum, bytes + kChecksumAt[level], 4);
  if (fileSize >= size && checksum == 0 && WalkedFromImage(level))
    return ImageToRecord(record, level, bytes, swap);
  // The image the first entry converts: the file's bytes, and zeros past a shorter record.
  const int32_t n = std::clamp(fileSize, 0, size);
  std::memcpy(buffer_, bytes, size_t(n));
  std::memset(buffer_ + n, 0, size_t(size - n));
  return ImageToRecord(record, level, buffer_, swap);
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
  CodecFields f;
  f.writing = true;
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
      WalkRoot_1(f, r);
      break;
    }
    case GroupLevel_Pulsed: WalkGroup_2(f, *static_cast<GroupRecord*>(record)); break;
    case SeriesLevel_Pulsed: {
      auto& s = *static_cast<SeriesRecord*>(record);
      WalkSeries_3(f, s);
      // The amplifier-state area is written back as it was read, so a stored series keeps it.
      if (s.AmplStateFlag > 0) qm::AmplifierData.stateToFile(s.AmplState, buffer_ + 472);
      ScanToFile_SECMFiles(s.Scan, buffer_ + 1312);
      break;
    }
    case SweepLevel_Pulsed: WalkSweep_4(f, *static_cast<SweepRecord*>(record)); break;
    default: WalkTrace_5(f, *static_cast<TraceRecord*>(record)); break;
  }
  if (qm::CodecFailed()) return false;
  return ProcessCRC_TreeTools(name_, counters_, level, kChecksumAt[level], size, buffer_, true);
}

void RecordInit_PulsedFile(void*, int32_t) {}

namespace qm {
void SetImageWalks_PulsedFile(bool on) { imageWalks_ = on; }
}  // namespace qm
