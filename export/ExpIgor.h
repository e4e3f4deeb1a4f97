// export/ExpIgor.h
// The Igor text export (".itx") of the export target, and the two exports of scans as
// two-dimensional Igor binary waves (version 5), one file per wave, written into one new folder
// beside the data file (named after the data file, the series or group label and its numbers;
// "/" in labels and names becomes "_", and no file goes anywhere else).
#pragma once

// Exports the target that DoExport_Export prepared.
void DoExport_ExpIgor();

// The scan lines of the Replay window's selected series: for each trace position of its sweeps
// one matrix "Wave<i>_<label>.ibw" of 4-byte floats whose column j is the trace of sweep j
// (rows: the selected trace's points, row step its X-interval, column step the scan's line
// step, both in µm). At least 4 sweeps; every trace stored as 4-byte floats.
bool ExportSeries2Dim_ExpIgor();

// The result grid of the Replay window's selected group: every series is a point of the scan
// grid (its scan record's X and Y index); each of its sweeps is shown and analysed, and the last
// sweep's notebook results land at the series' grid point. One matrix "Wave<r>_<name>.ibw" of
// 8-byte floats per result, W x H with W = X extent / point step + 1, H = Y extent / line step
// + 1 (rounded); grid points without a series read 0. FALSE when the walk ended early.
bool ExportMatrix2Dim_ExpIgor();
