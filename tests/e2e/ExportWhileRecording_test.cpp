// Exports while the program records, on the real clock of the default simulated rig: the lab
// day up to its protocol run (an I-V family with the online graph, a lock-in series), then a
// partner on the batch channel (tests/e2e/export_while_recording_client.py) records the I-V
// family again while it exports the earlier family over and over, and afterwards exports a
// sweep and another series. The program's main loop serves the recording from within each
// export, as it does for a user.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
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
#include "LabDayPartner.h"
#include "OnlineBase.h"
#include "OnlineRun.h"
#include "OnlineTree.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;
namespace day = qm::test::labday;

namespace {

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
  std::map<std::string, std::string> r = day::ReadPairs(replies, '=');
  EXPECT_EQ(r["failure"], "");
  // The exports ran while the series recorded: the client recorded it as often as it took.
  std::printf("%s exports while %s series recorded, %s refused\n", r["exports"].c_str(),
              r["series"].c_str(), r["refused"].c_str());
  EXPECT_GE(std::atoi(r["exports"].c_str()), 3) << r["exports"];
  // The online graph holds a point for every sweep of the last series recorded, at its step
  // amplitude, in the order recorded.
  ASSERT_NE(OnlineMethod_OnlineBase, nullptr);
  day::Curve curve;
  ASSERT_TRUE(day::FirstCurve(curve)) << "no graph holds points";
  const std::vector<std::pair<double, double>> points = day::CurvePoints(curve);
  ASSERT_EQ(points.size(), volts.size()) << r["exports"] << " exports";
  for (size_t i = 0; i < points.size(); ++i)
    EXPECT_NEAR(points[i].first, volts[i], 1e-9) << "point " << i + 1;
  // The last results, read before and after exporting a sweep and another series, are
  // the last sweep's: the graph's newest point and the program's own.
  EXPECT_EQ(r["after_sweep"], r["before"]);
  EXPECT_EQ(r["after_series"], r["before"]);
  const std::vector<double> before = day::Reals(r["before"]);
  ASSERT_GE(before.size(), size_t(std::max(curve.x, curve.y))) << r["before"];
  EXPECT_TRUE(day::SameAsWritten(before[curve.x - 1], points.back().first)) << r["before"];
  EXPECT_TRUE(day::SameAsWritten(before[curve.y - 1], points.back().second)) << r["before"];
  for (size_t f = 0; f < before.size(); ++f)
    EXPECT_TRUE(day::SameAsWritten(before[f], GetLastResult_OnlineRun(int32_t(f) + 1))) << f;
}

void RecordWhileExporting(const std::string& home) {
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  const std::string batch = home + "/Batch/";
  const std::string replies = home + "/exports.txt";
  day::ReceiveFromBatchFolder(home, batch);
  if (::testing::Test::HasFailure()) return;
  const std::vector<double> volts = StepVolts(home);
  ASSERT_EQ(volts.size(), 13u);
  const std::string dataFile = day::ReadPairs(home + "/" + day::kValuesFile, '\t')["DataFile"];
  ASSERT_FALSE(dataFile.empty());

  const std::string log = home + "/exports.log";
  pid_t client = day::StartClient(
      (fs::path(__FILE__).parent_path() / "export_while_recording_client.py").string(), batch,
      replies, "IV", log);
  if (client < 0) return;

  int clientStatus = -1;
  ProgramScript run;
  run.Then("the day's data file from the start-up file dialog",
           [&] {
             if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
             pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, dataFile));
             return ProgramScript::Click(&Dialog_FileDialog,
                                         ProgramScript::ItemNamed(&Dialog_FileDialog, "Modify"));
           })
      .Then("the client done", [&] { return day::ClientDone(client, clientStatus); })
      .Then("the graph and the last results checked, quit", [&] {
        client = -1;
        CheckAfterTheClient(clientStatus, log, replies, volts);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
        pf::RequestQuit();
        return true;
      });
  const bool ran = run.Run(home, std::chrono::seconds(120));
  day::KillClient(client);
  EXPECT_TRUE(ran) << run.Failed() << "\n" << ProgramScript::Prompts();
}

class ExportWhileRecordingTest : public qm::test::ProgramFolderTest {
 protected:
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

// The partner's exports of the earlier family run while the new family records (recorded again
// until three exports have run while it did): the online graph keeps all 13 points of the new
// family, and the last results are its last sweep's before and after exporting a sweep and
// another series.
TEST_F(ExportWhileRecordingTest, TheGraphAndTheLastResultsKeepEverySweepRecordedDuringExports) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  for (auto step : {day::FirstStart, day::MakeMethodAndProtocol, day::RunTheProtocol}) {
    ASSERT_EQ(InChild([&] { step(home); }), 0);
  }
  ASSERT_EQ(InChild([&] { RecordWhileExporting(home); }), 0);
}

}  // namespace
