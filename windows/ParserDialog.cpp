#include "ParserDialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "BufferText.h"
#include "LongMath.h"
#include "ModDialogUt.h"
#include "ParserProcs.h"
#include "Strings.h"
#include "TermIO.h"
#include "WindowsHooks.h"

namespace {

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
  const int32_t n = std::clamp<int32_t>(to - from, 0, PieceHigh_ParserDialog);
  std::memcpy(piece, text + from, size_t(n));
  piece[n] = '\0';
  Trim_ParserProcs(piece, PieceHigh_ParserDialog);
}

// One formula into result; on failure the piece is marked where the parser stopped.
bool EvaluatePiece(PiecewiseEquation& eq, int32_t k, ParserExtensionProc hook,
                   ParserExtensionArgs& context) {
  if (eq.Pieces[k][0] == '\0') {
    eq.Results[k] = 0;
    return true;
  }
  char error[128] = {};
  int32_t position = 0;
  double value = 0;
  if (!StringToReal_Parser(eq.Pieces[k], PieceHigh_ParserDialog, value, error, 127, position,
                           hook ? hook : EmptyExtensionProc_Parser, &context)) {
    eq.Results[k] = value;
    Mark(eq, k, position, error);
    return false;
  }
  eq.Results[k] = value;
  return true;
}

}  // namespace

bool Split_ParserDialog(PiecewiseEquation& eq, const char* text, int high) {
  for (int32_t k = 0; k < 10; ++k) {
    eq.Pieces[k][0] = '\0';
    eq.Results[k] = 0;
  }
  eq.Comment[0] = '\0';
  const int32_t length = text ? Length_Strings(text, high) : 0;
  int32_t at = 0;
  for (int32_t k = 0; k < 10; ++k) {
    const char delimiter = k % 2 == 0 ? '{' : '}';
    int32_t c = at;
    while (c < length && text[c] != delimiter) ++c;
    if (c < length) {
      TakePiece(eq, k, text, at, c);
      at = c + 1;
      continue;
    }
    int32_t d = at;
    while (d < length && text[d] != ';') ++d;
    if (d < length) {
      const int32_t n = std::min<int32_t>(length - d, PieceHigh_ParserDialog);
      std::memcpy(eq.Comment, text + d, size_t(n));
      eq.Comment[n] = '\0';
    }
    TakePiece(eq, k, text, at, d);
    return true;
  }
  Mark(eq, -1, 0, "## Error in Parser: too many ranges! ## ");
  return false;
}

bool Combine_ParserDialog(PiecewiseEquation& eq, int32_t maxLength) {
  ClearMarks(eq);
  std::string combined;
  int32_t total = 0;
  bool emptyBound = false;
  auto tooLong = [&](int32_t k, int32_t length) {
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

bool Evaluate_ParserDialog(PiecewiseEquation& eq, ParserExtensionProc hook,
                           ParserExtensionArgs& context, int32_t maxLength, bool all) {
  if (!Combine_ParserDialog(eq, maxLength)) return false;
  int32_t selected = 5;
  bool found = false;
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
      if (!found) {
        selected = j;
        found = true;
        if (!all) break;
      }
    }
  }
  context.XAllowed = true;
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

bool CommentName_ParserDialog(const PiecewiseEquation& eq, char* name, int high) {
  const char* at = std::strchr(eq.Comment, '@');
  if (at == nullptr) return false;
  ++at;
  int32_t n = 0;
  while (at[n] != '\0' && at[n] != '\t' && at[n] != ' ' && at[n] != ';' && n < 80) ++n;
  Assign_Strings(name, high, std::string_view(at, size_t(n)));
  return true;
}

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
bool ListInMemory() { return EquationsHandle_Parser != nullptr; }
bool NoSave() { return false; }
}  // namespace
EquationsFileHooks EquationsFile = {ListInMemory, NoSave};
void ResetEquationsFile() { EquationsFile = {ListInMemory, NoSave}; }
}  // namespace qm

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

// stub: until ParserDialog is built
DialogRecord Dialog_ParserDialog = {};

// stub: until ParserDialog is built
void InitModule_ParserDialog() { qm::InstallFormulaHooks(); }

// stub: until ParserDialog is built
void Shutdown_ParserDialog() {}

// stub: until ParserDialog is built
bool InitDialog_ParserDialog() {
  return true;
}

// stub: until ParserDialog is built
bool Edit_ParserDialog(char*, int, const char*, int, double&) { return false; }
