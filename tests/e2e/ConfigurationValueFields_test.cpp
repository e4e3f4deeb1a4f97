// The value fields of the Configuration window's "I/O Control" rows, typed into as a user does:
// a double click (both clicks delivered at once, as a quick hand or a touchpad gives them), the
// field's text selected, the new value, Return.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "Digitizer.h"
#include "MainMenus.h"
#include "ModDialog.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "Windows.h"
#include "AppRuntime.h"
#include "Events.h"
#include "TempDir.h"

namespace pf = qm::platform;
using qm::test::ProgramScript;

namespace {

constexpr int32_t kIOPane = 5;  // the pane of the fifth tab

}  // namespace

// The AD channel's scale row opens for typing as a user row does; what is typed becomes the
// channel's scale while the row's source is its default.
TEST(ConfigurationValueFields, ScaleAndUserRowsTakeATypedValue) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  ProgramScript::AnswerWithTheDefaults();
  DialogRecord* setup = &Dialog_SetupDialog;
  struct Row {
    const char* item;
    const char* typed;
    std::function<double()> value;
    double expected;
  };
  const std::vector<Row> rows = {
      {"ScaleValue", "2n", [] { return Settings_Setup.AdcTheo[0].Value; }, 2e-9},
      {"User1Value", "3", [] { return Settings_Setup.UserParam1.EnteredValue; }, 3},
  };
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the configuration",
            [] {
              return ProgramScript::DataFileOpen() &&
                     ProgramScript::Choose(MainMenu_MainMenus, "Configuration");
            })
      .Then("its I/O Control pane", [setup] {
        return setup->Shown &&
               ProgramScript::Click(setup, ProgramScript::ItemNamed(setup, "PaneIO"));
      });
  for (const Row& row : rows) {
    script
        .Then(std::string(row.item) + " typed",
              [setup, &row] {
                if (!setup->Shown || setup->ActivePane != kIOPane) return false;
                EXPECT_NE(row.value(), row.expected) << row.item;
                return ProgramScript::TypeInto(setup, row.item, row.typed);
              })
        .Then(std::string(row.item) + " taken", [&row] { return row.value() == row.expected; });
  }
  script.Then("the channel's factor", [] {
    EXPECT_DOUBLE_EQ(Settings_Setup.AdcTheo[0].EnteredValue, 2e-9);
    EXPECT_DOUBLE_EQ(IO_Digitizer.Adc[0].Factor, 2e-9);
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}
