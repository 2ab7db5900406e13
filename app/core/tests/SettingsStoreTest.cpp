// Settings persistence through a settings file in a temporary folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "core/SettingsStore.h"

namespace burnix {
namespace {

// One set of everything the store keeps.
struct Stored {
  // The store reads and writes these members through refs(), so a Stored has to stay alive for the
  // whole call that is given its refs.
  ProgrammerState st;
  QStringList ports;
  std::array<QStringList, 3> recent;
  std::array<QString, 10> keys;
  SettingsRefs refs() { return SettingsRefs{st, ports, recent, keys}; }
};

// Each test gets a new fixture object and with it a new, empty temporary folder, so no value leaks
// from one test to the next. The helpers share only the path: each opens its own QSettings and
// drops it on return, and its destructor writes out pending changes. That makes a Save followed by
// a Load behave like two separate program starts.
class SettingsStore : public ::testing::Test {
 protected:
  QString Path() const { return dir_.filePath(QStringLiteral("Burnix.conf")); }
  std::unique_ptr<QSettings> Open() {
    return std::make_unique<QSettings>(Path(), QSettings::IniFormat);
  }
  // The default position 0x00640032 packs 100 into the high half and 50 into the low half. The
  // ASSERT needs a void function and only leaves this helper: after a failed save the test body
  // still runs on, with the failure recorded.
  void Save(Stored& s, int32_t winPos = 0x00640032) {
    auto store = Open();
    ASSERT_TRUE(SaveSettings(*store, s.refs(), winPos));
  }
  // Returns the outcome instead of asserting it, because many tests expect something other than
  // Loaded.
  LoadOutcome Load(Stored& s) {
    auto store = Open();
    return LoadSettings(*store, s.refs());
  }
  // Gives the stored form, prefix included, so tests can check the encoding itself. A missing name
  // gives a null string, which compares equal to ""; use contains() to tell a missing value from
  // an empty one.
  QString Raw(const QString& name) { return Open()->value(name).toString(); }
  // Plants a value without the store's own encoding, which is how the tests produce contents that
  // SaveSettings would not write.
  void SetRaw(const QString& name, const QVariant& value) {
    auto store = Open();
    store->setValue(name, value);
    store->sync();
  }
  void RemoveRaw(const QString& name) {
    auto store = Open();
    store->remove(name);
    store->sync();
  }

  QTemporaryDir dir_;
};

// Pins the stored names and the packed words, since a changed bit position would make settings
// files that already exist read back as something else. Integers are stored as "dword:" with eight
// lower-case hex digits, and plain texts are stored bare.
TEST_F(SettingsStore, DefaultsAreSavedWithTheirBitLayout) {
  Stored s;
  // 100 << 16 is 0x00640000, and adding 50 (0x32) gives the 0x00640032 expected in WINPOS below.
  Save(s, (100 << 16) | 50);
  EXPECT_EQ(Raw("RSCFG"), "dword:00000004");
  EXPECT_EQ(Raw("ISPCFG"), "dword:00000004");
  EXPECT_EQ(Raw("ISPID"), "dword:000000b4");      // 180
  EXPECT_EQ(Raw("EEPID"), "dword:000000a0");      // 160
  EXPECT_EQ(Raw("MERGEADDR"), "dword:0000a000");  // 40960
  EXPECT_EQ(Raw("COMMCFG"), "dword:0000000c");
  EXPECT_EQ(Raw("REGVER"), "dword:00000202");
  EXPECT_EQ(Raw("DLLVER"), "dword:00000107");
  EXPECT_EQ(Raw("WINPOS"), "dword:00640032");
  EXPECT_EQ(Raw("SLVCMD"), "dword:00000055");
  EXPECT_EQ(Raw("NAME"), "Velmora Flash Programmer V4.53");
  EXPECT_EQ(Raw("VERSION"), "V4.53");
  EXPECT_EQ(Raw("COMPANY"), kMakerName);
  EXPECT_FALSE(Raw("AUTHOR").isEmpty());
}

// The setter is a plain function pointer, so the lambdas in the case list must not capture
// anything. It starts from a default ProgrammerState and changes only what the case is about; the
// other bits of the expected word come from the defaults.
struct FlagCase {
  const char* name;
  void (*set)(ProgrammerState&);
  const char* value;
  const char* expected;
};

class SettingsFlagWords : public SettingsStore, public ::testing::WithParamInterface<FlagCase> {};

// Checks one packed word in both directions: first the exact stored text, then the flags after a
// load. The setter runs a second time on a fresh Stored to build the expectation, and all the
// flags are compared, so a bit that spills into a neighbouring flag fails the case too.
TEST_P(SettingsFlagWords, SaveThenLoad) {
  const FlagCase c = GetParam();
  Stored s;
  c.set(s.st);
  Save(s);
  EXPECT_EQ(Raw(c.value), QString::fromLatin1(c.expected));
  Stored back;
  ASSERT_EQ(Load(back), LoadOutcome::Loaded);
  Stored expected;
  c.set(expected.st);
  EXPECT_EQ(back.st.LinkMode, expected.st.LinkMode);
  EXPECT_EQ(back.st.PrgEnabled, expected.st.PrgEnabled);
  EXPECT_EQ(back.st.OsdEnabled, expected.st.OsdEnabled);
  EXPECT_EQ(back.st.UsrEnabled, expected.st.UsrEnabled);
  EXPECT_EQ(back.st.AutoOpenSerial, expected.st.AutoOpenSerial);
  EXPECT_EQ(back.st.DebugTerminal, expected.st.DebugTerminal);
  EXPECT_EQ(back.st.HexDisplay, expected.st.HexDisplay);
  EXPECT_EQ(back.st.MakeMaster, expected.st.MakeMaster);
  EXPECT_EQ(back.st.WriterAutoEncrypt, expected.st.WriterAutoEncrypt);
  EXPECT_EQ(back.st.KeyEmulation, expected.st.KeyEmulation);
  EXPECT_EQ(back.st.IspAutoEncrypt, expected.st.IspAutoEncrypt);
  EXPECT_EQ(back.st.SmartHW, expected.st.SmartHW);
  EXPECT_EQ(back.st.DirectAccess, expected.st.DirectAccess);
  EXPECT_EQ(back.st.Buffer128, expected.st.Buffer128);
  EXPECT_EQ(back.st.MergePrgOsd, expected.st.MergePrgOsd);
  // Performance survives only as 1, 2 or 3. Anything else comes back as 0: the case with 7 is
  // stored as dword:00000000 and loads as 0.
  EXPECT_EQ(back.st.Performance, expected.st.Performance == 1 || expected.st.Performance == 2 ||
                                         expected.st.Performance == 3
                                     ? expected.st.Performance
                                     : 0);
}

// The words can be taken apart from these cases. In ISPCFG, Performance sits in bits 4 and 5:
// Other alone gives 0x30, and Lowest with Buffer128 and MergePrgOsd gives 0x20 + 0xC0 = 0xE0.
// SmartHW is bit 2 and on by default, so cases that want a word without it clear it. In RSCFG,
// HexDisplay is the default bit 2; clearing it and setting the four other flags gives 0x1B.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFlagWords,
                         ::testing::Values(FlagCase{"isp_prg_only",
                                                    [](ProgrammerState& st) {
                                                      st.LinkMode = LinkMode::Isp;
                                                      st.PrgEnabled = true;
                                                    },
                                                    "COMMCFG", "dword:0000000c"},
                                           FlagCase{"writer_osd_usr",
                                                    [](ProgrammerState& st) {
                                                      st.LinkMode = LinkMode::SingleWriter;
                                                      st.PrgEnabled = false;
                                                      st.OsdEnabled = true;
                                                      st.UsrEnabled = true;
                                                    },
                                                    "COMMCFG", "dword:00000003"},
                                           FlagCase{"lowest_buffer128_merge",
                                                    [](ProgrammerState& st) {
                                                      st.Performance = Lowest;
                                                      st.Buffer128 = true;
                                                      st.MergePrgOsd = true;
                                                      st.SmartHW = false;
                                                    },
                                                    "ISPCFG", "dword:000000e0"},
                                           FlagCase{"isp_low_bits",
                                                    [](ProgrammerState& st) {
                                                      st.Performance = Highest;
                                                      st.KeyEmulation = true;
                                                      st.IspAutoEncrypt = true;
                                                      st.DirectAccess = true;
                                                    },
                                                    "ISPCFG", "dword:0000001f"},
                                           FlagCase{"performance_other",
                                                    [](ProgrammerState& st) {
                                                      st.Performance = Other;
                                                      st.SmartHW = false;
                                                    },
                                                    "ISPCFG", "dword:00000030"},
                                           FlagCase{"performance_out_of_range_saved_as_normal",
                                                    [](ProgrammerState& st) {
                                                      st.Performance = 7;
                                                      st.SmartHW = false;
                                                    },
                                                    "ISPCFG", "dword:00000000"},
                                           FlagCase{"serial_flags",
                                                    [](ProgrammerState& st) {
                                                      st.AutoOpenSerial = true;
                                                      st.DebugTerminal = true;
                                                      st.HexDisplay = false;
                                                      st.MakeMaster = true;
                                                      st.WriterAutoEncrypt = true;
                                                    },
                                                    "RSCFG", "dword:0000001b"}),
                         [](const ::testing::TestParamInfo<FlagCase>& info) {
                           // The name becomes part of the test name, so it must be unique and may
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Gives the fields values that differ from each other wherever possible, so two fields swapped in
// either save or load would show up.
TEST_F(SettingsStore, EveryValueRoundTrips) {
  Stored s;
  ProgrammerState& st = s.st;
  st.SerialPortIndex = 2;
  st.BaudIndex = 8;
  // Both addresses fit in one byte on purpose, because a load keeps only their low byte.
  st.IspAddress = 0x20;
  st.EepromAddress = 0xA6;
  // Negative values here and in UsrBank check that the sign survives the eight-digit hex form.
  st.IspBase = -5;
  st.ClockSetting = 301;
  st.ProgDelaySetting = 42;
  st.MergeOsdAddress = 0x12345678;
  st.McuType = 2;
  st.FlashType = 3;
  st.ChipPrg = 7;
  st.ChipOsd = 8;
  st.ChipUsr = 9;
  st.PrgBank = 5;
  st.OsdBank = 6;
  st.UsrBank = -1;
  // Needs more than eight bits, so this fails if the slave id is ever cut to a byte the way the
  // ISP address is.
  st.SlaveId = 0x1A0;
  st.SlaveCommand = 0x12;
  st.SlaveTime = 250;
  s.ports = {"USB", "0x3BC", "0x278"};
  s.recent[0] = {"/tmp/a.hex", "/tmp/b,c.hex"};  // a comma must not split the text
  s.recent[1] = {"/tmp/font.osd"};
  s.recent[2] = {"/tmp/u1.bin", "/tmp/u2.bin", "/tmp/u3.bin", "/tmp/u4.bin"};
  for (int i = 0; i < 10; ++i) s.keys[i] = QStringLiteral("key %1").arg(i);
  s.keys[3] = "dword:00000001";  // a text that looks like an integer
  s.keys[4] = "sz:abc";
  Save(s);

  Stored b;
  ASSERT_EQ(Load(b), LoadOutcome::Loaded);
  // The test did not set this; the load fills it from REGVER, which every save writes as the
  // current version.
  EXPECT_EQ(b.st.SettingsVersion, 0x0202);
  EXPECT_EQ(b.st.SerialPortIndex, 2);
  EXPECT_EQ(b.st.BaudIndex, 8);
  EXPECT_EQ(b.st.IspAddress, 0x20);
  EXPECT_EQ(b.st.EepromAddress, 0xA6);
  EXPECT_EQ(b.st.IspBase, -5);
  EXPECT_EQ(b.st.ClockSetting, 301);
  EXPECT_EQ(b.st.ProgDelaySetting, 42);
  EXPECT_EQ(b.st.MergeOsdAddress, 0x12345678u);
  EXPECT_EQ(b.st.McuType, 2);
  EXPECT_EQ(b.st.FlashType, 3);
  EXPECT_EQ(b.st.ChipPrg, 7);
  EXPECT_EQ(b.st.ChipOsd, 8);
  EXPECT_EQ(b.st.ChipUsr, 9);
  EXPECT_EQ(b.st.PrgBank, 5);
  EXPECT_EQ(b.st.OsdBank, 6);
  EXPECT_EQ(b.st.UsrBank, -1);
  EXPECT_EQ(b.st.SlaveId, 0x1A0);
  EXPECT_EQ(b.st.SlaveCommand, 0x12);
  EXPECT_EQ(b.st.SlaveTime, 250);
  EXPECT_EQ(b.ports, s.ports);
  EXPECT_EQ(b.recent, s.recent);
  EXPECT_EQ(b.keys, s.keys);
  // A text that itself begins with "sz:" or "dword:" is stored with an extra "sz:" in front, and
  // loading strips exactly one. Without it, the text dword:00000001 would be taken for an integer
  // and the load would end in WrongType.
  EXPECT_EQ(Raw("KEY_UPA"), "sz:sz:abc");
  EXPECT_EQ(Raw("KEY_LOWd"), "sz:dword:00000001");
}

// All five port slots are written even for a list of two. The empty ones matter: they overwrite
// entries left by a longer list, and they mark where reading stops.
TEST_F(SettingsStore, PortHistoryOfTwo) {
  Stored s;
  s.ports = {"0x3BC", "USB"};
  Save(s);
  EXPECT_EQ(Raw("BASEADR0"), "0x3BC");
  EXPECT_EQ(Raw("BASEADR1"), "USB");
  for (const char* name : {"BASEADR2", "BASEADR3", "BASEADR4"}) {
    // Raw() alone could not prove this, because a slot that was not written would also compare
    // equal to "".
    EXPECT_TRUE(Open()->contains(name)) << name;
    EXPECT_EQ(Raw(name), "") << name;
  }
  Stored b;
  ASSERT_EQ(Load(b), LoadOutcome::Loaded);
  EXPECT_EQ(b.ports, s.ports);
}

// An empty slot ends the list even when later slots are filled: PRGNAME2 still holds /c.hex here,
// yet only /a.hex is loaded.
TEST_F(SettingsStore, ListReadingStopsAtTheFirstEmptyEntry) {
  Stored s;
  s.recent[0] = {"/a.hex", "/b.hex", "/c.hex"};
  Save(s);
  SetRaw("PRGNAME1", "");
  Stored b;
  ASSERT_EQ(Load(b), LoadOutcome::Loaded);
  EXPECT_EQ(b.recent[0], QStringList{"/a.hex"});
}

TEST_F(SettingsStore, StoredIspIdKeepsItsLowByte) {
  Stored s;
  Save(s);
  // 0x1B4 keeps 0xB4 and 0x2A2 keeps 0xA2; the higher bits are dropped without turning the load
  // into a failure.
  SetRaw("ISPID", "dword:000001b4");
  SetRaw("EEPID", "DWORD:000002A2");  // upper case is read as well
  Stored b;
  ASSERT_EQ(Load(b), LoadOutcome::Loaded);
  EXPECT_EQ(b.st.IspAddress, 0xB4);
  EXPECT_EQ(b.st.EepromAddress, 0xA2);
}

// Load resets the caller's values before it reports NoKey, so the 7 and the "x" set beforehand
// must be gone. The ports get the default pair, and the version stays 0 because none was read.
TEST_F(SettingsStore, NothingStoredGivesDefaultsAndTwoPorts) {
  Stored b;
  b.st.ClockSetting = 7;
  b.keys[0] = "x";
  EXPECT_EQ(Load(b), LoadOutcome::NoKey);
  EXPECT_EQ(b.st.ClockSetting, 150);
  EXPECT_EQ(b.keys[0], "");
  EXPECT_EQ(b.ports, (QStringList{"0x378", "USB"}));
  EXPECT_EQ(b.st.SettingsVersion, 0);
}

// The settings file is shared with a Ports group that the store does not own. That group must not
// make an otherwise empty file look like saved settings, and a save must not clear it.
TEST_F(SettingsStore, PortsGroupAloneCountsAsNothingStoredAndIsKept) {
  SetRaw("Ports/COM1", "/dev/pts/7");
  Stored b;
  EXPECT_EQ(Load(b), LoadOutcome::NoKey);
  b.st.ClockSetting = 99;
  Save(b);
  EXPECT_EQ(Raw("Ports/COM1"), "/dev/pts/7");
  Stored c;
  ASSERT_EQ(Load(c), LoadOutcome::Loaded);
  EXPECT_EQ(c.st.ClockSetting, 99);
  EXPECT_EQ(Raw("Ports/COM1"), "/dev/pts/7");
  // The store's own values sit at the top level, so Ports stays the only group even after a save.
  EXPECT_EQ(Open()->childGroups(), QStringList{"Ports"});
}

// A version mismatch leaves the defaults in place and the lists empty. Unlike NoKey and WrongType,
// this outcome does not fill in the default pair of ports.
TEST_F(SettingsStore, AnotherVersionStopsReadingAfterTheVersion) {
  Stored s;
  s.st.ClockSetting = 77;
  s.ports = {"0x278"};
  s.recent[0] = {"/a.hex"};
  Save(s);
  SetRaw("REGVER", "dword:00000201");
  Stored b;
  EXPECT_EQ(Load(b), LoadOutcome::OtherVersion);
  EXPECT_EQ(b.st.SettingsVersion, 0x0201);
  EXPECT_EQ(b.st.ClockSetting, 150);
  EXPECT_TRUE(b.ports.isEmpty());
  EXPECT_TRUE(b.recent[0].isEmpty());

  // The next save writes the current version, and the start after it reads the values.
  b.st.ClockSetting = 88;
  Save(b);
  Stored c;
  EXPECT_EQ(Load(c), LoadOutcome::Loaded);
  EXPECT_EQ(c.st.ClockSetting, 88);
}

// The value member is the stored name to damage after a good save, and raw is what is put there in
// its place.
struct WrongTypeCase {
  const char* name;
  const char* value;
  QVariant raw;  // invalid: remove the value
};

class SettingsWrongType : public SettingsStore,
                          public ::testing::WithParamInterface<WrongTypeCase> {};

// One bad value discards the whole set: the clock, the MCU type and the key saved here are fine,
// yet all of them come back as defaults. A partly loaded state must not get out, whichever value
// was damaged.
TEST_P(SettingsWrongType, FallsBackToDefaultsWithTwoPortsFirst) {
  const WrongTypeCase c = GetParam();
  Stored s;
  s.st.ClockSetting = 33;
  s.st.McuType = 1;
  s.keys[0] = "kept?";
  s.ports = {"0x3BC", "0x278", "USB"};
  Save(s);
  if (c.raw.isValid()) {
    SetRaw(c.value, c.raw);
  } else {
    RemoveRaw(c.value);
  }
  Stored b;
  EXPECT_EQ(Load(b), LoadOutcome::WrongType);
  EXPECT_EQ(b.st.ClockSetting, 150);
  EXPECT_EQ(b.st.McuType, 0);
  EXPECT_EQ(b.keys[0], "");
  // How many saved ports follow the default pair depends on how far reading got before the bad
  // value, so only the bounds are checked. USB was saved too and must not appear twice.
  ASSERT_GE(b.ports.size(), 2);
  EXPECT_EQ(b.ports[0], "0x378");
  EXPECT_EQ(b.ports[1], "USB");
  EXPECT_LE(b.ports.size(), 5);
  EXPECT_EQ(b.ports.count("USB"), 1);
}

// What counts as the wrong type is strict. The text 150 has no prefix and is therefore not an
// integer, ten digits are refused although the value 12 would fit, and 514 equals 0x0202 but gives
// WrongType, not OtherVersion, because it is text. A missing integer counts as a wrong type as
// well.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsWrongType,
    ::testing::Values(
        WrongTypeCase{"plain_number", "ISPCLOCK", QVariant(QStringLiteral("150"))},
        WrongTypeCase{"bad_digits", "ISPCLOCK", QVariant(QStringLiteral("dword:xyz"))},
        WrongTypeCase{"too_many_digits", "COMMCFG", QVariant(QStringLiteral("dword:000000000c"))},
        WrongTypeCase{"missing_integer", "SLVTIME", QVariant()},
        WrongTypeCase{"missing_winpos", "WINPOS", QVariant()},
        WrongTypeCase{"access_value_as_text", "DEBUGACCESS", QVariant(QStringLiteral("6B17"))},
        WrongTypeCase{"version_as_text", "REGVER", QVariant(QStringLiteral("514"))},
        WrongTypeCase{"text_holding_integer", "KEY_UPF",
                      QVariant(QStringLiteral("dword:00000001"))},
        WrongTypeCase{"list_instead_of_text", "PRGNAME0", QVariant(QStringList{"a", "b"})},
        WrongTypeCase{"port_as_integer", "BASEADR2", QVariant(QStringLiteral("dword:00000378"))}),
    [](const ::testing::TestParamInfo<WrongTypeCase>& info) {
      return std::string(info.param.name);
    });

// Reading collects 0x3BC, 0x278 and USB before it meets the integer in the fourth slot. The result
// is the default pair 0x378 and USB, followed by 0x3BC and 0x278, with the second USB left out.
TEST_F(SettingsStore, WrongTypeInTheListKeepsWhatWasReadBehindTheDefaults) {
  Stored s;
  s.ports = {"0x3BC", "0x278", "USB", "0x2BC"};
  Save(s);
  SetRaw("BASEADR3", "dword:00000001");
  Stored b;
  EXPECT_EQ(Load(b), LoadOutcome::WrongType);
  EXPECT_EQ(b.ports, (QStringList{"0x378", "USB", "0x3BC", "0x278"}));
}

// Only the state and the keys are reset; a caller that also wants empty port or file lists has to
// clear them itself.
TEST_F(SettingsStore, DefaultSettingsLeavesTheListsAlone) {
  Stored s;
  s.ports = {"USB"};
  s.recent[1] = {"/f.osd"};
  s.keys[9] = "F";
  s.st.ClockSetting = 1;
  DefaultSettings(s.refs());
  EXPECT_EQ(s.st.ClockSetting, 150);
  EXPECT_EQ(s.keys[9], "");
  EXPECT_EQ(s.ports, QStringList{"USB"});
  EXPECT_EQ(s.recent[1], QStringList{"/f.osd"});
}

// This is the exception to the rule that a missing integer spoils the load: without DEBUGACCESS
// only this one value falls back to its default. A value that is present but stored as text still
// gives WrongType.
TEST_F(SettingsStore, DebugAccessValueIsStoredAndAMissingOneTakesTheDefaultAlone) {
  Stored s;
  s.st.DebugAccessValue = 0x2021;
  s.st.ClockSetting = 77;
  s.keys[2] = "menu";
  Save(s);
  EXPECT_EQ(Raw("DEBUGACCESS"), "dword:00002021");
  Stored b;
  ASSERT_EQ(Load(b), LoadOutcome::Loaded);
  EXPECT_EQ(b.st.DebugAccessValue, 0x2021);

  // Settings written before the value existed: everything else is still read.
  RemoveRaw("DEBUGACCESS");
  Stored c;
  ASSERT_EQ(Load(c), LoadOutcome::Loaded);
  EXPECT_EQ(c.st.DebugAccessValue, 0x6B17);
  EXPECT_EQ(c.st.ClockSetting, 77);
  EXPECT_EQ(c.keys[2], "menu");

  // Only the low 16 bits count.
  SetRaw("DEBUGACCESS", "dword:00016b18");
  // 0x00016B18 cut to 16 bits is 0x6B18, one away from the default 0x6B17, so a fallback to the
  // default would be noticed.
  Stored d;
  ASSERT_EQ(Load(d), LoadOutcome::Loaded);
  EXPECT_EQ(d.st.DebugAccessValue, 0x6B18);
}

TEST_F(SettingsStore, UnwritableStoreReportsFailure) {
  const QString blocked = dir_.filePath(QStringLiteral("blocked"));
  // A plain file blocks the folder that the settings path needs, so the write fails whatever
  // rights the user running the test has.
  ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));  // a file where a folder belongs
  QSettings store(blocked + QStringLiteral("/Burnix.conf"), QSettings::IniFormat);
  Stored s;
  EXPECT_FALSE(SaveSettings(store, s.refs(), 0));
}

}  // namespace
}  // namespace burnix
