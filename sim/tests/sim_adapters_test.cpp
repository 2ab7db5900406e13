// The two simulated adapters: the parallel port in both wirings (driven bit by bit as
// the port library drives it), the USB packets, and the same transactions through all
// of them giving the same bus record and the same chips.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "sim_test_support.h"

using namespace simtest;

namespace {

constexpr uint8_t A = 0xB4;

Bytes sequence(uint8_t first, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + 7 * i));
  return out;
}

// ---------------------------------------------------------------------------------------
// Parallel port

class LptTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { ASSERT_EQ(configure({.wiring = GetParam()}), 0); }
  LptMaster master{GetParam()};
};

TEST_P(LptTest, IdleLinesAndPresenceSignature) {
  master.sclHigh();
  master.sdaHigh();
  const uint8_t status = DlPortReadPortUchar(0x379);
  EXPECT_EQ(master.readSda(), 1);
  if (GetParam() == BSIM_WIRING_SMART) {
    EXPECT_EQ(status & 0xE8, 0xA8);
  } else {
    EXPECT_EQ(status & 0x80, 0x00);  // SDA high reads 0 in this wiring
  }
  // The master pulls SDA low while SCL is high: the status follows, and the bus saw a
  // start condition; releasing it is the stop.
  master.sdaLow();
  EXPECT_EQ(master.readSda(), 0);
  master.sdaHigh();
  EXPECT_EQ(bsim::record(), "S P\n");

  // An adapter that is not there: no signature, and SDA never answers.
  bsim_set_faults(BSIM_FAULT_ADAPTER_SILENT);
  if (GetParam() == BSIM_WIRING_SMART) {
    EXPECT_NE(DlPortReadPortUchar(0x379) & 0xE8, 0xA8);
  }
  master.start();
  EXPECT_EQ(master.transByte(A), 0xFF);
  bsim_set_faults(0);
}

TEST_P(LptTest, AbsentAddressIsNotAcknowledged) {
  master.start();
  EXPECT_EQ(master.transByte(0xC0), 0xFF);
  EXPECT_EQ(master.polls, 2001);
  master.stop();
  master.start();
  EXPECT_EQ(master.transByte(A), 0x00);
  EXPECT_EQ(master.polls, 1);
  master.stop();
  EXPECT_EQ(bsim::record(), "S C0- P\nS B4+ P\n");
}

TEST_P(LptTest, EepromWriteAndReadBack) {
  // 24C16: address bits 8..10 in the device byte, a repeated start before the read.
  master.write(0xAE, {0x34, 0x10, 0x20, 0x30, 0x40});
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x734, 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(master.restartRead(0xAE, {0x34}, 0xAF, 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(bsim::transactions(),
            (std::vector<std::string>{"S AE+ 34+ 10+ 20+ 30+ 40+ P",
                                      "S AE+ 34+ Sr AF+ =10+ =20+ =30+ =40- P"}));
}

TEST_P(LptTest, Rv310FlashWriteAndReadBack) {
  const Bytes block = sequence(0x03, 128);
  Bytes frame = {0x33, 0x12, 0x00};
  frame.insert(frame.end(), block.begin(), block.end());
  master.write(A, frame);
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x1200, 128), block);
  EXPECT_EQ(master.writeRead(A, {0x33, 0x12, 0x00}, 128), block);

  master.write(A, {0x32, 0x7F, 0xFE, 0x5A, 0xA5});
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0x7FFE, 2), (Bytes{0x5A, 0xA5}));
  EXPECT_EQ(master.writeRead(A, {0x32, 0x7F, 0xFE}, 2), (Bytes{0x5A, 0xA5}));
  EXPECT_EQ(bsim::transactions().back(), "S B5+ =5A+ =A5- P");
}

TEST_P(LptTest, OnlyTheConfiguredBaseAddressReachesTheBus) {
  ASSERT_EQ(configure({.wiring = GetParam(), .base = 0x278}), 0);
  master.write(A, {0x74, 0x08});  // the master drives 0x378
  EXPECT_EQ(bsim_record_count(), 0u);
  LptMaster at278(GetParam(), 0x278);
  at278.write(A, {0x74, 0x08});
  EXPECT_EQ(bsim::record(), "S B4+ 74+ 08+ P\n");
  EXPECT_EQ(DlPortReadPortUchar(0x379), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Wirings, LptTest, ::testing::Values(BSIM_WIRING_SMART, BSIM_WIRING_PLAIN),
                         [](const auto& info) {
                           return info.param == BSIM_WIRING_SMART ? "Smart" : "Plain";
                         });

// ---------------------------------------------------------------------------------------
// USB packets

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(configure({}), 0); }
  void TearDown() override { bsim_set_faults(0); }
  UsbMaster usb;
};

TEST_F(UsbTest, AdapterCheckIsAnsweredUnlessTheAdapterIsSilent) {
  Bytes answer = usb.packet({0x03, 0x04, 0x77});
  EXPECT_NE(Bytes(answer.begin(), answer.begin() + 3), (Bytes{0x03, 0x04, 0x77}));

  bsim_set_faults(BSIM_FAULT_ADAPTER_SILENT);
  answer = usb.packet({0x03, 0x04, 0x77});
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), (Bytes{0x03, 0x04, 0x77, 0x11}));
  // Nothing reaches the bus either.
  usb.write(A, {0x74, 0x08});
  EXPECT_EQ(bsim_record_count(), 0u);
}

TEST_F(UsbTest, PresenceProbeAnswersByteOne) {
  const Bytes probe = {0x09, 0x84, 0xCC, 0xAE, 0x01, A | 1, 0xFF, 0x02, 0x33};
  EXPECT_EQ(usb.packet(probe)[1], 0x00);
  bsim_set_faults(BSIM_FAULT_TARGET_NO_ACK);
  EXPECT_NE(usb.packet(probe)[1], 0x00);
  EXPECT_EQ(bsim::transactions(),
            (std::vector<std::string>{"S B5+ =00+ =00- P", "S B5- =FF+ =FF- P"}));
}

TEST_F(UsbTest, AReadFromADeviceThatDidNotAcknowledgeGetsNoAnswer) {
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x6000, {0xDE, 0xAD});
  const Bytes read = {0x11, 0x02, 0xCC, 0xAE, 0x04,  A,    0x32, 0x60, 0x00,
                      0x33, 0xCC, 0xAE, 0x01, A | 1, 0xFF, 0x02, 0x33};
  const Bytes answer = usb.packet(read);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), (Bytes{0xDE, 0xAD}));
  bsim_set_faults(BSIM_FAULT_TARGET_NO_ACK);
  usb.buffer.fill(0x11);
  std::copy(read.begin(), read.end(), usb.buffer.begin());
  EXPECT_EQ(WriteData(3, usb.buffer.data(), 64, -1), 0);
  EXPECT_EQ(ReadData(2, usb.buffer.data(), 64, -1), 0);
  EXPECT_EQ(Bytes(usb.buffer.begin(), usb.buffer.begin() + read.size()), read)
      << "the buffer is left as it was";
}

TEST_F(UsbTest, FaultsArmedForTheNthBlockSwitchOnPartWay) {
  // The second block command, after its third data byte: the target stops taking bytes.
  bsim_arm_faults(BSIM_FAULT_TARGET_NO_ACK, 2, 3);
  const Bytes first = {0x0C, 0x80, 0xCC, 0xAE, 0x07, A, 0x32, 0x10, 0x00, 0x01, 0x02, 0x03, 0x33};
  EXPECT_EQ(usb.packet(first)[1], 0x00) << "the first block is taken whole";
  const Bytes second = {0x0E, 0x80, 0xCC, 0xAE, 0x09, A,    0x32, 0x10,
                        0x80, 0x11, 0x12, 0x13, 0x14, 0x15, 0x33};
  EXPECT_EQ(usb.packet(second)[1], 0xFF) << "bytes after the third are not acknowledged";
  EXPECT_EQ(bsim_faults(), BSIM_FAULT_TARGET_NO_ACK);
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0x1000, 3), (Bytes{0x01, 0x02, 0x03}));
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0x1080, 5), (Bytes{0x11, 0x12, 0x13, 0xFF, 0xFF}));

  // The adapter going silent during the first block command: that packet gets no answer.
  bsim_set_faults(0);
  bsim_arm_faults(BSIM_FAULT_ADAPTER_SILENT, 1, 0);
  usb.buffer.fill(0x11);
  std::copy(first.begin(), first.end(), usb.buffer.begin());
  WriteData(3, usb.buffer.data(), 64, -1);
  EXPECT_EQ(ReadData(2, usb.buffer.data(), 64, -1), 0);
  EXPECT_EQ(usb.packet({0x03, 0x04, 0x77})[1], 0x04) << "and it stays silent";
}

TEST_F(UsbTest, ReadAnswerStartsWithTheBytesReceived) {
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x6000, {0xDE, 0xAD, 0xBE, 0xEF});
  // The transport's read packet for the RV310's USR area at 0x0000 (bus 0x6000).
  const Bytes answer = usb.packet({0x11, 0x04, 0xCC, 0xAE, 0x04, A, 0x32, 0x60, 0x00, 0x33, 0xCC,
                                   0xAE, 0x01, A | 1, 0xFF, 0x04, 0x33});
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST_F(UsbTest, BlockWriteWithoutStopIsCompleteAndTheNextStartEndsIt) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ740, .part = "AT25F1024"}), 0);
  // Block write with the bank byte and 54 data bytes: Length 64 and the stop token would
  // be byte 64, which is not sent.
  const Bytes data = sequence(0x10, 54);
  usb.buffer.fill(0x11);
  Bytes p = {64, 0x80, 0xCC, 0xAE, 59, A, 0x32, 0x01, 0x02, 0x00};
  p.insert(p.end(), data.begin(), data.end());
  ASSERT_EQ(p.size(), 64u);
  std::copy(p.begin(), p.end(), usb.buffer.begin());
  usb.buffer[64] = 0x33;
  WriteData(3, usb.buffer.data(), 64, -1);
  ReadData(2, usb.buffer.data(), 64, -1);
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x10200, 54), data);

  usb.write(A, {0x74, 0x40});
  const auto lines = bsim::transactions();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" Sr B4+ 74+ 40+ P"), std::string::npos) << lines[0];
  const auto segments = bsim::segments();
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].substr(0, 26), "S B4+ 32+ 01+ 02+ 00+ 10+ ");
  EXPECT_EQ(segments[0].substr(segments[0].size() - 4), " 83+");  // the 54th byte, no stop
  EXPECT_EQ(segments[1], "Sr B4+ 74+ 40+ P");
}

TEST_F(UsbTest, EepromCommitsOnTheNextStartWhenTheStopIsMissing) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_NONE, .eeprom = 64}), 0);
  usb.packet({0x0B, 0x80, 0xCC, 0xAE, 0x06, 0xA0, 0x00, 0x20, 0x01, 0x02, 0x03});
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x20, 3), (Bytes{0xFF, 0xFF, 0xFF}));
  usb.packet({0x03, 0x80, 0xCC});  // a start alone
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x20, 3), (Bytes{0x01, 0x02, 0x03}));
}

TEST_F(UsbTest, LongPacketsOfTheLargerBufferAreHonoured) {
  ASSERT_EQ(configure({.target = BSIM_TARGET_LZ740, .part = "PM25LV010"}), 0);
  // 118 data bytes with the bank byte: Length 128, passed with a length of 64.
  const Bytes data = sequence(0x21, 118);
  std::array<uint8_t, 300> buffer;
  buffer.fill(0x11);
  Bytes p = {128, 0x80, 0xCC, 0xAE, 123, A, 0x32, 0x00, 0x40, 0x00};
  p.insert(p.end(), data.begin(), data.end());
  p.push_back(0x33);
  std::copy(p.begin(), p.end(), buffer.begin());
  WriteData(3, buffer.data(), 64, -1);
  EXPECT_EQ(bsim::mem(BSIM_REGION_SERIAL_FLASH, 0x4000, 118), data);

  // A read of 118 + 1 bytes answers all of them from offset 9 of a 300-byte buffer.
  buffer.fill(0x11);
  const Bytes r = {0x12, 119,  0xCC, 0xAE, 0x05, A,     0x32, 0x00, 0x40,
                   0x00, 0x33, 0xCC, 0xAE, 0x01, A | 1, 0xFF, 119,  0x33};
  std::copy(r.begin(), r.end(), buffer.begin());
  WriteData(3, buffer.data(), 64, -1);
  buffer.fill(0xEE);
  EXPECT_EQ(ReadData(2, buffer.data() + 9, 64, -1), 119);
  EXPECT_EQ(buffer[9], 0x5A);  // the dummy byte
  EXPECT_EQ(Bytes(buffer.begin() + 10, buffer.begin() + 128), data);
  EXPECT_EQ(buffer[128], 0xEE);
}

TEST_F(UsbTest, ContinuationPacketsContinueTheOpenTransaction) {
  // The 19-byte USR trademark: an opening packet without a stop, then chunks of 6, 6,
  // 6 and 1 bytes without start tokens, then the next transaction's start.
  const Bytes block = sequence(0x00, 19);
  usb.packet({0x09, 0x80, 0xCC, 0xAE, 0x04, A, 0x32, 0x5F, 0x80});
  for (size_t at = 0; at < block.size(); at += 6) {
    const size_t k = std::min<size_t>(6, block.size() - at);
    Bytes p = {static_cast<uint8_t>(k + 4), 0x80, 0xAE, static_cast<uint8_t>(k)};
    p.insert(p.end(), block.begin() + static_cast<long>(at),
             block.begin() + static_cast<long>(at + k));
    usb.packet(p);
  }
  usb.write(A, {0x74, 0x08});
  EXPECT_EQ(bsim::mem(BSIM_REGION_DATA_FLASH, 0x5F80, 19), block);
  const auto lines = bsim::transactions();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("S B4+ 32+ 5F+ 80+ 00+ 07+", 0), 0u) << lines[0];

  // A continuation with no transaction open reaches no device.
  bsim_record_clear();
  usb.packet({0x06, 0x80, 0xAE, 0x02, 0x01, 0x02});
  EXPECT_EQ(bsim::record(), "01- 02-\n");
}

TEST_F(UsbTest, TraceFileHoldsEveryPacketAndAnswer) {
  const std::string path = ::testing::TempDir() + "/sim_usb_trace.txt";
  std::remove(path.c_str());
  ASSERT_EQ(configure({.usbTrace = path.c_str()}), 0);
  usb.write(A, {0xB5});
  bsim_set_faults(BSIM_FAULT_ADAPTER_SILENT);
  usb.packet({0x03, 0x04, 0x77});
  bsim_set_faults(0);
  bsim_flush();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  std::string sent = "> 08 80 CC AE 02 B4 B5 33";
  for (int i = 8; i < 64; ++i) sent += " 11";
  EXPECT_EQ(lines[0], sent);
  EXPECT_EQ(lines[1].substr(0, 8), "< 08 00 ");  // every byte acknowledged
  EXPECT_EQ(lines[2].substr(0, 11), "> 03 04 77 ");
  EXPECT_EQ(lines[3], "< (no answer)");
  std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------
// The same transactions on every adapter

struct Outcome {
  std::string record;
  std::vector<Bytes> reads;
  std::vector<Bytes> memories;
};

Outcome runScenario(Master& m) {
  Outcome out;
  const Bytes block = sequence(0x40, 16);
  m.write(A, {0x74, 0x08});
  Bytes frame = {0x33, 0x01, 0x00};
  frame.insert(frame.end(), block.begin(), block.end());
  m.write(A, frame);
  out.reads.push_back(m.writeRead(A, {0x33, 0x01, 0x00}, 16));
  m.write(A, {0xAA, 0x60, 0x00});
  m.write(A, {0x32, 0x60, 0x10, 0x01, 0x02});
  out.reads.push_back(m.writeRead(A, {0x32, 0x60, 0x0F}, 4));
  m.write(A, {0x74, 0x18});
  m.write(A, {0x33, 0x00, 0x00, 0x00});
  m.write(A, {0x74, 0x08});
  out.reads.push_back(m.writeRead(A, {0x33, 0x01, 0x00}, 2));
  out.reads.push_back(m.writeRead(A, {0x34}, 2));
  m.write(0xAE, {0xF8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  out.reads.push_back(m.restartRead(0xAE, {0xF0}, 0xAF, 16));
  m.write(0x00, {0x55, 12});
  m.write(A, {0xB5});
  out.record = bsim::record();
  for (int region : {BSIM_REGION_PROGRAM_FLASH, BSIM_REGION_PROGRAM_INFO, BSIM_REGION_DATA_FLASH,
                     BSIM_REGION_DATA_INFO, BSIM_REGION_EEPROM})
    out.memories.push_back(bsim::mem(region, 0, bsim_mem_size(region)));
  return out;
}

TEST(AdapterEquivalence, SameTransactionsGiveTheSameBusAndChips) {
  std::vector<std::unique_ptr<Master>> masters;
  masters.push_back(std::make_unique<UsbMaster>());
  masters.push_back(std::make_unique<LptMaster>(BSIM_WIRING_SMART));
  masters.push_back(std::make_unique<LptMaster>(BSIM_WIRING_PLAIN));
  std::vector<Outcome> outcomes;
  for (auto& m : masters) {
    ASSERT_EQ(configure({.wiring = std::string(m->name()) == "lpt-plain" ? BSIM_WIRING_PLAIN
                                                                         : BSIM_WIRING_SMART}),
              0);
    outcomes.push_back(runScenario(*m));
    EXPECT_EQ(bsim_key_count(), 1u) << m->name();
  }
  // The reads are what the chips say: the block, the erased page, the encrypted flash,
  // the status, the EEPROM page that wrapped.
  const Outcome& usb = outcomes[0];
  EXPECT_EQ(usb.reads[0], sequence(0x40, 16));
  EXPECT_EQ(usb.reads[1], (Bytes{0xFF, 0x01, 0x02, 0xFF}));
  EXPECT_EQ(usb.reads[2], (Bytes{0x00, 0x00}));
  EXPECT_EQ(usb.reads[3], (Bytes{0x5A, 0x00}));
  EXPECT_EQ(usb.reads[4],
            (Bytes{9, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}));
  for (size_t i = 1; i < outcomes.size(); ++i) {
    SCOPED_TRACE(masters[i]->name());
    EXPECT_EQ(outcomes[i].record, usb.record);
    EXPECT_EQ(outcomes[i].reads, usb.reads);
    EXPECT_TRUE(outcomes[i].memories == usb.memories);
  }
}

// ---------------------------------------------------------------------------------------
// VCD

struct VcdCheck {
  bool headerOk = false;
  int starts = 0;
  int stops = 0;
  int idleStops = 0;  // a rising SDA with SCL high on an idle bus (no device sees it)
  int clockEdges = 0;
  bool timesIncrease = true;
  bool oneChangePerTime = true;
  long long lastChange = -1;  // time of the last line change
  long long lastStamp = -1;   // the file's last time stamp
};

VcdCheck checkVcd(const std::string& path) {
  VcdCheck c;
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.find("$enddefinitions $end");
  const std::string header = text.substr(0, end);
  c.headerOk = end != std::string::npos && header.find("$timescale") != std::string::npos &&
               header.find("$var wire 1 ! scl $end") != std::string::npos &&
               header.find("$var wire 1 \" sda $end") != std::string::npos;
  if (!c.headerOk) return c;
  std::istringstream body(text.substr(end));
  std::string line;
  std::getline(body, line);
  int scl = -1, sda = -1;
  long long last = -1;
  int changesAtTime = 0;
  bool initialValues = false;
  bool open = false;
  while (std::getline(body, line)) {
    if (line == "$dumpvars") initialValues = true;
    if (line == "$end") initialValues = false;
    if (line.empty() || line[0] == '$') continue;
    if (line[0] == '#') {
      const long long t = std::stoll(line.substr(1));
      if (t <= last) c.timesIncrease = false;
      last = t;
      changesAtTime = 0;
      continue;
    }
    const int value = line[0] - '0';
    c.lastChange = last;
    if (++changesAtTime > 1 && !initialValues) c.oneChangePerTime = false;
    if (line[1] == '!') {
      if (scl >= 0 && value != scl) ++c.clockEdges;
      scl = value;
    } else if (line[1] == '"') {
      if (sda >= 0 && value != sda && scl == 1) {
        if (value == 0) {
          ++c.starts;
          open = true;
        } else {
          ++(open ? c.stops : c.idleStops);
          open = false;
        }
      }
      sda = value;
    }
  }
  c.lastStamp = last;
  return c;
}

class VcdTest : public ::testing::TestWithParam<int> {};

TEST_P(VcdTest, RecordingIsAValidVcdWithCleanDataChanges) {
  const std::string path =
      ::testing::TempDir() + "/sim_lines_" + std::to_string(GetParam()) + ".vcd";
  ASSERT_EQ(configure({.wiring = GetParam(), .vcd = path.c_str()}), 0);
  LptMaster m(GetParam());
  const Outcome outcome = runScenario(m);
  bsim_flush();

  int starts = 0, stops = 0;
  for (size_t i = 0; i < bsim_record_count(); ++i) {
    BsimEvent e;
    bsim_record_get(i, &e);
    starts += e.kind == BSIM_EV_START || e.kind == BSIM_EV_RESTART;
    stops += e.kind == BSIM_EV_STOP;
  }
  const VcdCheck c = checkVcd(path);
  EXPECT_TRUE(c.headerOk);
  EXPECT_TRUE(c.timesIncrease);
  EXPECT_TRUE(c.oneChangePerTime);
  // Every SDA change while SCL is high is one of the start and stop conditions the bus
  // saw, and no others.
  EXPECT_EQ(c.starts, starts);
  EXPECT_EQ(c.stops, stops);
  EXPECT_LE(c.idleStops, 1);  // the port library's first line actions after power-on
  EXPECT_GT(c.clockEdges, 1000);
  // The file ends with a time stamp after the last change, so a decoder sees the lines
  // hold after the last stop condition.
  EXPECT_GT(c.lastStamp, c.lastChange);
  std::remove(path.c_str());
}

TEST_P(VcdTest, RecordingGoesOnAfterAFlushAndEndsWithAClosingStamp) {
  const std::string path =
      ::testing::TempDir() + "/sim_close_" + std::to_string(GetParam()) + ".vcd";
  ASSERT_EQ(configure({.wiring = GetParam(), .vcd = path.c_str()}), 0);
  LptMaster m(GetParam());
  m.write(A, {0x74, 0x08});
  bsim_flush();
  bsim_flush();  // nothing new: no second stamp at the same time
  m.write(A, {0xB5});
  // Configuring again closes the recording.
  ASSERT_EQ(configure({.wiring = GetParam()}), 0);
  const VcdCheck c = checkVcd(path);
  EXPECT_TRUE(c.headerOk);
  EXPECT_TRUE(c.timesIncrease) << "the stamp of the flush lies before the next changes";
  EXPECT_EQ(c.stops, 2);
  EXPECT_GT(c.lastStamp, c.lastChange);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Wirings, VcdTest, ::testing::Values(BSIM_WIRING_SMART, BSIM_WIRING_PLAIN),
                         [](const auto& info) {
                           return info.param == BSIM_WIRING_SMART ? "Smart" : "Plain";
                         });

}  // namespace
