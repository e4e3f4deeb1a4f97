// No file that the program writes at a name the user chooses replaces the recording or a file the
// program holds: on the running program, with a set of three recorded sweeps open, every such
// writer (the notebook's Save As and Save, the solution label and listing, the pools' and the
// solution base's Save As and Save, the equations, the configuration, a picture) is pointed at
// the set's files and the held files under every spelling (as named, "./", "..", "//", through
// a linked folder, a link, a second name). Each is refused with the name and the cause before
// anything is asked or written, the files stay byte for byte, a plain new name is still written
// and a pool still saves into its own file; a kill -9 afterwards loses no sweep, read back by a
// reader that is not the program's.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "ControlDialog.h"
#include "ExportReaders.h"
#include "FileDialog.h"
#include "Graphics.h"
#include "IOBase.h"
#include "MenuProcs.h"
#include "OnlineProcs.h"
#include "OpenSet.h"
#include "Parser.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "SolFile.h"
#include "SolutionDialog.h"
#include "StepSeries.h"
#include "StimBase.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "TreeTools.h"

namespace pf = qm::platform;
namespace fs = std::filesystem;
using qm::test::InChild;
using qm::test::ProgramScript;
using qm::test::ReadFileBytes;

namespace {

std::string Text(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }
template <std::size_t N> std::string Text(const char (&s)[N]) { return Text(s, N); }
template <std::size_t N> void Put(char (&field)[N], const std::string& text) {
  Assign_Strings(field, int(N) - 1, text.c_str(), int(text.size()) - 1);
}
std::string Extension(const std::string& path) {
  const size_t dot = path.rfind('.'), slash = path.rfind('/');
  return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? ""
                                                                                  : path.substr(dot);
}

// A writer pointed at a name, as the user or a partner points it there.
struct Writer {
  std::string name;
  std::string extension;  // the only extension its file choice takes; empty: any
  std::function<void(const std::string& path)> write;
};

void AnswerSave(const std::string& path) {
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
}

// A writer that asks for its file: the file choice answered with the name.
template <typename Save>
Writer SaveAs(std::string name, std::string extension, Save save) {
  return {std::move(name), std::move(extension), [save](const std::string& p) {
            AnswerSave(p);
            (void)save();
          }};
}
// A writer that saves to the file a field names: the field set to the name for the save and
// back after it.
template <std::size_t N, typename Save>
Writer SaveInto(std::string name, char (&field)[N], Save save) {
  return {std::move(name), "", [&field, save](const std::string& p) {
            const std::string kept = Text(field);
            Put(field, p);
            (void)save();
            Put(field, kept);
          }};
}

std::vector<Writer> Writers() {
  return {
      SaveAs("Notebook Save As", "", SaveNotebookAs_TermWindow),
      SaveInto("Notebook Save", FileName_TermWindow, SaveNotebook_TermWindow),
      SaveAs("solution label, ASCII (Save and Append)", "",
             [] { qm::solution_dialog::ExportLabel(1); }),
      SaveAs("solution label, Igor text", "", [] { qm::solution_dialog::ExportLabel(3); }),
      SaveAs("solution listing", "", [] { qm::solution_dialog::ExportListing(1); }),
      SaveAs("sequence pool Save As", ".pgf", SavePgfPool_MenuProcs),
      SaveInto("sequence pool Save", Settings_Setup.PgfFile, Save_PgfPool),
      SaveAs("solution base Save As", ".sol", Save_SolFile),
      SaveAs("analysis methods Save As", ".onl", Save_OnlineProcs),
      SaveInto("equations Save", Settings_Setup.EquationsFile, SaveEquations_SetupProcs),
      SaveInto("configuration Save As", SettingsFile_StimBase,
               [] { return StoreSettings_SetupProcs(false, false); }),
  };
}

// The file a spelling reaches and how the refusal says what it is.
struct Target {
  std::string path;   // as the program names it
  std::string cause;  // the start of the cause under another spelling than the link's
};

// Everything said to the user since the mark: alert lines and alerts.
struct Said {
  size_t lines = qm::ConsoleAlertLines().size(), alerts = qm::AlertsShown().size(),
         prompts = pf::Transcript().size();
  bool Has(const std::string& text) const {
    for (size_t i = lines; i < qm::ConsoleAlertLines().size(); ++i)
      if (qm::ConsoleAlertLines()[i].find(text) != std::string::npos) return true;
    for (size_t i = alerts; i < qm::AlertsShown().size(); ++i)
      if (qm::AlertsShown()[i].find(text) != std::string::npos) return true;
    return false;
  }
  // A question about an existing file (replace it, append to it) asked since the mark.
  std::string Asked() const {
    for (size_t i = prompts; i < pf::Transcript().size(); ++i)
      for (const std::string& t : pf::Transcript()[i].texts)
        if (t.find("Replace existing") != std::string::npos ||
            t.find("already exists") != std::string::npos ||
            t.find("File exists - Append") != std::string::npos)
          return t;
    return "";
  }
  std::string All() const {
    std::string all;
    for (size_t i = lines; i < qm::ConsoleAlertLines().size(); ++i)
      all += qm::ConsoleAlertLines()[i] + "\n";
    for (size_t i = alerts; i < qm::AlertsShown().size(); ++i) all += qm::AlertsShown()[i] + "\n";
    return all;
  }
};

// Each file's size and a digest of its bytes (a failure names the file without dumping it).
std::map<std::string, std::string> Bytes(const std::vector<std::string>& files) {
  std::map<std::string, std::string> out;
  for (const std::string& f : files) {
    const std::string bytes = ReadFileBytes(f);
    out[f] = std::to_string(bytes.size()) + " bytes, " +
             std::to_string(std::hash<std::string>{}(bytes));
  }
  return out;
}

// The sweeps the independent reader finds in the set, and its problems.
std::string ReadBack(const std::string& base) {
  const std::string command = "python3 '" + std::string(QM_SOURCE_DIR) +
                              "/tests/tools/set_read.py' --lines '" + base + "' 2>&1";
  std::string out;
  (void)qm::test::RunCapture(command, out);
  return out;
}

class UserFilesTest : public qm::test::ProgramFolderTest {
 protected:
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::TempDir elsewhere;
};

// Runs in a child: the set recorded, every writer refused at every name, a marker file written
// when nothing failed, then killed as by kill -9 with the set open.
void RecordReferAndDie(const std::string& home, const std::string& elsewhere) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript run;
  run.ThroughStartDialog()
      .Then("the solution base on, a new data file",
            [&] {
              if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
              Settings_Setup.SolBaseOn = true;
              Settings_Setup.SolBaseFile[0] = '\0';
              qm::ScriptChoiceAnswer(2);  // the default base
              EXPECT_TRUE(Activate_SolFile());
              Put(Settings_Setup.SolBaseFile, home + "/Lab.sol");
              return ProgramScript::Click(&Dialog_FileDialog,
                                          ProgramScript::ItemNamed(&Dialog_FileDialog, "Create"));
            })
      .Then("three sweeps started",
            [&] {
              if (!ProgramScript::DataFileOpen()) return false;
              EXPECT_NE(qm::test::MakeFirstSequenceSteps(3, 20e-6, {0.01, 0.01, 0.01}, 0.5),
                        nullptr);
              return ProgramScript::Click(&Dialog_ControlDialog,
                                          ProgramScript::ItemNamed(&Dialog_ControlDialog, "PG1"));
            })
      .UntilTheSeriesEnds()
      .Then("every writer refused at every name of the set's and the held files", [&] {
        // The held files stand: the configuration and the solution base are stored once.
        EXPECT_TRUE(StoreSettings_SetupProcs(false, false));
        AnswerSave(Text(Settings_Setup.SolBaseFile));
        EXPECT_TRUE(Save_SolFile());
        Edit_SolutionDialog();
        EXPECT_NE(qm::solution_dialog::Shown(), nullptr);
        if (EquationsHandle_Parser == nullptr)
          EquationsHandle_Parser = Create_Buffer("ParserEquations", 3);

        const std::string dat = Text(State_StimBase.CurrTree->DataFilePath);
        const std::string base = dat.substr(0, dat.size() - 4);
        std::vector<Target> targets;
        for (const char* ext : {".dat", ".pul", ".pgf", ".amp", ".sol", ".onl"})
          if (fs::exists(base + ext)) targets.push_back({base + ext, "is the open data set's"});
        EXPECT_GE(targets.size(), 2u) << "the set's files beside " << dat;
        // (A held file's name may be the default folder's: its full name is spelled here.)
        const auto full = [](const std::string& p) { return qm::ResolvePath(p.c_str(), int(p.size()) - 1); };
        targets.push_back({full(Text(Settings_Setup.PgfFile)), "is the sequence pool file"});
        targets.push_back({full(Text(SettingsFile_StimBase)), "is the configuration file"});
        targets.push_back({full(Text(Settings_Setup.SolBaseFile)), "is the solution base file"});
        std::vector<std::string> watched;
        for (const Target& t : targets) {
          EXPECT_TRUE(fs::exists(t.path)) << t.path;
          watched.push_back(t.path);
        }
        const auto before = Bytes(watched);

        int cases = 0, k = 0;
        for (const Writer& w : Writers()) {
          for (const Target& t : targets) {
            const std::string name = fs::path(t.path).filename().string();
            const bool named = w.extension.empty() || Extension(name) == w.extension;
            // The pool's own file is its own under every name.
            const bool own = (w.name.starts_with("sequence pool") &&
                              t.cause == "is the sequence pool file") ||
                             (w.name.starts_with("solution base") &&
                              t.cause == "is the solution base file") ||
                             (w.name.starts_with("configuration") &&
                              t.cause == "is the configuration file");
            if (own) continue;
            struct Spelling {
              std::string path, cause;
              std::function<void()> make, remove;
            };
            std::vector<Spelling> spellings;
            const std::string folder = fs::path(t.path).parent_path().string();
            const std::string linkedFolder = elsewhere + "/folder" + std::to_string(++k);
            EXPECT_EQ(::symlink(folder.c_str(), linkedFolder.c_str()), 0);
            if (named) {
              const std::string parent = fs::path(folder).filename().string();
              for (const std::string& p :
                   {t.path, folder + "/./" + name, folder + "/../" + parent + "/" + name,
                    folder + "//" + name, linkedFolder + "/" + name})
                spellings.push_back({p, t.cause, nullptr, nullptr});
            }
            const std::string ext = w.extension.empty() ? ".txt" : w.extension;
            const std::string link = elsewhere + "/link" + std::to_string(++k) + ext;
            spellings.push_back({link, "is a symbolic link, not a plain file of its own",
                                 [&] { EXPECT_EQ(::symlink(t.path.c_str(), link.c_str()), 0); },
                                 [&] { ::unlink(link.c_str()); }});
            const std::string hard = elsewhere + "/hard" + std::to_string(++k) + ext;
            spellings.push_back({hard, "has 2 names (hard links)",
                                 [&] { EXPECT_EQ(::link(t.path.c_str(), hard.c_str()), 0); },
                                 [&] { ::unlink(hard.c_str()); }});
            for (const Spelling& s : spellings) {
              SCOPED_TRACE(w.name + " onto " + s.path + " (" + t.path + ")");
              if (s.make) s.make();
              const Said said;
              w.write(s.path);
              ++cases;
              EXPECT_TRUE(said.Has("\"" + s.path + "\" " + s.cause)) << said.All();
              EXPECT_EQ(said.Asked(), "");
              EXPECT_EQ(pf::PendingAnswers(), 0u);
              while (pf::PendingAnswers() > 0) {
                pf::PromptKind kind;
                pf::NextAnswerKind(kind);
                pf::ScriptedAnswer a;
                pf::TakeAnswer(kind, a);
              }
              if (s.remove) s.remove();
              EXPECT_EQ(Bytes(watched), before);
            }
          }
        }
        // A picture is refused as well: the window stays on the screen.
        for (const Target& t : targets) {
          GraphWindow g = Dialog_ControlDialog.GraphWin;
          char path[257] = {};
          Put(path, fs::path(t.path).parent_path().string() + "/./" +
                        fs::path(t.path).filename().string());
          SetOutputDevice_Graphics(g, 2, path, 256);
          EXPECT_EQ(GetOutputDevice_Graphics(g), 0) << path;
          EXPECT_EQ(qm::PictureFileResult(), NotOwnFile_IOBase) << path;
          SetOutputDevice_Graphics(g, 0, nullptr, -1);
          ++cases;
        }
        EXPECT_EQ(Bytes(watched), before);
        EXPECT_GT(cases, 150);

        // A plain name of its own is written; the pool saves into its own file.
        for (const Writer& w : Writers()) {
          SCOPED_TRACE(w.name);
          const std::string fresh =
              elsewhere + "/fresh" + std::to_string(++k) + (w.extension.empty() ? ".txt" : w.extension);
          if (w.name.starts_with("analysis")) continue;  // a first start's methods are not saved
          w.write(fresh);
          EXPECT_TRUE(fs::exists(fresh));
        }
        EXPECT_TRUE(Save_PgfPool());
        EXPECT_EQ(Bytes({dat}).at(dat), before.at(dat));
        if (!::testing::Test::HasFailure()) qm::test::WriteFileBytes(elsewhere + "/table-ok", dat);
        std::fflush(nullptr);
        ::kill(::getpid(), SIGKILL);
        return true;
      });
  ASSERT_TRUE(run.Run(home)) << run.Failed() << "\n" << ProgramScript::Prompts();
}

TEST_F(UserFilesTest, NoFileTheUserNamesReplacesTheRecordingOrAFileTheProgramHolds) {
  const int status = InChild([&] { RecordReferAndDie(home, elsewhere.path()); });
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_TRUE(fs::exists(elsewhere.file("table-ok"))) << "a case failed in the program's run";
  const std::string dat = ReadFileBytes(elsewhere.file("table-ok"));
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string read = ReadBack(dat.substr(0, dat.size() - 4));
  size_t sweeps = 0;
  for (size_t at = read.find("sweep\t"); at != std::string::npos; at = read.find("sweep\t", at + 1))
    ++sweeps;
  EXPECT_EQ(sweeps, 3u) << read;
  EXPECT_EQ(read.find("problem"), std::string::npos) << read;
}

}  // namespace
