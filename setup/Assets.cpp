// Pictures and text from the program's own resources; see Assets.h.
#include "setup/Assets.h"

#include <QBitmap>
#include <QImage>

#include "platform/Windows.h"

namespace setup {
namespace {

// Returns an empty array when the resource is missing, fails to load or has no bytes; callers then
// get a null picture or empty text.
QByteArray Resource(const char* name) {
  win::HRSRC found = win::FindResourceA(nullptr, name, win::RT_RCDATA);
  if (!found) return {};
  const void* data = win::LockResource(win::LoadResource(nullptr, found));
  const win::DWORD size = win::SizeofResource(nullptr, found);
  if (!data || size == 0) return {};
  // The bytes are copied into the array rather than kept as a pointer into the loaded resource.
  return QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size));
}

}  // namespace

QPixmap BackgroundPicture() {
  QImage image;
  image.loadFromData(Resource("BACKGROUND"), "BMP");
  return QPixmap::fromImage(image);
}

QPixmap IconPicture() {
  QImage image;
  image.loadFromData(Resource("ICON"), "BMP");
  QPixmap picture = QPixmap::fromImage(image);
  // Pure magenta becomes the mask, so those pixels are transparent; a null picture gets no mask.
  if (!picture.isNull()) picture.setMask(picture.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
  return picture;
}

// The README bytes are decoded as UTF-8.
QString ReadmeText() { return QString::fromUtf8(Resource("README")); }

}  // namespace setup
