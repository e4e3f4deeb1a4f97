// The Markers window: adding by hand and from outside, stepping, editing and deleting, the
// jumps between markers and sweeps, and its look.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "Clipboard.h"
#include "DrawPort.h"
#include "HoldWindow.h"
#include "MarkerDialog.h"
#include "MarkerProcs.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "PictureCompare.h"
#include "ProtRun.h"
#include "RealTime.h"
#include "ReplayTreeFixture.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeProcs.h"

using namespace qm::markers;

namespace {

class MarkerDialogTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    // Markers are stored with the set's trees. The program kind this binary starts with: its
    // sets hold no solution tree, which the solution modules (not started here) would write.
    savedKind_ = ProgramKind_StimBase;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    Settings_Setup.MarkerShow = true;
    Settings_Setup.MarkerLeft = 40;
    Settings_Setup.MarkerTop = 400;  // below the oscilloscope and the Replay window
    InitModule_MarkerDialog();
    ASSERT_TRUE(Initialize_MarkerDialog());
    qm::AlertsShown().clear();
  }
  void TearDown() override {
    Shutdown_MarkerDialog();
    InitModule_MarkerDialog();
    ReplayTreeFixture::TearDown();
    ProgramKind_StimBase = savedKind_;
  }
  ProgramKind savedKind_ = 0;
  DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog_MarkerDialog, n); }
  std::string Text(int32_t n) { return Item(n)->Text; }
  void SetNew(const char* text, const char* time) {
    Assign_Strings(NewText(), 79, text, int(std::strlen(text)) - 1);
    char* bound = static_cast<char*>(Item(kNewTime)->Variable);
    Assign_Strings(bound, 79, time, int(std::strlen(time)) - 1);
  }
  std::string NewTime() { return static_cast<char*>(Item(kNewTime)->Variable); }
  // Types `time` into the shown marker's Time field and ends it with Return.
  void TypeOldTime(std::string_view time) {
    Assign_Strings(static_cast<char*>(Item(kOldTime)->Variable), 79, time);
    Finished();
    Item(kOldTime)->ExecuteProc();
  }
  // Adds a marker from outside the window at time t.
  int32_t Put(double t, const char* text) {
    int32_t index = -1;
    char error[128] = {};
    EXPECT_TRUE(AddMarker_MarkerDialog(0, 0, t, text, int(std::strlen(text)) - 1, index, error,
                                       127))
        << error;
    return index;
  }
  double TimeOf(int32_t i) { return GetMarkerTime_MarkerProcs(i); }
  std::string MarkerText(int32_t i) {
    double time = 0;
    int32_t number = 0;
    MarkerKind kind{};
    char t[80] = {};
    GetMarkerInfo_MarkerProcs(i, time, number, kind, t);
    return t;
  }
  // The framework runs an item's procedure with the user's selection finished.
  void Finished() { ActiveSelectionMode_ModDialogTools = kSelectionFinished; }
  bool Shown(const std::string& text) {
    for (const std::string& l : qm::AlertsShown())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(MarkerDialogTest, AddingByHandStampsTheTimeTheFieldGives) {
  const double before = GetTime_RealTime();
  SetNew("drug on", "");
  Add();
  ASSERT_EQ(GetEntries_MarkerProcs(), 1);
  EXPECT_GE(TimeOf(0), before - 1);
  EXPECT_LE(TimeOf(0), GetTime_RealTime() + 1);
  EXPECT_EQ(MarkerText(0), "drug on");
  EXPECT_EQ(std::string(NewText()), "drug on");  // kept for the next marker
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Text(kOldMarkerIndex), "1 of 1");

  // A time of day alone is that time today, a date with a time that moment; each lands in
  // time order and is selected, and the time field is emptied.
  char date[80] = {};
  const double later = Midnight_RealTime() + 5;
  const double earlier = Midnight_RealTime() - 86400 + 3600;
  ToAltDate_RealTime(earlier, date, true, false);
  Put(Midnight_RealTime() + 86400, "tomorrow");
  SetNew("wash", "00:00:05");
  Add();
  ASSERT_EQ(GetEntries_MarkerProcs(), 3);
  EXPECT_NEAR(TimeOf(1), later, 1e-6);
  EXPECT_EQ(MarkerText(1), "wash");
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(std::string(OldText()), "wash");
  EXPECT_EQ(NewTime(), "");
  SetNew("yesterday", date);
  Add();
  EXPECT_NEAR(TimeOf(1), earlier, 1);
  EXPECT_EQ(MarkerText(1), "yesterday");
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(NewTime(), "");

  // A text that reads as no time adds nothing and stays for correction.
  SetNew("bad", "1-");
  Add();
  EXPECT_EQ(GetEntries_MarkerProcs(), 4);
  EXPECT_EQ(NewTime(), "1-");
  EXPECT_FALSE(qm::AlertsShown().empty());
}

TEST_F(MarkerDialogTest, SteppingPastTheLastAndDeleting) {
  for (int i = 1; i <= 3; ++i) Put(1000.0 * i, ("m" + std::to_string(i)).c_str());
  qm::markers::Select(2);
  EXPECT_TRUE(Item(kPrevMarker)->Enabled);
  Next();
  EXPECT_EQ(std::string(OldText()), "- no marker -");
  EXPECT_EQ(Text(kOldMarkerIndex), "4 of 3");
  EXPECT_EQ(Text(kOldTime), "");
  Previous();
  EXPECT_EQ(std::string(OldText()), "m3");
  EXPECT_EQ(Text(kOldMarkerIndex), "3 of 3");
  qm::markers::Select(0);
  Previous();
  EXPECT_EQ(Selected(), 0);
  EXPECT_FALSE(Item(kPrevMarker)->Enabled);

  qm::markers::Select(2);
  Delete();  // the last: the new last is selected
  EXPECT_EQ(GetEntries_MarkerProcs(), 2);
  EXPECT_EQ(std::string(OldText()), "m2");
  Delete();
  Delete();  // the only one left
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  EXPECT_EQ(std::string(OldText()), "- no marker -");
}

TEST_F(MarkerDialogTest, EditingStoresTextAndTraceAndRefusesReadOnlyFiles) {
  Put(100, "old");
  qm::markers::Select(0);
  Assign_Strings(OldText(), 79, "  new text ", 10);
  *static_cast<uint8_t*>(Item(kOldTrace)->Variable) = 2;
  Finished();
  Change();
  double t = 0;
  int32_t number = 0;
  MarkerKind kind{};
  char text[80] = {};
  ASSERT_TRUE(GetMarkerInfo_MarkerProcs(0, t, number, kind, text));
  EXPECT_EQ(std::string(text), "new text");
  EXPECT_EQ(number, 2);
  EXPECT_EQ(t, 100);

  tree.Writable = false;
  Assign_Strings(OldText(), 79, "changed", 6);
  Change();
  EXPECT_TRUE(Shown("Data file cannot be modified: It is \"read-only\"."));
  EXPECT_EQ(MarkerText(0), "new text");
  qm::AlertsShown().clear();
  Delete();
  EXPECT_TRUE(Shown("Data file cannot be modified: It is \"read-only\"."));
  EXPECT_EQ(GetEntries_MarkerProcs(), 1);
  Reset_MarkerDialog();
  for (int32_t i = kNewMarker; i <= kNewText; ++i) EXPECT_FALSE(Item(i)->Enabled) << i;
}

TEST_F(MarkerDialogTest, OutsideMarkersKeepTheShownMarkerSelected) {
  Put(100, "a");
  Put(300, "c");
  qm::markers::Select(1);
  EXPECT_EQ(Put(200, "b"), 1);  // lands before the shown "c"
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Text(kOldMarkerIndex), "3 of 3");
  EXPECT_EQ(Put(400, "d"), 3);  // after it: nothing moves
  EXPECT_EQ(Selected(), 2);

  // The protocol runner's marker events come through the same entry.
  char reply[128] = {};
  ASSERT_NE(qm::RunServices.addMarker, nullptr);
  EXPECT_TRUE(qm::RunServices.addMarker(1, 50, "solution", reply, 127));
  EXPECT_EQ(MarkerText(0), "solution");
  EXPECT_EQ(Selected(), 3);
}

// A partner's marker (the batch channel's SetMarker, the protocol runner, the solution changer:
// all come through AddMarker_MarkerDialog) reaches a window that shows no marker at once,
// whether the window is shown or opened later: it shows that marker, its index, text, trace
// and time, and steps from it as from any other.
TEST_F(MarkerDialogTest, AWindowShowingNoMarkerShowsAMarkerMadeOutside) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "window shown" : "window opened afterwards");
    char deleteError[128] = {};
    while (GetEntries_MarkerProcs() > 0)
      ASSERT_TRUE(DeleteStoredMarker_MarkerProcs(0, deleteError)) << deleteError;
    Reset_MarkerDialog();  // as after the data file's opening
    if (!shown) Hide_ModDialog(&Dialog_MarkerDialog);
    EXPECT_EQ(Text(kOldMarkerIndex), "0 of 0");
    EXPECT_EQ(std::string(OldText()), "- no marker -");

    int32_t index = -1;
    char error[128] = {};
    const char text[] = "Client marker";
    ASSERT_TRUE(AddMarker_MarkerDialog(0, 7, 500, text, int(sizeof text) - 2, index, error, 127))
        << error;
    if (!shown) BringToFront_ModDialog(&Dialog_MarkerDialog);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Text(kOldMarkerIndex), "1 of 1");
    EXPECT_EQ(std::string(OldText()), "Client marker");
    EXPECT_EQ(*static_cast<uint8_t*>(Item(kOldTrace)->Variable), 7);
    EXPECT_NE(std::string(static_cast<char*>(Item(kOldTime)->Variable)), "");
    EXPECT_FALSE(Item(kPrevMarker)->Enabled);

    // Stepped past it, the window shows none again: the next marker from outside is shown.
    Next();
    EXPECT_EQ(std::string(OldText()), "- no marker -");
    Put(600, "second");
    EXPECT_EQ(Text(kOldMarkerIndex), "2 of 2");
    EXPECT_EQ(std::string(OldText()), "second");
    Previous();
    EXPECT_EQ(std::string(OldText()), "Client marker");
  }
}

TEST_F(MarkerDialogTest, WithoutAFileAddingFailsWithTheMarkerModulesMessage) {
  Close_IOBytes(tree.DataFile);
  int32_t index = 0;
  char error[128] = {};
  EXPECT_FALSE(AddMarker_MarkerDialog(0, 0, 10, "x", 0, index, error, 127));
  EXPECT_EQ(std::string(error), "Markers: adding failed, no file open");
  Reset_MarkerDialog();
  EXPECT_EQ(std::string(OldText()), "- no marker -");
  for (int32_t i = kNewMarker; i <= kNewText; ++i) EXPECT_FALSE(Item(i)->Enabled) << i;
  Add();
  EXPECT_TRUE(Shown("Markers: adding failed, no file open"));
}

TEST_F(MarkerDialogTest, JumpsBetweenMarkersAndSweeps) {
  SeriesRecord* series = AddSeries("IV", 3);
  ShowAll();
  // Sweeps of 0.1 s starting at 1000, 1010 and 1020 on a page width of 0.02 s.
  series->PageWidth = 0.02;
  for (int32_t k = 1; k <= 3; ++k) {
    auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, k));
    sweep->Time = 1000 + 10.0 * (k - 1);
    for (int32_t j = 1; j <= 2; ++j) Assign_Strings(Trace(sweep, j)->XUnit, "s");
  }
  Put(1010 + 0.05, "in second");  // 2.5 page widths after the sweep's start
  Put(1020, "at third");
  Put(2000, "late");
  Put(990, "early");
  qm::markers::Select(1);
  ShowSweep();
  EXPECT_EQ(tree.CurrSweep, Get_Tree(series, 2));
  EXPECT_NEAR(State_Display.PageNumber, 3.4, 1e-9);
  qm::markers::Select(2);
  ShowSweep();
  EXPECT_EQ(tree.CurrSweep, Get_Tree(series, 3));
  EXPECT_NEAR(State_Display.PageNumber, 1, 1e-9);
  qm::markers::Select(3);
  ShowSweep();
  EXPECT_EQ(tree.CurrSweep, Get_Tree(series, 3));
  EXPECT_TRUE(Shown("No matching sweep found."));

  // Sweep 1 has no marker in its span: the nearest before it is shown.
  qm::markers::Select(3);
  NewSelection_TreeProcs(Get_Tree(series, 1), true);
  ShowMarker();
  EXPECT_EQ(std::string(OldText()), "early");
  EXPECT_EQ(Selected(), 0);
}

// "Write to Notebook" and "Copy" give one line per marker in time order, the same lines; a
// second copy replaces the first.
TEST_F(MarkerDialogTest, ListingAndCopyingGiveOneLinePerMarkerInTimeOrder) {
  qm::console_record::Clear();
  List();
  EXPECT_NE(qm::console_record::Text().find("There are no markers."), std::string::npos);

  Put(2000, "wash");
  Put(1000, "drug on");
  char first[256] = {}, second[256] = {};
  ASSERT_TRUE(GetMarkerText_MarkerProcs(0, first));
  ASSERT_TRUE(GetMarkerText_MarkerProcs(1, second));
  EXPECT_NE(std::string(first).find("marker[0] drug on"), std::string::npos) << first;
  qm::console_record::Clear();
  List();
  const std::string listed = qm::console_record::Text();
  const size_t count = listed.find("Number of markers = 2");
  const size_t a = listed.find(first), b = listed.find(second);
  ASSERT_NE(count, std::string::npos) << listed;
  ASSERT_NE(a, std::string::npos) << listed;
  ASSERT_NE(b, std::string::npos) << listed;
  EXPECT_LT(count, a);
  EXPECT_LT(a, b);

  for (int pass = 0; pass < 2; ++pass) {
    Copy();
    std::vector<uint8_t> data;
    ASSERT_EQ(qm::platform::GetClipboardFlavor(qm::platform::kFlavorText, data),
              qm::platform::kClipboardOk);
    std::string text(data.begin(), data.end());
    while (!text.empty() && (text.back() == '\r' || text.back() == 0)) text.pop_back();
    EXPECT_EQ(text, std::string(first) + "\r" + second) << pass;
  }
}

// "From Sweep" puts the selected sweep's start into the time field; adding stamps that time
// whole, to the fraction of a second, so the marker lies at its sweep and not before it. A text
// typed over it is read as typed.
TEST_F(MarkerDialogTest, FromSweepTakesTheSelectedSweepsTime) {
  SeriesRecord* series = AddSeries("IV", 2);
  ShowAll();
  auto* first = static_cast<SweepRecord*>(Get_Tree(series, 1));
  auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, 2));
  first->Time = Midnight_RealTime() - 3 * 86400 + 4000.007;
  sweep->Time = Midnight_RealTime() - 3 * 86400 + 4000.749;
  NewSelection_TreeProcs(sweep, true);
  FromSweep();
  char expected[80] = {};
  ToAltDate_RealTime(sweep->Time, expected, true, false);
  EXPECT_EQ(NewTime(), std::string(expected));
  Add();
  ASSERT_EQ(GetEntries_MarkerProcs(), 1);
  EXPECT_EQ(TimeOf(0), sweep->Time);
  EXPECT_EQ(NewTime(), "");
  qm::markers::Select(0);
  ShowSweep();
  EXPECT_EQ(tree.CurrSweep, sweep);

  FromSweep();
  char typed[80] = {};
  ToAltDate_RealTime(first->Time, typed, true, true);
  SetNew("typed", typed);
  Add();
  ASSERT_EQ(GetEntries_MarkerProcs(), 2);
  EXPECT_NEAR(TimeOf(0), first->Time, 0.0005);
  EXPECT_EQ(MarkerText(0), "typed");
}

// A time whose fields lie outside a day's range is refused with the cause, whether typed for a
// new marker or for the one shown; nothing is added or moved.
TEST_F(MarkerDialogTest, ATimeOutsideADayIsRefusedWithTheCause) {
  SetNew("late", "25:61:00");
  Add();
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  EXPECT_TRUE(Shown("\"25:61:00\""))
      << (qm::AlertsShown().empty() ? "" : qm::AlertsShown().back());
  EXPECT_EQ(NewTime(), "25:61:00");

  Put(1000, "shown");
  qm::markers::Select(0);
  qm::AlertsShown().clear();
  TypeOldTime("31-Feb-2024 10:00:00");
  EXPECT_TRUE(Shown("\"31-Feb-2024 10:00:00\""))
      << (qm::AlertsShown().empty() ? "" : qm::AlertsShown().back());
  EXPECT_EQ(TimeOf(0), 1000);
}

// A time typed into the shown marker's Time field and ended with Return moves the marker to that
// time, in time order, and the window goes on showing it; the tree file holds the move. A field
// left as shown changes nothing, and a read-only file refuses the change.
TEST_F(MarkerDialogTest, TheShownMarkersTimeFieldMovesTheMarker) {
  for (double t : {Midnight_RealTime() + 3600, Midnight_RealTime() + 7200,
                   Midnight_RealTime() + 10800})
    Put(t + 0.25, ("at " + std::to_string(int((t - Midnight_RealTime()) / 3600))).c_str());
  qm::markers::Select(2);
  ASSERT_EQ(std::string(OldText()), "at 3");
  DialogItem* time = Item(kOldTime);
  EXPECT_EQ(time->Kind, kEditTextItem);

  // Unchanged: the marker keeps its time to the fraction.
  Finished();
  time->ExecuteProc();
  EXPECT_EQ(TimeOf(2), Midnight_RealTime() + 10800.25);

  TypeOldTime("00:30:00.5");
  ASSERT_EQ(GetEntries_MarkerProcs(), 3);
  EXPECT_EQ(MarkerText(0), "at 3");
  EXPECT_NEAR(TimeOf(0), Midnight_RealTime() + 1800.5, 1e-6);
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(std::string(OldText()), "at 3");
  EXPECT_EQ(Text(kOldMarkerIndex), "1 of 3");
  EXPECT_EQ(MarkerText(1), "at 1");
  EXPECT_EQ(MarkerText(2), "at 2");

  tree.Writable = false;
  TypeOldTime("05:00:00");
  EXPECT_TRUE(Shown("Data file cannot be modified: It is \"read-only\"."));
  EXPECT_NEAR(TimeOf(0), Midnight_RealTime() + 1800.5, 1e-6);
  EXPECT_EQ(MarkerText(0), "at 3");
}

// The window as drawn, against the picture it was checked by eye with.
TEST_F(MarkerDialogTest, TheWindowLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  Put(3600.0 * 24 * 365 * 30 + 3723, "drug applied");
  qm::markers::Select(0);
  Assign_Strings(NewText(), 79, "wash", 3);
  Update_ModDialog(&Dialog_MarkerDialog);
  qm::test::HoldWindowForEyes();
  const std::string drawn = rig.dir.file("Markers.png");
  ASSERT_TRUE(Dialog_MarkerDialog.GraphWin->window->savePng(drawn));
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/Markers.png";
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    ASSERT_TRUE(Dialog_MarkerDialog.GraphWin->window->savePng(out));
    GTEST_SKIP() << "reference written to " << out;
  }
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

}  // namespace
