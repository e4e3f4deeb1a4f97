// The "Function Type" and "Scale Properties" windows of the Analysis window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AnalysisWindowFixture.h"
#include "DrawPort.h"
#include "HoldWindow.h"
#include "MacroItem.h"
#include "OnlineFunction.h"
#include "OnlineScale.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"
#include "Windows.h"

namespace {

namespace pf = qm::platform;
namespace qp = qm::platform;
using qm::test::Function;

// "Done" and "Cancel" have the same item numbers in both dialogs tested here, so these constants
// serve the kind chooser and the scale window alike.
constexpr int32_t kDone = 1, kCancel = 2;
// A kind's button is numbered three above the kind: kind 10 is item 13, and kind 0 would be item
// 3, just past "Done" and "Cancel".
int32_t KindItem(uint8_t kind) { return kind + 3; }

class OnlineKindScaleTest : public qm::test::AnalysisWindowFixture {
 protected:
  void SetUp() override {
    AnalysisWindowFixture::SetUp();
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override {
    pf::ResetResponder();
    AnalysisWindowFixture::TearDown();
  }
  // Acts on an item as a click would, but through macro playback: the dialog is made the current
  // one, the item's present value is stored, then the new value is played back and the item's
  // procedure runs. Only the first byte of the value is set, which is enough for buttons and check
  // boxes; an item with a wider value needs its own MacroItem.
  void Change(DialogRecord* d, int32_t item, uint8_t byte = 0) {
    DialogPtr_ModDialog = d;
    StoreItemValue_ModDialog(d, item, d->LastAction, false);
    MacroItem action{};
    action.ItemNumber = int16_t(item);
    action.Value.Bytes[0] = byte;
    PlaybackItem_ModDialog(d, action, true);
  }
  void Kind(int32_t item) { Change(&Dialog_OnlineFunction, item, 1); }
  int16_t Width(DialogRecord* d) {
    int16_t left = 0, top = 0, width = 0, height = 0;
    GetDialogPosition_ModDialogUt(d, left, top, width, height);
    return width;
  }
  // Compares the whole record byte for byte, so the tail of a string field behind its terminator
  // counts too. A restore that merely set the visible fields again could fail here.
  static bool Same(const AnalysisFunctionRecord& a, const AnalysisFunctionRecord& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  // Looks function 1 up in the tree at each call, so no pointer is held across a step that adds,
  // deletes or rewrites functions. Tree entries count from 1.
  AnalysisFunctionRecord* First() { return static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 1)); }
};

// ---- Function Type -----------------------------------------------------------------------------

TEST_F(OnlineKindScaleTest, TheKindChooserIsAsWideAsItsColumns) {
  for (ProgramKind kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(int(kind));
    ProgramKind_StimBase = kind;
    ASSERT_TRUE(InitDialog_OnlineFunction());
    // A chooser wider than the screen is shown as wide as the screen, and scrolls to its
    // last buttons.
    const int wide = kind <= 1 ? 837 : 719;
    const int screen = qm::platform::MainScreenRect().width();
    const qm::platform::Window* w = Dialog_OnlineFunction.MacWindow;
    ASSERT_NE(w, nullptr);
    // On a screen 800 wide, the 837 of program kinds 0 and 1 is cut to 800 while the dialog itself
    // stays wider than the screen; the 719 of kinds 2 and 3 fits and is shown in full.
    EXPECT_EQ(w->shownRect().width(), std::min(wide, screen));
    if (wide <= screen) {
      EXPECT_EQ(Width(&Dialog_OnlineFunction), wide);
    } else {
      EXPECT_GT(Width(&Dialog_OnlineFunction), screen);
      int32_t right = 0;
      // Finds the rightmost edge among the items that are defined and visible; undefined numbers
      // and hidden items must not widen the result.
      for (int32_t i = 1; i <= Dialog_OnlineFunction.ItemCount; ++i) {
        const DialogItem* it = qm::dialog::ItemOf(&Dialog_OnlineFunction, i);
        if (it != nullptr && it->Kind != kNotKnownItem && it->Visible)
          right = std::max<int32_t>(right, it->ItemRect.right);
      }
      EXPECT_LE(right, w->contentRect().width()) << "every button within reach";
    }
    EXPECT_STREQ(Dialog_OnlineFunction.Items[0]->Text, "Function Type");
    const DialogItem* none = qm::dialog::ItemOf(&Dialog_OnlineFunction, KindItem(69));
    EXPECT_TRUE(!none || none->Kind == kNotKnownItem);  // kind 69 has no button
    const DialogItem* cslow = qm::dialog::ItemOf(&Dialog_OnlineFunction, KindItem(17));
    EXPECT_EQ(cslow && cslow->Kind != kNotKnownItem, kind <= 1);
    // Item 58 is the button of kind 55 by the offset in KindItem. Its label depends on the program
    // kind, and program kind 3 has no such button.
    const DialogItem* ocp = qm::dialog::ItemOf(&Dialog_OnlineFunction, 58);
    const bool defined = ocp && ocp->Kind != kNotKnownItem;
    EXPECT_EQ(defined, kind != 3);
    if (defined) {
      EXPECT_STREQ(ocp->Text, kind == 2 ? "OCP" : "Cell Potential");
    }
    // The dialog is taken down in each pass so that the next InitDialog_OnlineFunction lays it out
    // for the next program kind.
    Shutdown_OnlineFunction();
  }
}

TEST_F(OnlineKindScaleTest, AKindAppliesAtOnceAndCancelRestores) {
  Open();
  AnalysisFunctionRecord f = Function(8);
  // A bound and a name that differ from the defaults make both the reset by another kind and the
  // later restore visible.
  f.LeftBound = 0.3;
  Assign_Strings(f.UserName, "peak");
  Add(f);
  Add(Function(8));
  SetOnline_OnlineProcs();
  // A copy by value, taken after SetOnline_OnlineProcs and before the chooser opens. A pointer
  // would follow the edits and compare equal to itself.
  const AnalysisFunctionRecord opened = *First();
  SetFunctionKind_OnlineFunction(false);
  ASSERT_TRUE(Dialog_OnlineFunction.Shown);
  if (std::getenv("QM_HOLD_WINDOW")) qm::test::HoldWindowForEyes();

  // The choice is written to the function in the tree while the chooser is still open, without
  // waiting for "Done".
  Kind(KindItem(10));
  EXPECT_EQ(First()->Kind, 10);
  EXPECT_EQ(First()->LeftBound, 0.0);   // the kind's defaults
  EXPECT_EQ(First()->UserName[0], '\0');
  Kind(KindItem(8));  // its own kind again: as it was
  EXPECT_TRUE(Same(*First(), opened));
  Kind(KindItem(13));
  Change(&Dialog_OnlineFunction, kCancel);
  EXPECT_TRUE(Same(*First(), opened));
  EXPECT_TRUE(Dialog_OnlineFunction.ModalAborted);
  EXPECT_FALSE(Dialog_OnlineFunction.Shown);

  SetFunctionKind_OnlineFunction(false);
  Kind(KindItem(13));
  Change(&Dialog_OnlineFunction, kDone);
  EXPECT_EQ(First()->Kind, 13);
  EXPECT_FALSE(Dialog_OnlineFunction.ModalAborted);

  // A function made for the choice goes again on "Cancel".
  DoNewFunction_OnlineProcs();
  // The new function is already third in the tree while its kind is being chosen, so "Cancel" has
  // to delete it and not just restore a record.
  ASSERT_EQ(Entries_Tree(method), 3);
  ASSERT_TRUE(Dialog_OnlineFunction.Shown);
  Kind(KindItem(29));
  EXPECT_EQ(static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 3))->Kind, 29);
  Change(&Dialog_OnlineFunction, kCancel);
  EXPECT_EQ(Entries_Tree(method), 2);
}

// "Change" beside the function type, a kind and "Done": the Analysis window shows the items of
// the new kind only. A hidden item leaves nothing on the window where it stood.
TEST_F(OnlineKindScaleTest, ChangingTheKindShowsOnlyTheNewKindsItems) {
  using namespace qm::online;
  struct Case {
    uint8_t from, to;
    std::vector<int32_t> shown, hidden;
  };
  // The rows run in both directions: 7 to 10 must take "DoFit" and "Baseline" away, and 10 to 7
  // must bring them back. The same holds for the X trace items between 105 and 10.
  const Case cases[] = {
      {7, 10, {kYTrace, kCursorAnker}, {kDoFit, kBaseline, kXTraceScale, kXTraceH}},
      {105, 10, {kYTrace}, {kXTraceScale, kXTraceH, kDoFit, kBaseline}},
      {10, 7, {kDoFit, kBaseline}, {kXTraceScale, kXTraceH}},
      {10, 105, {kXTraceScale, kXTraceH}, {kDoFit, kBaseline}},
  };
  Open();
  qp::DrawPort& port = *Dialog_OnlineDialog.GraphWin->window;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    // Deleting entry 1 until none is left works because the remaining entries move up. The
    // function added next is then the one First() returns.
    while (Entries_Tree(method) > 0) {
      void* f = Get_Tree(method, 1);
      Delete_Tree(pool, f);
    }
    Add(Function(c.from));
    SetOnline_OnlineProcs();
    // The old kind's items must be drawn before the change, or there would be nothing for a hidden
    // item to leave behind.
    Update_ModDialog(&Dialog_OnlineDialog);
    Change(&Dialog_OnlineDialog, kChangeFuncKind);
    ASSERT_TRUE(Dialog_OnlineFunction.Shown);
    Kind(KindItem(c.to));
    Change(&Dialog_OnlineFunction, kDone);
    ASSERT_EQ(First()->Kind, c.to);
    for (int32_t i : c.shown) EXPECT_TRUE(Item(i)->Visible) << Item(i)->IDName;
    for (int32_t i : c.hidden) {
      EXPECT_FALSE(Item(i)->Visible) << Item(i)->IDName;
      // Where the hidden item stood, outside every shown item, only the background is left.
      const Rect& r = Item(i)->ItemRect;
      // Counts the pixels that differ from the one in the rectangle's top left corner, which
      // stands for the background.
      int32_t drawn = 0;
      for (int32_t v = r.top; v < r.bottom; ++v)
        for (int32_t h = r.left; h < r.right; ++h) {
          bool under = false;
          for (int32_t k = 1; k <= Dialog_OnlineDialog.ItemCount && !under; ++k) {
            const DialogItem* o = Item(k);
            const Rect& q = o->ItemRect;
            // Each shown item is widened by two pixels on every side, so what it draws just
            // outside its rectangle is not counted. One from 100 to 150 covers columns 98 to 151.
            under = o->Visible && o->Kind != kNotKnownItem && h >= q.left - 2 &&
                    h < q.right + 2 && v >= q.top - 2 && v < q.bottom + 2;
          }
          if (!under && !(port.pixel(h, v) == port.pixel(r.left, r.top))) ++drawn;
        }
      EXPECT_EQ(drawn, 0) << Item(i)->IDName << " still on the window";
    }
  }
}

// The stored flag behind "DoFit" leaves the extremum's fit out: "Fit" is ticked while the fit
// is made. For the whole-trace kinds the same flag is "Ramps only", ticked while it is set.
TEST_F(OnlineKindScaleTest, TheFitBoxIsTickedWhileTheFitIsMade) {
  using namespace qm::online;
  // The rows pair both flag values with both kinds of meaning: for kind 7 the tick is the inverse
  // of the stored flag, for kind 39 it equals the flag.
  struct Case {
    uint8_t kind;
    bool stored, ticked;
  };
  Open();
  qp::DrawPort& port = *Dialog_OnlineDialog.GraphWin->window;
  for (const Case& c : {Case{7, true, false}, Case{7, false, true}, Case{39, true, true},
                        Case{39, false, false}}) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.stored ? " flag set" : " flag clear"));
    while (Entries_Tree(method) > 0) {
      void* f = Get_Tree(method, 1);
      Delete_Tree(pool, f);
    }
    AnalysisFunctionRecord f = Function(c.kind);
    f.CursorMode = 0;
    f.DoFit = c.stored;
    Add(f);
    SetOnline_OnlineProcs();
    Update_ModDialog(&Dialog_OnlineDialog);
    ASSERT_TRUE(Item(kDoFit)->Visible);
    const Rect& box = Item(kDoFit)->KindPart.Boxes.Box;
    const qp::Color16 centre =
        port.pixel((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    // The tick is read from the screen, not from the item's value: the box counts as ticked when
    // its centre is dark, with all three 16-bit colour parts in the lowest quarter of their range.
    EXPECT_EQ(centre.red < 0x4000 && centre.green < 0x4000 && centre.blue < 0x4000, c.ticked);
  }
}

TEST_F(OnlineKindScaleTest, AReadOnlyAnalysisKeepsItsKinds) {
  Open();
  Add(Function(8));
  SetOnline_OnlineProcs();
  State_StimBase.OnlineReadOnly = true;
  SetFunctionKind_OnlineFunction(false);
  // Emptied after the chooser has opened, so the single line expected below can only come from the
  // refused choice.
  qm::ConsoleAlertLines().clear();
  Kind(KindItem(10));
  EXPECT_EQ(First()->Kind, 8);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "Cannot modify read-only analysis.");
  Change(&Dialog_OnlineFunction, kDone);
  EXPECT_EQ(First()->Kind, 8);
}

// ---- Scale Properties --------------------------------------------------------------------------

enum : int32_t {
  // Item numbers in the scale dialog. An X item and its Y counterpart are neighbours, as 10 and 11
  // or 20 and 21.
  kYUnit = 8, kXNice = 10, kYNice = 11, kNormalize = 16, kXCentered = 20, kYCentered = 21,
  kXTicNr = 35
};

TEST_F(OnlineKindScaleTest, ScalePropertiesWriteOnDoneOnly) {
  Open();
  Add(Function(8));
  SetOnline_OnlineProcs();
  AnalysisGraphRecord& g = method->Graphs[0];
  // Each axis gets a mode together with an option that mode does not allow: mode 0 drops
  // NiceValues and hides its box, mode 2 does the same with Centered. The other option's box stays
  // visible on each axis.
  g.XScaling.ScaleMode = 0;
  g.XScaling.NiceValues = true;
  g.YScaling.ScaleMode = 2;
  g.YScaling.Centered = true;
  g.XScaling.AxisState = 2;
  g.YScaling.AxisState = 1;
  g.YScaling.NoUnit = false;
  SetScaleProperties_OnlineScale();
  ASSERT_TRUE(Dialog_OnlineScale.Shown);
  EXPECT_EQ(Width(&Dialog_OnlineScale), 280);
  EXPECT_STREQ(Dialog_OnlineScale.Items[0]->Text, "Scale Properties");
  // The modes' resets are made at the opening.
  EXPECT_FALSE(g.XScaling.NiceValues);
  EXPECT_FALSE(g.YScaling.Centered);
  auto visible = [](int32_t item) { return qm::dialog::ItemOf(&Dialog_OnlineScale, item)->Visible; };
  EXPECT_FALSE(visible(kXNice));
  EXPECT_TRUE(visible(kXCentered));
  EXPECT_TRUE(visible(kYNice));
  EXPECT_FALSE(visible(kYCentered));
  if (std::getenv("QM_HOLD_WINDOW")) qm::test::HoldWindowForEyes();

  // Taken after the opening, so it already holds the cleared NiceValues. "Cancel" is expected to
  // keep that reset and to add nothing from the dialog.
  const GraphScalingRecord x = g.XScaling;
  Change(&Dialog_OnlineScale, kNormalize, 1);
  Change(&Dialog_OnlineScale, kCancel);
  EXPECT_EQ(g.Normalize, 0);
  EXPECT_EQ(g.XScaling.AxisState, 2);
  EXPECT_EQ(std::memcmp(&g.XScaling, &x, sizeof x), 0);

  SetScaleProperties_OnlineScale();
  Change(&Dialog_OnlineScale, kNormalize, 1);
  EXPECT_FALSE(qm::dialog::ItemOf(&Dialog_OnlineScale, kYUnit)->Visible);
  // Set so that the clearing by "Done" shows. Expand_OnlineProcs makes the per-channel copies anew
  // once this is 0, and a changed scale has to reach them.
  method->Expanded = 1;
  Change(&Dialog_OnlineScale, kDone);
  EXPECT_EQ(g.Normalize, 1);
  EXPECT_EQ(g.XScaling.AxisState, 0);
  EXPECT_EQ(g.YScaling.AxisState, 0);
  EXPECT_TRUE(g.YScaling.NoUnit);  // whatever the box showed
  EXPECT_FALSE(g.XScaling.NoUnit);
  EXPECT_EQ(method->Expanded, 0);

  // In a read-only analysis the axis items refuse, "Normalize" and "Done" act.
  State_StimBase.OnlineReadOnly = true;
  SetScaleProperties_OnlineScale();
  qm::ConsoleAlertLines().clear();
  DialogPtr_ModDialog = &Dialog_OnlineScale;
  // Built by hand because the tic count is a 16-bit value and Change fills only the first byte.
  // The current dialog must be set first, as Change does.
  MacroItem tics{};
  tics.ItemNumber = kXTicNr;
  tics.Value.Int16 = 9;
  PlaybackItem_ModDialog(&Dialog_OnlineScale, tics, true);
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 1u);
  // Normalize is 1 from the previous round, so the 0 found after "Done" proves that the write went
  // through despite the read-only state.
  Change(&Dialog_OnlineScale, kNormalize, 0);
  Change(&Dialog_OnlineScale, kDone);
  EXPECT_EQ(g.Normalize, 0);
}

}  // namespace
