#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Alert.h"
#include "AppRuntime.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "SetupDialog.h"
#include "Shell.h"
#include "StartDialog.h"
#include "Startup.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSInitialize.h"
#include "TempDir.h"
#include "Tessaro.h"

namespace pf = qm::platform;

namespace {

constexpr int32_t kRacks = 18, kMendrel = 19, kITC18 = 21, kITC1600 = 22, kTarvix = 23,
                  kActivate = 25, kBusType = 26, kVersion = 27;

std::function<void()> inDialog;

// Stands for the main loop: the checks run while the start dialog is up, before Continue.
void RunChecks() {
  if (FirstDialogPtr_StimBase == &Dialog_StartDialog && inDialog) inDialog();
}

DialogItem* Item(int32_t i) { return qm::dialog::ItemOf(&Dialog_StartDialog, i); }
void Click(int32_t item) { Execute_ModDialog(&Dialog_StartDialog, item); }

// Chooses an entry of the rack list as the popup does: its mark is toggled, then the item runs.
void ChooseRack(int32_t entry) {
  UpdateItem_ModDialog(&Dialog_StartDialog, kRacks);
  int16_t& marks = *Item(kRacks)->KindPart.List.SecondaryAdr;
  marks = int16_t(uint16_t(marks) ^ (1u << (entry - 1)));
  Click(kRacks);
  UpdateItem_ModDialog(&Dialog_StartDialog, kRacks);
}

// The rack and version rules are those of amplifiers of kind 0; this program's amplifier family
// reports kind 4 for every model, so the tests choose a model and then take kind 0.
void ClickModelOfKind0(int32_t item) {
  Click(item);
  State_StimBase.AmplifierKind = 0;
  UpdateItem_ModDialog(&Dialog_StartDialog, kRacks);
}

void ChooseVersion(int32_t entryFromZero) {
  *static_cast<uint8_t*>(Item(kVersion)->Variable) = uint8_t(entryFromZero);
  Click(kVersion);
}

std::string ListText(int32_t item, int32_t entry) {
  char text[80] = {};
  GetListText_ModDialogUt(&Dialog_StartDialog, item, entry, text);
  return text;
}
bool Enabled(int32_t item, int32_t entry) {
  return ItemEnabled_ModDialogUt(&Dialog_StartDialog, item, entry);
}

class StartDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::EnsureRuntime();
    Body_MacEnv();
    Body_Shell();
    Initialize_MacEnv();
    qm::ResetAlertScript();
    pf::ResetResponder();
    Assign_Strings(LongName_MacEnv, "Quellmar");
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
    qm::tessaro::SetMainLoopForTests(RunChecks);
    qm::SetExitStatus(0);
  }
  void TearDown() override {
    inDialog = nullptr;
    qm::tessaro::SetMainLoopForTests(nullptr);
    Shutdown_TSInitialize();
    qm::ResetAlertScript();
    pf::ResetResponder();
    Shutdown_MacEnv();
    qm::SetExitStatus(0);
  }
  // Starts a fresh program of the kind and runs the checks in its start dialog.
  void InStartDialog(uint8_t kind, std::function<void()> checks) {
    bool ran = false;
    inDialog = [&] {
      ran = true;
      checks();
    };
    Run_Tessaro(kind, false);
    EXPECT_TRUE(ran) << "the start dialog was not shown";
  }
  qm::test::TempDir dir;
};

TEST_F(StartDialogTest, RacksFollowTheAmplifierModel) {
  InStartDialog(PatchClampKind_StimBase, [] {
    SettingsRecord& s = Settings_Setup;
    // Dunmar USB takes two racks of up to four boards each.
    ClickModelOfKind0(6);
    ChooseRack(7);   // first rack: Quadro
    ChooseRack(12);  // second rack: Double
    EXPECT_EQ(s.AmplBoards, 6);
    EXPECT_EQ(s.AmplBoard2, 2);
    const std::string summary = ListText(kRacks, 1);
    EXPECT_NE(summary.find("/Quadro + Double"), std::string::npos) << summary;
    EXPECT_TRUE(Enabled(kRacks, 12));
    // Zorv: three boards in the first rack at most, no second rack.
    ClickModelOfKind0(9);
    ChooseRack(7);
    ChooseRack(12);
    EXPECT_EQ(s.AmplBoards, 3);
    EXPECT_EQ(s.AmplBoard2, 0);
    EXPECT_FALSE(Enabled(kRacks, 7));
    EXPECT_FALSE(Enabled(kRacks, 12));
    EXPECT_NE(ListText(kRacks, 1).find("Triple"), std::string::npos);
    // Auto Detect, offered while it is on, takes one board again.
    ChooseRack(16);
    EXPECT_EQ(s.AmplBoards, 1);
  });
}

TEST_F(StartDialogTest, VersionListShowsTheModelsVersionsWhileTheBoardIsOff) {
  InStartDialog(PatchClampKind_StimBase, [] {
    SettingsRecord& s = Settings_Setup;
    *static_cast<bool*>(Item(kActivate)->Variable) = false;
    ClickModelOfKind0(8);  // Dunmar
    Click(kActivate);
    EXPECT_TRUE(Item(kVersion)->Visible);
    for (int32_t e = 1; e <= 24; ++e) EXPECT_EQ(Enabled(kVersion, e), e >= 6 && e <= 12) << e;
    ChooseVersion(7);  // "Dunmar Version I"
    EXPECT_EQ(s.AmplVersion, 'I');
    UpdateItem_ModDialog(&Dialog_StartDialog, kVersion);
    EXPECT_EQ(*static_cast<uint8_t*>(Item(kVersion)->Variable), 7);
    // The board switched on hides the list again.
    *static_cast<bool*>(Item(kActivate)->Variable) = true;
    Click(kActivate);
    EXPECT_FALSE(Item(kVersion)->Visible);
  });
}

TEST_F(StartDialogTest, PotentiostatVersionChoosesItsModelAndKeepsTheVersion) {
  InStartDialog(PotentiostatKind_StimBase, [] {
    SettingsRecord& s = Settings_Setup;
    ChooseVersion(7);  // "Mavex Version D", driven by the Jaskel button
    EXPECT_EQ(s.ActiveAmpl, 4);
    EXPECT_EQ(s.AmplVersion, 'D');
    EXPECT_TRUE(*static_cast<bool*>(Item(10)->Variable));
    ChooseVersion(19);  // "Rostel Version C"
    EXPECT_EQ(s.ActiveAmpl, 1);
    EXPECT_EQ(s.AmplVersion, 'C');
    EXPECT_TRUE(*static_cast<bool*>(Item(3)->Variable));
  });
}

// As the program is: the amplifier family's kind 4 leaves the racks to the hardware and shows
// no version list.
TEST_F(StartDialogTest, AmplifiersOfThisFamilyTakeOneBoardAndNoVersion) {
  InStartDialog(PatchClampKind_StimBase, [] {
    SettingsRecord& s = Settings_Setup;
    Click(6);
    EXPECT_FALSE(Item(kRacks)->Enabled);
    ChooseRack(7);
    EXPECT_EQ(s.AmplBoards, 1);
    EXPECT_EQ(s.AmplBoard2, 0);
    *static_cast<bool*>(Item(kActivate)->Variable) = false;
    Click(kActivate);
    EXPECT_FALSE(Item(kVersion)->Visible);
  });
}

TEST_F(StartDialogTest, BusEntriesFollowTheBoard) {
  InStartDialog(BoardOnlyKind_StimBase, [] {
    SettingsRecord& s = Settings_Setup;
    Click(kITC18);
    EXPECT_EQ(ListText(kBusType, 2), "2. PCI-18 board");
    EXPECT_EQ(ListText(kBusType, 4), "1. USB-18 Card");
    for (int32_t e = 1; e <= 6; ++e) EXPECT_TRUE(Enabled(kBusType, e)) << e;
    s.ADBoardNo = 1;
    Click(kTarvix);  // USB only
    EXPECT_EQ(ListText(kBusType, 4), "USB");
    for (int32_t e = 1; e <= 6; ++e) EXPECT_EQ(Enabled(kBusType, e), e > 3) << e;
    EXPECT_EQ(s.ADBoardNo, 3);
  });
}

// Dark pixels of the start dialog in the part of an item's line left of its text, where a radio
// button draws its circle.
int32_t DarkLeftOfText(int32_t item) {
  const Rect& r = Item(item)->ItemRect;
  pf::DrawPort& port = Dialog_StartDialog.MacWindow->port();
  int32_t n = 0;
  for (int32_t v = r.top; v < r.bottom; ++v)
    for (int32_t h = r.left; h < r.left + 15; ++h) n += port.pixel(h, v) == pf::kWhite16 ? 0 : 1;
  return n;
}

// "Mendrel" is only a second caption line of the ITC-1600 choice (both are board 2), so it has
// no circle of its own: one that could never be marked told the user the choice did not take.
TEST_F(StartDialogTest, MendrelIsACaptionLineWithoutARadioCircle) {
  InStartDialog(BoardOnlyKind_StimBase, [] {
    Click(kMendrel);
    EXPECT_EQ(Settings_Setup.ADBoard, 2);
    qm::dialog::Redraw(&Dialog_StartDialog, true);
    EXPECT_GT(DarkLeftOfText(kITC1600), 20);
    EXPECT_EQ(DarkLeftOfText(kMendrel), 0);
  });
}

// The configuration window's bus rule, for every board kind and board number.
TEST(SetupDialogBus, BoardNumbersMoveIntoTheBusesOfTheKind) {
  struct Case {
    uint8_t kind, number, expected;
    bool pci, usb;
  };
  const Case cases[] = {{0, 5, 5, true, true}, {1, 6, 3, true, true}, {2, 4, 0, true, false},
                        {2, 2, 2, true, false}, {3, 1, 3, false, true}, {3, 4, 4, false, true},
                        {4, 0, 3, false, false}};
  for (const Case& c : cases) {
    uint8_t number = c.number;
    bool pci = false, usb = false;
    GetBusTypes_SetupDialog(c.kind, number, pci, usb);
    EXPECT_EQ(number, c.expected) << int(c.kind) << "/" << int(c.number);
    EXPECT_EQ(pci, c.pci);
    EXPECT_EQ(usb, c.usb);
  }
}

}  // namespace
