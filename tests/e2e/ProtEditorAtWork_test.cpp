// The protocol editor at work in the whole program on the simulated ITC-18: a protocol built
// only by clicks and keys on the editor's items (a Set DAC of DA-0 to 0.5 V, a Wait of 1 s, an
// Acquire Series of the pool's sequence), saved, loaded back with the same event lines and run
// from the editor. DA 0 goes to 0.5 V, the list's frame follows the runner, and with
// "WriteEvents" off the parameter area shows only "Running ..." while the protocol runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "HoldWindow.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ProgramScript.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEditorClicks.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimItcDevices.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "TempDir.h"
#include "Tree.h"

namespace pf = qm::platform;
namespace pe = qm::test::prot_editor;
namespace K = qm::ProtKind;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

constexpr double kVolts = 0.5;

const ProtocolEventRecord* Current() { return Event_ProtBase; }
bool CurrentIs(ProtocolEventKind kind) { return Current() != nullptr && Current()->Kind == kind; }

// DA 0 of the simulated ITC-18 the program opened, in volts at the output.
double Da0Volts() {
  for (int32_t board = 0; board < 8; ++board)
    if (pf::SimItcBoard* b = pf::FindSimItcBoard(pf::SimItcKind::Itc18, qm::ItcDeviceNumber(board)))
      return b->DacValue(0) / DacUnitsPerVolt_ITCBase[0];
  return NAN;
}

const DialogItem& EditorItem(const std::string& name) {
  return *Dialog_ProtDialog.Items[pe::Item(name)];
}

// What the run showed, pass by pass of the main loop.
struct RunSeen {
  std::vector<int32_t> currents;     // the current event, each time it changed
  std::vector<int32_t> framedLines;  // the framed line at each change
  double da0InWait = NAN;            // DA 0 while the Wait event was current
  bool runningShown = false;         // "RunBack" shown while executing
};

RunSeen* watching = nullptr;
void (*programListUpdate)() = nullptr;

// The runner refreshes the list as it moves on: the current event and its framed line, as
// the list shows them after the refresh.
void WatchingListUpdate() {
  programListUpdate();
  RunSeen& seen = *watching;
  if (!State_StimBase.ExecutingProtocol) return;
  if (seen.currents.empty() || seen.currents.back() != CurrentEvent_ProtBase) {
    seen.currents.push_back(CurrentEvent_ProtBase);
    seen.framedLines.push_back(pe::FramedLine());
  }
}

// Between passes of the main loop while the protocol runs.
void Watch(RunSeen& seen) {
  if (!State_StimBase.ExecutingProtocol) return;
  if (CurrentEvent_ProtBase == 1) {
    seen.da0InWait = Da0Volts();
  }
  const DialogItem& running = EditorItem("RunBack");
  if (running.Visible && std::strcmp(running.Text, "Running ...") == 0) seen.runningShown = true;
}

void BuildSaveLoadAndRun(const std::string& home, const std::string& poolFile) {
  ProgramScript::AnswerWithTheDefaults();
  std::vector<std::string> built, loaded;
  RunSeen seen;
  bool wasExecuting = false;
  ProgramScript script;
  script
      .Then("the ITC-18 chosen in the start dialog",
            [] {
              if (FirstDialogPtr_StimBase != &Dialog_StartDialog || !Dialog_StartDialog.Open)
                return false;
              return ProgramScript::Click(&Dialog_StartDialog,
                                          ProgramScript::ItemNamed(&Dialog_StartDialog,
                                                                   "ITC18")) &&
                     ProgramScript::Key(&Dialog_StartDialog, "Return");
            })
      .Then("a new data file",
            [] {
              if (!Dialog_FileDialog.Shown) return false;
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("the editor opened from the Windows menu",
            [] {
              if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown) return false;
              return pe::OpenEditor();
            })
      .Then("a new protocol",
            [] {
              if (!pe::EditorShown()) return false;
              if (!pe::ClickItem("New")) return false;
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "OK"));
              return true;
            })
      .Then("a Set DAC inserted",
            [] {
              if (Protocol_ProtBase == nullptr || Entries_Tree(Protocol_ProtBase) != 0)
                return false;
              return pe::InsertEvent("   Set DAC");
            })
      .Then("DA-0 chosen",
            [] {
              if (!CurrentIs(K::SetDac) || !pe::PaneShows("DACChannel")) return false;
              return pe::ChooseFromList("DACChannel", "DA-0");
            })
      .Then("0.5 V typed",
            [] {
              if (!pe::PaneShows("DACVolt")) return false;
              return pe::TypeIntoItem("DACVolt", "0.5");
            })
      .Then("a Wait inserted",
            [] {
              if (Current()->Params.SetDac.DacValue != kVolts) return false;
              return pe::InsertEvent("   Wait");
            })
      .Then("1 s typed",
            [] {
              if (!CurrentIs(K::Wait) || !pe::PaneShows("WaitDur")) return false;
              return pe::TypeIntoItem("WaitDur", "1");
            })
      .Then("an Acquire Series inserted",
            [] {
              if (Current()->Params.Wait.WaitTime != 1.0) return false;
              return pe::InsertEvent("   Acquire Series");
            })
      .Then("the sequence Test chosen",
            [] {
              if (!CurrentIs(K::Series) || !pe::PaneShows("PGFList")) return false;
              return pe::ChooseFromList("PGFList", "Test");
            })
      .Then("saved",
            [&] {
              if (std::string(Current()->Params.Series.SeqName) != "Test") return false;
              built = pe::EventLines();
              return pe::SavePool(poolFile);
            })
      .Then("an event deleted",
            [&] {
              if (!std::filesystem::exists(poolFile)) return false;
              return pe::ClickItem("DelEvent");
            })
      .Then("the file loaded",
            [&] {
              if (pe::EventLines().size() != built.size() - 1) return false;
              return pe::LoadPool(poolFile);
            })
      .Then("WriteEvents off, the protocol run from the editor",
            [&] {
              if (pe::EventLines().size() != built.size()) return false;
              loaded = pe::EventLines();
              if (Settings_Setup.WriteEvents) return pe::ClickItem("WriteEvents") && false;
              if (!pe::RunFromTheStart()) return false;
              watching = &seen;
              programListUpdate = qm::RunServices.updateEventList;
              qm::RunServices.updateEventList = WatchingListUpdate;
              return true;
            })
      .Then("the run followed",
            [&] {
              Watch(seen);
              if (State_StimBase.ExecutingProtocol) wasExecuting = true;
              if (!wasExecuting || State_StimBase.ExecutingProtocol ||
                  State_StimBase.AcquiringSeries)
                return false;
              qm::RunServices.updateEventList = programListUpdate;
              return true;
            })
      .Then("quit", [] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();

  ASSERT_EQ(built.size(), 3u);
  EXPECT_EQ(loaded, built);
  EXPECT_NEAR(seen.da0InWait, kVolts, 1e-3);
  EXPECT_EQ(seen.currents, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(seen.framedLines, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(seen.runningShown);
}

class ProtEditorAtWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir.file("Program");
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override { pf::ResetResponder(); }

  qm::test::TempDir dir;
  std::string home;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "cell"};
};

TEST_F(ProtEditorAtWorkTest, AProtocolBuiltByClicksIsSavedLoadedAndRun) {
  const std::string poolFile = dir.file("ByClicks.pro");
  ASSERT_EQ(InChild([&] { BuildSaveLoadAndRun(home, poolFile); }), 0);
}

}  // namespace
