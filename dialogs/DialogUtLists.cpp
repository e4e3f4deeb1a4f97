// dialogs/DialogUtLists.cpp
// The AD and DA channel lists shared by every window that picks a channel.
#include "DialogUt.h"

#include <string>

#include "Amplifier.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TraceExtensions.h"

namespace {

constexpr int kEntryHigh = 77;

// Entries of the full AD list.
constexpr int32_t kAdcChirpFirst = 41;   // 41 .. 48: chirp traces
constexpr int32_t kAdcLockInFirst = 50;  // 50 ..: lock-in traces
constexpr int32_t kDacDigitalFirst = 12; // 14 with the digital word entry

// Text goes out with the index of its last character, not its length: "off" is passed with 2, an
// empty string with -1.
void Add(DialogRecord* d, int32_t item, const std::string& text) {
  AddListItem_ModDialogUt(d, item, text.c_str(), int(text.size()) - 1);
}

void Rename(DialogRecord* d, int32_t item, int32_t entry, const std::string& text) {
  ChangeListText_ModDialogUt(d, item, entry, text.c_str(), int(text.size()) - 1);
}

void AddNumbered(DialogRecord* d, int32_t item, const char* prefix, int count) {
  for (int i = 0; i < count; ++i) Add(d, item, prefix + std::to_string(i));
}

void Empty(DialogRecord* d, int32_t item) {
  DialogItem* it = qm::dialog::ItemOf(d, item);
  if (it == nullptr) return;
  // Counts down from the last entry, so that a removal cannot shift the number of an entry still
  // to be removed. Entries are numbered from 1.
  for (int32_t e = it->KindPart.List.EntryCount; e >= 1; --e)
    RemoveItemFromList_ModDialogUt(d, item, e);
}

int32_t EntryCount(DialogRecord* d, int32_t item) {
  DialogItem* it = qm::dialog::ItemOf(d, item);
  return it == nullptr ? 0 : it->KindPart.List.EntryCount;
}

// Kinds 0 and 1 have six more lock-in entries in the full AD list, which moves what follows them
// from entry 58 to 64.
bool Kind01() { return ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1; }

// The length of the name is not known here, so the list gets the bound of the whole buffer and the
// terminator ends the text. The buffer starts empty in case the callback writes nothing.
void AddName(DialogRecord* d, int32_t item, void (*name)(int32_t, char*, int), int32_t n) {
  char text[kEntryHigh + 1] = "";
  name(n, text, kEntryHigh);
  AddListItem_ModDialogUt(d, item, text, kEntryHigh);
}

} // namespace

// Gives 16 entries, 18 with "off", or the full list. Other functions here address entries by fixed
// number, so adding or dropping one means changing those numbers too: 20 is "Virtual", 22 the
// digital word, 24 to 39 the bits, 41 to 48 the chirp traces, and lock-in starts at 50.
void AdcList_DialogUt(DialogRecord* d, int32_t item, bool offEnabled, bool full) {
  Empty(d, item);
  AddNumbered(d, item, "AD-", 16);
  if (offEnabled || full) {
    Add(d, item, "-");
    Add(d, item, "off");
    // Entry 18 is "off": 16 channels, a separator, then this. A full list keeps it disabled
    // instead of leaving it out, so the numbers behind it hold.
    EnableItemInList_ModDialogUt(d, item, 18, offEnabled);
  }
  if (full) {
    for (const char* text : {"-", "Virtual", "-", "Dig-in (word)", "-"}) Add(d, item, text);
    AddNumbered(d, item, "Dig-", 16);
    Add(d, item, "-");
    for (int32_t kind = 21; kind <= 28; ++kind)
      AddName(d, item, qm::TraceExtensions.chirpName, kind);
    Add(d, item, "-");
    // The order fixes the entry numbers 50 to 57. The six kinds added below take 58 to 63, in the
    // order by which EnableLockInList_DialogUt switches them in groups of four and two.
    for (int32_t kind : {7, 11, 4, 5, 10, 12, 13, 14})
      AddName(d, item, qm::TraceExtensions.lockInName, kind);
    if (Kind01())
      for (int32_t kind : {1, 2, 3, 6, 8, 9})
        AddName(d, item, qm::TraceExtensions.lockInName, kind);
    Add(d, item, "-");
    for (const char* text : {"Image_W1", "Image_W2", "Image_W3", "Image_R", "Image_Ca"})
      Add(d, item, text);
  }
  // The three calls find their entries by number, so they come after the list is built.
  EnableChirpList_DialogUt(d, item);
  EnableLockInList_DialogUt(d, item);
  EnablePhotoList_DialogUt(d, item);
}

// Gives 8 entries, 10 with "off", or the full list. The word entry and its separator move "Dig-0"
// from entry 12 to 14, so UpdateDacMenu_DialogUt has to be called with the same wordEntry.
void DacList_DialogUt(DialogRecord* d, int32_t item, bool offEnabled, bool full, bool clearAll,
                      bool wordEntry, bool testDA) {
  Empty(d, item);
  AddNumbered(d, item, "DA-", 8);
  if (offEnabled || full) {
    Add(d, item, "-");
    Add(d, item, "off");
    EnableItemInList_ModDialogUt(d, item, 10, offEnabled);
  }
  if (!full) return;
  Add(d, item, "-");
  if (wordEntry) {
    Add(d, item, "Dig-out (word)");
    Add(d, item, "-");
  }
  AddNumbered(d, item, "Dig-", 16);
  // "Clear all" takes precedence over "Test-DA"; the list ends with one of them or with neither.
  if (clearAll) {
    Add(d, item, "Clear all");
  } else if (wordEntry && testDA &&
             (State_StimBase.TestDacMode || State_StimBase.AmplifierKind == 3)) {
    // With the word entry "Dig-15" is entry 29, so the separator is 30 and "Test-DA" 31, the
    // number UpdateDacMenu_DialogUt switches.
    Add(d, item, "-");
    Add(d, item, "Test-DA");
  }
}

void UpdateAdcMenu_DialogUt(DialogRecord* d, int32_t item, bool redraw, bool plainNames,
                            int32_t amplifierArg) {
  // Plain names come back first, so a channel that has lost its special role also loses the old
  // name.
  for (int32_t i = 0; i < 16; ++i) {
    Rename(d, item, i + 1, "AD-" + std::to_string(i));
    EnableItemInList_ModDialogUt(d, item, i + 1, true);
  }
  if (!plainNames) {
    const SettingsRecord& s = Settings_Setup;
    if (ProgramKind_StimBase == 2) {
      // Settings count channels from 0 and entries from 1: channel 5 is entry 6. If both settings
      // name one channel, the voltage name stays, being written last.
      Rename(d, item, s.CurrentIn + 1, "I-mon");
      Rename(d, item, s.VoltageIn + 1, "E-mon");
    } else if (Kind01()) {
      Rename(d, item, s.CurrentIn + 1, "I-mon");
      Rename(d, item, s.VoltageIn + 1, "V-mon");
    }
    UpdateAdcMenu_Amplifier(d, item, amplifierArg);
  }
  if (redraw) UpdateItem_ModDialog(d, item);
}

void UpdateDacMenu_DialogUt(DialogRecord* d, int32_t item, bool redraw, bool plainNames,
                            bool triggerName, bool digitalNames, bool wordEntry,
                            int32_t amplifierArg) {
  for (int32_t i = 0; i < 8; ++i) {
    Rename(d, item, i + 1, "DA-" + std::to_string(i));
    EnableItemInList_ModDialogUt(d, item, i + 1, true);
  }
  // Bit 4 is therefore entry 16 without the word entry and 18 with it.
  const int32_t firstDigital = kDacDigitalFirst + (wordEntry ? 2 : 0);
  if (digitalNames) {
    for (int32_t bit = 0; bit < 16; ++bit) {
      Rename(d, item, firstDigital + bit, "Dig-" + std::to_string(bit));
      // Bits above MaxDigitalBit stay listed but disabled: with 7, "Dig-0" to "Dig-7" can be
      // chosen.
      EnableItemInList_ModDialogUt(d, item, firstDigital + bit,
                                   bit <= State_StimBase.MaxDigitalBit);
    }
  }
  EnableItemInList_ModDialogUt(d, item, 31, State_StimBase.TestDacMode);
  if (!plainNames) {
    const SettingsRecord& s = Settings_Setup;
    if (ProgramKind_StimBase <= 2) {
      Rename(d, item, s.HoldOut + 1, "Stim-out");
      if (triggerName && s.TestTrigMode != 0) {
        // Mode 3 puts the trigger on a digital bit, the other modes except 0 on an analog channel.
        // If that channel is also HoldOut, "Trig-out" replaces "Stim-out".
        const int32_t entry = s.TestTrigMode == 3 ? firstDigital + s.TestTrigBit
                                                  : s.TestTrigChannel + 1;
        Rename(d, item, entry, "Trig-out");
      }
    }
    UpdateDacMenu_Amplifier(d, item, amplifierArg);
  }
  if (redraw) UpdateItem_ModDialog(d, item);
}

void CleanAdcMenu_DialogUt(DialogRecord* d, int32_t item) {
  // With 8 channels, entries 16 down to 9 go. What follows moves up, so the functions using fixed
  // entry numbers have to run before this one.
  for (int32_t entry = 16; entry > NumberAdcChannels_ITCBase && entry >= 1; --entry)
    RemoveItemFromList_ModDialogUt(d, item, entry);
}

void CleanDacMenu_DialogUt(DialogRecord* d, int32_t item, bool disableStimOutputs) {
  for (int32_t entry = 8; entry > NumberDacChannels_ITCBase && entry >= 1; --entry)
    RemoveItemFromList_ModDialogUt(d, item, entry);
  if (disableStimOutputs) DisableStimDACsInList_Amplifier(d, item);
}

void EnableChirpList_DialogUt(DialogRecord* d, int32_t item) {
  for (int32_t entry = kAdcChirpFirst; entry < kAdcChirpFirst + 8; ++entry)
    EnableItemInList_ModDialogUt(d, item, entry, Settings_Setup.SpectroscopyOn);
}

void EnableLockInList_DialogUt(DialogRecord* d, int32_t item) {
  int32_t count;
  // Kinds 2 and 3 have the 8 common entries, kinds 0 and 1 have 14. For other kinds nothing is
  // changed.
  if (ProgramKind_StimBase == 2 || ProgramKind_StimBase == 3) count = 8;
  else if (Kind01()) count = 14;
  else return;
  const bool on = Settings_Setup.LockInOn;
  for (int32_t entry = kAdcLockInFirst; entry < kAdcLockInFirst + count; ++entry)
    EnableItemInList_ModDialogUt(d, item, entry, on);
  int32_t mode = 0;
  // The loop above has enabled all 14 entries. If an extended mode is reported, it narrows the
  // last six: modes 1 and 2 leave 58 to 61, mode 3 leaves all six, another value none.
  if (on && Kind01() && qm::TraceExtensions.lockInExtendedMode(mode)) {
    for (int32_t entry = 58; entry <= 61; ++entry)
      EnableItemInList_ModDialogUt(d, item, entry, mode >= 1 && mode <= 3);
    for (int32_t entry = 62; entry <= 63; ++entry)
      EnableItemInList_ModDialogUt(d, item, entry, mode == 3);
  }
}

void EnablePhotoList_DialogUt(DialogRecord* d, int32_t item) {
  // Number of the separator in front of the five image entries, which are 59 to 63 or 65 to 69. A
  // list too short to hold them is left alone.
  const int32_t before = ProgramKind_StimBase > 1 ? 58 : 64;
  if (EntryCount(d, item) < before + 5) return;
  const bool photo = Settings_Setup.PhotoKind != 0;
  static const char* const kPhoto[] = {"Photo_W1", "Photo_W2", "Photo_W3", "Photo_R", "Photo_Ca"};
  static const char* const kImage[] = {"Image_W1", "Image_W2", "Image_W3", "Image_R", "Image_Ca"};
  for (int32_t i = 0; i < 5; ++i) {
    // The names follow the setting too: "Photo_" and enabled with a photo kind, "Image_" and
    // disabled without.
    Rename(d, item, before + 1 + i, photo ? kPhoto[i] : kImage[i]);
    EnableItemInList_ModDialogUt(d, item, before + 1 + i, photo);
  }
}

int32_t MenuSelectionToAdcList_DialogUt(int32_t selection) {
  // For kinds above 1, 56 stays 56 and 57 becomes 67; kinds 0 and 1 get the selection back
  // unchanged.
  return ProgramKind_StimBase > 1 && selection > 56 ? selection + 10 : selection;
}
