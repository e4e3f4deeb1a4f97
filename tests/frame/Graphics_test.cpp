/*
 * Checks viewports, world scaling, drawing state and picture recording by building window trees in
 * a small test port, then reading record fields, counting non-white pixels or parsing the recorded
 * picture. World coordinates are mapped through a viewport's scaling with y pointing up, while
 * marker drawing and clipping tests take port pixels directly and need SetPort_Graphics and
 * EndPort_Graphics around the drawing. Output goes to the device chosen last: leaving a picture
 * device is what closes the recording, and PictureHandle_Graphics is the state shared between
 * recordings.
 */
#include "Graphics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "BufferText.h"
#include "FileCalls.h"
#include "GraphBase.h"
#include "GraphTestWindow.h"
#include "Picture.h"
#include "TempDir.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

TEST(Graphics, ChildOverWholeWorldRangeIsTwoPixelsSmallerWithSameWorld) {
  GraphTestWindow tw(200, 100);
  GraphWindow root = tw.root;
  SetScaling_Graphics(root, 0, 0, 10, 5);
  GraphWindow c = CreateWindow_Graphics(root, 0, 0, 10, 5);
  ASSERT_NE(c, nullptr);
  // World 0 maps to pixel 1 and world 10 to pixel 199 because the root's scaling leaves its border
  // pixels free, so a child over the full range is inset by one pixel on each side.
  EXPECT_EQ(c->left, 1);
  EXPECT_EQ(c->right, 199);
  EXPECT_EQ(c->top, 1);
  EXPECT_EQ(c->bottom, 99);
  EXPECT_EQ(c->right - c->left, root->right - root->left - 2);
  EXPECT_EQ(c->bottom - c->top, root->bottom - root->top - 2);
  double x0, y0, x1, y1;
  GetScaling_Graphics(c, x0, y0, x1, y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(x1, 10);
  EXPECT_EQ(y1, 5);
  EXPECT_EQ(CreateWindow_Graphics(root, -1, 0, 10, 5), nullptr);  // outside the parent
}

TEST(Graphics, ScalingKeepsOnePixelFreeOnEverySideAndRoundsHalfAway) {
  GraphTestWindow tw(200, 100);
  GraphWindow v = CreateWindowInt_Graphics(tw.root, 10, 20, 110, 70);
  ASSERT_NE(v, nullptr);
  SetScaling_Graphics(v, -1, -2, 1, 2);
  // The viewport is 10..110 by 20..70, so the usable pixels are 11..109 and 21..69. The lowest y,
  // -2, lands on the largest row, 69, and the highest, 2, on row 21.
  struct Case {
    double x, y;
    int32_t h, v;
  } cases[] = {{-1, -2, 11, 69}, {1, 2, 109, 21}, {-1, 2, 11, 21}, {1, -2, 109, 69}};
  for (const Case& k : cases) {
    int32_t h = 0, vv = 0;
    WindowToLocal_Graphics(v, k.x, k.y, h, vv);
    EXPECT_EQ(h, k.h) << k.x;
    EXPECT_EQ(vv, k.v) << k.y;
    double x, y;
    LocalToWindow_Graphics(v, h, vv, x, y);
    EXPECT_NEAR(x, k.x, 1e-12);
    EXPECT_NEAR(y, k.y, 1e-12);
  }
  EXPECT_EQ(qm::RoundPixel(2.5), 3);
  EXPECT_EQ(qm::RoundPixel(-2.5), -3);
  // A zero-extent axis is refused; the old scaling stays.
  SetScaling_Graphics(v, 0, 5, 0, 10);
  double x0, y0, x1, y1;
  GetScaling_Graphics(v, x0, y0, x1, y1);
  EXPECT_EQ(x0, -1);
  EXPECT_EQ(y1, 2);
  double dx, dy;
  GetResolution_Graphics(v, dx, dy);
  // Resolution is world units per pixel over the usable span: 2 units over 100 - 2 columns and 4
  // units over 50 - 2 rows.
  EXPECT_NEAR(dx, 2.0 / 98, 1e-12);
  EXPECT_NEAR(dy, 4.0 / 48, 1e-12);
}

TEST(Graphics, ChildrenOrderAndRectangleOrdering) {
  GraphTestWindow tw(200, 100);
  GraphWindow a = CreateWindowInt_Graphics(tw.root, 10, 50, 100, 20);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->top, 20);
  EXPECT_EQ(a->bottom, 50);
  // Unlike top and bottom, which were swapped into order above, a left edge greater than the right
  // one is kept as given. Code that takes right - left as a width must expect a negative value.
  GraphWindow b = CreateWindowInt_Graphics(tw.root, 100, 20, 10, 50);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->left, 100);
  EXPECT_EQ(b->right, 10);
  // A new child goes to the head of the list, so the latest one comes first and links to the one
  // before it.
  EXPECT_EQ(tw.root->firstChild, b);
  EXPECT_EQ(b->nextSibling, a);
  EXPECT_EQ(std::string(a->signature, 4), "GRAF");

  GraphWindow grand = CreateWindowInt_Graphics(a, 20, 25, 30, 35);
  ASSERT_NE(grand, nullptr);
  // Removing a child sets the caller's variable to null, so a copy is passed here to show that the
  // root's variable is left as it was.
  GraphWindow rootVar = tw.root;
  RemoveWindow_Graphics(rootVar);  // a root keeps its record; its children go
  EXPECT_EQ(rootVar, tw.root);
  EXPECT_EQ(tw.root->firstChild, nullptr);

  GraphWindow c = CreateWindowInt_Graphics(tw.root, 0, 0, 50, 50);
  GraphWindow d = CreateWindowInt_Graphics(tw.root, 0, 0, 60, 60);
  // c was created first and is therefore the tail of the list; taking it out has to clear the link
  // that d holds to it.
  RemoveWindow_Graphics(c);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(tw.root->firstChild, d);
  EXPECT_EQ(d->nextSibling, nullptr);
}

TEST(Graphics, ResizeMovesEveryDescendantAndKeepsWorld) {
  GraphTestWindow tw(300, 200);
  GraphWindow a = CreateWindowInt_Graphics(tw.root, 10, 10, 110, 110);
  GraphWindow b = CreateWindowInt_Graphics(a, 20, 20, 100, 100);
  GraphWindow c = CreateWindowInt_Graphics(b, 30, 30, 90, 90);
  SetScaling_Graphics(c, 0, 0, 50, 50);
  // Only the right edge moves, by 10. The descendants' right edges follow by the same 10 while
  // their left edges stay, so they are stretched and not shifted.
  ResizeWindowInt_Graphics(a, 10, 10, 120, 110);
  EXPECT_EQ(a->right, 120);
  EXPECT_EQ(b->right, 110);
  EXPECT_EQ(c->right, 100);
  EXPECT_EQ(c->left, 30);
  int32_t h, v;
  WindowToLocal_Graphics(c, 50, 0, h, v);
  EXPECT_EQ(h, 99);  // x1 still lands on right - 1
  EXPECT_EQ(v, 89);
  EXPECT_EQ(c->clip->bounds(), qp::MakeRect(30, 30, 100, 90));
}

TEST(Graphics, GetWindowAcrossWindowsGivesZerosAndHeapNeedsItsOrganization) {
  GraphTestWindow tw(200, 100);
  // 198 units over 198 usable columns make one unit per pixel: x = column - 1 and y = 98 - (row -
  // 1). The child's left edge 11 becomes 10, and its bottom edge 61 becomes 38, which is returned
  // as y0 since y points up.
  SetScaling_Graphics(tw.root, 0, 0, 198, 98);
  GraphWindow a = CreateWindowInt_Graphics(tw.root, 11, 21, 51, 61);
  double x0 = 7, y0 = 7, x1 = 7, y1 = 7;
  GetWindow_Graphics(a, tw.root, x0, y0, x1, y1);
  EXPECT_NEAR(x0, 10, 1e-9);
  EXPECT_NEAR(x1, 50, 1e-9);
  EXPECT_NEAR(y0, 98 - 60, 1e-9);
  EXPECT_NEAR(y1, 98 - 20, 1e-9);

  // The copied viewport differs from a only in its owner. The outputs still hold the values of the
  // call above, so the zeros prove that the mismatch overwrites them and does not just return
  // early.
  WindowRecord other = tw.record;
  GraphWindowRecord foreign = *a;
  foreign.owner = &other;
  GetWindow_Graphics(&foreign, tw.root, x0, y0, x1, y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y1, 0);

  BufferHandle h = WorkspaceHandle_GraphBase();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetOrganization_Buffer(h), 2);
}

TEST(Graphics, WorkspaceOfAnotherOrganizationIsRefused) {
  InitModule_Buffer();
  // The workspace is found by its buffer name, so an existing buffer of that name with another
  // organization must give null and not be used as a heap. The buffer module is initialized again
  // afterwards so that this one does not stay for later tests.
  ASSERT_NE(Create_Buffer("Graphics.Heap", BufferOrganization(3)), nullptr);
  EXPECT_EQ(WorkspaceHandle_GraphBase(), nullptr);
  InitModule_Buffer();
}

TEST(Graphics, LinesRectanglesAndMarkersLandOnMappedPixels) {
  GraphTestWindow tw(100, 100);
  GraphWindow v = tw.root;
  SetScaling_Graphics(v, 0, 0, 98, 98);  // world x = pixel - 1, world y = 98 - (pixel - 1)
  Line_Graphics(v, 9, 88, 19, 88);       // row 11, columns 10..20
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), 11);
  EXPECT_NE(tw.port->pixel(10, 11), qp::kWhite16);
  EXPECT_NE(tw.port->pixel(20, 11), qp::kWhite16);
  ClearWindow_Graphics(v);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), 0);

  // Cross with size 5: diagonals from (h - 3, v - 3) to (h + 3, v + 3); size 1 is a dot.
  SetMarker_Graphics(v, 4);
  SetMarker_Graphics(v, 6);  // refused
  EXPECT_EQ(v->markerShape, 4);
  SetMarkerSize_Graphics(v, 5);
  SavedWorld saved{};
  // DrawMarker_Graphics takes pixels and does not select the port itself, so the drawing sits
  // between SetPort_Graphics and EndPort_Graphics, which share the saved state.
  ASSERT_TRUE(SetPort_Graphics(v, saved));
  DrawMarker_Graphics(v, 50, 50);
  EndPort_Graphics(v, saved);
  EXPECT_NE(tw.port->pixel(47, 47), qp::kWhite16);
  EXPECT_NE(tw.port->pixel(53, 47), qp::kWhite16);
  EXPECT_EQ(tw.port->pixel(46, 46), qp::kWhite16);
  // Two diagonals of 7 pixels share the centre: 7 + 7 - 1 = 13.
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), 13);
  ClearWindow_Graphics(v);
  SetMarkerSize_Graphics(v, 1);
  SetMarkerSize_Graphics(v, -1);  // refused
  ASSERT_TRUE(SetPort_Graphics(v, saved));
  DrawMarker_Graphics(v, 50, 50);
  // The centre on the right edge still counts as inside; one further right does not.
  GraphWindow c = CreateWindowInt_Graphics(v, 10, 10, 30, 30);
  SetMarker_Graphics(c, 0);
  EXPECT_TRUE(InsideClippingRect_Graphics(c, 30, 20));
  EXPECT_FALSE(InsideClippingRect_Graphics(c, 31, 20));
  EndPort_Graphics(v, saved);
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), 1);

  FilledRectangle_Graphics(v, 9, 88, 18, 79);  // pixels 10..19 x 11..20 (right/bottom exclusive)
  // The dot at 50, 50 is still there, and the rectangle covers columns 10..18 and rows 11..19,
  // which is 9 x 9 = 81.
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 100, 100), 1 + 81);
}

TEST(Graphics, StateSettersRefuseOutOfRangeValues) {
  GraphTestWindow tw(100, 100);
  GraphWindow v = tw.root;
  // A size of 0 is refused and leaves 12 in place, while 32767, the largest 16-bit value, is
  // accepted below.
  SetFont_Graphics(v, 22, 0, 0);
  EXPECT_EQ(v->size, 12);
  SetFont_Graphics(v, 22, 32767, 1);
  EXPECT_EQ(v->size, 32767);
  EXPECT_EQ(v->face, 1);
  SetLineType_Graphics(v, 4);
  EXPECT_EQ(v->lineType, 0);
  SetLineType_Graphics(v, 2);
  EXPECT_EQ(v->lineType, 2);
  // The line type reaches the port's pen at once, with no SetPort_Graphics call by the caller.
  EXPECT_EQ(tw.port->state().penPattern, qp::kGrey50Pattern);
  SetInvertedText_Graphics(v, true);
  EXPECT_EQ(v->textMode, 4);
  char empty[8] = "";
  EXPECT_EQ(TextWidth_Graphics(v, empty), 0);
  EXPECT_GT(TextWidth_Graphics(v, "Hello"), 0);
  // The comparison is strict: 26000 in all three channels is not below the threshold, and one unit
  // less in a single channel is enough.
  EXPECT_TRUE(ColorLessThanThreshold_Graphics({26000, 26000, 25999}));
  EXPECT_FALSE(ColorLessThanThreshold_Graphics({26000, 26000, 26000}));
  EXPECT_EQ(GetFont_Graphics(""), 0);
  EXPECT_EQ(Courier_Graphics, 22);
  char name[64];
  GetFontName_Graphics(22, name);
  EXPECT_STREQ(name, "Courier");
  // A child takes over the parent's state.
  SetRGBForeColor_Graphics(v, Red_Graphics);
  GraphWindow c = CreateWindowInt_Graphics(v, 10, 10, 50, 50);
  EXPECT_EQ(c->foreground, Red_Graphics);
  EXPECT_EQ(c->lineType, 2);
  EXPECT_EQ(c->markerSpacing, 16);
}

TEST(Graphics, PictureFileHoldsZeroHeaderAndARereadablePicture) {
  GraphTestWindow tw(300, 200);
  qm::test::TempDir dir;
  GraphWindow v = CreateWindowInt_Graphics(tw.root, 50, 40, 250, 140);  // 200 x 100 pixels
  GraphWindow child = CreateWindowInt_Graphics(v, 60, 50, 100, 90);
  GraphWindow grand = CreateWindowInt_Graphics(child, 70, 60, 80, 70);
  SetScaling_Graphics(v, 0, 0, 1, 1);
  const std::string path = dir.file("trace.pict");
  char fixedPath[257] = {};
  // The array holds up to 256 characters and the terminator; snprintf would cut a longer path to
  // fit.
  std::snprintf(fixedPath, sizeof fixedPath, "%s", path.c_str());
  SetOutputDevice_Graphics(v, 2, fixedPath);
  EXPECT_EQ(GetOutputDevice_Graphics(v), 2);
  // The device is passed on to direct children only: the grandchild stays on device 0.
  EXPECT_EQ(child->device, 2);
  EXPECT_EQ(grand->device, 0);
  // A child reset under a recording parent records too and is not erased.
  ResetWindow_Graphics(child);
  EXPECT_EQ(child->device, 2);
  Line_Graphics(v, 0, 0, 1, 1);
  Text_Graphics(v, 0.5, 0.5, "Vm");
  // Going back to device 0 ends the recording, writes the file and clears the picture handle. The
  // file can be read only after this call.
  SetOutputDevice_Graphics(v, 0, nullptr, -1);
  EXPECT_EQ(GetOutputDevice_Graphics(v), 0);
  EXPECT_EQ(PictureHandle_Graphics, nullptr);

  const std::string bytes = qm::test::ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 512u + 40u);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << i;
  qp::Rect frame;
  std::vector<qp::PictOp> ops;
  std::string error;
  // The parser expects the picture itself, so the 512 header bytes are skipped here, whereas
  // ReadPictureFile below takes the file with its header.
  ASSERT_TRUE(qp::ParsePicture(reinterpret_cast<const uint8_t*>(bytes.data()) + 512,
                               bytes.size() - 512, frame, ops, error))
      << error;
  // The frame is the viewport's rectangle in port coordinates, not moved to start at 0, 0.
  EXPECT_EQ(frame, qp::MakeRect(50, 40, 250, 140));
  bool hasLine = false;
  for (const qp::PictOp& op : ops) hasLine |= op.opcode == 0x0020;
  EXPECT_TRUE(hasLine);
  std::unique_ptr<qp::Picture> back = qp::ReadPictureFile(path, error);
  EXPECT_NE(back, nullptr) << error;
  // Recording does not reach the window's pixels.
  EXPECT_EQ(tw.CountNot(qp::kWhite16, 0, 0, 300, 200), 0);
}

// A picture file that the disk cannot take whole leaves an earlier file of its name as it was
// and says why; nothing is left beside it. With room it replaces the earlier file whole.
TEST(Graphics, APictureFileOnAFullDiskKeepsTheEarlierFile) {
  GraphTestWindow tw(300, 200);
  qm::test::TempDir dir;
  GraphWindow v = tw.root;
  SetScaling_Graphics(v, 0, 0, 1, 1);
  const std::string path = dir.file("trace.pict");
  qm::test::WriteFileBytes(path, "earlier picture");
  char fixedPath[257] = {};
  std::snprintf(fixedPath, sizeof fixedPath, "%s", path.c_str());
  auto record = [&] {
    SetOutputDevice_Graphics(v, 2, fixedPath);
    EXPECT_EQ(GetOutputDevice_Graphics(v), 2);
    // The end points vary from line to line, and 8000 lines need little more than 5 bytes each to
    // pass the limit of 40960 bytes set below.
    for (int i = 0; i < 8000; ++i) Line_Graphics(v, i / 8000.0, 0, 1, (i % 7) / 7.0);
    SetOutputDevice_Graphics(v, 0, nullptr, -1);
  };
  qp::LimitFolderSpace(dir.path(), 40 << 10);
  record();
  // Lifts the space limit before the results are checked, and lets the second recording succeed;
  // the result code of the failed write is still there to read.
  qp::ResetFileCalls();
  EXPECT_EQ(qm::PictureFileResult(), -34);  // disk full
  // Comparing inside EXPECT_TRUE keeps a failure from printing a whole binary picture.
  EXPECT_TRUE(qm::test::ReadFileBytes(path) == "earlier picture");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);

  record();
  EXPECT_EQ(qm::PictureFileResult(), 0);
  EXPECT_GT(std::filesystem::file_size(path), size_t(40) << 10);
}

TEST(Graphics, PictureDeviceWithoutPathAndClipboardPicture) {
  GraphTestWindow tw(120, 80);
  GraphWindow v = tw.root;
  // Device 2 writes to a file, so without a path the request is refused and the window stays on
  // device 0.
  SetOutputDevice_Graphics(v, 2, nullptr, -1);
  EXPECT_EQ(GetOutputDevice_Graphics(v), 0);

  SetOutputDevice_Graphics(v, 3, nullptr, -1);
  EXPECT_EQ(GetOutputDevice_Graphics(v), 3);
  Rectangle_Graphics(v, 0.1, 0.1, 0.9, 0.9);
  SetOutputDevice_Graphics(v, 0, nullptr, -1);
  ASSERT_NE(PictureHandle_Graphics, nullptr);  // stays for the clipboard
  // The frame is the whole viewport, not the bounds of the smaller rectangle that was drawn.
  EXPECT_EQ(PictureHandle_Graphics->frame(), qp::MakeRect(0, 0, 120, 80));
  qp::Picture* first = PictureHandle_Graphics;
  (void)first;
  SetOutputDevice_Graphics(v, 3, nullptr, -1);  // the next recording drops the old picture
  EXPECT_EQ(PictureHandle_Graphics, nullptr);
  SetOutputDevice_Graphics(v, 1, nullptr, -1);  // closes the recording, then the printer
  EXPECT_NE(PictureHandle_Graphics, nullptr);
  EXPECT_EQ(GetOutputDevice_Graphics(v), 1);
}

}  // namespace
