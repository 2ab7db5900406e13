// The main window's commands: the menu items and tool buttons, the attribute, buffer,
// performance and flag settings, and the dialogs.
#include <QAction>
#include <QToolButton>
#include <array>
#include <utility>

#include "Dialogs.h"
#include "StatusBar.h"
#include "TKT310.h"
#include "core/UserNumber.h"
#include "images/AreaFiles.h"
#include "session/Doctor.h"
#include "session/DoctorSystem.h"
#include "writer/DebugTerminal.h"

namespace burnix {

// Turns clicks on menu items and tool buttons into operations, setting changes and dialogs. The
// connecting methods run once actions_ holds its items, since they take the senders from there.
// Operations pass through OperationCommand to RunCommand with a code and a LogBefore value;
// settings are written straight into engine_->st, and the item's tick is made to agree with it.
// Handlers that must not disturb a run test engine_->run.Busy() first and leave the state alone
// when it is set. Dialogs are opened through presenter(), which lets tests answer them.
void TKT310::ConnectCommands() {
  ConnectMenuCommands();
  ConnectToolCommands();
  // The settings shown by a menu item and a tool button: the item's tick is the setting.
  connect(actions_.mAutowithEncrypt, &QAction::toggled, this, &TKT310::AutoEncryptToggled);
  // toggled also fires when code changes the tick, so ShowMode's setChecked reaches this handler
  // too; the items connected by triggered react only to a click or trigger().
  connect(actions_.mMakeMaster, &QAction::toggled, this, &TKT310::MakeMasterToggled);
  // A download reads each area twice; a run already going keeps what it began with.
  connect(actions_.mReadTwice, &QAction::toggled, this,
          [this](bool on) { engine_->st.DownloadReadTwice = on; });
}

void TKT310::ConnectMenuCommands() {
  const WindowActions& a = actions_;
  connect(a.mLoadFile, &QAction::triggered, this, [this] { LoadFilesCommand(*engine_); });
  // "Save" starts a download from the chip, with the same code and log treatment as tbtnSave.
  connect(a.mSave, &QAction::triggered, this,
          [this] { OperationCommand(OpDownload, LogBefore::ClearText); });
  connect(a.mExit, &QAction::triggered, this, [this] { ExitCommand(*engine_); });
  connect(a.mSingleWriter, &QAction::triggered, this,
          [this] { ModeCommand(LinkMode::SingleWriter); });
  connect(a.mIspMode, &QAction::triggered, this, [this] { ModeCommand(LinkMode::Isp); });
  connect(a.mDirectAccess, &QAction::triggered, this, &TKT310::DirectAccessClick);
  connect(a.mSmartHW, &QAction::triggered, this, &TKT310::SmartHwClick);
  connect(a.mKeyEmulate, &QAction::triggered, this, &TKT310::KeyEmulateClick);
  connect(a.m64Buf, &QAction::triggered, this, [this] { BufferSizeClick(false); });
  connect(a.m128Buf, &QAction::triggered, this, [this] { BufferSizeClick(true); });
  // Tools: the log is kept.
  const std::array<std::pair<QAction*, uint8_t>, 8> tools{{{a.mAuto, OpAuto},
                                                           {a.mEncrypt, OpEncrypt},
                                                           {a.mErase, OpErase},
                                                           {a.mBlkChk, OpBlankCheck},
                                                           {a.mProgram, OpProgram},
                                                           {a.mVerify, OpVerify},
                                                           {a.mChipErase, OpChipErase},
                                                           {a.mWakeUp, OpWakeUp}}};
  for (const auto& [action, code] : tools) {
    // The code is copied into a plain local because a lambda cannot capture a structured binding
    // before C++20.
    const uint8_t c = code;
    connect(action, &QAction::triggered, this, [this, c] { OperationCommand(c, LogBefore::Keep); });
  }
  connect(a.mCheckConnection, &QAction::triggered, this, &TKT310::CheckConnectionClick);
  connect(a.mFirmware, &QAction::triggered, this, &TKT310::FirmwareClick);
  connect(a.mConfiguration, &QAction::triggered, this, &TKT310::IspConfigClick);
  const std::array<std::pair<QAction*, int32_t>, 4> levels{
      {{a.mHighest, Highest}, {a.mNormal, Normal}, {a.mLowest, Lowest}, {a.mOther, Other}}};
  for (const auto& [action, level] : levels) {
    const int32_t l = level;
    connect(action, &QAction::triggered, this, [this, l] { PerformanceClick(l); });
  }
  connect(a.mHistory, &QAction::triggered, this, &TKT310::HistoryClick);
  connect(a.mAbout, &QAction::triggered, this, &TKT310::AboutClick);
}

void TKT310::ConnectToolCommands() {
  const WindowActions& a = actions_;
  connect(a.tbtnLoad, &QToolButton::clicked, this, [this] { LoadFilesCommand(*engine_); });
  connect(a.tbtnSave, &QToolButton::clicked, this,
          [this] { OperationCommand(OpDownload, LogBefore::ClearText); });
  // The command buttons start with an empty log.
  const std::array<std::pair<QToolButton*, uint8_t>, 7> runs{{{a.tbtnAuto, OpAuto},
                                                              {a.tbtnErase, OpErase},
                                                              {a.tbtnProg, OpProgram},
                                                              {a.tbtnVerify, OpVerify},
                                                              {a.tbtnEncrypt, OpEncrypt},
                                                              {a.tbtnBlkChk, OpBlankCheck},
                                                              {a.tbtnWakeup, OpWakeUp}}};
  // The same codes as in the Tools menu, but with Reset instead of Keep. Chip erase has no button
  // here and is reached by its menu item.
  for (const auto& [button, code] : runs) {
    const uint8_t c = code;
    connect(button, &QToolButton::clicked, this,
            [this, c] { OperationCommand(c, LogBefore::Reset); });
  }
  connect(a.btnChkInterface, &QToolButton::clicked, this, &TKT310::IspDetectClick);
  connect(a.tbtnAbout, &QToolButton::clicked, this, &TKT310::AboutClick);
  connect(a.tbtnExit, &QToolButton::clicked, this, [this] { ExitCommand(*engine_); });
}

// ---------------------------------------------------------------------------------------
// Settings

void TKT310::DirectAccessClick() {
  ProgrammerState& st = engine_->st;
  // A checkable item has flipped its tick before triggered arrives, so a refused click must put it
  // back from the state. With DirectAccess false, a click during a run ticks the item and the next
  // line unticks it. The setChecked call does not emit triggered, so the handler is not entered
  // again.
  if (engine_->run.Busy() || st.IspPath == IspPath::Usb) {
    actions_.mDirectAccess->setChecked(st.DirectAccess);
    return;
  }
  // The tick already shows the new choice. It is stored before the adapter is configured, so that
  // the configuration can work from the new value.
  st.DirectAccess = actions_.mDirectAccess->isChecked();
  session_->ConfigureAdapter();
}

void TKT310::SmartHwClick() {
  ProgrammerState& st = engine_->st;
  // Refused during a run and on the USB path, where ShowIspMode hides this item; the tick goes
  // back to the stored value.
  if (engine_->run.Busy() || st.IspPath == IspPath::Usb) {
    actions_.mSmartHW->setChecked(st.SmartHW);
    return;
  }
  st.SmartHW = actions_.mSmartHW->isChecked();
  session_->ConfigureAdapter();
}

// Both ticks are set from the state, whether or not the choice was taken, so one of the two sizes
// is ticked afterwards. If Buffer128 is true and "64" is clicked during a run, the flag stays
// true, m128Buf is ticked and m64Buf is not.
void TKT310::BufferSizeClick(bool use128) {
  ProgrammerState& st = engine_->st;
  if (!engine_->run.Busy()) st.Buffer128 = use128;
  actions_.m128Buf->setChecked(st.Buffer128);
  actions_.m64Buf->setChecked(!st.Buffer128);
}

void TKT310::KeyEmulateClick() {
  ProgrammerState& st = engine_->st;
  st.KeyEmulation = actions_.mKeyEmulate->isChecked();
  ShowEmulatePage(st.KeyEmulation);
}

void TKT310::PerformanceClick(int32_t level) {
  engine_->st.Performance = level;
  actions_.ShowPerformance(level);
}

// Also runs when ShowMode or ShowChipType sets the tick. The flag written depends on the link
// mode, so st.LinkMode must already be the new mode before the tick is changed; otherwise the old
// mode's flag would be overwritten.
void TKT310::AutoEncryptToggled(bool on) {
  // The flag of the current mode.
  AutoEncryptFlag(engine_->st) = on;
}

void TKT310::MakeMasterToggled(bool on) {
  // In ISP mode the item is hidden: its tick changes nothing there.
  if (engine_->st.LinkMode == LinkMode::Isp) return;
  engine_->st.MakeMaster = on;
}

// The button's clicked signal passes its checked state, which is stored as it comes.
void TKT310::IspDetectClick(bool down) {
  engine_->st.IspDetect = down;
}

// ---------------------------------------------------------------------------------------
// Operations and dialogs

void TKT310::OperationCommand(uint8_t code, LogBefore before) {
  // Menu items and buttons meet here, so the same operation differs between them only in what
  // happens to the log first.
  RunCommand(*engine_, code, before);
}

void TKT310::FirmwareClick() {
  if (engine_->run.Busy()) return;
  FirmwareUpdate(session_->Writer());
}

void TKT310::IspConfigClick() {
  ProgrammerState& st = engine_->st;
  if (engine_->run.Busy()) return;
  TFmIspConfig dialog(this);
  dialog.Fill(st);
  const int result = presenter().ExecDialog(dialog);
  dialog.TakeBack(st);
  if (result != QDialog::Accepted) return;
  // Reached only after the dialog was accepted; the delay and the two status panels then follow
  // the values in the state.
  session_->ApplyProgramDelay();
  // The shift drops bit 0 of the stored address: 0xA0 and 0xA1 both give 0x50.
  status_->SetPanel(2, QStringLiteral("ID:") + HexText(st.IspAddress >> 1, 2));
  status_->SetPanel(3, QString::number(st.ProgDelaySetting));
}

void TKT310::CheckConnectionClick() {
  RunState& run = engine_->run;
  if (run.Busy()) return;
  // The check's lines go to the log as they come; Busy keeps the commands out meanwhile.
  ShowStatusPage();
  // From here the handlers that test Busy refuse their clicks, and a second check cannot start
  // inside this one.
  run.SetBusy(true);
  // A replacement from the options is preferred to the Linux one. The local pointer owns the
  // object until the method returns, so the reference handed to CheckConnection stays valid
  // throughout.
  const std::unique_ptr<DoctorSystem> system =
      options_.DoctorSystemOf ? options_.DoctorSystemOf() : MakeLinuxDoctorSystem();
  CheckConnection(*session_, *system);
  run.SetBusy(false);
  // An Exit chosen meanwhile is carried out now.
  if (run.ExitRequested()) ExitProgram(*engine_);
}

void TKT310::AboutClick() {
  // The box is kept between showings, so its versions are filled in anew each time. LibraryVersion
  // must hold a callable by now, as calling an empty std::function throws.
  aboutBox_->Prepare(engine_->st.SettingsVersion, options_.LibraryVersion());
  presenter().ExecDialog(*aboutBox_);
}

void TKT310::HistoryClick() {
  // TAbout is made for this one showing, unlike the lasting TAboutBox that AboutClick opens.
  TAbout dialog(this);
  presenter().ExecDialog(dialog);
}

}  // namespace burnix
