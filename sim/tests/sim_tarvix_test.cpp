// The real port library on the simulated hardware: Tarvix loads the simulated
// libDLPortIO.so (found through LD_LIBRARY_PATH, with TARVIX_PORT_DRIVER pointing at the
// simulator's stand-in device) and drives the bus with its IIC_ exports, in both
// wirings; and it hands over the simulated USB adapter's routines.
#include <gtest/gtest.h>

#include <cstdlib>

#include "burnix_sim.h"
#include "tarvix.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t A = 0xB4;

class TarvixLptTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("TARVIX_PORT_DRIVER"), nullptr) << "run through ctest";
    BsimConfig c;
    bsim_config_defaults(&c);
    c.wiring = GetParam();
    ASSERT_EQ(bsim_configure(&c), 0);
    IicParameters p{};
    p.BasePortAddress = 0x378;
    p.ClockDelay = 0;
    p.ProgDelay = 0;
    p.Flags = TARVIX_FLAG_PORT_DRIVER | (smart() ? TARVIX_FLAG_SMART_HW : 0);
    ASSERT_EQ(IICParameterConfig(&p), 0);
    EXPECT_EQ(SetISPClockDelay(300), 0);
    EXPECT_EQ(SetISPProgDelay(0), 0);
  }
  void TearDown() override {
    bsim_set_faults(0);
    ReleasePortDriver();
  }
  bool smart() const { return GetParam() == BSIM_WIRING_SMART; }

  static uint8_t send(uint8_t address, const Bytes& bytes) {
    IIC_Start();
    const uint8_t ack = IIC_TransByte(address);
    for (uint8_t b : bytes) IIC_TransByte(b);
    IIC_Stop();
    return ack;
  }
};

TEST_P(TarvixLptTest, AdapterCheckSeesThePresenceSignature) {
  EXPECT_EQ(CheckIICHardware(), 0);
  bsim_set_faults(BSIM_FAULT_ADAPTER_SILENT);
  // Only the smart wiring has a signature; the other always reports present.
  EXPECT_EQ(CheckIICHardware(), smart() ? 0xFF : 0x00);
}

TEST_P(TarvixLptTest, AbsentAddressIsNotAcknowledged) {
  CheckIICHardware();
  bsim_record_clear();
  EXPECT_EQ(send(0xC0, {}), 0xFF);
  EXPECT_EQ(send(A, {}), 0x00);
  bsim_set_faults(BSIM_FAULT_TARGET_NO_ACK);
  EXPECT_EQ(send(A, {}), 0xFF);
  EXPECT_EQ(bsim::record(), "S C0- P\nS B4+ P\nS B4- P\n");
}

TEST_P(TarvixLptTest, EepromWriteAndReadBack) {
  // 24C16 at 0x0734: device byte 0xAE, one address byte; read after a repeated start.
  const Bytes data = {0x10, 0x20, 0x30, 0x40};
  IIC_Start();
  IIC_TransByte(0xAE);
  IIC_TransByte(0x34);
  IIC_PutBytes(data.data(), static_cast<uint16_t>(data.size()));
  IIC_Stop();
  EXPECT_EQ(bsim::mem(BSIM_REGION_EEPROM, 0x734, 4), data);

  Bytes read;
  IIC_Start();
  IIC_TransByte(0xAE);
  IIC_TransByte(0x34);
  IIC_Start();
  IIC_TransByte(0xAF);
  for (int i = 0; i < 4; ++i) {
    read.push_back(IIC_RecvByte());
    IIC_Ack(i == 3 ? 0xFF : 0x00);
  }
  IIC_Stop();
  EXPECT_EQ(read, data);
  EXPECT_EQ(bsim::transactions(BSIM_DEV_EEPROM),
            (std::vector<std::string>{"S AE+ 34+ 10+ 20+ 30+ 40+ P",
                                      "S AE+ 34+ Sr AF+ =10+ =20+ =30+ =40- P"}));
}

TEST_P(TarvixLptTest, Rv310FlashWriteAndReadBack) {
  Bytes block(128);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 3 + 1);
  IIC_Start();
  for (uint8_t b : {A, uint8_t{0x33}, uint8_t{0x40}, uint8_t{0x80}}) IIC_TransByte(b);
  IIC_PutBytes(block.data(), static_cast<uint16_t>(block.size()));
  IIC_Stop();
  EXPECT_EQ(bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0x4080, 128), block);

  Bytes read(128 + 2, 0xEE);
  send(A, {0x33, 0x40, 0x80});
  IIC_Start();
  IIC_TransByte(A | 1);
  IIC_GetBytes(read.data() + 1, 128, 0);
  IIC_Stop();
  EXPECT_EQ(Bytes(read.begin() + 1, read.end() - 1), block);
  EXPECT_EQ(read.back(), 0xEE);
  // The last byte of the block read is not acknowledged.
  const std::string last = bsim::transactions().back();
  EXPECT_EQ(last.substr(last.size() - 11), "=7B+ =7E- P") << last;

  // Programming over it without an erase: the verify sees the AND.
  Bytes zeros(128, 0x00);
  IIC_Start();
  for (uint8_t b : {A, uint8_t{0x33}, uint8_t{0x40}, uint8_t{0x80}}) IIC_TransByte(b);
  IIC_PutBytes(zeros.data(), 1);
  IIC_Stop();
  send(A, {0x33, 0x40, 0x80});
  IIC_Start();
  IIC_TransByte(A | 1);
  EXPECT_EQ(IIC_RecvByte(), 0x00);
  IIC_Ack(0xFF);
  IIC_Stop();
}

INSTANTIATE_TEST_SUITE_P(Wirings, TarvixLptTest,
                         ::testing::Values(BSIM_WIRING_SMART, BSIM_WIRING_PLAIN),
                         [](const auto& info) {
                           return info.param == BSIM_WIRING_SMART ? "Smart" : "Plain";
                         });

TEST(TarvixUsbTest, HandsOverTheSimulatedAdapterOnTheSameChip) {
  BsimConfig c;
  bsim_config_defaults(&c);
  ASSERT_EQ(bsim_configure(&c), 0);

  // A block through the parallel port ...
  IicParameters p{0x378, 0, 0, TARVIX_FLAG_PORT_DRIVER | TARVIX_FLAG_SMART_HW, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  IIC_Start();
  for (uint8_t b : {A, uint8_t{0x32}, uint8_t{0x12}, uint8_t{0x34}, uint8_t{0xC3}, uint8_t{0x3C}})
    IIC_TransByte(b);
  IIC_Stop();
  ReleasePortDriver();

  // ... read back through the USB adapter's routines that the library hands over.
  p = IicParameters{0x378, 0, 0, TARVIX_FLAG_USB_ADAPTER, nullptr, nullptr};
  ASSERT_EQ(IICParameterConfig(&p), 0);
  ASSERT_NE(p.UsbWriteData, nullptr);
  ASSERT_NE(p.UsbReadData, nullptr);
  uint8_t packet[300];
  std::fill(std::begin(packet), std::end(packet), 0x11);
  const uint8_t check[] = {0x03, 0x04, 0x77};
  std::copy(std::begin(check), std::end(check), packet);
  p.UsbWriteData(3, packet, 64, -1);
  p.UsbReadData(2, packet, 64, -1);
  EXPECT_FALSE(packet[0] == 0x03 && packet[1] == 0x04 && packet[2] == 0x77);

  const uint8_t read[] = {0x11, 0x02, 0xCC, 0xAE, 0x04,  A,    0x32, 0x12, 0x34,
                          0x33, 0xCC, 0xAE, 0x01, A | 1, 0xFF, 0x02, 0x33};
  std::fill(std::begin(packet), std::end(packet), 0x11);
  std::copy(std::begin(read), std::end(read), packet);
  p.UsbWriteData(3, packet, 64, -1);
  p.UsbReadData(2, packet + 10, 64, -1);
  EXPECT_EQ(packet[10], 0xC3);
  EXPECT_EQ(packet[11], 0x3C);
  ReleasePortDriver();
}

}  // namespace
