// export/ExpIgor.h
// The Igor text export (".itx") of the export target.
#pragma once

// Exports the target that DoExport_Export prepared.
void DoExport_ExpIgor();
