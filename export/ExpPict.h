// export/ExpPict.h
// The picture export of the export target.
#pragma once

// Exports the target that DoExport_Export prepared.
void DoExport_ExpPict();
