// export/ExpMatLab.h
// The MATLAB export (".mat") of the export target.
#pragma once

// Exports the target that DoExport_Export prepared.
void DoExport_ExpMatLab();
