// What the engine needs of the window beyond the message log: event processing, modal
// message boxes, file choosers, the chosen Functions entry, status-bar panels and a few
// notifications. The window implements it with real widgets; the headless host of the
// tests and of burnix-cli answers from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace burnix {

enum class MsgIcon { Error, Warning, Information };
enum class MsgButtons { Ok, AbortIgnore, OkCancel };
enum class MsgAnswer { Ok, Cancel, Abort, Ignore };

class Host {
 public:
  virtual ~Host() = default;

  // Lets the user interface process its pending events once.
  virtual void ProcessEvents() = 0;

  // A modal message box; returns the button chosen. An empty caption means the
  // application's title.
  virtual MsgAnswer MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                               MsgButtons buttons) = 0;

  // The open-file chooser. filters are "Description" / "pattern" pairs flattened as
  // "Description|*.a;*.b"; filterEntry counts from 1. Empty when cancelled.
  virtual std::optional<QString> ChooseOpenFile(const QString& title, const QStringList& filters,
                                                int filterEntry) = 0;
  // The save-file chooser, with the same filter convention. Empty when cancelled.
  virtual std::optional<QString> ChooseSaveFile(const QString& title, const QStringList& filters,
                                                int filterEntry) = 0;

  // Position of the chosen entry of the Functions list (0 for the first), or -1.
  virtual int ChosenFunction() const = 0;

  // Status-bar panels 0 to 3.
  virtual void SetStatusPanel(int panel, const QString& text, bool alignRight = false) = 0;
  virtual QString StatusPanel(int panel) const = 0;

  // Notifications: the recent-file lists or the port history changed; flags that
  // controls mirror were changed by the engine (for example WriterEncrypt setting the
  // auto-encrypt flag); the grid content changed in bulk.
  virtual void RecentListsChanged() {}
  virtual void ControlsChanged() {}

  // Closes the main window (the last step of ExitProgram); the program ends once control
  // is back in the event loop.
  virtual void CloseMainWindow() = 0;
};

}  // namespace burnix
