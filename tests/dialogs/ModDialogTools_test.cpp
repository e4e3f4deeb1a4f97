/*
 * Exercises the helpers that scale rectangles, put key events into words and switch the current
 * dialog. The geometry and key tests run tables through one loop, while the dialog tests open
 * dialogs on a rig. Those share two globals, DialogPtr_ModDialog and ActiveItem_ModDialogTools:
 * GetState saves both before it switches, and ResetState puts them back. Nested states are
 * therefore undone in reverse order.
 */
#include "ModDialogTools.h"

#include <gtest/gtest.h>

#include <string>

#include "DialogTestRig.h"
#include "ModWindow.h"

namespace {

using qm::test::DialogTestRig;
using qm::test::TestDialog;

// Gives the edges in the order of the Rect initialisers below: top, left, bottom, right.
std::string Show(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) +
         "," + std::to_string(r.right);
}

TEST(DialogGeometry, ScaleRectAndCoords) {
  struct Case {
    Rect in;
    double factor;
    Rect want;
  };
  const Case cases[] = {
      {{10, 10, 30, 50}, 1.25, {13, 13, 38, 63}},  // width and height scaled on their own
      {{10, 10, 30, 50}, 1.0005, {10, 10, 30, 50}},
      {{-10, -10, 10, 10}, 1.5, {-15, -15, 15, 15}},  // halves away from zero
      {{0, 100, 0, 300}, 0.8, {0, 80, 0, 240}},
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    ScaleRect_ModDialogTools(r, c.factor);
    EXPECT_EQ(Show(r), Show(c.want)) << c.factor;
  }
  // A window at the top of the usable screen stays there; below it, the distance scales.
  const int16_t origin = int16_t(TopOrigin_ModDialogTools());
  EXPECT_EQ(origin, MenuBarHeight_ModWindow() + 22);
  // Doubling about the origin keeps the top, moves left 10 to 20 and turns both extents of 100
  // into 200, hence the right edge 220.
  Rect w{origin, 10, int16_t(origin + 100), 110};
  ScaleCoords_ModDialogTools(w, 2.0);
  EXPECT_EQ(Show(w), Show(Rect{origin, 20, int16_t(origin + 200), 220}));
  Rect below{int16_t(origin + 50), 0, int16_t(origin + 60), 10};
  ScaleCoords_ModDialogTools(below, 2.0);
  EXPECT_EQ(below.top, origin + 100);
}

TEST(DialogKeys, LongEventDescriptions) {
  struct Case {
    KeyCode key;
    uint8_t character;
    ModifierSet modifiers;
    std::string text;
  };
  // Modifiers are a sum of bits: 2 reads as shift, 1 + 16 as command control. Key 0 gives an empty
  // text, and key 5 is written out as plain numbers.
  const Case cases[] = {
      {2, 'x', 2, "KeyCharacter  :   x shift"},
      {0, 0, 0, ""},
      {'>', 7, 0, "KeyOSEvent    :     7"},
      {5, 0, 1 + 16, "Key:   5,   Char:  0 command control"},
  };
  for (const Case& c : cases) {
    char text[80] = "";
    DecodeKey_ModDialogTools(c.key, c.character, c.modifiers, text, 79);
    EXPECT_EQ(std::string(text), c.text);
  }
  char text[80] = "";
  DecodeKey_ModDialogTools('0', 3, 0, text, 79);
  // Compares only the first 24 characters, up to the padding after the number; what follows is
  // left open.
  EXPECT_EQ(std::string(text).substr(0, 24), "KeyMouse      :     3   ");
}

class DialogStateTest : public ::testing::Test {
 protected:
  DialogTestRig rig;
};

TEST_F(DialogStateTest, StateNestsAndRestoresTheCurrentDialog) {
  TestDialog a, b;
  ASSERT_TRUE(a.Describe("First"));
  ASSERT_TRUE(a.Open(false));
  ASSERT_TRUE(b.Describe("Second"));
  ASSERT_TRUE(b.Open(false));
  EXPECT_EQ(MacWindowToDialogPtr_ModDialogTools(a.record.MacWindow), &a.record);
  EXPECT_EQ(MacWindowToDialogPtr_ModDialogTools(nullptr), nullptr);

  DialogPtr_ModDialog = &a.record;
  ActiveItem_ModDialogTools = 4;
  // outer will hold dialog a with item 4, inner dialog b with item 1. Resetting outer first would
  // leave b current at the end.
  DialogState outer{}, inner{};
  ASSERT_TRUE(GetState_ModDialogTools(outer, &b.record));
  EXPECT_EQ(DialogPtr_ModDialog, &b.record);
  EXPECT_EQ(qm::platform::CurrentPort(), b.record.GraphWin->window);
  EXPECT_EQ(GetActiveItem_ModDialog(&a.record), 0);  // a is no longer current
  ActiveItem_ModDialogTools = 1;
  ASSERT_TRUE(GetState_ModDialogTools(inner, &a.record));
  ResetState_ModDialogTools(inner);
  EXPECT_EQ(DialogPtr_ModDialog, &b.record);
  EXPECT_EQ(ActiveItem_ModDialogTools, 1);
  ResetState_ModDialogTools(outer);
  EXPECT_EQ(DialogPtr_ModDialog, &a.record);
  EXPECT_EQ(GetActiveItem_ModDialog(&a.record), 4);

  // A closed dialog cannot be made current, and nothing changes.
  DialogRecord closed{};
  EXPECT_FALSE(GetState_ModDialogTools(outer, &closed));
  EXPECT_FALSE(GetState_ModDialogTools(outer, nullptr));
  EXPECT_EQ(DialogPtr_ModDialog, &a.record);
}

// The procedures are plain functions with no context argument, so they report and are steered
// through these globals.
int executed = 0;
bool allowExecution = true;
void Execute() { ++executed; }
bool Check(int32_t item) { return allowExecution && item == 2; }

TEST_F(DialogStateTest, SafeExecutionAsksTheExecuteCheck) {
  TestDialog t;
  ASSERT_TRUE(t.Describe("Safe"));
  ASSERT_TRUE(t.Open(false));
  t.record.Procs.ExecuteCheck = Check;
  DialogPtr_ModDialog = &t.record;
  executed = 0;
  // Only this call may run Execute: item 2 exists and Check accepts it. The same item is refused
  // once allowExecution is false.
  SafeExecution_ModDialogTools(2, Execute);
  SafeExecution_ModDialogTools(3, Execute);  // refused by the check
  SafeExecution_ModDialogTools(9, Execute);  // beyond the count
  allowExecution = false;
  SafeExecution_ModDialogTools(2, Execute);
  allowExecution = true;
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(DialogPtr_ModDialog, &t.record);
  DialogPtr_ModDialog = &RootDialog_ModDialogTools;  // the chain head is never open
  SafeExecution_ModDialogTools(2, Execute);
  EXPECT_EQ(executed, 1);
}

}  // namespace
