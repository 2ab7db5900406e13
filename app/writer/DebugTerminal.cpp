#include "DebugTerminal.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <algorithm>

#include "SerialLink.h"
#include "WriterLink.h"
#include "core/ChipTable.h"
#include "core/Engine.h"
#include "core/UserNumber.h"

namespace burnix {
namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 0x1B;
constexpr int kListenSliceMs = 10;

int HexValue(QChar ch) {
  const char16_t c = ch.unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

uint8_t CharacterByte(QChar ch) {
  return ch.unicode() < 0x100 ? static_cast<uint8_t>(ch.unicode()) : static_cast<uint8_t>('?');
}

// ---- The reveal ----

RevealStep RevealKey(Engine& e, uint8_t c) {
  if (e.run.Busy() || !e.KeyListening) return RevealStep::Ignored;
  if (c != kEnter) {
    e.KeyHash = NextKeyHash(e.KeyHash, c);
    return RevealStep::Counted;
  }
  // Only the first Enter of the run decides; the summary's log writes process events, so
  // the message log stops listening before they start.
  e.KeyListening = false;
  if (e.KeyHash != e.st.DebugAccessValue) return RevealStep::Refused;
  e.DebugRevealed = true;
  for (const QString& line : DebugCommandSummary()) e.log.Write(line, true);
  return RevealStep::Revealed;
}

QStringList DebugCommandSummary() {
  return {QStringLiteral("1B 4D 1B 4F 1B 44"),  QStringLiteral("1B 45:Erase"),
          QStringLiteral("1B 53:check Socket"), QStringLiteral("1B 56 lH lL hH hL:Verify"),
          QStringLiteral("1B 52 NO AH AL"),     QStringLiteral("1B 57 NO AH AL DT DT ck"),
          QStringLiteral("1B 48 GET HELP")};
}

// ---- The send line ----

SendLineBytes ParseSendLine(const QString& line, bool hex) {
  SendLineBytes out;
  auto put = [&out](uint8_t byte) {
    if (out.Bytes.size() < kTransmitBufferSize) {
      out.Bytes.push_back(byte);
    } else {
      ++out.Dropped;
    }
  };
  if (!hex) {
    for (QChar ch : line) put(CharacterByte(ch));
    return out;
  }
  int high = -1;  // a first digit waiting for its second
  for (QChar ch : line) {
    const int digit = HexValue(ch);
    if (digit < 0) {
      high = -1;
    } else if (high < 0) {
      high = digit;
    } else {
      put(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return out;
}

QString SendLineCutText(size_t dropped) {
  return QStringLiteral("Send line cut to %1 bytes: %2 more not sent.")
      .arg(kTransmitBufferSize)
      .arg(dropped);
}

// ---- Switching, display, clearing ----

void SwitchDebugTerminal(Engine& e, bool on) {
  e.st.DebugTerminal = on;
  e.log.ClearText();
  e.TerminalHex = e.st.HexDisplay;
  if (on) {
    e.clock.StartReceiveTimer();
    e.sel.ChipSelect = 0;
  } else {
    e.clock.StopReceiveTimer();
  }
}

QString TerminalText(std::span<const uint8_t> bytes, bool hex) {
  QString text;
  for (uint8_t b : bytes) {
    if (hex) {
      text += HexDigits(b, 2) + QLatin1Char(' ');
    } else {
      text += QChar(static_cast<char16_t>(b));
    }
  }
  return text;
}

void ShowTerminalBytes(Engine& e, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  if (e.TerminalHex) {
    // One byte after the other, the caret at the end after each.
    for (size_t i = 0; i < bytes.size(); ++i)
      e.log.Write(TerminalText(bytes.subspan(i, 1), true), false);
  } else {
    e.log.Write(TerminalText(bytes, false), false);
  }
  e.host.TerminalBytesShown();
}

bool ClearTerminal(Engine& e) {
  if (e.run.Busy()) return false;
  e.log.ClearText();
  e.log.MarkNormal();
  return true;
}

// ---- Isp mode ----

void IspTerminal::Run(std::span<const uint8_t> bytes, const ReadHandler& onRead) {
  AreaSelection& sel = engine_.sel;
  state_ = 0;
  for (const uint8_t b : bytes) {
    switch (state_) {
      case 0:
        if (b == kEsc) state_ = 1;
        break;
      case 1:
        switch (b) {
          case 'D':
            sel.BaseOffset = 0x6000;
            sel.ChipSelect = 0;
            state_ = 0;
            break;
          case 'M':
            sel.BaseOffset = 0;
            sel.ChipSelect = 1;
            state_ = 0;
            break;
          case 'O':
            sel.BaseOffset = 0;
            sel.ChipSelect = 0;
            state_ = 0;
            break;
          case 'R':
          case 'W':
            reading_ = b == 'R';
            state_ = 2;
            break;
          default:
            break;  // ignored; still after the escape
        }
        break;
      case 2:
        count_ = b;
        state_ = 3;
        break;
      case 3:
        address_ = static_cast<uint16_t>(b << 8);
        state_ = 4;
        break;
      case 4:
        address_ = static_cast<uint16_t>(address_ + b);
        if (reading_) {
          Read(onRead);
          state_ = 0;
        } else {
          BeginWrite();
          state_ = 5;
        }
        break;
      case 5:
        if (count_ > 0) {
          WriteData(b);
          --count_;
        } else {
          // The ck position: it is not sent, it ends the write.
          EndWrite(true);
          state_ = 0;
        }
        break;
      default:
        state_ = 0;
        break;
    }
  }
  // A line that ends inside a write leaves it open: no stop.
  if (writeOpen_) EndWrite(false);
}

void IspTerminal::Read(const ReadHandler& onRead) {
  const ProgrammerState& st = engine_.st;
  // A read addresses the flash a write would: the data command carries the window's chip
  // select (0x33, the program flash, after ESC 'M'), whatever command the last area
  // selection left.
  engine_.sel.Command = static_cast<uint8_t>(engine_.sel.ChipSelect | 0x32);
  // In blocks the link carries (the USB adapter's answer holds fewer bytes than a command
  // may ask for); each block's data lie from kBlockDataOffset of the transfer buffer.
  const uint16_t block =
      std::max<uint16_t>(1, McuRowOf(st.McuType).Blocks.For(link_.Kind(), st.Buffer128));
  std::vector<uint8_t> data;
  data.reserve(count_);
  for (uint16_t done = 0; done < count_;) {
    const uint16_t n = std::min<uint16_t>(block, static_cast<uint16_t>(count_ - done));
    link_.ReadBlock(static_cast<uint16_t>(address_ + done), n);
    const auto* from = engine_.IspTransferBuffer.data() + kBlockDataOffset;
    data.insert(data.end(), from, from + n);
    done = static_cast<uint16_t>(done + n);
  }
  if (onRead) onRead(data);
}

void IspTerminal::BeginWrite() {
  const Engine& e = engine_;
  const auto bus = static_cast<uint16_t>(e.sel.BaseOffset + address_);
  script_ = IicScript{};
  script_.Start().Write({e.st.IspAddress, static_cast<uint8_t>(e.sel.ChipSelect | 0x32),
                         static_cast<uint8_t>(bus >> 8), static_cast<uint8_t>(bus)});
  pending_.clear();
  writeOpen_ = true;
}

void IspTerminal::WriteData(uint8_t byte) {
  pending_.push_back(byte);
  if (pending_.size() < kWriteChunk) return;
  // The rest of the data follows in the same transaction, without a new start.
  script_.Write(pending_.data(), pending_.size());
  link_.Transaction(script_);
  script_ = IicScript{};
  pending_.clear();
}

void IspTerminal::EndWrite(bool stop) {
  if (!pending_.empty()) script_.Write(pending_.data(), pending_.size());
  if (stop) script_.Stop();
  link_.Transaction(script_);
  script_ = IicScript{};
  pending_.clear();
  writeOpen_ = false;
}

// ---- Sending ----

bool WriterDirectWrite(WriterLink& link, std::span<const uint8_t> bytes) {
  QSerialPort* port = link.Port;
  if (port == nullptr) return false;
  const size_t n = std::min(bytes.size(), link.TransmitBuffer.size());
  if (n == 0) return true;
  std::copy_n(bytes.begin(), n, link.TransmitBuffer.begin());
  const qint64 written = port->write(reinterpret_cast<const char*>(link.TransmitBuffer.data()),
                                     static_cast<qint64>(n));
  // Hands the bytes to the system without waiting for the line.
  port->flush();
  return written == static_cast<qint64>(n);
}

bool TerminalSend(Engine& e, WriterLink& writer, BlockLink& isp, const QString& line) {
  if (e.ClearOnFirstSend) {
    e.log.ClearText();
    e.ClearOnFirstSend = false;
  }
  const SendLineBytes parsed = ParseSendLine(line, e.TerminalHex);
  if (parsed.Dropped > 0) e.log.Write(SendLineCutText(parsed.Dropped), true);
  if (e.st.LinkMode == LinkMode::SingleWriter) {
    if (writer.Port == nullptr) {
      e.log.Write(QStringLiteral("Please open com port!!!"), true);
      return false;
    }
    return WriterDirectWrite(writer, parsed.Bytes);
  }
  IspTerminal terminal(e, isp);
  terminal.Run(parsed.Bytes, [&e](std::span<const uint8_t> bytes) { ShowTerminalBytes(e, bytes); });
  return true;
}

std::vector<uint8_t> ListenTerminal(WriterLink& link, uint32_t ms) {
  std::vector<uint8_t> got;
  QSerialPort* port = link.Port;
  if (port == nullptr) return got;
  auto take = [&got, port] {
    const QByteArray bytes = port->readAll();
    got.insert(got.end(), bytes.begin(), bytes.end());
  };
  const QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    const auto slice = std::clamp<qint64>(deadline.remainingTime(), 1, kListenSliceMs);
    port->waitForReadyRead(static_cast<int>(slice));
    port->clearError();
    take();
    link.engine().host.ProcessEvents();
  }
  take();
  return got;
}

// ---- Firmware update ----

QString FirmwareUpdateQuestion() {
  return QStringLiteral(
      "It will make the single writer enter to ISP idle mode,\r\n"
      "then you need to use the isp tool to write the new\r\n"
      "version firmware to update it.");
}

bool FirmwareUpdate(WriterLink& link) {
  Engine& e = link.engine();
  const MsgAnswer answer = e.host.MessageBox(MsgIcon::Warning, FirmwareUpdateQuestion(), QString(),
                                             MsgButtons::OkCancel);
  if (answer != MsgAnswer::Ok) return false;
  const uint8_t command[2] = {kEsc, 'P'};
  return SerialSend(link, command, sizeof command);
}

}  // namespace burnix
