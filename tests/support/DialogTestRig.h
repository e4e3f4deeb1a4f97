#pragma once
// Dialog tests: the modules a dialog needs start fresh (buffer pool, graphics, terminals,
// console, alerts, the dialog framework) with the layout folder in a temporary folder, and a
// small dialog of five items that tests describe, open and look at. Every dialog still open
// is shut down when the rig goes away.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ANSITerm.h"
#include "Alert.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IODialog.h"
#include "LongMath.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ScriptedResponder.h"
#include "Shell.h"
#include "Strings.h"
#include "TempDir.h"
#include "TermIO.h"

namespace qm::test {

class DialogTestRig {
 public:
  DialogTestRig() {
    qm::platform::EnsureRuntime();
    InitModule_EncodeUt();  // the SI prefix letters of number texts
    InitModule_LongMath();
    InitModule_Buffer();
    List_Shell = nullptr;  // the console buffer went with the pool
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    InitModule_TermIO();
    qm::console_record::Clear();
    qm::ResetAlertScript();
    qm::platform::ResetResponder();
    ScreenFactor_MacEnv = 1.0;
    FontFactor_MacEnv = 1.0;
    CombinedNames_MacEnv = false;
    gInBackground_MacEnv = false;
    InitModule_ModDialog();
    const std::string folder = dir.path() + "/";
    Assign_Strings(DiaFilesPath_IODialog, folder.c_str(), int(folder.size()));
  }
  ~DialogTestRig() {
    while (RootDialog_ModDialogTools.Next != nullptr)
      Shutdown_ModDialog(RootDialog_ModDialogTools.Next);
    ScreenFactor_MacEnv = 1.0;
    FontFactor_MacEnv = 1.0;
    CombinedNames_MacEnv = false;
    InitModule_ModDialog();
    InitModule_Graphics();
    qm::platform::SetCurrentPort(nullptr);
    InitModule_Buffer();
    // The console buffer went with the pool; later tests in this process must not reach it.
    List_Shell = nullptr;
  }
  DialogTestRig(const DialogTestRig&) = delete;
  DialogTestRig& operator=(const DialogTestRig&) = delete;

  TempDir dir;
};

// A dialog of five items: 1 button "OK", 2 check box "Filter", 3 edit text "Name", 4 drag
// item "Gain", 5 text "Info". Placed by left, bottom, width and height in layout units.
class TestDialog {
 public:
  static constexpr int16_t kCount = 5;

  ~TestDialog() { Shutdown_ModDialog(&record); }

  bool Describe(const std::string& idName, int16_t left = 100, int16_t bottom = 300,
                int16_t width = 220, int16_t height = 110, int16_t version = 0,
                bool storable = true) {
    return InitializeRecord_ModDialogUt(&record, items, kCount, true, storable, idName.c_str(),
                                        int(idName.size()), idName.c_str(), int(idName.size()),
                                        22, 10, kCount, left, bottom, width, height, version);
  }

  bool Open(bool visible = true, bool loadLayout = false, uint8_t style = 0,
            bool inFront = true, bool staysInFront = false, const std::string& windowName = "") {
    filling_ = this;
    const bool ok = Initialize_ModDialog(&record, style, &TestDialog::Fill, nullptr, loadLayout,
                                         true, inFront, visible, staysInFront,
                                         windowName.c_str(), int(windowName.size()));
    filling_ = nullptr;
    return ok;
  }

  DialogItem& Item(int32_t i) { return *items[i]; }

  DialogRecord record{};
  DialogItem* items[kCount + 1] = {};
  int fills = 0;  // how often the description ran

 private:
  static void Fill() {
    TestDialog* d = filling_;
    ++d->fills;
    DialogRecord* r = &d->record;
    FillTextField_ModDialogUt(r, 1, kButtonItem, "OK", 0, "OK", 10, 30, 60, 20);
    FillTextField_ModDialogUt(r, 2, kCheckBoxItem, "Filter", 0, "Filter", 80, 30, 90, 20);
    FillTextField_ModDialogUt(r, 3, kEditTextItem, "Name", 0, "Cell 1", 10, 60, 160, 20);
    FillTextField_ModDialogUt(r, 4, kDragItem, "Gain", 0, "", 10, 90, 80, 20);
    FillDragField_ModDialogUt(r, 4, "mV", 1, kLongRealValue, 8, 2, 0.5, -10, 10, 1000, false, 0);
    FillTextField_ModDialogUt(r, 5, kTextItem, "Info", 0, "Sample dialog", 100, 90, 110, 20);
  }
  static inline TestDialog* filling_ = nullptr;
};

// One item of a SpecDialog: kind, name, text and placement in layout units.
struct ItemSpec {
  uint8_t kind;
  std::string name;
  std::string text;
  int16_t left, bottom, width, height;
};

// A dialog of any items: `fill` (after the items are filled in) sets numbers, limits and the
// like, `lists` makes the lists; both get the record. Opened visible, in front, current.
class SpecDialog {
 public:
  using Step = std::function<void(DialogRecord*)>;

  explicit SpecDialog(std::vector<ItemSpec> specs, Step fill = {}, Step lists = {})
      : specs_(std::move(specs)), fill_(std::move(fill)), lists_(std::move(lists)),
        items(specs_.size() + 1, nullptr) {}
  ~SpecDialog() { Shutdown_ModDialog(&record); }
  SpecDialog(const SpecDialog&) = delete;
  SpecDialog& operator=(const SpecDialog&) = delete;

  bool Open(const std::string& idName, int16_t width = 320, int16_t height = 200,
            bool visible = true) {
    const int16_t count = int16_t(specs_.size());
    if (!InitializeRecord_ModDialogUt(&record, items.data(), count, true, false, idName.c_str(),
                                      int(idName.size()), idName.c_str(), int(idName.size()), 22,
                                      10, count, 100, int16_t(100 + height), width, height, 0))
      return false;
    current_ = this;
    const bool ok = Initialize_ModDialog(&record, 0, &SpecDialog::Fill, &SpecDialog::Lists, false,
                                         true, visible, visible, false, "", -1);
    current_ = nullptr;
    DialogPtr_ModDialog = &record;
    return ok;
  }

  DialogItem& Item(int32_t i) { return *items[size_t(i)]; }
  qm::platform::DrawPort& Port() { return *record.GraphWin->window; }

  DialogRecord record{};

 private:
  static void Fill() {
    SpecDialog* d = current_;
    for (size_t i = 0; i < d->specs_.size(); ++i) {
      const ItemSpec& s = d->specs_[i];
      FillTextField_ModDialogUt(&d->record, int32_t(i + 1), s.kind, s.name.c_str(),
                                int(s.name.size()) - 1, 0, s.text.c_str(), int(s.text.size()) - 1,
                                s.left, s.bottom, s.width, s.height);
    }
    if (d->fill_) d->fill_(&d->record);
  }
  static void Lists() {
    if (current_->lists_) current_->lists_(&current_->record);
  }

  std::vector<ItemSpec> specs_;
  Step fill_, lists_;
  static inline SpecDialog* current_ = nullptr;

 public:
  std::vector<DialogItem*> items;
};

}  // namespace qm::test
