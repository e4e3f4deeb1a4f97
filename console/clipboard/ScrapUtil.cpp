#include "ScrapUtil.h"

#include <cstring>
#include <new>
#include <vector>

#include "Alert.h"
#include "Clipboard.h"
#include "Graphics.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

namespace qp = qm::platform;

// Capacity of one line on its way to and from the clipboard.
constexpr int kLineCapacity = 258;

char gErrorText_2[80];

void ReportError_5(const char* message, int32_t status) {
  Assign_Strings(gErrorText_2, 79, message, int(std::strlen(message)));
  WriteString_TermIO(gErrorText_2, 79);
  WriteInt_TermIO(status, 12);
  WriteLn_TermIO();
}

}  // namespace

bool PutPicture_ScrapUtil() {
  qp::ClearClipboard();
  if (PictureHandle_Graphics == nullptr) return false;
  const auto& bytes = PictureHandle_Graphics->bytes();
  const int32_t status = qp::PutClipboardFlavor(qp::kFlavorPicture, bytes.data(), bytes.size());
  if (status != qp::kClipboardOk) {
    ReportError_5("ERROR in AddPicture: PutScrapFlavor failed!", status);
    return false;
  }
  return true;
}

bool PutPasteBuffer_ScrapUtil() {
  BufferHandle paste = Lookup_Buffer("Edit.Paste");
  const int32_t n = paste == nullptr ? 0 : RecordCount_BufferText(paste);
  qp::ClearClipboard();
  std::vector<uint8_t> text;
  try {
    if (n <= 0) {
      text.push_back(0);
    } else {
      char line[kLineCapacity + 1];
      for (int32_t i = 1; i <= n; ++i) {
        std::memset(line, 0, sizeof line);
        Get_BufferText(paste, i, line, kLineCapacity - 1);
        const std::size_t length = strnlen(line, kLineCapacity);
        text.insert(text.end(), line, line + length);
        // A full line ends in a carriage return like every other one, so that reading the
        // clipboard back gives the same lines.
        if (i < n) text.push_back(13);
      }
    }
  } catch (const std::bad_alloc&) {
    // The text built so far is used.
  }
  if (qp::ClearClipboard() != qp::kClipboardOk) return false;
  const int32_t status = qp::PutClipboardFlavor(qp::kFlavorText, text.data(), text.size());
  if (status != qp::kClipboardOk) {
    ReportError_5("ERROR in AddScrapText: PutScrapFlavor failed!", status);
    return false;
  }
  return true;
}

namespace {

BufferHandle ReadPasteBuffer(std::string& uncarried) {
  uncarried.clear();
  BufferHandle paste = Create_Buffer("Edit.Paste", 3);
  if (paste == nullptr) return nullptr;
  int32_t size = 0;
  int32_t status = qp::ClipboardFlavorSize(qp::kFlavorText, size);
  if (status == qp::kNoSuchFlavor) return paste;
  // Another program's text that the program's text cannot carry is pasted nowhere.
  if (status == qp::kUncarriedText) {
    uncarried = qp::UncarriedClipboardText();
    return paste;
  }
  if (status == qp::kClipboardUnavailable) {
    ReportError_5("ERROR in GetPasteBuffer: GetCurrentScrap failed!", status);
    return paste;
  }
  if (status != qp::kClipboardOk) {
    ReportError_5("ERROR in GetPasteBuffer: GetScrapFlavorSize failed!", status);
    return paste;
  }
  if (size <= 0) return paste;
  std::vector<uint8_t> data;
  try {
    data.reserve(std::size_t(size));
  } catch (const std::bad_alloc&) {
    ReportError_5("ERROR in GetPasteBuffer: NewHandle failed!", 0);
    return paste;
  }
  status = qp::GetClipboardFlavor(qp::kFlavorText, data);
  if (status != qp::kClipboardOk) {
    ReportError_5("ERROR in GetPasteBuffer: GetScrapFlavorData failed!", status);
    return paste;
  }
  if (data.empty()) return paste;
  char accumulator[kLineCapacity];
  int length = 0;
  // A longer line is split into lines of the accumulator's capacity; a carriage return right
  // after a full accumulator only ends that line (no empty line follows it).
  for (const uint8_t byte : data) {
    if (byte == 13) {
      AppendChars_BufferText(paste, accumulator, length);
      length = 0;
    } else if (byte != 10) {
      if (length == kLineCapacity) {
        AppendChars_BufferText(paste, accumulator, length);
        length = 0;
      }
      accumulator[length++] = char(byte);
    }
  }
  AppendChars_BufferText(paste, accumulator, length);
  return Lookup_Buffer("Edit.Paste");
}

}  // namespace

BufferHandle GetPasteBuffer_ScrapUtil() {
  std::string uncarried;
  BufferHandle paste = ReadPasteBuffer(uncarried);
  if (!uncarried.empty()) qm::AlertUncarriedPaste(uncarried);
  return paste;
}

BufferHandle ReadPasteBuffer_ScrapUtil(std::string& uncarried) { return ReadPasteBuffer(uncarried); }

void ClearScrap_ScrapUtil() { qp::ClearClipboard(); }
