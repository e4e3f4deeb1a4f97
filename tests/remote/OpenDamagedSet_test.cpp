// A partner on the batch channel opens a data file set whose marker tree is damaged: reading
// it works and shows every sweep, a request to modify it answers an error and leaves the files
// as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "DataSetRig.h"
#include "LoginLink.h"
#include "RemoteFileListener.h"
#include "TSComm.h"

namespace {

namespace fs = std::filesystem;

class OpenDamagedSetTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    // The copy is taken before any setting is changed here, and TearDown puts it back as its last
    // step, after the base class has finished.
    saved_ = Settings_Setup;
    InitModules_TSComm();
    qm::ResetLogin();
    qm::RegisterRemoteFileListener();
    Settings_Setup.BatchCommSync = true;
  }
  void TearDown() override {
    // The peer stops before the module and login state it works against is reset.
    peer_.Stop();
    InitModules_TSComm();
    qm::ResetLogin();
    DataSetRig::TearDown();
    Settings_Setup = saved_;
  }
  // Maps each file name to its full bytes, so comparing two results shows a file added, removed or
  // changed.
  std::map<std::string, std::string> Folder() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      out[e.path().filename().string()] = qm::test::ReadFileBytes(e.path().string());
    return out;
  }

  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
};

TEST_F(OpenDamagedSetTest, ReadWorksAndModifyAnswersAnError) {
  for (bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundle" : "separate files");
    Use(bundle ? "b" : "s");
    Settings_Setup.UseBundle = bundle;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
    for (int w = 0; w < 3; ++w) ASSERT_NE(AcquireSweep(w == 0, 100, w), nullptr);
    // Taken while the set is still intact, as the reference for what the damaged set must return.
    const std::vector<float> samples = AllSamples();
    CloseFiles_FileIO(true);
    // Applies to both passes, so the separate files are opened with the bundle setting on.
    Settings_Setup.UseBundle = true;
    if (bundle) {
      // The marker item claims one byte less than its tree takes.
      std::string b = qm::test::ReadFileBytes(base + ".dat");
      // The length is the four bytes at offset 64 + 112 + 4 = 180; a stored 500 would become 499.
      int32_t length = 0;
      std::memcpy(&length, b.data() + 64 + 16 * 7 + 4, 4);
      ASSERT_GT(length, 0);
      --length;
      std::memcpy(b.data() + 64 + 16 * 7 + 4, &length, 4);
      qm::test::WriteFileBytes(base + ".dat", b);
    } else {
      qm::test::WriteFileBytes(base + ".mrk", "");
    }
    // Snapshot after the damage, so the later comparisons expect the damaged bytes, not repaired
    // ones.
    const auto files = Folder();
    ASSERT_TRUE(peer_.Start(batch_.path(), 1));
    const std::string name = bundle ? "b.dat" : "s.dat";
    EXPECT_EQ(peer_.One("OpenFile MODIFY " + name), "error_open_failed");
    EXPECT_FALSE(Set().DataFile.IsOpen);
    EXPECT_EQ(Folder(), files);
    // A successful open is expected to send no reply lines at all.
    EXPECT_EQ(peer_.Ask({"OpenFile READ " + name}), std::vector<std::string>{});
    ASSERT_TRUE(Set().DataFile.IsOpen);
    EXPECT_FALSE(Set().Writable);
    EXPECT_EQ(SweepCount(), 3);
    EXPECT_EQ(AllSamples(), samples);
    EXPECT_TRUE(AnyLineHas(bundle ? "\"b.dat (.mrk)\"" : "\"s.mrk\" cannot be read"))
        << qm::console_record::Text();
    peer_.Stop();
    // Closing comes before the last comparison, so a write made on close would show too.
    CloseFiles_FileIO(true);
    EXPECT_EQ(Folder(), files);
  }
}

}  // namespace
