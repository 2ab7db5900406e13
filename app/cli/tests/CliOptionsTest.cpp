// burnix-cli's command line: what it accepts, what it refuses with status 2, and how the
// options land in the state on top of the stored settings.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "session/testing/SessionFixture.h"

namespace burnix {
namespace {

using burnix::testing::SessionFixture;

// Takes plain literals; command lines holding a path made at run time are written as QStringList
// directly.
QStringList Args(std::initializer_list<const char*> args) {
  QStringList out;
  for (const char* a : args) out << QString::fromUtf8(a);
  return out;
}

// Google Test builds a new fixture for each test, so changes to the engine state do not carry over
// between tests, though they do between two Apply calls in one test.
class CliOptionsTest : public SessionFixture {
 protected:
  CliOptionsTest() {
    // A real file is needed because the parser already refuses an image path that does not exist.
    image = WriteFile(QStringLiteral("prg.bin"), QByteArray(16, '\x01'));
    // Both kinds of port are in the list, with LPT first, so a test can see an entry move to the
    // front.
    engine.PortHistory = {QStringLiteral("0x378"), QStringLiteral("USB")};
  }
  // Parses and applies; the parse must succeed.
  void Apply(const QStringList& args) {
    // An ASSERT leaves only the function it stands in. A failure here ends Apply and is recorded,
    // but the calling test goes on to its next line.
    const CliParse p = ParseCliArguments(args);
    ASSERT_FALSE(p.Exit.has_value()) << p.Message.toStdString();
    QString error;
    ASSERT_TRUE(ApplyCliOptions(session, p.Options, &error)) << error.toStdString();
  }
  // For command lines that parse well and are refused only when they meet the state. It returns a
  // value, so it has to use EXPECT: the ASSERT macros need a void function.
  QString ApplyError(const QStringList& args) {
    const CliParse p = ParseCliArguments(args);
    EXPECT_FALSE(p.Exit.has_value());
    QString error;
    EXPECT_FALSE(ApplyCliOptions(session, p.Options, &error));
    return error;
  }
  QString image;
};

TEST_F(CliOptionsTest, UsageErrorsGiveStatusTwo) {
  // One mistake to a line: unknown option, two operations, none, an unknown one, then values out
  // of range or of the wrong kind. 301 is one above the clock setting of 300 that
  // ValuesLandInTheState accepts, and 0x10000 is one more than 16 bits hold. The last two are a
  // missing value and a value given to a plain switch.
  const std::vector<QStringList> cases = {
      Args({"--bogus", "auto"}),
      Args({"auto", "verify"}),
      Args({}),
      Args({"flash-it"}),
      Args({"--clock", "301", "auto"}),
      Args({"--clock", "-1", "auto"}),
      Args({"--clock", "fast", "auto"}),
      Args({"--prog-delay", "400", "auto"}),
      Args({"--isp-id", "0x80", "auto"}),
      Args({"--eeprom-id", "0xB0", "auto"}),
      Args({"--performance", "turbo", "auto"}),
      Args({"--port", "abc", "auto"}),
      Args({"--port", "0x10000", "auto"}),
      Args({"--mcu", "Z80", "auto"}),
      Args({"--prg", "/nonexistent/file.hex", "auto"}),
      Args({"--prg-bank", "x", "auto"}),
      Args({"--merge", "", "auto"}),
      Args({"--clock"}),
      Args({"--no-detect=1", "auto"}),
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliParse p = ParseCliArguments(args);
    // Has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(p.Exit.has_value());
    EXPECT_EQ(*p.Exit, kCliUsage);
    EXPECT_FALSE(p.Message.isEmpty());
  }
}

TEST_F(CliOptionsTest, HelpListsEveryOptionAndOperation) {
  // Help ends the program as a usage error does, through Exit and Message, but with the status for
  // success.
  const CliParse p = ParseCliArguments(Args({"--help"}));
  ASSERT_TRUE(p.Exit.has_value());
  EXPECT_EQ(*p.Exit, kCliOk);
  for (const char* word :
       {"--port",     "--mcu",        "--flash",         "--prg",          "--osd",
        "--usr",      "--prg-bank",   "--osd-bank",      "--isp-id",       "--eeprom-id",
        "--clock",    "--prog-delay", "--performance",   "--auto-encrypt", "--no-detect",
        "--smart-hw", "--plain-hw",   "--direct-access", "--buffer128",    "--merge",
        "auto",       "erase",        "program",         "verify",         "blank-check",
        "encrypt",    "chip-erase",   "wake-up",         "Exit status"}) {
    EXPECT_TRUE(p.Message.contains(QString::fromLatin1(word))) << word;
  }
}

TEST_F(CliOptionsTest, OperationsByName) {
  // "download" is not in this table because the bare word is refused without an output file; it
  // has a test of its own.
  const std::vector<std::pair<const char*, uint8_t>> cases = {{"auto", OpAuto},
                                                              {"erase", OpErase},
                                                              {"program", OpProgram},
                                                              {"verify", OpVerify},
                                                              {"blank-check", OpBlankCheck},
                                                              {"encrypt", OpEncrypt},
                                                              {"chip-erase", OpChipErase},
                                                              {"wake-up", OpWakeUp}};
  for (const auto& [name, code] : cases) {
    const CliParse p = ParseCliArguments(Args({name}));
    ASSERT_FALSE(p.Exit.has_value()) << name;
    EXPECT_EQ(p.Options.Operation, code) << name;
  }
}

TEST_F(CliOptionsTest, ValuesLandInTheState) {
  // One long command line mixes the accepted spellings on purpose: names in any case, values after
  // "=" or as the next argument, and numbers as decimal, 0x or $ hex.
  Apply({QStringLiteral("--mcu"),
         QStringLiteral("lz740"),
         QStringLiteral("--flash"),
         QStringLiteral("st m25p80"),
         QStringLiteral("--prg-bank=9"),
         QStringLiteral("--osd-bank"),
         QStringLiteral("$0F"),
         QStringLiteral("--isp-id"),
         QStringLiteral("0x2A"),
         QStringLiteral("--eeprom-id"),
         QStringLiteral("0xA4"),
         QStringLiteral("--clock"),
         QStringLiteral("300"),
         QStringLiteral("--prog-delay"),
         QStringLiteral("0"),
         QStringLiteral("--performance"),
         QStringLiteral("Highest"),
         QStringLiteral("--auto-encrypt"),
         QStringLiteral("--no-detect"),
         QStringLiteral("--plain-hw"),
         QStringLiteral("--direct-access"),
         QStringLiteral("--buffer128"),
         QStringLiteral("--merge"),
         QStringLiteral("0x9000"),
         QStringLiteral("--port"),
         QStringLiteral("$3bc"),
         QStringLiteral("auto")});
  const ProgrammerState& st = engine.st;
  EXPECT_EQ(st.LinkMode, LinkMode::Isp);
  EXPECT_EQ(st.McuType, Lz740);
  EXPECT_EQ(st.FlashType, 5);
  EXPECT_EQ(st.PrgBank, 9);
  // $0F is hexadecimal, hence 15.
  EXPECT_EQ(st.OsdBank, 15);
  // The ISP id is given as a 7-bit address and stored shifted left by one: 0x2A becomes 0x54. The
  // EEPROM id on the next line is stored as given.
  EXPECT_EQ(st.IspAddress, 0x54);
  EXPECT_EQ(st.EepromAddress, 0xA4);
  // 300 is the highest clock setting accepted, as 301 is a usage error.
  EXPECT_EQ(st.ClockSetting, 300);
  EXPECT_EQ(st.ProgDelaySetting, 0);
  EXPECT_EQ(st.Performance, Highest);
  EXPECT_TRUE(st.IspAutoEncrypt);
  // The switches --no-detect and --plain-hw clear their flags, while the other switches here set
  // theirs.
  EXPECT_FALSE(st.IspDetect);
  EXPECT_FALSE(st.SmartHW);
  EXPECT_TRUE(st.DirectAccess);
  EXPECT_TRUE(st.Buffer128);
  EXPECT_TRUE(st.MergePrgOsd);
  EXPECT_EQ(st.MergeOsdAddress, 0x9000u);
  // The path follows from the port value: a number selects LPT, and the text "USB" selects the USB
  // path.
  EXPECT_EQ(st.IspPath, IspPath::Lpt);
  EXPECT_EQ(st.BasePortAddress, 0x3BC);
  // The history holds the normalised form, so $3bc is stored as 0x3BC.
  EXPECT_EQ(engine.PortHistory.value(0), "0x3BC");
  EXPECT_EQ(st.McuFeatures, McuFeaturesOf(Lz740)) << "the chip type is applied";
}

TEST_F(CliOptionsTest, PortEntryPicksThePath) {
  Apply(Args({"--port", "usb", "auto"}));
  EXPECT_EQ(engine.st.IspPath, IspPath::Usb);
  // The typed "usb" matches the stored "USB": the entry moves to the front and is not added a
  // second time.
  EXPECT_EQ(engine.PortHistory, QStringList({"USB", "0x378"}));
  // 888 is decimal for 0x378 (3 * 256 + 7 * 16 + 8), so it finds the existing entry and moves it
  // back to the front.
  Apply(Args({"--port", "888", "auto"}));
  EXPECT_EQ(engine.st.IspPath, IspPath::Lpt);
  EXPECT_EQ(engine.st.BasePortAddress, 0x378);
  EXPECT_EQ(engine.PortHistory, QStringList({"0x378", "USB"}));
}

TEST_F(CliOptionsTest, ImageFilesTickExactlyTheirAreas) {
  // The ticks start as the exact opposite of what is expected, so each of the three checks below
  // needs a real change.
  engine.st.PrgEnabled = false;
  engine.st.OsdEnabled = true;
  engine.st.UsrEnabled = true;
  Apply({QStringLiteral("--prg"), image, QStringLiteral("verify")});
  EXPECT_TRUE(engine.st.PrgEnabled);
  EXPECT_FALSE(engine.st.OsdEnabled);
  EXPECT_FALSE(engine.st.UsrEnabled);
  EXPECT_EQ(engine.RecentFiles[0].value(0), QDir(image).absolutePath());

  // Set again because the first Apply cleared it; the erase that follows names no image and so
  // must leave it alone.
  engine.st.OsdEnabled = true;
  Apply(Args({"erase"}));
  EXPECT_TRUE(engine.st.OsdEnabled) << "without image options the stored ticks stand";
}

TEST_F(CliOptionsTest, DownloadNamesItsOutputFilesAndRefusesImagesAndOverwrites) {
  // Has no extension and does not exist, so the parser's choice of extension can be seen; the file
  // below exists, so it can be used for the overwrite cases.
  const QString out = PathOf(QStringLiteral("out"));
  const QString taken = WriteFile(QStringLiteral("taken.bin"), QByteArray(4, '\0'));
  // Refused with status 2, before anything runs.
  const std::vector<QStringList> refused = {
      {QStringLiteral("download")},                                        // no output
      {QStringLiteral("--prg"), image, QStringLiteral("--save-usr"), out,  // an image
       QStringLiteral("download")},
      {QStringLiteral("--save-prg"), taken, QStringLiteral("download")},  // exists
      {QStringLiteral("--save-prg"), PathOf(QStringLiteral("taken")),     // exists as .bin
       QStringLiteral("download")},
      {QStringLiteral("--save-prg"), out, QStringLiteral("--save-usr"), out,
       QStringLiteral("download")},                                   // one file twice
      {QStringLiteral("--save-prg"), out, QStringLiteral("verify")},  // not a download
      {QStringLiteral("--force"), QStringLiteral("auto")},
      {QStringLiteral("--read-twice"), QStringLiteral("verify")},  // not a download
      {QStringLiteral("--read-twice=1"), QStringLiteral("--save-prg"), out,
       QStringLiteral("download")},                                            // no value
      {QStringLiteral("--save-osd"), dir.path(), QStringLiteral("download")},  // a folder
  };
  for (const QStringList& args : refused) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliParse p = ParseCliArguments(args);
    ASSERT_TRUE(p.Exit.has_value());
    EXPECT_EQ(*p.Exit, kCliUsage);
  }

  // --force takes an existing file; each save ticks exactly its area; a name without
  // extension is the name the download writes (.osd for OSD, .bin otherwise).
  engine.st.PrgEnabled = true;
  const CliParse p =
      ParseCliArguments({QStringLiteral("--save-osd"), out, QStringLiteral("--save-usr"), taken,
                         QStringLiteral("--force"), QStringLiteral("download")});
  ASSERT_FALSE(p.Exit.has_value()) << p.Message.toStdString();
  EXPECT_EQ(p.Options.Operation, OpDownload);
  // SaveFiles is indexed PRG, OSD, USR. Index 1 gets .osd because the name had no extension, and
  // index 2 keeps the .bin it came with.
  EXPECT_EQ(p.Options.SaveFiles[1], out + QStringLiteral(".osd"));
  EXPECT_EQ(p.Options.SaveFiles[2], taken);
  QString error;
  ASSERT_TRUE(ApplyCliOptions(session, p.Options, &error)) << error.toStdString();
  // Was true just before the call, so this shows that an area without a --save option is unticked.
  EXPECT_FALSE(engine.st.PrgEnabled);
  EXPECT_TRUE(engine.st.OsdEnabled);
  EXPECT_TRUE(engine.st.UsrEnabled);
  // The stored setting holds unless --read-twice turns it on for this run.
  EXPECT_FALSE(engine.st.DownloadReadTwice);
  // The same output name can be used again because parsing and applying create no file.
  Apply({QStringLiteral("--save-prg"), out, QStringLiteral("--read-twice"),
         QStringLiteral("download")});
  EXPECT_TRUE(engine.st.DownloadReadTwice);
}

// These values are well formed and pass the parser; whether they fit depends on the MCU and memory
// part, so the refusal comes from ApplyCliOptions, and its text must name the value.
TEST_F(CliOptionsTest, ValuesTheChosenPartDoesNotOfferAreRefused) {
  EXPECT_TRUE(ApplyError(Args({"--mcu", "RV310", "--flash", "24C08", "auto"})).contains("24C08"));
  EXPECT_TRUE(
      ApplyError(Args({"--mcu", "LZ740", "--flash", "PM25LV010", "--prg-bank", "2", "auto"}))
          .contains("PRG bank 2"));
  // Bank 15 is accepted for the LZ740 with its flash in ValuesLandInTheState, so it is the chosen
  // part that rules out bank 1 here.
  EXPECT_TRUE(
      ApplyError(Args({"--mcu", "RV310", "--osd-bank", "1", "auto"})).contains("OSD bank 1"));
}

}  // namespace
}  // namespace burnix
