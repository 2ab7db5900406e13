// The USB adapter path byte for byte: every transaction form and target command as the
// 64-byte packets handed to WriteData, and where the answers are read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IspFakes.h"
#include "images/Trademark.h"
#include "isp/EepromAccess.h"
#include "isp/FlashAccess.h"
#include "isp/IspOperations.h"
#include "isp/IspTransport.h"
#include "isp/TargetControl.h"

namespace burnix::isptest {
namespace {

constexpr uint8_t A = 0xB4;
constexpr uint8_t AR = A | 1;  // the read address

class UsbPacketTest : public IspUnitTest {
 protected:
  UsbPacketTest() { UseType(Rv310, 0, IspPath::Usb); }

  std::vector<std::vector<uint8_t>> Sent() const {
    std::vector<std::vector<uint8_t>> out;
    for (const UsbCall& c : usb.Writes()) out.push_back(c.bytes);
    return out;
  }
};

TEST_F(UsbPacketTest, EveryCallUsesTheAdapterArgumentsAndReadsOverThePacket) {
  TargetWrite(link(), {0xB5});
  ASSERT_EQ(usb.calls.size(), 2u);
  const UsbCall& w = usb.calls[0];
  const UsbCall& r = usb.calls[1];
  EXPECT_TRUE(w.write);
  EXPECT_EQ(w.command, 3);
  EXPECT_EQ(w.length, 64);
  EXPECT_EQ(w.timeout, -1);
  EXPECT_EQ(w.offset, 0u);
  EXPECT_EQ(w.bytes, Packet({0x08, 0x80, 0xCC, 0xAE, 0x02, A, 0xB5, 0x33}));
  EXPECT_FALSE(r.write);
  EXPECT_EQ(r.command, 2);
  EXPECT_EQ(r.length, 64);
  EXPECT_EQ(r.timeout, -1);
  EXPECT_EQ(r.offset, 0u);
}

TEST_F(UsbPacketTest, TargetWriteReadFramesBothHalvesAndReadsTheAnswerAtTheStart) {
  usb.answers.push_back({0x5A, 0x02});
  TargetWriteRead(link(), {0x34}, 2);
  ASSERT_EQ(usb.calls.size(), 2u);
  EXPECT_EQ(usb.calls[0].bytes, Packet({0x0F, 0x02, 0xCC, 0xAE, 0x02, A, 0x34, 0x33, 0xCC, 0xAE,
                                        0x01, AR, 0xFF, 0x02, 0x33}));
  EXPECT_EQ(usb.calls[1].offset, 0u);
  EXPECT_EQ(engine.IspTransferBuffer[1], 0x02);
}

TEST_F(UsbPacketTest, NoReplyWriteReadsNothing) {
  TargetWriteNoReply(link(), {0x55, 0x00, 0x00});
  EXPECT_EQ(Sent(), (std::vector<std::vector<uint8_t>>{
                        Packet({0x0A, 0x00, 0xCC, 0xAE, 0x04, A, 0x55, 0x00, 0x00, 0x33})}));
  EXPECT_EQ(usb.ReadCount(), 0);
}

// Target commands: what each sends, packet by packet, and how many answers it reads.
struct CommandCase {
  std::string name;
  std::function<void(Engine&)> setup;
  std::function<void(IspLink&)> run;
  std::vector<std::vector<uint8_t>> packets;
  int reads;
};

// The status read a flash controller answers with: second byte read is the status; the
// untouched buffer holds the packet, whose byte 1 (2, the reply count) reads as ready.
const std::vector<uint8_t> kStatusRead =
    Packet({0x0F, 0x02, 0xCC, 0xAE, 0x02, A, 0x34, 0x33, 0xCC, 0xAE, 0x01, AR, 0xFF, 0x02, 0x33});

void SerialFlash(Engine& e, int32_t flash, int32_t level) {
  e.st.McuType = Lz740;
  e.st.FlashType = flash;
  e.st.McuFeatures = McuFeaturesOf(Lz740);
  e.st.Performance = level;
}

TEST_F(UsbPacketTest, TargetCommandTable) {
  const std::vector<CommandCase> cases = {
      {"restart",
       {},
       [](IspLink& l) { RestartTarget(l); },
       {Packet({0x08, 0x80, 0xCC, 0xAE, 0x02, A, 0xB5, 0x33})},
       1},
      {"clock RV310 normal",
       {},
       [](IspLink& l) { SetTargetClock(l); },
       {Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x08, 0x33})},
       1},
      {"clock RV310 lowest",
       [](Engine& e) { e.st.Performance = Lowest; },
       [](IspLink& l) { SetTargetClock(l); },
       {Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0xCF, 0x33})},
       1},
      {"clock LZ740 AT25F1024 highest: write enable, bank, then the register",
       [](Engine& e) { SerialFlash(e, 3, Highest); },
       [](IspLink& l) { SetTargetClock(l); },
       {kStatusRead, Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x34, 0x02, 0x33}), kStatusRead,
        Packet({0x08, 0x80, 0xCC, 0xAE, 0x02, A, 0x94, 0x33}),
        Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x50, 0x33})},
       5},
      {"clock at level Other",
       [](Engine& e) { e.st.Performance = Other; },
       [](IspLink& l) { SetTargetClock(l); },
       {},
       0},
      {"clock for LZ520-2",
       [](Engine& e) {
         e.st.McuType = Lz520_2;
         e.st.McuFeatures = McuFeaturesOf(Lz520_2);
       },
       [](IspLink& l) { SetTargetClock(l); },
       {},
       0},
      {"info block normal",
       {},
       [](IspLink& l) { SelectInfoBlock(l); },
       {Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x18, 0x33})},
       1},
      {"info block highest on LZ740 still row 0",
       [](Engine& e) { SerialFlash(e, 0, Highest); },
       [](IspLink& l) { SelectInfoBlock(l); },
       {Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x14, 0x33})},
       1},
      {"encryption mark",
       {},
       [](IspLink& l) { WriteEncryptMark(l); },
       {Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x18, 0x33}),
        Packet({0x0B, 0x80, 0xCC, 0xAE, 0x05, A, 0x33, 0x00, 0x00, 0x00, 0x33}),
        Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x08, 0x33})},
       3},
      {"encryption mark at level Lowest: no info block selection",
       [](Engine& e) { e.st.Performance = Lowest; },
       [](IspLink& l) { WriteEncryptMark(l); },
       {Packet({0x0B, 0x80, 0xCC, 0xAE, 0x05, A, 0x33, 0x00, 0x00, 0x00, 0x33}),
        Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0xCF, 0x33})},
       2},
      {"bank select",
       {},
       [](IspLink& l) { SelectBank(l, 3); },
       {Packet({0x08, 0x80, 0xCC, 0xAE, 0x02, A, 0x97, 0x33})},
       1},
      {"status write with chip select",
       [](Engine& e) { e.sel.ChipSelect = 1; },
       [](IspLink& l) { WriteFlashStatus(l, 0x02); },
       {Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x35, 0x02, 0x33})},
       1},
      {"page erase",
       {},
       [](IspLink& l) { ErasePage(l, 0x5E00); },
       {Packet({0x0A, 0x00, 0xCC, 0xAE, 0x04, A, 0xAA, 0x5E, 0x00, 0x33})},
       0},
      {"32K block erase waits for the flash",
       {},
       [](IspLink& l) { EraseBlock32K(l, 2, 0x8000); },
       {Packet({0x0B, 0x80, 0xCC, 0xAE, 0x05, A, 0xAA, 0x02, 0x80, 0x00, 0x33}), kStatusRead},
       2},
      {"chip erase with chip select 1",
       [](Engine& e) { e.sel.ChipSelect = 1; },
       [](IspLink& l) { SendChipErase(l); },
       {Packet({0x08, 0x80, 0xCC, 0xAE, 0x02, A, 0x55, 0x33})},
       1},
      {"program flash erase",
       {},
       [](IspLink& l) { EraseProgramFlash(l); },
       {Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x18, 0x33}),
        Packet({0x0A, 0x00, 0xCC, 0xAE, 0x04, A, 0x55, 0x00, 0x00, 0x33}),
        Packet({0x08, 0x80, 0xCC, 0xAE, 0x02, A, 0xB5, 0x33}),
        Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x08, 0x33})},
       3},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    usb.calls.clear();
    engine.st.Performance = Normal;
    UseType(Rv310, 0, IspPath::Usb);
    engine.sel = AreaSelection{};
    if (c.setup) c.setup(engine);
    c.run(link());
    EXPECT_EQ(Sent(), c.packets);
    EXPECT_EQ(usb.ReadCount(), c.reads);
  }
}

TEST_F(UsbPacketTest, ProgramFlashEraseWaitsFiftyTimesTwoTicksThenFourAndEndsAtFullBar) {
  EraseProgramFlash(link());
  std::vector<uint32_t> expected(50, 2);
  expected.push_back(4);
  EXPECT_EQ(tickWaits, expected);
  EXPECT_EQ(host.log.Progress(), 100);
}

TEST_F(UsbPacketTest, AdapterCheckComparesTheFirstThreeAnswerBytes) {
  EXPECT_EQ(CheckAdapter(link()), 0xFF) << "an answer that leaves the packet untouched";
  ASSERT_EQ(usb.calls.size(), 2u);
  EXPECT_EQ(usb.calls[0].bytes, Packet({0x03, 0x04, 0x77}));
  for (const std::vector<uint8_t>& answer :
       {std::vector<uint8_t>{0x00}, std::vector<uint8_t>{0x03, 0x05},
        std::vector<uint8_t>{0x03, 0x04, 0x76}}) {
    usb.answers.push_back(answer);
    EXPECT_EQ(CheckAdapter(link()), 0x00);
  }
}

TEST_F(UsbPacketTest, IspModeProbe) {
  usb.answers.push_back({0x00, 0x00});
  EXPECT_TRUE(DetectIspMode(link()));
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u) << "the probe, then the clock register";
  EXPECT_EQ(sent[0], Packet({0x09, 0x84, 0xCC, 0xAE, 0x01, AR, 0xFF, 0x02, 0x33}));
  EXPECT_EQ(sent[1], Packet({0x09, 0x80, 0xCC, 0xAE, 0x03, A, 0x74, 0x08, 0x33}));

  usb.calls.clear();
  usb.answers.push_back({0x00, 0x01});
  EXPECT_FALSE(DetectIspMode(link()));
  EXPECT_EQ(Sent().size(), 1u) << "no clock register when the target is absent";
}

TEST_F(UsbPacketTest, BlockWriteWithoutBankByte) {
  SelectArea(link(), kAreaPrg);
  const uint8_t data[] = {0xD1, 0xD2, 0xD3};
  usb.answers.push_back({0x0C, 0x00});  // byte 1: every byte acknowledged
  EXPECT_TRUE(link().WriteBlock(data, 0x0100, 3, 0xFF));
  EXPECT_EQ(Sent(),
            (std::vector<std::vector<uint8_t>>{Packet(
                {0x0C, 0x80, 0xCC, 0xAE, 0x07, A, 0x33, 0x01, 0x00, 0xD1, 0xD2, 0xD3, 0x33})}));
  EXPECT_EQ(usb.ReadCount(), 1);
}

TEST_F(UsbPacketTest, ABlockWriteTheTargetDidNotTakeIsLostWithItsReason) {
  SelectArea(link(), kAreaPrg);
  const uint8_t data[] = {0xD1, 0xD2, 0xD3};
  // The adapter carried the packet, but its answer says a byte was not acknowledged.
  usb.answers.push_back({0x0C, 0xFF});
  EXPECT_FALSE(link().WriteBlock(data, 0x0100, 3, 0xFF));
  EXPECT_FALSE(link().GaveUp()) << "the adapter itself is fine";
  EXPECT_EQ(link().FailureLines(), (QStringList{"No answer on the bus: please check the",
                                                "cable, the target's power and its ID."}));
  usb.answers.push_back({0x0C, 0x00});
  EXPECT_TRUE(link().WriteBlock(data, 0x0100, 3, 0xFF));
}

TEST_F(UsbPacketTest, BlockWriteWithBankByteFillsThePacketAndSendsNoStop) {
  UseType(Lz740, 4, IspPath::Usb);  // AT25F2048
  engine.st.PrgBank = 2;
  SelectArea(link(), kAreaPrg);
  ASSERT_EQ(engine.sel.BlockSize, 54);
  usb.calls.clear();
  std::vector<uint8_t> data(54);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x40 + i);
  link().WriteBlock(data.data(), 0x1234, 54, 0xFF);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<uint8_t>& p = sent[0];
  EXPECT_EQ(p[0], 64);
  EXPECT_EQ(p[4], 59);
  EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 10),
            (std::vector<uint8_t>{64, 0x80, 0xCC, 0xAE, 59, A, 0x32, 0x02, 0x12, 0x34}));
  EXPECT_EQ(std::vector<uint8_t>(p.begin() + 10, p.end()), data) << "no stop token in the 64 bytes";
}

TEST_F(UsbPacketTest, BlockWriteWithTheLargerBufferLaysOutPastSixtyFourBytes) {
  UseType(Lz740, 0, IspPath::Usb);
  engine.st.Buffer128 = true;
  SelectArea(link(), kAreaOsd);
  ASSERT_EQ(engine.sel.BlockSize, 118);
  usb.calls.clear();
  std::vector<uint8_t> data(118, 0x5A);
  link().WriteBlock(data.data(), 0x0000, 118, 0xFF);
  const UsbCall call = usb.Writes().at(0);
  EXPECT_EQ(call.length, 64) << "the length passed stays 64";
  EXPECT_EQ(call.wide[0], 128);
  EXPECT_EQ(call.wide[4], 123);
  ASSERT_EQ(call.wide.size(), 129u);
  EXPECT_EQ(call.wide[127], 0x5A);
  EXPECT_EQ(call.wide[128], 0x33) << "the uncounted stop token after the data";
}

struct ReadCase {
  std::string name;
  int32_t mcu;
  int32_t flash;
  char area;
  uint16_t addr;
  uint16_t count;
  std::vector<uint8_t> packet;  // the meaningful bytes
  size_t answerOffset;
};

TEST_F(UsbPacketTest, BlockReadForEachType) {
  const std::vector<ReadCase> cases = {
      {"RV310 PRG",
       Rv310,
       0,
       kAreaPrg,
       0x0100,
       54,
       {0x11, 54, 0xCC, 0xAE, 0x04, A, 0x33, 0x01, 0x00, 0x33, 0xCC, 0xAE, 0x01, AR, 0xFF, 54,
        0x33},
       10},
      {"RV310 USR goes out at 0x6000",
       Rv310,
       0,
       kAreaUsr,
       0x0000,
       54,
       {0x11, 54, 0xCC, 0xAE, 0x04, A, 0x32, 0x60, 0x00, 0x33, 0xCC, 0xAE, 0x01, AR, 0xFF, 54,
        0x33},
       10},
      {"LZ740 reads a dummy byte first",
       Lz740,
       0,
       kAreaPrg,
       0x8000,
       54,
       {0x12, 55, 0xCC, 0xAE, 0x05, A, 0x32, 0x00, 0x80, 0x00, 0x33, 0xCC, 0xAE, 0x01, AR, 0xFF, 55,
        0x33},
       9},
      {"LZ520-2 counts the bank byte in the reply only",
       Lz520_2,
       0,
       kAreaPrg,
       0x0000,
       54,
       {0x12, 55, 0xCC, 0xAE, 0x05, A, 0x32, 0x00, 0x00, 0x00, 0x33, 0xCC, 0xAE, 0x01, AR, 0xFF, 54,
        0x33},
       10},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseType(c.mcu, c.flash, IspPath::Usb);
    SelectArea(link(), c.area);
    usb.calls.clear();
    std::vector<uint8_t> answer;
    if (c.answerOffset == 9) answer.push_back(0xEE);  // the dummy
    for (int i = 0; i < c.count; ++i) answer.push_back(static_cast<uint8_t>(i));
    usb.answers.push_back(answer);
    link().ReadBlock(c.addr, c.count);
    std::vector<uint8_t> expected = Packet({});
    std::copy(c.packet.begin(), c.packet.end(), expected.begin());
    expected[0] = static_cast<uint8_t>(c.packet.size());
    ASSERT_EQ(usb.calls.size(), 2u);
    EXPECT_EQ(usb.calls[0].bytes, expected);
    EXPECT_EQ(usb.calls[1].offset, c.answerOffset);
    for (int i = 0; i < c.count; ++i) {
      ASSERT_EQ(engine.IspTransferBuffer[kBlockDataOffset + i], i) << "data at offset 10";
    }
  }
}

// The continuation packets of a trademark write: (length, 0x80, write token, k, data).
std::vector<uint8_t> Joined(const std::vector<UsbCall>& writes, size_t from,
                            std::vector<int>* sizes) {
  std::vector<uint8_t> data;
  for (size_t i = from; i < writes.size(); ++i) {
    const std::vector<uint8_t>& p = writes[i].bytes;
    const int k = p[3];
    EXPECT_EQ(p[0], k + 4);
    EXPECT_EQ(p[1], 0x80);
    EXPECT_EQ(p[2], 0xAE);
    EXPECT_EQ(std::count(p.begin() + 4 + k, p.end(), 0x11), 60 - k) << "filler after the data";
    sizes->push_back(k);
    data.insert(data.end(), p.begin() + 4, p.begin() + 4 + k);
  }
  return data;
}

TEST_F(UsbPacketTest, TrademarkOpeningAndContinuationPackets) {
  engine.image.SetValues({.MaxAddress = 0x1FFF, .LoadedMaxAddress = 0x1FFF});
  SelectArea(link(), kAreaUsr);
  usb.calls.clear();
  WriteTrademark(link(), kAreaUsr);
  const auto writes = usb.Writes();
  ASSERT_EQ(writes.size(), 5u);
  EXPECT_EQ(writes[0].bytes, Packet({0x09, 0x80, 0xCC, 0xAE, 0x04, A, 0x32, 0x5F, 0x80}));
  std::vector<int> sizes;
  const std::vector<uint8_t> data = Joined(writes, 1, &sizes);
  EXPECT_EQ(sizes, (std::vector<int>{6, 6, 6, 1}));
  std::vector<uint8_t> block(TrademarkWeb.begin(), TrademarkWeb.end());
  block[0] = 0x00;
  EXPECT_EQ(data, block);
  EXPECT_EQ(usb.ReadCount(), 5);
}

TEST_F(UsbPacketTest, ProgramAreaTrademarkCarriesLastAddressAndSum) {
  engine.image.SetValues({.MaxAddress = 0x7FFF, .ByteSum = 0xBEEF, .LoadedMaxAddress = 0x7FFF});
  SelectArea(link(), kAreaPrg);
  usb.calls.clear();
  WriteTrademark(link(), kAreaPrg);
  const auto writes = usb.Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].bytes, Packet({0x09, 0x80, 0xCC, 0xAE, 0x04, A, 0x33, 0xFF, 0x60}));
  std::vector<int> sizes;
  const std::vector<uint8_t> data = Joined(writes, 1, &sizes);
  ASSERT_EQ(data.size(), 151u);
  EXPECT_EQ(sizes.size(), 26u);
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(std::string(data.begin() + 1, data.begin() + 63),
            std::string(TrademarkTitle.substr(1)));
  EXPECT_EQ(std::string(data.begin() + 63, data.begin() + 144), std::string(TrademarkNotice));
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 144, data.end()),
            (std::vector<uint8_t>{0x00, 0x4D, 0x7F, 0xFF, 0x43, 0xBE, 0xEF}));
}

// ---- The EEPROM's transactions as packet scripts ----

// The answers the cases script: a write or probe answered with its byte 1 (0: every byte
// acknowledged, FF: not), a read with its bytes, or no answer at all.
std::vector<uint8_t> Acked() {
  return {0x00, 0x00};
}
std::vector<uint8_t> NotAcked() {
  return {0x00, 0xFF};
}
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

const std::vector<uint8_t> kEepromProbe = Packet({0x07, 0x84, 0xCC, 0xAE, 0x01, 0xA0, 0x33});

TEST_F(UsbPacketTest, EepromTransactionsAsPacketScripts) {
  const uint8_t d[20] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                         0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3};
  struct Case {
    const char* name;
    int32_t part;  // 0 24C08, 1 24C16, 3 24C64
    std::function<bool(IspLink&)> run;
    std::vector<std::vector<uint8_t>> answers;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> data;  // what lies from offset 10 afterwards
  };
  const std::vector<uint8_t> first = Bytes(54, 0x00);
  const std::vector<uint8_t> second = Bytes(46, 0x80);
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  const std::vector<Case> cases = {
      {"presence: the device byte alone, as a probe",
       1,
       [](IspLink& l) { return DetectEeprom(l); },
       {Acked()},
       {kEepromProbe},
       {}},
      {"24C16 page write at 0x0734: block bits in the device byte, then polling",
       1,
       [&](IspLink& l) { return EepromWrite(l, d, 0x0734, 4); },
       {Acked(), Acked()},
       {Packet({0x0C, 0x80, 0xCC, 0xAE, 0x06, 0xAE, 0x34, 0xD0, 0xD1, 0xD2, 0xD3, 0x33}),
        kEepromProbe},
       {}},
      {"24C64 write of 20 bytes at 0x000E: two address bytes, pages of 2, 16 and 2",
       3,
       [&](IspLink& l) { return EepromWrite(l, d, 0x000E, 20); },
       {Acked(), Acked(), Acked(), Acked(), Acked(), Acked()},
       {Packet({0x0B, 0x80, 0xCC, 0xAE, 0x05, 0xA0, 0x00, 0x0E, 0xD0, 0xD1, 0x33}), kEepromProbe,
        Packet({0x19, 0x80, 0xCC, 0xAE, 0x13, 0xA0, 0x00, 0x10, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
                0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0x33}),
        kEepromProbe, Packet({0x0B, 0x80, 0xCC, 0xAE, 0x05, 0xA0, 0x00, 0x20, 0xE2, 0xE3, 0x33}),
        kEepromProbe},
       {}},
      {"a device busy with its write cycle is polled until it answers",
       3,
       [&](IspLink& l) { return EepromWrite(l, d, 0x0100, 1); },
       {Acked(), NotAcked(), {}, Acked()},
       {Packet({0x0A, 0x80, 0xCC, 0xAE, 0x04, 0xA0, 0x01, 0x00, 0xD0, 0x33}), kEepromProbe,
        kEepromProbe, kEepromProbe},
       {}},
      {"a page the device did not take starts no write cycle: no polling",
       3,
       [&](IspLink& l) { return EepromWrite(l, d, 0x0100, 1); },
       {NotAcked()},
       {Packet({0x0A, 0x80, 0xCC, 0xAE, 0x04, 0xA0, 0x01, 0x00, 0xD0, 0x33})},
       {}},
      {"24C64 read at 0x1234: address, repeated start, three bytes",
       3,
       [](IspLink& l) { return EepromRead(l, 0x1234, 3); },
       {{0x5A, 0x5B, 0x5C}},
       {Packet({0x0F, 0x03, 0xCC, 0xAE, 0x03, 0xA0, 0x12, 0x34, 0xCC, 0xAE, 0x01, 0xA1, 0xFF, 0x03,
                0x33})},
       {0x5A, 0x5B, 0x5C}},
      {"24C16 read of 100 bytes at 0x06F0: 54 and 46 in two packets, each with its block bits",
       1,
       [](IspLink& l) { return EepromRead(l, 0x06F0, 100); },
       {first, second},
       {Packet(
            {0x0E, 0x36, 0xCC, 0xAE, 0x02, 0xAC, 0xF0, 0xCC, 0xAE, 0x01, 0xAD, 0xFF, 0x36, 0x33}),
        Packet(
            {0x0E, 0x2E, 0xCC, 0xAE, 0x02, 0xAE, 0x26, 0xCC, 0xAE, 0x01, 0xAF, 0xFF, 0x2E, 0x33})},
       both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseType(Eeprom, c.part, IspPath::Usb);
    SelectArea(link(), kAreaUsr);
    usb.calls.clear();
    usb.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_TRUE(c.run(link()));
    EXPECT_EQ(Sent(), c.packets);
    EXPECT_EQ(usb.ReadCount(), static_cast<int>(c.packets.size())) << "every packet answered";
    EXPECT_TRUE(usb.answers.empty());
    EXPECT_FALSE(usbLink.GaveUp());
    const uint8_t* at = engine.IspTransferBuffer.data() + kBlockDataOffset;
    EXPECT_EQ(std::vector<uint8_t>(at, at + c.data.size()), c.data);
  }
}

TEST_F(UsbPacketTest, AnEmptySocketIsProbedElevenTimesAndTheAdapterIsNotGivenUp) {
  UseType(Eeprom, 3, IspPath::Usb);
  // A kernel I2C adapter gives no answer at all to a probe that nobody acknowledged.
  for (int i = 0; i < 11; ++i) usb.answers.push_back(i % 2 ? NotAcked() : std::vector<uint8_t>{});
  EXPECT_FALSE(DetectEeprom(link()));
  EXPECT_EQ(Sent(), std::vector<std::vector<uint8_t>>(11, kEepromProbe));
  EXPECT_EQ(tickWaits, std::vector<uint32_t>(11, 2u)) << "20 ms after every attempt";
  EXPECT_FALSE(usbLink.GaveUp());
}

TEST_F(UsbPacketTest, AnEepromPageTheAdapterCouldNotCarryFailsTheWriteAndTheErase) {
  UseType(Eeprom, 0, IspPath::Usb);
  SelectArea(link(), kAreaUsr);
  usb.answers.push_back({});  // no answer: the adapter did not carry the packet
  const uint8_t d[] = {0x12};
  EXPECT_FALSE(EepromWrite(link(), d, 0x0000, 1));
  EXPECT_TRUE(usbLink.GaveUp());

  usbLink.BeginRun();
  usb.calls.clear();
  usb.answers.push_back(Acked());
  usb.answers.push_back(Acked());
  usb.answers.push_back({});
  EXPECT_FALSE(EepromErase(link()));
  EXPECT_EQ(Sent().size(), 3u) << "the erase ends at the page that was lost";
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{
                "Erasing eeprom ............... NG!", "----------------------------------",
                "The USB adapter did not carry the", "transfer: please check it and its cable."}));
  EXPECT_TRUE(host.log.IsFailed());
}

TEST_F(UsbPacketTest, WithoutAdapterRoutinesNothingIsCalled) {
  usbLink.SetRoutines(nullptr, nullptr);
  EXPECT_EQ(CheckAdapter(link()), 0xFF);
  EXPECT_FALSE(DetectIspMode(link()));
  SetTargetClock(link());
  RestartTarget(link());
  TargetWriteRead(link(), {0x34}, 2);
  const uint8_t data[] = {1, 2, 3};
  SelectArea(link(), kAreaPrg);
  link().WriteBlock(data, 0, 3, 0xFF);
  link().ReadBlock(0, 3);
  engine.image.SetValues({.LoadedMaxAddress = 0x100});
  WriteTrademark(link(), kAreaPrg);
  EXPECT_TRUE(usb.calls.empty());
  EXPECT_TRUE(iic.events.empty()) << "and nothing on the parallel-port bus either";
}

}  // namespace
}  // namespace burnix::isptest
