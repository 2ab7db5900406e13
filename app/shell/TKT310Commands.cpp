// The main window's start-up, its mode and chip-type configuration, and its commands.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "LinkLabel.h"
#include "TKT310.h"
#include "core/ChipType.h"
#include "core/SettingsStore.h"
#include "core/UserNumber.h"
#include "images/AreaFiles.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"

namespace burnix {
namespace {

const QString kUsb = QStringLiteral("USB");
constexpr std::array<char, 3> kAreaLetters{kAreaPrg, kAreaOsd, kAreaUsr};

bool& AreaFlag(ProgrammerState& st, int area) {
  return area == 0 ? st.PrgEnabled : area == 1 ? st.OsdEnabled : st.UsrEnabled;
}

int32_t& AreaBank(ProgrammerState& st, int area) {
  return area == 0 ? st.PrgBank : area == 1 ? st.OsdBank : st.UsrBank;
}

}  // namespace

QString TKT310::BannerText() {
  const QString crlf = QStringLiteral("\r\n");
  return crlf + QStringLiteral("FLASH PROGRAMMER") + crlf + QString(16, u'=') + crlf + crlf +
         QStringLiteral("FOR RV310,LZ520,LZ740") + crlf + kWebAddress + crlf + crlf +
         QStringLiteral("Copyright (c) ") + kMakerName + crlf +
         QStringLiteral("All rights reserved.");
}

// ---------------------------------------------------------------------------------------
// Start-up

void TKT310::FormCreate() {
  Engine& e = *engine_;
  ProgrammerState& st = e.st;

  // The program's title is the main window's caption; message boxes without a caption of
  // their own take it (ShellPresenter). It is not made the application's display name:
  // on Linux desktops that name is added to the title of every other window, and the
  // dialogs' captions would no longer read as given.
  const QString title = kProductTitle + kVersionText;
  setWindowTitle(title);

  SetStatusPanel(1, kMakerName);
  TradeMark->setText(kWebAddress);
  LayoutWindow();

  if (const auto problem = ProgrammerSession::LibraryVersionProblem(options_.LibraryVersion())) {
    MessageBox(MsgIcon::Error, *problem, title, MsgButtons::Ok);
  }

  Write(BannerText(), true);
  mHistory->setVisible(true);

  session_->LoadSettings();
  RecentListsChanged();

  mDebug->setEnabled(false);
  mDebug->setVisible(false);
  mDebug->setChecked(false);

  const bool isp = st.LinkMode == LinkMode::Isp;
  mSingleWriter->setChecked(!isp);
  mIspMode->setChecked(isp);
  mSmartHW->setChecked(st.SmartHW);
  mDirectAccess->setChecked(st.DirectAccess);
  mAutoOpen->setChecked(st.AutoOpenSerial);
  chkAutoOpen->setChecked(st.AutoOpenSerial);
  m128Buf->setChecked(st.Buffer128);
  m64Buf->setChecked(!st.Buffer128);
  AreaChk[0]->setEnabled(true);

  mNormal->setChecked(st.Performance == Normal);
  mHighest->setChecked(st.Performance == Highest);
  mLowest->setChecked(st.Performance == Lowest);
  mOther->setChecked(st.Performance == Other);

  startDate_ = options_.Today();

  if (!options_.WorkBufferAvailable()) {
    MessageBox(MsgIcon::Error, QStringLiteral("No enough memory!"), title, MsgButtons::Ok);
    startFailed_ = true;
    close();
    return;
  }

  ApplyMode();

  SetStatusPanel(2, QStringLiteral("%1/%2").arg(startDate_.day()).arg(startDate_.month()));
  SetStatusPanel(3, QString::number(startDate_.year()));

  // Headings of the key table (the buffer grid's come with its model) and the stored
  // key texts.
  {
    const QSignalBlocker block(KeyTabCfg);
    auto fixed = [](const QString& text) {
      auto* item = new QTableWidgetItem(text);
      item->setFlags(Qt::ItemIsEnabled);
      item->setBackground(QColor(212, 208, 200));
      return item;
    };
    KeyTabCfg->setItem(0, 0, fixed(QStringLiteral("Key")));
    KeyTabCfg->setItem(0, 1, fixed(QStringLiteral("Function Name")));
    const QString keys = QStringLiteral("abcdABCDEF");
    for (int i = 0; i < keys.size(); ++i) {
      KeyTabCfg->setItem(i + 1, 0, fixed(keys.mid(i, 1)));
      KeyTabCfg->setItem(i + 1, 1, new QTableWidgetItem(e.KeyTable[static_cast<size_t>(i)]));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Applying the mode and the chip type

void TKT310::ShowEmulatePage(bool shown) {
  PageControl->setTabVisible(PageControl->indexOf(tabEmulate), shown);
}

void TKT310::ApplyMode() {
  ProgrammerState& st = engine_->st;
  if (st.LinkMode == LinkMode::Isp) {
    // The track bar keeps its position within 0..300; the setting takes the position it
    // took, also when the bar did not have to move. The library's clock is set before the
    // adapter is configured.
    tckBarIspClock->setValue(st.ClockSetting);
    if (st.ClockSetting != tckBarIspClock->value()) ClockChange(tckBarIspClock->value());
  }
  ShowMode(session_->ApplyMode());
}

void TKT310::ShowMode(const ModeSetup& setup) {
  ProgrammerState& st = engine_->st;
  const bool isp = st.LinkMode == LinkMode::Isp;

  mnuAttribute->menuAction()->setEnabled(isp);
  mAutoOpen->setEnabled(!isp);
  mnuPerformance->menuAction()->setVisible(isp);
  mMakeMaster->setVisible(!isp);
  mKeyEmulate->setEnabled(isp);
  mFirmware->setVisible(!isp);
  mConfiguration->setVisible(isp);
  mnuMode->setDefaultAction(isp ? mIspMode : mSingleWriter);
  SetToolVisible(btnChkInterface, isp);
  SetToolVisible(tbtnFlgMakeMaster, !isp);
  SetToolVisible(tbtnFlgAutoEncrypt, true);
  SetToolButtonMarked(tbtnFlgAutoEncrypt, !AutoEncryptFlag(st));
  chkCommon->setChecked(isp ? st.IspAutoEncrypt : st.MakeMaster);
  mAutowithEncrypt->setChecked(AutoEncryptFlag(st));
  PanelParallelPort->setVisible(isp);
  PanelSerialPort->setVisible(!isp);
  mMakeMaster->setChecked(st.MakeMaster);
  tbtnFlgMakeMaster->setChecked(st.MakeMaster);
  SetToolButtonMarked(tbtnFlgMakeMaster, !st.MakeMaster);

  if (isp) {
    {
      const QSignalBlocker block(cbxMcuType);
      cbxMcuType->clear();
      for (int32_t t = 0; t < kMcuTypeCount; ++t)
        cbxMcuType->addItem(QString::fromLatin1(McuListText(t)));
    }
    mKeyEmulate->setChecked(st.KeyEmulation);
    ShowEmulatePage(st.KeyEmulation);
    RefreshPortList();
    const bool usb = st.IspPath == IspPath::Usb;
    m64Buf->setVisible(usb);
    m128Buf->setVisible(usb);
    mDirectAccess->setVisible(!usb);
    mSmartHW->setVisible(!usb);
    ShowChipType(setup.Chip);
    chkCommon->setText(QStringLiteral("Auto with Encrypt"));
  } else {
    ShowEmulatePage(false);
    ShowChipType(setup.Chip);
    chkCommon->setText(QStringLiteral("Make master flash"));
    {
      const QSignalBlocker block(cbxSerialPort);
      cbxSerialPort->setCurrentIndex(st.SerialPortIndex >= 0 &&
                                             st.SerialPortIndex < cbxSerialPort->count()
                                         ? st.SerialPortIndex
                                         : -1);
    }
    RefreshSerialPanel();
  }

  if (PageControl->currentIndex() != 0) {
    PageControl->setCurrentIndex(0);
  } else {
    PlaceProgressBar();
  }
}

void TKT310::SetAreaTick(int area, bool ticked) {
  // A change made by the program runs the same steps as a click (through toggled).
  AreaChk[static_cast<size_t>(area)]->setChecked(ticked);
}

void TKT310::ApplyChipType() {
  ShowChipType(ChipTypeLayout(engine_->st));
}

void TKT310::ShowChipType(const ChipTypeView& v) {
  {
    const QSignalBlocker block(cbxMcuType);
    cbxMcuType->setCurrentIndex(v.McuIndex);
  }
  {
    const QSignalBlocker block(cbxFlashType);
    cbxFlashType->clear();
    cbxFlashType->addItems(v.FlashNames);
    cbxFlashType->setCurrentIndex(v.FlashSelected);
  }
  cbxFlashType->setEnabled(v.FlashEnabled);

  for (int a = 0; a < 3; ++a) {
    const AreaLayout& layout = v.Areas[static_cast<size_t>(a)];
    QComboBox* list = AreaAddr[static_cast<size_t>(a)];
    {
      const QSignalBlocker block(list);
      list->clear();
      list->addItems(layout.Addresses);
      list->setCurrentIndex(layout.Selected);
    }
    list->setEnabled(layout.ListEnabled);
    AreaChk[static_cast<size_t>(a)]->setEnabled(layout.CheckEnabled);
    SetAreaTick(a, layout.Ticked);
  }

  RebuildFunctions(v.Functions);

  SetToolVisible(tbtnFlgAutoEncrypt, v.EncryptShown);
  mAutowithEncrypt->setVisible(v.EncryptShown);
  SetToolVisible(tbtnEncrypt, v.EncryptShown);
  chkCommon->setVisible(v.EncryptShown);
  mEncrypt->setVisible(v.EncryptShown);
  if (v.EncryptShown) {
    tbtnFlgAutoEncrypt->setChecked(v.AutoEncrypt);
    SetToolButtonMarked(tbtnFlgAutoEncrypt, !v.AutoEncrypt);
    mAutowithEncrypt->setChecked(v.AutoEncrypt);
  }

  tbtnWakeup->setEnabled(v.WakeUpShown);
  SetToolVisible(tbtnWakeup, v.WakeUpShown);
  mWakeUp->setVisible(v.WakeUpShown);

  mChipErase->setVisible(v.ChipEraseShown);
}

void TKT310::RebuildFunctions(const QStringList& entries) {
  for (QAbstractButton* b : funcButtons_->buttons()) {
    funcButtons_->removeButton(b);
    delete b;
  }
  for (int i = 0; i < entries.size(); ++i) {
    auto* radio = new QRadioButton(entries[i], FuncSelect);
    radio->setObjectName(QStringLiteral("FuncItem%1").arg(i));
    funcButtons_->addButton(radio, i);
    funcLayout_->addWidget(radio);
  }
  if (QAbstractButton* first = funcButtons_->button(0)) first->setChecked(true);
}

void TKT310::AreaClick(int area, bool ticked) {
  ProgrammerState& st = engine_->st;
  QCheckBox* box = AreaChk[static_cast<size_t>(area)];
  if (engine_->run.Busy() && ticked != AreaFlag(st, area)) {
    // The running operation goes by the areas it started with.
    const QSignalBlocker block(box);
    box->setChecked(AreaFlag(st, area));
    return;
  }
  AreaFlag(st, area) = ticked;
  AreaPath[static_cast<size_t>(area)]->setEnabled(ticked);
  AreaLoad[static_cast<size_t>(area)]->setVisible(ticked);
  if (area < 2) {
    QComboBox* list = AreaAddr[static_cast<size_t>(area)];
    list->setEnabled(ticked && list->count() >= 2);
  }
}

void TKT310::McuOrFlashListChange() {
  ProgrammerState& st = engine_->st;
  if (engine_->run.Busy()) {
    // The running operation goes by the type it started with: show it again.
    const QSignalBlocker b1(cbxMcuType), b2(cbxFlashType);
    cbxMcuType->setCurrentIndex(st.McuType);
    cbxFlashType->setCurrentIndex(st.FlashType);
    return;
  }
  st.McuType = cbxMcuType->currentIndex();
  st.FlashType = cbxFlashType->currentIndex();
  ApplyChipType();
}

void TKT310::StartAddressChange(int area, int index) {
  ProgrammerState& st = engine_->st;
  if (engine_->run.Busy()) {
    const QSignalBlocker block(AreaAddr[static_cast<size_t>(area)]);
    AreaAddr[static_cast<size_t>(area)]->setCurrentIndex(AreaBank(st, area));
    return;
  }
  AreaBank(st, area) = index;
}

// ---------------------------------------------------------------------------------------
// Port entry and clock

void TKT310::PortEntryEnter() {
  if (engine_->run.Busy()) return;
  CommitPortEntry(ProgrammerSession::PortEntryText(cbxPort->currentText()));
}

void TKT310::PortEntryChoice(int index) {
  // A choice that switches the path re-applies the mode (and releases the adapter), so it
  // waits, like the Enter key, until no operation runs.
  if (engine_->run.Busy()) {
    RefreshPortList();
    return;
  }
  if (index < 0 || index >= cbxPort->count()) return;
  CommitPortEntry(cbxPort->itemText(index));
}

void TKT310::CommitPortEntry(const QString& text) {
  const std::optional<ModeSetup> setup = session_->CommitPortEntry(text);
  RefreshPortList();
  if (setup) ShowMode(*setup);
}

void TKT310::ClockChange(int position) {
  const uint16_t count = session_->SetClock(position);
  SetStatusPanel(2, QString::number(position));
  SetStatusPanel(3, QString::number(count));
}

// ---------------------------------------------------------------------------------------
// Mode commands and options

void TKT310::ModeCommand(LinkMode mode) {
  ProgrammerState& st = engine_->st;
  if (engine_->run.Busy() || st.LinkMode == mode) {
    // Nothing changes, the menu ticks included.
    mSingleWriter->setChecked(st.LinkMode == LinkMode::SingleWriter);
    mIspMode->setChecked(st.LinkMode == LinkMode::Isp);
    return;
  }
  if (mDebug->isChecked()) mDebug->trigger();  // the debug terminal switches itself off
  mSingleWriter->setChecked(mode == LinkMode::SingleWriter);
  mIspMode->setChecked(mode == LinkMode::Isp);
  if (mode == LinkMode::SingleWriter) mAutoOpen->setChecked(st.AutoOpenSerial);
  st.LinkMode = mode;
  ApplyMode();
  Reset();
  Separator();
  if (mode == LinkMode::SingleWriter) {
    Write(QStringLiteral("Changed to WR310 Single Writer Mode."), true);
    Write(QStringLiteral("Please check serial port/cable "), true);
    Write(QStringLiteral("and the WR310 Single Writer."), true);
  } else {
    Write(QStringLiteral("Changed to ISP Programming mode."), true);
    Write(QStringLiteral("Please check Parallel port or "), true);
    Write(QStringLiteral("USB port and ISP tool."), true);
  }
  Separator();
}

void TKT310::DirectAccessClick() {
  ProgrammerState& st = engine_->st;
  if (engine_->run.Busy() || st.IspPath == IspPath::Usb) {
    mDirectAccess->setChecked(st.DirectAccess);
    return;
  }
  st.DirectAccess = mDirectAccess->isChecked();
  session_->ConfigureAdapter();
}

void TKT310::SmartHwClick() {
  ProgrammerState& st = engine_->st;
  if (engine_->run.Busy() || st.IspPath == IspPath::Usb) {
    mSmartHW->setChecked(st.SmartHW);
    return;
  }
  st.SmartHW = mSmartHW->isChecked();
  session_->ConfigureAdapter();
}

void TKT310::BufferSizeClick(bool use128) {
  ProgrammerState& st = engine_->st;
  if (!engine_->run.Busy()) st.Buffer128 = use128;
  m128Buf->setChecked(st.Buffer128);
  m64Buf->setChecked(!st.Buffer128);
}

void TKT310::KeyEmulateClick() {
  ProgrammerState& st = engine_->st;
  st.KeyEmulation = mKeyEmulate->isChecked();
  ShowEmulatePage(st.KeyEmulation);
}

void TKT310::PerformanceClick(int32_t level) {
  engine_->st.Performance = level;
  mHighest->setChecked(level == Highest);
  mNormal->setChecked(level == Normal);
  mLowest->setChecked(level == Lowest);
  mOther->setChecked(level == Other);
}

void TKT310::SyncAutoEncryptControls() {
  ProgrammerState& st = engine_->st;
  const bool flag = AutoEncryptFlag(st);
  mAutowithEncrypt->setChecked(flag);
  tbtnFlgAutoEncrypt->setChecked(flag);
  SetToolButtonMarked(tbtnFlgAutoEncrypt, !flag);
  if (st.LinkMode == LinkMode::Isp) chkCommon->setChecked(flag);
}

void TKT310::SyncMakeMasterControls() {
  ProgrammerState& st = engine_->st;
  mMakeMaster->setChecked(st.MakeMaster);
  tbtnFlgMakeMaster->setChecked(st.MakeMaster);
  SetToolButtonMarked(tbtnFlgMakeMaster, !st.MakeMaster);
  if (st.LinkMode == LinkMode::SingleWriter) chkCommon->setChecked(st.MakeMaster);
}

void TKT310::AutoEncryptMenuClick() {
  AutoEncryptFlag(engine_->st) = mAutowithEncrypt->isChecked();
  SyncAutoEncryptControls();
}

void TKT310::AutoEncryptButtonClick() {
  AutoEncryptFlag(engine_->st) = tbtnFlgAutoEncrypt->isChecked();
  SyncAutoEncryptControls();
}

void TKT310::MakeMasterMenuClick() {
  ProgrammerState& st = engine_->st;
  if (st.LinkMode == LinkMode::Isp) return;  // the item is hidden there
  st.MakeMaster = mMakeMaster->isChecked();
  SyncMakeMasterControls();
}

void TKT310::MakeMasterButtonClick() {
  engine_->st.MakeMaster = tbtnFlgMakeMaster->isChecked();
  SyncMakeMasterControls();
}

void TKT310::CommonCheckToggled(bool ticked) {
  ProgrammerState& st = engine_->st;
  if (st.LinkMode == LinkMode::Isp) {
    st.IspAutoEncrypt = ticked;
    SyncAutoEncryptControls();
  } else {
    st.MakeMaster = ticked;
    SyncMakeMasterControls();
  }
}

void TKT310::IspDetectClick() {
  engine_->st.IspDetect = btnChkInterface->isChecked();
  SetToolButtonMarked(btnChkInterface, !engine_->st.IspDetect);
}

void TKT310::RefreshSerialPanel() {
  const bool open = SerialPortOpen(session_->Writer());
  btnOpen->setEnabled(!open);
  btnClose->setEnabled(open);
  chkAutoOpen->setChecked(engine_->st.AutoOpenSerial);
  mAutoOpen->setChecked(engine_->st.AutoOpenSerial);
}

// ---------------------------------------------------------------------------------------
// Operations, exit and dialogs

void TKT310::OperationCommand(uint8_t code, LogBefore before) {
  RunCommand(*engine_, code, before);
}

void TKT310::LoadFilesClick() {
  LoadFilesCommand(*engine_);
}

void TKT310::ExitClick() {
  ExitCommand(*engine_);
}

void TKT310::IspConfigClick() {
  ProgrammerState& st = engine_->st;
  if (engine_->run.Busy()) return;
  TFmIspConfig dialog(this);
  dialog.Fill(st);
  const int result = presenter().ExecDialog(dialog);
  dialog.TakeBack(st);
  if (result != QDialog::Accepted) return;
  session_->ApplyProgramDelay();
  SetStatusPanel(2, QStringLiteral("ID:") + HexText(st.IspAddress >> 1, 2));
  SetStatusPanel(3, QString::number(st.ProgDelaySetting));
}

void TKT310::AboutClick() {
  aboutBox_->Prepare(engine_->st.SettingsVersion, options_.LibraryVersion());
  presenter().ExecDialog(*aboutBox_);
}

void TKT310::HistoryClick() {
  TAbout dialog(this);
  presenter().ExecDialog(dialog);
}

}  // namespace burnix
