#pragma once
// The system clipboard's text and picture flavours (only the picture hand-over so far).
#include "Buffer.h"

// Puts the picture in PictureHandle_Graphics on the clipboard as its picture flavour; FALSE
// when there is no picture or the clipboard refuses it.
bool PutPicture_ScrapUtil();

// The paste buffer "Edit.Paste" and the clipboard's text.
// stub: until ScrapUtil is built (the clipboard is not consulted yet)
BufferHandle GetPasteBuffer_ScrapUtil();
void PutPasteBuffer_ScrapUtil();
void ClearScrap_ScrapUtil();
