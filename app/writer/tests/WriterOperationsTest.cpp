// The writer operations against the writer-box emulator: the exact bytes each operation
// puts on the line (from the emulator's byte log), the log lines, and what the emulated
// chip holds afterwards. Reply variants the emulator cannot produce come from the
// scripted box.
#include <QFile>
#include <numeric>

#include "WriterFixture.h"
#include "core/AreaDriver.h"
#include "core/Runner.h"
#include "images/AreaFiles.h"

#include "core/PortUtilities.h"
#include "images/Trademark.h"
#include "writer/SerialLink.h"
#include "writer/WriterOperations.h"
#include "writer/WriterProtocol.h"

namespace burnix::testing {
namespace {

const QString kSep = QStringLiteral("----------------------------------");

// Joins the expected commands into one byte string. Comparing that with the whole log checks the
// order too, and fails on any extra byte between or after the commands.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The range must lie inside the bytes: from + count is not checked against the size.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
               bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

// A file image of count bytes with no 0xFF run long enough to be skipped.
Bytes Image(size_t count, uint8_t seed) {
  Bytes bytes(count);
  // The remainder is at most 250, so 0xFF cannot occur at all. With seed 3 the bytes start 3, 10,
  // 17; the pattern repeats only after 251 bytes, so neighbouring 128-byte blocks differ and a
  // block written to the wrong place shows.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
  return bytes;
}

// The image as the 64 KB working buffer holds it: the file from 0, 0xFF after it.
Bytes Buffer(const Bytes& file) {
  // The file may hold at most 0x10000 bytes, or the copy would run past the buffer.
  Bytes buffer(0x10000, 0xFF);
  std::copy(file.begin(), file.end(), buffer.begin());
  return buffer;
}

// last is the address of the last byte, not a count: an image of 0x101 bytes passes 0x100.
uint16_t Crc(const Bytes& buffer, uint16_t last) {
  return CheckCRC(buffer.data(), 0xFFFF, last);
}

// ---- The commands as the box must receive them ----

Bytes Select(char area) {
  // Two commands: the area letter, then the information block switched off. Each area an operation
  // works on starts with this pair in the expected logs.
  return {0x1B, static_cast<uint8_t>(area), 0x1B, 'I', 0x00};
}
const Bytes kErase{0x1B, 'L'};
// Selects PRG, switches the information block on, writes the single byte 0xF0 at address 0 with
// 0x55 as trailing byte, and switches the block off. The closing 'S' is the same command the
// socket check sends.
const Bytes kEncrypt{0x1B, 'M',  0x1B, 'I',  0x01, 0x1B, 'W',  0x01, 0x00,
                     0x00, 0xF0, 0x55, 0x1B, 'I',  0x00, 0x1B, 'S'};

// The write commands of an area whose data end at last: 128-byte blocks (the last one
// shorter), blocks of 0xFF left out, each followed by the next byte of the buffer.
Bytes Blocks(const Bytes& buffer, uint32_t last) {
  Bytes out;
  // With last = 0x100 the offsets are 0, 0x80 and 0x100, and the sizes 128, 128 and 0x100 - 0x100
  // + 1 = 1. A last address that is not the end of a full block therefore gives a short final
  // write.
  for (uint32_t off = 0; off <= last; off += 128) {
    const uint32_t size = std::min<uint32_t>(128, last - off + 1);
    const auto begin = buffer.begin() + off;
    if (std::all_of(begin, begin + size, [](uint8_t b) { return b == 0xFF; })) continue;
    out.insert(out.end(), {0x1B, 'W', static_cast<uint8_t>(size), static_cast<uint8_t>(off >> 8),
                           static_cast<uint8_t>(off & 0xFF)});
    // One byte more than the size in the header. For the one-byte block at 0x100 that is the byte
    // at 0x101, which is 0xFF filler when the file ends there. last must stay below 0xFFFF, since
    // the buffer has no byte after that address.
    out.insert(out.end(), begin, begin + size + 1);
  }
  return out;
}

// The range starts at 0 and its end is inclusive, high byte first: 0x50FF gives 1B 56 00 00 50 FF.
Bytes Verify(uint16_t last) {
  return {0x1B, 'V', 0, 0, static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last & 0xFF)};
}

Bytes InfoFrame(uint16_t address, const std::array<uint8_t, 12>& record) {
  Bytes frame{0x1B, 'W', 0x0C, static_cast<uint8_t>(address >> 8),
              static_cast<uint8_t>(address & 0xFF)};
  frame.insert(frame.end(), record.begin(), record.end());
  // A record's trailing byte is a fixed 0x00, unlike the data blocks, which carry the next byte of
  // the buffer.
  frame.push_back(0x00);
  return frame;
}

// Pads to four digits, so 0x7F reads "007F"; a larger value is not cut.
QString Hex4(uint32_t value) {
  return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// Adds the choice of areas and their files to the emulator fixture, and builds the expected
// records and log lines. Records come from the engine's own file loading, so the tests check where
// and when a record is written rather than how its bytes are computed.
class WriterOperationsTest : public EmulatorFixture {
 protected:
  // Gives the area a file with the content and ticks it.
  void UseImage(char area, const Bytes& content) {
    // The file is named after the area letter, so a second call for the same area overwrites the
    // first content under the same path.
    const QString path = WriteFile(QStringLiteral("%1.bin").arg(area), content);
    AddRecentFile(*engine, area, path);
    Tick(area, true);
  }
  // Letters other than 'M' and 'O' fall through to USR, whose letter is 'D'.
  void Tick(char area, bool on) {
    (area == 'M'   ? engine->st.PrgEnabled
     : area == 'O' ? engine->st.OsdEnabled
                   : engine->st.UsrEnabled) = on;
  }
  // Clears the ticks first, so the result does not depend on the engine's defaults; an empty list
  // leaves no area ticked.
  void TickOnly(std::initializer_list<char> areas) {
    for (char a : kAreaOrder) Tick(a, false);
    for (char a : areas) Tick(a, true);
  }
  // The record the area's file gives, as a fresh load computes its values.
  std::array<uint8_t, 12> RecordOf(char area) {
    // Loads the file again and so replaces the image held by the engine: call this only after the
    // operation under test has run. EXPECT is used because ASSERT works only in functions
    // returning void.
    EXPECT_EQ(LoadAreaFile(*engine, area, 0), 0);
    return AreaInfoRecord(*engine, area);
  }
  // The three lines one verify logs. crc is the value the box is expected to report, which differs
  // from the file's own when the chip holds something else.
  QStringList VerifyLines(const char* label, const QString& verdict, uint16_t last, uint16_t crc) {
    return {QString::fromLatin1(label) + verdict,
            "Max Address .............. 0x" + Hex4(last) + ".",
            "Check CRC ................ 0x" + Hex4(crc) + "."};
  }
};

// Neither area is given a file here, and the log must show neither a file check nor a message box.
TEST_F(WriterOperationsTest, EraseOfPrgAndUsrSelectsAndErasesOnlyThoseAndReadsNoFile) {
  StartEmulator();
  TickOnly({'M', 'D'});
  WriterErase(*link);
  EXPECT_EQ(host.log.Lines(), (QStringList{kSep, "Erasing prg area ............. OK.",
                                           "Erasing usr area ............. OK.", kSep}));
  EXPECT_FALSE(host.log.IsFailed());
  EXPECT_TRUE(host.Boxes.empty());
  EXPECT_EQ(emulator->Log(), Cat({Select('M'), kErase, Select('D'), kErase}));
}

TEST_F(WriterOperationsTest, ProgramThenVerifyLeaveTheImageInTheChip) {
  StartEmulator();
  const Bytes prg = Image(0x101, 3);  // blocks of 128, 128 and 1 byte
  UseImage('M', prg);
  const Bytes buffer = Buffer(prg);

  WriterProgram(*link);
  EXPECT_EQ(host.log.Lines(), (QStringList{kSep, "Checking prg file ............ OK.",
                                           "Programming prg .............. OK.", kSep}));
  EXPECT_EQ(emulator->Log(), Cat({Select('M'), Blocks(buffer, 0x100)}));

  host.log.Reset();
  // Starts the byte log afresh, so the comparison after the verify covers that step alone and not
  // the blocks programmed before it.
  emulator->MarkLog();
  WriterVerify(*link);
  QStringList expected{kSep, "Checking prg file ............ OK."};
  expected += VerifyLines("Verifying prg ................ ", "OK.", 0x100, Crc(buffer, 0x100));
  expected += kSep;
  EXPECT_EQ(host.log.Lines(), expected);
  EXPECT_FALSE(host.log.IsFailed());
  // The image itself does not travel again: the box gets only the range, and the comparison is
  // made by CRC.
  EXPECT_EQ(emulator->Log(), Cat({Select('M'), Verify(0x100)}));

  const Bytes chip = emulator->Memory("program");
  EXPECT_EQ(Slice(chip, 0, 0x101), prg);
  EXPECT_EQ(chip[0x101], 0xFF);
}

TEST_F(WriterOperationsTest, VerifyAgainstADifferentChipShowsTheBoxCrcAndFails) {
  StartEmulator();
  const Bytes programmed = Image(0x80, 1);
  UseImage('M', programmed);
  WriterProgram(*link);
  // Only the file changes, by one bit: the byte at 0x40 is (64 * 7 + 1) % 251 = 0xC6 and becomes
  // 0xC7. The chip keeps the first image, so the logged CRC must be that of programmed, not of
  // other.
  Bytes other = programmed;
  other[0x40] ^= 0x01;
  UseImage('M', other);
  host.log.Reset();
  WriterVerify(*link);
  QStringList expected{kSep, "Checking prg file ............ OK."};
  expected +=
      VerifyLines("Verifying prg ................ ", "NG!", 0x7F, Crc(Buffer(programmed), 0x7F));
  expected += kSep;
  EXPECT_EQ(host.log.Lines(), expected);
  EXPECT_TRUE(host.log.IsFailed());
}

TEST_F(WriterOperationsTest, OsdVerifyIsCutToTheAreaEndAt50FF) {
  StartEmulator();
  TickOnly({});
  // The last address is 0x5FFF, beyond the end of the area at 0x50FF.
  const Bytes osd = Image(0x6000, 9);
  UseImage('O', osd);
  const Bytes buffer = Buffer(osd);
  WriterProgram(*link);
  EXPECT_EQ(host.log.Lines()[2], "Programming osd .............. CUT");
  // 0x5100 bytes make 162 full blocks. The last one's trailing byte comes from 0x5100, which is
  // still file content although it lies past the cut.
  EXPECT_EQ(emulator->Log(), Cat({Select('O'), Blocks(buffer, 0x50FF)}));

  host.log.Reset();
  emulator->MarkLog();
  WriterVerify(*link);
  QStringList expected{kSep, "Checking osd file ............ OK."};
  expected += VerifyLines("Verifying osd ................ ", "OK.", 0x50FF, Crc(buffer, 0x50FF));
  expected += kSep;
  EXPECT_EQ(host.log.Lines(), expected);
  EXPECT_EQ(emulator->Log(), Cat({Select('O'), Verify(0x50FF)}));
  EXPECT_EQ(engine->image.MaxAddress(), 0x50FFu);  // stays cut until the next file check
}

TEST_F(WriterOperationsTest, OsdTrademarkGoesByTheImageAsLoadedNotAsTheVerifyCutIt) {
  // The verify cuts an OSD image to 0x50FF either way; whether the OSD block is written
  // goes by the image's last address as the file check loaded it.
  struct Case {
    uint32_t LastAddress;
    bool Marked;
  };
  // The two cases sit on either side of the limit: an image whose last address is 0xFF60 still
  // gets the block, one byte more and it does not.
  for (const Case c : {Case{0xFF61, false}, Case{0xFF60, true}}) {
    SCOPED_TRACE(c.LastAddress);
    StartEmulator();
    TickOnly({});
    // Image takes a size, so the wanted last address needs one more byte.
    UseImage('O', Image(c.LastAddress + 1, 4));
    WriterAuto(*link);
    EXPECT_FALSE(host.log.IsFailed());
    EXPECT_EQ(engine->image.MaxAddress(), 0x50FFu);
    const Bytes info = emulator->Memory("data-info");
    const Bytes block = Slice(info, 0, TrademarkOsd.size());
    if (c.Marked) {
      // The first byte on the chip is 0x00 rather than the table's own, so it is compared apart
      // from the rest.
      EXPECT_EQ(block[0], 0x00);
      EXPECT_EQ(Bytes(block.begin() + 1, block.end()),
                Bytes(TrademarkOsd.begin() + 1, TrademarkOsd.end()));
    } else {
      // No byte of the block was written: the whole range still reads as erased.
      EXPECT_EQ(block, Bytes(TrademarkOsd.size(), 0xFF));
    }
    host.log.Reset();
    // Drops the emulator and its chip, so the next case begins with a new one.
    emulator.reset();
  }
}

// The full run with its checks up front, then the contents of all four memories afterwards.
TEST_F(WriterOperationsTest, AutoThroughTheRunnerWritesEveryAreaItsRecordAndTrademark) {
  StartEmulator();
  const Bytes prg = Image(0x300, 5), osd = Image(0x200, 6), usr = Image(0x100, 7);
  UseImage('M', prg);
  UseImage('O', osd);
  UseImage('D', usr);
  engine->st.IspDetect = true;

  EXPECT_EQ(RunOperation(*engine, OpAuto), 0);
  QStringList expected{"Checking status .............. OK.", "Checking port  ............... OK.",
                       "Checking socket  ............. OK."};
  const struct {
    const char* word;
    const Bytes& file;
  } areas[] = {{"prg", prg}, {"osd", osd}, {"usr", usr}};
  // The areas run in the order prg, osd, usr, and each one finishes its check, erase, program and
  // verify before the next begins. Writing the record and the trademark adds no line to the log.
  for (const auto& a : areas) {
    const QString w = QString::fromLatin1(a.word);
    const auto last = static_cast<uint16_t>(a.file.size() - 1);
    expected +=
        {kSep, "Checking " + w + " file ............ OK.",
         "Erasing " + w + " area ............. OK.", "Programming " + w + " .............. OK."};
    // The converted label is a temporary that lives until the end of this statement, so its
    // pointer holds for the whole call.
    expected += VerifyLines(("Verifying " + w + " ................ ").toLatin1().constData(), "OK.",
                            last, Crc(Buffer(a.file), last));
  }
  expected += kSep;
  QStringList lines = host.log.Lines();
  ASSERT_FALSE(lines.isEmpty());
  // The elapsed time varies between runs, so only the start of this line is checked before it is
  // taken off.
  EXPECT_TRUE(lines.last().startsWith("Consumed time Second(s):"));
  lines.removeLast();
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(host.log.IsFailed());

  // Trademark blocks as placed for each image.
  ASSERT_EQ(LoadAreaFile(*engine, 'M', 0), 0);
  // The placement is worked out from the image currently loaded, hence the reload before each
  // call. Loading both files first would place both blocks by the OSD image.
  const TrademarkPlacement prgMark = PlaceTrademark(*engine, LinkKind::WriterBox, 'M');
  ASSERT_EQ(LoadAreaFile(*engine, 'O', 0), 0);
  const TrademarkPlacement osdMark = PlaceTrademark(*engine, LinkKind::WriterBox, 'O');
  const auto prgRecord = RecordOf('M'), osdRecord = RecordOf('O'), usrRecord = RecordOf('D');

  const Bytes program = emulator->Memory("program");
  const Bytes programInfo = emulator->Memory("program-info");
  const Bytes data = emulator->Memory("data");
  const Bytes dataInfo = emulator->Memory("data-info");
  EXPECT_EQ(Slice(program, 0, prg.size()), prg);
  // The PRG block lies in program memory itself, while the OSD block goes into the data
  // information block.
  EXPECT_EQ(Slice(program, prgMark.Address, prgMark.Block.size()), prgMark.Block);
  EXPECT_EQ(Slice(programInfo, 0x40, 12), Bytes(prgRecord.begin(), prgRecord.end()));
  EXPECT_EQ(Slice(data, 0, osd.size()), osd);
  EXPECT_EQ(Slice(dataInfo, osdMark.Address, osdMark.Block.size()), osdMark.Block);
  EXPECT_EQ(Slice(dataInfo, 0x40, 12), Bytes(osdRecord.begin(), osdRecord.end()));
  EXPECT_EQ(Slice(data, 0x6000, usr.size()), usr);
  // USR shares the data memory with OSD: its image starts at 0x6000 and its record lies just
  // below, from 0x5FC0 to 0x5FCB. PRG and OSD have their records at 0x40 of their information
  // blocks.
  EXPECT_EQ(Slice(data, 0x5FC0, 12), Bytes(usrRecord.begin(), usrRecord.end()));
  EXPECT_EQ(programInfo[0], 0xFF);  // not encrypted
}

TEST_F(WriterOperationsTest, AutoForAMasterMarksThePrgRecordAndWritesNoEncryptionByte) {
  StartEmulator();
  engine->st.IspDetect = false;  // no trademark: the bytes below are the whole run
  engine->st.WriterAutoEncrypt = true;
  // With a master, automatic encryption only marks the PRG record; no encryption command may
  // appear in the log.
  engine->st.MakeMaster = true;
  const Bytes prg = Image(0x100, 2), usr = Image(0x40, 4);
  UseImage('M', prg);
  UseImage('D', usr);
  WriterAuto(*link);

  // MakeMaster is still set here, so the reloaded record carries the same mark as the one written.
  const auto prgRecord = RecordOf('M');
  const auto usrRecord = RecordOf('D');
  EXPECT_EQ(prgRecord[0], 0x68);  // "hM"
  EXPECT_EQ(prgRecord[1], 0x4D);
  // The PRG record is framed by switching the information block on and off again. The USR record
  // lies in ordinary data memory, so the switch is sent as off before it and nothing follows.
  EXPECT_EQ(emulator->Log(), Cat({Select('M'),
                                  kErase,
                                  Blocks(Buffer(prg), 0xFF),
                                  Verify(0xFF),
                                  {0x1B, 'I', 0x01},
                                  InfoFrame(0x0040, prgRecord),
                                  {0x1B, 'I', 0x00},
                                  Select('D'),
                                  kErase,
                                  Blocks(Buffer(usr), 0x3F),
                                  Verify(0x3F),
                                  {0x1B, 'I', 0x00},
                                  InfoFrame(0x5FC0, usrRecord)}));
  const QStringList lines = host.log.Lines();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.mid(lines.size() - 3),
            (QStringList{kSep, "Master encryption flag was set on.", kSep}));
  EXPECT_FALSE(host.log.IsFailed());
  // The byte that encryption would set to 0xF0 is still erased.
  EXPECT_EQ(emulator->Memory("program-info")[0], 0xFF);
}

TEST_F(WriterOperationsTest, AutoWhosePrgVerifyFailsLeavesTheOtherAreasAndStillEncrypts) {
  // Without an MCU in the socket the box writes nothing, so the PRG verify fails.
  StartEmulator({"--empty-socket"});
  engine->st.IspDetect = false;
  engine->st.WriterAutoEncrypt = true;
  const Bytes prg = Image(0x80, 8);
  UseImage('M', prg);
  UseImage('O', Image(0x80, 9));
  UseImage('D', Image(0x80, 10));
  WriterAuto(*link);

  // After the failed verify PRG gets no record and neither OSD nor USR is selected, yet the
  // encryption sequence still goes out.
  EXPECT_EQ(emulator->Log(),
            Cat({Select('M'), kErase, Blocks(Buffer(prg), 0x7F), Verify(0x7F), kEncrypt}));
  EXPECT_TRUE(host.log.IsFailed());
  const QStringList lines = host.log.Lines();
  // The area was not even begun: its file check would have been the first line.
  EXPECT_FALSE(lines.contains("Checking osd file ............ OK."));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.mid(lines.size() - 3),
            (QStringList{kSep, "Encrypting flash ............. OK.", kSep}));
}

TEST_F(WriterOperationsTest, EncryptWritesTheEncryptionByteOrForAMasterOnlySetsTheFlag) {
  StartEmulator();
  // For a master the operation sends nothing. It turns automatic encryption on, tells the host
  // that the controls changed, and leaves the writing to the next AUTO run.
  engine->st.MakeMaster = true;
  WriterEncrypt(*link);
  EXPECT_EQ(host.log.Lines(), (QStringList{kSep, "Set encrypt flag, run AUTO again .", kSep}));
  EXPECT_TRUE(engine->st.WriterAutoEncrypt);
  EXPECT_GE(host.ControlsChangedCount, 1);
  EXPECT_TRUE(emulator->Log().empty());

  host.log.Reset();
  engine->st.MakeMaster = false;
  // Set against what the sequence does on the line, which ends with the block switched off: the
  // engine's flag must come through unchanged.
  engine->InfoBlockSelected = true;
  WriterEncrypt(*link);
  EXPECT_EQ(host.log.Lines(), (QStringList{kSep, "Encrypting flash ............. OK.", kSep}));
  EXPECT_TRUE(engine->InfoBlockSelected);  // the switches went out directly
  EXPECT_EQ(emulator->Log(), kEncrypt);
  EXPECT_EQ(emulator->Memory("program-info")[0], 0xF0);
}

TEST_F(WriterOperationsTest, BlankCheckPassesOnAnErasedChipAndStopsAtTheFirstWrittenArea) {
  StartEmulator();
  TickOnly({'M', 'D'});
  WriterBlankCheck(*link);
  EXPECT_EQ(host.log.Lines(), (QStringList{kSep, "Blank checking prg ........... OK.",
                                           "Blank checking usr ........... OK.", kSep}));
  // The byte after 'C' tells the memories apart: 0x00 for PRG, 0x01 for the data memory USR lies
  // in.
  EXPECT_EQ(emulator->Log(), Cat({Select('M'), {0x1B, 'C', 0x00}, Select('D'), {0x1B, 'C', 0x01}}));

  UseImage('M', Image(0x10, 1));
  WriterProgram(*link);
  host.log.Reset();
  emulator->MarkLog();
  WriterBlankCheck(*link);
  EXPECT_EQ(host.log.Lines(), (QStringList{kSep, "Blank checking prg ........... NG!", kSep}));
  EXPECT_TRUE(host.log.IsFailed());
  // USR is ticked as well, but after the first NG! it is neither selected nor checked.
  EXPECT_EQ(emulator->Log(), Cat({Select('M'), {0x1B, 'C', 0x00}}));
}

TEST_F(WriterOperationsTest, SocketCheckAndRepliesFollowTheBoxOptions) {
  struct Case {
    QStringList options;
    int result;
    QString verdict;
  };
  // The result is 0 for a chip in the socket, 1 for an empty socket and 2 for no reply. A reply
  // with the letter 'e' still passes but is logged with a leading dot, and garbage does not change
  // the verdict.
  const Case cases[] = {
      {{}, 0, "OK."},
      {{"--empty-socket"}, 1, "NG!"},
      {{"--silent"}, 2, "NG."},
      {{"--reply-letter", "e"}, 0, ".OK."},
      {{"--garbage", "4"}, 0, "OK."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.join(' ').toStdString());
    // The port is closed while its terminal still exists; the new emulator brings its own, which
    // StartEmulator maps and opens.
    CloseSerialPort(*link);
    emulator.reset();
    StartEmulator(c.options);
    host.log.Reset();
    EXPECT_EQ(CheckSocket(*link, true), c.result);
    EXPECT_EQ(host.log.Lines(), QStringList{"Checking socket  ............. " + c.verdict});
    // A single command in each case: even a silent box is not asked twice.
    EXPECT_EQ(emulator->Log(), (Bytes{0x1B, 'S'}));
  }
}

TEST_F(WriterOperationsTest, ASilentBoxTimesOutEveryAnsweredStep) {
  StartEmulator({"--silent"});
  UseImage('M', Image(0x100, 1));
  // The steps are called directly, without the file check an operation makes first. The verify
  // needs the loaded image for its last address, 0x00FF here.
  ASSERT_EQ(LoadAreaFile(*engine, 'M', 0), 0);
  SelectArea(*link, 'M');
  host.log.Reset();
  // These steps return true on failure.
  EXPECT_TRUE(WriterEraseArea(*link, 'M'));
  EXPECT_TRUE(WriterBlankCheckArea(*link, 'M'));
  EXPECT_TRUE(WriterVerifyArea(*link, 'M'));
  // The verify words its timeout differently from the other two, and still logs its address and
  // CRC lines, with 0x0000 as no CRC came in.
  EXPECT_EQ(
      host.log.Lines(),
      (QStringList{"Erasing prg area ............. NG!", "No reply, please check serial cable!",
                   "Blank checking prg ........... NG!", "No reply, please check serial cable!",
                   "Verifying prg ................ NG!", "Overtime, check rs232 cable again.",
                   "Max Address .............. 0x00FF.", "Check CRC ................ 0x0000."}));
  // A timer left running after a timeout could end the wait of a later step.
  EXPECT_FALSE(engine->clock.ReceiveTimerActive());
}

TEST_F(WriterOperationsTest, ExitDuringAutoEndsAfterTheAreaWithoutEncryptionOrSeparator) {
  StartEmulator();
  engine->st.IspDetect = false;
  engine->st.WriterAutoEncrypt = true;
  const Bytes prg = Image(0x80, 1);
  UseImage('M', prg);
  UseImage('D', Image(0x80, 2));
  // Exit arrives during the area's last step: the area completes, nothing follows it.
  host.OnProcessEvents = [this] {
    // The open line is the one still waiting for its verdict, so this holds from the moment the
    // verify label is written until its result arrives.
    if (host.log.OpenLine().startsWith("Verifying")) engine->run.RequestExit();
  };
  WriterAuto(*link);
  const auto record = RecordOf('M');
  // The record is still written after the exit request, so the chip is not left with an image that
  // lacks it. USR and the encryption sequence are dropped.
  EXPECT_EQ(emulator->Log(), Cat({Select('M'),
                                  kErase,
                                  Blocks(Buffer(prg), 0x7F),
                                  Verify(0x7F),
                                  {0x1B, 'I', 0x01},
                                  InfoFrame(0x0040, record),
                                  {0x1B, 'I', 0x00}}));
  EXPECT_TRUE(host.log.Lines().last().startsWith("Check CRC ................ 0x"));
}

TEST_F(WriterOperationsTest, ExitDuringProgramStopsAtTheNextBlockAndLeavesTheOtherAreas) {
  StartEmulator();
  const Bytes prg = Image(0x400, 1);
  UseImage('M', prg);
  UseImage('D', Image(0x80, 2));
  // Exit arrives while the first block is on its way: the step ends after it and says
  // where it stopped; it never reads as done.
  int seen = 0;
  host.OnProcessEvents = [this, &seen] {
    // The label's own write is the first; the walk's after the first block the second.
    if (host.log.OpenLine().startsWith("Programming") && ++seen == 2) {
      engine->run.RequestExit();
    }
  };
  WriterProgram(*link);
  // Of the eight blocks of 0x400 bytes only the first goes out. 0x0080 in the log is the first
  // address not sent.
  EXPECT_EQ(emulator->Log(), Cat({Select('M'), Blocks(Buffer(prg), 0x7F)}));
  EXPECT_EQ(host.log.Lines(),
            (QStringList{kSep, "Checking prg file ............ OK.",
                         "Programming prg .............. Stopped.", kSep, "Stopped at 0x0080."}));
  EXPECT_TRUE(host.log.IsFailed());
}

// The cases follow 200 + 150 * (last / 1024 + 1): 0x03FF gives 350, 0x0400 starts the second
// kilobyte and gives 500, and 0xFFFF gives 200 + 150 * 64 = 9800.
TEST(WriterVerifyTimeoutTest, TheWaitGrowsBy150msPerStartedKilobyte) {
  const std::pair<uint16_t, uint32_t> cases[] = {{0x0000, 350},  {0x03FF, 350},  {0x0400, 500},
                                                 {0x50FF, 3350}, {0x7FFF, 5000}, {0xFFFF, 9800}};
  for (const auto& [last, ms] : cases) EXPECT_EQ(VerifyTimeoutMs(last), ms) << last;
}

// ---- Replies the emulator does not give, from the scripted box ----

class ScriptedOperationsTest : public WriterFixture {};

TEST_F(ScriptedOperationsTest, BlankCheckFailsOnStatusBit02Only) {
  struct Case {
    Bytes reply;
    bool failed;
  };
  // 0x13 has bit 0x02 set among others and fails; 0x01 lacks it and passes. The empty reply stands
  // for a box that does not answer, which counts as a failure.
  const Case cases[] = {
      {{0x1B, 'r', 0x00}, false},
      {{0x1B, 'r', 0x01}, false},
      {{0x1B, 'r', 0x02}, true},
      {{0x1B, 'r', 0x13}, true},
      {{}, true},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.empty() ? -1 : c.reply[2]);
    host.log.Reset();
    // Replaces the script of the previous case; commands other than 'C' get no reply.
    box.SetScript([&](const BoxCommand& cmd) { return cmd.Letter == 'C' ? c.reply : Bytes{}; });
    EXPECT_EQ(WriterBlankCheckArea(*link, 'D'), c.failed);
    QStringList expected{QString("Blank checking usr ........... ") + (c.failed ? "NG!" : "OK.")};
    if (c.reply.empty()) expected << "No reply, please check serial cable!";
    EXPECT_EQ(host.log.Lines(), expected);
  }
}

TEST_F(ScriptedOperationsTest, AReplyCutShortIsExplainedUnderTheVerdict) {
  OpenPort();
  // A full reply has three bytes; here the status byte is missing. That gets its own message,
  // apart from the one for no reply at all.
  box.SetScript([](const BoxCommand& c) { return c.Letter == 'L' ? Bytes{0x1B, 'r'} : Bytes{}; });
  EXPECT_TRUE(WriterEraseArea(*link, 'O'));
  EXPECT_EQ(host.log.Lines(), (QStringList{"Erasing osd area ............. NG!",
                                           "Reply cut short, please check serial cable!"}));
  host.log.Reset();
  // An unknown area letter also returns true, but logs only this one line and no verdict.
  EXPECT_TRUE(WriterEraseArea(*link, 'X'));
  EXPECT_EQ(host.log.Lines(), QStringList{"Erasing area not defined !"});
}

TEST_F(ScriptedOperationsTest, AProgramWhoseSendsCannotGetThroughFailsTheArea) {
  OpenPort();
  box.Pause(true);  // the box takes nothing in: the line backs up
  // The full 64 KB without a block of 0xFF to skip, so there is far more to send than the stalled
  // line takes.
  const QString path = WriteFile("prg.bin", Image(0x10000, 1));
  AddRecentFile(*engine, 'M', path);
  engine->st.PrgEnabled = true;
  engine->st.UsrEnabled = true;
  AddRecentFile(*engine, 'D', WriteFile("usr.bin", Image(0x100, 2)));
  // USR is ticked and has a file too, yet the log ends after PRG: a failed send ends the whole
  // operation.
  WriterProgram(*link);
  EXPECT_EQ(host.log.Lines(), (QStringList{kSep, "Checking prg file ............ OK.",
                                           "Programming prg .............. NG!",
                                           "Send failed, please check serial cable!", kSep}));
  EXPECT_TRUE(host.log.IsFailed());
  box.Pause(false);
}

}  // namespace
}  // namespace burnix::testing
