// burnix-cli: the engine driven from a terminal. Reads the stored settings of the window,
// overrides them for this run only from the command line, and runs one operation through
// the runner with the headless host. Nothing is saved.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>

#include "KeyCommands.h"
#include "RunReport.h"

namespace burnix {

class ProgrammerSession;

// Exit statuses.
constexpr int kCliOk = 0;      // the run finished and the log was never marked failed
constexpr int kCliFailed = 1;  // the log was marked failed (a check or a step failed)
constexpr int kCliUsage = 2;   // unknown option, bad value, missing image file

// What the command line asks for; unset fields keep the stored settings.
struct CliOptions {
  bool Help = false;
  uint8_t Operation = 0;        // OperationCode
  std::optional<QString> Port;  // "USB" or a port address as typed
  std::optional<int32_t> McuType;
  std::optional<QString> FlashName;             // resolved against the type's list when applied
  std::array<std::optional<QString>, 3> Files;  // PRG, OSD, USR (absolute paths)
  // download: the output file of each area (absolute paths), and whether an existing file
  // may be replaced.
  std::array<std::optional<QString>, 3> SaveFiles;
  bool Force = false;
  // download: every area read twice, saved only when both reads agree.
  bool ReadTwice = false;
  std::optional<int32_t> PrgBank;
  std::optional<int32_t> OsdBank;
  std::optional<uint8_t> IspId;     // 7-bit ISP ID
  std::optional<uint8_t> EepromId;  // EEPROM address byte
  std::optional<int32_t> Clock;
  std::optional<int32_t> ProgDelay;
  std::optional<int32_t> Performance;
  bool AutoEncrypt = false;
  bool NoDetect = false;
  std::optional<bool> SmartHW;
  bool DirectAccess = false;
  bool Buffer128 = false;
  std::optional<uint32_t> MergeAddress;
  // Single-writer mode: the writer box on a COM port instead of the ISP adapter.
  bool Writer = false;
  std::optional<int32_t> Com;        // 1 to 3
  std::optional<int32_t> BaudIndex;  // position in the rate table
  bool MakeMaster = false;
  // doctor instead of an operation: the connection check of the chosen link.
  bool Doctor = false;
  // key or send instead of an operation (KeyCommands.h).
  TerminalCommandOptions Terminal;
  // --report, --quiet, --log (RunReport.h).
  CliOutputOptions Output;
};

// The outcome of reading the command line: the options, or an exit status with the text
// to show (the usage text for --help, an error otherwise).
struct CliParse {
  CliOptions Options;
  std::optional<int> Exit;
  QString Message;
};

// Reads the arguments (without the program name).
CliParse ParseCliArguments(const QStringList& args);

// The --help text.
QString CliUsage();

// Applies the options to the state after the stored settings were loaded, then brings the
// state in line as switching into ISP mode does (path and port from the port list, chip
// type, clock range), or with --writer as switching into single-writer mode does (type
// RV310, the COM port and rate). False, with the reason, when a value does not fit the
// chosen type (a memory part not in its list, a bank it does not offer).
bool ApplyCliOptions(ProgrammerSession& session, const CliOptions& options, QString* error);

// The whole program: settings, options, adapter, operation; returns the exit status.
int RunCli(int argc, char** argv);

}  // namespace burnix
