// Loading the configuration at start, putting it into effect, and storing it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "BatchComm.h"
#include "Buffer.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IODialog.h"
#include "IOFiles.h"
#include "ITC.h"
#include "Login.h"
#include "MacEnv.h"
#include "MemoryUsage.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModWindow.h"
#include "OnlineBase.h"
#include "OsciDialog.h"
#include "ParserDialog.h"
#include "PgfFill.h"
#include "PgfPool.h"
#include "SerialDialog.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "SoundDevices.h"
#include "StimBase.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TermWindow.h"

bool SettingsValid_SetupProcs = false;

namespace {

constexpr int kPathHigh = 255;
// Bits of a slot's DrawKind: shown is 1, line is 4 and reference correction is 1024, so they can
// be set and tested independently.
constexpr uint16_t kDrawShown = 1u << 0;
constexpr uint16_t kDrawLine = 1u << 2;
constexpr uint16_t kDrawRefCorrection = 1u << 10;

// Broadcast to every open dialog once the settings are in effect.
constexpr int32_t kSettingsActivated = 7;

// 100 * 1048576 is 104857600 and 400 * 1048576 is 419430400. Raising either limit also raises the
// scratch size worked out in Initialize, which has to fit an int32_t.
constexpr int32_t kMaxSamplePointsLimit = 100 * 1048576;
constexpr int32_t kMaxStimPointsLimit = 400 * 1048576;
constexpr int32_t kMinSamplePoints = 16382;

// Set by Initialize and read by LoadSettings as the first value of showStartDialog, so a load
// before the first initialisation starts with TRUE.
bool ConfigLoaded_2 = false;
// Carries one fact from LoadSettings to LoadDefPool: the file had a negative FileVersion.
// ActivateSettings clears it, so the pool has to be loaded before that call.
bool RelativePaths_3 = false;

void InitVariables_27() {
  ConfigLoaded_2 = false;
  RelativePaths_3 = false;
  SettingsValid_SetupProcs = false;
}

bool IsAmplOnlyVariant() { return AmplOnly_StimBase; }

// After a good read: the configuration file and the home folder become absolute, and a home
// folder given relative to the configuration file ("./") is resolved against it.
void CompleteLoadedPaths() {
  SettingsRecord& s = Settings_Setup;
  char folder[256];
  ExtractPath_IOBase(SettingsFile_StimBase, kPathHigh, folder, kPathHigh);
  // A bare file name has no folder part. The current directory is put in front of it and the
  // folder extracted again, so that the "./" case below has something to resolve against.
  if (Length_Strings(folder) == 0) {
    char current[256];
    if (GetDirectory_IOFiles(current, kPathHigh)) {
      Concat_Strings(current, SettingsFile_StimBase);
      Assign_Strings(SettingsFile_StimBase, current);
      ExtractPath_IOBase(SettingsFile_StimBase, kPathHigh, folder, kPathHigh);
    }
  }
  if (Length_Strings(s.CommonPath) >= 2 && s.CommonPath[0] == '.' &&
      (s.CommonPath[1] == '/' || s.CommonPath[1] == '\\')) {
    // With the configuration in "/cfg/", a home folder "./data/" becomes "/cfg/data/": the first
    // two characters are skipped and the rest is appended to the folder.
    char joined[256];
    Assign_Strings(joined, folder);
    Concat_Strings(joined, s.CommonPath + 2, kPathHigh - 2);
    Assign_Strings(s.CommonPath, joined);
  }
  SetDirectory_IOFiles(s.CommonPath, kPathHigh);
}

// Returns TRUE only for a file that was read without error. On FALSE, quit tells the caller to end
// the program, and reinitialised tells it that the failed read had already changed the settings.
bool LoadSetupFile_43(bool withQuit, bool& quit, bool& reinitialised) {
  quit = false;
  reinitialised = false;
  // Goes round again only after the user picked another file with "Find File"; every other outcome
  // returns.
  for (;;) {
    FileHandle file;
    if (Open_IOBytes(SettingsFile_StimBase, kPathHigh, nullptr, ReadMode_IOBase, file)) {
      bool touched = false;
      SettingsValid_SetupProcs = Read_SetupFile(SettingsFile_StimBase, file, touched);
      reinitialised = touched;
      if (!Close_IOBytes(file)) IOError_Alert("Error closing Configuration file");
      if (SettingsValid_SetupProcs) {
        CompleteLoadedPaths();
        // The touched mark matters only after a failed read. After a good one the changed settings
        // are the wanted ones, and the caller must not reset them.
        reinitialised = false;
        const WindowDescriptor& n = Settings_Setup.NotebookWDescr;
        // A rectangle without width, such as Left 0 and Right 0, counts as never set and gets the
        // default notebook place.
        if (n.Left >= n.Right) InitNotebookWDescr_39();
        SetupReadOnly_FileIO();
      }
      // Done after a failed read as well, since the settings may then hold window flags from part
      // of the file.
      if (IsAmplOnlyVariant()) qm::HideAmplOnlyWindows(Settings_Setup);
      return SettingsValid_SetupProcs;
    }
    if (IsReadOnly_Login()) {
      OK_Alert("User CONFIGURATION File not found!");
      quit = true;
      return false;
    }
    // Buttons: 1 "Quit" (left out when quitting is not offered), 2 "Find File", 3 "Set Defaults".
    const int answer = Choice_Alert("Default CONFIGURATION File not found:",
                                    withQuit ? "Quit" : "", "Find File", "Set Defaults", 3);
    if (answer == 1) {
      quit = true;
      return false;
    }
    // "Set Defaults" leaves quit and reinitialised FALSE, so the caller goes on with the defaults
    // InitModule put in place. Cancelling the file selection below ends the same way.
    if (answer != 2) return false;
    char chosen[256];
    // The selection works on a copy, so a cancelled dialog leaves the configuration file's name as
    // it was.
    Assign_Strings(chosen, SettingsFile_StimBase);
    if (!SelectFile_FileIO(chosen, "Configuration file", ".set", 1, false)) return false;
    Assign_Strings(SettingsFile_StimBase, chosen);
  }
}

// Kind 0 with enumerator 0 is also what slot 1 gets by default, so a single zero slot proves
// nothing. Only when all slots are zero was the table never set.
bool AllSlotsUnassigned() {
  const SettingsRecord& s = Settings_Setup;
  for (int slot = 0; slot < kTraceSlots_Setup; ++slot)
    if (s.TcKind[slot] != 0 || s.TcEnumerator[slot] != 0) return false;
  return true;
}

// Values out of range from the file (or defaults never set) are repaired without a word.
void CheckAfterLoading() {
  SettingsRecord& s = Settings_Setup;
  // The order matters: overlaying all implies sweeps, and sweeps imply traces, so OverlayAll alone
  // switches on both others in one pass.
  if (s.OverlayAll) s.OverlaySweeps = true;
  if (s.OverlaySweeps) s.OverlayTraces = true;
  // Written so that a number the file spells "nan" is repaired too.
  if (!(s.MinWaitTime > 0) || std::isinf(s.MinWaitTime)) s.MinWaitTime = 0.1;
  // The two coordinates are replaced together, even if only one of them is out of range.
  if (s.SolLeft <= 0 || s.SolTop <= 0) {
    s.SolLeft = 80;
    s.SolTop = int16_t(TopBorder_SetupProcs() + 80);
  }
  if (s.ShowLevel == 0) s.ShowLevel = 4;
  if (!(s.ScrollRate > 0) || std::isinf(s.ScrollRate)) s.ScrollRate = 0.1;
  if (s.OnlineMaxSwp <= 0) s.OnlineMaxSwp = 100;
  // A factor that is not a finite positive number would scale every place to nothing.
  if (!(s.WindowScaling > 0) || std::isinf(s.WindowScaling)) s.WindowScaling = 0;
  // 0 leaves the screen and font factors as they are. Otherwise the font factor has the platform
  // scaling divided out: a scaling of 1.5 with a platform factor of 1.25 gives 1.2.
  if (s.WindowScaling != 0) {
    ScreenFactor_MacEnv = s.WindowScaling;
    FontFactor_MacEnv = s.WindowScaling / WinToMacScaling_MacEnv;
    // A logo already on the screen was drawn with the old factors, so it is taken down and shown
    // again.
    if (LogoShown_MacEnv) {
      HideLogo_MacEnv();
      ShowLogo_MacEnv("Activating Configuration ...");
    }
  }
  if (s.VmonInScale == 0) s.VmonInScale = s.VCStimScale;
  // Values out of range go to a default, not to the nearest limit: 33 shown traces become 16, not
  // 32. ShownValues may be 0, the other two may not.
  if (s.ShownTraces < 1 || s.ShownTraces > 32) s.ShownTraces = 16;
  if (s.ShownValues < 0 || s.ShownValues > 32) s.ShownValues = 4;
  if (s.ShownListValues < 1 || s.ShownListValues > 32) s.ShownListValues = 32;
  if (State_StimBase.NoHardware) State_StimBase.HardwareDemo = true;
  if (AllSlotsUnassigned()) {
    // Slot 1 gets enumerator 0 and slot 32 gets 31. Slot 0 and the slots above 32 keep their
    // zeros.
    for (int slot = 1; slot <= 32; ++slot) {
      s.TcKind[slot] = 0;
      s.TcEnumerator[slot] = int16_t(slot - 1);
    }
  }
  bool anyDrawn = false;
  bool anyRef = false;
  // Slot 0 is left out of both tests, so a flag set only there does not stop the defaults below.
  for (int slot = 1; slot < kTraceSlots_Setup; ++slot) {
    anyDrawn = anyDrawn || s.DrawKind[slot] != 0;
    anyRef = anyRef || (s.DrawKind[slot] & kDrawRefCorrection) != 0;
  }
  if (!anyDrawn) {
    for (int slot = 0; slot <= 32; ++slot)
      s.DrawKind[slot] = kDrawShown | kDrawLine;
    for (int slot = 33; slot < kTraceSlots_Setup; ++slot)
      s.DrawKind[slot] = kDrawLine;
  }
  // Must follow the reset above, which would overwrite the bit. After a reset slot 1 holds 1 + 4 +
  // 1024 = 1029.
  if (!anyRef) s.DrawKind[1] |= kDrawRefCorrection;
  State_StimBase.DisplayStartTime = s.StartTime;
  State_StimBase.DisplayEndTime = s.EndTime;
  // Stays 0 when no slot from 1 upwards is shown; otherwise the loop below stops at the lowest
  // shown one.
  State_StimBase.FirstShownTrace = 0;
  for (int slot = 1; slot < kTraceSlots_Setup; ++slot) {
    if ((s.DrawKind[slot] & kDrawShown) != 0) {
      State_StimBase.FirstShownTrace = slot;
      break;
    }
  }
  if (s.IgorOS == 2) s.IgorOS = 0;
}

// Every window and item exists while the dialog layouts are written.
void SwitchOnAllForDialogWriting() {
  SettingsRecord& s = Settings_Setup;
  // Replaces the folder Initialize took from DiaFilesPath, so the layouts are written to
  // "Dia_Files/" under the home folder.
  Assign_Strings(DiaFilesPath_IODialog, s.CommonPath);
  Concat_Strings(DiaFilesPath_IODialog, "Dia_Files/");
  s.LockInOn = true;
  s.SpectroscopyOn = true;
  s.SolBaseOn = true;
  s.SerialOn = 1;
  s.BatchCommKind = 1;
  s.PhotoKind = 1;
  s.ImagingKind = 0;
  s.Pemvar = false;
  s.FixedProtocols = 39;
  s.ShownListValues = 32;
  s.Temperature.Shown = true;
  for (int i = 1; i <= 10; ++i)
    qm::UserParam(s, i)->Shown = true;
  for (ParamDescriptor& p : s.AdcTheo)
    p.Shown = true;
  // Kinds 0, 2 and 3 switch on further items of their own; any other kind gets just the common
  // ones above.
  if (ProgramKind_StimBase == 0) {
    s.SECM = true;
    s.SoundMode = 2;
    s.Elec3Mode = true;
    s.Probes = 16;
    s.AmplProtocols = 24;
    for (ParamDescriptor* p : {&s.IGain, &s.Bandwidth, &s.CellPotential, &s.SealResistance,
                               &s.PipetteResistance, &s.LockInExtPhase, &s.PipettePressure,
                               &s.RMSNoise, &s.CSlow, &s.RSeries, &s.GLeak, &s.RsValue})
      p->Shown = true;
    s.ShowSol = 2;
  } else if (ProgramKind_StimBase == 2) {
    s.SECM = true;
    s.AmplProtocols = 24;
    for (ParamDescriptor* p : {&s.IGain, &s.Bandwidth, &s.CellPotential, &s.SealResistance})
      p->Shown = true;
    s.ShowSol = 1;
  } else if (ProgramKind_StimBase == 3) {
    s.ShowSol = 1;
  }
}

// On failure the path is cleared, so the caller gets an empty name and not a partly filled one.
void DefaultFolderInto(char* path, int high) {
  if (!GetDirectory_IOFiles(path, high)) Clear_Strings(path, high);
}

} // namespace

// Has to run before LoadSettings, which relies on these defaults when the file is not found. It
// also registers the equations' load and save procedures as the pair behind qm::EquationsFile.
void InitModule_SetupProcs() {
  qm::EquationsFile = {LoadEquations_SetupProcs, SaveEquations_SetupProcs};
  InitVariables_27();
  InitSettings_SetupProcs(false);
}

bool LoadSettings_SetupProcs(bool& showStartDialog) {
  SettingsRecord& s = Settings_Setup;
  showStartDialog = !ConfigLoaded_2;
  bool quit = false;
  bool reinitialised = false;
  const bool loaded = LoadSetupFile_43(true, quit, reinitialised);
  if (loaded) {
    // Kind 3 goes by NeverStored and kinds 0 to 2 by amplifier 10; UpdateSettings sets both when
    // it stores defaults. Other kinds keep the value from ConfigLoaded_2.
    if (ProgramKind_StimBase == 3)
      showStartDialog = s.NeverStored;
    else if (ProgramKind_StimBase <= 2)
      showStartDialog = s.ActiveAmpl == 10;
    ActiveAmplToAmplKind_Amplifier();
    if (showStartDialog) InitFonts_38();
    LineEndMode_IOBase = static_cast<LineEndMode>(s.LineEndMode);
    // A negative FileVersion marks relative paths. VerifyPaths then runs without reporting, and
    // LoadDefPool gets the mark later.
    RelativePaths_3 = s.FileVersion < 0;
    VerifyPaths_33(!RelativePaths_3, showStartDialog);
  } else {
    if (IsReadOnly_Login()) {
      OK_Alert("Loading User CONFIGURATION File failed!");
      return false;
    }
    if (quit) return false;
    // The failed read may have left a mixture of file values and defaults, so the full defaults
    // are set again.
    if (reinitialised) {
      showStartDialog = true;
      InitSettings_SetupProcs(false);
    }
    // A first start: the default places are made for the screen at hand.
    FitPlacesToScreen_SetupProcs();
  }
  // The pool loader then starts from the amplifier's default pool once.
  s.DefaultsAtStart = !loaded || Exists_TellTaleFile("StoreDef.On");
  // Needed for plain defaults too, because it also derives the display times and the first shown
  // trace from the settings.
  CheckAfterLoading();
  return true;
}

void CheckMaxStimAndSampePoints_SetupProcs(bool alert) {
  SettingsRecord& s = Settings_Setup;
  // Every change is told, each with the rule that made it: a value raised only to keep the
  // rule with another one (the stimulus points with the sample points) is a change the user
  // did not make, and the start may not manage what it now asks for.
  std::vector<std::string> told;
  // Works on fields of different integer types by reference. The message is made before the
  // assignment, since it quotes the old value next to the new one.
  auto keep = [&told](auto& value, int64_t now, const std::string& rule, const char* name) {
    told.push_back(rule + ": " + name + " " + std::to_string(int64_t(value)) + " is now " +
                   std::to_string(now) + ".");
    value = static_cast<std::remove_reference_t<decltype(value)>>(now);
  };
  // Either side of the range leads to 9, so an entry of 1 becomes 9 and not 2.
  if (s.MaxStimTraces < 2 || s.MaxStimTraces > 9)
    keep(s.MaxStimTraces, 9, "Max. Stim. Traces must be >= 2 and <= 9", "Max. Stim. Traces");
  if (s.NextMaxSamplePoints > kMaxSamplePointsLimit)
    keep(s.NextMaxSamplePoints, kMaxSamplePointsLimit,
         "Max. Sample Points must be <= " + std::to_string(kMaxSamplePointsLimit),
         "Max. Sample Points");
  if (s.NextMaxStimPoints > kMaxStimPointsLimit)
    keep(s.NextMaxStimPoints, kMaxStimPointsLimit,
         "Max. Stim. Points must be <= " + std::to_string(kMaxStimPointsLimit), "Max. Stim. Points");
  if (s.NextMaxSamplePoints < kMinSamplePoints)
    keep(s.NextMaxSamplePoints, kMinSamplePoints,
         "Max. Sample Points must be >= " + std::to_string(kMinSamplePoints), "Max. Sample Points");
  // Runs last, against sample points already brought into range. With 1000 sample and 500 stimulus
  // points, the samples are raised to 16382 and the stimulus points follow to 16382. It cannot
  // break the stimulus limit, as the sample limit is lower.
  if (s.NextMaxStimPoints < s.NextMaxSamplePoints)
    keep(s.NextMaxStimPoints, s.NextMaxSamplePoints,
         "Max. Stim. Points must be >= Max. Sample Points",
         "Max. Stim. Points (Max.Stim.Traces x Points)");
  if (told.empty()) return;
  // Each change gets its own console line whatever alert says; the alert shows them all together
  // in one message.
  std::string all;
  for (const std::string& line : told) {
    WriteAlertLine_TermIO(line);
    all += (all.empty() ? "" : "\n") + line;
  }
  if (alert) OK_Alert(all);
}

// Runs after LoadSettings and hands the settings to the windows, amplifier, dialogs and sound.
// Most of that is done before the scratch memory is requested, so FALSE does not mean that nothing
// took effect.
bool Initialize_SetupProcs() {
  SettingsRecord& s = Settings_Setup;
  StateRecord& st = State_StimBase;
  st.NoBoard = s.ADBoard == 4;
  for (ParamDescriptor& p : s.AdcTheo) {
    // An entered factor of 0 would make the value 0, so it is replaced by 1 before being copied.
    if (p.EnteredValue == 0) p.EnteredValue = 1.0;
    p.Value = p.EnteredValue;
  }
  Rect frame{s.FrameWDescr.Top, s.FrameWDescr.Left, s.FrameWDescr.Bottom, s.FrameWDescr.Right};
  SetFrameWindowRect_ModWindow(frame);
  // Read back after setting, so the settings hold the rectangle the window module reports and not
  // just the one asked for.
  GetFrameWindowRect_ModWindow(frame);
  s.FrameWDescr.Top = int16_t(frame.top);
  s.FrameWDescr.Left = int16_t(frame.left);
  s.FrameWDescr.Bottom = int16_t(frame.bottom);
  s.FrameWDescr.Right = int16_t(frame.right);
  SetSettings_Amplifier();
  CheckDeviceName_SerialDialog();
  Assign_Strings(DiaFilesPath_IODialog, s.DiaFilesPath);
  HandleMultiChannels_OsciDialog();
  Rect notebook{s.NotebookWDescr.Top, s.NotebookWDescr.Left, s.NotebookWDescr.Bottom,
                s.NotebookWDescr.Right};
  ScaleCoords_ModDialogTools(notebook, ScreenFactor_MacEnv);
  s.NotebookWDescr.Top = int16_t(notebook.top);
  s.NotebookWDescr.Left = int16_t(notebook.left);
  s.NotebookWDescr.Bottom = int16_t(notebook.bottom);
  s.NotebookWDescr.Right = int16_t(notebook.right);
  // Set ahead of the memory request, so it stays TRUE even if this call later returns FALSE.
  ConfigLoaded_2 = true;
  (void)LoadEquations_SetupProcs();  // a missing equations file does not stop the start
  DoBroadcast_ModDialog(kSettingsActivated);
  if (WriteAllDialogs_ModDialog) SwitchOnAllForDialogWriting();
  UpdateLogo_MacEnv();
  // Must come before the scratch size is worked out, which relies on the limits. No alert here;
  // changes go to the console only.
  CheckMaxStimAndSampePoints_SetupProcs(false);
  CheckAtStart_MemoryUsage();

  // A start after a failed one (or a test) must not leak the previous scratch memory.
  if (st.ScratchHeap != nullptr) Delete_Buffer(st.ScratchHeap);
  st.ScratchVector = nullptr;
  st.ScratchSize = 0;
  BufferHandle heap = Create_Buffer("ScratchHeap.OR", BufferOrganization(2));
  if (heap == nullptr) {
    OK_Alert("ScratchHeap could not be allocated.");
    return false;
  }
  // The larger need wins: 16382 sample and 16382 stimulus points give 262112 against 65544 bytes,
  // so 262112. At both upper limits the result is 1677721616, which still fits the int32_t
  // ScratchSize; the 64-bit arithmetic keeps the products from overflowing on the way.
  const int64_t size = std::max<int64_t>(16 * int64_t(s.NextMaxSamplePoints),
                                         4 * int64_t(s.NextMaxStimPoints) + 16);
  void* vector = nullptr;
  Allocate_Buffer(heap, size, vector);
  if (vector == nullptr) {
    Delete_Buffer(heap);
    ErrorAlert_MemoryUsage("ScratchVector could not be allocated.");
    return false;
  }
  st.ScratchHeap = heap;
  st.ScratchVector = vector;
  st.ScratchSize = int32_t(size);
  // The "Next" values become the limits in use only here, together with the memory sized for them.
  // Changing them in the settings later does not enlarge this buffer.
  st.MaxSamplePoints = s.NextMaxSamplePoints;
  st.MaxStimPoints = s.NextMaxStimPoints;
  st.StimBufferCount = s.MaxStimTraces;

  if (Length_Strings(s.CommonPath) == 0) DefaultFolderInto(s.CommonPath, kPathHigh);
  // Settings that were never stored hold no sound choice by the user, so the board decides: 2 for
  // board 3, otherwise 0. This has to precede OpenSound, which acts on the mode.
  if (s.NeverStored) s.SoundMode = s.ADBoard == 3 ? 2 : 0;
  OpenSound_SetupProcs();
  return true;
}

// Call it after LoadSettings and before ActivateSettings, which resets the relative-path mark.
bool LoadDefPool_SetupProcs() { return LoadDefPool_PgfPool(RelativePaths_3); }

void ActivateSettings_SetupProcs() {
  SettingsRecord& s = Settings_Setup;
  RelativePaths_3 = false;
  s.OldAmpl = s.ActiveAmpl;
  WriteToTermIO_BatchComm = !s.BatchCommNoWrite;
  SetClearEnable_TermWindow(s.TermIOClear);
  // A length of 0 or less leaves the console's own limit alone. Others are clamped, so 500 becomes
  // 1000.
  if (s.NotebookLength > 0) {
    s.NotebookLength = std::clamp<int32_t>(s.NotebookLength, 1000, 100000);
    SetMaxLength_TermWindow(s.NotebookLength);
  }
  UpdateZorvLists_SetupDialog(false);
  UpdateZorvLists_PgfFill(false);
  UpdateMenu_TermWindow();
}

// SoundMode ends as 0 if the chosen device cannot be installed; no second device is tried in that
// call.
void OpenSound_SetupProcs() {
  SettingsRecord& s = Settings_Setup;
  bool installed = true;
  if (s.SoundMode == 1) {
    installed = Install_SoundDevices(2);
  } else if (s.SoundMode == 2) {
    // When the status is not above 0 nothing is installed, yet the mode stays 2, because installed
    // is still TRUE.
    if (Status_ITC() > 0) installed = Install_SoundDevices(State_StimBase.NoHardware ? 0 : 3);
  } else {
    s.SoundMode = 0;
    installed = Install_SoundDevices(Available_SoundDevices(1) ? 1 : 0);
  }
  if (!installed) s.SoundMode = 0;
}

bool ShowSound_SetupProcs() {
  return Available_SoundDevices(1) || Available_SoundDevices(2) || Available_SoundDevices(3);
}

void Shutdown_SetupProcs() {
  StateRecord& st = State_StimBase;
  // The handle is cleared after the delete, so a second call does nothing and a later Initialize
  // does not delete the same buffer again.
  if (st.ScratchHeap != nullptr) Delete_Buffer(st.ScratchHeap);
  st.ScratchHeap = nullptr;
  st.ScratchVector = nullptr;
  st.ScratchSize = 0;
}

void Welcome_SetupProcs() {
  WriteLn_TermIO();
  WriteString_TermIO("Welcome to ");
  WriteString_TermIO(ProgramName_StimBase);
  WriteString_TermIO(" - ");
  WriteString_TermIO(TextVersion_StimBase);
  WriteLn_TermIO();
  // The name is shown only if that file was really read, not when the program runs on defaults.
  if (SettingsValid_SetupProcs) {
    WriteString_TermIO("Configuration file: \"");
    WriteFileName_FileIO(SettingsFile_StimBase);
    WriteString_TermIO("\"");
    WriteLn_TermIO();
  }
  WriteLn_TermIO();
}

// Gathers what is held outside the settings record while the program runs: console state, analysis
// method, frame rectangle and amplifier. GetSettings_Amplifier is the counterpart of the
// SetSettings_Amplifier call in Initialize.
void CopyToSettings_SetupProcs() {
  SettingsRecord& s = Settings_Setup;
  InitHeader_42();
  s.TermIOClear = ClearingEnabled_TermWindow;
  s.TermWasVisible = Visible_TermWindow;
  s.NotebookLength = GetMaxLength_TermWindow();
  s.ActiveMethodIndex = int16_t(ActiveMethodIndex_OnlineBase);
  s.MethodScrollOffset = int16_t(MethodScrollOffset_OnlineBase);
  Rect frame{s.FrameWDescr.Top, s.FrameWDescr.Left, s.FrameWDescr.Bottom, s.FrameWDescr.Right};
  GetFrameWindowRect_ModWindow(frame);
  s.FrameWDescr.Top = int16_t(frame.top);
  s.FrameWDescr.Left = int16_t(frame.left);
  s.FrameWDescr.Bottom = int16_t(frame.bottom);
  s.FrameWDescr.Right = int16_t(frame.right);
  GetSettings_Amplifier();
}

// Brings the record up to date before it is written. It changes the settings in memory, and they
// stay changed even if the file cannot be written afterwards.
void UpdateSettings_SetupProcs(bool defaults) {
  SettingsRecord& s = Settings_Setup;
  s.StartTime = State_StimBase.DisplayStartTime;
  s.EndTime = State_StimBase.DisplayEndTime;
  if (defaults) {
    InitSettings_SetupProcs(true);
  } else {
    CopyToSettings_SetupProcs();
    s.OldAmpl = s.ActiveAmpl;
  }
  // With the "StoreDef.On" file the current values are kept, but the configuration is marked as
  // never stored. Setting defaults here changes only this function's copy; the caller still sees
  // its own value.
  if (defaults || Exists_TellTaleFile("StoreDef.On")) {
    s.NeverStored = true;
    // With 10 stored as the amplifier, LoadSettings asks for the start dialog at the next start in
    // program kinds 0 to 2.
    s.ActiveAmpl = 10;
    s.OldAmpl = 10;
    ResetFrame_40();
    defaults = true;
  } else {
    s.NeverStored = false;
  }
  if (!defaults && Length_Strings(s.CommonPath) == 0) DefaultFolderInto(s.CommonPath, kPathHigh);
  if (defaults) {
    // The file name is rebuilt from the home folder, the program name and ".set". This comes
    // before InitPathAndNames, which resets the paths it is built from.
    Assign_Strings(SettingsFile_StimBase, s.CommonPath);
    Concat_Strings(SettingsFile_StimBase, ProgramName_StimBase);
    Concat_Strings(SettingsFile_StimBase, ".set");
  }
  if (defaults || (!State_StimBase.GLPMode && Exists_TellTaleFile("RelPaths.On")))
    InitPathAndNames_29();
  s.FileOS = 2;
}

bool StoreSettings_SetupProcs(bool defaults, bool resetWindows) {
  return StoreSettings_SetupProcs(defaults, resetWindows, [] { return true; });
}

bool StoreSettings_SetupProcs(bool defaults, bool resetWindows,
                              const std::function<bool()>& beforePlacing) {
  // A read-only user, or user actions taken over by the remote control.
  if (qm::ConfigurationLocked()) {
    // Refused before UpdateSettings runs, so a locked configuration also leaves the settings in
    // memory unchanged.
    WriteAlertLine_TermIO("Cannot save settings: Configuration is locked.");
    return false;
  }
  UpdateSettings_SetupProcs(defaults);
  if (resetWindows) {
    // A reset takes precedence over the open windows' places. Those are collected only without a
    // reset and without defaults; with defaults alone, the places InitSettings left are stored.
    InitWindowsPos_41();
    FitPlacesToScreen_SetupProcs();
  }
  else if (!defaults)
    ScaleAllDialogPos_44(true);
  // Written beside the old file and renamed over it only when complete, so a failed store
  // never leaves a truncated configuration behind.
  return qm::StoreSetupFile(SettingsFile_StimBase, int(sizeof SettingsFile_StimBase) - 1,
                            beforePlacing);
}
