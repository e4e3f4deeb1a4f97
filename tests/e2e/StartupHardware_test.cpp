// The start-up's hardware step in the whole program: on the simulated rig a new user gets, the
// first start opens the interface without a question; on a rig whose board does not answer it
// asks what to do, and its answer decides the start.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Amplifier.h"
#include "ControlDialog.h"
#include "Events.h"
#include "FileDialog.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LabDayPartner.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "TarvixInterface.h"
#include "TempDir.h"
#include "TermIO.h"
#include "ZorvAmpBase.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// A first start: the configuration's defaults, then the start dialog with its default board.
ProgramScript& ThroughStartDialog(ProgramScript& script) {
  ProgramScript::AnswerWithTheDefaults();
  return script.ThroughStartDialog();
}

void QuitWithoutSaving() {
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
  pf::RequestQuit();
}

// Starts the program on the rig through the start dialog to the control window, where the
// interface is open on the Tarvix, the program's amplifier kind is the external one and no
// prompt has followed the configuration's; `check` then looks at what the start found.
void StartsWithoutAQuestion(const char* rig, const std::function<void()>& check) {
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", rig};
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] {
              bool reached = false;
              ProgramScript start;
              ThroughStartDialog(start).Then("the control window", [&] {
                if (!Dialog_ControlDialog.Shown) return false;
                reached = true;
                EXPECT_EQ(Status_ITC(), 1);
                EXPECT_EQ(Settings_Setup.ADBoard, Tarvix_ITCBase);
                EXPECT_EQ(AmplKind_ZorvAmpBase, 0);
                EXPECT_EQ(pf::Transcript().size(), 1u) << pf::TranscriptText();
                check();
                QuitWithoutSaving();
                return true;
              });
              ASSERT_TRUE(start.Run(home)) << start.Failed() << "\n" << pf::TranscriptText();
              EXPECT_TRUE(reached);
            }),
            0);
}

// The rig as `quellmar` sets it when nothing is chosen: no amplifier of the family answers
// behind the interface (the program's amplifier is an external one) and the unit's text is
// kept as the serial number.
TEST(StartupHardware, TheDefaultRigStartsWithoutAQuestion) {
  StartsWithoutAQuestion("tarvix cell", [] {
    EXPECT_EQ(Settings_Setup.ActiveAmpl, 10);
    const std::string unit = ExtEEPROMVersion1_ZorvAmpBase;
    EXPECT_FALSE(unit.empty());
    EXPECT_EQ(std::string(AmplState_Amplifier().SerialNumber), unit.substr(0, 8));
  });
}

// The same start with a Dunmar_USB built around the unit: the interface-only start finds the
// amplifier behind the interface through its multiplexer and keeps the amplifier's serial
// number as the unit's text instead of the unit's own.
TEST(StartupHardware, TheRigWithADunmarUsbFindsTheAmplifier) {
  StartsWithoutAQuestion("tarvix cell amp", [] {
    EXPECT_STREQ(ExtEEPROMVersion1_ZorvAmpBase, "402117");
    EXPECT_STREQ(SerialNumber1_ZorvAmpBase, "402117");
    EXPECT_FALSE(IsZorvN_ZorvAmpBase);
    EXPECT_EQ(std::string(AmplState_Amplifier().SerialNumber), "402117");
  });
}

// Settings that ask for more acquisition buffer than the interface takes (9 stimulus traces of
// 8,000,000 points): the start's question names the settings and their sizes and offers sizes
// that fit; "Repeat" opens the interface with them, told in the notebook, and the saved
// configuration keeps them, so that the next start asks nothing.
TEST(StartupHardware, SettingsTooLargeForTheInterfaceAreNamedAndSizesThatFitOffered) {
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  const std::string home = dir.file("Program");
  const auto saveAndExit = [] {
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
    pf::RequestQuit();
  };
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              ProgramScript first;
              first.ThroughNewDataFile().Then("quit, saving the configuration", [&] {
                if (!ProgramScript::DataFileOpen()) return false;
                saveAndExit();
                return true;
              });
              ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
            }),
            0);
  qm::test::labday::SetConfigurationKeys(home + "/Quellmar.set",
                                         {{"MaxStimTraces", "9"}, {"NextMaxStimPoints", "8000000"}});
  if (HasFailure()) return;

  for (const bool again : {false, true}) {
    SCOPED_TRACE(again ? "the next start" : "the start with the settings too large");
    ASSERT_EQ(InChild([&] {
                pf::ResetResponder();
                pf::SetScriptedResponses(true);
                if (!again) pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Repeat"));
                bool reached = false;
                ProgramScript start;
                start
                    .Then("a new data file",
                          [] {
                            if (!Dialog_FileDialog.Shown) return false;
                            return ProgramScript::Click(
                                &Dialog_FileDialog,
                                ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
                          })
                    .Then("the control window", [&] {
                      if (!Dialog_ControlDialog.Shown) return false;
                      reached = true;
                      EXPECT_EQ(Status_ITC(), 1);
                      const StateRecord& st = State_StimBase;
                      EXPECT_EQ(st.StimBufferCount, 9);
                      EXPECT_LT(st.MaxStimPoints, 8000000);
                      EXPECT_LE(int64_t(st.MaxStimPoints) * 9, LargestFifoRequest_TarvixInterface());
                      EXPECT_EQ(st.MaxSamplePoints, 500000);
                      EXPECT_EQ(Settings_Setup.NextMaxStimPoints, st.MaxStimPoints);
                      EXPECT_EQ(Settings_Setup.NextMaxSamplePoints, 500000);
                      const std::string said = pf::TranscriptText();
                      const std::string points = std::to_string(st.MaxStimPoints);
                      if (again) {
                        EXPECT_EQ(said.find("Tarvix error"), std::string::npos) << said;
                      } else {
                        for (const std::string& told :
                             {std::string("Tarvix error: Error allocating acquisition memory "
                                          "buffers"),
                              std::string("Max.Stim.Traces x Points 9 x 8000000 needs 2.3 GB "
                                          "a unit, more than the 2.1 GB the interface takes."),
                              "Repeat: start with 9 x " + points +
                                  " (Max. Sample Points 500000), which fit.",
                              std::string("[Exit] [\"Demo\" Mode] [Repeat]")})
                          EXPECT_NE(said.find(told), std::string::npos) << told << "\n" << said;
                        bool noted = false;
                        for (const std::string& line : qm::ConsoleAlertLines())
                          noted = noted || line.find("Max.Stim.Traces x Points is now 9 x " +
                                                     points + " (was 9 x 8000000)") !=
                                               std::string::npos;
                        EXPECT_TRUE(noted) << ::testing::PrintToString(qm::ConsoleAlertLines());
                      }
                      saveAndExit();
                      return true;
                    });
                ASSERT_TRUE(start.Run(home)) << start.Failed() << "\n" << pf::TranscriptText();
                EXPECT_TRUE(reached);
              }),
              0);
    if (HasFailure()) return;
  }
}

// No board answers: the start asks with the board's error; "Exit" ends the program before its
// main loop, "Demo" mode reaches the control window with the interface closed.
TEST(StartupWithoutABoard, TheQuestionsAnswerDecidesTheStart) {
  qm::test::TempDir dir;
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "itc-none"};
  for (const bool exit : {true, false}) {
    SCOPED_TRACE(exit ? "Exit" : "Demo");
    const std::string home = dir.file(exit ? "Exit" : "Demo");
    ASSERT_EQ(InChild([&] {
                ProgramScript start;
                ThroughStartDialog(start);
                pf::QueueAnswer(
                    pf::AnswerButton(pf::PromptKind::Dialog, exit ? "Exit" : "\"Demo\" Mode"));
                bool reached = false;
                if (!exit) {
                  start.Then("the control window", [&] {
                    if (!Dialog_ControlDialog.Shown) return false;
                    reached = true;
                    EXPECT_EQ(Status_ITC(), 0);
                    QuitWithoutSaving();
                    return true;
                  });
                }
                const bool ran = start.Run(home);
                EXPECT_EQ(ran, !exit) << start.Failed();
                EXPECT_EQ(reached, !exit);
                const std::string said = pf::TranscriptText();
                EXPECT_NE(said.find("Tarvix error: No Device. Please, check power and "
                                    "connections."),
                          std::string::npos)
                    << said;
                EXPECT_NE(said.find("[Exit] [\"Demo\" Mode] [Repeat]"), std::string::npos)
                    << said;
              }),
              0);
  }
}

}  // namespace
