#pragma once
// The vavar-generator editor's fill-in lists.

// Rebuilds the editor's lists that depend on the amplifier and the interface.
void UpdateZorvLists_PgfFill(bool redraw);

// The editor's lock-in items follow the settings.
void UpdateLockIn_PgfFill();
