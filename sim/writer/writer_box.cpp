/*
 * Takes the raw byte stream sent to the box, cuts it into escape commands and carries them out on
 * an emulated chip. feed() gathers bytes in pending_ until a command is complete, then execute()
 * runs it. The area letter and the info switch set by earlier commands stay in force and decide
 * which memory later reads, writes, erases and checks touch. Replies pass through answer(), which
 * applies the configured faults before queuing them; sending them and waiting out their delays is
 * left to the caller.
 */
#include "writer_box.h"

#include <cstdio>

namespace bsim {
namespace {

constexpr uint8_t kEsc = 0x1B;

// Bytes a command takes, escape and letter included; 0 for a letter the box does not
// know. The write block's length depends on its count byte and is worked out later.
size_t commandLength(uint8_t letter) {
  switch (letter) {
    case 'D':
    case 'E':
    case 'H':
    case 'L':
    case 'M':
    case 'O':
    case 'P':
    case 'S':
      return 2;
    case 'B':
    case 'C':
    case 'I':
      return 3;
    case 'R':
    case 'W':
      return 5;
    case 'V':
      return 6;
    default:
      return 0;
  }
}

const char kHelp[] =
    "WR310 Single Writer\r\n"
    "1B 4D 1B 4F 1B 44\r\n"
    "1B 45:Erase\r\n"
    "1B 53:check Socket\r\n"
    "1B 56 lH lL hH hL:Verify\r\n"
    "1B 52 NO AH AL\r\n"
    "1B 57 NO AH AL DT DT ck\r\n"
    "1B 48 GET HELP\r\n";

}  // namespace

// Shifts one byte in, high bit first, with polynomial 0x8005 and no bit reflection. Starting from
// 0xFFFF, a single 0xFF byte gives 0xFF00.
uint16_t WriterBox::crc16(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int bit = 0; bit < 8; ++bit)
    crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005)
                         : static_cast<uint16_t>(crc << 1);
  return crc;
}

// A command may be split over several calls, since pending_ keeps the unfinished part; one call
// may also complete several commands and queue their replies in order.
void WriterBox::feed(const uint8_t* data, size_t count, std::vector<Reply>& replies) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = data[i];
    if (pending_.empty()) {
      if (byte == kEsc) pending_.push_back(byte);  // anything else between commands is dropped
      continue;
    }
    pending_.push_back(byte);
    if (pending_.size() == 2 && commandLength(byte) == 0) {
      pending_.clear();
      if (byte == kEsc) pending_.push_back(byte);  // a new command begins here
      continue;
    }
    size_t need = commandLength(pending_[1]);
    // Escape, letter, count and two address bytes make 5, then the data and one closing byte: a
    // count of 2 needs 8 bytes. Until the count byte arrives, the table's 5 keeps the command from
    // ending early.
    if (pending_[1] == 'W' && pending_.size() >= 3) need = 5 + pending_[2] + 1;
    if (pending_.size() < need) continue;
    // In firmware mode commands are still cut out of the stream, but dropped unexecuted.
    if (!firmwareMode_) execute(replies);
    pending_.clear();
    // Bytes after the command that met the hang-up are discarded.
    if (hangingUp()) return;
  }
}

std::vector<uint8_t> WriterBox::garbage() const {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < options_.garbage; ++i) {
    uint8_t value = static_cast<uint8_t>(0x55 + 0x11 * i);
    // The pattern wraps at 256 and reaches 0x1B at i = 102; sent as it is, that byte would look
    // like the start of a reply.
    if (value == kEsc) value = 0x00;
    bytes.push_back(value);
  }
  return bytes;
}

// Without an active fault the reply goes out unchanged, so the extra reply delay also applies only
// while faults hold.
void WriterBox::answer(std::vector<Reply>& replies, Reply reply) const {
  if (!faulty()) {
    replies.push_back(std::move(reply));
    return;
  }
  if (silentNow() || options_.hangUp) return;
  reply.delayMs += options_.replyMs;
  if (options_.answerGarbage > 0) {
    reply.bytes.clear();
    for (int i = 0; i < options_.answerGarbage; ++i) {
      // The remainder is at most 0x5D, so values stay within 0x21 to 0x7E and never hit the escape
      // byte. The first three are 0x21, 0x46 and 0x6B.
      const uint8_t value = static_cast<uint8_t>(0x21 + (i * 37) % 0x5E);  // printable noise
      reply.bytes.push_back(value);
    }
  }
  replies.push_back(std::move(reply));
}

void WriterBox::status(std::vector<Reply>& replies, uint8_t value, int delayMs) {
  Reply reply{garbage(), delayMs};
  reply.bytes.insert(reply.bytes.end(), {kEsc, static_cast<uint8_t>(options_.replyLetter), value});
  answer(replies, std::move(reply));
}

Memory* WriterBox::mainArray(uint32_t address, uint32_t& at) const {
  switch (area_) {
    case 'M':
      at = address;
      return &chip_.program;
    case 'O':
      at = address;
      return &chip_.data;
    default:
      // User data can be addressed from zero or by its place in the data array: 0x0010 and 0x6010
      // both reach 0x6010.
      at = address < 0x2000 ? 0x6000 + address : address;
      return &chip_.data;
  }
}

uint8_t WriterBox::readByte(uint32_t address) const {
  if (options_.emptySocket) return 0xFF;
  if (info_) return (area_ == 'M' ? chip_.programInfo : chip_.dataInfo).get(address);
  uint32_t at = 0;
  Memory* memory = mainArray(address, at);
  // The box reads the chip through its ISP port: an encrypted program flash reads 0x00.
  if (memory == &chip_.program) return chip_.readProgram(at);
  return memory->get(at);
}

void WriterBox::writeByte(uint32_t address, uint8_t value) {
  if (options_.emptySocket) return;
  if (info_) {
    (area_ == 'M' ? chip_.programInfo : chip_.dataInfo).program(address, value);
    return;
  }
  uint32_t at = 0;
  Memory* memory = mainArray(address, at);
  memory->program(at, value);  // out of range: nothing is written
}

// Goes by the area letter alone; the info switch plays no part. The two data areas share one
// array, split at 0x5E00: the lower part ends at 0x5DFF, the upper at 0x7FFF.
void WriterBox::eraseArea() {
  if (options_.emptySocket) return;
  switch (area_) {
    case 'M':
      chip_.eraseProgram();
      break;
    case 'O':
      chip_.data.erase(0x0000, 0x5E00);
      chip_.dataInfo.eraseAll();
      break;
    default:
      chip_.data.erase(0x5E00, 0x2200);
      break;
  }
}

bool WriterBox::areaBlank() const {
  if (options_.emptySocket) return false;
  switch (area_) {
    case 'M':
      // An encrypted program flash reads as 0x00 through the box, so it is not reported blank
      // whatever the array holds.
      return !chip_.encrypted() && chip_.program.blank(0, 0x10000);
    case 'O':
      return chip_.data.blank(0x0000, 0x5E00);
    default:
      return chip_.data.blank(0x5E00, 0x2200);
  }
}

void WriterBox::execute(std::vector<Reply>& replies) {
  ++commands_;
  if (hangingUp()) return;  // the line is going away: this command is lost with it
  const uint8_t letter = pending_[1];
  const uint8_t noMcu = options_.emptySocket ? 0x10 : 0x00;
  char text[96];
  std::snprintf(text, sizeof text, "ESC '%c'", letter);
  last_ = text;
  switch (letter) {
    case 'M':
    case 'O':
    case 'D':
      area_ = static_cast<char>(letter);
      break;
    case 'I':
      info_ = pending_[2] != 0;
      break;
    case 'B':
      rateCode_ = pending_[2];
      break;
    case 'S':
      info_ = false;  // the socket check leaves the box on the main arrays
      status(replies, noMcu, 0);
      break;
    case 'L':
      eraseArea();
      status(replies, noMcu, options_.eraseMs);
      break;
    case 'E':
      if (!options_.emptySocket) chip_.eraseAll();
      status(replies, noMcu, options_.eraseMs);
      break;
    case 'C':
      // An empty socket counts as not blank, so it answers 0x12: both bits set.
      status(replies, static_cast<uint8_t>(noMcu | (areaBlank() ? 0x00 : 0x02)), 0);
      break;
    case 'H':
      answer(replies, Reply{std::vector<uint8_t>(kHelp, kHelp + sizeof kHelp - 1), 0});
      break;
    case 'P':
      firmwareMode_ = true;  // the box waits for an ISP tool: no more commands
      break;
    case 'V': {
      const uint32_t first = (uint32_t{pending_[2]} << 8) | pending_[3];
      const uint32_t last = (uint32_t{pending_[4]} << 8) | pending_[5];
      uint16_t crc = 0xFFFF;
      // Both ends are included. The 32-bit counter lets the loop end when last is 0xFFFF; if first
      // is above last, nothing is read and the CRC stays 0xFFFF.
      for (uint32_t a = first; a <= last; ++a) crc = crc16(crc, readByte(a));
      std::snprintf(text, sizeof text, "ESC 'V' %04X..%04X: CRC %04X", first, last, crc);
      last_ = text;
      Reply reply{garbage(), 0};
      reply.bytes.insert(reply.bytes.end(),
                         {kEsc, static_cast<uint8_t>(options_.replyLetter),
                          static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)});
      answer(replies, std::move(reply));
      break;
    }
    case 'R': {
      const uint32_t count = pending_[2];
      const uint32_t address = (uint32_t{pending_[3]} << 8) | pending_[4];
      // 5 leading bytes (the command echoed), the data, a byte sum of the data.
      Reply reply{{kEsc, 'R', pending_[2], pending_[3], pending_[4]}, 0};
      uint8_t sum = 0;
      for (uint32_t i = 0; i < count; ++i) {
        // Addresses wrap within 16 bits: two bytes from 0xFFFF come from 0xFFFF and 0x0000.
        const uint32_t at = (address + i) & 0xFFFF;
        // A weak cell reads wrong inside the box: the byte sum covers what was read.
        const uint8_t value = info_ ? readByte(at) : unsteady_.read(area_, at, readByte(at));
        reply.bytes.push_back(value);
        sum = static_cast<uint8_t>(sum + value);
      }
      // The sum is modulo 256 and leaves out the echoed header. A count of 0 still gives a 6-byte
      // reply ending in sum 0.
      reply.bytes.push_back(sum);
      for (int i = 0; i < options_.overlong; ++i) reply.bytes.push_back(0xA5);
      answer(replies, std::move(reply));
      break;
    }
    case 'W': {
      const uint32_t count = pending_[2];
      const uint32_t address = (uint32_t{pending_[3]} << 8) | pending_[4];
      // feed() runs this only once all count data bytes are in pending_, which keeps the index in
      // range. No reply is queued for a write.
      for (uint32_t i = 0; i < count; ++i) writeByte((address + i) & 0xFFFF, pending_[5 + i]);
      std::snprintf(text, sizeof text, "ESC 'W' %u bytes at %04X%s (area %c)", count, address,
                    info_ ? " of the info block" : "", area_);
      last_ = text;
      break;
    }
    default:
      break;
  }
}

}  // namespace bsim
