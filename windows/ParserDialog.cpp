/*
 * Splits a formula text into up to five equations separated by range bounds, picks the equation
 * whose range holds RangeX, and evaluates it with the parser. The same steps serve callers without
 * a window, through ParseString_ParserDialog, and an editor window working on Equation_2. In the
 * editor, Split fills the pieces, Evaluate calls Combine to rebuild the text and then runs the
 * parser, and the marks left in the state tell the window what to highlight. Edit_ParserDialog has
 * to set the caller's target, hook and limits before it loads or evaluates anything; Done writes
 * the combined text back to that target. Named equations come from the shared list
 * EquationsHandle_Parser and go back to it.
 */
#include "ParserDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Buffer.h"
#include "BufferText.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "ModDialogTools.h"
#include "OpenSet.h"
#include "ScrapUtil.h"
#include "SettingsRecord.h"
#include "LongMath.h"
#include "ModDialogUt.h"
#include "ParserProcs.h"
#include "Strings.h"
#include "TermIO.h"
#include "WindowsHooks.h"

namespace {

// Records an error in the state without stopping anything; callers return false themselves. Piece
// -1 means that no single piece is to blame, and a negative position becomes 0 so that it can
// serve as a highlight start.
void Mark(PiecewiseEquation& eq, int32_t piece, int32_t position, std::string_view text) {
  Assign_Strings(eq.ErrorText, text);
  eq.ErrorPiece = piece;
  eq.ErrorPosition = std::max<int32_t>(position, 0);
}

void ClearMarks(PiecewiseEquation& eq) {
  eq.ErrorText[0] = '\0';
  eq.ErrorPiece = -1;
  eq.ErrorPosition = 0;
}

// Piece k := text[from, to), trimmed.
void TakePiece(PiecewiseEquation& eq, int32_t k, const char* text, int32_t from, int32_t to) {
  char* piece = eq.Pieces[k];
  // Text longer than PieceHigh_ParserDialog is cut here without an error. The clamp leaves room
  // for the terminator at piece[n], so a piece buffer needs PieceHigh_ParserDialog + 1 characters.
  const int32_t n = std::clamp<int32_t>(to - from, 0, PieceHigh_ParserDialog);
  std::memcpy(piece, text + from, size_t(n));
  piece[n] = '\0';
  Trim_ParserProcs(piece, PieceHigh_ParserDialog);
}

// One formula into result; on failure the piece is marked where the parser stopped.
bool EvaluatePiece(PiecewiseEquation& eq, int32_t k, ParserExtensionProc hook,
                   ParserExtensionArgs& context) {
  // An empty piece counts as 0 and succeeds without calling the parser, so unused ranges don't
  // fail when all equations are evaluated.
  if (eq.Pieces[k][0] == '\0') {
    eq.Results[k] = 0;
    return true;
  }
  char error[128] = {};
  int32_t position = 0;
  double value = 0;
  if (!StringToReal_Parser(eq.Pieces[k], PieceHigh_ParserDialog, value, error, 127, position,
                           hook ? hook : EmptyExtensionProc_Parser, &context)) {
    // The value is stored on failure too, so the result field shows whatever the parser left in
    // it.
    eq.Results[k] = value;
    Mark(eq, k, position, error);
    return false;
  }
  eq.Results[k] = value;
  return true;
}

}  // namespace

// Cuts the text at '{' and '}' by turns: even pieces are equations, odd pieces the upper bounds
// between them. "x {5} 2; @f" gives piece 0 "x", piece 1 "5", piece 2 "2" and the comment "; @f".
// Pieces and results are cleared first, so an empty or null text leaves ten empty pieces and
// succeeds. Marks from an earlier call are not cleared here; Combine does that.
bool Split_ParserDialog(PiecewiseEquation& eq, const char* text, int high) {
  for (int32_t k = 0; k < 10; ++k) {
    eq.Pieces[k][0] = '\0';
    eq.Results[k] = 0;
  }
  eq.Comment[0] = '\0';
  const int32_t length = text ? Length_Strings(text, high) : 0;
  int32_t at = 0;
  for (int32_t k = 0; k < 10; ++k) {
    // An even piece ends at the brace that opens its bound, an odd one at the brace that closes
    // it.
    const char delimiter = k % 2 == 0 ? '{' : '}';
    int32_t c = at;
    while (c < length && text[c] != delimiter) ++c;
    if (c < length) {
      TakePiece(eq, k, text, at, c);
      at = c + 1;
      continue;
    }
    // With no further delimiter this is the last piece, and it ends at the first ';' or at the end
    // of the text.
    int32_t d = at;
    while (d < length && text[d] != ';') ++d;
    if (d < length) {
      const int32_t n = std::min<int32_t>(length - d, PieceHigh_ParserDialog);
      // The copy starts at the ';' itself, so Combine can append the comment as it stands, without
      // adding a separator.
      std::memcpy(eq.Comment, text + d, size_t(n));
      eq.Comment[n] = '\0';
    }
    TakePiece(eq, k, text, at, d);
    return true;
  }
  // Reached when all ten passes found their delimiter, that is, when a fifth bound was opened and
  // closed. The first four bounds separate the five equations that can be held.
  Mark(eq, -1, 0, "## Error in Parser: too many ranges! ## ");
  return false;
}

// Joins the pieces back into one text, each bound written as " {bound} ", and checks their order
// on the way. Old marks are cleared first, so after the call ErrorText speaks of this run.
// eq.Combined is assigned at the very end, which means that a failure leaves the earlier combined
// text in place.
bool Combine_ParserDialog(PiecewiseEquation& eq, int32_t maxLength) {
  ClearMarks(eq);
  std::string combined;
  int32_t total = 0;
  bool emptyBound = false;
  auto tooLong = [&](int32_t k, int32_t length) {
    // total - maxLength is the overrun, so the position is the first character of the piece that
    // no longer fits. A first piece of 12 characters with a limit of 10 is marked at 12 - (12 -
    // 10) = 10.
    Mark(eq, k, std::max<int32_t>(0, length - (total - maxLength)), "Input string too long");
    return false;
  };
  for (int32_t k = 0; k <= 8; k += 2) {
    char* piece = eq.Pieces[k];
    char* bound = eq.Pieces[k + 1];
    Trim_ParserProcs(piece, PieceHigh_ParserDialog);
    Trim_ParserProcs(bound, PieceHigh_ParserDialog);
    const auto pieceLength = int32_t(std::strlen(piece));
    const auto boundLength = int32_t(std::strlen(bound));
    if (pieceLength > 0) {
      // An equation without a bound is open-ended and must be the last one; anything after it
      // could not be reached.
      if (emptyBound) {
        Mark(eq, k, 0, "An empty range string precedes equation string");
        return false;
      }
      combined += piece;
      total += pieceLength;
      if (total > maxLength) return tooLong(k, pieceLength);
      if (boundLength > 0) {
        combined += " {";
        combined += bound;
        combined += "} ";
        // The 4 counts the characters of " {" and "} ". The comment is appended later and is not
        // counted against maxLength.
        total += boundLength + 4;
        if (total > maxLength) return tooLong(k + 1, boundLength);
      } else {
        emptyBound = true;
      }
    } else if (boundLength > 0) {
      Mark(eq, k + 1, 0, "A range string must have a valid equation string");
      return false;
    }
  }
  combined += eq.Comment;
  Assign_Strings(eq.Combined, combined);
  return true;
}

// Finds the range by comparing RangeX with bounds 1, 3, 5 and 7 in turn; a bound belongs to the
// range on its left. For "a {5} b {10} c", RangeX 5 picks a, 7 picks b, and 12 reaches the empty
// third bound and picks c. With all set, each bound and equation is evaluated for display;
// otherwise evaluation stops at the bound that decides and runs just the chosen equation, so
// errors in other pieces go unreported. TotalResult changes only on success.
bool Evaluate_ParserDialog(PiecewiseEquation& eq, ParserExtensionProc hook,
                           ParserExtensionArgs& context, int32_t maxLength, bool all) {
  if (!Combine_ParserDialog(eq, maxLength)) return false;
  // Range 5 has no bound of its own among those tested, so it is the choice when RangeX lies above
  // all four bounds.
  int32_t selected = 5;
  bool found = false;
  // The flag is off while bounds are evaluated and on for the equations, since the bounds decide
  // which equation applies to RangeX.
  context.XAllowed = false;
  for (int32_t j = 1; j <= 4; ++j) {
    const int32_t k = 2 * j - 1;
    if (eq.Pieces[k][0] != '\0') {
      if (!EvaluatePiece(eq, k, hook, context)) return false;
      if (context.RangeX <= eq.Results[k] && !found) {
        selected = j;
        found = true;
        if (!all) break;
      }
    } else {
      eq.Results[k] = 0;
      // A missing bound leaves its range open upwards, so it takes any RangeX that the earlier
      // bounds did not.
      if (!found) {
        selected = j;
        found = true;
        if (!all) break;
      }
    }
  }
  context.XAllowed = true;
  // Range 1 maps to piece 0, range 2 to piece 2, and so on up to range 5 and piece 8.
  const int32_t chosen = 2 * (selected - 1);
  if (all) {
    for (int32_t k = 0; k <= 8; k += 2)
      if (!EvaluatePiece(eq, k, hook, context)) return false;
  } else if (!EvaluatePiece(eq, chosen, hook, context)) {
    return false;
  }
  eq.TotalResult = eq.Results[chosen];
  return true;
}

// Reads the equation name that follows the first '@' in the comment, up to a blank, tab, ';' or 80
// characters: "; @gauss peak" gives "gauss". Returns false, with name untouched, when there is no
// '@'; an '@' with nothing after it gives true and an empty name.
bool CommentName_ParserDialog(const PiecewiseEquation& eq, char* name, int high) {
  const char* at = std::strchr(eq.Comment, '@');
  if (at == nullptr) return false;
  ++at;
  int32_t n = 0;
  while (at[n] != '\0' && at[n] != '\t' && at[n] != ' ' && at[n] != ';' && n < 80) ++n;
  Assign_Strings(name, high, std::string_view(at, size_t(n)));
  return true;
}

// Rewrites entries 2 to 32 in place; entry 1 holds the list's heading. They are all set to "n.a."
// first, so names from a longer earlier list don't linger. Lines that start with '@' supply the
// names, and after 31 of them the rest are not listed.
void FillNamesList_ParserDialog(DialogRecord* dialog, int32_t item) {
  for (int32_t e = 2; e <= 32; ++e) ChangeListText_ModDialogUt(dialog, item, e, "n.a.");
  if (EquationsHandle_Parser == nullptr) return;
  const int32_t lines = RecordCount_BufferText(EquationsHandle_Parser);
  int32_t entry = 2;
  for (int32_t n = 1; n <= lines && entry <= 32; ++n) {
    char line[82] = {};
    Get_BufferText(EquationsHandle_Parser, n, line, 81);
    if (line[0] != '@') continue;
    int32_t end = 1;
    while (line[end] != '\0' && line[end] != ' ' && line[end] != '\t' && line[end] != ';') ++end;
    line[end] = '\0';
    ChangeListText_ModDialogUt(dialog, item, entry++, line + 1, end - 1);
  }
}

namespace qm {
namespace {
// The default load hook reads no file: it reports whether a list is already in memory, so lookups
// work on that list until other hooks are installed.
bool ListInMemory() { return EquationsHandle_Parser != nullptr; }
bool NoSave() { return false; }
}  // namespace
EquationsFileHooks EquationsFile = {ListInMemory, NoSave};
void ResetEquationsFile() { EquationsFile = {ListInMemory, NoSave}; }
}  // namespace qm

// Evaluates a formula without the window. On success text is replaced by the combined form with
// trimmed pieces, and error is cleared. On failure text stays as it was; result is left alone if
// the split fails, but becomes NaN if the evaluation does, because TotalResult was preset to NaN.
bool ParseString_ParserDialog(char* text, int high, char* error, int errorHigh, double& result,
                              ParserExtensionProc hook, ParserExtensionArgs& context) {
  // Its own state: an evaluation for another module never replaces what an open editor shows.
  static PiecewiseEquation eq;
  eq.TotalResult = NaN_LongMath;
  if (!Split_ParserDialog(eq, text, high)) {
    Assign_Strings(error, errorHigh, std::string_view(eq.ErrorText));
    WriteAlertLine_TermIO(std::string_view(eq.ErrorText));
    return false;
  }
  // ErrorText carries the outcome: Combine clears it at the start of the run, and a failing step
  // marks it.
  Evaluate_ParserDialog(eq, hook, context, std::min(high, PieceHigh_ParserDialog), false);
  result = eq.TotalResult;
  if (eq.ErrorText[0] != '\0') {
    Assign_Strings(error, errorHigh, std::string_view(eq.ErrorText));
    return false;
  }
  Assign_Strings(text, high, std::string_view(eq.Combined));
  Clear_Strings(error, errorHigh);
  return true;
}

DialogRecord Dialog_ParserDialog = {};

namespace {

using namespace qm::parser_dialog;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int16_t kItems = 40;
// The largest double and the largest float: result fields take the full double range, while the X
// field is held to the float range.
constexpr double kMaxLongReal = 1.7976931348623157e308;
constexpr double kMaxReal = 3.402823466385288e38;
const RGBColor kRed = {0xFFFF, 0, 0};

DialogItem* Items_1[kItems + 1] = {};
// The editor's live state. FillProcs_41 binds the window's fields straight to its pieces, results
// and error text, so typing changes it without a copying step.
PiecewiseEquation Equation_2{};
char Title_3[128] = {};
bool RangeLayout_4 = false;
ParserExtensionArgs Context_5{};
// The caller's parameter list. When it is not empty, equations are looked up and stored together
// with their parameters, and a lookup may replace it.
char Params_6[PieceHigh_ParserDialog + 1] = {};
// The caller's buffer, written by Done_22. It must stay valid for as long as the editor may still
// be finished with Done.
char* Target_7 = nullptr;
int32_t MaxLength_8 = 0;
DialogProc Done_9 = NoProc_ModDialogUt;
ParserExtensionProc Hook_10 = EmptyExtensionProc_Parser;
char EquationName_11[81] = {};
int16_t Height_12 = 128;
// The size the items were last laid out for; Resize_35 moves them by the difference from it.
int32_t Width_13 = 0, LaidHeight_14 = 0;
uint8_t SelectChoice_15 = 0;

DialogRecord* D() { return &Dialog_ParserDialog; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
bool Shown() { return D()->Open && D()->Shown; }
void Redraw() {
  if (Shown()) Update_ModDialog(D());
}

// Forgets the caller's buffer, callbacks and context, so that nothing from one edit carries over
// into the next.
void ResetProcs_16() {
  Done_9 = NoProc_ModDialogUt;
  Hook_10 = EmptyExtensionProc_Parser;
  Target_7 = nullptr;
  MaxLength_8 = 0;
  InitExtensionArgs_ParserProcs(Context_5);
}

// Clears the marks in the state and, if the window is open, their traces in it: highlights off,
// error field hidden, Done enabled again. The items are tested for null because the single-formula
// layout fills just the first equation's fields.
void ClearMarks_17() {
  Equation_2.ErrorText[0] = '\0';
  Equation_2.ErrorPiece = -1;
  Equation_2.ErrorPosition = 0;
  if (!D()->Open) return;
  for (int32_t k = 0; k <= 8; ++k)
    if (DialogItem* f = Item(kString0 + k)) f->HighlightStart = f->HighlightEnd = -1;
  if (DialogItem* e = Item(kError)) e->Visible = false;
  if (DialogItem* d = Item(kDone)) d->Enabled = true;
}

// Shows what the piecewise state holds as marked: the Error field, Done disabled and the span
// of the piece from the error on.
void ShowMarks_18() {
  if (!D()->Open || Equation_2.ErrorText[0] == '\0') return;
  if (DialogItem* e = Item(kError)) e->Visible = true;
  if (DialogItem* d = Item(kDone)) d->Enabled = false;
  // A piece of -1 shows the error text alone, without a highlight in a field.
  const int32_t k = Equation_2.ErrorPiece;
  if (k >= 0 && k <= 8)
    if (DialogItem* f = Item(kString0 + k); f != nullptr && f->Kind == kEditTextItem) {
      f->HighlightStart = int16_t(Equation_2.ErrorPosition);
      f->HighlightEnd = int16_t(Length_Strings(Equation_2.Pieces[k], PieceHigh_ParserDialog) + 1);
    }
}

// Brings marks and results up to date with the pieces. Clearing comes first so that Done is
// enabled again when the error is gone; evaluating all pieces fills each result field, not just
// the chosen one.
void EvaluateAll_19() {
  ClearMarks_17();
  Evaluate_ParserDialog(Equation_2, Hook_10, Context_5, MaxLength_8, true);
  ShowMarks_18();
}

void UpdateWindow_20() {
  if (!Shown()) return;
  FillNamesList_ParserDialog(D(), kSelect);
  const bool list = EquationsHandle_Parser != nullptr;
  if (DialogItem* i = Item(kEquationName)) i->Enabled = list;
  if (DialogItem* i = Item(kSelect)) i->Enabled = list;
  // Saving needs both a list to save into and a name to save under.
  if (DialogItem* i = Item(kSaveEquation)) i->Enabled = list && EquationName_11[0] != '\0';
  Update_ModDialog(D());
}

// Whether text ends with "; @" and the name already.
bool EndsWithName(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Looks up the equation named in EquationName_11 and loads it into the editor. An empty name just
// refreshes the window, and a failed lookup shows an alert and keeps the current pieces.
void LoadStored_21() {
  if (EquationName_11[0] == '\0') {
    UpdateWindow_20();
    return;
  }
  const std::string key = "@" + std::string(EquationName_11);
  char text[PieceHigh_ParserDialog + 1] = {};
  char params[PieceHigh_ParserDialog + 1] = {};
  int32_t found = 0;
  if (EquationsHandle_Parser != nullptr && qm::EquationsFile.load()) {
    if (Params_6[0] != '\0') {
      found = FindEquationAndParams_Parser(key.c_str(), int(key.size()) - 1, text,
                                           PieceHigh_ParserDialog, params,
                                           PieceHigh_ParserDialog);
      // Without a stored parameter line the caller's list stays.
      if (found > 0 && params[0] != '\0') Assign_Strings(Params_6, std::string_view(params));
    } else {
      found = FindEquation_Parser(key.c_str(), int(key.size()) - 1, text,
                                  PieceHigh_ParserDialog);
    }
  }
  if (found > 0) {
    Equation_2.TotalResult = NaN_LongMath;
    // The comment names the equation once: a text saved with its name keeps it as it is.
    std::string combined(text);
    const std::string suffix = "; " + key;
    // A stored "x^2" loaded as "sq" becomes "x^2; @sq". Once saved in that form it ends with the
    // suffix, so loading it again adds nothing.
    if (!EndsWithName(combined, suffix)) combined += suffix;
    Assign_Strings(Equation_2.Combined, combined);
    ClearMarks_17();
    // Split reads from Combined while filling the pieces and the comment of the same state; that
    // works because it does not write to Combined.
    if (Split_ParserDialog(Equation_2, Equation_2.Combined, PieceHigh_ParserDialog)) {
      for (double& r : Equation_2.Results) r = 0;
      Evaluate_ParserDialog(Equation_2, Hook_10, Context_5, MaxLength_8, true);
      ShowMarks_18();
    } else {
      WriteAlertLine_TermIO(std::string_view(Equation_2.ErrorText));
    }
  } else {
    OK_Alert("Equation not found: \"" + key + "\"");
  }
  UpdateWindow_20();
}

// Ends the edit if the formula evaluates without error; otherwise the window stays open with the
// error marked and the target is not written.
void Done_22() {
  EvaluateAll_19();
  if (Equation_2.ErrorText[0] != '\0') {
    Redraw();
    return;
  }
  if (Target_7 != nullptr)
    Assign_Strings(Target_7, MaxLength_8, std::string_view(Equation_2.Combined));
  // Set before the callback runs, so the callback can read the outcome and the text already in the
  // target.
  D()->ModalDone = true;
  D()->ModalAborted = false;
  const DialogProc done = Done_9;
  if (done != nullptr) done();
  // The callback can clear ModalDone to keep the editor open; the target and hooks must then stay
  // in place, so they are dropped only when the flag is still set.
  if (D()->ModalDone) {
    ResetProcs_16();
    Hide_ModDialog(D());
  }
}

// Neither writes the target nor calls the done callback. The edited pieces remain in Equation_2
// until another text is loaded.
void Cancel_23() {
  D()->ModalDone = true;
  D()->ModalAborted = true;
  Hide_ModDialog(D());
}

// Runs when a piece has been entered. The piece is tried alone first, so a mistake in it is the
// one marked, even if an earlier piece is faulty too; if it parses, the whole formula is
// evaluated.
void PieceEntered_24() {
  const int32_t item = GetActiveItem_ModDialog(D());
  const int32_t k = item - kString0;
  if (k < 0 || k > 8) return;
  // The same rule as in Evaluate_ParserDialog: on for equations (even k), off for bounds (odd k).
  Context_5.XAllowed = k % 2 == 0;
  ClearMarks_17();
  char error[128] = {};
  int32_t position = 0;
  double value = 0;
  const bool ok = StringToReal_Parser(Equation_2.Pieces[k], PieceHigh_ParserDialog, value, error,
                                      127, position, Hook_10, &Context_5);
  Equation_2.Results[k] = value;
  if (ok) {
    // Evaluation stops at the first error, so results it doesn't reach show 0 and not a value from
    // before the change.
    for (double& r : Equation_2.Results) r = 0;
    EvaluateAll_19();
  } else {
    Assign_Strings(Equation_2.ErrorText, std::string_view(error));
    Equation_2.ErrorPiece = k;
    Equation_2.ErrorPosition = position;
    ShowMarks_18();
  }
  Redraw();
}

void XChanged_25() {
  for (double& r : Equation_2.Results) r = 0;
  EvaluateAll_19();
  Redraw();
}

void Help_26() {
  WriteHelp_ParserProcs(Title_3, Context_5.TraceMode, Context_5.AmplMode);
}

void LoadFile_27() {
  ClearMarks_17();
  if (SelectFile_FileIO(Settings_Setup.EquationsFile, "Equations file", ".txt", 1, true) &&
      qm::EquationsFile.load())
    UpdateWindow_20();
}

void SaveFile_28() {
  ClearMarks_17();
  if (!SelectFile_FileIO(Settings_Setup.EquationsFile, "Equations file", ".txt", 0, true,
                         &qm::kEquationsWriter))
    return;
  // Without a list in memory an empty one is created, so that there is something to save and the
  // name fields become enabled.
  if (EquationsHandle_Parser == nullptr) {
    EquationsHandle_Parser = Create_Buffer("ParserEquations", 3);
    if (EquationsHandle_Parser == nullptr) {
      OK_Alert("Save Equations: buffer allocation error.");
      return;
    }
  }
  qm::EquationsFile.save();
  UpdateWindow_20();
}

// Stores the formula under its name. It is combined but not evaluated, so the order of pieces and
// the length are checked while the parser's verdict is not. An existing entry is replaced;
// otherwise the user is asked before a new one is appended.
void SaveEquation_29() {
  if (EquationName_11[0] == '\0') return;
  // With no target MaxLength_8 is 0, which would reject any non-empty piece, so the general limit
  // is used.
  if (!Combine_ParserDialog(Equation_2, MaxLength_8 > 0 ? MaxLength_8 : PieceHigh_ParserDialog)) {
    ShowMarks_18();
    Redraw();
    return;
  }
  const std::string key = "@" + std::string(EquationName_11);
  // These high values are the index of the last character, not the length: "@sq" gives 2.
  const int keyHigh = int(key.size()) - 1;
  const char* text = Equation_2.Combined;
  const int textHigh = Length_Strings(text, PieceHigh_ParserDialog) - 1;
  const int paramsHigh = Length_Strings(Params_6) - 1;
  const bool withParams = Params_6[0] != '\0';
  bool stored = (withParams ? ReplaceEquationAndParams_Parser(key.c_str(), keyHigh, text, textHigh,
                                                              Params_6, paramsHigh)
                            : ReplaceEquation_Parser(key.c_str(), keyHigh, text, textHigh)) > 0;
  if (!stored && EquationsHandle_Parser != nullptr &&
      YesNo_Alert("Equation not found. Save as new entry?", true)) {
    if (withParams)
      AppendEquationAndParams_Parser(key.c_str(), keyHigh, text, textHigh, Params_6, paramsHigh);
    else
      AppendEquation_Parser(key.c_str(), keyHigh, text, textHigh);
    stored = true;
    // The new name has to appear in the list before the user can select it.
    FillNamesList_ParserDialog(D(), kSelect);
  }
  if (stored) qm::EquationsFile.save();
  ClearMarks_17();
  UpdateWindow_20();
}

void Select_30() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  // The list stores a choice counted from 0, while its entries count from 1. Entry 1 is the
  // heading, so picking the first name stores 1 and gives entry 2.
  const int32_t entry = int32_t(SelectChoice_15) + 1;
  // Resetting the choice makes the list show its heading again and lets the same name be picked
  // twice in a row.
  SelectChoice_15 = 0;
  if (EquationsHandle_Parser != nullptr && entry > 1) {
    char text[81] = {};
    GetListText_ModDialogUt(D(), kSelect, entry, text);
    // Filler entries are no equations, so they must not reach the name field or start a lookup.
    if (!EqualCap_Strings(text, "n.a.")) {
      Assign_Strings(EquationName_11, std::string_view(text));
      LoadStored_21();
    }
  }
  if (Shown()) UpdateItem_ModDialog(D(), kSelect);
}

// Waits for the selection to finish, so a half-typed name does not raise the "not found" alert.
void NameEntered_31() {
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  Trim_ParserProcs(EquationName_11);
  LoadStored_21();
}

void Copy_32() {
  if (OptionCopyDialog_CopyToClipboard()) return;
  BufferHandle paste = Create_Buffer("Edit.Paste", 3);
  if (paste == nullptr) {
    WriteAlertLine_TermIO("Could not create paste buffer.");
    return;
  }
  // Evaluating first rebuilds Combined from the pieces as they are now; the error, if there is
  // one, is added after " => ".
  EvaluateAll_19();
  std::string line(Equation_2.Combined);
  if (Equation_2.ErrorText[0] != '\0') line += " => " + std::string(Equation_2.ErrorText);
  Append_BufferText(paste, line.c_str(), int(line.size()) - 1);
  PutPasteBuffer_ScrapUtil();
  Redraw();
}

// Takes the first line of the clipboard text and ignores the others; an empty clipboard leaves the
// formula unchanged.
void Paste_33() {
  BufferHandle paste = GetPasteBuffer_ScrapUtil();
  if (paste == nullptr || RecordCount_BufferText(paste) < 1) return;
  char line[PieceHigh_ParserDialog + 1] = {};
  Get_BufferText(paste, 1, line, PieceHigh_ParserDialog);
  Split_ParserDialog(Equation_2, line, PieceHigh_ParserDialog);
  EvaluateAll_19();
  Redraw();
}

void SetErrorColours_34() {
  for (int32_t k = 0; k <= 8; ++k)
    if (DialogItem* f = Item(kString0 + k)) f->KindPart.AltColor = kRed;
  if (DialogItem* e = Item(kError)) e->Background = kRed;
}

void Resize_35(int32_t item) {
  if (item != 0 || D()->Iconized) return;
  ClearMarks_17();
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(D(), top, left, height, width);
  // Widening the window from 560 to 600 gives dW = 40: the edit fields grow by 40, while the
  // result fields, Done and Cancel move right by 40. The stored size must be updated after this,
  // or the next resize would apply the same shift again.
  const auto dW = int16_t(width - Width_13), dH = int16_t(height - LaidHeight_14);
  Width_13 = width;
  LaidHeight_14 = height;
  for (int32_t k = 0; k <= 8; ++k) {
    if (DialogItem* f = Item(kString0 + k); f != nullptr && f->Kind == kEditTextItem)
      f->ItemRect.right = int16_t(f->ItemRect.right + dW);
    if (DialogItem* r = Item(kResult0 + k); r != nullptr && r->Kind == kFramedNumberItem)
      RepositionItem_ModDialogUt(D(), kResult0 + k, dW, 0);
  }
  RepositionItem_ModDialogUt(D(), kResults, dW, 0);
  RepositionItem_ModDialogUt(D(), kDone, dW, dH);
  RepositionItem_ModDialogUt(D(), kCancel, dW, dH);
  Update_ModDialog(D());
}

// Copy and paste are directed to this window when it becomes active, and the names are read again
// because the list is shared and may have changed meanwhile.
void Activate_36() {
  SetCopyPasteProcs_CopyToClipboard(true, Copy_32, true, Paste_33);
  UpdateWindow_20();
}

bool Close_37(int32_t) {
  Cancel_23();
  return true;
}

// Message 2 sets the colours again through SetErrorColours_34, so the error red survives a colour
// change. Other numbers and a closed window are accepted without effect.
bool Broadcast_38(int32_t message) {
  if (!D()->Open) return true;
  switch (message) {
    case 1: Update_ModDialog(D()); break;
    case 2:
      SetColors_DialogUt(D(), SetErrorColours_34);
      Update_ModDialog(D());
      break;
    case 3:
      SetFont_DialogUt(D(), nullptr);
      Update_ModDialog(D());
      break;
    default: break;
  }
  return true;
}

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int32_t left, int32_t bottom, int32_t width) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), int16_t(left),
                            int16_t(bottom), int16_t(width), 18);
}

void Number(int32_t item, double limit) {
  FillDragField_ModDialogUt(D(), item, "", 3, kLongRealValue, 8, 9, 0, -limit, limit, 1, false,
                            0);
}

// The bottom of piece k's row: from 48 in steps of 20 and 24 by turns.
int32_t RowOf(int32_t k) { return 48 + 44 * (k / 2) + (k % 2 == 1 ? 20 : 0); }

// Lays out the items from the stored width and Height_12, so both must be set beforehand.
// Positions taken from w follow the right edge and those from h the bottom.
void FillDialog_39() {
  const int32_t w = Settings_Setup.ParserWidth, h = Height_12;
  Fill(kDone, kButtonItem, "Done", kMacro, "Done", w - 88, h - 8, 64);
  Fill(kCancel, kButtonItem, "Cancel", kMacro, "Cancel", w - 164, h - 8, 64);
  Fill(kSelect, kListItem, "Select", kMacro, "", 193, h - 34, 88);
  Fill(kEquationName, kEditTextItem, "EquationName", kMacro, "", 69, h - 34, 116);
  Fill(kEquationNameH, kTextItem, "EquationNameH", kNoMacro, "Equation", 5, h - 34, 64);
  Fill(kSaveEquation, kButtonItem, "SaveEquation", kMacro, "Save Equation", 291, h - 34, 80);
  Fill(kLoad, kButtonItem, "Load", kMacro, "LOAD", 55, h - 8, 64);
  Fill(kSave, kButtonItem, "Save", kMacro, "SAVE", 127, h - 8, 64);
  Fill(kHelp, kButtonItem, "Help", kMacro, "?", 5, h - 8, 32);
  // The single-formula layout has just piece 0. FillProcs_41 uses the same limit, so that it binds
  // only fields created here.
  const int32_t last = RangeLayout_4 ? 8 : 0;
  for (int32_t k = 0; k <= last; ++k) {
    const bool bound = k % 2 == 1;
    Fill(kString0 + k, kEditTextItem, "String" + std::to_string(k), kMacro, "", bound ? 45 : 5,
         RowOf(k), bound ? w - 121 : w - 81);
    Fill(kResult0 + k, kFramedNumberItem, "Result" + std::to_string(k), kNoMacro, "", w - 74,
         RowOf(k), 64);
    Number(kResult0 + k, kMaxLongReal);
    if (bound) {
      const int32_t j = (k + 1) / 2;
      Fill(30 + j, kTextItem, "RangeH" + std::to_string(j), kNoMacro, "   <=", 5, RowOf(k), 40);
    }
  }
  // One step of 24 below the last row: 224 + 24 with ranges, 48 + 24 without.
  Fill(kError, kFramedTextItem, "Error", kNoMacro, "", 5, RangeLayout_4 ? 248 : 72, w - 81);
  if (RangeLayout_4) {
    Fill(kX, kDragItem, "X", kMacro, "", 38, 24, 64);
    FillDragField_ModDialogUt(D(), kX, "", 3, kLongRealValue, 8, 9, 1, -kMaxReal, kMaxReal, 1,
                              true, 0);
    Fill(kXH, kTextItem, "XH", kNoMacro, "X:  ", 5, 24, 32);
    Fill(kTotResult, kFramedNumberItem, "TotResult", kNoMacro, "", 186, 24, 64);
    Number(kTotResult, kMaxLongReal);
    Fill(kTotResultH, kTextItem, "TotResultH", kNoMacro, "Total Result:  ", 109, 24, 80);
  }
  Fill(kResults, kTextItem, "Results", kNoMacro, "Results:", w - 74, 30, 64);
  SetColors_DialogUt(D(), SetErrorColours_34);
}

void CreateLists_40() {
  CreateMenuList_ModDialogUt(D(), kSelect, "");
  AddListItem_ModDialogUt(D(), kSelect, "Select Equation");
  // Creates the 31 places that FillNamesList_ParserDialog later overwrites; the two ranges must
  // agree.
  for (int32_t e = 2; e <= 32; ++e) AddListItem_ModDialogUt(D(), kSelect, "n.a.");
}

void Bind(int32_t item, void* variable, DialogProc execute) {
  FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

void FillProcs_41() {
  Bind(kDone, nullptr, Done_22);
  Bind(kCancel, nullptr, Cancel_23);
  Bind(kSelect, &SelectChoice_15, Select_30);
  FillEdittextField_ModDialogUt(D(), kEquationName, EquationName_11, 80);
  Bind(kEquationName, EquationName_11, NameEntered_31);
  Bind(kSaveEquation, nullptr, SaveEquation_29);
  Bind(kLoad, nullptr, LoadFile_27);
  Bind(kSave, nullptr, SaveFile_28);
  Bind(kHelp, nullptr, Help_26);
  const int32_t last = RangeLayout_4 ? 8 : 0;
  for (int32_t k = 0; k <= last; ++k) {
    FillEdittextField_ModDialogUt(D(), kString0 + k, Equation_2.Pieces[k],
                                  PieceHigh_ParserDialog);
    Bind(kString0 + k, Equation_2.Pieces[k], PieceEntered_24);
    Bind(kResult0 + k, &Equation_2.Results[k], nullptr);
  }
  FillEdittextField_ModDialogUt(D(), kError, Equation_2.ErrorText, 127);
  Bind(kError, Equation_2.ErrorText, nullptr);
  if (RangeLayout_4) {
    Bind(kX, &Context_5.RangeX, XChanged_25);
    Bind(kTotResult, &Equation_2.TotalResult, nullptr);
  }
  // Return (13) triggers Done and Escape (27) Cancel.
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, true, true);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, true, true);
  // Procedures this window does not replace are passed back as they are, since the call sets the
  // whole group.
  SetProcs_ModDialog(D(), D()->Procs.Help, Resize_35, Activate_36, D()->Procs.Deactivate,
                     D()->Procs.BeforeEvent, D()->Procs.NotProcessed, D()->Procs.AfterEvent,
                     D()->Procs.PrepareUpdate, Close_37, Broadcast_38, D()->Procs.ExecuteCheck);
}

}  // namespace

void InitModule_ParserDialog() {
  RangeLayout_4 = false;
  Equation_2.Combined[0] = '\0';
  Equation_2.ErrorText[0] = '\0';
  Equation_2.ErrorPiece = -1;
  EquationName_11[0] = '\0';
  Params_6[0] = '\0';
  Title_3[0] = '\0';
  SelectChoice_15 = 0;
  Height_12 = 128;
  ResetProcs_16();
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : Items_1) i = nullptr;
  qm::InstallFormulaHooks();
}

void Shutdown_ParserDialog() { Shutdown_ModDialog(D()); }

// Builds the window for the layout in RangeLayout_4 and does nothing if it is already open.
// Positions and widths of 0 or less in the settings get defaults, which are kept there. A failed
// set-up is shut down again, so no half-built window remains.
bool InitDialog_ParserDialog() {
  if (D()->Open) return true;
  SettingsRecord& s = Settings_Setup;
  if (s.ParserLeft <= 0) s.ParserLeft = 100;
  if (s.ParserTop <= 0) s.ParserTop = 80;
  if (s.ParserWidth <= 0) s.ParserWidth = 560;
  Height_12 = RangeLayout_4 ? 306 : 128;
  ClearRecord_ModDialogUt(D());
  if (!InitializeRecord_ModDialogUt(D(), Items_1, true, false, "Equation Editor", "Equation",
                                    s.DialogFont, s.DialogFontSize, kItems, s.ParserLeft,
                                    int16_t(s.ParserTop + Height_12), s.ParserWidth, Height_12,
                                    0) ||
      !Initialize_ModDialog(D(), 0, FillDialog_39, CreateLists_40, true, true, false, false,
                            false, "Equation")) {
    Shutdown_ModDialog(D());
    return false;
  }
  int32_t top = 0, left = 0;
  // Records the size actually obtained, as the starting point for the differences in Resize_35.
  GetWindowPos_ModDialog(D(), top, left, LaidHeight_14, Width_13);
  DialogRecord* const previous = DialogPtr_ModDialog;
  // The current-dialog pointer names this window while its items are bound and is then put back,
  // so the caller's dialog stays current.
  DialogPtr_ModDialog = D();
  FillProcs_41();
  DialogPtr_ModDialog = previous;
  StoreAndAlert_ModDialog(D(), "Equation");
  return true;
}

// Opens the editor on a caller's text. A target that starts with '@' names a stored equation to
// load; other text is split and evaluated as it stands. The function returns once the window is
// shown: the result arrives later, through target and the done callback.
void Edit_ParserDialog(const char* title, char* target, int targetHigh, const char* params,
                       double rangeX, bool traceVariables, double x, double y, double q,
                       double dt, int32_t index, bool amplitude, double ampl,
                       ParserExtensionProc hook, DialogProc done, bool rangeLayout) {
  Assign_Strings(Title_3, std::string_view(title ? title : ""));
  if (rangeLayout != RangeLayout_4) {
    // The two layouts hold different items, so a change of layout discards the window and lets
    // InitDialog_ParserDialog build a new one.
    Shutdown_ModDialog(D());
    RangeLayout_4 = rangeLayout;
  }
  // Must come before the context is filled, because it resets the context as well. If the set-up
  // below fails, no target or callback is left behind.
  ResetProcs_16();
  Context_5.RangeMode = RangeLayout_4;
  Context_5.XAllowed = false;
  Context_5.RangeX = rangeX;
  Context_5.TraceMode = traceVariables;
  Context_5.X = x;
  Context_5.Y = y;
  Context_5.Q = q;
  Context_5.Dt = dt;
  Context_5.Index = index;
  Context_5.AmplMode = amplitude;
  Context_5.Ampl = ampl;
  Assign_Strings(Params_6, std::string_view(params ? params : ""));
  MaxLength_8 = target != nullptr ? std::min(targetHigh, PieceHigh_ParserDialog) : 0;
  Height_12 = RangeLayout_4 ? 306 : 128;
  if (!InitDialog_ParserDialog()) {
    OK_Alert("ParserDialog: setup failed");
    return;
  }
  SetTitle_ModDialog(D(), Title_3, int(std::strlen(Title_3)) - 1);
  ClearMarks_17();
  Done_9 = done ? done : NoProc_ModDialogUt;
  // A null hook is replaced by the empty one, so later code can pass Hook_10 on without testing
  // it.
  Hook_10 = hook ? hook : EmptyExtensionProc_Parser;
  Target_7 = target;
  Equation_2.TotalResult = NaN_LongMath;
  const bool shown = BringToFront_ModDialog(D());
  if (target != nullptr && target[0] == '@') {
    Assign_Strings(EquationName_11, std::string_view(target + 1, strnlen(target + 1, 79)));
    LoadStored_21();
  } else {
    if (Split_ParserDialog(Equation_2, target ? target : "", targetHigh)) {
      EvaluateAll_19();
      char name[81] = {};
      if (CommentName_ParserDialog(Equation_2, name, 80))
        Assign_Strings(EquationName_11, std::string_view(name));
    } else {
      ShowMarks_18();
    }
  }
  UpdateWindow_20();
  if (!shown) OK_Alert("ParserDialog: BringToFront failed");
  Redraw();
}

void EditEquation_ParserDialog(char* text, int high, const char* title, bool traceVariables,
                               bool amplitude, void (*done)()) {
  Edit_ParserDialog(title, text, high, "", 0, traceVariables, 0, 0, 0, 0, -1, amplitude, 0,
                    ParserExtension_ParserProcs, done, false);
}

// Gives the list as it stands now, which may be the one stored with a loaded equation and not the
// one passed to Edit_ParserDialog.
void GetTargetParams_ParserDialog(char* params, int high) {
  Assign_Strings(params, high, std::string_view(Params_6));
}

// Hands out the live state, not a copy; changes made through it are not redrawn or evaluated by
// themselves.
PiecewiseEquation& qm::parser_dialog::Equation() { return Equation_2; }
char* qm::parser_dialog::EquationName() { return EquationName_11; }
ParserExtensionArgs& qm::parser_dialog::Context() { return Context_5; }
void qm::parser_dialog::Copy() { Copy_32(); }
void qm::parser_dialog::Paste() { Paste_33(); }
