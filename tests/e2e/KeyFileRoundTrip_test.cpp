// The key-assignment file end to end, in the real program: keys of menu items, dialog items,
// a list's entry key and a window-switch function key are changed, listed into "Quellmar.key"
// (Help menu, "Save Keys"), cleared, and loaded again as the start-up loads them; a second
// start in the same folder finds every one of them assigned.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ControlDialog.h"
#include "DialogUt.h"
#include "Events.h"
#include "MenuProcs.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "TempDir.h"
#include "WindowSwitch.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

// The standard Edit keys the key file keeps commented out.
bool StandardEditKey(int32_t menu, int32_t item, char key) {
  // Indexed by the item number, so item 3 matches only 'X'. Items 0 and 2 hold 0, and the test for
  // a key other than 0 keeps an item without a key from matching them. The range test stands
  // before the lookup because the table ends at index 5.
  static const char kStandard[6] = {0, 'Z', 0, 'X', 'C', 'V'};
  return menu == EditMenu_ModMenus && item >= 1 && item <= 5 && key != 0 && key == kStandard[item];
}

// The items the key file lists: open windows with an ID name, items with a value.
bool Listed(const DialogRecord* d, const DialogItem* item) {
  // The null test must come before the item's fields are read: callers pass entries of Items
  // unchecked and read further fields only after this returns true.
  return d->Open && d->WindowName[0] != 0 && item != nullptr && item->Variable != nullptr &&
         item->Kind != kNotKnownItem;
}

// Every key the program has now, one line each.
std::set<std::string> Keys() {
  // A set keeps the lines sorted, so two snapshots compare equal whatever order the menus and
  // dialogs are walked in.
  std::set<std::string> keys;
  // ClearKeys walks the same menus, from 2 up and without the Help menu, so what is compared here
  // is also what is cleared there.
  for (int32_t m = 2; m <= kMaxMenus_ModMenus; ++m) {
    const MenuRecord& r = Info_ModMenus[m];
    if (r.menu == 0 || m == HelpMenu_ModMenus) continue;
    for (int32_t i = 1; i <= r.count && i <= kMaxItems_ModMenus; ++i)
      if (r.commandKey[i] != 0)
        keys.insert("menu " + std::string(r.names[0]) + " " + std::to_string(i) + " " +
                    std::to_string(int(uint8_t(r.commandKey[i]))));
  }
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    for (int32_t i = 1; i <= d->ItemCount; ++i) {
      const DialogItem* item = d->Items[i];
      if (!Listed(d, item)) continue;
      std::ostringstream s;
      s << "item " << d->WindowName << " " << i << " ";
      // Values below 2 count as no key. The character is written as a number, so 'q' appears as
      // 113 and an unprintable one cannot break the line.
      if (item->CmdKey >= 2)
        s << int(item->CmdKey) << "/" << int(uint8_t(item->CmdChar)) << "/"
          << int(item->CmdModifiers) << "/" << item->AnyModifiers << "/" << item->KeyOnlyInFront;
      if (item->Kind == kListItem && item->KindPart.List.SecondKey >= 2)
        s << " entry " << int(item->KindPart.List.SecondKey) << "/"
          << int(uint8_t(item->KindPart.List.SecondChar));
      // An item with neither key adds no line, so a cleared key shows as a missing line.
      if (item->CmdKey >= 2 || (item->Kind == kListItem && item->KindPart.List.SecondKey >= 2))
        keys.insert(s.str());
    }
  // Slot and key number both go into the line: slot 1 holding 6 gives "switch 1 F6".
  for (int32_t i = 0; i < 32; ++i)
    if (State_StimBase.FunctionKeys[i] != 0)
      keys.insert("switch " + std::to_string(i) + " F" +
                  std::to_string(State_StimBase.FunctionKeys[i]));
  return keys;
}

std::string Text(const std::set<std::string>& keys) {
  std::string text;
  for (const std::string& k : keys) text += k + "\n";
  return text;
}

// Takes every key the file can give back away again.
void ClearKeys() {
  for (int32_t m = 2; m <= kMaxMenus_ModMenus; ++m) {
    MenuRecord& r = Info_ModMenus[m];
    if (r.menu == 0 || m == HelpMenu_ModMenus) continue;
    // The standard Edit keys stay, because the file holds them only as comments: once cleared,
    // loading would not bring them back and the comparison in FirstStart would fail.
    for (int32_t i = 1; i <= r.count && i <= kMaxItems_ModMenus; ++i)
      if (!StandardEditKey(m, i, r.commandKey[i])) SetCommandKey_ModMenus(m, int16_t(i), 0);
  }
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    for (int32_t i = 1; i <= d->ItemCount; ++i) {
      DialogItem* item = d->Items[i];
      if (!Listed(d, item)) continue;
      SetCommandKey_ModDialogUt(d, i, 0, 0, 0, false, true);
      item->KindPart.List.SecondKey = 0;
      item->KindPart.List.SecondChar = 0;
    }
  for (int32_t& key : State_StimBase.FunctionKeys) key = 0;
}

// The user's own keys: a menu item, two dialog items, a list's entry key and a function key.
void ChangeKeys() {
  bool menuDone = false;
  for (int32_t m = 2; m <= kMaxMenus_ModMenus && !menuDone; ++m) {
    const MenuRecord& r = Info_ModMenus[m];
    if (r.menu == 0 || m == HelpMenu_ModMenus || m == EditMenu_ModMenus) continue;
    // Takes the first named item that has no key yet and is neither a separator nor the head of a
    // submenu, so no existing menu key is overwritten.
    for (int16_t i = 1; i <= r.count && !menuDone; ++i)
      if (r.commandKey[i] == 0 && r.names[i][0] != 0 && r.names[i][0] != '-' && r.submenu[i] == 0) {
        SetCommandKey_ModMenus(MenuHandle(m), i, '7');
        menuDone = true;
      }
  }
  ASSERT_TRUE(menuDone);
  DialogRecord* control = &Dialog_ControlDialog;
  const int32_t stop = ProgramScript::ItemNamed(control, "Stop");
  const int32_t next = ProgramScript::ItemNamed(control, "Next");
  // Both numbers are used as item indexes below, and items count from 1.
  ASSERT_GT(stop, 0);
  ASSERT_GT(next, 0);
  // The two calls differ on purpose: one key with a character and modifiers 8 | 2 = 10, one
  // without a character, and opposite values of the last flag, so the round trip covers both
  // forms.
  SetCommandKey_ModDialogUt(control, stop, 2, 'q', 8 | 2, false, false);
  SetCommandKey_ModDialogUt(control, next, 31, 0, 1, false, true);  // F7 with command
  bool listDone = false;
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr && !listDone; d = d->Next)
    for (int32_t i = 1; i <= d->ItemCount && !listDone; ++i)
      if (Listed(d, d->Items[i]) && d->Items[i]->Kind == kListItem && d->Items[i]->IDName[0] != 0) {
        SetListCommandKeys_ModDialogUt(d, i, 2, 'n', 2, 'p', 1, false, true);
        listDone = true;
      }
  EXPECT_TRUE(listDone);
  State_StimBase.FunctionKeys[1] = 6;
  AssignFunctionKeys_WindowSwitch();
}

void Quit() {
  // The answer is queued before the quit is requested, so it is waiting when the exit dialog asks.
  // Plain "Exit" is enough, since SaveKeys has already written the key file.
  pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
  pf::RequestQuit();
}

void FirstStart(const std::string& home, const std::string& saved) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript first;
  first.ThroughStartDialog()
      .Then("keys changed, saved, cleared and loaded",
            [&] {
              if (!Dialog_ControlDialog.Shown) return false;
              ChangeKeys();
              const std::set<std::string> before = Keys();
              // The temporary stream closes at the end of this statement, so the whole list is on
              // disk for the second process, which shares no memory with this one.
              std::ofstream(saved) << Text(before);
              SaveKeys_DialogUt();
              EXPECT_TRUE(std::filesystem::exists(home + "/Quellmar.key"));
              ClearKeys();
              // Without this check, a clearing that changed nothing would let the comparison after
              // the load pass by itself.
              EXPECT_NE(Text(Keys()), Text(before));
              LoadKeyFile_MenuProcs();
              EXPECT_EQ(Text(Keys()), Text(before));
              return true;
            })
      .Then("quit", [] {
        Quit();
        return true;
      });
  ASSERT_TRUE(first.Run(home)) << first.Failed() << "\n" << ProgramScript::Prompts();
}

void SecondStart(const std::string& home, const std::string& saved) {
  ProgramScript::AnswerWithTheDefaults();
  // This text can never equal a list of keys, so a step that did not run cannot pass the
  // comparison.
  std::string keys = "not reached";
  ProgramScript second;
  second.ThroughStartDialog()
      .Then("the keys of the file assigned", [&] {
        if (!Dialog_ControlDialog.Shown) return false;
        keys = Text(Keys());
        Quit();
        return true;
      });
  ASSERT_TRUE(second.Run(home)) << second.Failed() << "\n" << ProgramScript::Prompts();
  std::ifstream in(saved);
  // The extra parentheses keep this from being parsed as a function declaration; the empty braces
  // are the end-of-stream iterator.
  const std::string expected((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(ProgramScript::Prompts().find("Quellmar.key"), std::string::npos)
      << ProgramScript::Prompts();
}

}  // namespace

TEST(KeyFileRoundTripTest, SavedKeysComeBackAfterClearingAndAtTheNextStart) {
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  qm::test::TempDir dir;
  const std::string home = dir.file("Program");
  const std::string saved = dir.file("keys.txt");
  // The second start needs the key file and the expected list from this one, so a failure here
  // ends the test.
  ASSERT_EQ(InChild([&] { FirstStart(home, saved); }), 0);
  ASSERT_EQ(InChild([&] { SecondStart(home, saved); }), 0);
  pf::ResetResponder();
}
