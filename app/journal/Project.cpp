#include "Project.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

#include "JournalTarget.h"
#include "core/ChipType.h"
#include "core/UserNumber.h"

namespace burnix {
namespace {

const QString kFormatName = QStringLiteral("burnix-project");
constexpr qint64 kMaxImageBytes = 64 * 1024 * 1024;
// Integers in JSON are exact up to 2^53.
constexpr double kMaxExactInteger = 9007199254740992.0;

constexpr std::array<char, 3> kAreas{'M', 'O', 'D'};

QString AreaName(char area) {
  return area == 'M'   ? QStringLiteral("PRG")
         : area == 'O' ? QStringLiteral("OSD")
                       : QStringLiteral("USR");
}

std::optional<char> AreaFromName(const QString& name) {
  for (char a : kAreas) {
    if (name.compare(AreaName(a), Qt::CaseInsensitive) == 0) return a;
  }
  return std::nullopt;
}

const char* const kPerformanceWords[] = {"normal", "highest", "lowest", "other"};

// Validation with the field named in every message.
class Reader {
 public:
  explicit Reader(QString file) : file_(std::move(file)) {}

  bool Failed() const { return failed_; }
  const QString& Error() const { return error_; }

  void Fail(const QString& field, const QString& why) {
    if (failed_) return;
    failed_ = true;
    error_ = field.isEmpty() ? QStringLiteral("project %1: %2").arg(file_, why)
                             : QStringLiteral("project %1: \"%2\": %3").arg(file_, field, why);
  }

  // Refuses any key of `object` not in `allowed`.
  void OnlyKeys(const QJsonObject& object, const QString& where, const QStringList& allowed) {
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!allowed.contains(it.key())) {
        Fail(Join(where, it.key()), QStringLiteral("unknown field"));
        return;
      }
    }
  }

  static QString Join(const QString& where, const QString& key) {
    return where.isEmpty() ? key : where + QLatin1Char('.') + key;
  }

  std::optional<QJsonObject> Object(const QJsonValue& v, const QString& field) {
    if (!v.isObject()) {
      Fail(field, QStringLiteral("must be an object"));
      return std::nullopt;
    }
    return v.toObject();
  }

  std::optional<QString> Text(const QJsonValue& v, const QString& field) {
    if (!v.isString()) {
      Fail(field, QStringLiteral("must be a text"));
      return std::nullopt;
    }
    return v.toString();
  }

  std::optional<bool> Boolean(const QJsonValue& v, const QString& field) {
    if (!v.isBool()) {
      Fail(field, QStringLiteral("must be true or false"));
      return std::nullopt;
    }
    return v.toBool();
  }

  // An integer in [low, high]: a JSON number, or (when allowText) a text as users type
  // numbers ("0x5A", "$3BC", "888").
  std::optional<int64_t> Integer(const QJsonValue& v, const QString& field, int64_t low,
                                 int64_t high, bool allowText = true) {
    std::optional<int64_t> value;
    if (v.isDouble()) {
      const double d = v.toDouble();
      if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= kMaxExactInteger) {
        value = static_cast<int64_t>(d);
      }
    } else if (allowText && v.isString()) {
      if (const std::optional<int32_t> n = ParseUserNumber(v.toString())) value = *n;
    }
    if (!value || *value < low || *value > high) {
      Fail(field, QStringLiteral("must be a whole number from %1 to %2").arg(low).arg(high));
      return std::nullopt;
    }
    return value;
  }

  // An unsigned 64-bit number: a JSON number up to 2^53 or a text (decimal, 0x hex).
  std::optional<uint64_t> Unsigned(const QJsonValue& v, const QString& field) {
    if (v.isDouble()) {
      const double d = v.toDouble();
      if (std::isfinite(d) && std::floor(d) == d && d >= 0 && d <= kMaxExactInteger) {
        return static_cast<uint64_t>(d);
      }
    } else if (v.isString()) {
      if (const std::optional<uint64_t> n = ParseSerialNumber(v.toString())) return n;
    }
    Fail(field, QStringLiteral("must be a whole number from 0 to 18446744073709551615 (larger "
                               "than 2^53 as a text)"));
    return std::nullopt;
  }

 private:
  QString file_;
  bool failed_ = false;
  QString error_;
};

bool IsSha256Text(const QString& text) {
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  return hex.match(text).hasMatch();
}

QString ResolvePath(const QString& folder, const QString& path) {
  return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

void ReadLink(Reader& r, const QJsonValue& value, ProjectSettings& s) {
  const std::optional<QJsonObject> link = r.Object(value, QStringLiteral("link"));
  if (!link) return;
  const std::optional<QString> mode =
      r.Text(link->value(QStringLiteral("mode")), QStringLiteral("link.mode"));
  if (!mode) return;
  if (*mode == QLatin1String("isp")) {
    r.OnlyKeys(*link, QStringLiteral("link"), {QStringLiteral("mode"), QStringLiteral("port")});
    s.LinkMode = LinkMode::Isp;
    const std::optional<QString> port =
        r.Text(link->value(QStringLiteral("port")), QStringLiteral("link.port"));
    if (!port) return;
    if (port->trimmed().compare(QStringLiteral("USB"), Qt::CaseInsensitive) == 0) {
      s.IspPath = IspPath::Usb;
      return;
    }
    const std::optional<int32_t> address = ParseUserNumber(*port);
    if (!address || *address < 0 || *address > 0xFFFF) {
      r.Fail(QStringLiteral("link.port"),
             QStringLiteral("\"%1\" is neither USB nor a port address up to 0xFFFF").arg(*port));
      return;
    }
    s.IspPath = IspPath::Lpt;
    s.BasePortAddress = static_cast<uint16_t>(*address);
  } else if (*mode == QLatin1String("writer")) {
    r.OnlyKeys(*link, QStringLiteral("link"),
               {QStringLiteral("mode"), QStringLiteral("com"), QStringLiteral("baud")});
    s.LinkMode = LinkMode::SingleWriter;
    const std::optional<QString> com =
        r.Text(link->value(QStringLiteral("com")), QStringLiteral("link.com"));
    if (!com) return;
    static const QStringList ports{QStringLiteral("COM1"), QStringLiteral("COM2"),
                                   QStringLiteral("COM3")};
    const int index = static_cast<int>(ports.indexOf(com->trimmed().toUpper()));
    if (index < 0) {
      r.Fail(QStringLiteral("link.com"),
             QStringLiteral("\"%1\" is not COM1, COM2 or COM3").arg(*com));
      return;
    }
    s.SerialPortIndex = index;
    s.BaudIndex = *BaudIndexOfRate(38400);
    if (link->contains(QStringLiteral("baud"))) {
      const std::optional<int64_t> rate = r.Integer(
          link->value(QStringLiteral("baud")), QStringLiteral("link.baud"), 1, 10000000, false);
      if (!rate) return;
      const std::optional<int32_t> baud = BaudIndexOfRate(static_cast<int32_t>(*rate));
      if (!baud) {
        QStringList rates;
        for (int32_t b : kWriterBaudRates) rates << QString::number(b);
        r.Fail(QStringLiteral("link.baud"),
               QStringLiteral("%1 is not one of the writer's rates (%2)")
                   .arg(*rate)
                   .arg(rates.join(QStringLiteral(", "))));
        return;
      }
      s.BaudIndex = *baud;
    }
  } else {
    r.Fail(QStringLiteral("link.mode"), QStringLiteral("\"%1\" is not isp or writer").arg(*mode));
  }
}

void ReadChip(Reader& r, const QJsonObject& root, ProjectSettings& s) {
  const std::optional<QString> mcu =
      r.Text(root.value(QStringLiteral("mcu")), QStringLiteral("mcu"));
  if (!mcu) return;
  int32_t type = -1;
  QStringList names;
  for (int32_t t = 0; t < kMcuTypeCount; ++t) {
    names << QString::fromLatin1(McuListText(t));
    if (mcu->trimmed().compare(names.last(), Qt::CaseInsensitive) == 0) type = t;
  }
  if (type < 0) {
    r.Fail(QStringLiteral("mcu"),
           QStringLiteral("\"%1\" is not one of %2").arg(*mcu, names.join(QStringLiteral(", "))));
    return;
  }
  s.McuType = type;
  if (s.LinkMode == LinkMode::SingleWriter && type != Rv310) {
    r.Fail(QStringLiteral("mcu"), QStringLiteral("the writer box programs the RV310 only"));
    return;
  }
  s.FlashType = 0;
  const auto parts = MemoryListOf(type);
  if (root.contains(QStringLiteral("part"))) {
    const std::optional<QString> part =
        r.Text(root.value(QStringLiteral("part")), QStringLiteral("part"));
    if (!part) return;
    int32_t found = -1;
    QStringList partNames;
    for (size_t i = 0; i < parts.size(); ++i) {
      partNames << QString::fromLatin1(parts[i].Name);
      if (part->trimmed().compare(partNames.last(), Qt::CaseInsensitive) == 0)
        found = static_cast<int32_t>(i);
    }
    if (found < 0) {
      r.Fail(QStringLiteral("part"),
             QStringLiteral("\"%1\" is not a memory part of %2 (%3)")
                 .arg(*part, names[type], partNames.join(QStringLiteral(", "))));
      return;
    }
    s.FlashType = found;
  }

  if (root.contains(QStringLiteral("banks"))) {
    const std::optional<QJsonObject> banks =
        r.Object(root.value(QStringLiteral("banks")), QStringLiteral("banks"));
    if (!banks) return;
    r.OnlyKeys(*banks, QStringLiteral("banks"),
               {QStringLiteral("prg"), QStringLiteral("osd"), QStringLiteral("usr")});
    ProgrammerState probe;
    probe.McuType = s.McuType;
    probe.FlashType = s.FlashType;
    const ChipTypeView view = ChipTypeLayout(probe);
    const char* const keys[] = {"prg", "osd", "usr"};
    int32_t* const fields[] = {&s.PrgBank, &s.OsdBank, &s.UsrBank};
    for (size_t a = 0; a < 3; ++a) {
      const QString key = QString::fromLatin1(keys[a]);
      if (!banks->contains(key)) continue;
      const int64_t offered = view.Areas[a].Addresses.size();
      const std::optional<int64_t> bank =
          r.Integer(banks->value(key), QStringLiteral("banks.") + key, 0, 255, false);
      if (!bank) return;
      if (*bank >= offered) {
        r.Fail(
            QStringLiteral("banks.") + key,
            QStringLiteral("bank %1 is not offered by %2 %3 (banks 0 to %4)")
                .arg(*bank)
                .arg(names[type], QString::fromLatin1(parts[static_cast<size_t>(s.FlashType)].Name))
                .arg(offered - 1));
        return;
      }
      *fields[a] = static_cast<int32_t>(*bank);
    }
  }

  if (root.contains(QStringLiteral("isp_id"))) {
    const std::optional<int64_t> id =
        r.Integer(root.value(QStringLiteral("isp_id")), QStringLiteral("isp_id"), 0, 0x7F);
    if (!id) return;
    s.IspAddress = static_cast<uint8_t>(*id << 1);
  }
  if (root.contains(QStringLiteral("eeprom_id"))) {
    const std::optional<int64_t> id =
        r.Integer(root.value(QStringLiteral("eeprom_id")), QStringLiteral("eeprom_id"), 0, 0xAE);
    if (!id) return;
    s.EepromAddress = static_cast<uint8_t>(*id);
  }
}

void ReadTiming(Reader& r, const QJsonObject& root, ProjectSettings& s) {
  if (root.contains(QStringLiteral("clock"))) {
    const std::optional<int64_t> v =
        r.Integer(root.value(QStringLiteral("clock")), QStringLiteral("clock"), 0, 300);
    if (!v) return;
    s.ClockSetting = static_cast<int32_t>(*v);
  }
  if (root.contains(QStringLiteral("prog_delay"))) {
    const std::optional<int64_t> v =
        r.Integer(root.value(QStringLiteral("prog_delay")), QStringLiteral("prog_delay"), 0, 300);
    if (!v) return;
    s.ProgDelaySetting = static_cast<int32_t>(*v);
  }
  if (root.contains(QStringLiteral("performance"))) {
    const std::optional<QString> word =
        r.Text(root.value(QStringLiteral("performance")), QStringLiteral("performance"));
    if (!word) return;
    int level = -1;
    for (int i = 0; i < 4; ++i) {
      if (word->compare(QLatin1String(kPerformanceWords[i]), Qt::CaseInsensitive) == 0) level = i;
    }
    if (level < 0) {
      r.Fail(QStringLiteral("performance"),
             QStringLiteral("\"%1\" is not normal, highest, lowest or other").arg(*word));
      return;
    }
    s.Performance = level;
  }
  if (root.contains(QStringLiteral("merge_address"))) {
    const QJsonValue v = root.value(QStringLiteral("merge_address"));
    if (v.isNull()) {
      s.MergePrgOsd = false;
    } else {
      const std::optional<int64_t> address =
          r.Integer(v, QStringLiteral("merge_address"), 0, 0xFFFF);
      if (!address) return;
      s.MergePrgOsd = true;
      s.MergeOsdAddress = static_cast<uint32_t>(*address);
    }
  }
}

void ReadFlags(Reader& r, const QJsonObject& root, ProjectSettings& s) {
  if (!root.contains(QStringLiteral("flags"))) return;
  const std::optional<QJsonObject> flags =
      r.Object(root.value(QStringLiteral("flags")), QStringLiteral("flags"));
  if (!flags) return;
  const bool writer = s.LinkMode == LinkMode::SingleWriter;
  QStringList allowed{QStringLiteral("detect"), QStringLiteral("auto_encrypt")};
  if (writer) {
    allowed << QStringLiteral("make_master");
  } else {
    allowed << QStringLiteral("smart_hw") << QStringLiteral("direct_access")
            << QStringLiteral("buffer128");
  }
  for (auto it = flags->begin(); it != flags->end(); ++it) {
    if (!allowed.contains(it.key())) {
      static const QStringList known{QStringLiteral("make_master"), QStringLiteral("smart_hw"),
                                     QStringLiteral("direct_access"), QStringLiteral("buffer128")};
      r.Fail(QStringLiteral("flags.") + it.key(),
             known.contains(it.key())
                 ? QStringLiteral("does not go with the %1 link")
                       .arg(writer ? QStringLiteral("writer") : QStringLiteral("isp"))
                 : QStringLiteral("unknown field"));
      return;
    }
    const std::optional<bool> on = r.Boolean(it.value(), QStringLiteral("flags.") + it.key());
    if (!on) return;
    const QString& key = it.key();
    if (key == QLatin1String("detect")) s.IspDetect = *on;
    if (key == QLatin1String("auto_encrypt"))
      (writer ? s.WriterAutoEncrypt : s.IspAutoEncrypt) = *on;
    if (key == QLatin1String("make_master")) s.MakeMaster = *on;
    if (key == QLatin1String("smart_hw")) s.SmartHW = *on;
    if (key == QLatin1String("direct_access")) s.DirectAccess = *on;
    if (key == QLatin1String("buffer128")) s.Buffer128 = *on;
  }
}

void ReadAreas(Reader& r, const QJsonObject& root, const QString& folder, Project& p) {
  ProjectSettings& s = p.Settings;
  s.PrgEnabled = s.OsdEnabled = s.UsrEnabled = false;
  if (!root.contains(QStringLiteral("areas"))) return;
  const QJsonValue value = root.value(QStringLiteral("areas"));
  if (!value.isArray()) {
    r.Fail(QStringLiteral("areas"), QStringLiteral("must be a list"));
    return;
  }
  const QJsonArray areas = value.toArray();
  const uint16_t features = McuFeaturesOf(s.McuType);
  std::array<std::optional<ProjectImage>, 3> images;
  for (qsizetype i = 0; i < areas.size(); ++i) {
    const QString at = QStringLiteral("areas[%1]").arg(i);
    const std::optional<QJsonObject> entry = r.Object(areas[i], at);
    if (!entry) return;
    r.OnlyKeys(*entry, at,
               {QStringLiteral("area"), QStringLiteral("file"), QStringLiteral("sha256")});
    const std::optional<QString> name =
        r.Text(entry->value(QStringLiteral("area")), at + QStringLiteral(".area"));
    if (!name) return;
    const std::optional<char> area = AreaFromName(*name);
    if (!area) {
      r.Fail(at + QStringLiteral(".area"),
             QStringLiteral("\"%1\" is not PRG, OSD or USR").arg(*name));
      return;
    }
    const size_t index = static_cast<size_t>(area == 'M' ? 0 : area == 'O' ? 1 : 2);
    bool& ticked = index == 0 ? s.PrgEnabled : index == 1 ? s.OsdEnabled : s.UsrEnabled;
    if (ticked) {
      r.Fail(at + QStringLiteral(".area"),
             QStringLiteral("%1 is listed twice").arg(AreaName(*area)));
      return;
    }
    const uint16_t feature = index == 0 ? FeatPrgArea : index == 1 ? FeatOsdArea : FeatUsrArea;
    if (!(features & feature)) {
      r.Fail(at + QStringLiteral(".area"),
             QStringLiteral("%1 has no %2 area")
                 .arg(QString::fromLatin1(McuListText(s.McuType)), AreaName(*area)));
      return;
    }
    ticked = true;
    const bool hasFile =
        entry->contains(QStringLiteral("file")) && !entry->value(QStringLiteral("file")).isNull();
    if (!hasFile) {
      if (entry->contains(QStringLiteral("sha256"))) {
        r.Fail(at + QStringLiteral(".sha256"), QStringLiteral("a pin without a file"));
      }
      continue;
    }
    const std::optional<QString> file =
        r.Text(entry->value(QStringLiteral("file")), at + QStringLiteral(".file"));
    if (!file) return;
    if (file->isEmpty() || file->contains(QChar(0))) {
      r.Fail(at + QStringLiteral(".file"), QStringLiteral("is not a file name"));
      return;
    }
    const std::optional<QString> pin =
        r.Text(entry->value(QStringLiteral("sha256")), at + QStringLiteral(".sha256"));
    if (!pin) return;
    if (!IsSha256Text(*pin)) {
      r.Fail(at + QStringLiteral(".sha256"), QStringLiteral("is not 64 hexadecimal digits"));
      return;
    }
    images[index] = ProjectImage{*area, ResolvePath(folder, *file), pin->toLower()};
  }
  for (const auto& image : images) {
    if (image) p.Images.push_back(*image);
  }
}

void ReadOperation(Reader& r, const QJsonObject& root, Project& p) {
  const std::optional<QString> word =
      r.Text(root.value(QStringLiteral("operation")), QStringLiteral("operation"));
  if (!word) return;
  QStringList words;
  for (const OperationWordEntry& op : kOperationWords) {
    words << QString::fromLatin1(op.Word);
    if (*word == words.last()) p.Operation = op.Code;
  }
  if (!words.contains(*word)) {
    r.Fail(QStringLiteral("operation"),
           QStringLiteral("\"%1\" is not one of %2").arg(*word, words.join(QStringLiteral(", "))));
    return;
  }
  if (p.Settings.LinkMode == LinkMode::SingleWriter &&
      (p.Operation == OpChipErase || p.Operation == OpWakeUp)) {
    r.Fail(QStringLiteral("operation"), QStringLiteral("%1 has no writer-box form").arg(*word));
  }
}

void ReadSerial(Reader& r, const QJsonObject& root, const QString& folder, Project& p) {
  if (!root.contains(QStringLiteral("serial")) || root.value(QStringLiteral("serial")).isNull())
    return;
  const std::optional<QJsonObject> o =
      r.Object(root.value(QStringLiteral("serial")), QStringLiteral("serial"));
  if (!o) return;
  r.OnlyKeys(*o, QStringLiteral("serial"),
             {QStringLiteral("area"), QStringLiteral("address"), QStringLiteral("format"),
              QStringLiteral("prefix"), QStringLiteral("start"), QStringLiteral("step"),
              QStringLiteral("last"), QStringLiteral("list"), QStringLiteral("pool")});
  if (r.Failed()) return;
  SerialRule rule;
  const std::optional<QString> area =
      r.Text(o->value(QStringLiteral("area")), QStringLiteral("serial.area"));
  if (!area) return;
  const std::optional<char> code = SerialAreaFromWord(*area);
  if (!code) {
    r.Fail(QStringLiteral("serial.area"),
           QStringLiteral("\"%1\" is not prg, osd or usr").arg(*area));
    return;
  }
  rule.Area = *code;
  const std::optional<int64_t> address =
      r.Integer(o->value(QStringLiteral("address")), QStringLiteral("serial.address"), 0, 0xFFFF);
  if (!address) return;
  rule.Address = static_cast<uint16_t>(*address);
  const std::optional<QString> formatWord =
      r.Text(o->value(QStringLiteral("format")), QStringLiteral("serial.format"));
  if (!formatWord) return;
  const std::optional<SerialFormat> format = ParseSerialFormat(*formatWord);
  if (!format) {
    r.Fail(QStringLiteral("serial.format"),
           QStringLiteral("\"%1\" is not le1..le8, be1..be8, decN or hexN").arg(*formatWord));
    return;
  }
  rule.Format = *format;
  if (o->contains(QStringLiteral("prefix"))) {
    const std::optional<QString> prefix =
        r.Text(o->value(QStringLiteral("prefix")), QStringLiteral("serial.prefix"));
    if (!prefix) return;
    rule.Prefix = *prefix;
  }
  const bool list = o->contains(QStringLiteral("list"));
  const bool counter = o->contains(QStringLiteral("start")) ||
                       o->contains(QStringLiteral("step")) || o->contains(QStringLiteral("last"));
  if (list == counter) {
    r.Fail(QStringLiteral("serial"),
           list ? QStringLiteral("a counter (start, step, last) and a list do not go together")
                : QStringLiteral("needs a counter (start) or a list"));
    return;
  }
  if (list) {
    const std::optional<QString> file =
        r.Text(o->value(QStringLiteral("list")), QStringLiteral("serial.list"));
    if (!file) return;
    if (file->isEmpty()) {
      r.Fail(QStringLiteral("serial.list"), QStringLiteral("is not a file name"));
      return;
    }
    rule.FromList = true;
    rule.ListFile = ResolvePath(folder, *file);
  } else {
    if (!o->contains(QStringLiteral("start"))) {
      r.Fail(QStringLiteral("serial.start"), QStringLiteral("is missing"));
      return;
    }
    const std::optional<uint64_t> start =
        r.Unsigned(o->value(QStringLiteral("start")), QStringLiteral("serial.start"));
    if (!start) return;
    rule.Start = *start;
    if (o->contains(QStringLiteral("step"))) {
      const std::optional<uint64_t> step =
          r.Unsigned(o->value(QStringLiteral("step")), QStringLiteral("serial.step"));
      if (!step) return;
      rule.Step = *step;
    }
    if (o->contains(QStringLiteral("last")) && !o->value(QStringLiteral("last")).isNull()) {
      const std::optional<uint64_t> last =
          r.Unsigned(o->value(QStringLiteral("last")), QStringLiteral("serial.last"));
      if (!last) return;
      rule.Last = *last;
    }
  }
  rule.Pool = p.Name();
  if (o->contains(QStringLiteral("pool"))) {
    const std::optional<QString> pool =
        r.Text(o->value(QStringLiteral("pool")), QStringLiteral("serial.pool"));
    if (!pool) return;
    rule.Pool = pool->trimmed();
  }
  QString why;
  // The list is read last, once the rest is known to be sound; until then a stand-in
  // number lets the rest of the rule be checked.
  SerialRule probe = rule;
  if (probe.FromList) probe.ListValues = {0};
  if (!CheckSerialRule(probe, &why)) {
    r.Fail(QStringLiteral("serial"), why);
    return;
  }
  if (!SerialRuleFitsChip(rule, p.Settings.McuType, p.Settings.FlashType, &why)) {
    r.Fail(QStringLiteral("serial"), why);
    return;
  }
  if (!p.ImageOf(rule.Area)) {
    r.Fail(QStringLiteral("serial.area"),
           QStringLiteral("the %1 area has no image in \"areas\" to carry the number")
               .arg(AreaName(rule.Area)));
    return;
  }
  if (rule.FromList) {
    const std::optional<std::vector<uint64_t>> values =
        ReadSerialList(rule.ListFile, rule.Format, &why);
    if (!values) {
      r.Fail(QStringLiteral("serial.list"), why);
      return;
    }
    rule.ListValues = *values;
  }
  p.Serial = rule;
}

void ReadJournal(Reader& r, const QJsonObject& root, Project& p) {
  if (!root.contains(QStringLiteral("journal"))) return;
  const std::optional<QString> text =
      r.Text(root.value(QStringLiteral("journal")), QStringLiteral("journal"));
  if (!text) return;
  QString why;
  if (!ParseJournalSetting(*text, &why)) {
    r.Fail(QStringLiteral("journal"), why);
    return;
  }
  p.Journal = text->trimmed() == QLatin1String("local") ? QString() : text->trimmed();
}

bool CheckImages(const Project& p, const QString& file, QString* error) {
  for (const ProjectImage& image : p.Images) {
    QString why;
    const std::optional<QString> hash = FileSha256(image.Path, &why);
    if (!hash) {
      if (error)
        *error =
            QStringLiteral("project %1: the %2 image: %3").arg(file, AreaName(image.Area), why);
      return false;
    }
    if (*hash != image.Sha256) {
      if (error) {
        *error = QStringLiteral(
                     "project %1: the %2 image %3 has changed since the project was "
                     "saved: its SHA-256 is %4, the project pins %5")
                     .arg(file, AreaName(image.Area), image.Path, *hash, image.Sha256);
      }
      return false;
    }
  }
  return true;
}

QString RelativeName(const QString& folder, const QString& path) {
  return QDir(folder).relativeFilePath(path);
}

QJsonValue SerialNumberValue(uint64_t v) {
  if (v <= (uint64_t{1} << 53)) {
    return QJsonValue(static_cast<qint64>(v));
  }
  return QJsonValue(QString::number(static_cast<qulonglong>(v)));
}

}  // namespace

QString Project::Name() const {
  return FilePath.isEmpty() ? QString() : QFileInfo(FilePath).completeBaseName();
}

const ProjectImage* Project::ImageOf(char area) const {
  for (const ProjectImage& image : Images) {
    if (image.Area == area) return &image;
  }
  return nullptr;
}

std::optional<QString> FileSha256(const QString& path, QString* error) {
  const QFileInfo info(path);
  auto fail = [&](const QString& why) -> std::optional<QString> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!info.exists()) return fail(QStringLiteral("image file not found: %1").arg(path));
  if (!info.isFile()) return fail(QStringLiteral("%1 is not a regular file").arg(path));
  if (info.size() > kMaxImageBytes)
    return fail(QStringLiteral("%1 is larger than 64 MB").arg(path));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return fail(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file))
    return fail(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
  return QString::fromLatin1(hash.result().toHex());
}

std::optional<Project> ParseProject(const QByteArray& text, const QString& projectPath,
                                    QString* error) {
  const QString file = QFileInfo(projectPath).absoluteFilePath();
  const QString folder = QFileInfo(file).absolutePath();
  Reader r(file);
  auto failed = [&]() -> std::optional<Project> {
    if (error) *error = r.Error();
    return std::nullopt;
  };
  if (text.size() > kMaxProjectBytes) {
    r.Fail(QString(), QStringLiteral("larger than %1 KB").arg(kMaxProjectBytes / 1024));
    return failed();
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    r.Fail(QString(), QStringLiteral("not a JSON document: %1 at byte %2")
                          .arg(parseError.errorString())
                          .arg(parseError.offset));
    return failed();
  }
  if (!doc.isObject()) {
    r.Fail(QString(), QStringLiteral("not a JSON object"));
    return failed();
  }
  const QJsonObject root = doc.object();
  const std::optional<QString> format =
      r.Text(root.value(QStringLiteral("format")), QStringLiteral("format"));
  if (!format) return failed();
  if (*format != kFormatName) {
    r.Fail(QStringLiteral("format"), QStringLiteral("\"%1\" is not %2").arg(*format, kFormatName));
    return failed();
  }
  // The version comes before everything else: a newer project may hold fields this
  // program does not know.
  const QJsonValue versionValue = root.value(QStringLiteral("version"));
  if (versionValue.isDouble() && versionValue.toDouble() > kProjectFormatVersion &&
      std::isfinite(versionValue.toDouble()) &&
      std::floor(versionValue.toDouble()) == versionValue.toDouble()) {
    r.Fail(QString(), QStringLiteral("format version %1 is newer than this program reads (%2); "
                                     "open it with a newer Burnix")
                          .arg(versionValue.toDouble())
                          .arg(kProjectFormatVersion));
    return failed();
  }
  if (!r.Integer(versionValue, QStringLiteral("version"), 1, kProjectFormatVersion, false))
    return failed();
  r.OnlyKeys(root, QString(),
             {QStringLiteral("format"), QStringLiteral("version"), QStringLiteral("description"),
              QStringLiteral("link"), QStringLiteral("mcu"), QStringLiteral("part"),
              QStringLiteral("banks"), QStringLiteral("isp_id"), QStringLiteral("eeprom_id"),
              QStringLiteral("clock"), QStringLiteral("prog_delay"), QStringLiteral("performance"),
              QStringLiteral("flags"), QStringLiteral("merge_address"), QStringLiteral("areas"),
              QStringLiteral("operation"), QStringLiteral("serial"), QStringLiteral("journal")});
  if (r.Failed()) return failed();

  Project p;
  p.FilePath = file;
  if (root.contains(QStringLiteral("description"))) {
    const std::optional<QString> d =
        r.Text(root.value(QStringLiteral("description")), QStringLiteral("description"));
    if (!d) return failed();
    p.Description = *d;
  }
  ReadLink(r, root.value(QStringLiteral("link")), p.Settings);
  if (!r.Failed()) ReadChip(r, root, p.Settings);
  if (!r.Failed()) ReadTiming(r, root, p.Settings);
  if (!r.Failed()) ReadFlags(r, root, p.Settings);
  if (!r.Failed()) ReadAreas(r, root, folder, p);
  if (!r.Failed()) ReadOperation(r, root, p);
  if (!r.Failed()) ReadSerial(r, root, folder, p);
  if (!r.Failed()) ReadJournal(r, root, p);
  if (r.Failed()) return failed();
  if (!CheckImages(p, file, error)) return std::nullopt;
  return p;
}

std::optional<Project> ReadProject(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error)
      *error = QStringLiteral("project %1 cannot be read: %2").arg(path, file.errorString());
    return std::nullopt;
  }
  if (file.size() > kMaxProjectBytes) {
    if (error)
      *error =
          QStringLiteral("project %1: larger than %2 KB").arg(path).arg(kMaxProjectBytes / 1024);
    return std::nullopt;
  }
  return ParseProject(file.read(kMaxProjectBytes + 1), path, error);
}

bool CheckPinnedImages(const Project& project, QString* error) {
  return CheckImages(project, project.FilePath, error);
}

QByteArray ProjectText(const Project& p, const QString& projectPath) {
  const QString folder = QFileInfo(QFileInfo(projectPath).absoluteFilePath()).absolutePath();
  const ProjectSettings& s = p.Settings;
  const bool writer = s.LinkMode == LinkMode::SingleWriter;
  QJsonObject root;
  root.insert(QStringLiteral("format"), kFormatName);
  root.insert(QStringLiteral("version"), kProjectFormatVersion);
  if (!p.Description.isEmpty()) root.insert(QStringLiteral("description"), p.Description);
  if (writer) {
    root.insert(
        QStringLiteral("link"),
        QJsonObject{{QStringLiteral("mode"), QStringLiteral("writer")},
                    {QStringLiteral("com"), QStringLiteral("COM%1").arg(s.SerialPortIndex + 1)},
                    {QStringLiteral("baud"), BaudRateAt(s.BaudIndex)}});
  } else {
    root.insert(QStringLiteral("link"), QJsonObject{{QStringLiteral("mode"), QStringLiteral("isp")},
                                                    {QStringLiteral("port"), PortEntryOf(s)}});
  }
  root.insert(QStringLiteral("mcu"), QString::fromLatin1(McuListText(s.McuType)));
  root.insert(QStringLiteral("part"),
              QString::fromLatin1(AppliedPart(s.McuType, s.FlashType).Name));
  root.insert(QStringLiteral("banks"), QJsonObject{{QStringLiteral("prg"), s.PrgBank},
                                                   {QStringLiteral("osd"), s.OsdBank},
                                                   {QStringLiteral("usr"), s.UsrBank}});
  root.insert(QStringLiteral("isp_id"), HexText(s.IspAddress >> 1, 2));
  root.insert(QStringLiteral("eeprom_id"), HexText(s.EepromAddress, 2));
  root.insert(QStringLiteral("clock"), s.ClockSetting);
  root.insert(QStringLiteral("prog_delay"), s.ProgDelaySetting);
  const int level = s.Performance >= 0 && s.Performance < 4 ? s.Performance : 0;
  root.insert(QStringLiteral("performance"), QString::fromLatin1(kPerformanceWords[level]));
  QJsonObject flags{
      {QStringLiteral("detect"), s.IspDetect},
      {QStringLiteral("auto_encrypt"), writer ? s.WriterAutoEncrypt : s.IspAutoEncrypt}};
  if (writer) {
    flags.insert(QStringLiteral("make_master"), s.MakeMaster);
  } else {
    flags.insert(QStringLiteral("smart_hw"), s.SmartHW);
    flags.insert(QStringLiteral("direct_access"), s.DirectAccess);
    flags.insert(QStringLiteral("buffer128"), s.Buffer128);
  }
  root.insert(QStringLiteral("flags"), flags);
  root.insert(QStringLiteral("merge_address"), s.MergePrgOsd
                                                   ? QJsonValue(HexText(s.MergeOsdAddress, 4))
                                                   : QJsonValue(QJsonValue::Null));
  QJsonArray areas;
  const bool ticked[] = {s.PrgEnabled, s.OsdEnabled, s.UsrEnabled};
  for (size_t a = 0; a < kAreas.size(); ++a) {
    if (!ticked[a]) continue;
    QJsonObject entry{{QStringLiteral("area"), AreaName(kAreas[a])}};
    if (const ProjectImage* image = p.ImageOf(kAreas[a])) {
      entry.insert(QStringLiteral("file"), RelativeName(folder, image->Path));
      entry.insert(QStringLiteral("sha256"), image->Sha256);
    }
    areas.append(entry);
  }
  root.insert(QStringLiteral("areas"), areas);
  const char* word = OperationWordOf(p.Operation);
  root.insert(QStringLiteral("operation"), QString::fromLatin1(word ? word : "auto"));
  if (p.Serial) {
    const SerialRule& rule = *p.Serial;
    QJsonObject serial{{QStringLiteral("area"), SerialAreaWord(rule.Area)},
                       {QStringLiteral("address"), HexText(rule.Address, 4)},
                       {QStringLiteral("format"), rule.Format.Word()}};
    if (!rule.Prefix.isEmpty()) serial.insert(QStringLiteral("prefix"), rule.Prefix);
    if (rule.FromList) {
      serial.insert(QStringLiteral("list"), RelativeName(folder, rule.ListFile));
    } else {
      serial.insert(QStringLiteral("start"), SerialNumberValue(rule.Start));
      serial.insert(QStringLiteral("step"), SerialNumberValue(rule.Step));
      if (rule.Last) serial.insert(QStringLiteral("last"), SerialNumberValue(*rule.Last));
    }
    if (rule.Pool != QFileInfo(projectPath).completeBaseName()) {
      serial.insert(QStringLiteral("pool"), rule.Pool);
    }
    root.insert(QStringLiteral("serial"), serial);
  }
  root.insert(QStringLiteral("journal"), p.Journal.isEmpty() ? QStringLiteral("local") : p.Journal);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool SaveProject(Project& project, const QString& path, QString* error) {
  const QString file = QFileInfo(path).absoluteFilePath();
  Project pinned = project;
  for (ProjectImage& image : pinned.Images) {
    QString why;
    const std::optional<QString> hash = FileSha256(image.Path, &why);
    if (!hash) {
      if (error)
        *error =
            QStringLiteral("project %1: the %2 image: %3").arg(file, AreaName(image.Area), why);
      return false;
    }
    image.Sha256 = *hash;
  }
  if (pinned.Journal.trimmed() == QLatin1String("local")) pinned.Journal.clear();
  QString why;
  if (!pinned.Journal.isEmpty() && !ParseJournalSetting(pinned.Journal, &why)) {
    if (error) *error = QStringLiteral("project %1: %2").arg(file, why);
    return false;
  }
  if (pinned.Serial && !CheckSerialRule(*pinned.Serial, &why)) {
    if (error) *error = QStringLiteral("project %1: %2").arg(file, why);
    return false;
  }
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error)
      *error = QStringLiteral("project %1 cannot be written: %2").arg(file, out.errorString());
    return false;
  }
  out.write(ProjectText(pinned, file));
  if (!out.commit()) {
    if (error)
      *error = QStringLiteral("project %1 cannot be written: %2").arg(file, out.errorString());
    return false;
  }
  pinned.FilePath = file;
  project = pinned;
  return true;
}

}  // namespace burnix
