// What a new user's screen shows at the first start, on a large (1600 x 1000) and on a small
// (1024 x 768) screen: every window inside the screen, no window over another, and the large
// windows of the Windows menu (the vavar generator, the Analysis window) opened where they leave
// the control window free. A place the user then gives a window is kept: the next start opens
// it there. A set-up used on the large screen and started on a smaller one brings every window
// back whole on it, none over the control window's rows; a set-up stored with the lock-in's
// window open brings the Replay tree back uncovered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AppRuntime.h"
#include "ControlDialog.h"
#include "DialogUt.h"
#include "Events.h"
#include "FileDialog.h"
#include "LockIn.h"
#include "MainMenus.h"
#include "MarkerDialog.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "OnlineDialog.h"
#include "OsciDialog.h"
#include "PgfDialog.h"
#include "ProgramScript.h"
#include "ProtDialog.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "TempDir.h"
#include "TreeDialog.h"
#include "WindowSwitch.h"
#include "Windows.h"

namespace pf = qm::platform;
using qm::test::InChild;
using qm::test::ProgramScript;

namespace {

struct Screen {
  int width, height;
};

std::string Describe(const pf::Window* w) {
  const pf::Rect r = w->contentRect();
  return "\"" + w->title() + "\" " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

bool Overlap(const pf::Rect& a, const pf::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The headless platform with one screen of the given size (set before the toolkit starts).
void UseScreen(const Screen& s, const std::string& folder) {
  ASSERT_TRUE(pf::UseHeadlessScreen(s.width, s.height, folder));
}

// Every visible window lies on the screen below the menu bar, and none covers another.
void CheckTheWindows(const Screen& s, const char* when) {
  const pf::Rect screen = pf::MainScreenRect();
  ASSERT_EQ(screen.right - screen.left, s.width) << "the screen the toolkit gives";
  ASSERT_EQ(screen.bottom - screen.top, s.height);
  std::vector<pf::Window*> shown;
  for (pf::Window* w : pf::Window::all())
    if (w->visible()) shown.push_back(w);
  EXPECT_GE(shown.size(), 4u) << when;
  for (size_t i = 0; i < shown.size(); ++i) {
    const pf::Rect r = shown[i]->contentRect();
    EXPECT_GE(r.left, screen.left) << when << ": " << Describe(shown[i]);
    EXPECT_GE(r.top, screen.top + pf::MenuBarHeight()) << when << ": " << Describe(shown[i]);
    EXPECT_LE(r.right, screen.right) << when << ": " << Describe(shown[i]);
    EXPECT_LE(r.bottom, screen.bottom) << when << ": " << Describe(shown[i]);
    for (size_t k = i + 1; k < shown.size(); ++k)
      EXPECT_FALSE(Overlap(r, shown[k]->contentRect()))
          << when << ": " << Describe(shown[i]) << " and " << Describe(shown[k]);
  }
}

// A large window of the Windows menu, opened at its default place: on the screen, clear of the
// control window.
void CheckOpened(DialogRecord* d) {
  ASSERT_TRUE(d->Open && d->Shown && d->MacWindow != nullptr) << d->IDName;
  const pf::Rect screen = pf::MainScreenRect();
  const pf::Rect r = d->MacWindow->contentRect();
  EXPECT_GE(r.left, screen.left) << Describe(d->MacWindow);
  EXPECT_LE(r.right, screen.right) << Describe(d->MacWindow);
  EXPECT_LE(r.bottom, screen.bottom) << Describe(d->MacWindow);
  EXPECT_FALSE(Overlap(r, Dialog_ControlDialog.MacWindow->contentRect()))
      << Describe(d->MacWindow) << " over " << Describe(Dialog_ControlDialog.MacWindow);
}

// A window opened from the Windows menu lies whole on the screen below the menu bar and
// leaves every item of the control window uncovered (a window smaller than its content: what
// it shows of it).
void CheckWhole(const pf::Window* w, const std::string& item) {
  const pf::Rect screen = pf::MainScreenRect();
  const pf::Rect r = w->shownRect();
  const std::string where = item + ": " + Describe(w);
  EXPECT_GE(r.left, screen.left) << where;
  EXPECT_GE(r.top, screen.top + pf::MenuBarHeight()) << where;
  EXPECT_LE(r.right, screen.right) << where;
  EXPECT_LE(r.bottom, screen.bottom) << where;
  if (w == Dialog_ControlDialog.MacWindow) return;
  const pf::Rect control = Dialog_ControlDialog.MacWindow->contentRect();
  for (int32_t i = 1; i <= Dialog_ControlDialog.ItemCount; ++i) {
    const DialogItem* it = Dialog_ControlDialog.Items[i];
    if (it == nullptr || !it->Visible || it->ItemRect.right <= it->ItemRect.left) continue;
    const pf::Rect global = pf::MakeRect(control.left + it->ItemRect.left,
                                         control.top + it->ItemRect.top,
                                         control.left + it->ItemRect.right,
                                         control.top + it->ItemRect.bottom);
    EXPECT_FALSE(Overlap(r, global)) << where << " covers the control window's \""
                                     << it->IDName << "\"";
  }
}

// Every window item of the Windows menu chosen in turn on a fresh set-up: each window it opens
// (or brings forward) is checked, and one it opened is closed again with "Close Front Window".
void EveryWindowOfTheMenu(const std::string& home) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  int checked = 0;
  script.ThroughNewDataFile().Then("every window of the Windows menu", [&] {
    if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown) return false;
    const MenuHandle menu = MainMenu_MainMenus;
    for (int16_t i = int16_t(FirstSwitchItem_WindowSwitch); i <= CountItems_ModMenus(menu); ++i) {
      char text[256] = {};
      GetItemText_ModMenus(menu, i, text);
      const std::string item(text, std::strlen(text));
      if (item.empty() || item[0] == '-' || item.rfind("Close Front", 0) == 0) break;
      std::vector<pf::Window*> before;
      for (pf::Window* w : pf::Window::all())
        if (w->visible()) before.push_back(w);
      ExecuteMenuProc_ModMenus(menu, i);
      pf::Window* front = pf::Window::front();
      EXPECT_NE(front, nullptr) << item;
      if (front == nullptr) continue;
      CheckWhole(front, item);
      ++checked;
      for (pf::Window* w : pf::Window::all())
        if (w->visible() && w != front &&
            std::find(before.begin(), before.end(), w) == before.end())
          CheckWhole(w, item + " (beside it)");
      if (std::find(before.begin(), before.end(), front) == before.end()) CloseFront_DialogUt();
    }
    EXPECT_GE(checked, 15);
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

void FirstStart(const Screen& s, const std::string& home, pf::Rect& moved) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the windows of the first start",
            [&] {
              if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown) return false;
              CheckTheWindows(s, "first start");
              return true;
            })
      .Then("the vavar generator and the Analysis window",
            [&] {
              EXPECT_TRUE(ToPGF_WindowSwitch());
              CheckOpened(&Dialog_PgfDialog);
              Hide_ModDialog(&Dialog_PgfDialog);
              EXPECT_TRUE(BringToFront_ModDialog(&Dialog_OnlineDialog));
              CheckOpened(&Dialog_OnlineDialog);
              Hide_ModDialog(&Dialog_OnlineDialog);
              return true;
            })
      .Then("the user moves the oscilloscope and quits, saving",
            [&] {
              pf::Window* w = Dialog_OsciDialog.MacWindow;
              const pf::Rect r = w->contentRect();
              w->moveTo(r.left + 37, r.top + 11);
              moved = w->contentRect();
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
              pf::RequestQuit();
              return true;
            });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

void SecondStart(const std::string& home, const pf::Rect& moved) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  script
      .Then("the oscilloscope where the user left it",
            [&] {
              if (!Dialog_OsciDialog.Open || !Dialog_OsciDialog.Shown) return false;
              const pf::Rect r = Dialog_OsciDialog.MacWindow->contentRect();
              EXPECT_EQ(r.left, moved.left);
              EXPECT_EQ(r.top, moved.top);
              EXPECT_EQ(r.right - r.left, moved.right - moved.left);
              EXPECT_EQ(r.bottom - r.top, moved.bottom - moved.top);
              pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
              pf::RequestQuit();
              return true;
            });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

class FirstStartScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(FirstStartScreen, EveryWindowOnTheScreenNoneOverAnotherAndUserPlacesKept) {
  const Screen s = GetParam();
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  // The simulated board answers, so that the second start asks nothing.
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  // The toolkit starts in the children only, each on this screen.
  int status = InChild([&] {
    UseScreen(s, dir.path());
    pf::Rect moved{};
    FirstStart(s, home, moved);
    std::ofstream(dir.path() + "/moved") << moved.left << " " << moved.top << " " << moved.right
                                         << " " << moved.bottom;
  });
  ASSERT_EQ(status, 0);
  pf::Rect moved{};
  std::ifstream(dir.path() + "/moved") >> moved.left >> moved.top >> moved.right >> moved.bottom;
  status = InChild([&] {
    UseScreen(s, dir.path());
    SecondStart(home, moved);
  });
  EXPECT_EQ(status, 0);
}

TEST_P(FirstStartScreen, EveryWindowOfTheWindowsMenuWholeOnTheScreenAndOffTheControls) {
  const Screen s = GetParam();
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  const int status = InChild([&] {
    UseScreen(s, dir.path());
    EveryWindowOfTheMenu(home);
  });
  EXPECT_EQ(status, 0);
}

// ---- a set-up used on a larger screen, started on a smaller one -------------------------------

struct Place {
  std::string name;
  pf::Rect rect;
};

// The ID name and place of every shown dialog, one per line.
void WritePlaces(const std::string& path) {
  std::ofstream out(path);
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    if (d->Open && d->Shown && d->MacWindow != nullptr) {
      const pf::Rect r = d->MacWindow->contentRect();
      out << d->IDName << "\t" << r.left << " " << r.top << " " << r.right << " " << r.bottom
          << "\n";
    }
}

std::vector<Place> ReadPlaces(const std::string& path) {
  std::vector<Place> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Place p{line.substr(0, tab), {}};
    std::istringstream(line.substr(tab + 1)) >> p.rect.left >> p.rect.top >> p.rect.right >>
        p.rect.bottom;
    out.push_back(p);
  }
  return out;
}

DialogRecord* DialogNamed(const std::string& name) {
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    if (name == d->IDName) return d;
  return nullptr;
}

// Two windows overlap, each with the title bar above its content.
bool OverlapWithTitles(const pf::Rect& a, const pf::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top - 22 < b.bottom && b.top - 22 < a.bottom;
}

// The first start on the large screen: the large windows of the Windows menu opened beside the
// first start's windows (the vavar generator, the protocol editor and the Analysis window in
// their column at the right edge, the markers above the control window), then "Save and Exit".
void UseTheLargeScreen(const std::string& home, const std::string& places) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  script.ThroughNewDataFile()
      .Then("the large windows of the Windows menu opened",
            [] {
              if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown) return false;
              for (const char* item : {"Vavar Generator", "Protocol Editor", "Analysis", "Markers"})
                EXPECT_TRUE(ProgramScript::Choose(MainMenu_MainMenus, item)) << item;
              return true;
            })
      .Then("Save and Exit", [&] {
        for (DialogRecord* d :
             {&Dialog_PgfDialog, &Dialog_ProtDialog, &Dialog_OnlineDialog, &Dialog_MarkerDialog})
          EXPECT_TRUE(d->Open && d->Shown) << d->IDName;
        WritePlaces(places);
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

// Every item the dialog shows within its window comes into the part of the window that shows
// once the window is scrolled to it, and the pointer there is over the window's content.
void ReachEveryItem(DialogRecord* d, const std::string& what) {
  pf::Window* w = d->MacWindow;
  const pf::Rect content = w->contentRect();
  for (int32_t i = 1; i <= d->ItemCount; ++i) {
    const DialogItem* it = d->Items[i];
    if (it == nullptr || it->Kind == kNotKnownItem || !it->Visible) continue;
    const Rect& r = it->ItemRect;
    // Items a layout keeps outside its window are out of reach on any screen.
    if (r.left < 0 || r.top < 0 || r.right > content.width() || r.bottom > content.height() ||
        r.right <= r.left || r.bottom <= r.top)
      continue;
    // Scrolled to it, the item shows whole, or (one larger than the window) each of its
    // corners in turn.
    const pf::Rect shown = w->shownRect();
    const pf::Point first{r.left, r.top}, last{r.right - 1, r.bottom - 1};
    for (const pf::Point corner : {first, last}) {
      w->scrollTo(corner == first ? first
                                  : pf::Point{std::max(0, r.right - shown.width()),
                                              std::max(0, r.bottom - shown.height())});
      const pf::Rect now = w->shownRect();
      const pf::Rect moved = w->contentRect();
      const pf::Point at{moved.left + corner.h, moved.top + corner.v};
      EXPECT_TRUE(now.contains(at)) << what << ": \"" << it->IDName << "\" out of reach";
      pf::Window* under = nullptr;
      const pf::WindowPart part = pf::FindWindowPart(at, under);
      if (under == w)
        EXPECT_TRUE(part == pf::WindowPart::Content || part == pf::WindowPart::GrowBox)
            << it->IDName;
    }
    w->scrollTo(pf::Point{0, 0});
  }
}

// The same set-up started on a smaller screen: every window comes back whole on it, below the
// menu bar, none over the control window's items, each stored dialog shown again with its size
// and every item of it within reach; a stored place the screen shows whole and clear of the
// control window is kept exactly, and on a screen with room for every window none scrolls. On
// a screen too small for a dialog (800 by 600: the vavar generator, the Analysis window) the
// window shows what fits and scrolls to the rest.
void StartOnASmallerScreen(const Screen& s, const std::string& home,
                           const std::vector<Place>& stored, bool roomForEvery) {
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  script.Then("every window whole on the screen", [&] {
    if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
    const pf::Rect screen = pf::MainScreenRect();
    EXPECT_EQ(screen.width(), s.width) << "the screen the toolkit gives";
    EXPECT_EQ(screen.height(), s.height);
    const std::string when = std::to_string(s.width) + "x" + std::to_string(s.height);
    size_t shown = 0;
    for (pf::Window* w : pf::Window::all())
      if (w->visible()) {
        CheckWhole(w, when);
        ++shown;
      }
    EXPECT_GE(shown, stored.size()) << when;
    const pf::Rect control = Dialog_ControlDialog.MacWindow->contentRect();
    for (const Place& p : stored) {
      DialogRecord* d = DialogNamed(p.name);
      const bool again = d != nullptr && d->Open && d->Shown && d->MacWindow != nullptr;
      EXPECT_TRUE(again) << when << ": " << p.name << " not shown again";
      if (!again) continue;
      const pf::Rect r = d->MacWindow->contentRect();
      const std::string what = when + ": " + Describe(d->MacWindow);
      const bool fits = p.rect.left >= screen.left && p.rect.right <= screen.right &&
                        p.rect.top >= screen.top + pf::MenuBarHeight() + 22 &&
                        p.rect.bottom <= screen.bottom;
      if (fits && (d == &Dialog_ControlDialog || !OverlapWithTitles(p.rect, control))) {
        EXPECT_EQ(r, p.rect) << what << " moved from a place the screen shows";
      }
      // Every control stays within reach: the window keeps its whole content, and where the
      // screen has no room for all of it, the window shows a part and scrolls to the rest.
      EXPECT_EQ(r.width(), p.rect.width()) << what;
      EXPECT_EQ(r.height(), p.rect.height()) << what;
      if (roomForEvery) EXPECT_EQ(d->MacWindow->shownRect(), r) << what << " scrolls";
      ReachEveryItem(d, what);
    }
    pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
    pf::RequestQuit();
    return true;
  });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}

TEST(SmallerScreen, ASetUpOfTheLargeScreenComesBackWholeAndOffTheControlWindow) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  const std::string places = dir.path() + "/places";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  int status = InChild([&] {
    UseScreen(Screen{1600, 1000}, dir.path());
    UseTheLargeScreen(home, places);
  });
  ASSERT_EQ(status, 0);
  const std::vector<Place> stored = ReadPlaces(places);
  ASSERT_GE(stored.size(), 10u) << "the dialogs shown on the large screen";
  // Started without storing, so each smaller screen starts from the large screen's places.
  for (const Screen small : {Screen{1024, 768}, Screen{800, 600}}) {
    status = InChild([&] {
      UseScreen(small, dir.path());
      StartOnASmallerScreen(small, home, stored, small.height >= 768);
    });
    EXPECT_EQ(status, 0) << small.width << "x" << small.height;
  }
}

// A set-up stored with the lock-in on and its window open: at the next start no window in front
// of the Replay tree lies over it (the start's own file question aside), as at a fresh start; the
// lock-in's window is shown again.
TEST(SmallerScreen, TheLockInWindowLeavesTheReplayTreeUncoveredAtAReopen) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  int status = InChild([&] {
    UseScreen(Screen{1024, 768}, dir.path());
    ProgramScript::AnswerWithTheDefaults();
    ProgramScript script;
    DialogRecord* setup = &Dialog_SetupDialog;
    int passes = 0;
    script.ThroughNewDataFile()
        .Then("the configuration",
              [] {
                return ProgramScript::DataFileOpen() &&
                       ProgramScript::Choose(MainMenu_MainMenus, "Configuration");
              })
        .Then("its hardware pane",
              [&] {
                if (setup->ActivePane == 2) return true;
                const int32_t pane = ProgramScript::ItemNamed(setup, "PaneHardware");
                if (setup->Shown && passes++ % 50 == 0) (void)ProgramScript::Click(setup, pane);
                return false;
              })
        .Then("the lock-in switched on",
              [&] {
                if (Settings_Setup.LockInOn && Dialog_LockIn.Shown) return true;
                if (setup->Shown && passes++ % 50 == 0) {
                  pf::QueueAnswer(pf::AnswerMenu("", "On"));
                  (void)ProgramScript::Click(setup, ProgramScript::ItemNamed(setup, "LockIn"));
                }
                return false;
              })
        .Then("Save and Exit", [] {
          pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Save and Exit"));
          pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
          pf::RequestQuit();
          return true;
        });
    ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  });
  ASSERT_EQ(status, 0);
  status = InChild([&] {
    UseScreen(Screen{1024, 768}, dir.path());
    ProgramScript::AnswerWithTheDefaults();
    ProgramScript script;
    script.Then("the Replay tree uncovered", [] {
      if (!Dialog_ControlDialog.Shown || !Dialog_FileDialog.Shown) return false;
      EXPECT_TRUE(Settings_Setup.LockInOn);
      EXPECT_TRUE(Dialog_LockIn.Open && Dialog_LockIn.Shown) << "the lock-in's window shown again";
      pf::Window* tree = Dialog_TreeDialog.MacWindow;
      EXPECT_TRUE(tree != nullptr && tree->visible());
      if (tree == nullptr) return true;
      for (pf::Window* w : pf::Window::all()) {
        if (w == tree) break;
        if (w->visible() && w != Dialog_FileDialog.MacWindow) {
          EXPECT_FALSE(Overlap(w->contentRect(), tree->contentRect()))
              << Describe(w) << " in front of " << Describe(tree);
        }
      }
      pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
      pf::RequestQuit();
      return true;
    });
    ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
  });
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstStartScreen,
                         ::testing::Values(Screen{1600, 1000}, Screen{1024, 768}),
                         [](const ::testing::TestParamInfo<Screen>& i) {
                           return std::to_string(i.param.width) + "x" +
                                  std::to_string(i.param.height);
                         });

}  // namespace
