/*
 * Checks the print session from page format to finished PDF, including its dialogs and its errors.
 * Each test gets a fresh session with a default format, and answers queued beforehand stand in for
 * the user. Drawing needs a begun document and then a begun page; both are ended in reverse order
 * before the output file is read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DrawPort.h"
#include "PdfCheck.h"
#include "Printing.h"
#include "ScriptedResponder.h"
#include "TempDir.h"

using namespace qm::platform;

namespace {

struct PrintingFixture : ::testing::Test {
  void SetUp() override {
    ResetResponder();
    int32_t err = -1;
    s = CreatePrintSession(err);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(err, kPrintNoError);
    ASSERT_EQ(DefaultPageFormat(s, format), kPrintNoError);
    SetPrintFolder(dir.path());
  }
  void TearDown() override { ReleasePrintSession(s); }
  qm::test::TempDir dir;
  PrintSession* s = nullptr;
  PageFormat format;
};

TEST_F(PrintingFixture, APageOfDrawingBecomesAPdfPageOfTheFormatsSize) {
  format.paperWidth = 612;
  format.paperHeight = 792;
  SetPageResolution(format, 144, 144);
  // Starts true, so the check below proves that validation cleared it for a format that needs no
  // repair.
  bool changed = true;
  ASSERT_EQ(ValidatePageFormat(s, format, changed), kPrintNoError);
  EXPECT_FALSE(changed);
  PrintSettings settings;
  settings.outputFile = dir.file("page.pdf");
  ASSERT_EQ(BeginPrintDocument(s, settings, format), kPrintNoError);
  EXPECT_EQ(PrintPagePort(s), nullptr);
  ASSERT_EQ(BeginPrintPage(s), kPrintNoError);
  DrawPort* port = PrintPagePort(s);
  ASSERT_NE(port, nullptr);
  // The port covers the whole paper at the drawing resolution: 8.5 x 11 inches at 144 dpi.
  EXPECT_EQ(port->bounds(), MakeRect(0, 0, 1224, 1584));
  port->moveTo(100, 100);
  port->lineTo(1100, 1400);
  port->rect(ShapeVerb::Frame, MakeRect(50, 50, 1174, 1534));
  port->moveTo(200, 300);
  port->drawText("Page one");
  EXPECT_EQ(EndPrintPage(s), kPrintNoError);
  EXPECT_EQ(EndPrintDocument(s), kPrintNoError);
  EXPECT_EQ(PrintOutputPath(s), settings.outputFile);

  const qm::test::PdfPages pdf = qm::test::ReadPdfPages(settings.outputFile);
  EXPECT_EQ(pdf.count, 1);
  ASSERT_FALSE(pdf.sizes.empty());
  // Page sizes in the PDF are in points and do not depend on the drawing resolution: 612, not the
  // port's 1224.
  EXPECT_NEAR(pdf.sizes[0].first, 612, 1);
  EXPECT_NEAR(pdf.sizes[0].second, 792, 1);
}

TEST_F(PrintingFixture, ValidationKeepsResolutionsSquareAndPaperSane) {
  std::vector<int32_t> dpi;
  ASSERT_EQ(PrinterResolutions(s, dpi), kPrintNoError);
  ASSERT_FALSE(dpi.empty());
  // Only the last entry is compared, so the list is expected to end with a resolution fine enough
  // for the maximum.
  EXPECT_GE(dpi.back(), kMaxPrintResolution);
  // Two faults at once: unequal resolutions and no paper width. Validation repairs both and
  // reports changed, not an error: 600 becomes 300 to match the horizontal value, and the width
  // becomes at least 72 points, one inch.
  SetPageResolution(format, 300, 600);
  format.paperWidth = 0;
  bool changed = false;
  ASSERT_EQ(ValidatePageFormat(s, format, changed), kPrintNoError);
  EXPECT_TRUE(changed);
  EXPECT_EQ(format.horizontalResolution, 300);
  EXPECT_EQ(format.verticalResolution, 300);
  EXPECT_GE(format.paperWidth, 72);
}

TEST_F(PrintingFixture, CancellingTheJobIsThePendingError) {
  PrintSettings settings;
  ASSERT_EQ(BeginPrintDocument(s, settings, format), kPrintNoError);
  ASSERT_EQ(BeginPrintPage(s), kPrintNoError);
  EXPECT_EQ(BeginPrintPage(s), kPrintBadState);  // a page is open already
  CancelPrinting(s);
  EXPECT_EQ(PrintSessionError(s), kPrintCancelled);
  // Closes the open page first, so the next refusal comes from the cancelled job and not from a
  // page still open.
  EndPrintPage(s);
  EXPECT_EQ(BeginPrintPage(s), kPrintCancelled);
  // The first call reports the cancellation and still closes the document, so the second finds
  // none open and returns kPrintBadState.
  EXPECT_EQ(EndPrintDocument(s), kPrintCancelled);
  EXPECT_EQ(EndPrintDocument(s), kPrintBadState);
}

TEST_F(PrintingFixture, DialogsAnswerFromTheScript) {
  // Starts true to show that a cancelled dialog clears it. Cancelling is an answer, not a failure,
  // so the call still returns kPrintNoError.
  bool accepted = true;
  ASSERT_EQ(RunPageSetupDialog(s, format, accepted), kPrintNoError);
  EXPECT_FALSE(accepted);  // unanswered: cancelled
  QueueAnswer(AnswerItem(PromptKind::PageSetup, 1));
  ASSERT_EQ(RunPageSetupDialog(s, format, accepted), kPrintNoError);
  EXPECT_TRUE(accepted);
  PrintSettings settings;
  ASSERT_EQ(DefaultPrintSettings(s, settings), kPrintNoError);
  QueueAnswer(AnswerFile(PromptKind::Print, dir.file("chosen.pdf")));
  ASSERT_EQ(RunPrintDialog(s, settings, format, accepted), kPrintNoError);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(settings.outputFile, dir.file("chosen.pdf"));
  QueueAnswer(AnswerCancel(PromptKind::Print));
  ASSERT_EQ(RunPrintDialog(s, settings, format, accepted), kPrintNoError);
  EXPECT_FALSE(accepted);
  // The unanswered dialog is logged too: entries 0 and 1 are the page setups, 2 and 3 the print
  // dialogs.
  EXPECT_EQ(Transcript().size(), 4u);
  EXPECT_EQ(Transcript()[2].title, "Print");
  EXPECT_EQ(Transcript()[3].answer, "Cancel");
}

}  // namespace
