#pragma once
// The commands of the keypad editor, one procedure per command, each taking the repeat count
// (at least 1). They move and change the current buffer through the editor's text operations
// and hand every change to the display. A direction (Forward_EditState) applies to the
// motions by character, word, line, end of line and section; a selection starts at the cursor
// and reaches wherever the cursor goes; cut, append and paste work through the paste buffer
// "Edit.Paste"; the last deleted character, word and line can be inserted again.
#include <cstdint>

void SetForward_EditKeys(int32_t n);
void SetBackwards_EditKeys(int32_t n);
void Char_EditKeys(int32_t n);
void Word_EditKeys(int32_t n);
void EOL_EditKeys(int32_t n);
void ToNextLine_EditKeys(int32_t n);
void Section_EditKeys(int32_t n);
void Top_EditKeys(int32_t n);
void Bottom_EditKeys(int32_t n);
void MoveToBOL_EditKeys(int32_t n);
// Moves vertically to the line, keeping the desired column within the line and the view.
void MoveUpOrDown_EditKeys(int32_t line);
void ArrowUp_EditKeys(int32_t n);
void ArrowDown_EditKeys(int32_t n);
void ArrowLeft_EditKeys(int32_t n);
void ArrowRight_EditKeys(int32_t n);
void MoveUp_EditKeys(int32_t n);
void MoveDown_EditKeys(int32_t n);
void MoveLeft_EditKeys(int32_t n);
void MoveRight_EditKeys(int32_t n);
// Places the cursor at a screen cell (rows 0 and height + 1 scroll by one line).
void Position_EditKeys(int32_t row, int32_t column);
void Select_EditKeys(int32_t n);
void Reset_EditKeys(int32_t n);
void DeleteChar_EditKeys(int32_t n);
void Rubout_EditKeys(int32_t n);
void DeleteWord_EditKeys(int32_t n);
void DeletePrevWord_EditKeys(int32_t n);
void DeleteLine_EditKeys(int32_t n);
void DeleteEOL_EditKeys(int32_t n);
void DeleteBOL_EditKeys(int32_t n);
void InsertCharacter_EditKeys(uint8_t character, int32_t n);
void SpecialInsert_EditKeys(int32_t n);
void Return_EditKeys(int32_t n);
void OpenLine_EditKeys(int32_t n);
void UndeleteChar_EditKeys(int32_t n);
void UndeleteWord_EditKeys(int32_t n);
void UndeleteLine_EditKeys(int32_t n);
void HorizontalTab_EditKeys(int32_t n);
void ChangeCase_EditKeys(int32_t n);
void Cut_EditKeys(int32_t n);
void Append_EditKeys(int32_t n);
void Paste_EditKeys(int32_t n);
void CutThenPaste_EditKeys(int32_t n);
void CutToPaste_EditKeys(int32_t n);
void CopyToPaste_EditKeys(int32_t n);
void Clear_EditKeys(int32_t n);
void Undo_EditKeys(int32_t n);
void Read_EditKeys(int32_t n);
void Write_EditKeys(int32_t n);
void Find_EditKeys(int32_t n);
void FindNext_EditKeys(int32_t n);
void FindSelection_EditKeys(int32_t n);
void Replace_EditKeys(int32_t n);
void Substitute_EditKeys(int32_t n);
void Rewrite_EditKeys(int32_t n);
void Help_EditKeys(int32_t n);
