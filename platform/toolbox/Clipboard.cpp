/*
 * Keeps this program's flavours in gFlavors and publishes the whole set to Qt's clipboard after
 * each put, since setting new mime data replaces what was there. Text and pictures go out as exact
 * bytes and also converted for other programs. Reads go through Lookup to the clipboard itself,
 * not to gFlavors, and prefer the exact bytes. The owner format tells a put whether the clipboard
 * still carries this program's data or gFlavors is stale. Board starts the Qt application before
 * the clipboard is touched.
 */
#include "Clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <map>
#include <string>

#include "AppRuntime.h"
#include "MacRoman.h"
#include "Picture.h"

namespace qm::platform {

namespace {

// Exact bytes for our own pastes; the marker tells our clipboard from another program's.
const char* kExactText = "application/x-quellmar-text";
const char* kPict = "image/x-pict";
const char* kOwner = "application/x-quellmar-owner";

std::map<FlavorType, QByteArray> gFlavors;

QClipboard* Board() {
  if (!EnsureRuntime()) return nullptr;
  return QGuiApplication::clipboard();
}

std::string ToExternalText(const QByteArray& macRoman) {
  std::string utf8 = MacRomanToUtf8(std::string_view(macRoman.constData(), size_t(macRoman.size())));
  std::string out;
  out.reserve(utf8.size());
  // Bytes can be replaced one by one after the conversion, because the bytes of a multi-byte UTF-8
  // character are all above 0x7F and never equal CR or NUL.
  for (char c : utf8)
    if (c == '\r')
      out.push_back('\n');
    else if (c != '\0')
      out.push_back(c);
  return out;
}

std::string FromExternalText(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  std::string roman = Utf8ToMacRoman(std::string_view(utf8.constData(), size_t(utf8.size())));
  std::string out;
  out.reserve(roman.size());
  // "a\r\nb" loses its CR here and its LF becomes CR, giving "a\rb"; a lone CR or a lone LF also
  // comes out as one CR.
  for (size_t i = 0; i < roman.size(); ++i) {
    if (roman[i] == '\r' && i + 1 < roman.size() && roman[i + 1] == '\n') continue;  // CR LF: one break
    out.push_back(roman[i] == '\n' ? '\r' : roman[i]);
  }
  return out;
}

void Publish(QClipboard* cb) {
  auto* mime = new QMimeData;
  mime->setData(kOwner, QByteArray("1"));
  for (const auto& [type, bytes] : gFlavors) {
    if (type == kFlavorText) {
      mime->setData(kExactText, bytes);
      mime->setText(QString::fromStdString(ToExternalText(bytes)));
    } else if (type == kFlavorPicture) {
      mime->setData(kPict, bytes);
      // The frame is not known yet, so an empty one serves until ParsePicture reads it from the
      // bytes. Bytes that do not parse are still published as PICT, only without PNG and SVG.
      const Picture pic(Rect{}, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      Rect frame;
      std::vector<PictOp> ops;
      std::string error;
      if (ParsePicture(pic.bytes().data(), pic.bytes().size(), frame, ops, error)) {
        const Picture framed(frame, pic.bytes());
        const auto png = PictureToPng(framed);
        const auto svg = PictureToSvg(framed);
        if (!png.empty()) mime->setData("image/png", QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
        if (!svg.empty()) mime->setData("image/svg+xml", QByteArray(reinterpret_cast<const char*>(svg.data()), qsizetype(svg.size())));
      }
    } else {
      char name[40];
      std::snprintf(name, sizeof name, "application/x-quellmar-%08x", unsigned(type));
      mime->setData(name, bytes);
    }
  }
  // The clipboard takes ownership of mime.
  cb->setMimeData(mime);
}

// Another program's text (UTF-8) on the clipboard when it holds a character the program's text
// has no form for; empty otherwise.
std::string Uncarried(const QMimeData* mime) {
  if (mime == nullptr || mime->hasFormat(kExactText) || !mime->hasText()) return {};
  const std::string text = mime->text().toStdString();
  const Utf8Reading r = ReadUtf8(text);
  return r.wellFormed && r.uncarried != 0 ? text : std::string();
}

int32_t Lookup(FlavorType type, QByteArray& out) {
  QClipboard* cb = Board();
  if (cb == nullptr) return kClipboardUnavailable;
  const QMimeData* mime = cb->mimeData();
  if (mime == nullptr) return kNoSuchFlavor;
  if (type == kFlavorText) {
    if (mime->hasFormat(kExactText)) {
      out = mime->data(kExactText);
      return kClipboardOk;
    }
    // Such text would reach the program with "?" in its characters' places.
    if (!Uncarried(mime).empty()) return kUncarriedText;
    if (mime->hasText()) {
      const std::string t = FromExternalText(mime->text());
      out = QByteArray(t.data(), qsizetype(t.size()));
      return kClipboardOk;
    }
    return kNoSuchFlavor;
  }
  if (type == kFlavorPicture) {
    if (!mime->hasFormat(kPict)) return kNoSuchFlavor;
    out = mime->data(kPict);
    return kClipboardOk;
  }
  char name[40];
  // Must match the name Publish builds: type 0x41424344 gives application/x-quellmar-41424344, 31
  // characters, which the buffer holds.
  std::snprintf(name, sizeof name, "application/x-quellmar-%08x", unsigned(type));
  if (!mime->hasFormat(name)) return kNoSuchFlavor;
  out = mime->data(name);
  return kClipboardOk;
}

}  // namespace

int32_t ClearClipboard() {
  QClipboard* cb = Board();
  if (cb == nullptr) return kClipboardUnavailable;
  gFlavors.clear();
  cb->clear();
  return kClipboardOk;
}

int32_t PutClipboardFlavor(FlavorType type, const uint8_t* data, size_t size) {
  QClipboard* cb = Board();
  if (cb == nullptr) return kClipboardUnavailable;
  // A null pointer with size 0 passes and stores an empty flavour.
  if (data == nullptr && size > 0) return kBadFlavor;
  // Another program took the clipboard since our last put: start from its emptiness.
  const QMimeData* mime = cb->mimeData();
  // The check must come before Publish, which sets the owner format anew. Without the clearing,
  // flavours from before the other program's copy would come back beside the new one.
  if (mime == nullptr || !mime->hasFormat(kOwner)) gFlavors.clear();
  gFlavors[type] = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
  Publish(cb);
  return kClipboardOk;
}

int32_t ClipboardFlavorSize(FlavorType type, int32_t& size) {
  QByteArray bytes;
  const int32_t status = Lookup(type, bytes);
  if (status == kClipboardOk) size = int32_t(bytes.size());
  return status;
}

int32_t GetClipboardFlavor(FlavorType type, std::vector<uint8_t>& data) {
  QByteArray bytes;
  const int32_t status = Lookup(type, bytes);
  // Uncarried text empties the caller's vector; the other failures leave it as it was.
  if (status == kClipboardOk)
    data.assign(bytes.begin(), bytes.end());
  else if (status == kUncarriedText)
    data.clear();
  return status;
}

std::string UncarriedClipboardText() {
  QClipboard* cb = Board();
  return cb == nullptr ? std::string() : Uncarried(cb->mimeData());
}

int32_t PutForeignClipboardText(std::string_view utf8) {
  QClipboard* cb = Board();
  if (cb == nullptr) return kClipboardUnavailable;
  // The old flavours go, and setText leaves no owner format, so the next put also starts from an
  // empty set.
  gFlavors.clear();
  cb->setText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
  return kClipboardOk;
}

}  // namespace qm::platform
