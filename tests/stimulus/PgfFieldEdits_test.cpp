// Every field of the sequence editor edited as a user edits it, in each of its three views:
// each edit that changes what the pool file holds makes the pool changed, so that "Save and
// Exit" asks about it and saving stores the edit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "EveryField.h"
#include "ModDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfEditorRig.h"
#include "PgfFill.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimFile.h"
#include "Strings.h"
#include "TempDir.h"
#include "Tree.h"

namespace pf = qm::platform;
using namespace qm::pgf;

namespace {

// What a store of the pool writes of a record and the records below it that are stored.
void AppendBytes(void* node, int32_t level, std::string& out) {
  auto* root = level == RootLevel_Stim ? static_cast<StimRootRecord*>(node) : nullptr;
  const int32_t version = root != nullptr ? root->Version : 0;
  void* bytes = nullptr;
  if (RamToFile_StimFile(node, level, bytes) && bytes != nullptr)
    out.append(static_cast<const char*>(bytes), size_t(FileSizes_StimFile[level]));
  if (root != nullptr) root->Version = version;
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) {
    void* child = Get_Tree(node, i);
    if (GetStore_Tree(child)) AppendBytes(child, level + 1, out);
  }
}

std::string PoolBytes() {
  std::string out;
  AppendBytes(PgfPoolRoot_PgfBase, RootLevel_Stim, out);
  return out;
}

class PgfFieldEdits : public qm::test::PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    Start({"Seq", "Two"});
    if (HasFatalFailure()) return;
    Activate_PgfDialog();
    pool = dir.file("Pool.pgf");
    Assign_Strings(Settings_Setup.PgfFile, pool.c_str(), int(pool.size()) - 1);
    // The pool as a start has it, read from its file with the checks of reading, each
    // sequence as the editor's checks leave it once it was shown: a field's edit is then
    // the only change.
    for (int32_t i = Entries_Tree(PgfPoolRoot_PgfBase); i >= 1; --i) {
      SetPoolSequence_PgfProcs(i, true, true);
      Settle();
    }
    ASSERT_TRUE(Save_PgfPool());
    ASSERT_TRUE(Load_PgfPool());
    Activate_PgfDialog();
    ASSERT_FALSE(Modified_PgfPool());
  }
  void TearDown() override {
    PgfEditorTest::TearDown();
    pf::ResetResponder();
  }
  // What the editor does after each event of the user in it.
  static void Settle() {
    UpdateIfNeeded();
    if (NeedsRedraw_PgfBase) {
      UpdateEverything_PgfBase(true);
      NeedsRedraw_PgfBase = false;
    }
  }

  qm::test::TempDir dir;
  std::string pool;
};

TEST_F(PgfFieldEdits, EveryEditOfThePoolMarksItChanged) {
  DialogRecord* d = &Dialog_PgfDialog;
  int32_t edited = 0, changing = 0;
  std::vector<std::string> unmarked;
  for (const int32_t view : {kFullView, kCondensedView, kCartoonView}) {
    std::string what;
    SetActivePane_ModDialog(d, view);
    Settle();
    for (int32_t n = 1; n <= d->ItemCount; ++n) {
      if (!qm::test::EditableField(d, n)) continue;
      const std::string name = qm::dialog::Text(editor.Item(n)->IDName);
      const std::string before = PoolBytes();
      qm::AlertsShown().clear();
      if (!qm::test::EditField(d, n, what)) continue;
      Settle();
      ++edited;
      if (PoolBytes() == before) continue;
      ++changing;
      if (!Modified_PgfPool()) unmarked.push_back(name + " (" + what + ")");
      // What Save and Exit stores is the edited pool.
      ASSERT_TRUE(Save_PgfPool()) << name;
      EXPECT_FALSE(Modified_PgfPool()) << name;
    }
  }
  // The file holds every stored edit: read back, the pool is the edited one.
  const std::string kept = PoolBytes();
  ASSERT_TRUE(Load_PgfPool());
  EXPECT_TRUE(PoolBytes() == kept);
  EXPECT_GE(changing, 300) << "of " << edited << " fields edited";
  std::string list;
  for (const std::string& u : unmarked) list += " " + u;
  EXPECT_TRUE(unmarked.empty()) << "edits that left the pool unmarked:" << list;
}

}  // namespace
