// The program's pictures, drawn at run time so that no image file has to travel with it:
// the splash picture, the maker's logo, and the keypad of the emulation page (its keys at
// the places the key emulation's hit test expects).
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <vector>

namespace burnix {

// One line of text on the splash picture: the box it is drawn into (left-aligned, or
// right-aligned when so marked), its font and its colour.
struct SplashLine {
  QRectF Box;
  QFont Font;
  QColor Colour;
  QString Text;
  bool AlignRight = false;
};

// The splash picture's lines, each in a font made small enough for the line to fit its
// box whole, whatever font the system gives for the family asked.
std::vector<SplashLine> SplashLines();

QPixmap SplashPicture();      // 510 x 261
QPixmap MakerLogo(int size);  // a square logo of size x size pixels
QPixmap KeypadPicture();      // 303 x 205

}  // namespace burnix
