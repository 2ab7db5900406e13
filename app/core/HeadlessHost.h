// A host without a window: a recording message log and scripted answers. The engine's
// tests run on it, and burnix-cli drives the engine through it.
//
//   HeadlessHost host;                 // owns its log: host.log
//   Engine engine(host.log, host);
//   host.BoxAnswers.push_back(MsgAnswer::Ignore);    // next message box
//   host.OpenAnswers.push_back(QString("/tmp/a.hex"));  // next open-file chooser
//   ... run engine code ...
//   host.log.Lines(), host.Boxes, host.Images, host.FilePath ...
//
// Every Write to the log processes pending events through the host: the host counts the
// call, runs OnProcessEvents (a test's way to inject a command in the middle of a run;
// not re-entered while it runs) and lets a QCoreApplication, when one exists, process its
// events (timers, queued calls).
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Host.h"
#include "MessageLog.h"

namespace burnix {

class HeadlessHost;

// The log as text with CR LF line ends, its colour state and the progress bar.
class HeadlessLog : public MessageLog {
 public:
  explicit HeadlessLog(Host& host) : host_(host) {}

  void Write(const QString& text, bool endLine) override;
  void Reset() override;
  void ClearText() override;
  void MarkFailed() override;
  void MarkNormal() override;
  bool IsFailed() const override { return failed_; }
  QString Text() const override { return text_; }
  void SetProgress(int percent) override;
  int Progress() const override { return progress_; }
  void ShowProgress(bool shown) override;
  bool ProgressShown() const override { return progressShown_; }

  // The text split at CR LF; a last line still open is included, an empty end is not.
  QStringList Lines() const;
  // The line still open (written without a line end), or empty.
  QString OpenLine() const;

  int ResetCount = 0;
  int RepaintCount = 0;
  void Repaint() override { ++RepaintCount; }

  // Echo for a terminal: called with each piece of text as appended (CR LF included),
  // and whenever the log is emptied, the colour or the progress bar changes.
  std::function<void(const QString& piece)> OnText;
  std::function<void()> OnCleared;
  std::function<void(bool failed)> OnColour;
  std::function<void(int percent, bool shown)> OnProgress;

 private:
  Host& host_;
  QString text_;
  bool failed_ = false;
  int progress_ = 0;
  bool progressShown_ = false;
};

// One message box as it was shown, with the answer it got.
struct ShownBox {
  MsgIcon Icon;
  MsgButtons Buttons;
  QString Text;
  QString Caption;
  MsgAnswer Answer;
};

// One file chooser as it was shown, with the answer it got.
struct ShownChooser {
  bool Save;
  QString Title;
  QStringList Filters;
  int FilterEntry;
  std::optional<QString> Answer;
};

class HeadlessHost : public Host {
 public:
  HeadlessHost() : log(*this) {}

  HeadlessLog log;

  // ---- Scripted answers, taken in order ----
  // Message boxes; with none left a box takes its default answer (DefaultAnswer).
  std::deque<MsgAnswer> BoxAnswers;
  // Open-file and save-file choosers; with none left a chooser is cancelled.
  std::deque<std::optional<QString>> OpenAnswers;
  std::deque<std::optional<QString>> SaveAnswers;
  // Position of the chosen Functions entry.
  int FunctionChoice = 0;

  // ---- What was shown ----
  std::vector<ShownBox> Boxes;
  std::vector<ShownChooser> Choosers;
  std::vector<LoadedImage> Images;  // every ImageLoaded, in order
  std::vector<SavedFile> Saved;     // every FileSaved, in order
  QString FilePath;                 // the last path shown
  QString Port;                     // the last port shown
  QString StatusMessage;            // the last status line
  uint32_t BufferMaxAddress = 0;    // the last buffer values shown
  uint16_t BufferByteSum = 0;
  uint32_t BufferBytesRead = 0;  // bytes read into the buffer, in all
  int64_t BufferLastShown = -1;  // where the last read into the buffer ended
  int ProcessEventsCount = 0;
  // Calls of ProcessEventsBetweenBlocks: blocks walked so far (counted before the hook runs).
  int BlockStepCount = 0;
  int RecentListsChangedCount = 0;
  int ControlsChangedCount = 0;
  int CloseMainWindowCount = 0;
  int TerminalBytesShownCount = 0;
  // Every KeySent, in order: the key number and whether the device answered.
  std::vector<std::pair<uint8_t, bool>> KeysSent;

  // Runs inside ProcessEvents (not re-entered while it runs).
  std::function<void()> OnProcessEvents;
  // Called for each message box after its answer is chosen (burnix-cli prints it).
  std::function<void(const ShownBox&)> OnMessageBox;
  // Whether ProcessEvents lets the QCoreApplication (when one exists) process events.
  bool ProcessQtEvents = true;

  // OK for an OK box, Abort for Abort/Ignore, Cancel for OK/Cancel.
  static MsgAnswer DefaultAnswer(MsgButtons buttons);

  // ---- Host ----
  void ProcessEvents() override;
  // The test hook runs after every block; the Qt events at most once a millisecond.
  void ProcessEventsBetweenBlocks() override;
  MsgAnswer MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                       MsgButtons buttons) override;
  std::optional<QString> ChooseOpenFile(const QString& title, const QStringList& filters,
                                        int filterEntry) override;
  std::optional<QString> ChooseSaveFile(const QString& title, const QStringList& filters,
                                        int filterEntry) override;
  int ChosenFunction() const override { return FunctionChoice; }
  void ImageLoaded(const LoadedImage& image) override { Images.push_back(image); }
  void ShowFilePath(const QString& path) override { FilePath = path; }
  void ShowPort(const QString& text) override { Port = text; }
  void ShowBufferValues(uint32_t maxAddress, uint16_t byteSum) override {
    BufferMaxAddress = maxAddress;
    BufferByteSum = byteSum;
  }
  void BufferRead(uint32_t, uint32_t count) override { BufferBytesRead += count; }
  void BufferReadEnded(uint32_t last) override { BufferLastShown = last; }
  void ShowStatusMessage(const QString& text) override { StatusMessage = text; }
  void FileSaved(const SavedFile& file) override { Saved.push_back(file); }
  void RecentListsChanged() override { ++RecentListsChangedCount; }
  void ControlsChanged() override { ++ControlsChangedCount; }
  void CloseMainWindow() override { ++CloseMainWindowCount; }
  void TerminalBytesShown() override { ++TerminalBytesShownCount; }
  void KeySent(uint8_t keyNum, bool answered) override { KeysSent.emplace_back(keyNum, answered); }

  // Texts of the boxes shown so far, in order.
  QStringList BoxTexts() const;

 private:
  bool inHook_ = false;
  EventPacer pacer_;
  void RunHook();
};

}  // namespace burnix
