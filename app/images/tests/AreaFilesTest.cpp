// Loading area files: the load itself, the binary and HEX paths, what the host is told of
// a loaded image, the recent-file lists and the load commands.
#include <QFile>
#include <QRandomGenerator>
#include <vector>

#include "core/PortUtilities.h"
#include "core/Runner.h"
#include "core/UserNumber.h"
#include "core/testing/EngineFixture.h"
#include "images/AreaFiles.h"
#include "images/tests/HexText.h"

namespace burnix {
namespace {

using testing::EngineFixture;
using testing::HexData;
using testing::HexRecord;
using testing::kHexEnd;

// The same seed gives the same bytes on each run, so a failing case can be repeated. The bound 256
// is exclusive, which covers the full byte range 0 to 255.
QByteArray Bytes(size_t count, uint32_t seed) {
  QByteArray data(static_cast<qsizetype>(count), '\0');
  QRandomGenerator rng(seed);
  for (auto& b : data) b = static_cast<char>(rng.bounded(256));
  return data;
}

class AreaFilesTest : public EngineFixture {
 protected:
  // Copies the whole work buffer rather than stopping at MaxAddress, so the tests can also check
  // the cells a load should have filled or left alone.
  std::vector<uint8_t> Image() const {
    return std::vector<uint8_t>(engine.image.Data(), engine.image.Data() + kWorkBufferSize);
  }
  // The code is computed from the full path in the file system's encoding, not from the bare file
  // name, so the expected value depends on the test's folder.
  uint16_t NameCodeOf(const QString& path) {
    return GetFileNameCode(QFile::encodeName(path).constData());
  }
};

// A HEX file without data records still loads as an image of one 0xFF byte at address 0, hence the
// sum 0x00FF. The buffer filled with 0x12 and the area end 0x1234 are stale values the load has to
// replace; without them a load that touched nothing could go unnoticed.
TEST_F(AreaFilesTest, EndRecordOnlyLoadsOneFFByte) {
  const QString path = WriteFile("only-end.hex", kHexEnd);
  UseFile('M', path);
  std::fill(engine.image.Data(), engine.image.Data() + kWorkBufferSize, uint8_t{0x12});
  engine.st.AreaEndAddress = 0x1234;
  ASSERT_EQ(LoadAreaFile(engine, 'M', 0), 0);
  const WorkingImage& img = engine.image;
  EXPECT_EQ(img.MaxAddress(), 0u);
  EXPECT_EQ(Image(), std::vector<uint8_t>(kWorkBufferSize, 0xFF));
  EXPECT_EQ(img.ByteSum(), 0x00FF);
  EXPECT_EQ(img.ChkSumAll(), 0x00FF);
  EXPECT_EQ(img.CRCChkCode(), 0xFF00);
  EXPECT_EQ(img.NameCode(), NameCodeOf(path));
  EXPECT_EQ(engine.st.AreaEndAddress, 0);
  EXPECT_EQ(host.FilePath, path);
  ASSERT_EQ(host.Images.size(), 1u);
  const LoadedImage& shown = host.Images[0];
  EXPECT_EQ(shown.MaxAddress, 0u);
  EXPECT_EQ(shown.ByteSum, 0x00FF);
  EXPECT_EQ(shown.Crc, 0xFF00);
  EXPECT_FALSE(shown.ShowCrc);  // the CRC only while the debug command is revealed
  EXPECT_TRUE(host.Boxes.empty());
}

// The same content is written under each name, so only the name can change the outcome. Letter
// case is ignored and the last extension counts: h.hex.bin is binary, i.bin.hex is HEX.
// OpenAreaFile reports 0 for HEX and 1 for binary.
TEST_F(AreaFilesTest, ExtensionDecidesBetweenHexAndBinary) {
  const QByteArray content = HexData(0x0000, {0x01, 0x02}) + kHexEnd;
  struct Case {
    const char* Name;
    bool Hex;
  };
  const Case cases[] = {{"a.hex", true},  {"b.HEX", true},      {"c.Hex", true},
                        {"d.osd", false}, {"e.bin", false},     {"f.txt", false},
                        {"g", false},     {"h.hex.bin", false}, {"i.bin.hex", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UseFile('O', WriteFile(c.Name, content));
    QFile file;
    EXPECT_EQ(OpenAreaFile(engine, 'O', file), c.Hex ? 0 : 1);
    ASSERT_EQ(LoadAreaFile(engine, 'O', 0), 0);
    // Read as HEX, the two data bytes end at address 1. Read as binary, the text itself is the
    // image, so it starts with the colon of its first record and ends at its length less one.
    EXPECT_EQ(engine.image.MaxAddress(), c.Hex ? 1u : static_cast<uint32_t>(content.size() - 1));
    EXPECT_EQ(engine.image.Data()[0], c.Hex ? 0x01 : ':');
  }
}

// A load at an offset keeps the bytes around it, which is what lets OSD data be merged into a PRG
// image already in the buffer. Only a load at 0 clears the rest to 0xFF.
TEST_F(AreaFilesTest, BinaryFilesAreCutAtTheEndOfTheImage) {
  struct Case {
    const char* Name;
    size_t Size;
    uint16_t Offset;
    uint32_t MaxAddress;
    size_t Loaded;
  };
  // Loaded is the smaller of the file size and the room left: at 0xA000 there are 0x10000 - 0xA000
  // = 24576 bytes of room for 30000. The last address is offset plus loaded bytes less one, so 100
  // bytes at 0x100 end at 0x163.
  const Case cases[] = {
      {"70000 bytes at 0", 70000, 0, 0xFFFF, 65536},
      {"30000 bytes at 0xA000", 30000, 0xA000, 0xFFFF, 24576},
      {"16 bytes at 0", 16, 0, 0x000F, 16},
      {"100 bytes at 0x100", 100, 0x100, 0x163, 100},
      {"1 byte at 0xFFFF", 1, 0xFFFF, 0xFFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray data = Bytes(c.Size, static_cast<uint32_t>(c.Size));
    UseFile('O', WriteFile("image.osd", data));
    // The filler 0x3C differs from the 0xFF of a cleared image, so the loops below can tell a cell
    // that was kept from one that was cleared.
    std::fill(engine.image.Data(), engine.image.Data() + kWorkBufferSize, uint8_t{0x3C});
    ASSERT_EQ(LoadAreaFile(engine, 'O', c.Offset), 0);
    EXPECT_EQ(engine.image.MaxAddress(), c.MaxAddress);
    const std::vector<uint8_t> img = Image();
    const uint8_t fill = c.Offset == 0 ? 0xFF : 0x3C;  // no fill at an offset
    for (size_t a = 0; a < c.Offset; ++a) ASSERT_EQ(img[a], fill) << a;
    for (size_t i = 0; i < c.Loaded; ++i) {
      ASSERT_EQ(img[c.Offset + i], static_cast<uint8_t>(data[static_cast<qsizetype>(i)])) << i;
    }
    for (size_t a = c.Offset + c.Loaded; a < kWorkBufferSize; ++a) ASSERT_EQ(img[a], fill) << a;
    // The sums and CRC cover the image from 0 to MaxAddress.
    EXPECT_EQ(engine.image.ByteSum(),
              CheckSum(engine.image.Data(), 0, static_cast<uint16_t>(c.MaxAddress)));
    EXPECT_EQ(engine.image.CRCChkCode(),
              CheckCRC(engine.image.Data(), 0xFFFF, static_cast<uint16_t>(c.MaxAddress)));
  }
}

// The name code is already set when the file turns out to be empty, because the file did open; the
// sums and CRC stay 0. MaxAddress is 0 here as it is for a one-byte image, so only the result -2
// tells the two apart.
TEST_F(AreaFilesTest, EmptyBinaryFileIsRefused) {
  const QString path = WriteFile("empty.bin", QByteArray());
  UseFile('D', path);
  EXPECT_EQ(LoadAreaFile(engine, 'D', 0), -2);
  ASSERT_EQ(host.Boxes.size(), 1u);
  EXPECT_EQ(host.Boxes[0].Text, "File is empty !");
  EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Error);
  EXPECT_EQ(host.Boxes[0].Buttons, MsgButtons::Ok);
  EXPECT_EQ(engine.image.MaxAddress(), 0u);
  EXPECT_EQ(engine.image.ByteSum(), 0);
  EXPECT_EQ(engine.image.CRCChkCode(), 0);
  EXPECT_EQ(engine.image.NameCode(), NameCodeOf(path));
}

// Covers a missing file, a folder in place of a file, and no path at all. A file that can't be
// opened gives -1, while refused content gives -2. The name code starts at 0x1111 to show that the
// failure resets it to 0.
TEST_F(AreaFilesTest, FileThatCannotBeOpened) {
  for (const QString& path : {PathOf("missing.hex"), dir.path(), QString()}) {
    SCOPED_TRACE(path.toStdString());
    host.Boxes.clear();
    // No path is modelled by an empty list, not by a list holding an empty string.
    engine.RecentFiles[0] = path.isEmpty() ? QStringList{} : QStringList{path};
    engine.image.SetNameCode(0x1111);
    EXPECT_EQ(LoadAreaFile(engine, 'M', 0), -1);
    EXPECT_EQ(host.BoxTexts(), QStringList{"Open file error !"});
    EXPECT_EQ(engine.image.NameCode(), 0);
  }
}

TEST_F(AreaFilesTest, RefusedHexContentShowsItsBoxAndComputesNothing) {
  struct Case {
    const char* Name;
    QByteArray Text;
    QString Box;
  };
  // The checksum box names the address after the record's data: 0x0100 plus 3 bytes is 0x0103. The
  // overrun box names the record's start instead: 16 bytes from 0xFFF8 would run to 0x10007. The
  // extended address record asks for an upper half of 0x0001, which lies outside the 64 KB image.
  const Case cases[] = {
      {"checksum", HexData(0x0100, {1, 2, 3}, 1) + kHexEnd, "Hex file chksum error at 0x0103"},
      {"checksum at the end", HexData(0x0100, {1, 2, 3}, 1), "Hex file chksum error at 0x0103"},
      {"extended address", HexRecord(0x04, 0x0000, {0x00, 0x01}) + kHexEnd,
       "Hex file extended address error at 0x0000 !"},
      {"overrun", HexData(0xFFF8, std::vector<uint8_t>(16, 0)) + kHexEnd,
       "Hex file data over 64KB at 0xFFF8 !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    host.Boxes.clear();
    const QString path = WriteFile("bad.hex", c.Text);
    UseFile('M', path);
    // Cleared just before the load, so that the check for no shown image at the end concerns this
    // load alone.
    host.Images.clear();
    EXPECT_EQ(LoadAreaFile(engine, 'M', 0), -2);
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, c.Box);
    EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Error);
    EXPECT_EQ(engine.image.ByteSum(), 0);
    EXPECT_EQ(engine.image.ChkSumAll(), 0);
    EXPECT_EQ(engine.image.CRCChkCode(), 0);
    EXPECT_EQ(engine.image.NameCode(), NameCodeOf(path));
    // Only the bound is checked, since a refused file may have loaded some records before the
    // error. Don't rely on a particular last address after a refusal.
    EXPECT_LE(engine.image.MaxAddress(), 0xFFFFu);
    EXPECT_TRUE(host.Images.empty());  // nothing shown
  }
}

// The first record fills 0x10 and 0x11 and the second writes 0x11 again, which is what raises the
// question. Abort ends the load with -2 and no sums; Ignore carries on, and the later byte 0x03
// replaces 0x02.
TEST_F(AreaFilesTest, DataErrorAsksAbortOrIgnore) {
  const QString path =
      WriteFile("twice.hex", HexData(0x0010, {0x01, 0x02}) + HexData(0x0011, {0x03}) + kHexEnd);
  UseFile('M', path);
  host.BoxAnswers = {MsgAnswer::Abort};
  EXPECT_EQ(LoadAreaFile(engine, 'M', 0), -2);
  ASSERT_EQ(host.Boxes.size(), 1u);
  EXPECT_EQ(host.Boxes[0].Text, "Data error at 0x0011.");
  EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Warning);
  EXPECT_EQ(host.Boxes[0].Buttons, MsgButtons::AbortIgnore);
  EXPECT_EQ(engine.image.ByteSum(), 0);

  host.Boxes.clear();
  host.BoxAnswers = {MsgAnswer::Ignore};
  EXPECT_EQ(LoadAreaFile(engine, 'M', 0), 0);
  EXPECT_EQ(host.BoxTexts(), QStringList{"Data error at 0x0011."});
  EXPECT_EQ(engine.image.Data()[0x11], 0x03);
  EXPECT_EQ(engine.image.MaxAddress(), 0x11u);
}

// The host is told once per load, and LoadedMaxAddress must agree with what it was told, as
// PlaceTrademark chooses its address from that value. The sizes include a full image, a single
// byte and one ending just short of the top, at 0xFFF4.
TEST_F(AreaFilesTest, EveryLoadTellsTheHostItsLastAddress) {
  struct Case {
    size_t Size;
    uint32_t MaxAddress;
  };
  for (const Case c : {Case{65536, 0xFFFF}, Case{16, 0x0F}, Case{1, 0}, Case{0xFFF5, 0xFFF4}}) {
    SCOPED_TRACE(c.Size);
    const QByteArray content = Bytes(c.Size, static_cast<uint32_t>(c.Size));
    UseFile('M', WriteFile("part.bin", content));
    host.Images.clear();
    ASSERT_EQ(LoadAreaFile(engine, 'M', 0), 0);
    ASSERT_EQ(host.Images.size(), 1u);
    EXPECT_EQ(host.Images[0].MaxAddress, c.MaxAddress);
    EXPECT_EQ(engine.image.LoadedMaxAddress(), c.MaxAddress);
    EXPECT_EQ(host.log.Progress(), 100);
    EXPECT_EQ(std::vector<uint8_t>(engine.image.Data(), engine.image.Data() + c.Size),
              std::vector<uint8_t>(content.begin(), content.end()));
  }
}

TEST_F(AreaFilesTest, StatusBarValues) {
  const QString path = WriteFile("v.bin", QByteArray("\x01\x02\x03", 3));
  UseFile('M', path);

  engine.DebugRevealed = true;
  ASSERT_EQ(LoadAreaFile(engine, 'M', 0), 0);
  // The last argument is the last address and not a length, so 2 covers the three bytes. Their sum
  // is 1 + 2 + 3 = 6.
  const uint16_t crc = CheckCRC(engine.image.Data(), 0xFFFF, 2);
  ASSERT_EQ(host.Images.size(), 1u);
  EXPECT_TRUE(host.Images[0].ShowCrc);
  EXPECT_EQ(host.Images[0].Crc, crc);
  EXPECT_EQ(host.Images[0].MaxAddress, 2u);
  EXPECT_EQ(host.Images[0].ByteSum, 6);
  EXPECT_EQ(host.FilePath, path);

  // The master-flash values in panel 1: single writer, make master, plain wiring, third
  // Functions entry.
  struct Case {
    LinkMode Mode;
    bool Master, Smart;
    int Chosen;
    bool Shown;
  };
  // The first case meets the four conditions and each later one breaks exactly one: link mode,
  // make master, wiring, then the chosen function. Chosen counts from 0, so 2 is the third entry.
  for (const Case c : {Case{LinkMode::SingleWriter, true, false, 2, true},
                       Case{LinkMode::Isp, true, false, 2, false},
                       Case{LinkMode::SingleWriter, false, false, 2, false},
                       Case{LinkMode::SingleWriter, true, true, 2, false},
                       Case{LinkMode::SingleWriter, true, false, 1, false}}) {
    engine.st.LinkMode = c.Mode;
    engine.st.MakeMaster = c.Master;
    engine.st.SmartHW = c.Smart;
    host.FunctionChoice = c.Chosen;
    ASSERT_EQ(LoadAreaFile(engine, 'M', 0), 0);
    // Images collects one entry per load, so the newest is at the back. The sum and name code are
    // filled in even when they aren't to be shown; only the flag changes.
    EXPECT_EQ(host.Images.back().ShowSumAndNameCode, c.Shown) << int(c.Mode) << c.Master << c.Smart;
    EXPECT_EQ(host.Images.back().ChkSumAll, 6);
    EXPECT_EQ(host.Images.back().NameCode, NameCodeOf(path));
  }
}

TEST_F(AreaFilesTest, ChooserTextsPerArea) {
  struct Case {
    char Area;
    const char* Title;
    int Filter;
    const char* Cancel;
  };
  // Filter counts from 1 in the list checked at the end of this test: entry 1 is the HEX and
  // binary pair, entry 5 the OSD and binary pair. Reordering the filters means changing these
  // numbers too.
  const Case cases[] = {
      {'M', "Loading PRG file ...", 1, "Load PROGRAM file operation canceled !"},
      {'O', "Loading OSD FONT DATA file ...", 5, "Load OSD FONT DATA file operation canceled !"},
      {'D', "Loading USER DATA file ...", 1, "Load USER DATA file operation canceled !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Area);
    host.Boxes.clear();
    host.Choosers.clear();
    // A copy, not a reference, so that the comparison after the cancelled choice would show a
    // changed list.
    const QStringList before = engine.RecentFiles[static_cast<size_t>(AreaIndex(c.Area))];
    ChooseAreaFile(engine, c.Area);  // nothing scripted: cancelled
    ASSERT_EQ(host.Choosers.size(), 1u);
    EXPECT_EQ(host.Choosers[0].Title, c.Title);
    EXPECT_EQ(host.Choosers[0].FilterEntry, c.Filter);
    EXPECT_EQ(host.Choosers[0].Filters, AreaFileFilters());
    ASSERT_EQ(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, c.Cancel);
    EXPECT_EQ(host.Boxes[0].Icon, MsgIcon::Warning);
    EXPECT_EQ(engine.RecentFiles[static_cast<size_t>(AreaIndex(c.Area))], before);
  }
  // An entry is a label and its patterns, parted by a bar. The order matters because the choosers
  // pick their preset filter by position.
  EXPECT_EQ(AreaFileFilters(),
            (QStringList{"Hex files and Bin files (*.bin,*.hex)|*.hex;*.bin",
                         "Binary files (*.bin)|*.bin", "Intel Hex files (*.hex)|*.hex",
                         "All files (*.*)|*.*", "Osd and Bin files (*.osd,*.bin)|*.osd;*.bin",
                         "Osd files(*.osd)|*.osd"}));
}

// Seven files are chosen in turn, more than the longest list holds. Each file is filled with its
// own index, so the first image byte shows which one was loaded.
TEST_F(AreaFilesTest, RecentListsKeepTheirLengths) {
  struct Case {
    char Area;
    int Length;
  };
  for (const Case c : {Case{'M', 6}, Case{'O', 5}, Case{'D', 4}}) {
    SCOPED_TRACE(c.Area);
    QStringList paths;
    for (int i = 0; i < 7; ++i) {
      paths << WriteFile(QStringLiteral("%1-%2.bin").arg(c.Area).arg(i), QByteArray(4, char(i)));
      host.OpenAnswers.push_back(paths.last());
      ChooseAreaFile(engine, c.Area);
      EXPECT_EQ(AreaFilePath(engine, c.Area), paths.last());
      EXPECT_EQ(engine.image.Data()[0], i);  // loaded
    }
    // A reference to the engine's own list, so the checks after the next choice see the updated
    // order.
    const QStringList& list = engine.RecentFiles[static_cast<size_t>(AreaIndex(c.Area))];
    ASSERT_EQ(list.size(), c.Length);
    EXPECT_EQ(list.first(), paths[6]);
    // With seven paths and a length of 6, 5 or 4, the oldest one kept is paths[1], paths[2] or
    // paths[3]. That is why paths[4], chosen again below, is still listed for all three areas.
    EXPECT_EQ(list.last(), paths[7 - c.Length]);  // the oldest were dropped
    // Choosing a listed path moves it to the top.
    host.OpenAnswers.push_back(paths[4]);
    ChooseAreaFile(engine, c.Area);
    EXPECT_EQ(list.size(), c.Length);
    EXPECT_EQ(list[0], paths[4]);
    EXPECT_EQ(list[1], paths[6]);
    EXPECT_EQ(list.count(paths[4]), 1);
  }
  // Eight choices in each of three areas, the repeated one included, must each have announced a
  // change.
  EXPECT_GE(host.RecentListsChangedCount, 3 * 8);
}

// The entry is picked by its position in the list as it stands. Picking 2 from a, gone, b moves b
// to the front and pushes the missing file to position 2, so the same index then selects the
// missing file.
TEST_F(AreaFilesTest, HistorySelectionLoadsThePickAndDropsAMissingFile) {
  const QString a = WriteFile("a.bin", "A");
  const QString b = WriteFile("b.bin", "B");
  const QString gone = PathOf("gone.bin");
  engine.RecentFiles[0] = {a, gone, b};

  SelectHistoryEntry(engine, 'M', 2);
  EXPECT_EQ(engine.RecentFiles[0], (QStringList{b, a, gone}));
  EXPECT_EQ(engine.image.Data()[0], 'B');
  EXPECT_FALSE(host.log.ProgressShown());

  SelectHistoryEntry(engine, 'M', 2);
  EXPECT_EQ(host.BoxTexts(), QStringList{"Open file error !"});
  EXPECT_EQ(engine.RecentFiles[0], (QStringList{b, a}));  // the failed entry is gone
  EXPECT_EQ(AreaFilePath(engine, 'M'), b);

  // A refused content keeps its entry.
  const QString bad = WriteFile("bad.hex", HexData(0, {1}, 1));
  // A bad checksum differs from a file that won't open: the path is still valid, so the entry
  // stays and moves to the top like any other pick.
  engine.RecentFiles[0] = {a, bad};
  SelectHistoryEntry(engine, 'M', 1);
  EXPECT_EQ(engine.RecentFiles[0], (QStringList{bad, a}));
}

// While busy, the commands neither load, ask for a file nor write to the log. A history pick
// leaves the order alone but still announces the lists, because the window may already display the
// new selection.
TEST_F(AreaFilesTest, LoadCommandsDoNothingWhileBusy) {
  const QString a = WriteFile("a.bin", "A");
  const QString b = WriteFile("b.bin", "B");
  engine.RecentFiles[0] = {a, b};
  engine.run.SetBusy(true);
  const int changes = host.RecentListsChangedCount;
  SelectHistoryEntry(engine, 'M', 1);
  EXPECT_EQ(engine.RecentFiles[0], (QStringList{a, b}));
  EXPECT_GT(host.RecentListsChangedCount, changes);  // the window shows the list again
  // An answer is ready, so a chooser opened by mistake would go on to load b and change the first
  // image byte from 0xFF.
  host.OpenAnswers.push_back(b);
  LoadButtonCommand(engine, 'M');
  LoadFilesCommand(engine);
  EXPECT_TRUE(host.Choosers.empty());
  EXPECT_EQ(host.log.Text(), "");
  EXPECT_EQ(engine.image.Data()[0], 0xFF);
}

TEST_F(AreaFilesTest, LoadFilesCommandChoosesForEveryTickedAreaInOrder) {
  engine.st.PrgEnabled = engine.st.OsdEnabled = engine.st.UsrEnabled = true;
  const QString prg = WriteFile("p.bin", "P");
  const QString usr = WriteFile("u.bin", "U");
  // The answers are used in the order PRG, OSD, USR, and the empty one cancels OSD. A cancelled
  // area doesn't end the command: USR is still asked for and the log line still ends in OK.
  host.OpenAnswers = {prg, std::nullopt, usr};
  host.log.Write("old text", true);
  LoadFilesCommand(engine);
  EXPECT_EQ(host.log.ResetCount, 1);
  EXPECT_EQ(LogLines(), (QStringList{"Checking status .............. OK.",
                                     "Loading files ................ OK."}));
  ASSERT_EQ(host.Choosers.size(), 3u);
  EXPECT_EQ(host.Choosers[0].Title, "Loading PRG file ...");
  EXPECT_EQ(host.Choosers[1].Title, "Loading OSD FONT DATA file ...");
  EXPECT_EQ(host.Choosers[2].Title, "Loading USER DATA file ...");
  EXPECT_EQ(host.BoxTexts(), QStringList{"Load OSD FONT DATA file operation canceled !"});
  // The areas share one working image, so each load replaces the one before, while the chosen
  // paths are kept per area.
  EXPECT_EQ(engine.image.Data()[0], 'U');  // the last load wins
  EXPECT_EQ(AreaFilePath(engine, 'M'), prg);
  EXPECT_FALSE(host.log.ProgressShown());

  // With nothing ticked it stops at the status check.
  host.Choosers.clear();
  engine.st.PrgEnabled = engine.st.OsdEnabled = engine.st.UsrEnabled = false;
  LoadFilesCommand(engine);
  EXPECT_TRUE(host.Choosers.empty());
  EXPECT_EQ(LogLines().first(), "Checking status .............. NG.");
  EXPECT_TRUE(host.log.IsFailed());
}

TEST_F(AreaFilesTest, LoadButtonShowsTheProgressBarMeanwhile) {
  const QString a = WriteFile("a.bin", "A");
  bool shownDuringLoad = false;
  host.OpenAnswers = {a};
  // The bar is gone again once the command returns, so it has to be sampled from inside the load,
  // at the points where the host handles events. Each call overwrites the flag, so the last sample
  // is the one checked.
  host.OnProcessEvents = [&] { shownDuringLoad = host.log.ProgressShown(); };
  LoadButtonCommand(engine, 'D');
  // The hook holds a reference to a local variable, so it is removed before that variable goes out
  // of scope.
  host.OnProcessEvents = nullptr;
  EXPECT_TRUE(shownDuringLoad);
  EXPECT_FALSE(host.log.ProgressShown());
  EXPECT_EQ(AreaFilePath(engine, 'D'), a);
  EXPECT_EQ(engine.image.Data()[0], 'A');
}

}  // namespace
}  // namespace burnix
