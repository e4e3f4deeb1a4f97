// An edit made in the protocol editor is not lost at quit: a protocol added with "New" marks
// the pool modified, quitting then asks "The Protocol was modified:", and "Save" writes the
// pool through the editor into its file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Events.h"
#include "ModDialog.h"
#include "ProgramScript.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "TempDir.h"
#include "Tree.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

int32_t Protocols() { return ProtocolRoot_ProtBase ? Entries_Tree(ProtocolRoot_ProtBase) : 0; }

// The answer the quit's question about the protocol pool got; "" when it was not asked.
std::string ProtocolQuestionAnswer() {
  for (const pf::TranscriptEntry& e : pf::Transcript())
    for (const std::string& text : e.texts)
      if (text.find("The Protocol was modified:") != std::string::npos) return e.answer;
  return "";
}

void AddAndQuit(const std::string& home, const std::string& savedTo) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  int32_t before = 0;
  std::string added;
  // The start-up file dialog answered first: while it stays in front, a click in another
  // window only brings that window forward behind it.
  script.ThroughNewDataFile()
      .Then("a protocol added with New",
            [&] {
              if (!Dialog_ProtDialog.Open || !ProgramScript::DataFileOpen()) return false;
              EXPECT_TRUE(ProtocolRoot_ProtBase == nullptr || !ProtocolRoot_ProtBase->Modified)
                  << "nothing edited yet";
              EXPECT_TRUE(BringToFront_ModDialog(&Dialog_ProtDialog));
              before = Protocols();
              pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));  // the proposed name
              EXPECT_TRUE(ProgramScript::Click(
                  &Dialog_ProtDialog, ProgramScript::ItemNamed(&Dialog_ProtDialog, "New")));
              return true;
            })
      .Then("the new protocol in the pool", [&] { return Protocols() == before + 1; })
      .Then("quit, saving the protocols", [&] {
        EXPECT_TRUE(ProtocolRoot_ProtBase != nullptr && ProtocolRoot_ProtBase->Modified);
        if (Protocol_ProtBase != nullptr) added = Protocol_ProtBase->Name;
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save"));
        pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, savedTo));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  EXPECT_EQ(ProtocolQuestionAnswer(), "Save") << ProgramScript::Prompts();
  EXPECT_FALSE(ProtocolRoot_ProtBase != nullptr && ProtocolRoot_ProtBase->Modified)
      << "saving clears the mark";
  std::ofstream(savedTo + ".path") << Settings_Setup.ProtocolFile << "\n" << added;
}

TEST(ProtocolEditorQuit, AnAcceptedEditIsOfferedForSavingAndSavedThroughTheEditor) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  const std::string savedTo = dir.path() + "/Protocols.pro";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  pf::ResetResponder();
  pf::SetScriptedResponses(true);
  ASSERT_EQ(InChild([&] { AddAndQuit(home, savedTo); }), 0);

  // The pool's file (wherever the configuration keeps it) holds the new protocol.
  std::ifstream written(savedTo + ".path");
  std::string file, added;
  std::getline(written, file);
  std::getline(written, added);
  ASSERT_FALSE(file.empty());
  ASSERT_FALSE(added.empty());
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  EXPECT_NE(text.str().find(added), std::string::npos) << file << ":\n" << text.str();
  pf::ResetResponder();
}

}  // namespace
