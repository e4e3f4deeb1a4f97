#include "ModDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "DialogTestRig.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "TermIO.h"
#include "Windows.h"

namespace qp = qm::platform;

namespace {

using qm::test::DialogTestRig;
using qm::test::TestDialog;

class ModDialogTest : public ::testing::Test {
 protected:
  DialogTestRig rig;
};

// Pixels hold 8 bits per component.
bool Same8(qp::Color16 a, qp::Color16 b) {
  return a.red >> 8 == b.red >> 8 && a.green >> 8 == b.green >> 8 && a.blue >> 8 == b.blue >> 8;
}

std::vector<DialogRecord*> Chain() {
  std::vector<DialogRecord*> all;
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    all.push_back(d);
  return all;
}

TEST_F(ModDialogTest, PredicatesDecideVisibilityAndCommandKeys) {
  TestDialog t;
  ASSERT_TRUE(t.Describe("Keys"));
  ASSERT_TRUE(t.Open(false));
  DialogRecord* d = &t.record;
  DialogItem& ok = t.Item(1);

  // Panes: with pane 0 everything shows; with pane 2 only panes 0 and 2.
  t.Item(2).Pane = 1;
  t.Item(3).Pane = 2;
  EXPECT_TRUE(IsVisible_ModDialog(d, 2));
  d->ActivePane = 2;
  EXPECT_FALSE(IsVisible_ModDialog(d, 2));
  EXPECT_TRUE(IsVisible_ModDialog(d, 3));
  EXPECT_TRUE(IsVisible_ModDialog(d, 1));
  d->ActivePane = 0;
  // Moved off to the left, or hidden for a while: invisible.
  t.Item(4).ItemRect.right = 0;
  EXPECT_FALSE(IsVisible_ModDialog(d, 4));
  t.Item(5).TempHidden = true;
  EXPECT_FALSE(IsVisible_ModDialog(d, 5));
  EXPECT_FALSE(IsVisible_ModDialog(d, 0));
  EXPECT_FALSE(IsVisible_ModDialog(d, 6));

  // An item needing access level 1 is disabled at level 0 whatever its flag.
  ok.AccessLevel = 1;
  EXPECT_FALSE(IsEnabled_50(d, 1));
  MinAccessLevel_ModDialogTools = 1;
  EXPECT_TRUE(IsEnabled_50(d, 1));
  EXPECT_TRUE(IsExecutable_51(d, 1));
  ok.AccessLevel = 0;
  MinAccessLevel_ModDialogTools = 0;

  struct Case {
    KeyCode itemKey;
    char itemChar;
    ModifierSet itemModifiers;
    bool any;
    KeyCode key;
    uint8_t character;
    ModifierSet modifiers;
    bool match;
  };
  const Case cases[] = {
      {2, 'a', 1, false, 2, 'a', 1, true},
      {2, 'a', 1, false, 2, 'a', 1 + 32, true},   // only the low five bits count
      {2, 'a', 1, false, 2, 'A', 1, false},       // exact character
      {2, 'a', 1, false, 2, 'a', 1 + 2, false},   // other modifiers
      {2, 'A', 0, true, 2, 'a', 1, true},         // any modifiers: command-a
      {2, 'A', 0, true, 2, 'A', 1 + 2, true},
      {17, 0, 0, true, 17, 0, 8, true},           // a non-character key with any modifiers
      {17, 0, 0, false, 17, 0, 8, false},
      {1, 0, 0, false, 1, 0, 0, false},           // code 1 is no key
      {0, 0, 0, false, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    ok.CmdKey = c.itemKey;
    ok.CmdChar = c.itemChar;
    ok.CmdModifiers = c.itemModifiers;
    ok.AnyModifiers = c.any;
    EXPECT_EQ(CommandKeyMatches_ModDialog(d, 1, c.key, c.character, c.modifiers), c.match)
        << int(c.itemKey) << " " << c.itemChar << " " << int(c.modifiers);
  }
  // A hidden item never answers its key.
  ok.CmdKey = 2;
  ok.CmdChar = 'q';
  ok.CmdModifiers = 0;
  ok.AnyModifiers = false;
  EXPECT_TRUE(CommandKeyMatches_ModDialog(d, 1, 2, 'q', 0));
  ok.Visible = false;
  EXPECT_FALSE(CommandKeyMatches_ModDialog(d, 1, 2, 'q', 0));
}

TEST_F(ModDialogTest, CreationChainAndShutdown) {
  TestDialog a, b;
  ASSERT_TRUE(a.Describe("Alpha", 100, 300, 220, 110));
  ASSERT_TRUE(a.Open(true, false, 0, true, false, "Alpha"));
  ASSERT_TRUE(b.Describe("Beta", 400, 300, 220, 110));
  ASSERT_TRUE(b.Open(false, false, 3, false, false, "Beta"));
  EXPECT_EQ(Chain(), (std::vector<DialogRecord*>{&b.record, &a.record}));
  EXPECT_EQ(b.record.Prev, &RootDialog_ModDialogTools);
  EXPECT_EQ(a.record.Prev, &b.record);
  EXPECT_EQ(DialogPtr_ModDialog, &b.record);
  EXPECT_TRUE(a.record.Open && a.record.Shown);
  EXPECT_FALSE(b.record.Shown);
  EXPECT_EQ(std::string(a.record.Signature, 8), std::string("DIAL\0\0\0\0", 8));
  EXPECT_TRUE(a.record.Zoomable);
  EXPECT_FALSE(b.record.Zoomable);  // style 3: a plain box
  EXPECT_EQ(a.record.MacWindow->title(), "Alpha");
  EXPECT_EQ(a.record.MacWindow->owner(), &a.record);
  EXPECT_STREQ(a.record.WindowName, "Alpha");
  // The window stands where its layout units say; item 0 spans its content area.
  const qp::Rect c = a.record.MacWindow->contentRect();
  EXPECT_EQ(c, qp::MakeRect(100, 190, 320, 300));
  const Rect& t = a.Item(0).ItemRect;
  EXPECT_EQ(t.top, 0);
  EXPECT_EQ(t.right, 220);
  EXPECT_EQ(t.bottom, 110);
  EXPECT_EQ(a.record.IconPlace.right - a.record.IconPlace.left, 136);
  // Kind defaults at creation: procedures, types and bindings.
  EXPECT_EQ(a.Item(3).Variable, a.Item(3).Text);
  EXPECT_EQ(a.Item(3).ValueType, kStringValue);
  EXPECT_EQ(a.Item(1).KindPart.Caption, a.Item(1).Text);
  EXPECT_EQ(a.Item(4).ValueType, kLongRealValue);
  EXPECT_GT(a.Item(5).Baseline, 0);
  EXPECT_EQ(a.Item(5).TextOffset, 3);

  // A second Initialize re-runs the description and makes no second window.
  qp::Window* window = a.record.MacWindow;
  ASSERT_TRUE(a.Open());
  EXPECT_EQ(a.fills, 2);
  EXPECT_EQ(a.record.MacWindow, window);
  EXPECT_EQ(Chain().size(), 2u);

  Shutdown_ModDialog(&b.record);
  EXPECT_EQ(Chain(), (std::vector<DialogRecord*>{&a.record}));
  EXPECT_EQ(a.record.Prev, &RootDialog_ModDialogTools);
  EXPECT_FALSE(b.record.Open);
  EXPECT_EQ(b.record.ItemHeap, nullptr);
  EXPECT_EQ(b.items[1], nullptr);
  EXPECT_EQ(Lookup_Buffer("BetaDialBuffer"), nullptr);
  EXPECT_EQ(DialogPtr_ModDialog, &a.record);
  EXPECT_TRUE(b.Describe("Beta"));  // the record can be described again
  Shutdown_ModDialog(&a.record);
  EXPECT_EQ(DialogPtr_ModDialog, &RootDialog_ModDialogTools);
  EXPECT_TRUE(Chain().empty());
}

TEST_F(ModDialogTest, ClosedDialogsAnswerWithNothing) {
  TestDialog t;
  ASSERT_TRUE(t.Describe("Closed"));
  DialogRecord* d = &t.record;
  d->Shown = d->Drawable = true;
  Show_ModDialog(d);
  EXPECT_FALSE(d->Shown || d->Drawable);
  EXPECT_TRUE(BringToFront_ModDialog(d));
  EXPECT_FALSE(d->Shown);
  int32_t top = 1, left = 1, height = 1, width = 1;
  GetWindowPos_ModDialog(d, top, left, height, width);
  EXPECT_EQ(top + left + height + width, 0);
  int16_t l = 7, tp = 7, w = 7, h = 7;
  GetDialogPosition_ModDialogUt(d, l, tp, w, h);
  EXPECT_EQ(l + tp + w + h, 28);
  EXPECT_FALSE(Close_ModDialog(d));
  EXPECT_FALSE(DoBroadcast_ModDialog(2));  // no open dialog
}

TEST_F(ModDialogTest, PlacementIconizingAndTitles) {
  ScreenFactor_MacEnv = 1.25;
  TestDialog t;
  ASSERT_TRUE(t.Describe("Place", 100, 300, 200, 100));
  ASSERT_TRUE(t.Open());
  DialogRecord* d = &t.record;
  int32_t top, left, height, width;
  GetWindowPos_ModDialog(d, top, left, height, width);
  EXPECT_EQ(width, 250);
  EXPECT_EQ(height, 125);
  // A height alone keeps place and width; it is given in layout units.
  SetWindowPos_ModDialog(d, 0, 0, 300, 0);
  int32_t top2, left2, height2, width2;
  GetWindowPos_ModDialog(d, top2, left2, height2, width2);
  EXPECT_EQ(top2, top);
  EXPECT_EQ(left2, left);
  EXPECT_EQ(width2, width);
  EXPECT_EQ(height2, 375);
  int16_t l, tp, w, h;
  GetDialogPosition_ModDialogUt(d, l, tp, w, h);
  EXPECT_EQ(l, 100);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 300);

  // Iconizing with an empty iconized placement takes the window's, 136 wide and 1 high.
  d->IconPlace = WindowParameters{};
  SetWindowPos_ModDialog(d, 10, 0, 0, 0);  // 12.5 -> 13 pixels from the top of the screen
  Iconize_ModDialog(d);
  EXPECT_TRUE(d->Iconized);
  EXPECT_FALSE(d->Drawable);
  const qp::Rect icon = d->MacWindow->contentRect();
  EXPECT_EQ(icon.width(), 136);
  EXPECT_EQ(icon.height(), 1);
  EXPECT_EQ(icon.top, 38);
  EXPECT_EQ(icon.left, left);
  Unpack_ModDialog(d);
  EXPECT_FALSE(d->Iconized);
  EXPECT_EQ(d->MacWindow->contentRect().height(), 375);

  // The title shows the ID name only while iconized.
  SetTitle_ModDialog(d, "Settings");
  EXPECT_EQ(d->MacWindow->title(), "Settings");
  Iconize_ModDialog(d);
  EXPECT_EQ(d->MacWindow->title(), "Place");
  Unpack_ModDialog(d);
  EXPECT_EQ(d->MacWindow->title(), "Settings");
}

TEST_F(ModDialogTest, ZoomRectangleAndVisibleItems) {
  TestDialog t;
  ASSERT_TRUE(t.Describe("Zoom", 100, 300, 220, 110));
  ASSERT_TRUE(t.Open());
  DialogRecord* d = &t.record;
  // All zero: the main screen below the menu bar, inset 4 at the sides, 17 above, 6 below.
  const qp::Rect s = qp::MainScreenRect();
  SetMaxZoom_ModDialogUt(d, 0, 0, 0, 0, false, false);
  Rect content{};
  DoZoom_ModWindow(d->GraphWin, content, true, false);
  EXPECT_EQ(d->MacWindow->contentRect(),
            qp::MakeRect(s.left + 5, s.top + MenuBarHeight_ModWindow() + 20, s.right - 5,
                         s.bottom - 7));
  DoZoom_ModWindow(d->GraphWin, content, false, false);
  EXPECT_EQ(d->MacWindow->contentRect(), qp::MakeRect(100, 190, 320, 300));
  ScreenFactor_MacEnv = 2.0;
  SetMaxZoom_ModDialogUt(d, 10, 0, 150, 0, true, false);
  DoZoom_ModWindow(d->GraphWin, content, true, false);
  EXPECT_EQ(d->MacWindow->contentRect().left, 20);
  EXPECT_EQ(d->MacWindow->contentRect().width(), 300);
  DoZoom_ModWindow(d->GraphWin, content, false, false);
  ScreenFactor_MacEnv = 1.0;

  EXPECT_TRUE(ItemFullyVisible_ModDialog(d, 1));
  EXPECT_TRUE(ItemFullyVisible_ModDialog(d, 0));
  t.Item(5).ItemRect.right = 400;  // beyond the window's right edge
  EXPECT_FALSE(ItemFullyVisible_ModDialog(d, 5));
  qp::Point local;
  EXPECT_TRUE(PointVisible_ModDialog(d, qp::Point{110, 200}, local));
  EXPECT_EQ(local, (qp::Point{10, 10}));
  EXPECT_FALSE(PointVisible_ModDialog(d, qp::Point{90, 200}, local));
  Hide_ModDialog(d);
  EXPECT_FALSE(ItemFullyVisible_ModDialog(d, 1));
  EXPECT_FALSE(PointVisible_ModDialog(d, qp::Point{110, 200}, local));
}

// Each item's rectangle, baseline and text offset after creation at a screen factor.
std::vector<int> Geometry(double factor) {
  DialogTestRig rig;
  ScreenFactor_MacEnv = factor;
  TestDialog t;
  EXPECT_TRUE(t.Describe("Scaled"));
  EXPECT_TRUE(t.Open(false));
  std::vector<int> g;
  for (int i = 1; i <= TestDialog::kCount; ++i) {
    const DialogItem& it = t.Item(i);
    g.insert(g.end(), {it.ItemRect.left, it.ItemRect.top, it.ItemRect.right, it.ItemRect.bottom,
                       it.Baseline, it.TextOffset});
  }
  const BoxGeometry& b = t.Item(2).KindPart.Boxes;
  g.insert(g.end(), {b.Box.left, b.Box.right, b.Pitch, b.LabelOffset});
  return g;
}

TEST(DialogScreenFactor, OnlyAFactorBeyondOnePercentScales) {
  const std::vector<int> plain = Geometry(1.0);
  EXPECT_EQ(Geometry(1.005), plain);
  const std::vector<int> bigger = Geometry(1.5);
  ASSERT_EQ(bigger.size(), plain.size());
  // Every rectangle edge and every baseline (centred in the scaled height) moves.
  for (size_t i = 0; i < 30; ++i)
    if (i % 6 != 5) {
      EXPECT_NE(bigger[i], plain[i]) << i;
    }
  // Item 2 (check box): left 80, top 10 and width 90 become 120, 15 and 135; its text
  // offset 3 becomes 5 and its box pitch 14 becomes 21.
  EXPECT_EQ(bigger[6], 120);
  EXPECT_EQ(bigger[7], 15);
  EXPECT_EQ(bigger[8], 255);
  EXPECT_EQ(plain[11], 3);
  EXPECT_EQ(bigger[11], 5);
  EXPECT_EQ(bigger[32], 21);
  EXPECT_EQ(Geometry(1.02)[6], 82);
}

TEST_F(ModDialogTest, CombinedNamesAreCompactedAndCheckedForClashes) {
  CombinedNames_MacEnv = true;
  TestDialog a, b, blank;
  ASSERT_TRUE(a.Describe("Osc Main"));
  ASSERT_TRUE(a.Open(false));
  EXPECT_STREQ(a.record.IDName, "OscMain");
  EXPECT_STREQ(a.Item(1).IDName, "OscMain_OK");
  qm::console_record::Clear();
  ASSERT_TRUE(b.Describe("Osc:Main;"));
  ASSERT_TRUE(b.Open(false));
  const std::vector<std::string> want = {"OscMain is already taken: ", "   OscMain"};
  EXPECT_EQ(qm::console_record::Lines(), want);

  qm::console_record::Clear();
  qm::AlertsShown().clear();
  ASSERT_TRUE(blank.Describe("   "));
  ASSERT_TRUE(blank.Open(false));  // still created
  ASSERT_FALSE(qm::console_record::Lines().empty());
  EXPECT_EQ(qm::console_record::Lines()[0], "Empty dialog name!");
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Empty dialog name!");
}

TEST_F(ModDialogTest, WindowNamesWithoutCombinedNames) {
  TestDialog a, b;
  ASSERT_TRUE(a.Describe("Alpha"));
  ASSERT_TRUE(a.Open(false, false, 0, false, false, "Pulse"));
  qm::console_record::Clear();
  qm::AlertsShown().clear();
  ASSERT_TRUE(b.Describe("Beta"));
  ASSERT_TRUE(b.Open(false, false, 0, false, false, "pulse it"));
  EXPECT_EQ(qm::AlertsShown(), (std::vector<std::string>{"Illegal dialog name!"}));
  ASSERT_FALSE(qm::console_record::Lines().empty());
  EXPECT_EQ(qm::console_record::Lines()[0],
            "Beta -> ID-name \"pulse it\" should not contain quotes or spaces!");
  qm::console_record::Clear();
  TestDialog c;
  ASSERT_TRUE(c.Describe("Gamma"));
  ASSERT_TRUE(c.Open(false, false, 0, false, false, "PULSE"));
  const std::vector<std::string> want = {"ID-name \"PULSE\" (Gamma)", " is already taken: ",
                                         "   pulse it -> Beta", "   Pulse -> Alpha"};
  EXPECT_EQ(qm::console_record::Lines(), want);
}

std::vector<std::string> broadcastLog;
bool BroadcastA(int32_t message) {
  broadcastLog.push_back("A" + std::to_string(message));
  return true;
}
bool BroadcastB(int32_t message) {
  broadcastLog.push_back("B" + std::to_string(message));
  return DialogPtr_ModDialog->ItemCount != TestDialog::kCount;  // FALSE: ends the walk
}

TEST_F(ModDialogTest, BroadcastVisitsNewestFirstUntilOneRefuses) {
  TestDialog a, b;
  ASSERT_TRUE(a.Describe("A"));
  ASSERT_TRUE(a.Open(false));
  ASSERT_TRUE(b.Describe("B"));
  ASSERT_TRUE(b.Open(false));
  a.record.Procs.Broadcast = BroadcastA;
  b.record.Procs.Broadcast = BroadcastA;
  broadcastLog.clear();
  EXPECT_FALSE(DoBroadcast_ModDialog(3));
  EXPECT_EQ(broadcastLog.size(), 2u);
  b.record.Procs.Broadcast = BroadcastB;
  broadcastLog.clear();
  EXPECT_TRUE(DoBroadcast_ModDialog(2));
  EXPECT_EQ(broadcastLog, (std::vector<std::string>{"B2"}));
}

TEST_F(ModDialogTest, UpdateClearsOnlyColouredWindowsAndDrawsTheItems) {
  TestDialog t;
  ASSERT_TRUE(t.Describe("Paint"));
  ASSERT_TRUE(t.Open());
  DialogRecord* d = &t.record;
  qp::DrawPort& port = *d->GraphWin->window;
  // A mark in an empty corner survives the redraw of a white dialog.
  port.setForeColor(qp::Color16{0, 0, 65535});
  port.rect(qp::ShapeVerb::Paint, qp::MakeRect(200, 100, 210, 108));
  Update_ModDialog(d);
  EXPECT_TRUE(d->Drawable);
  EXPECT_FALSE(d->NeedsUpdate);  // flushed
  EXPECT_EQ(port.pixel(205, 104), (qp::Color16{0, 0, 65535}));
  // The button's frame lies on its rectangle (left 10, top 10, right 70, bottom 30).
  EXPECT_EQ(port.pixel(40, 10), qp::kBlack16);
  EXPECT_EQ(port.pixel(10, 20), qp::kBlack16);

  d->Items[0]->Background = RGBColor{60000, 60000, 40000};
  Update_ModDialog(d);
  EXPECT_TRUE(Same8(port.pixel(205, 104), qp::Color16{60000, 60000, 40000}));
  EXPECT_EQ(port.pixel(40, 10), qp::kBlack16);
}

TEST_F(ModDialogTest, DialogsComeToTheFrontBehindOneThatStaysInFront) {
  TestDialog keeper, other;
  ASSERT_TRUE(keeper.Describe("Keeper", 50, 300));
  ASSERT_TRUE(keeper.Open(true, false, 0, true, true));
  ASSERT_TRUE(other.Describe("Other", 400, 300));
  ASSERT_TRUE(other.Open(false, false, 0, false, false));
  DialogRecord* front = nullptr;
  ASSERT_TRUE(FrontDialog_ModDialog(front));
  EXPECT_EQ(front, &keeper.record);
  EXPECT_TRUE(IsFrontOnly_ModDialog());
  EXPECT_TRUE(BringToFront_ModDialog(&other.record));
  EXPECT_TRUE(other.record.Shown);
  EXPECT_EQ(qp::Window::front(), keeper.record.MacWindow);
  const std::vector<qp::Window*> order = qp::Window::all();
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], keeper.record.MacWindow);
  EXPECT_EQ(order[1], other.record.MacWindow);
  // Without a dialog that stays in front, it comes to the very front.
  keeper.record.StaysInFront = false;
  BringToFront_ModDialog(&other.record);
  EXPECT_EQ(qp::Window::front(), other.record.MacWindow);
}

bool refuseClose = false;
int32_t recorded = -1;
bool CloseCallback(int32_t) { return !refuseClose; }
void Record(DialogRecord*, int32_t item) { recorded = item; }

TEST_F(ModDialogTest, PanesAndClosing) {
  TestDialog t;
  ASSERT_TRUE(t.Describe("Panes"));
  ASSERT_TRUE(t.Open(false));
  DialogRecord* d = &t.record;
  // Item 1 as a pane rider of pane 2, item 2 of pane 1 and selected.
  t.Item(1).Kind = kPaneItem;
  t.Item(2).Kind = kPaneItem;
  t.Item(1).OwnedPane = 2;
  t.Item(2).OwnedPane = 1;
  bool first = false, second = true;
  t.Item(1).Variable = &first;
  t.Item(2).Variable = &second;
  SetActivePane_ModDialog(d, 1);
  EXPECT_EQ(d->ActivePane, 2);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);

  d->Procs.Close = CloseCallback;
  RecordProc_ModDialogTools = Record;
  refuseClose = true;
  recorded = -1;
  EXPECT_FALSE(Close_ModDialog(d));
  EXPECT_EQ(recorded, -1);
  refuseClose = false;
  d->Active = true;
  EXPECT_TRUE(Close_ModDialog(d));
  EXPECT_FALSE(d->Active);
  EXPECT_EQ(recorded, 0);
  EXPECT_TRUE(d->Open);  // the owner decides what closing does
}

}  // namespace

// A dialog whose window the screen cannot hold (its place kept from a larger screen) keeps its
// whole layout as the window's content: the window shows what the screen has room for and
// scrolls to the rest, so that its lowest item comes within reach. A dialog whose items were
// laid out for a smaller window than it was described with needs no more than that window.
TEST(DialogOnASmallScreen, AWindowTooTallForTheScreenScrollsToItsLowestItem) {
  DialogTestRig rig;
  const qp::Rect screen = qp::MainScreenRect();
  const int16_t tall = int16_t(screen.height() + 100);
  qm::test::SpecDialog layout({{kButtonItem, "Top", "Top", 10, 30, 80, 20},
                               {kButtonItem, "Bottom", "Bottom", 10, int16_t(tall - 2), 80, 20}});
  ASSERT_TRUE(layout.Open("Tall", 320, tall));
  qp::Window* w = layout.record.MacWindow;
  const qp::Rect content = w->contentRect(), shown = w->shownRect();
  EXPECT_EQ(content.height(), tall);
  EXPECT_EQ(content.width(), 320);
  EXPECT_LE(shown.bottom, screen.bottom);
  EXPECT_LT(shown.height(), tall);
  const DialogItem* frame = qm::dialog::ItemOf(&layout.record, 0, true);
  EXPECT_EQ(frame->ItemRect.bottom - frame->ItemRect.top, tall) << "the dialog's own extent";
  // Scrolled to the bottom, the lowest item shows whole.
  w->scrollTo(qp::Point{0, tall});
  const qp::Rect moved = w->contentRect();
  const Rect& r = layout.Item(2).ItemRect;
  const qp::Rect now = w->shownRect();
  EXPECT_GE(moved.top + r.top, now.top);
  EXPECT_LE(moved.top + r.bottom, now.bottom);

  qm::test::SpecDialog compact({{kButtonItem, "Only", "Only", 10, 200, 80, 20}});
  ASSERT_TRUE(compact.Open("Compact", 320, tall));
  EXPECT_EQ(compact.record.MacWindow->contentRect(), compact.record.MacWindow->shownRect());
  EXPECT_LT(compact.record.MacWindow->contentRect().height(), tall);
}
