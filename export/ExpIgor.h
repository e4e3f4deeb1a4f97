// export/ExpIgor.h
// The Igor text export (".itx") of the export target, and the two exports of scans as
// two-dimensional Igor binary waves (version 5), one file per wave, written into one new folder
// beside the data file (named after the data file, the series or group label and its numbers;
// "/" in labels and names becomes "_", and no file goes anywhere else).
//
// The text export writes one command file for Igor: the line "IGOR", data blocks that define
// waves and command lines beginning with "X " that load, name and scale them and build graphs
// that look like the oscilloscope and page layouts. By the setting "IgorMode" the samples stand
// in the file itself (text waves), in one version 2 binary wave per wave in the folder
// "<export file>_Waves" beside it, or stay in the data file and are loaded from there
// (GBLoadWave); the last needs every trace stored plainly and shown unfiltered and unsubtracted,
// else binary waves are written instead. Every name written passes the wave-name rule of
// IgorBinary; every text written between double quotes passes the Igor string escapes, and the
// texts of text boxes and tags have their backslashes doubled for the annotation first.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "RGBColor.h"

// Resets the module's state (the layout counter, the export's modes).
void InitModule_ExpIgor();

// Exports the target that DoExport_Export prepared (format 1).
void DoExport_ExpIgor();

// ---- shared with the export of the analysis graphs ------------------------------------------
// Each builds or writes lines of the open Igor text file through the work line Work_ExpBase.

// Appends the position of the next new window, "/W=(left,top,right,bottom) ", to the work line
// and counts the window (WindowCounter_ExpBase): 400 x 200 pixels, cascading down and right in
// steps of 18 pixels, 20 to a row, every further row starting 18 pixels further right.
void NextWindowPos_ExpIgor();
// Writes the line that gives the wave its colour and, for waves of fewer than 100 points drawn
// with markers or without a line, its drawing mode and marker (marker kinds 0 .. 5 of the
// oscilloscope; above 5 dots), with the marker size when above 0.
void AppendMarkerAndColor_ExpIgor(const char* wave, uint8_t markerKind, RGBColor colour,
                                  int32_t markerSize, bool line, bool markers, int32_t points);
// With "IgorLayout" on, places the graph on the layout pages, "GraphsPerPage" graphs to a page
// one above the other; a new page gets its layout window and a page title.
void MoveToLayout_ExpIgor(const char* graph, bool framed);
// Appends text in Igor string escapes: tab, line feed and carriage return as \t, \l and \r, a
// double quote, an apostrophe and a backslash behind a backslash, any other control character
// as a backslash and three octal digits. The text ends at its first zero character.
void AppendEscapedString_ExpIgor(std::string& line, std::string_view text);
// The same into a fixed text (capacity high + 1), cut where it is full; textHigh + 1 is the
// capacity of text.
void AppendEscapedString_ExpIgor(char* line, int high, const char* text, int textHigh);

// ---- two-dimensional exports --------------------------------------------------------------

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
