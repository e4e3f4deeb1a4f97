// Windows resized from outside the program (a frame dragged, the window manager), one after
// the other on a fresh set-up: each is drawn again over its whole new size at once, nothing
// waits for "Repaint".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppRuntime.h"
#include "DrawPort.h"
#include "Events.h"
#include "ModDialog.h"
#include "OnlineDialog.h"
#include "ProgramScript.h"
#include "ScriptedResponder.h"
#include "TempDir.h"
#include "Windows.h"

namespace pf = qm::platform;
using qm::test::ProgramScript;

namespace {

pf::Window* Titled(const std::string& title) {
  for (pf::Window* w : pf::Window::all())
    if (w->visible() && w->title() == title) return w;
  return nullptr;
}

}  // namespace

TEST(OutsideResize, EachWindowIsDrawnAgainOverItsNewSize) {
  qm::test::TempDir dir;
  const std::string home = dir.path() + "/Quellmar/Program";
  qm::test::ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};
  ProgramScript::AnswerWithTheDefaults();
  ProgramScript script;
  int passes = 0;
  pf::Color16 empty{};
  // The window system resizes the window, then the program runs a few passes of its loop.
  const auto resized = [&passes](const char* title, int32_t dw, int32_t dh) {
    return [&passes, title, dw, dh] {
      pf::Window* w = Titled(title);
      EXPECT_NE(w, nullptr) << title;
      if (w == nullptr) return true;
      if (passes == 0) {
        const pf::Rect c = w->contentRect();
        pf::ResizeFrame(w, c.width() + dw, c.height() + dh);
      }
      return ++passes > 20 ? (passes = 0, true) : false;
    };
  };
  script.ThroughNewDataFile()
      .Then("settled", [&] { return ++passes > 20 ? (passes = 0, true) : false; })
      .Then("the empty analysis window", [&] {
        empty = GraphDialog1_OnlineDialog.MacWindow->port().pixel(20, 20);
        return true;
      })
      .Then("analysis window 1 resized", resized("Analysis Window 1", 150, 120))
      .Then("its whole new size empty as before", [&] {
        pf::Window* w = GraphDialog1_OnlineDialog.MacWindow;
        const pf::Rect b = w->port().bounds();
        EXPECT_EQ(b.width(), w->contentRect().width());
        for (int32_t v = 5; v < b.height() - 5; v += 25)
          for (int32_t h = 5; h < b.width() - 5; h += 25)
            EXPECT_EQ(w->port().pixel(h, v), empty) << h << "," << v;
        return true;
      })
      .Then("the replay resized", resized("Replay", 150, 120))
      .Then("its tree and bars at the new edges", [&] {
        pf::Window* w = Titled("Replay");
        if (w == nullptr) return true;
        const pf::Rect b = w->port().bounds();
        EXPECT_EQ(b.width(), w->contentRect().width());
        // The tree (white) reaches to its bars at the new edges; the window's background lies
        // there when the tree and its bars kept their old size.
        EXPECT_NE(w->port().pixel(b.width() - 24, b.height() / 2), w->background());
        EXPECT_NE(w->port().pixel(b.width() / 2, b.height() - 24), w->background());
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Exit"));
        pf::QueueAnswer(pf::AnswerButton(pf::PromptKind::Dialog, "Don't Save"));
        pf::RequestQuit();
        return true;
      });
  ASSERT_TRUE(script.Run(home)) << script.Failed() << "\n" << ProgramScript::Prompts();
}
