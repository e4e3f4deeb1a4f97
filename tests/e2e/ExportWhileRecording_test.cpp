// Exports while the program records, on the real clock of the default simulated rig: the lab
// day up to its protocol run (an I-V family with the online graph, a lock-in series), then a
// partner on the batch channel (tests/e2e/export_while_recording_client.py) records the I-V
// family again while it exports the earlier family over and over, and afterwards exports a
// sweep and another series. The program's main loop serves the recording from within each
// export, as it does for a user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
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
#include "OnlineBase.h"
#include "OnlineRun.h"
#include "OnlineTree.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"

extern char** environ;

namespace fs = std::filesystem;
namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;
namespace day = qm::test::labday;

namespace {

// Sets configuration keys in the program's configuration file as a user edits it by hand.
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
  EXPECT_TRUE(missing.empty()) << "keys not in " << file;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
}

std::map<std::string, std::string> ReadPairs(const std::string& file, char separator) {
  std::map<std::string, std::string> pairs;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(separator);
    if (at != std::string::npos) pairs[line.substr(0, at)] = line.substr(at + 1);
  }
  return pairs;
}

std::vector<double> Reals(const std::string& list) {
  std::vector<double> values;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::strtod(item.c_str(), nullptr));
  return values;
}

// The 12-character exponent form of the replies keeps six significant digits.
bool SameAsWritten(double reply, double shown) {
  if (std::isnan(reply) || std::isnan(shown)) return std::isnan(reply) && std::isnan(shown);
  return std::fabs(reply - shown) <= 5.01e-6 * std::fabs(shown);
}

// The step amplitudes of the I-V family as the protocol run recorded them (LabDay.h).
std::vector<double> StepVolts(const std::string& home) {
  std::vector<double> volts;
  std::ifstream in(home + "/" + day::kValuesFile);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    int sweep = 0;
    double v = 0;
    if (words >> kind >> sweep >> v && kind == "IV") volts.push_back(v);
  }
  return volts;
}

// What the program holds once the client is done: every sweep of the new series a point of the
// online graph, and the last results the partner read those of its last sweep.
void CheckAfterTheClient(int clientStatus, const std::string& log, const std::string& replies,
                         const std::vector<double>& volts) {
  EXPECT_TRUE(WIFEXITED(clientStatus) && WEXITSTATUS(clientStatus) == 0)
      << "the client failed, see " << log << "; the console:\n"
      << qm::console_record::Text();
  std::map<std::string, std::string> r = ReadPairs(replies, '=');
  EXPECT_EQ(r["failure"], "");
  // The exports ran while the series recorded.
  std::printf("%s exports while the series recorded, %s refused\n", r["exports"].c_str(),
              r["refused"].c_str());
  EXPECT_GE(std::atoi(r["exports"].c_str()), 3) << r["exports"];
  // The online graph holds a point for every sweep of the new series, at its step
  // amplitude, in the order recorded.
  const AnalysisMethodRecord* method = OnlineMethod_OnlineBase;
  ASSERT_NE(method, nullptr);
  // The first curve of a graph that holds points.
  int32_t graph = -1, entry = -1;
  for (int32_t g = 0; g < Graphs_OnlineTree && graph < 0; ++g) {
    int32_t newest = 0, state = 0;
    if (!ForEachDo_OnlineRun(g, false, newest, state)) continue;
    for (int32_t e = 0; e < Entries_OnlineTree && graph < 0; ++e) {
      const GraphEntryRecord& c = method->Graphs[g].Entries[e];
      if (c.EntryOn && c.XFunction >= 1 && c.YFunction >= 1) graph = g, entry = e;
    }
  }
  ASSERT_GE(graph, 0) << "no graph holds points";
  const GraphEntryRecord& curve = method->Graphs[graph].Entries[entry];
  std::vector<std::pair<double, double>> points;
  int32_t row = 0, walk = 0;
  while (ForEachDo_OnlineRun(graph, true, row, walk))
    points.emplace_back(GetResult_X_OnlineRun(row, graph, entry),
                        GetResult_Y_OnlineRun(row, graph, entry));
  ASSERT_EQ(points.size(), volts.size()) << r["exports"] << " exports";
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_NEAR(points[i].first, volts[i], 1e-9) << "point " << i + 1;
  // The last results, read before and after exporting a sweep and another series, are
  // the last sweep's: the graph's newest point and the program's own.
  EXPECT_EQ(r["after_sweep"], r["before"]);
  EXPECT_EQ(r["after_series"], r["before"]);
  const std::vector<double> before = Reals(r["before"]);
  ASSERT_GE(before.size(), size_t(std::max(curve.XFunction, curve.YFunction))) << r["before"];
  EXPECT_TRUE(SameAsWritten(before[curve.XFunction - 1], points.back().first)) << r["before"];
  EXPECT_TRUE(SameAsWritten(before[curve.YFunction - 1], points.back().second)) << r["before"];
  for (size_t f = 0; f < before.size(); ++f)
    EXPECT_TRUE(SameAsWritten(before[f], GetLastResult_OnlineRun(int32_t(f) + 1))) << f;
}

void RecordWhileExporting(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  const std::string batch = home + "/Batch/";
  const std::string replies = home + "/exports.txt";
  fs::create_directories(batch);
  fs::permissions(batch, fs::perms::owner_all);
  SetConfigurationKeys(home + "/Quellmar.set", {{"BatchCommKind", "1"},
                                                {"BatchCommPolling", "TRUE"},
                                                {"BatchCommAddresses", "0"},
                                                {"BatchCommTarget", "1"},
                                                {"BatchCommPath", "\"" + batch + "\""}});
  if (::testing::Test::HasFailure()) return;
  const std::vector<double> volts = StepVolts(home);
  ASSERT_EQ(volts.size(), 13u);
  const std::string dataFile = ReadPairs(home + "/" + day::kValuesFile, '\t')["DataFile"];
  ASSERT_FALSE(dataFile.empty());

  std::string python = "/usr/bin/python3", log = home + "/exports.log", sequence = "IV";
  std::string script =
      (fs::path(__FILE__).parent_path() / "export_while_recording_client.py").string();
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

  int clientStatus = -1;
  ProgramScript run;
  run.Then("the day's data file from the start-up file dialog",
           [&] {
             if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
             pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dataFile));
             return ProgramScript::Click(&Dialog_FileDialog,
                                         ProgramScript::ItemNamed(&Dialog_FileDialog, "Modify"));
           })
      .Then("the client done",
            [&] {
              const pid_t done = ::waitpid(client, &clientStatus, WNOHANG);
              return done == client || done < 0;
            })
      .Then("the graph and the last results checked, quit", [&] {
        client = -1;
        CheckAfterTheClient(clientStatus, log, replies, volts);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
        pf::RequestQuit();
        return true;
      });
  const bool ran = run.Run(home, std::chrono::seconds(120));
  if (client > 0) {
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
  }
  EXPECT_TRUE(ran) << run.Failed() << "\n" << ProgramScript::Prompts();
}

class ExportWhileRecordingTest : public qm::test::ProgramFolderTest {
 protected:
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

// The partner's exports of the earlier family run while the new family records: the online
// graph keeps all 13 points of the new family, and the last results are its last sweep's before
// and after exporting a sweep and another series.
TEST_F(ExportWhileRecordingTest, TheGraphAndTheLastResultsKeepEverySweepRecordedDuringExports) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  for (auto step : {day::FirstStart, day::MakeMethodAndProtocol, day::RunTheProtocol}) {
    ASSERT_EQ(InChild([&] { step(home); }), 0);
  }
  ASSERT_EQ(InChild([&] { RecordWhileExporting(home); }), 0);
}

}  // namespace
