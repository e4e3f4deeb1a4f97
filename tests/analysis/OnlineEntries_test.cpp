/*
 * Edits one graph entry through the marker properties window and checks when the entry itself
 * changes. SetEntryProperties_OnlineEntries loads the entry into the window; Change and Key then
 * act on the values shown, and Done or Return copies them to the entry, while Cancel, Escape and
 * the close box drop them. An ending closes that round of edits, so a test calls
 * SetEntryProperties_OnlineEntries again before the next. The random test keeps its own model of
 * the shown values and compares the entry with it after each ending.
 */
#include "OnlineEntries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "AnalysisWindowFixture.h"
#include "MacroItem.h"
#include "ScriptedResponder.h"
#include "TermIO.h"

namespace {

namespace qp = qm::platform;

enum : int32_t { kDone = 1, kCancel = 2, kType = 3, kColor = 5, kSize = 6, kTraceColor = 8, kConnect = 9 };

class OnlineEntriesTest : public qm::test::AnalysisWindowFixture {
 protected:
  // The entry gets known values before it is loaded, because the window shows what it finds at the
  // load.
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
  // Plays the word if it is not 0, otherwise the byte. A word of 0 therefore cannot be played as
  // such, which is why the random test sends 1 in place of size 0.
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
  // 13 acts as Done and 27 as Cancel while the window is shown.
  void Key(uint8_t character) {
    DialogPtr_ModDialog = &Dialog_OnlineEntries;
    Process_ModDialog(&Dialog_OnlineEntries, 2, character, 0, nullptr);
  }
  // Points into the method's own record, the second entry of graph 1; not owned here.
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
  // With QM_ENTRIES_PNG set, the window is also saved as a picture to that path.
  if (const char* out = std::getenv("QM_ENTRIES_PNG")) {
    EXPECT_TRUE(Dialog_OnlineEntries.GraphWin->window->savePng(out));
  }
  for (int32_t i = 1; i <= 10; ++i) EXPECT_EQ(Dialog_OnlineEntries.Items[i]->MacroFlag, 0) << i;

  // Cleared so that the checks below see what the endings did to it.
  State_StimBase.OnlineModified = false;
  Change(kType, 5);  // "Square"
  Change(kCancel, 0);
  EXPECT_EQ(entry->MarkerType, 3);
  EXPECT_TRUE(Dialog_OnlineEntries.ModalAborted);
  EXPECT_FALSE(State_StimBase.OnlineModified);  // nothing changed: nothing to save at quit

  SetEntryProperties_OnlineEntries(entry);
  Change(kType, 5);
  Key(27);  // Escape
  EXPECT_EQ(entry->MarkerType, 3);
  EXPECT_FALSE(State_StimBase.OnlineModified);

  // Done with a change modifies the analysis; Done without one does not.
  SetEntryProperties_OnlineEntries(entry);
  Key(13);
  EXPECT_FALSE(State_StimBase.OnlineModified);
  SetEntryProperties_OnlineEntries(entry);
  Change(kType, 5);
  Key(13);
  EXPECT_EQ(entry->MarkerType, 5);
  EXPECT_TRUE(State_StimBase.OnlineModified);
}

TEST_F(OnlineEntriesTest, ReturnWritesEverythingBack) {
  // The write-back sets Expanded to 0, so the 1 set here shows whether it ran.
  method->Expanded = 1;
  Change(kType, 5);
  Change(kSize, 0, 12);
  Change(kConnect, 0);
  Change(kTraceColor, 0);
  // The answer must be waiting before the colour item runs, because the item asks for the colour
  // at once.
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
  // The hidden window still holds 5. A second write-back would show twice: as 5 in place of 2 and
  // as Expanded 0.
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
  // OnlineControl 2 lets a bound be changed in the analysis window despite the read-only flag;
  // this window refuses under both modes.
  for (int8_t mode : {0, 2}) {
    SCOPED_TRACE(int(mode));
    Settings_Setup.OnlineControl = mode;
    State_StimBase.OnlineReadOnly = true;
    SetEntryProperties_OnlineEntries(entry);
    qm::ConsoleAlertLines().clear();
    Change(kSize, 0, 15);
    ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
    EXPECT_EQ(qm::ConsoleAlertLines()[0], "Cannot modify read-only analysis.");
    // Done is accepted and not counted as an abort, and the size stays at 3 because 15 never
    // reached the window.
    Change(kDone, 0);
    EXPECT_EQ(entry->MarkerSize, 3);
    EXPECT_TRUE(Dialog_OnlineEntries.ModalDone);
    EXPECT_FALSE(Dialog_OnlineEntries.ModalAborted);
  }
}

// Random changes of every item, random colour answers (chosen or cancelled), a read-only
// analysis now and then, ended by Done, Return, Cancel, Escape or the close box: Done writes
// back exactly what the window shows (a size beyond 1 .. 20 refused), every other ending leaves
// the entry as it was, and nothing else of the method changes but its expansion.
TEST_F(OnlineEntriesTest, RandomChangesEndedAtRandomWriteBackOnlyOnDone) {
  // The fixed seed repeats the same rounds on each run, so a failing round can be found again.
  std::mt19937 rng(20261214);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 150; ++round) {
    const bool readOnly = pick(0, 4) == 0;
    State_StimBase.OnlineReadOnly = readOnly;
    GraphEntryRecord* e = &method->Graphs[pick(0, 1)].Entries[pick(0, 3)];
    e->MarkerType = uint8_t(pick(0, 5));
    e->MarkerSize = int16_t(pick(1, 20));
    e->Color = RGBColor{uint16_t(pick(0, 65535)), uint16_t(pick(0, 65535)), uint16_t(pick(0, 65535))};
    e->Connect = pick(0, 1) == 1;
    e->TraceColor = pick(0, 1) == 1;
    SetEntryProperties_OnlineEntries(e);
    // shown follows each accepted edit and is what Done must write; before stays as the entry was
    // loaded and is what the other endings must leave.
    GraphEntryRecord shown = *e;
    const GraphEntryRecord before = *e;
    std::string steps;
    for (int step = pick(0, 6); step > 0; --step) {
      switch (pick(0, 4)) {
        case 0: {
          const int type = pick(0, 5);
          Change(kType, uint8_t(type));
          if (!readOnly) shown.MarkerType = uint8_t(type);
          steps += " type" + std::to_string(type);
          break;
        }
        case 1: {
          static const int16_t sizes[] = {-5, 0, 1, 7, 20, 21, 32767, -32768};
          // One draw in three is taken from 1 .. 20, the others from the table, which has values
          // just inside and outside the limits and the ends of int16_t.
          const int16_t size = pick(0, 2) == 0 ? int16_t(pick(1, 20)) : sizes[pick(0, 7)];
          const int16_t played = size == 0 ? int16_t(1) : size;
          Change(kSize, 0, played);
          // A size beyond 1 .. 20 is refused with the range, as any number played beyond a
          // field's limits.
          if (!readOnly && played >= 1 && played <= 20) shown.MarkerSize = played;
          steps += " size" + std::to_string(size);
          break;
        }
        case 2: {
          const bool on = pick(0, 1) == 1;
          Change(kConnect, on);
          if (!readOnly) shown.Connect = on;
          steps += on ? " connect" : " unconnect";
          break;
        }
        case 3: {
          const bool on = pick(0, 1) == 1;
          Change(kTraceColor, on);
          if (!readOnly) shown.TraceColor = on;
          steps += on ? " tracecolor" : " owncolor";
          break;
        }
        default: {
          const bool chosen = pick(0, 1) == 1;
          const RGBColor c{uint16_t(pick(0, 65535)), uint16_t(pick(0, 65535)), uint16_t(pick(0, 65535))};
          qp::ScriptedAnswer a = qp::AnswerColor(c.red, c.green, c.blue);
          a.accept = chosen;
          // A read-only window asks for no colour; an answer queued then would stay in the queue
          // for a later round.
          if (!readOnly) qp::QueueAnswer(a);
          Change(kColor, 0);
          if (!readOnly && chosen) shown.Color = c;
          steps += chosen ? " colour" : " colour-cancelled";
          break;
        }
      }
    }
    const int ending = pick(0, 4);
    // The copy is taken with Expanded at 1, so after an ending without a write-back the whole
    // record must equal it.
    method->Expanded = 1;
    AnalysisMethodRecord others = *method;
    switch (ending) {
      case 0: Change(kDone, 0); steps += " Done"; break;
      case 1: Key(13); steps += " Return"; break;
      case 2: Change(kCancel, 0); steps += " Cancel"; break;
      case 3: Key(27); steps += " Escape"; break;
      default:
        EXPECT_FALSE(Dialog_OnlineEntries.Procs.Close(0));
        steps += " close";
        break;
    }
    const bool done = ending <= 1;
    const GraphEntryRecord& want = done ? shown : before;
    const std::string where = "round " + std::to_string(round) + (readOnly ? " read-only:" : ":") + steps;
    EXPECT_EQ(e->MarkerType, want.MarkerType) << where;
    EXPECT_EQ(e->MarkerSize, want.MarkerSize) << where;
    EXPECT_EQ(e->Connect, want.Connect) << where;
    EXPECT_EQ(e->TraceColor, want.TraceColor) << where;
    EXPECT_EQ(e->Color, want.Color) << where;
    EXPECT_TRUE(Dialog_OnlineEntries.ModalDone) << where;
    EXPECT_EQ(Dialog_OnlineEntries.ModalAborted, !done) << where;
    // The other entries of every graph: as they were.
    const auto at = reinterpret_cast<char*>(e) - reinterpret_cast<char*>(method->Graphs);
    // Copying the edited entry over its place in the copy, found by its byte offset, takes it out
    // of the comparison: a difference left lies in another entry or in a graph's settings.
    std::memcpy(reinterpret_cast<char*>(others.Graphs) + at, e, sizeof *e);
    EXPECT_EQ(std::memcmp(others.Graphs, method->Graphs, sizeof others.Graphs), 0) << where;
    if (!done) {
      EXPECT_EQ(std::memcmp(&others, method, sizeof others), 0) << where;
    }
    // Stops at the first bad round, whose steps are listed in where.
    if (HasFailure()) return;
  }
}

}  // namespace
