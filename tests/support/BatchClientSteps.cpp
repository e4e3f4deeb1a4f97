/*
 * Runs an outside client against the batch folder while a ProgramScript drives the program. Start
 * launches it and makes the program poll, ThenChecked adds the steps that await and judge its end,
 * and Run plays the script. They share client_, which is negative when no client is left to wait
 * for.
 */
#include "BatchClientSteps.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "Events.h"
#include "LabDayPartner.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "TSComm.h"
#include "TreeTools.h"

namespace fs = std::filesystem;
namespace pf = qm::platform;

namespace qm::test {

BatchClientSteps::BatchClientSteps(const std::string& home, const std::string& name)
    : batch_(home + "/Batch/"),
      results_(home + "/" + name + ".txt"),
      log_(home + "/" + name + "_client.log") {}

bool BatchClientSteps::Start(const std::string& script) {
  const std::string data = fs::path(State_StimBase.CurrTree->DataFilePath).parent_path();
  fs::create_directories(batch_);
  fs::permissions(batch_, fs::perms::owner_all);
  // Launched before the settings change, so a failed start leaves Settings_Setup as it was.
  client_ = labday::StartClient(script, batch_, results_, data, log_);
  if (client_ < 0) return false;
  SettingsRecord& s = Settings_Setup;
  s.BatchCommPolling = true;
  s.BatchCommAddresses = 0;
  s.BatchCommTarget = 1;
  std::snprintf(s.BatchCommPath, sizeof s.BatchCommPath, "%s", batch_.c_str());
  s.BatchCommKind = 1;
  Activate_TSComm();
  return true;
}

ProgramScript& BatchClientSteps::ThenChecked(ProgramScript& run,
                                             std::function<void(const std::string& said)> check) {
  // With no client the wait passes at once, and the script still reaches the quit below.
  return run
      .Then("the client done",
            [this] { return client_ < 0 || labday::ClientDone(client_, status_); })
      .Then("checked", [this, check = std::move(check)] {
        if (client_ >= 0) {
          // Cleared so that Run does not hand KillClient the id of a process that has ended.
          client_ = -1;
          std::ifstream text(log_);
          std::stringstream said;
          said << text.rdbuf();
          // Death by a signal fails the first half, exit code 3 the second; check runs either way.
          EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0)
              << "the client failed:\n" << said.str();
          check(said.str());
          checked_ = true;
        }
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
}

void BatchClientSteps::Run(ProgramScript& run, const std::string& home) {
  const bool ran = run.Run(home, std::chrono::seconds(120));
  // Comes before ASSERT_TRUE, which returns on failure and would leave the client running.
  labday::KillClient(client_);
  ASSERT_TRUE(ran) << run.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_TRUE(checked_);
}

}  // namespace qm::test
