#pragma once
// The seven panes of the "Configuration" window: which items each pane owns, and the tab
// procedures that switch to a pane (the chosen tab drawn bold).

// Assigns the item ranges of the seven panes.
void SetPaneRanges_SetupPanes();
// Gives each tab its pane procedure and makes it the owner of its pane.
void FillPaneProcFields_SetupPanes();

void DoGeneralPane_SetupPanes();
void DoHardwarePane_SetupPanes();
void DoFilesPane_SetupPanes();
void DoDisplayPane_SetupPanes();
void DoIOPane_SetupPanes();
// Also shows the trace rows up to "ShownTraces", rebuilds the trace-kind lists and redraws.
void DoTrKindPane_SetupPanes();
void DoMiscPane_SetupPanes();
