// The main window: composing its panels and pages, its layout, start-up and closing.
// The mode and chip-type display is in TKT310Mode.cpp, the commands in TKT310Commands.cpp.
#include "TKT310.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>

#include "AreaPanel.h"
#include "BufferPage.h"
#include "DebugPanel.h"
#include "Dialogs.h"
#include "EmulatePage.h"
#include "EventHook.h"
#include "FunctionPanel.h"
#include "LinkLabel.h"
#include "LogPage.h"
#include "PortChipPanel.h"
#include "SerialPanel.h"
#include "StatusBar.h"
#include "WindowHost.h"
#include "core/PortLibrary.h"
#include "core/SettingsStore.h"

namespace burnix {
namespace {

// Layout sizes of the four panels (pixels). The ISP and serial panels share the top left,
// the area panel lies beside them, the action panel below them and the page control
// beside the action panel.
constexpr int kSidePanelWidth = 236;
constexpr int kTopPanelHeight = 132;
constexpr int kMinAreaPanelWidth = 548;
constexpr int kActionPanelHeight = 306;

// The main window that shows the port-access library's message boxes: the one that is
// active, else any (there is one while the program runs); none while the last one is
// being taken down. `leaving` is never chosen.
TKT310* LibraryBoxWindow(const TKT310* leaving = nullptr) {
  auto* active = dynamic_cast<TKT310*>(QApplication::activeWindow());
  if (active != nullptr && active != leaving) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* window = dynamic_cast<TKT310*>(widget);
    if (window != nullptr && window != leaving) return window;
  }
  return nullptr;
}

}  // namespace

TKT310::TKT310(Options options) : options_(std::move(options)) {
  if (!options_.LibraryVersion) options_.LibraryVersion = [] { return PortLibrary::Version(); };
  if (!options_.Today) options_.Today = [] { return QDate::currentDate(); };
  if (!options_.WorkBufferAvailable) {
    options_.WorkBufferAvailable = [this] { return engine_->HasWorkBuffer(); };
  }
  host_ = std::make_unique<WindowHost>(options_.Presenter, this);
  // The log exists before the session that writes to it; it joins the pages below.
  log_ = new LogPage;
  session_ = std::make_unique<ProgrammerSession>(*log_, *host_);
  engine_ = &session_->engine();
  setObjectName(QStringLiteral("KT310"));

  // The port-access library's messages show as modal boxes of the window.
  PortLibrary::ShowBoxesWith(&TKT310::TarvixMessageBox);

  setCentralWidget(new QWidget(this));
  centralWidget()->setObjectName(QStringLiteral("ClientArea"));
  actions_.Build(*this);
  status_ = new StatusBar(this);
  setStatusBar(status_);
  BuildPanels();
  BuildPages();
  BuildTradeMark();
  ConnectCommands();
  AttachHost();
  LayoutWindow();
  FormCreate();

  aboutBox_ = new TAboutBox(this);
  aboutBox_->OpenUrl = [this](const QUrl& url) { presenter().OpenUrl(url); };
}

TKT310::~TKT310() {
  if (LibraryBoxWindow(this) == nullptr) PortLibrary::ShowBoxesWith(nullptr);
  engine_->clock.StopReceiveTimer();
}

void TKT310::TarvixMessageBox(const char* text, const char* caption, int32_t icon) {
  TKT310* window = LibraryBoxWindow();
  if (window == nullptr) return;
  window->host_->MessageBox(PortLibrary::BoxIcon(icon), QString::fromLocal8Bit(text ? text : ""),
                            QString::fromLocal8Bit(caption ? caption : ""), MsgButtons::Ok);
}

// ---------------------------------------------------------------------------------------
// Construction

void TKT310::BuildPanels() {
  QWidget* client = centralWidget();
  portChip_ = new PortChipPanel(*session_, *status_, client);
  serial_ = new SerialPanel(session_->Writer(), actions_.mAutoOpen, client);
  areas_ = new AreaPanel(*engine_, client);
  functions_ = new FunctionPanel(*engine_, actions_.mAutowithEncrypt, actions_.mMakeMaster, client);
  connect(portChip_, &PortChipPanel::ModeApplied, this, &TKT310::ShowMode);
  connect(portChip_, &PortChipPanel::ChipTypeChosen, this, &TKT310::ApplyChipType);
}

void TKT310::BuildPages() {
  pages_ = new QTabWidget(centralWidget());
  pages_->setObjectName(QStringLiteral("PageControl"));
  pages_->setTabPosition(QTabWidget::South);
  pages_->addTab(log_, QStringLiteral("Status"));
  // The debug panel over the lower right of the log (shown while the terminal is on).
  debug_ = new DebugPanel(*session_, actions_.mDebug, *log_);
  buffer_ = new BufferPage(*session_, options_.Presenter, *status_);
  pages_->addTab(buffer_, QStringLiteral("Buffer"));
  emulate_ = new EmulatePage(*session_, options_.Presenter, *status_);
  pages_->addTab(emulate_, QStringLiteral("Emulate"));

  connect(pages_, &QTabWidget::currentChanged, this, &TKT310::PageChange);
  connect(log_, &LogPage::FrontWanted, this, &TKT310::ShowStatusPage);
  connect(debug_, &DebugPanel::Showing, this, [this] { pages_->setCurrentWidget(log_); });
  auto* hook = new EventHook(this, [this](QObject* watched, QEvent* event) {
    return watched == this && WindowKeyPress(event);
  });
  installEventFilter(hook);
}

void TKT310::BuildTradeMark() {
  tradeMark_ = new LinkLabel(QString(), LinkLabel::Feedback::PressRed, Qt::blue, centralWidget());
  tradeMark_->setObjectName(QStringLiteral("TradeMark"));
  QFont f = tradeMark_->font();
  f.setUnderline(true);
  tradeMark_->setFont(f);
  connect(tradeMark_, &LinkLabel::clicked, this,
          [this] { presenter().OpenUrl(TAboutBox::WebUrl()); });
}

void TKT310::AttachHost() {
  HostParts parts;
  parts.Source = engine_;
  parts.Status = status_;
  parts.PortChip = portChip_;
  parts.Serial = serial_;
  parts.Areas = areas_;
  parts.Functions = functions_;
  parts.Buffer = buffer_;
  parts.Debug = debug_;
  parts.Emulate = emulate_;
  parts.ShowFlags = [this] { actions_.ShowFlags(engine_->st); };
  host_->Attach(parts);
}

void TKT310::LayoutWindow() {
  // The ISP and serial panels share the top left; the area panel lies beside them; the
  // action panel below them; the page control beside the action panel, as wide as the
  // area panel. The tool-bar band above is the main window's own.
  // The panels take at least the tool-bar band's width, so the window has no empty strip.
  const int band = actions_.tbUser->sizeHint().width() + actions_.tbSystem->sizeHint().width() + 8;
  const int areaWidth = std::max(kMinAreaPanelWidth, band - kSidePanelWidth);
  portChip_->setGeometry(0, 0, kSidePanelWidth, kTopPanelHeight);
  serial_->setGeometry(0, 0, kSidePanelWidth, kTopPanelHeight);
  areas_->setGeometry(kSidePanelWidth, 0, areaWidth, kTopPanelHeight);
  functions_->setGeometry(0, kTopPanelHeight, kSidePanelWidth, kActionPanelHeight);
  pages_->setGeometry(kSidePanelWidth, kTopPanelHeight, areaWidth, kActionPanelHeight);
  centralWidget()->setFixedSize(kSidePanelWidth + areaWidth, kTopPanelHeight + kActionPanelHeight);

  // The link label sits on the tab row, right of the tabs.
  tradeMark_->adjustSize();
  tradeMark_->move(kSidePanelWidth + areaWidth - tradeMark_->width() - 10,
                   kTopPanelHeight + kActionPanelHeight - 23);
  tradeMark_->raise();
  debug_->Place(areaWidth, kActionPanelHeight);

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
// Start-up

QString TKT310::BannerText() {
  const QString crlf = QStringLiteral("\r\n");
  return crlf + QStringLiteral("FLASH PROGRAMMER") + crlf + QString(16, u'=') + crlf + crlf +
         QStringLiteral("FOR RV310,LZ520,LZ740") + crlf + kWebAddress + crlf + crlf +
         QStringLiteral("Copyright (c) ") + kMakerName + crlf +
         QStringLiteral("All rights reserved.");
}

void TKT310::FormCreate() {
  // The program's title is the main window's caption; message boxes without a caption of
  // their own take it (ShellPresenter). It is not made the application's display name:
  // on Linux desktops that name is added to the title of every other window, and the
  // dialogs' captions would no longer read as given.
  const QString title = kProductTitle + kVersionText;
  setWindowTitle(title);

  status_->SetPanel(1, kMakerName);
  tradeMark_->setText(kWebAddress);
  LayoutWindow();

  if (const auto problem = ProgrammerSession::LibraryVersionProblem(options_.LibraryVersion())) {
    host_->MessageBox(MsgIcon::Error, *problem, title, MsgButtons::Ok);
  }
  log_->Write(BannerText(), true);
  actions_.mHistory->setVisible(true);

  session_->LoadSettings();
  host_->RecentListsChanged();
  ShowStoredSettings();
  startDate_ = options_.Today();

  if (!options_.WorkBufferAvailable()) {
    host_->MessageBox(MsgIcon::Error, QStringLiteral("No enough memory!"), title, MsgButtons::Ok);
    startFailed_ = true;
    close();
    return;
  }

  ApplyMode();

  status_->SetPanel(2, QStringLiteral("%1/%2").arg(startDate_.day()).arg(startDate_.month()));
  status_->SetPanel(3, QString::number(startDate_.year()));
  // The buffer grid's headings come with its model; the key table's, and the stored key
  // texts, are shown now.
  emulate_->ShowKeyTable();
}

void TKT310::ShowStoredSettings() {
  const ProgrammerState& st = engine_->st;
  actions_.mDebug->setEnabled(false);
  actions_.mDebug->setVisible(false);
  actions_.mDebug->setChecked(false);

  const bool isp = st.LinkMode == LinkMode::Isp;
  actions_.mSingleWriter->setChecked(!isp);
  actions_.mIspMode->setChecked(isp);
  actions_.mSmartHW->setChecked(st.SmartHW);
  actions_.mDirectAccess->setChecked(st.DirectAccess);
  actions_.mAutoOpen->setChecked(st.AutoOpenSerial);  // "Auto Open" follows
  actions_.m128Buf->setChecked(st.Buffer128);
  actions_.m64Buf->setChecked(!st.Buffer128);
  areas_->EnablePrgTick();
  actions_.ShowPerformance(st.Performance);
}

int32_t TKT310::WindowPosition() const {
  const QPoint p = pos();
  return static_cast<int32_t>((static_cast<uint32_t>(p.x()) << 16) + static_cast<uint32_t>(p.y()));
}

// ---------------------------------------------------------------------------------------
// Pages, keys and closing

void TKT310::ShowStatusPage() {
  if (pages_->currentIndex() != 0) {
    pages_->setCurrentIndex(0);  // moves the progress bar into the log
  } else {
    PlaceProgressBar();
  }
}

void TKT310::ShowEmulatePage(bool shown) {
  pages_->setTabVisible(pages_->indexOf(emulate_), shown);
}

void TKT310::PlaceProgressBar() {
  switch (pages_->currentIndex()) {
    case 1:
      log_->PlaceProgressBar(buffer_->Place());
      break;
    case 2:
      log_->PlaceProgressBar(emulate_->Place());
      break;
    default:
      log_->PlaceProgressBar(log_->Place());
      break;
  }
}

void TKT310::PageChange(int index) {
  if (index == 1) buffer_->Shown();
  PlaceProgressBar();
}

bool TKT310::WindowKeyPress(QEvent* event) {
  if (event->type() != QEvent::KeyPress || !IsEnter(static_cast<QKeyEvent*>(event))) return false;
  // An Enter no control used. A focused push button takes it, as buttons do in a dialog
  // (here they leave it to the window): Enter on "Clear" or "Run" is theirs, not a send.
  auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
  if (focused != nullptr && focused->window() == this && focused->isEnabled()) {
    focused->click();
    return true;
  }
  // Otherwise the default button's, while the debug panel shows it.
  return debug_->SendOnEnter();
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
