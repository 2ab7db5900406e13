#include "WriterProtocol.h"

#include <QSerialPort>
#include <algorithm>

#include "SerialLink.h"
#include "WriterLink.h"
#include "core/Engine.h"
#include "core/UserNumber.h"

namespace burnix {
namespace {

// Offset of the block reply's first byte in the transfer buffer; its data bytes follow
// the five leading bytes, from offset 10.
constexpr size_t kBlockReplyOffset = 5;

void PutWord(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

bool SendCommand(WriterLink& link, std::initializer_list<uint8_t> bytes) {
  auto& buffer = link.TransmitBuffer;
  const size_t count = std::min(bytes.size(), buffer.size());
  std::copy_n(bytes.begin(), count, buffer.begin());
  return SerialSend(link, buffer.data(), static_cast<uint16_t>(count));
}

int WaitReply(WriterLink& link, uint16_t timeoutMs) {
  Engine& engine = link.engine();
  engine.host.ProcessEvents();
  const uint32_t start = engine.clock.TickCount();
  const uint32_t deadline = start + timeoutMs;
  int last = 0;
  for (;;) {
    uint32_t now = engine.clock.TickCount();
    if (RingAvailable(link)) {
      last = RingReadByte(link);
    } else {
      const int32_t left = static_cast<int32_t>(deadline - now);
      engine.log.SetProgress(timeoutMs == 0 ? 100 : 100 - left * 100 / timeoutMs);
      if (left > 0) WaitForReceive(link, static_cast<uint32_t>(left));
      now = engine.clock.TickCount();
    }
    if (last == kEsc) break;
    if (static_cast<int32_t>(now - deadline) > 0) break;
  }
  if (last != kEsc) return kNoReply;
  const int letter = RingReadByte(link);
  if (letter < 0) return kReplyCut;
  if (letter != kReplyLetter) engine.log.Write(QStringLiteral("."), false);
  const int status = RingReadByte(link);
  return status < 0 ? kReplyCut : status;
}

int CheckSocket(WriterLink& link, bool show) {
  Engine& engine = link.engine();
  if (show) engine.log.Write(QStringLiteral("Checking socket  ............. "), false);
  // Every run starts with this check: the line gets a fresh chance after a failed send.
  link.LinkFailed = false;
  engine.clock.StartReceiveTimer();
  const int r = SendCommand(link, {kEsc, 'S'}) ? WaitReply(link, kSocketTimeoutMs) : kSendFailed;
  engine.clock.StopReceiveTimer();
  engine.InfoBlockSelected = false;
  if (r < 0) {
    if (show) engine.log.Write(QStringLiteral("NG."), true);
    return 2;
  }
  if (r & 0x10) {
    if (show) engine.log.Write(QStringLiteral("NG!"), true);
    return 1;
  }
  if (show) engine.log.Write(QStringLiteral("OK."), true);
  return 0;
}

bool WriterReadBlock(WriterLink& link, uint16_t address, uint8_t count) {
  Engine& engine = link.engine();
  QSerialPort* port = link.Port;
  if (port == nullptr || engine.st.LinkMode == LinkMode::Isp) return false;
  // Whatever is still queued (the tail of an earlier over-long reply) cannot belong to
  // the reply to a command not yet sent.
  port->clear(QSerialPort::Input);
  port->clearError();
  if (!SendCommand(link, {kEsc, 'R', count, static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address & 0xFF)})) {
    return false;
  }
  const int64_t need = int64_t{count} + 6;
  const int64_t rate = std::max<int64_t>(port->baudRate(), 1);
  const int64_t lineMs = (need * 10 * 1000 + rate - 1) / rate;
  // On the engine's clock, as every other wait of the link.
  const uint32_t limit = static_cast<uint32_t>(1000 + lineMs);
  const uint32_t start = engine.clock.TickCount();

  auto& buffer = engine.IspTransferBuffer;
  const int64_t room = static_cast<int64_t>(buffer.size() - kBlockReplyOffset);
  int64_t collected = 0;
  std::array<char, 512> chunk{};
  while (collected < need) {
    if (port->bytesAvailable() == 0) {
      const uint32_t elapsed = engine.clock.TickCount() - start;
      if (elapsed >= limit) return false;
      if (!port->waitForReadyRead(static_cast<int>(limit - elapsed))) {
        const bool broken =
            port->error() != QSerialPort::NoError && port->error() != QSerialPort::TimeoutError;
        port->clearError();
        if (broken) return false;
      }
      continue;
    }
    const int64_t got = port->read(chunk.data(), static_cast<qint64>(chunk.size()));
    if (got <= 0) continue;
    // Store what fits; the surplus of an over-long reply is read and dropped.
    const int64_t store = std::clamp<int64_t>(room - collected, 0, got);
    std::copy_n(reinterpret_cast<const uint8_t*>(chunk.data()), store,
                buffer.begin() + static_cast<ptrdiff_t>(kBlockReplyOffset + collected));
    collected += got;
  }
  // Every reply of the box begins with the escape byte; bytes that do not (a line full of
  // noise) are no block of the chip and must never pass for one.
  return buffer[kBlockReplyOffset] == kEsc;
}

void InfoBlockSwitch(WriterLink& link, bool on) {
  SendCommand(link, {kEsc, 'I', static_cast<uint8_t>(on ? 0x01 : 0x00)});
  link.engine().InfoBlockSelected = on;
}

std::array<uint8_t, 12> AreaInfoRecord(const Engine& engine, char area) {
  uint16_t signature = 0;
  switch (area) {
    case kAreaPrg:
      signature = engine.st.WriterAutoEncrypt ? 0x684D : 0x484D;  // "hM" / "HM"
      break;
    case kAreaOsd:
      signature = 0x484F;  // "HO"
      break;
    case kAreaUsr:
      signature = 0x4844;  // "HD"
      break;
    default:
      break;
  }
  const WorkingImage& image = engine.image;
  std::array<uint8_t, 12> record{};
  PutWord(&record[0], signature);
  PutWord(&record[2], static_cast<uint16_t>(image.MaxAddress() & 0xFFFF));
  PutWord(&record[4], image.ByteSum());
  PutWord(&record[6], image.ChkSumAll());
  PutWord(&record[8], image.NameCode());
  PutWord(&record[10], image.CRCChkCode());
  return record;
}

int WriteAreaInfo(WriterLink& link, char area) {
  Engine& engine = link.engine();
  uint16_t address = 0;
  switch (area) {
    case kAreaPrg:
    case kAreaOsd:
      InfoBlockSwitch(link, true);
      address = 0x0040;
      break;
    case kAreaUsr:
      InfoBlockSwitch(link, false);
      address = 0x5FC0;
      break;
    default:
      return 0;
  }
  auto& frame = link.TransmitBuffer;
  frame[0] = kEsc;
  frame[1] = 'W';
  frame[2] = 12;
  PutWord(&frame[3], address);
  const auto record = AreaInfoRecord(engine, area);
  std::copy(record.begin(), record.end(), frame.begin() + 5);
  frame[17] = 0x00;
  SerialSend(link, frame.data(), 18);

  if (engine.DebugRevealed) {
    const WorkingImage& image = engine.image;
    engine.log.Write(
        QStringLiteral("ChkSumAll ............ 0x") + HexDigits(image.ChkSumAll(), 4) + '.', true);
    engine.log.Write(
        QStringLiteral("Name Code ............ 0x") + HexDigits(image.NameCode(), 4) + '.', true);
    engine.log.Write(
        QStringLiteral("CRCChkCode ........... 0x") + HexDigits(image.CRCChkCode(), 4) + '.', true);
  }
  if (engine.InfoBlockSelected) InfoBlockSwitch(link, false);
  return 1;
}

}  // namespace burnix
