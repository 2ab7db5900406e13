// Reading the chip back through the writer box: Download and Read chip to buffer against
// the emulator (blocks of 128 bytes), and the replies that must stop a read, from the
// scripted box.
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "WriterFixture.h"
#include "core/Runner.h"
#include "images/BufferTransfer.h"
#include "writer/SerialLink.h"

namespace burnix::testing {
namespace {

// The tests search the log for this exact text, so it has to match the separator the program
// writes, character for character.
const QString kSep = QStringLiteral("----------------------------------");

// Chip content with every value in it, 0xFF included.
Bytes Content(size_t count, uint8_t seed) {
  Bytes bytes(count);
  // The i / 256 term moves every 256-byte page on by one, so a block read from the wrong page is
  // noticed: with seed 1, byte 0 is 1 and byte 256 is 2. As 13 is odd, each full page holds all
  // 256 values.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed + i / 256));
  return bytes;
}

// There is no range check: from + count must not exceed the size of bytes.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
               bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

// A file that cannot be opened gives an empty result, which then fails the comparison with the
// expected content.
Bytes FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return Bytes(all.begin(), all.end());
}

// Sets all three flags, so an area whose letter is absent is switched off whatever it was before.
void TickOnly(ProgrammerState& st, const QString& areas) {
  st.PrgEnabled = areas.contains(QLatin1Char('M'));
  st.OsdEnabled = areas.contains(QLatin1Char('O'));
  st.UsrEnabled = areas.contains(QLatin1Char('D'));
}

// Keeps the two images as members so that a test compares against the very bytes the emulator was
// given. The chip is not started in a SetUp here; each test calls StartChip first.
class WriterReadBackTest : public EmulatorFixture {
 protected:
  const Bytes program = Content(0x10000, 1);
  const Bytes data = Content(0x8000, 2);

  void StartChip() { StartEmulator({}, {{"program", program}, {"data", data}}); }
};

TEST_F(WriterReadBackTest, DownloadSavesEveryAreaAsTheChipHoldsIt) {
  StartChip();
  TickOnly(engine->st, QStringLiteral("MOD"));
  const QString prg = dir.filePath(QStringLiteral("prg.bin"));
  const QString osd = dir.filePath(QStringLiteral("osd"));  // gains ".osd"
  const QString usr = dir.filePath(QStringLiteral("usr.bin"));
  // The answers are listed in the order the areas are saved: PRG, OSD, USR.
  host.SaveAnswers = {prg, osd, usr};
  ASSERT_TRUE(RunCommand(*engine, OpDownload, LogBefore::Reset));

  EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
  EXPECT_EQ(FileBytes(prg), program);
  // Both areas come from the data flash: OSD is its first 0x5100 bytes, USR the 0x2000 bytes from
  // 0x6000 to its end. The bytes from 0x5100 to 0x5FFF belong to neither file.
  EXPECT_EQ(FileBytes(osd + QStringLiteral(".osd")), Slice(data, 0, 0x5100));
  EXPECT_EQ(FileBytes(usr), Slice(data, 0x6000, 0x2000));
  const QStringList lines = host.log.Lines();
  const QStringList expected{kSep, "Downloading prg .............. OK.", "Saved to " + prg,
                             kSep, "Downloading osd .............. OK.", "Saved to " + osd + ".osd",
                             kSep, "Downloading usr .............. OK.", "Saved to " + usr,
                             kSep};
  // Whatever is logged before the first separator is left out of the comparison; from there on all
  // ten lines must match in order.
  const qsizetype start = lines.indexOf(kSep);
  ASSERT_GE(start, 0) << host.log.Text().toStdString();
  EXPECT_EQ(lines.mid(start, expected.size()), expected);

  // Each area is selected, then read from 0 in blocks of 128 (the OSD area's 0x5100 bytes
  // are 162 whole blocks).
  QStringList titles;
  for (const ShownChooser& c : host.Choosers) titles << c.Title;
  EXPECT_EQ(titles, (QStringList{"Save PRG data.", "Save OSD data.", "Save USR data."}));
  const Bytes log = emulator->Log();
  // The last of the 162 blocks starts at 161 * 128 = 0x5080, sent high byte first.
  const Bytes lastOsdRead{0x1B, 'R', 128, 0x50, 0x80};
  EXPECT_NE(std::search(log.begin(), log.end(), lastOsdRead.begin(), lastOsdRead.end()), log.end());
}

// USR is ticked as well, yet the buffer must hold exactly the 64 KB of program flash.
TEST_F(WriterReadBackTest, ReadChipToBufferTakesTheWholeProgramFlash) {
  StartChip();
  TickOnly(engine->st, QStringLiteral("MD"));
  ReadChipToBuffer(*link);
  EXPECT_EQ(host.StatusMessage, QStringLiteral("Read data from 0x0000 to 0xFFFF"));
  EXPECT_EQ(Bytes(engine->image.Data(), engine->image.Data() + 0x10000), program);
  EXPECT_FALSE(engine->run.Busy());
}

// The chip is running and only the port is closed, so the error can come from nothing else. The
// run must also be released again, or Busy would stay set.
TEST_F(WriterReadBackTest, ReadChipToBufferWithThePortClosedSaysSoAndReadsNothing) {
  StartChip();
  CloseSerialPort(*link);
  TickOnly(engine->st, QStringLiteral("M"));
  ReadChipToBuffer(*link);
  EXPECT_EQ(host.BoxTexts(), QStringList{"COM PORT ERROR!"});
  EXPECT_EQ(host.BufferBytesRead, 0u);
  EXPECT_FALSE(engine->run.Busy());
}

// ---- Replies that must stop the read ----

class WriterReadFailureTest : public WriterFixture {};

TEST_F(WriterReadFailureTest, ABlockWithoutItsWholeReplyEndsTheDownloadWithoutAFile) {
  // The box answers the socket check and every block read up to 0x1F80; then it falls
  // silent, or its reply is cut two bytes short.
  struct Case {
    const char* Name;
    bool Cut;
  };
  for (const Case& c : {Case{"silent", false}, Case{"cut reply", true}}) {
    SCOPED_TRACE(c.Name);
    host.log.Reset();
    host.Choosers.clear();
    OpenPort();
    box.SetScript([&c](const BoxCommand& cmd) -> Bytes {
      if (cmd.Letter == 'S') return {0x1B, 'r', 0x00};
      if (cmd.Letter != 'R') return {};
      const uint16_t address = static_cast<uint16_t>(cmd.Args[1] << 8 | cmd.Args[2]);
      // 0x1F80 is block 63 (63 * 128), so 63 blocks have been read correctly when the box falls
      // silent.
      if (address >= 0x1F80 && !c.Cut) return {};
      Bytes reply{0x1B, 'R', cmd.Args[0], cmd.Args[1], cmd.Args[2]};
      reply.resize(reply.size() + cmd.Args[0], 0x5A);
      reply.push_back(0x00);
      // A full reply is 5 + 128 + 1 = 134 bytes; at 132 the last data byte and the trailing byte
      // are missing.
      if (address >= 0x1F80) reply.resize(reply.size() - 2);
      return reply;
    });
    TickOnly(engine->st, QStringLiteral("MD"));
    const QString prg = dir.filePath(QStringLiteral("prg.bin"));
    // An answer for USR is supplied too, so a single chooser at the end shows that the run
    // stopped, not that the answers ran out.
    host.SaveAnswers = {prg, dir.filePath(QStringLiteral("usr.bin"))};
    ASSERT_TRUE(RunCommand(*engine, OpDownload, LogBefore::Reset));

    EXPECT_TRUE(host.log.IsFailed());
    const QStringList lines = host.log.Lines();
    const qsizetype at = lines.indexOf(QStringLiteral("Downloading prg .............. NG!"));
    ASSERT_GE(at, 0) << host.log.Text().toStdString();
    EXPECT_EQ(lines.mid(at + 1, 3), (QStringList{kSep, "Read failed at 0x1F80.",
                                                 "No reply, please check serial cable!"}));
    // The path had been chosen and 0x1F80 bytes read, but a partial image must not be left on
    // disk.
    EXPECT_FALSE(QFileInfo::exists(prg));
    EXPECT_EQ(host.Choosers.size(), 1u) << "the run ends at the failed area";
    CloseSerialPort(*link);
  }
}

TEST_F(WriterReadFailureTest, ExitDuringTheReadStopsTheDownload) {
  OpenPort();
  box.SetScript([](const BoxCommand& cmd) -> Bytes {
    if (cmd.Letter == 'S') return {0x1B, 'r', 0x00};
    if (cmd.Letter != 'R') return {};
    Bytes reply{0x1B, 'R', cmd.Args[0], cmd.Args[1], cmd.Args[2]};
    reply.resize(reply.size() + cmd.Args[0] + 1, 0x11);
    return reply;
  });
  TickOnly(engine->st, QStringLiteral("D"));
  const QString usr = dir.filePath(QStringLiteral("usr.bin"));
  host.SaveAnswers = {usr};
  int reads = 0;
  host.OnProcessEvents = [&] {
    // Events handled before the download begins are not counted, and the test for exactly 8
    // requests the exit only once.
    if (host.log.Text().contains(QStringLiteral("Downloading")) && ++reads == 8) {
      engine->run.RequestExit();
    }
  };
  ASSERT_TRUE(RunCommand(*engine, OpDownload, LogBefore::Reset));
  const QStringList lines = host.log.Lines();
  const qsizetype at = lines.indexOf(QStringLiteral("Downloading usr .............. Stopped."));
  ASSERT_GE(at, 0) << host.log.Text().toStdString();
  // Eight blocks end at 8 * 128 = 0x0400, seven at 0x0380. Either is accepted, as the exit may be
  // noticed one block earlier or later.
  EXPECT_TRUE(lines.mid(at).contains(QStringLiteral("Stopped at 0x0400.")) ||
              lines.mid(at).contains(QStringLiteral("Stopped at 0x0380.")))
      << host.log.Text().toStdString();
  EXPECT_TRUE(host.log.IsFailed());
  EXPECT_FALSE(QFileInfo::exists(usr));
  EXPECT_TRUE(engine->run.Exited());
}

}  // namespace
}  // namespace burnix::testing
