// The main window: its controls, its layout, and its service as the engine's message log
// and host. The commands live in TKT310Commands.cpp.
#include "TKT310.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "LinkLabel.h"
#include "Pictures.h"
#include "core/SettingsStore.h"
#include "core/UserNumber.h"
#include "images/AreaFiles.h"
#include "tarvix.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"

namespace burnix {
namespace {

// Layout sizes of the four panels (pixels). The ISP and serial panels share the top left,
// the area panel lies beside them, the action panel below them and the page control
// beside the action panel.
constexpr int kSidePanelWidth = 236;
constexpr int kTopPanelHeight = 132;
constexpr int kMinAreaPanelWidth = 548;
constexpr int kActionPanelHeight = 306;
constexpr int kProgressHeight = 12;
constexpr std::array<int, 4> kStatusPanelWidths{60, 450, 70, 50};

// The longest texts each status panel shows: the port or link (panel 0), the values of
// the buffer, the clock, the key emulation and the dialogs (panels 2 and 3). A panel
// takes the width above, or more where the bar's font needs it for these.
const std::array<QStringList, 4>& StatusPanelSamples() {
  static const std::array<QStringList, 4> samples{
      QStringList{QStringLiteral("0xFFFF"), QStringLiteral("COM3"), QStringLiteral("USB")},
      QStringList{},
      QStringList{QStringLiteral("KeyNum:35 (no answer)"), QStringLiteral("0x01FFFF"),
                  QStringLiteral("FF_FFFF"), QStringLiteral("Not found"),
                  QStringLiteral("None key"), QStringLiteral("ID:0x7F"), QStringLiteral("30/12")},
      QStringList{QStringLiteral("0xFFFF"), QStringLiteral("65535"), QStringLiteral("2005")}};
  return samples;
}

const QColor kSkyBlue(166, 202, 240);
const QColor kLogBlue(0, 0, 255);
const QColor kLogRed(255, 0, 0);

// Highlight of a check-style tool button while it is up.
const QString kMarkedStyle = QStringLiteral(
    "QToolButton { background-color: #ffe27a; border: 1px solid #c79a00; border-radius: 3px; }");

TKT310* g_window = nullptr;  // receiver of the port-access library's message boxes

QFrame* NewPanel(QWidget* parent, const char* name) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameShape(QFrame::StyledPanel);
  f->setFrameShadow(QFrame::Raised);
  return f;
}

QLabel* NewLabel(const QString& text, const char* name, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QComboBox* NewCombo(const char* name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

QFont FixedFont(int pixelSize) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(pixelSize);
  return f;
}

}  // namespace

TKT310::TKT310(Options options) : options_(std::move(options)) {
  if (!options_.LibraryVersion) options_.LibraryVersion = [] { return GetTarvixDllVersion(); };
  if (!options_.Today) options_.Today = [] { return QDate::currentDate(); };
  if (!options_.WorkBufferAvailable) {
    options_.WorkBufferAvailable = [this] { return engine_->HasWorkBuffer(); };
  }
  session_ = std::make_unique<ProgrammerSession>(static_cast<MessageLog&>(*this),
                                                 static_cast<Host&>(*this));
  engine_ = &session_->engine();
  grid_ = std::make_unique<BufferGridModel>();
  setObjectName(QStringLiteral("KT310"));

  // The port-access library's messages show as modal boxes of this window.
  g_window = this;
  SetMessageBoxRoutine(&TKT310::TarvixMessageBox);

  setCentralWidget(new QWidget(this));
  centralWidget()->setObjectName(QStringLiteral("ClientArea"));
  BuildMenus();
  BuildToolBars();
  BuildPanels();
  BuildPages();
  BuildStatusBar();
  BuildTerminal();
  BuildKeyEmulation();
  BuildBufferEditor();
  LayoutWindow();
  FormCreate();

  aboutBox_ = new TAboutBox(this);
  aboutBox_->OpenUrl = [this](const QUrl& url) { presenter().OpenUrl(url); };
}

TKT310::~TKT310() {
  if (g_window == this) {
    SetMessageBoxRoutine(nullptr);
    g_window = nullptr;
  }
  // The views go before their model.
  StrBuffer->setModel(nullptr);
  engine_->clock.StopReceiveTimer();
}

void TKT310::TarvixMessageBox(const char* text, const char* caption, int32_t icon) {
  if (g_window == nullptr) return;
  const MsgIcon i = icon == TARVIX_ICON_ERROR     ? MsgIcon::Error
                    : icon == TARVIX_ICON_WARNING ? MsgIcon::Warning
                                                  : MsgIcon::Information;
  g_window->MessageBox(i, QString::fromLocal8Bit(text ? text : ""),
                       QString::fromLocal8Bit(caption ? caption : ""), MsgButtons::Ok);
}

// ---------------------------------------------------------------------------------------
// Construction

void TKT310::BuildMenus() {
  auto menu = [this](QMenu* parent, const QString& text, const char* name) {
    QMenu* m = parent ? parent->addMenu(text) : menuBar()->addMenu(text);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  auto item = [](QMenu* m, const QString& text, const char* name, bool checkable = false) {
    QAction* a = m->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
  };

  mnuFile = menu(nullptr, QStringLiteral("&File"), "mnuFile");
  mLoadFile = item(mnuFile, QStringLiteral("&Load file ..."), "mLoadFile");
  mSave = item(mnuFile, QStringLiteral("&Download"), "mSave");
  mnuFile->addSeparator();
  mExit = item(mnuFile, QStringLiteral("E&xit"), "mExit");

  mnuMode = menu(nullptr, QStringLiteral("&Mode"), "mnuMode");
  mSingleWriter = item(mnuMode, QStringLiteral("&WR310 Single Writer"), "mSingleWriter", true);
  mAutoOpen = item(mnuMode, QStringLiteral("Auto &open serial port"), "mAutoOpen", true);
  mnuMode->addSeparator();
  mIspMode = item(mnuMode, QStringLiteral("&ISP Mode"), "mIspMode", true);
  mnuAttribute = menu(mnuMode, QStringLiteral("&Attribute"), "mnuAttribute");
  mDirectAccess = item(mnuAttribute, QStringLiteral("&Direct Access"), "mDirectAccess", true);
  mSmartHW = item(mnuAttribute, QStringLiteral("&Smart H/W"), "mSmartHW", true);
  mKeyEmulate = item(mnuAttribute, QStringLiteral("&Key emulate"), "mKeyEmulate", true);
  mnuAttribute->addSeparator();
  m64Buf = item(mnuAttribute, QStringLiteral("&64 bytes buf"), "m64Buf", true);
  m128Buf = item(mnuAttribute, QStringLiteral("&128 bytes buf"), "m128Buf", true);

  mnuTools = menu(nullptr, QStringLiteral("&Tools"), "mnuTools");
  mAuto = item(mnuTools, QStringLiteral("&Auto"), "mAuto");
  mEncrypt = item(mnuTools, QStringLiteral("Enc&rypt"), "mEncrypt");
  mErase = item(mnuTools, QStringLiteral("&Erase"), "mErase");
  mBlkChk = item(mnuTools, QStringLiteral("&Blank check"), "mBlkChk");
  mProgram = item(mnuTools, QStringLiteral("&Program"), "mProgram");
  mVerify = item(mnuTools, QStringLiteral("&Verify"), "mVerify");
  mChipErase = item(mnuTools, QStringLiteral("&Chip erase"), "mChipErase");
  mWakeUp = item(mnuTools, QStringLiteral("&Wake up"), "mWakeUp");
  mnuTools->addSeparator();
  mDebug = item(mnuTools, QStringLiteral("&Debug"), "mDebug", true);

  mnuConfig = menu(nullptr, QStringLiteral("&Config"), "mnuConfig");
  mFirmware = item(mnuConfig, QStringLiteral("&Firmware update"), "mFirmware");
  mConfiguration = item(mnuConfig, QStringLiteral("&Configuration"), "mConfiguration");
  mnuPerformance = menu(mnuConfig, QStringLiteral("&Performance"), "mnuPerformance");
  mHighest = item(mnuPerformance, QStringLiteral("&Highest"), "mHighest", true);
  mNormal = item(mnuPerformance, QStringLiteral("&Normal"), "mNormal", true);
  mLowest = item(mnuPerformance, QStringLiteral("&Lowest"), "mLowest", true);
  mOther = item(mnuPerformance, QStringLiteral("&Other"), "mOther", true);
  mnuConfig->addSeparator();
  mAutowithEncrypt = item(mnuConfig, QStringLiteral("&Auto Encrypt"), "mAutowithEncrypt", true);
  mMakeMaster = item(mnuConfig, QStringLiteral("&Make master"), "mMakeMaster", true);

  mnuHelp = menu(nullptr, QStringLiteral("&Help"), "mnuHelp");
  mHistory = item(mnuHelp, QStringLiteral("&History"), "mHistory");
  mAbout = item(mnuHelp, QStringLiteral("&About"), "mAbout");
  mHistory->setVisible(false);

  // File.
  connect(mLoadFile, &QAction::triggered, this, [this] { LoadFilesClick(); });
  connect(mSave, &QAction::triggered, this,
          [this] { OperationCommand(OpDownload, LogBefore::ClearText); });
  connect(mExit, &QAction::triggered, this, &TKT310::ExitClick);
  // Mode.
  connect(mSingleWriter, &QAction::triggered, this,
          [this] { ModeCommand(LinkMode::SingleWriter); });
  connect(mIspMode, &QAction::triggered, this, [this] { ModeCommand(LinkMode::Isp); });
  connect(mDirectAccess, &QAction::triggered, this, &TKT310::DirectAccessClick);
  connect(mSmartHW, &QAction::triggered, this, &TKT310::SmartHwClick);
  connect(mKeyEmulate, &QAction::triggered, this, &TKT310::KeyEmulateClick);
  connect(m64Buf, &QAction::triggered, this, [this] { BufferSizeClick(false); });
  connect(m128Buf, &QAction::triggered, this, [this] { BufferSizeClick(true); });
  // Tools: the log is kept.
  const std::array<std::pair<QAction*, uint8_t>, 8> tools{{{mAuto, OpAuto},
                                                           {mEncrypt, OpEncrypt},
                                                           {mErase, OpErase},
                                                           {mBlkChk, OpBlankCheck},
                                                           {mProgram, OpProgram},
                                                           {mVerify, OpVerify},
                                                           {mChipErase, OpChipErase},
                                                           {mWakeUp, OpWakeUp}}};
  for (const auto& [action, code] : tools) {
    const uint8_t c = code;
    connect(action, &QAction::triggered, this, [this, c] { OperationCommand(c, LogBefore::Keep); });
  }
  // Config.
  connect(mConfiguration, &QAction::triggered, this, &TKT310::IspConfigClick);
  connect(mHighest, &QAction::triggered, this, [this] { PerformanceClick(Highest); });
  connect(mNormal, &QAction::triggered, this, [this] { PerformanceClick(Normal); });
  connect(mLowest, &QAction::triggered, this, [this] { PerformanceClick(Lowest); });
  connect(mOther, &QAction::triggered, this, [this] { PerformanceClick(Other); });
  connect(mAutowithEncrypt, &QAction::triggered, this, &TKT310::AutoEncryptMenuClick);
  connect(mMakeMaster, &QAction::triggered, this, &TKT310::MakeMasterMenuClick);
  // Help.
  connect(mHistory, &QAction::triggered, this, &TKT310::HistoryClick);
  connect(mAbout, &QAction::triggered, this, &TKT310::AboutClick);
}

void TKT310::SetToolVisible(QToolButton* button, bool visible) {
  // The tool bar hides the button of an invisible action only when it next lays itself
  // out; the button follows at once.
  if (QAction* a = toolActions_.value(button)) a->setVisible(visible);
  button->setVisible(visible);
}

void TKT310::BuildToolBars() {
  auto bar = [this](const QString& title, const char* name) {
    QToolBar* b = addToolBar(title);
    b->setObjectName(QString::fromLatin1(name));
    b->setMovable(false);
    b->setFloatable(false);
    b->setIconSize(QSize(22, 22));
    b->setContextMenuPolicy(Qt::PreventContextMenu);
    return b;
  };
  auto tool = [this](QToolBar* b, const char* name, const QString& caption, const QString& hint,
                     QStyle::StandardPixmap icon, bool checkable = false) {
    auto* t = new QToolButton(b);
    t->setObjectName(QString::fromLatin1(name));
    t->setText(caption);
    t->setToolTip(hint);
    t->setIcon(style()->standardIcon(icon));
    t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    t->setCheckable(checkable);
    t->setAutoRaise(true);
    t->setMinimumWidth(52);
    toolActions_.insert(t, b->addWidget(t));
    return t;
  };

  tbUser = bar(QStringLiteral("User"), "tbUser");
  tbtnLoad = tool(tbUser, "tbtnLoad", QStringLiteral("Load"), QStringLiteral("Load files"),
                  QStyle::SP_DialogOpenButton);
  tbtnSave = tool(tbUser, "tbtnSave", QStringLiteral("Save"), QStringLiteral("Read and save data"),
                  QStyle::SP_DialogSaveButton);
  tbUser->addSeparator();
  tbtnAuto = tool(tbUser, "tbtnAuto", QStringLiteral("Auto"), QStringLiteral("Auto process"),
                  QStyle::SP_MediaPlay);
  tbtnErase = tool(tbUser, "tbtnErase", QStringLiteral("Erase"), QStringLiteral("Erase"),
                   QStyle::SP_TrashIcon);
  tbtnProg = tool(tbUser, "tbtnProg", QStringLiteral("Program"), QStringLiteral("Program"),
                  QStyle::SP_ArrowDown);
  tbtnVerify = tool(tbUser, "tbtnVerify", QStringLiteral("Verify"), QStringLiteral("Verify"),
                    QStyle::SP_DialogApplyButton);
  tbtnEncrypt = tool(tbUser, "tbtnEncrypt", QStringLiteral("Encrypt"), QStringLiteral("Encrypt"),
                     QStyle::SP_DialogNoButton);
  tbtnBlkChk = tool(tbUser, "tbtnBlkChk", QStringLiteral("Blank"), QStringLiteral("Blank check"),
                    QStyle::SP_FileDialogContentsView);
  tbtnWakeup = tool(tbUser, "tbtnWakeup", QStringLiteral("Wakeup"), QStringLiteral("Wakeup"),
                    QStyle::SP_BrowserReload);
  tbUser->addSeparator();
  tbtnFlgAutoEncrypt = tool(tbUser, "tbtnFlgAutoEncrypt", QStringLiteral("Enc.flag"),
                            QStringLiteral("Set encrypt flag"), QStyle::SP_DialogYesButton, true);
  tbtnFlgMakeMaster = tool(tbUser, "tbtnFlgMakeMaster", QStringLiteral("Master"),
                           QStringLiteral("Make master flag"), QStyle::SP_DriveHDIcon, true);
  btnChkInterface = tool(tbUser, "btnChkInterface", QStringLiteral("Detect"),
                         QStringLiteral("Set ISP detect flag"), QStyle::SP_ComputerIcon, true);

  tbSystem = bar(QStringLiteral("System"), "tbSystem");
  tbtnAbout = tool(tbSystem, "tbtnAbout", QStringLiteral("About"), QStringLiteral("About"),
                   QStyle::SP_MessageBoxInformation);
  tbtnExit = tool(tbSystem, "tbtnExit", QStringLiteral("Exit"), QStringLiteral("Exit"),
                  QStyle::SP_DialogCloseButton);

  // The ISP detect flag is down at start-up (and never stored).
  btnChkInterface->setChecked(true);
  SetToolButtonMarked(btnChkInterface, false);

  connect(tbtnLoad, &QToolButton::clicked, this, [this] { LoadFilesClick(); });
  connect(tbtnSave, &QToolButton::clicked, this,
          [this] { OperationCommand(OpDownload, LogBefore::ClearText); });
  const std::array<std::pair<QToolButton*, uint8_t>, 7> runs{{{tbtnAuto, OpAuto},
                                                              {tbtnErase, OpErase},
                                                              {tbtnProg, OpProgram},
                                                              {tbtnVerify, OpVerify},
                                                              {tbtnEncrypt, OpEncrypt},
                                                              {tbtnBlkChk, OpBlankCheck},
                                                              {tbtnWakeup, OpWakeUp}}};
  for (const auto& [button, code] : runs) {
    const uint8_t c = code;
    connect(button, &QToolButton::clicked, this,
            [this, c] { OperationCommand(c, LogBefore::Reset); });
  }
  connect(tbtnFlgAutoEncrypt, &QToolButton::clicked, this, &TKT310::AutoEncryptButtonClick);
  connect(tbtnFlgMakeMaster, &QToolButton::clicked, this, &TKT310::MakeMasterButtonClick);
  connect(btnChkInterface, &QToolButton::clicked, this, &TKT310::IspDetectClick);
  connect(tbtnAbout, &QToolButton::clicked, this, &TKT310::AboutClick);
  connect(tbtnExit, &QToolButton::clicked, this, &TKT310::ExitClick);
}

void TKT310::SetToolButtonMarked(QToolButton* button, bool marked) {
  button->setProperty("marked", marked);
  button->setStyleSheet(marked ? kMarkedStyle : QString());
}

void TKT310::BuildPanels() {
  QWidget* client = centralWidget();

  // ISP panel.
  PanelParallelPort = NewPanel(client, "PanelParallelPort");
  {
    auto* g = new QGridLayout(PanelParallelPort);
    g->setContentsMargins(8, 6, 8, 6);
    g->setVerticalSpacing(4);
    cbxPort = NewCombo("cbxPort", PanelParallelPort);
    cbxPort->setEditable(true);
    cbxPort->setInsertPolicy(QComboBox::NoInsert);
    cbxPort->setCompleter(nullptr);
    cbxPort->setToolTip(QStringLiteral("Input USB or base address, then press ENTER!"));
    // Keys typed into the entry reach the drop-down, which has the focus (its editor is
    // only its focus proxy and gets them handed on directly, past any filter of its own).
    cbxPort->installEventFilter(this);
    cbxMcuType = NewCombo("cbxMcuType", PanelParallelPort);
    cbxMcuType->setToolTip(QStringLiteral("Mcu type"));
    cbxFlashType = NewCombo("cbxFlashType", PanelParallelPort);
    tckBarIspClock = new QSlider(Qt::Horizontal, PanelParallelPort);
    tckBarIspClock->setObjectName(QStringLiteral("tckBarIspClock"));
    tckBarIspClock->setRange(0, 300);
    tckBarIspClock->setPageStep(50);
    tckBarIspClock->setSingleStep(1);
    tckBarIspClock->setToolTip(QStringLiteral("IIC Clock"));
    g->addWidget(NewLabel(QStringLiteral("PORT"), "lbPort", PanelParallelPort), 0, 0);
    g->addWidget(cbxPort, 0, 1);
    g->addWidget(NewLabel(QStringLiteral("MCU"), "lbMcu", PanelParallelPort), 1, 0);
    g->addWidget(cbxMcuType, 1, 1);
    g->addWidget(NewLabel(QStringLiteral("FLASH"), "lbFlash", PanelParallelPort), 2, 0);
    g->addWidget(cbxFlashType, 2, 1);
    g->addWidget(NewLabel(QStringLiteral("CLK"), "lbClock", PanelParallelPort), 3, 0);
    g->addWidget(tckBarIspClock, 3, 1);
    g->setColumnStretch(1, 1);
  }

  // Serial panel.
  PanelSerialPort = NewPanel(client, "PanelSerialPort");
  {
    auto* g = new QGridLayout(PanelSerialPort);
    g->setContentsMargins(8, 6, 8, 6);
    auto* title = NewLabel(QStringLiteral("SERIAL PORT"), "lbSerialPort", PanelSerialPort);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    cbxSerialPort = NewCombo("cbxSerialPort", PanelSerialPort);
    cbxSerialPort->addItems(
        {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")});
    btnOpen = new QPushButton(QStringLiteral("Open"), PanelSerialPort);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnClose = new QPushButton(QStringLiteral("Close"), PanelSerialPort);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setEnabled(false);
    chkAutoOpen = new QCheckBox(QStringLiteral("Auto Open"), PanelSerialPort);
    chkAutoOpen->setObjectName(QStringLiteral("chkAutoOpen"));
    g->addWidget(title, 0, 0, 1, 2);
    g->addWidget(cbxSerialPort, 1, 0, 1, 2);
    g->addWidget(btnOpen, 2, 0);
    g->addWidget(btnClose, 2, 1);
    g->addWidget(chkAutoOpen, 3, 0, 1, 2);
  }

  // Area panel.
  PanelControl = NewPanel(client, "PanelControl");
  {
    auto* g = new QGridLayout(PanelControl);
    g->setContentsMargins(8, 6, 8, 6);
    g->setVerticalSpacing(6);
    g->addWidget(NewLabel(QStringLiteral("Option"), "lbOption", PanelControl), 0, 0);
    g->addWidget(NewLabel(QStringLiteral("Start Address"), "lbStartAddress", PanelControl), 0, 1);
    g->addWidget(NewLabel(QStringLiteral("File Name"), "lbFileName", PanelControl), 0, 2);
    const std::array<const char*, 3> chk{"McuChk", "OsdChk", "DataChk"};
    const std::array<const char*, 3> caption{"PRG", "OSD", "USR"};
    const std::array<const char*, 3> addr{"cbxAddrPrg", "cbxAddrOsd", "cbxAddrUsr"};
    const std::array<const char*, 3> path{"McuPath", "OsdPath", "UsrPath"};
    const std::array<const char*, 3> load{"btnLoadPrg", "btnLoadOsd", "btnLoadUsr"};
    for (int a = 0; a < 3; ++a) {
      AreaChk[a] = new QCheckBox(QString::fromLatin1(caption[a]), PanelControl);
      AreaChk[a]->setObjectName(QString::fromLatin1(chk[a]));
      AreaChk[a]->setChecked(true);
      AreaAddr[a] = NewCombo(addr[a], PanelControl);
      AreaAddr[a]->setMinimumWidth(100);
      AreaPath[a] = NewCombo(path[a], PanelControl);
      AreaPath[a]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      AreaPath[a]->setMinimumContentsLength(20);
      AreaLoad[a] = new QPushButton(QStringLiteral("..."), PanelControl);
      AreaLoad[a]->setObjectName(QString::fromLatin1(load[a]));
      AreaLoad[a]->setFixedWidth(28);
      // Keep the row's place when the load button is hidden.
      QSizePolicy keep = AreaLoad[a]->sizePolicy();
      keep.setRetainSizeWhenHidden(true);
      AreaLoad[a]->setSizePolicy(keep);
      g->addWidget(AreaChk[a], a + 1, 0);
      g->addWidget(AreaAddr[a], a + 1, 1);
      g->addWidget(AreaPath[a], a + 1, 2);
      g->addWidget(AreaLoad[a], a + 1, 3);
    }
    g->setColumnStretch(2, 1);
  }

  // Action panel.
  PanelAction = NewPanel(client, "PanelAction");
  {
    auto* v = new QVBoxLayout(PanelAction);
    v->setContentsMargins(8, 6, 8, 8);
    FuncSelect = new QGroupBox(QStringLiteral("Functions"), PanelAction);
    FuncSelect->setObjectName(QStringLiteral("FuncSelect"));
    funcLayout_ = new QVBoxLayout(FuncSelect);
    funcLayout_->setSpacing(2);
    funcButtons_ = new QButtonGroup(FuncSelect);
    funcButtons_->setExclusive(true);
    v->addWidget(FuncSelect, 1);
    btnRun = new QPushButton(QStringLiteral("Run"), PanelAction);
    btnRun->setObjectName(QStringLiteral("btnRun"));
    btnRun->setToolTip(QStringLiteral("Run"));
    btnRun->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    btnRun->setMinimumHeight(44);
    QFont big = btnRun->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 3);
    btnRun->setFont(big);
    v->addWidget(btnRun);
    chkCommon = new QCheckBox(QStringLiteral("Auto with Encrypt"), PanelAction);
    chkCommon->setObjectName(QStringLiteral("chkCommon"));
    QSizePolicy keep = chkCommon->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    chkCommon->setSizePolicy(keep);
    v->addWidget(chkCommon);
  }

  connect(cbxPort, &QComboBox::activated, this, &TKT310::PortEntryChoice);
  connect(cbxMcuType, &QComboBox::activated, this, [this] { McuOrFlashListChange(); });
  connect(cbxFlashType, &QComboBox::activated, this, [this] { McuOrFlashListChange(); });
  connect(tckBarIspClock, &QSlider::valueChanged, this, &TKT310::ClockChange);
  for (int a = 0; a < 3; ++a) {
    connect(AreaChk[a], &QCheckBox::toggled, this, [this, a](bool on) { AreaClick(a, on); });
    connect(AreaAddr[a], &QComboBox::activated, this,
            [this, a](int index) { StartAddressChange(a, index); });
  }
  constexpr std::array<char, 3> letters{kAreaPrg, kAreaOsd, kAreaUsr};
  for (int a = 0; a < 3; ++a) {
    const char letter = letters[static_cast<size_t>(a)];
    connect(AreaPath[a], &QComboBox::activated, this,
            [this, letter](int index) { SelectHistoryEntry(*engine_, letter, index); });
    connect(AreaLoad[a], &QPushButton::clicked, this,
            [this, letter] { LoadButtonCommand(*engine_, letter); });
  }
  WriterLink& writer = session_->Writer();
  connect(cbxSerialPort, &QComboBox::activated, this,
          [&writer](int index) { SerialPortBoxChange(writer, index); });
  connect(btnOpen, &QPushButton::clicked, this, [&writer] { SerialOpenClick(writer); });
  connect(btnClose, &QPushButton::clicked, this, [&writer] { SerialCloseClick(writer); });
  connect(chkAutoOpen, &QCheckBox::clicked, this,
          [&writer](bool on) { AutoOpenCheckClick(writer, on); });
  connect(mAutoOpen, &QAction::triggered, this, [&writer] { AutoOpenMenuClick(writer); });
  connect(btnRun, &QPushButton::clicked, this,
          [this] { OperationCommand(OpSelected, LogBefore::Reset); });
  connect(chkCommon, &QCheckBox::toggled, this, &TKT310::CommonCheckToggled);
}

void TKT310::BuildPages() {
  PageControl = new QTabWidget(centralWidget());
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->setTabPosition(QTabWidget::South);

  // Status: the message log.
  tabStatus = new QWidget;
  tabStatus->setObjectName(QStringLiteral("tabStatus"));
  {
    auto* v = new QVBoxLayout(tabStatus);
    v->setContentsMargins(4, 4, 4, 4);
    MemoStatus = new QPlainTextEdit(tabStatus);
    MemoStatus->setObjectName(QStringLiteral("MemoStatus"));
    MemoStatus->setReadOnly(true);
    MemoStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoStatus->setFont(FixedFont(13));
    QPalette pal = MemoStatus->palette();
    pal.setColor(QPalette::Base, kSkyBlue);
    pal.setColor(QPalette::Text, kLogBlue);
    MemoStatus->setPalette(pal);
    v->addWidget(MemoStatus);
  }
  PageControl->addTab(tabStatus, QStringLiteral("Status"));

  // The debug panel over the lower right of the log (shown while the terminal is on).
  PanelDebug = NewPanel(tabStatus, "PanelDebug");
  {
    auto* g = new QGridLayout(PanelDebug);
    g->setContentsMargins(4, 4, 4, 4);
    btnClear = new QPushButton(QStringLiteral("Clear"), PanelDebug);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    chkHexDisplay = new QCheckBox(QStringLiteral("Hexadecimal"), PanelDebug);
    chkHexDisplay->setObjectName(QStringLiteral("chkHexDisplay"));
    btnSend = new QPushButton(QStringLiteral("Send"), PanelDebug);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    BaudBox = NewCombo("BaudBox", PanelDebug);
    for (const char* rate :
         {"2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200"})
      BaudBox->addItem(QString::fromLatin1(rate));
    BaudBox->setCurrentIndex(5);
    BaudBox->hide();
    SendBuf = new QLineEdit(QStringLiteral("4j 97"), PanelDebug);
    SendBuf->setObjectName(QStringLiteral("SendBuf"));
    // After a send the focus comes back to the line with the command selected: typing
    // starts the next one, Enter sends it again.
    SelectAllOnEntry(SendBuf);
    g->addWidget(btnClear, 0, 0);
    g->addWidget(chkHexDisplay, 0, 1);
    g->addWidget(btnSend, 0, 3);
    g->addWidget(SendBuf, 1, 0, 1, 3);
    g->addWidget(BaudBox, 1, 3);
    PanelDebug->hide();
  }

  // Buffer: the grid on the engine's model.
  tabBuffer = new QWidget;
  tabBuffer->setObjectName(QStringLiteral("tabBuffer"));
  {
    auto* v = new QVBoxLayout(tabBuffer);
    v->setContentsMargins(4, 4, 4, 4);
    StrBuffer = new QTableView(tabBuffer);
    StrBuffer->setObjectName(QStringLiteral("StrBuffer"));
    StrBuffer->setToolTip(QStringLiteral("Use your left mouse key "));
    StrBuffer->setModel(grid_.get());
    StrBuffer->setFont(FixedFont(10));
    StrBuffer->verticalHeader()->hide();
    StrBuffer->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StrBuffer->verticalHeader()->setDefaultSectionSize(16);
    StrBuffer->horizontalHeader()->setFont(FixedFont(10));
    StrBuffer->horizontalHeader()->setMinimumSectionSize(4);
    StrBuffer->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StrBuffer->horizontalHeader()->setHighlightSections(false);
    StrBuffer->setWordWrap(false);
    StrBuffer->setTextElideMode(Qt::ElideNone);
    StrBuffer->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px; }"));
    StrBuffer->setColumnWidth(BufferGridModel::kAddressColumn, 32);
    for (int c = BufferGridModel::kFirstByteColumn; c <= BufferGridModel::kLastByteColumn; ++c)
      StrBuffer->setColumnWidth(c, 20);
    StrBuffer->setColumnWidth(BufferGridModel::kGapColumn, 10);
    StrBuffer->setColumnWidth(BufferGridModel::kCharColumn, 105);
    StrBuffer->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto popup = [this](const QString& text, const char* name) {
      auto* a = new QAction(text, StrBuffer);
      a->setObjectName(QString::fromLatin1(name));
      StrBuffer->addAction(a);
      return a;
    };
    mSearch = popup(QStringLiteral("&Address Location ..."), "mSearch");
    mFind = popup(QStringLiteral("&Find text (F3) ..."), "mFind");
    auto* sep = new QAction(StrBuffer);
    sep->setSeparator(true);
    StrBuffer->addAction(sep);
    mLoad2Buf = popup(QStringLiteral("&Load file to buffer"), "mLoad2Buf");
    mSaveBufData = popup(QStringLiteral("&Save buffer to file "), "mSaveBufData");
    mRead2Buf = popup(QStringLiteral("&Read chip to buffer"), "mRead2Buf");
    mWrite2Buf = popup(QStringLiteral("&Write buffer to chip"), "mWrite2Buf");
    v->addWidget(StrBuffer);
  }
  PageControl->addTab(tabBuffer, QStringLiteral("Buffer"));

  // Emulate: the keypad picture, the key-focus box, the SlaveB button and the key table.
  tabEmulate = new QWidget;
  tabEmulate->setObjectName(QStringLiteral("tabEmulate"));
  {
    auto* v = new QVBoxLayout(tabEmulate);
    v->setContentsMargins(4, 4, 4, 4);
    PanelEmulate = NewPanel(tabEmulate, "PanelEmulate");
    v->addWidget(PanelEmulate);
    ImgKeyBord = new QLabel(PanelEmulate);
    ImgKeyBord->setObjectName(QStringLiteral("ImgKeyBord"));
    ImgKeyBord->setPixmap(KeypadPicture());
    ImgKeyBord->setToolTip(QStringLiteral("Click function key"));
    ImgKeyBord->setGeometry(8, 8, 303, 205);
    KeyFocus = new QLineEdit(QStringLiteral("+"), PanelEmulate);
    KeyFocus->setObjectName(QStringLiteral("KeyFocus"));
    KeyFocus->setReadOnly(true);
    KeyFocus->setAlignment(Qt::AlignCenter);
    KeyFocus->setCursor(Qt::SizeAllCursor);
    KeyFocus->setGeometry(8 + 143, 8 + 44, 17, 25);
    btnSlaveCfg = new QToolButton(PanelEmulate);
    btnSlaveCfg->setObjectName(QStringLiteral("btnSlaveCfg"));
    btnSlaveCfg->setToolTip(QStringLiteral("Slave config"));
    btnSlaveCfg->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnSlaveCfg->setGeometry(322, 8, 28, 26);
    KeyTabCfg = new QTableWidget(11, 2, PanelEmulate);
    KeyTabCfg->setObjectName(QStringLiteral("KeyTabCfg"));
    KeyTabCfg->setToolTip(QStringLiteral("Edit user key function"));
    KeyTabCfg->horizontalHeader()->hide();
    KeyTabCfg->verticalHeader()->hide();
    KeyTabCfg->setColumnWidth(0, 32);
    KeyTabCfg->setColumnWidth(1, 130);
    KeyTabCfg->verticalHeader()->setDefaultSectionSize(18);
    KeyTabCfg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KeyTabCfg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KeyTabCfg->setGeometry(322, 40, 32 + 130 + 4, 11 * 18 + 4);
  }
  PageControl->addTab(tabEmulate, QStringLiteral("Emulate"));

  // The progress bar lives inside the control of the page in front.
  ProgressBar = new QProgressBar(MemoStatus);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setTextVisible(false);
  ProgressBar->setFixedHeight(kProgressHeight);
  ProgressBar->setCursor(Qt::WaitCursor);
  ProgressBar->hide();

  connect(PageControl, &QTabWidget::currentChanged, this, &TKT310::PageChange);
  connect(KeyTabCfg, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    const int key = item->row() - 1;
    if (item->column() == 1 && key >= 0 && key < static_cast<int>(engine_->KeyTable.size()))
      engine_->KeyTable[static_cast<size_t>(key)] = item->text();
  });
}

void TKT310::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 4; ++i) {
    auto* l = new QLabel(bar);
    l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);
    int width = kStatusPanelWidths[static_cast<size_t>(i)];
    for (const QString& sample : StatusPanelSamples()[static_cast<size_t>(i)]) {
      l->setText(sample);
      width = std::max(width, l->sizeHint().width());
    }
    l->clear();
    l->setFixedWidth(width);
    bar->addWidget(l);
    StatusPanels[i] = l;
  }

  TradeMark = new LinkLabel(QString(), LinkLabel::Feedback::PressRed, Qt::blue, centralWidget());
  TradeMark->setObjectName(QStringLiteral("TradeMark"));
  QFont f = TradeMark->font();
  f.setUnderline(true);
  TradeMark->setFont(f);
  connect(TradeMark, &LinkLabel::clicked, this,
          [this] { presenter().OpenUrl(TAboutBox::WebUrl()); });
}

void TKT310::LayoutWindow() {
  // The ISP and serial panels share the top left; the area panel lies beside them; the
  // action panel below them; the page control beside the action panel, as wide as the
  // area panel. The tool-bar band above is the main window's own.
  // The panels take at least the tool-bar band's width, so the window has no empty strip.
  const int band = tbUser->sizeHint().width() + tbSystem->sizeHint().width() + 8;
  const int areaWidth = std::max(kMinAreaPanelWidth, band - kSidePanelWidth);
  PanelParallelPort->setGeometry(0, 0, kSidePanelWidth, kTopPanelHeight);
  PanelSerialPort->setGeometry(0, 0, kSidePanelWidth, kTopPanelHeight);
  PanelControl->setGeometry(kSidePanelWidth, 0, areaWidth, kTopPanelHeight);
  PanelAction->setGeometry(0, kTopPanelHeight, kSidePanelWidth, kActionPanelHeight);
  PageControl->setGeometry(kSidePanelWidth, kTopPanelHeight, areaWidth, kActionPanelHeight);
  centralWidget()->setFixedSize(kSidePanelWidth + areaWidth, kTopPanelHeight + kActionPanelHeight);

  // The link label sits on the tab row, right of the tabs.
  TradeMark->adjustSize();
  TradeMark->move(kSidePanelWidth + areaWidth - TradeMark->width() - 10,
                  kTopPanelHeight + kActionPanelHeight - 23);
  TradeMark->raise();

  // The debug panel over the lower right of the log.
  PanelDebug->adjustSize();
  PanelDebug->setFixedWidth(areaWidth / 2 + 40);
  PanelDebug->move(areaWidth - 8 - PanelDebug->width() - 18,
                   kActionPanelHeight - PanelDebug->sizeHint().height() - 40);

  // Fixed size: close and minimise boxes, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  layout()->activate();
  setFixedSize(sizeHint());
  PlaceProgressBar();

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    move(avail.center() - rect().center());
  }
}

// ---------------------------------------------------------------------------------------
// The message log

void TKT310::Write(const QString& text, bool endLine) {
  QString piece = text;
  if (endLine) piece += QStringLiteral("\r\n");
  logText_ += piece;
  QString shown = piece;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.remove(u'\r');
  QTextCursor cursor(MemoStatus->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(shown);
  MemoStatus->moveCursor(QTextCursor::End);
  MemoStatus->ensureCursorVisible();
  ProcessEvents();
}

void TKT310::Reset() {
  ClearText();
  MarkNormal();
  if (PageControl->currentIndex() != 0) {
    PageControl->setCurrentIndex(0);  // moves the progress bar into the log
  } else {
    PlaceProgressBar();
  }
}

void TKT310::ClearText() {
  logText_.clear();
  MemoStatus->clear();
}

void TKT310::MarkFailed() {
  failed_ = true;
  QPalette pal = MemoStatus->palette();
  pal.setColor(QPalette::Text, kLogRed);
  MemoStatus->setPalette(pal);
}

void TKT310::MarkNormal() {
  failed_ = false;
  QPalette pal = MemoStatus->palette();
  pal.setColor(QPalette::Text, kLogBlue);
  MemoStatus->setPalette(pal);
}

void TKT310::SetProgress(int percent) {
  ProgressBar->setValue(std::clamp(percent, 0, 100));
}

int TKT310::Progress() const {
  return ProgressBar->value();
}

void TKT310::ShowProgress(bool shown) {
  ProgressBar->setVisible(shown);
  if (shown) ProgressBar->raise();
}

bool TKT310::ProgressShown() const {
  return !ProgressBar->isHidden();
}

void TKT310::Repaint() {
  MemoStatus->viewport()->repaint();
}

void TKT310::PlaceProgressBar() {
  QWidget* host = MemoStatus;
  switch (PageControl->currentIndex()) {
    case 1:
      host = StrBuffer;
      break;
    case 2:
      host = PanelEmulate;
      break;
    default:
      break;
  }
  const bool shown = ProgressShown();
  if (ProgressBar->parentWidget() != host) ProgressBar->setParent(host);
  // Along the bottom of the control, as wide as the log's client area plus 2.
  const int width = MemoStatus->viewport()->width() + 2;
  const int frame = host == PanelEmulate ? 1 : static_cast<QFrame*>(host)->frameWidth();
  int bottom = host->height() - frame;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(host)) {
    if (area->horizontalScrollBar()->isVisible()) bottom -= area->horizontalScrollBar()->height();
  }
  ProgressBar->setGeometry(frame, bottom - kProgressHeight, width, kProgressHeight);
  ProgressBar->setVisible(shown);
  if (shown) ProgressBar->raise();
}

void TKT310::PageChange(int index) {
  if (index == 1) grid_->SetCornerText(QStringLiteral("HEX"));
  PlaceProgressBar();
}

// ---------------------------------------------------------------------------------------
// The host

void TKT310::ProcessEvents() {
  QCoreApplication::processEvents();
}

void TKT310::ProcessEventsBetweenBlocks() {
  if (blockEvents_.Due()) QCoreApplication::processEvents();
}

MsgAnswer TKT310::MessageBox(MsgIcon icon, const QString& text, const QString& caption,
                             MsgButtons buttons) {
  return presenter().MessageBox(this, icon, text, caption, buttons);
}

std::optional<QString> TKT310::ChooseOpenFile(const QString& title, const QStringList& filters,
                                              int filterEntry) {
  return presenter().ChooseFile(this, false, title, filters, filterEntry);
}

std::optional<QString> TKT310::ChooseSaveFile(const QString& title, const QStringList& filters,
                                              int filterEntry) {
  return presenter().ChooseFile(this, true, title, filters, filterEntry);
}

int TKT310::ChosenFunction() const {
  return funcButtons_->checkedId();
}

void TKT310::SetStatusPanel(int panel, const QString& text, bool alignRight) {
  if (panel < 0 || panel >= static_cast<int>(StatusPanels.size())) return;
  QLabel* l = StatusPanels[static_cast<size_t>(panel)];
  l->setAlignment((alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  l->setText(text);
}

QString TKT310::StatusPanel(int panel) const {
  if (panel < 0 || panel >= static_cast<int>(StatusPanels.size())) return QString();
  return StatusPanels[static_cast<size_t>(panel)]->text();
}

void TKT310::ImageLoaded(const LoadedImage& image) {
  grid_->ShowImage(engine_->image.Data(), image.MaxAddress);

  if (image.ShowCrc) SetStatusPanel(0, HexText(image.Crc, 4));
  SetStatusPanel(2, HexText(image.MaxAddress, image.MaxAddress > 0xFFFF ? 6 : 4));
  SetStatusPanel(3, HexText(image.ByteSum, 4));
  if (image.ShowSumAndNameCode) {
    SetStatusPanel(
        1, HexText(image.ChkSumAll, 4) + QStringLiteral(" -- ") + HexText(image.NameCode, 4));
  }
}

void TKT310::ShowFilePath(const QString& path) {
  // Right-aligned when the path has more characters than the panel has room for.
  const int room = kStatusPanelWidths[1] / 6;
  SetStatusPanel(1, path, path.size() > room);
}

void TKT310::ShowPort(const QString& text) {
  SetStatusPanel(0, text);
}

void TKT310::ShowBufferValues(uint32_t maxAddress, uint16_t byteSum) {
  SetStatusPanel(2, HexText(maxAddress, 4));
  SetStatusPanel(3, HexText(byteSum, 4));
}

void TKT310::BufferRead(uint32_t first, uint32_t count) {
  grid_->ShowBytes(engine_->image.Data(), first, count);
}

void TKT310::BufferReadEnded(uint32_t last) {
  if (last < 0xFFF0) grid_->ClearRowsFrom(static_cast<int>(last / 16) + 2);
}

void TKT310::ShowStatusMessage(const QString& text) {
  SetStatusPanel(1, text);
}

void TKT310::RecentListsChanged() {
  for (int a = 0; a < 3; ++a) RefreshRecentList(a);
  RefreshPortList();
}

void TKT310::ControlsChanged() {
  RefreshSerialPanel();
  SyncAutoEncryptControls();
  SyncMakeMasterControls();
}

void TKT310::CloseMainWindow() {
  close();
}

void TKT310::RefreshRecentList(int area) {
  QComboBox* box = AreaPath[static_cast<size_t>(area)];
  const QStringList& files = engine_->RecentFiles[static_cast<size_t>(area)];
  const QSignalBlocker block(box);
  box->clear();
  box->addItems(files);
  box->setCurrentIndex(files.isEmpty() ? -1 : 0);
}

void TKT310::RefreshPortList() {
  const QSignalBlocker block(cbxPort);
  const QStringList& ports = engine_->PortHistory;
  cbxPort->clear();
  cbxPort->addItems(ports);
  cbxPort->setCurrentIndex(ports.isEmpty() ? -1 : 0);
  if (ports.isEmpty()) cbxPort->setEditText(QString());
}

int32_t TKT310::WindowPosition() const {
  const QPoint p = pos();
  return static_cast<int32_t>((static_cast<uint32_t>(p.x()) << 16) + static_cast<uint32_t>(p.y()));
}

bool TKT310::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbxPort && event->type() == QEvent::KeyPress) {
    // Return and the keypad's Enter alike; used up here, so that it neither reaches the
    // editor (which would add the text to the list as typed) nor the window's default
    // button.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      PortEntryEnter();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TKT310::closeEvent(QCloseEvent* event) {
  // Closing while an operation runs would leave it driving the chip behind a hidden
  // window: the close becomes an Exit request, carried out when the run has ended.
  if (engine_->run.Busy()) {
    engine_->run.RequestExit();
    event->ignore();
    return;
  }
  // FormClose: the settings are stored, whichever way the window closes.
  if (!formClosed_) {
    formClosed_ = true;
    session_->SaveSettings(WindowPosition());
  }
  event->accept();
}

}  // namespace burnix
