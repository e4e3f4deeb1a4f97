/*
 * Connects the method modules to the hook tables through which the sweep, trace, channel, file and
 * protocol editor code reaches them. Most installers only store procedure pointers. The lock-in
 * and chirp installers also link into one shared service of the sweep road: each keeps the
 * procedure it found there and hands it the half it does not compute. For the protocol editor a
 * binding procedure is stored, which connects the fields of the method panes when it is called.
 */
#include "MethodHooks.h"

#include "CV_Method.h"
#include "ChannelExtensions.h"
#include "Chirp.h"
#include "ChirpPgf.h"
#include "EIS_Method.h"
#include "FileSetLink.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "LockInPgf.h"
#include "MethodDialog.h"
#include "MethodFrame.h"
#include "MethodProcs.h"
#include "ModDialogUt.h"
#include "OCP_Method.h"
#include "OnlineRun.h"
#include "ProtDialog.h"
#include "ReplayLink.h"
#include "SqVoltammetry.h"
#include "StimRun.h"
#include "SweepExtensions.h"
#include "TraceExtensions.h"

namespace {

// The chirp's half of the sweep road's service, whatever was installed before the lock-in's.
using AfterSweepProc = void (*)(void* sweep, bool lockIn, bool chirp);
AfterSweepProc OtherHalf_ = nullptr;

// After each main sweep: the lock-in results of the sweep when it has lock-in traces; the
// chirp's half is handed on with the lock-in's flag cleared, so that two halves that each pass
// the other on never compute anything twice.
void ComputeAfterSweep(void* sweep, bool lockIn, bool chirp) {
  // The stimulation comes from the acquisition descriptor, where FileStimulation, if set, takes
  // precedence over Stimulation.
  if (lockIn) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    void* stimulation = a.FileStimulation ? a.FileStimulation : a.Stimulation;
    (void)ComputeSweep_LockIn(a.Series, sweep, stimulation, false, false);
  }
  // With the lock-in installed first and the chirp second, a sweep with both flags enters at the
  // chirp, which computes and calls this with chirp false; the lock-in results follow and the
  // chain ends here. It also ends if the two procedures come to point at each other, since each
  // call clears one flag.
  if (chirp && OtherHalf_) OtherHalf_(sweep, false, chirp);
}

// The chirp's half of the sweep road, whatever was installed before it.
AfterSweepProc BeforeChirp_ = nullptr;

// After each main sweep: the chirp spectra of the sweep when it has chirp traces; the lock-in's
// half is handed on with the chirp's flag cleared.
void ComputeChirpAfterSweep(void* sweep, bool lockIn, bool chirp) {
  if (chirp) {
    const AcquisitionDescriptor& a = AqDescr_StimRun;
    void* stimulation = a.FileStimulation ? a.FileStimulation : a.Stimulation;
    (void)ComputeSweep_Chirp(a.Series, sweep, stimulation, false);
  }
  // The kept procedure is null when nothing was installed before, and the lock-in's half is then
  // dropped.
  if (lockIn && BeforeChirp_) BeforeChirp_(sweep, lockIn, false);
}

}  // namespace

namespace qm {

void InstallLockInHooks() {
  SweepRoadServices& road = SweepRoad();
  // Skipped when this procedure is already at the head of the chain. Otherwise a second call would
  // store it as its own successor, and a sweep with chirp traces would call it without end.
  if (road.ComputeLockInAndChirp != ComputeAfterSweep) {
    OtherHalf_ = road.ComputeLockInAndChirp;
    road.ComputeLockInAndChirp = ComputeAfterSweep;
  }
  // The analysis functions of a segment's lock-in frequency and sine amplitude.
  OnlineRunHooks().lockInCycle = GetLockInCycle_LockIn;
  OnlineRunHooks().sineAmplitude = GetSineAmplitude_LockIn;
  // The hook tables are shared with the chirp and square-wave installers, each of which fills only
  // its own fields. For these fields the order of the installers does not matter.
  TraceExtensionHooks& t = TraceExtensions;
  t.isLockInTrace = IsLockInTrace_LockIn;
  t.lockInName = GetName_LockIn;
  t.lockInExtendedMode = ExtendedMode_LockIn;
  t.initLockInSeries = InitSeriesParams_LockIn;
  t.processLockInParams = ProcessParams_LockIn;
  ChannelExtensionHooks& c = ChannelExtensions;
  c.isLockInChannel = IsLockInChannel_LockIn;
  c.sineAmplitude = GetSineAmplitude_LockIn;
  c.sineCycleDuration = GetSineCycleDuration_LockIn;
  c.squareCycleDuration = GetSquareCycleDuration_LockIn;
  c.squarePosAmplitude = GetSquarePosAmplitude_LockIn;
  c.squareNegAmplitude = GetSquareNegAmplitude_LockIn;
  c.durationFactor = GetDurationFactor_LockIn;
  c.validLockInChannel = ValidLockInChannel_LockIn;
  c.lockInStimDefaults = GetStimDefaults_LockIn;
  c.lockInPgfCheck = PgfCheck_LockIn;
  c.lockInSelfChannel = GetSelfChannel_LockIn;
  c.openSineWindow = SineExtension_LockInPgf;
  c.openSquareWindow = SquareExtension_LockInPgf;
  c.cancelLockInWindow = DoCancel_LockInPgf;
  // The window flag is a variable while the hook takes a procedure, so a small function reads it
  // at the time of the call. The next one clears it.
  c.inLockInWindow = [] { return InPgfExtension_LockInPgf; };
  c.leftLockInWindow = [] { InPgfExtension_LockInPgf = false; };
  SweepExtensionHooks& s = SweepExtensions;
  s.verifyLockIn = Verify_LockIn;
  s.storeLockInValues = StoreValues_LockIn;
  s.checkLockInCalibration = CheckCalibration_LockIn;
  s.fillLockInTrace = FillTraceFields_LockIn;
  // From here on the entries lead to LockInCalc, which does the continuous lock-in, and no longer
  // to LockIn.
  s.setupContinuousLockIn = SetupContinuous_LockInCalc;
  s.initContinuousLockInSweep = InitContinuousSweep_LockInCalc;
  s.computeLockInChunk = ComputeChunk_LockInCalc;
  s.clearLockInChunks = ClearChunks_LockInCalc;
  s.computeLockInResults = ComputeResults_LockInCalc;
  s.continuousLockInSweepDone = ContinuousSweepDone_LockInCalc;
  s.finishContinuousLockIn = FinishContinuous_LockInCalc;
  s.lockInChunkResults = ChunkResults_LockInCalc;
}

void InstallChirpHooks() {
  SweepRoadServices& road = SweepRoad();
  // The same guard as for the lock-in: installed twice in a row, the chirp would hand the
  // lock-in's half to itself for ever.
  if (road.ComputeLockInAndChirp != ComputeChirpAfterSweep) {
    BeforeChirp_ = road.ComputeLockInAndChirp;
    road.ComputeLockInAndChirp = ComputeChirpAfterSweep;
  }
  TraceExtensions.isChirpTrace = IsChirpTrace_Chirp;
  TraceExtensions.chirpName = GetName_Chirp;
  ChannelExtensionHooks& c = ChannelExtensions;
  c.isChirpChannel = IsChirpChannel_Chirp;
  c.chirpAmplitude = GetAmplitude_Chirp;
  c.validChirpChannel = ValidChirpChannel_Chirp;
  c.chirpStimDefaults = GetStimDefaults_Chirp;
  c.checkChirpChannel = CheckChannel_Chirp;
  c.openChirpWindow = PgfExtension_ChirpPgf;
  c.cancelChirpWindow = DoCancel_ChirpPgf;
  c.inChirpWindow = [] { return InPgfExtension_ChirpPgf; };
  c.leftChirpWindow = [] { InPgfExtension_ChirpPgf = false; };
  SweepExtensions.fillChirpTrace = FillTraceFields_Chirp;
  SweepExtensions.chirpTemplate = MakeChirpTemplate_Chirp;
  // The same computation that the sweep road reaches through ComputeChirpAfterSweep, here open to
  // direct calls.
  SweepExtensions.computeChirpSweep = ComputeSweep_Chirp;
}

void InstallSqVoltammetryHooks() {
  TraceExtensions.sqVoltammetryName = AppendName_SqVoltammetry;
  SweepExtensions.fillSWVTrace = FillTraceFields_SqVoltammetry;
}

// Hands the data file's method list to MethodProcs, from creation to closing. A list made before
// this runs is no obstacle, as Shutdown_MethodProcs also disposes of the plain kind. A method
// start does not add its entry through this table: the frame calls AddMethod_MethodProcs directly.
void InstallMethodListHooks() {
  ReplayLinks.methodWindowFollows = Update_MethodDialog;
  FileSet.createMethods = Create_MethodProcs;
  FileSet.shutdownMethods = Shutdown_MethodProcs;
  FileSet.loadMethods = LoadFromFile_MethodProcs;
  FileSet.storeMethodsToBundle = StoreToBundle_MethodProcs;
  FileSet.storeMethodsToFile = StoreToFile_MethodProcs;
  FileSet.appendMethodsToFile = AppendToFile_MethodProcs;
  FileSet.closeMethodsFile = CloseFile_MethodProcs;
  FileSet.deleteMethod = Delete_MethodProcs;
  FileSet.methodEntries = GetEntries_MethodProcs;
}

namespace {

// The method panes of the protocol editor: each field runs its method's check, the derived
// fields their method's update.
void BindMethodPanes() {
  DialogRecord* editor = &Dialog_ProtDialog;
  // The first procedure runs when the field is operated, the second refreshes what it shows;
  // nullptr means that the field has none.
  auto bind = [editor](int32_t item, DialogProc execute, DialogProc update) {
    FillProcField_ModDialogUt(editor, item, nullptr, execute, update);
  };
  for (int32_t item = 344; item <= 360; ++item)
    bind(item, CheckInput_SqVoltammetry, nullptr);
  // Items 350 to 353 lie inside the range bound just above, so these calls must come after the
  // loop, or the general check would replace their own procedures.
  bind(350, CheckWaveFrequence_SqVoltammetry, UpdateWaveFrequence_SqVoltammetry);
  bind(351, CheckPotIncrement_SqVoltammetry, UpdatePotIncrement_SqVoltammetry);
  bind(352, CheckSampleLeft_SqVoltammetry, nullptr);
  bind(353, CheckSampleRight_SqVoltammetry, nullptr);
  bind(363, SetCycles_SqVoltammetry, nullptr);
  // The total length is only derived, so it has an update and no check. Items 397 and 422 do the
  // same for the other two methods.
  bind(365, nullptr, UpdateTotLength_SqVoltammetry);
  for (int32_t item : {343, 340, 337}) bind(item, CheckCursorLeft_SqVoltammetry, nullptr);
  for (int32_t item : {341, 338}) bind(item, CheckCursorRight_SqVoltammetry, nullptr);
  bind(378, CheckInput_OCP_Method, nullptr);
  for (int32_t item = 380; item <= 393; ++item) bind(item, CheckInput_CV_Method, nullptr);
  // Items 392 and 393 were bound in the loop above and are bound again here with an update that
  // enables items, so this line has to stay behind it.
  for (int32_t item : {398, 393, 392}) bind(item, CheckInput_CV_Method, EnableItems_CV_Method);
  bind(397, nullptr, UpdateTotLength_CV_Method);
  for (int32_t item = 411; item <= 419; ++item) bind(item, CheckInput_EIS_Method, nullptr);
  // Item 413 is also in the range 411 to 419, and its own pair has to be bound last.
  bind(413, SetFreqPerDecade_EIS_Method, UpdateFreqPerDecade_EIS_Method);
  bind(422, nullptr, UpdateTotLength_EIS_Method);
}

}  // namespace

// Every step stores the same pointers each time, so it does no harm that each method module's
// initialisation calls this. The panes are not bound yet: only the procedure that binds them is
// handed over.
void InstallMethodFrameHooks() {
  BindEditorMethodItems = BindMethodPanes;
  method_frame::Install();
  InstallMethodListHooks();
}

}  // namespace qm
