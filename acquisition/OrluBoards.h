// acquisition/OrluBoards.h
// Amplifier command words held in a cache until the next hardware access.
#pragma once

// Outputs the cached command words and empties the cache.
void FlushCache_OrluBoards();
// Empties the cache without output.
void ClearCache_OrluBoards();
