// The buffer's file transfers without a chip: the buffer's cells saved to a file, the
// ticked area's file loaded into the buffer, and the search through the image.
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/testing/EngineFixture.h"
#include "images/BufferTransfer.h"

namespace burnix {
namespace {

using testing::EngineFixture;
using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return Bytes(all.begin(), all.end());
}

// Grid cells: every cell holds its address's low byte in two hex digits, except the
// cells named, which hold the text given.
class Cells {
 public:
  explicit Cells(std::map<std::pair<int, int>, QString> special = {})
      : special_(std::move(special)) {}
  QString operator()(int row, int column) const {
    const auto it = special_.find({row, column});
    if (it != special_.end()) return it->second;
    const int address = (row - 1) * 16 + column - 1;
    return QStringLiteral("%1").arg(address & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
  }

 private:
  std::map<std::pair<int, int>, QString> special_;
};

Bytes Counting(size_t count) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i);
  return out;
}

class SaveBufferTest : public EngineFixture {};

TEST_F(SaveBufferTest, WritesTheRowsUpToTheAreaEndAsTheCellsShowThem) {
  struct Case {
    const char* Name;
    bool OsdTicked;
    QString Chosen;
    QString Written;  // the file name that is written
    uint16_t AreaEnd;
    std::map<std::pair<int, int>, QString> Special;
    Bytes Expected;
  };
  Bytes edited = Counting(0x30);
  edited[0x12] = 0xAB;  // a cell typed over
  edited[0x13] = 0xFF;  // a cell of one character
  Bytes cut = Counting(0x15);
  cut.resize(0x20, 0xFF);  // an empty cell at 0x15: its record ends in 0xFF, the file too
  const Case cases[] = {
      {"OSD ticked: .osd", true, "dump", "dump.osd", 0x2F, {}, Counting(0x30)},
      {"otherwise .bin", false, "dump", "dump.bin", 0x2F, {}, Counting(0x30)},
      {"an extension is kept", true, "dump.img", "dump.img", 0x0F, {}, Counting(0x10)},
      {"a partial last row is saved whole", false, "part", "part.bin", 0x21, {}, Counting(0x30)},
      {"edits are saved", false, "e", "e.bin", 0x2F, {{{2, 3}, "AB"}, {{2, 4}, "7"}}, edited},
      {"an empty cell ends the file", false, "c", "c.bin", 0x2F, {{{2, 6}, ""}}, cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    engine.st.OsdEnabled = c.OsdTicked;
    engine.st.AreaEndAddress = c.AreaEnd;
    host.SaveAnswers.push_back(PathOf(c.Chosen));
    EXPECT_TRUE(SaveBufferToFile(engine, Cells(c.Special)));
    EXPECT_EQ(FileBytes(PathOf(c.Written)), c.Expected);
    EXPECT_EQ(host.FilePath, PathOf(c.Written));
    EXPECT_EQ(host.Choosers.back().FilterEntry, c.OsdTicked ? 2 : 1);
  }
  EXPECT_TRUE(host.Boxes.empty());
}

TEST_F(SaveBufferTest, NothingIsLeftOfASaveThatFailed) {
  engine.st.AreaEndAddress = 0xFFFF;

  // Cancelled.
  host.SaveAnswers.push_back(std::nullopt);
  EXPECT_FALSE(SaveBufferToFile(engine, Cells()));
  // A folder that is not there.
  host.SaveAnswers.push_back(PathOf("gone/dump.bin"));
  EXPECT_FALSE(SaveBufferToFile(engine, Cells()));
  // A disk that is full (a link to the device that takes nothing): the error is shown and
  // the device stays.
  const QString full = PathOf("full.bin");
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
  host.SaveAnswers.push_back(full);
  EXPECT_FALSE(SaveBufferToFile(engine, Cells()));

  EXPECT_EQ(host.BoxTexts(), (QStringList{"Save file operation canceled.", "File create error.",
                                          "File write error."}));
  EXPECT_FALSE(QFileInfo::exists(PathOf("gone/dump.bin")));
  EXPECT_TRUE(QFileInfo(full).isSymLink());
}

// The grid as a load shows the image: every byte up to the image's last address, empty
// cells after it.
std::function<QString(int, int)> GridOfImage(const Engine& engine) {
  return [&engine](int row, int column) {
    const uint32_t address = static_cast<uint32_t>((row - 1) * 16 + column - 1);
    if (address > engine.image.MaxAddress()) return QString();
    return QStringLiteral("%1")
        .arg(engine.image.Data()[address], 2, 16, QLatin1Char('0'))
        .toUpper();
  };
}

TEST_F(SaveBufferTest, ASaveRightAfterALoadCoversTheLoadedImage) {
  struct Case {
    const char* Name;
    int Size;
    size_t Saved;  // whole rows; a partly used last row is completed with 0xFF
  };
  const Case cases[] = {{"64 KB", 0x10000, 0x10000},
                        {"part of a row", 0x21, 0x30},
                        {"one byte", 1, 0x10},
                        {"a row exactly", 0x100, 0x100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes image = Counting(static_cast<size_t>(c.Size));
    UseFile('M', WriteFile(QStringLiteral("image.bin"),
                           QByteArray(reinterpret_cast<const char*>(image.data()), c.Size)));
    engine.st.AreaEndAddress = 0x0010;  // as an earlier area selection left it
    LoadFileToBuffer(engine);
    EXPECT_EQ(engine.st.AreaEndAddress, static_cast<uint16_t>(c.Size - 1));
    const QString path = PathOf("saved.bin");
    host.SaveAnswers.push_back(path);
    EXPECT_TRUE(SaveBufferToFile(engine, GridOfImage(engine)));
    Bytes expected = image;
    expected.resize(c.Saved, 0xFF);
    EXPECT_EQ(FileBytes(path), expected);
  }
  // An area selection after the load decides again, as before.
  engine.st.AreaEndAddress = 0x001F;
  host.SaveAnswers.push_back(PathOf("area.bin"));
  EXPECT_TRUE(SaveBufferToFile(engine, GridOfImage(engine)));
  EXPECT_EQ(FileBytes(PathOf("area.bin")), Counting(0x20));
  EXPECT_TRUE(host.Boxes.empty());
}

TEST_F(SaveBufferTest, NothingIsSavedWhileARunOrAReadGoesOn) {
  engine.st.AreaEndAddress = 0x00FF;
  engine.run.SetBusy(true);
  host.SaveAnswers.push_back(PathOf("busy.bin"));
  EXPECT_FALSE(SaveBufferToFile(engine, Cells()));
  EXPECT_TRUE(host.Choosers.empty()) << "no file is even asked for";
  EXPECT_TRUE(host.Boxes.empty());
  EXPECT_FALSE(QFileInfo::exists(PathOf("busy.bin")));
  engine.run.End();
  EXPECT_TRUE(SaveBufferToFile(engine, Cells()));
  EXPECT_EQ(FileBytes(PathOf("busy.bin")), Counting(0x100));
}

class LoadToBufferTest : public EngineFixture {};

TEST_F(LoadToBufferTest, TheFirstTickedAreaIsLoadedAndPrgTakesTheMergedOsd) {
  engine.st.PrgEnabled = engine.st.OsdEnabled = engine.st.UsrEnabled = false;
  LoadFileToBuffer(engine);
  EXPECT_EQ(host.BoxTexts(), QStringList{"No flash type <PRG,OSD,USR> selected!"});

  const QByteArray prg(0x100, '\x11');
  const QByteArray osd(0x10, '\x22');
  UseFile('M', WriteFile("prg.bin", prg));
  UseFile('O', WriteFile("osd.bin", osd));
  engine.st.OsdEnabled = true;
  LoadFileToBuffer(engine);
  EXPECT_EQ(engine.image.Data()[0], 0x22);
  EXPECT_EQ(host.BufferMaxAddress, 0x0Fu);

  engine.st.PrgEnabled = true;
  engine.st.MergePrgOsd = true;
  engine.st.MergeOsdAddress = 0x10080;  // taken modulo 64 KB
  LoadFileToBuffer(engine);
  EXPECT_EQ(engine.image.Data()[0x0000], 0x11);
  EXPECT_EQ(engine.image.Data()[0x0080], 0x22);
  EXPECT_EQ(engine.image.Data()[0x008F], 0x22);
  EXPECT_EQ(engine.image.Data()[0x0090], 0x11);
}

TEST(FindInImageTest, EveryPositionIsTriedAndNoMatchIsNone) {
  std::vector<uint8_t> image(kWorkBufferSize, 0x00);
  const auto put = [&](uint32_t at, const char* text) {
    for (uint32_t i = 0; text[i] != 0; ++i) image[at + i] = static_cast<uint8_t>(text[i]);
  };
  put(0x0100, "Burn");
  put(0x4000, "Burn");
  put(0xFFFC, "tail");  // ends at 0xFFFF
  put(0x7000, "burn");

  struct Case {
    const char* Pattern;
    uint32_t Start;
    std::optional<uint16_t> Found;
  };
  const Case cases[] = {
      {"Burn", 0, 0x0100},       // the first
      {"Burn", 0x0101, 0x4000},  // again, from the cell after the last match
      {"Burn", 0x4001, std::nullopt},
      {"burn", 0, 0x7000},  // letter case matters
      {"tail", 0, 0xFFFC},  // a match ending at the last address
      {"l", 0, 0xFFFF},
      {"missing", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"tail", 0xFFFD, std::nullopt},  // no room left for the pattern
      {"Burn", 0x20000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Pattern) + " from " + std::to_string(c.Start));
    EXPECT_EQ(FindInImage(image.data(), QByteArray(c.Pattern), c.Start), c.Found);
  }
}

}  // namespace
}  // namespace burnix
