// A refused or failed opening leaves the program as it was before it: the set that was open
// stays open, or is open again, as it was; without one the program is as after a close, or as
// after a fresh start. The refused file and every file beside it stay byte for byte: no ".bak"
// is made of a file that was not read as a data file, and an earlier one is kept.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Convert8to9.h"
#include "DataSetRig.h"
#include "Stim.h"
#include "StimFile.h"
#include "V8PairRig.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

// What was open before the opening that fails.
enum class Before { Fresh, ReadOnly, Writable };

class FailedOpenTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    InitModule_StimFile();
    InitOldModules_Convert8to9();
  }

  // A data file's signature and 4,092 bytes that are no header.
  static std::string Signed(const char* signature) {
    std::mt19937 random(17);
    std::string bytes(signature);
    while (bytes.size() < 4096) bytes += char(random() & 0xFF);
    return bytes;
  }

  // The files refused below, written beside the set "cell" of two sweeps.
  void WriteRefusedFiles() {
    WriteFileBytes(dir.file("dat1.dat"), Signed("DAT1"));
    WriteFileBytes(dir.file("dat2.dat"), Signed("DAT2"));
    WriteFileBytes(dir.file("dat2.bak"), "an earlier backup\n");
    qm::test::V8Pair old;
    old.AddSequence("IV");
    old.AddSweep(old.AddSeries(old.AddGroup("E1", 3)), 1, 100, false, false, 0);
    old.Write(dir.file("v8"));
    WriteFileBytes(dir.file("v8.bak"), "an earlier backup\n");
    // A bundle of a writer whose header is of the older version, its data tree overwritten:
    // refused for its data tree, which is read before the set open before is closed.
    Use("unread");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, 100, 5);
    CloseFiles_FileIO(true);
    std::string bundle = ReadFileBytes(base + ".dat");
    ASSERT_EQ(bundle.substr(0, 4), "DAT2");
    int32_t start = 0, length = 0;
    std::memcpy(&start, &bundle[64 + 16], 4);  // item 1: the data tree
    std::memcpy(&length, &bundle[64 + 16 + 4], 4);
    ASSERT_GT(length, 0);
    bundle.replace(size_t(start), size_t(length), std::string(size_t(length), '\xEE'));
    bundle[53] = 0;                                  // header generation of an older writer
    std::memset(&bundle[56], 0, 4);                  // header version 0: converted when changed
    WriteFileBytes(base + ".dat", bundle);
    // Refused for modification only once their parts are read: another set's data tree, which
    // lists samples the data file does not hold; a stimulus tree cut short; a bundle beside the
    // sequence pool file, under the name of its stimulus tree.
    Settings_Setup.UseBundle = false;
    Use("bigger");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int i = 0; i < 3; ++i) AcquireSweep(i == 0, 300, 20 + i);
    CloseFiles_FileIO(true);
    Use("foreign");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, 100, 8);
    CloseFiles_FileIO(true);
    WriteFileBytes(base + ".pul", ReadFileBytes(dir.file("bigger.pul")));
    Use("cutpgf");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (const char* stimulation : {"S1", "S2"}) {
      auto* s = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
      ASSERT_NE(s, nullptr);
      Assign_Strings(s->EntryName, stimulation);
    }
    AcquireSweep(true, 100, 9, 2);
    CloseFiles_FileIO(true);
    const std::string pgf = ReadFileBytes(base + ".pgf");
    WriteFileBytes(base + ".pgf", pgf.substr(0, pgf.size() - 40));
    // A set of separate files whose data file a file of the user's has replaced.
    Use("headless");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, 100, 11);
    CloseFiles_FileIO(true);
    WriteFileBytes(base + ".dat", std::string(3000, 'u'));
    Settings_Setup.UseBundle = true;
    Use("pool");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, 100, 10);
    CloseFiles_FileIO(true);
    WriteFileBytes(base + ".pgf", "the sequence pool in use\n");
  }

  // The set "cell" of two sweeps, left open as `before` says (closed again for Fresh).
  void OpenCell(Before before) {
    Use("cell");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    AcquireSweep(true, 100, 1);
    AcquireSweep(false, 100, 2);
    CloseFiles_FileIO(true);
    if (before == Before::Fresh) {
      DeleteTrees_TreeTools(Set());
      State_StimBase.CurrTree = nullptr;  // as a start finds it: no set, no trees
      return;
    }
    ASSERT_TRUE(OpenFiles_FileIO(true, false, before == Before::Writable ? 4 : 5, true));
  }

  // The names of the files made, changed or gone between two looks at the folder.
  static std::string Changed(const std::map<std::string, std::string>& was,
                             const std::map<std::string, std::string>& now) {
    std::string names;
    std::map<std::string, std::string> all = was;
    all.insert(now.begin(), now.end());
    for (const auto& [name, bytes] : all) {
      const auto a = was.find(name), b = now.find(name);
      if (a == was.end() || b == now.end() || a->second != b->second) names += " " + name;
    }
    return names;
  }

  struct Refused {
    const char* name;
    std::string cause;    // told in the notebook or an alert
  };
  std::vector<Refused> RefusedFiles(FileSelectMode mode) {
    const std::string header = "cannot be opened: its header is damaged or of a version this "
                               "program does not read, and no data tree file";
    return {
        {"missing", mode == 5 ? "File could not be opened: \"missing\"."
                              : "Error opening file (read-write)"},
        {"dat1", "File \"dat1.dat\" " + header + " \"dat1.pul\" stands beside it."},
        {"dat2", "File \"dat2.dat\" " + header + " \"dat2.pul\" stands beside it."},
        {"v8", "The old Brisel data file format is no longer supported"},
        {"unread", "Error reading Pulsed Tree"},
    };
  }
  // Refused only for modification (read-only each opens, its damage named).
  std::vector<Refused> RefusedForModification() {
    const std::string no = "The file cannot be opened for modification";
    return {{"foreign", no},
            {"cutpgf", no},
            {"pool", "is the sequence pool file"},
            {"headless", "is not the data file \"headless.pul\" was written with"}};
  }
};

TEST_F(FailedOpenTest, ARefusedFileLeavesTheProgramAndEveryFileAsTheyWere) {
  WriteRefusedFiles();
  for (const Before before : {Before::Fresh, Before::ReadOnly, Before::Writable}) {
    CloseFiles_FileIO(false);
    if (State_StimBase.CurrTree) DeleteTrees_TreeTools(Set());
    for (const char* extension : {".dat", ".pul", ".pgf", ".amp", ".mth", ".onl", ".mrk"})
      std::remove((dir.file("cell") + extension).c_str());
    OpenCell(before);
    const std::vector<float> samples = before == Before::Fresh ? std::vector<float>{}
                                                                : AllSamples();
    for (const FileSelectMode mode : {FileSelectMode(5), FileSelectMode(4)}) {
      std::vector<Refused> refused = RefusedFiles(mode);
      if (mode == 4)
        for (const Refused& r : RefusedForModification()) refused.push_back(r);
      for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.name) + (mode == 4 ? " MODIFY" : " READ") + ", before: " +
                     std::to_string(int(before)));
        qm::ConsoleAlertLines().clear();
        qm::AlertsShown().clear();
        qm::console_record::Clear();
        const std::map<std::string, std::string> files = Folder();
        qm::test::SetDataFile(dir.file(std::string(r.name) + ".dat"));
        Assign_Strings(Settings_Setup.PgfFile, std::string_view(dir.file("pool.pgf")));
        EXPECT_FALSE(OpenFiles_FileIO(true, false, mode, true));
        Settings_Setup.PgfFile[0] = 0;
        EXPECT_TRUE(AnyLineHas(r.cause)) << qm::console_record::Text();
        // Every file stays as it was: no ".bak" beside a refused file, an earlier one kept, and
        // the set open before is neither closed nor stored on the way.
        EXPECT_EQ(Changed(files, Folder()), "");
        if (before == Before::Fresh) {
          EXPECT_EQ(State_StimBase.CurrTree, nullptr);
          EXPECT_EQ(std::string(Settings_Setup.DataFile), dir.file(std::string(r.name) + ".dat"));
          continue;
        }
        ASSERT_NE(State_StimBase.CurrTree, nullptr);
        ASSERT_TRUE(Set().DataFile.IsOpen);
        EXPECT_EQ(std::string(Set().DataFilePath), dir.file("cell.dat"));
        EXPECT_EQ(Set().Writable, before == Before::Writable);
        EXPECT_EQ(Storing_FileIO(), before == Before::Writable);
        EXPECT_EQ(AllSamples(), samples);
      }
    }
    if (before == Before::Writable) {
      // The set goes on taking sweeps where it was (and is read again by its name).
      AcquireSweep(false, 100, 3);
      qm::test::SetDataFile(dir.file("cell.dat"));
      EXPECT_EQ(qm::test::Reopened().size(), 3u * 2);  // three sweeps of two traces
    }
  }
}

// A file of an older header version is copied to ".bak" when it is opened for modification,
// once its trees were read; the copy holds the file as it was.
TEST_F(FailedOpenTest, AnOlderFileIsCopiedToBakOnceItWasReadAsADataFile) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  std::string bundle = ReadFileBytes(base + ".dat");
  bundle[53] = 0;
  std::memset(&bundle[56], 0, 4);
  WriteFileBytes(base + ".dat", bundle);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  EXPECT_TRUE(qm::Converted_FileIO);
  EXPECT_EQ(ReadFileBytes(base + ".bak"), bundle);
  EXPECT_TRUE(AnyLineHas("Existing file converted and opened read-write: "));
  EXPECT_EQ(SweepCount(), 1);
}

// A data file larger than a data file can be (2 GB) is refused at once, read-only or for
// modification, before any backup of it is begun: the set open before stays open, and nothing
// is written beside the file.
TEST_F(FailedOpenTest, AFileTooLargeIsRefusedBeforeAnyBackup) {
  Use("huge");
  Settings_Setup.UseBundle = false;  // its data tree beside it reads well
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  Settings_Setup.UseBundle = true;
  std::string bundle = ReadFileBytes(base + ".dat");
  bundle[53] = 0;
  std::memset(&bundle[56], 0, 4);  // an older header: a modification would back it up first
  WriteFileBytes(base + ".dat", bundle);
  std::filesystem::resize_file(base + ".dat", (int64_t(5) << 29));  // 2.5 GB, sparse
  OpenCell(Before::Writable);
  for (const FileSelectMode mode : {FileSelectMode(4), FileSelectMode(5)}) {
    SCOPED_TRACE(int(mode));
    qm::console_record::Clear();
    qm::ConsoleAlertLines().clear();
    // Room for the open set's own store, not for a copy of the large file.
    qm::platform::LimitFolderSpace(dir.path(), 64 << 20);
    qm::test::SetDataFile(dir.file("huge.dat"));
    EXPECT_FALSE(OpenFiles_FileIO(true, false, mode, true));
    qm::platform::LimitFolderSpace(dir.path(), -1);
    EXPECT_TRUE(AnyLineHas("\"huge.dat\" cannot be opened: it holds 2684354560 bytes"))
        << qm::console_record::Text();
    EXPECT_FALSE(Exists(dir.file("huge.bak")));
    ASSERT_NE(State_StimBase.CurrTree, nullptr);
    EXPECT_EQ(std::string(Set().DataFilePath), dir.file("cell.dat"));
    EXPECT_TRUE(Storing_FileIO());
  }
}

}  // namespace
