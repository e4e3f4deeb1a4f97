// A partner's lines as a series ends, on the real program and the simulated Tarvix unit with the
// model cell, on the real clock.
//
// Shutdown while a series records: the series is stopped, the set stored, and only then does
// the answer come, telling how the store went; the program's exit status is that of a Shutdown
// at rest. With a store that works every sweep finished before the stop is in the bundled file,
// read back by a reader written apart from the program's. With the data folder removed or full
// the answer names the failure and the program ends with status 1.
//
// A Set line that plays the File menu's Quit while a series records is answered as such a
// Shutdown is, and leaves both batch files for the partner to read its answer.
//
// Stop and Break of a series: a show or export of a finished series asked for in the same block
// is done once the series has ended (or refused with that cause), and GetChildren counts only
// the sweeps the data file keeps, the same before the series has ended as after, and as the
// set read back holds (long sweeps broken off without "BreakStore" included).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "CheckStim.h"
#include "Events.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "FileDialog.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::LoopPartner;
using qm::test::SweepsInMemory;
using qm::test::ProgramScript;

namespace {

enum class Fault { None, FolderRemoved, DiskFull };

struct Case {
  const char* name;
  Fault fault;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int32_t kShutdownAtSweep = 12;
constexpr double kSampleInterval = 20e-6;
constexpr int32_t kPointsPerSweep = 1500;  // three segments of 10 ms at 20 us

// The pool's first sequence, made a series of `sweeps` sweeps of three segments of `segment`
// s each (0 V, 0.5 V, 0 V); its name.
std::string MakeTheSeries(int32_t sweeps, double segment) {
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, 1));
  if (s == nullptr) return "";
  s->NumberSweeps = sweeps;
  s->SampleInterval = kSampleInterval;
  s->SweepInterval = 0.0;
  s->NumberLeaks = 0;
  auto* channel = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  channel->LeakOn = false;
  for (int k = 1; k <= 3; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(channel, k));
    g->Duration = segment;
    g->Voltage = k == 2 ? 0.5 : 0.0;
  }
  ComputeChannelIsFixed_CheckStim(s, channel);
  ComputeFixed_CheckStim(PgfPoolRoot_PgfBase);
  return std::string(s->EntryName, strnlen(s->EntryName, sizeof s->EntryName));
}

// A first start whose file dialog is left; the channel started (the data folder that of the
// partner's files) and a new data file "rec.dat" made by the partner.
ProgramScript& ThroughTheChannelToANewFile(ProgramScript& script, LoopPartner& partner,
                                           std::vector<std::string>& answer,
                                           const std::string& batch, const std::string& data) {
  return script.ThroughStartDialog()
      .Then("the file dialog left, the channel started",
            [&partner, batch, data] {
              if (!Dialog_FileDialog.Shown) return false;
              (void)ProgramScript::Key(&Dialog_FileDialog, "Escape");
              Assign_Strings(Settings_Setup.DataFile, data + "/NoName.dat");
              qm::test::BatchPeer peer;
              EXPECT_TRUE(peer.Start(batch));
              partner.Send({"SetSleep 1m", "OpenFile NEW rec.dat"});
              return true;
            })
      .Then("the data file made", [&partner, &answer] {
        if (!partner.Answered(answer)) return false;
        EXPECT_EQ(answer, std::vector<std::string>{});
        return true;
      });
}

// Runs in a child: the channel started, a data file made and the series started by the
// partner; once sweep 12 has begun the fault, then Shutdown and one more line in its block.
// The sweeps in memory at the Shutdown go to `countFile`.
void RecordAndShutdown(const std::string& home, const std::string& batch,
                       const std::string& data, Fault fault, const std::string& countFile) {
  ProgramScript::AnswerWithTheDefaults();
  LoopPartner partner(batch);
  std::vector<std::string> answer;
  std::string sequence;
  ProgramScript script;
  ThroughTheChannelToANewFile(script, partner, answer, batch, data)
      .Then("a series of 400 sweeps started",
            [&] {
              // The sweep cut off by the Shutdown ends as a Break ends it: without
              // "BreakStore" it is left out.
              Settings_Setup.BreakStore = false;
              sequence = MakeTheSeries(400, 0.01);
              partner.Send({"ExecuteSequence " + sequence});
              return true;
            })
      .Then("the series started",
            [&] {
              if (!partner.Answered(answer)) return false;
              EXPECT_EQ(answer, std::vector<std::string>{"Reply_ExecuteSequence  Done"});
              return true;
            })
      .Then("Shutdown once sweep 12 has begun", [&] {
        if (SweepsInMemory() < kShutdownAtSweep) return false;
        EXPECT_TRUE(State_StimBase.AcquiringSeries) << "the series ended before the Shutdown";
        if (fault == Fault::FolderRemoved) std::filesystem::remove_all(data);
        // Every file opened from now on in the data folder finds its disk full; the set's
        // trees are stored into files of their own.
        if (fault == Fault::DiskFull) {
          pf::LimitFolderSpace(data, 0);
          Settings_Setup.UseBundle = false;
        }
        std::ofstream(countFile) << SweepsInMemory();
        partner.Send({"Shutdown", "Query"});
        return true;
      });
  const bool ran = script.Run(home);
  pf::ResetFileCalls();
  ASSERT_TRUE(partner.Answered(answer)) << "no answer to the Shutdown";
  ASSERT_GE(answer.size(), 1u);
  // A sweep stored after the fault and before the Shutdown was read (a slow machine, a
  // sanitizer build) stops the series on its own: that is told as well, after the block.
  const bool seriesTold =
      answer.size() == 3 &&
      answer[2].rfind("error_store_failed: Series \"Test\" stopped: storing failed: ", 0) == 0;
  EXPECT_TRUE(answer.size() == 2 || (fault != Fault::None && seriesTold))
      << ::testing::PrintToString(answer);
  if (answer.size() >= 2) {
    EXPECT_EQ(answer[1], "error_shutting_down: not done: the Shutdown before it ends the program: "
                         "\"Query\"");
  }
  // The answer tells that the sweep cut off is not kept (unless the Shutdown came between two
  // sweeps, or once the sweep had been read whole, on a slow machine).
  const std::regex done("Reply_Shutdown Done(, notice: sweep 1_1_[0-9]+ ended as a Break ends "
                        "it: (it is not kept \\(a Break keeps no sweep without \"BreakStore\"\\)|"
                        "0\\.030 s of it kept))?(, error: .*)?");
  EXPECT_TRUE(std::regex_match(answer[0], done)) << answer[0];
  if (fault == Fault::None) {
    EXPECT_TRUE(ran) << script.Failed() << "\n" << ProgramScript::Prompts();
    EXPECT_EQ(answer[0].find(", error:"), std::string::npos) << answer[0];
  } else {
    EXPECT_EQ(script.Failed(), "exit status 1");
    EXPECT_NE(answer[0].find(", error: the data file was closed but could not be stored: "),
              std::string::npos)
        << answer[0];
    EXPECT_NE(answer[0].find(fault == Fault::DiskFull ? "disk full" : "rec"), std::string::npos)
        << answer[0];
  }
}

// What the reader written apart from the program's finds in the set: its series, its sweeps,
// the points of their traces and its problems, as "series 1, sweeps 37, points [1500],
// problems []".
std::string ReadBack(const std::string& base) {
  const std::string command =
      "python3 '" + std::string(QM_SOURCE_DIR) + "/tests/tools/set_read.py' '" + base +
      "' | python3 -c '" R"(import json, sys
r = json.load(sys.stdin)
if "error" in r:
    print(r["error"])
    sys.exit()
w = [w for s in r["series"] for w in s["sweeps"]]
p = sorted({t["points"] for x in w for t in x["traces"]})
print("series %d, sweeps %d, points %s, problems %s" % (len(r["series"]), len(w), p, r["problems"])))"
      "' 2>&1";
  std::string out;
  (void)qm::test::RunCapture(command, out);
  return out;
}

class ShutdownWhileRecordingTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override { pf::ResetResponder(); }
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::ScopedEnv clock{"QUELLMAR_SIM_CLOCK", ""};
};

TEST_P(ShutdownWhileRecordingTest, AnswersOnceTheSeriesIsStoppedAndTheSetStored) {
  const Case c = GetParam();
  const std::string home = dir.file("Program"), batch = dir.file("Batch"),
                    data = dir.file("Data"), count = dir.file("count");
  for (const std::string& folder : {batch, data}) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  ASSERT_EQ(InChild([&] { RecordAndShutdown(home, batch, data, c.fault, count); }), 0);
  if (c.fault != Fault::None) return;
  // Every sweep finished before the stop, whole, in the one bundled file; the one cut off by
  // the stop is not there.
  int32_t begun = 0;
  std::ifstream(count) >> begun;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(data))
    if (e.path().filename().string().rfind("rec", 0) == 0)
      files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"rec.dat"});
  const std::string found = ReadBack(data + "/rec");
  int32_t series = 0, sweeps = 0, points = 0;
  ASSERT_EQ(std::sscanf(found.c_str(), "series %d, sweeps %d, points [%d]", &series, &sweeps,
                        &points),
            3)
      << found;
  EXPECT_EQ(series, 1);
  EXPECT_GE(sweeps, begun - 1) << found;
  EXPECT_LE(sweeps, begun) << found;
  EXPECT_NE(found.find("points [" + std::to_string(kPointsPerSweep) + "], problems []"),
            std::string::npos)
      << found;
}

INSTANTIATE_TEST_SUITE_P(
    Store, ShutdownWhileRecordingTest,
    ::testing::Values(Case{"Works", Fault::None}, Case{"FolderRemoved", Fault::FolderRemoved},
                      Case{"DiskFull", Fault::DiskFull}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- Stop and Break -------------------------------------------------------------------------

// A show of the finished first series, or an export of it, asked for while a Stop or Break of
// the running series is being served: done once the series has ended, or refused with that
// cause; never a bare failure.
void ExpectDoneOrTheCause(const std::string& reply, const std::string& done,
                          const std::string& request) {
  if (reply == done) return;
  EXPECT_NE(reply.find("while a " + request + " of the running series is served"),
            std::string::npos)
      << reply;
}

// Runs in a child: a finished series of 3 sweeps, then series of 100 ms segments, each stopped
// or broken off in its second sweep with the partner's questions in the same block.
void StopAndBreak(const std::string& home, const std::string& batch, const std::string& data) {
  ProgramScript::AnswerWithTheDefaults();
  LoopPartner partner(batch);
  std::vector<std::string> answer;
  std::string sequence, counted;
  ProgramScript script;
  ThroughTheChannelToANewFile(script, partner, answer, batch, data)
      .Then("a series of 3 sweeps",
            [&] {
              Settings_Setup.BreakStore = false;  // a broken-off sweep is dropped
              sequence = MakeTheSeries(3, 0.01);
              partner.Send({"ExecuteSequence " + sequence});
              return true;
            })
      .Then("the series of 3 sweeps recorded", [&] {
        if (!partner.Answered(answer) || State_StimBase.AcquiringSeries) return false;
        EXPECT_EQ(answer, std::vector<std::string>{"Reply_ExecuteSequence  Done"});
        return true;
      });
  for (const char* request : {"Stop", "Break"}) {
    const std::string r = request;
    const int32_t series = r == "Stop" ? 2 : 3;
    const std::string path = "1," + std::to_string(series) + ",1,1,2";
    script
        .Then("a series started to be ended by " + r,
              [&] {
                sequence = MakeTheSeries(400, 0.1);
                partner.Send({"ExecuteSequence " + sequence});
                return true;
              })
        .Then(r + " in its second sweep",
              [&, r, path] {
                if (!partner.Answered(answer) || SweepsInMemory() < 2) return false;
                EXPECT_EQ(answer, std::vector<std::string>{"Reply_ExecuteSequence  Done"});
                EXPECT_TRUE(State_StimBase.AcquiringSeries);
                partner.Send({"Set N " + r + " TRUE", "GetChildren " + path,
                              "SetTarget 1,1,1,1,2 TRUE FALSE", "Export OVERWRITE " + r + ".asc"});
                return true;
              })
        .Then("the answers while it ends",
              [&, r] {
                if (!partner.Answered(answer)) return false;
                // What Set itself answers is another matter.
                std::erase_if(answer, [](const std::string& line) {
                  return line.rfind("Reply_Set ", 0) == 0;
                });
                EXPECT_EQ(answer.size(), 3u);
                if (answer.size() != 3u) return true;
                counted = answer[0];
                ExpectDoneOrTheCause(answer[1], "Reply_SetTarget  Done", r);
                ExpectDoneOrTheCause(answer[2], "Reply_Export Done", r);
                EXPECT_EQ(answer[2] == "Reply_Export Done",
                          std::filesystem::exists(data + "/" + r + ".asc"));
                return true;
              })
        .Then("counted once the series has ended", [&, path] {
          if (State_StimBase.AcquiringSeries) return false;
          partner.Send({"GetChildren " + path});
          return true;
        })
        .Then("counted alike once it has ended", [&] {
          if (!partner.Answered(answer)) return false;
          EXPECT_EQ(answer, std::vector<std::string>{counted});
          return true;
        });
  }
  // Long sweeps (read chunk by chunk) broken off without "BreakStore" before a page of them was
  // read: the sweep goes, and its series with it where it was the first. What the partner is
  // told in the Break's block is what the file keeps: the set read back says the same.
  std::vector<std::vector<std::string>> told;
  const std::vector<std::string> asked = {"GetChildren 1,1,1,1,1", "GetChildren 1,4,1,1,2",
                                          "GetTarget"};
  for (const int32_t at : {1, 2}) {
    const std::string in = "a long sweep " + std::to_string(at);
    script
        .Then("long sweeps started to be broken off in sweep " + std::to_string(at),
              [&] {
                sequence = MakeTheSeries(4, 0.7);
                partner.Send({"ExecuteSequence " + sequence});
                return true;
              })
        .Then("Break in " + in,
              [&, at] {
                if (!partner.Answered(answer) || SweepsInMemory() < at ||
                    !State_StimBase.AcquiringSeries)
                  return false;
                std::vector<std::string> block = {"Set N Break TRUE"};
                block.insert(block.end(), asked.begin(), asked.end());
                partner.Send(block);
                return true;
              })
        .Then("the answers to the Break in " + in, [&] {
          if (!partner.Answered(answer)) return false;
          std::erase_if(answer, [](const std::string& line) {
            return line.rfind("Reply_Set ", 0) == 0;
          });
          told.push_back(answer);
          return true;
        });
  }
  script.Then("the counts told", [&] {
    EXPECT_EQ(told.size(), 2u);
    if (told.size() != 2u || told[0].empty()) return true;
    // Broken in its first sweep, the series is not kept: the group holds three.
    EXPECT_EQ(told[0][0], "Reply_GetChildren  3");
    EXPECT_EQ(told[1], (std::vector<std::string>{"Reply_GetChildren  4", "Reply_GetChildren  1",
                                                  "Reply_GetTarget  1,4,1,1,3"}));
    return true;
  });
  // The set opened to be read (Store goes off with the writable set): a series runs and is
  // shown, and its answer says that none of it is stored.
  script
      .Then("the set opened to be read",
            [&] {
              partner.Send({"OpenFile READ rec.dat"});
              return true;
            })
      .Then("what was told is what the set holds",
            [&] {
              if (!partner.Answered(answer)) return false;
              EXPECT_EQ(answer, std::vector<std::string>{});
              partner.Send({asked[0], asked[1]});
              return true;
            })
      .Then("a series on the set opened to be read",
            [&] {
              if (!partner.Answered(answer)) return false;
              EXPECT_EQ(answer, (std::vector<std::string>{told[1][0], told[1][1]}));
              sequence = MakeTheSeries(2, 0.01);
              partner.Send({"ExecuteSequence " + sequence});
              return true;
            })
      .Then("its answer says it is not stored",
            [&] {
              if (!partner.Answered(answer) || State_StimBase.AcquiringSeries) return false;
              EXPECT_EQ(answer, std::vector<std::string>{
                                    "Reply_ExecuteSequence  Done, not stored: the data file "
                                    "\"rec.dat\" is open read-only"});
              return true;
            })
      .Then("Shutdown", [&] {
        partner.Send({"Shutdown"});
        return true;
      });
  EXPECT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

class SeriesEndTest : public ShutdownWhileRecordingTest {};

TEST_F(SeriesEndTest, AShowOrExportWaitsForTheEndAndTheCountIsWhatIsKept) {
  const std::string home = dir.file("Program"), batch = dir.file("Batch"),
                    data = dir.file("Data");
  for (const std::string& folder : {batch, data}) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  ASSERT_EQ(InChild([&] { StopAndBreak(home, batch, data); }), 0);
}

// ---- the user's quit -----------------------------------------------------------------------

// Runs in a child: the user quits (Exit, the changed pool not saved) while a series records and
// the data folder's disk is full for every file written from then on. The store at the
// program's end fails, and the program ends with status 1.
void QuitWithAFailingStore(const std::string& home, const std::string& batch,
                           const std::string& data) {
  ProgramScript::AnswerWithTheDefaults();
  LoopPartner partner(batch);
  std::vector<std::string> answer;
  ProgramScript script;
  ThroughTheChannelToANewFile(script, partner, answer, batch, data)
      .Then("a series of 400 sweeps started",
            [&] {
              partner.Send({"ExecuteSequence " + MakeTheSeries(400, 0.01)});
              return true;
            })
      .Then("quit once sweep 12 has begun, the disk full", [&] {
        if (!partner.Answered(answer) || SweepsInMemory() < kShutdownAtSweep) return false;
        pf::LimitFolderSpace(data, 0);
        Settings_Setup.UseBundle = false;
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  (void)script.Run(home);
  pf::ResetFileCalls();
  EXPECT_EQ(script.Failed(), "exit status 1") << ProgramScript::Prompts();
}

TEST_F(SeriesEndTest, AQuitWhoseStoreFailsEndsTheProgramWithStatus1) {
  const std::string home = dir.file("Program"), batch = dir.file("Batch"),
                    data = dir.file("Data");
  for (const std::string& folder : {batch, data}) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  ASSERT_EQ(InChild([&] { QuitWithAFailingStore(home, batch, data); }), 0);
}

// ---- the partner's quit ---------------------------------------------------------------------

// Runs in a child: the partner plays the File menu's Quit (and one more line) while a series
// records. The sweeps in memory then go to `countFile`.
void PartnerQuits(const std::string& home, const std::string& batch, const std::string& data,
                  const std::string& countFile) {
  ProgramScript::AnswerWithTheDefaults();
  LoopPartner partner(batch);
  std::vector<std::string> answer;
  ProgramScript script;
  ThroughTheChannelToANewFile(script, partner, answer, batch, data)
      .Then("a series of 400 sweeps started",
            [&] {
              partner.Send({"ExecuteSequence " + MakeTheSeries(400, 0.01)});
              return true;
            })
      .Then("Quit played once sweep 12 has begun", [&] {
        if (!partner.Answered(answer) || SweepsInMemory() < kShutdownAtSweep) return false;
        std::ofstream(countFile) << SweepsInMemory();
        partner.Send({"Set @ File Quit", "Query"});
        return true;
      });
  EXPECT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  ASSERT_TRUE(partner.Answered(answer)) << "no answer to the Quit";
  ASSERT_EQ(answer.size(), 2u);
  // The sweep the Quit came in ends as a Break ends it, which the answer tells (unless the
  // Quit came between two sweeps).
  EXPECT_TRUE(answer[0] == "Reply_Set Done" ||
              std::regex_match(answer[0], std::regex("Reply_Set Done, notice: sweep 1_1_[0-9]+ "
                                                     "ended as a Break ends it: [0-9.]+ s of it "
                                                     "kept")))
      << answer[0];
  EXPECT_EQ(answer[1], "error_shutting_down: not done: the Set before it ends the program: "
                       "\"Query\"");
}

// A Set line that plays the File menu's Quit ends the program as a Shutdown does: answered once
// the series is stopped and the set stored, the exit status 0, and both batch files left for
// the partner to read its answer.
TEST_F(SeriesEndTest, APartnersQuitIsAnsweredOnceTheSetIsStoredAndLeavesTheBatchFiles) {
  const std::string home = dir.file("Program"), batch = dir.file("Batch"),
                    data = dir.file("Data"), count = dir.file("count");
  for (const std::string& folder : {batch, data}) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  ASSERT_EQ(InChild([&] { PartnerQuits(home, batch, data, count); }), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(batch + "/ZorvBatch.In"));
  EXPECT_TRUE(std::filesystem::is_regular_file(batch + "/ZorvBatch.Out"));
  int32_t begun = 0;
  std::ifstream(count) >> begun;
  const std::string found = ReadBack(data + "/rec");
  int32_t series = 0, sweeps = 0;
  ASSERT_EQ(std::sscanf(found.c_str(), "series %d, sweeps %d", &series, &sweeps), 2) << found;
  EXPECT_EQ(series, 1);
  EXPECT_GE(sweeps, begun - 1) << found;
  EXPECT_NE(found.find("problems []"), std::string::npos) << found;
}

}  // namespace
