/*
 * Captures what the ISP engine sends to its USB and parallel-port adapters and plays back scripted
 * replies. The link calls plain functions that carry no object, so each recorder type keeps a
 * static pointer to its current instance and the functions reach their queues through it. USB
 * calls become structs with copied bytes, and bus calls become short text events that are later
 * joined or split at stops. The fixture wires both recorders to one engine and picks the link from
 * the engine's current path.
 */
#include "IspFakes.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "core/ChipType.h"
#include "isp/IspOperations.h"

namespace burnix::isptest {

UsbRecorder* UsbRecorder::active = nullptr;
IicRecorder* IicRecorder::active = nullptr;

UsbRecorder::UsbRecorder() {
  active = this;
}

UsbRecorder::~UsbRecorder() {
  // A newer recorder may have taken over the pointer; destroying an older one must not disconnect
  // it.
  if (active == this) active = nullptr;
}

void UsbRecorder::Install(UsbLink& link) {
  engine_ = &link.engine();
  active = this;
  link.SetRoutines(&UsbRecorder::ReadData, &UsbRecorder::WriteData);
}

std::vector<UsbCall> UsbRecorder::Writes() const {
  std::vector<UsbCall> out;
  for (const UsbCall& c : calls) {
    if (c.write) out.push_back(c);
  }
  return out;
}

int UsbRecorder::ReadCount() const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [](const UsbCall& c) { return !c.write; }));
}

int32_t UsbRecorder::WriteData(int32_t command, uint8_t* packet, int32_t length, int32_t timeout) {
  UsbRecorder* self = active;
  if (!self) return 0;
  UsbCall call;
  call.write = true;
  call.command = command;
  call.length = length;
  call.timeout = timeout;
  // The packet must lie inside the engine's transfer buffer, because the offset is a plain pointer
  // difference from its start.
  call.offset = static_cast<size_t>(packet - self->engine_->IspTransferBuffer.data());
  call.bytes.assign(packet, packet + 64);
  // Byte 0 is a count, so 0x80 gives 129 bytes, well past the 64 in `bytes`. The cap stops the
  // copy at the end of the transfer buffer.
  const size_t wide = std::min<size_t>(static_cast<size_t>(packet[0]) + 1,
                                       self->engine_->IspTransferBuffer.size() - call.offset);
  call.wide.assign(packet, packet + wide);
  self->calls.push_back(call);
  return length;
}

int32_t UsbRecorder::ReadData(int32_t command, uint8_t* packet, int32_t length, int32_t timeout) {
  UsbRecorder* self = active;
  if (!self) return 0;
  UsbCall call;
  call.command = command;
  call.length = length;
  call.timeout = timeout;
  call.offset = static_cast<size_t>(packet - self->engine_->IspTransferBuffer.data());
  self->calls.push_back(call);
  // With no answer scripted the adapter answers without changing the buffer, except that
  // the answer to a write (reply control 0x80) reports every byte acknowledged in its
  // byte 1, as the adapters do.
  if (self->answers.empty()) {
    if (call.offset == 0 && packet[1] == 0x80) packet[1] = 0x00;
    return length;
  }
  // Copied before the pop, which destroys the queue's own element.
  const std::vector<uint8_t> answer = self->answers.front();
  self->answers.pop_front();
  // The answer's size, not `length`, sets how much is overwritten and returned: a 10-byte answer
  // leaves byte 10 onwards as it was and returns 10.
  std::copy(answer.begin(), answer.end(), packet);
  return static_cast<int32_t>(answer.size());
}

// Takes at most 64 bytes, since the copy does not grow the vector.
std::vector<uint8_t> Packet(std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> p(64, 0x11);
  std::copy(bytes.begin(), bytes.end(), p.begin());
  return p;
}

namespace {

std::string Hex(uint8_t v) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", v);
  return text;
}

IicRecorder* Active() {
  return IicRecorder::active;
}

void Start() {
  Active()->events.push_back("S");
}
void Stop() {
  Active()->events.push_back("P");
}
// Uses up one scripted acknowledge per byte: with acks {0, 1}, sending B4 then 74 records "B4" and
// "74-".
uint8_t TransByte(uint8_t value) {
  IicRecorder* r = Active();
  uint8_t ack = 0;
  if (!r->acks.empty()) {
    ack = r->acks.front();
    r->acks.pop_front();
  }
  r->events.push_back(Hex(value) + (ack == 0 ? "" : "-"));
  return ack;
}
uint8_t NextIncoming() {
  IicRecorder* r = Active();
  if (r->incoming.empty()) return r->idle;
  const uint8_t b = r->incoming.front();
  r->incoming.pop_front();
  return b;
}
uint8_t RecvByte() {
  Active()->events.push_back("R");
  return NextIncoming();
}
void Ack(uint8_t noAck) {
  Active()->events.push_back(noAck == 0 ? "A0" : "AN");
}
// Draws on the same queue as RecvByte. With one byte 01 queued, a count of 3 yields 01 and then
// `idle` twice.
void GetBytes(uint8_t* buffer, uint16_t count, uint8_t more) {
  Active()->events.push_back("G" + std::to_string(count) + "/" + std::to_string(more));
  for (uint16_t i = 0; i < count; ++i) buffer[i] = NextIncoming();
}
// Records the whole block as one event and leaves `acks` untouched.
void PutBytes(const uint8_t* data, uint16_t count) {
  std::string text = "W[";
  for (uint16_t i = 0; i < count; ++i) text += (i ? " " : "") + Hex(data[i]);
  Active()->events.push_back(text + "]");
}
uint8_t CheckHardware() {
  ++Active()->hardwareChecks;
  return Active()->hardware;
}

// Filled by position, so the order must match the fields of IicBusRoutines.
const IicBusRoutines kRecordingBus{&Start, &Stop,     &TransByte, &RecvByte,
                                   &Ack,   &GetBytes, &PutBytes,  &CheckHardware};

}  // namespace

IicRecorder::IicRecorder() {
  active = this;
}

IicRecorder::~IicRecorder() {
  if (active == this) active = nullptr;
}

const IicBusRoutines& IicRecorder::Routines() {
  return kRecordingBus;
}

std::string IicRecorder::Trace() const {
  std::string out;
  for (const std::string& e : events) out += (out.empty() ? "" : " ") + e;
  return out;
}

// Only "P" closes a group, so a repeated start stays in its transaction. Events S B4 P S B5 give
// "S B4 P" and the unfinished "S B5".
std::vector<std::string> IicRecorder::Transactions() const {
  std::vector<std::string> out;
  std::string current;
  for (const std::string& e : events) {
    current += (current.empty() ? "" : " ") + e;
    if (e == "P") {
      out.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

IspUnitTest::IspUnitTest() {
  usb.Install(usbLink);
  engine.clock.SetTickWait([this](uint32_t n) { tickWaits.push_back(n); });
  // The link is looked up through the lambda rather than fixed here, so a later UseType can switch
  // paths.
  InstallIspOperations(engine.Ops, [this]() -> IspLink& { return link(); });
  UseType(Rv310);
}

IspLink& IspUnitTest::link() {
  if (engine.st.IspPath == IspPath::Usb) return usbLink;
  return lptLink;
}

void IspUnitTest::UseType(int32_t mcu, int32_t flash, IspPath path) {
  engine.st.McuType = mcu;
  engine.st.FlashType = flash;
  engine.st.IspPath = path;
  // Comes last because it works on the state assigned just above.
  ChipTypeLayout(engine.st);
}

std::vector<std::string> IspUnitTest::Lines() const {
  std::vector<std::string> out;
  for (const QString& line : host.log.Lines()) out.push_back(line.toStdString());
  return out;
}

uint32_t IspUnitTest::TotalTicks() const {
  return std::accumulate(tickWaits.begin(), tickWaits.end(), 0u);
}

}  // namespace burnix::isptest
