#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace burnix::testing {

void EnsureApplication() {
  if (QApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "burnix-shell-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the whole test program
}

ShellPresenter Script::Presenter() {
  ShellPresenter p;
  p.MessageBox = [this](QWidget*, MsgIcon icon, const QString& text, const QString& caption,
                        MsgButtons buttons) {
    Boxes.push_back(BoxSeen{icon, buttons, text, caption});
    if (!BoxAnswers.empty()) {
      const MsgAnswer a = BoxAnswers.front();
      BoxAnswers.pop_front();
      return a;
    }
    return buttons == MsgButtons::AbortIgnore ? MsgAnswer::Abort : MsgAnswer::Ok;
  };
  p.ChooseFile = [this](QWidget*, bool, const QString&, const QStringList&,
                        int) -> std::optional<QString> {
    if (Files.empty()) return std::nullopt;
    const bool chosen = Files.front().has_value();
    const QString name = chosen ? *Files.front() : QString();
    Files.pop_front();
    if (!chosen) return std::nullopt;
    return name;
  };
  p.ExecDialog = [this](QDialog& dialog) {
    DialogsSeen.push_back(dialog.windowTitle());
    if (Dialogs.empty()) return int(QDialog::Rejected);
    auto handler = std::move(Dialogs.front());
    Dialogs.pop_front();
    return handler(dialog);
  };
  p.OpenUrl = [this](const QUrl& url) { Urls.push_back(url); };
  return p;
}

WindowTest::WindowTest() {
  EnsureApplication();
  RemoveSettings();
}

WindowTest::~WindowTest() {
  window.reset();
}

TKT310& WindowTest::Open(TKT310Options options) {
  options.Presenter = script.Presenter();
  window = std::make_unique<TKT310>(std::move(options));
  window->show();
  // The window is the active one, as when a user starts the program: keys go to its focus.
  window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QCoreApplication::processEvents();
  return *window;
}

bool WindowTest::CloseWindow() {
  const bool closed = window->close();
  QCoreApplication::processEvents();
  return closed;
}

QString WindowTest::SettingsPath() {
  return QSettings(kSettingsOrganization, kSettingsApplication).fileName();
}

void WindowTest::RemoveSettings() {
  QSettings store(kSettingsOrganization, kSettingsApplication);
  store.clear();
  store.sync();
  QFile::remove(store.fileName());
}

void WindowTest::StoreSettings(const std::function<void(ProgrammerState&, QStringList&,
                                                        std::array<QStringList, 3>&)>& change) {
  ProgrammerState st;
  QStringList ports{QStringLiteral("0x378"), QStringLiteral("USB")};
  std::array<QStringList, 3> recent;
  std::array<QString, 10> keys;
  change(st, ports, recent);
  QSettings store(kSettingsOrganization, kSettingsApplication);
  ASSERT_TRUE(SaveSettings(store, SettingsRefs{st, ports, recent, keys}, 0));
}

void WindowTest::SetStoredValue(const QString& name, const QVariant& value) {
  QSettings store(kSettingsOrganization, kSettingsApplication);
  store.setValue(name, value);
  store.sync();
}

QString WindowTest::StoredValue(const QString& name) {
  return QSettings(kSettingsOrganization, kSettingsApplication).value(name).toString();
}

QStringList WindowTest::LogLines() const {
  QStringList lines = window->engine().log.Text().split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QLabel* WindowTest::PanelLabel(int panel) {
  return window->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(panel));
}

QString WindowTest::StatusPanel(int panel) {
  QLabel* label = PanelLabel(panel);
  EXPECT_NE(label, nullptr) << "no status panel " << panel;
  return label != nullptr ? label->text() : QString();
}

BufferGridModel& WindowTest::Grid() {
  QTableView* grid = Find<QTableView>("StrBuffer");
  return *static_cast<BufferGridModel*>(grid->model());
}

int WindowTest::ChosenFunction() {
  auto* functions = Find<QGroupBox>("FuncSelect");
  for (int i = 0;; ++i) {
    auto* b = functions->findChild<QAbstractButton*>(QStringLiteral("FuncItem%1").arg(i));
    if (b == nullptr) return -1;
    if (b->isChecked()) return i;
  }
}

QStringList WindowTest::Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

QStringList WindowTest::Functions() const {
  QStringList entries;
  for (int i = 0;; ++i) {
    auto* b = window->findChild<QAbstractButton*>(QStringLiteral("FuncItem%1").arg(i));
    if (b == nullptr) break;
    entries << b->text();
  }
  return entries;
}

bool WindowTest::ToolShown(const char* name) {
  QToolButton* b = Find<QToolButton>(name);
  return b != nullptr && !b->isHidden();
}

bool WindowTest::Marked(const char* name) {
  QToolButton* b = Find<QToolButton>(name);
  return b != nullptr && b->property("marked").toBool();
}

QWidget* WindowTest::Focused() {
  return QApplication::focusWidget();
}

void WindowTest::ClickInto(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void WindowTest::Type(const QString& text) {
  for (const QChar c : text) {
    QWidget* focus = Focused();
    ASSERT_NE(focus, nullptr) << "no widget has the focus";
    QTest::keyClicks(focus, QString(c));
  }
}

void WindowTest::Press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* focus = Focused();
  ASSERT_NE(focus, nullptr) << "no widget has the focus";
  QTest::keyClick(focus, key, modifiers);
  // What the key set going (a queued commit of a cell, say) runs, as the event loop would.
  QCoreApplication::processEvents();
}

void WindowTest::PressEnter(Qt::Key key) {
  Press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
}

void WindowTest::ReplaceText(const QString& text) {
  Press(Qt::Key_A, Qt::ControlModifier);
  Press(Qt::Key_Delete);
  Type(text);
}

void WindowTest::EnterPort(const QString& text, Qt::Key enter) {
  // The click lands on the entry's text, not on its arrow.
  QComboBox* port = Find<QComboBox>("cbxPort");
  ASSERT_NE(port, nullptr);
  QLineEdit* shownText = port->lineEdit();
  ClickInto(shownText);
  ASSERT_EQ(Focused(), port) << "the drop-down takes the focus of its text";
  ReplaceText(text);
  PressEnter(enter);
}

std::function<int(QDialog&)> WindowTest::Typed(std::function<void(QDialog&)> typing) {
  return [typing = std::move(typing)](QDialog& dialog) {
    // Shown modally and made the active window, as the presenter's exec does it.
    const bool wasModal = dialog.testAttribute(Qt::WA_ShowModal);
    dialog.setAttribute(Qt::WA_ShowModal, true);
    dialog.show();
    QCoreApplication::processEvents();
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::activeWindow(), &dialog);
    typing(dialog);
    if (dialog.isVisible()) dialog.close();  // the close box
    dialog.setAttribute(Qt::WA_ShowModal, wasModal);
    // The desktop gives the window under the dialog the focus back.
    if (QWidget* parent = dialog.parentWidget()) {
      parent->window()->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(parent->window()));
    }
    QCoreApplication::processEvents();
    return dialog.result();
  };
}

}  // namespace burnix::testing
