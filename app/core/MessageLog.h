// The message log every operation reports to, and the progress bar beside it.
//
// Text layout: a step line is a 31-character dotted label completed by its verdict
// ("OK.", "NG." or "NG!"); a separator is 34 hyphens; lines end with CR LF. The colour
// belongs to the whole log: blue while normal, red once marked failed.
#pragma once

#include <QString>
#include <QStringList>

namespace burnix {

class MessageLog {
 public:
  virtual ~MessageLog() = default;

  // Appends the text (and CR LF when endLine is set), puts the caret at the very end
  // with nothing selected, then lets the user interface process its pending events
  // (implementations call their Host's ProcessEvents, after the text is in).
  virtual void Write(const QString& text, bool endLine) = 0;
  // A line of 34 hyphens.
  void Separator() { Write(QStringLiteral("----------------------------------"), true); }
  // Empties the log, sets the normal colour, shows the Status page and puts the progress
  // bar inside the log.
  virtual void Reset() = 0;
  // Empties the text only; colour and page stay (used by Download and the debug Clear).
  virtual void ClearText() = 0;
  virtual void MarkFailed() = 0;
  virtual void MarkNormal() = 0;
  virtual bool IsFailed() const = 0;
  // The whole text as written, CR LF line ends included.
  virtual QString Text() const = 0;

  // Progress bar: position as a percentage (values outside 0..100 are clamped), and
  // whether it is shown.
  virtual void SetProgress(int percent) = 0;
  virtual int Progress() const = 0;
  virtual void ShowProgress(bool shown) = 0;
  virtual bool ProgressShown() const = 0;
  // Repaints the log at once (the runner does so at the end of a run).
  virtual void Repaint() {}
};

// A 31-character step label: the words, a blank, dots up to the thirtieth character and a
// blank ("Checking status .............. ").
QString StepLabel(const QString& words);

// The failure pattern of a step: the open step line is completed by the verdict ("NG!" or
// "NG."; none when empty), then a separator, the explanation lines, and the whole log
// turns red.
void FailStep(MessageLog& log, const QString& verdict, const QStringList& lines);

// Progress as value * 100 / total, showing 100 when total is 0 instead of dividing by it.
inline int ProgressPercent(long long value, long long total) {
  if (total <= 0) return 100;
  long long p = value * 100 / total;
  return p < 0 ? 0 : (p > 100 ? 100 : static_cast<int>(p));
}

}  // namespace burnix
