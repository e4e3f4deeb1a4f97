/*
 * Checks what a reset of the global settings record leaves in it, how window places travel between
 * the settings and open dialogs, and how stored file paths are repaired. The code under test works
 * on globals, so the first fixture puts these in a known state before each test; the second adds a
 * small folder tree and captures console text and alert counts. A test usually sets the program
 * kind, calls the reset, changes a few fields and calls one routine. The kind must be set before
 * the reset, which chooses its defaults by it. Positions are compared relative to the top border,
 * as this differs between systems.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "Calculator.h"
#include "Chirp.h"
#include "ControlDialog.h"
#include "IOControls.h"
#include "IOFiles.h"
#include "IconWindow.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "MacEnv.h"
#include "MarkerDialog.h"
#include "ModColorPicker.h"
#include "ModDialogTools.h"
#include "OnlineDialog.h"
#include "OsciDialog.h"
#include "ParserDialog.h"
#include "PgfDialog.h"
#include "Photometry.h"
#include "ProtDialog.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "SetupProcs.h"
#include "ShowPulsed.h"
#include "SolChanger.h"
#include "SolFile.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Shell.h"
#include "TermWindow.h"
#include "TreeDialog.h"
#include "TreeProcs.h"

namespace {

// The pointers lead to the global dialog records themselves, so clearing through them closes the
// real dialogs. A dialog missing from this list would carry its open state from one test into the
// next.
std::vector<DialogRecord*> TableDialogs() {
  return {&Dialog_Photometry,
          &Dialog_SolFile,
          &Dialog_OsciDialog,
          &Dialog_ControlDialog,
          &Dialog_ProtDialog,
          &GraphDialog1_OnlineDialog,
          &GraphDialog2_OnlineDialog,
          &Dialog_SetupDialog,
          &Dialog_PgfDialog,
          &Dialog_OnlineDialog,
          &Dialog_IOControls,
          &Dialog_ShowPulsed,
          &Dialog_LockIn,
          &Dialog_Chirp,
          &Dialog_MarkerDialog,
          &Dialog_IconWindow,
          &Dialog_Calculator,
          &Dialog_ParserDialog,
          &Dialog_SolChanger,
          &Dialog_TreeDialog};
}

class SetupProcsTest : public ::testing::Test {
protected:
  // A failed assertion here keeps the test body from running, so no test goes on with the wrong
  // current folder.
  void SetUp() override {
    ProgramKind_StimBase = 3;
    AmplOnly_StimBase = false;
    State_StimBase = {};
    ScreenFactor_MacEnv = 1.0;
    DialogPtr_Amplifier = nullptr;
    // A cleared record counts as closed, and the place routines then leave that window's stored
    // place alone.
    for (DialogRecord* d : TableDialogs())
      *d = {};
    InitModule_TermWindow();
    qm::console_record::Clear();
    StubBigAlerts_Alert = 0;
    char here[256];
    // strncpy writes no terminator when the path has 255 bytes or more, so the last byte is set by
    // hand.
    std::strncpy(here, dir.path().c_str(), 255);
    here[255] = 0;
    ASSERT_TRUE(SetDirectory_IOFiles(here, 255));
  }
  // Some tests change the factor to 1.25 or 2.0. TearDown also runs after a failed assertion, so
  // the changed factor does not reach other tests in the same process.
  void TearDown() override { ScreenFactor_MacEnv = 1.0; }

  qm::test::TempDir dir;
};

// Returns a reference, so an assignment through S() changes the global record that the routines
// under test read.
SettingsRecord& S() {
  return Settings_Setup;
}

// ---- defaults --------------------------------------------------------------------------------

TEST_F(SetupProcsTest, FullResetKind3PlacesOscilloscopeAndNotebook) {
  // The argument false asks for the full reset; true keeps the hardware choices.
  InitSettings_SetupProcs(false);
  const int T = TopBorder_SetupProcs();
  EXPECT_EQ(T, TopOrigin_ModDialogTools());

  // The windows adjoin. The tree takes 0 to 239, the oscilloscope starts at 240, and 240 + 367 + 1
  // = 608 is where the first graph starts.
  EXPECT_EQ(S().OsciLeft, 240);
  EXPECT_EQ(S().OsciTop, T);
  EXPECT_EQ(S().OsciWidth, 367);
  EXPECT_EQ(S().OsciHeight, 307);
  EXPECT_TRUE(S().OsciShow);
  EXPECT_EQ(S().NotebookWDescr.Left, 0);
  EXPECT_EQ(S().NotebookWDescr.Right, 367);
  // 330 is the upper row's height of 307 plus a gap of 23. The notebook is 453 - 330 = 123 high,
  // like the second graph beside it, and the control window follows after another 23, at 476.
  EXPECT_EQ(S().NotebookWDescr.Top, T + 330);
  EXPECT_EQ(S().NotebookWDescr.Bottom, T + 453);
  if (T == 40) { // the acceptance figures, for a 18-pixel menu bar
    EXPECT_EQ(S().NotebookWDescr.Top, 370);
    EXPECT_EQ(S().NotebookWDescr.Bottom, 493);
  }

  // The rest of the kind-3 layout.
  EXPECT_FALSE(S().AmplShow);
  EXPECT_FALSE(S().ShowPgfLeaks);
  EXPECT_EQ(S().CtrlTop, T + 476);
  EXPECT_EQ(S().ProtTop, T + 51);
  // The four numbers are compared as one vector, so a failure shows the whole rectangle at once.
  EXPECT_EQ((std::vector<int>{S().TreeLeft, S().TreeTop, S().TreeWidth, S().TreeHeight}),
            (std::vector<int>{0, T, 239, 307}));
  EXPECT_EQ((std::vector<int>{S().Graph1Left, S().Graph1Top, S().Graph1Width, S().Graph1Height}),
            (std::vector<int>{608, T, 247, 307}));
  // The second graph starts at the notebook's right edge, 367, and ends at 367 + 488 = 855, just
  // where the first graph ends (608 + 247).
  EXPECT_EQ((std::vector<int>{S().Graph2Left, S().Graph2Top, S().Graph2Width, S().Graph2Height}),
            (std::vector<int>{367, T + 330, 488, 123}));
  EXPECT_TRUE(S().Graph2Show);
  EXPECT_EQ(S().IOParamLeft, 616);
  EXPECT_EQ(S().IOParamTop, T + 335);
  EXPECT_TRUE(S().IOParamShow);
  EXPECT_EQ(S().FrameWDescr.Top, 0);
  EXPECT_EQ(S().FrameWDescr.Right, 0);
}

TEST_F(SetupProcsTest, TraceColoursRepeatAndTraceBuffersTakePaletteColours) {
  InitSettings_SetupProcs(false);
  RGBColor black{0, 0, 0};
  // The repeat has no single step: slot 9 repeats slot 2, while slots 16 and 32 repeat slot 1.
  EXPECT_EQ(S().TraceRGB[0], black);
  EXPECT_EQ(S().TraceRGB[16], S().TraceRGB[1]);
  EXPECT_EQ(S().TraceRGB[16], black);
  EXPECT_EQ(S().TraceRGB[9], S().TraceRGB[2]);
  EXPECT_EQ(S().TraceRGB[9], Red_Graphics);
  EXPECT_EQ(S().TraceRGB[4].green, 45900);
  EXPECT_EQ(S().TraceRGB[5].green, 45900);
  EXPECT_EQ(S().TraceRGB[32], S().TraceRGB[1]);

  // Palette numbers for the slots 33 to 36, in that order.
  const int buffers[4] = {13, 14, 10, 1};
  for (int i = 0; i < 4; ++i) {
    RGBColor expected;
    WIN32sIndexToColor_ModColorPicker(buffers[i], expected);
    EXPECT_EQ(S().TraceRGB[33 + i], expected) << "slot " << 33 + i;
  }
  // Palette 13 is magenta, 1 dark red.
  EXPECT_EQ(S().TraceRGB[33], (RGBColor{65535, 0, 65535}));
  EXPECT_EQ(S().TraceRGB[36], (RGBColor{32768, 0, 0}));

  // A dimmed colour is the mean of the colour and white, rounded down: 32768 gives (32768 + 65535)
  // / 2 = 49151, and 0 gives 32767. Black is the exception and becomes the lighter grey 48059
  // instead of 32767.
  EXPECT_EQ(S().DimmedTraceRGB[1], (RGBColor{48059, 48059, 48059}));
  EXPECT_EQ(S().DimmedTraceRGB[36], (RGBColor{49151, 32767, 32767}));
  EXPECT_EQ(S().DimmedTraceRGB[2], (RGBColor{65535, 32767, 32767}));
}

TEST_F(SetupProcsTest, FullResetFillsRecordDefaults) {
  // Filled with a pattern first, so that a field the reset forgets shows up as garbage and not as
  // a default left by an earlier reset.
  std::memset(&Settings_Setup, 0x5A, sizeof Settings_Setup);
  InitSettings_SetupProcs(false);
  EXPECT_STREQ(S().CONFIGURATION, "Quellmar");
  EXPECT_EQ(S().FileVersion, 949);
  EXPECT_TRUE(S().NeverStored);
  EXPECT_EQ(S().FileOS, 2);
  EXPECT_EQ(S().NextMaxSamplePoints, 500000);
  EXPECT_EQ(S().MaxStimTraces, 5);
  EXPECT_EQ(S().ActiveAmpl, 10);
  EXPECT_EQ(S().AmplBoards, 1);
  // Kind 3 adjustments.
  EXPECT_TRUE(S().BreakStore);
  EXPECT_TRUE(S().Elec3Mode);
  EXPECT_TRUE(S().HideCompItems);
  EXPECT_DOUBLE_EQ(S().TestVScale, 1.0);
  EXPECT_EQ(S().TestVavarMode, 0);
  EXPECT_FALSE(S().SubtractLeak);
  EXPECT_FALSE(S().FreezeZeroLine);
  // Per-slot display arrays.
  EXPECT_EQ(S().DrawKind[0], 0x0005);
  // Slot 1 has the bit 0x0400 in addition to the value that slots 0 and 36 share.
  EXPECT_EQ(S().DrawKind[1], 0x0405);
  EXPECT_EQ(S().DrawKind[36], 0x0005);
  // Both ends fit the index minus one, so slot 0 holds -1.
  EXPECT_EQ(S().TcEnumerator[0], -1);
  EXPECT_EQ(S().TcEnumerator[36], 35);
  EXPECT_DOUBLE_EQ(S().FixedYmax[20], 1.0);
  EXPECT_DOUBLE_EQ(S().AutoGain[32], 1.0);
  // Names and switches.
  EXPECT_STREQ(S().TestSeries[0], "TestSeries");
  // The first name has no number and the second ends in 2, so index 7 gives 8. The value names
  // count from 1 too, but the channel names further down count from 0.
  EXPECT_STREQ(S().TestSeries[1], "TestSeries2");
  EXPECT_STREQ(S().TestSeries[7], "TestSeries8");
  EXPECT_STREQ(S().ValueName[0], "Value-1");
  EXPECT_STREQ(S().ValueName[31], "Value-32");
  EXPECT_STREQ(S().NameDescr, "[USER]_[DATE2]_[001]");
  EXPECT_STREQ(S().Username, "Username");
  EXPECT_STREQ(S().ASCIISeparator, ", ");
  EXPECT_EQ(S().WindowSwitch[78], 3);
  EXPECT_EQ(S().WindowSwitch[71], 3);
  EXPECT_EQ(S().WindowSwitch[79], 0);
  EXPECT_EQ(S().ShownTraces, 16);
  EXPECT_EQ(S().ShowAdcs, 0xFFFF);
  EXPECT_EQ(S().NotebookWDescr.Size, 10);
  EXPECT_EQ(S().TreeFontSize, 10);
  EXPECT_EQ(S().TreeFont, Paladino_Graphics);
  EXPECT_EQ(S().CCTestVavar, 0);
  EXPECT_EQ(S().PrinterParams.Across, 3);
  EXPECT_TRUE(S().PrinterParams.PrintFrame);
  EXPECT_EQ(S().GLPParams[100], 0);
  EXPECT_EQ(S().CRC, 0u);
  // Gain lookup tables and the I/O channel table.
  EXPECT_DOUBLE_EQ(IO_Digitizer.AdcTables[15].Factor, 1.0);
  EXPECT_FALSE(IO_Digitizer.DacTables[0].Loaded);
  EXPECT_STREQ(IO_Digitizer.Adc[3].Name, "Adc-3");
  EXPECT_STREQ(IO_Digitizer.Dac[7].Name, "Dac-7");
  EXPECT_EQ(IO_Digitizer.Adc[3].DisplayDigits, 3);
}

TEST_F(SetupProcsTest, KeepHardwareKeepsAmplifierBoardAndGain) {
  InitSettings_SetupProcs(false);
  // The values set here differ from the defaults (amplifier 10, gain 1.0, bandwidth 10000, left
  // edge 240), so a kept field can be told from a reset one.
  S().ActiveAmpl = 4;
  S().ADBoard = 2;
  S().IGain.Value = 5e-10;
  S().IGain.EnteredValue = 5e-10;
  S().Bandwidth.Value = 2900.0;
  S().OsciLeft = 999;
  InitSettings_SetupProcs(true);
  EXPECT_EQ(S().ActiveAmpl, 4);
  EXPECT_EQ(S().ADBoard, 2);
  EXPECT_DOUBLE_EQ(S().IGain.Value, 5e-10);
  EXPECT_DOUBLE_EQ(S().Bandwidth.Value, 2900.0);
  EXPECT_EQ(S().OsciLeft, 240); // everything else is reset
  // Amplifier 4 reports its parameters.
  EXPECT_EQ(S().IGain.Source, 17);
  EXPECT_EQ(S().CSlow.Source, 17);
  EXPECT_EQ(S().RSeries.Source, 17);
  EXPECT_EQ(S().Temperature.Source, 16);
}

TEST_F(SetupProcsTest, AmplifierOnlyKind2HidesOscilloscopeAndPutsControlAtLeftEdge) {
  // Both globals must be set before the reset, which reads them to choose the layout. The next
  // test's SetUp puts them back.
  ProgramKind_StimBase = 2;
  AmplOnly_StimBase = true;
  InitSettings_SetupProcs(false);
  EXPECT_FALSE(S().OsciShow);
  EXPECT_EQ(S().CtrlLeft, 0);
  EXPECT_FALSE(S().CtrlShow);
  EXPECT_TRUE(S().AmplShow);
  EXPECT_EQ(S().AmplWindMode, 2);
  EXPECT_EQ(S().WindowSwitch[79], 1);
  EXPECT_EQ(S().WindowSwitch[78], 0);
  EXPECT_FALSE(S().TermWasVisible);
  EXPECT_FALSE(S().LockInOn);
  EXPECT_FALSE(S().BackgroundEnabled);
  EXPECT_FALSE(S().TreeShow);
}

TEST_F(SetupProcsTest, Kind2NotebookAndControlFollowTheOscilloscopeAndGraph) {
  ProgramKind_StimBase = 2;
  InitSettings_SetupProcs(false);
  const int T = TopBorder_SetupProcs();
  EXPECT_EQ(S().OsciLeft, 475);
  // The right edge is shared with the notebook: 475 + 393 = 868, and 868 - 638 gives a left edge
  // of 230.
  EXPECT_EQ(S().CtrlLeft, 475 + 393 - 638);
  // The sum is T + 486, which is 5 below the notebook's bottom at T + 481.
  EXPECT_EQ(S().CtrlTop, T + 184 + 279 + 23);
  EXPECT_EQ(S().NotebookWDescr.Left, 475);
  EXPECT_EQ(S().NotebookWDescr.Right, 475 + 393);
  EXPECT_EQ(S().NotebookWDescr.Bottom, T + 307 + 174);
  EXPECT_TRUE(S().AutoFilter);
  EXPECT_TRUE(S().SkipTimeRangeCheck);
  EXPECT_TRUE(S().LockInOn);
}

// The full reset clears the record after the lock-in's module initialisation gave its part the
// defaults: the part gets them again, so that a configuration stored from it (the first start's,
// with the lock-in off) is one the next start accepts with every lock-in value in it, a mode set
// in the file among them. The reset that keeps the hardware leaves the part as the user set it.
TEST_F(SetupProcsTest, FullResetGivesTheLockInPartDefaultsTheStartAccepts) {
  const struct {
    ProgramKind kind;
    uint8_t mode, calibration;
  } kinds[] = {{PatchClampKind_StimBase, 0, 0}, {BoardOnlyKind_StimBase, 4, 2}};
  for (const auto& k : kinds) {
    SCOPED_TRACE("program kind " + std::to_string(k.kind));
    ProgramKind_StimBase = k.kind;
    // Spoils only the lock-in part, so the values checked below must have been written by this
    // reset.
    std::memset(S().LockInSettings, 0x5A, sizeof S().LockInSettings);
    InitSettings_SetupProcs(false);
    // The settings record holds the lock-in part as a plain block, which is read here through its
    // own type.
    const LockInSettings& l = *reinterpret_cast<const LockInSettings*>(S().LockInSettings);
    EXPECT_STREQ(l.LockIn_ID, "LockIn2");
    // The lock-in part repeats the amplifier of the main record, so the two must agree after a
    // reset.
    EXPECT_EQ(l.LockIn_AmplType, S().ActiveAmpl);
    EXPECT_EQ(l.LockIn_LMode, k.mode);
    EXPECT_EQ(l.LockIn_Calibration, k.calibration);
    EXPECT_DOUBLE_EQ(l.LockIn_ManualAttenuation, 1.0);
    EXPECT_DOUBLE_EQ(l.LockIn_YRange_CM, 4e-11);
    EXPECT_EQ(l.LockIn_AmplifierSet, 0xFFFF);

    // A mode the file sets is kept when the lock-in starts.
    LockInPtr_LockInCalc->LockIn_LMode = 1;
    Initialize_LockInCalc(false);
    EXPECT_EQ(LockInPtr_LockInCalc->LockIn_LMode, 1);
    // Mode 1 is the default of neither kind (0 and 4), so a reset that wrote the defaults again
    // would be noticed here.
    InitSettings_SetupProcs(true);
    EXPECT_EQ(LockInPtr_LockInCalc->LockIn_LMode, 1);
  }
}

// ---- parameter tables ------------------------------------------------------------------------

TEST_F(SetupProcsTest, ParameterNamesUnitsAndValuesByKind) {
  InitSettings_SetupProcs(false);
  EXPECT_DOUBLE_EQ(S().IGain.Value, 1.0); // kind 3
  EXPECT_STREQ(S().RSeries.Name, "R-Series");
  EXPECT_STREQ(S().RSeries.Unit, " \xBD");
  EXPECT_STREQ(S().LockInExtPhase.Unit, "\xA1");
  EXPECT_TRUE(S().PipetteResistance.Shown);
  EXPECT_TRUE(S().SealResistance.Shown);
  EXPECT_DOUBLE_EQ(S().Temperature.EnteredValue, 20.0);
  EXPECT_DOUBLE_EQ(S().Bandwidth.Value, 10000.0);
  EXPECT_EQ(S().Bandwidth.LastShownValue, -DBL_MAX);
  EXPECT_EQ(S().IGain.Source, 16); // no amplifier chosen
  EXPECT_STREQ(S().UserParam1.Name, "User_1");
  EXPECT_STREQ(S().UserParam10.Name, "User_10");
  EXPECT_STREQ(S().AdcTheo[3].Name, "Adc-3");
  EXPECT_DOUBLE_EQ(S().AdcTheo[3].Value, 1.0);
  EXPECT_EQ(S().AdcTheo[3].Source, 16);
  EXPECT_STREQ(S().DacTheo[2].Name, "Dac-2");
  EXPECT_EQ(S().DacTheo[2].ScaleMode, 0);
  EXPECT_EQ(S().HoldOut, 3);
  EXPECT_EQ(S().CurrentIn, 6);
  EXPECT_EQ(S().VoltageIn, 5);
  for (bool v : S().AmplVisible)
    EXPECT_TRUE(v);

  // The kind is read only when the tables are filled, so each change of kind needs a new reset
  // before the values are checked.
  ProgramKind_StimBase = 0;
  InitSettings_SetupProcs(false);
  EXPECT_DOUBLE_EQ(S().IGain.Value, 1e-9);

  ProgramKind_StimBase = 2;
  InitSettings_SetupProcs(false);
  // Kind 2 uses the same fields for other quantities: what is SealResistance in the record carries
  // the name and unit of an electrode area. Code that uses the field must not rely on its C++ name
  // alone.
  EXPECT_STREQ(S().CellPotential.Name, "OCP");
  EXPECT_TRUE(S().CellPotential.Shown);
  EXPECT_STREQ(S().SealResistance.Name, "ElectrodeArea");
  EXPECT_STREQ(S().SealResistance.Unit, "cm2");
  EXPECT_DOUBLE_EQ(S().SealResistance.Value, 1.0);
  EXPECT_STREQ(S().GLeak.Unit, "");
}

TEST_F(SetupProcsTest, AdcLookupTablesAreClearedOnlyWhenAsked) {
  InitSettings_SetupProcs(false);
  std::strcpy(S().AdcTheo[5].LookupTable, "gain.lut");
  std::strcpy(S().SealResistance.LookupTable, "seal.lut");
  std::strcpy(S().CSlow.LookupTable, "cslow.lut");
  // With false, both calls fill in the names and values again but keep the lookup tables of the
  // channels and of SealResistance. The table of CSlow is cleared all the same.
  InitAdcAndDac_SetupProcs(false);
  InitParams_SetupProcs(false);
  EXPECT_STREQ(S().AdcTheo[5].LookupTable, "gain.lut");
  EXPECT_STREQ(S().SealResistance.LookupTable, "seal.lut");
  EXPECT_STREQ(S().CSlow.LookupTable, "");
  InitAdcAndDac_SetupProcs(true);
  EXPECT_STREQ(S().AdcTheo[5].LookupTable, "");
}

TEST_F(SetupProcsTest, AmplifierSourcesByKindAndAmplifier) {
  // One row for each combination, with the expected Source of three parameters. Gain and bandwidth
  // go together in these rows, but CSlow can differ: with kind 3, amplifier 0 supplies the first
  // two only and amplifier 6 all three.
  struct Case {
    int kind;
    int ampl;
    int igain, bandwidth, cslow;
  } cases[] = {
      {3, 10, 16, 16, 16}, {3, 0, 17, 17, 16}, {3, 6, 17, 17, 17},
      {2, 1, 17, 17, 16},  {2, 2, 16, 16, 16}, {0, 7, 16, 16, 16},
  };
  for (const Case& c : cases) {
    ProgramKind_StimBase = c.kind;
    // The reset has to come first because it sets ActiveAmpl itself (to 10 for kind 3). The
    // amplifier is then changed, and InitParams works out the sources again.
    InitSettings_SetupProcs(false);
    S().ActiveAmpl = uint8_t(c.ampl);
    InitParams_SetupProcs(false);
    EXPECT_EQ(S().IGain.Source, c.igain) << c.kind << "/" << c.ampl;
    EXPECT_EQ(S().Bandwidth.Source, c.bandwidth) << c.kind << "/" << c.ampl;
    EXPECT_EQ(S().CSlow.Source, c.cslow) << c.kind << "/" << c.ampl;
  }
}

// ---- window places ---------------------------------------------------------------------------

// Creates a window the way the dialog framework does: the place scaled by the screen factor.
void OpenAt(DialogRecord& d, int left, int top, int width, int height, bool shown = true) {
  // The arguments are a corner and a size, but Rect wants top, left, bottom, right: 100, 120, 300,
  // 200 becomes {120, 100, 320, 400}. The casts are needed because braces do not allow narrowing
  // from int.
  Rect r{int16_t(top), int16_t(left), int16_t(top + height), int16_t(left + width)};
  ScaleCoords_ModDialogTools(r, ScreenFactor_MacEnv);
  d.Open = true;
  d.Shown = shown;
  d.Drawable = shown;
  // The record takes the edges after scaling, as an open window has them, while the settings hold
  // the unscaled place.
  d.WindowPlace = WindowParameters{r.top, r.left, r.bottom, r.right, 0, 0};
}

// Opens every window of the table from the places in the settings.
void OpenAllFromSettings() {
  SettingsRecord& s = Settings_Setup;
  OpenAt(Dialog_Photometry, s.PhotoLeft, s.PhotoTop, s.PhotoWidth, s.PhotoHeight);
  // Windows without a stored size are opened with a fixed one. These numbers have no field to go
  // to, so they do not affect the comparison of places.
  OpenAt(Dialog_SolFile, s.SolLeft, s.SolTop, 300, 200);
  OpenAt(Dialog_OsciDialog, s.OsciLeft, s.OsciTop, s.OsciWidth, s.OsciHeight);
  OpenAt(Dialog_ControlDialog, s.CtrlLeft, s.CtrlTop, s.CtrlWidth, s.CtrlHeight);
  OpenAt(Dialog_ProtDialog, s.ProtLeft, s.ProtTop, s.ProtWidth, s.ProtHeight);
  OpenAt(GraphDialog1_OnlineDialog, s.Graph1Left, s.Graph1Top, s.Graph1Width, s.Graph1Height);
  OpenAt(GraphDialog2_OnlineDialog, s.Graph2Left, s.Graph2Top, s.Graph2Width, s.Graph2Height);
  OpenAt(Dialog_SetupDialog, s.SetupLeft, s.SetupTop, 500, 400);
  OpenAt(Dialog_PgfDialog, s.PgfLeft, s.PgfTop, 500, 400);
  OpenAt(Dialog_OnlineDialog, s.OnlineLeft, s.OnlineTop, 500, 400);
  OpenAt(Dialog_IOControls, s.IOParamLeft, s.IOParamTop, 200, 150);
  OpenAt(Dialog_ShowPulsed, s.ShowParamLeft, s.ShowParamTop, 200, 150);
  OpenAt(Dialog_LockIn, s.LockInLeft, s.LockInTop, 200, 150);
  OpenAt(Dialog_Chirp, s.ChirpLeft, s.ChirpTop, 200, 150);
  OpenAt(Dialog_MarkerDialog, s.MarkerLeft, s.MarkerTop, 200, 150);
  OpenAt(Dialog_IconWindow, s.IconLeft, s.IconTop, s.IconWidth, s.IconHeight);
  OpenAt(Dialog_Calculator, s.CalculatorLeft, s.CalculatorTop, s.CalculatorWidth, 120);
  OpenAt(Dialog_ParserDialog, s.ParserLeft, s.ParserTop, s.ParserWidth, 120);
  OpenAt(Dialog_SolChanger, s.SolChangerLeft, s.SolChangerTop, 200, 150);
  OpenAt(Dialog_TreeDialog, s.TreeLeft, s.TreeTop, s.TreeWidth, s.TreeHeight);
  const WindowDescriptor& n = s.NotebookWDescr;
  // The notebook is stored as four edges and not as a corner with a size, so it cannot go through
  // OpenAt.
  Rect r{n.Top, n.Left, n.Bottom, n.Right};
  ScaleCoords_ModDialogTools(r, ScreenFactor_MacEnv);
  // Without a console line store the notebook only keeps the place it was given.
  TextBuffer store = List_Shell;
  List_Shell = nullptr;
  // Only the edges have been scaled; font and size are passed on as stored.
  Install_TermWindow(WindowParameters{r.top, r.left, r.bottom, r.right, n.Font, n.Size}, false);
  List_Shell = store;
}

// The stored place of every window, in a comparable form.
std::vector<int> Places() {
  // The result is a copy, so it still holds the old places after the record has changed. The show
  // flags are left out and have to be checked separately.
  const SettingsRecord& s = Settings_Setup;
  const WindowDescriptor& n = s.NotebookWDescr;
  return {s.PhotoLeft,
          s.PhotoTop,
          s.PhotoWidth,
          s.PhotoHeight,
          s.SolLeft,
          s.SolTop,
          s.OsciLeft,
          s.OsciTop,
          s.OsciWidth,
          s.OsciHeight,
          s.CtrlLeft,
          s.CtrlTop,
          s.CtrlWidth,
          s.CtrlHeight,
          s.ProtLeft,
          s.ProtTop,
          s.ProtWidth,
          s.ProtHeight,
          s.Graph1Left,
          s.Graph1Top,
          s.Graph1Width,
          s.Graph1Height,
          s.Graph2Left,
          s.Graph2Top,
          s.Graph2Width,
          s.Graph2Height,
          s.SetupLeft,
          s.SetupTop,
          s.PgfLeft,
          s.PgfTop,
          s.OnlineLeft,
          s.OnlineTop,
          s.IOParamLeft,
          s.IOParamTop,
          s.ShowParamLeft,
          s.ShowParamTop,
          s.LockInLeft,
          s.LockInTop,
          s.ChirpLeft,
          s.ChirpTop,
          s.MarkerLeft,
          s.MarkerTop,
          s.IconLeft,
          s.IconTop,
          s.IconWidth,
          s.IconHeight,
          s.CalculatorLeft,
          s.CalculatorTop,
          s.CalculatorWidth,
          s.ParserLeft,
          s.ParserTop,
          s.ParserWidth,
          s.SolChangerLeft,
          s.SolChangerTop,
          s.TreeLeft,
          s.TreeTop,
          s.TreeWidth,
          s.TreeHeight,
          n.Top,
          n.Left,
          n.Bottom,
          n.Right,
          n.Font,
          n.Size};
}

// The settings store's pass: places read back before the file is written, then the pass
// that follows the writing.
void Store() {
  // The order matters: true takes the places from the open windows, false is the pass after
  // writing. Places are compared after both, not between them.
  ScaleAllDialogPos_44(true);
  ScaleAllDialogPos_44(false);
}

TEST_F(SetupProcsTest, StoringAndReloadingTenTimesWithScreenFactorKeepsEveryPlace) {
  InitSettings_SetupProcs(false);
  // Odd values make rounding at 1.25 matter.
  S().OsciLeft = 241;
  S().OsciTop = int16_t(TopBorder_SetupProcs() + 3);
  S().OsciWidth = 367;
  S().ProtWidth = 621;
  S().MarkerLeft = 7;
  S().MarkerTop = 61;
  // At this factor 241 becomes 301.25, which a whole-number edge cannot hold. From 301 the way
  // back gives 240.8, which must end as 241; cutting off the fraction would lose a pixel in every
  // round.
  ScreenFactor_MacEnv = 1.25;
  const std::vector<int> before = Places();

  // Each round starts from the places the round before left and is compared with the first
  // snapshot, so a small error that adds up cannot hide.
  for (int round = 0; round < 10; ++round) {
    OpenAllFromSettings();
    // The protocol editor is closed when the settings are stored and opened again later.
    Dialog_ProtDialog.Open = false;
    Store();
    // Stops at the first difference, since later rounds would start from places that are already
    // wrong.
    ASSERT_EQ(Places(), before) << "round " << round;
    EXPECT_FALSE(S().ProtShow);
    EXPECT_TRUE(S().OsciShow);
    // The dialogs are cleared so that the next round can take its places only from the settings.
    for (DialogRecord* d : TableDialogs())
      *d = {};
  }
}

TEST_F(SetupProcsTest, ReadingAtFactorOneGivesTheWindowRectangle) {
  InitSettings_SetupProcs(false);
  OpenAt(Dialog_OsciDialog, 100, 120, 300, 200);
  bool show = false;
  int16_t l = 0, t = 0, w = 0, h = 0;
  // True reads the window into the variables, which start at 0, so the numbers can only come from
  // the window. The opposite direction below must leave them unchanged at factor 1.
  ScaleDialogPos_SetupProcs(&Dialog_OsciDialog, true, l, t, w, h, show);
  EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{100, 120, 300, 200}));
  EXPECT_TRUE(show);
  ScaleDialogPos_SetupProcs(&Dialog_OsciDialog, false, l, t, w, h, show);
  EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{100, 120, 300, 200}));
}

TEST_F(SetupProcsTest, ClosedWindowKeepsPlaceAndIsNotShown) {
  InitSettings_SetupProcs(false);
  // The dialog was cleared in SetUp and so is closed. The numbers are arbitrary but all different,
  // so an overwritten or swapped one is seen.
  int16_t l = 11, t = 22, w = 33, h = 44;
  bool show = true;
  ScaleDialogPos_SetupProcs(&Dialog_LockIn, true, l, t, w, h, show);
  EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{11, 22, 33, 44}));
  EXPECT_FALSE(show);

  // A hidden but open window stores its place with show FALSE.
  OpenAt(Dialog_Chirp, 50, 60, 70, 80, false);
  ScaleDialogPos_SetupProcs(&Dialog_Chirp, true, l, t, w, h, show);
  EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{50, 60, 70, 80}));
  EXPECT_FALSE(show);
}

TEST_F(SetupProcsTest, ScalingByTwoIsRelativeToTheTopOrigin) {
  ScreenFactor_MacEnv = 2.0;
  const int origin = TopBorder_SetupProcs();
  // Only the distance below the origin is scaled: origin + 10 becomes origin + 20, not 2 * origin
  // + 20. The left edge, width and height are simply doubled.
  int16_t l = 10, t = int16_t(origin + 10), w = 100, h = 50;
  bool show = true;
  ScaleDialogPos_SetupProcs(nullptr, false, l, t, w, h, show);
  EXPECT_EQ((std::vector<int>{l, t, w, h}), (std::vector<int>{20, origin + 20, 200, 100}));
}

TEST_F(SetupProcsTest, CalculatorHeightAndParserShowAreNeverStored) {
  InitSettings_SetupProcs(false);
  OpenAllFromSettings();
  // Both windows are opened again with sizes unlike those used before. The calculator's width has
  // a field and must arrive as 90; its height of 333 and the solution window's size have none.
  OpenAt(Dialog_Calculator, 5, 60, 90, 333);
  OpenAt(Dialog_SolFile, 77, 88, 444, 555);
  // An open solution window must not switch this flag on or off, so its value is kept for
  // comparison after the pass.
  const bool solBaseOn = S().SolBaseOn;
  ScaleAllDialogPos_44(true);
  EXPECT_EQ(S().CalculatorWidth, 90);
  EXPECT_EQ(S().SolLeft, 77);
  EXPECT_EQ(S().SolTop, 88);
  EXPECT_EQ(S().SolBaseOn, solBaseOn);
  EXPECT_TRUE(S().CalculatorShow);
}

// ---- file paths ------------------------------------------------------------------------------

class SetupPathsTest : public SetupProcsTest {
protected:
  void SetUp() override {
    // The framework calls only the most derived SetUp, so the base version has to be called by
    // hand. It must come first, because it sets another current folder, which App then replaces.
    SetupProcsTest::SetUp();
    // App serves as the application's folder, with Data beside it and Home as the user's folder.
    // The names Gone and Nowhere used in the tests are not created, so they stand for missing
    // folders.
    std::filesystem::create_directories(dir.file("App"));
    std::filesystem::create_directories(dir.file("Data"));
    std::filesystem::create_directories(dir.file("Home/eq"));
    App(dir.file("App"));
    InitSettings_SetupProcs(false);
    // The folder is set again after the reset, so every test starts in App whatever the reset did
    // to it. Messages and alerts are cleared last, so that the tests count only their own.
    App(dir.file("App"));
    qm::console_record::Clear();
    StubBigAlerts_Alert = 0;
  }
  // The assertion needs a function that returns void, and when it fails it leaves only this
  // function, not the caller.
  static void App(const std::string& folder) {
    char p[256];
    std::snprintf(p, sizeof p, "%s", folder.c_str());
    ASSERT_TRUE(SetDirectory_IOFiles(p, 255));
  }
  // The parameter type accepts only fields of 256 bytes, so sizeof gives the real field size and
  // not that of a pointer. Longer text is cut to 255 bytes and stays terminated.
  static void Put(char (&field)[256], const std::string& text) {
    std::snprintf(field, sizeof field, "%s", text.c_str());
  }
  // Ends in a slash, so file names can be appended directly and the result compared with a stored
  // path.
  std::string home() const { return dir.file("Home") + "/"; }
};

TEST_F(SetupPathsTest, EmptyHomeBecomesTheDefaultFolderWithoutReport) {
  Clear_Strings(S().CommonPath);
  // With false as the second argument, missing folders are reported. An empty home is still no
  // error: it is replaced by App without a message.
  VerifyPaths_33(true, false);
  EXPECT_EQ(std::string(S().CommonPath), dir.file("App") + "/");
  EXPECT_EQ(StubBigAlerts_Alert, 0);
  EXPECT_EQ(qm::console_record::Text(), "");
  // The data file goes to the default data folder beside the application's folder.
  EXPECT_EQ(std::string(S().DataFile), dir.file("Data") + "/NoName.dat");
  char here[256];
  // The check must leave the current folder as it found it. The folder comes back with a slash at
  // its end.
  GetDirectory_IOFiles(here, 255);
  EXPECT_EQ(std::string(here), dir.file("App") + "/");
}

TEST_F(SetupPathsTest, RelativeEquationsFileIsTakenFromHome) {
  Put(S().CommonPath, home());
  // Only the folder eq exists, not the file. The path is still completed without an alert: the
  // leading ./ is replaced by the home folder.
  Put(S().EquationsFile, "./eq/my.equ");
  VerifyPaths_33(true, false);
  EXPECT_EQ(std::string(S().EquationsFile), home() + "eq/my.equ");
  EXPECT_EQ(StubBigAlerts_Alert, 0);
}

TEST_F(SetupPathsTest, MissingDataFolderIsReplacedAndReported) {
  Put(S().CommonPath, home());
  Put(S().DataFile, dir.file("Gone") + "/exp1.dat");
  VerifyPaths_33(true, false);
  // Only the folder part is exchanged and the file name exp1.dat is kept. The message names the
  // missing folder with its slash, without the file.
  EXPECT_EQ(std::string(S().DataFile), dir.file("Data") + "/exp1.dat");
  EXPECT_EQ(qm::console_record::Text(), "## Data-Path \"" + dir.file("Gone") + "/\" NOT found ##\n");
  EXPECT_EQ(StubBigAlerts_Alert, 1);
}

TEST_F(SetupPathsTest, ResetHomeReportsNothing) {
  Put(S().CommonPath, dir.file("Nowhere") + "/");
  Put(S().DataFile, dir.file("Gone") + "/exp1.dat");
  // Home and data folder are both missing, which would normally be reported. True as the second
  // argument still replaces the home but keeps console and alerts quiet.
  VerifyPaths_33(true, true);
  EXPECT_EQ(std::string(S().CommonPath), dir.file("App") + "/");
  EXPECT_EQ(qm::console_record::Text(), "");
  EXPECT_EQ(StubBigAlerts_Alert, 0);
}

TEST_F(SetupPathsTest, MissingHomeIsReportedOnce) {
  Put(S().CommonPath, dir.file("Nowhere") + "/");
  VerifyPaths_33(true, false);
  EXPECT_EQ(std::string(S().CommonPath), dir.file("App") + "/");
  EXPECT_EQ(qm::console_record::Text(), "## CommonPath \"" + dir.file("Nowhere") + "/\" NOT found ##\n");
  // The data file was not touched here, so the one alert belongs to the home folder alone.
  EXPECT_EQ(StubBigAlerts_Alert, 1);
}

TEST_F(SetupPathsTest, Kind3DefaultPoolFilesComeFromHomeOrData) {
  Put(S().CommonPath, home());
  Clear_Strings(S().PgfFile);
  Clear_Strings(S().ProtocolFile);
  Clear_Strings(S().OnlineFile);
  // Only the protocol file is created in the home folder. That is why it is taken from there,
  // while the other two, found nowhere, get a path in the default data folder.
  qm::test::WriteFileBytes(home() + "DefProtQuellmar.pro", "PROTOCOL-FILE\n");
  VerifyPaths_33(false, false);
  EXPECT_EQ(std::string(S().PgfFile), dir.file("Data") + "/DefPgfQuellmar.pgf");
  EXPECT_EQ(std::string(S().OnlineFile), dir.file("Data") + "/DefAnalQuellmar.onl");
  EXPECT_EQ(std::string(S().ProtocolFile), home() + "DefProtQuellmar.pro");
  // The solution base's default file is found beside the pools' (a full path, so that its
  // messages name where it is looked for).
  EXPECT_EQ(std::string(S().SolBaseFile), dir.file("Data") + "/DefSolutionBase.sol");
}

TEST_F(SetupPathsTest, NoHardwareLeavesPoolFilesEmptyButNotAnalysis) {
  // Must be set after SetUp, which clears the state, and before the check that reads it.
  State_StimBase.NoHardware = true;
  Put(S().CommonPath, home());
  Clear_Strings(S().PgfFile);
  Clear_Strings(S().ProtocolFile);
  Clear_Strings(S().OnlineFile);
  VerifyPaths_33(false, false);
  EXPECT_STREQ(S().PgfFile, "");
  EXPECT_STREQ(S().ProtocolFile, "");
  EXPECT_EQ(std::string(S().OnlineFile), dir.file("Data") + "/DefAnalQuellmar.onl");
}

TEST_F(SetupPathsTest, DefaultNamesFollowTheProgramKind) {
  struct Case {
    int kind;
    const char *prot, *pgf, *anal;
  } cases[] = {{0, "DefProt", "DefPgf", "DefAnal"},
               {1, "DefProtLumeran", "DefPgfLumeran", "DefAnalLumeran"},
               {2, "DefProtDrommel", "DefPgfDrommel", "DefAnalDrommel"},
               {3, "DefProtQuellmar", "DefPgfQuellmar", "DefAnalQuellmar"}};
  Put(S().CommonPath, home());
  for (const Case& c : cases) {
    ProgramKind_StimBase = c.kind;
    char name[64];
    // Each call does two things: it writes the bare name into the caller's buffer and sets the
    // matching path in the settings. That path lies in the home folder even though no such file
    // exists there.
    DefProtName_SetupProcs(name);
    EXPECT_STREQ(name, c.prot);
    EXPECT_EQ(std::string(S().ProtocolFile), home() + c.prot + ".pro");
    DefPgfName_SetupProcs(name);
    EXPECT_STREQ(name, c.pgf);
    EXPECT_EQ(std::string(S().PgfFile), home() + c.pgf + ".pgf");
    DefAnalName_SetupProcs(name);
    EXPECT_STREQ(name, c.anal);
    EXPECT_EQ(std::string(S().OnlineFile), home() + c.anal + ".onl");
  }
}

TEST_F(SetupPathsTest, HomeWithBackslashesAndRelativeDataFile) {
  Put(S().CommonPath, home());
  // In memory this is .\eq\run.dat. The backslashes must become slashes before the leading dot can
  // be replaced by the home folder, which gives eq/run.dat below it.
  Put(S().DataFile, ".\\eq\\run.dat");
  VerifyPaths_33(true, false);
  EXPECT_EQ(std::string(S().DataFile), home() + "eq/run.dat");
  EXPECT_EQ(StubBigAlerts_Alert, 0);
}

} // namespace
