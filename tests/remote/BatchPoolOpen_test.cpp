// A pool file a partner names that cannot be opened (not there, a FIFO, a folder, a damaged
// file) is answered with the cause, and costs the user nothing: the analysis methods, the
// sequences and the protocols in memory, with their unsaved edits, stay in use, the settings
// still name their own files, and those files stay on the disk as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BatchPoolRig.h"
#include "ControlDialog.h"
#include "DataSetRig.h"
#include "FileCalls.h"
#include "ITCBase.h"
#include "LoginLink.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineTree.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "TSComm.h"
#include "TSCommIO.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace {

namespace pf = qm::platform;

// The names of the pools' entries (methods, sequences, protocols), in order.
std::string MethodNames() {
  std::string names;
  for (int32_t i = 1; i <= Entries_Tree(OnlineRoot_OnlineBase); ++i)
    names += std::string(static_cast<AnalysisMethodRecord*>(Get_Tree(OnlineRoot_OnlineBase, i))->Name) + ";";
  return names;
}
std::string SequenceNames() {
  std::string names;
  for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i)
    names += std::string(static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i))->EntryName) + ";";
  return names;
}

class BatchPoolOpenTest : public qm::test::BatchPoolRig {
 protected:
  void SetUp() override {
    BatchPoolRig::SetUp();
    InitModule_OnlineBase();
    Assign_Strings(Settings_Setup.OnlineFile, std::string_view(dir.file("cell.onl")));

    // Each pool was read from (or stored to) its own file, then edited and not saved.
    ASSERT_TRUE(GenDefPool_PgfPool());  // "Test"
    ASSERT_TRUE(Save_PgfPool());
    ASSERT_NE(GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, PgfPoolRoot_PgfBase, "Edited"), nullptr);
    State_StimBase.PgfModified = true;

    for (const char* name : {"P_STORED", "P_EDITED"}) {
      ASSERT_TRUE(AllocateProtocol_ProtProcs());
      Assign_Strings(Protocol_ProtBase->Name, std::string_view(name));
      if (std::strcmp(name, "P_STORED") == 0) {
        const std::string pro = dir.file("cell.pro");
        ASSERT_TRUE(Save_ProtASCII(pro.c_str(), int(pro.size()) - 1, ProtocolRoot_ProtBase));
      }
    }
    ProtocolRoot_ProtBase->Modified = true;

    StoreMethods(dir.file("cell.onl"), {"Stored"});
    ASSERT_TRUE(Load_OnlineProcs(false));
    ASSERT_EQ(MethodNames(), "Stored;");
    auto* edited = static_cast<AnalysisMethodRecord*>(
        Create_Tree(OnlinePool_OnlineBase, OnlineRoot_OnlineBase));
    ASSERT_NE(edited, nullptr);
    FillDefaultMethod_OnlineProcs(OnlineRoot_OnlineBase, edited);
    std::memset(edited->Name, 0, sizeof edited->Name);
    Assign_Strings(edited->Name, "Edited");
    FillDefaultFunction_OnlineProcs(Create_Tree(OnlinePool_OnlineBase, edited), 8);
    State_StimBase.OnlineModified = true;

    ASSERT_TRUE(peer_.Start(batch_.path()));
    RememberFolders_TSCommIO();
  }
  void TearDown() override {
    peer_.Stop();
    if (MasterPool_OnlineBase && MasterPool_OnlineBase != OnlinePool_OnlineBase)
      Shutdown_Tree(MasterPool_OnlineBase);
    Shutdown_Tree(OnlinePool_OnlineBase);
    InitModule_OnlineBase();
    BatchPoolRig::TearDown();
  }
  // An analysis file of methods with these names, one function each.
  static void StoreMethods(const std::string& path, std::initializer_list<const char*> names) {
    TreePtr t = Define_Tree("BatchPoolOpenMethods.OR", Levels_OnlineTree, RamSizes_OnlineTree,
                            FileSizes_OnlineFile, FileToRam_OnlineFile, RamToFile_OnlineFile,
                            RecordInit_OnlineFile);
    ASSERT_NE(t, nullptr);
    void* r = Create_Tree(t, nullptr);
    FillDefaultRoot_OnlineProcs(r);
    for (const char* name : names) {
      auto* m = static_cast<AnalysisMethodRecord*>(Create_Tree(t, r));
      FillDefaultMethod_OnlineProcs(r, m);
      std::memset(m->Name, 0, sizeof m->Name);
      Assign_Strings(m->Name, std::string_view(name));
      FillDefaultFunction_OnlineProcs(Create_Tree(t, m), 8);
    }
    ASSERT_EQ(Store_TreeFiles(path.c_str(), int(path.size()), nullptr, t, true), 0);
    Shutdown_Tree(t);
  }

};

TEST_F(BatchPoolOpenTest, AFailedOpenKeepsThePoolItsFileSettingAndItsFile) {
  for (const char* name : {"fifo.onl", "fifo.pgf", "fifo.pro"})
    ASSERT_EQ(::mkfifo(dir.file(name).c_str(), 0600), 0);
  for (const char* name : {"folder.onl", "folder.pgf", "folder.pro"})
    ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0700), 0);
  qm::test::WriteFileBytes(dir.file("damaged.onl"), "no analysis methods here");
  qm::test::WriteFileBytes(dir.file("damaged.pgf"), "no sequences here");
  qm::test::WriteFileBytes(dir.file("damaged.pro"), "no protocols here\n");

  const std::string files = "GetParameters OnlineFile,PgfFile,ProtocolFile";
  const std::string settings = peer_.One(files);
  ASSERT_NE(settings.find(dir.file("cell.onl")), std::string::npos) << settings;
  const std::string onl = qm::test::ReadFileBytes(dir.file("cell.onl"));
  const std::string pgf = qm::test::ReadFileBytes(dir.file("cell.pgf"));
  const std::string pro = qm::test::ReadFileBytes(dir.file("cell.pro"));
  AnalysisRootRecord* const methods = OnlineRoot_OnlineBase;
  AnalysisMethodRecord* const active = OnlineMethod_OnlineBase;
  StimRootRecord* const sequences = PgfPoolRoot_PgfBase;
  ProtocolRootRecord* const protocols = ProtocolRoot_ProtBase;

  struct Case {
    std::string line, word, cause;  // the reply is word + ": " + a text that holds the cause
  };
  const Case cases[] = {
      {"OpenOnlineFile missing.onl", "error_open_failed", "file not found"},
      {"OpenOnlineFile fifo.onl", "error_open_failed", "a FIFO (named pipe), not a file"},
      {"OpenOnlineFile folder.onl", "error_open_failed", "a folder, not a file"},
      {"OpenOnlineFile damaged.onl", "error_open_failed", "damaged.onl"},
      {"OpenPgfFile missing.pgf", "error_file_not_loaded", "missing.pgf"},
      {"OpenPgfFile fifo.pgf", "error_file_not_loaded", "a FIFO (named pipe), not a file"},
      {"OpenPgfFile folder.pgf", "error_file_not_loaded", "a folder, not a file"},
      {"OpenPgfFile damaged.pgf", "error_file_not_loaded", "damaged.pgf"},
      {"OpenProtFile missing.pro", "error_open_failed", "Protocol file not found"},
      {"OpenProtFile fifo.pro", "error_open_failed", "a FIFO (named pipe), not a file"},
      {"OpenProtFile folder.pro", "error_open_failed", "a folder, not a file"},
      {"OpenProtFile damaged.pro", "error_open_failed", "PROTOCOL-FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> reply = peer_.Ask({c.line, files});
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0].rfind(c.word + ": ", 0), 0u) << reply[0];
    EXPECT_NE(reply[0].find(c.cause), std::string::npos) << reply[0];
    EXPECT_EQ(reply[1], settings);

    EXPECT_EQ(OnlineRoot_OnlineBase, methods);
    EXPECT_EQ(OnlineMethod_OnlineBase, active);
    EXPECT_EQ(MethodNames(), "Stored;Edited;");
    EXPECT_TRUE(State_StimBase.OnlineModified);
    EXPECT_EQ(PgfPoolRoot_PgfBase, sequences);
    EXPECT_EQ(SequenceNames(), "Test;Edited;");
    EXPECT_TRUE(State_StimBase.PgfModified);
    EXPECT_FALSE(State_StimBase.PgfReadOnly);
    EXPECT_EQ(ProtocolRoot_ProtBase, protocols);
    EXPECT_EQ(ProtocolNames(), "P_STORED;P_EDITED;");
  }
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("cell.onl")), onl);
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("cell.pgf")), pgf);
  EXPECT_EQ(qm::test::ReadFileBytes(dir.file("cell.pro")), pro);
  for (const char* made : {"missing.onl", "missing.pgf", "missing.pro"})
    EXPECT_FALSE(std::filesystem::exists(dir.file(made))) << made;
  for (const char* folder : {"folder.onl", "folder.pgf", "folder.pro"})
    EXPECT_TRUE(std::filesystem::is_empty(dir.file(folder))) << folder;

  // A file that opens replaces the pool and becomes the settings' file.
  StoreMethods(dir.file("other.onl"), {"Other"});
  EXPECT_EQ(peer_.One("OpenOnlineFile other.onl"), "");
  EXPECT_EQ(MethodNames(), "Other;");
  EXPECT_EQ(std::string(Settings_Setup.OnlineFile), dir.file("other.onl"));
}

// A pool file that goes between the look at its name and its loading (another program removes
// it) is answered as missing: the pool in use stays, and no file is made in its name.
TEST_F(BatchPoolOpenTest, APoolFileRemovedAsItIsOpenedIsAnsweredMissingAndNotMade) {
  struct Case {
    const char* line;
    const char* own;   // the pool's file, copied under the name the partner sends
    const char* word;  // the reply's first word
    pf::FileCall at;   // the file goes before the nth call of this kind: after the program
    int nth;           // looked at its name, before it reads it
  };
  const Case cases[] = {
      {"OpenProtFile going.pro", "cell.pro", "error_open_failed", pf::FileCall::Stat, 3},
      {"OpenPgfFile going.pgf", "cell.pgf", "error_file_not_loaded", pf::FileCall::Open, 1},
      {"OpenOnlineFile going.onl", "cell.onl", "error_open_failed", pf::FileCall::Open, 1}};
  static std::string gone;
  static pf::FileCall at;
  static int nth, looks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    gone = dir.file(std::string("going") + std::strrchr(c.own, '.'));
    ASSERT_TRUE(std::filesystem::copy_file(dir.file(c.own), gone));
    const std::string files = "GetParameters OnlineFile,PgfFile,ProtocolFile";
    const std::string settings = peer_.One(files);
    const std::string names = MethodNames() + SequenceNames() + ProtocolNames();
    at = c.at;
    nth = c.nth;
    looks = 0;
    pf::WatchFileCalls([](pf::FileCall kind) {
      if (kind == at && ++looks == nth) std::filesystem::remove(gone);
    });
    const std::vector<std::string> reply = peer_.Ask({c.line});
    pf::WatchFileCalls(nullptr);
    ASSERT_GE(looks, nth);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].rfind(c.word, 0), 0u) << reply[0];
    EXPECT_FALSE(std::filesystem::exists(gone)) << "a file was made in the partner's name";
    EXPECT_EQ(MethodNames() + SequenceNames() + ProtocolNames(), names);
    EXPECT_EQ(peer_.One(files), settings);
  }
}

// A fresh configuration starts from the amplifier's template of analysis methods; the file a
// partner names later is the one it gets, not the template again.
TEST_F(BatchPoolOpenTest, ThePartnersFileIsLoadedNotTheTemplate) {
  ASSERT_TRUE(pf::MakeFolder(dir.file("Setup_Protocols")));
  StoreMethods(dir.file("Setup_Protocols/DefAnal_Single.onl"), {"Template"});
  StoreMethods(dir.file("other.onl"), {"Other"});
  std::memset(Settings_Setup.CommonPath, 0, sizeof Settings_Setup.CommonPath);
  Assign_Strings(Settings_Setup.CommonPath, std::string_view(dir.path()));
  Settings_Setup.DefaultsAtStart = true;
  ProgramKind_StimBase = 0;
  State_StimBase.OnlineModified = false;
  EXPECT_EQ(peer_.One("OpenOnlineFile other.onl"), "");
  EXPECT_EQ(MethodNames(), "Other;");
  EXPECT_EQ(std::string(Settings_Setup.OnlineFile), dir.file("other.onl"));
  EXPECT_FALSE(State_StimBase.OnlineModified);
}

}  // namespace
