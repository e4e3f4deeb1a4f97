#include "DialogUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "Buffer.h"
#include "BufferText.h"
#include "Clipboard.h"
#include "Dialogs.h"
#include "Events.h"
#include "ScriptedResponder.h"

namespace pf = qm::platform;

namespace {

struct DialogUtilsTest : ::testing::Test {
  void SetUp() override {
    pf::ResetResponder();
    pf::ResetDialogs();
    InitModule_Buffer();
    InitModule_DialogUtils();
  }
  void TearDown() override {
    pf::Dialog::destroy(withText);
    pf::Dialog::destroy(withoutText);
    pf::ResetDialogs();
    InitModule_Buffer();
  }
  pf::Dialog* withText = pf::Dialog::create(150);    // OK, Cancel, prompt, edit text
  pf::Dialog* withoutText = pf::Dialog::create(131); // OK and a message

  static pf::Event KeyEvent(uint8_t c, bool command = false) {
    pf::Event e;
    e.kind = pf::kEventKeyDown;
    e.message = c;
    e.modifiers = command ? pf::kModCommand : 0;
    return e;
  }
};

TEST_F(DialogUtilsTest, KeyFilterRules) {
  ASSERT_NE(withText, nullptr);
  ASSERT_NE(withoutText, nullptr);
  withText->selectText(4, 0, -1);
  struct Case {
    bool focusedText;
    bool returnIsOK;
    uint8_t c;
    bool command;
    bool handled;
    int16_t hit;
  } cases[] = {
      {true, true, 13, false, true, 1},    // Return is OK
      {true, false, 13, false, false, -1}, // left to the dialog
      {true, true, 3, false, true, 1},     // Enter
      {true, true, 27, false, true, 2},    // Escape with an edit text cancels
      {false, true, 27, false, false, -1}, // without one it is the dialog's
      {true, true, '.', true, true, 2},    // command-period
      {true, true, 'q', true, true, 0},    // swallowed
      {true, true, 'a', false, false, -1},
  };
  for (const Case& c : cases) {
    pf::Dialog& d = c.focusedText ? *withText : *withoutText;
    pf::Event ev = KeyEvent(c.c, c.command);
    int16_t hit = -1;
    pf::DialogFilter f = c.returnIsOK ? FilterUPP_DialogUtils : FilterNoCRUPP_DialogUtils;
    EXPECT_EQ(f(d, ev, hit, nullptr), c.handled) << int(c.c);
    EXPECT_EQ(hit, c.hit) << int(c.c);
  }
  // Command-C copies the focused field's selection into the dialogs' scrap.
  withText->setItemText(4, "selected");
  withText->selectText(4, 0, -1);
  pf::Event copy = KeyEvent('c', true);
  int16_t hit = -1;
  EXPECT_TRUE(FilterUPP_DialogUtils(*withText, copy, hit, nullptr));
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(pf::DialogTextScrap(), "selected");
}

TEST_F(DialogUtilsTest, ItemsTextsControlsAndDefaults) {
  const std::string longText(300, 't');
  SetItemText_DialogUtils(withText, 4, longText.c_str(), int(longText.size()) - 1);
  EXPECT_EQ(withText->itemText(4).size(), 255u);
  char small[11];
  GetItemText_DialogUtils(withText, 4, small);
  EXPECT_STREQ(small, "tttttttttt");
  GetItemText_DialogUtils(withText, 1, small);
  EXPECT_STREQ(small, "OK");
  Highlight_DialogUtils(withText, 1, false);
  EXPECT_FALSE(withText->itemActive(1));
  ShowControl_DialogUtils(withText, 2, false);
  EXPECT_FALSE(withText->itemVisible(2));
  SetItemProc_DialogUtils(withText, 1, OutlineButtonUPP_DialogUtils);
  EXPECT_EQ(withText->defaultItem(), 1);
  EXPECT_EQ(withText->cancelItem(), 2);
  pf::Dialog* settings = pf::Dialog::create(2003);
  ASSERT_NE(settings, nullptr);
  SetRadioButton_DialogUtils(settings, 4, 1);
  EXPECT_EQ(settings->itemValue(4), 1);
  pf::Dialog::destroy(settings);
  // Nil dialogs are ignored.
  SetItemText_DialogUtils(nullptr, 1, "x", 0);
  GetItemText_DialogUtils(nullptr, 1, small);
  EXPECT_STREQ(small, "");
}

TEST_F(DialogUtilsTest, ScrapTransfersKeepTheFirstLineAndAtMost256) {
  std::string clip(500, 'c');
  clip += "\rsecond line";
  ASSERT_EQ(pf::ClearClipboard(), pf::kClipboardOk);
  ASSERT_EQ(pf::PutClipboardFlavor(pf::kFlavorText, reinterpret_cast<const uint8_t*>(clip.data()),
                                   clip.size()),
            pf::kClipboardOk);
  ToTextEditScrap_DialogUtils();
  EXPECT_EQ(pf::DialogTextScrap(), std::string(256, 'c'));

  pf::SetDialogTextScrap(std::string(500, 's'));
  FromTextEditScrap_DialogUtils();
  TextBuffer paste = Lookup_Buffer("Edit.Paste", 9);
  ASSERT_NE(paste, nullptr);
  EXPECT_EQ(RecordCount_BufferText(paste), 1);
  EXPECT_EQ(RecordLength_BufferText(paste, 1), 256);
  std::vector<uint8_t> back;
  ASSERT_EQ(pf::GetClipboardFlavor(pf::kFlavorText, back), pf::kClipboardOk);
  EXPECT_EQ(back.size(), 256u);
  // An empty scrap changes nothing.
  pf::SetDialogTextScrap("");
  FromTextEditScrap_DialogUtils();
  EXPECT_EQ(RecordLength_BufferText(paste, 1), 256);
}

std::vector<std::string> pastes;
void NotePaste(const std::string& utf8) { pastes.push_back(utf8); }

// A dialog opened while the clipboard holds another program's text with a character the
// program's text has no form for pastes nothing with Command-V (no "?" in a label): the paste
// is told, with the text as it stands, as a typed "Ł" is.
TEST_F(DialogUtilsTest, AClipboardTextTheProgramCannotCarryIsNotPastedIntoADialog) {
  const std::string typed = "IV_\xC5\x81\xC3\xB3" "d\xC5\xBA_\xE2\x82\xAC";
  ASSERT_EQ(pf::PutForeignClipboardText(typed), pf::kClipboardOk);
  pastes.clear();
  pf::SetUncarriedPasteProc(NotePaste);
  ToTextEditScrap_DialogUtils();
  EXPECT_EQ(pf::DialogTextScrap(), "");
  withText->setItemText(4, "Fast");
  withText->selectText(4, 0, -1);
  pf::Event paste = KeyEvent('v', true);
  int16_t hit = -1;
  EXPECT_TRUE(FilterUPP_DialogUtils(*withText, paste, hit, nullptr));
  EXPECT_EQ(withText->itemText(4), "Fast");
  pf::TellUncarriedTyping();
  EXPECT_EQ(pastes, std::vector<std::string>{typed});
  // A copy in the dialog fills its scrap again, and that pastes.
  withText->selectText(4, 0, 2);
  pf::Event copy = KeyEvent('c', true);
  EXPECT_TRUE(FilterUPP_DialogUtils(*withText, copy, hit, nullptr));
  withText->selectText(4, 4, 4);
  EXPECT_TRUE(FilterUPP_DialogUtils(*withText, paste, hit, nullptr));
  EXPECT_EQ(withText->itemText(4), "FastFa");
  pf::SetUncarriedPasteProc(nullptr);
  pf::ClearClipboard();
}

}  // namespace
