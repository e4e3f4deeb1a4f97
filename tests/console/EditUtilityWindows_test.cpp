/*
 * Exercises the windows that show text buffers: where they open, what a close remembers, how
 * editor state follows a change of buffer, and how window events find their buffer. Each buffer
 * carries its own window state, while the editor works on a single set of globals.
 * SetupBuffer_EditUtility moves between the two, so the tests change the globals, switch away and
 * switch back to see what was kept. The fixture starts the editor without a shell window and
 * closes the opened windows before the buffers go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "BufferText.h"
#include "DrawPort.h"
#include "EditState.h"
#include "EditUtility.h"
#include "Editor.h"
#include "Graphics.h"
#include "IOBase.h"
#include "ModWindow.h"
#include "ScrollBars.h"
#include "Shell.h"
#include "Windows.h"

namespace qp = qm::platform;
using qm::editor::WindowState;

namespace {

// Fresh buffers, graphics and terminals, the editor without a console window.
struct BufferWindowsTest : ::testing::Test {
  // Buffers whose windows TearDown must close. An entry may be listed twice or be closed already,
  // which does no harm because closing a window that is not open just returns false.
  std::vector<BufferHandle> opened;
  void SetUp() override {
    qp::EnsureRuntime();
    Initialize_Editor();  // the first time, its module bodies start the buffer pool afresh
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    InitModule_ScrollBars();
    RootTerminal_Shell = nullptr;
    RootWindow_Shell = nullptr;
    List_Shell = nullptr;
    // The second call comes after the shell's terminal, window and list are set to null and the
    // modules below it are initialised, so the editor starts from that state.
    Initialize_Editor();
  }
  void TearDown() override {
    // Windows are closed while their buffers still exist, since the close works through the buffer
    // handle. Initialising the buffer module comes last for the same reason.
    for (BufferHandle b : opened) CloseBufferWindow_EditUtility(b);
    Console_EditState = nullptr;
    Window_EditState = nullptr;
    EditBuffer_EditState = nullptr;
    InitModule_Graphics();
    qp::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
  BufferHandle Text(const char* name, int lines = 0) {
    BufferHandle b = Create_Buffer(name, int(std::strlen(name)), 3);
    for (int i = 1; i <= lines; ++i) {
      const std::string l = "line " + std::to_string(i);
      Append_BufferText(b, l.c_str(), int(l.size()) - 1);
    }
    return b;
  }
  bool Open(BufferHandle b) {
    // Entered before the open, so the window is closed even if an assertion ends the test right
    // after it. The result is true when a new window was made and false when the buffer already
    // had one.
    opened.push_back(b);
    return OpenBufferWindow_EditUtility(b, true);
  }
};

TEST_F(BufferWindowsTest, NewWindowsCascadeFromTheDefaultPlacement) {
  // Top and left of the first three places; each window lies 16 further down and to the right than
  // the one before, at the same size.
  const int16_t corners[3][2] = {{62, 36}, {78, 52}, {94, 68}};
  const char* names[3] = {"One", "Two", "Three"};
  for (int i = 0; i < 3; ++i) {
    BufferHandle b = Text(names[i], 3);
    ASSERT_TRUE(Open(b)) << names[i];
    const BufferWindowState s = WindowState(b);
    EXPECT_EQ(s.placement.top, corners[i][0]);
    EXPECT_EQ(s.placement.left, corners[i][1]);
    EXPECT_EQ(s.placement.bottom - s.placement.top, 426);
    EXPECT_EQ(s.placement.right - s.placement.left, 516);
    // The signature is compared as exactly four characters, without relying on a terminator.
    EXPECT_EQ(std::string(s.signature, 4), "EDIT");
    // Platform window, terminal and buffer lead to one another.
    EXPECT_EQ(s.macWindow->owner(), s.terminal);
    EXPECT_EQ(s.terminal->userObject, b);
    EXPECT_TRUE(BufferWindowIsOpen_EditUtility(b));
    // The placement kept with the buffer must agree with what the window itself reports.
    WindowParameters live;
    GetWindowParameters_ModWindow(s.window, live);
    EXPECT_EQ(live.top, corners[i][0]);
    EXPECT_EQ(live.left, corners[i][1]);
  }
}

TEST_F(BufferWindowsTest, OpeningTwiceOnlyRetargetsTheEditor) {
  BufferHandle a = Text("A", 1), b = Text("B", 1);
  ASSERT_TRUE(Open(a));
  ASSERT_TRUE(Open(b));
  EXPECT_FALSE(Open(a));
  EXPECT_EQ(Console_EditState, WindowState(a).terminal);
  EXPECT_EQ(Window_EditState, WindowState(a).window);
  // The cascade did not move on: the next new window is the third.
  BufferHandle c = Text("C", 1);
  ASSERT_TRUE(Open(c));
  // 62 + 2 * 16 = 94, the third place. Had the repeated open counted as a window, C would stand at
  // 110.
  EXPECT_EQ(WindowState(c).placement.top, 94);
}

TEST_F(BufferWindowsTest, ClosedWindowReopensWhereItWas) {
  BufferHandle a = Text("A", 1);
  ASSERT_TRUE(Open(a));
  GraphWindow w = WindowState(a).window;
  WindowParameters moved = WindowState(a).placement;
  // Opposite edges move by the same amount, so the size stays as it was. Only the window is moved
  // here; the buffer's own record must pick up the new place when the window closes.
  moved.top += 40, moved.bottom += 40, moved.left += 30, moved.right += 30;
  SetWindowParameters_ModWindow(w, moved);
  EXPECT_TRUE(CloseBufferWindow_EditUtility(a));
  EXPECT_FALSE(BufferWindowIsOpen_EditUtility(a));
  EXPECT_FALSE(CloseBufferWindow_EditUtility(a));
  EXPECT_EQ(WindowState(a).signature[0], 0);
  ASSERT_TRUE(Open(a));
  EXPECT_EQ(WindowState(a).placement.top, 62 + 40);
  EXPECT_EQ(WindowState(a).placement.left, 36 + 30);
  // The counter fell at the close: a new buffer takes the first cascade place again... after
  // this one raised it.
  BufferHandle b = Text("B", 1);
  ASSERT_TRUE(Open(b));
  // The reopened window took its saved place but still counted as one open window, so B gets the
  // second place, 62 + 16.
  EXPECT_EQ(WindowState(b).placement.top, 78);
}

TEST_F(BufferWindowsTest, SwitchingBuffersRestoresTheirState) {
  BufferHandle a = Text("A", 10), b = Text("B", 5);
  SetupBuffer_EditUtility(a, true, false, false);
  EXPECT_EQ(EditBuffer_EditState, a);
  EXPECT_EQ(CursorLine_EditState, 1);
  EXPECT_EQ(CursorColumn_EditState, 1);
  EXPECT_TRUE(Forward_EditState);
  EXPECT_FALSE(SelectActive_EditState);
  // The globals are changed while A is current. Switching to B must store them with A and give B,
  // which has not been shown before, the starting values.
  CursorLine_EditState = 9;
  CursorColumn_EditState = 3;
  Forward_EditState = false;
  SetupBuffer_EditUtility(b, true, false, false);
  EXPECT_EQ(CursorLine_EditState, 1);
  EXPECT_TRUE(Forward_EditState);
  SetupBuffer_EditUtility(a, true, false, false);
  EXPECT_EQ(CursorLine_EditState, 9);
  EXPECT_EQ(CursorColumn_EditState, 3);
  // A buffer that shrank below the saved cursor: the cursor comes back on its last line.
  SetupBuffer_EditUtility(b, true, false, false);
  Remove_BufferText(a, 5, 6);
  SetupBuffer_EditUtility(a, true, false, false);
  EXPECT_EQ(CursorLine_EditState, 4);
  // Emptied altogether: still on a line.
  SetupBuffer_EditUtility(b, true, false, false);
  Remove_BufferText(a, 1, 4);
  SetupBuffer_EditUtility(a, true, false, false);
  EXPECT_EQ(CursorLine_EditState, 1);
  EXPECT_EQ(CursorColumn_EditState, 1);
}

TEST_F(BufferWindowsTest, ScrollingToTheEndShowsTheLastWindowful) {
  BufferHandle a = Text("A", 100), b = Text("B", 1);
  SetupBuffer_EditUtility(a, true, false, false);
  // Set while A is current, so the height is saved with A and is back in force when A is set up
  // again.
  WindowHeight_EditState = 20;
  SetupBuffer_EditUtility(b, true, false, false);
  SetupBuffer_EditUtility(a, false, true, false);
  EXPECT_EQ(CursorLine_EditState, 100);
  EXPECT_EQ(CursorColumn_EditState, int32_t(std::string("line 100").size()) + 1);
  EXPECT_EQ(FirstLine_EditState, 81);
}

TEST_F(BufferWindowsTest, WindowEventsReachOnlyBufferWindows) {
  BufferHandle a = Text("A", 3), b = Text("B", 3);
  ASSERT_TRUE(Open(a));
  ASSERT_TRUE(Open(b));
  SetupBuffer_EditUtility(b, true, false, true);
  CursorLine_EditState = 2;
  // Another program window is no buffer window.
  WindowParameters p{300, 300, 400, 400, 22, 10};
  // Made directly through the window module, so no buffer belongs to it and both event routines
  // must report false.
  GraphWindow other = Create_ModWindow(0, p, kZoomDocumentDefinition, "Other", false, true, true);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(UpdateMacWindow_EditUtility(GetMacWindow_ModWindow(other)));
  EXPECT_FALSE(BringToFront_EditUtility(GetMacWindow_ModWindow(other)));
  Remove_ModWindow(other);
  // Updating a buffer that is not current leaves the current one alone.
  qp::DrawPort* port = qp::CurrentPort();
  EXPECT_TRUE(UpdateMacWindow_EditUtility(WindowState(a).macWindow));
  EXPECT_EQ(EditBuffer_EditState, b);
  EXPECT_EQ(CursorLine_EditState, 2);
  EXPECT_EQ(Console_EditState, WindowState(b).terminal);
  EXPECT_EQ(qp::CurrentPort(), port);
  // Bringing a buffer window to the front makes its buffer current.
  EXPECT_TRUE(BringToFront_EditUtility(WindowState(a).macWindow));
  EXPECT_EQ(EditBuffer_EditState, a);
  EXPECT_EQ(Console_EditState, WindowState(a).terminal);
  // Closing the front window gives its buffer back; the editor no longer draws into it.
  EXPECT_EQ(CloseFrontWindow_EditUtility(), a);
  EXPECT_FALSE(BufferWindowIsOpen_EditUtility(a));
  EXPECT_EQ(Console_EditState, RootTerminal_Shell);
}

TEST_F(BufferWindowsTest, NilAndNonTextBuffers) {
  EXPECT_FALSE(OpenBufferWindow_EditUtility(nullptr, true));
  EXPECT_FALSE(CloseBufferWindow_EditUtility(nullptr));
  EXPECT_FALSE(BufferWindowIsOpen_EditUtility(nullptr));
  EXPECT_FALSE(SaveBufferState_EditUtility(nullptr));
  EXPECT_EQ(CloseFrontWindow_EditUtility(), nullptr);
  // Kind 0 is not a text buffer, whereas the buffers made by Text have kind 3.
  BufferHandle block = Create_Buffer("Block", 0);
  EXPECT_FALSE(BufferWindowIsOpen_EditUtility(block));
  // The second argument is the index of the last character, as in 6 for the seven letters of
  // "Command". A name that is not special gives 0.
  EXPECT_EQ(BufferKind_EditUtility("Command", 6), 1);
  EXPECT_EQ(BufferKind_EditUtility("List", 3), 2);
  EXPECT_EQ(BufferKind_EditUtility("Other", 4), 0);
}

}  // namespace
