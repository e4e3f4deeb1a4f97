#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "AppRuntime.h"
#include "CommandLine.h"
#include "Events.h"
#include "MacEnv.h"
#include "ScriptedResponder.h"
#include "Shell.h"

namespace pf = qm::platform;

namespace {

using qm::test::SetArguments;

std::string Find(const char* key, bool* found = nullptr) {
  char result[256] = "unchanged";
  const bool ok = GetFromCommandLine_MacEnv(result, 255, key, int(std::strlen(key)));
  if (found != nullptr) *found = ok;
  return ok ? std::string(result) : std::string("<none>");
}

}  // namespace

TEST(MacEnvCommandLine, ArgumentsAreQuotedAndJoined) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"x.dat", "-NOLOGO"}, "\"x.dat\", \"-NOLOGO\""},
      {{"with blank.dat"}, "\"with blank.dat\""},
      // A double quote or backslash inside an argument is escaped.
      {{"a\"b.dat", "c\\d"}, "\"a\\\"b.dat\", \"c\\\\d\""},
  };
  for (const Case& c : cases) {
    SetArguments(c.args);
    EXPECT_STREQ(CommandLine_MacEnv, c.line);
  }
}

// Arguments come from the system as UTF-8, as names on the disk are: they are read into the
// program's 8-bit text, as batch names are. One holding a character that text has no form for
// is left out, with the cause kept for the start to tell; bytes that are not UTF-8 are taken as
// they stand.
TEST(MacEnvCommandLine, ArgumentsAreReadAsUtf8AndUncarriedOnesAreRefused) {
  SetArguments({"/d/zelle_\xC3\xA4.dat", "-NOLOGO"});
  EXPECT_EQ(Find(".dat"), "/d/zelle_\x8A.dat");  // "ä" in Mac Roman
  EXPECT_TRUE(qm::TakeCommandLineRefusals().empty());
  SetArguments({"/d/old_\x8A.dat"});
  EXPECT_EQ(Find(".dat"), "/d/old_\x8A.dat");
  SetArguments({"/d/zelle_\xC5\x82.dat", "-NOLOGO"});
  bool found = true;
  Find(".dat", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(Find("-NOLOGO"), "-NOLOGO");
  const std::vector<qm::CommandLineRefusal> refused = qm::TakeCommandLineRefusals();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].argument, "/d/zelle_\xC5\x82.dat");
  EXPECT_EQ(refused[0].cause, "character 10 of it (U+0142) has no form in the program's 8-bit "
                              "text (Mac Roman)");
  EXPECT_TRUE(qm::TakeCommandLineRefusals().empty());
  // A document the desktop hands over is read the same way.
  SetArguments({});
  EXPECT_TRUE(qm::AppendDocumentToCommandLine("/d/b\xC3\xA4.dat"));
  EXPECT_EQ(Find(".dat"), "/d/b\x8A.dat");
  EXPECT_TRUE(qm::AppendDocumentToCommandLine("/d/c\xE4\xB8\xAD.dat"));
  EXPECT_EQ(qm::TakeCommandLineRefusals().size(), 1u);
}

TEST(MacEnvCommandLine, SearchGivesTheArgumentThatTheKeyEnds) {
  SetArguments({"x.dat", "-NOLOGO"});
  EXPECT_EQ(Find(".dat"), "x.dat");
  EXPECT_EQ(Find(".DAT"), "x.dat");
  EXPECT_EQ(Find("-nologo"), "-NOLOGO");
  bool found = true;
  EXPECT_EQ(Find(".set", &found), "<none>");
  EXPECT_FALSE(found);
  // The key inside a quoted argument that it does not end: an empty result at the separator.
  SetArguments({"x.datum", "y"});
  EXPECT_EQ(Find(".dat", &found), "");
  EXPECT_TRUE(found);
  // Escaped quotes keep an argument whole: no piece of it is taken for an argument.
  SetArguments({"x\", \"y.dat"});
  EXPECT_EQ(Find(".dat"), "x\", \"y.dat");
  SetArguments({"a\"b.dat"});
  EXPECT_EQ(Find(".dat"), "a\"b.dat");
}

TEST(MacEnvCommandLine, UnquotedArgumentsEndAtBlankCommaOrEnd) {
  std::strcpy(CommandLine_MacEnv, "prog a.dat");
  EXPECT_EQ(Find(".dat"), "a.dat");
  std::strcpy(CommandLine_MacEnv, "a.dat,b");
  EXPECT_EQ(Find(".dat"), "a.dat");
  bool found = true;
  std::strcpy(CommandLine_MacEnv, "prog a.datx");
  Find(".dat", &found);
  EXPECT_FALSE(found);
}

TEST(MacEnvCommandLine, DocumentsAreAppendedWithoutBlankAndLongListsAreCutWhole) {
  SetArguments({});
  EXPECT_TRUE(qm::AppendDocumentToCommandLine("/data/a.dat"));
  EXPECT_STREQ(CommandLine_MacEnv, "\"/data/a.dat\"");
  SetArguments({"x"});
  EXPECT_TRUE(qm::AppendDocumentToCommandLine("/data/b.dat"));
  EXPECT_STREQ(CommandLine_MacEnv, "\"x\",\"/data/b.dat\"");

  std::vector<std::string> many;
  for (int i = 0; i < 30; ++i) many.push_back(std::string(40, char('a' + i % 26)) + ".dat");
  SetArguments(many);
  const std::string line = CommandLine_MacEnv;
  EXPECT_LE(line.size(), 1023u);
  // 21 arguments of 44 characters fit (46 each with quotes, 2 for each separator).
  EXPECT_EQ(line.size(), 21u * 46u + 20u * 2u);
  EXPECT_EQ(line.back(), '"');
  EXPECT_FALSE(qm::AppendDocumentToCommandLine(std::string(200, 'p').c_str()));
  EXPECT_EQ(std::string(CommandLine_MacEnv), line);
}

// The start-up sequence headless: the logo rule, the desktop's requests drained at start and
// a fatal condition that still lets start-up and shutdown run to their end.
class MacEnvStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    Body_MacEnv();
    pf::EnsureRuntime();
    pf::ResetEventQueue();
    pf::ResetResponder();
    qm::ResetAlertScript();
  }
  void TearDown() override {
    Shutdown_MacEnv();
    pf::ResetEventQueue();
  }
};

TEST_F(MacEnvStartup, NoLogoCountsOnlyAsAWholeArgumentInAnyCase) {
  struct Case {
    std::vector<std::string> args;
    bool suppressed;
  };
  const Case cases[] = {{{"-nologo"}, true},
                        {{"x.dat", "-NoLogo"}, true},
                        {{"x-NOLOGO.dat"}, false},
                        {{}, false}};
  for (const Case& c : cases) {
    SetArguments(c.args);
    Initialize_MacEnv();
    EXPECT_EQ(LogoSuppressed_MacEnv, c.suppressed) << CommandLine_MacEnv;
    EXPECT_EQ(LogoWindowPtr_MacEnv == nullptr, c.suppressed);
    EXPECT_EQ(LogoShown_MacEnv, !c.suppressed);
    if (c.suppressed) {
      AboutLogo_MacEnv();
      EXPECT_EQ(LogoWindowPtr_MacEnv, nullptr);
    }
    EXPECT_FALSE(Terminated_MacEnv);
    Shutdown_MacEnv();
    EXPECT_EQ(LogoWindowPtr_MacEnv, nullptr);
  }
}

TEST_F(MacEnvStartup, ProgramDefinitionConsoleAndVersion) {
  SetArguments({});
  Initialize_MacEnv();
  EXPECT_STREQ(ShortName_MacEnv, "Quellmar");
  EXPECT_STREQ(LongName_MacEnv, "Quellmar");
  const unsigned char* c = reinterpret_cast<const unsigned char*>(&Creator_MacEnv);
  const std::string creator{char(c[3]), char(c[2]), char(c[1]), char(c[0])};
  EXPECT_EQ(creator, "Yndl");
  EXPECT_NE(StartupProc_MacEnv, nullptr);
  EXPECT_EQ(std::string(Version_MacEnv).rfind("Quellmar v", 0), 0u);
  EXPECT_EQ(QuitProc_MacEnv, &Terminate_MacEnv);
  EXPECT_EQ(theMenuBar_MacEnv, 129);
  ASSERT_NE(RootWindow_Shell, nullptr);
  ASSERT_NE(RootTerminal_Shell, nullptr);
  EXPECT_NE(theWindowPtr_MacEnv, nullptr);
  EXPECT_STREQ(ListTitle_Shell, "List");
  EXPECT_EQ(RecordCount_BufferText(List_Shell), 1);
  Shutdown_MacEnv();
  EXPECT_EQ(theWindowPtr_MacEnv, nullptr);
}

TEST_F(MacEnvStartup, RequestsPendingAtLaunchAreHandledBeforeTheCommandLineIsRead) {
  SetArguments({"x.dat"});
  pf::RequestOpenDocuments({"/data/-NOLOGO"});
  pf::RequestQuit();
  Initialize_MacEnv();
  EXPECT_STREQ(CommandLine_MacEnv, "\"x.dat\",\"/data/-NOLOGO\"");
  EXPECT_FALSE(LogoSuppressed_MacEnv);
  // The application has not installed its quit procedure yet: the flag alone is set.
  EXPECT_TRUE(Terminated_MacEnv);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(MacEnvStartup, AlertAndExitShowsItsMessageAndOnlySetsTheFlag) {
  SetArguments({"-NOLOGO"});
  Initialize_MacEnv();
  AlertAndExit_MacEnv("Shell window could not be created!");
  EXPECT_TRUE(Terminated_MacEnv);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Shell window could not be created!");
  AlertAndExit_MacEnv("");
  EXPECT_EQ(qm::AlertsShown().size(), 1u);
}
