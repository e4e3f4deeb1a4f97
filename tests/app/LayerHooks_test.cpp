// The hooks through which the lower layers call up (docs/ARCHITECTURE.md, "Hooks: the calls
// up"): each entry shows its default while nothing is installed, and the owner's procedure
// once the owner has initialised.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AmplifierLink.h"
#include "Buffer.h"
#include "Amplifier.h"
#include "AmplifierState.h"
#include "BatchComm.h"
#include "ChannelExtensions.h"
#include "ChecksumLink.h"
#include "Chirp.h"
#include "ChirpPgf.h"
#include "ControlDialog.h"
#include "ControlLink.h"
#include "ControlState.h"
#include "DataTreeRecords.h"
#include "DataFile.h"
#include "Digitizer.h"
#include "ExpASCII.h"
#include "ExpBase.h"
#include "ExpBriselV8.h"
#include "Export.h"
#include "ExportLink.h"
#include "FileIO.h"
#include "FilePlaceLink.h"
#include "FileSetLink.h"
#include "FormulaLink.h"
#include "IOBytes.h"
#include "IOControls.h"
#include "IOControlsLink.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "LockInParams.h"
#include "LockInPgf.h"
#include "Login.h"
#include "LoginLink.h"
#include "Lookups.h"
#include "Lumeran.h"
#include "MacrosTools.h"
#include "MainInitUt.h"
#include "MainMenus.h"
#include "SetupDialog.h"
#include "FontsDialog.h"
#include "LineColors.h"
#include "MethodDialog.h"
#include "MethodHooks.h"
#include "MethodProcs.h"
#include "ModDialogLoop.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFit.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "OpenSet.h"
#include "ParamsWindowLink.h"
#include "ParserDialog.h"
#include "ParserProcs.h"
#include "ProtDialog.h"
#include "ProtFill.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "RemoteLink.h"
#include "SECMProcs.h"
#include "ScanningLink.h"
#include "ReplayLink.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "ShowPulsed.h"
#include "SolFile.h"
#include "SolutionTreeLink.h"
#include "SqVoltammetry.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "SweepExtensions.h"
#include "TSComm.h"
#include "Thales_Method.h"
#include "TSCommIO.h"
#include "TSCommProcs.h"
#include "TermWindow.h"
#include "TraceExtensions.h"
#include "VectorInt.h"
#include "WindowSwitch.h"

namespace {

// The entry now holds the owner's procedure.
#define INSTALLED(entry, procedure) \
  [] { return (entry) == static_cast<decltype(entry)>(&(procedure)); }

// One row of a hook table's check. The two checks belong to different moments: showsDefault runs
// while the table is reset, isInstalled after the owner's initialiser has run. A row may cover
// several entries that only make sense together, such as a start and its stop, and then its name
// lists or sums them up.
struct Entry {
  // Used only in the failure message, where it follows the hook's name and a dot, as in
  // "ControlWindow.aborted default".
  const char* name;
  std::function<bool()> showsDefault;  // calls the entry and checks the default's answer
  // Mostly an INSTALLED comparison, which reads the pointer and does not run the owner's
  // procedure. Where a row calls the entry instead, it looks for an answer that the default does
  // not give, or for an effect of the owner's procedure.
  std::function<bool()> isInstalled;
};

// One hook table with the two calls that move it between its states. The entries are checked in
// the order listed, first all defaults and then all installations, so a row has to leave shared
// globals in a state that the rows after it can start from.
struct HookCase {
  const char* hook;
  // Puts the defaults back. It runs before the defaults are checked and again after the installed
  // checks, so a case does not depend on what ran before it. For BindEditorMethodItems the reset
  // is a plain null, since that hook's default is to have no procedure at all.
  void (*reset)();
  // A plain function pointer, so a lambda given here may not capture. Where the procedures of one
  // table come from several modules, the lambda calls each module's initialiser; leaving one out
  // would make the isInstalled checks of its entries fail.
  void (*ownersInitialise)();
  std::vector<Entry> entries;
};

// Runs a hook that appends a name to existing text, starting from an empty buffer, and returns the
// result for comparison. The 63 is the highest index of the 64-byte buffer, not its size; the
// other buffers here are passed in the same way, 31 for 32 bytes and 15 for 16.
std::string Appended(void (*append)(int32_t, char*, int), int32_t n) {
  char text[64] = "";
  append(n, text, 63);
  return text;
}

// Builds a trace that the isLockInTrace, isChirpTrace and isImagingTrace defaults can judge by its
// source alone: the kind is fixed at 4, the number varies and every other field is zero. The rows
// pass one number that must be accepted and one that must be refused.
TraceRecord Computed(int16_t number) {
  TraceRecord t{};
  t.SourceKind = 4;
  t.SourceNumber = number;
  return t;
}

// A channel whose cycles, amplitudes, factor and holding all have different values, so a getter
// that reads the wrong field gives a wrong number and fails its row. The lock-in row uses it as it
// stands, the chirp row changes AdcChannel to 21 first, and the photometry row expects it not to
// be a photo channel.
StimChannelRecord SineChannel() {
  StimChannelRecord c{};
  c.AdcMode = 4;
  c.AdcChannel = 3;
  c.SineMode = 0;
  c.SineCycle = 0.01;
  c.SineAmplitude = 0.02;
  c.SquareMode = 0;
  c.SquareCycle = 0.03;
  c.SquarePosAmpl = 0.04;
  c.SquareNegAmpl = -0.05;
  c.SquareDurFactor = 0.25;
  c.Holding = -0.07;
  // Differs from Holding on purpose: with ChirpAmplSource at 1 the chirp row expects -0.07 from
  // chirpAmplitude, so an answer of 0.06 would show that the source was ignored.
  c.ChirpAmplitude = 0.06;
  c.ChirpAmplSource = 1;  // the holding
  return c;
}

// True when a channel check passes null records and also empties the message. The buffer starts as
// "x", so a check that returns true but leaves the message untouched does not count as accepting.
bool Accepts(bool (*check)(void*, void*, bool, char*, int)) {
  char message[32] = "x";
  return check(nullptr, nullptr, false, message, 31) && message[0] == 0;
}

// Builds the table of cases. INSTALLED expands to a lambda, so a pointer is read when the check
// runs and not while this table is built, which matters because the entries change between the two
// rounds of checks. Its static_cast to the entry's own type also makes a procedure with an
// unsuitable signature fail to compile.
std::vector<HookCase> Cases() {
  return {
      {"ControlWindow",
       qm::ResetControlWindow,
       InitModule_ControlDialog,
       {{"aborted",
         [] {
           // A pending break alone must not count as aborted while no task runs: with RunningTask
           // false the answer is false, and with the same RunState and RunningTask true it is
           // true.
           State_StimBase.RunState = qm::kRunBreak;
           State_StimBase.RunningTask = false;
           const bool idle = !qm::ControlWindow.aborted();
           State_StimBase.RunningTask = true;
           const bool task = qm::ControlWindow.aborted();
           // Both globals go back to idle here because the test restores the whole state only
           // after the last case, and the start and stop row below reads the same two fields.
           State_StimBase.RunningTask = false;
           State_StimBase.RunState = qm::kRunNone;
           return idle && task;
         },
         INSTALLED(qm::ControlWindow.aborted, Aborted_ControlDialog)},
        {"runRequest",
         [] {
           // Command-period arrives as a key press, and the default must answer false, that is,
           // not take the key as a run request.
           qm::platform::Event key;
           key.kind = qm::platform::kEventKeyDown;
           key.message = '.';
           key.modifiers = qm::platform::kModCommand;
           return !qm::ControlWindow.runRequest(key);
         },
         INSTALLED(qm::ControlWindow.runRequest, RunRequest_ControlDialog)},
        {"startRunning, stopRunning",
         [] {
           // Starts nest. The first start turns the pending kRunStop into kRunNone; after two
           // starts the first stop leaves RunningTask true because the outer run goes on, and only
           // the second stop clears it. A plain flag in place of a count would already be false
           // after the first stop.
           State_StimBase.RunState = qm::kRunStop;
           qm::StartRunning("outer");
           qm::StartRunning("inner");
           const bool cleared = State_StimBase.RunState == qm::kRunNone;
           qm::ControlWindow.stopRunning();
           const bool outerRuns = State_StimBase.RunningTask;
           qm::ControlWindow.stopRunning();
           return cleared && outerRuns && !State_StimBase.RunningTask;
         },
         [] {
           // INSTALLED yields a lambda, so the trailing parentheses are needed to run it here.
           // Without them the lambda itself would be converted to a true value and the comparison
           // would not take place. Rows with a single entry pass the lambda on uncalled.
           return INSTALLED(qm::ControlWindow.startRunning, StartRunning_ControlDialog)() &&
                  INSTALLED(qm::ControlWindow.stopRunning, StopRunning_ControlDialog)();
         }},
        {"checkHardwareAccess",
         [] {
           // This default has no answer to compare, so the row passes once the call has returned.
           // The other rows that end in a bare return true work in the same way.
           qm::ControlWindow.checkHardwareAccess();
           return true;
         },
         INSTALLED(qm::ControlWindow.checkHardwareAccess, CheckHardwareAccess_ControlDialog)},
        {"bringToFront",
         [] {
           qm::ControlWindow.bringToFront();
           return true;
         },
         [] {
           // The window is not open in this test: bringing it forward does nothing either way.
           qm::ControlWindow.bringToFront();
           return true;
         }},
        {"updateSequencePool",
         [] {
           qm::ControlWindow.updateSequencePool();
           return true;
         },
         INSTALLED(qm::ControlWindow.updateSequencePool, UpdatePGFPool_ControlDialog)},
        {"execSequence", [] { return !qm::ControlWindow.execSequence(1); },
         INSTALLED(qm::ControlWindow.execSequence, ExecSequence_ControlDialog)},
        {"updateProtocolPool",
         [] {
           qm::ControlWindow.updateProtocolPool(true);
           return true;
         },
         INSTALLED(qm::ControlWindow.updateProtocolPool, UpdateProtocolPool_ControlDialog)},
        {"updateStore",
         [] {
           qm::ControlWindow.updateStore();
           return true;
         },
         INSTALLED(qm::ControlWindow.updateStore, UpdateStore_ControlDialog)}}},

      {"Switcher",
       qm::ResetSwitcher,
       InitModule_WindowSwitch,
       {{"createMenuList",
         [] {
           qm::Switcher.createMenuList(nullptr, 1);
           return true;
         },
         INSTALLED(qm::Switcher.createMenuList, CreateMenuList_WindowSwitch)},
        {"listSwitch",
         [] {
           qm::Switcher.listSwitch(0);
           return true;
         },
         INSTALLED(qm::Switcher.listSwitch, ListSwitch_WindowSwitch)},
        {"stringToTarget", [] { return qm::Switcher.stringToTarget("Oscilloscope") == 0; },
         INSTALLED(qm::Switcher.stringToTarget, StringToTarget_WindowSwitch)},
        {"appendTarget",
         [] {
           // The text starts as "T" so that both mistakes would show: a default that appends
           // something and one that clears the buffer.
           char text[32] = "T";
           qm::Switcher.appendTarget(0, text, 31);
           return std::string(text) == "T";
         },
         INSTALLED(qm::Switcher.appendTarget, AppendTarget_WindowSwitch)}}},

      {"TraceExtensions",
       qm::ResetTraceExtensions,
       [] {
         // The entries of this table are expected to hold procedures of four modules, for lock-in,
         // chirp, photometry and square-wave voltammetry, so all four initialisers have to run
         // before the installed checks.
         InitModules_LockIn();
         InitModules_Chirp();
         InitModule_Photometry();
         InitModule_SqVoltammetry();
       },
       {{"isLockInTrace",
         [] {
           // The two numbers sit on the border between kinds: 20 is still a lock-in trace, while
           // 21 is not and must be accepted by isChirpTrace further down.
           return qm::TraceExtensions.isLockInTrace(Computed(20)) &&
                  !qm::TraceExtensions.isLockInTrace(Computed(21));
         },
         INSTALLED(qm::TraceExtensions.isLockInTrace, IsLockInTrace_LockIn)},
        {"lockInName", [] { return Appended(qm::TraceExtensions.lockInName, 4) == "LockIn-4"; },
         INSTALLED(qm::TraceExtensions.lockInName, GetName_LockIn)},
        {"lockInExtendedMode",
         [] {
           // Starting at 7 shows that the default writes the mode as well as returning false; a
           // caller that reads the mode after a false answer finds 0.
           int32_t mode = 7;
           return !qm::TraceExtensions.lockInExtendedMode(mode) && mode == 0;
         },
         INSTALLED(qm::TraceExtensions.lockInExtendedMode, ExtendedMode_LockIn)},
        {"initLockInSeries",
         [] {
           // The three fields start at values other than zero, because a zeroed record would pass
           // even if the default cleared nothing.
           SeriesRecord s{};
           s.LockIn.IntPhase = 3;
           s.LockIn.TotAttenuation = 2;
           s.LockIn.Calibration = 5;
           qm::TraceExtensions.initLockInSeries(s);
           return s.LockIn.IntPhase == 0 && s.LockIn.TotAttenuation == 0 &&
                  s.LockIn.Calibration == 0;
         },
         INSTALLED(qm::TraceExtensions.initLockInSeries, InitSeriesParams_LockIn)},
        {"processLockInParams",
         [] { return qm::TraceExtensions.processLockInParams == &qm::LockInParamsFields; },
         INSTALLED(qm::TraceExtensions.processLockInParams, ProcessParams_LockIn)},
        {"isChirpTrace",
         [] {
           return qm::TraceExtensions.isChirpTrace(Computed(21)) &&
                  !qm::TraceExtensions.isChirpTrace(Computed(29));
         },
         INSTALLED(qm::TraceExtensions.isChirpTrace, IsChirpTrace_Chirp)},
        {"chirpName", [] { return Appended(qm::TraceExtensions.chirpName, 21) == "Chirp-21"; },
         INSTALLED(qm::TraceExtensions.chirpName, GetName_Chirp)},
        {"isImagingTrace",
         [] {
           // 31 must be accepted and 61 refused, in the same manner as 21 and 29 for the chirp
           // traces.
           return qm::TraceExtensions.isImagingTrace(Computed(31)) &&
                  !qm::TraceExtensions.isImagingTrace(Computed(61));
         },
         INSTALLED(qm::TraceExtensions.isImagingTrace, IsImagingTrace_Photometry)},
        {"isPhotoChannel",
         [] {
           StimChannelRecord c = SineChannel();
           return !qm::TraceExtensions.isPhotoChannel(&c);
         },
         INSTALLED(qm::TraceExtensions.isPhotoChannel, IsPhotoChannel_Photometry)},
        {"photometryName",
         [] { return Appended(qm::TraceExtensions.photometryName, 13) == "Photo-13"; },
         INSTALLED(qm::TraceExtensions.photometryName, GetName_Photometry)},
        {"imagingTargetSelected",
         [] {
           qm::TraceExtensions.imagingTargetSelected(nullptr, 1.0);
           return true;
         },
         INSTALLED(qm::TraceExtensions.imagingTargetSelected, ImagingTargetSelected_Photometry)},
        {"sqVoltammetryName",
         [] { return Appended(qm::TraceExtensions.sqVoltammetryName, 2) == "SWV-2"; },
         INSTALLED(qm::TraceExtensions.sqVoltammetryName, AppendName_SqVoltammetry)}}},

      {"AmplifierData",
       qm::ResetAmplifierData,
       InitModules_Amplifier,
       {{"fileToState, stateToFile",
         [] {
           // A round trip through the default pair: bytes to state, state to bytes, and all 400
           // must come back in place. The pattern wraps at 256, so byte 300 holds 44; neighbouring
           // bytes still differ, which exposes a shift or a swap.
           uint8_t bytes[400];
           for (int i = 0; i < 400; ++i)
             bytes[i] = uint8_t(i);
           AmplifierState state{};
           qm::AmplifierData.fileToState(bytes, state, true);
           // Starts at zero, so a byte that stateToFile leaves out differs from the source
           // wherever the pattern is not itself zero.
           uint8_t back[400] = {};
           qm::AmplifierData.stateToFile(state, back);
           return std::memcmp(bytes, back, 400) == 0;
         },
         [] {
           return INSTALLED(qm::AmplifierData.fileToState, FileToState_Amplifier)() &&
                  INSTALLED(qm::AmplifierData.stateToFile, StateToFile_Amplifier)();
         }},
        {"fileV8ToStateV9, stateV9ToFileV8",
         [] {
           // The first bytes, 1 in the file image and 9 in the state, are markers. Neither default
           // conversion may overwrite its target: after both calls the state must still begin with
           // 9 and the file with 1.
           uint8_t file[104] = {1, 2, 3}, state[400] = {9};
           qm::AmplifierData.fileV8ToStateV9(file, state, false);
           qm::AmplifierData.stateV9ToFileV8(state, file);
           return state[0] == 9 && file[0] == 1;
         },
         [] {
           return INSTALLED(qm::AmplifierData.fileV8ToStateV9, FileV8ToStateV9_Amplifier)() &&
                  INSTALLED(qm::AmplifierData.stateV9ToFileV8, StateV9ToFileV8_Amplifier)();
         }},
        {"useStateTree", [] { return !qm::AmplifierData.useStateTree(); },
         INSTALLED(qm::AmplifierData.useStateTree, UseStateTree_Amplifier)},
        {"moveStates, mapTrace",
         [] {
           // Both defaults have to cope with null arguments. mapTrace only has to return, while
           // moveStates must answer false.
           qm::AmplifierData.mapTrace(nullptr);
           return !qm::AmplifierData.moveStates(nullptr, nullptr);
         },
         [] {
           return INSTALLED(qm::AmplifierData.moveStates, MoveStates_Amplifier)() &&
                  INSTALLED(qm::AmplifierData.mapTrace, MapTrace_Amplifier)();
         }},
        {"dataFactor",
         [] {
           // The default takes the trace's own factor over and drops the offset: DataFactor 2.5
           // becomes WorkFactor 2.5, and WorkOffset goes from 1 to 0. The offset starts at 1 so
           // that the clearing can be seen.
           TraceRecord t{};
           t.DataFactor = 2.5;
           t.WorkOffset = 1;
           qm::AmplifierData.dataFactor(t);
           return t.WorkFactor == 2.5 && t.WorkOffset == 0;
         },
         INSTALLED(qm::AmplifierData.dataFactor, GetDataFactor_Amplifier)}}},

      {"Login",
       qm::ResetLogin,
       InitModules_Login,
       {{"username",
         [] {
           // The default name comes from the setup record, so the row plants one there. The test
           // puts the whole record back from its copy at the end.
           Assign_Strings(Settings_Setup.Username, "keeper");
           char name[32] = "";
           qm::Login.username(name, 31);
           return std::string(name) == "keeper";
         },
         INSTALLED(qm::Login.username, GetUsername_Login)},
        {"dataPath",
         [] {
           // The default path is the directory part of the data file's name, with the closing
           // slash kept: "/data/cells/exp.dat" gives "/data/cells/". Code that joins a file name
           // to it needs no separator of its own.
           Assign_Strings(Settings_Setup.DataFile, "/data/cells/exp.dat");
           char path[256] = "";
           return qm::Login.dataPath(path, 255) && std::string(path) == "/data/cells/";
         },
         INSTALLED(qm::Login.dataPath, GetDataPath_Login)},
        {"rights",
         [] {
           // Without an owner nobody has a special role and nothing is read-only, but checkPgf
           // answers true. An owner that is absent must therefore not block work on sequences.
           return !qm::Login.isGLP() && !qm::Login.isAdmin() && !qm::Login.isQMAdmin() &&
                  !qm::Login.isReadOnly() && qm::Login.checkPgf();
         },
         [] {
           return INSTALLED(qm::Login.isGLP, IsGLP_Login)() &&
                  INSTALLED(qm::Login.isAdmin, IsAdmin_Login)() &&
                  INSTALLED(qm::Login.isQMAdmin, IsQMAdmin_Login)() &&
                  INSTALLED(qm::Login.isReadOnly, IsReadOnly_Login)() &&
                  INSTALLED(qm::Login.checkPgf, CheckPgf_Login)();
         }},
        {"protocol files", [] { return qm::Login.checkProtocolCRC("p.pro", 4); },
         [] {
           return INSTALLED(qm::Login.addCRC, AddCRC_Login)() &&
                  INSTALLED(qm::Login.checkProtocolCRC, CheckProtocolCRC_Login)();
         }},
        {"audit",
         [] {
           // False is the default's answer for both calls: no line or item has gone to an audit.
           // The numbers are the last index of each text, 3 for "line" and for "item".
           return !qm::Login.writeToAudit("line", 3) &&
                  !qm::Login.writeItemToAudit("item", 3, "text", 3);
         },
         [] {
           return INSTALLED(qm::Login.writeToAudit, WriteToAudit_Login)() &&
                  INSTALLED(qm::Login.writeItemToAudit, WriteItemToAudit_Login)();
         }},
        {"batch login",
         [] {
           // A logout with nobody logged in must simply return, and the default login then refuses
           // any user, here shown with a plain name and password.
           qm::Login.logout();
           return !qm::Login.login("user", 3, "pass", 3);
         },
         [] {
           return INSTALLED(qm::Login.login, Login_Login)() &&
                  INSTALLED(qm::Login.logout, Logout_Login)();
         }}}},

      {"SolutionTrees",
       qm::ResetSolutionTreeLink,
       InitAllModules_SolFile,
       {{"define, fillRoot, loaded",
         [] {
           // sizeof counts the terminator, so the length passed below is 10 - 1 = 9, the number of
           // characters in the name.
           static const char kHeap[] = "SolBuf.OR";
           TreePtr tree = nullptr;
           const bool defined =
               qm::SolutionTrees.define(tree, kHeap, int(sizeof kHeap) - 1) && tree != nullptr;
           // The tree is released before the row ends, since the rows below define a tree under
           // the same name again. The result was taken into defined beforehand, so it does not
           // depend on the pointer afterwards.
           Shutdown_Tree(tree);
           qm::SolutionTrees.fillRoot(nullptr);
           qm::SolutionTrees.loaded();
           return defined;
         },
         [] {
           return INSTALLED(qm::SolutionTrees.fillRoot, DefaultSolRoot_SolFile)() &&
                  INSTALLED(qm::SolutionTrees.loaded, TreeLoadResult_SolFile)();
         }},
        {"index, setIndex, same, name, largestBaseIndex",
         [] {
           static const char kHeap[] = "SolBuf.OR";
           TreePtr tree = nullptr;
           // Leaves the row at once when no tree could be defined, because every call below needs
           // one. The early false is reported as a failed row.
           if (!qm::SolutionTrees.define(tree, kHeap, int(sizeof kHeap) - 1) || !tree) return false;
           void* root = Create_Tree(tree, nullptr);
           void* a = Create_Tree(tree, root);
           void* b = Create_Tree(tree, root);
           // Only a is given an index, and the two records must still compare as the same below; b
           // stays as Create_Tree made it. The index is read back as 5, and the name of a fresh
           // record must be empty.
           qm::SolutionTrees.setIndex(a, 5);
           const bool read = qm::SolutionTrees.index(a) == 5 && qm::SolutionTrees.name(a).empty();
           const bool same = qm::SolutionTrees.same(a, b);
           // The records belong to the tree, so index, name and same are evaluated before this
           // call. largestBaseIndex takes no record and can be asked afterwards.
           Shutdown_Tree(tree);
           return read && same && qm::SolutionTrees.largestBaseIndex() == 0;
         },
         [] {
           // The solution records compare field by field as a file holds them: two that differ
           // only below single precision are the same, which a comparison of bytes denies.
           static const char kHeap[] = "SolBuf.OR";
           TreePtr tree = nullptr;
           if (!qm::SolutionTrees.define(tree, kHeap, int(sizeof kHeap) - 1) || !tree) return false;
           void* root = Create_Tree(tree, nullptr);
           auto* a = static_cast<SolutionRecord*>(Create_Tree(tree, root));
           auto* b = static_cast<SolutionRecord*>(Create_Tree(tree, root));
           // 0.0009 has no exact binary form, so the double and its copy rounded through float
           // differ by less than 3e-11. Narrowed to float the two are equal, and that is the
           // precision at which the owner's comparison must see them as the same.
           a->NumericValue = 0.0009;
           b->NumericValue = double(float(0.0009));
           const bool same = qm::SolutionTrees.same(a, b);
           Shutdown_Tree(tree);
           return same;
         }}}},

      {"FileSet",
       qm::ResetFileSet,
       [] {
         // The table gathers procedures for the analysis root, the method list and the analysis
         // program. Their owners initialise separately, so all three calls are needed before the
         // pointers are compared.
         InitModules_OnlineDialog();
         InitModule_MethodDialog();
         InitModule_Lumeran();
       },
       {{"fillAnalysisRoot",
         [] {
           // WindowsAssigned starts out true to show that the default clears it; the version it
           // writes into the root must be 11.
           AnalysisRootRecord root{};
           root.WindowsAssigned = true;
           qm::FileSet.fillAnalysisRoot(&root);
           return root.Version == 11 && !root.WindowsAssigned;
         },
         INSTALLED(qm::FileSet.fillAnalysisRoot, FillDefaultRoot_OnlineProcs)},
        {"method list",
         [] {
           // A whole life of the default's method list: create, add two, delete one, count, shut
           // down. One of two entries must be left, and shutdownMethods must set the handle back
           // to null so that the caller does not keep a pointer to a list that has ended.
           qm::MethodListHandle list = nullptr;
           char message[128] = "";
           const bool made = qm::CreateMethodList(list, "Methods.OR", message);
           const bool added = qm::plain_methods::Add(list, "first") &&
                              qm::plain_methods::Add(list, "second");
           qm::FileSet.deleteMethod(list, 1);
           const bool one = qm::FileSet.methodEntries(list) == 1;
           qm::FileSet.shutdownMethods(list);
           return made && added && one && list == nullptr;
         },
         [] {
           return INSTALLED(qm::FileSet.createMethods, Create_MethodProcs)() &&
                  INSTALLED(qm::FileSet.shutdownMethods, Shutdown_MethodProcs)() &&
                  INSTALLED(qm::FileSet.loadMethods, LoadFromFile_MethodProcs)() &&
                  INSTALLED(qm::FileSet.storeMethodsToBundle, StoreToBundle_MethodProcs)() &&
                  INSTALLED(qm::FileSet.storeMethodsToFile, StoreToFile_MethodProcs)() &&
                  INSTALLED(qm::FileSet.appendMethodsToFile, AppendToFile_MethodProcs)() &&
                  INSTALLED(qm::FileSet.closeMethodsFile, CloseFile_MethodProcs)() &&
                  INSTALLED(qm::FileSet.deleteMethod, Delete_MethodProcs)() &&
                  INSTALLED(qm::FileSet.methodEntries, GetEntries_MethodProcs)();
         }},
        {"analysis program",
         [] {
           // Storing with no analysis at hand must return quietly, and adding a group or a series
           // must answer false, so a caller can tell that nothing was added.
           qm::FileSet.storeAnalysis();
           return !qm::FileSet.addAnalysisGroup(nullptr) &&
                  !qm::FileSet.addAnalysisSeries(nullptr, nullptr);
         },
         [] {
           return INSTALLED(qm::FileSet.createAnalysisTree, CreateAnalysisTree_Lumeran)() &&
                  INSTALLED(qm::FileSet.addAnalysisGroup, AddGroup_Lumeran)() &&
                  INSTALLED(qm::FileSet.addAnalysisSeries, AddSeries_Lumeran)() &&
                  INSTALLED(qm::FileSet.storeAnalysis, StoreAnalysis_Lumeran)();
         }}}},

      {"ParamsWindow",
       qm::ResetParamsWindow,
       InitModule_ShowPulsed,
       {{"target and info lines",
         [] {
           // Every pointer is null here, so the defaults may not look into the records they are
           // given.
           qm::ParamsWindow.target(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
           qm::ParamsWindow.traceInfo(nullptr, nullptr, nullptr, nullptr, nullptr);
           return true;
         },
         [] {
           return INSTALLED(qm::ParamsWindow.target, Target_ShowPulsed)() &&
                  INSTALLED(qm::ParamsWindow.rootInfo, RootInfo_ShowPulsed)() &&
                  INSTALLED(qm::ParamsWindow.groupInfo, GroupInfo_ShowPulsed)() &&
                  INSTALLED(qm::ParamsWindow.seriesInfo, SeriesInfo_ShowPulsed)() &&
                  INSTALLED(qm::ParamsWindow.sweepInfo, SweepInfo_ShowPulsed)() &&
                  INSTALLED(qm::ParamsWindow.traceInfo, TraceInfo_ShowPulsed)();
         }}}},

      {"Exporters",
       qm::ResetExporters,
       InitAllModules_Export,
       {{"errorMessage, v8ErrorMessage",
         [] {
           // The flag is saved and put back within the row, because State_StimBase as a whole is
           // restored only after the last case and later rows should find it unchanged.
           const bool alerts = State_StimBase.ShowAlerts;
           State_StimBase.ShowAlerts = false;  // the alert line only
           qm::Exporters.errorMessage("export failed", 12);
           qm::Exporters.v8ErrorMessage("no trace", false, false);
           State_StimBase.ShowAlerts = alerts;
           return true;
         },
         [] {
           return INSTALLED(qm::Exporters.errorMessage, ErrorMessage_ExpBase)() &&
                  INSTALLED(qm::Exporters.v8ErrorMessage, ErrorMessage_ExpBriselV8)();
         }},
        {"doExport",
         [] {
           qm::Exporters.doExport();
           return true;
         },
         INSTALLED(qm::Exporters.doExport, DoExport_Export)}}},

      {"ReplayLinks",
       qm::ResetReplayLinks,
       [] {
         // The two entries have different owners: Update_MethodDialog follows the replay in the
         // method window, and GetDataOffsets_ExpASCII belongs to the export side.
         InitModule_MethodDialog();
         InitAllModules_Export();
       },
       {{"methodWindowFollows",
         [] {
           qm::ReplayLinks.methodWindowFollows();
           return true;
         },
         INSTALLED(qm::ReplayLinks.methodWindowFollows, Update_MethodDialog)},
        {"pageSamples", [] { return qm::ReplayLinks.pageSamples != nullptr; },
         INSTALLED(qm::ReplayLinks.pageSamples, GetDataOffsets_ExpASCII)}}},

      {"FilePlace (where a printout may go)",
       qm::ResetFilePlace,
       qm::InitModule_OpenSet,
       {{"refusal",
         [] { return qm::FilePlace.refusal("/dev/null", {"PDF file", "a printout", {}}).empty(); },
         [] {
           // The data file controller's refusal: a device is no plain file of its own.
           const std::string refusal =
               qm::FilePlace.refusal("/dev/null", {"PDF file", "a printout", {}});
           // rfind with position 0 can match only at the start, so this tests for a prefix. The
           // wording after "is a" is left open, and an empty refusal, which is the default's
           // answer for the same path, fails the test.
           return refusal.rfind("The PDF file \"/dev/null\" is a", 0) == 0;
         }}}},

      {"ReplacePlacement (how a replace puts its file under a guarded name)",
       qm::ResetReplacePlacement,
       InitModule_DataFile,
       {{"place",
         [] { return qm::ReplacePlacement.place("/nowhere/a", "/nowhere/b") == -1; },
         INSTALLED(qm::ReplacePlacement.place, qm::PlaceReplacedSetFile_FileIO)}}},

      {"SetNotebook (how the notebook's Save stores the open set's notebook)",
       qm::notebook::ResetSetNotebook,
       InitModule_DataFile,
       {{"store",
         // Without a set's notebook kept there is nothing to store: done.
         [] { return !qm::notebook::Recording() && qm::notebook::SetNotebook.store(); },
         INSTALLED(qm::notebook::SetNotebook.store, qm::StoreSetNotebook_FileIO)}}},

      {"Served (what the dialog loop serves during a long operation)",
       qm::dialog::ResetServedState,
       InitModule_OnlineRun,
       {{"enter, leave",
         [] {
           // The default enters nothing and says so with false. That answer is handed to leave,
           // which must accept it; each enter here is paired with a leave that gets exactly its
           // own result.
           const bool entered = qm::dialog::Served.enter();
           qm::dialog::Served.leave(entered);
           return !entered;
         },
         [] {
           // During an export the user's analysis is put in place for what the loop serves.
           SetGraphsAside_OnlineRun();
           // The first enter puts the analysis in place and answers true. The nested one finds it
           // in place already and answers false, so only the outer call has something to undo.
           const bool entered = qm::dialog::Served.enter();
           const bool nested = qm::dialog::Served.enter();
           // Leaving goes from the inside out. The inner leave gets false and must keep the
           // analysis in place; the outer one gets true and ends it, which is why the following
           // enter can answer true again.
           qm::dialog::Served.leave(nested);
           qm::dialog::Served.leave(entered);
           const bool again = qm::dialog::Served.enter();
           qm::dialog::Served.leave(again);
           // Once the graphs are put back there is nothing to swap, so enter must answer false
           // again although the owner's procedures are still installed.
           PutGraphsBack_OnlineRun();
           const bool after = qm::dialog::Served.enter();
           qm::dialog::Served.leave(after);
           return entered && !nested && again && !after;
         }}}},

      {"Checksums",
       qm::ResetChecksums,
       Body_VectorInt,
       {{"sum8, sum16, sum32",
         [] {
           // Seven bytes leave a remainder for both wider sums. sum8 adds 1 to 7 and gets 28.
           // sum16 reads pairs with the low byte first, 513 + 1027 + 1541, and adds the last byte:
           // 3088. sum32 takes one group of four, 0x04030201, then the pair 0x0605 and the single
           // 7.
           const uint8_t bytes[7] = {1, 2, 3, 4, 5, 6, 7};
           return qm::Checksums.sum8(bytes, 7) == 28 &&
                  qm::Checksums.sum16(bytes, 7) == 0x0201 + 0x0403 + 0x0605 + 7 &&
                  qm::Checksums.sum32(bytes, 7) == 0x04030201 + 0x0605 + 7;
         },
         [] {
           return INSTALLED(qm::Checksums.sum8, Checksum8_VectorInt)() &&
                  INSTALLED(qm::Checksums.sum16, Checksum16_VectorInt)() &&
                  INSTALLED(qm::Checksums.sum32, Checksum32_VectorInt)();
         }}}},

      {"Formulas",
       qm::ResetFormulas,
       [] {
         // Two initialisers are needed, because the entries point to procedures for the parser's
         // names, for trace equations and for the equation dialog.
         InitModule_ParserDialog();
         InitModules_OnlineDialog();
       },
       {{"initExtensionArgs, nameHook",
         [] {
           ParserExtensionArgs args;
           args.AmplMode = false;
           // Besides preparing the arguments, this call must connect TraceCountToData to the
           // table's own traceData entry, which the return statement checks.
           qm::Formulas.initExtensionArgs(args);
           args.AmplMode = true;
           args.Ampl = 0.5;
           double value = 0;
           int32_t position = 0;
           char message[64] = "";
           // The parser meets AMPL, asks nameHook for it, and the hook answers from args: 2 * 0.5
           // = 1.0. These numbers are exact in binary, so the comparison with == is sound.
           return args.TraceCountToData == qm::Formulas.traceData &&
                  StringToReal_Parser("2*AMPL", 6, value, message, 63, position,
                                      qm::Formulas.nameHook, &args) &&
                  value == 1.0;
         },
         [] {
           return INSTALLED(qm::Formulas.initExtensionArgs, InitExtensionArgs_ParserProcs)() &&
                  INSTALLED(qm::Formulas.nameHook, ParserExtension_ParserProcs)();
         }},
        {"traceData",
         [] {
           // With no sweep given, trace 3 cannot be found. The default must answer false and name
           // the trace by its number in the message, not just fail silently.
           TraceRecord* trace = nullptr;
           float* data = nullptr;
           int32_t points = 0;
           char message[64] = "";
           return !qm::Formulas.traceData(3, nullptr, trace, data, points, message, 63) &&
                  std::string(message) == "Trace-3 not found";
         },
         INSTALLED(qm::Formulas.traceData, OnlinePulsed_TraceCountToDataAdr_ParserProcs)},
        {"traceEquation",
         [] {
           // The equation works in place, with Y as the old sample and X as its position. At the
           // third sample Y is 3 and X is 2, so samples[2] becomes 5. The return value is the
           // number of points computed, 3.
           float samples[3] = {1, 2, 3};
           TraceRecord context{};
           char message[64] = "";
           return qm::Formulas.traceEquation(&context, 0, 1, 3, 0, samples, "X+Y", 3, nullptr,
                                             message, 63) == 3 &&
                  samples[2] == 5;
         },
         INSTALLED(qm::Formulas.traceEquation, ComputeTraceEquation_OnlineFit)},
        {"editEquation",
         [] {
           // Without a dialog there is nobody to edit the equation, so the text must come back
           // exactly as it went in.
           char text[16] = "1";
           qm::Formulas.editEquation(text, 15, "x", false, false, nullptr);
           return std::string(text) == "1";
         },
         INSTALLED(qm::Formulas.editEquation, EditEquation_ParserDialog)}}},

      {"EquationsFile",
       qm::ResetEquationsFile,
       InitModule_SetupProcs,
       {{"load, save",
         [] { return !qm::EquationsFile.save(); },
         [] {
           return INSTALLED(qm::EquationsFile.load, LoadEquations_SetupProcs)() &&
                  INSTALLED(qm::EquationsFile.save, SaveEquations_SetupProcs)();
         }}}},

      {"IOWindow",
       qm::ResetIOWindow,
       InitModule_IOControls,
       {{"redisplays and tables",
         [] {
           qm::IOWindow.updateDigIn(1);
           qm::IOWindow.refresh();
           qm::IOWindow.recreateSerial();
           qm::IOWindow.updateUsers();
           qm::IOWindow.updateValue(0);
           qm::IOWindow.loadLookupTables(false);
           return true;
         },
         [] {
           return INSTALLED(qm::IOWindow.updateDigIn, UpdateDigIn_IOControls)() &&
                  INSTALLED(qm::IOWindow.refresh, Refresh_IOControls)() &&
                  INSTALLED(qm::IOWindow.recreateSerial, RecreateSerial_IOControls)() &&
                  INSTALLED(qm::IOWindow.updateUsers, UpdateUsers_IOControls)() &&
                  INSTALLED(qm::IOWindow.updateValue, UpdateValue_IOControls)() &&
                  INSTALLED(qm::IOWindow.loadLookupTables, LoadAllTables_Lookups)();
         }},
        {"DA values",
         [] {
           // The whole digitizer record is copied and put back within the row, because the test
           // itself saves only the settings and the state.
           const IODigitizer saved = IO_Digitizer;
           IO_Digitizer.Dac[2].Factor = 0.1;
           IO_Digitizer.Dac[2].Offset = 0.5;
           // The value is in units here. It is stored as 10, and read in volts it is 10 * 0.1 =
           // 1.0. The Offset of 0.5 must stay out of both directions, or the reading would be 1.5.
           qm::IOWindow.setDac(2, 10.0, true);
           const bool kept = IO_Digitizer.Dac[2].PresentValue == 10.0 &&
                             std::fabs(qm::IOWindow.dacValue(2, false) - 1.0) < 1e-12;
           // The reverse direction: 2.0 volts divided by the factor 0.1 is stored as 20 units. The
           // tolerance allows for 0.1 having no exact binary form.
           qm::IOWindow.setDac(2, 2.0, false);  // volts: 20 units
           const bool volts = std::fabs(IO_Digitizer.Dac[2].PresentValue - 20.0) < 1e-12;
           // The reset has to bring the stored value to exactly 0, even for a channel that has an
           // offset.
           qm::IOWindow.resetDacs();
           const bool zero = IO_Digitizer.Dac[2].PresentValue == 0;
           IO_Digitizer = saved;
           return kept && volts && zero;
         },
         [] {
           return INSTALLED(qm::IOWindow.setDac, SetDacWithScaleOption_IOControls)() &&
                  INSTALLED(qm::IOWindow.dacValue, DacValue_IOControls)() &&
                  INSTALLED(qm::IOWindow.resetDacs, ResetDacs_IOControls)() &&
                  INSTALLED(qm::IOWindow.setDigital, SetDig_IOControls)();
         }}}},

      {"IOControlsFrame",
       qm::ResetIOControlsFrame,
       InstallIOControlsFrame_MainInitUt,
       {{"hardware access and the switch list",
         [] {
           // The default answers differ on purpose: hardware access is allowed while no owner
           // objects, but toOsci answers false because there is no window to switch to.
           qm::IOControlsFrame.createSwitchList(nullptr, 1);
           qm::IOControlsFrame.listSwitch(0);
           return qm::IOControlsFrame.allowHardwareAccess() && !qm::IOControlsFrame.toOsci();
         },
         [] {
           // These procedures are shared with other tables: CreateMenuList_WindowSwitch and
           // ListSwitch_WindowSwitch are also what the Switcher table holds once its owner has
           // initialised. A change to their signatures therefore touches both tables.
           return INSTALLED(qm::IOControlsFrame.allowHardwareAccess,
                            AllowHardwareAccess_ControlDialog)() &&
                  INSTALLED(qm::IOControlsFrame.createSwitchList, CreateMenuList_WindowSwitch)() &&
                  INSTALLED(qm::IOControlsFrame.listSwitch, ListSwitch_WindowSwitch)() &&
                  INSTALLED(qm::IOControlsFrame.toOsci, ToOsci_WindowSwitch)();
         }}}},

      {"SetupWindow",
       qm::ResetSetupWindow,
       InstallSetupWindow_MainInitUt,
       {{"store, terminate and the windows opened",
         [] {
           // The default must return to its caller; one that ended the program would stop the test
           // here.
           qm::SetupWindow.terminate();
           qm::SetupWindow.recreateControl();
           qm::SetupWindow.selectFonts();
           qm::SetupWindow.selectLineColors();
           // The callback passed in would agree, yet the default store must still answer false.
           // askBeforeRestart answers true, so without an owner a restart is still asked about
           // first.
           return !qm::SetupWindow.storeSettings(false, false, [] { return true; }) &&
                  qm::SetupWindow.askBeforeRestart();
         },
         [] {
           return INSTALLED(qm::SetupWindow.terminate, Terminate_MainMenus)() &&
                  INSTALLED(qm::SetupWindow.recreateControl, Recreate_ControlDialog)() &&
                  INSTALLED(qm::SetupWindow.selectFonts, Select_FontsDialog)() &&
                  INSTALLED(qm::SetupWindow.selectLineColors, Select_LineColors)() &&
                  INSTALLED(qm::SetupWindow.askBeforeRestart, AskToRestart_MainMenus)();
         }},
        {"sound, equations, batch channel and menus",
         [] {
           // The default calls for sound, equations, batch channel and menus must return without
           // any window, and loadEquations reports false because nothing was loaded.
           qm::SetupWindow.openSound();
           qm::SetupWindow.closeEquations();
           qm::SetupWindow.activateBatch();
           qm::SetupWindow.updateMenus();
           return !qm::SetupWindow.loadEquations();
         },
         [] {
           return INSTALLED(qm::SetupWindow.openSound, OpenSound_SetupProcs)() &&
                  INSTALLED(qm::SetupWindow.loadEquations, LoadEquations_SetupProcs)() &&
                  INSTALLED(qm::SetupWindow.closeEquations, CloseEquations_SetupProcs)() &&
                  INSTALLED(qm::SetupWindow.activateBatch, Activate_TSComm)() &&
                  INSTALLED(qm::SetupWindow.updateMenus, Update_MainMenus)();
         }}}},

      {"ChannelExtensions",
       qm::ResetChannelExtensions,
       [] {
         // Four initialisers, because photometry is split: InitModule_Photometry goes with the
         // channel checks and InitModule_PhotometryPgf with the extension window.
         InitModules_LockIn();
         InitModules_Chirp();
         InitModule_Photometry();
         InitModule_PhotometryPgf();
       },
       {{"lock-in quantities",
         [] {
           StimChannelRecord c = SineChannel();
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           // The getters hand the stored numbers back without arithmetic, so exact comparison
           // works. The negative amplitude must keep its sign.
           return x.isLockInChannel(&c) && x.sineAmplitude(&c) == 0.02 &&
                  x.sineCycleDuration(&c, 1) == 0.01 && x.squareCycleDuration(&c, 1) == 0.03 &&
                  x.squarePosAmplitude(&c) == 0.04 && x.squareNegAmplitude(&c) == -0.05 &&
                  x.durationFactor(&c) == 0.25;
         },
         [] {
           // x has to stay a reference to the global table. INSTALLED makes a lambda without
           // captures, and it may name a local only because this reference is bound to an object
           // with static storage. A local copy of the table would need a capture and would not
           // compile.
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           return INSTALLED(x.isLockInChannel, IsLockInChannel_LockIn)() &&
                  INSTALLED(x.sineAmplitude, GetSineAmplitude_LockIn)() &&
                  INSTALLED(x.sineCycleDuration, GetSineCycleDuration_LockIn)() &&
                  INSTALLED(x.squareCycleDuration, GetSquareCycleDuration_LockIn)() &&
                  INSTALLED(x.squarePosAmplitude, GetSquarePosAmplitude_LockIn)() &&
                  INSTALLED(x.squareNegAmplitude, GetSquareNegAmplitude_LockIn)() &&
                  INSTALLED(x.durationFactor, GetDurationFactor_LockIn)();
         }},
        {"lock-in checks",
         [] {
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           // The defaults must accept null records throughout. A channel without a lock-in owner
           // counts as valid, so the two checks answer true, and no channel is found for a trace,
           // so lockInSelfChannel gives null.
           x.lockInStimDefaults(nullptr, nullptr);
           return x.validLockInChannel(nullptr, nullptr, true) &&
                  x.lockInPgfCheck(nullptr, nullptr, true) &&
                  x.lockInSelfChannel(TraceRecord{}, nullptr) == nullptr;
         },
         [] {
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           return INSTALLED(x.validLockInChannel, ValidLockInChannel_LockIn)() &&
                  INSTALLED(x.lockInStimDefaults, GetStimDefaults_LockIn)() &&
                  INSTALLED(x.lockInPgfCheck, PgfCheck_LockIn)() &&
                  INSTALLED(x.lockInSelfChannel, GetSelfChannel_LockIn)();
         }},
        {"chirp",
         [] {
           StimChannelRecord c = SineChannel();
           // Channel 21 is what makes this a chirp channel, the same number that isChirpTrace
           // accepts for a trace. The remaining fields stay as SineChannel set them.
           c.AdcChannel = 21;
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           x.chirpStimDefaults(nullptr, nullptr);
           // -0.07 is the Holding, chosen because ChirpAmplSource is 1; the channel's own
           // ChirpAmplitude of 0.06 must not come back.
           return x.isChirpChannel(&c) && x.chirpAmplitude(&c) == -0.07 &&
                  Accepts(x.validChirpChannel) && x.checkChirpChannel(nullptr, nullptr, true);
         },
         [] {
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           return INSTALLED(x.isChirpChannel, IsChirpChannel_Chirp)() &&
                  INSTALLED(x.chirpAmplitude, GetAmplitude_Chirp)() &&
                  INSTALLED(x.validChirpChannel, ValidChirpChannel_Chirp)() &&
                  INSTALLED(x.chirpStimDefaults, GetStimDefaults_Chirp)() &&
                  INSTALLED(x.checkChirpChannel, CheckChannel_Chirp)();
         }},
        {"photometry",
         [] {
           // The two validity checks let everything pass, even the channel number -1, and the
           // resting value is 0. Setting a photo channel is the one request here that the default
           // turns down.
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           return Accepts(x.validPhotoChannel) && x.validStimChannel(nullptr, nullptr, -1) &&
                  x.photoResting() == 0 &&
                  !x.setPhotoChannel(nullptr, nullptr, 1, false);
         },
         [] {
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           return INSTALLED(x.validPhotoChannel, ValidPhotoChannel_Photometry)() &&
                  INSTALLED(x.validStimChannel, ValidStimChannel_Photometry)() &&
                  INSTALLED(x.photoResting, GetResting_Photometry)() &&
                  INSTALLED(x.setPhotoChannel, SetPhotoChannel_Photometry)();
         }},
        {"extension windows",
         [] {
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           // The open and cancel calls only have to return. After them none of the three windows
           // may report itself as open, so callers that ask first go on as if no extension window
           // existed.
           x.openSineWindow();
           x.openSquareWindow();
           x.openChirpWindow();
           x.openPhotometryWindow();
           x.cancelLockInWindow();
           x.cancelChirpWindow();
           x.cancelPhotometryWindow();
           return !x.inLockInWindow() && !x.inChirpWindow() && !x.inPhotometryWindow();
         },
         [] {
           const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
           // The flags are set directly, so no window has to open. The three in-window entries and
           // the three left-window entries are checked by their effect: the first group must
           // report the flags as true, and the second must clear them, which also leaves them
           // false for what follows.
           InPgfExtension_LockInPgf = InPgfExtension_ChirpPgf = InPgfExtension_PhotometryPgf =
               true;
           const bool open = x.inLockInWindow() && x.inChirpWindow() && x.inPhotometryWindow();
           x.leftLockInWindow();
           x.leftChirpWindow();
           x.leftPhotometryWindow();
           const bool left = !InPgfExtension_LockInPgf && !InPgfExtension_ChirpPgf &&
                             !InPgfExtension_PhotometryPgf;
           return open && left && INSTALLED(x.openSineWindow, SineExtension_LockInPgf)() &&
                  INSTALLED(x.openSquareWindow, SquareExtension_LockInPgf)() &&
                  INSTALLED(x.openChirpWindow, PgfExtension_ChirpPgf)() &&
                  INSTALLED(x.openPhotometryWindow, Show_PhotometryPgf)() &&
                  INSTALLED(x.cancelLockInWindow, DoCancel_LockInPgf)() &&
                  INSTALLED(x.cancelChirpWindow, DoCancel_ChirpPgf)() &&
                  INSTALLED(x.cancelPhotometryWindow, DoCancel_PhotometryPgf)();
         }}}},

      {"SweepExtensions",
       qm::ResetSweepExtensions,
       [] {
         // Entries of this table are expected to point into the lock-in, chirp, photometry and
         // square-wave voltammetry code, so the initialisers of all four have to run.
         InitModules_LockIn();
         InitModules_Chirp();
         InitModule_Photometry();
         InitModule_SqVoltammetry();
       },
       {{"square-wave voltammetry",
         [] {
           // Bandwidth carries a marker of 5. The default may not touch the trace it is given, nor
           // look at the second argument, which is null.
           TraceRecord t{};
           t.Bandwidth = 5;
           qm::SweepExtensions.fillSWVTrace(&t, nullptr);
           return t.Bandwidth == 5;
         },
         INSTALLED(qm::SweepExtensions.fillSWVTrace, FillTraceFields_SqVoltammetry)},
        {"lock-in",
         [] {
           const qm::SweepExtensionHooks& x = qm::SweepExtensions;
           // verifyLockIn must answer true with null records, so a sweep is not held up when no
           // lock-in owner is present. The other three defaults have nothing to report.
           x.storeLockInValues(1);
           x.checkLockInCalibration();
           x.fillLockInTrace(nullptr, nullptr, nullptr);
           return x.verifyLockIn(nullptr, nullptr, nullptr);
         },
         [] {
           const qm::SweepExtensionHooks& x = qm::SweepExtensions;
           return INSTALLED(x.verifyLockIn, Verify_LockIn)() &&
                  INSTALLED(x.storeLockInValues, StoreValues_LockIn)() &&
                  INSTALLED(x.checkLockInCalibration, CheckCalibration_LockIn)() &&
                  INSTALLED(x.fillLockInTrace, FillTraceFields_LockIn)();
         }},
        {"gap-free lock-in",
         [] {
           const qm::SweepExtensionHooks& x = qm::SweepExtensions;
           // The refused calls must still leave clear output: lockInChunkResults answers false and
           // also brings the count down from 5 to 0, so a loop over the results would run no
           // times.
           int32_t counters[33] = {};
           int32_t results = 5;
           TraceRecord* parent = nullptr;
           x.computeLockInChunk(nullptr, nullptr, 0, 10, nullptr);
           x.clearLockInChunks();
           x.computeLockInResults();
           x.continuousLockInSweepDone();
           x.finishContinuousLockIn();
           return !x.setupContinuousLockIn(nullptr, counters, 33) &&
                  !x.initContinuousLockInSweep(nullptr, nullptr, nullptr) &&
                  !x.lockInChunkResults(nullptr, results, parent) && results == 0;
         },
         [] {
           const qm::SweepExtensionHooks& x = qm::SweepExtensions;
           return INSTALLED(x.setupContinuousLockIn, SetupContinuous_LockInCalc)() &&
                  INSTALLED(x.initContinuousLockInSweep, InitContinuousSweep_LockInCalc)() &&
                  INSTALLED(x.computeLockInChunk, ComputeChunk_LockInCalc)() &&
                  INSTALLED(x.clearLockInChunks, ClearChunks_LockInCalc)() &&
                  INSTALLED(x.computeLockInResults, ComputeResults_LockInCalc)() &&
                  INSTALLED(x.continuousLockInSweepDone, ContinuousSweepDone_LockInCalc)() &&
                  INSTALLED(x.finishContinuousLockIn, FinishContinuous_LockInCalc)() &&
                  INSTALLED(x.lockInChunkResults, ChunkResults_LockInCalc)();
         }},
        {"chirp",
         [] {
           // Start and end frequency are equal, so the chirp is a plain sine and can be checked by
           // hand. Four samples over 0.1 s are 0.025 s apart, which at 10 Hz gives 0, 1, 0, -1.
           StimChannelRecord c{};
           c.ChirpStartFreq = 10;
           c.ChirpEndFreq = 10;
           float samples[5] = {};
           // Starts at 3 to show that the default template sets the count to 0 itself.
           int32_t pre = 3;
           qm::SweepExtensions.fillChirpTrace(nullptr, nullptr, nullptr);
           qm::SweepExtensions.chirpTemplate(nullptr, &c, nullptr, 1, 0.1, 4, samples, pre);
           // 10 Hz over 0.1 s: a quarter period per sample.
           return pre == 0 && samples[0] == 0 && std::fabs(samples[1] - 1) < 1e-6 &&
                  std::fabs(samples[3] + 1) < 1e-6 &&
                  qm::SweepExtensions.computeChirpSweep(nullptr, nullptr, nullptr, false);
         },
         [] {
           return INSTALLED(qm::SweepExtensions.fillChirpTrace, FillTraceFields_Chirp)() &&
                  INSTALLED(qm::SweepExtensions.chirpTemplate, MakeChirpTemplate_Chirp)() &&
                  INSTALLED(qm::SweepExtensions.computeChirpSweep, ComputeSweep_Chirp)();
         }},
        {"photometry and imaging",
         [] {
           // The defaults let data through unchanged: a wavelength of 380 comes back as 380,
           // points stays at 5 and the sample at 2. The imaging steps answer true so that an
           // acquisition carries on, and the chunk call answers 0.
           const qm::SweepExtensionHooks& x = qm::SweepExtensions;
           char message[16] = "";
           int32_t points = 5;
           x.fillPhotoTrace(nullptr, nullptr, nullptr, nullptr, nullptr);
           x.computePhotoTraces(nullptr, nullptr, nullptr, nullptr, nullptr, points, true);
           float sample = 2;
           x.computePhotoPoints(nullptr, nullptr, &sample, nullptr, nullptr, 1);
           x.imagingSweepStart();
           x.imagingStopAcquisition();
           return x.wavelengthToVolts(380) == 380 && x.adjustStimulus(nullptr, message, 15) &&
                  points == 5 && sample == 2 && x.imagingSweepAcquired(true) &&
                  x.imagingSeriesAcquired() &&
                  x.imagingProcessData(true) && x.imagingProcessChunk(nullptr, 0, 0) == 0;
         },
         [] {
           const qm::SweepExtensionHooks& x = qm::SweepExtensions;
           return INSTALLED(x.wavelengthToVolts, WavelengthToVolts_Photometry)() &&
                  INSTALLED(x.adjustStimulus, AdjustStimulus_Photometry)() &&
                  INSTALLED(x.fillPhotoTrace, FillTraceFields_Photometry)() &&
                  INSTALLED(x.computePhotoTraces, ComputePhotoTraces_Photometry)() &&
                  INSTALLED(x.computePhotoPoints, ComputePhotoPoints_Photometry)() &&
                  INSTALLED(x.imagingSweepStart, ImagingSweepStart_Photometry)() &&
                  INSTALLED(x.imagingSweepAcquired, ImagingSweepAcquired_Photometry)() &&
                  INSTALLED(x.imagingSeriesAcquired, ImagingSeriesAcquired_Photometry)() &&
                  INSTALLED(x.imagingStopAcquisition, ImagingStopAcquisition_Photometry)() &&
                  INSTALLED(x.imagingProcessData, ImagingProcessData_Photometry)() &&
                  INSTALLED(x.imagingProcessChunk, ImagingProcessChunk_Photometry)();
         }}}},

      {"Remote",
       qm::ResetRemote,
       [] {
         // The batch channel's procedures and the macro player's belong to different owners, so
         // both initialisers run before the comparison.
         InitModules_TSComm();
         InitModule_MacrosTools();
       },
       {{"batch channel",
         [] {
           // Called through the free function and not through the table's fileOpened entry, which
           // the installed check compares by itself. With the defaults the call only has to
           // return.
           qm::FileOpened("pool.pgf", "read");
           qm::Remote.notifyExternal();
           // Writing a reply counts as done although nobody listens, so callers do not treat the
           // missing channel as an error. The program is neither sender nor polling.
           return qm::Remote.writeToOutFile(0, "reply", 4, true) && !qm::Remote.isSender() &&
                  !qm::Remote.isPolling();
         },
         [] {
           return INSTALLED(qm::Remote.fileOpened, FileOpened_TSCommIO)() &&
                  INSTALLED(qm::Remote.writeToOutFile, WriteToOutFile_TSCommIO)() &&
                  INSTALLED(qm::Remote.isSender, GetSender_BatchComm)() &&
                  INSTALLED(qm::Remote.isPolling, GetPolling_BatchComm)() &&
                  INSTALLED(qm::Remote.notifyExternal, NotifyExternal_TSCommProcs)();
         }},
        {"key notation",
         [] {
           char text[64] = "";
           // Key code 29 with modifier value 2 must be written as "F5 shift back". The text is
           // then decoded again and has to give the same code and modifiers, so the two defaults
           // must agree on one notation.
           qm::Remote.appendKey(29, 0, 2, false, false, false, text, 63);  // F5
           KeyCode code = 0;
           uint8_t character = 0;
           ModifierSet modifiers = 0;
           // Each preset is the opposite of the expected result: front has to fall to false
           // because of the word "back", and recognised has to rise to true.
           bool any = false, front = true, recognised = false;
           qm::Remote.decodeKey(text, 63, 0, code, character, modifiers, any, front, recognised);
           return std::string(text) == "F5 shift back" && recognised && code == 29 &&
                  modifiers == 2 && !front;
         },
         [] {
           return INSTALLED(qm::Remote.appendKey, AppendKey_MacrosTools)() &&
                  INSTALLED(qm::Remote.decodeKey, DecodeKey_MacrosTools)();
         }},
        {"macro player",
         [] {
           // The two escaped bytes are the UTF-8 form of the capital omega. The default spells it
           // out, so "10 " and the sign become "10 Ohm", one byte longer than before and still
           // well within the buffer.
           char line[16] = "10 \xCE\xA9";
           qm::Remote.replaceNameByID(line, 15);
           char named[16] = "N_Store TRUE";
           qm::Remote.toOwnNaming(named, 15, true);
           DialogRecord* dialog = nullptr;
           MacroItem item{};
           // Starts at 1 to show that a failed lookup sets the number to 0. The first
           // getDialogItem call has to do this, since the check comes right after it; && evaluates
           // from left to right.
           item.ItemNumber = 1;
           char played[8] = "Osci 3";
           return std::string(line) == "10 Ohm" && std::string(named) == "N_Store TRUE" &&
                  !qm::Remote.getDialogItem("Osci 3", 5, 0, dialog, item) &&
                  item.ItemNumber == 0 && !qm::Remote.getDialogItem("@ File 1", 7, 0, dialog, item) &&
                  !qm::Remote.executeString(played, 7) && qm::Remote.waitForMacroCompletion();
         },
         [] {
           return INSTALLED(qm::Remote.replaceNameByID, ReplaceNameByID_MacrosTools)() &&
                  INSTALLED(qm::Remote.toOwnNaming, ToOwnNaming_MacrosTools)() &&
                  INSTALLED(qm::Remote.getDialogItem, GetDialogItem_MacrosTools)() &&
                  INSTALLED(qm::Remote.executeString, ExecuteString_MacrosTools)() &&
                  INSTALLED(qm::Remote.waitForMacroCompletion,
                            WaitForMacroCompletion_MacrosTools)();
         }}}},

      {"EditorExtensions",
       qm::ResetEditorExtensions,
       [] {
         InitModule_Thales_Method();
         InitModules_OnlineDialog();
       },
       {{"usingThales", [] { return !qm::EditorExtensions.usingThales(); },
         INSTALLED(qm::EditorExtensions.usingThales, IsUsingThales_Thales_Method)},
        {"assignedPool", [] { return !qm::EditorExtensions.assignedPool(); },
         [] {
           // The owner's entry is recognised by its answer: it follows this flag, whereas the
           // default answers false. The flag is set back at once so that no later code finds an
           // assigned pool.
           UseAssignedPool_OnlineBase = true;
           const bool asked = qm::EditorExtensions.assignedPool();
           UseAssignedPool_OnlineBase = false;
           return asked;
         }}}},

      {"PhotometryPane",
       qm::ResetPhotometryPane,
       InitModule_Photometry,
       {{"hasResting", [] { return !qm::PhotometryPane.hasResting(); },
         INSTALLED(qm::PhotometryPane.hasResting, HasResting_Photometry)},
        {"hasShutter", [] { return !qm::PhotometryPane.hasShutter(); },
         INSTALLED(qm::PhotometryPane.hasShutter, HasShutter_Photometry)},
        {"hasSpeed", [] { return !qm::PhotometryPane.hasSpeed(); },
         INSTALLED(qm::PhotometryPane.hasSpeed, HasSpeed_Photometry)},
        {"unit",
         [] {
           // The unit starts as "x", so an empty string at the end proves that the default clears
           // the buffer and does not just leave it alone.
           char unit[8] = "x";
           qm::PhotometryPane.unit(unit, 7);
           return unit[0] == '\0';
         },
         INSTALLED(qm::PhotometryPane.unit, GetUnit_Photometry)}}},

      {"BindEditorMethodItems",
       [] { qm::BindEditorMethodItems = nullptr; },
       qm::InstallMethodFrameHooks,
       {{"bind", [] { return qm::BindEditorMethodItems == nullptr; },
         [] { return qm::BindEditorMethodItems != nullptr; }}}},

      {"Scanning",
       qm::ResetScanning,
       InitAllModules_SECMProcs,
       {{"hasFocusAxis", [] { return !qm::Scanning.hasFocusAxis(); },
         INSTALLED(qm::Scanning.hasFocusAxis, HasFocusAxis_SECMProcs)},
        {"addScanList",
         [] {
           qm::Scanning.addScanList(nullptr, 327);
           return true;
         },
         INSTALLED(qm::Scanning.addScanList, SECM_AddScanList_SECMProcs)}}},

      {"ProgramEnd",
       qm::ResetProgramEnd,
       InitModule_MainMenus,
       {{"program end",
         [] { return qm::ProgramEnd == &Terminate_ModDialogLoop; },
         INSTALLED(qm::ProgramEnd, Terminate_MainMenus)}}},

      {"ShutdownStore",
       qm::ResetShutdownStore,
       InitModule_MainMenus,
       {{"store at a partner's Shutdown",
         [] { return qm::ShutdownStore().empty(); },
         INSTALLED(qm::ShutdownStore, qm::main_menus::StoreForShutdown)}}},

      {"WorkOnTheSet",
       qm::ResetWorkOnTheSet,
       InitModule_MainMenus,
       {{"work on the set that a partner's Shutdown waits for",
         [] { return !qm::WorkOnTheSet(); },
         INSTALLED(qm::WorkOnTheSet, qm::main_menus::WorkOnTheSetForShutdown)}}},
  };
}

// Takes each table through a full cycle of reset, defaults, owner's initialiser, installed entries
// and reset. The checks use EXPECT, which records a failure and goes on, so one bad row does not
// hide the others and the restoring lines at the end are still reached.
TEST(LayerHooksTest, EachHookShowsItsDefaultThenItsOwnersProcedure) {
  InitModule_Buffer();  // the solutions tree's default is defined in the buffer pool
  // Full copies, taken before any case runs. Some rows write to these globals, for example the
  // user name and the data file in the Login case and the run state in the ControlWindow case.
  const SettingsRecord settings = Settings_Setup;
  const StateRecord state = State_StimBase;
  for (const HookCase& c : Cases()) {
    // Comes first in each case because an earlier initialiser may have filled this table too:
    // InitModules_LockIn, for one, runs in three of the cases. Without the reset the defaults
    // would not be what is tested.
    c.reset();
    for (const Entry& e : c.entries)
      EXPECT_TRUE(e.showsDefault()) << c.hook << "." << e.name << " default";
    // Runs only after all defaults of the table were checked, because from here on the entries
    // hold the owner's procedures.
    c.ownersInitialise();
    for (const Entry& e : c.entries)
      EXPECT_TRUE(e.isInstalled()) << c.hook << "." << e.name << " installed";
    // Leaves the defaults behind, so later cases and other tests in the same program do not call
    // into owners that were initialised just for this check.
    c.reset();
  }
  // Undoes in one step what the rows and the initialisers changed in the two records, so tests
  // that run afterwards find the settings and the state as they were.
  Settings_Setup = settings;
  State_StimBase = state;
}

}  // namespace
