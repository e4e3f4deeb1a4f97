// The shared AD and DA channel lists: their fixed layout per program kind, the names after the
// configuration, entries the board lacks, and optional features enabled by the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogTestRig.h"
#include "DialogUt.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "Setup.h"
#include "StimBase.h"

namespace {

using qm::test::DialogTestRig;
using qm::test::SpecDialog;

// The lists depend on global program state, so SetUp saves what the tests alter and TearDown puts
// it back. The default is program kind 3 on a board with 16 AD and 8 DA channels.
class ChannelListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedKind_ = ProgramKind_StimBase;
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedAdc_ = NumberAdcChannels_ITCBase;
    savedDac_ = NumberDacChannels_ITCBase;
    NumberAdcChannels_ITCBase = 16;
    NumberDacChannels_ITCBase = 8;
    ProgramKind_StimBase = 3;
    ASSERT_TRUE(t_.Open("Channels"));
  }
  void TearDown() override {
    ProgramKind_StimBase = savedKind_;
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    NumberAdcChannels_ITCBase = savedAdc_;
    NumberDacChannels_ITCBase = savedDac_;
  }
  DialogRecord* D() { return &t_.record; }
  // The vector counts from 0 while Enabled takes entry numbers from 1, so e[58] and Enabled(59)
  // mean the same entry.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    const ListPart& l = t_.Item(1).KindPart.List;
    for (int i = 0; i < l.EntryCount; ++i) out.push_back(l.Entries[i].Text);
    return out;
  }
  bool Enabled(int32_t entry) { return ItemEnabled_ModDialogUt(D(), 1, entry); }

  DialogTestRig rig_;
  // A single list item with an empty menu, which the list calls then fill as item 1.
  SpecDialog t_{{{kListItem, "Channel", "", 10, 40, 100, 20}},
                {},
                [](DialogRecord* d) { CreateMenuList_ModDialogUt(d, 1, ""); }};

 private:
  ProgramKind savedKind_;
  SettingsRecord savedSettings_;
  StateRecord savedState_;
  int32_t savedAdc_, savedDac_;
};

TEST_F(ChannelListTest, FullAdListLayoutPerProgramKind) {
  Settings_Setup.PhotoKind = 0;
  AdcList_DialogUt(D(), 1, true, true);
  std::vector<std::string> e = Entries();
  ASSERT_EQ(e.size(), 63u);
  EXPECT_EQ(e[0], "AD-0");
  EXPECT_EQ(e[15], "AD-15");
  EXPECT_EQ(e[17], "off");
  EXPECT_EQ(e[19], "Virtual");
  EXPECT_EQ(e[21], "Dig-in (word)");
  EXPECT_EQ(e[23], "Dig-0");
  EXPECT_EQ(e[57], "-");
  EXPECT_EQ(e[58], "Image_W1");
  EXPECT_EQ(e[62], "Image_Ca");
  // With photo kind 0 the five image entries stay in the list, greyed out, so the layout does not
  // depend on the setting.
  for (int32_t entry = 59; entry <= 63; ++entry) EXPECT_FALSE(Enabled(entry)) << entry;
  EXPECT_TRUE(Enabled(18));

  Settings_Setup.PhotoKind = 1;
  // Renames and enables the entries in place, without building the list again.
  EnablePhotoList_DialogUt(D(), 1);
  EXPECT_EQ(Entries()[58], "Photo_W1");
  EXPECT_TRUE(Enabled(59));

  ProgramKind_StimBase = 0;
  AdcList_DialogUt(D(), 1, false, true);
  e = Entries();
  // Kind 0 adds six entries to the 63: a separator at index 63 and five more up to index 68.
  ASSERT_EQ(e.size(), 69u);
  EXPECT_EQ(e[63], "-");
  EXPECT_EQ(e[68], "Photo_Ca");
  EXPECT_FALSE(Enabled(18));  // "off" shown but not offered

  AdcList_DialogUt(D(), 1, false, false);
  // With both switches off only the 16 AD channels are left.
  EXPECT_EQ(Entries().size(), 16u);
}

TEST_F(ChannelListTest, CleaningKeepsTheBoardsChannelsAndTheSeparator) {
  AdcList_DialogUt(D(), 1, true, false);
  // The list was built for 16 channels. Lowering the count afterwards makes AD-8 to AD-15 surplus,
  // so 18 entries shrink to 10.
  NumberAdcChannels_ITCBase = 8;
  CleanAdcMenu_DialogUt(D(), 1);
  const std::vector<std::string> e = Entries();
  ASSERT_EQ(e.size(), 10u);
  EXPECT_EQ(e[7], "AD-7");
  EXPECT_EQ(e[8], "-");
  EXPECT_EQ(e[9], "off");

  DacList_DialogUt(D(), 1, true, false, false, false, false);
  NumberDacChannels_ITCBase = 4;
  CleanDacMenu_DialogUt(D(), 1, true);
  // Four of the eight DA channels go; the separator and "off" follow the last one kept.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"DA-0", "DA-1", "DA-2", "DA-3", "-", "off"}));
}

TEST_F(ChannelListTest, DaListEndsWithClearAllOrTestDa) {
  DacList_DialogUt(D(), 1, false, true, true, false, false);
  std::vector<std::string> e = Entries();
  ASSERT_EQ(e.size(), 28u);
  // Dig-15 at index 26 puts Dig-0 at index 11 in this form of the list, which the tests of the
  // digital names below rely on.
  EXPECT_EQ(e[26], "Dig-15");
  EXPECT_EQ(e[27], "Clear all");

  State_StimBase.TestDacMode = true;
  DacList_DialogUt(D(), 1, false, true, false, true, true);
  e = Entries();
  ASSERT_EQ(e.size(), 31u);
  EXPECT_EQ(e[11], "Dig-out (word)");
  EXPECT_EQ(e[29], "-");
  EXPECT_EQ(e[30], "Test-DA");

  State_StimBase.TestDacMode = false;
  State_StimBase.AmplifierKind = 4;
  DacList_DialogUt(D(), 1, false, true, false, true, true);
  // The same call as before gives two entries fewer, 29 instead of 31: the separator and "Test-DA"
  // are both left out.
  EXPECT_EQ(Entries().size(), 29u);  // no test DA to offer
}

TEST_F(ChannelListTest, NamesFollowTheConfiguration) {
  ProgramKind_StimBase = 0;
  Settings_Setup.CurrentIn = 0;
  Settings_Setup.VoltageIn = 1;
  Settings_Setup.HoldOut = 0;
  Settings_Setup.TestTrigMode = 3;
  Settings_Setup.TestTrigBit = 2;
  State_StimBase.MaxDigitalBit = 7;
  // The update only disables the channels the board lacks, whereas cleaning removes them. Entry 8
  // is AD-7, the last one present.
  NumberAdcChannels_ITCBase = 8;
  AdcList_DialogUt(D(), 1, false, false);
  UpdateAdcMenu_DialogUt(D(), 1, false, false, 0);
  std::vector<std::string> e = Entries();
  EXPECT_EQ(e[0], "I-mon");
  EXPECT_EQ(e[1], "V-mon");
  EXPECT_EQ(e[2], "AD-2");
  EXPECT_TRUE(Enabled(8));
  EXPECT_FALSE(Enabled(9));  // the board has no AD-8

  DacList_DialogUt(D(), 1, false, true, false, false, false);
  UpdateDacMenu_DialogUt(D(), 1, false, false, true, true, false, 0);
  e = Entries();
  EXPECT_EQ(e[0], "Stim-out");
  // Digital bits start at index 11, so the trigger on bit 2 renames index 13.
  EXPECT_EQ(e[11 + 2], "Trig-out");  // the digital entry of bit 2
  // Entry 12 is bit 0. With a highest bit of 7, entry 19 is the last one enabled.
  EXPECT_TRUE(Enabled(12 + 7));
  EXPECT_FALSE(Enabled(12 + 8));     // above the highest usable bit

  ProgramKind_StimBase = 3;
  // The list is not rebuilt here, so the update itself has to turn "Stim-out" back into the plain
  // name.
  UpdateDacMenu_DialogUt(D(), 1, false, false, true, true, false, 0);
  EXPECT_EQ(Entries()[0], "DA-0");   // kind 3 keeps plain names
}

TEST_F(ChannelListTest, OptionalFeatureEntriesFollowTheirSwitches) {
  Settings_Setup.SpectroscopyOn = false;
  Settings_Setup.LockInOn = true;
  AdcList_DialogUt(D(), 1, false, true);
  // Entries 41 to 48 follow SpectroscopyOn and 50 to 57 follow LockInOn; the first and last of a
  // group stand for the whole.
  EXPECT_FALSE(Enabled(41));
  EXPECT_FALSE(Enabled(48));
  EXPECT_TRUE(Enabled(50));
  EXPECT_TRUE(Enabled(57));
  Settings_Setup.SpectroscopyOn = true;
  Settings_Setup.LockInOn = false;
  // Changing a setting does not touch a list already built; these two calls apply the switches to
  // it.
  EnableChirpList_DialogUt(D(), 1);
  EnableLockInList_DialogUt(D(), 1);
  EXPECT_TRUE(Enabled(41));
  EXPECT_FALSE(Enabled(50));
  // Menu position and list number differ by program kind: for kind 3 entry 57 becomes 67, for kind
  // 0 it stays 57.
  EXPECT_EQ(MenuSelectionToAdcList_DialogUt(57), 67);
  ProgramKind_StimBase = 0;
  EXPECT_EQ(MenuSelectionToAdcList_DialogUt(57), 57);
}

} // namespace
