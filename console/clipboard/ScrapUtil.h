#pragma once
// The system clipboard's text and picture flavours (only the picture hand-over so far).

// Puts the picture in PictureHandle_Graphics on the clipboard as its picture flavour; FALSE
// when there is no picture or the clipboard refuses it.
bool PutPicture_ScrapUtil();
