#pragma once
// Offscreen drawing: an offscreen child viewport draws into a pixel image of its own, which is
// copied to the window in one step when the picture is complete. The child shares its parent's
// pixel coordinates, so a world point maps to the same pixel in both.
#include "Graphics.h"

GraphWindow CreateOffscreenWindow_FastGraph(GraphWindow parent);
void Update_FastGraph(GraphWindow w);
void CopyWindow_FastGraph(GraphWindow source, GraphWindow destination);
bool SetPort_FastGraph(GraphWindow w, SavedWorld& saved);
void EndPort_FastGraph(GraphWindow w, SavedWorld& saved);
void OffsetWindowInt_FastGraph(GraphWindow w);
void Deallocate_FastGraph(GraphWindow w);
