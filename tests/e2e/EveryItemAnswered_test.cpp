// Every item of every window, played as a partner plays it: one Set line per item, the item
// named by its number (so that items a macro cannot name are reached too), in the whole program
// with the lock-in switched on, in four states: just started with a new data file, with no data
// file open, with a recorded set opened read-only, and while a series records. Each line goes
// in a block of its own followed by "GetTime", whose answer shows that the block was taken to
// its end; the program goes on through all of them. Windows whose items have nothing bound
// (the sine-wave window before the sequence editor opened it on a channel) refuse with the
// cause instead of reading what is not there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "ControlDialog.h"
#include "FileDialog.h"
#include "FileIO.h"
#include "LabDayPartner.h"
#include "MacrosTools.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "ProtEditorClicks.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimRecords.h"
#include "TempDir.h"
#include "Tree.h"

namespace pf = qm::platform;
namespace fs = std::filesystem;
using qm::test::InChild;
using qm::test::ProgramScript;
namespace pe = qm::test::prot_editor;

namespace {

std::string Text(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// A value a Set line may carry for the item's kind; empty for an item that takes none.
std::string ValueFor(const DialogItem& item) {
  switch (item.Kind) {
    case kSwitchItem: case kRadioButtonItem: case kCheckBoxItem: case kFramedBoolItem:
      return "TRUE";
    case kEditTextItem: case kFramedTextItem:
      return "\"x\"";
    case kDragItem: case kListItem: case kFramedListItem: case kMultiCheckItem: case kPaneItem:
    case kFramedNumberItem: case kUserItem:
      return "1";
    default:
      return "";
  }
}

// What a sweep found: the lines played, those whose block was not answered to its end, and the
// answers by their first words.
struct SweepResult {
  int32_t played = 0;
  int32_t duringSeries = 0;  // of them, played while a series recorded
  int32_t restored = 0;      // passes that put the state back before a line
  std::vector<std::string> unanswered;
  std::map<std::string, int32_t> answers;
  std::vector<std::string> examples;  // the first lines of each answer, with it
  std::vector<std::string> recordings;  // lines that started a recording
};

// Plays the items of every window, `batch` lines a call; TRUE once every line was played. The
// line is written to `log` before it is played, so that a line the program does not survive
// is named there.
class ItemSweep {
 public:
  // ready: puts the program back into the state asked for where a line before left it (a
  // series it started, a file it closed), TRUE once it is there.
  ItemSweep(qm::test::BatchPeer& peer, std::string log, std::function<bool()> ready)
      : peer_(peer), log_(std::move(log)), ready_(std::move(ready)) {}

  bool Step(int32_t batch) {
    if (!listed_) List();
    for (int32_t n = 0; n < batch && next_ < lines_.size(); ++n) {
      if (!ready_()) {
        ++result_.restored;
        if (++waited_ % 20000 == 0)
          std::fprintf(stderr, "the state not back after %d passes before \"%s\": run state %d, "
                       "series %d, protocol %d, file %d\n", waited_, lines_[next_].c_str(),
                       int(State_StimBase.RunState), int(State_StimBase.AcquiringSeries),
                       int(State_StimBase.ExecutingProtocol), int(ProgramScript::DataFileOpen()));
        return false;  // the main loop runs, and the line waits
      }
      waited_ = 0;
      Play(lines_[next_++]);
    }
    return next_ >= lines_.size();
  }
  const SweepResult& result() const { return result_; }
  size_t lines() const { return lines_.size(); }

 private:
  // Every window of the program as it stands, every item by its number with a value of its
  // kind; a window's name that holds a blank cannot be written in a line and is passed over.
  void List() {
    listed_ = true;
    for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
      const std::string name = Text(d->WindowName, sizeof d->WindowName);
      if (!d->Open || name.empty() || name.find(' ') != std::string::npos) continue;
      for (int32_t i = 1; i <= d->ItemCount; ++i) {
        const DialogItem* item = qm::dialog::ItemOf(d, i);
        if (item == nullptr) continue;
        const std::string value = ValueFor(*item);
        lines_.push_back("Set " + name + "  " + std::to_string(i) +
                         (value.empty() ? "" : "  " + value));
      }
    }
  }

  void Play(const std::string& line) {
    {
      std::ofstream out(log_, std::ios::app);
      out << line << "\n";
    }
    // The lines kept for a partner run by hand, on the program as it is built.
    if (const char* keep = std::getenv("QM_SWEEP_LINES")) std::ofstream(keep, std::ios::app) << line << "\n";
    ++result_.played;
    if (State_StimBase.AcquiringSeries) ++result_.duringSeries;
    const std::vector<std::string> replies = peer_.Ask({line, "GetTime"});
    // A line that started the recording of a macro (a window's "Record" switch) has the player
    // refuse every later line but the stop item's; the recording is ended as its user would
    // end it.
    if (RecordingActive_ModDialog) {
      result_.recordings.push_back(line);
      SetRecordMode_MacrosTools(false, nullptr, nullptr, nullptr, "", -1, 0);
    }
    // Replies carry the command's word, with or without the "Reply_" prefix.
    const auto word = [](std::string r) {
      if (r.rfind("Reply_", 0) == 0) r.erase(0, 6);
      return r;
    };
    if (replies.empty() || word(replies.back()).rfind("Time ", 0) != 0) {
      result_.unanswered.push_back(line);
      return;
    }
    if (replies.size() == 1) {
      ++result_.answers["(done)"];
    } else {
      const std::string r = word(replies.front());
      const std::string kind = r.substr(0, r.find(' ', r.find(' ') + 1));
      // QM_SWEEP_REPLIES, an aid for a run by hand: every reply printed, not only three a kind.
      if (result_.answers[kind]++ < 3 || std::getenv("QM_SWEEP_REPLIES") != nullptr)
        result_.examples.push_back(line + "  ->  " + r);
    }
  }

  qm::test::BatchPeer& peer_;
  std::string log_;
  std::function<bool()> ready_;
  int32_t waited_ = 0;
  bool listed_ = false;
  std::vector<std::string> lines_;  // the Set lines, in the order played
  size_t next_ = 0;
  SweepResult result_;
};

enum class State { NewFile, NoFile, ReadOnly, Series };

const char* Name(State s) {
  switch (s) {
    case State::NewFile: return "a fresh start with a new data file";
    case State::NoFile: return "no data file open";
    case State::ReadOnly: return "a set opened read-only";
    case State::Series: return "a series recording";
  }
  return "";
}

class EveryItemAnsweredTest : public qm::test::ProgramFolderTest {
 protected:
  // The first start in the folder records three sweeps of "Test" into a data file and keeps
  // the configuration; the lock-in is then switched on in the configuration file. Each state
  // has a folder of its own: the items played change settings and pools that a start reads.
  void FirstStart(const std::string& home) {
    ASSERT_EQ(InChild([&] {
                ProgramScript::AnswerWithTheDefaults();
                ProgramScript s;
                s.ThroughNewDataFile("ITC18")
                    .Then("Test recorded",
                          [&] {
                            if (!ProgramScript::DataFileOpen()) return false;
                            auto* stim =
                                static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
                            stim->NumberSweeps = 3;
                            State_StimBase.PgfModified = true;
                            return ProgramScript::Click(
                                &Dialog_ControlDialog,
                                ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
                          })
                    .UntilTheSeriesEnds()
                    .Then("quit, saving the configuration", [&] {
                      std::ofstream(home + "/recorded.txt")
                          << Text(State_StimBase.CurrTree->DataFilePath,
                                  sizeof State_StimBase.CurrTree->DataFilePath);
                      pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
                      pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
                      pf::RequestQuit();
                      return true;
                    });
                ASSERT_TRUE(s.Run(home)) << s.Failed() << "\n" << ProgramScript::Prompts();
              }),
              0);
    qm::test::labday::SetConfigurationKeys(home + "/Quellmar.set", {{"LockInOn", "TRUE"}});
    std::ifstream in(home + "/recorded.txt");
    std::getline(in, recorded);
    ASSERT_TRUE(fs::exists(recorded)) << recorded;
  }

  // A start in the state, the sweep over every item, then "Exit"; the child's status.
  int SweepIn(State state, const std::string& home) {
    const qm::test::TempDir batchDir;  // owner-only, as the batch channel's folder must be
    const std::string& batch = batchDir.path();
    const std::string log = dir.file("lines-" + std::to_string(int(state)) + ".txt");
    const int status = InChild([&] {
      pf::ResetResponder();
      pf::SetScriptedResponses(true);
      qm::test::BatchPeer peer;
      auto clicked = std::make_shared<bool>(false);
      // The state asked for, put back where a line left it otherwise: a series or protocol a
      // line started is broken off (or, in the series state, one is started again), and the
      // data file the state has is opened again where a line closed it or opened another.
      const auto ready = [&, clicked] {
        if (Dialog_FileDialog.Shown) {
          Hide_ModDialog(&Dialog_FileDialog);
          return false;
        }
        if (!Dialog_ControlDialog.Shown) {
          Show_ModDialog(&Dialog_ControlDialog);
          return false;
        }
        const bool running = State_StimBase.AcquiringSeries || State_StimBase.ExecutingProtocol;
        if (!pe::InputHandled()) return false;
        if (running && (state != State::Series || State_StimBase.ExecutingProtocol)) {
          ProgramScript::Click(&Dialog_ControlDialog,
                               ProgramScript::ItemNamed(&Dialog_ControlDialog, "Break"));
          return false;
        }
        const TreeHandle* t = State_StimBase.CurrTree;
        const bool open = ProgramScript::DataFileOpen();
        const bool writable = open && t->Writable;
        const std::string path = open ? Text(t->DataFilePath, sizeof t->DataFilePath) : "";
        switch (state) {
          case State::NoFile:
            if (open) CloseFiles_FileIO(true);
            break;
          case State::ReadOnly:
            if (open && (writable || path != recorded)) CloseFiles_FileIO(true);
            if (!ProgramScript::DataFileOpen()) {
              pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, recorded));
              DoOpenReadOnly_FileIO();
            }
            break;
          case State::NewFile:
          case State::Series:
            if (open && !writable) CloseFiles_FileIO(true);
            if (!ProgramScript::DataFileOpen()) DoNew_FileIO();
            break;
        }
        if (state == State::Series && !State_StimBase.AcquiringSeries) {
          if (!ProgramScript::DataFileOpen() || !State_StimBase.CurrTree->Writable) return false;
          auto* stim = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
          if (stim != nullptr) stim->NumberSweeps = 10000;
          if (!*clicked)
            *clicked = ProgramScript::Click(&Dialog_ControlDialog,
                                            ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
          else
            *clicked = false;  // clicked before: the next pass clicks again
          return false;
        }
        *clicked = false;
        return state != State::NoFile ? ProgramScript::DataFileOpen()
                                      : !ProgramScript::DataFileOpen();
      };
      ItemSweep sweep(peer, log, ready);
      ProgramScript s;
      s.Then("the data file dialog answered", [&] {
        if (!Dialog_FileDialog.Shown) return false;
        switch (state) {
          case State::NoFile:
            return ProgramScript::Click(&Dialog_FileDialog,
                                        ProgramScript::ItemNamed(&Dialog_FileDialog, "Quit"));
          case State::ReadOnly:
            return ProgramScript::ReadFromFileDialog(recorded);
          default:
            return ProgramScript::Click(&Dialog_FileDialog,
                                        ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
        }
      });
      s.Then("in the state", [&] {
        if (Dialog_FileDialog.Shown || !Dialog_ControlDialog.Shown) return false;
        return ready();
      });
      s.Then("a partner on the batch channel", [&] {
        EXPECT_TRUE(Settings_Setup.LockInOn);
        EXPECT_TRUE(peer.Start(batch));
        return true;
      });
      s.Then("every item of every window played", [&] { return sweep.Step(40); });
      s.Then("quit", [&] {
        peer.Stop();
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
      ASSERT_TRUE(s.Run(home, std::chrono::seconds(240)))
          << s.Failed() << "\n" << ProgramScript::Prompts();
      const SweepResult& r = sweep.result();
      std::printf("  %s: %d lines of %zu items played, %d while a series recorded; the state "
                  "put back in %d passes\n",
                  Name(state), r.played, sweep.lines(), r.duringSeries, r.restored);
      for (const auto& [answer, count] : r.answers) std::printf("    %6d  %s\n", count, answer.c_str());
      for (const std::string& e : r.examples) std::printf("      %s\n", e.c_str());
      for (const std::string& e : r.recordings) std::printf("    recording started by %s\n", e.c_str());
      EXPECT_GT(r.played, 500);
      if (state == State::Series) EXPECT_EQ(r.duringSeries, r.played);
      EXPECT_EQ(size_t(r.played), sweep.lines());
      EXPECT_TRUE(r.unanswered.empty()) << r.unanswered.size() << " lines unanswered, the first "
                                        << (r.unanswered.empty() ? "" : r.unanswered.front());
    });
    if (status != 0) {
      std::string last;
      std::ifstream in(log);
      for (std::string l; std::getline(in, l);) last = l;
      ADD_FAILURE() << Name(state) << ": the program ended with status " << status
                    << " at the line \"" << last << "\"";
    }
    return status;
  }

  void Sweep(State state);

  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "cell"};
  std::string recorded;
};

// One program folder a state: the items played change settings and pools a start reads.
void EveryItemAnsweredTest::Sweep(State state) {
  const std::string folder = dir.file("Program-" + std::to_string(int(state)));
  FirstStart(folder);
  if (HasFatalFailure()) return;
  EXPECT_EQ(SweepIn(state, folder), 0);
}

TEST_F(EveryItemAnsweredTest, InAFreshStart) { Sweep(State::NewFile); }
TEST_F(EveryItemAnsweredTest, WithNoDataFileOpen) { Sweep(State::NoFile); }
TEST_F(EveryItemAnsweredTest, WithASetOpenedReadOnly) { Sweep(State::ReadOnly); }
TEST_F(EveryItemAnsweredTest, WhileASeriesRecords) { Sweep(State::Series); }

}  // namespace
