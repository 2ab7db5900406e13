// Whole runs from the window on the simulated USB adapter with a simulated RV310, and an
// Exit (or a close) chosen in the middle of one.
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "WindowFixture.h"
#include "burnix_sim.h"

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
  window->btnRun->click();
  const QStringList lines = LogLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_FALSE(window->IsFailed()) << window->Text().toStdString();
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
  EXPECT_FALSE(window->ProgressShown());
  EXPECT_FALSE(window->engine().st.Busy);
  EXPECT_EQ(Flash(image.size()), image);  // the chip holds the image
  EXPECT_TRUE(script.Boxes.empty());
}

TEST_F(RunTest, ExitDuringARunClosesTheWindowAfterTheTimeLine) {
  OpenOnUsbWith(0x10000);
  // The Exit click arrives with the first events the run lets through.
  QTimer::singleShot(0, window.get(), [this] { Find<QToolButton>("tbtnExit")->click(); });
  window->btnRun->click();
  QCoreApplication::processEvents();

  const QStringList lines = LogLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().startsWith("Consumed time Second(s):")) << lines.last().toStdString();
  EXPECT_TRUE(window->engine().Exited);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(StoredValue("REGVER"), "dword:00000202");  // closing stored the settings
  // The run stopped early: the image did not reach the chip in full.
  EXPECT_NE(Flash(image.size()), image);
}

TEST_F(RunTest, CloseBoxDuringARunWaitsForItsEnd) {
  OpenOnUsbWith(0x10000);
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  window->btnRun->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(LogLines().last().startsWith("Consumed time Second(s):"));
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->engine().Exited);
  EXPECT_EQ(StoredValue("REGVER"), "dword:00000202");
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
  window->btnRun->click();
  const QStringList lines = LogLines();
  EXPECT_FALSE(window->IsFailed()) << window->Text().toStdString();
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
  window->btnRun->click();
  EXPECT_EQ(LogLines(),
            (QStringList{"Checking status .............. NG.", QString(34, u'-'),
                         "Flash type <PRG,OSD,USR> not checked!", "Please click one or more!"}));
  EXPECT_TRUE(window->IsFailed());
  // The next run from a tool button starts with an empty, blue log.
  Find<QCheckBox>("McuChk")->click();
  Find<QToolButton>("tbtnVerify")->click();
  EXPECT_EQ(LogLines().first(), "Checking status .............. OK.");
}

}  // namespace
}  // namespace burnix::testing
