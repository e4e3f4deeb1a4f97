#pragma once
// The export of series as a file set of the older program generation.

// Reports an error of the export: the message with the export's prefix, as an alert line and,
// when showAlert is set and alerts are shown, in a modal message. withFileError appends the
// text of the last file error.
void ErrorMessage_ExpBriselV8(const char* message, bool withFileError, bool showAlert);

// Exports the target that DoExport_Export prepared as files of the older program generation
// (format 5).
void DoExport_ExpBriselV8();
