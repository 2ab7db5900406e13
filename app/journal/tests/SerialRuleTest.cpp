// Serial numbers: formats, the bytes written for a value, the place in the chip, the
// command-line spellings and the list files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <array>

#include "core/ProgrammerState.h"
#include "journal/SerialRule.h"

namespace burnix {
namespace {

SerialRule Rule(const char* place, const char* prefix = "") {
  SerialRule rule;
  EXPECT_TRUE(ParseSerialPlace(QString::fromLatin1(place), rule, nullptr)) << place;
  rule.Prefix = QString::fromLatin1(prefix);
  rule.Start = 1;
  rule.Pool = "pool";
  return rule;
}

TEST(SerialFormats, SpellingsAndLimits) {
  struct Case {
    const char* Word;
    bool Valid;
    uint64_t Max;
  };
  const Case cases[] = {
      {"le1", true, 0xFF},
      {"LE4", true, 0xFFFFFFFF},
      {"be2", true, 0xFFFF},
      {"le8", true, UINT64_MAX},
      {"dec1", true, 9},
      {"dec6", true, 999999},
      {"dec19", true, 9999999999999999999ULL},
      {"dec20", true, UINT64_MAX},
      {"hex1", true, 0xF},
      {"hex16", true, UINT64_MAX},
      {"le0", false, 0},
      {"le9", false, 0},
      {"be10", false, 0},
      {"dec21", false, 0},
      {"hex17", false, 0},
      {"dec08", false, 0},
      {"dec", false, 0},
      {"le", false, 0},
      {"bin4", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Word);
    const std::optional<SerialFormat> f = ParseSerialFormat(QString::fromLatin1(c.Word));
    ASSERT_EQ(f.has_value(), c.Valid);
    if (!f) continue;
    EXPECT_EQ(f->MaxValue(), c.Max);
    EXPECT_EQ(f->Word(), QString::fromLatin1(c.Word).toLower());
  }
}

TEST(SerialBytesAndText, EachFormatWritesItsBytes) {
  struct Case {
    const char* Place;
    const char* Prefix;
    uint64_t Value;
    QByteArray Bytes;
    const char* Text;
  };
  const Case cases[] = {
      {"usr:0:le4", "", 0x12345678, QByteArray("\x78\x56\x34\x12", 4), "305419896"},
      {"usr:0:be4", "", 0x12345678, QByteArray("\x12\x34\x56\x78", 4), "305419896"},
      {"usr:0:le1", "", 0xAB, QByteArray("\xAB", 1), "171"},
      {"usr:0:be3", "", 0x010203, QByteArray("\x01\x02\x03", 3), "66051"},
      {"usr:0:le8", "", UINT64_MAX, QByteArray(8, '\xFF'), "18446744073709551615"},
      {"usr:0:dec6", "", 123, "000123", "000123"},
      {"usr:0:dec4", "SN-", 42, "SN-0042", "SN-0042"},
      {"usr:0:hex4", "", 0xBEEF, "BEEF", "BEEF"},
      {"usr:0:hex6", "MAC", 0xAB, "MAC0000AB", "MAC0000AB"},
      {"usr:0:dec20", "", UINT64_MAX, "18446744073709551615", "18446744073709551615"},
      {"usr:0:hex16", "", UINT64_MAX, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Place);
    const SerialRule rule = Rule(c.Place, c.Prefix);
    QString error;
    const std::optional<QByteArray> bytes = SerialBytes(rule, c.Value, &error);
    ASSERT_TRUE(bytes) << error.toStdString();
    EXPECT_EQ(*bytes, c.Bytes);
    EXPECT_EQ(rule.Length(), c.Bytes.size());
    EXPECT_EQ(SerialText(rule, c.Value), c.Text);
  }
}

TEST(SerialBytesAndText, AValueThatDoesNotFitIsRefusedAndChangesNothing) {
  struct Case {
    const char* Place;
    uint64_t Value;
  };
  const Case cases[] = {{"usr:0x10:le1", 256},
                        {"usr:0x10:be2", 0x10000},
                        {"usr:0x10:dec3", 1000},
                        {"usr:0x10:hex2", 0x100},
                        {"usr:0x10:le7", uint64_t{1} << 56}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Place);
    std::array<uint8_t, 0x10000> image;
    image.fill(0xFF);
    QString error;
    EXPECT_FALSE(PatchSerial(image, Rule(c.Place), c.Value, &error));
    EXPECT_TRUE(error.contains("does not fit")) << error.toStdString();
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0xFF; }));
  }
}

TEST(SerialPatch, WritesOnlyItsBytesAndGivesTheLastAddress) {
  std::array<uint8_t, 0x10000> image;
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  const std::array<uint8_t, 0x10000> before = image;
  const SerialRule rule = Rule("prg:0x1234:be2");
  QString error;
  const std::optional<uint16_t> last = PatchSerial(image, rule, 0xCAFE, &error);
  ASSERT_TRUE(last) << error.toStdString();
  EXPECT_EQ(*last, 0x1235);
  for (size_t i = 0; i < image.size(); ++i) {
    if (i == 0x1234) {
      EXPECT_EQ(image[i], 0xCA);
    } else if (i == 0x1235) {
      EXPECT_EQ(image[i], 0xFE);
    } else {
      ASSERT_EQ(image[i], before[i]) << i;
    }
  }
  // The last bytes of the image can be written; one byte more cannot.
  EXPECT_EQ(PatchSerial(image, Rule("prg:0xFFFC:le4"), 1, &error), 0xFFFF);
  SerialRule over = Rule("prg:0xFFFD:le4");
  EXPECT_FALSE(CheckSerialRule(over, &error));
  EXPECT_TRUE(error.contains("run past the end")) << error.toStdString();
  const std::array<uint8_t, 0x10000> kept = image;
  EXPECT_FALSE(PatchSerial(image, over, 1, &error));
  EXPECT_EQ(image, kept);
  // A short buffer is never written past.
  std::array<uint8_t, 16> small{};
  EXPECT_FALSE(PatchSerial(small, Rule("prg:0x000E:le4"), 1, &error));
}

TEST(SerialPlaceInChip, TheAreaMustHoldEveryByte) {
  struct Case {
    const char* Place;
    int32_t Mcu;
    int32_t Flash;
    bool Fits;
  };
  const Case cases[] = {
      {"usr:0x1FFC:le4", Rv310, 0, true},   {"usr:0x1FFD:le4", Rv310, 0, false},
      {"osd:0x50FF:le1", Rv310, 0, true},   {"osd:0x5100:le1", Rv310, 0, false},
      {"prg:0xFFF8:le8", Rv310, 0, true},   {"usr:0x03FC:le4", Eeprom, 0, true},
      {"usr:0x03FD:le4", Eeprom, 0, false}, {"usr:0x1FF8:dec8", Eeprom, 3, true},
      {"prg:0x10:le4", Eeprom, 0, false},   {"usr:0x10:le4", Lz740, 0, false},
      {"osd:0xFFFC:le4", Lz740, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Place);
    QString error;
    EXPECT_EQ(SerialRuleFitsChip(Rule(c.Place), c.Mcu, c.Flash, &error), c.Fits)
        << error.toStdString();
    if (!c.Fits) {
      EXPECT_FALSE(error.isEmpty());
    }
  }
}

TEST(SerialOptions, EachOptionIsTakenOrRefused) {
  QTemporaryDir dir;
  const QString list = dir.filePath("list.txt");
  {
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("7\n8\n");
  }
  struct Case {
    const char* Option;
    QString Value;
    bool Taken;
  };
  const Case cases[] = {
      {"--serial", "usr:0x10:le4", true},
      {"--serial", "USR:$10:DEC6", true},
      {"--serial", "usr:0x10", false},
      {"--serial", "eeprom:0:le4", false},
      {"--serial", "usr:0x10000:le4", false},
      {"--serial", "usr:16:le9", false},
      {"--serial-prefix", "SN-", true},
      {"--serial-prefix", "Seriennr\xC3\xA4", false},
      {"--serial-start", "0x10", true},
      {"--serial-start", "-1", false},
      {"--serial-start", "18446744073709551616", false},
      {"--serial-step", "0", false},
      {"--serial-step", "2", true},
      {"--serial-last", "99", true},
      {"--serial-list", list, true},
      {"--serial-list", dir.filePath("missing.txt"), false},
      {"--serial-pool", "line-a", true},
      {"--serial-pool", " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Option) + " " + c.Value.toStdString());
    SerialOptions o;
    ASSERT_TRUE(SerialOptionTakesValue(c.Option));
    const std::optional<QString> taken = TakeSerialOption(o, c.Option, c.Value);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->isEmpty(), c.Taken) << taken->toStdString();
    EXPECT_EQ(o.Any(), c.Taken);
  }
  SerialOptions o;
  EXPECT_FALSE(TakeSerialOption(o, "--prg", "x.hex"));
  EXPECT_FALSE(SerialOptionTakesValue("--serial-number"));
  EXPECT_TRUE(SerialOptionsUsage().contains("--serial-pool NAME"));
}

TEST(SerialOptions, TheOptionsMakeOneRule) {
  QTemporaryDir dir;
  const QString list = dir.filePath("list.txt");
  {
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0x10\n20\n");
  }
  auto options = [&](std::initializer_list<std::pair<const char*, QString>> given) {
    SerialOptions o;
    for (const auto& [option, value] : given)
      EXPECT_EQ(TakeSerialOption(o, option, value), QString());
    return o;
  };
  QString error;
  std::optional<SerialRule> rule = SerialRuleFromOptions(options({{"--serial", "usr:0x20:dec6"},
                                                                  {"--serial-prefix", "SN"},
                                                                  {"--serial-start", "100"},
                                                                  {"--serial-step", "10"},
                                                                  {"--serial-last", "990"}}),
                                                         "project", &error);
  ASSERT_TRUE(rule) << error.toStdString();
  EXPECT_EQ(rule->Area, 'D');
  EXPECT_EQ(rule->Address, 0x20);
  EXPECT_EQ(rule->Format.Word(), "dec6");
  EXPECT_EQ(rule->Prefix, "SN");
  EXPECT_FALSE(rule->FromList);
  EXPECT_EQ(rule->Start, 100u);
  EXPECT_EQ(rule->Step, 10u);
  EXPECT_EQ(rule->Last, 990u);
  EXPECT_EQ(rule->Pool, "project");

  rule = SerialRuleFromOptions(
      options({{"--serial", "prg:0:le2"}, {"--serial-list", list}, {"--serial-pool", "mine"}}),
      "project", &error);
  ASSERT_TRUE(rule) << error.toStdString();
  EXPECT_TRUE(rule->FromList);
  EXPECT_EQ(rule->ListValues, (std::vector<uint64_t>{16, 20}));
  EXPECT_EQ(rule->Pool, "mine");

  struct Refused {
    std::vector<std::pair<const char*, QString>> Given;
    QString Pool;
    const char* Says;
  };
  const Refused refused[] = {
      {{{"--serial-start", "1"}}, "p", "need --serial AREA:ADDRESS:FORMAT"},
      {{{"--serial", "usr:0:le4"}}, "p", "--serial-start N or --serial-list FILE"},
      {{{"--serial", "usr:0:le4"}, {"--serial-start", "1"}, {"--serial-list", list}},
       "p",
       "do not go with"},
      {{{"--serial", "usr:0:le4"}, {"--serial-start", "1"}}, "", "--serial-pool NAME"},
      {{{"--serial", "usr:0:le1"}, {"--serial-start", "1"}, {"--serial-last", "256"}},
       "p",
       "does not fit le1"},
      {{{"--serial", "usr:0:le4"}, {"--serial-prefix", "SN"}, {"--serial-start", "1"}},
       "p",
       "text format"},
      {{{"--serial", "usr:0:le4"}, {"--serial-start", "9"}, {"--serial-last", "8"}},
       "p",
       "lies after"},
      {{{"--serial", "usr:0:hex1"}, {"--serial-list", list}}, "p", "does not fit hex1"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.Says);
    SerialOptions o;
    for (const auto& [option, value] : r.Given)
      ASSERT_EQ(TakeSerialOption(o, option, value), QString());
    EXPECT_FALSE(SerialRuleFromOptions(o, r.Pool, &error));
    EXPECT_TRUE(error.contains(r.Says)) << error.toStdString();
  }

  // Options on top of a project's rule replace single fields.
  SerialRule base = Rule("usr:0x10:le4");
  base.Start = 5;
  base.Last = 500;
  rule = OverrideSerialRule(base, options({{"--serial-start", "7"}}), &error);
  ASSERT_TRUE(rule) << error.toStdString();
  EXPECT_EQ(rule->Start, 7u);
  EXPECT_EQ(rule->Last, 500u);
  rule = OverrideSerialRule(base, options({{"--serial-list", list}}), &error);
  ASSERT_TRUE(rule) << error.toStdString();
  EXPECT_TRUE(rule->FromList);
  EXPECT_EQ(rule->ListValues.size(), 2u);
  // A narrower format is checked against the list again.
  EXPECT_FALSE(OverrideSerialRule(*rule, options({{"--serial", "usr:0x10:dec1"}}), &error));
  EXPECT_TRUE(error.contains("does not fit dec1")) << error.toStdString();
}

TEST(SerialLists, ABadLineIsRefusedWithItsNumber) {
  const SerialFormat le2 = *ParseSerialFormat("le2");
  QString error;
  std::optional<std::vector<uint64_t>> values =
      ParseSerialList("1\r\n 2 \n\n# comment\n0x10\n$20\n", le2, "list", &error);
  ASSERT_TRUE(values) << error.toStdString();
  EXPECT_EQ(*values, (std::vector<uint64_t>{1, 2, 16, 32}));
  // With a hexadecimal format the digits are hexadecimal without 0x as well.
  values = ParseSerialList("00ff\n0x100\nABC\n", *ParseSerialFormat("hex4"), "list", &error);
  ASSERT_TRUE(values) << error.toStdString();
  EXPECT_EQ(*values, (std::vector<uint64_t>{0xFF, 0x100, 0xABC}));

  struct Case {
    QByteArray Text;
    const char* Says;
  };
  const Case cases[] = {
      {"1\n2\n12a\n", "list line 3: \"12a\" is not a number"},
      {"1\n2\n\n2\n", "list line 4: 2 repeats line 2"},
      {"65536\n", "list line 1: 65536 does not fit le2"},
      {"1\n-2\n", "list line 2"},
      {"\n# nothing\n", "holds no numbers"},
      {"1 2\n", "list line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Says);
    EXPECT_FALSE(ParseSerialList(c.Text, le2, "list", &error));
    EXPECT_TRUE(error.contains(c.Says)) << error.toStdString();
  }
  EXPECT_FALSE(ReadSerialList("/nonexistent/list.txt", le2, &error));
  EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
}

}  // namespace
}  // namespace burnix
