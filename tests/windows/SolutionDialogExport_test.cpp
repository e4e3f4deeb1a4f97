// The solution editor's exports: labels of the shown solution as ASCII and Igor text files, on
// the printer and in the notebook, and listings of all solutions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FileCalls.h"
#include "Printer.h"
#include "SolutionRig.h"

namespace {

namespace qp = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

// Numbers of the two export lists in Dialog_SolFile. A choice of 0 is the list's title, so the
// exports count from 1: for labels ASCII file, printer, Igor file, notebook; for listings ASCII
// file, printer, notebook.
constexpr int32_t kLabel = 10, kList = 11;

// Runs the exports on a shown solution. A test queues the answers for the dialogs, makes the
// choice with Choose, then reads the result back from the written file, the notebook record or the
// PDF.
class SolutionExportTest : public qm::test::SolutionRig {
 protected:
  // The order matters: the printer and the window must be initialised before the base is activated
  // and shown, and the records are cleared last, so that a test counts just its own alerts and
  // prompts.
  void SetUp() override {
    SolutionRig::SetUp();
    Initialize_Printer();
    qp::SetPrintFolder(dir.path());
    ASSERT_TRUE(Initialize_SolutionDialog());
    SetBasePath("");
    qm::ScriptChoiceAnswer(2);  // the default base
    ASSERT_TRUE(Activate_SolFile());
    // The path is set only after the activation, because the empty path above is what leads to the
    // choice answered with 2.
    SetBasePath(dir.file("Lab.sol"));
    Edit_SolutionDialog();
    ASSERT_NE(qm::solution_dialog::Shown(), nullptr);
    qm::ResetAlertScript();
    qp::ResetResponder();
    // Switched on after the reset, so that the file and print dialogs take their answers from the
    // queue instead of waiting for a user.
    qp::SetScriptedResponses(true);
  }
  void TearDown() override {
    // Done first, so that a failure set up by a test that ended early cannot disturb the file work
    // of the steps below.
    qp::ResetFileCalls();
    // The page is closed before the job it belongs to, and the printer is then initialised anew
    // for the next test.
    ClosePage_Printer();
    CloseJob_Printer();
    Initialize_Printer();
    SolutionRig::TearDown();
  }
  // The list item chooses an export as the user does; the list shows its title again after.
  static void Choose(int32_t item, int16_t entry) {
    MacroItem m{};
    m.ItemNumber = int16_t(item);
    m.Value.Int16 = entry;
    PlaybackItem_ModDialog(&Dialog_SolFile, m, true);
    // The variable behind a list is a single byte. It has to be back at 0, the title, or the list
    // would go on showing the last export as its value.
    EXPECT_EQ(*static_cast<uint8_t*>(Dialog_SolFile.Items[item]->Variable), 0);
  }
  // Splits at line feeds and drops a carriage return before them, so one expectation fits both
  // kinds of line end. A line feed at the very end adds no empty line.
  static std::vector<std::string> FileLines(const std::string& path) {
    std::string text = ReadFileBytes(path);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  // The name the save dialog proposed last.
  static std::string Proposed() {
    std::string name;
    for (const auto& e : qp::Transcript())
      if (e.kind == qp::PromptKind::SaveFile && !e.texts.empty()) name = e.texts.back();
    return name;
  }
  // Later save prompts overwrite earlier ones in the loop, so the last title remains; it is empty
  // when no save dialog was shown.
  static std::string PromptOfLastSave() {
    std::string title;
    for (const auto& e : qp::Transcript())
      if (e.kind == qp::PromptKind::SaveFile) title = e.title;
    return title;
  }
  // Printing asks twice, first for the page setup and then for the print dialog, so the answers
  // are queued in that order. The second one carries the path of the PDF to write.
  static void AnswerPrint(const std::string& pdf) {
    qp::ScriptedAnswer setup;
    setup.kind = qp::PromptKind::PageSetup;
    qp::QueueAnswer(setup);
    qp::ScriptedAnswer print;
    print.kind = qp::PromptKind::Print;
    print.path = pdf;
    qp::QueueAnswer(print);
  }
  // What a tool writes to its standard output; "" when it failed.
  static std::string Run(const std::string& command, int* status = nullptr) {
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    char buffer[4096];
    // Appends by the count read, not up to a zero byte, so output of any length and content is
    // kept whole.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    // pclose waits for the tool to end and gives its wait status, 0 for a normal exit with code 0.
    // When popen fails, status is left as the caller set it.
    const int s = pclose(p);
    if (status) *status = s;
    return out;
  }
  static bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
  }
};

TEST_F(SolutionExportTest, TheAsciiLabelOfTheDefaultSolution) {
  const std::string path = dir.file("Lab.asc");
  AnswerSave(path);
  Choose(kLabel, 1);
  EXPECT_EQ(PromptOfLastSave(), "Select ASCII Label File:") << qp::TranscriptText();
  EXPECT_NE(qp::TranscriptText().find("Lab.asc"), std::string::npos) << qp::TranscriptText();
  // Numbers in engineering notation, 7 characters: a blank for the sign first.
  const std::vector<std::string> expected = {
      "   1: Normal Frog Ringer", "Free Ca: 1.800m", "pH  7.20   NaOH     285.0m Osmol",
      " 140.0mM  NaCl",           " 2.500mM  KCl",   " 1.800mM  CaCl2",
      " 10.00mM  Hepes"};
  // In " 140.0m" the sign's blank and the six characters after it make the seven; the unit M
  // follows directly.
  EXPECT_EQ(FileLines(path), expected);
  EXPECT_EQ(qm::solution_dialog::LabelLines(qm::solution_dialog::Shown()), expected);
  // The same lines go to the notebook.
  qm::console_record::Clear();
  // The save dialog is not involved here, so no answer is queued.
  Choose(kLabel, 4);
  for (const std::string& line : expected)
    EXPECT_NE(qm::console_record::Text().find(line), std::string::npos) << line;
  // The next file export proposes the path chosen then, with its own extension.
  const std::string igor = dir.file("Lab.itx");
  AnswerSave(igor);
  Choose(kLabel, 3);
  EXPECT_EQ(PromptOfLastSave(), "Select Igor Label File:");
  EXPECT_NE(qp::TranscriptText().find("Lab.itx"), std::string::npos) << qp::TranscriptText();
  EXPECT_STREQ(qm::solution_dialog::ExportFileName(), igor.c_str());
}

TEST_F(SolutionExportTest, AnExistingLabelFileIsAppendedToReplacedOrLeftAlone) {
  const std::string path = dir.file("Lab.asc");
  struct Case {
    int answer;  // 1 Yes (append), 2 No (replace), 3 Cancel
    bool keepsOld, hasNew;
  } cases[] = {{1, true, true}, {2, false, true}, {3, true, false}};
  // Each case begins with a file of one old line, written anew because the case before may have
  // changed it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    WriteFileBytes(path, "old line\n");
    qm::ResetAlertScript();
    AnswerSave(path);
    qm::ScriptChoiceAnswer(c.answer);
    Choose(kLabel, 1);
    EXPECT_EQ(AlertCount("File exists - Append"), 1);
    const std::vector<std::string> lines = FileLines(path);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front() == "old line", c.keepsOld);
    EXPECT_EQ(lines.back() == " 10.00mM  Hepes", c.hasNew);
    // Append gives 1 + 7 = 8 lines, replace 0 + 7 = 7, and cancel leaves 1 + 0 = 1.
    EXPECT_EQ(lines.size(), size_t((c.keepsOld ? 1 : 0) + (c.hasNew ? 7 : 0)));
  }
  // A file that cannot be opened is said so, and nothing is written; a new file that cannot be
  // written whole leaves the old one.
  qm::ResetAlertScript();
  // The Cancel case ran last in the loop, so the file holds just the old line here, and the checks
  // below rely on that.
  AnswerSave(path);
  qm::ScriptChoiceAnswer(1);
  qp::FailFileCall(qp::FileCall::Open, 1, EACCES);
  Choose(kLabel, 1);
  // The failure is lifted before the file is read back, so that the check itself is not hit by it.
  qp::ResetFileCalls();
  EXPECT_EQ(AlertCount("Problems opening label file "), 1);
  EXPECT_EQ(FileLines(path), std::vector<std::string>{"old line"});
  qm::ResetAlertScript();
  // Console alerts are kept in a list of their own, which is cleared separately from the alerts
  // shown.
  qm::ConsoleAlertLines().clear();
  AnswerSave(path);
  qm::ScriptChoiceAnswer(2);
  qp::FailFileCall(qp::FileCall::Write, 1, ENOSPC);
  Choose(kLabel, 1);
  qp::ResetFileCalls();
  EXPECT_EQ(ConsoleAlertCount("Problems while closing label file "), 1);
  EXPECT_EQ(FileLines(path), std::vector<std::string>{"old line"});
  // Cancelled in the file dialog: nothing at all.
  qm::ResetAlertScript();
  AnswerCancel(qp::PromptKind::SaveFile);
  Choose(kLabel, 3);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(SolutionExportTest, TheIgorLabelTagsEveryChemicalAndQuotesTheUsersTexts) {
  const std::string path = dir.file("Lab.itx");
  AnswerSave(path);
  Choose(kLabel, 3);
  const std::vector<std::string> lines = FileLines(path);
  // The tags hang on point 0 of a two-point line from (0,0) to (1,0). The title sits at Y=10 and
  // the pH line at 5; the chemicals start at -5 and go down by 5, so the third is at -15.
  const std::vector<std::string> expected = {
      "IGOR",
      "WAVES xline", "BEGIN", "0", "1", "END",
      "WAVES yline", "BEGIN", "0", "0", "END",
      "X Display yline vs xline",
      "X Modify rgb=(0,0,0),lsize=0.4,noLabel=2,axThick=0",
      "X Tag/A=LC/F=0/L=0/X=0/Y=10 yline,0,\"\\Z08\\f011\\t Normal Frog Ringer\"",
      "X Tag/A=LC/F=0/L=0/X=0/Y=5 yline,0,\"\\Z06\\f00 pH  7.20 (NaOH),  285.0m Osmol, Free Ca: 1.800m\"",
      "X Tag/A=LC/F=0/L=0/X=0/Y=-5 yline,0,\"\\Z06\\f00 140.0mM\\tNaCl\"",
      "X Tag/A=LC/F=0/L=0/X=0/Y=-10 yline,0,\"\\Z06\\f00 2.500mM\\tKCl\"",
      "X Tag/A=LC/F=0/L=0/X=0/Y=-15 yline,0,\"\\Z06\\f00 1.800mM\\tCaCl2\"",
      "X Tag/A=LC/F=0/L=0/X=0/Y=-20 yline,0,\"\\Z06\\f00 10.00mM\\tHepes\"",
      "X Layout Graph0",
      "X Modify trans=1, frame=0"};
  EXPECT_EQ(lines, expected);
  // A name cannot end its string and add a command: quotes and backslashes are escaped, line
  // ends dropped.
  SolutionRecord* s = qm::solution_dialog::Shown();
  Assign_Strings(s->Name, "a\"; X DeleteFolder \\\r\nb");
  const std::vector<std::string> igor = qm::solution_dialog::IgorLabelLines(s);
  // Thirteen fixed lines precede the title tag: IGOR, five for each of the two waves, Display and
  // Modify. The quote and the backslash each gain a backslash, and b follows directly because the
  // carriage return and line feed are gone.
  EXPECT_EQ(igor[13], "X Tag/A=LC/F=0/L=0/X=0/Y=10 yline,0,\"\\Z08\\f011\\t a\\\"; X DeleteFolder \\\\b\"");
  for (const std::string& line : igor) EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST_F(SolutionExportTest, TheListingNamesTheBaseTheTimeAndEverySolution) {
  // Replaces the default base by one with a gap in its indexes; the editor is opened again to show
  // it.
  MakeBase({1, 3, 4});
  Edit_SolutionDialog();
  const std::string path = dir.file("Lab.list");
  AnswerSave(path);
  Choose(kList, 1);
  EXPECT_EQ(PromptOfLastSave(), "Select ASCII Listing File:");
  const std::vector<std::string> lines = FileLines(path);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], BasePath());
  // The time is that of the run, so just its form is checked: 23 characters, with a slash after
  // the year.
  EXPECT_EQ(lines[1].size(), std::string("2024/01/02 03:04:05.678").size()) << lines[1];
  EXPECT_EQ(lines[1][4], '/');
  // The index is right-aligned in nine characters, then come two blanks and the name.
  EXPECT_EQ(lines[2], "        1  S1");
  EXPECT_EQ(lines[3], "        3  S3");
  EXPECT_EQ(lines[4], "        4  S4");
  // To the notebook, after the current line is ended.
  qm::console_record::Clear();
  Choose(kList, 3);
  EXPECT_NE(qm::console_record::Text().find("        4  S4"), std::string::npos);
  EXPECT_NE(qm::console_record::Text().find(BasePath()), std::string::npos);
  // A listing that cannot be stored is said so, and the old one stays.
  qm::ResetAlertScript();
  AnswerSave(path);
  qm::ScriptChoiceAnswer(2);  // "Replace" the listing that stands there
  qp::FailFileCall(qp::FileCall::Write, 1, ENOSPC);
  Choose(kList, 1);
  qp::ResetFileCalls();
  EXPECT_EQ(FileLines(path).size(), 5u);
  ASSERT_EQ(qm::AlertsShown().size(), 2u);
  EXPECT_EQ(qm::AlertsShown()[0], "Replace existing \"" + path + "\" ?");
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the message and leaves the reason after it open.
  EXPECT_EQ(qm::AlertsShown()[1].rfind("Error storing Listing file: ", 0), 0u) << qm::AlertsShown()[1];
}

TEST_F(SolutionExportTest, ThePrintedLabelIsOnePageWithTwoCopies) {
  if (!Have("qpdf") || !Have("pdftotext") || !Have("pdftoppm"))
    GTEST_SKIP() << "qpdf or poppler's tools are not installed";
  SolutionRecord* s = qm::solution_dialog::Shown();
  // With an osmolarity of 0 the pH line leaves that part out, which the count of "Osmol" below
  // confirms.
  s->Osmolarity = 0;
  const std::string pdf = dir.file("label.pdf");
  AnswerPrint(pdf);
  Choose(kLabel, 2);
  EXPECT_STREQ(qm::LastPrintOutput(), pdf.c_str());
  // Starts as a failure, since Run does not touch it when the tool cannot be started.
  int status = -1;
  const std::string check = Run("qpdf --check \"" + pdf + "\"", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(Run("qpdf --show-npages \"" + pdf + "\"").find('1'), std::string::npos);
  const std::string text = Run("pdftotext -layout \"" + pdf + "\" -");
  // Both copies: the title, the pH line without the osmolarity, the value, the ingredients.
  auto count = [&text](const std::string& what) {
    int n = 0;
    // Each search goes on one character after the last hit, until find reports npos.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Normal Frog Ringer"), 2) << text;
  EXPECT_EQ(count("7.20 (NaOH)"), 2) << text;
  EXPECT_EQ(count("Osmol"), 0) << text;
  EXPECT_EQ(count("Free Ca: 1.800m"), 2) << text;
  // The heading of the ingredients is printed once, while the values and chemicals appear in both
  // copies.
  EXPECT_EQ(count("Ingredient"), 1) << text;
  EXPECT_EQ(count("140.0 mM"), 2) << text;
  EXPECT_EQ(count("Hepes"), 2) << text;
  // The page rendered: ink in its upper part, where the labels are, and a blank lower half.
  const std::string ppm = dir.file("label");
  ASSERT_EQ(std::system(("pdftoppm -r 36 -gray \"" + pdf + "\" \"" + ppm + "\"").c_str()), 0);
  std::string image;
  // pdftoppm pads the page number by the number of pages, so the possible names are tried in turn
  // and the first one with content is taken.
  for (const char* suffix : {"-1.pgm", "-01.pgm", "-001.pgm"})
    if (image.empty()) image = ReadFileBytes(ppm + suffix);
  ASSERT_FALSE(image.empty());
  std::istringstream in(image);
  std::string magic;
  int w = 0, h = 0, maxValue = 0;
  in >> magic >> w >> h >> maxValue;
  // One whitespace byte separates the header from the pixels. The extraction above stops before
  // it, so it is skipped here and tellg then gives the offset of the first pixel.
  in.get();
  ASSERT_EQ(magic, "P5");
  const std::string pixels = image.substr(size_t(in.tellg()));
  ASSERT_EQ(pixels.size(), size_t(w) * size_t(h));
  // Counts the pixels below half brightness in rows y0 up to, but not including, y1. The cast is
  // needed because a plain char may be signed: white, 255, would read as -1 and count as dark.
  auto dark = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) n += static_cast<unsigned char>(pixels[size_t(y * w + x)]) < 128;
    return n;
  };
  EXPECT_GT(dark(0, h / 3), 50);
  EXPECT_EQ(dark(h / 2, h), 0);
  // Cancelled in the print dialog: nothing printed.
  qp::ScriptedAnswer cancel;
  cancel.kind = qp::PromptKind::Print;
  cancel.accept = false;
  qp::QueueAnswer(cancel);
  const std::string none = dir.file("none.pdf");
  Choose(kLabel, 2);
  int32_t length = 0;
  // The second argument is the index of the last character, hence size() - 1, not the length.
  EXPECT_FALSE(Lookup_IOFiles(none.c_str(), int(none.size()) - 1, length));
}

TEST_F(SolutionExportTest, ThePrintedListingHoldsItsLines) {
  if (!Have("pdftotext")) GTEST_SKIP() << "poppler's pdftotext is not installed";
  MakeBase({2, 9});
  // MakeBase has replaced the base from SetUp, so the editor is opened again before the listing is
  // printed.
  Edit_SolutionDialog();
  const std::string pdf = dir.file("listing.pdf");
  AnswerPrint(pdf);
  Choose(kList, 2);
  const std::string text = Run("pdftotext -layout \"" + pdf + "\" -");
  // The extracted text is expected with one blank between index and name, where the ASCII listing
  // has two.
  EXPECT_NE(text.find("2 S2"), std::string::npos) << text;
  EXPECT_NE(text.find("9 S9"), std::string::npos) << text;
  EXPECT_NE(text.find("Lab.sol"), std::string::npos) << text;
}

}  // namespace
