// The serial link against a scripted box on a pseudo-terminal: the receive ring, the
// debug display, opening and reopening the port, the rate change and the bounded send.
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <numeric>

#include "WriterFixture.h"
#include "writer/SerialLink.h"
#include "writer/WriterProtocol.h"

namespace burnix::testing {
namespace {

Bytes Pattern(size_t count, uint8_t first = 0) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

int CountLines(const QStringList& lines, const QString& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

using SerialLinkTest = WriterFixture;

// ---- The receive ring ----

TEST_F(SerialLinkTest, RingHolds299UnreadBytesAndDropsEachFurtherOneWithALine) {
  OpenPort();
  const Bytes first = Pattern(299, 1);
  box.Send(first);
  ASSERT_TRUE(WaitQueued(299));
  ReceiveTick(*engine);
  EXPECT_EQ(CountLines(host.log.Lines(), "InputBuffer overflow!"), 0);
  EXPECT_EQ(engine->serial.WritePos, 299);

  box.Send({0xE1, 0xE2});
  ASSERT_TRUE(WaitQueued(2));
  ReceiveTick(*engine);
  EXPECT_EQ(CountLines(host.log.Lines(), "InputBuffer overflow!"), 2);
  EXPECT_EQ(engine->serial.WritePos, 299);

  // The 299 bytes read back intact and in order; the dropped ones never appear.
  EXPECT_EQ(DrainRing(), first);
}

TEST_F(SerialLinkTest, RingReadsAcrossTheWrapFromSlot299ToSlot0) {
  OpenPort();
  box.Send(Pattern(250));
  ASSERT_TRUE(WaitQueued(250));
  ReceiveTick(*engine);
  EXPECT_EQ(DrainRing(), Pattern(250));

  const Bytes second = Pattern(120, 100);
  box.Send(second);
  ASSERT_TRUE(WaitQueued(120));
  ReceiveTick(*engine);
  EXPECT_EQ(engine->serial.WritePos, (250 + 120) % 300);
  EXPECT_EQ(DrainRing(), second);
  EXPECT_EQ(engine->serial.ReadPos, 70);
}

TEST_F(SerialLinkTest, ABacklogAbove301BytesIsDiscardedSilentlyAnd301AreStillRead) {
  OpenPort();
  box.Send(Pattern(302));
  ASSERT_TRUE(WaitQueued(302));
  ReceiveTick(*engine);
  EXPECT_FALSE(RingAvailable(*engine));
  EXPECT_EQ(Queued(), 0);  // the whole input queue went, unread
  EXPECT_TRUE(host.log.Text().isEmpty());

  // 301 is within one tick's read: 299 reach the ring, the last two overflow.
  box.Send(Pattern(301, 7));
  ASSERT_TRUE(WaitQueued(301));
  ReceiveTick(*engine);
  EXPECT_EQ(CountLines(host.log.Lines(), "InputBuffer overflow!"), 2);
  EXPECT_EQ(DrainRing(), Pattern(299, 7));
}

TEST_F(SerialLinkTest, RingReadByteGivesUpAfterItsBound) {
  OpenPort();
  engine->ReceiveTimer.start();
  EXPECT_EQ(RingReadByte(*engine, 50), -1);
  box.Send({0x5A});
  EXPECT_EQ(RingReadByte(*engine, 2000), 0x5A);
}

TEST_F(SerialLinkTest, DebugTerminalShowsTheBytesAndKeepsThemOutOfTheRing) {
  OpenPort();
  engine->st.DebugTerminal = true;
  engine->st.HexDisplay = true;
  box.Send({0x1B, 0x72, 0x00});
  ASSERT_TRUE(WaitQueued(3));
  ReceiveTick(*engine);
  EXPECT_EQ(host.log.Text(), "1B 72 00 ");
  EXPECT_FALSE(RingAvailable(*engine));

  host.log.Reset();
  engine->st.HexDisplay = false;
  box.Send({'A', 'B'});
  ASSERT_TRUE(WaitQueued(2));
  ReceiveTick(*engine);
  EXPECT_EQ(host.log.Text(), "AB");
  EXPECT_FALSE(RingAvailable(*engine));
}

TEST_F(SerialLinkTest, InIspModeATickReadsNothingFromAnOpenPort) {
  OpenPort();
  engine->st.LinkMode = LinkMode::Isp;
  engine->TickFlag = true;
  box.Send({1, 2, 3});
  ASSERT_TRUE(WaitQueued(3));
  ReceiveTick(*engine);
  EXPECT_FALSE(engine->TickFlag);
  EXPECT_FALSE(RingAvailable(*engine));
  EXPECT_EQ(Queued(), 3);
}

TEST_F(SerialLinkTest, TheTimerFeedsTheRingWhileItRuns) {
  OpenPort();
  box.Send({0x42});
  ASSERT_TRUE(WaitQueued(1));
  engine->ReceiveTimer.start();
  QElapsedTimer clock;
  clock.start();
  while (!RingAvailable(*engine) && clock.elapsed() < 2000) QCoreApplication::processEvents();
  EXPECT_EQ(DrainRing(), Bytes{0x42});
}

// ---- Opening, choosing and closing the port ----

TEST_F(SerialLinkTest, ComNamesResolveThroughThePortsGroupOrToTtyS) {
  EXPECT_EQ(ResolveComPort(1), box.SlavePath());
  EXPECT_EQ(ResolveComPort(2), "/dev/ttyS1");
  EXPECT_EQ(ResolveComPort(3), "/dev/ttyS2");
  EXPECT_TRUE(ResolveComPort(0).isEmpty());
}

TEST_F(SerialLinkTest, OpenFailuresShowTheErrorBoxAndLeaveTheLinkClosed) {
  QTemporaryFile notATerminal;
  ASSERT_TRUE(notATerminal.open());
  const QStringList devices{"/nonexistent/ttyWR", notATerminal.fileName()};
  for (const QString& device : devices) {
    SCOPED_TRACE(device.toStdString());
    host.Boxes.clear();
    MapComPort(1, device);
    EXPECT_FALSE(OpenSerialPort(*engine));
    EXPECT_FALSE(SerialPortOpen(*engine));
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, "Open Comm Port ERROR!");
    EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Error);
    EXPECT_EQ(host.Boxes[0].Buttons, MsgButtons::Ok);
  }
}

TEST_F(SerialLinkTest, OpenAppliesTheRateBoxAnd8N1AndResetsTheRing) {
  engine->serial.ReadPos = 17;
  engine->serial.WritePos = 40;
  OpenPort();
  EXPECT_EQ(engine->serial.ReadPos, 0);
  EXPECT_EQ(engine->serial.WritePos, 0);
  QSerialPort& port = *engine->serial.Port;
  EXPECT_EQ(port.baudRate(), 38400);
  EXPECT_EQ(port.dataBits(), QSerialPort::Data8);
  EXPECT_EQ(port.parity(), QSerialPort::NoParity);
  EXPECT_EQ(port.stopBits(), QSerialPort::OneStop);
  EXPECT_FALSE(engine->ReceiveTimer.isActive());
  CloseSerialPort(*engine);

  // A rate box position outside the table opens at 9600.
  engine->serial.BaudBoxIndex = 12;
  OpenPort();
  EXPECT_EQ(engine->serial.Port->baudRate(), 9600);
}

TEST_F(SerialLinkTest, OpeningAgainGivesUpTheEarlierHandleFirst) {
  PtyBox second;
  MapComPort(2, second.SlavePath());
  OpenPort();
  engine->st.SerialPortIndex = 1;
  ASSERT_TRUE(OpenSerialPort(*engine));
  // COM1 is free again: another user can have it.
  QSerialPort other;
  other.setPortName(box.SlavePath());
  EXPECT_TRUE(other.open(QIODevice::ReadWrite));
  EXPECT_TRUE(SendCommand(*engine, {0x1B, 'S'}));
  EXPECT_TRUE(second.WaitReceived(2, 2000));
}

TEST_F(SerialLinkTest, OpenClickOnAnOpenPortOnlyWarns) {
  OpenPort();
  QSerialPort* before = engine->serial.Port;
  SerialOpenClick(*engine);
  EXPECT_EQ(engine->serial.Port, before);
  ASSERT_EQ(host.Boxes.size(), 1u);
  EXPECT_EQ(host.Boxes[0].Text, "Comm Port is opening!");
  EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Warning);
}

TEST_F(SerialLinkTest, CloseClickIsIgnoredWhileBusyAndOtherwiseClosesAndStopsTheTimer) {
  SerialOpenClick(*engine);
  ASSERT_TRUE(SerialPortOpen(*engine));
  engine->ReceiveTimer.start();
  engine->st.Busy = true;
  SerialCloseClick(*engine);
  EXPECT_TRUE(SerialPortOpen(*engine));
  EXPECT_TRUE(engine->ReceiveTimer.isActive());
  engine->st.Busy = false;
  SerialCloseClick(*engine);
  EXPECT_FALSE(SerialPortOpen(*engine));
  EXPECT_FALSE(engine->ReceiveTimer.isActive());
}

TEST_F(SerialLinkTest, ChoosingAnotherPortWhileOpenReopensOnIt) {
  PtyBox second;
  MapComPort(2, second.SlavePath());
  OpenPort();
  SerialPortBoxChange(*engine, 1);
  ASSERT_TRUE(SerialPortOpen(*engine));
  EXPECT_EQ(engine->st.SerialPortIndex, 1);
  EXPECT_EQ(host.Panels[0], "COM2");
  EXPECT_TRUE(SendCommand(*engine, {0x1B, 'S'}));
  EXPECT_TRUE(second.WaitReceived(2, 2000));
  EXPECT_TRUE(box.Received().empty());

  // A name typed into the box selects no entry: COM0, which cannot be opened.
  SerialPortBoxChange(*engine, -1);
  EXPECT_FALSE(SerialPortOpen(*engine));
  EXPECT_EQ(host.Panels[0], "COM0");
  EXPECT_EQ(engine->st.SerialPortIndex, -1);
  EXPECT_EQ(host.BoxTexts(), QStringList{"Open Comm Port ERROR!"});

  // While closed, a choice only records the port.
  SerialPortBoxChange(*engine, 0);
  EXPECT_FALSE(SerialPortOpen(*engine));
  EXPECT_EQ(host.Panels[0], "COM1");
}

TEST_F(SerialLinkTest, ChangingTheRateWhileClosedOpensThePort) {
  BaudBoxChange(*engine, 2);
  ASSERT_TRUE(SerialPortOpen(*engine));
  EXPECT_EQ(engine->serial.Port->baudRate(), 9600);
  EXPECT_EQ(engine->st.BaudIndex, 2);
  EXPECT_FALSE(box.WaitReceived(1, 100));  // nothing announced: no port was open
}

TEST_F(SerialLinkTest, ChangingTheRateWhileOpenAnnouncesItAndReopensKeepingTheRing) {
  struct Case {
    int32_t position;
    int32_t rate;
    Bytes announced;
  };
  const Case cases[] = {
      {0, 2400, {0x1B, 'B', 0x01}},   {1, 4800, {0x1B, 'B', 0x02}},
      {2, 9600, {0x1B, 'B', 0x03}},   {4, 19200, {0x1B, 'B', 0x04}},
      {5, 38400, {0x1B, 'B', 0x05}},  {8, 115200, {}},  // no code: not announced
      {-1, 38400, {0x1B, 'B', 0x05}},                   // outside the table: 38400
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    box.ClearReceived();
    engine->serial.ReadPos = 3;
    engine->serial.WritePos = 9;
    BaudBoxChange(*engine, c.position);
    ASSERT_TRUE(SerialPortOpen(*engine)) << host.BoxTexts().join('|').toStdString();
    EXPECT_EQ(engine->serial.Port->baudRate(), c.rate);
    EXPECT_EQ(engine->serial.ReadPos, 3);
    EXPECT_EQ(engine->serial.WritePos, 9);
    if (!c.announced.empty()) {
      ASSERT_TRUE(box.WaitReceived(c.announced.size(), 2000));
    }
    EXPECT_FALSE(box.WaitReceived(c.announced.size() + 1, 50));
    EXPECT_EQ(box.Received(), c.announced);
  }
}

TEST_F(SerialLinkTest, AutoOpenCheckBoxAndMenuItemKeepTheSettingInStep) {
  AutoOpenCheckClick(*engine, true);
  EXPECT_TRUE(engine->st.AutoOpenSerial);
  AutoOpenMenuClick(*engine);
  EXPECT_FALSE(engine->st.AutoOpenSerial);
  AutoOpenMenuClick(*engine);
  EXPECT_TRUE(engine->st.AutoOpenSerial);
  AutoOpenCheckClick(*engine, false);
  EXPECT_FALSE(engine->st.AutoOpenSerial);
  EXPECT_EQ(host.ControlsChangedCount, 4);
}

// ---- Sending ----

TEST_F(SerialLinkTest, SendWritesSendLengthBytesAndNothingInIspModeClosedOrEmpty) {
  const uint8_t bytes[] = {0x1B, 'W', 1, 2, 3, 4};
  engine->serial.SendLength = 6;
  EXPECT_FALSE(SerialSend(*engine, bytes));  // closed

  OpenPort();
  engine->serial.SendLength = 0;
  EXPECT_FALSE(SerialSend(*engine, bytes));
  engine->st.LinkMode = LinkMode::Isp;
  engine->serial.SendLength = 6;
  EXPECT_FALSE(SerialSend(*engine, bytes));
  engine->st.LinkMode = LinkMode::SingleWriter;
  engine->serial.SendLength = 4;
  EXPECT_TRUE(SerialSend(*engine, bytes));
  ASSERT_TRUE(box.WaitReceived(4, 2000));
  EXPECT_FALSE(box.WaitReceived(5, 50));
  EXPECT_EQ(box.Received(), (Bytes{0x1B, 'W', 1, 2}));
}

TEST_F(SerialLinkTest, ASendThatCannotDrainFailsWithinItsBoundAndLaterSendsGiveUpAtOnce) {
  OpenPort();
  box.Pause(true);  // the far end takes nothing in: the output backs up
  Bytes block(300, 0x55);
  engine->serial.SendLength = 300;
  int sent = 0;
  while (SerialSend(*engine, block.data())) {
    ASSERT_LT(++sent, 10000) << "the line never backed up";
  }
  EXPECT_TRUE(engine->serial.LinkFailed);
  // The stale output was dropped, and later sends of the run do not even queue theirs
  // (the line is still full, so a queued block would stay in the port's buffer).
  EXPECT_EQ(engine->serial.Port->bytesToWrite(), 0);
  EXPECT_FALSE(SerialSend(*engine, block.data()));
  EXPECT_EQ(engine->serial.Port->bytesToWrite(), 0);

  // The next socket check gives the line a fresh chance.
  box.Pause(false);
  box.SetScript([](const BoxCommand& c) {
    return c.Letter == 'S' ? Bytes{0x1B, 'r', 0} : Bytes{};
  });
  EXPECT_EQ(CheckSocket(*engine, false), 0);
  EXPECT_FALSE(engine->serial.LinkFailed);
}

}  // namespace
}  // namespace burnix::testing
