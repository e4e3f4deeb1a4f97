// A label, a comment or a marker that the program calls stored is in the data file's tree files
// at once: a program killed right after the edit leaves it there, read back by the program and
// by a reader of the tree file format written here apart from it. A read-only set refuses the
// edit, and one the disk does not take is refused with its cause and taken back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DataSetRig.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "MarkerProcs.h"
#include "SettingsRecord.h"
#include "StoreEdits.h"

namespace {

namespace pf = qm::platform;

// The records of a tree file in file order, read by its format alone: magic, level count, the
// record size of each level, then pre-order the records, each followed by its child count.
struct FileRecord {
  int32_t level;
  std::string bytes;
};

bool ReadRecords(const std::string& data, size_t& at, int32_t level, const int32_t* sizes,
                 int32_t levels, std::vector<FileRecord>& out) {
  if (at + size_t(sizes[level]) + 4 > data.size()) return false;
  out.push_back({level, data.substr(at, size_t(sizes[level]))});
  at += size_t(sizes[level]);
  int32_t children = 0;
  std::memcpy(&children, data.data() + at, 4);
  at += 4;
  if (level + 1 >= levels) return children == 0;
  for (int32_t i = 0; i < children; ++i)
    if (!ReadRecords(data, at, level + 1, sizes, levels, out)) return false;
  return true;
}

std::vector<FileRecord> TreeFileRecordsIn(const std::string& data) {
  std::vector<FileRecord> out;
  int32_t magic = 0, levels = 0, sizes[8] = {};
  if (data.size() < 8) return out;
  std::memcpy(&magic, data.data(), 4);
  std::memcpy(&levels, data.data() + 4, 4);
  if (magic != 0x54726565 || levels < 1 || levels > 8 || data.size() < 8 + 4 * size_t(levels))
    return out;
  std::memcpy(sizes, data.data() + 8, 4 * size_t(levels));
  size_t at = 8 + 4 * size_t(levels);
  if (!ReadRecords(data, at, 0, sizes, levels, out)) out.clear();
  return out;
}

std::vector<FileRecord> TreeFileRecords(const std::string& path) {
  return TreeFileRecordsIn(qm::test::ReadFileBytes(path));
}

// The n-th record (1-based) of a level holds the text.
bool RecordHolds(const std::vector<FileRecord>& records, int32_t level, int n,
                 const std::string& text) {
  for (const FileRecord& r : records)
    if (r.level == level && --n == 0) return r.bytes.find(text) != std::string::npos;
  return false;
}

// The marker texts of a marker tree file in their order (a marker record begins with its
// time, 8 bytes, then its text of 80).
std::vector<std::string> MarkerTexts(const std::vector<FileRecord>& records) {
  std::vector<std::string> texts;
  for (const FileRecord& r : records)
    if (r.level == 1 && r.bytes.size() >= 88) texts.emplace_back(r.bytes.c_str() + 8);
  return texts;
}

// The marker texts a set holds on the disk: its marker tree file, or the bundle's marker item
// (item 7).
std::vector<std::string> StoredMarkerTexts(const std::string& base) {
  const std::optional<std::string> item =
      qm::test::BundleItemBytes(qm::test::ReadFileBytes(base + ".dat"), 7);
  return MarkerTexts(item ? TreeFileRecordsIn(*item) : TreeFileRecords(base + ".mrk"));
}

// A marker of the set open now, as the program holds it.
struct MarkerShown {
  std::string text;
  MarkerKind kind{};
};
MarkerShown MarkerInMemory(int32_t index) {
  char text[80] = {};
  double time = 0;
  int32_t number = 0;
  MarkerShown m;
  EXPECT_TRUE(GetMarkerInfo_MarkerProcs(index, time, number, m.kind, text)) << index;
  m.text = text;
  return m;
}

// The files in the folder whose names begin with the set's name.
std::vector<std::string> FilesOfTheSet(const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path b(base);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(b.parent_path())) {
    const std::string n = e.path().filename().string();
    const std::string stem = b.filename().string();
    if (n.rfind(stem + ".", 0) == 0 || n.rfind(stem + "-", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class StoreEditsTest : public qm::test::DataSetRig {
 protected:
  void TearDown() override {
    pf::ResetFileCalls();
    DataSetRig::TearDown();
  }
  SeriesRecord* SeriesAt(int32_t n) {
    return static_cast<SeriesRecord*>(Get_Tree(Get_Tree(Set().DataRoot, 1), n));
  }
  // Two series of two and one sweeps.
  void Record() {
    AcquireSweep(true, 200, 1);
    AcquireSweep(false, 200, 2);
    AcquireSweep(true, 200, 3);
  }
  // Sets a text field of a record as the batch commands and windows do: stored, or given its
  // old text back.
  static bool Edit(void* node, char* field, size_t size, const std::string& text,
                   std::string& cause) {
    const std::string before(field, size);
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
    if (StoreRecord_StoreEdits(node, cause)) return true;
    std::memcpy(field, before.data(), size);
    return false;
  }
  // Runs `work` in a child that is killed right after it, as a program killed at that moment:
  // what the work said (empty when all of it was done). The child may end earlier with its own
  // exit status, which fails the test.
  static std::string SaidByAKilledChild(const std::function<std::string()>& work) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe";
      return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const std::string said = work();
      (void)!write(fds[1], said.data(), said.size());
      close(fds[1]);
      kill(getpid(), SIGKILL);
      _exit(6);
    }
    close(fds[1]);
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) said.append(chunk, size_t(n));
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    EXPECT_TRUE(child > 0 && WIFSIGNALED(status)) << WEXITSTATUS(status);
    return said;
  }
};

TEST_F(StoreEditsTest, EditsCalledStoredSurviveAKillRightAfter) {
  enum Start { kRecording, kReopenedSeparate, kReopenedBundle, kNewGroup };
  for (Start start : {kRecording, kReopenedSeparate, kReopenedBundle, kNewGroup}) {
    SCOPED_TRACE(testing::Message() << "start " << int(start));
    Use("k" + std::to_string(int(start)));
    Settings_Setup.UseBundle = start != kReopenedSeparate;
    const std::string said = SaidByAKilledChild([&] {
      if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
      Record();
      if (start == kReopenedSeparate || start == kReopenedBundle) {
        CloseFiles_FileIO(true);
        if (!OpenFiles_FileIO(true, false, 4, true)) _exit(4);
      }
      void* labelled = SeriesAt(1);
      if (start == kNewGroup) {
        if (!NewGroup_FileIO()) _exit(5);
        labelled = Get_Tree(Set().DataRoot, 2);
      }
      std::string cause;
      char error[128] = {};
      int32_t index = 0;
      auto* root = static_cast<RootRecord*>(Set().DataRoot);
      char* label = GetLevel_Tree(labelled) == 1 ? static_cast<GroupRecord*>(labelled)->Label
                                                 : static_cast<SeriesRecord*>(labelled)->Label;
      const bool ok =
          Edit(labelled, label, 32, "kept label", cause) &&
          Edit(root, root->RootText, sizeof root->RootText, "root words", cause) &&
          Edit(SeriesAt(2), SeriesAt(2)->Comment, 80, "comment words", cause) &&
          AddStoredMarker_MarkerProcs(0, 1, 100, "mk1", 2, index, error) &&
          AddStoredMarker_MarkerProcs(0, 2, 50, "mk0", 2, index, error) &&
          AddStoredMarker_MarkerProcs(0, 3, 200, "gone", 3, index, error) &&
          SetStoredMarkerInfo_MarkerProcs(1, 1, "mk1 changed", 10, error) &&
          DeleteStoredMarker_MarkerProcs(2, error);
      return std::string(ok ? "" : cause + error);
    });
    EXPECT_EQ(said, "");

    // The tree files as they lie on the disk, read by their format alone.
    const std::vector<FileRecord> pul = TreeFileRecords(base + ".pul");
    ASSERT_FALSE(pul.empty());
    EXPECT_TRUE(RecordHolds(pul, 0, 1, "root words"));
    EXPECT_TRUE(RecordHolds(pul, start == kNewGroup ? 1 : 2, start == kNewGroup ? 2 : 1,
                            "kept label"));
    EXPECT_TRUE(RecordHolds(pul, 2, 2, "comment words"));
    EXPECT_EQ(MarkerTexts(TreeFileRecords(base + ".mrk")),
              (std::vector<std::string>{"mk0", "mk1 changed"}));

    // The program reads the same.
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
    void* labelled = start == kNewGroup ? Get_Tree(Set().DataRoot, 2) : SeriesAt(1);
    ASSERT_NE(labelled, nullptr);
    EXPECT_STREQ(start == kNewGroup ? static_cast<GroupRecord*>(labelled)->Label
                                    : static_cast<SeriesRecord*>(labelled)->Label,
                 "kept label");
    EXPECT_STREQ(static_cast<RootRecord*>(Set().DataRoot)->RootText, "root words");
    EXPECT_STREQ(SeriesAt(2)->Comment, "comment words");
    ASSERT_EQ(GetEntries_MarkerProcs(), 2);
    EXPECT_EQ(MarkerInMemory(1).text, "mk1 changed");
    CloseFiles_FileIO(false);
  }
}

// The data file removed, or another file put in its place, between two series: a label or a
// marker set next is answered done only once the set is kept under a name of its own with the
// edit in its trees, so that a kill right after loses neither the sweeps told stored nor the
// edit, and the other file stays as it is.
TEST_F(StoreEditsTest, AnEditAfterTheDataFileWentIsDoneOnlyOnceTheSetIsKeptWithIt) {
  for (bool replaced : {false, true})
    for (bool marker : {false, true}) {
      SCOPED_TRACE(testing::Message() << (replaced ? "replaced" : "removed") << ", "
                                      << (marker ? "marker" : "label"));
      const std::string name = std::string(replaced ? "r" : "m") + (marker ? "k" : "l");
      Use(name);
      const std::string other = dir.file("other-" + name + ".dat");
      qm::test::WriteFileBytes(other, std::string(3000, 'o'));
      const std::string said = SaidByAKilledChild([&] {
        if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
        Record();
        const std::string dat = base + ".dat";
        if (replaced ? std::rename(other.c_str(), dat.c_str()) != 0 : std::remove(dat.c_str()) != 0)
          _exit(4);
        std::string cause;
        char error[128] = {};
        int32_t index = 0;
        const bool ok = marker
                            ? AddStoredMarker_MarkerProcs(0, 1, 100, "mk after", 8, index, error)
                            : Edit(SeriesAt(1), SeriesAt(1)->Label, 32, "label after", cause);
        return std::string(ok ? "" : cause + error + ".");
      });
      EXPECT_EQ(said, "");
      const std::string kept = replaced ? base + "-kept-1" : base;
      const qm::test::IndependentSet read = qm::test::ReadSetIndependently(kept);
      EXPECT_EQ(read.error, "");
      EXPECT_EQ(read.sweeps.size(), 3u);
      if (replaced) {
        EXPECT_EQ(qm::test::ReadFileBytes(base + ".dat"), std::string(3000, 'o'));
      }
      if (marker) {
        EXPECT_EQ(MarkerTexts(TreeFileRecords(kept + ".mrk")),
                  (std::vector<std::string>{"mk after"}));
      } else {
        EXPECT_TRUE(RecordHolds(TreeFileRecords(kept + ".pul"), 2, 1, "label after"));
      }
      qm::test::SetDataFile(kept);
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
      EXPECT_EQ(SweepCount(), 3);
      if (!marker) {
        EXPECT_STREQ(SeriesAt(1)->Label, "label after");
      }
      CloseFiles_FileIO(false);
    }
}

TEST_F(StoreEditsTest, ASetOpenedForReadingRefusesEdits) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  Record();
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  ASSERT_FALSE(Set().Writable);
  std::string cause;
  EXPECT_FALSE(Edit(SeriesAt(1), SeriesAt(1)->Label, 32, "new", cause));
  EXPECT_EQ(cause, "the data file is open read-only");
  EXPECT_STRNE(SeriesAt(1)->Label, "new");
  char error[128] = {};
  int32_t index = 0;
  EXPECT_FALSE(AddStoredMarker_MarkerProcs(0, 1, 100, "m", 1, index, error));
  EXPECT_STREQ(error, "Markers: adding failed, file is read-only");
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  CloseFiles_FileIO(false);
  EXPECT_EQ(EditRefusal_StoreEdits(), "no data file is open");
}

// A disk that takes no more writes: every edit is refused with the cause and the file, and
// the program keeps what the disk holds; once the disk takes writes again, so do the edits.
TEST_F(StoreEditsTest, AFullDiskRefusesEditsWithTheCauseAndTakesThemBack) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  Record();
  char error[128] = {};
  int32_t index = 0;
  ASSERT_TRUE(AddStoredMarker_MarkerProcs(0, 1, 100, "before", 6, index, error)) << error;
  ASSERT_TRUE(NewGroup_FileIO());
  auto* group = static_cast<GroupRecord*>(Get_Tree(Set().DataRoot, 2));
  const std::string groupLabel(group->Label);
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);

  std::string cause;
  EXPECT_FALSE(Edit(SeriesAt(1), SeriesAt(1)->Label, 32, "in place", cause));
  EXPECT_NE(cause.find("disk full \"" + base + ".pul\""), std::string::npos) << cause;
  EXPECT_STRNE(SeriesAt(1)->Label, "in place");
  EXPECT_FALSE(RecordHolds(TreeFileRecords(base + ".pul"), 2, 1, "in place"));

  EXPECT_FALSE(AddStoredMarker_MarkerProcs(0, 2, 300, "after", 5, index, error));
  const std::string marker(error);
  EXPECT_EQ(marker.rfind("Markers: not stored, ", 0), 0u) << marker;
  EXPECT_NE(marker.find("disk full \"" + base + ".mrk\""), std::string::npos) << marker;
  EXPECT_EQ(GetEntries_MarkerProcs(), 1);
  // A marker that cannot be stored without it stays.
  EXPECT_FALSE(DeleteStoredMarker_MarkerProcs(0, error));
  EXPECT_EQ(GetEntries_MarkerProcs(), 1);

  EXPECT_FALSE(Edit(group, group->Label, 32, "no room", cause));
  EXPECT_NE(cause.find("disk full"), std::string::npos) << cause;
  EXPECT_EQ(std::string(group->Label), groupLabel);
  EXPECT_EQ(MarkerTexts(TreeFileRecords(base + ".mrk")), std::vector<std::string>{"before"});

  // Writes go through again: so do the edits, and the files hold what the program shows.
  pf::ResetFileCalls();
  EXPECT_TRUE(AddStoredMarker_MarkerProcs(0, 2, 300, "after", 5, index, error)) << error;
  EXPECT_TRUE(Edit(group, group->Label, 32, "room", cause)) << cause;
  EXPECT_TRUE(Edit(SeriesAt(1), SeriesAt(1)->Label, 32, "in place", cause)) << cause;
  EXPECT_EQ(MarkerTexts(TreeFileRecords(base + ".mrk")),
            (std::vector<std::string>{"before", "after"}));
  const std::vector<FileRecord> pul = TreeFileRecords(base + ".pul");
  EXPECT_TRUE(RecordHolds(pul, 1, 2, "room"));
  EXPECT_TRUE(RecordHolds(pul, 2, 1, "in place"));
}

// A marker or an edit told stored before the set's first sweep is on the disk at once: a
// program killed right after leaves a set that opens with it, and a set closed (by itself or
// by the opening of another) is kept with it, not removed as an empty one. Sweeps recorded
// after its reopening join it.
TEST_F(StoreEditsTest, AMarkerOrEditBeforeTheFirstSweepKeepsTheSetWithIt) {
  enum End { kKilled, kAnotherOpened, kClosed };
  for (bool marker : {true, false})
    for (End end : {kKilled, kAnotherOpened, kClosed}) {
      SCOPED_TRACE(testing::Message() << (marker ? "marker" : "root text") << ", end "
                                      << int(end));
      Use(std::string("e") + (marker ? "m" : "t") + std::to_string(int(end)));
      const std::string set = base;
      const std::string said = SaidByAKilledChild([&] {
        if (!OpenFiles_FileIO(true, false, 2, true)) _exit(3);
        std::string cause;
        char error[128] = {};
        int32_t index = 0;
        auto* root = static_cast<RootRecord*>(Set().DataRoot);
        const bool ok = marker ? AddStoredMarker_MarkerProcs(1, 1, 100, "seal", 3, index, error)
                               : Edit(root, root->RootText, sizeof root->RootText,
                                      "cell 1 seal", cause);
        if (!ok) return cause + error;
        if (end == kAnotherOpened) {
          Use("other" + std::to_string(int(marker)));
          if (!OpenFiles_FileIO(true, false, 2, true)) return std::string("no other set");
        }
        if (end == kClosed) CloseFiles_FileIO(true);
        return std::string();
      });
      EXPECT_EQ(said, "");
      ASSERT_TRUE(Exists(set + ".dat"));
      if (marker) {
        EXPECT_EQ(StoredMarkerTexts(set), std::vector<std::string>{"seal"});
      } else if (end == kKilled) {
        EXPECT_TRUE(RecordHolds(TreeFileRecords(set + ".pul"), 0, 1, "cell 1 seal"));
      }

      // The program opens the set with it, and records into it.
      Use(set.substr(set.rfind('/') + 1));
      ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
      if (marker) {
        ASSERT_EQ(GetEntries_MarkerProcs(), 1);
        const MarkerShown m = MarkerInMemory(0);
        EXPECT_EQ(m.text, "seal");
        EXPECT_EQ(int(m.kind), 1);
      } else {
        EXPECT_STREQ(static_cast<RootRecord*>(Set().DataRoot)->RootText, "cell 1 seal");
      }
      AcquireSweep(true, 200, 1);
      CloseFiles_FileIO(true);
      const qm::test::IndependentSet read = qm::test::ReadSetIndependently(set);
      EXPECT_EQ(read.error, "");
      EXPECT_EQ(read.sweeps.size(), 1u);
      if (marker) {
        EXPECT_EQ(StoredMarkerTexts(set), std::vector<std::string>{"seal"});
      }
      EXPECT_EQ(FilesOfTheSet(set), std::vector<std::string>{
                                        set.substr(set.rfind('/') + 1) + ".dat"});
    }
}

// A set that holds nothing of its own at its close is still removed: a new set left as it was
// made, and one whose only sweeps were removed.
TEST_F(StoreEditsTest, ASetThatHoldsNothingIsRemovedAtItsClose) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  CloseFiles_FileIO(true);
  EXPECT_FALSE(Exists(base + ".dat"));
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  AcquireSweep(true, 200, 1);
  ASSERT_TRUE(Remove_FileIO(Get_Tree(Get_Tree(Set().DataRoot, 1), 1), false, true));
  CloseFiles_FileIO(true);
  EXPECT_EQ(FilesOfTheSet(base), std::vector<std::string>{});
}

// Markers deleted, or added before others, are stored by a new marker tree file; the bundle the
// close makes takes its place whatever came before, and the next opening for modification and
// its close find only the set's own files under its names: no kept stranger, no record. A
// marker added behind the others after a deletion is stored as well.
TEST_F(StoreEditsTest, TheMarkerTreeGoesWithTheBundleWhateverEditsCameBefore) {
  enum Change { kDeleted, kOutOfOrder, kBoth };
  for (Change edit : {kDeleted, kOutOfOrder, kBoth}) {
    SCOPED_TRACE(testing::Message() << "edit " << int(edit));
    Use("b" + std::to_string(int(edit)));
    const std::string name = base.substr(base.rfind('/') + 1);
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    Record();
    char error[128] = {};
    int32_t index = 0;
    ASSERT_TRUE(AddStoredMarker_MarkerProcs(0, 1, 200, "later", 5, index, error)) << error;
    if (edit != kDeleted) {
      ASSERT_TRUE(AddStoredMarker_MarkerProcs(0, 2, 100, "earlier", 7, index, error)) << error;
    }
    if (edit != kOutOfOrder) {
      ASSERT_TRUE(AddStoredMarker_MarkerProcs(0, 3, 300, "gone", 4, index, error)) << error;
      ASSERT_TRUE(DeleteStoredMarker_MarkerProcs(GetEntries_MarkerProcs() - 1, error)) << error;
      // One behind all others after a deletion.
      ASSERT_TRUE(AddStoredMarker_MarkerProcs(0, 4, 400, "last", 4, index, error)) << error;
    }
    const std::vector<std::string> kept =
        edit == kDeleted ? std::vector<std::string>{"later", "last"}
        : edit == kOutOfOrder ? std::vector<std::string>{"earlier", "later"}
                              : std::vector<std::string>{"earlier", "later", "last"};
    CloseFiles_FileIO(true);
    EXPECT_EQ(FilesOfTheSet(base), std::vector<std::string>{name + ".dat"});
    EXPECT_EQ(StoredMarkerTexts(base), kept);

    ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
    EXPECT_EQ(GetEntries_MarkerProcs(), int32_t(kept.size()));
    for (const std::string& f : FilesOfTheSet(base)) {
      EXPECT_EQ(f.find("-kept-"), std::string::npos) << f;
      EXPECT_NE(f, name + ".own");
    }
    CloseFiles_FileIO(true);
    EXPECT_EQ(FilesOfTheSet(base), std::vector<std::string>{name + ".dat"});
    EXPECT_EQ(StoredMarkerTexts(base), kept);
  }
}

}  // namespace
