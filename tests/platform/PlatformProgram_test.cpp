// A small program on the platform alone, run headless: menu bar, a menu choice by a click into
// the bar, a command key, a yes/no question, a save dialog and two printed pages.
#include <gtest/gtest.h>

#include <fstream>

#include "Dialogs.h"
#include "DrawPort.h"
#include "Events.h"
#include "FileDialogs.h"
#include "Menus.h"
#include "PdfCheck.h"
#include "Printing.h"
#include "ScriptedResponder.h"
#include "TempDir.h"
#include "Windows.h"

using namespace qm::platform;

namespace {

// Menu ids, which MenuResult pairs with an item number counted from 1: MenuResult(kFile, 4) is
// Quit.
enum : int16_t { kFile = 2, kEdit = 3, kTrace = 4 };

// The program under test. Its fields record what the user's choices led to, so the test can
// compare them after the event loop has run.
struct Program {
  std::vector<int32_t> chosen;
  bool quit = false;
  std::string saved;
  std::string printed;
  // Borrowed, and must be set before Save As... is dispatched, which dereferences it.
  const qm::test::TempDir* dir = nullptr;

  // Items are numbered in the order they are appended and separators count, so Quit is File item 4
  // and Copy is Edit item 4. Adding an item in between shifts the numbers used in dispatch and in
  // the test.
  void buildMenus() {
    CreateMenu(kFile, "File");
    for (const char* t : {"Save As...", "Print...", "-", "Quit"}) AppendMenuItem(kFile, t);
    SetMenuItemCommandKey(kFile, 4, 'Q');
    CreateMenu(kEdit, "Edit");
    for (const char* t : {"Undo", "-", "Cut", "Copy", "Paste"}) AppendMenuItem(kEdit, t);
    EnableMenuItem(kEdit, 1, false);
    CreateMenu(kTrace, "Trace");
    for (const char* t : {"Show Grid", "Zoom In"}) AppendMenuItem(kTrace, t);
    CheckMenuItem(kTrace, 1, true);
    for (int16_t id : {kFile, kEdit, kTrace}) InsertMenuInBar(id);
    DrawMenuBar();
  }

  // Menu clicks and command keys both end here. A result of 0 means nothing was chosen and is not
  // recorded; an item without a branch, such as Copy, is recorded and does nothing else.
  void dispatch(int32_t result) {
    if (result == 0) return;
    chosen.push_back(result);
    if (result == MenuResult(kFile, 4)) {
      SetDialogParams("Quit and lose the unsaved sweeps?");
      Dialog* d = Dialog::create(133);
      d->show();
      const int16_t hit = d->modalStep();
      Dialog::destroy(d);
      quit = hit == 1;  // Yes
    } else if (result == MenuResult(kFile, 1)) {
      FileDialogOptions o;
      o.title = "Save notebook as";
      o.defaultName = "Notebook.txt";
      o.startFolder = dir->path();
      const FileDialogResult r = ChooseFileToSave(o);
      if (r.chosen) {
        // Joined without a separator, so the folder has to end in one for the path to equal
        // dir.file("Notebook 1.txt").
        saved = r.folder + r.name;
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the test reads it back.
        std::ofstream(saved) << "notebook\n";
      }
    } else if (result == MenuResult(kFile, 2)) {
      print();
    }
  }

  // Runs a whole job: format, settings, dialog, then the document with its pages. printed stays
  // empty if the dialog is cancelled or the document fails to begin or end.
  void print() {
    int32_t err = 0;
    PrintSession* s = CreatePrintSession(err);
    PageFormat f;
    DefaultPageFormat(s, f);
    f.paperWidth = 595;
    f.paperHeight = 842;
    SetPageResolution(f, kMaxPrintResolution, kMaxPrintResolution);
    bool changed = false, accepted = false;
    // Validated after size and resolution are set, since validation may adjust them, and before
    // the dialog and the document use the format.
    ValidatePageFormat(s, f, changed);
    PrintSettings settings;
    DefaultPrintSettings(s, settings);
    RunPrintDialog(s, settings, f, accepted);
    if (accepted && BeginPrintDocument(s, settings, f) == kPrintNoError) {
      for (int page = 1; page <= 2; ++page) {
        // A page that fails to begin ends the loop only; the document that was begun is still
        // ended below.
        if (BeginPrintPage(s) != kPrintNoError) break;
        // Fetched anew for each page, because a port exists only once a page has been begun.
        DrawPort* p = PrintPagePort(s);
        p->moveTo(100, 100);
        p->drawText(page == 1 ? "Sweep 1" : "Sweep 2");
        p->oval(ShapeVerb::Frame, MakeRect(200, 200, 1000, 800));
        EndPrintPage(s);
      }
      if (EndPrintDocument(s) == kPrintNoError) printed = PrintOutputPath(s);
    }
    ReleasePrintSession(s);
  }

  // One pass of the event loop.
  void step() {
    Event ev;
    // Each pass handles at most one event, so a click needs two passes, one for the press and one
    // for the release.
    if (!FetchEvent(kAllEvents, 1, ev)) return;
    const uint8_t key = EventCharacter(ev);
    const Point where = ev.where;
    Window* w = nullptr;
    // Other events, the mouse up among them, match neither branch and are simply used up.
    if (ev.kind == kEventMouseDown && FindWindowPart(where, w) == WindowPart::MenuBar)
      dispatch(TrackMenuBar(where));
    else if (ev.kind == kEventKeyDown && (ev.modifiers & kModCommand) != 0)
      dispatch(MenuForCommandKey(key));
    HiliteMenuTitle(0);
  }
};

TEST(PlatformProgram, MenusQuestionSaveAndPrintHeadless) {
  qm::test::TempDir dir;
  // Menus, answers and events are kept outside Program, so leftovers from an earlier test would
  // change what this one sees.
  ResetMenus();
  ResetResponder();
  ResetEventQueue();
  Program prog;
  prog.dir = &dir;
  prog.buildMenus();
  EXPECT_EQ(MenuBarMenus(), (std::vector<int16_t>{kFile, kEdit, kTrace}));

  WindowSpec spec;
  spec.bounds = MakeRect(50, MenuBarHeight() + 40, 450, MenuBarHeight() + 340);
  spec.title = "Notebook";
  Window* w = Window::create(spec);
  ASSERT_NE(w, nullptr);

  // The user's part, prepared: Edit > Copy, File > Save As..., File > Print..., then a
  // command-Q answered Yes.
  QueueAnswer(AnswerMenu("", "Copy"));
  QueueAnswer(AnswerMenu("File", "Save As..."));
  // Save As... uses two answers, one for the menu and one for the dialog it opens, so the queue
  // must follow the order of the prompts.
  QueueAnswer(AnswerFile(PromptKind::SaveFile, dir.file("Notebook 1.txt")));
  QueueAnswer(AnswerMenu("File", "Print..."));
  QueueAnswer(AnswerFile(PromptKind::Print, dir.file("sweeps.pdf")));
  QueueAnswer(AnswerButton(PromptKind::Alert, "Yes"));

  const Rect screen = MainScreenRect();
  const Rect edit = MenuTitleRect(kEdit);
  // The bar takes coordinates relative to the screen's left edge. All three clicks land on the
  // Edit title; the queued answers decide the choice, even when they name File.
  const Point click{edit.left + 5 - screen.left, MenuBarHeight() / 2};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(SendMouseToMenuBar(click, true));
    SendMouseToMenuBar(click, false);
    prog.step();
    prog.step();  // the mouse up
  }
  ASSERT_TRUE(SendKeyToWindow(w, "Q", kModCommand));
  // Bounded, so a lost command-Q shows up as a failed check on quit and not as an endless loop.
  for (int i = 0; i < 5 && !prog.quit; ++i) prog.step();

  EXPECT_EQ(prog.chosen, (std::vector<int32_t>{MenuResult(kEdit, 4), MenuResult(kFile, 1), MenuResult(kFile, 2),
                                               MenuResult(kFile, 4)}));
  EXPECT_TRUE(prog.quit);
  EXPECT_EQ(prog.saved, dir.file("Notebook 1.txt"));
  EXPECT_EQ(qm::test::ReadFileBytes(prog.saved), "notebook\n");
  EXPECT_EQ(PendingAnswers(), 0u);

  // What the user was shown.
  const auto& t = Transcript();
  // Three menus, the save dialog, the print dialog and the alert make six; command-Q opens no menu
  // and leaves no entry.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].kind, PromptKind::Menu);
  EXPECT_EQ(t[0].title, "Edit");
  // The separator is left out, while the disabled Undo is still listed.
  EXPECT_EQ(t[0].buttons, (std::vector<std::string>{"Undo", "Cut", "Copy", "Paste"}));
  EXPECT_EQ(t[0].answer, "Copy");
  EXPECT_EQ(t[2].kind, PromptKind::SaveFile);
  EXPECT_EQ(t[2].title, "Save notebook as");
  EXPECT_EQ(t[2].texts, (std::vector<std::string>{dir.path(), "Notebook.txt"}));
  EXPECT_EQ(t[4].kind, PromptKind::Print);
  EXPECT_EQ(t[4].texts, std::vector<std::string>{"595 x 842 pt"});
  EXPECT_EQ(t[5].kind, PromptKind::Alert);
  EXPECT_EQ(t[5].templateId, 133);
  EXPECT_EQ(t[5].texts, std::vector<std::string>{"Quit and lose the unsaved sweeps?"});
  EXPECT_EQ(t[5].buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(t[5].answer, "Yes");
  for (const TranscriptEntry& e : t) EXPECT_TRUE(e.scripted);

  // Two A4 pages in the PDF.
  ASSERT_EQ(prog.printed, dir.file("sweeps.pdf"));
  const qm::test::PdfPages pdf = qm::test::ReadPdfPages(prog.printed);
  EXPECT_EQ(pdf.count, 2);
  ASSERT_EQ(pdf.sizes.size(), 2u);
  for (const auto& [width, height] : pdf.sizes) {
    EXPECT_NEAR(width, 595, 1);
    EXPECT_NEAR(height, 842, 1);
  }
  Window::destroy(w);
}

}  // namespace
