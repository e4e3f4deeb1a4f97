#pragma once
// The protocol editor's lists that follow other pools.

// Refreshes the editor's list of stimulation sequences after the sequence pool changed.
void UpdatePgfList_ProtFill();
