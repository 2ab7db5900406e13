// Reading the chip back on the ISP paths, against the simulated hardware: Download writes
// every ticked area into its own file, byte for byte what the chip holds, and Read chip to
// buffer fills the working image. A read that fails or is stopped leaves no file behind.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "core/Runner.h"
#include "images/BufferTransfer.h"
#include "isp/tests/SimFixture.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;

// Chip content for a read-back: every value occurs, 0xFF included, so no block can be
// taken for blank and left out.
Bytes Content(size_t n, uint8_t seed) {
  Bytes out = Pattern(n, seed);
  for (size_t i = 0; i < n; i += 97) out[i] = 0xFF;
  return out;
}

Bytes FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return Bytes(all.begin(), all.end());
}

// One area of a read-back case: where its bytes lie in the simulator and how many the
// file must hold (the area's end address + 1).
struct AreaCase {
  char Area;
  int Region;
  uint32_t Offset;
  size_t Length;
};

struct ReadCase {
  const char* Name;
  SimTarget Target;
  bool Buffer128;
  int32_t PrgBank;
  int32_t OsdBank;
  std::vector<AreaCase> Areas;
};

class ReadBackTest : public SimTest {
 protected:
  // Configures the target and fills every memory it has with its own content.
  void Prepare(const SimTarget& target) {
    Configure(target);
    ProgrammerState& st = engine.st;
    st.PrgEnabled = st.OsdEnabled = st.UsrEnabled = false;
    uint8_t seed = 40;
    for (int region = 0; region < BSIM_REGION_COUNT; ++region) {
      const size_t size = bsim_mem_size(region);
      if (size > 0) bsim::poke(region, 0, Content(size, seed++));
    }
  }

  void Tick(char area) {
    ProgrammerState& st = engine.st;
    (area == 'M' ? st.PrgEnabled : area == 'O' ? st.OsdEnabled : st.UsrEnabled) = true;
  }

  // Downloads the areas into files named after them (a cancelled dialog for the ones
  // mapped to nothing) and gives the paths.
  std::map<char, QString> Download(const std::vector<std::pair<char, bool>>& areas) {
    std::map<char, QString> paths;
    for (const auto& [area, saved] : areas) {
      Tick(area);
      if (!saved) {
        host.SaveAnswers.push_back(std::nullopt);
        continue;
      }
      paths[area] = PathOf(QStringLiteral("read-%1.bin").arg(QChar::fromLatin1(area)));
      host.SaveAnswers.push_back(paths[area]);
    }
    Run(OpDownload);
    return paths;
  }

  // Calls `fault` once the run has read `blocks` blocks of the download.
  void AfterBlocks(int blocks, std::function<void()> fault) {
    auto seen = std::make_shared<int>(0);
    host.OnProcessEvents = [this, blocks, seen, fault = std::move(fault)] {
      bsim_clock_advance(1);
      if (!host.log.Text().contains(QStringLiteral("Downloading"))) return;
      if (++*seen == blocks) fault();
    };
  }

  // The address of the "Read failed at 0x...." line, or -1 without one.
  int FailedAt(const QString& word) const {
    static const QRegularExpression line(QStringLiteral("^%1 at 0x([0-9A-F]{4})\\.$"));
    for (const QString& l : host.log.Lines()) {
      const auto m = QRegularExpression(line.pattern().arg(word)).match(l);
      if (m.hasMatch()) return m.captured(1).toInt(nullptr, 16);
    }
    return -1;
  }
};

// ---- Every area of every type reads back whole, on both paths ----

TEST_F(ReadBackTest, DownloadedFilesEqualTheChip) {
  const ReadCase cases[] = {
      {"RV310 parallel port",
       {Rv310, 0, IspPath::Lpt},
       false,
       0,
       0,
       {{'M', BSIM_REGION_PROGRAM_FLASH, 0, 0x10000},
        {'O', BSIM_REGION_DATA_FLASH, 0, 0x5100},
        {'D', BSIM_REGION_DATA_FLASH, 0x6000, 0x2000}}},
      // Blocks of 54: PRG ends with 34 bytes at 0xFFDE, OSD (0x5100 = 384 blocks) with a
      // whole block, USR with 38 bytes at 0x1FDA after 151 whole ones.
      {"RV310 USB, 54-byte blocks",
       {Rv310, 0, IspPath::Usb},
       false,
       0,
       0,
       {{'M', BSIM_REGION_PROGRAM_FLASH, 0, 0x10000},
        {'O', BSIM_REGION_DATA_FLASH, 0, 0x5100},
        {'D', BSIM_REGION_DATA_FLASH, 0x6000, 0x2000}}},
      // Blocks of 118: OSD ends with 86 bytes at 0x50AA, USR with 50 at 0x1FCE.
      {"RV310 USB, 118-byte blocks",
       {Rv310, 0, IspPath::Usb},
       true,
       0,
       0,
       {{'M', BSIM_REGION_PROGRAM_FLASH, 0, 0x10000},
        {'O', BSIM_REGION_DATA_FLASH, 0, 0x5100},
        {'D', BSIM_REGION_DATA_FLASH, 0x6000, 0x2000}}},
      {"LZ740 parallel port, banks 2 and 3",
       {Lz740, 4, IspPath::Lpt},
       false,
       2,
       3,
       {{'M', BSIM_REGION_SERIAL_FLASH, 0x20000, 0x10000},
        {'O', BSIM_REGION_SERIAL_FLASH, 0x30000, 0x10000}}},
      {"LZ740 USB, bank 1",
       {Lz740, 4, IspPath::Usb},
       true,
       1,
       0,
       {{'M', BSIM_REGION_SERIAL_FLASH, 0x10000, 0x10000}}},
      {"LZ520-2 parallel port, bank 5",
       {Lz520_2, 2, IspPath::Lpt},
       false,
       5,
       0,
       {{'M', BSIM_REGION_PARALLEL_FLASH, 0x50000, 0x10000}}},
      {"24C08", {Eeprom, 0, IspPath::Lpt}, false, 0, 0, {{'D', BSIM_REGION_EEPROM, 0, 0x400}}},
      {"24C64", {Eeprom, 3, IspPath::Lpt}, false, 0, 0, {{'D', BSIM_REGION_EEPROM, 0, 0x2000}}},
      // On the USB adapter the 128-byte blocks go as reads of 54 or 118 bytes.
      {"24C08 USB", {Eeprom, 0, IspPath::Usb}, false, 0, 0, {{'D', BSIM_REGION_EEPROM, 0, 0x400}}},
      {"24C64 USB, 118-byte reads",
       {Eeprom, 3, IspPath::Usb},
       true,
       0,
       0,
       {{'D', BSIM_REGION_EEPROM, 0, 0x2000}}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare(c.Target);
    engine.st.Buffer128 = c.Buffer128;
    engine.st.PrgBank = c.PrgBank;
    engine.st.OsdBank = c.OsdBank;
    std::vector<std::pair<char, bool>> areas;
    for (const AreaCase& a : c.Areas) areas.emplace_back(a.Area, true);
    const std::map<char, QString> paths = Download(areas);
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    for (const AreaCase& a : c.Areas) {
      SCOPED_TRACE(a.Area);
      EXPECT_EQ(FileBytes(paths.at(a.Area)), Chip(a.Region, a.Offset, a.Length));
      const std::string saved = "Saved to " + paths.at(a.Area).toStdString();
      EXPECT_TRUE(HasLine(saved));
    }
  }
}

TEST_F(ReadBackTest, TheLogShowsEachAreaBetweenSeparators) {
  Prepare({Rv310, 0, IspPath::Lpt});
  const std::map<char, QString> paths = Download({{'M', true}, {'D', true}});
  const Strings lines = Lines();
  const std::string sep = "----------------------------------";
  const Strings expected{
      sep, "Downloading prg .............. OK.", "Saved to " + paths.at('M').toStdString(),
      sep, "Downloading usr .............. OK.", "Saved to " + paths.at('D').toStdString(),
      sep};
  auto first = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
  EXPECT_NE(first, lines.end()) << host.log.Text().toStdString();
  EXPECT_FALSE(host.log.IsFailed());
}

TEST_F(ReadBackTest, ACancelledDialogSkipsOnlyItsArea) {
  Prepare({Rv310, 0, IspPath::Usb});
  const std::map<char, QString> paths = Download({{'M', true}, {'O', false}, {'D', true}});
  EXPECT_TRUE(HasLine("Download osd operation canceled."));
  EXPECT_FALSE(host.log.IsFailed());
  EXPECT_EQ(FileBytes(paths.at('M')), Chip(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000));
  EXPECT_EQ(FileBytes(paths.at('D')), Chip(BSIM_REGION_DATA_FLASH, 0x6000, 0x2000));
  ASSERT_EQ(host.Choosers.size(), 3u);
  EXPECT_EQ(host.Choosers[1].Title, QStringLiteral("Save OSD data."));
}

// The parallel flash takes its OSD end from the working image when it selects the area;
// a read-back covers the whole bank all the same, whatever image was loaded last.
TEST_F(ReadBackTest, TheParallelFlashOsdBankIsReadWhole) {
  for (const IspPath path : {IspPath::Lpt, IspPath::Usb}) {
    SCOPED_TRACE(path == IspPath::Usb ? "USB" : "parallel port");
    Prepare({Lz520_2, 2, path});
    engine.st.OsdBank = 6;
    engine.image.SetMaxAddress(0x00FF);  // a small image loaded before
    const std::map<char, QString> paths = Download({{'O', true}});
    ASSERT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    EXPECT_EQ(FileBytes(paths.at('O')), Chip(BSIM_REGION_PARALLEL_FLASH, 0x60000, 0x10000));

    engine.image.SetMaxAddress(0x00FF);
    ReadChipToBuffer(session.Link());
    EXPECT_EQ(host.StatusMessage, QStringLiteral("Read data from 0x0000 to 0xFFFF"));
    EXPECT_EQ(Bytes(engine.image.Data(), engine.image.Data() + 0x10000),
              Chip(BSIM_REGION_PARALLEL_FLASH, 0x60000, 0x10000));
    host.SaveAnswers.clear();
    host.Choosers.clear();
  }
}

// ---- A read that fails leaves no file and says where it stopped ----

TEST_F(ReadBackTest, AFailedBlockEndsTheDownloadWithoutAFile) {
  struct Case {
    const char* Name;
    IspPath Path;
    int Blocks;       // blocks read before the fault
    uint32_t Faults;  // from then on
    uint32_t Block;   // block size of the path
    const char* Explanation;
  };
  const Case cases[] = {
      {"target stops acknowledging, parallel port", IspPath::Lpt, 63, BSIM_FAULT_TARGET_NO_ACK, 128,
       "No answer on the bus: please check the"},
      // A read from a target that does not acknowledge gets no answer from the adapter,
      // which cannot tell that from a transfer of its own that failed.
      {"target stops acknowledging, USB", IspPath::Usb, 40, BSIM_FAULT_TARGET_NO_ACK, 54,
       "The USB adapter did not carry the"},
      {"adapter stops answering, USB", IspPath::Usb, 17, BSIM_FAULT_ADAPTER_SILENT, 54,
       "The USB adapter did not carry the"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare({Rv310, 0, c.Path});
    AfterBlocks(c.Blocks, [faults = c.Faults] { bsim_set_faults(faults); });
    const std::map<char, QString> paths = Download({{'M', true}, {'D', true}});
    bsim_set_faults(0);

    EXPECT_TRUE(host.log.IsFailed());
    EXPECT_TRUE(HasLine("Downloading prg .............. NG!")) << host.log.Text().toStdString();
    EXPECT_TRUE(HasLine(c.Explanation));
    // The line names the first block that is not in the file: one the fault hit, at a
    // block boundary, after the blocks that were read whole.
    const int at = FailedAt(QStringLiteral("Read failed"));
    EXPECT_EQ(at % static_cast<int>(c.Block), 0) << at;
    EXPECT_GE(at, static_cast<int>((c.Blocks - 1) * c.Block));
    EXPECT_LE(at, static_cast<int>(c.Blocks * c.Block));
    EXPECT_FALSE(QFileInfo::exists(paths.at('M')));
    // The run ends there: USR is not read, and its dialog never shown.
    EXPECT_FALSE(QFileInfo::exists(paths.at('D')));
    EXPECT_EQ(host.Choosers.size(), 1u);
    host.SaveAnswers.clear();
    host.Choosers.clear();
  }
}

TEST_F(ReadBackTest, AnEepromThatIsNotThereIsNeverSavedAsADump) {
  for (IspPath path : {IspPath::Lpt, IspPath::Usb}) {
    SCOPED_TRACE(path == IspPath::Usb ? "USB" : "parallel port");
    Prepare({Eeprom, 3, path});
    // The memory is taken out of the socket between two blocks.
    AfterBlocks(5, [] {
      BsimConfig none;
      bsim_config_defaults(&none);
      none.target = BSIM_TARGET_NONE;
      none.eeprom = 0;
      ASSERT_EQ(bsim_configure(&none), 0);
    });
    const std::map<char, QString> paths = Download({{'D', true}});
    EXPECT_TRUE(host.log.IsFailed());
    const int at = FailedAt(QStringLiteral("Read failed"));
    EXPECT_TRUE(at == 4 * 128 || at == 5 * 128) << at;
    EXPECT_FALSE(QFileInfo::exists(paths.at('D')));
    host.SaveAnswers.clear();
    host.Choosers.clear();
  }
}

TEST_F(ReadBackTest, AFileThatCannotBeWrittenFailsTheArea) {
  Prepare({Rv310, 0, IspPath::Lpt});

  // A folder that does not exist: nothing is read.
  Tick('M');
  const QString missing = PathOf(QStringLiteral("gone/prg.bin"));
  host.SaveAnswers.push_back(missing);
  Run(OpDownload);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_EQ(host.BoxTexts(), QStringList{"Create file " + missing + " error!"});
  EXPECT_FALSE(HasLine("Downloading prg .............. OK."));

  // A file on a full disk (a link to the device that takes no data): the write error is
  // the verdict, and the device is left alone.
  host.Boxes.clear();
  const QString full = PathOf(QStringLiteral("full.bin"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), full));
  host.SaveAnswers.push_back(full);
  Run(OpDownload);
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_TRUE(HasLine("Downloading prg .............. NG!")) << host.log.Text().toStdString();
  EXPECT_TRUE(HasLine("Cannot write " + full.toStdString() + ":"));
  EXPECT_EQ(host.BoxTexts(), QStringList{"Write file " + full + " error!"});
  EXPECT_TRUE(QFileInfo(full).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/dev/full")));
}

// ---- Exit chosen during a read ----

TEST_F(ReadBackTest, ExitDuringADownloadStopsItAndRemovesTheFile) {
  Prepare({Rv310, 0, IspPath::Usb});
  AfterBlocks(10, [this] { engine.run.RequestExit(); });
  const std::map<char, QString> paths = Download({{'M', true}, {'D', true}});
  EXPECT_TRUE(HasLine("Downloading prg .............. Stopped.")) << host.log.Text().toStdString();
  const int at = FailedAt(QStringLiteral("Stopped"));
  EXPECT_TRUE(at == 9 * 54 || at == 10 * 54) << at;
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_FALSE(QFileInfo::exists(paths.at('M')));
  EXPECT_EQ(host.Choosers.size(), 1u);
  EXPECT_TRUE(engine.run.Exited());
}

// ---- Read chip to buffer ----

TEST_F(ReadBackTest, ReadChipToBufferFillsTheImage) {
  struct Case {
    SimTarget Target;
    char Area;
    int Region;
    uint32_t Offset;
    size_t Length;
    const char* Status;
  };
  const Case cases[] = {
      {{Rv310, 0, IspPath::Lpt},
       'M',
       BSIM_REGION_PROGRAM_FLASH,
       0,
       0x10000,
       "Read data from 0x0000 to 0xFFFF"},
      {{Rv310, 0, IspPath::Usb},
       'O',
       BSIM_REGION_DATA_FLASH,
       0,
       0x5100,
       "Read data from 0x0000 to 0x50FF"},
      {{Eeprom, 1, IspPath::Lpt},
       'D',
       BSIM_REGION_EEPROM,
       0,
       0x800,
       "Read data from 0x0000 to 0x07FF"},
      {{Eeprom, 0, IspPath::Usb},
       'D',
       BSIM_REGION_EEPROM,
       0,
       0x400,
       "Read data from 0x0000 to 0x03FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Status);
    Prepare(c.Target);
    Tick(c.Area);
    ReadChipToBuffer(session.Link());
    EXPECT_EQ(host.StatusMessage, QString::fromLatin1(c.Status));
    EXPECT_EQ(Bytes(engine.image.Data(), engine.image.Data() + c.Length),
              Chip(c.Region, c.Offset, c.Length));
    EXPECT_EQ(host.BufferBytesRead, c.Length);
    EXPECT_EQ(host.BufferLastShown, static_cast<int64_t>(c.Length - 1));
    EXPECT_FALSE(engine.run.Busy());
    host.BufferBytesRead = 0;
  }
}

TEST_F(ReadBackTest, ReadChipToBufferSaysWhereItStopped) {
  Prepare({Rv310, 0, IspPath::Lpt});
  Tick('M');
  int blocks = 0;
  host.OnProcessEvents = [&] {
    bsim_clock_advance(1);
    if (++blocks == 20) bsim_set_faults(BSIM_FAULT_TARGET_NO_ACK);
  };
  ReadChipToBuffer(session.Link());
  bsim_set_faults(0);
  EXPECT_EQ(host.StatusMessage, QStringLiteral("Read failed at 0x0A00."));
  EXPECT_EQ(host.BufferBytesRead, 20u * 128);
  EXPECT_EQ(host.BufferLastShown, -1);
  EXPECT_FALSE(engine.run.Busy());
}

TEST_F(ReadBackTest, ExitDuringReadChipToBufferEndsTheProgramAfterIt) {
  Prepare({Rv310, 0, IspPath::Usb});
  Tick('D');
  int blocks = 0;
  host.OnProcessEvents = [&] {
    bsim_clock_advance(1);
    if (++blocks == 3) engine.run.RequestExit();
  };
  ReadChipToBuffer(session.Link());
  EXPECT_LT(host.BufferBytesRead, 0x2000u);
  EXPECT_TRUE(engine.run.Exited());
  EXPECT_EQ(host.CloseMainWindowCount, 1);
}

}  // namespace
}  // namespace burnix::isptest

namespace burnix::isptest {
namespace {

// Between the blocks of a read into the buffer the window's events run: a save, a load
// into the buffer and a second read chosen then are refused, and the buffer ends as the
// chip's whole content, which a save afterwards writes whole.
class ReadToBufferBusyTest : public ReadBackTest, public ::testing::WithParamInterface<IspPath> {};

TEST_P(ReadToBufferBusyTest, TransfersChosenDuringTheReadAreRefused) {
  Prepare({Rv310, 0, GetParam()});
  Tick('M');
  const QByteArray other(0x100, '\x5A');
  UseFile('M', WriteFile(QStringLiteral("other.bin"), other));
  const QString during = PathOf(QStringLiteral("during.bin"));
  int blocks = 0;
  bool tried = false;
  host.OnProcessEvents = [&] {
    bsim_clock_advance(1);
    if (++blocks != 5) return;
    tried = true;
    EXPECT_TRUE(engine.run.Busy());
    host.SaveAnswers.push_back(during);
    EXPECT_FALSE(SaveBufferToFile(engine, [](int, int) { return QStringLiteral("00"); }));
    LoadFileToBuffer(engine);
    ReadChipToBuffer(session.Link());
    host.SaveAnswers.clear();
  };
  ReadChipToBuffer(session.Link());
  host.OnProcessEvents = nullptr;
  ASSERT_TRUE(tried) << "the read let no events run";
  EXPECT_TRUE(host.Choosers.empty()) << "no save dialog was shown";
  EXPECT_FALSE(QFileInfo::exists(during));
  EXPECT_TRUE(host.Boxes.empty());
  EXPECT_EQ(host.StatusMessage, QStringLiteral("Read data from 0x0000 to 0xFFFF"));
  const Bytes chip = Chip(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000);
  EXPECT_EQ(Bytes(engine.image.Data(), engine.image.Data() + 0x10000), chip);
  EXPECT_EQ(host.BufferBytesRead, 0x10000u) << "read once, not twice";
  EXPECT_FALSE(engine.run.Busy());

  // Afterwards the save goes through, over the whole span read.
  const QString after = PathOf(QStringLiteral("after.bin"));
  host.SaveAnswers.push_back(after);
  EXPECT_TRUE(SaveBufferToFile(engine, [&](int row, int column) {
    const uint8_t b = engine.image.Data()[(row - 1) * 16 + column - 1];
    return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
  }));
  EXPECT_EQ(FileBytes(after), chip);
}

INSTANTIATE_TEST_SUITE_P(Paths, ReadToBufferBusyTest, ::testing::Values(IspPath::Lpt, IspPath::Usb),
                         [](const ::testing::TestParamInfo<IspPath>& info) {
                           return std::string(info.param == IspPath::Usb ? "Usb" : "Lpt");
                         });

}  // namespace
}  // namespace burnix::isptest
