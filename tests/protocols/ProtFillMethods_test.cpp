// The electrochemical method panes built into a small host dialog the way the two hosts build
// them: editable at offset 337 and origin 309/166 (the protocol editor), display-only at offset
// 10 and origin 4/140 (the "Acquisition Method" window).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Amplifier.h"
#include "DialogTestRig.h"
#include "HoldWindow.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PictureCompare.h"
#include "ProtFill.h"
#include "StateRecord.h"

namespace {

// Pane items are numbered 337 to 445 whatever the host. The offset says where the host puts item
// 337, so 337 leaves the numbers as they are and 10 moves 445 down to 118. Left and bottom are the
// origin handed to the text field filler.
struct HostShape {
  bool displayOnly;
  int32_t offset, left, bottom;
};
constexpr HostShape kEditor{false, 337, 309, 166};
constexpr HostShape kMethodWindow{true, 10, 4, 140};

// A host dialog holding just the panes, sized to the editor's item numbers.
class PaneHost {
 public:
  // The last pane item, 445, keeps its number in the editor, so the record needs that many items.
  // The window needs fewer, 118 at most, but shares the same size.
  static constexpr int16_t kCount = 445;

  explicit PaneHost(HostShape shape) : shape_(shape) {}
  // The shutdown runs whatever Open returned, also when it was not called or gave up halfway. The
  // record starts zeroed for that reason.
  ~PaneHost() { Shutdown_ModDialog(&record); }

  // Opening goes in a fixed order: the record is prepared, the dialog is initialised, which builds
  // texts and lists through the two callbacks, and the drag fields are filled last, on items that
  // exist by then. A false result means that one of the first two steps failed and no drag field
  // was touched.
  bool Open() {
    const int16_t width = int16_t(shape_.left + 320), height = 420;
    // Both hosts may be open at once: each needs a name of its own.
    const char* name = shape_.displayOnly ? "MethodHost" : "EditorHost";
    if (!InitializeRecord_ModDialogUt(&record, items, kCount, true, false, name, 9, name, 9, 22,
                                      10, kCount, 100, int16_t(100 + height), width, height, 0))
      return false;
    // The callbacks are plain functions without a context argument, so they find their host
    // through this pointer. It has to be set before Initialize_ModDialog and is cleared right
    // after it, which lets a second host open while the first still lives.
    current_ = this;
    const bool ok = Initialize_ModDialog(&record, 0, &PaneHost::Fill, &PaneHost::Lists, false,
                                         true, true, true, false, "", -1);
    current_ = nullptr;
    if (ok) FillMethodDragFields_ProtFill(&record, shape_.displayOnly, shape_.offset);
    return ok;
  }
  // The host item of a pane number.
  int32_t Host(int32_t number) const { return number + shape_.offset - 337; }
  // The number is a pane number, not a host number: Pane(343) is host item 343 in the editor and
  // 343 + 10 - 337 = 16 in the window.
  DialogItem* Pane(int32_t number) { return qm::dialog::ItemOf(&record, Host(number)); }
  // An item left out by the filler can show up as a null pointer or as an item with an empty name.
  // Both count as absent, so tests ask here before they look at a position.
  bool Exists(int32_t number) {
    DialogItem* i = Pane(number);
    return i != nullptr && i->IDName[0] != '\0';
  }
  // Collects the list's entries from number 1 up to the first empty one. The bound of 20 ends the
  // loop should no empty entry come; the longest list checked here has seven.
  std::vector<std::string> Entries(int32_t number) {
    std::vector<std::string> out;
    for (int32_t e = 1; e <= 20; ++e) {
      // The buffer is emptied for each entry, so an entry that leaves it untouched reads as the
      // end of the list and not as a repeat of the one before.
      char text[80] = "";
      GetListText_ModDialogUt(&record, Host(number), e, text);
      if (text[0] == '\0') break;
      out.emplace_back(text);
    }
    return out;
  }

  DialogRecord record{};
  // Indexed directly by host item number, which starts at 1, hence the extra slot: items[118] is
  // item 118.
  DialogItem* items[kCount + 1] = {};

 private:
  static void Fill() {
    const HostShape& s = current_->shape_;
    FillMethodTextFields_ProtFill(&current_->record, s.displayOnly, s.offset, s.left, s.bottom);
  }
  static void Lists() { CreateMethodLists_ProtFill(&current_->record, current_->shape_.offset); }

  HostShape shape_;
  static inline PaneHost* current_ = nullptr;
};

class ProtFillMethodsTest : public ::testing::Test {
 protected:
  // The settings are globals that outlive a test. Program and amplifier kind go back to what the
  // fixture found when it was built; debug output and the impedance ranges go back to off and 0.
  void TearDown() override {
    ProgramKind_StimBase = savedKind_;
    State_StimBase.AmplifierKind = savedAmplifier_;
    DebugOutput_Amplifier = false;
    EISCurrentRanges_Amplifier = 0;
  }
  // Bottom of an item relative to the first row of its pane (dy 20).
  static int32_t Dy(PaneHost& h, int32_t number, int32_t firstRow) {
    // Taking the difference removes the origin, so the result is the same in either host. The
    // first row itself gives 20, and an item 112 lower gives 132.
    return h.Pane(number)->ItemRect.bottom - h.Pane(firstRow)->ItemRect.bottom + 20;
  }

  qm::test::DialogTestRig rig;
  ProgramKind savedKind_ = ProgramKind_StimBase;
  uint8_t savedAmplifier_ = State_StimBase.AmplifierKind;
};

// With offset 10 the first list, pane item 343, becomes host item 16, and the last pane item, 445,
// becomes 118. The direct look into items checks the numbering without going through Host.
TEST_F(ProtFillMethodsTest, TheDisplayOnlyHostNumbersFramesAndCentresTheItems) {
  PaneHost h(kMethodWindow);
  ASSERT_TRUE(h.Open());
  EXPECT_STREQ(h.items[16]->IDName, "SqAnalysisKind");
  EXPECT_STREQ(h.items[118]->IDName, "ThEis_Dir");
  EXPECT_EQ(h.items[16]->Kind, kFramedListItem);
  EXPECT_FALSE(h.Exists(356));
  // Host items 10 to 118 are pane items 337 to 445, so the loop covers the five panes. Gaps in the
  // numbering, such as pane item 356, are passed over.
  for (int32_t n = 10; n <= 118; ++n) {
    const DialogItem* i = h.items[n];
    if (i == nullptr || i->IDName[0] == '\0') continue;
    SCOPED_TRACE(i->IDName);
    // A display-only host must not contain anything the user could drag or choose from. Number,
    // list and text items appear in their framed kinds instead.
    EXPECT_NE(i->Kind, kDragItem);
    EXPECT_NE(i->Kind, kListItem);
    if (i->Kind == kFramedNumberItem || i->Kind == kFramedListItem || i->Kind == kFramedTextItem) {
      EXPECT_EQ(i->Justification, 1);
    }
  }
  // The former drag fields keep their units and formats.
  EXPECT_EQ(h.Pane(352)->Kind, kFramedNumberItem);
  EXPECT_STREQ(h.Pane(352)->Unit, " %");
  // The item holds a fraction, and the scale turns it into percent: 0.5 is shown as 50 %.
  EXPECT_EQ(h.Pane(352)->Scale, 100);
}

TEST_F(ProtFillMethodsTest, TheEditorHostKeepsDragsAndListsAndTheThalesRowIsFixed) {
  PaneHost editor(kEditor), window(kMethodWindow);
  ASSERT_TRUE(editor.Open());
  EXPECT_EQ(editor.Pane(344)->Kind, kDragItem);
  EXPECT_EQ(editor.Pane(343)->Kind, kListItem);
  EXPECT_EQ(editor.Pane(343)->Justification, 1);
  EXPECT_STREQ(editor.Pane(367)->Text, "Start Potential");
  EXPECT_FALSE(editor.Exists(356));
  // In the editor every pane shares one origin: the Thales first row is the others' first row.
  EXPECT_EQ(editor.Pane(430)->ItemRect.bottom, editor.Pane(344)->ItemRect.bottom);
  ASSERT_TRUE(window.Open());
  // The window's origin is 26 lower, yet its Thales pane stands where the editor's does.
  EXPECT_EQ(window.Pane(344)->ItemRect.bottom - editor.Pane(344)->ItemRect.bottom, -26);
  EXPECT_EQ(window.Pane(430)->ItemRect.bottom, editor.Pane(430)->ItemRect.bottom);
  // From its first row to its last item the Thales pane spans 330 - 186 = 144, also in the window,
  // where the pane does not follow the origin.
  EXPECT_EQ(window.Pane(445)->ItemRect.bottom - window.Pane(430)->ItemRect.bottom, 330 - 186);
}

// The potentiostat speaks of E, the other two kinds of V. Each kind gets a new host, because the
// texts are chosen while the panes are being built.
TEST_F(ProtFillMethodsTest, TextsFollowTheProgramKind) {
  struct Case {
    ProgramKind kind;
    const char *rel, *mon, *mean, *init, *trace;
  };
  const Case cases[] = {
      {PotentiostatKind_StimBase, "Rel. to E-init", "E-mon", "E-mean", "Use E-init",
       "Use E-mon Trace"},
      {PatchClampKind_StimBase, "Rel. to V-membr", "V-mon", "V-mean", "Use V-membrane",
       "Use V-mon Trace"},
      {AnalysisKind_StimBase, "Rel. to V-membr", "V-mon", "V-mean", "Use V-membrane",
       "Use V-mon Trace"},
  };
  DebugOutput_Amplifier = true;  // the stimulus list exists only with debug output
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    ProgramKind_StimBase = c.kind;
    PaneHost h(kEditor);
    ASSERT_TRUE(h.Open());
    EXPECT_STREQ(h.Pane(361)->Text, c.rel);
    EXPECT_STREQ(h.Pane(355)->Text, c.mon);
    EXPECT_STREQ(h.Pane(360)->Text, c.mean);
    EXPECT_STREQ(h.Pane(398)->Text, c.init);
    const std::vector<std::string> stim = h.Entries(417);
    // An assertion, not an expectation, because the next lines index both entries.
    ASSERT_EQ(stim.size(), 2u);
    EXPECT_EQ(stim[0], c.trace);
    EXPECT_EQ(stim[1], "Use Theoretical Stimulus");
  }
}

TEST_F(ProtFillMethodsTest, OptionalImpedanceRowsMoveTheRowsBelow) {
  struct Case {
    bool debug;
    int32_t ranges;
    uint8_t amplifier;
    int32_t theoStim, autoRanging, totLength;  // dy, 0 absent
    // In the cases below the calibration item needs both debug output and at least one current
    // range. The calibration table needs a range and amplifier kind 0, with or without debug
    // output.
    bool calibration, calibTable;
  };
  // A row takes 18. With debug output the stimulus list stands at 132 and pushes auto ranging from
  // 132 to 150 and the total length from 154 to 172. An amplifier kind other than 0 drops auto
  // ranging, which pulls the total length back up by 18, to 136 or 154.
  const Case cases[] = {
      {false, 0, 0, 0, 132, 154, false, false},
      {false, 3, 0, 0, 132, 154, false, true},
      {false, 0, 1, 0, 0, 136, false, false},
      {true, 0, 0, 132, 150, 172, false, false},
      {true, 3, 0, 132, 150, 172, true, true},
      {true, 3, 2, 132, 0, 154, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.debug) + " " + std::to_string(c.ranges) + " " +
                 std::to_string(c.amplifier));
    // The three globals decide which items get built, so they have to be set before Open.
    DebugOutput_Amplifier = c.debug;
    EISCurrentRanges_Amplifier = c.ranges;
    State_StimBase.AmplifierKind = c.amplifier;
    PaneHost h(kEditor);
    ASSERT_TRUE(h.Open());
    EXPECT_EQ(h.Exists(417), c.theoStim != 0);
    if (c.theoStim != 0) {
      EXPECT_EQ(Dy(h, 417, 411), c.theoStim);
    }
    EXPECT_EQ(h.Exists(419), c.autoRanging != 0);
    if (c.autoRanging != 0) {
      EXPECT_EQ(Dy(h, 419, 411), c.autoRanging);
    }
    EXPECT_EQ(Dy(h, 422, 411), c.totLength);
    EXPECT_EQ(h.Exists(418), c.debug);
    EXPECT_EQ(h.Exists(396), c.debug);  // "CVDebug", which moves nothing
    EXPECT_EQ(h.Exists(420), c.calibration);
    EXPECT_EQ(h.Exists(421), c.calibTable);
    EXPECT_EQ(Dy(h, 394, 380), 164);  // the CV baseline row stays put
  }
}

TEST_F(ProtFillMethodsTest, ListsHaveTheirEntriesInBothHosts) {
  for (const HostShape& shape : {kEditor, kMethodWindow}) {
    SCOPED_TRACE(shape.offset);
    PaneHost h(shape);
    ASSERT_TRUE(h.Open());
    EXPECT_EQ(h.Entries(413), (std::vector<std::string>{"Max. 1", "Max. 2", "Max. 5", "Max. 10",
                                                        "Max. 20", "Max. 50", "Max. 100"}));
    EXPECT_EQ(h.Entries(343),
              (std::vector<std::string>{"Compute No Peak", "1 Peak, Auto Bounds",
                                        "1 Peak, Given Bounds", "2 Peaks, Given Bounds"}));
    EXPECT_EQ(h.Entries(430), (std::vector<std::string>{"Set Parameters", "Run EIS Measurement"}));
    EXPECT_EQ(h.Entries(394),
              (std::vector<std::string>{"Baseline: Zero", "Baseline: Cursor Intersections"}));
    // Just the count is checked for the last list, that of the Thales direction.
    EXPECT_EQ(h.Entries(445).size(), 2u);
  }
}

// Numeric fields of the editor: what a bound value shows and where the value check holds it.
TEST_F(ProtFillMethodsTest, NumericFieldsShowAndHoldTheirValues) {
  PaneHost h(kEditor);
  ASSERT_TRUE(h.Open());
  struct Case {
    int32_t number;
    double value;  // long real fields
    int32_t whole;  // 32-bit integer fields
    // Null where the shown text is not checked and the case is about limits and step alone.
    const char* shown;
    double low, high, step;
  };
  const Case cases[] = {
      {352, 0.5, 0, "50 %", 0, 0.98, 0.01},
      {438, 0.01, 0, "10 mV", 0, 1, 0.001},
      {350, 0, 0, "---", 0.001, 3.402823466385288e38, 0},  // a frequency of 0 is not shown
      {349, 0.01, 0, nullptr, 0.001, 3600, 0.001},
      {363, 0, 7, nullptr, 1, 32000, 1},
      {440, 0, 7, nullptr, 1, 124, 1},
      {442, 0, 7, nullptr, 1, 999, 1},
      {444, 0, 7, nullptr, 1, 999, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const int32_t item = h.Host(c.number);
    DialogItem* i = h.Pane(c.number);
    double real = c.value;
    int32_t whole = c.whole;
    // The item's own value type decides which of the two case values counts; the other stays
    // unused.
    const bool isReal = i->ValueType == kLongRealValue;
    // The item is bound to the address of the local variable. The value check below therefore
    // changes real or whole itself, and that is where the test reads the result.
    FillProcField_ModDialogUt(&h.record, item, isReal ? static_cast<void*>(&real) : &whole,
                              nullptr, nullptr);
    if (c.shown != nullptr) {
      // The conversion takes just an item number and finds the dialog through this global.
      DialogPtr_ModDialog = &h.record;
      ConvertToString_ModDialogTools(item);
      std::string text = i->Text;
      while (!text.empty() && text.front() == ' ') text.erase(0, 1);
      EXPECT_EQ(text, c.shown);
    }
    EXPECT_DOUBLE_EQ(i->KindPart.Drag.Step, c.step);
    // Out of range on either side comes back to the limit.
    for (const double wanted : {c.low - 1e6, c.high + 1e6}) {
      // For item 363 the values tried are 1 - 1e6 and 32000 + 1e6, which must come back as 1 and
      // 32000. Both fit a 32-bit integer, so the cast keeps them.
      if (isReal)
        real = wanted;
      else
        whole = int32_t(wanted);
      CheckOneValue_ModDialogUt(&h.record, item);
      const double got = isReal ? real : whole;
      EXPECT_DOUBLE_EQ(got, wanted < c.low ? c.low : c.high);
    }
  }
}

// Each pane alone, in both hosts, against the picture it was checked by eye with.
TEST_F(ProtFillMethodsTest, EveryPaneLooksAsItsReferencePicture) {
  // Without the compare tool no judgement is possible, so the test is skipped instead of failing.
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  // Several texts depend on the program kind, so the pictures hold for the potentiostat wording
  // alone.
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  struct PaneRange {
    const char* name;
    int32_t first, last;
  };
  // The ranges join without a gap from 337 to 445, so each item belongs to exactly one pane.
  const PaneRange panes[] = {{"Swv", 337, 376},
                             {"Ocp", 377, 379},
                             {"Cv", 380, 410},
                             {"Eis", 411, 429},
                             {"Thales", 430, 445}};
  for (const HostShape& shape : {kEditor, kMethodWindow}) {
    PaneHost h(shape);
    ASSERT_TRUE(h.Open());
    for (const PaneRange& p : panes) {
      const std::string name =
          std::string("MethodPane") + p.name + (shape.displayOnly ? "Window" : "Editor");
      SCOPED_TRACE(name);
      // The panes share the same area of the host. Items outside the current range are hidden, or
      // the picture would show several panes on top of each other.
      for (int32_t n = 337; n <= 445; ++n)
        if (DialogItem* i = h.Pane(n)) i->Visible = n >= p.first && n <= p.last;
      qm::dialog::Redraw(&h.record, true);
      qm::test::HoldWindowForEyes();
      const std::string drawn = rig.dir.file(name + ".png");
      ASSERT_TRUE(h.record.GraphWin->window->savePng(drawn));
      const std::string reference = std::string(QM_FIXTURES_DIR) + "/" + name + ".png";
      // With QM_WRITE_REFERENCE set to a directory the pictures are written there as new
      // references and the comparison is left out.
      if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
        ASSERT_TRUE(h.record.GraphWin->window->savePng(std::string(out) + "/" + name + ".png"));
        continue;
      }
      EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
    }
  }
}

}  // namespace
