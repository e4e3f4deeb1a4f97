#pragma once
// Gap-free acquisition: a series with more than one vavar (several sweeps, leak pulses or
// averaging) runs as one uninterrupted stimulation and sampling stream. Its whole stimulus is
// built once, block by block, into a temporary file; while the series runs the stimulus goes
// from the file into the interface's output queue and the samples come back into the same
// file, from where the sweep road reads each vavar as if it had been acquired alone.
#include <cstddef>
#include <cstdint>
#include <string>

struct StimulationRecord;

// One vavar of the stream: where it starts (stream sample index), its points and the holding
// points that follow it before the next vavar.
struct AqBlock {
  int32_t Start;
  int32_t Samples;
  int32_t Wait;
};

// The acquisition descriptor's series runs gap-free: the sequence asks for it, a board is
// used (no demo) and the series has more than one vavar.
bool IsGapFree_GapFree();
// Whether a series of the stimulation runs gap-free: a demo run never does; otherwise one of
// more than one vavar (sweeps, leak pulses or sweeps averaged) when its gap-free flag is set.
bool RunsGapFree_GapFree(const StimulationRecord* stimulation, bool demo, int32_t averages);
// TRUE when the stimulation has no gap-free flag or suits gap-free acquisition; otherwise
// FALSE with the reason in message.
bool CheckStimulus_GapFree(void* stimulation, char* message, int high);
template <std::size_t N>
bool CheckStimulus_GapFree(void* stimulation, char (&message)[N]) {
  return CheckStimulus_GapFree(stimulation, message, int(N) - 1);
}
// Series set-up: checks the series' stimulation when it runs gap-free.
bool SetupSeries_GapFree(char* message, int high);
// Builds the whole stimulus of a gap-free series into the temporary file; TRUE without effect
// for other series. FALSE: reported, the sweep set-up stops.
bool BuildStimulus_GapFree();

// The stream, answered in place of the interface while a gap-free series runs; each gives
// FALSE when none runs.
bool StartStimulus_GapFree(double& startTime);
bool AvailableSamples_GapFree(int32_t& available, bool& running, bool& timedOut);
bool ReadSamples_GapFree(int32_t count, int16_t** buffers);
bool SweepStartTime_GapFree(double& time);
bool WaitBeforeSweep_GapFree(double& time);
void EndOfSeries_GapFree();
// TRUE while a gap-free acquisition runs.
bool IsAcquiring_GapFree();
// One transfer between the interface and the file; on every pass of the main event filter.
void PeriodicTask_GapFree();

// Module initialisation, in the fixed start-up order.
void InitModule_GapFree();
// Program end: closes and deletes the temporary file; the deletion's result.
bool Shutdown_GapFree();

// What the tests look at.
namespace qm::gapfree {
int32_t BlockCount();
const AqBlock& Block(int32_t index);
const std::string& TempFileName();
int64_t DacSamplesWritten();
int64_t AdcSamplesWritten();
int32_t ChannelBlockSize();
// Called when a series ends, while the temporary file still holds the whole stream (it is
// dropped right after); nullptr: none.
void SetStreamEndHook(void (*hook)());
// Waits until the temporary file's background transfers and its cut at a series' end are done.
void SettleTempFile();
// The samples per channel of the read-ahead and gathering windows, for a series set up later
// (0: the program's own).
void SetWindowSamples(int64_t samples);
}  // namespace qm::gapfree
