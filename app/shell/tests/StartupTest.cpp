// Start-up, the main window's controls, the log and progress bar, and shutdown.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

#include "BufferEditor.h"
#include "Pictures.h"
#include "WindowFixture.h"
#include "core/PortLibrary.h"
#include "core/UserNumber.h"
#include "isp/UsbLink.h"
#include "keyemu/KeyEmulation.h"
#include "shell/BufferGridModel.h"

namespace burnix::testing {
namespace {

using StartupTest = WindowTest;

// A start with no settings must bring up the built-in defaults. Each one is checked twice where it
// can be, in the engine's state and in the control that shows it, so a default changed in only one
// of the two places fails here.
TEST_F(StartupTest, FirstStartWithoutSettings) {
  TKT310Options options;
  // The date goes into status panels 2 and 3, so it is pinned to keep the texts "3/3" and "2005"
  // independent of the day the test runs.
  options.Today = [] { return QDate(2005, 3, 3); };
  Open(options);
  const ProgrammerState& st = window->engine().st;

  EXPECT_EQ(window->windowTitle(), "Velmora Flash Programmer V4.53");
  EXPECT_EQ(st.LinkMode, LinkMode::Isp);
  EXPECT_EQ(st.IspPath, IspPath::Lpt);
  EXPECT_EQ(st.BasePortAddress, 0x378);
  EXPECT_EQ(st.ClockSetting, 150);
  EXPECT_EQ(st.ProgDelaySetting, 100);
  // Stays 0 when nothing was stored. StoredBuffer128TicksThe128Item stores settings first and
  // expects 0x0202 in the same field.
  EXPECT_EQ(st.SettingsVersion, 0);
  QComboBox* port = Find<QComboBox>("cbxPort");
  QComboBox* mcu = Find<QComboBox>("cbxMcuType");
  EXPECT_EQ(Items(port), (QStringList{"0x378", "USB"}));
  EXPECT_EQ(port->currentText(), "0x378");
  EXPECT_EQ(Items(mcu), (QStringList{"RV310", "LZ740", "LZ520-2", "EEPROM"}));
  EXPECT_EQ(mcu->currentText(), "RV310");
  EXPECT_EQ(Find<QComboBox>("cbxFlashType")->currentText(), "EMBEDDED");
  EXPECT_EQ(Find<QSlider>("tckBarIspClock")->value(), 150);
  EXPECT_TRUE(Find<QCheckBox>("McuChk")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("OsdChk")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("DataChk")->isChecked());
  // The area's path box follows its tick box: OsdChk is clear, so the path is disabled and its
  // load button hidden, while the ticked McuChk leaves btnLoadPrg on show.
  EXPECT_FALSE(Find<QWidget>("OsdPath")->isEnabled());
  // isHidden() looks at the widget's own state, whereas isVisible() also needs every parent to be
  // shown. The two checks are therefore not plain opposites of each other.
  EXPECT_TRUE(Find<QWidget>("btnLoadOsd")->isHidden());
  EXPECT_TRUE(Find<QWidget>("btnLoadPrg")->isVisible());

  // The log holds the banner and nothing else, in blue.
  EXPECT_EQ(Log().Text(), TKT310::BannerText() + "\r\n");
  EXPECT_EQ(LogLines()[1], "FLASH PROGRAMMER");
  EXPECT_EQ(LogLines()[2], QString(16, u'='));
  EXPECT_EQ(LogLines()[4], "FOR RV310,LZ520,LZ740");
  EXPECT_EQ(LogLines()[5], kWebAddress);
  EXPECT_FALSE(Log().IsFailed());
  EXPECT_TRUE(script.Boxes.empty());

  EXPECT_EQ(StatusPanel(0), "0x378");
  EXPECT_EQ(StatusPanel(1), kMakerName);
  EXPECT_EQ(StatusPanel(2), "3/3");
  EXPECT_EQ(StatusPanel(3), "2005");

  EXPECT_TRUE(Find<QWidget>("PanelParallelPort")->isVisible());
  EXPECT_FALSE(Find<QWidget>("PanelSerialPort")->isVisible());
  const QTabWidget* pages = Find<QTabWidget>("PageControl");
  EXPECT_EQ(pages->currentIndex(), 0);
  // Page 2 is the "Emulate" page. The progress bar test triggers mKeyEmulate before it turns to
  // that page.
  EXPECT_FALSE(pages->isTabVisible(2));
  EXPECT_FALSE(Action("mDebug")->isVisible());
  EXPECT_FALSE(Action("mDebug")->isEnabled());
  EXPECT_TRUE(Action("mHistory")->isVisible());
  EXPECT_TRUE(Action("mIspMode")->isChecked());
  EXPECT_FALSE(Action("mSingleWriter")->isChecked());
  // The menu's default action has to agree with the ticked mode, because the two are separate
  // properties in Qt and can drift apart.
  EXPECT_EQ(Find<QMenu>("mnuMode")->defaultAction(), Action("mIspMode"));
  EXPECT_TRUE(Action("mNormal")->isChecked());
  EXPECT_TRUE(Action("mSmartHW")->isChecked());
  EXPECT_TRUE(Action("m64Buf")->isChecked());
  EXPECT_FALSE(Action("m128Buf")->isChecked());
  EXPECT_TRUE(st.IspDetect);
  EXPECT_TRUE(Find<QToolButton>("btnChkInterface")->isChecked());
  // Marked() runs against the button's position: this button is down and reads false, and the next
  // one is up and reads true.
  EXPECT_FALSE(Marked("btnChkInterface"));
  EXPECT_TRUE(Marked("tbtnFlgAutoEncrypt"));                // up: the flag is clear
  // Qt has no separate flag for a window that cannot be resized; equal minimum and maximum sizes
  // have that effect.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // fixed size
}

// Pins the object names together with the texts the user sees. The other tests find actions and
// widgets by these names, so a renamed one shows up here as well.
TEST_F(StartupTest, MenusToolButtonsAndHintsAreThere) {
  Open();
  // Texts are compared with their ampersands, so a moved keyboard mnemonic fails too. Spaces count
  // as well: "&Save buffer to file " ends in one.
  const std::vector<std::pair<const char*, const char*>> items{
      {"mLoadFile", "&Load file ..."},
      {"mSave", "&Download"},
      {"mExit", "E&xit"},
      {"mSingleWriter", "&WR310 Single Writer"},
      {"mAutoOpen", "Auto &open serial port"},
      {"mIspMode", "&ISP Mode"},
      {"mDirectAccess", "&Direct Access"},
      {"mSmartHW", "&Smart H/W"},
      {"mKeyEmulate", "&Key emulate"},
      {"m64Buf", "&64 bytes buf"},
      {"m128Buf", "&128 bytes buf"},
      {"mAuto", "&Auto"},
      {"mEncrypt", "Enc&rypt"},
      {"mErase", "&Erase"},
      {"mBlkChk", "&Blank check"},
      {"mProgram", "&Program"},
      {"mVerify", "&Verify"},
      {"mChipErase", "&Chip erase"},
      {"mWakeUp", "&Wake up"},
      {"mCheckConnection", "Check co&nnection"},
      {"mDebug", "&Debug"},
      {"mFirmware", "&Firmware update"},
      {"mConfiguration", "&Configuration"},
      {"mHighest", "&Highest"},
      {"mNormal", "&Normal"},
      {"mLowest", "&Lowest"},
      {"mOther", "&Other"},
      {"mAutowithEncrypt", "&Auto Encrypt"},
      {"mMakeMaster", "&Make master"},
      {"mHistory", "&History"},
      {"mAbout", "&About"},
      {"mSearch", "&Address Location ..."},
      {"mFind", "&Find text (F3) ..."},
      {"mLoad2Buf", "&Load file to buffer"},
      {"mSaveBufData", "&Save buffer to file "},
      {"mRead2Buf", "&Read chip to buffer"},
      {"mWrite2Buf", "&Write buffer to chip"}};
  for (const auto& [name, text] : items) {
    QAction* a = Action(name);
    // Fatal on purpose, since the next line dereferences the pointer. The text check after it is
    // not fatal and names the entry, so one run can list several wrong texts.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), QString::fromLatin1(text)) << name;
  }
  const std::vector<std::pair<const char*, const char*>> menus{{"mnuFile", "&File"},
                                                               {"mnuMode", "&Mode"},
                                                               {"mnuTools", "&Tools"},
                                                               {"mnuConfig", "&Config"},
                                                               {"mnuHelp", "&Help"},
                                                               {"mnuAttribute", "&Attribute"},
                                                               {"mnuPerformance", "&Performance"}};
  for (const auto& [name, text] : menus) EXPECT_EQ(Find<QMenu>(name)->title(), text) << name;

  const std::vector<std::pair<const char*, const char*>> hints{
      {"tbtnLoad", "Load files"},
      {"tbtnSave", "Read and save data"},
      {"tbtnAuto", "Auto process"},
      {"tbtnErase", "Erase"},
      {"tbtnProg", "Program"},
      {"tbtnVerify", "Verify"},
      {"tbtnEncrypt", "Encrypt"},
      {"tbtnBlkChk", "Blank check"},
      {"tbtnWakeup", "Wakeup"},
      {"tbtnFlgAutoEncrypt", "Set encrypt flag"},
      {"tbtnFlgMakeMaster", "Make master flag"},
      {"btnChkInterface", "Set ISP detect flag"},
      {"tbtnAbout", "About"},
      {"tbtnExit", "Exit"}};
  for (const auto& [name, hint] : hints)
    EXPECT_EQ(Find<QToolButton>(name)->toolTip(), hint) << name;

  EXPECT_EQ(Find<QWidget>("cbxPort")->toolTip(), "Input USB or base address, then press ENTER!");
  EXPECT_EQ(Find<QWidget>("cbxMcuType")->toolTip(), "Mcu type");
  EXPECT_EQ(Find<QWidget>("tckBarIspClock")->toolTip(), "IIC Clock");
  EXPECT_EQ(Find<QWidget>("btnRun")->toolTip(), "Run");
  EXPECT_EQ(Find<QWidget>("StrBuffer")->toolTip(), "Use your left mouse key ");
  EXPECT_EQ(Items(Find<QComboBox>("cbxSerialPort")), (QStringList{"COM1", "COM2", "COM3"}));
  // Close disabled and Open enabled is the state of a serial port that is not open.
  EXPECT_FALSE(Find<QWidget>("btnClose")->isEnabled());
  EXPECT_TRUE(Find<QWidget>("btnOpen")->isEnabled());
  const QTabWidget* pages = Find<QTabWidget>("PageControl");
  EXPECT_EQ(pages->tabText(0), "Status");
  EXPECT_EQ(pages->tabText(1), "Buffer");
  EXPECT_EQ(pages->tabText(2), "Emulate");
  EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
  // The text is read as a Qt property by name, so the test needs to know the widget only as a
  // QWidget and not its real class.
  EXPECT_EQ(Find<QWidget>("TradeMark")->property("text").toString(), kWebAddress);
}

// The window's focus chain, which Tab walks: the tool bars, the panels from the top left
// (the ISP panel, the serial panel, the areas, the functions), the pages, and the Functions
// entries last (they are made anew for each chip type).
TEST_F(StartupTest, TabWalksTheControlsInTheirOrder) {
  Open();
  QStringList order;
  // Qt's focus chain is a ring, so the walk ends when it comes back to the window it began from.
  for (QWidget* w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain()) {
    // Tests a single bit, so a StrongFocus widget passes and a widget that takes focus by click
    // alone is left out. Visibility and enabling are not looked at: btnClose and btnLoadOsd are in
    // the list although one starts disabled and the other hidden.
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    // A widget without an object name is listed under its class name. That is how the editor
    // inside the PORT box comes to be "QLineEdit".
    order << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                        : w->objectName());
  }
  // The whole order is compared, so a new control that takes Tab focus must be added here at its
  // place. qt_tabwidget_tabbar and the two scroll buttons are parts that Qt creates and names
  // inside the tab widget.
  const QStringList expected{
      "tbtnLoad", "tbtnSave", "tbtnAuto", "tbtnErase", "tbtnProg", "tbtnVerify", "tbtnEncrypt",
      "tbtnBlkChk", "tbtnWakeup", "tbtnFlgAutoEncrypt", "tbtnFlgMakeMaster", "btnChkInterface",
      "tbtnAbout", "tbtnExit",
      // ISP panel; "QLineEdit" is the PORT box's editor.
      "cbxPort", "QLineEdit", "cbxMcuType", "cbxFlashType", "tckBarIspClock",
      // Serial panel.
      "cbxSerialPort", "btnOpen", "btnClose", "chkAutoOpen",
      // Area panel.
      "McuChk", "cbxAddrPrg", "McuPath", "btnLoadPrg", "OsdChk", "cbxAddrOsd", "OsdPath",
      "btnLoadOsd", "DataChk", "cbxAddrUsr", "UsrPath", "btnLoadUsr",
      // Action panel.
      "btnRun", "chkCommon",
      // Pages: the tabs, the log with the debug panel, the buffer, the emulation page.
      "PageControl", "qt_tabwidget_tabbar", "ScrollLeftButton", "ScrollRightButton", "MemoStatus",
      "btnClear", "chkHexDisplay", "btnSend", "BaudBox", "SendBuf", "StrBuffer", "KeyFocus",
      "btnSlaveCfg", "KeyTabCfg",
      // The Functions entries of the chip type shown.
      "FuncItem0", "FuncItem1", "FuncItem2", "FuncItem3", "FuncItem4"};
  EXPECT_EQ(order, expected);
}

TEST_F(StartupTest, BufferGridAndKeyTable) {
  Open();
  const QTableView* grid = Find<QTableView>("StrBuffer");
  // Ties the view to the model that Grid() returns; checks made through Grid() in other tests then
  // speak about what the view shows.
  ASSERT_EQ(grid->model(), &Grid());
  // 4096 rows of 16 byte columns make 65536 cells, one for each address from 0x0000 to 0xFFFF. The
  // byte columns are 1 to 16, so the header "00" belongs to column 1.
  EXPECT_EQ(grid->model()->rowCount(), 4096);
  EXPECT_EQ(grid->model()->columnCount(), 19);
  EXPECT_EQ(grid->columnWidth(0), 32);
  for (int c = 1; c <= 16; ++c) EXPECT_EQ(grid->columnWidth(c), 20) << c;
  EXPECT_EQ(grid->columnWidth(17), 10);
  EXPECT_EQ(grid->columnWidth(18), 105);
  EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), "00");
  EXPECT_EQ(grid->model()->headerData(18, Qt::Horizontal).toString(), "0123456789ABCDEF");

  const QTableWidget* keys = Find<QTableWidget>("KeyTabCfg");
  // One row for the headings, which are ordinary cells in row 0, and ten for the keys.
  EXPECT_EQ(keys->rowCount(), 11);
  EXPECT_EQ(keys->columnCount(), 2);
  EXPECT_EQ(keys->item(0, 0)->text(), "Key");
  EXPECT_EQ(keys->item(0, 1)->text(), "Function Name");
  const QString letters = "abcdABCDEF";
  // The heading row shifts everything by one: i = 0 puts "a" in row 1, and i = 4 puts "A" in row
  // 5. Case matters, as "a" and "A" are different keys.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(keys->item(i + 1, 0)->text(), letters.mid(i, 1));
  EXPECT_EQ(keys->columnWidth(0), 32);
  EXPECT_EQ(keys->columnWidth(1), 130);
}

TEST_F(StartupTest, StoredBuffer128TicksThe128Item) {
  // Settings have to be stored before Open(), because the window takes them up as it starts.
  StoreSettings([](ProgrammerState& st, QStringList&, auto&) { st.Buffer128 = true; });
  Open();
  EXPECT_TRUE(Action("m128Buf")->isChecked());
  EXPECT_FALSE(Action("m64Buf")->isChecked());
  EXPECT_EQ(window->engine().st.SettingsVersion, 0x0202);
}

// Stored numbers outside their range must not reach the controls as they are. The chip list has
// four entries, 0 to 3, so the 4 stored here is the first value past its end.
TEST_F(StartupTest, StoredOutOfRangeValuesAreAppliedAsDefaults) {
  StoreSettings([](ProgrammerState& st, QStringList&, auto&) {
    st.Performance = 7;
    st.McuType = 4;
    st.FlashType = 3;
  });
  Open();
  const ProgrammerState& st = window->engine().st;
  // This one falls back to Normal, while the chip and flash types below fall back to index 0.
  EXPECT_EQ(st.Performance, Normal);
  EXPECT_TRUE(Action("mNormal")->isChecked());
  // Together with the check above, exactly one of the four performance items is ticked.
  EXPECT_FALSE(Action("mHighest")->isChecked() || Action("mLowest")->isChecked() ||
               Action("mOther")->isChecked());
  EXPECT_EQ(st.McuType, 0);
  EXPECT_EQ(st.FlashType, 0);
  EXPECT_EQ(Find<QComboBox>("cbxMcuType")->currentText(), "RV310");
}

// One library version and whether start-up has to complain about it.
struct LibraryCase {
  uint16_t version;
  bool boxShown;
};

class LibraryVersionTest : public WindowTest, public ::testing::WithParamInterface<LibraryCase> {};

// An old library gives a message box and nothing more: the log still holds just the banner, and
// the window opens in either case.
TEST_P(LibraryVersionTest, OldLibraryIsReportedAndStartUpGoesOn) {
  const LibraryCase c = GetParam();
  TKT310Options options;
  // Captures the case by copy, so the callable does not depend on this function's local variables
  // once it has been handed over with the options.
  options.LibraryVersion = [c] { return c.version; };
  Open(options);
  if (c.boxShown) {
    // Fatal, because the lines below index Boxes[0].
    ASSERT_EQ(script.Boxes.size(), 1u);
    EXPECT_EQ(script.Boxes[0].Icon, MsgIcon::Error);
    EXPECT_EQ(script.Boxes[0].Buttons, MsgButtons::Ok);
    EXPECT_EQ(script.Boxes[0].Text,
              "The version of Tarvix.Dll is old!\r\nWe recommended to update the DLL "
              "file.\r\nRequest Version:0107");
  } else {
    EXPECT_TRUE(script.Boxes.empty());
  }
  EXPECT_EQ(Log().Text(), TKT310::BannerText() + "\r\n");
  EXPECT_TRUE(window->isVisible());
}

// The cases sit on both sides of the requested version 0107: 0x0106 is the last one reported and
// 0x0107 the first one accepted. 0x0000 and 0x0108 check a value further off on one side and a
// newer one on the other.
INSTANTIATE_TEST_SUITE_P(Versions, LibraryVersionTest,
                         ::testing::Values(LibraryCase{0x0000, true}, LibraryCase{0x0106, true},
                                           LibraryCase{0x0107, false}, LibraryCase{0x0108, false}));

// The cases above put in a version of their own; this one asks PortLibrary itself and holds it
// against the constant.
TEST_F(StartupTest, TheLibraryInUseIsRecentEnough) {
  EXPECT_GE(PortLibrary::Version(), kRequiredTarvixVersion);
}

TEST_F(StartupTest, CloseBoxAndExitBothStoreTheSettings) {
  for (const bool viaExit : {false, true}) {
    // Without this the second pass would find the values the first one stored, and would succeed
    // even if the exit button stored nothing.
    RemoveSettings();
    Open();
    Find<QSlider>("tckBarIspClock")->setValue(77);
    if (viaExit) {
      Find<QToolButton>("tbtnExit")->click();
      // Lets events queued by the click run before the window's state is checked.
      QCoreApplication::processEvents();
    } else {
      EXPECT_TRUE(CloseWindow());
    }
    EXPECT_FALSE(window->isVisible()) << viaExit;
    // 77 is 4 * 16 + 13, hence 4d. The stored text has eight lower-case hexadecimal digits.
    EXPECT_EQ(StoredValue("ISPCLOCK"), "dword:0000004d") << viaExit;
    EXPECT_EQ(StoredValue("REGVER"), "dword:00000202") << viaExit;
    EXPECT_EQ(StoredValue("NAME"), "Velmora Flash Programmer V4.53") << viaExit;
    // The window goes before the next pass, so that RemoveSettings() and Open() start with no
    // window left from this one.
    window.reset();
  }
}

TEST_F(StartupTest, WindowPositionIsStored) {
  Open();
  window->move(120, 45);
  QCoreApplication::processEvents();
  // The position is read back and not assumed to be 120, 45, since the window system may place the
  // window elsewhere.
  const QPoint p = window->pos();
  ASSERT_TRUE(CloseWindow());
  // x goes in the upper 16 bits and y in the lower: 120 and 45 give 0x0078002D. The parts are
  // added, not combined with OR, so a negative y borrows from the x half: x = 1 and y = -1 give
  // 0x0000FFFF.
  EXPECT_EQ(StoredValue("WINPOS"),
            DwordText((static_cast<uint32_t>(p.x()) << 16) + static_cast<uint32_t>(p.y())));
}

TEST_F(StartupTest, LogLinesColourAndProgressBarFollowThePage) {
  Open();
  MessageLog& log = Log();
  auto* memo = Find<QPlainTextEdit>("MemoStatus");
  auto* progress = Find<QProgressBar>("ProgressBar");
  auto* pages = Find<QTabWidget>("PageControl");
  log.Reset();
  // The flag says whether the line ends here. With false the next Write() carries on in the same
  // line, so "OK." lands behind the dots and only then comes the line end.
  log.Write("Checking status .............. ", false);
  log.Write("OK.", true);
  EXPECT_EQ(log.Text(), "Checking status .............. OK.\r\n");
  // The log's own text ends its lines with CR LF, while the text box returns the same line with a
  // bare LF.
  EXPECT_EQ(memo->toPlainText(), "Checking status .............. OK.\n");
  const QPalette normal = memo->palette();
  EXPECT_EQ(normal.color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(normal.color(QPalette::Base), QColor(166, 202, 240));
  log.MarkFailed();
  EXPECT_TRUE(log.IsFailed());
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(255, 0, 0));
  log.MarkNormal();
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(0, 0, 255));

  log.ShowProgress(true);
  log.SetProgress(40);
  // There is one progress bar, and it moves to whichever page is in front by changing its parent.
  // The value and the shown state have to survive each move, which is why 40 is checked again
  // after the page change.
  EXPECT_EQ(progress->parentWidget(), memo);
  EXPECT_EQ(progress->height(), 12);
  EXPECT_EQ(progress->width(), memo->viewport()->width() + 2);
  pages->setCurrentIndex(1);
  EXPECT_EQ(progress->parentWidget(), Find<QTableView>("StrBuffer"));
  EXPECT_EQ(log.Progress(), 40);
  EXPECT_TRUE(log.ProgressShown());
  EXPECT_EQ(Grid().CornerText(), "HEX");
  Action("mKeyEmulate")->trigger();
  pages->setCurrentIndex(2);
  EXPECT_EQ(progress->parentWidget(), Find<QWidget>("PanelEmulate"));
  // Values above the range are held at its end: 250 becomes 100.
  log.SetProgress(250);
  EXPECT_EQ(log.Progress(), 100);

  // Reset() is called from the worst starting point, in the failed state and with page 2 in front,
  // so that each thing it has to undo is really there: colour, text, page and the bar's parent.
  log.MarkFailed();
  log.Reset();
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_EQ(progress->parentWidget(), memo);
  EXPECT_FALSE(log.IsFailed());
  EXPECT_TRUE(log.Text().isEmpty());
  log.ShowProgress(false);
  EXPECT_FALSE(log.ProgressShown());
}

}  // namespace
}  // namespace burnix::testing

namespace burnix::testing {
namespace {

// The part before the bar is the label and the part after it the patterns. The patterns go into
// parentheses with spaces for semicolons, in their own order, even where the label lists them
// differently. An entry without a bar comes back unchanged.
TEST(ShellPresenter, FilterEntriesBecomeQtNameFilters) {
  const std::vector<std::pair<QString, QString>> cases{
      {"Hex files and Bin files (*.bin,*.hex)|*.hex;*.bin",
       "Hex files and Bin files (*.bin,*.hex) (*.hex *.bin)"},
      {"Osd files(*.osd)|*.osd", "Osd files(*.osd) (*.osd)"},
      {"All files (*.*)|*.*", "All files (*.*) (*.*)"},
      {"No pattern", "No pattern"}};
  for (const auto& [entry, filter] : cases) EXPECT_EQ(QtNameFilter(entry), filter);
}

}  // namespace
}  // namespace burnix::testing

namespace burnix::testing {
namespace {

TEST_F(StartupTest, WithoutMemoryForTheImageStartUpStopsWithItsBox) {
  TKT310Options options;
  options.WorkBufferAvailable = [] { return false; };
  // The window is built here directly and not through Open(), so the test has to connect the
  // script itself; otherwise the box would not be recorded in script.Boxes.
  options.Presenter = script.Presenter();
  window = std::make_unique<TKT310>(std::move(options));
  ASSERT_EQ(script.Boxes.size(), 1u);
  EXPECT_EQ(script.Boxes[0].Icon, MsgIcon::Error);
  EXPECT_EQ(script.Boxes[0].Buttons, MsgButtons::Ok);
  EXPECT_EQ(script.Boxes[0].Text, "No enough memory!");
  EXPECT_TRUE(window->StartFailed());
  EXPECT_FALSE(window->isVisible());
  // The mode was never applied: the adapter was not configured and the log holds only
  // the banner.
  EXPECT_EQ(Log().Text(), TKT310::BannerText() + "\r\n");
  EXPECT_FALSE(window->session().Usb().Usable());
}

}  // namespace
}  // namespace burnix::testing

namespace burnix::testing {
namespace {

TEST_F(StartupTest, StatusPanelsHoldTheLongestTextsTheyShow) {
  TKT310Options options;
  // A day and a month of two digits each make the date text long, and 30 can only be a day, so the
  // order day/month is pinned too.
  options.Today = [] { return QDate(2005, 12, 30); };
  Open(options);
  TKT310& w = *window;
  const std::vector<std::pair<int, QString>> texts{
      {0, QStringLiteral("USB")},
      {0, HexText(0xFFFF, 3)},      // a port address, or the image's CRC
      {0, QStringLiteral("COM3")},  //
      {1, kMakerName},              //
      {1, QStringLiteral("Read data from 0x0000 to 0xFFFF")},
      {2, KeyNumText(35, false)},  // "KeyNum:35 (no answer)"
      {2, HexText(0x1FFFF, 6)},    // a load's last address past 64 KB
      {2, CellSelectionText(QStringLiteral("FF"), 0xFFFF)},
      {2, QStringLiteral("None key")},   //
      {2, QStringLiteral("Not found")},  //
      {2, QStringLiteral("ID:0x7F")},    //
      {2, QStringLiteral("30/12")},      // the date at start-up
      {3, HexText(0xFFFF, 4)},           // a byte sum
      {3, QString::number(65535)},       // the clock's loop count
  };
  // Has to come before the loop, which overwrites the texts of the panels.
  EXPECT_EQ(StatusPanel(2), "30/12");
  EXPECT_EQ(StatusPanel(3), "2005");
  for (const auto& [panel, text] : texts) {
    SCOPED_TRACE(text.toStdString());
    QLabel* label = PanelLabel(panel);
    // No events run between this and the measurements, so a layout pass posted by Qt cannot widen
    // the label first. The size hint takes in the label's margins; the second check compares the
    // bare text with the area left for it.
    label->setText(text);
    EXPECT_LE(label->sizeHint().width(), label->width());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(text), label->contentsRect().width());
  }
  // The panels keep at least their widths from the first platform, and the bar holds them.
  EXPECT_GE(PanelLabel(0)->width(), 60);
  EXPECT_GE(PanelLabel(1)->width(), 450);
  EXPECT_GE(PanelLabel(2)->width(), 70);
  EXPECT_GE(PanelLabel(3)->width(), 50);
  EXPECT_LE(PanelLabel(3)->geometry().right(), w.statusBar()->width());
}

TEST(SplashTest, EveryLineOfThePictureFitsItsBox) {
  // Fonts and pixmaps need a Qt application object, and a plain TEST has no window fixture to
  // bring one up.
  EnsureApplication();
  const std::vector<SplashLine> lines = SplashLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().Text, "Flash Programmer");
  // pixelSize() returns -1 for a font set in points, so this also requires the title's size to be
  // given in pixels.
  EXPECT_GE(lines.front().Font.pixelSize(), 24) << "the title stays the picture's largest";
  const QRectF picture(0, 0, 510, 261);
  // The same size as the finished picture checked at the end. contains() asks for the whole box to
  // lie inside it, so a line can be neither wider than its box nor cut off at the edge.
  for (const SplashLine& line : lines) {
    SCOPED_TRACE(line.Text.toStdString());
    const QFontMetricsF metrics(line.Font);
    EXPECT_LE(metrics.horizontalAdvance(line.Text), line.Box.width());
    EXPECT_TRUE(picture.contains(line.Box));
  }
  EXPECT_EQ(SplashPicture().size(), QSize(510, 261));
}

}  // namespace
}  // namespace burnix::testing
