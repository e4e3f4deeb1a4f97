/*
 * Keeps the settings of one serial port, lets the user edit them in a dialog, and moves escaped
 * text to and from the open port. Outgoing text is decoded into a scratch buffer and sent; the
 * poll escapes the bytes received and joins them to the last input line by line. The dialog edits
 * the settings record in place, so Cancel and Undo copy back the record saved when the dialog was
 * called up. Module initialisation clears this state and has to come before the settings are read
 * and then checked.
 */
#include "SerialDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "IOControlsLink.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TextFile.h"

SerialParams SerialParams_SerialDialog;
char LastInput_SerialDialog[1025];
DialogRecord Dialog_SerialDialog;

namespace {

constexpr const char* kVersion = "2.12";
constexpr int kSlots = 9;
// Highest index of the last input and of the scratch buffer: both hold 1024 characters and a
// closing zero.
constexpr int kTextHigh = 1024;

SerialParams& SerialParams_6 = SerialParams_SerialDialog;
// Taken by Configure_SerialDialog before anything can change the record; Undo and Cancel copy it
// back.
SerialParams OldSettings_7;
// Shared by sending, canonicalising and polling. Its content lasts until the next of these runs,
// so nothing may rely on it across calls.
char ScratchString_8[kTextHigh + 1];
// Indexed by slot number; slot 0 means no port and is never marked as reserved.
bool Reserved_9[kSlots];
DialogRecord& Dialog_4 = Dialog_SerialDialog;
// Indexed by item number from 1, so 22 entries serve items 1 to 21.
DialogItem* ItemVector_5[22];

// Dialog items.
enum : int32_t {
  // The order matters. kBaudRate to kRtsCts (9 to 14) must stay consecutive, because loops run
  // over them and their distance from kBaudRate is the index into PortSettings. The seven labels
  // from 15 follow the order of the seven lists from kPortList (8): kParity is 11, so its label is
  // 15 + 3 = 18.
  kDone = 1, kCancel, kUndo, kToNotebook, kOpen, kEditStart, kGetDefaults, kPortList,
  kBaudRate, kStopBit, kParity, kDataBit, kXOnXOff, kRtsCts, kFirstLabel, kLastLabel = 21
};
constexpr int16_t kItemCount = 21;

uint8_t PortChoice = 0;  // the port list's entry; compared with the port in use on a change
bool OpenSwitch = false;
// A reply longer than the last input holds was cut: its rest is being dropped up to its line
// end; then the cut reply counts as complete, and the next piece starts afresh.
bool DroppingReply_47 = false;
bool ReplyEnded_48 = false;

void AlertLine(std::string_view text) { WriteAlertLine_TermIO(text); }

// ---- escapes ------------------------------------------------------------------------------

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// The escaped form of one byte into escape; its length.
int EscapeByte(unsigned char b, char escape[5]) {
  // Carriage return, line feed and backslash have two-character forms and must be tested before
  // the octal case, which would otherwise take the first two as "\015" and "\012".
  const char letter = b == 13 ? 'r' : b == 10 ? 'l' : b == '\\' ? '\\' : 0;
  if (letter != 0) {
    escape[0] = '\\';
    escape[1] = letter;
    return 2;
  }
  if (b < 32) {
    // Three digits, padded with zeros, so that the decoder can take a fixed length: byte 27
    // becomes "\033". The five characters of the buffer are the backslash, the digits and the
    // closing zero. The shorter forms are not terminated, so callers go by the returned length.
    std::snprintf(escape, 5, "\\%03o", unsigned(b));
    return 4;
  }
  escape[0] = char(b);
  return 1;
}

// ---- line ends in the escaped last input ----------------------------------------------------

// The position just after the next line end from `from`: "\r" wherever it is, else "\l".
int LineEndPos_43(std::string_view text, size_t from) {
  // A "\r" anywhere after `from` wins over an earlier "\l": "ab\lcd\r" gives 8, not 4. In "OK\r\l"
  // the first call gives 4 and a call from 4 gives 6, so the line feed counts as a line end of its
  // own.
  size_t at = text.find("\\r", from);
  if (at == std::string_view::npos) at = text.find("\\l", from);
  return at == std::string_view::npos ? -1 : int(at + 2);
}

void LogLastInput() {
  const std::string_view text(LastInput_SerialDialog);
  int end = LineEndPos_43(text, 0);
  // Without a line end the whole text is written as it stands. Otherwise each line gets a row of
  // its own, and an unfinished rest is left out here, because TakeIn carries it over into the next
  // last input.
  if (end < 0) {
    WriteLine_TermIO("Serial-Read: \"" + std::string(text) + "\"");
    return;
  }
  size_t from = 0;
  bool first = true;
  while (end >= 0) {
    const std::string piece(text.substr(from, size_t(end) - from));
    WriteLine_TermIO(std::string(first ? "Serial-Read: " : "             ") + "\"" + piece + "\"");
    first = false;
    from = size_t(end);
    end = LineEndPos_43(text, from);
  }
}

// ---- the dialog ---------------------------------------------------------------------------

void SetEnabled(int32_t item, bool enabled) {
  // The item pointers are null until the dialog has been built, so this may be called at any time
  // after module initialisation.
  if (item < 1 || item > kItemCount || !ItemVector_5[item]) return;
  ItemVector_5[item]->Enabled = enabled;
  if (Dialog_4.Open) UpdateItem_ModDialog(&Dialog_4, item);
}

void EnableFields_23() {
  // Without a port name there is nothing to open or to set up, so the switch and the six setting
  // lists go grey together.
  const bool named = SerialParams_6.PortName[0] != 0;
  SetEnabled(kOpen, named);
  for (int32_t item = kBaudRate; item <= kRtsCts; ++item) SetEnabled(item, named);
}

bool AnyPortIsOpen_24() {
  // Reserved slots are passed over: they belong to another user and must not lead to an offer to
  // close them.
  for (int slot = 0; slot < kSlots; ++slot)
    if (IsOpen_SerialPort(uint8_t(slot)) && !Reserved_9[slot]) return true;
  return false;
}

void ShowValues() {
  // The port list and the Open switch are bound to these two copies and not to the record. They
  // must be refreshed before the items are redrawn, or the dialog would show the old port.
  PortChoice = SerialParams_6.PortNumber;
  OpenSwitch = IsOpen_SerialPort(SerialParams_6.PortNumber);
  if (Dialog_4.Open) {
    CheckAllValues_ModDialogUt(&Dialog_4);
    UpdateValues_ModDialog(&Dialog_4);
  }
}

void UpdateDeviceNames_42() {
  if (!Dialog_4.Open) return;
  const int32_t count = GetPortCount_SerialDialog();
  for (int32_t n = 1; n <= count; ++n) {
    // Entry 1 of the list is "Off", so port n stands at entry n + 1: port 3 is entry 4. A port
    // without a name or one that is reserved can't be chosen.
    char name[32];
    GetPortName_SerialDialog(n, name, 31);
    EnableItemInList_ModDialogUt(&Dialog_4, kPortList, n + 1, name[0] != 0 && !Reserved_9[n]);
  }
  PortChoice = SerialParams_6.PortNumber;
  UpdateItem_ModDialog(&Dialog_4, kPortList);
}

void HideDialog() { Hide_ModDialog(&Dialog_4); }

void HandleDone_26() {
  Dialog_4.ModalDone = true;
  Dialog_4.ModalAborted = false;
  // The record already holds the edits, so accepting them takes no copy, just the handing over of
  // the port number to the setup's settings.
  Settings_Setup.SerialOn = SerialParams_6.PortNumber;
  HideDialog();
  qm::IOWindow.recreateSerial();
}

void HandleCancel_27() {
  Dialog_4.ModalDone = true;
  Dialog_4.ModalAborted = true;
  // The record goes back first, since SerialOn is then taken from it.
  SerialParams_6 = OldSettings_7;
  Settings_Setup.SerialOn = SerialParams_6.PortNumber;
  HideDialog();
}

void HandleUndo_28() {
  // The saved copy stays as it is, so Undo can be used repeatedly and leads back to the same
  // state, with the dialog still open.
  SerialParams_6 = OldSettings_7;
  EnableFields_23();
  ShowValues();
}

void HandleOpen_29() {
  // The switch is bound to OpenSwitch, which therefore holds the state wanted by the user here,
  // not the state of the port.
  if (OpenSwitch)
    OpenPort_SerialDialog();
  else
    Close_SerialPort(SerialParams_6.PortNumber);
}

void UpdateOpen_30() {
  // Asks the port itself, so that a failed opening puts the switch back. The caption names what
  // the next click does: "Close" while the port is open.
  OpenSwitch = IsOpen_SerialPort(SerialParams_6.PortNumber);
  if (ItemVector_5[kOpen]) Assign_Strings(ItemVector_5[kOpen]->Text, OpenSwitch ? "Close" : "Open");
}

void EditStartupString_22() {
  constexpr std::string_view prompt = "Serial Initialization String:";
  if (!EditString_Alert(prompt.data(), int(prompt.size()) - 1, SerialParams_6.StartupString,
                        int(sizeof SerialParams_6.StartupString) - 1))
    return;
  // Brings what was typed into the canonical form before it is shown and stored: "\R" becomes
  // "\r".
  CheckEscapedChars_SerialDialog(SerialParams_6.StartupString);
  WriteLine_TermIO(prompt);
  WriteLine_TermIO("\"" + std::string(SerialParams_6.StartupString) + "\"");
}

void HandleDefault_31() {
  // The defaults name no port, so enabling the fields afterwards greys out the switch and the
  // setting lists.
  DefaultState_SerialDialog();
  ShowValues();
  EnableFields_23();
}

void ChangePort_25() {
  // While the user is still moving through the list nothing may be closed or changed; the final
  // choice is what counts.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  // PortChoice is the new entry and PortNumber still the old slot. The question comes up if they
  // differ and the old slot is open. On "Cancel" the list goes back to the old slot and the record
  // is left untouched.
  if (PortChoice != SerialParams_6.PortNumber && IsOpen_SerialPort(SerialParams_6.PortNumber)) {
    if (Choice_Alert("The previous serial port is still open:", "Close It", "Cancel", "", 1) != 1) {
      PortChoice = SerialParams_6.PortNumber;
      UpdateItem_ModDialog(&Dialog_4, kPortList);
      return;
    }
    Close_SerialPort(SerialParams_6.PortNumber);
  }
  // Choice 0 is the "Off" entry; other choices are slot numbers as they stand.
  if (PortChoice == 0) {
    SerialParams_6.PortName[0] = 0;
    SerialParams_6.PortNumber = 0;
  } else {
    // The record has to be updated before ShowValues, which copies PortNumber back into PortChoice
    // and would undo the choice.
    SerialParams_6.PortNumber = PortChoice;
    GetPortName_SerialDialog(PortChoice, SerialParams_6.PortName,
                             int(sizeof SerialParams_6.PortName) - 1);
  }
  EnableFields_23();
  ShowValues();
}

void Activate_32() {
  // The clipboard entries of the Edit menu have nothing to act on here.
}

bool HideDialog_41(int32_t) {
  // Hiding the window counts as Cancel, so edits that were not confirmed with Done are rolled
  // back.
  HandleCancel_27();
  return false;
}

bool BroadcastCall_40(int32_t message) {
  if (message >= 1 && message <= 3) Update_ModDialog(&Dialog_4);
  return true;
}

void FillItem(int32_t item, uint8_t kind, std::string_view name, std::string_view text,
              int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(&Dialog_4, item, kind, qm::ViewText(name), qm::ViewHigh(name), 0,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

// One row per list item. The table drives both the layout and the creation of the menus, and its
// order is the order from top to bottom; each list's label number is worked out from the item
// number, not from the row.
struct ListDescription {
  int32_t item;
  const char* name;
  const char* label;
};
constexpr ListDescription kLists[] = {
    {kPortList, "SerialPort", "Serial Port"}, {kBaudRate, "BaudRate", "Baud Rate"},
    {kStopBit, "StopBit", "Stop Bit"},        {kParity, "Parity", "Parity"},
    {kDataBit, "DataBit", "Data Bit"},        {kXOnXOff, "XOnXOff", "XOn/XOff"},
    {kRtsCts, "RtsCts", "Rts/Cts"},
};

void FillDialog_34() {
  int16_t bottom = 22;
  for (const ListDescription& list : kLists) {
    const std::string label = std::string(list.name) + "H";
    FillItem(kFirstLabel + (list.item - kPortList), kTextItem, label, list.label, 6, bottom + 2,
             103, 19);
    FillItem(list.item, kListItem, list.name, "", 110, bottom, 103, 16);
    bottom = int16_t(bottom + 18);
  }
  // The loop leaves bottom one row below the last list: 22 + 7 x 18 = 148. Taking 18 off and
  // adding 8 and 18 gives 156, a gap of 8 before the buttons.
  bottom = int16_t(bottom - 18 + 8 + 18);
  // Wide enough for its caption in the dialog font.
  FillItem(kEditStart, kButtonItem, "EditStartString", "Edit Start String", 6, bottom, 103, 18);
  FillItem(kOpen, kSwitchItem, "Open", "Open", 113, bottom, 49, 18);
  bottom = int16_t(bottom + 21);
  FillItem(kToNotebook, kCheckBoxItem, "ToNotebook", "To Notebook", 6, bottom, 120, 18);
  bottom = int16_t(bottom + 25);
  FillItem(kGetDefaults, kButtonItem, "GetDefaults", "Get Defaults", 6, bottom, 95, 18);
  FillItem(kUndo, kButtonItem, "Undo", "Undo", 110, bottom, 95, 18);
  bottom = int16_t(bottom + 25);
  FillItem(kCancel, kButtonItem, "Cancel", "Cancel", 6, bottom, 95, 18);
  FillItem(kDone, kButtonItem, "Done", "Done", 110, bottom, 95, 18);
}

void AddEntries(int32_t item, std::initializer_list<const char*> entries) {
  for (const char* e : entries) AddListItem_ModDialogUt(&Dialog_4, item, e, int(std::strlen(e)) - 1);
}

void CreateMenus_38() {
  for (const ListDescription& list : kLists) CreateMenuList_ModDialogUt(&Dialog_4, list.item, "");
  AddEntries(kPortList, {"Off"});
  const int32_t count = GetPortCount_SerialDialog();
  for (int32_t n = 1; n <= count; ++n) {
    char name[32];
    GetPortName_SerialDialog(n, name, 31);
    // A slot without a name still gets an entry. Left out, it would shift the later ports, and the
    // chosen position would no longer be the slot number.
    const char* shown = name[0] != 0 ? name : "n.a.";
    AddListItem_ModDialogUt(&Dialog_4, kPortList, shown, int(std::strlen(shown)) - 1);
  }
  // The settings store positions in these lists, not the values shown. Adding or moving an entry
  // anywhere but at the end changes what the bytes in existing configuration files mean.
  AddEntries(kBaudRate, {"300", "600", "1200", "1800", "2400", "3600", "4800", "7200", "9600",
                         "19200", "57600", "115200", "128000", "256000"});
  AddEntries(kStopBit, {"Stop_1.0", "Stop_1.5", "Stop_2.0"});
  AddEntries(kParity, {"No Parity", "Even Parity", "Odd Parity"});
  AddEntries(kDataBit, {"Data_5", "Data_6", "Data_7", "Data_8"});
  AddEntries(kXOnXOff, {"Off", "On"});
  AddEntries(kRtsCts, {"Off", "On"});
}

void Bind(int32_t item, void* variable, DialogProc execute, DialogProc update,
          ItemValueType type) {
  FillProcField_ModDialogUt(&Dialog_4, item, variable, execute, update);
  if (ItemVector_5[item]) ItemVector_5[item]->ValueType = type;
}

}  // namespace

// ---- settings -----------------------------------------------------------------------------

void InitSerialPort_SerialDialog() { InitModule_SerialPort(); }

void InitModule_SerialDialog() {
  // Everything starts empty, the version included, so CheckDeviceName_SerialDialog resets the
  // settings to their defaults if no configuration file supplies a version.
  LastInput_SerialDialog[0] = 0;
  DroppingReply_47 = false;
  ReplyEnded_48 = false;
  for (bool& r : Reserved_9) r = false;
  std::memset(&SerialParams_6, 0, sizeof SerialParams_6);
  Dialog_4 = DialogRecord{};
  for (DialogItem*& item : ItemVector_5) item = nullptr;
}

void DefaultState_SerialDialog() {
  std::snprintf(SerialParams_6.Version, sizeof SerialParams_6.Version, "%s", kVersion);
  SerialParams_6.PortName[0] = 0;
  SerialParams_6.StartupString[0] = 0;
  SerialParams_6.PortNumber = 0;
  GetDefaults_SerialPort(SerialParams_6.PortSettings);
}

bool ProcessSettings_SerialDialog(bool) {
  // The port is stored by name; its slot number is not part of the section.
  ProcessString_TextFile("SerialVersion", SerialParams_6.Version);
  ProcessString_TextFile("SerialPortName", SerialParams_6.PortName);
  ProcessString_TextFile("SerialStartupString", SerialParams_6.StartupString);
  ProcessByteArray_TextFile("SerialPortSettings", SerialParams_6.PortSettings);
  return ErrorNumber_TextFile == 0;
}

void CheckDeviceName_SerialDialog() {
  // The setting bytes are list positions and fit one layout, so a record with another version is
  // replaced whole and not converted. The notice is given just when a serial port is selected in
  // the setup.
  if (std::strcmp(SerialParams_6.Version, kVersion) != 0) {
    if (Settings_Setup.SerialOn != 0)
      qm::WriteNoticeLine("old configuretion file: Serial parameters re-initialized.");
    DefaultState_SerialDialog();
  }
  CheckDeviceName_SerialPort(SerialParams_6.PortName, SerialParams_6.PortNumber);
}

void Shutdown_SerialDialog() {
  CloseAllPorts_SerialPort();
  Shutdown_ModDialog(&Dialog_4);
}

// ---- ports ----------------------------------------------------------------------------------

int32_t GetPortCount_SerialDialog() { return GetPortCount_SerialPort(); }

void GetPortName_SerialDialog(int32_t n, char* name, int high) {
  GetPortName_SerialPort(n, name, high);
}

bool PortIsOpen_SerialDialog() { return IsOpen_SerialPort(SerialParams_6.PortNumber); }

bool OpenPort_SerialDialog() {
  if (SerialParams_6.PortName[0] == 0) return false;
  // A reserved slot is refused before the port is touched.
  if (PortReserved_SerialDialog(SerialParams_6.PortNumber)) {
    AlertLine("This Serial Port is already reserved!");
    return false;
  }
  if (Open_SerialPort(SerialParams_6.PortNumber, SerialParams_6.PortName,
                      SerialParams_6.PortSettings)) {
    // The start-up string goes out after a successful opening, by the same way as other texts, so
    // it also empties the last input.
    if (SerialParams_6.StartupString[0] != 0)
      SendString_SerialDialog(SerialParams_6.StartupString);
  } else {
    char text[128];
    GetErrorMessage_SerialPort(text);
    AlertLine(text);
  }
  // The port's own state is the answer, not the result of the call above.
  return PortIsOpen_SerialDialog();
}

bool SwitchPort_SerialDialog() {
  // A reference, so that setting it to 0 below also switches the serial port off in the setup's
  // settings.
  uint8_t& on = Settings_Setup.SerialOn;
  if (PortReserved_SerialDialog(on)) {
    AlertLine("This Serial Port is already reserved!");
    on = 0;
    return false;
  }
  // The question also comes up when `on` is 0 and the record has no port either, because another
  // slot may still be open. Reserved slots are neither counted nor closed.
  if ((on == 0 || on != SerialParams_6.PortNumber) && AnyPortIsOpen_24()) {
    if (Choice_Alert("A serial port is open:", "Close All", "Cancel", "", 1) == 1)
      for (int slot = 0; slot < kSlots; ++slot)
        if (!Reserved_9[slot]) Close_SerialPort(uint8_t(slot));
  }
  if (on != 0 && on == SerialParams_6.PortNumber) return true;
  char name[32];
  GetPortName_SerialDialog(on, name, 31);
  // The record takes over name and number together. If slot 3 was chosen but has no name, the
  // record and SerialOn both go back to no port.
  if (name[0] != 0) {
    Assign_Strings(SerialParams_6.PortName, name);
    SerialParams_6.PortNumber = on;
    return true;
  }
  SerialParams_6.PortName[0] = 0;
  SerialParams_6.PortNumber = 0;
  on = 0;
  return false;
}

bool PortReserved_SerialDialog(int32_t slot) { return slot >= 1 && slot <= 8 && Reserved_9[slot]; }

void ReservePort_SerialDialog(int32_t slot) {
  if (slot >= 1 && slot <= 8) Reserved_9[slot] = true;
}

void ReleasePort_SerialDialog(int32_t slot) {
  if (slot >= 1 && slot <= 8) Reserved_9[slot] = false;
}

// ---- texts ----------------------------------------------------------------------------------

int32_t MakeEscapedString_SerialDialog(const char* source, int sourceHigh, char* destination,
                                       int destinationHigh) {
  int32_t written = 0;
  // Stops before sourceHigh - 1 or at a zero byte, so a caller with 5 bytes to convert passes 6.
  for (int i = 0; i < sourceHigh - 1 && source[i] != 0; ++i) {
    char escape[5];
    const int n = EscapeByte(static_cast<unsigned char>(source[i]), escape);
    // An escape goes in whole or not at all: with destinationHigh 10 and 8 characters written,
    // "\033" would need 12, so the text ends at 8. This also keeps index `written` free for the
    // closing zero.
    if (written + n > destinationHigh) break;
    std::memcpy(destination + written, escape, size_t(n));
    written += n;
  }
  if (destinationHigh >= 0) destination[written] = 0;
  return written;
}

int32_t RemoveEscapedChars_SerialDialog(const char* source, int sourceHigh, char* destination,
                                        int32_t limit) {
  int32_t written = 0;
  // Counts the source characters that yield no byte of their own. "A\r\033" has 7 characters; "\r"
  // removes 1 and "\033" removes 3, which leaves 3 bytes. The result can't be found from the
  // decoded text with strlen, since "\000" puts a zero into it.
  int removed = 0;
  int i = 0;
  int length = 0;
  while (length <= sourceHigh && source[length] != 0) ++length;
  while (i <= sourceHigh && written < limit && source[i] != 0) {
    const char c = source[i];
    // A backslash at the very end has nothing to escape and stands for itself.
    if (c != '\\' || i + 1 > sourceHigh || source[i + 1] == 0) {
      destination[written++] = c;
      ++i;
      continue;
    }
    const char next = source[i + 1];
    if (next == 'r' || next == 'R') {
      destination[written++] = 13;
      i += 2;
      ++removed;
    } else if (next == 'l' || next == 'L') {
      destination[written++] = 10;
      i += 2;
      ++removed;
    } else if (next == '\\') {
      destination[written++] = '\\';
      i += 2;
      ++removed;
    } else if (next >= '0' && next <= '9') {
      // Three characters after the backslash; an escape cut short by the end takes what is
      // there, and the text ends with it.
      int value = 0;
      // The first digit may be 8 or 9 and the other two characters may be anything; one that is
      // not octal turns the whole escape into a single '?': "\018" gives '?'.
      bool octal = true;
      int taken = 0;
      for (; taken < 3 && i + 1 + taken <= sourceHigh && source[i + 1 + taken] != 0; ++taken) {
        const char d = source[i + 1 + taken];
        octal = octal && IsOctal(d);
        value = value * 8 + (d - '0');
      }
      // Three octal digits reach 511, so the value is cut to one byte: "\777" gives 255.
      destination[written++] = octal ? char(value & 0xFF) : '?';
      // An escape cut short by the end removes only the characters it had, so the count of
      // bytes to send still covers the text before it.
      removed += taken;
      // Here the source has ended inside the escape. "AB\03" has 5 characters, 2 are removed, and
      // the 3 bytes A, B and 3 remain.
      if (taken < 3) break;
      i += 4;
    } else {
      // An unknown escape keeps its backslash, and the next pass takes the character after it as
      // ordinary text: "\q" stays two characters.
      destination[written++] = '\\';
      ++i;
    }
  }
  // The closing zero may land at index `limit`, so the destination needs limit + 1 bytes.
  if (written <= limit) destination[written] = 0;
  // The count covers the whole source even if `limit` ended the decoding early, which is why
  // callers cap it at the size of their buffer.
  return std::max(0, length - removed);
}

void CheckEscapedChars_SerialDialog(char* text, int high) {
  const int32_t n = RemoveEscapedChars_SerialDialog(text, high, ScratchString_8, kTextHigh);
  // The decoded bytes may hold zeros: encode exactly n of them.
  std::string escaped;
  for (int32_t i = 0; i < std::min(n, kTextHigh); ++i) {
    char escape[5];
    escaped.append(escape, size_t(EscapeByte(static_cast<unsigned char>(ScratchString_8[i]), escape)));
  }
  if (high < 0) return;
  // The canonical form can be longer than what was typed, as a raw tab becomes the four characters
  // "\011", so it is cut to leave room for the closing zero at index `high`.
  escaped.resize(std::min<size_t>(escaped.size(), size_t(high)));
  std::memcpy(text, escaped.data(), escaped.size());
  text[escaped.size()] = 0;
}

void SendString_SerialDialog(const char* text, int high) {
  // Done before the port is checked, so after a failed send no older reply is left to be taken for
  // the answer.
  LastInput_SerialDialog[0] = 0;
  // What comes now answers this text, whatever was left of an earlier reply.
  DroppingReply_47 = false;
  ReplyEnded_48 = false;
  if (!IsOpen_SerialPort(SerialParams_6.PortNumber)) {
    AlertLine("Serial Port not open.");
    return;
  }
  const int32_t length = RemoveEscapedChars_SerialDialog(text, high, ScratchString_8, kTextHigh);
  if (Settings_Setup.SerialWrite) {
    // `high` is the last index, so up to high + 1 characters are shown; a negative one shows
    // nothing.
    std::string shown(text, strnlen(text, size_t(std::max(high, 0)) + 1));
    WriteLine_TermIO("Serial-Send: \"" + shown + "\"");
  }
  if (ScratchString_8[0] == 0) return;
  // The length is passed on because the decoded bytes may include zeros.
  if (!Send_SerialPort(SerialParams_6.PortNumber, ScratchString_8, std::min(length, kTextHigh))) {
    char error[128];
    GetErrorMessage_SerialPort(error);
    AlertLine(error);
  }
}

// ---- polling --------------------------------------------------------------------------------

namespace {

// The length of the escaped text's first `limit` characters or fewer that ends on a whole
// escape ("\r", "\l", two backslashes, a backslash and three octal digits).
size_t WholeEscapes(std::string_view text, size_t limit) {
  size_t at = 0;
  while (at < text.size()) {
    size_t n = 1;
    if (text[at] == '\\' && at + 1 < text.size())
      n = text[at + 1] >= '0' && text[at + 1] <= '9' ? 4 : 2;
    // An escape that would cross the limit is left out whole: "ab\015" with limit 4 gives 2.
    // Cutting inside "\r" would leave a lone "r" in the rest, and its line end would not be found.
    if (at + n > limit) break;
    at += n;
  }
  return std::min(at, text.size());
}

// The text becomes the last input, logged when the settings ask for it.
void TakeLine(const std::string& text) {
  std::snprintf(LastInput_SerialDialog, sizeof LastInput_SerialDialog, "%s", text.c_str());
  if (Settings_Setup.SerialWrite) LogLastInput();
}

// A piece read joins the last input until that holds a line end; then it starts the next
// one, keeping what came after the last line end (the beginning of the next line). A reply cut
// at the buffer's end is complete once its line end has come.
void TakeIn(std::string piece) {
  // Each pass drops, takes or cuts one part and leaves what remains in `piece`; the loop ends when
  // nothing is left.
  while (!piece.empty()) {
    if (DroppingReply_47) {
      // The rest of a reply cut at the buffer's end, dropped up to its line end.
      const int end = LineEndPos_43(piece, 0);
      // No line end yet: the whole piece belongs to the cut reply, and dropping goes on with the
      // next poll.
      if (end < 0) return;
      DroppingReply_47 = false;
      // The cut reply in the last input has no line end of its own. Without this flag the next
      // pass would append the following line to it.
      ReplyEnded_48 = true;
      piece.erase(0, size_t(end));
      continue;
    }
    std::string last(LastInput_SerialDialog);
    if (ReplyEnded_48) {
      last.clear();
      ReplyEnded_48 = false;
    } else {
      // What came after the last line end is the beginning of the next line.
      int after = -1;
      // Steps to the last line end. With "OK\r12" in the last input and the piece "34\r", `after`
      // is 4, "12" is kept, and the new last input is "1234\r".
      for (int end = LineEndPos_43(last, 0); end >= 0; end = LineEndPos_43(last, size_t(end)))
        after = end;
      if (after >= 0) last.erase(0, size_t(after));
    }
    std::string joined = last + piece;
    piece.clear();
    // Several lines that fit together are taken at once and stay together in the last input.
    if (joined.size() <= size_t(kTextHigh)) {
      TakeLine(joined);
      return;
    }
    // More than the last input holds: the whole lines that fit are taken first, the rest
    // comes after them.
    int fits = -1;
    // Finds the last line end that fits. With ends at 400, 900 and 1100, `fits` is 900; the next
    // pass finds the last input complete, clears it and takes the other 200 characters.
    for (int end = LineEndPos_43(joined, 0); end >= 0 && end <= kTextHigh;
         end = LineEndPos_43(joined, size_t(end)))
      fits = end;
    if (fits > 0) {
      TakeLine(joined.substr(0, size_t(fits)));
      piece = joined.substr(size_t(fits));
      continue;
    }
    // One reply longer than the last input holds: cut there, and told; its rest is dropped up
    // to its line end, so that the lines after it are read as they came.
    const size_t keep = WholeEscapes(joined, size_t(kTextHigh));
    TakeLine(joined.substr(0, keep));
    WriteLine_TermIO("Serial-Read: a reply longer than " + std::to_string(kTextHigh) +
                     " characters was cut there; its rest up to its line end was dropped.");
    // At most 1024 characters were kept of a longer text, so `piece` is not empty and the next
    // pass begins dropping at once.
    DroppingReply_47 = true;
    piece = joined.substr(keep);
  }
}

}  // namespace

void PeriodicTask_SerialDialog() {
  // A closed port leaves the last input as it is, so it can still be searched.
  if (!IsOpen_SerialPort(SerialParams_6.PortNumber)) return;
  int32_t count = 0;
  Read_SerialPort(SerialParams_6.PortNumber, ScratchString_8, kTextHigh, count);
  if (count <= 0) return;
  // Every byte read has room in its escaped form (at most four characters a byte).
  static char escaped[4 * kTextHigh + 1];
  // count + 1 makes the conversion cover indices 0 to count - 1.
  MakeEscapedString_SerialDialog(ScratchString_8, count + 1, escaped, 4 * kTextHigh);
  TakeIn(escaped);
}

// ---- the dialog -----------------------------------------------------------------------------

bool InitDialog_SerialDialog() {
  // The record is built once; later calls find it open and just renew the bindings below.
  const bool first = !Dialog_4.Open;
  if (first) {
    constexpr std::string_view title = "Serial Port Configuration";
    constexpr std::string_view id = "SerialPortConfig";
    bool ok = InitializeRecord_ModDialogUt(
        &Dialog_4, ItemVector_5, kItemCount, false, false, qm::ViewText(title),
        qm::ViewHigh(title), qm::ViewText(id), qm::ViewHigh(id), Settings_Setup.DialogFont,
        Settings_Setup.DialogFontSize > 0 ? Settings_Setup.DialogFontSize : 12, kItemCount, 130,
        555, 218, 235, 0);
    // The window name is how macros name the window: one word, the title has blanks.
    if (ok)
      ok = Initialize_ModDialog(&Dialog_4, 1, FillDialog_34, CreateMenus_38, false, true, true,
                                false, false, qm::ViewText(id), qm::ViewHigh(id));
    if (!ok) {
      // Takes down a half-built record, so the failure leaves nothing behind for the callers,
      // which stop on false.
      Shutdown_ModDialog(&Dialog_4);
      OK_Alert("Could not initialize Serial Dialog");
      return false;
    }
    SetProcs_ModDialog(&Dialog_4, nullptr, nullptr, Activate_32, nullptr, nullptr, nullptr,
                       nullptr, nullptr, HideDialog_41, BroadcastCall_40, nullptr);
  }
  Bind(kDone, nullptr, HandleDone_26, nullptr, kBooleanValue);
  Bind(kCancel, nullptr, HandleCancel_27, nullptr, kBooleanValue);
  Bind(kUndo, nullptr, HandleUndo_28, nullptr, kBooleanValue);
  Bind(kToNotebook, &Settings_Setup.SerialWrite, nullptr, nullptr, kBooleanValue);
  Bind(kOpen, &OpenSwitch, HandleOpen_29, UpdateOpen_30, kBooleanValue);
  Bind(kEditStart, nullptr, EditStartupString_22, nullptr, kBooleanValue);
  Bind(kGetDefaults, nullptr, HandleDefault_31, nullptr, kBooleanValue);
  Bind(kPortList, &PortChoice, ChangePort_25, nullptr, kByteValue);
  // The item number gives the setting's index: kBaudRate is 0, kParity 11 - 9 = 2, kRtsCts 5.
  for (int32_t item = kBaudRate; item <= kRtsCts; ++item)
    Bind(item, &SerialParams_6.PortSettings[item - kBaudRate], nullptr, nullptr, kByteValue);
  // Done and Cancel only in front: hidden, the window stays open and would take every Return
  // and Escape meant for another one.
  SetCommandKey_ModDialogUt(&Dialog_4, kDone, 2, char(13), 0, false, true);
  SetCommandKey_ModDialogUt(&Dialog_4, kCancel, 2, char(27), 0, false, true);
  return true;
}

void Configure_SerialDialog() {
  // Must come before CheckDeviceName_SerialDialog, which may reset the record; Cancel then
  // restores what was there before the call.
  OldSettings_7 = SerialParams_6;
  if (!InitDialog_SerialDialog()) return;
  CheckDeviceName_SerialDialog();
  UpdateDeviceNames_42();
  if (!BringToFront_ModDialog(&Dialog_4)) {
    OK_Alert("BringToFront failed");
    return;
  }
  // Fills the bound copies from the checked record, and then the fields are enabled to match its
  // port name.
  ShowValues();
  EnableFields_23();
}
