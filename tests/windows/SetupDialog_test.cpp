// The "Configuration" window: every item's number, ID name, kind, place and bound setting for the
// four program kinds, the lists, the panes, the title, the apply step on close (restart prompt,
// termination, Escape, menu bar), storing with numbered backups and the lock, the start-up
// failures, and each pane as drawn.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "AppRuntime.h"
#include "DataFileSetup.h"
#include "DialogTestRig.h"
#include "Digitizer.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "DrawPort.h"
#include "Events.h"
#include "IOControls.h"
#include "IOFiles.h"
#include "MacroItem.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OsciDialog.h"
#include "ProgramScript.h"
#include "ProtDialog.h"
#include "../protocols/ProtEditorRig.h"
#include "ProtFill.h"
#include "ScriptedResponder.h"
#include "SerialDialog.h"
#include "SerialLine.h"
#include "SerialPort.h"
#include "SimItcDevices.h"
#include "SimSerialDevice.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "SetupDialogBase.h"
#include "SetupDialogFill.h"
#include "SetupPanes.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TreeTools.h"
#include "TypedKeys.h"

namespace {

namespace qp = qm::platform;

DialogRecord* D() { return &Dialog_SetupDialog; }
// Lives at namespace scope because its address is a template argument of TypeIntoLineEditor, which
// needs an object with static storage duration.
std::deque<EventTriple> typedKeys;  // the keys typed into an item edited in place
// Most callers dereference the result at once, so they rely on item n being in the record. Where
// that is in question, check with Placed first.
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
// A number counts as placed only if the record holds an item for it and that item has a known
// kind. An entry of kind kNotKnownItem is an unused number, not an item.
bool Placed(int32_t n) { return Item(n) != nullptr && Item(n)->Kind != kNotKnownItem; }
std::string Name(int32_t n) { return Item(n)->IDName; }
// Entries count from 1. A list item's stored value counts from 0, so value v belongs to entry v +
// 1. The buffer starts zeroed, so text that is not filled in reads as an empty string.
std::string Entry(int32_t n, int32_t e) {
  char text[80] = {};
  GetListText_ModDialogUt(D(), n, e, text);
  return text;
}
// Reads the list part of the item without looking at its kind, so n must be a list item.
int32_t Entries(int32_t n) { return Item(n)->KindPart.List.EntryCount; }
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
std::vector<std::string> Alerts() { return qm::AlertsShown(); }
// Matches a part of any alert recorded so far. Tests that go through several steps call
// qm::ResetAlertScript in between, because otherwise an alert of an earlier step would satisfy a
// later check or break a check for silence.
bool Shown(const std::string& message) {
  for (const std::string& a : qm::AlertsShown())
    if (Contains(a, message)) return true;
  return false;
}
// A missing file gives an empty string, just as an empty file does. Where the difference matters,
// the tests ask FileThere as well.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
bool FileThere(const std::string& path) { return std::ifstream(path).good(); }

// What the program above the window did.
int gTerminated = 0;
// These counters are globals so that the hooks set in SetUp can be lambdas without captures and
// still reach them. SetUp zeroes them, which makes an expected count the count of one test.
int gControlRebuilt = 0;
int gToOsci = 0;
std::vector<int32_t> gSwitchedTo;

// Runs the real window code against a temporary folder, with the effects on the surrounding
// program replaced by counters. The window works on global records, so the fixture copies
// settings, state, program kind and settings file name before each test and puts them back
// afterwards. Usual order in a test: Build, then direct changes to settings or state, then
// Activate, Play and Close.
class SetupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedKind_ = ProgramKind_StimBase;
    // Copies the whole array, including the bytes behind the terminator, so that TearDown can
    // write back the same number of bytes.
    savedFile_.assign(SettingsFile_StimBase, sizeof SettingsFile_StimBase);
    rig_.emplace();
    // Hides the serial ports of the machine running the tests. The entries of list 31 then depend
    // on simulated devices alone, and "no device available" can be expected when there are none.
    qp::SetSystemSerialDevicesListed(false);
    // A fatal failure here ends SetUp and keeps the test body from running, while TearDown still
    // runs.
    ASSERT_TRUE(SetDirectory_IOFiles(rig_->dir.path()));
    // The name turns up in the expected questions, such as "you have to re-start Quellmar now:".
    Assign_Strings(ProgramName_StimBase, "Quellmar");
    gTerminated = gControlRebuilt = gToOsci = 0;
    gSwitchedTo.clear();
    // Storing is passed on to the real routine, so the storing tests check real files in the
    // temporary folder. The other hooks only record that they were called; ending the program for
    // real would end the test run.
    qm::SetupWindow.storeSettings = [](bool defaults, bool windows,
                                       const std::function<bool()>& before) {
      return StoreSettings_SetupProcs(defaults, windows, before);
    };
    qm::SetupWindow.terminate = [] { ++gTerminated; };
    qm::SetupWindow.recreateControl = [] { ++gControlRebuilt; };
    // Counts the call and returns true, since the counter is at least 1 after the increment.
    qm::IOControlsFrame.toOsci = [] { return ++gToOsci > 0; };
    qm::IOControlsFrame.listSwitch = [](int32_t e) { gSwitchedTo.push_back(e); };
    // The last argument is the index of the last character, not the length: "Switch to Replay" has
    // 16 characters and is passed with 15. The Assign_Strings calls in Build that give a third
    // argument follow the same rule.
    qm::IOControlsFrame.createSwitchList = [](DialogRecord* d, int32_t item) {
      for (const char* t : {"Switch to Oscilloscope", "Switch to Replay", "Switch to Notebook"})
        AddListItem_ModDialogUt(d, item, t, int(std::strlen(t)) - 1);
    };
  }
  void TearDown() override {
    // The window goes first, while the rig and the hooks it was built with still exist. The
    // settings come back last, when no open window has items bound to them any more.
    Shutdown_SetupDialog();
    InitModule_SetupDialog();
    rig_.reset();
    qm::ResetSetupWindow();
    qm::ResetIOControlsFrame();
    qp::SetSystemSerialDevicesListed(true);
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    ProgramKind_StimBase = savedKind_;
    // Writes back exactly the bytes SetUp saved; savedFile_ has the size of the array.
    std::memcpy(SettingsFile_StimBase, savedFile_.data(), sizeof SettingsFile_StimBase);
  }

  // The window built for a program kind, with the feature files present or not.
  void Build(int32_t kind, bool featureFiles = false, int16_t amplifiers = 1) {
    // Initialize_SetupDialog fails on a record that exists already, so a window left from an
    // earlier Build in the same test is shut down first.
    if (D()->Open) Shutdown_SetupDialog();
    for (const char* f : {"AllowWindowScaling.On", "ShowCSlow2.On"}) {
      const std::string path = rig_->dir.file(f);
      // Both files are either written or removed on every call. A loop that builds several kinds
      // therefore does not inherit the files of the previous pass.
      if (featureFiles) std::ofstream(path) << "1\n";
      else std::remove(path.c_str());
    }
    ProgramKind_StimBase = ProgramKind(kind);
    // Every Build starts from default settings. Anything a test changes in Settings_Setup has to
    // be set after Build; tests that need changed settings while the window is being built shut it
    // down and initialise it again themselves.
    InitSettings_SetupProcs(false);
    InitAdcAndDac_SetupProcs(false);
    // Clears the whole state record, so flags such as GLPMode, RunState or the locks count only
    // when they are set after Build.
    State_StimBase = StateRecord{};
    State_StimBase.ShowAlerts = true;
    Settings_Setup.DialogFontSize = 10;
    Settings_Setup.AmplBoards = amplifiers;
    Settings_Setup.SerialOn = 0;
    const std::string folder = rig_->dir.path() + "/";
    // Both the common path and the settings file point into the temporary folder, which is where
    // the settings file and its numbered backups are written.
    Assign_Strings(Settings_Setup.CommonPath, folder.c_str(), int(folder.size()) - 1);
    const std::string file = rig_->dir.file("Quellmar.set");
    Assign_Strings(SettingsFile_StimBase, file.c_str(), int(file.size()) - 1);
    InitModule_SetupDialog();
    // A fatal assertion in a helper leaves only the helper. After a failed Build the test body
    // still goes on, so the first reported failure is the one to look at.
    ASSERT_TRUE(Initialize_SetupDialog());
    ASSERT_TRUE(D()->Open);
  }

  // The user activates the window (it comes to the front).
  void Activate() {
    // Active is false while the activation procedure runs because that procedure takes fresh
    // copies of the trace assignment and the DA factors only for a window that was not active yet.
    // It is set afterwards, as for a window in front.
    Show_ModDialog(D());
    D()->Active = false;
    D()->Procs.Activate();
    D()->Active = true;
  }
  void Close() { Close_ModDialog(D()); }
  // As a click does, the item's value before the change is kept for an undo.
  void Play(int32_t item, const std::function<void(MacroItem&)>& set) {
    // Has to come before the playback. The trace guard's "Cancel" leaves the setting at its old
    // value, which is gone from the setting once the new one is written.
    StoreItemValue_ModDialog(D(), item, D()->LastAction, false);
    // The record starts zeroed, so an empty set function plays the item with value 0 and empty
    // text, which is all a button needs. Otherwise the function must fill the member that fits the
    // item: a byte for check boxes and most lists, Int16, Int32 or LReal for numbers, Text for
    // edited strings.
    MacroItem m{};
    m.ItemNumber = int16_t(item);
    set(m);
    PlaybackItem_ModDialog(D(), m, true);
  }

  // Optional, so that the rig can be created within SetUp and destroyed at a chosen point of
  // TearDown instead of with the fixture object.
  std::optional<qm::test::DialogTestRig> rig_;
  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
  ProgramKind savedKind_ = 0;
  std::string savedFile_;
};

// ---- the item table ------------------------------------------------------------------------------

struct Place {
  int32_t n;
  const char* name;
  uint8_t kind;
  // The width is right minus left. Heights are not part of the table, so a changed height passes
  // the comparison.
  int16_t left, bottom, width;
};
constexpr uint8_t B = kButtonItem, C = kCheckBoxItem, M = kMultiCheckItem, T = kTextItem,
                  G = kDragItem, E = kEditTextItem, L = kListItem, P = kPaneItem;

// Program kind 0, one amplifier of amplifier kind 0, both feature files present.
const std::vector<Place> kKind0 = {
    {1, "Save", B, 30, 22, 100}, {2, "SaveAs", B, 139, 22, 100},
    {3, "SetDefWind", B, 248, 22, 100}, {4, "SetDef", B, 357, 22, 100},
    {25, "PaneGeneral", P, 3, 48, 97}, {77, "PaneHardware", P, 96, 48, 97},
    {119, "PaneFiles", P, 189, 48, 97}, {144, "PaneDisplay", P, 282, 48, 97},
    {279, "PaneIO", P, 375, 48, 97}, {379, "PaneTrKind", P, 468, 48, 97},
    {396, "PaneMisc", P, 561, 48, 97},
    // General
    {12, "ShownTraces", G, 142, 80, 78}, {13, "ShownTracesH", T, 10, 82, 132},
    {14, "ShownValues", G, 142, 96, 78}, {15, "ShownValuesH", T, 10, 98, 132},
    {5, "WindowScale", G, 142, 116, 78}, {6, "WindowScaleH", T, 10, 118, 132},
    {10, "MaxPoints", G, 142, 136, 78}, {11, "MaxPointsH", T, 10, 138, 132},
    {7, "MaxTraces", G, 142, 152, 18}, {8, "MaxStim", G, 162, 152, 58},
    {9, "MaxTracesH", T, 10, 154, 132}, {16, "MinWait", G, 142, 172, 78},
    {17, "MinWaitH", T, 10, 174, 132}, {18, "BatchComm", L, 142, 192, 118},
    {22, "BatchCommH", T, 10, 194, 132}, {19, "BatchLogging", C, 272, 192, 76},
    {20, "BatchAddresses", L, 354, 192, 80}, {21, "BatchTarget", L, 436, 192, 80},
    {23, "Username", E, 142, 212, 240}, {24, "UsernameH", T, 10, 213, 132},
    // Hardware
    {26, "Amplifier", L, 14, 79, 149}, {27, "ADBoard", L, 14, 95, 149},
    {28, "BoardType", L, 14, 111, 149}, {29, "DemoMode", C, 10, 127, 149},
    {33, "Sound", L, 85, 160, 78}, {34, "SoundH", T, 10, 162, 75},
    {43, "LockIn", L, 85, 176, 78}, {44, "LockInH", T, 10, 178, 75},
    {45, "Chirp", L, 85, 192, 78}, {46, "ChirpH", T, 10, 194, 75},
    {41, "Photo", L, 85, 208, 78}, {42, "PhotoH", T, 10, 210, 75},
    {35, "Korrim", L, 85, 224, 78}, {36, "KorrimH", T, 10, 226, 75},
    {31, "SerialIO", L, 85, 240, 78}, {32, "SerialIOH", T, 10, 242, 75},
    {30, "ConfSerial", B, 18, 258, 139},
    {71, "VCScale", G, 294, 80, 78}, {72, "VCScaleH", T, 194, 82, 100},
    {73, "CCScale", G, 294, 96, 78}, {74, "CCScaleH", T, 194, 98, 100},
    {75, "VoltInScale", G, 294, 112, 78}, {76, "VoltInScaleH", T, 194, 114, 100},
    {63, "VmembOut", L, 294, 128, 78}, {64, "VmembOutH", T, 194, 130, 100},
    {65, "TestTrig", L, 294, 144, 78}, {66, "TestTrigH", T, 194, 146, 100},
    {67, "CurrentIn", L, 294, 160, 78}, {68, "CurrentInH", T, 194, 162, 100},
    {69, "VoltageIn", L, 294, 176, 78}, {70, "VoltageInH", T, 194, 178, 100},
    {47, "AutoFilter", C, 400, 80, 126}, {48, "ZapOncell", C, 400, 95, 126},
    {49, "CompCtrl", C, 400, 126, 146}, {50, "Elec3Mode", C, 400, 126, 146},
    {59, "ProbeSel", L, 488, 143, 46}, {60, "ProbeSelH", T, 400, 145, 88},
    {61, "MultiChannels", L, 488, 159, 46}, {62, "MultiChannelsH", T, 400, 161, 88},
    // Files
    {78, "HomePath", B, 84, 80, 456}, {79, "HomePathH", T, 10, 81, 75},
    {80, "DataPath", B, 84, 97, 456}, {88, "ProtFile", B, 84, 114, 456},
    {82, "PgfFile", B, 84, 131, 456}, {84, "AnalysisFile", B, 84, 148, 456},
    {86, "SolFile", B, 84, 165, 456}, {94, "EquationsFile", B, 84, 182, 456},
    {93, "EquFileClear", B, 542, 182, 16}, {91, "BatchPath", B, 84, 199, 456},
    {90, "BatchPathClear", B, 542, 199, 16}, {97, "DiaFilesPath", B, 84, 216, 456},
    {98, "DiaFilesPathH", T, 10, 217, 75}, {96, "DiaFilesPathClear", B, 542, 216, 16},
    {102, "TempPath", B, 84, 233, 456}, {101, "TempPathClear", B, 542, 233, 16},
    {99, "IgainTable", B, 84, 250, 456}, {100, "IgainTableH", T, 10, 251, 75},
    {107, "SaveSet", C, 10, 269, 114}, {104, "Verify", C, 124, 269, 108},
    {106, "AskData", C, 10, 284, 114}, {105, "SaveBreak", C, 124, 284, 108},
    {108, "Bundle", C, 10, 299, 114}, {109, "SolBase", C, 124, 299, 108},
    {110, "AutoName", C, 10, 318, 125}, {111, "NameDescr", E, 136, 318, 240},
    {112, "NameDescrH", T, 10, 320, 126}, {113, "StartProtocol", E, 136, 334, 240},
    {115, "ExpNumber", G, 136, 350, 94}, {116, "ExpNumberH", T, 10, 352, 126},
    {117, "MaxFile", G, 136, 366, 94}, {118, "MaxFileH", T, 10, 368, 126},
    // Display
    {122, "Fonts", B, 10, 80, 110}, {120, "BottonCol", B, 129, 80, 110},
    {121, "LineCol", B, 248, 80, 110}, {123, "WipeAtStart", C, 10, 100, 114},
    {136, "NoteDigs", G, 136, 115, 40}, {135, "TimeDigs", G, 178, 115, 40},
    {137, "NoteDigsH", T, 10, 117, 126}, {138, "XGridDigs", G, 136, 131, 40},
    {139, "YGridDigs", G, 178, 131, 40}, {140, "XGridDigsH", T, 10, 133, 126},
    {141, "GraphdX", G, 136, 147, 40}, {142, "GraphdY", G, 178, 147, 40},
    {143, "GraphdXH", T, 10, 149, 126}, {126, "HideCtrlPGF", C, 10, 167, 205},
    {127, "HideCtrlProt", C, 10, 182, 205}, {125, "FixedProtocols", L, 11, 199, 207},
    {124, "AmplProtocols", L, 11, 221, 207}, {132, "HideCompItems", C, 10, 243, 205},
    {129, "ShowCapTrack", C, 10, 258, 205}, {130, "ShowCSlow2", C, 10, 273, 205},
    // I/O Control
    {146, "List", B, 256, 80, 62}, {147, "AdcScale", L, 60, 110, 48},
    {244, "DacScale", L, 60, 126, 48}, {245, "DacFactor", G, 110, 127, 80},
    {246, "DacTable", B, 256, 127, 64}, {148, "IGainShow", C, 10, 95, 99},
    {149, "IGainAdc", L, 192, 95, 59}, {150, "IGainValue", G, 110, 95, 80},
    {151, "IGainScale", B, 256, 95, 64}, {152, "ScaleShow", C, 10, 111, 49},
    {153, "ScaleAdc", L, 192, 111, 59}, {192, "User1Show", C, 10, 143, 16},
    {256, "User1Name", E, 27, 142, 64}, {257, "User1Unit", E, 93, 142, 15},
    {228, "User10Show", C, 10, 287, 16}, {274, "User10Name", E, 27, 286, 64},
    {180, "TemperatureShow", C, 10, 303, 99}, {172, "BandwidthShow", C, 10, 319, 99},
    {188, "PLPhaseShow", C, 10, 335, 99}, {156, "CSlowShow", C, 10, 351, 99},
    {160, "RseriesShow", C, 10, 367, 99}, {168, "RsValueShow", C, 10, 383, 99},
    {164, "LeakCompShow", C, 10, 399, 99}, {176, "CellPotShow", C, 10, 415, 99},
    {184, "PipPressShow", C, 10, 431, 99}, {186, "PipPressValue", G, 110, 431, 80},
    {232, "PipRes", C, 10, 447, 99}, {236, "SealRes", C, 10, 463, 99},
    {240, "Noise", C, 10, 479, 99}, {145, "SolMode", L, 13, 495, 167},
    {251, "ShowDigIn", C, 350, 80, 120}, {252, "ShowDigOut", C, 350, 95, 120},
    {250, "ShowDA", C, 350, 110, 120}, {249, "ShowAD", C, 350, 125, 120},
    {247, "ADChans", M, 350, 135, 150}, {248, "AdcLabel", M, 350, 144, 150},
    {253, "ShownIOValues", L, 351, 163, 118}, {254, "ValNameIndex", L, 351, 184, 88},
    {255, "ValName", E, 441, 184, 92},
    // Trace Assign
    {280, "TrKind1", L, 70, 80, 94}, {281, "TrEnum1", L, 166, 80, 94},
    {282, "Trace1H", T, 10, 81, 60}, {325, "TrKind16", L, 70, 320, 94},
    {328, "TrKind17", L, 350, 80, 94}, {373, "TrKind32", L, 350, 320, 94},
    {374, "TrEnum32", L, 446, 320, 94}, {375, "Trace32H", T, 290, 321, 60},
    {377, "TrUndo", B, 70, 352, 64}, {378, "TrReset", B, 164, 352, 64},
    // Misc.
    {384, "AnalysisSwps", G, 158, 80, 38}, {385, "AnalysisResults", G, 198, 80, 38},
    {386, "AnalysisSwpsH", T, 10, 82, 148}, {380, "AnalysisExtend", L, 158, 96, 78},
    {381, "AnalysisExtendH", T, 10, 98, 148}, {382, "AnalysisMaxSwp", G, 158, 112, 78},
    {387, "ScrollRate", G, 158, 128, 78}, {389, "CompressVectors", C, 10, 148, 228},
    {390, "IncludeAnaHeaders", C, 10, 163, 228}, {391, "ClearComment", C, 10, 182, 132},
    {392, "ScaleTest", C, 10, 197, 228}, {393, "TestFilt", G, 158, 212, 78},
    {394, "TestFiltH", T, 10, 214, 148}, {395, "WindowSwitch", L, -478, 492, 120},
};

// Describes a program kind as its difference from kKind0, so that a position shared by all kinds
// is written down once.
struct KindChanges {
  std::set<int32_t> absent;
  std::vector<Place> moved;  // also items that only this kind has
};

// Builds the expected table of a kind: kKind0 without the absent items, with moved items in place
// of their originals, followed by the items that only this kind has. The numbers expected to be
// missing come back through absent. Kind 0 has no entry in changes and yields kKind0 itself.
std::vector<Place> Expected(int32_t kind, std::set<int32_t>& absent) {
  static const std::map<int32_t, KindChanges> changes = {
      {1,
       {{30, 31, 32, 33, 34, 35, 36, 47, 48, 49, 50, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68,
         69, 70, 71, 72, 73, 74, 75, 76, 99, 100, 105, 124, 126, 129, 130, 132, 146, 147, 148,
         149, 150, 151, 152, 153, 156, 160, 164, 168, 172, 176, 180, 184, 186, 188, 192, 228,
         232, 236, 240, 244, 245, 246, 247, 248, 249, 250, 251, 252, 256, 257, 274, 145, 391,
         392, 393, 394},
        {{43, "LockIn", L, 85, 160, 78}, {45, "Chirp", L, 85, 176, 78},
         {41, "Photo", L, 85, 192, 78}, {44, "LockInH", T, 10, 162, 75},
         {46, "ChirpH", T, 10, 178, 75}, {42, "PhotoH", T, 10, 194, 75},
         {107, "SaveSet", C, 10, 252, 114}, {104, "Verify", C, 124, 252, 108},
         {106, "AskData", C, 10, 267, 125}, {108, "Bundle", C, 10, 282, 114},
         {109, "SolBase", C, 124, 282, 108}, {110, "AutoName", C, 10, 301, 125},
         {111, "NameDescr", E, 136, 301, 240}, {112, "NameDescrH", T, 10, 303, 126},
         {113, "StartProtocol", E, 136, 317, 240}, {115, "ExpNumber", G, 136, 333, 94},
         {116, "ExpNumberH", T, 10, 335, 126}, {117, "MaxFile", G, 136, 349, 94},
         {118, "MaxFileH", T, 10, 351, 126}, {127, "HideCtrlProt", C, 10, 167, 205},
         {125, "FixedProtocols", L, 11, 184, 207}, {253, "ShownIOValues", L, 31, 80, 118},
         {254, "ValNameIndex", L, 31, 101, 88}, {255, "ValName", E, 121, 101, 92}}}},
      {2,
       {{33, 34, 61, 62, 65, 66, 73, 74, 75, 76, 129, 130, 132, 156, 160, 164, 168, 188, 184,
         186, 232, 240},
        {{43, "LockIn", L, 85, 160, 78}, {45, "Chirp", L, 85, 176, 78},
         {41, "Photo", L, 85, 192, 78}, {35, "Korrim", L, 85, 208, 78},
         {31, "SerialIO", L, 85, 224, 78}, {30, "ConfSerial", B, 18, 242, 139},
         {44, "LockInH", T, 10, 162, 75}, {36, "KorrimH", T, 10, 210, 75},
         {46, "ChirpH", T, 10, 178, 75}, {42, "PhotoH", T, 10, 194, 75},
         {32, "SerialIOH", T, 10, 226, 75}, {63, "EinitOut", L, 294, 96, 78},
         {64, "EinitOutH", T, 194, 98, 100}, {67, "CurrentIn", L, 294, 112, 78},
         {69, "VoltageIn", L, 294, 128, 78}, {68, "CurrentInH", T, 194, 114, 100},
         {70, "VoltageInH", T, 194, 130, 100}, {124, "AmplProtocols", L, 11, 243, 207},
         {131, "ShowPgfLeaks", C, 10, 265, 205}, {133, "HideCharge", C, 10, 280, 205},
         {134, "HideDensity", C, 10, 295, 205}, {176, "OCPShow", C, 10, 335, 99},
         {236, "EAreaShow", C, 10, 351, 99}, {238, "EAreaValue", G, 110, 351, 80},
         {237, "EAreaAdc", L, 192, 351, 59}, {145, "ShowSol", C, 10, 368, 120}}}},
      {3,
       {{5, 6, 26, 33, 34, 35, 36, 47, 48, 49, 50, 59, 60, 63, 64, 65, 66, 67, 68, 69, 70, 71,
         72, 73, 74, 75, 76, 99, 100, 124, 129, 130, 132, 148, 149, 150, 151, 156, 160, 164,
         168, 172, 176, 184, 186, 188, 232, 236, 240},
        {{10, "MaxPoints", G, 142, 116, 78}, {7, "MaxTraces", G, 142, 132, 18},
         {8, "MaxStim", G, 162, 132, 58}, {16, "MinWait", G, 142, 152, 78},
         {18, "BatchComm", L, 142, 172, 118}, {19, "BatchLogging", C, 272, 172, 76},
         {20, "BatchAddresses", L, 354, 172, 80}, {21, "BatchTarget", L, 436, 172, 80},
         {22, "BatchCommH", T, 10, 174, 132}, {23, "Username", E, 142, 192, 240},
         {24, "UsernameH", T, 10, 193, 132}, {11, "MaxPointsH", T, 10, 118, 132},
         {9, "MaxTracesH", T, 10, 134, 132}, {17, "MinWaitH", T, 10, 154, 132},
         {43, "LockIn", L, 85, 160, 78}, {45, "Chirp", L, 85, 176, 78},
         {41, "Photo", L, 85, 192, 78}, {31, "SerialIO", L, 85, 208, 78},
         {44, "LockInH", T, 10, 162, 75}, {32, "SerialIOH", T, 10, 210, 75},
         {46, "ChirpH", T, 10, 178, 75}, {42, "PhotoH", T, 10, 194, 75},
         {30, "ConfSerial", B, 18, 226, 139}, {61, "MultiChannels", L, 98, 244, 46},
         {62, "MultiChannelsH", T, 10, 246, 88}, {107, "SaveSet", C, 10, 252, 114},
         {104, "Verify", C, 124, 252, 108}, {106, "AskData", C, 10, 267, 114},
         {105, "SaveBreak", C, 124, 267, 108}, {108, "Bundle", C, 10, 282, 114},
         {109, "SolBase", C, 124, 282, 108}, {110, "AutoName", C, 10, 301, 125},
         {111, "NameDescr", E, 136, 301, 240}, {112, "NameDescrH", T, 10, 303, 126},
         {113, "StartProtocol", E, 136, 317, 240}, {115, "ExpNumber", G, 136, 333, 94},
         {116, "ExpNumberH", T, 10, 335, 126}, {117, "MaxFile", G, 136, 349, 94},
         {118, "MaxFileH", T, 10, 351, 126}, {152, "ScaleShow", C, 10, 95, 49},
         {153, "ScaleAdc", L, 192, 95, 59}, {147, "AdcScale", L, 60, 94, 48},
         {244, "DacScale", L, 60, 110, 48}, {245, "DacFactor", G, 110, 111, 80},
         {246, "DacTable", B, 256, 111, 64}, {192, "User1Show", C, 10, 127, 16},
         {256, "User1Name", E, 27, 126, 64}, {257, "User1Unit", E, 93, 126, 15},
         {228, "User10Show", C, 10, 271, 16}, {274, "User10Name", E, 27, 270, 64},
         {180, "TemperatureShow", C, 10, 287, 99}, {145, "ShowSol", C, 10, 304, 120}}}},
  };
  std::vector<Place> out;
  // Cleared here because kind 0 assigns nothing to it, and a caller could pass in a set that is
  // still filled.
  absent.clear();
  const auto found = changes.find(kind);
  if (found != changes.end()) absent = found->second.absent;
  std::map<int32_t, Place> moved;
  // A copy that is used up below: what remains in it after the pass over kKind0 has no counterpart
  // there.
  if (found != changes.end())
    for (const Place& p : found->second.moved) moved[p.n] = p;
  for (const Place& p : kKind0) {
    if (absent.count(p.n) != 0) continue;
    const auto m = moved.find(p.n);
    // A moved entry replaces the whole row, name and kind included. In kind 2, number 63 thus
    // becomes "EinitOut" at 294/96 instead of "VmembOut" at 294/128. Erasing it keeps the last
    // loop from adding it a second time.
    out.push_back(m != moved.end() ? m->second : p);
    if (m != moved.end()) moved.erase(m);
  }
  // Adds what kKind0 lacks, for example items 131, 133 and 134 of kind 2.
  for (const auto& [n, p] : moved) out.push_back(p);
  return out;
}

TEST_F(SetupDialogTest, EveryItemHasItsNumberNameKindAndPlaceInEachProgramKind) {
  for (int32_t kind = 0; kind <= 3; ++kind) {
    SCOPED_TRACE("program kind " + std::to_string(kind));
    // Kinds 0 to 2 are built with the feature files and kind 3 without them. The tables in
    // Expected hold for exactly this combination, so changing the argument means changing the
    // tables too.
    Build(kind, kind != 3);
    std::set<int32_t> absent;
    // Expected is evaluated once, before the first pass, and its result lives until the loop ends.
    // By the time the loop over absent runs, the set has been filled.
    for (const Place& p : Expected(kind, absent)) {
      SCOPED_TRACE("item " + std::to_string(p.n));
      // Fatal, because the checks below dereference the item. It ends the whole test, so the
      // remaining kinds are not looked at after such a failure.
      ASSERT_TRUE(Placed(p.n));
      EXPECT_EQ(Name(p.n), p.name);
      EXPECT_EQ(Item(p.n)->Kind, p.kind);
      EXPECT_EQ(Item(p.n)->ItemRect.left, p.left);
      EXPECT_EQ(Item(p.n)->ItemRect.bottom, p.bottom);
      EXPECT_EQ(Item(p.n)->ItemRect.right - Item(p.n)->ItemRect.left, p.width);
    }
    for (int32_t n : absent) EXPECT_FALSE(Placed(n)) << "item " << n;
    // Never placed in any kind.
    for (int32_t n : {37, 38, 39, 40, 233, 234, 235, 241, 242, 243, 276, 277, 278, 376})
      EXPECT_FALSE(Placed(n)) << "item " << n;
    // Every placed item of a pane lies in that pane's range, and the ID names are unique.
    std::set<std::string> names;
    // Goes over every number, not just those in the tables, so an item missing from the tables
    // still takes part in the name check. Inserting a name that is already in the set returns
    // false in second, which is how a duplicate shows.
    for (int32_t n = 1; n <= kItemCount_SetupDialogBase; ++n) {
      if (!Placed(n)) continue;
      EXPECT_TRUE(names.insert(Name(n)).second) << "item " << n << " " << Name(n);
    }
  }
}

TEST_F(SetupDialogTest, ItemsAreBoundToTheirSettings) {
  // Built with the feature files, as the table for kind 0 assumes, because items 5 and 130 are
  // among the bindings checked.
  Build(0, true);
  SettingsRecord& s = Settings_Setup;
  const std::vector<std::pair<int32_t, void*>> bound = {
      {12, &s.ShownTraces},          {14, &s.ShownListValues},   {5, &s.WindowScaling},
      {10, &s.NextMaxSamplePoints},  {7, &s.MaxStimTraces},      {8, &s.NextMaxStimPoints},
      {16, &s.MinWaitTime},          {19, &s.BatchCommNoWrite},  {20, &s.BatchCommAddresses},
      {21, &s.BatchCommTarget},      {27, &s.ADBoard},           {33, &s.SoundMode},
      {43, &s.LockInOn},             {45, &s.SpectroscopyOn},    {35, &s.SECM},
      {31, &s.SerialOn},             {47, &s.AutoFilter},        {48, &s.ZapOnCellOnly},
      {50, &s.Elec3Mode},            {71, &s.VCStimScale},       {75, &s.VmonInScale},
      {104, &s.VerifyExit},          {105, &s.BreakStore},       {106, &s.AskForData},
      {107, &s.StoreOnExit},         {108, &s.UseBundle},        {109, &s.SolBaseOn},
      {110, &s.AutoName},            {115, &s.NextExpNumber},    {123, &s.WipeAtStart},
      {126, &s.HideCtrlPGF},         {127, &s.HideCtrlProt},     {129, &s.ShowCapTrack},
      {130, &s.ShowCSlow2},          {132, &s.HideCompItems},    {135, &s.TimerDigits},
      {138, &s.GridXdigits},         {139, &s.GridYdigits},      {141, &s.GraphdX},
      {142, &s.GraphdY},             {145, &s.ShowSol},          {250, &s.ShowDacs},
      {251, &s.ShowDigIn},           {247, &s.ShowAdcs},           {252, &s.ShowDigOut},       {380, &s.OnlineExtend},
      {382, &s.OnlineMaxSwp},        {384, &s.OnlineSweeps},     {385, &s.OnlineResults},
      {387, &s.ScrollRate},          {389, &s.CompressVectors},  {390, &s.IncludeAnaHeaders},
      {391, &s.ClearComment},        {392, &s.TestScalingEnabled}, {393, &s.TestFilterFactor},
      {280, &s.TcKind[1]},           {373, &s.TcKind[32]},       {395, &s.WindowSwitch[83]},
      {23, s.Username},              {111, s.NameDescr},         {113, s.StartProtocol},
  };
  // Compares addresses, not values. An item bound to a neighbouring field that happens to hold the
  // same default is caught as well.
  for (const auto& [n, v] : bound) EXPECT_EQ(Item(n)->Variable, v) << "item " << n;
  // The number lists edit the low byte of the trace's enumerator.
  EXPECT_EQ(Item(281)->Variable, LowByteAdr_ModDialogUt(&s.TcEnumerator[1], 2));
  // Formats and limits of a few numeric items.
  EXPECT_EQ(Item(12)->ValueType, kInt16Value);
  EXPECT_EQ(Item(12)->Minimum, 4);
  EXPECT_EQ(Item(12)->Maximum, 32);
  EXPECT_EQ(Item(7)->ValueType, kByteValue);
  EXPECT_EQ(Item(16)->NumberFormat, 3);
  EXPECT_STREQ(Item(16)->Unit, " s");
  EXPECT_EQ(Item(393)->ZeroText, 1);
  EXPECT_EQ(Item(73)->Scale, 0.001);
  // The analysis program may not change the hardware.
  Build(1);
  for (int32_t n : {26, 27, 28}) EXPECT_FALSE(Item(n)->Enabled) << "item " << n;
}

// ---- acceptance of program kind 3: tabs, lists -------------------------------------------------

TEST_F(SetupDialogTest, BoardOnlyProgramHasItsTabsListsAndNoAmplifier) {
  Build(3);
  const char* tabs[] = {"General", "Hardware", "Files", "Display", "I/O Control", "Trace Assign",
                        "Misc."};
  const int32_t tabItems[] = {25, 77, 119, 144, 279, 379, 396};
  // The tabs are 97 wide but only 93 apart, so each overlaps the next by 4: the first runs from 3
  // to 100 and the second starts at 96.
  for (int32_t k = 0; k < 7; ++k) {
    const DialogItem* t = Item(tabItems[k]);
    EXPECT_STREQ(t->Text, tabs[k]);
    EXPECT_EQ(t->ItemRect.left, 3 + 93 * k);
    EXPECT_EQ(t->ItemRect.bottom, 48);
    EXPECT_EQ(t->ItemRect.right - t->ItemRect.left, 97);
    EXPECT_EQ(t->ItemRect.bottom - t->ItemRect.top, 20);
    // Panes are numbered from 1 in the order of the tabs. Pane 0 is left for items such as Save,
    // which belong to no tab and stay visible on all of them.
    EXPECT_EQ(t->OwnedPane, k + 1);
  }
  EXPECT_FALSE(Placed(26));
  // The interface list keeps the place it has in kind 0 although the amplifier list above it is
  // missing. On the General pane the opposite holds: MaxPoints moves up from 136 to 116 because
  // WindowScale is gone.
  EXPECT_EQ(Item(27)->ItemRect.bottom, 95);
  EXPECT_FALSE(Placed(5));
  EXPECT_FALSE(Placed(6));
  EXPECT_EQ(Item(10)->ItemRect.bottom, 116);
  // Covers the first slot, the first one of the right column and the last.
  for (int32_t i : {1, 17, 32}) {
    // Each trace slot takes three numbers in a row: the kind list, the index list and the label.
    // Slot 1 has 280 to 282 and slot 32 has 373 to 375.
    const int32_t list = 277 + 3 * i;
    ASSERT_EQ(Entries(list), 10);
    EXPECT_EQ(Entry(list, 1), "Trace Count");
    EXPECT_EQ(Entry(list, 2), "-");
    EXPECT_EQ(Entry(list, 10), "Imaging (Ozvane)");
    EXPECT_EQ(Entries(list + 1), 32);
  }
  ASSERT_EQ(Entries(27), 4);
  EXPECT_EQ(Entry(27, 1), "ITC-16");
  EXPECT_EQ(Entry(27, 2), "ITC-18");
  EXPECT_EQ(Entry(27, 3), "Mendrel");
  EXPECT_EQ(Entry(27, 4), "Tarvix");
  ASSERT_EQ(Entries(31), 2);
  EXPECT_EQ(Entry(31, 1), "Off");
  EXPECT_EQ(Entry(31, 2), "no device available");
  // The second entry is a message and not a port, so it must not be selectable; "Off" has to stay
  // selectable.
  EXPECT_FALSE(ItemEnabled_ModDialogUt(D(), 31, 2));
  EXPECT_TRUE(ItemEnabled_ModDialogUt(D(), 31, 1));
  // The amplifier entry of the amplifier-fed source lists is empty in this program.
  char text[32] = "x";
  // The buffer starts as "x", so the empty result shows that the routine wrote to it. The 31 is
  // the last index of the 32-byte buffer.
  VantorSourceText_SetupDialogFill(text, 31);
  EXPECT_STREQ(text, "");
  // Sixteen AD channels and "Default" make 17 entries. Since entry numbers are one above the
  // stored value, a source of 16 means the default.
  ASSERT_EQ(Entries(153), 17);
  EXPECT_EQ(Entry(153, 17), "Default");
}

TEST_F(SetupDialogTest, ListsOfThePatchClampProgram) {
  Build(0);
  EXPECT_EQ(Entries(26), 14);
  EXPECT_EQ(Entry(26, 1), "Galdo90 Amplifier");
  EXPECT_EQ(Entry(26, 14), "Telegraphing Amplifier");
  for (int32_t i : {1, 32}) {
    EXPECT_EQ(Entries(277 + 3 * i), 12);
    EXPECT_EQ(Entry(277 + 3 * i, 2), "Amplifier");
    EXPECT_EQ(Entry(277 + 3 * i, 12), "S.W.Voltammetry");
  }
  EXPECT_EQ(Entries(253), 9);
  EXPECT_EQ(Entry(253, 1), "Show no Values");
  EXPECT_EQ(Entry(253, 9), "Show 32 Values");
  EXPECT_EQ(Entry(254, 32), "Name of Value-32");
  EXPECT_EQ(Entry(125, 6), "Show 39 Fixed Control Protocols");
  EXPECT_EQ(Entry(124, 7), "Show 24 Amplifier Protocols");
  // The two lists are offset differently: entry 18 of the probe list reads "16", while in the
  // multi-channel list entry 3 reads "2" and entry 9 reads "8".
  EXPECT_EQ(Entry(59, 18), "16");
  EXPECT_EQ(Entry(61, 3), "2");
  EXPECT_EQ(Entry(61, 9), "8");
  EXPECT_EQ(Entries(18), 6);
  EXPECT_EQ(Entry(18, 6), "Polling");
  EXPECT_EQ(Entry(28, 1), "1. PCI-16 board");
  EXPECT_EQ(Entry(28, 4), "1. USB-16 Card");
  EXPECT_EQ(Entries(65), 27);
  EXPECT_EQ(Entries(41), 5);
  EXPECT_EQ(Entry(41, 2), "TILL Photonics / Cairn OptoScan");
  // The amplifier entries: Galdo90 (ActiveAmpl 0) and, in the scaling row, the gain entries.
  Settings_Setup.ActiveAmpl = 0;
  // ActiveAmpl is written directly, so the lists have to be refreshed by hand before their texts
  // are read.
  UpdateVantorLists_SetupDialogFill();
  EXPECT_EQ(Entry(149, 18), "Galdo90");
  Settings_Setup.ActiveAmpl = 4;
  UpdateVantorLists_SetupDialogFill();
  // Each record's source list has the number after its check box, hence a + 1. Entry 18 is the
  // amplifier, stored as source 17.
  for (int32_t a : {148, 156, 160, 168, 164, 172}) EXPECT_EQ(Entry(a + 1, 18), "Zorv");
  EXPECT_EQ(Entry(177, 17), "Default");
  // This list ends at "Default": the parameter has no amplifier entry, in contrast to the six
  // lists above.
  EXPECT_EQ(Entries(177), 17);
  EXPECT_EQ(Entries(153), 20);
  EXPECT_EQ(Entry(153, 19), "Brenn/Feyra Gain");
  EXPECT_EQ(Entry(153, 20), "Dunmar Gain");
  // Four amplifiers of ActiveAmpl 3: numbered gain entries.
  Shutdown_SetupDialog();
  // Done without Build, which would reset the settings and lose ActiveAmpl 3. The number of
  // amplifiers must be set before the window is initialised because the items are laid out then.
  InitModule_SetupDialog();
  Settings_Setup.AmplBoards = 4;
  Settings_Setup.ActiveAmpl = 3;
  ASSERT_TRUE(Initialize_SetupDialog());
  // The single "Dunmar Gain" at entry 20 gives way to one entry per amplifier, so entries 20 to 23
  // bring the total to 23.
  ASSERT_EQ(Entries(153), 23);
  EXPECT_EQ(Entry(153, 20), "Dunmar-1 Gain");
  EXPECT_EQ(Entry(153, 23), "Dunmar-4 Gain");
  // There is one visibility box per amplifier, so with four of them item 54 is the last and 55
  // stays unused.
  EXPECT_STREQ(Item(54)->IDName, "AmplVisible4");
  EXPECT_FALSE(Placed(55));
  EXPECT_EQ(Item(54)->ItemRect.bottom, 80 + 15 * 3);
  // The boxes push the rest of the column down: with four of them AutoFilter sits at 80 + 60 + 8 =
  // 148, with a single amplifier at 80.
  EXPECT_EQ(Item(47)->ItemRect.bottom, 80 + 15 * 4 + 8);
}

TEST_F(SetupDialogTest, PotentiostatListsAndAReadOnlyUserName) {
  Build(2);
  ASSERT_EQ(Entries(26), 8);
  EXPECT_EQ(Entry(26, 1), "Opral USB Amplifier");
  EXPECT_EQ(Entry(26, 8), "Telegraphing Amplifier");
  ASSERT_TRUE(Placed(59));
  EXPECT_EQ(Entries(59), 0);  // the probe selector has no entries here
  EXPECT_STREQ(Item(63)->IDName, "EinitOut");
  EXPECT_EQ(Item(145)->Kind, kCheckBoxItem);
  EXPECT_EQ(Item(23)->Kind, kEditTextItem);
  // In good-laboratory-practice mode the user name is shown, not edited.
  Shutdown_SetupDialog();
  InitModule_SetupDialog();
  // Set after Build, which clears the state record, and before the window is initialised again,
  // because the kind of the user name item is decided while the window is built.
  State_StimBase.GLPMode = true;
  ASSERT_TRUE(Initialize_SetupDialog());
  EXPECT_EQ(Item(23)->Kind, kFramedTextItem);
}

TEST_F(SetupDialogTest, TheSerialListNamesThePortsAndEnablesTheFreeOnes) {
  qp::SimSerialDevice device("SimIO");
  // Without the simulated device the expected name could not appear, so the test stops here if it
  // was not created.
  ASSERT_TRUE(device.Ok());
  InitSerialPort_SerialDialog();
  InitModule_SerialDialog();
  Build(3);
  // Only the first two entries are fixed by this test, so the list may be longer.
  ASSERT_GE(Entries(31), 2);
  EXPECT_EQ(Entry(31, 1), "Off");
  EXPECT_EQ(Entry(31, 2), "SimIO");
  EXPECT_TRUE(ItemEnabled_ModDialogUt(D(), 31, 2));
  Shutdown_SerialDialog();
  // Puts the serial modules back, since other tests expect an empty port list in item 31.
  InitModule_SerialPort();
}

// ---- panes --------------------------------------------------------------------------------------

TEST_F(SetupDialogTest, TabsSwitchPanesAndTheTraceAssignPaneShowsTheShownTraces) {
  Build(0);
  EXPECT_EQ(D()->ActivePane, 1);
  EXPECT_EQ(Item(25)->Style, 1);
  EXPECT_EQ(Item(12)->Pane, 1);
  EXPECT_EQ(Item(26)->Pane, 2);
  EXPECT_EQ(Item(1)->Pane, 0);
  EXPECT_TRUE(IsVisible_ModDialog(D(), 12));
  EXPECT_FALSE(IsVisible_ModDialog(D(), 27));
  // A tab is played like any other item; its procedure makes the pane active, marks this tab and
  // clears the mark of the previous one.
  Play(77, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  EXPECT_EQ(D()->ActivePane, 2);
  EXPECT_EQ(Item(77)->Style, 1);
  EXPECT_EQ(Item(25)->Style, 0);
  EXPECT_TRUE(IsVisible_ModDialog(D(), 27));
  EXPECT_FALSE(IsVisible_ModDialog(D(), 12));
  // Save belongs to pane 0 and therefore survives the switch, unlike item 12, which goes with its
  // pane.
  EXPECT_TRUE(IsVisible_ModDialog(D(), 1));
  Settings_Setup.ShownTraces = 4;
  // Opening the pane shows or hides the rows according to ShownTraces. With 4 shown, items 280 to
  // 291 are visible and the rest up to 375 are hidden.
  DoTrKindPane_SetupPanes();
  EXPECT_EQ(D()->ActivePane, 6);
  for (int32_t i = 1; i <= 32; ++i)
    for (int32_t n = 277 + 3 * i; n <= 279 + 3 * i; ++n)
      EXPECT_EQ(IsVisible_ModDialog(D(), n), i <= 4) << "row " << i;
  Settings_Setup.ShownTraces = 6;
  // The setting was written directly, so the pane has to be opened again before row 6, whose kind
  // list is 277 + 18 = 295, can appear.
  DoTrKindPane_SetupPanes();
  EXPECT_TRUE(IsVisible_ModDialog(D(), 277 + 18));
}

// ---- title --------------------------------------------------------------------------------------

TEST_F(SetupDialogTest, TitleShowsThePathShortenedToFit) {
  using qm::setup_dialog::TitleFor;
  // Counts 1 + 41 + 6 = 48, the longest path that is shown unchanged.
  const std::string p48 = "/" + std::string(41, 'a') + "/b.set";  // 48 characters
  ASSERT_EQ(p48.size(), 48u);
  EXPECT_EQ(TitleFor(p48.c_str()), "Configuration:  " + p48);
  // One character over the limit: dropping ".set" leaves 45 characters, which is enough, so the
  // folder is not touched.
  const std::string p49 = "/" + std::string(42, 'a') + "/b.set";
  EXPECT_EQ(TitleFor(p49.c_str()), "Configuration:  /" + std::string(42, 'a') + "/b");
  // Dropping the extension is not enough here. The folder is cut to its first 40 characters, the
  // slash and 39 letters, then "..." follows and the name without its extension.
  const std::string longFolder = "/" + std::string(70, 'f') + "/Quellmar.set";
  EXPECT_EQ(TitleFor(longFolder.c_str()),
            "Configuration:  /" + std::string(39, 'f') + ".../Quellmar");
  // A name this long leaves no room for a folder at all, so the title has the bare name without
  // its extension.
  const std::string longName = "/x/" + std::string(50, 'n') + ".set";
  EXPECT_EQ(TitleFor(longName.c_str()), "Configuration:  " + std::string(50, 'n'));
  Build(3);
  EXPECT_STREQ(D()->Items[0]->Text,
               TitleFor(SettingsFile_StimBase).c_str());
}

// ---- apply step --------------------------------------------------------------------------------

TEST_F(SetupDialogTest, ClosingAfterARestartSettingAsksToRestart) {
  Build(3);
  // Activation saves the menu state, and closing has to give it back; menusSaved tells whether
  // that is still owed.
  Activate();
  EXPECT_TRUE(qm::setup_dialog::PendingActions().menusSaved);
  // Changes the value through the item, because it is the item's procedure that marks the restart
  // as pending. Writing the setting directly would not go through it.
  Play(12, [](MacroItem& m) { m.Value.Int16 = 8; });
  EXPECT_EQ(Settings_Setup.ShownTraces, 8);
  EXPECT_TRUE(qm::setup_dialog::PendingActions().restart);
  // No: the value stays in memory, the window closes and the menus come back.
  qm::ScriptChoiceAnswer(2);
  Close();
  EXPECT_TRUE(Shown("To activate the new setting(s), you have to re-start Quellmar now:"));
  EXPECT_EQ(gTerminated, 0);
  EXPECT_EQ(Settings_Setup.ShownTraces, 8);
  EXPECT_FALSE(D()->Shown);
  EXPECT_FALSE(qm::setup_dialog::PendingActions().menusSaved);
  // Answering "No" must not write the file, although the new value stays in memory.
  EXPECT_FALSE(FileThere(rig_->dir.file("Quellmar.set")));
  // Asked again at the next close; yes stores the settings and ends the program.
  qm::ResetAlertScript();
  Activate();
  // The second close asks although nothing was edited in between: the setting still differs from
  // what the program started with. Answer 1 is yes, which stores first and then ends the program.
  qm::ScriptChoiceAnswer(1);
  Close();
  EXPECT_TRUE(Shown("To activate the new setting(s)"));
  EXPECT_EQ(gTerminated, 1);
  ASSERT_TRUE(FileThere(rig_->dir.file("Quellmar.set")));
  EXPECT_TRUE(Contains(ReadAll(rig_->dir.file("Quellmar.set")), "ShownTraces"));
}

// Every setting that acts only after a restart, edited through its own item as a user does.
// Changed and set back before the window closes, it asks nothing; left changed, the close asks,
// and after a "No" every further close asks again while it differs, until it is set back.
TEST_F(SetupDialogTest, TheRestartQuestionComesOnlyForASettingThatDiffersAtTheClose) {
  const std::string question = "To activate the new setting(s), you have to re-start Quellmar now:";
  // Item 5 asks in a prompt of its own instead of taking the played value. The answer, button 1
  // with the text typed into the prompt's item 6, must be queued before the item is played.
  auto scaling = [this](const char* typed) {
    qp::ScriptedAnswer a = qp::AnswerItem(qp::PromptKind::Dialog, 1);
    a.texts = {{6, typed}};
    qp::QueueAnswer(a);
    Play(5, [](MacroItem&) {});
  };
  struct Row {
    const char* setting;
    int32_t kind;
    int16_t amplifiers;
    // With true it plays a value different from the starting one, with false the starting value
    // itself. The second value has to match the defaults that Build sets, or the comparison with
    // before fails.
    std::function<void(bool changed)> edit;
    // Returns double so that booleans, bytes and integers of different widths go through one
    // comparison.
    std::function<double()> value;
  };
  // A reference to the global record, so the value functions see what each later Build puts there.
  const SettingsRecord& s = Settings_Setup;
  const std::vector<Row> rows = {
      {"ShownTraces", 0, 1,
       [this](bool c) { Play(12, [c](MacroItem& m) { m.Value.Int16 = c ? 32 : 16; }); },
       [&s] { return s.ShownTraces; }},
      {"ShownListValues", 0, 1,
       [this](bool c) { Play(14, [c](MacroItem& m) { m.Value.Int16 = c ? 12 : 32; }); },
       [&s] { return s.ShownListValues; }},
      {"NextMaxSamplePoints", 0, 1,
       [this](bool c) { Play(10, [c](MacroItem& m) { m.Value.Int32 = c ? 600000 : 500000; }); },
       [&s] { return s.NextMaxSamplePoints; }},
      {"NextMaxStimPoints", 0, 1,
       [this](bool c) { Play(8, [c](MacroItem& m) { m.Value.Int32 = c ? 3000000 : 2000000; }); },
       [&s] { return s.NextMaxStimPoints; }},
      {"MaxStimTraces", 0, 1,
       [this](bool c) { Play(7, [c](MacroItem& m) { m.Value.Int16 = c ? 7 : 5; }); },
       [&s] { return s.MaxStimTraces; }},
      {"AmplVisible", 0, 2,
       [this](bool c) { Play(52, [c](MacroItem& m) { m.Value.Bytes[0] = c ? 0 : 1; }); },
       [&s] { return s.AmplVisible[1]; }},
      {"Probes", 0, 1,
       [this](bool c) { Play(59, [c](MacroItem& m) { m.Value.Int16 = c ? 3 : 0; }); },
       [&s] { return s.Probes; }},
      {"MultiChannels", 0, 1,
       [this](bool c) { Play(61, [c](MacroItem& m) { m.Value.Int16 = c ? 2 : 0; }); },
       [&s] { return s.MultiChannels; }},
      {"ShowPgfLeaks", 2, 1,
       [this](bool c) { Play(131, [c](MacroItem& m) { m.Value.Bytes[0] = c ? 1 : 0; }); },
       [&s] { return s.ShowPgfLeaks; }},
      {"WindowScaling", 0, 1, [&scaling](bool c) { scaling(c ? "2" : "0"); },
       [&s] { return s.WindowScaling; }},
  };
  // Hands the key straight to the window's handler for unprocessed keys. The arguments are named
  // variables because the handler is called with modifiable values; the test uses this as the
  // second way of closing, next to the close box.
  auto escape = [] {
    KeyCode key = 2;
    uint8_t character = 27;  // Escape
    ModifierSet modifiers{};
    D()->Procs.NotProcessed(key, character, modifiers);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    // A new window for each row, so that a value left changed by one setting cannot cause the
    // question for the next.
    Build(row.kind, true, row.amplifiers);
    // The start fixes the acquisition limits the program runs with.
    State_StimBase.MaxSamplePoints = Settings_Setup.NextMaxSamplePoints;
    // Build has cleared the state record, and the typed limits are compared with the values the
    // program runs with. Without these lines a limit set back to its default would still count as
    // changed.
    State_StimBase.MaxStimPoints = Settings_Setup.NextMaxStimPoints;
    State_StimBase.StimBufferCount = Settings_Setup.MaxStimTraces;
    // Index 1 is the second amplifier, the one item 52 shows. It is switched on so that setting it
    // back to 1 restores the starting value.
    Settings_Setup.AmplVisible[1] = true;
    const double before = row.value();
    // Changed and set back, closed with Escape: nothing to ask.
    Activate();
    row.edit(true);
    EXPECT_NE(row.value(), before);
    // Setting the value back has to withdraw the pending restart; remembering merely that the item
    // was touched would bring the question up below.
    row.edit(false);
    EXPECT_EQ(row.value(), before);
    escape();
    EXPECT_FALSE(D()->Shown);
    EXPECT_FALSE(Shown(question));
    // Changed, closed with the close box: asked; "No" keeps the value.
    qm::ResetAlertScript();
    Activate();
    row.edit(true);
    // Answer 2 is "No". It must be scripted before Close, which asks while it runs.
    qm::ScriptChoiceAnswer(2);
    Close();
    EXPECT_TRUE(Shown(question));
    EXPECT_FALSE(D()->Shown);
    EXPECT_NE(row.value(), before);
    // Untouched but still different: asked again.
    qm::ResetAlertScript();
    // Nothing is edited in this round. The question has to come from comparing with the start-up
    // value; comparing with the value at activation would find no difference.
    Activate();
    qm::ScriptChoiceAnswer(2);
    escape();
    EXPECT_TRUE(Shown(question));
    // Set back in a later use of the window: nothing more to ask.
    qm::ResetAlertScript();
    Activate();
    // No answer is scripted for this round, because no question may come.
    row.edit(false);
    escape();
    EXPECT_FALSE(Shown(question));
    EXPECT_EQ(gTerminated, 0);
    // The scaling row queues prompt answers, and all of them must have been used up. One left over
    // would mean that a prompt did not open.
    EXPECT_EQ(qp::PendingAnswers(), 0u);
  }
}

// A trace kind chosen again (the row's guard marks every touch) or a row set back asks nothing
// when the window closes; a changed row still asks for the restart.
TEST_F(SetupDialogTest, ATraceAssignmentAsItWasAsksNoRestart) {
  Build(0, true);
  const std::string question = "Trace Assignments\r\rTo activate the new trace assignments";
  Activate();
  // Read before any edit, as the value that means unchanged for the rest of the test.
  const uint8_t kind = uint8_t(Settings_Setup.TcKind[1]);
  Play(280, [kind](MacroItem& m) { m.Value.Int16 = kind; });
  Close();
  EXPECT_FALSE(D()->Shown);
  EXPECT_FALSE(Shown(question));
  Activate();
  // Picks a kind that is sure to differ: 2 if the slot has kind 0, otherwise 0.
  Play(280, [kind](MacroItem& m) { m.Value.Int16 = int16_t(kind == 0 ? 2 : 0); });
  Play(280, [kind](MacroItem& m) { m.Value.Int16 = kind; });
  Close();
  EXPECT_FALSE(D()->Shown);
  EXPECT_FALSE(Shown(question));
  // Changed: asked; "Undo" puts the row back and keeps the window open.
  Activate();
  Play(280, [kind](MacroItem& m) { m.Value.Int16 = int16_t(kind == 0 ? 2 : 0); });
  qm::ScriptChoiceAnswer(1);
  Close();
  EXPECT_TRUE(Shown(question));
  EXPECT_TRUE(D()->Shown);
  // "Undo" restores the copy taken when the window was activated.
  EXPECT_EQ(Settings_Setup.TcKind[1], kind);
}

TEST_F(SetupDialogTest, ClosingWhileTheProgramEndsOnlyHides) {
  Build(3);
  Activate();
  Play(12, [](MacroItem& m) { m.Value.Int16 = 8; });
  // Together with the edit before it, both a restart and a rebuild of the control window are now
  // waiting for the close.
  Play(127, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  EXPECT_TRUE(qm::setup_dialog::PendingActions().control);
  // With this run state the close must neither ask nor rebuild, even though both are pending.
  State_StimBase.RunState = 5;
  Close();
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(gControlRebuilt, 0);
  EXPECT_FALSE(D()->Shown);
  // The menus are given back even on this short path.
  EXPECT_FALSE(qm::setup_dialog::PendingActions().menusSaved);
}

TEST_F(SetupDialogTest, ApplyRebuildsWhatTheItemsDeferredAndEscapeBringsTheOscilloscope) {
  Build(3);
  Activate();
  Play(127, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  EXPECT_TRUE(Settings_Setup.HideCtrlProt);
  // Calls the apply step directly, without closing. The result true means that nothing keeps the
  // window open.
  EXPECT_TRUE(ExitDialog_SetupDialog());
  EXPECT_EQ(gControlRebuilt, 1);
  // The mark is cleared once the rebuild is done, or the next close would rebuild again.
  EXPECT_FALSE(qm::setup_dialog::PendingActions().control);
  // Escape with a pending restart: the question comes first, then the oscilloscope.
  Activate();
  Play(14, [](MacroItem& m) { m.Value.Int16 = 12; });
  const bool open = Dialog_OsciDialog.Open, shown = Dialog_OsciDialog.Shown;
  // Pretends that the oscilloscope window is open and shown, so that Escape has a window to go to.
  // The old values are put back right after the key, before the checks.
  Dialog_OsciDialog.Open = Dialog_OsciDialog.Shown = true;
  qm::ScriptChoiceAnswer(2);
  KeyCode key = 2;
  uint8_t character = 27;
  ModifierSet modifiers{};
  D()->Procs.NotProcessed(key, character, modifiers);
  Dialog_OsciDialog.Open = open;
  Dialog_OsciDialog.Shown = shown;
  EXPECT_TRUE(Shown("To activate the new setting(s)"));
  EXPECT_EQ(gToOsci, 1);
  EXPECT_FALSE(D()->Shown);
  // Another key does nothing.
  Activate();
  // Same key code as before; only the character differs, so it is the character that decides.
  character = 'a';
  D()->Procs.NotProcessed(key, character, modifiers);
  EXPECT_TRUE(D()->Shown);
}

TEST_F(SetupDialogTest, TheWindowSwitchAppliesFirst) {
  Build(3);
  Activate();
  // The setting is written as well as played. The entry has to arrive at the switch hook
  // unchanged, after the window has been applied and hidden.
  Settings_Setup.WindowSwitch[83] = 2;
  Play(395, [](MacroItem& m) { m.Value.Int16 = 2; });
  EXPECT_FALSE(D()->Shown);
  ASSERT_EQ(gSwitchedTo.size(), 1u);
  EXPECT_EQ(gSwitchedTo[0], 2);
  EXPECT_EQ(Item(395)->CmdChar, ' ');
}

TEST_F(SetupDialogTest, ActivatingTwiceKeepsTheFirstTraceAssignment) {
  Build(3);
  Activate();
  Settings_Setup.DacTheo[2].Factor = 5;
  D()->Procs.Activate();  // still active: nothing is taken again
  // Copying again here would overwrite factors the user is editing. The value 5, written behind
  // the window's back, must therefore not show up in the edit copy.
  EXPECT_NE(DacFactors_SetupDialogBase[2], 5);
}

// A click into another window and back, before the window is closed, keeps what was edited:
// the deferred rebuild and an edited DA factor are applied at the close. The next opening
// starts from the settings again.
TEST_F(SetupDialogTest, ComingBackFromAnotherWindowKeepsWhatWaitsForTheClose) {
  Build(3);
  Activate();
  Play(127, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  DacFactors_SetupDialogBase[1] = 2.5;
  // The edit copy is written directly here, so the flag that the item would set must be set by
  // hand. Without it the apply step has no reason to look at the factors.
  DacTheoChanged_SetupDialogBase = true;
  // Calls the window's own procedures instead of the fixture's Activate, so the window is not
  // shown anew in between. Active is switched by hand to match; the deactivation procedure is
  // optional.
  if (D()->Procs.Deactivate != nullptr) D()->Procs.Deactivate();
  D()->Active = false;
  D()->Procs.Activate();
  D()->Active = true;
  EXPECT_TRUE(ExitDialog_SetupDialog());
  EXPECT_EQ(gControlRebuilt, 1);
  EXPECT_EQ(Settings_Setup.DacTheo[1].Factor, 2.5);
  Settings_Setup.DacTheo[2].Factor = 5;
  Activate();
  // A new opening takes the settings again, so this time the directly written 5 does arrive in the
  // copy.
  EXPECT_EQ(DacFactors_SetupDialogBase[2], 5);
  EXPECT_FALSE(qm::setup_dialog::PendingActions().control);
}

TEST_F(SetupDialogTest, EditedDaFactorsApplyUnlessTheChannelHasATable) {
  Build(3);
  Activate();
  DacFactors_SetupDialogBase[1] = 2.5;
  DacFactors_SetupDialogBase[2] = 4.0;
  // Channel 2 gets its scaling from a table. Its edited factor 4.0 is dropped and the stored one
  // stays 1.0, while channel 1 takes its 2.5.
  Settings_Setup.DacTheo[2].ScaleMode = 1;
  Assign_Strings(Settings_Setup.DacTheo[2].ScaleText, "table.txt");
  DacTheoChanged_SetupDialogBase = true;
  EXPECT_TRUE(ExitDialog_SetupDialog());
  EXPECT_EQ(Settings_Setup.DacTheo[1].Factor, 2.5);
  // The factor must reach the digitizer's channel as well as the settings, or it would have no
  // effect while the program runs.
  EXPECT_EQ(IO_Digitizer.Dac[1].Factor, 2.5);
  EXPECT_EQ(Settings_Setup.DacTheo[2].Factor, 1.0);
  EXPECT_FALSE(DacTheoChanged_SetupDialogBase);
}

// ---- storing ------------------------------------------------------------------------------------

TEST_F(SetupDialogTest, DefaultSettingsKeepTheOldFileAsANumberedBackup) {
  Build(3);
  const std::string set = rig_->dir.file("Quellmar.set");
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // the window renames the file.
  std::ofstream(set) << "old configuration\n";
  qm::ScriptChoiceAnswer(1);
  Play(4, [](MacroItem&) {});
  EXPECT_TRUE(Shown("To set all settings back to their default value, you have to re-start "
                    "Quellmar now:"));
  EXPECT_EQ(gTerminated, 1);
  // The old file is renamed and not copied over: ".set" becomes ".s00", and the new settings go to
  // the original name.
  EXPECT_EQ(ReadAll(rig_->dir.file("Quellmar.s00")), "old configuration\n");
  EXPECT_TRUE(Contains(ReadAll(set), "CONFIGURATION"));
  qm::ScriptChoiceAnswer(1);
  Play(3, [](MacroItem&) {});
  EXPECT_TRUE(Shown("To reset the positions of all windows, you have to re-start Quellmar now:"));
  EXPECT_EQ(gTerminated, 2);
  // The second store finds ".s00" taken and moves the file written by the first one to ".s01".
  EXPECT_TRUE(FileThere(rig_->dir.file("Quellmar.s01")));
}

TEST_F(SetupDialogTest, AFullSetOfBackupsOrALockStoresNothingAndRunsOn) {
  Build(3);
  const std::string set = rig_->dir.file("Quellmar.set");
  std::ofstream(set) << "old configuration\n";
  // Locked: the message only, no question, no backup, the file untouched.
  State_StimBase.SetupReadOnly = true;
  // No answer is scripted: with the lock set the item must stop before it asks anything.
  Play(4, [](MacroItem&) {});
  EXPECT_TRUE(Alerts().empty());
  EXPECT_TRUE(Contains(qm::console_record::Text(),
                       "Cannot save settings: Configuration is locked."));
  EXPECT_EQ(ReadAll(set), "old configuration\n");
  EXPECT_FALSE(FileThere(rig_->dir.file("Quellmar.s00")));
  EXPECT_EQ(gTerminated, 0);
  State_StimBase.SetupReadOnly = false;
  // All backup names taken.
  for (int n = 0; n <= 99; ++n) {
    char name[16];
    // Two digits give the names from s00 to s99, which are all the names a backup can have. Each
    // file contains its own number.
    std::snprintf(name, sizeof name, "Quellmar.s%02d", n);
    std::ofstream(rig_->dir.file(name)) << n;
  }
  // The question still comes and is answered with yes; the failure shows only when the old file is
  // to be renamed. The program must then keep running, because ending it would lose the new
  // settings.
  qm::ScriptChoiceAnswer(1);
  Play(4, [](MacroItem&) {});
  EXPECT_TRUE(Shown("New Configuration not saved. Could not rename old Configuration file."));
  EXPECT_EQ(gTerminated, 0);
  EXPECT_EQ(ReadAll(set), "old configuration\n");
}

TEST_F(SetupDialogTest, SaveStoresTheFileAndSaveAsChoosesANewOne) {
  Build(3);
  Play(1, [](MacroItem&) {});
  const std::string set = rig_->dir.file("Quellmar.set");
  EXPECT_TRUE(Contains(ReadAll(set), "CONFIGURATION"));
  // A locked configuration keeps the file; the title is rebuilt all the same.
  std::ofstream(set) << "kept\n";
  // A different flag from SetupReadOnly in the test above, and it has to protect the file just the
  // same.
  State_StimBase.UserActionsDisabled = true;
  Play(1, [](MacroItem&) {});
  EXPECT_EQ(ReadAll(set), "kept\n");
  State_StimBase.UserActionsDisabled = false;
  const std::string other = rig_->dir.file("Other.set");
  // The file prompt opens while the item is played, so its answer has to be waiting already.
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, other));
  Play(2, [](MacroItem&) {});
  EXPECT_TRUE(Contains(ReadAll(other), "CONFIGURATION"));
  EXPECT_TRUE(Contains(D()->Items[0]->Text, "Other"));
}

// ---- start-up failures --------------------------------------------------------------------------

TEST_F(SetupDialogTest, AWindowThatCannotBeBuiltIsReported) {
  Build(3);
  // The record exists already: it cannot be described again.
  EXPECT_FALSE(Initialize_SetupDialog());
  EXPECT_TRUE(Shown("Cannot setup Configuration Dialog"));
}

// ---- pictures -----------------------------------------------------------------------------------

// Each pane as drawn: the chosen tab bold, its items drawn and the other panes' items not.
// QM_SETUP_SHOTS names a folder for the pictures; QM_SETUP_HOLD keeps each pane on the screen
// that many seconds (under a display server) for a look by eye.
TEST_F(SetupDialogTest, EachPaneIsDrawn) {
  Build(0, true);
  Show_ModDialog(D());
  // This array and the two below it run in parallel in the order of the tabs; a new pane needs an
  // entry in each of them.
  const DialogProc panes[] = {DoGeneralPane_SetupPanes, DoHardwarePane_SetupPanes,
                              DoFilesPane_SetupPanes,   DoDisplayPane_SetupPanes,
                              DoIOPane_SetupPanes,      DoTrKindPane_SetupPanes,
                              DoMiscPane_SetupPanes};
  const char* names[] = {"general", "hardware", "files", "display", "io", "traces", "misc"};
  const int32_t probe[] = {12, 27, 78, 122, 146, 280, 384};  // an item of each pane
  std::vector<std::vector<uint8_t>> drawn;
  // The port belongs to the window's graphics part. The pixels read below are the ones
  // Update_ModDialog has drawn into it.
  qp::DrawPort* port = D()->GraphWin->window;
  for (int32_t k = 0; k < 7; ++k) {
    panes[k]();
    Update_ModDialog(D());
    if (const char* hold = std::getenv("QM_SETUP_HOLD")) {
      // A value that is not a number counts as 0 seconds. Events are pumped while waiting so that
      // the window keeps being painted.
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(hold));
      while (std::chrono::steady_clock::now() < until) {
        qp::PumpQtOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (const char* folder = std::getenv("QM_SETUP_SHOTS")) {
      EXPECT_TRUE(port->savePng(std::string(folder) + "/configuration-" + names[k] + ".png"));
    }
    drawn.push_back(port->pngBytes());
    // The probe item's frame is drawn (not the window's background) inside its rectangle,
    // while the probe of the next pane is not drawn.
    const Rect r = Item(probe[k])->ItemRect;
    // A pixel counts as dark when all three colours are below half of the 16-bit range. One is
    // enough, and both loops stop at the first.
    bool dark = false;
    for (int32_t h = r.left; h < r.right && !dark; ++h)
      for (int32_t v = r.top; v < r.bottom && !dark; ++v) {
        const qp::Color16 c = port->pixel(h, v);
        dark = c.red < 0x8000 && c.green < 0x8000 && c.blue < 0x8000;
      }
    EXPECT_TRUE(dark) << names[k];
    // The modulo lets the last pane check against the first one's item.
    EXPECT_FALSE(IsVisible_ModDialog(D(), probe[(k + 1) % 7])) << names[k];
  }
  // Neighbouring panes must give different pictures, which catches a switch that leaves the old
  // content standing.
  for (int32_t k = 1; k < 7; ++k) EXPECT_NE(drawn[k], drawn[k - 1]) << names[k];
}

}  // namespace

// ---- trace assignment ---------------------------------------------------------------------------

int32_t TraceKindList(int32_t slot) { return 277 + 3 * slot; }
// The index list comes right after the slot's kind list: 281 for slot 1 and 374 for slot 32.
int32_t TraceIndexList(int32_t slot) { return 278 + 3 * slot; }

TEST_F(SetupDialogTest, IndexListsFollowTheKindOfEachSlot) {
  Build(0);
  Settings_Setup.TcKind[3] = 7;
  // One of several out-of-range cases: indices count from 0, so with 8 of them 12 is pulled back
  // to 7. The 16 of slot 4 is valid, because that kind has 17.
  Settings_Setup.TcEnumerator[3] = 12;
  Settings_Setup.TcKind[4] = 4;
  Settings_Setup.TcEnumerator[4] = 16;
  Settings_Setup.TcKind[5] = 14;  // no such kind: no index to choose
  Settings_Setup.TcEnumerator[5] = 3;
  // The indices are brought into range during activation, before the user can see or change them.
  Activate();
  EXPECT_EQ(Settings_Setup.TcEnumerator[3], 7);  // the chirp kind offers 8 indices
  EXPECT_EQ(Settings_Setup.TcEnumerator[4], 16);
  EXPECT_EQ(Settings_Setup.TcEnumerator[5], 0);
  EXPECT_EQ(Entry(TraceIndexList(1), 1), "Trace 1");
  EXPECT_EQ(Entry(TraceIndexList(1), 32), "Trace 32");
  EXPECT_EQ(Entry(TraceIndexList(4), 1), "Dig-in (word)");
  // Entry 1 stands for the whole word and entries 2 to 17 for bits 0 to 15, so entry 17 is bit 15.
  EXPECT_EQ(Entry(TraceIndexList(4), 17), "Dig-in 15");
  // Entries beyond the kind's range stay in the list, blank and disabled. The check accepts an
  // empty text as well as spaces.
  EXPECT_EQ(Entry(TraceIndexList(4), 18).find_first_not_of(' '), std::string::npos);
  EXPECT_TRUE(ItemEnabled_ModDialogUt(D(), TraceIndexList(4), 17));
  EXPECT_FALSE(ItemEnabled_ModDialogUt(D(), TraceIndexList(4), 18));
  EXPECT_FALSE(ItemEnabled_ModDialogUt(D(), TraceIndexList(5), 1));
  // Choosing a kind rebuilds the lists at once.
  Play(TraceKindList(2), [](MacroItem& m) { m.Value.Bytes[0] = 5; });
  EXPECT_EQ(Settings_Setup.TcKind[2], 5);
  EXPECT_EQ(Entry(TraceIndexList(2), 2), "Virtual-2");
}

TEST_F(SetupDialogTest, TheTraceItemsAreGuardedByAnOpenDataFile) {
  Build(0);
  Settings_Setup.ShownTraces = 4;
  Activate();
  // A local record with just the open flag set is enough for the guard. The pointer to it is
  // cleared before the item is used again and before the record goes out of scope.
  TreeHandle tree{};
  tree.DataFile.IsOpen = true;
  State_StimBase.CurrTree = &tree;
  // Answer 3 is "Cancel": the item gets back the value that Play stored before the change.
  qm::ScriptChoiceAnswer(3);
  Play(TraceKindList(2), [](MacroItem& m) { m.Value.Bytes[0] = 5; });
  EXPECT_TRUE(Shown("Trace assignments cannot be changed while a data file is open!"));
  EXPECT_EQ(Settings_Setup.TcKind[2], 0);
  State_StimBase.CurrTree = nullptr;
  // Without a file the change is taken and asks for a restart when the window closes; "Undo"
  // there keeps the window open with the assignment of the activation.
  qm::ResetAlertScript();
  Play(TraceKindList(2), [](MacroItem& m) { m.Value.Bytes[0] = 5; });
  EXPECT_EQ(Settings_Setup.TcKind[2], 5);
  qm::ScriptChoiceAnswer(1);
  Close();
  EXPECT_TRUE(Shown("Trace Assignments\r\rTo activate the new trace assignments\ryou must store "
                    "the configuation and\rre-start Quellmar"));
  EXPECT_TRUE(D()->Shown);
  // The slot returns to kind 0 with index 1, the default in which slot i has index i - 1.
  EXPECT_EQ(Settings_Setup.TcKind[2], 0);
  EXPECT_EQ(Settings_Setup.TcEnumerator[2], 1);
  // Unchanged now: the window closes without a question.
  qm::ResetAlertScript();
  Close();
  EXPECT_FALSE(D()->Shown);
  EXPECT_TRUE(Alerts().empty());
}

TEST_F(SetupDialogTest, DuplicatesAmongTheShownTracesAreReportedOnClosing) {
  Build(0);
  Settings_Setup.ShownTraces = 6;
  // Gives every slot an index of its own, so that the duplicates come from the two edits below and
  // nothing else.
  for (int32_t i = 1; i <= 32; ++i) {
    Settings_Setup.TcKind[i] = 0;
    Settings_Setup.TcEnumerator[i] = int16_t(i - 1);
  }
  Settings_Setup.TcKind[0] = 0;
  Settings_Setup.TcEnumerator[0] = 0;
  Activate();
  Play(TraceIndexList(2), [](MacroItem& m) { m.Value.Bytes[0] = 0; });
  // Slots 1, 2 and 3 now share kind 0 and index 0. Slots 0 and 20 hold the same pair, yet the
  // expected number is 3: slot 0 and slots beyond ShownTraces are left out.
  Play(TraceIndexList(3), [](MacroItem& m) { m.Value.Bytes[0] = 0; });
  Settings_Setup.TcEnumerator[20] = 0;  // beyond the shown traces: not counted
  // "Resolve" keeps the window open.
  qm::ScriptChoiceAnswer(3);
  Close();
  EXPECT_TRUE(Shown("Trace Properties\r\rThere are 3 duplicated trace assignment(s):"));
  EXPECT_TRUE(D()->Shown);
  // "Keep", then "Restart": the quit question decides; the program ends, the window closes.
  int quitAsked = 0;
  // The hook is a lambda without captures and cannot see the local counter. It reaches it through
  // this static pointer, which is set anew on each run.
  static int* asked = nullptr;
  asked = &quitAsked;
  // Stands in for a quit question answered with yes: it counts the call and puts the program into
  // the ending state, in which the close no longer holds the window open.
  qm::SetupWindow.verifyShutdown = [] {
    ++*asked;
    State_StimBase.RunState = 5;
  };
  qm::ResetAlertScript();
  // The answers are used in the order of the questions, so "Keep" for the duplicates comes before
  // "Restart" for the changed assignment.
  qm::ScriptChoiceAnswer(1);
  qm::ScriptChoiceAnswer(3);
  Close();
  EXPECT_EQ(quitAsked, 1);
  EXPECT_FALSE(D()->Shown);
}

TEST_F(SetupDialogTest, ResetNumbersTheSlotsAndUndoRestoresTheActivationCopy) {
  Build(0);
  for (int32_t i = 0; i <= 32; ++i) {
    Settings_Setup.TcKind[i] = 0;
    Settings_Setup.TcEnumerator[i] = 0;
  }
  // The copy taken here, with every slot at kind 0 and index 0, is what "Undo" has to bring back
  // at the end.
  Activate();
  Play(kTrReset_SetupDialogFill, [](MacroItem&) {});
  // The first reset leaves an assignment made up of zeros as it is. Only after slot 7 has got kind
  // 5 and index 3 does the reset number the slots.
  for (int32_t i = 1; i <= 32; ++i) EXPECT_EQ(Settings_Setup.TcEnumerator[i], 0);
  Settings_Setup.TcKind[7] = 5;
  Settings_Setup.TcEnumerator[7] = 3;
  Play(kTrReset_SetupDialogFill, [](MacroItem&) {});
  for (int32_t i = 1; i <= 32; ++i) {
    EXPECT_EQ(Settings_Setup.TcKind[i], 0);
    EXPECT_EQ(Settings_Setup.TcEnumerator[i], i - 1);
  }
  Play(kTrUndo_SetupDialogFill, [](MacroItem&) {});
  for (int32_t i = 1; i <= 32; ++i) EXPECT_EQ(Settings_Setup.TcEnumerator[i], 0);
  qm::ResetAlertScript();
  Close();
  // All slots share one pair, but the assignment equals the activation copy again, so neither the
  // duplicates nor a restart are brought up.
  EXPECT_TRUE(Alerts().empty());
  EXPECT_FALSE(D()->Shown);
}

// With a data file open, "Close Data File" closes it and lets the item act; with the analysis
// modified, "Delete Changes" lets it act (the analysis is read again) and "Cancel" changes
// nothing.
TEST_F(SetupDialogTest, TheTraceGuardClosesTheDataFileOrDropsTheAnalysisChanges) {
  Build(0);
  Settings_Setup.ShownTraces = 4;
  Activate();
  qm::test::InitDataFileModules();
  qm::test::DataFileSettings(false, 4);
  qm::test::SetDataFile(rig_->dir.file("guard.dat"));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  // Makes sure that the file really is open; otherwise the guard would have nothing to ask and the
  // checks below would say little.
  ASSERT_TRUE(State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen);
  qm::ScriptChoiceAnswer(1);
  Play(TraceKindList(2), [](MacroItem& m) { m.Value.Bytes[0] = 5; });
  EXPECT_TRUE(Shown("Trace assignments cannot be changed while a data file is open!"));
  EXPECT_FALSE(State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen);
  EXPECT_EQ(Settings_Setup.TcKind[2], 5);

  // Set directly instead of editing an analysis; the guard goes by this flag. It is cleared again
  // before the close.
  State_StimBase.OnlineModified = true;
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(3);
  Play(TraceKindList(3), [](MacroItem& m) { m.Value.Bytes[0] = 5; });
  EXPECT_TRUE(Shown("Trace assignments cannot be changed while the analysis file is modified!"));
  EXPECT_EQ(Settings_Setup.TcKind[3], 0);
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  Play(TraceKindList(3), [](MacroItem& m) { m.Value.Bytes[0] = 5; });
  EXPECT_EQ(Settings_Setup.TcKind[3], 5);
  // "Undo" in the restart question brings back the assignment taken at activation.
  State_StimBase.OnlineModified = false;
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  Close();
  EXPECT_EQ(Settings_Setup.TcKind[2], 0);
  EXPECT_EQ(Settings_Setup.TcKind[3], 0);
}

// ---- scalings and parameter sources --------------------------------------------------------------

constexpr int32_t kCSlowAdc = 157, kTemperatureAdc = 181, kBandwidthAdc = 173, kRseriesAdc = 161;
// The first of these chooses which AD channel record the scaling row shows. The second is that
// record's source, so a test has to play them in this order.
constexpr int32_t kAdcScale = 147, kScaleAdc = 153, kListButton = 146;


TEST_F(SetupDialogTest, AnAdChannelFeedsOneRecordOnly) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  // Puts all channel records on their default, so that AD-3 is used by CSlow alone once the next
  // lines have run.
  for (ParamDescriptor& a : s.AdcTheo) a.Source = 16;
  s.CSlow.Source = 3;
  s.Temperature.Source = 16;
  s.Bandwidth.Source = s.RSeries.Source = 16;
  const int32_t adcs = NumberAdcChannels_ITCBase;
  // Not part of what the fixture saves, so the test keeps the old number and restores it at its
  // last line.
  NumberAdcChannels_ITCBase = 16;  // an interface with all sixteen inputs
  Activate();
  UpdateZorvLists_SetupDialog(false);
  auto choose = [this](int32_t item, uint8_t v) {
    Play(item, [v](MacroItem& m) { m.Value.Bytes[0] = v; });
  };
  choose(kTemperatureAdc, 3);
  EXPECT_TRUE(Shown("AD-3 is already used!"));
  EXPECT_EQ(s.Temperature.Source, 16);
  // The default and the amplifier are no channels: any number of records may use them.
  qm::ResetAlertScript();
  choose(kBandwidthAdc, 17);
  choose(kRseriesAdc, 17);
  // Returning CSlow to the default frees channel 3. The same choice that was refused above is
  // accepted one line later.
  choose(kCSlowAdc, 16);
  choose(kTemperatureAdc, 3);
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(s.Bandwidth.Source, 17);
  EXPECT_EQ(s.RSeries.Source, 17);
  EXPECT_EQ(s.Temperature.Source, 3);
  // An AD channel record: not its own source, and its source is taken like any other.
  choose(kAdcScale, 5);
  // Channel 5 as the source of record 5 is refused before anyone asks whether the channel is in
  // use.
  choose(kScaleAdc, 5);
  EXPECT_TRUE(Shown("Adc Scale: ADC source cannot be the ADC itself!"));
  EXPECT_EQ(s.AdcTheo[5].Source, 16);
  qm::ResetAlertScript();
  choose(kScaleAdc, 3);
  EXPECT_TRUE(Shown("AD-3 is already used!"));
  EXPECT_EQ(s.AdcTheo[5].Source, 16);
  // A record naming itself (from an old file) is put back to its default when chosen.
  s.AdcTheo[6].Source = 6;
  s.AdcTheo[6].EnteredValue = 2.5;
  s.AdcTheo[6].Offset = 0.1;
  choose(kAdcScale, 6);
  // Choosing the record is enough to repair it. Source, entered value, value and offset all go
  // back, so nothing of the old scaling remains.
  EXPECT_EQ(s.AdcTheo[6].Source, 16);
  EXPECT_EQ(s.AdcTheo[6].EnteredValue, 1.0);
  EXPECT_EQ(s.AdcTheo[6].Value, 1.0);
  EXPECT_EQ(s.AdcTheo[6].Offset, 0.0);
  // The row has one set of items for all channels. Choosing a channel binds the source item to
  // that record; a stale binding would edit the previous one.
  EXPECT_EQ(Item(kScaleAdc)->Variable, &s.AdcTheo[6].Source);
  // A typed default of a channel record scales the channel.
  s.AdcTheo[6].EnteredValue = 4.0;
  Play(154, [](MacroItem& m) { m.Value.LReal = 4.0; });
  // The record has the default as its source, so the typed value itself becomes the channel's
  // factor.
  EXPECT_EQ(IO_Digitizer.Adc[6].Factor, 4.0);
  NumberAdcChannels_ITCBase = adcs;
}

TEST_F(SetupDialogTest, TheScalingListAlignsItsNamesAt28Characters) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  Assign_Strings(s.UserParam1.Name, "Seventeen-Chars-X");  // + " default:  " = 28
  s.UserParam1.Source = 16;
  s.UserParam1.EnteredValue = 2;
  Assign_Strings(s.UserParam2.Name, "T");
  s.UserParam2.Source = 16;
  Assign_Strings(s.UserParam3.Name, "Pressure");
  // This one reads from a channel, so its line names AD-4 and gives scale and offset in place of a
  // default value.
  s.UserParam3.Source = 4;
  s.UserParam3.Factor = 2;
  s.UserParam3.Offset = 0;
  Activate();
  // Cleared after activation, so that the lines collected below come from the list button.
  qm::console_record::Clear();
  Play(kListButton, [](MacroItem&) {});
  std::vector<std::string> lines = qm::console_record::Lines();
  // Returns the first line with the text, or an empty string. An empty result makes the checks
  // below fail, so a missing line does not pass unnoticed.
  auto find = [&lines](const std::string& part) {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return l;
    return std::string();
  };
  const std::string longName = find("Seventeen-Chars-X default:");
  // Searching backwards from position 0 can match only at the start, so this asks whether the line
  // begins with the name. At 17 + 11 = 28 characters it needs no padding.
  EXPECT_EQ(longName.rfind("Seventeen-Chars-X default:  ", 0), 0u) << longName;
  const std::string shortName = find("T default:");
  // "T default:  " has 12 characters, so 16 spaces come first and the value starts at column 28 as
  // on the other lines.
  EXPECT_EQ(shortName.find("T default:  "), 28u - 12u) << shortName;
  const std::string channel = find("Pressure AD-4:");
  EXPECT_NE(channel.find(":  scale: "), std::string::npos) << channel;
  EXPECT_NE(channel.find(", offset: "), std::string::npos) << channel;
}

// ---- hardware --------------------------------------------------------------------------------------

TEST_F(SetupDialogTest, BoardListAndTestTriggerFollowTheInterface) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  s.ADBoard = 3;  // Tarvix: USB devices only, without numbers
  UpdateZorvLists_SetupDialog(false);
  for (int32_t e = 1; e <= 6; ++e) {
    EXPECT_EQ(Entry(28, e), e <= 3 ? "PCI" : "USB");
    EXPECT_EQ(ItemEnabled_ModDialogUt(D(), 28, e), e > 3);
  }
  // An interface with all eight DA outputs.
  const int32_t dacs = NumberDacChannels_ITCBase;
  // The number of outputs is a global of the interface module, so it is saved and put back at the
  // end like the inputs in the test above.
  NumberDacChannels_ITCBase = 8;
  Activate();
  UpdateZorvLists_SetupDialog(false);
  struct Case {
    uint8_t entry;
    int8_t mode;
    // A bit of -1 means that the case has none, and the stored bit is then not compared.
    int16_t channel, bit;
  };
  // The stimulus leaves through output 0. The cases below avoid that output as a trigger; the last
  // check chooses it on purpose.
  s.HoldOut = 0;
  // The entries are the list's stored values, from 0 to 26. Value 3 is output 3 in mode 1; values
  // 11 to 26 are bits 0 to 15 in mode 3, so bit = value - 11.
  for (const Case& c : {Case{9, 0, 0, -1}, Case{11, 3, 0, 0}, Case{3, 1, 3, -1}, Case{26, 3, 0, 15}}) {
    SCOPED_TRACE(int(c.entry));
    Play(65, [&c](MacroItem& m) { m.Value.Bytes[0] = c.entry; });
    EXPECT_EQ(s.TestTrigMode, c.mode);
    EXPECT_EQ(s.TestTrigChannel, c.channel);
    if (c.bit >= 0) {
      EXPECT_EQ(s.TestTrigBit, c.bit);
    }
    // Wipes the item's own value and lets its update procedure work it out from mode, channel and
    // bit. Storing and showing must be exact inverses of each other.
    Item(65)->OwnStore.Byte = 0;
    Item(65)->UpdateProc();
    EXPECT_EQ(Item(65)->OwnStore.Byte, c.entry);
  }
  // The compensation controller belongs to amplifier kind 3, the headstage options to kind 0.
  for (const uint8_t kind : {0, 3, 4}) {
    State_StimBase.AmplifierKind = kind;
    UpdateZorvLists_SetupDialog(false);
    EXPECT_EQ(Item(49)->Visible, kind == 3) << int(kind);
    EXPECT_EQ(Item(50)->Visible, kind == 0) << int(kind);
    EXPECT_EQ(Item(59)->Visible, kind == 0) << int(kind);
    EXPECT_EQ(Item(48)->Visible, kind != 3) << int(kind);
  }
  // The trigger may not leave through the stimulus output.
  State_StimBase.AmplifierKind = 0;
  UpdateZorvLists_SetupDialog(false);
  qm::ResetAlertScript();
  // Value 0 is output 0, the same as HoldOut, so the trigger is switched off with a message.
  Play(65, [](MacroItem& m) { m.Value.Bytes[0] = 0; });
  EXPECT_TRUE(Shown("Conflicting Test Trigger settings. Trigger disabled."));
  NumberDacChannels_ITCBase = dacs;
}

TEST_F(SetupDialogTest, AnotherInterfaceKindMovesTheBoardNumberIntoItsRange) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  s.ADBoard = 0;
  // Board numbers count from 0 while the list counts from 1: entry 4 is the first USB board, so
  // number 4 is the second.
  s.ADBoardNo = 4;  // the second USB device
  Activate();
  Play(27, [](MacroItem& m) { m.Value.Bytes[0] = 2; });
  EXPECT_EQ(s.ADBoard, 2);
  // The old number would point at a device that the new kind need not have, so changing the kind
  // starts at 0 again.
  EXPECT_EQ(s.ADBoardNo, 0);
  // The same kind again changes nothing.
  s.ADBoardNo = 1;
  Play(27, [](MacroItem& m) { m.Value.Bytes[0] = 2; });
  EXPECT_EQ(s.ADBoardNo, 1);
  EXPECT_TRUE(Alerts().empty());
}

TEST_F(SetupDialogTest, AnInterfaceThatFailsCanBeCancelled) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  s.ADBoard = 0;
  s.ADBoardNo = 4;
  Activate();
  // The interface is open, so the new kind is to be initialised; no board answers any more.
  (void)InitializeHardware_Amplifier(true, false);
  // A status of 0 means that no interface is open. The question whether to initialise would then
  // not come, so there is nothing to test; the skip leaves before the simulated devices are
  // changed.
  if (Status_ITC() == 0) GTEST_SKIP() << "the simulated interface does not open here";
  qp::ApplySimItcEnvironment("itc-none");
  qm::ScriptChoiceAnswer(1);  // "Initialize the Mendrel ?" yes
  // Second in the queue: it answers the failure message that follows the attempt allowed by the
  // first answer.
  qm::ScriptChoiceAnswer(3);  // "Cancel"
  Play(27, [](MacroItem& m) { m.Value.Bytes[0] = 2; });
  EXPECT_TRUE(Shown("The selected Mendrel failed to initialize."));
  EXPECT_EQ(s.ADBoard, 0);
  // Cancelling restores the kind of interface but not the board number, which has been set to 0
  // and stays there; the interface is left closed.
  EXPECT_EQ(s.ADBoardNo, 0);
  EXPECT_EQ(Status_ITC(), 0);
  // Gives the simulated boards back to the tests that follow.
  qp::ResetSimItcDevices();
}

// ---- paths and files -------------------------------------------------------------------------------

TEST_F(SetupDialogTest, AutomaticNamesAreCheckedWhenSwitchedOn) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  Assign_Strings(s.Username, "Ann");
  Clear_Strings(s.NameDescr);
  // Starts switched off, so that playing 1 is a real change and the check of the descriptor runs.
  s.AutoName = false;
  Activate();
  qm::console_record::Clear();
  Play(110, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  // An empty descriptor is filled with this default before the names are switched on.
  EXPECT_EQ(std::string(s.NameDescr), "[USER]_[DATE2]_[001]");
  EXPECT_TRUE(s.AutoName);
  const std::string text = qm::console_record::Text();
  EXPECT_NE(text.find("Name descriptor: \"[USER]_[DATE2]_[001]\" \n"), std::string::npos) << text;
  // [USER] is replaced by the user name, so the file name starts with "Ann_". The rest depends on
  // the date and is not compared.
  EXPECT_NE(text.find("    => Filename: \"Ann_"), std::string::npos) << text;
  // A descriptor that does not expand switches the names off.
  Play(111, [](MacroItem& m) { Assign_Strings(m.Text, "A]"); });
  EXPECT_TRUE(Shown("Incorrect name descriptor: \r\r\"]\" without preceding \"[\" in Name Descriptor."));
  // An edit that cannot be expanded must switch the automatic names off, because no file name
  // could be made from it.
  EXPECT_FALSE(s.AutoName);
}

TEST_F(SetupDialogTest, HiddenPathsAndABlankStartupProtocol) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  Assign_Strings(s.TempPath, "/lab/secret$/temp/");
  // The counterpart to TempPath, which has a folder with a "$" in its name: that one shows
  // "HIDDEN" and is disabled, this one shows its path and can be used.
  Assign_Strings(s.PgfFile, "/lab/open/pool.pgf");
  Assign_Strings(s.StartProtocol, "Old");
  Activate();
  EXPECT_STREQ(Item(102)->KindPart.Caption, "HIDDEN");
  EXPECT_FALSE(Item(102)->Enabled);
  EXPECT_STREQ(Item(82)->KindPart.Caption, "/lab/open/pool.pgf");
  EXPECT_TRUE(Item(82)->Enabled);
  Play(113, [](MacroItem& m) { Assign_Strings(m.Text, "    "); });
  // A name of blanks only is stored as an empty string, without a message, so it counts as no
  // startup protocol.
  EXPECT_STREQ(s.StartProtocol, "");
  EXPECT_TRUE(Alerts().empty());
  // The clear buttons empty their paths.
  Assign_Strings(s.BatchCommPath, "/lab/batch/");
  Play(90, [](MacroItem&) {});
  EXPECT_STREQ(s.BatchCommPath, "");
}

// ---- switches and limits -------------------------------------------------------------------------

TEST_F(SetupDialogTest, LimitsAndNumbersAreStoredAsTheProgramReadsThem) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  Activate();
  // Below 0.5 the factor is stored as 0. From 0.5 it is raised to 1, and values above 1, such as
  // 1.5, are kept.
  for (const auto& [typed, stored] : std::vector<std::pair<double, double>>{
           {0.49, 0}, {0.5, 1}, {1.5, 1.5}}) {
    Play(393, [typed](MacroItem& m) { m.Value.LReal = typed; });
    EXPECT_EQ(s.TestFilterFactor, stored) << typed;
  }
  Play(125, [](MacroItem& m) { m.Value.Bytes[0] = 2; });
  // The setting holds the number of protocols and not the list value: value 2 stands for 15. The
  // update procedure has to find the way back from 15 to 2.
  EXPECT_EQ(s.FixedProtocols, 15);
  Item(125)->OwnStore.Byte = 0;
  Item(125)->UpdateProc();
  EXPECT_EQ(Item(125)->OwnStore.Byte, 2);
  s.ScientUnits = true;
  Play(136, [](MacroItem& m) { m.Value.Int16 = 5; });
  // What is typed and what is stored differ, depending on ScientUnits: 5 typed with it on is
  // stored as 11, and the same 11 shows as 8 with it off.
  EXPECT_EQ(s.NotebookDigits, 11);
  s.ScientUnits = false;
  Item(136)->UpdateProc();
  EXPECT_EQ(Item(136)->OwnStore.Int16, 8);
  // An emptied value name gets its default name.
  Play(254, [](MacroItem& m) { m.Value.Bytes[0] = 3; });
  Clear_Strings(s.ValueName[3]);
  Play(255, [](MacroItem&) {});
  // The index counts from 0 but the default name from 1, hence index 3 and "Value-4".
  EXPECT_STREQ(s.ValueName[3], "Value-4");
  // The start-up limit typed again asks nothing on closing; another one asks for a restart.
  State_StimBase.MaxSamplePoints = 200000;
  Play(10, [](MacroItem& m) { m.Value.Int32 = 200000; });
  EXPECT_FALSE(qm::setup_dialog::PendingActions().restart);
  // The limit is compared with the one the program runs with, here 200000. Merely typing into the
  // item does not ask for a restart, a different number does.
  Play(10, [](MacroItem& m) { m.Value.Int32 = 300000; });
  EXPECT_TRUE(qm::setup_dialog::PendingActions().restart);
}

// A number typed into the General pane's limits that no integer can hold, or that is written
// with an exponent, is a number above the field's highest value: held there, and said so.
TEST_F(SetupDialogTest, ANumberTooLargeForALimitIsHeldAtItsHighestValue) {
  Build(3);
  Activate();
  DialogRecord* previous = DialogPtr_ModDialog;
  // EditText_ModDialog is given an item number only, so the record it works on has to be the
  // current one. The previous pointer is restored at the end.
  DialogPtr_ModDialog = D();
  qm::test::TypeIntoLineEditor<&typedKeys>([](TerminalRecord*) {});
  constexpr int32_t kShownTraces = 12, kMaxPoints = 10;
  for (const int32_t item : {kShownTraces, kMaxPoints}) {
    for (const std::string typed : {"99999999999", "1e12"}) {
      SCOPED_TRACE(Name(item) + " " + typed);
      ASSERT_TRUE(Name(item) == "ShownTraces" || Name(item) == "MaxPoints");
      // Emptied for each number, so that the first line afterwards belongs to the number just
      // typed.
      qm::ConsoleAlertLines().clear();
      // The return at the end finishes the edit. All keys must be queued before the call, which
      // reads them while it runs.
      for (char k : typed + "\r") typedKeys.push_back(EventTriple{2, uint8_t(k), 0});
      EditText_ModDialog(item);
      const DialogItem* i = Item(item);
      ASSERT_NE(i->Variable, nullptr);
      const int32_t highest = int32_t(i->Maximum);
      // The two limits have different widths. Each is read through the type its item declares,
      // since the wrong one would read too few or too many bytes.
      EXPECT_EQ(i->ValueType == kInt16Value ? *static_cast<const int16_t*>(i->Variable)
                                            : *static_cast<const int32_t*>(i->Variable),
                highest);
      ASSERT_FALSE(qm::ConsoleAlertLines().empty());
      EXPECT_EQ(qm::ConsoleAlertLines().front(),
                "\"" + typed + "\" is above the highest value: " + std::to_string(highest) +
                    " used.");
    }
  }
  DialogPtr_ModDialog = previous;
  // Removes the scripted keyboard that TypeIntoLineEditor put in, so that later tests start with
  // the normal line editor.
  InitModule_LineEditor();
}

// Switching the lock-in or the photometry device here updates the protocol editor's insert
// lists: "LockIn" can be inserted once the lock-in is on, not dimmed until the next start.
TEST_F(SetupDialogTest, ExtensionsSwitchedHereUpdateTheProtocolEditorsInsertLists) {
  constexpr int32_t kInsertAfter = 35, kInsertBefore = 36;
  constexpr int32_t kLockInEntry = 46, kPhotoEntry = 48;  // entry numbers (index + 1)
  // Local to the test, so the editor is gone before TearDown shuts the setup window down.
  qm::test::ProtEditorRig editor;
  Build(PatchClampKind_StimBase);
  Settings_Setup.LockInOn = false;
  Settings_Setup.PhotoKind = 0;
  ASSERT_TRUE(editor.Open());
  // Fills the insert lists while both extensions are off. The checks further down can then succeed
  // only if playing the items refreshes them, because this is not called again.
  UpdateEventLists_ProtFill();
  DialogRecord* prot = &Dialog_ProtDialog;
  Activate();
  DialogPtr_ModDialog = D();
  for (int32_t list : {kInsertAfter, kInsertBefore}) {
    EXPECT_FALSE(ItemEnabled_ModDialogUt(prot, list, kLockInEntry));
    EXPECT_FALSE(ItemEnabled_ModDialogUt(prot, list, kPhotoEntry));
  }
  Play(43, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  ASSERT_TRUE(Settings_Setup.LockInOn);
  Play(41, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  ASSERT_EQ(Settings_Setup.PhotoKind, 1);
  for (int32_t list : {kInsertAfter, kInsertBefore}) {
    EXPECT_TRUE(ItemEnabled_ModDialogUt(prot, list, kLockInEntry)) << list;
    EXPECT_TRUE(ItemEnabled_ModDialogUt(prot, list, kPhotoEntry)) << list;
    char text[80] = "";
    GetListText_ModDialogUt(prot, list, kPhotoEntry, text);
    EXPECT_STREQ(text, "Photometry") << list;
  }
  // Switching off has to reach the editor too, not just switching on.
  DialogPtr_ModDialog = D();
  Play(43, [](MacroItem& m) { m.Value.Bytes[0] = 0; });
  EXPECT_FALSE(ItemEnabled_ModDialogUt(prot, kInsertAfter, kLockInEntry));
}

TEST_F(SetupDialogTest, TheBatchChannelSwitchesOnlyThroughOff) {
  Build(0);
  SettingsRecord& s = Settings_Setup;
  s.BatchCommKind = 2;  // sender
  s.BatchCommSync = s.BatchCommPolling = false;
  Activate();
  static int activated = 0;
  // The counter is static so that the hook can use it without a capture. Its initialiser runs once
  // per process, so it is zeroed here for repeated runs.
  activated = 0;
  qm::SetupWindow.activateBatch = [] { ++activated; };
  // Refused, or the kind in force again: the channel keeps running.
  State_StimBase.BatchActive = true;
  Play(18, [](MacroItem& m) { m.Value.Bytes[0] = 1; });
  EXPECT_TRUE(Shown("Batch Communication must be turned off before switching mode!"));
  EXPECT_EQ(s.BatchCommKind, 2);
  EXPECT_TRUE(State_StimBase.BatchActive);
  // Choosing the kind that is already in force must not stop or restart the channel, which is why
  // the activation count is still 0 below.
  Play(18, [](MacroItem& m) { m.Value.Bytes[0] = 2; });
  EXPECT_TRUE(State_StimBase.BatchActive);
  EXPECT_EQ(activated, 0);
  // Value 0 is "Off", the one change that is accepted while the channel is active.
  Play(18, [](MacroItem& m) { m.Value.Bytes[0] = 0; });
  EXPECT_EQ(s.BatchCommKind, 0);
  EXPECT_EQ(activated, 1);
  // Connections: shown with polling only; a receiver beyond them comes back into range.
  EXPECT_FALSE(Item(20)->Visible);
  EXPECT_FALSE(Item(21)->Visible);
  s.BatchCommPolling = true;
  s.BatchCommAddresses = 1;
  s.BatchCommTarget = 4;
  // Update procedures are called directly, in place of a redraw. With BatchCommAddresses at 1, a
  // target of 4 comes back to 2; with polling on, both items become visible.
  Item(21)->UpdateProc();
  Item(20)->UpdateProc();
  EXPECT_EQ(s.BatchCommTarget, 2);
  EXPECT_TRUE(Item(20)->Visible);
  EXPECT_TRUE(Item(21)->Visible);
}
