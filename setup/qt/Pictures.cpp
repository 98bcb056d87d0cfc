// Pictures and text from the program's own resources; see Pictures.h.
#include "setup/qt/Pictures.h"

#include <QBitmap>
#include <QByteArray>
#include <QImage>

#include "platform/Windows.h"

namespace setup::qt {
namespace {

// Copies the RCDATA resource `name` of the program's own module into a byte array; it returns an
// empty array when the resource is not found, cannot be locked or has size zero, so callers get a
// null picture or an empty string.
QByteArray Resource(const char* name) {
  win::HRSRC found = win::FindResourceA(nullptr, name, win::RT_RCDATA);
  if (!found) return {};
  const void* data = win::LockResource(win::LoadResource(nullptr, found));
  const win::DWORD size = win::SizeofResource(nullptr, found);
  if (!data || size == 0) return {};
  return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

}  // namespace

QPixmap ResourcePicture(const char* name, std::optional<std::uint32_t> transparent) {
  QImage image;
  // Empty or non-BMP data leaves the image null, and so the picture is null as well.
  image.loadFromData(Resource(name), "BMP");
  QPixmap picture = QPixmap::fromImage(image);
  // The mask is made only for a non-null picture and only when a colour is given; MaskInColor
  // makes the pixels equal to that colour the transparent ones.
  if (!picture.isNull() && transparent)
    picture.setMask(picture.createMaskFromColor(QColor::fromRgb(*transparent), Qt::MaskInColor));
  return picture;
}

QString ResourceText(const char* name) { return QString::fromUtf8(Resource(name)); }

}  // namespace setup::qt
