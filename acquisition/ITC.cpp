// acquisition/ITC.cpp
// The layer's state, the board kinds, opening and closing, errors, conversions and direct
// I/O, the blocking calls, and the start and halt of a run. What a board kind does itself is
// in its procedure table (ITCZelk.cpp, ITCMendrel.cpp, ITCTarvix.cpp).
#include "ITC.h"

#include "ADTimerTask.h"
#include "Decode.h"
#include "ITCDebug.h"
#include "Mouse.h"
#include "OrluBoards.h"
#include "RealTime.h"
#include "SimItcDevices.h"
#include "SimTarvixUnit.h"
#include "Strings.h"
#include "SysTime.h"
#include "TarvixInterface.h"
#include "TellTaleFile.h"
#include "TermIO.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

using namespace qm::itc;

// Constant-initialised: nothing runs before InitModule_ITC.
constinit qm::itc::LayerRecord qm::itc::Layer;

namespace {

// DoSetBoardType_94 uses the BoardType value as the index, so the order here must follow the
// enumerators.
const BoardProcs* const kBoards[] = {&Itc16Board, &Itc18Board, &Itc1600Board, &TarvixBoard,
                                     &NoBoard};

// ---- errors ------------------------------------------------------------------------------

void FlushCache_64() {
  // CallFlush suppresses a single flush: after InhibitFlush_ITC the next call here does nothing
  // but set the flag again, and the one after that flushes as usual.
  if (Layer.CallFlush)
    FlushCache_OrluBoards();
  else
    Layer.CallFlush = true;
}

// ---- channel maps, kinds, scaling --------------------------------------------------------

} // namespace

// Rewrites eight mappings from b on, alternating between the lower and the upper four codes. For b
// = 8, inputs 8, 9, 10 and 11 become codes 8, 12, 9 and 13.
void qm::itc::Interleave_3(int b) {
  static const int order[8] = {0, 4, 1, 5, 2, 6, 3, 7};
  for (int i = 0; i < 8; ++i)
    Layer.AdcMappings[b + i] = int16_t(b + order[i]);
}

// Starts from the identity mapping each time, so the board's own Remap is applied to a clean table
// and repeated calls do not pile up.
void qm::itc::RemapAdc_66() {
  for (int i = 0; i < DacCodes_ITCBase; ++i)
    Layer.DacMappings[i] = int16_t(i);
  for (int i = 0; i < AdcCodes_ITCBase; ++i)
    Layer.AdcMappings[i] = int16_t(i);
  if (Layer.Board->Remap != nullptr) Layer.Board->Remap();
}

namespace {

// Fills in the common factor, lets the board override it, then puts the gain of each input's
// stored range back, because the loops have just overwritten it. The ranges are found through
// AdcMappings, so the mapping must be set up first.
void SetScalingFactors_92() {
  for (double& u : DacUnitsPerVolt_ITCBase)
    u = 3200.0;
  for (double& u : AdcUnitsPerVolt_ITCBase)
    u = 3200.0;
  if (Layer.Board->Scaling != nullptr) Layer.Board->Scaling();
  for (int i = 0; i < NumberAdcChannels_ITCBase && i < AdcCodes_ITCBase; ++i)
    SetInputRange_ITC(i, Layer.AdcRanges[Layer.AdcMappings[i]]);
}

// The kind's table is chosen here, and only here.
void DoSetBoardType_94(BoardType kind) {
  // An out-of-range kind falls back to the ITC-16 entry, which keeps the index into kBoards within
  // the table.
  if (kind > NoBoard_ITCBase) kind = ITC16_ITCBase;
  Layer.ActiveBoard = kind;
  Layer.Board = kBoards[kind];
  if (Layer.Board->Select != nullptr) Layer.Board->Select();
  // From here on the common values are set after Select; a board that differs from them has its
  // Remap and Scaling below, or its Initialize later, to change them.
  SecPerTick_ITCBase = Layer.Board->SecPerTick;
  FIFOLength_ITCBase = Layer.Board->FifoLength;
  Layer.ActiveUnits = 1;
  NumberDacChannels_ITCBase = 4;
  NumberAdcChannels_ITCBase = 8;
  NumberDigOutChannels_ITCBase = 1;
  NumberDigInChannels_ITCBase = 1;
  MinSamplingTime_ITCBase = 5e-6;
  MaxSamplingTime_ITCBase = 0.05;
  // 16-bit codes at 3200 units per volt reach from -10.24 V to about +10.2397 V.
  MaxInVolts_ITCBase = MaxOutVolts_ITCBase = 32767.0 / 3200.0;
  MinInVolts_ITCBase = MinOutVolts_ITCBase = -32768.0 / 3200.0;
  Layer.LCA_Mode = 0;
  Layer.PipelineLength = 0;
  if (!Layer.Board->KeepsRanges)
    for (int32_t& r : Layer.AdcRanges)
      r = 0;
  // The order matters: SetScalingFactors_92 looks up each range through the mappings that
  // RemapAdc_66 writes.
  RemapAdc_66();
  SetScalingFactors_92();
}

int32_t RoundedTellTale_4(std::string_view name) {
  return int32_t(std::lround(Number_TellTaleFile(name)));
}

// ---- opening and initialising ------------------------------------------------------------

bool DoInitInterface_90() {
  ErrorText_ITCBase[0] = 0;
  DigitalOutState_ITCBase = 0;
  Layer.SequenceLength = -1;
  Layer.FIFOReset = false;
  int32_t deviceFifo = FIFOLength_ITCBase;
  if (!Open_ITC(true)) return false;
  // Initialize runs only if the version check passed. If either fails, the board has already been
  // opened, so it is closed again before returning.
  const bool ok = Layer.Board->CheckVersion() && Layer.Board->Initialize(deviceFifo);
  if (!ok) {
    Close_ITC();
    return false;
  }
  // A request can shorten the FIFO but not lengthen it: with a device length of 16384, a request
  // of 4096 gives 4096 and one of 65536 gives 16384. A request of 0 or less means the kind's own
  // length.
  const int32_t wanted = Layer.RequestFifoLength > 0 ? Layer.RequestFifoLength : FIFOLength_ITCBase;
  FIFOLength_ITCBase = std::min(deviceFifo, wanted);
  return true;
}

// 0 start failed, 1 illegal counter, 2 not counting, 3 counting.
int TestFIFOCounter_86(int32_t units) {
  // Starts a run with inputs and no stimulus, then polls the FIFO counter for up to one second.
  // Two positive readings, the later one larger, prove that the board counts; a counter that stays
  // put runs into the time limit and gives 2.
  int16_t adc[AdcCodes_ITCBase] = {};
  int32_t nAdc = 1;
  if (units > 1) {
    nAdc = 2;
    // With 16 inputs over 2 units the quotient is 8, so an input beyond the first unit's eight is
    // sampled too and that unit must deliver data as well.
    adc[1] = int16_t(NumberAdcChannels_ITCBase / std::max(Layer.ActiveUnits, int32_t(1)));
  }
  double interval = 1e-4;
  bool immediate = false;
  int16_t* buffers[AdcCodes_ITCBase] = {};
  // The test reads the board's FIFO counter itself; a timer task emptying the FIFO meanwhile
  // would read the same layer state from its own thread and hide the counting.
  const bool allowTimerTask = Layer.AllowTimerTask;
  Layer.AllowTimerTask = false;
  const bool started = StartStimAndSample_ITC(0, nAdc, 0, 16000, 0, adc, adc, interval, buffers,
                                              buffers, immediate, true, 0);
  Layer.AllowTimerTask = allowTimerTask;
  if (!started) return 0;
  const double start = GetTime_RealTime();
  int32_t first = 0;
  while (GetTime_RealTime() - start < 1.0) {
    const int32_t count = GetReadAvailable_ITC();
    // Small negative counts are legal while the pipeline fills: with PipelineLength 3, -4 is
    // accepted and -5 is not. A count above the FIFO length cannot be real.
    if (count > FIFOLength_ITCBase || count < -(Layer.PipelineLength + 1)) return 1;
    if (count > 0) {
      if (first == 0)
        first = count;
      else if (count > first) {
        // Success halts the run here. Results 1 and 2 return with the run still on, and
        // BoardIsCounting_91 halts it on its failure path.
        Halt_ITC();
        return 3;
      }
    }
    SleepSeconds(0.001);
  }
  return 2;
}

// Tests the first unit alone, then the joined units, so that a silent second unit can be told
// apart from a board that does not count at all.
bool BoardIsCounting_91() {
  int result = TestFIFOCounter_86(1);
  bool secondUnit = false;
  if (result == 3 && Layer.ActiveUnits >= 2) {
    result = TestFIFOCounter_86(Layer.ActiveUnits);
    secondUnit = result == 2;
  }
  if (result == 3) return true;
  if (result == 0) {
    // A start can be refused without a status being stored, for example in state 0. The -1 makes
    // GetLastError_ITC show a failure in that case too.
    if (Layer.Result == 0) Layer.Result = -1;
    ReportError_72();
  } else {
    Layer.Result = -1;
    if (secondUnit)
      ReportErrorString_70(Layer.Board->SecondUnitSilent);
    else if (result == 1)
      ReportErrorString_70("illegal FIFO counter. Please, check power and connections.");
    else
      ReportErrorString_70("not incrementing. Please, check power and connections.");
  }
  HaltAfterFailure_12(true);
  Close_ITC();
  return false;
}

bool DoStimAndSample_96(int32_t dac, int32_t adc, StartFlags flags, bool sample, double& interval,
                        int16_t* stimulus, int16_t* samples, int32_t samplesHigh,
                        int32_t stimulusPoints, int32_t samplePoints) {
  // The high arguments are the highest valid index, not a size: 17 allows 18 samples.
  samplePoints = std::min(samplePoints, samplesHigh + 1);
  // With the interface closed the call still succeeds: a run with flag bit 0 gets its stimulus
  // back as samples, and a run without it gets zeros.
  if (Status_ITC() == 0) {
    if (samples == nullptr) return true;
    for (int32_t i = 0; i < samplePoints; ++i)
      samples[i] = (flags & 1) && stimulus != nullptr ? stimulus[i] : 0;
    return true;
  }
  const int16_t dacs[1] = {int16_t(dac)};
  const int16_t adcs[1] = {int16_t(adc)};
  int16_t* dacBuffers[1] = {stimulus};
  int16_t* adcBuffers[1] = {samples};
  return PolyStimAndSample_ITC(1, sample ? 1 : 0, stimulusPoints, samplePoints, flags, dacs, adcs,
                               interval, dacBuffers, adcBuffers);
}

} // namespace

// ---- shared with the layer's other files -----------------------------------------------------

void qm::itc::ReportErrorString_70(const char* message) {
  // Puts the board's label in front of the message. The shared ErrorText_ITCBase is written on the
  // main thread's path alone; the timer task's thread leaves its text to be fetched by
  // ReportTaskFailure_13.
  char text[256];
  text[0] = 0;
  Layer.Board->Label(text, 255);
  Concat_Strings(text, message, 255);
  if (qm::OnTimerTaskThread()) {
    qm::KeepTimerTaskReport(text); // the main thread reports it at its next poll
    return;
  }
  Assign_Strings(ErrorText_ITCBase, text);
  WriteError_ITC();
}

// The kept text already carries the board's label, so it is copied straight to ErrorText_ITCBase;
// going through ReportErrorString_70 would add the label a second time.
void qm::itc::ReportTaskFailure_13() {
  char text[256];
  if (!qm::TakeTimerTaskReport(text, 255)) return;
  Assign_Strings(ErrorText_ITCBase, text);
  WriteError_ITC();
}

void qm::itc::ReportError_72() {
  char message[256];
  message[0] = 0;
  // When the board has no text for the status nothing is reported, but Layer.Result still holds
  // the status.
  if (!Layer.Board->StatusText(Layer.Result, message, 255)) return;
  ReportErrorString_70(message);
}

// Stores the status even when it is 0, so a later success wipes an earlier failure. Code that must
// keep a failure across further board calls has to save it, as HaltAfterFailure_12 does.
bool qm::itc::Check_1(int32_t status) {
  Layer.Result = status;
  if (status == 0) return true;
  ReportError_72();
  return false;
}

// For failures the layer finds itself, where the board has no status to give; -1 stands in
// Layer.Result for them.
void qm::itc::LayerError_2(const char* message) {
  Layer.Result = -1;
  ReportErrorString_70(message);
}

// Halts after a failure without letting the stop's own status hide the failure from the
// caller (GetLastError_ITC).
void qm::itc::HaltAfterFailure_12(bool force) {
  // ForceHalt_ITC ends in Check_1, which overwrites Layer.Result, hence the copy. With force the
  // board is stopped in state 1 as well, which is needed after a start that failed before reaching
  // state 2; Halt_ITC would do nothing there.
  const int32_t failure = Layer.Result;
  if (force)
    ForceHalt_ITC();
  else
    Halt_ITC();
  if (failure != 0) Layer.Result = failure;
}

void qm::itc::FreeData_5() {
  // OwnsData tells whether the block belongs to the layer. A block owned by others is just
  // forgotten, and a second call finds a null pointer and does no harm.
  if (Layer.OwnsData) std::free(Layer.ITCData);
  Layer.ITCData = nullptr;
  Layer.OwnsData = false;
}

// The common end of opening a board: status 0 moves the layer to state 1, anything else releases
// ITCData and leaves the state as it was. Layer.Result keeps the status even if report is false.
bool qm::itc::FinishOpen(int32_t status, bool report) {
  Layer.Result = status;
  if (status == 0) {
    Layer.ITCState = 1;
    return true;
  }
  if (report) ReportError_72();
  FreeData_5();
  return false;
}

// Judges the start by Layer.Result, so the start's status must be stored before this is called.
// State 2 means running and 3 a run that failed or ended; StartStimAndSample_ITC takes state 2 as
// its sign of success. In state 0 the state is left alone.
void qm::itc::SetStartConditions_83(int32_t nDac, int32_t nAdc) {
  Layer.ActiveDacChannels = nDac;
  Layer.ActiveAdcChannels = nAdc;
  Layer.PipelineLength = Layer.Board->Pipeline != nullptr ? Layer.Board->Pipeline(nDac, nAdc) : 0;
  if (Layer.ITCState != 0) {
    if (Layer.Result != 0)
      Layer.ITCState = 3;
    else {
      Layer.ITCState = 2;
      Layer.Overflowed = false;
    }
  }
}

void qm::itc::EndRun(int32_t status, int64_t validLimit) {
  // The first end of a run counts; a later call changes neither its status nor its limit.
  if (Layer.EndStatus != 0) return;
  // A negative ValidLimit means no limit yet. Otherwise the smaller one wins: with 5000 in place,
  // 4000 replaces it and 6000 does not.
  if (Layer.ValidLimit < 0 || validLimit < Layer.ValidLimit) Layer.ValidLimit = validLimit;
  // Cleared before the status is published: the main thread reports once it sees the status,
  // and may do so while the timer task's thread is still here.
  Layer.EndReported = false;
  Layer.EndStatus = status;
  Layer.Result = status;
  Layer.ITCState = 3;
  // On the timer task's thread the report is left undone, with EndReported still false, so that
  // ReportRunEnd_14 can make it from the main thread.
  if (!qm::OnTimerTaskThread()) ReportRunEnd_14();
}

// EndReported limits this to one message per run, however often it is called.
void qm::itc::ReportRunEnd_14() {
  if (Layer.EndStatus == 0 || Layer.EndReported) return;
  Layer.EndReported = true;
  char text[256];
  double seconds;
  if (Layer.EndStatus == qm::kItcStimulusRanOut) {
    // The time since the program last served the layer: the stall that let the board's
    // queued stimulus run out.
    seconds = std::max(LayerClock_ITC() - double(Layer.LastServed), 0.0);
    Assign_Strings(text, "stimulus ran out: the program was busy for ");
  } else {
    // The limit counts samples in steps of SampleSeconds: 20000 samples at 1e-5 s give 0.2 s,
    // shown with two decimals. A negative limit counts as 0.
    seconds = double(std::max(int64_t(Layer.ValidLimit), int64_t(0))) * Layer.SampleSeconds;
    Assign_Strings(text, "input overflow: samples lost after ");
  }
  char number[32] = "";
  // Shorter times get more decimals: three below 0.1 s, two below 1 s, one from there on. Leading
  // blanks of the number are skipped before it joins the text.
  Fixed_Decode(seconds, number, 16, seconds < 0.1 ? 3 : seconds < 1.0 ? 2 : 1);
  const char* digits = number;
  while (*digits == ' ') ++digits;
  Concat_Strings(text, digits, 31);
  Concat_Strings(text, " s");
  ReportErrorString_70(text);
}

// Without a timer task StimulusGiven is 0, so StimulusLast alone decides. With one, the whole
// stimulus must also have been written.
bool qm::itc::StimulusEnded() {
  return Layer.StimulusLast && Layer.StimulusGiven <= Layer.StimulusWritten;
}

// Cuts a count down to the samples that can be relied on. With ValidLimit 5000 and 4800 already
// read, 300 becomes 200. Without a limit, a stimulus that has not ended bounds it by
// StimulusWritten instead, and a reader already past the bound gets 0.
int32_t qm::itc::ValidCount(int32_t count) {
  int64_t room = INT64_MAX;
  if (Layer.ValidLimit >= 0) room = Layer.ValidLimit - Layer.SamplesRead;
  else if (Layer.Stimulating && !StimulusEnded())
    room = Layer.StimulusWritten - Layer.SamplesRead;
  return count > room ? int32_t(std::max(room, int64_t(0))) : count;
}

// Writes one debug line holding the title with its time, the count and the layer's state, followed
// by the optional texts; a null extra is skipped.
void qm::itc::TraceLine_9(const char* title, int32_t count, const char* extra1,
                          const char* extra2) {
  char line[256];
  DebugTitleAndTime_ITCDebug(title, line);
  Integer_Decode(count, line, 7);
  Concat_Strings(line, ", ");
  Integer_Decode(Layer.ITCState, line, 2);
  if (extra1 != nullptr) Concat_Strings(line, extra1, 255);
  if (extra2 != nullptr) Concat_Strings(line, extra2, 255);
  DebugWrite_ITCDebug(line);
}

// ---- frame -----------------------------------------------------------------------------------

void Body_ITC() {
  static bool done = false;
  // The flag is set before the other bodies run, so a repeated or nested call returns at once.
  if (done) return;
  done = true;
  Body_ITCBase();
  Body_ITCDebug();
}

void InitModule_ITC() {
  InitModule_ITCDebug();
  InitModule_ADTimerTask();
  InitModule_TarvixInterface();
  // The data block must go before the record is replaced, since the new record no longer knows the
  // pointer or who owns it.
  FreeData_5();
  // The buffer manager's own initialisation drops the FIFO cache's block itself.
  Layer = LayerRecord{};
  // The procedures below use Layer.Board without testing it for null, so a kind is chosen as soon
  // as the record is fresh.
  DoSetBoardType_94(Tarvix_ITCBase);
}

InterfaceState Status_ITC() {
  return Layer.ITCState;
}
BoardType GetBoardType_ITC() {
  return Layer.ActiveBoard;
}
int32_t GetActiveUnits_ITC() {
  return Layer.ActiveUnits;
}

// Looks the open board up among the simulated devices, by board number for the ITC kinds and by
// the serial number of unit 1 for Tarvix. A closed interface gives false even if a simulated board
// would be opened.
bool BoardIsSimulated_ITC() {
  if (Layer.ITCState == 0) return false;
  namespace pf = qm::platform;
  switch (Layer.ActiveBoard) {
    case ITC16_ITCBase:
      return pf::FindSimItcBoard(pf::SimItcKind::Itc16, qm::ItcDeviceNumber(Layer.BoardNumber)) !=
             nullptr;
    case ITC18_ITCBase:
      return pf::FindSimItcBoard(pf::SimItcKind::Itc18, qm::ItcDeviceNumber(Layer.BoardNumber)) !=
             nullptr;
    case ITC1600_ITCBase: return pf::FindSimItcRack(Layer.BoardNumber) != nullptr;
    case Tarvix_ITCBase: {
      char serial[81] = "";
      GetUnitSerialNumber_TarvixInterface(1, serial, 80);
      return pf::IsSimTarvixUnit(serial);
    }
    default: return false;
  }
}

int32_t GetLastError_ITC() {
  return Layer.Result;
}

// The kind cannot change while a board is open, because closing needs the table it was opened
// with. The result is then the current state, so 0 means the kind was accepted.
InterfaceState SetBoardType_ITC(BoardType kind) {
  if (Layer.ITCState != 0) return Layer.ITCState;
  DoSetBoardType_94(kind);
  return 0;
}

void SetBoardNumber_ITC(int32_t n) {
  Layer.BoardNumber = n;
}
// Stored as a wish; it takes effect when DoInitInterface_90 next settles the FIFO length.
void SetFIFOLength_ITC(int32_t n) {
  Layer.RequestFifoLength = n;
}

// A kind without a LoadLibrary entry goes straight to its Open; one whose library does not load is
// not opened at all.
bool Open_ITC(bool report) {
  if (Layer.Board->LoadLibrary != nullptr && !Layer.Board->LoadLibrary()) return false;
  return Layer.Board->Open(report);
}

qm::platform::SimRigBoard SimRigBoard_ITC(BoardType kind) {
  using qm::platform::SimRigBoard;
  return kind == ITC16_ITCBase     ? SimRigBoard::Itc16
         : kind == ITC18_ITCBase   ? SimRigBoard::Itc18
         : kind == ITC1600_ITCBase ? SimRigBoard::Itc1600
                                   : SimRigBoard::Tarvix;
}

bool InitInterface_ITC(BoardType kind) {
  // An open board has to be shut down before DoSetBoardType_94 replaces Layer.Board, or its own
  // Stop and Close would no longer be reached.
  if (Layer.ITCState != 0) Shutdown_ITC();
  ClearCache_OrluBoards();
  SetSecondVantorPort_ITC(false);
  DoSetBoardType_94(kind);
  // A simulated board never runs without what the rig's words asked of it.
  if (kind <= Tarvix_ITCBase) {
    if (const std::string refused =
            qm::platform::SimWordRefused(std::getenv("QUELLMAR_SIM"), SimRigBoard_ITC(kind));
        !refused.empty()) {
      Assign_Strings(ErrorText_ITCBase, int(sizeof ErrorText_ITCBase) - 1, refused.c_str(),
                     int(refused.size()) - 1);
      WriteError_ITC();
      return false;
    }
  }
  // The presence of a file switches these off, and they are read anew at each initialisation. The
  // numbers further down are taken from the content of their files, and ITCPCI_No.On overrides
  // what SetBoardNumber_ITC stored.
  Layer.AllowImmediateRead = !Exists_TellTaleFile("ITCImmediateRead.Off");
  Layer.AllowTimerTask = !Exists_TellTaleFile("ITCAllowTimerTask.Off");
  if (Exists_TellTaleFile("ITCSync.On"))
    Set_Mendrel_Options_ITC(RoundedTellTale_4("ITCSync.On"));
  if (Exists_TellTaleFile("ITCPCI_No.On"))
    Layer.BoardNumber = RoundedTellTale_4("ITCPCI_No.On");
  if (Exists_TellTaleFile("ITCAqAvMax.On"))
    Layer.CompressAverage = RoundedTellTale_4("ITCAqAvMax.On");
  Activate_ITCDebug();
  // CompressAverage is kept at 1 or more, whatever number the file holds.
  if (Layer.CompressAverage < 1) Layer.CompressAverage = 1;
  // Both steps close the board when they fail after opening it, so the comparison then yields
  // false.
  if (!DoInitInterface_90() || !BoardIsCounting_91()) return Layer.ITCState == 1;
  // The call within DoSetBoardType_94 ran with the interface closed and could just store the
  // ranges. Now, in state 1, SetInputRange_ITC also sends them to the board.
  SetScalingFactors_92();
  ZeroDacs_ITC();
  if (Layer.Board->SetTriggerMode != nullptr && !Check_1(Layer.Board->SetTriggerMode())) {
    // A board that refuses its trigger mode is not left open as if it were ready.
    Close_ITC();
    return false;
  }
  return Layer.ITCState == 1;
}

// The board's Close runs while ITCData still exists; the block is released afterwards.
void Close_ITC() {
  Layer.Board->Close();
  FreeData_5();
  Layer.ITCState = 0;
}

// Works from the run outwards: stop it and zero the outputs while the board can still be reached,
// then close it, then end the helpers. The guard is dropped first because ZeroDacs_ITC starts a
// short run, which would call it.
void Shutdown_ITC() {
  Layer.GuardProc = nullptr;
  ClearCache_OrluBoards();
  if (Layer.ITCState != 0) {
    ForceHalt_ITC();
    ZeroDacs_ITC();
  }
  Close_ITC();
  DeleteFifoBuffer_67();
  Shutdown_TarvixInterface();
  Shutdown_ADTimerTask();
  Layer.TimerTaskRunning = false;
  Shutdown_ITCDebug();
  Layer.ITCState = 0;
}

void ConcatErrorText_ITC(char* text, int high) {
  Concat_Strings(text, high, ErrorText_ITCBase);
}

void WriteError_ITC() {
  if (WriteToTermIO_ITCBase) WriteAlertLine_TermIO(ErrorText_ITCBase);
}

void EnableScaling_ITC(bool flag) {
  FlushCache_64();
  Layer.InternalScaling = flag;
  SetScalingFactors_92();
}

bool ScalingIsEnabled_ITC() {
  return Layer.InternalScaling;
}
void InhibitFlush_ITC() {
  Layer.CallFlush = false;
}

// An unchanged flag returns early and so costs no flush; a real change flushes before the port is
// switched.
void SetSecondVantorPort_ITC(bool flag) {
  if (flag == Layer.UseSecondVantorPorts) return;
  FlushCache_64();
  Layer.UseSecondVantorPorts = flag;
}

void ResetUSB_ITC() {
  if (Layer.ITCState == 0 || Layer.Board->ResetUSB == nullptr) return;
  ForceHalt_ITC();
  FlushCache_64();
  // After a failed reset the whole layer is shut down, not just the run, unless the failure has
  // already left it closed.
  if (!Check_1(Layer.Board->ResetUSB()) && Layer.ITCState != 0) Shutdown_ITC();
}

bool JoinUnits_ITC() {
  if (Layer.Board->JoinUnits != nullptr) return Layer.Board->JoinUnits();
  WriteLine_TermIO("\"Join Units\" is not supported by this interface");
  return false;
}

bool SplitUnits_ITC() {
  if (Layer.Board->SplitUnits != nullptr) return Layer.Board->SplitUnits();
  WriteLine_TermIO("\"Split Units\" is not supported by this interface");
  return false;
}

void SetRemap_ITC(bool remap1, bool remap2) {
  Layer.RemapAdc1 = remap1;
  Layer.RemapAdc2 = remap2;
  RemapAdc_66();
}

// Bit 0 wins over bit 1: word 3 gives sync mode 1, while word 6 gives mode 2 with the external
// trigger.
void Set_Mendrel_Options_ITC(int32_t word) {
  Layer.Mendrel_SyncMode = (word & 1) ? 1 : (word & 2) ? 2 : 0;
  Layer.Mendrel_ExtTriggerMode = (word & 4) != 0;
}

// Numbers 0 to 2 pass unchanged and higher ones move to a second range: 3 becomes 65536 and 5
// becomes 65538.
int32_t qm::ItcDeviceNumber(int32_t boardNumber) {
  return boardNumber < 3 ? boardNumber : 65536 + (boardNumber - 3);
}

void qm::RequiredDriverVersion(int32_t& major, int32_t& minor) {
  major = 19;
  minor = 1;
  if (!Exists_TellTaleFile("ITCVersion.On")) return;
  const double x = Number_TellTaleFile("ITCVersion.On");
  const int32_t m = int32_t(std::lround(x));
  // The two digits after the point are the minor number: 19.05 gives 1905 - 1900 = 5. The major
  // number is rounded, so a fraction of .5 or more turns negative here.
  const int32_t n = int32_t(std::lround(100.0 * x)) - 100 * m;
  if (n < 0) {
    // x = 18.6 would ask for "v19x-40": no driver can satisfy that, so the override is not used.
    WriteAlertLine_TermIO("ITCVersion.On: the version asked for is not valid; v19x1 is required.");
    return;
  }
  major = m;
  minor = n;
}

// ---- ranges and modes ------------------------------------------------------------------------

int32_t SetInputRange_ITC(int32_t adc, int32_t range) {
  if (adc < 0 || adc >= NumberAdcChannels_ITCBase || adc >= AdcCodes_ITCBase) return 0;
  if (Layer.Board->SetRanges == nullptr) return 0;
  const int32_t p = Layer.AdcMappings[adc];
  // During a run, or after one that has not been halted, the range stays as it is and the result
  // is the one in force. The caller should therefore look at the result, not assume the range it
  // asked for.
  if (Layer.ITCState <= 1) {
    FlushCache_64();
    int32_t factor = 1;
    if (range == 1)
      factor = 2;
    else if (range == 2)
      factor = 5;
    else if (range == 3)
      factor = 10;
    else
      range = 0;
    // Range 1 gives 6400 units per volt, so full scale shrinks from 10.24 V to 5.12 V; ranges 2
    // and 3 give 16000 and 32000. Any other number has become range 0.
    AdcUnitsPerVolt_ITCBase[p] = 3200.0 * factor;
    Layer.AdcRanges[p] = range;
    // While closed the range is just remembered, and InitInterface_ITC sends it later. When open,
    // the full list goes to the board, not the single entry.
    if (Layer.ITCState == 1) Check_1(Layer.Board->SetRanges(Layer.AdcRanges));
  }
  return Layer.AdcRanges[p];
}

bool SetBoardMode_ITC(int32_t mode) {
  if (!Layer.Board->LogicArrayModes) return false;
  if (mode == 1 || mode == 2) {
    Layer.LCA_Mode = mode;
    return true;
  }
  // An unknown mode also resets to 0, so false does not mean that the earlier mode is still set.
  Layer.LCA_Mode = 0;
  return mode == 0;
}

void SetDacShift_ITC(int32_t* shifts) {
  // Shifts are ignored without an error unless the board is open and logic-array mode 2 has been
  // chosen through SetBoardMode_ITC.
  if (Layer.Board->SetDacShift == nullptr || Layer.LCA_Mode != 2 || Layer.ITCState == 0) return;
  FlushCache_64();
  Check_1(Layer.Board->SetDacShift(shifts));
}

// ---- conversions and direct I/O --------------------------------------------------------------

int32_t VoltsToDacUnits_ITC(int32_t dac, double& volts) {
  // Also writes back the voltage that the rounded code really gives: at 3200 units per volt,
  // 1.0001 V becomes 3200 units and volts becomes 1.0.
  const double perVolt = DacUnitsPerVolt_ITCBase[std::clamp(dac, 0, DacCodes_ITCBase - 1)];
  int32_t units;
  if (volts >= 0)
    units = volts >= MaxOutVolts_ITCBase ? 32767 : int32_t(std::lround(volts * perVolt));
  else
    units = volts <= MinOutVolts_ITCBase ? -32768 : int32_t(std::lround(volts * perVolt));
  // The voltage limits bound the code only for the factor they were computed with; a larger
  // units-per-volt value could exceed 16 bits, so the code itself is clamped too.
  units = std::clamp(units, int32_t(-32768), int32_t(32767));
  volts = units / perVolt;
  return units;
}

double AdcUnitsToVolts_ITC(int32_t adc, int32_t units) {
  return units / AdcUnitsPerVolt_ITCBase[std::clamp(adc, 0, AdcCodes_ITCBase - 1)];
}

double AdcRealUnitsToVolts_ITC(int32_t adc, double units) {
  return units / AdcUnitsPerVolt_ITCBase[std::clamp(adc, 0, AdcCodes_ITCBase - 1)];
}

// A board with ReadSingle is halted and asked directly. Otherwise 17 samples are taken, the first
// is dropped and the other 16 are averaged. Either way a run in progress is ended. Failure and a
// closed interface both give 0, like a true zero reading.
int32_t ReadAdc_ITC(int32_t adc) {
  if (Layer.ITCState == 0) return 0;
  FlushCache_64();
  if (Layer.Board->ReadSingle != nullptr) {
    ForceHalt_ITC();
    int32_t value = 0;
    if (!Check_1(Layer.Board->ReadSingle(adc, value))) return 0;
    return value;
  }
  double interval = 1e-5;
  if (!Sample_ITC(adc, interval, Layer.AdcBuffer[0], 17, 17)) return 0;
  int32_t sum = 0;
  for (int i = 1; i <= 16; ++i)
    sum += Layer.AdcBuffer[0][i];
  // The integer division cuts towards zero: a sum of -47 gives -2.
  return sum / 16;
}

double ReadAdcReal_ITC(int32_t adc) {
  return AdcUnitsToVolts_ITC(adc, ReadAdc_ITC(adc));
}

int32_t ReadDigital_ITC(int32_t code) {
  if (Layer.ITCState == 0) return 0;
  FlushCache_64();
  if (Layer.Board->ReadSingle != nullptr) {
    ForceHalt_ITC();
    int32_t value = 0;
    if (!Check_1(Layer.Board->ReadSingle(code, value))) return 0;
    // Leaves the value where the sampling path below would have put it, so the buffer's first
    // element holds the latest word either way.
    Layer.AdcBuffer[0][0] = int16_t(value);
    return value;
  }
  double interval = 1e-5;
  // A single sample is enough, since a word of bits cannot be averaged.
  if (!Sample_ITC(code, interval, Layer.AdcBuffer[0], 17, 1)) return 0;
  return Layer.AdcBuffer[0][0];
}

uint16_t ReadDigitalIO_ITC() {
  // While closed, the output word stands in for the inputs, as in ReadAll_ITC.
  if (Layer.ITCState == 0) return uint16_t(DigitalOutState_ITCBase);
  return uint16_t(ReadDigital_ITC(16));
}

uint16_t ReadClippingAndClear_ITC() {
  if (Layer.ITCState == 0) return 0;
  FlushCache_64();
  if (Layer.Board->ReadClipping == nullptr) return 0;
  uint16_t mask = 0;
  if (!Check_1(Layer.Board->ReadClipping(mask))) return 0;
  return mask;
}

void SetDac_ITC(int32_t dac, int32_t units) {
  // Remembered before the checks, so the output word is kept up to date even while the interface
  // is closed; callers that change one bit start from this copy.
  if (dac == 8) DigitalOutState_ITCBase = int16_t(units);
  if (dac < 0 || dac >= DacCodes_ITCBase || Layer.ITCState == 0) return;
  FlushCache_64();
  if (Layer.Board->WriteSingle != nullptr) {
    ForceHalt_ITC();
    Check_1(Layer.Board->WriteSingle(dac, units));
    return;
  }
  // Without a direct write, the value is played as a very short stimulus. The array holds eight
  // equal samples, and Stim_ITC cuts SingleDacPoints to at most eight.
  int16_t samples[8];
  for (int16_t& s : samples)
    s = int16_t(units);
  double interval = MinSamplingTime_ITCBase; // a copy: the shared minimum stays
  Stim_ITC(dac, interval, samples, 7, Layer.Board->SingleDacPoints);
}

void SetDacReal_ITC(int32_t dac, double volts) {
  // Checked before the conversion, because VoltsToDacUnits_ITC clamps the channel and would use a
  // neighbour's factor.
  if (dac < 0 || dac >= DacCodes_ITCBase) return;
  SetDac_ITC(dac, VoltsToDacUnits_ITC(dac, volts));
}

void SetDigital_ITC(int32_t code, uint16_t word) {
  SetDac_ITC(code, int16_t(word));
}
void SetDigValue_ITC(uint16_t word) {
  SetDigital_ITC(8, word);
}
uint16_t GetDigitalOutState_ITC() {
  return uint16_t(DigitalOutState_ITCBase);
}

bool ZeroDacs_ITC() {
  // With four outputs the list becomes 0, 1, 2, 3, 8, 9 up to 13. The first n + 2 entries are
  // played unless the board's ZeroLayout changes the lists or counts.
  const int32_t n = std::clamp(NumberDacChannels_ITCBase, int32_t(0), int32_t(8));
  int16_t dacs[DacCodes_ITCBase] = {};
  int16_t* dacBuffers[DacCodes_ITCBase] = {};
  for (int32_t i = 0; i < n; ++i)
    dacs[i] = int16_t(i);
  for (int32_t i = 0; i < 6; ++i)
    dacs[n + i] = int16_t(8 + i);
  for (int32_t i = 0; i < n + 6; ++i) {
    Layer.AdcBuffer[i][0] = 0;
    dacBuffers[i] = Layer.AdcBuffer[i];
  }
  // Two entries are not zeroed: those for codes 9 and 11, which follow the n outputs at places n +
  // 1 and n + 3. They must be set after the loop that clears the buffers.
  Layer.AdcBuffer[n + 1][0] = 16384;
  Layer.AdcBuffer[n + 3][0] = 16384;
  DigitalOutState_ITCBase = 0;
  if (Layer.ITCState == 0) return true;
  int32_t nDac = n + 2, nAdc = 0;
  int16_t adcs[AdcCodes_ITCBase] = {};
  int16_t* adcBuffers[AdcCodes_ITCBase] = {};
  if (Layer.Board->ZeroLayout != nullptr)
    Layer.Board->ZeroLayout(n, dacs, nDac, adcs, nAdc, adcBuffers);
  double interval = MinSamplingTime_ITCBase;
  return PolyStimAndSample_ITC(nDac, nAdc, 1, nAdc > 0 ? 1 : 0, 1, dacs, adcs, interval, dacBuffers,
                               adcBuffers);
}

// Refuses to disturb a running acquisition, unlike ReadAdc_ITC, which ends it. The limit of 21
// means that volts is filled for at most 22 inputs; a closed interface gives 0 V and the output
// word.
bool ReadAll_ITC(double* volts, int32_t highestAdc, uint16_t* words, double interval) {
  if (Layer.ITCState == 2) return false;
  highestAdc = std::min({highestAdc, int32_t(21), NumberAdcChannels_ITCBase - 1});
  for (int32_t i = 0; i <= highestAdc; ++i)
    volts[i] = 0.0;
  words[0] = words[1] = 0;
  if (Layer.ITCState == 0) {
    words[0] = uint16_t(DigitalOutState_ITCBase);
    return true;
  }
  if (highestAdc < 0) return true;
  ForceHalt_ITC();
  FlushCache_64();
  if (Layer.Board->ReadAll != nullptr) return Layer.Board->ReadAll(volts, highestAdc, words);
  int16_t codes[AdcCodes_ITCBase + 2] = {};
  const int32_t digitalCount = Layer.Board->DigitalInWords;
  const int32_t nAdc = highestAdc + 1 + digitalCount;
  int16_t* buffers[AdcCodes_ITCBase] = {};
  for (int32_t i = 0; i < nAdc; ++i) {
    // The digital words follow the analog inputs in the list: with highestAdc 7, entry 8 gets code
    // 16 and entry 9 code 17.
    codes[i] = int16_t(i <= highestAdc ? i : 16 + (i - highestAdc - 1));
    buffers[i] = Layer.AdcBuffer[i];
  }
  if (!PolyStimAndSample_ITC(0, nAdc, 0, 17, 0, codes, codes, interval, buffers, buffers))
    return false;
  for (int32_t i = 0; i <= highestAdc; ++i) {
    int32_t sum = 0;
    for (int k = 1; k <= 16; ++k)
      sum += Layer.AdcBuffer[i][k];
    // Dividing by 16.0 keeps the fraction of a unit that ReadAdc_ITC cuts off. As there, sample 0
    // is left out.
    volts[i] = AdcRealUnitsToVolts_ITC(i, sum / 16.0);
  }
  for (int32_t d = 0; d < digitalCount; ++d)
    words[d] = uint16_t(Layer.AdcBuffer[highestAdc + 1 + d][0]);
  return true;
}

// ---- blocking stimulation and sampling -------------------------------------------------------

bool StimAndSample_ITC(int32_t dac, int32_t adc, double& interval, int16_t* stimulus,
                       int32_t stimulusHigh, int16_t* samples, int32_t samplesHigh,
                       int32_t points) {
  return DoStimAndSample_96(dac, adc, 1, true, interval, stimulus, samples, samplesHigh,
                            std::min(points, stimulusHigh + 1), points);
}

bool Sample_ITC(int32_t adc, double& interval, int16_t* buffer, int32_t high, int32_t points) {
  // The buffer is passed as stimulus as well, but with flags 0 it is not played, and a closed
  // interface fills it with zeros instead of copying it.
  return DoStimAndSample_96(0, adc, 0, true, interval, buffer, buffer, high, 0, points);
}

bool Stim_ITC(int32_t dac, double& interval, int16_t* buffer, int32_t high, int32_t points) {
  // No sample points are asked for, so the buffer is just read, also while the interface is
  // closed.
  return DoStimAndSample_96(dac, 0, 1, false, interval, buffer, buffer, high,
                            std::min(points, high + 1), 0);
}

bool PolyStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints, int32_t samplePoints,
                           StartFlags flags, const int16_t* dacList, const int16_t* adcList,
                           double& interval, int16_t** dacBuffers, int16_t** adcBuffers) {
  // Asks for an immediate read. If the start grants it, the samples are already in the caller's
  // buffers and a halt is all that remains.
  bool immediate = true;
  if (!StartStimAndSample_ITC(nDac, nAdc, stimulusPoints, samplePoints, flags, dacList, adcList,
                              interval, dacBuffers, adcBuffers, immediate, true, 0))
    return false;
  if (immediate) {
    Halt_ITC();
    return true;
  }
  // With inputs the wait is for samples, without them for stimulus points. The product is formed
  // in 64 bits so that large counts cannot overflow.
  const int32_t target = int64_t(nAdc) * samplePoints < 1 ? stimulusPoints : samplePoints;
  for (;;) {
    int32_t available = 0;
    bool running = false, timeout = false;
    if (!AvailableStimAndSample_ITC(available, running, timeout)) {
      HaltAfterFailure_12(false);
      return false;
    }
    // Tested before running, so a run that has stopped with enough points still counts as a
    // success.
    if (available >= target) break;
    if (!running) {
      LayerError_2("Acquisition Failed.");
      HaltAfterFailure_12(false);
      return false;
    }
    if (SpinCursor_ITCBase) {
      const CursorShape c = GetCursorShape_Mouse();
      if (c == 1 || c == 2) SetWaitOrWatchCursor_Mouse();
    }
    if (timeout) {
      LayerError_2("Acquisition Timeout.");
      HaltAfterFailure_12(false);
      return false;
    }
  }
  if (int64_t(nAdc) * samplePoints > 0)
    return ReadStimAndSample_ITC(nAdc, samplePoints, true, adcBuffers);
  Halt_ITC();
  return true;
}

// ---- continuous stimulation and sampling: start and halt -------------------------------------

bool StartStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                            int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                            const int16_t* adcList, double& interval, int16_t** dacBuffers,
                            int16_t** adcBuffers, bool& immediateVar, bool complete,
                            int32_t timerArgument) {
  if (Layer.ITCState == 0) return false;
  // Any earlier run ends before its lists and counters are overwritten below.
  ForceHalt_ITC();
  if (Layer.GuardProc != nullptr) Layer.GuardProc();
  FlushCache_64();
  StartPlan p;
  p.Immediate = immediateVar && Layer.AllowImmediateRead;
  // On entry the flag asks for an immediate read, on return it tells whether the samples were
  // delivered. Clearing it here makes every early failure return false.
  immediateVar = false;
  p.NDac = std::clamp(nDac, int32_t(0), DacCodes_ITCBase);
  p.NAdc = std::clamp(nAdc, int32_t(0), AdcCodes_ITCBase);
  p.StimulusPoints = stimulusPoints;
  p.SamplePoints = samplePoints;
  p.Flags = flags;
  p.Complete = complete;
  p.TimerArgument = timerArgument;
  p.Interval = interval;
  Layer.ActiveAdcReadChan = p.NAdc;
  Layer.ActiveDacWriteChan = p.NDac;
  for (int i = 0; i < DacCodes_ITCBase; ++i) {
    // Unused entries are cleared so that no buffer pointer of an earlier run stays in the lists.
    Layer.DacList[i] = i < p.NDac ? dacList[i] : 0;
    Layer.DacBufferList[i] = i < p.NDac ? dacBuffers[i] : nullptr;
  }
  for (int i = 0; i < AdcCodes_ITCBase; ++i) {
    Layer.AdcList[i] = i < p.NAdc ? adcList[i] : 0;
    Layer.AdcBufferList[i] = i < p.NAdc ? adcBuffers[i] : nullptr;
  }
  if (Layer.Board->SortChannels != nullptr) Layer.Board->SortChannels(p);
  if (!Layer.Board->Layout(p)) return false;
  // The caller gets back the interval the board's timing really uses, which may differ from the
  // one asked for.
  interval = p.Interval = p.Timing.Interval;
  Layer.Compression = std::max(p.Timing.Compression, int32_t(1));
  const int32_t compression = Layer.Compression;
  // With compression the board runs that many times more points: 1000 points at compression 3 are
  // 3000 per channel, and two channels make 6000 in all.
  p.DacPoints = int64_t(compression) * p.StimulusPoints;
  p.AdcPoints = int64_t(compression) * p.SamplePoints;
  p.TotalDac = p.NDac * p.DacPoints;
  p.TotalAdc = p.NAdc * p.AdcPoints;
  // No stimulus data clears flag bit 0, and a cleared bit drops the output channels just below.
  // Later steps can therefore rely on NDac alone.
  if (p.TotalDac < 1) p.Flags &= StartFlags(~1u);
  if ((p.Flags & 1) == 0) {
    p.NDac = 0;
    p.TotalDac = 0;
    p.Complete = false;
  }
  // The totals are computed in 64 bits, but PreFill and the FIFO buffer's size are 32-bit, so
  // larger runs are refused before the conversion.
  if (p.TotalDac > INT32_MAX || p.TotalAdc > INT32_MAX) {
    LayerError_2("too many samples.");
    return false;
  }
  p.PreFill = int32_t(p.TotalDac);
  const bool allGiven = p.Complete;
  if (std::max(p.TotalDac, p.TotalAdc) > FIFOLength_ITCBase) {
    if (Layer.Board->InterleavedFifo && Layer.AllowTimerTask) p.UseTimer = true;
    // An interleaved FIFO takes what it holds and the rest follows; a channel-oriented board
    // takes each channel's whole stimulus at the start, so what the caller gave whole stays
    // whole (its end is the stimulus' end, not a stimulus that ran out).
    if (p.TotalDac > FIFOLength_ITCBase && !Layer.Board->ChannelFrames) {
      p.Complete = false;
      // Rounded down to whole frames, so the pre-fill does not end in the middle of one: a FIFO of
      // 16384 with 3 outputs takes 5461 × 3 = 16383. NDac cannot be 0 here, as TotalDac is above
      // the FIFO length.
      p.PreFill = (FIFOLength_ITCBase / p.NDac) * p.NDac;
    }
  }
  // A channel-oriented board without compression needs no intermediate buffer; for the others it
  // must hold the larger of the two totals.
  if (!(Layer.Board->ChannelFrames && compression < 2)) {
    if (!CreateFifoBuffer_68(int32_t(std::max(p.TotalDac, p.TotalAdc)))) return false;
  }
  Layer.TimerTaskRunning = false;
  // A stimulus is over when the caller gave all of it and all of it goes to the board,
  // the pre-fill or the timer task's ring.
  Layer.Stimulating = p.NDac > 0;
  Layer.StimulusLast = p.NDac == 0 || (allGiven && (p.UseTimer || p.PreFill == p.TotalDac));
  Layer.StimulusGiven = p.UseTimer ? p.TotalDac : 0;
  // The run's counters are cleared before Board->Start, so nothing the start or a timer task
  // records is wiped afterwards.
  Layer.StimulusWritten = 0;
  Layer.StimulusInTime = 0;
  Layer.LastWordsLate = false;
  Layer.SamplesRead = 0;
  Layer.ValidLimit = -1;
  Layer.EndStatus = 0;
  Layer.EndReported = false;
  // The time for one count of ValidLimit, used by ReportRunEnd_14: one slot on an interleaved
  // FIFO, one frame on the other boards.
  Layer.SampleSeconds =
      Layer.Board->InterleavedFifo ? p.Timing.SlotInterval : p.Timing.FrameInterval;
  Layer.LastServed = LayerClock_ITC();
  if (!Layer.Board->Start(p)) return false;
  if (p.Immediate) CopyRepeatedInputs(Layer.AdcBufferList, p.SamplePoints);
  // The channel-oriented kinds take the whole first block of every channel at the start.
  if (Layer.Board->ChannelFrames && p.NDac > 0) Layer.StimulusWritten = p.DacPoints;
  Layer.LastAvailableTime = LayerClock_ITC();
  Layer.WaitingForTrigger = (p.Flags & 8) != 0;
  immediateVar = p.Immediate;
  // An immediate read counts as success even when the layer is not left in state 2.
  return p.Immediate || Layer.ITCState == 2;
}

void ForceHalt_ITC() {
  if (Layer.ITCState == 0) return;
  // The timer task ends before the board is stopped, so that its thread no longer works on the
  // board. A failure it left behind is reported at this point, before the stop's own status.
  if (Layer.TimerTaskRunning) {
    Stop_ADTimerTask();
    Layer.TimerTaskRunning = false;
    ReportTaskFailure_13();
  }
  const int32_t status = Layer.Board->Stop();
  // Set before the status is checked: the interface stays open and ready for a new start even if
  // the stop reports an error.
  Layer.ITCState = 1;
  Check_1(status);
}

void Halt_ITC() {
  // State 1 has no run to stop, so the board is left alone; ForceHalt_ITC would send a stop there
  // too.
  if (Layer.ITCState == 2 || Layer.ITCState == 3) ForceHalt_ITC();
}

// A variable, so another clock can be put in its place for the layer's stall and service times.
// The counting test at opening calls GetTime_RealTime directly and does not follow it.
ClockProc_ITC LayerClock_ITC = GetTime_RealTime;

void SetGuard_ITC(GuardProc_ITC procedure, bool enable) {
  // The guard is called at each start, after the old run has stopped. Shutdown_ITC drops it, also
  // when InitInterface_ITC reopens an open board, so it must then be set again.
  Layer.GuardProc = enable ? procedure : nullptr;
}
