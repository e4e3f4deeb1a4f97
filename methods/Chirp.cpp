#include "Chirp.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "Buffer.h"
#include "ChirpDialog.h"
#include "ChirpPgf.h"
#include "ChirpReal.h"
#include "ADMeasure.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "DialogUt.h"
#include "Display.h"
#include "FFTReal.h"
#include "MethodHooks.h"
#include "PgfBase.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "TextFile.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorReal.h"

ChirpSettings ChirpSettings_Chirp = {};

namespace {

StimChannelRecord* Chan(void* p) { return static_cast<StimChannelRecord*>(p); }
StimulationRecord* Stim(void* p) { return static_cast<StimulationRecord*>(p); }
StimChannelRecord* ChannelAt(void* stimulation, int32_t index) {
  return stimulation && index > 0 ? Chan(Get_Tree(stimulation, index)) : nullptr;
}
StimSegmentRecord* SegmentAt(void* channel, int32_t index) {
  return channel && index > 0 ? static_cast<StimSegmentRecord*>(Get_Tree(channel, index))
                              : nullptr;
}
ChirpSettings& Set() { return ChirpSettings_Chirp; }

// The nearest integer, halves away from zero, held within Int32.
int32_t Nint(double x) {
  if (!(x == x)) return 0;
  const double r = std::round(x);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(r);
}
int32_t Clamped(int64_t n) {
  return int32_t(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

constexpr double kTwoPi = 6.283185307179585;
constexpr double kRadiansPerDegree = 0.01745329251994329;
constexpr double kNanoAmpere = 1.000000000000001e-9;

// One result kind: trace name, label, x unit and y unit (single Mac Roman bytes: 0xA1 the
// degree sign, 0xBD the ohm sign).
struct Kind {
  const char* name;
  const char* label;
  const char* xUnit;
  const char* yUnit;
};
constexpr Kind kKinds[8] = {
    {"Chirp_Avg", "Avg", "s", "A"},
    {"Chirp_Phase", "Phase", "Hz", "\xA1"},
    {"Chirp_Admit(Y)", "Admit(Y)", "Hz", "S"},
    {"Chirp_Real(Y)", "Real(Y)", "Hz", "S"},
    {"Chirp_Imag(Y)", "Imag(Y)", "Hz", "S"},
    {"Chirp_Real(Z)", "Real(Z)", "Hz", "\xBD"},
    {"Chirp_Imag(Z)", "-Imag(Z)", "Hz", "\xBD"},
    {"Chirp_Imp|Z|", "Imp|Z|", "Hz", "\xBD"},
};
const Kind* KindOf(int32_t kind) {
  return kind >= AvgKind_Chirp && kind <= ImpZKind_Chirp ? &kKinds[kind - AvgKind_Chirp] : nullptr;
}

bool Spectroscopy(const StimChannelRecord* c) {
  return c && (c->StimToDacID & SpectroscopyBit_Stim) != 0;
}

// A violation of the chirp check: a beep and the message, and FALSE.
bool Refuse(const char* message) {
  Beep_Alert();
  OK_Alert(std::string_view(message));
  return false;
}

// ---- template buffer ------------------------------------------------------------------------

BufferHandle ChirpTemplateHandle_3 = nullptr;
float* ChirpTemplatePtr_10 = nullptr;
int32_t ChirpTemplateMaxSamples_4 = 0;
int32_t ChirpTemplateSamples_5 = 0;

// ---- analysis buffer --------------------------------------------------------------------------

BufferHandle ChirpAnalysisHandle_6 = nullptr;
float* ChirpAnalysisAdr_7 = nullptr;
int32_t ChirpAnalysisMaxSamples_8 = 0;
int32_t ChirpAnalysisSamples_9 = 0;

// The twelve arrays of the analysis block, in their order.
enum Array : int32_t {
  AverageData_11,
  RealYData_12,
  ImagYData_13,
  GainData_14,  // later Admit(Y)
  PhaseData_15,
  RealZData_16,
  ImagZData_17,
  ImpZData_18,
  RealYData2_19,  // the correction response's average, then its real part
  ImagYData2_20,
  GainData2_21,
  PhaseData2_22,
  ArrayCount
};
float* Data(Array a) {
  return ChirpAnalysisAdr_7 ? ChirpAnalysisAdr_7 + int64_t(a) * ChirpAnalysisMaxSamples_8
                            : nullptr;
}
// The result array of a kind.
float* ResultOf(int32_t kind) {
  switch (kind) {
    case AvgKind_Chirp: return Data(AverageData_11);
    case PhaseKind_Chirp: return Data(PhaseData_15);
    case AdmitYKind_Chirp: return Data(GainData_14);
    case RealYKind_Chirp: return Data(RealYData_12);
    case ImagYKind_Chirp: return Data(ImagYData_13);
    case RealZKind_Chirp: return Data(RealZData_16);
    case ImagZKind_Chirp: return Data(ImagZData_17);
    case ImpZKind_Chirp: return Data(ImpZData_18);
    default: return nullptr;
  }
}

void DeleteChirpTemplate_28() {
  if (ChirpTemplateHandle_3) Delete_Buffer(ChirpTemplateHandle_3);
  ChirpTemplateHandle_3 = nullptr;
  ChirpTemplatePtr_10 = nullptr;
  ChirpTemplateMaxSamples_4 = 0;
  ChirpTemplateSamples_5 = 0;
}

// What the played chirp is per bin against the flat chirp the transform divides by. Its smoothed
// onset gives its spectrum a ripple over the first bins and those next to half the transform
// length: for 1024 points up to 4 % in size and 4 degrees in phase below a quarter of the
// sample rate, for 128 points 9 % and 11 degrees. Worked out once per segment length.
struct PlayedChirp {
  int32_t n = 0;
  std::vector<float> gain, phase;  // by bin, from bin 1: size and phase (degrees) over the flat one
};
PlayedChirp PlayedChirp_;

void DeleteChirpAnalysis_29() {
  if (ChirpAnalysisHandle_6) Delete_Buffer(ChirpAnalysisHandle_6);
  ChirpAnalysisHandle_6 = nullptr;
  ChirpAnalysisAdr_7 = nullptr;
  ChirpAnalysisMaxSamples_8 = 0;
  ChirpAnalysisSamples_9 = 0;
  PlayedChirp_ = PlayedChirp{};
}

// ---- chirp segments -------------------------------------------------------------------------

// The next chirp segment after 1-based position; position follows it (one past the last
// segment when there is none).
StimSegmentRecord* GetNextChirpSegment_26(void* channel, int32_t& position) {
  const int32_t n = channel ? Entries_Tree(channel) : 0;
  while (position < n) {
    ++position;
    StimSegmentRecord* g = SegmentAt(channel, position);
    if (g && g->Class == SegmentClass::Chirp) return g;
  }
  position = n + 1;
  return nullptr;
}

int32_t GetSkip_24(const StimChannelRecord* channel) { return channel ? channel->ChirpSkip : 0; }

// The segment part of the check of a spectroscopy chirp; segmentPoints: the points of one
// chirp segment.
bool CheckSegments_27(StimulationRecord* s, StimChannelRecord* c, bool adapt,
                      int32_t& segmentPoints) {
  segmentPoints = 0;
  const double dt = s->SampleInterval;
  void* timeSource = GetChannelTimeSource_StimDecode(c);
  int32_t count = 0, position = 0;
  double firstDuration = 0;
  while (StimSegmentRecord* g = GetNextChirpSegment_26(timeSource, position)) {
    ++count;
    const int32_t n = Nint(g->Duration / dt);
    const int32_t p = GetMultipleOf2_Chirp(n, 128);
    if (n < p) {
      if (!adapt) return Refuse("Chirp: samples per segment must be a multiple of 2 for quadratic chirps.");
      g->Duration = p * dt;
    }
    if (firstDuration == 0) {
      firstDuration = g->Duration;
    } else if (g->Duration != firstDuration) {
      if (!adapt)
        return Refuse("Chirp: all segments must be of equal length for Spectroscopy or quadratic chirps.");
      g->Duration = firstDuration;
    }
    if (count == 1 && c->PreChirp) {
      const StimSegmentRecord* before = SegmentAt(c, position - 1);
      if (!before || before->Class != SegmentClass::Constant) {
        if (!adapt) return Refuse("Chirp: \"Pre-Chirp\" requires a preceding constant segment.");
        c->PreChirp = 0;
      }
    }
  }
  segmentPoints = Nint(firstDuration / dt);
  // Without any chirp segment the caller names what is missing.
  if (count > 0 && count <= GetSkip_24(c)) {
    if (!adapt) return Refuse("Chirp: chirps to skip > number of chirps.");
    c->ChirpSkip = count > 1 ? 1 : 0;
  }
  return true;
}

// ---- templates --------------------------------------------------------------------------------

// A block for a template of n points (16 bytes a point).
bool CreateChirpTemplate_30(int32_t n) {
  if (n > ChirpTemplateMaxSamples_4) DeleteChirpTemplate_28();
  if (!ChirpTemplateHandle_3) {
    ChirpTemplateHandle_3 = Create_Buffer("ChirpTemplate", BufferOrganization(0));
    if (!ChirpTemplateHandle_3) return false;
  }
  if (!ChirpTemplatePtr_10) {
    AllocateBlock_Buffer(ChirpTemplateHandle_3, int64_t(n) * 16, ChirpTemplatePtr_10);
    if (!ChirpTemplatePtr_10) {
      ChirpTemplateMaxSamples_4 = 0;
      return false;
    }
    ChirpTemplateMaxSamples_4 = n;
  }
  return true;
}

// The chirp's first samples rise gently: each is averaged with the next.
void Smooth_FFT_Template_32(float* v, int32_t n) {
  const int32_t m = std::min(int32_t(2 * std::sqrt(double(n))), n - 2);
  for (int32_t i = 0; i <= m; ++i) v[i] = 0.5f * (v[i] + v[i + 1]);
}

// The spectroscopy template of n points (a power of two), or nil when it cannot be made.
const float* Create_FFT_Template_33(int32_t n) {
  if (n < 4 || (n & (n - 1)) != 0) return nullptr;
  if (n == ChirpTemplateSamples_5 && ChirpTemplatePtr_10) return ChirpTemplatePtr_10 + 2 * int64_t(n);
  ChirpTemplateSamples_5 = 0;
  if (!CreateChirpTemplate_30(n)) return nullptr;
  MakeChirp_ChirpReal(n, ChirpTemplatePtr_10, 4 * ChirpTemplateMaxSamples_4 - 1);
  float* t = ChirpTemplatePtr_10 + 2 * int64_t(n);
  Smooth_FFT_Template_32(t, n);
  ChirpTemplateSamples_5 = n;
  return t;
}

// The played spectroscopy chirp of n points against the flat one, per bin below n/2: the same
// template as the stimulus generator's, built apart so that the analysis leaves the
// generator's cached template alone.
const PlayedChirp& PlayedChirpFor(int32_t n) {
  PlayedChirp& p = PlayedChirp_;
  if (p.n == n) return p;
  std::vector<float> block(size_t(4) * size_t(n), 0.0f);
  MakeChirp_ChirpReal(n, block.data(), 4 * n - 1);
  float* re = block.data() + 2 * size_t(n);
  float* im = re + n;
  Smooth_FFT_Template_32(re, n);
  std::fill(im, im + n, 0.0f);
  Forward_FFTReal(n, re, im);
  // The flat chirp's bin k has the size sqrt(n / 2) and the phase of k^2 mod n n-ths of a
  // turn back.
  const double size = 1.0 / std::sqrt(0.5 * n);
  p.gain.assign(size_t(n / 2), 1.0f);
  p.phase.assign(size_t(n / 2), 0.0f);
  for (int32_t k = 1; k < n / 2; ++k) {
    const double turns = double(int64_t(k) * k % n) / n;
    const std::complex<double> ratio =
        std::complex<double>(re[k], im[k]) * std::polar(size, kTwoPi * turns);
    p.gain[size_t(k)] = float(std::abs(ratio));
    p.phase[size_t(k)] = float(std::arg(ratio) / kRadiansPerDegree);
  }
  p.n = n;
  return p;
}

// Gains and phases of bins 1 .. last, which the transform took against the flat chirp, taken
// against the chirp of n points that was played; phases stay in [-180, 180).
void AgainstPlayedChirp(int32_t n, float* gain, float* phase, int32_t last) {
  const PlayedChirp& p = PlayedChirpFor(n);
  last = std::min(last, n / 2 - 1);
  for (int32_t k = 1; k <= last; ++k) {
    if (!(p.gain[size_t(k)] > 0)) continue;
    gain[k] = float(double(gain[k]) / p.gain[size_t(k)]);
    double ph = double(phase[k]) - p.phase[size_t(k)];
    if (ph < -180) ph += 360;
    if (ph >= 180) ph -= 360;
    phase[k] = float(ph);
  }
}

// Frequencies of a linear or exponential chirp: the lower, the higher, whether it falls, and
// its rate (Hz per second, or the frequency's growth factor per second).
void GetNonQuadraticChirpFactors_34(const StimChannelRecord* c, double duration, double& low,
                                    double& high, bool& down, double& rate) {
  const double f1 = c->ChirpStartFreq, f2 = c->ChirpEndFreq;
  low = std::min(f1, f2);
  high = std::max(f1, f2);
  down = f1 > f2;
  if (!(duration > 0)) {
    rate = IsLinear_Chirp(const_cast<StimChannelRecord*>(c)) ? 0 : 1;
  } else if (IsLinear_Chirp(const_cast<StimChannelRecord*>(c))) {
    rate = std::fabs(low - high) / duration;
  } else {
    rate = low > 0 ? std::exp(std::log(high / low) / duration) : 1;
  }
}

// The constant segment in front of the chirp continues the periodic template backwards until
// its value falls below 0.003, so that the cell is in its steady state when the chirp begins.
void MakePreChirpTemplate_35(StimulationRecord* s, StimChannelRecord* c, void* segment,
                             int32_t sweep, const float* t, int32_t n, float* out,
                             int32_t& preChirp) {
  const int32_t position = segment ? GetEntry_Tree(segment) : 0;
  StimSegmentRecord* before = SegmentAt(c, position - 1);
  if (!before || before->Class != SegmentClass::Constant || !(s->SampleInterval > 0)) return;
  const double d = SegmentDuration_StimDecode(sweep, s, c, before) / s->SampleInterval;
  // The walk reads one point further back than it writes: it stays within the template.
  const int32_t limit = int32_t(std::clamp(std::trunc(d), 0.0, double(n - 1)));
  for (int32_t k = 1; k <= limit; ++k) {
    const float v = 0.5f * (t[n - 1 - k] + t[n - k]);
    out[-k] = v;
    preChirp = k;
    if (v < 0.003f) break;
  }
}

// ---- computation ---------------------------------------------------------------------------

// Whether the trace is the response to a spectroscopy chirp.
bool IsParentTrace_36(const TraceRecord& trace, const StimChannelRecord* da) {
  return !IsChirpTrace_Chirp(trace) && da && Spectroscopy(da) && da->UseForSpectroscopy;
}

// The points of the DA channel's chirp segment at position in the trace's sampling.
int32_t GetNextChirpSegmentPoints_37(void* stimulation, StimChannelRecord* da, int32_t sweep,
                                     double spacing, int32_t position, int32_t& first) {
  int32_t points = 0;
  first = 0;
  SegmentPoints_StimDecode(sweep, stimulation, da, spacing, position, first, points);
  return points;
}

int32_t GetMaxChirpSegmentPoints_38(void* stimulation, StimChannelRecord* da, int32_t sweep,
                                    double spacing) {
  int32_t most = 0, position = 0, first = 0;
  while (GetNextChirpSegment_26(da, position))
    most = std::max(most, GetNextChirpSegmentPoints_37(stimulation, da, sweep, spacing, position,
                                                       first));
  return most;
}

// The analysis block for N points a array; FALSE when there is no memory for it.
bool CreateChirpAnalysis_31(int32_t n) {
  if (n == ChirpAnalysisSamples_9 && ChirpAnalysisAdr_7) return true;
  ChirpAnalysisSamples_9 = 0;
  if (n > ChirpAnalysisMaxSamples_8) DeleteChirpAnalysis_29();
  if (!ChirpAnalysisHandle_6) {
    ChirpAnalysisHandle_6 = Create_Buffer("ChirpAnalysis", BufferOrganization(0));
    if (!ChirpAnalysisHandle_6) return false;
  }
  if (!ChirpAnalysisAdr_7) {
    AllocateBlock_Buffer(ChirpAnalysisHandle_6, int64_t(n) * 4 * ArrayCount, ChirpAnalysisAdr_7);
    if (!ChirpAnalysisAdr_7) {
      ChirpAnalysisMaxSamples_8 = 0;
      return false;
    }
    ChirpAnalysisMaxSamples_8 = n;
  }
  ChirpAnalysisSamples_9 = n;
  return true;
}

// The samples of a stored chirp average: at most n, the rest 0. The number copied.
int32_t GetAverageFromAverageTrace_40(const TraceRecord& trace, float* out, int32_t n) {
  const auto* samples = static_cast<const float*>(trace.DataBuffer);
  const int32_t have = samples ? std::clamp(trace.LoadedPoints, 0, n) : 0;
  std::copy(samples, samples + have, out);
  std::fill(out + have, out + n, 0.0f);
  return have;
}

// The response averaged over the chirp segments after the skipped ones; the number averaged.
int32_t BuildChirpAverage_39(const SweepRecord* sweep, const TraceRecord& trace,
                             void* stimulation, StimChannelRecord* da, float* out, int32_t n,
                             bool offline) {
  std::fill(out, out + n, 0.0f);
  // Online the zero offset is taken off after this computation; a loaded trace has it off.
  const double offset = !offline && Settings_Setup.SubtractZero ? -trace.ZeroData : 0.0;
  const auto* samples = static_cast<const float*>(trace.DataBuffer);
  if (!samples) return 0;
  int32_t averaged = 0, skipped = 0, position = 0, last = 0;
  while (GetNextChirpSegment_26(da, position)) {
    if (skipped < GetSkip_24(da)) {
      ++skipped;
      continue;
    }
    int32_t first = 0;
    int32_t points = GetNextChirpSegmentPoints_37(stimulation, da, sweep->SweepCount,
                                                  trace.XInterval, position, first);
    if (first < 0 || points <= 0) continue;
    points = std::min(points, n);
    // Only samples held in memory count.
    const int64_t from = int64_t(first) - trace.FirstLoadedPoint;
    if (from < 0 || from + points > trace.LoadedPoints) continue;
    ++averaged;
    Add_VectorReal(out, samples + from, out, points);
    last = points;
  }
  if (averaged > 1)
    Scale_VectorReal(out, out, last, 1.0 / averaged, offset);
  else if (averaged == 1 && offset != 0)
    Offset_VectorReal(out, out, last, offset);
  return averaged;
}

// Moves the N values by 1 - latency places (the interface reports latency 0: one sample
// later); on a simulated board not at all, its samples belonging to those of the stimulus
// (ResponseDelay_ADMeasure). The average is one period of a periodic response, so the values
// moved past one end come back at the other: a zero in their place would add a step to the
// spectrum.
void CopyAndCorrectLatency_50(const float* source, float* destination, int32_t n, double dt) {
  if (n <= 0) return;
  if (source != destination) std::copy(source, source + n, destination);
  const int64_t shift = int64_t(ResponseDelay_ADMeasure(dt)) % n;
  if (shift > 0)
    std::rotate(destination, destination + n - shift, destination + n);
  else if (shift < 0)
    std::rotate(destination, destination - shift, destination + n);
}

void CorrectionModeError_51(int32_t correction, const char* text) {
  std::string line = correction <= 32
                         ? "Chirp: correction trace " + std::to_string(correction)
                         : "Chirp: correction trace buffer " + std::to_string(correction - 32);
  line += text;
  if (line.size() > 80) line.resize(80);
  WriteAlertLine_TermIO(line.c_str(), int(line.size()) - 1);
}

// Cosine and sine of an angle in degrees (below 2^50 in size): reduced exactly by a whole
// multiple of 90 degrees to within 45, where the Taylor series of both are exact in double
// precision after the terms written here.
inline void CosSinDegrees(double degrees, double& cosine, double& sine) {
  constexpr double kRound = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to an integer
  const double q = (degrees * (1.0 / 90.0) + kRound) - kRound;
  const double x = (degrees - 90.0 * q) * kRadiansPerDegree;
  const double x2 = x * x;
  const double sx =
      x * (1 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 +
      x2 * (-1.0 / 39916800 + x2 * (1.0 / 6227020800 + x2 * (-1.0 / 1307674368000))))))));
  const double cx =
      1 + x2 * (-1.0 / 2 + x2 * (1.0 / 24 + x2 * (-1.0 / 720 + x2 * (1.0 / 40320 +
      x2 * (-1.0 / 3628800 + x2 * (1.0 / 479001600 + x2 * (-1.0 / 87178291200 +
      x2 * (1.0 / 20922789888000))))))));
  const int64_t quadrant = int64_t(q) & 3;
  cosine = quadrant == 0 ? cx : quadrant == 1 ? -sx : quadrant == 2 ? -cx : sx;
  sine = quadrant == 0 ? sx : quadrant == 1 ? cx : quadrant == 2 ? -sx : -cx;
}

// Bins a compressed spectrum was made of (its last one at count times the start frequency);
// 0 while no compressed spectrum was made.
int32_t CompressedBins_ = 0;

// The number of points of a log-compressed spectrum of count bins with factor f: runs of bins
// ending at the powers of f, as many as they make.
int32_t CompressedPoints(int32_t count, double f) {
  const int32_t last = count - 1;
  int32_t out = 1, in = 1;
  while (in < last) {
    const double power = std::pow(f, double(out));
    int32_t limit = power >= 2147483647.0 ? last : Nint(power);
    limit = std::min(limit, last);
    in = std::max(in + 1, limit + 1);
    ++out;
  }
  return out;
}

// The constant term of the least-squares polynomial of degree d through (t[k], y[k]), k < n,
// the abscissae within [-1, 1]: the fitted value at t = 0.
std::complex<double> FittedAtZero(const double* t, const std::complex<double>* y, int32_t n,
                                  int32_t d) {
  constexpr int32_t kMax = 6;
  double a[kMax][kMax] = {};
  std::complex<double> b[kMax] = {};
  const int32_t m = d + 1;
  for (int32_t k = 0; k < n; ++k) {
    double p[kMax];
    p[0] = 1;
    for (int32_t r = 1; r < m; ++r) p[r] = p[r - 1] * t[k];
    for (int32_t r = 0; r < m; ++r) {
      b[r] += p[r] * y[k];
      for (int32_t c = 0; c < m; ++c) a[r][c] += p[r] * p[c];
    }
  }
  // Gaussian elimination with partial pivoting of the normal equations.
  for (int32_t col = 0; col < m; ++col) {
    int32_t pivot = col;
    for (int32_t r = col + 1; r < m; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    if (a[pivot][col] == 0) return y[0];
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (int32_t r = col + 1; r < m; ++r) {
      const double q = a[r][col] / a[col][col];
      for (int32_t c = col; c < m; ++c) a[r][c] -= q * a[col][c];
      b[r] -= q * b[col];
    }
  }
  std::complex<double> x[kMax];
  for (int32_t r = m - 1; r >= 0; --r) {
    std::complex<double> sum = b[r];
    for (int32_t c = r + 1; c < m; ++c) sum -= a[r][c] * x[c];
    x[r] = sum / a[r][r];
  }
  return x[0];
}

// The logarithms of n impedances, their phases taken on from one to the next without a jump
// of a turn; FALSE for an impedance of 0 or none at all, which has no logarithm.
bool LogOfImpedances(const std::complex<double>* z, int32_t n,
                     std::vector<std::complex<double>>& logs) {
  constexpr double kTurn = 360 * kRadiansPerDegree;
  logs.resize(size_t(std::max(n, 0)));
  for (int32_t k = 0; k < n; ++k) {
    const double size = std::abs(z[k]);
    if (!(size > 0) || !std::isfinite(size)) return false;
    std::complex<double> l = std::log(z[k]);
    if (k > 0) l.imag(l.imag() + kTurn * std::round((logs[size_t(k - 1)].imag() - l.imag()) / kTurn));
    logs[size_t(k)] = l;
  }
  return true;
}

// Admittance and impedance from gain and phase of bins 1 .. count, into points 0 .. count - 1;
// the number of result points (after log compression).
int32_t MakeDerivedData_49(const StimChannelRecord* da, int32_t count, double h) {
  float* gain = Data(GainData_14);
  float* phase = Data(PhaseData_15);
  float* realY = Data(RealYData_12);
  float* imagY = Data(ImagYData_13);
  float* realZ = Data(RealZData_16);
  float* imagZ = Data(ImagZData_17);
  float* impZ = Data(ImpZData_18);
  const bool current = da->AmplMode == 2;
  // Point i from the transfer value g at phase phi (degrees).
  const auto derive = [&](int32_t i, double g, double phi) {
    // The quadrant stays with the phase: a real part may be negative.
    double cosine = 0, sine = 0;
    CosSinDegrees(phi, cosine, sine);
    const double re = g * cosine;
    const double im = g * sine;
    // re^2 + im^2, the squared gain.
    const double q = g * g;
    const double inverse = 1 / q;
    const double magnitude = 1 / std::fabs(g);  // 1 / sqrt(q)
    phase[i] = float(phi);
    if (!current) {
      gain[i] = float(g);
      realY[i] = float(re);
      imagY[i] = float(im);
      realZ[i] = float(re * inverse);
      imagZ[i] = float(im * inverse);
      impZ[i] = float(magnitude);
    } else {
      gain[i] = float(magnitude);
      realZ[i] = float(re);
      imagZ[i] = float(im);
      realY[i] = float(re * inverse);
      imagY[i] = float(-im * inverse);
      impZ[i] = float(g);
    }
  };
  CompressedBins_ = 0;
  if (!Set().LogCompression || count <= 0) {
    for (int32_t i = 0; i < count; ++i) derive(i, double(gain[i + 1]) * h, phase[i + 1]);
    return std::max(count, 0);
  }
  // A compressed spectrum's points lie evenly on the log(Hz) axis from the first bin to the
  // last, and each holds the value at its own frequency: where a point's stretch of the axis
  // holds six bins or more, the least-squares polynomial of degree 5 through them (ln f against
  // the cell's impedance, which changes slowly with it), which also averages their noise; where
  // it holds fewer, at the low end, a cubic through the four nearest bins (or the stretch's
  // own) of the impedance's logarithm, its size and phase, which follow ln f as smoothly as a
  // Bode plot: a polynomial of degree 5 through six bins there, the point between the first
  // two, would multiply their scatter tenfold. A bin's value put at another frequency would be
  // off by the cell's own change between the two.
  std::vector<std::complex<double>> impedance(static_cast<size_t>(count));
  std::vector<double> g(static_cast<size_t>(count)), phi(static_cast<size_t>(count)), u(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    g[size_t(i)] = double(gain[i + 1]) * h;
    phi[size_t(i)] = phase[i + 1];
    double cosine = 0, sine = 0;
    CosSinDegrees(phi[size_t(i)], cosine, sine);
    const std::complex<double> m(g[size_t(i)] * cosine, g[size_t(i)] * sine);
    impedance[size_t(i)] = current ? m : 1.0 / m;
    u[size_t(i)] = std::log(double(i + 1));
  }
  const int32_t points = CompressedPoints(count, Set().LogCompFactor);
  const double step = points > 1 ? u[size_t(count - 1)] / (points - 1) : 0;
  constexpr int32_t kNodes = 6;
  constexpr int32_t kLocalNodes = 4;
  std::vector<std::complex<double>> logs;
  for (int32_t j = 0; j < points; ++j) {
    const double x = j == points - 1 ? u[size_t(count - 1)] : j * step;
    // The bins of the point's stretch, [x - step/2, x + step/2].
    int32_t lo = int32_t(std::lower_bound(u.begin(), u.end(), x - step / 2 - 1e-12) - u.begin());
    int32_t hi = int32_t(std::upper_bound(u.begin(), u.end(), x + step / 2 + 1e-12) - u.begin()) - 1;
    const bool few = hi - lo + 1 < kNodes;
    // Fewer than four: widened towards the nearer side until four (or all bins) are taken.
    if (hi < lo) hi = lo = std::min(lo, count - 1);
    while (hi - lo + 1 < std::min(few ? kLocalNodes : kNodes, count)) {
      if (lo == 0) ++hi;
      else if (hi == count - 1) --lo;
      else if (x - u[size_t(lo - 1)] <= u[size_t(hi + 1)] - x) --lo;
      else ++hi;
    }
    const int32_t n = hi - lo + 1;
    double width = std::max(std::fabs(u[size_t(lo)] - x), std::fabs(u[size_t(hi)] - x));
    if (!(width > 0)) width = 1;
    std::vector<double> t(static_cast<size_t>(n));
    int32_t nearest = lo;
    for (int32_t k = 0; k < n; ++k) {
      t[size_t(k)] = (u[size_t(lo + k)] - x) / width;
      if (std::fabs(t[size_t(k)]) < std::fabs(t[size_t(nearest - lo)])) nearest = lo + k;
    }
    // A point on a bin of a stretch too short to average holds that bin's value as it is.
    if (few && t[size_t(nearest - lo)] == 0) {
      derive(j, g[size_t(nearest)], phi[size_t(nearest)]);
      continue;
    }
    std::complex<double> z;
    if (few && LogOfImpedances(impedance.data() + lo, n, logs)) {
      z = std::exp(FittedAtZero(t.data(), logs.data(), n, std::min(n - 1, kLocalNodes - 1)));
    } else {
      z = FittedAtZero(t.data(), impedance.data() + lo, n, std::min(n - 1, kNodes - 1));
    }
    std::complex<double> m = current ? z : 1.0 / z;
    // The gain keeps the sign of the nearest bin's, and the phase its turn.
    const double sign = g[size_t(nearest)] < 0 ? -1 : 1;
    m *= sign;
    double degrees = std::arg(m) / kRadiansPerDegree;
    degrees = phi[size_t(nearest)] + std::remainder(degrees - phi[size_t(nearest)], 360.0);
    derive(j, sign * std::abs(m), degrees);
  }
  CompressedBins_ = count;
  return points;
}

// ---- result traces -----------------------------------------------------------------------------

void GetLabel_25(TraceRecord& trace) {
  const Kind* k = KindOf(trace.SourceNumber);
  if (!k) return;
  Assign_Strings(trace.Label, int(sizeof trace.Label) - 1, std::string_view(k->label));
  Assign_Strings(trace.XUnit, int(sizeof trace.XUnit) - 1, std::string_view(k->xUnit));
  Assign_Strings(trace.YUnit, int(sizeof trace.YUnit) - 1, std::string_view(k->yUnit));
}

void SetYrange_42(TraceRecord& trace) {
  const ChirpSettings& l = Set();
  switch (trace.SourceNumber) {
    case PhaseKind_Chirp: trace.YRange = l.YRangePhase; break;
    case AdmitYKind_Chirp: trace.YRange = l.YRangeAdmitY; break;
    case RealYKind_Chirp: trace.YRange = l.YRangeRealY; break;
    case ImagYKind_Chirp: trace.YRange = l.YRangeImagY; break;
    case RealZKind_Chirp: trace.YRange = l.YRangeRealZ; break;
    case ImagZKind_Chirp: trace.YRange = l.YRangeImagZ; break;
    case ImpZKind_Chirp: trace.YRange = l.YRangeImpZ; break;
    default: break;  // the average keeps its range
  }
}

void ComputeYrange_43(TraceRecord& trace) {
  trace.ValidYrange = false;
  GetTraceYrange_DataFile(trace, static_cast<const float*>(trace.DataBuffer), trace.LoadedPoints);
}

// The frequency axis of L result points of a chirp whose first bin lies at f1.
void SetFrequencyAxis(TraceRecord& t, const StimChannelRecord* da, int32_t points) {
  const double f1 = da ? da->ChirpStartFreq : 0;
  if (Set().LogCompression) {
    // The points lie evenly from the first bin (f1) to the last (f1 times the bins).
    const bool valid = f1 > 0 && CompressedBins_ > 0;
    t.XStart = valid ? std::log10(f1) : 0;
    // A single point has no spacing.
    t.XInterval = valid && points > 1 ? std::log10(double(CompressedBins_)) / (points - 1) : 0;
    Assign_Strings(t.XUnit, "log(Hz)");
  } else {
    t.XStart = t.XInterval = f1;
    Assign_Strings(t.XUnit, "Hz");
  }
}

void CopyTraceFields_41(const TraceRecord& parent, TraceRecord& t, const StimChannelRecord* da,
                        int32_t key, int32_t kind, int32_t points, int32_t factor) {
  t.SourceKind = 4;
  t.SourceNumber = int16_t(kind);
  t.DataFormat = 2;
  t.RecordingMode = parent.RecordingMode;
  t.AmplIndex = parent.AmplIndex;
  t.AverageCount = Clamped(int64_t(factor) * parent.AverageCount);
  t.DAChannel = key;
  t.AdcChannel = key;
  t.DataKind |= 1u << 2;
  qm::CopyAmplifierValues(t, parent);
  GetLabel_25(t);
  if (kind == AvgKind_Chirp) {
    t.XInterval = parent.XInterval;
    t.XStart = parent.XStart;
    t.OwnXAxis = false;
    t.DataFactor = 1;
    t.RawOffset = 0;
    t.TimeOffset = parent.TimeOffset;
    t.ZeroData = parent.ZeroData;
    t.YRange = parent.YRange;
    t.ValidYrange = parent.ValidYrange;
    t.YOffset = parent.YOffset;
    t.YMin = parent.YMin;
    t.YMax = parent.YMax;
    GetDataFactor_Amplifier(t);
  } else {
    t.OwnXAxis = true;
    t.TimeOffset = 0;
    t.ZeroData = 0;
    SetFrequencyAxis(t, da, points);
  }
}

// Online: the kind's results into the trace's own buffer, at most as many as it holds.
void CopyToTargetTrace_46(TraceRecord& t, int32_t points) {
  auto* buffer = static_cast<float*>(t.DataBuffer);
  const float* data = ResultOf(t.SourceNumber);
  if (!buffer || !data) return;
  const int32_t room = t.BufferBytes > 0 ? t.BufferBytes / int32_t(sizeof(float)) : t.LoadedPoints;
  const int32_t n = std::clamp(points, 0, std::max(room, 0));
  std::copy(data, data + n, buffer);
  t.DataPoints = t.LoadedPoints = n;
}

bool CopyResultsToTraces_48(SweepRecord* sweep, const TraceRecord& parent,
                            const StimChannelRecord* da, int32_t key, int32_t l, int32_t n,
                            int32_t g) {
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (!t || !IsChirpTrace_Chirp(*t) || t->DAChannel != key || !t->DataBuffer) continue;
    const int32_t kind = t->SourceNumber;
    const bool average = kind == AvgKind_Chirp;
    const int32_t points = average ? n : l;
    CopyTraceFields_41(parent, *t, da, key, kind, points, average ? g : 1);
    CopyToTargetTrace_46(*t, points);
    SetYrange_42(*t);
    ComputeYrange_43(*t);
  }
  return true;
}

bool CreateAndStoreTrace_44(SweepRecord* sweep, TraceRecord* t, const TraceRecord& parent,
                            const StimChannelRecord* da, int32_t key, const float* data,
                            int32_t kind, int32_t points, int32_t factor) {
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return false;
  bool overwrite = !(useTemp && (!t || !t->InTempFile));
  const bool created = !t;
  if (t) {
    if (t->DataPoints < points) overwrite = false;
    DeallocateTrace_DataFile(t);
  } else {
    overwrite = false;
    TreeHandle* h = State_StimBase.CurrTree;
    if (!h || !AddTrace_TreeTools(h->DataTree, sweep, t, 0) || !t) {
      WriteAlertLine_TermIO("Chirp: could not create Trace");
      return false;
    }
  }
  if (useTemp) t->InTempFile = true;
  CopyTraceFields_41(parent, *t, da, key, kind, points, factor);
  const int32_t amplifier = static_cast<unsigned char>(t->AmplIndex);
  if (amplifier >= 1) Concat_Strings(t->Label, "_" + std::to_string(amplifier));
  if (created) Fill_TcKind_DialogUt(t);
  t->DataPoints = t->LoadedPoints = points;
  t->DataBuffer = const_cast<float*>(data);
  t->DataHeap = nullptr;
  t->BufferBytes = points * int32_t(sizeof(float));
  t->FirstLoadedPoint = 0;
  SetYrange_42(*t);
  ComputeYrange_43(*t);
  SetMark_Tree(t, GetMark_Tree(sweep));
  const bool stored = StoreTrace_DataFile(t, overwrite, true, true);
  // The samples stay the computation's.
  t->DataBuffer = nullptr;
  t->LoadedPoints = 0;
  t->BufferBytes = 0;
  if (!stored) WriteAlertLine_TermIO("Chirp: could not store Trace");
  if (t->TraceCount >= 1 && t->TraceCount <= 36) FlushTrace_Display(t->TraceCount);
  return stored;
}

bool FindCreateAndStoreTrace_45(SweepRecord* sweep, const TraceRecord& parent,
                                const StimChannelRecord* da, int32_t key, const float* data,
                                int32_t kind, bool create, int32_t points, int32_t factor) {
  TraceRecord* found = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep) && !found; ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (t && IsChirpTrace_Chirp(*t) && t->SourceNumber == kind && t->DAChannel == key) found = t;
  }
  if (!found && !create) return true;
  return CreateAndStoreTrace_44(sweep, found, parent, da, key, data, kind, points, factor);
}

bool FindCreateAndStoreTraces_47(SweepRecord* sweep, const TraceRecord& parent,
                                 const StimChannelRecord* da, int32_t key, int32_t l, int32_t n,
                                 int32_t g) {
  const ChirpSettings& c = Set();
  if (c.InputSource == 0 &&
      !FindCreateAndStoreTrace_45(sweep, parent, da, key, ResultOf(AvgKind_Chirp), AvgKind_Chirp,
                                  c.CreateAvg, n, g))
    return false;
  const struct {
    int32_t kind;
    bool create;
  } kinds[] = {{AdmitYKind_Chirp, c.CreateAdmitY}, {PhaseKind_Chirp, c.CreatePhase},
               {RealYKind_Chirp, c.CreateRealY},   {ImagYKind_Chirp, c.CreateImagY},
               {RealZKind_Chirp, c.CreateRealZ},   {ImagZKind_Chirp, c.CreateImagZ},
               {ImpZKind_Chirp, c.CreateImpZ}};
  for (const auto& k : kinds)
    if (!FindCreateAndStoreTrace_45(sweep, parent, da, key, ResultOf(k.kind), k.kind, k.create, l,
                                    g))
      return false;
  return true;
}

// ---- the computation proper --------------------------------------------------------------------

bool ComputeResultTraces_52(void* sweepNode, TraceRecord& trace, void* stimulation,
                            StimChannelRecord* da, StimChannelRecord* ad, bool offline) {
  auto* sweep = static_cast<SweepRecord*>(sweepNode);
  const ChirpSettings& l = Set();
  const int32_t n = GetMaxChirpSegmentPoints_38(stimulation, da, sweep->SweepCount,
                                                trace.XInterval);
  // The transform takes whole powers of two; the sequence check makes every chirp segment one.
  if (n < 4 || (n & (n - 1)) != 0) return true;
  const int32_t m = Nint(da->ChirpMinPoints);
  if (m < 1) return true;
  // Bins above n/2 - 1 carry no result.
  const int32_t count = std::min(n / m - 1, n / 2 - 1);
  const double dt = Stim(stimulation)->SampleInterval;
  const int32_t key = GetEntry_Tree(ad);
  double a = GetAmplitude_Chirp(da);
  if (da->AmplMode == 2 && ProgramKind_StimBase <= 1) a *= kNanoAmpere;
  // Without a stimulus there is nothing to relate the response to.
  if (a == 0 || !(dt > 0)) return true;
  if (!CreateChirpAnalysis_31(n)) return false;

  float* average = Data(AverageData_11);
  int32_t g = 0;
  if (offline && l.InputSource == 1) {
    GetAverageFromAverageTrace_40(trace, average, n);
    g = trace.AverageCount;
  } else {
    g = BuildChirpAverage_39(sweep, trace, stimulation, da, average, n, offline);
  }
  if (g <= 0) return true;

  float* re = Data(RealYData_12);
  float* im = Data(ImagYData_13);
  float* gain = Data(GainData_14);
  float* phase = Data(PhaseData_15);
  CopyAndCorrectLatency_50(average, re, n, dt);
  // Only the bins that become results are worked out; bin 0, which the transform leaves
  // alone, takes part in the ratio below.
  const int32_t bins = std::max(count, 1);
  gain[0] = phase[0] = 0;
  TransformResponseBins_ChirpReal(n, a, -180, da->DacChannel, ad->AdcChannel, dt, re, im, gain,
                                  phase, 2, bins);
  // The response is that to the chirp as played, smoothed onset and all: a spectrum taken
  // against the flat chirp would carry the smoothing's ripple as if it were the cell's.
  AgainstPlayedChirp(n, gain, phase, bins);

  double h = 1;
  const int32_t c = l.CorrectionMode;
  if (c > 0) {
    TraceRecord* reference = nullptr;
    if (!TraceCountToTrace_Display(sweep, c, reference) || !reference) {
      CorrectionModeError_51(c, " not found.");
      return false;
    }
    float* re2 = Data(RealYData2_19);
    float* im2 = Data(ImagYData2_20);
    float* gain2 = Data(GainData2_21);
    float* phase2 = Data(PhaseData2_22);
    int32_t averaged = 0;
    if (l.InputSource == 1) {
      if (!IsChirpAverage_Chirp(*reference)) {
        CorrectionModeError_51(c, " is not a chirp average.");
        return false;
      }
      averaged = GetAverageFromAverageTrace_40(*reference, re2, n) > 0 ? 1 : 0;
    } else {
      averaged = BuildChirpAverage_39(sweep, *reference, stimulation, da, re2, n, offline);
    }
    if (averaged <= 0) {
      CorrectionModeError_51(c, " has no chirp segment.");
      return false;
    }
    CopyAndCorrectLatency_50(re2, re2, n, dt);
    gain2[0] = 1;
    phase2[0] = 0;
    TransformResponseBins_ChirpReal(n, a, -180, da->DacChannel, ad->AdcChannel, dt, re2, im2,
                                    gain2, phase2, 2, bins);
    AgainstPlayedChirp(n, gain2, phase2, bins);
    TransferFunctionRatioExt_ChirpReal(2 * bins, gain, phase, gain2, phase2, -180);
    if (l.RefElementCorrection) {
      if (l.RefElementUseRes)
        h = l.RefElementResistor != 0 ? 1 / l.RefElementResistor : 1;
      else
        h = gain2[1];
    }
  }
  const int32_t points = MakeDerivedData_49(da, count, h);
  // A stored average already counts its segments: its results take its count as it is.
  const int32_t factor = offline && l.InputSource == 1 ? 1 : g;
  return offline ? FindCreateAndStoreTraces_47(sweep, trace, da, key, points, n, factor)
                 : CopyResultsToTraces_48(sweep, trace, da, key, points, n, factor);
}

bool Active(void* series, void* sweep, void* stimulation) {
  return Settings_Setup.SpectroscopyOn && series && sweep && stimulation &&
         Stim(stimulation)->Flag175;
}

// Windows may be switched: a window that stays in front holds the user where they are.
bool AllowToSwitch() { return !IsFrontOnly_ModDialog(); }

}  // namespace

// ---- settings and trace kinds -------------------------------------------------------------

void GetName_Chirp(int32_t n, char* text, int high) {
  const Kind* k = KindOf(n);
  Assign_Strings(text, high, k ? std::string_view(k->name) : std::string_view("-"));
}

bool ProcessSettings_Chirp(bool toDisk) {
  ChirpSettings& c = Set();
  if (toDisk) Assign_Strings(c.ID, "Chirp_v1");
  ProcessString_TextFile("Chirp_ID", c.ID);
  ProcessInt32_TextFile("Chirp_CorrectionMode", c.CorrectionMode);
  ProcessByte_TextFile("Chirp_InputSource", c.InputSource);
  ProcessLongReal_TextFile("Chirp_YRangeAdmitY", c.YRangeAdmitY);
  ProcessLongReal_TextFile("Chirp_YRangePhase", c.YRangePhase);
  ProcessLongReal_TextFile("Chirp_YRangeRealY", c.YRangeRealY);
  ProcessLongReal_TextFile("Chirp_YRangeImagY", c.YRangeImagY);
  ProcessLongReal_TextFile("Chirp_YRangeRealZ", c.YRangeRealZ);
  ProcessLongReal_TextFile("Chirp_YRangeImagZ", c.YRangeImagZ);
  ProcessLongReal_TextFile("Chirp_YRangeImpZ", c.YRangeImpZ);
  ProcessBool_TextFile("Chirp_CreateAvg", c.CreateAvg);
  ProcessBool_TextFile("Chirp_CreateAdmitY", c.CreateAdmitY);
  ProcessBool_TextFile("Chirp_CreatePhase", c.CreatePhase);
  ProcessBool_TextFile("Chirp_CreateRealY", c.CreateRealY);
  ProcessBool_TextFile("Chirp_CreateImagY", c.CreateImagY);
  ProcessBool_TextFile("Chirp_CreateRealZ", c.CreateRealZ);
  ProcessBool_TextFile("Chirp_CreateImagZ", c.CreateImagZ);
  ProcessBool_TextFile("Chirp_CreateImpZ", c.CreateImpZ);
  ProcessLongReal_TextFile("Chirp_RefElementResistor", c.RefElementResistor);
  ProcessBool_TextFile("Chirp_RefElementCorrection", c.RefElementCorrection);
  ProcessBool_TextFile("Chirp_RefElementUseRes", c.RefElementUseRes);
  ProcessBool_TextFile("Chirp_LogCompression", c.LogCompression);
  ProcessLongReal_TextFile("Chirp_LogCompFactor", c.LogCompFactor);
  ProcessInt32_TextFile("Chirp_ParentTrace", c.ParentTrace);
  return ErrorNumber_TextFile == 0;
}

bool IsChirpTrace_Chirp(const TraceRecord& trace) {
  return (trace.DataKind & (1u << 2)) != 0 && trace.SourceNumber >= AvgKind_Chirp &&
         trace.SourceNumber <= ImpZKind_Chirp;
}

bool IsChirpAverage_Chirp(const TraceRecord& trace) {
  return (trace.DataKind & (1u << 2)) != 0 && trace.SourceNumber == AvgKind_Chirp;
}

bool IsChirpChannel_Chirp(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c && c->AdcMode == 4 && c->AdcChannel >= AvgKind_Chirp && c->AdcChannel <= ImpZKind_Chirp;
}

// ---- chirp stimulus parameters --------------------------------------------------------------

bool IsLinear_Chirp(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return !c || c->ChirpMode != 1;
}

bool IsQuadratic_Chirp(void* channel) {
  const StimChannelRecord* c = Chan(channel);
  return c && c->ChirpMode == 2;
}

void CheckChirpMode_Chirp(void* channel) {
  StimChannelRecord* c = Chan(channel);
  if (c && c->ChirpMode > 2) c->ChirpMode = 0;
}

int32_t GetMultipleOf2_Chirp(int32_t value, int32_t start) {
  int64_t p = std::max<int32_t>(start, 1);
  while (p < value && p <= (int64_t(1) << 30)) p *= 2;
  return Clamped(p);
}

double GetAmplitude_Chirp(void* channel) {
  StimChannelRecord* c = Chan(channel);
  if (!c) return 0;
  if (c->ChirpAmplSource >= 2 && PgfPoolRoot_PgfBase)
    VoltageParameter_StimDecode(c->ChirpAmplitude, c->ChirpAmplSource, 0);
  return c->ChirpAmplitude;
}

// ---- sequence checks ------------------------------------------------------------------------

bool ValidChirpChannel_Chirp(void* stimulation, void* channel, bool, char* message, int high) {
  if (message && high >= 0) message[0] = 0;
  auto fail = [&](const char* text) {
    if (message && high >= 0) Assign_Strings(message, high, std::string_view(text));
    return false;
  };
  StimChannelRecord* c = Chan(channel);
  if (!stimulation || !c) return fail("Chirp: there is no LINK channel.");
  StimChannelRecord* link = ChannelAt(stimulation, c->LinkChannel);
  if (!link) return fail("Chirp: there is no LINK channel.");
  if (link->CompressionFactor != 1)
    return fail("Chirp: LINK channel must have a CompressionFactor = 1.");
  StimChannelRecord* da = ChannelAt(stimulation, link->LinkChannel);
  if (da && IsQuadratic_Chirp(da) && !Spectroscopy(da))
    return fail("\"Use for Spectroscopy\" is not set in LINK channel of the DA-channel.");
  return true;
}

void GetStimDefaults_Chirp(void* stimulation, void* channel) {
  StimChannelRecord* c = Chan(channel);
  if (!IsChirpChannel_Chirp(c)) return;
  c->LeakStoreMode = 0;
  c->CompressionMode = 1;
  c->CompressionSkip = 0;
  c->CompressionOffset = 0;
  int32_t factor = 1;
  if (c->AdcChannel != AvgKind_Chirp) {
    factor = 2;
    StimChannelRecord* source = Chan(GetChannelDASource_StimDecode(c, stimulation));
    if (source && IsQuadratic_Chirp(source)) factor = std::max(Nint(source->ChirpMinPoints), 1);
  }
  c->CompressionFactor = factor;
  Assign_Strings(c->AdcUnit, int(sizeof c->AdcUnit) - 1,
                 std::string_view(KindOf(c->AdcChannel)->yUnit));
}

bool CheckChannel_Chirp(void* stimulation, void* channel, bool adapt) {
  StimulationRecord* s = Stim(stimulation);
  StimChannelRecord* c = Chan(channel);
  if (!s || !c) return false;
  const double dt = s->SampleInterval;
  // Without a sample interval the sequence check refuses the sequence itself.
  if (!(dt > 0)) return false;
  const bool linear = IsLinear_Chirp(c);
  const bool spectroscopy = Spectroscopy(c) && c->ChirpMode == 2;
  double start = 0, end = 0, upper = 0;
  if (spectroscopy) {
    if (c->ChirpMinPoints < 2) c->ChirpMinPoints = 2;
    int32_t n = 0;
    if (!CheckSegments_27(s, c, adapt, n)) return false;
    if (n < 1) return Refuse("Chirp: at least one chirp segment is needed.");
    const int32_t m = Nint(c->ChirpMinPoints);
    const int32_t p = GetMultipleOf2_Chirp(m, 2);
    if (m < p) {
      if (!adapt) return Refuse("Chirp: min. points per cycle must be a multiple of 2 for spectroscopy chirps.");
      c->ChirpMinPoints = p;
    }
    start = 1 / (dt * n);
    end = 1 / (c->ChirpMinPoints * dt);
    upper = end;
  } else {
    start = c->ChirpStartFreq;
    end = c->ChirpEndFreq;
    upper = 1 / (2 * dt);
    if (start < 0) start = 0;
    if (end <= 0) end = upper;
  }
  if (!linear && (start <= 0 || end <= 0)) {
    if (!adapt) return Refuse("Chirp: start and end frequencies cannot be zero.");
    if (start <= 0) start = upper;
    if (end <= 0) end = 0.01 * start;
  }
  if (start > upper) {
    if (!adapt) return Refuse("Chirp: start frequency must be >= min_cycle_points * sampling_frequency.");
    start = upper;
  }
  if (end > upper) {
    if (!adapt) return Refuse("Chirp: end frequency must be >= min_cycle_points * sampling_frequency.");
    end = upper;
  }
  if (start == end) {
    if (!adapt) return Refuse("Chirp: frequency range is zero.");
    end = start > 0 ? 0.01 * start : 0.01 * upper;
  }
  if (spectroscopy || adapt) {
    c->ChirpStartFreq = start;
    c->ChirpEndFreq = end;
  }
  if (!spectroscopy) c->ChirpMinPoints = 1 / (std::max(start, end) * dt);
  return true;
}

// ---- templates ----------------------------------------------------------------------------

void MakeChirpTemplate_Chirp(void* stimulation, void* channel, void* segment, int32_t n,
                             double duration, int32_t count, float* destination,
                             int32_t& preChirp) {
  preChirp = 0;
  StimulationRecord* s = Stim(stimulation);
  StimChannelRecord* c = Chan(channel);
  if (!c || !destination || count <= 0) return;
  if (IsQuadratic_Chirp(c)) {
    const float* t = Create_FFT_Template_33(count);
    if (!t) {
      WriteAlertLine_TermIO("Chirp: creating FFT template failed.");
      std::fill(destination, destination + count, 0.0f);
      return;
    }
    std::copy(t, t + count, destination);
    if (c->PreChirp && s) MakePreChirpTemplate_35(s, c, segment, n, t, count, destination, preChirp);
    return;
  }
  const double dt = s && s->SampleInterval > 0 ? s->SampleInterval : duration / count;
  double low = 0, high = 0, rate = 0;
  bool down = false;
  GetNonQuadraticChirpFactors_34(c, duration, low, high, down, rate);
  const bool linear = IsLinear_Chirp(c);
  // A falling chirp is the rising one played backwards.
  double t = down ? duration : 0;
  const double step = down ? -dt : dt;
  const double lnRate = linear ? 0 : std::log(rate);
  for (int32_t i = 0; i < count; ++i, t += step) {
    double v = 0;
    if (linear)
      v = std::sin(kTwoPi * (low + 0.5 * rate * t) * t);
    else if (lnRate != 0)
      v = std::sin((kTwoPi * low / lnRate) * (std::pow(rate, t) - 1));
    else
      v = std::sin(kTwoPi * low * t);  // no growth: a plain sine
    destination[i] = float(v);
  }
}

// ---- computation ---------------------------------------------------------------------------

bool ComputeSweep_Chirp(void* series, void* sweep, void* stimulation, bool offline) {
  if (!Active(series, sweep, stimulation)) return true;
  int32_t count = 0;
  TraceRecord* trace = nullptr;
  while (NextTraceByTraceCount_Display(sweep, count, trace))
    if (!ComputeTrace_Chirp(series, sweep, trace, stimulation, offline)) return false;
  return true;
}

bool ComputeTrace_Chirp(void* series, void* sweep, TraceRecord* trace, void* stimulation,
                        bool offline) {
  if (!trace || !Active(series, sweep, stimulation)) return true;
  if (State_StimBase.MarkedOnly && !GetMark_Tree(trace)) return true;
  StimChannelRecord* da = Chan(GetTraceDASource_StimDecode(*trace, stimulation));
  const bool candidate = offline && Set().InputSource == 1 ? IsChirpAverage_Chirp(*trace)
                                                           : IsParentTrace_36(*trace, da);
  if (!candidate) return true;
  StimChannelRecord* ad = Chan(GetTraceADSource_StimDecode(*trace, stimulation));
  if (!ad || !da || da->DacMode != 1 || !da->UseForSpectroscopy || !Spectroscopy(da) ||
      !trace->DataBuffer)
    return true;
  if (offline && Set().ParentTrace >= 0 && GetEntry_Tree(trace) != Set().ParentTrace + 1)
    return true;
  return ComputeResultTraces_52(sweep, *trace, stimulation, da, ad, offline);
}

void FillTraceFields_Chirp(TraceRecord* trace, void* stimulation, void* channel) {
  if (!trace) return;
  GetLabel_25(*trace);
  trace->NoCont = true;
  if (trace->SourceNumber == AvgKind_Chirp) return;
  const StimChannelRecord* da = Chan(GetChannelDASource_StimDecode(channel, stimulation));
  if (!da) return;
  trace->XStart = trace->XInterval = da->ChirpStartFreq;
  Assign_Strings(trace->XUnit, "Hz");
  trace->TimeOffset = 0;
  trace->ZeroData = 0;
}

ChirpBufferState BufferState_Chirp() {
  return {ChirpTemplateMaxSamples_4, ChirpTemplateSamples_5, ChirpAnalysisMaxSamples_8};
}

// ---- start-up, configuration and shutdown ---------------------------------------------------

void InitModules_Chirp() {
  ChirpTemplateHandle_3 = nullptr;
  ChirpTemplatePtr_10 = nullptr;
  ChirpTemplateMaxSamples_4 = ChirpTemplateSamples_5 = 0;
  ChirpAnalysisHandle_6 = nullptr;
  ChirpAnalysisAdr_7 = nullptr;
  ChirpAnalysisMaxSamples_8 = ChirpAnalysisSamples_9 = 0;
  CompressedBins_ = 0;
  ChirpSettings& c = Set();
  c = ChirpSettings{};
  Assign_Strings(c.ID, "Chirp_v1");
  c.RefElementResistor = 10000;
  c.YRangeAdmitY = c.YRangeRealY = c.YRangeImagY = c.YRangeRealZ = c.YRangeImagZ =
      c.YRangeImpZ = 1;
  c.YRangePhase = 180;
  c.LogCompFactor = 1.4;
  InitModule_ChirpDialog();
  InitModule_ChirpPgf();
  qm::InstallChirpHooks();
}

bool Initialize_Chirp() { return Initialize_ChirpDialog(); }

void Configure_Chirp() {
  if (AllowToSwitch()) Configure_ChirpDialog();
  else Beep_Alert();
}

void Hide_Chirp() { Hide_ChirpDialog(); }

void Shutdown_Chirp() {
  DeleteChirpTemplate_28();
  DeleteChirpAnalysis_29();
  Shutdown_ChirpPgf();
  Shutdown_ChirpDialog();
}
