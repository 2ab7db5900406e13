// The area driver on a recording link: which areas a walk takes and how it ends, the
// selection from the chip table for each link, and the block walks of program, verify,
// blank check and read-back, whatever link carries them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AreaDriver.h"
#include "core/testing/EngineFixture.h"
#include "core/testing/RecordingLink.h"

namespace burnix {
namespace {

using testing::EngineFixture;
using testing::RecordingLink;
using Strings = std::vector<std::string>;

class AreaDriverTest : public EngineFixture {
 protected:
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const QString& line : host.log.Lines()) out.push_back(line.toStdString());
    return out;
  }
  // An image of `size` bytes that are never 0xFF, so no block is skipped.
  void FillImage(uint32_t size) {
    for (uint32_t i = 0; i < size; ++i) engine.image.Data()[i] = static_cast<uint8_t>(i % 251);
    engine.image.SetMaxAddress(size - 1);
  }
};

TEST_F(AreaDriverTest, MergedOsdIsSkippedOnlyWhereTheOperationSaysSo) {
  struct Case {
    bool Prg, Osd, Usr, Merge;
    MergedOsd Merged;
    std::string Taken;
  };
  const Case cases[] = {
      {true, true, true, false, MergedOsd::Skip, "MOD"},
      {true, true, true, true, MergedOsd::Skip, "MD"},
      {true, true, true, true, MergedOsd::Take, "MOD"},
      {false, true, false, true, MergedOsd::Skip, ""},
      {false, false, true, false, MergedOsd::Take, "D"},
  };
  for (const Case& c : cases) {
    engine.st.PrgEnabled = c.Prg;
    engine.st.OsdEnabled = c.Osd;
    engine.st.UsrEnabled = c.Usr;
    engine.st.MergePrgOsd = c.Merge;
    std::string taken;
    const WalkEnd end = WalkAreas(engine, c.Merged, ExitBetweenAreas::Continue, [&](char area) {
      taken += area;
      return false;
    });
    EXPECT_EQ(end, WalkEnd::Done);
    EXPECT_EQ(taken, c.Taken);
    for (char area : {'M', 'O', 'D'}) {
      EXPECT_EQ(TakesArea(engine.st, area, c.Merged), taken.find(area) != std::string::npos);
    }
  }
}

TEST_F(AreaDriverTest, AWalkEndsAtAFailureOrAfterTheAreaOfAnExit) {
  engine.st.PrgEnabled = engine.st.OsdEnabled = engine.st.UsrEnabled = true;
  std::string taken;
  EXPECT_EQ(WalkAreas(engine, MergedOsd::Take, ExitBetweenAreas::Leave,
                      [&](char area) {
                        taken += area;
                        return area == 'O';
                      }),
            WalkEnd::Failed);
  EXPECT_EQ(taken, "MO");
  EXPECT_TRUE(host.log.IsFailed());

  for (const auto exit : {ExitBetweenAreas::Leave, ExitBetweenAreas::Continue}) {
    taken.clear();
    engine.run = RunState{};
    const WalkEnd end = WalkAreas(engine, MergedOsd::Take, exit, [&](char area) {
      taken += area;
      engine.run.RequestExit();  // chosen during the first area
      return false;
    });
    EXPECT_EQ(end, exit == ExitBetweenAreas::Leave ? WalkEnd::Exited : WalkEnd::Done);
    EXPECT_EQ(taken, exit == ExitBetweenAreas::Leave ? "M" : "MOD");
  }
}

TEST_F(AreaDriverTest, SelectionComesFromTheTableAndTheLinksBlockSize) {
  struct Case {
    LinkKind Kind;
    bool Buffer128;
    uint16_t Size;
  };
  for (const Case c : {Case{LinkKind::ParallelPort, true, 128}, Case{LinkKind::Usb, false, 54},
                       Case{LinkKind::Usb, true, 118}, Case{LinkKind::WriterBox, true, 128}}) {
    RecordingLink link(engine, c.Kind);
    engine.st.Buffer128 = c.Buffer128;
    engine.st.McuType = Rv310;
    engine.image.SetMaxAddress(0x1234);
    EXPECT_EQ(SelectArea(link, kAreaUsr), 0);
    EXPECT_EQ(engine.sel.BlockSize, c.Size);
    EXPECT_EQ(engine.sel.BaseOffset, 0x6000);
    EXPECT_EQ(engine.st.AreaEndAddress, 0x1FFF);
    SelectArea(link, kAreaPrg);
    EXPECT_EQ(engine.sel.Command, 0x33);
    EXPECT_EQ(engine.st.AreaEndAddress, 0x1234);
    EXPECT_EQ(link.Calls, (Strings{"select D", "select M"})) << "the link's own part follows";
  }
}

TEST_F(AreaDriverTest, ProgramHandsEachBlockItsFollowingImageByte) {
  RecordingLink link(engine, LinkKind::WriterBox);
  engine.sel.BlockSize = 128;
  engine.st.AreaEndAddress = 0xFFFF;
  FillImage(0x10000);
  ASSERT_EQ(ProgramArea(link, kAreaPrg), 0);
  ASSERT_EQ(link.Writes.size(), 512u);
  EXPECT_EQ(link.Writes[0].Trailing, engine.image.Data()[128]);
  EXPECT_EQ(link.Writes[510].Trailing, engine.image.Data()[0xFF80]);
  EXPECT_EQ(link.Writes.back().Address, 0xFF80);
  EXPECT_EQ(link.Writes.back().Trailing, 0xFF) << "nothing follows the image";
  EXPECT_EQ(Lines(), Strings{"Programming prg .............. OK."});
}

TEST_F(AreaDriverTest, ALinkThatGivesUpEndsTheProgramWithItsExplanation) {
  RecordingLink link(engine, LinkKind::WriterBox);
  link.GiveUpAfterWrites = 2;
  link.Failure = {QStringLiteral("Send failed, please check serial cable!")};
  engine.sel.BlockSize = 128;
  engine.st.AreaEndAddress = 0x1FFF;
  FillImage(0x2000);
  EXPECT_EQ(ProgramArea(link, kAreaUsr), 1);
  EXPECT_EQ(link.Writes.size(), 2u);
  EXPECT_EQ(Lines(), (Strings{"Programming usr .............. NG!",
                              "Send failed, please check serial cable!"}));
}

TEST_F(AreaDriverTest, AreaWalksCoverTheAreaWithAShortLastBlock) {
  // The last block of each walk: its address and length.
  struct Case {
    uint32_t Last;
    uint16_t BlockSize;
    size_t Blocks;
    uint16_t LastAddress, LastCount;
  };
  const Case cases[] = {
      {0x1FFF, 54, 152, 0x1FDA, 38},   {0x50FF, 118, 176, 0x50AA, 86},
      {0x1000, 64, 65, 0x1000, 1},  // an exact multiple still reads its last address
      {0xFFFF, 128, 512, 0xFF80, 128}, {0x0000, 128, 1, 0x0000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Last);
    RecordingLink link(engine, LinkKind::Usb);
    engine.sel.BlockSize = c.BlockSize;
    uint32_t covered = 0;
    EXPECT_TRUE(WalkAreaBlocks(link, c.Last, c.Last, [&](uint32_t address, uint16_t size) {
      EXPECT_EQ(address, covered);
      covered += size;
      return link.ReadBlock(static_cast<uint16_t>(address), size);
    }));
    EXPECT_EQ(covered, c.Last + 1);
    ASSERT_EQ(link.Reads.size(), c.Blocks);
    EXPECT_EQ(link.Reads.back().Address, c.LastAddress);
    EXPECT_EQ(link.Reads.back().Count, c.LastCount);
  }
}

TEST_F(AreaDriverTest, AreaWalkStopsAtOnceWhenABlockFailsAndAfterItWhenExitIsChosen) {
  RecordingLink link(engine, LinkKind::ParallelPort);
  engine.sel.BlockSize = 128;
  int visits = 0;
  EXPECT_FALSE(
      WalkAreaBlocks(link, 0xFFFF, 0xFFFF, [&](uint32_t, uint16_t) { return ++visits < 3; }));
  EXPECT_EQ(visits, 3);

  visits = 0;
  EXPECT_FALSE(WalkAreaBlocks(link, 0xFFFF, 0xFFFF, [&](uint32_t, uint16_t) {
    if (++visits == 2) engine.run.RequestExit();
    return true;
  }));
  EXPECT_EQ(visits, 2);
}

TEST_F(AreaDriverTest, VerifyAndBlankCheckReadThroughTheLink) {
  RecordingLink link(engine, LinkKind::Usb);
  engine.sel.BlockSize = 54;
  engine.st.AreaEndAddress = 0x00FF;
  FillImage(0x100);
  link.Memory.assign(engine.image.Data(), engine.image.Data() + 0x100);
  engine.image.SetValues({.MaxAddress = engine.image.MaxAddress(), .ChkSumAll = 0x1234});
  EXPECT_EQ(VerifyArea(link, kAreaOsd), 0);
  EXPECT_FALSE(engine.run.LastVerifyFailed());
  link.Memory[0x3B] ^= 0x01;  // second block, its byte 5
  link.Reads.clear();
  EXPECT_EQ(VerifyArea(link, kAreaOsd), 1);
  EXPECT_TRUE(engine.run.LastVerifyFailed());
  EXPECT_EQ(link.Reads.size(), 2u) << "the walk ends at the failing block";
  EXPECT_EQ(Lines()[3], "Verifying osd ................ NG!");
  EXPECT_EQ(Lines()[4], "Check data failure at addr 0x003B.");

  host.log.Reset();
  link.Memory.assign(0x2000, 0xFF);
  link.Memory[0x1FFE] = 0x00;
  engine.st.AreaEndAddress = 0x1FFF;
  EXPECT_EQ(BlankCheckArea(link, kAreaUsr), 1);
  EXPECT_EQ(Lines(),
            (Strings{"Blank checking usr ........... NG!", "Check data failure at addr 0x1FFE."}));
}

}  // namespace
}  // namespace burnix
