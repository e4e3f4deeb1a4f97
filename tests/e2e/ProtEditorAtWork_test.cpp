// The protocol editor at work in the whole program on the simulated ITC-18: a protocol built
// only by clicks and keys on the editor's items (a Set DAC of DA-0 to 0.5 V, a Wait of 1 s, an
// Acquire Series of the pool's sequence), saved, loaded back with the same event lines and run
// from the editor. DA 0 goes to 0.5 V, the list's frame follows the runner, and with
// "WriteEvents" off the parameter area shows only "Running ..." while the protocol runs.
// Runs headless in the suite; on a screen (xvfb-run) it runs the same, without the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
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
#include "PictureCompare.h"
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

// The editor's picture as drawn now, kept under the name in the folder (and, with
// QM_WRITE_REFERENCE set, as the new reference picture in that folder).
void KeepPicture(const std::string& folder, const std::string& name) {
  EXPECT_TRUE(Dialog_ProtDialog.GraphWin->window->savePng(folder + "/" + name));
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    EXPECT_TRUE(Dialog_ProtDialog.GraphWin->window->savePng(std::string(out) + "/" + name));
  }
}

// The picture kept against the reference picture of that name, checked by eye once. The
// reference is drawn headless; on a screen the toolkit's fonts differ.
void CheckPicture(const std::string& folder, const std::string& name) {
  if (std::getenv("QM_WRITE_REFERENCE") != nullptr) return;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || std::string(platform) != "offscreen") {
    std::fprintf(stderr, "on a screen: %s not compared\n", name.c_str());
    return;
  }
  if (std::system("command -v compare > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "ImageMagick's compare is not installed: %s not compared\n",
                 name.c_str());
    return;
  }
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/" + name;
  const std::string drawn = folder + "/" + name;
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

// What the window showed while the protocol ran.
struct RunSeen {
  std::vector<int32_t> currents;     // the current event, at each refresh of the list
  std::vector<int32_t> framedLines;  // the line "Frame" marked then
  double da0InWait = NAN;            // DA 0 while the Wait event was current
  int32_t passes = 0;                // passes of the main loop while it ran
  int32_t runningShown = 0;          // of these, passes with "Running ..." in sight
  int32_t paneStrokes = -1;          // pixels of the Set DAC pane's fields drawn then
};

// The pixels within the fields of the Set DAC pane (shown before the run, when its event was
// made current) that differ from the running panel's background.
int32_t PaneStrokes() {
  const pf::DrawPort* port = Dialog_ProtDialog.GraphWin->window;
  const Rect& panel = EditorItem("RunBack").ItemRect;
  const pf::Color16 back = port->pixel(panel.right - 2, panel.bottom - 2);
  int32_t strokes = 0;
  for (const char* name : {"DACChannel", "SetDacOperation", "DACVolt"}) {
    const Rect& r = EditorItem(name).ItemRect;
    for (int32_t v = r.top; v < r.bottom; ++v)
      for (int32_t h = r.left; h < r.right; ++h) {
        const pf::Color16 p = port->pixel(h, v);
        if (p.red != back.red || p.green != back.green || p.blue != back.blue) ++strokes;
      }
  }
  return strokes;
}

RunSeen* watching = nullptr;
void (*programListUpdate)() = nullptr;

// The runner refreshes the list as it moves on from event to event.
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
  const DialogItem& running = EditorItem("RunBack");
  const bool shown = IsVisible_ModDialog(&Dialog_ProtDialog, pe::Item("RunBack")) &&
                     std::strcmp(running.Text, "Running ...") == 0;
  ++seen.passes;
  if (shown) ++seen.runningShown;
  if (CurrentEvent_ProtBase != 1) return;
  seen.da0InWait = Da0Volts();
  if (seen.paneStrokes < 0) seen.paneStrokes = PaneStrokes();
}

// The first start's steps up to a new, empty protocol in the editor: the ITC-18 chosen in the
// start dialog, a new data file created, the editor opened from the Windows menu.
ProgramScript& ToANewProtocol(ProgramScript& script, const char* name) {
  return script
      .Then("the ITC-18 chosen in the start dialog",
            [] {
              if (FirstDialogPtr_StimBase != &Dialog_StartDialog || !Dialog_StartDialog.Open)
                return false;
              return pe::ClickIn(&Dialog_StartDialog, "ITC18") &&
                     ProgramScript::Key(&Dialog_StartDialog, "Return");
            })
      .Then("a new data file",
            [] { return Dialog_FileDialog.Shown && pe::ClickIn(&Dialog_FileDialog, "Create"); })
      .Then("the editor opened from the Windows menu",
            [] {
              if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown) return false;
              return pe::OpenEditor();
            })
      .Then("a new protocol", [name] { return pe::EditorShown() && pe::NewProtocol(name); });
}

// The steps that set a Set DAC event just inserted to DA-0 at 0.5 V, in its pane.
ProgramScript& ToDa0AtHalfAVolt(ProgramScript& script) {
  return script
      .Then("DA-0 chosen",
            [] {
              if (!CurrentIs(K::SetDac) || !pe::PaneShows("DACChannel")) return false;
              return pe::ChooseFromList("DACChannel", "DA-0");
            })
      .Then("0.5 V typed",
            [] {
              if (!pe::PaneShows("DACVolt")) return false;
              return pe::TypeIntoItem("DACVolt", "0.5");
            });
}

// The first start in an empty folder on the ITC-18: the protocol built in the editor by
// clicks and keys, saved, an event deleted, the file loaded again (the deletion, not saved,
// asked about and dropped) and the protocol run from the editor, first with "WriteEvents" off,
// then with it on.
void BuildSaveLoadAndRun(const std::string& home, const std::string& folder) {
  const std::string poolFile = folder + "/ByClicks.pro";
  ProgramScript::AnswerWithTheDefaults();
  std::vector<std::string> built, loaded;
  std::string loadedList;
  double da0Before = NAN;
  int32_t strokesBefore = -1;
  RunSeen seen, seenWriting;
  ProgramScript script;
  // The protocol run from the editor with "WriteEvents" as given, followed to its end.
  auto run = [&script](bool writeEvents, RunSeen& watched, const std::function<void()>& before) {
    auto started = std::make_shared<bool>(false);
    script
        .Then(writeEvents ? "WriteEvents switched on" : "WriteEvents switched off",
              [writeEvents] {
                return Settings_Setup.WriteEvents == writeEvents || pe::ClickItem("WriteEvents");
              })
        .Then("the protocol run from the editor",
              [&watched, writeEvents, before] {
                if (Settings_Setup.WriteEvents != writeEvents || !pe::InputHandled())
                  return false;
                before();
                if (!pe::RunFromTheStart()) return false;
                watching = &watched;
                programListUpdate = qm::RunServices.updateEventList;
                qm::RunServices.updateEventList = WatchingListUpdate;
                return true;
              })
        .Then("the run followed to its end", [&watched, started] {
          Watch(watched);
          if (State_StimBase.ExecutingProtocol) *started = true;
          if (!*started || State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries)
            return false;
          qm::RunServices.updateEventList = programListUpdate;
          return true;
        });
  };
  ToANewProtocol(script, "ByClicks")
      .Then("a Set DAC inserted",
            [] {
              if (Protocol_ProtBase == nullptr || Entries_Tree(Protocol_ProtBase) != 0)
                return false;
              return pe::InsertEvent("   Set DAC");
            });
  ToDa0AtHalfAVolt(script)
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
              if (std::string(Current()->Params.Series.SeqName) != "Test" || !pe::InputHandled())
                return false;
              built = pe::EventLines();
              KeepPicture(folder, "ProtEditorBuiltByClicks.png");
              return pe::SavePool(poolFile);
            })
      .Then("an event deleted",
            [&] {
              if (!std::filesystem::exists(poolFile)) return false;
              return pe::ClickItem("DelEvent");
            })
      .Then("the file loaded, the deletion not kept",
            [&] {
              if (pe::EventLines().size() != built.size() - 1) return false;
              return pe::LoadPool(poolFile, "Don't Save");
            })
      .Then("the loaded protocol chosen", [&] { return pe::SelectProtocol("ByClicks"); })
      .Then("the loaded protocol shown", [&] {
        if (pe::EventLines().size() != built.size() ||
            std::string(Protocol_ProtBase->Name) != "ByClicks")
          return false;
        loaded = pe::EventLines();
        loadedList = pe::ListText();
        return true;
      });
  run(false, seen, [&] {
    da0Before = Da0Volts();
    // The loaded protocol's first event is current: its pane is drawn.
    strokesBefore = CurrentIs(K::SetDac) ? PaneStrokes() : -1;
  });
  run(true, seenWriting, [] {});
  script
      .Then("quit", [] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();

  // The clicks made the three events as the user set them, and the file gave them back.
  EXPECT_EQ(built, (std::vector<std::string>{"  1:  SetDAC: DA-0 =  500.00mV",
                                             "  2:  Wait: abs  1.000s",
                                             "  3:  Series: \"Test\""}));
  EXPECT_EQ(loaded, built);
  EXPECT_EQ(loadedList, built.at(0) + "\n" + built.at(1) + "\n" + built.at(2) + "\n");
  CheckPicture(folder, "ProtEditorBuiltByClicks.png");

  // The run: DA 0 at 0.5 V during the Wait; the frame on the runner's event at every refresh;
  // the running panel instead of the pane all the while.
  EXPECT_NEAR(da0Before, 0, 1e-3);
  EXPECT_NEAR(seen.da0InWait, kVolts, 1e-3);
  EXPECT_EQ(seen.currents, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(seen.framedLines, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_GT(seen.passes, 0);
  EXPECT_EQ(seen.runningShown, seen.passes);
  EXPECT_GT(strokesBefore, 100);
  EXPECT_EQ(seen.paneStrokes, 0);

  // With "WriteEvents" on the parameter area keeps showing events, never the running panel.
  EXPECT_EQ(seenWriting.currents, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(seenWriting.framedLines, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_GT(seenWriting.passes, 0);
  EXPECT_EQ(seenWriting.runningShown, 0);
  // Running and the "WriteEvents" switch leave the loaded pool unmodified: the question about
  // it came only at the LOAD, for the deletion, and quitting asks nothing about it.
  const auto& transcript = pf::Transcript();
  const auto asked = std::count_if(transcript.begin(), transcript.end(), [](const auto& e) {
    return !e.texts.empty() && e.texts.front() == "The Protocol was modified:";
  });
  EXPECT_EQ(asked, 1) << ProgramScript::Prompts();
  EXPECT_NEAR(seenWriting.da0InWait, kVolts, 1e-3);
}

// An IF block built by clicks: "IF...Then" from the insert list puts the IF with its END_IF,
// a Set DAC goes into the block, the condition is made true (AD-0 > -100 V); saved, loaded and
// run, the block's Set DAC sets DA 0.
void BuildAnIfBlock(const std::string& home, const std::string& folder) {
  const std::string poolFile = folder + "/IfBlock.pro";
  ProgramScript::AnswerWithTheDefaults();
  std::vector<std::string> built, loaded;
  double da0Before = NAN, da0After = NAN;
  auto started = std::make_shared<bool>(false);
  ProgramScript script;
  ToANewProtocol(script, "IfBlock")
      .Then("IF...Then inserted",
            [] {
              if (Protocol_ProtBase == nullptr || Entries_Tree(Protocol_ProtBase) != 0)
                return false;
              return pe::InsertEvent("   IF...Then");
            })
      .Then("the condition's value typed",
            [] {
              if (!CurrentIs(K::If) || !pe::PaneShows("IfValue")) return false;
              return pe::TypeIntoItem("IfValue", "-100");
            })
      .Then("a Set DAC inserted into the block",
            [] {
              if (Current()->Params.If.IfValue != -100) return false;
              return pe::InsertEvent("   Set DAC");
            });
  ToDa0AtHalfAVolt(script)
      .Then("saved",
            [&] {
              if (Current()->Params.SetDac.DacValue != kVolts || !pe::InputHandled())
                return false;
              built = pe::EventLines();
              return pe::SavePool(poolFile);
            })
      .Then("the file loaded",
            [&] { return std::filesystem::exists(poolFile) && pe::LoadPool(poolFile); })
      .Then("the loaded protocol chosen", [&] { return pe::SelectProtocol("IfBlock"); })
      .Then("the loaded protocol run",
            [&] {
              if (std::string(Protocol_ProtBase->Name) != "IfBlock" ||
                  pe::EventLines().size() != built.size() || !pe::InputHandled())
                return false;
              loaded = pe::EventLines();
              da0Before = Da0Volts();
              return pe::RunFromTheStart();
            })
      .Then("the run followed to its end",
            [&, started] {
              if (State_StimBase.ExecutingProtocol) *started = true;
              if (!*started || State_StimBase.ExecutingProtocol) return false;
              da0After = Da0Volts();
              return true;
            })
      .Then("quit", [] {
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(built, (std::vector<std::string>{"  1:  IF: AD-0 > -100.00",
                                             "  2:     SetDAC: DA-0 =  500.00mV",
                                             "  3:  END_IF"}));
  EXPECT_EQ(loaded, built);
  EXPECT_NEAR(da0Before, 0, 1e-3);
  EXPECT_NEAR(da0After, kVolts, 1e-3);
}

class ProtEditorAtWorkTest : public qm::test::ProgramFolderTest {
 protected:
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "cell"};
};

TEST_F(ProtEditorAtWorkTest, AProtocolBuiltByClicksIsSavedLoadedAndRun) {
  const std::string folder = dir.file("Work");
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  ASSERT_EQ(InChild([&] { BuildSaveLoadAndRun(home, folder); }), 0);
}

TEST_F(ProtEditorAtWorkTest, AnIfBlockBuiltByClicksIsSavedLoadedAndRun) {
  const std::string folder = dir.file("Work");
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  ASSERT_EQ(InChild([&] { BuildAnIfBlock(home, folder); }), 0);
}

}  // namespace
