// The replay operations on texts and labels of the data tree, marking by name, the tree
// listing for the clipboard and the test for marks that the marked-target operations start with.
#include "TreeProcs.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "BufferText.h"
#include "CopyToClipboard.h"
#include "Events.h"
#include "FileIO.h"
#include "Strings.h"
#include "Pulsed.h"
#include "ScrapUtil.h"
#include "StoreEdits.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcsLocal.h"
#include "TreeTools.h"

using qm::replay::FileOpen;
using qm::replay::T;

namespace {

// Texts and labels may change when the data file is writable or when every target lies in the
// temporary data file (whose contents are the user's scratch work).
bool Editable() {
  TreeHandle* t = T();
  return t && (t->Writable || AllTargetsAreInTempfile_TreeTools(*t));
}

// The stored target of the selection's level; nil (after saying why) when there is none.
void* StoredTarget() {
  if (!FileOpen()) {
    OK_Alert("No open data file!");
    return nullptr;
  }
  void* target = qm::replay::SelectedTarget();
  if (!target) {
    WriteAlertLine_TermIO("Target is nil.");
    return nullptr;
  }
  if (!GetStore_Tree(target)) {
    WriteAlertLine_TermIO("Target is non-stored.");
    return nullptr;
  }
  return target;
}

char* LabelOf(void* node, int32_t level) {
  switch (level) {
    case GroupLevel_Pulsed: return static_cast<GroupRecord*>(node)->Label;
    case SeriesLevel_Pulsed: return static_cast<SeriesRecord*>(node)->Label;
    case SweepLevel_Pulsed: return static_cast<SweepRecord*>(node)->Label;
    case TraceLevel_Pulsed: return static_cast<TraceRecord*>(node)->Label;
    default: return nullptr;
  }
}

int32_t NumberOf(void* node, int32_t level) {
  switch (level) {
    case GroupLevel_Pulsed: return static_cast<GroupRecord*>(node)->GroupCount;
    case SeriesLevel_Pulsed: return static_cast<SeriesRecord*>(node)->SeriesCount;
    case SweepLevel_Pulsed: return static_cast<SweepRecord*>(node)->SweepCount;
    case TraceLevel_Pulsed: return static_cast<TraceRecord*>(node)->TraceCount;
    default: return 0;
  }
}

bool EditBig(std::string_view prompt, char* text, int high, bool returnConfirms) {
  return EditBigString_Alert(qm::ViewText(prompt), qm::ViewHigh(prompt), text, high,
                             returnConfirms);
}

// A text or label the user changed reaches the data file at once; when it cannot, the record
// gets its old text back and the user reads why. A read-only set's scratch records (in the
// temporary data file) are not stored, nor is anything without a data file's trees: the
// edit of such a record is in memory only, and the user (or the partner whose line made it)
// is told so.
bool Kept(void* node, char* field, const std::string& before, const char* what) {
  TreeHandle* t = T();
  if (t && !t->Writable) TellEditNotStored_FileIO();
  if (!t || !t->Writable || !t->DataFile.IsOpen || !t->DataTree) return true;
  std::string cause;
  if (StoreRecord_StoreEdits(node, cause)) return true;
  std::memcpy(field, before.data(), before.size());
  OK_Alert(std::string("The ") + what + " could not be stored: " + cause);
  return false;
}

// Edits a text field of a record in a box; TRUE when the new text is stored.
bool EditStored(void* node, std::string_view prompt, char* text, int high, bool returnConfirms,
                const char* what) {
  const std::string before(text, size_t(high) + 1);
  return EditBig(prompt, text, high, returnConfirms) && Kept(node, text, before, what);
}

void ShowBig(std::string_view prompt, const char* text, int high) {
  ShowBigString_Alert(qm::ViewText(prompt), qm::ViewHigh(prompt), text, high);
}

// A text or label that cannot change on a set open read-only is only shown: the user (or the
// partner whose line asked for the edit) reads that it is not changed, and why.
void TellNotChanged(std::string_view what) {
  TreeHandle* t = T();
  if (!t) return;
  const std::string path(t->DataFilePath, strnlen(t->DataFilePath, sizeof t->DataFilePath));
  WriteAlertLine_TermIO("The data file \"" + path.substr(path.rfind('/') + 1) +
                        "\" is open read-only: the " + std::string(what) + " is not changed.");
}

std::string Text(const char* s, size_t capacity) {
  size_t n = 0;
  while (n < capacity && s[n]) ++n;
  return std::string(s, n);
}

// Marks the node with everything below it when its label matches, else searches its children.
void MarkMatching(TreeHandle& t, void* node) {
  if (!node) return;
  const int32_t level = GetLevel_Tree(node);
  const char* label = LabelOf(node, level);
  if (label && qm::LabelMatches(Text(label, 32), Text(LabelToMark_TreeProcs, 32))) {
    MarkAllChildren_TreeTools(t, node, false);
    return;
  }
  if (level >= TraceLevel_Pulsed) return;
  for (int32_t i = 1; i <= Entries_Tree(node); ++i) MarkMatching(t, Get_Tree(node, i));
}

}  // namespace

bool qm::LabelMatches(std::string_view label, std::string_view pattern) {
  bool leading = false, trailing = false;
  while (!pattern.empty() && pattern.front() == '*') {
    leading = true;
    pattern.remove_prefix(1);
  }
  while (!pattern.empty() && pattern.back() == '*') {
    trailing = true;
    pattern.remove_suffix(1);
  }
  if (pattern.empty() || label.size() < pattern.size()) return false;
  if (leading && trailing) return label.find(pattern) != std::string_view::npos;
  // A leading wildcard asks for a label that ends with the rest, wherever else it occurs.
  if (leading) return label.substr(label.size() - pattern.size()) == pattern;
  if (trailing) return label.substr(0, pattern.size()) == pattern;
  if (label.size() != pattern.size()) return false;
  for (size_t i = 0; i < label.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(label[i]) != lower(pattern[i])) return false;
  }
  return true;
}

// ---- texts ------------------------------------------------------------------------------------

bool SetRootText_TreeProcs(void* root) {
  if (!root) return false;
  char* text = static_cast<RootRecord*>(root)->RootText;
  TreeHandle* t = T();
  if (t && t->Writable)
    return EditStored(root, "Enter the Root Text:", text, 399, true, "root text");
  ShowBig("Root Text (read only):", text, 399);
  TellNotChanged("root text");
  return false;
}

bool SetGroupText_TreeProcs(void* group) {
  if (!group) return false;
  char* text = static_cast<GroupRecord*>(group)->Text;
  // Return types a line break into a group text; Enter confirms.
  if (Editable()) return EditStored(group, "Enter Group Text:", text, 79, false, "group text");
  ShowBig("Group Text (read only):", text, 79);
  TellNotChanged("group text");
  return false;
}

bool SetSeriesComment_TreeProcs(void* series) {
  if (!series) return false;
  char* text = static_cast<SeriesRecord*>(series)->Comment;
  if (Editable()) return EditStored(series, "Enter Series Comment:", text, 79, true, "comment");
  ShowBig("Series Comment (read only):", text, 79);
  TellNotChanged("series comment");
  return false;
}

void TreeText_TreeProcs() {
  void* target = StoredTarget();
  if (!target) return;
  bool edited = false;
  switch (T()->CurrLevel) {
    case RootLevel_Pulsed: edited = SetRootText_TreeProcs(target); break;
    case GroupLevel_Pulsed: edited = SetGroupText_TreeProcs(target); break;
    case SeriesLevel_Pulsed: edited = SetSeriesComment_TreeProcs(target); break;
    default: WriteAlertLine_TermIO("This Level does not have a Text."); return;
  }
  if (edited && Editable()) UpdateParameters_TreeProcs();
}

// ---- labels -----------------------------------------------------------------------------------

void TreeLabel_TreeProcs(int32_t) {
  void* target = StoredTarget();
  if (!target) return;
  const int32_t level = T()->CurrLevel;
  char* label = LabelOf(target, level);
  if (!label) {
    WriteAlertLine_TermIO("This Level does not have a Label.");
    return;
  }
  static const char* const kNames[] = {"", "Group", "Series", "Sweep", "Trace"};
  const bool editable = Editable();
  std::string prompt = editable ? "Enter " : "";
  prompt += kNames[level];
  prompt += editable ? " Label:" : " Label (read only):";
  if (!editable) {
    ShowString_Alert(prompt.c_str(), int(prompt.size()) - 1, label, 31);
    std::string what = std::string(kNames[level]) + " label";
    what[0] = char(std::tolower(static_cast<unsigned char>(what[0])));
    TellNotChanged(what);
    return;
  }
  const std::string before(label, 32);
  if (EditString_Alert(prompt.c_str(), int(prompt.size()) - 1, label, 31) &&
      Kept(target, label, before, "label")) {
    UpdateTreeWindow_TreeProcs();
    UpdateParameters_TreeProcs();
  }
}

namespace {
// The replay selection's sweep, its relatives refilled from the current node; nil when none.
SweepRecord* SelectedSweep() {
  TreeHandle* t = T();
  if (!FileOpen()) return nullptr;
  if (t->SelectionTarget) GetRelatives_TreeTools(*t, t->SelectionTarget);
  return static_cast<SweepRecord*>(t->CurrSweep);
}
}  // namespace

void LabelSelectedSweep_TreeProcs(const char* text, int high) {
  SweepRecord* sweep = SelectedSweep();
  if (!sweep) return;
  if (!Editable()) {
    WriteAlertLine_TermIO("The data file is read only: the sweep label is not changed.");
    return;
  }
  const std::string before(sweep->Label, sizeof sweep->Label);
  Assign_Strings(sweep->Label, int(sizeof sweep->Label) - 1, text, high);
  std::string cause;
  if (T()->Writable && !StoreRecord_StoreEdits(sweep, cause)) {
    std::memcpy(sweep->Label, before.data(), before.size());
    WriteAlertLine_TermIO("The sweep label could not be stored: " + cause);
    return;
  }
  TellEditNotStored_FileIO();
  UpdateTreeWindow_TreeProcs();
  UpdateParameters_TreeProcs();
}

bool SelectedSweepIsLast_TreeProcs() {
  SweepRecord* sweep = SelectedSweep();
  if (!sweep) return false;
  void* series = GetParent_Tree(sweep);
  return series && GetEntry_Tree(sweep) == Entries_Tree(series);
}

// ---- marking by name --------------------------------------------------------------------------

void MarkByName_TreeProcs() {
  if (!FileOpen()) {
    WriteAlertLine_TermIO("## Mark by Name: no file open. ## ");
    return;
  }
  if (LabelToMark_TreeProcs[0] == '\0') {
    WriteAlertLine_TermIO("## Mark by Name: no target name defined. ## ");
    return;
  }
  TreeHandle& t = *T();
  if (t.SelectionTarget) GetRelatives_TreeTools(t, t.SelectionTarget);
  switch (t.CurrLevel) {
    case RootLevel_Pulsed:
      for (int32_t i = 1; i <= Entries_Tree(t.CurrRoot); ++i) MarkMatching(t, Get_Tree(t.CurrRoot, i));
      break;
    case GroupLevel_Pulsed: MarkMatching(t, t.CurrGroup); break;
    case SeriesLevel_Pulsed: MarkMatching(t, t.CurrSeries); break;
    case SweepLevel_Pulsed: MarkMatching(t, t.CurrSweep); break;
    case TraceLevel_Pulsed: MarkMatching(t, t.CurrTrace); break;
    default: break;
  }
  ResetSelection_TreeProcs();
}

// ---- tree listing -----------------------------------------------------------------------------

std::vector<std::string> qm::TreeListing(TreeHandle& t) {
  std::vector<std::string> lines;
  lines.push_back(Text(t.DataFilePath, sizeof t.DataFilePath));
  static const char* const kIndent[] = {"", "   Group_", "      Series_", "         Sweep_",
                                        "            Trace_"};
  std::vector<void*> pending;
  for (int32_t i = Entries_Tree(t.DataRoot); i >= 1; --i) pending.push_back(Get_Tree(t.DataRoot, i));
  while (!pending.empty()) {
    void* node = pending.back();
    pending.pop_back();
    const int32_t level = GetLevel_Tree(node);
    if (level < GroupLevel_Pulsed || level > TraceLevel_Pulsed) continue;
    if (level < TraceLevel_Pulsed)
      for (int32_t i = Entries_Tree(node); i >= 1; --i) pending.push_back(Get_Tree(node, i));
    char position[128] = {};
    AppendLabel_TreeTools(node, position);
    std::string label = Text(LabelOf(node, level), 32);
    if (level == GroupLevel_Pulsed && label.empty()) label = "Group";
    std::string line = std::string(kIndent[level]) + position + ": " + label + "  " +
                       std::to_string(NumberOf(node, level));
    if (level == SeriesLevel_Pulsed) {
      std::string comment = Text(static_cast<SeriesRecord*>(node)->Comment, 80);
      if (!comment.empty()) line += " - " + comment;
    }
    if (line.size() > 255) line.resize(255);
    lines.push_back(line);
  }
  lines.emplace_back();
  return lines;
}

void ToClipboard_TreeProcs() {
  if (qm::platform::CurrentModifiers() & (qm::platform::kModOption | qm::platform::kModRightOption)) {
    (void)OptionCopyDialog_CopyToClipboard();
    return;
  }
  if (!FileOpen()) {
    WriteAlertLine_TermIO("no file is open.");
    return;
  }
  if (BufferHandle old = Lookup_Buffer("Edit.Paste")) Delete_Buffer(old);
  TextBuffer paste = Create_Buffer("Edit.Paste", 3);
  if (!paste) {
    WriteAlertLine_TermIO("Could not create paste buffer.");
    return;
  }
  for (const std::string& line : qm::TreeListing(*T()))
    if (!Append_BufferText(paste, line.c_str(), int(line.size()) - 1)) break;
  PutPasteBuffer_ScrapUtil();
}

bool TargetHasMarks_TreeProcs() {
  TreeHandle* t = T();
  if (t && t->SelectionTarget && TargetHasMarks_TreeTools(*t)) return true;
  WriteAlertLine_TermIO("There are no Marked Targets in the Replay Tree! ");
  return false;
}
