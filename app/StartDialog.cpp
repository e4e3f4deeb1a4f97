/*
 * Runs the start-up selection dialog, where radio buttons, lists and a check box edit the settings
 * record directly. StartMenu_StartDialog builds the window, binds each item to a file-level
 * variable or a setting, and then applies a default model. A press on an item reaches its bound
 * procedure, which changes the settings, and UpdateButtons_10 then works out marks, visibility and
 * enabled list entries from those settings again. The rack and version lists translate between
 * entry numbers and settings in their own pairs of procedures. HandleDone_5 turns the result into
 * run state and starts the rest of the program, once per dialog built.
 */
#include "StartDialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "ITCBase.h"
#include "MacEnv.h"
#include "MainMenus.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "SetupProcs.h"
#include "StateRecord.h"
#include "Startup.h"
#include "Strings.h"
#include "TSInitialize.h"

DialogRecord Dialog_StartDialog = {};

namespace {

constexpr int16_t kItems = 28;
// Item numbers, counted from 1. The gaps between models matter: 3 to 17 is one radio group, 20 to
// 23 map to ADBoard 0 to 3 by offset, and loops below run over these ranges, so renumbering an
// item means checking each range.
constexpr int32_t kContinue = 1, kQuit = 2, kFirstModel = 3, kLastModel = 17, kRacks = 18,
                  kMendrel = 19, kITC16 = 20, kITC18 = 21, kITC1600 = 22, kTarvix = 23,
                  kNoBoard = 24, kActivate = 25, kBusType = 26, kVersion = 27, kTitle = 28;
constexpr uint8_t kUndefinedAmplifier = 10;
constexpr uint8_t kTerminate = 5;

// One slot more than kItems, as for Marks_4, which is indexed directly by item number and so
// leaves slot 0 unused.
DialogItem* Items_1[kItems + 1];
char Header_2[128];
// Set by SetAutoDetect_2 and cleared when a board count is picked in the rack list. While it is
// true, the list shows "Auto Detect" instead of board counts.
bool AutoDetect_3 = false;
bool Marks_4[kItems + 1];   // the radio buttons' and the check box's values
// Written by each MatchingModel call, and read by UpdateButtons_10 to decide whether "No AD-Board"
// is shown.
bool NoBoardAllowed_5 = false;
bool Continuing_6 = false;  // the start-up launched by Continue is running or done
uint8_t RackEntry_7 = 0;        // the rack list's bound entry: its summary line
int16_t RackMarks_8 = 0;        // the rack list's marks, bit n-1 for entry n
int16_t ShownRackMarks_9 = 0;   // the marks as last shown, to find the entry newly chosen
uint8_t VersionEntry_10 = 0;    // the version list's bound entry, from 0

SettingsRecord& S() { return Settings_Setup; }
uint8_t Kind() { return ProgramKind_StimBase; }
DialogItem* Item(int32_t i) { return qm::dialog::ItemOf(&Dialog_StartDialog, i); }
// Which items exist depends on the program kind, so code that touches an optional item asks here
// first. Both a null item and one of kind kNotKnownItem count as absent.
bool Present(int32_t i) { return Item(i) != nullptr && Item(i)->Kind != kNotKnownItem; }

// Ties a model's radio button to its item number, internal name and label. Each item listed here
// also needs a row in DoSetAmplifier_8, else pressing it selects the fallback row.
struct Model {
  int32_t item;
  const char* name;
  const char* text;
};
constexpr Model kAmplifierModels[] = {
    {3, "Galdo90", "Galdo 90"},          {4, "DunmarPlus", "Dunmar Plus"},
    {6, "DunmarUSB", "Dunmar USB"},      {8, "Dunmar", "Dunmar"},
    {9, "Zorv", "Zorv"},                 {11, "Eskelremote", "Eskel, remote mode"},
    {12, "Eskellocal", "Eskel, local mode"}, {13, "Brennremote", "Brenn, remote mode"},
    {14, "Brennlocal", "Brenn, local mode"}, {15, "Feyraremote", "Feyra, remote mode"},
    {16, "Feyralocal", "Feyra, local mode"}, {17, "Arvel", "Arvel and others"}};
constexpr Model kPotentiostatModels[] = {
    {3, "RostelUSB", "Rostel USB"},   {4, "QuindoUSB", "Quindo USB"},
    {5, "PrasselUSB", "Prassel USB"}, {6, "LorrinUSB", "Lorrin USB"},
    {7, "JaskelUSB", "Jaskel USB"},   {9, "Lorrin", "Lorrin"},
    {10, "Jaskel", "Jaskel"},         {13, "Nolviremote", "Nolvi, remote mode"},
    {14, "Nolvilocal", "Nolvi, local mode"}, {17, "Ilvo", "Ilvo and others"}};

// Besides working out AutoDetect_3, this resets the racks: the second rack is emptied, and outside
// potentiostats the total goes back to 1. A board count to be kept must therefore be written after
// this call.
void SetAutoDetect_2() {
  const bool activate = Present(kActivate) && Item(kActivate)->Enabled && Marks_4[kActivate];
  AutoDetect_3 = (Kind() <= AnalysisKind_StimBase) && activate;
  if (Kind() != PotentiostatKind_StimBase) S().AmplBoards = 1;
  S().AmplBoard2 = 0;
}

// Cuts the rack counts down to what the amplifier allows. AmplBoards is the total of both racks
// and AmplBoard2 the second rack's share, so the first rack holds the difference. The first rack
// may hold 1 board when AmplifierKind is not 0, else 3 for ActiveAmpl 4 and 4 for others; a second
// rack is allowed for ActiveAmpl 1 and 3.
void CheckAmplifierBoards_3() {
  if (Kind() > AnalysisKind_StimBase) return;
  SettingsRecord& s = S();
  const int first =
      State_StimBase.AmplifierKind != 0 ? 1 : (s.ActiveAmpl == 4 ? 3 : 4);
  const int second = (s.ActiveAmpl == 1 || s.ActiveAmpl == 3) ? 4 : 0;
  // The first rack must be worked out before AmplBoard2 is cut. With AmplBoards 3, AmplBoard2 2
  // and ActiveAmpl 4, it holds 3 - 2 = 1 board and the total becomes 1; cutting AmplBoard2 to 0
  // first would count all 3 boards into the first rack.
  const int rack1 = std::min<int>(first, s.AmplBoards - s.AmplBoard2);
  s.AmplBoard2 = int16_t(std::min<int>(s.AmplBoard2, second));
  s.AmplBoards = int16_t(rack1 + s.AmplBoard2);
}

// Applies the model of a model button (kinds 0 to 2); kind 3 chooses no model.
void DoSetAmplifier_8(int32_t item) {
  SettingsRecord& s = S();
  const uint8_t kind = Kind();
  auto defaultBoard = [&] {
    if (State_StimBase.AmplifierKind == 0) s.ADBoard = 3;
  };
  if (kind <= AnalysisKind_StimBase) {
    struct Row {
      int32_t item;
      uint8_t ampl;
      int board;  // -1: the default board rule
      char version;
      bool boardsAlways;
    };
    static constexpr Row rows[] = {{3, 0, 3, 'A', true},   {4, 2, 1, 'Q', false},
                                   {6, 1, 3, 'T', false},  {8, 3, 2, 'U', false},
                                   {9, 4, 0, 'D', false},  {11, 5, -1, 'C', true},
                                   {12, 6, -1, 'C', true}, {13, 5, -1, 'B', true},
                                   {14, 6, -1, 'B', true}, {15, 5, -1, 'D', true},
                                   {16, 6, -1, 'D', true}, {17, 7, -1, 0, true}};
    // An item without a row falls back to item 9, the same model MatchingModel gives for an
    // unknown ActiveAmpl.
    const Row* row = &rows[4];
    for (const Row& r : rows)
      if (r.item == item) row = &r;
    // Compared before ActiveAmpl is overwritten. Version and rack defaults are loaded on a change,
    // so pressing the current Dunmar USB button again keeps a version picked from the list, while
    // the row's board is written on each press.
    const bool changed = s.ActiveAmpl != row->ampl;
    s.ActiveAmpl = row->ampl;
    if (row->board >= 0) s.ADBoard = uint8_t(row->board);
    if (changed) {
      SetAutoDetect_2();
      if (kind <= AnalysisKind_StimBase) s.AmplBoards = 1;
      if (row->board < 0) defaultBoard();
      if (row->item != 17) s.AmplVersion = row->version;
    }
    // The last model carries no version letter, so the version is cleared even when ActiveAmpl was
    // already 7.
    if (row->item == 17) s.AmplVersion = 0;
    if (row->boardsAlways) s.AmplBoards = 1;
  } else if (kind == PotentiostatKind_StimBase) {
    struct Row {
      int32_t item;
      uint8_t ampl;
      int board;
      int16_t boards;
      char version;
    };
    static constexpr Row rows[] = {{3, 1, 3, 2, 'C'},  {4, 1, 3, 2, 'B'},  {5, 1, 3, 1, 'A'},
                                   {6, 3, 3, 2, 'N'},  {7, 3, 3, 1, 'L'},  {9, 4, 0, 2, 'H'},
                                   {10, 4, 0, 1, 'F'}, {13, 5, -1, 1, 0},  {14, 6, -1, 1, 0},
                                   {17, 7, -1, 1, 0}};
    // The fallback is item 10, matching MatchingModel's default for potentiostats.
    const Row* row = &rows[6];
    for (const Row& r : rows)
      if (r.item == item) row = &r;
    // Unlike the amplifier branch, this one writes board, rack count and version on each call,
    // changed or not. SetVersion_12 relies on knowing this and puts its chosen letter back
    // afterwards.
    s.ActiveAmpl = row->ampl;
    if (row->board >= 0) s.ADBoard = uint8_t(row->board);
    else defaultBoard();
    s.AmplBoards = row->boards;
    s.AmplVersion = row->version;
  }
  // Having no board is accepted for two items per program kind; with another model selected, the
  // board goes back to 3.
  if (kind <= PotentiostatKind_StimBase && s.ADBoard == NoBoard_ITCBase) {
    const bool mayRunWithout = kind <= AnalysisKind_StimBase ? (item == 11 || item == 12)
                                                             : (item == 13 || item == 14);
    if (!mayRunWithout) s.ADBoard = 3;
  }
  // Comes after defaultBoard, which therefore tests AmplifierKind as it stood before this call,
  // and before CheckAmplifierBoards_3, which reads both AmplifierKind and the new ActiveAmpl.
  ActiveAmplToAmplKind_Amplifier();
  CheckAmplifierBoards_3();
  if (Present(kRacks) && Dialog_StartDialog.Open) UpdateItem_ModDialog(&Dialog_StartDialog, kRacks);
}

// The reverse of DoSetAmplifier_8: finds the model button that fits the current settings. It also
// sets NoBoardAllowed_5 as a side effect, so calling it is not a pure query.
int32_t MatchingModel() {
  const SettingsRecord& s = S();
  const uint8_t kind = Kind();
  NoBoardAllowed_5 = false;
  if (kind == BoardOnlyKind_StimBase) return 17;
  if (kind <= AnalysisKind_StimBase) {
    switch (s.ActiveAmpl) {
      case 0: return 3;
      case 1: return 6;
      case 2: return 4;
      case 3: return 8;
      case 4: return 9;
      case 5:
      case 6: {
        // Remote and local mode are neighbouring items, so ActiveAmpl 6 adds 1. With version 'D'
        // and AmplifierKind not 2, ActiveAmpl 5 gives 15 and 6 gives 16.
        const int32_t base = s.ActiveAmpl == 5 ? 0 : 1;
        if (State_StimBase.AmplifierKind == 2) {
          NoBoardAllowed_5 = true;
          return 11 + base;
        }
        return (s.AmplVersion == 'D' ? 15 : 13) + base;
      }
      case 7: return 17;
      default: return 9;
    }
  }
  switch (s.ActiveAmpl) {
    // Several buttons share one ActiveAmpl and are told apart by board count and version letter:
    // one board is item 5, two boards are item 3 with version 'C' and item 4 otherwise.
    case 1: return s.AmplBoards == 1 ? 5 : (s.AmplVersion == 'C' ? 3 : 4);
    case 3: return s.AmplBoards == 2 ? 6 : 7;
    case 4: return s.AmplBoards == 2 ? 9 : 10;
    case 5: NoBoardAllowed_5 = true; return 13;
    case 6: NoBoardAllowed_5 = true; return 14;
    case 7: return 17;
    default: return 10;
  }
}

// ---- the version list ------------------------------------------------------------------------

// One entry of the version list: its text, the amplifier it belongs to, its version letter (0 for
// a separator) and, for potentiostats, the model button that drives that hardware.
struct VersionEntry {
  const char* text;
  uint8_t ampl;
  char letter;
  int32_t model;
};
// The order is fixed by use: EnabledVersions names these entries by number from 1, and
// VersionEntry_10 holds the index from 0. Inserting or moving an entry means renumbering the
// ranges there.
constexpr VersionEntry kAmplifierVersions[] = {
    {"Zorv Version A", 4, 'A', 0},        {"Zorv Version B", 4, 'B', 0},
    {"Zorv Version C", 4, 'C', 0},        {"Zorv Version D", 4, 'D', 0},
    {"-", 0, 0, 0},                       {"Dunmar Version E", 3, 'E', 0},
    {"Dunmar Version F", 3, 'F', 0},      {"Dunmar Version I", 3, 'I', 0},
    {"Dunmar Version J", 3, 'J', 0},      {"Dunmar Version O", 3, 'O', 0},
    {"Dunmar Version S", 3, 'S', 0},      {"Dunmar Version U", 3, 'U', 0},
    {"-", 0, 0, 0},                       {"Dunmar Plus Version G", 2, 'G', 0},
    {"Dunmar Plus Version M", 2, 'M', 0}, {"Dunmar Plus Version Q", 2, 'Q', 0},
    {"-", 0, 0, 0},                       {"Dunmar USB Version H", 1, 'H', 0},
    {"Dunmar USB Version N", 1, 'N', 0},  {"Dunmar USB Version R", 1, 'R', 0},
    {"Dunmar USB Version T", 1, 'T', 0},  {"Dunmar USB Version Y", 1, 'Y', 0},
    {"-", 0, 0, 0},                       {"Galdo 90 Version A", 0, 'A', 0}};
// The last column is the button SetVersion_12 presses for the user. Separators carry 10, the model
// that is also used when no lettered entry is chosen.
constexpr VersionEntry kPotentiostatVersions[] = {
    {"Kuvra Version A", 4, 'A', 10},  {"Kuvra Version C", 4, 'C', 10},
    {"Kuvra Version F", 4, 'F', 10},  {"Kuvra Version I", 3, 'I', 7},
    {"Kuvra Version L", 3, 'L', 7},   {"-", 0, 0, 10},
    {"Mavex Version B", 4, 'B', 10},  {"Mavex Version D", 4, 'D', 10},
    {"Mavex Version G", 4, 'G', 10},  {"Mavex Version J", 3, 'J', 7},
    {"Mavex Version M", 3, 'M', 7},   {"-", 0, 0, 10},
    {"Lorrin Version E", 4, 'E', 9},  {"Lorrin Version H", 4, 'H', 9},
    {"Lorrin Version K", 3, 'K', 6},  {"Lorrin Version N", 3, 'N', 6},
    {"-", 0, 0, 10},                  {"Prassel Version A", 1, 'A', 5},
    {"Quindo Version B", 1, 'B', 4},  {"Rostel Version C", 1, 'C', 3}};

struct VersionTable {
  const VersionEntry* entries;
  int count;
};
VersionTable Versions() {
  if (Kind() == PotentiostatKind_StimBase)
    return {kPotentiostatVersions, int(std::size(kPotentiostatVersions))};
  return {kAmplifierVersions, int(std::size(kAmplifierVersions))};
}

// The entries (from 1) of the versions the chosen model can have.
std::vector<int32_t> EnabledVersions() {
  const SettingsRecord& s = S();
  auto range = [](int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t e = first; e <= last; ++e) v.push_back(e);
    return v;
  };
  if (Kind() <= AnalysisKind_StimBase) {
    // The numbers count separators too. Dunmar, ActiveAmpl 3, follows four Zorv entries and one
    // separator, so its seven versions are entries 6 to 12.
    switch (s.ActiveAmpl) {
      case 0: return {24};
      case 1: return range(18, 22);
      case 2: return range(14, 16);
      case 3: return range(6, 12);
      case 4: return range(1, 4);
      default: return {};
    }
  }
  // For potentiostats the board count splits the versions as well: ActiveAmpl 1 with two boards
  // allows entries 19 and 20, with one board just 18.
  const bool two = s.AmplBoards == 2;
  switch (s.ActiveAmpl) {
    case 4: return two ? std::vector<int32_t>{13, 14} : std::vector<int32_t>{1, 2, 3, 7, 8, 9};
    case 3: return two ? std::vector<int32_t>{15, 16} : std::vector<int32_t>{4, 5, 10, 11};
    case 1: return two ? std::vector<int32_t>{19, 20} : std::vector<int32_t>{18};
    default: return {};
  }
}

// The shown entry follows the settings: the entry of the amplifier's version, else the first.
void UpdateVersion_11() {
  const SettingsRecord& s = S();
  const VersionTable t = Versions();
  VersionEntry_10 = 0;
  if (s.AmplVersion == 0) return;
  // Letters repeat between amplifiers, so the amplifier must match as well. Version 'A' with
  // ActiveAmpl 0 finds index 23, the Galdo 90 entry; by letter alone the search would stop at
  // index 0, a Zorv.
  for (int i = 0; i < t.count; ++i)
    if (t.entries[i].letter != 0 && t.entries[i].ampl == s.ActiveAmpl &&
        t.entries[i].letter == s.AmplVersion) {
      VersionEntry_10 = uint8_t(i);
      return;
    }
}

void UpdateButtons_10(int32_t item, bool apply, bool redraw);

void SetVersion_12() {
  const VersionTable t = Versions();
  // An index outside the table or a separator gives no letter; the version then becomes 'A' and,
  // for potentiostats, the model becomes item 10.
  const int i = VersionEntry_10 < t.count ? VersionEntry_10 : -1;
  const bool letter = i >= 0 && t.entries[i].letter != 0;
  const char version = letter ? t.entries[i].letter : 'A';
  S().AmplVersion = version;
  if (Kind() != PotentiostatKind_StimBase ||
      ActiveSelectionMode_ModDialogTools == kStillSelecting)
    return;
  // A potentiostat's version names the hardware, so the model follows once the choice is made.
  // The model's own default version must not replace the version just chosen.
  const int32_t model = letter ? t.entries[i].model : 10;
  // Choosing "Mavex Version J" presses item 7, whose row writes version 'L'; the next line puts
  // 'J' back.
  DoSetAmplifier_8(model);
  S().AmplVersion = version;
  // apply is false because applying the model a second time would load the row's default version
  // again.
  UpdateButtons_10(model, false, true);
}

// ---- the rack list ---------------------------------------------------------------------------

constexpr int32_t kRackSummary = 1, kFirstRack = 3, kSecondRack = 9, kSecondEmpty = 10,
                  kAutoDetect = 16;

const char* RackWord(int boards) {
  switch (boards) {
    case 2: return "Double";
    case 3: return "Triple";
    case 4: return "Quadro";
    default: return "Single";
  }
}

void EnableRackEntries(int32_t first, int32_t last, bool on) {
  for (int32_t e = first; e <= last; ++e)
    EnableItemInList_ModDialogUt(&Dialog_StartDialog, kRacks, e, on);
}

// The list as the settings are: marks, summary line and the entries that can be chosen.
void GetAmplifierBoards_15() {
  // Nothing is rebuilt while the user is still selecting, so the marks that SetAmplifierBoards_16
  // compares stay as they were last shown.
  if (!Present(kRacks) || ActiveSelectionMode_ModDialogTools == kStillSelecting) return;
  const SettingsRecord& s = S();
  const bool enabled = State_StimBase.AmplifierKind == 0;
  Item(kRacks)->Enabled = enabled;
  std::string summary;
  uint16_t marks = 0;
  if (AutoDetect_3) {
    marks = uint16_t(1u << (kAutoDetect - 1));
    summary = "Boards: Auto Detect";
    EnableRackEntries(kFirstRack, 14, false);
  } else {
    // The clamps keep the shifts below inside the list's entries, even for a total of 0, which is
    // shown as "Single".
    const int first = std::clamp(s.AmplBoards - s.AmplBoard2, 1, 4);
    const int second = std::clamp<int>(s.AmplBoard2, 0, 4);
    // Entry n has bit n - 1, and "Single" of the first rack is entry 4. Two boards in the first
    // rack and one in the second mark entries 5 and 11, bits 4 and 10, giving 0x0410.
    marks = uint16_t(1u << (first + kFirstRack - 1));
    if (second == 0) summary = "Boards: ";
    if (enabled) {
      char name[64] = {};
      ToAmplifierName_Amplifier(s.ActiveAmpl, s.AmplVersion, name, int(sizeof name) - 1);
      summary += std::string(name) + "/";
    }
    summary += RackWord(first);
    if (second > 0) {
      summary += std::string(" + ") + RackWord(second);
      marks |= uint16_t(1u << (kSecondEmpty + second - 1));
    } else {
      marks |= uint16_t(1u << (kSecondEmpty - 1));
    }
    EnableRackEntries(kFirstRack, 6, true);
    // "Quadro" is off for ActiveAmpl 4 and the second rack is on for 1 and 3. These are the limits
    // of CheckAmplifierBoards_3 and must change together with them.
    EnableRackEntries(7, 7, s.ActiveAmpl != 4);
    EnableRackEntries(kSecondRack, 14, s.ActiveAmpl == 1 || s.ActiveAmpl == 3);
  }
  EnableRackEntries(kAutoDetect, kAutoDetect, AutoDetect_3);
  ChangeListText_ModDialogUt(&Dialog_StartDialog, kRacks, kRackSummary, summary.c_str(),
                             int(summary.size()) - 1);
  // Both copies start equal, so a bit found later in RackMarks_8 alone is the entry the user has
  // just chosen.
  RackMarks_8 = ShownRackMarks_9 = int16_t(marks);
  RackEntry_7 = 0;
}

void SetAmplifierBoards_16() {
  if (ActiveSelectionMode_ModDialogTools == kStillSelecting) return;
  SettingsRecord& s = S();
  int first = s.AmplBoards - s.AmplBoard2;
  int second = s.AmplBoard2;
  // With AmplifierKind not 0 there is no rack to choose from, so the counts are forced to a single
  // board whatever was marked.
  if (State_StimBase.AmplifierKind != 0) {
    SetAutoDetect_2();
    first = 1;
    second = 0;
  } else {
    // Keeps the bits that are newly set. If 0x0210 was shown (entries 5 and 10) and the marks are
    // now 0x0230, 0x0020 remains, which is entry 6, and the first rack gets 6 - 3 = 3 boards. The
    // unsigned casts keep bit 15, "Auto Detect", from being sign-extended. No new bit means entry
    // 0 and unchanged counts.
    const uint16_t chosen = uint16_t(RackMarks_8) & ~uint16_t(ShownRackMarks_9);
    // The old marks are restored at once; GetAmplifierBoards_15 builds the new set from the
    // settings, after the limits have been applied.
    RackMarks_8 = ShownRackMarks_9;
    int32_t entry = 0;
    for (int32_t bit = 0; bit < 16 && entry == 0; ++bit)
      if (chosen & (1u << bit)) entry = bit + 1;
    if (entry >= 4 && entry <= 7) {
      first = entry - kFirstRack;
      AutoDetect_3 = false;
    } else if (entry == kSecondEmpty) {
      second = 0;
    } else if (entry >= 11 && entry <= 14) {
      second = entry - kSecondEmpty;
      AutoDetect_3 = false;
    } else if (entry == kAutoDetect) {
      SetAutoDetect_2();
      first = 1;
      second = 0;
    }
  }
  s.AmplBoard2 = int16_t(second);
  // AmplBoards is the total, so it is written as the sum, and the limits are checked after both
  // fields are in place.
  s.AmplBoards = int16_t(first + second);
  CheckAmplifierBoards_3();
}

void ShowItem(int32_t item, bool on) {
  if (DialogItem* it = Item(item)) {
    it->Visible = on;
    it->Enabled = on;
  }
}

// Brings the items in line with the settings. item is used just when apply is true; redraw
// repaints the dialog at the end.
void UpdateButtons_10(int32_t item, bool apply, bool redraw) {
  // The match is taken before the model is applied. A caller that passes apply as true must
  // already have called DoSetAmplifier_8 with the same item, else the marks would show the
  // previous model.
  const int32_t match = MatchingModel();
  if (apply) DoSetAmplifier_8(item);
  for (int32_t i = kFirstModel; i <= kLastModel; ++i) Marks_4[i] = i == match;
  // Read after DoSetAmplifier_8, because applying a model goes through the amplifier layer, which
  // may change the kind.
  const uint8_t amplKind = State_StimBase.AmplifierKind;
  // A board-only program chooses nothing but the board.
  const bool boards = Kind() == BoardOnlyKind_StimBase || (amplKind != 0 && amplKind != 3);
  for (int32_t i = kMendrel; i <= kTarvix; ++i)
    if (DialogItem* it = Item(i)) it->Enabled = boards;
  // ADBoard 2 marks item 22, "ITC-1600"; a value above 3 marks "No AD-Board". SetADBoard_17 holds
  // the reverse mapping.
  const int32_t boardItem = S().ADBoard <= 3 ? kITC16 + S().ADBoard : kNoBoard;
  for (int32_t i = kITC16; i <= kNoBoard; ++i) Marks_4[i] = i == boardItem;
  Marks_4[kMendrel] = false;
  ShowItem(kNoBoard, NoBoardAllowed_5 && AmplOnly_StimBase);
  ShowItem(kActivate, S().ADBoard != NoBoard_ITCBase && !State_StimBase.NoAcquisition);
  ShowItem(kBusType, S().ADBoard != NoBoard_ITCBase && Kind() != AnalysisKind_StimBase);
  // The bus list: the first three entries a PCI board, the last three a USB one, each enabled
  // when the board is made for that bus.
  if (Present(kBusType)) {
    bool pci = false, usb = false;
    GetBusTypes_SetupDialog(S().ADBoard, S().ADBoardNo, pci, usb);
    for (int32_t e = 0; e < 6; ++e) {
      // Entry e + 1 is described by a board index from 0 to 2 and a USB flag: e = 4 passes 1 and
      // true, which is the place of "USB, board 2" in Lists_7.
      char text[40];
      BoardText_SetupDialog(text, e % 3, e > 2);
      ChangeListText_ModDialogUt(&Dialog_StartDialog, kBusType, e + 1, text,
                                 int(std::strlen(text)) - 1);
      EnableItemInList_ModDialogUt(&Dialog_StartDialog, kBusType, e + 1, e < 3 ? pci : usb);
    }
  }
  // The version can be picked by hand while the board is not to be activated, and for amplifier
  // kinds 0 and 3.
  const bool versions =
      Present(kVersion) && !Marks_4[kActivate] && (amplKind == 0 || amplKind == 3);
  ShowItem(kVersion, versions);
  if (versions) {
    // All entries are switched off first so that none stays enabled from the model selected
    // before.
    const int count = Versions().count;
    for (int32_t e = 1; e <= count; ++e)
      EnableItemInList_ModDialogUt(&Dialog_StartDialog, kVersion, e, false);
    for (int32_t e : EnabledVersions())
      EnableItemInList_ModDialogUt(&Dialog_StartDialog, kVersion, e, true);
  }
  if (redraw) Update_ModDialog(&Dialog_StartDialog);
}

// Applies the model before UpdateButtons_10, which looks up the matching button before its own
// apply step.
void SetAmplifier_13() {
  const int32_t item = GetActiveItem_ModDialog(&Dialog_StartDialog);
  DoSetAmplifier_8(item);
  UpdateButtons_10(item, true, true);
}

// "Mendrel" is the second line of the "ITC-1600" choice, not a choice of its own: its text sits
// where a radio button's text would (16 pixels in), without a circle that could never be set.
void DrawMendrelAsText(int32_t number) { DrawNewText_ModDialog(number, 16); }

void SetADBoard_17() {
  int32_t item = GetActiveItem_ModDialog(&Dialog_StartDialog);
  if (item == kMendrel) item = kITC1600;
  switch (item) {
    case kITC16: S().ADBoard = 0; break;
    case kITC18: S().ADBoard = 1; break;
    case kITC1600: S().ADBoard = 2; break;
    case kTarvix: S().ADBoard = 3; break;
    default: S().ADBoard = 4; break;
  }
  // apply stays false: applying the current model again could write that model's own board over
  // the one just chosen.
  UpdateButtons_10(item, false, true);
}

// The check box's value is already in Marks_4 here. Changing it also resets the rack counts
// through SetAutoDetect_2 and shows or hides the version list.
void ActivateAD_18() {
  SetAutoDetect_2();
  UpdateButtons_10(0, false, true);
}

void Quit() { Terminate_MainMenus(); }

void HandleDone_5() {
  // Continue runs the whole start-up; a second press while it runs (a key repeated, a double
  // click) must not start it again over the windows it has built.
  if (Continuing_6) return;
  // Set before any work and not cleared here, even when the start-up fails; InitModule_StartDialog
  // clears it when the dialog is built anew.
  Continuing_6 = true;
  StateRecord& st = State_StimBase;
  SettingsRecord& s = S();
  // Initialize_TSInitialize reads NoHardware and NoBoard to decide whether hardware is started and
  // which windows are listed, so both must be settled before that call.
  st.NoHardware = !Marks_4[kActivate];
  // No model was applied, as in a board-only program, where DoSetAmplifier_8 leaves ActiveAmpl
  // alone. The marker value is replaced so that it does not reach the start-up.
  if (s.ActiveAmpl == kUndefinedAmplifier) {
    s.ActiveAmpl = 1;
    st.AmplifierKind = 0;
  }
  if (AmplOnly_StimBase) {
    s.ProtShow = s.TreeShow = s.OnlineShow = s.Graph1Show = s.Graph2Show = false;
    s.BackgroundEnabled = false;
    s.AmplShow = s.ActiveAmpl < 7;
  }
  // Must follow the check box assignment above: without a board the hardware stays off even if
  // "Activate" is still marked.
  if (s.ADBoard == NoBoard_ITCBase) {
    st.NoHardware = true;
    st.NoBoard = true;
    s.OsciShow = false;
    s.TermWasVisible = false;
  }
  SetWaitCursor_Mouse();
  Hide_ModDialog(&Dialog_StartDialog);
  MarkLogo_MacEnv(char(100));
  InitAdcAndDac_SetupProcs(true);
  InitParams_SetupProcs(false);
  if (s.ADBoard != NoBoard_ITCBase) ScaleSimulatedInputs_SetupProcs();
  InitIORec_SetupProcs();
  // A failed start-up ends the program with exit status 1. The lines after this block run in both
  // cases and finish the dialog.
  if (!Initialize_TSInitialize(true)) {
    st.RunState = kTerminate;
    qm::SetExitStatus(1);
    Terminate_ModDialogLoop();
  }
  Dialog_StartDialog.ModalDone = true;
  Dialog_StartDialog.NeedsUpdate = true;
}

// Lengths are passed as the index of the last character, so "Quit" gives 3. The same convention
// holds for the list calls in this dialog.
void Text(int32_t item, uint8_t kind, const char* name, const char* text, int16_t left,
          int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(&Dialog_StartDialog, item, kind, name,
                            int(std::char_traits<char>::length(name)) - 1, 0, text,
                            int(std::char_traits<char>::length(text)) - 1, left, bottom, width,
                            height);
}

// Turns layout units into pixels at one and a half times the size. Integer division drops the half
// of odd values: 22 gives 33, 15 gives 22.
int16_t Scaled(int v) { return int16_t(v * 3 / 2); }

void Fill_6() {
  const uint8_t kind = Kind();
  Text(kTitle, kTextItem, "Title", Header_2, Scaled(10), Scaled(22), Scaled(300), Scaled(16));
  int line = 44;
  if (kind <= PotentiostatKind_StimBase) {
    const Model* models = kind == PotentiostatKind_StimBase ? kPotentiostatModels : kAmplifierModels;
    // These counts must equal the table sizes; a model added to a table without raising its count
    // gets no button.
    const int count = kind == PotentiostatKind_StimBase ? 10 : 12;
    for (int i = 0; i < count; ++i) {
      Text(models[i].item, kRadioButtonItem, models[i].name, models[i].text, Scaled(14),
           Scaled(line), Scaled(150), Scaled(16));
      line += 18;
    }
  }
  if (kind <= AnalysisKind_StimBase)
    Text(kRacks, kListItem, "AmplBoards", "Boards: Single", Scaled(14), Scaled(line + 4),
         Scaled(150), Scaled(16));
  // Without a column of models, the board column moves to the left edge.
  const int boardLeft = kind == BoardOnlyKind_StimBase ? 14 : 180;
  int b = 44;
  Text(kITC16, kRadioButtonItem, "ITC16", "ITC-16", Scaled(boardLeft), Scaled(b), Scaled(130), Scaled(16));
  b += 18;
  Text(kITC18, kRadioButtonItem, "ITC18", "ITC-18", Scaled(boardLeft), Scaled(b), Scaled(130), Scaled(16));
  b += 18;
  Text(kITC1600, kRadioButtonItem, "ITC1600", "ITC-1600", Scaled(boardLeft), Scaled(b), Scaled(130), Scaled(16));
  b += 18;
  Text(kMendrel, kRadioButtonItem, "Mendrel", "Mendrel", Scaled(boardLeft), Scaled(b), Scaled(130), Scaled(16));
  if (DialogItem* it = Item(kMendrel)) it->TextOffset = int16_t(it->TextOffset + 21);
  b += 18;
  Text(kTarvix, kRadioButtonItem, "Tarvix", "Tarvix", Scaled(boardLeft), Scaled(b), Scaled(130), Scaled(16));
  b += 18;
  if (AmplOnly_StimBase) {
    Text(kNoBoard, kRadioButtonItem, "NoADBoard", "No AD-Board", Scaled(boardLeft), Scaled(b), Scaled(130), Scaled(16));
    b += 18;
  }
  if (!State_StimBase.NoAcquisition) {
    Text(kActivate, kCheckBoxItem, "Activate", "Activate AD/DA-board", Scaled(boardLeft),
         Scaled(b), Scaled(160), Scaled(16));
    b += 18;
  }
  b += 4;
  Text(kBusType, kListItem, "BusType", "PCI, board 1", Scaled(boardLeft), Scaled(b), Scaled(160), Scaled(16));
  b += 22;
  if (kind <= PotentiostatKind_StimBase) {
    Text(kVersion, kListItem, "VantorVersion", "Version", Scaled(boardLeft), Scaled(b), Scaled(160), Scaled(16));
    b += 22;
  }
  if (kind == BoardOnlyKind_StimBase) {
    Text(kContinue, kButtonItem, "Continue", "Continue", Scaled(190), Scaled(66), Scaled(80), Scaled(20));
    Text(kQuit, kButtonItem, "Quit", "Quit", Scaled(190), Scaled(96), Scaled(80), Scaled(20));
  } else {
    // The buttons go below the longer column. Twelve amplifier models take line from 44 to 260,
    // past the board column, so the bottom is 290, within the height of 318 that Height gives for
    // these kinds.
    const int bottom = std::max(line, b) + 30;
    Text(kContinue, kButtonItem, "Continue", "Continue", Scaled(180), Scaled(bottom), Scaled(80), Scaled(20));
    Text(kQuit, kButtonItem, "Quit", "Quit", Scaled(270), Scaled(bottom), Scaled(80), Scaled(20));
  }
}

// The window's height in layout units: the fixed heights, taller where the items need it.
int Height() {
  switch (Kind()) {
    case PatchClampKind_StimBase:
    case AnalysisKind_StimBase: return 318;
    case PotentiostatKind_StimBase: return 250;
    default: return 158;
  }
}

// Fills the lists in the order the entry numbers expect: version entry n is table row n - 1, and
// the bus entries are three PCI and then three USB boards.
void Lists_7() {
  if (Present(kVersion)) {
    CreateMenuList_ModDialogUt(&Dialog_StartDialog, kVersion, "");
    const VersionTable t = Versions();
    for (int i = 0; i < t.count; ++i)
      AddListItem_ModDialogUt(&Dialog_StartDialog, kVersion, t.entries[i].text,
                              int(std::strlen(t.entries[i].text)) - 1);
  }
  static const char* const kBus[] = {"PCI, board 1", "PCI, board 2", "PCI, board 3",
                                     "USB, board 1", "USB, board 2", "USB, board 3"};
  if (Present(kBusType)) {
    CreateMenuList_ModDialogUt(&Dialog_StartDialog, kBusType, "");
    for (const char* e : kBus)
      AddListItem_ModDialogUt(&Dialog_StartDialog, kBusType, e,
                              int(std::char_traits<char>::length(e)) - 1);
  }
  if (Present(kRacks)) {
    CreateMenuList_ModDialogUt(&Dialog_StartDialog, kRacks, "");
    // Headings and separators count as entries. "1. Rack:" is entry 3 and "2. Rack:" is entry 9,
    // which kFirstRack, kSecondRack and the mark bits depend on.
    for (const char* e : {"Boards: Single", "-", "1. Rack:", "  Single", "  Double", "  Triple",
                          "  Quadro", "-", "2. Rack:", "  empty", "  Single", "  Double",
                          "  Triple", "  Quadro"})
      AddListItem_ModDialogUt(&Dialog_StartDialog, kRacks, e,
                              int(std::char_traits<char>::length(e)) - 1);
    // These two become entries 15 and 16; the second is kAutoDetect.
    if (Kind() != AnalysisKind_StimBase) {
      AddListItem_ModDialogUt(&Dialog_StartDialog, kRacks, "-");
      AddListItem_ModDialogUt(&Dialog_StartDialog, kRacks, "Auto Detect");
    }
  }
}

// Links a button to its slot in Marks_4, so the dialog and UpdateButtons_10 share one value.
// Absent items are skipped, which lets callers bind whole number ranges with gaps.
void Bind(int32_t item, DialogProc execute) {
  if (!Present(item)) return;
  FillProcField_ModDialogUt(&Dialog_StartDialog, item, &Marks_4[item], execute, nullptr);
  Item(item)->ValueType = kBooleanValue;
}

}  // namespace

void InitModule_StartDialog() {
  Dialog_StartDialog = DialogRecord{};
  for (DialogItem*& it : Items_1) it = nullptr;
  Header_2[0] = 0;
  AutoDetect_3 = false;
  for (bool& m : Marks_4) m = false;
  NoBoardAllowed_5 = false;
  Continuing_6 = false;
  RackEntry_7 = 0;
  RackMarks_8 = ShownRackMarks_9 = 0;
  VersionEntry_10 = 0;
}

void StartMenu_StartDialog() {
  const uint8_t kind = Kind();
  int32_t firstModel = 17;
  // An earlier dialog must be shut down while its record is still filled in;
  // InitModule_StartDialog then overwrites the record and clears the item pointers.
  Shutdown_ModDialog(&Dialog_StartDialog);
  InitModule_StartDialog();
  if (kind <= AnalysisKind_StimBase) firstModel = 6;
  else if (kind == PotentiostatKind_StimBase) firstModel = 7;
  else S().ADBoard = 3;
  if (kind == BoardOnlyKind_StimBase) Assign_Strings(Header_2, "Select AD/DA-board to use:");
  else if (kind == PotentiostatKind_StimBase)
    Assign_Strings(Header_2, "Select Potentiostat or AD/DA-board to use:");
  else Assign_Strings(Header_2, "Select Amplifier and AD/DA-board to use:");

  const int height = Height();
  const int width = kind == BoardOnlyKind_StimBase ? 290 : 370;
  const int16_t size = int16_t(std::lround(S().DialogFontSize * 1.5));
  bool ok = InitializeRecord_ModDialogUt(&Dialog_StartDialog, Items_1, false, false,
                                         "Startup Selection", "Startup", S().DialogFont, size,
                                         kItems, 200, int16_t(120 + Scaled(height)),
                                         Scaled(width), Scaled(height), 0);
  if (ok)
    ok = Initialize_ModDialog(&Dialog_StartDialog, 3, Fill_6, Lists_7, false, false, true, true,
                              false, "Startup");
  if (!ok) {
    Shutdown_ModDialog(&Dialog_StartDialog);
    return;
  }
  if (WriteAllDialogs_ModDialog) StoreAndAlert_ModDialog(&Dialog_StartDialog, "Startup");
  FillProcField_ModDialogUt(&Dialog_StartDialog, kContinue, nullptr, HandleDone_5, nullptr);
  // Return continues only while the selection is in front: the dialog stays open, hidden, after
  // the start, and a Return meant for another window must not land on it.
  SetCommandKey_ModDialogUt(&Dialog_StartDialog, kContinue, 2, char(13), 0, true, true);
  FillProcField_ModDialogUt(&Dialog_StartDialog, kQuit, nullptr, Quit, nullptr);
  for (int32_t i = kFirstModel; i <= kLastModel; ++i) Bind(i, SetAmplifier_13);
  for (int32_t i = kMendrel; i <= kNoBoard; ++i) Bind(i, SetADBoard_17);
  // Set after the framework gave every radio button its circle.
  if (Present(kMendrel)) Item(kMendrel)->DrawProc = DrawMendrelAsText;
  Bind(kActivate, ActivateAD_18);
  if (Present(kBusType)) {
    // The list is bound straight to the setting with no procedure of its own, so choosing an entry
    // does not run UpdateButtons_10.
    FillProcField_ModDialogUt(&Dialog_StartDialog, kBusType, &S().ADBoardNo, nullptr, nullptr);
    Item(kBusType)->ValueType = kByteValue;
  }
  if (Present(kRacks)) {
    FillProcField_ModDialogUt(&Dialog_StartDialog, kRacks, &RackEntry_7, SetAmplifierBoards_16,
                              GetAmplifierBoards_15);
    Item(kRacks)->ValueType = kByteValue;
    ListPart& racks = Item(kRacks)->KindPart.List;
    // Gives the list the bit set that GetAmplifierBoards_15 fills and SetAmplifierBoards_16
    // compares; RackEntry_7 serves only for the line shown.
    racks.SecondaryAdr = &RackMarks_8;
    racks.FirstToggle = 1;  // every entry carries a mark of its own
  }
  if (Present(kVersion)) {
    FillProcField_ModDialogUt(&Dialog_StartDialog, kVersion, &VersionEntry_10, SetVersion_12,
                              UpdateVersion_11);
    Item(kVersion)->ValueType = kByteValue;
  }
  // Must come before the model is applied, because SetAutoDetect_2 reads this mark.
  Marks_4[kActivate] = Present(kActivate) && Item(kActivate)->Enabled && !State_StimBase.NoHardware;

  // A value no model uses makes DoSetAmplifier_8 see a change, so the first model loads its
  // default version and boards even if the settings already named the same amplifier.
  S().ActiveAmpl = kUndefinedAmplifier;
  DoSetAmplifier_8(firstModel);
  // Needed besides the call inside DoSetAmplifier_8, which is made in the amplifier branch alone;
  // here potentiostat and board-only programs get their second rack cleared too.
  SetAutoDetect_2();
  // redraw is false because the next line updates the whole dialog once.
  UpdateButtons_10(firstModel, true, false);
  Update_ModDialog(&Dialog_StartDialog);
  SetArrowCursor_Mouse();
  FirstDialogPtr_StimBase = &Dialog_StartDialog;
}

namespace qm::start_dialog {
// Points into the module's own buffer, which the next StartMenu_StartDialog rewrites; a caller
// that needs the text longer has to copy it.
const char* Header() { return Header_2; }
// Takes the same path as the button, including the guard against a second press.
void Continue() { HandleDone_5(); }
// Stays true after a failed start-up as well, so it does not tell whether the start succeeded.
bool Continued() { return Continuing_6; }
}  // namespace qm::start_dialog
