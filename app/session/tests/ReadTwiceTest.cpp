// A download read twice, on the three links against the simulated hardware: the
// parallel-port and the USB adapter on the simulated RV310, and the writer-box emulator.
// One table of cases for all of them: the reads agree and the file is saved with its
// SHA-256; a byte that reads wrong once makes its block read a third time and the area
// still passes; a byte that never reads the same twice fails the area with its address
// and leaves no file. Without the setting the same fault goes into the file unnoticed.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <memory>
#include <string>
#include <vector>

#include "burnix_sim.h"
#include "core/Runner.h"
#include "core/SettingsStore.h"
#include "core/UserNumber.h"
#include "session/testing/SessionFixture.h"
#include "writer/WriterLink.h"
#include "writer/tests/EmulatorBox.h"

namespace burnix {
namespace {

using Bytes = std::vector<uint8_t>;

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

// Program flash content with every value in it, 0xFF included.
Bytes Content() {
  Bytes out(0x10000);
  uint32_t x = 0x6C078965u;
  for (size_t i = 0; i < out.size(); ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

Bytes FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = file.readAll();
  return Bytes(all.begin(), all.end());
}

QString Sha256(const Bytes& bytes) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size())),
                               QCryptographicHash::Sha256)
          .toHex());
}

// The program flash byte that reads unsteady.
constexpr uint32_t kWeak = 0x1234;
constexpr uint32_t kAlways = BSIM_READS_ALWAYS;

class ReadTwiceTest : public testing::SessionFixture,
                      public ::testing::WithParamInterface<LinkUnderTest> {
 protected:
  bool Writer() const { return GetParam() == LinkUnderTest::WriterBox; }
  uint32_t BlockSize() const { return GetParam() == LinkUnderTest::Usb ? 54 : 128; }

  void SetUp() override {
    QSettings(kSettingsOrganization, kSettingsApplication).clear();
    engine.st.PrgEnabled = true;
    engine.st.OsdEnabled = engine.st.UsrEnabled = false;
    if (Writer()) {
      engine.clock.SetTickCount(&SystemTickCount);
      engine.st.LinkMode = LinkMode::SingleWriter;
      engine.st.SerialPortIndex = 0;
      engine.st.AutoOpenSerial = true;
      return;
    }
    BsimConfig config;
    bsim_config_defaults(&config);
    config.target = BSIM_TARGET_RV310;
    ASSERT_EQ(bsim_configure(&config), 0) << bsim_last_error();
    bsim_clock_manual(1);
    engine.clock.SetTickWait([](uint32_t n) { bsim_clock_advance(10 * n); });
    host.OnProcessEvents = [] { bsim_clock_advance(1); };
    engine.st.LinkMode = LinkMode::Isp;
    engine.st.NtFamily = true;
    engine.st.ClockSetting = 300;
    engine.PortHistory = {GetParam() == LinkUnderTest::Usb ? "USB" : "0x378"};
    session.ApplyMode();
  }

  void TearDown() override {
    session.CloseLinks();
    if (!Writer()) {
      bsim_unsteady_read(-1, 0, 0);
      bsim_clock_manual(0);
    }
  }

  // The chip holds `chip` in its program flash, whose byte kWeak reads with flipped bits
  // `reads` times (0: never).
  void PrepareChip(const Bytes& chip, uint32_t reads) {
    if (!Writer()) {
      bsim::poke(BSIM_REGION_PROGRAM_FLASH, 0, chip);
      bsim_unsteady_read(reads ? BSIM_REGION_PROGRAM_FLASH : -1, kWeak, reads);
      return;
    }
    // A fresh box for each case, with the fault given on its command line.
    session.CloseLinks();
    emulator_.reset();
    QStringList options;
    if (reads) {
      options << QStringLiteral("--unsteady")
              << QStringLiteral("prg:%1:%2")
                     .arg(kWeak)
                     .arg(reads == kAlways ? QStringLiteral("always") : QString::number(reads));
    }
    emulator_ = std::make_unique<testing::EmulatorBox>(
        options, std::map<std::string, Bytes>{{"program", chip}});
    testing::MapComPort(1, emulator_->SlavePath());
    session.ApplyMode();
  }

  std::unique_ptr<testing::EmulatorBox> emulator_;
};

TEST_P(ReadTwiceTest, TheFileIsSavedOnlyWhenTwoReadsAgree) {
  const Bytes chip = Content();
  const std::string block = HexText(kWeak / BlockSize() * BlockSize(), 4).toStdString();
  const struct Case {
    const char* Name;
    bool ReadTwice;
    uint32_t UnsteadyReads;
    bool Saved;
    bool FileIsTheChip;
    std::vector<std::string> Lines;  // after the separator that opens the area
  } cases[] = {
      {"both reads agree",
       true,
       0,
       true,
       true,
       {"Downloading prg .............. OK.", "Read twice ............... both reads agree."}},
      {"a byte reads wrong once: its block is read a third time",
       true,
       1,
       true,
       true,
       {"Downloading prg .............. OK.",
        "Read twice ............... 1 block read a third time (" + block + ")."}},
      {"a byte never reads the same twice: no file",
       true,
       kAlways,
       false,
       false,
       {"Downloading prg .............. NG!", "----------------------------------",
        "Reads disagree at addr 0x1234.",
        "Read three times, never the same twice: no file saved."}},
      {"without the setting the wrong byte is saved unnoticed",
       false,
       1,
       true,
       false,
       {"Downloading prg .............. OK."}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PrepareChip(chip, c.UnsteadyReads);
    engine.st.DownloadReadTwice = c.ReadTwice;
    const QString path = WriteFile(QStringLiteral("unused-%1").arg(run), QByteArray());
    QFile::remove(path);
    const QString saved = path + QStringLiteral(".bin");
    host.SaveAnswers = {saved};
    host.Saved.clear();
    ++run;
    ASSERT_TRUE(RunCommand(engine, OpDownload, LogBefore::Reset));

    const QStringList lines = host.log.Lines();
    const qsizetype at = lines.indexOf(QStringLiteral("----------------------------------"));
    ASSERT_GE(at, 0) << host.log.Text().toStdString();
    QStringList expected;
    for (const std::string& line : c.Lines) expected << QString::fromStdString(line);
    EXPECT_EQ(lines.mid(at + 1, expected.size()), expected) << host.log.Text().toStdString();
    EXPECT_EQ(host.log.IsFailed(), !c.Saved);
    if (!c.Saved) {
      EXPECT_FALSE(QFileInfo::exists(saved));
      EXPECT_TRUE(host.Saved.empty());
      continue;
    }
    const Bytes file = FileBytes(saved);
    if (c.FileIsTheChip) {
      EXPECT_EQ(file, chip);
    } else {
      ASSERT_EQ(file.size(), chip.size());
      EXPECT_NE(file[kWeak], chip[kWeak]);
    }
    // The SHA-256 in the log and the one handed to the host are the file's.
    const QString digest = Sha256(file);
    ASSERT_EQ(host.Saved.size(), 1u);
    EXPECT_EQ(host.Saved[0].Area, 'M');
    EXPECT_EQ(host.Saved[0].Path, saved);
    EXPECT_EQ(host.Saved[0].Sha256, digest);
    const QString shaLine = QStringLiteral("SHA-256 .................. ") + digest;
    EXPECT_EQ(lines.contains(shaLine), c.ReadTwice) << host.log.Text().toStdString();
    if (c.ReadTwice) {
      EXPECT_EQ(lines.indexOf(shaLine), lines.indexOf(QStringLiteral("Saved to ") + saved) + 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Links, ReadTwiceTest,
                         ::testing::Values(LinkUnderTest::ParallelPort, LinkUnderTest::Usb,
                                           LinkUnderTest::WriterBox),
                         Name);

}  // namespace
}  // namespace burnix
