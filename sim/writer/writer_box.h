// The writer box's command interpreter, apart from the serial line: bytes in, replies
// out. It works on an emulated RV310 whose memories behave like flash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memory.h"

namespace bsim {

struct WriterOptions {
  bool emptySocket = false;  // no MCU in the socket: status bit 0x10, the chip is not reached
  bool silent = false;       // answer nothing at all (a fault, see faultAfter)
  int garbage = 0;           // bytes sent before every status and CRC reply
  int overlong = 0;          // extra bytes after every block reply
  int replyMs = 0;           // delay before every reply (a fault, see faultAfter)
  int eraseMs = 5;           // extra delay of an erase before its reply
  char replyLetter = 'r';    // letter of the status replies
  // Faults of a box that goes wrong part-way. They hold from the command after the first
  // faultAfter commands on (0: from the first command); until then the box answers well.
  int faultAfter = 0;
  int answerGarbage = 0;  // every reply is replaced by this many noise bytes (never 0x1B)
  bool flood = false;     // the box sends noise bytes without pause and answers nothing
  bool hangUp = false;    // the box closes the line (the pseudo-terminal goes away)
  // A byte that does not read the same twice: block reads (ESC 'R') of the address
  // unsteadyAddress of area unsteadyArea ('M', 'O', 'D'; 0: none) give it with flipped bits,
  // unsteadyReads times (UnsteadyByte::kAlways: every time).
  char unsteadyArea = 0;
  uint32_t unsteadyAddress = 0;
  uint32_t unsteadyReads = 0;
};

// Areas of the box, selected by ESC 'M', 'O', 'D'. Area-relative addresses map onto the
// RV310 as follows:
//   PRG: the 64 KB program flash; its info block is the program flash's.
//   OSD: the data flash from 0x0000; its info block is the data flash's.
//   USR: addresses 0x0000..0x1FFF are the data flash at 0x6000..0x7FFF; addresses from
//        0x2000 up reach the data flash directly (the information record at 0x5FC0
//        lands at 0x5FC0, in the USR erase page 0x5E00), nothing above 0x7FFF.
// Erase (ESC 'L'): PRG the program flash with its info block (so also the encryption
// mark), OSD the pages 0x0000..0x5DFF and the data info block, USR the pages
// 0x5E00..0x7FFF. Blank check (ESC 'C') reads the same ranges.
class WriterBox {
 public:
  struct Reply {
    std::vector<uint8_t> bytes;
    int delayMs = 0;
  };

  WriterBox(Rv310Memory& chip, const WriterOptions& options) : chip_(chip), options_(options) {
    unsteady_.set(options.unsteadyArea, options.unsteadyAddress,
                  options.unsteadyArea ? options.unsteadyReads : 0);
  }

  // Takes received bytes; appends the replies they caused, in order.
  void feed(const uint8_t* data, size_t count, std::vector<Reply>& replies);

  bool firmwareMode() const { return firmwareMode_; }
  // The faults of WriterOptions hold now (more than faultAfter commands came in).
  bool faulty() const { return commands_ > options_.faultAfter; }
  bool flooding() const { return options_.flood && faulty(); }
  bool hangingUp() const { return options_.hangUp && faulty(); }
  // Commands carried out so far.
  int commands() const { return commands_; }
  char area() const { return area_; }
  bool infoSelected() const { return info_; }
  // A description of the last command carried out, for the log.
  const std::string& lastCommand() const { return last_; }

  static uint16_t crc16(uint16_t crc, uint8_t byte);

 private:
  void execute(std::vector<Reply>& replies);
  void status(std::vector<Reply>& replies, uint8_t value, int delayMs);
  uint8_t readByte(uint32_t address) const;
  void writeByte(uint32_t address, uint8_t value);
  Memory* mainArray(uint32_t address, uint32_t& at) const;
  void eraseArea();
  bool areaBlank() const;
  std::vector<uint8_t> garbage() const;
  // Queues a reply as the box's faults leave it: dropped when silent or flooding, noise
  // in its place with answerGarbage, delayed by replyMs.
  void answer(std::vector<Reply>& replies, Reply reply) const;
  bool silentNow() const { return (options_.silent || options_.flood) && faulty(); }

  Rv310Memory& chip_;
  WriterOptions options_;
  std::vector<uint8_t> pending_;
  char area_ = 'M';
  bool info_ = false;
  bool firmwareMode_ = false;
  uint8_t rateCode_ = 0;
  std::string last_;
  int commands_ = 0;
  UnsteadyByte unsteady_;
};

}  // namespace bsim
