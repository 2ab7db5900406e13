#include "ShellWidgets.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

namespace burnix {
namespace {

// Highlight of a check-style tool button while it is up.
const QString kMarkedStyle = QStringLiteral(
    "QToolButton { background-color: #ffe27a; border: 1px solid #c79a00; border-radius: 3px; }");

}  // namespace

void MakePanel(QFrame* frame, const char* name) {
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
}

QLabel* NewLabel(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QComboBox* NewCombo(const char* name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

QFont FixedFont(int pixelSize) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(pixelSize);
  return f;
}

void SetToolButtonMarked(QToolButton* button, bool marked) {
  button->setProperty("marked", marked);
  button->setStyleSheet(marked ? kMarkedStyle : QString());
}

void MarkWhileUp(QToolButton* button) {
  QObject::connect(button, &QToolButton::toggled, button,
                   [button](bool down) { SetToolButtonMarked(button, !down); });
}

bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

}  // namespace burnix
