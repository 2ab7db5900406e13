// The three block links against the simulated hardware, one table of steps for all: the
// parallel-port adapter and the USB adapter on the simulated RV310, and the writer-box
// emulator with its own. After the same operations each link leaves the same bytes in the
// chip and gives the same verdicts.
#include <gtest/gtest.h>

#include <QSettings>
#include <memory>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "core/Runner.h"
#include "core/SettingsStore.h"
#include "session/testing/SessionFixture.h"
#include "writer/WriterLink.h"
#include "writer/tests/EmulatorBox.h"

namespace burnix {
namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

enum class LinkUnderTest { ParallelPort, Usb, WriterBox };

std::string Name(const ::testing::TestParamInfo<LinkUnderTest>& info) {
  switch (info.param) {
    case LinkUnderTest::ParallelPort:
      return "ParallelPort";
    case LinkUnderTest::Usb:
      return "Usb";
    case LinkUnderTest::WriterBox:
      return "WriterBox";
  }
  return "?";
}

// n bytes of a pattern that never holds 0xFF, so no block is skipped.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  uint32_t x = 0x2545F491u ^ seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(x >> 16) == 0xFF ? 0x7E : static_cast<uint8_t>(x >> 16);
  }
  return out;
}

Bytes Slice(const Bytes& memory, size_t from, size_t count) {
  return Bytes(memory.begin() + static_cast<ptrdiff_t>(from),
               memory.begin() + static_cast<ptrdiff_t>(from + count));
}

class LinkConformanceTest : public testing::SessionFixture,
                            public ::testing::WithParamInterface<LinkUnderTest> {
 protected:
  void SetUp() override {
    QSettings(kSettingsOrganization, kSettingsApplication).clear();
    ProgrammerState& st = engine.st;
    st.PrgEnabled = st.OsdEnabled = st.UsrEnabled = true;
    if (GetParam() == LinkUnderTest::WriterBox) {
      engine.clock.SetTickCount(&SystemTickCount);
      emulator_ = std::make_unique<testing::EmulatorBox>();
      testing::MapComPort(1, emulator_->SlavePath());
      st.LinkMode = LinkMode::SingleWriter;
      st.SerialPortIndex = 0;
      st.AutoOpenSerial = true;
    } else {
      BsimConfig config;
      bsim_config_defaults(&config);
      config.target = BSIM_TARGET_RV310;
      config.busy_ms = 2;
      ASSERT_EQ(bsim_configure(&config), 0) << bsim_last_error();
      // The fixed waits pass on the simulator's clock, 10 ms a tick.
      bsim_clock_manual(1);
      engine.clock.SetTickWait([](uint32_t n) { bsim_clock_advance(10 * n); });
      host.OnProcessEvents = [] { bsim_clock_advance(1); };
      st.LinkMode = LinkMode::Isp;
      st.NtFamily = true;  // ports only through the (simulated) port driver
      st.ClockSetting = 300;
      st.ProgDelaySetting = 0;
      engine.PortHistory = {GetParam() == LinkUnderTest::Usb ? "USB" : "0x378"};
    }
    session.ApplyMode();
    ASSERT_EQ(&session.Link() == &static_cast<BlockLink&>(session.Writer()),
              GetParam() == LinkUnderTest::WriterBox);
  }

  void TearDown() override {
    session.CloseLinks();
    if (GetParam() != LinkUnderTest::WriterBox) bsim_clock_manual(0);
  }

  void UseImage(char area, const Bytes& image) {
    const QString name = QStringLiteral("image-%1.bin").arg(QChar::fromLatin1(area));
    UseFile(area, WriteFile(name, QByteArray(reinterpret_cast<const char*>(image.data()),
                                             static_cast<qsizetype>(image.size()))));
  }

  // Runs an operation as the tool buttons do and gives its step lines with their verdicts.
  Strings Steps(uint8_t code) {
    EXPECT_TRUE(RunCommand(engine, code, LogBefore::Reset));
    Strings steps;
    for (const QString& line : host.log.Lines()) {
      for (const char* word : {"Erasing", "Programming", "Verifying", "Blank checking"}) {
        if (line.startsWith(QLatin1String(word))) steps.push_back(line.toStdString());
      }
    }
    return steps;
  }

  // The program flash and the data flash as the link's chip holds them.
  Bytes ProgramFlash() {
    if (emulator_) return emulator_->Memory("program");
    return bsim::mem(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000);
  }
  Bytes DataFlash() {
    if (emulator_) return emulator_->Memory("data");
    return bsim::mem(BSIM_REGION_DATA_FLASH, 0, 0x8000);
  }

  std::unique_ptr<testing::EmulatorBox> emulator_;
};

TEST_P(LinkConformanceTest, SameStepsSameVerdictsSameChip) {
  const Bytes prg = Pattern(0x3000, 1), osd = Pattern(0x0800, 2), usr = Pattern(0x0400, 3);
  UseImage('M', prg);
  UseImage('O', osd);
  UseImage('D', usr);

  const struct {
    uint8_t Code;
    Strings Expected;
  } table[] = {
      {OpErase,
       {"Erasing prg area ............. OK.", "Erasing osd area ............. OK.",
        "Erasing usr area ............. OK."}},
      {OpBlankCheck,
       {"Blank checking prg ........... OK.", "Blank checking osd ........... OK.",
        "Blank checking usr ........... OK."}},
      {OpProgram,
       {"Programming prg .............. OK.", "Programming osd .............. OK.",
        "Programming usr .............. OK."}},
      {OpVerify,
       {"Verifying prg ................ OK.", "Verifying osd ................ OK.",
        "Verifying usr ................ OK."}},
      {OpBlankCheck, {"Blank checking prg ........... NG!"}},
  };
  for (const auto& step : table) {
    SCOPED_TRACE(step.Code);
    EXPECT_EQ(Steps(step.Code), step.Expected);
  }

  // A PRG image that differs from the chip fails its verify, and the walk stops there.
  Bytes changed = prg;
  changed[0x1234] ^= 0x5A;
  UseImage('M', changed);
  EXPECT_EQ(Steps(OpVerify), Strings{"Verifying prg ................ NG!"});
  EXPECT_TRUE(host.log.IsFailed());

  session.CloseLinks();
  const Bytes program = ProgramFlash();
  EXPECT_EQ(Slice(program, 0, prg.size()), prg);
  EXPECT_EQ(Slice(program, prg.size(), 0x10000 - prg.size()), Bytes(0x10000 - prg.size(), 0xFF));
  const Bytes data = DataFlash();
  EXPECT_EQ(Slice(data, 0, osd.size()), osd);
  EXPECT_EQ(Slice(data, osd.size(), 0x6000 - osd.size()), Bytes(0x6000 - osd.size(), 0xFF));
  EXPECT_EQ(Slice(data, 0x6000, usr.size()), usr);
  EXPECT_EQ(Slice(data, 0x6000 + usr.size(), 0x2000 - usr.size()),
            Bytes(0x2000 - usr.size(), 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkConformanceTest,
                         ::testing::Values(LinkUnderTest::ParallelPort, LinkUnderTest::Usb,
                                           LinkUnderTest::WriterBox),
                         Name);

}  // namespace
}  // namespace burnix
