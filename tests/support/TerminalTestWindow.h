#pragma once
// A program window (hidden, on the offscreen platform) with a terminal in it, for console
// tests: the buffer pool, graphics, terminals and scroll bars start fresh; everything is freed
// when the object goes away. The terminal's grid can be compared cell by cell with a
// reference drawing of the expected characters.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ANSITerm.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "DrawPort.h"
#include "EditState.h"
#include "Graphics.h"
#include "IOBase.h"
#include "ModWindow.h"
#include "ScrollBars.h"

namespace qm::test {

class TerminalTestWindow {
 public:
  // A window of the given content size; the terminal owns the whole window when asked.
  TerminalTestWindow(int32_t width, int32_t height, bool wholeWindow = false, int16_t size = 12) {
    qm::platform::EnsureRuntime();
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    InitModule_ScrollBars();
    Console_EditState = nullptr;
    ListConsole_EditState = nullptr;
    params = WindowParameters{100, 100, int16_t(100 + height), int16_t(100 + width), 22, size};
    const WindowParameters asked = params;
    window = Create_ModWindow(0, params, kZoomDocumentDefinition, "Terminal test", true, true,
                              false);
    // Larger than the screen, a window is made whole on it; the test's window keeps its size,
    // as one the user made larger than the screen does.
    if (window != nullptr && (params.right - params.left != asked.right - asked.left ||
                              params.bottom - params.top != asked.bottom - asked.top)) {
      params = asked;
      SetWindowParameters_ModWindow(window, params);
    }
    terminal = Create_ANSITerm(wholeWindow, window);
  }
  ~TerminalTestWindow() {
    Console_EditState = nullptr;
    ListConsole_EditState = nullptr;
    Window_EditState = nullptr;
    EditBuffer_EditState = nullptr;
    Close_ANSITerm(terminal);
    Remove_ModWindow(window);
    InitModule_Graphics();
    qm::platform::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }
  TerminalTestWindow(const TerminalTestWindow&) = delete;
  TerminalTestWindow& operator=(const TerminalTestWindow&) = delete;

  // The content size that gives a terminal (not whole-window) of lines by columns with the
  // font the test window uses.
  static void SizeFor(int32_t lines, int32_t columns, int32_t& width, int32_t& height) {
    TerminalTestWindow probe(400, 300);
    width = columns * probe.terminal->charWidth + 8;
    height = lines * probe.terminal->lineHeight + 3;
  }

  qm::platform::DrawPort& Port() const { return *window->window; }

  // Compares every cell of the scroll region with the expected rows (missing rows and
  // columns are blank). Returns the first differing cell as "line,column", or "" when all
  // cells match.
  std::string FirstDifference(const std::vector<std::string>& rows) const {
    const TerminalRecord* t = terminal;
    const qm::platform::Rect bounds = Port().bounds();
    auto ref = qm::platform::MakeImagePort(bounds.width(), bounds.height());
    ref->setTextFont(22);
    ref->setTextSize(window->size);
    ref->setTextMode(qm::platform::kTextCopy);
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (rows[r][c] == ' ') continue;
        ref->moveTo(t->textLeft + int32_t(c) * t->charWidth,
                    t->textTop + int32_t(r) * t->lineHeight + t->ascent);
        ref->drawText(std::string(1, rows[r][c]));
      }
    for (int32_t r = 0; r < t->bottomMargin; ++r)
      for (int32_t c = 0; c < t->columns; ++c) {
        const int32_t left = t->textLeft + c * t->charWidth;
        const int32_t top = t->textTop + r * t->lineHeight;
        for (int32_t v = top; v < top + t->lineHeight; ++v)
          for (int32_t h = left; h < left + t->charWidth; ++h)
            if (!(Port().pixel(h, v) == ref->pixel(h, v)))
              return std::to_string(r) + "," + std::to_string(c);
      }
    return "";
  }

  WindowParameters params{};
  GraphWindow window = nullptr;
  TerminalRecord* terminal = nullptr;
};

}  // namespace qm::test
