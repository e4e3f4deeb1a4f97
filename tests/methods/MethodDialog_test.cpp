// The "Acquisition Method" window: what it shows for the selected series, the two reports of a
// missing method, the wrapping of the method line, and the three copies of the shown event (to
// the protocol, to the clipboard, to the analysis).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "BufferText.h"
#include "Clipboard.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "EIS_Method.h"
#include "EveryCvOption.h"
#include "LineEditor.h"
#include "LockIn.h"
#include "MethodDialog.h"
#include "MethodHooks.h"
#include "MethodProcs.h"
#include "FileSetLink.h"
#include "HoldWindow.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "OneMethodPool.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineTree.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ReplayTreeFixture.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeProcs.h"

namespace K = qm::ProtKind;
namespace qp = qm::platform;
using namespace method_dialog;

namespace {

class MethodDialogTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
    // The tree set was made with whatever method list the data layer had; the window reads
    // the methods' own.
    qm::FileSet.shutdownMethods(tree.MethodList);
    InitModule_MethodDialog();
    char message[256] = "";
    ASSERT_TRUE(Create_MethodProcs(tree.MethodList, "TestMethods.OR", message));
    ASSERT_TRUE(Initialize_MethodDialog());
    ToFront_MethodDialog();
    qm::AlertsShown().clear();
  }
  void TearDown() override {
    Shutdown_MethodDialog();
    InitModule_MethodDialog();
    Shutdown_MethodProcs(tree.MethodList);
    State_StimBase.AcquiringSeries = false;
    ReplayTreeFixture::TearDown();
  }

  DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog_MethodDialog, n); }
  std::string Bound(int32_t n) { return static_cast<const char*>(Item(n)->Variable); }
  int16_t PaneOf(int32_t owner) { return Item(owner)->OwnedPane; }
  void Press(int32_t n) { Item(n)->ExecuteProc(); }
  bool Alerted(const std::string& text) {
    for (const std::string& a : qm::AlertsShown())
      if (a == text) return true;
    return false;
  }

  // The protocol line of an event of the kind with its defaults, edited.
  static std::string Line(ProtocolEventKind kind,
                          const std::function<void(ProtocolEventRecord&)>& edit = nullptr) {
    ProtocolEventRecord e{};
    EXPECT_TRUE(FillDefaultEvent_ProtProcs(&e, kind, 0));
    if (edit) edit(e);
    char line[kProtocolLineChars + 1] = "";
    EXPECT_TRUE(DecodeEvent_ProtASCII(&e, 1, 0, line, kProtocolLineChars, true));
    return line;
  }
  // A CV line with every option, past 255 characters: its last flags and "Dur=" at the end.
  static std::string LongCv() {
    return Line(K::Cv, [](ProtocolEventRecord& e) {
      CvParams& c = e.Params.Cv;
      qm::test::SetEveryCvOption(c);
      c.CvCycles = 12;
      c.CvDur = 1234.567;
    });
  }
  // A series whose method entry is the line, selected in the tree.
  SeriesRecord* MethodSeries(const std::string& line, const char* sequence) {
    int32_t tag = 0;
    char message[256] = "";
    EXPECT_TRUE(AddMethod_MethodProcs(tree.MethodList, line.c_str(), int32_t(line.size() + 1),
                                      tag, message))
        << message;
    SeriesRecord* s = AddSeries("method", 1);
    Assign_Strings(s->MethodName, std::string_view(sequence));
    s->MethodIndex = tag;
    ShowAll();
    Select(s);
    return s;
  }
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= Entries_Tree(Protocol_ProtBase); ++n) {
      auto* e = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, n));
      std::string name = qm::ProtKindKeyword(e->Kind);
      if (e->Kind == K::Repeat) name += " " + std::string(e->Params.Repeat.Owner);
      out.push_back(name);
    }
    return out;
  }
};

// A series of a plain sequence: its name and numbers, no method, nothing to copy; asked for
// from the menu, the two kinds of missing method are reported.
TEST_F(MethodDialogTest, APlainSeriesShowsTheNoMethodPane) {
  SeriesRecord* plain = AddSeries("IV-curve", 2);
  ShowAll();
  Select(plain);
  EXPECT_EQ(Bound(kSeriesName), "IV-curve");
  EXPECT_EQ(Bound(kTargetID), "1_1");
  EXPECT_EQ(Bound(kMethodName), "");
  EXPECT_EQ(Dialog_MethodDialog.ActivePane, PaneOf(kNoMethod));
  EXPECT_FALSE(Item(kCopyToProtocol)->Enabled);
  EXPECT_FALSE(Item(kCopyToAnalysis)->Enabled);
  EXPECT_EQ(TheEvent_MethodDialog.Kind, K::Empty);
  EXPECT_TRUE(qm::AlertsShown().empty());

  Show_MethodDialog();
  EXPECT_TRUE(Alerted("Show Method: Series was not acquired by a method."));
  Assign_Strings(plain->MethodName, "SWV");
  Show_MethodDialog();
  EXPECT_TRUE(Alerted("Show Method: No method information stored with this series."));

  // While a series is acquired the window does not change.
  State_StimBase.AcquiringSeries = true;
  qm::ConsoleAlertLines().clear();
  Show_MethodDialog();
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines().back(),
            "Cannot show method while performing another task such as acquiring! ");
}

TEST_F(MethodDialogTest, AMethodSeriesShowsItsEventInItsPane) {
  const std::string line = Line(K::SqrVoltamm, [](ProtocolEventRecord& e) {
    SqrVoltammParams& p = e.Params.SqrVoltamm;
    p.SwvFrom = 0;
    p.SwvTo = 0.5;
    p.SwvRate = 0.1;
    p.SwvTau = 0.1;
    p.SwvCycles = 2;
    p.PeakMode = 2;
  });
  MethodSeries(line, "SWV");
  EXPECT_EQ(Bound(kMethodName), "SWV");
  EXPECT_EQ(TheEvent_MethodDialog.Kind, K::SqrVoltamm);
  EXPECT_EQ(std::string(MethodText_MethodDialog), line);
  EXPECT_EQ(Dialog_MethodDialog.ActivePane, PaneOf(kSwvPane));
  EXPECT_TRUE(Item(kCopyToProtocol)->Enabled);
  EXPECT_TRUE(Item(kCopyToAnalysis)->Enabled);
  EXPECT_NEAR(Derived_MethodDialog.SqTotLength, 10.0, 1e-9);
  EXPECT_NEAR(Derived_MethodDialog.SqWaveFreq, 10.0, 1e-9);
  EXPECT_NEAR(Derived_MethodDialog.SqPotIncr, 0.01, 1e-12);
  // One peak with given bounds: its cursor items show, the second peak's do not.
  EXPECT_TRUE(Item(13)->Visible);
  EXPECT_FALSE(Item(10)->Visible);
  EXPECT_TRUE(Item(16)->Visible);
  EXPECT_EQ(std::string(WrappedMethodText_MethodDialog).find('\r') != std::string::npos,
            line.size() > 81);
  qm::test::HoldWindowForEyes();

  // An entry that is no protocol line: the menu reports it, a selection shows no method.
  SeriesRecord* broken = MethodSeries("(((", "SWV");
  EXPECT_EQ(Dialog_MethodDialog.ActivePane, PaneOf(kNoMethod));
  EXPECT_EQ(TheEvent_MethodDialog.Kind, K::Empty);
  EXPECT_FALSE(Item(kCopyToProtocol)->Enabled);
  Show_MethodDialog();
  EXPECT_TRUE(Alerted("Show Method: error while converting method description."));
  // A tag beyond the list reports the list's message.
  broken->MethodIndex = 9;
  Show_MethodDialog();
  EXPECT_TRUE(Alerted("Methods: Get - block does not exist"));
}

// A line past 255 characters is shown whole: the event has its last flags and its duration,
// and the window's text ends as the line does.
TEST_F(MethodDialogTest, ALongMethodLineIsShownWhole) {
  const std::string line = LongCv();
  ASSERT_GT(line.size(), 255u);
  MethodSeries(line, "CV");
  EXPECT_EQ(std::string(MethodText_MethodDialog), line);
  EXPECT_EQ(TheEvent_MethodDialog.Kind, K::Cv);
  EXPECT_EQ(TheEvent_MethodDialog.Params.Cv.EndCycle, 1);
  EXPECT_EQ(TheEvent_MethodDialog.Params.Cv.BCursors, 1);
  EXPECT_DOUBLE_EQ(TheEvent_MethodDialog.Params.Cv.CvDur, 1235.0);  // as its line gives it
  EXPECT_EQ(Dialog_MethodDialog.ActivePane, PaneOf(kCvPane));
  const std::string wrapped = Bound(kMethodText);
  const std::string tail = line.substr(line.rfind(',') + 2);
  ASSERT_GE(wrapped.size(), tail.size());
  EXPECT_EQ(wrapped.substr(wrapped.size() - tail.size()), tail) << wrapped;
}

// The pane's fields show the parameters of the series' method, and its derived fields what
// follows from them, as the protocol editor's pane of that event would.
TEST_F(MethodDialogTest, ThePanesFieldsShowTheSeriesMethodValues) {
  auto shown = [this](int32_t editorItem) {
    const int32_t n = editorItem + kSwvPane - 337;
    DialogPtr_ModDialog = &Dialog_MethodDialog;
    if (Item(n)->ValueType == kStringValue && Item(n)->Variable != nullptr)
      return std::string(static_cast<const char*>(Item(n)->Variable));
    if (Item(n)->Kind == kFramedListItem || Item(n)->Kind == kListItem)
      GetPopupText_ModDialogIcons(n);
    else
      ConvertToString_ModDialogTools(n);
    std::string text = Item(n)->Text;
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  struct Case {
    std::string line;
    std::vector<std::pair<int32_t, std::string>> fields;  // editor item, text shown
  };
  const Case cases[] = {
      {Line(K::Eis,
            [](ProtocolEventRecord& e) {
              e.Params.Eis.StartFreq = 1000;
              e.Params.Eis.EndFreq = 1;
              e.Params.Eis.SineAmpl = 0.01;
              e.Params.Eis.FreqPerDec = 5;
            }),
       {{411, "1.00 kHz"}, {412, "1.00 Hz"}, {414, "0.010 V"}, {413, "Max. 5"}}},
      {Line(K::Cv,
            [](ProtocolEventRecord& e) {
              e.Params.Cv.CvStart = -0.2;
              e.Params.Cv.CvRev1 = 0.5;
              e.Params.Cv.CvCycles = 3;
            }),
       {{380, "-0.200 V"}, {382, "0.500 V"}, {391, "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MethodSeries(c.line, "M");
    for (const auto& [item, text] : c.fields) EXPECT_EQ(shown(item), text) << item;
  }
  // The total lengths follow from the parameters.
  EXPECT_NE(shown(397), "");
  MethodSeries(cases[0].line, "M");
  EXPECT_NE(shown(422), "");
}

TEST_F(MethodDialogTest, TheMethodLineBreaksAfterItsLastCommaWithinTheLine) {
  std::string commas;
  while (commas.size() < 200) commas += "Abc=12, ";
  commas.resize(200);
  const std::string plain(200, 'x');
  char wrapped[320] = "";
  auto lines = [&](const std::string& in) {
    WrapText_MethodDialog(in.c_str(), wrapped, 319);
    std::vector<std::string> out(1);
    for (char c : std::string(wrapped)) {
      if (c == '\r') out.emplace_back();
      else out.back() += c;
    }
    return out;
  };
  const std::vector<std::string> a = lines(plain);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].size(), 81u);
  EXPECT_EQ(a[1].size(), 80u);
  EXPECT_EQ(a[2].size(), 39u);

  const std::vector<std::string> b = lines(commas);
  ASSERT_GE(b.size(), 3u);
  std::string joined;
  for (size_t k = 0; k < b.size(); ++k) {
    EXPECT_LE(b[k].size(), k == 0 ? 81u : 80u) << k;
    if (k + 1 < b.size()) {
      EXPECT_EQ(b[k].back(), ',') << k;
      EXPECT_NE(b[k + 1].front(), ' ') << k;  // the blank after the comma is dropped
      // The last comma within the line's reach: none in what the next line could have taken.
      const size_t reach = (k == 0 ? 81u : 80u) - b[k].size();
      EXPECT_EQ(b[k + 1].substr(0, reach).find(','), std::string::npos) << k;
    }
    joined += b[k] + (k + 1 < b.size() ? " " : "");
  }
  EXPECT_EQ(joined, commas);
  // A line of at most 81 characters stays as it is.
  EXPECT_EQ(lines(std::string(81, 'y')).size(), 1u);
}

TEST_F(MethodDialogTest, EditCopyPutsTheEventsProtocolLinesOnTheClipboard) {
  InitModule_ModMenus();
  InitModule_LineEditor();
  InitModule_CopyToClipboard();
  CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
  for (const char* text : {"Undo", "-", "Cut", "Copy", "Paste", "Clear"})
    AppendItem_ModMenus(EditMenu_ModMenus, text, int(std::strlen(text)) - 1);
  qp::ScriptPointer({qp::PointerSample{qp::Point{0, 0}, false}});
  qp::SamplePointer();
  auto copied = [&](const std::string& line, const char* sequence) {
    MethodSeries(line, sequence);
    qp::ClearClipboard();
    Dialog_MethodDialog.Procs.Activate();
    EXPECT_TRUE(GetItemEnabled_ModMenus(EditMenu_ModMenus, 4));
    Info_ModMenus[EditMenu_ModMenus].procs[4]();
    std::vector<uint8_t> bytes;
    EXPECT_EQ(qp::GetClipboardFlavor(qp::kFlavorText, bytes), qp::kClipboardOk);
    std::vector<std::string> out(1);
    for (uint8_t c : bytes) {
      if (c == '\r' || c == '\n') {
        if (!out.back().empty()) out.emplace_back();
      } else {
        out.back() += char(c);
      }
    }
    if (out.back().empty()) out.pop_back();
    return out;
  };
  const std::string cv = Line(K::Cv);
  const std::vector<std::string> three = copied(cv, "CV");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_NE(three[0].find("REPEAT"), std::string::npos);
  EXPECT_NE(three[0].find("CV"), std::string::npos) << three[0];
  EXPECT_EQ(three[1], cv);
  EXPECT_NE(three[2].find("END_REPEAT"), std::string::npos);
  const std::string ocp = Line(K::Ocp);
  EXPECT_EQ(copied(ocp, "OCP"), std::vector<std::string>{ocp});
  // A line past 255 characters goes whole into the paste buffer.
  const std::string longCv = LongCv();
  copied(longCv, "CV");
  char pasted[kProtocolLineChars + 1] = "";
  Get_BufferText(Lookup_Buffer("Edit.Paste"), 2, pasted);
  EXPECT_EQ(std::string(pasted), longCv);
  InitModule_ModMenus();
}

TEST_F(MethodDialogTest, CopyToProtocolInsertsTheEventInItsOwnLoop) {
  const std::string eis = Line(K::Eis, [](ProtocolEventRecord& e) {
    e.Params.Eis.StartFreq = 1000;
    e.Params.Eis.EndFreq = 10;
  });
  MethodSeries(eis, "EIS");
  ASSERT_EQ(TheEvent_MethodDialog.Kind, K::Eis);

  // While a series is acquired nothing is copied.
  State_StimBase.AcquiringSeries = true;
  const std::vector<std::string> before = Events();
  Press(kCopyToProtocol);
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines().back(),
            "Cannot copy method while performing another task such as acquiring! ");
  EXPECT_EQ(Events(), before);
  State_StimBase.AcquiringSeries = false;

  ProtocolRoot_ProtBase->Modified = false;
  Press(kCopyToProtocol);
  EXPECT_EQ(Events(), (std::vector<std::string>{"REPEAT EIS", "EIS", "END_REPEAT"}));
  ASSERT_NE(Event_ProtBase, nullptr);
  EXPECT_EQ(Event_ProtBase->Kind, K::Eis);
  EXPECT_EQ(Event_ProtBase->Params.Eis.StartFreq, 1000.0);
  EXPECT_EQ(Event_ProtBase->Params.Eis.EndFreq, 10.0);
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);

  ProtocolRecord* current = Protocol_ProtBase;
  Protocol_ProtBase = nullptr;
  Press(kCopyToProtocol);
  EXPECT_TRUE(Alerted("Copy to Protocol: protocol is nil."));
  Protocol_ProtBase = current;
}

// "Copy To Analysis" rebuilds the shown method's analysis method in the master pool and makes
// it the active one; an event without an analysis method of its own builds nothing.
TEST_F(MethodDialogTest, CopyToAnalysisBuildsAndSelectsTheMethodsAnalysis) {
  qm::test::OneMethodPool analysis("MethodWindowOnl.OR", "IV");
  ASSERT_NE(analysis.pool, nullptr);
  AnalysisRootRecord* root = analysis.root;
  AnalysisMethodRecord* other = analysis.method;

  MethodSeries(Line(K::ThalesEis), "Thales");
  ASSERT_EQ(TheEvent_MethodDialog.Kind, K::ThalesEis);
  EXPECT_EQ(Dialog_MethodDialog.ActivePane, PaneOf(kThalesPane));
  Press(kCopyToAnalysis);
  EXPECT_EQ(Entries_Tree(root), 1);
  EXPECT_EQ(OnlineMethod_OnlineBase, other);

  MethodSeries(Line(K::Ocp, [](ProtocolEventRecord& e) { e.Params.Value.Value = 3; }), "OCP");
  Press(kCopyToAnalysis);
  EXPECT_EQ(Entries_Tree(root), 2);
  ASSERT_NE(OnlineMethod_OnlineBase, nullptr);
  EXPECT_STREQ(OnlineMethod_OnlineBase->Name, "OCP");
  EXPECT_EQ(OnlineMethod_OnlineBase->Graphs[0].XScaling.Max, 3.0);
  EXPECT_TRUE(qm::AlertsShown().empty());

  analysis.Release();
}

// The impedance calibration: the protocol editor, then the control window come to the front,
// and only then its protocol starts, so the user follows it with the Stop button at hand.
TEST_F(MethodDialogTest, TheImpedanceCalibrationBringsTheEditorThenTheControlWindowForward) {
  InitModules_LockIn();
  ASSERT_TRUE(Initialize_ProtDialog());
  static std::vector<std::string> steps;
  steps.clear();
  qm::ControlWindow.bringToFront = [] {
    DialogRecord* front = nullptr;
    const bool editor = FrontDialog_ModDialog(front) && front == &Dialog_ProtDialog;
    steps.push_back(editor ? "editor in front" : "editor behind");
    steps.push_back("control window");
  };
  qm::RunServices.execProtocol = [](int32_t, char*, int) {
    steps.push_back("start");
    return true;
  };
  Calibrate_EIS_Method();
  EXPECT_EQ(steps, (std::vector<std::string>{"editor in front", "control window", "start"}));
  qm::ResetControlWindow();
  qm::ResetRunnerServices();
  Shutdown_ProtDialog();
}

}  // namespace
