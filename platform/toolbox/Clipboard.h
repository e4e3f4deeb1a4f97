#pragma once
// The system clipboard as typed flavours. Text ('TEXT') is the program's 8-bit Mac Roman text
// with carriage returns between lines; other programs get and give UTF-8 with line feeds.
// Pictures ('PICT') are the recorded picture bytes; other programs get PNG and SVG.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

using FlavorType = uint32_t;
inline constexpr FlavorType kFlavorText = 0x54455854;     // 'TEXT'
inline constexpr FlavorType kFlavorPicture = 0x50494354;  // 'PICT'

inline constexpr int32_t kClipboardOk = 0;
inline constexpr int32_t kNoSuchFlavor = -102;       // the clipboard holds no such flavour
inline constexpr int32_t kClipboardUnavailable = -108;
inline constexpr int32_t kBadFlavor = -50;
// Another program's text holds a character the program's 8-bit text has no form for: it is not
// given as text ("?" in its place would be stored), and UncarriedClipboardText tells what it is.
inline constexpr int32_t kUncarriedText = -110;

int32_t ClearClipboard();
// Adds a flavour to what the clipboard holds since it was last cleared.
int32_t PutClipboardFlavor(FlavorType type, const uint8_t* data, size_t size);
int32_t ClipboardFlavorSize(FlavorType type, int32_t& size);
int32_t GetClipboardFlavor(FlavorType type, std::vector<uint8_t>& data);
// The text (UTF-8) another program left on the clipboard when it holds such a character;
// empty when the clipboard's text is carried, or holds none.
std::string UncarriedClipboardText();
// Text as another program leaves it on the clipboard (UTF-8, none of this program's flavours).
int32_t PutForeignClipboardText(std::string_view utf8);

}  // namespace qm::platform
