/*
 * Moves the settings record, the key table, the port history and the recent file names between
 * memory and a QSettings store, in which integers are written as "dword:" text and everything else
 * as plain or escaped text. LoadSettings checks the store's status, then whether it holds
 * anything, then its version, and only then lets ReadValues fill the record through Reader. A
 * WrongType thrown on the way ends in the defaults. SaveSettings writes what ReadValues reads, so
 * the two must agree on names, bit positions and list lengths.
 */
#include "SettingsStore.h"

#include <QSettings>
#include <optional>

#include "Engine.h"

namespace burnix {
namespace {

const QString kDwordPrefix = QStringLiteral("dword:");
const QString kTextEscape = QStringLiteral("sz:");
const QString kPortsGroup = QStringLiteral("Ports");

// Thrown inside LoadSettings only, when a value is missing or of the wrong type; caught
// there and turned into the fall-back.
struct WrongType {};

bool IsHexDigit(QChar c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "dword:" and one to eight hex digits, either letter case; anything else is not an
// integer value.
std::optional<uint32_t> ParseDword(const QString& text) {
  if (!text.startsWith(kDwordPrefix, Qt::CaseInsensitive)) return std::nullopt;
  const QString digits = text.mid(kDwordPrefix.size());
  if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
  for (QChar c : digits) {
    if (!IsHexDigit(c)) return std::nullopt;
  }
  // The conversion needs no check: the digits are known to be hex, and eight of them fill exactly
  // 32 bits.
  return digits.toUInt(nullptr, 16);
}

class Reader {
 public:
  explicit Reader(QSettings& store) : store_(store) {}

  // A missing value comes back as an invalid QVariant, so the type test rejects it together with
  // lists, which QSettings makes of unquoted text with commas.
  uint32_t Dword(const QString& name) {
    const QVariant v = store_.value(name);
    if (v.typeId() != QMetaType::QString) throw WrongType{};
    const auto value = ParseDword(v.toString());
    if (!value) throw WrongType{};
    return *value;
  }
  // Negative numbers survive the round trip: -1 is saved as dword:ffffffff and the cast turns it
  // back into -1.
  int32_t Int(const QString& name) { return static_cast<int32_t>(Dword(name)); }
  // A value that settings of earlier program versions do not hold: missing gives the
  // fallback; present, it must be an integer like any other.
  uint32_t DwordOr(const QString& name, uint32_t fallback) {
    if (!store_.contains(name)) return fallback;
    return Dword(name);
  }

  // A missing text reads as empty; an integer (or anything that is not one text) is the
  // wrong type.
  QString Text(const QString& name) {
    const QVariant v = store_.value(name);
    if (!v.isValid()) return QString();
    if (v.typeId() != QMetaType::QString) throw WrongType{};
    QString text = v.toString();
    // Only a complete integer is refused here; "dword:xyz" does not parse and passes as text. The
    // test runs before the escape is removed, so a saved "sz:dword:12" is accepted and gives
    // "dword:12".
    if (ParseDword(text)) throw WrongType{};
    if (text.startsWith(kTextEscape, Qt::CaseInsensitive)) text.remove(0, kTextEscape.size());
    return text;
  }

 private:
  QSettings& store_;
};

QString Numbered(const char* stem, int i) {
  return QString::fromLatin1(stem) + QString::number(i);
}

// Value names of the key table, in its order: KEY_LOWa..KEY_LOWd, KEY_UPA..KEY_UPF.
QString KeyName(int i) {
  if (i < 4) return QStringLiteral("KEY_LOW") + QChar(u'a' + i);
  // Index 4 gives KEY_UPA and index 9 gives KEY_UPF.
  return QStringLiteral("KEY_UP") + QChar(u'A' + (i - 4));
}

constexpr std::array<const char*, 3> kRecentStems{"PRGNAME", "OSDNAME", "USRNAME"};

// True when the store holds any value of its own (the Ports group does not count).
bool KeyExists(QSettings& store) {
  // A file holding nothing but port names, as KeepBadSettingsFile leaves behind, must load as
  // NoKey and not fail on its missing values.
  const QStringList keys = store.allKeys();
  for (const QString& k : keys) {
    if (!k.startsWith(kPortsGroup + u'/')) return true;
  }
  return false;
}

// The fall-back port list: "0x378" and "USB" in front of what it held, each once, no
// longer than the port history may be.
void PrependDefaultPorts(QStringList& ports) {
  // Earlier copies are removed before the inserts, so a list of "USB", "0x278" starts 0x378, USB,
  // 0x278 with no repeat.
  ports.removeAll(QStringLiteral("0x378"));
  ports.removeAll(QStringLiteral("USB"));
  ports.insert(0, QStringLiteral("0x378"));
  ports.insert(1, QStringLiteral("USB"));
  while (ports.size() > kPortHistoryLength) ports.removeLast();
}

// Writes into the record as it reads, so a WrongType part-way leaves it half filled; the caller
// has to reset it. The lists come last, after the integers and key texts have been accepted.
void ReadValues(Reader& r, SettingsRefs s) {
  ProgrammerState& st = s.st;
  // One bit for each flag: 0x0C means Isp mode with only the PRG area ticked, which is what the
  // default record saves.
  const uint32_t comm = r.Dword(QStringLiteral("COMMCFG"));
  st.LinkMode = (comm & 0x08) ? LinkMode::Isp : LinkMode::SingleWriter;
  st.PrgEnabled = comm & 0x04;
  st.OsdEnabled = comm & 0x02;
  st.UsrEnabled = comm & 0x01;
  st.SerialPortIndex = r.Int(QStringLiteral("RSPORTNO"));
  st.BaudIndex = r.Int(QStringLiteral("RSBAUDRATE"));
  const uint32_t rs = r.Dword(QStringLiteral("RSCFG"));
  st.AutoOpenSerial = rs & 0x01;
  st.DebugTerminal = rs & 0x02;
  st.HexDisplay = rs & 0x04;
  st.MakeMaster = rs & 0x08;
  st.WriterAutoEncrypt = rs & 0x10;
  // Only the low byte is kept: a stored 0x1B4 becomes 0xB4.
  st.IspAddress = static_cast<uint8_t>(r.Dword(QStringLiteral("ISPID")));
  st.EepromAddress = static_cast<uint8_t>(r.Dword(QStringLiteral("EEPID")));
  st.IspBase = r.Int(QStringLiteral("ISPBASE"));
  st.ClockSetting = r.Int(QStringLiteral("ISPCLOCK"));
  st.ProgDelaySetting = r.Int(QStringLiteral("ISPRGDLY"));
  // Bits 4 and 5 hold the performance level and the other bits are single flags: 0x14 is level 1
  // with SmartHW set. The mask keeps the level within 0 to 3.
  const uint32_t isp = r.Dword(QStringLiteral("ISPCFG"));
  st.Performance = static_cast<int32_t>((isp >> 4) & 0x03);
  st.KeyEmulation = isp & 0x01;
  st.IspAutoEncrypt = isp & 0x02;
  st.SmartHW = isp & 0x04;
  st.DirectAccess = isp & 0x08;
  st.Buffer128 = isp & 0x40;
  st.MergePrgOsd = isp & 0x80;
  st.MergeOsdAddress = r.Dword(QStringLiteral("MERGEADDR"));
  st.McuType = r.Int(QStringLiteral("ISPMCUTYPE"));
  st.FlashType = r.Int(QStringLiteral("FLASHID"));
  st.ChipPrg = r.Int(QStringLiteral("CHIPPRG"));
  st.ChipOsd = r.Int(QStringLiteral("CHIPOSD"));
  st.ChipUsr = r.Int(QStringLiteral("CHIPUSR"));
  st.PrgBank = r.Int(QStringLiteral("ADDRPRG"));
  st.OsdBank = r.Int(QStringLiteral("ADDROSD"));
  st.UsrBank = r.Int(QStringLiteral("ADDRUSR"));
  st.SlaveId = r.Int(QStringLiteral("SLVID"));
  st.SlaveCommand = r.Int(QStringLiteral("SLVCMD"));
  st.SlaveTime = r.Int(QStringLiteral("SLVTIME"));
  // The fallback comes from a fresh record, not from the state being filled, whose value may
  // already have been changed.
  st.DebugAccessValue = static_cast<uint16_t>(
      r.DwordOr(QStringLiteral("DEBUGACCESS"), ProgrammerSettings{}.DebugAccessValue));
  st.DownloadReadTwice = (r.DwordOr(QStringLiteral("DOWNLOADCFG"), 0) & 0x01) != 0;

  for (int i = 0; i < static_cast<int>(s.KeyTable.size()); ++i) s.KeyTable[i] = r.Text(KeyName(i));

  // Reading stops at the first empty slot, so entries behind a gap are neither loaded nor checked
  // for their type. Texts are appended: what the list held on entry stays in front.
  auto readList = [&r](QStringList& list, const char* stem, int length) {
    for (int i = 0; i < length; ++i) {
      const QString text = r.Text(Numbered(stem, i));
      if (text.isEmpty()) break;
      list.append(text);
    }
  };
  readList(s.PortHistory, "BASEADR", kPortHistoryLength);
  for (size_t a = 0; a < kRecentStems.size(); ++a)
    readList(s.RecentFiles[a], kRecentStems[a], kRecentFileLengths[a]);
}

}  // namespace

QString DwordText(uint32_t value) {
  // Padded to eight digits: 150 becomes dword:00000096.
  return kDwordPrefix + QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

// Text that starts like an integer or like the escape itself gets one escape in front, and
// Reader::Text takes exactly one off: "sz:abc" is stored as "sz:sz:abc" and reads back as
// "sz:abc".
QString StoredText(const QString& text) {
  if (text.startsWith(kDwordPrefix, Qt::CaseInsensitive) ||
      text.startsWith(kTextEscape, Qt::CaseInsensitive))
    return kTextEscape + text;
  return text;
}

// Ties the settings code to the engine's own members, so a load changes the engine directly and
// the result must not outlive it.
SettingsRefs SettingsOf(Engine& engine) {
  return SettingsRefs{engine.st, engine.PortHistory, engine.RecentFiles, engine.KeyTable};
}

// The port history and recent files are not touched, which is why LoadSettings sets up the default
// ports in separate steps.
void DefaultSettings(SettingsRefs s) {
  s.st.ResetSettings();
  for (QString& key : s.KeyTable) key.clear();
}

void DefaultSettings(Engine& engine) {
  DefaultSettings(SettingsOf(engine));
}

// Each way out gives the outcome that SettingsFileStateOf later judges the file by. The order
// matters: an unparsed file could look empty, and an empty one would fail on its first missing
// value.
LoadOutcome LoadSettings(QSettings& store, SettingsRefs s) {
  // A file the store could not read or parse: whatever part of it was read is not to be
  // trusted.
  if (store.status() != QSettings::NoError) {
    DefaultSettings(s);
    PrependDefaultPorts(s.PortHistory);
    return LoadOutcome::Unreadable;
  }
  if (!KeyExists(store)) {
    DefaultSettings(s);
    s.PortHistory.insert(0, QStringLiteral("0x378"));
    s.PortHistory.insert(1, QStringLiteral("USB"));
    return LoadOutcome::NoKey;
  }
  Reader r(store);
  try {
    r.Dword(QStringLiteral("WINPOS"));  // read, but the window always opens centred
    // Kept in the state before it is compared, so the number is still there to report when the
    // version does not match.
    s.st.SettingsVersion = static_cast<uint16_t>(r.Dword(QStringLiteral("REGVER")));
    // Nothing but the version has been changed at this point; the rest of the record stays as the
    // caller passed it.
    if (s.st.SettingsVersion != kSettingsVersion) return LoadOutcome::OtherVersion;
    ReadValues(r, s);
  } catch (const WrongType&) {
    // Puts back whatever ReadValues had already overwritten. Ports read before the failure stay in
    // the history, behind the two defaults.
    DefaultSettings(s);
    PrependDefaultPorts(s.PortHistory);
    return LoadOutcome::WrongType;
  }
  return LoadOutcome::Loaded;
}

LoadOutcome LoadSettings(Engine& engine) {
  QSettings store(kSettingsOrganization, kSettingsApplication);
  return LoadSettings(store, SettingsOf(engine));
}

// Writes the complete set of values each time, because LoadSettings takes a missing integer, apart
// from DEBUGACCESS and DOWNLOADCFG, as a reason to fall back to the defaults.
bool SaveSettings(QSettings& store, SettingsRefs s, int32_t winPos) {
  const ProgrammerState& st = s.st;
  auto dword = [&store](const char* name, uint32_t value) {
    store.setValue(QString::fromLatin1(name), DwordText(value));
  };
  auto text = [&store](const QString& name, const QString& value) {
    store.setValue(name, StoredText(value));
  };
  text(QStringLiteral("NAME"), kProductTitle + kVersionText);
  text(QStringLiteral("AUTHOR"), kAuthorText);
  text(QStringLiteral("COMPANY"), kMakerName);
  text(QStringLiteral("VERSION"), kVersionText);
  // LoadSettings reads the values only when this number equals its own, so a change in the meaning
  // of a stored value needs a new version.
  dword("REGVER", kSettingsVersion);
  dword("DLLVER", kRequiredTarvixVersion);
  dword("WINPOS", static_cast<uint32_t>(winPos));
  dword("COMMCFG", (st.LinkMode == LinkMode::Isp ? 0x08u : 0u) | (st.PrgEnabled ? 0x04u : 0u) |
                       (st.OsdEnabled ? 0x02u : 0u) | (st.UsrEnabled ? 0x01u : 0u));
  dword("RSPORTNO", static_cast<uint32_t>(st.SerialPortIndex));
  dword("RSBAUDRATE", static_cast<uint32_t>(st.BaudIndex));
  dword("RSCFG", (st.AutoOpenSerial ? 0x01u : 0u) | (st.DebugTerminal ? 0x02u : 0u) |
                     (st.HexDisplay ? 0x04u : 0u) | (st.MakeMaster ? 0x08u : 0u) |
                     (st.WriterAutoEncrypt ? 0x10u : 0u));
  dword("ISPID", st.IspAddress);
  dword("EEPID", st.EepromAddress);
  dword("ISPBASE", static_cast<uint32_t>(st.IspBase));
  dword("ISPCLOCK", static_cast<uint32_t>(st.ClockSetting));
  dword("ISPRGDLY", static_cast<uint32_t>(st.ProgDelaySetting));
  // A level outside 1 to 3 is saved as 0 so that it cannot spill into other flags: 4 shifted left
  // by 4 would be 0x40, the bit of Buffer128.
  const uint32_t perf = (st.Performance >= 1 && st.Performance <= 3)
                            ? static_cast<uint32_t>(st.Performance) << 4
                            : 0u;
  dword("ISPCFG", perf | (st.KeyEmulation ? 0x01u : 0u) | (st.IspAutoEncrypt ? 0x02u : 0u) |
                      (st.SmartHW ? 0x04u : 0u) | (st.DirectAccess ? 0x08u : 0u) |
                      (st.Buffer128 ? 0x40u : 0u) | (st.MergePrgOsd ? 0x80u : 0u));
  dword("MERGEADDR", st.MergeOsdAddress);
  dword("ISPMCUTYPE", static_cast<uint32_t>(st.McuType));
  dword("FLASHID", static_cast<uint32_t>(st.FlashType));
  dword("CHIPPRG", static_cast<uint32_t>(st.ChipPrg));
  dword("CHIPOSD", static_cast<uint32_t>(st.ChipOsd));
  dword("CHIPUSR", static_cast<uint32_t>(st.ChipUsr));
  dword("ADDRPRG", static_cast<uint32_t>(st.PrgBank));
  dword("ADDROSD", static_cast<uint32_t>(st.OsdBank));
  dword("ADDRUSR", static_cast<uint32_t>(st.UsrBank));
  dword("SLVID", static_cast<uint32_t>(st.SlaveId));
  dword("SLVCMD", static_cast<uint32_t>(st.SlaveCommand));
  dword("SLVTIME", static_cast<uint32_t>(st.SlaveTime));
  dword("DEBUGACCESS", st.DebugAccessValue);
  dword("DOWNLOADCFG", st.DownloadReadTwice ? 0x01u : 0u);

  for (int i = 0; i < static_cast<int>(s.KeyTable.size()); ++i) text(KeyName(i), s.KeyTable[i]);

  // Unused slots are written as empty text, so entries of a longer list saved earlier are
  // overwritten and readList stops at the right place.
  auto writeList = [&text](const QStringList& list, const char* stem, int length) {
    for (int i = 0; i < length; ++i) text(Numbered(stem, i), i < list.size() ? list[i] : QString());
  };
  writeList(s.PortHistory, "BASEADR", kPortHistoryLength);
  for (size_t a = 0; a < kRecentStems.size(); ++a)
    writeList(s.RecentFiles[a], kRecentStems[a], kRecentFileLengths[a]);

  // setValue only changes the store in memory; write errors show in the status once sync has run.
  store.sync();
  return store.status() == QSettings::NoError;
}

// The result must be looked at: false means the settings may not have reached the disk.
bool SaveSettings(Engine& engine, int32_t winPos) {
  QSettings store(kSettingsOrganization, kSettingsApplication);
  return SaveSettings(store, SettingsOf(engine), winPos);
}

}  // namespace burnix
