/*
 * Gives a child viewport a pixel image of its own and copies that image to another viewport.
 * Creation attaches the image to an ordinary child viewport, an update copies it to the parent, a
 * change of geometry resizes and clears it, and deallocation deletes it. A successful
 * SetPort_FastGraph is paired with EndPort_FastGraph, which puts back the port that was current
 * before.
 */
#include "FastGraph.h"

#include "GraphicsLocal.h"
#include "ModWindow.h"

namespace qp = qm::platform;

namespace {

// The image covers the window's pixels from (0, 0) to the viewport's right and bottom edges,
// so the viewport's window coordinates address the image directly (image ports start at 0).
int32_t ImageWidth_1(GraphWindow w) { return w->right > 1 ? w->right : 1; }
// Measured from row 0, not from the viewport's top: top 10 and bottom 110 need a height of 110. An
// empty viewport still gets one pixel.
int32_t ImageHeight_2(GraphWindow w) { return w->bottom > 1 ? w->bottom : 1; }

// Fits the image to the viewport's present edges, resets both clips to them and clears the
// picture. The image is left as the current port, so the caller must restore the earlier one.
bool Rebuild_3(GraphWindow w) {
  qp::DrawPort* image = w->offscreenImage;
  if (image == nullptr || !qp::ResizeImagePort(*image, ImageWidth_1(w), ImageHeight_2(w)))
    return false;
  qp::SetCurrentPort(image);
  const qp::Rect r = qp::MakeRect(w->left, w->top, w->right, w->bottom);
  image->clipToRect(r);
  if (w->clip != nullptr) w->clip->setRect(r);
  if (w->owner != nullptr && w->owner->activeViewport == w) w->owner->activeViewport = nullptr;
  ClearWindow_Graphics(w);
  return true;
}

}  // namespace

GraphWindow CreateOffscreenWindow_FastGraph(GraphWindow parent) {
  if (parent == nullptr || parent->clip == nullptr) return nullptr;
  GraphWindow c =
      CreateWindowInt_Graphics(parent, parent->left, parent->top, parent->right, parent->bottom);
  // Making the child applied its state to the shared port: the parent's is re-applied when it
  // is next drawn on.
  if (parent->owner != nullptr) parent->owner->activeViewport = nullptr;
  // Checked only after the parent's state was marked stale, so that also happens when no child was
  // made.
  if (c == nullptr) return nullptr;
  qp::DrawPort* saved = qp::CurrentPort();
  std::unique_ptr<qp::DrawPort> image = qp::MakeImagePort(ImageWidth_1(c), ImageHeight_2(c));
  qp::SetCurrentPort(saved);
  if (image == nullptr) {
    RemoveWindow_Graphics(c);
    return nullptr;
  }
  // From here the viewport owns the image, and Deallocate_FastGraph deletes it.
  c->offscreenImage = image.release();
  c->offscreen = true;
  c->pixelsLocked = false;
  c->window = c->offscreenImage;
  SavedWorld world{};
  if (!SetPort_FastGraph(c, world)) {
    RemoveWindow_Graphics(c);
    return nullptr;
  }
  // The pair around this point only proves that the image can be made current; the port is
  // restored before the reset and clear.
  EndPort_FastGraph(c, world);
  ResetWindow_Graphics(c);
  ClearWindow_Graphics(c);
  return c;
}

void Update_FastGraph(GraphWindow w) {
  if (w == nullptr || !w->offscreen) return;
  CopyWindow_FastGraph(w, w->parent);
}

// Copies the source's rectangle onto the destination's. The two port brackets come first because
// they fail when an offscreen side has lost its image, so nothing is drawn then.
void CopyWindow_FastGraph(GraphWindow source, GraphWindow destination) {
  if (source == nullptr || destination == nullptr || source == destination) return;
  SavedWorld world{};
  if (!SetPort_FastGraph(source, world)) return;
  const qp::Rect srcRect = qp::MakeRect(source->left, source->top, source->right, source->bottom);
  qp::DrawPort* srcPixels = source->offscreen ? source->offscreenImage : source->window;
  qp::DrawPort* dstPixels = source->offscreen ? destination->window : destination->offscreenImage;
  EndPort_FastGraph(source, world);
  if (!SetPort_FastGraph(destination, world)) return;
  const qp::Rect dstRect = qp::MakeRect(destination->left, destination->top, destination->right,
                                        destination->bottom);
  // For an offscreen source and an on-screen destination this is the destination, whose port
  // receives the pixels.
  GraphWindow drawIn = destination->offscreen ? source : destination;
  EndPort_FastGraph(destination, world);
  if (srcPixels == nullptr || dstPixels == nullptr) return;
  if (!SetPort_Graphics(drawIn, world)) return;
  // Plain black on white so that the copy is not tinted by the port's colours.
  const qp::PortState st = dstPixels->state();
  dstPixels->setForeColor(qp::kBlack16);
  dstPixels->setBackColor(qp::kWhite16);
  qp::CopyPixels(*srcPixels, *dstPixels, srcRect, dstRect, qp::kTextCopy);
  dstPixels->setForeColor(st.fore);
  dstPixels->setBackColor(st.back);
  EndPort_Graphics(drawIn, world);
}

bool SetPort_FastGraph(GraphWindow w, SavedWorld& saved) {
  if (w == nullptr) {
    saved = SavedWorld{};
    return false;
  }
  // Saved before the image test, so the record holds the current port even when the call returns
  // false.
  saved = SavedWorld{qp::CurrentPort(), nullptr};
  if (w->offscreen) {
    if (w->offscreenImage == nullptr) return false;
    qp::SetCurrentPort(w->offscreenImage);
    // Image ports keep their pixels: the lock always holds.
    w->pixelsLocked = true;
  }
  return true;
}

void EndPort_FastGraph(GraphWindow w, SavedWorld& saved) {
  if (w == nullptr) return;
  if (w->offscreen) w->pixelsLocked = false;
  if (saved.world != nullptr) {
    qp::SetCurrentPort(saved.world);
    // Clearing the record makes a second call with it leave the current port alone.
    saved = SavedWorld{};
  }
}

void OffsetWindowInt_FastGraph(GraphWindow w) {
  if (w == nullptr || !w->offscreen) return;
  // Rebuild_3 switches to the image, so the current port is kept here and restored whether or not
  // the rebuild succeeds.
  SavedWorld world{qp::CurrentPort(), nullptr};
  const bool ok = Rebuild_3(w);
  w->pixelsLocked = false;
  if (world.world != nullptr) qp::SetCurrentPort(world.world);
  (void)ok;
}

void Deallocate_FastGraph(GraphWindow w) {
  if (w == nullptr || !w->offscreen || w->offscreenImage == nullptr) return;
  // The image must not stay the current port once it is deleted.
  if (qp::CurrentPort() == w->offscreenImage) qp::SetCurrentPort(nullptr);
  delete w->offscreenImage;
  w->offscreenImage = nullptr;
  w->window = nullptr;
  w->offscreen = false;
}
