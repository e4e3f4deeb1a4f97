/*
 * Answers questions about computed traces through a table of procedures whose entries can be
 * replaced one by one. The table starts as a copy of constant defaults, which judge a trace by its
 * source kind and number alone and build names from a prefix and the result number. A replaced
 * entry takes effect with the next call through the table, also for the imaging names composed
 * here.
 */
#include "TraceExtensions.h"

#include <cstring>
#include <string>

#include "Bytes.h"
#include "DataTreeRecords.h"
#include "LockInParams.h"
#include "Strings.h"

namespace qm {

// The fields tile the 68 bytes without a gap: seven 8-byte reals up to byte 55, eight reserved
// bytes from 56, four single bytes from 64 to 67. Moving an offset makes records already in files
// unreadable.
void LockInParamsFields(LockInParams& params, int32_t offset) {
  ProcessLReal_Bytes(offset + 0, params.IntPhase);
  ProcessLReal_Bytes(offset + 8, params.IntAttenuation);
  ProcessLReal_Bytes(offset + 16, params.PLPhase);
  ProcessLReal_Bytes(offset + 24, params.PLValue1);
  ProcessLReal_Bytes(offset + 32, params.PLValue2);
  ProcessLReal_Bytes(offset + 40, params.TotPhaseShift);
  ProcessLReal_Bytes(offset + 48, params.TotAttenuation);
  // The reserved bytes are written as zeros whatever the file held; a read ignores them.
  uint8_t reserved[8] = {};
  ProcessPoly8_Bytes(offset + 56, reserved, 8);
  ProcessBool_Bytes(offset + 64, params.CalibValid);
  ProcessBool_Bytes(offset + 65, params.PLUsed);
  ProcessByte_Bytes(offset + 66, params.LMode);
  ProcessByte_Bytes(offset + 67, params.Calibration);
}

namespace {

// Both ends belong to the range: with 21 and 28, number 28 matches and 29 does not.
bool ComputedKind(const TraceRecord& trace, int first, int last) {
  return trace.SourceKind == 4 && trace.SourceNumber >= first && trace.SourceNumber <= last;
}

void AppendNumbered(const char* prefix, int32_t n, char* text, int high) {
  const std::string s = prefix + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

bool IsLockInTrace(const TraceRecord& trace) { return ComputedKind(trace, 1, 20); }
void LockInName(int32_t n, char* text, int high) { AppendNumbered("LockIn-", n, text, high); }
bool NoExtendedMode(int32_t& mode) {
  mode = 0;
  return false;
}
void ClearLockInSeries(SeriesRecord& series) { series.LockIn = LockInParams{}; }
bool IsChirpTrace(const TraceRecord& trace) { return ComputedKind(trace, 21, 28); }
void ChirpName(int32_t n, char* text, int high) { AppendNumbered("Chirp-", n, text, high); }
bool IsImagingTrace(const TraceRecord& trace) { return ComputedKind(trace, 31, 60); }
bool NoPhotoChannel(void*) { return false; }
void PhotometryName(int32_t n, char* text, int high) { AppendNumbered("Photo-", n, text, high); }
void NoImagingApplication(const TraceRecord*, double) {}
void SqVoltammetryName(int32_t n, char* text, int high) {
  const std::string s = "SWV-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()) - 1);
}

constexpr TraceExtensionHooks kDefaults{
    .isLockInTrace = IsLockInTrace,
    .lockInName = LockInName,
    .lockInExtendedMode = NoExtendedMode,
    .initLockInSeries = ClearLockInSeries,
    .processLockInParams = LockInParamsFields,
    .isChirpTrace = IsChirpTrace,
    .chirpName = ChirpName,
    .isImagingTrace = IsImagingTrace,
    .isPhotoChannel = NoPhotoChannel,
    .photometryName = PhotometryName,
    .imagingTargetSelected = NoImagingApplication,
    .sqVoltammetryName = SqVoltammetryName,
};

}  // namespace

// Initialised from a constant, so the entries can be called before any start-up code has run.
TraceExtensionHooks TraceExtensions = kDefaults;

std::string ImagingResultName(int32_t n) {
  // Result 7 asks for name 7 % 5 + 11 = 13 and region 7 / 5 + 1 = 2, which the defaults turn into
  // "Photo-13_2". The buffer starts zeroed because the name procedure appends to what it holds.
  char name[64] = {};
  TraceExtensions.photometryName(n % 5 + 11, name, 63);
  return std::string(name) + "_" + std::to_string(n / 5 + 1);
}

void ResetTraceExtensions() { TraceExtensions = kDefaults; }

}  // namespace qm
