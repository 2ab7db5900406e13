// Modes, the port entry, the clock, and the attribute and performance items.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <ostream>
#include <string>

#include "WindowFixture.h"
#include "isp/LptLink.h"
#include "isp/UsbLink.h"

namespace burnix::testing {
namespace {

using ModesTest = WindowTest;

// Works the menu items, the port box and the clock bar, then checks that the engine's settings,
// the controls, the status panels and the log agree. Settings of an earlier run are stored before
// Open, because the window takes them up as it opens. The parameterised fixtures put typed port
// texts, clock positions and stored clock values through the same steps. Message boxes are
// recorded in script.Boxes, so an empty list shows that a step raised none. The hyphens here are
// the rule above and below a mode message in the log.
const QString kHyphens(34, u'-');

TEST_F(ModesTest, UsbAndEnterSwitchesToTheUsbPath) {
  Open();
  EnterPort("usb");
  // A reference into the engine, so the later checks read the current settings and not a copy from
  // before.
  const ProgrammerState& st = window->engine().st;
  EXPECT_EQ(Find<QComboBox>("cbxPort")->currentText(), "USB");
  // The typed text is brought to its standard spelling before it is looked up, so "usb" moves the
  // existing "USB" entry to the top instead of adding a second one.
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")), (QStringList{"USB", "0x378"}));
  EXPECT_EQ(st.IspPath, IspPath::Usb);
  EXPECT_EQ(StatusPanel(0), "USB");
  EXPECT_TRUE(Action("m64Buf")->isVisible());
  EXPECT_TRUE(Action("m128Buf")->isVisible());
  EXPECT_FALSE(Action("mDirectAccess")->isVisible());
  EXPECT_FALSE(Action("mSmartHW")->isVisible());
  // The simulated USB adapter's library was found and its routines handed over.
  EXPECT_TRUE(window->session().Usb().Usable());

  // Back to the parallel port by typing an address.
  EnterPort("0x3bc");
  EXPECT_EQ(st.IspPath, IspPath::Lpt);
  EXPECT_EQ(st.BasePortAddress, 0x3BC);
  EXPECT_EQ(StatusPanel(0), "0x3BC");
  // An address not yet in the list goes in at the top and pushes the others down in their order.
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")), (QStringList{"0x3BC", "USB", "0x378"}));
  EXPECT_TRUE(Action("mDirectAccess")->isVisible());
  EXPECT_FALSE(Action("m64Buf")->isVisible());
  EXPECT_TRUE(script.Boxes.empty());
}

struct PortCase {
  const char* typed;
  const char* shown;
  uint16_t address;
};

class PortEntryTest : public WindowTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortEntryTest, EnterParsesTheAddress) {
  const PortCase c = GetParam();
  Open();
  // A value that none of the cases produces, so an expected 0x378 must have been written by Enter
  // and cannot be left from the start.
  window->engine().st.BasePortAddress = 0x1234;
  EnterPort(QString::fromLatin1(c.typed));
  EXPECT_EQ(Find<QComboBox>("cbxPort")->currentText(), c.shown);
  EXPECT_EQ(window->engine().PortHistory.first(), c.shown);
  EXPECT_EQ(window->engine().st.BasePortAddress, c.address);
  EXPECT_EQ(StatusPanel(0), c.shown);
  EXPECT_EQ(window->engine().st.IspPath, IspPath::Lpt);
}

// Plain digits are decimal: 888 is 3 * 256 + 7 * 16 + 8, or 0x378. "$", "x", "0x" and "0X"
// introduce hex, and leading blanks are skipped. Text that does not parse as a whole, such as
// "abc", "0x3BCZ" or nothing, gives 0x378. A number too large keeps its low 16 bits, so 0x12345
// becomes 0x2345.
INSTANTIATE_TEST_SUITE_P(
    Texts, PortEntryTest,
    ::testing::Values(PortCase{"888", "0x378", 0x378}, PortCase{"abc", "0x378", 0x378},
                      PortCase{"", "0x378", 0x378}, PortCase{"$3bc", "0x3BC", 0x3BC},
                      PortCase{"  x278", "0x278", 0x278}, PortCase{"0x3BCZ", "0x378", 0x378},
                      PortCase{"0X2f8", "0x2F8", 0x2F8}, PortCase{"0x12345", "0x2345", 0x2345}));

// The three kinds of text a user types into the PORT box, each closed by Return and by the
// keypad's Enter, each from the other path: the link, the status bar and the Attribute
// menu follow.
struct TypedPortCase {
  const char* typed;
  Qt::Key enter;
  // The standard spelling, expected alike in the box, at the head of the history and in status
  // panel 0.
  const char* shown;
  IspPath path;
  uint16_t address;  // on the parallel port
};

// GoogleTest finds this by the argument's namespace and uses it to name a failing case; without it
// the struct would be printed as raw bytes.
void PrintTo(const TypedPortCase& c, std::ostream* os) {
  *os << '"' << c.typed << '"' << (c.enter == Qt::Key_Enter ? " keypad Enter" : " Return");
}

class TypedPortTest : public WindowTest, public ::testing::WithParamInterface<TypedPortCase> {};

TEST_P(TypedPortTest, EnterTypedIntoTheFocusedPortBoxAppliesTheText) {
  const TypedPortCase c = GetParam();
  const bool usb = c.path == IspPath::Usb;
  StoreSettings([usb](ProgrammerState&, QStringList& ports, std::array<QStringList, 3>&) {
    // The first entry decides the path the window opens on, so each case starts on the path it has
    // to leave.
    ports = usb ? QStringList{"0x378"} : QStringList{"USB", "0x378"};
  });
  Open();
  auto* port = Find<QComboBox>("cbxPort");
  TKT310& w = *window;
  const ProgrammerState& st = w.engine().st;
  // If the window already opened on the target path, the checks below would pass without any
  // switch.
  ASSERT_EQ(st.IspPath, usb ? IspPath::Lpt : IspPath::Usb);

  EnterPort(QString::fromLatin1(c.typed), c.enter);
  EXPECT_EQ(port->currentText(), c.shown);
  EXPECT_EQ(w.engine().PortHistory.first(), c.shown);
  // The drop-down list and the engine's history have to stay the same list in the same order.
  EXPECT_EQ(Items(port), w.engine().PortHistory);
  EXPECT_EQ(StatusPanel(0), c.shown);
  EXPECT_EQ(st.IspPath, c.path);
  if (usb) {
    // Both sides are compared as BlockLink pointers, so this tests that the session's current link
    // is this very object, not just one of the same type.
    EXPECT_EQ(&w.session().Link(), static_cast<BlockLink*>(&w.session().Usb()));
    EXPECT_TRUE(w.session().Usb().Usable());
  } else {
    // The address is checked on this path only; the 0 in the USB cases is a filler.
    EXPECT_EQ(&w.session().Link(), static_cast<BlockLink*>(&w.session().Lpt()));
    EXPECT_EQ(st.BasePortAddress, c.address);
  }
  EXPECT_EQ(Action("m64Buf")->isVisible(), usb);
  EXPECT_EQ(Action("m128Buf")->isVisible(), usb);
  EXPECT_EQ(Action("mDirectAccess")->isVisible(), !usb);
  EXPECT_EQ(Action("mSmartHW")->isVisible(), !usb);
  EXPECT_EQ(Focused(), port) << "the entry keeps the focus";
  EXPECT_TRUE(script.Boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedPortTest,
    ::testing::Values(TypedPortCase{"usb", Qt::Key_Return, "USB", IspPath::Usb, 0},
                      TypedPortCase{"usb", Qt::Key_Enter, "USB", IspPath::Usb, 0},
                      TypedPortCase{"888", Qt::Key_Return, "0x378", IspPath::Lpt, 0x378},
                      TypedPortCase{"888", Qt::Key_Enter, "0x378", IspPath::Lpt, 0x378},
                      TypedPortCase{"$3bc", Qt::Key_Return, "0x3BC", IspPath::Lpt, 0x3BC},
                      TypedPortCase{"$3bc", Qt::Key_Enter, "0x3BC", IspPath::Lpt, 0x3BC}),
    [](const ::testing::TestParamInfo<TypedPortCase>& info) {
      // A test name may hold only letters, digits and underscores, so "$3bc" needs another
      // spelling. The suffix keeps the Return and keypad Enter cases of one text apart, since
      // names must be unique.
      std::string name = info.param.typed[0] == '$' ? "Dollar3bc" : info.param.typed;
      return name + (info.param.enter == Qt::Key_Enter ? "KeypadEnter" : "Return");
    });

TEST_F(ModesTest, OtherKeysInThePortBoxOnlyEdit) {
  Open();
  auto* port = Find<QComboBox>("cbxPort");
  TKT310& w = *window;
  // The click goes to the combo box's inner line edit, which is the part that takes typed text.
  ClickInto(port->lineEdit());
  ReplaceText(QStringLiteral("usb"));
  Press(Qt::Key_Tab);  // the focus leaves: nothing is applied without Enter
  EXPECT_NE(Focused(), port);
  EXPECT_EQ(port->currentText(), "usb");
  EXPECT_EQ(w.engine().st.IspPath, IspPath::Lpt);
  EXPECT_EQ(Items(port), (QStringList{"0x378", "USB"})) << "nothing is added as typed";
  EXPECT_EQ(StatusPanel(0), "0x378");
}

TEST_F(ModesTest, PortHistoryKeepsFiveEntries) {
  Open();
  // The window starts with "0x378" and "USB", so these three addresses fill the list to exactly
  // five, newest first.
  for (const char* port : {"0x278", "0x2BC", "0x3BC"}) EnterPort(port);
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")),
            (QStringList{"0x3BC", "0x2BC", "0x278", "0x378", "USB"}));
  // "USB" is the one that drops out, because it is at the bottom: it gets no special place among
  // the addresses.
  EnterPort("0x2F8");  // the sixth address pushes the oldest out
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")),
            (QStringList{"0x2F8", "0x3BC", "0x2BC", "0x278", "0x378"}));
  // Only the order changes here. The entry is taken from its old place first, so the list stays at
  // five and nothing is pushed out.
  EnterPort("0x278");  // a known address moves to the top
  EXPECT_EQ(Items(Find<QComboBox>("cbxPort")),
            (QStringList{"0x278", "0x2F8", "0x3BC", "0x2BC", "0x378"}));
  EXPECT_EQ(window->engine().PortHistory, Items(Find<QComboBox>("cbxPort")));
}

TEST_F(ModesTest, ChoosingAnEntryCommitsIt) {
  Open();
  auto* port = Find<QComboBox>("cbxPort");
  // The signal is sent directly, as a choice from the list would send it; setting the index from
  // code does not emit activated.
  emit port->activated(1);  // "USB"
  EXPECT_EQ(window->engine().st.IspPath, IspPath::Usb);
  EXPECT_EQ(Items(port), (QStringList{"USB", "0x378"}));
  // The same index now means the other entry, since the first choice moved "USB" to the top.
  emit port->activated(1);  // "0x378"
  EXPECT_EQ(window->engine().st.IspPath, IspPath::Lpt);
  EXPECT_EQ(window->engine().st.BasePortAddress, 0x378);
  EXPECT_EQ(StatusPanel(0), "0x378");
}

TEST_F(ModesTest, ModeSwitchesWriteTheirLines) {
  Open();
  auto* common = Find<QCheckBox>("chkCommon");
  auto* ispPanel = Find<QWidget>("PanelParallelPort");
  TKT310& w = *window;
  // One switch changes a whole group of controls: the panels, the shared check box, the menus, the
  // tool buttons and the function list. The checks below go through them before switching back.
  Action("mSingleWriter")->trigger();
  EXPECT_EQ(LogLines(), (QStringList{kHyphens, "Changed to WR310 Single Writer Mode.",
                                     "Please check serial port/cable ",
                                     "and the WR310 Single Writer.", kHyphens}));
  EXPECT_EQ(w.engine().st.LinkMode, LinkMode::SingleWriter);
  EXPECT_TRUE(Action("mSingleWriter")->isChecked());
  EXPECT_FALSE(Action("mIspMode")->isChecked());
  EXPECT_TRUE(Find<QWidget>("PanelSerialPort")->isVisible());
  EXPECT_FALSE(ispPanel->isVisible());
  // One check box serves both modes, so its caption has to change with its meaning.
  EXPECT_EQ(common->text(), "Make master flash");
  EXPECT_EQ(StatusPanel(0), "COM1");
  EXPECT_FALSE(Find<QMenu>("mnuAttribute")->menuAction()->isEnabled());
  EXPECT_TRUE(Action("mAutoOpen")->isEnabled());
  EXPECT_FALSE(Find<QMenu>("mnuPerformance")->menuAction()->isVisible());
  EXPECT_TRUE(Action("mMakeMaster")->isVisible());
  EXPECT_FALSE(Action("mKeyEmulate")->isEnabled());
  EXPECT_TRUE(Action("mFirmware")->isVisible());
  EXPECT_FALSE(Action("mConfiguration")->isVisible());
  EXPECT_EQ(Find<QMenu>("mnuMode")->defaultAction(), Action("mSingleWriter"));
  EXPECT_FALSE(ToolShown("btnChkInterface"));
  EXPECT_TRUE(ToolShown("tbtnFlgMakeMaster"));
  EXPECT_TRUE(ToolShown("tbtnFlgAutoEncrypt"));
  // Tab 2 is the page that key emulation shows and hides.
  EXPECT_FALSE(Find<QTabWidget>("PageControl")->isTabVisible(2));
  EXPECT_EQ(Functions(), (QStringList{"Auto", "Erase", "Program", "Verify", "Encrypt"}));

  // Choosing the mode already in force changes nothing, the menu ticks included.
  Action("mSingleWriter")->trigger();
  EXPECT_TRUE(Action("mSingleWriter")->isChecked());
  EXPECT_FALSE(Action("mIspMode")->isChecked());
  EXPECT_EQ(LogLines().size(), 5);

  Action("mIspMode")->trigger();
  // The log holds only the lines of the latest switch: five again, not ten.
  EXPECT_EQ(LogLines(),
            (QStringList{kHyphens, "Changed to ISP Programming mode.",
                         "Please check Parallel port or ", "USB port and ISP tool.", kHyphens}));
  EXPECT_EQ(w.engine().st.LinkMode, LinkMode::Isp);
  EXPECT_TRUE(Action("mIspMode")->isChecked());
  EXPECT_FALSE(Action("mSingleWriter")->isChecked());
  EXPECT_TRUE(ispPanel->isVisible());
  EXPECT_EQ(common->text(), "Auto with Encrypt");
  // Panel 0 shows the port of the current mode. The parallel port's address outlived the stay in
  // writer mode, where the panel showed COM1.
  EXPECT_EQ(StatusPanel(0), "0x378");
  EXPECT_TRUE(ToolShown("btnChkInterface"));
  EXPECT_FALSE(ToolShown("tbtnFlgMakeMaster"));
  Action("mIspMode")->trigger();
  EXPECT_TRUE(Action("mIspMode")->isChecked());
  EXPECT_EQ(LogLines().size(), 5);
  EXPECT_TRUE(script.Boxes.empty());
}

TEST_F(ModesTest, WriterModeForcesTheRv310) {
  // Both values differ from what writer mode sets, so the change can be seen.
  StoreSettings([](ProgrammerState& st, QStringList&, auto&) {
    st.McuType = Lz740;
    st.FlashType = 5;
  });
  Open();
  auto* mcu = Find<QComboBox>("cbxMcuType");
  EXPECT_EQ(mcu->currentText(), "LZ740");
  Action("mSingleWriter")->trigger();
  EXPECT_EQ(window->engine().st.McuType, Rv310);
  EXPECT_EQ(window->engine().st.FlashType, 0);
  EXPECT_EQ(Find<QComboBox>("cbxFlashType")->currentText(), "EMBEDDED");
  // Going back does not bring the stored LZ740 back: writer mode overwrote the setting and kept no
  // copy.
  Action("mIspMode")->trigger();
  EXPECT_EQ(mcu->currentText(), "RV310");
}

TEST_F(ModesTest, StoredWriterModeWithAutoOpenOpensNothingMissing) {
  // COM1 of this test's settings points at no device: the open fails with its box.
  StoreSettings([](ProgrammerState& st, QStringList&, auto&) {
    st.LinkMode = LinkMode::SingleWriter;
    st.AutoOpenSerial = true;
  });
  // The stored settings map the name COM1 to a device path, and this path does not exist, whatever
  // ports the machine has.
  SetStoredValue("Ports/COM1", "/nonexistent/tty-for-test");
  Open();
  EXPECT_TRUE(Action("mAutoOpen")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("chkAutoOpen")->isChecked());
  // Exactly one box: the window tries the port once on opening and does not repeat it. The fatal
  // check also guards the indexing below.
  ASSERT_EQ(script.Boxes.size(), 1u);
  EXPECT_EQ(script.Boxes[0].Text, "Open Comm Port ERROR!");
  // After the failed open the buttons are still those of a closed port, so the user can try again.
  EXPECT_TRUE(Find<QWidget>("btnOpen")->isEnabled());
  EXPECT_FALSE(Find<QWidget>("btnClose")->isEnabled());
}

struct ClockCase {
  int position;
  const char* loops;
};

class ClockTest : public WindowTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockTest, PanelsShowThePositionAndTheLoopCount) {
  const ClockCase c = GetParam();
  Open();
  QSlider* bar = Find<QSlider>("tckBarIspClock");
  // A slider reports only a real change of value. Moving it elsewhere first makes sure the second
  // call is a change, even if the bar already stood at the tested position.
  bar->setValue(c.position == 10 ? 20 : 10);
  bar->setValue(c.position);
  EXPECT_EQ(window->engine().st.ClockSetting, c.position);
  EXPECT_EQ(StatusPanel(2), QString::number(c.position));
  EXPECT_EQ(StatusPanel(3), c.loops);
}

// The loop count falls as the position rises: 600 halfway and 0 at the top, both matching (300 -
// position) * 4.
INSTANTIATE_TEST_SUITE_P(Positions, ClockTest,
                         ::testing::Values(ClockCase{150, "600"}, ClockCase{300, "0"}));

TEST_F(ModesTest, ClockBarRangeAndPageStep) {
  Open();
  auto* clock = Find<QSlider>("tckBarIspClock");
  EXPECT_EQ(clock->minimum(), 0);
  EXPECT_EQ(clock->maximum(), 300);
  EXPECT_EQ(clock->pageStep(), 50);
}

struct StoredClockCase {
  // The number as it lies in the settings, which may be outside the bar's 0 to 300.
  int32_t stored;
  int32_t applied;
};

class StoredClockTest : public WindowTest, public ::testing::WithParamInterface<StoredClockCase> {};

TEST_P(StoredClockTest, StoredClockIsKeptInRange) {
  const StoredClockCase c = GetParam();
  // The value goes into the settings unchecked, so bringing it into range is left to the window.
  StoreSettings([c](ProgrammerState& st, QStringList&, auto&) { st.ClockSetting = c.stored; });
  Open();
  EXPECT_EQ(Find<QSlider>("tckBarIspClock")->value(), c.applied);
  EXPECT_EQ(window->engine().st.ClockSetting, c.applied);
  // A stored value that needs no move keeps its value too.
  window->engine().st.ClockSetting = 1000;
  // Coming back to ISP mode applies the clock again, so 1000, written past the bar straight into
  // the engine, is cut to 300.
  Action("mSingleWriter")->trigger();
  Action("mIspMode")->trigger();
  EXPECT_EQ(window->engine().st.ClockSetting, 300);
}

// One value above the range, one below, the lower bound itself and one inside: 350 becomes 300, -5
// becomes 0, and 0 and 120 stay.
INSTANTIATE_TEST_SUITE_P(Values, StoredClockTest,
                         ::testing::Values(StoredClockCase{350, 300}, StoredClockCase{-5, 0},
                                           StoredClockCase{0, 0}, StoredClockCase{120, 120}));

TEST_F(ModesTest, AttributeItemsOnTheParallelPort) {
  Open();
  ProgrammerState& st = window->engine().st;
  Action("mDirectAccess")->trigger();
  EXPECT_TRUE(st.DirectAccess);
  EXPECT_TRUE(Action("mDirectAccess")->isChecked());
  // SmartHW starts on and DirectAccess off, so the first trigger clears the one and sets the
  // other; the second round puts both back.
  Action("mSmartHW")->trigger();
  EXPECT_FALSE(st.SmartHW);
  EXPECT_FALSE(Action("mSmartHW")->isChecked());
  Action("mDirectAccess")->trigger();
  Action("mSmartHW")->trigger();
  EXPECT_FALSE(st.DirectAccess);
  EXPECT_TRUE(st.SmartHW);
}

TEST_F(ModesTest, AttributeItemsAreIgnoredOnTheUsbPath) {
  Open();
  EnterPort("USB");
  ProgrammerState& st = window->engine().st;
  // The items are hidden on this path but can still be triggered from code. A checkable action
  // flips its tick before its handler runs, so ignoring the command also means putting the tick
  // back.
  Action("mDirectAccess")->trigger();
  Action("mSmartHW")->trigger();
  EXPECT_FALSE(st.DirectAccess);
  EXPECT_TRUE(st.SmartHW);
  EXPECT_FALSE(Action("mDirectAccess")->isChecked());
  EXPECT_TRUE(Action("mSmartHW")->isChecked());
}

TEST_F(ModesTest, PortLibraryMessagesShowAsModalBoxes) {
  Open();
  ASSERT_TRUE(script.Boxes.empty());
  // A port driver that does not run: the library's attempt to start it fails, and says so.
  const QByteArray driver = qgetenv("TARVIX_PORT_DRIVER");
  qputenv("TARVIX_PORT_DRIVER", "/nonexistent/parport-for-test");
  Action("mSmartHW")->trigger();
  // The variable holds for the whole process, so it is put back before the first fatal check; a
  // return from there would otherwise leave the missing driver to the tests that follow.
  qputenv("TARVIX_PORT_DRIVER", driver);
  ASSERT_FALSE(script.Boxes.empty());
  // Only the kind of box and the presence of a text and a caption are checked, since the wording
  // is the library's own.
  EXPECT_EQ(script.Boxes[0].Buttons, MsgButtons::Ok);
  EXPECT_FALSE(script.Boxes[0].Text.isEmpty());
  EXPECT_FALSE(script.Boxes[0].Caption.isEmpty());
}

TEST_F(ModesTest, BufferSizeAndKeyEmulation) {
  Open();
  auto* pages = Find<QTabWidget>("PageControl");
  ProgrammerState& st = window->engine().st;
  // The two sizes are one setting with two ticks, so choosing one has to clear the other.
  Action("m128Buf")->trigger();
  EXPECT_TRUE(st.Buffer128);
  EXPECT_TRUE(Action("m128Buf")->isChecked());
  EXPECT_FALSE(Action("m64Buf")->isChecked());
  Action("m128Buf")->trigger();  // choosing it again keeps it ticked
  EXPECT_TRUE(Action("m128Buf")->isChecked());
  Action("m64Buf")->trigger();
  EXPECT_FALSE(st.Buffer128);
  EXPECT_TRUE(Action("m64Buf")->isChecked());
  EXPECT_FALSE(Action("m128Buf")->isChecked());

  Action("mKeyEmulate")->trigger();
  EXPECT_TRUE(st.KeyEmulation);
  EXPECT_TRUE(pages->isTabVisible(2));
  Action("mKeyEmulate")->trigger();
  EXPECT_FALSE(st.KeyEmulation);
  EXPECT_FALSE(pages->isTabVisible(2));
}

TEST_F(ModesTest, PerformanceItemsTickOneLevel) {
  Open();
  const std::vector<std::pair<const char*, int32_t>> items{
      {"mHighest", Highest}, {"mLowest", Lowest}, {"mOther", Other}, {"mNormal", Normal}};
  // Checking the four ticks after each choice shows that the chosen item is ticked and the level
  // before it is not.
  for (const auto& [name, level] : items) {
    Action(name)->trigger();
    EXPECT_EQ(window->engine().st.Performance, level) << name;
    // The names are compared as std::string, because comparing two const char* would compare
    // addresses and not text.
    for (const auto& [other, unused] : items)
      EXPECT_EQ(Action(other)->isChecked(), std::string(other) == name) << name << " " << other;
  }
}

TEST_F(ModesTest, CommandsWaitWhileBusy) {
  Open();
  auto* mcu = Find<QComboBox>("cbxMcuType");
  ProgrammerState& st = window->engine().st;
  // The busy flag is set by hand with no operation behind it, so the refusals below can be checked
  // one after another without events from a real run.
  window->engine().run.SetBusy(true);
  Action("mSingleWriter")->trigger();
  EXPECT_EQ(st.LinkMode, LinkMode::Isp);
  EXPECT_TRUE(Action("mIspMode")->isChecked());
  EXPECT_FALSE(Action("mSingleWriter")->isChecked());
  // The port box has two ways in, Enter and a choice from the list, and both have to be refused.
  EnterPort("USB");
  EXPECT_EQ(st.IspPath, IspPath::Lpt);
  emit Find<QComboBox>("cbxPort")->activated(1);
  EXPECT_EQ(st.IspPath, IspPath::Lpt);
  Action("mDirectAccess")->trigger();
  EXPECT_FALSE(st.DirectAccess);
  EXPECT_FALSE(Action("mDirectAccess")->isChecked());
  Action("m128Buf")->trigger();
  EXPECT_FALSE(st.Buffer128);
  EXPECT_FALSE(Action("m128Buf")->isChecked());
  // The click has already flipped the box when the window refuses it, so the tick has to be taken
  // back along with the unchanged setting.
  Find<QCheckBox>("OsdChk")->click();
  EXPECT_FALSE(st.OsdEnabled);
  EXPECT_FALSE(Find<QCheckBox>("OsdChk")->isChecked());
  // A choice by the user moves the box first and then sends the signal; doing both here shows that
  // the refusal also returns the box to entry 0.
  mcu->setCurrentIndex(1);
  emit mcu->activated(1);
  EXPECT_EQ(st.McuType, Rv310);
  EXPECT_EQ(mcu->currentIndex(), 0);
  Action("mConfiguration")->trigger();
  EXPECT_TRUE(script.DialogsSeen.empty());
  // A close is turned into an exit request while the operation runs.
  EXPECT_FALSE(CloseWindow());
  EXPECT_TRUE(window->engine().run.ExitRequested());
  EXPECT_TRUE(window->isVisible());
  // Ends the pretended run and replaces its state, which clears the exit request, so the window is
  // idle again when the fixture is torn down.
  window->engine().run.End();
  window->engine().run = RunState{};
}

}  // namespace
}  // namespace burnix::testing
