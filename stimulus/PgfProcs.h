#pragma once
// The vavar-generator pool's file commands.

// Copies the stimulation of the selected sweep into the pool; the user names the new entry.
void CopyToPool_PgfProcs();
// Asks for the pool file (store TRUE: the file to store into); FALSE when cancelled.
bool ChangeFiles_PgfProcs(bool store);
