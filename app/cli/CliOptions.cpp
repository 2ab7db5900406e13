/*
 * Turns a command line into one run of the programmer and an exit status. The arguments are first
 * read into plain options, with every usage error found before a session exists. The stored
 * settings are then loaded, the options are laid over the session's state, and the link is set up
 * for a doctor check, a terminal command or an operation. That order matters, because options
 * applied before the load would be overwritten by the stored values. The log goes to standard
 * output, while boxes, progress and errors go to standard error, and the links are closed before
 * the status is returned.
 */
#include "CliOptions.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>

#include "CliSignals.h"
#include "InstallDriver.h"
#include "ListAdapters.h"
#include "core/ChipType.h"
#include "core/Engine.h"
#include "core/HeadlessHost.h"
#include "core/PortLibrary.h"
#include "core/Runner.h"
#include "core/SettingsStore.h"
#include "core/UserNumber.h"
#include "images/BufferTransfer.h"
#include "session/Doctor.h"
#include "session/DoctorSystem.h"
#include "session/ProgrammerSession.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"

namespace burnix {
namespace {

// The one spelling of the USB entry. PortEntryText folds any letter case to it, because
// ApplyCliOptions compares the first port list entry with it exactly.
const QString kUsb = QStringLiteral("USB");

// Both bounds are inclusive. Text that is no number and a number out of range both come back
// empty, so callers report one "bad value" for either.
std::optional<int32_t> Number(const QString& text, int32_t low, int32_t high) {
  const std::optional<int32_t> v = ParseUserNumber(text);
  if (!v || *v < low || *v > high) return std::nullopt;
  return v;
}

// The loop index is itself the type code, so the result can be stored in McuType as it is. Letter
// case is ignored but spaces are not trimmed.
std::optional<int32_t> McuTypeByName(const QString& text) {
  for (int32_t t = 0; t < kMcuTypeCount; ++t) {
    if (text.compare(QString::fromLatin1(McuListText(t)), Qt::CaseInsensitive) == 0) return t;
  }
  return std::nullopt;
}

std::optional<int32_t> PerformanceByName(const QString& text) {
  // The keys must stay in lower case, since the text is lowered before the lookup and a key with a
  // capital would never match.
  static const std::map<QString, int32_t> names{{QStringLiteral("normal"), Normal},
                                                {QStringLiteral("highest"), Highest},
                                                {QStringLiteral("lowest"), Lowest},
                                                {QStringLiteral("other"), Other}};
  const auto it = names.find(text.toLower());
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The port entry as the window's Enter key turns it into a list entry: "USB", or "0x"
// and the address in at least three hex digits. Empty when the text is not a port.
std::optional<QString> PortEntryText(const QString& text) {
  // The word is tried before the number, with surrounding spaces and letter case ignored.
  if (text.trimmed().toUpper() == kUsb) return kUsb;
  const std::optional<int32_t> address = Number(text, 0, 0xFFFF);
  if (!address) return std::nullopt;
  // Different spellings of one address end as the same list entry: 888 and $378 both become 0x378.
  return HexText(static_cast<uint32_t>(*address), 3);
}

// Makes a result that ends the program. Exit being set is what stops RunCli, so --help comes
// through here too, with kCliOk and the help text as its message. The options stay at their
// defaults.
CliParse Usage(int exit, const QString& message) {
  CliParse p;
  p.Exit = exit;
  p.Message = message;
  return p;
}

}  // namespace

QString CliUsage() {
  const QString usage = QStringLiteral(
      "Usage: burnix-cli [options] OPERATION\n"
      "       burnix-cli doctor [link options]\n"
      "       burnix-cli list-adapters\n"
      "       burnix-cli install-driver [--root DIR]\n"
      "\n"
      "Runs one operation of the Burnix flash programmer in ISP mode (or with --writer in\n"
      "single-writer mode), with the settings the window stored; the options below override\n"
      "them for this run only (nothing is saved).\n"
      "\n"
      "OPERATION: auto, erase, program, verify, blank-check, encrypt, chip-erase, wake-up,\n"
      "download;\n"
      "or key or send (below)\n"
      "list-adapters: the I2C adapters (/dev/i2c-N), the CH341A bridges (ch341:BUS-ADDRESS)\n"
      "and the one the USB path would use (BURNIX_I2C_DEVICE names another)\n"
      "doctor: checks the chosen link step by step (the adapter library and the file\n"
      "loaded, the device, the permission and the group to join, the ppdev driver, the\n"
      "serial port, the adapter's answer), each failure with its fix, then scans the bus:\n"
      "every address 0x10 to 0xEE that acknowledges a read probe, named where known\n"
      "(nothing is written). The link options are those below (--port, --mcu, --isp-id,\n"
      "--eeprom-id, --smart-hw, --plain-hw, --direct-access, or --writer with --com and\n"
      "--baud). Exit 0 when the link can be used, 1 when a check failed (the first failure\n"
      "is named last)\n"
      "\n"
      "Options:\n"
      "  --port TEXT         port entry: USB, or the parallel port's address (0x378, $3bc, 888)\n"
      "  --mcu TYPE          RV310, LZ740, LZ520-2 or EEPROM\n"
      "  --flash NAME        memory part as listed for the type, any letter case (\"ST M25P80\")\n"
      "  --prg FILE          PRG image (Intel HEX or binary); ticks PRG\n"
      "  --osd FILE          OSD image; ticks OSD\n"
      "  --usr FILE          USR image; ticks USR\n"
      "                      (with any of these three, areas without a file stay unticked)\n"
      "  --prg-bank N        PRG start address: bank N (0x0N,0000)\n"
      "  --osd-bank N        OSD start address: bank N\n"
      "  --isp-id ID         target's ISP ID, 0x00 to 0x7F (address byte ID*2)\n"
      "  --eeprom-id ID      EEPROM ID, the address byte up to 0xAE\n"
      "  --clock N           IIC clock setting, 0 (slowest) to 300 (fastest)\n"
      "  --prog-delay N      program delay after each byte, 0 to 300\n"
      "  --performance L     target speed: normal, highest, lowest or other\n"
      "  --auto-encrypt      Auto ends by encrypting the chip\n"
      "  --no-detect         skip the adapter and target checks (the detect flag up);\n"
      "                      Auto then writes no trademark block\n"
      "  --smart-hw          parallel adapter with the smart wiring\n"
      "  --plain-hw          parallel adapter with the plain wiring\n"
      "  --direct-access     in-process port access instead of the port driver\n"
      "  --buffer128         USB adapter with the 128-byte buffer\n"
      "  --merge ADDR        merge the OSD file into the PRG image from ADDR\n"
      "\n"
      "download reads the chip's areas into files (both modes):\n"
      "  --save-prg FILE     read the PRG area into FILE; ticks PRG\n"
      "  --save-osd FILE     read the OSD area into FILE; ticks OSD\n"
      "  --save-usr FILE     read the USR area into FILE; ticks USR\n"
      "  --force             replace output files that exist (otherwise refused, exit 2)\n"
      "  --read-twice        read every area twice and save it only when both reads agree\n"
      "                      (a block read differently is read a third time; one that never\n"
      "                      reads the same twice fails the area, no file); the log gives\n"
      "                      each saved file's SHA-256 (the window's Config menu keeps this\n"
      "                      as a setting, which burnix-cli also follows)\n"
      "  (--prg, --osd and --usr do not go with download: no image file is overwritten)\n"
      "\n"
      "Single-writer mode (the WR310 writer box on a serial port, RV310 only; operations\n"
      "auto, erase, program, verify, blank-check, encrypt, download):\n"
      "  --writer            single-writer mode; the port is opened for the run only\n"
      "  --com N             serial port COM1 to COM3 (default: the stored choice)\n"
      "  --baud RATE         2400, 4800, 9600, 14400, 19200, 38400 (default), 56000, 57600\n"
      "                      or 115200\n"
      "  --make-master       make a master chip (Auto marks the PRG record instead of\n"
      "                      encrypting)\n"
      "  --auto-encrypt and --no-detect work in this mode as well; the ISP adapter options\n"
      "  (--port to --buffer128 above) do not.\n"
      "  --help              this text\n"
      "\n"
      "Numbers: decimal, or hexadecimal after $, x or 0x.\n"
      "The message log goes to standard output; progress to standard error when it is a\n"
      "terminal; message boxes become lines on standard error and take their default answer.\n"
      "\n"
      "Exit status: 0 the run finished and nothing failed; 1 a check or a step failed;\n"
      "2 usage error (unknown option, bad value, image file not found).\n"
      "\n"
      "install-driver (as root) sets the machine up for the adapters: the groups lp,\n"
      "dialout and i2c (created when missing), the device rule (parallel ports to group lp,\n"
      "USB serial adapters to dialout, I2C adapters to i2c), the kernel modules ppdev and\n"
      "i2c-dev loaded now and at every start; see burnix-cli install-driver --help.\n");
  // The terminal commands and the output options bring their own help text, next to the code that
  // parses them, so a new option there needs no change here.
  return usage + TerminalCommandsUsage() + OutputOptionsUsage();
}

// Works in two passes: the loop reads each argument by itself, then the checks after it look at
// combinations, so the order of options on the command line does not matter to those checks. The
// first problem found ends the parse.
CliParse ParseCliArguments(const QStringList& args) {
  CliParse parse;
  CliOptions& o = parse.Options;
  // Kept apart from o.Operation, whose default of 0 could not tell "none given" from a code. It is
  // copied over only at the very end.
  std::optional<uint8_t> operation;
  for (int i = 0; i < args.size(); ++i) {
    QString arg = args[i];
    QString inlineValue;
    bool hasInline = false;
    // Only a double dash marks an option. A word with a single dash is handled as an operation
    // word and normally ends as "unknown operation".
    if (arg.startsWith(QStringLiteral("--"))) {
      // Splits at the first equals sign, so later ones stay in the value: --prg=a=b.bin gives
      // --prg and a=b.bin. An empty value after the sign still counts as given.
      const int eq = arg.indexOf(QLatin1Char('='));
      if (eq > 0) {
        inlineValue = arg.mid(eq + 1);
        arg = arg.left(eq);
        hasInline = true;
      }
    } else {
      // Once a terminal command has been named, "doctor" is no longer special and goes to
      // TakeTerminalWord like any other word.
      if (arg == QLatin1String("doctor") && o.Terminal.Command == TerminalCommand::None) {
        if (o.Doctor || operation) {
          return Usage(kCliUsage, QStringLiteral("only one operation at a time"));
        }
        o.Doctor = true;
        continue;
      }
      // Three outcomes: no value means the word is not for a terminal command and the operation
      // table is tried, an empty text means it was taken, and any other text is the error to show.
      if (const std::optional<QString> taken = TakeTerminalWord(o.Terminal, arg)) {
        if (!taken->isEmpty()) return Usage(kCliUsage, *taken);
        continue;
      }
      bool found = false;
      // The loop does not stop at a match, so the words in the table must be unique. A word listed
      // twice would be reported as a second operation.
      for (const OperationWordEntry& op : kOperationWords) {
        if (arg == QLatin1String(op.Word)) {
          if (operation) return Usage(kCliUsage, QStringLiteral("only one operation at a time"));
          operation = op.Code;
          found = true;
        }
      }
      if (!found) return Usage(kCliUsage, QStringLiteral("unknown operation \"%1\"").arg(arg));
      continue;
    }

    // The value of an option that takes one.
    QString value;
    // An inline value comes first. Otherwise the next argument is consumed by moving the loop's
    // own index, whatever it looks like, so this must run at most once per option.
    auto takeValue = [&]() -> bool {
      if (hasInline) {
        value = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      value = args[++i];
      return true;
    };
    // Gives back an error only when a value was attached, as in --force=yes, so each caller can
    // return it in one line. Otherwise the field is set and the result is empty.
    auto flag = [&](bool& field) -> std::optional<CliParse> {
      if (hasInline) return Usage(kCliUsage, arg + QStringLiteral(" takes no value"));
      field = true;
      return std::nullopt;
    };
    // Reads arg and value by reference at the time of the call, so the message shows the option
    // without its "=value" part and the value actually taken.
    auto bad = [&]() {
      return Usage(kCliUsage, QStringLiteral("bad value for %1: \"%2\"").arg(arg, value));
    };

    // Has to name every option below that reads value. One left out would see an empty value, and
    // its real value would be read as an operation word on the next turn.
    static const QStringList withValue{
        QStringLiteral("--port"),        QStringLiteral("--mcu"),
        QStringLiteral("--flash"),       QStringLiteral("--prg"),
        QStringLiteral("--osd"),         QStringLiteral("--usr"),
        QStringLiteral("--prg-bank"),    QStringLiteral("--osd-bank"),
        QStringLiteral("--isp-id"),      QStringLiteral("--eeprom-id"),
        QStringLiteral("--clock"),       QStringLiteral("--prog-delay"),
        QStringLiteral("--performance"), QStringLiteral("--merge"),
        QStringLiteral("--com"),         QStringLiteral("--baud"),
        QStringLiteral("--save-prg"),    QStringLiteral("--save-osd"),
        QStringLiteral("--save-usr")};
    // The order of the test matters: takeValue moves the index, so it may run only once the option
    // is known to take a value.
    if ((withValue.contains(arg) || TerminalOptionTakesValue(arg) || OutputOptionTakesValue(arg)) &&
        !takeValue()) {
      return Usage(kCliUsage, arg + QStringLiteral(" needs a value"));
    }

    if (arg == QLatin1String("--help")) {
      // Does not return yet. The remaining arguments are still read, so an unknown option before
      // or after --help gives the usage error instead of the help.
      o.Help = true;
    } else if (arg == QLatin1String("--port")) {
      o.Port = PortEntryText(value);
      if (!o.Port) return bad();
    } else if (arg == QLatin1String("--mcu")) {
      o.McuType = McuTypeByName(value);
      if (!o.McuType) return bad();
    } else if (arg == QLatin1String("--flash")) {
      // Only emptiness is checked here. The list of parts depends on the type, which may come from
      // a later --mcu or from the stored settings, so ApplyCliOptions looks the name up.
      if (value.trimmed().isEmpty()) return bad();
      o.FlashName = value.trimmed();
    } else if (arg == QLatin1String("--prg") || arg == QLatin1String("--osd") ||
               arg == QLatin1String("--usr")) {
      // The positions 0 PRG, 1 OSD and 2 USR are shared by Files, SaveFiles and the recent file
      // lists. ApplyCliOptions relies on them.
      const int area = arg == QLatin1String("--prg") ? 0 : arg == QLatin1String("--osd") ? 1 : 2;
      const QFileInfo file(value);
      // A directory fails this test as well as a missing path.
      if (!file.isFile()) {
        return Usage(kCliUsage, QStringLiteral("image file not found: %1").arg(value));
      }
      o.Files[static_cast<size_t>(area)] = file.absoluteFilePath();
    } else if (arg == QLatin1String("--save-prg") || arg == QLatin1String("--save-osd") ||
               arg == QLatin1String("--save-usr")) {
      const int area = arg == QLatin1String("--save-prg")   ? 0
                       : arg == QLatin1String("--save-osd") ? 1
                                                            : 2;
      if (value.trimmed().isEmpty() || QFileInfo(value).isDir()) return bad();
      // The name as the download writes it: a name without extension gains .osd for OSD,
      // .bin otherwise.
      const QString written =
          WithDefaultExtension(value, area == 1 ? QStringLiteral("osd") : QStringLiteral("bin"));
      // Storing the final name lets the later checks see the real file. "dump" for both PRG and
      // USR becomes dump.bin twice and is refused as one file, while "dump" for OSD becomes
      // dump.osd and does not clash.
      o.SaveFiles[static_cast<size_t>(area)] = QFileInfo(written).absoluteFilePath();
    } else if (arg == QLatin1String("--force")) {
      if (auto e = flag(o.Force)) return *e;
    } else if (arg == QLatin1String("--read-twice")) {
      if (auto e = flag(o.ReadTwice)) return *e;
    } else if (arg == QLatin1String("--prg-bank") || arg == QLatin1String("--osd-bank")) {
      // A coarse limit only. How many banks there really are depends on the memory part, so
      // ApplyCliOptions checks again once the part is known.
      const std::optional<int32_t> bank = Number(value, 0, 255);
      if (!bank) return bad();
      (arg == QLatin1String("--prg-bank") ? o.PrgBank : o.OsdBank) = *bank;
    } else if (arg == QLatin1String("--isp-id")) {
      // The limit of 0x7F keeps the ID in seven bits, so the later shift to an address byte still
      // fits in eight.
      const std::optional<int32_t> id = Number(value, 0, 0x7F);
      if (!id) return bad();
      o.IspId = static_cast<uint8_t>(*id);
    } else if (arg == QLatin1String("--eeprom-id")) {
      const std::optional<int32_t> id = Number(value, 0, 0xAE);
      if (!id) return bad();
      o.EepromId = static_cast<uint8_t>(*id);
    } else if (arg == QLatin1String("--clock")) {
      o.Clock = Number(value, 0, 300);
      if (!o.Clock) return bad();
    } else if (arg == QLatin1String("--prog-delay")) {
      o.ProgDelay = Number(value, 0, 300);
      if (!o.ProgDelay) return bad();
    } else if (arg == QLatin1String("--performance")) {
      o.Performance = PerformanceByName(value);
      if (!o.Performance) return bad();
    } else if (arg == QLatin1String("--merge")) {
      const std::optional<int32_t> address = ParseUserNumber(value);
      if (!address) return bad();
      o.MergeAddress = static_cast<uint32_t>(*address);
    } else if (arg == QLatin1String("--auto-encrypt")) {
      if (auto e = flag(o.AutoEncrypt)) return *e;
    } else if (arg == QLatin1String("--no-detect")) {
      if (auto e = flag(o.NoDetect)) return *e;
    } else if (arg == QLatin1String("--smart-hw") || arg == QLatin1String("--plain-hw")) {
      // A throwaway target: flag is called only to refuse an attached value. The setting itself
      // has three states, where unset keeps the stored wiring, and the later of the two options
      // wins.
      bool set = false;
      if (auto e = flag(set)) return *e;
      o.SmartHW = arg == QLatin1String("--smart-hw");
    } else if (arg == QLatin1String("--direct-access")) {
      if (auto e = flag(o.DirectAccess)) return *e;
    } else if (arg == QLatin1String("--buffer128")) {
      if (auto e = flag(o.Buffer128)) return *e;
    } else if (arg == QLatin1String("--writer")) {
      if (auto e = flag(o.Writer)) return *e;
    } else if (arg == QLatin1String("--com")) {
      o.Com = Number(value, 1, 3);
      if (!o.Com) return bad();
    } else if (arg == QLatin1String("--baud")) {
      const std::optional<int32_t> rate = Number(value, 1, 0x7FFFFFFF);
      // What is kept is the position in the table, not the rate. A number that did not parse skips
      // the loop, and a rate the table lacks matches nothing.
      for (size_t i = 0; rate && i < kBaudTable.size(); ++i) {
        if (kBaudTable[i].Rate == *rate) o.BaudIndex = static_cast<int32_t>(i);
      }
      if (!o.BaudIndex) return bad();
    } else if (arg == QLatin1String("--make-master")) {
      if (auto e = flag(o.MakeMaster)) return *e;
    } else if (const std::optional<QString> taken =
                   TakeTerminalOption(o.Terminal, arg, value, hasInline)) {
      // Same convention as for words: an option the terminal commands do not know falls through to
      // the output options, and only one that neither knows is reported as unknown.
      if (!taken->isEmpty()) return Usage(kCliUsage, *taken);
    } else if (const std::optional<QString> output =
                   TakeOutputOption(o.Output, arg, value, hasInline)) {
      if (!output->isEmpty()) return Usage(kCliUsage, *output);
    } else {
      return Usage(kCliUsage, QStringLiteral("unknown option %1").arg(arg));
    }
  }
  // Tested before the check for a missing operation, so --help works alone.
  if (o.Help) return Usage(kCliOk, CliUsage());
  const bool terminal = o.Terminal.Command != TerminalCommand::None;
  if (!operation && !terminal && !o.Doctor) {
    return Usage(kCliUsage, QStringLiteral("no operation given"));
  }
  // Each mode takes only its own link options.
  const bool ispOnly = o.Port || o.McuType || o.FlashName || o.PrgBank || o.OsdBank || o.IspId ||
                       o.EepromId || o.Clock || o.ProgDelay || o.Performance || o.SmartHW ||
                       o.DirectAccess || o.Buffer128;
  // The optional fields count by being present, not by their value, so --isp-id 0 or --plain-hw is
  // refused with --writer too.
  if (o.Writer && ispOnly) {
    return Usage(kCliUsage, QStringLiteral("the ISP adapter options do not go with --writer"));
  }
  if (!o.Writer && (o.Com || o.BaudIndex || o.MakeMaster)) {
    return Usage(kCliUsage, QStringLiteral("--com, --baud and --make-master need --writer"));
  }
  if (o.Doctor) {
    // Catches "doctor auto". The loop itself sees only the other order, "auto doctor", because an
    // operation word does not look at the doctor flag.
    if (operation || terminal)
      return Usage(kCliUsage, QStringLiteral("only one operation at a time"));
    const bool anyImage = o.Files[0] || o.Files[1] || o.Files[2] || o.SaveFiles[0] ||
                          o.SaveFiles[1] || o.SaveFiles[2];
    if (anyImage || o.Force || o.MergeAddress || o.AutoEncrypt || o.MakeMaster || o.NoDetect ||
        o.Output.Any()) {
      return Usage(kCliUsage, QStringLiteral("doctor takes the link options only"));
    }
    // Returns before the checks below, which would read an operation that doctor does not have.
    return parse;
  }
  // Called for ordinary operations too, so it can refuse options or an operation that do not go
  // together. An empty text means no objection.
  if (const QString problem = CheckTerminalCommand(o, operation.has_value()); !problem.isEmpty()) {
    return Usage(kCliUsage, problem);
  }
  if (terminal && o.Output.Any()) {
    return Usage(kCliUsage, QStringLiteral("--report, --quiet and --log go with an operation"));
  }
  // A terminal command may have no operation, so it must leave before the first *operation. Past
  // this point one is certain, since doctor and terminal runs have returned and a missing
  // operation was refused above.
  if (terminal) return parse;
  if (o.Writer && (*operation == OpChipErase || *operation == OpWakeUp)) {
    return Usage(kCliUsage, QStringLiteral("chip-erase and wake-up have no single-writer form"));
  }
  const bool anySave = o.SaveFiles[0] || o.SaveFiles[1] || o.SaveFiles[2];
  if (*operation == OpDownload) {
    if (o.Files[0] || o.Files[1] || o.Files[2]) {
      return Usage(kCliUsage,
                   QStringLiteral("--prg, --osd and --usr do not go with download; name the "
                                  "output files with --save-prg, --save-osd and --save-usr"));
    }
    if (!anySave) {
      return Usage(kCliUsage,
                   QStringLiteral("download needs --save-prg, --save-osd or --save-usr"));
    }
    // Compares each pair once. An area without a file is skipped, and a set name never equals an
    // unset one.
    for (size_t a = 0; a < o.SaveFiles.size(); ++a) {
      for (size_t b = a + 1; b < o.SaveFiles.size(); ++b) {
        if (o.SaveFiles[a] && o.SaveFiles[a] == o.SaveFiles[b]) {
          return Usage(kCliUsage,
                       QStringLiteral("two areas saved into one file: %1").arg(*o.SaveFiles[a]));
        }
      }
    }
    // Refused before the chip is touched: a dump never replaces a file unasked.
    for (const auto& file : o.SaveFiles) {
      if (file && QFileInfo::exists(*file) && !o.Force) {
        return Usage(kCliUsage,
                     QStringLiteral("output file exists: %1 (--force replaces it)").arg(*file));
      }
    }
  } else if (anySave || o.Force || o.ReadTwice) {
    return Usage(kCliUsage, QStringLiteral("--save-prg, --save-osd, --save-usr, --force and "
                                           "--read-twice go with download only"));
  }
  // Reached by ordinary operations only. Doctor and terminal runs leave the field at 0, so it must
  // not be read for them.
  o.Operation = *operation;
  return parse;
}

// Goes from the wide choice to the narrow one: the type, then the part within that type's list,
// then the banks that part offers. Moving a step up would check it against the stored choice
// instead of the new one. On false the state may already be partly changed, so the caller must not
// run with it.
bool ApplyCliOptions(ProgrammerSession& session, const CliOptions& o, QString* error) {
  Engine& engine = session.engine();
  ProgrammerState& st = engine.st;
  // Returns false so that callers can store the reason and leave in one statement. The error
  // pointer may be null.
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    return false;
  };
  // The mode comes from the command line alone: whatever was stored, it is ISP unless --writer
  // changes it further down.
  st.LinkMode = LinkMode::Isp;

  // Has to come before the first port list entry is read near the end, which settles the path and
  // the base address.
  if (o.Port) session.RememberPort(*o.Port);
  if (o.McuType) st.McuType = *o.McuType;
  // A stored type can be out of range. It is put right before it is used to pick the memory list
  // and the type's name.
  if (st.McuType < 0 || st.McuType >= kMcuTypeCount) st.McuType = Rv310;
  if (o.FlashName) {
    const auto parts = MemoryListOf(st.McuType);
    int32_t found = -1;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (o.FlashName->compare(QString::fromLatin1(parts[i].Name), Qt::CaseInsensitive) == 0) {
        found = static_cast<int32_t>(i);
      }
    }
    if (found < 0) {
      return fail(QStringLiteral("memory part \"%1\" is not offered for %2")
                      .arg(*o.FlashName, QString::fromLatin1(McuListText(st.McuType))));
    }
    // A position in this type's own list, so the number means nothing under another type.
    st.FlashType = found;
  }

  // A download takes exactly the areas it saves.
  if (o.SaveFiles[0] || o.SaveFiles[1] || o.SaveFiles[2]) {
    // All three flags are set, not only the ones asked for: --save-osd alone ticks OSD and unticks
    // PRG and USR, whatever was stored.
    st.PrgEnabled = o.SaveFiles[0].has_value();
    st.OsdEnabled = o.SaveFiles[1].has_value();
    st.UsrEnabled = o.SaveFiles[2].has_value();
  }
  const bool anyFile = o.Files[0] || o.Files[1] || o.Files[2];
  if (anyFile) {
    st.PrgEnabled = o.Files[0].has_value();
    st.OsdEnabled = o.Files[1].has_value();
    st.UsrEnabled = o.Files[2].has_value();
    for (size_t area = 0; area < o.Files.size(); ++area) {
      if (!o.Files[area]) continue;
      QStringList& recent = engine.RecentFiles[area];
      // Removing first keeps the list free of duplicates when a file already known moves to the
      // front.
      recent.removeAll(*o.Files[area]);
      recent.prepend(*o.Files[area]);
    }
  }

  // Banks are checked against the address lists the chosen part offers.
  if (o.PrgBank || o.OsdBank) {
    // ChipTypeLayout is called further down just for what it does to the state it is given, so
    // here it gets a copy. The real state changes only after both banks have passed.
    ProgrammerState probe = st;
    if (o.PrgBank) probe.PrgBank = *o.PrgBank;
    if (o.OsdBank) probe.OsdBank = *o.OsdBank;
    const ChipTypeView view = ChipTypeLayout(probe);
    const QString part = view.FlashNames.value(view.FlashSelected);
    // Banks count from 0, so a part with four addresses accepts 0 to 3 and refuses 4.
    if (o.PrgBank && *o.PrgBank >= view.Areas[0].Addresses.size()) {
      return fail(QStringLiteral("PRG bank %1 is not offered by %2").arg(*o.PrgBank).arg(part));
    }
    if (o.OsdBank && *o.OsdBank >= view.Areas[1].Addresses.size()) {
      return fail(QStringLiteral("OSD bank %1 is not offered by %2").arg(*o.OsdBank).arg(part));
    }
    if (o.PrgBank) st.PrgBank = *o.PrgBank;
    if (o.OsdBank) st.OsdBank = *o.OsdBank;
  }

  // The ID becomes the address byte, with the lowest bit clear: 0x4A gives 0x94, and the largest,
  // 0x7F, gives 0xFE. The EEPROM ID below is already an address byte and is not shifted.
  if (o.IspId) st.IspAddress = static_cast<uint8_t>(*o.IspId << 1);
  if (o.EepromId) st.EepromAddress = *o.EepromId;
  if (o.Clock) st.ClockSetting = *o.Clock;
  if (o.ProgDelay) st.ProgDelaySetting = *o.ProgDelay;
  if (o.Performance) st.Performance = *o.Performance;
  // Each mode keeps its own encrypt flag, so the option must reach the one that belongs to this
  // run.
  if (o.AutoEncrypt) (o.Writer ? st.WriterAutoEncrypt : st.IspAutoEncrypt) = true;
  // Set ahead of the --writer branch, so it applies to single-writer runs as well, despite the
  // field's name.
  if (o.NoDetect) st.IspDetect = false;
  if (o.SmartHW) st.SmartHW = *o.SmartHW;
  // Plain flags can only switch something on. Leaving one out keeps the stored value and does not
  // turn it off.
  if (o.DirectAccess) st.DirectAccess = true;
  if (o.Buffer128) st.Buffer128 = true;
  if (o.ReadTwice) st.DownloadReadTwice = true;
  if (o.MergeAddress) {
    st.MergePrgOsd = true;
    st.MergeOsdAddress = *o.MergeAddress;
  }

  if (o.Writer) {
    // What switching into single-writer mode settles: the type is RV310 with its one
    // memory; the port and the rate box for this run.
    st.LinkMode = LinkMode::SingleWriter;
    st.McuType = Rv310;
    st.FlashType = 0;
    if (o.MakeMaster) st.MakeMaster = true;
    // The option counts from 1 and the index from 0, so COM1 is stored as 0. Without --com the
    // stored port stays.
    if (o.Com) st.SerialPortIndex = *o.Com - 1;
    // Unlike the port, a missing --baud does not keep an earlier choice but takes the default
    // rate.
    session.Writer().BaudBoxIndex = o.BaudIndex.value_or(kDefaultBaudBoxIndex);
    ChipTypeLayout(st);
    return true;
  }

  // What switching into ISP mode settles: the level and clock ranges, the path and the
  // port from the first entry of the port list, the chip type.
  if (st.Performance < Normal || st.Performance > Other) st.Performance = Normal;
  st.ClockSetting = std::clamp(st.ClockSetting, 0, 300);
  // An empty port list is no error: value(0) then gives a default string, which is not the USB
  // entry, so the parallel path is taken with 0x378 as the fallback address.
  const QString first = engine.PortHistory.value(0);
  st.IspPath = first == kUsb ? IspPath::Usb : IspPath::Lpt;
  if (st.IspPath == IspPath::Lpt) {
    st.BasePortAddress = static_cast<uint16_t>(ParseUserNumber(first, 0x378));
  }
  // Comes last, because the layout works from the type and part settled above. Its return value is
  // not needed here.
  ChipTypeLayout(st);
  return true;
}

namespace {

// Flushes after each piece, so the log keeps its place among the lines written to standard error
// even when output goes to a pipe.
void PutOut(const QString& text) {
  QString out = text;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QByteArray bytes = out.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

void PutErr(const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
  std::fflush(stderr);
}

QString BoxLine(const ShownBox& box) {
  QString kind;
  switch (box.Icon) {
    case MsgIcon::Error:
      kind = QStringLiteral("error");
      break;
    case MsgIcon::Warning:
      kind = QStringLiteral("warning");
      break;
    default:
      kind = QStringLiteral("note");
      break;
  }
  QString text = box.Text;
  // The pair goes first. Replacing the lone line feed first would leave carriage returns behind,
  // which move a terminal's cursor back to the start of the line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
      .replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Both texts are filled in by one arg call, so a "%1" inside the box text is printed as it is
  // and not taken for a placeholder.
  QString line = QStringLiteral("burnix-cli: %1: %2").arg(kind, text.trimmed());
  // Only boxes that offer a choice show the answer taken. An error box "No reply" with Abort
  // chosen prints "burnix-cli: error: No reply [Abort]".
  if (box.Buttons == MsgButtons::AbortIgnore) {
    line +=
        box.Answer == MsgAnswer::Ignore ? QStringLiteral(" [Ignore]") : QStringLiteral(" [Abort]");
  } else if (box.Buttons == MsgButtons::OkCancel) {
    line += box.Answer == MsgAnswer::Ok ? QStringLiteral(" [OK]") : QStringLiteral(" [Cancel]");
  }
  return line + QLatin1Char('\n');
}

}  // namespace

int RunCli(int argc, char** argv) {
  // Handled on the raw arguments before the Qt application object is made. Only the first word
  // counts, and words after it are not looked at.
  if (argc > 1 && std::string_view(argv[1]) == "list-adapters") return RunListAdapters();
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  // Branches off before the parser because the command has options of its own, such as --root,
  // which the parser does not list. value(0) also copes with an empty list.
  if (args.value(0) == QLatin1String("install-driver")) return RunInstallDriver(args.mid(1));
  const CliParse parse = ParseCliArguments(args);
  // Tests whether a status is present, not whether it is nonzero: --help sets it to 0 and must
  // still stop here.
  if (parse.Exit) {
    if (*parse.Exit == kCliOk) {
      PutOut(parse.Message);
    } else {
      PutErr(QStringLiteral("burnix-cli: %1\nTry 'burnix-cli --help'.\n").arg(parse.Message));
    }
    return *parse.Exit;
  }

  // Ctrl-C and SIGTERM stop the run as Exit does in the window (CliSignals.h).
  const StopSignals stopSignals;
  // Declared before the session that is built on it, so it is destroyed after it. The signal
  // handlers above outlast both.
  HeadlessHost host;
  ProgrammerSession session(host.log, host);
  Engine& engine = session.engine();
  bool failed = false;
  // With standard error sent to a file or pipe the percentages are dropped, since they redraw one
  // line with carriage returns.
  const bool progressShown = isatty(STDERR_FILENO) != 0;
  // -1 means nothing is on the line, so a hide call with no progress drawn prints nothing.
  int lastPercent = -1;
  host.log.OnText = [](const QString& piece) { PutOut(piece); };
  // Latches: a later call with false does not clear it, so one failed step decides the exit status
  // even if the log recovers.
  host.log.OnColour = [&failed](bool isFailed) { failed = failed || isFailed; };
  host.log.OnProgress = [&](int percent, bool shown) {
    if (!progressShown) return;
    if (!shown) {
      if (lastPercent >= 0) PutErr(QStringLiteral("\r     \r"));
      lastPercent = -1;
    } else if (percent != lastPercent) {
      // Padded to three places, so 7 prints as "  7%" and covers a longer number before it. The
      // widest text, "100%", takes four columns and the five blanks above wipe it.
      PutErr(QStringLiteral("\r%1%").arg(percent, 3));
      lastPercent = percent;
    }
  };
  host.OnMessageBox = [](const ShownBox& box) { PutErr(BoxLine(box)); };
  // The signal handler only notes the signal. The engine is asked to stop from here, in ordinary
  // code, whenever the host processes events.
  host.OnProcessEvents = [&engine] { ForwardStopSignal(engine); };
  RunRecorder record(parse.Options.Output, parse.Options.Operation, host, session);
  if (QString problem; !record.Open(&problem)) {
    PutErr(QStringLiteral("burnix-cli: %1\n").arg(problem));
    // Returns directly because the record never opened. Once it is open, a refused option or an
    // operation leaves through record.Finish.
    return kCliUsage;
  }

  if (const auto problem = ProgrammerSession::LibraryVersionProblem(PortLibrary::Version())) {
    QString text = *problem;
    // Folds the text into one line, as for message boxes. The problem is only a warning and the
    // run goes on.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    PutErr(QStringLiteral("burnix-cli: warning: %1\n").arg(text));
  }
  // Read only: burnix-cli never writes the settings (several may run at once).
  session.LoadSettings(ProgrammerSession::SettingsUse::ReadOnly);

  QString error;
  // Must follow the load above, or the stored settings would replace the values given on the
  // command line.
  if (!ApplyCliOptions(session, parse.Options, &error)) {
    PutErr(QStringLiteral("burnix-cli: %1\n").arg(error));
    return record.Finish(kCliUsage);
  }
  if (parse.Options.Doctor) {
    // The check configures the adapter or tries the serial port itself, step by step.
    const std::unique_ptr<DoctorSystem> system = MakeLinuxDoctorSystem();
    const bool usable = CheckConnection(session, *system);
    session.CloseLinks();
    // Needs both a usable link and a log never marked failed. No record.Finish here or for
    // terminal commands, since the parser refuses the output options with them.
    return usable && !failed ? kCliOk : kCliFailed;
  }
  const bool writer = parse.Options.Writer;
  // The serial port is open for this run only; when it does not open, its message box
  // says why and the runner's port check fails the run.
  if (writer) engine.st.AutoOpenSerial = true;
  // The save dialogs of a download take the output files, in the order PRG, OSD, USR.
  for (const auto& file : parse.Options.SaveFiles) {
    // Areas without a file get no entry. ApplyCliOptions has unticked them, so the queued names
    // line up with the areas that are read.
    if (file) host.SaveAnswers.push_back(*file);
  }
  // Comes after the state is complete, as it acts on the mode, port and type chosen above.
  session.ApplyMode();
  if (!writer && parse.Options.ProgDelay) session.ApplyProgramDelay();

  if (parse.Options.Terminal.Command != TerminalCommand::None) {
    const int status = RunTerminalCommand(session, parse.Options.Terminal);
    session.CloseLinks();
    // The command's own status is passed on unchanged, and the failed flag is not consulted.
    return status;
  }

  record.Begin();
  // A signal that came before the run: nothing is started.
  if (StopSignal() == 0) RunCommand(engine, parse.Options.Operation, LogBefore::Reset);
  session.CloseLinks();
  // A signal outranks the log's result: an interrupted run returns 128 plus the signal number, 130
  // for Ctrl-C and 143 for SIGTERM, even when a step had failed.
  if (const int signal = StopSignal()) {
    PutErr(QStringLiteral("burnix-cli: interrupted\n"));
    return record.Finish(StopExitStatus(signal));
  }
  // Two sources are joined: the flag remembers a failure mark that was later cleared, and the log
  // tells its state at the end.
  return record.Finish(failed || host.log.IsFailed() ? kCliFailed : kCliOk);
}

}  // namespace burnix
