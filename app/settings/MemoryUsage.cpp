/*
 * Estimates the memory that the configured buffer limits need and prints it beside the figures the
 * Buffer module reports. The three parameterless entry points differ only in the two flags they
 * hand to CheckAndWrite_6, which gets its estimate from qm::EstimateMemory. ErrorAlert_MemoryUsage
 * stands apart and uses no estimate.
 */
#include "MemoryUsage.h"

#include "Alert.h"
#include "Buffer.h"
#include "Setup.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

constexpr double kMinimumUsage = 24000000.0;

// A stimulus point costs its stored value in every kept stimulus trace plus the fixed work
// arrays; a long stimulus relative to the trace needs a little more per stimulus point and
// less per sample point.
void ComputeFactors_5(int32_t samplePoints, int32_t stimPoints, int32_t stimTraces,
                      int32_t& stimFactor, int32_t& sampleFactor) {
  // Widened to 64 bits so that doubling a large limit cannot overflow. With 1000 sample points,
  // 1999 stimulus points count as short and 2000 as long; for one stimulus trace the factors are
  // then 102 and 452, or 110 and 436.
  const bool shortStim = int64_t(stimPoints) < 2 * int64_t(samplePoints);
  stimFactor = (shortStim ? 2 : 10) + 12 * stimTraces + 88;
  sampleFactor = (shortStim ? 16 : 0) + 436;
}

void WriteBytes(double bytes) {
  WriteEngineering_TermIO(bytes, 7, 7);
  WriteString_TermIO("B  ");
}

void CheckAndWrite_6(bool writeTable, bool writeAlloc) {
  const SettingsRecord& s = Settings_Setup;
  // Uses the limits held in the Next fields, but the MaxStimTraces field for the trace count.
  const qm::MemoryEstimate e =
      qm::EstimateMemory(s.NextMaxSamplePoints, s.NextMaxStimPoints, s.MaxStimTraces);
  int64_t total = 0, used = 0, free = 0;
  // The pool is queried only when something will be printed.
  if (writeTable || writeAlloc) GetMemoryInfo_Buffer(total, used, free);
  if (writeTable) {
    WriteLine_TermIO("                          Factor    Bytes");
    WriteString_TermIO("MaxSamplePoints");
    WriteBytes(double(s.NextMaxSamplePoints));
    WriteInt_TermIO(e.SampleFactor, 6);
    WriteBytes(e.SampleBytes);
    WriteLn_TermIO();
    WriteString_TermIO("MaxStimPoints  ");
    WriteBytes(double(s.NextMaxStimPoints));
    WriteInt_TermIO(e.StimFactor, 6);
    WriteBytes(e.StimBytes);
    WriteLn_TermIO();
    WriteString_TermIO("Minimum Program Usage           ");
    WriteBytes(e.MinimumBytes);
    WriteLn_TermIO();
    WriteString_TermIO("Estimated Total Usage           ");
    WriteBytes(e.TotalBytes);
    WriteLn_TermIO();
    WriteString_TermIO("Allocate Memory                 ");
    WriteBytes(double(total));
    WriteLn_TermIO();
    WriteString_TermIO("Free Space                      ");
    WriteBytes(double(free));
    WriteLn_TermIO();
  }
  if (writeAlloc) {
    WriteString_TermIO("Allocate Memory:");
    WriteBytes(double(total));
    WriteString_TermIO("-  Free:");
    WriteBytes(double(free));
    WriteLn_TermIO();
  }
}

} // namespace

namespace qm {
MemoryEstimate EstimateMemory(int32_t samplePoints, int32_t stimPoints, int32_t stimTraces) {
  MemoryEstimate e{};
  ComputeFactors_5(samplePoints, stimPoints, stimTraces, e.StimFactor, e.SampleFactor);
  // Multiplied as doubles because the product can pass the 32-bit range: 10,000,000 sample points
  // at 452 bytes make 4,520,000,000.
  e.StimBytes = double(stimPoints) * double(e.StimFactor);
  e.SampleBytes = double(samplePoints) * double(e.SampleFactor);
  e.MinimumBytes = kMinimumUsage;
  e.TotalBytes = e.MinimumBytes + e.StimBytes + e.SampleBytes;
  return e;
}
} // namespace qm

void WriteUsage_MemoryUsage() { CheckAndWrite_6(true, false); }

void WriteAlloc_MemoryUsage() { CheckAndWrite_6(false, true); }

void CheckAtStart_MemoryUsage() { CheckAndWrite_6(false, false); }

void ErrorAlert_MemoryUsage(const char* message, int high) {
  // The fixed text below takes 136 of the 255 usable characters, so a message of up to 119 fits
  // whole.
  char text[256] = "";
  Assign_Strings(text, message, high);
  Concat_Strings(text, "\n\n");
  Concat_Strings(text, "There seems to be insufficient memory on this computer ");
  Concat_Strings(text, "for the present Configuration settings ");
  Concat_Strings(text, "(memory = total available or \"virtual\").");
  Beep_Alert();
  Choice_Alert(text, "", "", "OK", 3);
}
