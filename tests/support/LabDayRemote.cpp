// Step 5 of the lab day: a controlling program on the batch channel. The configuration's batch
// keys make the program a polling receiver in the program folder's "Batch" folder; a Python
// client (tests/e2e/lab_day_client.py, standard library only) starts a series, reads the last
// analysis results, sets a marker and stops the series, while the program runs its main loop.
// The client leaves its replies in "remote.txt" in the program folder; the program's own
// values are checked against them before the program quits with "Save and Exit".
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "AnalysisRecords.h"
#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "LabDay.h"
#include "LabDayPartner.h"
#include "MarkerProcs.h"
#include "OnlineBase.h"
#include "OnlineRun.h"
#include "OnlineTree.h"
#include "PgfBase.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "StimRecords.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test::labday {

namespace {

// The client beside the lab-day test, found from this file's place in the source tree.
std::string ClientScript() {
  return (fs::path(__FILE__).parent_path().parent_path() / "e2e" / "lab_day_client.py").string();
}

// The sweeps of the pool's sequence of that name, 0 when there is none.
int32_t SequenceSweeps(const std::string& name) {
  for (int32_t i = 1; PgfPoolRoot_PgfBase != nullptr && i <= Entries_Tree(PgfPoolRoot_PgfBase);
       ++i) {
    const auto* s = static_cast<const StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i));
    if (s != nullptr && name == s->EntryName) return s->NumberSweeps;
  }
  return 0;
}

// "group_series_sweep" of the newest sweep of the newest series, as the program names it.
std::string LastSweepName() {
  const TreeHandle* t = State_StimBase.CurrTree;
  void* root = t != nullptr ? t->DataRoot : nullptr;
  const int32_t groups = root != nullptr ? Entries_Tree(root) : 0;
  void* group = groups > 0 ? Get_Tree(root, groups) : nullptr;
  const int32_t series = group != nullptr ? Entries_Tree(group) : 0;
  const int32_t sweeps = series > 0 ? Entries_Tree(Get_Tree(group, series)) : 0;
  return std::to_string(groups) + "_" + std::to_string(series) + "_" + std::to_string(sweeps);
}

int32_t Series() {
  const TreeHandle* t = State_StimBase.CurrTree;
  void* root = t != nullptr ? t->DataRoot : nullptr;
  void* group = root != nullptr ? Get_Tree(root, Entries_Tree(root)) : nullptr;
  return group != nullptr ? Entries_Tree(group) : 0;
}

}  // namespace

void DriveFromABatchClient(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  const std::string batch = home + "/Batch/";
  const std::string replies = home + "/remote.txt";
  fs::remove(replies);
  ReceiveFromBatchFolder(home, batch);
  if (::testing::Test::HasFailure()) return;

  // The client is started first: it makes the in-file the receiver opens at its start. It
  // runs the day's I-V sequence, when the earlier steps left it in the pool.
  const std::string log = home + "/remote.log";
  pid_t client = StartClient(ClientScript(), batch, replies, "IV", log);
  if (client < 0) return;

  // The day's data file (the newest one), when an earlier step left one, is continued; else
  // a new one.
  std::string dataFile;
  fs::file_time_type newest{};
  for (const auto& entry : fs::directory_iterator(home))
    if (entry.path().extension() == ".dat" && (dataFile.empty() || entry.last_write_time() > newest)) {
      dataFile = entry.path().string();
      newest = entry.last_write_time();
    }

  int clientStatus = -1;
  int32_t seriesBefore = -1, markersBefore = -1;
  ProgramScript day;
  day.Then("the data file from the start-up file dialog",
           [&] {
             if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
             if (dataFile.empty())
               return ProgramScript::Click(&Dialog_FileDialog,
                                           ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
             pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dataFile));
             return ProgramScript::Click(&Dialog_FileDialog,
                                         ProgramScript::ItemNamed(&Dialog_FileDialog, "Modify"));
           })
      .Then("the data file open",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              seriesBefore = Series();
              markersBefore = GetEntries_MarkerProcs();
              return true;
            })
      .Then("the client done", [&] { return ClientDone(client, clientStatus); })
      .Then("the replies checked against the program's values, quit", [&] {
        client = -1;
        EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0)
            << "the client failed, see " << log << "; the console:\n"
            << qm::console_record::Text();
        std::map<std::string, std::string> r = ReadPairs(replies, '=');
        EXPECT_EQ(r["failure"], "");
        // The series started by the client, stopped before its end with complete sweeps: at
        // least the three the client waited for, fewer than its sequence has.
        EXPECT_EQ(Series(), seriesBefore + 1);
        EXPECT_FALSE(State_StimBase.AcquiringSeries);
        EXPECT_EQ(r["sweeps"], LastSweepName());
        const std::string sweeps = LastSweepName().substr(LastSweepName().rfind('_') + 1);
        EXPECT_GE(std::stoi(sweeps), 3);
        EXPECT_LT(std::stoi(sweeps), SequenceSweeps(r["sequence"])) << r["sequence"];
        // The last analysis results equal the online graph's newest point; the results read
        // while the series ran are an earlier point of the same curve.
        Curve c;
        const std::vector<double> last = Reals(r["last"]), running = Reals(r["running"]);
        if (!FirstCurve(c)) {
          // A method without a shown graph: the results of the last sweep, as the notebook
          // shows them.
          EXPECT_FALSE(last.empty()) << r["last"];
          for (size_t f = 0; f < last.size(); ++f)
            EXPECT_TRUE(SameAsWritten(last[f], GetLastResult_OnlineRun(int32_t(f) + 1)))
                << "result " << f + 1 << ": " << r["last"];
        } else if (const auto points = CurvePoints(c);
                   last.size() < size_t(std::max(c.x, c.y)) ||
                   running.size() < size_t(std::max(c.x, c.y)) || points.size() < 3) {
          ADD_FAILURE() << "results " << c.x << " and " << c.y << " not in " << r["last"]
                        << " / " << r["running"] << ", or fewer than 3 points";
        } else {
          auto same = [&](const std::vector<double>& reply, const std::pair<double, double>& p) {
            return SameAsWritten(reply[c.x - 1], p.first) && SameAsWritten(reply[c.y - 1], p.second);
          };
          EXPECT_TRUE(same(last, points.back()))
              << r["last"] << " against " << points.back().first << ", " << points.back().second;
          bool seen = false;
          for (size_t i = 0; i + 1 < points.size(); ++i) seen = seen || same(running, points[i]);
          EXPECT_TRUE(seen) << r["running"] << " is no earlier point of the curve";
        }
        // The marker: one more in the tree, the newest with the client's number and text.
        const int32_t markers = GetEntries_MarkerProcs();
        EXPECT_EQ(markers, markersBefore + 1);
        EXPECT_EQ(r["markers"], "Reply_GetMarker  " + std::to_string(markers));
        char text[80] = "";
        EXPECT_TRUE(GetMarkerText_MarkerProcs(markers - 1, text));
        EXPECT_EQ(r["marker"], "Reply_GetMarker  \"" + std::string(text) + "\"");
        EXPECT_NE(std::string(text).find(" marker[7] Client marker"), std::string::npos) << text;
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
        // A sequence the client made for its series is not kept in the day's pool.
        if (State_StimBase.PgfModified)
          pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  const bool ran = day.Run(home, std::chrono::seconds(60));
  KillClient(client);
  EXPECT_TRUE(ran) << day.Failed() << "\n" << ProgramScript::Prompts();
  // Batch communication off again, so that the later starts of the day run without a client.
  SetConfigurationKeys(home + "/Quellmar.set", {{"BatchCommKind", "0"}});
}

}  // namespace qm::test::labday
