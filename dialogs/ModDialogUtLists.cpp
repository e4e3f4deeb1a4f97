// The entries of list items: an entry vector in the dialog's item heap, doubled when full, and
// the popup menu that mirrors it entry for entry.
#include <algorithm>
#include <cstring>
#include <string>

#include "Buffer.h"
#include "Menus.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "Strings.h"

namespace qp = qm::platform;

namespace {

using qm::dialog::Text;

// The id the popup of every list carries while it is shown; at most one is shown at a time.
constexpr int16_t kPopupMenuID = 32767;
constexpr int kEntryTextHigh = 77;  // 77 characters and the terminating zero

int64_t EntrySize() { return AlignedSize_Buffer(int64_t(sizeof(ListEntry))); }

ListEntry& EntryAt(ListPart& list, int32_t index) {
  return *reinterpret_cast<ListEntry*>(reinterpret_cast<char*>(list.Entries) + index * EntrySize());
}

DialogItem* ListItem(DialogRecord* dialog, int32_t number) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || (item->Kind != kListItem && item->Kind != kFramedListItem)) return nullptr;
  if (item->KindPart.List.PopupMenu == 0 || !qp::MenuExists(item->KindPart.List.PopupMenu))
    return nullptr;
  return item;
}

bool ValidListIndex_50(DialogRecord* dialog, int32_t number, int32_t entry) {
  const DialogItem* item = ListItem(dialog, number);
  return item != nullptr && entry >= 1 && entry <= item->KindPart.List.EntryCount;
}

// The platform knows menus by number: every list gets one that no other menu uses.
int16_t FreeMenuNumber() {
  for (int16_t id = kPopupMenuID; id > 1000; --id)
    if (!qp::MenuExists(id)) return id;
  return 0;
}

// Grows the entry vector to hold one more entry; FALSE when the heap has no room.
bool MakeRoom(DialogRecord* dialog, ListPart& list) {
  if (list.EntryCount < list.Capacity) return true;
  const int32_t capacity = list.Capacity < 10 ? 10 : 2 * list.Capacity;
  if (capacity > 32767 || dialog->ItemHeap == nullptr) return false;
  void* block = nullptr;
  Allocate_Buffer(dialog->ItemHeap, capacity * EntrySize(), block);
  if (block == nullptr) return false;
  if (list.Entries != nullptr) {
    std::memcpy(block, list.Entries, size_t(list.Capacity * EntrySize()));
    void* old = list.Entries;
    Deallocate_Buffer(dialog->ItemHeap, list.Capacity * EntrySize(), old);
  }
  list.Entries = static_cast<ListEntry*>(block);
  list.Capacity = int16_t(capacity);
  return true;
}

}  // namespace

void CreateMenuList_ModDialogUt(DialogRecord* dialog, int32_t number, const char* suffix,
                                int suffixHigh) {
  DialogItem* item = qm::dialog::ItemOf(dialog, number);
  if (item == nullptr || (item->Kind != kListItem && item->Kind != kFramedListItem)) return;
  ListPart& list = item->KindPart.List;
  Assign_Strings(item->Unit, 7, suffix, suffixHigh);
  // A list made again (its dialog described once more) starts empty.
  if (list.PopupMenu != 0 && qp::MenuExists(list.PopupMenu)) qp::DisposeMenu(list.PopupMenu);
  list.MenuID = kPopupMenuID;
  list.Entries = nullptr;
  list.EntryCount = 0;
  list.Capacity = 0;
  list.PopupMenu = FreeMenuNumber();
  if (list.PopupMenu != 0 && !qp::CreateMenu(list.PopupMenu, " ")) list.PopupMenu = 0;
  dialog->NeedsUpdate = true;
}

void AddListItem_ModDialogUt(DialogRecord* dialog, int32_t number, const char* text, int high) {
  DialogItem* item = ListItem(dialog, number);
  if (item == nullptr) return;
  ListPart& list = item->KindPart.List;
  if (!MakeRoom(dialog, list)) return;
  const std::string s = Text(text, high);
  ListEntry& entry = EntryAt(list, list.EntryCount);
  entry = ListEntry{};
  Assign_Strings(entry.Text, kEntryTextHigh, s.c_str(), int(s.size()) - 1);
  entry.Enabled = s.empty() || s[0] != '-';
  ++list.EntryCount;
  dialog->NeedsUpdate = true;
  if (!entry.Enabled) {
    qp::AppendMenuItem(list.PopupMenu, "-");
    return;
  }
  // The text is set after the item is made, so that no character of it acts as a menu mark.
  qp::AppendMenuItem(list.PopupMenu, " ");
  if (!s.empty())
    qp::SetMenuItemText(list.PopupMenu, qp::CountMenuItems(list.PopupMenu), Text(entry.Text));
}

void GetListText_ModDialogUt(DialogRecord* dialog, int32_t number, int32_t entry, char* text,
                             int high) {
  if (text == nullptr || high < 0) return;
  text[0] = 0;
  if (!ValidListIndex_50(dialog, number, entry)) return;
  DialogItem* item = dialog->Items[number];
  ListPart& list = item->KindPart.List;
  std::string s = list.Entries != nullptr ? Text(EntryAt(list, entry - 1).Text)
                                          : qp::MenuItemText(list.PopupMenu, int16_t(entry));
  s.erase(0, std::min(s.find_first_not_of(' '), s.size()));
  if (item->Width >= 0 && int32_t(s.size()) > item->Width) s.resize(size_t(item->Width));
  s += Text(item->Unit);
  Assign_Strings(text, high, s.c_str(), int(s.size()) - 1);
}

void ChangeListText_ModDialogUt(DialogRecord* dialog, int32_t number, int32_t entry,
                                const char* text, int high) {
  if (!ValidListIndex_50(dialog, number, entry)) return;
  ListPart& list = dialog->Items[number]->KindPart.List;
  const std::string s = Text(text, high);
  qp::SetMenuItemText(list.PopupMenu, int16_t(entry), s.empty() ? std::string(" ") : s);
  if (list.Entries != nullptr)
    Assign_Strings(EntryAt(list, entry - 1).Text, kEntryTextHigh, s.c_str(), int(s.size()) - 1);
  dialog->NeedsUpdate = true;
}

void EnableItemInList_ModDialogUt(DialogRecord* dialog, int32_t number, int32_t entry,
                                  bool enable) {
  if (!ValidListIndex_50(dialog, number, entry)) return;
  ListPart& list = dialog->Items[number]->KindPart.List;
  if (list.Entries != nullptr) EntryAt(list, entry - 1).Enabled = enable;
  qp::EnableMenuItem(list.PopupMenu, int16_t(entry), enable);
}

bool ItemEnabled_ModDialogUt(DialogRecord* dialog, int32_t number, int32_t entry) {
  if (!ValidListIndex_50(dialog, number, entry)) return false;
  ListPart& list = dialog->Items[number]->KindPart.List;
  if (list.Entries == nullptr) return qp::MenuItemEnabled(list.PopupMenu, int16_t(entry));
  return EntryAt(list, entry - 1).Enabled;
}

void RemoveItemFromList_ModDialogUt(DialogRecord* dialog, int32_t number, int32_t entry) {
  if (!ValidListIndex_50(dialog, number, entry)) return;
  ListPart& list = dialog->Items[number]->KindPart.List;
  qp::DeleteMenuItem(list.PopupMenu, int16_t(entry));
  // Menu and vector stay in step: the later entries move down by one.
  if (list.Entries != nullptr)
    for (int32_t i = entry; i < list.EntryCount; ++i) EntryAt(list, i - 1) = EntryAt(list, i);
  --list.EntryCount;
  dialog->NeedsUpdate = true;
}
