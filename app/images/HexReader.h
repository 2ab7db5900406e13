// The Intel HEX reader: a pure function of the file's text and the 64 KB image.
//
// The text is read one character at a time. A record starts at ':' and ends at a carriage
// return or line feed; characters outside a record are skipped. Inside a record the
// characters go in pairs, each pair giving a byte (two hex digits; any other character
// enters with its own code). The byte sum of all pairs runs over the whole file and is
// never reset: it must be 0 whenever a new record starts and at the end of the text, or
// the record before was damaged.
//
// Record types: 00 and every type not named here are data; 01 ends reading; 02 and 04
// (extended address) are accepted only with a base of 0, since the image holds 64 KB;
// 03 and 05 (start address) are skipped. A record of length 0 ends reading as well. Data
// bytes land on their address when the image byte there is 0xFF; otherwise the caller is
// asked whether to overwrite (Ignore) or to stop (Abort). A data or end record running
// past 0xFFFF is refused whole, so MaxAddress never exceeds 0xFFFF.
//
// No Qt, no I/O: fuzzed and benchmarked as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace burnix {

enum class HexStatus : uint8_t {
  Ok,               // reading ended: end record, record of length 0, or end of the text
  ChecksumError,    // a record's sum was not 0; Address is just past its last stored byte
  DataConflict,     // a data byte met a taken address and the answer was Abort; Address is it
  ExtendedAddress,  // a type 02 or 04 record gave a base other than 0; Address is the record's
  Overrun,          // a data or end record runs past 0xFFFF; Address is the record's
};

struct HexResult {
  HexStatus Status = HexStatus::Ok;
  uint16_t Address = 0;     // see HexStatus
  uint32_t MaxAddress = 0;  // highest address of the accepted data records seen so far
};

// Asked when a data byte is about to land on an address whose image byte is not 0xFF:
// true overwrites the old byte (Ignore), false ends reading with DataConflict (Abort).
using HexConflictAnswer = std::function<bool(uint16_t address)>;

// The value of one hex pair, as Tarvix's Str2Hex gives it: each character is its digit
// value (0-9, A-F, a-f) or its own code, and the pair is first * 16 + second, mod 256.
uint8_t HexPairValue(uint8_t first, uint8_t second);

// Incremental form, for reading a file in pieces. image points to 65,536 bytes.
class IntelHexReader {
 public:
  IntelHexReader(uint8_t* image, HexConflictAnswer onConflict);

  // Reads the next piece of text. Returns false once reading has ended (successfully or
  // not); text fed after that is ignored.
  bool Feed(const uint8_t* text, size_t size);
  // The end of the text: tests the last record's sum, and gives the outcome.
  HexResult Finish();
  bool Ended() const { return ended_; }

 private:
  void End(HexStatus status, uint16_t address);
  bool TakePair(uint8_t value);
  bool TakeDataPair(uint8_t value);

  enum class RecordKind : uint8_t { Data, ExtendedAddress, Skipped };

  uint8_t* image_;
  HexConflictAnswer onConflict_;
  HexResult result_;
  bool ended_ = false;
  bool inRecord_ = false;
  bool pairFirst_ = true;
  uint8_t held_ = 0;
  uint32_t count_ = 0;  // characters of the current record; stops growing past any use
  uint8_t length_ = 0;
  uint16_t address_ = 0;
  uint8_t sum_ = 0;
  RecordKind kind_ = RecordKind::Data;
  uint32_t maxBeforeRecord_ = 0;
  bool overruns_ = false;  // the current record's extent runs past 0xFFFF
  bool baseNonZero_ = false;
};

// Reads a whole text at once.
HexResult ReadIntelHex(std::span<const uint8_t> text, uint8_t* image,
                       const HexConflictAnswer& onConflict);

}  // namespace burnix
