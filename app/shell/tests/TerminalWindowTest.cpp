// The debug terminal and the firmware update in the window: the reveal typed into the
// message log, "&Debug" with the panel, the default button and the rate box, "Send" on the
// simulated target (both adapters) and to the writer-box emulator, "Clear", and
// "&Firmware update".
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "burnix_sim.h"
#include "writer/DebugTerminal.h"
#include "writer/tests/EmulatorBox.h"

namespace burnix::testing {
namespace {

// Its hash is the default access value 0x6B17.
const QString kAccessWord = QStringLiteral("aaryyyyyyyyzuz");

class TerminalWindowTest : public WindowTest {
 protected:
  TerminalWindowTest() {
    EXPECT_EQ(bsim_configure_from_env(), 0) << bsim_last_error();
    bsim_reset();
  }

  // A window in Isp mode on the port entry, with `change` applied to the stored settings.
  void OpenIsp(const char* port, const std::function<void(ProgrammerState&)>& change = nullptr) {
    StoreSettings([&](ProgrammerState& st, QStringList& ports, std::array<QStringList, 3>&) {
      ports = {QString::fromLatin1(port)};
      st.ClockSetting = 300;
      if (change) change(st);
    });
    Open();
  }

  // Keys typed into the message log, after a click into it where it has not the focus.
  void TypeIntoLog(const QString& text) {
    auto* memo = Find<QPlainTextEdit>("MemoStatus");
    if (Focused() != memo) ClickInto(memo->viewport());
    ASSERT_EQ(Focused(), memo);
    Type(text);
  }
  void EnterIntoLog(Qt::Key key = Qt::Key_Return) {
    auto* memo = Find<QPlainTextEdit>("MemoStatus");
    if (Focused() != memo) ClickInto(memo->viewport());
    ASSERT_EQ(Focused(), memo);
    PressEnter(key);
  }
  void Reveal() {
    TypeIntoLog(kAccessWord);
    EnterIntoLog();
    ASSERT_TRUE(Action("mDebug")->isVisible());
  }

  // Processes events until the log's text ends with the text, at most 3 s.
  bool LogEndsWith(const QString& text) {
    const QDeadlineTimer deadline(3000);
    while (!Log().Text().endsWith(text) && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return Log().Text().endsWith(text);
  }
};

TEST_F(TerminalWindowTest, TypingTheAccessWordAndEnterRevealsTheCommand) {
  OpenIsp("0x378");
  EXPECT_FALSE(Action("mDebug")->isVisible());
  EXPECT_FALSE(Action("mDebug")->isEnabled());
  TypeIntoLog(kAccessWord);
  EXPECT_FALSE(Action("mDebug")->isVisible()) << "only Enter decides";
  EnterIntoLog();
  EXPECT_TRUE(Action("mDebug")->isVisible());
  EXPECT_TRUE(Action("mDebug")->isEnabled());
  EXPECT_FALSE(Action("mDebug")->isChecked());
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 7);
  EXPECT_EQ(lines.mid(lines.size() - 7), DebugCommandSummary());
}

TEST_F(TerminalWindowTest, AWrongWordAtTheFirstEnterKeepsItHiddenForTheRun) {
  OpenIsp("0x378");
  TypeIntoLog(QStringLiteral("debug"));
  EnterIntoLog();
  EXPECT_FALSE(Action("mDebug")->isVisible());
  TypeIntoLog(kAccessWord);
  EnterIntoLog();
  EXPECT_FALSE(Action("mDebug")->isVisible());
}

TEST_F(TerminalWindowTest, TheAccessValueComesFromTheSettings) {
  OpenIsp("0x378", [](ProgrammerState& st) { st.DebugAccessValue = 0x2021; });  // "debug"
  EXPECT_EQ(window->engine().st.DebugAccessValue, 0x2021);
  TypeIntoLog(QStringLiteral("debug"));
  EnterIntoLog(Qt::Key_Enter);  // the keypad's Enter counts as Return
  EXPECT_TRUE(Action("mDebug")->isVisible());
}

TEST_F(TerminalWindowTest, KeysTypedDuringARunDoNotCount) {
  OpenIsp("0x378");
  window->engine().run.SetBusy(true);
  TypeIntoLog(QStringLiteral("zz"));
  EnterIntoLog();  // not the first Enter either
  window->engine().run.End();
  Reveal();
}

TEST_F(TerminalWindowTest, DebugShowsThePanelWithSendAsDefaultAndTheHexBoxFromTheSetting) {
  OpenIsp("0x378", [](ProgrammerState& st) { st.HexDisplay = false; });
  auto* pages = Find<QTabWidget>("PageControl");
  auto* send = Find<QPushButton>("btnSend");
  auto* debugPanel = Find<QWidget>("PanelDebug");
  auto* hex = Find<QCheckBox>("chkHexDisplay");
  TKT310& w = *window;
  Reveal();
  hex->setChecked(true);  // what the user ticked before
  w.engine().sel.ChipSelect = 1;
  pages->setCurrentIndex(1);
  Action("mDebug")->trigger();
  EXPECT_EQ(pages->currentWidget(), Find<QWidget>("tabStatus")) << "the panel lies over the log";
  EXPECT_TRUE(Action("mDebug")->isChecked());
  EXPECT_TRUE(w.engine().st.DebugTerminal);
  EXPECT_TRUE(debugPanel->isVisible());
  EXPECT_FALSE(hex->isChecked());
  EXPECT_TRUE(send->isDefault());
  EXPECT_EQ(w.focusWidget(), send);
  EXPECT_FALSE(Find<QComboBox>("BaudBox")->isVisible())
      << "the rate box belongs to single-writer mode";
  EXPECT_EQ(Log().Text(), "") << "the log is cleared";
  EXPECT_EQ(w.engine().sel.ChipSelect, 0);
  EXPECT_TRUE(w.engine().clock.ReceiveTimerActive());
  EXPECT_EQ(Find<QLineEdit>("SendBuf")->text(), "4j 97");

  // While a run goes on the command does nothing.
  w.engine().run.SetBusy(true);
  Action("mDebug")->trigger();
  EXPECT_TRUE(Action("mDebug")->isChecked());
  EXPECT_TRUE(debugPanel->isVisible());
  w.engine().run.End();

  Action("mDebug")->trigger();
  EXPECT_FALSE(debugPanel->isVisible());
  EXPECT_FALSE(send->isDefault());
  EXPECT_FALSE(w.engine().st.DebugTerminal);
  EXPECT_FALSE(w.engine().clock.ReceiveTimerActive());
}

TEST_F(TerminalWindowTest, EnterInThePortBoxIsThePortsNotTheSendButtons) {
  OpenIsp("0x378");
  TKT310& w = *window;
  Reveal();
  Action("mDebug")->trigger();
  ASSERT_TRUE(Find<QPushButton>("btnSend")->isDefault());
  ASSERT_EQ(Log().Text(), "");
  Find<QLineEdit>("SendBuf")->setText(
      QStringLiteral("1B 52 01 00 10"));  // a send would show a byte
  EnterPort("usb");
  EXPECT_EQ(w.engine().st.IspPath, IspPath::Usb);
  EXPECT_EQ(Log().Text(), "") << "nothing was sent";
  EXPECT_TRUE(Find<QWidget>("PanelDebug")->isVisible());
}

TEST_F(TerminalWindowTest, EnterOnAFocusedButtonIsThatButtons) {
  OpenIsp("0x378");
  auto* clear = Find<QPushButton>("btnClear");
  auto* run = Find<QPushButton>("btnRun");
  Reveal();
  Action("mDebug")->trigger();
  Find<QLineEdit>("SendBuf")->setText(
      QStringLiteral("1B 52 01 00 10"));  // a send would show a byte
  Log().Write(QStringLiteral("kept"), false);
  ClickInto(clear);
  ASSERT_EQ(Focused(), clear);
  EXPECT_EQ(Log().Text(), "") << "the click cleared the log";
  Log().Write(QStringLiteral("again"), false);
  PressEnter();
  EXPECT_EQ(Log().Text(), "") << "Enter on the focused Clear clears, and sends nothing";
  // The Run button: Enter runs the chosen function (Auto), no send goes out.
  ClickInto(Find<QCheckBox>("chkHexDisplay"));
  run->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(Focused(), run);
  PressEnter(Qt::Key_Enter);
  EXPECT_TRUE(Log().Text().startsWith("Checking status")) << Log().Text().toStdString();
}

TEST_F(TerminalWindowTest, ChangingTheModeSwitchesTheTerminalOff) {
  OpenIsp("0x378");
  auto* debugPanel = Find<QWidget>("PanelDebug");
  TKT310& w = *window;
  Reveal();
  Action("mDebug")->trigger();
  ASSERT_TRUE(debugPanel->isVisible());
  Action("mSingleWriter")->trigger();
  EXPECT_FALSE(Action("mDebug")->isChecked());
  EXPECT_FALSE(debugPanel->isVisible());
  EXPECT_FALSE(w.engine().st.DebugTerminal);
  EXPECT_TRUE(Action("mDebug")->isVisible()) << "revealed for the rest of the run";
}

class TerminalIspWindowTest : public TerminalWindowTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalIspWindowTest, SendCarriesWriterCommandsOutOnTheTarget) {
  OpenIsp(GetParam());
  auto* sendLine = Find<QLineEdit>("SendBuf");
  auto* hex = Find<QCheckBox>("chkHexDisplay");
  TKT310& w = *window;
  Reveal();
  Action("mDebug")->trigger();
  Log().Write(QStringLiteral("before the first send"), true);
  ASSERT_TRUE(hex->isChecked());
  sendLine->setText(QStringLiteral("1B 57 02 00 10 AA BB 00 1B 52 02 00 10"));
  Find<QPushButton>("btnSend")->click();
  EXPECT_EQ(Log().Text(), "AA BB ") << "the first send clears the log";
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0x10, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(w.focusWidget(), Find<QPushButton>("btnSend"));

  // Enter in the send line presses the default button; the log is not cleared again.
  ClickInto(sendLine);
  ASSERT_EQ(Focused(), sendLine);
  ReplaceText(QStringLiteral("1B 52 01 00 11"));
  PressEnter();
  EXPECT_EQ(Log().Text(), "AA BB BB ");
  // So does the keypad's Enter, and Enter on the focused "Send" after a send.
  ClickInto(sendLine);
  PressEnter(Qt::Key_Enter);
  EXPECT_EQ(Log().Text(), "AA BB BB BB ");
  ASSERT_EQ(Focused(), Find<QPushButton>("btnSend"));
  PressEnter();
  EXPECT_EQ(Log().Text(), "AA BB BB BB BB ");

  // Without "Hexadecimal" the characters are the bytes, and reads show as characters.
  // ESC 'R', 33 ('!') bytes from 0x4142 ("AB").
  const std::string text = "thirty-three bytes from the chip.";
  ASSERT_EQ(text.size(), 33u);
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x4142, std::vector<uint8_t>(text.begin(), text.end()));
  hex->setChecked(false);
  sendLine->setText(QStringLiteral("\u001bR!AB"));
  Find<QPushButton>("btnSend")->click();
  const QString shown = QStringLiteral("AA BB BB BB BB ") + QString::fromStdString(text);
  EXPECT_EQ(Log().Text(), shown);

  // Not while a run goes on.
  w.engine().run.SetBusy(true);
  Find<QPushButton>("btnSend")->click();
  w.engine().run.End();
  EXPECT_EQ(Log().Text(), shown);
}

INSTANTIATE_TEST_SUITE_P(Ports, TerminalIspWindowTest, ::testing::Values("0x378", "USB"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 'U' ? "Usb" : "Lpt");
                         });

TEST_F(TerminalWindowTest, ClearEmptiesTheLogAndTurnsItBlue) {
  OpenIsp("0x378");
  auto* clear = Find<QPushButton>("btnClear");
  TKT310& w = *window;
  Reveal();
  Action("mDebug")->trigger();
  Log().Write(QStringLiteral("NG."), true);
  Log().MarkFailed();
  w.engine().run.SetBusy(true);
  clear->click();
  EXPECT_TRUE(Log().IsFailed());
  w.engine().run.End();
  clear->click();
  EXPECT_EQ(Log().Text(), "");
  EXPECT_FALSE(Log().IsFailed());
}

// ---- Single-writer mode ----

class TerminalWriterWindowTest : public TerminalWindowTest {
 protected:
  void OpenWriter(bool withBox) {
    if (withBox) {
      emulator = std::make_unique<EmulatorBox>();
      MapComPort(1, emulator->SlavePath());
    } else {
      MapComPort(1, QStringLiteral("/nonexistent/tty"));
    }
    StoreSettings([](ProgrammerState& st, QStringList&, std::array<QStringList, 3>&) {
      st.LinkMode = LinkMode::SingleWriter;
      st.SerialPortIndex = 0;
      st.AutoOpenSerial = true;
    });
    Open();
  }
  std::unique_ptr<EmulatorBox> emulator;
};

TEST_F(TerminalWriterWindowTest, SendGoesToTheBoxAndItsAnswerShowsAsItArrives) {
  OpenWriter(true);
  auto* sendLine = Find<QLineEdit>("SendBuf");
  auto* baud = Find<QComboBox>("BaudBox");
  auto* closeButton = Find<QPushButton>("btnClose");
  TKT310& w = *window;
  ASSERT_TRUE(closeButton->isEnabled()) << "the port opened at start-up";
  emulator->MarkLog();
  Reveal();
  Action("mDebug")->trigger();
  EXPECT_TRUE(baud->isVisible());
  EXPECT_EQ(baud->currentText(), "38400");
  sendLine->setText(QStringLiteral("1b 53"));
  Find<QPushButton>("btnSend")->click();
  EXPECT_TRUE(LogEndsWith(QStringLiteral("1B 72 00 "))) << Log().Text().toStdString();
  EXPECT_EQ(w.focusWidget(), sendLine);
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 0x53}));

  // The line has the focus back with its command selected: the next command is typed
  // over it, and Enter sends it.
  emulator->MarkLog();
  ASSERT_EQ(Focused(), sendLine);
  Type(QStringLiteral("1B 53"));
  EXPECT_EQ(sendLine->text(), "1B 53");
  PressEnter();
  EXPECT_TRUE(LogEndsWith(QStringLiteral("1B 72 00 1B 72 00 "))) << Log().Text().toStdString();
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 0x53}));

  // The rate box tells the box the new rate and opens the port again at it.
  emulator->MarkLog();
  baud->setCurrentIndex(2);
  emit baud->activated(2);
  EXPECT_TRUE(closeButton->isEnabled());
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 'B', 0x03}));
}

TEST_F(TerminalWriterWindowTest, SendWithTheClosedPortSaysSo) {
  OpenWriter(false);
  ASSERT_FALSE(script.Boxes.empty());  // "Open Comm Port ERROR!" at start-up
  Reveal();
  Action("mDebug")->trigger();
  Find<QPushButton>("btnSend")->click();
  EXPECT_EQ(LogLines(), QStringList{"Please open com port!!!"});
}

TEST_F(TerminalWriterWindowTest, FirmwareUpdateSendsEscPOnlyOnOk) {
  OpenWriter(true);
  TKT310& w = *window;
  emulator->MarkLog();
  ASSERT_TRUE(Action("mFirmware")->isVisible());
  const size_t boxes = script.Boxes.size();
  script.BoxAnswers.push_back(MsgAnswer::Cancel);
  Action("mFirmware")->trigger();
  ASSERT_EQ(script.Boxes.size(), boxes + 1);
  EXPECT_EQ(script.Boxes.back().Buttons, MsgButtons::OkCancel);
  EXPECT_EQ(script.Boxes.back().Icon, MsgIcon::Warning);
  EXPECT_EQ(script.Boxes.back().Text, FirmwareUpdateQuestion());
  EXPECT_EQ(emulator->Log(), Bytes{});

  script.BoxAnswers.push_back(MsgAnswer::Ok);
  Action("mFirmware")->trigger();
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 'P'}));

  // Not while a run goes on.
  w.engine().run.SetBusy(true);
  Action("mFirmware")->trigger();
  w.engine().run.End();
  EXPECT_EQ(script.Boxes.size(), boxes + 2);
}

}  // namespace
}  // namespace burnix::testing
