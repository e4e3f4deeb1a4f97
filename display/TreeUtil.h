// display/TreeUtil.h
// The graphical tree view: a tree of several levels drawn into a graphics viewport as one column
// of labelled boxes per level, joined by connector lines, with fold markers on nodes that have
// children, marked nodes' texts inverted and one current node. The view knows nothing of the
// records it shows: its owner's field procedure gives the two texts of every box. Each node's
// children-shown flag and mark (kept by the tree store) decide what is drawn below it and how its
// box looks.
//
// The owner keeps the display anchor (the node the last full drawing started from) and the
// current node, and hands both to every call; the view updates them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Graphics.h"

// Gives the name and the number text (up to 40 characters each) of the box of a node on a level,
// and whether the box is highlighted. An empty number makes the view show the node's position.
using TreeFieldProc = void (*)(void* node, int32_t level, void* userData, char* name, int nameHigh,
                               char* number, int numberHigh, bool& highlight);

struct TreeViewDescriptor {
  RGBColor TextColor;   // box texts: black
  RGBColor LineColor;   // connector lines and fold markers
  RGBColor BackColor;   // window background, also under a fold marker
  RGBColor BoxColor;    // fill of a box that is not current
  RGBColor SelectColor; // fill of the current node's box
  TreeFieldProc FieldProc;
  // Layout in world units: x runs from 0 to 1, y from 0.08 at the bottom to 1 at the top.
  double NameWidth;
  double NumberWidth;
  double BaselineOffset; // text baseline above a line's y
  double Margin;         // space inside a box and around markers
  double BoxWidth;
  double BoxHeight;
  double HalfBoxHeight; // connector lines run this far above a line's y
  double Indent;        // length of a connector stub
  double LeftOffset;    // x of the first column when the first shown level is not 0
  double Top;           // y of line 1
  double MarkerHalfWidth;
  double MarkerHalfHeight;
  double ColumnWidth; // distance between the columns of two levels
  double LineHeight;  // distance between two lines
  double PixelWidth;  // world units per pixel
  double PixelHeight;
  int32_t LinesPerPage;
  int32_t DrawLine; // line counter while drawing, 1 = top line
  int32_t CurrentLine;
  int32_t NewLine;
  int32_t TrackedLine; // line the tracked node was last drawn on; 0 when it was not drawn
  void* TrackedNode;
  void* UserData; // handed to the field procedure unchanged
  GraphWindow Window;
  int32_t RightLevel; // deepest level the view may show
  int32_t LeftLimit;  // shallowest level the view may show, never below 0
  int32_t LastShown;  // level of the rightmost column on screen
  int32_t FirstShown; // level of the leftmost column on screen
  int32_t CurrentLevel;
  void* FirstDrawn; // node the last full drawing started from
  bool Monochrome;  // the screen has fewer than 2 bit planes
  bool Ready;       // set up successfully
};
using TreeView = TreeViewDescriptor*;

// Commands of Process_TreeUtil.
namespace qm {
enum TreeCommand : uint8_t {
  kTreeClick = 1, // the mouse-down event in theEvent_MacEnv
  kTreeNothing = 2,
  kTreeUp = 3,
  kTreeDown = 4,
  kTreeLeft = 5,
  kTreeRight = 6,
  kTreeFirst = 7, // first node of the current level
  kTreeLast = 8,  // last node of the current level
  kTreePageUp = 9,
  kTreePageDown = 10,
  kTreeShowCurrent = 11 // draws the current node's box again as current
};
} // namespace qm

void Body_TreeUtil();
// Forgets the view heap (no view exists yet).
void InitModule_TreeUtil();
// Deletes the view heap with every view record in it.
void Shutdown_TreeUtil();

// Sets up a view for the window's present size and font; a nil view is allocated first (and the
// heap on first use), an existing one is reused. Levels leftLevel .. rightLevel may be shown;
// leftLevel -1 keeps an empty column left of the root. FALSE, with the view not ready, when the
// record cannot be had or not even one column fits ("Window too small !!!").
bool Initialize_TreeUtil(TreeView& view, int32_t leftLevel, int32_t rightLevel, GraphWindow window,
                         TreeFieldProc fieldProc, void* userData, RGBColor boxColor,
                         RGBColor currentBoxColor, RGBColor lineColor, RGBColor backgroundColor);
// Draws the tree from the anchor and shows the current node; FALSE when the view is not ready or
// a node is missing.
bool InitSelect_TreeUtil(TreeView view, void*& anchor, void*& current);
// Runs one command (qm::TreeCommand). showChildren folds or unfolds while moving, setMark and
// clearMark mark or unmark a clicked node. FALSE for a nil or unready view, for command 2 and
// unknown commands, and for a click outside the window or on no node.
bool Process_TreeUtil(TreeView view, void*& anchor, void*& current, uint8_t command,
                      bool showChildren, bool setMark, bool clearMark);
// The display anchor that keeps the view in its place when the program selects a node (a new
// sweep or series): the node's ancestor in the first shown column while the node lies on that
// ancestor's first page, so that the earlier nodes stay in sight; otherwise a node of the
// current node's level far enough back that the current node comes near the bottom of the page.
// The node itself for a nil or unready view.
void* AnchorFor_TreeUtil(TreeView view, void* current);
int32_t GetLeftLevel_TreeUtil(TreeView view);  // -1 for nil
int32_t GetRightLevel_TreeUtil(TreeView view); // -1 for nil
// Returns the record to the heap and sets the pointer to nil; nothing for nil.
void Close_TreeUtil(TreeView& view);
