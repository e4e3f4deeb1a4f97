// analysis/OnlineProcs.h
#pragma once

// Fills a new analysis-plot root: version 11, no graph shown in any window.
void FillDefaultRoot_OnlineProcs(void* root);

// Stores the analysis methods; TRUE on success.
bool Save_OnlineProcs();
