// analysis/OnlineFill.h
// The vocabulary of the analysis functions and the layout of the "Analysis" window: the
// default name, unit and type text of every function kind, which items of the window each
// kind uses, the window's items, lists and number fields, and the listing of the functions of
// the active method.
#pragma once
#include <cstdint>

#include "OnlineTree.h"

namespace qm::online {

// The items of the Analysis window; 43, 122, 128, 134, 139 and 146 stay undefined.
enum Item : int32_t {
  kGraphWin1 = 1, kGraphWin2 = 2, kGraphsLabel = 3, kGraphWin1H = 4, kGraphWin2H = 5,
  kOA1 = 6, kOA1H = 7, kOA2 = 8, kOA2H = 9, kOA3 = 10, kOA3H = 11, kOA4 = 12, kOA4H = 13,
  kOABegin = 14, kOAPageLeft = 15, kOAPageRight = 16, kOAEnd = 17,
  kAssign = 18, kDuplicate = 19, kCopyToPool = 20, kLoad = 21, kSave = 22, kMerge = 23,
  kDelete = 24, kNew = 25, kCopy = 26, kMove = 27, kName = 28,
  kOnlineControl = 29, kWindowSwitch = 30,
  kGraphBegin = 31, kGraphPageLeft = 32, kGraphPageRight = 33, kGraphEnd = 34,
  kGr1 = 35, kGr2 = 36, kGr3 = 37, kGr1Active = 38, kGr2Active = 39, kGr3Active = 40,
  kGrCopy = 41, kGrSave = 42, kPrint = 44,
  kAna1 = 45, kAna1H = 46, kAna2 = 47, kAna2H = 48, kAna3 = 49, kAna3H = 50, kAna4 = 51,
  kAna4H = 52, kFuncBegin = 53, kFuncPageLeft = 54, kFuncPageRight = 55, kFuncEnd = 56,
  kNewFunction = 57, kCopyFunction = 58, kDelFunction = 59, kMoveFunction = 60,
  kListFunction = 61, kChangeFuncKind = 62,
  kCursor = 63, kLBound = 64, kRBound = 65, kType = 66, kTypeH = 67, kYTrace = 68,
  kYTraceH = 69, kXOffs = 70, kYOffs = 71, kSegOffsH = 72, kConstant = 73, kLeftOp = 74,
  kRightOp = 75, kOperationH = 76, kSourceVal = 77, kTargetVal = 78, kDoFit = 79,
  kNotebook = 80, kResultUnit = 81, kResultUnitH = 82, kCursorSource = 83, kCursorAnker = 84,
  kCursorAnkerH = 85, kBaseline = 86, kSearchDir = 87, kAvgPoints = 88, kAvgPointsH = 89,
  kXTraceAmpl = 90, kXTraceScale = 91, kXTraceH = 92, kParseEdit = 93, kParseText = 94,
  kParseTextH = 95, kFName = 96, kFNameH = 97, kFInputH = 98, kFOptionsH = 99,
  kFOutputH = 100, kFCursorH = 101,
  kMinH = 102, kMaxH = 103, kScaleH = 104, kXH = 105, kXMin = 106, kXMax = 107,
  kXScale = 108, kYH = 109, kYMin = 110, kYMax = 111, kYScale = 112, kScMore = 113,
  kOverlay = 114, kOvrlSwp = 115, kSharedX = 116, kWrap = 117,
  kENr1 = 118, kXEntryH = 123, kEnX0 = 124, kYEntryH = 129, kEnY0 = 130, kEMore0 = 135,
  kGraphWinBack = 140, kAxisBack = 141, kEntriesBack = 142, kFuncBack = 143,
  kGraphsBack = 144, kOABack = 145
};

inline constexpr int16_t kWindowWidth = 429;

// Number formats of the window's number fields.
inline constexpr uint8_t kIntegerFormat = 0;
inline constexpr uint8_t kFixedFormat = 1;
inline constexpr uint8_t kEngineeringFormat = 3;

}  // namespace qm::online

namespace qm {
// The whole-trace kinds (25, 39 .. 51, 70, 78): their result is a curve over the trace.
bool IsWholeTraceKind(uint8_t kind);
// The type text of a kind as the window shows it (empty for kind 69 and kinds above 115).
void KindTypeText(uint8_t kind, char* text, int high);
}  // namespace qm

// ---- function kinds ----------------------------------------------------------------------------

// Sets Name and, for the kinds that have one, ResultUnit from the function's Kind; a UserName
// that is not empty always wins.
void FunctionName_OnlineFill(AnalysisFunctionRecord& record);
// Shows the active function: type text, name, and which parameter items its kind uses. With
// update TRUE the function buttons and parameter items are redrawn.
void ActivateFunctionKind_OnlineFill(bool update);
void UpdateFunctionKind_OnlineFill();
// TRUE for the kinds that may take their cursor settings from another function.
bool CursorSourceVisible_OnlineFill(const AnalysisFunctionRecord& record);
// Kinds 66, 77, 79, 99: the averaged points of the active function become odd, 3 .. 251.
void MakeAvgPointsOdd_OnlineFill();
// Sets both the visible and the enabled flag of an item of the Analysis window.
void HideShow_OnlineFill(int32_t item, bool on);

// ---- the window's layout -----------------------------------------------------------------------

void FillDialog_OnlineFill();
void CreateMenuLists_OnlineFill();
void FillDragFields_OnlineFill();
// "LeftOp" and "RightOp" accept 1 .. OnlineResults.
void SetMatrixLimits_OnlineFill();
// 504, or 460 while several channels share the display.
int32_t DialogHeight_OnlineFill();
void CustomColors_OnlineFill();

// ---- function listing --------------------------------------------------------------------------

// The n-th function (from 1) of the active method; FALSE and nil outside 1 .. its count.
bool GetFunction_OnlineFill(int32_t n, AnalysisFunctionRecord*& record);
// The listing of the active method's functions to the console.
void ListFunction_OnlineFill();
// The Copy procedure of the window: the listing to the clipboard (FALSE); with the option key
// held only the copy options (their result).
bool ToClipboard_OnlineFill();
