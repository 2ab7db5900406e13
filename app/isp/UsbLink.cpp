#include "UsbLink.h"

#include <algorithm>
#include <iterator>

#include "core/Engine.h"

namespace burnix {
namespace {

constexpr size_t kMaxTransactionBytes = 40;
constexpr uint16_t kMaxBlock = 256;

}  // namespace

void UsbLink::SetRoutines(UsbRoutine readData, UsbRoutine writeData) {
  read_ = readData;
  write_ = writeData;
}

QString UsbLink::UnusableStep() const {
  return QStringLiteral("Checking USB adapter");
}

QStringList UsbLink::UnusableLines() const {
  // Then why the port library could not load it, as it said.
  return QStringList{QStringLiteral("The USB adapter library is not loaded,"),
                     QStringLiteral("please check EasyUSB.dll and the cable.")} +
         engine().linkNotes.Lines();
}

uint8_t* UsbLink::Packet() {
  return engine().IspTransferBuffer.data();
}

void UsbLink::ClearPacket() {
  std::fill_n(Packet(), kUsbPacketSize, kUsbFiller);
}

QStringList UsbLink::TransferFailureLines() const {
  // A packet the adapter carried out can still find the target silent.
  if (!failed_) return IspLink::TransferFailureLines();
  // Then why, as the adapter's library said it (unplugged, no longer answering): it says
  // each cause once, when it meets it, and the notes keep it until the adapter answers.
  return QStringList{QStringLiteral("The USB adapter did not carry the"),
                     QStringLiteral("transfer: please check it and its cable.")} +
         engine().linkNotes.Lines();
}

bool UsbLink::SendPacket() {
  if (!write_) return false;
  // The adapter takes a packet it can carry out; 0 (or less) says it could not.
  const bool sent = write_(3, Packet(), static_cast<int32_t>(kUsbPacketSize), -1) > 0;
  if (!sent) failed_ = true;
  return sent;
}

int32_t UsbLink::ReadAnswer(size_t offset) {
  auto& buffer = engine().IspTransferBuffer;
  if (!read_ || offset >= buffer.size()) return 0;
  // An adapter whose transfer failed gives no answer and leaves the buffer as it was.
  const int32_t got = read_(2, buffer.data() + offset, static_cast<int32_t>(kUsbPacketSize), -1);
  if (got <= 0) failed_ = true;
  return got;
}

size_t UsbLink::LayOutWrite(const uint8_t* bytes, size_t count) {
  uint8_t* p = Packet();
  size_t i = 2;
  p[i++] = UsbTokenStart;
  p[i++] = UsbTokenWrite;
  p[i++] = static_cast<uint8_t>(count + 1);
  p[i++] = engine().st.IspAddress;
  for (size_t k = 0; k < count; ++k) p[i++] = bytes[k];
  p[i++] = UsbTokenStop;
  return i;
}

void UsbLink::SendWrite(const uint8_t* bytes, size_t count, bool readAnswer) {
  NoteCommandTaken(false);
  if (!Usable()) return;
  count = std::min(count, kMaxTransactionBytes);
  ClearPacket();
  uint8_t* p = Packet();
  const size_t end = LayOutWrite(bytes, count);
  p[0] = static_cast<uint8_t>(end);
  p[1] = readAnswer ? kUsbReplyRead : kUsbReplyNone;
  const bool sent = SendPacket();
  if (!readAnswer) {
    NoteCommandTaken(sent);
    return;
  }
  // The answer's byte 1 says whether every byte was acknowledged (0).
  const bool answered = ReadAnswer(0) > 0 && sent;
  nacked_ = answered && p[1] != 0x00;
  NoteCommandTaken(answered && !nacked_);
}

void UsbLink::SendWriteRead(const uint8_t* bytes, size_t count, uint8_t k, uint8_t replyCount) {
  if (!Usable()) return;
  count = std::min(count, kMaxTransactionBytes);
  ClearPacket();
  uint8_t* p = Packet();
  size_t i = LayOutWrite(bytes, count);
  p[i++] = UsbTokenStart;
  p[i++] = UsbTokenWrite;
  p[i++] = 0x01;
  p[i++] = static_cast<uint8_t>(engine().st.IspAddress | 1);
  p[i++] = UsbTokenRead;
  p[i++] = k;
  p[i++] = UsbTokenStop;
  p[0] = static_cast<uint8_t>(i);
  p[1] = replyCount;
  SendPacket();
  ReadAnswer(0);
}

uint8_t UsbLink::CheckAdapter() {
  if (!Usable()) return 0xFF;
  ClearPacket();
  uint8_t* p = Packet();
  p[0] = 0x03;
  p[1] = 0x04;
  p[2] = 0x77;
  SendPacket();
  ReadAnswer(0);
  // An adapter answers by changing the first bytes; untouched bytes mean no adapter.
  const bool untouched = p[0] == 0x03 && p[1] == 0x04 && p[2] == 0x77;
  return untouched ? 0xFF : 0x00;
}

bool UsbLink::ProbeTarget() {
  if (!Usable()) return false;
  ClearPacket();
  uint8_t* p = Packet();
  const uint8_t probe[] = {
      0x09,          kUsbReplyProbe, UsbTokenStart,
      UsbTokenWrite, 0x01,           static_cast<uint8_t>(engine().st.IspAddress | 1),
      UsbTokenRead,  0x02,           UsbTokenStop};
  std::copy(std::begin(probe), std::end(probe), p);
  SendPacket();
  ReadAnswer(0);
  return p[1] == 0;
}

ProbeAnswer UsbLink::ReadProbe(uint8_t addressByte) {
  if (!Usable()) return ProbeAnswer::NoAnswer;
  ClearPacket();
  uint8_t* p = Packet();
  const uint8_t probe[] = {0x09,          kUsbReplyProbe, UsbTokenStart,
                           UsbTokenWrite, 0x01,           static_cast<uint8_t>(addressByte | 1),
                           UsbTokenRead,  0x01,           UsbTokenStop};
  std::copy(std::begin(probe), std::end(probe), p);
  const bool sent = SendPacket();
  if (ReadAnswer(0) <= 0 || !sent || p[1] == kUsbReplyProbe) return ProbeAnswer::NoAnswer;
  return p[1] == 0 ? ProbeAnswer::Acknowledged : ProbeAnswer::NotAcknowledged;
}

bool UsbLink::SendBlock(uint16_t a, const uint8_t* data, uint16_t length) {
  if (!Usable()) return false;
  length = std::min(length, kMaxBlock);
  const Engine& e = engine();
  const bool f = (e.st.McuFeatures & FeatBankByte) != 0;
  ClearPacket();
  uint8_t* p = Packet();
  size_t i = 1;
  p[i++] = kUsbReplyRead;
  p[i++] = UsbTokenStart;
  p[i++] = UsbTokenWrite;
  p[i++] = static_cast<uint8_t>(4 + (f ? 1 : 0) + length);
  p[i++] = e.st.IspAddress;
  p[i++] = e.sel.Command;
  if (f) p[i++] = e.sel.BankByte;
  p[i++] = static_cast<uint8_t>(a >> 8);
  p[i++] = static_cast<uint8_t>(a);
  std::copy_n(data, length, p + i);
  i += length;
  p[i] = UsbTokenStop;
  // The block-write packet counts one byte less than it lays out: the stop token is not
  // counted (and with a bank byte and 54 data bytes it falls past the 64 bytes sent).
  p[0] = static_cast<uint8_t>(9 + (f ? 1 : 0) + length);
  const bool sent = SendPacket();
  const bool answered = ReadAnswer(0) > 0 && sent;
  // The answer to a write reports in its byte 1 whether every byte was acknowledged (0):
  // a target that stopped taking bytes loses the block even though the adapter carried it.
  nacked_ = answered && p[1] != 0x00;
  return answered && !nacked_;
}

bool UsbLink::FetchBlock(uint16_t a, uint16_t count, uint8_t dummy) {
  if (!Usable()) return false;
  count = std::min(count, kMaxBlock);
  const Engine& e = engine();
  const bool f = (e.st.McuFeatures & FeatBankByte) != 0;
  ClearPacket();
  uint8_t* p = Packet();
  size_t i = 1;
  p[i++] = static_cast<uint8_t>(count + (f ? 1 : 0));
  p[i++] = UsbTokenStart;
  p[i++] = UsbTokenWrite;
  p[i++] = static_cast<uint8_t>(4 + (f ? 1 : 0));
  p[i++] = e.st.IspAddress;
  p[i++] = e.sel.Command;
  if (f) p[i++] = e.sel.BankByte;
  p[i++] = static_cast<uint8_t>(a >> 8);
  p[i++] = static_cast<uint8_t>(a);
  p[i++] = UsbTokenStop;
  p[i++] = UsbTokenStart;
  p[i++] = UsbTokenWrite;
  p[i++] = 0x01;
  p[i++] = static_cast<uint8_t>(e.st.IspAddress | 1);
  p[i++] = UsbTokenRead;
  p[i++] = static_cast<uint8_t>(count + dummy);
  p[i++] = UsbTokenStop;
  p[0] = static_cast<uint8_t>(i);
  // A read that brought no data back did not read the block.
  const bool sent = SendPacket();
  return ReadAnswer(kBlockDataOffset - dummy) > 0 && sent;
}

void UsbLink::WriteMark(uint16_t address, const uint8_t* bytes, uint16_t count) {
  if (!Usable()) return;
  const Engine& e = engine();
  uint8_t* p = Packet();
  ClearPacket();
  const uint8_t opening[] = {0x09,
                             kUsbReplyRead,
                             UsbTokenStart,
                             UsbTokenWrite,
                             0x04,
                             e.st.IspAddress,
                             static_cast<uint8_t>(e.sel.ChipSelect | 0x32),
                             static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address)};
  std::copy(std::begin(opening), std::end(opening), p);
  SendPacket();
  ReadAnswer(0);
  for (size_t pos = 0; pos < count; pos += 6) {
    const size_t k = std::min<size_t>(6, count - pos);
    ClearPacket();
    p[0] = static_cast<uint8_t>(k + 4);
    p[1] = kUsbReplyRead;
    p[2] = UsbTokenWrite;
    p[3] = static_cast<uint8_t>(k);
    std::copy_n(bytes + pos, k, p + 4);
    SendPacket();
    ReadAnswer(0);
  }
}

IicResult UsbLink::Transaction(const IicScript& script) {
  IicResult result;
  const auto tokens = script.Tokens();
  if (!Usable() || !script.Fits() || tokens.size() + 2 > kUsbPacketSize) return result;
  ClearPacket();
  uint8_t* p = Packet();
  std::copy(tokens.begin(), tokens.end(), p + 2);
  p[0] = static_cast<uint8_t>(tokens.size() + 2);
  const uint16_t reads = script.ReadCount();
  if (script.IsProbe()) {
    p[1] = kUsbReplyProbe;
    // A probe that nobody acknowledged may get no answer at all (a kernel I2C adapter
    // reports it so): that is the probe's answer, not an adapter that gave up.
    const bool gaveUp = failed_;
    const bool sent = SendPacket();
    result.Ran = ReadAnswer(0) > 0 && sent;
    failed_ = gaveUp;
    // The answer's byte 1 is 0 when the address byte was acknowledged.
    result.AddressAcknowledged = result.AllAcknowledged = result.Ran && p[1] == 0;
    return result;
  }
  p[1] = reads > 0 ? static_cast<uint8_t>(reads) : kUsbReplyRead;
  const bool sent = SendPacket();
  result.Ran = ReadAnswer(0) > 0 && sent;
  // A write's answer reports the acknowledges in its byte 1 (0: every byte taken).
  if (reads == 0) result.AllAcknowledged = result.AddressAcknowledged = p[1] == 0;
  return result;
}

}  // namespace burnix
