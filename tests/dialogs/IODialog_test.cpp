#include "IODialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "DialogTestRig.h"
#include "ScriptedResponder.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Windows.h"

namespace qp = qm::platform;

namespace {

using qm::test::DialogTestRig;
using qm::test::ReadFileBytes;
using qm::test::TestDialog;
using qm::test::WriteFileBytes;

int32_t I32(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
int16_t I16(const std::string& b, size_t at) {
  int16_t v;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}
void Put32(std::string& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
void Put16(std::string& b, size_t at, int16_t v) { std::memcpy(&b[at], &v, 2); }

// Offset of item record i in a file of 312-byte records.
size_t Rec(int i) { return 512 + size_t(i) * 312; }

class IODialogTest : public ::testing::Test {
 protected:
  // Describes and opens the test dialog, loading its layout file when asked.
  void Open(TestDialog& t, const std::string& id, bool load, int16_t version = 0) {
    ASSERT_TRUE(t.Describe(id, 100, 300, 220, 110, version));
    ASSERT_TRUE(t.Open(false, load));
  }
  // Stores the test dialog's layout under its default name and returns the file's bytes.
  std::string Stored(const std::string& id, int16_t version = 0) {
    TestDialog t;
    Open(t, id, false, version);
    EXPECT_TRUE(Store_IODialog(&t.record, ""));
    return ReadFileBytes(qm::dialog::LayoutFileName(&t.record));
  }
  // Opens the dialog over the given file contents and tells whether the stored layout came.
  bool OpensWithLayout(TestDialog& t, const std::string& id, const std::string& bytes,
                       int16_t version = 0) {
    WriteFileBytes(rig.dir.file(id + ".dia"), bytes);
    Open(t, id, true, version);
    return t.fills == 1;
  }

  DialogTestRig rig;
};

TEST_F(IODialogTest, StoresHeaderAndItemRecordsAtTheirOffsets) {
  TestDialog t;
  Open(t, "I/O Control", false, 910);
  EXPECT_EQ(qm::dialog::LayoutFileName(&t.record), rig.dir.file("IO_Control.dia"));
  ASSERT_TRUE(Store_IODialog(&t.record, ""));
  const std::string b = ReadFileBytes(rig.dir.file("IO_Control.dia"));
  ASSERT_EQ(b.size(), Rec(TestDialog::kCount + 1));
  EXPECT_STREQ(b.data(), "I/O Control");
  EXPECT_EQ(I32(b, 80), 910);
  EXPECT_EQ(I32(b, 84), 512);
  EXPECT_EQ(I32(b, 88), 312);
  EXPECT_EQ(I16(b, 92), 910);
  EXPECT_EQ(I16(b, 94), 1);
  EXPECT_EQ(uint8_t(b[96]), 1);
  EXPECT_EQ(uint8_t(b[97]), 2);
  EXPECT_EQ(uint8_t(b[99]), 1);  // zoomable
  EXPECT_EQ(I16(b, 102), TestDialog::kCount);
  // Window rectangle as left, top, right, bottom in layout units.
  EXPECT_EQ(I16(b, 104), 100);
  EXPECT_EQ(I16(b, 106), 190);
  EXPECT_EQ(I16(b, 108), 320);
  EXPECT_EQ(I16(b, 110), 300);
  EXPECT_GE(b.find_first_not_of('\0', 120), Rec(0));
  // Item 1, the "OK" button at left 10, top 10, right 70, bottom 30.
  EXPECT_STREQ(b.data() + Rec(1), "OK");
  EXPECT_EQ(uint8_t(b[Rec(1) + 80]), kButtonItem);
  EXPECT_STREQ(b.data() + Rec(1) + 88, "OK");
  EXPECT_EQ(I16(b, Rec(1) + 216), 10);
  EXPECT_EQ(I16(b, Rec(1) + 218), 10);
  EXPECT_EQ(I16(b, Rec(1) + 220), 70);
  EXPECT_EQ(I16(b, Rec(1) + 222), 30);
  EXPECT_EQ(I16(b, Rec(1) + 194), 0);  // width only for numbers and lists
  // Item 4, the drag item: width, unit, scale and its drag increment.
  EXPECT_EQ(I16(b, Rec(4) + 194), 8);
  EXPECT_STREQ(b.data() + Rec(4) + 168, "mV");
  double scale, step, acceleration;
  std::memcpy(&scale, b.data() + Rec(4) + 208, 8);
  std::memcpy(&step, b.data() + Rec(4) + 224, 8);
  std::memcpy(&acceleration, b.data() + Rec(4) + 248, 8);
  EXPECT_EQ(scale, 1000);
  EXPECT_EQ(step, 0.5);
  EXPECT_EQ(acceleration, 0.25);
  EXPECT_EQ(I16(b, Rec(4) + 260), 50);
  // Item 2, the check box: its box rectangle top, left, bottom, right and pitch.
  EXPECT_EQ(I16(b, Rec(2) + 224), 14);
  EXPECT_EQ(I16(b, Rec(2) + 226), 83);
  EXPECT_EQ(I16(b, Rec(2) + 232), 14);
}

TEST_F(IODialogTest, ALayoutComesBackAndLeavesKindsAndBindings) {
  {
    TestDialog t;
    Open(t, "Round", false);
    Assign_Strings(t.Item(1).Text, "Go");
    t.Item(2).Background = RGBColor{1000, 2000, 3000};
    t.Item(4).NumberFormat = 3;
    t.Item(4).KindPart.Drag.Step = 0.25;
    t.Item(5).Kind = kFramedTextItem;  // the stored kind is never applied
    t.Item(5).Pane = 3;                // nor panes and groups
    t.Item(3).Password = true;
    Assign_Strings(t.Item(3).Text, "secret");
    RepositionItem_ModDialogUt(&t.record, 5, 5, 7);
    ASSERT_TRUE(Store_IODialog(&t.record, ""));
    const std::string b = ReadFileBytes(qm::dialog::LayoutFileName(&t.record));
    EXPECT_EQ(b.find("secret"), std::string::npos);
  }
  TestDialog t;
  qm::console_record::Clear();
  Open(t, "Round", true);
  EXPECT_EQ(t.fills, 1);
  EXPECT_STREQ(t.Item(1).Text, "Go");
  EXPECT_EQ(t.Item(2).Background, (RGBColor{1000, 2000, 3000}));
  EXPECT_EQ(t.Item(4).NumberFormat, 3);
  EXPECT_EQ(t.Item(4).KindPart.Drag.Step, 0.25);
  EXPECT_EQ(t.Item(5).Kind, kTextItem);
  EXPECT_EQ(t.Item(5).Pane, 0);
  EXPECT_EQ(t.Item(5).ItemRect.left, 105);
  EXPECT_EQ(t.Item(5).ItemRect.top, 77);
  EXPECT_STREQ(t.Item(3).Text, "");  // the stored (empty) text, as the item is no password now
  EXPECT_EQ(t.Item(5).Variable, t.Item(5).Text);
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0],
            "Dialog file loaded: \"" + rig.dir.file("Round.dia") + "\".");
}

TEST_F(IODialogTest, AScreenFactorIsTakenOutOnStoringAndPutBackOnCreation) {
  ScreenFactor_MacEnv = 1.25;
  {
    TestDialog t;
    Open(t, "Scaled", false);
    EXPECT_EQ(t.Item(5).ItemRect.left, 125);
    RepositionItem_ModDialogUt(&t.record, 5, -25, 0);
    ASSERT_TRUE(Store_IODialog(&t.record, ""));
    const std::string b = ReadFileBytes(qm::dialog::LayoutFileName(&t.record));
    EXPECT_EQ(I16(b, Rec(5) + 216), 80);
    EXPECT_EQ(I16(b, Rec(5) + 220) - I16(b, Rec(5) + 216), 110);  // the width: 137.5 -> 138 -> 110
  }
  TestDialog t;
  Open(t, "Scaled", true);
  EXPECT_EQ(t.fills, 1);
  EXPECT_EQ(t.Item(5).ItemRect.left, 100);
}

TEST_F(IODialogTest, HeaderConflictsAskAndAbortLeavesTheDescription) {
  const std::string older = Stored("Versions", 800);
  // A dialog of version 0 loads any version without asking.
  {
    TestDialog t;
    EXPECT_TRUE(OpensWithLayout(t, "Versions", older, 0));
    EXPECT_TRUE(qp::Transcript().empty());
    EXPECT_EQ(t.record.Version, 800);
  }
  // Version 900 asks: Abort keeps the description, Load takes the file.
  for (const char* answer : {"Abort", "Load"}) {
    qp::ResetResponder();
    qp::QueueAnswer(qp::AnswerButton(qp::PromptKind::Dialog, answer));
    TestDialog t;
    const bool loaded = OpensWithLayout(t, "Versions", older, 900);
    EXPECT_EQ(loaded, std::string(answer) == "Load");
    ASSERT_EQ(qp::Transcript().size(), 1u);
    EXPECT_EQ(qp::Transcript()[0].buttons, (std::vector<std::string>{"Load", "Abort"}));
    EXPECT_EQ(t.record.Version, loaded ? 800 : 900);
  }
  // Another header length or byte order is refused after one alert offering only Abort.
  std::string wrongLength = older, wrongOrder = older;
  Put32(wrongLength, 84, 256);
  wrongOrder[96] = 0;
  for (const std::string& bytes : {wrongLength, wrongOrder}) {
    qp::ResetResponder();
    qm::AlertsShown().clear();
    TestDialog t;
    EXPECT_FALSE(OpensWithLayout(t, "Versions", bytes));
    ASSERT_EQ(qp::Transcript().size(), 1u);
    EXPECT_EQ(qp::Transcript()[0].buttons, (std::vector<std::string>{"Abort"}));
  }
  EXPECT_EQ(qm::AlertsShown()[0],
            "Version conflict (wrong CPU) loading \"Versions.dia\":\" loading aborted.");
}

TEST_F(IODialogTest, RecordsAreMatchedByNameInAnyOrder) {
  std::string b = Stored("Order");
  // Captions that show where each record went, then the records 1..5 reversed.
  for (int i = 1; i <= 5; ++i) b[Rec(i) + 88] = char('0' + i);
  std::string reversed = b;
  for (int i = 1; i <= 5; ++i) reversed.replace(Rec(i), 312, b.substr(Rec(6 - i), 312));
  {
    TestDialog t;
    ASSERT_TRUE(OpensWithLayout(t, "Order", reversed));
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(t.Item(i).Text[0], char('0' + i)) << i;
  }

  // Records of 600 bytes: 512 read, the rest skipped.
  std::string wide = b.substr(0, 512);
  Put32(wide, 88, 600);
  for (int i = 0; i <= 5; ++i) wide += b.substr(Rec(i), 312) + std::string(288, 'x');
  {
    TestDialog w;
    ASSERT_TRUE(OpensWithLayout(w, "Order", wide));
    EXPECT_EQ(w.Item(4).Text[0], '4');
    EXPECT_EQ(w.Item(4).ItemRect.right, 90);
  }

  // Records of 200 bytes: what is missing reads as zero (the rectangle at 216 among it).
  std::string narrow = b.substr(0, 512);
  Put32(narrow, 88, 200);
  for (int i = 0; i <= 5; ++i) narrow += b.substr(Rec(i), 200);
  {
    TestDialog n;
    ASSERT_TRUE(OpensWithLayout(n, "Order", narrow));
    EXPECT_EQ(n.Item(2).Text[0], '2');
    EXPECT_EQ(n.Item(2).ItemRect.right, 0);
  }

  // Names that match no item: only the template and the window place are applied.
  std::string renamed = b;
  for (int i = 1; i <= 5; ++i) renamed[Rec(i)] = 'z';
  Put16(renamed, 104, 150);
  TestDialog r;
  ASSERT_TRUE(OpensWithLayout(r, "Order", renamed));
  EXPECT_STREQ(r.Item(1).Text, "OK");
  EXPECT_EQ(r.record.MacWindow->contentRect().left, 150);
}

TEST_F(IODialogTest, DamagedFilesLeaveTheDescribedLayout) {
  std::string b = Stored("Damage");
  Put16(b, 104, 150);  // a window place that must not come through
  std::string zeroLength = b, negativeLength = b;
  Put32(zeroLength, 88, 0);
  Put32(negativeLength, 88, -312);
  const std::string cases[] = {zeroLength, negativeLength, b.substr(0, 300), b.substr(0, 512),
                               b.substr(0, 700), std::string(4000, '\xff')};
  for (const std::string& bytes : cases) {
    TestDialog t;
    EXPECT_FALSE(OpensWithLayout(t, "Damage", bytes)) << bytes.size();
    EXPECT_EQ(t.fills, 2);
    EXPECT_EQ(t.record.MacWindow->contentRect().left, 100);
    EXPECT_STREQ(t.Item(1).Text, "OK");
  }
  // Asked to report, the damage is named.
  {
    WriteFileBytes(rig.dir.file("Damage.dia"), zeroLength);
    TestDialog t;
    Open(t, "Damage", false);
    qm::AlertsShown().clear();
    EXPECT_FALSE(Load_IODialog(&t.record, "", true));
    ASSERT_EQ(qm::AlertsShown().size(), 1u);
    EXPECT_EQ(qm::AlertsShown()[0], "Error loading '" + rig.dir.file("Damage.dia") +
                                        "':   damaged file (item record length 0)");
  }
  // A window larger than the screen comes back whole on it: as wide as the screen, as high as
  // it is below the menu bar and the window's title bar.
  {
    std::string huge = b;
    Put16(huge, 108, 32000);
    Put16(huge, 110, 32000);
    TestDialog h;
    EXPECT_TRUE(OpensWithLayout(h, "Damage", huge));
    const qp::Rect screen = qp::MainScreenRect();
    EXPECT_EQ(h.record.MacWindow->contentRect().width(), screen.width());
    EXPECT_EQ(h.record.MacWindow->contentRect().height(),
              screen.height() - qp::MenuBarHeight() - 22);
  }
  // A file that ends after some records gives those records.
  std::string part = b.substr(0, Rec(3));
  part[Rec(2) + 88] = '!';
  TestDialog p;
  EXPECT_TRUE(OpensWithLayout(p, "Damage", part));
  EXPECT_EQ(p.Item(2).Text[0], '!');
  EXPECT_EQ(p.record.MacWindow->contentRect().left, 150);
}

TEST_F(IODialogTest, RefusalsAndTheSwitchForWritingAllLayouts) {
  TestDialog t;
  Open(t, "Rules", false);
  // A missing file is no error; asked to report, it is.
  EXPECT_TRUE(Load_IODialog(&t.record, "", false));
  qm::AlertsShown().clear();
  EXPECT_FALSE(Load_IODialog(&t.record, "", true));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0].rfind("Error loading '", 0), 0u);

  t.record.Storable = false;
  qm::AlertsShown().clear();
  EXPECT_FALSE(Store_IODialog(&t.record, ""));
  EXPECT_FALSE(Load_IODialog(&t.record, "", true));
  EXPECT_EQ(qm::AlertsShown(), (std::vector<std::string>{"Error: this dialog cannot be stored!",
                                                          "Error: dialog not setup to be read!"}));
  // Writing all layouts stores under the given name with the flag forced, and loads none.
  StoreAndAlert_ModDialog(&t.record, "Other");
  EXPECT_TRUE(ReadFileBytes(rig.dir.file("Other.dia")).empty());
  WriteAllDialogs_ModDialog = true;
  StoreAndAlert_ModDialog(&t.record, "Other");
  EXPECT_EQ(ReadFileBytes(rig.dir.file("Other.dia")).size(), Rec(6));
  EXPECT_FALSE(t.record.Storable);
  t.record.Storable = true;
  EXPECT_FALSE(Load_IODialog(&t.record, rig.dir.file("Other.dia").c_str(), 255, true));
  WriteAllDialogs_ModDialog = false;

  // A folder that does not exist: the alert names the file and the error.
  qm::AlertsShown().clear();
  const std::string bad = rig.dir.file("none/x.dia");
  EXPECT_FALSE(Store_IODialog(&t.record, bad.c_str(), int(bad.size())));
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0].rfind("Error storing '" + bad + "':   ", 0), 0u);
}

}  // namespace
