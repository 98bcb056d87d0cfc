// The wizard's pictures and readme text, embedded in the program as named
// resources (BACKGROUND, ICON, README) and read through the platform's
// resource calls.
#pragma once

#include <QPixmap>
#include <QString>

namespace setup {

// The page background, 353x241 in 256 colours.
QPixmap BackgroundPicture();
// The finish page's 32x32 icon; its magenta pixels are transparent.
QPixmap IconPicture();
// The readme paragraph shown by the welcome page's Readme button.
QString ReadmeText();

}  // namespace setup
