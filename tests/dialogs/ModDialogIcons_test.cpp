// The look of items, checked on the pixels of the window's image: texts (cut, coloured ranges,
// lines, greyed), boxes, multi-checks, arrows, erase margins, highlights and key labels.
#include "ModDialogIcons.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogTestRig.h"
#include "DrawPort.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"

namespace qp = qm::platform;

namespace {

using qm::test::DialogTestRig;
using qm::test::ItemSpec;
using qm::test::SpecDialog;

bool IsBlack(qp::Color16 c) { return c.red < 0x4000 && c.green < 0x4000 && c.blue < 0x4000; }
bool IsRed(qp::Color16 c) { return c.red > 0xC000 && c.green < 0x6000 && c.blue < 0x6000; }

// The pixels of an item's rectangle, row by row.
std::vector<qp::Color16> Pixels(qp::DrawPort& port, const Rect& r) {
  std::vector<qp::Color16> out;
  for (int v = r.top; v < r.bottom; ++v)
    for (int h = r.left; h < r.right; ++h) out.push_back(port.pixel(h, v));
  return out;
}

// The columns (or rows) of an area in which some pixel passes the test.
std::vector<int> Columns(qp::DrawPort& port, const Rect& r, bool (*test)(qp::Color16)) {
  std::vector<int> out;
  for (int h = r.left; h < r.right; ++h)
    for (int v = r.top; v < r.bottom; ++v)
      if (test(port.pixel(h, v))) {
        out.push_back(h);
        break;
      }
  return out;
}
std::vector<int> Rows(qp::DrawPort& port, const Rect& r, bool (*test)(qp::Color16)) {
  std::vector<int> out;
  for (int v = r.top; v < r.bottom; ++v)
    for (int h = r.left; h < r.right; ++h)
      if (test(port.pixel(h, v))) {
        out.push_back(v);
        break;
      }
  return out;
}

class ItemLookTest : public ::testing::Test {
 protected:
  DialogTestRig rig;
};

TEST_F(ItemLookTest, ACheckBoxShowsItsCrossWhenItsValueDiffersFromItsInverse) {
  SpecDialog t({{kCheckBoxItem, "Filter", "Filter", 10, 40, 100, 20}});
  ASSERT_TRUE(t.Open("Box"));
  const Rect& box = t.Item(1).KindPart.Boxes.Box;
  const int ch = (box.left + box.right) / 2, cv = (box.top + box.bottom) / 2;
  struct Case {
    bool value, inverse, cross;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, false, true},
                        Case{false, true, true}, Case{true, true, false}}) {
    t.Item(1).OwnStore.Boolean = c.value;
    t.Item(1).KindPart.Inverse = c.inverse;
    Update_ModDialog(&t.record);
    EXPECT_EQ(IsBlack(t.Port().pixel(ch, cv)), c.cross) << c.value << c.inverse;
    EXPECT_TRUE(IsBlack(t.Port().pixel(box.left, cv)));  // the box itself
  }
  // On a dark background the box is drawn in white.
  t.Item(1).Background = RGBColor{0, 0, 20000};
  t.Item(1).DarkBackground = true;
  Update_ModDialog(&t.record);
  EXPECT_EQ(t.Port().pixel(box.left, cv), qp::kWhite16);
}

// A radio button's circle and dot take the text's colour: black on a light background, white
// on a dark one.
TEST_F(ItemLookTest, ARadioButtonIsSeenOnLightAndDarkBackgrounds) {
  SpecDialog t({{kRadioButtonItem, "Mode", "Mode", 10, 40, 100, 20}});
  ASSERT_TRUE(t.Open("Radio"));
  const Rect& r = t.Item(1).ItemRect;
  const int cv = (r.top + r.bottom) / 2;
  struct Case {
    RGBColor background;
    bool dark;
    qp::Color16 pen;
  };
  for (const Case& c : {Case{{65535, 65535, 65535}, false, qp::kBlack16},
                        Case{{0, 0, 20000}, true, qp::kWhite16}}) {
    t.Item(1).Background = c.background;
    t.Item(1).DarkBackground = c.dark;
    t.Item(1).OwnStore.Boolean = true;
    Update_ModDialog(&t.record);
    EXPECT_EQ(t.Port().pixel(r.left + 2, cv), c.pen) << "circle, dark " << c.dark;
    EXPECT_EQ(t.Port().pixel(r.left + 8, cv), c.pen) << "dot, dark " << c.dark;
  }
}

TEST_F(ItemLookTest, TextsAreCutToTheirWidth) {
  char edit4[8] = "ABCD", edit3[8] = "ABC";
  SpecDialog t({{kButtonItem, "B1", "ABCD", 10, 40, 80, 20},
                {kButtonItem, "B2", "AB", 10, 70, 80, 20},
                {kEditTextItem, "E1", "", 110, 40, 80, 20},
                {kEditTextItem, "E2", "", 110, 70, 80, 20}});
  ASSERT_TRUE(t.Open("Widths"));
  t.Item(1).Width = 3;  // a caption of width 3 shows 2 characters
  FillEdittextField_ModDialogUt(&t.record, 3, edit4, 3);  // an edit text of width 3 shows 3
  FillEdittextField_ModDialogUt(&t.record, 4, edit3, 7);
  Update_ModDialog(&t.record);
  EXPECT_EQ(Pixels(t.Port(), t.Item(1).ItemRect), Pixels(t.Port(), t.Item(2).ItemRect));
  EXPECT_EQ(Pixels(t.Port(), t.Item(3).ItemRect), Pixels(t.Port(), t.Item(4).ItemRect));
  // A password shows as many stars as it has characters.
  t.Item(4).Password = true;
  std::strcpy(edit3, "ABC");
  std::strcpy(edit4, "***");
  t.Item(3).Width = 7;
  Update_ModDialog(&t.record);
  EXPECT_EQ(Pixels(t.Port(), t.Item(3).ItemRect), Pixels(t.Port(), t.Item(4).ItemRect));
}

// A line a little wider than its item is set smaller so that it ends inside it; a line that
// would not fit even so, and an edited text, keep their size. The pen stands where the text
// ended.
TEST_F(ItemLookTest, ALineTooWideForItsItemIsSetSmallerWhenThatMakesItFit) {
  const std::string text = "Sample Interval";
  SpecDialog t({{kTextItem, "Label", text, 10, 40, 200, 14},
                {kTextItem, "Narrow", text, 10, 60, 12, 14},
                {kEditTextItem, "Edit", "", 10, 80, 200, 14}});
  ASSERT_TRUE(t.Open("Fit"));
  char edited[32] = "Sample Interval";
  FillEdittextField_ModDialogUt(&t.record, 3, edited, 31);
  const std::unique_ptr<qp::DrawPort> measure = qp::MakeImagePort(8, 8);
  measure->setTextFont(t.Item(1).Font);
  measure->setTextSize(t.Item(1).Size);
  measure->setTextFace(t.Item(1).Style);
  const int32_t full = measure->textWidth(text);
  for (int32_t n : {1, 3}) {
    Rect& r = t.Item(n).ItemRect;
    r.right = int16_t(r.left + full - 4);
  }
  auto end = [&t](int32_t n) {
    t.Port().moveTo(-30000, 0);
    DialogPtr_ModDialog = &t.record;
    DrawNewText_ModDialog(n, 0);
    return t.Port().penLocation().h;
  };
  const Rect& fitted = t.Item(1).ItemRect;
  EXPECT_LE(end(1), fitted.right);
  EXPECT_GT(end(1), fitted.left + full / 2);
  EXPECT_GE(end(2) - t.Item(2).ItemRect.left, full);
  EXPECT_GE(end(3) - t.Item(3).ItemRect.left, full);
  // A text of several lines is set smaller when its widest line would be cut.
  const std::string lines = "Short\r" + text;
  Assign_Strings(t.Item(1).Text, 79, lines.c_str(), int(lines.size()) - 1);
  EXPECT_LE(end(1), fitted.right);
}

TEST_F(ItemLookTest, AHighlightRangeIsDrawnInTheAlternateColour) {
  SpecDialog t({{kTextItem, "Info", "abcdef", 10, 40, 200, 20}});
  ASSERT_TRUE(t.Open("Range"));
  DialogItem& item = t.Item(1);
  item.HighlightStart = 2;
  item.HighlightEnd = 4;
  item.KindPart.AltColor = RGBColor{65535, 0, 0};
  Update_ModDialog(&t.record);
  qp::DrawPort& port = t.Port();
  port.setTextFont(item.Font);
  port.setTextSize(item.Size);
  port.setTextFace(item.Style);
  const int x0 = item.ItemRect.left + item.TextOffset;
  const int from = x0 + port.textWidth("ab"), to = x0 + port.textWidth("abcd");
  const std::vector<int> red = Columns(port, item.ItemRect, IsRed);
  ASSERT_FALSE(red.empty());
  EXPECT_GE(red.front(), from - 1);
  EXPECT_LE(red.back(), to);
  const std::vector<int> black = Columns(port, item.ItemRect, IsBlack);
  ASSERT_FALSE(black.empty());
  EXPECT_LT(black.front(), from);
  EXPECT_GE(black.back(), to);
}

TEST_F(ItemLookTest, LinesFollowTheLineSpacingAndDisabledItemsAreGreyedUnderTheirHighlight) {
  SpecDialog t({{kTextItem, "One", "a", 10, 60, 100, 50},
                {kTextItem, "Two", "a\r\nb", 120, 60, 100, 50},
                {kFramedTextItem, "Off", "Gain", 10, 100, 100, 20}});
  ASSERT_TRUE(t.Open("Lines"));
  Update_ModDialog(&t.record);
  qp::DrawPort& port = t.Port();
  const std::vector<int> one = Rows(port, t.Item(1).ItemRect, IsBlack);
  const std::vector<int> two = Rows(port, t.Item(2).ItemRect, IsBlack);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(two.empty());
  EXPECT_EQ(two.front(), one.front());
  EXPECT_EQ(two.back(), one.back() + t.Item(2).LineSpacing);

  // Greyed: no ink where the grey pattern clears; the highlight is inverted over all of it.
  DialogItem& off = t.Item(3);
  off.Enabled = false;
  Update_ModDialog(&t.record);
  bool ink = false;
  for (int v = off.ItemRect.top + 1; v < off.ItemRect.bottom - 1; ++v)
    for (int h = off.ItemRect.left + 1; h < off.ItemRect.right - 1; ++h) {
      const bool black = IsBlack(port.pixel(h, v));
      if ((h + v) % 2 == 0) {
        EXPECT_FALSE(black) << h << "," << v;
      }
      ink = ink || black;
    }
  EXPECT_TRUE(ink);
  off.Inverted = true;
  Update_ModDialog(&t.record);
  const int right = off.ItemRect.right - 3, top = off.ItemRect.top + 2;
  EXPECT_TRUE(IsBlack(port.pixel(right, top)));
  EXPECT_TRUE(IsBlack(port.pixel(right - 1, top)));
}

TEST_F(ItemLookTest, ArrowsAreLargeOnlyInRectanglesOfEighteenPixelsOrMore) {
  struct Case {
    int16_t width, height;
    bool large;
  };
  for (const Case& c : {Case{16, 16, false}, Case{20, 20, true}, Case{30, 16, false}}) {
    SpecDialog t({{kUserItem, "Arrow", "", 20, 60, c.width, c.height}});
    ASSERT_TRUE(t.Open("Arrow"));
    t.Item(1).DrawProc = ArrowLeft_ModDialogIcons;
    Update_ModDialog(&t.record);
    const Rect& r = t.Item(1).ItemRect;
    const int ch = (r.left + r.right) / 2, cv = (r.top + r.bottom) / 2;
    EXPECT_EQ(IsBlack(t.Port().pixel(ch - 5, cv)), c.large) << c.width << "x" << c.height;
    EXPECT_EQ(IsBlack(t.Port().pixel(ch - 4, cv)), !c.large) << c.width << "x" << c.height;
  }
}

TEST_F(ItemLookTest, TheErrorMarkTakesTheAlternateColourWhileItsValueIsTrue) {
  SpecDialog t({{kUserItem, "Error", "", 20, 60, 26, 26}});
  ASSERT_TRUE(t.Open("Error"));
  DialogItem& item = t.Item(1);
  item.DrawProc = ErrorIcon_ModDialogIcons;
  item.Justification = 1;
  item.KindPart.AltColor = RGBColor{65535, 0, 0};
  const Rect& r = item.ItemRect;
  const int w = r.right - r.left - 6;
  const int x = r.left + w + 2, y = r.top + 2;  // the upper right end of the E
  struct Case {
    bool value;
    qp::Color16 back, ink;
  };
  for (const Case& c : {Case{false, qp::kWhite16, qp::kBlack16},
                        Case{true, qp::Color16{65535, 0, 0}, qp::kWhite16}}) {
    item.OwnStore.Boolean = c.value;
    Update_ModDialog(&t.record);
    EXPECT_EQ(t.Port().pixel(x - 1, y), c.ink) << c.value;           // the top bar
    EXPECT_EQ(t.Port().pixel(x - w, y + 4), c.ink) << c.value;       // the upright
    EXPECT_EQ(t.Port().pixel(x - 1, y + 4), c.back) << c.value;      // beside it
    EXPECT_EQ(t.Port().pixel(r.left - 1, r.top + 5), qp::kBlack16);  // the frame
  }
}

TEST_F(ItemLookTest, MultiChecksDrawTheBoxesThatFitAndHighlightARange) {
  SpecDialog t({{kMultiCheckItem, "Bits", "", 10, 40, 100, 14}});
  ASSERT_TRUE(t.Open("Bits"));
  DialogItem& item = t.Item(1);
  ASSERT_EQ(item.KindPart.Boxes.Pitch, 11);
  item.Precision = 16;
  item.OwnStore.Set16 = 0b1001000;
  item.HighlightStart = 2;
  item.HighlightEnd = 4;
  Update_ModDialog(&t.record);
  const Rect& box = item.KindPart.Boxes.Box;
  auto corner = [&](int i) { return t.Port().pixel(box.left + 11 * i, box.top); };
  for (int i = 0; i < 9; ++i)  // the ninth box ends at 110, the item's right edge
    EXPECT_EQ(IsRed(corner(i)), i >= 2 && i <= 4) << i;
  EXPECT_TRUE(IsBlack(corner(0)));
  EXPECT_EQ(corner(9), qp::kWhite16);
  const int cv = (box.top + box.bottom) / 2;
  EXPECT_TRUE(IsRed(t.Port().pixel(box.left + 33 + 3, cv)));     // the cross in box 3
  EXPECT_TRUE(IsBlack(t.Port().pixel(box.left + 66 + 3, cv)));   // and in box 6
  EXPECT_FALSE(IsBlack(t.Port().pixel(box.left + 55 + 3, cv)));  // box 5 is empty
}

TEST_F(ItemLookTest, EraseMarginsAndHighlights) {
  SpecDialog t({{kButtonItem, "OK", "OK", 20, 50, 60, 20},
                {kListItem, "List", "", 120, 50, 80, 20}},
               {}, [](DialogRecord* d) { CreateMenuList_ModDialogUt(d, 2, ""); });
  ASSERT_TRUE(t.Open("Margins"));
  DialogRecord* d = &t.record;
  SetCommandKey_ModDialogUt(d, 1, 2, char(13), 0, false, true);
  ASSERT_EQ(t.Item(1).DrawProc, FrameDefaultButton_ModDialogIcons);
  Update_ModDialog(d);
  const Rect& r = t.Item(1).ItemRect;
  const RGBColor red{65535, 0, 0};
  PaintItem_ModDialog(d, 1, red);  // the default button's outline lies 4 pixels out
  EXPECT_TRUE(IsRed(t.Port().pixel(r.left - 4, r.top + 10)));
  EXPECT_FALSE(IsRed(t.Port().pixel(r.left - 5, r.top + 10)));
  Update_ModDialog(d);
  const std::vector<qp::Color16> before = Pixels(t.Port(), Rect{0, 0, 80, 220});
  PaintItem_ModDialog(d, 0, red);
  PaintItem_ModDialog(d, 3, red);
  InvertItem_ModDialog(d, 2);  // a list has no highlight
  InvertItem_ModDialog(d, 1);
  EXPECT_NE(Pixels(t.Port(), Rect{0, 0, 80, 220}), before);
  InvertItem_ModDialog(d, 1);
  EXPECT_EQ(Pixels(t.Port(), Rect{0, 0, 80, 220}), before);
  Hide_ModDialog(d);
  PaintItem_ModDialog(d, 1, red);  // a hidden dialog is not drawn
  EXPECT_EQ(Pixels(t.Port(), Rect{0, 0, 80, 220}), before);
}

TEST_F(ItemLookTest, CommandKeyLabelsLeaveTheItemAsItWas) {
  SpecDialog t({{kButtonItem, "Start", "Start", 20, 50, 80, 20},
                {kListItem, "Gain", "", 110, 50, 80, 20},
                {kButtonItem, "Edge", "Edge", 270, 50, 50, 20},
                {kButtonItem, "None", "None", 20, 90, 80, 20}},
               {}, [](DialogRecord* d) { CreateMenuList_ModDialogUt(d, 2, ""); });
  ASSERT_TRUE(t.Open("Keys", 320, 120));
  DialogRecord* d = &t.record;
  SetCommandKey_ModDialogUt(d, 1, 2, 'S', 1, false, true);  // "com-S"
  SetListCommandKeys_ModDialogUt(d, 2, 2, 'g', 2, 'h', 0, false, true);
  SetCommandKey_ModDialogUt(d, 3, 2, 'W', 1 + 8 + 16, false, true);  // a long text, at the edge
  SetCommandKey_ModDialogUt(d, 4, 1, 'N', 0, false, true);  // key code 1: no key
  Update_ModDialog(d);
  qp::DrawPort& port = t.Port();
  const std::vector<qp::Color16> plain = Pixels(port, t.Item(4).ItemRect);
  DialogState state{};
  ASSERT_TRUE(GetState_ModDialogTools(state, d));
  for (int32_t i = 1; i <= 4; ++i) {
    DialogItem saved;
    std::memcpy(static_cast<void*>(&saved), &t.Item(i), sizeof saved);
    ShowCommandKey_ModDialogIcons(i, true);
    EXPECT_EQ(std::memcmp(&saved, &t.Item(i), sizeof saved), 0) << i;
  }
  ResetState_ModDialogTools(state);
  EXPECT_EQ(Pixels(port, t.Item(4).ItemRect), plain);

  // Label widths: the text's width + 5, at least 19; the frame lies on the right edge.
  port.setTextFont(16);
  port.setTextSize(9);
  port.setTextFace(0);
  auto labelWidth = [&](const char* text) {
    const int w = port.textWidth(text);
    return w > 15 ? w + 5 : 19;
  };
  const Rect& start = t.Item(1).ItemRect;
  const int right = start.left + 3 + labelWidth("com-S");
  EXPECT_TRUE(IsBlack(port.pixel(right, start.top + 6)));
  EXPECT_FALSE(IsBlack(port.pixel(right - 1, start.top + 6)));
  // Two labels for the list, side by side.
  const Rect& list = t.Item(2).ItemRect;
  const int first = list.left + 3 + labelWidth("g");
  EXPECT_TRUE(IsBlack(port.pixel(first + labelWidth("h"), list.top + 6)));
  // Moved left to end at the window's right edge (320).
  const int edge = 320 - labelWidth("com-op-ctr-W");
  EXPECT_TRUE(IsBlack(port.pixel(edge - 1, t.Item(3).ItemRect.top + 6)));
}

}  // namespace
