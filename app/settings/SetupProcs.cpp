/*
 * Fills the settings record with the defaults of a new installation, reads open windows' places
 * back into it, and checks the file paths it holds. A reset applies the plain defaults first and
 * then the computed ones, because later steps read earlier results: the notebook follows the
 * oscilloscope's place, the parameter sources follow the amplifier choice, and the digitizer's
 * channel entries are copied from the channel tables. The program kind and the amplifier-only
 * switch override parts of this, so their steps come after the general values. Path checking works
 * by changing the file layer's default folder, which makes the order of those calls matter, and it
 * ends in the home folder.
 */
#include "SetupProcs.h"

#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Alert.h"
#include "Amplifier.h"
#include "Calculator.h"
#include "Chirp.h"
#include "ControlDialog.h"
#include "FileIO.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IOControls.h"
#include "SimItcDevices.h"
#include "IOFiles.h"
#include "ITC.h"
#include "IconWindow.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "Lumeran.h"
#include "MacEnv.h"
#include "MarkerDialog.h"
#include "ModColorPicker.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineDialog.h"
#include "OsciDialog.h"
#include "ParserDialog.h"
#include "PgfDialog.h"
#include "Photometry.h"
#include "ProtDialog.h"
#include "SECMProcs.h"
#include "SerialDialog.h"
#include "Setup.h"
#include "SetupKeys.h"
#include "SetupDialog.h"
#include "ShowPulsed.h"
#include "SolChanger.h"
#include "SolFile.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "TreeProcs.h"

namespace {

// The Ohm and degree signs of the program's 8-bit character set.
constexpr char kOhm = char(0xBD);
constexpr char kDegree = char(0xA1);

// Bits of a trace slot's DrawKind; InitGeneral combines them.
constexpr uint16_t kDrawShown = 1u << 0;
constexpr uint16_t kDrawLine = 1u << 2;
constexpr uint16_t kDrawRefCorrection = 1u << 10;

// Text of a number appended to a fixed string ("Dac-" + 3).
template <std::size_t N> void AppendNumber(char (&text)[N], int value) {
  // The longest 32-bit number, -2147483648, needs 11 characters and the terminator, so 16 are
  // enough. The last argument of Concat_Strings below is the highest index of the buffer, not its
  // size.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  Concat_Strings(text, digits, int(sizeof digits) - 1);
}

RGBColor MakeRGB(uint16_t r, uint16_t g, uint16_t b) {
  return RGBColor{r, g, b};
}

RGBColor Palette(int index) {
  RGBColor c;
  WIN32sIndexToColor_ModColorPicker(index, c);
  return c;
}

bool IsKind23() {
  return ProgramKind_StimBase == 2 || ProgramKind_StimBase == 3;
}

// ---- channel and parameter tables ------------------------------------------------------------

void SetParam(ParamDescriptor& p, const char* name, const char* unit, double value, bool shown,
              bool clearLookup) {
  // The length passed as the highest index includes the terminator: "A/V" has length 3 and its
  // zero byte is at index 3.
  Assign_Strings(p.Name, name, int(std::strlen(name)));
  Assign_Strings(p.Unit, unit, int(std::strlen(unit)));
  p.Factor = 1.0;
  p.Offset = 0.0;
  p.Value = value;
  p.EnteredValue = value;
  // The lowest finite double, which no ordinary parameter value equals.
  p.LastShownValue = -DBL_MAX;
  p.Shown = shown;
  // Every parameter starts with source 16. InitParams_SetupProcs raises some to 17 afterwards, so
  // a later call of this function for the same parameter would undo that.
  p.Source = 16;
  // With clearLookup false the name, unit and value are replaced but the parameter's lookup table
  // stays.
  if (clearLookup) Clear_Strings(p.LookupTable);
}

// Resets the running values of a channel and leaves its name, unit, factor and offset, which
// InitIORec_SetupProcs copies in from the settings.
void ResetIOEntry(DigitizerChannel& e) {
  e.PresentValue = 0.0;
  e.LastShownValue = kNotYetShown_Digitizer;
  e.HoldingValue = 0.0;
  e.DisplayDigits = 3;
}

// ---- colours, fonts, window places -----------------------------------------------------------

// The colours the drawing layer and the colour picker give; the others are in the table.
void InitColors() {
  SettingsRecord& s = Settings_Setup;
  s.TermWBackRGB = White_Graphics;
  s.OsciBackRGB = White_Graphics;
  s.TreeLineRGB = Black_Graphics;

  s.TraceRGB[0] = Black_Graphics;
  s.TraceRGB[1] = Black_Graphics;
  s.TraceRGB[2] = Red_Graphics;
  s.TraceRGB[3] = Blue_Graphics;
  s.TraceRGB[4] = Green_Graphics;
  // Replaces just the green component of the copied colour: 45900 of 65535 is about 70 percent.
  // Slot 5 below gets the same value.
  s.TraceRGB[4].green = 45900;
  s.TraceRGB[5] = Yellow_Graphics;
  s.TraceRGB[5].green = 45900;
  s.TraceRGB[6] = Palette(3);
  s.TraceRGB[7] = Palette(4);
  s.TraceRGB[8] = Palette(5);
  // Higher slots repeat the first eight trace colours.
  for (int slot = 9; slot < kTraceSlots_Setup; ++slot)
    s.TraceRGB[slot] = s.TraceRGB[1 + slot % 8];
  // The four trace buffers get colours of their own.
  s.TraceRGB[33] = Palette(13);
  s.TraceRGB[34] = Palette(14);
  s.TraceRGB[35] = Palette(10);
  s.TraceRGB[36] = Palette(1);

  // Slots 0 and 1 are black and get a fixed light grey, about 73 percent of full scale, instead of
  // a computed dimmed colour.
  s.DimmedTraceRGB[0] = MakeRGB(48059, 48059, 48059);
  s.DimmedTraceRGB[1] = MakeRGB(48059, 48059, 48059);
  // Derives each dimmed colour from the final trace colour, so this must stay behind every
  // assignment to TraceRGB.
  for (int slot = 2; slot < kTraceSlots_Setup; ++slot)
    MakeDimmedRGB_ModColorPicker(s.TraceRGB[slot], s.DimmedTraceRGB[slot]);
}

// The drawing layer's font numbers; the sizes are in the table.
void InitFonts() {
  SettingsRecord& s = Settings_Setup;
  s.DialogFont = int16_t(Helvetica_Graphics);
  s.ProtListFont = int16_t(Helvetica_Graphics);
  s.OnlineFont = int16_t(Courier_Graphics);
  s.TreeFont = int16_t(Paladino_Graphics);
}

// Stores one window's place and visibility. The numbers come in as int so that callers can pass
// sums such as T + 273 directly; they are narrowed to 16 bits here and must fit.
void Place(int16_t& left, int16_t& top, int16_t& width, int16_t& height, bool& show, int l, int t,
           int w, int h, bool sh) {
  left = int16_t(l);
  top = int16_t(t);
  width = int16_t(w);
  height = int16_t(h);
  show = sh;
}

// Sets the general layout first, then lets the program kind move or hide windows, and last hides
// what the amplifier-only variant lacks. All tops are counted from T, the top border, except for a
// few windows whose place is plainly zero.
void InitWindowPlaces() {
  SettingsRecord& s = Settings_Setup;
  const int T = TopBorder_SetupProcs();

  Place(s.AmplLeft, s.AmplTop, s.AmplWidth, s.AmplHeight, s.AmplShow, 0, T, 212, 0, true);
  // The columns adjoin: the amplifier ends at 212, the oscilloscope runs from 213 to 638 and the
  // tree starts at 639. Changing one width means moving its neighbours.
  Place(s.OsciLeft, s.OsciTop, s.OsciWidth, s.OsciHeight, s.OsciShow, 213, T, 425, 307, true);
  Place(s.TreeLeft, s.TreeTop, s.TreeWidth, s.TreeHeight, s.TreeShow, 639, T, 204, 250, true);
  // Starts 23 below the tree, which is 250 high: 250 + 23 = 273.
  Place(s.Graph1Left, s.Graph1Top, s.Graph1Width, s.Graph1Height, s.Graph1Show, 639, T + 273, 204,
        249, true);
  Place(s.Graph2Left, s.Graph2Top, s.Graph2Width, s.Graph2Height, s.Graph2Show, 0, T, 834, 232,
        false);
  // The top is computed again further down from the oscilloscope: T + 307 + 138 gives the same T +
  // 445. A change here alone has no effect on the top.
  Place(s.CtrlLeft, s.CtrlTop, s.CtrlWidth, s.CtrlHeight, s.CtrlShow, 0, T + 445, 638, 0, true);
  Place(s.ProtLeft, s.ProtTop, s.ProtWidth, s.ProtHeight, s.ProtShow, 15, T + 62, 620, 446, false);
  s.OnlineLeft = 10;
  s.OnlineTop = int16_t(T + 162);
  s.OnlineShow = false;
  s.PgfLeft = 15;
  s.PgfTop = int16_t(T);
  s.PgfShow = false;
  s.SetupLeft = 15;
  s.SetupTop = int16_t(T);
  Place(s.IconLeft, s.IconTop, s.IconWidth, s.IconHeight, s.IconShow, 0, T, 180, 4, false);
  s.ShowParamLeft = 4;
  s.ShowParamTop = int16_t(T + 4);
  s.ShowParamShow = false;
  s.IOParamLeft = 20;
  s.IOParamTop = int16_t(T + 20);
  s.IOParamShow = false;
  s.CalculatorLeft = 0;
  s.CalculatorTop = 0;
  s.CalculatorWidth = 0;
  s.CalculatorShow = false;
  s.ParserLeft = 0;
  s.ParserTop = 0;
  s.ParserWidth = 0;
  s.LockInLeft = 48;
  s.LockInTop = int16_t(T + 32);
  s.LockInShow = false;
  s.ChirpLeft = 48;
  s.ChirpTop = int16_t(T + 32);
  s.ChirpShow = false;
  Place(s.PhotoLeft, s.PhotoTop, s.PhotoWidth, s.PhotoHeight, s.PhotoShow, 56, T + 56, 0, 0, false);
  s.SolLeft = 76;
  s.SolTop = int16_t(T + 80);
  s.MarkerLeft = 0;
  s.MarkerTop = 0;
  s.MarkerShow = false;
  s.SolChangerLeft = 0;
  s.SolChangerTop = 0;
  s.SolChangerShow = false;

  // The control window sits below the oscilloscope.
  s.CtrlTop = int16_t(s.OsciTop + s.OsciHeight + 138);

  s.ShowPgfLeaks = true;

  switch (ProgramKind_StimBase) {
  case 3:
    s.AmplShow = false;
    s.ShowPgfLeaks = false;
    // Moves the control window to T + 476, which is 23 below both the notebook and the second
    // graph, since 330 + 123 = 453. It builds on the top computed before the switch.
    s.CtrlTop = int16_t(s.CtrlTop + 31);
    Place(s.TreeLeft, s.TreeTop, s.TreeWidth, s.TreeHeight, s.TreeShow, 0, T, 239, 307, true);
    s.ProtTop = int16_t(s.ProtTop - 11);
    // Tree, oscilloscope and first graph again share one row: 0 to 239, 240 to 607 and 608 to 855.
    // The second graph ends at the same right edge, 367 + 488 = 855.
    Place(s.OsciLeft, s.OsciTop, s.OsciWidth, s.OsciHeight, s.OsciShow, 240, T, 367, 307, true);
    Place(s.Graph1Left, s.Graph1Top, s.Graph1Width, s.Graph1Height, s.Graph1Show, 608, T, 247, 307,
          true);
    Place(s.Graph2Left, s.Graph2Top, s.Graph2Width, s.Graph2Height, s.Graph2Show, 367, T + 330, 488,
          123, true);
    s.IOParamLeft = 616;
    s.IOParamTop = int16_t(T + 335);
    s.IOParamShow = true;
    break;
  case 2:
    s.AmplLeft = 0;
    s.AmplTop = int16_t(T);
    s.AmplWidth = 234;
    s.AmplHeight = 0;
    // Mode 1 goes with the full program of kind 2; the amplifier-only branch below replaces it
    // with 2.
    s.AmplWindMode = 1;
    s.ShowPgfLeaks = false;
    Place(s.TreeLeft, s.TreeTop, s.TreeWidth, s.TreeHeight, s.TreeShow, 235, T, 239, 161, true);
    Place(s.Graph1Left, s.Graph1Top, s.Graph1Width, s.Graph1Height, s.Graph1Show, 0, T + 184, 474,
          279, true);
    // The amplifier-only variant keeps the general oscilloscope place and merely hides the window.
    // The control window and the notebook are still computed from that place, so it has to hold
    // sensible numbers.
    if (AmplOnly_StimBase) {
      s.OsciShow = false;
      s.AmplWindMode = 2;
    } else {
      s.OsciLeft = 475;
      s.OsciTop = int16_t(T);
      s.OsciWidth = 393;
      s.OsciHeight = 307;
    }
    // Aligns the right edges of the control window and the oscilloscope. With the width of 638 set
    // above, the full program gets 475 + 393 - 638 = 230 and the amplifier-only variant 213 + 425
    // - 638 = 0.
    s.CtrlLeft = int16_t(s.OsciLeft + s.OsciWidth - s.CtrlWidth);
    // Below the first graph: T + 184 + 279 + 23 = T + 486.
    s.CtrlTop = int16_t(s.Graph1Top + s.Graph1Height + 23);
    s.CtrlShow = true;
    s.HideCtrlPGF = false;
    break;
  case 1:
    s.AmplShow = false;
    s.ProtShow = false;
    s.HideCtrlPGF = true;
    // Gives T + 511, leaving room for the taller notebook of this kind, which ends at T + 488.
    s.CtrlTop = int16_t(s.CtrlTop + 66);
    Place(s.TreeLeft, s.TreeTop, s.TreeWidth, s.TreeHeight, s.TreeShow, 0, T, 212, 232, true);
    Place(s.Graph1Left, s.Graph1Top, s.Graph1Width, s.Graph1Height, s.Graph1Show, 0, T + 255, 212,
          215, true);
    break;
  default:
    break;
  }
  // Must follow the switch, because the cases above show the tree, the first graph and in kind 2
  // the control window again.
  if (AmplOnly_StimBase) qm::HideAmplOnlyWindows(s);

  InitWindowsPos_Lumeran();
  ResetFrame_40();
}

// The notebook lies below the oscilloscope.
void InitNotebook() {
  SettingsRecord& s = Settings_Setup;
  // The lower edge of the oscilloscope, so InitWindowPlaces has to run first; after a cleared
  // record this would otherwise be 0.
  const int O = s.OsciTop + s.OsciHeight;
  // The offset is tied to the control window's top, which lies 23 below the notebook: the general
  // layout ends the notebook at T + 307 + 115 = T + 422 and puts the control window at T + 445.
  // Kinds 1 and 3 keep the same gap, while kind 2 ends at T + 481 with the control window at T +
  // 486. Change both places together.
  int bottomOffset = 115;
  int16_t left = s.OsciLeft;
  int16_t right = int16_t(s.OsciLeft + s.OsciWidth);
  switch (ProgramKind_StimBase) {
  case 1:
    bottomOffset = 181;
    break;
  case 2:
    bottomOffset = 174;
    break;
  case 3:
    bottomOffset = 146;
    // In kind 3 the notebook starts at the left screen edge, under the tree, and ends at 367,
    // exactly where the second graph begins.
    left = 0;
    right = s.OsciWidth;
    break;
  default:
    break;
  }
  // The 23 units between the oscilloscope's lower edge and the notebook's top are the same gap the
  // window layout uses between stacked windows.
  s.NotebookWDescr.Top = int16_t(O + 23);
  s.NotebookWDescr.Left = left;
  s.NotebookWDescr.Right = right;
  s.NotebookWDescr.Bottom = int16_t(O + bottomOffset);
  s.NotebookWDescr.Font = int16_t(Courier_Graphics);
  s.NotebookWDescr.Size = 10;
}

// ---- the other defaults ----------------------------------------------------------------------

// The defaults that are not plain values of the table: copies of other settings, the program
// kind's and the file layer's, and the numbered names.
void InitGeneral() {
  SettingsRecord& s = Settings_Setup;
  // InitSettings_SetupProcs switches this off again for the amplifier-only variant, so that step
  // has to come later.
  s.LockInOn = ProgramKind_StimBase == 2;
  s.UseThales = false;
  // The test pulse starts in voltage clamp.
  s.TestAmplitude = s.VCAmplitude;
  // This and the amplitude are copies of voltage clamp settings, which must already hold their
  // defaults. Kinds 2 and 3 set both mode copies to 0 afterwards.
  s.TestVavarMode = s.VCTestVavar;
  s.OldTestVavarMode = s.TestVavarMode;
  s.LineEndMode = static_cast<uint8_t>(LineEndMode_IOBase);

  for (int slot = 0; slot < kTraceSlots_Setup; ++slot) {
    // The enumerator lags the slot by one: slot 0 gets -1, slot 1 gets 0 and slot 5 gets 4.
    s.TcEnumerator[slot] = int16_t(slot - 1);
    // Bits 0 and 2 give 5 for every slot; slot 1 then adds bit 10 and ends at 1029.
    s.DrawKind[slot] = kDrawShown | kDrawLine;
  }
  s.DrawKind[1] |= kDrawRefCorrection;

  // A partial reset does not clear the record, so old switches have to be wiped here before the
  // few defaults are set.
  std::memset(s.WindowSwitch, 0, sizeof s.WindowSwitch);
  if (AmplOnly_StimBase) {
    s.WindowSwitch[79] = 1;
  } else {
    s.WindowSwitch[78] = 3;
    s.WindowSwitch[71] = 3;
  }

  // Solutions
  const bool kind0Full = ProgramKind_StimBase == 0 && !AmplOnly_StimBase;
  // The same condition is stored as a number here and as a flag in the next line; both are on just
  // for kind 0 without the amplifier-only variant.
  s.ShowSol = kind0Full ? 1 : 0;
  s.SolBaseOn = kind0Full;

  s.PrinterParams.Fraction[0] = 0.1;
  s.PrinterParams.Fraction[1] = 0.04;
  s.PrinterParams.Fraction[2] = 0.02;
  s.PrinterParams.Fraction[3] = 0.04;
  s.PrinterParams.Across = 3;
  s.PrinterParams.Down = 1;
  s.PrinterParams.FontSize = 10;
  s.PrinterParams.Font = int16_t(Helvetica_Graphics);
  s.PrinterParams.PrintComment = true;
  s.PrinterParams.PrintFrame = true;

  Assign_Strings(s.TestSeries[0], "TestSeries");
  // The first series keeps the bare name. Index 1 becomes "TestSeries2" and index 7 "TestSeries8",
  // so the number is the place counted from 1.
  for (int n = 1; n < 8; ++n) {
    Assign_Strings(s.TestSeries[n], "TestSeries");
    AppendNumber(s.TestSeries[n], n + 1);
  }
  // Gives "Value-1" to "Value-32", the same form the reader uses to fill an empty value name.
  for (int i = 0; i < 32; ++i) {
    Assign_Strings(s.ValueName[i], "Value-");
    AppendNumber(s.ValueName[i], i + 1);
  }
}

// ---- file paths ------------------------------------------------------------------------------

constexpr int kPathHigh = 255;

// Returns the extension with its dot. Every letter other than 'p' and 'g' counts as the analysis
// file; the callers here use 'a'.
const char* ExtensionFor(char which) {
  switch (which) {
  case 'p':
    return ".pro";
  case 'g':
    return ".pgf";
  default:
    return ".onl";
  }
}

// Picks the row by program kind and the column by file letter, for example kind 0 with 'g' gives
// "DefPgf". The result points to constant text that the caller must not change or free.
const char* BaseNameFor(char which) {
  static const char* const names[4][3] = {{"DefProt", "DefPgf", "DefAnal"},
                                          {"DefProtLumeran", "DefPgfLumeran", "DefAnalLumeran"},
                                          {"DefProtDrommel", "DefPgfDrommel", "DefAnalDrommel"},
                                          {"DefProtQuellmar", "DefPgfQuellmar", "DefAnalQuellmar"}};
  int kind = ProgramKind_StimBase;
  // Keeps the row index inside the table: a kind of -1 uses row 0 and a kind of 7 uses row 3.
  if (kind < 0) kind = 0;
  if (kind > 3) kind = 3;
  const int column = which == 'p' ? 0 : which == 'g' ? 1 : 2;
  return names[kind][column];
}

// In GLP mode the names do not depend on the program kind.
const char* GLPBaseNameFor(char which) {
  return which == 'p' ? "DefProtPro" : which == 'g' ? "DefPgfPro" : "DefAnalPro";
}

// path := folder, name and extension joined, separators converted.
void InitName_28(char* path, int high, const char* folder, const char* name,
                 const char* extension) {
  // The whole path is built in a string of its own before the target is written, so folder and
  // name may point into the settings record. The high argument is the last usable index of path,
  // not its size.
  const std::string joined = qm::JoinPath(folder, std::string(name) + extension);
  Assign_Strings(path, high, joined.c_str(), int(joined.size()));
  ReplaceSeparator_IOFiles(path, high);
}

// True just for a path that starts with "./" or ".\". A path such as "../Data/NoName.dat" is not
// relative in this sense, because its second character is a dot; it is resolved by changing
// folders instead.
bool IsRelativePath_31(const char* path, int high) {
  return high >= 1 && path[0] == '.' && (path[1] == '/' || path[1] == '\\');
}

// Writes the label, the folder, a double quote and " NOT found ##" as one console line.
void WritePathNotFound_30(const char* folder, const char* label) {
  // The label must bring the opening quote itself, as "## CommonPath \"" does; the closing quote
  // comes from the text written after the folder.
  WriteString_TermIO(label);
  WriteFileName_FileIO(folder);
  WriteString_TermIO("\" NOT found ##");
  WriteLn_TermIO();
}

// Index of the last "/" in the text, -1 when there is none.
int LastSlash(const char* text, int high) {
  // Only a forward slash counts as a separator. In "../Data/NoName.dat" the result is 7, so the
  // first 8 characters are the folder.
  const int length = Length_Strings(text, high);
  for (int i = length - 1; i >= 0; --i)
    if (text[i] == '/') return i;
  return -1;
}

// Verifies and completes one path: its folder must exist, else defaultFolder takes its place;
// the path is left absolute and the file layer's default folder at the folder found.
void PathFound_32(char* path, int high, const char* label, const char* defaultFolder,
                  bool& incorrect, bool report) {
  // An empty path stays empty and is not an error. VerifyPaths_33 relies on this for files that
  // have no default in the current mode.
  if (Length_Strings(path, high) == 0) return;
  if (IsRelativePath_31(path, high)) {
    // Drops the leading "./" and puts the home folder in front: "./My.pgf" with the home
    // "/home/q/" becomes "/home/q/My.pgf". No separator is added, so CommonPath must already end
    // in one and must have been settled before.
    DelString_Strings(path, high, 0, 2);
    char joined[256];
    Assign_Strings(joined, Settings_Setup.CommonPath);
    Concat_Strings(joined, path, high);
    Assign_Strings(path, high, joined, kPathHigh);
  }
  // Has to come before the split, which looks for forward slashes.
  ReplaceSeparator_IOFiles(path, high);

  char folder[256];
  char name[256];
  Clear_Strings(folder);
  Clear_Strings(name);
  const int slash = LastSlash(path, high);
  if (slash >= 0) {
    // For "/d/Data/a.dat" the last slash is at 7 and the length is 13: the folder takes 8
    // characters including its slash, and the name takes 13 - 7 - 1 = 5.
    Substring_Strings(folder, path, high, 0, slash + 1);
    if (slash + 1 < int(sizeof folder)) folder[slash + 1] = 0;
    Substring_Strings(name, path, high, slash + 1, Length_Strings(path, high) - slash - 1);
    const int nameLength = Length_Strings(path, high) - slash - 1;
    if (nameLength < int(sizeof name)) name[nameLength] = 0;
  } else {
    // A bare file name is looked for in the default folder, and this alone does not count as an
    // incorrect path.
    Assign_Strings(folder, defaultFolder, int(std::strlen(defaultFolder)));
    Assign_Strings(name, path, high);
  }

  // Changing to the folder is the test of its existence, with the side effect that it stays the
  // default folder for the next call. The flag is set here but never cleared, so one flag collects
  // the result of several calls.
  if (!SetDirectory_IOFiles(folder, kPathHigh)) {
    incorrect = true;
    if (report) WritePathNotFound_30(folder, label);
    SetDirectory_IOFiles(defaultFolder, int(std::strlen(defaultFolder)));
  }
  // Reading the folder back turns a form like "../Data/" into an absolute one. The file name is
  // kept even when its folder was replaced; whether the file exists is not checked.
  GetDirectory_IOFiles(folder, kPathHigh);
  Assign_Strings(path, high, folder, kPathHigh);
  Concat_Strings(path, high, name, kPathHigh);
}

// An empty default file of the pool loaders: the kind's file in the home folder, or
// "../Data/" + the base name when no such file exists there.
void DefaultPoolFile(char* path, int high, char which) {
  // The path must be the record's own field for the letter: the name functions called below write
  // the home folder's path into that field, not through the parameter, and the lookup then tests
  // path.
  SettingsRecord& s = Settings_Setup;
  // GLP mode takes the home folder without looking whether the file is there, so the "../Data/"
  // fallback does not apply.
  if (State_StimBase.GLPMode) {
    InitName_28(path, high, s.CommonPath, GLPBaseNameFor(which), ExtensionFor(which));
    return;
  }
  char name[64];
  if (which == 'p')
    DefProtName_SetupProcs(name);
  else if (which == 'g')
    DefPgfName_SetupProcs(name);
  else
    DefAnalName_SetupProcs(name);
  int32_t length = 0;
  if (!Lookup_IOFiles(path, high, length))
    InitName_28(path, high, "../Data/", name, ExtensionFor(which));
}

// Has two results: the base name without extension in name, and the full path in the home folder
// in target, which is a field of the settings record.
void DefName(char* name, int high, char which, char* target) {
  const char* base = BaseNameFor(which);
  Assign_Strings(name, high, base, int(std::strlen(base)));
  InitName_28(target, kPathHigh, Settings_Setup.CommonPath, base, ExtensionFor(which));
}

} // namespace

void InitFonts_38() { InitFonts(); }
void InitNotebookWDescr_39() { InitNotebook(); }
void InitWindowsPos_41() {
  // The notebook is placed from the oscilloscope, so this order is required.
  InitWindowPlaces();
  InitNotebook();
}

// Describes the file that would be stored now: its version, the byte order of the running machine
// and the mark that it has not been stored yet.
void InitHeader_42() {
  SettingsRecord& s = Settings_Setup;
  Assign_Strings(s.CONFIGURATION, LongName_MacEnv);
  s.FileVersion = 949;
  s.IsLittleEndian = std::endian::native == std::endian::little;
  s.NeverStored = true;
  s.FileOS = 2;
}

// The stored file then names no folder: every path gets its default at the next start, the
// data file its default name beside the program.
void InitPathAndNames_29() {
  SettingsRecord& s = Settings_Setup;
  // The list turns the arrays into plain pointers, which lose their size; that is why the highest
  // index is passed explicitly.
  for (char* path : {s.CommonPath, s.DataFile, s.PgfFile, s.OnlineFile, s.ProtocolFile,
                     s.EquationsFile, s.BatchCommPath, s.SolBaseFile, s.TempPath, s.DiaFilesPath})
    Clear_Strings(path, kPathHigh);
  // Must follow the loop, which has just cleared this path too.
  InitName_28(s.DataFile, kPathHigh, "../Data/", "NoName", ".dat");
}

// ---- channel and parameter tables ------------------------------------------------------------

void InitAdcAndDac_SetupProcs(bool clearLookups) {
  // With clearLookups false the input channels keep their lookup tables, while names, units and
  // scaling are still replaced. Names count from 0, from "Adc-0" to "Adc-15" and from "Dac-0" to
  // "Dac-7".
  SettingsRecord& s = Settings_Setup;
  InitAdcAndDac_Amplifier();
  std::memset(s.AdcInputRanges, 0, sizeof s.AdcInputRanges);
  for (int i = 0; i < 16; ++i) {
    ParamDescriptor& p = s.AdcTheo[i];
    Assign_Strings(p.Name, "Adc-");
    AppendNumber(p.Name, i);
    Assign_Strings(p.Unit, "V");
    p.Factor = 1.0;
    p.Offset = 0.0;
    // For inputs it is Value, not Factor, that InitIORec_SetupProcs passes on as the digitizer's
    // scaling.
    p.Value = 1.0;
    p.EnteredValue = 1.0;
    p.Shown = false;
    p.Source = 16;
    if (clearLookups) Clear_Strings(p.LookupTable);
  }
  for (int i = 0; i < 8; ++i) {
    DacDescriptor& d = s.DacTheo[i];
    Assign_Strings(d.Name, "Dac-");
    AppendNumber(d.Name, i);
    Assign_Strings(d.Unit, "V");
    d.Factor = 1.0;
    d.Offset = 0.0;
    Clear_Strings(d.ScaleText);
    d.ScaleMode = 0;
  }
  for (auto& e : IO_Digitizer.Adc)
    ResetIOEntry(e);
  for (auto& e : IO_Digitizer.Dac)
    ResetIOEntry(e);
  IO_Digitizer.LastDigIn = -1;
  IO_Digitizer.LastDigOut = -1;
}

void InitParams_SetupProcs(bool keepHardware) {
  SettingsRecord& s = Settings_Setup;
  const bool kind2 = ProgramKind_StimBase == 2;
  // The Ohm units are a blank and the Ohm sign.
  const char ohm[3] = {' ', kOhm, 0};
  const char degreeUnit[2] = {kDegree, 0};

  // Current gain and bandwidth belong to the hardware choice, so a partial reset leaves their
  // names, units and values alone.
  if (!keepHardware)
    SetParam(s.IGain, "Current Gain", "A/V", ProgramKind_StimBase >= 2 ? 1.0 : 1e-9, false, true);
  // Kind 2 uses the same fields for other quantities: CSlow, RSeries and RsValue carry positions
  // in metres and SealResistance an electrode area that starts at 1. Code that reads these fields
  // must take the program kind into account.
  if (kind2) {
    SetParam(s.CSlow, "SECM_X-pos", "m", 0.0, false, true);
    SetParam(s.RSeries, "SECM_Y-pos", "m", 0.0, false, true);
    SetParam(s.GLeak, "Spare", "", 0.0, false, true);
    SetParam(s.CellPotential, "OCP", "V", 0.0, true, true);
    SetParam(s.RsValue, "SECM_Z-pos", "m", 0.0, false, true);
    SetParam(s.SealResistance, "ElectrodeArea", "cm2", 1.0, false, true);
  } else {
    SetParam(s.CSlow, "C-Slow", "F", 0.0, false, true);
    SetParam(s.RSeries, "R-Series", ohm, 0.0, false, true);
    SetParam(s.GLeak, "G-Leak", "S", 0.0, false, true);
    SetParam(s.CellPotential, "Cell Potential", "V", 0.0, false, true);
    SetParam(s.RsValue, "Rs-Value", ohm, 0.0, false, true);
    // The one parameter here whose lookup table survives the reset; the kind 2 branch clears it.
    SetParam(s.SealResistance, "Seal-Resistance", ohm, 0.0, true, false);
  }
  SetParam(s.Temperature, "Temperature", "C", 20.0, false, true);
  SetParam(s.PipettePressure, "Pipette Pressure", "cm", 0.0, false, true);
  SetParam(s.RMSNoise, "RMS Noise", "A", 0.0, false, true);
  SetParam(s.PipetteResistance, "Pipette Resistance", ohm, 0.0, true, true);
  if (!keepHardware) SetParam(s.Bandwidth, "Bandwidth", "Hz", 10000.0, false, true);
  SetParam(s.LockInExtPhase, "PL Phase", degreeUnit, 0.0, false, true);

  // UserParam is called with numbers from 1, matching the names "User_1" to "User_10".
  for (int i = 1; i <= 10; ++i) {
    char name[32] = "User_";
    AppendNumber(name, i);
    SetParam(*qm::UserParam(s, i), name, "V", 0.0, false, true);
  }

  // Parameters the amplifier reports are read from it.
  const int ampl = s.ActiveAmpl;
  // Runs after all SetParam calls, since those put the source back to 16. In kind 2 the amplifiers
  // 1 and 3 to 6 supply just gain and bandwidth; otherwise 1 to 6 supply six parameters and 0
  // supplies two. Any other number leaves the sources as they are.
  if (kind2) {
    if (ampl == 1 || (ampl >= 3 && ampl <= 6)) {
      s.IGain.Source = 17;
      s.Bandwidth.Source = 17;
    }
  } else if (ampl >= 1 && ampl <= 6) {
    for (ParamDescriptor* p : {&s.IGain, &s.Bandwidth, &s.CSlow, &s.RSeries, &s.RsValue, &s.GLeak})
      p->Source = 17;
  } else if (ampl == 0) {
    s.IGain.Source = 17;
    s.Bandwidth.Source = 17;
  }
  for (bool& visible : s.AmplVisible)
    visible = true;
}

void ScaleSimulatedInputs_SetupProcs() {
  const double perAmp = qm::platform::SimCurrentMonitorGain(std::getenv("QUELLMAR_SIM"),
                                                           SimRigBoard_ITC(Settings_Setup.ADBoard));
  // Written as a negated comparison so that a gain that is not a number is refused along with zero
  // and negative ones, before the divisions below.
  if (ProgramKind_StimBase != 3 || !(perAmp > 0)) return;
  // The model cell sits behind the inputs 0 to 3 of every simulated board.
  for (int i = 0; i < 4; ++i) {
    ParamDescriptor& p = Settings_Setup.AdcTheo[i];
    // An input whose source has been changed from the default 16 keeps its own scaling.
    if (p.Source != 16) continue;
    // The reciprocal converts volts back to amperes: a monitor of 1e9 volts per ampere gives 1e-9,
    // so 1 V is shown as 1 nA.
    p.Value = p.EnteredValue = 1.0 / perAmp;
    Assign_Strings(p.Unit, "A");
  }
  // The current gain the I/O window shows is that monitor's.
  Settings_Setup.IGain.Value = Settings_Setup.IGain.EnteredValue = 1.0 / perAmp;
}

// Copies the channel tables of the settings into the digitizer's entries. It must be called again
// after the tables change, and it also sets the present and holding values of every channel to 0.
void InitIORec_SetupProcs() {
  SettingsRecord& s = Settings_Setup;
  for (int i = 0; i < 8; ++i) {
    DigitizerChannel& e = IO_Digitizer.Dac[i];
    Assign_Strings(e.Name, s.DacTheo[i].Name);
    Assign_Strings(e.Unit, s.DacTheo[i].Unit);
    e.Factor = s.DacTheo[i].Factor;
    e.Offset = s.DacTheo[i].Offset;
    e.PresentValue = 0.0;
    e.HoldingValue = 0.0;
    e.DisplayDigits = 3;
  }
  for (int i = 0; i < 16; ++i) {
    DigitizerChannel& e = IO_Digitizer.Adc[i];
    Assign_Strings(e.Name, s.AdcTheo[i].Name);
    Assign_Strings(e.Unit, s.AdcTheo[i].Unit);
    // Inputs take their scaling from Value, unlike the outputs above, which take it from Factor.
    e.Factor = s.AdcTheo[i].Value;
    e.Offset = s.AdcTheo[i].Offset;
    e.PresentValue = 0.0;
    e.HoldingValue = 0.0;
    e.DisplayDigits = 3;
  }
}

// ---- defaults --------------------------------------------------------------------------------

void InitSettings_SetupProcs(bool keepHardware) {
  SettingsRecord& s = Settings_Setup;

  // 1. Full reset: clear everything, the hardware choice with it. Then every key of the main
  // block whose default is a plain value (the hardware choice only on the full reset).
  if (!keepHardware) std::memset(&s, 0, sizeof s);
  // Comes before all computed defaults, which read some of these fields and override others.
  qm::settings::ApplyDefaults(s, keepHardware);

  // 2. Header
  InitHeader_42();

  // 3. Memory
  s.NextMBBufferSize = 16;

  // 4. Colours, fonts, window places, notebook
  InitColors();
  // The order of the next three calls matters in one point: the notebook needs the finished window
  // places.
  InitFonts();
  InitWindowPlaces();
  InitNotebook();

  // 5. The other defaults computed here
  InitGeneral();

  // 6. Channel and parameter tables
  InitAdcAndDac_SetupProcs(false);
  // Reads ActiveAmpl to choose the parameter sources, so the amplifier must be known by now: from
  // the first step on a full reset, from the existing record on a partial one.
  InitParams_SetupProcs(keepHardware);

  // 7. Settings without a key
  s.SkipTimeRangeCheck = false;
  for (bool& visible : s.AmplVisible)
    visible = true;

  // 8. Program kind
  if (IsKind23()) {
    // Overrides the test mode copied in step 5, so this cannot move ahead of InitGeneral.
    s.HideCompItems = true;
    s.Elec3Mode = true;
    s.BreakStore = true;
    s.TestVScale = 1.0;
    s.TestVavarMode = 0;
    s.OldTestVavarMode = 0;
    s.FreezeZeroLine = false;
    s.ShowLeak = false;
    s.SubtractLeak = false;
    s.SubtractZero = false;
  } else {
    // Written out because a partial reset does not clear the record and could otherwise keep true
    // here.
    s.HideCompItems = false;
    s.Elec3Mode = false;
  }

  // 9. Amplifier-only variant
  if (AmplOnly_StimBase) {
    s.CtrlShow = false;
    s.ProtShow = false;
    s.TreeShow = false;
    s.OnlineShow = false;
    s.Graph1Show = false;
    s.Graph2Show = false;
    // Needed for kinds 1 and 3, whose window layout has hidden the amplifier window.
    s.AmplShow = true;
    s.BackgroundEnabled = false;
    s.LockInOn = false;
    if (ProgramKind_StimBase == 2) s.TermWasVisible = false;
  } else if (ProgramKind_StimBase == 2) {
    s.AutoFilter = true;
    s.SkipTimeRangeCheck = true;
  }

  // 10. The data file's name (the other paths start empty)
  InitName_28(s.DataFile, kPathHigh, "../Data/", "NoName", ".dat");

  // 11. Paths made absolute, then the modules' own defaults
  VerifyPaths_33(false, false);
  // Copies the channel tables filled in step 6, so names and scaling reach the digitizer after
  // they are final here.
  InitIORec_SetupProcs();
  DefaultState_SerialDialog();
  SetInitSettings_Amplifier();
  SetInitSettings_SECMProcs();
  // The lock-in's part was cleared with the record: its defaults again, so that a configuration
  // stored now carries a lock-in part the next start accepts.
  if (!keepHardware) qm::DefaultLockInSettings();
  HandleMultiChannels_OsciDialog();

  // 12. Gain lookup tables
  for (auto& t : IO_Digitizer.AdcTables) {
    t = LookupTable{};
    t.Factor = 1.0;
    t.Last = -1;
  }
  for (auto& t : IO_Digitizer.DacTables) {
    t = LookupTable{};
    t.Factor = 1.0;
    t.Last = -1;
  }
  // Just these two fields of the current gain table are reset, while the tables above are replaced
  // as a whole.
  IO_Digitizer.CurrentGainTable.Last = -1;
  IO_Digitizer.CurrentGainTable.Loaded = false;
}

// ---- window places ---------------------------------------------------------------------------

int32_t TopBorder_SetupProcs() {
  return TopOrigin_ModDialogTools();
}

// With read true, takes a window's place into the settings; with read false, converts the given
// place to screen units in place and ignores both dialog and show. A second call with read false
// would scale the same numbers again.
void ScaleDialogPos_SetupProcs(DialogRecord* dialog, bool read, int16_t& left, int16_t& top,
                               int16_t& width, int16_t& height, bool& show) {
  if (read) {
    if (dialog != nullptr && dialog->Open) {
      GetDialogPosition_ModDialogUt(dialog, left, top, width, height);
      show = dialog->Drawable;
    } else {
      // A closed window changes nothing but its visibility, so its last known place is kept for
      // the next time it opens.
      show = false;
    }
    return;
  }
  // Scaling works on the edges, in the order top, left, bottom, right; width and height are taken
  // back as differences. At a factor of 1.5, a left of 20 and a width of 100 become the edges 30
  // and 180, so the width is 150.
  Rect r{top, left, int16_t(top + height), int16_t(left + width)};
  ScaleCoords_ModDialogTools(r, ScreenFactor_MacEnv);
  left = r.left;
  top = r.top;
  width = int16_t(r.right - r.left);
  height = int16_t(r.bottom - r.top);
}

void ScaleAllDialogPos_44(bool read) {
  SettingsRecord& s = Settings_Setup;

  // The notebook's place in layout units, whatever read is.
  WindowParameters notebook{};
  GetWindowParameters_TermWindow(notebook);
  Rect r{notebook.top, notebook.left, notebook.bottom, notebook.right};
  // The reciprocal leads from the screen back to layout units: at a factor of 1.5, the edge 300
  // becomes 200.
  ScaleCoords_ModDialogTools(r, 1.0 / ScreenFactor_MacEnv);
  s.NotebookWDescr =
      WindowDescriptor{r.top, r.left, r.bottom, r.right, notebook.font, notebook.size};

  // The settings keep layout units: the dialog framework scales a place when it creates
  // the window, so scaling the stored places here as well would scale them twice.
  if (read) {
    int16_t w = 0, h = 0; // scratch for settings a window does not have
    bool sh = false;
    // Without this check a missing amplifier window would be treated as closed and its stored
    // visibility set to false; now the stored values stay untouched.
    if (DialogPtr_Amplifier != nullptr)
      ScaleDialogPos_SetupProcs(DialogPtr_Amplifier, true, s.AmplLeft, s.AmplTop, s.AmplWidth,
                                s.AmplHeight, s.AmplShow);
    ScaleDialogPos_SetupProcs(&Dialog_Photometry, true, s.PhotoLeft, s.PhotoTop, s.PhotoWidth,
                              s.PhotoHeight, s.PhotoShow);
    // The visibility of this window goes into the scratch flag and is dropped, as happens for the
    // setup and parser windows below.
    ScaleDialogPos_SetupProcs(&Dialog_SolFile, true, s.SolLeft, s.SolTop, w, h, sh);
    ScaleDialogPos_SetupProcs(&Dialog_OsciDialog, true, s.OsciLeft, s.OsciTop, s.OsciWidth,
                              s.OsciHeight, s.OsciShow);
    ScaleDialogPos_SetupProcs(&Dialog_ControlDialog, true, s.CtrlLeft, s.CtrlTop, s.CtrlWidth,
                              s.CtrlHeight, s.CtrlShow);
    ScaleDialogPos_SetupProcs(&Dialog_ProtDialog, true, s.ProtLeft, s.ProtTop, s.ProtWidth,
                              s.ProtHeight, s.ProtShow);
    ScaleDialogPos_SetupProcs(&GraphDialog1_OnlineDialog, true, s.Graph1Left, s.Graph1Top,
                              s.Graph1Width, s.Graph1Height, s.Graph1Show);
    ScaleDialogPos_SetupProcs(&GraphDialog2_OnlineDialog, true, s.Graph2Left, s.Graph2Top,
                              s.Graph2Width, s.Graph2Height, s.Graph2Show);
    ScaleDialogPos_SetupProcs(&Dialog_SetupDialog, true, s.SetupLeft, s.SetupTop, w, h, sh);
    ScaleDialogPos_SetupProcs(&Dialog_PgfDialog, true, s.PgfLeft, s.PgfTop, w, h, s.PgfShow);
    ScaleDialogPos_SetupProcs(&Dialog_OnlineDialog, true, s.OnlineLeft, s.OnlineTop, w, h,
                              s.OnlineShow);
    ScaleDialogPos_SetupProcs(&Dialog_IOControls, true, s.IOParamLeft, s.IOParamTop, w, h,
                              s.IOParamShow);
    ScaleDialogPos_SetupProcs(&Dialog_ShowPulsed, true, s.ShowParamLeft, s.ShowParamTop, w, h,
                              s.ShowParamShow);
    ScaleDialogPos_SetupProcs(&Dialog_LockIn, true, s.LockInLeft, s.LockInTop, w, h, s.LockInShow);
    ScaleDialogPos_SetupProcs(&Dialog_Chirp, true, s.ChirpLeft, s.ChirpTop, w, h, s.ChirpShow);
    ScaleDialogPos_SetupProcs(&Dialog_MarkerDialog, true, s.MarkerLeft, s.MarkerTop, w, h,
                              s.MarkerShow);
    ScaleDialogPos_SetupProcs(&Dialog_IconWindow, true, s.IconLeft, s.IconTop, s.IconWidth,
                              s.IconHeight, s.IconShow);
    ScaleDialogPos_SetupProcs(&Dialog_Calculator, true, s.CalculatorLeft, s.CalculatorTop,
                              s.CalculatorWidth, h, s.CalculatorShow);
    ScaleDialogPos_SetupProcs(&Dialog_ParserDialog, true, s.ParserLeft, s.ParserTop, s.ParserWidth,
                              h, sh);
    ScaleDialogPos_SetupProcs(&Dialog_SolChanger, true, s.SolChangerLeft, s.SolChangerTop, w, h,
                              s.SolChangerShow);
    ScaleDialogPos_TreeProcs(true);
  }
  // These two modules are called for both directions and receive the flag, unlike the windows
  // above.
  ScaleAllDialogPos_Lumeran(read);
  ScaleAllDialogPos_SECMProcs(read);
}

void SetFrameWindowPos_SetupProcs(int32_t, int32_t, int32_t, int32_t) {}

// Clears just the four edges of the frame; its font and size fields are not touched.
void ResetFrame_40() {
  WindowDescriptor& f = Settings_Setup.FrameWDescr;
  f.Top = 0;
  f.Left = 0;
  f.Bottom = 0;
  f.Right = 0;
}

// ---- file paths ------------------------------------------------------------------------------

std::string qm::DefaultPoolFileName(char which) {
  // A bare file name without a folder: kind 0 with 'g' gives "DefPgf.pgf", and GLP mode with 'p'
  // gives "DefProtPro.pro".
  return std::string(State_StimBase.GLPMode ? GLPBaseNameFor(which) : BaseNameFor(which)) +
         ExtensionFor(which);
}

// Not a plain query: besides returning the name it overwrites the protocol path in the settings
// with the default in the home folder. The two functions below do the same to their own paths.
void DefProtName_SetupProcs(char* name, int high) {
  DefName(name, high, 'p', Settings_Setup.ProtocolFile);
}

void DefPgfName_SetupProcs(char* name, int high) {
  DefName(name, high, 'g', Settings_Setup.PgfFile);
}

void DefAnalName_SetupProcs(char* name, int high) {
  DefName(name, high, 'a', Settings_Setup.OnlineFile);
}

void VerifyPaths_33(bool report, bool resetHome) {
  SettingsRecord& s = Settings_Setup;
  bool incorrect = false;

  // With the home cleared, the check further down is skipped and the current folder becomes the
  // home. Reports are off in this case, so neither console lines nor the alert appear.
  if (resetHome) {
    Clear_Strings(s.CommonPath);
    report = false;
  }

  // The default data folder: "Data/" beside the current default folder.
  char dataFolder[256];
  Assign_Strings(dataFolder, "../Data/");
  char current[256];
  if (GetDirectory_IOFiles(current, kPathHigh) && Length_Strings(current) > 2) {
    // Cuts the closing separator so that the search finds the one before it: "/opt/app/bin/" loses
    // its end, the slash at 8 is found, and "/opt/app/" plus "Data/" is the result. If this fails,
    // "../Data/" remains.
    current[Length_Strings(current) - 1] = 0;
    const int slash = LastSlash(current, kPathHigh);
    if (slash >= 0) {
      current[slash + 1] = 0;
      Assign_Strings(dataFolder, current);
      Concat_Strings(dataFolder, "Data/");
    }
  }
  ReplaceSeparator_IOFiles(dataFolder, kPathHigh);

  // An empty home is accepted silently; a home that does not exist is noted as incorrect.
  if (Length_Strings(s.CommonPath) > 0 && !SetDirectory_IOFiles(s.CommonPath, kPathHigh)) {
    incorrect = true;
    if (report) WritePathNotFound_30(s.CommonPath, "## CommonPath \"");
  }
  // Stores the folder actually in force: the checked home in its absolute form, or the folder that
  // was current if the home was empty or not found. Everything below builds on this value.
  GetDirectory_IOFiles(s.CommonPath, kPathHigh);
  // From the data folder, the default "../Data/" of the data file leads back to the same folder.
  SetDirectory_IOFiles(dataFolder, kPathHigh);

  PathFound_32(s.DataFile, kPathHigh, "## Data-Path \"", dataFolder, incorrect, report);

  const bool noHardware = State_StimBase.NoHardware;
  const bool glp = State_StimBase.GLPMode;
  // Without hardware, empty stimulus and protocol paths stay empty, and PathFound_32 then skips
  // them; the analysis file gets its default regardless.
  if (Length_Strings(s.PgfFile) == 0 && !noHardware) DefaultPoolFile(s.PgfFile, kPathHigh, 'g');
  if (Length_Strings(s.OnlineFile) == 0) DefaultPoolFile(s.OnlineFile, kPathHigh, 'a');
  if (Length_Strings(s.ProtocolFile) == 0 && !noHardware)
    DefaultPoolFile(s.ProtocolFile, kPathHigh, 'p');

  const int kind = ProgramKind_StimBase;
  if (kind >= 0 && kind <= 3 && !AmplOnly_StimBase && Length_Strings(s.SolBaseFile) == 0) {
    InitName_28(s.SolBaseFile, kPathHigh, s.CommonPath, "DefSolutionBase", ".sol");
    int32_t length = 0;
    // Outside GLP mode the home folder is tried first and "../Data/" is taken when the file is not
    // there. GLP mode keeps the home path without a lookup.
    if (!glp && !Lookup_IOFiles(s.SolBaseFile, kPathHigh, length))
      InitName_28(s.SolBaseFile, kPathHigh, "../Data/", "DefSolutionBase", ".sol");
  }

  char common[256];
  Assign_Strings(common, s.CommonPath);
  // The three pool files write no console line of their own, but a missing folder still sets the
  // flag and so can lead to the alert below. They fall back to the data folder, whereas the
  // equations, batch and diagram paths fall back to the home.
  PathFound_32(s.PgfFile, kPathHigh, "## PGF-Path \"", dataFolder, incorrect, false);
  PathFound_32(s.OnlineFile, kPathHigh, "## Analysis-Path \"", dataFolder, incorrect, false);
  PathFound_32(s.ProtocolFile, kPathHigh, "## Protocol-Path \"", dataFolder, incorrect, false);
  PathFound_32(s.EquationsFile, kPathHigh, "## Equations-Path \"", common, incorrect, report);
  // Every kind with a solution base gets its file as a full path, as the pools' files: a
  // relative one would be taken from whatever folder is current when the base is loaded.
  if (kind >= 0 && kind <= 3 && !AmplOnly_StimBase)
    PathFound_32(s.SolBaseFile, kPathHigh, "## Solution-Base-Path \"", common, incorrect, false);

  // The checks above have moved the default folder, so it is put back before the batch path is
  // resolved.
  SetDirectory_IOFiles(s.CommonPath, kPathHigh);
  PathFound_32(s.BatchCommPath, kPathHigh, "## Batch-Path \"", common, incorrect, report);
  PathFound_32(s.DiaFilesPath, kPathHigh, "## \"*.dia\" Files Path \"", common, incorrect, report);

  // The alert comes once for all paths together, and just when the caller asked for reports.
  if (incorrect && report) {
    Beep_Alert();
    Big_Alert("Some incorrect file paths have been found !",
              "The incorrect file paths have been set to their default values.",
              "Now, you should check all file paths and names in the Configuration Dialog!",
              "Then, SAVE the new Configuration file !");
  }
  // Whatever the checks did, the file layer is returned to the home folder before leaving.
  SetDirectory_IOFiles(s.CommonPath, kPathHigh);
}

// Changes visibility flags alone: the stored places stay, and the amplifier and oscilloscope flags
// are left to the caller.
void qm::HideAmplOnlyWindows(SettingsRecord& s) {
  s.TreeShow = false;
  s.Graph1Show = false;
  s.Graph2Show = false;
  s.CtrlShow = false;
  s.ProtShow = false;
  s.OnlineShow = false;
  s.ShowParamShow = false;
  s.PhotoShow = false;
  s.ChirpShow = false;
  s.LockInShow = false;
}
