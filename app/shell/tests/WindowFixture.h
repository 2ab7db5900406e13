// Test support for the window: one QApplication for the test program, a presenter that
// answers every modal box and dialog from a script (nothing modal ever blocks a test), the
// program's settings file in the test's own settings folder, and controls found by name.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "BufferGridModel.h"
#include "TKT310.h"
#include "core/SettingsStore.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace burnix::testing {

void EnsureApplication();

// One modal box as the window showed it.
struct BoxSeen {
  MsgIcon Icon;
  MsgButtons Buttons;
  QString Text;
  QString Caption;
};

// Answers of the window's modal boxes and dialogs.
struct Script {
  std::vector<BoxSeen> Boxes;
  std::deque<MsgAnswer> BoxAnswers;  // when empty: the box's first button
  // Each dialog shown takes the next handler (which may fill the dialog in) and its
  // result; with none left the dialog is closed by its close box (Rejected).
  std::deque<std::function<int(QDialog&)>> Dialogs;
  std::vector<QString> DialogsSeen;          // window titles
  std::deque<std::optional<QString>> Files;  // file chooser answers; empty: cancel
  std::vector<QUrl> Urls;

  ShellPresenter Presenter();
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();
  ~WindowTest() override;

  // Builds and shows the main window (FormCreate runs) with the script's presenter.
  TKT310& Open(TKT310Options options = TKT310Options());
  // Closes the window as the close box does; true when it closed.
  bool CloseWindow();

  // The program's own settings store and its file.
  static QString SettingsPath();
  static void RemoveSettings();
  // Stores a complete set of settings, changed by `change` from the defaults, as a
  // previous run would have saved them.
  static void StoreSettings(const std::function<void(ProgrammerState&, QStringList& ports,
                                                     std::array<QStringList, 3>& recent)>& change);
  static void SetStoredValue(const QString& name, const QVariant& value);
  static QString StoredValue(const QString& name);

  template <class T>
  T* Find(const char* name) {
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control named " << name;
    return found;
  }
  QAction* Action(const char* name) { return Find<QAction>(name); }

  // The engine's message log (the window's Status page).
  MessageLog& Log() { return window->engine().log; }
  // Status-bar panel 0 to 3 and its text.
  QLabel* PanelLabel(int panel);
  QString StatusPanel(int panel);
  // The buffer grid's cell texts.
  BufferGridModel& Grid();
  // Position of the chosen entry of the Functions list (0 for the first), or -1.
  int ChosenFunction();

  // The log's lines, CR LF split (an open last line included, an empty end not).
  QStringList LogLines() const;
  // Texts of a combo box's entries, and of the Functions list.
  static QStringList Items(const QComboBox* box);
  QStringList Functions() const;
  // Whether a tool button is shown in its tool bar, and drawn marked.
  bool ToolShown(const char* name);
  bool Marked(const char* name);

  // ---- Typing as a user does: every key goes to the widget that has the focus ----

  // The widget with the keyboard focus (none when no window of the program is active).
  static QWidget* Focused();
  // A click with the left button into the middle of the widget, as a user puts the focus
  // into a box.
  static void ClickInto(QWidget* widget);
  // Keys typed one after the other, to whatever widget has the focus at each key.
  static void Type(const QString& text);
  // A key (with its modifiers) to the focused widget.
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Return, or the keypad's Enter (Qt::Key_Enter, sent with the keypad modifier).
  static void PressEnter(Qt::Key key = Qt::Key_Return);
  // Select-all and Delete in the focused box, then the text typed.
  static void ReplaceText(const QString& text);

  // Clicks into the port entry, types the text over what it holds and presses the key.
  void EnterPort(const QString& text, Qt::Key enter = Qt::Key_Return);

  // A dialog handler that shows the dialog, lets `typing` work on it through the focus,
  // and gives the dialog's result: what its keys made of it, or, when they left it open,
  // the result of its close box.
  static std::function<int(QDialog&)> Typed(std::function<void(QDialog&)> typing);

  Script script;
  std::unique_ptr<TKT310> window;
};

}  // namespace burnix::testing
