#pragma once
// The starters of the programs this code base builds. Each runs the main module with its
// program kind and amplifier-only flag; the program definition installs exactly one of them
// (Quellmar's) as the frame's start procedure.

void Body_ExecTessaro();
bool StartTessaro_ExecTessaro();
bool StartLumeran_ExecTessaro();
bool StartDrommel_ExecTessaro();
bool StartQuellmar_ExecTessaro();
bool StartSarnith_ExecTessaro();
bool StartHelvane_ExecTessaro();
