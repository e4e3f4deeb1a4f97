#include "StimGen.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "Buffer.h"
#include "ChannelExtensions.h"
#include "CheckStim.h"
#include "Decode.h"
#include "Digitizer.h"
#include "FormulaLink.h"
#include "GapFree.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOControlsLink.h"
#include "IOFiles.h"
#include "ITC.h"
#include "ITCBase.h"
#include "MemoryUsage.h"
#include "ModDialog.h"
#include "Parser.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "ProbeSelector.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Strings.h"
#include "SweepExtensions.h"
#include "SysPlatform.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "Tree.h"
#include "VectorInt.h"
#include "VectorKernels.h"
#include "VectorReal.h"
#include "Zorvn.h"

int16_t* MainVavar_StimGen[Slots_StimGen];
int16_t* LeakVavar_StimGen[Slots_StimGen];
int16_t* AltLVavar_StimGen[Slots_StimGen];
int16_t HoldDacUnits_StimGen[Slots_StimGen];
int16_t LeakHoldDacUnits_StimGen[Slots_StimGen];
double LastAmplitudes_StimGen[Slots_StimGen];
double StimHolding_StimGen[Slots_StimGen];
int32_t AfterStimPoints_StimGen = 8;
double ImmediateLimit_StimGen = 0;

namespace {

using Stimulation = StimulationRecord;
using Channel = StimChannelRecord;
using Segment = StimSegmentRecord;
using Text = std::string;

constexpr int32_t ParamsFrozen = 10;
constexpr uint16_t AtHoldingBit = 1u << 14;  // every segment plays the holding level
constexpr int16_t FileNotFound = -43;

double ActualParams_4[ParamsFrozen];
// The pools: StimBufferCount buffers per kind, each of GetMinBytes_16 bytes.
void* MainAdrs_5[Slots_StimGen];
void* LeakAdrs_6[Slots_StimGen];
void* AltLeakAdrs_7[Slots_StimGen];
// The pool buffers taken for each slot in this sweep.
int16_t* MainBuffer_8[Slots_StimGen];
int16_t* LeakBuffer_9[Slots_StimGen];
int16_t* AltLeakBuffer_10[Slots_StimGen];
Stimulation* LastGeneratedSeq_11 = nullptr;
void* HardLeakBuffer_12 = nullptr;
int64_t HardLeakBufferSize_13 = 0;
int64_t MainBufferSize_14 = 0;
int64_t LeakBufferSize_15 = 0;
int64_t AltLeakBufferSize_16 = 0;
bool FileAlert_17 = true;
// Template-file naming of the series: 0 undecided, 1 common file, 2 file in the sequence's
// folder, 3 file per sweep.
uint8_t AllowGlobal_18 = 0;
// Work space for the REAL samples when the scratch vector is too small for a whole template
// with its after-stimulus points.
void* OwnWork = nullptr;
int64_t OwnWorkSize = 0;

// ---- small helpers ----------------------------------------------------------------------------

int32_t Nearest(double x) {
  const double r = std::round(x);  // halves away from zero
  if (!(r == r)) return 0;
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483648.0) return int32_t(-2147483647 - 1);
  return int32_t(r);
}

int16_t ClipWord(double x) {
  const double r = std::round(x);
  if (!(r == r)) return 0;
  if (r > 32767) return 32767;
  if (r < -32768) return -32768;
  return int16_t(r);
}

Channel* ChannelAt(Stimulation* s, int32_t i) { return static_cast<Channel*>(Get_Tree(s, i)); }
Segment* SegmentAt(Channel* c, int32_t i) { return static_cast<Segment*>(Get_Tree(c, i)); }
bool Has(const Channel* c, uint16_t bit) { return (c->StimToDacID & bit) != 0; }
bool Digital(const Channel* c) { return c->DacMode == 2 || c->DacMode == 3; }

void AlertLine(const Text& t) { WriteAlertLine_TermIO(t); }

BufferHandle Heap() { return State_StimBase.ScratchHeap; }

// The after-stimulus points in force, within the 16 the buffers have room for whatever a
// caller stored.
int32_t AfterPoints() {
  const int32_t a = AfterStimPoints_StimGen;
  return a < 0 ? 0 : (a > MaxAfterStimPoints_StimGen ? MaxAfterStimPoints_StimGen : a);
}

// ---- buffers ----------------------------------------------------------------------------------

// Whole segments of the buffer pool (2048 bytes each): a buffer that ended inside its last
// segment would leave a free region there whose record alone is the first touch of a page
// that nothing else uses, a costly one for buffers of several MB.
int64_t GetMinBytes_16() {
  constexpr int64_t kSegment = 2048;
  const int64_t bytes = (int64_t(State_StimBase.MaxStimPoints) + 16) * 4;
  return (bytes + kSegment - 1) / kSegment * kSegment;
}

void DeallocateBuffer_13(int64_t size, void*& buffer) {
  if (size > 0 && Heap() && buffer) Deallocate_Buffer(Heap(), size, buffer);
  buffer = nullptr;
}

void DeallocateStimBuffer_14(int64_t& size, void** pool) {
  for (int32_t i = Slots_StimGen - 1; i >= 0; --i) {
    if (pool[i]) qm::platform::AdviseDenseMemory(pool[i], std::size_t(size));
    DeallocateBuffer_13(size, pool[i]);
  }
  size = 0;
}

void DeallocateStimBuffers_15() {
  DeallocateBuffer_13(HardLeakBufferSize_13, HardLeakBuffer_12);
  HardLeakBufferSize_13 = 0;
  DeallocateBuffer_13(OwnWorkSize, OwnWork);
  OwnWorkSize = 0;
  DeallocateStimBuffer_14(AltLeakBufferSize_16, AltLeakAdrs_7);
  DeallocateStimBuffer_14(LeakBufferSize_15, LeakAdrs_6);
  DeallocateStimBuffer_14(MainBufferSize_14, MainAdrs_5);
}

bool AllocateStimBuffer_17(int64_t& size, void** pool) {
  const int64_t need = GetMinBytes_16();
  if (size >= need) return true;
  DeallocateStimBuffer_14(size, pool);
  int32_t count = State_StimBase.StimBufferCount;
  if (count > Slots_StimGen) count = Slots_StimGen;
  for (int32_t i = 0; i < count; ++i) {
    pool[i] = nullptr;
    // Sized for the longest stimulus allowed, while a sweep mostly fills its beginning: small
    // pages clear only what the sweep touches (a large page cleared 2 MB for the first word).
    if (Heap()) AllocateSparse_Buffer(Heap(), need, pool[i]);
    if (!pool[i]) {
      DeallocateStimBuffers_15();
      return false;
    }
  }
  size = need;
  return true;
}

// The leak pools are taken only once a sequence has leak pulses: without them the leak buffers
// are never touched, and making them costs as much as the main pool.
bool AllocateStimBuffers_18(bool leaks) {
  if (AllocateStimBuffer_17(MainBufferSize_14, MainAdrs_5) &&
      (!leaks || (AllocateStimBuffer_17(LeakBufferSize_15, LeakAdrs_6) &&
                  AllocateStimBuffer_17(AltLeakBufferSize_16, AltLeakAdrs_7))))
    return true;
  ErrorAlert_MemoryUsage("Stimulus buffers could not be allocated.");
  return false;
}

// The REAL work buffer of an analog channel: the scratch vector when it holds the whole sweep,
// otherwise a block of the module's own.
float* WorkBuffer(int32_t points) {
  const int64_t need = int64_t(points) * 4;
  if (State_StimBase.ScratchVector && State_StimBase.ScratchSize >= need)
    return static_cast<float*>(State_StimBase.ScratchVector);
  const int64_t own = GetMinBytes_16() > need ? GetMinBytes_16() : need;
  if (OwnWorkSize < own) {
    DeallocateBuffer_13(OwnWorkSize, OwnWork);
    OwnWorkSize = 0;
    if (Heap()) Allocate_Buffer(Heap(), own, OwnWork);
    if (!OwnWork) {
      ErrorAlert_MemoryUsage("Stimulus buffers could not be allocated.");
      return nullptr;
    }
    OwnWorkSize = own;
  }
  return static_cast<float*>(OwnWork);
}

// ---- template files ---------------------------------------------------------------------------

void ReportError_19(FileHandle& file, const Text& name, bool close) {
  if (FileAlert_17) {
    FileAlert_17 = false;
    IOError_Alert("'" + name + "'");
  } else {
    char message[80] = "";
    Message_IOFiles(GetError_IOFiles(), message);
    AlertLine(Text(message) + ": \"" + name + "\". ");
  }
  if (close) Close_IOBytes(file);
}

// A sequence name that could leave the template folder never forms a path.
bool SafeName(const Text& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find(Separator_IOBase[0]) == Text::npos && name.find('\0') == Text::npos;
}

bool LoadFile_20(const char* entryName, int32_t n, int32_t c, int32_t points, int32_t bytes,
                 void* destination, int32_t& loaded, bool& forAllSweeps) {
  loaded = 0;
  forAllSweeps = false;
  char folder[256] = "";
  ExtractPath_IOBase(Settings_Setup.PgfFile, int(sizeof Settings_Setup.PgfFile) - 1, folder,
                     int(sizeof folder) - 1);
  const Text name(entryName, strnlen(entryName, 32));
  const Text sep = Separator_IOBase;
  const Text dir = folder;
  const Text cs = std::to_string(c);
  int64_t wanted = int64_t(points) * bytes;

  FileHandle file{};
  Text path;
  bool opened = false;
  bool stop = !SafeName(name);
  for (uint8_t scheme = 1; scheme <= 3 && !opened && !stop; ++scheme) {
    if (AllowGlobal_18 != 0 && AllowGlobal_18 != scheme) continue;
    if (scheme == 1) path = dir + name + "_" + cs + ".tpl";
    else if (scheme == 2) path = dir + name + sep + name + "_" + cs + ".tpl";
    else {
      path = dir + name + sep + name + "_" + std::to_string(n) + "_" + cs + ".tpl";
      AllowGlobal_18 = 3;
    }
    if (Open_IOBytes(path, nullptr, ReadMode_IOBase, file)) {
      opened = true;
      if (scheme < 3) {
        AllowGlobal_18 = scheme;
        forAllSweeps = true;
      }
    } else if (GetError_IOFiles() != FileNotFound) {
      stop = true;
    }
  }
  if (!opened) {
    if (!SafeName(name)) {
      Result_IOBase = FileNotFound;
      path = dir + name + "_" + cs + ".tpl";
    }
    ReportError_19(file, path, false);
    return false;
  }
  int32_t length = 0;
  if (!GetLength_IOBytes(file, length)) {
    ReportError_19(file, path, true);
    return false;
  }
  if (length < wanted) wanted = (length / bytes) * int64_t(bytes);
  if (wanted > 0) {
    int32_t count = int32_t(wanted);
    if (!Read_IOBytes(file, count, destination)) {
      ReportError_19(file, path, true);
      return false;
    }
    wanted = (count / bytes) * int64_t(bytes);
  }
  if (!Close_IOBytes(file)) {
    ReportError_19(file, path, false);
    return false;
  }
  loaded = int32_t(wanted / bytes);
  char fileName[256] = "";
  ExtractNameFromPath_IOBase(path.c_str(), int(path.size()) - 1, fileName,
                             int(sizeof fileName) - 1);
  if (loaded < points)
    WriteLine_TermIO(Text(fileName) + " - requested: " + std::to_string(points) +
                     " -> missing: " + std::to_string(points - loaded));
  else if (length > wanted)
    WriteLine_TermIO(Text(fileName) + " - loaded: " + std::to_string(points) +
                     " -> excess: " + std::to_string(length / bytes));
  return true;
}

// ---- DA value conversion ----------------------------------------------------------------------

double GetTableValue_21(double x, const LookupTable& table) { return qm::TableValue(x, table, 0); }

double DoScaledDacValue_22(double x, const Channel* c) {
  return ScaledDacValue_StimGen(x, c->DacChannel, Has(c, ScalingBit_Stim));
}

// TRUE while a channel's samples are written as volts and converted only once the channel is
// done: its leak pulses are made from the volts the segments play.
bool ConversionDeferred_ = false;

// The channel's value conversion of an analog sample.
double Convert(const Channel* c, double v) {
  if (ConversionDeferred_) return v;
  if (Has(c, WavelengthBit_Stim)) return qm::SweepExtensions.wavelengthToVolts(v);
  if (Has(c, ScalingBit_Stim)) return DoScaledDacValue_22(v, c);
  return v;
}

// ---- waveform writers -------------------------------------------------------------------------

void CopyLockInWave_24(const Channel*, double step, int32_t cycle, int32_t m, float* d) {
  if (cycle <= 0 || m < cycle) return;
  const int32_t full = m / cycle;
  for (int32_t k = 1; k < full; ++k) {
    const double shift = k * step;
    float* to = d + int64_t(k) * cycle;
    for (int32_t j = 0; j < cycle; ++j) to[j] = float(d[j] + shift);
  }
  float* rest = d + int64_t(full) * cycle;
  for (int32_t j = 0; j < m % cycle; ++j) rest[j] = d[j];
}

void MakeConstantVavar_30(const Channel* c, double level, int32_t m, float* d) {
  Set_VectorReal(d, m, float(Convert(c, level)));
}

void MakeRamp_23(const Channel* c, double end, double start, int32_t m, float* d) {
  if (m <= 0) return;
  const double step = (end - start) / m;
  double v = start;
  for (int32_t j = 0; j < m - 1; ++j) {
    v += step;
    d[j] = float(Convert(c, v));
  }
  d[m - 1] = float(Convert(c, end));
}

void MakeSineWave_25(Stimulation* s, const Channel* c, double level, double duration, int32_t m,
                     float* d) {
  const double amplitude = qm::ChannelExtensions.sineAmplitude(const_cast<Channel*>(c));
  const int32_t cycle =
      Nearest(qm::ChannelExtensions.sineCycleDuration(const_cast<Channel*>(c), duration) /
              s->SampleInterval);
  if (cycle <= 0) {
    MakeConstantVavar_30(c, level, m, d);  // no cycle to play: the level itself
    return;
  }
  const int32_t first = m < cycle ? m : cycle;
  for (int32_t j = 0; j < first; ++j)
    d[j] = float(Convert(c, level + amplitude * std::sin(j * 6.283185307179585 / cycle)));
  CopyLockInWave_24(c, 0, cycle, m, d);
}

void MakeSquareWave_26(Stimulation* s, const Channel* c, Segment* g, int32_t n, double level,
                       double duration, int32_t m, float* d) {
  Channel* k = const_cast<Channel*>(c);
  const int32_t cycle =
      Nearest(qm::ChannelExtensions.squareCycleDuration(k, duration) / s->SampleInterval);
  const int32_t span = cycle < m ? cycle : m;
  const int32_t up = cycle < 1 ? 0 : Nearest(span * qm::ChannelExtensions.durationFactor(k));
  if (cycle < 1 || up > m) {
    MakeConstantVavar_30(c, level, m, d);  // no cycle to play: the level itself
    return;
  }
  const double sign = SegmentBaseSign_StimDecode(n, s, g);
  const double high = level + sign * qm::ChannelExtensions.squarePosAmplitude(k);
  const double low = level + sign * qm::ChannelExtensions.squareNegAmplitude(k);
  // Each full cycle steps by the increment in volts before the channel's value conversion, so
  // a DA-scaled channel steps by the scaled increment; the samples after the last full cycle
  // repeat the start of the first one.
  const double step = sign * c->SquareIncrement;
  const int32_t full = m / span;
  for (int32_t cycle = 0; cycle < full; ++cycle) {
    const float top = float(Convert(c, high + cycle * step));
    const float bottom = float(Convert(c, low + cycle * step));
    float* to = d + int64_t(cycle) * span;
    for (int32_t j = 0; j < span; ++j) to[j] = j < up ? top : bottom;
  }
  float* rest = d + int64_t(full) * span;
  for (int32_t j = 0; j < m % span; ++j) rest[j] = d[j];
}

// available: samples before d that belong to the preceding constant segment.
void MakeChirpWave_27(Stimulation* s, const Channel* c, Segment* g, int32_t n, double level,
                      double duration, int32_t m, float* d) {
  if (m <= 0) return;
  Channel* k = const_cast<Channel*>(c);
  const double amplitude = qm::ChannelExtensions.chirpAmplitude(k);
  // A chirp without amplitude is its level, converted as every other level of the channel:
  // a DA-scaled channel plays it scaled, a wavelength channel as the wavelength's volts,
  // whether or not the sweep has leak pulses.
  if (amplitude == 0) {
    Set_VectorReal(d, m, float(Convert(c, level)));
    return;
  }
  int32_t pre = 0;
  qm::SweepExtensions.chirpTemplate(s, k, g, n, duration, m, d, pre);
  for (int32_t j = -pre; j < m; ++j) d[j] = float(Convert(c, level + amplitude * d[j]));
}

uint16_t DigitalMask() {
  const int32_t top = State_StimBase.MaxDigitalBit;
  if (top >= 15) return 0xFFFF;
  if (top < 0) return 0;
  return uint16_t((1u << (top + 1)) - 1);
}

void MakeDigitalVavar_28(const Channel* c, double value, int32_t count, int16_t* d) {
  const uint16_t mask = DigitalMask();
  if (c->DacMode == 3) {
    const int32_t b = c->DigitalBit;
    if (b < 0 || b > 15 || !(mask & (1u << b)) || value == 0) return;
    const uint16_t bit = uint16_t(1u << b);
    for (int32_t j = 0; j < count; ++j) {
      const uint16_t w = uint16_t(d[j]);
      d[j] = int16_t(value > 0 ? (w | bit) : (w & ~bit));
    }
    return;
  }
  const uint16_t bits = uint16_t(Nearest(value)) & mask;
  for (int32_t j = 0; j < count; ++j)
    d[j] = int16_t((uint16_t(d[j]) & ~mask) | bits);
}

void MakeDigitalEnd_29(const Channel* c, double holding, int32_t count, int16_t* d) {
  if (c->DacMode == 2) MakeDigitalVavar_28(c, holding, count, d);
}

// A constant stretch of an analog channel's samples: its word is worked out once and filled,
// instead of the stretch being written as REALs and then found again as one run when they are
// converted. A stimulus is mostly such steps, so this spares two passes over most samples.
struct ConstantRun {
  int32_t start;
  int32_t count;
  float value;  // the REAL sample each of them stands for
};
std::vector<ConstantRun> ConstantRuns_;

struct SegmentTarget {
  float* work;       // analog channels
  int16_t* words;    // digital channels
  int32_t capacity;  // samples the buffer holds for this sweep
  std::vector<ConstantRun>* runs;  // analog constant stretches, kept out of `work`
};

// An analog constant stretch: noted as a run, or written as REALs where nothing notes runs.
void ConstantStretch(const Channel* k, double level, int32_t at, int32_t m, const SegmentTarget& t) {
  if (t.runs)
    t.runs->push_back({at, m, float(Convert(k, level))});
  else
    MakeConstantVavar_30(k, level, m, t.work + at);
}

// The REAL samples of the noted runs in `work`, for what reads the samples as REALs.
void WriteRuns(std::vector<ConstantRun>& runs, float* work) {
  for (const ConstantRun& r : runs) Set_VectorReal(work + r.start, r.count, r.value);
  runs.clear();
}

// The words of `count` samples: each noted run filled with the word of its value, the REALs
// between runs converted as they are. Every word is the one its REAL sample gives.
void ConvertWithRuns(const float* work, const std::vector<ConstantRun>& runs, int16_t* words,
                     int32_t count, double scale, double offset) {
  int32_t at = 0;
  for (const ConstantRun& r : runs) {
    if (r.start > at) ScaleAndRoundRuns_VectorInt(work + at, words + at, r.start - at, scale, offset, true);
    int16_t word = 0;
    ScaleAndRound_VectorInt(&r.value, &word, 1, scale, offset, true);
    qm::vec::Fill(words + r.start, r.count, word);
    at = r.start + r.count;
  }
  if (count > at) ScaleAndRoundRuns_VectorInt(work + at, words + at, count - at, scale, offset, true);
}

// The words of `count` samples held in volts, each passed through the channel's DA scaling
// first; a run of equal samples is scaled once.
void ConvertScaled(const Channel* k, const float* volts, int16_t* words, int32_t count) {
  float previous = 0;
  int16_t word = 0;
  for (int32_t j = 0; j < count; ++j) {
    if (j == 0 || !(volts[j] == previous)) {
      previous = volts[j];
      const float scaled = float(DoScaledDacValue_22(previous, k));
      ScaleAndRound_VectorInt(&scaled, &word, 1, k->DacScale, k->DacOffset, true);
    }
    words[j] = word;
  }
}

// Writes one segment at the write position; the position and the current level move on.
bool Segment_31(Stimulation* s, Channel* k, Segment* g, int32_t n, double h, double& level,
                int32_t& w, bool& endsContinuous, bool gapFree, const SegmentTarget& t) {
  const double a = SegmentAmplitude_ProbeSelector(n, s, k, g, h, gapFree);
  const double previous = level;
  level = a;
  if (!SegmentInTemplate_StimDecode(n, s, g)) return true;
  const double duration = SegmentDuration_StimDecode(n, s, k, g);
  int32_t m = Nearest(duration / s->SampleInterval);
  if (m <= 0) return true;
  if (m > t.capacity - w) m = t.capacity - w;  // never beyond the sweep's buffers
  if (m <= 0) return true;
  const bool digital = Digital(k);
  if (Has(k, AtHoldingBit)) {
    level = h;
    if (g->Class == SegmentClass::Continuous) {
      endsContinuous = true;
      return true;
    }
    if (digital) MakeDigitalVavar_28(k, h, m, t.words + w);
    else ConstantStretch(k, h, w, m, t);
  } else if (Has(k, FileTemplateBit_Stim)) {
    if (Has(k, RelativeBit_Stim) && !digital)
      for (int32_t j = 0; j < m; ++j) t.work[w + j] = float(t.work[w + j] + h);
  } else if (digital) {
    if (uint8_t(g->Class) > uint8_t(SegmentClass::Chirp)) {
      AlertLine("StimGen.Segment: illegal segment class.");
      return false;
    }
    if (g->Class == SegmentClass::Continuous) {
      endsContinuous = true;
      return true;
    }
    double v = a;
    if (Has(k, WavelengthBit_Stim)) level = v = qm::SweepExtensions.wavelengthToVolts(a);
    MakeDigitalVavar_28(k, v, m, t.words + w);
  } else {
    float* d = t.work + w;
    switch (g->Class) {
      case SegmentClass::Constant: ConstantStretch(k, a, w, m, t); break;
      case SegmentClass::Ramp: MakeRamp_23(k, a, previous, m, d); break;
      case SegmentClass::Continuous: endsContinuous = true; return true;
      case SegmentClass::Sine: MakeSineWave_25(s, k, a, duration, m, d); break;
      case SegmentClass::Square: MakeSquareWave_26(s, k, g, n, a, duration, m, d); break;
      case SegmentClass::Chirp: MakeChirpWave_27(s, k, g, n, a, duration, m, d); break;
      default:
        AlertLine("StimGen.Segment: illegal segment class.");
        return false;
    }
  }
  w += m;
  return true;
}

// Copies the stored part of a vavar: the samples of every played, stored segment, then what
// follows the template. Segments not played in sweep n occupy no samples.
void RemoveConditioningSegments_32(Stimulation* s, int32_t n, Channel* k, const void* source,
                                   void* destination, int32_t count, int32_t available,
                                   bool digital) {
  const int32_t size = digital ? 2 : 4;
  auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(destination);
  // The sample after the template, taken before an in-place copy can move over it.
  uint8_t lastSample[4] = {};
  if (available > 0) std::memcpy(lastSample, from + int64_t(available - 1) * size, size_t(size));
  int32_t read = 0, written = 0;
  for (int32_t i = 1; i <= Entries_Tree(k); ++i) {
    Segment* g = SegmentAt(k, i);
    if (!SegmentInTemplate_StimDecode(n, s, g)) continue;
    int32_t m = Nearest(SegmentDuration_StimDecode(n, s, k, g) / s->SampleInterval);
    if (m <= 0) continue;
    if (m > available - read) m = available - read;
    if (m <= 0) break;
    if (SegmentStored_StimDecode(g)) {
      if (m > count - written) m = count - written;
      std::memmove(to + int64_t(written) * size, from + int64_t(read) * size,
                   size_t(m) * size);
      written += m;
    }
    read += m;
  }
  int32_t rest = count - written;
  if (rest > available - read) rest = available - read;
  if (rest > 0) {
    std::memmove(to + int64_t(written) * size, from + int64_t(read) * size,
                 size_t(rest) * size);
    written += rest;
  }
  // The leak length counts the conditioning time as one duration, the segments count their
  // samples each on its own, so the stored part can come out a sample or two short of it:
  // those end the pulse at the level after the template instead of left from an earlier sweep.
  if (available > 0)
    for (; written < count; ++written)
      std::memcpy(to + int64_t(written) * size, lastSample, size_t(size));
}

double DoPresentHolding_33(Stimulation* s, Channel* k, int32_t n, bool amplifierScales) {
  double x = 0;
  if (Digital(k)) {
    x = int16_t(GetDigitalOutState_ITC());
  } else if (k->DacMode != 0) {
    if (Has(k, StimScaleBit_Stim) && amplifierScales) x = PresentHolding_ProbeSelector(s, k);
    else if (Has(k, WavelengthBit_Stim)) x = qm::ChannelExtensions.photoResting();
    else if (k->DacChannel >= 0 && k->DacChannel <= 7) x = IO_Digitizer.Dac[k->DacChannel].PresentValue;
  }
  if (n <= 1) return x;
  if (SetDASourceHolding_ProbeSelector(s, k) || IsGapFree_GapFree()) return k->Holding;
  return x;
}

// Takes the next free buffer of each pool for the slot.
bool TakeBuffers(int32_t slot, int32_t& counter) {
  int32_t count = State_StimBase.StimBufferCount;
  if (count > Slots_StimGen) count = Slots_StimGen;
  if (counter >= count || !MainAdrs_5[counter]) return false;
  MainBuffer_8[slot] = static_cast<int16_t*>(MainAdrs_5[counter]);
  LeakBuffer_9[slot] = static_cast<int16_t*>(LeakAdrs_6[counter]);
  AltLeakBuffer_10[slot] = static_cast<int16_t*>(AltLeakAdrs_7[counter]);
  ++counter;
  return true;
}

bool Channel_34(Stimulation* s, int32_t n, int32_t c, Channel* k, int32_t p, int32_t q,
                int32_t& counter, bool& digitalStarted, int32_t switchChannel,
                int32_t switchSegment, bool gapFree) {
  k->GeneratedPoints = 0;
  bool amplifierScales = false;
  int32_t slot = 0;
  float* work = nullptr;
  const bool digital = Digital(k);
  if (k->DacMode == 0) return true;
  if (digital) {
    slot = DigitalSlot_StimGen;
    if (!digitalStarted) {
      if (!TakeBuffers(slot, counter)) return false;
      digitalStarted = true;
      const int16_t present = int16_t(GetDigitalOutState_ITC());
      for (int32_t j = 0; j < p; ++j) MainBuffer_8[slot][j] = present;
    }
  } else if (k->DacMode == 1) {
    slot = k->DacChannel;
    if (slot < 0 || slot >= Slots_StimGen) return false;
    if (!TakeBuffers(slot, counter)) return false;
    work = WorkBuffer(p);
    if (!work) return false;
    double scale = 0, offset = 0;
    if (Has(k, StimScaleBit_Stim) && AmplStimFactor_Zorvn(slot, scale, offset)) {
      if (!gapFree || n <= 1) {
        k->DacScale = scale;
        k->DacOffset = offset;
      }
      amplifierScales = true;
    } else {
      k->DacScale = DacUnitsPerVolt_ITCBase[slot];
      k->DacOffset = 0;
    }
  } else {
    return false;
  }

  const double h = DoPresentHolding_33(s, k, n, amplifierScales);
  StimHolding_StimGen[slot] = h;
  if (p <= 0) return true;
  k->GeneratedPoints = p;
  k->GeneratedSweep = n;
  k->HoldingDependent = Has(k, RelativeBit_Stim);
  k->TemplateForAllSweeps = false;
  // A first ramp starts where the output stands: when the holding chains from sweep to sweep
  // (gap-free, keeping the last segment's level), the level the sweep before ended on.
  double level = digital ? 0 : (gapFree ? ChannelHolding_StimDecode(n, s, k, h) : h);
  double last = h;
  int32_t w = 0;
  const int32_t templatePoints = p - AfterPoints();

  if (Has(k, FileTemplateBit_Stim)) {
    void* destination = digital ? static_cast<void*>(MainBuffer_8[slot]) : work;
    int32_t loaded = 0;
    bool forAll = false;
    if (!LoadFile_20(s->EntryName, n, c, templatePoints, digital ? 2 : 4, destination, loaded,
                     forAll))
      return false;
    k->TemplateForAllSweeps = forAll;
    // What a short file leaves unloaded plays the holding.
    if (!digital) {
      const float fill = Has(k, RelativeBit_Stim) ? 0.0f : float(h);
      for (int32_t j = loaded; j < templatePoints; ++j) work[j] = fill;
    }
  }

  // A DA-scaled channel with leak pulses keeps its samples in volts until the end: a leak pulse
  // is the stored part scaled about the holding in volts and then passed through the DA
  // scaling, as every other sample is; scaled samples taken about an unscaled holding would
  // play neither the scaled nor the leak size.
  const bool deferred = !digital && s->NumberLeaks > 0 && k->LeakOn &&
                        Has(k, ScalingBit_Stim) && !Has(k, WavelengthBit_Stim);
  ConstantRuns_.clear();
  SegmentTarget target{work, MainBuffer_8[slot], p, digital ? nullptr : &ConstantRuns_};
  ConversionDeferred_ = deferred;
  struct Restore {
    ~Restore() { ConversionDeferred_ = false; }
  } restore;
  bool endsContinuous = false;
  int32_t switchPoint = -1;
  const int32_t segments = Entries_Tree(k);
  for (int32_t i = 1; i <= segments; ++i) {
    Segment* g = SegmentAt(k, i);
    if (!digital && (g->VoltageSource == 1 || (i == 1 && g->Class == SegmentClass::Ramp)))
      k->HoldingDependent = true;
    if (switchSegment != 0 && i == std::abs(switchSegment) && switchPoint < 0) switchPoint = w;
    if (!Segment_31(s, k, g, n, h, level, w, endsContinuous, gapFree, target)) return false;
    if (SegmentInTemplate_StimDecode(n, s, g)) last = level;
  }
  ConversionDeferred_ = false;
  const int32_t g = w;
  const int32_t r = p - g;

  if (digital) {
    int16_t* words = MainBuffer_8[slot];
    if (Has(k, WavelengthBit_Stim))
      MakeDigitalVavar_28(k, qm::SweepExtensions.wavelengthToVolts(last), r, words + g);
    else if (k->SetLastSegAmpl || endsContinuous)
      MakeDigitalVavar_28(k, last, r, words + g);
    else
      MakeDigitalEnd_29(k, h, r, words + g);
    LastAmplitudes_StimGen[slot] = words[templatePoints > 0 ? templatePoints - 1 : 0];
    if (switchPoint >= 0 && k->DacMode == 2) {
      char message[129] = "";
      const bool ok =
          switchSegment > 0
              ? MakeVCModeSwitchTemplate_Amplifier(words, 8000, switchPoint, p, message, 128)
              : MakeCCModeSwitchTemplate_Amplifier(words, 8000, switchPoint, p, message, 128);
      if (!ok) {
        OK_Alert(message);
        return false;
      }
    }
    // The word held after the stimulus is the last one played.
    HoldDacUnits_StimGen[slot] = words[p - 1];
  } else {
    if (switchPoint >= 0 && c == switchChannel) {
      WriteRuns(ConstantRuns_, work);
      const double multiplier = GetCCMultiplier_Zorvn(k->DacChannel);
      for (int32_t j = switchPoint; j < g; ++j)
        work[j] = float(switchSegment < 1 ? work[j] * multiplier : work[j] / multiplier);
    }
    double after = h, remembered = h;
    if (Has(k, WavelengthBit_Stim))
      after = remembered = qm::SweepExtensions.wavelengthToVolts(last);
    else if (k->SetLastSegAmpl) after = remembered = last;
    else if (endsContinuous) after = last;
    LastAmplitudes_StimGen[slot] = remembered;
    float fill = float(after);
    if (Has(k, ScalingBit_Stim) && !deferred) fill = float(DoScaledDacValue_22(after, k));
    if (p > g) ConstantRuns_.push_back({g, p - g, fill});
    if (deferred) {
      WriteRuns(ConstantRuns_, work);
      ConvertScaled(k, work, MainBuffer_8[slot], p);
    } else {
      ConvertWithRuns(work, ConstantRuns_, MainBuffer_8[slot], p, k->DacScale, k->DacOffset);
    }
    // The leak pulses are made from the REAL samples.
    if (s->NumberLeaks > 0 && k->LeakOn) WriteRuns(ConstantRuns_, work);
    ConstantRuns_.clear();
    // The word held after the stimulus passes the DA scaling as the samples do, by table and
    // equation as well as by factor.
    HoldDacUnits_StimGen[slot] = ClipWord(k->DacScale * DoScaledDacValue_22(remembered, k) +
                                          k->DacOffset);
  }
  LeakHoldDacUnits_StimGen[slot] = HoldDacUnits_StimGen[slot];
  MainVavar_StimGen[slot] = LeakVavar_StimGen[slot] = AltLVavar_StimGen[slot] =
      MainBuffer_8[slot];

  if (s->NumberLeaks <= 0) return true;
  LeakVavar_StimGen[slot] = AltLVavar_StimGen[slot] = LeakBuffer_9[slot];
  if (q > p) q = p;
  if (q < 0) q = 0;
  if (!k->LeakOn) {
    for (int32_t j = 0; j < q; ++j) LeakBuffer_9[slot][j] = HoldDacUnits_StimGen[slot];
    return true;
  }
  if (digital) {
    RemoveConditioningSegments_32(s, n, k, MainBuffer_8[slot], LeakBuffer_9[slot], q, p, true);
    return true;
  }
  // Also when the leak pulses are as long as the sweep: another channel's stored part can make
  // them so while this channel still plays conditioning segments.
  RemoveConditioningSegments_32(s, n, k, work, work, q, p, false);
  const double leakHold = k->LeakHoldMode == 1 ? h + k->LeakHold : k->LeakHold;
  for (int32_t j = 0; j < q; ++j) work[j] = float(leakHold + k->LeakSize * (work[j] - h));
  if (deferred) ConvertScaled(k, work, LeakBuffer_9[slot], q);
  else ScaleAndRoundRuns_VectorInt(work, LeakBuffer_9[slot], q, k->DacScale, k->DacOffset, true);
  LeakHoldDacUnits_StimGen[slot] =
      ClipWord(k->DacScale * (deferred ? DoScaledDacValue_22(leakHold, k) : leakHold) +
               k->DacOffset);
  if (k->LeakAlternate) {
    AltLVavar_StimGen[slot] = AltLeakBuffer_10[slot];
    for (int32_t j = 0; j < q; ++j) work[j] = float(2 * leakHold - work[j]);
    if (deferred) ConvertScaled(k, work, AltLeakBuffer_10[slot], q);
    else
      ScaleAndRoundRuns_VectorInt(work, AltLeakBuffer_10[slot], q, k->DacScale, k->DacOffset,
                                  true);
  }
  return true;
}

bool NotSimilar_35(double a, double b) {
  if (!(a == a) || !(b == b)) return true;
  return std::fabs(a - b) > 0.0001 * std::fabs(b);
}

bool ParamsChanged() {
  const StimRootRecord* root = PgfPoolRoot_PgfBase;
  if (!root) return false;
  for (int32_t i = 0; i < ParamsFrozen; ++i)
    if (!(root->Params[i] == ActualParams_4[i])) return true;  // NaN counts as changed
  return false;
}

bool ValidChannel_36(Stimulation* s, Channel* k, int32_t n) {
  if (k->DacMode == 0) return true;
  if (k->SetLastSegAmpl) return false;
  if (!k->ChannelIsFixed && n != k->GeneratedSweep) return false;
  if (k->GeneratedPoints <= 0 && (n <= 1 || !k->ChannelIsFixed)) return false;
  if (Digital(k)) {
    if (Nearest(k->Holding) != int16_t(GetDigitalOutState_ITC())) return false;
  } else if (!Has(k, StimScaleBit_Stim)) {
    // The holding was taken from the DAC's present output (or the resting value), which the
    // I/O controls or a protocol may have moved since: the samples after the stimulus, the
    // held word and every level relative to the holding were made with the old one.
    const int32_t slot = k->DacChannel;
    if (slot < 0 || slot >= Slots_StimGen ||
        NotSimilar_35(DoPresentHolding_33(s, k, n, false), StimHolding_StimGen[slot]))
      return false;
  } else if (k->DacChannel >= 0 && k->DacChannel <= 7) {
    const DigitizerChannel& e = IO_Digitizer.Dac[k->DacChannel];
    const double units = DacUnitsPerVolt_ITCBase[k->DacChannel];
    if (NotSimilar_35(k->DacOffset, e.Offset)) return false;
    if (units == 0 || NotSimilar_35(k->DacScale / units, e.Factor)) return false;
    if (k->HoldingDependent &&
        (!ValidHolding_ProbeSelector(s) || NotSimilar_35(k->Holding, e.HoldingValue)))
      return false;
  }
  if (Has(k, FileTemplateBit_Stim) && n != k->GeneratedSweep && !k->TemplateForAllSweeps)
    return false;
  if (!k->UsesParameters) return true;
  return !ParamsChanged();
}

// The DA and AD channel lists of a stimulation (22 entries each) in the order of first use.
struct ChannelInfo {
  int32_t dacCount = 0, adcCount = 0, slots = 0;
  int16_t dacList[22] = {};
  int16_t adcList[22] = {};
};

void FillChannelInfo_37(const Stimulation& s, ChannelInfo& info) {
  bool dacUsed[22] = {}, adcUsed[22] = {};
  auto enter = [](int32_t slot, bool* used, int16_t* list, int32_t& count) {
    if (slot < 0 || slot >= 22 || used[slot]) return;
    used[slot] = true;
    list[count++] = int16_t(slot);
  };
  void* node = const_cast<Stimulation*>(&s);
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) {
    const Channel* k = static_cast<const Channel*>(Get_Tree(node, i));
    if (k->AdcMode == 2 || k->AdcMode == 3) enter(16, adcUsed, info.adcList, info.adcCount);
    else if (k->AdcMode == 1) enter(k->AdcChannel, adcUsed, info.adcList, info.adcCount);
    if (Digital(k)) enter(DigitalSlot_StimGen, dacUsed, info.dacList, info.dacCount);
    else if (k->DacMode == 1) enter(k->DacChannel, dacUsed, info.dacList, info.dacCount);
  }
  info.slots = PhysicalChannels_ITC(info.dacCount, info.adcCount);
}

void ReadTellTales() {
  if (State_StimBase.GLPMode) return;
  if (Exists_TellTaleFile("ADWait.On")) ImmediateLimit_StimGen = Number_TellTaleFile("ADWait.On");
  if (Exists_TellTaleFile("AfterStimPoints.On"))
    AfterStimPoints_StimGen = Nearest(Number_TellTaleFile("AfterStimPoints.On"));
  AfterStimPoints_StimGen = AfterPoints();
}

Text Kilo(int64_t points) { return std::to_string((points + 999) / 1000); }

}  // namespace

// ---- exported ---------------------------------------------------------------------------------

double ScaledDacValue_StimGen(double value, int32_t dac, bool scaling) {
  if (!scaling || dac < 0 || dac > 7) return value;
  const DacDescriptor& d = Settings_Setup.DacTheo[dac];
  if (d.ScaleMode == 1) return GetTableValue_21(value, IO_Digitizer.DacTables[dac]);
  if (d.ScaleMode == 2) {
    ParserExtensionArgs args;
    qm::Formulas.initExtensionArgs(args);
    args.AmplMode = true;
    args.Ampl = value;
    double result = 0;
    char message[81] = "";
    int32_t position = 0;
    if (!StringToReal_Parser(d.ScaleText, result, message, position, qm::Formulas.nameHook,
                             &args)) {
      AlertLine(Text(message) + " at position " + std::to_string(position + 1));
      return 0;
    }
    return result;
  }
  return value * d.Factor;
}

double PresentHolding_StimGen(Stimulation* s, Channel* k, int32_t n) {
  if (!k) return 0;
  double scale = 0, offset = 0;
  bool amplifierScales = false;
  if (k->DacMode == 1 && Has(k, StimScaleBit_Stim) &&
      AmplStimFactor_Zorvn(k->DacChannel, scale, offset)) {
    k->DacScale = scale;
    k->DacOffset = offset;
    amplifierScales = true;
  }
  return DoPresentHolding_33(s, k, n, amplifierScales);
}

// The most samples the played, stored segments of one output channel make in sweep n.
int32_t StoredPoints(Stimulation* s, int32_t n) {
  int32_t most = 0;
  for (int32_t c = 1; c <= Entries_Tree(s); ++c) {
    Channel* k = ChannelAt(s, c);
    if (k->DacMode == 0) continue;
    int32_t points = 0;
    for (int32_t i = 1; i <= Entries_Tree(k); ++i) {
      Segment* g = SegmentAt(k, i);
      if (!SegmentStored_StimDecode(g) || !SegmentInTemplate_StimDecode(n, s, g)) continue;
      points += std::max(0, Nearest(SegmentDuration_StimDecode(n, s, k, g) / s->SampleInterval));
    }
    most = std::max(most, points);
  }
  return most;
}

bool Stimulus_StimGen(Stimulation* s, int32_t n, int32_t& totalPoints, int32_t& leakPoints,
                      int32_t switchChannel, int32_t switchSegment, bool gapFree) {
  totalPoints = leakPoints = 0;
  if (!s || n < 1 || n > s->NumberSweeps) {
    AlertLine("StimGen.Stimulus: illegal parameters.");
    return false;
  }
  Reset_StimGen();
  // The parameters are those of the series' first sweep before anything is measured: a
  // duration taken from a parameter a protocol changed since sized the sweep by the new value
  // while its segments played the first one.
  StimRootRecord* root = PgfPoolRoot_PgfBase;
  if (n <= 1) {
    FileAlert_17 = true;
    AllowGlobal_18 = 0;
    for (int32_t i = 0; i < ParamsFrozen; ++i) ActualParams_4[i] = root ? root->Params[i] : 0;
  }
  if (root) {
    for (int32_t i = 0; i < ParamsFrozen; ++i) {
      if (root->Params[i] == ActualParams_4[i]) continue;
      root->Params[i] = ActualParams_4[i];
      UpdateItem_ModDialog(&Dialog_PgfDialog, 2 * i + 193);
    }
  }
  const int32_t t = SweepTemplatePoints_StimDecode(n, s);
  const int32_t p = t + AfterPoints();
  const int32_t conditioning = MaxCondPoints_StimDecode(n, s);
  // The leak pulses play each channel's stored segments. With channels timed on their own, the
  // longest template less the most conditioning of any channel can fall short of another
  // channel's stored part, and its leak pulses were cut off there: they last as long as the
  // longest stored part.
  const int32_t q = std::min(p, std::max(p - conditioning, StoredPoints(s, n) + AfterPoints()));
  totalPoints = p;
  leakPoints = q;
  if (t > State_StimBase.MaxStimPoints) {
    Text m = Text("Stim. template too long:") + LF_Alert + "   required:  " + Kilo(q);
    if (conditioning > 0) m += " + " + Kilo(conditioning) + " = " + Kilo(t);
    m += Text("ksamples") + LF_Alert + "   allocated: " +
         std::to_string(State_StimBase.MaxStimPoints / 1000) + "ksamples";
    OK_Alert(m);
    return false;
  }
  if (!DacChannelNumber_CheckStim(s, true) || !AllocateStimBuffers_18(s->NumberLeaks > 0))
    return false;
  int32_t counter = 0;
  bool digitalStarted = false;
  for (int32_t c = 1; c <= Entries_Tree(s); ++c)
    if (!Channel_34(s, n, c, ChannelAt(s, c), p, q, counter, digitalStarted, switchChannel,
                    switchSegment, gapFree))
      return false;
  LastGeneratedSeq_11 = s;
  return true;
}

bool ValidSeq_StimGen(Stimulation* s, int32_t n) {
  if (!s || s != LastGeneratedSeq_11 || n < 1 || n > s->NumberSweeps || ParamsChanged())
    return false;
  for (int32_t c = 1; c <= Entries_Tree(s); ++c)
    if (!ValidChannel_36(s, ChannelAt(s, c), n)) return false;
  return true;
}

void InvalidateSeq_StimGen() { LastGeneratedSeq_11 = nullptr; }

void Reset_StimGen() {
  for (int32_t i = 0; i < Slots_StimGen; ++i) {
    MainBuffer_8[i] = LeakBuffer_9[i] = AltLeakBuffer_10[i] = nullptr;
    MainVavar_StimGen[i] = LeakVavar_StimGen[i] = AltLVavar_StimGen[i] = nullptr;
  }
  InvalidateSeq_StimGen();
}

float* GetHardLeakBuffer_StimGen() {
  const int64_t need = GetMinBytes_16();
  if (HardLeakBufferSize_13 < need || !HardLeakBuffer_12) {
    DeallocateBuffer_13(HardLeakBufferSize_13, HardLeakBuffer_12);
    HardLeakBufferSize_13 = 0;
    if (Heap()) Allocate_Buffer(Heap(), need, HardLeakBuffer_12);
    if (!HardLeakBuffer_12) return nullptr;
    HardLeakBufferSize_13 = need;
  }
  return static_cast<float*>(HardLeakBuffer_12);
}

namespace {
// The shortest interval the interface samples a sequence of these channels at.
double ShortestInterval(const Stimulation& s, const ChannelInfo& info) {
  double shortest = MinSamplingTime_ITCBase;
  const uint8_t board = Settings_Setup.ADBoard;
  if (board != 2 && board != 3) shortest *= info.slots;
  if ((ProgramKind_StimBase == PatchClampKind_StimBase ||
       ProgramKind_StimBase == AnalysisKind_StimBase) &&
      s.TemplateMode != 0)
    shortest /= 10;
  return shortest;
}
}  // namespace

int32_t GetChannelInfo_StimGen(Stimulation& s, bool acceptInterval, double& shortest) {
  ChannelInfo info;
  FillChannelInfo_37(s, info);
  s.DacCount = info.dacCount;
  s.AdcCount = info.adcCount;
  double dacOffsets[22] = {}, adcOffsets[22] = {};
  const double requested = s.SampleInterval;
  double interval = requested;
  if (!GetOffsets_ITC(info.slots, info.dacCount, info.adcCount, info.dacList, info.adcList,
                      interval, dacOffsets, adcOffsets) ||
      !(interval > 0))
    interval = requested;
  s.SampleInterval = acceptInterval ? interval : requested;
  auto offsetOf = [](int32_t slot, const int16_t* list, int32_t count, const double* offsets,
                     double& found) {
    for (int32_t i = 0; i < count; ++i)
      if (list[i] == slot) {
        found = offsets[i];
        return true;
      }
    return false;
  };
  for (int32_t i = 1; i <= Entries_Tree(&s); ++i) {
    Channel* k = ChannelAt(&s, i);
    k->DacTimeOffset = 0;
    if (k->DacMode != 0) {
      const int32_t slot = Digital(k) ? DigitalSlot_StimGen : k->DacChannel;
      offsetOf(slot, info.dacList, info.dacCount, dacOffsets, k->DacTimeOffset);
    }
    k->AdcTimeOffset = 0;
    int32_t adc = -1;
    if (k->AdcMode == 2 || k->AdcMode == 3) adc = 16;
    else if (k->AdcMode == 1) adc = k->AdcChannel;
    else if (qm::ChannelExtensions.isLockInChannel(k)) {
      Channel* link = k->LinkChannel >= 1 ? ChannelAt(&s, k->LinkChannel) : nullptr;
      if (link) adc = link->AdcChannel;
    }
    double offset = 0;
    if (adc >= 0 && offsetOf(adc, info.adcList, info.adcCount, adcOffsets, offset)) {
      k->AdcTimeOffset = offset;
      if (k->CompressionFactor >= 2) {
        double f = k->CompressionOffset + k->CompressionSkip;
        if (k->CompressionMode & 2) f += (k->CompressionFactor - k->CompressionSkip) / 2;
        k->AdcTimeOffset += s.SampleInterval * f;
      }
    }
  }
  shortest = ShortestInterval(s, info);
  return info.slots;
}

double NearestSampleInterval_StimGen(const Stimulation& s) {
  ChannelInfo info;
  FillChannelInfo_37(s, info);
  const double shortest = ShortestInterval(s, info);
  double asked = s.SampleInterval;
  double interval = asked;
  // A board that clocks frames finer than its shortest interval would round a short request
  // below the shortest; the request is raised until the realised interval is one the
  // sequence's check accepts.
  for (int tries = 0; tries < 4; ++tries) {
    double slotInterval = 0;
    int32_t compression = 1;
    interval = asked;
    if (!GetIntervalAndCompression_ITC(info.slots, info.dacCount, info.adcCount, info.dacList,
                                       info.adcList, interval, slotInterval, compression) ||
        !(interval > 0))
      return s.SampleInterval;  // an interface that cannot tell keeps the request
    if (interval >= shortest - 5e-10) break;
    asked += shortest - interval;
  }
  return interval;
}

bool ImmediateMode_StimGen(double duration, bool allow) {
  if (duration > 0.2) return false;
  if (allow && GetSelectionMode_ModDialog() == 1) return true;
  return duration <= ImmediateLimit_StimGen;
}

void InitModule_StimGen() {
  Reset_StimGen();
  for (int32_t i = 0; i < Slots_StimGen; ++i) {
    MainAdrs_5[i] = LeakAdrs_6[i] = AltLeakAdrs_7[i] = nullptr;
    HoldDacUnits_StimGen[i] = LeakHoldDacUnits_StimGen[i] = 0;
    LastAmplitudes_StimGen[i] = StimHolding_StimGen[i] = 0;
  }
  MainBufferSize_14 = LeakBufferSize_15 = AltLeakBufferSize_16 = 0;
  HardLeakBuffer_12 = OwnWork = nullptr;
  HardLeakBufferSize_13 = OwnWorkSize = 0;
  for (double& p : ActualParams_4) p = 0;
  FileAlert_17 = true;
  AllowGlobal_18 = 0;
  AfterStimPoints_StimGen = 8;
  ImmediateLimit_StimGen = 0;
  ReadTellTales();
  ChannelSurvey_CheckStim = GetChannelInfo_StimGen;
  NearestInterval_CheckStim = NearestSampleInterval_StimGen;
}

void Shutdown_StimGen() {
  Reset_StimGen();
  DeallocateStimBuffers_15();
}

int32_t qm::AdcInputCount(const StimulationRecord& stimulation) {
  ChannelInfo info;
  FillChannelInfo_37(stimulation, info);
  return info.adcCount;
}
