// The program's pictures, drawn at run time so that no image file has to travel with it:
// the splash picture, the maker's logo, and the keypad of the emulation page (its keys at
// the places the key emulation's hit test expects).
#pragma once

#include <QPixmap>

namespace burnix {

QPixmap SplashPicture();      // 510 x 261
QPixmap MakerLogo(int size);  // a square logo of size x size pixels
QPixmap KeypadPicture();      // 303 x 205

}  // namespace burnix
