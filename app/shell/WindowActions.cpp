/*
 * Builds the main window's menus and its two tool bars from a few small helpers, and later sets
 * ticks, marks and visibility on what was built. Build has to run before the other methods, since
 * they use the pointers it fills in without testing them. A second call would add a second set of
 * menus and bars. Settings travel one way here: from the programmer state or a level into an
 * action's tick, and for two of the actions on into the tool button made from it.
 */
#include "WindowActions.h"

#include <QAction>
#include <QActionEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "ShellWidgets.h"
#include "core/ChipType.h"

namespace burnix {
namespace {

// With a null parent the menu goes on the window's menu bar, otherwise it becomes a submenu at the
// end of the parent. Qt gives the new menu to whatever it was added to, so nothing here deletes
// it.
QMenu* NewMenu(QMainWindow& window, QMenu* parent, const QString& text, const char* name) {
  QMenu* m = parent ? parent->addMenu(text) : window.menuBar()->addMenu(text);
  m->setObjectName(QString::fromLatin1(name));
  return m;
}

// The menu owns the action. A checkable action flips its own tick when the user picks it, before
// it emits triggered, so a handler sees the new state.
QAction* Item(QMenu* m, const QString& text, const char* name, bool checkable = false) {
  QAction* a = m->addAction(text);
  a->setObjectName(QString::fromLatin1(name));
  a->setCheckable(checkable);
  return a;
}

QToolBar* NewBar(QMainWindow& window, const QString& title, const char* name) {
  QToolBar* b = window.addToolBar(title);
  b->setObjectName(QString::fromLatin1(name));
  b->setMovable(false);
  b->setFloatable(false);
  b->setIconSize(QSize(22, 22));
  // Without this a right click on the bar would reach the main window, whose standard pop-up menu
  // lets the user hide tool bars.
  b->setContextMenuPolicy(Qt::PreventContextMenu);
  return b;
}

// What a tool button shows: its caption under its icon, and its hint.
struct ToolLook {
  const char* Name;
  QString Caption;
  QString Hint;
  QStyle::StandardPixmap Icon;
};

// The tool button of a setting's action: its tick, its enabled state, its caption and its
// hint are the action's. Its icon is its own: an icon on the action would widen the
// action's menu by an icon column, even where the menu does not show the icon.
class SettingButton : public QToolButton {
 public:
  SettingButton(QToolBar* bar, QAction* action, const QIcon& icon) : QToolButton(bar), icon_(icon) {
    setDefaultAction(action);
    setIcon(icon_);
  }

 protected:
  // Any change of the action arrives here, such as a tick set by ShowFlags. The base class must
  // run first: it copies the action's empty icon over the button's, and the next step puts the
  // icon back.
  void actionEvent(QActionEvent* event) override {
    QToolButton::actionEvent(event);  // takes the action's look again, icon included
    setIcon(icon_);
  }

 private:
  // Kept for the button's whole life, because every change of the action wipes the icon shown.
  QIcon icon_;
};

// A tool button as the tool bars show them; with an action, the action's button.
QToolButton* NewTool(QMainWindow& window, QToolBar* bar, const ToolLook& look,
                     QAction* action = nullptr, bool checkable = false) {
  const QIcon icon = window.style()->standardIcon(look.Icon);
  QToolButton* t = nullptr;
  if (action != nullptr) {
    // The button copies both from the action. Icon text is separate from menu text, so the menu
    // still reads "&Auto Encrypt" while the button reads "Enc.flag". On this path the checkable
    // argument has no effect, as the button takes that from its action too.
    action->setIconText(look.Caption);
    action->setToolTip(look.Hint);
    t = new SettingButton(bar, action, icon);
  } else {
    t = new QToolButton(bar);
    t->setText(look.Caption);
    t->setToolTip(look.Hint);
    t->setIcon(icon);
    t->setCheckable(checkable);
  }
  t->setObjectName(QString::fromLatin1(look.Name));
  t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  t->setAutoRaise(true);
  t->setMinimumWidth(52);
  return t;
}

}  // namespace

// The menus come first because BuildUserBar hands mAutowithEncrypt and mMakeMaster to NewTool.
// Were they still null, NewTool would make plain buttons that share nothing with the menu ticks.
void WindowActions::Build(QMainWindow& window) {
  BuildFileAndModeMenus(window);
  BuildToolsConfigAndHelpMenus(window);
  BuildUserBar(window);
  BuildSystemBar(window);
}

void WindowActions::BuildFileAndModeMenus(QMainWindow& window) {
  QMenu* file = NewMenu(window, nullptr, QStringLiteral("&File"), "mnuFile");
  mLoadFile = Item(file, QStringLiteral("&Load file ..."), "mLoadFile");
  mSave = Item(file, QStringLiteral("&Download"), "mSave");
  file->addSeparator();
  mExit = Item(file, QStringLiteral("E&xit"), "mExit");

  mnuMode = NewMenu(window, nullptr, QStringLiteral("&Mode"), "mnuMode");
  mSingleWriter = Item(mnuMode, QStringLiteral("&WR310 Single Writer"), "mSingleWriter", true);
  mAutoOpen = Item(mnuMode, QStringLiteral("Auto &open serial port"), "mAutoOpen", true);
  mnuMode->addSeparator();
  mIspMode = Item(mnuMode, QStringLiteral("&ISP Mode"), "mIspMode", true);
  mnuAttribute = NewMenu(window, mnuMode, QStringLiteral("&Attribute"), "mnuAttribute");
  mDirectAccess = Item(mnuAttribute, QStringLiteral("&Direct Access"), "mDirectAccess", true);
  mSmartHW = Item(mnuAttribute, QStringLiteral("&Smart H/W"), "mSmartHW", true);
  mKeyEmulate = Item(mnuAttribute, QStringLiteral("&Key emulate"), "mKeyEmulate", true);
  mnuAttribute->addSeparator();
  // No action group ties the checkable items together, so ticking one of these two does not clear
  // the other by itself.
  m64Buf = Item(mnuAttribute, QStringLiteral("&64 bytes buf"), "m64Buf", true);
  m128Buf = Item(mnuAttribute, QStringLiteral("&128 bytes buf"), "m128Buf", true);
}

void WindowActions::BuildToolsConfigAndHelpMenus(QMainWindow& window) {
  QMenu* tools = NewMenu(window, nullptr, QStringLiteral("&Tools"), "mnuTools");
  mAuto = Item(tools, QStringLiteral("&Auto"), "mAuto");
  mEncrypt = Item(tools, QStringLiteral("Enc&rypt"), "mEncrypt");
  mErase = Item(tools, QStringLiteral("&Erase"), "mErase");
  mBlkChk = Item(tools, QStringLiteral("&Blank check"), "mBlkChk");
  mProgram = Item(tools, QStringLiteral("&Program"), "mProgram");
  mVerify = Item(tools, QStringLiteral("&Verify"), "mVerify");
  mChipErase = Item(tools, QStringLiteral("&Chip erase"), "mChipErase");
  mWakeUp = Item(tools, QStringLiteral("&Wake up"), "mWakeUp");
  tools->addSeparator();
  mDebug = Item(tools, QStringLiteral("&Debug"), "mDebug", true);

  QMenu* config = NewMenu(window, nullptr, QStringLiteral("&Config"), "mnuConfig");
  mFirmware = Item(config, QStringLiteral("&Firmware update"), "mFirmware");
  mConfiguration = Item(config, QStringLiteral("&Configuration"), "mConfiguration");
  // The submenu takes its place between "&Configuration" and the separator, because menus list
  // their entries in the order they are added.
  mnuPerformance = NewMenu(window, config, QStringLiteral("&Performance"), "mnuPerformance");
  mHighest = Item(mnuPerformance, QStringLiteral("&Highest"), "mHighest", true);
  mNormal = Item(mnuPerformance, QStringLiteral("&Normal"), "mNormal", true);
  mLowest = Item(mnuPerformance, QStringLiteral("&Lowest"), "mLowest", true);
  mOther = Item(mnuPerformance, QStringLiteral("&Other"), "mOther", true);
  config->addSeparator();
  mAutowithEncrypt = Item(config, QStringLiteral("&Auto Encrypt"), "mAutowithEncrypt", true);
  mMakeMaster = Item(config, QStringLiteral("&Make master"), "mMakeMaster", true);

  QMenu* help = NewMenu(window, nullptr, QStringLiteral("&Help"), "mnuHelp");
  mHistory = Item(help, QStringLiteral("&History"), "mHistory");
  mAbout = Item(help, QStringLiteral("&About"), "mAbout");
  // The action exists and can be used through its pointer, but takes no place in the menu.
  mHistory->setVisible(false);
}

void WindowActions::BuildUserBar(QMainWindow& window) {
  tbUser = NewBar(window, QStringLiteral("User"), "tbUser");
  // Reads tbUser when it is called, so the bar must be assigned before the first call. addWidget
  // returns the bar's own action for the button, which is a different one from the setting's
  // action passed in; SetToolVisible needs the bar's.
  auto add = [this, &window](const ToolLook& look, QAction* action = nullptr,
                             bool checkable = false) {
    QToolButton* t = NewTool(window, tbUser, look, action, checkable);
    toolActions_.insert(t, tbUser->addWidget(t));
    return t;
  };
  using S = QStyle;
  tbtnLoad = add({"tbtnLoad", "Load", "Load files", S::SP_DialogOpenButton});
  tbtnSave = add({"tbtnSave", "Save", "Read and save data", S::SP_DialogSaveButton});
  tbUser->addSeparator();
  tbtnAuto = add({"tbtnAuto", "Auto", "Auto process", S::SP_MediaPlay});
  tbtnErase = add({"tbtnErase", "Erase", "Erase", S::SP_TrashIcon});
  tbtnProg = add({"tbtnProg", "Program", "Program", S::SP_ArrowDown});
  tbtnVerify = add({"tbtnVerify", "Verify", "Verify", S::SP_DialogApplyButton});
  tbtnEncrypt = add({"tbtnEncrypt", "Encrypt", "Encrypt", S::SP_DialogNoButton});
  tbtnBlkChk = add({"tbtnBlkChk", "Blank", "Blank check", S::SP_FileDialogContentsView});
  tbtnWakeup = add({"tbtnWakeup", "Wakeup", "Wakeup", S::SP_BrowserReload});
  tbUser->addSeparator();
  tbtnFlgAutoEncrypt =
      add({"tbtnFlgAutoEncrypt", "Enc.flag", "Set encrypt flag", S::SP_DialogYesButton},
          mAutowithEncrypt);
  tbtnFlgMakeMaster =
      add({"tbtnFlgMakeMaster", "Master", "Make master flag", S::SP_DriveHDIcon}, mMakeMaster);
  // The null action makes this a button with a check state of its own, which no menu item shares.
  btnChkInterface =
      add({"btnChkInterface", "Detect", "Set ISP detect flag", S::SP_ComputerIcon}, nullptr, true);
  // The ISP detect flag is down at start-up (and never stored).
  btnChkInterface->setChecked(true);
  // A button that is down carries no mark. ShowMarks leaves this button out, so its first mark is
  // settled here, while the two setting buttons get theirs from ShowMarks.
  SetToolButtonMarked(btnChkInterface, false);
  for (QToolButton* t : {tbtnFlgAutoEncrypt, tbtnFlgMakeMaster, btnChkInterface}) MarkWhileUp(t);
}

void WindowActions::BuildSystemBar(QMainWindow& window) {
  tbSystem = NewBar(window, QStringLiteral("System"), "tbSystem");
  auto add = [this, &window](const ToolLook& look) {
    QToolButton* t = NewTool(window, tbSystem, look);
    toolActions_.insert(t, tbSystem->addWidget(t));
    return t;
  };
  tbtnAbout = add({"tbtnAbout", "About", "About", QStyle::SP_MessageBoxInformation});
  tbtnExit = add({"tbtnExit", "Exit", "Exit", QStyle::SP_DialogCloseButton});
}

// A tool bar lays out its widgets by their actions, so hiding the button alone would not last. For
// a button that is not in toolActions_ the lookup gives null and only the button itself is
// changed. The button must not be null.
void WindowActions::SetToolVisible(QToolButton* button, bool visible) {
  if (QAction* a = toolActions_.value(button)) a->setVisible(visible);
  button->setVisible(visible);
}

// setChecked does not emit triggered, so handlers of that signal do not take this for a click by
// the user. The two flag buttons follow through their shared actions.
void WindowActions::ShowFlags(ProgrammerState& st) {
  mAutoOpen->setChecked(st.AutoOpenSerial);
  mAutowithEncrypt->setChecked(AutoEncryptFlag(st));
  mMakeMaster->setChecked(st.MakeMaster);
}

// The mark is the reverse of the check state: a checked button gets false, an unchecked one true.
void WindowActions::ShowMarks() {
  for (QToolButton* t : {tbtnFlgAutoEncrypt, tbtnFlgMakeMaster})
    SetToolButtonMarked(t, !t->isChecked());
}

// Sets all four ticks, since no action group clears the old one. With Normal, mNormal is ticked
// and the other three are cleared; a level equal to none of the four leaves them all clear.
void WindowActions::ShowPerformance(int32_t level) {
  mHighest->setChecked(level == Highest);
  mNormal->setChecked(level == Normal);
  mLowest->setChecked(level == Lowest);
  mOther->setChecked(level == Other);
}

}  // namespace burnix
