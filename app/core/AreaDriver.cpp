/*
 * Selects a flash area and walks it block by block through a BlockLink to program, verify or blank
 * check it. SelectArea has to run first, because it puts the block size and the end address into
 * the engine state that the walks read. Programming and verifying follow the image and pass over
 * blocks of 0xFF, while a blank check reads every block up to the end. The walks report where they
 * ended and whether they got to the end, and the area functions turn that into log lines and a
 * result of 0 or 1.
 */
#include "AreaDriver.h"

#include <algorithm>

#include "Engine.h"
#include "PortUtilities.h"
#include "UserNumber.h"

namespace burnix {
namespace {

QString Hex4(uint32_t value) {
  return HexDigits(value & 0xFFFF, 4);
}

// The block after `off`: shortened when fewer bytes than a block remain up to `last`.
uint32_t NextSize(uint32_t size, uint32_t last, uint32_t off) {
  // Signed 64-bit, because `off` may already be past `last`; the difference is then negative and
  // the size becomes 0 instead of a huge unsigned number. With size 128, last 0x85 and off 0x80,
  // left is 5 and the block gets 6 bytes, as `last` is inclusive.
  const int64_t left = static_cast<int64_t>(last) - static_cast<int64_t>(off);
  return static_cast<int64_t>(size) > left ? static_cast<uint32_t>(std::max<int64_t>(left + 1, 0))
                                           : size;
}

// The first block of an area ending at `last`.
uint32_t FirstSize(const Engine& e, uint32_t last) {
  const uint32_t size = e.sel.BlockSize;
  // `last` is an inclusive address, so an area ending at 9 has 10 bytes.
  return last < size ? last + 1 : size;
}

// The byte the writer box takes after a block: the image byte that follows it, 0xFF past
// the end of the image.
uint8_t Trailing(const Engine& e, const uint8_t* next) {
  const uint8_t* begin = e.image.Data();
  // After the last block `next` can point one past the buffer, so the range is checked before the
  // byte is read.
  return (begin && next >= begin && next < begin + kWorkBufferSize) ? *next : 0xFF;
}

}  // namespace

bool TakesArea(const ProgrammerState& st, char area, MergedOsd merged) {
  switch (area) {
    case kAreaPrg:
      return st.PrgEnabled;
    case kAreaOsd:
      // A merged OSD area is left out only when the caller asks for Skip; other callers still get
      // it as an area of its own.
      return st.OsdEnabled && !(st.MergePrgOsd && merged == MergedOsd::Skip);
    case kAreaUsr:
      return st.UsrEnabled;
    default:
      return false;
  }
}

// `step` returns true for failure, which ends the walk at that area.
WalkEnd WalkAreas(Engine& e, MergedOsd merged, ExitBetweenAreas exit,
                  const std::function<bool(char area)>& step) {
  for (char area : kAreaOrder) {
    if (!TakesArea(e.st, area, merged)) continue;
    if (step(area)) {
      e.log.MarkFailed();
      // With Leave, a pending exit takes precedence over the failure in the result, though the log
      // is already marked as failed.
      return exit == ExitBetweenAreas::Leave && e.run.ExitRequested() ? WalkEnd::Exited
                                                                      : WalkEnd::Failed;
    }
    // Also tested after the last area, so an exit requested there gives Exited even when every
    // step succeeded.
    if (exit == ExitBetweenAreas::Leave && e.run.ExitRequested()) return WalkEnd::Exited;
  }
  return WalkEnd::Done;
}

QString AreaWord(char area) {
  switch (area) {
    case kAreaPrg:
      return QStringLiteral("prg");
    case kAreaOsd:
      return QStringLiteral("osd");
    default:
      return QStringLiteral("usr");
  }
}

// Fills the engine's selection and the area end from the part tables, then tells the link, and
// returns the part's clock row for the caller to use. The end is a copy: after another image is
// loaded, an area that ends with the image must be selected again.
uint8_t SelectArea(BlockLink& link, char area) {
  Engine& e = link.engine();
  ProgrammerState& st = e.st;
  AreaSelection& sel = e.sel;
  const McuRow& type = McuRowOf(st.McuType);
  const PartRow& part = AppliedPart(st.McuType, st.FlashType);
  const AreaRow& row = AreaRowOf(type, area);

  sel.Command = row.Command;
  sel.BaseOffset = row.BaseOffset;
  switch (row.Bank) {
    case BankFrom::PrgBank:
      sel.BankByte = static_cast<uint8_t>(st.PrgBank);
      break;
    case BankFrom::OsdBank:
      sel.BankByte = static_cast<uint8_t>(st.OsdBank);
      break;
    case BankFrom::None:
      sel.BankByte = 0;
      break;
  }
  switch (row.End) {
    case AreaEnd::Image:
      st.AreaEndAddress = static_cast<uint16_t>(e.image.MaxAddress());
      break;
    case AreaEnd::Fixed:
      st.AreaEndAddress = row.FixedEnd;
      break;
    case AreaEnd::Part:
      st.AreaEndAddress = part.EndAddress;
      break;
  }
  if (type.SerialFlash) {
    // The chip and its bank follow from the PRG start address, whatever the area.
    const uint32_t banks = part.BankCount == 0 ? 1u : part.BankCount;
    const uint32_t q = (st.PrgBank < 0 ? 0u : static_cast<uint32_t>(st.PrgBank)) / banks;
    sel.ChipSelect = static_cast<uint8_t>(q & 1);
    sel.Bank = static_cast<uint8_t>(q >> 1);
  } else {
    sel.ChipSelect = row.ChipSelect;
  }
  sel.BlockSize = type.Blocks.For(link.Kind(), st.Buffer128);
  link.SelectArea(area);
  return part.ClockRow;
}

bool AreaEndFollowsImage(const ProgrammerState& st, char area) {
  return AreaRowOf(McuRowOf(st.McuType), area).End == AreaEnd::Image;
}

// Returns `n` when the whole block is blank, which is how callers test for it; an empty block
// therefore counts as blank.
uint16_t CountBlankPrefix(const uint8_t* p, uint16_t n) {
  uint16_t i = 0;
  while (i < n && p[i] == 0xFF) ++i;
  return i;
}

uint16_t FirstMismatch(const uint8_t* a, const uint8_t* b, uint16_t n) {
  uint16_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// Returns true only if the walk passed `last` with no refusal from `visit` and no link that gave
// up. `next` receives the first offset not dealt with, which is 0 when exit was already requested
// at the start.
bool WalkImageBlocks(BlockLink& link, uint32_t last,
                     const std::function<bool(uint16_t, const uint8_t*, uint16_t)>& visit,
                     uint32_t* next) {
  Engine& e = link.engine();
  const uint8_t* p = e.image.Data();
  uint16_t off = 0;
  uint32_t size = FirstSize(e, last);
  bool more = !e.run.ExitRequested();
  bool finished = false;
  while (more) {
    const auto n = static_cast<uint16_t>(size);
    // A blank block is not handed to `visit`: programming leaves those cells as they are, and
    // verifying does not read them.
    if (CountBlankPrefix(p, n) != n) more = visit(off, p, n);
    // Leaves before `off` moves on, so `next` names the block that failed.
    if (!more || link.GaveUp()) break;
    off = static_cast<uint16_t>(off + size);
    p += size;
    size = NextSize(size, last, off);
    e.log.SetProgress(ProgressPercent(off, last));
    e.host.ProcessEventsBetweenBlocks();
    // The 16-bit offset wraps to 0 after the block that ends at 0xFFFF, so 0 also means finished
    // and is reported as 0x10000. This is settled before the exit test, so an exit requested
    // during the last block does not turn a complete walk into a stopped one.
    finished = off > last || off == 0;
    if (finished || e.run.ExitRequested()) break;
  }
  if (next) *next = finished && off == 0 ? 0x10000u : off;
  return more && finished && !link.GaveUp();
}

bool WalkAreaBlocks(BlockLink& link, uint32_t last, uint32_t progressTotal,
                    const std::function<bool(uint32_t, uint16_t)>& visit, uint32_t* next) {
  return WalkAreaBlocks(link, last, 0, progressTotal, visit, next);
}

// Visits every block, blank or not, with 32-bit offsets that can reach 0x10000 without wrapping.
// `progressBase` lets several walks share one bar: with a base of 0x10000 and a total of 0x20000,
// this walk starts at the halfway point.
bool WalkAreaBlocks(BlockLink& link, uint32_t last, uint32_t progressBase, uint32_t progressTotal,
                    const std::function<bool(uint32_t, uint16_t)>& visit, uint32_t* next) {
  Engine& e = link.engine();
  uint32_t off = 0;
  uint32_t size = FirstSize(e, last);
  auto stop = [&](uint32_t at, bool whole) {
    if (next) *next = at;
    return whole;
  };
  if (e.run.ExitRequested()) return stop(off, false);
  for (;;) {
    if (!visit(off, static_cast<uint16_t>(size))) return stop(off, false);
    const uint32_t end = off + size;
    const uint32_t following = NextSize(size, last, end);
    e.log.SetProgress(ProgressPercent(progressBase + end, progressTotal));
    e.host.ProcessEventsBetweenBlocks();
    size = following;
    // Comes before the exit test, so a request made during the last block still leaves the walk
    // whole. The second condition ends the walk at 64K even if `last` lies beyond it.
    if (end > last || end > 0xFFFF) return stop(end, true);
    off = end;
    if (e.run.ExitRequested()) return stop(off, false);
  }
}

QString StoppedAtText(uint32_t address) {
  return QStringLiteral("Stopped at ") + HexText(address & 0xFFFF, 4) + QLatin1Char('.');
}

void StoppedStep(MessageLog& log, uint32_t address) {
  FailStep(log, QStringLiteral("Stopped."), {StoppedAtText(address)});
}

uint8_t ProgramArea(BlockLink& link, char area) {
  Engine& e = link.engine();
  e.log.Write(QStringLiteral("Programming ") + AreaWord(area) + QStringLiteral(" .............. "),
              false);
  e.log.SetProgress(0);
  // The shorter of area and image decides. With an area end of 0x7FFF and an image up to 0x9FFF,
  // the walk stops after 0x7FFF, the log says CUT instead of OK, and the result is still 0.
  const uint32_t last = std::min<uint32_t>(e.st.AreaEndAddress, e.image.MaxAddress());
  bool lost = false;
  uint32_t next = 0;
  const bool whole = WalkImageBlocks(
      link, last,
      [&](uint16_t address, const uint8_t* data, uint16_t size) {
        lost = !link.WriteBlock(data, address, size, Trailing(e, data + size));
        return !lost;
      },
      &next);
  e.log.SetProgress(100);
  // Tested before `whole`, because a failed write also leaves the walk incomplete and would
  // otherwise be logged as a stop by the user.
  if (lost || link.GaveUp()) {
    // The link confirms no block; one that could not be sent is the failure that is known.
    e.log.Write(QStringLiteral("NG!"), true);
    for (const QString& line : link.FailureLines()) e.log.Write(line, true);
    return 1;
  }
  if (!whole) {
    // Exit cut the walk short: the blocks from `next` on were never written.
    StoppedStep(e.log, next);
    return 1;
  }
  e.log.Write(last != e.image.MaxAddress() ? QStringLiteral("CUT") : QStringLiteral("OK."), true);
  return 0;
}

uint8_t VerifyArea(BlockLink& link, char area) {
  Engine& e = link.engine();
  e.log.Write(QStringLiteral("Verifying ") + AreaWord(area) + QStringLiteral(" ................ "),
              false);
  e.log.SetProgress(0);
  const uint32_t last = std::min<uint32_t>(e.st.AreaEndAddress, e.image.MaxAddress());
  // Each ReadBlock refills this place in the transfer buffer, so a block has to be compared before
  // the next one is read.
  const uint8_t* readBack = e.IspTransferBuffer.data() + kBlockDataOffset;
  bool fail = false;
  bool unread = false;
  uint16_t failAddress = 0;
  uint32_t next = 0;
  const bool whole = WalkImageBlocks(
      link, last,
      [&](uint16_t address, const uint8_t* data, uint16_t size) {
        // A block that could not be read leaves stale bytes in the buffer, which may even
        // match: it is a failure of its own, never a comparison.
        if (!link.ReadBlock(address, size)) {
          unread = fail = true;
          failAddress = address;
          return false;
        }
        const uint16_t i = FirstMismatch(data, readBack, size);
        fail = i != size;
        // `i` counts the matching bytes, so a block at 0x0100 with five good bytes fails at
        // 0x0105.
        if (fail) failAddress = static_cast<uint16_t>(address + i);
        return !fail;
      },
      &next);
  // The link can also give up where no read was tried, for example at a skipped blank block. That
  // is reported as a failed read at the offset the walk had reached.
  if (!whole && !fail && link.GaveUp()) {
    unread = fail = true;
    failAddress = static_cast<uint16_t>(next);
  }
  e.log.SetProgress(100);
  const bool stopped = !whole && !fail;
  // A verify cut short is remembered as failed, since the rest of the area was never compared.
  e.run.SetLastVerifyFailed(fail || stopped);
  if (stopped) {
    StoppedStep(e.log, next);
    return 1;
  }
  // The sum is taken over the image, not over the bytes read back, and stops at `last` when the
  // area is shorter than the image.
  const uint16_t sum = last == e.image.MaxAddress()
                           ? e.image.ChkSumAll()
                           : CheckSum(e.image.Data(), 0, static_cast<uint16_t>(last));
  if (unread) {
    e.log.Write(QStringLiteral("NG!"), true);
    e.log.Write(QStringLiteral("Read failed at ") + HexText(failAddress, 4) + QLatin1Char('.'),
                true);
    for (const QString& line : link.FailureLines()) e.log.Write(line, true);
  } else if (fail) {
    e.log.Write(QStringLiteral("NG!"), true);
    e.log.Write(
        QStringLiteral("Check data failure at addr 0x") + Hex4(failAddress) + QStringLiteral("."),
        true);
  } else {
    e.log.Write(QStringLiteral("OK."), true);
  }
  e.log.Write(QStringLiteral("Max Address .............. 0x") + Hex4(last) + QStringLiteral("."),
              true);
  e.log.Write(QStringLiteral("Check Sum ................ 0x") + Hex4(sum) + QStringLiteral("."),
              true);
  if (e.DebugRevealed) {
    e.log.Write(QStringLiteral("Check CRC  ............... 0x") + Hex4(e.image.CRCChkCode()) +
                    QStringLiteral("."),
                true);
  }
  return fail ? 1 : 0;
}

uint8_t BlankCheckArea(BlockLink& link, char area) {
  Engine& e = link.engine();
  e.log.Write(QStringLiteral("Blank checking ") + AreaWord(area) + QStringLiteral(" ........... "),
              false);
  // The program flash is read whole, whatever the selection says; so is every other area
  // whose end the selection takes from the working image (the parallel flash's OSD bank):
  // a blank check covers the area, not whatever image was loaded last.
  if (area == kAreaPrg || AreaEndFollowsImage(e.st, area)) e.st.AreaEndAddress = 0xFFFF;
  e.log.SetProgress(0);
  const uint32_t last = e.st.AreaEndAddress;
  const uint8_t* readBack = e.IspTransferBuffer.data() + kBlockDataOffset;
  bool fail = false;
  bool unread = false;
  uint32_t failAddress = 0;
  uint32_t next = 0;
  const bool whole = WalkAreaBlocks(
      link, last, last,
      [&](uint32_t address, uint16_t size) {
        // Stale bytes of a read that failed may well be 0xFF: a failed read is never "blank".
        if (!link.ReadBlock(static_cast<uint16_t>(address), size)) {
          unread = fail = true;
          failAddress = address;
          return false;
        }
        const uint16_t blank = CountBlankPrefix(readBack, size);
        if (blank == size) return true;
        fail = true;
        // The count of blank bytes leads to the first programmed one: 16 blanks in a block at
        // 0x0200 give 0x0210.
        failAddress = address + blank;
        return false;
      },
      &next);
  e.log.SetProgress(100);
  // Comes before the test of `fail`, which a failed read sets too; the other order would report
  // bad data where nothing was read.
  if (unread) {
    e.log.Write(QStringLiteral("NG!"), true);
    e.log.Write(
        QStringLiteral("Read failed at ") + HexText(failAddress & 0xFFFF, 4) + QLatin1Char('.'),
        true);
    for (const QString& line : link.FailureLines()) e.log.Write(line, true);
    return 1;
  }
  if (fail) {
    e.log.Write(QStringLiteral("NG!"), true);
    e.log.Write(
        QStringLiteral("Check data failure at addr 0x") + Hex4(failAddress) + QStringLiteral("."),
        true);
    return 1;
  }
  if (!whole) {
    StoppedStep(e.log, next);
    return 1;
  }
  e.log.Write(QStringLiteral("OK."), true);
  return 0;
}

}  // namespace burnix
