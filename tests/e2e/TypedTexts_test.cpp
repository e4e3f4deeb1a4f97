// Texts typed into the program's windows are the program's 8-bit text: a character it has no
// form for is not taken in place of a "?" that would be stored, and the user reads why, with
// the character shown as typed. "ó" and "€" have a form and are taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlDialog.h"
#include "Events.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "StateRecord.h"
#include "TempDir.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// "IV_Łódź_€" as keys ("_" aside, which the scripted keys do not name).
const std::vector<std::string> kTyped = {"I", "V", "\xC5\x81", "\xC3\xB3", "d", "\xC5\xBA",
                                         "\xE2\x82\xAC"};

void TypeTheComment(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  DialogRecord* control = &Dialog_ControlDialog;
  script.ThroughNewDataFile()
      .Then("the comment typed",
            [&] {
              if (!ProgramScript::DataFileOpen() || !control->Shown) return false;
              const int32_t item = ProgramScript::ItemNamed(control, "Comment");
              EXPECT_GT(item, 0);
              if (item <= 0 || !ProgramScript::Click(control, item)) return false;
              for (const std::string& key : kTyped) {
                const bool capital = key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z';
                const uint16_t modifiers = capital ? pf::kModShift : 0;
                EXPECT_TRUE(pf::SendKeyToWindow(control->MacWindow, key, modifiers)) << key;
              }
              return pf::SendKeyToWindow(control->MacWindow, "Return", 0);
            })
      .Then("what was kept", [&] {
        // The field takes the text at the Return, once the loop has read the keys.
        if (State_StimBase.NextSeriesComment[0] == 0) return false;
        // Mac Roman: "ó" 0x97, "€" 0xDB.
        EXPECT_STREQ(State_StimBase.NextSeriesComment, "IV\x97" "d\xDB");
        std::vector<std::string> told;
        for (const pf::TranscriptEntry& e : pf::Transcript())
          for (const std::string& t : e.typed) told.push_back(t);
        EXPECT_EQ(told.size(), 2u);
        const char* const letters[] = {"\"\xC5\x81\" (U+0141)", "\"\xC5\xBA\" (U+017A)"};
        for (size_t i = 0; i < told.size() && i < 2; ++i) {
          EXPECT_EQ(told[i].rfind(letters[i], 0), 0u) << told[i];
          EXPECT_NE(told[i].find("cannot be typed"), std::string::npos) << told[i];
        }
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  EXPECT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

}  // namespace

TEST(TypedTextsTest, ACharacterTheProgramCannotHoldIsRefusedAndShownAsTyped) {
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::TempDir dir;
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] { TypeTheComment(home); }), 0);
}
