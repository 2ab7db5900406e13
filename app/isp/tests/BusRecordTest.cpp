// What the transaction forms put on the target's bus, read from the simulator's bus
// record: the parallel-port forms exactly, and the USB forms carrying the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"
#include "images/Trademark.h"
#include "isp/EepromAccess.h"
#include "isp/FlashAccess.h"
#include "isp/IspTransport.h"
#include "isp/TargetControl.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;

// The bytes and reads alone, every transaction boundary as one "|": what both paths
// must agree on.
std::string BytesOnly(const Strings& tokens) {
  std::string s;
  bool boundary = false;
  for (const std::string& t : tokens) {
    if (t == "S" || t == "Sr" || t == "P") {
      boundary = true;
      continue;
    }
    if (boundary && !s.empty()) s += " |";
    boundary = false;
    s += " " + t;
  }
  return s;
}

class BusRecordTest : public SimTest {
 protected:
  // The ISP primitives on an RV310, one after the other.
  void RunPrimitives() {
    bsim_record_clear();
    RestartTarget(link());
    SetTargetClock(link());
    ReadFlashStatus(link());
    SelectArea(link(), kAreaPrg);
    const uint8_t data[] = {0x11, 0x22, 0x33};
    link().WriteBlock(data, 0x0100, 3, 0xFF);
    link().ReadBlock(0x0100, 3);
    SelectArea(link(), kAreaUsr);
    engine.image.SetValues({.MaxAddress = 0x0FFF, .LoadedMaxAddress = 0x0FFF});
    WriteTrademark(link(), kAreaUsr);
    RestartTarget(link());  // closes what the USB trademark packets leave open
  }
};

TEST_F(BusRecordTest, ParallelPortFormsAndTheSameBytesOverUsb) {
  Configure({Rv310, 0, IspPath::Lpt});
  RunPrimitives();
  const Strings lpt = BusTokens(false);
  std::string web;
  for (char c : TrademarkWeb.substr(1)) {
    char text[8];
    std::snprintf(text, sizeof text, " %02X+", static_cast<unsigned char>(c));
    web += text;
  }
  EXPECT_EQ(Join(lpt),
            "S B4+ B5+ P "
            "S B4+ 74+ 08+ P "                       // clock register
            "S B4+ 35+ P S B5+ =+ =- P "             // status read (chip select 1): stop, start
            "S B4+ 33+ 01+ 00+ 11+ 22+ 33+ P "       // block write
            "S B4+ 33+ 01+ 00+ P S B5+ =+ =+ =- P "  // block read
            "S B4+ 32+ 5F+ 80+ 00+" +
                web +
                " P "  // trademark
                "S B4+ B5+ P");
  EXPECT_EQ(Chip(BSIM_REGION_PROGRAM_FLASH, 0x0100, 3), (Bytes{0x11, 0x22, 0x33}));

  Configure({Rv310, 0, IspPath::Usb});
  RunPrimitives();
  const Strings usb = BusTokens(false);
  EXPECT_EQ(BytesOnly(usb), BytesOnly(lpt));
  EXPECT_EQ(Chip(BSIM_REGION_PROGRAM_FLASH, 0x0100, 3), (Bytes{0x11, 0x22, 0x33}));
  Bytes block(TrademarkWeb.begin(), TrademarkWeb.end());
  block[0] = 0x00;
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0x5F80, 19), block);
}

TEST_F(BusRecordTest, ProbeReadsOneByteWithoutAcknowledge) {
  Configure({Rv310, 0, IspPath::Lpt});
  bsim_record_clear();
  EXPECT_TRUE(DetectIspMode(link()));
  EXPECT_EQ(Join(BusTokens(false)), "S B5+ =- P S B4+ 74+ 08+ P");
  engine.st.IspAddress = 0xC0;
  bsim_record_clear();
  EXPECT_FALSE(DetectIspMode(link()));
  EXPECT_EQ(Join(BusTokens(false)), "S C1- =- P");
}

TEST_F(BusRecordTest, EepromAddressingOnTheBus) {
  Configure({Eeprom, 1, IspPath::Lpt});  // 24C16
  SelectArea(link(), kAreaUsr);
  bsim_record_clear();
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04};
  EepromWrite(link(), data, 0x0734, 4);
  EepromRead(link(), 0x0734, 4);
  EXPECT_EQ(Join(BusTokens(false)), "S AE+ 34+ 01+ 02+ 03+ 04+ P S AE+ 34+ Sr AF+ =+ =+ =+ =- P");
  EXPECT_EQ(Bytes(engine.IspTransferBuffer.begin() + 10, engine.IspTransferBuffer.begin() + 14),
            (Bytes{0x01, 0x02, 0x03, 0x04}));

  Configure({Eeprom, 3, IspPath::Lpt});  // 24C64: two address bytes
  SelectArea(link(), kAreaUsr);
  bsim_record_clear();
  EepromRead(link(), 0x1234, 3);
  EXPECT_EQ(Join(BusTokens(false)), "S A0+ 12+ 34+ Sr A1+ =+ =+ =- P");
}

TEST_F(BusRecordTest, EepromDetectAgainstAnEmptySocket) {
  Configure({Eeprom, 0, IspPath::Lpt});
  BsimConfig c;
  bsim_config_defaults(&c);
  c.target = BSIM_TARGET_NONE;
  c.eeprom = 0;  // nothing in the socket
  ASSERT_EQ(bsim_configure(&c), 0);
  bsim_record_clear();
  EXPECT_FALSE(DetectEeprom(link()));
  const Strings tokens = BusTokens(false);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "A0-"), 11);
  EXPECT_EQ(Join(Strings(tokens.begin(), tokens.begin() + 3)), "S A0- P");
}

}  // namespace
}  // namespace burnix::isptest
