// Steps 2 and 3 of the lab day: the analysis method, the sequences and the protocol made in
// their windows; the protocol run.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "LabDay.h"
#include "MainMenus.h"
#include "ModMenus.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFunction.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "PgfDialog.h"
#include "ProgramScript.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "OnlineRun.h"
#include "TreeTools.h"
#include "TermIO.h"
#include "ProtProcs.h"
#include "ScriptedResponder.h"
#include "Cursors.h"
#include "ANSIEvents.h"
#include "Stim.h"
#include "PgfBase.h"
#include "Tree.h"
#include "StimBase.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test::labday {

namespace {

// Chooses the item of the menu whose text (trailing blanks aside) starts with `text`.
bool ChooseMenu(MenuHandle menu, const std::string& text) {
  for (int16_t i = 1; i <= CountItems_ModMenus(menu); ++i) {
    char t[256] = {};
    GetItemText_ModMenus(menu, i, t);
    if (std::string(t).rfind(text, 0) == 0) {
      ExecuteMenuProc_ModMenus(menu, i);
      return true;
    }
  }
  return false;
}

// Types `text` into the dialog's item as a user would: a double click on the item starts the
// edit, the old text is deleted, the keys follow, Return ends it.
bool Type(DialogRecord* d, const std::string& item, const std::string& text) {
  const int32_t n = ProgramScript::ItemNamed(d, item);
  if (n == 0 || !ProgramScript::Click(d, n) || !ProgramScript::Click(d, n)) {
    ADD_FAILURE() << "no item " << item;
    return false;
  }
  // What the field holds goes first.
  if (!pf::SendKeyToWindow(d->MacWindow, "End", 0)) return false;
  for (int i = 0; i < 24; ++i)
    if (!pf::SendKeyToWindow(d->MacWindow, "Backspace", 0)) return false;
  for (char c : text) {
    std::string key(1, c);
    uint16_t modifiers = 0;
    if (c == '-') key = "KP-";
    else if (c == '.') key = "KP.";
    else if (c == ' ') key = "Space";
    else if (std::isupper(static_cast<unsigned char>(c))) modifiers = pf::kModShift;
    if (!pf::SendKeyToWindow(d->MacWindow, key, modifiers)) return false;
  }
  if (!pf::SendKeyToWindow(d->MacWindow, "Return", 0)) return false;
  // The clicks were delivered at once, so the button is up again before the program looks at
  // the first: the pointer is held where it is until the edit has begun, as a hand would.
  pf::ScriptPointer({pf::PointerSample{pf::Point{0, 0}, true, 0, true}});
  return true;
}

// The window is there to be clicked (a click brings it to the front first).
bool Shown(DialogRecord* d) { return d->Open && d->Shown && d->MacWindow != nullptr; }

bool ClickNamed(DialogRecord* d, const std::string& item) {
  const int32_t n = ProgramScript::ItemNamed(d, item);
  EXPECT_NE(n, 0) << item;
  return n != 0 && ProgramScript::Click(d, n);
}

// Chooses the entry with this text from the list item's popup menu.
bool Choose(DialogRecord* d, const std::string& item, const std::string& entry) {
  pf::QueueAnswer(pf::AnswerMenu("", entry));
  return ClickNamed(d, item);
}

// The file dialog of a store answered with the path (and an existing file replaced).
void AnswerSaveAs(const std::string& path) {
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  if (fs::exists(path)) pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
}

// The name asked for by the program's one-line text prompt.
void AnswerName(const std::string& name) {
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts.push_back({4, name});
  pf::QueueAnswer(a);
}

StimulationRecord* Sequence(const char* name) {
  for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i) {
    auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (std::string(s->EntryName) == name) return s;
  }
  return nullptr;
}

// The list line of every event of the current protocol.
std::vector<std::string> EventLines() {
  std::vector<std::string> lines;
  if (Protocol_ProtBase == nullptr) return lines;
  for (int32_t i = 0; i < Entries_Tree(Protocol_ProtBase); ++i) {
    char line[256] = "";
    EventToString_ProtProcs(i, false, line, 255);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace

void MakeMethodAndProtocol(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  DialogRecord* pgf = &Dialog_PgfDialog;
  DialogRecord* ana = &Dialog_OnlineDialog;
  ProgramScript script;
  auto segment = [](const char* name, int32_t k) -> StimSegmentRecord* {
    StimulationRecord* s = Sequence(name);
    auto* c = s ? static_cast<StimChannelRecord*>(Get_Tree(s, 1)) : nullptr;
    return c ? static_cast<StimSegmentRecord*>(Get_Tree(c, k)) : nullptr;
  };
  // One user action, then the wait for what it does.
  auto act = [&](const std::string& name, DialogRecord* d, std::function<bool()> action,
                 std::function<bool()> done) {
    script.Then(name, [d, action] { return Shown(d) && action(); });
    script.Then(name + " (done)", [done] {
      if (!done()) return false;
      pf::ClearPointerScript();
      return true;
    });
  };
  script.Then("a new data file", [] {
    if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
    return ProgramScript::Click(&Dialog_FileDialog,
                                ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
  });
  script.Then("the sequence editor", [] {
    return ProgramScript::DataFileOpen() && ChooseMenu(MainMenu_MainMenus, "Vavar Generator");
  });
  act("the I-V sequence copied from the pool's first", pgf,
      [] { AnswerName("IV"); return ClickNamed(&Dialog_PgfDialog, "Copy"); },
      [] { return Sequence("IV") != nullptr; });
  act("13 sweeps", pgf, [pgf] { return Type(pgf, "SweepNo", "13"); },
      [] { return Sequence("IV")->NumberSweeps == 13; });
  act("-80 mV", pgf, [pgf] { return Type(pgf, "Ampl2", "-0.8"); },
      [&] { return segment("IV", 2)->Voltage == -0.8; });
  act("10 mV steps", pgf, [pgf] { return Type(pgf, "Vinc2", "0.1"); },
      [&] { return segment("IV", 2)->DeltaVIncrement == 0.1; });
  act("analysed from the step", pgf, [pgf] { return Type(pgf, "RelXSeg", "2"); },
      [] { return static_cast<StimChannelRecord*>(Get_Tree(Sequence("IV"), 1))->RelXSegment == 2; });
  script.Then("the analysis window", [] { return ChooseMenu(MainMenu_MainMenus, "Analysis"); });
  act("a new method", ana, [] { AnswerName("IV"); return ClickNamed(&Dialog_OnlineDialog, "New"); },
      [] { return OnlineMethod_OnlineBase && std::string(OnlineMethod_OnlineBase->Name) == "IV"; });
  DialogRecord* kinds = &Dialog_OnlineFunction;
  auto function = [](int32_t i) {
    AnalysisMethodRecord* m = OnlineMethod_OnlineBase;
    return m ? static_cast<AnalysisFunctionRecord*>(Get_Tree(m, i)) : nullptr;
  };
  act("the first function's kind", ana, [] { return ClickNamed(&Dialog_OnlineDialog, "ChangeFuncKind"); },
      [kinds] { return Shown(kinds); });
  act("the step's amplitude", kinds, [kinds] { return ClickNamed(kinds, "Amplitude"); },
      [&] {        return function(1)->Kind == 4; });
  act("done", kinds, [kinds] { return ClickNamed(kinds, "DoneSc"); },
      [kinds] { return !Shown(kinds); });
  act("a second function", ana, [] { return ClickNamed(&Dialog_OnlineDialog, "NewFunction"); },
      [kinds] { return Shown(kinds); });
  act("the mean current", kinds, [kinds] { return ClickNamed(kinds, "Mean"); },
      [&] { return function(2)->Kind == 10; });
  act("done 2", kinds, [kinds] { return ClickNamed(kinds, "DoneSc"); },
      [kinds] { return !Shown(kinds); });
  act("over the second half", ana, [ana] { return Type(ana, "LBound", "50"); },
      [&] { return function(2)->LeftBound == 0.5; });
  act("a third function", ana, [] { return ClickNamed(&Dialog_OnlineDialog, "NewFunction"); },
      [kinds] { return Shown(kinds); });
  act("the time constant", kinds, [kinds] { return ClickNamed(kinds, "Tau"); },
      [&] { return function(3)->Kind == 105; });
  act("done 3", kinds, [kinds] { return ClickNamed(kinds, "DoneSc"); },
      [kinds] { return !Shown(kinds); });
  auto graph = [] { return &OnlineMethod_OnlineBase->Graphs[0]; };
  act("graph 1 on", ana, [ana] { return Choose(ana, "Gr1Active", "On"); },
      [&] { return graph()->Active; });
  act("its first entry", ana, [ana] { return ClickNamed(ana, "ENr1"); },
      [&] { return graph()->Entries[0].EntryOn; });
  act("the step's amplitude along x", ana, [ana] { return Choose(ana, "EnX0", "Ampl_1"); },
      [&] { return graph()->Entries[0].XFunction == 1; });
  act("the mean current along y", ana, [ana] { return Choose(ana, "EnY0", "Mean_1"); },
      [&] { return graph()->Entries[0].YFunction == 2; });
  act("each sequence analysed by the method it names", ana,
      [ana] { return Choose(ana, "OnlineControl", "Auto Stim Control: Pool"); },
      [] { return Settings_Setup.OnlineControl == 1; });
  act("the method file stored", ana,
      [ana] {
        AnswerSaveAs(Settings_Setup.OnlineFile);
        return ClickNamed(ana, "Save");
      },
      [] { return fs::exists(Settings_Setup.OnlineFile) && !State_StimBase.OnlineModified; });
  act("the I-V sequence linked to its method", pgf, [pgf] { return Type(pgf, "AnalName", "IV"); },
      [] { return std::string(Sequence("IV")->AnalysisName) == "IV"; });
  act("the sequence pool stored", pgf,
      [pgf] {
        AnswerSaveAs(Settings_Setup.PgfFile);
        return ClickNamed(pgf, "Save");
      },
      [] { return fs::exists(Settings_Setup.PgfFile) && !State_StimBase.PgfModified; });
  DialogRecord* prot = &Dialog_ProtDialog;
  script.Then("the protocol editor", [] { return ChooseMenu(MainMenu_MainMenus, "Protocol Editor"); });
  act("a new protocol", prot, [prot] { AnswerName("LabDay"); return ClickNamed(prot, "New"); },
      [] { return Protocol_ProtBase && std::string(Protocol_ProtBase->Name) == "LabDay"; });
  act("the I-V family", prot, [prot] { return Choose(prot, "InsertAfter", "   Acquire Series"); },
      [] { return Entries_Tree(Protocol_ProtBase) >= 1; });
  act("of the I-V sequence", prot, [prot] { return Choose(prot, "PGFList", "IV"); },
      [] { return EventLines().back().find("IV") != std::string::npos; });
  act("the protocol stored", prot,
      [prot] {
        AnswerSaveAs(Settings_Setup.ProtocolFile);
        return ClickNamed(prot, "Save");
      },
      [] { return fs::exists(Settings_Setup.ProtocolFile) && !State_StimBase.ProtModified; });
  script.Then("quit", [] {
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

void RunTheProtocol(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  bool started = false;
  std::vector<double> xs, ys;
  std::vector<int32_t> sweeps;
  std::string dataFile;
  ProgramScript script;
  script.Then("a new data file", [] {
    if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
    return ProgramScript::Click(&Dialog_FileDialog,
                                ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
  });
  script.Then("the protocol started from the control window", [] {
    return ProgramScript::DataFileOpen() && ClickNamed(&Dialog_ControlDialog, "Pr1");
  });
  script.Then("the protocol runs", [&] {
    if (State_StimBase.ExecutingProtocol) started = true;
    return started;
  });
  script.Then("the protocol ends", [&] {
    if (State_StimBase.ExecutingProtocol) return false;
    const TreeHandle* t = State_StimBase.CurrTree;
    dataFile = t->DataFilePath;
    void* root = t->DataRoot;
    for (int32_t g = 1; g <= Entries_Tree(root); ++g) {
      void* group = Get_Tree(root, g);
      for (int32_t k = 1; k <= Entries_Tree(group); ++k) sweeps.push_back(Entries_Tree(Get_Tree(group, k)));
    }
    int32_t row = 0, state = 0;
    while (ForEachDo_OnlineRun(0, true, row, state)) {
      xs.push_back(GetResult_X_OnlineRun(row, 0, 0));
      ys.push_back(GetResult_Y_OnlineRun(row, 0, 0));
    }
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(sweeps, std::vector<int32_t>{13});
}

}  // namespace qm::test::labday
