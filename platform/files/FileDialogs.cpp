/*
 * Asks the user for a file to open, a name to save under or a folder, and gives the answer back as
 * folder and name parts. The three public choosers at the end share Run, which either takes an
 * answer from the scripted responder and records it in the transcript, or shows the toolkit's
 * dialog modally. Both ways pass the chosen path through Take, so scripted and live answers meet
 * the same checks. Two file-wide variables serve tests: one holds what the last live dialog looked
 * like, the other makes live dialogs close by themselves.
 */
#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "AppFolder.h"
#include "AppRuntime.h"
#include "MacRoman.h"
#include "ModalWork.h"
#include "ScriptedResponder.h"

namespace qm::platform {

namespace {

enum class Mode { Open, Save, Folder };

// Filled in two steps by Run: the settings before the dialog is executed, the columns after it
// closes. A scripted answer leaves it untouched.
LiveFileDialogSetup lastLive;
bool rejectLive = false;

// The toolkit's file dialog keeps the folders it visited in a settings file of its own; it
// belongs with the program's other files, not in the user's configuration folder.
void KeepToolkitSettingsInTheAppFolder() {
  // Must run before the dialog is built, since the toolkit looks up its settings file by these
  // paths.
  const std::string folder = AppFolderPath();
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(folder));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder));
}

// Hands every listed entry to the caller's filter.
class EntryFilterModel : public QSortFilterProxyModel {
 public:
  EntryFilterModel(FileEntryFilter f, void* ctx) : f_(f), ctx_(ctx) {}

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
    if (fs == nullptr || f_ == nullptr) return true;
    const QModelIndex i = fs->index(row, 0, parent);
    const QFileInfo info = fs->fileInfo(i);
    // Folders stay listed whatever the filter says, so that the user can still walk through them.
    if (info.isDir()) return true;
    return f_(info.absoluteFilePath().toStdString(), false, ctx_);
  }

 private:
  FileEntryFilter f_;
  void* ctx_;
};

// The list of files shows each entry's name, size, kind and date whole: every column takes
// the width its texts need as the folder's entries come in (the last one any room left), and
// once the folder is listed the dialog widens to its columns as far as the screen allows.
QTreeView* FileList(QFileDialog& dlg) { return dlg.findChild<QTreeView*>(QStringLiteral("treeView")); }

// The widest of the header's own hint and each listed row's hint: a header of 60 with texts of 45
// and 130 needs 130. It asks every row, so its cost grows with the folder.
int32_t NeededWidth(const QTreeView* list, int column) {
  const QAbstractItemView* view = list;  // its size hints are public there
  int32_t needed = list->header()->sectionSizeHint(column);
  const QModelIndex root = list->rootIndex();
  for (int r = 0; r < list->model()->rowCount(root); ++r)
    needed = std::max(needed, view->sizeHintForIndex(list->model()->index(r, column, root)).width());
  return needed;
}

// Only ever widens. When the widened frame would pass the screen's right edge it is moved left,
// but not beyond the left edge.
void WidenToTheColumns(QFileDialog& dlg) {
  QTreeView* list = FileList(dlg);
  if (list == nullptr) return;
  int32_t needed = 0;
  for (int c = 0; c < list->header()->count(); ++c)
    if (!list->header()->isSectionHidden(c)) needed += NeededWidth(list, c);
  const int32_t missing = needed - list->viewport()->width();
  if (missing <= 0) return;
  const QScreen* screen = dlg.screen();
  if (screen == nullptr) return;
  const QRect room = screen->availableGeometry();
  // With columns needing 700 in a viewport of 500, a dialog 640 wide becomes 840, or as wide as
  // the screen's available area if that is less.
  dlg.resize(std::min(dlg.width() + missing, room.width()), dlg.height());
  // Widened, it stays on the screen.
  if (dlg.frameGeometry().right() > room.right())
    dlg.move(std::max(room.left(), room.right() - dlg.frameGeometry().width()), dlg.y());
}

void FitColumnsToTheirTexts(QFileDialog& dlg) {
  QTreeView* list = FileList(dlg);
  if (list == nullptr) return;
  QHeaderView* header = list->header();
  header->setStretchLastSection(true);
  for (int c = 0; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  // The zero timer puts the widening off until control is back in the event loop, after the other
  // handlers of this signal. With the dialog as context, neither the connection nor the timer
  // outlives the reference captured.
  if (auto* model = dlg.findChild<QFileSystemModel*>())
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dlg,
                     [&dlg] { QTimer::singleShot(0, &dlg, [&dlg] { WidenToTheColumns(dlg); }); });
}

std::vector<FileListColumn> Columns(QFileDialog& dlg) {
  std::vector<FileListColumn> out;
  QTreeView* list = FileList(dlg);
  if (list == nullptr) return out;
  const QHeaderView* header = list->header();
  for (int c = 0; c < header->count(); ++c) {
    if (header->isSectionHidden(c)) continue;
    FileListColumn col;
    col.title = list->model()->headerData(c, Qt::Horizontal).toString().toStdString();
    col.width = header->sectionSize(c);
    col.needed = NeededWidth(list, c);
    out.push_back(col);
  }
  return out;
}

PromptKind KindOf(Mode m) {
  return m == Mode::Open ? PromptKind::OpenFile : (m == Mode::Save ? PromptKind::SaveFile : PromptKind::ChooseFolder);
}

// Links are followed, so a link to a folder counts as one. An empty path or a failed stat counts
// as no folder.
bool IsFolder(const std::string& p) {
  struct stat st{};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Fills the result from a chosen path the way each dialog reports it.
FileDialogResult Take(Mode mode, std::string path) {
  FileDialogResult r;
  if (path.empty()) return r;
  if (mode == Mode::Folder) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The folder ends in exactly one slash: "/a/b//" becomes "/a/b/", while the root stays "/".
    r.folder = path + (path == "/" ? "" : "/");
  } else {
    SplitFilePath(path, r.folder, r.name);
    // A path ending in a slash names no file and is treated as nothing chosen, without an error.
    if (r.name.empty()) return r;
    // A bare name such as "b.txt" has an empty folder part, so saving under it ends here too;
    // opening it does not.
    if (mode == Mode::Save && !IsFolder(r.folder)) {
      r.error = kFileDialogNotAFolder;
      return r;
    }
  }
  // Callers keep folders in fixed strings of 256 bytes.
  if (r.folder.size() > 254) {
    // The length includes the closing slash: 254 bytes pass, 255 are refused. Both parts are
    // emptied so that no caller uses half a path.
    r.error = kFileDialogPathTooLong;
    r.folder.clear();
    r.name.clear();
    return r;
  }
  r.chosen = true;
  return r;
}

FileDialogResult Run(Mode mode, const FileDialogOptions& o) {
  const PromptAtScreen prompt(Utf8ToMacRoman(!o.title.empty() ? o.title : o.clientName));
  // Live rejection takes precedence over scripted answers, so a test can bring up the real dialog
  // while a script is active.
  if (ScriptedResponsesActive() && !rejectLive) {
    TranscriptEntry e;
    e.kind = KindOf(mode);
    e.title = o.title;
    if (!o.startFolder.empty()) e.texts.push_back(o.startFolder);
    if (!o.defaultName.empty()) e.texts.push_back(o.defaultName);
    if (!o.message.empty()) e.texts.push_back(o.message);
    ScriptedAnswer a;
    FileDialogResult r;
    if (!TakeAnswer(e.kind, a)) {
      e.answer = "cancel";
    } else {
      e.scripted = true;
      if (a.accept && !a.path.empty()) {
        // A scripted open answer obeys the caller's filter as the list would.
        std::string folder, name;
        SplitFilePath(a.path, folder, name);
        if (mode == Mode::Open && o.filter != nullptr && !o.filter(a.path, false, o.filterContext)) {
          e.answer = "not listed: " + a.path;
        } else {
          r = Take(mode, a.path);
          e.answer = r.chosen ? a.path : "failed: " + a.path;
        }
      } else {
        e.answer = "cancel";
      }
    }
    // Recorded before the replace question below, so the transcript keeps the order in which a
    // user would meet the two.
    RecordPrompt(e);
    if (r.chosen && mode == Mode::Save && o.asksBeforeReplacing &&
        ::access((r.folder + r.name).c_str(), F_OK) == 0) {
      // The live dialog would ask here before it gives the name back.
      TranscriptEntry q;
      q.kind = PromptKind::Alert;
      q.title = o.title;
      q.texts.push_back(ReplaceQuestion(r.name));
      q.buttons = {"Yes", "No"};
      q.answer = "Yes";
      RecordPrompt(q);
    }
    return r;
  }
  if (!EnsureRuntime()) return {};
  KeepToolkitSettingsInTheAppFolder();
  QFileDialog dlg(nullptr, QString::fromStdString(o.title));
  // The toolkit's own widgets are needed: the file list and its model are looked up as children of
  // the dialog, and the filter is a proxy on that model.
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::DontConfirmOverwrite, mode != Mode::Save || !o.asksBeforeReplacing);
  if (!o.clientName.empty() && o.title.empty()) dlg.setWindowTitle(QString::fromStdString(o.clientName));
  if (IsFolder(o.startFolder)) dlg.setDirectory(QString::fromStdString(o.startFolder));
  switch (mode) {
    case Mode::Open:
      dlg.setFileMode(QFileDialog::ExistingFile);
      dlg.setAcceptMode(QFileDialog::AcceptOpen);
      if (o.filter != nullptr) dlg.setProxyModel(new EntryFilterModel(o.filter, o.filterContext));
      break;
    case Mode::Save:
      dlg.setFileMode(QFileDialog::AnyFile);
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.selectFile(QString::fromStdString(o.defaultName));
      break;
    case Mode::Folder:
      dlg.setFileMode(QFileDialog::Directory);
      dlg.setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (!o.message.empty()) dlg.setLabelText(QFileDialog::LookIn, QString::fromStdString(o.message));
  lastLive.ran = true;
  lastLive.asksBeforeReplacing = !dlg.testOption(QFileDialog::DontConfirmOverwrite);
  lastLive.toolkitSettingsFile =
      QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
  FitColumnsToTheirTexts(dlg);
  if (rejectLive) {
    // Once the folder is listed and the columns have followed its entries; at the latest
    // after two seconds.
    if (auto* model = dlg.findChild<QFileSystemModel*>())
      QObject::connect(model, &QFileSystemModel::directoryLoaded, &dlg,
                       [&dlg] { QTimer::singleShot(100, &dlg, &QDialog::reject); });
    // Covers a folder whose loading is never signalled. The 100 ms above leave time for the
    // widening, which is queued with no delay.
    QTimer::singleShot(2000, &dlg, &QDialog::reject);
  }
  bool accepted = false;
  {
    const ServingWhileModal serving;
    accepted = dlg.exec() == QDialog::Accepted;
  }
  // Measured while the dialog still exists, and also after a rejection, since tests reject it and
  // then read the columns.
  lastLive.columns = Columns(dlg);
  if (!accepted || dlg.selectedFiles().isEmpty()) return {};
  return Take(mode, QDir::cleanPath(dlg.selectedFiles().first()).toStdString());
}

}  // namespace

std::string ReplaceQuestion(const std::string& name) {
  return name + " already exists.\nDo you want to replace it?";
}

LiveFileDialogSetup LastLiveFileDialog() { return lastLive; }
void RejectLiveFileDialogs(bool on) { rejectLive = on; }

// Splits after the last slash, which stays with the folder: "/a/b.txt" gives "/a/" and "b.txt",
// "b.txt" gives an empty folder, and "/a/" an empty name.
void SplitFilePath(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

FileDialogResult ChooseFileToOpen(const FileDialogOptions& options) { return Run(Mode::Open, options); }
FileDialogResult ChooseFileToSave(const FileDialogOptions& options) { return Run(Mode::Save, options); }
FileDialogResult ChooseFolder(const FileDialogOptions& options) { return Run(Mode::Folder, options); }

}  // namespace qm::platform
