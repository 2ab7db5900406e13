// The main window's display of the link mode and the chip type, and the mode commands.
#include <QAction>
#include <QMenu>
#include <QToolButton>

#include "AreaPanel.h"
#include "FunctionPanel.h"
#include "LogPage.h"
#include "PortChipPanel.h"
#include "SerialPanel.h"
#include "TKT310.h"

namespace burnix {

// Brings the window into line with the link mode and the chip type. ModeCommand stores a new mode
// and calls ApplyMode, which has the session set it up and hands the resulting ModeSetup to
// ShowMode. That sets the common items, then takes the ISP or the writer branch, and both branches
// end up in ShowChipType. ApplyChipType enters at that last step alone. The display is read from
// engine_->st, so the state must be changed before these methods run.
void TKT310::ApplyMode() {
  // The library's clock is set before the adapter is configured.
  if (engine_->st.LinkMode == LinkMode::Isp) portChip_->ShowClock(engine_->st.ClockSetting);
  ShowMode(session_->ApplyMode());
}

void TKT310::ShowMode(const ModeSetup& setup) {
  ProgrammerState& st = engine_->st;
  const bool isp = st.LinkMode == LinkMode::Isp;
  ShowModeItems(isp);
  // chkCommon first: it shows the mode's own flag, and ticking it sets that flag's item.
  functions_->ShowMode();
  actions_.mAutowithEncrypt->setChecked(AutoEncryptFlag(st));
  portChip_->setVisible(isp);
  serial_->setVisible(!isp);
  // A changed tick calls MakeMasterToggled, which writes the same value back, or returns early in
  // ISP mode.
  actions_.mMakeMaster->setChecked(st.MakeMaster);
  actions_.mReadTwice->setChecked(st.DownloadReadTwice);
  actions_.ShowMarks();
  if (isp) {
    ShowIspMode(setup);
  } else {
    ShowWriterMode(setup);
  }
  // Comes last so that the log's page is in front even after ShowIspMode has shown the emulation
  // page.
  ShowStatusPage();
}

void TKT310::ShowModeItems(bool isp) {
  WindowActions& a = actions_;
  a.mnuAttribute->menuAction()->setEnabled(isp);
  a.mAutoOpen->setEnabled(!isp);
  a.mnuPerformance->menuAction()->setVisible(isp);
  a.mMakeMaster->setVisible(!isp);
  a.mKeyEmulate->setEnabled(isp);
  a.mFirmware->setVisible(!isp);
  a.mConfiguration->setVisible(isp);
  a.mnuMode->setDefaultAction(isp ? a.mIspMode : a.mSingleWriter);
  a.SetToolVisible(a.btnChkInterface, isp);
  a.SetToolVisible(a.tbtnFlgMakeMaster, !isp);
  // Only a starting value: ShowChipType runs later and hides the button again if the chip has no
  // encryption to show.
  a.SetToolVisible(a.tbtnFlgAutoEncrypt, true);
}

void TKT310::ShowIspMode(const ModeSetup& setup) {
  const ProgrammerState& st = engine_->st;
  portChip_->ShowMcuTypes();
  actions_.mKeyEmulate->setChecked(st.KeyEmulation);
  ShowEmulatePage(st.KeyEmulation);
  portChip_->ShowPortHistory();
  const bool usb = st.IspPath == IspPath::Usb;
  // The buffer sizes belong to the USB path, direct access and smart hardware to the other; the
  // click handlers of the latter two refuse on USB as well.
  actions_.m64Buf->setVisible(usb);
  actions_.m128Buf->setVisible(usb);
  actions_.mDirectAccess->setVisible(!usb);
  actions_.mSmartHW->setVisible(!usb);
  ShowChipType(setup.Chip);
}

void TKT310::ShowWriterMode(const ModeSetup& setup) {
  const ProgrammerState& st = engine_->st;
  // Hides the page but leaves st.KeyEmulation alone, so going back to ISP mode restores it.
  ShowEmulatePage(false);
  ShowChipType(setup.Chip);
  serial_->ShowPortEntry(st.SerialPortIndex);
  serial_->ShowOpenState();
  actions_.mAutoOpen->setChecked(st.AutoOpenSerial);
}

void TKT310::ApplyChipType() {
  ShowChipType(ChipTypeLayout(engine_->st));
}

void TKT310::ShowChipType(const ChipTypeView& v) {
  WindowActions& a = actions_;
  portChip_->ShowChip(v);
  areas_->ShowChip(v);
  functions_->SetEntries(v.Functions);

  a.SetToolVisible(a.tbtnFlgAutoEncrypt, v.EncryptShown);
  a.mAutowithEncrypt->setVisible(v.EncryptShown);
  a.SetToolVisible(a.tbtnEncrypt, v.EncryptShown);
  functions_->SetCommonShown(v.EncryptShown);
  a.mEncrypt->setVisible(v.EncryptShown);
  // Setting the tick writes the mode's flag through AutoEncryptToggled, so with the item hidden
  // both are left as they are.
  if (v.EncryptShown) a.mAutowithEncrypt->setChecked(v.AutoEncrypt);

  a.tbtnWakeup->setEnabled(v.WakeUpShown);
  a.SetToolVisible(a.tbtnWakeup, v.WakeUpShown);
  a.mWakeUp->setVisible(v.WakeUpShown);

  a.mChipErase->setVisible(v.ChipEraseShown);
}

void TKT310::ModeCommand(LinkMode mode) {
  ProgrammerState& st = engine_->st;
  WindowActions& a = actions_;
  // Choosing the current mode again may have unticked its item, so both ticks are restored from
  // the state.
  if (engine_->run.Busy() || st.LinkMode == mode) {
    // Nothing changes, the menu ticks included.
    a.mSingleWriter->setChecked(st.LinkMode == LinkMode::SingleWriter);
    a.mIspMode->setChecked(st.LinkMode == LinkMode::Isp);
    return;
  }
  // trigger() flips the tick and runs the item's handler, which setChecked would not do. It must
  // come before LinkMode changes, so that the terminal is closed under the mode it was opened in.
  if (a.mDebug->isChecked()) a.mDebug->trigger();  // the debug terminal switches itself off
  a.mSingleWriter->setChecked(mode == LinkMode::SingleWriter);
  a.mIspMode->setChecked(mode == LinkMode::Isp);
  if (mode == LinkMode::SingleWriter) a.mAutoOpen->setChecked(st.AutoOpenSerial);
  st.LinkMode = mode;
  ApplyMode();
  // Reset follows ApplyMode, so the mode lines open the log instead of trailing whatever the
  // set-up wrote.
  log_->Reset();
  log_->Separator();
  WriteModeLines(mode);
  log_->Separator();
}

void TKT310::WriteModeLines(LinkMode mode) {
  if (mode == LinkMode::SingleWriter) {
    log_->Write(QStringLiteral("Changed to WR310 Single Writer Mode."), true);
    log_->Write(QStringLiteral("Please check serial port/cable "), true);
    log_->Write(QStringLiteral("and the WR310 Single Writer."), true);
  } else {
    log_->Write(QStringLiteral("Changed to ISP Programming mode."), true);
    log_->Write(QStringLiteral("Please check Parallel port or "), true);
    log_->Write(QStringLiteral("USB port and ISP tool."), true);
  }
}

}  // namespace burnix
