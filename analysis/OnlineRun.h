#pragma once

// Marks all analysis graphs as cleared and erases the graph windows.
void ClearGraphs_OnlineRun();
