// The packet-script rules, against a bus that records what it is asked to do.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "usbscript/Interpreter.h"

namespace usbscript {
namespace {

using Bytes = std::vector<uint8_t>;

class RecordingBus : public Bus {
 public:
  bool Prepare(const PacketKind& kind) override {
    log += kind.adapterCheck ? "[check]" : kind.probe ? "[probe]" : "[packet]";
    return usable;
  }
  void Start() override { log += " S"; }
  void Stop() override { log += " P"; }
  void Write(uint8_t value) override {
    char text[8];
    std::snprintf(text, sizeof text, " %02X", value);
    log += text;
  }
  void Read(uint8_t* into, bool ack) override {
    log += ack ? " R+" : " R-";
    if (into)
      *into = next++;
    else
      ++dropped;
  }
  PacketResult EndPacket() override {
    log += " end";
    return result;
  }

  bool usable = true;
  PacketResult result{true, true, true};
  uint8_t next = 0x40;  // the bytes the device sends
  int dropped = 0;
  std::string log;
};

// Sends a packet laid out in a 300-byte buffer of filler bytes; returns WriteData's result.
int32_t Send(Interpreter& interpreter, std::array<uint8_t, 300>& buffer, const Bytes& packet) {
  buffer.fill(0x11);
  std::copy(packet.begin(), packet.end(), buffer.begin());
  return interpreter.Write(buffer.data());
}

TEST(Interpreter, ScriptsAsTheBusSeesThem) {
  struct Case {
    const char* title;
    Bytes packet;
    const char* bus;
  };
  const Case cases[] = {
      {"write with stop",
       {0x08, 0x80, 0xCC, 0xAE, 0x02, 0xB4, 0xB5, 0x33},
       "[packet] S B4 B5 P end"},
      // The block-write packet counts one byte less: its stop is not part of it.
      {"stop at Length", {0x07, 0x80, 0xCC, 0xAE, 0x02, 0xB4, 0xB5, 0x33}, "[packet] S B4 B5 end"},
      {"write count past Length",
       {0x06, 0x80, 0xCC, 0xAE, 0x05, 0xB4, 0x74, 0x08},
       "[packet] S B4 end"},
      {"read with its acknowledges",
       {0x09, 0x84, 0xCC, 0xAE, 0x01, 0xB5, 0xFF, 0x03, 0x33},
       "[probe] S B5 R+ R+ R- P end"},
      {"continuation without start", {0x06, 0x80, 0xAE, 0x02, 0x01, 0x02}, "[packet] 01 02 end"},
      {"not a token ends the script",
       {0x08, 0x80, 0xCC, 0x12, 0xAE, 0x01, 0xB4, 0x33},
       "[packet] S end"},
      {"read count missing", {0x04, 0x80, 0xCC, 0xFF}, "[packet] S end"},
      {"repeated start",
       {0x0E, 0x04, 0xCC, 0xAE, 0x02, 0xAE, 0xF0, 0xCC, 0xAE, 0x01, 0xAF, 0xFF, 0x01, 0x33},
       "[packet] S AE F0 S AF R- P end"},
      {"adapter check", {0x03, 0x04, 0x77}, "[check]"},
      {"no script", {0x01, 0x80, 0xCC}, "[packet] end"},
  };
  for (const Case& c : cases) {
    RecordingBus bus;
    Interpreter interpreter(bus);
    std::array<uint8_t, 300> buffer;
    Send(interpreter, buffer, c.packet);
    EXPECT_EQ(bus.log, c.bus) << c.title;
  }
}

TEST(Interpreter, LengthIsHonouredAboveSixtyFour) {
  RecordingBus bus;
  Interpreter interpreter(bus);
  std::array<uint8_t, 300> buffer;
  Bytes p = {100, 0x80, 0xCC, 0xAE, 95, 0xB4};
  for (int i = 0; i < 94; ++i) p.push_back(0x00);
  p.push_back(0x33);
  ASSERT_EQ(p.size(), 101u);
  p[0] = 101;
  EXPECT_EQ(Send(interpreter, buffer, p), 101);
  EXPECT_EQ(bus.log.substr(bus.log.size() - 9), " 00 P end");
  EXPECT_EQ(interpreter.LastPacketSize(), 101);
}

TEST(Interpreter, AnswersEchoThePacketWithTheBytesReadFirst) {
  RecordingBus bus;
  Interpreter interpreter(bus);
  std::array<uint8_t, 300> buffer;
  // A read of 3: the bytes read, then the rest of the echo.
  const Bytes read = {0x0F, 0x03, 0xCC, 0xAE, 0x02, 0xB4, 0x34, 0x33,
                      0xCC, 0xAE, 0x01, 0xB5, 0xFF, 0x03, 0x33};
  Send(interpreter, buffer, read);
  std::array<uint8_t, 300> answer;
  answer.fill(0xEE);
  EXPECT_EQ(interpreter.Read(answer.data(), 64), 64);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 5), (Bytes{0x40, 0x41, 0x42, 0xAE, 0x02}));
  EXPECT_EQ(answer[63], 0x11);
  EXPECT_EQ(answer[64], 0xEE);

  // A write: byte 1 tells whether every byte was acknowledged.
  const Bytes write = {0x08, 0x80, 0xCC, 0xAE, 0x02, 0xB4, 0xB5, 0x33};
  for (bool acked : {true, false}) {
    bus.result = {true, acked, true};
    EXPECT_EQ(Send(interpreter, buffer, write), 64);
    interpreter.Read(answer.data(), 64);
    EXPECT_EQ(answer[0], 0x08);
    EXPECT_EQ(answer[1], acked ? 0x00 : 0xFF);
  }
  // The probe: byte 1 tells whether the address was acknowledged, over the byte read.
  const Bytes probe = {0x09, 0x84, 0xCC, 0xAE, 0x01, 0xB5, 0xFF, 0x02, 0x33};
  for (bool acked : {true, false}) {
    bus.result = {acked, true, true};
    Send(interpreter, buffer, probe);
    interpreter.Read(answer.data(), 64);
    EXPECT_EQ(answer[1], acked ? 0x00 : 0xFF);
  }
  // The adapter check.
  Send(interpreter, buffer, {0x03, 0x04, 0x77});
  interpreter.Read(answer.data(), 64);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), (Bytes{0x03, 0x00, 0x10, 0x11}));
}

TEST(Interpreter, ReadsLongerThanAPacketAnswerAllTheirBytes) {
  RecordingBus bus;
  Interpreter interpreter(bus);
  std::array<uint8_t, 300> buffer;
  Send(interpreter, buffer, {0x09, 119, 0xCC, 0xAE, 0x01, 0xB5, 0xFF, 119, 0x33});
  buffer.fill(0xEE);
  EXPECT_EQ(interpreter.Read(buffer.data() + 9, 64), 119);
  EXPECT_EQ(buffer[9], 0x40);
  EXPECT_EQ(buffer[127], static_cast<uint8_t>(0x40 + 118));
  EXPECT_EQ(buffer[128], 0xEE);

  // Reads beyond what an answer holds still happen on the bus; their bytes are dropped.
  Bytes many = {0, 0x00, 0xCC, 0xAE, 0x01, 0xB5};
  for (int i = 0; i < 3; ++i) many.insert(many.end(), {0xFF, 0xFF});
  many.push_back(0x33);
  many[0] = static_cast<uint8_t>(many.size());
  Send(interpreter, buffer, many);
  EXPECT_EQ(bus.dropped, 3 * 255 - 256);
}

TEST(Interpreter, NoAnswerLeavesTheBufferAlone) {
  RecordingBus bus;
  Interpreter interpreter(bus);
  std::array<uint8_t, 300> buffer;
  const Bytes write = {0x08, 0x80, 0xCC, 0xAE, 0x02, 0xB4, 0xB5, 0x33};
  // The bus could not carry the packet out.
  bus.result = {false, false, false};
  EXPECT_EQ(Send(interpreter, buffer, write), 0);
  std::array<uint8_t, 64> answer;
  answer.fill(0xEE);
  EXPECT_EQ(interpreter.Read(answer.data(), 64), 0);
  EXPECT_EQ(answer[0], 0xEE);
  // The adapter is not usable: nothing reaches the bus, the check is not answered.
  bus.usable = false;
  bus.log.clear();
  EXPECT_EQ(Send(interpreter, buffer, write), 0);
  EXPECT_EQ(Send(interpreter, buffer, {0x03, 0x04, 0x77}), 0);
  EXPECT_EQ(bus.log, "[packet][check]");
  EXPECT_EQ(interpreter.Read(answer.data(), 64), 0);
  EXPECT_EQ(answer[0], 0xEE);
  EXPECT_EQ(interpreter.Read(nullptr, 64), 0);
}

}  // namespace
}  // namespace usbscript
