// The amplifier start-up on the simulated interfaces: the check for life with its messages
// and codes, calibration from the EEPROM or from files, the version strings, the file names,
// the interface-only start that finds an amplifier, and the shutdown.
#include "ZorvAmpInit.h"

#include <fstream>
#include <vector>

#include "Alert.h"
#include "GLP.h"
#include "RealTime.h"
#include "ZorvAuto.h"
#include "ZorvBase.h"
#include "ZorvInit.h"
#include "ZorvMenus.h"
#include "ZorvMeasure.h"
#include "Menus.h"
#include "ScriptedResponder.h"
#include "SimTarvixUnit.h"
#include "TarvixSimRig.h"
#include "ZorvPanel.h"
#include "ZorvRig.h"
#include "ZorvScaleFiles.h"
#include "ZorvSelect.h"

namespace {

using qm::platform::SimAmplifierConfig;
using qm::platform::SimItcKind;
using qm::platform::SimLineBoard;

class ZorvAmpInitTest : public qm::test::ZorvRig {
 protected:
  // Waits inside the amplifier code advance the simulated clock instead of sleeping. The hook asks
  // Clock() on each call, so it follows a test that installs another clock later.
  void SetUp() override {
    ZorvRig::SetUp();
    InitModule_RealTime();
    qm::ResetAlertScript();
    qm::console_record::Clear();
    qm::SetAmplifierWait([](double s) { Clock()->AdvanceSeconds(s); });
  }
  // The hooks and selector are released before the base class takes down the rig they rely on.
  void TearDown() override {
    Shutdown_ZorvSelect();
    qm::SetAmplifierWait(nullptr);
    qm::ResetAlertScript();
    ZorvRig::TearDown();
  }

  // The amplifier family started afresh with that amplifier on the lines of its interface
  // (none: the interface without an amplifier).
  void Attach(SimItcKind kind, const SimAmplifierConfig* c) {
    // The old interface is closed before its configuration changes, and the modules are
    // initialised only after the new one is stored.
    Shutdown_ITC();
    if (c != nullptr) amp_ = std::make_shared<qm::platform::SimAmplifier>(*c);
    qm::platform::SimItcConfig ic = qm::platform::GetSimItcConfig(kind);
    // With no amplifier requested, amp_ keeps its earlier object, so the lines must be cleared
    // explicitly here rather than taken from amp_.
    ic.Lines = c != nullptr ? amp_ : nullptr;
    qm::platform::SetSimItcConfig(kind, ic);
    InitAllModules_ZorvInit();
    // The EEPROM code counts in seconds while the simulated clock counts in nanoseconds, hence the
    // factor 1e-9.
    qm::SetEepromClock({[] { return Clock()->NowNs() * 1e-9; },
                        [](double s) { Clock()->AdvanceSeconds(s); }});
    Initialized_ZorvAmpBase = false;
  }
  // Takes the configuration by value, so the board type can be set without touching the caller's
  // copy; tests reuse theirs for several starts.
  void AttachItc18(SimAmplifierConfig c = {}) {
    c.Board = SimLineBoard::Itc18;
    Attach(SimItcKind::Itc18, &c);
  }

  // Returns the start-up code, 0 for success. Both failure numbers go back to -1 first, so that
  // values from an earlier check cannot pass for new ones. The length 255 leaves room for the
  // terminator in the 256-byte message.
  int32_t Check(uint8_t kind, bool loadCalibration = true) {
    first = last = -1;
    return InitializeAndCheckForLife_ZorvAmpInit(message, 255, first, last, kind, false, false,
                                                 loadCalibration, LoadScaleFile_ZorvInit,
                                                 LoadCFastFile_ZorvInit);
  }

  // The temporary stream closes at the end of the statement, so the file is complete before the
  // driver opens it. An existing file of that name is replaced.
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A scale file of the default calibration with range 0's gain, for the amplifier serial.
  std::vector<uint8_t> ScaleFile(double gain, const char* serial) {
    // Building a file overwrites the global scale and serial number, so tests write their files
    // first and attach the amplifier afterwards, which initialises the modules again.
    LoadDefaults_ZorvScale();
    ScaleRecord s = Scale_ZorvScale;
    s.Ranges[0].Gain = gain;
    // The serial reaches the file through this global: the record was copied before it is set.
    std::snprintf(SerialNumber_ZorvAmpBase, sizeof SerialNumber_ZorvAmpBase, "%s", serial);
    uint8_t* b = nullptr;
    int32_t n = 0;
    ScaleToFile_ZorvScaleFiles(s, b, n);
    // Copied into a vector, so the result no longer depends on the buffer the converter handed
    // out.
    return std::vector<uint8_t>(b, b + n);
  }
  std::vector<uint8_t> CFastFile(float first) {
    // Static storage starts at zero, and only the first word is ever changed; that word is enough
    // to tell the files apart.
    static CFastTable t;
    t.Words[0] = first;
    uint8_t* b = nullptr;
    int32_t n = 0;
    CFastToFile_ZorvScaleFiles(t, b, n);
    return std::vector<uint8_t>(b, b + n);
  }

  char message[256] = "";
  int32_t first = -1, last = -1;
};

TEST_F(ZorvAmpInitTest, ADunmarPlusStartsWithTheCalibrationOfItsEeprom) {
  AttachItc18();
  EXPECT_EQ(Check(4), 0) << message;
  EXPECT_EQ(first, 0);
  EXPECT_STREQ(message, "Dunmar_Plus initialized.");
  EXPECT_STREQ(SerialNumber_ZorvAmpBase, "402117");
  EXPECT_STREQ(SerialNumber1_ZorvAmpBase, "402117");
  EXPECT_EQ(BoardVersion_ZorvAmpBase, 'Q');
  EXPECT_EQ(HardwareVersion_ZorvAmpBase, 16382);
  EXPECT_TRUE(ScaleFileLoaded_ZorvAmpInit);
  EXPECT_TRUE(CFastFileLoaded_ZorvAmpInit);
  EXPECT_STREQ(Scale_ZorvScale.CalibrationDate, "15-Oct-2026");
  EXPECT_EQ(CFastTable_ZorvAuto.Words[0], 5e-6f);

  qm::console_record::Clear();
  // Both results start out true, so the call has to clear them for the checks to pass.
  bool failed = true, quit = true;
  InitializeAndCheckForLife_ZorvInit(4, false, false, true, false, failed, quit);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(quit);
  EXPECT_NE(qm::console_record::Text().find("Calibration date of Dunmar_Plus: 15-Oct-2026"),
            std::string::npos)
      << qm::console_record::Text();
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(ZorvAmpInitTest, AnAmplifierSwitchedOffReportsFirstAndLastFailure) {
  Attach(SimItcKind::Itc18, nullptr);
  // The return value, 11, differs from the first failure, 5, because the check goes on after
  // something has failed.
  EXPECT_EQ(Check(4), 11);
  EXPECT_EQ(first, 5);
  EXPECT_STREQ(message, "Cannot read from Dunmar_Plus! Please, check power and connections.");

  // The answer has to be queued before the call, since the question comes up during the start.
  qm::ScriptChoiceAnswer(2);  // "Demo" Mode
  bool failed = false, quit = true;
  InitializeAndCheckForLife_ZorvInit(4, false, false, true, false, failed, quit);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(quit);
  // Choosing demo mode reports a failed start without asking to quit, and leaves the interface
  // closed.
  EXPECT_EQ(Status_ITC(), 0);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(),
            "Cannot read from Dunmar_Plus! Please, check power and connections.");
}

TEST_F(ZorvAmpInitTest, CalibrationFilesServeAnAmplifierWithoutEepromRecords) {
  SimAmplifierConfig c;
  c.Eeprom = qm::platform::SimEepromChip::Small;
  // Without files: the calibration is missing, and "Continue" goes on with the defaults.
  AttachItc18(c);
  // The small chip holds only the version text. The serial number is known, but the start ends
  // with code 3 because no calibration was found.
  EXPECT_EQ(Check(4), 3) << message;
  EXPECT_EQ(first, 3);
  EXPECT_STREQ(message, "No SCALE file loaded.");

  WriteFile("SCALE-402117.Vantor", ScaleFile(6.5e6, "402117"));
  WriteFile("CFAST-402117.Vantor", CFastFile(7e-6f));
  // Attached again so that the modules start from fresh state; otherwise the calibration found
  // could be a leftover of ScaleFile(), which writes the same globals.
  AttachItc18(c);
  EXPECT_EQ(Check(4), 0) << message;
  // 6.5e6 is the gain written into range 0 of the file, so an exact match shows that the file, not
  // the default table, was used.
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 6.5e6);
  EXPECT_EQ(CFastTable_ZorvAuto.Words[0], 7e-6f);
  EXPECT_NE(std::string(ScaleFileName_ZorvAmpInit).find("SCALE-402117.Vantor"),
            std::string::npos);

  // A file of another amplifier is refused with the conflict message.
  WriteFile("SCALE-402117.Vantor", ScaleFile(6.5e6, "999999"));
  // The file name still carries the right serial; only the number stored inside, 999999, disagrees
  // with the EEPROM, and that one decides.
  AttachItc18(c);
  EXPECT_EQ(Check(4), 9);
  EXPECT_STREQ(message,
               "The Serial No (999999) in this SCALE file does not match the connected "
               "Dunmar_Plus (402117)!");
}

TEST_F(ZorvAmpInitTest, AThreeBoardRackTakesTheFilesOfEachBoard) {
  SimAmplifierConfig c;
  c.Board = SimLineBoard::Rack;
  c.FirstRackBoards = 3;
  c.Letter = 'S';
  c.Eeprom = qm::platform::SimEepromChip::Small;
  Attach(SimItcKind::Itc1600, &c);
  EXPECT_EQ(Check(3), 3) << message;
  EXPECT_STREQ(message, "No SCALE file loaded.");
  // The boards are counted even though the calibration is missing.
  EXPECT_EQ(ZorvBoards_ZorvAmpBase, 3);
  // Offered "Continue", the start goes on with the default calibration.
  Attach(SimItcKind::Itc1600, &c);
  // Answer 2 means "Continue" here: the start counts as successful and the interface stays open,
  // unlike the demo answer given for an amplifier that is switched off.
  qm::ScriptChoiceAnswer(2);
  bool failed = true, quit = true;
  InitializeAndCheckForLife_ZorvInit(3, false, false, true, false, failed, quit);
  EXPECT_FALSE(failed);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "No SCALE file loaded.");
  EXPECT_EQ(Status_ITC(), 1);

  // The first board keeps the plain extension; for later ones the last letter gives way to the
  // board number counted from one, so board index 2 reads ".Vanto3".
  const char* names[3] = {".Vantor", ".Vanto2", ".Vanto3"};
  for (int b = 0; b < 3; ++b) {
    // Gains of 1e6, 2e6 and 3e6 and first words of 1, 2 and 3 make each board's calibration
    // recognisable.
    WriteFile(std::string("SCALE-402117") + names[b], ScaleFile(1e6 * (b + 1), "402117"));
    WriteFile(std::string("CFAST-402117") + names[b], CFastFile(float(b + 1)));
  }
  Attach(SimItcKind::Itc1600, &c);
  EXPECT_EQ(Check(3), 0) << message;
  EXPECT_STREQ(message, "Dunmar initialized.");
  // Selected in another order than the files were loaded, so each switch has to bring in that
  // board's own tables rather than whatever was active last.
  for (uint8_t b : {uint8_t(2), uint8_t(0), uint8_t(1)}) {
    SetZorvBoard_ZorvPanel(b);
    EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 1e6 * (b + 1)) << int(b);
    EXPECT_EQ(CFastTable_ZorvAuto.Words[0], float(b + 1)) << int(b);
  }

  // Shutdown leaves the boards in voltage clamp, the last first.
  for (uint8_t b = 0; b < 3; ++b) {
    SetZorvBoard_ZorvPanel(b);
    // Puts each board in a mode the shutdown has to change.
    State_ZorvTypes.Mode = 2;
  }
  // Drops the words sent so far, so the list below holds only what the shutdown sends.
  amp_->Lines(0)->ClearCommands();
  Shutdown_ZorvAmpInit();
  EXPECT_EQ(Status_ITC(), 0);
  EXPECT_FALSE(Initialized_ZorvAmpBase);
  std::vector<int> latched;
  // Bits 8 to 13 of a word carry the register number, and 46 is the board latch; the low four bits
  // hold one bit per board.
  for (const auto& w : amp_->Commands(0))
    if (((w.Word >> 8) & 0x3F) == 46) latched.push_back(w.Word & 0xF);
  // Stops the test here if fewer words arrived, as the next line reads the first entry.
  ASSERT_GE(latched.size(), 3u);
  // Board index 2 has latch bit 1 << 2, which is 4; seeing it first shows that the shutdown begins
  // with the last board.
  EXPECT_EQ(latched[0], 4);  // board 2's latch bit first
}

// Two racks of different sizes on a Mendrel system: each rack's EEPROM names its own board
// count, and the start finds every board and no more.
TEST_F(ZorvAmpInitTest, EachRackOfTwoHasItsOwnBoardCount) {
  struct Case {
    int32_t first, second;
  };
  // The larger rack is sometimes first and sometimes second, so a count taken from the wrong rack,
  // or one count used for both, cannot pass.
  for (const Case k : {Case{4, 1}, Case{2, 3}, Case{1, 2}}) {
    SCOPED_TRACE(testing::Message() << k.first << " + " << k.second << " boards");
    SimAmplifierConfig c;
    c.Board = SimLineBoard::Rack;
    c.Letter = 'S';
    c.FirstRackBoards = k.first;
    c.SecondRackBoards = k.second;
    qm::platform::SimItcConfig ic = qm::platform::GetSimItcConfig(SimItcKind::Itc1600);
    ic.Racks = 2;
    ic.SlaveSerial = (840 << 16) | 2;
    // Stored before Attach(), which reads this configuration back and replaces only its lines, so
    // the second rack survives.
    qm::platform::SetSimItcConfig(SimItcKind::Itc1600, ic);
    Attach(SimItcKind::Itc1600, &c);
    first = last = -1;
    // Called directly because Check() passes false for the flag before the calibration one, and
    // this start needs it true.
    EXPECT_EQ(InitializeAndCheckForLife_ZorvAmpInit(message, 255, first, last, 3, false, true,
                                                    true, LoadScaleFile_ZorvInit,
                                                    LoadCFastFile_ZorvInit),
              0)
        << message;
    EXPECT_EQ(FirstRackBoards_ZorvAmpBase, k.first);
    EXPECT_EQ(SecondRackBoards_ZorvAmpBase, k.second);
    EXPECT_EQ(ZorvBoards_ZorvAmpBase, k.first + k.second);
    // Each case closes what it opened, so the next one starts from a closed interface; TearDown()
    // would cover only the last.
    Shutdown_ZorvSelect();
    Shutdown_ITC();
  }
}

TEST_F(ZorvAmpInitTest, VersionStringsFromTheTellTale) {
  AttachItc18();
  ASSERT_TRUE(InitInterface_ZorvAmpInit(4, ITC18_ITCBase)) << ErrorText_ITCBase;
  struct Case {
    const char* line;
    bool ok;
    uint8_t error;
    char letter;
    int32_t boards;
  };
  // The text must be a six-digit serial, a letter and an optional board count. "40211" is too
  // short (7), "4021179" has a digit in the letter's place (14), "402117V" has an unknown letter
  // (14) and "402117Q9" has a count out of range (8).
  for (const Case c : {Case{"4021179", false, 14, 0, 1}, Case{"402117Q9", false, 8, 0, 1},
                       Case{"402117Q4", true, 0, 'Q', 4}, Case{"402117Q", true, 0, 'Q', 1},
                       Case{"40211", false, 7, 0, 1}, Case{"402117V", false, 14, 0, 1}}) {
    std::ofstream(dir_.path() + "/Dunmar+Version.On") << c.line << "\n";
    // Set back to one for every line: "402117Q" names no count, and after "402117Q4" a leftover 4
    // would otherwise remain.
    FirstRackBoards_ZorvAmpBase = 1;
    Error_ZorvError = 0;
    char text[16] = "";
    char letter = BoardVersion_ZorvAmpBase;
    bool fromEEPROM = false;
    EXPECT_EQ(ReadFromEEPROM_ZorvAmpInit(text, 15, letter, fromEEPROM), c.ok) << c.line;
    EXPECT_EQ(Error_ZorvError, c.error) << c.line;
    // After a failed reading only the error code is checked; the outputs carry no promise.
    if (!c.ok) continue;
    EXPECT_EQ(letter, c.letter);
    EXPECT_STREQ(text, "402117");
    // The flag is set although the text came from a file: the tell-tale stands in for the EEPROM.
    EXPECT_TRUE(fromEEPROM);
    EXPECT_EQ(FirstRackBoards_ZorvAmpBase, c.boards);
    // Only a count of exactly four marks the rack as a quadro.
    EXPECT_EQ(QuadroRack1_ZorvAmpBase, c.boards == 4);
  }
  // A letter for another interface is replaced after an alert.
  ADBoard_ZorvAmpBase = Tarvix_ITCBase;
  std::ofstream(dir_.path() + "/DunmarUSBVersion.On") << "402117D\n";
  char text[16] = "";
  char letter = 0;
  bool fromEEPROM = false;
  // A letter that does not fit the interface is no failure: the call succeeds, and 'R', the Tarvix
  // letter, takes the place of 'D'.
  EXPECT_TRUE(ReadFromEEPROM_ZorvAmpInit(text, 15, letter, fromEEPROM));
  EXPECT_EQ(letter, 'R');
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Incorrect Version \"D\" for the Tarvix.");
  // "B" from a tell-tale is a board without EEPROM.
  std::ofstream(dir_.path() + "/DunmarUSBVersion.On") << "402117B\n";
  EXPECT_TRUE(ReadFromEEPROM_ZorvAmpInit(text, 15, letter, fromEEPROM));
  EXPECT_FALSE(fromEEPROM);
}

TEST_F(ZorvAmpInitTest, ErrorTextsAndAmplifierNames) {
  for (uint8_t code : {uint8_t(2), uint8_t(40)}) {
    Error_ZorvError = code;
    // The text is appended to what the buffer already holds, so the prefix must still be there
    // afterwards.
    char text[64] = "E: ";
    ErrorText_ZorvAmpInit(text, 63);
    EXPECT_STREQ(text, "E: unknow error");
  }
  Error_ZorvError = 26;
  char text[64] = "";
  ErrorText_ZorvAmpInit(text, 63);
  EXPECT_STREQ(text, "clipping indicator cannot be cleared");

  BoardVersion_ZorvAmpBase = 'R';
  AmplKind_ZorvAmpBase = 5;
  char m[64] = "Zorv initialized.";
  ReplaceAmplType_ZorvAmpInit(m, 63);
  EXPECT_STREQ(m, "Dunmar_USB initialized.");
  // The version letter is still 'R', but for kind 2 the word "Zorv" stays as it is.
  AmplKind_ZorvAmpBase = 2;
  char z[64] = "Zorv initialized.";
  ReplaceAmplType_ZorvAmpInit(z, 63);
  EXPECT_STREQ(z, "Zorv initialized.");

  Error_ZorvError = 16;
  // The new message replaces the old contents of the buffer; it is not appended as the error text
  // is.
  ConflictError_ZorvAmpInit("CFAST", "", 0, m, 63);
  EXPECT_STREQ(m, "This is not a CFAST file (file length mismatch).");
  // A code without a message of its own is reported by number, together with the file type.
  Error_ZorvError = 44;
  ConflictError_ZorvAmpInit("SCALE", "", 0, m, 63);
  EXPECT_STREQ(m, "Unexpected error: 44 (SCALE).");
}

TEST_F(ZorvAmpInitTest, CalibrationFileNames) {
  InitAllModules_ZorvInit();
  AmplifierState& s = State_ZorvTypes;
  struct Case {
    const char* serial;
    bool vrefX2;
    uint8_t board, selector;
    int32_t boards;
    bool shortForm;
    const char* scale;
    const char* cfast;
  };
  // VrefX2 adds "_Ext" to the scale name only. Board index 2 with selector 2 gives ".Vanto3_2".
  // The short form drops the dash, an empty serial leaves the bare word even in short form, and
  // characters that cannot stand in a file name become underscores, so "40/1:7" turns into
  // "40_1_7".
  const Case cases[] = {
      {"402117", false, 0, 0, 1, false, "SCALE-402117.Vantor", "CFAST-402117.Vantor"},
      {"402117", true, 0, 0, 1, false, "SCALE-402117_Ext.Vantor", "CFAST-402117.Vantor"},
      {"402117", false, 2, 2, 3, false, "SCALE-402117.Vanto3_2", "CFAST-402117.Vanto3_2"},
      {"402117", false, 0, 1, 1, true, "SC402117.Vantor", "CF402117.Vantor"},
      {"", false, 0, 0, 1, true, "SCALE.Vantor", "CFAST.Vantor"},
      {"40/1:7", false, 0, 0, 1, false, "SCALE-40_1_7.Vantor", "CFAST-40_1_7.Vantor"},
  };
  for (const Case& c : cases) {
    std::snprintf(SerialNumber_ZorvAmpBase, sizeof SerialNumber_ZorvAmpBase, "%s", c.serial);
    s.VrefX2 = c.vrefX2;
    s.Board = c.board;
    s.Selector = c.selector;
    ZorvBoards_ZorvAmpBase = FirstRackBoards_ZorvAmpBase = c.boards;
    MaxSelectors_ZorvAmpBase = 4;
    // Only the folder of the old path survives; the name and extension are replaced.
    char scale[256] = "/data/cal/old.name";
    DefaultScaleName_ZorvAmpInit(scale, 255, c.shortForm);
    EXPECT_EQ(std::string(scale), std::string("/data/cal/") + c.scale);
    char cfast[256] = "";
    // The C-fast name takes its folder from the scale path just built, so both files belong side
    // by side.
    DefaultCFastName_ZorvAmpInit(cfast, 255, scale, c.shortForm);
    EXPECT_EQ(std::string(cfast), std::string("/data/cal/") + c.cfast);
  }
  // A name the user chose that does not start with "SC": the C-fast name from the serial.
  std::snprintf(SerialNumber_ZorvAmpBase, sizeof SerialNumber_ZorvAmpBase, "402117");
  s.VrefX2 = false;
  s.Board = 0;
  s.Selector = 0;
  char cfast[256] = "";
  // Returns 0 when the name had to be built from the serial number, and -1 below, where the scale
  // name itself starts with "SC".
  EXPECT_EQ(DefaultCFastName_ZorvAmpInit(cfast, 255, "/x/mine.Vantor", false), 0);
  EXPECT_STREQ(cfast, "/x/CFAST-402117.Vantor");
  EXPECT_EQ(DefaultCFastName_ZorvAmpInit(cfast, 255, "/x/SCALE-402117.Vantor", false), -1);
}

TEST_F(ZorvAmpInitTest, CalibrationFilesAreReadUpToTheBufferSize) {
  // 10240 bytes still fit and 10241 do not, so the pair fixes the limit exactly.
  WriteFile("exact", std::vector<uint8_t>(10240, 1));
  WriteFile("long", std::vector<uint8_t>(10241, 1));
  char name[256] = "";
  std::snprintf(name, sizeof name, "%s/exact", dir_.path().c_str());
  uint8_t* data = nullptr;
  int32_t count = -1;
  EXPECT_EQ(LoadFile_ZorvInit(name, 255, data, count), 0);
  EXPECT_EQ(count, 10240);
  // The caller gets the shared buffer itself and not a copy, so the contents are good only until
  // the next load.
  EXPECT_EQ(data, FileBuffer_ZorvAmpInit);
  std::snprintf(name, sizeof name, "%s/long", dir_.path().c_str());
  EXPECT_EQ(LoadFile_ZorvInit(name, 255, data, count), 16);
  ASSERT_FALSE(qm::AlertsShown().empty());
  // rfind with position 0 tests only the start of the text, so whatever follows the path in the
  // alert does not matter.
  EXPECT_EQ(qm::AlertsShown().back().rfind(
                std::string("This is not a SCALE file (file too long): ") + name, 0),
            0u)
      << qm::AlertsShown().back();
  std::snprintf(name, sizeof name, "%s/missing", dir_.path().c_str());
  // The code for a file that cannot be opened is not fixed; any value but 0 counts as failure.
  EXPECT_NE(LoadFile_ZorvInit(name, 255, data, count), 0);
}

TEST_F(ZorvAmpInitTest, AnInterfaceOnlyStartFindsTheAmplifier) {
  AttachItc18();
  // Kind 0 asks for the interface alone. The start still tries the amplifier and keeps its serial
  // number, but afterwards the kind has to be 0 again and the amplifier flag false.
  ASSERT_TRUE(InitializeInterface_ZorvAmpInit(0, ITC18_ITCBase, false)) << ErrorText_ITCBase;
  EXPECT_STREQ(ExtEEPROMVersion1_ZorvAmpBase, "402117");
  EXPECT_EQ(AmplKind_ZorvAmpBase, 0);
  EXPECT_FALSE(IsZorvN_ZorvAmpBase);

  Attach(SimItcKind::Itc18, nullptr);
  // Finding no amplifier is not an error here: the start succeeds, the serial stays empty and the
  // interface remains open.
  ASSERT_TRUE(InitializeInterface_ZorvAmpInit(0, ITC18_ITCBase, false)) << ErrorText_ITCBase;
  EXPECT_STREQ(ExtEEPROMVersion1_ZorvAmpBase, "");
  EXPECT_EQ(Status_ITC(), 1);
}

// The same start on a Tarvix unit with a Dunmar_USB built around it: the amplifier's
// multiplexer is read on the unit's internal ADC 7 line, first as AD 18 (the kind is not yet
// the candidate's when the multiplexer is mapped), then as the mapped AD 7 in the check.
TEST_F(ZorvAmpInitTest, AnInterfaceOnlyStartOnATarvixFindsTheDunmarUsb) {
  qm::test::TarvixSimRig rig;
  qm::platform::SimTarvixUnit* unit = rig.Add("A");
  ASSERT_NE(unit, nullptr);
  rig.clock.SetAutoStep(20000);
  // Replaces the shared time source, so the EEPROM and wait hooks run on the same clock as the
  // simulated unit.
  Clock() = &rig.clock;
  SimAmplifierConfig c;
  c.Board = SimLineBoard::Tarvix;
  c.Letter = 'R';
  c.AdcInterleaved = false;
  amp_ = std::make_shared<qm::platform::SimAmplifier>(c);
  unit->SetLineDevice(amp_);
  // Attach() is not used because it wires the amplifier to an ITC interface; here the unit carries
  // the lines. The interface is chosen after this call, so that the initialisation cannot undo it.
  InitAllModules_ZorvInit();
  ADBoard_ZorvAmpBase = Tarvix_ITCBase;
  ASSERT_TRUE(InitializeInterface_ZorvAmpInit(0, Tarvix_ITCBase, false)) << ErrorText_ITCBase;
  EXPECT_STREQ(ExtEEPROMVersion1_ZorvAmpBase, "402117");
  // With one amplifier connected, only the first serial is filled in.
  EXPECT_STREQ(ExtEEPROMVersion2_ZorvAmpBase, "");
  EXPECT_EQ(AmplKind_ZorvAmpBase, 0);
  EXPECT_FALSE(IsZorvN_ZorvAmpBase);
  Shutdown_ITC();
}

// Lives outside the test because the reset procedure is a lambda that captures nothing.
int Resets = 0;

TEST_F(ZorvAmpInitTest, TheMenuReInitialisesBetweenTwoResets) {
  AttachItc18();
  ASSERT_EQ(Check(4), 0) << message;
  qm::platform::ResetMenus();
  InitModule_ModMenus();
  InitModule_ZorvMenus();
  ADBoard_ZorvAmpBase = Tarvix_ITCBase;  // the join and split items need a Tarvix
  Install_ZorvMenus("Amplifier", 4, 0, 0, 0, 0, 0, 1, 0);
  // The real interface is put back before any menu item runs, since the start-up uses this value.
  ADBoard_ZorvAmpBase = ITC18_ITCBase;
  ResetProc_ZorvBase = [] { ++Resets; };
  Resets = 0;
  // Closed on purpose: an open interface after the menu call can then only come from a new start.
  Shutdown_ITC();
  qm::ScriptChoiceAnswer(1);  // Yes
  ExecuteMenuProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(iInitZorv_ZorvMenus));
  EXPECT_EQ(qm::AlertsShown().front(), "Are you sure you want to RE-INITIALIZE the Dunmar_Plus ?");
  // One reset runs before the start-up and one after it.
  EXPECT_EQ(Resets, 2);
  EXPECT_EQ(Status_ITC(), 1) << "the start-up ran again";
  // Removed so that no later test counts into this variable.
  ResetProc_ZorvBase = nullptr;

  // The ITC-18 cannot join units: nothing was done, so the amplifier stays initialised.
  ExecuteMenuProc_ModMenus(ZorvMenu_ZorvMenus, int16_t(iJoinZelkUnits_ZorvMenus));
  EXPECT_EQ(Status_ITC(), 1);
  Shutdown_ZorvMenus();
}

// Scripted readings of the measurement layer for the board-version measurement of an
// ITC-16 amplifier without EEPROM.
double TestGain = 0;
// The readings are used up in order across calls by way of NextMean; both have to be set again for
// every case.
std::vector<double> Means;
size_t NextMean = 0;

TEST_F(ZorvAmpInitTest, BoardsWithoutEepromAreToldApartByMeasurement) {
  // An ITC-16 without an amplifier on its lines: the readings come from the script instead.
  Attach(SimItcKind::Itc16, nullptr);
  ASSERT_TRUE(InitInterface_ZorvAmpInit(2, ITC16_ITCBase)) << ErrorText_ITCBase;
  qm::ScriptedMeasurements script;
  // The test DAC's gain at 0.1 V; the mux gain (1 V) is plausible.
  script.Gain = [](int32_t, int32_t, double amplitude) { return amplitude < 0.5 ? TestGain : 1.0; };
  // When the list runs out the mean is 0, so a case has to list only the readings that matter.
  script.MeanAndRms = [](int32_t, double, uint32_t, double& mean, double& rms) {
    mean = NextMean < Means.size() ? Means[NextMean++] : 0;
    rms = 0;
  };
  qm::SetScriptedMeasurements(script);
  struct Case {
    double gain;
    std::vector<double> means;  // offset high, offset low, then +1 V and -1 V
    char letter;
    uint16_t word;
  };
  // With offsets of 1 V either way, a gain of 10 gives 'A' and 60 gives 'P'. Offsets of only 0.1 V
  // give 'f' at gain 51, and 'B' at gain 10 once the readings at +1 V and -1 V are 0.2 and -0.2.
  for (const Case& c : {Case{10, {1, -1}, 'A', 48}, Case{60, {1, -1}, 'P', 49},
                        Case{51, {0.1, -0.1}, 'f', 0}, Case{10, {0.1, -0.1, 0.2, -0.2}, 'B', 50}}) {
    TestGain = c.gain;
    Means = c.means;
    NextMean = 0;
    // A letter none of the cases yields, so the last check in the loop can tell that measuring
    // leaves the stored version alone.
    BoardVersion_ZorvAmpBase = 'D';
    uint16_t word = 0;
    EXPECT_EQ(MeasuredBoardVersion_ZorvAmpInit(word), c.letter) << c.gain;
    EXPECT_EQ(word, c.word) << c.letter;
    EXPECT_EQ(BoardVersion_ZorvAmpBase, 'D');
  }
  TestGain = 51;
  Means = {0.1, -0.1};
  NextMean = 0;
  // The same readings gave 'f' above; as a version that letter is refused with 14, the code an
  // unknown letter in a version text gets.
  EXPECT_FALSE(GetVersion_ZorvAmpInit());
  EXPECT_EQ(Error_ZorvError, 14);
  // An empty script ends the scripted readings, so later tests do not inherit them.
  qm::SetScriptedMeasurements({});
}

}  // namespace
