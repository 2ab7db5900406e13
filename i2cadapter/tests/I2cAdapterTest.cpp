// The I2C adapter library on a fake /dev/i2c-N that carries its transfers on the
// simulated bus: the packets the program sends, the answers it reads, what reaches the
// bus and when, and every way the adapter can fail.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Adapter.h"
#include "FakeOs.h"
#include "FakeTree.h"
#include "burnix_sim.h"

namespace i2cadapter {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::FakeTree;

constexpr uint8_t A = 0xB4;  // the ISP port's address byte

Bytes Sequence(uint8_t first, size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- The packets as the program lays them out ----

Bytes TargetWrite(uint8_t address, const Bytes& bytes) {
  return Join({{static_cast<uint8_t>(bytes.size() + 7), 0x80, 0xCC, 0xAE,
                static_cast<uint8_t>(bytes.size() + 1), address},
               bytes,
               {0x33}});
}

Bytes TargetWriteRead(uint8_t address, const Bytes& bytes, uint8_t k) {
  return Join({{static_cast<uint8_t>(bytes.size() + 14), k, 0xCC, 0xAE,
                static_cast<uint8_t>(bytes.size() + 1), address},
               bytes,
               {0x33, 0xCC, 0xAE, 0x01, static_cast<uint8_t>(address | 1), 0xFF, k, 0x33}});
}

// The block write: Length counts one byte less than laid out, so the stop is not part of
// the packet (with the bank byte and 54 data bytes it is byte 64, which is not sent).
Bytes BlockWrite(const Bytes& header, const Bytes& data) {
  Bytes p = Join({{0, 0x80, 0xCC, 0xAE, static_cast<uint8_t>(header.size() + data.size() + 1), A},
                  header,
                  data,
                  {0x33}});
  p[0] = static_cast<uint8_t>(p.size() - 1);
  return p;
}

// The block read: reply count and read count as the program gives them.
Bytes BlockRead(const Bytes& header, uint8_t reply, uint8_t count) {
  Bytes p = Join({{0, reply, 0xCC, 0xAE, static_cast<uint8_t>(header.size() + 1), A},
                  header,
                  {0x33, 0xCC, 0xAE, 0x01, A | 1, 0xFF, count, 0x33}});
  p[0] = static_cast<uint8_t>(p.size());
  return p;
}

const Bytes kCheck = {0x03, 0x04, 0x77};
const Bytes kProbe = {0x09, 0x84, 0xCC, 0xAE, 0x01, A | 1, 0xFF, 0x02, 0x33};

// The trademark write: an opening packet without a stop, then chunks of up to 6 bytes
// in continuation packets.
std::vector<Bytes> Trademark(uint8_t cmd, uint16_t address, const Bytes& block) {
  std::vector<Bytes> packets{{0x09, 0x80, 0xCC, 0xAE, 0x04, A, cmd,
                              static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)}};
  for (size_t at = 0; at < block.size(); at += 6) {
    const size_t k = std::min<size_t>(6, block.size() - at);
    Bytes p = {static_cast<uint8_t>(k + 4), 0x80, 0xAE, static_cast<uint8_t>(k)};
    p.insert(p.end(), block.begin() + static_cast<long>(at),
             block.begin() + static_cast<long>(at + k));
    packets.push_back(p);
  }
  return packets;
}

// ---- Configuring the simulated chips ----

struct Chips {
  int target = BSIM_TARGET_RV310;
  const char* part = nullptr;
  int eeprom = 16;
  uint8_t keyAddress = 0x00;
};

void Configure(const Chips& chips) {
  BsimConfig c;
  bsim_config_defaults(&c);
  c.target = chips.target;
  c.part = chips.part;
  c.eeprom = chips.eeprom;
  c.busy_ms = 0;
  c.key_address = chips.keyAddress;
  ASSERT_EQ(bsim_configure(&c), 0) << bsim_last_error();
}

std::vector<Bytes> Memories() {
  std::vector<Bytes> out;
  for (int region = 0; region < BSIM_REGION_COUNT; ++region)
    out.push_back(bsim::mem(region, 0, bsim_mem_size(region)));
  return out;
}

// ---- Sending packets ----

// One way to the bus: the simulated adapter or this library.
class Link {
 public:
  virtual ~Link() = default;
  virtual int32_t Write(uint8_t* packet) = 0;
  virtual int32_t Read(uint8_t* answer) = 0;

  // Fills the transfer buffer with the filler, lays the packet out, sends it and reads
  // the answer into the buffer at `at`. Returns ReadData's result; WriteData's is kept.
  int32_t Send(const Bytes& packet, size_t at = 0, bool read = true) {
    buffer.fill(0x11);
    std::copy(packet.begin(), packet.end(), buffer.begin());
    written = Write(buffer.data());
    return read ? Read(buffer.data() + at) : 0;
  }
  Bytes Answer(size_t from, size_t count) const {
    return Bytes(buffer.begin() + static_cast<long>(from),
                 buffer.begin() + static_cast<long>(from + count));
  }

  std::array<uint8_t, 300> buffer{};
  int32_t written = 0;
};

class SimLink : public Link {
 public:
  int32_t Write(uint8_t* packet) override { return bsim_usb_write(packet, 64); }
  int32_t Read(uint8_t* answer) override { return bsim_usb_read(answer, 64); }
};

class I2cLink : public Link {
 public:
  explicit I2cLink(Adapter& adapter) : adapter_(adapter) {}
  int32_t Write(uint8_t* packet) override { return adapter_.WriteData(packet); }
  int32_t Read(uint8_t* answer) override { return adapter_.ReadData(answer, 64); }

 private:
  Adapter& adapter_;
};

class I2cAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Configure({});
    tree.Adapter(0, "i915 gmbus dpb", false);
    tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
    os = std::make_unique<FakeOs>(tree.root());
    Start();
  }
  void TearDown() override {
    link.reset();
    adapter.reset();
  }
  // A fresh library instance, as after loading it.
  void Start() {
    link.reset();
    adapter = std::make_unique<Adapter>(*os);
    link = std::make_unique<I2cLink>(*adapter);
  }
  // The library unloaded.
  void Unload() {
    link.reset();
    adapter.reset();
  }
  // How many messages were said whose text holds `part`.
  int Said(const std::string& part) const {
    int n = 0;
    for (const std::string& text : os->said) n += text.find(part) != std::string::npos;
    return n;
  }
  std::string AllSaid() const {
    std::string all;
    for (const std::string& text : os->said) all += text + "\n";
    return all;
  }

  FakeTree tree;
  std::unique_ptr<FakeOs> os;
  std::unique_ptr<Adapter> adapter;
  std::unique_ptr<I2cLink> link;
};

// ---------------------------------------------------------------------------------------
// The adapter check

TEST_F(I2cAdapterTest, AdapterCheckIsAnsweredWhenTheDeviceOpensAndOffersI2c) {
  EXPECT_EQ(link->Send(kCheck), 64);
  EXPECT_EQ(link->Answer(0, 4), (Bytes{0x03, 0x00, 0x10, 0x11}));
  EXPECT_EQ(os->opens, 1);
  EXPECT_EQ(os->openNow, 1);
  EXPECT_TRUE(os->said.empty()) << AllSaid();
  EXPECT_EQ(bsim_record_count(), 0u) << "the check puts nothing on the bus";
  Unload();
  EXPECT_EQ(os->openNow, 0) << "unloading closes the device";
}

struct UnusableCase {
  const char* title;
  const char* variable;  // BURNIX_I2C_DEVICE
  bool denied;
  bool noI2c;
  bool secondBridge;
  std::vector<std::string> says;
};

class UnusableAdapterTest : public I2cAdapterTest,
                            public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableAdapterTest, LeavesTheCheckUnansweredAndSaysWhyOnce) {
  const UnusableCase& c = GetParam();
  if (c.variable) os->env["BURNIX_I2C_DEVICE"] = c.variable;
  os->device.denied = c.denied;
  if (c.noI2c) os->device.funcs = I2C_FUNC_SMBUS_BYTE_DATA | I2C_FUNC_SMBUS_WORD_DATA;
  if (c.secondBridge) tree.Adapter(9, "MCP2221 usb-i2c bridge", true);
  Start();
  // The program checks the adapter when it configures it and again before the run.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(link->Send(kCheck), 0);
    EXPECT_EQ(link->Answer(0, 4), (Bytes{0x03, 0x04, 0x77, 0x11})) << "untouched";
  }
  ASSERT_EQ(os->said.size(), 1u) << AllSaid();
  for (const std::string& part : c.says)
    EXPECT_NE(os->said[0].find(part), std::string::npos) << part << "\n" << os->said[0];
  EXPECT_EQ(os->said[0].rfind("libEasyUSB: ", 0), 0u);
  // A script then reaches nothing and gets no answer.
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 0);
  EXPECT_EQ(link->written, 0);
  EXPECT_EQ(link->Answer(0, 2), (Bytes{0x09, 0x80}));
  EXPECT_EQ(bsim_record_count(), 0u);
  EXPECT_EQ(os->openNow, 0) << "nothing is left open";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableAdapterTest,
    ::testing::Values(
        UnusableCase{"MissingDevice",
                     "/dev/i2c-9",
                     false,
                     false,
                     false,
                     {"cannot open /dev/i2c-9: No such file or directory", "BURNIX_I2C_DEVICE"}},
        UnusableCase{"PermissionDenied",
                     nullptr,
                     true,
                     false,
                     false,
                     {"/dev/i2c-7 (\"CP2112 SMBus Bridge on hidraw0\")", "Permission denied",
                      "group \"i2c\"", "usermod -aG i2c"}},
        UnusableCase{"NoPlainI2c",
                     nullptr,
                     false,
                     true,
                     false,
                     {"/dev/i2c-7", "no plain I2C transfers", "I2C_FUNC_I2C"}},
        UnusableCase{"TwoBridges",
                     nullptr,
                     false,
                     false,
                     true,
                     {"2 USB I2C bridges", "/dev/i2c-7", "/dev/i2c-9", "BURNIX_I2C_DEVICE"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(I2cAdapterTest, ACheckTriesTheDeviceAgainAfterItAppeared) {
  os->env["BURNIX_I2C_DEVICE"] = "/dev/i2c-9";
  Start();
  EXPECT_EQ(link->Send(kCheck), 0);
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 0) << "only the check tries again";
  EXPECT_EQ(os->opens, 0);
  tree.DeviceFile("/dev/i2c-9");
  EXPECT_EQ(link->Send(kCheck), 64);
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 64);
  EXPECT_EQ(bsim::transactions(), (std::vector<std::string>{"S B4+ 74+ 08+ P"}));
}

// ---------------------------------------------------------------------------------------
// What reaches the bus, and when

TEST_F(I2cAdapterTest, EachTransactionIsOneTransferWithItsRepeatedStartsInside) {
  bsim::poke(BSIM_REGION_EEPROM, 0x7F0, Sequence(0x40, 4));
  // The status read: two transactions, a stop between them.
  EXPECT_EQ(link->Send(TargetWriteRead(A, {0x34}, 2)), 64);
  EXPECT_EQ(link->Answer(0, 2), (Bytes{0x5A, 0x00}));
  // The EEPROM's random read: a repeated start inside one transaction.
  EXPECT_EQ(link->Send({0x0E, 0x04, 0xCC, 0xAE, 0x02, 0xAE, 0xF0, 0xCC, 0xAE, 0x01, 0xAF, 0xFF,
                        0x04, 0x33}),
            64);
  EXPECT_EQ(link->Answer(0, 4), Sequence(0x40, 4));
  EXPECT_EQ(os->transfers, (std::vector<uint32_t>{1, 1, 2}));
  EXPECT_EQ(bsim::transactions(),
            (std::vector<std::string>{"S B4+ 34+ P", "S B5+ =5A+ =00- P",
                                      "S AE+ F0+ Sr AF+ =40+ =41+ =42+ =43- P"}));
}

TEST_F(I2cAdapterTest, ABlockWriteGoesOutWhenTheNextStartArrives) {
  Configure({BSIM_TARGET_LZ740, "AT25F1024"});
  // Bank byte and 54 data bytes: Length 64, the stop would be byte 64.
  const Bytes data = Sequence(0x10, 54);
  Bytes p = BlockWrite({0x32, 0x01, 0x02, 0x00}, data);
  ASSERT_EQ(p.size(), 65u);
  ASSERT_EQ(p[0], 64);
  p.pop_back();  // byte 64 is not part of what the program hands over
  EXPECT_EQ(link->Send(p), 64);
  EXPECT_EQ(link->Answer(0, 2), (Bytes{64, 0x00}));
  EXPECT_TRUE(os->transfers.empty()) << "the transaction is still open";
  EXPECT_EQ(bsim_record_count(), 0u);

  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x40})), 64);
  EXPECT_EQ(os->transfers, (std::vector<uint32_t>{1, 1}));
  const auto lines = bsim::transactions();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 26), "S B4+ 32+ 01+ 02+ 00+ 10+ ");
  EXPECT_EQ(lines[0].substr(lines[0].size() - 6), " 45+ P");  // the 54th byte, then a stop
  EXPECT_EQ(lines[1], "S B4+ 74+ 40+ P");
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x10200, 54), data);
}

TEST_F(I2cAdapterTest, TrademarkPacketsMakeOneTransfer) {
  const Bytes block = Sequence(0x00, 19);
  for (const Bytes& p : Trademark(0x32, 0x5F80, block)) EXPECT_EQ(link->Send(p), 64);
  EXPECT_TRUE(os->transfers.empty());
  link->Send(TargetWrite(A, {0x74, 0x08}));
  EXPECT_EQ(os->transfers, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0x5F80, 19), block);
  const auto lines = bsim::transactions();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("S B4+ 32+ 5F+ 80+ 00+ 01+ 02+", 0), 0u) << lines[0];
}

TEST_F(I2cAdapterTest, ATransactionStillOpenGoesOutWhenTheLibraryIsUnloaded) {
  // The last step of an Auto can be the PRG trademark block: nothing follows it.
  const Bytes block = Sequence(0x30, 15);
  for (const Bytes& p : Trademark(0x33, 0xFFF0, block)) link->Send(p);
  EXPECT_EQ(bsim_record_count(), 0u);
  Unload();
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0xFFF0, 15), block);
  EXPECT_EQ(os->openNow, 0);
}

TEST_F(I2cAdapterTest, PacketsOfTheLargerBufferAreHonoured) {
  Configure({BSIM_TARGET_LZ740, "PM25LV010"});
  // 118 data bytes with the bank byte: Length 127, handed over with a length of 64.
  const Bytes data = Sequence(0x21, 118);
  link->Send(BlockWrite({0x32, 0x00, 0x40, 0x00}, data));
  // The block read of 118 + 1 (the dummy byte) answers from offset 9.
  link->buffer.fill(0x11);
  const Bytes r = BlockRead({0x32, 0x00, 0x40, 0x00}, 119, 119);
  std::copy(r.begin(), r.end(), link->buffer.begin());
  link->Write(link->buffer.data());
  link->buffer.fill(0xEE);
  EXPECT_EQ(link->Read(link->buffer.data() + 9), 119);
  EXPECT_EQ(link->buffer[9], 0x5A);  // the dummy byte
  EXPECT_EQ(link->Answer(10, 118), data);
  EXPECT_EQ(link->buffer[128], 0xEE);
  EXPECT_EQ(os->transfers, (std::vector<uint32_t>{1, 1, 1}));
}

TEST_F(I2cAdapterTest, ProbeAnswersByteOne) {
  EXPECT_EQ(link->Send(kProbe), 64);
  EXPECT_EQ(link->buffer[1], 0x00);
  // Nobody at the address: the probe gets no answer, so byte 1 keeps 0x84. The program
  // reports the missing target itself; the library says nothing.
  Configure({BSIM_TARGET_NONE});
  EXPECT_EQ(link->Send(kProbe), 0);
  EXPECT_EQ(link->buffer[1], 0x84);
  EXPECT_TRUE(os->said.empty()) << AllSaid();
  EXPECT_EQ(bsim::transactions(), (std::vector<std::string>{"S B5- P"}));
}

// The same packets through the simulated adapter and through this library give the same
// answers, chips and key frames, and the same transactions; only where the simulated
// adapter lets a transaction left open by a packet end at the next start (a repeated
// start), the kernel adapter has ended it with a stop.
std::string Normalised(std::vector<std::string> segments) {
  std::string out;
  for (std::string& s : segments) {
    if (s.rfind("Sr ", 0) == 0) s.erase(1, 1);
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, " P") == 0) s.erase(s.size() - 2);
    out += s + "\n";
  }
  return out;
}

struct Outcome {
  std::vector<Bytes> answers;
  std::vector<Bytes> memories;
  std::string bus;
  size_t keys = 0;
};

Outcome RunEngineSequence(Link& link, const Chips& chips) {
  Configure(chips);
  Outcome out;
  const bool lz = chips.target == BSIM_TARGET_LZ740;
  auto keep = [&](size_t from, size_t count) { out.answers.push_back(link.Answer(from, count)); };
  link.Send(kCheck);
  keep(0, 3);
  link.Send(kProbe);
  keep(1, 1);
  link.Send(TargetWrite(A, {0x74, lz ? uint8_t{0x50} : uint8_t{0x08}}));
  keep(0, 2);
  if (lz) {
    // Write enable, erase, busy poll, block writes of both sizes, block reads.
    link.Send(TargetWriteRead(A, {0x34}, 2));
    keep(0, 2);
    link.Send(TargetWrite(A, {0x34, 0x02}));
    link.Send(TargetWrite(A, {0x94}));
    link.Send(TargetWrite(A, {0xAA, 0x01, 0x00, 0x00}));
    link.Send(TargetWriteRead(A, {0x34}, 2));
    keep(0, 2);
    link.Send(BlockWrite({0x32, 0x01, 0x00, 0x00}, Sequence(0x01, 54)));
    link.Send(BlockWrite({0x32, 0x01, 0x00, 0x36}, Sequence(0x80, 118)));
    link.Send(BlockRead({0x32, 0x01, 0x00, 0x00}, 55, 55), 9);
    keep(9, 55);
    link.Send(BlockRead({0x32, 0x01, 0x00, 0x36}, 119, 119), 9);
    keep(9, 119);
  } else {
    // Page erase without an answer, block write and read, the USR trademark, the
    // encryption mark, the restart.
    link.Send(TargetWrite(A, {0xAA, 0x60, 0x00}), 0, false);
    link.Send(BlockWrite({0x32, 0x60, 0x00}, Sequence(0x20, 54)));
    link.Send(BlockRead({0x32, 0x60, 0x00}, 54, 54), 10);
    keep(10, 54);
    for (const Bytes& p : Trademark(0x32, 0x5F80, Sequence(0x00, 19))) link.Send(p);
    link.Send(TargetWrite(A, {0x74, 0x18}));
    link.Send(TargetWrite(A, {0x33, 0x00, 0x00, 0x00}));
    link.Send(TargetWrite(A, {0x74, 0x08}));
    link.Send(BlockRead({0x33, 0x00, 0x00}, 4, 4), 10);
    keep(10, 4);
    link.Send(TargetWrite(A, {0xB5}));
  }
  // A key frame to the general-call address, the key receiver's default.
  Bytes key = {0x09, 0x80, 0xCC, 0xAE, 0x03, 0x00, 0x55, 0x0C, 0x33};
  link.Send(key);
  keep(0, 2);
  out.memories = Memories();
  out.bus = Normalised(bsim::segments());
  out.keys = bsim_key_count();
  return out;
}

TEST_F(I2cAdapterTest, SamePacketsGiveTheSameChipsAnswersAndBusAsTheSimulatedAdapter) {
  for (const Chips& chips : {Chips{}, Chips{BSIM_TARGET_LZ740, "PM25LV010"}}) {
    SCOPED_TRACE(chips.target);
    SimLink sim;
    const Outcome expected = RunEngineSequence(sim, chips);
    Start();
    const Outcome got = RunEngineSequence(*link, chips);
    EXPECT_EQ(got.answers, expected.answers);
    EXPECT_TRUE(got.memories == expected.memories);
    EXPECT_EQ(got.bus, expected.bus);
    EXPECT_EQ(got.keys, 1u);
    EXPECT_TRUE(os->said.empty()) << AllSaid();
  }
}

// ---------------------------------------------------------------------------------------
// Failures: what the program sees

TEST_F(I2cAdapterTest, ALengthLimitPassesSmallBlocksAndRefusesLargeOnesWithTheFix) {
  Configure({BSIM_TARGET_LZ740, "PM25LV010"});
  os->device.maxLength = 60;
  link->Send(kCheck);
  // 54-byte blocks: 58 bytes written, 55 read.
  link->Send(BlockWrite({0x32, 0x00, 0x00, 0x00}, Sequence(0x01, 54)));
  EXPECT_EQ(link->Send(BlockRead({0x32, 0x00, 0x00, 0x00}, 55, 55), 9), 64);
  EXPECT_EQ(link->Answer(10, 54), Sequence(0x01, 54));
  EXPECT_TRUE(os->said.empty()) << AllSaid();

  // 118-byte blocks: the write is refused when the next start sends it; that packet gets
  // no answer. The read is refused at once: its answer is not given, the transfer buffer
  // keeps the packet's own bytes where the data would be.
  link->Send(BlockWrite({0x32, 0x00, 0x40, 0x00}, Sequence(0x80, 118)));
  const Bytes read = BlockRead({0x32, 0x00, 0x40, 0x00}, 119, 119);
  EXPECT_EQ(link->Send(read, 9), 0);
  EXPECT_EQ(link->Answer(9, read.size() - 9), Bytes(read.begin() + 9, read.end()));
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x4000, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(link->Send(read, 9), 0);
  ASSERT_EQ(os->said.size(), 1u) << AllSaid();
  for (const char* part :
       {"/dev/i2c-7", "refused a transfer of 122 bytes", "Operation not supported",
        "54-byte blocks", "\"Buffer128\" off", "without --buffer128"})
    EXPECT_NE(os->said[0].find(part), std::string::npos) << part << "\n" << os->said[0];
}

TEST_F(I2cAdapterTest, ALengthLimitRefusingTheTrademarkSaysHowToSkipIt) {
  os->device.maxLength = 60;
  const Bytes block = Sequence(0x00, 63);
  for (const Bytes& p : Trademark(0x33, 0xFFC0, block)) link->Send(p);
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 0);
  ASSERT_EQ(os->said.size(), 1u) << AllSaid();
  EXPECT_NE(os->said[0].find("refused a transfer of 66 bytes"), std::string::npos);
  EXPECT_NE(os->said[0].find("several packets"), std::string::npos);
  EXPECT_NE(os->said[0].find("--no-detect"), std::string::npos);
}

TEST_F(I2cAdapterTest, ATargetThatDoesNotAcknowledgeGetsNoAnswerAndOneMessage) {
  Configure({BSIM_TARGET_NONE});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 0);
  EXPECT_EQ(link->Send(BlockRead({0x32, 0x00, 0x00}, 4, 4), 10), 0);
  EXPECT_EQ(link->Answer(10, 4), (Bytes{0xCC, 0xAE, 0x01, 0xB5})) << "the packet's own bytes";
  ASSERT_EQ(os->said.size(), 1u) << AllSaid();
  EXPECT_NE(os->said[0].find("no acknowledge from the device at address byte 0xB4 (7-bit "
                             "address 0x5A) on /dev/i2c-7"),
            std::string::npos)
      << os->said[0];
}

TEST_F(I2cAdapterTest, TransfersFailingFromTheNthOnFailEveryPacketFromThereOn) {
  os->device.failFrom = 3;
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x0000, Sequence(0x40, 8));
  const Bytes read = BlockRead({0x32, 0x00, 0x00}, 8, 8);
  EXPECT_EQ(link->Send(read, 10), 64);
  EXPECT_EQ(link->written, 64);
  EXPECT_EQ(link->Answer(10, 8), Sequence(0x40, 8));
  // Transfer 3 is the next read's write half: no answer, the data never arrive.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(link->Send(read, 10), 0);
    EXPECT_EQ(link->written, 0);
    EXPECT_EQ(link->Answer(10, read.size() - 10), Bytes(read.begin() + 10, read.end()));
  }
  // A packet whose answer the program does not read (the page erase): WriteData says it.
  link->Send({0x0A, 0x00, 0xCC, 0xAE, 0x04, A, 0xAA, 0x60, 0x00, 0x33}, 0, false);
  EXPECT_EQ(link->written, 0);
  ASSERT_EQ(os->said.size(), 1u) << AllSaid();
  EXPECT_NE(os->said[0].find("a transfer on /dev/i2c-7 (\"CP2112 SMBus Bridge on hidraw0\") "
                             "failed: Input/output error"),
            std::string::npos)
      << os->said[0];
}

TEST_F(I2cAdapterTest, AnAdapterThatIsGoneIsClosedAndTheNextCheckOpensItAgain) {
  os->device.goneFrom = 2;
  link->Send(kCheck);
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 64);
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 0);
  EXPECT_EQ(os->openNow, 0);
  EXPECT_EQ(Said("is gone (unplugged?)"), 1) << AllSaid();
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 0) << "only the check reopens";
  os->device.goneFrom = 0;
  EXPECT_EQ(link->Send(kCheck), 64);
  EXPECT_EQ(os->opens, 2);
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 64);
}

TEST_F(I2cAdapterTest, AnUnpluggedAdapterFailsTheCheckUntilItIsBack) {
  EXPECT_EQ(link->Send(kCheck), 64);
  os->device.unplugged = true;
  EXPECT_EQ(link->Send(kCheck), 0);
  EXPECT_EQ(os->openNow, 0);
  EXPECT_EQ(Said("cannot open /dev/i2c-7"), 1) << AllSaid();
  EXPECT_EQ(Said("Is the adapter plugged in?"), 1) << AllSaid();
  os->device.unplugged = false;
  EXPECT_EQ(link->Send(kCheck), 64);
  EXPECT_EQ(link->Send(TargetWrite(A, {0x74, 0x08})), 64);
  EXPECT_EQ(os->opens, 2);
}

TEST_F(I2cAdapterTest, BytesThatContinueNoTransactionReachNoDevice) {
  EXPECT_EQ(link->Send({0x06, 0x80, 0xAE, 0x02, 0x01, 0x02}), 0);
  EXPECT_EQ(bsim_record_count(), 0u);
  EXPECT_TRUE(os->transfers.empty());
  EXPECT_EQ(Said("not open"), 1) << AllSaid();
}

// ---------------------------------------------------------------------------------------
// The library as the program loads it: key frames through its two exports, and nothing
// else exported.

TEST(I2cAdapterLibrary, KeyFramesThroughWriteDataAndReadData) {
  FakeTree tree;
  tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
  ::setenv("BURNIX_FAKE_I2C_ROOT", tree.root().c_str(), 1);
  ::unsetenv("BURNIX_I2C_DEVICE");
  Configure({});
  void* library = ::dlopen(I2C_FAKE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Routine = int32_t (*)(int32_t, uint8_t*, int32_t, int32_t);
  auto write = reinterpret_cast<Routine>(::dlsym(library, "WriteData"));
  auto read = reinterpret_cast<Routine>(::dlsym(library, "ReadData"));
  ASSERT_NE(write, nullptr);
  ASSERT_NE(read, nullptr);

  // The key frame: length 9, answer wanted, start, three bytes, stop; the rest of the
  // 64 bytes is not set by the program.
  std::array<uint8_t, 64> packet;
  packet.fill(0xA5);
  for (uint8_t key : {0, 35}) {
    const uint8_t frame[] = {0x09, 0x80, 0xCC, 0xAE, 0x03, 0x00, 0x55, key, 0x33};
    std::copy(std::begin(frame), std::end(frame), packet.begin());
    EXPECT_EQ(write(3, packet.data(), 64, -1), 64);
    EXPECT_EQ(read(2, packet.data(), 64, -1), 64);
    EXPECT_EQ(packet[1], 0x00);
  }
  const auto frames = bsim::keys();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].address, 0x00);
  EXPECT_EQ(frames[0].command, 0x55);
  EXPECT_EQ(frames[0].key, 0);
  EXPECT_EQ(frames[1].key, 35);
  EXPECT_EQ(bsim::transactions(), (std::vector<std::string>{"S 00+ 55+ 00+ P", "S 00+ 55+ 23+ P"}));
  ::dlclose(library);
  ::unsetenv("BURNIX_FAKE_I2C_ROOT");
}

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  const std::string command = std::string(I2C_NM) + " -D --defined-only '" + library + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  std::set<std::string> names;
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    if (name.empty()) name = type, type = address;
    names.insert(name);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return names;
}

TEST(I2cAdapterLibrary, ExportsItsTwoRoutinesTheClockCountAndTheMessageExport) {
  for (const char* library : {I2C_LIBRARY, I2C_FAKE_LIBRARY}) {
    EXPECT_EQ(DefinedDynamicSymbols(library),
              (std::set<std::string>{"ReadData", "SetAdapterMessageRoutine", "SetIicClockCount",
                                     "WriteData"}))
        << library;
  }
}

std::vector<std::string> g_programMessages;

void ProgramMessage(const char* text) {
  g_programMessages.emplace_back(text);
}

TEST(I2cAdapterLibrary, ItsMessagesReachTheProgramsRoutineWhileOneIsSet) {
  FakeTree tree;  // no adapter at all: the library says why on the first check
  ::setenv("BURNIX_FAKE_I2C_ROOT", tree.root().c_str(), 1);
  ::unsetenv("BURNIX_I2C_DEVICE");
  Configure({});
  void* library = ::dlopen(I2C_FAKE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  using Routine = int32_t (*)(int32_t, uint8_t*, int32_t, int32_t);
  using Setter = void (*)(void (*)(const char*));
  auto write = reinterpret_cast<Routine>(::dlsym(library, "WriteData"));
  auto set = reinterpret_cast<Setter>(::dlsym(library, "SetAdapterMessageRoutine"));
  ASSERT_NE(write, nullptr);
  ASSERT_NE(set, nullptr);

  g_programMessages.clear();
  set(&ProgramMessage);
  std::array<uint8_t, 64> packet;
  packet.fill(0x11);
  std::copy(std::begin(kCheck), std::end(kCheck), packet.begin());
  EXPECT_EQ(write(3, packet.data(), 64, -1), 0);
  EXPECT_EQ(write(3, packet.data(), 64, -1), 0);
  ASSERT_EQ(g_programMessages.size(), 1u) << "once per cause";
  EXPECT_EQ(g_programMessages[0].rfind("libEasyUSB: no I2C adapter is listed", 0), 0u)
      << g_programMessages[0];

  // Taken back: a new cause (two bridges now) is said on standard error only.
  set(nullptr);
  tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
  tree.Adapter(9, "MCP2221 usb-i2c bridge", true);
  EXPECT_EQ(write(3, packet.data(), 64, -1), 0);
  EXPECT_EQ(g_programMessages.size(), 1u);
  ::dlclose(library);
  ::unsetenv("BURNIX_FAKE_I2C_ROOT");
}

}  // namespace
}  // namespace i2cadapter
