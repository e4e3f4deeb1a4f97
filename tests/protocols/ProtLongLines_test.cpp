// Events whose line is long: every event the protocol editor lets a user make is saved in
// the protocol file and reads back as it was, also where its line is
// longer than the 254 characters earlier versions held (a DigFilter event with many filters,
// long texts, deep nesting).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "DialogTestRig.h"
#include "EveryField.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDecode.h"
#include "ProtDialog.h"
#include "ProtEditorPool.h"
#include "ProtEditorRig.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TempDir.h"
#include "Tree.h"

namespace K = qm::ProtKind;

namespace {

// The event's line in the file, however long it is.
std::string FileLine(ProtocolEventRecord* e) {
  std::vector<char> line(8192, 0);
  DecodeEvent_ProtDecode(e, 0, e->Level, line.data(), int(line.size()) - 1, true);
  return line.data();
}
// The length of the event's parameters in the editor's list: a measure of what it holds.
int32_t ListLength(ProtocolEventRecord* e) {
  std::vector<char> line(8192, 0);
  DecodeEvent_ProtDecode(e, 1, 0, line.data(), int(line.size()) - 1, false);
  return int32_t(std::strlen(line.data()));
}

// The values a user can give the field, among them its longest texts: numbers at the limits
// and with many digits and extreme magnitudes, every enabled entry of a list, both states of
// a box, texts filling the field (and a list of key names for the break keys).
std::vector<MacroItem> Choices(DialogRecord* d, int32_t n, bool metres = false) {
  DialogItem* it = qm::dialog::ItemOf(d, n);
  std::vector<MacroItem> out;
  MacroItem a{};
  a.ItemNumber = int16_t(n);
  a.Key = 2;
  const double scale = it->Scale != 0 ? it->Scale : 1;
  double low = it->Minimum / scale, high = it->Maximum / scale;
  if (high < low) std::swap(low, high);
  std::vector<double> numbers = {low, high, (low + high) / 3, 0};
  for (int k : {-29, -13, -10, -7, -4, -1, 2, 5, 8, 29})
    for (double sign : {1.0, -1.0}) numbers.push_back(sign * 1.23456789 * std::pow(10.0, k));
  for (double sign : {1.0, -1.0})
    for (int k : {4, 9}) numbers.push_back(sign * (std::pow(10.0, k) - 1));
  auto takes = [&](double v, double limit) {
    // Lengths in metres are written with the unit "m", which reads as milli after a number
    // without a prefix letter of its own: a position of a metre or more, far beyond a stage.
    if (metres && v != 0 && (std::fabs(v) >= 1 || std::fabs(v) < 1e-24)) return false;
    return std::fabs(v) <= limit && (!(high > low) || (v >= low && v <= high));
  };
  switch (it->ValueType) {
    case kLongRealValue:
      for (double v : numbers)
        if (takes(v, 1e300)) {
          a.Value.LReal = v;
          out.push_back(a);
        }
      break;
    case kRealValue:
      for (double v : numbers)
        if (takes(v, 3e38)) {
          a.Value.Real = float(v);
          out.push_back(a);
        }
      break;
    case kInt32Value:
      for (double v : numbers)
        if (takes(std::round(v), 2.1e9)) {
          a.Value.Int32 = int32_t(std::round(v));
          out.push_back(a);
        }
      break;
    case kInt16Value:
      for (double v : numbers)
        if (takes(std::round(v), 32767)) {
          a.Value.Int16 = int16_t(std::round(v));
          out.push_back(a);
        }
      break;
    case kSet16Value:
      for (uint16_t w : {uint16_t(0), uint16_t(0xFFFF)}) {
        a.Value.Words[0] = w;
        a.Value.Words[2] = 0;
        out.push_back(a);
      }
      break;
    case kBooleanValue:
      for (uint8_t b : {0, 1}) {
        a.Value.Bytes[0] = b;
        out.push_back(a);
      }
      break;
    case kByteValue:
      if (it->Kind == kListItem || it->Kind == kFramedListItem) {
        const ListPart& list = it->KindPart.List;
        for (int32_t i = 0; i < list.EntryCount; ++i)
          if (ItemEnabled_ModDialogUt(d, n, i + 1)) {
            a.Value.Int16 = int16_t(i);
            a.Value.Words[1] = list.SecondaryAdr != nullptr ? uint16_t(*list.SecondaryAdr) : 0;
            out.push_back(a);
          }
      } else {
        for (int b : {0, 1, 9, 99, 255}) {
          a.Value.Bytes[0] = uint8_t(b);
          out.push_back(a);
        }
      }
      break;
    case kStringValue: {
      const size_t width = size_t(std::clamp<int>(it->Width, 0, 79));
      for (const std::string& text :
           {std::string(width, 'W'), std::string("F10,F11,F12,F10,F11,F12,F10,F11")}) {
        const std::string t = text.substr(0, width);
        Assign_Strings(a.Text, 79, t.c_str(), int(t.size()) - 1);
        out.push_back(a);
      }
      break;
    }
    default:
      break;
  }
  return out;
}

class ProtLongLines : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::test::StartProtocolEditing();
    qm::ResetAlertScript();
  }
  void TearDown() override {
    qm::test::StopProtocolEditing();
    for (TreePtr& t : trees_) Shutdown_Tree(t);
    qm::ResetAlertScript();
  }

  void OpenEditor() {
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Long");
    ASSERT_TRUE(Initialize_ProtDialog());
  }
  // A new event of the kind at the end of the protocol, current in the editor.
  ProtocolEventRecord* Append(ProtocolEventKind kind) {
    int32_t count = 0;
    const int32_t index = Entries_Tree(Protocol_ProtBase);
    if (!AllocateSingleEvent_ProtProcs(kind, index, count)) return nullptr;
    CurrentEvent_ProtBase = index;
    UpdateEvents_ProtDialog(true);
    return Event_ProtBase;
  }
  // A value given to an item as a user gives it.
  static void Give(int32_t item, const MacroItem& value) {
    LastSelectedItem_ModDialog = item;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    PlaybackItem_ModDialog(&Dialog_ProtDialog, value, true);
  }
  // Every field of the current event's pane given, one after the other, the value that makes
  // the event hold the most; the texts a choice shows are filled before the choice is judged.
  void EveryFieldAtItsLongest(ProtocolEventKind kind) {
    DialogRecord* d = &Dialog_ProtDialog;
    const int32_t index = CurrentEvent_ProtBase;
    auto event = [index] {
      return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, index + 1));
    };
    for (int pass = 0; pass < 3; ++pass) {
      // The pane's items; the general items before them do not belong to the event.
      for (int32_t n = 49; n <= d->ItemCount; ++n) {
        if (!qm::test::EditableField(d, n)) continue;
        const std::vector<MacroItem> choices = Choices(d, n, kind == K::Korrim);
        int32_t best = -1, most = -1;
        for (size_t c = 0; c < choices.size(); ++c) {
          Give(n, choices[c]);
          for (int32_t m = 49; m <= d->ItemCount; ++m) {
            const DialogItem* text = qm::dialog::ItemOf(d, m);
            if (m != n && qm::test::EditableField(d, m) && text->ValueType == kStringValue &&
                std::strlen(static_cast<const char*>(text->Variable)) < 20)
              for (const MacroItem& t : Choices(d, m)) Give(m, t);
          }
          // A choice that changes the kind of the event is no value of this kind.
          const int32_t holds = event()->Kind == kind ? ListLength(event()) : -1;
          if (holds > most) {
            most = holds;
            best = int32_t(c);
          }
        }
        if (best >= 0) Give(n, choices[size_t(best)]);
      }
    }
  }

  TreePtr NewTree() {
    const std::string name = "LongLines" + std::to_string(trees_.size()) + ".OR";
    TreePtr tree = Define_Tree(name.c_str(), int(name.size()) - 1, 3, RamSizes_ProtTree, 3,
                               FileSizes_ProtFile, 3, FileToRam_ProtFile, RamToFile_ProtFile,
                               RecordInit_ProtFile);
    trees_.push_back(tree);
    return tree;
  }
  ProtocolRootRecord* Read(const std::string& path) {
    TreePtr tree = NewTree();
    ProtocolRootRecord* root = nullptr;
    bool incomplete = false;
    EXPECT_TRUE(Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root, &incomplete));
    EXPECT_FALSE(incomplete);
    return root;
  }
  static bool Save(const std::string& path, ProtocolRootRecord* root) {
    return Save_ProtASCII(path.c_str(), int(path.size()) - 1, root);
  }
  static ProtocolEventRecord* EventOf(void* protocol, int32_t i) {
    return static_cast<ProtocolEventRecord*>(Get_Tree(protocol, i));
  }
  // The pool saved, read back and saved again: every event as it was, and the same file.
  // Returns the file's text.
  std::string SavedAndReadBack(const std::string& name) {
    const std::string first = dir_.file(name + "1.pro"), second = dir_.file(name + "2.pro");
    EXPECT_TRUE(Save(first, ProtocolRoot_ProtBase))
        << (qm::AlertsShown().empty() ? "" : qm::AlertsShown().back());
    ProtocolRootRecord* root = Read(first);
    if (root == nullptr) return "";
    EXPECT_EQ(Entries_Tree(root), Entries_Tree(ProtocolRoot_ProtBase));
    for (int32_t p = 1; p <= Entries_Tree(root); ++p) {
      void* was = Get_Tree(ProtocolRoot_ProtBase, p);
      void* is = Get_Tree(root, p);
      EXPECT_EQ(Entries_Tree(is), Entries_Tree(was));
      for (int32_t i = 1; i <= std::min(Entries_Tree(is), Entries_Tree(was)); ++i) {
        ProtocolEventRecord* a = EventOf(was, i);
        ProtocolEventRecord* b = EventOf(is, i);
        EXPECT_EQ(b->Kind, a->Kind) << i;
        EXPECT_EQ(b->Level, a->Level) << i;
        EXPECT_EQ(FileLine(b), FileLine(a)) << "event " << i;
      }
    }
    EXPECT_TRUE(Save(second, root));
    const std::string text = qm::test::ReadFileBytes(first);
    EXPECT_EQ(qm::test::ReadFileBytes(second), text);
    return text;
  }

  qm::test::DialogTestRig rig_;
  qm::test::ProtEditorRig editor_;
  qm::test::TempDir dir_;
  std::vector<TreePtr> trees_;
};

TEST_F(ProtLongLines, EveryKindWithEveryFieldAtItsLongestIsSavedAndReadBack) {
  OpenEditor();
  for (ProtocolEventKind kind = 0; kind < K::Invalid; ++kind) {
    // The blocks are closed at the end, the REPEAT inside the IF.
    if (kind == K::EndIf || kind == K::EndRepeat) continue;
    ProtocolEventRecord* e = Append(kind);
    if (e == nullptr) continue;
    // A sequence name as long as a name of the sequence pool can be.
    if (kind == K::Series || kind == K::Sweep)
      Assign_Strings(e->Params.Series.SeqName, std::string(31, 'S'));
    EveryFieldAtItsLongest(kind);
  }
  ASSERT_NE(Append(K::EndRepeat), nullptr);
  ASSERT_NE(Append(K::EndIf), nullptr);
  // Lines longer than earlier versions held are among them (the DigFilter line with every
  // filter of its pane, for one).
  size_t longest = 0;
  for (int32_t i = 1; i <= Entries_Tree(Protocol_ProtBase); ++i)
    longest = std::max(longest, FileLine(EventOf(Protocol_ProtBase, i)).size());
  EXPECT_GT(longest, 254u);
  const std::string text = SavedAndReadBack("every");
  // Lines that fit the earlier length keep their usual form.
  EXPECT_NE(text.find("\nBeep                             ( 0.000s)\n"), std::string::npos);
}

TEST_F(ProtLongLines, EveryFilterSlotDeepInTheBlocksIsSavedAndReadBack) {
  OpenEditor();
  // Nested blocks push the DigFilter line further right.
  for (int depth = 0; depth < 12; ++depth) ASSERT_NE(Append(K::Repeat), nullptr);
  ProtocolEventRecord* e = Append(K::DigFilter);
  ASSERT_NE(e, nullptr);
  DigFilterParams& p = e->Params.DigFilter;
  for (int32_t slot = 0; slot < 36; ++slot) {
    p.FilterGiven[slot] = 1;
    p.FilterValue[slot] = -98765.432f * float(slot + 1);
  }
  e->Delay = 12.5;
  for (int depth = 0; depth < 12; ++depth) ASSERT_NE(Append(K::EndRepeat), nullptr);
  const std::string line = FileLine(e);
  EXPECT_EQ(e->Level, 12);
  EXPECT_GT(line.size(), 500u) << line;
  EXPECT_NE(line.find(",32:-3.1605M,B1:-3.2593M,B2:"), std::string::npos) << line;

  const std::string text = SavedAndReadBack("filters");
  EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos);
  ProtocolRootRecord* root = Read(dir_.file("filters1.pro"));
  ASSERT_NE(root, nullptr);
  ProtocolEventRecord* read = EventOf(Get_Tree(root, 1), 13);
  ASSERT_EQ(read->Kind, K::DigFilter);
  EXPECT_EQ(read->Delay, 12.5);
  for (int32_t slot = 0; slot < 36; ++slot) {
    EXPECT_EQ(read->Params.DigFilter.FilterGiven[slot], 1) << slot;
    EXPECT_NEAR(read->Params.DigFilter.FilterValue[slot], p.FilterValue[slot],
                std::fabs(p.FilterValue[slot]) * 1e-4)
        << slot;
  }
}

}  // namespace
