// The wizard's pictures and texts from the program's own resources (the
// table names them: BACKGROUND, ICON, README), read through the platform's
// resource calls and decoded by Qt.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>
#include <optional>

namespace setup::qt {

// The BMP resource `name` as a picture; pixels of `transparent` (0xRRGGBB)
// are left out by a mask. A null picture when the resource is missing.
QPixmap ResourcePicture(const char* name, std::optional<std::uint32_t> transparent = std::nullopt);
// The resource `name` as UTF-8 text.
QString ResourceText(const char* name);

}  // namespace setup::qt
