// Project files: what is saved reads back the same, every bad field is refused by name,
// and an image that is missing or differs from its pin is never taken.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>

#include "journal/Project.h"
#include "writer/SerialLink.h"

namespace burnix {
namespace {

// Builds project files, images and a serial list in a temporary folder and checks that saving,
// reading and parsing agree on them. The fixture writes the images first, because its valid JSON
// project pins them by the hash of what is then on disk. Refusal tests alter that project and look
// for the field or the reason in the message; image tests alter the files behind it. The last
// tests need no files: they carry settings into the programmer's state and back, and compare the
// two tables of baud rates.
void WriteFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(data);
}

// Image names in the JSON are relative to the project file, so the parser is given project_ as the
// place of the project even when no file has been written there.
class ProjectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    prg_ = dir_.filePath("images/main.hex");
    usr_ = dir_.filePath("images/user.bin");
    list_ = dir_.filePath("serials.txt");
    // One Intel HEX record of four data bytes at address 0, then the end record. The checksum
    // brings the sum of the bytes to 0: 04+01+02+03+04 is 0E, and 0E+F2 is 100.
    WriteFile(prg_, ":0400000001020304F2\n:00000001FF\n");
    WriteFile(usr_, QByteArray(64, '\xFF'));
    // The line with # is a comment, so the list gives 1001, 1002 and 1003.
    WriteFile(list_, "1001\n1002\n# spare\n1003\n");
    project_ = dir_.filePath("line-a.burnix");
  }

  // The file must exist, since the result is used without a check.
  QString Sha(const QString& path) { return *FileSha256(path, nullptr); }

  // A valid project for an RV310 on the USB adapter with PRG and USR images.
  QJsonObject Valid() {
    // The hashes are taken at the moment of the call. An object kept from before an image changed
    // still holds the old pins, which the test for changed images relies on.
    return QJsonObject{
        {"format", "burnix-project"},
        {"version", 1},
        {"link", QJsonObject{{"mode", "isp"}, {"port", "USB"}}},
        {"mcu", "RV310"},
        {"part", "EMBEDDED"},
        {"isp_id", "0x5A"},
        {"clock", 200},
        {"operation", "auto"},
        {"areas",
         QJsonArray{
             QJsonObject{{"area", "PRG"}, {"file", "images/main.hex"}, {"sha256", Sha(prg_)}},
             QJsonObject{{"area", "USR"}, {"file", "images/user.bin"}, {"sha256", Sha(usr_)}}}},
    };
  }

  // Goes through JSON text and not through the object itself, so the parser sees what it would get
  // from a file.
  std::optional<Project> Parse(const QJsonObject& o, QString* error) {
    return ParseProject(QJsonDocument(o).toJson(), project_, error);
  }

  QTemporaryDir dir_;
  QString prg_, usr_, list_, project_;
};

TEST_F(ProjectFiles, SavedProjectReadsBackTheSameFromAnyFolder) {
  Project p;
  p.Description = "Line A, board rev. 3";
  // A field lost in saving or reading comes back as its default, so a setting proves something
  // here only if its value differs from the default. Keep that in mind when a field is added.
  p.Settings.LinkMode = LinkMode::Isp;
  p.Settings.IspPath = IspPath::Lpt;
  p.Settings.BasePortAddress = 0x3BC;
  p.Settings.McuType = Lz740;
  p.Settings.FlashType = 5;  // ST M25P80, 16 banks
  // Banks are checked against the part. 3 and 1 fit a part with 16 banks, while the test for bad
  // fields has PRG bank 1 refused on the part "EMBEDDED".
  p.Settings.PrgBank = 3;
  p.Settings.OsdBank = 1;
  p.Settings.IspAddress = 0x70;
  p.Settings.ClockSetting = 42;
  p.Settings.ProgDelaySetting = 7;
  p.Settings.Performance = Lowest;
  p.Settings.IspDetect = false;
  p.Settings.SmartHW = false;
  p.Settings.Buffer128 = true;
  p.Settings.IspAutoEncrypt = true;
  p.Settings.MergePrgOsd = true;
  p.Settings.MergeOsdAddress = 0x8000;
  p.Settings.PrgEnabled = true;
  p.Settings.OsdEnabled = true;
  p.Settings.UsrEnabled = false;
  // The pin is left empty on purpose: SaveProject works it out from the file and puts it into p.
  p.Images = {{'M', prg_, QString()}};
  p.Operation = OpProgram;
  SerialRule rule;
  rule.Area = 'M';
  rule.Address = 0xFF00;
  rule.Format = *ParseSerialFormat("dec8");
  rule.Prefix = "SN";
  rule.Start = 100;
  rule.Step = 5;
  // Lies exactly on a step from the start: (99999995 - 100) / 5 = 19999979.
  rule.Last = 99999995;
  rule.Pool = "line-a";
  p.Serial = rule;
  p.Journal = "postgresql://station@db.line/burnix?sslmode=require";

  QString error;
  ASSERT_TRUE(SaveProject(p, project_, &error)) << error.toStdString();
  EXPECT_EQ(p.Images[0].Sha256, Sha(prg_));
  EXPECT_EQ(p.FilePath, project_);

  // Image paths are written relative to the project file.
  QFile file(project_);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
  EXPECT_EQ(written["areas"].toArray()[0].toObject()["file"].toString(), "images/main.hex");
  EXPECT_EQ(written["version"].toInt(), kProjectFormatVersion);
  file.close();

  const std::optional<Project> read = ReadProject(project_, &error);
  ASSERT_TRUE(read) << error.toStdString();
  // Saving has put the pin and the file path into p, so the two can be compared whole.
  EXPECT_EQ(*read, p);

  // The folder moved as a whole still reads, with the images found beside it.
  QTemporaryDir other;
  const QString moved = other.filePath("moved");
  ASSERT_TRUE(QDir().rename(dir_.path(), moved));
  const std::optional<Project> again = ReadProject(moved + "/line-a.burnix", &error);
  // The folder is moved back before the read is checked. Otherwise a failed assertion would end
  // the test with dir_ naming a folder that is gone, and its contents would not be cleaned up.
  ASSERT_TRUE(QDir().rename(moved, dir_.path()));
  ASSERT_TRUE(again) << error.toStdString();
  EXPECT_EQ(again->Images[0].Path, moved + "/images/main.hex");
}

TEST_F(ProjectFiles, WriterLinkWithAListReadsBack) {
  Project p;
  p.Settings.LinkMode = LinkMode::SingleWriter;
  p.Settings.SerialPortIndex = 2;
  p.Settings.BaudIndex = *BaudIndexOfRate(115200);
  p.Settings.McuType = Rv310;
  p.Settings.WriterAutoEncrypt = true;
  p.Settings.MakeMaster = true;
  // The file holds the areas as a list, and an area that is not listed reads back as switched off.
  // The flags set here therefore have to match the images.
  p.Settings.PrgEnabled = false;
  p.Settings.UsrEnabled = true;
  p.Images = {{'D', usr_, QString()}};
  p.Operation = OpVerify;
  SerialRule rule;
  rule.Area = 'D';
  rule.Address = 0x10;
  rule.Format = *ParseSerialFormat("be2");
  rule.FromList = true;
  rule.ListFile = list_;
  // The values are read from the list file again when the project is read, so they must be what
  // serials.txt gives without its comment line.
  rule.ListValues = {1001, 1002, 1003};
  rule.Pool = "line-a";
  p.Serial = rule;
  QString error;
  ASSERT_TRUE(SaveProject(p, project_, &error)) << error.toStdString();
  const std::optional<Project> read = ReadProject(project_, &error);
  ASSERT_TRUE(read) << error.toStdString();
  EXPECT_EQ(*read, p);
  EXPECT_EQ(read->Name(), "line-a");
}

TEST_F(ProjectFiles, BadFieldsAreRefusedByName) {
  using Edit = std::function<void(QJsonObject&)>;
  // The edits run later, in the loop, when the arguments of these helpers are gone; that is why
  // the lambdas capture by value.
  auto set = [](const char* key, QJsonValue v) -> Edit {
    return [key, v](QJsonObject& o) { o[key] = v; };
  };
  // Replaces the whole link object and does not merge into the old one, so a case has to give the
  // other fields of the link as well.
  auto link = [](QJsonObject l) -> Edit { return [l](QJsonObject& o) { o["link"] = l; }; };
  auto serial = [](QJsonObject s) -> Edit { return [s](QJsonObject& o) { o["serial"] = s; }; };
  // A rule that fits the valid project: its USR area has an image. The cases copy it and change
  // what they need, so the refusal comes from that change.
  const QJsonObject counter{{"area", "usr"}, {"address", "0x10"}, {"format", "le4"}, {"start", 1}};
  auto with = [](QJsonObject base, const char* key, QJsonValue v) {
    base[key] = v;
    return base;
  };
  struct Case {
    const char* Name;
    Edit Change;
    const char* Says;
  };
  // Some cases sit right at a limit. A le4 number at 0x1FFD takes four bytes, 0x1FFD to 0x2000,
  // one past the last address 0x1FFF; le1 is a single byte and ends at 255, so 256 does not fit.
  // Where an edit changes several fields, the others are there to keep a different check from
  // refusing first.
  const Case cases[] = {
      {"other format", set("format", "burnix-settings"), "\"format\""},
      {"version as text", set("version", "1"), "\"version\""},
      {"version 0", set("version", 0), "\"version\""},
      {"unknown field", set("colour", "red"), "\"colour\": unknown field"},
      {"no link", [](QJsonObject& o) { o.remove("link"); }, "\"link\""},
      {"link mode", link({{"mode", "jtag"}}), "\"link.mode\""},
      {"port too large", link({{"mode", "isp"}, {"port", "0x10000"}}), "\"link.port\""},
      {"writer field on isp", link({{"mode", "isp"}, {"port", "USB"}, {"baud", 9600}}),
       "\"link.baud\": unknown"},
      {"com port", link({{"mode", "writer"}, {"com", "COM4"}}), "\"link.com\""},
      {"baud rate", link({{"mode", "writer"}, {"com", "COM1"}, {"baud", 12345}}), "\"link.baud\""},
      {"mcu", set("mcu", "RV999"), "\"mcu\""},
      {"writer with LZ740",
       [](QJsonObject& o) {
         // The part and the images belong to the old type, so they go too; what is left to refuse
         // is the pairing of writer and type.
         o["link"] = QJsonObject{{"mode", "writer"}, {"com", "COM1"}};
         o["mcu"] = "LZ740";
         o.remove("part");
         o["areas"] = QJsonArray{};
       },
       "RV310 only"},
      {"part", set("part", "W25Q80"), "\"part\""},
      {"bank beyond the part", set("banks", QJsonObject{{"prg", 1}}), "\"banks.prg\""},
      {"isp id", set("isp_id", "0x80"), "\"isp_id\""},
      {"eeprom id", set("eeprom_id", 0xB0), "\"eeprom_id\""},
      {"clock", set("clock", 301), "\"clock\""},
      {"clock fraction", set("clock", 1.5), "\"clock\""},
      {"prog delay", set("prog_delay", -1), "\"prog_delay\""},
      {"performance", set("performance", "turbo"), "\"performance\""},
      {"writer flag on isp", set("flags", QJsonObject{{"make_master", true}}),
       "does not go with the isp link"},
      {"flag not boolean", set("flags", QJsonObject{{"detect", "yes"}}), "\"flags.detect\""},
      {"merge address", set("merge_address", "0x10000"), "\"merge_address\""},
      {"areas not a list", set("areas", "PRG"), "\"areas\""},
      {"area twice",
       set("areas", QJsonArray{QJsonObject{{"area", "USR"}}, QJsonObject{{"area", "usr"}}}),
       "USR is listed twice"},
      {"area the type lacks",
       [](QJsonObject& o) {
         o["mcu"] = "EEPROM";
         o.remove("part");
         o["areas"] = QJsonArray{QJsonObject{{"area", "OSD"}}};
       },
       "\"areas[0].area\": EEPROM has no OSD area"},
      {"short pin",
       set("areas", QJsonArray{QJsonObject{
                        {"area", "PRG"}, {"file", "images/main.hex"}, {"sha256", "abc"}}}),
       "\"areas[0].sha256\""},
      {"pin without file",
       set("areas", QJsonArray{QJsonObject{{"area", "PRG"}, {"sha256", QString(64, 'a')}}}),
       "\"areas[0].sha256\": a pin without a file"},
      {"operation", set("operation", "format"), "\"operation\""},
      {"writer chip erase",
       [](QJsonObject& o) {
         // A plain erase is fine on this link, as the test for defaults shows; it is the chip-wide
         // one that is refused.
         o["link"] = QJsonObject{{"mode", "writer"}, {"com", "COM1"}};
         o["operation"] = "chip-erase";
       },
       "no writer-box form"},
      {"serial format", serial(with(counter, "format", "le9")), "\"serial.format\""},
      {"serial area", serial(with(counter, "area", "eeprom")), "\"serial.area\""},
      {"serial counter and list", serial(with(counter, "list", "serials.txt")),
       "do not go together"},
      {"serial without source",
       serial(QJsonObject{{"area", "usr"}, {"address", 16}, {"format", "le4"}}), "needs a counter"},
      {"serial prefix on binary", serial(with(counter, "prefix", "SN")),
       "prefix goes with a text format"},
      {"serial start after last", serial(with(with(counter, "start", 10), "last", 5)),
       "lies after"},
      {"serial start too wide", serial(with(with(counter, "format", "le1"), "start", 256)),
       "does not fit le1"},
      {"serial step zero", serial(with(counter, "step", 0)), "step must be 1 or more"},
      {"serial past the area", serial(with(counter, "address", "0x1FFD")), "last address 0x1FFF"},
      {"serial area without image", serial(with(counter, "area", "osd")),
       "\"serial.area\": the OSD area has no image"},
      {"journal scheme", set("journal", "ftp://db/x"), "\"journal\""},
      {"journal relative path", set("journal", "journal.sqlite"), "\"journal\""},
  };
  WriteFile(dir_.filePath("bad.txt"), "5\n6\nsix\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a new valid project, so the changes do not add up.
    QJsonObject o = Valid();
    c.Change(o);
    QString error;
    EXPECT_FALSE(Parse(o, &error));
    EXPECT_TRUE(error.startsWith("project " + project_)) << error.toStdString();
    EXPECT_TRUE(error.contains(c.Says)) << error.toStdString();
  }
  // The list's bad line is named with its number.
  QJsonObject o = Valid();
  o["serial"] =
      QJsonObject{{"area", "usr"}, {"address", 16}, {"format", "le4"}, {"list", "bad.txt"}};
  QString error;
  EXPECT_FALSE(Parse(o, &error));
  EXPECT_TRUE(error.contains("\"serial.list\"") && error.contains("line 3") &&
              error.contains("\"six\""))
      << error.toStdString();
}

TEST_F(ProjectFiles, WhatIsNotJsonOrTooNewIsRefused) {
  QString error;
  EXPECT_FALSE(ParseProject("{\"format\": \"burnix-project\", ", project_, &error));
  EXPECT_TRUE(error.contains("not a JSON document")) << error.toStdString();
  EXPECT_FALSE(ParseProject("[1, 2]", project_, &error));
  EXPECT_TRUE(error.contains("not a JSON object")) << error.toStdString();
  // One byte over the limit. Blanks are not a JSON document either, so getting the message about
  // size shows that the size is checked before the text is parsed.
  EXPECT_FALSE(ParseProject(QByteArray(kMaxProjectBytes + 1, ' '), project_, &error));
  EXPECT_TRUE(error.contains("larger than")) << error.toStdString();

  // A newer project is refused before its fields are looked at: they may be new.
  QJsonObject newer = Valid();
  newer["version"] = kProjectFormatVersion + 1;
  // To this program the field is unknown. The message must still be about the version, which
  // proves that the version is looked at first.
  newer["station_view"] = QJsonObject{{"auto_start", true}};
  EXPECT_FALSE(Parse(newer, &error));
  EXPECT_TRUE(error.contains(QString("format version %1 is newer").arg(kProjectFormatVersion + 1)))
      << error.toStdString();
}

TEST_F(ProjectFiles, MissingOrChangedImagesAreRefused) {
  QString error;
  const QJsonObject valid = Valid();
  // The unchanged project has to pass, or the refusals below could have some other cause.
  ASSERT_TRUE(Parse(valid, &error)) << error.toStdString();

  QJsonObject missing = valid;
  // The pin is a real hash, so the missing file is the one thing wrong. The message gives the full
  // path, not the relative one from the JSON.
  missing["areas"] =
      QJsonArray{QJsonObject{{"area", "PRG"}, {"file", "images/gone.hex"}, {"sha256", Sha(prg_)}}};
  EXPECT_FALSE(Parse(missing, &error));
  EXPECT_TRUE(error.contains("image file not found: " + dir_.filePath("images/gone.hex")))
      << error.toStdString();

  QJsonObject folder = valid;
  folder["areas"] =
      QJsonArray{QJsonObject{{"area", "PRG"}, {"file", "images"}, {"sha256", Sha(prg_)}}};
  EXPECT_FALSE(Parse(folder, &error));
  EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();

  // The image rebuilt after the project was read: refused on reading and on the check the
  // front end makes right before the run, with the file and both hashes named.
  const std::optional<Project> read = Parse(valid, &error);
  ASSERT_TRUE(read);
  const QString pinned = Sha(prg_);
  // The last data byte goes from 04 to 05 and the checksum from F2 to F1 to match. The file is
  // still valid Intel HEX, so it can be refused for its hash alone.
  WriteFile(prg_, ":0400000001020305F1\n:00000001FF\n");
  const QString now = Sha(prg_);
  ASSERT_NE(now, pinned);
  // The project was read while the image still matched, so this check must hash the file again and
  // not rely on the earlier read.
  EXPECT_FALSE(CheckPinnedImages(*read, &error));
  EXPECT_TRUE(error.contains(prg_)) << error.toStdString();
  EXPECT_FALSE(Parse(valid, &error));
  EXPECT_TRUE(error.contains(prg_)) << error.toStdString();
  EXPECT_TRUE(error.contains("its SHA-256 is " + now)) << error.toStdString();
  EXPECT_TRUE(error.contains("the project pins " + pinned)) << error.toStdString();

  // Saving pins the images as they are now.
  Project p = *read;
  // The copy still carries the old pin. SaveProject does not compare it but replaces it, so saving
  // is the way to accept a rebuilt image.
  ASSERT_TRUE(SaveProject(p, project_, &error)) << error.toStdString();
  EXPECT_EQ(p.ImageOf('M')->Sha256, now);
  EXPECT_TRUE(ReadProject(project_, &error)) << error.toStdString();
  // ...and refuses an image that is not there.
  p.Images[0].Path = dir_.filePath("images/gone.hex");
  // Without the file there is nothing to hash, and the pin already in the project must not be
  // written in its place.
  EXPECT_FALSE(SaveProject(p, project_, &error));
  EXPECT_TRUE(error.contains("image file not found")) << error.toStdString();
}

TEST_F(ProjectFiles, DefaultsFillWhatTheFileLeavesOut) {
  // Lower-case com2, rv310 and osd are meant: these names are read without regard to case.
  QJsonObject o{{"format", "burnix-project"},
                {"version", 1},
                {"link", QJsonObject{{"mode", "writer"}, {"com", "com2"}}},
                {"mcu", "rv310"},
                {"operation", "erase"},
                {"areas", QJsonArray{QJsonObject{{"area", "osd"}}}}};
  QString error;
  const std::optional<Project> p = Parse(o, &error);
  ASSERT_TRUE(p) << error.toStdString();
  ProjectSettings expected = DefaultProjectSettings();
  expected.LinkMode = LinkMode::SingleWriter;
  // The index counts from 0, so com2 is 1.
  expected.SerialPortIndex = 1;
  // PRG is on by default. The list of areas replaces the default choice and does not add to it.
  expected.PrgEnabled = false;
  expected.OsdEnabled = true;
  EXPECT_EQ(p->Settings, expected);
  EXPECT_EQ(BaudRateAt(p->Settings.BaudIndex), 38400);
  // An area may be listed without a file; it is then switched on but has no image, which is enough
  // for an erase.
  EXPECT_TRUE(p->Images.empty());
  EXPECT_EQ(p->Operation, OpErase);
  EXPECT_FALSE(p->Serial);
  EXPECT_TRUE(p->Journal.isEmpty());
}

TEST(ProjectSettingsMapping, EveryFieldGoesToTheStateAndBack) {
  ProgrammerState st;
  st.LinkMode = LinkMode::SingleWriter;
  st.IspPath = IspPath::Usb;
  st.BasePortAddress = 0x278;
  st.SerialPortIndex = 2;
  st.BaudIndex = 7;
  st.McuType = Lz520_2;
  st.FlashType = 3;
  st.PrgBank = 4;
  st.OsdBank = 5;
  st.UsrBank = 6;
  st.IspAddress = 0x22;
  st.EepromAddress = 0xA4;
  st.ClockSetting = 11;
  st.ProgDelaySetting = 12;
  st.Performance = Other;
  st.IspDetect = false;
  st.SmartHW = false;
  st.DirectAccess = true;
  st.Buffer128 = true;
  st.IspAutoEncrypt = true;
  st.WriterAutoEncrypt = true;
  st.MakeMaster = true;
  st.MergePrgOsd = true;
  st.MergeOsdAddress = 0x9000;
  st.PrgEnabled = false;
  st.OsdEnabled = true;
  st.UsrEnabled = true;
  const ProjectSettings p = ProjectSettingsOf(st);
  // Guards the test itself: if the settings came out as the defaults, the comparison after
  // ApplyProjectSettings could pass although no field was carried over.
  EXPECT_NE(p, DefaultProjectSettings());

  ProgrammerState target;
  target.AreaEndAddress = 0x1234;
  target.SlaveId = 9;
  ApplyProjectSettings(p, target);
  EXPECT_EQ(ProjectSettingsOf(target), p);
  // What a project does not hold stays as it was.
  EXPECT_EQ(target.AreaEndAddress, 0x1234);
  EXPECT_EQ(target.SlaveId, 9);
  // On the USB path the base address 0x278 is still held but not shown; once the path is LPT, the
  // same field gives the entry.
  EXPECT_EQ(PortEntryOf(p), "USB");
  ProjectSettings lpt = p;
  lpt.IspPath = IspPath::Lpt;
  EXPECT_EQ(PortEntryOf(lpt), "0x278");
}

TEST(ProjectSettingsMapping, RatesAreTheWritersRates) {
  // The sizes must match before the loop, which uses one index for both tables. A rate added to
  // one of them has to go into the other at the same place.
  ASSERT_EQ(kWriterBaudRates.size(), kBaudTable.size());
  for (size_t i = 0; i < kBaudTable.size(); ++i) EXPECT_EQ(kWriterBaudRates[i], kBaudTable[i].Rate);
  EXPECT_EQ(BaudRateAt(kDefaultBaudBoxIndex), 38400);
  // An index outside the table falls back to the default rate, but a rate that is not in the table
  // gives no index; it is not rounded to a near one.
  EXPECT_EQ(BaudRateAt(-1), 38400);
  EXPECT_FALSE(BaudIndexOfRate(12345));
}

}  // namespace
}  // namespace burnix
