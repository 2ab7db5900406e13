// The file check before programming and the PRG/OSD merge.
#include <QFile>
#include <vector>

#include "core/PortUtilities.h"
#include "core/testing/EngineFixture.h"
#include "images/AreaFiles.h"
#include "images/ImageChecks.h"
#include "images/tests/HexText.h"

namespace burnix {
namespace {

using testing::EngineFixture;
using testing::HexData;
using testing::kHexEnd;

// Checks CheckAreaFile by writing small area files, pointing the engine at them and comparing the
// log lines, message boxes and working image that result. The function returns true when the check
// failed, so EXPECT_FALSE marks the successful loads. PRG, OSD and USR files are filled with 0x11,
// 0x22 and 0x33 in most tests, which lets a single byte tell which file supplied an address. Merge
// settings are set on the engine before the call, because the check reads them while it runs.
const QString kPrgOk = QStringLiteral("Checking prg file ............ OK.");
const QString kOsdOk = QStringLiteral("Checking osd file ............ OK.");

class ImageChecksTest : public EngineFixture {
 protected:
  // A PRG file of `size` bytes of 0x11 and an OSD file of `osdSize` bytes of 0x22.
  void Files(size_t size, size_t osdSize = 0x100) {
    prg = WriteFile("prg.bin", QByteArray(static_cast<qsizetype>(size), 0x11));
    osd = WriteFile("font.osd", QByteArray(static_cast<qsizetype>(osdSize), 0x22));
    UseFile('M', prg);
    UseFile('O', osd);
  }
  // Paths of the files written last by Files; the merge test needs the OSD path to compute the
  // expected name code.
  QString prg, osd;
};

TEST_F(ImageChecksTest, MergePlacesABinaryOsdAtTheMergeAddress) {
  Files(0xA000, 0x800);
  engine.st.MergePrgOsd = true;
  engine.st.MergeOsdAddress = 0xA000;
  EXPECT_FALSE(CheckAreaFile(engine, 'M'));
  EXPECT_EQ(LogLines(), (QStringList{kPrgOk, kOsdOk}));
  const WorkingImage& img = engine.image;
  // The four bytes sit on both sides of each seam: 0x9FFF is the last PRG byte, 0xA000 to 0xA7FF
  // holds the 0x800 OSD bytes, and 0xA800 is still blank.
  EXPECT_EQ(img.Data()[0x9FFF], 0x11);
  EXPECT_EQ(img.Data()[0xA000], 0x22);
  EXPECT_EQ(img.Data()[0xA7FF], 0x22);
  EXPECT_EQ(img.Data()[0xA800], 0xFF);
  EXPECT_EQ(img.MaxAddress(), 0xA7FFu);
  // The sums cover the combined image from 0; the name code is the OSD file's.
  EXPECT_EQ(img.ByteSum(), static_cast<uint16_t>(0xA000 * 0x11 + 0x800 * 0x22));
  // The sum is kept in 16 bits: 0xAA000 from the PRG bytes plus 0x11000 from the OSD bytes is
  // 0xBB000, which leaves 0xB000.
  EXPECT_EQ(img.ChkSumAll(), img.ByteSum());
  EXPECT_EQ(img.CRCChkCode(), CheckCRC(img.Data(), 0xFFFF, 0xA7FF));
  EXPECT_EQ(img.NameCode(), GetFileNameCode(QFile::encodeName(osd).constData()));
  EXPECT_EQ(host.log.Progress(), 100);
}

TEST_F(ImageChecksTest, MergeAddressMustLieAboveThePrgImageAndInside64K) {
  const QString overlapped = QStringLiteral("Start merge address overlapped.");
  const QStringList past64K = {QStringLiteral("Start merge address past 64KB."),
                               QStringLiteral("Merge address must be below 0x10000.")};
  // The bound in the message is the last address of the PRG image, not its size: 0xC000 bytes give
  // 0xBFFF.
  auto over = [&](const char* bound) {
    return QStringList{overlapped, QStringLiteral("Mergee address must over ") + bound};
  };
  struct Case {
    const char* Name;
    size_t PrgSize;
    uint32_t MergeAddress;
    QStringList Refusal;  // empty when the merge goes ahead
  };
  // The merge address must be greater than the last PRG address, so 0xA000 bytes (last 0x9FFF)
  // allow 0xA000 and one byte more does not. Values from 0x80000000 up are treated as negative and
  // refused as too low, not as past 64 KB. A PRG file filling the image leaves no valid address:
  // 0xFFFF overlaps it and 0x10000 lies outside.
  const Case cases[] = {
      {"ends just below", 0xA000, 0xA000, {}},
      {"ends at the address", 0xA001, 0xA000, over("0xA000")},
      {"ends above", 0xC000, 0xA000, over("0xBFFF")},
      {"negative", 0x10, 0xFFFFFFFFu, over("0x000F")},
      {"most negative", 0x10, 0x80000000u, over("0x000F")},
      // Above the PRG image but outside the 64 KB image: the limit broken is the image's end.
      {"past the 64 KB image", 0x10, 0x10000, past64K},
      {"far past it", 0x10, 0x1A000, past64K},
      {"most positive", 0x10, 0x7FFFFFFF, past64K},
      {"past it, PRG filling the image", 0x10000, 0x10000, past64K},
      {"at the last address", 0x10, 0xFFFF, {}},
      {"below the image, PRG filling it", 0x10000, 0xFFFF, over("0xFFFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // All rows share one fixture, so the lines of the previous row have to go first.
    host.log.Reset();
    // One OSD byte is enough to see the placement, and it still fits at 0xFFFF.
    Files(c.PrgSize, 1);
    engine.st.MergePrgOsd = true;
    engine.st.MergeOsdAddress = c.MergeAddress;
    const bool refused = !c.Refusal.isEmpty();
    EXPECT_EQ(CheckAreaFile(engine, 'M'), refused);
    if (refused) {
      // The OSD label is absent from a refusal because the address is judged before the OSD file
      // is loaded.
      EXPECT_EQ(LogLines(), QStringList{kPrgOk} + c.Refusal);
      EXPECT_EQ(engine.image.MaxAddress(), c.PrgSize - 1);  // the PRG image stays
      EXPECT_EQ(engine.image.Data()[c.PrgSize - 1], 0x11);
    } else {
      EXPECT_EQ(LogLines(), (QStringList{kPrgOk, kOsdOk}));
      EXPECT_EQ(engine.image.Data()[c.MergeAddress], 0x22);
    }
    EXPECT_FALSE(host.log.IsFailed());  // the caller marks the log failed
  }
}

TEST_F(ImageChecksTest, WithoutMergeOnlyThePrgFileIsLoaded) {
  Files(0x100);
  engine.st.MergePrgOsd = false;
  EXPECT_FALSE(CheckAreaFile(engine, 'M'));
  EXPECT_EQ(LogLines(), QStringList{kPrgOk});
  EXPECT_EQ(engine.image.MaxAddress(), 0xFFu);
  // An OSD file is configured as well, so a blank byte here shows that the switch alone prevents
  // its loading.
  EXPECT_EQ(engine.image.Data()[0xA000], 0xFF);
}

TEST_F(ImageChecksTest, OsdAndUsrChecksNeverMerge) {
  Files(0x100, 0x40);
  UseFile('D', WriteFile("user.bin", QByteArray(8, 0x33)));
  engine.st.MergePrgOsd = true;
  // 0x200 lies above the PRG file's last address 0xFF, so a merge would be accepted if one were
  // tried.
  engine.st.MergeOsdAddress = 0x200;
  EXPECT_FALSE(CheckAreaFile(engine, 'O'));
  EXPECT_EQ(LogLines(), QStringList{kOsdOk});
  EXPECT_EQ(engine.image.Data()[0], 0x22);
  // 0x40 bytes end at 0x3F; a larger value would mean the PRG file had been loaded too.
  EXPECT_EQ(engine.image.MaxAddress(), 0x3Fu);
  host.log.Reset();
  EXPECT_FALSE(CheckAreaFile(engine, 'D'));
  EXPECT_EQ(LogLines(), QStringList{"Checking usr file ............ OK."});
  // The USR bytes replace the OSD bytes at address 0: each check starts its own image there.
  EXPECT_EQ(engine.image.Data()[0], 0x33);
  EXPECT_EQ(engine.image.Data()[0x200], 0xFF);
}

TEST_F(ImageChecksTest, FailedLoadsEndTheCheckWithNG) {
  // The PRG file is missing: no merge is tried.
  engine.st.MergePrgOsd = true;
  UseFile('M', PathOf("missing.bin"));
  UseFile('O', WriteFile("font.osd", "x"));
  EXPECT_TRUE(CheckAreaFile(engine, 'M'));
  EXPECT_EQ(LogLines(), QStringList{"Checking prg file ............ NG."});
  EXPECT_EQ(host.BoxTexts(), QStringList{"Open file error !"});

  // The OSD file is refused during the merge.
  host.log.Reset();
  // Boxes are kept apart from the log, so resetting the log does not remove the first failure's
  // message.
  host.Boxes.clear();
  UseFile('M', WriteFile("prg.bin", QByteArray(0x10, 0x11)));
  UseFile('O', WriteFile("empty.osd", QByteArray()));
  EXPECT_TRUE(CheckAreaFile(engine, 'M'));
  EXPECT_EQ(LogLines(), (QStringList{kPrgOk, "Checking osd file ............ NG."}));
  EXPECT_EQ(host.BoxTexts(), QStringList{"File is empty !"});
  // Progress reaches the end even though the OSD load failed.
  EXPECT_EQ(host.log.Progress(), 100);
}

TEST_F(ImageChecksTest, HexOsdKeepsItsOwnAddresses) {
  UseFile('M', WriteFile("prg.bin", QByteArray(0x100, 0x11)));
  UseFile('O', WriteFile("font.hex", HexData(0xC000, {0x44, 0x45}) + kHexEnd));
  engine.st.MergePrgOsd = true;
  engine.st.MergeOsdAddress = 0xA000;
  EXPECT_FALSE(CheckAreaFile(engine, 'M'));
  // The merge address does not shift HEX data: the record's own 0xC000 is used, and two bytes
  // there make the highest address 0xC001.
  EXPECT_EQ(engine.image.Data()[0xA000], 0xFF);
  EXPECT_EQ(engine.image.Data()[0xC000], 0x44);
  EXPECT_EQ(engine.image.Data()[0x00FF], 0x11);
  EXPECT_EQ(engine.image.MaxAddress(), 0xC001u);
}

TEST_F(ImageChecksTest, HexOsdOverlappingThePrgBytesAsksAboutEachTakenByte) {
  UseFile('M', WriteFile("prg.bin", QByteArray(0x100, 0x11)));
  UseFile('O', WriteFile("font.hex", HexData(0x00FF, {0x44, 0x45}) + kHexEnd));
  engine.st.MergePrgOsd = true;
  engine.st.MergeOsdAddress = 0xA000;
  // The record covers 0x00FF, the last PRG byte, and 0x0100, which is free. Abort at the first
  // makes the whole check fail with a single question.
  host.BoxAnswers = {MsgAnswer::Abort};
  EXPECT_TRUE(CheckAreaFile(engine, 'M'));
  EXPECT_EQ(host.BoxTexts(), QStringList{"Data error at 0x00FF."});
  EXPECT_EQ(LogLines().last(), "Checking osd file ............ NG.");
}

TEST_F(ImageChecksTest, LabelsAreThirtyOneCharacters) {
  // Equal lengths keep the results in one column: "Checking prg file " is 18 characters, followed
  // by 12 dots and a blank.
  for (char area : {'M', 'O', 'D'}) EXPECT_EQ(CheckFileLabel(area).size(), 31) << area;
}

}  // namespace
}  // namespace burnix
