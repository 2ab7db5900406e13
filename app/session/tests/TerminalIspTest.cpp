// The debug terminal in Isp mode against the simulated RV310, on the parallel-port and the
// USB adapter: writer commands in the send line become IIC transactions on the target's
// bus, and read commands show the chip's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "core/AreaDriver.h"
#include "isp/tests/SimFixture.h"
#include "writer/DebugTerminal.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;

class TerminalIspTest : public SimTest, public ::testing::WithParamInterface<IspPath> {
 protected:
  void SetUp() override {
    Configure({Rv310, 0, GetParam()});
    bsim_record_clear();
  }

  // Runs the bytes as one Send; gives the bytes of each read command.
  std::vector<Bytes> Run(const Bytes& bytes) {
    std::vector<Bytes> reads;
    IspTerminal terminal(engine, link());
    terminal.Run(bytes,
                 [&reads](std::span<const uint8_t> b) { reads.emplace_back(b.begin(), b.end()); });
    return reads;
  }
};

TEST_P(TerminalIspTest, WriteCommandIsOneTransactionEndedByTheCkPosition) {
  Run({0x1B, 0x57, 0x02, 0x00, 0x10, 0xAA, 0xBB, 0x00});
  EXPECT_EQ(Join(BusTokens(true)), "S B4+ 32+ 00+ 10+ AA+ BB+ P");
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0x10, 3), (Bytes{0xAA, 0xBB, 0xFF}));

  // After ESC 'M' the command byte carries the chip select: the program flash.
  bsim_record_clear();
  Run({0x1B, 'M', 0x1B, 0x57, 0x02, 0x00, 0x10, 0xAA, 0xBB, 0x00});
  EXPECT_EQ(Join(BusTokens(true)), "S B4+ 33+ 00+ 10+ AA+ BB+ P");
  EXPECT_EQ(Chip(BSIM_REGION_PROGRAM_FLASH, 0x10, 2), (Bytes{0xAA, 0xBB}));
}

TEST_P(TerminalIspTest, AreaCommandsMoveTheWindowAndOtherBytesAreIgnored) {
  // Noise before the escape, an unknown letter after it, then ESC 'D': the window from
  // 0x6000, chip select 0.
  Run({0x00, 0x41, 0x1B, 0x1B, 'Z', 'D', 0x1B, 'W', 0x01, 0x00, 0x02, 0x5A, 0xFF});
  EXPECT_EQ(Join(BusTokens(true)), "S B4+ 32+ 60+ 02+ 5A+ P");
  EXPECT_EQ(engine.sel.BaseOffset, 0x6000);
  // ESC 'O' goes back to 0; the window stays for the next send.
  Run({0x1B, 'O'});
  EXPECT_EQ(engine.sel.BaseOffset, 0);
  EXPECT_EQ(engine.sel.ChipSelect, 0);
}

TEST_P(TerminalIspTest, ReadCommandShowsTheChipsBytes) {
  const Bytes data = Pattern(200, 7);
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x0100, data);
  const std::vector<Bytes> reads = Run({0x1B, 'R', 0x04, 0x01, 0x00,   // 4 bytes at 0x100
                                        0x1B, 'R', 200, 0x01, 0x00});  // more than a block
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0], Bytes(data.begin(), data.begin() + 4));
  EXPECT_EQ(reads[1], data);
}

// A read reads the flash the write beside it writes: after ESC 'M' the program flash
// (command 0x33), after ESC 'O' and ESC 'D' the data flash (0x32), and without a letter
// the window the terminal was switched on with (chip select 0: the data flash), whatever
// command the last area selection left.
TEST_P(TerminalIspTest, ReadCommandReadsTheFlashTheWriteCommandWrites) {
  struct Window {
    char letter;  // 0: none
    int region;
    uint8_t command;
  };
  struct Start {
    char leftBy;        // the area the last selection chose
    uint16_t baseLeft;  // its base offset, which switching the terminal on keeps
  };
  uint16_t address = 0x0100;
  uint8_t seed = 40;
  for (const Start& start : {Start{kAreaUsr, 0x6000}, Start{kAreaPrg, 0x0000}}) {
    SelectArea(link(), start.leftBy);
    SwitchDebugTerminal(engine, true);
    for (const Window& w :
         {Window{0, BSIM_REGION_DATA_FLASH, 0x32}, Window{'M', BSIM_REGION_PROGRAM_FLASH, 0x33},
          Window{'O', BSIM_REGION_DATA_FLASH, 0x32}, Window{'D', BSIM_REGION_DATA_FLASH, 0x32}}) {
      SCOPED_TRACE(std::string("after selecting ") + start.leftBy + ", letter " +
                   (w.letter ? std::string(1, w.letter) : std::string("none")));
      const Bytes data = Pattern(4, seed++);
      const auto hi = static_cast<uint8_t>(address >> 8);
      const auto lo = static_cast<uint8_t>(address);
      Bytes line;
      if (w.letter) line = {0x1B, static_cast<uint8_t>(w.letter)};
      line.insert(line.end(), {0x1B, 'W', 0x04, hi, lo});
      line.insert(line.end(), data.begin(), data.end());
      line.insert(line.end(), {0x00, 0x1B, 'R', 0x04, hi, lo});
      bsim_record_clear();
      const std::vector<Bytes> reads = Run(line);
      ASSERT_EQ(reads.size(), 1u);
      EXPECT_EQ(reads[0], data);
      const uint32_t base = w.letter == 'D' ? 0x6000 : w.letter ? 0x0000 : start.baseLeft;
      EXPECT_EQ(Chip(w.region, base + address, 4), data);
      // The write's and the read's transaction both carry the window's command.
      const Strings tokens = BusTokens(false);
      Strings commands;
      for (size_t i = 1; i + 1 < tokens.size(); ++i) {
        if (tokens[i] == "B4+" && (tokens[i - 1] == "S" || tokens[i - 1] == "Sr")) {
          commands.push_back(tokens[i + 1]);
        }
      }
      char command[4];
      std::snprintf(command, sizeof command, "%02X+", w.command);
      EXPECT_EQ(commands, (Strings{command, command}));
      address = static_cast<uint16_t>(address + 0x10);
    }
    SwitchDebugTerminal(engine, false);
  }
}

TEST_P(TerminalIspTest, ALineThatEndsEarlySendsNoStop) {
  Run({0x1B, 0x57, 0x02, 0x00, 0x10, 0xAA});
  const Strings tokens = BusTokens(true);
  EXPECT_EQ(Join(tokens), "S B4+ 32+ 00+ 10+ AA+");
  // The next send's transaction starts inside the open one.
  Run({0x1B, 0x57, 0x00, 0x00, 0x20, 0x00});
  const Strings more = BusTokens(true);
  ASSERT_GT(more.size(), tokens.size());
  EXPECT_EQ(more[tokens.size()], "Sr");
  EXPECT_EQ(more.back(), "P");
}

TEST_P(TerminalIspTest, ALongWriteReachesTheChipWhole) {
  const Bytes data = Pattern(150, 3);
  Bytes line{0x1B, 'W', static_cast<uint8_t>(data.size()), 0x02, 0x00};
  line.insert(line.end(), data.begin(), data.end());
  line.push_back(0x00);  // ck
  Run(line);
  EXPECT_EQ(Chip(BSIM_REGION_DATA_FLASH, 0x0200, data.size()), data);
  // One start and one stop: the data carried on without a new start.
  const Strings tokens = BusTokens(true);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "S"), 1);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "Sr"), 0);
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "P"), 1);
}

TEST_P(TerminalIspTest, SendShowsReadBytesInTheTerminalsForm) {
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x0000, {0x1B, 0x72, 0x00, 0x41});
  engine.ClearOnFirstSend = false;
  engine.TerminalHex = true;
  ASSERT_TRUE(TerminalSend(engine, session.Writer(), link(), QStringLiteral("1B 52 04 00 00")));
  EXPECT_EQ(host.log.Text(), "1B 72 00 41 ");
  EXPECT_EQ(host.TerminalBytesShownCount, 1);

  // Text form: the line's characters are the bytes, and the read shows as characters.
  host.log.ClearText();
  engine.TerminalHex = false;
  const QString read = QString::fromLatin1("\x1bR\x02\x00\x02", 5);
  bsim::poke(BSIM_REGION_DATA_FLASH, 0x0002, {'O', 'K'});
  ASSERT_TRUE(TerminalSend(engine, session.Writer(), link(), read));
  EXPECT_EQ(host.log.Text(), "OK");
}

INSTANTIATE_TEST_SUITE_P(Paths, TerminalIspTest, ::testing::Values(IspPath::Lpt, IspPath::Usb),
                         [](const ::testing::TestParamInfo<IspPath>& info) {
                           return std::string(info.param == IspPath::Usb ? "Usb" : "Lpt");
                         });

}  // namespace
}  // namespace burnix::isptest
