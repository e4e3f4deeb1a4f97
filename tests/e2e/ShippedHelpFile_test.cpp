// The help file that ships with the program, read at every start: with combined names off and
// with them on (the switch file "CombinedNames.On" in the program's folder), the start shows
// no "HelpFile - incorrect version." and every tip of the file reaches its item of the control
// window, named as that mode names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AppFolder.h"
#include "ControlDialog.h"
#include "HelpDialog.h"
#include "MacEnv.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "FileDialog.h"
#include "TempDir.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// The tip lines of a help file: neither comments nor the header and font lines.
int TipLines(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != ';' && line.rfind("HELP-FILE", 0) != 0 &&
        line.rfind("FONT:", 0) != 0)
      ++n;
  return n;
}

struct Seen {
  bool loaded = false, combined = false;
  int tips = 0, stopTip = 0;
  std::string stopTitle;
};

void Start(const std::string& home, Seen& seen) {
  ProgramScript script;
  script.ThroughStartDialog().Then("the start-up's file dialog", [&] {
    if (!Dialog_FileDialog.Shown) return false;
    seen.loaded = FileLoaded_HelpDialog();
    seen.combined = CombinedNames_MacEnv;
    seen.tips = qm::help::TipCount();
    seen.stopTip = ItemVector_ControlDialog[1] != nullptr ? ItemVector_ControlDialog[1]->ToolTip : -1;
    if (seen.stopTip > 0) seen.stopTitle = qm::help::TipTitle(seen.stopTip);
    pf::RequestQuit();
    return true;
  });
  EXPECT_TRUE(script.Run(home, std::chrono::seconds(20)))
      << script.Failed() << "\n" << ProgramScript::Prompts();
}

class ShippedHelpFile : public qm::test::ProgramFolderTest {
 protected:
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
};

TEST_F(ShippedHelpFile, IsReadWithAndWithoutCombinedNames) {
  for (const bool combined : {false, true}) {
    SCOPED_TRACE(combined ? "combined names" : "plain names");
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    if (combined) std::ofstream(home + "/CombinedNames.On") << "\n";
    EXPECT_EQ(InChild([&] {
                ProgramScript::AnswerWithTheDefaults();
                Seen seen;
                Start(home, seen);
                const std::string prompts = ProgramScript::Prompts();
                EXPECT_EQ(prompts.find("HelpFile"), std::string::npos) << prompts;
                EXPECT_EQ(seen.combined, combined);
                EXPECT_TRUE(seen.loaded);
                const std::string shipped = pf::ResourceFolder() +
                                            (combined ? "combined-names/" : "") + "Quellmar.hlp";
                const int lines = TipLines(shipped);
                EXPECT_GE(lines, 20) << shipped;
                EXPECT_EQ(seen.tips, lines) << "every tip line names an item";
                EXPECT_GT(seen.stopTip, 0);
                EXPECT_EQ(seen.stopTitle, "Stop");
                pf::ResetResponder();
              }),
              0);
  }
}

}  // namespace
