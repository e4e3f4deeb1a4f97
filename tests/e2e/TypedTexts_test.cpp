// Texts typed into the program's windows are the program's 8-bit text: a character it has no
// form for is not taken in place of a "?" that would be stored, and the user reads why, with
// the character shown as typed. "ó" and "€" have a form and are taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlDialog.h"
#include "DrawPort.h"
#include "Events.h"
#include "ModDialog.h"
#include "Pulsed.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// "IV_Łódź_€" as keys ("_" aside, which the scripted keys do not name).
const std::vector<std::string> kTyped = {"I", "V", "\xC5\x81", "\xC3\xB3", "d", "\xC5\xBA",
                                         "\xE2\x82\xAC"};

void TypeTheComment(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  DialogRecord* control = &Dialog_ControlDialog;
  script.ThroughNewDataFile()
      .Then("the comment typed",
            [&] {
              if (!ProgramScript::DataFileOpen() || !control->Shown) return false;
              const int32_t item = ProgramScript::ItemNamed(control, "Comment");
              EXPECT_GT(item, 0);
              if (item <= 0 || !ProgramScript::Click(control, item)) return false;
              for (const std::string& key : kTyped) {
                const bool capital = key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z';
                const uint16_t modifiers = capital ? pf::kModShift : 0;
                EXPECT_TRUE(pf::SendKeyToWindow(control->MacWindow, key, modifiers)) << key;
              }
              return pf::SendKeyToWindow(control->MacWindow, "Return", 0);
            })
      .Then("what was kept", [&] {
        // The field takes the text at the Return, once the loop has read the keys.
        if (State_StimBase.NextSeriesComment[0] == 0) return false;
        // Mac Roman: "ó" 0x97, "€" 0xDB.
        EXPECT_STREQ(State_StimBase.NextSeriesComment, "IV\x97" "d\xDB");
        std::vector<std::string> told;
        for (const pf::TranscriptEntry& e : pf::Transcript())
          for (const std::string& t : e.typed) told.push_back(t);
        EXPECT_EQ(told.size(), 2u);
        const char* const letters[] = {"\"\xC5\x81\" (U+0141)", "\"\xC5\xBA\" (U+017A)"};
        for (size_t i = 0; i < told.size() && i < 2; ++i) {
          EXPECT_EQ(told[i].rfind(letters[i], 0), 0u) << told[i];
          EXPECT_NE(told[i].find("cannot be typed"), std::string::npos) << told[i];
        }
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  EXPECT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// The pixels of the control window's Comment field, one character each ('#' dark).
std::string CommentPixels(DialogRecord* control, int32_t item) {
  const DialogItem* it = qm::dialog::ItemOf(control, item);
  qm::platform::DrawPort* port = control->GraphWin ? control->GraphWin->window : nullptr;
  if (it == nullptr || port == nullptr) return {};
  std::string pixels;
  const Rect& r = it->ItemRect;
  for (int32_t v = r.top + 1; v < r.bottom - 1; ++v)
    for (int32_t h = r.left + 1; h < r.right - 1; ++h) {
      const qm::platform::Color16 c = port->pixel(h, v);
      pixels += int32_t(c.red) + c.green + c.blue < 3 * 32768 ? '#' : '.';
    }
  return pixels;
}

// With "Clear Comment" on, the comment typed for the next series is used by it and emptied;
// the field shows it empty from then on, without a click to redraw it.
void ClearTheCommentWithItsSeries(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  DialogRecord* control = &Dialog_ControlDialog;
  int32_t item = 0;
  std::string empty;
  script.ThroughNewDataFile()
      .Then("the comment typed",
            [&] {
              if (!ProgramScript::DataFileOpen() || !control->Shown) return false;
              item = ProgramScript::ItemNamed(control, "Comment");
              EXPECT_GT(item, 0);
              empty = CommentPixels(control, item);
              if (item <= 0 || !ProgramScript::Click(control, item)) return false;
              for (const char* key : {"I", "V", "Return"})
                EXPECT_TRUE(pf::SendKeyToWindow(control->MacWindow, key,
                                                key[1] == 0 ? pf::kModShift : 0));
              return true;
            })
      .Then("the series started from the control window",
            [&] {
              if (std::string(State_StimBase.NextSeriesComment) != "IV") return false;
              EXPECT_NE(CommentPixels(control, item), empty);
              Settings_Setup.ClearComment = true;
              return ProgramScript::Click(control, ProgramScript::ItemNamed(control, "PG1"));
            })
      .UntilTheSeriesEnds()
      .Then("the field looked at, quit", [&] {
        void* root = State_StimBase.CurrTree->DataRoot;
        void* series = SearchLast_Tree(root, SeriesLevel_Pulsed);
        EXPECT_TRUE(series != nullptr &&
                    std::string(static_cast<SeriesRecord*>(series)->Comment) == "IV");
        EXPECT_EQ(State_StimBase.NextSeriesComment[0], 0);
        EXPECT_EQ(CommentPixels(control, item), empty);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::RequestQuit();
        return true;
      });
  EXPECT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

}  // namespace

TEST(TypedTextsTest, ACommentClearedAfterItsSeriesIsShownEmpty) {
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::TempDir dir;
  ASSERT_EQ(InChild([&] { ClearTheCommentWithItsSeries(dir.file("Program")); }), 0);
}

TEST(TypedTextsTest, ACharacterTheProgramCannotHoldIsRefusedAndShownAsTyped) {
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::TempDir dir;
  const std::string home = dir.file("Program");
  ASSERT_EQ(InChild([&] { TypeTheComment(home); }), 0);
}
