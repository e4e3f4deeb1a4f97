// The protocol editor window's layout, built as the window's initialisation builds it: which
// items exist for each program kind, amplifier and configuration, where they lie, how they
// are defined, and how each parameter pane looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DialogTestRig.h"
#include "DrawPort.h"
#include "HoldWindow.h"
#include "ModDialog.h"
#include "PictureCompare.h"
#include "ProtEditorRig.h"
#include "ScanningLink.h"
#include "SettingsRecord.h"
#include "StateRecord.h"

namespace {

using Names = std::vector<std::string>;

class ProtFillLayoutTest : public ::testing::Test {
 protected:
  // Opens the window for a program kind; the rest of the set-up is the test's.
  void Open(ProgramKind kind) {
    ProgramKind_StimBase = kind;
    ASSERT_TRUE(editor.Open());
  }
  struct Box {
    int left, bottom, width, height;
    bool operator==(const Box&) const = default;
  };
  Box BoxOf(const std::string& name) {
    const Rect r = editor.Named(name).ItemRect;
    return {r.left, r.bottom, r.right - r.left, r.bottom - r.top};
  }
  // The defined items of the numbers, ordered from top to bottom (then left to right).
  Names TopToBottom(int32_t from, int32_t to) {
    std::vector<int32_t> numbers;
    for (int32_t n = from; n <= to; ++n)
      if (editor.Exists(n)) numbers.push_back(n);
    std::stable_sort(numbers.begin(), numbers.end(), [this](int32_t a, int32_t b) {
      const Rect ra = editor.Item(a).ItemRect, rb = editor.Item(b).ItemRect;
      return ra.bottom != rb.bottom ? ra.bottom < rb.bottom : ra.left < rb.left;
    });
    Names names;
    for (int32_t n : numbers) names.emplace_back(editor.Item(n).IDName);
    return names;
  }

  qm::test::DialogTestRig rig;
  qm::test::ProtEditorRig editor;
};

TEST_F(ProtFillLayoutTest, ProgramKindsDecideTheFrameAndPaneItemsThatExist) {
  struct Case {
    ProgramKind kind;
    bool blocking;       // "BlockingProt" and "BlockingEvent"
    bool methods;        // items 337..445
    bool amplifier;      // items 78..90
    const char* item73;  // and item 70
    const char* item70;
    bool leakLists;      // "SetOSubLeak", "SetOShowLeak"
    bool autoSample;     // "PGFAdjust"
    bool lockInRanges;   // items 130..135; "LWrite" below them or at the pane's top
  } cases[] = {
      {0, true, true, true, "ChangeRmemb", "SetRmemb", true, false, true},
      {1, false, true, true, "ChangeRmemb", "SetRmemb", true, false, true},
      {2, false, true, true, "ChangeIOWin", "SetIOWin", false, true, false},
      {3, false, false, false, "ChangeIOWin", "SetIOWin", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    Open(c.kind);
    EXPECT_EQ(editor.Exists(32), c.blocking);
    EXPECT_EQ(editor.Exists(45), c.blocking);
    if (c.blocking) {
      EXPECT_STREQ(editor.Item(32).Text, "\"Blocking\" Protocol");
      EXPECT_STREQ(editor.Item(45).Text, "\"Blocking\" Event");
    }
    EXPECT_EQ(!editor.NamesIn(337, 445).empty(), c.methods);
    EXPECT_EQ(!editor.NamesIn(78, 90).empty(), c.amplifier);
    EXPECT_STREQ(editor.Item(73).IDName, c.item73);
    EXPECT_STREQ(editor.Item(70).IDName, c.item70);
    EXPECT_EQ(editor.Exists(265) && editor.Exists(266), c.leakLists);
    EXPECT_EQ(editor.Exists(55), c.autoSample);
    EXPECT_EQ(editor.NamesIn(130, 135).size(), c.lockInRanges ? 6u : 0u);
    EXPECT_EQ(editor.Named("LWrite").ItemRect.bottom, c.lockInRanges ? 235 : 166);
    // Never laid out, whatever the kind.
    EXPECT_FALSE(editor.Exists(29));
    EXPECT_FALSE(editor.Exists(254));
    EXPECT_FALSE(editor.Item(29).Visible);
  }
}

TEST_F(ProtFillLayoutTest, OnlyTheFramesMacroItemsAreRecordedAndNoNameIsRefused) {
  Open(PatchClampKind_StimBase);
  Names macro;
  for (int32_t n = 1; n <= 458; ++n)
    if (editor.Exists(n) && editor.Item(n).MacroFlag != 0) macro.emplace_back(editor.Item(n).IDName);
  std::sort(macro.begin(), macro.end());
  Names expected{"ProtBegin", "ProtPageLeft", "Pr1", "Pr2", "Pr3", "Pr4", "Pr5", "Pr6",
                 "ProtIndex", "ProtPageRight", "ProtEnd", "WriteEvents", "Load", "Merge",
                 "Name", "ToggleRelative", "Relative", "WindowSwitch"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(macro, expected);
  // A name defined twice would have been refused with a console line, and its item left
  // undefined.
  EXPECT_EQ(qm::console_record::Text().find("same name"), std::string::npos)
      << qm::console_record::Text();
  Names all = editor.NamesIn(1, 458);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

// After a stored layout failed to load, the framework runs the layout again on the same items.
TEST_F(ProtFillLayoutTest, ASecondLayoutDefinesEveryItemAgainFromTheStart) {
  Open(PatchClampKind_StimBase);
  const Names before = editor.NamesIn(1, 458);
  editor.Named("Delay").ItemRect = Rect{0, 0, 10, 10};
  editor.Named("Load").Visible = false;
  FillDialog_ProtFill();
  EXPECT_EQ(editor.NamesIn(1, 458), before);
  EXPECT_EQ(BoxOf("Delay"), (Box{559, 166, 53, 14}));
  EXPECT_TRUE(editor.Named("Load").Visible);
  EXPECT_LT(editor.Named("WindowSwitch").ItemRect.right, 0);
  EXPECT_EQ(qm::console_record::Text().find("same name"), std::string::npos);
}

TEST_F(ProtFillLayoutTest, FrameItemsLieWhereTheWindowExpectsThem) {
  Settings_Setup.ProtListFontSize = 12;
  Settings_Setup.ProtListFont = 3;
  Open(PatchClampKind_StimBase);
  const DialogItem& list = editor.Named("List");
  EXPECT_EQ(list.Size, 12);
  EXPECT_EQ(list.LineSpacing, 15);
  EXPECT_EQ(list.Baseline, 14);
  EXPECT_EQ(list.Font, 3);
  EXPECT_EQ(list.Justification, 0);
  EXPECT_EQ(BoxOf("List"), (Box{4, 426, 279, 402}));

  // The selector pairs, 85 points apart: "Pr"k is item 2 + 2k, its number item 3 + 2k.
  for (int k = 1; k <= 6; ++k) {
    const std::string pr = "Pr" + std::to_string(k);
    EXPECT_EQ(editor.Find(pr), 2 + 2 * k);
    EXPECT_EQ(editor.Find(pr + "H"), 3 + 2 * k);
    EXPECT_EQ(BoxOf(pr), (Box{53 + 85 * (k - 1), 19, 67, 14}));
    EXPECT_EQ(editor.Named(pr + "H").Text, std::to_string(k));
  }
  EXPECT_EQ(editor.Named("Pr6H").Justification, 2);
  EXPECT_EQ(editor.Named("Pr6H").Style, 1);
  EXPECT_EQ(BoxOf("Pr6H"), (Box{460, 20, 17, 16}));

  // Out of sight: the relative-value switch for good, the window switch until a resize.
  EXPECT_LT(editor.Named("Relative").ItemRect.right, 0);
  EXPECT_LT(editor.Named("WindowSwitch").ItemRect.right, 0);
  EXPECT_EQ(editor.Named("WindowSwitch").ItemRect.right -
                editor.Named("WindowSwitch").ItemRect.left, 140);

  // How items are defined: the text attributes each style gives.
  struct Look {
    const char* name;
    int justification, style, size, offset, baseline;  // size -1: the template's
  } looks[] = {
      {"StatusH", 2, 0, 10, 4, 11},     // caption, right
      {"IfLSourceH", 1, 0, 10, 4, 12},  // caption, centred
      {"EventF", 0, 1, 10, 4, 15},      // bold caption
      {"Skip", 0, 1, 10, 1, 11},        // bold check box with its own offset
      {"WaitKey", 0, 0, 10, 5, 11},     // a user item keeps left
      {"WaitText", 1, 0, 10, 5, 11},    // values are centred
      {"AmplAFilter", 1, 0, 10, 1, 11},
  };
  for (const Look& l : looks) {
    const DialogItem& i = editor.Named(l.name);
    EXPECT_EQ(i.Justification, l.justification) << l.name;
    EXPECT_EQ(i.Style, l.style) << l.name;
    EXPECT_EQ(i.Size, l.size) << l.name;
    EXPECT_EQ(i.TextOffset, l.offset) << l.name;
    EXPECT_EQ(i.Baseline, l.baseline) << l.name;
  }
  for (const char* bold : {"Load", "Step", "Name", "Event", "InsertAfter", "DelayH"})
    EXPECT_EQ(editor.Named(bold).Style, 1) << bold;
  for (const char* centred : {"Delay", "Name", "Event", "PGFName", "SwitchW", "Mark"})
    EXPECT_EQ(editor.Named(centred).Justification, 1) << centred;
  EXPECT_EQ(editor.Named("TBufFactorH").Justification, 2);
  EXPECT_EQ(BoxOf("TBufFactorH"), (Box{443, 226, 36, 16}));
}

// Every pane item lies inside the parameter area right of the event list: left 309 to 619,
// top 141 to bottom 390. "DigOut" alone reaches past the right edge (its box and text do not).
TEST_F(ProtFillLayoutTest, PaneItemsStayInsideTheParameterArea) {
  qm::Scanning.hasFocusAxis = [] { return true; };
  for (ProgramKind kind : {PatchClampKind_StimBase, PotentiostatKind_StimBase}) {
    SCOPED_TRACE(int(kind));
    State_StimBase.AmplifierKind = 0;
    State_StimBase.MultiAmplifiers = true;
    Settings_Setup.Probes = 4;
    Open(kind);
    for (int32_t n = 49; n <= 445; ++n) {
      if (!editor.Exists(n)) continue;
      const Rect r = editor.Item(n).ItemRect;
      SCOPED_TRACE(editor.Item(n).IDName);
      EXPECT_GE(r.left, 309);
      EXPECT_GE(r.top, 141);
      EXPECT_LE(r.bottom, 390);
      if (n != 122) {
        EXPECT_LE(r.right, 619);
      }
    }
    EXPECT_EQ(BoxOf("DigOut"), (Box{495, 186, 186, 14}));
  }
}

TEST_F(ProtFillLayoutTest, AmplifierPaneFollowsTheAmplifierAndItsFlags) {
  struct Case {
    ProgramKind kind;
    uint8_t amplifier;
    bool multi;
    int16_t probes;
    Names topToBottom;
  } cases[] = {
      {0, 4, false, 1,
       {"AmplTune", "AmplMode", "AmplDoMode", "AmplDoVHold", "AmplVHold", "AmplCFast",
        "AmplCSlow"}},
      {0, 0, true, 2,
       {"AmplTune", "AmplMode", "AmplDoMode", "AmplDoVHold", "AmplVHold", "AmplCFast",
        "AmplCSlow", "AmplAFilter", "AmplDoAmpl", "AmplBoard", "AmplPPosSet", "AmplPPos"}},
      {1, 2, false, 1,
       {"AmplTune", "AmplMode", "AmplDoMode", "AmplDoVHold", "AmplVHold", "AmplCFast",
        "AmplCSlow"}},
      {1, 3, false, 1,
       {"AmplTune", "AmplMode", "AmplDoMode", "AmplDoVHold", "AmplVHold", "AmplCFast",
        "AmplCSlow", "AmplAFilter"}},
      {2, 0, true, 1,
       {"AmplDoMode", "AmplMode", "AmplDoOCPSet", "AmplDoVHold", "AmplVHold", "AmplARange",
        "AmplAFilter", "AmplDoAmpl", "AmplBoard"}},
      {2, 0, false, 1,
       {"AmplDoMode", "AmplMode", "AmplDoOCPSet", "AmplDoVHold", "AmplVHold", "AmplARange",
        "AmplAFilter"}},
      {2, 4, true, 3,
       {"AmplDoMode", "AmplMode", "AmplDoOCPSet", "AmplDoVHold", "AmplVHold"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.amplifier));
    State_StimBase.AmplifierKind = c.amplifier;
    State_StimBase.MultiAmplifiers = c.multi;
    Settings_Setup.Probes = c.probes;
    Open(c.kind);
    EXPECT_EQ(TopToBottom(78, 90), c.topToBottom);
  }
  // Every check box of the potentiostat's pane shows its whole caption beside its box.
  State_StimBase.AmplifierKind = 0;
  State_StimBase.MultiAmplifiers = true;
  Open(PotentiostatKind_StimBase);
  const std::unique_ptr<qm::platform::DrawPort> measure = qm::platform::MakeImagePort(8, 8);
  for (int32_t n = 78; n <= 90; ++n) {
    if (!editor.Exists(n) || editor.Item(n).Kind != kCheckBoxItem) continue;
    const DialogItem& box = editor.Item(n);
    measure->setTextFont(box.Font);
    measure->setTextSize(box.Size);
    measure->setTextFace(box.Style);
    const int32_t room = box.ItemRect.right - box.ItemRect.left - box.KindPart.Boxes.LabelOffset -
                         box.TextOffset;
    EXPECT_LE(measure->textWidth(box.Text), room) << box.IDName << ": " << box.Text;
  }
  // The potentiostat's amplifier choice is a check box on the byte the list uses elsewhere.
  State_StimBase.AmplifierKind = 0;
  State_StimBase.MultiAmplifiers = true;
  Open(PatchClampKind_StimBase);
  EXPECT_EQ(editor.Item(81).Kind, kListItem);
  Open(PotentiostatKind_StimBase);
  EXPECT_EQ(editor.Item(81).Kind, kCheckBoxItem);
  EXPECT_STREQ(editor.Item(81).Text, "Set Amplifier");
  EXPECT_STREQ(editor.Item(83).IDName, "AmplARange");
}

TEST_F(ProtFillLayoutTest, FilterPaneHasARowPerShownTraceOrOneChosenRow) {
  struct Case {
    int16_t shown;
    size_t items;
    Names absent;
    std::vector<std::pair<const char*, Box>> places;
  } cases[] = {
      {16, 40, {}, {{"FilterSet1", {312, 190, 28, 14}}, {"Filter1", {342, 190, 42, 14}},
                    {"FilterSet16", {543, 244, 28, 14}}, {"FilterB1", {342, 262, 42, 14}},
                    {"FilterSetB4", {543, 262, 28, 14}}}},
      {6, 20, {"FilterSet7", "Filter16"}, {{"FilterSet5", {312, 208, 28, 14}},
                                           {"FilterSet6", {389, 208, 28, 14}},
                                           {"FilterSetB1", {312, 226, 28, 14}}}},
      {0, 8, {"FilterSet1"}, {{"FilterSetB1", {312, 190, 28, 14}},
                              {"FilterB4", {573, 190, 42, 14}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Settings_Setup.ShownTraces = c.shown;
    Open(PatchClampKind_StimBase);
    EXPECT_EQ(editor.NamesIn(214, 253).size(), c.items);
    for (const std::string& name : c.absent) EXPECT_EQ(editor.Find(name), 0) << name;
    for (const auto& [name, box] : c.places) EXPECT_EQ(BoxOf(name), box) << name;
    EXPECT_EQ(editor.Exists(260), false);
  }
  EXPECT_STREQ(editor.Named("FilterSetB1").Text, "B1");
  EXPECT_EQ(editor.Named("FilterSetB1").TextOffset, 1);
  EXPECT_EQ(editor.Find("FilterSetB2"), 249);
  EXPECT_EQ(editor.Find("FilterB2"), 248);

  Settings_Setup.ShownTraces = 17;
  Open(PatchClampKind_StimBase);
  EXPECT_EQ(editor.NamesIn(214, 253), (Names{"Filter", "FilterSet", "FilterSelect"}));
  EXPECT_STREQ(editor.Item(215).Text, "");
  EXPECT_EQ(BoxOf("FilterSelect"), (Box{312, 190, 120, 14}));
  EXPECT_TRUE(editor.Exists(260));
  EXPECT_STREQ(editor.Item(260).IDName, "SetOTraces2");
}

TEST_F(ProtFillLayoutTest, ConfigurationAndExtensionsShapeTheirPanes) {
  // Several analysis channels leave no room for the graph positions.
  Settings_Setup.MultiChannels = 2;
  Open(PatchClampKind_StimBase);
  EXPECT_EQ(editor.NamesIn(201, 209),
            (Names{"AnalysisEdit", "AnalysisName", "AnalysisNameH", "AnalysisMode",
                   "AnalysisWipe"}));
  // Without a focus axis the scanning pane has no focus row.
  EXPECT_FALSE(editor.Exists(319) || editor.Exists(325));
  EXPECT_EQ(editor.Named("GoBack").ItemRect.bottom, 285);
  EXPECT_EQ(editor.Named("Ppos").ItemRect.bottom, 251);

  Settings_Setup.MultiChannels = 1;
  qm::Scanning.hasFocusAxis = [] { return true; };
  Open(PatchClampKind_StimBase);
  EXPECT_EQ(editor.NamesIn(205, 208).size(), 4u);
  EXPECT_EQ(BoxOf("DoFPos"), (Box{329, 251, 112, 14}));
  EXPECT_EQ(BoxOf("Fpos"), (Box{443, 251, 64, 14}));
  EXPECT_EQ(editor.Named("DoPPos").ItemRect.bottom, 267);
  EXPECT_EQ(editor.Named("Scan").ItemRect.bottom, 283);
  EXPECT_EQ(editor.Named("GoBack").ItemRect.bottom, 301);
}

}  // namespace

namespace {

struct Pane {
  const char* name;
  int32_t first, last;
};

// The panes in the order the layout defines them; the method panes have pictures of their own.
constexpr Pane kPanes[] = {
    {"Sequence", 49, 61},     {"Wait", 62, 69},        {"Acquire", 70, 77},
    {"Amplifier", 78, 90},    {"LockIn", 130, 136},    {"Photometry", 91, 99},
    {"Camera", 100, 110},     {"SetDac", 111, 119},    {"DigBit", 120, 122},
    {"DigWord", 123, 127},    {"Serial", 128, 129},    {"GotoMark", 137, 138},
    {"Note", 139, 140},       {"Goto", 141, 142},      {"Repeat", 143, 149},
    {"Solutions", 150, 156},  {"Changer", 157, 159},   {"Value", 160, 169},
    {"Switch", 170, 170},     {"Launch", 179, 182},    {"Export", 183, 188},
    {"Macro", 189, 190},      {"SweepLabel", 171, 173}, {"Chain", 174, 178},
    {"WriteValue", 191, 200}, {"Analysis", 201, 209},  {"Pgf", 210, 213},
    {"Filters", 214, 253},    {"Display", 255, 267},   {"Break", 268, 269},
    {"File", 270, 279},       {"TraceBuffer", 300, 314}, {"Replay", 328, 332},
    {"Scanning", 315, 327},   {"Thales", 333, 336},    {"If", 280, 299},
};

}  // namespace

// The frame alone and each pane over it, against the pictures they were checked by eye with;
// the amplifier pane also as the potentiostat has it.
TEST_F(ProtFillLayoutTest, EveryPaneLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  const char* out = std::getenv("QM_WRITE_REFERENCE");
  struct Shot {
    ProgramKind kind;
    std::string name;
    int32_t first, last;  // the pane's items; 0 none
  };
  std::vector<Shot> shots{{0, "Frame", 0, 0}};
  for (const Pane& p : kPanes) shots.push_back({0, p.name, p.first, p.last});
  shots.push_back({2, "AmplifierKind2", 78, 90});
  State_StimBase.AmplifierKind = 0;
  State_StimBase.MultiAmplifiers = true;
  Settings_Setup.Probes = 2;
  ProgramKind opened = 99;
  for (const Shot& s : shots) {
    const std::string name = "ProtEditorPane" + s.name;
    SCOPED_TRACE(name);
    if (s.kind != opened) {
      Open(s.kind);
      opened = s.kind;
    }
    editor.Item(44).Visible = false;  // the panel shown while a protocol runs
    for (int32_t n = 49; n <= 445; ++n) editor.Item(n).Visible = n >= s.first && n <= s.last;
    qm::dialog::Redraw(&Dialog_ProtDialog, true);
    qm::test::HoldWindowForEyes();
    const std::string drawn = rig.dir.file(name + ".png");
    ASSERT_TRUE(Dialog_ProtDialog.GraphWin->window->savePng(drawn));
    if (out != nullptr) {
      ASSERT_TRUE(Dialog_ProtDialog.GraphWin->window->savePng(std::string(out) + "/" + name +
                                                              ".png"));
      continue;
    }
    const std::string reference = std::string(QM_FIXTURES_DIR) + "/" + name + ".png";
    EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
  }
}
