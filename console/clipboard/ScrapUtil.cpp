#include "ScrapUtil.h"
#include <cstring>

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

#include <string>
#include <vector>

namespace {
TextBuffer PasteBuffer() {
  TextBuffer t = Enter_Buffer("Edit.Paste", 9, 3);
  return t;
}
}  // namespace

// stub: until ScrapUtil is built
TextBuffer GetPasteBuffer_ScrapUtil() {
  TextBuffer t = PasteBuffer();
  if (t == nullptr) return nullptr;
  std::vector<uint8_t> data;
  if (qm::platform::GetClipboardFlavor(qm::platform::kFlavorText, data) != qm::platform::kClipboardOk)
    return t;
  Remove_BufferText(t, 1, RecordCount_BufferText(t));
  std::string line;
  for (std::size_t i = 0; i <= data.size(); ++i) {
    if (i == data.size() || data[i] == 13) {
      if (i < data.size() || !line.empty()) Append_BufferText(t, line.c_str(), int(line.size()));
      line.clear();
    } else {
      line.push_back(char(data[i]));
    }
  }
  return t;
}

// stub: until ScrapUtil is built
bool PutPasteBuffer_ScrapUtil() {
  TextBuffer t = Lookup_Buffer("Edit.Paste", 9);
  if (t == nullptr) return false;
  std::string text;
  const int32_t n = RecordCount_BufferText(t);
  for (int32_t i = 1; i <= n; ++i) {
    char line[1024];
    Get_BufferText(t, i, line, 1023);
    if (i > 1) text.push_back(char(13));
    text += std::string(line, strnlen(line, 1024));
  }
  if (qm::platform::ClearClipboard() != qm::platform::kClipboardOk) return false;
  return qm::platform::PutClipboardFlavor(qm::platform::kFlavorText,
                                          reinterpret_cast<const uint8_t*>(text.data()),
                                          text.size()) == qm::platform::kClipboardOk;
}

// stub: until ScrapUtil is built
void ClearScrap_ScrapUtil() { qm::platform::ClearClipboard(); }
