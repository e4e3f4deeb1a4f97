/*
 * Keeps one undo record for the editor and plays it back. The record is a kind, the buffer it
 * belongs to, a start position and the text saved in the named buffer Edit.Undo1. The Store calls
 * fill it before the text changes, because they copy from the current buffer and cursor.
 * DoUndo_EditUndo takes out what lies between the start and the cursor, reads the saved text in,
 * and keeps the removed text as the new record, so that a second undo reverses the first.
 */
#include "EditUndo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "BufferText.h"
#include "EditDisplay.h"
#include "EditMenus.h"
#include "EditState.h"
#include "EditUtility.h"
#include "ScrapUtil.h"

// The kind on record, numbered as in UndoText. Kinds 10 and 11 of the Store calls are directions
// of deletion and are filed here as 9.
uint8_t UndoMode_EditUndo = 0;
BufferHandle UndoOwner_EditUndo = nullptr;
int32_t UndoStartLine_EditUndo = 1;
int32_t UndoStartColumn_EditUndo = 1;

namespace {

constexpr uint8_t kText = 3;
constexpr char kUndo1[] = "Edit.Undo1";
constexpr char kUndo2[] = "Edit.Undo2";
constexpr char kPaste[] = "Edit.Paste";

using qm::editor::GetLine;
using qm::editor::PutLine;

const char* UndoText(uint8_t kind) {
  switch (kind) {
    case 1: return "Undo Typing";
    case 2: return "Undo Paste";
    case 3: return "Undo Copy";
    case 4: return "Undo Cut";
    case 5: return "Undo Clear";
    case 6: case 7: case 8: return "Undo Change Case";
    case 9: return "Undo Delete";
    case 12: return "Undo last Undo";
    default: return "Can't Undo";
  }
}

void SetMode_8(uint8_t kind) {
  // The menu text is sent just when the kind changes, so a run of typed characters does not set it
  // anew for each key.
  if (kind == UndoMode_EditUndo) return;
  const std::string text = UndoText(kind);
  SetUndoText_EditMenus(text.c_str(), int(text.size()) - 1);
  UndoMode_EditUndo = kind;
}

bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) {
  return l1 < l2 || (l1 == l2 && c1 < c2);
}

void SetStart(int32_t line, int32_t column) {
  UndoStartLine_EditUndo = line;
  UndoStartColumn_EditUndo = column;
}

// Renames a buffer that exists, replacing whatever held the new name.
void Move(const char* from, int fromHigh, const char* to, int toHigh) {
  BufferHandle source = Lookup_Buffer(from, fromHigh);
  // Without a source the target stays as it is; a caller that wants the old target gone in that
  // case must delete it first.
  if (source == nullptr) return;
  if (BufferHandle old = Lookup_Buffer(to, toHigh)) Delete_Buffer(old);
  Rename_Buffer(source, to, toHigh);
}
template <std::size_t N, std::size_t M> void Move(const char (&from)[N], const char (&to)[M]) {
  Move(from, int(N) - 1, to, int(M) - 1);
}

template <std::size_t N> void DeleteNamed(const char (&name)[N]) {
  if (BufferHandle b = Lookup_Buffer(name)) Delete_Buffer(b);
}

bool AppendLine(BufferHandle b, const std::string& line) {
  return AppendChars_BufferText(b, line.data(), int32_t(line.size()));
}

// The deletion store, continued when the last change was a deletion in this buffer, or made
// anew holding one empty line; nullptr when it cannot be made.
BufferHandle DeletionStore() {
  // Compares against the mode of the previous change, so callers must ask for the store before
  // they call SetMode_8(9). The other way round, text saved by typing would be taken for a
  // deletion to continue.
  BufferHandle store = Lookup_Buffer(kUndo1);
  if (UndoMode_EditUndo == 9 && UndoOwner_EditUndo == EditBuffer_EditState && store != nullptr)
    return store;
  store = Create_Buffer(kUndo1, kText);
  if (store == nullptr) return nullptr;
  // The empty line gives AddPieces something to join the first piece to.
  if (!AppendLine(store, std::string())) return nullptr;
  UndoOwner_EditUndo = EditBuffer_EditState;
  return store;
}

// Adds pieces of text (separated by line breaks) after (forward) or before the store's text.
void AddPieces(BufferHandle store, const std::vector<std::string>& pieces, bool forward) {
  if (pieces.empty()) return;
  if (RecordCount_BufferText(store) < 1) AppendLine(store, std::string());
  // With "ab" in the store and the pieces "c" and "d", forward gives the lines "abc" and "d";
  // backward gives "c" and "dab".
  if (forward) {
    const int32_t last = RecordCount_BufferText(store);
    PutLine(store, last, GetLine(store, last) + pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i)
      AppendLine(store, pieces[i]);
  } else {
    PutLine(store, 1, pieces.back() + GetLine(store, 1));
    for (std::size_t i = pieces.size() - 1; i-- > 0;) {
      if (!Insert_BufferText(store, 1, 1)) return;
      PutLine(store, 1, pieces[i]);
    }
  }
}

// The two ends may come in either order. The start column is included and the end column is not:
// columns 2 to 5 of "abcdef" give "bcd". The end must be cut first, since erasing the front would
// shift its column.
void AddRange(BufferHandle store, bool forward, int32_t sl, int32_t sc, int32_t el, int32_t ec) {
  if (Before(el, ec, sl, sc)) std::swap(sl, el), std::swap(sc, ec);
  if (sl == el && sc == ec) return;
  std::vector<std::string> pieces;
  for (int32_t i = sl; i <= el; ++i) {
    std::string line = GetLine(EditBuffer_EditState, i);
    if (i == el && ec >= 1 && std::size_t(ec - 1) < line.size()) line.resize(std::size_t(ec - 1));
    if (i == sl && sc > 1) line.erase(0, std::min<std::size_t>(std::size_t(sc - 1), line.size()));
    pieces.push_back(line);
  }
  AddPieces(store, pieces, forward);
}

}  // namespace

void Initialize_EditUndo() {
  SetStart(1, 1);
  UndoOwner_EditUndo = nullptr;
  // Sets the mode directly, without passing through SetMode_8, so the menu text is not touched
  // here.
  UndoMode_EditUndo = 0;
}

void ClearUndo_EditUndo() { SetMode_8(0); }

void Store_EditUndo(uint8_t kind) {
  InsertionPoint_EditDisplay();
  switch (kind) {
    case 1: case 2: case 9: {
      BufferHandle saved = Lookup_Buffer(kUndo1);
      // Typing in the same buffer goes on with the record it has, so one undo takes out the whole
      // run from its first start position.
      const bool goOnTyping = kind == 1 && UndoMode_EditUndo == 1 &&
                              UndoOwner_EditUndo == EditBuffer_EditState && saved != nullptr;
      if (!goOnTyping) {
        saved = Create_Buffer(kUndo1, kText);
        if (saved == nullptr) return;
        SetStart(CursorLine_EditState, CursorColumn_EditState);
      }
      if (SelectActive_EditState) {
        int32_t sl, sc, el, ec;
        GetSelectRange_EditUtility(sl, sc, el, ec);
        // The selected text must be saved before the deletion below removes it from the buffer.
        BufferWrite_EditUtility(saved, sl, sc, el, ec);
        SelectActive_EditState = false;
        Delete_EditDisplay(SelectLine_EditState, SelectColumn_EditState);
        // The start is read again after the deletion, because a cursor that stood at the far end
        // of the selection no longer marks where the new text begins.
        SetStart(CursorLine_EditState, CursorColumn_EditState);
      } else if (kind == 2) {
        SetStart(CursorLine_EditState, CursorColumn_EditState);
      }
      UndoOwner_EditUndo = EditBuffer_EditState;
      SetMode_8(kind);
      break;
    }
    case 3: case 4: case 5:
      UndoOwner_EditUndo = EditBuffer_EditState;
      // These kinds keep the former paste buffer, so the call must come before the new one is
      // written. Edit.Undo1 is deleted first because Move does nothing without a paste buffer, and
      // an older record would then stay behind.
      DeleteNamed(kUndo1);
      Move(kPaste, kUndo1);
      SetMode_8(kind);
      break;
    default:
      ClearUndo_EditUndo();
  }
}

void StoreRange_EditUndo(uint8_t kind, int32_t startLine, int32_t startColumn, int32_t endLine,
                         int32_t endColumn) {
  switch (kind) {
    case 6: case 7: case 8: {
      InsertionPoint_EditDisplay();
      BufferHandle saved = Create_Buffer(kUndo1, kText);
      if (saved == nullptr) return;
      BufferWrite_EditUtility(saved, startLine, startColumn, endLine, endColumn);
      UndoOwner_EditUndo = EditBuffer_EditState;
      SetMode_8(kind);
      // The saved point is one end of the changed range; undo takes the cursor as the other end
      // and puts the two in order.
      if (kind == 6) {
        SetStart(startLine, startColumn);
      } else {
        SetStart(endLine, endColumn);
      }
      break;
    }
    case 10: case 11: {
      InsertionPoint_EditDisplay();
      BufferHandle store = DeletionStore();
      if (store == nullptr) return;
      SetMode_8(9);
      // Kind 11 adds the text after what is stored and kind 10 before it, so deletions in both
      // directions from one place join up in reading order.
      AddRange(store, kind == 11, startLine, startColumn, endLine, endColumn);
      break;
    }
    default:
      break;
  }
}

// Does the work of StoreRange_EditUndo for deleted text that the caller already holds as a string.
// Kinds other than 10 and 11 return before the view is moved.
void StoreString_EditUndo(uint8_t kind, const char* text, int high, bool lineBreak,
                          bool wholeLine) {
  if (kind != 10 && kind != 11) return;
  InsertionPoint_EditDisplay();
  BufferHandle store = DeletionStore();
  if (store == nullptr) return;
  SetMode_8(9);
  const bool forward = kind == 11;
  const std::string piece = qm::editor::Text(text, high);
  // A whole line becomes a line of its own in the store and is not joined to its neighbour.
  if (wholeLine) {
    if (forward) {
      AppendLine(store, piece);
    } else if (Insert_BufferText(store, 1, 1)) {
      PutLine(store, 1, piece);
    }
  } else if (lineBreak) {
    // The text that stood before the deleted line break (a whole line cut or deleted from its
    // start, the rest of a line); empty for a character or word holder.
    AddPieces(store, {piece, std::string()}, forward);
  } else {
    AddPieces(store, {piece}, forward);
  }
}

void DeleteSelection_EditUndo() {
  if (!SelectActive_EditState) return;
  if (SelectLine_EditState == CursorLine_EditState &&
      SelectColumn_EditState == CursorColumn_EditState) {
    // An empty selection has nothing to save or delete, so it is just dropped, along with the undo
    // record.
    SelectActive_EditState = false;
    ClearUndo_EditUndo();
    return;
  }
  // Kind 9 both saves the selection and deletes it.
  Store_EditUndo(9);
}

void DoUndo_EditUndo() {
  InsertionPoint_EditDisplay();
  // A record made in another buffer is dropped, since its positions mean nothing in this one.
  if (UndoOwner_EditUndo != EditBuffer_EditState || UndoMode_EditUndo == 0 ||
      UndoMode_EditUndo > 12) {
    ClearUndo_EditUndo();
    return;
  }
  // These are references to the editor's cursor, so assigning to them below moves the cursor
  // itself.
  int32_t& line = CursorLine_EditState;
  int32_t& column = CursorColumn_EditState;
  bool takeOut = false;
  switch (UndoMode_EditUndo) {
    case 1: case 2:
      if (SelectActive_EditState) {
        ClearUndo_EditUndo();
        return;
      }
      // Typed or pasted text lies between the start and the cursor. A cursor at or before the
      // start leaves nothing to take out.
      takeOut = Before(UndoStartLine_EditUndo, UndoStartColumn_EditUndo, line, column);
      break;
    case 3: case 5:
      // Exchanges the paste buffer with the saved one, using Edit.Undo2 as the holding place. The
      // order matters, since Move deletes whatever holds the target name.
      Move(kPaste, kUndo2);
      Move(kUndo1, kPaste);
      Move(kUndo2, kUndo1);
      // The clipboard is what the next paste reads: it follows the restored paste buffer.
      PutPasteBuffer_ScrapUtil();
      ClearUndo_EditUndo();
      return;
    case 4:
      ClearUndo_EditUndo();
      // The anchor is set before the text is read in, so the restored text ends up selected
      // between it and the cursor.
      SelectActive_EditState = true;
      SelectLine_EditState = line;
      SelectColumn_EditState = column;
      if (BufferHandle paste = Lookup_Buffer(kPaste)) {
        BufferRead_EditUtility(paste);
        InsertionPoint_EditDisplay();
        if (qm::editor::DrawingAllowed() && qm::editor::Terminal.updateScrollBars != nullptr)
          qm::editor::Terminal.updateScrollBars(Console_EditState);
        DeleteNamed(kUndo1);
        Move(kPaste, kUndo1);
      }
      return;
    case 6: case 7: case 8: {
      if (UndoMode_EditUndo == 8) {
        int32_t l = line, c = column;
        CharsForward_EditUtility(1, l, c);
        line = l, column = c;
      }
      int32_t sl = line, sc = column, el = UndoStartLine_EditUndo, ec = UndoStartColumn_EditUndo;
      if (Before(el, ec, sl, sc)) std::swap(sl, el), std::swap(sc, ec);
      takeOut = Before(sl, sc, el, ec);
      // The range is laid out as start and cursor, the form the shared steps below expect.
      SetStart(sl, sc);
      line = el, column = ec;
      break;
    }
    case 9: case 10: case 11:
      // A deletion left nothing in the text to take out; the saved text goes in at the cursor.
      SetStart(line, column);
      break;
    case 12:
      // The last undo left the text it put back selected, so that text is what this one takes out.
      if (SelectActive_EditState && (SelectLine_EditState != line || SelectColumn_EditState != column)) {
        int32_t sl, sc, el, ec;
        GetSelectRange_EditUtility(sl, sc, el, ec);
        SetStart(sl, sc);
        line = el, column = ec;
        takeOut = true;
      }
      break;
    default:
      break;
  }
  SelectActive_EditState = false;
  BufferHandle taken = nullptr;
  if (takeOut) {
    taken = Create_Buffer(kUndo2, kText);
    // The holding buffer is made before the text is touched, so a failure here loses the record
    // but not the text.
    if (taken == nullptr) {
      ClearUndo_EditUndo();
      return;
    }
    BufferWrite_EditUtility(taken, UndoStartLine_EditUndo, UndoStartColumn_EditUndo, line, column);
    Delete_EditDisplay(UndoStartLine_EditUndo, UndoStartColumn_EditUndo);
  }
  if (BufferHandle saved = Lookup_Buffer(kUndo1)) {
    BufferRead_EditUtility(saved);
    // Frees the name for the removed text. If nothing was taken out, no saved text remains, and
    // the next undo just removes what this one put in.
    Delete_Buffer(saved);
  }
  if (taken != nullptr) Move(kUndo2, kUndo1);
  SetMode_8(12);
  // Selects what was read in, for the next undo to find. Typing "abc" at column 5 leaves the start
  // at 5 and the cursor at 8; undo takes out columns 5 to 7, and a second undo puts "abc" back,
  // selected from 5 to 8.
  SelectLine_EditState = UndoStartLine_EditUndo;
  SelectColumn_EditState = UndoStartColumn_EditUndo;
  SelectActive_EditState = line != UndoStartLine_EditUndo || column != UndoStartColumn_EditUndo;
  DrawDisplay_EditDisplay();
}
