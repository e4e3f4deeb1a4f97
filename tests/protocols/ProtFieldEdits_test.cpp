// Every field of the protocol editor edited as a user edits it, on the pane of every event
// kind: each edit that changes what the protocol file holds marks the pool changed, so that
// "Save and Exit" asks about it ("The Protocol was modified:").
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DialogTestRig.h"
#include "EveryField.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtEditorPool.h"
#include "ProtEditorRig.h"
#include "ProtDecode.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Tree.h"

namespace {

// The lines the protocol file holds of the pool, each as long as it comes (a line too long
// for the file is a fault of its own, not of the modified flag tested here).
void AppendLines(void* node, std::string& out) {
  if (!GetStore_Tree(node)) return;
  if (GetLevel_Tree(node) == 1) {
    const auto* protocol = static_cast<const ProtocolRecord*>(node);
    out += "PROTOCOL \"" + std::string(protocol->Name, strnlen(protocol->Name, 32)) +
           "\" " + std::to_string(protocol->Position) + "\n";
  } else if (GetLevel_Tree(node) == 2) {
    auto* event = static_cast<ProtocolEventRecord*>(node);
    std::vector<char> line(4096, 0);
    DecodeEvent_ProtDecode(event, 0, event->Level, line.data(), int(line.size()) - 1, true);
    out += std::string(line.data()) + "\n";
  }
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) AppendLines(Get_Tree(node, i), out);
}

std::string PoolText() {
  std::string out;
  AppendLines(ProtocolRoot_ProtBase, out);
  return out;
}

class ProtFieldEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::test::StartProtocolEditing();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    ASSERT_TRUE(Initialize_ProtDialog());
  }
  void TearDown() override { qm::test::StopProtocolEditing(); }

  qm::test::DialogTestRig rig_;
  qm::test::ProtEditorRig editor_;
};

TEST_F(ProtFieldEdits, EveryEditOfAnEventMarksThePoolChanged) {
  DialogRecord* d = &Dialog_ProtDialog;
  int32_t edited = 0, changing = 0;
  std::vector<std::string> unmarked;
  for (ProtocolEventKind kind = 0; kind < qm::ProtKind::Invalid; ++kind) {
    // The event of the kind, made current: its pane shows.
    int32_t count = 0;
    const int32_t index = Entries_Tree(Protocol_ProtBase);
    if (!AllocateSingleEvent_ProtProcs(kind, index, count)) continue;
    CurrentEvent_ProtBase = index;
    UpdateEvents_ProtDialog(true);
    // Twice over the pane: a field that the first pass's changes showed or enabled is edited
    // in the second.
    for (int32_t m = 1; m <= 2 * d->ItemCount; ++m) {
      const int32_t n = (m - 1) % d->ItemCount + 1;
      if (!qm::test::EditableField(d, n)) continue;
      const std::string name = editor_.Item(n).IDName;
      ProtocolRoot_ProtBase->Modified = false;
      const std::string before = PoolText();
      std::string what;
      ActiveSelectionMode_ModDialogTools = kSelectionFinished;
      if (!qm::test::EditField(d, n, what)) continue;
      ++edited;
      if (PoolText() == before) continue;
      ++changing;
      if (!ProtocolRoot_ProtBase->Modified)
        unmarked.push_back(std::string(qm::ProtKindKeyword(kind)) + ": " + name + " (" + what +
                           ")");
    }
  }
  EXPECT_GE(changing, 400) << "of " << edited << " fields edited";
  std::string list;
  for (const std::string& u : unmarked) list += " " + u;
  EXPECT_TRUE(unmarked.empty()) << "edits that left the pool unmarked:" << list;
}

}  // namespace
