/*
 * Opens the editor's help with a key already waiting and checks that the key closes it, leaving
 * window count, buffer, console and cursor as before. It runs with the tab setting off and on.
 */
#include <gtest/gtest.h>

#include "ANSIEvents.h"
#include "EditKeys.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Editor.h"
#include "Events.h"
#include "Shell.h"
#include "TerminalTestWindow.h"
#include "Windows.h"

namespace pf = qm::platform;

namespace {

pf::Event KeyDown(uint8_t character, uint8_t virtualKey) {
  pf::Event e;
  e.kind = pf::kEventKeyDown;
  // The character is in the low byte and the key code in the next one: 'x' with key 0x07 gives
  // 0x0778.
  e.message = uintptr_t(character) | uintptr_t(virtualKey) << 8;
  e.when = pf::Ticks();
  return e;
}

TEST(EditKeysHelp, AKeyEndsTheHelpAndTheEditorGoesOnWhereItWas) {
  Initialize_Editor();  // the first time, its module bodies start the buffer pool afresh
  qm::test::TerminalTestWindow w(500, 300, true);
  Initialize_Editor();
  RootTerminal_Shell = w.terminal;
  RootWindow_Shell = w.window;
  BufferHandle b = Create_Buffer("Help.Test", 3);
  for (const char* line : {"one", "two", "three"}) Append_BufferText(b, line, 5);
  SetupBuffer_EditUtility(b, true, false, false);
  // A position other than 1, 1 makes a cursor that was merely reset show up.
  CursorLine_EditState = 2;
  CursorColumn_EditState = 3;
  const std::size_t windows = pf::Window::all().size();

  for (bool fix : {false, true}) {
    FixHorizontalTab_EditState = fix;
    // The key is queued first because Help_EditKeys waits for one before it returns.
    pf::QueueEvent(KeyDown('x', 0x07));
    Help_EditKeys(1);
    EXPECT_EQ(pf::Window::all().size(), windows);
    EXPECT_EQ(EditBuffer_EditState, b);
    EXPECT_EQ(Console_EditState, w.terminal);
    EXPECT_EQ(CursorLine_EditState, 2);
    EXPECT_EQ(CursorColumn_EditState, 3);
    // The key that ended the help was not passed on.
    KeyCode key = 0;
    uint8_t character = 0;
    ModifierSet modifiers = 0;
    NextEvent_ANSITerm(w.terminal, key, character, modifiers);
    EXPECT_NE(key, 2);
  }
  // These globals point to the local window's objects and must not outlive them.
  RootTerminal_Shell = nullptr;
  RootWindow_Shell = nullptr;
}

}  // namespace
