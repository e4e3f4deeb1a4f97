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

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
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
// the function its Y values come from; FALSE when the method draws none.
bool FirstCurve(int32_t& graph, int32_t& entry, int32_t& function) {
  const AnalysisMethodRecord* method = OnlineMethod_OnlineBase;
  if (method == nullptr) return false;
  for (graph = 0; graph < Graphs_OnlineTree; ++graph) {
    int32_t row = 0, state = 0;
    if (!ForEachDo_OnlineRun(graph, false, row, state)) continue;
    for (entry = 0; entry < Entries_OnlineTree; ++entry) {
      const GraphEntryRecord& e = method->Graphs[graph].Entries[entry];
      if (e.EntryOn && e.YFunction >= 1) {
        function = e.YFunction;
        return true;
      }
    }
  }
  return false;
}

// All Y values of a curve, the oldest first.
std::vector<double> CurveValues(int32_t graph, int32_t entry) {
  std::vector<double> values;
  int32_t row = 0, state = 0;
  while (ForEachDo_OnlineRun(graph, true, row, state))
    values.push_back(GetResult_Y_OnlineRun(row, graph, entry));
  return values;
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
  std::vector<char*> argv = {python.data(), script.data(), const_cast<char*>(batch.c_str()),
                             const_cast<char*>(replies.c_str()), nullptr};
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

  // The day's data file, when an earlier step left one, is continued; else a new one.
  std::string dataFile;
  for (const auto& entry : fs::directory_iterator(home))
    if (entry.path().extension() == ".dat") dataFile = entry.path().string();

  int clientStatus = -1;
  int32_t seriesBefore = -1;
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
        // The series started by the client, stopped before its end.
        EXPECT_EQ(Series(), seriesBefore + 1);
        EXPECT_FALSE(State_StimBase.AcquiringSeries);
        // The last analysis results equal the online graph's newest point; the values read
        // while the series ran are points of the same curve.
        int32_t graph = -1, entry = -1, function = 0;
        if (!FirstCurve(graph, entry, function)) {
          // A method without a graph: the results of the last sweep, as the notebook shows.
          const std::vector<double> last = Reals(r["last"]);
          EXPECT_FALSE(last.empty()) << r["last"];
          for (size_t f = 0; f < last.size(); ++f)
            EXPECT_TRUE(SameAsWritten(last[f], GetLastResult_OnlineRun(int32_t(f) + 1)))
                << "result " << f + 1 << ": " << r["last"];
        } else {
          const std::vector<double> curve = CurveValues(graph, entry);
          const std::vector<double> last = Reals(r["last"]), running = Reals(r["running"]);
          EXPECT_GE(curve.size(), 3u);
          if (last.size() < size_t(function) || running.size() < size_t(function) ||
              curve.empty()) {
            ADD_FAILURE() << "no result " << function << " in " << r["last"] << " / "
                          << r["running"] << ", or no curve";
          } else {
          EXPECT_TRUE(SameAsWritten(last[function - 1], curve.back()))
              << r["last"] << " against " << curve.back();
          EXPECT_TRUE(SameAsWritten(last[function - 1], GetLastResult_OnlineRun(function)));
          bool seen = false;
          for (size_t i = 0; i + 1 < curve.size(); ++i)
            seen = seen || SameAsWritten(running[function - 1], curve[i]);
          EXPECT_TRUE(seen) << r["running"] << " is no earlier point of the curve";
        }
        }
        // The marker: one more in the tree, the newest with the client's number and text.
        const int32_t markers = GetEntries_MarkerProcs();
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
