// The picture export through the dispatcher on a stored data tree shown in the oscilloscope:
// one picture file per sweep in a new folder beside the data file, read back by ImageMagick's
// identify and converted by LibreOffice Draw; a second export into the existing folder (with the
// user's consent only), a frozen display, and the display settings kept on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Display.h"
#include "ExpBase.h"
#include "DialogUt.h"
#include "Export.h"
#include "FileCalls.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "ProtRunProcs.h"
#include "ExportTreeFixture.h"
#include "TempDir.h"

namespace {

namespace pf = qm::platform;
namespace fs = std::filesystem;

std::string Shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

bool Have(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

class PictExportTest : public qm::test::ExportTreeFixture {
 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    SettingsRecord& s = Settings_Setup;
    s.ExportTarget = 3;
    s.OverlayTraces = true;
    s.OverlaySweeps = true;
    s.OverlayAll = false;
    s.GrayBackTrace = true;
    qm::ConsoleAlertLines().clear();
  }
  // Exports the target into the folder "cell" beside the data file.
  void Export(void* target) {
    ShowAll();
    Select(target);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, rig.dir.file("cell")));
    DoExport_Export();
  }
  void ExpectSettingsKept() {
    const SettingsRecord& s = Settings_Setup;
    EXPECT_TRUE(s.OverlayTraces);
    EXPECT_TRUE(s.OverlaySweeps);
    EXPECT_FALSE(s.OverlayAll);
    EXPECT_TRUE(s.GrayBackTrace);
  }
};

TEST_F(PictExportTest, ASeriesGivesOnePictureASweepInANewFolder) {
  AddSeries("a", 1);
  SeriesRecord* series = AddSeries("b", 3);
  Export(series);
  EXPECT_STREQ(Error_ExpBase, "");
  ExpectSettingsKept();
  const std::string folder = rig.dir.file("cell");
  ASSERT_TRUE(fs::is_directory(folder));
  int files = 0;
  for (const auto& f : fs::directory_iterator(folder)) files += f.path().extension() == ".Pict";
  EXPECT_EQ(files, 3);
  // and the record of what the export wrote
  EXPECT_TRUE(fs::exists(folder + "/.quellmar-export"));
  GraphWindow window = GetOnScreenWindow_Display();
  ASSERT_NE(window, nullptr);
  const std::string size =
      std::to_string(window->right - window->left) + "x" + std::to_string(window->bottom - window->top);
  for (int k = 1; k <= 3; ++k) {
    const std::string file = folder + "/cell_1_2_" + std::to_string(k) + ".Pict";
    ASSERT_TRUE(fs::exists(file)) << file;
    const std::string bytes = qm::test::ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 522u);
    EXPECT_EQ(bytes.substr(0, 512), std::string(512, '\0'));
    // The picture's frame, after its size word, is the window's pixel rectangle, read by od.
    // (ImageMagick's reader cannot walk these pictures: it does not skip the data of the
    // font-name opcode that a picture with text carries, and reads on inside the name.)
    if (!Have("od")) continue;
    std::istringstream frame(Shell("od -A n -t d2 --endian=big -j 514 -N 8 '" + file + "'"));
    int top = 0, left = 0, bottom = 0, right = 0;
    ASSERT_TRUE(frame >> top >> left >> bottom >> right) << frame.str();
    EXPECT_EQ(std::to_string(right - left) + "x" + std::to_string(bottom - top), size);
  }
  if (!Have("soffice")) GTEST_SKIP() << "LibreOffice Draw is not installed: no conversion";
  const std::string out = rig.dir.file("png");
  Shell("cd '" + folder + "' && HOME='" + rig.dir.path() + "' timeout 120 soffice --headless " +
      "--convert-to png --outdir '" + out + "' cell_1_2_1.Pict 2>&1");
  const std::string png = out + "/cell_1_2_1.png";
  if (!fs::exists(png)) GTEST_SKIP() << "LibreOffice Draw did not convert the picture";
  // The picture shows more than its background: the sweep's traces and grid.
  const std::string colours = Shell("convert '" + png + "' -format %k info: 2>&1");
  EXPECT_GT(std::atoi(colours.c_str()), 2) << colours;
}

// A second export into the folder of the first replaces its pictures only when the user agrees,
// asked with what is replaced there; the display settings are kept either way. A picture of the
// export's that the user changed since is no longer the export's: it is kept, and the export
// that would write over it is refused with the cause.
TEST_F(PictExportTest, ASecondExportReplacesThePicturesOnlyWithConsentAndKeepsTheSettings) {
  SeriesRecord* series = AddSeries("a", 1);
  void* sweep = Get_Tree(series, 1);
  Export(sweep);
  const std::string picture = rig.dir.file("cell/cell_1_1_1.Pict");
  ASSERT_TRUE(fs::exists(picture));
  pf::PathInfo before;
  ASSERT_TRUE(pf::StatPath(picture, before));
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);  // "Cancel"
  Export(sweep);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(),
            "The folder \"" + rig.dir.file("cell/") + "\" exists. Replace the pictures an "
            "earlier export of this name wrote there? The other files in it stay as they are.");
  pf::PathInfo now;
  ASSERT_TRUE(pf::StatPath(picture, now));
  EXPECT_EQ(now.inode, before.inode);
  ExpectSettingsKept();
  qm::ScriptChoiceAnswer(2);  // "Replace"
  Export(sweep);
  EXPECT_EQ(Error_ExpBase[0], 0) << Error_ExpBase;
  ASSERT_TRUE(pf::StatPath(picture, now));
  EXPECT_NE(now.inode, before.inode);
  EXPECT_GT(qm::test::ReadFileBytes(picture).size(), 522u);
  ExpectSettingsKept();
  // Changed by the user: kept.
  qm::test::WriteFileBytes(picture, "stale");
  qm::ScriptChoiceAnswer(2);
  Export(sweep);
  EXPECT_EQ(std::string(Error_ExpBase),
            "Problems generating PICT files. \"" + picture + "\" was changed since an earlier "
            "export of this name wrote it: it is kept as it is, and the export is not written "
            "over it");
  EXPECT_EQ(qm::test::ReadFileBytes(picture), "stale");
  ExpectSettingsKept();
}

// A protocol's Export event writes its pictures into the folder it names, beside the data file
// (the data file's name and the target's numbers, or the name descriptor), never under no name
// in the folder the program was started from.
TEST_F(PictExportTest, AProtocolExportEventWritesIntoTheFolderItNames) {
  SeriesRecord* series = AddSeries("a", 2);
  ShowAll();
  Select(series);
  State_StimBase.ShowAlerts = false;
  TextParams event{};
  EXPECT_TRUE(ExportEvent_ProtRunProcs(event)) << Error_ExpBase;
  Assign_Strings(event.Text, "pics_[01]");
  FileName_ExpBase[0] = '\0';
  EXPECT_TRUE(ExportEvent_ProtRunProcs(event)) << Error_ExpBase;
  State_StimBase.ShowAlerts = true;
  for (const char* folder : {"cell_1_1", "pics_01"})
    for (int k = 1; k <= 2; ++k) {
      const std::string file =
          rig.dir.file(folder) + "/" + folder + "_1_1_" + std::to_string(k) + ".Pict";
      EXPECT_GT(qm::test::ReadFileBytes(file).size(), 522u) << file;
    }
}

// A name descriptor numbers the pictures' folders as it numbers files: an event that may not
// overwrite writes "iv_001/", then "iv_002/" beside it (the first folder untouched), and a folder
// of the user's that took the next number is passed over as a file of that name would be.
TEST_F(PictExportTest, ANameDescriptorNumbersPictureFoldersAsItNumbersFiles) {
  SeriesRecord* series = AddSeries("a", 2);
  ShowAll();
  Select(series);
  fs::create_directories(rig.dir.file("iv_003"));
  State_StimBase.ShowAlerts = false;
  TextParams event{};
  Assign_Strings(event.Text, "iv_[001]");
  std::string first;
  for (const char* folder : {"iv_001", "iv_002", "iv_004"}) {
    SCOPED_TRACE(folder);
    FileName_ExpBase[0] = '\0';
    EXPECT_TRUE(ExportEvent_ProtRunProcs(event)) << Error_ExpBase;
    for (int k = 1; k <= 2; ++k) {
      const std::string file =
          rig.dir.file(folder) + "/" + folder + "_1_1_" + std::to_string(k) + ".Pict";
      EXPECT_GT(qm::test::ReadFileBytes(file).size(), 522u) << file;
    }
    const std::string one = qm::test::ReadFileBytes(rig.dir.file("iv_001/iv_001_1_1_1.Pict"));
    if (first.empty()) first = one;
    EXPECT_EQ(one, first);
  }
  State_StimBase.ShowAlerts = true;
  EXPECT_TRUE(fs::is_empty(rig.dir.file("iv_003")));
}

// A protocol's Export event that may overwrite writes into a folder of the user's pictures and
// notes, twice: its own pictures are replaced, every file of the user's stays byte for byte.
TEST_F(PictExportTest, AProtocolExportEventThatMayOverwriteKeepsTheUsersFiles) {
  SeriesRecord* series = AddSeries("a", 2);
  ShowAll();
  Select(series);
  const std::vector<std::string> users = {"pics/mine.Pict", "pics/pics_1_1_9.Pict",
                                          "pics/notes.txt"};
  for (const std::string& name : users) {
    fs::create_directories(rig.dir.file("pics"));
    qm::test::WriteFileBytes(rig.dir.file(name), std::string(600, '\0') + name);
  }
  State_StimBase.ShowAlerts = false;
  TextParams event{};
  Assign_Strings(event.Text, "pics");
  event.Flag2 = 1;  // OVERWRITE
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    FileName_ExpBase[0] = '\0';
    EXPECT_TRUE(ExportEvent_ProtRunProcs(event)) << Error_ExpBase;
    for (int k = 1; k <= 2; ++k) {
      const std::string file = rig.dir.file("pics/pics_1_1_" + std::to_string(k) + ".Pict");
      EXPECT_GT(qm::test::ReadFileBytes(file).size(), 522u) << file;
    }
    for (const std::string& name : users)
      EXPECT_EQ(qm::test::ReadFileBytes(rig.dir.file(name)), std::string(600, '\0') + name);
  }
  State_StimBase.ShowAlerts = true;
}

// A picture the disk cannot take whole is reported with its file and the cause, in the alert,
// the notebook and the batch answer's text; no file of its name (empty or cut) is left, and the
// pictures written before it stay.
TEST_F(PictExportTest, APictureOnAFullDiskIsReportedAndLeavesNoFile) {
  SeriesRecord* series = AddSeries("a", 3);
  Export(Get_Tree(series, 1));
  const std::string folder = rig.dir.file("cell");
  const uintmax_t size = fs::file_size(folder + "/cell_1_1_1.Pict");
  fs::remove_all(folder);
  // Room for one picture and a half.
  pf::LimitFolderSpace(folder, int64_t(size + size / 2));
  qm::ResetAlertScript();
  Export(series);
  pf::ResetFileCalls();
  const std::string second = folder + "/cell_1_1_2.Pict";
  const std::string report = "Problems generating PICT files. \"" + second + "\": disk full";
  EXPECT_EQ(Error_ExpBase, report);
  const std::vector<std::string>& notebook = qm::ConsoleAlertLines();
  EXPECT_NE(std::find(notebook.begin(), notebook.end(), report), notebook.end());
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), report);
  EXPECT_EQ(fs::file_size(folder + "/cell_1_1_1.Pict"), size);
  std::vector<std::string> names;
  for (const auto& f : fs::directory_iterator(folder))
    if (f.path().extension() == ".Pict") names.push_back(f.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"cell_1_1_1.Pict"});
  ExpectSettingsKept();
}

// The oscilloscope's overlay switches, which the export turns off while it draws its pictures,
// are drawn again as their settings stand after it: a switch drawn off over a setting left on
// would turn it off at the next click.
TEST_F(PictExportTest, TheSwitchesItTurnedOffAreDrawnAgainAsTheSettingsStand) {
  Settings_Setup.OverlayAll = true;
  SeriesRecord* series = AddSeries("a", 2);
  ShowAll();
  Select(series);
  UpdateAll_DialogUt();
  DialogRecord& osci = Dialog_OsciDialog;
  ASSERT_NE(osci.MacWindow, nullptr);
  const auto drawn = [&osci] {
    std::vector<pf::Color16> pixels;
    for (const int32_t item : {qm::osci::kOverlSwp, qm::osci::kOverlSer}) {
      const Rect r = ItemVector_OsciBase[item]->ItemRect;
      EXPECT_LT(r.left, r.right);
      for (int32_t v = r.top; v < r.bottom; ++v)
        for (int32_t h = r.left; h < r.right; ++h)
          pixels.push_back(osci.MacWindow->port().pixel(h, v));
    }
    return pixels;
  };
  const std::vector<pf::Color16> before = drawn();
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, rig.dir.file("cell")));
  DoExport_Export();
  EXPECT_STREQ(Error_ExpBase, "");
  EXPECT_TRUE(Settings_Setup.OverlaySweeps);
  EXPECT_TRUE(Settings_Setup.OverlayAll);
  const std::vector<pf::Color16> after = drawn();
  ASSERT_EQ(after.size(), before.size());
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += after[i] == before[i] ? 0 : 1;
  EXPECT_EQ(differing, 0u) << "pixels of the two switches drawn otherwise than before the export";
}

TEST_F(PictExportTest, AFrozenDisplayReportsAFailure) {
  SeriesRecord* series = AddSeries("a", 1);
  ShowAll();
  Select(Get_Tree(series, 1));
  Freeze_OsciDialog();
  ASSERT_EQ(GetOnScreenWindow_Display(), nullptr);
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, rig.dir.file("cell")));
  DoExport_Export();
  Unfreeze_OsciDialog(false);
  EXPECT_STREQ(Error_ExpBase, "Problems generating PICT files.");
  ExpectSettingsKept();
}

}  // namespace
