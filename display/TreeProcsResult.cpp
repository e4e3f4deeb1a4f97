// The replay operations that write result series: averaging sweeps and series, duplicating
// targets, collapsing one-sweep series, compressing traces and deconvolution.
#include "TreeProcs.h"

// stub: until TreeProcs averaging is built
void AverageSweep_TreeProcs() {}
// stub: until TreeProcs averaging is built
void AverageSeries_TreeProcs() {}
// stub: until TreeProcs averaging is built
void Duplicate_TreeProcs() {}
// stub: until TreeProcs compression is built
void Compress_TreeProcs() {}
// stub: until TreeProcs compression is built
void Collapse_TreeProcs() {}
