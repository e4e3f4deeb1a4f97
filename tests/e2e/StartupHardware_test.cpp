// The start-up's hardware step in the whole program: on the simulated rig a new user gets, the
// first start opens the interface without a question; on a rig whose board does not answer it
// asks what to do, and its answer decides the start.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Amplifier.h"
#include "ControlDialog.h"
#include "Events.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Setup.h"
#include "StartDialog.h"
#include "StimBase.h"
#include "TempDir.h"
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
