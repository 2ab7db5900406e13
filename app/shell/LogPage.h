// The "Status" page: the message log every operation reports to (MemoStatus, sky blue,
// blue text turning red once a step failed) and the progress bar (ProgressBar), which lies
// along the bottom of whichever page is in front. Keys typed into the log are handed on
// as characters (the debug command's reveal listens to them).
#pragma once

#include <QWidget>
#include <cstdint>

#include "ShellWidgets.h"
#include "core/MessageLog.h"

class QPlainTextEdit;
class QProgressBar;

namespace burnix {

class LogPage : public QWidget, public MessageLog {
  Q_OBJECT

 public:
  explicit LogPage(QWidget* parent = nullptr);

  // ---- MessageLog ----
  void Write(const QString& text, bool endLine) override;
  void Reset() override;
  void ClearText() override;
  void MarkFailed() override;
  void MarkNormal() override;
  bool IsFailed() const override { return failed_; }
  QString Text() const override { return text_; }
  void SetProgress(int percent) override;
  int Progress() const override;
  void ShowProgress(bool shown) override;
  bool ProgressShown() const override;
  void Repaint() override;

  // Where the progress bar lies while this page is in front: inside the log.
  ProgressPlace Place() const;
  // Puts the progress bar along the bottom of a page's control, as wide as the log's
  // client area plus 2; it keeps whether it is shown.
  void PlaceProgressBar(const ProgressPlace& place);

 signals:
  // Reset wants the Status page in front with the progress bar in the log.
  void FrontWanted();
  // A key typed into the log, as the character it gives (Enter gives 13).
  void CharacterTyped(uint8_t character);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* memo_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QString text_;
  bool failed_ = false;
};

}  // namespace burnix
