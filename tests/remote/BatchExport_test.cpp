// "Export" through the batch channel, as a controlling program sends it: every export format
// writes the file that the command names, in the data folder, through the export file frame,
// and read back by readers nobody here wrote; or the reply is an error with its cause and no
// file is written. The data file's own name is never written in place of the named one, and
// the menus go on proposing it afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "Convert8to9.h"
#include "Display.h"
#include "ExpBase.h"
#include "ExpIgor.h"
#include "Export.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "LoginLink.h"
#include "ExportTreeFixture.h"
#include "StimFile.h"
#include "TSComm.h"
#include "TempDir.h"
#include "ReplayShowLevels.h"
#include "TreeTools.h"

namespace {

namespace fs = std::filesystem;
namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class BatchExportTest : public qm::test::ExportTreeFixture {
 protected:
  void SetUp() override {
    ExportTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    saved_ = Settings_Setup;
    InitModule_StimFile();
    InitOldModules_Convert8to9();  // the version-8 files' trees
    SettingsRecord& s = Settings_Setup;
    Assign_Strings(s.ASCIISeparator, ", ");
    s.ASCIIHeaders = false;
    s.ScientUnits = true;
    s.IgorGraph = false;
    s.IgorLayout = false;
    s.IgorOneGraph = true;
    s.IgorOS = 0;
    s.OverlayAll = s.OverlaySweeps = s.OverlayTraces = s.OverlayPages = false;
    s.ExpTrace1 = 1;
    s.ExpTrace2 = 2;
    // The data file of the set-up lies in the folder the partner's names are completed to.
    Assign_Strings(s.DataFile, std::string_view(path));
    // Alerts are shown (ExportTreeFixture): the command turns the dialogs off itself.
    InitModules_TSComm();
    qm::ResetLogin();
    series_ = AddSeries("s", 2);
    ShowAll();
    ASSERT_TRUE(peer_.Start(batch_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    InitModules_TSComm();
    qm::ResetLogin();
    InitModule_ExpIgor();
    Settings_Setup = saved_;
    ExportTreeFixture::TearDown();
  }
  // The partner's export of sweep n of the series in the format.
  std::string ExportSweep(int32_t n, int8_t format, const std::string& line,
                          SeriesRecord* series = nullptr) {
    Settings_Setup.ExportTarget = format;
    Select(Get_Tree(series != nullptr ? series : series_, n));
    return peer_.One(line);
  }
  // The samples trace 1 of sweep k holds: k + 1, k + 5 and k + 9 over 30, 40 and 30 points.
  static std::string TraceList(int32_t k) {
    std::string list = "[";
    for (int32_t i = 0; i < 100; ++i)
      list += std::to_string(k + (i < 30 ? 1 : i < 70 ? 5 : 9)) + (i < 99 ? "," : "]");
    return list;
  }
  // Runs a Python check; skipped (with the module named) where the module is missing.
  void Check(const std::string& module, const std::string& script) {
    qm::test::RunPythonCheck(module, batch_.file("check.py"), script);
  }
  // Nothing named after the data file was written.
  void ExpectNoFileOfTheDataFile() {
    for (const char* name : {"cell.asc", "cell.itx", "cell.mat", "cell", "cellV8.dat",
                             "cell_Waves", "cell.pdf"})
      EXPECT_FALSE(fs::exists(rig.dir.file(name))) << name;
  }

  // Everything that stands in the folder and below it, links not followed: each name with its
  // kind and its bytes (a link: where it points).
  static std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> all;
    for (auto e = fs::recursive_directory_iterator(folder); e != fs::recursive_directory_iterator();
         ++e) {
      const std::string name = fs::relative(e->path(), folder).string();
      const fs::file_status st = e->symlink_status();
      if (fs::is_symlink(st))
        all[name] = "link " + fs::read_symlink(e->path()).string();
      else if (fs::is_regular_file(st))
        all[name] = "file " + ReadFileBytes(e->path().string());
      else if (fs::is_directory(st))
        all[name] = "folder";
      else
        all[name] = "other";
    }
    return all;
  }

  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
  SeriesRecord* series_ = nullptr;
};

// Each format the setting "ExportTarget" offers, exported by its name: exactly that file (and
// what the format writes beside it), read back; a second export of another sweep under another
// name leaves the first as it was.
TEST_F(BatchExportTest, EveryFormatWritesTheFileItsArgumentNames) {
  struct Format {
    const char* what;
    int8_t target;
    int8_t igorMode;
    const char* name;                 // as the partner writes it
    std::vector<const char*> files;   // what stands in the data folder afterwards
    bool int16 = false;               // the format takes int16 traces only
  };
  const Format formats[] = {
      {"ASCII", 0, 0, "zz.asc", {"zz.asc"}},
      {"Igor text", 1, 2, "yy.itx", {"yy.itx"}},
      {"Igor binary waves", 1, 1, "yb.itx", {"yb.itx", "yb_Waves"}},
      {"MATLAB", 2, 0, "mm.mat", {"mm.mat"}},
      {"pictures", 3, 0, "pics", {"pics"}},
      {"version-8 files", 5, 0, "v8.dat", {"v8.dat", "v8.pul", "v8.pgf"}, true},
      // A name without an extension gets the format's.
      {"ASCII, extension completed", 0, 0, "bare", {"bare.asc"}},
  };
  SeriesRecord* int16 = Int16Series(1);
  ShowAll();
  for (const Format& f : formats) {
    SCOPED_TRACE(f.what);
    Settings_Setup.IgorMode = f.igorMode;
    EXPECT_EQ(ExportSweep(1, f.target, std::string("Export OVERWRITE ") + f.name,
                          f.int16 ? int16 : nullptr),
              "Reply_Export Done");
    for (const char* file : f.files) EXPECT_TRUE(fs::exists(rig.dir.file(file))) << file;
    ExpectNoFileOfTheDataFile();
  }
  EXPECT_TRUE(State_StimBase.ShowAlerts);
  EXPECT_FALSE(fs::is_empty(rig.dir.file("pics")));
  EXPECT_FALSE(fs::is_empty(rig.dir.file("yb_Waves")));

  // Read back: the first trace of sweep 1 in each file.
  const std::string one = TraceList(1);
  const std::string asc = rig.dir.file("zz.asc");
  Check("numpy", "import numpy\n"
                 "a = numpy.loadtxt('" + asc + "', delimiter=',')\n"
                 "assert a.shape[0] == 100, a.shape\n"
                 "assert (a[:, 0] == numpy.arange(100)).all()\n"
                 "assert any((a[:, c] == " + one + ").all() for c in range(1, a.shape[1]))\n");
  // Igor text: a WAVES block whose values between BEGIN and END are the samples.
  const std::string itx = rig.dir.file("yy.itx");
  Check("sys", "lines = open('" + itx + "', encoding='latin-1').read().split('\\n')\n"
               "assert lines[0].strip() == 'IGOR', lines[0]\n"
               "blocks, values, inside = [], [], False\n"
               "for l in lines:\n"
               "    l = l.strip()\n"
               "    if l == 'BEGIN': inside, values = True, []\n"
               "    elif l == 'END': inside = False; blocks.append(values)\n"
               "    elif inside: values.append(float(l.split()[0]))\n"
               "assert any(b == " + one + " for b in blocks), blocks[:1]\n");
  if (qm::test::HaveIbwReader()) {
    bool found = false;
    std::vector<double> expected;
    for (int32_t i = 0; i < 100; ++i) expected.push_back(1 + (i < 30 ? 1 : i < 70 ? 5 : 9));
    for (const auto& e : fs::directory_iterator(rig.dir.file("yb_Waves"))) {
      if (e.path().extension() != ".ibw") continue;  // the export's record beside its waves
      qm::test::IbwFields w = qm::test::ReadIbw(e.path().string());
      EXPECT_EQ(w.count("error"), 0u) << e.path() << ": " << w["error"];
      if (qm::test::JsonNumbers(w["data"]) == expected) found = true;
    }
    EXPECT_TRUE(found) << "no wave of the first trace in yb_Waves";
  }
  // MATLAB: a matrix with a column (or row) of the samples.
  Check("scipy", "import scipy.io, numpy\n"
                 "m = scipy.io.loadmat('" + rig.dir.file("mm.mat") + "')\n"
                 "columns = []\n"
                 "for k, v in m.items():\n"
                 "    if not k.startswith('__'):\n"
                 "        a = numpy.atleast_2d(v)\n"
                 "        columns += list(a.T if a.shape[0] == 100 else a)\n"
                 "assert any(c.size == 100 and (c == " + one + ").all() for c in columns)\n");

  // Another sweep under another name: the first file stays byte for byte.
  const std::string first = ReadFileBytes(rig.dir.file("zz.asc"));
  EXPECT_EQ(ExportSweep(2, 0, "Export OVERWRITE zz2.asc"), "Reply_Export Done");
  EXPECT_EQ(ReadFileBytes(rig.dir.file("zz.asc")), first);
  const std::string second = ReadFileBytes(rig.dir.file("zz2.asc"));
  EXPECT_NE(second, first);
  EXPECT_NE(second.find("3.000000000E+00"), std::string::npos) << second.substr(0, 200);

  // The menus propose the data file's name again.
  Settings_Setup.ExportTarget = 0;
  Select(Get_Tree(series_, 1));
  pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::SaveFile));
  DoExport_Export();
  const pf::TranscriptEntry* save = nullptr;
  for (const pf::TranscriptEntry& e : pf::Transcript())
    if (e.kind == pf::PromptKind::SaveFile) save = &e;
  ASSERT_NE(save, nullptr);
  bool proposed = false;
  for (const std::string& text : save->texts)
    if (text.find("cell.asc") != std::string::npos) proposed = true;
  EXPECT_TRUE(proposed) << (save->texts.empty() ? std::string() : save->texts.back());
}

// The file as the target (level 0) is exported whole, every group, whatever the Replay
// window's "show" levels draw (the program's own default shows groups to traces, not the file)
// and whether SetTarget shows it (the show walks the series); GetTarget answers the file before
// and after the export.
TEST_F(BatchExportTest, TheFileAsTheTargetExportsEveryGroupWhateverTheWindowShows) {
  // Two groups of 3 and 2 sweeps of int16 traces, which the version-8 files take.
  void* first = series_;
  Delete_Tree(tree.DataTree, first);
  series_ = nullptr;
  Int16Series(3);
  GroupRecord* second = nullptr;
  ASSERT_TRUE(AddGroup_TreeTools(tree.DataTree, tree.DataRoot, second, 0, 0));
  group = second;
  Int16Series(2);
  ShowAll();
  Settings_Setup.ASCIIHeaders = true;
  Settings_Setup.Tracing = SeriesLevel_Pulsed;
  qm::test::SetReplayShowLevels(1, 4);
  if (HasFatalFailure()) return;
  const std::set<std::string> all = {"1_1_1", "1_1_2", "1_1_3", "2_1_1", "2_1_2"};
  struct Case {
    const char* show;
    int8_t format;
    const char* name;
  };
  const Case cases[] = {{"FALSE", 0, "root_a.asc"}, {"TRUE", 0, "root_b.asc"},
                        {"FALSE", 5, "root_c.dat"}, {"TRUE", 5, "root_d.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", show " + c.show);
    Select(Get_Tree(Get_Tree(tree.DataRoot, 2), 1));  // anywhere else before
    Settings_Setup.ExportTarget = c.format;
    EXPECT_EQ(peer_.One(std::string("SetTarget 1,1,1,1,0 ") + c.show + " FALSE"),
              "Reply_SetTarget  Done");
    EXPECT_EQ(peer_.One("GetTarget"), "Reply_GetTarget  1,1,1,1,0");
    EXPECT_EQ(peer_.One(std::string("Export OVERWRITE ") + c.name), "Reply_Export Done");
    EXPECT_EQ(peer_.One("GetTarget"), "Reply_GetTarget  1,1,1,1,0");
    std::set<std::string> exported;
    const std::string file = rig.dir.file(c.name);
    if (c.format == 0) {
      // The sweep lines of the ASCII file: "Sweep_1_1_2" and the sweep's time.
      std::istringstream lines(ReadFileBytes(file));
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("\"Sweep_", 0) == 0 || line.rfind("Sweep_", 0) == 0) {
          const size_t at = line.find("Sweep_") + 6;
          exported.insert(line.substr(at, line.find_first_not_of("0123456789_", at) - at));
        }
      EXPECT_EQ(exported, all);
    } else {
      // The version-8 set read from its bytes: the series (counted over the groups) of each
      // sweep it lists.
      const qm::test::IndependentSet set =
          qm::test::ReadSetIndependently(file.substr(0, file.size() - 4));
      ASSERT_EQ(set.error, "");
      std::vector<std::string> sweeps;
      for (const auto& sweep : set.sweeps) sweeps.push_back(sweep.at(0));
      EXPECT_EQ(sweeps, (std::vector<std::string>{"1", "1", "1", "2", "2"}));
    }
  }
}

// What cannot be written as named is refused with its cause, and nothing is written.
TEST_F(BatchExportTest, ANameThatCannotBeWrittenIsAnsweredWithItsCause) {
  ASSERT_EQ(ExportSweep(1, 0, "Export OVERWRITE zz.asc"), "Reply_Export Done");
  const std::string kept = ReadFileBytes(rig.dir.file("zz.asc"));
  const auto folder = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(rig.dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = folder();
  struct Case {
    int8_t target;
    std::string line, reply;
  };
  const std::string dat = rig.dir.file("cell.dat");
  const Case cases[] = {
      {0, "Export NOOVERWRITE zz.asc",
       "Reply_Export error: Output file exists: " + rig.dir.file("zz.asc")},
      {0, "Export OVERWRITE zz.txt",
       "Reply_Export error: The export file \"zz.txt\" does not end in \".asc\", the extension "
       "of the ASCII export."},
      {2, "Export OVERWRITE zz.asc",
       "Reply_Export error: The export file \"zz.asc\" does not end in \".mat\", the extension "
       "of the MATLAB export."},
      {3, "Export OVERWRITE pics.png",
       "Reply_Export error: The export file \"pics.png\" has an extension; the picture export "
       "writes a folder whose name has none."},
      {5, "Export OVERWRITE cell.dat",
       "Reply_Export error: The export file \"" + dat +
           "\" is the open data set's own file; an export never replaces the open data set's "
           "files: choose another name."},
      {0, "Export OVERWRITE sub/zz.asc",
       "Reply_Export error: The export file \"" + rig.dir.file("sub/zz.asc") +
           "\" cannot be written: the folder \"" + rig.dir.file("sub") + "/\" does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ExportSweep(2, c.target, c.line), c.reply);
    EXPECT_EQ(folder(), before);
    EXPECT_EQ(ReadFileBytes(rig.dir.file("zz.asc")), kept);
    // The cause is in the notebook as well.
    EXPECT_TRUE(Alerted(c.reply.substr(std::string("Reply_Export error: ").size())));
  }
  ExpectNoFileOfTheDataFile();
}

// A link, a FIFO or a file of several names under the name of an export's file, folder or side
// file is never written through: in every format the export is refused with the name and the
// cause, and nothing in the data folder or elsewhere changes, the open data file least of all.
TEST_F(BatchExportTest, NoExportWritesThroughALinkOrIntoAnotherFile) {
  qm::test::TempDir elsewhere;
  const std::string victim = elsewhere.file("victim.txt");
  WriteFileBytes(victim, "not to be written\n");
  fs::create_directory(elsewhere.file("folder"));
  WriteFileBytes(elsewhere.file("folder/inside.txt"), "nor this\n");
  const std::string dat = rig.dir.file("cell.dat");
  SeriesRecord* int16 = Int16Series(1);
  ShowAll();
  struct Format {
    const char* what;
    int8_t target, igorMode;
    const char* name;  // the export's own name (a folder for the pictures)
    bool int16 = false;
  };
  const Format formats[] = {
      {"ASCII", 0, 0, "ev.asc"},          {"Igor text", 1, 2, "ev.itx"},
      {"Igor binary", 1, 1, "ev.itx"},    {"Igor raw", 1, 0, "ev.itx"},
      {"MATLAB", 2, 0, "ev.mat"},         {"pictures", 3, 0, "ev"},
      {"version 8", 5, 0, "ev.dat", true},
  };
  struct Kind {
    const char* what;
    std::function<bool(const std::string&)> make;
    const char* file, *folder;  // the cause told for a file's name and for a folder's
  };
  const Kind kinds[] = {
      {"link to the open data file", [&](const std::string& at) { return ::symlink(dat.c_str(), at.c_str()) == 0; },
       "is a symbolic link", "is a symbolic link"},
      {"link to a file elsewhere", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
       "is a symbolic link", "is a symbolic link"},
      {"link to a folder elsewhere",
       [&](const std::string& at) { return ::symlink(elsewhere.file("folder").c_str(), at.c_str()) == 0; },
       "is a symbolic link", "is a symbolic link"},
      {"link to nothing", [&](const std::string& at) { return ::symlink(elsewhere.file("none").c_str(), at.c_str()) == 0; },
       "is a symbolic link", "is a symbolic link"},
      {"hard link to the open data file", [&](const std::string& at) { return ::link(dat.c_str(), at.c_str()) == 0; },
       "has 2 names (hard links)", "is a file, not a folder"},
      {"FIFO", [&](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       "is a FIFO (named pipe)", "is a FIFO (named pipe)"},
  };
  // Refused with the name and the cause; nothing changed anywhere.
  const auto refused = [&](const Format& f, const std::string& shown, const char* cause) {
    const auto here = Snapshot(rig.dir.path()), there = Snapshot(elsewhere.path());
    Settings_Setup.IgorMode = f.igorMode;
    const std::string reply = ExportSweep(1, f.target, std::string("Export OVERWRITE ") + f.name,
                                          f.int16 ? int16 : nullptr);
    EXPECT_EQ(reply.rfind("Reply_Export error: ", 0), 0u) << reply;
    EXPECT_NE(reply.find(shown), std::string::npos) << reply;
    EXPECT_NE(reply.find(cause), std::string::npos) << reply;
    EXPECT_EQ(Snapshot(rig.dir.path()), here);
    EXPECT_EQ(Snapshot(elsewhere.path()), there);
  };
  const std::string datBytes = ReadFileBytes(dat);
  for (const Format& f : formats) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(f.what) + ", " + k.what + " at the export's name");
      const std::string at = rig.dir.file(f.name);
      ASSERT_TRUE(k.make(at));
      refused(f, f.name, f.target == 3 ? k.folder : k.file);
      fs::remove(at);
    }
  }
  // The files and folders beside the export's own: the version-8 tree files, the Igor waves'
  // folder and the waves and pictures in folders of the export's own.
  struct Side {
    const Format* format;
    const char* name;  // beside or below the export's name
    bool exportFirst;  // an export stands already, and its folder with it
  };
  const Side sides[] = {
      {&formats[6], "ev.pul", false}, {&formats[6], "ev.pgf", false},
      {&formats[2], "ev_Waves", false},
      {&formats[2], "ev_Waves/*", true}, {&formats[5], "ev/*", true},
  };
  for (const Side& side : sides) {
    for (const Kind& k : kinds) {
      SCOPED_TRACE(std::string(side.format->what) + ", " + k.what + " at " + side.name);
      std::string name = side.name;
      if (side.exportFirst) {
        Settings_Setup.IgorMode = side.format->igorMode;
        ASSERT_EQ(ExportSweep(1, side.format->target,
                              std::string("Export OVERWRITE ") + side.format->name),
                  "Reply_Export Done");
        // The first picture or wave the export wrote into its folder.
        const std::string folder = name.substr(0, name.find('/'));
        std::vector<std::string> inside;
        for (const auto& e : fs::directory_iterator(rig.dir.file(folder)))
          if (e.path().filename().string().front() != '.')
            inside.push_back(e.path().filename().string());
        std::sort(inside.begin(), inside.end());
        ASSERT_FALSE(inside.empty());
        name = folder + "/" + inside.front();
        fs::remove(rig.dir.file(name));
      }
      const std::string at = rig.dir.file(name);
      ASSERT_TRUE(k.make(at));
      const bool folder = name.ends_with("_Waves");
      refused(*side.format, name.substr(name.rfind('/') + 1), folder ? k.folder : k.file);
      fs::remove(at);
      for (const char* made : {"ev", "ev_Waves", "ev.itx"}) fs::remove_all(rig.dir.file(made));
    }
  }
  EXPECT_EQ(ReadFileBytes(dat), datBytes);
  EXPECT_EQ(ReadFileBytes(victim), "not to be written\n");
}

// The version-8 export never takes the open data file for its own under another spelling, and
// says why.
TEST_F(BatchExportTest, TheOpenDataFileUnderAnotherSpellingIsRefusedWithTheCause) {
  SeriesRecord* int16 = Int16Series(1);
  ShowAll();
  const std::string dat = rig.dir.file("cell.dat");
  const std::string bytes = ReadFileBytes(dat);
  fs::create_directory(rig.dir.file("sub"));
  ASSERT_EQ(::symlink(rig.dir.path().c_str(), rig.dir.file("sub/up").c_str()), 0);
  for (const std::string& name : {std::string("cell.dat"), std::string("./cell.dat"),
                                 rig.dir.path() + "//cell.dat", std::string("sub/../cell.dat"),
                                 std::string("sub/up/cell.dat")}) {
    SCOPED_TRACE(name);
    const std::string reply = ExportSweep(1, 5, "Export OVERWRITE " + name, int16);
    EXPECT_EQ(reply.rfind("Reply_Export error: The export file \"", 0), 0u) << reply;
    EXPECT_NE(reply.find("is the open data set's"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("no error"), std::string::npos) << reply;
  }
  EXPECT_EQ(ReadFileBytes(dat), bytes);
  ExpectNoFileOfTheDataFile();
}

// A relative name lies in the data file's folder every time, never in the folder of an earlier
// export; a name that names no file, one too long and one with the extension in capitals are
// answered as a user expects.
TEST_F(BatchExportTest, ARelativeNameAlwaysMeansTheDataFilesFolder) {
  fs::create_directory(rig.dir.file("sub"));
  EXPECT_EQ(ExportSweep(1, 0, "Export OVERWRITE sub/a.asc"), "Reply_Export Done");
  EXPECT_TRUE(fs::exists(rig.dir.file("sub/a.asc")));
  EXPECT_EQ(ExportSweep(1, 0, "Export OVERWRITE b.asc"), "Reply_Export Done");
  EXPECT_TRUE(fs::exists(rig.dir.file("b.asc")));
  EXPECT_FALSE(fs::exists(rig.dir.file("sub/b.asc")));
  EXPECT_EQ(ExportSweep(1, 0, "Export OVERWRITE sub/c.asc"), "Reply_Export Done");
  EXPECT_TRUE(fs::exists(rig.dir.file("sub/c.asc")));
  // The extension in capitals is the format's, kept as it stands.
  EXPECT_EQ(ExportSweep(1, 0, "Export OVERWRITE ZZ.ASC"), "Reply_Export Done");
  EXPECT_TRUE(fs::exists(rig.dir.file("ZZ.ASC")));
  EXPECT_EQ(ReadFileBytes(rig.dir.file("ZZ.ASC")).size(), ReadFileBytes(rig.dir.file("b.asc")).size());

  const auto before = Snapshot(rig.dir.path());
  const std::string longName(300, 'x');
  struct Case {
    std::string line, cause;
  };
  const Case cases[] = {
      {"Export OVERWRITE sub/", "names a folder, not a file"},
      {"Export OVERWRITE sub/.", "names a folder, not a file"},
      {"Export OVERWRITE ..", "names a folder, not a file"},
      {"Export OVERWRITE sub/.asc", "has an extension but no name before it"},
      {"Export OVERWRITE " + longName + ".asc", "the file name is too long (3"},
      {"Export OVERWRITE \"" + longName + "\"", "the file name is too long (3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    const std::string reply = ExportSweep(1, 0, c.line);
    EXPECT_EQ(reply.rfind("Reply_Export error: ", 0), 0u) << reply;
    EXPECT_NE(reply.find(c.cause), std::string::npos) << reply;
    EXPECT_EQ(Snapshot(rig.dir.path()), before);
  }
}

// A version-8 export of a series whose second trace runs on another time base (a lock-in
// sweep's results) writes the three files whole without that trace: the partner reads "Done"
// with what the format left out, not an error for files that are there.
TEST_F(BatchExportTest, AVersion8ExportTellsTheTraceItLeftOutWithItsDone) {
  SeriesRecord* lockIn = Int16Series(2);
  Assign_Strings(lockIn->Label, "LockIn");
  for (int32_t k = 1; k <= 2; ++k)
    static_cast<TraceRecord*>(Get_Tree(Get_Tree(lockIn, k), 2))->XInterval = 1e-3;
  ShowAll();
  Settings_Setup.ExportTarget = 5;
  Select(lockIn);
  EXPECT_EQ(peer_.One("Export OVERWRITE lock.dat"),
            "Reply_Export Done, Brisel v8.6 Export: the 2. trace differs in its X-interval: "
            "series \"LockIn\" is exported without it");
  for (const char* file : {"lock.dat", "lock.pul", "lock.pgf"})
    EXPECT_TRUE(fs::exists(rig.dir.file(file))) << file;
  EXPECT_EQ(ReadFileBytes(rig.dir.file("lock.dat")).size(), 2u * 100 * 2);  // the 1. traces
}

// A sweep longer than the oscilloscope's page (a long recording, or a window the user zoomed
// into) is exported whole by a partner's Export, page after page as "Export Full Sweep" takes
// it, read back by readers nobody here wrote; pictures, which show a page, say what part they
// hold. A sweep that fits its page is exported as before.
TEST_F(BatchExportTest, APartnersExportHoldsTheWholeOfASweepLongerThanThePage) {
  series_->PageWidth = 0.03;  // 30 of the 100 points of each trace on a page
  ShowAll();
  EXPECT_EQ(ExportSweep(2, 0, "Export OVERWRITE long.asc"), "Reply_Export Done");
  EXPECT_EQ(ExportSweep(2, 2, "Export OVERWRITE long.mat"), "Reply_Export Done");
  Settings_Setup.IgorMode = 1;  // binary waves
  EXPECT_EQ(ExportSweep(2, 1, "Export OVERWRITE longb.itx"), "Reply_Export Done");
  if (qm::test::HaveIbwReader()) {
    std::vector<double> expected;
    for (int32_t i = 0; i < 100; ++i) expected.push_back(2 + (i < 30 ? 1 : i < 70 ? 5 : 9));
    const qm::test::IbwFields w = qm::test::ReadIbw(rig.dir.file("longb_Waves/longb_1_1_2_1.ibw"));
    EXPECT_EQ(qm::test::JsonNumbers(w.at("data")), expected);
  }
  Settings_Setup.IgorMode = 2;  // the samples in the text
  EXPECT_EQ(ExportSweep(2, 1, "Export OVERWRITE long.itx"), "Reply_Export Done");
  const std::string two = TraceList(2);
  Check("sys", "blocks, values, inside = [], [], False\n"
               "for l in open('" + rig.dir.file("long.itx") + "', encoding='latin-1'):\n"
               "    l = l.strip()\n"
               "    if l == 'BEGIN': inside, values = True, []\n"
               "    elif l == 'END': inside = False; blocks.append(values)\n"
               "    elif inside: values.append(float(l.split()[0]))\n"
               "assert any(b == " + two + " for b in blocks), [len(b) for b in blocks]\n");
  Check("numpy", "import numpy\n"
                 "rows = [l.split(',') for l in open('" + rig.dir.file("long.asc") + "')\n"
                 "        if l.strip() and l.strip()[0].isdigit()]\n"
                 "a = numpy.array([[float(v) for v in r] for r in rows])\n"
                 "assert a.shape[0] == 100, a.shape\n"
                 "assert any((a[:, c] == " + two + ").all() for c in range(1, a.shape[1]))\n");
  Check("scipy", "import scipy.io, numpy\n"
                 "m = scipy.io.loadmat('" + rig.dir.file("long.mat") + "')\n"
                 "found = False\n"
                 "for k, v in m.items():\n"
                 "    if k.startswith('__'): continue\n"
                 "    assert max(v.shape) == 100, (k, v.shape)\n"
                 "    found = found or any((v[:, c] == " + two + ").all() for c in range(v.shape[1]))\n"
                 "assert found\n");
  // The user's X window and page stay as they were.
  EXPECT_EQ(Settings_Setup.StartTime, 0.0);
  EXPECT_EQ(Settings_Setup.EndTime, 1.0);
  EXPECT_EQ(State_Display.PageNumber, 1.0);
  EXPECT_FALSE(Settings_Setup.OverlayTraces);
  EXPECT_EQ(ExportSweep(2, 3, "Export OVERWRITE longpics"),
            "Reply_Export Done, the pictures show the oscilloscope's page of each sweep, not "
            "the whole: sweep 1_1_2 runs 0.1 s, the page 0 to 0.03 s");
}

// A second export of pictures under the same name replaces its own pictures where OVERWRITE
// allows it; NOOVERWRITE leaves them as they are.
TEST_F(BatchExportTest, PicturesAreReplacedByASecondExportThatMayOverwrite) {
  ASSERT_EQ(ExportSweep(1, 3, "Export OVERWRITE pics"), "Reply_Export Done");
  const std::string picture = rig.dir.file("pics/pics_1_1_1.Pict");
  ASSERT_GT(ReadFileBytes(picture).size(), 512u);
  const auto before = Snapshot(rig.dir.path());
  const std::string reply = ExportSweep(1, 3, "Export NOOVERWRITE pics");
  EXPECT_EQ(reply, "Reply_Export error: Output file exists: " + rig.dir.file("pics/"));
  EXPECT_EQ(Snapshot(rig.dir.path()), before);
  struct stat first {};
  ASSERT_EQ(stat(picture.c_str(), &first), 0);
  EXPECT_EQ(ExportSweep(1, 3, "Export OVERWRITE pics"), "Reply_Export Done");
  // A new file took the name (the replace writes it beside the old one and renames it).
  struct stat second {};
  ASSERT_EQ(stat(picture.c_str(), &second), 0);
  EXPECT_NE(first.st_ino, second.st_ino);
  EXPECT_GT(ReadFileBytes(picture).size(), 512u);
}

// An export that replaces an earlier one under its name leaves none of the earlier one's
// pictures or Igor waves beside its own (a series of three sweeps, then one sweep); what else
// the user keeps in the folder stays.
TEST_F(BatchExportTest, AnExportReplacingAnEarlierOneLeavesNoneOfItsFiles) {
  const auto names = [&](const std::string& folder) {
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(rig.dir.file(folder)))
      all.insert(e.path().filename().string());
    return all;
  };
  Settings_Setup.IgorMode = 1;
  Settings_Setup.ExportTarget = 3;
  Select(series_);
  ASSERT_EQ(peer_.One("Export OVERWRITE pics"), "Reply_Export Done");
  ASSERT_EQ(names("pics").size(), 3u);  // two pictures and the export's record
  Settings_Setup.ExportTarget = 1;
  ASSERT_EQ(peer_.One("Export OVERWRITE yb.itx"), "Reply_Export Done");
  ASSERT_EQ(names("yb_Waves").size(), 5u);
  WriteFileBytes(rig.dir.file("pics/notes.txt"), "mine");
  EXPECT_EQ(ExportSweep(2, 3, "Export OVERWRITE pics"), "Reply_Export Done");
  EXPECT_EQ(names("pics"),
            (std::set<std::string>{".quellmar-export", "notes.txt", "pics_1_1_2.Pict"}));
  EXPECT_EQ(ExportSweep(2, 1, "Export OVERWRITE yb.itx"), "Reply_Export Done");
  EXPECT_EQ(names("yb_Waves"), (std::set<std::string>{".quellmar-export", "ybxx_1_1_2_1.ibw",
                                                      "ybxx_1_1_2_2.ibw"}));
}

// The folder of an export that may overwrite holds the user's own files: pictures and Igor waves
// of any name (some named as the export names its own), notes, a folder. An export of pictures,
// one of Igor binary waves where no export of that name wrote before, and one after an earlier
// real export whose folder the user added to and changed since: every file of the user's stays
// byte for byte (md5), those named as the export's own are told after the "Done", and a file of
// the user's under a name the export writes refuses the export with the cause and stays.
TEST_F(BatchExportTest, AnExportThatMayOverwriteKeepsEveryFileOfTheUsers) {
  const auto md5 = [](const std::string& file) {
    std::string out;
    EXPECT_EQ(qm::test::RunCapture("md5sum " + qm::test::Quoted(file), out), 0) << file;
    return out.substr(0, 32);
  };
  // The user's files, each with its md5.
  std::map<std::string, std::string> users;
  const auto put = [&](const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(rig.dir.file(name)).parent_path());
    WriteFileBytes(rig.dir.file(name), bytes);
    users[name] = md5(rig.dir.file(name));
  };
  const auto expectKept = [&] {
    for (const auto& [name, sum] : users) {
      ASSERT_TRUE(fs::exists(rig.dir.file(name))) << name;
      EXPECT_EQ(md5(rig.dir.file(name)), sum) << name;
    }
  };
  std::string picture(600, '\0');
  picture += "a picture of the user's";
  for (const char* name : {"figs/my_figure.Pict", "figs/Figure 3 final.Pict",
                           "figs/cell_1_1_1.Pict", "figs/figs_1_1_9.Pict", "figs/sub/inner.Pict"})
    put(name, picture + name);
  put("figs/notes.txt", "my notes");
  Settings_Setup.IgorMode = 1;
  for (const char* name : {"res_Waves/fit_result.ibw", "res_Waves/my_wave.ibw",
                           "res_Waves/resx_1_1_7_1.ibw"})
    put(name, std::string("\x02\x00", 2) + "a wave of the user's " + name);

  // Pictures of the series' two sweeps.
  Settings_Setup.ExportTarget = 3;
  Select(series_);
  EXPECT_EQ(peer_.One("Export OVERWRITE figs"),
            "Reply_Export Done, kept in \"" + rig.dir.file("figs/") +
                "\" files named as this export names its own that no earlier export of this "
                "name is known to have written: \"figs_1_1_9.Pict\"");
  for (const char* name : {"figs/figs_1_1_1.Pict", "figs/figs_1_1_2.Pict"})
    EXPECT_GT(ReadFileBytes(rig.dir.file(name)).size(), 512u) << name;
  expectKept();
  // Igor binary waves, no "res.itx" standing.
  ASSERT_FALSE(fs::exists(rig.dir.file("res.itx")));
  Settings_Setup.ExportTarget = 1;
  EXPECT_EQ(peer_.One("Export OVERWRITE res"),
            "Reply_Export Done, kept in \"" + rig.dir.file("res_Waves/") +
                "\" files named as this export names its own that no earlier export of this "
                "name is known to have written: \"resx_1_1_7_1.ibw\"");
  EXPECT_TRUE(fs::exists(rig.dir.file("res_Waves/resx_1_1_1_1.ibw")));
  expectKept();

  // An earlier real export; then the user adds pictures and changes one of the export's.
  Settings_Setup.ExportTarget = 3;
  Select(series_);
  ASSERT_EQ(peer_.One("Export OVERWRITE same"), "Reply_Export Done");
  put("same/mine.Pict", picture + "mine");
  put("same/same_1_1_5.Pict", picture + "looks like the export's");
  put("same/same_1_1_1.Pict", ReadFileBytes(rig.dir.file("same/same_1_1_1.Pict")) + "edited");
  EXPECT_EQ(ExportSweep(2, 3, "Export OVERWRITE same"),
            "Reply_Export Done, kept in \"" + rig.dir.file("same/") +
                "\" what an earlier export of this name wrote and was changed since: "
                "\"same_1_1_1.Pict\"; files named as this export names its own that no earlier "
                "export of this name is known to have written: \"same_1_1_5.Pict\"");
  EXPECT_TRUE(fs::exists(rig.dir.file("same/same_1_1_2.Pict")));
  expectKept();
  // The changed picture stands under a name the export writes: the export is refused with the
  // cause, the picture stays.
  EXPECT_EQ(ExportSweep(1, 3, "Export OVERWRITE same"),
            "Reply_Export error: Problems generating PICT files. \"" +
                rig.dir.file("same/same_1_1_1.Pict") +
                "\" was changed since an earlier export of this name wrote it: it is kept as it "
                "is, and the export is not written over it");
  // So is a file of the user's under such a name in a folder of no export's.
  put("mine/mine_1_1_1.Pict", picture + "mine too");
  EXPECT_EQ(ExportSweep(1, 3, "Export OVERWRITE mine"),
            "Reply_Export error: Problems generating PICT files. \"" +
                rig.dir.file("mine/mine_1_1_1.Pict") +
                "\" is no file an earlier export of this name wrote: it is kept as it is, and the "
                "export is not written over it");
  expectKept();
}

// The printer format prints the target as the menus do, its dialogs included: the print
// dialog offers the PDF the partner names (the name completed with ".pdf"), and the partner
// hears where the printout went, or that it was called off; a PDF that is there is replaced
// only with OVERWRITE.
TEST_F(BatchExportTest, ThePrinterFormatPrintsWhereTheLineNamesAndSaysWhere) {
  const std::string pdf = rig.dir.file("printed.pdf");
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));     // page properties
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::PageSetup, 1));  // page set-up
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, pdf));    // the file the user keeps
  EXPECT_EQ(ExportSweep(1, 4, "Export OVERWRITE printed"),
            "Reply_Export Done, printed to \"" + pdf + "\"");
  ASSERT_FALSE(pf::Transcript().empty());
  EXPECT_NE(std::find(pf::Transcript().back().texts.begin(), pf::Transcript().back().texts.end(),
                      pdf),
            pf::Transcript().back().texts.end())
      << "the print dialog did not offer the partner's PDF";
  const std::string bytes = ReadFileBytes(pdf);
  EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
  std::string out;
  if (qm::test::RunCapture("qpdf --check " + qm::test::Quoted(pdf) + " 2>&1", out) != 127) {
    EXPECT_NE(out.find("No syntax or stream encoding errors"), std::string::npos) << out;
  }
  // The user chose another file in the dialog: the reply says which.
  const std::string other = rig.dir.file("chosen.pdf");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::Print, other));
  EXPECT_EQ(ExportSweep(2, 4, "Export OVERWRITE printed.pdf"),
            "Reply_Export Done, printed to \"" + other + "\"");
  // A PDF that is there is not replaced without OVERWRITE; another extension is no PDF.
  EXPECT_EQ(ExportSweep(2, 4, "Export NOOVERWRITE printed.pdf"),
            "Reply_Export error: Output file exists: " + pdf);
  EXPECT_EQ(ExportSweep(2, 4, "Export OVERWRITE printed.asc"),
            "Reply_Export error: The export file \"printed.asc\" does not end in \".pdf\", the "
            "extension of the printer export.");
  EXPECT_EQ(ReadFileBytes(pdf), bytes);

  pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::Print));
  EXPECT_EQ(ExportSweep(2, 4, "Export OVERWRITE printed.pdf"),
            "Reply_Export error: the printout was cancelled at its dialog");
  EXPECT_EQ(ReadFileBytes(pdf), bytes);
  ExpectNoFileOfTheDataFile();
}

}  // namespace
