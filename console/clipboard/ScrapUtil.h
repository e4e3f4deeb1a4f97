#pragma once
// The system clipboard's text and picture flavours (only the picture hand-over so far).

// Puts the picture in PictureHandle_Graphics on the clipboard as its picture flavour; FALSE
// when there is no picture or the clipboard refuses it.
bool PutPicture_ScrapUtil();

#include "BufferText.h"

// The text buffer "Edit.Paste" refilled from the clipboard's text (lines split at carriage
// returns); nullptr when the buffer cannot be had.
TextBuffer GetPasteBuffer_ScrapUtil();
// Puts the text of "Edit.Paste" on the clipboard (lines joined by carriage returns).
bool PutPasteBuffer_ScrapUtil();
// Empties the system clipboard.
void ClearScrap_ScrapUtil();
