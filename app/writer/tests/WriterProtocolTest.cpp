// The writer protocol primitives against a scripted box on a pseudo-terminal: replies and
// their time-outs, the socket check, the block read, and the information record.
#include "WriterFixture.h"
#include "writer/SerialLink.h"
#include "writer/WriterProtocol.h"

namespace burnix::testing {
namespace {

using WriterProtocolTest = WriterFixture;

// Builds the three bytes WaitReply looks for: escape, the letter 'r' (0x72) and the status. Cases
// that need another letter or a broken reply spell out their bytes instead.
Bytes StatusReply(uint8_t status) {
  return {0x1B, 'r', status};
}

TEST_F(WriterProtocolTest, WaitReplyTakesTheStatusAfterTheEscapeByte) {
  struct Case {
    const char* name;
    Bytes line;
    int result;
    QString log;
  };
  const Case cases[] = {
      {"plain", {0x1B, 0x72, 0x00}, 0, ""},
      {"noise before the escape is dropped", {0x55, 0x00, 0x1B, 0x72, 0x00}, 0, ""},
      {"another letter adds a dot", {0x1B, 0x65, 0x00}, 0, "."},
      {"status passed on", {0x1B, 0x72, 0x12}, 0x12, ""},
      {"silent", {}, kNoReply, ""},
      {"noise only", {0x72, 0x00, 0x10}, kNoReply, ""},
  };
  OpenPort();
  // CheckSocket and WriterReadBlock are not involved here: WaitReply is called directly, so the
  // test starts the receive timer itself.
  engine->clock.StartReceiveTimer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.log.Reset();
    // All cases share one open port, so bytes left over from one case would be taken for the start
    // of the next reply.
    RingReset(*link);
    box.Send(c.line);
    // The whole line is queued before WaitReply starts, so its time-out is not spent on delivery
    // through the pseudo-terminal. The silent case asks for 0 bytes.
    ASSERT_TRUE(WaitQueued(static_cast<int64_t>(c.line.size())));
    EXPECT_EQ(WaitReply(*link, 300), c.result);
    EXPECT_EQ(host.log.Text(), c.log);
  }
}

// Once the escape byte has been seen, a missing letter or status gives kReplyCut; kNoReply is kept
// for a line on which no escape arrived.
TEST_F(WriterProtocolTest, AReplyCutShortAfterItsEscapeByteEndsAsAFailure) {
  OpenPort();
  engine->clock.StartReceiveTimer();
  box.Send({0x1B, 0x72});  // the status byte never comes
  EXPECT_EQ(WaitReply(*link, 500), kReplyCut);
  // The ring is not reset in between, so this also needs the first call to have consumed its
  // bytes: with 0x1B 0x72 still queued, this 0x1B would complete them as a status.
  box.Send({0x1B});
  EXPECT_EQ(WaitReply(*link, 500), kReplyCut);
}

// Bit 0x10 of the status alone decides between 0 and 1: 0xEF has every other bit set and still
// counts as an MCU. No reply at all gives 2. A dot in the verdict is the one WaitReply logs for a
// letter other than 'r'.
TEST_F(WriterProtocolTest, CheckSocketReportsMcuNoMcuAndNoReply) {
  struct Case {
    const char* name;
    Bytes reply;
    int result;
    QString verdict;
  };
  const Case cases[] = {
      {"mcu answers", StatusReply(0x00), 0, "OK."},
      {"other status bits", StatusReply(0xEF), 0, "OK."},
      {"no mcu", StatusReply(0x10), 1, "NG!"},
      {"no mcu, odd letter", {0x1B, 0x65, 0x10}, 1, ".NG!"},
      {"silent", {}, 2, "NG."},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.log.Reset();
    box.ClearReceived();
    box.SetScript([&](const BoxCommand& cmd) { return cmd.Letter == 'S' ? c.reply : Bytes{}; });
    // Set beforehand so that the check below proves CheckSocket clears the flag, not that it was
    // clear already.
    engine->InfoBlockSelected = true;
    EXPECT_EQ(CheckSocket(*link, true), c.result);
    EXPECT_EQ(host.log.Lines(), QStringList{"Checking socket  ............. " + c.verdict});
    EXPECT_FALSE(engine->InfoBlockSelected);
    EXPECT_FALSE(engine->clock.ReceiveTimerActive());
    // The comparison is exact, so it also shows that the flag was cleared without an 'I' command
    // going to the box.
    EXPECT_EQ(box.Received(), (Bytes{0x1B, 'S'}));
  }
  // Without show nothing is written.
  host.log.Reset();
  box.SetScript([](const BoxCommand&) { return StatusReply(0x10); });
  EXPECT_EQ(CheckSocket(*link, false), 1);
  EXPECT_TRUE(host.log.Text().isEmpty());
}

// A closed port gives the same result and log line as a silent box, so a caller cannot tell the
// two apart from them.
TEST_F(WriterProtocolTest, CheckSocketWithThePortClosedGivesNoReplyWithoutWaiting) {
  EXPECT_EQ(CheckSocket(*link, true), 2);
  EXPECT_EQ(host.log.Lines(), QStringList{"Checking socket  ............. NG."});
}

// A block reply: five leading bytes, the data, one trailing byte (plus extra bytes).
Bytes BlockReply(const BoxCommand& cmd, size_t extra) {
  const uint8_t count = cmd.Args[0];
  Bytes reply{0x1B, 'r', count, cmd.Args[1], cmd.Args[2]};
  // The data counts up from the low address byte and wraps at 256, so a test can work out each
  // byte from the address: at 0x1234 the last of 128 bytes is 0x34 + 127 = 0xB3.
  for (uint8_t i = 0; i < count; ++i) reply.push_back(static_cast<uint8_t>(cmd.Args[2] + i));
  reply.push_back(0xEE);
  for (size_t i = 0; i < extra; ++i) reply.push_back(0xA5);
  return reply;
}

TEST_F(WriterProtocolTest, ReadBlockLeavesTheDataFromOffset10) {
  OpenPort();
  box.SetScript([](const BoxCommand& c) { return c.Letter == 'R' ? BlockReply(c, 0) : Bytes{}; });
  ASSERT_TRUE(WriterReadBlock(*link, 0x1234, 128));
  EXPECT_EQ(box.Received(), (Bytes{0x1B, 'R', 128, 0x12, 0x34}));
  for (int i = 0; i < 128; ++i) {
    ASSERT_EQ(engine->IspTransferBuffer[10 + i], static_cast<uint8_t>(0x34 + i)) << i;
  }
  // The reply is stored from offset 5: leading bytes at 5 to 9, data at 10 to 137, and the
  // trailing byte at 10 + 128 = 138.
  EXPECT_EQ(engine->IspTransferBuffer[138], 0xEE);
}

// The reply has 5 + 255 + 1 + 400 = 661 bytes. Data fills offsets 10 to 264, the trailing byte is
// at 265 and 34 extra bytes reach 299; the other 366 must be dropped.
TEST_F(WriterProtocolTest, ReadBlockNeverStoresPastTheTransferBufferAndDropsTheSurplus) {
  OpenPort();
  // Recognisable values in the fields checked below, so that a store running on into them shows
  // up.
  engine->sel = AreaSelection{0x33, 1, 7, 9, 0x6000, 128};
  engine->InfoBlockSelected = true;
  box.SetScript([](const BoxCommand& c) { return c.Letter == 'R' ? BlockReply(c, 400) : Bytes{}; });
  ASSERT_TRUE(WriterReadBlock(*link, 0x0000, 255));
  // Offsets 5..299 hold the first 295 reply bytes; what lies beyond the buffer is intact.
  EXPECT_EQ(engine->IspTransferBuffer[5], 0x1B);
  EXPECT_EQ(engine->IspTransferBuffer[10], 0x00);
  EXPECT_EQ(engine->IspTransferBuffer[264], 0xFE);
  EXPECT_EQ(engine->IspTransferBuffer[265], 0xEE);
  EXPECT_EQ(engine->IspTransferBuffer[299], 0xA5);
  EXPECT_EQ(engine->sel.Command, 0x33);
  EXPECT_EQ(engine->sel.ChipSelect, 1);
  EXPECT_EQ(engine->sel.Bank, 7);
  EXPECT_EQ(engine->sel.BankByte, 9);
  EXPECT_EQ(engine->sel.BaseOffset, 0x6000);
  EXPECT_EQ(engine->sel.BlockSize, 128);
  EXPECT_TRUE(engine->InfoBlockSelected);

  // The surplus does not leak into the next block.
  box.SetScript([](const BoxCommand& c) { return c.Letter == 'R' ? BlockReply(c, 0) : Bytes{}; });
  // A surplus byte still queued would put 0xA5 at offset 5 in place of the escape.
  ASSERT_TRUE(WriterReadBlock(*link, 0x0080, 4));
  EXPECT_EQ(engine->IspTransferBuffer[5], 0x1B);
  EXPECT_EQ(engine->IspTransferBuffer[10], 0x80);
  EXPECT_EQ(engine->IspTransferBuffer[13], 0x83);
  EXPECT_EQ(engine->IspTransferBuffer[14], 0xEE);
}

TEST_F(WriterProtocolTest, ReadBlockFromASilentOrShortReplyingBoxFails) {
  OpenPort();
  EXPECT_FALSE(WriterReadBlock(*link, 0, 16));
  box.SetScript([](const BoxCommand& c) {
    Bytes reply = BlockReply(c, 0);
    // Of the 5 + 16 + 1 = 22 bytes only 20 are sent, losing the last data byte and the trailing
    // one. A partly received block must count as a failure.
    reply.resize(reply.size() - 2);
    return reply;
  });
  EXPECT_FALSE(WriterReadBlock(*link, 0, 16));
  CloseSerialPort(*link);
  EXPECT_FALSE(WriterReadBlock(*link, 0, 16));
}

// No script is installed, so the flag has to follow the call without any answer from the box.
TEST_F(WriterProtocolTest, InfoBlockSwitchSendsTheCommandAndKeepsTheFlag) {
  OpenPort();
  InfoBlockSwitch(*link, true);
  EXPECT_TRUE(engine->InfoBlockSelected);
  InfoBlockSwitch(*link, false);
  EXPECT_FALSE(engine->InfoBlockSelected);
  ASSERT_TRUE(box.WaitReceived(6, 2000));
  EXPECT_EQ(box.Received(), (Bytes{0x1B, 'I', 0x01, 0x1B, 'I', 0x00}));
}

class WriteAreaInfoTest : public WriterFixture {
 protected:
  void SetUp() override {
    OpenPort();
    // Only the low 16 bits of MaxAddress travel.
    engine->image.SetValues({.MaxAddress = 0x17FFF,
                             .ByteSum = 0x1234,
                             .ChkSumAll = 0x5678,
                             .NameCode = 0x9ABC,
                             .CRCChkCode = 0xDEF0});
  }
  // The expected 18 bytes: escape, 'W', the count 0x0C, the address high byte first, 12 data bytes
  // (two signature bytes, then five 16-bit values less one: MaxAddress, ByteSum, ChkSumAll,
  // NameCode and CRCChkCode, high byte first) and a closing 0x00 outside the count.
  Bytes Frame(uint8_t ah, uint8_t al, uint8_t s0, uint8_t s1) {
    return {0x1B, 'W',  0x0C, ah,   al,   s0,   s1,   0x7F, 0xFF,
            0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x00};
  }
  // Waits for the expected bytes, then a little longer for one more, so that a surplus command
  // fails the test too.
  Bytes Sent(size_t count) {
    EXPECT_TRUE(box.WaitReceived(count, 2000));
    EXPECT_FALSE(box.WaitReceived(count + 1, 50));
    return box.Received();
  }
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(WriteAreaInfoTest, PrgAndOsdGoIntoTheInformationBlockWithTheirSignatures) {
  struct Case {
    char area;
    bool autoEncrypt;
    uint8_t s0, s1;
  };
  const Case cases[] = {
      {'M', true, 0x68, 0x4D},   // "hM"
      {'M', false, 0x48, 0x4D},  // "HM"
      {'O', true, 0x48, 0x4F},   // "HO"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    box.ClearReceived();
    engine->st.WriterAutoEncrypt = c.autoEncrypt;
    EXPECT_EQ(WriteAreaInfo(*link, c.area), 1);
    // 24 bytes are 3 for the switch to the information block, 18 for the frame and 3 for the
    // switch back. Only 'M' with auto-encrypt on gets the small 'h'; 'O' keeps 'H' even then.
    EXPECT_EQ(Sent(24), Concat({{0x1B, 'I', 0x01}, Frame(0x00, 0x40, c.s0, c.s1), {0x1B, 'I', 0}}));
    EXPECT_FALSE(engine->InfoBlockSelected);
  }
  EXPECT_TRUE(host.log.Text().isEmpty());
}

// The main array is selected before the write, so there is nothing to switch back: 3 + 18 = 21
// bytes.
TEST_F(WriteAreaInfoTest, UsrGoesTo5FC0OfTheMainArrayWithNothingAfterIt) {
  EXPECT_EQ(WriteAreaInfo(*link, 'D'), 1);
  EXPECT_EQ(Sent(21), Concat({{0x1B, 'I', 0x00}, Frame(0x5F, 0xC0, 0x48, 0x44)}));
}

// The result 0 sets this apart from the 1 of a written area, and not even an 'I' command may go
// out.
TEST_F(WriteAreaInfoTest, AnUnknownAreaSendsNothing) {
  EXPECT_EQ(WriteAreaInfo(*link, 'X'), 0);
  EXPECT_FALSE(box.WaitReceived(1, 100));
}

TEST_F(WriteAreaInfoTest, WithDebugRevealedTheValuesAreListed) {
  engine->DebugRevealed = true;
  WriteAreaInfo(*link, 'D');
  EXPECT_EQ(host.log.Lines(),
            (QStringList{"ChkSumAll ............ 0x5678.", "Name Code ............ 0x9ABC.",
                         "CRCChkCode ........... 0xDEF0."}));
}

}  // namespace
}  // namespace burnix::testing
