// The main window: owns the programmer session (the engine with its state, image, links
// and timer) for the whole run and composes the panels that show and read it. Each panel
// is a widget class of its own that owns its controls: the ISP panel (PortChipPanel), the
// serial panel (SerialPanel), the area panel (AreaPanel), the action panel (FunctionPanel),
// the pages "Status" (LogPage, the engine's message log, with the DebugPanel over it),
// "Buffer" (BufferPage) and "Emulate" (EmulatePage), and the StatusBar. The menus and tool
// bars are the window's own (WindowActions); a small host (WindowHost) serves the engine.
//
// Every control carries its domain name as its objectName; tests and tools find controls by
// it. Names the window gives where the design named none, in the same style:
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
#include <QMainWindow>
#include <functional>
#include <memory>

#include "ShellPresenter.h"
#include "WindowActions.h"
#include "core/Runner.h"
#include "session/ProgrammerSession.h"

class QTabWidget;

namespace burnix {

class AreaPanel;
class BufferPage;
class DebugPanel;
class EmulatePage;
class FunctionPanel;
class LinkLabel;
class LogPage;
class PortChipPanel;
class SerialPanel;
class StatusBar;
class TAboutBox;
class WindowHost;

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

class TKT310 : public QMainWindow {
  Q_OBJECT

 public:
  using Options = TKT310Options;

  explicit TKT310(Options options = Options());
  ~TKT310() override;

  Engine& engine() { return *engine_; }
  ProgrammerSession& session() { return *session_; }
  // True when start-up stopped for want of memory; the window is closed then.
  bool StartFailed() const { return startFailed_; }
  ShellPresenter& presenter() { return options_.Presenter; }

  // Position of the window for the settings: left edge times 65536 plus top edge.
  int32_t WindowPosition() const;

  // The start-up banner, as written to the log.
  static QString BannerText();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // ---- Construction and start-up (TKT310.cpp) ----
  void BuildPanels();
  void BuildPages();
  void BuildTradeMark();
  void AttachHost();
  void LayoutWindow();
  void FormCreate();
  void ShowStoredSettings();
  // The message box routine the port-access library calls.
  static void TarvixMessageBox(const char* text, const char* caption, int32_t icon);
  // An Enter no control used: a focused push button's, else "Send"'s while it is the
  // default button. True when it was used up.
  bool WindowKeyPress(QEvent* event);

  // ---- Pages ----
  // The Status page in front, with the progress bar in the log.
  void ShowStatusPage();
  void ShowEmulatePage(bool shown);
  void PlaceProgressBar();
  void PageChange(int index);

  // ---- Mode and chip type (TKT310Mode.cpp) ----
  void ApplyMode();
  void ShowMode(const ModeSetup& setup);
  void ShowModeItems(bool isp);
  void ShowIspMode(const ModeSetup& setup);
  void ShowWriterMode(const ModeSetup& setup);
  void ApplyChipType();
  void ShowChipType(const ChipTypeView& view);
  void ModeCommand(LinkMode mode);
  void WriteModeLines(LinkMode mode);

  // ---- Commands (TKT310Commands.cpp) ----
  void ConnectCommands();
  void ConnectMenuCommands();
  void ConnectToolCommands();
  void DirectAccessClick();
  void SmartHwClick();
  void BufferSizeClick(bool use128);
  void KeyEmulateClick();
  void PerformanceClick(int32_t level);
  void AutoEncryptToggled(bool on);
  void MakeMasterToggled(bool on);
  void IspDetectClick(bool down);
  void OperationCommand(uint8_t code, LogBefore before);
  void FirmwareClick();
  void IspConfigClick();
  void AboutClick();
  void HistoryClick();

  Options options_;
  bool startFailed_ = false;
  bool formClosed_ = false;
  QDate startDate_;
  WindowActions actions_;
  std::unique_ptr<WindowHost> host_;
  LogPage* log_ = nullptr;
  std::unique_ptr<ProgrammerSession> session_;
  Engine* engine_ = nullptr;  // the session's engine

  StatusBar* status_ = nullptr;
  PortChipPanel* portChip_ = nullptr;
  SerialPanel* serial_ = nullptr;
  AreaPanel* areas_ = nullptr;
  FunctionPanel* functions_ = nullptr;
  QTabWidget* pages_ = nullptr;
  DebugPanel* debug_ = nullptr;
  BufferPage* buffer_ = nullptr;
  EmulatePage* emulate_ = nullptr;
  LinkLabel* tradeMark_ = nullptr;
  TAboutBox* aboutBox_ = nullptr;
};

}  // namespace burnix
