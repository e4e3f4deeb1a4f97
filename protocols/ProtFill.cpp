/*
 * Fills the protocol editor's window: its insert and choice lists, the format and limits of its
 * numeric fields, its key items, colours and resizing. Everything acts on Dialog_ProtDialog by
 * item number, with Settings_Setup and the program kind deciding which entries exist or are
 * enabled. CreateMenuLists_ProtFill builds the lists with placeholder names, and the update
 * functions later write the real names into the same entries, so lists must exist before they are
 * updated. The position of an entry carries its meaning, which makes the order of entries part of
 * the contract. The catalogue table links the insert lists to event kinds in both directions, for
 * display and for selection.
 */
#include "ProtFill.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "Amplifier.h"
#include "ControlLink.h"
#include "DialogUt.h"
#include "IOBase.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogConfig.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ScanningLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TraceBuffer.h"
#include "Tree.h"

// Rewrites the 32 protocol entries in place, so the title, the separator and "Select by index"
// stay where they are. While a protocol runs or a series is acquired it returns at once and
// remembers nothing, so a change made in that time shows after a later call. A number without a
// protocol gets its placeholder name back and is disabled.
void UpdateProtocolList_ProtFill() {
  if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) return;
  constexpr int32_t kChainList = 175;
  for (int32_t n = 1; n <= 32; ++n) {
    const auto* p = ProtocolRoot_ProtBase != nullptr
                        ? static_cast<const ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, n))
                        : nullptr;
    // The list's first entry is its title; protocol n is the entry after it.
    std::string text = p != nullptr ? std::string(p->Name, strnlen(p->Name, sizeof p->Name))
                                    : "Protocol-" + std::to_string(n);
    // The last argument is the index of the final character and not a length: "Protocol-1" has 10
    // characters and passes 9, an empty name passes -1.
    ChangeListText_ModDialogUt(&Dialog_ProtDialog, kChainList, n + 1, text.c_str(),
                               int(text.size()) - 1);
    EnableItemInList_ModDialogUt(&Dialog_ProtDialog, kChainList, n + 1, p != nullptr);
  }
}

// The highest channel index, counted from 0, that an IF operand list has to offer. Parameters and
// user values share that list, so the larger range wins: with a last parameter index of 40 and 32
// shown values the result is max(40, 31) = 40. With no shown values the second term is -1 and the
// parameters decide.
int32_t MaxIfChanM1_ProtFill() {
  const int32_t values = std::clamp<int32_t>(Settings_Setup.ShownListValues, 0, 32);
  return std::max(MaxParamsM1_Amplifier(), values - 1);
}

// Chooses between two layouts of the digital filter pane: up to 16 traces there are 20 separate
// filter fields, from 17 on there is one field and a trace list. CreateMenuLists_ProtFill and
// FillDragFields_ProtFill both ask here and must get the same answer, because item 216 is a list
// in one layout and a number field in the other.
bool AlternateDigFilter_ProtFill() { return Settings_Setup.ShownTraces > 16; }

// Sets the plain title or the title with the protocol file's bare name, without path and
// extension. A closed window is left alone and the request is not kept, so the title has to be set
// again after opening.
void SetTitle_ProtFill(bool withFile) {
  if (!Dialog_ProtDialog.Open) return;
  char title[80] = "Protocol Editor";
  if (withFile) {
    char name[256] = "";
    ExtractNameFromPath_IOBase(Settings_Setup.ProtocolFile, 255, name, 255);
    StripExtension_IOBase(name);
    Assign_Strings(title, "Protocol Editor:  ");
    Concat_Strings(title, name);
  }
  SetTitle_ModDialog(&Dialog_ProtDialog, title);
}

// ---- links to the modules above ---------------------------------------------------------------

namespace qm {
namespace {
// Stands in for both hooks until another module installs its own. With it the insert lists end
// before the Thales entries and the analysis list has no assigned pool. The hooks can therefore be
// called without a null test.
bool No() { return false; }
constexpr EditorExtensionHooks kEditorExtensionDefaults = {No, No};
}  // namespace

EditorExtensionHooks EditorExtensions = kEditorExtensionDefaults;
// Restores the default answers for later calls. Lists that are already built keep their entries
// until CreateMenuLists_ProtFill runs again.
void ResetEditorExtensions() { EditorExtensions = kEditorExtensionDefaults; }
}  // namespace qm

// ---- insert lists, choice lists, numeric fields, frame and key items ----------------------------
// These work on the editor's items by their numbers; a list or field whose item is not of the
// expected kind in the present layout is left alone by the framework.

namespace {

DialogRecord* Editor() { return &Dialog_ProtDialog; }

// Items of the editor window.
constexpr int32_t kList = 1, kFrame = 2, kProtIndex = 3, kToEnd = 20, kWriteEvents = 22,
                  kFirstRightItem = 23, kInsertAfter = 35, kInsertBefore = 36, kEventF = 43,
                  kRunBack = 44, kDelay = 46, kDelayH = 47, kPgfAvg = 49, kPgfNameH = 52,
                  kPgfList = 53, kPgfLabelH = 59, kPgfCommentH = 61, kWaitKey = 64,
                  kWaitType = 66, kWaitDur = 68, kMinWaitTime = 71, kAmplPPos = 78,
                  kAmplPPosSet = 79, kAmplBoard = 80, kAmplDoAmpl = 81, kAmplVHold = 86,
                  kAmplAFilter = 87, kAmplMode = 90, kPhotoNewRVal = 91, kPhotoNewWVal = 94,
                  kPhotoNewSpeed = 96, kPemvarExposure = 101, kPemvarBinning = 103,
                  kPemvarAction = 104, kPemvarFps = 108, kPemvarFormat = 110, kDacChannel = 111,
                  kSetDacOperation = 112, kDacVolt = 113, kDacParam = 114, kDacValue = 115,
                  kDacAnalysis = 116, kDigChannel = 120, kSetDigWord = 125, kLCMRange = 130,
                  kLGMRange = 132, kLGSRange = 134, kLWrite = 136, kRepeatN = 143,
                  kRepeatNH = 144, kRepeatMode = 145, kRepeatDur = 146, kRepeatDurH = 147,
                  kRepeatDel = 148, kRepeatDelH = 149, kSolAmpl = 150, kSolInt = 154,
                  kSolExt = 156, kChangerSolution = 157, kValue = 160, kValIndex = 162,
                  kValParam = 163, kValValue = 164, kValAnalysis = 165, kValOperation = 166,
                  kValTargetOp = 167, kSwitchW = 170, kSweepLblPos = 171, kChainList = 175,
                  kWriteIconText = 195, kAnalysisMode = 204, kAnalysisWipe = 209,
                  kPgfValue = 210, kPgfIndex1 = 211, kPgfOperation = 212, kPgfIndex2 = 213,
                  kFirstFilter = 214, kFilterSelect = 216, kSetOvlSweep = 262,
                  kSetOInfo = 267, kBreakType = 268, kStoreData = 274, kStoreBreak = 275,
                  kIfOp = 280, kIfLChannel = 281, kIfLSource = 282, kIfRChannel = 284,
                  kIfRSource = 285, kIfValue = 287, kIfTolerance = 288, kIfCOp = 296,
                  kIfKey = 298, kTBufSource = 302, kTBufTarget = 303, kTBufOperation = 304,
                  kTBufReplace = 305, kTBufScale = 309, kTBufSclTarget = 310,
                  kTBufFactor = 311, kTBufOffset = 312, kXpos = 316, kYpos = 317, kZpos = 318,
                  kFpos = 319, kPpos = 320, kRelPos = 321, kScan = 327, kReplayTarget = 331,
                  kReplaySister = 332, kMethodPanes = 337, kBackPane = 446, kUp = 447,
                  kDown = 448, kWindowSwitch = 458;

// The value that names no event kind.
constexpr ProtocolEventKind kNoEvent = 50;

// Number formats and zero texts of the numeric items.
constexpr uint8_t kInteger = 0, kFixed = 1, kEngineering = 3;
constexpr uint8_t kZeroNumber = 0, kZeroDashes = 2;

int32_t Clamped(int32_t value, int32_t low, int32_t high) { return std::clamp(value, low, high); }
// The counts the lists are built for.
int32_t ShownTraces() { return Clamped(Settings_Setup.ShownTraces, 0, 32); }
// The clamp also bounds the index that AddValueNames uses into ValueName, so a bad count in the
// settings cannot drive that loop past 32.
int32_t ShownValues() { return Clamped(Settings_Setup.ShownListValues, 0, 32); }
int32_t Amplifiers() { return Clamped(Settings_Setup.AmplBoards, 0, 32); }
int32_t ProbeCount() { return Clamped(Settings_Setup.Probes, 0, 32); }

// Appends one entry. The framework takes the index of the last character, hence size minus 1. A
// string_view need not end in a zero byte, so this index is what limits the text.
void Add(int32_t item, std::string_view text) {
  AddListItem_ModDialogUt(Editor(), item, text.data(), int(text.size()) - 1);
}
// Appends in the order given, which fixes the position of each entry.
void Add(int32_t item, std::initializer_list<std::string_view> entries) {
  for (std::string_view e : entries) Add(item, e);
}
// A list made afresh with its entries.
void CreateMenuList_23(int32_t item, std::initializer_list<std::string_view> entries = {}) {
  // The list starts with an empty text and gets its entries one by one from Add. Called without
  // entries it leaves an empty list for the caller to fill.
  CreateMenuList_ModDialogUt(Editor(), item, "");
  Add(item, entries);
}
// The entries prefix followed by first .. last.
void AddNumbered(int32_t item, std::string_view prefix, int32_t first, int32_t last) {
  // Both ends are included. When last is below first nothing is added, so zero amplifiers or
  // traces simply give no numbered entries.
  for (int32_t n = first; n <= last; ++n) Add(item, std::string(prefix) + std::to_string(n));
}
// Entries are counted from 1 here, while the stored index of a selection counts from 0. The entry
// must exist already, since this replaces a text and does not append.
void SetListText(int32_t item, int32_t entry, std::string_view text) {
  ChangeListText_ModDialogUt(Editor(), item, entry, text.data(), int(text.size()) - 1);
}

// ---- the insert catalogue ----

struct CatalogueEntry {
  // Event names begin with three blanks, which sets them under the heading above them.
  // EnableInsertList writes its replacement texts with the same blanks.
  const char* text;
  ProtocolEventKind kind;  // kNoEvent for a heading
};

// From index 1 (index 0 is the list's title entry).
constexpr CatalogueEntry kCatalogue[] = {
    {"Protocol Sequence", kNoEvent},
    {"   Break", 7},
    {"   Chain Protocol", 38},
    {"   Clear Key", 8},
    {"   Goto", 12},
    {"   Goto_Mark", 13},
    {"   IF...Then", 14},
    {"   ElseIf...Then", 15},
    {"   Else", 16},
    {"   Launch", 41},
    {"   Macro Command", 18},
    {"   Repeat", 23},
    {"   Switch Window", 31},
    {"   Wait", 33},
    {"Acquisition", kNoEvent},
    {"   Acquire Each Sweep", 3},
    {"   Acquire Properties", 1},
    {"   Acquire Series", 2},
    {"   Set Sweep Label", 29},
    {"   Test Vavar", 32},
    {"Hardware", kNoEvent},
    {"   Amplifier", 4},
    {"   Serial Output", 24},
    {"   Set DAC", 25},
    {"   Set Digital Bit", 26},
    {"   Set Digital Word", 27},
    {"   Set Solution Changer", 49},
    {"Data/Display", kNoEvent},
    {"   Analysis", 19},
    {"   Digital Filters", 9},
    {"   Display Properties", 10},
    {"   Export", 42},
    {"   File Operation", 11},
    {"   Replay", 39},
    {"   Trace Buffer", 37},
    {"Value/Parameter", kNoEvent},
    {"   PGF Parameters", 20},
    {"   Set Solutions", 28},
    {"   Set Value", 30},
    {"Messages", kNoEvent},
    {"   Annotation", 5},
    {"   Beep", 6},
    {"   Write Icon Value", 34},
    {"Extensions", kNoEvent},
    {"   LockIn", 17},
    {"   Korrim", 40},
    {"   Photometry", 21},
    {"   Pemvar", 22},
    {"E-Chem Methods", kNoEvent},
    {"   Cyclic Voltammetry", 45},
    {"   Impedance Spectroscopy", 46},
    {"   Open Circuit Potential", 44},
    {"   Square Wave Voltammetry", 43},
    {"   Thales Impedance Spectroscopy", 47},
    {"   Thales Remote Control", 48},
};
// The count is also the last index, because catalogue index 1 is array element 0. The two limits
// and the entry numbers below are plain literals: an entry inserted before them in the catalogue
// shifts them, and they must be changed along with it.
constexpr int32_t kLastCatalogueIndex = int32_t(std::size(kCatalogue));  // 55
// The last index without the methods (program kind 3) and without the Thales link.
constexpr int32_t kLastWithoutMethods = 48, kLastWithoutThales = 53;

// Entry numbers (index + 1) of the entries the enabling step changes. The catalogue is complete
// up to index 48 in every program kind, so the numbers are the same for both lists always.
constexpr int32_t kTestVavarEntry = 21, kAmplifierEntry = 23, kLockInEntry = 46,
                  kKorrimEntry = 47, kPhotoEntry = 48, kPemvarEntry = 49;

// The pane caption of each event kind 0 .. 49 (nullptr: none).
constexpr const char* kPaneLabels[kNoEvent] = {
    nullptr,           "Acquire Properties", "Acquire Series",   "Acquire Each Sweep",
    "Amplifier",       "Annotation",         "Beep",             "BREAK",
    "Clear Key",       "Digital Filters",    "Display Properties", "File Operation",
    "GOTO",            "GOTO_MARK",          "IF ... THEN",      "ELSIF ... THEN",
    "ELSE",            "LockIn",             "Macro Command",    "Analysis",
    "PGF Parameters",  nullptr /* Photometry: by configuration */, "Pemvar", "REPEAT",
    "Serial Output",   "Set DAC",            "Set Digital Bit",  "Set Digital Word",
    "Solutions",       "Sweep Label",        "Set Value",        "Switch Window",
    "Test Vavar",      "Wait",               "Write Icon Value", "IF_END",
    "REPEAT_END",      "Trace Buffer",       "Chain Protocol",   "Replay",
    "Korrim",          "Launch",             "Export",           "Square Wave Voltammetry",
    "Open Circuit Potential", "Cyclic Voltammetry", "Impedance Spectroscopy",
    "Thales Impedance Spectroscopy", "Thales Remote Control", "Solution Changer",
};

// Adds the catalogue to a list that already holds its title as entry 1, so catalogue index n
// becomes entry n + 1. Optional entries sit at the end of the table and are dropped by shortening
// the loop, which leaves the numbers of the remaining entries unchanged and keeps
// SelectionToEvent_ProtFill valid for each variant.
void AppendInsertList_21(int32_t item) {
  int32_t last = kLastCatalogueIndex;
  // The board-only kind is tested first because it drops the whole methods group, including the
  // Thales entries, whatever the hook would say.
  if (ProgramKind_StimBase == BoardOnlyKind_StimBase)
    last = kLastWithoutMethods;
  else if (!qm::EditorExtensions.usingThales())
    last = kLastWithoutThales;
  for (int32_t index = 1; index <= last; ++index) Add(item, kCatalogue[index - 1].text);
}

// Matches the entries of one insert list to the program kind and the settings. It changes texts
// and enabled states but adds or removes nothing, so it can run again after the settings change.
void EnableInsertList(int32_t item) {
  DialogRecord* d = Editor();
  const ProgramKind kind = ProgramKind_StimBase;
  const SettingsRecord& s = Settings_Setup;
  // These comparisons rely on the numeric order of the program kinds: the entry is enabled for the
  // named kind and for those with a lower number.
  EnableItemInList_ModDialogUt(d, item, kAmplifierEntry, kind <= PotentiostatKind_StimBase);
  EnableItemInList_ModDialogUt(d, item, kTestVavarEntry, kind <= AnalysisKind_StimBase);
  EnableItemInList_ModDialogUt(d, item, kLockInEntry, s.LockInOn);
  EnableItemInList_ModDialogUt(d, item, kKorrimEntry, s.SECM);
  // Imaging and photometry share one entry, and imaging wins when both are configured. Each branch
  // writes the text as well as the state, because an earlier run may have left the name of another
  // configuration there.
  if (s.ImagingKind != 0) {
    SetListText(item, kPhotoEntry, "   Imaging");
    EnableItemInList_ModDialogUt(d, item, kPhotoEntry, true);
  } else if (s.PhotoKind != 0) {
    SetListText(item, kPhotoEntry, "   Photometry");
    EnableItemInList_ModDialogUt(d, item, kPhotoEntry, true);
  } else {
    // With neither configured the entry stays visible under the combined name but cannot be
    // chosen.
    SetListText(item, kPhotoEntry, "   Photometry/Imaging");
    EnableItemInList_ModDialogUt(d, item, kPhotoEntry, false);
  }
  EnableItemInList_ModDialogUt(d, item, kPemvarEntry, s.Pemvar);
}

// ---- the choice lists ----

// The names of the first V user values.
void AddValueNames(int32_t item) {
  // Value n, counted from 0, becomes the nth of the entries added here. No title or separator is
  // added, so a caller that puts other entries first must allow for the shift.
  for (int32_t n = 0; n < ShownValues(); ++n)
    Add(item, qm::dialog::Text(Settings_Setup.ValueName[n]));
}

// The amplifier parameters' menu names: "Temperature", "User_1" .. "User_10", "Timer", "Time".
void AddParamNames(int32_t item) {
  // The loop includes its end, since MaxParamsM1_Amplifier gives the last index and not the count.
  // The buffer size is passed in the same way, as 31 for 32 bytes.
  for (int32_t n = 0; n <= MaxParamsM1_Amplifier(); ++n) {
    char name[32] = "";
    ParamMenuName_Amplifier(n, name, int(sizeof name) - 1);
    Add(item, name);
  }
}

// User parameters are numbered from 1 in the settings. The count is fixed at ten, which
// UpdateValueList_ProtFill relies on when it rewrites entries 1 to 10.
void AddUserParamNames(int32_t item) {
  for (int32_t n = 1; n <= 10; ++n)
    Add(item, qm::dialog::Text(Settings_Setup.UserParamAt(n)->Name));
}

// The operand lists of an IF condition: the source list (the left operand offers the program's
// states, the right one a plain number), the channel placeholders the protocol operations later
// name by source, and the text-comparison operator.
void CreateIfList_26(int32_t source, int32_t channel, bool left) {
  // The positions, counted from 0, are the source codes that the IF reader stores: "ADC" is 0,
  // "Key" 5, "Overflow" 16 and, on the left side, "TRUE" 17 and "FALSE" 18. On the right side
  // "Number" takes position 5, the code of a constant operand. Inserting an entry in the middle
  // would change the meaning of stored conditions.
  CreateMenuList_23(source, {"ADC", "Digital In", "Parameter", "Analysis", "Value"});
  if (left)
    Add(source, {"Key", "Icon Value", "Repeat Count", "Sweep Count", "Last Sweep",
                 "Sweep Aborted", "Selection Failed", "Break Alert", "Batch Comm.",
                 "Serial Comm.", "Series Name", "Overflow"});
  else
    Add(source, "Number");
  Add(source, {"TRUE", "FALSE"});
  // Makes one placeholder for each index from 0 to MaxIfChanM1_ProtFill, enough for the longer of
  // the parameter and value ranges, so that naming them later needs no new entries.
  CreateMenuList_23(channel);
  for (int32_t i = 0; i <= MaxIfChanM1_ProtFill(); ++i)
    Add(channel, "Channel " + std::to_string(i + 1) + "    ");
  // Positions 0 and 1 are the operator codes stored for a text comparison. The list serves the
  // left and right operand alike, so the second call just builds it again with the same entries.
  CreateMenuList_23(kIfCOp, {"contains", "contains not"});
  // Until the editor binds the list to an event it shows no entry.
  if (DialogItem* i = qm::dialog::ItemOf(Editor(), source))
    std::memset(i->OwnStore.Bytes, 0xFF, sizeof i->OwnStore.Bytes);
}

// Builds the amplifier lists for the potentiostat, patch-clamp and analysis kinds. For other
// program kinds it creates nothing.
void CreateAmplifierLists() {
  const ProgramKind kind = ProgramKind_StimBase;
  if (kind == PotentiostatKind_StimBase) {
    CreateMenuList_23(kAmplMode, {"Standby", "OCP", "Potentiostatic", "Galvanostatic"});
    CreateMenuList_23(kAmplBoard, {"Amplifier-1", "Amplifier-2"});
  } else if (kind == PatchClampKind_StimBase || kind == AnalysisKind_StimBase) {
    // The mode lists differ in length and order: "C-Clamp" is at index 0 here, but at index 4 in
    // the longer list below. An index can be read correctly only together with ActiveAmpl.
    if (Settings_Setup.ActiveAmpl == 0) {
      CreateMenuList_23(kAmplMode, {"C-Clamp", "V-Clamp"});
    } else {
      CreateMenuList_23(kAmplMode, {"In Out", "On Cell", "Out Out", "Whole Cell"});
      // Added last, so the four recording modes keep the indices 0 to 3 whether or not current
      // clamp is allowed.
      if (AllowCCMode_Amplifier()) Add(kAmplMode, "C-Clamp");
    }
    const int32_t probes = ProbeCount();
    CreateMenuList_23(kAmplDoAmpl, {"Keep Amplifier", "Set Amplifier"});
    // One probe is enough for this entry, while the position lists below need at least two, since
    // a single probe leaves no position to choose.
    if (probes > 0) Add(kAmplDoAmpl, "For all Active");
    CreateMenuList_23(kAmplBoard);
    AddNumbered(kAmplBoard, "Amplifier ", 1, Amplifiers());
    if (probes > 1) {
      CreateMenuList_23(kAmplPPosSet,
                        {"Keep Position", "Set Probe", "Set Position", "Set Next Position"});
      CreateMenuList_23(kAmplPPos);
      AddNumbered(kAmplPPos, "", 1, probes);
    }
  }
}

// Three entries: "<what>: keep", "<what>: ON", "<what>: OFF".
void CreateSwitchList(int32_t item, const std::string& what) {
  // The fixed order gives the same three indices to each switch: 0 keeps the present state, 1
  // turns it on, 2 turns it off.
  CreateMenuList_23(item);
  for (const char* state : {": keep", ": ON", ": OFF"}) Add(item, what + state);
}

}  // namespace

// Turns a selected list index into an event kind. Index 0 is the title and index 1 the first
// heading, so both give kNoEvent, as do later headings and an index past the table. Index 2 reads
// element 1, "Break", and gives 7; index 15 reads element 14, the heading "Acquisition", and gives
// kNoEvent.
ProtocolEventKind SelectionToEvent_ProtFill(uint8_t index) {
  if (index < 2 || index > kLastCatalogueIndex) return kNoEvent;
  return kCatalogue[index - 1].kind;
}

// Treats both insert lists alike, as they show the same catalogue. CreateMenuLists_ProtFill does
// not call this, so freshly built lists need it before their enabled states fit the configuration.
void UpdateEventLists_ProtFill() {
  EnableInsertList(kInsertBefore);
  EnableInsertList(kInsertAfter);
}

// Writes the caption of the selected event's pane. Without an event, or with kind 0 or a kind from
// 50 on, the earlier caption stays. The upper test also protects the table lookup, which has the
// elements 0 to 49.
void PaneLabel_ProtFill() {
  const ProtocolEventRecord* e = Event_ProtBase;
  if (e == nullptr || e->Kind == 0 || e->Kind >= kNoEvent) return;
  const char* label = kPaneLabels[e->Kind];
  // The table holds a null pointer for this kind, so the caption must be chosen here before strlen
  // reads it below.
  if (e->Kind == qm::ProtKind::Photometry)
    label = Settings_Setup.ImagingKind != 0  ? "Imaging"
            : Settings_Setup.PhotoKind != 0 ? "Photometry"
                                            : "Photometry (disabled)";
  if (DialogItem* pane = qm::dialog::ItemOf(Editor(), kBackPane))
    Assign_Strings(pane->Text, int(sizeof pane->Text) - 1, label, int(std::strlen(label)) - 1);
}

// Builds the choice lists of the editor from nothing. Positions double as stored codes, and
// similar lists may number them differently: "multiply by" is 2 for Set DAC but 3 for Set Value. A
// new entry is therefore harmless only after the existing ones, and only where no separator or
// numbered group follows.
void CreateMenuLists_ProtFill() {
  DialogRecord* d = Editor();
  // The title must be in place before the catalogue is appended, because the entry numbers used
  // for enabling count it as entry 1.
  CreateMenuList_23(kInsertAfter, {"Insert After"});
  AppendInsertList_21(kInsertAfter);
  CreateMenuList_23(kInsertBefore, {"Insert Before"});
  AppendInsertList_21(kInsertBefore);
  CreateMenuList_23(kSweepLblPos, {"Set in Next Sweep", "Set in Selected Sweep"});
  // The positions 0 to 4 are the WaitMode codes that the protocol text reader stores, from
  // absolute time through to the alert.
  CreateMenuList_23(kWaitType, {"Absolute", "Relative", "Resume Icon", "Key", "Comment Alert"});
  CreateAmplifierLists();
  CreateMenuList_23(kAmplAFilter, {"Auto Filter: keep", "Auto Filter: ON", "Auto Filters: OFF"});
  CreateMenuList_23(kRepeatMode, {"Repeat Counts", "Repeat Indefinite"});
  // These positions equal the break targets read from protocol text: 0 for the protocol, 1 for a
  // repeat, 2 for an IF.
  CreateMenuList_23(kBreakType, {"End Protocol", "End Repeat", "End If"});
  CreateIfList_26(kIfLSource, kIfLChannel, true);
  CreateIfList_26(kIfRSource, kIfRChannel, false);
  CreateMenuList_23(kDigChannel);
  AddNumbered(kDigChannel, "Dig-", 0, 15);
  // The positions are the IfOperator codes: ">" is 0 and "<" is 1, their absolute forms are 2 and
  // 3, and "=", "<>", "MOD" and "invalid" follow as 4 to 7.
  CreateMenuList_23(kIfOp, {">", "<", "ABS >", "ABS <", "=", "<>", "MOD", "invalid"});
  CreateSwitchList(kLWrite, "Write to Notebook");
  const char* const kDisplaySwitches[] = {"Overlay Sweeps", "Overlay Series", "Subtract Zero",
                                          "Subtract Leaks", "Show Leaks", "Show Tree Info"};
  // Runs over the six consecutive items 262 to 267, so the names above must stay in the order of
  // the item numbers.
  for (int32_t i = 0; i <= kSetOInfo - kSetOvlSweep; ++i)
    CreateSwitchList(kSetOvlSweep + i, kDisplaySwitches[i]);
  CreateSwitchList(kStoreData, "Store Data");
  CreateSwitchList(kStoreBreak, "Save after Break");
  // An entry's index is the operation code the Set DAC event stores.
  CreateMenuList_23(kSetDacOperation,
                    {"=", "increase by", "multiply by", "modulo", "keep", "= item", "inc by item",
                     "dec by item", "mul by item", "div by item", "= param", "inc by param",
                     "dec by param", "mul by param", "div by param", "= value", "inc by value",
                     "dec by value", "mul by value", "div by value", "= analysis",
                     "inc by analysis", "dec by analysis", "mul by analysis", "div by analysis",
                     "= equation", "= input", "= batch comm. value"});
  CreateMenuList_23(kDacValue);
  AddValueNames(kDacValue);
  CreateMenuList_23(kDacParam);
  AddParamNames(kDacParam);
  CreateMenuList_23(kDacAnalysis);
  AddNumbered(kDacAnalysis, "Analysis-", 1, 32);
  // One list for two kinds of target: the ten user parameters take indices 0 to 9, the separator
  // is 10, and user value n, counted from 0, is at 11 + n.
  CreateMenuList_23(kValIndex);
  AddUserParamNames(kValIndex);
  Add(kValIndex, "-");
  AddValueNames(kValIndex);
  CreateMenuList_23(kValParam);
  AddParamNames(kValParam);
  // An entry's index is the operation code the Set Value event stores.
  CreateMenuList_23(kValOperation,
                    {"=", "increase by", "decrease by", "multiply by", "devide by", "modulo",
                     "keep", "= item", "inc by item", "dec by item", "mul by item", "div by item",
                     "= param", "inc by param", "dec by param", "mul by param", "div by param",
                     "= value", "inc by value", "dec by value", "mul by value", "div by value",
                     "= analysis", "inc by analysis", "dec by analysis", "mul by analysis",
                     "div by analysis", "= equation", "= input", "= batch comm. value"});
  CreateMenuList_23(kValValue);
  AddValueNames(kValValue);
  CreateMenuList_23(kValAnalysis);
  AddNumbered(kValAnalysis, "Analysis-", 1, 32);
  CreateMenuList_23(kValTargetOp,
                    {"don't copy", "copy to item", "add to item ", "multiply to item"});
  CreateMenuList_23(kWriteIconText, {"Icon Value", "Icon Text"});
  CreateMenuList_23(kAnalysisMode,
                    {"Analysis: Keep", "Analysis: Use Given Method",
                     "Analysis: Use Selected Method", "Analysis: Auto Stim Control - Pool"});
  // The optional entry goes in before the last one, so "No Analysis" has index 5 when the hook
  // answers TRUE and index 4 otherwise.
  if (qm::EditorExtensions.assignedPool())
    Add(kAnalysisMode, "Analysis: Auto Stim Control - Assigned");
  Add(kAnalysisMode, "Analysis: No Analysis");
  // After the two fixed entries, graph n is at index n + 1; graph 1, for instance, is at index 2.
  CreateMenuList_23(kAnalysisWipe, {"No Wipe", "Wipe All Graphs"});
  AddNumbered(kAnalysisWipe, "Wipe Graph ", 1, 16);
  CreateMenuList_23(kSolAmpl);
  AddNumbered(kSolAmpl, "Target Amplifier ", 1, Amplifiers());
  CreateMenuList_23(kPgfIndex1);
  AddNumbered(kPgfIndex1, "PgfParameter-", 1, 10);
  CreateMenuList_23(kPgfOperation,
                    {"=", "increase by", "decrease by", "multiply by", "divide by", "= value",
                     "inc by value", "dec by value", "mul by value", "div by value"});
  CreateMenuList_23(kPgfIndex2);
  AddValueNames(kPgfIndex2);
  // In the usual layout item 216 is the second filter field (214 + 2 * 1), so the trace list may
  // be made there in the alternate layout only.
  if (AlternateDigFilter_ProtFill()) {
    CreateMenuList_23(kFilterSelect);
    AppendTraceMenuList_TraceBuffer(d, kFilterSelect, true, "");
  }
  // Read once so that the source and replace lists cover the same traces. The buffers come after
  // the separator and move with this count: with 8 traces the separator is at index 8 and "Source
  // Buffer-1" at index 9.
  const int32_t traces = ShownTraces();
  CreateMenuList_23(kTBufSource);
  AddNumbered(kTBufSource, "Source Trace-", 1, traces);
  Add(kTBufSource, "-");
  AddNumbered(kTBufSource, "Source Buffer-", 1, 4);
  CreateMenuList_23(kTBufTarget);
  AddNumbered(kTBufTarget, "Buffer-", 1, 4);
  CreateMenuList_23(kTBufOperation,
                    {"no operation", "add to", "subtract from", "accumulate in",
                     "deaccumulate from"});
  // Index 0 means no replacement, so trace n is simply at index n.
  CreateMenuList_23(kTBufReplace, {"no replace"});
  AddNumbered(kTBufReplace, "Replace Trace-", 1, traces);
  CreateMenuList_23(kTBufScale, {"no operation", "Scale", "Equation"});
  CreateMenuList_23(kTBufSclTarget, {"Trace", "Buffer"});
  CreateMenuList_23(kReplayTarget, {"Nothing", "Root", "Group", "Series", "Sweep", "Trace"});
  CreateMenuList_23(kReplaySister, {"Select Last", "Select Present", "Select Next", "Replay Last",
                                    "Replay Present", "Replay Next"});
  // The title takes index 0, so template n is at index n. The separator follows at 33 and "Select
  // by index" at 34; the chain list below has the same layout.
  CreateMenuList_23(kPgfList, {"Select PGF-Template"});
  AddNumbered(kPgfList, "pgf-", 1, 32);
  Add(kPgfList, {"-", "Select by index"});
  CreateMenuList_23(kChainList, {"Select Protocol:"});
  AddNumbered(kChainList, "Protocol-", 1, 32);
  Add(kChainList, {"-", "Select by index"});
  CreateMenuList_23(kRelPos, {"Absolute Position", "Relative Position"});
  // With "Off" at index 0 the index of a solution equals its number.
  CreateMenuList_23(kChangerSolution, {"Off"});
  AddNumbered(kChangerSolution, "Solution-", 1, 16);
  CreateMenuList_23(kPemvarBinning, {"1 x 1", "2 x 2"});
  CreateMenuList_23(kPemvarFormat, {"TIFF", "JPG", "BMP", "PNG"});
  CreateMenuList_23(kPemvarAction,
                    {"No Action", "Take Snapshot", "Start Live", "Stop Live",
                     "Start Triggered Snapshot", "Stop Triggered Snapshot", "Start Video",
                     "Stop Video"});
  CreateMethodLists_ProtFill(d, kMethodPanes);
  // The list is created empty first, because the scanning link adds its entries to an existing
  // list.
  CreateMenuList_23(kScan);
  qm::Scanning.addScanList(d, kScan);
  // The channel list fills a list that exists already.
  CreateMenuList_23(kDacChannel);
  DacList_DialogUt(d, kDacChannel, false, false, false, false, false);
  CreateMenuList_23(kSwitchW);
  qm::Switcher.createMenuList(d, kSwitchW);
  CreateMenuList_23(kWindowSwitch);
  qm::Switcher.createMenuList(d, kWindowSwitch);
}

// Works like UpdateProtocolList_ProtFill for the stimulus templates: entries are renamed in place,
// missing ones are disabled, and a call during a running protocol or series is dropped.
void UpdatePgfList_ProtFill() {
  if (State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries) return;
  for (int32_t n = 1; n <= 32; ++n) {
    const StimulationRecord* p = GetIndexedSequence_PgfDialog(n);
    // The list's first entry is its title; sequence n is the entry after it.
    const std::string text = p != nullptr ? qm::dialog::Text(p->EntryName)
                                          : "pgf-" + std::to_string(n);
    SetListText(kPgfList, n + 1, text);
    EnableItemInList_ModDialogUt(Editor(), kPgfList, n + 1, p != nullptr);
  }
}

// Replaces the "PgfParameter-" placeholders by the names of the loaded pool. This list has no
// title, so name 0 belongs to entry 1. Without a pool the present names stay.
void UpdatePgfParamList_ProtFill() {
  const StimRootRecord* root = PgfPoolRoot_PgfBase;
  if (root == nullptr) return;
  for (int32_t n = 0; n < 10; ++n)
    SetListText(kPgfIndex1, n + 1, qm::dialog::Text(root->ParamNames[n]));
  UpdateItem_ModDialog(Editor(), kPgfIndex1);
}

// Refreshes just the ten user parameters at the top of the list. The separator and the value names
// after it keep the texts given by CreateMenuLists_ProtFill.
void UpdateValueList_ProtFill() {
  for (int32_t n = 0; n < 10; ++n)
    SetListText(kValIndex, n + 1, qm::dialog::Text(Settings_Setup.UserParamAt(n + 1)->Name));
  UpdateItem_ModDialog(Editor(), kValIndex);
}

// ---- numeric fields ----

namespace {

// One row holds what the framework needs to show, step and limit a numeric item. The rows are
// plain data, so a new field needs a table row and no further code.
struct NumberField {
  int32_t item;
  const char* unit;
  uint8_t format;
  // Tells the framework how the edited variable is stored, so it has to agree with the type of the
  // event field that is bound to the item.
  uint8_t valueType;
  int16_t length;
  int16_t digits;
  double increment;
  // The limits are in stored units, before scaling: the exposure runs from 0.001 to 0.025 s, which
  // the user sees as 1 to 25 ms.
  double minimum;
  double maximum;
  // Factor from the stored to the shown number; 1 shows the value as it is.
  double scale;
  bool proportional;
  uint8_t zeroText;
};

// Just below the largest 32-bit real, so a limit taken from it does not overflow when it is
// converted to that type.
constexpr double kMaxReal = 3.402823466385288e38;
// Cut off slightly below the largest 64-bit real, so the literal stays finite.
constexpr double kMaxLongReal = 1.797693134862314e308;
constexpr double kLarge = 9.999999999999995e31;
constexpr double kMaxInt32 = 2147483647;

// Hands one row to the framework. The unit goes with the index of its last character, so an empty
// unit passes -1.
void Set(const NumberField& f) {
  FillDragField_ModDialogUt(Editor(), f.item, f.unit, int(std::strlen(f.unit)) - 1, f.format,
                            f.valueType, f.length, f.digits, f.increment, f.minimum, f.maximum,
                            f.scale, f.proportional, f.zeroText);
}

constexpr uint8_t L = kLongRealValue, R = kRealValue, I32 = kInt32Value, I16 = kInt16Value;
constexpr uint8_t N = kZeroNumber;

// In the order they are set; the Pemvar exposure is stored in seconds and shown in ms.
const NumberField kNumberFields[] = {
    {kProtIndex, "", kInteger, I32, 6, 0, 1, 1, kMaxInt32, 1, false, N},
    {kDelay, " s", kEngineering, L, 7, 6, 0.01, 0, 3600, 1, true, N},
    {kMinWaitTime, " s", kEngineering, L, 9, 8, 0.001, 0, 1, 1, true, N},
    {kAmplVHold, " V", kEngineering, L, 9, 8, 0, -1, 1, 1, true, N},
    {kLCMRange, " F", kEngineering, L, 8, 7, 0, 0, kMaxReal, 1, true, kZeroDashes},
    {kLGMRange, " S", kEngineering, L, 8, 7, 0, 0, kMaxReal, 1, true, kZeroDashes},
    {kLGSRange, " S", kEngineering, L, 8, 7, 0, 0, kMaxReal, 1, true, kZeroDashes},
    {kPhotoNewRVal, "", kInteger, L, 7, 0, 1, 0, 1200, 1, false, N},
    {kPhotoNewWVal, "", kInteger, L, 7, 0, 1, 0, 1200, 1, false, N},
    {kPhotoNewSpeed, "", kInteger, I32, 6, 0, 1, 0, 7, 1, false, N},
    {kPemvarExposure, " ms", kFixed, L, 9, 1, 0.001, 0.001, 0.025, 1000, false, N},
    {kPemvarFps, "", kEngineering, L, 7, 6, 1, 0.1, 20, 1, false, N},
    {kWaitDur, " s", kEngineering, L, 7, 6, 0.01, 0, 3600, 1, true, N},
    {kDacVolt, " V", kFixed, L, 9, 3, 0.001, -10, 10, 1, true, N},
    {kSetDigWord, "", kInteger, I16, 6, 0, 1, 0, 65535, 1, false, N},
    {kRepeatN, "", kInteger, I32, 5, 0, 1, 1, 32767, 1, false, N},
    {kRepeatDur, " s", kEngineering, L, 7, 6, 0.01, 0, 3600, 1, true, N},
    {kRepeatDel, " s", kEngineering, L, 7, 6, 0.01, -3600, 3600, 1, true, N},
    {kSolInt, "", kInteger, I32, 9, 0, 1, 0, kMaxInt32, 1, false, N},
    {kSolExt, "", kInteger, I32, 9, 0, 1, 0, kMaxInt32, 1, false, N},
    {kValue, "", kEngineering, L, 9, 8, 0, -kMaxLongReal, kMaxLongReal, 1, true, N},
    {kPgfValue, "", kEngineering, L, 9, 8, 0, -kLarge, kLarge, 1, true, N},
    {kPgfAvg, "", kInteger, I32, 6, 0, 1, 1, kMaxInt32, 1, false, N},
};

// After the filter values.
const NumberField kLaterNumberFields[] = {
    {kIfValue, "", kEngineering, L, 9, 8, 0.01, -kLarge, kLarge, 1, true, N},
    {kIfTolerance, "", kEngineering, L, 9, 8, 0.01, -kLarge, kLarge, 1, true, N},
    {kTBufFactor, "", kEngineering, L, 9, 8, 0.01, -kLarge, kLarge, 1, true, N},
    {kTBufOffset, "", kEngineering, L, 9, 8, 0.01, -kLarge, kLarge, 1, true, N},
};

// A position of the scanning pane: stored in metres, shown in micrometres.
NumberField Position(int32_t item) {
  // The escape is the micro sign as a single byte; it ends before the "m", which is no hexadecimal
  // digit. With the factor 1000000 a stored 0.000025 m appears as 25.
  return {item, " \xB5m", kFixed, L, 10, 3, 0.001, -kLarge, kLarge, 1000000, true, N};
}

}  // namespace

// Adapts the layout to a change of the window from w0 by h0 to w by h. Extra width stretches the
// list and the frame and shifts items 23 to 458; extra height stretches the list and shifts items
// 20 to 22. Going from 600 to 650 wide moves the right-hand items by 50. Only differences are
// applied, so the old size must be the one the present positions belong to.
void MoveItems_ProtFill(int32_t w0, int32_t h0, int32_t w, int32_t h) {
  const int16_t dw = int16_t(w - w0), dh = int16_t(h - h0);
  if (dw == 0 && dh == 0) return;
  DialogRecord* d = Editor();
  if (DialogItem* list = qm::dialog::ItemOf(d, kList)) {
    list->ItemRect.right = int16_t(list->ItemRect.right + dw);
    list->ItemRect.bottom = int16_t(list->ItemRect.bottom + dh);
  }
  if (DialogItem* frame = qm::dialog::ItemOf(d, kFrame))
    frame->ItemRect.right = int16_t(frame->ItemRect.right + dw);
  // The calls that show and hide an item take no dialog argument, so the editor is made the
  // current dialog for them. The previous one is put back at the end, as the caller may be working
  // in another window.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = d;
  // The hidden "Switch to" list is brought back so that it moves with the others.
  const bool configuring = ConfigMode_ModDialogTools != 0;
  // In configuration mode the list is left where it is, and the matching call after the moves is
  // skipped too, so the two stay paired.
  if (!configuring) MoveHideIcon_DialogUt(kWindowSwitch, true);
  if (dw != 0)
    for (int32_t i = kFirstRightItem; i <= kWindowSwitch; ++i)
      RepositionItem_ModDialogUt(d, i, dw, 0);
  if (dh != 0)
    for (int32_t i = kToEnd; i <= kWriteEvents; ++i) RepositionItem_ModDialogUt(d, i, 0, dh);
  if (!configuring) MoveHideIcon_DialogUt(kWindowSwitch, false);
  DialogPtr_ModDialog = previous;
}

namespace {

// The event list is rebuilt even when the window is closed; drawing it needs an open window.
void RedrawEventList() {
  UpdateEventList_ProtDialog();
  if (Dialog_ProtDialog.Open) UpdateItem_ModDialog(Editor(), kList);
}

// ---- key items ----

// The bound event key: key code, then character.
ProtocolKey* BoundKey(int32_t item) {
  // The item's variable is an untyped pointer, so this cast holds only for items bound to a
  // ProtocolKey. The result is null when the item is missing or nothing is bound, and both callers
  // test for that.
  const DialogItem* i = qm::dialog::ItemOf(Editor(), item);
  return i != nullptr ? static_cast<ProtocolKey*>(i->Variable) : nullptr;
}

// Lets the user pick a new key for the bound event. Without a bound key it returns before the
// dialog opens.
void CaptureKey(int32_t item) {
  ProtocolKey* key = BoundKey(item);
  if (key == nullptr) return;
  // The dialog works on copies, so a cancelled selection leaves the event as it was.
  KeyCode code = key->KeyCode;
  uint8_t character = key->Char;
  ModifierSet modifiers = 0;
  if (SelectKey_ModDialogConfig(Editor(), item, code, character, modifiers, false)) {
    // The event waits for the key alone: modifiers are not part of what it compares.
    key->KeyCode = code;
    key->Char = character;
  }
  // Runs after a cancelled selection as well, so the display is refreshed in either case.
  UpdateEvents_ProtDialog(true);
}

// Shows the bound key as the item's text. The text is cleared first, so an item without an event
// does not go on showing the key of the last one.
void ShowKey(int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(Editor(), item);
  if (i == nullptr) return;
  i->Text[0] = '\0';
  if (const ProtocolKey* key = BoundKey(item))
    KeyToString_ModDialogUt(key->KeyCode, key->Char, 0, i->Text);
}

// The framework's procedures take no arguments, so each key item needs its own small function to
// supply its number.
void ExecuteWaitKey() { CaptureKey(kWaitKey); }
void ExecuteIfKey() { CaptureKey(kIfKey); }
void UpdateWaitKey() { ShowKey(kWaitKey); }
void UpdateIfKey() { ShowKey(kIfKey); }

}  // namespace

// Gives the numeric items their formats and limits: the main table, the filter values, the later
// table, the scanning positions and the method panes. The layout test and the focus axis test are
// made here, so a change in either needs another call.
void FillDragFields_ProtFill() {
  for (const NumberField& f : kNumberFields) Set(f);
  const NumberField filter = {0, "", kEngineering, R, 8, 7, 0, -kLarge, kLarge, 1, true, N};
  // The alternate layout has a single filter field; "FilterSelect" (216) stays a list there.
  const int32_t filters = AlternateDigFilter_ProtFill() ? 1 : 20;
  for (int32_t i = 0; i < filters; ++i) {
    NumberField f = filter;
    // Filter fields lie on every second item: the usual layout covers 214, 216 and so on up to 214
    // + 2 * 19 = 252. The template's item number 0 is just a placeholder and is replaced before
    // use.
    f.item = kFirstFilter + 2 * i;
    Set(f);
  }
  for (const NumberField& f : kLaterNumberFields) Set(f);
  for (int32_t item : {kXpos, kYpos, kZpos, kPpos}) Set(Position(item));
  // Without a focus axis this item gets no format at all.
  if (qm::Scanning.hasFocusAxis()) Set(Position(kFpos));
  FillMethodDragFields_ProtFill(Editor(), false, kMethodPanes);
}

// Called for single items while the window is resized; the list and item 0, the window itself, are
// the two it acts on. An iconized window is ignored, since its small size would otherwise be
// stored as the editor's size and shift the items.
void ResizeProc_ProtFill(int32_t item) {
  DialogRecord* d = Editor();
  if (d->Iconized) return;
  const DialogItem* window = qm::dialog::ItemOf(d, 0, true);
  if (window == nullptr) return;
  SettingsRecord& s = Settings_Setup;
  if (item == kList) {
    DialogItem* list = qm::dialog::ItemOf(d, kList);
    if (list == nullptr) return;
    const int32_t room = window->ItemRect.bottom - list->ItemRect.top - 3;
    // The line height is cut to a whole number before doubling: a screen factor of 1.5 and font
    // size 10 give 1.5 * 16 = 24, so 48 for two lines. With no more room than that the list keeps
    // its old bottom edge.
    const int32_t twoLines = 2 * int32_t(ScreenFactor_MacEnv * (s.ProtListFontSize + 6));
    if (room > twoLines) list->ItemRect.bottom = int16_t(window->ItemRect.bottom - 20);
    RedrawEventList();
  } else if (item == 0) {
    const int32_t w = window->ItemRect.right - window->ItemRect.left;
    const int32_t h = window->ItemRect.bottom - window->ItemRect.top;
    // The settings still hold the size of the present layout here. They must be overwritten after
    // the move, because storing the new size first would make both differences zero and leave the
    // items in place.
    MoveItems_ProtFill(s.ProtWidth, s.ProtHeight, w, h);
    s.ProtWidth = int16_t(w);
    s.ProtHeight = int16_t(h);
    RedrawEventList();
  }
}

// Sets the backgrounds that differ from the general dialog colours. The list has a fixed light
// tint, while the arrows and label items follow the colours in the settings. Items absent from the
// layout are skipped.
void CustomColors_ProtFill() {
  DialogRecord* d = Editor();
  const SettingsRecord& s = Settings_Setup;
  if (DialogItem* list = qm::dialog::ItemOf(d, kList)) list->Background = {65535, 65535, 59391};
  for (int32_t item : {kUp, kDown})
    if (DialogItem* i = qm::dialog::ItemOf(d, item)) i->Background = s.ButtonRGB;
  for (int32_t item : {kEventF, kRunBack, kDelayH, kBackPane, kPgfNameH, kPgfLabelH, kPgfCommentH,
                       kRepeatNH, kRepeatDurH, kRepeatDelH})
    if (DialogItem* i = qm::dialog::ItemOf(d, item)) i->Background = s.BackRGB;
}

void ResetColors_ProtFill() {
  if (!Dialog_ProtDialog.Open) return;
  // CustomColors_ProtFill goes along as a callback, so the editor's special backgrounds are part
  // of the same colouring step.
  SetColors_DialogUt(Editor(), CustomColors_ProtFill);
  Update_ModDialog(Editor());
}

// Connects the two key items with their drawing, selection and display procedures. It sets no
// variable: ShowKey and CaptureKey use whatever key is bound to the item when they run.
void FillWaitKeyProcs_ProtFill() {
  const struct {
    int32_t item;
    DialogProc execute, update;
  } keys[] = {{kWaitKey, ExecuteWaitKey, UpdateWaitKey}, {kIfKey, ExecuteIfKey, UpdateIfKey}};
  for (const auto& k : keys) {
    DialogItem* i = qm::dialog::ItemOf(Editor(), k.item);
    // A layout may lack one of the items; the other one is still set up.
    if (i == nullptr) continue;
    i->ValueType = kByteValue;
    i->Width = 79;
    i->Justification = 1;
    i->Background = Settings_Setup.TextRGB;
    i->DrawProc = DropShadow_ModDialogIcons;
    i->ExecuteProc = k.execute;
    i->UpdateProc = k.update;
  }
}
