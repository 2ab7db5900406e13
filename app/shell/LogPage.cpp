#include "LogPage.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "writer/DebugTerminal.h"

namespace burnix {
namespace {

constexpr int kProgressHeight = 12;
const QColor kSkyBlue(166, 202, 240);
const QColor kLogBlue(0, 0, 255);
const QColor kLogRed(255, 0, 0);

}  // namespace

LogPage::LogPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tabStatus"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(4, 4, 4, 4);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("MemoStatus"));
  memo_->setReadOnly(true);
  memo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo_->setFont(FixedFont(13));
  QPalette pal = memo_->palette();
  pal.setColor(QPalette::Base, kSkyBlue);
  pal.setColor(QPalette::Text, kLogBlue);
  memo_->setPalette(pal);
  memo_->installEventFilter(this);
  v->addWidget(memo_);

  // The progress bar lives inside the control of the page in front.
  progress_ = new QProgressBar(memo_);
  progress_->setObjectName(QStringLiteral("ProgressBar"));
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(kProgressHeight);
  progress_->setCursor(Qt::WaitCursor);
  progress_->hide();
}

void LogPage::Write(const QString& text, bool endLine) {
  QString piece = text;
  if (endLine) piece += QStringLiteral("\r\n");
  text_ += piece;
  QString shown = piece;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.remove(u'\r');
  QTextCursor cursor(memo_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(shown);
  memo_->moveCursor(QTextCursor::End);
  memo_->ensureCursorVisible();
  QCoreApplication::processEvents();
}

void LogPage::Reset() {
  ClearText();
  MarkNormal();
  emit FrontWanted();
}

void LogPage::ClearText() {
  text_.clear();
  memo_->clear();
}

void LogPage::MarkFailed() {
  failed_ = true;
  QPalette pal = memo_->palette();
  pal.setColor(QPalette::Text, kLogRed);
  memo_->setPalette(pal);
}

void LogPage::MarkNormal() {
  failed_ = false;
  QPalette pal = memo_->palette();
  pal.setColor(QPalette::Text, kLogBlue);
  memo_->setPalette(pal);
}

void LogPage::SetProgress(int percent) {
  progress_->setValue(std::clamp(percent, 0, 100));
}

int LogPage::Progress() const {
  return progress_->value();
}

void LogPage::ShowProgress(bool shown) {
  progress_->setVisible(shown);
  if (shown) progress_->raise();
}

bool LogPage::ProgressShown() const {
  return !progress_->isHidden();
}

void LogPage::Repaint() {
  memo_->viewport()->repaint();
}

ProgressPlace LogPage::Place() const {
  return {memo_, memo_->frameWidth()};
}

void LogPage::PlaceProgressBar(const ProgressPlace& place) {
  QWidget* host = place.Host;
  const bool shown = ProgressShown();
  if (progress_->parentWidget() != host) progress_->setParent(host);
  const int width = memo_->viewport()->width() + 2;
  int bottom = host->height() - place.Frame;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(host)) {
    if (area->horizontalScrollBar()->isVisible()) bottom -= area->horizontalScrollBar()->height();
  }
  progress_->setGeometry(place.Frame, bottom - kProgressHeight, width, kProgressHeight);
  progress_->setVisible(shown);
  if (shown) progress_->raise();
}

bool LogPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memo_ && event->type() == QEvent::KeyPress) {
    // Character keys only, as typed; Enter is character 13. The log itself takes the key
    // as well (selection and scrolling stay as they were).
    const auto* key = static_cast<QKeyEvent*>(event);
    if (IsEnter(key)) {
      emit CharacterTyped(13);
    } else if (!key->text().isEmpty()) {
      emit CharacterTyped(CharacterByte(key->text().front()));
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace burnix
