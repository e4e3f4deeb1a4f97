// Step 5 of the lab day: a controlling program on the batch channel. The configuration's batch
// keys make the program a polling receiver in the program folder's "Batch" folder; a Python
// client (tests/e2e/lab_day_client.py, standard library only) starts a series, reads the last
// analysis results, sets a marker and stops the series, while the program runs its main loop.
// The client leaves its replies in "remote.txt" in the program folder; the program's own
// values are checked against them before the program quits with "Save and Exit".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test::labday {

namespace {

// The client beside the lab-day test, found from this file's place in the source tree.
std::string ClientScript() {
  return (fs::path(__FILE__).parent_path().parent_path() / "e2e" / "lab_day_client.py").string();
}

// Sets configuration keys in the program's configuration file as a user edits it in a text
// editor: each key's line gets the new value; "CRC 0" marks the file as edited by hand.
void SetConfigurationKeys(const std::string& file, const std::map<std::string, std::string>& keys) {
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::map<std::string, std::string> missing = keys;
  missing["CRC"] = "0";
  std::string out, line;
  std::istringstream lines(text.str());
  while (std::getline(lines, line)) {
    const std::string key = line.substr(0, line.find(' '));
    if (const auto k = missing.find(key); k != missing.end()) {
      line = key + " " + k->second;
      missing.erase(k);
    }
    out += line + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "keys not in " << file << ": " << missing.begin()->first;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
}

std::map<std::string, std::string> ReadReplies(const std::string& file) {
  std::map<std::string, std::string> replies;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) replies[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return replies;
}

std::vector<double> Reals(const std::string& list) {
  std::vector<double> values;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::strtod(item.c_str(), nullptr));
  return values;
}

// The 12-character exponent form of the replies keeps six significant digits.
bool SameAsWritten(double reply, double shown) {
  if (std::isnan(reply) || std::isnan(shown)) return std::isnan(reply) && std::isnan(shown);
  return std::fabs(reply - shown) <= 5.01e-6 * std::fabs(shown);
}

// The first curve of a graph of the analysis method that has stored points: graph, entry and
// the functions its X and Y values come from; FALSE when the method draws none.
struct Curve {
  int32_t graph = -1, entry = -1, x = 0, y = 0;
};
bool FirstCurve(Curve& c) {
  const AnalysisMethodRecord* method = OnlineMethod_OnlineBase;
  if (method == nullptr) return false;
  for (c.graph = 0; c.graph < Graphs_OnlineTree; ++c.graph) {
    int32_t row = 0, state = 0;
    if (!ForEachDo_OnlineRun(c.graph, false, row, state)) continue;
    for (c.entry = 0; c.entry < Entries_OnlineTree; ++c.entry) {
      const GraphEntryRecord& e = method->Graphs[c.graph].Entries[c.entry];
      if (e.EntryOn && e.XFunction >= 1 && e.YFunction >= 1) {
        c.x = e.XFunction;
        c.y = e.YFunction;
        return true;
      }
    }
  }
  return false;
}

// The points of a curve, the oldest first.
std::vector<std::pair<double, double>> CurvePoints(const Curve& c) {
  std::vector<std::pair<double, double>> points;
  int32_t row = 0, state = 0;
  while (ForEachDo_OnlineRun(c.graph, true, row, state))
    points.emplace_back(GetResult_X_OnlineRun(row, c.graph, c.entry),
                        GetResult_Y_OnlineRun(row, c.graph, c.entry));
  return points;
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
  // The batch folder is the user's own: the channel refuses one open to others.
  fs::create_directories(batch);
  fs::permissions(batch, fs::perms::owner_all);
  fs::remove(replies);
  SetConfigurationKeys(home + "/Quellmar.set", {{"BatchCommKind", "1"},
                                                {"BatchCommPolling", "TRUE"},
                                                {"BatchCommAddresses", "0"},
                                                {"BatchCommTarget", "1"},
                                                {"BatchCommPath", "\"" + batch + "\""}});
  if (::testing::Test::HasFailure()) return;

  // The client is started first: it makes the in-file the receiver opens at its start.
  std::string python = "/usr/bin/python3", script = ClientScript(), log = home + "/remote.log";
  // The day's I-V sequence, when the earlier steps left it in the pool.
  std::string sequence = "IV";
  std::vector<char*> argv = {python.data(), script.data(), const_cast<char*>(batch.c_str()),
                             const_cast<char*>(replies.c_str()), sequence.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t client = -1;
  const int spawned = posix_spawn(&client, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0) << "python3 could not be started";
  for (int i = 0; i < 500 && !fs::exists(batch + "ZorvBatch.In"); ++i) ::usleep(10000);
  ASSERT_TRUE(fs::exists(batch + "ZorvBatch.In")) << "the client made no in-file";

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
      .Then("the client done",
            [&] {
              const pid_t done = ::waitpid(client, &clientStatus, WNOHANG);
              return done == client || done < 0;
            })
      .Then("the replies checked against the program's values, quit", [&] {
        client = -1;
        EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0)
            << "the client failed, see " << log << "; the console:\n"
            << qm::console_record::Text();
        std::map<std::string, std::string> r = ReadReplies(replies);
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
  if (client > 0) {
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
  }
  EXPECT_TRUE(ran) << day.Failed() << "\n" << ProgramScript::Prompts();
  // Batch communication off again, so that the later starts of the day run without a client.
  SetConfigurationKeys(home + "/Quellmar.set", {{"BatchCommKind", "0"}});
}

}  // namespace qm::test::labday
