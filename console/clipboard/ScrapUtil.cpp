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

BufferHandle GetPasteBuffer_ScrapUtil() {
  // stub: until ScrapUtil is built (keeps the paste buffer as it is)
  return Enter_Buffer("Edit.Paste", 3);
}

void PutPasteBuffer_ScrapUtil() {
  // stub: until ScrapUtil is built
}

void ClearScrap_ScrapUtil() {
  // stub: until ScrapUtil is built
}
