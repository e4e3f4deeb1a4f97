// A partner writes its lines in UTF-8, the form names have on the disk: a name with a letter
// beyond ASCII reaches the file of that name in every open, the existence test and the opener
// look at the same file, nothing is made under another name, and replies give names back in
// UTF-8. Bytes that are not UTF-8 are the program's own 8-bit text from a partner of the older
// habit; a character the program's text cannot hold is refused with the cause.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BatchPoolRig.h"
#include "ControlDialog.h"
#include "DataSetRig.h"
#include "FileCalls.h"
#include "ITCBase.h"
#include "LoginLink.h"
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
#include "Tree.h"

namespace {

namespace pf = qm::platform;

// "ü", "ä", "ß" as the disk and a partner write them, and "ü" in the program's 8-bit text.
const std::string kUe = "\xC3\xBC", kAe = "\xC3\xA4", kSz = "\xC3\x9F";
const std::string kUeProgram = "\x9F";

class BatchNamesTest : public qm::test::BatchPoolRig {
 protected:
  void SetUp() override {
    BatchPoolRig::SetUp();
    ASSERT_TRUE(GenDefPool_PgfPool());
    // The protocol file the partner names, written by hand under its UTF-8 name.
    qm::test::WriteFileBytes(dir.file("m" + kUe + "ller.pro"),
                             "PROTOCOL-FILE 9\n\nPROTOCOL \"MUELLER\"\n; a note\n");
    ASSERT_TRUE(peer_.Start(batch_.path()));
    RememberFolders_TSCommIO();
  }
  // A pool of one protocol in memory, edited since its file.
  static void PoolInUse() {
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "IN_USE");
    ProtocolRoot_ProtBase->Modified = true;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The protocol file is opened under the name sent, in UTF-8 as a partner writes it or in the
// program's 8-bit text as an older one does, with a pool in use or none: its protocols are
// loaded and no file is written.
TEST_F(BatchNamesTest, AProtocolFileNamedBeyondAsciiIsLoadedAndNoFileIsMade) {
  struct Case {
    const char* what;
    std::string line;
    bool poolInUse;
  };
  const Case cases[] = {
      {"UTF-8, no pool", "OpenProtFile m" + kUe + "ller.pro", false},
      {"UTF-8, a pool in use", "OpenProtFile m" + kUe + "ller.pro", true},
      {"8-bit text", "OpenProtFile m" + kUeProgram + "ller.pro", true},
      {"quoted, with the folder", "OpenProtFile \"" + dir.file("m" + kUe + "ller.pro") + "\"",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    InitModule_ProtFile();
    Assign_Strings(Settings_Setup.ProtocolFile, std::string_view(dir.file("cell.pro")));
    if (c.poolInUse) PoolInUse();
    const std::vector<std::string> before = Names();
    const std::vector<std::string> reply = peer_.Ask({c.line, "ListProtocols"});
    ASSERT_EQ(reply.size(), 1u) << reply[0];
    EXPECT_NE(reply[0].find("MUELLER"), std::string::npos) << reply[0];
    EXPECT_EQ(ProtocolNames(), "MUELLER;");
    EXPECT_EQ(std::string(Settings_Setup.ProtocolFile), dir.file("m" + kUeProgram + "ller.pro"));
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(peer_.One("GetParameters ProtocolFile"),
              "Reply_GetParameters \"" + dir.file("m" + kUe + "ller.pro") + "\"");
  }
}

// A data file is read, made and named back under the name sent; a name the program's text
// cannot hold is refused with the character and makes nothing.
TEST_F(BatchNamesTest, ADataFileNamedBeyondAsciiIsOpenedMadeAndNamedBackInUtf8) {
  Use("m" + kUeProgram + "ller");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  ASSERT_NE(AcquireSweep(true, 100, 3), nullptr);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(std::filesystem::exists(dir.file("m" + kUe + "ller.dat")));
  Use("cell");

  EXPECT_EQ(peer_.One("OpenFile READ m" + kUe + "ller.dat"), "");
  ASSERT_TRUE(State_StimBase.CurrTree && State_StimBase.CurrTree->DataFile.IsOpen);
  EXPECT_EQ(std::string(State_StimBase.CurrTree->DataFilePath),
            dir.file("m" + kUeProgram + "ller.dat"));
  EXPECT_EQ(SweepCount(), 1);
  EXPECT_EQ(peer_.One("GetParameters DataFile"),
            "Reply_GetParameters \"" + dir.file("m" + kUe + "ller.dat") + "\"");

  const std::vector<std::string> before = Names();
  EXPECT_EQ(peer_.One("OpenFile NEW zelle_" + kAe + ".dat"), "");
  std::vector<std::string> made;
  for (const std::string& name : Names())
    if (!std::binary_search(before.begin(), before.end(), name)) made.push_back(name);
  EXPECT_EQ(made, std::vector<std::string>({"zelle_" + kAe + ".dat"}));
  EXPECT_EQ(peer_.One("GetParameters DataFile"),
            "Reply_GetParameters \"" + dir.file("zelle_" + kAe + ".dat") + "\"");

  // "中" has no place in the program's text: a stand-in would name another file.
  const std::vector<std::string> kept = Names();
  EXPECT_EQ(peer_.One("OpenFile NEW zelle_\xE4\xB8\xAD.dat"),
            "error_range: character 20 of the line (U+4E2D) has no form in the program's 8-bit "
            "text (Mac Roman); nothing was done: \"OpenFile \"");
  EXPECT_EQ(Names(), kept);
  EXPECT_EQ(peer_.One("GetParameters DataFile"),
            "Reply_GetParameters \"" + dir.file("zelle_" + kAe + ".dat") + "\"");
}

// A data folder named beyond ASCII (the settings hold it in the program's text) is the folder
// the partner's names lie in: a file there is opened and made, one outside is still refused.
TEST_F(BatchNamesTest, ADataFolderNamedBeyondAsciiTakesThePartnersFiles) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("Messungen_" + kAe)));
  Assign_Strings(Settings_Setup.DataFile,
                 std::string_view(dir.file("Messungen_\x8A/cell.dat")));
  RememberFolders_TSCommIO();
  EXPECT_EQ(peer_.One("OpenFile NEW a.dat"), "");
  EXPECT_TRUE(std::filesystem::exists(dir.file("Messungen_" + kAe + "/a.dat")));
  EXPECT_EQ(peer_.One("OpenFile NEW ../b.dat"),
            "error_open_denied: \"" + dir.file("Messungen_" + kAe + "/../b.dat") +
                "\" lies outside the permitted folder");
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.dat")));
}

// The program reads ":" and "\\" in a path as folder separators: the folder test looks at the
// file they name, so that they lead no file out of the permitted folder.
TEST_F(BatchNamesTest, ASeparatorInANameCannotLeadOutOfTheFolder) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("Data")));
  Assign_Strings(Settings_Setup.DataFile, std::string_view(dir.file("Data/cell.dat")));
  Assign_Strings(Settings_Setup.ProtocolFile, std::string_view(dir.file("Data/cell.pro")));
  RememberFolders_TSCommIO();
  const auto before = Names();
  for (const char* line : {"OpenFile NEW ..:c.dat", "OpenFile NEW ..\\c.dat",
                           "OpenProtFile ..:m\xC3\xBCller.pro"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(peer_.One(line).rfind("error_open_denied: ", 0), 0u);
    EXPECT_EQ(Names(), before);
    EXPECT_TRUE(ProtocolNames().empty());
  }
  EXPECT_EQ(peer_.One("OpenFile NEW d:e.dat"), "error_open_failed: the folder \"" +
                                                  dir.file("Data/d/") + "\" does not exist");
}

// Text beyond ASCII goes back as it came, in UTF-8: a line of UTF-8 as it is, a line that is
// not UTF-8 (8-bit text, and byte runs that only look like UTF-8: an overlong "/", a surrogate,
// a cut character) as the program's 8-bit text reads it. A character without a form of its
// own there (the currency sign, which would come back as the euro) is refused.
TEST_F(BatchNamesTest, TextComesBackInUtf8) {
  struct Case {
    const char* what;
    std::string sent, reply;
  };
  const Case cases[] = {
      {"UTF-8", "gr" + kUe + kSz + "e 5 \xC2\xB5" "A", "gr" + kUe + kSz + "e 5 \xC2\xB5" "A"},
      {"8-bit text", "gr\x9F\xA7" "e", "gr" + kUe + kSz + "e"},
      {"an overlong slash", "a\xC0\xAF" "b", "a\xC2\xBF\xC3\x98" "b"},
      {"a surrogate", "a\xED\xA0\x80" "b", "a\xC3\x8C\xE2\x80\xA0\xC3\x84" "b"},
      {"a cut character", "a\xC3", "a\xE2\x88\x9A"},
      {"the currency sign", "a\xC2\xA4",
       "error_range: character 7 of the line (U+00A4) has no form in the program's 8-bit text "
       "(Mac Roman); nothing was done: \"Echo \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(peer_.Ask({"Echo " + c.sent}), std::vector<std::string>({c.reply}));
  }
}

}  // namespace
