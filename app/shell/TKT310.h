// The main window: owns the programmer session (the engine with its state, image, links
// and timer) for the whole run, shows and reads the widgets of every command, and serves
// the engine as its message log and its host.
//
// Every control carries its domain name as its objectName. Names the window gives where
// the design named none, in the same style:
//   menus        mnuFile, mnuMode, mnuTools, mnuConfig, mnuHelp, mnuAttribute, mnuPerformance
//   menu items   mLoadFile, mSave, mExit, mSingleWriter, mAutoOpen, mIspMode, mDirectAccess,
//                mSmartHW, mKeyEmulate, m64Buf, m128Buf, mAuto, mEncrypt, mErase, mBlkChk,
//                mProgram, mVerify, mChipErase, mWakeUp, mDebug, mFirmware, mConfiguration,
//                mHighest, mNormal, mLowest, mOther, mAutowithEncrypt, mMakeMaster, mHistory,
//                mAbout; grid pop-up: mSearch, mFind, mLoad2Buf, mSaveBufData, mRead2Buf,
//                mWrite2Buf
//   tool bars    tbUser, tbSystem; buttons tbtnLoad, tbtnSave, tbtnAuto, tbtnErase, tbtnProg,
//                tbtnVerify, tbtnEncrypt, tbtnBlkChk, tbtnWakeup, tbtnFlgAutoEncrypt,
//                tbtnFlgMakeMaster, btnChkInterface, tbtnAbout, tbtnExit
//   ISP panel    lbPort, lbMcu, lbFlash, lbClock
//   serial panel lbSerialPort, btnOpen, btnClose, chkAutoOpen
//   area panel   lbOption, lbStartAddress, lbFileName
//   action panel FuncSelect (its entries FuncItem0..FuncItem5), btnRun, chkCommon
//   pages        PageControl, tabStatus, tabBuffer, tabEmulate; the log MemoStatus, the
//                progress bar ProgressBar; the emulation panel PanelEmulate with ImgKeyBord,
//                KeyFocus, btnSlaveCfg, KeyTabCfg; the debug panel PanelDebug with btnClear,
//                chkHexDisplay, btnSend, BaudBox, SendBuf
//   status bar   StatusBar with StatusPanel0..StatusPanel3; the link label TradeMark
#pragma once

#include <QDate>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>

#include "BufferGridModel.h"
#include "ShellPresenter.h"
#include "core/Engine.h"
#include "core/Host.h"
#include "core/MessageLog.h"
#include "core/Runner.h"
#include "session/ProgrammerSession.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace burnix {

class TAboutBox;
class LinkLabel;

// What the window takes from outside: the presenter of its modal boxes, the library's
// version query and the date (tests replace them).
struct TKT310Options {
  ShellPresenter Presenter = ShellPresenter::Interactive();
  // The port-access library's version query (the library's own unless replaced).
  std::function<uint16_t()> LibraryVersion;
  // The local date shown at start-up (today unless replaced).
  std::function<QDate()> Today;
  // Whether the 64 KB image buffer could be had (the engine's own answer unless replaced).
  std::function<bool()> WorkBufferAvailable;
};

class TKT310 : public QMainWindow, public MessageLog, public Host {
  Q_OBJECT

 public:
  using Options = TKT310Options;

  explicit TKT310(Options options = Options());
  ~TKT310() override;

  Engine& engine() { return *engine_; }
  ProgrammerSession& session() { return *session_; }
  // The buffer grid's cell texts.
  BufferGridModel& Grid() { return *grid_; }
  // True when start-up stopped for want of memory; the window is closed then.
  bool StartFailed() const { return startFailed_; }
  ShellPresenter& presenter() { return options_.Presenter; }
  TAboutBox* aboutBox() const { return aboutBox_; }

  // ---- MessageLog ----
  void Write(const QString& text, bool endLine) override;
  void Reset() override;
  void ClearText() override;
  void MarkFailed() override;
  void MarkNormal() override;
  bool IsFailed() const override { return failed_; }
  QString Text() const override { return logText_; }
  void SetProgress(int percent) override;
  int Progress() const override;
  void ShowProgress(bool shown) override;
  bool ProgressShown() const override;
  void Repaint() override;

  // ---- Host ----
  void ProcessEvents() override;
  void ProcessEventsBetweenBlocks() override;
  MsgAnswer MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                       MsgButtons buttons) override;
  std::optional<QString> ChooseOpenFile(const QString& title, const QStringList& filters,
                                        int filterEntry) override;
  std::optional<QString> ChooseSaveFile(const QString& title, const QStringList& filters,
                                        int filterEntry) override;
  int ChosenFunction() const override;
  void ImageLoaded(const LoadedImage& image) override;
  void ShowFilePath(const QString& path) override;
  void ShowPort(const QString& text) override;
  void ShowBufferValues(uint32_t maxAddress, uint16_t byteSum) override;
  void BufferRead(uint32_t first, uint32_t count) override;
  void BufferReadEnded(uint32_t last) override;
  void ShowStatusMessage(const QString& text) override;
  void RecentListsChanged() override;
  void ControlsChanged() override;
  void CloseMainWindow() override;
  void TerminalBytesShown() override;
  void KeySent(uint8_t keyNum, bool answered) override;

  // Status-bar panels 0 to 3.
  void SetStatusPanel(int panel, const QString& text, bool alignRight = false);
  QString StatusPanel(int panel) const;

  // ---- Mode and chip type (also run by the commands) ----
  void ApplyMode();
  void ApplyChipType();
  void CommitPortEntry(const QString& text);
  // The widgets for a mode the session has applied, and for a chip type laid out.
  void ShowMode(const ModeSetup& setup);
  void ShowChipType(const ChipTypeView& view);

  // Position of the window for the settings: left edge times 65536 plus top edge.
  int32_t WindowPosition() const;

  // The start-up banner, as written to the log.
  static QString BannerText();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Construction.
  void BuildMenus();
  void BuildToolBars();
  void BuildPanels();
  void BuildPages();
  void BuildStatusBar();
  void LayoutWindow();
  void FormCreate();

  // The message box routine the port-access library calls.
  static void TarvixMessageBox(const char* text, const char* caption, int32_t icon);

  // Helpers.
  void SetToolButtonMarked(QToolButton* button, bool marked);
  void SetAreaTick(int area, bool ticked);
  void AreaClick(int area, bool ticked);
  void RebuildFunctions(const QStringList& entries);
  void RefreshPortList();
  void RefreshRecentList(int area);
  void RefreshSerialPanel();
  void PlaceProgressBar();
  void ShowEmulatePage(bool shown);
  void SyncAutoEncryptControls();
  void SyncMakeMasterControls();

  // Command handlers.
  void McuOrFlashListChange();
  void StartAddressChange(int area, int index);
  void PortEntryEnter();
  void PortEntryChoice(int index);
  void ClockChange(int position);
  void ModeCommand(LinkMode mode);
  void DirectAccessClick();
  void SmartHwClick();
  void BufferSizeClick(bool use128);
  void KeyEmulateClick();
  void PerformanceClick(int32_t level);
  void AutoEncryptMenuClick();
  void AutoEncryptButtonClick();
  void MakeMasterMenuClick();
  void MakeMasterButtonClick();
  void CommonCheckToggled(bool ticked);
  void IspDetectClick();
  void OperationCommand(uint8_t code, LogBefore before);
  void LoadFilesClick();
  void ExitClick();
  void IspConfigClick();
  void AboutClick();
  void HistoryClick();
  void PageChange(int index);

  Options options_;
  bool startFailed_ = false;
  std::unique_ptr<ProgrammerSession> session_;
  Engine* engine_ = nullptr;  // the session's engine
  std::unique_ptr<BufferGridModel> grid_;
  QString logText_;
  bool failed_ = false;
  bool formClosed_ = false;
  QDate startDate_;

 public:
  // ---- Controls (named as their objectName) ----
  // Menus and their items.
  QMenu *mnuFile = nullptr, *mnuMode = nullptr, *mnuTools = nullptr, *mnuConfig = nullptr,
        *mnuHelp = nullptr, *mnuAttribute = nullptr, *mnuPerformance = nullptr;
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
  QAction *mSearch = nullptr, *mFind = nullptr, *mLoad2Buf = nullptr, *mSaveBufData = nullptr,
          *mRead2Buf = nullptr, *mWrite2Buf = nullptr;

  // Tool bars.
  QToolBar *tbUser = nullptr, *tbSystem = nullptr;
  QToolButton *tbtnLoad = nullptr, *tbtnSave = nullptr, *tbtnAuto = nullptr, *tbtnErase = nullptr,
              *tbtnProg = nullptr, *tbtnVerify = nullptr, *tbtnEncrypt = nullptr,
              *tbtnBlkChk = nullptr, *tbtnWakeup = nullptr, *tbtnFlgAutoEncrypt = nullptr,
              *tbtnFlgMakeMaster = nullptr, *btnChkInterface = nullptr, *tbtnAbout = nullptr,
              *tbtnExit = nullptr;

  // Panels.
  QFrame *PanelParallelPort = nullptr, *PanelSerialPort = nullptr, *PanelControl = nullptr,
         *PanelAction = nullptr;
  QComboBox *cbxPort = nullptr, *cbxMcuType = nullptr, *cbxFlashType = nullptr;
  QSlider* tckBarIspClock = nullptr;
  QComboBox* cbxSerialPort = nullptr;
  QPushButton *btnOpen = nullptr, *btnClose = nullptr;
  QCheckBox* chkAutoOpen = nullptr;
  std::array<QCheckBox*, 3> AreaChk{};     // McuChk, OsdChk, DataChk
  std::array<QComboBox*, 3> AreaAddr{};    // cbxAddrPrg, cbxAddrOsd, cbxAddrUsr
  std::array<QComboBox*, 3> AreaPath{};    // McuPath, OsdPath, UsrPath
  std::array<QPushButton*, 3> AreaLoad{};  // btnLoadPrg, btnLoadOsd, btnLoadUsr
  QGroupBox* FuncSelect = nullptr;
  QButtonGroup* funcButtons_ = nullptr;
  QVBoxLayout* funcLayout_ = nullptr;
  QPushButton* btnRun = nullptr;
  QCheckBox* chkCommon = nullptr;

  // Pages.
  QTabWidget* PageControl = nullptr;
  QWidget *tabStatus = nullptr, *tabBuffer = nullptr, *tabEmulate = nullptr;
  QPlainTextEdit* MemoStatus = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QTableView* StrBuffer = nullptr;
  QFrame* PanelEmulate = nullptr;
  QLabel* ImgKeyBord = nullptr;
  QLineEdit* KeyFocus = nullptr;
  QToolButton* btnSlaveCfg = nullptr;
  QTableWidget* KeyTabCfg = nullptr;
  QFrame* PanelDebug = nullptr;
  QPushButton *btnClear = nullptr, *btnSend = nullptr;
  QCheckBox* chkHexDisplay = nullptr;
  QComboBox* BaudBox = nullptr;
  QLineEdit* SendBuf = nullptr;

  // Status bar and link label.
  std::array<QLabel*, 4> StatusPanels{};
  LinkLabel* TradeMark = nullptr;

 private:
  TAboutBox* aboutBox_ = nullptr;
  // The tool bar's handle of each tool button, through which the button is shown or hidden.
  QHash<QToolButton*, QAction*> toolActions_;
  void SetToolVisible(QToolButton* button, bool visible);
  // Paces the event processing between the blocks of a walk.
  EventPacer blockEvents_;

  // ---- Debug terminal and key emulation (TKT310Terminal.cpp, TKT310Keys.cpp) ----
  // Wires their controls; run once while the window is built.
  void BuildTerminal();
  void BuildKeyEmulation();
  // A key typed into the message log (the reveal), and an Enter key that reaches the
  // window unused: a focused push button's, else "Send"'s while it is the default
  // button. True when the event was used up.
  bool TerminalKeyPress(QObject* watched, QEvent* event);
  void DebugClick();
  void ShowTerminal(bool on);
  void SendClick();
  void ClearClick();
  void FirmwareClick();
  // The keypad picture pressed at a point of the picture; a key pressed in the "+" box.
  void KeypadPress(const QPoint& at);
  void KeyFocusPress(int qtKey, bool keypad);
  void SlaveConfigClick();

  // ---- Buffer editor and transfers (TKT310Buffer.cpp) ----
  void BuildBufferEditor();
  // Enter and F3 on the grid, and the keys its filter discards. True when used up.
  bool BufferKeyEvent(QObject* watched, QEvent* event);
  void BufferCellChosen(const QModelIndex& current);
  // Enter: the current byte cell's text and value in the status bar.
  void ShowBufferCell();
  void MoveBufferCursor(uint16_t address);
  void AddressLocationClick();
  void FindTextClick();
  // F3: the last find's text again, after the current cell.
  void FindAgain();
  QByteArray findPattern_;
};

}  // namespace burnix
