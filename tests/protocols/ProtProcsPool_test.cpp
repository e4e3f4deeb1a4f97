// The protocol pool as a whole: the six buttons and their scroll rule, moving, deleting and
// creating protocols, names, loading (with the set-up protocols on a first start), storing
// and merging.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Alert.h"
#include "IOFiles.h"
#include "ModDialogTools.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"

namespace pf = qm::platform;
namespace K = qm::ProtKind;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

class ProtPoolOpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    qm::test::ResetProtocolModules();
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedKind_ = ProgramKind_StimBase;
    State_StimBase.ExecutingProtocol = false;
    State_StimBase.ProtReadOnly = State_StimBase.SetupReadOnly = false;
    State_StimBase.UserActionsDisabled = State_StimBase.ConfigLocked = false;
    State_StimBase.GLPMode = false;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    Settings_Setup.ProtocolFile[0] = '\0';
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    ProgramKind_StimBase = savedKind_;
    ActiveSelectionMode_ModDialogTools = 0;
    pf::ResetResponder();
    qm::ResetAlertScript();
  }

  // A pool of protocols "P1" .. "Pn", each with one event, the first one selected.
  static void MakePool(int32_t n) {
    for (int32_t i = 1; i <= n; ++i) {
      ASSERT_TRUE(AllocateProtocol_ProtProcs());
      const std::string name = "P" + std::to_string(i);
      Assign_Strings(Protocol_ProtBase->Name, 31, name.c_str(), int(name.size()));
      int32_t count = 0;
      ASSERT_TRUE(AllocateEvent_ProtProcs(K::Beep, 0, count));
    }
    ScrollProtocol_ProtProcs(5, 1, 0);
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> v;
    for (int32_t i = 1; ProtocolRoot_ProtBase && i <= Entries_Tree(ProtocolRoot_ProtBase); ++i)
      v.emplace_back(static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, i))->Name);
    return v;
  }
  static std::string Current() { return Protocol_ProtBase ? Protocol_ProtBase->Name : "<none>"; }
  static void AnswerText(const std::string& text) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{4, text}};
    pf::QueueAnswer(a);
  }
  static bool ConsoleHas(const std::string& line) {
    for (const std::string& l : qm::console_record::Lines())
      if (l == line) return true;
    return false;
  }
  std::string Store(const std::string& name) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(Save_ProtASCII(path.c_str(), int(path.size()) - 1, ProtocolRoot_ProtBase));
    return path;
  }

  qm::test::TempDir dir_;
  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
  ProgramKind savedKind_ = 0;
};

}  // namespace

TEST_F(ProtPoolOpsTest, ButtonsPageByFiveAndClampAtTheEnds) {
  MakePool(14);
  ScrollProtocol_ProtProcs(5, 3, 0);
  ScrollProtocol_ProtProcs(1, 0, 0);
  EXPECT_EQ(ProtScrollOffset_ProtBase, 5);
  EXPECT_EQ(ActiveProtIndex_ProtBase, 1);
  EXPECT_EQ(Current(), "P6");
  for (int32_t i = 1; i <= 6; ++i) {
    EXPECT_EQ(std::string(qm::ProtButton(i).Title), "P" + std::to_string(i + 5));
    EXPECT_EQ(qm::ProtButton(i).Number, i + 5);
    EXPECT_EQ(qm::ProtButton(i).Marked, i == 1);
  }
  ScrollProtocol_ProtProcs(3, 0, 0);
  EXPECT_EQ(ProtScrollOffset_ProtBase, 8);
  EXPECT_EQ(ActiveProtIndex_ProtBase, 6);
  EXPECT_EQ(Current(), "P14");
  ScrollProtocol_ProtProcs(0, 0, 0);
  EXPECT_EQ(ProtScrollOffset_ProtBase, 3);
  ScrollProtocol_ProtProcs(2, 0, 0);
  EXPECT_EQ(ProtScrollOffset_ProtBase, 0);
  EXPECT_EQ(Current(), "P1");
  // A direct index beyond the buttons is shown on the button of its page.
  ScrollProtocol_ProtProcs(5, 10, 0);
  EXPECT_EQ(Current(), "P10");
  EXPECT_EQ(ActiveProtIndex_ProtBase + ProtScrollOffset_ProtBase, 10);
  EXPECT_LE(ActiveProtIndex_ProtBase, 6);

  State_StimBase.ExecutingProtocol = true;
  ScrollProtocol_ProtProcs(2, 0, 0);
  EXPECT_EQ(Current(), "P10");
  EXPECT_TRUE(ConsoleHas("Cannot switch to a new protocol while executing one!"));
}

TEST_F(ProtPoolOpsTest, MovingAProtocolKeepsItsButtonActive) {
  MakePool(5);
  ScrollProtocol_ProtProcs(5, 2, 0);
  AnswerText("4");
  DoMove_ProtProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P3", "P4", "P2", "P5"}));
  EXPECT_EQ(Current(), "P2");
  EXPECT_EQ(ActiveProtIndex_ProtBase, 4);
  AnswerText("1");
  DoMove_ProtProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"P2", "P1", "P3", "P4", "P5"}));
  EXPECT_EQ(Current(), "P2");
  EXPECT_EQ(ActiveProtIndex_ProtBase, 1);
}

TEST_F(ProtPoolOpsTest, DeletingTheOnlyProtocolAsksForANewOne) {
  MakePool(1);
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));  // keeps the proposed name
  DeleteProt_ProtProcs();
  EXPECT_EQ(Names(), std::vector<std::string>{"Prot-1"});
  EXPECT_EQ(Current(), "Prot-1");
  EXPECT_TRUE(pf::TranscriptContains("Name of new Protocol:"));
  EXPECT_TRUE(pf::TranscriptContains("Prot-1"));
}

TEST_F(ProtPoolOpsTest, NewProtocolsNeedUniqueNames) {
  MakePool(2);
  EXPECT_FALSE(NameIsUnique_ProtProcs("P2", 31));
  EXPECT_TRUE(NameIsUnique_ProtProcs("P2", 31, static_cast<ProtocolRecord*>(
                                                  Get_Tree(ProtocolRoot_ProtBase, 2))));
  EXPECT_FALSE(CreateNew_ProtProcs("P1", 31));
  EXPECT_TRUE(CreateNew_ProtProcs("Fresh", 31));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2", "Fresh"}));
  EXPECT_EQ(Current(), "Fresh");

  // "New" on a taken name asks again; Cancel there gives up.
  AnswerText("P1");
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
  DoNew_ProtProcs();
  EXPECT_EQ(Names().size(), 3u);
  EXPECT_EQ(qm::AlertsShown().back(), "Protocol name must be unique!");

  ProtocolRecord* p = nullptr;
  EXPECT_FALSE(FindProtocolByName_ProtProcs("Nope", 31, p, 1));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), " ## Protocol not found: \"Nope\" ## ");
}

TEST_F(ProtPoolOpsTest, MergingCollidingNamesSkipsWhatTheUserCancels) {
  MakePool(2);
  const std::string path = Store("same.pro");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, path));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
  DoMerge_ProtProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_TRUE(ConsoleHas("Protocol Editor: successfully merged    0 Protocols."))
      << qm::console_record::Text();
  EXPECT_TRUE(ConsoleHas("   2 Protocols skipped (name not unique)."));

  // A new name for one of them brings it in with its events.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, path));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "New Name"));
  AnswerText("P1 again");
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Cancel"));
  DoMerge_ProtProcs();
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2", "P1 again"}));
  EXPECT_EQ(Entries_Tree(Get_Tree(ProtocolRoot_ProtBase, 3)), 1);
  EXPECT_EQ(Current(), "P1 again");
}

TEST_F(ProtPoolOpsTest, LoadingReplacesThePoolOnlyWhenTheFileReads) {
  EXPECT_TRUE(Load_ProtProcs(false, false));  // no file configured
  EXPECT_EQ(ProtocolRoot_ProtBase, nullptr);

  MakePool(3);
  const std::string path = Store("three.pro");
  Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();
  MakePool(1);
  Assign_Strings(Settings_Setup.ProtocolFile, 255, path.c_str(), int(path.size()));
  EXPECT_TRUE(Load_ProtProcs(false, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_EQ(Current(), "P1");

  // A damaged file leaves the protocols the user had.
  const std::string bad = dir_.file("bad.pro");
  WriteFileBytes(bad, "not a protocol file\n");
  Assign_Strings(Settings_Setup.ProtocolFile, 255, bad.c_str(), int(bad.size()));
  EXPECT_FALSE(Load_ProtProcs(false, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2", "P3"}));

  State_StimBase.SetupReadOnly = true;
  EXPECT_FALSE(Load_ProtProcs(true, false));
  EXPECT_TRUE(ConsoleHas("Cannot load new protocol: Configuration is locked."));
  EXPECT_FALSE(Save_ProtProcs());
  EXPECT_TRUE(ConsoleHas("Cannot save protocol: Configuration is locked."));
}

// LOAD puts another pool in place of the protocols in memory: a protocol copied since the pool
// was saved is asked about first, as the quit asks. Cancel keeps everything, "Don't Save" drops
// it for the file chosen, "Save" stores it before the file is chosen.
TEST_F(ProtPoolOpsTest, LoadAsksAboutUnsavedProtocolsFirst) {
  MakePool(1);
  const std::string other = Store("other.pro");
  struct Case {
    const char* answer;
    std::vector<std::string> after, inKept;
  } cases[] = {{"Cancel", {"P1", "P2", "Fresh"}, {"P1", "P2"}},
               {"Don't Save", {"P1"}, {"P1", "P2"}},
               {"Save", {"P1"}, {"P1", "P2", "Fresh"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    MakePool(2);
    const std::string kept = Store("kept.pro");
    Assign_Strings(Settings_Setup.ProtocolFile, 255, kept.c_str(), int(kept.size()));
    AnswerText("Fresh");
    DoCopy_ProtProcs();
    ASSERT_TRUE(ProtocolRoot_ProtBase->Modified);
    qm::ResetAlertScript();
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, c.answer));
    if (c.answer == std::string("Save")) {
      pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, kept));
      pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
    }
    if (c.answer != std::string("Cancel"))
      pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, other));
    Load_ProtProcs(true, false);
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_EQ(qm::AlertsShown().front(), "The Protocol was modified:");
    EXPECT_EQ(pf::PendingAnswers(), 0u);
    EXPECT_EQ(Names(), c.after);
    Assign_Strings(Settings_Setup.ProtocolFile, 255, kept.c_str(), int(kept.size()));
    ASSERT_TRUE(Load_ProtProcs(false, false));
    EXPECT_EQ(Names(), c.inKept);
  }
  // Nothing unsaved: nothing asked.
  qm::ResetAlertScript();
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, other));
  EXPECT_TRUE(Load_ProtProcs(true, false));
  EXPECT_EQ(Names(), std::vector<std::string>{"P1"});
  EXPECT_TRUE(qm::AlertsShown().empty()) << qm::AlertsShown().front();
}

TEST_F(ProtPoolOpsTest, AFirstStartTakesTheAmplifiersSetUpProtocols) {
  MakePool(2);
  const std::string common = dir_.path() + "/";
  ASSERT_TRUE(std::filesystem::create_directories(common + "Setup_Protocols"));
  const std::string setup = Store("Setup_Protocols/Setup_Zorv.pro");
  Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();

  Assign_Strings(Settings_Setup.CommonPath, 255, common.c_str(), int(common.size()));
  Assign_Strings(Settings_Setup.ProtocolFile, 255, "configured.pro");
  Settings_Setup.NeverStored = true;
  ProgramKind_StimBase = PatchClampKind_StimBase;
  AmplOnly_StimBase = false;
  State_StimBase.NoBoard = false;
  State_StimBase.AmplifierKind = 4;
  ASSERT_TRUE(Load_ProtProcs(false, true));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2"}));
  const std::string stored = Settings_Setup.ProtocolFile;
  EXPECT_NE(stored, "configured.pro");
  int32_t length = 0;
  EXPECT_TRUE(Lookup_IOFiles(stored.c_str(), int(stored.size()) - 1, length));
  EXPECT_FALSE(ProtocolRoot_ProtBase->Modified);

  // With a file of that name already there, the pool is only marked modified.
  Assign_Strings(Settings_Setup.ProtocolFile, 255, "configured.pro");
  WriteFileBytes(stored, "keep me");
  ASSERT_TRUE(Load_ProtProcs(false, true));
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);
  EXPECT_EQ(ReadFileBytes(stored), "keep me");
}

// A start whose protocol file does not exist yet keeps its protocols in that file, so the next
// start finds them; a locked configuration writes nothing.
TEST_F(ProtPoolOpsTest, AMissingProtocolFileIsWrittenFromThePoolAtStart) {
  MakePool(1);
  const std::string path = dir_.file("DefProt.pro");
  Assign_Strings(Settings_Setup.ProtocolFile, 255, path.c_str(), int(path.size()));
  State_StimBase.ConfigLocked = true;
  ASSERT_TRUE(Load_ProtProcs(false, false));
  int32_t length = 0;
  EXPECT_FALSE(Lookup_IOFiles(path.c_str(), int(path.size()) - 1, length));
  EXPECT_TRUE(ConsoleHas("Protocol file not found: \"" + path + "\""));

  State_StimBase.ConfigLocked = false;
  State_StimBase.ProtReadOnly = true;  // as a missing file reads
  ASSERT_TRUE(Load_ProtProcs(false, false));
  EXPECT_TRUE(Lookup_IOFiles(path.c_str(), int(path.size()) - 1, length));
  EXPECT_TRUE(ConsoleHas("Default protocol pool stored: \"" + path + "\""));
  // The next start reads the pool it wrote.
  Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();
  ASSERT_TRUE(Load_ProtProcs(false, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1"}));
}

// A start without protocols and without their file is a set-up that has none yet: the program
// kind's own file is not missing then. Another file that is not there is noted.
TEST_F(ProtPoolOpsTest, AStartWithoutProtocolsNotesOnlyAnotherMissingFile) {
  ProgramKind_StimBase = 3;
  const struct {
    const char* file;
    bool noted;
  } cases[] = {{"DefProtQuellmar.pro", false}, {"Chosen.pro", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    qm::console_record::Clear();
    const std::string path = dir_.file(c.file);
    Assign_Strings(Settings_Setup.ProtocolFile, 255, path.c_str(), int(path.size()));
    ASSERT_TRUE(Load_ProtProcs(false, false));
    EXPECT_EQ(ConsoleHas("Protocol file not found: \"" + path + "\""), c.noted);
  }
}

// A file whose reading stopped at an overflowing line still holds protocols the pool lacks:
// the user is told where reading stopped, and saving over that file asks first, keeping it
// by default. Another file takes the pool unasked.
TEST_F(ProtPoolOpsTest, AFileReadOnlyInPartIsNotSavedOverUnasked) {
  MakePool(3);
  std::string text = ReadFileBytes(Store("stored.pro"));
  const size_t second = text.find("PROTOCOL \"P2\"\n");
  ASSERT_NE(second, std::string::npos);
  text.insert(second + 14, std::string(1100, 'x') + "\n");
  const std::string path = dir_.file("cut.pro");
  WriteFileBytes(path, text);
  Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();

  Assign_Strings(Settings_Setup.ProtocolFile, 255, path.c_str(), int(path.size()));
  qm::console_record::Clear();
  ASSERT_TRUE(Load_ProtProcs(false, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2"}));
  const std::vector<std::string> lines = qm::console_record::Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(),
            "Reading Protocol: text overflow in line 7 (over 1023 characters): that line and "
            "everything after it, later protocols included, were not loaded from \"" +
                path + "\".");

  // Saving over it: the file dialog's own replace question, then this one, whose default
  // keeps the file byte for byte.
  ProtocolRoot_ProtBase->Modified = true;
  for (const char* answer : {"", "Keep File"}) {
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
    if (*answer != '\0') pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, answer));
    EXPECT_FALSE(Save_ProtProcs()) << answer;
    EXPECT_EQ(ReadFileBytes(path), text) << answer;
  }
  EXPECT_TRUE(ProtocolRoot_ProtBase->Modified);

  // Another name takes the pool unasked; the cut file stays guarded.
  const std::string other = dir_.file("other.pro");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, other));
  ASSERT_TRUE(Save_ProtProcs());
  EXPECT_NE(ReadFileBytes(other).find("PROTOCOL \"P2\""), std::string::npos);
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
  EXPECT_FALSE(Save_ProtProcs());
  EXPECT_EQ(ReadFileBytes(path), text);

  // Told to, it writes the pool over the file.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Replace"));
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Overwrite"));
  ASSERT_TRUE(Save_ProtProcs());
  EXPECT_EQ(ReadFileBytes(path).find(std::string(300, 'x')), std::string::npos);
  Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();
  ASSERT_TRUE(Load_ProtProcs(false, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"P1", "P2"}));
}
