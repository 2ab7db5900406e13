// burnix-cli's key emulation and debug terminal commands:
//
//   burnix-cli [options] key N [N ...]   sends key numbers 0 to 35 to the SlaveB device, in
//                                        order, over the ISP adapter of --port
//   burnix-cli [options] send TEXT       sends the bytes of TEXT (--hex: hex pairs) as the
//                                        debug terminal does: with --writer to the writer
//                                        box, printing what it answers; in ISP mode as
//                                        writer commands on the target, printing what the
//                                        read commands return
//
// The parser of CliOptions.cpp hands these words and options here; RunCli runs the command
// instead of an operation.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace burnix {

class ProgrammerSession;
struct CliOptions;

enum class TerminalCommand { None, Key, Send };

struct TerminalCommandOptions {
  TerminalCommand Command = TerminalCommand::None;
  std::vector<uint8_t> Keys;            // key: the key numbers, in order
  std::optional<QString> Text;          // send: the text
  std::optional<int32_t> SlaveId;       // key: --slave-id, for this run
  std::optional<int32_t> SlaveCommand;  // key: --slave-cmd, for this run
  std::optional<uint32_t> KeyGapMs;     // key: --key-gap (default: the stored SlaveTime)
  bool Hex = false;                     // send: --hex
  std::optional<uint32_t> ListenMs;     // send --writer: --listen (default 500)
};

constexpr uint32_t kDefaultListenMs = 500;

// A word of the command line that is not an option: the command word or one of its
// operands. Nothing when the word is not the terminal commands'; an empty text when it was
// taken; else what is wrong with it.
std::optional<QString> TakeTerminalWord(TerminalCommandOptions& t, const QString& word);
// Whether the option is one of the terminal commands' that take a value.
bool TerminalOptionTakesValue(const QString& option);
// An option: nothing when it is not the terminal commands'; an empty text when it was
// taken; else what is wrong with it. hasInlineValue: the value came as --option=value.
std::optional<QString> TakeTerminalOption(TerminalCommandOptions& t, const QString& option,
                                          const QString& value, bool hasInlineValue);
// The whole command line read: what does not fit together (empty when all is well).
QString CheckTerminalCommand(const CliOptions& o, bool operationGiven);

// The usage text's part for key and send.
QString TerminalCommandsUsage();

// Runs key or send on the session, whose mode is applied; the exit status.
int RunTerminalCommand(ProgrammerSession& session, const TerminalCommandOptions& t);

}  // namespace burnix
