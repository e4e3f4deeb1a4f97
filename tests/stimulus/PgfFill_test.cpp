/*
 * Checks how the sequence editor's dialog is filled: which items exist, where each view puts them,
 * what their lists offer and which limits their number fields have. The dialog tests share one
 * pattern: they put the global settings and the program kind in place, open the editor through the
 * fixture, call the fill routines where needed, and read the results back from the dialog's item
 * records. Settings come before the opening because the set of items and list entries depends on
 * them. A test that compares configurations shuts the dialog down before opening it again. The
 * last test needs no dialog and checks text formatting alone.
 */
#include "PgfFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DrawPort.h"
#include "EncodeUt.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfEditorRig.h"
#include "PgfIcons.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"

using namespace qm::pgf;

namespace {

// A copy of an item's rectangle, so that places taken before a view change or a reopening can
// still be compared after the dialog has moved or rebuilt its items.
struct Place {
  int top, left, bottom, right;
};

// googletest builds a new fixture for each test, so each starts with its own editor rig. The
// settings and the program kind are globals outside the fixture, which is why tests assign the
// ones they depend on.
class PgfFillTest : public ::testing::Test {
 protected:
  // The program kind is assigned before the editor opens, because items and list entries are
  // chosen by it: kind 2 gets the auto-sample button, for example, and the default kind here does
  // not.
  void Open(ProgramKind kind = BoardOnlyKind_StimBase) {
    ProgramKind_StimBase = kind;
    ASSERT_TRUE(editor.Open());
  }
  Place At(int32_t n) {
    const Rect r = editor.Item(n)->ItemRect;
    return {r.top, r.left, r.bottom, r.right};
  }
  // Item numbers start at 1 and the vector at 0, so the place of item n is at index n - 1.
  std::vector<Place> AllPlaces() {
    std::vector<Place> v;
    for (int32_t n = 1; n <= kItemCount; ++n) v.push_back(At(n));
    return v;
  }
  std::string Entry(int32_t item, int32_t entry) {
    const ListPart& l = editor.Item(item)->KindPart.List;
    if (entry < 1 || entry > l.EntryCount) return "<none>";
    return qm::dialog::Text(l.Entries[entry - 1].Text);
  }
  int32_t Entries(int32_t item) { return editor.Item(item)->KindPart.List.EntryCount; }
  bool Enabled(int32_t item, int32_t entry) {
    return ItemEnabled_ModDialogUt(&Dialog_PgfDialog, item, entry);
  }
  std::string Name(int32_t n) { return qm::dialog::Text(editor.Item(n)->IDName); }

  qm::test::PgfEditorRig editor;
};

// Samples items of different kinds across the number range. Since items are addressed by number, a
// shifted number would show here as a wrong name or kind. The numbers in the second loop are gaps
// that must stay undefined.
TEST_F(PgfFillTest, ItemsCarryTheirNumbersNamesAndPlaces) {
  Open();
  struct Case {
    int32_t item;
    const char* name;
    uint8_t kind;
  } cases[] = {{1, "FullView", kPaneItem},          {4, "PgfWindow", kGWindowItem},
               {15, "Seq5", kSwitchItem},           {16, "Seq5H", kTextItem},
               {26, "Entry", kEditTextItem},        {46, "Store1", kListItem},
               {129, "SegH6", kTextItem},           {119, "Dur6", kDragItem},
               {135, "Execute", kButtonItem},       {235, "Chan1", kSwitchItem},
               {289, "Chan4StimID", kListItem},     {193, "p0", kDragItem},
               {212, "p9H", kEditTextItem},         {307, "WindowSwitch", kListItem},
               {298, "StoredSwpBytes", kFramedNumberItem}};
  for (const Case& c : cases) {
    EXPECT_EQ(Name(c.item), c.name) << c.item;
    EXPECT_EQ(editor.Item(c.item)->Kind, c.kind) << c.item;
  }
  for (int32_t undefined : {17, 41, 45, 213, 221, 226, 308, 400})
    EXPECT_EQ(editor.Item(undefined)->Kind, kNotKnownItem) << undefined;
  // Program kind 3 has neither the amplifier mode nor the auto-sample button.
  EXPECT_EQ(editor.Item(kAmplMode)->Kind, kNotKnownItem);
  EXPECT_EQ(editor.Item(kAutoSample)->Kind, kNotKnownItem);
  EXPECT_TRUE(editor.Item(kParam0)->NoDrag);
  const Place seg6 = At(SegItem(6, kSegHOff));
  EXPECT_EQ(seg6.right - seg6.left, 34);
  EXPECT_EQ(At(ChanItem(2, kChanOff)).bottom, 186);
}

TEST_F(PgfFillTest, ViewsPlaceTheTableTheCartoonAndExecute) {
  Open();
  // The places are stored right after opening, before any view has moved an item. The same state
  // is kept in initial, which the return to the full view is compared with at the end.
  StoreItemPos_PgfFill();
  const std::vector<Place> initial = AllPlaces();

  ShowViewItems_PgfFill(true, false, false, false);
  EXPECT_EQ(At(kSegmentsH).top, 220);
  EXPECT_EQ(At(kPgfWindow).top, 374);
  EXPECT_EQ(At(kPgfWindow).left, 6);
  EXPECT_EQ(Settings_Setup.PgfViewKind, 0);
  EXPECT_EQ(DialogWidth_PgfFill(), 604);
  EXPECT_EQ(DialogHeight_PgfFill(), 531);

  // The condensed view closes up the dialog: the segment table rises from 220 to 38, which is 182
  // pixels, and the drawing window from 374 to 177, which is 197. The two distances differ, so one
  // common shift would not do.
  ShowViewItems_PgfFill(false, true, false, false);
  EXPECT_EQ(DialogHeight_PgfFill(), 286);
  EXPECT_EQ(At(kSegmentsH).top, 38);
  EXPECT_EQ(At(kPgfWindow).top, 177);
  EXPECT_EQ(At(kPgfWindow).left, 6);
  EXPECT_EQ(At(kSweepNoH).top, 185);
  EXPECT_EQ(At(kSweepNoH).left, 347);
  // Without the auto-sample button Execute starts 9 pixels below the sample interval.
  EXPECT_EQ(At(kExecute).top, At(kSampleInt).bottom + 9);
  EXPECT_EQ(At(kExecute).right - At(kExecute).left, 170);
  EXPECT_EQ(At(kExecute).bottom - At(kExecute).top, 28);
  // A hidden item keeps its size and vertical place, 10000 pixels to the right.
  const Place end = At(kEndSeq);
  // With its shown left edge at 589, the hidden item must stand at 10589. Keeping width and bottom
  // edge unchanged lets the item be shown again by moving it back sideways.
  EXPECT_EQ(end.left, 589 + 10000);
  EXPECT_EQ(end.right - end.left, 12);
  EXPECT_EQ(end.bottom, 34);
  // The tests tell shown from hidden by the left edge alone: below 10000 is shown, 10000 or more
  // is hidden.
  for (int32_t shown : {kBeginSeq, kLeftSeq, kRightSeq}) EXPECT_LT(At(shown).left, 10000);
  EXPECT_GE(At(kLoad).left, 10000);

  ShowViewItems_PgfFill(false, true, false, false);  // a second time: no further growth
  EXPECT_EQ(At(kExecute).right - At(kExecute).left, 170);

  ShowViewItems_PgfFill(false, false, true, false);
  EXPECT_EQ(Settings_Setup.PgfViewKind, 1);
  EXPECT_EQ(DialogWidth_PgfFill(), 345);
  EXPECT_EQ(DialogHeight_PgfFill(), 130);
  EXPECT_EQ(At(kPgfWindow).top, 21);
  EXPECT_EQ(At(kPgfWindow).left, 6);
  // In the cartoon view everything from item 5 to 306 is moved away, which leaves item 4, the
  // drawing window, at the top left of a dialog of 345 by 130 pixels.
  for (int32_t n = 5; n <= 306; ++n) EXPECT_GE(At(n).left, 10000) << n;

  ShowViewItems_PgfFill(false, false, false, false);  // no flag: the full view
  EXPECT_TRUE(qm::dialog::BoundBoolean(editor.Item(kFullView)));
  EXPECT_FALSE(qm::dialog::BoundBoolean(editor.Item(kCartoonView)));
  const std::vector<Place> back = AllPlaces();
  for (size_t i = 0; i < back.size(); ++i) {
    // The drawing window is left out of the comparison, so its place need not equal the one it had
    // at opening. All other items must be back exactly, after two condensed views and a cartoon
    // view.
    if (int32_t(i + 1) == kPgfWindow) continue;
    EXPECT_EQ(back[i].top, initial[i].top) << i + 1;
    EXPECT_EQ(back[i].left, initial[i].left) << i + 1;
    EXPECT_EQ(back[i].bottom, initial[i].bottom) << i + 1;
    EXPECT_EQ(back[i].right, initial[i].right) << i + 1;
  }
}

TEST_F(PgfFillTest, AutoSampleLeadsExecuteInTheCondensedViewOfProgramKind2) {
  Open(PotentiostatKind_StimBase);
  StoreItemPos_PgfFill();
  EXPECT_EQ(editor.Item(kAutoSample)->Kind, kButtonItem);
  EXPECT_EQ(At(kNotStored).left, 289);
  ShowViewItems_PgfFill(false, true, false, false);
  // The button sits between the sample interval and Execute: 1 pixel below the one, 8 above the
  // other. Without it, the gap from the sample interval to Execute is 9 pixels.
  EXPECT_EQ(At(kAutoSample).top, At(kSampleInt).bottom + 1);
  EXPECT_EQ(At(kExecute).top, At(kAutoSample).bottom + 8);
}

// Opens the editor twice, first with the leak items and amplifier 3, then without the leak items
// and with amplifier 10, and compares the two layouts item by item.
TEST_F(PgfFillTest, OptionalItemsLeaveEveryOtherItemInPlace) {
  Settings_Setup.ShowPgfLeaks = true;
  Settings_Setup.ActiveAmpl = 3;
  Open();
  const std::vector<Place> with = AllPlaces();
  EXPECT_EQ(editor.Item(kLeakH)->Kind, kTextItem);
  EXPECT_EQ(At(kAnalNameH).bottom, 310);
  Shutdown_ModDialog(&Dialog_PgfDialog);

  Settings_Setup.ShowPgfLeaks = false;
  Settings_Setup.ActiveAmpl = 10;
  Open();
  EXPECT_EQ(At(kAnalNameH).bottom, 294);
  for (int32_t gone : {kLeakH, kLeakMax, kLeakNo, kRelLeakHold, kChanLeakOn, kChanLMode,
                       ChanItem(1, kChanLeakOnOff), ChanItem(4, kChanLModeOff), kFiltFactor})
    EXPECT_EQ(editor.Item(gone)->Kind, kNotKnownItem) << gone;
  // The AD table's columns right of the AD source take the leak column's room, one distance
  // for all of them.
  std::vector<int32_t> adColumns = {kChanY, kLink, kChanCompr, kChanPts, kChanStore, kChanZero};
  for (int r = 1; r <= 4; ++r)
    for (int32_t offset : {kChanYOff, kChanDacOff, kChanCompOff, kChanCompMOff, kChanPtsOff,
                           kChanStoreOff, kChanZeroOff})
      adColumns.push_back(ChanItem(r, offset));
  // The distance is measured on one column, kChanY, and then demanded of all the others, so the
  // test fixes no pixel count but fails if a single column moves by a different amount.
  const int32_t shift = At(kChanY).left - with[size_t(kChanY - 1)].left;
  EXPECT_GT(shift, 0);
  for (int32_t n = 1; n <= kItemCount; ++n) {
    // Items absent from the second layout have no place to compare. The two ranges skipped next
    // are the analysis and relative-segment items, which this comparison does not hold to their
    // first place; kAnalNameH, for one, ends at 294 and not at 310.
    if (editor.Item(n)->Kind == kNotKnownItem) continue;
    if (n >= kAnalEdit && n <= kAnalNameH) continue;
    if (n >= kRelXSeg && n <= kRelYSegH) continue;
    const bool moved = std::find(adColumns.begin(), adColumns.end(), n) != adColumns.end();
    EXPECT_EQ(At(n).top, with[size_t(n - 1)].top) << n;
    EXPECT_EQ(At(n).left, with[size_t(n - 1)].left + (moved ? shift : 0)) << n;
  }
}

// A channel's AD source shows its whole name in the channel table, a lock-in trace's too
// ("LockIn_Imag(Y)", not "LockIn_Ima"), where the table has room for it (without the leak
// columns).
TEST_F(PgfFillTest, AdSourcesShowTheirWholeNames) {
  Settings_Setup.LockInOn = true;
  // The port serves only to measure text, so 8 by 8 pixels are enough. It must be given the item's
  // own font, size and style first, or the widths would not be those of the list.
  const std::unique_ptr<qm::platform::DrawPort> measure = qm::platform::MakeImagePort(8, 8);
  {
    Settings_Setup.ShowPgfLeaks = false;
    Open(PatchClampKind_StimBase);
    const DialogItem& ad = *editor.Item(ChanItem(1, kChanADOff));
    measure->setTextFont(ad.Font);
    measure->setTextSize(ad.Size);
    measure->setTextFace(ad.Style);
    for (const char* name : {"LockIn_Real(Y)", "LockIn_Imag(Y)", "LockIn_Admit(Y)"})
      EXPECT_LE(measure->textWidth(name), ad.ItemRect.right - ad.ItemRect.left - 4) << name;
    // The columns beside it keep clear of it and of each other, inside the table's frame.
    const int32_t row[] = {ChanItem(1, kChanADOff),   ChanItem(1, kChanYOff),
                           ChanItem(1, kChanDacOff),  ChanItem(1, kChanCompOff),
                           ChanItem(1, kChanCompMOff), ChanItem(1, kChanPtsOff),
                           ChanItem(1, kChanStoreOff), ChanItem(1, kChanZeroOff)};
    // Neighbours may touch but not overlap: the right edge of one column is at most the left edge
    // of the next. The array must therefore stay in left-to-right order.
    for (size_t i = 1; i < std::size(row); ++i) EXPECT_LE(At(row[i - 1]).right, At(row[i]).left) << row[i];
    EXPECT_LE(At(row[std::size(row) - 1]).right, At(kAdcChanBack).right);
    Shutdown_ModDialog(&Dialog_PgfDialog);
  }
}

TEST_F(PgfFillTest, StimulusToDaListsFollowTheProgramKind) {
  Open(BoardOnlyKind_StimBase);
  const int32_t stim = ChanItem(1, kChanStimIDOff);
  // The offset tells how many entries precede the group that other code addresses relative to it.
  // "relative to" is offset + 1: entry 2 with offset 1, and entry 3 with offset 2, where the
  // disabled "apply StimScale" has been put in at entry 2.
  EXPECT_EQ(StimIDItemsOffset_PgfFill, 1);
  EXPECT_EQ(Entries(stim), 8);
  EXPECT_EQ(Entry(stim, 2), "   relative to Holding");
  Shutdown_ModDialog(&Dialog_PgfDialog);

  for (ProgramKind kind : {PatchClampKind_StimBase, PotentiostatKind_StimBase}) {
    Open(kind);
    EXPECT_EQ(StimIDItemsOffset_PgfFill, 2);
    EXPECT_EQ(Entries(stim), 9);
    EXPECT_EQ(Entry(stim, 2), "   apply StimScale");
    EXPECT_FALSE(Enabled(stim, 2));
    EXPECT_EQ(Entry(stim, 3), kind == PotentiostatKind_StimBase ? "   relative to E-init"
                                                                : "   relative to Holding");
    EXPECT_EQ(Entry(SegItem(3, kVtypeOff), 2),
              kind == PotentiostatKind_StimBase ? "E-init" : "holding");
    Shutdown_ModDialog(&Dialog_PgfDialog);
  }
}

TEST_F(PgfFillTest, ListsHaveTheirEntries) {
  Settings_Setup.Probes = 0;
  Settings_Setup.ShowPgfLeaks = false;
  Open();
  EXPECT_EQ(Entries(kStartWait), 4);
  EXPECT_EQ(Entries(kExtTrigger), 3);
  EXPECT_EQ(Entry(kExtTrigger, 3), "Trigger Sweeps");
  EXPECT_EQ(Entry(SegItem(2, kTmodeOff), 6), "-");
  EXPECT_EQ(Entry(SegItem(2, kVmodeOff), 6), "Toggle");
  EXPECT_EQ(Entry(kCondBreakH, 6), "Break on \"next\"");
  // The trailing blanks belong to the entry's text and count in the comparison.
  EXPECT_EQ(Entry(ChanItem(1, kChanCompMOff), 16), "   empty           ");
  EXPECT_EQ(Entry(kPictMode, 7), "Draw no cartoon");
  EXPECT_EQ(Entry(ChanItem(3, kChanDAOff), 10), "off");
  EXPECT_EQ(Entry(ChanItem(3, kChanADOff), 18), "off");
  Shutdown_ModDialog(&Dialog_PgfDialog);

  // The number of probes and the leak setting change together against the first opening, so the
  // fourth trigger entry is not tied here to either one of them.
  for (int probes : {1, 2}) {
    Settings_Setup.Probes = int16_t(probes);
    Settings_Setup.ShowPgfLeaks = true;
    Open();
    EXPECT_EQ(Entries(kStartWait), probes == 1 ? 6 : 7);
    EXPECT_EQ(Entries(kExtTrigger), 4);
    Shutdown_ModDialog(&Dialog_PgfDialog);
  }
}

TEST_F(PgfFillTest, SourceListsShowTheParameterNames) {
  Open();
  StimRootRecord root{};
  Assign_Strings(root.ParamNames[0], "Holding potential");
  Assign_Strings(root.ParamNames[2], "V");
  // The root is a local variable, so the global pointer may refer to it only during the update. It
  // is cleared before the entries are read, which therefore must hold their own text.
  PgfPoolRoot_PgfBase = &root;
  UpdateParamLists_PgfFill();
  PgfPoolRoot_PgfBase = nullptr;
  for (int c : {1, 6})
    for (int32_t item : {SegItem(c, kVtypeOff), SegItem(c, kTtypeOff)}) {
      // ParamNames[k] appears at entry k + 3 as p(k + 1). A long name is cut to ten characters and
      // loses its closing quote, a short one keeps both quotes, and an empty one, as for p5,
      // leaves just the number.
      EXPECT_EQ(Entry(item, 3), "p1: \"Holding po");
      EXPECT_EQ(Entry(item, 5), "p3: \"V\"");
      EXPECT_EQ(Entry(item, 7), "p5");
    }
}

TEST_F(PgfFillTest, StimulusToDaEntriesFollowTheConfiguration) {
  Settings_Setup.LockInOn = true;
  Settings_Setup.SpectroscopyOn = false;
  Settings_Setup.PhotoKind = 0;
  Settings_Setup.ImagingKind = 0;
  Settings_Setup.Pemvar = true;
  Open(PatchClampKind_StimBase);
  const int32_t stim = ChanItem(4, kChanStimIDOff);
  // Read after opening, since the offset depends on the program kind; for this kind it is 2, so o
  // + 3 is entry 5.
  const int32_t o = StimIDItemsOffset_PgfFill;
  EXPECT_TRUE(Enabled(stim, o + 3));
  EXPECT_FALSE(Enabled(stim, o + 4));
  EXPECT_FALSE(Enabled(stim, o + 5));
  EXPECT_FALSE(Enabled(stim, o + 6));
  EXPECT_TRUE(Enabled(stim, o + 7));
  // The update works on the row whose kChanOff item it is given, here row 4, the one whose list is
  // checked. The second call also enables o + 4, which the configuration had disabled at opening,
  // so later updates replace the earlier state.
  UpdateStimIDList_PgfFill(ChanItem(4, kChanOff), 0, true);
  for (int32_t e : {o + 1, o + 2, o + 3, o + 4, o + 6}) EXPECT_FALSE(Enabled(stim, e)) << e;
  UpdateStimIDList_PgfFill(ChanItem(4, kChanOff), 1, false);
  EXPECT_FALSE(Enabled(stim, o + 1));
  EXPECT_TRUE(Enabled(stim, o + 3));
  EXPECT_TRUE(Enabled(stim, o + 4));

  UpdateSegmClassesList_PgfFill(false);
  EXPECT_TRUE(Enabled(SegItem(5, kClassOff), 1));
  EXPECT_FALSE(Enabled(SegItem(5, kClassOff), 2));
  EXPECT_TRUE(Enabled(SegItem(5, kClassOff), 3));
  EXPECT_FALSE(Enabled(SegItem(5, kClassOff), 6));
}

TEST_F(PgfFillTest, NumericFieldsHaveTheirLimitsStepsAndZeroTexts) {
  // Amplifier 2 is chosen before opening because kFiltFactor is among the fields checked, and with
  // amplifier 10 that item does not exist.
  Settings_Setup.ActiveAmpl = 2;
  Open();
  FillDragFields_PgfFill();
  for (int32_t off : {kStartSeg, ChanItem(2, kChanZeroOff), kFiltFactor, kCondBreak})
    EXPECT_EQ(editor.Item(off)->ZeroText, 1) << off;
  const DialogItem* tfact = editor.Item(SegItem(1, kTfactOff));
  const DialogItem* vfact = editor.Item(SegItem(1, kVfactOff));
  // The duration factor has to stay positive, while the voltage factor may change sign, down to
  // -10.
  EXPECT_DOUBLE_EQ(tfact->Minimum, 0.01);
  EXPECT_DOUBLE_EQ(vfact->Minimum, -10);
  const DialogItem* sample = editor.Item(kSampleInt);
  // The step is one clock tick of the interface, taken from its constant, so that dragging moves
  // the interval by whole ticks between 5 microseconds and 1 second.
  EXPECT_DOUBLE_EQ(sample->KindPart.Drag.Step, SecPerTick_ITCBase);
  EXPECT_DOUBLE_EQ(sample->Minimum, 5e-6);
  EXPECT_DOUBLE_EQ(sample->Maximum, 1);
  EXPECT_DOUBLE_EQ(editor.Item(SegItem(1, kDurOff))->Scale, 1);  // volts and seconds in kind 3
  EXPECT_DOUBLE_EQ(editor.Item(kStartTime)->Maximum, 500000);
}

TEST(PgfIconsText, TimesFlagsAndRates) {
  InitModule_EncodeUt();  // the SI prefix letters
  // 200000 s are 2 days (172800 s) and 27200 s, thus 7 hours and 2000 s, or 33 full minutes. The
  // days are padded to three places, so the texts line up.
  EXPECT_EQ(qm::pgf::TimeText(200000), "  2d 07h 33m");
  EXPECT_EQ(qm::pgf::TimeText(9 * 86400 + 1), "  9d 00h 00m");
  EXPECT_EQ(qm::pgf::TimeText(123 * 86400 + 1).substr(0, 3), "123");
  // 59.6 minutes round to 60, which must carry into the hour: 1 hour becomes 02h 00m and never 01h
  // 60m.
  EXPECT_EQ(qm::pgf::TimeText(86400 + 3600 + 59.6 * 60), "  1d 02h 00m");
  EXPECT_EQ(qm::pgf::TimeText(3725.46), "01:02:05.5");
  // The form with days begins above 86400 s. Exactly one day still takes the clock form, whose
  // hours wrap to zero, and a time as short as 100 s gives no text.
  EXPECT_EQ(qm::pgf::TimeText(86400), "00:00:00.0");
  EXPECT_EQ(qm::pgf::TimeText(100), "");

  EXPECT_EQ(qm::pgf::StimToDacText(0), "absolute voltage");
  // The argument is a set of bits: names of set bits are joined by commas, no bit means an
  // absolute voltage, and bit 15 overrides the lower bits with "reserved".
  EXPECT_EQ(qm::pgf::StimToDacText(1u << 1), "Relative");
  EXPECT_EQ(qm::pgf::StimToDacText((1u << 0) | (1u << 3)), "StimScale, LockIn");
  EXPECT_EQ(qm::pgf::StimToDacText((1u << 15) | 3), "reserved");

  // The argument is the sample interval, and the text shows its reciprocal: 1 / 5e-5 s = 20000 Hz,
  // written with the prefix k that the module set up at the start of the test.
  EXPECT_EQ(qm::pgf::RateText(5e-5), "  (20.0kHz)");
}

}  // namespace
