// The notebook window (length, saving, clearing, merging, loading from another file, its
// events), the input dialogs and the loop dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Alert.h"
#include "AlertsTold.h"
#include "AppRuntime.h"
#include "Beep.h"
#include "Buffer.h"
#include "BufferText.h"
#include "DialogTestRig.h"
#include "DrawPort.h"
#include "EditDisplay.h"
#include "EditState.h"
#include "EditUtility.h"
#include "EncodeUt.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "InputDialog.h"
#include "LongMath.h"
#include "LoopDialog.h"
#include "ModDialogLoop.h"
#include "ModMenus.h"
#include "ScriptedResponder.h"
#include "ScrollBars.h"
#include "Shell.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "Windows.h"

namespace qp = qm::platform;

namespace {

std::vector<std::string> Notebook() {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= RecordCount_BufferText(List_Shell); ++n) {
    char line[260] = {};
    Get_BufferText(List_Shell, n, line, 255);
    out.push_back(line);
  }
  return out;
}

void Fill(const std::vector<std::string>& lines) {
  Remove_BufferText(List_Shell, 1, RecordCount_BufferText(List_Shell));
  for (const std::string& l : lines) Append_BufferText(List_Shell, l.c_str(), int(l.size()) - 1);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NotebookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::EnsureRuntime();
    Body_Shell();
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    InitModule_ScrollBars();
    InitModule_ModMenus();
    Initialize_EditUtility();
    qm::ResetAlertScript();
    qp::ResetResponder();
    Initialize_Shell();
    InitModule_TermIO();
    InitModule_TermWindow();
    ASSERT_NE(List_Shell, nullptr);
    Install_TermWindow(WindowParameters{80, 60, 380, 520, 22, 10}, true);
    InstallMenu_TermWindow(false, false);
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
  }
  void TearDown() override {
    if (List_Shell != nullptr) CloseBufferWindow_EditUtility(List_Shell);
    qm::CloseConsole();
    InitModule_TermWindow();
    InitModule_ModMenus();
    InitModule_Graphics();
    qp::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
  static std::string LengthEntry() {
    char text[80] = {};
    GetItemText_ModMenus(Menu_TermWindow, 8, text, 79);
    return text;
  }
  static void AnswerNumber(const std::string& text) {
    qp::ScriptedAnswer a = qp::AnswerItem(qp::PromptKind::Dialog, 1);
    a.texts = {{4, text}};
    qp::QueueAnswer(a);
  }

  qm::test::TempDir dir;
};

TEST_F(NotebookTest, InstallingShowsTheLineStoreInItsOwnWindow) {
  ASSERT_NE(Window_TermWindow, nullptr);
  ASSERT_NE(Terminal_TermWindow, nullptr);
  EXPECT_TRUE(Window_TermWindow->visible());
  EXPECT_FALSE(GetMacWindow_ModWindow(RootWindow_Shell)->visible());
  EXPECT_EQ(GetMaxLength_TermWindow(), 20000);
  EXPECT_EQ(std::string(ListTitle_Shell).rfind("Notebook_", 0), 0u);
  WriteLine_TermIO("seal 2.1 GOhm");
  EXPECT_EQ(Notebook().back(), "seal 2.1 GOhm");
  EXPECT_EQ(LengthEntry(), "Set Length... (20000)");
  WindowParameters p{};
  GetWindowParameters_TermWindow(p);
  EXPECT_EQ(p.top, 80);
  EXPECT_EQ(p.left, 60);
  // Once: how the user sees it.
  if (const char* out = std::getenv("QM_NOTEBOOK_PNG")) {
    Update_TermWindow();
    (void)Window_TermWindow->port().savePng(out);
  }
}

TEST_F(NotebookTest, SetLengthClampsAndTheMenuShowsTheMaximum) {
  struct Case {
    std::string answer;
    int32_t max;
  } cases[] = {{"50", 100}, {"500000", 100000}, {"100000", 100000}, {"2500", 2500}};
  for (const Case& c : cases) {
    AnswerNumber(c.answer);
    ASSERT_TRUE(qm::notebook::RunMenuItem("Set Length..."));
    EXPECT_EQ(GetMaxLength_TermWindow(), c.max) << c.answer;
    EXPECT_EQ(LengthEntry(), "Set Length... (" + std::to_string(c.max) + ")");
  }
  // At the maximum the oldest line goes.
  SetMaxLength_TermWindow(100);
  for (int i = 1; i <= 150; ++i) WriteLine_TermIO("line " + std::to_string(i));
  std::vector<std::string> lines = Notebook();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines.front(), "line 51");
  EXPECT_EQ(lines.back(), "line 150");
}

TEST_F(NotebookTest, SavingWritesTheTitleFileAndClearsOnlyAfterSuccess) {
  SetTitle_TermWindow("Exp12");
  Fill({"first", "second"});
  EXPECT_TRUE(SaveNotebook_TermWindow());
  EXPECT_STREQ(FileName_TermWindow, "Exp12.txt");
  EXPECT_EQ(Slurp(dir.path() + "/Exp12.txt"), "first\nsecond\n");
  EXPECT_EQ(Notebook(), (std::vector<std::string>{"first", "second"}));

  // With clearing on: only the date-and-time line and an empty line stay.
  SetClearEnable_TermWindow(true);
  Fill({"third"});
  EXPECT_TRUE(SaveNotebook_TermWindow());
  std::vector<std::string> lines = Notebook();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(':'), std::string::npos) << lines[0];  // the time
  EXPECT_EQ(lines[1], "");

  // A failed save reports and keeps the text, also with clearing on.
  Fill({"kept"});
  const std::string bad = dir.path() + "/no such folder/x";
  Assign_Strings(FileName_TermWindow, 255, bad.c_str(), int(bad.size()) - 1);
  qm::AlertsShown().clear();
  EXPECT_FALSE(SaveNotebook_TermWindow());
  EXPECT_EQ(Notebook(), std::vector<std::string>{"kept"});
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown()[0].rfind("Saving Failed:", 0), 0u);
  EXPECT_STREQ(FileName_TermWindow, (bad + ".txt").c_str());
}

// Saving again and again into one file holds no descriptor of the versions each save replaced.
TEST_F(NotebookTest, RepeatedSavesKeepNoReplacedVersionOpen) {
  SetTitle_TermWindow("Again");
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  Fill({"first"});
  ASSERT_TRUE(SaveNotebook_TermWindow());
  const auto before = openFiles();
  for (int i = 0; i < 20; ++i) {
    Fill({"line " + std::to_string(i)});
    ASSERT_TRUE(SaveNotebook_TermWindow());
  }
  EXPECT_LE(openFiles(), before);
}

// A notebook without a line saves as what it holds: Save and Save As write an empty file and
// succeed, a save into the file a clearing save filled keeps its notes, and a bundle's notebook
// item is nothing. No save of it is a failure.
TEST_F(NotebookTest, AnEmptyNotebookSavesAsAnEmptyFile) {
  const std::string path = dir.path() + "/Empty.txt";
  SetTitle_TermWindow("Empty");
  Fill({});
  ASSERT_EQ(RecordCount_BufferText(List_Shell), 0);
  qm::AlertsShown().clear();
  EXPECT_TRUE(SaveNotebook_TermWindow());
  EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Slurp(path), "");

  // Saved with notes and cleared into the file: an empty notebook adds nothing to it.
  SetClearEnable_TermWindow(true);
  Fill({"notes"});
  ASSERT_TRUE(SaveNotebook_TermWindow());
  SetClearEnable_TermWindow(false);
  Fill({});
  EXPECT_TRUE(SaveNotebook_TermWindow());
  EXPECT_EQ(Slurp(path), "notes\n");

  // Save As a new name.
  const std::string other = dir.path() + "/Other.txt";
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, other));
  EXPECT_TRUE(SaveNotebookAs_TermWindow());
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(Slurp(other), "");

  // Into a bundle: no bytes, no failure.
  FileHandle file;
  const std::string bundle = dir.path() + "/b.dat";
  ASSERT_TRUE(Open_IOBytes(bundle.c_str(), int(bundle.size()) - 1, nullptr,
                           FileOpenMode(ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase),
                           file));
  int32_t bytes = -1;
  EXPECT_TRUE(AppendNotebook_TermWindow(file, 0, bytes));
  EXPECT_EQ(bytes, 0);
  Close_IOBytes(file);
  EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>());
}

// With "Clear when Saved" the saved notes are only in the file: saving again into it adds the
// new notes behind them instead of replacing them; a notebook loaded back from the file, which
// holds them again, replaces the file as before.
TEST_F(NotebookTest, SavingAgainAfterAClearingSaveKeepsTheNotesSavedBefore) {
  SetTitle_TermWindow("Day");
  SetClearEnable_TermWindow(true);
  Fill({"morning"});
  ASSERT_TRUE(SaveNotebook_TermWindow());
  Fill({"afternoon"});
  ASSERT_TRUE(SaveNotebook_TermWindow());
  const std::string path = dir.path() + "/Day.txt";
  EXPECT_EQ(Slurp(path), "morning\nafternoon\n");
  // A line changed after a save that went on from the cleared notes: the file is written anew
  // behind them, however far it has grown past them.
  SetClearEnable_TermWindow(false);
  Fill({"evening"});
  ASSERT_TRUE(SaveNotebook_TermWindow());
  Replace_BufferText(List_Shell, 1, "Evening", 6);
  ASSERT_TRUE(SaveNotebook_TermWindow());
  EXPECT_EQ(Slurp(path), "morning\nafternoon\nEvening\n");
  ASSERT_TRUE(Revert_TermWindow(path.c_str(), int(path.size()) - 1, false));
  ASSERT_TRUE(SaveNotebook_TermWindow());
  EXPECT_EQ(Slurp(path), "morning\nafternoon\nEvening\n");
}

// A save goes on from what the notebook saved into its file before: lines the notebook dropped
// at its maximum length since stay in the file, and so do the notes a clearing save took out of
// the notebook, however often it is saved after clearing was switched off.
TEST_F(NotebookTest, SavingGoesOnFromWhatTheFileHolds) {
  const std::string path = dir.path() + "/Log.txt";
  const auto lines = [](int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  };
  SetTitle_TermWindow("Log");
  SetMaxLength_TermWindow(100);
  Fill({});
  for (int i = 1; i <= 60; ++i) WriteLine_TermIO("line " + std::to_string(i));
  ASSERT_TRUE(SaveNotebook_TermWindow());
  for (int i = 61; i <= 150; ++i) WriteLine_TermIO("line " + std::to_string(i));
  ASSERT_EQ(Notebook().front(), "line 51");
  ASSERT_TRUE(SaveNotebook_TermWindow());
  EXPECT_EQ(Slurp(path), lines(1, 150));

  SetClearEnable_TermWindow(true);
  WriteLine_TermIO("line 151");
  ASSERT_TRUE(SaveNotebook_TermWindow());
  SetClearEnable_TermWindow(false);
  Fill({});
  WriteLine_TermIO("line 152");
  ASSERT_TRUE(SaveNotebook_TermWindow());
  WriteLine_TermIO("line 153");
  ASSERT_TRUE(SaveNotebook_TermWindow());
  ASSERT_TRUE(SaveNotebook_TermWindow());
  EXPECT_EQ(Slurp(path), lines(1, 153));

  // As the data set's notebook: each store adds what the file does not hold yet, and the file
  // is never written anew. A line changed in between is added as it reads now; Clear, a Save
  // with "Clear when Saved", a Save As elsewhere and more lines than the window holds between
  // two stores lose no line; a file someone else wrote into is not the notebook's to add to.
  using qm::notebook::StoreKind;
  SetMaxLength_TermWindow(MaxLines_BufferText);
  const std::string set = dir.path() + "/set.txt";
  const auto store = [&] {
    const qm::notebook::StorePlan plan = qm::notebook::PlanStore(set);
    return plan.kind == StoreKind::Nothing || qm::notebook::Store(set, plan, false);
  };
  Fill({"a", "b"});
  qm::notebook::BeginRecord({}, "", set, true);
  EXPECT_STREQ(FileName_TermWindow, set.c_str());
  ASSERT_TRUE(store());
  // (The set's notebook starts with the lines that left the window before it began.)
  const std::string head = Slurp(set);
  ASSERT_EQ(head.substr(head.size() - 4), "a\nb\n");
  WriteLine_TermIO("c");
  ASSERT_TRUE(store());
  EXPECT_EQ(Slurp(set), head + "c\n");
  Replace_BufferText(List_Shell, 1, "A", 0);
  WriteLine_TermIO("d");
  ASSERT_TRUE(store());
  EXPECT_EQ(Slurp(set), head + "c\nA\nd\n");
  WriteLine_TermIO("e");
  ClearNotebook_TermWindow();
  SetClearEnable_TermWindow(true);
  WriteLine_TermIO("f");
  ASSERT_TRUE(SaveNotebook_TermWindow());  // the set's notebook file: stored as the record
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::SaveFile, dir.path() + "/other.txt"));
  WriteLine_TermIO("g");
  ASSERT_TRUE(SaveNotebookAs_TermWindow());
  SetClearEnable_TermWindow(false);
  SetMaxLength_TermWindow(10);
  for (int i = 1; i <= 25; ++i) WriteLine_TermIO("n" + std::to_string(i));
  ASSERT_TRUE(store());
  std::string expected = head + "c\nA\nd\ne\n";
  const std::string file = Slurp(set);
  ASSERT_EQ(file.rfind(expected, 0), 0u) << file;
  for (const std::string line : {"f", "g", "n1", "n25"})
    EXPECT_NE(file.find("\n" + line + "\n"), std::string::npos) << line;
  EXPECT_EQ(file.substr(file.size() - 4), "n25\n");
  EXPECT_NE(Slurp(dir.path() + "/other.txt").find("g\n"), std::string::npos);
  std::ofstream(set, std::ios::app) << "someone else's line\n";
  WriteLine_TermIO("h");
  EXPECT_EQ(qm::notebook::PlanStore(set).kind, StoreKind::NotOwn);
  qm::notebook::EndRecord(false);
  SetMaxLength_TermWindow(MaxLines_BufferText);
}

// The program started again on the same day: Save finds the file an earlier run saved under the
// notebook's name. It is left as that run saved it, and the notes are saved under a free name
// beside it, which the user is told; the next Save goes on there.
TEST_F(NotebookTest, ASaveAfterARestartSavesTheNotesAndTellsWhere) {
  SetDefaultTitle_TermWindow();
  const std::string title = ListTitle_Shell;
  const std::string first = dir.path() + "/" + title + ".txt";
  Fill({"morning run"});
  ASSERT_TRUE(SaveNotebook_TermWindow());
  ASSERT_EQ(Slurp(first), "morning run\n");
  // Started again: the notebook knows no file of its own.
  InitModule_TermWindow();
  Install_TermWindow(WindowParameters{80, 60, 380, 520, 22, 10}, true);
  InstallMenu_TermWindow(false, false);
  ASSERT_STREQ(ListTitle_Shell, title.c_str());
  Fill({"afternoon run"});
  const size_t said = qm::AlertRecord().size();
  EXPECT_TRUE(SaveNotebook_TermWindow());
  EXPECT_EQ(Slurp(first), "morning run\n");
  const std::string second = dir.path() + "/" + title + "-2.txt";
  EXPECT_EQ(Slurp(second), "afternoon run\n");
  // Told where the notes went; and what is said of the morning's file is true of it: the
  // notebook did write it, in the run before, and only cannot show that now.
  EXPECT_TRUE(qm::test::ToldSince(said, "\"" + title + "-2.txt\""));
  EXPECT_FALSE(qm::test::ToldSince(said, "was not written by the notebook"));
  EXPECT_TRUE(qm::test::ToldSince(said, "\"" + title +
                                            ".txt\" is left as it is: the notebook did not write "
                                            "it since the program started"));
  WriteLine_TermIO("evening run");
  EXPECT_TRUE(SaveNotebook_TermWindow());
  const std::string later = Slurp(second);
  EXPECT_EQ(later.rfind("afternoon run\n", 0), 0u) << later;
  EXPECT_EQ(later.substr(later.size() - 12), "evening run\n") << later;
  EXPECT_EQ(Slurp(first), "morning run\n");
}

TEST_F(NotebookTest, MergeAppendsAndRevertReplaces) {
  const std::string path = dir.path() + "/old.txt";
  std::ofstream(path) << "alpha\r\nbeta\n";
  Fill({"today"});
  ASSERT_TRUE(Revert_TermWindow(path.c_str(), int(path.size()) - 1, true));
  EXPECT_EQ(Notebook(),
            (std::vector<std::string>{"today", "", "Merged file: " + path, "alpha", "beta"}));
  ASSERT_TRUE(Revert_TermWindow(path.c_str(), int(path.size()) - 1, false));
  EXPECT_EQ(Notebook(), (std::vector<std::string>{"alpha", "beta"}));
  // A file that cannot be read leaves the notebook as it was.
  EXPECT_FALSE(Revert_TermWindow("missing.txt", false));
  EXPECT_EQ(Notebook(), (std::vector<std::string>{"alpha", "beta"}));
  // The menu's merge asks for the file and says when it fails.
  qp::QueueAnswer(qp::AnswerFile(qp::PromptKind::OpenFile, path));
  ASSERT_TRUE(qm::notebook::RunMenuItem("Merge..."));
  EXPECT_EQ(Notebook().size(), 6u);
}

TEST_F(NotebookTest, StoringIntoAnotherFileAndLoadingBack) {
  Fill({"one", "two", std::string(300, 'x')});
  const std::string path = dir.path() + "/bundle.bin";
  FileHandle f;
  ASSERT_TRUE(Open_IOBytes(path, nullptr, FileOpenMode(WriteMode_IOBase | CreateMode_IOBase), f));
  int32_t count = 4;
  ASSERT_TRUE(Write_IOBytes(f, count, "HEAD"));
  int32_t bytes = 0;
  ASSERT_TRUE(AppendNotebook_TermWindow(f, 4, bytes));
  EXPECT_GT(bytes, 0);
  ASSERT_TRUE(Close_IOBytes(f));

  Fill({"other"});
  ASSERT_TRUE(Open_IOBytes(path, nullptr, ReadMode_IOBase, f));
  qm::AlertsShown().clear();
  EXPECT_TRUE(LoadNotebook_TermWindow(f, 4, bytes));
  std::vector<std::string> lines = Notebook();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "one");
  EXPECT_EQ(lines[1], "two");
  // A count of 0 empties the notebook without a message; a count beyond the file is refused,
  // left to the caller to name as damage (a file error it is not).
  EXPECT_FALSE(LoadNotebook_TermWindow(f, 4, 0));
  EXPECT_LE(RecordCount_BufferText(List_Shell), 1);
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_FALSE(LoadNotebook_TermWindow(f, 4, 1 << 30));
  EXPECT_TRUE(qm::AlertsShown().empty());
  Close_IOBytes(f);
}

TEST_F(NotebookTest, CloseHidesAndIgnoredKeysChangeNothing) {
  Fill({"abc"});
  for (KeyCode k = 28; k <= 39; ++k) ProcessEvent_TermWindow(k, 0, 0);
  EXPECT_EQ(Notebook(), std::vector<std::string>{"abc"});
  EXPECT_TRUE(Window_TermWindow->visible());
  ProcessEvent_TermWindow(60, 0, 0);
  EXPECT_FALSE(Visible_TermWindow);
  EXPECT_FALSE(Window_TermWindow->visible());
  DoOpen_TermWindow();
  EXPECT_TRUE(Window_TermWindow->visible());
  EXPECT_TRUE(InPollLoop_TermWindow);
  EXPECT_EQ(Deactivate_TermWindow(), 1);
  EXPECT_FALSE(InPollLoop_TermWindow);
}

// ---- input dialogs -----------------------------------------------------------------------------

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::EnsureRuntime();
    qp::ResetResponder();
    qp::SetScriptedResponses(true);
    InitModule_EncodeUt();  // the SI prefix letters
    InitModule_LongMath();  // what "INF" and "NAN" read as
    InitModule_InputDialog();
  }
  void TearDown() override {
    InitModule_InputDialog();
    qp::ResetResponder();
  }
  static void Answer(int16_t item, std::vector<std::pair<int16_t, std::string>> texts = {}) {
    qp::ScriptedAnswer a = qp::AnswerItem(qp::PromptKind::Dialog, item);
    a.texts = std::move(texts);
    qp::QueueAnswer(a);
  }
};

TEST_F(InputTest, AnOutOfRangeFieldBeepsAndCancelRestoresEveryField) {
  int32_t count = 5;
  int16_t offset = 7;
  const int32_t beeps = qp::BeepCount();
  Answer(1, {{6, "12"}, {8, "40000"}});
  Answer(2);
  EXPECT_FALSE(Two_InputDialog("Scale", "Count:", &count, kInputLongInt, "Offset:", &offset,
                               kInputInteger));
  EXPECT_EQ(qp::BeepCount(), beeps + 1);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(offset, 7);
  // The second step showed the dialog with the bad field still in it.
  ASSERT_EQ(qp::Transcript().size(), 2u);
  EXPECT_EQ(qp::Transcript()[0].title, "Scale");

  // Corrected, OK stores both.
  Answer(1, {{6, "12"}, {8, "40000"}});
  Answer(1, {{8, "-400"}});
  EXPECT_TRUE(Two_InputDialog("Scale", "Count:", &count, kInputLongInt, "Offset:", &offset,
                              kInputInteger));
  EXPECT_EQ(count, 12);
  EXPECT_EQ(offset, -400);
}

TEST_F(InputTest, RealsShowEngineeringPrefixesAndAcceptThem) {
  double tau = 0.0012;
  float gain = 2.0f;
  Answer(1, {{8, "5k"}});
  EXPECT_TRUE(Two_InputDialog("Fit", "Tau:", &tau, kInputLongReal, "Gain:", &gain, kInputReal));
  ASSERT_FALSE(qp::Transcript().empty());
  bool milli = false;
  for (const std::string& t : qp::Transcript()[0].texts)
    milli = milli || (t.find("1.2") != std::string::npos && t.find('m') != std::string::npos);
  EXPECT_TRUE(milli) << qp::TranscriptText();
  EXPECT_DOUBLE_EQ(tau, 0.0012);
  EXPECT_FLOAT_EQ(gain, 5000.0f);
  // A real too large for 32 bits is refused, and so is a text that is no finite number.
  Answer(1, {{6, "1e39"}});
  EXPECT_FALSE(One_InputDialog("Fit", "Gain:", &gain, kInputReal));
  EXPECT_FLOAT_EQ(gain, 5000.0f);
  for (const char* text : {"inf", "-INF", "nan"}) {
    const int32_t beeps = qp::BeepCount();
    Answer(1, {{6, text}});
    EXPECT_FALSE(One_InputDialog("Fit", "Tau:", &tau, kInputLongReal)) << text;
    EXPECT_DOUBLE_EQ(tau, 0.0012) << text;
    EXPECT_EQ(qp::BeepCount(), beeps + 1) << text;
  }
}

TEST_F(InputTest, AMissingVariableAsksNothing) {
  EXPECT_FALSE(One_InputDialog("T", "P", nullptr, kInputInteger));
  EXPECT_TRUE(qp::Transcript().empty());
  int16_t a = 1, b = 2, c = 3, d = 4;
  Answer(1, {{12, "44"}});
  EXPECT_TRUE(Four_InputDialog("Four", "a", &a, kInputInteger, "b", &b, kInputInteger, "c", &c,
                               kInputInteger, "d", &d, kInputInteger));
  EXPECT_EQ(d, 44);
  ASSERT_EQ(qp::Transcript().size(), 1u);
  bool fourth = false;
  for (const std::string& t : qp::Transcript()[0].texts) fourth = fourth || t == "d";
  EXPECT_TRUE(fourth) << qp::TranscriptText();
}

// ---- the loop dialog ----------------------------------------------------------------------------

int starts = 0, stops = 0, aborts = 0, loops = 0;
int doneAfter = 0;
bool StartWork(int32_t) { return ++starts > 0; }
void StopWork() { ++stops; }
bool AbortWork(int32_t) { return ++aborts > 0; }
bool WorkDone(int32_t) { return doneAfter > 0 && loops >= doneAfter; }
std::string startCaption;
void LoopWork() {
  ++loops;
  if (loops == 1) {
    DialogRecord* d = qm::loopdialog::Record();
    startCaption = d->Items[1]->Text;
    if (const char* out = std::getenv("QM_LOOPDIALOG_PNG")) (void)d->GraphWin->window->savePng(out);
  }
  // Escape, read by the modal loop on its next pass.
  if (loops == 2 && doneAfter == 0) {
    qp::Event ev;
    ev.kind = qp::kEventKeyDown;
    ev.message = 27 | (0x35 << 8);
    ev.when = qp::Ticks();
    qp::QueueEvent(ev);
  }
  if (loops > 500) Terminate_ModDialogLoop();  // never hang a test
}

class LoopDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::ResetEventQueue();
    InitAllModules_ModDialogLoop();
    starts = stops = aborts = loops = 0;
    doneAfter = 0;
    startCaption.clear();
    Terminated_MacEnv = false;
  }
  void TearDown() override {
    Terminated_MacEnv = false;
    Shutdown_LoopDialog();
    qp::ResetEventQueue();
  }
  qm::test::DialogTestRig rig;
};

TEST_F(LoopDialogTest, AnEmptyStartTextStartsAtOnceAndDoneEndsIt) {
  doneAfter = 3;
  bool aborted = true;
  ASSERT_TRUE(Show_LoopDialog("Measuring", StartWork, StopWork, AbortWork, WorkDone, LoopWork,
                              "measuring...", "press Start", "", "Abort", "ready", "running",
                              aborted, false));
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(startCaption, "Stop");
  EXPECT_FALSE(aborted);
  EXPECT_FALSE(qm::loopdialog::Record()->Open);
}

TEST_F(LoopDialogTest, EscapeRunsTheAbortStep) {
  bool aborted = false;
  ASSERT_TRUE(Show_LoopDialog("Measuring", StartWork, StopWork, AbortWork, WorkDone, LoopWork,
                              "measuring...", "press Start", "Start", "Abort", "ready", "running",
                              aborted, false));
  EXPECT_EQ(starts, 0);
  EXPECT_EQ(aborts, 1);
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(Terminated_MacEnv);
}

}  // namespace

// ---- what the notebook's window shows ------------------------------------------------------------

namespace {

// For each row of the notebook's terminal: the candidate whose drawing (black on the window's
// background) matches the row's pixels, "?" when none does.
std::vector<std::string> ScreenRows(const std::vector<std::string>& candidates) {
  TerminalRecord* t = Terminal_TermWindow;
  qp::DrawPort& port = *t->graphicsWindow->window;
  const qp::Rect bounds = port.bounds();
  std::vector<std::string> rows;
  for (int32_t r = 0; r < t->bottomMargin; ++r) {
    const int32_t top = t->textTop + r * t->lineHeight;
    std::string found = "?";
    for (const std::string& c : candidates) {
      auto ref = qp::MakeImagePort(bounds.width(), bounds.height());
      ref->setTextFont(int16_t(t->graphicsWindow->font & 0xFFFF));
      ref->setTextSize(t->graphicsWindow->size);
      ref->setTextMode(qp::kTextCopy);
      for (std::size_t i = 0; i < c.size(); ++i) {
        ref->moveTo(t->textLeft + int32_t(i) * t->charWidth, top + t->ascent);
        ref->drawText(std::string(1, c[i]));
      }
      bool same = true;
      for (int32_t v = top; v < top + t->lineHeight && same; ++v)
        for (int32_t h = t->textLeft; h < t->textRight && same; ++h)
          same = port.pixel(h, v) == ref->pixel(h, v);
      if (same) {
        found = c;
        break;
      }
    }
    rows.push_back(found);
  }
  return rows;
}

// The rows of the editor's view of the notebook: row r shows line first + r - 1.
std::vector<std::string> ViewRows() {
  const std::vector<std::string> lines = Notebook();
  const int32_t first = FirstShownLine_EditUtility(List_Shell);
  std::vector<std::string> rows;
  for (int32_t r = 0; r < Terminal_TermWindow->bottomMargin; ++r) {
    const int32_t n = first + r;
    rows.push_back(n >= 1 && n <= int32_t(lines.size()) ? lines[std::size_t(n - 1)] : "");
  }
  return rows;
}

}  // namespace

// The console echoes into the notebook's window while the window is also the editor's view of
// the notebook, which every update of the window draws again: after console output, a clear,
// a scrolled-back view or a full store, the screen shows the view, ends with the newest line,
// and an update of the window draws exactly what is there.
TEST_F(NotebookTest, TheWindowShowsTheNotebookAfterConsoleOutput) {
  SetMaxLength_TermWindow(100);
  const int32_t rows = Terminal_TermWindow->bottomMargin;
  ASSERT_GE(rows, 10);
  int written = 0;
  auto write = [&](int n) {
    for (int i = 0; i < n; ++i) WriteLine_TermIO("entry " + std::to_string(++written));
  };
  auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    std::vector<std::string> candidates = Notebook();
    candidates.push_back("");
    const std::vector<std::string> shown = ScreenRows(candidates);
    EXPECT_EQ(shown, ViewRows());
    EXPECT_NE(std::find(shown.begin(), shown.end(), Notebook().back()), shown.end());
    ASSERT_TRUE(UpdateMacWindow_EditUtility(Window_TermWindow));
    EXPECT_EQ(ScreenRows(candidates), shown);
  };
  ClearNotebook_TermWindow();
  write(3);
  check("after a clear");
  write(rows);
  check("past the bottom");
  Update_TermWindow();
  write(2);
  check("after a redraw");
  SetPosition_EditDisplay(1, 0);
  write(1);
  check("scrolled back");
  write(120);
  check("full store");
  ClearNotebook_TermWindow();
  write(1);
  check("cleared again");
}

// An alert's row is highlighted where its line is shown and the rows around it are not, also
// while the editor works in another buffer's window.
TEST_F(NotebookTest, TheAlertHighlightIsOnTheAlertsLine) {
  BufferHandle other = Enter_Buffer("/Shell/Other", 3);
  ASSERT_NE(other, nullptr);
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "editing another buffer" : "editing the notebook");
    if (elsewhere) {
      ASSERT_TRUE(OpenBufferWindow_EditUtility(other, false));
      SetupBuffer_EditUtility(other, true, false, false);
      ASSERT_NE(Console_EditState, Terminal_TermWindow);
    }
    ClearNotebook_TermWindow();
    WriteLine_TermIO("before");
    WriteAlertLine_TermIO("bad value");
    WriteLine_TermIO("after");
    const std::vector<std::string> lines = Notebook();
    const int32_t first = FirstShownLine_EditUtility(List_Shell);
    TerminalRecord* t = Terminal_TermWindow;
    const RGBColor hi = HiliteColor_Graphics;
    const qp::Color16 hilite{hi.red, hi.green, hi.blue};
    for (std::size_t n = 1; n <= lines.size(); ++n) {
      const int32_t top = t->textTop + (int32_t(n) - first) * t->lineHeight;
      const bool lit = t->graphicsWindow->window->pixel(t->textRight - 2, top + 1) == hilite;
      EXPECT_EQ(lit, lines[n - 1] == "bad value") << lines[n - 1];
    }
  }
  CloseBufferWindow_EditUtility(other);
}

// The window system can report the new size of a widened notebook after the update of the
// newly shown part: the update draws every row in full and no bar where the old edge was.
TEST_F(NotebookTest, AWidenedWindowUpdatedBeforeItsResizeShowsWholeRows) {
  const std::string line = "Protocol file not found: \"/tmp/hq/home3/DefProtQuellmar.pro\"";
  Fill(std::vector<std::string>(40, line));
  qp::Window* w = Window_TermWindow;
  TerminalRecord* t = Terminal_TermWindow;
  for (const int narrow : {300, 343}) {
    SCOPED_TRACE(narrow);
    w->resize(narrow, 300, true);
    Resize_ScrollBars(t);
    t->resizeProc(t);
    t->updateProc(t);
    w->resize(900, 300, true);
    (void)w->beginUpdate();
    Update_TermWindow();
    w->endUpdate();
    const std::vector<std::string> shown = ScreenRows({line, ""});
    ASSERT_GE(shown.size(), 12u);
    for (std::size_t r = 0; r < 12; ++r) EXPECT_EQ(shown[r], line) << "row " << r;
    // The bar stands at the new right edge only.
    const int32_t oldBar = narrow - ScrollBarWidth_ScrollBars / 2;
    EXPECT_EQ(w->port().pixel(oldBar, t->textTop + 2 * t->lineHeight), qp::kWhite16);
  }
}
// A notebook view scrolled to the right shows console output from the same column on as the
// lines before it, and an update of the window draws exactly what is there.
TEST_F(NotebookTest, OutputIntoAViewScrolledRightIsShiftedLikeTheView) {
  ClearNotebook_TermWindow();
  WriteLine_TermIO("0123456789 first");
  SetupBuffer_EditUtility(List_Shell, true, false, false);
  FirstColumn_EditState = 4;
  NewDisplay_EditDisplay();
  SaveEditState_EditUtility();
  WriteString_TermIO("0123456789");
  WriteLine_TermIO(" second");
  std::vector<std::string> early;
  for (const std::string& l : Notebook()) early.push_back(l.size() > 4 ? l.substr(4) : "");
  early.push_back("");
  const std::vector<std::string> before = ScreenRows(early);
  EXPECT_EQ(std::count(before.begin(), before.end(), "?"), 0);
  EXPECT_NE(std::find(before.begin(), before.end(), "456789 second"), before.end());
  const int32_t rows = Terminal_TermWindow->bottomMargin;
  for (int32_t i = 0; i < rows; ++i) WriteLine_TermIO("0123456789 more");
  std::vector<std::string> candidates;
  for (const std::string& l : Notebook()) candidates.push_back(l.size() > 4 ? l.substr(4) : "");
  candidates.push_back("");
  const std::vector<std::string> shown = ScreenRows(candidates);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "?"), 0);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "456789 more"), shown.end());
  ASSERT_TRUE(UpdateMacWindow_EditUtility(Window_TermWindow));
  EXPECT_EQ(ScreenRows(candidates), shown);
}

namespace {

// Passes of the main loop until every queued event is taken, and one more.
void Passes() {
  qp::Event ev;
  for (int i = 0; i < 100 && qp::PeekEvent(qp::kAllEvents, ev); ++i)
    (void)DoPoll_ModDialogLoop(false);
  (void)DoPoll_ModDialogLoop(false);
}

// A click into the notebook while another window is in front only brings the notebook forward:
// its cursor stays where it was, also where the window system activated the notebook on its
// own before the program read the press (a window manager before it, the toolkit on X11 after
// it). The next click places the cursor.
TEST_F(NotebookTest, AClickIntoTheNotebookBehindAnotherWindowOnlyBringsItForward) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 12; ++i) lines.push_back("note " + std::to_string(i) + " on the cell");
  Fill(lines);
  Update_TermWindow();
  qp::WindowSpec spec;
  spec.bounds = qp::Rect{100, 700, 300, 900};
  spec.title = "Front";
  qp::Window* front = qp::Window::create(spec);
  ASSERT_NE(front, nullptr);
  front->show();
  qp::Window* notebook = Window_TermWindow;
  const TerminalRecord& t = *Terminal_TermWindow;
  // The cell of row 4, column 6.
  const qp::Point at{int16_t(t.textLeft + 5 * t.charWidth + 1),
                     int16_t(t.textTop + 3 * t.lineHeight + 2)};
  enum class Way { None, BeforePress, AfterPress };
  for (const Way way : {Way::None, Way::BeforePress, Way::AfterPress}) {
    SCOPED_TRACE(way == Way::None          ? "no activation"
                 : way == Way::BeforePress ? "activated before the press"
                                           : "activated after the press");
    front->select();
    qm::dialog::SetActive(Terminal_TermWindow, nullptr);
    Passes();
    ASSERT_EQ(qp::Window::front(), front);
    DoMoveCursor_EditDisplay(1, 1, 0);
    const int32_t line = CursorLine_EditState, column = CursorColumn_EditState;

    if (way == Way::BeforePress) ASSERT_TRUE(qp::ActivateFromWindowSystem(notebook));
    ASSERT_TRUE(qp::SendMouseToWindow(notebook, at, true));
    if (way == Way::AfterPress) ASSERT_TRUE(qp::ActivateFromWindowSystem(notebook));
    ASSERT_TRUE(qp::SendMouseToWindow(notebook, at, false));
    Passes();
    EXPECT_EQ(qp::Window::front(), notebook);
    EXPECT_EQ(CursorLine_EditState, line);
    EXPECT_EQ(CursorColumn_EditState, column);

    ASSERT_TRUE(qp::SendMouseToWindow(notebook, at, true));
    ASSERT_TRUE(qp::SendMouseToWindow(notebook, at, false));
    Passes();
    EXPECT_NE(CursorLine_EditState, line);
    qp::ResetEventQueue();
  }
  qp::Window::destroy(front);
}

}  // namespace

// ---- the open set's notebook: each line once, whole, once it is finished ----------------------

namespace {

std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = Slurp(path), line;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The user at the notebook's window: keys one at a time, Return, the cursor put at the end of
// the last line as a click there puts it.
void Type(const std::string& keys) {
  for (char c : keys) ProcessEvent_TermWindow(2, uint8_t(c), 0);
}
void Return() { ProcessEvent_TermWindow(2, 13, 0); }
void ToTheEnd() {
  const int32_t last = RecordCount_BufferText(List_Shell);
  MoveCursor_EditDisplay(last, RecordLength_BufferText(List_Shell, last) + 1);
}

// A set's notebook file as the data file controller stores it with each sweep.
void StoreInto(const std::string& path) {
  const qm::notebook::StorePlan plan = qm::notebook::PlanStore(path);
  ASSERT_NE(plan.kind, qm::notebook::StoreKind::NotOwn);
  ASSERT_TRUE(qm::notebook::Store(path, plan, false));
}

// The window's lines but the one its editor is at (a line not finished yet), in order.
std::vector<std::string> FinishedLines() {
  std::vector<std::string> lines = Notebook();
  if (CursorLine_EditState >= 1 && CursorLine_EditState <= int32_t(lines.size()))
    lines.erase(lines.begin() + (CursorLine_EditState - 1));
  return lines;
}

}  // namespace

// A note typed while sweeps are stored, a note after a result row, a readout rewritten in place:
// the set's notebook takes each line once, as it stands when it is finished, and never a part of
// a line still being typed.
TEST_F(NotebookTest, ASetsNotebookTakesEachLineOnceWhenItIsFinished) {
  const std::string k = dir.file("k.txt");
  qm::notebook::BeginRecord({}, "", k, true);
  DoOpen_TermWindow();
  WriteLine_TermIO("received [1]");
  StoreInto(k);
  const std::string note = "TYPED cell three, seal 2 GOhm, Rs 8 MOhm";
  ASSERT_EQ(note.size(), 40u);
  ToTheEnd();
  Return();
  int sweep = 1;
  for (size_t i = 0; i < note.size(); ++i) {
    Type(note.substr(i, 1));
    if (i % 3 == 2) {
      WriteLine_TermIO("received [" + std::to_string(++sweep) + "]");
      StoreInto(k);
    }
  }
  Return();
  StoreInto(k);
  // A result row, Return at its end and a note.
  WriteLine_TermIO("      1,   0.00E+00");
  StoreInto(k);
  ToTheEnd();
  Return();
  Type("after the series");
  StoreInto(k);
  Return();
  StoreInto(k);
  // A readout that rewrites its line while a series writes its result rows and sweeps are
  // stored: the rows stay, the readout's line stays the last one, where the user looks, and
  // goes in once, as it ends.
  qm::notebook::Readout(true);
  qm::notebook::ReadoutLine("  x = 1 ms");
  StoreInto(k);
  WriteLine_TermIO("      2,   0.00E+00");
  qm::notebook::ReadoutLine("  x = 2 ms");
  StoreInto(k);
  WriteLine_TermIO("      3,   0.00E+00");
  qm::notebook::ReadoutLine("  x = 3 ms");
  qm::notebook::Readout(false);
  StoreInto(k);

  std::vector<std::string> stored = FileLines(k), shown = FinishedLines();
  EXPECT_EQ(std::count(stored.begin(), stored.end(), note), 1);
  for (const char* once : {"      1,   0.00E+00", "      2,   0.00E+00", "      3,   0.00E+00",
                           "  x = 3 ms"})
    EXPECT_EQ(std::count(stored.begin(), stored.end(), once), 1) << once << "\n" << Slurp(k);
  const std::vector<std::string> tail(shown.end() - 3, shown.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"      2,   0.00E+00", "      3,   0.00E+00",
                                            "  x = 3 ms"}));
  std::sort(stored.begin(), stored.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(stored, shown) << Slurp(k);
}

// A note the user is typing and a readout running when the set closes (its notebook stored, the
// window cleared) stay in the window and go whole into the next set's notebook, no part of them
// into the closed one.
TEST_F(NotebookTest, ANoteTypedAcrossASetsCloseGoesWholeIntoTheNextSetsNotebook) {
  const std::string first = dir.file("k1.txt"), next = dir.file("k2.txt");
  qm::notebook::BeginRecord({}, "", first, true);
  DoOpen_TermWindow();
  WriteLine_TermIO("a line of the first set");
  StoreInto(first);
  qm::notebook::Readout(true);
  qm::notebook::ReadoutLine("  READOUT 1 ms");
  ToTheEnd();
  Return();
  Type("TYPED half");
  StoreInto(first);
  qm::notebook::EndRecord(false);
  ClearNotebook_TermWindow();
  qm::notebook::BeginRecord({}, "", next, true);
  qm::notebook::ReadoutLine("  READOUT 2 ms");
  qm::notebook::Readout(false);
  Type(" and the rest");
  Return();
  StoreInto(next);
  EXPECT_EQ(Slurp(first).find("TYPED"), std::string::npos) << Slurp(first);
  EXPECT_EQ(Slurp(first).find("READOUT"), std::string::npos) << Slurp(first);
  const std::vector<std::string> lines = FileLines(next);
  for (const char* once : {"TYPED half and the rest", "  READOUT 2 ms"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), once), 1) << once << "\n" << Slurp(next);
  EXPECT_EQ(Slurp(next).find("TYPED"), Slurp(next).rfind("TYPED"));
  EXPECT_EQ(Slurp(next).find("READOUT"), Slurp(next).rfind("READOUT"));
  const std::vector<std::string> shown = Notebook();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "TYPED half and the rest"), shown.end());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "  READOUT 2 ms"), 1);
}

// A line once finished (a note ended with Return, a partner's line, a program line) reaches the
// set's notebook once and in the window's order, whatever keys follow: Escape at the start of
// the empty line below a note erases no finished line above it (twice, not the partner's
// answer either); a note the cursor went back to and Delete Line took off the screen, and a
// partner's line deleted before the line above it was stored, are in the file in their order.
TEST_F(NotebookTest, AFinishedLineReachesTheSetsNotebookWhateverKeysFollow) {
  const std::string k = dir.file("k.txt");
  qm::notebook::BeginRecord({}, "", k, true);
  DoOpen_TermWindow();
  WriteLine_TermIO("received [16] Query_Idle");
  WriteLine_TermIO("answer   [16] Query_Idle");
  ToTheEnd();
  Return();
  Type("TYPED first note");
  Return();
  const std::vector<std::string> before = Notebook();
  const int32_t line = CursorLine_EditState;
  ProcessEvent_TermWindow(2, 27, 0);  // Escape at column 1
  ProcessEvent_TermWindow(2, 27, 0);
  EXPECT_EQ(Notebook(), before);
  EXPECT_EQ(CursorLine_EditState, line);
  EXPECT_EQ(CursorColumn_EditState, 1);
  // Within its own line, Escape still erases what was typed before the cursor.
  Type("TYPED second note");
  ProcessEvent_TermWindow(2, 27, 0);
  EXPECT_EQ(Notebook(), before);
  Type("TYPED second note");
  Return();
  ProcessEvent_TermWindow(3, 0, 0);   // up, back into the note
  ProcessEvent_TermWindow(24, 0, 0);  // Delete Line
  const std::vector<std::string> shown = Notebook();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "TYPED second note"), 0);
  WriteLine_TermIO("received [18] Query_Idle");
  WriteLine_TermIO("answer   [18] Query_Idle");
  MoveCursor_EditDisplay(RecordCount_BufferText(List_Shell), 1);
  ProcessEvent_TermWindow(24, 0, 0);  // the partner's answer off the screen
  ToTheEnd();
  StoreInto(k);
  // The file holds the window's lines in their order, with the two the user deleted.
  std::vector<std::string> window = Notebook();
  ASSERT_EQ(window.back(), "");  // the answer's line, emptied: the editor is at it
  window.pop_back();
  std::vector<std::string> stored = FileLines(k);
  EXPECT_EQ(stored, (std::vector<std::string>{"", "received [16] Query_Idle",
                                              "answer   [16] Query_Idle", "TYPED first note",
                                              "TYPED second note", "", "received [18] Query_Idle",
                                              "answer   [18] Query_Idle"}))
      << Slurp(k);
  std::erase(stored, "TYPED second note");
  std::erase(stored, "answer   [18] Query_Idle");
  EXPECT_EQ(stored, window);
  // Typed at the start of a partner's line that came since (where a click below the last line
  // puts the cursor), then Return: the partner's line goes in as it came, before the note that
  // now stands above it, and the note as a line of its own; no empty line, nothing twice.
  WriteLine_TermIO("answer   [20] Query_Idle");
  MoveCursor_EditDisplay(RecordCount_BufferText(List_Shell), 1);
  Type("TYPED third note");
  Return();
  StoreInto(k);
  stored = FileLines(k);
  const std::vector<std::string> tail(stored.end() - 3, stored.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"", "answer   [20] Query_Idle", "TYPED third note"}))
      << Slurp(k);
}
