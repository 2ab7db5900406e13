// Whole runs from the window on the simulated USB adapter with a simulated RV310, and an
// Exit (or a close) chosen in the middle of one.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "burnix_sim.h"
#include "core/UserNumber.h"

namespace burnix::testing {
namespace {

// An Intel HEX file of `size` bytes from address 0 (a counting pattern), 16 per record.
QByteArray HexImage(int size, std::vector<uint8_t>& bytes) {
  bytes.resize(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 3);
  QByteArray text;
  char field[16];
  for (int at = 0; at < size; at += 16) {
    const int n = std::min(16, size - at);
    unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
    std::snprintf(field, sizeof field, ":%02X%04X00", n, at);
    text += field;
    for (int i = 0; i < n; ++i) {
      const uint8_t b = bytes[static_cast<size_t>(at + i)];
      sum += b;
      std::snprintf(field, sizeof field, "%02X", b);
      text += field;
    }
    std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += field;
  }
  return text + ":00000001FF\r\n";
}

class RunTest : public WindowTest {
 protected:
  RunTest() {
    EXPECT_EQ(bsim_configure_from_env(), 0) << bsim_last_error();
    bsim_reset();
  }

  // Settings of a previous run: the USB adapter first in the port list and the image the
  // newest PRG file, changed further by `change`; then the window.
  void OpenOnUsbWith(int imageSize, const std::function<void(ProgrammerState&)>& change = nullptr) {
    const QString path = dir.filePath("image.hex");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(HexImage(imageSize, image));
    file.close();
    StoreSettings([&](ProgrammerState& st, QStringList& ports, std::array<QStringList, 3>& recent) {
      ports = {"USB", "0x378"};
      recent[0] = {path};
      if (change) change(st);
    });
    Open();
    ASSERT_EQ(window->engine().st.IspPath, IspPath::Usb);
  }

  std::vector<uint8_t> Flash(size_t count) {
    std::vector<uint8_t> out(count);
    out.resize(bsim_mem_read(BSIM_REGION_PROGRAM_FLASH, 0, out.data(), count));
    return out;
  }

  QTemporaryDir dir;
  std::vector<uint8_t> image;
};

TEST_F(RunTest, AutoFromTheRunButtonOnTheSimulatedUsbAdapter) {
  OpenOnUsbWith(0x300);
  Find<QPushButton>("btnRun")->click();
  const QStringList lines = LogLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_FALSE(Log().IsFailed()) << Log().Text().toStdString();
  EXPECT_EQ(lines.first(), "Checking status .............. OK.");
  EXPECT_TRUE(lines.contains("Checking hardware ............ OK."));
  EXPECT_TRUE(lines.contains("Detecting ISP Mode ........... OK."));
  EXPECT_TRUE(lines.contains("Programming prg .............. OK."));
  EXPECT_TRUE(lines.contains("Verifying prg ................ OK."));
  int okSteps = 0;
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains("NG")) << line.toStdString();
    if (line.contains(" ....") && line.endsWith("OK.")) ++okSteps;
  }
  EXPECT_GE(okSteps, 5);  // status, hardware, detect, and the area steps
  EXPECT_TRUE(lines.last().startsWith("Consumed time Second(s):")) << lines.last().toStdString();
  EXPECT_FALSE(Log().ProgressShown());
  EXPECT_FALSE(window->engine().run.Busy());
  EXPECT_EQ(Flash(image.size()), image);  // the chip holds the image
  EXPECT_TRUE(script.Boxes.empty());
}

TEST_F(RunTest, ExitDuringARunClosesTheWindowAfterTheTimeLine) {
  OpenOnUsbWith(0x10000);
  // The Exit click arrives with the first events the run lets through.
  QTimer::singleShot(0, window.get(), [this] { Find<QToolButton>("tbtnExit")->click(); });
  Find<QPushButton>("btnRun")->click();
  QCoreApplication::processEvents();

  const QStringList lines = LogLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().startsWith("Consumed time Second(s):")) << lines.last().toStdString();
  EXPECT_TRUE(window->engine().run.Exited());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(StoredValue("REGVER"), "dword:00000202");  // closing stored the settings
  // The run stopped early: the image did not reach the chip in full.
  EXPECT_NE(Flash(image.size()), image);
}

TEST_F(RunTest, CloseBoxDuringARunWaitsForItsEnd) {
  OpenOnUsbWith(0x10000);
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  Find<QPushButton>("btnRun")->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(LogLines().last().startsWith("Consumed time Second(s):"));
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->engine().run.Exited());
  EXPECT_EQ(StoredValue("REGVER"), "dword:00000202");
}

// Exit by each of its three ways while an area step is part-way, in Auto (programming)
// and in Download (reading): the step says "Stopped." and where, nothing after it runs,
// the log is red, the window closes with the settings stored, the chip holds exactly the
// blocks before that address, and a download leaves no file behind.
TEST_F(RunTest, ExitEveryWayPartWayThroughAnAreaStep) {
  enum class Way { MenuItem, ToolButton, CloseBox };
  struct Case {
    Way How;
    uint8_t Op;
    const char* Step;
  };
  const Case cases[] = {
      {Way::MenuItem, OpAuto, "Programming prg .............. "},
      {Way::ToolButton, OpAuto, "Programming prg .............. "},
      {Way::CloseBox, OpAuto, "Programming prg .............. "},
      {Way::MenuItem, OpDownload, "Downloading prg .............. "},
      {Way::ToolButton, OpDownload, "Downloading prg .............. "},
      {Way::CloseBox, OpDownload, "Downloading prg .............. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Step) + " way " + std::to_string(static_cast<int>(c.How)));
    bsim_reset();
    OpenOnUsbWith(0x10000);
    if (HasFatalFailure()) return;
    const QString saved = dir.filePath("dump.bin");
    QFile::remove(saved);
    if (c.Op == OpDownload) {
      // The chip holds the image; the save dialog names the dump.
      bsim_mem_write(BSIM_REGION_PROGRAM_FLASH, 0, image.data(), image.size());
      script.Files.push_back(saved);
    }
    // Exit comes with the third time the step lets events through (the label's own
    // write is the first): a few blocks in.
    int seen = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
      if (!Log().Text().contains(QLatin1String(c.Step)) || ++seen < 3) return;
      poll.stop();
      switch (c.How) {
        case Way::MenuItem:
          Action("mExit")->trigger();
          break;
        case Way::ToolButton:
          Find<QToolButton>("tbtnExit")->click();
          break;
        case Way::CloseBox:
          window->close();
          break;
      }
    });
    poll.start();
    if (c.Op == OpAuto) {
      Find<QPushButton>("btnRun")->click();
    } else {
      Action("mSave")->trigger();
    }
    QCoreApplication::processEvents();

    const QStringList lines = LogLines();
    const qsizetype at = lines.indexOf(QString::fromLatin1(c.Step) + "Stopped.");
    ASSERT_GE(at, 0) << Log().Text().toStdString();
    ASSERT_GT(lines.size(), at + 2);
    const QString where = lines[at + 2];
    ASSERT_TRUE(where.startsWith("Stopped at 0x")) << where.toStdString();
    const uint32_t stoppedAt = where.mid(13, 4).toUInt(nullptr, 16);
    EXPECT_GT(stoppedAt, 0u) << "at least one block was done";
    EXPECT_FALSE(Log().Text().contains("Verifying prg")) << "nothing runs after the stop";
    EXPECT_TRUE(Log().IsFailed());
    EXPECT_TRUE(window->engine().run.Exited());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(StoredValue("REGVER"), "dword:00000202");

    const std::vector<uint8_t> flash = Flash(image.size());
    ASSERT_EQ(flash.size(), image.size());
    if (c.Op == OpAuto) {
      EXPECT_TRUE(std::equal(image.begin(), image.begin() + stoppedAt, flash.begin()))
          << "the blocks before the address are written";
      const auto written =
          std::find_if(flash.begin() + stoppedAt, flash.end(), [](uint8_t b) { return b != 0xFF; });
      EXPECT_EQ(written, flash.end()) << "nothing from the address on: stopped at " << stoppedAt
                                      << ", written at " << (written - flash.begin());
    } else {
      EXPECT_EQ(flash, image) << "reading leaves the chip as it was";
      EXPECT_FALSE(QFile::exists(saved)) << "no half a dump on disk";
    }
    window.reset();
  }
}

TEST_F(RunTest, AutoInSingleWriterModeOnTheWriterBoxEmulator) {
  // The writer box on a pseudo-terminal, mapped to COM1 as the run command does it.
  QProcess box;
  box.start(qEnvironmentVariable("BURNIX_SIM_DIR") + "/burnix-writer-sim", QStringList{});
  ASSERT_TRUE(box.waitForStarted(5000));
  ASSERT_TRUE(box.waitForReadyRead(5000));
  const QString pty = QString::fromLocal8Bit(box.readLine()).trimmed();
  ASSERT_TRUE(pty.startsWith("/dev/")) << pty.toStdString();
  SetStoredValue("Ports/COM1", pty);
  // The debug terminal was on when the window last closed: it starts off all the same
  // ("&Debug" is hidden and unticked), so neither the receive poll nor the run may treat
  // it as on.
  OpenOnUsbWith(0x200, [](ProgrammerState& st) { st.DebugTerminal = true; });
  EXPECT_FALSE(Action("mDebug")->isChecked());

  Action("mSingleWriter")->trigger();
  Find<QPushButton>("btnOpen")->click();
  EXPECT_TRUE(script.Boxes.empty());
  EXPECT_FALSE(Find<QPushButton>("btnOpen")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>("btnClose")->isEnabled());
  Find<QPushButton>("btnRun")->click();
  const QStringList lines = LogLines();
  EXPECT_FALSE(Log().IsFailed()) << Log().Text().toStdString();
  EXPECT_EQ(lines.first(), "Checking status .............. OK.");
  EXPECT_TRUE(lines.contains("Checking port  ............... OK."));
  EXPECT_TRUE(lines.contains("Programming prg .............. OK."));
  EXPECT_TRUE(lines.contains("Verifying prg ................ OK."));
  for (const QString& line : lines) EXPECT_FALSE(line.contains("NG")) << line.toStdString();
  EXPECT_TRUE(lines.last().startsWith("Consumed time Second(s):"));

  // Leaving the mode closes the port.
  Action("mIspMode")->trigger();
  EXPECT_TRUE(Find<QPushButton>("btnOpen")->isEnabled());
  window.reset();
  box.closeWriteChannel();
  if (!box.waitForFinished(3000)) {
    box.kill();
    box.waitForFinished(3000);
  }
}

TEST_F(RunTest, NoAreaTickedStopsAtTheStatusCheck) {
  OpenOnUsbWith(0x10);
  Find<QCheckBox>("McuChk")->click();
  Find<QPushButton>("btnRun")->click();
  EXPECT_EQ(LogLines(),
            (QStringList{"Checking status .............. NG.", QString(34, u'-'),
                         "Flash type <PRG,OSD,USR> not checked!", "Please click one or more!"}));
  EXPECT_TRUE(Log().IsFailed());
  // The next run from a tool button starts with an empty, blue log.
  Find<QCheckBox>("McuChk")->click();
  Find<QToolButton>("tbtnVerify")->click();
  EXPECT_EQ(LogLines().first(), "Checking status .............. OK.");
}

// "Read chip to buffer" in the window on both simulated adapters: what the user chooses
// while it reads (a save, a load into the buffer, a byte typed into the grid) is refused,
// and the buffer ends as the chip's content, which a save afterwards writes whole.
class ReadToBufferWindowTest : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ReadToBufferWindowTest, TheBufferPageWaitsForTheRead) {
  std::vector<uint8_t> chip(0x10000);
  for (size_t i = 0; i < chip.size(); ++i) chip[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  bsim::poke(BSIM_REGION_PROGRAM_FLASH, 0, chip);
  const QString other = dir.filePath("other.bin");
  QFile file(other);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(0x100, '\x5A'));
  file.close();
  StoreSettings([&](ProgrammerState& st, QStringList& ports, std::array<QStringList, 3>& recent) {
    ports = {QString::fromLatin1(GetParam())};
    st.ClockSetting = 300;
    st.PrgEnabled = true;
    st.OsdEnabled = st.UsrEnabled = false;
    recent[0] = {other};
  });
  Open();
  auto* grid = Find<QTableView>("StrBuffer");
  TKT310& w = *window;
  Find<QTabWidget>("PageControl")->setCurrentWidget(Find<QWidget>("tabBuffer"));
  grid->setFocus(Qt::MouseFocusReason);
  grid->setCurrentIndex(Grid().index(0, 1));  // the byte at 0x0000

  const QString during = dir.filePath("during.bin");
  bool tried = false;
  QTimer::singleShot(0, &w, [&] {
    tried = true;
    EXPECT_TRUE(w.engine().run.Busy());
    script.Files.push_back(during);
    Action("mSaveBufData")->trigger();
    Action("mLoad2Buf")->trigger();
    Type(QStringLiteral("b"));
    PressEnter();
  });
  Action("mRead2Buf")->trigger();
  ASSERT_TRUE(tried) << "the read let no events run";
  EXPECT_FALSE(w.engine().run.Busy());
  EXPECT_EQ(script.Files.size(), 1u) << "no save dialog was shown";
  script.Files.clear();
  EXPECT_FALSE(QFile::exists(during));
  EXPECT_TRUE(script.Boxes.empty());
  EXPECT_EQ(StatusPanel(1), "Read data from 0x0000 to 0xFFFF");
  EXPECT_EQ(std::vector<uint8_t>(w.engine().image.Data(), w.engine().image.Data() + 0x10000), chip);
  EXPECT_EQ(Grid().CellText(1, 1), HexText(chip[0], 2).mid(2));
  EXPECT_EQ(Grid().CellText(4096, 16), HexText(chip[0xFFFF], 2).mid(2));

  const QString after = dir.filePath("after.bin");
  script.Files.push_back(after);
  Action("mSaveBufData")->trigger();
  QFile saved(after);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QByteArray bytes = saved.readAll();
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), chip);
}

INSTANTIATE_TEST_SUITE_P(Ports, ReadToBufferWindowTest, ::testing::Values("0x378", "USB"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 'U' ? "Usb" : "Lpt");
                         });

// The parallel port's device does not exist: the port library says why in its box when
// the port is configured, and the run's failed hardware check says it again in the log.
TEST_F(RunTest, WhyTheParallelPortCannotBeUsedIsInItsBoxAndUnderTheFailedCheck) {
  struct RestoreDevice {
    QByteArray value = qgetenv("TARVIX_PORT_DRIVER");
    ~RestoreDevice() { qputenv("TARVIX_PORT_DRIVER", value); }
  } restore;
  const QString missing = dir.filePath("no-parport");
  qputenv("TARVIX_PORT_DRIVER", missing.toLocal8Bit());
  StoreSettings([](ProgrammerState&, QStringList& ports, std::array<QStringList, 3>&) {
    ports = {"0x378", "USB"};
  });
  Open();
  ASSERT_EQ(script.Boxes.size(), 1u);
  const QString reason = script.Boxes[0].Text.section(QStringLiteral("\r\n"), 0, 0);
  EXPECT_TRUE(reason.startsWith("The parallel-port driver ppdev is")) << reason.toStdString();

  Find<QPushButton>("btnRun")->click();
  const QStringList lines = LogLines();
  const qsizetype at = lines.indexOf("Checking hardware ............ NG!");
  ASSERT_GE(at, 0) << Log().Text().toStdString();
  EXPECT_EQ(lines.mid(at + 1, 3),
            (QStringList{QString(34, u'-'), "Please check parallel/usb port cable,",
                         "hardware power or port attribute !"}));
  EXPECT_TRUE(lines.value(at + 4).startsWith("The parallel-port driver ppdev is"))
      << Log().Text().toStdString();
  EXPECT_TRUE(Log().Text().contains(missing));
  EXPECT_EQ(Log().Text().count("The parallel-port driver ppdev is"), 1);
  EXPECT_EQ(script.Boxes.size(), 1u) << "no further box";
  EXPECT_TRUE(Log().IsFailed());
}

}  // namespace
}  // namespace burnix::testing
