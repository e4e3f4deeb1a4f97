/*
 * Runs the photometry and camera-imaging side of data acquisition: it turns wavelength recordings
 * or region-of-interest (ROI) values sent by a separate imaging program into background-corrected
 * W1, W2 and W3 traces, and derives ratio and calcium traces from W1 and W2. Incoming ROI values
 * queue in one shared buffer and are copied, whole cycles at a time, into the sweep that their
 * running frame number selects. A periodic task drives this copying outside acquisition, steps a
 * reload or histogram transfer from series to series, and polls the link. Settings live in a block
 * of the global settings record and are copied into each series that is computed, so that a later
 * recompute can undo the old background. Module initialisation must run first, and the link start
 * must follow before requests reach the imaging program.
 */
#include "Photometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Alert.h"
#include "ControlState.h"
#include "Decode.h"
#include "IOBase.h"
#include "Launch.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "RemoteLink.h"
#include "SetupDialog.h"
#include "TellTaleFile.h"
#include "ControlLink.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "DataTreeRecords.h"
#include "DialogUt.h"
#include "Display.h"
#include "ExpBase.h"
#include "FileIO.h"
#include "LongMath.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "OnlineFit.h"
#include "OsciProcs.h"
#include "PgfPool.h"
#include "PhotometryBase.h"
#include "PhotometryHooks.h"
#include "PhotometryPgf.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "SimdLevel.h"
#include "SetupFile.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TermIO.h"
#include "TextFile.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"
#include "VectorReal.h"

DialogRecord Dialog_Photometry = {};

// Params_Photometry views this block in place as a PhotoParams. A structure that outgrew the block
// would read and write the settings behind it, so growing PhotoParams needs a larger block first.
static_assert(sizeof(PhotoParams) <= sizeof Settings_Setup.PhotometrySettings,
              "the photometry settings must fit their block of the settings record");

PhotoParams OldParams_Photometry = {};
char Title_Photometry[32] = "Photometry/Imaging";
// At 0 the code is quiet. From 1 up it logs its steps; at 2 and 3 ROI reloads are answered by
// simulated values instead of a request, and above 1 simulated values are also fed in during
// acquisition. At 3 these travel over the link as an "Echo" text line rather than by a direct
// call.
uint8_t DebugMode_Photometry = 0;
int32_t WindowMenuIndex_Photometry = -1;
double NextDisplayAD_Photometry = 0;

namespace qm {
PhotometryFrameHooks PhotometryFrame = {};
// These defaults keep the calls valid while no link is running. Because send answers false, a
// reload request made in this state counts as failed and the reload ends. InstallRequests replaces
// all three hooks and InitImagingLink puts the defaults back.
ImagingRequestHooks ImagingRequests = {
    .send = [](const char*, int, bool) { return false; },
    .simulateSeries = [](void*, void*, void*) {},
    .resetSimulation = [] {},
};
}

namespace {

using qm::photometry::P;
using qm::photometry::Put;

// Put into a signal field by InitParams_Photometry where the device has no such input: the second
// signal for every device, the first one only for devices outside 1 to 4.
constexpr int32_t kNoAdc = 17;

StimChannelRecord* Chan(void* channel) { return static_cast<StimChannelRecord*>(channel); }

// A null channel reads as kind 0, which lies outside both the photometry kinds 1 to 5 and the
// imaging kinds 11 to 15. The callers can therefore test a channel without a null check of their
// own.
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

// Passing loaded as true is the caller's statement that the samples are already in memory; nothing
// is read then. With false the display's loader is called, and its failure makes the two finders
// below return nullptr.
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
    // The search ends at the first trace of the right kind, even if its samples cannot be loaded.
    // A second trace of the same kind is not tried as a substitute.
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

// Put takes the highest usable index of the target rather than its size, hence the minus one here
// and at the other fixed arrays.
void SetLabel(TraceRecord* trace, const std::string& label) {
  qm::photometry::Put(trace->Label, int(sizeof trace->Label) - 1, label);
}

// Rounding NaN or infinity to an integer has no defined result, so those read "0". A wavelength of
// 379.6 gives "380".
std::string Rounded(double value) {
  if (!std::isfinite(value)) return "0";
  return std::to_string(static_cast<long long>(std::llround(value)));
}

// The run engine reaches photometry events through this function pointer, so the entry must be set
// before a run that contains such events.
void InstallRunService() {
  qm::RunServices.photometryEvent = [](const PhotometryParams& event) {
    ExecuteEvent_Photometry(event);
  };
}

}  // namespace

void qm::photometry::Put(char* target, int high, const std::string& text) {
  Assign_Strings(target, high, text.c_str(), int(text.size()));
}

// The reference points straight into the settings record: an assignment through it changes the
// live settings at once, with no copy to write back. The static_assert near the top keeps the view
// inside its block.
PhotoParams& Params_Photometry() {
  return *std::launder(reinterpret_cast<PhotoParams*>(Settings_Setup.PhotometrySettings));
}

// ---- names and queries ----------------------------------------------------------------------

void GetName_Photometry(int32_t mode, char* text, int high) {
  while (mode > 15) mode -= 5;
  // The mode has been folded by steps of 5 into the range up to 15 by now, so 16 and 21 both give
  // "Image_W1" and 19 gives "Image_R". Mode 0 gives an empty name, while 6 to 10 and negative
  // modes give "Unknown_Photomode".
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

// A trace needs both marks: flagged as computed, by bit 2 of DataKind or by SourceKind 4, and a
// source number from 31 to 60. That range is six ROIs of five kinds in the order W1, W2, W3,
// ratio, calcium. Source number 37 gives (37 - 31) / 5 = 1 and a remainder of 1, which is W2 of
// the second ROI. Other code indexes arrays by these two numbers and relies on this range test.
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
  // The whole record is reset first, so a field not assigned below, in the common part or under
  // its device, holds its initial value and not a remnant of the device chosen before.
  p = PhotoParams{};
  p.Version = 1;
  p.Device = uint8_t(device);
  p.Rmax = 1.0;
  p.Rmin = 0;
  p.Kd = 1.0;
  p.RoiRange = 1.0;
  const bool imaging = Settings_Setup.ImagingKind > 0;
  // The wavelength traces are switched on by default only with imaging active. Ratio and calcium
  // start switched off for every device.
  p.CreateW1 = p.CreateW2 = p.CreateW3 = imaging;
  p.CreateRatio = p.CreateCa = false;
  p.CameraTrigger = 11;
  p.Adc2Signal = kNoAdc;
  p.Speed = 1;
  p.WaitPeriod = 1.0;
  p.Shutter = 0;
  // Devices 1 and 4 get a calibration, wavelengths and a voltage range, and are driven from the
  // output channel in DacFilter. Devices 2 and 3 get a camera trigger and a shutter output
  // instead. ValidStimChannel_Photometry groups the devices in the same pairs, so a new device has
  // to be added in both places.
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
  // One list serves reading and writing, since the text-file module knows the direction and each
  // call either stores or fetches its field. A key renamed here is therefore no longer found in
  // settings files written under the old name.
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
  // The count of keys not found grows when the call just above finds nothing, so comparing it
  // before and after tells whether this one key was absent. The test applies to reading only; on
  // writing, the user's value must stay as it is.
  if (!ToDisk_TextFile && ID_NotFound_TextFile > missing) p.WaitPeriod = 1.0;
  return ErrorNumber_TextFile == 0;
}

// ---- traces ---------------------------------------------------------------------------------

void StoreParams_Photometry(void* series) {
  // Called after each computation so that the series records the constants its traces were made
  // with. A null series is ignored, which lets the callers pass on what they have.
  auto* s = static_cast<SeriesRecord*>(series);
  if (s == nullptr) return;
  const PhotoParams& p = P();
  static const char* const kNames[6] = {"Photo1_Background", "Photo2_Background",
                                        "Photo3_Background", "PhotoCa_Kd",
                                        "PhotoCa_Rmin",      "PhotoCa_Rmax"};
  // The order is relied on elsewhere: ReadOldAuxParams takes slots 0 to 2 as the backgrounds of
  // W1, W2 and W3, and RecomputeTrace adds them back. Reordering the values would make a recompute
  // undo the wrong background.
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
      // Calcium is kd * (ratio - rmin) / (rmax - ratio), worked out in double and stored as float.
      // With kd 1, rmin 0 and rmax 1, samples 2 and 4 give the ratio 0.5 and the result 1. Nothing
      // is clamped: a ratio above rmax comes out negative, and a zero in the second wavelength
      // ends as NaN.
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
// The always-inlined body is compiled again here under the wider instruction set. Calling this
// function on a processor without that set would stop the program with an illegal instruction, so
// the way in is CaBlocks, which asks for the processor's level first.
QM_TARGET_AVX2 void CaBlocksAvx2(const float* w1, const float* w2, float* target, int32_t blocks,
                                 double kd, double rmin, double rmax) {
  CaBlocksBody(w1, w2, target, blocks, kd, rmin, rmax);
}
QM_TARGET_AVX512 void CaBlocksAvx512(const float* w1, const float* w2, float* target,
                                     int32_t blocks, double kd, double rmin, double rmax) {
  CaBlocksBody(w1, w2, target, blocks, kd, rmin, rmax);
}
#endif

// Each variant runs the same body, so the choice affects speed and not the formula. Levels without
// a case of their own, and builds for other processors, fall through to the baseline.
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

// Works through full blocks of 64 points and finishes the rest one at a time: 150 points are two
// blocks, 0 to 127, and a tail from 128 to 149. The tail repeats the formula of the block kernel,
// so a change to one must be made in the other. A null array or a count of zero or less leaves the
// target alone.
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
  // The number of the sweep's first frame, counted from the start of the series: with 10 cycles of
  // 2 frames, sweep 3 starts at 20 * 2 = 40. CopyImagingDataToTarget finds the sweep for incoming
  // values by this field, so it must agree with the order in which the frames arrive.
  trace->FirstFrame = frames * (number - 1);
  trace->SourceNumber = int16_t(kind);
  trace->DataPoints = cycles;
  trace->XStart = xStart;
  trace->XInterval = xInterval;
  qm::photometry::Put(trace->XUnit, int(sizeof trace->XUnit) - 1, "s");
  trace->ZeroData = 0;
  std::string label;
  const PhotoParams& p = P();
  // Ratio and calcium get fixed labels and display ranges, while a wavelength trace is named by
  // its rounded wavelength and the ROI number, such as "W340_1". A RoiRange of 0 stands for a
  // range of 16384.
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
  // Imaging and photometry channels take different ways. An imaging trace is described completely
  // by FillImagingTraceFields_Photometry, whereas a photometry trace only has its label changed,
  // and for ratio and calcium also its start and range.
  StimChannelRecord* c = Chan(channel);
  if (trace == nullptr || c == nullptr) return;
  auto* stim = static_cast<StimulationRecord*>(stimulation);
  if (IsImagingChannel_Photometry(channel)) {
    StoreParams_Photometry(series);
    void* da = GetTraceDASource_StimDecode(*trace, stimulation);
    // An imaging channel carries the trace's kind number in AdcChannel. The value 42 gives (42 -
    // 31) / 5 + 1 = 3, the third ROI, and is handed on unchanged as the SourceNumber.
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
    // A ratio or calcium point rests on two exposures taken one after the other, so it is placed
    // halfway between the time positions of W1 and W2.
    trace->XStart = 0.5 * (GetTimePosition_PhotometryPgf(stimulation, da, 1) +
                           GetTimePosition_PhotometryPgf(stimulation, da, 2));
    SetLabel(trace, mode == 4 ? "Ratio" : "Ca");
    trace->YRange = mode == 4 ? 10.024 : 0.0001024;
  } else if (da != nullptr && mode <= Entries_Tree(da)) {
    // Segment n of the source channel sets wavelength n, so the channel's mode serves directly as
    // the segment's position and the segment's voltage as the number in the label. A source with
    // fewer segments leaves the label as it was.
    const auto* segment = static_cast<const StimSegmentRecord*>(Get_Tree(da, mode));
    SetLabel(trace, "W" + Rounded(segment->Voltage));
  }
}

namespace {
// One computation of the points of a photometry trace of role 0..4 (W1, W2, W3, ratio,
// calcium), a whole sweep's or a piece's: a wavelength trace's points lose their background in
// place, a ratio or calcium trace's points are made of the wavelength traces' points.
void ComputePoints(int32_t role, float* target, const float* w1, const float* w2, int32_t count) {
  // Background subtraction works in place and therefore is not repeatable: a second pass over the
  // same points would subtract it twice. Callers must hand over each new point once, or add the
  // old background back first, as RecomputeTrace does.
  if (target == nullptr || count <= 0) return;
  const PhotoParams& p = P();
  if (role <= 2) {
    const double background = role == 0 ? p.Background1 : role == 1 ? p.Background2 : p.Background3;
    if (background != 0) Offset_VectorReal(target, target, count, -background);
  } else if (role == 3) {
    Divide_VectorReal(w1, w2, target, count);
  } else {
    ComputeCa_Photometry(w1, w2, target, count);
  }
}
}  // namespace

void ComputePhotoTraces_Photometry(void* stimulation, void* channel, void* series, void* sweep,
                                   TraceRecord* trace, int32_t& count, bool loaded) {
  // The meaning of count depends on the role. For a wavelength trace it is the number of newest
  // points still to be corrected. For ratio and calcium a non-zero count computes from the start
  // of the trace, while 0 asks for the points that W1 has beyond those of this trace; count then
  // returns the number computed.
  const StimChannelRecord* c = Chan(channel);
  if (c == nullptr || trace == nullptr) return;
  const bool imaging = IsImagingChannel_Photometry(channel);
  int32_t role;
  if (IsPhotoChannel_Photometry(channel)) role = c->PhotometryKind - 1;
  else if (imaging) role = c->PhotometryKind - 11;
  else return;
  if (role > 4) return;
  if (role <= 2) {
    float* x = Samples(trace);
    const int32_t n = trace->LoadedPoints;
    const int32_t k = count < n ? count : n;
    // The newest points lie at the end of the loaded samples: with 100 loaded and a count of 10,
    // the points 90 to 99 lose their background. Points corrected on earlier calls stay untouched.
    if (x != nullptr && k > 0) ComputePoints(role, x + (n - k), nullptr, nullptr, k);
    StoreParams_Photometry(series);
    return;
  }
  TraceRecord *w1 = nullptr, *w2 = nullptr;
  const std::string kind = imaging ? "Imaging" : "Photo";
  if (imaging) {
    // The group is the ROI counted from 0, so the partners come from the same ROI. Source number
    // 44 gives group 2, and with it W1 at 41 and W2 at 42.
    const int32_t group = (trace->SourceNumber - 31) / 5;
    w1 = FindImagingTrace(series, sweep, 31 + 5 * group, loaded);
    if (w1 != nullptr) w2 = FindImagingTrace(series, sweep, 32 + 5 * group, loaded);
  } else {
    w1 = FindPhotoTrace(stimulation, series, sweep, 1, loaded);
    if (w1 != nullptr) w2 = FindPhotoTrace(stimulation, series, sweep, 2, loaded);
  }
  // W2 is looked for only after W1 was found, so a missing W1 is the one reported when both are
  // absent. The trace and count stay unchanged on this path.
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
    // With 40 points in this trace and 60 in W1, the points 40 to 59 are computed. LoadedPoints is
    // not advanced here; the caller learns from count how many points were added.
    start = trace->LoadedPoints;
    count = w1->LoadedPoints - start;
    // The appended values must fit the trace's buffer and W2's samples.
    const int32_t room = trace->BufferBytes / int32_t(sizeof(float)) - start;
    count = std::min({count, room, w2->LoadedPoints - start});
  }
  // W1 or W2 may hold fewer points than this trace already has, or the buffer may have no room
  // left. The difference is then negative and is turned into an empty piece.
  if (count < 0) count = 0;
  ComputePoints(role, target + start, a + start, b + start, count);
  StoreParams_Photometry(series);
}

void ComputePhotoPoints_Photometry(void* series, void* channel, float* target, const float* w1,
                                   const float* w2, int32_t count) {
  // The variant for pieces that lie in plain buffers, for photometry channels only. For a
  // wavelength channel the target holds the raw points and is changed in place; for ratio and
  // calcium both wavelength arrays must be given, or nothing is done.
  const StimChannelRecord* c = Chan(channel);
  if (c == nullptr || !IsPhotoChannel_Photometry(channel)) return;
  const int32_t role = c->PhotometryKind - 1;
  if (role < 0 || role > 4 || target == nullptr || count <= 0) return;
  if (role >= 3 && (w1 == nullptr || w2 == nullptr)) return;
  ComputePoints(role, target, w1, w2, count);
  StoreParams_Photometry(series);
}

// ---- module ---------------------------------------------------------------------------------

namespace {
// Declared early because InitModule_Photometry calls them, while the data they reset is defined
// further down in a later stretch of the unnamed namespace.
void ResetImagingData();
void InitImagingLink();
}

void InitModule_Photometry() {
  DebugMode_Photometry = 0;
  Assign_Strings(Title_Photometry, "Photometry/Imaging");
  WindowMenuIndex_Photometry = -1;
  NextDisplayAD_Photometry = 0;
  ClearRecord_ModDialogUt(&Dialog_Photometry);
  InitParams_Photometry(OldParams_Photometry, 0);
  // Export and online fit ask through these pointers whether a trace is an imaging trace and at
  // what wavelength it was taken. Both must get the same pair, or the two would disagree about a
  // trace.
  qm::ExportHooks.isImagingTrace = IsImagingTrace_Photometry;
  qm::ExportHooks.imagingWavelength = ImagingTraceWavelength_Photometry;
  qm::OnlineFitHooks().isImagingTrace = IsImagingTrace_Photometry;
  qm::OnlineFitHooks().imagingWavelength = ImagingTraceWavelength_Photometry;
  qm::InstallPhotometryHooks();
  InstallRunService();
  ResetImagingData();
  InitImagingLink();
}

// ---- photometry channels of a sequence --------------------------------------------------------

namespace {

StimulationRecord* Stim(void* stimulation) { return static_cast<StimulationRecord*>(stimulation); }
// Positions count from 1, as in the tree module. A link of 0, meaning none, or one beyond the last
// channel gives nullptr, which ValidDASource treats as no source.
StimChannelRecord* ChannelAt(void* stimulation, int32_t i) {
  return stimulation != nullptr && i >= 1 && i <= Entries_Tree(stimulation)
             ? Chan(Get_Tree(stimulation, i))
             : nullptr;
}
// Answers 0 if the channel does not belong to the stimulation, a value that ChannelAt in turn maps
// to nullptr.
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
  // Two kinds of failure are told apart: the channel is no source at all, or it is the right
  // source with too few segments. Only the second sets segmentError, and FindDASource uses it to
  // keep this exact message instead of replacing it with a general one.
  segmentError = false;
  uint16_t member;
  std::string kind;
  // Imaging takes precedence when both kinds are switched on, and it changes which flag of the
  // channel is looked at. With neither switched on, no channel qualifies.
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
  // The linked channel is tried first. If it is no source and a search is allowed, the first
  // channel that qualifies is taken and written into LinkChannel, so a call with search can change
  // the stimulation. The pointer in da is to be used only when the answer is true.
  da = ChannelAt(stimulation, Chan(channel)->LinkChannel);
  bool ok = ValidDASource(da, segmentError, message);
  // A linked source with too few segments is not replaced by another one: the search is skipped,
  // and the user is told what is wrong with the channel that was chosen.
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

// Rounds to the nearest whole sample, so 0.02 s at 0.0001 s per sample gives 200. An interval of
// zero or less gives 0 instead of a division by zero.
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
  // One stored point covers one whole cycle: a cycle of 0.02 s sampled every 0.0001 s is reduced
  // by a factor of 200.
  c->CompressionFactor = SampleCount(cycle, si);
  c->CompressionMode = 3;
  c->CompressionSkip = 0;
  c->CompressionOffset = 0;
  c->AdcUnit[0] = 0;
  c->LeakStoreMode = 0;
  const int32_t mode = c->PhotometryKind;
  if (mode == 4 || mode == 5) {
    // Ratio and calcium have no input of their own. They are marked as computed and need no skip
    // or offset, because those stay at the zeros set above.
    c->AdcMode = 4;
    c->AdcChannel = 0;
    if (mode == 5) std::strcpy(c->AdcUnit, "M");
  } else if (mode >= 1 && mode <= 3) {
    c->AdcMode = 1;
    c->AdcChannel = P().Adc1Signal;
    void* g = da ? Get_Tree(da, mode) : nullptr;
    const double d = g ? SegmentDuration_StimDecode(1, stimulation, da, g) : 0;
    const double end = GetTotDuration(stimulation, da, mode);
    // Example: a cycle of 0.020 s, W1 in the first segment of 0.010 s, a dead time of 0.002 s and
    // 0.0001 s per sample. The skip is 0.020 - 0.008 = 0.012 s or 120 samples, which leaves the
    // last 80 of 200 for the mean. The offset is 0.010 - 0.020 s or -100 samples, so that the
    // averaged block ends with the segment.
    c->CompressionSkip = SampleCount(cycle - (d - P().DeadTime), si);
    c->CompressionOffset = SampleCount(end - cycle, si);
  }
}

bool CheckPhotoChannel(void* stimulation, void* channel, bool requireProperties, bool search,
                       std::string& message) {
  // Checks and sets up in one go: on success the link to the source and the compression fields of
  // the channel are rewritten. Calling it on a channel with hand-made compression settings
  // replaces them.
  const int32_t mode = ModeOf(channel);
  const int32_t self = IndexOf(stimulation, channel);
  if (mode == 4 || mode == 5) {
    int32_t w2 = 0;
    // Ratio and calcium are made from traces of earlier channels, so the search covers just the
    // channels in front of this one. It finds W2 first and then demands a W1 in front of that W2,
    // which fixes the order W1, W2, derived.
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
  // Wavelength n is recorded during segment n, so W3 on a stimulus of two segments is refused even
  // if the source itself passed its check.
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
  // A channel with DacMode 0 skips the output test and is checked for its segments alone.
  if (c->DacMode != 0) {
    bool wrong = false;
    switch (P().Device) {
      case 1:
      case 4:
        // A wrong output is corrected in the channel at once, yet this call still answers false
        // with the message. The output has changed by then, so a following check of the same
        // channel passes this part and goes on to the segments.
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
  // A channel of another kind, or a missing stimulation, counts as valid because there is nothing
  // for photometry to object to. The message was emptied before, so callers can test it as well.
  if (!IsPhotoChannel_Photometry(channel) || stimulation == nullptr) return true;
  std::string text;
  const bool ok = CheckPhotoChannel(stimulation, channel, true, search, text);
  if (!ok) Put(message, high, text);
  return ok;
}

bool SetPhotoChannel_Photometry(void* stimulation, void* channel, int32_t mode, bool showAlerts) {
  StimChannelRecord* c = Chan(channel);
  if (c == nullptr || stimulation == nullptr || mode < 1 || mode > 5) return false;
  // Each photometry kind may occur once in a stimulation, since FindPhotoTrace takes the first
  // trace of a kind. The channel itself is left out of the comparison so that its own mode can be
  // set again.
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
  // The fields changed below are remembered here, to be put back if the channel turns out to be
  // unusable in its new mode.
  const int32_t segmentsPerCycle = da->SegmentsPerCycle, cycles = da->CyclesPerSweep;
  const uint8_t adapt = da->AdaptLength;
  const int32_t oldMode = c->PhotometryKind;
  const int16_t oldAdc = c->AdcChannel;
  const uint8_t oldKind = c->AdcMode;
  // The new mode must be in the channel before the check, because CheckPhotoChannel reads the mode
  // from the channel and not from a parameter.
  c->PhotometryKind = mode;
  // A source whose cycle was not defined yet gets a provisional one of two segments, and its
  // property window is opened after success so that the user can complete it. This is also why the
  // check below is told not to require the properties.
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
  // The refused change is taken back field by field, so that the channel shows its former mode and
  // input again and the source its former cycle.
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


// ---- ROI values, reload, histograms and recompute ------------------------------------------

RoiBuffer Roi_Photometry = {};
// The simulated counterpart of the live buffer. Its values are 0, 1, 2 up to 255, set by
// InitImagingLink, and its Processed field counts how many were sent for the current sweep rather
// than how many were copied.
RoiBuffer DebugRoi_Photometry = {};

namespace {

constexpr int32_t kRoiRoom = 255;  // the buffer holds 256 values, messages may fill 255
// Six ROIs of five kinds fill the source numbers 31 to 60 exactly. A higher limit would also need
// a wider range in IsImagingTrace_Photometry and a larger position table in
// CopyImagingDataToTarget.
constexpr int32_t kMaxRois = 6;
constexpr int32_t kMaxCycles = 256;
constexpr int32_t kMaxBins = 1 << 20;  // bins of one histogram

// The imaging temporary block: five slots (W1, W2, W3, R, Ca) of TempCapacity values each.
std::vector<float> TempBlock;
// Counts the values of one slot, so the block holds five times as many. It must change together
// with the block, since Slot computes its address from it.
int32_t TempCapacity = 0;

bool ImagingOn() { return Settings_Setup.ImagingKind != 0; }
TreeHandle* OpenSet() { return State_StimBase.CurrTree; }
bool Executing() { return State_StimBase.AcquiringSeries; }

// The address and the contents of a slot hold only until EnsureTempBuffer enlarges the block or
// DeleteTempBuffer_Photometry frees it. Size the block before keeping such a pointer.
float* Slot(int32_t k) { return TempBlock.data() + size_t(k) * size_t(TempCapacity); }

// Where ROI values of one series go.
struct RoiTarget {
  // The pointers are borrowed from the trees of the open data set and are not owned. GetTargetPtrs
  // looks them up anew for each incoming message or pending batch, so a node deleted in between is
  // not reached through an old pointer.
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  StimulationRecord* stim = nullptr;
  StimChannelRecord* camera = nullptr;  // the DA channel flagged for imaging
  int32_t cameraIndex = 0;              // its position in the stimulation
};

StimulationRecord* StimulationOf(void* sweep) {
  TreeHandle* t = OpenSet();
  if (t == nullptr || sweep == nullptr || t->StimRoot == nullptr) return nullptr;
  // The sweep names its stimulation by a position counted from 1 in the stimulation tree. Zero or
  // a position past the end gives nullptr, so that a damaged or missing link is not followed.
  const int32_t index = static_cast<SweepRecord*>(sweep)->StimCount;
  if (index < 1 || index > Entries_Tree(t->StimRoot)) return nullptr;
  return static_cast<StimulationRecord*>(Get_Tree(t->StimRoot, index));
}

StimChannelRecord* CameraChannel(void* stimulation, int32_t& index) {
  index = 0;
  for (int32_t i = 1; stimulation != nullptr && i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = Chan(Get_Tree(stimulation, i));
    if (c != nullptr && (c->StimToDacID & ImagingBit_Stim)) {
      index = i;
      return c;
    }
  }
  return nullptr;
}

// The target of the series with that series count in the group with that group count.
bool GetTargetPtrs(int32_t groupNumber, int32_t seriesNumber, RoiTarget& target,
                   std::string& error) {
  target = RoiTarget{};
  TreeHandle* t = OpenSet();
  void* root = t != nullptr ? t->DataRoot : nullptr;
  for (int32_t i = 1; root != nullptr && i <= Entries_Tree(root) && !target.group; ++i) {
    auto* g = static_cast<GroupRecord*>(Get_Tree(root, i));
    // Groups and series are matched by the counts stored in their records and not by their
    // positions in the tree. The requests sent to the imaging program carry the same counts.
    if (g != nullptr && g->GroupCount == groupNumber) target.group = g;
  }
  if (target.group == nullptr) {
    error = "group not found";
    return false;
  }
  for (int32_t i = 1; i <= Entries_Tree(target.group) && !target.series; ++i) {
    auto* s = static_cast<SeriesRecord*>(Get_Tree(target.group, i));
    if (s != nullptr && s->SeriesCount == seriesNumber) target.series = s;
  }
  if (target.series == nullptr) {
    error = "series not found";
    return false;
  }
  // The series' stimulation is taken from its first sweep, so a series that has no sweep yet ends
  // with "stimulus not found" below.
  target.stim = StimulationOf(Entries_Tree(target.series) > 0 ? Get_Tree(target.series, 1)
                                                              : nullptr);
  if (target.stim == nullptr) {
    error = "stimulus not found";
    return false;
  }
  target.camera = CameraChannel(target.stim, target.cameraIndex);
  if (target.camera == nullptr) {
    error = "imaging channel not found";
    return false;
  }
  return true;
}

// The camera segment that exposes wavelength k (0 W1, 1 W2, 2 W3).
int32_t ExposureSegment(int32_t k) { return 3 * (k + 1); }

// The exposures of W1, W2 and W3 sit in segments 3, 6 and 9 of the camera cycle. A segment of zero
// length means that this wavelength is not taken.
bool ExposureTaken(void* camera, int32_t k) {
  return DurationNotZero_PhotometryPgf(camera, ExposureSegment(k));
}

// Which of the five trace kinds (W1, W2, W3, R, Ca) a ROI gets.
void KindsPresent(void* camera, bool present[5]) {
  for (int32_t k = 0; k < 3; ++k) present[k] = ExposureTaken(camera, k);
  bool ratio = false, ca = false;
  TracesToCreate_Photometry(ratio, ca);
  // Ratio and calcium are made only when the settings ask for them and both W1 and W2 are exposed,
  // because they are computed from those two.
  present[3] = ratio && present[0] && present[1];
  present[4] = ca && present[0] && present[1];
}

// The frame of wavelength k within a cycle: the exposures taken before it.
int32_t FrameOfKind(void* camera, int32_t k) {
  // Skipped wavelengths send no frame, so the index is not simply k. With W1 and W3 exposed but W2
  // left out, W3 is frame 1 of the cycle.
  int32_t f = 0;
  for (int32_t j = 0; j < k; ++j) f += ExposureTaken(camera, j) ? 1 : 0;
  return f;
}

// Combines ROI and kind into the source number: ROI 3 with kind 1 gives 31 + 10 + 1 = 42.
// Elsewhere it is split again as (n - 31) / 5 and (n - 31) % 5, so the three expressions must stay
// in step.
int32_t RoiKind(int32_t roi, int32_t k) { return 31 + 5 * (roi - 1) + k; }

double Background(int32_t k) {
  const PhotoParams& p = P();
  return k == 0 ? p.Background1 : k == 1 ? p.Background2 : p.Background3;
}

// The block only grows here, and growing discards what it held: the new block is filled with
// zeros. If memory runs out, the block and the capacity are reset together, so that a later call
// tries again instead of trusting the old size.
bool EnsureTempBuffer(int32_t points) {
  if (points <= TempCapacity) return true;
  try {
    TempBlock.assign(size_t(5) * size_t(points), 0.0f);
  } catch (const std::bad_alloc&) {
    TempBlock.clear();
    TempCapacity = 0;
    return false;
  }
  TempCapacity = points;
  return true;
}

// The fields of a ROI trace of kind offset k for ROI `roi` (from 1) in `sweep`.
void FillRoiTrace(const RoiTarget& target, SweepRecord* sweep, TraceRecord* trace, int32_t roi,
                  int32_t k) {
  const double si = target.stim->SampleInterval;
  // The point of a cycle lies in the middle of its wavelength's exposure; ratio and calcium
  // between those of W1 and W2.
  int32_t factor = 0, offset = 0;
  // Compression factor and offset are in samples. Multiplied by the sample interval they give the
  // spacing of the points and the shift of the first one.
  GetImagingCompressionFields_PhotometryPgf(
      target.stim, target.camera, GetCycleDuration_PhotometryPgf(target.stim, target.camera),
      11 + k, factor, offset);
  FillImagingTraceFields_Photometry(sweep, trace, target.stim, target.camera, roi, 11 + k,
                                    -(offset * si), factor * si, RoiKind(roi, k));
  trace->TimeOffset = -(offset * si);
  // This bit, the source kind below and the number from RoiKind are what IsImagingTrace_Photometry
  // looks for. Without them the trace would not be recognised on the next pass and would be laid
  // out a second time.
  trace->DataKind |= 1u << 2;
  trace->DataFormat = 2;
  trace->DAChannel = target.cameraIndex;
  trace->AdcChannel = target.cameraIndex;
  trace->SourceKind = 4;
  trace->SecondChannel = 0;
  double conditioning = 0;
  // Replaces the start that FillImagingTraceFields_Photometry has just set. The start now comes
  // from the sweep's data delay, while the position of the point within its cycle is kept in
  // TimeOffset, so this line must follow that call.
  trace->XStart = DataDelay_StimDecode(sweep->SweepCount, target.stim, conditioning);
  TreeHandle* t = OpenSet();
  // In a data set opened read-only the label gets a leading "#", which tells traces made in memory
  // from those recorded in the file.
  if (t != nullptr && !t->Writable && trace->Label[0] != '#') {
    const std::string label = std::string("#") + trace->Label;
    SetLabel(trace, label);
  }
  Trace_to_TcKind_DialogUt(target.series, sweep, trace, target.stim, true, false);
}

// Writes a new ROI trace with every point "no value".
bool CreateRoiTrace(const RoiTarget& target, SweepRecord* sweep, TraceRecord* trace, int32_t roi,
                    int32_t k) {
  const int32_t cycles = GetCyclesPerSweep_PhotometryPgf(target.camera);
  if (cycles > kMaxCycles) {
    WriteAlertLine_TermIO("Imaging: too many cycles per trace.");
    return false;
  }
  FillRoiTrace(target, sweep, trace, roi, k);
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return false;
  if (useTemp) trace->InTempFile = true;
  // Points start as NaN so that a cycle whose values never arrive can be told from a measured
  // zero.
  std::vector<float> samples(size_t(std::max(cycles, 0)), float(NaN_LongMath));
  trace->DataPoints = trace->LoadedPoints = cycles;
  trace->FirstLoadedPoint = 0;
  // The trace borrows this local vector just for the write. It must be detached again before the
  // function returns, on failure too, or the trace would point at freed memory.
  trace->DataBuffer = samples.data();
  trace->DataHeap = nullptr;
  trace->BufferBytes = cycles * int32_t(sizeof(float));
  trace->ValidYrange = false;
  const bool stored = StoreTrace_DataFile(trace, false, false, true);
  trace->DataBuffer = nullptr;
  trace->LoadedPoints = 0;
  trace->BufferBytes = 0;
  if (!stored) {
    WriteAlertLine_TermIO("Imaging: could not store new Trace.");
    return false;
  }
  // The new trace takes over the mark of its sweep, so that functions working on marked data treat
  // both alike.
  SetMark_Tree(trace, GetMark_Tree(sweep));
  return true;
}

void DropTrace(TreeHandle* t, void* sweep, int32_t position) {
  auto* trace = TraceAt(sweep, position);
  if (trace == nullptr) return;
  // The display keeps pointers to the traces it shows. It has to let go of this one before the
  // node is deleted, and the range test keeps the count inside the display's table.
  if (trace->TraceCount >= 1 && trace->TraceCount <= 36 &&
      State_StimBase.DisplayTraces[trace->TraceCount].Trace == trace)
    FlushTrace_Display(trace->TraceCount);
  // The stored samples are released first, while the record that describes them still exists; the
  // node goes last.
  DeallocateTrace_DataFile(trace);
  void* node = trace;
  Delete_Tree(t->DataTree, node);
}

// Lays out the ROI traces of every sweep of the series for n ROIs: existing imaging traces are
// refilled in order, missing ones added behind the sweep's traces, and imaging traces beyond
// the last one needed removed, so that fewer ROIs than before leave no stale traces.
bool AppendRoiTraces(const RoiTarget& target, int32_t n, std::string& error) {
  TreeHandle* t = OpenSet();
  if (t == nullptr) return false;
  bool present[5];
  KindsPresent(target.camera, present);
  n = std::clamp(n, 0, kMaxRois);
  // The count is recorded in the camera channel, from where PendingTarget later reads how the
  // pending values are laid out.
  target.camera->RoiCount = n;
  const int32_t sweeps = Entries_Tree(target.series);
  // For each sweep, the position of the last imaging trace that was reused or added. Traces behind
  // it are still free to be refilled, and whatever imaging traces remain there at the end are
  // surplus.
  std::vector<int32_t> used(size_t(std::max(sweeps, 0)), 0);
  for (int32_t roi = 1; roi <= n; ++roi) {
    for (int32_t k = 0; k < 5; ++k) {
      if (!present[k]) continue;
      for (int32_t s = 1; s <= sweeps; ++s) {
        auto* sweep = static_cast<SweepRecord*>(Get_Tree(target.series, s));
        int32_t& p = used[size_t(s - 1)];
        int32_t found = 0;
        for (int32_t i = p + 1; i <= Entries_Tree(sweep) && found == 0; ++i) {
          const TraceRecord* candidate = TraceAt(sweep, i);
          if (candidate != nullptr && IsImagingTrace_Photometry(*candidate)) found = i;
        }
        if (found != 0) {
          // Samples of another length or format cannot be written over in place: such a trace
          // gets new ones.
          TraceRecord* trace = TraceAt(sweep, found);
          // Both values are saved before FillRoiTrace overwrites them. They describe the samples
          // on the disk, and their comparison below decides whether the stored block can stay or
          // new samples are needed.
          const int32_t points = trace->DataPoints;
          const uint8_t format = trace->DataFormat;
          FillRoiTrace(target, sweep, trace, roi, k);
          if ((points != trace->DataPoints || format != 2) &&
              !CreateRoiTrace(target, sweep, trace, roi, k)) {
            error = "Imaging: failed to create new ROI-trace";
            return false;
          }
          p = found;
          continue;
        }
        TraceRecord* trace = nullptr;
        if (!AddTrace_TreeTools(t->DataTree, sweep, trace, 0) || trace == nullptr) {
          error = "Imaging: failed to allocate ROI-trace";
          return false;
        }
        if (!CreateRoiTrace(target, sweep, trace, roi, k)) {
          // The node was added before its samples were written. After a failure it is removed
          // again, so that no trace without data stays in the sweep.
          DropTrace(t, sweep, Entries_Tree(sweep));
          error = "Imaging: failed to create new ROI-trace";
          return false;
        }
        p = Entries_Tree(sweep);
      }
    }
  }
  for (int32_t s = 1; s <= sweeps; ++s) {
    void* sweep = Get_Tree(target.series, s);
    // Runs from the back because deleting a trace moves the following ones down by one. Going
    // forward would skip the trace behind each deleted one.
    for (int32_t i = Entries_Tree(sweep); i > used[size_t(s - 1)]; --i) {
      const TraceRecord* trace = TraceAt(sweep, i);
      if (trace != nullptr && IsImagingTrace_Photometry(*trace)) DropTrace(t, sweep, i);
    }
  }
  return true;
}

// Reads the stored samples of a ROI trace into slot k of the temporary block.
bool LoadRoiTrace(void* sweep, TraceRecord* trace, int32_t k, std::string& error) {
  // May enlarge the block and thereby wipe the other slots. Callers that fill several slots depend
  // on their traces being of a length the block already holds.
  if (!EnsureTempBuffer(trace->DataPoints)) {
    error = "Imaging buffer allocation failed";
    return false;
  }
  void* buffer = trace->DataBuffer;
  BufferDescriptor* heap = trace->DataHeap;
  const int32_t bytes = trace->BufferBytes, loaded = trace->LoadedPoints,
                first = trace->FirstLoadedPoint;
  // The trace's own buffer is exchanged for the slot during the read and put back afterwards
  // whether or not the read succeeded, so samples on display are not disturbed.
  trace->DataBuffer = Slot(k);
  trace->DataHeap = nullptr;
  trace->BufferBytes = TempCapacity * int32_t(sizeof(float));
  // A trace without points counts as loaded; there is nothing to read.
  const bool ok = trace->DataPoints <= 0 ||
                  LoadRawTrace_DataFile(sweep, trace, nullptr, trace->DataPoints, 0, false, false);
  trace->DataBuffer = buffer;
  trace->DataHeap = heap;
  trace->BufferBytes = bytes;
  trace->LoadedPoints = loaded;
  trace->FirstLoadedPoint = first;
  if (!ok) error = "Error loading imaging data";
  return ok;
}

// Writes `samples` (the trace's whole point count) over the trace's stored samples.
bool StoreRoiTrace(void* series, void* sweep, TraceRecord* trace, float* samples,
                   std::string& error) {
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return false;
  // The first time a trace goes to the temporary file it has no samples there to write over, so
  // they are added as new ones. Only a trace already living in the file being written is
  // overwritten in place.
  const bool overwrite = !(useTemp && !trace->InTempFile);
  if (useTemp) trace->InTempFile = true;
  void* buffer = trace->DataBuffer;
  BufferDescriptor* heap = trace->DataHeap;
  const int32_t bytes = trace->BufferBytes, loaded = trace->LoadedPoints,
                first = trace->FirstLoadedPoint;
  trace->DataBuffer = samples;
  trace->DataHeap = nullptr;
  // The whole trace is written and not just the changed cycles, so samples must hold DataPoints
  // values. The callers load the stored samples first and change a part of them.
  trace->LoadedPoints = trace->DataPoints;
  trace->FirstLoadedPoint = 0;
  trace->BufferBytes = trace->DataPoints * int32_t(sizeof(float));
  trace->ValidYrange = false;
  GetTraceYrange_DataFile(*trace, samples, trace->DataPoints);
  const bool stored = StoreTrace_DataFile(trace, overwrite, false, true);
  trace->DataBuffer = buffer;
  trace->DataHeap = heap;
  trace->BufferBytes = bytes;
  trace->LoadedPoints = loaded;
  trace->FirstLoadedPoint = first;
  if (!stored) {
    error = "Error storing imaging data";
    return false;
  }
  // The trace's buffer still holds the samples from before the write. The display is asked to load
  // the trace again so that the new values are seen.
  if (!ReloadTrace_Display(series, sweep, trace)) {
    error = "Error reloading imaging data";
    return false;
  }
  return true;
}

void WriteDebug(const std::string& line) {
  if (DebugMode_Photometry >= 1 && DebugMode_Photometry <= 3) WriteLine_TermIO(line);
}

// Copies the whole imaging cycles pending in the live buffer into the ROI traces of the target
// series. running: the sweep being acquired may be among the targets; buffers (when given,
// `bufferCount` entries indexed by trace count) then take its values from their start.
bool CopyImagingDataToTarget(const RoiTarget& target, int32_t n, bool running,
                             float* const* buffers, int32_t bufferCount, int32_t& cycles,
                             std::string& error) {
  RoiBuffer& roi = Roi_Photometry;
  cycles = 0;
  error.clear();
  if (n <= 0) return true;
  n = std::min(n, kMaxRois);
  roi.RoiCount = n;
  const int32_t frames = GetFramesPerCycle_PhotometryPgf(target.stim, target.camera);
  // The values arrive with the ROI running fastest, then the frame, then the cycle. Three ROIs
  // with two frames make 6 values per cycle, so 14 pending values hold two whole cycles, and the
  // last 2 stay in the buffer until their cycle is complete.
  const int32_t perCycle = n * frames;
  if (perCycle <= 0) return true;
  int32_t pending = roi.Pending / perCycle;
  if (pending < 1) return true;
  WriteDebug("CopyImagingData     " + std::to_string(n) + " " + std::to_string(roi.Pending) +
             " " + std::to_string(roi.Processed));
  // An offline batch first lays out the ROI traces, but just once, before its first value is
  // processed. Doing it again for a later piece would refill traces that already hold values.
  if (roi.Offline && roi.Processed == 0 && !AppendRoiTraces(target, n, error)) return false;
  void* first = Entries_Tree(target.series) > 0 ? Get_Tree(target.series, 1) : nullptr;
  if (first == nullptr) {
    error = "no sweep found";
    return false;
  }
  // Positions of the ROI traces, taken from the first sweep for all of them.
  int32_t position[kMaxRois][5] = {};
  int32_t firstImaging = 0;
  for (int32_t i = 1; i <= Entries_Tree(first); ++i) {
    const TraceRecord* t = TraceAt(first, i);
    if (t == nullptr || !IsImagingTrace_Photometry(*t)) continue;
    if (firstImaging == 0) firstImaging = i;
    // The table position is indexed by ROI and kind, both from 0. The range of source numbers
    // accepted by IsImagingTrace_Photometry keeps r at 0 to 5 and k at 0 to 4, and the first trace
    // of a kind wins over later ones.
    const int32_t r = (t->SourceNumber - 31) / 5, k = (t->SourceNumber - 31) % 5;
    if (position[r][k] == 0) position[r][k] = i;
  }
  if (firstImaging == 0) {
    error = "no ROI trace found";
    return false;
  }
  const int32_t perSweep = GetCyclesPerSweep_PhotometryPgf(target.camera);
  if (perSweep <= 0) {
    error = "no ROI trace found";
    return false;
  }
  // The block is sized for a whole sweep before the loop, because the slots of W1 and W2 must
  // still be in place when ratio and calcium are computed from them.
  if (!EnsureTempBuffer(perSweep)) {
    error = "Imaging buffer allocation failed";
    return false;
  }
  const int32_t framesPerSweep = frames * perSweep;
  int32_t s = 1;
  while (pending > 0) {
    const int32_t framesDone = roi.Processed / n;
    // Processed is a running count over the series, so it gives the place in the sweep. With 6
    // values per cycle, 10 cycles per sweep and 48 values processed, the next cycle is number 8 of
    // its sweep. Of 5 pending cycles, 2 go there and the other 3 are handled in the next pass as
    // cycles 0 to 2 of the following sweep.
    const int32_t cycleInSweep = (roi.Processed / perCycle) % perSweep;
    const int32_t now = std::min(pending, perSweep - cycleInSweep);
    SweepRecord* sweep = nullptr;
    bool deleted = false;
    // The search goes on from the sweep found last, since frame numbers only rise. It relies on
    // the sweeps lying in the tree in the order of their first frames.
    for (; s <= Entries_Tree(target.series); ++s) {
      auto* candidate = static_cast<SweepRecord*>(Get_Tree(target.series, s));
      const TraceRecord* lead = TraceAt(candidate, firstImaging);
      if (lead == nullptr || !IsImagingTrace_Photometry(*lead)) continue;
      // The frame belongs before this sweep, yet no earlier sweep claimed it: the sweep it was
      // taken in is no longer in the tree.
      if (framesDone < lead->FirstFrame) {
        deleted = true;
        break;
      }
      if (framesDone < lead->FirstFrame + framesPerSweep) {
        sweep = candidate;
        break;
      }
    }
    if (sweep == nullptr && !deleted) return true;  // its sweep is not there yet
    if (deleted) {
      // The values of a deleted sweep are not stored but are still counted as consumed below, so
      // that the values behind them reach their own sweeps. The function goes on and can answer
      // true with this text set.
      error = "Target sweep of ROI got deleted.";
    } else {
      const bool live = running && sweep == AqDescr_StimRun.Sweep;
      for (int32_t r = 0; r < n; ++r) {
        float* written[5] = {};
        for (int32_t k = 0; k < 5; ++k) {
          if (position[r][k] == 0) continue;
          // Ratio and calcium are computed from the pieces of W1 and W2 written in this same pass.
          // If one of those was skipped, the derived trace is skipped as well.
          if (k >= 3 && (written[0] == nullptr || written[1] == nullptr)) continue;
          TraceRecord* trace = TraceAt(sweep, position[r][k]);
          // The positions come from the first sweep, so a sweep with a different set of traces
          // could have something else at that place. The source number is checked before anything
          // is written.
          if (trace == nullptr || trace->SourceNumber != RoiKind(r + 1, k)) continue;
          float* destination = nullptr;
          if (live && buffers != nullptr) {
            // In this mode each piece goes to the start of the caller's buffer for the trace, and
            // cycles reports how many points it holds. The caller appends them itself.
            if (trace->TraceCount < 0 || trace->TraceCount >= bufferCount) continue;
            destination = buffers[trace->TraceCount];
            cycles = now;
          } else if (live) {
            float* own = Samples(trace);
            if (own == nullptr ||
                trace->BufferBytes / int32_t(sizeof(float)) < cycleInSweep + now)
              continue;
            // Without separate buffers the values go straight into the samples of the running
            // sweep's trace, at the place of their cycle, provided that the buffer reaches that
            // far.
            destination = own + cycleInSweep;
          } else {
            if (trace->DataPoints < cycleInSweep + now) continue;
            // For a stored sweep the old samples are read into the slot, the new cycles are laid
            // over them, and StoreRoiTrace writes the whole trace back. Cycles that came with
            // earlier batches are kept that way.
            if (!LoadRoiTrace(sweep, trace, k, error)) return false;
            destination = Slot(k) + cycleInSweep;
          }
          if (destination == nullptr) continue;
          if (k <= 2) {
            // Picks one value per cycle, at c * perCycle + frame * n + r. With 3 ROIs and 2
            // frames, the second cycle, second frame and third ROI is 6 + 3 + 2 = 11, the last of
            // the first 12 values.
            const int32_t frame = FrameOfKind(target.camera, k);
            if (frame >= frames) continue;
            const double background = Background(k);
            for (int32_t c = 0; c < now; ++c)
              destination[c] =
                  float(double(roi.Values[c * perCycle + frame * n + r]) - background);
          } else if (k == 3) {
            Divide_VectorReal(written[0], written[1], destination, now);
          } else {
            ComputeCa_Photometry(written[0], written[1], destination, now);
          }
          // Set only once the values are in place, because the derived kinds test these pointers
          // to know whether their inputs exist.
          written[k] = destination;
          if (!live && !StoreRoiTrace(target.series, sweep, trace, Slot(k), error)) return false;
        }
      }
      if (DebugMode_Photometry >= 1 && DebugMode_Photometry <= 3) {
        std::string line = "   copy " + std::to_string(now) + " from " +
                           std::to_string(roi.Processed) + " to " + std::to_string(cycleInSweep);
        for (int32_t i = 0; i < std::min(5, now * perCycle); ++i)
          line += " " + std::to_string(roi.Values[i]);
        WriteLine_TermIO(line);
      }
    }
    // The consumed values leave the front of the buffer and the rest moves down, so Values always
    // starts with the first pending value of a cycle. The regions can overlap, hence memmove.
    // Processed grows by the same amount, which moves the next pass on to the following frame.
    const int32_t consumed = now * perCycle;
    roi.Pending -= consumed;
    roi.Processed += consumed;
    std::memmove(roi.Values, roi.Values + consumed, size_t(roi.Pending) * sizeof(float));
    pending -= now;
  }
  return true;
}

void Put80(char* error, int high, const std::string& text) {
  if (error != nullptr && high >= 0) Put(error, high, text);
}

// The live buffer's target and the ROI count its values are laid out with: that of the
// sequence's imaging channel.
bool PendingTarget(RoiTarget& target, int32_t& n) {
  std::string ignored;
  if (!GetTargetPtrs(Roi_Photometry.GroupNumber, Roi_Photometry.SeriesNumber, target, ignored))
    return false;
  n = target.camera->RoiCount;
  return true;
}

// ---- reload, histograms and recompute ----

SeriesRecord* Reload_SeriesPtr = nullptr;
// The tree level selected when the reload began. It sets how far GetNextSeries goes: at the root
// through all groups, at a group to the end of that group, and at a series no further than that
// one.
int32_t Reload_StartLevel = 0;
// The frames expected for the current series. ProcessReloadOperation_Photometry compares it with
// the frames received to decide when to go on to the next one.
int32_t Reload_SeriesImages = 0;
int32_t Reload_Operation = 0;  // 0 reload ROI values, 1 histogram transfer
int32_t Reload_Status = 0;     // 0 done, 1 start, 2 wait, 3 next
// Set by the first message of a histogram transfer and used by the following ones, which only
// carry a start index. TerminateReloading clears both, after which a continuing message is
// refused.
SeriesRecord* Histo_SeriesPtr = nullptr;
StimulationRecord* Histo_SeqPtr = nullptr;
// The user parameters of the series being recomputed, as they were before the first trace was
// written. Slots 0 to 2 are the backgrounds that the stored W traces have lost.
double OldSeAuxParams[4] = {};

constexpr int32_t kReloadDone = 0, kReloadStart = 1, kReloadWait = 2, kReloadNext = 3;

void ResetImagingData() {
  Roi_Photometry = RoiBuffer{};
  DebugRoi_Photometry = RoiBuffer{};
  TempBlock.clear();
  TempBlock.shrink_to_fit();
  TempCapacity = 0;
  Reload_SeriesPtr = nullptr;
  Reload_StartLevel = 0;
  Reload_SeriesImages = 0;
  Reload_Operation = 0;
  Reload_Status = 0;
  Histo_SeriesPtr = nullptr;
  Histo_SeqPtr = nullptr;
  std::fill(std::begin(OldSeAuxParams), std::end(OldSeAuxParams), 0.0);
}

}  // namespace

bool ImagingSetSeriesROI_Photometry(int32_t group, int32_t series, bool offline, int32_t roiCount,
                                    int32_t offset, int32_t count, const float* values,
                                    char* error, int high) {
  Put80(error, high, "");
  RoiBuffer& roi = Roi_Photometry;
  if (!ImagingOn()) {
    Put80(error, high, "not active");
    return false;
  }
  WriteDebug("ImagingSetSeriesROI " + std::to_string(group) + " " + std::to_string(series) + " " +
             std::to_string(offline ? 1 : 0) + " " + std::to_string(roiCount) + " " +
             std::to_string(offset) + " " + std::to_string(count));
  // Group 0 with series 0 addresses no series: it is the request to drop the values still pending.
  if (group == 0 && series == 0) {
    roi.Pending = 0;
    return true;
  }
  RoiTarget target;
  std::string text;
  if (!GetTargetPtrs(group, series, target, text)) {
    Put80(error, high, text);
    return false;
  }
  if (offline && Executing()) {
    Put80(error, high, "offline while acquiring");
    return false;
  }
  if (count < 0 || (count > 0 && values == nullptr)) {
    Put80(error, high, "buffer overflow");
    return false;
  }
  // Offset 0 opens a new batch, and a later piece must continue it without a gap. After two pieces
  // of 60 values the next offset has to be 120, with the same group, series, ROI count and offline
  // flag. A repeated, lost or foreign piece is refused and leaves the buffer as it was.
  if (offset != 0) {
    const char* conflict = group != roi.GroupNumber       ? "group conflict"
                           : series != roi.SeriesNumber   ? "series conflict"
                           : roiCount != roi.RoiCount     ? "ROI count conflict"
                           : offline != roi.Offline       ? "offline conflict"
                           : offset != roi.Total          ? "offset conflict"
                                                          : nullptr;
    if (conflict != nullptr) {
      Put80(error, high, conflict);
      return false;
    }
  } else {
    roi.GroupNumber = group;
    roi.SeriesNumber = series;
    roi.RoiCount = roiCount;
    roi.Offline = offline;
    roi.Pending = roi.Total = roi.Processed = 0;
    StoreParams_Photometry(target.series);
  }
  // Compares with the room left instead of adding to Pending, so that a very large count cannot
  // overflow the sum and slip through.
  if (count > kRoiRoom - roi.Pending) {
    Put80(error, high, "buffer overflow");
    return false;
  }
  std::copy(values, values + count, roi.Values + roi.Pending);
  roi.Pending += count;
  roi.Total += count;
  // During acquisition the values are only queued. The run takes them out through
  // ImagingProcessData_Photometry or ImagingProcessChunk_Photometry, at a moment when the sweep's
  // buffers are its own to write.
  if (Executing()) return true;
  int32_t cycles = 0;
  const bool ok = CopyImagingDataToTarget(target, roiCount, false, nullptr, 0, cycles, text);
  // The text can be set although the answer is true, as when the sweep of some values was deleted
  // and the rest was stored. A caller that wants to know of it must look at the message too.
  Put80(error, high, text);
  return ok;
}

bool ImagingProcessData_Photometry(bool wholeSweep) {
  if (!ImagingOn() || Roi_Photometry.Pending <= 0) return true;
  RoiTarget target;
  int32_t n = 0;
  // A missing target is not treated as an error: the answer is true and the values stay pending.
  // PeriodicTask_Photometry discards them only after an answer of false.
  if (!PendingTarget(target, n)) return true;
  WriteDebug("ImagingProcessData  " + std::to_string(Roi_Photometry.Pending));
  int32_t cycles = 0;
  std::string error;
  const bool ok = CopyImagingDataToTarget(target, n, wholeSweep, nullptr, 0, cycles, error);
  if (!error.empty()) WriteAlertLine_TermIO(error);
  return ok;
}

int32_t ImagingProcessChunk_Photometry(float* const* buffers, int32_t bufferCount, int32_t) {
  if (!ImagingOn() || Roi_Photometry.Pending <= 0 || buffers == nullptr) return 0;
  RoiTarget target;
  int32_t n = 0;
  if (!PendingTarget(target, n)) return 0;
  int32_t cycles = 0;
  std::string error;
  // Passes running as true together with the buffers, so values for the sweep being acquired go to
  // the caller. Pending values of earlier sweeps are still written into their stored traces on the
  // way.
  const bool ok = CopyImagingDataToTarget(target, n, true, buffers, bufferCount, cycles, error);
  if (!error.empty()) WriteAlertLine_TermIO(error);
  WriteDebug("ImagingProcessChunk  " + std::to_string(ok ? cycles : 0));
  return ok ? cycles : 0;
}

bool ImagingSetSeqROI_Photometry(void* stimulation, int32_t roiCount) {
  if (!ImagingOn()) return false;
  int32_t index = 0;
  StimChannelRecord* camera = CameraChannel(stimulation, index);
  if (camera == nullptr) return false;
  // The count is held to the six ROIs for which source numbers exist. The camera channel is the
  // one place the other functions read it from.
  camera->RoiCount = std::clamp(roiCount, 0, kMaxRois);
  return true;
}

void ImagingSetRoiRange_Photometry(double range) {
  WriteDebug("ImagingSetRoiRange  " + std::to_string(range));
  // Takes effect on traces filled from now on, as the display range of their wavelength traces;
  // existing ones keep theirs.
  P().RoiRange = range;
}

void ClearRoiPending_Photometry() { Roi_Photometry.Pending = 0; }

bool CreateTempBuffer_Photometry(int32_t points) { return EnsureTempBuffer(std::max(points, 1)); }

void DeleteTempBuffer_Photometry() {
  TempBlock.clear();
  TempBlock.shrink_to_fit();
  TempCapacity = 0;
}

// ---- histograms, reload and recompute ---------------------------------------------------------

namespace {

std::string ReloadStatusText(int32_t status) {
  switch (status) {
    case kReloadDone: return "   reload_done  ";
    case kReloadStart: return "   reload_start ";
    case kReloadWait: return "   reload_wait  ";
    case kReloadNext: return "   reload_next  ";
    default: return "   reload_???   ";
  }
}

void WriteStatus(const char* tag) { WriteDebug(std::string(tag) + ReloadStatusText(Reload_Status)); }

// Writes a trace whose samples are in memory: over its old samples or appended as new ones.
bool StoreToDisk(TraceRecord* trace, bool overwrite, std::string& error) {
  const auto* samples = static_cast<const float*>(trace->DataBuffer);
  trace->ValidYrange = false;
  if (samples != nullptr) GetTraceYrange_DataFile(*trace, samples, trace->LoadedPoints);
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return false;
  // Samples that so far lie in the data file cannot be overwritten in the temporary one. They are
  // added there as new, and from then on the trace is marked as living in it.
  if (useTemp && !trace->InTempFile) overwrite = false;
  if (useTemp) trace->InTempFile = true;
  if (!StoreTrace_DataFile(trace, overwrite, false, true)) {
    error = std::string(Title_Photometry) + ": could not store Trace";
    return false;
  }
  return true;
}

void DeleteNode(TreePtr tree, void* node) {
  if (node != nullptr) Delete_Tree(tree, node);
}

// The histogram series of the reload's source series, in the last group.
bool HistoCreateSeries(int32_t group, int32_t series, int32_t perSweep, int32_t binWidth,
                       int32_t binCount, std::string& error) {
  TreeHandle* t = OpenSet();
  if (Reload_SeriesPtr == nullptr) {
    error = "Source series is NIL !";
    return false;
  }
  void* root = t != nullptr ? t->DataRoot : nullptr;
  if (root == nullptr || Entries_Tree(root) < 1) {
    error = "There is no Group in the Tree !";
    return false;
  }
  // The new series goes to the end of the tree, in the last group, and not next to its source. The
  // label "Histo" with the group and series number links it back to the source.
  auto* last = static_cast<GroupRecord*>(Get_Tree(root, Entries_Tree(root)));
  bool selectionChanged = false;
  RemoveNonStored_FileIO(last, selectionChanged, true);
  SeriesRecord* histo = nullptr;
  if (!AddSeries_TreeTools(t->DataTree, last, histo, 0) || histo == nullptr) {
    error = "Adding series failed !";
    return false;
  }
  const std::string label = "Histo" + std::to_string(group) + "_" + std::to_string(series);
  Put(histo->Label, int(sizeof histo->Label) - 1, label);
  histo->Time = Reload_SeriesPtr->Time;
  histo->PageWidth = double(binWidth) * double(binCount);
  histo->NumberSweeps = 0;
  // A series needs a stimulation to be displayed like recorded data. This one has no outputs: one
  // computed channel per histogram of a sweep, with a single segment as long as all bins together,
  // so 256 bins of width 4 give 1024.
  auto* stim = static_cast<StimulationRecord*>(Create_Tree(t->StimTree, t->StimRoot));
  if (stim == nullptr) {
    DeleteNode(t->DataTree, histo);
    error = "Adding stimulus failed !";
    return false;
  }
  FillDefaultStimulation_PgfPool(stim, histo->Label);
  stim->SampleInterval = double(binWidth);
  stim->NumberSweeps = 0;
  for (int32_t i = 0; i < perSweep; ++i) {
    auto* channel = static_cast<StimChannelRecord*>(Create_Tree(t->StimTree, stim));
    auto* segment =
        channel != nullptr ? static_cast<StimSegmentRecord*>(Create_Tree(t->StimTree, channel))
                           : nullptr;
    if (segment == nullptr) {
      // What was built so far is removed again from both trees, so a failed start leaves no
      // half-made series or stimulation behind.
      DeleteNode(t->DataTree, histo);
      DeleteNode(t->StimTree, stim);
      error = "Adding channel failed !";
      return false;
    }
    FillDefaultChannel_PgfPool(channel);
    channel->DacMode = 0;
    channel->DacChannel = 0;
    channel->StimToDacID = 0;
    channel->AdcMode = 4;
    channel->AdcChannel = 0;
    channel->AdcUnit[0] = 0;
    FillDefaultStimSegment_PgfPool(stim, segment);
    segment->Duration = double(binWidth) * double(binCount);
  }
  // Published only now that both parts are complete, so the following messages do not find a
  // partly built target.
  Histo_SeriesPtr = histo;
  Histo_SeqPtr = stim;
  return true;
}

int32_t PositionOf(void* parent, void* node) {
  for (int32_t i = 1; parent != nullptr && i <= Entries_Tree(parent); ++i)
    if (Get_Tree(parent, i) == node) return i;
  return 0;
}

// The series' stimulation (of its first sweep) and imaging channel; the frames it holds.
bool SeriesFrames(SeriesRecord* series, StimulationRecord*& stim, StimChannelRecord*& camera,
                  int32_t& frames) {
  stim = StimulationOf(Entries_Tree(series) > 0 ? Get_Tree(series, 1) : nullptr);
  int32_t index = 0;
  camera = CameraChannel(stim, index);
  if (camera == nullptr) return false;
  // Counts the sweeps present in the tree, not those planned: 4 sweeps of 10 cycles with 2 frames
  // are 80 frames.
  frames = Entries_Tree(series) * GetCyclesPerSweep_PhotometryPgf(camera) *
           GetFramesPerCycle_PhotometryPgf(stim, camera);
  return true;
}

GroupRecord* GroupOf(SeriesRecord* series) {
  TreeHandle* t = OpenSet();
  void* root = t != nullptr ? t->DataRoot : nullptr;
  for (int32_t i = 1; root != nullptr && i <= Entries_Tree(root); ++i)
    if (PositionOf(Get_Tree(root, i), series) != 0)
      return static_cast<GroupRecord*>(Get_Tree(root, i));
  return nullptr;
}

// Asks the imaging application for the ROI values (operation 0) or histograms (1) of the
// reload series.
bool RequestSeries() {
  SeriesRecord* series = Reload_SeriesPtr;
  StimulationRecord* stim = nullptr;
  StimChannelRecord* camera = nullptr;
  int32_t frames = 0;
  if (series == nullptr || !SeriesFrames(series, stim, camera, frames)) {
    OK_Alert(Reload_Operation == 0 ? "Relading ROI: target DA-channel not found."
                                   : "Loading histograms: target DA-channel not found.");
    return false;
  }
  // Must be set before the request goes out, because simulated values are delivered inside the
  // call below and the progress check compares against this number.
  Reload_SeriesImages = frames;
  GroupRecord* group = GroupOf(series);
  std::string name = OpenSet() != nullptr ? OpenSet()->DataFileName : "";
  const size_t dot = name.rfind('.');
  // Removes the extension from the last dot on. A dot in first place is part of the name and
  // stays.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  const std::string line = std::string(Reload_Operation == 0 ? "ImagingRecompute "
                                                             : "ImagingComputeHisto ") +
                           "\"" + stim->EntryName + "\", " + std::to_string(frames) + ", " +
                           std::to_string(group != nullptr ? group->GroupCount : 0) + ", " +
                           std::to_string(series->SeriesCount) + ", \"" + name + "\"";
  WriteDebug((Reload_Operation == 0 ? "RequestSeriesROI    " : "RequestHistograms   ") + line);
  if (Reload_Operation == 0 && (DebugMode_Photometry == 2 || DebugMode_Photometry == 3)) {
    WriteDebug("RequestSeriesROI - debug");
    qm::ImagingRequests.simulateSeries(group, series, stim);
    return true;
  }
  // An answer of false makes the caller end the reload, so a line that could not be handed to the
  // link does not leave the program waiting for values.
  return qm::ImagingRequests.send(line.c_str(), int(line.size()), false);
}

// The next marked series after the reload series, within the start level's reach.
bool GetNextSeries() {
  TreeHandle* t = OpenSet();
  if (Reload_StartLevel >= SeriesLevel_Pulsed || t == nullptr || Reload_SeriesPtr == nullptr) {
    WriteDebug("GetNextSeries       done");
    return false;
  }
  void* root = t->DataRoot;
  GroupRecord* group = GroupOf(Reload_SeriesPtr);
  int32_t g = PositionOf(root, group);
  // Starts with the series behind the current one. GroupOf finds the group anew on each call, so
  // no position is carried over from step to step.
  int32_t s = PositionOf(group, Reload_SeriesPtr) + 1;
  while (g >= 1 && g <= Entries_Tree(root)) {
    void* current = Get_Tree(root, g);
    for (; s <= Entries_Tree(current); ++s) {
      void* candidate = Get_Tree(current, s);
      // Unmarked series are passed over. The reload series is moved only after a match, so at the
      // end of the search it still names the last one that was handled.
      if (GetMark_Tree(candidate)) {
        Reload_SeriesPtr = static_cast<SeriesRecord*>(candidate);
        WriteDebug("GetNextSeries       found");
        return true;
      }
    }
    // From the root the search goes on with the first series of the next group; from a group it
    // ends with the group.
    if (Reload_StartLevel != RootLevel_Pulsed) break;
    ++g;
    s = 1;
  }
  WriteDebug("GetNextSeries       done");
  return false;
}

void TerminateReloading() {
  WriteStatus(Reload_Operation == 0 ? "TerminateReloading " : "TerminateHistogram ");
  // Clearing this pointer is what ends the operation, since ReloadRunning_Photometry and
  // AllowNewAction test it. The status, the histogram targets and the display follow, and the task
  // indicator is stopped near the end.
  Reload_SeriesPtr = nullptr;
  Reload_Status = kReloadDone;
  Histo_SeriesPtr = nullptr;
  Histo_SeqPtr = nullptr;
  FlushTraces_Display();
  ReloadLast_OsciProcs();
  UpdateTreeWindow_TreeProcs();
  qm::ControlWindow.stopRunning();
  SetArrowCursor_Mouse();
}

// Whether a reload, transfer or recompute may start now.
bool AllowNewAction() {
  const StateRecord& s = State_StimBase;
  // A running reload shows as a control-window task too; say which.
  if (Reload_SeriesPtr != nullptr) {
    WriteAlertLine_TermIO(Reload_Operation == 0 ? "Cannot compute while reloading ROIs "
                                                : "Cannot compute while transfering histograms ");
    return false;
  }
  if (s.RunningTask || s.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot compute while performing another task such as acquiring! ");
    return false;
  }
  TreeHandle* t = s.CurrTree;
  if (t == nullptr || !t->DataFile.IsOpen || t->DataRoot == nullptr) {
    OK_Alert("No open data file!");
    return false;
  }
  // The remaining tests ask about the selection, so they come after those that make sure a data
  // file and its tree exist.
  if (!TargetHasMarks_TreeProcs()) return false;
  if (t->CurrLevel > SeriesLevel_Pulsed) {
    OK_Alert("Selection must be Root, Group, or Series.");
    return false;
  }
  if (t->Writable) return true;
  // A read-only file does not rule the action out, because the results can be shown without being
  // kept, but the user has to agree first.
  return YesNo_Alert("Data file opened read-only. New ROI values will not be stored. Continue?",
                     true);
}

void StartReload(int32_t operation) {
  if (!AllowNewAction()) return;
  TreeHandle* t = OpenSet();
  qm::StartRunning(operation == 0 ? "reloading ROI" : "histogram transfer");
  SetWatchCursor_Mouse();
  Reload_Operation = operation;
  Reload_StartLevel = t->CurrLevel;
  Reload_SeriesPtr = static_cast<SeriesRecord*>(t->CurrSeries);
  Reload_SeriesImages = 0;
  // With the ROI count at 0, ProcessReloadOperation_Photometry takes the progress as -1, so a
  // series cannot appear complete before its first values have come in.
  Roi_Photometry.RoiCount = 0;
  Roi_Photometry.Pending = 0;
  Roi_Photometry.Processed = 0;
  qm::ImagingRequests.resetSimulation();
  if (Reload_SeriesPtr == nullptr) {
    // Nothing to start from (no series on the selection path): end at once.
    Reload_Status = kReloadDone;
    TerminateReloading();
    return;
  }
  // Nothing is requested here: the periodic task sends the request when it finds the status at
  // start. If the selected series is not marked, the status next makes that task look for the
  // first marked one behind it.
  Reload_Status = GetMark_Tree(Reload_SeriesPtr) ? kReloadStart : kReloadNext;
  WriteStatus(operation == 0 ? "ReloadROI          " : "GetHistograms      ");
}

// The W traces of a recompute get back the background they were recorded with.
void ReadOldAuxParams(const SeriesRecord* series) {
  // Has to run before the first trace of the series is computed, since StoreParams_Photometry then
  // overwrites these parameters with the current settings.
  for (int32_t k = 0; k < 4; ++k) OldSeAuxParams[k] = series->SeUserParams[k];
}

bool Stopped() { return qm::ControlWindow.aborted() || State_StimBase.RunState >= 3; }

bool RecomputeTrace(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                    StimulationRecord* stim) {
  // A ROI trace made from the imaging application's values has no AD channel of its own: it
  // is recomputed as the imaging channel of its kind would be.
  StimChannelRecord roiChannel{};
  // The trace's role is found first, from its source number for a ROI trace and from its channel
  // otherwise. Then the old background is added back, the points are computed with the current
  // settings, and the result is written over the stored samples.
  StimChannelRecord* channel = nullptr;
  int32_t k = -1;
  if (IsImagingTrace_Photometry(*trace)) {
    k = (trace->SourceNumber - 31) % 5;
    roiChannel.PhotometryKind = 11 + k;
    roiChannel.AdcMode = 4;
    channel = &roiChannel;
  } else {
    channel = Chan(GetTraceADSource_StimDecode(*trace, stim));
    if (channel != nullptr && IsPhotoChannel_Photometry(channel)) k = channel->PhotometryKind - 1;
    else if (channel != nullptr && IsImagingChannel_Photometry(channel))
      k = channel->PhotometryKind - 11;
  }
  // A trace of another kind is not an error. It is left alone and the sweep goes on.
  if (k < 0 || k > 4) return true;
  if (!LoadTrace_Display(series, sweep, trace, true) || Samples(trace) == nullptr) return true;
  float* x = Samples(trace);
  int32_t points = trace->LoadedPoints;
  // Brings the points back to their raw values before the current background is subtracted. A
  // stored 12 that was recorded with a background of 2 becomes 14, and with a new background of 5
  // ends as 9.
  if (k <= 2 && OldSeAuxParams[k] != 0) Offset_VectorReal(x, x, points, OldSeAuxParams[k]);
  std::string error;
  if (channel == &roiChannel && k >= 3) {
    // Ratio and calcium of a ROI from its W1 and W2 as they were just stored, read into the
    // imaging block: the display may hold only one of them at a time.
    const int32_t base = trace->SourceNumber - k;
    TraceRecord *w1 = nullptr, *w2 = nullptr;
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
      TraceRecord* t = TraceAt(sweep, i);
      if (t == nullptr || !IsImagingTrace_Photometry(*t)) continue;
      if (t->SourceNumber == base && w1 == nullptr) w1 = t;
      if (t->SourceNumber == base + 1 && w2 == nullptr) w2 = t;
    }
    // Without both wavelengths the derived trace stays as stored and the recompute continues with
    // the next trace.
    if (w1 == nullptr || w2 == nullptr) return true;
    if (!LoadRoiTrace(sweep, w1, 0, error) || !LoadRoiTrace(sweep, w2, 1, error)) {
      WriteAlertLine_TermIO(error);
      return false;
    }
    // The result can be no longer than the shortest of the three traces, so the computation stays
    // inside the loaded samples and both slots.
    points = std::min({points, w1->DataPoints, w2->DataPoints});
    if (k == 3) Divide_VectorReal(Slot(0), Slot(1), x, points);
    else ComputeCa_Photometry(Slot(0), Slot(1), x, points);
    StoreParams_Photometry(series);
  } else {
    // For ratio and calcium the last argument is false, so the W traces are loaded again. Points
    // is passed as the full loaded length, which makes the computation start at the first point.
    ComputePhotoTraces_Photometry(stim, channel, series, sweep, trace, points, k <= 2);
  }
  if (!StoreToDisk(trace, true, error)) {
    if (!error.empty()) WriteAlertLine_TermIO(error);
    return false;
  }
  return true;
}

bool RecomputeSweep(void* group, SeriesRecord* series, SweepRecord* sweep) {
  if (!GetMark_Tree(sweep)) return true;
  if (!DisplaySweep_TreeProcs(group, series, sweep)) return true;
  StimulationRecord* stim = StimulationOf(sweep);
  // Goes through the traces in tree order. The wavelength traces must lie in front of the ratio
  // and calcium traces, because those are computed from the W samples as already corrected and
  // stored.
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i)
    if (TraceRecord* trace = TraceAt(sweep, i); trace && !RecomputeTrace(series, sweep, trace, stim))
      return false;
  return true;
}

bool RecomputeSeries(void* group, SeriesRecord* series) {
  MoveSelection_TreeProcs(group, series, SeriesLevel_Pulsed);
  // Done once for the series and before any sweep, since the first computed trace already replaces
  // the parameters being saved here.
  ReadOldAuxParams(series);
  for (int32_t i = 1; i <= Entries_Tree(series); ++i) {
    if (!RecomputeSweep(group, series, static_cast<SweepRecord*>(Get_Tree(series, i))))
      return false;
    while (State_StimBase.RunState == 1 && !qm::ControlWindow.aborted()) {
    }
    if (Stopped()) return false;
  }
  return true;
}

bool RecomputeGroup(void* root, void* group) {
  MoveSelection_TreeProcs(root, group, GroupLevel_Pulsed);
  for (int32_t i = 1; i <= Entries_Tree(group); ++i)
    if (!RecomputeSeries(group, static_cast<SeriesRecord*>(Get_Tree(group, i)))) return false;
  return true;
}

// The photometry role (0..4) of a trace recorded in a sweep of the stimulation, or -1.
int32_t PhotoRole(TraceRecord* trace, StimulationRecord* stim) {
  if (IsImagingTrace_Photometry(*trace)) return (trace->SourceNumber - 31) % 5;
  StimChannelRecord* channel = Chan(GetTraceADSource_StimDecode(*trace, stim));
  if (channel != nullptr && IsPhotoChannel_Photometry(channel)) return channel->PhotometryKind - 1;
  if (channel != nullptr && IsImagingChannel_Photometry(channel))
    return channel->PhotometryKind - 11;
  return -1;
}

// Why a marked sweep's photometry traces cannot be computed whole (empty: they can): a trace
// stored without points (a wavelength, ratio or calcium trace of a recording that made none)
// has nothing to compute into. Looked at before anything is changed, so that a series is
// computed whole or not at all.
std::string NotComputable(int32_t g, void* group, int32_t se, SeriesRecord* series) {
  for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
    auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
    if (!GetMark_Tree(sweep)) continue;
    StimulationRecord* stim = StimulationOf(sweep);
    for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
      TraceRecord* trace = TraceAt(sweep, i);
      if (trace == nullptr) continue;
      const int32_t k = PhotoRole(trace, stim);
      // The roles are the same as in RecomputeTrace, so the traces examined here are the ones the
      // recompute would write to. Traces of other kinds may be empty without holding anything up.
      if (k < 0 || k > 4 || trace->DataPoints > 0) continue;
      (void)group;
      return std::string(Title_Photometry) + ": trace \"" +
             std::string(trace->Label, strnlen(trace->Label, sizeof trace->Label)) +
             "\" of sweep " + std::to_string(w) + " of series " + std::to_string(se) +
             " of group " + std::to_string(g) +
             " holds no points: nothing was computed (no trace is changed).";
    }
  }
  return std::string();
}

std::string NotComputableGroup(int32_t g, void* group) {
  for (int32_t i = 1; i <= Entries_Tree(group); ++i) {
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, i));
    if (std::string why = NotComputable(g, group, i, series); !why.empty()) return why;
  }
  return std::string();
}

int32_t IndexIn(void* parent, void* child) {
  for (int32_t i = 1; parent != nullptr && i <= Entries_Tree(parent); ++i)
    if (Get_Tree(parent, i) == child) return i;
  return 0;
}

}  // namespace

bool ImagingSetHisto_Photometry(int32_t group, int32_t series, int32_t total, int32_t start,
                                int32_t perSweep, int32_t count, int32_t binWidth,
                                int32_t binCount, double yRange, const int32_t* counts,
                                char* error, int high) {
  Put80(error, high, "");
  if (!ImagingOn()) {
    Put80(error, high, "not active");
    return false;
  }
  if (Executing()) {
    Put80(error, high, "acquiring");
    return false;
  }
  WriteDebug("ImagingSetHisto " + std::to_string(total) + " " + std::to_string(start) + " " +
             std::to_string(count));
  // A ROI has one histogram a sweep, and there are at most six ROIs.
  if (perSweep < 1 || perSweep > kMaxRois) {
    Put80(error, high, "too many histograms per sweep");
    return false;
  }
  // The sizes are checked before any node is created, and the limit on the bins also keeps the
  // size of the sample buffer below within bounds.
  if (binCount < 0 || binCount > kMaxBins || count < 0 || start < 0 || total < 0 ||
      (count > 0 && counts == nullptr)) {
    Put80(error, high, "Adding trace failed !");
    return false;
  }
  std::string text;
  // Index 0 opens a new transfer and with it a new series. A sender that starts again from 0
  // therefore gets a further series and does not write into the one before.
  if (start == 0 &&
      !HistoCreateSeries(group, series, perSweep, binWidth, binCount, text)) {
    Put80(error, high, text);
    return false;
  }
  TreeHandle* t = OpenSet();
  SeriesRecord* histo = Histo_SeriesPtr;
  // A message with nowhere to go leaves the tree as it is.
  if (histo == nullptr || t == nullptr ||
      (start % perSweep != 0 && Entries_Tree(histo) == 0)) {
    Put80(error, high, "no histogram series to continue");
    return false;
  }
  // The sweeps refer to their stimulation by its position in the stimulation tree, so the position
  // is looked up for this message instead of being kept between messages.
  const int32_t stimIndex = PositionOf(t->StimRoot, Histo_SeqPtr);
  // A message that begins in the middle of a sweep continues the last sweep of the series. The
  // test above has made sure that there is one.
  auto* sweep = Entries_Tree(histo) > 0
                    ? static_cast<SweepRecord*>(Get_Tree(histo, Entries_Tree(histo)))
                    : nullptr;
  std::vector<float> samples(size_t(std::max(binCount, 0)));
  int32_t i = start;
  const int32_t* next = counts;
  for (int32_t left = count; left > 0 && i < total; --left, ++i) {
    // With 3 histograms per sweep, the numbers 0 to 2 go to the first sweep and 3 to 5 to the
    // second. The sweep count is raised in the series and its stimulation together, so that both
    // describe the same length.
    if (i % perSweep == 0) {
      if (!AddSweep_TreeTools(t->DataTree, histo, sweep, 0) || sweep == nullptr) {
        Put80(error, high, "Adding sweep failed !");
        return false;
      }
      sweep->StimCount = stimIndex;
      sweep->Time = histo->Time;
      ++histo->NumberSweeps;
      if (Histo_SeqPtr != nullptr) ++Histo_SeqPtr->NumberSweeps;
    }
    TraceRecord* trace = nullptr;
    if (!AddTrace_TreeTools(t->DataTree, sweep, trace, 0) || trace == nullptr) {
      Put80(error, high, "Adding trace failed !");
      return false;
    }
    Put(trace->Label, int(sizeof trace->Label) - 1, "ROI_" + std::to_string(trace->TraceNumber));
    trace->DataKind |= 1u << 2;
    trace->DataFormat = 2;
    trace->DAChannel = 1;
    trace->AdcChannel = 1;
    trace->SourceKind = 4;
    trace->SecondChannel = 0;
    trace->XUnit[0] = 0;
    trace->YUnit[0] = 0;
    trace->XInterval = double(binWidth);
    trace->YRange = yRange;
    for (int32_t b = 0; b < binCount; ++b) samples[size_t(b)] = float(next[b]);
    // The counts of the histograms follow each other without gaps, so the array must hold count
    // times binCount numbers.
    next += binCount;
    trace->DataPoints = trace->LoadedPoints = binCount;
    trace->FirstLoadedPoint = 0;
    // The same local buffer serves one histogram after the other. The trace is written while it
    // borrows the buffer and detached straight afterwards, so the next round can reuse it.
    trace->DataBuffer = samples.data();
    trace->DataHeap = nullptr;
    trace->BufferBytes = binCount * int32_t(sizeof(float));
    Trace_to_TcKind_DialogUt(histo, sweep, trace, Histo_SeqPtr, true, false);
    const bool stored = StoreToDisk(trace, false, text);
    trace->DataBuffer = nullptr;
    trace->LoadedPoints = 0;
    trace->BufferBytes = 0;
    if (!stored) {
      Put80(error, high, text);
      return false;
    }
  }
  // The progress is kept in the ROI buffer, where ProcessReloadOperation_Photometry divides
  // Processed by RoiCount. After this call Pending is the number of histograms still to come and
  // not a number of values in the buffer.
  Roi_Photometry.RoiCount = perSweep;
  Roi_Photometry.Processed = i;
  Roi_Photometry.Pending = total - i;
  WriteDebug("ImagingSetHisto " + std::to_string(total) + " " + std::to_string(start) + " " +
             std::to_string(count) + " - " + std::to_string(Roi_Photometry.Processed) + " " +
             std::to_string(total) + " " + std::to_string(Roi_Photometry.Pending));
  // The histograms are on the disk with the set's trees before the message is answered.
  if (std::string cause; !StoreTrees_StoreEdits(&cause)) Put80(error, high, "not stored: " + cause);
  // The histograms were taken over, so the answer is true even if saving the trees failed; in that
  // case the message carries the cause.
  return true;
}

bool ReloadRunning_Photometry() { return Reload_SeriesPtr != nullptr; }

void ProcessReloadOperation_Photometry() {
  // One step of the reload, taken on each periodic call: start sends the request, wait compares
  // the frames received with those expected, next looks for another marked series, and done cleans
  // up. No step waits for the imaging program, so the user interface keeps running.
  if (Reload_SeriesPtr == nullptr) return;
  if (State_StimBase.RunState == 4 || State_StimBase.RunState == 5) {
    Reload_Status = kReloadDone;
    WriteAlertLine_TermIO(Reload_Operation == 0 ? "Imaging: Recompute aborted"
                                                : "Imaging: Histogram transfer aborted");
  }
  if (Reload_Status != kReloadDone) {
    SetWaitOrWatchCursor_Mouse();
    const RoiBuffer& roi = Roi_Photometry;
    // Converts values into frames: 240 processed values of 3 ROIs are 80 frames. A ROI count of 0
    // means that nothing has arrived, and -1 stays below every expected count, including 0.
    const int32_t framesProcessed = roi.RoiCount == 0 ? -1 : roi.Processed / roi.RoiCount;
    const bool complete = framesProcessed >= Reload_SeriesImages;
    if (DebugMode_Photometry >= 2 && complete) Reload_Status = kReloadNext;
    WriteDebug("PeriodicTask        series_images = " + std::to_string(Reload_SeriesImages) +
               ", processed = " + std::to_string(framesProcessed) + (complete ? " => NEXT" : ""));
    if (Reload_Status == kReloadWait && complete) Reload_Status = kReloadNext;
    if (Reload_Status == kReloadNext) {
      if (GetNextSeries()) {
        // The progress is reset for the new series, or the counts of the finished one would make
        // it look complete at once.
        Roi_Photometry.RoiCount = 0;
        Roi_Photometry.Processed = 0;
        Reload_Status = kReloadStart;
      } else {
        Reload_Status = kReloadDone;
      }
    }
    // Tested after the step to the next series, so finding a series and asking for its values
    // happen in the same call. A request that fails ends the operation.
    if (Reload_Status == kReloadStart)
      Reload_Status = RequestSeries() ? kReloadWait : kReloadDone;
  }
  if (Reload_Status == kReloadDone) TerminateReloading();
}

void ReloadROI_Photometry() { StartReload(0); }

void GetHistograms_Photometry() { StartReload(1); }

void RecomputeMarked_Photometry() {
  if (!AllowNewAction()) return;
  StateRecord& s = State_StimBase;
  TreeHandle* t = s.CurrTree;
  // Kept because the recompute moves the selection while it works; the level at the start is
  // needed for the choice below and for moving back at the end.
  const int32_t level = t->CurrLevel;
  // Every marked sweep is computed whole, or none is changed.
  std::string why;
  if (level == RootLevel_Pulsed) {
    for (int32_t i = 1; why.empty() && i <= Entries_Tree(t->DataRoot); ++i)
      why = NotComputableGroup(i, Get_Tree(t->DataRoot, i));
  } else if (level == GroupLevel_Pulsed && t->CurrGroup != nullptr) {
    why = NotComputableGroup(IndexIn(t->DataRoot, t->CurrGroup), t->CurrGroup);
  } else if (level == SeriesLevel_Pulsed && t->CurrSeries != nullptr) {
    why = NotComputable(IndexIn(t->DataRoot, t->CurrGroup), t->CurrGroup,
                        IndexIn(t->CurrGroup, t->CurrSeries),
                        static_cast<SeriesRecord*>(t->CurrSeries));
  }
  if (!why.empty()) {
    WriteAlertLine_TermIO(why);
    OK_Alert(why.c_str(), int(why.size()));
    return;
  }
  // The two flags restrict the tree functions to marked data for the duration of the recompute.
  // They are cleared further down, so a return added in between must clear them as well.
  s.MarkedOnly = true;
  s.MarkedTargetsOnly = true;
  const CursorShape cursor = GetCursorShape_Mouse();
  qm::StartRunning("recalculating");
  SetWatchCursor_Mouse();
  MoveTreeLevel_TreeProcs();
  bool ok = true;
  switch (level) {
    case RootLevel_Pulsed:
      for (int32_t i = 1; ok && i <= Entries_Tree(t->DataRoot); ++i)
        ok = RecomputeGroup(t->DataRoot, Get_Tree(t->DataRoot, i));
      break;
    case GroupLevel_Pulsed:
      ok = t->CurrGroup != nullptr && RecomputeGroup(t->DataRoot, t->CurrGroup);
      break;
    case SeriesLevel_Pulsed:
      ok = t->CurrSeries != nullptr &&
           RecomputeSeries(t->CurrGroup, static_cast<SeriesRecord*>(t->CurrSeries));
      break;
    default:
      OK_Alert("Selection must be Root, Group, or Series.");
      ok = false;
      break;
  }
  // The selection returns to the level the user started from only after a complete run. After a
  // failure or a stop it stays where the work ended.
  if (ok) MoveLeft_TreeProcs(level);
  s.MarkedOnly = false;
  s.MarkedTargetsOnly = false;
  FlushTraces_Display();
  Wipe_Display();
  UpdateTreeWindow_TreeProcs();
  qm::ControlWindow.stopRunning();
  SetCursorShape_Mouse(cursor);
}

// ---- the imaging application link and the documentation camera -----------------------------

uint8_t ImagingCommMode_Photometry = 0;
// The program clock at which the link is looked at next. It is moved on by kLookInterval after
// each look, and the link starts set it one interval ahead to give the launched program time to
// come up.
double ImagingReadTime_Photometry = 0;

namespace {

constexpr int32_t kLinkMajor = 1, kLinkMinor = 9;
constexpr double kLookInterval = 10.0;

// Program clock at the start of the running sweep; 0 before the first.
double sweepStart_ = 0;

bool CameraOn() { return Settings_Setup.Pemvar; }

// One line to the batch channel's current connection; replace: a line of the same command word
// still queued is dropped for it.
void Send(const std::string& line, bool replace) {
  // An empty line has no last character, and the writer is given the index of the last character
  // rather than a length, so there is nothing to hand over.
  if (line.empty()) return;
  (void)qm::Remote.writeToOutFile(-1, line.c_str(), int(line.size()) - 1, replace);
}

void Trace(const std::string& line) {
  if (DebugMode_Photometry >= 1) WriteLine_TermIO(line);
}

// The names come from fixed arrays that may be filled to the last character without a terminator,
// so the length search is limited to the capacity.
std::string Quoted(const char* text, size_t capacity) {
  return "\"" + std::string(text, ::strnlen(text, capacity)) + "\"";
}

std::string FixedText(double value, int width, int decimals) {
  char text[64] = "";
  Fixed_Decode(value, text, width, decimals);
  return text;
}

// Pads with blanks on the left, so 4 at a width of 3 becomes two blanks and the digit. Longer
// numbers are not cut.
std::string RightAligned(int32_t value, int width) {
  std::string text = std::to_string(value);
  if (int(text.size()) < width) text.insert(0, size_t(width) - text.size(), ' ');
  return text;
}

// The first channel of the stimulation that carries the camera cycle (imaging flag).
StimChannelRecord* ImagingChannel(void* stimulation) {
  for (int32_t i = 1; stimulation != nullptr && i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (c != nullptr && (c->StimToDacID & ImagingBit_Stim)) return c;
  }
  return nullptr;
}

StimChannelRecord* WavelengthChannel(void* stimulation) {
  for (int32_t i = 1; stimulation != nullptr && i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (c != nullptr && (c->StimToDacID & WavelengthBit_Stim)) return c;
  }
  return nullptr;
}

int32_t FramesPerSweep(void* stimulation, StimChannelRecord* da) {
  return GetFramesPerCycle_PhotometryPgf(stimulation, da) * GetCyclesPerSweep_PhotometryPgf(da);
}

// Two frames per cycle, 10 cycles and 3 ROIs make 60 values per sweep. Without ROIs the result is
// 0, which AllFramesAcquired takes as nothing to wait for.
int32_t ValuesPerSweep(void* stimulation, StimChannelRecord* da) {
  return FramesPerSweep(stimulation, da) * GetRoiCount_Photometry(da);
}

// The open data file's name without its extension; empty without one.
std::string DataFileStem() {
  const TreeHandle* tree = State_StimBase.CurrTree;
  if (tree == nullptr || !tree->DataFile.IsOpen) return "";
  char name[256] = "";
  ExtractNameFromPath_IOBase(tree->DataFileName, int(sizeof tree->DataFileName) - 1, name,
                             int(sizeof name) - 1);
  StripExtension_IOBase(name);
  return name;
}

// The stimulation of the running acquisition: its copy in the data file, else the pool's.
void* RunningStimulation() {
  const AcquisitionDescriptor& a = AqDescr_StimRun;
  return a.FileStimulation != nullptr ? static_cast<void*>(a.FileStimulation)
                                      : static_cast<void*>(a.Stimulation);
}

// A name the application may be started under: a bare file name in the program's folder.
bool BareName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find(':') == std::string::npos &&
         name.find("..") == std::string::npos;
}

bool Launch(const std::string& path) {
  return qm::platform::LaunchApplication(path, std::string(), false);
}

std::string FullPath(const std::string& name) {
  char full[256] = "";
  ExtendFileName_IOBase(name.c_str(), int(name.size()) - 1, full, int(sizeof full) - 1);
  return full;
}

std::string LaunchFailure(const std::string& path, bool offerQuit) {
  std::string text = "Application \"" + path + "\" failed to start.";
  if (offerQuit) {
    text += LF_Alert;
    text += LF_Alert;
    text += "Do you want to stop imaging extension or quit?";
  }
  return text;
}

// Whether all imaging frames of the running sweep are in (processed: copied into traces, else
// received).
bool AllFramesAcquired(bool processed) {
  void* stim = RunningStimulation();
  StimChannelRecord* da = ImagingChannel(stim);
  const int32_t perSweep = da ? ValuesPerSweep(stim, da) : 0;
  std::string line = "ImagingAllFramesAcquired ";
  if (da != nullptr) {
    line += std::to_string(GetRoiCount_Photometry(da)) + " " +
            std::to_string(GetCyclesPerSweep_PhotometryPgf(da)) + " " + std::to_string(perSweep);
  }
  if (perSweep <= 0) {
    Trace(line + " => no ROIs ");
    return true;
  }
  const RoiBuffer& r = Roi_Photometry;
  // The buffer counts over the whole series and not per sweep, so the target is that of all sweeps
  // so far: 60 values per sweep give 180 at the third. The product is formed in 64 bits so that
  // long series cannot overflow it.
  const int64_t expected = int64_t(perSweep) * std::max(1, AqDescr_StimRun.SweepNumber);
  const bool done = (processed ? r.Processed : r.Total) >= expected;
  Trace(line + " " + std::to_string(expected) + " - " + std::to_string(r.Processed) + " " +
        std::to_string(r.Total) + " " + std::to_string(r.Pending) +
        (done ? " => all acquired " : " => not finished "));
  return done;
}

void Look() {
  // Mode 1 is a link just started, 2 one in use and 3 one that has stopped answering. The change
  // from 2 to 3 writes the alert once, and an answer later leads back to 2. Polling in mode 2 is
  // left out while a debug mode is on. Mode 0 does nothing.
  switch (ImagingCommMode_Photometry) {
    case 1:
      ImagingCommMode_Photometry = 2;
      Send("ImagingGetVersion", true);
      break;
    case 2:
      if (qm::Remote.isTimeout()) {
        WriteAlertLine_TermIO("Imaging: communication breakdown! ");
        ImagingCommMode_Photometry = 3;
      } else if (!qm::Remote.isPolling() && DebugMode_Photometry == 0) {
        Send("ImagingGetVersion", true);
      }
      break;
    case 3:
      if (!qm::Remote.isTimeout()) ImagingCommMode_Photometry = 2;
      break;
    default:
      break;
  }
}

void StopImaging() { DeactivateImaging_SetupDialog(); }

void InstallLinkServices() {
  qm::RunServices.imagingStart = [](StimulationRecord* sequence) {
    return ImagingSendStartCommand_Photometry(sequence);
  };
  qm::RunServices.documentationEvent = [](const PemvarParams& event) {
    ExecuteDocuEvent_Photometry(event);
  };
}

// What the reload machinery sends and simulates goes through the link once it runs.
const qm::ImagingRequestHooks kNoRequests = qm::ImagingRequests;

void SimulateSeries(void* group, void* series, void* stimulation) {
  for (int32_t i = 1; series != nullptr && i <= Entries_Tree(series); ++i) {
    // The counter starts at 0 for each sweep, because AddDebugData_Photometry adds the values of
    // the earlier sweeps by itself from the sweep number.
    int32_t sent = 0;
    AddDebugData_Photometry(group, series, Get_Tree(series, i), stimulation, true, sent);
  }
}

void InstallRequests() {
  qm::ImagingRequests.send = [](const char* line, int high, bool replace) {
    // The caller's high is an upper bound and need not be exact: the search for the terminator
    // stops there, and the length really found is passed on. An empty line answers false, like a
    // failed send.
    const int32_t n = int32_t(::strnlen(line, size_t(std::max(0, high + 1))));
    return n > 0 && qm::Remote.writeToOutFile(-1, line, n - 1, replace);
  };
  qm::ImagingRequests.simulateSeries = SimulateSeries;
  qm::ImagingRequests.resetSimulation = [] {
    DebugRoi_Photometry.RoiCount = 0;
    DebugRoi_Photometry.Processed = 0;
  };
}

void InitImagingLink() {
  // Returns to the hooks that send nothing, which kNoRequests copied during program start. The
  // copy is defined in the same source file as the original and after it, so it holds the initial
  // hooks.
  qm::ImagingRequests = kNoRequests;
  ImagingCommMode_Photometry = 0;
  ImagingReadTime_Photometry = 0;
  sweepStart_ = 0;
  for (int32_t i = 0; i < 256; ++i) DebugRoi_Photometry.Values[i] = float(i);
  DebugRoi_Photometry.Processed = 0;
  DebugRoi_Photometry.RoiCount = 0;
  InstallLinkServices();
}

}  // namespace

int32_t GetRoiCount_Photometry(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c != nullptr ? std::max(0, c->RoiCount) : 0;
}

bool ImagingStart_Photometry(bool startup) {
  // An answer of false asks the caller to quit the program. Imaging switched off, or stopped by
  // the user after a failed launch, answers true because the program can go on without it.
  if (!ImagingOn()) return true;
  if (!CreateTempBuffer_Photometry(1024)) {
    OK_Alert("Cannot start Imaging: buffer allocation failed");
    return false;
  }
  std::string name = "Ozvane";
  char line[256] = "";
  // The first line of this file, if it exists, replaces the built-in name. A line that is blank
  // after trimming means that no program is to be launched, and the link is then set up without a
  // launch.
  if (FirstLine_TellTaleFile("ImagingName.On", line)) {
    name = line;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  }
  if (!name.empty()) {
    // Only a program in the program's own folder is started: the file is outside input.
    const std::string path = FullPath(name + ".app");
    if (!BareName(name) || !Launch(path)) {
      const std::string text = LaunchFailure(path, startup);
      // Answer 1 quits and 3 switches imaging off. Outside the program's start the first button
      // has no text, which leaves stopping as the labelled choice.
      const int answer = Choice_Alert(text, startup ? "Quit" : "", "", "Stop Imaging", 0);
      if (answer == 3) {
        StopImaging();
        return true;
      }
      if (answer == 1) return false;
    }
    EnableBatchCommMode_SetupDialog(false);
  }
  ImagingReadTime_Photometry = GetTime_RealTime() + kLookInterval;
  ImagingCommMode_Photometry = 1;
  // From here on reload requests reach the link. They are installed last, after each way out that
  // leaves imaging stopped.
  InstallRequests();
  return true;
}

bool PemvarStart_Photometry(bool offerQuit) {
  if (!CameraOn()) return true;
  const std::string path = FullPath("Pemvar.app");
  if (!Launch(path)) {
    const std::string text = LaunchFailure(path, offerQuit);
    const int answer = Choice_Alert(text, offerQuit ? "Quit" : "", "", "Stop Pemvar", 0);
    if (answer == 3) {
      DeactivatePemvar_SetupDialog();
      return true;
    }
    if (answer == 1) return false;
  }
  // The camera program shares the link and its mode with imaging, so both starts set the same
  // clock and mode. The request hooks stay as they are, since reloads belong to imaging alone.
  EnableBatchCommMode_SetupDialog(false);
  ImagingReadTime_Photometry = GetTime_RealTime() + kLookInterval;
  ImagingCommMode_Photometry = 1;
  return true;
}

void PeriodicTask_Photometry() {
  ShowLine_Photometry();
  if (!ImagingOn()) return;
  // Acquisition, reload and left-over values exclude one another here. During acquisition the run
  // itself collects the pending values, so the task only adds simulated ones in the higher debug
  // modes.
  if (State_StimBase.AcquiringSeries) {
    if (DebugMode_Photometry > 1) {
      const AcquisitionDescriptor& a = AqDescr_StimRun;
      AddDebugData_Photometry(a.Group, a.Series, a.Sweep, RunningStimulation(), false,
                              DebugRoi_Photometry.Processed);
    }
  } else if (ReloadRunning_Photometry()) {
    ProcessReloadOperation_Photometry();
  } else if (Roi_Photometry.Pending > 0 && !Roi_Photometry.Offline) {
    // After a failure the pending values are dropped; otherwise the same values would fail again,
    // with the same alert, on each following call.
    if (!ImagingProcessData_Photometry(false)) ClearRoiPending_Photometry();
  }
  const double now = GetTime_RealTime();
  if (now < ImagingReadTime_Photometry) return;
  Look();
  ImagingReadTime_Photometry = now + kLookInterval;
}

void ImagingGetVersion_Photometry(int32_t& major, int32_t& minor) {
  major = kLinkMajor;
  minor = kLinkMinor;
}

void OzvaneCheckVersion_Photometry(int32_t major, int32_t minor) {
  if (major > 0) return;
  const std::string text = "Ozvane Version: " + std::to_string(major) + "x" +
                           std::to_string(minor) + " is too old. Required is at least " +
                           std::to_string(kLinkMajor) + "x" + std::to_string(kLinkMinor) + ".";
  WriteAlertLine_TermIO(text.c_str(), int(text.size()) - 1);
  OK_Alert(text);
  Shutdown_Photometry();
  ImagingCommMode_Photometry = 0;
  // Turns ImagingOn false, so the imaging entry points that test it do nothing from now on.
  Settings_Setup.ImagingKind = 0;
}

void ImagingTerminated_Photometry() {
  if (!ImagingOn()) return;
  const int answer = Choice_Alert("Imaging program terminated. Do you want:", "Quit",
                                  "Stop Imaging", "Restart Imaging", 0);
  bool quit = answer == 1;
  if (answer == 3) {
    // A restart that fails asks a second question, and imaging is stopped whatever the answer. The
    // choice only decides whether the program quits as well.
    if (!ImagingStart_Photometry(false)) {
      quit = Choice_Alert("Imaging failed to restart. Do you want:", "Quit", "Stop Imaging", "",
                          0) == 1;
      StopImaging();
    }
  } else {
    StopImaging();
  }
  if (quit && qm::SetupWindow.verifyShutdown != nullptr) qm::SetupWindow.verifyShutdown();
  // Values still waiting came from the program that has ended, and nothing will complete their
  // last cycle, so they are cleared whichever way the user chose.
  ClearRoiPending_Photometry();
}

bool ImagingSendStartCommand_Photometry(void* stimulation) {
  StimChannelRecord* da = ImagingChannel(stimulation);
  if (da == nullptr) return false;
  if (!ImagingOn() && !CameraOn()) {
    WriteAlertLine_TermIO("Stimulus for Imaging: Imaging not active, acquiring without.");
    return false;
  }
  auto* stim = Stim(stimulation);
  // The third segment is the exposure of the first wavelength, as in ExposureSegment. A cycle with
  // fewer segments sends an exposure of 0.
  void* exposure = Entries_Tree(da) >= 3 ? Get_Tree(da, 3) : nullptr;
  const double exposure1 =
      exposure != nullptr ? SegmentDuration_StimDecode(1, stimulation, da, exposure) : 0;
  const std::string name = Quoted(stim->EntryName, sizeof stim->EntryName);
  if (DebugMode_Photometry == 3)
    Send("Echo ImagingPrimeSeq " + name + ", ROI=" + std::to_string(GetRoiCount_Photometry(da)),
         false);
  const TreeHandle* tree = State_StimBase.CurrTree;
  void* root = tree != nullptr ? tree->DataRoot : nullptr;
  const int32_t groups = root != nullptr ? Entries_Tree(root) : 0;
  if (groups <= 0) return false;
  void* group = Get_Tree(root, groups);
  // Looks for the last series that is kept, passing over trailing ones not marked for storing.
  // With 5 series of which the last is not stored, the search ends at 4 and the command announces
  // series 5.
  int32_t last = Entries_Tree(group);
  while (last > 0 && !GetStore_Tree(Get_Tree(group, last))) --last;
  const int64_t frames = int64_t(GetFramesPerCycle_PhotometryPgf(stimulation, da)) *
                         stim->NumberSweeps * GetCyclesPerSweep_PhotometryPgf(da);
  // The imaging program gets a file name only while data are being stored; otherwise the name in
  // the command is empty.
  const std::string file = Storing_FileIO() ? DataFileStem() : std::string();
  Send("ImagingStartSeq " + name + ", " + std::to_string(frames) + ", " +
           std::to_string(static_cast<GroupRecord*>(group)->GroupCount) + ", " +
           std::to_string(last + 1) + ", " + std::to_string(da->BinIndex) + ", " +
           FixedText(exposure1, 16, 4) + ", " + std::to_string(da->RowsToRead) + ", \"" + file +
           "\"",
       false);
  return true;
}

bool UseForImaging_Photometry(void* stimulation) {
  return GetRoiCount_Photometry(ImagingChannel(stimulation)) > 0;
}

void ImagingSweepStart_Photometry() {
  DebugRoi_Photometry.Processed = 0;
  // The start time serves two purposes: it is the base of the deadline in
  // ImagingSweepAcquired_Photometry, and as long as it is 0 no simulated values are made for a
  // running sweep.
  sweepStart_ = GetTime_RealTime();
}

bool ImagingSweepAcquired_Photometry(bool processed) {
  void* stim = RunningStimulation();
  if (!ImagingOn() || stim == nullptr || AqDescr_StimRun.SweepNumber <= 0) return true;
  if (AllFramesAcquired(processed)) return true;
  const double now = GetTime_RealTime();
  const double length = SweepTemplateLength_StimDecode(AqDescr_StimRun.SweepNumber, stim);
  // The run waits for late frames, but not for ever. A sweep that began at 100.0 s, lasts 2.0 s
  // and has a wait period of 1.0 s is given up at 103.0 s and then counts as acquired, with
  // whatever values have arrived.
  const double deadline = sweepStart_ + length + P().WaitPeriod;
  const bool done = now >= deadline;
  Trace("ImagingSweepAcquired: " + FixedText(now, 1, 3) + " - " + FixedText(deadline, 1, 3) +
        " = " + FixedText(sweepStart_, 1, 3) + " + " + FixedText(length, 1, 3) + " => " +
        (done ? "TRUE" : "FALSE"));
  return done;
}

bool ImagingSeriesAcquired_Photometry() {
  void* stim = RunningStimulation();
  if (!ImagingOn() || stim == nullptr) return true;
  // A break must not count as a completed series, even if the values happen to be complete.
  if (State_StimBase.RunState == qm::kRunBreak) return false;
  // Asks for values already copied into traces and not merely received, so that the series is not
  // closed while some still wait in the buffer. There is no deadline here.
  return AqDescr_StimRun.SweepNumber >= Stim(stim)->NumberSweeps && AllFramesAcquired(true);
}

void ImagingStopAcquisition_Photometry() {
  if (!ImagingOn()) return;
  ClearRoiPending_Photometry();
  Send("ImagingBreak", true);
}

void ImagingTargetSelected_Photometry(const TraceRecord* trace, double time) {
  if (!ImagingOn() && !CameraOn()) return;
  const TreeHandle* tree = State_StimBase.CurrTree;
  if (tree == nullptr || tree->CurrGroup == nullptr || tree->CurrSeries == nullptr) return;
  void* stim = tree->CurrStim;
  StimChannelRecord* da = ImagingChannel(stim);
  double cycle = 0;
  if (da == nullptr || !GetCycleLength_PhotometryPgf(stim, da, false, cycle) || !(cycle > 0))
    return;
  int64_t frame = 0;
  if (tree->CurrSweep != nullptr) {
    const int32_t sweep = static_cast<SweepRecord*>(tree->CurrSweep)->SweepCount;
    const double cycles = std::floor(std::max(0.0, time) / cycle);
    // Frames are counted from the start of the series. With 20 frames per sweep, 2 per cycle and a
    // cycle of 0.02 s, the time 0.05 s in sweep 3 lies after 2 whole cycles: 40 + 4 = 44. On a W2
    // trace one more is added, giving 45.
    frame = int64_t(FramesPerSweep(stim, da)) * (sweep - 1) +
            int64_t(GetFramesPerCycle_PhotometryPgf(stim, da)) * int64_t(cycles);
    if (trace != nullptr && IsImagingTrace_Photometry(*trace)) {
      const int32_t role = (trace->SourceNumber - 31) % 5;
      if (role == 1 || role == 2) frame += role;
    }
  }
  // Sent with replace, so when the user clicks quickly through the tree a queued selection gives
  // way to the newest one.
  Send("ImagingTargetSelected " + std::to_string(frame) + ", " +
           std::to_string(static_cast<GroupRecord*>(tree->CurrGroup)->GroupCount) + ", " +
           std::to_string(static_cast<SeriesRecord*>(tree->CurrSeries)->SeriesCount) + ", \"" +
           DataFileStem() + "\"",
       true);
}

double ImagingTraceWavelength_Photometry(const TraceRecord& trace, int32_t sweep,
                                         void* stimulation) {
  if (!IsImagingTrace_Photometry(trace)) return NaN_LongMath;
  // Only the three wavelength kinds have a wavelength; ratio and calcium combine two and answer
  // NaN. W1, W2 and W3 read theirs from the segments 3, 6 and 9 of the wavelength channel, where
  // the camera channel has the matching exposures.
  const int32_t role = (trace.SourceNumber - 31) % 5;
  if (role > 2) return NaN_LongMath;
  StimChannelRecord* wl = WavelengthChannel(stimulation);
  const int32_t segment = 3 * (role + 1);
  if (wl == nullptr || Entries_Tree(wl) < segment) return NaN_LongMath;
  return SegmentVoltage_StimDecode(sweep, stimulation, wl, Get_Tree(wl, segment), 0);
}

void AddDebugData_Photometry(void* group, void* series, void* sweep, void* stimulation,
                             bool reload, int32_t& sent) {
  if (group == nullptr || series == nullptr || sweep == nullptr || stimulation == nullptr) return;
  if (!reload && sweepStart_ == 0) return;
  StimChannelRecord* da = ImagingChannel(stimulation);
  double cycle = 0;
  if (da == nullptr || !GetCycleLength_PhotometryPgf(stimulation, da, false, cycle) ||
      !(cycle > 0))
    return;
  const int32_t cyclesPerSweep = GetCyclesPerSweep_PhotometryPgf(da);
  const int32_t framesPerCycle = GetFramesPerCycle_PhotometryPgf(stimulation, da);
  const int32_t number = static_cast<SweepRecord*>(sweep)->SweepCount;
  int32_t done = cyclesPerSweep;
  double elapsed = done * cycle;
  if (!reload) {
    // The simulated camera keeps pace with the clock: only cycles that have fully elapsed deliver
    // values. Half a sample interval is added so that a cycle ending just now is not lost to
    // rounding.
    elapsed = GetTime_RealTime() - sweepStart_;
    const double half = 0.5 * Stim(stimulation)->SampleInterval;
    done = std::min(cyclesPerSweep, int32_t(std::floor((elapsed + half) / cycle)));
  }
  int32_t rois = GetRoiCount_Photometry(da);
  if (reload) {
    // The simulated reload answers with another ROI count than the stimulation has: 4 become 2,
    // and 1 becomes 3. This exercises the removing and adding of ROI traces. The choice is made at
    // the first sweep and kept for the others.
    if (sent == 0 && number == 1) DebugRoi_Photometry.RoiCount = rois > 2 ? 2 : 3;
    rois = DebugRoi_Photometry.RoiCount;
  }
  // The offset counts from the start of the series, as ImagingSetSeriesROI_Photometry demands.
  // With 2 frames, 10 cycles, 3 ROIs, sweep 2 and 12 values already sent, it is 60 + 12 = 72.
  const int32_t offset = framesPerCycle * cyclesPerSweep * rois * (number - 1) + sent;
  int32_t count = done * rois * framesPerCycle - sent;
  int32_t dataOffset = sent;
  // Values past the end of the 256 prepared ones begin again at the first, so the simulated
  // numbers repeat while the offset goes on rising.
  if (sent + count > 256) {
    dataOffset = 0;
    WriteLine_TermIO("AddDebugData        data overflow");
  }
  if (count <= 0) return;
  // The debug values hold 256 values; a step never reaches beyond them.
  count = std::min(count, 256 - dataOffset);
  Trace("AddDebugData        " + std::to_string(sent) + " " + std::to_string(cyclesPerSweep) +
        " " + std::to_string(done) + " " + FixedText(cycle, 1, 4) + " " +
        FixedText(elapsed, 1, 4) + " - " + std::to_string(rois) + " " + std::to_string(offset) +
        " " + std::to_string(count) + " " + std::to_string(dataOffset));
  // Advanced before the values are delivered, so the next call goes on behind this piece whether
  // or not it was accepted.
  sent += count;
  const auto* g = static_cast<GroupRecord*>(group);
  const auto* s = static_cast<SeriesRecord*>(series);
  const float* values = DebugRoi_Photometry.Values + dataOffset;
  // Mode 3 sends the values as text over the link, so that they can come back as a message would.
  // Mode 2 passes them straight to the receiving function.
  if (DebugMode_Photometry == 3) {
    const std::string head = "Echo ImagingSetSeriesROI " + std::to_string(g->GroupCount) + "," +
                             std::to_string(s->SeriesCount) + "," + (reload ? "1" : "0") + "," +
                             std::to_string(rois) + "," + std::to_string(offset) + "," +
                             std::to_string(count) + "," +
                             (std::endian::native == std::endian::little ? "1" : "0") + "," +
                             std::to_string(count * 8) + ",";
    // Each byte as two characters: its low, then its high four bits, each plus 20h.
    std::string text = head;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    for (int32_t i = 0; i < count * 4; ++i) {
      // Turns the raw bytes into printable characters, low half first: the byte 3F hexadecimal
      // becomes 15 + 32 = 47 and 3 + 32 = 35, the characters "/" and "#". A value of four bytes
      // takes 8 characters, which is the length announced in the head. The head also says whether
      // the byte order is little-endian.
      text += char((bytes[i] & 15) + 32);
      text += char((bytes[i] >> 4) + 32);
    }
    if (text.size() < 10240) Send(text, false);
  } else {
    char error[129] = "";
    (void)ImagingSetSeriesROI_Photometry(g->GroupCount, s->SeriesCount, reload, rois, offset,
                                         count, values, error, 128);
  }
}

// ---- the documentation camera ----------------------------------------------------------------

namespace {

void SendCamera(const std::string& line) {
  if (!ImagingOn() && !CameraOn()) return;
  // Camera commands are dropped during acquisition, when the camera follows the stimulus. They are
  // not kept for later, so a caller has to repeat them.
  if (State_StimBase.AcquiringSeries) return;
  // The line is cut to 255 characters, and a queued command of the same kind gives way to it, so
  // only the latest exposure or binning value is waiting.
  Send(line.substr(0, 255), true);
}

}  // namespace

void ImagingSetExposure_Photometry(double exposure) {
  SendCamera("ImagingSetExposure " + FixedText(exposure, 8, 3));
}
void ImagingSetBinning_Photometry(int32_t binning) {
  SendCamera("ImagingSetBinning " + RightAligned(binning, 3));
}
void ImagingSetFileFormat_Photometry(int32_t format) {
  SendCamera("ImagingSetSnapFormat " + RightAligned(format, 3));
}
void ImagingTakeSnapshot_Photometry() { SendCamera("ImagingSnapshot "); }
void ImagingStartLive_Photometry() { SendCamera("ImagingStartLive "); }
void ImagingStopLive_Photometry() { SendCamera("ImagingStopLive "); }
void ImagingStartTriggered_Photometry() { SendCamera("ImagingStartTrgSnap "); }
void ImagingStopTriggered_Photometry() { SendCamera("ImagingStopTrgSnap "); }
void ImagingSetFramerate_Photometry(double rate) {
  SendCamera("ImagingSetFps " + FixedText(rate, 8, 3));
}
void ImagingStartVideo_Photometry() { SendCamera("ImagingStartVideo "); }
void ImagingStopVideo_Photometry() { SendCamera("ImagingStopVideo "); }

void ExecuteDocuEvent_Photometry(const PemvarParams& e) {
  // Settings go out before the action, so that a snapshot or video started by the same event
  // already uses them. A field that was not given sends nothing and leaves the camera's own
  // setting in force.
  if (e.ExposureGiven) ImagingSetExposure_Photometry(e.Exposure);
  if (e.BinningGiven) ImagingSetBinning_Photometry(e.Binning);
  switch (e.CamAction) {
    case 1:
      if (e.FormatGiven) ImagingSetFileFormat_Photometry(e.SnapFormat);
      ImagingTakeSnapshot_Photometry();
      break;
    case 2: ImagingStartLive_Photometry(); break;
    case 3: ImagingStopLive_Photometry(); break;
    case 4:
      if (e.FormatGiven) ImagingSetFileFormat_Photometry(e.SnapFormat);
      ImagingStartTriggered_Photometry();
      break;
    case 5: ImagingStopTriggered_Photometry(); break;
    case 6:
      // The frame rate is sent just for the start of a video, as the file format is just for
      // snapshots. Both precede the command they apply to, and actions outside 1 to 7 send no
      // action command.
      if (e.FpsGiven) ImagingSetFramerate_Photometry(e.Fps);
      ImagingStartVideo_Photometry();
      break;
    case 7: ImagingStopVideo_Photometry(); break;
    default: break;
  }
}
