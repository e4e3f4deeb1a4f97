// The clicks tests send as a user's (tests/support/ProgramScript): on a screen the window asks
// the real pointer where it is, so a click puts the pointer on its place first.
#include <gtest/gtest.h>

#include "Cursors.h"
#include "DialogTestRig.h"
#include "ProgramScript.h"

namespace {

namespace pf = qm::platform;
using qm::test::ProgramScript;

TEST(ScriptedClicks, AClickPutsThePointerOnTheItemAndLetsAHeldPointerGo) {
  qm::test::DialogTestRig rig;
  qm::test::TestDialog dialog;
  ASSERT_TRUE(dialog.Describe("Clicks"));
  ASSERT_TRUE(dialog.Open());
  pf::WarpPointer({0, 0});
  pf::ScriptPointer({pf::PointerSample{pf::Point{0, 0}, true}});  // held by an earlier step
  ASSERT_TRUE(ProgramScript::Click(&dialog.record, 2));
  const Rect& r = dialog.Item(2).ItemRect;
  const pf::Point centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  EXPECT_FALSE(pf::PointerScripted());
  EXPECT_EQ(pf::PointerLocation(), dialog.record.MacWindow->port().localToGlobal(centre));
  // An item the window does not have is not clicked.
  EXPECT_FALSE(ProgramScript::Click(&dialog.record, 9));
}

}  // namespace
