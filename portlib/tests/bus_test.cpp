// The IIC bus over the parallel port, against a recording fake port: exact register
// writes in both wirings, acknowledge polling, presence check, timing formulas, and the
// behaviour without a back-end or without port rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeOs.h"
#include "messages.h"
#include "tarvix.h"
#include "tarvix_internal.h"

namespace {

using tarvix::g_backend;
using tarvix::g_bus;
using tarvix::testing::PortAccess;
using tarvix::testing::ScopedFakeOs;

constexpr uint16_t kBase = 0x378;
constexpr uint16_t kData = kBase, kStatus = kBase + 1, kControl = kBase + 2;

PortAccess W(uint16_t port, uint8_t value) {
  return {'W', port, value};
}
PortAccess R(uint8_t value) {
  return {'R', kStatus, value};
}

std::string Show(const std::vector<PortAccess>& v) {
  std::string s;
  char buf[32];
  for (const PortAccess& a : v) {
    std::snprintf(buf, sizeof buf, "%c%03X=%02X ", a.kind, a.port, a.value);
    s += buf;
  }
  return s;
}

// The register writes that a list of line actions gives, from the wiring table: each
// action changes one bit of its shadow and writes the whole shadow. 'C'/'c' = SCL
// high/low, 'D'/'d' = SDA high/low, 'r' = one status read (value from reads).
struct LineModel {
  explicit LineModel(bool smartWiring) : smart(smartWiring) {}
  bool smart;
  uint8_t data = 0xFF;
  uint8_t control = 0x0F;
  std::vector<PortAccess> out;

  void Run(const std::string& actions, std::vector<uint8_t> reads = {}) {
    size_t next = 0;
    for (char a : actions) {
      switch (a) {
        case 'C':
          if (smart) {
            control |= 0x08;
            out.push_back(W(kControl, control));
          } else {
            data &= 0xFE;
            out.push_back(W(kData, data));
          }
          break;
        case 'c':
          if (smart) {
            control &= 0xF7;
            out.push_back(W(kControl, control));
          } else {
            data |= 0x01;
            out.push_back(W(kData, data));
          }
          break;
        case 'D':
          data &= smart ? 0x7F : 0xFD;
          out.push_back(W(kData, data));
          break;
        case 'd':
          data |= smart ? 0x80 : 0x02;
          out.push_back(W(kData, data));
          break;
        case 'r':
          out.push_back(R(reads.at(next++)));
          break;
        default:
          break;  // spaces for readability
      }
    }
  }
};

// The line actions of a byte out, bit by bit, up to the acknowledge poll.
std::string ByteOutActions(uint8_t value) {
  std::string s = "c ";
  for (int bit = 7; bit >= 0; --bit) s += ((value >> bit) & 1) ? "DCc " : "dCc ";
  return s + "DC";
}

// Status values for SDA high / low in a wiring.
uint8_t SdaStatus(bool smart, bool high) {
  return (high == smart) ? 0x80 : 0x00;
}

class BusTest : public ::testing::TestWithParam<bool> {
 protected:
  ScopedFakeOs fake;
  bool smart() const { return GetParam(); }

  void SetUp() override {
    fake->statusPort = kStatus;
    IicParameters p{};
    p.BasePortAddress = kBase;
    p.ClockDelay = 0;
    p.ProgDelay = 0;
    p.Flags = TARVIX_FLAG_DIRECT_ACCESS | (smart() ? TARVIX_FLAG_SMART_HW : 0);
    ASSERT_EQ(IICParameterConfig(&p), 0);
    fake->ClearRecords();
  }

  // SDA as the device drives it for every read.
  void SdaReads(bool high) { fake->statusValue = SdaStatus(smart(), high); }

  void ExpectAccesses(const LineModel& m) {
    EXPECT_EQ(fake->accesses, m.out)
        << "got      " << Show(fake->accesses) << "\nexpected " << Show(m.out);
  }
};

INSTANTIATE_TEST_SUITE_P(Wirings, BusTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Smart" : "Plain"; });

TEST(BusRegisters, StartAndStopBytesInBothWirings) {
  struct Case {
    bool smart;
    std::vector<PortAccess> start, stop;
  };
  const Case cases[] = {
      {true,
       {W(kControl, 0x0F), W(kData, 0x7F), W(kData, 0xFF), W(kControl, 0x07)},
       {W(kControl, 0x07), W(kData, 0xFF), W(kControl, 0x0F), W(kData, 0x7F)}},
      {false,
       {W(kData, 0xFE), W(kData, 0xFC), W(kData, 0xFE), W(kData, 0xFF)},
       {W(kData, 0xFF), W(kData, 0xFF), W(kData, 0xFE), W(kData, 0xFC)}},
  };
  for (const Case& c : cases) {
    ScopedFakeOs fake;
    IicParameters p{kBase,   0,      0, static_cast<uint16_t>(0x02 | (c.smart ? 0x04 : 0)),
                    nullptr, nullptr};
    ASSERT_EQ(IICParameterConfig(&p), 0);
    IIC_Start();
    EXPECT_EQ(fake->accesses, c.start) << (c.smart ? "smart " : "plain ") << Show(fake->accesses);
    fake->ClearRecords();
    IIC_Stop();
    EXPECT_EQ(fake->accesses, c.stop) << (c.smart ? "smart " : "plain ") << Show(fake->accesses);
  }
}

TEST_P(BusTest, StartStopAndAckSequences) {
  LineModel m{smart()};
  IIC_Start();
  m.Run("CD d c");
  IIC_Ack(0);
  m.Run("d Cc");
  IIC_Ack(1);
  m.Run("D Cc");
  IIC_Ack(0xFF);
  m.Run("D Cc");
  IIC_Stop();
  m.Run("cd C D");
  ExpectAccesses(m);
}

TEST_P(BusTest, ByteOutAcknowledgedMakesOneRead) {
  SdaReads(false);
  EXPECT_EQ(IIC_TransByte(0xA5), 0x00);
  LineModel m{smart()};
  m.Run(ByteOutActions(0xA5) + " r c", {SdaStatus(smart(), false)});
  ExpectAccesses(m);
  EXPECT_EQ(fake->writes, 28u);
  EXPECT_EQ(fake->reads, 1u);
}

TEST_P(BusTest, ByteOutNotAcknowledgedMakes2001Reads) {
  SdaReads(true);
  EXPECT_EQ(IIC_TransByte(0x3C), 0xFF);
  LineModel m{smart()};
  m.Run(ByteOutActions(0x3C) + " " + std::string(2001, 'r') + " c",
        std::vector<uint8_t>(2001, SdaStatus(smart(), true)));
  ExpectAccesses(m);
  EXPECT_EQ(fake->writes, 28u);
  EXPECT_EQ(fake->reads, 2001u);
}

TEST_P(BusTest, LateAcknowledgeStopsThePoll) {
  // SDA goes low at the 2001st read: still acknowledged; at the 500th: 500 reads.
  for (uint32_t lowAt : {500u, 2001u}) {
    fake->ClearRecords();
    SdaReads(true);
    fake->readScript.assign(lowAt - 1, SdaStatus(smart(), true));
    fake->readScript.push_back(SdaStatus(smart(), false));
    EXPECT_EQ(IIC_TransByte(0x00), 0x00) << lowAt;
    EXPECT_EQ(fake->reads, lowAt);
  }
}

TEST_P(BusTest, ByteInShiftsMostSignificantFirst) {
  // Device bits 1,0,1,1,0,0,1,0 -> 0xB2.
  const bool bits[8] = {true, false, true, true, false, false, true, false};
  for (bool b : bits) fake->readScript.push_back(SdaStatus(smart(), b));
  EXPECT_EQ(IIC_RecvByte(), 0xB2);
  LineModel m{smart()};
  std::vector<uint8_t> reads;
  std::string actions = "D ";
  for (bool b : bits) {
    actions += "Crc ";
    reads.push_back(SdaStatus(smart(), b));
  }
  m.Run(actions, reads);
  ExpectAccesses(m);
}

TEST_P(BusTest, GetBytesAcknowledgePattern) {
  struct Case {
    uint16_t count;
    uint8_t more;
    std::string acks;  // 'd' acknowledged, 'D' not
  };
  const Case cases[] = {{3, 0, "ddD"}, {3, 1, "ddd"}, {1, 0, "D"}, {0, 0, ""}, {0, 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " more " << int(c.more));
    tarvix::LoadValues();  // fresh shadows for the model
    IicParameters p{kBase,   0,      0, static_cast<uint16_t>(0x02 | (smart() ? 0x04 : 0)),
                    nullptr, nullptr};
    ASSERT_EQ(IICParameterConfig(&p), 0);
    fake->ClearRecords();
    SdaReads(true);
    uint8_t buffer[4] = {0x11, 0x22, 0x33, 0x44};
    IIC_GetBytes(buffer, c.count, c.more);
    LineModel m{smart()};
    for (char ack : c.acks) {
      m.Run("D CrcCrcCrcCrcCrcCrcCrcCrc", std::vector<uint8_t>(8, SdaStatus(smart(), true)));
      m.Run(std::string(1, ack) + " Cc");
    }
    ExpectAccesses(m);
    for (uint16_t i = 0; i < c.count; ++i) EXPECT_EQ(buffer[i], 0xFF);
    EXPECT_EQ(buffer[c.count], 0x11 * (c.count + 1)) << "nothing past count is written";
  }
}

TEST_P(BusTest, PutBytesSendsEachByteInOrder) {
  SdaReads(false);
  const uint8_t data[] = {0x80, 0x01, 0xFF};
  IIC_PutBytes(data, 3);
  LineModel m{smart()};
  for (uint8_t b : data) m.Run(ByteOutActions(b) + " r c", {SdaStatus(smart(), false)});
  ExpectAccesses(m);
  fake->ClearRecords();
  IIC_PutBytes(data, 0);
  EXPECT_TRUE(fake->accesses.empty());
}

TEST_P(BusTest, NullBuffersDoNothing) {
  IIC_GetBytes(nullptr, 5, 0);
  IIC_PutBytes(nullptr, 5);
  EXPECT_TRUE(fake->accesses.empty());
}

TEST_P(BusTest, RegisterAccessLeavesShadowsAndLineActionsRestoreThem) {
  IIC_Start();  // shadows now hold the start's levels
  const uint8_t data = g_bus.DataShadow, control = g_bus.ControlShadow;
  fake->ClearRecords();
  WriteDataPort(0x00);
  WriteControlPort(0x00);
  fake->readScript = {0x5C};
  EXPECT_EQ(ReadStatusPort(), 0x5C);
  EXPECT_EQ(fake->accesses, (std::vector<PortAccess>{W(kData, 0x00), W(kControl, 0x00), R(0x5C)}));
  EXPECT_EQ(g_bus.DataShadow, data);
  EXPECT_EQ(g_bus.ControlShadow, control);
  // The next SdaHigh writes the shadow with only the SDA bit cleared.
  fake->ClearRecords();
  IIC_Ack(1);
  ASSERT_FALSE(fake->accesses.empty());
  EXPECT_EQ(fake->accesses.front(), W(kData, static_cast<uint8_t>(data & (smart() ? 0x7F : 0xFD))));
}

TEST_P(BusTest, BaseAddressMovesEveryRegisterAndWritesNothing) {
  SetBasePortAddress(0x278);
  EXPECT_TRUE(fake->accesses.empty());
  IIC_Start();
  ReadStatusPort();
  for (const PortAccess& a : fake->accesses) {
    EXPECT_TRUE(a.port >= 0x278 && a.port <= 0x27A) << Show({a});
  }
  EXPECT_EQ(fake->accesses.back(), (PortAccess{'R', 0x279, 0xFF}));
}

TEST_P(BusTest, EachPortIsAskedForOnce) {
  SdaReads(true);
  IIC_Start();
  IIC_TransByte(0x55);
  IIC_Stop();
  EXPECT_LE(fake->enableCalls, 3u);
}

TEST(CheckIICHardware, SmartWiringSignature) {
  struct Case {
    uint8_t status;
    uint8_t expected;
  };
  const Case cases[] = {{0xA8, 0x00}, {0xBF, 0x00}, {0xAF, 0x00},
                        {0xE8, 0xFF}, {0x28, 0xFF}, {0x00, 0xFF}};
  for (const Case& c : cases) {
    ScopedFakeOs fake;
    IicParameters p{kBase, 0, 0, 0x06, nullptr, nullptr};
    ASSERT_EQ(IICParameterConfig(&p), 0);
    fake->statusPort = kStatus;
    fake->statusValue = c.status;
    EXPECT_EQ(CheckIICHardware(), c.expected) << std::hex << int(c.status);
    EXPECT_EQ(fake->accesses,
              (std::vector<PortAccess>{W(kControl, 0x0F), W(kData, 0x7F), R(c.status)}));
  }
}

TEST(CheckIICHardware, PlainWiringHasNoSignature) {
  ScopedFakeOs fake;
  IicParameters p{kBase, 0, 0, 0x02, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  g_bus.DataShadow = 0x00;
  EXPECT_EQ(CheckIICHardware(), 0x00);
  EXPECT_EQ(g_bus.DataShadow, 0xFC);
  EXPECT_EQ(fake->accesses,
            (std::vector<PortAccess>{W(kData, 0x00), W(kData, 0x00), W(kData, 0xFC)}));
}

TEST(CheckIICHardware, UsbPathAnswersWithoutThePort) {
  ScopedFakeOs fake;
  fake->libraries["libEasyUSB.so"] = {{"ReadData", &fake}, {"WriteData", &fake}};
  IicParameters p{kBase, 0, 0, 0x05, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  EXPECT_EQ(CheckIICHardware(), 0x00);
  EXPECT_TRUE(fake->accesses.empty());
  EXPECT_EQ(fake->enableCalls, 0u);
}

// Nothing configured (load, release, USB): no port is touched, SDA reads high, and the
// adapter is not reported present.
TEST(NoBackend, LineActionsDoNothingAndSdaReadsHigh) {
  for (bool smart : {true, false}) {
    ScopedFakeOs fake;
    g_backend.FlagSmartHW = smart;
    const uint8_t data = g_bus.DataShadow, control = g_bus.ControlShadow;
    IIC_Start();
    EXPECT_EQ(IIC_TransByte(0x00), 0xFF);
    EXPECT_EQ(IIC_RecvByte(), 0xFF);
    IIC_Ack(0);
    uint8_t buffer[2] = {};
    IIC_GetBytes(buffer, 2, 0);
    EXPECT_EQ(buffer[0], 0xFF);
    IIC_Stop();
    EXPECT_EQ(ReadStatusPort(), 0xFF);
    WriteDataPort(0x12);
    EXPECT_EQ(CheckIICHardware(), 0xFF);
    EXPECT_EQ(fake->reads + fake->writes + fake->enableCalls, 0u);
    EXPECT_EQ(g_bus.DataShadow, data);
    EXPECT_EQ(g_bus.ControlShadow, control);
  }
}

TEST(NoBackend, AfterReleaseNothingMoves) {
  ScopedFakeOs fake;
  IicParameters p{kBase, 0, 0, 0x06, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  ReleasePortDriver();
  IIC_Start();
  EXPECT_EQ(IIC_TransByte(0x00), 0xFF);
  EXPECT_TRUE(fake->accesses.empty());
}

// The port driver's routines carry every access once it is loaded.
std::vector<PortAccess> g_driverAccesses;
uint8_t RecordingDriverRead(uint16_t port) {
  g_driverAccesses.push_back({'R', port, 0x00});
  return 0x00;
}
void RecordingDriverWrite(uint16_t port, uint8_t value) {
  g_driverAccesses.push_back({'W', port, value});
}

TEST(PortDriverBackend, AccessesGoThroughTheDriverRoutines) {
  ScopedFakeOs fake;
  fake->libraries["libDLPortIO.so"] = {
      {"DlPortReadPortUchar", reinterpret_cast<void*>(RecordingDriverRead)},
      {"DlPortWritePortUchar", reinterpret_cast<void*>(RecordingDriverWrite)}};
  fake->deviceOpens = true;
  IicParameters p{kBase, 0, 0, 0x0C, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  g_driverAccesses.clear();
  EXPECT_EQ(IIC_TransByte(0x01), 0x00);  // status 0x00: SDA low in the smart wiring
  EXPECT_EQ(g_driverAccesses.size(), 29u);
  EXPECT_EQ(g_driverAccesses[0], W(kControl, 0x07));
  EXPECT_EQ(g_driverAccesses[28], W(kControl, 0x07));
  EXPECT_TRUE(fake->accesses.empty());
  EXPECT_EQ(fake->enableCalls, 0u);
}

class RefusedPorts : public ::testing::Test {
 protected:
  ScopedFakeOs fake;
  void SetUp() override { fake->portsGranted = false; }
  void Configure(uint16_t flags) {
    IicParameters p{kBase, 0, 0, flags, nullptr, nullptr};
    ASSERT_EQ(IICParameterConfig(&p), 0);
  }
  size_t RefusalMessages() const {
    size_t n = 0;
    for (const auto& m : fake->messages)
      n += m.caption == tarvix::messages::PortAccessRefused().caption;
    return n;
  }
};

TEST_F(RefusedPorts, NoPortIsTouchedAndTheUserIsToldOnce) {
  Configure(0x06);
  IIC_Start();
  EXPECT_EQ(IIC_TransByte(0x00), 0xFF);
  EXPECT_EQ(ReadStatusPort(), 0xFF);
  IIC_Stop();
  Configure(0x02);  // a new configuration does not repeat it either
  IIC_Start();
  EXPECT_EQ(fake->reads + fake->writes, 0u);
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].caption, "Port Access Error!");
  EXPECT_NE(fake->messages[0].text.find("root"), std::string::npos);
  EXPECT_NE(fake->messages[0].text.find("ppdev"), std::string::npos);
  EXPECT_EQ(fake->messages[0].icon, TARVIX_ICON_ERROR);
}

TEST_F(RefusedPorts, AdapterIsNeverReportedPresent) {
  for (uint16_t flags : {0x06, 0x02}) {
    Configure(flags);
    EXPECT_EQ(CheckIICHardware(), 0xFF) << flags;
    EXPECT_EQ(IIC_TransByte(0xA0), 0xFF) << "no false acknowledge, flags " << flags;
    EXPECT_EQ(IIC_RecvByte(), 0xFF);
  }
  EXPECT_EQ(fake->reads + fake->writes, 0u);
}

TEST_F(RefusedPorts, SilentWhenFallingBackFromAFailedDriver) {
  fake->managerError = tarvix::OsError::AccessDenied;
  Configure(0x0C);
  ASSERT_EQ(fake->messages.size(), 1u);  // the driver's own message, once
  IIC_Start();
  EXPECT_EQ(CheckIICHardware(), 0xFF);
  EXPECT_EQ(RefusalMessages(), 0u);
  // Direct access chosen later: now it is the user's choice, and it is explained.
  Configure(0x06);
  IIC_Start();
  IIC_Start();
  EXPECT_EQ(RefusalMessages(), 1u);
}

TEST_F(RefusedPorts, GrantedPortsWorkAfterOthersAreRefused) {
  // The registers of 0x378 are refused, those of 0x278 granted.
  fake->portsGranted = true;
  fake->refusedPorts = {0x378, 0x379, 0x37A};
  Configure(0x06);
  IIC_Start();
  EXPECT_EQ(fake->writes, 0u);
  EXPECT_EQ(RefusalMessages(), 1u);
  SetBasePortAddress(0x278);
  IIC_Start();
  EXPECT_EQ(fake->writes, 4u);
  fake->statusValue = 0xA8;
  fake->statusPort = 0x279;
  EXPECT_EQ(CheckIICHardware(), 0x00);
  EXPECT_EQ(RefusalMessages(), 1u);
}

TEST(Formulas, ClockDelay) {
  struct Case {
    uint16_t setting, count;
  };
  const Case cases[] = {{0, 6000},
                        {50, 3500},
                        {70, 2500},
                        {99, 1050},
                        {100, 1000},
                        {150, 600},
                        {200, 200},
                        {201, 198},
                        {250, 100},
                        {300, 0},
                        // beyond the track bar: unsigned 16-bit wrap
                        {301, 65534},
                        {65535, 2 * (300 + 1)}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetISPClockDelay(c.setting), c.count) << c.setting;
    EXPECT_EQ(g_bus.ClockCount, c.count) << c.setting;
  }
}

TEST(Formulas, ProgDelay) {
  struct Case {
    uint16_t setting, count;
  };
  const Case cases[] = {{0, 0},
                        {99, 99},
                        {100, 100},
                        {101, 105},
                        {150, 350},
                        {199, 595},
                        {200, 600},
                        {201, 614},
                        {250, 1300},
                        {300, 2000},
                        {5000, static_cast<uint16_t>(14 * 5000 - 2200)}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetISPProgDelay(c.setting), c.count) << c.setting;
    EXPECT_EQ(g_bus.ProgCount, c.count) << c.setting;
  }
}

}  // namespace
