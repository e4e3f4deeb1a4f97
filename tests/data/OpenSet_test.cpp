// Where a file of the user's may be written besides the open data set: the files the program
// holds (the pools, the configuration, what a module adds) are known by the volume and file
// number of the name they stand under, however a writer spells it; each writer may write its
// own held file under any of its names, and no other.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "IOFiles.h"
#include "OpenSet.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TempDir.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::TempDir;
using qm::test::WriteFileBytes;

constexpr qm::FileWriter kNotes{"notebook file", "a notebook save", {}};

class HeldFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    std::memcpy(savedSettingsFile_, SettingsFile_StimBase, sizeof savedSettingsFile_);
    Settings_Setup = {};
    SettingsFile_StimBase[0] = '\0';
    State_StimBase.CurrTree = nullptr;
    qm::RemoveHeldFileSources();
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
    ASSERT_EQ(::mkdir(dir.file("Data").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(dir.file("Data").c_str(), dir.file("DataLink").c_str()), 0);
    pool = dir.file("Data/Pool.pro");
    WriteFileBytes(pool, "protocols\n");
    Set(Settings_Setup.ProtocolFile, pool);
  }
  void TearDown() override {
    qm::RemoveHeldFileSources();
    Settings_Setup = saved_;
    std::memcpy(SettingsFile_StimBase, savedSettingsFile_, sizeof savedSettingsFile_);
  }
  template <std::size_t N> static void Set(char (&field)[N], const std::string& path) {
    Assign_Strings(field, int(N) - 1, path.c_str(), int(path.size()) - 1);
  }

  TempDir dir;
  std::string pool;
  SettingsRecord saved_{};
  char savedSettingsFile_[256] = {};
};

// Every spelling of the protocol pool's file is refused to another writer, with the name as
// written and what it is; the pool's own writer saves there under each of them.
TEST_F(HeldFilesTest, AHeldFileIsRefusedUnderEveryNameButToItsOwnWriter) {
  ASSERT_EQ(::symlink(pool.c_str(), dir.file("link.pro").c_str()), 0);
  struct Spelling {
    std::string path, cause;
  } const spellings[] = {
      {pool, "is the protocol pool file; a notebook save never replaces a file the program "
             "holds: choose another name."},
      {"Data/Pool.pro", "is the protocol pool file \"" + pool + "\" under another name"},
      {dir.file("Data/./Pool.pro"), "is the protocol pool file \"" + pool + "\" under another name"},
      {dir.file("Data//Pool.pro"), "is the protocol pool file \"" + pool + "\" under another name"},
      {dir.file("Data/../Data/Pool.pro"), "is the protocol pool file \"" + pool + "\" under another name"},
      {dir.file("DataLink/Pool.pro"), "is the protocol pool file \"" + pool + "\" under another name"},
      {dir.file("link.pro"), "is a symbolic link, not a plain file of its own"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.path);
    const std::string refusal = qm::WriterRefusal(s.path, kNotes);
    EXPECT_EQ(refusal.rfind("The notebook file \"" + s.path + "\" " + s.cause, 0), 0u) << refusal;
    EXPECT_EQ(qm::WriterRefusal(s.path, qm::kProtocolPoolWriter), "");
    // Another held file's writer is refused as any other.
    EXPECT_NE(qm::WriterRefusal(s.path, qm::kSequencePoolWriter), "");
  }
  // A second name makes the file a stranger's to every other writer, not to its own.
  ASSERT_EQ(::link(pool.c_str(), dir.file("hard.pro").c_str()), 0);
  EXPECT_NE(qm::WriterRefusal(dir.file("hard.pro"), kNotes).find("has 2 names (hard links)"),
            std::string::npos);
  EXPECT_EQ(qm::WriterRefusal(dir.file("hard.pro"), qm::kProtocolPoolWriter), "");
  ::unlink(dir.file("hard.pro").c_str());
  // Another name in the folder, also one that differs only in case, is a file of its own.
  EXPECT_EQ(qm::WriterRefusal(dir.file("Data/POOL.pro"), kNotes), "");
  EXPECT_EQ(qm::WriterRefusal(dir.file("Data/Other.pro"), kNotes), "");
  EXPECT_EQ(ReadFileBytes(pool), "protocols\n");
}

// A held file that is not there yet is the name the program will write it under: refused under
// that name's spellings, and no longer once the pool is held elsewhere. A module's own files
// count while its source names them.
TEST_F(HeldFilesTest, AHeldNameNotYetWrittenAndAModulesOwnFilesAreRefusedAsWell) {
  const std::string config = dir.file("Data/Quellmar.set");
  Set(SettingsFile_StimBase, config);
  EXPECT_NE(qm::WriterRefusal(dir.file("DataLink/Quellmar.set"), kNotes)
                .find("is the configuration file \"" + config + "\" under another name"),
            std::string::npos);
  EXPECT_EQ(qm::WriterRefusal(config, qm::kConfigurationWriter), "");
  EXPECT_EQ(qm::WriterRefusal(dir.file("Data/quellmar.set"), kNotes), "");
  Set(SettingsFile_StimBase, dir.file("Data/Other.set"));
  EXPECT_EQ(qm::WriterRefusal(config, kNotes), "");

  static std::string channel;
  channel = dir.file("Data/ZorvBatch.In");
  WriteFileBytes(channel, "");
  qm::AddHeldFileSource([](std::vector<qm::HeldFile>& held) {
    held.push_back({"batch channel's input", channel});
  });
  EXPECT_NE(qm::WriterRefusal(dir.file("DataLink/ZorvBatch.In"), kNotes)
                .find("is the batch channel's input file"),
            std::string::npos);
  // An export is refused there as well: the one check serves every writer.
  EXPECT_NE(qm::ExportPlaceRefusal(channel, false).find("is the batch channel's input file"),
            std::string::npos);
}

}  // namespace
