// The main window's menus and tool bars. Every menu item is a QAction named as the window
// names it (see TKT310.h); a setting shown by a menu item and a check-style tool button is
// one checkable action that serves both ("&Auto Encrypt" with "Set encrypt flag", "&Make
// master" with "Make master flag"), so its tick, the button's down state and its mark
// (drawn while the button is up) cannot disagree. The command tool buttons are buttons of
// their own: they reset the log, where the Tools menu keeps it.
#pragma once

#include <QHash>
#include <cstdint>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace burnix {

struct ProgrammerState;

struct WindowActions {
  // Builds the main menu and the user and system tool bars of `window`.
  void Build(QMainWindow& window);
  // Shows or hides a tool button at once (its tool bar would only on its next layout).
  void SetToolVisible(QToolButton* button, bool visible);
  // The ticks of the settings the engine may change: "Auto &open serial port", "&Auto
  // Encrypt" (the current mode's flag) and "&Make master".
  void ShowFlags(ProgrammerState& st);
  // The flag buttons marked as they are up or down (from then on they follow by themselves).
  void ShowMarks();
  // The Performance items: exactly the level's item ticked.
  void ShowPerformance(int32_t level);

  QMenu *mnuMode = nullptr, *mnuAttribute = nullptr, *mnuPerformance = nullptr;
  QAction *mLoadFile = nullptr, *mSave = nullptr, *mExit = nullptr;
  QAction *mSingleWriter = nullptr, *mAutoOpen = nullptr, *mIspMode = nullptr;
  QAction *mDirectAccess = nullptr, *mSmartHW = nullptr, *mKeyEmulate = nullptr, *m64Buf = nullptr,
          *m128Buf = nullptr;
  QAction *mAuto = nullptr, *mEncrypt = nullptr, *mErase = nullptr, *mBlkChk = nullptr,
          *mProgram = nullptr, *mVerify = nullptr, *mChipErase = nullptr, *mWakeUp = nullptr,
          *mDebug = nullptr;
  QAction *mFirmware = nullptr, *mConfiguration = nullptr, *mHighest = nullptr, *mNormal = nullptr,
          *mLowest = nullptr, *mOther = nullptr, *mAutowithEncrypt = nullptr,
          *mMakeMaster = nullptr;
  QAction *mHistory = nullptr, *mAbout = nullptr;

  QToolBar *tbUser = nullptr, *tbSystem = nullptr;
  QToolButton *tbtnLoad = nullptr, *tbtnSave = nullptr, *tbtnAuto = nullptr, *tbtnErase = nullptr,
              *tbtnProg = nullptr, *tbtnVerify = nullptr, *tbtnEncrypt = nullptr,
              *tbtnBlkChk = nullptr, *tbtnWakeup = nullptr, *tbtnFlgAutoEncrypt = nullptr,
              *tbtnFlgMakeMaster = nullptr, *btnChkInterface = nullptr, *tbtnAbout = nullptr,
              *tbtnExit = nullptr;

 private:
  void BuildFileAndModeMenus(QMainWindow& window);
  void BuildToolsConfigAndHelpMenus(QMainWindow& window);
  void BuildUserBar(QMainWindow& window);
  void BuildSystemBar(QMainWindow& window);

  // The tool bar's handle of each tool button, through which the button is shown or hidden.
  QHash<QToolButton*, QAction*> toolActions_;
};

}  // namespace burnix
