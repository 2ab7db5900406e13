#include "SimFixture.h"

#include <QFile>
#include <cstdio>

#include "core/ChipType.h"
#include "core/PortLibrary.h"
#include "core/Runner.h"
#include "isp/UsbLink.h"

namespace burnix::isptest {
namespace {

int SimTargetOf(int32_t mcu) {
  switch (mcu) {
    case Lz740:
      return BSIM_TARGET_LZ740;
    case Lz520_2:
      return BSIM_TARGET_LZ520;
    case Eeprom:
      return BSIM_TARGET_NONE;
    default:
      return BSIM_TARGET_RV310;
  }
}

int EepromSizeOf(int32_t flash) {
  static const int sizes[] = {8, 16, 32, 64};
  return (flash >= 0 && flash < 4) ? sizes[flash] : 16;
}

}  // namespace

SimTest::SimTest() {
  bsim_clock_manual(1);
  engine.clock.SetTickWait([](uint32_t n) { bsim_clock_advance(10 * n); });
  host.OnProcessEvents = [] { bsim_clock_advance(1); };
  engine.st.NtFamily = true;  // ports only through the (simulated) port driver
  engine.st.ClockSetting = 300;
  engine.st.ProgDelaySetting = 0;
}

SimTest::~SimTest() {
  PortLibrary::Release();
  bsim_set_faults(0);
  bsim_clock_manual(0);
}

void SimTest::UseRealTime() {
  engine.clock.SetTickWait(nullptr);
  host.OnProcessEvents = nullptr;
  bsim_clock_manual(0);
  engine.clock.SetTickCount(&SystemTickCount);
}

void SimTest::Configure(const SimTarget& target) {
  target_ = target;
  BsimConfig c;
  bsim_config_defaults(&c);
  c.target = SimTargetOf(target.mcu);
  const MemoryPart* part = MemoryPartOf(target.mcu, target.flash);
  c.part = (target.mcu == Lz740 || target.mcu == Lz520_2) && part ? part->Name : nullptr;
  c.eeprom = target.mcu == Eeprom ? EepromSizeOf(target.flash) : 0;
  c.busy_ms = 2;
  c.usb_trace = target.usbTrace;
  ASSERT_EQ(bsim_configure(&c), 0) << bsim_last_error();

  ProgrammerState& st = engine.st;
  st.LinkMode = LinkMode::Isp;
  st.McuType = target.mcu;
  st.FlashType = target.flash;
  st.IspPath = target.path;
  ChipTypeLayout(st);
  ASSERT_EQ(session.ConfigureAdapter(), 0);
  if (target.path == IspPath::Usb) {
    ASSERT_TRUE(session.Usb().Usable());
  }
}

void SimTest::UseImage(char area, const Bytes& image) {
  const QString name = QStringLiteral("image-%1.bin").arg(QChar::fromLatin1(area));
  const QByteArray content(reinterpret_cast<const char*>(image.data()),
                           static_cast<qsizetype>(image.size()));
  UseFile(area, WriteFile(name, content));
}

void SimTest::Run(uint8_t code) {
  ASSERT_TRUE(RunCommand(engine, code, LogBefore::Reset));
}

std::vector<std::string> SimTest::Lines() const {
  std::vector<std::string> out;
  for (const QString& line : host.log.Lines()) out.push_back(line.toStdString());
  return out;
}

QString SimTest::TextWithoutTime() const {
  QStringList lines = host.log.Lines();
  if (!lines.isEmpty() && lines.last().startsWith(QStringLiteral("Consumed time"))) {
    lines.removeLast();
  }
  return lines.join(QStringLiteral("\n"));
}

bool SimTest::HasLine(const std::string& line) const {
  const std::vector<std::string> lines = Lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  uint32_t x = 0x9E3779B9u ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    uint8_t b = static_cast<uint8_t>(x >> 24);
    if (b == 0xFF) b = 0x7E;
    out[i] = b;
  }
  return out;
}

std::vector<std::string> BusTokens(bool readValues) {
  std::vector<std::string> out;
  BsimEvent e;
  for (size_t i = 0; bsim_record_get(i, &e) == 0; ++i) {
    char text[8];
    switch (e.kind) {
      case BSIM_EV_START:
        out.push_back("S");
        break;
      case BSIM_EV_RESTART:
        out.push_back("Sr");
        break;
      case BSIM_EV_STOP:
        out.push_back("P");
        break;
      case BSIM_EV_WRITE:
        std::snprintf(text, sizeof text, "%02X%c", e.value, e.ack ? '+' : '-');
        out.push_back(text);
        break;
      default:
        if (readValues) {
          std::snprintf(text, sizeof text, "=%02X", e.value);
          out.push_back(text);
        } else {
          out.push_back(e.ack ? "=+" : "=-");
        }
        break;
    }
  }
  return out;
}

std::string Join(const std::vector<std::string>& tokens) {
  std::string s;
  for (const std::string& t : tokens) s += (s.empty() ? "" : " ") + t;
  return s;
}

Bytes Chip(int region, uint32_t offset, size_t count) {
  return bsim::mem(region, offset, count);
}

}  // namespace burnix::isptest
