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
  ReceiveTick(*link);
  EXPECT_EQ(CountLines(host.log.Lines(), "InputBuffer overflow!"), 0);
  EXPECT_EQ(link->WritePos, 299);

  box.Send({0xE1, 0xE2});
  ASSERT_TRUE(WaitQueued(2));
  ReceiveTick(*link);
  EXPECT_EQ(CountLines(host.log.Lines(), "InputBuffer overflow!"), 2);
  EXPECT_EQ(link->WritePos, 299);

  // The 299 bytes read back intact and in order; the dropped ones never appear.
  EXPECT_EQ(DrainRing(), first);
}

TEST_F(SerialLinkTest, RingReadsAcrossTheWrapFromSlot299ToSlot0) {
  OpenPort();
  box.Send(Pattern(250));
  ASSERT_TRUE(WaitQueued(250));
  ReceiveTick(*link);
  EXPECT_EQ(DrainRing(), Pattern(250));

  const Bytes second = Pattern(120, 100);
  box.Send(second);
  ASSERT_TRUE(WaitQueued(120));
  ReceiveTick(*link);
  EXPECT_EQ(link->WritePos, (250 + 120) % 300);
  EXPECT_EQ(DrainRing(), second);
  EXPECT_EQ(link->ReadPos, 70);
}

TEST_F(SerialLinkTest, ABacklogAbove301BytesIsDiscardedSilentlyAnd301AreStillRead) {
  OpenPort();
  box.Send(Pattern(302));
  ASSERT_TRUE(WaitQueued(302));
  ReceiveTick(*link);
  EXPECT_FALSE(RingAvailable(*link));
  EXPECT_EQ(Queued(), 0);  // the whole input queue went, unread
  EXPECT_TRUE(host.log.Text().isEmpty());

  // 301 is within one tick's read: 299 reach the ring, the last two overflow.
  box.Send(Pattern(301, 7));
  ASSERT_TRUE(WaitQueued(301));
  ReceiveTick(*link);
  EXPECT_EQ(CountLines(host.log.Lines(), "InputBuffer overflow!"), 2);
  EXPECT_EQ(DrainRing(), Pattern(299, 7));
}

TEST_F(SerialLinkTest, RingReadByteGivesUpAfterItsBound) {
  OpenPort();
  engine->clock.StartReceiveTimer();
  EXPECT_EQ(RingReadByte(*link, 50), -1);
  box.Send({0x5A});
  EXPECT_EQ(RingReadByte(*link, 2000), 0x5A);
}

TEST_F(SerialLinkTest, DebugTerminalShowsTheBytesAndKeepsThemOutOfTheRing) {
  OpenPort();
  engine->st.DebugTerminal = true;
  engine->TerminalHex = true;
  box.Send({0x1B, 0x72, 0x00});
  ASSERT_TRUE(WaitQueued(3));
  ReceiveTick(*link);
  EXPECT_EQ(host.log.Text(), "1B 72 00 ");
  EXPECT_FALSE(RingAvailable(*link));

  host.log.Reset();
  engine->TerminalHex = false;
  box.Send({'A', 'B'});
  ASSERT_TRUE(WaitQueued(2));
  ReceiveTick(*link);
  EXPECT_EQ(host.log.Text(), "AB");
  EXPECT_FALSE(RingAvailable(*link));
}

TEST_F(SerialLinkTest, InIspModeATickReadsNothingFromAnOpenPort) {
  OpenPort();
  engine->st.LinkMode = LinkMode::Isp;
  engine->clock.RaiseTickFlag();
  box.Send({1, 2, 3});
  ASSERT_TRUE(WaitQueued(3));
  ReceiveTick(*link);
  EXPECT_FALSE(engine->clock.TickFlag());
  EXPECT_FALSE(RingAvailable(*link));
  EXPECT_EQ(Queued(), 3);
}

TEST_F(SerialLinkTest, TheTimerFeedsTheRingWhileItRuns) {
  OpenPort();
  box.Send({0x42});
  ASSERT_TRUE(WaitQueued(1));
  engine->clock.StartReceiveTimer();
  QElapsedTimer clock;
  clock.start();
  while (!RingAvailable(*link) && clock.elapsed() < 2000) QCoreApplication::processEvents();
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
    EXPECT_FALSE(OpenSerialPort(*link));
    EXPECT_FALSE(SerialPortOpen(*link));
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, "Open Comm Port ERROR!");
    EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Error);
    EXPECT_EQ(host.Boxes[0].Buttons, MsgButtons::Ok);
  }
}

TEST_F(SerialLinkTest, OpenAppliesTheRateBoxAnd8N1AndResetsTheRing) {
  link->ReadPos = 17;
  link->WritePos = 40;
  OpenPort();
  EXPECT_EQ(link->ReadPos, 0);
  EXPECT_EQ(link->WritePos, 0);
  QSerialPort& port = *link->Port;
  EXPECT_EQ(port.baudRate(), 38400);
  EXPECT_EQ(port.dataBits(), QSerialPort::Data8);
  EXPECT_EQ(port.parity(), QSerialPort::NoParity);
  EXPECT_EQ(port.stopBits(), QSerialPort::OneStop);
  EXPECT_FALSE(engine->clock.ReceiveTimerActive());
  CloseSerialPort(*link);

  // A rate box position outside the table opens at 9600.
  link->BaudBoxIndex = 12;
  OpenPort();
  EXPECT_EQ(link->Port->baudRate(), 9600);
}

TEST_F(SerialLinkTest, OpeningAgainGivesUpTheEarlierHandleFirst) {
  PtyBox second;
  MapComPort(2, second.SlavePath());
  OpenPort();
  engine->st.SerialPortIndex = 1;
  ASSERT_TRUE(OpenSerialPort(*link));
  // COM1 is free again: another user can have it.
  QSerialPort other;
  other.setPortName(box.SlavePath());
  EXPECT_TRUE(other.open(QIODevice::ReadWrite));
  EXPECT_TRUE(SendCommand(*link, {0x1B, 'S'}));
  EXPECT_TRUE(second.WaitReceived(2, 2000));
}

TEST_F(SerialLinkTest, OpenClickOnAnOpenPortOnlyWarns) {
  OpenPort();
  QSerialPort* before = link->Port;
  SerialOpenClick(*link);
  EXPECT_EQ(link->Port, before);
  ASSERT_EQ(host.Boxes.size(), 1u);
  EXPECT_EQ(host.Boxes[0].Text, "Comm Port is opening!");
  EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Warning);
}

TEST_F(SerialLinkTest, CloseClickIsIgnoredWhileBusyAndOtherwiseClosesAndStopsTheTimer) {
  SerialOpenClick(*link);
  ASSERT_TRUE(SerialPortOpen(*link));
  engine->clock.StartReceiveTimer();
  engine->run.SetBusy(true);
  SerialCloseClick(*link);
  EXPECT_TRUE(SerialPortOpen(*link));
  EXPECT_TRUE(engine->clock.ReceiveTimerActive());
  engine->run.End();
  SerialCloseClick(*link);
  EXPECT_FALSE(SerialPortOpen(*link));
  EXPECT_FALSE(engine->clock.ReceiveTimerActive());
}

TEST_F(SerialLinkTest, ChoosingAnotherPortWhileOpenReopensOnIt) {
  PtyBox second;
  MapComPort(2, second.SlavePath());
  OpenPort();
  SerialPortBoxChange(*link, 1);
  ASSERT_TRUE(SerialPortOpen(*link));
  EXPECT_EQ(engine->st.SerialPortIndex, 1);
  EXPECT_EQ(host.Port, "COM2");
  EXPECT_TRUE(SendCommand(*link, {0x1B, 'S'}));
  EXPECT_TRUE(second.WaitReceived(2, 2000));
  EXPECT_TRUE(box.Received().empty());

  // A name typed into the box selects no entry: COM0, which cannot be opened.
  SerialPortBoxChange(*link, -1);
  EXPECT_FALSE(SerialPortOpen(*link));
  EXPECT_EQ(host.Port, "COM0");
  EXPECT_EQ(engine->st.SerialPortIndex, -1);
  EXPECT_EQ(host.BoxTexts(), QStringList{"Open Comm Port ERROR!"});

  // While closed, a choice only records the port.
  SerialPortBoxChange(*link, 0);
  EXPECT_FALSE(SerialPortOpen(*link));
  EXPECT_EQ(host.Port, "COM1");
}

TEST_F(SerialLinkTest, ChangingTheRateWhileClosedOpensThePort) {
  BaudBoxChange(*link, 2);
  ASSERT_TRUE(SerialPortOpen(*link));
  EXPECT_EQ(link->Port->baudRate(), 9600);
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
    link->ReadPos = 3;
    link->WritePos = 9;
    BaudBoxChange(*link, c.position);
    ASSERT_TRUE(SerialPortOpen(*link)) << host.BoxTexts().join('|').toStdString();
    EXPECT_EQ(link->Port->baudRate(), c.rate);
    EXPECT_EQ(link->ReadPos, 3);
    EXPECT_EQ(link->WritePos, 9);
    if (!c.announced.empty()) {
      ASSERT_TRUE(box.WaitReceived(c.announced.size(), 2000));
    }
    EXPECT_FALSE(box.WaitReceived(c.announced.size() + 1, 50));
    EXPECT_EQ(box.Received(), c.announced);
  }
}

TEST_F(SerialLinkTest, AutoOpenCheckBoxAndMenuItemKeepTheSettingInStep) {
  AutoOpenCheckClick(*link, true);
  EXPECT_TRUE(engine->st.AutoOpenSerial);
  AutoOpenMenuClick(*link);
  EXPECT_FALSE(engine->st.AutoOpenSerial);
  AutoOpenMenuClick(*link);
  EXPECT_TRUE(engine->st.AutoOpenSerial);
  AutoOpenCheckClick(*link, false);
  EXPECT_FALSE(engine->st.AutoOpenSerial);
  EXPECT_EQ(host.ControlsChangedCount, 4);
}

// ---- Sending ----

TEST_F(SerialLinkTest, SendWritesItsLengthAndNothingInIspModeClosedOrEmpty) {
  const uint8_t bytes[] = {0x1B, 'W', 1, 2, 3, 4};
  EXPECT_FALSE(SerialSend(*link, bytes, 6));  // closed

  OpenPort();
  EXPECT_FALSE(SerialSend(*link, bytes, 0));
  engine->st.LinkMode = LinkMode::Isp;
  EXPECT_FALSE(SerialSend(*link, bytes, 6));
  engine->st.LinkMode = LinkMode::SingleWriter;
  EXPECT_TRUE(SerialSend(*link, bytes, 4));
  ASSERT_TRUE(box.WaitReceived(4, 2000));
  EXPECT_FALSE(box.WaitReceived(5, 50));
  EXPECT_EQ(box.Received(), (Bytes{0x1B, 'W', 1, 2}));
}

TEST_F(SerialLinkTest, ASendThatCannotDrainFailsWithinItsBoundAndLaterSendsGiveUpAtOnce) {
  OpenPort();
  box.Pause(true);  // the far end takes nothing in: the output backs up
  Bytes block(300, 0x55);
  int sent = 0;
  while (SerialSend(*link, block.data(), 300)) {
    ASSERT_LT(++sent, 10000) << "the line never backed up";
  }
  EXPECT_TRUE(link->LinkFailed);
  // The stale output was dropped, and later sends of the run do not even queue theirs
  // (the line is still full, so a queued block would stay in the port's buffer).
  EXPECT_EQ(link->Port->bytesToWrite(), 0);
  EXPECT_FALSE(SerialSend(*link, block.data(), 300));
  EXPECT_EQ(link->Port->bytesToWrite(), 0);

  // The next socket check gives the line a fresh chance.
  box.Pause(false);
  box.SetScript([](const BoxCommand& c) {
    return c.Letter == 'S' ? Bytes{0x1B, 'r', 0} : Bytes{};
  });
  EXPECT_EQ(CheckSocket(*link, false), 0);
  EXPECT_FALSE(link->LinkFailed);
}

}  // namespace
}  // namespace burnix::testing
