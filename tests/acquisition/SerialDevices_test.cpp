#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "DialogTestRig.h"
#include "MacroItem.h"
#include "ModDialog.h"
#include "SerialDialog.h"
#include "SerialLine.h"
#include "SerialPort.h"
#include "SerialUSB.h"
#include "SettingsRecord.h"
#include "SimSerialDevice.h"

namespace pf = qm::platform;

namespace {

// Ports over pseudo-terminals with simulated devices on the far side; the machine's own ports
// are left out.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::SetSystemSerialDevicesListed(false);
    savedSettings = Settings_Setup;
    InitSerialPort_SerialDialog();
    InitModule_SerialDialog();
    DefaultState_SerialDialog();
  }
  void TearDown() override {
    Shutdown_SerialDialog();
    devices.clear();
    InitModule_SerialPort();
    Settings_Setup = savedSettings;
    pf::SetSystemSerialDevicesListed(true);
  }
  pf::SimSerialDevice& AddDevice(const std::string& name) {
    devices.push_back(std::make_unique<pf::SimSerialDevice>(name));
    EXPECT_TRUE(devices.back()->Ok());
    return *devices.back();
  }
  // The configured device, its name checked against the ports present.
  void Configure(const std::string& name, const char* startup = "") {
    SerialParams& p = SerialParams_SerialDialog;
    std::snprintf(p.PortName, sizeof p.PortName, "%s", name.c_str());
    std::snprintf(p.StartupString, sizeof p.StartupString, "%s", startup);
    CheckDeviceName_SerialDialog();
  }
  static std::string Console() { return qm::console_record::Text(); }

  qm::test::DialogTestRig rig;
  std::vector<std::unique_ptr<pf::SimSerialDevice>> devices;
  SettingsRecord savedSettings;
};

TEST_F(SerialTest, OpeningSendsTheStartupStringAndPiecesCollectIntoTheLastInput) {
  pf::SimSerialDevice& dev = AddDevice("SimA");
  Configure("SimA", "*IDN?\\r");
  EXPECT_EQ(SerialParams_SerialDialog.PortNumber, 1);
  ASSERT_TRUE(OpenPort_SerialDialog()) << Console();
  EXPECT_EQ(dev.Received(), std::string("*IDN?\r"));

  dev.Send("abc");
  PeriodicTask_SerialDialog();
  EXPECT_STREQ(LastInput_SerialDialog, "abc");
  dev.Send("def\r");
  PeriodicTask_SerialDialog();
  EXPECT_STREQ(LastInput_SerialDialog, "abcdef\\r");
  dev.Send("x");
  PeriodicTask_SerialDialog();
  EXPECT_STREQ(LastInput_SerialDialog, "x");

  // A pass with nothing waiting changes nothing and logs nothing.
  Settings_Setup.SerialWrite = true;
  qm::console_record::Clear();
  PeriodicTask_SerialDialog();
  EXPECT_STREQ(LastInput_SerialDialog, "x");
  EXPECT_EQ(Console(), "");

  // With logging on, each piece up to a line end is one line; text after the last is not.
  dev.Send("\ra\rb\rc");
  PeriodicTask_SerialDialog();
  EXPECT_STREQ(LastInput_SerialDialog, "x\\ra\\rb\\rc");
  EXPECT_EQ(Console(), "Serial-Read: \"x\\r\"\n"
                       "             \"a\\r\"\n"
                       "             \"b\\r\"\n");

  // Sending empties the last input and logs the text as handed over.
  qm::console_record::Clear();
  SendString_SerialDialog("V?\\r");
  EXPECT_STREQ(LastInput_SerialDialog, "");
  EXPECT_EQ(Console(), "Serial-Send: \"V?\\r\"\n");
  dev.ClearReceived();
  // A text whose first decoded byte is zero sends nothing.
  SendString_SerialDialog("\\000A");
  EXPECT_EQ(dev.Received(), "");
}

// One reply longer than the last input holds is cut there, and told once; the rest of it is
// dropped up to its line end, and every line after it is taken in as it came, also when many
// come in one pass (their escaped form longer than the input holds).
TEST_F(SerialTest, AReplyBeyondTheBufferIsCutAndTheLinesAfterItReadAsSent) {
  pf::SimSerialDevice& dev = AddDevice("SimL");
  Configure("SimL");
  ASSERT_TRUE(OpenPort_SerialDialog()) << Console();
  Settings_Setup.SerialWrite = true;
  const auto passes = [] {
    for (int i = 0; i < 20; ++i) PeriodicTask_SerialDialog();
  };
  dev.Send(std::string(3000, 'B') + "END\r");
  passes();
  EXPECT_EQ(std::string(LastInput_SerialDialog), std::string(1024, 'B'));
  dev.Send("STAT 000001 T=21.5C\r");
  passes();
  EXPECT_STREQ(LastInput_SerialDialog, "STAT 000001 T=21.5C\\r");
  const std::string told =
      "Serial-Read: a reply longer than 1024 characters was cut there; its rest up to its line "
      "end was dropped.";
  std::string console = Console();
  EXPECT_EQ(console.find(told), console.rfind(told)) << "told once";
  EXPECT_NE(console.find(told), std::string::npos) << console.substr(0, 300);
  EXPECT_EQ(console.find("END"), std::string::npos);
  EXPECT_NE(console.find("Serial-Read: \"STAT 000001 T=21.5C\\r\""), std::string::npos);
  // Sixty status lines at once: each logged once, in order, none cut; the last input ends with
  // the last of them.
  qm::console_record::Clear();
  std::string burst;
  for (int i = 1; i <= 60; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "STAT %06d T=21.5C\r", i);
    burst += line;
  }
  dev.Send(burst);
  passes();
  const std::string last = LastInput_SerialDialog;
  EXPECT_EQ(last.rfind("STAT ", 0), 0u) << last;
  ASSERT_GE(last.size(), 21u);
  EXPECT_EQ(last.substr(last.size() - 21), "STAT 000060 T=21.5C\\r");
  console = Console();
  size_t at = 0;
  for (int i = 1; i <= 60; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "\"STAT %06d T=21.5C\\r\"", i);
    const size_t found = console.find(line, at);
    ASSERT_NE(found, std::string::npos) << i << "\n" << console;
    EXPECT_EQ(console.find(line, found + 1), std::string::npos) << i;
    at = found;
  }
}

TEST_F(SerialTest, TheLineIsSetAsTheDialogsEntriesSayAndTheSettingsKeepThePositions) {
  pf::SimSerialDevice& dev = AddDevice("SimB");
  Configure("SimB");
  // "19200", "Stop_1.0", "No Parity", "Data_7"
  uint8_t* s = SerialParams_SerialDialog.PortSettings;
  s[0] = 9, s[1] = 0, s[2] = 0, s[3] = 2, s[4] = 0, s[5] = 0;
  ASSERT_TRUE(OpenPort_SerialDialog());
  pf::SerialLineSettings line;
  ASSERT_TRUE(dev.Line(line));
  EXPECT_EQ(line.baud, 19200);
  EXPECT_FALSE(line.twoStopBits);
  EXPECT_EQ(line.parity, pf::SerialParity::None);
  EXPECT_EQ(line.dataBits, 7);
  EXPECT_EQ(s[0], 9);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[2], 0);
  EXPECT_EQ(s[3], 2);

  // The entries after "19200" skip the rate the list lacks; "Stop_2.0" and "Odd Parity".
  s[0] = 10, s[1] = 2, s[2] = 2, s[3] = 3;
  ASSERT_TRUE(OpenPort_SerialDialog());
  ASSERT_TRUE(dev.Line(line));
  EXPECT_EQ(line.baud, 57600);
  EXPECT_TRUE(line.twoStopBits);
  EXPECT_EQ(line.parity, pf::SerialParity::Odd);
  EXPECT_EQ(line.dataBits, 8);
}

TEST_F(SerialTest, EscapesEncodeAndDecode) {
  char bytes[32] = {65, 13, 10, 92, 1, char(200), 0};
  char escaped[64];
  EXPECT_EQ(MakeEscapedString_SerialDialog(bytes, int(sizeof bytes) - 1, escaped, 63), 12);
  EXPECT_EQ(std::string(escaped), std::string("A\\r\\l\\\\\\001") + char(200));
  // A destination never overflows: an escape that no longer fits ends the text.
  char small[4];
  EXPECT_EQ(MakeEscapedString_SerialDialog(bytes, int(sizeof bytes) - 1, small, 3), 3);
  EXPECT_STREQ(small, "A\\r");

  struct Case {
    const char* in;
    std::string out;
    int32_t length;
  } cases[] = {
      {"\\R\\L", "\r\n", 2},
      {"\\q", "\\q", 2},
      {"\\09x", "?", 1},
      {"\\101B", "AB", 2},
      {"\\000A", std::string("\0A", 2), 2},
      {"x\\0", std::string("x\0", 2), 2},  // an escape cut short keeps the text before it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char out[32] = {};
    const int32_t n = RemoveEscapedChars_SerialDialog(c.in, int(std::strlen(c.in)), out, 31);
    EXPECT_EQ(n, c.length);
    EXPECT_EQ(std::string(out, size_t(std::max(n, 0))), c.out);
  }
  char text[32] = "a\\R\\q";
  CheckEscapedChars_SerialDialog(text);
  EXPECT_STREQ(text, "a\\r\\\\q");
}

TEST_F(SerialTest, AccessLayerAndTableReadWhatIsWaiting) {
  pf::SimSerialDevice& dev = AddDevice("SimC");
  AddDevice("SimC2");
  SIO_Init();
  EXPECT_EQ(SIO_PortCount(), 2);
  EXPECT_EQ(SIO_PortLookup("SimC"), 1);  // the first whose name begins so
  EXPECT_EQ(SIO_PortLookup(""), 1);
  EXPECT_EQ(SIO_PortLookup("Other"), 0);
  EXPECT_EQ(SIO_OpenPort("Other", nullptr), 0);
  const int32_t n = SIO_OpenPort("SimC", nullptr);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(SIO_OpenPort("SimC", nullptr), 0);  // already open
  char error[256];
  SIO_GetError(n, error, 255);
  EXPECT_STREQ(error, "Port is busy/open");

  dev.Send("0123456789");
  char buffer[16];
  int32_t count = 5;
  EXPECT_EQ(SIO_BusyReadString(n, buffer, count), -2);
  EXPECT_EQ(count, 4);
  EXPECT_STREQ(buffer, "0123");
  SIO_GetError(n, error, 255);
  EXPECT_STREQ(error, "Read overflow");
  count = 16;
  EXPECT_EQ(SIO_BusyReadString(n, buffer, count), 0);
  EXPECT_STREQ(buffer, "456789");
  count = 16;
  EXPECT_EQ(SIO_BusyReadString(n, buffer, count), 0);
  EXPECT_EQ(count, 0);
  // Zero bytes and bytes of 128 and above never reach the buffer; a line ends at 13.
  dev.Send(std::string("a\0b\xC8z\rrest", 9));
  count = 16;
  EXPECT_EQ(SIO_BusyReadLine(n, buffer, count), 0);
  EXPECT_STREQ(buffer, "abz");
  // A lazy read with no time-out runs out as soon as the clock moves on.
  SIO_SetLazyTimeout(n, 0);
  dev.Send("xy");
  count = 10;
  EXPECT_EQ(SIO_LazyReadLine(n, buffer, count), -1);
  EXPECT_EQ(count, 0);
  SIO_ClosePort(n);
  EXPECT_EQ(SIO_BusyReadChar(n, buffer[0]), -1);

  // The table takes at most 1023 bytes of a 1025-character buffer, the rest next time.
  InitModule_SerialPort();
  uint8_t settings[kPortSettings_SerialPort];
  GetDefaults_SerialPort(settings);
  ASSERT_TRUE(Open_SerialPort(3, "SimC", settings));
  dev.Send(std::string(2000, 'q'));
  char big[1025];
  count = 0;
  EXPECT_TRUE(Read_SerialPort(3, big, 1024, count));
  EXPECT_EQ(count, 1023);
  EXPECT_TRUE(Read_SerialPort(3, big, 1024, count));
  EXPECT_EQ(count, 977);
  EXPECT_TRUE(Send_SerialPort(3, "", 0));
  Close_SerialPort(3);
  EXPECT_FALSE(Send_SerialPort(3, "a", 1));
  char message[128];
  GetErrorMessage_SerialPort(message);
  EXPECT_STREQ(message, "-1: serial port not open.");
  EXPECT_FALSE(Open_SerialPort(9, "SimC", settings));
  GetErrorMessage_SerialPort(message);
  EXPECT_STREQ(message, "Error opening serial port: illegal port specified.");
  EXPECT_FALSE(Open_SerialPort(2, "Nope", settings));
  GetErrorMessage_SerialPort(message);
  EXPECT_STREQ(message, "Error while opening port \"Nope\": Illegal serial port");
}

TEST_F(SerialTest, ANameNoLongerPresentDisablesThePort) {
  AddDevice("SimD");
  char name[32] = "SimD";
  uint8_t slot = 7;
  CheckDeviceName_SerialPort(name, slot);
  EXPECT_EQ(slot, 1);
  std::snprintf(name, sizeof name, "Sim");  // only the beginning of a present name
  CheckDeviceName_SerialPort(name, slot);
  EXPECT_EQ(slot, 0);
  EXPECT_STREQ(name, "");
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Port \"Sim\" not found. Port selection disabled!");

  // Settings of another layout are reset, with a word when a port was chosen.
  Settings_Setup.SerialOn = 1;
  std::snprintf(SerialParams_SerialDialog.Version, sizeof SerialParams_SerialDialog.Version,
                "2.11");
  std::snprintf(SerialParams_SerialDialog.PortName, sizeof SerialParams_SerialDialog.PortName,
                "SimD");
  qm::ConsoleAlertLines().clear();
  CheckDeviceName_SerialDialog();
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines()[0],
            "old configuretion file: Serial parameters re-initialized.");
  EXPECT_STREQ(SerialParams_SerialDialog.PortName, "");
  EXPECT_STREQ(SerialParams_SerialDialog.Version, "2.12");
}

TEST_F(SerialTest, TheDialogEnablesByPortAndCancelRestores) {
  AddDevice("SimE");
  AddDevice("SimF");
  Configure("SimE");
  Settings_Setup.SerialOn = 1;
  ReservePort_SerialDialog(2);
  ReservePort_SerialDialog(0);  // ignored
  ReservePort_SerialDialog(9);  // ignored
  EXPECT_FALSE(PortReserved_SerialDialog(0));
  EXPECT_FALSE(PortReserved_SerialDialog(9));
  Configure_SerialDialog();
  DialogRecord& d = Dialog_SerialDialog;
  ASSERT_TRUE(d.Open);
  // Opening it does not complain of its own name: macros name it with one word.
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_STREQ(d.WindowName, "SerialPortConfig");
  EXPECT_STREQ(d.IDName, "SerialPortConfig");
  EXPECT_EQ(d.ItemCount, 21);
  // The reserved port is disabled in the list ("Off" is entry 1).
  EXPECT_TRUE(ItemEnabled_ModDialogUt(&d, 8, 2));
  EXPECT_FALSE(ItemEnabled_ModDialogUt(&d, 8, 3));
  DialogItem* open = qm::dialog::ItemOf(&d, 5);
  DialogItem* baud = qm::dialog::ItemOf(&d, 9);
  ASSERT_TRUE(open && baud);
  EXPECT_TRUE(open->Enabled);
  EXPECT_TRUE(baud->Enabled);

  // "Off" disables the switch and the line settings.
  DialogItem* list = qm::dialog::ItemOf(&d, 8);
  *static_cast<uint8_t*>(list->Variable) = 0;
  list->ExecuteProc();
  EXPECT_EQ(SerialParams_SerialDialog.PortNumber, 0);
  EXPECT_FALSE(open->Enabled);
  EXPECT_FALSE(baud->Enabled);

  // Cancel brings back the port and the configuration's choice.
  qm::dialog::ItemOf(&d, 2)->ExecuteProc();
  EXPECT_EQ(SerialParams_SerialDialog.PortNumber, 1);
  EXPECT_STREQ(SerialParams_SerialDialog.PortName, "SimE");
  EXPECT_EQ(Settings_Setup.SerialOn, 1);
  EXPECT_TRUE(d.ModalAborted);

  // "Close All" on switching leaves the reserved slot open.
  uint8_t settings[kPortSettings_SerialPort];
  GetDefaults_SerialPort(settings);
  ASSERT_TRUE(OpenPort_SerialDialog());
  ASSERT_TRUE(Open_SerialPort(2, "SimF", settings));
  Settings_Setup.SerialOn = 0;
  qm::ScriptChoiceAnswer(1);  // "Close All"
  EXPECT_FALSE(SwitchPort_SerialDialog());
  EXPECT_FALSE(IsOpen_SerialPort(1));
  EXPECT_TRUE(IsOpen_SerialPort(2));
  // Switching to a reserved slot is refused.
  Settings_Setup.SerialOn = 2;
  EXPECT_FALSE(SwitchPort_SerialDialog());
  EXPECT_EQ(Settings_Setup.SerialOn, 0);
}

// Random choices of port and line settings, Get Defaults, Undo, the notebook switch, ended by
// Done, Cancel or the close box and opened again: Done keeps what the window shows and makes
// its port the configuration's choice, Cancel and the close box bring back what the window
// found when it was opened, Undo goes back to it while the window stays; the notebook switch
// is a setting of its own that each click changes at once.
TEST_F(SerialTest, RandomChoicesEndedByDoneOrCancelKeepOrRestoreTheSettings) {
  AddDevice("SimR1");
  AddDevice("SimR2");
  Configure("SimR1");
  Settings_Setup.SerialOn = 1;
  std::mt19937 rng(20261214);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int ports = GetPortCount_SerialDialog();
  ASSERT_GE(ports, 2);
  auto play = [](int32_t item, uint8_t value) {
    DialogRecord* d = &Dialog_SerialDialog;
    MacroItem action{};
    action.ItemNumber = int16_t(item);
    action.Value.Bytes[0] = value;
    PlaybackItem_ModDialog(d, action, true);
  };
  const SettingsRecord settingsBefore = Settings_Setup;
  SerialParams model = SerialParams_SerialDialog;
  SerialParams opened = model;
  uint8_t serialOn = Settings_Setup.SerialOn;
  bool write = Settings_Setup.SerialWrite;
  SerialParams defaults{};
  {
    const SerialParams keep = SerialParams_SerialDialog;
    DefaultState_SerialDialog();
    defaults = SerialParams_SerialDialog;
    SerialParams_SerialDialog = keep;
  }
  Configure_SerialDialog();
  const int entries[] = {14, 3, 3, 4, 2, 2};
  std::string steps;
  for (int step = 0; step < 300; ++step) {
    const int what = pick(0, 9);
    if (!Dialog_SerialDialog.Shown) {
      Configure_SerialDialog();
      opened = model;
      steps += " open";
    } else if (what <= 1) {
      const uint8_t choice = uint8_t(pick(0, ports));
      play(8, choice);
      if (choice == 0) {
        model.PortNumber = 0;
        model.PortName[0] = 0;
      } else {
        model.PortNumber = choice;
        GetPortName_SerialDialog(choice, model.PortName, int(sizeof model.PortName) - 1);
      }
      steps += " port" + std::to_string(choice);
    } else if (what <= 4) {
      const int k = pick(0, 5);
      const uint8_t v = uint8_t(pick(0, entries[k] - 1));
      play(9 + k, v);
      if (model.PortName[0] != 0) model.PortSettings[k] = v;  // disabled without a port
      steps += " line" + std::to_string(k);
    } else if (what == 5) {
      const bool on = pick(0, 1) == 1;
      play(4, on);
      write = on;
      steps += on ? " notebook" : " no-notebook";
    } else if (what == 6) {
      play(7, 0);  // Get Defaults
      model = defaults;
      steps += " defaults";
    } else if (what == 7) {
      play(3, 0);  // Undo
      model = opened;
      steps += " undo";
    } else if (what == 8) {
      play(1, 0);  // Done
      serialOn = model.PortNumber;
      steps += " done";
    } else {
      if (pick(0, 1) == 1) {
        play(2, 0);
        steps += " cancel";
      } else {
        EXPECT_FALSE(Dialog_SerialDialog.Procs.Close(0));
        steps += " close";
      }
      model = opened;
      serialOn = model.PortNumber;
    }
    const std::string where = steps.substr(steps.size() > 160 ? steps.size() - 160 : 0);
    const SerialParams& p = SerialParams_SerialDialog;
    ASSERT_EQ(p.PortNumber, model.PortNumber) << where;
    ASSERT_STREQ(p.PortName, model.PortName) << where;
    ASSERT_EQ(std::memcmp(p.PortSettings, model.PortSettings, sizeof p.PortSettings), 0) << where;
    ASSERT_STREQ(p.StartupString, model.StartupString) << where;
    ASSERT_EQ(Settings_Setup.SerialOn, serialOn) << where;
    ASSERT_EQ(Settings_Setup.SerialWrite, write) << where;
    SettingsRecord others = Settings_Setup;
    others.SerialOn = settingsBefore.SerialOn;
    others.SerialWrite = settingsBefore.SerialWrite;
    ASSERT_EQ(std::memcmp(&others, &settingsBefore, sizeof others), 0) << where;
  }
}

}  // namespace
