// Small pieces the window's panels share: how a panel, a label and a list are made, the
// fixed-pitch font, the marked look of check-style tool buttons, the Enter key, and where
// the progress bar lies on a page.
#pragma once

#include <QFont>
#include <QString>

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QToolButton;
class QWidget;

namespace burnix {

// A raised panel frame with its name.
void MakePanel(QFrame* frame, const char* name);
QLabel* NewLabel(const QString& text, const char* name, QWidget* parent);
QComboBox* NewCombo(const char* name, QWidget* parent);
QFont FixedFont(int pixelSize);

// Check-style tool buttons are drawn marked (highlighted) while they are up.
void SetToolButtonMarked(QToolButton* button, bool marked);
// From now on the button's mark follows its down state: marked while up.
void MarkWhileUp(QToolButton* button);

// Return and the keypad's Enter alike.
bool IsEnter(const QKeyEvent* key);

// Where the progress bar lies while a page is in front: inside `Host`, along its bottom,
// inside a frame `Frame` pixels wide.
struct ProgressPlace {
  QWidget* Host = nullptr;
  int Frame = 0;
};

}  // namespace burnix
