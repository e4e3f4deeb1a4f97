#pragma once
// The export of the target as the file set of the older program generation (format 5): a
// raw-data file ".dat" of 16-bit samples, a data tree file ".pul" and a stimulus tree file ".pgf"
// of one name, beside the open data file (never its own files). Each file is written under a
// temporary name through the export file frame and replaces an earlier file only with the
// user's consent or the export's permission.

// Reports an error of the export: "Brisel v8.6 Export: " ("PotBrisel v8.6 Export: " for the
// potentiostat program) and the message, cut to 80 characters, through ErrorMessage_ExpBase
// (withFileError appends the text of the last file error; showAlert also shows it in a modal
// alert while alerts are allowed).
void ErrorMessage_ExpBriselV8(const char* message, bool withFileError, bool showAlert);

// Exports the target that DoExport_Export prepared. During the export the settings
// "SubtractLeak" and "SubtractZero" are TRUE and FALSE; they are put back afterwards.
void DoExport_ExpBriselV8();
