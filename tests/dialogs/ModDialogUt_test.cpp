/*
 * Follows a dialog description from the empty record to its finished items. InitializeRecord
 * places the window, creates a named heap and gives every item the template's defaults; the Fill
 * calls then turn single items into boxes, buttons or number fields, so they must come after it.
 * Later calls bind variables, command keys, panes and item windows. Refused or doubtful input
 * shows up as recorded alerts and console lines, which the tests read back. The key text test at
 * the end needs no dialog.
 */
#include "ModDialogUt.h"

#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "DialogTestRig.h"
#include "ModDialogIcons.h"
#include "TermIO.h"

namespace {

using qm::test::DialogTestRig;
using qm::test::TestDialog;

bool HeapExists(const std::string& name) {
  return Lookup_Buffer(name.c_str(), int(name.size())) != nullptr;
}

class ModDialogUtTest : public ::testing::Test {
 protected:
  DialogTestRig rig;
};

TEST_F(ModDialogUtTest, RecordPlacesTheWindowAndNamesTheHeap) {
  DialogRecord d{};
  // Slot 0 belongs to the dialog itself, so a count of 2 needs three slots.
  DialogItem* items[3] = {};
  // The values 10, 100, 80, 50 are left, bottom, width and height: the top becomes 100 - 50 = 50
  // and the right edge 10 + 80 = 90.
  ASSERT_TRUE(InitializeRecord_ModDialogUt(&d, items, true, true, "Title", "A/B C", 22, 10, 2, 10,
                                           100, 80, 50, 900));
  EXPECT_EQ(d.WindowPlace.top, 50);
  EXPECT_EQ(d.WindowPlace.bottom, 100);
  EXPECT_EQ(d.WindowPlace.right, 90);
  // The slash and the space become underscores in the heap name only; IDName keeps the original
  // spelling.
  EXPECT_TRUE(HeapExists("A_B_CDialBuffer"));
  EXPECT_STREQ(d.IDName, "A/B C");
  EXPECT_STREQ(items[0]->Text, "Title");
  EXPECT_EQ(d.Version, 900);
  EXPECT_TRUE(d.CommandKeysActive);
  EXPECT_TRUE(d.ModalDone);
  // The template's defaults are in every item, not yet visible.
  for (DialogItem* it : items) {
    EXPECT_FALSE(it->Visible);
    EXPECT_TRUE(it->Executable);
    EXPECT_EQ(it->Width, 3);
    EXPECT_EQ(it->LineSpacing, 13);
    EXPECT_EQ(it->Scale, 1.0);
    EXPECT_EQ(it->Variable, &it->OwnStore);
  }
  // Procedures are preset, so they can be called before the owner installs any: Close agrees, Help
  // declines.
  EXPECT_TRUE(d.Procs.Close(0));
  EXPECT_FALSE(d.Procs.Help(0));

  // Describing it again without a shutdown finds the heap.
  qm::AlertsShown().clear();
  // This call passes version 0, so the 900 still found below shows that the heap name is checked
  // before the version is written.
  EXPECT_FALSE(InitializeRecord_ModDialogUt(&d, items, true, true, "Title", "A/B C", 22, 10, 2,
                                            10, 100, 80, 50, 0));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Dialog buffer \"A_B_CDialBuffer\" already exists!");
  EXPECT_EQ(d.Version, 900);  // the record is left alone

  // A negative height gives the rectangle below the bottom; heap names are cut to 31.
  DialogRecord e{};
  DialogItem* more[2] = {};
  ASSERT_TRUE(InitializeRecord_ModDialogUt(&e, more, false, false, "T", "abcdefghijklmnopqrstuvwxy",
                                           22, 9, 1, 0, 100, 10, -50, 0));
  // The top would be 100 + 50 = 150, below the bottom at 100, so the two edges are exchanged.
  EXPECT_EQ(e.WindowPlace.top, 100);
  EXPECT_EQ(e.WindowPlace.bottom, 150);
  // 25 letters plus the 10 of DialBuffer make 35 characters; the cut to 31 leaves six of the
  // suffix.
  EXPECT_TRUE(HeapExists("abcdefghijklmnopqrstuvwxyDialBu"));
  EXPECT_EQ(more[1]->LineSpacing, 11);
  // An empty ID name takes the title; a vector smaller than the count is refused.
  DialogRecord f{};
  DialogItem* few[2] = {};
  // Three items need four slots and the vector has two. The refusal must leave no heap behind, or
  // the next call would fail on the same heap name.
  EXPECT_FALSE(InitializeRecord_ModDialogUt(&f, few, false, false, "T", "", 22, 9, 3, 0, 10, 10,
                                            10, 0));
  ASSERT_TRUE(InitializeRecord_ModDialogUt(&f, few, false, false, "Plain", "", 22, 9, 1, 0, 10,
                                           10, 10, 0));
  EXPECT_STREQ(f.IDName, "Plain");
  // The heap name comes from the empty ID name, not from the title that replaces it in the record.
  EXPECT_TRUE(HeapExists("DialBuffer"));
}

TEST_F(ModDialogUtTest, FillingAppliesKindDefaultsAndBoxGeometry) {
  DialogRecord d{};
  DialogItem* items[8] = {};
  ASSERT_TRUE(InitializeRecord_ModDialogUt(&d, items, true, true, "T", "Kinds", 22, 10, 7, 0, 200,
                                           300, 200, 0));
  struct Box {
    int16_t height;
    int16_t pitch, boxTop, boxBottom, boxRight;
  };
  // Items from bottom 50: a 20-pixel box is 12 square, 14 gives 8, 12 gives 6.
  const Box boxes[] = {{20, 14, 34, 46, 25}, {14, 11, 39, 47, 21}, {12, 9, 41, 47, 19}};
  // The box is centred in the item's height: bottom 50 and height 20 span 30 to 50, so a box of 12
  // leaves 4 on either side and runs from 34 to 46. It starts 3 to the right of the item's left
  // edge, at 13.
  for (int i = 0; i < 3; ++i) {
    const Box& b = boxes[i];
    // Each item gets its own letter, because a name already used in the dialog is refused.
    const char name[2] = {char('a' + i), 0};
    FillTextField_ModDialogUt(&d, i + 1, kCheckBoxItem, name, 0, "Box", 10, 50, 100, b.height);
    const BoxGeometry& g = items[i + 1]->KindPart.Boxes;
    EXPECT_EQ(g.Pitch, b.pitch) << b.height;
    EXPECT_EQ(g.Box.left, 13);
    EXPECT_EQ(g.Box.right, b.boxRight);
    EXPECT_EQ(g.Box.top, b.boxTop);
    EXPECT_EQ(g.Box.bottom, b.boxBottom);
    EXPECT_EQ(g.LabelOffset, b.pitch + 1);
    EXPECT_EQ(g.LastHit, -1);
    EXPECT_EQ(items[i + 1]->TextOffset, 3);
  }
  FillTextField_ModDialogUt(&d, 4, kSwitchItem, "Sw", 0, "On", 10, 80, 50, 20);
  EXPECT_TRUE(items[4]->Visible);
  EXPECT_EQ(items[4]->Justification, 1);
  EXPECT_EQ(items[4]->KindPart.AltColor, (RGBColor{0, 0, 0}));  // white inverted
  EXPECT_FALSE(items[4]->DarkBackground);
  FillTextField_ModDialogUt(&d, 5, kFramedNumberItem, "Num", 0, "I=", 10, 110, 50, 20);
  EXPECT_STREQ(items[5]->KindPart.CaptionCopy, "I=");
  EXPECT_FALSE(items[5]->Executable);
  // The rectangle takes the height upwards from the bottom, without exchange.
  FillTextField_ModDialogUt(&d, 6, 42, "Odd", 0, "?", 10, 140, 50, -20);
  // Kind 42 is unknown and is stored as kNotKnownItem. The top is 140 + 20 = 160 and stays below
  // the bottom, unlike the window rectangle, whose edges are exchanged.
  EXPECT_EQ(items[6]->Kind, kNotKnownItem);
  EXPECT_EQ(items[6]->ItemRect.top, 160);
  EXPECT_EQ(items[6]->ItemRect.bottom, 140);
  // Item numbers outside 1 .. count are ignored.
  FillTextField_ModDialogUt(&d, 8, kButtonItem, "X", 0, "X", 0, 0, 1, 1);
  FillTextField_ModDialogUt(&d, 0, kButtonItem, "X", 0, "X", 0, 0, 1, 1);
  // Number 0 would reach the dialog's own item, which must keep its kind.
  EXPECT_EQ(items[0]->Kind, kNotKnownItem);

  // FillItemField: centred text with a baseline gets the offset 3, the colour its darkness.
  FillItemField_ModDialogUt(&d, 7, kTextItem, "Dark", 0, "x", 10, 170, 50, 20, 0, 14, 12, 1, 1,
                            true, 0, 0, 30000);
  EXPECT_EQ(items[7]->TextOffset, 3);
  EXPECT_EQ(items[7]->Size, 12);
  // The last three arguments are red, green and blue; blue alone at 30000 counts as dark.
  EXPECT_EQ(items[7]->Background, (RGBColor{0, 0, 30000}));
  EXPECT_TRUE(items[7]->DarkBackground);

  // FillDragField on a framed number sets the format but leaves the limits.
  FillDragField_ModDialogUt(&d, 5, "pA", 3, kRealValue, 7, 3, 0.1, -5, 5, 1e12, true, 1);
  EXPECT_STREQ(items[5]->Unit, "pA");
  EXPECT_EQ(items[5]->NumberFormat, 3);
  EXPECT_EQ(items[5]->ValueType, kRealValue);
  EXPECT_EQ(items[5]->Scale, 1e12);
  EXPECT_EQ(items[5]->Minimum, 0);
  EXPECT_EQ(items[5]->Maximum, 0);
}

TEST_F(ModDialogUtTest, ItemNamesAreCheckedAndCombined) {
  DialogRecord d{};
  DialogItem* items[4] = {};
  ASSERT_TRUE(InitializeRecord_ModDialogUt(&d, items, true, true, "T", "Osc", 22, 10, 3, 0, 200,
                                           300, 200, 0));
  FillTextField_ModDialogUt(&d, 1, kButtonItem, "Start", 0, "Start", 10, 30, 50, 20);
  FillTextField_ModDialogUt(&d, 2, kButtonItem, "Start", 0, "Again", 10, 60, 50, 20);
  FillTextField_ModDialogUt(&d, 3, kButtonItem, "", 0, "Anon", 10, 90, 50, 20);
  const auto& lines = qm::console_record::Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Osc[2]: same name as item[1]: \"Start\".");
  EXPECT_EQ(lines[1], "Osc[3]: ItemName cannot be empty.");
  // A successful fill sets Visible, so false here shows that the refused calls stopped before
  // changing the item.
  EXPECT_FALSE(items[2]->Visible);  // still the template copy
  EXPECT_FALSE(items[3]->Visible);

  // Combined names carry the dialog's name; with all layouts written, odd names are reported.
  qm::console_record::Clear();
  CombinedNames_MacEnv = true;
  WriteAllDialogs_ModDialog = true;
  FillTextField_ModDialogUt(&d, 2, kButtonItem, "a.b", 0, "Again", 10, 60, 50, 20);
  // The dot is reported but not refused: the item still gets its name, with the dialog's name in
  // front, while the message quotes the bare one.
  EXPECT_STREQ(items[2]->IDName, "Osc_a.b");
  ASSERT_EQ(qm::console_record::Lines().size(), 1u);
  EXPECT_EQ(qm::console_record::Lines()[0], "Osc[2] -> \"a.b\": illegal characters in ItemName.");
}

TEST_F(ModDialogUtTest, BindingsAndCommandKeys) {
  TestDialog t;
  ASSERT_TRUE(t.Describe("Bind"));
  ASSERT_TRUE(t.Open(false));
  // A nil address binds the item's own text or store.
  FillProcField_ModDialogUt(&t.record, 3, nullptr, nullptr, nullptr);
  // Item 3 holds a string and falls back to its Text; item 4 holds a number and falls back to
  // OwnStore.
  EXPECT_EQ(t.Item(3).Variable, t.Item(3).Text);
  FillProcField_ModDialogUt(&t.record, 4, nullptr, nullptr, nullptr);
  EXPECT_EQ(t.Item(4).Variable, &t.Item(4).OwnStore);
  char name[16] = "x";
  FillEdittextField_ModDialogUt(&t.record, 3, name, 15);
  EXPECT_EQ(t.Item(3).Variable, name);
  // The limit becomes the item's Width. It is one less than the 16 bytes of name, which leaves
  // room for the closing zero.
  EXPECT_EQ(t.Item(3).Width, 15);
  FillEdittextField_ModDialogUt(&t.record, 4, name, 15);  // not a text kind
  EXPECT_EQ(t.Item(4).Variable, &t.Item(4).OwnStore);

  // Return on item 1 makes the default button; the same on another item does not.
  EXPECT_EQ(t.Item(1).DrawProc, FrameButton_ModDialogIcons);
  SetCommandKey_ModDialogUt(&t.record, 1, 2, 13, 0, true, true);
  EXPECT_EQ(t.Item(1).DrawProc, FrameDefaultButton_ModDialogIcons);
  // Here the letter is stored as a capital and the modifier value 1 as 0. HighestKeyItem moves up
  // to 2, the highest item given a key so far.
  SetCommandKey_ModDialogUt(&t.record, 2, 2, 'f', 1, true, false);
  EXPECT_EQ(t.Item(2).CmdChar, 'F');
  EXPECT_EQ(t.Item(2).CmdModifiers, 0);
  EXPECT_EQ(t.record.HighestKeyItem, 2);

  // Puts items 3 to 99 into pane 2; the range ends at the last item, 5. Item 2 lies before it and
  // keeps pane 0, and item 5 carries the 2 as its Group as well.
  SetPaneRange_ModDialogUt(&t.record, 2, 3, 99);
  EXPECT_EQ(t.Item(2).Pane, 0);
  EXPECT_EQ(t.Item(3).Pane, 2);
  EXPECT_EQ(t.Item(5).Group, 2);
  SetGroupOwner_ModDialogUt(&t.record, 7, 1);
  EXPECT_EQ(t.Item(1).OwnedGroup, 7);

  // Item windows: an off-screen item gets both windows; one beyond every screen gets none.
  t.Item(5).Kind = kOffscreenItem;
  CreateItemWindow_ModDialogUt(&t.record, 5);
  EXPECT_NE(t.Item(5).KindPart.OnscreenWindow, nullptr);
  EXPECT_NE(t.Item(5).KindPart.OffscreenWindow, nullptr);
  EXPECT_TRUE(t.Item(5).Visible);
  // The move also gives up the on-screen window created above and clears Visible.
  RepositionItem_ModDialogUt(&t.record, 5, 32000, 0);
  EXPECT_EQ(t.Item(5).KindPart.OnscreenWindow, nullptr);
  EXPECT_FALSE(t.Item(5).Visible);

  int32_t wide = 0x11223344;
  // The 3 is the last byte index of a four-byte value. The lowest byte, 0x44, lies at offset 0 or
  // 3 depending on the machine's byte order, and the address must hit it either way.
  EXPECT_EQ(*static_cast<uint8_t*>(LowByteAdr_ModDialogUt(&wide, 3)), 0x44);
}

TEST(KeyToString, ShortKeyTexts) {
  struct Case {
    KeyCode key;
    uint8_t character;
    ModifierSet modifiers;
    const char* text;
    bool ok;
  };
  // The bits 1, 2, 4, 8 and 16 give com, sh, cap, op and ctr. A capital swallows its shift, so 'A'
  // with 2 is plain A. Control characters count from A, so 3 is ctr-C, and 1 gets the prefix even
  // without the control bit. Function keys run from 25 for F1 to 39 for F15; code 48 is refused.
  const Case cases[] = {
      {2, 'A', 2, "A", true},          {2, 'a', 2, "sh-a", true},
      {2, 13, 1, "com-return", true},  {2, 3, 16, "ctr-C", true},
      {2, 1, 0, "ctr-A", true},        {2, 32, 8, "op-space", true},
      {2, 27, 0, "esc", true},         {25, 0, 8, "op-F1", true},
      {39, 0, 0, "F15", true},         {7, 0, 0, "nu 0", true},
      {24, 0, 4, "cap-nu *", true},    {43, 0, 0, "p-down", true},
      {47, 0, 3, "sh-com-delete", true}, {48, 0, 1, "", false},
      {1, 0, 0, "", false},
  };
  for (const Case& c : cases) {
    // Filled beforehand, so a refused key passes only if the text is really emptied.
    char text[16] = "junk";
    EXPECT_EQ(KeyToString_ModDialogUt(c.key, c.character, c.modifiers, text), c.ok) << c.text;
    EXPECT_STREQ(text, c.text);
  }
  // Five bytes hold four characters and the closing zero, so "com-return" is cut to "com-".
  char small[5];
  KeyToString_ModDialogUt(2, 13, 1, small);
  EXPECT_STREQ(small, "com-");
}

}  // namespace
