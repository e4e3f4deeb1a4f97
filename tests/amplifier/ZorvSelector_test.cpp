// The probe selector on the simulated amplifier: its identification string, the position
// and holding words, and the faulty strings it refuses.
#include "ZorvSelector.h"

#include <fstream>

#include "GLP.h"
#include "ZorvPanel.h"
#include "ZorvRig.h"
#include "ZorvSelect.h"

namespace {

class ZorvSelectorTest : public qm::test::ZorvRig {
 protected:
  // Opens the simulated amplifier with the given selector string and sets the globals the selector
  // code reads. In "A1B2C3D01x08" the first six characters are the serial, D is the version letter
  // and the 08 after the x is the number of positions. The default state is loaded last, when
  // board version and counts are already set.
  void Load(int32_t boards = 1, std::string text = "A1B2C3D01x08") {
    qm::platform::SimAmplifierConfig c;
    c.FirstRackBoards = boards;
    c.SelectorText = text;
    Open(c);
    InitModule_ZorvSelect();
    InitModule_ZorvSelector();
    Enforce_GLP = false;
    BoardVersion_ZorvAmpBase = 'Q';
    ZorvBoards_ZorvAmpBase = boards;
    FirstRackBoards_ZorvAmpBase = boards;
    IsZorvN_ZorvAmpBase = boards > 1;
    QuadroRack1_ZorvAmpBase = boards == 4;
    // Differs from the 8 in the default string, so a test can tell whether the string was really
    // read.
    MaxSelectors_ZorvAmpBase = 16;
    GetDefaultState_ZorvPanel();
    LoadTheState_ZorvPanel();
  }
  // Replaces the selector string without reopening the amplifier. Opening the stream truncates the
  // file, so it holds one line, and the temporary stream is closed at the end of the statement,
  // before the next activation reads it.
  void TellTale(const std::string& line) {
    std::ofstream(dir_.path() + "/VantorSelector.On") << line << "\n";
  }
  char message[256] = "";
  AmplifierState& s = State_ZorvTypes;
};

TEST_F(ZorvSelectorTest, TheStringGivesSerialLetterAndPositions) {
  Load();
  ASSERT_TRUE(ActivateSelector_ZorvSelector(message)) << message;
  EXPECT_STREQ(SelectorNumber_ZorvAmpBase, "A1B2C3");
  EXPECT_EQ(SelectorVersion_ZorvAmpBase, 'D');
  EXPECT_EQ(MaxSelectors_ZorvAmpBase, 8);
  EXPECT_EQ(MaxDigBitOut_ZorvAmpBase, 5);
  EXPECT_LE(MaxDigBitIn_ZorvAmpBase, 13);
  EXPECT_EQ(s.Selector, 1);
  // The state counts positions from 1 and the amplifier from 0: position 1 goes out as 0, and
  // position 5 below as 4.
  EXPECT_EQ(amp_->SelectorPosition(0), 0);

  SetSelector_ZorvPanel(5);
  EXPECT_EQ(s.Selector, 5);
  EXPECT_EQ(amp_->SelectorPosition(0), 4);
  EXPECT_EQ(SelectorPosition_ZorvSelector, 4);
  SetSelector_ZorvSelector(9);  // beyond the selector's positions: nothing sent
  EXPECT_EQ(amp_->SelectorPosition(0), 4);
}

TEST_F(ZorvSelectorTest, PositionWordsCarryTheBoard) {
  Load(2, "A1B2C3D02x08");
  ASSERT_TRUE(ActivateSelector_ZorvSelector(message)) << message;
  SetZorvBoard_ZorvPanel(1);
  SetSelector_ZorvPanel(3);
  EXPECT_EQ(amp_->SelectorPosition(1), 2);
  // Board 0 stays at 0, which shows that the word for position 3 went to board 1 alone.
  EXPECT_EQ(amp_->SelectorPosition(0), 0);
  EXPECT_EQ(SelectorBoard_ZorvSelector, 1);
}

// f = 2048 - 10240 x 0.05 = 1536 = 0x600: nibbles 0, 0, 6, then the latch.
TEST_F(ZorvSelectorTest, TheHoldingWordGoesOutInNibbles) {
  Load();
  ASSERT_TRUE(ActivateSelector_ZorvSelector(message)) << message;
  // Without an offset the word depends on the holding potential alone.
  s.VpOffset = 0;
  SetSelectorVHold_ZorvSelector(0.05);
  EXPECT_EQ(SelectorDacUnits_ZorvSelector, 1536);
  EXPECT_EQ(amp_->SelectorHolding(0), 1536);
  EXPECT_DOUBLE_EQ(ClipSelectorHold_ZorvSelector(3.0), 2.048);
  // The limits are not symmetrical: the negative end is 1 mV short of the positive one.
  EXPECT_DOUBLE_EQ(ClipSelectorHold_ZorvSelector(-3.0), -2.047);
  s.Selector = 0;  // no position active: nothing sent
  SetSelectorVHold_ZorvSelector(0.1);
  EXPECT_EQ(amp_->SelectorHolding(0), 1536);
}

// The holding word spans about -0.2 .. +0.2 V; a holding beyond it through the panel holds
// the idle probes at the nearer end, never at the wrapped-around potential of the other sign.
TEST_F(ZorvSelectorTest, AHoldingBeyondTheWordEndsAtItsNearerEnd) {
  Load();
  ASSERT_TRUE(ActivateSelector_ZorvSelector(message)) << message;
  struct Case {
    double hold;
    int32_t word;
  };
  // By the same formula, -0.19 V gives 2048 + 1945.6 = 3993.6, rounded to 3994. -0.25 V gives 4608
  // and is held at 4095; cut to 12 bits it would be 512, which stands for +0.15 V. 0.3 V gives
  // -1024 and is held at 0, while 0.2 V reaches 0 exactly.
  for (const Case c : {Case{-0.19, 3994}, Case{-0.25, 4095}, Case{-0.5, 4095}, Case{0.3, 0},
                       Case{0.2, 0}}) {
    SetVHold_ZorvPanel(c.hold);
    EXPECT_EQ(amp_->SelectorHolding(0), c.word) << c.hold;
    EXPECT_EQ(SelectorDacUnits_ZorvSelector, c.word) << c.hold;
  }
}

TEST_F(ZorvSelectorTest, FaultyStringsAreRefusedWithTheirMessage) {
  Load();
  struct Case {
    const char* text;
    const char* message;
  };
  // The number in the message tells which part failed: 1 the x between the digits, 2 the two
  // digits before it, 3 the digits after it when they are no number, 4 a number of positions that
  // is too high, here 17. A string one character short counts as empty.
  for (const Case c : {Case{"A1B2C3D01x17", "Faulty Selector EEPROM string (4)"},
                       Case{"A1B2C3D01y08", "Faulty Selector EEPROM string (1)"},
                       Case{"A1B2C3D00x08", "Faulty Selector EEPROM string (2)"},
                       Case{"A1B2C3Dzzx08", "Faulty Selector EEPROM string (2)"},
                       Case{"A1B2C3D01x-q", "Faulty Selector EEPROM string (3)"},
                       Case{"A1B2C3D01x8", "Empty Selector EEPROM"}}) {
    TellTale(c.text);
    MaxSelectors_ZorvAmpBase = 16;
    EXPECT_FALSE(ActivateSelector_ZorvSelector(message)) << c.text;
    EXPECT_STREQ(message, c.message) << c.text;
    EXPECT_EQ(MaxSelectors_ZorvAmpBase, 16) << "a failed read changes nothing";
  }
  TellTale("FFEEDDC01x12");
  ASSERT_TRUE(ActivateSelector_ZorvSelector(message)) << message;
  EXPECT_EQ(MaxSelectors_ZorvAmpBase, 12);
  EXPECT_STREQ(SelectorNumber_ZorvAmpBase, "FFEEDD");
}

TEST_F(ZorvSelectorTest, AnErasedSelectorEepromIsEmpty) {
  Load(2, "");
  ASSERT_FALSE(ActivateSelector_ZorvSelector(message));
  // With two boards the message for an empty string names the selector, whereas the one for a
  // faulty string below reads the same as with one board.
  EXPECT_STREQ(message, "Empty Selector-1 EEPROM");
  amp_->SetSelectorContents(0, {'A', '1', 'B', '2', 'C', '3', 'D', '0', '1', 'y', '0', '8', 0});
  ASSERT_FALSE(ActivateSelector_ZorvSelector(message));
  EXPECT_STREQ(message, "Faulty Selector EEPROM string (1)");
}

TEST_F(ZorvSelectorTest, AClosedInterfaceReadsNothing) {
  Load();
  Shutdown_ITC();
  MaxSelectors_ZorvAmpBase = 16;
  // A closed interface counts as success, so the return value alone does not prove that a string
  // was read; the 16 set before stays.
  EXPECT_TRUE(ActivateSelector_ZorvSelector(message));
  EXPECT_EQ(MaxSelectors_ZorvAmpBase, 16);
}

}  // namespace
