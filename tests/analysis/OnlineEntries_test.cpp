#include "OnlineEntries.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "AnalysisWindowFixture.h"
#include "MacroItem.h"
#include "ScriptedResponder.h"
#include "TermIO.h"

namespace {

namespace qp = qm::platform;

enum : int32_t { kDone = 1, kCancel = 2, kType = 3, kColor = 5, kSize = 6, kTraceColor = 8, kConnect = 9 };

class OnlineEntriesTest : public qm::test::AnalysisWindowFixture {
 protected:
  void SetUp() override {
    AnalysisWindowFixture::SetUp();
    Open();
    entry = &method->Graphs[0].Entries[1];
    entry->MarkerType = 3;
    entry->MarkerSize = 3;
    entry->Color = RGBColor{0, 0, 65535};
    entry->Connect = true;
    entry->TraceColor = true;
    SetEntryProperties_OnlineEntries(entry);
  }
  void Change(int32_t item, uint8_t byte, int16_t word = 0) {
    DialogRecord* d = &Dialog_OnlineEntries;
    DialogPtr_ModDialog = d;
    StoreItemValue_ModDialog(d, item, d->LastAction, false);
    MacroItem action{};
    action.ItemNumber = int16_t(item);
    if (word != 0)
      action.Value.Int16 = word;
    else
      action.Value.Bytes[0] = byte;
    PlaybackItem_ModDialog(d, action, true);
  }
  void Key(uint8_t character) {
    DialogPtr_ModDialog = &Dialog_OnlineEntries;
    Process_ModDialog(&Dialog_OnlineEntries, 2, character, 0, nullptr);
  }
  GraphEntryRecord* entry = nullptr;
};

TEST_F(OnlineEntriesTest, TheWindowShowsTheEntryAndCancelLeavesIt) {
  int16_t left = 0, top = 0, width = 0, height = 0;
  GetDialogPosition_ModDialogUt(&Dialog_OnlineEntries, left, top, width, height);
  EXPECT_EQ(width, 280);
  EXPECT_EQ(height, 180);
  EXPECT_EQ(left, 60);
  EXPECT_EQ(top + height, 240);
  EXPECT_STREQ(Dialog_OnlineEntries.Items[0]->Text, "Marker Properties");
  if (const char* out = std::getenv("QM_ENTRIES_PNG")) {
    EXPECT_TRUE(Dialog_OnlineEntries.GraphWin->window->savePng(out));
  }
  for (int32_t i = 1; i <= 10; ++i) EXPECT_EQ(Dialog_OnlineEntries.Items[i]->MacroFlag, 0) << i;

  Change(kType, 5);  // "Square"
  Change(kCancel, 0);
  EXPECT_EQ(entry->MarkerType, 3);
  EXPECT_TRUE(Dialog_OnlineEntries.ModalAborted);

  SetEntryProperties_OnlineEntries(entry);
  Change(kType, 5);
  Key(27);  // Escape
  EXPECT_EQ(entry->MarkerType, 3);
}

TEST_F(OnlineEntriesTest, ReturnWritesEverythingBack) {
  method->Expanded = 1;
  Change(kType, 5);
  Change(kSize, 0, 12);
  Change(kConnect, 0);
  Change(kTraceColor, 0);
  qp::QueueAnswer(qp::AnswerColor(1000, 2000, 3000));
  Change(kColor, 0);
  Key(13);  // Return
  EXPECT_EQ(entry->MarkerType, 5);
  EXPECT_EQ(entry->MarkerSize, 12);
  EXPECT_FALSE(entry->Connect);
  EXPECT_FALSE(entry->TraceColor);
  EXPECT_EQ(entry->Color.red, 1000);
  EXPECT_EQ(entry->Color.blue, 3000);
  EXPECT_EQ(method->Expanded, 0);
  EXPECT_FALSE(Dialog_OnlineEntries.ModalAborted);
}

// Done hides the window, which stays open; a Return typed later into another window (here the
// online analysis window) is that window's, not a second Done writing the shown values back;
// an Escape is not its Cancel.
TEST_F(OnlineEntriesTest, AfterDoneAReturnInAnotherWindowLeavesTheEntry) {
  Change(kType, 5);
  Key(13);
  ASSERT_EQ(entry->MarkerType, 5);
  ASSERT_TRUE(Dialog_OnlineEntries.Open);
  ASSERT_FALSE(Dialog_OnlineEntries.Shown);
  entry->MarkerType = 2;  // changed since, by another way
  method->Expanded = 1;
  DialogPtr_ModDialog = &Dialog_OnlineDialog;
  Process_ModDialog(&Dialog_OnlineDialog, 2, 13, 0, nullptr);
  EXPECT_EQ(entry->MarkerType, 2);
  EXPECT_EQ(method->Expanded, 1);
  Process_ModDialog(&Dialog_OnlineDialog, 2, 27, 0, nullptr);  // nor a Cancel on Escape
  EXPECT_FALSE(Dialog_OnlineEntries.ModalAborted);
}

TEST_F(OnlineEntriesTest, AReadOnlyAnalysisRefusesChangesButNotDoneOrCancel) {
  for (int8_t mode : {0, 2}) {
    SCOPED_TRACE(int(mode));
    Settings_Setup.OnlineControl = mode;
    State_StimBase.OnlineReadOnly = true;
    SetEntryProperties_OnlineEntries(entry);
    qm::ConsoleAlertLines().clear();
    Change(kSize, 0, 15);
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
    EXPECT_EQ(qm::ConsoleAlertLines()[0], "Cannot modify read-only analysis.");
    Change(kDone, 0);
    EXPECT_EQ(entry->MarkerSize, 3);
    EXPECT_TRUE(Dialog_OnlineEntries.ModalDone);
    EXPECT_FALSE(Dialog_OnlineEntries.ModalAborted);
  }
}

}  // namespace
