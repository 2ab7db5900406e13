#include "IspOperations.h"

#include <QStringList>
#include <algorithm>

#include "EepromAccess.h"
#include "FlashAccess.h"
#include "IspTransport.h"
#include "TargetControl.h"
#include "Trademark.h"
#include "core/Engine.h"
#include "core/UserNumber.h"
#include "images/ImageChecks.h"

namespace burnix {
namespace {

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

QString Hex4(uint32_t value) {
  return HexDigits(value & 0xFFFF, 4);
}

void Label(Engine& engine, const QString& text) {
  engine.log.Write(text, false);
}

void Verdict(Engine& engine, const QString& text) {
  engine.log.Write(text, true);
}

// Completes an open step line with "NG!", then the separator, the explanation lines and
// the failed colour.
void FailStep(Engine& engine, const QStringList& lines) {
  Verdict(engine, QStringLiteral("NG!"));
  engine.log.Separator();
  for (const QString& line : lines) engine.log.Write(line, true);
  engine.log.MarkFailed();
}

const QStringList& FlashBusyLines() {
  static const QStringList lines{QStringLiteral("Flash stays busy: no ready status"),
                                 QStringLiteral("within 30 seconds. Check the flash!")};
  return lines;
}

// The link checks an operation makes before it touches the target, for what the runner's
// checks do not cover (they may be switched off with the detect flag): on the USB path the
// adapter library's routines must be there, an EEPROM needs the parallel-port adapter,
// and a flash that stayed busy when the clock was set fails the run.
bool LinkReady(Engine& engine, bool usesFlash) {
  const ProgrammerState& st = engine.st;
  if (st.LinkMode != LinkMode::Isp) return true;
  if (st.IspPath == IspPath::Usb && !UsbRoutinesPresent(engine)) {
    engine.log.Separator();
    Label(engine, StepLabel(QStringLiteral("Checking USB adapter")));
    FailStep(engine, {QStringLiteral("The USB adapter library is not loaded,"),
                      QStringLiteral("please check EasyUSB.dll and the cable.")});
    return false;
  }
  if (st.IspPath == IspPath::Usb && st.McuType == Eeprom) {
    engine.log.Separator();
    Label(engine, StepLabel(QStringLiteral("Checking EEPROM adapter")));
    FailStep(engine, {QStringLiteral("EEPROM is reached through the parallel"),
                      QStringLiteral("port adapter only, not through USB!")});
    return false;
  }
  if (usesFlash && engine.FlashReadyTimedOut) {
    engine.log.Separator();
    Label(engine, StepLabel(QStringLiteral("Checking flash status")));
    FailStep(engine, FlashBusyLines());
    return false;
  }
  return true;
}

// SelectArea for an area step; false, with the failure reported, when the flash stayed
// busy while write access was enabled.
bool SelectAreaForStep(Engine& engine, char area) {
  const bool before = engine.FlashReadyTimedOut;
  SelectArea(engine, area);
  if (!before && engine.FlashReadyTimedOut && !engine.st.ExitRequested) {
    Label(engine, StepLabel(QStringLiteral("Checking flash status")));
    FailStep(engine, FlashBusyLines());
    return false;
  }
  return true;
}

// A flash wait that gave up in the middle of a step whose label is open.
bool FlashWaitFailed(Engine& engine, bool ready) {
  if (ready || engine.st.ExitRequested) return false;
  FailStep(engine, FlashBusyLines());
  return true;
}

// Last address and first block size of an area loop over the image.
struct AreaRun {
  uint32_t last = 0;
  uint32_t size = 0;
};

AreaRun ImageRun(const Engine& engine) {
  AreaRun run;
  run.last = std::min<uint32_t>(engine.st.AreaEndAddress, engine.image.MaxAddress);
  run.size = engine.sel.BlockSize;
  if (run.last < run.size) run.size = run.last + 1;
  return run;
}

// The block after off: shortened when fewer bytes than a block remain up to last.
uint32_t NextSize(uint32_t size, uint32_t last, uint16_t off) {
  const int64_t left = static_cast<int64_t>(last) - static_cast<int64_t>(off);
  return static_cast<int64_t>(size) > left ? static_cast<uint32_t>(std::max<int64_t>(left + 1, 0))
                                           : size;
}

uint8_t EraseRv310(Engine& engine, char area) {
  if (area == kAreaUsr) {
    Label(engine, QStringLiteral("Erasing usr area ............. "));
    engine.sel.ChipSelect = 0;
    int done = 0;
    for (uint32_t page = 0x5E00; page <= 0x7E00; page += 0x200) {
      ErasePage(engine, static_cast<uint16_t>(page));
      WaitTicks(engine, 4);
      engine.log.SetProgress(6 * ++done);
    }
  } else if (area == kAreaPrg) {
    Label(engine, engine.st.IspAutoEncrypt ? QStringLiteral("Decrypting flash ............. ")
                                           : QStringLiteral("Erasing prg area ............. "));
    EraseProgramFlash(engine);
  } else {
    Label(engine, QStringLiteral("Erasing osd area ............. "));
    engine.sel.ChipSelect = 0;
    int done = 0;
    for (uint32_t page = 0x0000; page <= 0x5C00; page += 0x200) {
      ErasePage(engine, static_cast<uint16_t>(page));
      WaitTicks(engine, 3);
      engine.log.SetProgress(2 * ++done);
    }
  }
  return 0;
}

void BankEraseLabel(Engine& engine, char area) {
  if (area == kAreaPrg || area == kAreaOsd) {
    Label(engine, QStringLiteral("Erasing 64K from ") + StartAddressText(engine, area) +
                      QStringLiteral(" ... "));
  }
}

uint8_t EraseLz740(Engine& engine, char area) {
  BankEraseLabel(engine, area);
  if (FlashWaitFailed(engine, EnableFlashWrite(engine))) return 1;
  if (FlashWaitFailed(engine, EraseBlock32K(engine, engine.sel.BankByte, 0x0000))) return 1;
  engine.log.SetProgress(50);
  if (FlashWaitFailed(engine, EraseBlock32K(engine, engine.sel.BankByte, 0x8000))) return 1;
  engine.log.SetProgress(100);
  return 0;
}

uint16_t SectorStep(int32_t flashType) {
  switch (flashType) {
    case 2:  // Pm39LV040
    case 4:  // SST39L/VF Series
      return 0x1000;
    case 3:  // ST M29W040B
      return 0x4000;
    default:  // Am29F040, AT49B/LV040: one erase covers the bank
      return 0;
  }
}

uint8_t EraseLz520(Engine& engine, char area) {
  BankEraseLabel(engine, area);
  if (engine.st.IspPath == IspPath::Usb) {
    FailStep(engine, {QStringLiteral("Parallel flash is erased through the"),
                      QStringLiteral("parallel port adapter only, not USB!")});
    return 1;
  }
  const uint16_t step = SectorStep(engine.st.FlashType);
  engine.log.SetProgress(0);
  uint16_t a = 0;
  do {
    EraseSector(engine, engine.sel.BankByte, a);
    for (int i = 1; i <= 100; ++i) {
      WaitTicks(engine, 1);
      engine.log.SetProgress(i);
    }
    a = static_cast<uint16_t>(a + step);
  } while (a != 0);
  return 0;
}

}  // namespace

QString StepLabel(const QString& words) {
  QString label = words + QLatin1Char(' ');
  while (label.size() < 30) label += QLatin1Char('.');
  return label + QLatin1Char(' ');
}

bool AreaTaken(const Engine& engine, char area) {
  const ProgrammerState& st = engine.st;
  switch (area) {
    case kAreaPrg:
      return st.PrgEnabled;
    case kAreaOsd:
      return st.OsdEnabled && !st.MergePrgOsd;
    case kAreaUsr:
      return st.UsrEnabled;
    default:
      return false;
  }
}

uint8_t EraseArea(Engine& engine, char area) {
  engine.log.SetProgress(0);
  uint8_t r = 0;
  switch (engine.st.McuType) {
    case Lz740:
      r = EraseLz740(engine, area);
      break;
    case Lz520_2:
      r = EraseLz520(engine, area);
      break;
    default:
      r = EraseRv310(engine, area);
      break;
  }
  if (r != 0) return r;
  engine.log.SetProgress(100);
  Verdict(engine, QStringLiteral("OK."));
  return 0;
}

// In single-writer mode: a block of this run could not be sent to the writer box.
static bool WriterBlocksLost(const Engine& engine) {
  return engine.st.LinkMode == LinkMode::SingleWriter && engine.serial.LinkFailed;
}

uint8_t ProgramArea(Engine& engine, char area) {
  Label(engine,
        QStringLiteral("Programming ") + AreaWord(area) + QStringLiteral(" .............. "));
  engine.log.SetProgress(0);
  AreaRun run = ImageRun(engine);
  const uint8_t* p = engine.image.Data;
  uint16_t off = 0;
  uint32_t size = run.size;
  do {
    if (CountBlankPrefix(p, static_cast<uint16_t>(size)) != size) {
      WriteBlock(engine, p, off, static_cast<uint16_t>(size));
    }
    off = static_cast<uint16_t>(off + size);
    p += size;
    size = NextSize(size, run.last, off);
    engine.log.SetProgress(ProgressPercent(off, run.last));
    engine.host.ProcessEvents();
  } while (off <= run.last && off != 0 && !engine.st.ExitRequested && !WriterBlocksLost(engine));
  engine.log.SetProgress(100);
  if (WriterBlocksLost(engine)) {
    // Writer-box blocks are not confirmed; a block that could not be sent is the one
    // failure that is known, and the caller explains it.
    Verdict(engine, QStringLiteral("NG!"));
  } else {
    Verdict(engine,
            run.last != engine.image.MaxAddress ? QStringLiteral("CUT") : QStringLiteral("OK."));
  }
  return 0;
}

uint8_t VerifyArea(Engine& engine, char area) {
  Label(engine,
        QStringLiteral("Verifying ") + AreaWord(area) + QStringLiteral(" ................ "));
  engine.log.SetProgress(0);
  const AreaRun run = ImageRun(engine);
  const uint8_t* p = engine.image.Data;
  const uint8_t* readBack = engine.IspTransferBuffer.data() + kBlockDataOffset;
  uint16_t off = 0;
  uint32_t size = run.size;
  bool fail = false;
  uint16_t failAddress = 0;
  do {
    if (CountBlankPrefix(p, static_cast<uint16_t>(size)) != size) {
      ReadBlock(engine, off, static_cast<uint16_t>(size));
      const uint16_t i = FirstMismatch(p, readBack, static_cast<uint16_t>(size));
      fail = i != size;
      if (fail) failAddress = static_cast<uint16_t>(off + i);
    }
    off = static_cast<uint16_t>(off + size);
    p += size;
    size = NextSize(size, run.last, off);
    engine.log.SetProgress(ProgressPercent(off, run.last));
    engine.host.ProcessEvents();
  } while (off <= run.last && off != 0 && !fail && !engine.st.ExitRequested);
  engine.log.SetProgress(100);
  const uint16_t sum = run.last == engine.image.MaxAddress
                           ? engine.image.ChkSumAll
                           : CheckSum(engine.image.Data, 0, static_cast<uint16_t>(run.last));
  engine.st.LastVerifyFailed = fail;
  if (fail) {
    Verdict(engine, QStringLiteral("NG!"));
    engine.log.Write(
        QStringLiteral("Check data failure at addr 0x") + Hex4(failAddress) + QStringLiteral("."),
        true);
  } else {
    Verdict(engine, QStringLiteral("OK."));
  }
  engine.log.Write(
      QStringLiteral("Max Address .............. 0x") + Hex4(run.last) + QStringLiteral("."), true);
  engine.log.Write(
      QStringLiteral("Check Sum ................ 0x") + Hex4(sum) + QStringLiteral("."), true);
  if (engine.DebugRevealed) {
    engine.log.Write(QStringLiteral("Check CRC  ............... 0x") +
                         Hex4(engine.image.CRCChkCode) + QStringLiteral("."),
                     true);
  }
  return fail ? 1 : 0;
}

uint8_t BlankCheckArea(Engine& engine, char area) {
  Label(engine,
        QStringLiteral("Blank checking ") + AreaWord(area) + QStringLiteral(" ........... "));
  if (area == kAreaPrg) engine.st.AreaEndAddress = 0xFFFF;
  engine.log.SetProgress(0);
  const uint32_t last = engine.st.AreaEndAddress;
  uint32_t size = engine.sel.BlockSize;
  if (last < size) size = last + 1;
  const uint8_t* readBack = engine.IspTransferBuffer.data() + kBlockDataOffset;
  uint32_t off = 0;
  bool fail = false;
  uint32_t failAddress = 0;
  while (true) {
    ReadBlock(engine, static_cast<uint16_t>(off), static_cast<uint16_t>(size));
    const uint16_t c = CountBlankPrefix(readBack, static_cast<uint16_t>(size));
    const uint32_t d = off + size;
    const int64_t left = static_cast<int64_t>(last) - static_cast<int64_t>(d);
    const uint32_t next =
        left < static_cast<int64_t>(size) ? static_cast<uint32_t>(left + 1) : size;
    if (c != size) {
      fail = true;
      failAddress = off + c;
      break;
    }
    engine.log.SetProgress(ProgressPercent(d, last));
    engine.host.ProcessEvents();
    size = next;
    if (d > last || d > 0xFFFF) break;
    off = d;
    if (engine.st.ExitRequested) break;
  }
  engine.log.SetProgress(100);
  if (fail) {
    Verdict(engine, QStringLiteral("NG!"));
    engine.log.Write(
        QStringLiteral("Check data failure at addr 0x") + Hex4(failAddress) + QStringLiteral("."),
        true);
    return 1;
  }
  Verdict(engine, QStringLiteral("OK."));
  return 0;
}

void IspAuto(Engine& engine) {
  if (!LinkReady(engine, true)) return;
  ProgrammerState& st = engine.st;
  if (st.McuType == Eeprom) {
    engine.log.Separator();
    bool r = CheckAreaFile(engine, kAreaUsr);
    if (!r) {
      SelectArea(engine, kAreaUsr);
      EepromErase(engine);
      ProgramArea(engine, kAreaUsr);
      r = VerifyArea(engine, kAreaUsr) != 0;
    }
    if (r) engine.log.MarkFailed();
    engine.log.Separator();
    return;
  }
  for (char area : kAreaOrder) {
    if (!AreaTaken(engine, area)) continue;
    engine.log.Separator();
    bool r = CheckAreaFile(engine, area);
    if (!r) {
      r = !SelectAreaForStep(engine, area);
      if (!r) r = EraseArea(engine, area) != 0;
      if (!r) r = ProgramArea(engine, area) != 0;
      if (!r) r = VerifyArea(engine, area) != 0;
    }
    if (r) {
      engine.log.MarkFailed();
      break;
    }
    if (st.McuType == Rv310) WriteTrademark(engine, area);
    if (st.ExitRequested) return;
  }
  if (st.IspAutoEncrypt && st.PrgEnabled && st.McuType == Rv310) WriteEncryptMark(engine);
  engine.log.Separator();
}

void IspErase(Engine& engine) {
  if (!LinkReady(engine, true)) return;
  engine.log.Separator();
  if (engine.st.McuType == Eeprom) {
    SelectArea(engine, kAreaUsr);
    EepromErase(engine);
  } else {
    for (char area : kAreaOrder) {
      if (!AreaTaken(engine, area)) continue;
      if (!SelectAreaForStep(engine, area)) break;
      if (EraseArea(engine, area) != 0) break;
      if (engine.st.ExitRequested) return;
    }
  }
  engine.log.Separator();
}

namespace {

// The area loop of Program and Verify: per area the separator, the file check, the
// selection and the step; the loop ends at the first failure.
void ImageStepLoop(Engine& engine, uint8_t (*step)(Engine&, char)) {
  bool r = false;
  for (char area : kAreaOrder) {
    if (!AreaTaken(engine, area)) continue;
    engine.log.Separator();
    r = CheckAreaFile(engine, area);
    if (!r) {
      r = !SelectAreaForStep(engine, area);
      if (!r) r = step(engine, area) != 0;
    }
    if (r) break;
    if (engine.st.ExitRequested) return;
  }
  if (r) engine.log.MarkFailed();
  engine.log.Separator();
}

}  // namespace

void IspProgram(Engine& engine) {
  if (!LinkReady(engine, true)) return;
  if (engine.st.McuType == Eeprom) {
    engine.log.Separator();
    bool r = CheckAreaFile(engine, kAreaUsr);
    if (!r) {
      SelectArea(engine, kAreaUsr);
      r = ProgramArea(engine, kAreaUsr) != 0;
    }
    if (r) engine.log.MarkFailed();
    engine.log.Separator();
    return;
  }
  ImageStepLoop(engine, &ProgramArea);
}

void IspVerify(Engine& engine) {
  if (!LinkReady(engine, true)) return;
  ImageStepLoop(engine, &VerifyArea);
}

void IspBlankCheck(Engine& engine) {
  if (!LinkReady(engine, true)) return;
  engine.log.Separator();
  if (engine.st.McuType != Eeprom) {
    for (char area : kAreaOrder) {
      if (!AreaTaken(engine, area)) continue;
      if (!SelectAreaForStep(engine, area)) break;
      if (BlankCheckArea(engine, area) != 0) {
        engine.log.MarkFailed();
        break;
      }
      if (engine.st.ExitRequested) return;
    }
  }
  engine.log.Separator();
}

void IspEncrypt(Engine& engine) {
  if (!LinkReady(engine, false)) return;
  engine.log.Separator();
  Label(engine, QStringLiteral("Encrypting flash ............. "));
  WriteEncryptMark(engine);
  RestartTarget(engine);
  Verdict(engine, QStringLiteral("OK."));
  engine.log.Separator();
}

void IspChipErase(Engine& engine) {
  if (!LinkReady(engine, true)) return;
  engine.log.Separator();
  if (!SelectAreaForStep(engine, kAreaPrg)) return;
  const AreaSelection& sel = engine.sel;
  Label(engine, QStringLiteral("Erasing Chip(Bank") + QString::number(sel.Bank) +
                    QStringLiteral("-Chip") + QString::number(sel.ChipSelect) +
                    QStringLiteral(") .... "));
  const bool lz740 = engine.st.McuType == Lz740;
  if (lz740 && FlashWaitFailed(engine, EnableFlashWrite(engine))) return;
  SendChipErase(engine);
  for (int i = 1; i <= 96; ++i) {
    WaitTicks(engine, 25);
    engine.log.SetProgress(i);
  }
  if (lz740 && FlashWaitFailed(engine, WaitFlashReady(engine))) return;
  engine.log.SetProgress(100);
  Verdict(engine, QStringLiteral("OK."));
}

void IspWakeUp(Engine& engine) {
  if (!LinkReady(engine, false)) return;
  engine.log.Separator();
  Label(engine, QStringLiteral("MCU Restarting ............... "));
  RestartTarget(engine);
  Verdict(engine, QStringLiteral("OK."));
  engine.log.Separator();
}

void InstallIspOperations(Engine& engine) {
  OperationTable& ops = engine.Ops;
  ops.Isp[OpAuto] = &IspAuto;
  ops.Isp[OpErase] = &IspErase;
  ops.Isp[OpEncrypt] = &IspEncrypt;
  ops.Isp[OpProgram] = &IspProgram;
  ops.Isp[OpVerify] = &IspVerify;
  ops.Isp[OpWakeUp] = &IspWakeUp;
  ops.Isp[OpBlankCheck] = &IspBlankCheck;
  ops.Isp[OpChipErase] = &IspChipErase;
  ops.CheckAdapter = &CheckAdapter;
  ops.DetectEeprom = &DetectEeprom;
  ops.DetectIspMode = &DetectIspMode;
  // The runner sets the target clock right before every ISP operation: a flash that
  // stays busy there is reported by the operation that follows.
  ops.SetTargetClock = [](Engine& e) {
    e.FlashReadyTimedOut = false;
    SetTargetClock(e);
  };
  ops.RestartTarget = &RestartTarget;
}

}  // namespace burnix
