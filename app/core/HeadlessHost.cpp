#include "HeadlessHost.h"

#include <QCoreApplication>

namespace burnix {

// ---- HeadlessLog ----

void HeadlessLog::Write(const QString& text, bool endLine) {
  const QString piece = endLine ? text + QStringLiteral("\r\n") : text;
  text_ += piece;
  if (OnText) OnText(piece);
  host_.ProcessEvents();
}

void HeadlessLog::Reset() {
  ++ResetCount;
  text_.clear();
  if (OnCleared) OnCleared();
  MarkNormal();
}

void HeadlessLog::ClearText() {
  text_.clear();
  if (OnCleared) OnCleared();
}

void HeadlessLog::MarkFailed() {
  if (failed_) return;
  failed_ = true;
  if (OnColour) OnColour(true);
}

void HeadlessLog::MarkNormal() {
  if (!failed_) return;
  failed_ = false;
  if (OnColour) OnColour(false);
}

void HeadlessLog::SetProgress(int percent) {
  percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  if (percent == progress_) return;
  progress_ = percent;
  if (OnProgress) OnProgress(progress_, progressShown_);
}

void HeadlessLog::ShowProgress(bool shown) {
  if (shown == progressShown_) return;
  progressShown_ = shown;
  if (OnProgress) OnProgress(progress_, progressShown_);
}

QStringList HeadlessLog::Lines() const {
  QStringList lines = text_.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QString HeadlessLog::OpenLine() const {
  const qsizetype end = text_.lastIndexOf(QStringLiteral("\r\n"));
  return end < 0 ? text_ : text_.mid(end + 2);
}

// ---- HeadlessHost ----

MsgAnswer HeadlessHost::DefaultAnswer(MsgButtons buttons) {
  switch (buttons) {
    case MsgButtons::Ok:
      return MsgAnswer::Ok;
    case MsgButtons::AbortIgnore:
      return MsgAnswer::Abort;
    case MsgButtons::OkCancel:
      return MsgAnswer::Cancel;
  }
  return MsgAnswer::Ok;
}

void HeadlessHost::RunHook() {
  ++ProcessEventsCount;
  if (OnProcessEvents && !inHook_) {
    inHook_ = true;
    OnProcessEvents();
    inHook_ = false;
  }
}

void HeadlessHost::ProcessEvents() {
  RunHook();
  if (ProcessQtEvents && QCoreApplication::instance() != nullptr) {
    QCoreApplication::processEvents();
  }
}

void HeadlessHost::ProcessEventsBetweenBlocks() {
  ++BlockStepCount;
  RunHook();
  if (ProcessQtEvents && QCoreApplication::instance() != nullptr && pacer_.Due()) {
    QCoreApplication::processEvents();
  }
}

MsgAnswer HeadlessHost::MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                                   MsgButtons buttons) {
  MsgAnswer answer = DefaultAnswer(buttons);
  if (!BoxAnswers.empty()) {
    answer = BoxAnswers.front();
    BoxAnswers.pop_front();
  }
  Boxes.push_back(ShownBox{icon, buttons, text, caption, answer});
  if (OnMessageBox) OnMessageBox(Boxes.back());
  return answer;
}

std::optional<QString> HeadlessHost::ChooseOpenFile(const QString& title,
                                                    const QStringList& filters, int filterEntry) {
  std::optional<QString> answer;
  if (!OpenAnswers.empty()) {
    answer = OpenAnswers.front();
    OpenAnswers.pop_front();
  }
  Choosers.push_back(ShownChooser{false, title, filters, filterEntry, answer});
  return answer;
}

std::optional<QString> HeadlessHost::ChooseSaveFile(const QString& title,
                                                    const QStringList& filters, int filterEntry) {
  std::optional<QString> answer;
  if (!SaveAnswers.empty()) {
    answer = SaveAnswers.front();
    SaveAnswers.pop_front();
  }
  Choosers.push_back(ShownChooser{true, title, filters, filterEntry, answer});
  return answer;
}

QStringList HeadlessHost::BoxTexts() const {
  QStringList texts;
  for (const ShownBox& box : Boxes) texts << box.Text;
  return texts;
}

}  // namespace burnix
