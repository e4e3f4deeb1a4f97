// A file goes under one of a data set's names only where the name is free or over the set's own
// file there, decided in the step that puts it there: a file that a partner or the user puts
// under the name at any moment before is kept whole under a name of its own and told, never
// written over or deleted, and a stop of the program at any step loses none of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Alert.h"
#include "DataSetRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "KillAtFileCall.h"
#include "Stim.h"
#include "TermIO.h"

namespace {

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

// A partner beside the recorder: whenever one of the set's names is free, it saves a file of
// its own there (never deleting or writing over), each with bytes of its own, and notes them
// in its log outside the folder.
struct Partner {
  static inline std::string base, log;
  static inline int saved = 0;
  static void Save() {
    for (const char* ext : {".pgf", ".pul", ".mrk", ".onl", ".txt", ".sol", ".mth"}) {
      const std::string path = base + ext;
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) continue;
      const std::string bytes = "partner file " + std::to_string(::getpid()) + "-" +
                                std::to_string(++saved) + " " + ext + "\n";
      (void)!::write(fd, bytes.data(), bytes.size());
      ::close(fd);
      const int l = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      (void)!::write(l, bytes.data(), bytes.size());
      ::close(l);
    }
  }
  // Before every call that changes a name, as the partner's timing would have it at worst.
  static void Watch(pf::FileCall kind) {
    if (kind == pf::FileCall::Rename || kind == pf::FileCall::Exchange ||
        kind == pf::FileCall::Link || kind == pf::FileCall::Remove)
      Save();
  }
};

class SetPlacementTest : public qm::test::DataSetRig {
 protected:
  void TearDown() override {
    pf::WatchFileCalls(nullptr);
    pf::ResetFileCalls();
    DataSetRig::TearDown();
    Settings_Setup.UseBundle = true;
  }
  void AddStimulation(const std::string& name) {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, name.c_str());
  }
  // A series of two sweeps naming a new stimulation.
  void RecordSeries(int n) {
    AddStimulation("S" + std::to_string(n));
    const int32_t stim = Entries_Tree(Set().StimRoot);
    AcquireSweep(true, 200, 10 * n + 1, stim);
    AcquireSweep(false, 200, 10 * n + 2, stim);
  }
  static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  // The partner's files, each with its bytes, as its log lists them.
  std::vector<std::string> PartnerFiles() {
    std::vector<std::string> files;
    const std::string log = ReadFileBytes(Partner::log);
    for (size_t at = 0; at < log.size();) {
      const size_t end = log.find('\n', at);
      files.push_back(log.substr(at, end - at + 1));
      at = end + 1;
    }
    return files;
  }
  // Those whose bytes are in no file of the folder.
  std::vector<std::string> LostPartnerFiles() {
    const auto folder = Folder();
    std::vector<std::string> lost;
    for (const std::string& bytes : PartnerFiles())
      if (std::none_of(folder.begin(), folder.end(),
                       [&](const auto& f) { return f.second == bytes; }))
        lost.push_back(bytes);
    return lost;
  }
  // The files kept aside beside the set at `base`.
  size_t KeptFiles() {
    size_t n = 0;
    for (const auto& [name, bytes] : Folder()) n += name.rfind(Name(base) + "-kept-", 0) == 0;
    return n;
  }
  bool AnyFailureSince(size_t mark, std::string& text) {
    const auto& record = qm::AlertRecord();
    for (size_t i = mark; i < record.size(); ++i)
      if (record[i].kind == qm::AlertKind::Failure) text += record[i].text + "\n";
    return !text.empty();
  }
};

// The placement itself, for what may stand under the name (nothing, the set's own file, another
// file, a link) and for a file system that exchanges no names or gives a file one name only:
// the new file always ends under the name; the set's own file there goes; another file or a
// link is kept whole under "-kept-1" and told; no work file is left.
TEST_F(SetPlacementTest, AFileTakesASetNameOnlyWhereItIsFreeOrOverTheSetsOwn) {
  enum class There { Nothing, Own, Another, Link };
  enum class FileSystem { Exchanges, NoExchange, OneNamePerFile };
  int n = 0;
  for (const There there : {There::Nothing, There::Own, There::Another, There::Link})
    for (const FileSystem fs :
         {FileSystem::Exchanges, FileSystem::NoExchange, FileSystem::OneNamePerFile}) {
      SCOPED_TRACE(testing::Message() << "there " << int(there) << ", file system " << int(fs));
      Use("p" + std::to_string(++n));
      Settings_Setup.UseBundle = false;
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
      RecordSeries(1);
      // The set's own stimulus tree stands under ".pgf"; ".sol" is free for the others.
      const std::string to = base + (there == There::Own ? ".pgf" : ".sol");
      const std::string elsewhere = dir.file("elsewhere" + std::to_string(n));
      WriteFileBytes(elsewhere, "a file elsewhere");
      if (there == There::Another) WriteFileBytes(to, "another's file");
      if (there == There::Link) std::filesystem::create_symlink(elsewhere, to);
      const std::string work = dir.file(".work" + std::to_string(n));
      WriteFileBytes(work, "the set's new file");
      if (fs == FileSystem::NoExchange) pf::FailFileCall(pf::FileCall::Exchange, 1, EINVAL, true);
      if (fs == FileSystem::OneNamePerFile) pf::FailFileCall(pf::FileCall::Link, 1, EPERM, true);
      qm::console_record::Clear();

      EXPECT_TRUE(qm::PlaceSetFile_FileIO(qm::OsPathOf(work), to)) << strerror(errno);
      pf::ResetFileCalls();
      EXPECT_EQ(ReadFileBytes(to), "the set's new file");
      EXPECT_FALSE(std::filesystem::exists(work));
      const std::string kept = base + "-kept-1" + to.substr(to.rfind('.'));
      if (there == There::Another || there == There::Link) {
        EXPECT_TRUE(std::filesystem::is_symlink(kept) == (there == There::Link));
        EXPECT_EQ(ReadFileBytes(kept), there == There::Link ? "a file elsewhere" : "another's file");
        EXPECT_TRUE(AnyLineHas("\"" + Name(to) + "\" beside the data file \"" + Name(base) +
                               ".dat\" is not the data set's own: it is kept as \"" +
                               Name(kept) + "\"."))
            << qm::console_record::Text();
      }
      EXPECT_EQ(KeptFiles(), there == There::Another || there == There::Link ? 1u : 0u);
      EXPECT_EQ(ReadFileBytes(elsewhere), "a file elsewhere");
      CloseFiles_FileIO(false);
    }
}

// A partner saves a file under every free name of the set before each step that changes a name
// (taking strays aside, ready trees, stores, the record, bundling, giving names back), over
// rounds of an opening for modification, a series, a store of the trees as separate files and
// a bundling close: none of its files is lost, and the set holds every series.
TEST_F(SetPlacementTest, APartnerSavingUnderTheSetsFreeNamesLosesNoFile) {
  Use("k");
  Partner::base = base;
  Partner::log = dir.path() + "/../" + Name(dir.path()) + "-partner.log";
  std::filesystem::remove(Partner::log);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  RecordSeries(1);
  CloseFiles_FileIO(true);
  pf::WatchFileCalls(Partner::Watch);
  for (int round = 2; round <= 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    RecordSeries(round);
    ASSERT_TRUE(DoStoreTreeFiles_73(false)) << qm::console_record::Text();
    CloseFiles_FileIO(true);
  }
  pf::WatchFileCalls(nullptr);
  EXPECT_GT(PartnerFiles().size(), 20u);
  const std::vector<std::string> lost = LostPartnerFiles();
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << PartnerFiles().size()
                            << " lost, the first: " << (lost.empty() ? "" : lost.front());
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 10);
  CloseFiles_FileIO(false);
  std::filesystem::remove(Partner::log);
}

// A stop of the program at any name change or removal of a store that puts the trees in place
// while the partner saves under the free names loses none of the partner's files, and the set
// opens with the series it held before or with the new one too.
TEST_F(SetPlacementTest, AKillAtAnyStepOfAPlacementLosesNoPartnerFile) {
  Use("made");
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  RecordSeries(1);
  CloseFiles_FileIO(true);
  const std::string made = base;
  const auto prepare = [&](pf::FileCall kind, int64_t n) {
    Use("kill" + std::to_string(int(kind)) + "-" + std::to_string(n));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("made.", 0) == 0)
        std::filesystem::copy_file(e.path(), base + e.path().extension().string());
    Partner::base = base;
    Partner::log = dir.path() + "/../" + Name(dir.path()) + "-" + Name(base) + ".log";
    std::filesystem::remove(Partner::log);
  };
  static int64_t killAt = 0, seen = 0;
  static pf::FileCall killKind = pf::FileCall::Rename;
  const auto work = [&] {
    seen = 0;
    killAt = qm::test::kill_at::at;
    killKind = qm::test::kill_at::kind;
    if (!OpenFiles_FileIO(true, false, 4, true)) return 3;
    RecordSeries(2);
    pf::WatchFileCalls([](pf::FileCall kind) {
      Partner::Watch(kind);
      if (kind == killKind && ++seen == killAt) _exit(0);
    });
    CloseFiles_FileIO(true);
    return qm::test::kWorkDone;
  };
  const auto check = [&](int) {
    const std::vector<std::string> lost = LostPartnerFiles();
    EXPECT_TRUE(lost.empty()) << lost.size() << " lost, the first: "
                              << (lost.empty() ? "" : lost.front());
    qm::console_record::Clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
    const int32_t sweeps = SweepCount();
    EXPECT_TRUE(sweeps == 2 || sweeps == 4) << sweeps;
    CloseFiles_FileIO(false);
    std::filesystem::remove(Partner::log);
  };
  qm::test::KillAtEachFileCall({pf::FileCall::Rename, pf::FileCall::Exchange,
                                pf::FileCall::Link, pf::FileCall::Remove},
                               0, prepare, work, check);
}

// Another set's data tree saved under the set's ready name while it is open is kept aside by
// the close, which stores the set whole: what it tells is a notice, no failure.
TEST_F(SetPlacementTest, ACloseThatKeepsAnotherSetsReadyTreeAsideStoresAndFailsNothing) {
  Use("other");
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  RecordSeries(1);
  CloseFiles_FileIO(true);
  const std::string otherTree = ReadFileBytes(base + ".pul");
  Use("k");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  RecordSeries(1);
  RecordSeries(2);
  WriteFileBytes(base + ".pu1", otherTree);
  const size_t mark = qm::AlertRecord().size();
  CloseFiles_FileIO(true);
  std::string failures;
  EXPECT_FALSE(AnyFailureSince(mark, failures)) << failures;
  EXPECT_EQ(qm::CloseFailure_FileIO(), "");
  EXPECT_EQ(ReadFileBytes(base + "-kept-1.pu1"), otherTree);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 4);
  CloseFiles_FileIO(false);
}

// The set's record names only strays that still stand where it says: those the user deleted
// after the set kept them aside are forgotten at the close. A stray that is a link is kept
// aside as the link and gets its name back where the set leaves the name.
TEST_F(SetPlacementTest, TheRecordForgetsDeletedStraysAndALinkGetsItsNameBack) {
  Use("k");
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  RecordSeries(1);
  CloseFiles_FileIO(true);
  const std::string target = dir.file("marks elsewhere");
  WriteFileBytes(target, "the user's markers");
  std::filesystem::create_symlink(target, base + ".mrk");
  WriteFileBytes(base + ".pgf", "the user's stimuli");
  WriteFileBytes(base + ".sol", "the user's solutions");

  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  RecordSeries(2);
  ASSERT_TRUE(DoStoreTreeFiles_73(false));
  ASSERT_TRUE(std::filesystem::is_symlink(base + "-kept-1.mrk"));
  ASSERT_EQ(ReadFileBytes(base + "-kept-1.pgf"), "the user's stimuli");
  ASSERT_EQ(ReadFileBytes(base + "-kept-1.sol"), "the user's solutions");
  std::filesystem::remove(base + "-kept-1.pgf");
  std::filesystem::remove(base + "-kept-1.sol");
  CloseFiles_FileIO(true);

  // The set stays as separate files, its marker tree under its name: the link stays aside.
  const std::string record = ReadFileBytes(base + ".own");
  for (const char* gone : {"kept .pgf", "kept .sol"})
    EXPECT_EQ(record.find(gone), std::string::npos) << record;
  EXPECT_NE(record.find("kept .mrk 1 "), std::string::npos) << record;
  EXPECT_TRUE(std::filesystem::is_symlink(base + "-kept-1.mrk"));

  // Bundled again, the set leaves every name: the link has its own back, as the link.
  Settings_Setup.UseBundle = true;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  CloseFiles_FileIO(true);
  EXPECT_TRUE(std::filesystem::is_symlink(base + ".mrk"));
  EXPECT_EQ(ReadFileBytes(base + ".mrk"), "the user's markers");
  EXPECT_FALSE(std::filesystem::exists(base + ".sol"));
  EXPECT_EQ(KeptFiles(), 0u);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 4);
  CloseFiles_FileIO(false);
}

}  // namespace
