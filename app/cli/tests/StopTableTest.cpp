// Stopping a run, in the engine: Exit (the menu item, the tool button and the close box
// all come to ExitCommand while a run is busy), Ctrl-C and SIGTERM (caught as burnix-cli
// catches them and passed on by its event processing), each during every fixed wait and
// every block loop, on the parallel-port adapter, the USB adapter and the writer box.
//
// Every row checks that the step the stop cut short says "Stopped." and where, that no
// step after it ran, that the log is red (the run failed), that the program ended (the
// window closed once, Busy down) and what the chip holds afterwards: nothing past the
// address the step names was done.
#include <gtest/gtest.h>

#include <QFile>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CliSignals.h"
#include "core/Runner.h"
#include "isp/tests/SimFixture.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/tests/EmulatorBox.h"

namespace burnix {
namespace {

using isptest::Bytes;
using isptest::Pattern;
using Strings = std::vector<std::string>;

const std::string kSep(34, '-');

enum class Trigger { Exit, CtrlC, Term };
enum class Link { Lpt, Usb, Writer };
// Where the stop comes: during the n-th wait of a fixed wait loop; at the n-th event
// processing of a step (the label's own write is the first, the one after the first
// block the second); or right after a line (the last one a step writes) is complete.
enum class Moment { Wait, Events, AfterLine };

std::string Name(Trigger t) {
  switch (t) {
    case Trigger::Exit:
      return "Exit";
    case Trigger::CtrlC:
      return "Ctrl-C";
    case Trigger::Term:
      return "SIGTERM";
  }
  return "?";
}

std::string Name(Link l) {
  switch (l) {
    case Link::Lpt:
      return "parallel port";
    case Link::Usb:
      return "USB";
    case Link::Writer:
      return "writer box";
  }
  return "?";
}

struct Row {
  const char* Name;
  std::vector<Link> Links;
  int32_t Mcu;
  int32_t Flash;
  uint8_t Op;
  std::array<bool, 3> Areas;  // PRG, OSD, USR ticked
  Moment When;
  const char* During;  // the open step line the stop comes in (AfterLine: the line)
  int Count;           // the n-th wait or event of that step
  // The step that says "Stopped.", and the address in blocks (of the link's block size)
  // plus bytes; empty when no step is cut short (the stop falls between two steps).
  const char* Stopped;
  uint32_t AtBlocks;
  uint32_t AtBytes;
  // Lines that must not appear (steps after the stop).
  Strings Never;
  // The chip afterwards (given the link's block size and the image).
  std::function<void(uint32_t blockSize, const Bytes& image)> Chip;
};

Bytes Region(int region, uint32_t from, size_t count) {
  return bsim::mem(region, from, count);
}

class StopTableTest : public isptest::SimTest {
 protected:
  void TearDown() override {
    session.CloseLinks();
    bsim_set_busy_ms(2);
  }

  void Pull(Trigger t) {
    pulled_ = true;
    switch (t) {
      case Trigger::Exit:
        ExitCommand(engine);
        break;
      case Trigger::CtrlC:
        std::raise(SIGINT);
        break;
      case Trigger::Term:
        std::raise(SIGTERM);
        break;
    }
  }

  // Sets the link up with the chip, the image and the stop hooks of the row.
  void Prepare(const Row& row, Link link, Trigger trigger) {
    pulled_ = false;
    waits_ = events_ = 0;
    image_ = Pattern(0x1000, 0x21);
    engine.st.PrgEnabled = row.Areas[0];
    engine.st.OsdEnabled = row.Areas[1];
    engine.st.UsrEnabled = row.Areas[2];
    engine.run = RunState{};
    host.CloseMainWindowCount = 0;
    if (link == Link::Writer) {
      UseRealTime();
      engine.clock.SetTickCount(&SystemTickCount);
      box_ = std::make_unique<testing::EmulatorBox>();
      testing::MapComPort(1, box_->SlavePath());
      engine.st.LinkMode = LinkMode::SingleWriter;
      engine.st.SerialPortIndex = 0;
      engine.st.AutoOpenSerial = true;
      session.ApplyMode();
      ASSERT_TRUE(SerialPortOpen(session.Writer()));
    } else {
      // The simulated clock (a writer row before may have left real time on).
      bsim_clock_manual(1);
      engine.clock.SetTickCount([this] { return clock(); });
      Configure({row.Mcu, row.Flash, link == Link::Usb ? IspPath::Usb : IspPath::Lpt});
      if (HasFatalFailure()) return;
      engine.PortHistory = {link == Link::Usb ? QStringLiteral("USB") : QStringLiteral("0x378")};
      session.ApplyMode();
      // Old content everywhere, so that what an erase did shows.
      for (int region = 0; region < BSIM_REGION_COUNT; ++region) bsim_mem_fill(region, 0x00);
      // ... but no encryption mark, which would make the program flash read 0x00.
      bsim_mem_fill(BSIM_REGION_PROGRAM_INFO, 0xFF);
      if (row.Op == OpVerify || row.Op == OpBlankCheck || row.Op == OpDownload ||
          row.Op == OpProgram) {
        bsim_mem_fill(BSIM_REGION_PROGRAM_FLASH, 0xFF);
        if (row.Op == OpVerify || row.Op == OpDownload) {
          bsim::poke(BSIM_REGION_PROGRAM_FLASH, 0, image_);
        }
      }
      // A serial flash that stays busy a while after an erase: its wait polls.
      if (row.Mcu == Lz740) bsim_set_busy_ms(5000);
    }
    const char area = row.Mcu == Eeprom ? 'D' : 'M';
    UseImage(area, image_);
    if (row.Areas[2] && row.Mcu != Eeprom) UseImage('D', Pattern(0x400, 0x22));
    host.SaveAnswers.clear();
    host.SaveAnswers.push_back(PathOf(QStringLiteral("dump.bin")));
    QFile::remove(PathOf(QStringLiteral("dump.bin")));

    const auto due = [this, &row](const QString& open) {
      return !pulled_ && open.startsWith(QString::fromLatin1(row.During));
    };
    // The engine's event processing: the clock moves (simulated links), the row's stop
    // comes at its moment, and a caught signal is passed on as burnix-cli does.
    host.OnProcessEvents = [this, row, trigger, link, due] {
      if (link != Link::Writer) bsim_clock_advance(1);
      if (row.When == Moment::Events && due(host.log.OpenLine()) && ++events_ == row.Count) {
        Pull(trigger);
      }
      if (row.When == Moment::AfterLine && host.log.OpenLine().isEmpty() &&
          due(host.log.Lines().value(host.log.Lines().size() - 1))) {
        Pull(trigger);
      }
      ForwardStopSignal(engine);
    };
    if (link != Link::Writer) {
      engine.clock.SetTickWait([this, row, trigger, due](uint32_t ticks) {
        bsim_clock_advance(10 * ticks);
        if (row.When == Moment::Wait && due(host.log.OpenLine()) && ++waits_ == row.Count) {
          Pull(trigger);
          // A real wait processes events while it waits: the signal is passed on there.
          host.ProcessEvents();
        }
      });
    }
  }

  bool pulled_ = false;
  int waits_ = 0;
  int events_ = 0;
  Bytes image_;
  std::unique_ptr<testing::EmulatorBox> box_;
};

std::vector<Row> Rows() {
  const std::vector<Link> isp{Link::Lpt, Link::Usb};
  std::vector<Row> rows;
  // The fixed waits.
  rows.push_back({"program flash erase wait",
                  isp,
                  Rv310,
                  0,
                  OpAuto,
                  {true, false, false},
                  Moment::Wait,
                  "Erasing prg area",
                  10,
                  "Erasing prg area ............. Stopped.",
                  0,
                  0,
                  {"Programming prg"},
                  [](uint32_t, const Bytes&) {
                    // The erase command went out before its wait: the chip erased itself.
                    EXPECT_EQ(Region(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000), Bytes(0x10000, 0xFF));
                  }});
  rows.push_back({"OSD page erase wait",
                  isp,
                  Rv310,
                  0,
                  OpErase,
                  {false, true, false},
                  Moment::Wait,
                  "Erasing osd area",
                  5,
                  "Erasing osd area ............. Stopped.",
                  0,
                  0x0800,
                  {},
                  [](uint32_t, const Bytes&) {
                    // Pages 0x0000 to 0x0800 had their erase command; the rest kept its bytes.
                    EXPECT_EQ(Region(BSIM_REGION_DATA_FLASH, 0, 0xA00), Bytes(0xA00, 0xFF));
                    EXPECT_EQ(Region(BSIM_REGION_DATA_FLASH, 0xA00, 0x5400), Bytes(0x5400, 0x00));
                  }});
  rows.push_back({"USR page erase wait",
                  isp,
                  Rv310,
                  0,
                  OpErase,
                  {false, false, true},
                  Moment::Wait,
                  "Erasing usr area",
                  3,
                  "Erasing usr area ............. Stopped.",
                  0,
                  0x0200,
                  {},
                  [](uint32_t, const Bytes&) {
                    // Pages 0x5E00, 0x6000 and 0x6200 (area address 0x0200) had their command.
                    EXPECT_EQ(Region(BSIM_REGION_DATA_FLASH, 0x5E00, 0x600), Bytes(0x600, 0xFF));
                    EXPECT_EQ(Region(BSIM_REGION_DATA_FLASH, 0x6400, 0x1C00), Bytes(0x1C00, 0x00));
                  }});
  rows.push_back({"chip erase wait",
                  isp,
                  Lz740,
                  0,
                  OpChipErase,
                  {true, false, false},
                  Moment::Wait,
                  "Erasing Chip(",
                  10,
                  "Erasing Chip(Bank0-Chip0) .... Stopped.",
                  0,
                  0,
                  {},
                  [](uint32_t, const Bytes&) {}});
  rows.push_back({"serial flash busy wait",
                  isp,
                  Lz740,
                  0,
                  OpErase,
                  {true, false, false},
                  Moment::Events,
                  "Erasing 64K from",
                  20,
                  "Erasing 64K from",
                  0,
                  0,
                  {},
                  [](uint32_t, const Bytes&) {
                    // The first 32 KB block had its erase command, the second none.
                    EXPECT_EQ(Region(BSIM_REGION_SERIAL_FLASH, 0, 0x8000), Bytes(0x8000, 0xFF));
                    EXPECT_EQ(Region(BSIM_REGION_SERIAL_FLASH, 0x8000, 0x8000),
                              Bytes(0x8000, 0x00));
                  }});
  rows.push_back({"parallel flash sector wait",
                  {Link::Lpt},
                  Lz520_2,
                  2,
                  OpErase,
                  {true, false, false},
                  Moment::Wait,
                  "Erasing 64K from",
                  150,
                  "Erasing 64K from",
                  0,
                  0x1000,
                  {},
                  [](uint32_t, const Bytes&) {
                    // Pm39LV040: 4 KB sectors; the second one's wait was cut.
                    EXPECT_EQ(Region(BSIM_REGION_PARALLEL_FLASH, 0, 0x2000), Bytes(0x2000, 0xFF));
                    EXPECT_EQ(Region(BSIM_REGION_PARALLEL_FLASH, 0x2000, 0xE000),
                              Bytes(0xE000, 0x00));
                  }});
  rows.push_back({"EEPROM erase",
                  {Link::Lpt},
                  Eeprom,
                  1,
                  OpErase,
                  {false, false, true},
                  Moment::Events,
                  "Erasing eeprom",
                  12,
                  "Erasing eeprom",
                  0,
                  0,
                  {},
                  [](uint32_t, const Bytes&) {
                    const Bytes eeprom = Region(BSIM_REGION_EEPROM, 0, 0x800);
                    EXPECT_EQ(eeprom.front(), 0xFF);
                    EXPECT_EQ(eeprom.back(), 0x00) << "the erase did not run to the end";
                  }});
  // The block loops.
  rows.push_back({"program block loop",
                  {Link::Lpt, Link::Usb, Link::Writer},
                  Rv310,
                  0,
                  OpProgram,
                  {true, false, false},
                  Moment::Events,
                  "Programming prg",
                  4,
                  "Programming prg .............. Stopped.",
                  3,
                  0,
                  {},
                  [](uint32_t, const Bytes&) {}});  // the chip is checked per link below
  rows.push_back({"verify block loop",
                  {Link::Lpt, Link::Usb},
                  Rv310,
                  0,
                  OpVerify,
                  {true, false, false},
                  Moment::Events,
                  "Verifying prg",
                  3,
                  "Verifying prg ................ Stopped.",
                  2,
                  0,
                  {"Max Address"},
                  [](uint32_t, const Bytes&) {}});
  rows.push_back({"blank check block loop",
                  {Link::Lpt, Link::Usb},
                  Rv310,
                  0,
                  OpBlankCheck,
                  {true, false, false},
                  Moment::Events,
                  "Blank checking prg",
                  3,
                  "Blank checking prg ........... Stopped.",
                  2,
                  0,
                  {},
                  [](uint32_t, const Bytes&) {}});
  rows.push_back({"download block loop",
                  {Link::Lpt, Link::Usb, Link::Writer},
                  Rv310,
                  0,
                  OpDownload,
                  {true, false, false},
                  Moment::Events,
                  "Downloading prg",
                  3,
                  "Downloading prg .............. Stopped.",
                  2,
                  0,
                  {"Saved to"},
                  [](uint32_t, const Bytes&) {}});
  // Stops that fall between steps: the step in progress ends, nothing follows it.
  rows.push_back({"writer erase reply wait",
                  {Link::Writer},
                  Rv310,
                  0,
                  OpAuto,
                  {true, false, true},
                  Moment::Events,
                  "Erasing prg area",
                  1,
                  "Programming prg .............. Stopped.",
                  0,
                  0,
                  {"Erasing usr area"},
                  [](uint32_t, const Bytes&) {}});
  rows.push_back({"writer verify reply wait",
                  {Link::Writer},
                  Rv310,
                  0,
                  OpAuto,
                  {true, false, true},
                  Moment::Events,
                  "Verifying prg",
                  1,
                  nullptr,
                  0,
                  0,
                  {"Erasing usr area", "Checking usr file"},
                  [](uint32_t, const Bytes&) {}});
  rows.push_back({"writer blank check reply wait",
                  {Link::Writer},
                  Rv310,
                  0,
                  OpBlankCheck,
                  {true, false, true},
                  Moment::Events,
                  "Blank checking prg",
                  1,
                  nullptr,
                  0,
                  0,
                  {"Blank checking usr"},
                  [](uint32_t, const Bytes&) {}});
  rows.push_back({"between two areas",
                  {Link::Lpt, Link::Usb},
                  Rv310,
                  0,
                  OpAuto,
                  {true, false, true},
                  Moment::AfterLine,
                  "Check Sum ....",
                  1,
                  nullptr,
                  0,
                  0,
                  {"Checking usr file"},
                  [](uint32_t, const Bytes&) {}});
  rows.push_back({"during the checks",
                  {Link::Lpt, Link::Usb},
                  Rv310,
                  0,
                  OpAuto,
                  {true, false, false},
                  Moment::Events,
                  "Detecting ISP Mode",
                  1,
                  nullptr,
                  0,
                  0,
                  {"Checking prg file"},
                  [](uint32_t, const Bytes&) {
                    EXPECT_EQ(Region(BSIM_REGION_PROGRAM_FLASH, 0, 0x10000), Bytes(0x10000, 0x00))
                        << "nothing was sent to the chip";
                  }});
  return rows;
}

TEST_F(StopTableTest, ExitCtrlCAndSigtermDuringEveryWaitAndBlockLoopOnEachLink) {
  for (const Row& row : Rows()) {
    for (Link link : row.Links) {
      for (Trigger trigger : {Trigger::Exit, Trigger::CtrlC, Trigger::Term}) {
        const std::string name = std::string(row.Name) + " / " + Name(link) + " / " + Name(trigger);
        SCOPED_TRACE(name);
        const StopSignals stopSignals;
        Prepare(row, link, trigger);
        if (HasFatalFailure()) return;

        ASSERT_TRUE(RunCommand(engine, row.Op, LogBefore::Reset));
        std::printf("stop-row %s\n", name.c_str());
        EXPECT_TRUE(pulled_) << "the stop came";
        EXPECT_EQ(StopSignal(), trigger == Trigger::CtrlC  ? SIGINT
                                : trigger == Trigger::Term ? SIGTERM
                                                           : 0);
        EXPECT_TRUE(engine.run.ExitRequested());
        EXPECT_EQ(host.CloseMainWindowCount, 1) << "the program ends";
        EXPECT_FALSE(engine.run.Busy());
        EXPECT_TRUE(host.log.IsFailed()) << "a stopped run counts as failed";
        const QStringList lines = host.log.Lines();
        const std::string text = host.log.Text().toStdString();
        const uint32_t blockSize = link == Link::Writer ? 128 : engine.sel.BlockSize;
        uint32_t stoppedAt = 0;
        if (row.Stopped != nullptr) {
          qsizetype at = -1;
          for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(QString::fromLatin1(row.Stopped)) &&
                lines[i].endsWith(QStringLiteral("Stopped."))) {
              at = i;
            }
          }
          ASSERT_GE(at, 0) << text;
          // The cut step never reads as done.
          QString done = lines[at];
          done.replace(QStringLiteral("Stopped."), QStringLiteral("OK."));
          EXPECT_FALSE(lines.contains(done)) << text;
          EXPECT_EQ(lines.value(at + 1).toStdString(), kSep) << text;
          ASSERT_TRUE(lines.value(at + 2).startsWith(QStringLiteral("Stopped at 0x"))) << text;
          stoppedAt = lines.value(at + 2).mid(13, 4).toUInt(nullptr, 16);
          if (row.AtBlocks > 0 || row.AtBytes > 0 || row.Mcu == Rv310) {
            EXPECT_EQ(stoppedAt, row.AtBlocks * blockSize + row.AtBytes) << text;
          }
        } else {
          EXPECT_FALSE(host.log.Text().contains(QStringLiteral("Stopped."))) << text;
        }
        for (const std::string& never : row.Never) {
          EXPECT_FALSE(host.log.Text().contains(QString::fromStdString(never)))
              << never << " ran after the stop:\n"
              << text;
        }
        if (row.Op == OpDownload) {
          EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("dump.bin")))) << "no half a dump";
        }
        if (row.Op == OpVerify) {
          EXPECT_TRUE(engine.run.LastVerifyFailed()) << "not verified";
        }

        // The chip.
        if (link == Link::Writer) {
          const Bytes program = box_->Memory("program");
          if (row.Op == OpProgram) {
            EXPECT_EQ(Bytes(program.begin(), program.begin() + stoppedAt),
                      Bytes(image_.begin(), image_.begin() + stoppedAt));
            EXPECT_EQ(Bytes(program.begin() + stoppedAt, program.end()),
                      Bytes(0x10000 - stoppedAt, 0xFF));
          } else if (row.Op == OpAuto && row.Stopped != nullptr) {
            EXPECT_EQ(program, Bytes(0x10000, 0xFF)) << "erased, nothing programmed";
          }
          box_.reset();
        } else {
          if (row.Op == OpProgram) {
            // The blocks up to the stop hold the image, the rest was never written.
            const Bytes flash = Region(BSIM_REGION_PROGRAM_FLASH, 0, 0x1000);
            EXPECT_EQ(Bytes(flash.begin(), flash.begin() + stoppedAt),
                      Bytes(image_.begin(), image_.begin() + stoppedAt));
            EXPECT_EQ(Bytes(flash.begin() + stoppedAt, flash.end()),
                      Bytes(0x1000 - stoppedAt, 0xFF));
          }
          row.Chip(blockSize, image_);
        }
        session.CloseLinks();
      }
    }
  }
}

}  // namespace
}  // namespace burnix
