/*
 * Defines the program-wide variables and gives them their start values in two steps.
 * InitModule_StimBase resets the state record and empties the paths, and InitVersion_StimBase then
 * derives the name, the version text, the kind flags and the settings file. The order matters,
 * because the first step clears the settings file that the second one fills. The settings file
 * comes from the command line where that gives one, else from the program name.
 */
#include "StimBase.h"

#include <cstring>

#include "Buffer.h"
#include "Bytes.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "LoginLink.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "RealTime.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TreeDefs.h"

StateRecord State_StimBase;
// Used until the start-up code chooses another kind. Neither initialiser changes it, but both
// branch on it.
ProgramKind ProgramKind_StimBase = BoardOnlyKind_StimBase;
bool AmplOnly_StimBase = false;
char ProgramName_StimBase[40];
char TextVersion_StimBase[40];
int32_t Version_StimBase;
char SettingsFile_StimBase[256];
char ApplHomePath_StimBase[256];
void* SettingsKey_StimBase = nullptr;
void* EncryptionKey_StimBase = nullptr;
DialogRecord* FirstDialogPtr_StimBase = nullptr;

// The flag is set before the calls, so a call that comes back here while they run returns at once
// instead of recursing.
void Body_StimBase() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_Buffer();
  Body_ModDialog();
  Body_TreeDefs();
  Body_Bytes();
  Body_MacEnv();
  Body_Strings();
}

void InitModule_StimBase() {
  std::memset(SettingsFile_StimBase, 0, sizeof SettingsFile_StimBase);
  std::memset(ApplHomePath_StimBase, 0, sizeof ApplHomePath_StimBase);
  SettingsKey_StimBase = nullptr;
  EncryptionKey_StimBase = nullptr;
  FirstDialogPtr_StimBase = nullptr;

  StateRecord& s = State_StimBase;
  // Resets the whole record, so anything stored in it earlier is lost; the assignments below must
  // follow it.
  s = StateRecord{};
  s.MaxSamplePoints = 500000;
  s.MaxStimPoints = 2000000;
  s.StimBufferCount = 5;
  // Keeps the count within 2 to 9 should the value above be changed; 5 passes as it is.
  if (s.StimBufferCount < 2) s.StimBufferCount = 2;
  if (s.StimBufferCount > 9) s.StimBufferCount = 9;
  // The start-up code replaces these from the settings and makes "ScratchHeap.OR".
  s.ScratchHeap = nullptr;
  s.ScratchSize = 0;
  s.ScratchVector = nullptr;

  for (DisplayTraceSlot& slot : s.DisplayTraces) {
    slot = DisplayTraceSlot{};
    slot.DataOffset = -1;
  }

  s.DisplayStartTime = 0.0;
  s.DisplayEndTime = 1.0;
  s.RepaintCount = 1;
  s.ProtocolFlags[1] = true;
  s.HardwareAccess = true;
  s.TimerStart() = Midnight_RealTime();
  for (bool& b : s.OtherSwitches) b = true;
  s.OtherModes[0] = 3;
  s.OtherModes[1] = 2;
  s.OtherModes[2] = 1;
  s.MaxInVolts = 10.24;
  s.MaxOutVolts = 10.24;
  s.OtherRanges[0] = 2e-5;
  s.OtherRanges[1] = 1.0;
  s.DisplayPages = 1.0;
  s.NewYScaling() = true;
  s.MaxAdcIndex = 15;
  s.MaxDigitalBit = 15;
  s.MaxDigitalInBit = 15;
  s.ShowAlerts = true;

  s.CurrTree = nullptr;  // no data file is open
  // The GLP state is read from the login link at this moment, so a login link installed later does
  // not change the flags set here.
  s.GLPMode = qm::Login.isGLP();
  s.RemoteFlag = s.GLPMode;

  switch (ProgramKind_StimBase) {
    case PatchClampKind_StimBase:
    case AnalysisKind_StimBase:
      s.AmplifierKind = 0;
      break;
    case PotentiostatKind_StimBase:
      s.AmplifierKind = 0;
      s.AllowSlowAq = true;
      break;
    default:
      s.AmplifierKind = 4;
      break;
  }

  // Behaviour switches by tell-tale files; none of them may act in GLP mode.
  if (!s.GLPMode) {
    s.SkipHardwareInit = Exists_TellTaleFile("ForceITC.Off");
    s.AllowTestDac = Exists_TellTaleFile("AllowTestDac.On");
    s.AllowSlowAq = Exists_TellTaleFile("AllowSlowAq.On");
  }
}

namespace {

// The highest index, not the size: 255 for a buffer of 256. It also serves the home path, which
// has the same size.
constexpr int kPathHigh = int(sizeof SettingsFile_StimBase) - 1;

// The version text is what follows the program name: the version string from its " v" on,
// without the blank. A " v" at the very start names no program and gives no version text.
void TakeVersionText_1() {
  TextVersion_StimBase[0] = 0;
  const int p = Search_Strings(Version_MacEnv, " v", 0);
  if (p > 0) {
    // For "Prog v2.1" the blank is at index 4, so copying starts at 5 and gives "v2.1". The last
    // argument is the highest index that remains of the source after that start.
    Assign_Strings(TextVersion_StimBase, int(sizeof TextVersion_StimBase) - 1,
                   Version_MacEnv + p + 1, int(sizeof Version_MacEnv) - 1 - (p + 1));
  }
}

void SettingsFromCommandLine_2() {
  char argument[256];
  if (GetFromCommandLine_MacEnv(argument, ".set")) {
    Assign_Strings(SettingsFile_StimBase, argument);
    char folder[256];
    // The folder of the settings file becomes the current directory, so later relative names are
    // looked up there.
    if (ExtractPath_IOBase(SettingsFile_StimBase, kPathHigh, folder, int(sizeof folder) - 1) > 0)
      SetDirectory_IOFiles(folder, int(sizeof folder) - 1);
  }
  if (GetFromCommandLine_MacEnv(argument, ".dat")) {
    State_StimBase.SkipHardwareInit = true;
    // A data file without a settings file takes the one beside the program. The length is tested
    // first because the same buffer is then overwritten with the program's path.
    if (Length_Strings(SettingsFile_StimBase) == 0 && GetFromCommandLine_MacEnv(argument, ".exe")) {
      char folder[256];
      if (ExtractPath_IOBase(argument, int(sizeof argument) - 1, folder, int(sizeof folder) - 1) >
              0 &&
          SetDirectory_IOFiles(folder, int(sizeof folder) - 1)) {
        // No separator is put between folder and name, so the folder must bring its own. If the
        // folder cannot be entered, the name stays empty and InitVersion_StimBase falls back to
        // the plain file name.
        Assign_Strings(SettingsFile_StimBase, folder);
        Concat_Strings(SettingsFile_StimBase, ProgramName_StimBase);
        Concat_Strings(SettingsFile_StimBase, ".set");
      }
    }
  }
}

}  // namespace

void InitVersion_StimBase() {
  Version_StimBase = 949;
  // The name must be set first, since the settings file names below are built from it.
  Assign_Strings(ProgramName_StimBase, LongName_MacEnv);
  TakeVersionText_1();

  StateRecord& s = State_StimBase;
  if (ProgramKind_StimBase == AnalysisKind_StimBase) {
    s.NoAcquisition = true;
    s.AnalysisTree = true;
  } else if (ProgramKind_StimBase <= BoardOnlyKind_StimBase) {
    s.NoAcquisition = false;
    s.AnalysisTree = false;
  } else {
    s.NoAcquisition = true;
    s.AnalysisTree = false;
  }

  // Taken before the command line is read, because that can change the current directory.
  GetDirectory_IOFiles(ApplHomePath_StimBase, kPathHigh);

  if (Length_Strings(CommandLine_MacEnv) > 0 && Length_Strings(SettingsFile_StimBase) == 0)
    SettingsFromCommandLine_2();
  if (Length_Strings(SettingsFile_StimBase) == 0) {
    Assign_Strings(SettingsFile_StimBase, ProgramName_StimBase);
    Concat_Strings(SettingsFile_StimBase, ".set");
  }
}
