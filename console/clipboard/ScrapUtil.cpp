#include "ScrapUtil.h"

#include "Clipboard.h"
#include "Graphics.h"

bool PutPicture_ScrapUtil() {
  // stub: until ScrapUtil is built
  if (PictureHandle_Graphics == nullptr) return false;
  const auto& bytes = PictureHandle_Graphics->bytes();
  if (qm::platform::ClearClipboard() != qm::platform::kClipboardOk) return false;
  return qm::platform::PutClipboardFlavor(qm::platform::kFlavorPicture, bytes.data(),
                                          bytes.size()) == qm::platform::kClipboardOk;
}
