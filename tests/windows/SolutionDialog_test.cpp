// The solution editor window: its items, opening on the base and on a data file, stepping,
// selecting, creating, duplicating, deleting, the chemical rows, undo, closing, the item check,
// and its picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Beep.h"
#include "DrawPort.h"
#include "ModDialog.h"
#include "PictureCompare.h"
#include "SetupProcs.h"
#include "SolutionRig.h"
#include "WindowsFileListener.h"

namespace {

namespace qp = qm::platform;

// Item numbers in the order of the window's items; 0 is the window itself, whose text is the
// title. kLast is the "Prev. Entry" button: it steps back by one and does not jump to the end.
enum : int32_t {
  kDone = 1, kUndo, kSave, kIndex, kCreate, kDuplicate, kDelete, kNext, kLast, kLabel, kList,
  kEntries, kName, kNumericName, kValue, kPH, kPHComp, kOsmol
};
// The chemical rows start at item 25 with three items each: the action list, the name and the
// concentration. Row 4 has 37, 38 and 39, and the last row, 11, ends at 60.
constexpr int32_t RowOp(int32_t r) { return 25 + 3 * r; }
constexpr int32_t RowName(int32_t r) { return 26 + 3 * r; }
constexpr int32_t RowVal(int32_t r) { return 27 + 3 * r; }

// Each test makes the base it needs, opens the editor on it and acts through Play and its
// wrappers. It then compares the records in the tree with what the window's items show.
class SolutionDialogTest : public qm::test::SolutionRig {
 protected:
  void SetUp() override {
    SolutionRig::SetUp();
    ASSERT_TRUE(Initialize_SolutionDialog());
  }
  // The two flags are global and block changes in the editor. They are cleared here, so a test
  // that stops early does not lock out the next one.
  void TearDown() override {
    State_StimBase.AcquiringSeries = false;
    State_StimBase.ExecutingProtocol = false;
    SolutionRig::TearDown();
  }
  static DialogItem& Item(int32_t n) { return *Dialog_SolFile.Items[n]; }
  static SolutionRecord* Shown() { return qm::solution_dialog::Shown(); }
  // Gives the names in tree order, counting from 1 as Get_Tree does; a chemical not yet named
  // gives an empty string.
  static std::vector<std::string> Chemicals(SolutionRecord* s) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= Entries_Tree(s); ++i)
      out.push_back(static_cast<ChemicalRecord*>(Get_Tree(s, i))->Name);
    return out;
  }
  // The user's actions, through the framework as a click or a macro reaches the item: the item
  // check first, then the value, then the item's procedure.
  static void Play(int32_t item, const std::function<void(MacroItem&)>& set = {}) {
    // Zeroed first, so that fields the caller does not fill carry nothing over. Each wrapper below
    // sets the one field its kind of item reads.
    MacroItem m{};
    m.ItemNumber = int16_t(item);
    if (set) set(m);
    PlaybackItem_ModDialog(&Dialog_SolFile, m, true);
  }
  static void Click(int32_t item) {
    Play(item, [&](MacroItem& m) { m.Value.Bytes[0] = 1; });
  }
  // Assign_Strings takes the index of the last character: 2 for "KCl", and -1 for an empty text.
  static void Type(int32_t item, const std::string& text) {
    Play(item, [&](MacroItem& m) { Assign_Strings(m.Text, text.c_str(), int(text.size()) - 1); });
  }
  static void Drag(int32_t item, double value) {
    Play(item, [&](MacroItem& m) { m.Value.LReal = value; });
  }
  // Entry 0 is the list's title, so the actions count from 1; in a chemical row 1 inserts, 2
  // appends and 3 deletes.
  static void Choose(int32_t item, int16_t entry) {
    Play(item, [&](MacroItem& m) { m.Value.Int16 = entry; });
  }
  static bool Visible(int32_t item) { return Item(item).Visible; }
  static std::string Title() {
    return Dialog_SolFile.MacWindow ? Item(0).Text : std::string();
  }
  // The texts shown in the input dialogs, in order (prompt, then the preset number).
  static std::vector<std::string> InputTexts() {
    std::vector<std::string> out;
    for (const auto& e : qp::Transcript())
      if (e.kind == qp::PromptKind::Dialog)
        for (const std::string& t : e.texts) out.push_back(t);
    return out;
  }
};

TEST_F(SolutionDialogTest, TheWindowHasItsItemsWhereTheyBelong) {
  DialogRecord& d = Dialog_SolFile;
  EXPECT_TRUE(d.Open);
  EXPECT_FALSE(d.Shown);  // made hidden at start-up
  // The window as item 0, 18 items named in the enum, 6 headings and 12 rows of 3 make 61.
  EXPECT_EQ(d.ItemCount, 61);
  EXPECT_EQ(d.Version, 900);
  EXPECT_STREQ(d.IDName, "Solution");
  // Positions are given by the left and bottom edges with width and height, so the right and top
  // edges are checked as differences.
  struct Case {
    int32_t item;
    uint8_t kind;
    const char* name;
    const char* text;
    int16_t left, bottom, width, height;
    uint8_t macro;
  } cases[] = {
      {kDone, kButtonItem, "Done", "DONE", 360, 229, 70, 16, 0},
      {kUndo, kButtonItem, "Undo", "UNDO", 360, 205, 70, 16, 0},
      {kSave, kButtonItem, "Save", "SAVE", 360, 185, 70, 16, 0},
      {kIndex, kButtonItem, "Index", "", 20, 24, 72, 16, 1},
      {kCreate, kButtonItem, "Create", "Create Entry", 360, 42, 70, 14, 0},
      {kDuplicate, kButtonItem, "Duplicate", "Duplic. Entry", 360, 60, 70, 14, 0},
      {kDelete, kButtonItem, "Delete", "Delete Entry", 360, 78, 70, 14, 0},
      {kNext, kButtonItem, "Next", "Next Entry", 360, 96, 70, 14, 1},
      {kLast, kButtonItem, "Last", "Prev. Entry", 360, 114, 70, 14, 1},
      {kLabel, kListItem, "Label", "", 360, 138, 70, 14, 0},
      {kList, kListItem, "List", "", 360, 158, 70, 14, 0},
      {kEntries, kFramedTextItem, "Entries", "", 360, 24, 70, 14, 0},
      {kName, kEditTextItem, "Name", "", 94, 24, 236, 16, 1},
      {kNumericName, kEditTextItem, "NumericName", "", 94, 46, 186, 14, 1},
      {kValue, kDragItem, "Value", "", 282, 46, 48, 14, 1},
      {kPH, kDragItem, "pH", "", 52, 64, 40, 14, 1},
      {kPHComp, kEditTextItem, "pHComp", "", 94, 64, 140, 14, 1},
      {kOsmol, kDragItem, "Osmol", "", 282, 64, 48, 14, 1},
      {19, kTextItem, "NumericNameH", "Numeric Name", 20, 46, 72, 14, 0},
      {20, kTextItem, "pHH", "pH", 20, 64, 30, 14, 0},
      {21, kTextItem, "OsmolH", "Osmol.", 240, 64, 40, 14, 0},
      {22, kTextItem, "IndexH", "Index", 20, 90, 30, 14, 0},
      {23, kTextItem, "Ingredient", "Ingredient", 55, 90, 200, 14, 0},
      {24, kTextItem, "Conc", "Conc.", 260, 90, 70, 14, 0},
      {RowOp(0), kListItem, "Chem0Op", "", 20, 106, 30, 14, 1},
      {RowName(0), kEditTextItem, "Chem0Name", "", 55, 106, 200, 14, 1},
      {RowVal(11), kDragItem, "Chem11Val", "", 260, 282, 70, 14, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DialogItem& i = Item(c.item);
    EXPECT_EQ(i.Kind, c.kind);
    EXPECT_STREQ(i.IDName, c.name);
    // The texts of these items come from the shown solution or the base and are not fixed by the
    // layout, so they are left out here.
    if (c.kind != kEditTextItem && c.item != kIndex && c.item != kEntries) {
      EXPECT_STREQ(i.Text, c.text);
    }
    EXPECT_EQ(i.ItemRect.left, c.left);
    EXPECT_EQ(i.ItemRect.bottom, c.bottom);
    EXPECT_EQ(i.ItemRect.right - i.ItemRect.left, c.width);
    EXPECT_EQ(i.ItemRect.bottom - i.ItemRect.top, c.height);
    EXPECT_EQ(i.MacroFlag, c.macro);
  }
  for (int32_t item : {kDone, kIndex, kName}) EXPECT_EQ(Item(item).Style, qp::kFaceBold) << item;
  // Character 13 is the carriage return, so the Return key works as a click on Done.
  EXPECT_EQ(Item(kDone).CmdChar, char(13));
  // Every row: its three items, ID names by row number, 16 pixels apart.
  for (int32_t r = 0; r < 12; ++r) {
    const std::string row = "Chem" + std::to_string(r);
    EXPECT_EQ(std::string(Item(RowOp(r)).IDName), row + "Op");
    EXPECT_EQ(std::string(Item(RowName(r)).IDName), row + "Name");
    EXPECT_EQ(std::string(Item(RowVal(r)).IDName), row + "Val");
    // The last row ends at 106 + 16 * 11 = 282, the value in the table above.
    EXPECT_EQ(Item(RowVal(r)).ItemRect.bottom, 106 + 16 * r);
    // The count includes the title, so four entries mean three actions.
    EXPECT_EQ(Item(RowOp(r)).KindPart.List.EntryCount, 4);
    EXPECT_STREQ(Item(RowVal(r)).Unit, " M");
    EXPECT_EQ(Item(RowOp(r)).Justification, 1);
  }
  char entry[80] = {};
  // Texts are numbered from 1 with the title first, one higher than the value chosen: text 4,
  // "Delete", is choice 3. Rows are named from 0 but titled from 1, so row 4 shows "5".
  GetListText_ModDialogUt(&d, RowOp(4), 1, entry);
  EXPECT_STREQ(entry, "5");
  GetListText_ModDialogUt(&d, RowOp(4), 4, entry);
  EXPECT_STREQ(entry, "Delete");
  // The same shift applies here: "Igor Text" is text 4, and the user's choice of it arrives as 3.
  GetListText_ModDialogUt(&d, kLabel, 4, entry);
  EXPECT_STREQ(entry, "Igor Text");
  GetListText_ModDialogUt(&d, kList, 1, entry);
  EXPECT_STREQ(entry, "Export Listing");
  EXPECT_EQ(Item(kLabel).KindPart.List.EntryCount, 5);
  EXPECT_EQ(Item(kList).KindPart.List.EntryCount, 4);
  // The numbers: engineering notation, 8 digits, their limits and steps.
  struct Number {
    int32_t item;
    double minimum, maximum, step;
  } numbers[] = {{kValue, 0, 1e12, 1e-12}, {kPH, -2, 16, 1e-6}, {kOsmol, -2, 1e12, 1e-12},
                 {RowVal(3), -2, 1e12, 1e-12}};
  // The pH, the osmolarity, the value and the concentrations share one number format and differ in
  // their limits and steps.
  for (const Number& n : numbers) {
    const DialogItem& i = Item(n.item);
    EXPECT_EQ(i.NumberFormat, 3);
    EXPECT_EQ(i.Precision, 8);
    EXPECT_EQ(i.ValueType, kLongRealValue);
    EXPECT_EQ(i.Minimum, n.minimum);
    EXPECT_EQ(i.Maximum, n.maximum);
    EXPECT_EQ(i.KindPart.Drag.Step, n.step);
    EXPECT_EQ(i.Justification, 1);
  }
}

TEST_F(SolutionDialogTest, CreateSuggestsTheNextFreeIndexAndKeepsTheOrder) {
  // The indexes have gaps on purpose, so that position and index differ. The second argument gives
  // each solution two chemicals.
  MakeBase({1, 3, 4, 7}, 2);
  Edit_SolutionDialog();
  ASSERT_EQ(Shown(), BaseAt(1));
  EXPECT_TRUE(Dialog_SolFile.Shown);
  // Steps by position, so from index 1 it comes to 3, as there is no 2.
  Click(kNext);
  ASSERT_EQ(Shown()->Index, 3);
  EXPECT_STREQ(Item(kIndex).Text, "3");
  // The first answer is taken already, which brings the dialog up again for the second one. From
  // the shown index 3 the suggestion skips the existing 4 and offers 5.
  AnswerNumber("4");
  AnswerNumber("6");
  Click(kCreate);
  // Offered 5 both times; 4 exists already.
  const std::vector<std::string> texts = InputTexts();
  EXPECT_EQ(Count(texts, "5"), 2) << testing::PrintToString(texts);
  EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"Create new solution record:",
                                                      "Create new solution record:"}));
  EXPECT_EQ(AlertCount("This index already exists. Try again."), 1);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1, 3, 4, 6, 7}));
  SolutionRecord* s = Shown();
  // The new record is sorted in by index, between 4 and 7, which makes it the fourth, and the
  // editor moves on to it.
  ASSERT_EQ(s, BaseAt(4));
  // A new solution does not copy the shown one, which has pH 7.4: it starts with its own defaults,
  // an empty name and one unnamed chemical.
  EXPECT_EQ(s->PH, 7.2);
  EXPECT_EQ(s->Osmolarity, 0.3);
  EXPECT_STREQ(s->Name, "");
  EXPECT_EQ(Chemicals(s), (std::vector<std::string>{""}));
  EXPECT_TRUE(State_StimBase.SolModified);
  EXPECT_STREQ(Item(kIndex).Text, "6");
  EXPECT_STREQ(Item(kEntries).Text, "5 entries");
  // Cancelled or negative: nothing.
  AnswerNumberCancel();
  Click(kCreate);
  AnswerNumber("-2");
  Click(kDuplicate);
  // Neither attempt has added a record, so the five from before are still there.
  EXPECT_EQ(Entries_Tree(SolBaseRoot_SolutionDialog), 5);
  // Duplicate copies everything but the index, behind the last.
  Click(kLast);
  Click(kLast);
  ASSERT_EQ(Shown()->Index, 3);
  // 12 lies behind the highest index, 7, so the copy becomes the last entry. That is why Next is
  // disabled below while Last stays enabled.
  AnswerNumber("12");
  Click(kDuplicate);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1, 3, 4, 6, 7, 12}));
  EXPECT_STREQ(Shown()->Name, "S3");
  EXPECT_EQ(Shown()->PH, 7.4);
  EXPECT_EQ(Chemicals(Shown()), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_FALSE(Item(kNext).Enabled);
  EXPECT_TRUE(Item(kLast).Enabled);
}

TEST_F(SolutionDialogTest, SelectingStepsAndDeletingMoveTheShownSolution) {
  MakeBase({1, 3, 4, 7});
  Edit_SolutionDialog();
  EXPECT_FALSE(Item(kLast).Enabled);
  // No solution has this index, so the user is told and the shown one stays.
  AnswerNumber("99");
  Click(kIndex);
  EXPECT_EQ(AlertCount("This index does not exists."), 1);
  EXPECT_EQ(Shown()->Index, 1);
  EXPECT_EQ(DialogTitles(), (std::vector<std::string>{"Select new Solution:"}));
  AnswerNumber("7");
  Click(kIndex);
  EXPECT_EQ(Shown()->Index, 7);
  Click(kNext);  // the last: nothing
  EXPECT_EQ(Shown()->Index, 7);
  // Deleting the last in order shows the one before it; "No" deletes nothing.
  qm::ScriptChoiceAnswer(2);
  Click(kDelete);
  EXPECT_EQ(Entries_Tree(SolBaseRoot_SolutionDialog), 4);
  EXPECT_EQ(AlertCount("Really delete this solution from data base?"), 1);
  qm::ScriptChoiceAnswer(1);
  Click(kDelete);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(Shown()->Index, 4);
  // In the middle the next one moves up.
  Click(kLast);
  qm::ScriptChoiceAnswer(1);
  Click(kDelete);
  // Stepping back had shown 3. With 3 gone, 4 takes its place; it is then the last in order, so
  // deleting it leads back to 1.
  EXPECT_EQ(Shown()->Index, 4);
  qm::ScriptChoiceAnswer(1);
  Click(kDelete);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1}));
  EXPECT_STREQ(Item(kEntries).Text, "1 entry");
  EXPECT_FALSE(Item(kDelete).Enabled);
  // The only one stays.
  Item(kDelete).Enabled = true;
  Click(kDelete);
  EXPECT_EQ(AlertCount("Last entry cannot be deleted!"), 1);
  EXPECT_EQ(Entries_Tree(SolBaseRoot_SolutionDialog), 1);
}

TEST_F(SolutionDialogTest, TheRowsInsertAppendAndDeleteChemicalsUpToTwelve) {
  MakeBase({1}, 2);
  Edit_SolutionDialog();
  EXPECT_TRUE(Visible(RowVal(1)));
  // With two chemicals, rows 0 and 1 are in use; row 2 is the first without a record, so it is
  // hidden and its action list disabled.
  EXPECT_FALSE(Visible(RowVal(2)));
  EXPECT_FALSE(Item(RowOp(2)).Enabled);
  Choose(RowOp(1), 1);  // Insert before C2
  EXPECT_EQ(Chemicals(Shown()), (std::vector<std::string>{"C1", "", "C2"}));
  // The action is put back to the title once carried out, so the same one can be chosen again.
  EXPECT_EQ(qm::solution_dialog::RowAction(1), 0);
  // The inserted chemical took over row 1 and pushed C2 to row 2, so the name and value go into
  // the new, second record.
  Type(RowName(1), "KCl");
  Drag(RowVal(1), 0.0025);
  // Append adds behind the last chemical, whichever row it was chosen in: here from row 0, yet the
  // new one stands after C2.
  Choose(RowOp(0), 2);  // Append
  EXPECT_EQ(Chemicals(Shown()), (std::vector<std::string>{"C1", "KCl", "C2", ""}));
  EXPECT_EQ(static_cast<ChemicalRecord*>(Get_Tree(Shown(), 2))->Concentration, 0.0025);
  EXPECT_TRUE(Visible(RowName(3)));
  Choose(RowOp(0), 3);  // Delete C1
  EXPECT_EQ(Chemicals(Shown()), (std::vector<std::string>{"KCl", "C2", ""}));
  EXPECT_FALSE(Visible(RowName(3)));
  // Full: nothing more comes in.
  for (int i = 0; i < 20; ++i) Choose(RowOp(0), 2);
  ASSERT_EQ(Entries_Tree(Shown()), 12);
  Choose(RowOp(5), 1);
  Choose(RowOp(11), 2);
  EXPECT_EQ(Entries_Tree(Shown()), 12);
  // A full table refuses both insert and append without an alert, unlike deleting the last
  // chemical below.
  EXPECT_TRUE(qm::AlertsShown().empty());
  // Down to one, which stays.
  for (int i = 0; i < 11; ++i) Choose(RowOp(0), 3);
  ASSERT_EQ(Entries_Tree(Shown()), 1);
  Choose(RowOp(0), 3);
  EXPECT_EQ(AlertCount("The last entry cannot be deleted."), 1);
  EXPECT_EQ(Entries_Tree(Shown()), 1);
}

TEST_F(SolutionDialogTest, UndoRestoresTheShownSolutionAsItWasTaken) {
  MakeBase({1, 2}, 3);
  Edit_SolutionDialog();
  // Changes the name, two concentrations and the number of chemicals, so undo has to bring back
  // the record together with its children.
  Type(kName, "Changed");
  Drag(RowVal(0), 0.5);
  Drag(RowVal(2), 0.7);
  Choose(RowOp(0), 2);
  EXPECT_TRUE(State_StimBase.SolModified);
  Click(kUndo);
  // Fetched again after the undo, so the checks do not depend on the record being the same one in
  // memory as before.
  SolutionRecord* s = Shown();
  EXPECT_STREQ(s->Name, "S1");
  EXPECT_EQ(Chemicals(s), (std::vector<std::string>{"C1", "C2", "C3"}));
  EXPECT_EQ(static_cast<ChemicalRecord*>(Get_Tree(s, 1))->Concentration, 0.001);
  EXPECT_EQ(static_cast<ChemicalRecord*>(Get_Tree(s, 3))->Concentration, 0.003);
  // The restored solution stands at its old place among the others, not at the end.
  EXPECT_EQ(GetEntry_Tree(s), 1);
  EXPECT_FALSE(State_StimBase.SolModified);
  // After Create the new solution is restored as it was made, once.
  AnswerNumber("5");
  Click(kCreate);
  Type(kName, "New one");
  Click(kUndo);
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1, 2, 5}));
  EXPECT_STREQ(Shown()->Name, "");
  EXPECT_EQ(Chemicals(Shown()), (std::vector<std::string>{""}));
}

TEST_F(SolutionDialogTest, AReadOnlyBaseShowsButChangesNothing) {
  MakeBase({1, 2});
  // Set before the editor is opened, because the title and the visible buttons are checked right
  // after that.
  State_StimBase.SolReadOnly = true;
  Edit_SolutionDialog();
  EXPECT_EQ(Title(), "Solution Base (read only): base");
  for (int32_t item : {kCreate, kDuplicate, kDelete, kSave, kUndo}) EXPECT_FALSE(Visible(item)) << item;
  for (int32_t item : {kNext, kLast, kLabel, kList, kEntries}) EXPECT_TRUE(Visible(item)) << item;
  // Entries count from 1 with the title first: the title stays enabled, and entry 2, the insert
  // action, does not.
  EXPECT_FALSE(ItemEnabled_ModDialogUt(&Dialog_SolFile, RowOp(0), 2));
  EXPECT_TRUE(ItemEnabled_ModDialogUt(&Dialog_SolFile, RowOp(0), 1));
  Type(kName, "Changed");
  Drag(kPH, 3);
  Drag(RowVal(0), 1);
  EXPECT_STREQ(BaseAt(1)->Name, "S1");
  EXPECT_EQ(BaseAt(1)->PH, 7.4);
  // One message for each of the three attempts; the record and the modified flag are untouched.
  EXPECT_EQ(ConsoleAlertCount("Cannot modify a stored solution record."), 3);
  EXPECT_FALSE(State_StimBase.SolModified);
  // Stepping and the exports still work.
  Click(kNext);
  EXPECT_EQ(Shown()->Index, 2);
  // Closed, the base remembers where the editor was; saving a locked configuration is refused
  // before it starts.
  Click(kDone);
  State_StimBase.SolReadOnly = false;
  Edit_SolutionDialog();
  EXPECT_EQ(Title(), "Solution Base: base");
  EXPECT_EQ(Shown()->Index, 2);
  State_StimBase.SetupReadOnly = true;
  // The refusal comes before the file dialog, which the empty transcript below shows.
  Click(kSave);
  EXPECT_EQ(ConsoleAlertCount("Cannot save Solution Base: Configuration is locked."), 1);
  EXPECT_TRUE(qp::Transcript().empty());
  // The TearDown of this class resets just the two acquisition flags, so this one is put back
  // here.
  State_StimBase.SetupReadOnly = false;
}

TEST_F(SolutionDialogTest, DuringASeriesOnlyLookingAndSavingAreAllowed) {
  MakeBase({1, 2});
  Edit_SolutionDialog();
  State_StimBase.AcquiringSeries = true;
  Click(kCreate);
  EXPECT_EQ(ConsoleAlertCount("Cannot modify: still executing or acquiring... "), 1);
  // The item check runs before the item's procedure, so the dialog asking for an index was not
  // even shown.
  EXPECT_TRUE(qp::Transcript().empty());
  Type(kName, "Changed");
  EXPECT_STREQ(BaseAt(1)->Name, "S1");
  EXPECT_EQ(ConsoleAlertCount("Cannot modify: still executing or acquiring... "), 2);
  Choose(kLabel, 4);  // the notebook label: refused without a word
  EXPECT_EQ(qm::ConsoleAlertLines().size(), 2u);
  EXPECT_EQ(qm::console_record::Text().find("Normal"), std::string::npos);
  EXPECT_EQ(qm::console_record::Text().find("S1"), std::string::npos);
  Click(kNext);
  EXPECT_EQ(Shown()->Index, 2);
  // The second flag is tested with the first one off, to show that either alone blocks a change.
  // The message count goes on from the two above.
  State_StimBase.AcquiringSeries = false;
  State_StimBase.ExecutingProtocol = true;
  Click(kDelete);
  EXPECT_EQ(ConsoleAlertCount("Cannot modify: still executing or acquiring... "), 3);
  EXPECT_EQ(Entries_Tree(SolBaseRoot_SolutionDialog), 2);
}

TEST_F(SolutionDialogTest, OneSolutionOfADataFileIsEditedAloneAndDoneDiscardsTheChanges) {
  MakeBase({5}, 2);
  Use("cell");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  // Puts a copy of base solution 5 into the data file, and the editor is then opened on that copy
  // alone.
  ASSERT_TRUE(AddSolution_SolFile(0, 5, true));
  EditSolution_SolFile("Solution", 5, false);
  EXPECT_TRUE(qm::solution_dialog::SingleEntry());
  EXPECT_EQ(Title(), "Solution");
  for (int32_t item : {kEntries, kNext, kLast, kLabel, kList, kCreate, kDuplicate, kDelete, kSave})
    EXPECT_FALSE(Visible(item)) << item;
  EXPECT_TRUE(Visible(kUndo));
  // There is nothing to step through or to manage here, so just Undo and the fields of the one
  // solution are left to use.
  EXPECT_EQ(qm::solution_dialog::EntryCount(), 1);
  Type(kName, "Changed");
  // Appending a chemical as well as renaming makes sure that Done discards changes to the
  // children, not just to the record itself.
  Choose(RowOp(0), 2);
  Click(kDone);
  // Read from the data file's tree after Done; it has to match the solution as it was added.
  auto* copy = static_cast<SolutionRecord*>(Get_Tree(Set().SolRoot, 1));
  EXPECT_STREQ(copy->Name, "S5");
  EXPECT_EQ(Chemicals(copy), (std::vector<std::string>{"C1", "C2"}));
  EXPECT_FALSE(Dialog_SolFile.Shown);
  // The base is left as it was, and not remembered as shown.
  EXPECT_EQ(SolBaseSol_SolutionDialog, nullptr);
}

TEST_F(SolutionDialogTest, ClosingTheDataFileLetsTheEditorGoOfItsSolutions) {
  qm::RegisterWindowsFileListener();  // as the program's start registers it
  MakeBase({5});
  Use("cell");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  ASSERT_TRUE(AddSolution_SolFile(0, 5, true));
  AcquireSweep(true, 50, 1);
  auto* first = static_cast<SolutionRecord*>(Get_Tree(Set().SolRoot, 1));
  // The whole tree of the data file, in front or behind.
  EditSolution_SolutionDialog("Solutions", Set().SolTree, first, false, false);
  EXPECT_EQ(qm::solution_dialog::EditedTree(), Set().SolTree);
  CloseFiles_FileIO(true);
  // Hidden, the window shows the base again: whatever still reaches it reaches the base, not
  // the closed file.
  EXPECT_EQ(qm::solution_dialog::EditedTree(), SolBaseTree_SolutionDialog);
  EXPECT_EQ(Shown(), BaseAt(1));
  EXPECT_FALSE(Dialog_SolFile.Shown);
  // The items point straight into the shown record. If this pointer stayed on the closed file's
  // solution, the next input would be written to memory that is no longer part of a tree.
  EXPECT_EQ(Item(kName).Variable, static_cast<void*>(BaseAt(1)->Name));
  // Undo and Done are used on the hidden window to show that they work on the base and leave its
  // single solution in place.
  Click(kUndo);
  HandleDone_SolutionDialog();
  EXPECT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{5}));
  // An editor on the base is left alone.
  Edit_SolutionDialog();
  // The editor shows the base this time, so closing a data file must neither hide the window nor
  // change its tree.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  CloseFiles_FileIO(false);
  EXPECT_EQ(qm::solution_dialog::EditedTree(), SolBaseTree_SolutionDialog);
  EXPECT_TRUE(Dialog_SolFile.Shown);
  // Dropping the base lets go of it too; the remembered entry is forgotten, and with no
  // solution shown an item changes nothing and says so.
  HandleDone_SolutionDialog();
  // Done remembers the shown base entry for the next opening. The check makes sure there is
  // something to forget when the base is dropped below.
  EXPECT_EQ(SolBaseSol_SolutionDialog, BaseAt(1));
  Edit_SolutionDialog();
  ShutdownSolBase_SolutionDialog();
  EXPECT_EQ(Shown(), nullptr);
  EXPECT_EQ(SolBaseSol_SolutionDialog, nullptr);
  EXPECT_FALSE(Dialog_SolFile.Shown);
  // The window is hidden but its items still exist, so an input can arrive with no record behind
  // it and has to be refused.
  Drag(kPH, 3);
  EXPECT_EQ(ConsoleAlertCount("No solution is shown: the Solution Base is not loaded."), 1);
  // The listener is registered program-wide, so it is removed again to keep it out of other tests.
  qm::RemoveDataFileListeners();
}

TEST_F(SolutionDialogTest, TheWindowSwitcherLoadsTheBaseFirst) {
  SetBasePath("");
  qm::ScriptChoiceAnswer(2);  // Create New
  // Unlike Edit_SolutionDialog, this call brings in the base itself; with an empty path it asks
  // first, and the answer queued above creates a new one.
  Edit_SolFile();
  ASSERT_NE(Shown(), nullptr);
  EXPECT_STREQ(Shown()->Name, "Normal Frog Ringer");
  EXPECT_EQ(Title(), "Solution Base");
  EXPECT_STREQ(Item(kEntries).Text, "1 entry");
  HandleDone_SolutionDialog();
  // Not now: a beep and nothing else.
  qm::SolutionBase.allowToSwitch = [] { return false; };
  const int32_t beeps = qp::BeepCount();
  // Beeps are counted from here on, as the number is a running total and earlier ones must not
  // matter.
  Edit_SolFile();
  EXPECT_EQ(qp::BeepCount(), beeps + 1);
  EXPECT_FALSE(Dialog_SolFile.Shown);
  // An empty base is said so.
  qm::SolutionBase.allowToSwitch = [] { return true; };
  MakeBase({});
  Edit_SolFile();
  EXPECT_EQ(AlertCount("Solution Base is empty!"), 1);
}

// The window as drawn, against the picture it was checked by eye with (ImageMagick's compare
// counts the pixels that differ).
TEST_F(SolutionDialogTest, TheWindowLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  // The program's own colours and dialog font, the window made again with them.
  Shutdown_SolutionDialog();
  InitSettings_SetupProcs(true);
  ASSERT_TRUE(Initialize_SolutionDialog());
  SetBasePath("");
  qm::ScriptChoiceAnswer(2);
  ASSERT_TRUE(Activate_SolFile());
  // A fixed path, not one in the test's own directory, so that whatever the window draws from it
  // is the same in every run.
  SetBasePath("/data/solutions/DefSolutionBase.sol");
  Edit_SolutionDialog();
  // Draws the items now, so that the image saved next holds the finished window.
  Update_ModDialog(&Dialog_SolFile);
  const std::string drawn = dir.file("SolutionDialog.png");
  ASSERT_TRUE(Dialog_SolFile.GraphWin->window->savePng(drawn));
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/SolutionDialog.png";
  // With QM_WRITE_REFERENCE set to a path, the drawn window is saved there as a new reference. The
  // test then counts as skipped, because comparing a picture with itself would prove nothing.
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    ASSERT_TRUE(Dialog_SolFile.GraphWin->window->savePng(out));
    GTEST_SKIP() << "reference written to " << out;
  }
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

}  // namespace
