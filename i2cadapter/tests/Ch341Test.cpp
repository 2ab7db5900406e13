// The CH341A back-end of the I2C adapter library on the tests' stand-in for libusb, whose
// CH341A carries the chip's I2C stream commands onto the simulated bus: the packets the
// program sends against the simulated adapter's answers, chips and bus record; the stream
// the chip gets; the device's life from open to give-back; and every way it can fail.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Adapter.h"
#include "Ch341.h"
#include "DeviceChoice.h"
#include "FakeOs.h"
#include "FakeTree.h"
#include "burnix_sim.h"
#include "fake_libusb.h"

namespace i2cadapter {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::FakeTree;

constexpr uint8_t A = 0xB4;

Bytes Sequence(uint8_t first, size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i * 3);
  return out;
}

// ---- Packets as the program lays them out (filler 0x11 after them) ----

Bytes Write(uint8_t address, const Bytes& bytes, uint8_t reply = 0x80) {
  Bytes p = {static_cast<uint8_t>(bytes.size() + 7), reply,  0xCC, 0xAE,
             static_cast<uint8_t>(bytes.size() + 1), address};
  p.insert(p.end(), bytes.begin(), bytes.end());
  p.push_back(0x33);
  return p;
}

Bytes WriteRead(const Bytes& bytes, uint8_t k) {
  Bytes p = {static_cast<uint8_t>(bytes.size() + 14), k, 0xCC, 0xAE,
             static_cast<uint8_t>(bytes.size() + 1),  A};
  p.insert(p.end(), bytes.begin(), bytes.end());
  for (uint8_t b : {0x33, 0xCC, 0xAE, 0x01, A | 1, 0xFF}) p.push_back(b);
  p.push_back(k);
  p.push_back(0x33);
  return p;
}

// Length counts one byte less than laid out: the stop is not part of the packet.
Bytes BlockWrite(const Bytes& header, const Bytes& data) {
  Bytes p = {0, 0x80, 0xCC, 0xAE, static_cast<uint8_t>(header.size() + data.size() + 1), A};
  p.insert(p.end(), header.begin(), header.end());
  p.insert(p.end(), data.begin(), data.end());
  p.push_back(0x33);
  p[0] = static_cast<uint8_t>(p.size() - 1);
  return p;
}

const Bytes kCheck = {0x03, 0x04, 0x77};
const Bytes kProbe = {0x09, 0x84, 0xCC, 0xAE, 0x01, A | 1, 0xFF, 0x02, 0x33};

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

void ConfigureChips(int target, const char* part = nullptr, uint32_t faults = 0) {
  BsimConfig c;
  bsim_config_defaults(&c);
  c.target = target;
  c.part = part;
  c.busy_ms = 0;
  c.faults = faults;
  ASSERT_EQ(bsim_configure(&c), 0) << bsim_last_error();
}

FakeUsbStats Stats() {
  FakeUsbStats s;
  fakeusb_stats(&s);
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One way to the bus: the simulated adapter's routines or the library's.
struct Link {
  virtual ~Link() = default;
  virtual int32_t Write(uint8_t* packet) = 0;
  virtual int32_t Read(uint8_t* answer) = 0;

  // Lays the packet out over filler, sends it and (unless told not to) reads the answer
  // to `at`. ReadData's result; WriteData's is kept in `written`.
  int32_t Send(const Bytes& packet, size_t at = 0, bool read = true) {
    buffer.fill(0x11);
    std::copy(packet.begin(), packet.end(), buffer.begin());
    written = Write(buffer.data());
    return read ? Read(buffer.data() + at) : 0;
  }
  std::array<uint8_t, 300> buffer{};
  int32_t written = 0;
};

struct SimLink : Link {
  int32_t Write(uint8_t* packet) override { return bsim_usb_write(packet, 64); }
  int32_t Read(uint8_t* answer) override { return bsim_usb_read(answer, 64); }
};

struct AdapterLink : Link {
  explicit AdapterLink(Adapter& a) : adapter(a) {}
  int32_t Write(uint8_t* packet) override { return adapter.WriteData(packet); }
  int32_t Read(uint8_t* answer) override { return adapter.ReadData(answer, 64); }
  Adapter& adapter;
};

class Ch341Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigureChips(BSIM_TARGET_RV310);
    fakeusb_setup("3-7", "");
    os = std::make_unique<FakeOs>(tree.root());
    os->libusbFile = FAKE_LIBUSB_FILE;
    Start();
  }
  void TearDown() override { Unload(); }

  // A fresh library, as after loading it.
  void Start() {
    link.reset();
    adapter = std::make_unique<Adapter>(*os);
    link = std::make_unique<AdapterLink>(*adapter);
  }
  void Unload() {
    link.reset();
    adapter.reset();
  }
  void Setup(const char* devices, const char* faults) {
    Unload();
    fakeusb_setup(devices, faults);
    os->said.clear();
    Start();
  }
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
  std::unique_ptr<AdapterLink> link;
};

// ---------------------------------------------------------------------------------------
// The same packets through the simulated adapter and the CH341A

struct Outcome {
  std::vector<Bytes> answers;  // each packet's results and the answer's bytes
  std::vector<Bytes> memories;
  std::string record;
  size_t keys = 0;
};

Outcome RunSequence(Link& link, int target, const char* part, uint32_t faults) {
  ConfigureChips(target, part, faults);
  Outcome out;
  const bool lz = target == BSIM_TARGET_LZ740;
  auto send = [&](const Bytes& packet, size_t at = 0, size_t count = 64, bool read = true) {
    const int32_t r = link.Send(packet, at, read);
    Bytes got = {static_cast<uint8_t>(link.written), static_cast<uint8_t>(r)};
    got.insert(got.end(), link.buffer.begin() + static_cast<long>(at),
               link.buffer.begin() + static_cast<long>(at + count));
    out.answers.push_back(got);
  };
  send(kCheck);
  send(kProbe);
  send(Write(A, {0x74, 0x08}));
  send(WriteRead({0x34}, 2));
  const Bytes header = lz ? Bytes{0x32, 0x01, 0x02, 0x00} : Bytes{0x33, 0x10, 0x00};
  // A 54-byte block left open, then a block read that starts inside it.
  send(BlockWrite(header, Sequence(0x21, 54)));
  Bytes read = WriteRead(header, 55);
  send(read, 9, 64 + 9);
  // The 118-byte block of the larger buffer, read back longer than 64.
  send(BlockWrite(header, Sequence(0x05, 118)));
  send(WriteRead(header, 119), 9, 119);
  for (const Bytes& p : Trademark(0x32, 0x5F80, Sequence(0x40, 19))) send(p);
  // The page erase, whose answer the program does not read.
  send(Write(A, {0xAA, 0x04, 0x00}, 0x00), 0, 64, false);
  send(Write(A, {0x94}));
  // A key frame, and bytes to nobody.
  send({0x09, 0x80, 0xCC, 0xAE, 0x03, 0x00, 0x55, 0x0C, 0x33});
  send(Write(0x70, {0x01, 0x02}));
  send({0x09, 0x02, 0xCC, 0xAE, 0x01, 0x71, 0xFF, 0x02, 0x33});
  for (int region = 0; region < BSIM_REGION_COUNT; ++region)
    out.memories.push_back(bsim::mem(region, 0, bsim_mem_size(region)));
  out.record = bsim::record();
  out.keys = bsim_key_count();
  return out;
}

TEST_F(Ch341Test, TheSamePacketsGiveTheSimulatedAdaptersAnswersChipsAndBus) {
  struct Case {
    const char* title;
    int target;
    const char* part;
    uint32_t faults;
  };
  const Case cases[] = {
      {"RV310", BSIM_TARGET_RV310, nullptr, 0},
      {"LZ740 with its bank byte and dummy byte", BSIM_TARGET_LZ740, "PM25LV010", 0},
      {"a target that acknowledges nothing", BSIM_TARGET_RV310, nullptr, BSIM_FAULT_TARGET_NO_ACK},
      {"nobody at the ISP address", BSIM_TARGET_NONE, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SimLink sim;
    const Outcome expected = RunSequence(sim, c.target, c.part, c.faults);
    const Outcome got = RunSequence(*link, c.target, c.part, c.faults);
    ASSERT_EQ(got.answers.size(), expected.answers.size());
    for (size_t i = 0; i < got.answers.size(); ++i)
      EXPECT_EQ(got.answers[i], expected.answers[i]) << "packet " << i;
    EXPECT_TRUE(got.memories == expected.memories) << "the chips differ";
    EXPECT_EQ(got.record, expected.record);
    EXPECT_EQ(got.keys, expected.keys);
    EXPECT_EQ(Stats().decode_errors, 0u) << fakeusb_last_error();
  }
  // The one device was opened once and kept.
  EXPECT_EQ(Stats().opens, 1u);
  EXPECT_EQ(Stats().claimed, 1);
  // Nobody answered at 0x70 and, under the fault, at the ISP address: said once each.
  EXPECT_EQ(Said("no acknowledge from the device at address byte 0x70"), 1) << AllSaid();
  EXPECT_EQ(Said("no acknowledge from the device at address byte 0xB4 (7-bit address 0x5A) on "
                 "the CH341A ch341:3-7"),
            1)
      << AllSaid();
}

// ---------------------------------------------------------------------------------------
// The stream the chip gets

TEST_F(Ch341Test, ATransactionIsOneTransferOutAndOneIn) {
  EXPECT_EQ(link->Send(kCheck), 64);
  EXPECT_EQ(Stats().out_transfers, 0u) << "the check opens the device and sends nothing";
  link->Send(Write(A, {0x74, 0x08}));
  link->Send(Write(A, {0xB5}));
  // The clock goes with the first packet only; every byte written asks for its
  // acknowledge; the commands end with 00.
  EXPECT_EQ(Lines(fakeusb_out_log()), (std::vector<std::string>{"AA 61 74 80 B4 80 74 80 08 75 00",
                                                                "AA 74 80 B4 80 B5 75 00"}));
  EXPECT_EQ(Stats().out_transfers, 2u);
  EXPECT_EQ(Stats().in_transfers, 2u);
  EXPECT_EQ(Stats().speed, 1);
}

TEST_F(Ch341Test, LongScriptsAreSplitIntoTheChipsPackets) {
  // A block read of 55: the reads fill the first packet's 32 answers, the rest follow in
  // the second packet, the last one not acknowledged.
  link->Send(Write(A, {0x74, 0x08}));
  link->Send(WriteRead({0x33, 0x10, 0x00}, 55), 10);
  const std::vector<std::string> out = Lines(fakeusb_out_log());
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1],
            "AA 74 80 B4 80 33 80 10 80 00 75 74 80 B5 DB 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 AA DB C0 75 00");
  EXPECT_EQ(Stats().in_transfers, 2u) << "a full packet of answers and the rest: one transfer";

  // A 118-byte block write: 122 bytes with their acknowledges, 15 to a packet.
  const uint64_t before = Stats().in_transfers;
  link->Send(BlockWrite({0x33, 0x10, 0x00}, Sequence(0x05, 118)));
  const std::vector<std::string> all = Lines(fakeusb_out_log());
  std::istringstream bytes(all.back());
  std::vector<std::string> stream;
  for (std::string b; bytes >> b;) stream.push_back(b);
  ASSERT_GT(stream.size(), 32u * 8);
  for (size_t at = 0; at < stream.size(); at += 32) EXPECT_EQ(stream[at], "AA") << at;
  EXPECT_EQ(stream.size(), 8u * 32 + 6) << "whole packets, then the last one";
  EXPECT_EQ(Stats().in_transfers - before, 9u) << "one packet of answers after another";
  EXPECT_EQ(Stats().out_transfers, 3u);
  EXPECT_EQ(Stats().decode_errors, 0u) << fakeusb_last_error();
}

TEST(Ch341Speed, TheFastestClockNotAboveTheOneTheCountStandsFor) {
  // 100 MHz / count: 1000 turns (the CLK bar at 100) is 100 kHz.
  const std::pair<uint16_t, int> cases[] = {
      {0, 3},   {100, 3},  {133, 3},  {134, 2},  {198, 2},  {250, 2},  {251, 1},
      {600, 1}, {1000, 1}, {1001, 0}, {1050, 0}, {5000, 0}, {6000, 0}, {65535, 0},
  };
  for (const auto& [count, speed] : cases)
    EXPECT_EQ(ch341::SpeedForClockCount(count), speed) << count;
}

TEST_F(Ch341Test, TheClockFollowsTheCountFromTheNextPacketOn) {
  adapter->SetClockCount(0);
  link->Send(Write(A, {0x74, 0x08}));
  adapter->SetClockCount(600);
  link->Send(Write(A, {0x74, 0x08}));
  adapter->SetClockCount(610);  // the same clock: nothing to send
  link->Send(Write(A, {0x74, 0x08}));
  adapter->SetClockCount(6000);
  link->Send(Write(A, {0x74, 0x08}));
  const std::vector<std::string> out = Lines(fakeusb_out_log());
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].substr(0, 5), "AA 63");
  EXPECT_EQ(out[1].substr(0, 5), "AA 61");
  EXPECT_EQ(out[2].substr(0, 5), "AA 74");
  EXPECT_EQ(out[3].substr(0, 5), "AA 60");
  EXPECT_EQ(Stats().speed_sets, 3u);
  EXPECT_EQ(Stats().speed, 0);
}

// ---------------------------------------------------------------------------------------
// The device's life

TEST_F(Ch341Test, TheDeviceIsOpenedOnceAndGivenBackWhenTheLibraryGoes) {
  Setup("3-7", "driver");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(link->Send(Write(A, {0x74, 0x08})), 64);
  EXPECT_EQ(Stats().opens, 1u);
  EXPECT_EQ(Stats().detaches, 1u) << "the kernel driver gives way";
  EXPECT_EQ(Stats().claimed, 1);
  // A block write leaves its transaction open; the stop goes out before the device goes.
  link->Send(BlockWrite({0x33, 0x10, 0x00}, Sequence(0x05, 54)));
  const auto EndsWithStop = [] {
    const std::string last = bsim::transactions().back();
    return last.size() >= 2 && last.compare(last.size() - 2, 2, " P") == 0;
  };
  EXPECT_FALSE(EndsWithStop()) << "still open";
  Unload();
  EXPECT_TRUE(EndsWithStop());
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x1000, 54), Sequence(0x05, 54));
  const FakeUsbStats s = Stats();
  EXPECT_EQ(s.claimed, 0);
  EXPECT_EQ(s.releases, 1u);
  EXPECT_EQ(s.attaches, 1u) << "the kernel driver is bound again";
  EXPECT_EQ(s.driver_bound, 1);
  EXPECT_EQ(s.handles, 0);
  EXPECT_EQ(s.contexts, 0);
  EXPECT_EQ(Said(""), 0) << AllSaid();
}

struct UnusableCase {
  const char* title;
  const char* variable;  // BURNIX_I2C_DEVICE, or null
  const char* devices;   // the stand-in's CH341A devices
  const char* faults;
  bool libusb;  // the stand-in can be loaded
  std::vector<std::string> says;
};

class Ch341UnusableTest : public Ch341Test, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(Ch341UnusableTest, LeavesTheCheckUnansweredAndSaysWhyOnce) {
  const UnusableCase& c = GetParam();
  Unload();
  fakeusb_setup(c.devices, c.faults);
  if (c.variable) os->env[kDeviceVariable] = c.variable;
  if (!c.libusb) {
    os = std::make_unique<FakeOs>(tree.root());
    if (c.variable) os->env[kDeviceVariable] = c.variable;
  }
  Start();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(link->Send(kCheck), 0);
    EXPECT_EQ(Bytes(link->buffer.begin(), link->buffer.begin() + 4),
              (Bytes{0x03, 0x04, 0x77, 0x11}))
        << "untouched";
  }
  ASSERT_EQ(os->said.size(), 1u) << AllSaid();
  for (const std::string& part : c.says)
    EXPECT_NE(os->said[0].find(part), std::string::npos) << part << "\n" << os->said[0];
  EXPECT_EQ(os->said[0].rfind("libEasyUSB: ", 0), 0u);
  EXPECT_EQ(link->Send(Write(A, {0x74, 0x08})), 0);
  EXPECT_EQ(bsim_record_count(), 0u);
  EXPECT_EQ(Stats().claimed, 0);
  EXPECT_EQ(Stats().handles, 0);
  EXPECT_EQ(Stats().contexts, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ch341UnusableTest,
    ::testing::Values(
        UnusableCase{"NoPermission",
                     nullptr,
                     "3-7",
                     "denied",
                     true,
                     {"no permission to open the CH341A ch341:3-7 (/dev/bus/usb/003/007)",
                      "group \"plugdev\"", "60-burnix.rules", "sudo burnix-cli install-driver",
                      "usermod -aG plugdev"}},
        UnusableCase{"ClaimedByAnotherProgram",
                     "ch341:3-7",
                     "3-7",
                     "busy",
                     true,
                     {"the CH341A ch341:3-7 (/dev/bus/usb/003/007) is claimed by another "
                      "program"}},
        UnusableCase{"NamedButNotThere",
                     "ch341:3-9",
                     "3-7",
                     "",
                     true,
                     {"no CH341A at ch341:3-9 (bus 3, address 9): is it plugged in?",
                      "burnix-cli list-adapters"}},
        UnusableCase{"NamedPlaceHoldsAnotherDevice",
                     "ch341:1-2",
                     "3-7",
                     "",
                     true,
                     {"the USB device at ch341:1-2 is not a CH341A"}},
        UnusableCase{"NotAPlace",
                     "ch341:three",
                     "3-7",
                     "",
                     true,
                     {"BURNIX_I2C_DEVICE=ch341:three does not name a CH341A", "ch341:BUS-ADDRESS"}},
        UnusableCase{
            "NoLibusb", "ch341:3-7", "3-7", "", false, {"libusb-1.0", "apt install libusb-1.0-0"}}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(Ch341Test, UnpluggedMidRunNothingIsAnsweredAfterAndOnlyTheCheckLooksAgain) {
  os->env[kDeviceVariable] = "ch341:3-7";
  Setup("3-7", "unplug-from=3");
  EXPECT_EQ(link->Send(kCheck), 64);
  EXPECT_EQ(link->Send(Write(A, {0x74, 0x08})), 64);
  EXPECT_EQ(link->Send(Write(A, {0xB5})), 64);
  // The third transfer finds the chip gone.
  link->buffer.fill(0x11);
  EXPECT_EQ(link->Send(WriteRead({0x34}, 2)), 0);
  EXPECT_EQ(link->buffer[1], 0x02) << "no answer: the buffer is left as it was";
  EXPECT_EQ(Said("adapter unplugged: the CH341A ch341:3-7 went away."), 1) << AllSaid();
  EXPECT_EQ(Stats().claimed, 0) << "given back at once";
  const uint64_t transfers = Stats().out_transfers + Stats().in_transfers;
  EXPECT_EQ(link->Send(Write(A, {0x74, 0x08})), 0);
  EXPECT_EQ(Stats().out_transfers + Stats().in_transfers, transfers) << "no new attempt";
  // The adapter check looks for it again; it is not there.
  EXPECT_EQ(link->Send(kCheck), 0);
  EXPECT_EQ(Said("no CH341A at ch341:3-7"), 1) << AllSaid();
  EXPECT_EQ(os->said.size(), 2u) << AllSaid();
}

TEST_F(Ch341Test, AChipThatStopsAnsweringTimesOutWithinItsBound) {
  Setup("3-7", "hang-from=2");
  EXPECT_EQ(link->Send(Write(A, {0x74, 0x08})), 64);
  EXPECT_EQ(link->Send(WriteRead({0x34}, 2)), 0);
  EXPECT_GE(Stats().timeouts, 1u);
  EXPECT_EQ(Said("the CH341A ch341:3-7 did not answer within 500 ms"), 1) << AllSaid();
  EXPECT_EQ(Stats().claimed, 0);
  // Every transfer the library made had a time-out of its own, none above 500 ms.
  EXPECT_EQ(Stats().untimed_transfers, 0u);
  EXPECT_LE(Stats().max_timeout_ms, 500u);
  const uint64_t transfers = Stats().out_transfers;
  EXPECT_EQ(link->Send(Write(A, {0x74, 0x08})), 0);
  EXPECT_EQ(Stats().out_transfers, transfers) << "a hung chip is not waited for again";
}

TEST_F(Ch341Test, AFailingTransferIsNamedByItsCauseNotByTheOneItCancelled) {
  // The first IN of a block write stalls while the OUT still waits for it to be read: the
  // OUT is cancelled, and the message names the stall.
  Setup("3-7", "stall-in-from=2");
  EXPECT_EQ(link->Send(Write(A, {0x74, 0x08})), 64);
  EXPECT_EQ(link->Send(BlockWrite({0x33, 0x10, 0x00}, Sequence(0x05, 54))), 0);
  EXPECT_EQ(Said("failed (endpoint stalled)"), 1) << AllSaid();
  EXPECT_EQ(Said("cancelled"), 0) << AllSaid();
  EXPECT_EQ(Stats().claimed, 0);
}

TEST_F(Ch341Test, TheSimulatedAdaptersSilenceMakesTheChipHangPartWay) {
  // The adapter-silent fault armed for the second block command: that block's exchange
  // times out, the first block is in the chip.
  link->Send(Write(A, {0x74, 0x08}));
  bsim_arm_faults(BSIM_FAULT_ADAPTER_SILENT, 2, 10);
  EXPECT_EQ(link->Send(BlockWrite({0x33, 0x10, 0x00}, Sequence(0x05, 54))), 64);
  EXPECT_EQ(link->Send(BlockWrite({0x33, 0x10, 0x36}, Sequence(0x07, 54))), 0);
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x1000, 54), Sequence(0x05, 54));
  EXPECT_EQ(Said("did not answer"), 1) << AllSaid();
  bsim_set_faults(0);
  bsim_arm_faults(0, 0, 0);
}

TEST_F(Ch341Test, AScanWithReadProbesWritesNothingButAddresses) {
  // Every 7-bit address probed for a read (the last byte not acknowledged), as a bus scan
  // does: the CH341A finds whom the simulated adapter finds, and no byte but an address
  // byte goes out.
  auto scan = [](Link& link) {
    std::vector<int> found;
    for (int a = 0x08; a < 0x78; ++a) {
      const uint8_t address = static_cast<uint8_t>(a << 1 | 1);
      link.Send({0x09, 0x84, 0xCC, 0xAE, 0x01, address, 0xFF, 0x01, 0x33});
      if (link.buffer[1] == 0x00) found.push_back(a);
    }
    return found;
  };
  SimLink sim;
  ConfigureChips(BSIM_TARGET_RV310);
  const std::vector<int> expected = scan(sim);
  const std::string simRecord = bsim::record();
  ConfigureChips(BSIM_TARGET_RV310);
  const uint64_t transfers = Stats().out_transfers + Stats().in_transfers;
  EXPECT_EQ(scan(*link), expected);
  // The 24C16 answers at its eight block addresses, the ISP port at 0x5A.
  EXPECT_EQ(expected, (std::vector<int>{0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x5A}));
  EXPECT_EQ(bsim::record(), simRecord);
  for (const std::string& t : bsim::transactions()) {
    // "S xx+ =yy- P": the address, one byte read and not acknowledged.
    ASSERT_EQ(t.size(), 12u) << t;
    EXPECT_EQ(t[6], '=') << t;
    EXPECT_EQ(t.substr(9), "- P") << t;
  }
  EXPECT_EQ(Stats().out_transfers + Stats().in_transfers - transfers, 2u * 112)
      << "one transfer out and one in per probe";
  EXPECT_EQ(Said(""), 0) << "a probe's silence is its answer: " << AllSaid();
}

// ---------------------------------------------------------------------------------------
// Finding the devices and choosing one

TEST_F(Ch341Test, TheScanListsEveryCh341aWithItsSerial) {
  fakeusb_setup("3-7,1-4:A5B6", "");
  const std::vector<Ch341Info> found = ScanCh341(*os);
  ASSERT_EQ(found.size(), 2u) << "the mouse at 1-2 is no CH341A";
  EXPECT_EQ(Ch341Line(found[0]),
            "ch341:1-4  \"CH341A\" (USB 1a86:5512, bus 1, address 4, serial A5B6)  "
            "USB bridge");
  EXPECT_EQ(Ch341Line(found[1]),
            "ch341:3-7  \"CH341A\" (USB 1a86:5512, bus 3, address 7)  USB bridge");
  EXPECT_EQ(Stats().handles, 0);
  EXPECT_EQ(Stats().contexts, 0);
  EXPECT_EQ(Stats().claims, 0u) << "a scan claims nothing";
}

TEST(Ch341Name, BusAndAddressAsLsusbShowsThem) {
  struct Case {
    const char* name;
    bool valid;
    int bus, address;
  };
  const Case cases[] = {
      {"ch341:3-7", true, 3, 7},         {"ch341:003-012", true, 3, 12},
      {"ch341:255-127", true, 255, 127}, {"ch341:3", false, 0, 0},
      {"ch341:3-", false, 0, 0},         {"ch341:-7", false, 0, 0},
      {"ch341:0-7", false, 0, 0},        {"ch341:3-128", false, 0, 0},
      {"ch341:3-7x", false, 0, 0},       {"ch341:1234-1", false, 0, 0},
      {"/dev/i2c-3", false, 0, 0},
  };
  for (const Case& c : cases) {
    const auto place = ParseCh341Name(c.name);
    EXPECT_EQ(place.has_value(), c.valid) << c.name;
    if (place) {
      EXPECT_EQ(place->bus, c.bus) << c.name;
      EXPECT_EQ(place->address, c.address) << c.name;
    }
  }
  EXPECT_TRUE(IsCh341Name("ch341:anything"));
  EXPECT_FALSE(IsCh341Name("/dev/i2c-3"));
}

TEST(Ch341Choice, TheOneBridgeOfEitherKindOrWhyNot) {
  struct Case {
    const char* title;
    bool kernelBridge;
    std::vector<Ch341Info> ch341s;
    const char* variable;
    const char* device;
    std::vector<std::string> problemHas;
  };
  const std::vector<Case> cases = {
      {"only a CH341A", false, {{3, 7, ""}}, nullptr, "ch341:3-7", {}},
      {"a CH341A and a kernel bridge",
       true,
       {{3, 7, ""}},
       nullptr,
       "",
       {"2 USB I2C bridges found", "/dev/i2c-7  \"CP2112", "ch341:3-7  \"CH341A\"",
        "BURNIX_I2C_DEVICE=/dev/i2c-N or ch341:BUS-ADDRESS", "burnix-cli list-adapters"}},
      {"two CH341A",
       false,
       {{1, 4, "X"}, {3, 7, ""}},
       nullptr,
       "",
       {"2 USB I2C bridges found", "serial X"}},
      {"named CH341A", true, {{3, 7, ""}}, "ch341:1-9", "ch341:1-9", {}},
      {"named kernel adapter beside a CH341A", false, {{3, 7, ""}}, "/dev/i2c-0", "/dev/i2c-0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FakeTree tree;
    tree.Adapter(0, "i915 gmbus dpb", false);
    if (c.kernelBridge) tree.Adapter(7, "CP2112 SMBus Bridge on hidraw0", true);
    FakeOs os(tree.root());
    if (c.variable) os.env[kDeviceVariable] = c.variable;
    const DeviceChoice choice = ChooseDevice(os, ScanAdapters(os), c.ch341s);
    EXPECT_EQ(choice.device, c.device);
    if (IsCh341Name(choice.device)) {
      EXPECT_EQ(choice.name, "CH341A");
    }
    for (const std::string& part : c.problemHas)
      EXPECT_NE(choice.problem.find(part), std::string::npos) << part << "\n" << choice.problem;
  }
}

TEST_F(Ch341Test, WithoutACh341aTheChoiceIsWhatItWas) {
  // libusb there but no CH341A on it: every choice and text as with no libusb at all.
  fakeusb_setup("", "");
  FakeOs bare(tree.root());
  for (int bridges = 0; bridges < 3; ++bridges) {
    if (bridges > 0) tree.Adapter(6 + bridges, "CP2112 SMBus Bridge on hidraw", true);
    const DeviceChoice with = ChooseDevice(*os);
    const DeviceChoice without = ChooseDevice(bare);
    EXPECT_EQ(with.device, without.device);
    EXPECT_EQ(with.problem, without.problem);
    EXPECT_EQ(with.how, without.how);
  }
}

}  // namespace
}  // namespace i2cadapter
