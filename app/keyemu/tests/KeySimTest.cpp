// Key frames on both ISP paths against the simulator's key receiver: the keypad and the PC
// keys choose the key numbers, the SlaveB settings the address and command bytes; the USB
// packet byte for byte; a device that does not answer.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "isp/UsbLink.h"
#include "isp/tests/SimFixture.h"
#include "keyemu/KeyEmulation.h"

namespace burnix::isptest {
namespace {

struct Frame {
  uint8_t address;
  uint8_t command;
  uint8_t key;
  bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
  char text[32];
  std::snprintf(text, sizeof text, "{%02X %02X %u}", f.address, f.command, f.key);
  return os << text;
}

std::vector<Frame> Frames() {
  std::vector<Frame> out;
  for (const BsimKeyFrame& f : bsim::keys()) out.push_back({f.address, f.command, f.key});
  return out;
}

class KeySimTest : public SimTest, public ::testing::WithParamInterface<IspPath> {
 protected:
  void SetUp() override { Configure({Rv310, 0, GetParam()}); }

  // The model again, with the key receiver at another address byte and a USB trace file.
  void Reconfigure(uint8_t keyAddress, const char* usbTrace = nullptr) {
    BsimConfig c;
    bsim_config_defaults(&c);
    c.eeprom = 0;
    c.key_address = keyAddress;
    c.usb_trace = usbTrace;
    ASSERT_EQ(bsim_configure(&c), 0) << bsim_last_error();
  }

  bool Send(uint8_t key) { return SendKey(engine, link(), key); }
};

TEST_P(KeySimTest, TheKeypadsEdgeCasesSendOnlyTheKeysTheyHit) {
  const struct {
    int x, y;
    std::optional<uint8_t> key;
  } clicks[] = {{22, 15, 0},
                {21, 20, std::nullopt},
                {80, 20, std::nullopt},
                {80, 60, 7},
                {150, 60, std::nullopt}};
  std::vector<Frame> expected;
  for (const auto& c : clicks) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const auto hit = KeyHitTest(c.x, c.y);
    ASSERT_EQ(hit.has_value(), c.key.has_value());
    if (!hit) continue;
    EXPECT_TRUE(Send(hit->KeyNum));
    expected.push_back({0x00, 0x55, *c.key});
  }
  EXPECT_EQ(Frames(), expected);
  EXPECT_EQ(host.KeysSent, (std::vector<std::pair<uint8_t, bool>>{{0, true}, {7, true}}));
  // Each frame is one write: start, address, command, key number, stop.
  EXPECT_EQ(bsim::transactions(BSIM_DEV_KEY),
            (std::vector<std::string>{"S 00+ 55+ 00+ P", "S 00+ 55+ 07+ P"}));
}

TEST_P(KeySimTest, PcKeysInTheTableSendTheirNumbersOthersNothing) {
  const struct {
    int qtKey;
    std::optional<uint8_t> key;
  } keys[] = {{Qt::Key_Up, 16}, {Qt::Key_K, 16}, {Qt::Key_A, std::nullopt}, {Qt::Key_F2, 4}};
  std::vector<Frame> expected;
  for (const auto& k : keys) {
    const auto key = KeyNumOfCode(VirtualKeyCode(k.qtKey, false));
    ASSERT_EQ(key, k.key);
    if (!key) continue;
    Send(*key);
    expected.push_back({0x00, 0x55, *key});
  }
  EXPECT_EQ(Frames(), expected);
}

TEST_P(KeySimTest, SlaveNumbersFromTheDialogChooseTheFramesBytes) {
  const struct {
    const char* id;
    const char* command;
    uint8_t receiver;  // where the key receiver listens
    Frame frame;
  } cases[] = {
      {"0x60", "0x41", 0x60, {0x60, 0x41, 9}},
      {"no number", "0x41", 0x00, {0x00, 0x41, 9}},
      {"0x60", "", 0x60, {0x60, 0x55, 9}},
      {"0x1A0", "7", 0xA0, {0xA0, 0x07, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " / " + c.command);
    Reconfigure(c.receiver);
    TakeSlaveTexts(engine.st, QString::fromLatin1(c.id), QString::fromLatin1(c.command));
    EXPECT_TRUE(Send(9));
    EXPECT_EQ(Frames(), std::vector<Frame>{c.frame});
  }
}

TEST_P(KeySimTest, AFrameNobodyTakesIsSentAndReportedUnanswered) {
  engine.st.SlaveId = 0x70;  // no device there
  bsim_record_clear();
  EXPECT_FALSE(Send(16));
  EXPECT_EQ(host.KeysSent, (std::vector<std::pair<uint8_t, bool>>{{16, false}}));
  EXPECT_TRUE(Frames().empty());
  // The frame on the wire is the same as an answered one.
  EXPECT_EQ(bsim::transactions(), std::vector<std::string>{"S 70- 55- 10- P"});

  // Back at the receiver's address it answers again.
  engine.st.SlaveId = 0x100;  // only the low byte counts
  EXPECT_TRUE(Send(16));
  EXPECT_EQ(host.KeysSent.back(), (std::pair<uint8_t, bool>{16, true}));
}

TEST_P(KeySimTest, AnAdapterThatDoesNotAnswerGivesNoAnswer) {
  bsim_set_faults(BSIM_FAULT_ADAPTER_SILENT);
  EXPECT_FALSE(Send(3));
  EXPECT_TRUE(Frames().empty());
  bsim_set_faults(0);
  EXPECT_TRUE(Send(3));
}

TEST_P(KeySimTest, ASequenceWritesOneLinePerKeyAndFailsOnAMissingAnswer) {
  const std::vector<uint8_t> keys{16, 16, 22};
  EXPECT_TRUE(SendKeySequence(engine, link(), keys, 100));
  EXPECT_EQ(LogLines(), (QStringList{"KeyNum:16", "KeyNum:16", "KeyNum:22"}));
  EXPECT_EQ(Frames(), (std::vector<Frame>{{0, 0x55, 16}, {0, 0x55, 16}, {0, 0x55, 22}}));

  host.log.ClearText();
  engine.st.SlaveId = 0x70;
  EXPECT_FALSE(SendKeySequence(engine, link(), std::vector<uint8_t>{5}, 0));
  EXPECT_EQ(LogLines(), QStringList{"KeyNum:5 (no answer)"});
}

INSTANTIATE_TEST_SUITE_P(Paths, KeySimTest, ::testing::Values(IspPath::Lpt, IspPath::Usb),
                         [](const ::testing::TestParamInfo<IspPath>& info) {
                           return std::string(info.param == IspPath::Usb ? "Usb" : "Lpt");
                         });

// The USB adapter gets the frame as one packet: length 9, answer wanted, start, a write of
// three bytes, stop; the rest of the 64 bytes is the packets' filler.
TEST_F(SimTest, KeyFrameOnUsbIsOnePacketByteForByte) {
  Configure({Rv310, 0, IspPath::Usb});
  QTemporaryDir dir;
  const QString trace = dir.filePath(QStringLiteral("usb.trace"));
  BsimConfig c;
  bsim_config_defaults(&c);
  c.eeprom = 0;
  const QByteArray path = trace.toLocal8Bit();
  c.usb_trace = path.constData();
  ASSERT_EQ(bsim_configure(&c), 0);
  engine.st.SlaveId = 0x00;
  engine.st.SlaveCommand = 0x1255;  // only the low byte goes out
  ASSERT_TRUE(SendKey(engine, session.Usb(), 16));
  bsim_flush();

  QFile file(trace);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  QString packet = QStringLiteral(">") + QStringLiteral(" 09 80 CC AE 03 00 55 10 33");
  for (int i = 9; i < 64; ++i) packet += QStringLiteral(" 11");
  EXPECT_EQ(lines[0], packet);
  // The answer: the adapter took every byte (byte 1 is 00).
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("< 09 00 CC AE 03 00 55 10 33")))
      << lines[1].toStdString();
}

TEST_F(SimTest, KeyOnUsbWithoutTheAdaptersRoutinesSendsNothingAndHasNoAnswer) {
  Configure({Rv310, 0, IspPath::Usb});
  session.Usb().SetRoutines(nullptr, nullptr);
  bsim_record_clear();
  EXPECT_FALSE(SendKey(engine, session.Usb(), 1));
  EXPECT_EQ(bsim_record_count(), 0u);
  EXPECT_EQ(host.KeysSent, (std::vector<std::pair<uint8_t, bool>>{{1, false}}));
}

}  // namespace
}  // namespace burnix::isptest
