// Every field of the Analysis window edited as a user edits it, with the active function of
// each function kind in turn (each kind shows its own parameter fields): each edit that
// changes what the method file holds marks the analysis changed, so that "Save and Exit" asks
// about it ("The Analysis was modified:").
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "AnalysisWindowFixture.h"
#include "EveryField.h"
#include "ModDialog.h"
#include "OnlineFile.h"
#include "OnlineFill.h"
#include "ScriptedResponder.h"
#include "StateRecord.h"
#include "Tree.h"

namespace {

namespace pf = qm::platform;
using namespace qm::online;

// What a store of the method file writes of a record and the records below it.
void AppendBytes(void* node, int32_t level, std::string& out) {
  void* bytes = nullptr;
  if (RamToFile_OnlineFile(node, level, bytes) && bytes != nullptr)
    out.append(static_cast<const char*>(bytes), size_t(FileSizes_OnlineFile[level]));
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) {
    void* child = Get_Tree(node, i);
    if (GetStore_Tree(child)) AppendBytes(child, level + 1, out);
  }
}

class OnlineFieldEdits : public qm::test::AnalysisWindowFixture {
 protected:
  void SetUp() override {
    AnalysisWindowFixture::SetUp();
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
  }
  void TearDown() override {
    pf::ResetResponder();
    AnalysisWindowFixture::TearDown();
  }
  std::string PoolBytes() {
    std::string out;
    AppendBytes(root, 0, out);
    return out;
  }
};

TEST_F(OnlineFieldEdits, EveryEditOfTheMethodMarksTheAnalysisChanged) {
  Open();
  Add(qm::test::Function(1));
  SetOnline_OnlineProcs();
  DialogRecord* d = &Dialog_OnlineDialog;
  int32_t edited = 0, changing = 0;
  std::set<std::string> unmarked;  // by field, the first kind where it was met
  std::set<std::string> seen;
  for (int kind = 1; kind <= 115; ++kind) {
    char type[80] = {};
    qm::KindTypeText(uint8_t(kind), type, 79);
    if (type[0] == '\0') continue;
    // The method's one function becomes a function of the kind, its fields shown.
    auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(method, 1));
    const int32_t mark = f->Mark;
    *f = qm::test::Function(uint8_t(kind));
    f->Mark = mark;
    SetOnline_OnlineProcs();
    // Twice over the window: a field that the first pass's changes showed is edited in the
    // second.
    for (int32_t m = 1; m <= 2 * d->ItemCount; ++m) {
      const int32_t n = (m - 1) % d->ItemCount + 1;
      if (!qm::test::EditableField(d, n)) continue;
      const std::string name = qm::dialog::Text(Item(n)->IDName);
      State_StimBase.OnlineModified = false;
      const std::string before = PoolBytes();
      std::string what;
      DialogPtr_ModDialog = d;
      if (!qm::test::EditField(d, n, what)) continue;
      ++edited;
      if (PoolBytes() == before) continue;
      ++changing;
      if (!State_StimBase.OnlineModified && seen.insert(name).second)
        unmarked.insert(name + " (" + std::string(type) + ", " + what + ")");
    }
  }
  EXPECT_GE(changing, 1000) << "of " << edited << " fields edited";
  std::string list;
  for (const std::string& u : unmarked) list += " " + u;
  EXPECT_TRUE(unmarked.empty()) << "edits that left the analysis unmarked:" << list;
}

}  // namespace
