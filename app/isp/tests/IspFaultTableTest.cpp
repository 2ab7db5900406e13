// The fault table of the ISP links: every fault the simulated hardware can put in the way,
// against every operation, on the parallel-port adapter and on the USB adapter. Each row
// runs the operation as a tool button does and checks the step line that says NG and its
// explanation, the log red, the time every wait took against its bound (on the simulated
// clock, so a 30-second flash wait costs nothing), the chip afterwards, and that the next
// command on the same program works once the fault is gone.
#include <gtest/gtest.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "core/Runner.h"
#include "isp/UsbLink.h"

namespace burnix::isptest {
namespace {

using Strings = std::vector<std::string>;

const std::string kSep(34, '-');
constexpr size_t kImageSize = 0x300;

// What a part of the chip holds after the row.
enum class Holds { Image, Blank };

// A place in the image, in blocks of the path's block size plus bytes.
struct At {
  uint32_t Blocks = 0;
  uint32_t Bytes = 0;
};

struct Span {
  At From;
  At To;  // {0, 0} with From {0, 0}: nothing
  Holds What;
};

enum class Fault {
  LibraryMissing,         // the USB adapter library's routines are not there
  AdapterSilent,          // the adapter answers nothing from the start
  AdapterGonePartWay,     // the adapter goes silent during the third block command
  NoAck,                  // the target acknowledges nothing from the start
  NoAckMidBlock,          // the target stops acknowledging 20 bytes into the second block
  StuckBusy,              // the serial flash stays busy
  EepromAbsent,           // no EEPROM in the socket
  FileRemoved,            // the image file is gone before the run's file check
  FileChangedAfterCheck,  // the file changes (is removed) after its check, before programming
};

enum PathMask : uint8_t { kLpt = 1, kUsb = 2, kBoth = 3 };

struct Row {
  const char* Name;
  Fault What;
  uint8_t Paths;
  int32_t Mcu;
  uint8_t Op;
  bool Detect;
  // Consecutive log lines that must appear (the NG step line and its explanation); on the
  // USB path UsbLines when given. Empty: the run passes.
  Strings Lines;
  Strings UsbLines;
  // The program flash (RV310), serial flash (LZ740) or EEPROM afterwards.
  std::vector<Span> Chip;
  // The chip before the run: blank, or holding the image already (verify, blank check).
  bool ChipHoldsImage;
  // Bound of the whole run on the simulated clock, in ms.
  uint32_t BoundMs;
};

const Strings kHardwareNg = {"Checking hardware ............ NG!", kSep,
                             "Please check parallel/usb port cable,",
                             "hardware power or port attribute !"};
const Strings kDetectNg = {
    "Detecting ISP Mode ........... NG!", kSep, "Please make sure ISP mode ENABLED,",
    "and ISP ID is setting correct, or", "make clock speed down to try again."};
const Strings kEepromNg = {"Detecting EEPROM  ............ NG!", kSep,
                           "Please check EEPROM is on socket ,",
                           "or set its ID, the default = 0xA0."};
const Strings kBusyNg = {kSep, "Checking flash status ........ NG!", kSep,
                         "Flash stays busy: no ready status",
                         "within 30 seconds. Check the flash!"};
const Strings kNoAnswer = {"No answer on the bus: please check the",
                           "cable, the target's power and its ID."};
const Strings kNotCarried = {"The USB adapter did not carry the",
                             "transfer: please check it and its cable."};
const Strings kNoLibrary = {"The USB adapter library is not loaded,",
                            "please check EasyUSB.dll and the cable."};

Strings Cat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The operations every check failure is run against.
constexpr uint8_t kEveryOperation[] = {OpAuto,    OpErase,  OpProgram,   OpVerify,  OpBlankCheck,
                                       OpEncrypt, OpWakeUp, OpChipErase, OpDownload};

const std::vector<Span> kUntouchedBlank = {{{0, 0}, {0, kImageSize}, Holds::Blank}};
const std::vector<Span> kUntouchedImage = {{{0, 0}, {0, kImageSize}, Holds::Image}};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  // Faults the checks before every operation find: the same lines whatever the operation,
  // and nothing reaches the chip.
  for (uint8_t op : kEveryOperation) {
    rows.push_back({"adapter library missing",
                    Fault::LibraryMissing,
                    kUsb,
                    Rv310,
                    op,
                    true,
                    kHardwareNg,
                    {},
                    kUntouchedBlank,
                    false,
                    100});
    rows.push_back({"adapter silent",
                    Fault::AdapterSilent,
                    kBoth,
                    Rv310,
                    op,
                    true,
                    kHardwareNg,
                    {},
                    kUntouchedBlank,
                    false,
                    100});
    rows.push_back({"target not acknowledging",
                    Fault::NoAck,
                    kBoth,
                    Rv310,
                    op,
                    true,
                    kDetectNg,
                    {},
                    kUntouchedBlank,
                    false,
                    100});
    rows.push_back({"EEPROM absent",
                    Fault::EepromAbsent,
                    kBoth,
                    Eeprom,
                    op,
                    true,
                    Cat({{"Checking hardware ............ OK."}, kEepromNg}),
                    {},
                    {},
                    false,
                    // 11 attempts 20 ms apart
                    400});
  }
  // With the checks switched off the fault meets the operation itself.
  rows.push_back({"adapter library missing, no checks",
                  Fault::LibraryMissing,
                  kUsb,
                  Rv310,
                  OpProgram,
                  false,
                  Cat({{kSep, "Checking USB adapter ......... NG!", kSep}, kNoLibrary}),
                  {},
                  kUntouchedBlank,
                  false,
                  100});
  rows.push_back(
      {"adapter library missing, no checks",
       Fault::LibraryMissing,
       kUsb,
       Rv310,
       OpDownload,
       false,
       Cat({{"Downloading prg .............. NG!", kSep, "Read failed at 0x0000."}, kNoLibrary}),
       {},
       kUntouchedBlank,
       false,
       100});
  for (uint8_t op : {OpProgram, OpErase, OpEncrypt, OpWakeUp}) {
    const char* step = op == OpProgram   ? "Programming prg .............. NG!"
                       : op == OpErase   ? "Erasing prg area ............. NG!"
                       : op == OpEncrypt ? "Encrypting flash ............. NG!"
                                         : "MCU Restarting ............... NG!";
    // A block write's explanation comes right under its verdict; the command steps use
    // the failure pattern with its separator.
    const Strings head = op == OpProgram ? Strings{step} : Strings{step, kSep};
    rows.push_back({"adapter silent, no checks", Fault::AdapterSilent, kBoth, Rv310, op, false,
                    Cat({head, kNoAnswer}), Cat({head, kNotCarried}), kUntouchedBlank, false, 100});
  }
  // Part-way faults, during the block walks.
  rows.push_back({"adapter gone during the third block",
                  Fault::AdapterGonePartWay,
                  kBoth,
                  Rv310,
                  OpProgram,
                  true,
                  Cat({{"Programming prg .............. NG!"}, kNoAnswer}),
                  Cat({{"Programming prg .............. NG!"}, kNotCarried}),
                  // Parallel port: the third block's bytes never reach the chip; USB: the
                  // adapter carried the packet but gave no answer. Either may be.
                  {{{0, 0}, {2, 0}, Holds::Image}, {{3, 0}, {0, kImageSize}, Holds::Blank}},
                  false,
                  100});
  rows.push_back(
      {"adapter gone during the third block", Fault::AdapterGonePartWay, kBoth, Rv310, OpDownload,
       true, Cat({{"Downloading prg .............. NG!", kSep, "Read failed at @B2."}, kNoAnswer}),
       Cat({{"Downloading prg .............. NG!", kSep, "Read failed at @B2."}, kNotCarried}),
       kUntouchedImage, true, 100});
  for (uint8_t op : {OpAuto, OpProgram}) {
    rows.push_back({"target stops acknowledging mid-block",
                    Fault::NoAckMidBlock,
                    kBoth,
                    Rv310,
                    op,
                    true,
                    Cat({{"Programming prg .............. NG!"}, kNoAnswer}),
                    {},
                    {{{0, 0}, {1, 20}, Holds::Image}, {{1, 20}, {0, kImageSize}, Holds::Blank}},
                    false,
                    // Auto's PRG erase: 50 waits of 2 ticks and 4 more
                    1200});
  }
  rows.push_back({"target stops acknowledging mid-block",
                  Fault::NoAckMidBlock,
                  kBoth,
                  Rv310,
                  OpVerify,
                  true,
                  {"Verifying prg ................ NG!", "Check data failure at addr @B1+20."},
                  {},
                  kUntouchedImage,
                  true,
                  100});
  rows.push_back({"target stops acknowledging mid-block", Fault::NoAckMidBlock, kBoth, Rv310,
                  OpBlankCheck, true,
                  Cat({{"Blank checking prg ........... NG!", "Read failed at @B2."}, kNoAnswer}),
                  Cat({{"Blank checking prg ........... NG!", "Read failed at @B2."}, kNotCarried}),
                  kUntouchedBlank, false, 100});
  rows.push_back(
      {"target stops acknowledging mid-block", Fault::NoAckMidBlock, kBoth, Rv310, OpDownload, true,
       Cat({{"Downloading prg .............. NG!", kSep, "Read failed at @B2."}, kNoAnswer}),
       Cat({{"Downloading prg .............. NG!", kSep, "Read failed at @B2."}, kNotCarried}),
       kUntouchedImage, true, 100});
  // The serial flash that stays busy: the detect's clock setting and the runner's each wait
  // 30 s, then the operation says so (the bound: two waits and a little).
  for (uint8_t op : {OpAuto, OpErase, OpProgram, OpVerify, OpBlankCheck, OpChipErase}) {
    rows.push_back({"flash stuck busy",
                    Fault::StuckBusy,
                    kBoth,
                    Lz740,
                    op,
                    true,
                    kBusyNg,
                    {},
                    kUntouchedBlank,
                    false,
                    61000});
  }
  // Reading needs no ready flash: Download reads the chip all the same, after a third
  // wait when it selects the area, and 64 KB of reads.
  rows.push_back({"flash stuck busy",
                  Fault::StuckBusy,
                  kBoth,
                  Lz740,
                  OpDownload,
                  true,
                  {},
                  {},
                  kUntouchedBlank,
                  false,
                  95000});
  // The image file.
  for (uint8_t op : {OpAuto, OpProgram, OpVerify}) {
    rows.push_back({"image file removed",
                    Fault::FileRemoved,
                    kBoth,
                    Rv310,
                    op,
                    true,
                    {"Checking prg file ............ NG."},
                    {},
                    kUntouchedBlank,
                    false,
                    100});
  }
  // A file changed or removed after its check: what was checked is what is programmed and
  // verified, and the run passes.
  rows.push_back({"image file changed after its check",
                  Fault::FileChangedAfterCheck,
                  kBoth,
                  Rv310,
                  OpAuto,
                  true,
                  {},
                  {},
                  kUntouchedImage,
                  false,
                  1200});
  return rows;
}

std::string OpName(uint8_t op) {
  const char* word = OperationWordOf(op);
  return word ? word : "?";
}

class IspFaultTableTest : public SimTest, public ::testing::WithParamInterface<IspPath> {
 protected:
  void SetUp() override {
    // One clock for everything the run waits for: the fixed waits, the event processing
    // and every read of the millisecond counter move it; the simulated chip follows it.
    engine.clock.SetTickCount([this] {
      Advance(pollMs_);
      return static_cast<uint32_t>(now_);
    });
    engine.clock.SetTickWait([this](uint32_t ticks) { Advance(10 * ticks); });
    host.OnProcessEvents = [this] {
      Advance(1);
      if (duringRun_) duringRun_();
    };
  }
  void TearDown() override { bsim_arm_faults(0, 0, 0); }

  void Advance(uint64_t ms) {
    now_ += ms;
    bsim_clock_advance(static_cast<uint32_t>(ms));
  }

  uint32_t BlockSize() const { return engine.sel.BlockSize; }
  uint32_t Offset(At at) const { return at.Blocks * blockSize_ + at.Bytes; }

  // "@B2" in an expected line: the address of the third block on this path; "@B1+20" 20
  // bytes into the second.
  std::string Expand(const std::string& line) const {
    const size_t at = line.find('@');
    if (at == std::string::npos) return line;
    const uint32_t block = static_cast<uint32_t>(line[at + 2] - '0');
    uint32_t address = block * blockSize_;
    size_t end = at + 3;
    if (line.compare(end, 1, "+") == 0) {
      address += static_cast<uint32_t>(std::stoul(line.substr(end + 1)));
      end = line.find('.', end);
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", address);
    return line.substr(0, at) + hex + line.substr(end);
  }

  // The region the row's chip checks look at.
  int Region(int32_t mcu) const {
    if (mcu == Lz740) return BSIM_REGION_SERIAL_FLASH;
    if (mcu == Eeprom) return BSIM_REGION_EEPROM;
    return BSIM_REGION_PROGRAM_FLASH;
  }

  void Prepare(const Row& row) {
    Configure({row.Mcu, row.Mcu == Eeprom ? 1 : 0, GetParam()});
    if (HasFatalFailure()) return;
    engine.st.PrgEnabled = row.Mcu != Eeprom;
    engine.st.OsdEnabled = false;
    engine.st.UsrEnabled = row.Mcu == Eeprom;
    engine.st.IspDetect = row.Detect;
    // The port history decides the path when the mode is applied.
    engine.PortHistory = {GetParam() == IspPath::Usb ? QStringLiteral("USB")
                                                     : QStringLiteral("0x378")};
    session.ApplyMode();
    image_ = Pattern(kImageSize, 0x5A);
    const char area = row.Mcu == Eeprom ? 'D' : 'M';
    UseImage(area, image_);
    imagePath_ = engine.RecentFiles[row.Mcu == Eeprom ? 2 : 0].value(0);
    host.SaveAnswers.clear();
    host.SaveAnswers.push_back(PathOf(QStringLiteral("dump.bin")));
    if (row.ChipHoldsImage) bsim::poke(Region(row.Mcu), 0, image_);
    // The block size of the path, for the places the row names.
    SelectArea(session.Isp(), area);
    blockSize_ = engine.sel.BlockSize;
    duringRun_ = nullptr;
    pollMs_ = 1;

    switch (row.What) {
      case Fault::LibraryMissing:
        session.Usb().SetRoutines(nullptr, nullptr);
        break;
      case Fault::AdapterSilent:
        bsim_set_faults(BSIM_FAULT_ADAPTER_SILENT);
        break;
      case Fault::AdapterGonePartWay:
        bsim_arm_faults(BSIM_FAULT_ADAPTER_SILENT, 3, 0);
        break;
      case Fault::NoAck:
        bsim_set_faults(BSIM_FAULT_TARGET_NO_ACK);
        break;
      case Fault::NoAckMidBlock:
        bsim_arm_faults(BSIM_FAULT_TARGET_NO_ACK, 2, 20);
        break;
      case Fault::StuckBusy:
        bsim_set_faults(BSIM_FAULT_FLASH_STUCK_BUSY);
        pollMs_ = 100;  // a status poll every 100 ms of the simulated clock
        break;
      case Fault::EepromAbsent: {
        BsimConfig c;
        bsim_config_defaults(&c);
        c.target = BSIM_TARGET_NONE;
        c.eeprom = 0;
        bsim_configure(&c);
        break;
      }
      case Fault::FileRemoved:
        EXPECT_TRUE(QFile::remove(imagePath_)) << imagePath_.toStdString();
        break;
      case Fault::FileChangedAfterCheck:
        duringRun_ = [this] {
          if (!host.log.OpenLine().startsWith(QStringLiteral("Erasing"))) return;
          // The checked image is in the working image; the file on disk goes its own way.
          QFile file(imagePath_);
          if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(QByteArray(kImageSize, '\x11'));
          }
        };
        break;
    }
  }

  // Clears the fault (the hardware mended, the file back) and runs Auto: the program must
  // work as before.
  void ExpectNextCommandWorks(const Row& row) {
    bsim_set_faults(0);
    bsim_arm_faults(0, 0, 0);
    duringRun_ = nullptr;
    pollMs_ = 1;
    if (row.What == Fault::EepromAbsent || row.What == Fault::LibraryMissing) {
      Configure({row.Mcu, row.Mcu == Eeprom ? 1 : 0, GetParam()});
    } else {
      bsim_reset();
    }
    UseImage(row.Mcu == Eeprom ? 'D' : 'M', image_);
    ASSERT_TRUE(RunCommand(engine, OpAuto, LogBefore::Reset));
    EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    EXPECT_EQ(bsim::mem(Region(row.Mcu), 0, kImageSize), image_);
  }

  uint64_t now_ = 0;
  uint32_t pollMs_ = 1;
  uint32_t blockSize_ = 128;
  Bytes image_;
  QString imagePath_;
  std::function<void()> duringRun_;
};

TEST_P(IspFaultTableTest, EveryFaultAgainstEveryOperation) {
  const bool usb = GetParam() == IspPath::Usb;
  uint64_t longest = 0;
  std::string longestRow;
  for (const Row& row : Rows()) {
    if (!(row.Paths & (usb ? kUsb : kLpt))) continue;
    const std::string name = std::string(row.Name) + " / " + OpName(row.Op);
    // BURNIX_FAULT_ROW=text runs only the rows whose name holds the text (by hand).
    if (const char* only = std::getenv("BURNIX_FAULT_ROW");
        only && name.find(only) == std::string::npos) {
      continue;
    }
    SCOPED_TRACE(name);
    Prepare(row);
    if (HasFatalFailure()) return;

    const uint64_t start = now_;
    ASSERT_TRUE(RunCommand(engine, row.Op, LogBefore::Reset));
    const uint64_t took = now_ - start;
    std::printf("fault-row %-4s %-45s %7llu ms of %7u ms\n", usb ? "USB" : "LPT", name.c_str(),
                static_cast<unsigned long long>(took), row.BoundMs);
    if (took > longest) {
      longest = took;
      longestRow = name;
    }

    const Strings& wanted = usb && !row.UsbLines.empty() ? row.UsbLines : row.Lines;
    const Strings lines = Lines();
    if (wanted.empty()) {
      EXPECT_FALSE(host.log.IsFailed()) << host.log.Text().toStdString();
    } else {
      Strings expanded;
      for (const std::string& line : wanted) expanded.push_back(Expand(line));
      const auto found = std::search(lines.begin(), lines.end(), expanded.begin(), expanded.end());
      std::string want;
      for (const std::string& line : expanded) want += "\n  " + line;
      EXPECT_NE(found, lines.end()) << "expected, in a row:" << want << "\nin:\n"
                                    << host.log.Text().toStdString();
      EXPECT_TRUE(host.log.IsFailed()) << "the log turns red";
    }
    EXPECT_FALSE(engine.run.Busy());
    EXPECT_LE(took, row.BoundMs) << "every wait ends within its bound";

    // The chip afterwards, and no dump of a failed download left behind.
    const Bytes chip = bsim::mem(Region(row.Mcu), 0, kImageSize);
    for (const Span& span : row.Chip) {
      const uint32_t from = Offset(span.From);
      const uint32_t to = std::min<uint32_t>(Offset(span.To), kImageSize);
      for (uint32_t a = from; a < to; ++a) {
        const uint8_t want = span.What == Holds::Image ? image_[a] : 0xFF;
        if (chip[a] != want) {
          ADD_FAILURE() << "chip byte 0x" << std::hex << a << " is 0x" << int{chip[a]} << ", not 0x"
                        << int{want};
          break;
        }
      }
    }
    if (row.Op == OpDownload && !wanted.empty()) {
      EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("dump.bin")))) << "no half a dump";
    }
    ExpectNextCommandWorks(row);
    if (HasFatalFailure()) return;
  }
  std::printf("fault-table %s longest row: %s, %llu ms\n", usb ? "USB" : "LPT", longestRow.c_str(),
              static_cast<unsigned long long>(longest));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, IspFaultTableTest,
                         ::testing::Values(IspPath::Lpt, IspPath::Usb),
                         [](const ::testing::TestParamInfo<IspPath>& info) {
                           return info.param == IspPath::Usb ? "Usb" : "Lpt";
                         });

}  // namespace
}  // namespace burnix::isptest
