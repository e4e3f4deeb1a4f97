// With the switch file "CombinedNames.On" an item is named by one word: its window's name, "_"
// and its own name. Every window of the whole program is looked at: each item a macro may play
// is found by that word, in its own window (the Replay window shares its name with the Replay
// menu), and the function type chooser's "Done" and "Cancel" are among them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

std::string Text(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// What is wrong with the word of each item a macro may play in the window, one line each.
std::vector<std::string> Unnamed(DialogRecord* d, int32_t& items) {
  std::vector<std::string> faults;
  const std::string window = Text(d->IDName, sizeof d->IDName);
  for (int32_t i = 1; i <= d->ItemCount; ++i) {
    const DialogItem* item = qm::dialog::ItemOf(d, i);
    if (item == nullptr || item->IDName[0] == '\0' || item->MacroFlag == 0) continue;
    ++items;
    const std::string word = Text(item->IDName, sizeof item->IDName);
    const std::string where = window + " item " + std::to_string(i) + " \"" + word + "\": ";
    const std::string missing =
        qm::MissingInMacroLine(word.c_str(), int(word.size()) - 1, false, false);
    DialogRecord* found = nullptr;
    MacroItem read{};
    const bool resolved = GetDialogItem_MacrosTools(word.c_str(), int(word.size()) - 1, 0, found, read);
    if (!missing.empty())
      faults.push_back(where + missing);
    else if (!resolved || found != d || read.ItemNumber != i)
      faults.push_back(where + "read as another window's or menu's");
  }
  return faults;
}

class CombinedItemNamesTest : public qm::test::ProgramFolderTest {};

TEST_F(CombinedItemNamesTest, EveryItemAMacroPlaysIsFoundByItsWordInItsWindow) {
  std::filesystem::create_directories(home);
  std::ofstream(home + "/CombinedNames.On") << "\n";
  ASSERT_EQ(InChild([&] {
              ProgramScript::AnswerWithTheDefaults();
              ProgramScript s;
              s.ThroughNewDataFile().Then("every window's items named", [&] {
                EXPECT_TRUE(CombinedNames_MacEnv);
                int32_t windows = 0, items = 0;
                std::vector<std::string> chooser;
                for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
                  if (!d->Open || d->IDName[0] == '\0') continue;
                  ++windows;
                  for (const std::string& fault : Unnamed(d, items)) ADD_FAILURE() << fault;
                }
                EXPECT_GE(windows, 20);
                EXPECT_GT(items, 1000);
                for (const char* word : {"OnlineFunction_DoneSc", "OnlineFunction_CancelSc",
                                         "Replay_Label", "Replay_MarkIt"})
                  EXPECT_EQ(qm::MissingInMacroLine(word, int(std::strlen(word)) - 1, false, false),
                            "")
                      << word;
                pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
                pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
                pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
                pf::RequestQuit();
                return true;
              });
              ASSERT_TRUE(s.Run(home)) << s.Failed() << "\n" << ProgramScript::Prompts();
            }),
            0);
}

}  // namespace
