// The Intel HEX reader as a table of small texts.
#include <gtest/gtest.h>

#include <QByteArray>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/PortUtilities.h"
#include "images/HexReader.h"
#include "images/tests/HexText.h"

namespace burnix {
namespace {

using testing::HexData;
using testing::HexRecord;
using testing::kHexEnd;

// Runs the Intel HEX reader over small texts and compares the status, the addresses, the image
// bytes and the conflict questions with expected values. Most checks go through Read, which gives
// the reader a fresh 64 KB image and a callback with a fixed answer, then returns everything
// observable in one Outcome. The table test reduces the image to its non-0xFF bytes with Written
// so that a row lists just the bytes it expects. Later tests drive IntelHexReader directly, to
// show that splitting the input does not matter and that input after the end has no effect.
struct Outcome {
  HexResult Result;
  std::vector<uint8_t> Image;
  std::vector<uint16_t> Asked;  // addresses of the conflict questions
};

// Reads `text` into an image filled with 0xFF (or `fill`), answering conflicts with
// `ignore`.
Outcome Read(const QByteArray& text, bool ignore = false, uint8_t fill = 0xFF) {
  Outcome o;
  // The image has to span all 16-bit addresses before reading starts, because the reader gets just
  // a raw pointer and no size.
  o.Image.assign(65536, fill);
  o.Result = ReadIntelHex(std::span(reinterpret_cast<const uint8_t*>(text.constData()),
                                    static_cast<size_t>(text.size())),
                          o.Image.data(), [&](uint16_t address) {
                            // The question is recorded before it is answered, so an aborted load
                            // still shows the address that stopped it.
                            o.Asked.push_back(address);
                            return ignore;
                          });
  return o;
}

// The image bytes that differ from 0xFF, by address.
std::map<uint32_t, uint8_t> Written(const std::vector<uint8_t>& image) {
  // A stored 0xFF looks the same as an untouched byte here, so a row cannot use this map to prove
  // that 0xFF was written; MaxAddress is what shows the record's extent.
  std::map<uint32_t, uint8_t> out;
  for (uint32_t a = 0; a < image.size(); ++a) {
    if (image[a] != 0xFF) out[a] = image[a];
  }
  return out;
}

// One row: the text, the answer given to conflicts, and the full expected outcome. Bytes and Asked
// are compared as wholes, so an unexpected extra byte or question fails the row too.
struct Case {
  const char* Name;
  QByteArray Text;
  bool Ignore;
  HexStatus Status;
  uint16_t Address;  // checked unless the status is Ok
  uint32_t MaxAddress;
  std::map<uint32_t, uint8_t> Bytes;  // every byte that is not 0xFF afterwards
  std::vector<uint16_t> Asked;
};

TEST(HexReader, Table) {
  // Rows with errors also list the bytes stored before the error, since a failed read does not
  // roll the image back. The truncated text ":0200400007" shows how the values differ: it declares
  // two bytes at 0x0040 but carries one. MaxAddress becomes 0x0040 + 2 - 1 = 0x41 from the
  // declared length, the image receives just 0x07 at 0x40, and the checksum error names 0x0041,
  // the address after the last byte stored.
  const std::vector<Case> cases = {
      {"end record only", kHexEnd, false, HexStatus::Ok, 0, 0, {}, {}},
      {"nothing but text", "no records here\r\n", false, HexStatus::Ok, 0, 0, {}, {}},
      {"empty", "", false, HexStatus::Ok, 0, 0, {}, {}},
      {"one record",
       HexData(0x0010, {0x01, 0x02, 0x03}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       0x12,
       {{0x10, 0x01}, {0x11, 0x02}, {0x12, 0x03}},
       {}},
      {"literal record with lower-case digits",
       ":0300300002337a1e\r\n:00000001ff\r\n",
       false,
       HexStatus::Ok,
       0,
       0x32,
       {{0x30, 0x02}, {0x31, 0x33}, {0x32, 0x7A}},
       {}},
      {"records out of order",
       HexData(0x0100, {0xAA, 0xBB}) + HexData(0x0000, {0x11}) + HexData(0x0080, {0x22}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       0x101,
       {{0x00, 0x11}, {0x80, 0x22}, {0x100, 0xAA}, {0x101, 0xBB}},
       {}},
      {"without end record, last sum correct",
       HexData(0x0000, {0x12, 0x34}),
       false,
       HexStatus::Ok,
       0,
       1,
       {{0, 0x12}, {1, 0x34}},
       {}},
      {"blanks and text outside records are skipped",
       "  header\r\n" + HexData(0x0004, {0x5A}) + "trailer\n" + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       4,
       {{4, 0x5A}},
       {}},
      {"LF line ends", ":0100000041BE\n:00000001FF\n", false, HexStatus::Ok, 0, 0, {{0, 0x41}}, {}},
      {"overlap, Abort",
       HexData(0x0010, {0x01, 0x02}) + HexData(0x0011, {0x03}) + kHexEnd,
       false,
       HexStatus::DataConflict,
       0x0011,
       0x11,
       {{0x10, 0x01}, {0x11, 0x02}},
       {0x0011}},
      {"overlap, Ignore: the later byte wins",
       HexData(0x0010, {0x01, 0x02}) + HexData(0x0011, {0x03, 0x04}) + kHexEnd,
       true,
       HexStatus::Ok,
       0,
       0x12,
       {{0x10, 0x01}, {0x11, 0x03}, {0x12, 0x04}},
       {0x0011}},
      {"a stored 0xFF does not protect its address",
       HexData(0x0020, {0xFF}) + HexData(0x0020, {0x55}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       0x20,
       {{0x20, 0x55}},
       {}},
      {"bad sum reported at the next record, after the stored data",
       HexData(0x0100, {0x01, 0x02, 0x03}, 1) + HexData(0x0200, {0x09}) + kHexEnd,
       false,
       HexStatus::ChecksumError,
       0x0103,
       0x102,
       {{0x100, 0x01}, {0x101, 0x02}, {0x102, 0x03}},
       {}},
      {"bad sum of the last record found at the end of the text",
       HexData(0x0000, {0x01}) + HexData(0x0040, {0x07, 0x08}, -1),
       false,
       HexStatus::ChecksumError,
       0x0042,
       0x41,
       {{0x00, 0x01}, {0x40, 0x07}, {0x41, 0x08}},
       {}},
      {"a truncated last record fails its sum",
       HexData(0x0000, {0x01}) + ":0200400007",
       false,
       HexStatus::ChecksumError,
       0x0041,
       0x41,
       {{0x00, 0x01}, {0x40, 0x07}},
       {}},
      {"type 04 with base 0 changes nothing",
       HexRecord(0x04, 0x0000, {0x00, 0x00}) + HexData(0x0008, {0x42}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       8,
       {{8, 0x42}},
       {}},
      {"type 02 with base 0 changes nothing",
       HexRecord(0x02, 0x0000, {0x00, 0x00}) + HexData(0x0001, {0x43}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       1,
       {{1, 0x43}},
       {}},
      {"type 04 with another base fails, naming the record's address",
       HexData(0x0000, {0x01}) + HexRecord(0x04, 0x0000, {0x00, 0x01}) + HexData(0x0000, {0x02}) +
           kHexEnd,
       false,
       HexStatus::ExtendedAddress,
       0x0000,
       0,
       {{0, 0x01}},
       {}},
      {"type 02 with another base fails",
       HexRecord(0x02, 0x0012, {0x10, 0x00}) + kHexEnd,
       false,
       HexStatus::ExtendedAddress,
       0x0012,
       0,
       {},
       {}},
      {"types 03 and 05 are skipped",
       HexRecord(0x03, 0x0000, {0x00, 0x00, 0x12, 0x34}) +
           HexRecord(0x05, 0x0100, {0x00, 0x00, 0x01, 0x00}) + HexData(0x0002, {0x66}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       2,
       {{2, 0x66}},
       {}},
      {"other types are data",
       HexRecord(0x06, 0x0003, {0x77}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       3,
       {{3, 0x77}},
       {}},
      {"data ending at 0xFFFF",
       HexData(0xFFFE, {0x01, 0x02}) + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       0xFFFF,
       {{0xFFFE, 0x01}, {0xFFFF, 0x02}},
       {}},
      {"data running past 0xFFFF is refused whole",
       HexData(0x0000, {0x09}) + HexData(0xFFFE, {0x01, 0x02, 0x03}) + kHexEnd,
       false,
       HexStatus::Overrun,
       0xFFFE,
       0,
       {{0, 0x09}},
       {}},
      {"end record running past 0xFFFF is refused",
       HexData(0x0000, {0x01}) + HexRecord(0x01, 0xFFFF, {0x00, 0x00}),
       false,
       HexStatus::Overrun,
       0xFFFF,
       0,
       {{0, 0x01}},
       {}},
      {"a record cut after its address never counts past 0xFFFF",
       HexData(0x0000, {0x01}) + ":04FFFD",
       false,
       HexStatus::Ok,
       0,
       0,
       {{0, 0x01}},
       {}},
      {"a record cut after its address counts inside the image",
       HexData(0x0000, {0x01}) + ":04FEFE",
       false,
       HexStatus::Ok,
       0,
       0xFF01,
       {{0, 0x01}},
       {}},
      {"record of length 0 ends reading",
       HexData(0x0000, {0x01}) + ":00000000" + "\r\n" + HexData(0x0010, {0x02}),
       false,
       HexStatus::Ok,
       0,
       0,
       {{0, 0x01}},
       {}},
      {"end record with data ends reading, its extent counted",
       HexRecord(0x01, 0x0020, {0x00, 0x00}) + HexData(0x0000, {0x05}),
       false,
       HexStatus::Ok,
       0,
       0x21,
       {},
       {}},
      {"non-hex characters enter with their own codes",
       // "G0" is 0x70: one data byte 0x70 at 0, sum 01 + 70 + 8F = 0
       ":01000000G08F\r\n" + kHexEnd,
       false,
       HexStatus::Ok,
       0,
       0,
       {{0, 0x70}},
       {}},
      {"a colon inside a record starts a new one",
       ":0101" + HexData(0x0005, {0x31}) + kHexEnd,
       false,
       HexStatus::ChecksumError,
       0x0100,
       0,
       {},
       {}},
  };
  for (const Case& c : cases) {
    // Puts the row's name into failure messages; the checks below share the same source lines for
    // the whole table.
    SCOPED_TRACE(c.Name);
    const Outcome o = Read(c.Text, c.Ignore);
    EXPECT_EQ(o.Result.Status, c.Status);
    // The meaning of Address depends on the status: the taken byte for a conflict, the record's
    // start for an overrun, and the position reached in the record for a checksum error. Three
    // bytes at 0x0100 with a bad sum therefore report 0x0103.
    if (c.Status != HexStatus::Ok) {
      EXPECT_EQ(o.Result.Address, c.Address);
    }
    // The extent can exceed what was stored. ":04FEFE" carries no data yet gives 0xFEFE + 4 - 1 =
    // 0xFF01, while ":04FFFD" would reach 0x10000 and leaves the value at 0.
    EXPECT_EQ(o.Result.MaxAddress, c.MaxAddress);
    EXPECT_EQ(Written(o.Image), c.Bytes);
    // Order and repetition count here: the list holds one entry per question, in the order asked.
    EXPECT_EQ(o.Asked, c.Asked);
  }
}

TEST(HexReader, TakenAddressesAskOnlyWhereTheImageIsNotFF) {
  // Loading on top of an image (the merge at an offset): every taken byte asks.
  const Outcome o = Read(HexData(0x0010, {0x01, 0x02}) + kHexEnd, true, 0x00);
  // With a fill of 0x00 both target bytes count as taken although no earlier record wrote them:
  // the test for a conflict looks at the image content, not at a history of writes.
  EXPECT_EQ(o.Asked, (std::vector<uint16_t>{0x10, 0x11}));
  EXPECT_EQ(o.Image[0x10], 0x01);
  EXPECT_EQ(o.Image[0x11], 0x02);
  // The byte after the record keeps its fill, so the reader does not clear the image itself.
  EXPECT_EQ(o.Image[0x12], 0x00);
}

// Feeding one byte at a time puts a boundary at each possible place, including between the two
// digits of a pair, so the reader has to carry its state from call to call.
TEST(HexReader, PiecewiseFeedingGivesTheSameOutcome) {
  // The texts cover a bad checksum, an overwrite, data ending exactly at 0xFFFF and an overrun
  // without an end record. In the second, address 4 already holds 5 when the last record brings 9,
  // so the conflict callback is reached as well.
  const QByteArray texts[] = {
      HexData(0x0100, {0x01, 0x02, 0x03}, 1) + HexData(0x0200, {0x09}) + kHexEnd,
      HexData(0x0000, {1, 2, 3, 4, 5, 6, 7, 8}) + HexRecord(0x04, 0, {0, 0}) +
          HexData(0x0004, {9}) + kHexEnd,
      HexData(0xFFF0, std::vector<uint8_t>(16, 0x5A)) + kHexEnd,
      HexData(0x0000, {0x01}) + HexData(0xFFFE, {0x01, 0x02, 0x03}),
  };
  for (const QByteArray& text : texts) {
    // The answer must match the callback of the piecewise reader below, or the overlapping text
    // would end differently on the two sides.
    const Outcome whole = Read(text, true);
    std::vector<uint8_t> image(65536, 0xFF);
    IntelHexReader reader(image.data(), [](uint16_t) { return true; });
    // The result of Feed is ignored on purpose of the comparison: bytes keep arriving after an
    // error or the end record, and they must not alter the outcome.
    for (char ch : text) reader.Feed(reinterpret_cast<const uint8_t*>(&ch), 1);
    // Finish comes after the last byte because a checksum may still be pending when the text runs
    // out.
    const HexResult pieces = reader.Finish();
    EXPECT_EQ(pieces.Status, whole.Result.Status);
    EXPECT_EQ(pieces.Address, whole.Result.Address);
    EXPECT_EQ(pieces.MaxAddress, whole.Result.MaxAddress);
    EXPECT_EQ(image, whole.Image);
    EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(":"), 1));  // ended
  }
}

// An ended reader refuses further text even when it is a valid record arriving in a separate call.
TEST(HexReader, TextAfterTheEndIsIgnored) {
  std::vector<uint8_t> image(65536, 0xFF);
  // No conflict callback is needed, since the one data record comes after the end and is never
  // stored.
  IntelHexReader reader(image.data(), nullptr);
  const QByteArray first = kHexEnd;
  // False already on the first call: the end record itself finishes the reading, without waiting
  // for Finish.
  EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(first.constData()),
                           static_cast<size_t>(first.size())));
  const QByteArray more = HexData(0, {0x01});
  EXPECT_FALSE(reader.Feed(reinterpret_cast<const uint8_t*>(more.constData()),
                           static_cast<size_t>(more.size())));
  EXPECT_EQ(reader.Finish().Status, HexStatus::Ok);
  // The late record would have put 0x01 here.
  EXPECT_EQ(image[0], 0xFF);
}

// Compares the pair conversion with Str2Hex for non-hex characters too, because the reader lets
// them into the data instead of rejecting them.
TEST(HexReader, PairValuesMatchTheLibrary) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char pair[3] = {static_cast<char>(a), static_cast<char>(b), '\0'};
      if (a == 0) continue;  // the library stops at a NUL first character
      // A second character of 0 stays in the comparison and gives the library a one-character
      // string. ASSERT ends the test at the first mismatch, which keeps a broken conversion from
      // printing thousands of failures.
      ASSERT_EQ(HexPairValue(static_cast<uint8_t>(a), static_cast<uint8_t>(b)), Str2Hex(pair))
          << a << "," << b;
    }
  }
}

}  // namespace
}  // namespace burnix
