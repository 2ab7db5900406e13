#include "FlashAccess.h"

#include "EepromAccess.h"
#include "IspLink.h"
#include "TargetControl.h"
#include "core/AreaDriver.h"
#include "core/Engine.h"

namespace burnix {
namespace {

void Label(Engine& engine, const QString& text) {
  engine.log.Write(text, false);
}

// After a wait of an erase: when Exit was asked, the step ends as stopped at the area
// address of the erase unit whose wait was cut short (the first address not known to be
// erased). True when it stopped.
bool StoppedAt(Engine& engine, uint32_t areaAddress) {
  if (!engine.run.ExitRequested()) return false;
  StoppedStep(engine.log, areaAddress);
  return true;
}

// The area address of a page of the embedded flash (pages below the area's base count as
// its start).
uint32_t PageInArea(const Engine& engine, uint32_t page) {
  const uint32_t base = engine.sel.BaseOffset;
  return page > base ? page - base : 0;
}

// After an erase command: false, with "NG!" and the adapter's explanation, when the
// target did not take it (nothing after it would erase anything).
bool EraseCommandTaken(IspLink& link) {
  if (link.LastCommandTaken()) return true;
  FailStep(link.engine().log, QStringLiteral("NG!"), link.FailureLines());
  return false;
}

// A flash wait that gave up in the middle of a step whose label is open; a wait that Exit
// ended stops the step instead. True when the step ended here.
bool FlashWaitEnded(Engine& engine, bool ready, uint32_t areaAddress) {
  if (StoppedAt(engine, areaAddress)) return true;
  if (ready) return false;
  FailStep(engine.log, QStringLiteral("NG!"), FlashBusyLines());
  return true;
}

// Erases the embedded flash's 512-byte pages from `first` to `last` one by one, waiting
// `waitTicks` after each; the progress bar moves `progressStep` per page. False when a
// page command was not taken or a stop came.
bool ErasePages(IspLink& link, uint32_t first, uint32_t last, uint32_t waitTicks,
                int progressStep) {
  Engine& engine = link.engine();
  engine.sel.ChipSelect = 0;
  int done = 0;
  for (uint32_t page = first; page <= last; page += 0x200) {
    ErasePage(link, static_cast<uint16_t>(page));
    if (!EraseCommandTaken(link)) return false;
    WaitTicks(engine, waitTicks);
    if (StoppedAt(engine, PageInArea(engine, page))) return false;
    engine.log.SetProgress(progressStep * ++done);
  }
  return true;
}

bool EraseEmbedded(IspLink& link, char area) {
  Engine& engine = link.engine();
  if (area == kAreaUsr) {
    Label(engine, QStringLiteral("Erasing usr area ............. "));
    return ErasePages(link, 0x5E00, 0x7E00, 4, 6);
  } else if (area == kAreaPrg) {
    Label(engine, engine.st.IspAutoEncrypt ? QStringLiteral("Decrypting flash ............. ")
                                           : QStringLiteral("Erasing prg area ............. "));
    if (!EraseProgramFlash(link)) {
      if (!link.LastCommandTaken()) return EraseCommandTaken(link);
      return !StoppedAt(engine, 0);
    }
  } else {
    Label(engine, QStringLiteral("Erasing osd area ............. "));
    return ErasePages(link, 0x0000, 0x5C00, 3, 2);
  }
  return true;
}

void BankEraseLabel(Engine& engine, char area) {
  if (area == kAreaPrg || area == kAreaOsd) {
    Label(engine, QStringLiteral("Erasing 64K from ") + StartAddressText(engine, area) +
                      QStringLiteral(" ... "));
  }
}

bool EraseSerialFlash(IspLink& link, char area) {
  Engine& engine = link.engine();
  BankEraseLabel(engine, area);
  if (FlashWaitEnded(engine, EnableFlashWrite(link), 0x0000)) return false;
  for (const uint16_t half : {uint16_t{0x0000}, uint16_t{0x8000}}) {
    const bool ready = EraseBlock32K(link, engine.sel.BankByte, half);
    if (!link.LastCommandTaken() && !engine.run.ExitRequested()) return EraseCommandTaken(link);
    if (FlashWaitEnded(engine, ready, half)) return false;
    engine.log.SetProgress(half == 0 ? 50 : 100);
  }
  engine.log.SetProgress(100);
  return true;
}

bool EraseParallelFlash(IspLink& link, char area) {
  Engine& engine = link.engine();
  BankEraseLabel(engine, area);
  if (link.ParallelBus() == nullptr) {
    FailStep(engine.log, QStringLiteral("NG!"),
             {QStringLiteral("Parallel flash is erased through the"),
              QStringLiteral("parallel port adapter only, not USB!")});
    return false;
  }
  // One erase covers the bank when the part's step is 0; otherwise sector by sector.
  const uint16_t step = AppliedPart(engine.st.McuType, engine.st.FlashType).SectorStep;
  engine.log.SetProgress(0);
  uint16_t a = 0;
  do {
    EraseSector(link, engine.sel.BankByte, a);
    for (int i = 1; i <= 100; ++i) {
      WaitTicks(engine, 1);
      if (StoppedAt(engine, a)) return false;
      engine.log.SetProgress(i);
    }
    a = static_cast<uint16_t>(a + step);
  } while (a != 0);
  return true;
}

}  // namespace

const QStringList& FlashBusyLines() {
  static const QStringList lines{QStringLiteral("Flash stays busy: no ready status"),
                                 QStringLiteral("within 30 seconds. Check the flash!")};
  return lines;
}

void ErasePage(IspLink& link, uint16_t addr) {
  TargetWriteNoReply(link, {0xAA, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)});
}

bool EraseBlock32K(IspLink& link, uint8_t bank, uint16_t addr) {
  TargetWrite(link, {0xAA, bank, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)});
  // A command the target did not take starts no erase: there is nothing to wait for.
  if (!link.LastCommandTaken()) return false;
  return WaitFlashReady(link);
}

bool EraseSector(IspLink& link, uint8_t bank, uint16_t addr) {
  const IicBusRoutines* bus = link.ParallelBus();
  if (bus == nullptr) return false;
  bus->Start();
  bus->TransByte(link.engine().st.IspAddress);
  bus->TransByte(0xAA);
  bus->TransByte(bank);
  bus->TransByte(static_cast<uint8_t>(addr >> 8));
  bus->TransByte(static_cast<uint8_t>(addr));
  bus->Stop();
  return true;
}

bool EraseProgramFlash(IspLink& link) {
  Engine& engine = link.engine();
  SelectInfoBlock(link);
  TargetWriteNoReply(link, {0x55, 0x00, 0x00});
  if (!link.LastCommandTaken()) return false;
  for (int i = 1; i <= 50; ++i) {
    WaitTicks(engine, 2);
    if (engine.run.ExitRequested()) return false;
    engine.log.SetProgress(2 * i);
  }
  RestartTarget(link);
  WaitTicks(engine, 4);
  SetTargetClock(link);
  return !engine.run.ExitRequested();
}

void SendChipErase(IspLink& link) {
  TargetWrite(link, {static_cast<uint8_t>(0x54 | link.engine().sel.ChipSelect)});
}

bool EraseAreaOf(IspLink& link, char area) {
  Engine& engine = link.engine();
  const EraseRoutine routine = McuRowOf(engine.st.McuType).Erase;
  if (routine == EraseRoutine::EepromFill) return EepromErase(link);
  engine.log.SetProgress(0);
  bool done = false;
  switch (routine) {
    case EraseRoutine::SerialFlashBlocks:
      done = EraseSerialFlash(link, area);
      break;
    case EraseRoutine::ParallelFlashSectors:
      done = EraseParallelFlash(link, area);
      break;
    case EraseRoutine::EmbeddedPages:
    case EraseRoutine::EepromFill:
      done = EraseEmbedded(link, area);
      break;
  }
  if (!done) return false;
  engine.log.SetProgress(100);
  // The commands are not confirmed; an adapter that could not carry them is the failure
  // that is known.
  if (link.GaveUp()) {
    FailStep(engine.log, QStringLiteral("NG!"), link.FailureLines());
    return false;
  }
  engine.log.Write(QStringLiteral("OK."), true);
  return true;
}

}  // namespace burnix
