#pragma once
// The bridge between the paste buffer "Edit.Paste" (a text buffer, one line per line of text)
// and the system clipboard. The clipboard is the master copy: every paste rebuilds the paste
// buffer from the clipboard's text, every copy or cut fills the paste buffer and then hands it
// to the clipboard. The clipboard text is 8-bit, lines separated by carriage returns (13), no
// separator after the last line; line feeds are dropped when reading. Lines of up to 258
// characters cross the clipboard intact in both directions.
#include <string>

#include "Buffer.h"
#include "BufferText.h"

// Puts the picture in PictureHandle_Graphics on the clipboard as its picture flavour (the
// clipboard is emptied first); FALSE when there is no picture or the clipboard refuses it.
bool PutPicture_ScrapUtil();
// Rebuilds "Edit.Paste" from the clipboard's text and returns it; nullptr only when the paste
// buffer cannot be created. Failures of the clipboard leave the paste buffer empty and are
// reported on the console.
// Text of another program that holds a character the program's 8-bit text has no form for is
// not pasted: the paste buffer stays empty, and the user reads why, the text shown as it
// stands (qm::AlertUncarriedPaste).
BufferHandle GetPasteBuffer_ScrapUtil();
// The same without telling, for a look at the clipboard that pastes nothing yet; `uncarried`
// receives such a text (UTF-8), empty when there is none.
BufferHandle ReadPasteBuffer_ScrapUtil(std::string& uncarried);
// Replaces the clipboard's contents by the paste buffer's text (a single NUL byte when the
// paste buffer is missing or has no lines). Failures are reported on the console; FALSE then.
bool PutPasteBuffer_ScrapUtil();
// Empties the system clipboard.
void ClearScrap_ScrapUtil();
