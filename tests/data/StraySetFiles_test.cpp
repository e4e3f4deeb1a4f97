// A file under one of a data set's names that is not the set's own (another set's stimulus tree,
// a sequence pool or notes named like the set) is never lost by opening, storing or closing the
// set: it stays where it is, or it is kept under a name of its own and the user is told where.
#include <gtest/gtest.h>


#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DataSetRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "KillAtFileCall.h"
#include "Stim.h"
#include "TermIO.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class StraySetFilesTest : public qm::test::DataSetRig {
 protected:
  // A closed set `name` with the stimulations S1 .. S3 and one series of two sweeps that name S3,
  // bundled or in separate files.
  void MakeSet(const std::string& name, bool bundle) {
    Use(name);
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    for (int i = 1; i <= 3; ++i) AddStimulation("S" + std::to_string(i));
    AcquireSweep(true, 300, 11, 3);
    AcquireSweep(false, 300, 12, 3);
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = true;
  }
  void AddStimulation(const std::string& name) {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, name.c_str());
  }
  // The stimulus tree of another set, with one stimulation F1 and one sweep naming it.
  std::string ForeignStimulusTree() {
    Use("foreign");
    Settings_Setup.UseBundle = false;
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AddStimulation("F1");
    AcquireSweep(true, 100, 1, 1);
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = true;
    return ReadFileBytes(dir.file("foreign.pgf"));
  }
  // Every sweep of the open set shows a stimulation of its own set (named S...), and the
  // opening found nothing damaged.
  void ExpectOwnStimulations(size_t sweeps) {
    EXPECT_EQ(Sweeps().size(), sweeps);
    for (SweepRecord* w : Sweeps()) {
      auto* stim = static_cast<StimulationRecord*>(Get_Tree(Set().StimRoot, w->StimCount));
      ASSERT_NE(stim, nullptr);
      EXPECT_EQ(stim->EntryName[0], 'S') << stim->EntryName;
    }
    EXPECT_FALSE(AnyLineHas("is not the stimulus tree")) << qm::console_record::Text();
    EXPECT_FALSE(AnyLineHas("cannot be opened for modification")) << qm::console_record::Text();
  }
  static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
};

// Beside a bundle every name of a tree file may hold a stray; beside a set of separate files
// the notebook's (not read while the notebook is not stored with the set) and the analysis
// program's. Each set is opened read-only or for modification (recording a series) and closed
// as a bundle, as separate files, or without a store; then it is read again. Only the strays
// under the names that the set, left as separate files, took (its data tree, stimulus tree and
// markers) stay kept aside; every other one has its name at the end, and the set, read again,
// reads none of them as its own.
TEST_F(StraySetFilesTest, AStrayBesideASetIsNeverWrittenOverOrDeleted) {
  const std::string foreignPgf = ForeignStimulusTree();
  enum class Close { Bundling, Separate, Kill };
  int n = 0;
  for (const bool bundled : {true, false})
    for (const int mode : {5, 4})
      for (const Close close : {Close::Bundling, Close::Separate, Close::Kill}) {
        const bool modify = mode == 4;
        const std::string name = "set" + std::to_string(++n);
        SCOPED_TRACE(name + (bundled ? " bundled" : " separate") +
                     (modify ? ", modified" : ", read") +
                     (close == Close::Bundling   ? ", closed with bundling"
                      : close == Close::Separate ? ", closed without bundling"
                                                 : ", killed"));
        MakeSet(name, bundled);
        std::map<std::string, std::string> strays{
            {".txt", "notes of another day\n"}, {".ana", "analysis program's file"}};
        if (bundled) {
          strays[".pgf"] = foreignPgf;
          for (const char* ext : {".pul", ".amp", ".sol", ".onl", ".mrk", ".mth"})
            strays[ext] = std::string("a stray ") + ext + " file";
        }
        for (const auto& [ext, bytes] : strays) WriteFileBytes(base + ext, bytes);
        const std::string datBefore = ReadFileBytes(base + ".dat");
        qm::ConsoleAlertLines().clear();
        qm::console_record::Clear();

        Settings_Setup.UseBundle = close == Close::Bundling;
        ASSERT_TRUE(OpenFiles_FileIO(true, false, FileSelectMode(mode), true))
            << qm::console_record::Text();
        ExpectOwnStimulations(2);
        if (modify) {
          AddStimulation("S4");
          AcquireSweep(true, 300, 13, 4);
        }
        CloseFiles_FileIO(close != Close::Kill);
        Settings_Setup.UseBundle = true;

        if (!modify) EXPECT_TRUE(ReadFileBytes(base + ".dat") == datBefore);
        for (const auto& [ext, bytes] : strays) {
          SCOPED_TRACE(ext);
          const std::string kept = base + "-kept-1" + ext;
          const bool taken = modify && bundled && close != Close::Bundling &&
                             (ext == ".pgf" || ext == ".pul" || ext == ".mrk");
          if (!taken) {
            EXPECT_FALSE(Exists(kept));
            EXPECT_TRUE(ReadFileBytes(base + ext) == bytes);
          } else {
            // Written as files of their own, the set's trees took the names: each stray was
            // kept under a name of its own first, and the user told where.
            EXPECT_TRUE(ReadFileBytes(kept) == bytes);
            EXPECT_FALSE(ReadFileBytes(base + ext) == bytes);
            EXPECT_TRUE(AnyLineHas("\"" + Name(base) + ext + "\" beside the data file \"" +
                                   Name(base) + ".dat\" is not the data set's own: it is kept "
                                   "as \"" + Name(kept) + "\"."))
                << qm::console_record::Text();
          }
        }
        if (modify && bundled)
          EXPECT_TRUE(AnyLineHas("\"" + Name(base) + "-kept-1.sol\" has its name \"" +
                                 Name(base) + ".sol\" back."))
              << qm::console_record::Text();

        qm::ConsoleAlertLines().clear();
        qm::console_record::Clear();
        ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
        ExpectOwnStimulations(modify ? 3 : 2);
        CloseFiles_FileIO(false);
      }
}

// A program killed at any rename or removal while it takes a bundle apart beside strays,
// records, and bundles it again at the close, loses no stray: each is under its own name or
// under the name it was kept as, whole, and the set opens with its own sweeps and stimulations.
namespace pf = qm::platform;
TEST_F(StraySetFilesTest, AKillAtAnyRenameOrRemovalLosesNoStray) {
  const std::string foreignPgf = ForeignStimulusTree();
  MakeSet("made", true);
  const std::string made = base;
  const std::map<std::string, std::string> strays{
      {".pgf", foreignPgf}, {".pul", "a stray data tree"}, {".txt", "notes of another day\n"}};
  const auto prepare = [&](pf::FileCall kind, int64_t n) {
    Use("kill" + std::to_string(int(kind)) + "-" + std::to_string(n));
    std::filesystem::copy_file(made + ".dat", base + ".dat");
    for (const auto& [ext, bytes] : strays) WriteFileBytes(base + ext, bytes);
  };
  const auto work = [&] {
    qm::test::ArmKill();
    if (!OpenFiles_FileIO(true, false, 4, true)) return 3;
    AddStimulation("S4");
    AcquireSweep(true, 300, 13, 4);
    CloseFiles_FileIO(true);
    return qm::test::kWorkDone;  // opened, recorded and closed without being stopped
  };
  const auto check = [&](int outcome) {
    for (const auto& [ext, bytes] : strays)
      EXPECT_TRUE(ReadFileBytes(base + ext) == bytes ||
                  ReadFileBytes(base + "-kept-1" + ext) == bytes)
          << ext;
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
    const size_t sweeps = Sweeps().size();
    EXPECT_TRUE(sweeps == 2 || sweeps == 3) << sweeps;
    ExpectOwnStimulations(sweeps);
    CloseFiles_FileIO(false);
    if (outcome == qm::test::kWorkDone) {
      for (const auto& [ext, bytes] : strays) EXPECT_TRUE(ReadFileBytes(base + ext) == bytes);
    }
  };
  qm::test::KillAtEachFileCall({pf::FileCall::Rename, pf::FileCall::Remove}, 1, prepare, work,
                               check);
}

// A sequence pool named like a bundled set is the program's: the set is not taken apart over
// it, and nothing of the folder changes; read-only the set opens.
TEST_F(StraySetFilesTest, ASetIsNotOpenedForWritingOverTheSequencePool) {
  const std::string pool = ForeignStimulusTree();
  MakeSet("cell", true);
  WriteFileBytes(base + ".pgf", pool);
  Assign_Strings(Settings_Setup.PgfFile, (base + ".pgf").c_str());
  const auto folder = Folder();
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_TRUE(AnyLineHas("\"cell.pgf\" beside \"cell.dat\" is the sequence pool file, not a "
                         "file of this data set: the set cannot be opened for modification"))
      << qm::console_record::Text();
  EXPECT_TRUE(Folder() == folder);
  qm::ConsoleAlertLines().clear();
  qm::console_record::Clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  ExpectOwnStimulations(2);
  CloseFiles_FileIO(true);
  EXPECT_TRUE(Folder() == folder);
  Settings_Setup.PgfFile[0] = 0;
}

// A new set finds files under its names from before: an empty one (a leftover that could not be
// deleted) goes, every other under a name the set writes is kept under a name of its own, the
// user told, so that the set never reads one as its own, not even after a close before its
// first sweep was stored; the notes, which the set does not write, stay. The strays take their
// names back where the set leaves them.
TEST_F(StraySetFilesTest, ANewSetKeepsTheFilesUnderItsNamesAside) {
  Use("other");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 300, 7);
  AcquireSweep(false, 300, 8);
  Settings_Setup.UseBundle = false;
  CloseFiles_FileIO(true);
  Settings_Setup.UseBundle = true;
  const std::map<std::string, std::string> strays{
      {".pul", ReadFileBytes(base + ".pul")}, {".mrk", ReadFileBytes(base + ".mrk")},
      {".txt", "notes of another day\n"}, {".mth", "a method text\n"}};
  Use("fresh");
  for (const auto& [ext, bytes] : strays) WriteFileBytes(base + ext, bytes);
  WriteFileBytes(base + ".amp", "");

  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  EXPECT_FALSE(Exists(base + ".amp"));
  for (const auto& [ext, bytes] : strays) {
    SCOPED_TRACE(ext);
    if (ext == ".txt") {
      EXPECT_TRUE(ReadFileBytes(base + ext) == bytes);
      continue;
    }
    EXPECT_FALSE(Exists(base + ext));
    EXPECT_TRUE(ReadFileBytes(base + "-kept-1" + ext) == bytes);
    EXPECT_TRUE(AnyLineHas("\"fresh" + ext + "\" beside the data file \"fresh.dat\" is not the "
                           "data set's own: it is kept as \"fresh-kept-1" + ext + "\"."));
  }
  CloseFiles_FileIO(false);  // closed before a sweep was stored
  EXPECT_TRUE(ReadFileBytes(base + "-kept-1.pul") == strays.at(".pul"));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 0);
  AcquireSweep(true, 300, 21);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(SweepCount(), 1);
  CloseFiles_FileIO(false);
  for (const auto& [ext, bytes] : strays) EXPECT_TRUE(ReadFileBytes(base + ext) == bytes) << ext;
}

}  // namespace
