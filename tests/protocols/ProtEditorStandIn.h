// A stand-in for the protocol editor window: the editor's own dialog record and item vector
// with only the items a test names filled in at their item numbers (the others keep the
// template and stay out of sight), so that procedures addressing the editor's items by number
// find them. Needs a DialogTestRig alive around it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Buffer.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ProtBase.h"
#include "ProtDialog.h"

namespace qm::test {

struct EditorItemSpec {
  int32_t number;
  uint8_t kind;
  std::string name;
  std::string text;
  int16_t left, bottom, width, height;
  std::vector<std::string> entries;  // list items: their entries
};

class ProtEditorStandIn {
 public:
  explicit ProtEditorStandIn(std::vector<EditorItemSpec> specs) : specs_(std::move(specs)) {}
  ~ProtEditorStandIn() {
    Shutdown_ModDialog(&Dialog_ProtDialog);
    Dialog_ProtDialog = DialogRecord{};
  }
  ProtEditorStandIn(const ProtEditorStandIn&) = delete;
  ProtEditorStandIn& operator=(const ProtEditorStandIn&) = delete;

  bool Open() {
    static const char kTitle[] = "Protocol Editor";
    static const char kId[] = "Protocol";
    if (!InitializeRecord_ModDialogUt(&Dialog_ProtDialog, ItemVector_ProtBase, ItemCount_ProtBase,
                                      true, false, kTitle, int(sizeof kTitle) - 2, kId,
                                      int(sizeof kId) - 2, 22, 10, ItemCount_ProtBase, 40, 500,
                                      620, 460, 900))
      return false;
    current_ = this;
    const bool ok = Initialize_ModDialog(&Dialog_ProtDialog, 0, &Fill, &Lists, false, true, true,
                                         true, false, "", -1);
    current_ = nullptr;
    DialogPtr_ModDialog = &Dialog_ProtDialog;
    return ok;
  }

  DialogItem& Item(int32_t n) { return *ItemVector_ProtBase[n]; }
  // The list's entry (from 1) as the list keeps it.
  std::string Entry(int32_t item, int32_t entry) {
    const ListPart& list = Item(item).KindPart.List;
    if (list.Entries == nullptr || entry < 1 || entry > list.EntryCount) return "?";
    const int64_t size = AlignedSize_Buffer(int64_t(sizeof(ListEntry)));
    return reinterpret_cast<const ListEntry*>(reinterpret_cast<const char*>(list.Entries) +
                                              (entry - 1) * size)
        ->Text;
  }
  bool EntryEnabled(int32_t item, int32_t entry) {
    return ItemEnabled_ModDialogUt(&Dialog_ProtDialog, item, entry);
  }
  // Chooses a list entry (from 0) as the user would: the bound byte takes it.
  void Choose(int32_t item, uint8_t index) {
    *static_cast<uint8_t*>(Item(item).Variable) = index;
  }

 private:
  static void Fill() {
    for (const EditorItemSpec& s : current_->specs_)
      FillTextField_ModDialogUt(&Dialog_ProtDialog, s.number, s.kind, s.name.c_str(),
                                int(s.name.size()) - 1, 0, s.text.c_str(),
                                int(s.text.size()) - 1, s.left, s.bottom, s.width, s.height);
  }
  static void Lists() {
    for (const EditorItemSpec& s : current_->specs_) {
      if (s.kind != kListItem && s.kind != kFramedListItem) continue;
      CreateMenuList_ModDialogUt(&Dialog_ProtDialog, s.number, "", -1);
      for (const std::string& e : s.entries)
        AddListItem_ModDialogUt(&Dialog_ProtDialog, s.number, e.c_str(), int(e.size()) - 1);
    }
  }

  std::vector<EditorItemSpec> specs_;
  static inline ProtEditorStandIn* current_ = nullptr;
};

}  // namespace qm::test
