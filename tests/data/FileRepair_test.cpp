// Damaged and cut data file sets: read-only opening changes no byte, a data tree cut at an
// append is repaired without losing a complete sweep, other damage of the data tree must be
// agreed to before the set is changed, and a set whose other trees lost records is not changed.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DataSetRig.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class FileRepairTest : public qm::test::DataSetRig {
 protected:
  void TearDown() override {
    qm::platform::ResetFileCalls();
    DataSetRig::TearDown();
  }
  // The names of the files that differ between two states of the folder.
  static std::vector<std::string> Changed(const std::map<std::string, std::string>& a,
                                          const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : a)
      if (!b.count(name) || b.at(name) != bytes) out.push_back(name);
    for (const auto& [name, bytes] : b)
      if (!a.count(name)) out.push_back(name);
    return out;
  }
  // One group: series 1 of 10 sweeps, series 2 of 3; the positions of the records' child counts
  // in the ".pul" file are kept by name.
  void MakeSet(bool bundle) {
    Settings_Setup.UseBundle = false;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int i = 1; i <= 13; ++i) AcquireSweep(i == 1 || i == 11, 100, i);
    for (double t : {1.0, 2.0, 3.0, 4.0, 5.0}) {
      auto* m = static_cast<MarkerRecord*>(Create_Tree(Set().MarkerTree, Set().MarkerRoot));
      m->Time = t;
    }
    DoUpdate_FileIO();
    void* group = Get_Tree(Set().DataRoot, 1);
    void* series1 = Get_Tree(group, 1);
    auto countAt = [](void* node, int level) {
      return qm::NodeHeader(node)->FilePosition + FileSizes_PulsedFile[level];
    };
    at["root"] = countAt(Set().DataRoot, 0);
    at["group"] = countAt(group, 1);
    at["series"] = countAt(series1, 2);
    at["trace"] = countAt(Get_Tree(Get_Tree(series1, 5), 1), 4);
    Settings_Setup.UseBundle = bundle;
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = true;
  }
  void PutInt32(const std::string& path, int64_t offset, int32_t value) {
    std::string b = ReadFileBytes(path);
    ASSERT_LE(offset + 4, int64_t(b.size()));
    std::memcpy(b.data() + offset, &value, 4);
    WriteFileBytes(path, b);
  }
  // Every shown trace holds complete samples of one recorded sweep; gives the sweeps' seeds.
  std::multiset<int> ShownSweeps() {
    std::multiset<int> seeds;
    BufferHandle heap = Create_Buffer("Shown", 2);
    for (SweepRecord* w : Sweeps()) {
      EXPECT_EQ(Entries_Tree(w), 2);
      int seed = -1;
      for (int k = 0; k < Entries_Tree(w); ++k) {
        auto* t = static_cast<TraceRecord*>(Get_Tree(w, k + 1));
        t->DataBuffer = nullptr;
        EXPECT_EQ(t->DataPoints, 100);
        if (!LoadRawTrace_DataFile(w, t, heap, 100, 0, true, false)) {
          ADD_FAILURE() << "trace not loadable";
          continue;
        }
        auto* f = static_cast<float*>(t->DataBuffer);
        int s = 1;
        while (s <= 13 && Sample(s, k, 0) != f[0]) ++s;
        for (int32_t i = 0; i < 100 && s <= 13; ++i)
          if (f[i] != Sample(s, k, i)) s = 99;
        EXPECT_LE(s, 13) << "samples of no recorded sweep";
        if (k == 0) seed = s;
        DeallocateTrace_DataFile(t);
      }
      seeds.insert(seed);
    }
    Delete_Buffer(heap);
    return seeds;
  }
  std::map<std::string, int64_t> at;
};

TEST_F(FileRepairTest, DamagedCountsOpenReadOnlyAndChangeNothingUnlessTheUserAgrees) {
  struct Case {
    const char* record;
    int32_t value;
  } cases[] = {{"group", -1},          {"trace", -1},      {"series", 0x7FFFFFFF},
               {"series", 1 << 28},    {"series", 1000000}, {"series", 65536}};
  int n = 0;
  for (const Case& c : cases) {
    Use("damaged" + std::to_string(++n));
    MakeSet(false);
    PutInt32(base + ".pul", at[c.record], c.value);
    const auto files = Folder();
    const std::string what = std::string(c.record) + " " + std::to_string(c.value);

    qm::console_record::Clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << what;
    EXPECT_TRUE(AnyLineHas("\"damaged" + std::to_string(n) + ".pul\" is damaged: record")) << what;
    const std::multiset<int> shown = ShownSweeps();
    CloseFiles_FileIO(true);
    EXPECT_EQ(Changed(Folder(), files), std::vector<std::string>{}) << what;

    // Modification without anyone to agree: refused, nothing written.
    qm::console_record::Clear();
    EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true)) << what;
    EXPECT_TRUE(AnyLineHas("cannot be opened for modification")) << what;
    CloseFiles_FileIO(true);
    EXPECT_EQ(Changed(Folder(), files), std::vector<std::string>{}) << what;

    // The user agrees: the damaged file is kept aside, and every sample shown stays.
    State_StimBase.ShowAlerts = true;
    qm::ScriptChoiceAnswer(3);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << what;
    EXPECT_TRUE(Set().Writable) << what;
    EXPECT_EQ(ReadFileBytes(base + ".pul.damaged"), files.at("damaged" + std::to_string(n) + ".pul"));
    CloseFiles_FileIO(true);
    State_StimBase.ShowAlerts = false;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << what << qm::console_record::Text();
    EXPECT_EQ(ShownSweeps(), shown) << what;
    CloseFiles_FileIO(false);
  }
}

// A bundle whose damaged data tree shows no sweep at all cannot be taken apart for
// modification (an empty data tree writes no tree files). The agreed modification is then
// refused and the bundle keeps its items, instead of losing every tree behind its samples to
// the cut that follows un-bundling while its header still names them.
TEST_F(FileRepairTest, ABundleShowingNoSweepKeepsItsTreesWhenModificationIsAgreed) {
  MakeSet(true);
  const std::string dat = base + ".dat";
  int32_t pulStart = 0;
  std::memcpy(&pulStart, ReadFileBytes(dat).data() + 80, 4);
  PutInt32(dat, pulStart + at["root"], 0x7FFFFFFF);
  const std::string bundle = ReadFileBytes(dat);

  State_StimBase.ShowAlerts = true;
  qm::ScriptChoiceAnswer(3);  // "Modify"
  qm::ScriptChoiceAnswer(3);  // the refusal's "OK"
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true) && Set().Writable);
  EXPECT_TRUE(AnyLineHas("could not un-bundle"));
  CloseFiles_FileIO(true);
  State_StimBase.ShowAlerts = false;
  EXPECT_TRUE(ReadFileBytes(dat) == bundle);

  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(Entries_Tree(Set().MarkerRoot), 5);
}

TEST_F(FileRepairTest, ATreeFileCutAnywhereInAnAppendKeepsExactlyTheSweepsBefore) {
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  for (int i = 1; i <= 4; ++i) AcquireSweep(i == 1, 100, i);
  const std::string pul = base + ".pul";
  const std::string before = ReadFileBytes(pul);
  AcquireSweep(false, 100, 5);
  const std::string after = ReadFileBytes(pul);
  CloseFiles_FileIO(false);
  ASSERT_GT(after.size(), before.size());
  const std::string dat = ReadFileBytes(base + ".dat");
  for (size_t cut = before.size(); cut < after.size(); cut += 4) {
    WriteFileBytes(pul, after.substr(0, cut));
    const auto files = Folder();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << cut;
    EXPECT_EQ(ShownSweeps(), (std::multiset<int>{1, 2, 3, 4})) << cut;
    CloseFiles_FileIO(true);
    EXPECT_EQ(Changed(Folder(), files), std::vector<std::string>{}) << cut;
  }
  // Modified and closed: the fifth sweep's samples stay in the data file, a new sweep goes
  // behind them, and the repaired tree replaced the cut one.
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  AcquireSweep(false, 100, 6);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(base + ".dat").substr(0, dat.size()).substr(256), dat.substr(256));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(ShownSweeps(), (std::multiset<int>{1, 2, 3, 4, 6}));
}

TEST_F(FileRepairTest, ASetWhoseLastAppendFailedOnAFullDiskOpensReadOnly) {
  namespace pf = qm::platform;
  Settings_Setup.UseBundle = false;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  for (int i = 1; i <= 3; ++i) AcquireSweep(i == 1, 100, i);
  pf::FailFileCall(pf::FileCall::Write, 3, ENOSPC, true);
  {
    ::testing::TestPartResultArray ignored;
    ::testing::ScopedFakeTestPartResultReporter quiet(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &ignored);
    AcquireSweep(false, 100, 4);
  }
  EXPECT_TRUE(AnyLineHas("disk full") || AnyLineHas("Disk full") || AnyLineHas("DISK IS FULL"))
      << qm::console_record::Text();
  CloseFiles_FileIO(false);  // as a crash: nothing more reaches the disk
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  std::multiset<int> shown = ShownSweeps();
  EXPECT_GE(shown.size(), 3u);
  for (int s : {1, 2, 3}) EXPECT_EQ(shown.count(s), 1u);
  EXPECT_EQ(pf::FileCallCount(pf::FileCall::Write), 0);
}

TEST_F(FileRepairTest, ADamagedBundleItemIsKeptAndNamed) {
  MakeSet(true);
  std::string b = ReadFileBytes(base + ".dat");
  ASSERT_EQ(b.substr(0, 4), "DAT2");
  const int32_t past = int32_t(b.size()) + 100;
  std::memcpy(b.data() + 64 + 16 * 7, &past, 4);  // item 7, the markers
  WriteFileBytes(base + ".dat", b);
  const auto files = Folder();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_TRUE(AnyLineHas("The Marker tree of \"cell.dat\" (bundle item 7, .mrk) is damaged: it "
                         "reaches past the file's end; its markers are missing."));
  EXPECT_EQ(SweepCount(), 13);
  CloseFiles_FileIO(true);
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  CloseFiles_FileIO(true);
  EXPECT_EQ(Changed(Folder(), files), std::vector<std::string>{});
}

// A data file that ends before samples its trees list (a power cut while a rebuilt file took
// the old one's place, a disk that lost the last writes) opens with every sweep whose samples
// it holds; the others are left out as damage, and new sweeps go behind what the file holds.
TEST_F(FileRepairTest, ADataFileCutBeforeListedSamplesShowsTheSweepsItHolds) {
  MakeSet(false);
  const std::string dat = base + ".dat";
  const std::string whole = ReadFileBytes(dat);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  std::vector<int64_t> ends;  // where each sweep's samples end, in recording order
  for (SweepRecord* w : Sweeps()) {
    int64_t end = 0;
    for (void* r : Children(w)) end = std::max(end, qm::TraceExtent(*static_cast<TraceRecord*>(r)));
    ends.push_back(end);
  }
  CloseFiles_FileIO(false);
  ASSERT_EQ(ends.size(), 13u);
  ASSERT_EQ(ends.back(), int64_t(whole.size()));
  for (int64_t cut : {ends[12] - 2, ends[11], ends[11] - 200, ends[9] + 1, ends[0] + 7}) {
    WriteFileBytes(dat, whole.substr(0, size_t(cut)));
    std::multiset<int> expected;
    for (int i = 0; i < 13; ++i)
      if (ends[size_t(i)] <= cut) expected.insert(i + 1);
    const auto files = Folder();
    qm::console_record::Clear();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << cut << qm::console_record::Text();
    EXPECT_TRUE(AnyLineHas("ends before the samples of " + std::to_string(13 - expected.size()) +
                           " sweep(s)"))
        << cut << qm::console_record::Text();
    EXPECT_EQ(ShownSweeps(), expected) << cut;
    CloseFiles_FileIO(true);
    EXPECT_EQ(Changed(Folder(), files), std::vector<std::string>{}) << cut;
  }
  // Agreed to modify: the listing is kept aside, a new sweep goes behind the bytes held.
  const int64_t cut = ends[9] + 1;
  WriteFileBytes(dat, whole.substr(0, size_t(cut)));
  const std::string pul = ReadFileBytes(base + ".pul");
  State_StimBase.ShowAlerts = true;
  qm::ScriptChoiceAnswer(3);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  State_StimBase.ShowAlerts = false;
  ASSERT_TRUE(Set().Writable);
  EXPECT_EQ(ReadFileBytes(base + ".pul.damaged"), pul);
  AcquireSweep(true, 100, 14);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(dat).substr(256, size_t(cut) - 256), whole.substr(256, size_t(cut) - 256));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 11);
  EXPECT_FALSE(AnyLineHas("Illegal write position"));
}

// A program killed during the first sweep of a new file leaves samples but no tree file yet.
// The file opens as an empty one that keeps those samples, and takes new sweeps behind them.
TEST_F(FileRepairTest, SamplesWithoutTreeFilesOpenAsAnEmptyFileThatKeepsThem) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  State_StimBase.StoreData = false;  // killed before its trees were written
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(false);
  const std::string dat = ReadFileBytes(base + ".dat");
  ASSERT_EQ(dat.size(), 256u + 400u);
  ASSERT_FALSE(Exists(base + ".pul"));
  const auto files = Folder();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 0);
  EXPECT_TRUE(AnyLineHas("400 bytes of samples that no tree lists are kept"))
      << qm::console_record::Text();
  CloseFiles_FileIO(true);
  EXPECT_EQ(Changed(Folder(), files), std::vector<std::string>{});
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  ASSERT_TRUE(Set().Writable);
  AcquireSweep(true, 100, 2);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(base + ".dat").substr(256, 400), dat.substr(256));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(ShownSweeps(), (std::multiset<int>{2}));
  EXPECT_FALSE(AnyLineHas("Illegal write position"));
}

TEST_F(FileRepairTest, AHeaderWithoutSweepsOpensAsAnEmptyFile) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  const std::string header = ReadFileBytes(base + ".dat");
  ASSERT_EQ(header.size(), 256u);
  CloseFiles_FileIO(true);
  WriteFileBytes(base + ".dat", header);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(SweepCount(), 0);
  CloseFiles_FileIO(true);
  EXPECT_EQ(ReadFileBytes(base + ".dat"), header);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  AcquireSweep(true, 100, 1);
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_EQ(ShownSweeps(), (std::multiset<int>{1}));
}

}  // namespace
