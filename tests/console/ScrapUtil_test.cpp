/*
 * Checks the copying between the buffer named Edit.Paste and the clipboard's text, in both
 * directions. Lines go out joined by carriage returns and come back split at them, with 258
 * characters as the longest line either way. The fixture's helpers fill or read one side directly,
 * so that a test can run a single conversion and compare the other side. Buffers and clipboard
 * outlive a test, so both are reset before and after each one.
 */
#include "ScrapUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppRuntime.h"
#include "Buffer.h"
#include "BufferText.h"
#include "Clipboard.h"
#include "ScriptedResponder.h"

namespace qp = qm::platform;

namespace {

using Lines = std::vector<std::string>;

struct ScrapUtilTest : ::testing::Test {
  void SetUp() override {
    qp::EnsureRuntime();
    InitModule_Buffer();
    ClearScrap_ScrapUtil();
  }
  void TearDown() override {
    ClearScrap_ScrapUtil();
    InitModule_Buffer();
  }
  static void SetPaste(const Lines& lines) {
    // Tests call this repeatedly, so creating the name again has to give an empty buffer;
    // otherwise one case's lines would run into the next.
    BufferHandle b = Create_Buffer("Edit.Paste", 3);
    for (const std::string& l : lines) AppendChars_BufferText(b, l.data(), int32_t(l.size()));
  }
  static Lines Paste(BufferHandle b) {
    Lines out;
    for (int32_t i = 1; i <= RecordCount_BufferText(b); ++i) {
      // Records count from 1. The extra byte holds the terminating NUL, so a 258-character record
      // gets 259 bytes and 258 as its highest index.
      std::string line(std::size_t(RecordLength_BufferText(b, i)) + 1, '\0');
      Get_BufferText(b, i, line.data(), int(line.size()) - 1);
      line.resize(line.find('\0'));
      out.push_back(line);
    }
    return out;
  }
  static std::string ClipboardText() {
    std::vector<uint8_t> data;
    // The marker keeps a clipboard without text apart from one whose text is empty.
    if (qp::GetClipboardFlavor(qp::kFlavorText, data) != qp::kClipboardOk) return "<none>";
    return std::string(data.begin(), data.end());
  }
  static void SetClipboardText(const std::string& text) {
    qp::ClearClipboard();
    qp::PutClipboardFlavor(qp::kFlavorText, reinterpret_cast<const uint8_t*>(text.data()),
                           text.size());
  }
};

TEST_F(ScrapUtilTest, PasteBufferToClipboardText) {
  const std::string long258(258, 'y');
  struct Case {
    Lines lines;
    std::string text;
  };
  // An empty last line survives as a trailing return, no lines at all give one NUL, and a
  // 300-character line loses its last 42 characters instead of wrapping.
  const std::vector<Case> cases = {
      {{"a", "b"}, std::string("a\rb")},
      {{"a", ""}, std::string("a\r")},
      {{}, std::string(1, '\0')},
      {{std::string(300, 'z')}, std::string(258, 'z')},
      {{long258, "x"}, long258 + "\rx"},
  };
  for (const Case& c : cases) {
    SetPaste(c.lines);
    EXPECT_TRUE(PutPasteBuffer_ScrapUtil());
    EXPECT_EQ(ClipboardText(), c.text) << c.lines.size() << " lines";
  }
  // No paste buffer at all: a single NUL as well.
  BufferHandle b = Lookup_Buffer("Edit.Paste");
  Delete_Buffer(b);
  PutPasteBuffer_ScrapUtil();
  EXPECT_EQ(ClipboardText(), std::string(1, '\0'));
}

TEST_F(ScrapUtilTest, ClipboardTextToPasteBuffer) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // A return with a line feed is one break, while a lone line feed vanishes without breaking the
  // line. The 600 characters wrap as 258 + 258 + 84.
  const std::vector<Case> cases = {
      {"a\rb", {"a", "b"}},
      {"a\r", {"a", ""}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb", {"ab"}},
      {std::string(600, 'q'), {std::string(258, 'q'), std::string(258, 'q'), std::string(84, 'q')}},
  };
  for (const Case& c : cases) {
    // The stale line would show up in the result if reading added to the buffer instead of
    // replacing its content.
    SetPaste({"stale"});
    SetClipboardText(c.text);
    BufferHandle b = GetPasteBuffer_ScrapUtil();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, Lookup_Buffer("Edit.Paste"));
    EXPECT_EQ(Paste(b), c.lines) << c.text.substr(0, 20);
  }
}

TEST_F(ScrapUtilTest, FullLengthLinesRoundTrip) {
  const Lines lines = {std::string(258, 'm'), "x", std::string(257, 'n'), ""};
  SetPaste(lines);
  PutPasteBuffer_ScrapUtil();
  // Emptied first, so that the lines compared can only have come from the clipboard.
  SetPaste({});
  EXPECT_EQ(Paste(GetPasteBuffer_ScrapUtil()), lines);
}

TEST_F(ScrapUtilTest, NoTextOnTheClipboardLeavesTheBufferEmpty) {
  SetPaste({"stale"});
  BufferHandle b = GetPasteBuffer_ScrapUtil();
  EXPECT_EQ(Paste(b), Lines{});
  // The clipboard is not empty here, but holds no text flavor.
  const uint8_t picture[] = {1, 2, 3};
  qp::ClearClipboard();
  qp::PutClipboardFlavor(qp::kFlavorPicture, picture, sizeof picture);
  SetPaste({"stale"});
  EXPECT_EQ(Paste(GetPasteBuffer_ScrapUtil()), Lines{});
}

// Text another program left on the clipboard with a character the program's text has no form
// for is pasted nowhere: the paste buffer stays empty, and the paste tells why with the text as
// it stands; a look that pastes nothing tells nothing.
TEST_F(ScrapUtilTest, AnotherProgramsTextTheProgramCannotCarryIsNotPastedAndIsTold) {
  // The literal is split before the d because a hex escape would take that letter as another
  // digit.
  const std::string typed = "IV_\xC5\x81\xC3\xB3" "d\xC5\xBA_\xE2\x82\xAC";
  ASSERT_EQ(qp::PutForeignClipboardText(typed), qp::kClipboardOk);
  qp::ResetResponder();
  std::string uncarried;
  EXPECT_EQ(Paste(ReadPasteBuffer_ScrapUtil(uncarried)), Lines{});
  EXPECT_EQ(uncarried, typed);
  EXPECT_TRUE(qp::Transcript().empty());
  // Queued beforehand, because the next call raises an alert that needs an answer.
  qp::QueueAnswer(qp::AnswerButton(qp::PromptKind::Alert, "OK"));
  EXPECT_EQ(Paste(GetPasteBuffer_ScrapUtil()), Lines{});
  ASSERT_EQ(qp::Transcript().size(), 1u);
  ASSERT_EQ(qp::Transcript()[0].typed.size(), 1u);
  EXPECT_EQ(qp::Transcript()[0].typed[0],
            "\"" + typed + "\": the clipboard's text holds \"\xC5\x81\" (U+0141), which the "
            "program's text has no form for (letters of Western European languages and the usual "
            "signs have one), so it was not pasted.");
  qp::ResetResponder();
}

}  // namespace
