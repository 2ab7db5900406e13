#include "WriterLink.h"

#include <QSerialPort>
#include <vector>

#include "SerialLink.h"
#include "WriterOperations.h"
#include "WriterProtocol.h"
#include "core/Engine.h"

namespace burnix {

WriterLink::WriterLink(Engine& engine) : BlockLink(engine) {}

WriterLink::~WriterLink() {
  // Quietly: the host may already be going away.
  if (Port != nullptr) {
    Port->close();
    delete Port;
    Port = nullptr;
  }
}

void WriterLink::SelectArea(char area) {
  SendCommand(*this, {kEsc, static_cast<uint8_t>(area)});
  InfoBlockSwitch(*this, false);
}

bool WriterLink::WriteBlock(const uint8_t* data, uint16_t address, uint16_t length,
                            uint8_t trailing) {
  // The box confirms no block: only a send that did not get through is known.
  length = std::min<uint16_t>(length, 255);
  const bool head =
      SendCommand(*this, {kEsc, 'W', static_cast<uint8_t>(length),
                          static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
  std::array<uint8_t, 256> body{};
  std::copy_n(data, length, body.begin());
  body[length] = trailing;
  const bool sent = SerialSend(*this, body.data(), static_cast<uint16_t>(length + 1));
  return head && sent;
}

bool WriterLink::ReadBlock(uint16_t address, uint16_t count) {
  // The block reply is read from the port directly, never through the ring.
  engine().clock.StopReceiveTimer();
  readFailed_ =
      !WriterReadBlock(*this, address, static_cast<uint8_t>(std::min<uint16_t>(count, 255)));
  return !readFailed_;
}

bool WriterLink::PrepareRead() {
  if (Port == nullptr) {
    engine().host.MessageBox(MsgIcon::Error, QStringLiteral("COM PORT ERROR!"), QString(),
                             MsgButtons::Ok);
    return false;
  }
  engine().clock.StopReceiveTimer();
  CheckSocket(*this, false);
  return true;
}

bool WriterLink::EraseArea(char area) {
  return !WriterEraseArea(*this, area);
}

void WriterLink::InfoBlock(bool on) {
  InfoBlockSwitch(*this, on);
}

void WriterLink::WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) {
  std::vector<uint8_t> frame;
  frame.reserve(static_cast<size_t>(count) + 6);
  frame.push_back(kEsc);
  frame.push_back('W');
  frame.push_back(static_cast<uint8_t>(count));
  frame.push_back(static_cast<uint8_t>(address >> 8));
  frame.push_back(static_cast<uint8_t>(address));
  frame.insert(frame.end(), bytes, bytes + count);
  frame.push_back(0x00);
  SerialSend(*this, frame.data(), static_cast<uint16_t>(frame.size()));
}

QStringList WriterLink::FailureLines() const {
  if (LinkFailed) return {QStringLiteral("Send failed, please check serial cable!")};
  if (readFailed_) return {QStringLiteral("No reply, please check serial cable!")};
  return {};
}

}  // namespace burnix
