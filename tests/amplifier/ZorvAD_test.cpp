// The amplifier kinds with their interfaces, the timing corrections and the digital bits
// left to the user.
#include "ZorvRig.h"

#include "ADMeasure.h"
#include "ZorvBase.h"

namespace {

class ZorvADTest : public qm::test::ZorvRig {};

TEST_F(ZorvADTest, KindBringsItsInterface) {
  SetVantorType_ZorvAD(0, Tarvix_ITCBase);
  EXPECT_EQ(AmplKind_ZorvAmpBase, 0);
  EXPECT_EQ(ADBoard_ZorvAmpBase, Tarvix_ITCBase);
  EXPECT_EQ(BoardVersion_ZorvAmpBase, 0);
  EXPECT_FALSE(UseSelectProc_ZorvAmpBase);
  // The requested interface counts only for kind 0. The other kinds bring their own, so the ITC-16
  // asked for here becomes a Tarvix.
  SetVantorType_ZorvAD(5, ITC16_ITCBase);
  EXPECT_EQ(AmplKind_ZorvAmpBase, 5);
  EXPECT_EQ(ADBoard_ZorvAmpBase, Tarvix_ITCBase);
  EXPECT_EQ(BoardVersion_ZorvAmpBase, 'R');
  EXPECT_TRUE(MuxAdcMappedToAD7_ZorvAmpBase);
  EXPECT_STREQ(Title_ZorvAmpBase, "Dunmar_USB");
  SetVantorType_ZorvAD(2, Tarvix_ITCBase);
  EXPECT_EQ(ADBoard_ZorvAmpBase, ITC16_ITCBase);
  EXPECT_TRUE(MaskChipSelectBit_ZorvAmpBase);
  EXPECT_EQ(State_ZorvTypes.AmplKind, 2);
  EXPECT_EQ(State_ZorvTypes.MaxDigBitOut, 13);
  SetVantorType_ZorvAD(3, ITC16_ITCBase);
  EXPECT_EQ(ADBoard_ZorvAmpBase, ITC1600_ITCBase);
  EXPECT_TRUE(RemapRack2_ZorvAmpBase);
}

TEST_F(ZorvADTest, CorrectionsReloadOnlyOnAChange) {
  SetVantorType_ZorvAD(4, ITC18_ITCBase);
  double delay, in, out, corr;
  GetCorrections_ADMeasure(ITC18_ITCBase, delay, in, out, corr);
  EXPECT_EQ(DacToAdcDelay_ADMeasure, delay);
  EXPECT_EQ(InputFilterTau_ADMeasure, in);
  // A marker no table supplies: it survives the next call because kind and interface are
  // unchanged, which proves that nothing was reloaded.
  DacToAdcDelay_ADMeasure = 99;
  SetVantorType_ZorvAD(4, ITC18_ITCBase);
  EXPECT_EQ(DacToAdcDelay_ADMeasure, 99);
  // Kind 2 forces the ITC-16 whatever is requested. That is a change of interface, so the marker
  // gives way to the ITC-16's delay.
  SetVantorType_ZorvAD(2, ITC18_ITCBase);
  GetCorrections_ADMeasure(ITC16_ITCBase, delay, in, out, corr);
  EXPECT_EQ(DacToAdcDelay_ADMeasure, delay);
}

TEST_F(ZorvADTest, SelectorAndTriggerBoardTakeDigitalBits) {
  // Set before the kind is chosen, because the bit limits are worked out during that call.
  MaxSelectors_ZorvAmpBase = 4;
  SetVantorType_ZorvAD(4, ITC18_ITCBase);
  EXPECT_EQ(MaxDigBitIn_ZorvAmpBase, 13);
  EXPECT_EQ(MaxDigBitOut_ZorvAmpBase, 5);
  OskelActive_ZorvAmpBase = true;
  // The trigger board takes nothing further while selectors are present: the limits stay at 13 and
  // 5. Alone it leaves 13 and 13, and with neither they are 14 and 15.
  SetInitParameters_ZorvAD();
  EXPECT_EQ(MaxDigBitIn_ZorvAmpBase, 13);
  EXPECT_EQ(MaxDigBitOut_ZorvAmpBase, 5);
  MaxSelectors_ZorvAmpBase = 0;
  SetInitParameters_ZorvAD();
  EXPECT_EQ(MaxDigBitIn_ZorvAmpBase, 13);
  EXPECT_EQ(MaxDigBitOut_ZorvAmpBase, 13);
  OskelActive_ZorvAmpBase = false;
  SetInitParameters_ZorvAD();
  EXPECT_EQ(MaxDigBitIn_ZorvAmpBase, 14);
  EXPECT_EQ(MaxDigBitOut_ZorvAmpBase, 15);
}

TEST_F(ZorvADTest, NamesAndBaseDefaults) {
  struct Case {
    uint8_t kind;
    char letter;
    bool mapped;
    const char* name;
  };
  // Kind 1 is named by its version letter and kind 5 by the mapping flag; an unknown kind such as
  // 9 falls back to "Zorv".
  for (const Case c : {Case{1, 'C', false, "Eskel"}, Case{1, 'D', false, "Feyra"},
                       Case{1, 'B', false, "Brenn"}, Case{5, 'R', true, "Rostel/2"},
                       Case{5, 'R', false, "Dunmar_USB"}, Case{9, 0, false, "Zorv"},
                       Case{0, 0, false, "Arvel"}, Case{6, 0, false, "Galdo"}}) {
    BoardVersion_ZorvAmpBase = c.letter;
    MapActiveBoard_ZorvAmpBase = c.mapped;
    // GetName is not told the buffer size; the longest name here, "Dunmar_USB", takes 11 of the 16
    // bytes.
    char name[16];
    GetName_ZorvAmpBase(c.kind, name);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_EQ(BrennKind_ZorvAmpBase('C'), 2);
  // A letter outside the table gives 0 rather than an error.
  EXPECT_EQ(BrennKind_ZorvAmpBase('E'), 0);
  // Overwrites what the loop above left in the globals, so the checks below see real start values.
  InitModule_ZorvAmpBase();
  EXPECT_STREQ(Title_ZorvAmpBase, "Dunmar_USB");
  EXPECT_EQ(BoardState_ZorvAmpBase.VmonAdc, -2);
  EXPECT_EQ(BoardState_ZorvAmpBase.SavedF2Frequency, 30000.0);
  InitModule_ZorvBase();
  EXPECT_NE(ResetProc_ZorvBase, nullptr);
  EXPECT_DOUBLE_EQ(RmembDelay_ZorvBase, 0.3);
}

}  // namespace
