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
    if (Focused() != window->MemoStatus) ClickInto(window->MemoStatus->viewport());
    ASSERT_EQ(Focused(), window->MemoStatus);
    Type(text);
  }
  void EnterIntoLog(Qt::Key key = Qt::Key_Return) {
    if (Focused() != window->MemoStatus) ClickInto(window->MemoStatus->viewport());
    ASSERT_EQ(Focused(), window->MemoStatus);
    PressEnter(key);
  }
  void Reveal() {
    TypeIntoLog(kAccessWord);
    EnterIntoLog();
    ASSERT_TRUE(window->mDebug->isVisible());
  }

  // Processes events until the log's text ends with the text, at most 3 s.
  bool LogEndsWith(const QString& text) {
    const QDeadlineTimer deadline(3000);
    while (!window->Text().endsWith(text) && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return window->Text().endsWith(text);
  }
};

TEST_F(TerminalWindowTest, TypingTheAccessWordAndEnterRevealsTheCommand) {
  OpenIsp("0x378");
  TKT310& w = *window;
  EXPECT_FALSE(w.mDebug->isVisible());
  EXPECT_FALSE(w.mDebug->isEnabled());
  TypeIntoLog(kAccessWord);
  EXPECT_FALSE(w.mDebug->isVisible()) << "only Enter decides";
  EnterIntoLog();
  EXPECT_TRUE(w.mDebug->isVisible());
  EXPECT_TRUE(w.mDebug->isEnabled());
  EXPECT_FALSE(w.mDebug->isChecked());
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 7);
  EXPECT_EQ(lines.mid(lines.size() - 7), DebugCommandSummary());
}

TEST_F(TerminalWindowTest, AWrongWordAtTheFirstEnterKeepsItHiddenForTheRun) {
  OpenIsp("0x378");
  TypeIntoLog(QStringLiteral("debug"));
  EnterIntoLog();
  EXPECT_FALSE(window->mDebug->isVisible());
  TypeIntoLog(kAccessWord);
  EnterIntoLog();
  EXPECT_FALSE(window->mDebug->isVisible());
}

TEST_F(TerminalWindowTest, TheAccessValueComesFromTheSettings) {
  OpenIsp("0x378", [](ProgrammerState& st) { st.DebugAccessValue = 0x2021; });  // "debug"
  EXPECT_EQ(window->engine().st.DebugAccessValue, 0x2021);
  TypeIntoLog(QStringLiteral("debug"));
  EnterIntoLog(Qt::Key_Enter);  // the keypad's Enter counts as Return
  EXPECT_TRUE(window->mDebug->isVisible());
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
  TKT310& w = *window;
  Reveal();
  w.chkHexDisplay->setChecked(true);  // what the user ticked before
  w.engine().sel.ChipSelect = 1;
  w.PageControl->setCurrentIndex(1);
  w.mDebug->trigger();
  EXPECT_EQ(w.PageControl->currentWidget(), w.tabStatus) << "the panel lies over the log";
  EXPECT_TRUE(w.mDebug->isChecked());
  EXPECT_TRUE(w.engine().st.DebugTerminal);
  EXPECT_TRUE(w.PanelDebug->isVisible());
  EXPECT_FALSE(w.chkHexDisplay->isChecked());
  EXPECT_TRUE(w.btnSend->isDefault());
  EXPECT_EQ(w.focusWidget(), w.btnSend);
  EXPECT_FALSE(w.BaudBox->isVisible()) << "the rate box belongs to single-writer mode";
  EXPECT_EQ(w.Text(), "") << "the log is cleared";
  EXPECT_EQ(w.engine().sel.ChipSelect, 0);
  EXPECT_TRUE(w.engine().clock.ReceiveTimerActive());
  EXPECT_EQ(w.SendBuf->text(), "4j 97");

  // While a run goes on the command does nothing.
  w.engine().run.SetBusy(true);
  w.mDebug->trigger();
  EXPECT_TRUE(w.mDebug->isChecked());
  EXPECT_TRUE(w.PanelDebug->isVisible());
  w.engine().run.End();

  w.mDebug->trigger();
  EXPECT_FALSE(w.PanelDebug->isVisible());
  EXPECT_FALSE(w.btnSend->isDefault());
  EXPECT_FALSE(w.engine().st.DebugTerminal);
  EXPECT_FALSE(w.engine().clock.ReceiveTimerActive());
}

TEST_F(TerminalWindowTest, EnterInThePortBoxIsThePortsNotTheSendButtons) {
  OpenIsp("0x378");
  TKT310& w = *window;
  Reveal();
  w.mDebug->trigger();
  ASSERT_TRUE(w.btnSend->isDefault());
  ASSERT_EQ(w.Text(), "");
  w.SendBuf->setText(QStringLiteral("1B 52 01 00 10"));  // a send would show a byte
  EnterPort("usb");
  EXPECT_EQ(w.engine().st.IspPath, IspPath::Usb);
  EXPECT_EQ(w.Text(), "") << "nothing was sent";
  EXPECT_TRUE(w.PanelDebug->isVisible());
}

TEST_F(TerminalWindowTest, EnterOnAFocusedButtonIsThatButtons) {
  OpenIsp("0x378");
  TKT310& w = *window;
  Reveal();
  w.mDebug->trigger();
  w.SendBuf->setText(QStringLiteral("1B 52 01 00 10"));  // a send would show a byte
  w.Write(QStringLiteral("kept"), false);
  ClickInto(w.btnClear);
  ASSERT_EQ(Focused(), w.btnClear);
  EXPECT_EQ(w.Text(), "") << "the click cleared the log";
  w.Write(QStringLiteral("again"), false);
  PressEnter();
  EXPECT_EQ(w.Text(), "") << "Enter on the focused Clear clears, and sends nothing";
  // The Run button: Enter runs the chosen function (Auto), no send goes out.
  ClickInto(w.chkHexDisplay);
  w.btnRun->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(Focused(), w.btnRun);
  PressEnter(Qt::Key_Enter);
  EXPECT_TRUE(w.Text().startsWith("Checking status")) << w.Text().toStdString();
}

TEST_F(TerminalWindowTest, ChangingTheModeSwitchesTheTerminalOff) {
  OpenIsp("0x378");
  TKT310& w = *window;
  Reveal();
  w.mDebug->trigger();
  ASSERT_TRUE(w.PanelDebug->isVisible());
  w.mSingleWriter->trigger();
  EXPECT_FALSE(w.mDebug->isChecked());
  EXPECT_FALSE(w.PanelDebug->isVisible());
  EXPECT_FALSE(w.engine().st.DebugTerminal);
  EXPECT_TRUE(w.mDebug->isVisible()) << "revealed for the rest of the run";
}

class TerminalIspWindowTest : public TerminalWindowTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(TerminalIspWindowTest, SendCarriesWriterCommandsOutOnTheTarget) {
  OpenIsp(GetParam());
  TKT310& w = *window;
  Reveal();
  w.mDebug->trigger();
  w.Write(QStringLiteral("before the first send"), true);
  ASSERT_TRUE(w.chkHexDisplay->isChecked());
  w.SendBuf->setText(QStringLiteral("1B 57 02 00 10 AA BB 00 1B 52 02 00 10"));
  w.btnSend->click();
  EXPECT_EQ(w.Text(), "AA BB ") << "the first send clears the log";
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0x10, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
  EXPECT_EQ(w.focusWidget(), w.btnSend);

  // Enter in the send line presses the default button; the log is not cleared again.
  ClickInto(w.SendBuf);
  ASSERT_EQ(Focused(), w.SendBuf);
  ReplaceText(QStringLiteral("1B 52 01 00 11"));
  PressEnter();
  EXPECT_EQ(w.Text(), "AA BB BB ");
  // So does the keypad's Enter, and Enter on the focused "Send" after a send.
  ClickInto(w.SendBuf);
  PressEnter(Qt::Key_Enter);
  EXPECT_EQ(w.Text(), "AA BB BB BB ");
  ASSERT_EQ(Focused(), w.btnSend);
  PressEnter();
  EXPECT_EQ(w.Text(), "AA BB BB BB BB ");

  // Without "Hexadecimal" the characters are the bytes, and reads show as characters.
  // ESC 'R', 33 ('!') bytes from 0x4142 ("AB").
  const std::string text = "thirty-three bytes from the chip.";
  ASSERT_EQ(text.size(), 33u);
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x4142, std::vector<uint8_t>(text.begin(), text.end()));
  w.chkHexDisplay->setChecked(false);
  w.SendBuf->setText(QStringLiteral("\u001bR!AB"));
  w.btnSend->click();
  const QString shown = QStringLiteral("AA BB BB BB BB ") + QString::fromStdString(text);
  EXPECT_EQ(w.Text(), shown);

  // Not while a run goes on.
  w.engine().run.SetBusy(true);
  w.btnSend->click();
  w.engine().run.End();
  EXPECT_EQ(w.Text(), shown);
}

INSTANTIATE_TEST_SUITE_P(Ports, TerminalIspWindowTest, ::testing::Values("0x378", "USB"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 'U' ? "Usb" : "Lpt");
                         });

TEST_F(TerminalWindowTest, ClearEmptiesTheLogAndTurnsItBlue) {
  OpenIsp("0x378");
  TKT310& w = *window;
  Reveal();
  w.mDebug->trigger();
  w.Write(QStringLiteral("NG."), true);
  w.MarkFailed();
  w.engine().run.SetBusy(true);
  w.btnClear->click();
  EXPECT_TRUE(w.IsFailed());
  w.engine().run.End();
  w.btnClear->click();
  EXPECT_EQ(w.Text(), "");
  EXPECT_FALSE(w.IsFailed());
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
  TKT310& w = *window;
  ASSERT_TRUE(w.btnClose->isEnabled()) << "the port opened at start-up";
  emulator->MarkLog();
  Reveal();
  w.mDebug->trigger();
  EXPECT_TRUE(w.BaudBox->isVisible());
  EXPECT_EQ(w.BaudBox->currentText(), "38400");
  w.SendBuf->setText(QStringLiteral("1b 53"));
  w.btnSend->click();
  EXPECT_TRUE(LogEndsWith(QStringLiteral("1B 72 00 "))) << w.Text().toStdString();
  EXPECT_EQ(w.focusWidget(), w.SendBuf);
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 0x53}));

  // The line has the focus back with its command selected: the next command is typed
  // over it, and Enter sends it.
  emulator->MarkLog();
  ASSERT_EQ(Focused(), w.SendBuf);
  Type(QStringLiteral("1B 53"));
  EXPECT_EQ(w.SendBuf->text(), "1B 53");
  PressEnter();
  EXPECT_TRUE(LogEndsWith(QStringLiteral("1B 72 00 1B 72 00 "))) << w.Text().toStdString();
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 0x53}));

  // The rate box tells the box the new rate and opens the port again at it.
  emulator->MarkLog();
  w.BaudBox->setCurrentIndex(2);
  emit w.BaudBox->activated(2);
  EXPECT_TRUE(w.btnClose->isEnabled());
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 'B', 0x03}));
}

TEST_F(TerminalWriterWindowTest, SendWithTheClosedPortSaysSo) {
  OpenWriter(false);
  TKT310& w = *window;
  ASSERT_FALSE(script.Boxes.empty());  // "Open Comm Port ERROR!" at start-up
  Reveal();
  w.mDebug->trigger();
  w.btnSend->click();
  EXPECT_EQ(LogLines(), QStringList{"Please open com port!!!"});
}

TEST_F(TerminalWriterWindowTest, FirmwareUpdateSendsEscPOnlyOnOk) {
  OpenWriter(true);
  TKT310& w = *window;
  emulator->MarkLog();
  ASSERT_TRUE(w.mFirmware->isVisible());
  const size_t boxes = script.Boxes.size();
  script.BoxAnswers.push_back(MsgAnswer::Cancel);
  w.mFirmware->trigger();
  ASSERT_EQ(script.Boxes.size(), boxes + 1);
  EXPECT_EQ(script.Boxes.back().Buttons, MsgButtons::OkCancel);
  EXPECT_EQ(script.Boxes.back().Icon, MsgIcon::Warning);
  EXPECT_EQ(script.Boxes.back().Text, FirmwareUpdateQuestion());
  EXPECT_EQ(emulator->Log(), Bytes{});

  script.BoxAnswers.push_back(MsgAnswer::Ok);
  w.mFirmware->trigger();
  EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 'P'}));

  // Not while a run goes on.
  w.engine().run.SetBusy(true);
  w.mFirmware->trigger();
  w.engine().run.End();
  EXPECT_EQ(script.Boxes.size(), boxes + 2);
}

}  // namespace
}  // namespace burnix::testing
