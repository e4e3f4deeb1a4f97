#include "Printer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include "Alert.h"
#include "AppRuntime.h"
#include "BufferText.h"
#include "DrawPort.h"
#include "FileCalls.h"
#include "FilePlaceLink.h"
#include "GraphTestWindow.h"
#include "IOBase.h"
#include "OpenSet.h"
#include "ScriptedResponder.h"
#include "TempDir.h"

namespace qp = qm::platform;

namespace {

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::EnsureRuntime();
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_Printer();
    qp::ResetResponder();
    qp::SetScriptedResponses(true);
    qp::SetPrintFolder(dir.path());
    qm::ResetAlertScript();
  }
  void TearDown() override {
    ClosePage_Printer();
    CloseJob_Printer();
    Initialize_Printer();
    InitModule_Graphics();
    qp::SetCurrentPort(nullptr);
    InitModule_Buffer();
    qp::ResetResponder();
  }
  static qp::ScriptedAnswer Accept(qp::PromptKind kind, const std::string& path = {}) {
    qp::ScriptedAnswer a;
    a.kind = kind;
    a.accept = true;
    a.path = path;
    return a;
  }
  static qp::ScriptedAnswer Hit(int16_t item, std::vector<std::pair<int16_t, std::string>> texts = {}) {
    qp::ScriptedAnswer a = qp::AnswerItem(qp::PromptKind::Dialog, item);
    a.texts = std::move(texts);
    return a;
  }
  static int Count(qp::PromptKind kind) {
    int n = 0;
    for (const auto& e : qp::Transcript()) n += e.kind == kind ? 1 : 0;
    return n;
  }
  static int AlertCount(const std::string& text) {
    int n = 0;
    for (const auto& m : qm::AlertsShown()) n += m == text ? 1 : 0;
    return n;
  }
  TextBuffer Lines(const char* name, int32_t n) {
    TextBuffer b = Create_Buffer(name, int(std::strlen(name)), 3);
    for (int32_t i = 1; i <= n; ++i) {
      const std::string line = "line " + std::to_string(i);
      Append_BufferText(b, line.c_str(), int(line.size()) - 1);
    }
    return b;
  }
  qm::test::TempDir dir;
};

// Pages in a PDF file: its page objects, and the count its page tree states.
int PdfPages(const std::string& path, int& treeCount) {
  const std::string pdf = qm::test::ReadFileBytes(path);
  const std::regex page("/Type\\s*/Page(?![a-zA-Z])");
  int n = int(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
  std::smatch m;
  const std::regex tree("/Type\\s*/Pages[^>]*?/Count\\s+(\\d+)|/Count\\s+(\\d+)[^>]*?/Type\\s*/Pages");
  treeCount = -1;
  if (std::regex_search(pdf, m, tree)) treeCount = std::stoi(m[1].matched ? m[1].str() : m[2].str());
  return n;
}

TEST_F(PrinterTest, MarginsThatLeaveNoRoomAreRefusedUntilTheyFit) {
  qp::QueueAnswer(Hit(1, {{12, "0.5"}, {14, "0.495"}}));
  qp::QueueAnswer(Hit(1, {{14, "0.49"}}));
  ASSERT_TRUE(SetMargins_Printer());
  EXPECT_EQ(AlertCount("Horizontal page dimension is too small !"), 1);
  EXPECT_EQ(AlertCount("Vertical page dimension is too small !"), 0);
  EXPECT_DOUBLE_EQ(Defaults_Printer.left, 0.5);
  EXPECT_DOUBLE_EQ(Defaults_Printer.right, 0.49);
  EXPECT_TRUE(MarginsSet_Printer);
  // Both directions are tested on one OK.
  qm::ResetAlertScript();
  qp::QueueAnswer(Hit(1, {{12, "0.6"}, {16, "0.7"}, {18, "0.7"}}));
  qp::QueueAnswer(Hit(2));
  EXPECT_FALSE(SetMargins_Printer());
  EXPECT_EQ(AlertCount("Horizontal page dimension is too small !"), 1);
  EXPECT_EQ(AlertCount("Vertical page dimension is too small !"), 1);
}

TEST_F(PrinterTest, CancelAfterARefusedOkRestoresEveryValue) {
  Defaults_Printer.size = 10;
  qp::QueueAnswer(Hit(1, {{7, "14"}, {12, "0.3"}, {14, "-1"}}));  // size and left stored, right refused
  qp::QueueAnswer(Hit(4));                                         // wrapping off
  qp::QueueAnswer(Hit(2));
  EXPECT_FALSE(SetMargins_Printer());
  EXPECT_EQ(Defaults_Printer.size, 10);
  EXPECT_DOUBLE_EQ(Defaults_Printer.left, 0.125);
  EXPECT_DOUBLE_EQ(Defaults_Printer.right, 0.05);
  EXPECT_TRUE(Defaults_Printer.wrap);
  EXPECT_FALSE(MarginsSet_Printer);
  // An empty size keeps the size; a size of 0 is refused; 2 becomes 4 after the dialog.
  qp::QueueAnswer(Hit(1, {{7, ""}}));
  ASSERT_TRUE(SetMargins_Printer());
  EXPECT_EQ(Defaults_Printer.size, 10);
  qp::QueueAnswer(Hit(1, {{7, "0"}}));
  qp::QueueAnswer(Hit(1, {{7, "2"}}));
  ASSERT_TRUE(SetMargins_Printer());
  EXPECT_EQ(Defaults_Printer.size, 4);
  const qp::TranscriptEntry* dialog = nullptr;
  for (const auto& e : qp::Transcript())
    if (e.kind == qp::PromptKind::Dialog) dialog = &e;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->templateId, 2003);
}

// The print dialog offers its PDF where the program keeps its files: the file a caller names
// (for that dialog only), else "print.pdf" in the default directory; never the home folder.
TEST_F(PrinterTest, ThePrintDialogOffersThePdfInTheProgramsFolders) {
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::Print));
  qm::OfferPrintFile(dir.file("cell.pdf"));
  EXPECT_FALSE(NewJob_Printer());
  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::Print));
  EXPECT_FALSE(NewJob_Printer());
  std::vector<std::string> offered;
  for (const auto& e : qp::Transcript())
    if (e.kind == qp::PromptKind::Print) offered.push_back(e.texts.back());
  EXPECT_EQ(offered, (std::vector<std::string>{dir.file("cell.pdf"),
                                               std::string(DefaultDir_IOBase) + "print.pdf"}));
}

TEST_F(PrinterTest, PageSetupIsAskedOnlyUntilConfirmed) {
  EXPECT_EQ(PageWindow_Printer(), nullptr);
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::Print));
  EXPECT_FALSE(NewJob_Printer());  // print dialog cancelled: the job is closed
  EXPECT_EQ(MainJob_6->session, nullptr);
  EXPECT_FALSE(MainJob_6->printAccepted);
  EXPECT_TRUE(MainJob_6->pageSetupDone);
  EXPECT_STREQ(MainJob_6->name, "PrintJob0");
  qp::QueueAnswer(Accept(qp::PromptKind::Print));
  EXPECT_TRUE(NewJob_Printer());
  EXPECT_EQ(Count(qp::PromptKind::PageSetup), 1);
  EXPECT_EQ(Count(qp::PromptKind::Print), 2);
  CloseJob_Printer();
  // A cancelled page set-up is asked for again.
  qp::QueueAnswer(qp::AnswerCancel(qp::PromptKind::PageSetup));
  PageSetupDialog_Printer();
  EXPECT_FALSE(MainJob_6->pageSetupDone);
  EXPECT_FALSE(NewJob_Printer());  // unanswered page set-up: cancelled
  EXPECT_EQ(Count(qp::PromptKind::PageSetup), 3);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(PrinterTest, NoJobWhenEveryJobNameIsTaken) {
  for (int i = 0; i <= 98; ++i) {
    const std::string n = "PrintJob" + std::to_string(i);
    ASSERT_NE(Create_Buffer(n.c_str(), int(n.size()), 0), nullptr);
  }
  EXPECT_FALSE(NewJob_Printer());
  EXPECT_EQ(MainJob_6, nullptr);
}

TEST_F(PrinterTest, PagesAreViewportsOnThePrinterAtAtMost288Dpi) {
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("p.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  ASSERT_TRUE(StartPage_Printer(nullptr));
  GraphWindow page = PageWindow_Printer();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetOutputDevice_Graphics(page), 1);
  EXPECT_EQ(GetScaleFactor_Graphics(page), 4);  // headless printing offers up to 1200 dpi
  EXPECT_EQ(MainJob_6->pageFormat->horizontalResolution, 288);
  EXPECT_EQ(page->left, 0);
  EXPECT_EQ(page->top, 0);
  EXPECT_GT(page->right, 2000);
  Line_Graphics(page, 0.1, 0.1, 0.9, 0.9);
  ASSERT_TRUE(NewPage_Printer());
  EXPECT_EQ(PageWindow_Printer(), page);
  ClosePage_Printer();
  EXPECT_EQ(PageWindow_Printer(), nullptr);
  CloseJob_Printer();
  int tree = 0;
  EXPECT_EQ(PdfPages(dir.file("p.pdf"), tree), 2);
  EXPECT_EQ(tree, 2);
  // Cancelled in the progress window: no further page.
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("q.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  ASSERT_TRUE(StartPage_Printer(nullptr));
  qp::CancelPrinting(MainJob_6->session);
  EXPECT_FALSE(NewPage_Printer());
}

TEST_F(PrinterTest, ResetUnderALiveJobStartsAfresh) {
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("left.pdf")));
  ASSERT_TRUE(NewJob_Printer());  // session, page format and print settings are held
  // The pool holding the job's record goes first, as between two runs: the printing module
  // must not touch the record, yet let go of what the job held.
  InitModule_Buffer();
  Initialize_IOBase();
  Initialize_Graphics();
  Initialize_Printer();
  EXPECT_EQ(MainJob_6, nullptr);
  CloseJob_Printer();  // nothing left to close
  // A new job is a fresh one: the page set-up is asked again, and it prints.
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("next.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  EXPECT_EQ(Count(qp::PromptKind::PageSetup), 2);
  EXPECT_TRUE(MainJob_6->printAccepted);
  ASSERT_TRUE(StartPage_Printer(nullptr));
  ClosePage_Printer();
  CloseJob_Printer();
  int tree = 0;
  EXPECT_EQ(PdfPages(dir.file("next.pdf"), tree), 1);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(PrinterTest, TextBufferIsPrintedOnAsManyPagesAsItsLinesNeed) {
  // Measure a page first: its height and the line height of the default font on it.
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("measure.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  ASSERT_TRUE(StartPage_Printer(nullptr));
  GraphWindow page = PageWindow_Printer();
  const int32_t h = page->window->bounds().height();
  SetFont_Graphics(page, Defaults_Printer.font, Defaults_Printer.size, 0);
  const qp::FontMetrics m = page->window->fontMetrics();
  ClosePage_Printer();
  CloseJob_Printer();
  const int32_t area = h - int32_t(Defaults_Printer.top * h) - int32_t(Defaults_Printer.bottom * h);
  const int32_t perPage = area / (m.ascent + m.descent) - 1;
  ASSERT_GT(perPage, 10);
  const int32_t expected = (130 + perPage - 1) / perPage;
  ASSERT_GE(expected, 2);

  TextBuffer text = Lines("Print.txt", 130);
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("text.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  PrintBuffer_Printer(text, Defaults_Printer.font, Defaults_Printer.size);
  EXPECT_EQ(MainJob_6->session, nullptr);  // the job is closed after printing
  int tree = 0;
  EXPECT_EQ(PdfPages(dir.file("text.pdf"), tree), expected);
  EXPECT_EQ(tree, expected);

  // A buffer that ends exactly at the bottom of a page makes no further page.
  TextBuffer exact = Lines("Exact.txt", perPage);
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("exact.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  PrintBuffer_Printer(exact, Defaults_Printer.font, Defaults_Printer.size);
  EXPECT_EQ(PdfPages(dir.file("exact.pdf"), tree), 1);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

// A text printout that the disk cannot take says so with its PDF and the cause, and leaves no
// file under that name (nor beside it); an earlier PDF of the name stays as it was.
TEST_F(PrinterTest, ATextPrintoutOnAFullDiskSaysSoAndKeepsTheEarlierFile) {
  TextBuffer text = Lines("Full.txt", 130);
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  for (const char* name : {"fresh.pdf", "kept.pdf"}) {
    SCOPED_TRACE(name);
    const std::string pdf = dir.file(name);
    if (std::string(name) == "kept.pdf") qm::test::WriteFileBytes(pdf, "earlier printout");
    qm::ResetAlertScript();
    qp::LimitFolderSpace(dir.path(), 0);
    qp::QueueAnswer(Accept(qp::PromptKind::Print, pdf));
    ASSERT_TRUE(NewJob_Printer());
    PrintBuffer_Printer(text, Defaults_Printer.font, Defaults_Printer.size);
    qp::ResetFileCalls();
    EXPECT_EQ(AlertCount("Error while printing. \"" + pdf + "\": disk full"), 1);
    if (std::string(name) == "kept.pdf")
      EXPECT_EQ(qm::test::ReadFileBytes(pdf), "earlier printout");
    else
      EXPECT_FALSE(std::filesystem::exists(pdf));
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);  // the earlier printout alone
}

// A printout to a PDF file writes only a plain file of that name: a link (to a file elsewhere
// or to nothing), a FIFO or a file of several names there is refused with the name and the
// cause before anything is written, and nothing changes anywhere. A plain name still takes a
// whole PDF, which qpdf checks.
TEST_F(PrinterTest, APdfPrintoutNeverWritesThroughALink) {
  namespace fs = std::filesystem;
  qm::InitModule_OpenSet();
  TextBuffer text = Lines("Linked.txt", 20);
  qm::test::TempDir elsewhere;
  const std::string victim = elsewhere.file("victim.pdf");
  qm::test::WriteFileBytes(victim, "not to be written\n");
  const std::string other = dir.file("other.pdf");
  qm::test::WriteFileBytes(other, "nor this\n");
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
    const char* cause;
    fs::file_type stands;
  } kinds[] = {
      {"link to a file elsewhere", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
       "is a symbolic link, not a plain file of its own", fs::file_type::symlink},
      {"link to nothing", [&](const std::string& at) { return ::symlink(elsewhere.file("none.pdf").c_str(), at.c_str()) == 0; },
       "is a symbolic link, not a plain file of its own", fs::file_type::symlink},
      {"hard link", [&](const std::string& at) { return ::link(other.c_str(), at.c_str()) == 0; },
       "has 2 names (hard links), so it shares its bytes with another file", fs::file_type::regular},
      {"FIFO", [&](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       "is a FIFO (named pipe), not a plain file of its own", fs::file_type::fifo},
  };
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    const std::string pdf = dir.file("ev.pdf");
    ASSERT_TRUE(k.make(pdf));
    qm::ResetAlertScript();
    qp::QueueAnswer(Accept(qp::PromptKind::Print, pdf));
    if (NewJob_Printer()) PrintBuffer_Printer(text, Defaults_Printer.font, Defaults_Printer.size);
    CloseJob_Printer();
    EXPECT_EQ(AlertCount("Error while printing. The PDF file \"" + pdf + "\" " + k.cause +
                         "; a printout writes only a plain file of its own name: remove it or "
                         "choose another name."),
              1);
    EXPECT_EQ(fs::symlink_status(pdf).type(), k.stands);
    fs::remove(pdf);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);  // other.pdf alone: no temporary file stays
  }
  EXPECT_EQ(qm::test::ReadFileBytes(victim), "not to be written\n");
  EXPECT_EQ(qm::test::ReadFileBytes(other), "nor this\n");
  EXPECT_FALSE(fs::exists(elsewhere.file("none.pdf")));

  const std::string plain = dir.file("plain.pdf");
  qm::ResetAlertScript();
  qp::QueueAnswer(Accept(qp::PromptKind::Print, plain));
  ASSERT_TRUE(NewJob_Printer());
  PrintBuffer_Printer(text, Defaults_Printer.font, Defaults_Printer.size);
  EXPECT_TRUE(qm::AlertsShown().empty());
  ASSERT_TRUE(fs::exists(plain));
  if (std::system("command -v qpdf > /dev/null 2>&1") == 0)
    EXPECT_EQ(std::system(("qpdf --check '" + plain + "' > /dev/null 2>&1").c_str()), 0);
  qm::ResetFilePlace();
}

TEST_F(PrinterTest, OnlyTextBuffersArePrinted) {
  BufferHandle block = Create_Buffer("Block", 5, 0);
  TextBuffer empty = Create_Buffer("Empty.txt", 9, 3);
  qp::QueueAnswer(Accept(qp::PromptKind::PageSetup));
  qp::QueueAnswer(Accept(qp::PromptKind::Print, dir.file("none.pdf")));
  ASSERT_TRUE(NewJob_Printer());
  PrintBuffer_Printer(block, Defaults_Printer.font, Defaults_Printer.size);
  ASSERT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_EQ(qm::AlertsShown()[0], "Only text buffers can be printed.");
  PrintBuffer_Printer(empty, Defaults_Printer.font, Defaults_Printer.size);
  EXPECT_EQ(qm::AlertsShown().size(), 1u);
  EXPECT_FALSE(qm::test::ReadFileBytes(dir.file("none.pdf")).size() > 0);
}

// One page of text into a small viewport: 6 lines of Courier 12 fit into 100 pixels.
class PrintPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Initialize_Printer();
    buffer = Create_Buffer("Page.txt", 8, 3);
  }
  void Add(const std::string& s) { Append_BufferText(buffer, s.c_str(), int(s.size()) - 1); }
  bool Page(int32_t& line, int32_t& column, int32_t lastLine = 1000, int32_t lastColumn = 1000) {
    return PrintPage_Printer(w.root, buffer, line, column, lastLine, lastColumn, Courier_Graphics, 12);
  }
  qm::test::GraphTestWindow w{200, 100};
  TextBuffer buffer = nullptr;
};

TEST_F(PrintPageTest, FormFeedsEndThePage) {
  Add("\f");
  Add("\fnext");
  Add("after");
  int32_t line = 1, column = 1;
  EXPECT_TRUE(Page(line, column));
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  EXPECT_TRUE(Page(line, column));
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 2);  // the rest of the line begins the next page
  EXPECT_TRUE(Page(line, column));
  EXPECT_EQ(line, 4);
  EXPECT_FALSE(Page(line, column));  // nothing left
}

TEST_F(PrintPageTest, LongLinesWrapAtBlanksOrAreCut) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  Add(words);
  int32_t line = 1, column = 1;
  ASSERT_TRUE(Page(line, column));
  EXPECT_EQ(line, 1);  // the page filled while pieces remained
  ASSERT_GT(column, 1);
  EXPECT_EQ(words[size_t(column) - 2], ' ');  // each piece ends with its blank
  ASSERT_TRUE(Page(line, column));

  // Without blanks the pieces hold as many characters as fit.
  buffer = Create_Buffer("Cut.txt", 7, 3);
  Add(std::string(200, 'x'));
  line = 1, column = 1;
  ASSERT_TRUE(Page(line, column));
  EXPECT_EQ(line, 1);
  const int32_t fit = 200 / w.port->textWidth("x");
  EXPECT_GE(column, 1 + 4 * (fit - 1));  // six lines of nearly a page width each

  // With wrapping off every line takes one printed line.
  Defaults_Printer.wrap = false;
  line = 1, column = 1;
  buffer = Create_Buffer("NoWrap.txt", 10, 3);
  for (int i = 0; i < 10; ++i) Add(words);
  ASSERT_TRUE(Page(line, column));
  EXPECT_EQ(column, 1);
  EXPECT_GT(line, 3);
  EXPECT_LT(line, 10);
}

TEST_F(PrintPageTest, ARangeStartsAndEndsInsideLines) {
  for (int i = 1; i <= 3; ++i) Add("abcdefghij");
  int32_t line = 1, column = 5;
  ASSERT_TRUE(Page(line, column, 3, 10));
  EXPECT_EQ(line, 4);
  EXPECT_EQ(column, 1);
}

}  // namespace
