#include "Photometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "Alert.h"
#include "DataTreeRecords.h"
#include "Display.h"
#include "ExpBase.h"
#include "LongMath.h"
#include "ModDialogUt.h"
#include "OnlineFit.h"
#include "PhotometryBase.h"
#include "PhotometryHooks.h"
#include "PhotometryPgf.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "SimdLevel.h"
#include "SetupFile.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "TextFile.h"
#include "Tree.h"
#include "VectorReal.h"

DialogRecord Dialog_Photometry = {};

static_assert(sizeof(PhotoParams) <= sizeof Settings_Setup.PhotometrySettings,
              "the photometry settings must fit their block of the settings record");

PhotoParams OldParams_Photometry = {};
char Title_Photometry[32] = "Photometry/Imaging";
uint8_t DebugMode_Photometry = 0;
int32_t WindowMenuIndex_Photometry = -1;
double NextDisplayAD_Photometry = 0;

namespace qm {
PhotometryFrameHooks PhotometryFrame = {};
}

namespace {

using qm::photometry::P;
using qm::photometry::Put;

constexpr int32_t kNoAdc = 17;

StimChannelRecord* Chan(void* channel) { return static_cast<StimChannelRecord*>(channel); }

int32_t ModeOf(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c ? c->PhotometryKind : 0;
}

// The samples a trace holds in memory as 32-bit reals; nullptr for other formats.
float* Samples(TraceRecord* trace) {
  if (trace == nullptr || trace->DataBuffer == nullptr || trace->DataFormat != 2) return nullptr;
  return static_cast<float*>(trace->DataBuffer);
}

TraceRecord* TraceAt(void* sweep, int32_t i) { return static_cast<TraceRecord*>(Get_Tree(sweep, i)); }

bool LoadIfNeeded(void* series, void* sweep, TraceRecord* trace, bool loaded) {
  return loaded || LoadTrace_Display(series, sweep, trace, true);
}

// The first trace of the sweep whose AD source channel records photometry mode `key`.
TraceRecord* FindPhotoTrace(void* stimulation, void* series, void* sweep, int32_t key,
                            bool loaded) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    if (t == nullptr) continue;
    auto* c = Chan(GetTraceADSource_StimDecode(*t, stimulation));
    if (c != nullptr && c->PhotometryKind == key)
      return LoadIfNeeded(series, sweep, t, loaded) ? t : nullptr;
  }
  return nullptr;
}

// The first imaging trace of the sweep with exactly that kind.
TraceRecord* FindImagingTrace(void* series, void* sweep, int32_t kind, bool loaded) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    TraceRecord* t = TraceAt(sweep, i);
    if (t != nullptr && IsImagingTrace_Photometry(*t) && t->SourceNumber == kind)
      return LoadIfNeeded(series, sweep, t, loaded) ? t : nullptr;
  }
  return nullptr;
}

void SetLabel(TraceRecord* trace, const std::string& label) {
  qm::photometry::Put(trace->Label, int(sizeof trace->Label) - 1, label);
}

std::string Rounded(double value) {
  if (!std::isfinite(value)) return "0";
  return std::to_string(static_cast<long long>(std::llround(value)));
}

void InstallRunService() {
  qm::RunServices.photometryEvent = [](const PhotometryParams& event) {
    ExecuteEvent_Photometry(event);
  };
}

}  // namespace

void qm::photometry::Put(char* target, int high, const std::string& text) {
  Assign_Strings(target, high, text.c_str(), int(text.size()));
}

PhotoParams& Params_Photometry() {
  return *std::launder(reinterpret_cast<PhotoParams*>(Settings_Setup.PhotometrySettings));
}

// ---- names and queries ----------------------------------------------------------------------

void GetName_Photometry(int32_t mode, char* text, int high) {
  while (mode > 15) mode -= 5;
  static const char* const kNames[16] = {
      "",         "Photo_W1", "Photo_W2", "Photo_W3", "Photo_R",  "Photo_Ca",
      nullptr,    nullptr,    nullptr,    nullptr,    nullptr,    "Image_W1",
      "Image_W2", "Image_W3", "Image_R",  "Image_Ca"};
  const char* name = mode >= 0 && mode <= 15 && kNames[mode] ? kNames[mode] : "Unknown_Photomode";
  qm::photometry::Put(text, high, name);
}

bool IsPhotoChannel_Photometry(void* channel) {
  const int32_t m = ModeOf(channel);
  return m >= 1 && m <= 5;
}

bool IsImagingChannel_Photometry(void* channel) {
  const int32_t m = ModeOf(channel);
  return m >= 11 && m <= 15;
}

bool IsImagingTrace_Photometry(const TraceRecord& trace) {
  const bool computed = (trace.DataKind & 4u) != 0 || trace.SourceKind == 4;
  return computed && trace.SourceNumber >= 31 && trace.SourceNumber <= 60;
}

void TracesToCreate_Photometry(bool& createRatio, bool& createCa) {
  createRatio = P().CreateRatio;
  createCa = P().CreateCa;
}

double GetDeadTime_Photometry() { return P().DeadTime; }

// ---- settings -------------------------------------------------------------------------------

void InitParams_Photometry(PhotoParams& p, int32_t device) {
  p = PhotoParams{};
  p.Version = 1;
  p.Device = uint8_t(device);
  p.Rmax = 1.0;
  p.Rmin = 0;
  p.Kd = 1.0;
  p.RoiRange = 1.0;
  const bool imaging = Settings_Setup.ImagingKind > 0;
  p.CreateW1 = p.CreateW2 = p.CreateW3 = imaging;
  p.CreateRatio = p.CreateCa = false;
  p.CameraTrigger = 11;
  p.Adc2Signal = kNoAdc;
  p.Speed = 1;
  p.WaitPeriod = 1.0;
  p.Shutter = 0;
  switch (device) {
    case 1:
      p.DeadTime = 0.002;
      p.FOffset = 1.82;
      p.FSlope = 0.0725;
      p.DegreeOffset = 30.0;
      p.MinVolt = -10;
      p.MaxVolt = 10;
      p.Resting = p.WaveLength0 = 280;
      p.WaveLength1 = 380;
      p.WaveLength2 = 505;
      p.Volt1 = -4.5;
      p.Volt2 = 2.5;
      p.Adc1Signal = 1;
      p.DacFilter = 1;
      Assign_Strings(p.Unit, " nm");
      break;
    case 4:
      p.DeadTime = 0.02;
      p.FOffset = 450.0;
      p.FSlope = -0.021414;
      p.MinVolt = -10;
      p.MaxVolt = 10;
      p.Resting = p.WaveLength0 = 300;
      p.WaveLength1 = 340;
      p.WaveLength2 = 380;
      p.Adc1Signal = 1;
      p.DacFilter = 1;
      Assign_Strings(p.Unit, " nm");
      break;
    case 2:
    case 3:
      p.DeadTime = 0.01;
      p.MinVolt = 0;
      p.MaxVolt = 15;
      p.Adc1Signal = 0;
      p.DacFilter = 0;
      p.CameraTrigger = 1;
      p.Shutter = 2;
      break;
    default:
      p.Adc1Signal = kNoAdc;
      p.DacFilter = 9;
      break;
  }
}

bool ProcessSettings_Photometry(bool) {
  PhotoParams& p = P();
  ProcessInt16_TextFile("Photo_Version", p.Version);
  ProcessLongReal_TextFile("Photo_FOffset", p.FOffset);
  ProcessLongReal_TextFile("Photo_FSlope", p.FSlope);
  ProcessLongReal_TextFile("Photo_DegreeOffset", p.DegreeOffset);
  ProcessLongReal_TextFile("Photo_MinVolt", p.MinVolt);
  ProcessLongReal_TextFile("Photo_MaxVolt", p.MaxVolt);
  ProcessLongReal_TextFile("Photo_Resting", p.Resting);
  ProcessLongReal_TextFile("Photo_WaveLength0", p.WaveLength0);
  ProcessLongReal_TextFile("Photo_WaveLength1", p.WaveLength1);
  ProcessLongReal_TextFile("Photo_WaveLength2", p.WaveLength2);
  ProcessLongReal_TextFile("Photo_Volt1", p.Volt1);
  ProcessLongReal_TextFile("Photo_Volt2", p.Volt2);
  ProcessInt16_TextFile("Photo_Adc1Signal", p.Adc1Signal);
  ProcessInt16_TextFile("Photo_Adc2Signal", p.Adc2Signal);
  ProcessInt16_TextFile("Photo_DacFilter", p.DacFilter);
  ProcessInt16_TextFile("Photo_FilterPos", p.FilterPos);
  ProcessInt16_TextFile("Photo_Speed", p.Speed);
  ProcessByte_TextFile("Photo_Device", p.Device);
  ProcessByte_TextFile("Photo_Shutter", p.Shutter);
  ProcessString_TextFile("Photo_Unit", p.Unit);
  ProcessLongReal_TextFile("Photo_DeadTime", p.DeadTime);
  ProcessLongReal_TextFile("Photo_Rmax", p.Rmax);
  ProcessLongReal_TextFile("Photo_Rmin", p.Rmin);
  ProcessLongReal_TextFile("Photo_Kd", p.Kd);
  ProcessLongReal_TextFile("Photo_Background1", p.Background1);
  ProcessLongReal_TextFile("Photo_Background2", p.Background2);
  ProcessLongReal_TextFile("Photo_Background3", p.Background3);
  ProcessBool_TextFile("Photo_CreateW1", p.CreateW1);
  ProcessBool_TextFile("Photo_CreateW2", p.CreateW2);
  ProcessBool_TextFile("Photo_CreateW3", p.CreateW3);
  ProcessBool_TextFile("Photo_CreateRatio", p.CreateRatio);
  ProcessBool_TextFile("Photo_CreateCa", p.CreateCa);
  ProcessInt16_TextFile("Photo_CameraTrigger", p.CameraTrigger);
  ProcessChar_TextFile("Photo_CalibrationMode", p.CalibrationMode);
  // Files written before the imaging wait period existed read the usual 1 s.
  const int32_t missing = ID_NotFound_TextFile;
  ProcessLongReal_TextFile("Photo_WaitPeriod", p.WaitPeriod);
  if (!ToDisk_TextFile && ID_NotFound_TextFile > missing) p.WaitPeriod = 1.0;
  return ErrorNumber_TextFile == 0;
}

// ---- traces ---------------------------------------------------------------------------------

void StoreParams_Photometry(void* series) {
  auto* s = static_cast<SeriesRecord*>(series);
  if (s == nullptr) return;
  const PhotoParams& p = P();
  static const char* const kNames[6] = {"Photo1_Background", "Photo2_Background",
                                        "Photo3_Background", "PhotoCa_Kd",
                                        "PhotoCa_Rmin",      "PhotoCa_Rmax"};
  const double values[6] = {p.Background1, p.Background2, p.Background3, p.Kd, p.Rmin, p.Rmax};
  for (int k = 0; k < 6; ++k) {
    char* d = s->SeUserParamDescr[k];
    std::memset(d, 0, sizeof s->SeUserParamDescr[k]);
    qm::photometry::Put(d, 31, kNames[k]);  // a 32-character name, then the empty unit
    s->SeUserParams[k] = values[k];
  }
}

namespace {

// The calcium of one block: staged through local arrays so that the loop has a fixed trip
// count and cannot alias the caller's arrays, which lets the compiler vectorise it.
constexpr int32_t kCaBlock = 64;

// The divisions dominate: where the processor has a wider vector unit they run there. The
// kernel is picked at run time (not by an indirect-function resolver, which the loader runs
// before a sanitizer's runtime is up).
__attribute__((always_inline)) inline void CaBlocksBody(const float* w1, const float* w2,
                                                        float* target, int32_t blocks, double kd,
                                                        double rmin, double rmax) {
  for (int32_t k = 0; k < blocks; ++k, w1 += kCaBlock, w2 += kCaBlock, target += kCaBlock) {
    float a[kCaBlock], b[kCaBlock], r[kCaBlock];
    std::memcpy(a, w1, sizeof a);
    std::memcpy(b, w2, sizeof b);
    for (int32_t i = 0; i < kCaBlock; ++i) {
      const double ratio = double(a[i]) / double(b[i]);
      r[i] = float(kd * (ratio - rmin) / (rmax - ratio));
    }
    std::memcpy(target, r, sizeof r);
  }
}

void CaBlocksBaseline(const float* w1, const float* w2, float* target, int32_t blocks, double kd,
                      double rmin, double rmax) {
  CaBlocksBody(w1, w2, target, blocks, kd, rmin, rmax);
}
#if QM_SIMD_X86
QM_TARGET_AVX2 void CaBlocksAvx2(const float* w1, const float* w2, float* target, int32_t blocks,
                                 double kd, double rmin, double rmax) {
  CaBlocksBody(w1, w2, target, blocks, kd, rmin, rmax);
}
QM_TARGET_AVX512 void CaBlocksAvx512(const float* w1, const float* w2, float* target,
                                     int32_t blocks, double kd, double rmin, double rmax) {
  CaBlocksBody(w1, w2, target, blocks, kd, rmin, rmax);
}
#endif

void CaBlocks(const float* w1, const float* w2, float* target, int32_t blocks, double kd,
              double rmin, double rmax) {
#if QM_SIMD_X86
  switch (qm::simd::Best()) {
    case qm::simd::Level::kAvx512: CaBlocksAvx512(w1, w2, target, blocks, kd, rmin, rmax); return;
    case qm::simd::Level::kAvx2: CaBlocksAvx2(w1, w2, target, blocks, kd, rmin, rmax); return;
    default: break;
  }
#endif
  CaBlocksBaseline(w1, w2, target, blocks, kd, rmin, rmax);
}

}  // namespace

void ComputeCa_Photometry(const float* w1, const float* w2, float* target, int32_t count) {
  if (w1 == nullptr || w2 == nullptr || target == nullptr) return;
  const PhotoParams& p = P();
  const double kd = p.Kd, rmin = p.Rmin, rmax = p.Rmax;
  const int32_t blocks = count > 0 ? count / kCaBlock : 0;
  CaBlocks(w1, w2, target, blocks, kd, rmin, rmax);
  for (int32_t i = blocks * kCaBlock; i < count; ++i) {
    const double r = double(w1[i]) / double(w2[i]);
    target[i] = float(kd * (r - rmin) / (rmax - r));
  }
}

void FillImagingTraceFields_Photometry(void* sweep, TraceRecord* trace, void* stimulation,
                                       void* daSource, int32_t roi, int32_t mode, double xStart,
                                       double xInterval, int32_t kind) {
  if (trace == nullptr) return;
  const int32_t cycles = GetCyclesPerSweep_PhotometryPgf(daSource);
  const int32_t frames = cycles * GetFramesPerCycle_PhotometryPgf(stimulation, daSource);
  const int32_t number = sweep ? static_cast<SweepRecord*>(sweep)->SweepCount : 1;
  trace->FirstFrame = frames * (number - 1);
  trace->SourceNumber = int16_t(kind);
  trace->DataPoints = cycles;
  trace->XStart = xStart;
  trace->XInterval = xInterval;
  qm::photometry::Put(trace->XUnit, int(sizeof trace->XUnit) - 1, "s");
  trace->ZeroData = 0;
  std::string label;
  const PhotoParams& p = P();
  if (mode == 14) {
    label = "Ratio";
    trace->YUnit[0] = 0;
    trace->YRange = 10.024;
  } else if (mode == 15) {
    label = "Ca";
    qm::photometry::Put(trace->YUnit, int(sizeof trace->YUnit) - 1, "M");
    trace->YRange = 0.0001024;
  } else {
    label = "W" + Rounded(GetImagingWavelength_PhotometryPgf(stimulation, mode));
    trace->YUnit[0] = 0;
    if (DebugMode_Photometry < 2)
      trace->YRange = p.RoiRange == 0 ? 16384 : p.RoiRange;
    else
      trace->YRange = 1.024 * double(frames + roi);
  }
  SetLabel(trace, label + "_" + std::to_string(roi));
}

void FillTraceFields_Photometry(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                                void* channel) {
  StimChannelRecord* c = Chan(channel);
  if (trace == nullptr || c == nullptr) return;
  auto* stim = static_cast<StimulationRecord*>(stimulation);
  if (IsImagingChannel_Photometry(channel)) {
    StoreParams_Photometry(series);
    void* da = GetTraceDASource_StimDecode(*trace, stimulation);
    const int32_t roi = (c->AdcChannel - 31) / 5 + 1;
    const double interval = stim ? stim->SampleInterval : 0;
    FillImagingTraceFields_Photometry(sweep, trace, stimulation, da, roi, c->PhotometryKind,
                                      -(c->CompressionOffset * interval),
                                      c->CompressionFactor * interval, c->AdcChannel);
    return;
  }
  if (!IsPhotoChannel_Photometry(channel)) return;
  void* da = GetTraceDASource_StimDecode(*trace, stimulation);
  const int32_t mode = c->PhotometryKind;
  if (mode == 4 || mode == 5) {
    trace->XStart = 0.5 * (GetTimePosition_PhotometryPgf(stimulation, da, 1) +
                           GetTimePosition_PhotometryPgf(stimulation, da, 2));
    SetLabel(trace, mode == 4 ? "Ratio" : "Ca");
    trace->YRange = mode == 4 ? 10.024 : 0.0001024;
  } else if (da != nullptr && mode <= Entries_Tree(da)) {
    const auto* segment = static_cast<const StimSegmentRecord*>(Get_Tree(da, mode));
    SetLabel(trace, "W" + Rounded(segment->Voltage));
  }
}

void ComputePhotoTraces_Photometry(void* stimulation, void* channel, void* series, void* sweep,
                                   TraceRecord* trace, int32_t& count, bool loaded) {
  const StimChannelRecord* c = Chan(channel);
  if (c == nullptr || trace == nullptr) return;
  const bool imaging = IsImagingChannel_Photometry(channel);
  int32_t role;
  if (IsPhotoChannel_Photometry(channel)) role = c->PhotometryKind - 1;
  else if (imaging) role = c->PhotometryKind - 11;
  else return;
  if (role > 4) return;
  const PhotoParams& p = P();
  if (role <= 2) {
    const double background = role == 0 ? p.Background1 : role == 1 ? p.Background2 : p.Background3;
    float* x = Samples(trace);
    const int32_t n = trace->LoadedPoints;
    const int32_t k = count < n ? count : n;
    if (x != nullptr && background != 0 && k > 0)
      Offset_VectorReal(x + (n - k), x + (n - k), k, -background);
    StoreParams_Photometry(series);
    return;
  }
  TraceRecord *w1 = nullptr, *w2 = nullptr;
  const std::string kind = imaging ? "Imaging" : "Photo";
  if (imaging) {
    const int32_t group = (trace->SourceNumber - 31) / 5;
    w1 = FindImagingTrace(series, sweep, 31 + 5 * group, loaded);
    if (w1 != nullptr) w2 = FindImagingTrace(series, sweep, 32 + 5 * group, loaded);
  } else {
    w1 = FindPhotoTrace(stimulation, series, sweep, 1, loaded);
    if (w1 != nullptr) w2 = FindPhotoTrace(stimulation, series, sweep, 2, loaded);
  }
  if (w1 == nullptr || w2 == nullptr) {
    WriteAlertLine_TermIO(std::string(Title_Photometry) + ": " + kind +
                          (w1 == nullptr ? "_W1" : "_W2") + " trace not found");
    return;
  }
  float* a = Samples(w1);
  float* b = Samples(w2);
  float* target = Samples(trace);
  if (a == nullptr || b == nullptr || target == nullptr) return;
  int32_t start = 0;
  if (count != 0) {
    count = std::min({count, w1->LoadedPoints, w2->LoadedPoints});
  } else {
    start = trace->LoadedPoints;
    count = w1->LoadedPoints - start;
    // The appended values must fit the trace's buffer and W2's samples.
    const int32_t room = trace->BufferBytes / int32_t(sizeof(float)) - start;
    count = std::min({count, room, w2->LoadedPoints - start});
  }
  if (count < 0) count = 0;
  if (role == 3) Divide_VectorReal(a + start, b + start, target + start, count);
  else ComputeCa_Photometry(a + start, b + start, target + start, count);
  StoreParams_Photometry(series);
}

// ---- module ---------------------------------------------------------------------------------

void InitModule_Photometry() {
  DebugMode_Photometry = 0;
  Assign_Strings(Title_Photometry, "Photometry/Imaging");
  WindowMenuIndex_Photometry = -1;
  NextDisplayAD_Photometry = 0;
  ClearRecord_ModDialogUt(&Dialog_Photometry);
  InitParams_Photometry(OldParams_Photometry, 0);
  qm::ExportHooks.isImagingTrace = IsImagingTrace_Photometry;
  qm::ExportHooks.imagingWavelength = ImagingTraceWavelength_Photometry;
  qm::OnlineFitHooks().isImagingTrace = IsImagingTrace_Photometry;
  qm::OnlineFitHooks().imagingWavelength = ImagingTraceWavelength_Photometry;
  qm::InstallPhotometryHooks();
  InstallRunService();
}

// stub: until Photometry is built; no imaging application is linked yet.
void ImagingTargetSelected_Photometry(const TraceRecord*, double) {}

// stub: until Photometry is built; no imaging application gives wavelengths yet.
double ImagingTraceWavelength_Photometry(const TraceRecord&, int32_t, void*) {
  return NaN_LongMath;
}

// ---- photometry channels of a sequence --------------------------------------------------------

namespace {

StimulationRecord* Stim(void* stimulation) { return static_cast<StimulationRecord*>(stimulation); }
StimChannelRecord* ChannelAt(void* stimulation, int32_t i) {
  return stimulation != nullptr && i >= 1 && i <= Entries_Tree(stimulation)
             ? Chan(Get_Tree(stimulation, i))
             : nullptr;
}
int32_t IndexOf(void* stimulation, void* channel) {
  for (int32_t i = 1; stimulation != nullptr && i <= Entries_Tree(stimulation); ++i)
    if (Get_Tree(stimulation, i) == channel) return i;
  return 0;
}

std::string TooFewSegments(void* da) {
  return "The stimulus has " + std::to_string(Entries_Tree(da)) +
         " segments but requires at least " + std::to_string(Chan(da)->SegmentsPerCycle) + ".";
}

// The channel is the wavelength (camera, in imaging) source of photometry AD channels.
bool ValidDASource(void* da, bool& segmentError, std::string& message) {
  segmentError = false;
  uint16_t member;
  std::string kind;
  if (Settings_Setup.ImagingKind > 0) {
    kind = "Imaging";
    member = ImagingBit_Stim;
  } else if (Settings_Setup.PhotoKind > 0) {
    kind = "Photometry";
    member = WavelengthBit_Stim;
  } else {
    return false;
  }
  if (da == nullptr || !(Chan(da)->StimToDacID & member)) return false;
  if (EnoughSegments_PhotometryPgf(da)) {
    message.clear();
    return true;
  }
  segmentError = true;
  message = kind + ": " + TooFewSegments(da);
  return false;
}

bool FindDASource(void* stimulation, void* channel, void*& da, bool& segmentError, bool search,
                  std::string& message) {
  da = ChannelAt(stimulation, Chan(channel)->LinkChannel);
  bool ok = ValidDASource(da, segmentError, message);
  if (!ok && !segmentError && search) {
    for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
      void* candidate = ChannelAt(stimulation, i);
      if (ValidDASource(candidate, segmentError, message)) {
        da = candidate;
        Chan(channel)->LinkChannel = i;
        ok = true;
        break;
      }
    }
  }
  if (!ok && !segmentError) {
    const std::string use = Settings_Setup.ImagingKind > 0 ? "Wavelength" : Title_Photometry;
    message = "DA channel with activated \"use for " + use + "\" not found!";
  }
  return ok;
}

// The end of segment `count` of the channel in sweep 1 (s from the sweep's start).
double GetTotDuration(void* stimulation, void* channel, int32_t count) {
  double total = 0;
  for (int32_t k = 1; k <= count; ++k) {
    void* g = Get_Tree(channel, k);
    if (g == nullptr) break;
    total += SegmentDuration_StimDecode(1, stimulation, channel, g);
  }
  return total;
}

int32_t SampleCount(double time, double interval) {
  return interval > 0 ? int32_t(std::lround(time / interval)) : 0;
}

// The channel stores one point per cycle: the wavelength channels the mean of their segment
// after the light source settled, ratio and calcium (computed) one point as well.
void SetPhotoDefaults(void* stimulation, void* channel) {
  StimChannelRecord* c = Chan(channel);
  void* da = ChannelAt(stimulation, c->LinkChannel);
  const double si = Stim(stimulation)->SampleInterval;
  double cycle = 0;
  GetCycleLength_PhotometryPgf(stimulation, da, false, cycle);
  c->CompressionFactor = SampleCount(cycle, si);
  c->CompressionMode = 3;
  c->CompressionSkip = 0;
  c->CompressionOffset = 0;
  c->AdcUnit[0] = 0;
  c->LeakStoreMode = 0;
  const int32_t mode = c->PhotometryKind;
  if (mode == 4 || mode == 5) {
    c->AdcMode = 4;
    c->AdcChannel = 0;
    if (mode == 5) std::strcpy(c->AdcUnit, "M");
  } else if (mode >= 1 && mode <= 3) {
    c->AdcMode = 1;
    c->AdcChannel = P().Adc1Signal;
    void* g = da ? Get_Tree(da, mode) : nullptr;
    const double d = g ? SegmentDuration_StimDecode(1, stimulation, da, g) : 0;
    const double end = GetTotDuration(stimulation, da, mode);
    c->CompressionSkip = SampleCount(cycle - (d - P().DeadTime), si);
    c->CompressionOffset = SampleCount(end - cycle, si);
  }
}

bool CheckPhotoChannel(void* stimulation, void* channel, bool requireProperties, bool search,
                       std::string& message) {
  const int32_t mode = ModeOf(channel);
  const int32_t self = IndexOf(stimulation, channel);
  if (mode == 4 || mode == 5) {
    int32_t w2 = 0;
    for (int32_t i = 1; i < self && w2 == 0; ++i)
      if (ModeOf(ChannelAt(stimulation, i)) == 2) w2 = i;
    if (w2 == 0) {
      message = "Preceding \"Photo_W2\" channel not found!";
      return false;
    }
    bool w1 = false;
    for (int32_t i = 1; i < w2 && !w1; ++i) w1 = ModeOf(ChannelAt(stimulation, i)) == 1;
    if (!w1) {
      message = "\"Photo_W1\" channel must precede \"Photo_W2\"!";
      return false;
    }
  }
  void* da = nullptr;
  bool segmentError = false;
  if (!FindDASource(stimulation, channel, da, segmentError, search, message)) return false;
  if (requireProperties && Chan(da)->SegmentsPerCycle < 1) {
    message = std::string(Title_Photometry) + " Properties of the DA-channel are not defined!";
    return false;
  }
  if (mode >= 1 && mode <= 3 && Entries_Tree(da) < mode) {
    const std::string m = std::to_string(mode);
    message = "The stimulus has " + std::to_string(Entries_Tree(da)) +
              " segments but \"Photo_W" + m + "\" requires at least " + m + ".";
    return false;
  }
  Chan(channel)->LinkChannel = IndexOf(stimulation, da);
  SetPhotoDefaults(stimulation, channel);
  return true;
}

}  // namespace

bool ValidStimChannel_Photometry(void* channel, char* message, int high) {
  StimChannelRecord* c = Chan(channel);
  if (c == nullptr || !(c->StimToDacID & WavelengthBit_Stim)) return false;
  if (c->DacMode != 0) {
    bool wrong = false;
    switch (P().Device) {
      case 1:
      case 4:
        if (c->DacMode != 1 || c->DacChannel != P().DacFilter) {
          c->DacMode = 1;
          c->DacChannel = P().DacFilter;
          wrong = true;
        }
        break;
      case 2:
      case 3:
        if (c->DacMode != 2) {
          c->DacMode = 2;
          c->DacChannel = 0;
          wrong = true;
        }
        break;
      default:
        break;
    }
    if (wrong) {
      Put(message, high, "Photometry: Incorrect DA-channel!");
      return false;
    }
  }
  if (EnoughSegments_PhotometryPgf(channel)) return true;
  Put(message, high, "Photometry: " + TooFewSegments(channel));
  return false;
}

bool ValidPhotoChannel_Photometry(void* stimulation, void* channel, bool search, char* message,
                                  int high) {
  if (message != nullptr && high >= 0) message[0] = 0;
  if (!IsPhotoChannel_Photometry(channel) || stimulation == nullptr) return true;
  std::string text;
  const bool ok = CheckPhotoChannel(stimulation, channel, true, search, text);
  if (!ok) Put(message, high, text);
  return ok;
}

bool SetPhotoChannel_Photometry(void* stimulation, void* channel, int32_t mode, bool showAlerts) {
  StimChannelRecord* c = Chan(channel);
  if (c == nullptr || stimulation == nullptr || mode < 1 || mode > 5) return false;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    void* other = Get_Tree(stimulation, i);
    if (other != channel && ModeOf(other) == mode) {
      if (showAlerts) OK_Alert("Photometry: there is already a Photo Channel of this type!");
      return false;
    }
  }
  void* dap = nullptr;
  bool segmentError = false;
  std::string message;
  if (!FindDASource(stimulation, channel, dap, segmentError, true, message)) {
    message.resize(std::min<size_t>(message.size(), 80));
    OK_Alert(message.c_str(), int(message.size()));
    return false;
  }
  StimChannelRecord* da = Chan(dap);
  const int32_t segmentsPerCycle = da->SegmentsPerCycle, cycles = da->CyclesPerSweep;
  const uint8_t adapt = da->AdaptLength;
  const int32_t oldMode = c->PhotometryKind;
  const int16_t oldAdc = c->AdcChannel;
  const uint8_t oldKind = c->AdcMode;
  c->PhotometryKind = mode;
  const bool fresh = segmentsPerCycle < 1;
  if (fresh) {
    da->SegmentsPerCycle = 2;
    da->CyclesPerSweep = 0;
    da->RowsToRead = 0;
    da->BinIndex = 0;
    da->AdaptLength = 1;
  }
  if (CheckPhotoChannel(stimulation, channel, false, true, message)) {
    if (fresh) Show_PhotometryPgf();
    return true;
  }
  OK_Alert(message.c_str(), int(message.size()));
  da->SegmentsPerCycle = segmentsPerCycle;
  da->CyclesPerSweep = cycles;
  da->AdaptLength = adapt;
  c->PhotometryKind = oldMode;
  c->AdcChannel = oldAdc;
  c->AdcMode = oldKind;
  return false;
}

bool AdjustStimulus_Photometry(void* stimulation, char* message, int high) {
  return AdjustStimulus_PhotometryPgf(stimulation, message, high);
}

// stub: until Photometry is built; no camera, no frames to count.
void ImagingSweepStart_Photometry() {}
// stub: until Photometry is built; no camera, nothing to wait for.
bool ImagingSweepAcquired_Photometry(bool) { return true; }
// stub: until Photometry is built; no camera, nothing to wait for.
bool ImagingSeriesAcquired_Photometry() { return true; }
// stub: until Photometry is built; no camera runs.
void ImagingStopAcquisition_Photometry() {}
// stub: until Photometry is built; no frames to copy.
bool ImagingProcessData_Photometry(bool) { return true; }
// stub: until Photometry is built; the imaging link is never on.
void ImagingTerminated_Photometry() {}
// stub: until Photometry is built; the imaging recomputation comes with the ROI traces.
void RecomputeMarked_Photometry() {}
// stub: until Photometry is built; the imaging recomputation comes with the ROI traces.
void ReloadROI_Photometry() {}
// stub: until Photometry is built; the histograms come with the ROI traces.
void GetHistograms_Photometry() {}
// stub: until Photometry is built; there is no imaging temporary buffer yet.
void DeleteTempBuffer_Photometry() {}
