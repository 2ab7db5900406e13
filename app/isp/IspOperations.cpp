#include "IspOperations.h"

#include <utility>

#include "EepromAccess.h"
#include "FlashAccess.h"
#include "IspLink.h"
#include "TargetControl.h"
#include "core/AreaDriver.h"
#include "core/Engine.h"
#include "images/BufferTransfer.h"
#include "images/ImageChecks.h"
#include "images/Trademark.h"

namespace burnix {
namespace {

void Label(Engine& engine, const QString& text) {
  engine.log.Write(text, false);
}

void Verdict(Engine& engine, const QString& text) {
  engine.log.Write(text, true);
}

// The link checks an operation makes before it touches the target, for what the runner's
// checks do not cover (they may be switched off with the detect flag): the adapter must be
// usable, and a flash that stayed busy when the clock was set fails the run.
bool LinkReady(IspLink& link, bool usesFlash) {
  Engine& engine = link.engine();
  if (!link.Usable()) {
    engine.log.Separator();
    Label(engine, StepLabel(link.UnusableStep()));
    FailStep(engine.log, QStringLiteral("NG!"), link.UnusableLines());
    return false;
  }
  if (usesFlash && engine.run.FlashReadyTimedOut()) {
    engine.log.Separator();
    Label(engine, StepLabel(QStringLiteral("Checking flash status")));
    FailStep(engine.log, QStringLiteral("NG!"), FlashBusyLines());
    return false;
  }
  return true;
}

// Commands without a step line of their own (the trademark, the encryption mark) are not
// confirmed; an adapter that could not carry them has given up. True when that happened
// (its explanation lines are written).
bool CommandsLost(IspLink& link) {
  if (!link.GaveUp()) return false;
  for (const QString& line : link.FailureLines()) link.engine().log.Write(line, true);
  return true;
}

// The verdict of a step made of unconfirmed commands: "OK.", or "NG!" with the link's
// explanation (and the log red) when the adapter could not carry them. True when it
// failed.
bool CommandVerdict(IspLink& link) {
  Engine& engine = link.engine();
  if (link.GaveUp() || !link.LastCommandTaken()) {
    FailStep(engine.log, QStringLiteral("NG!"), link.FailureLines());
    return true;
  }
  Verdict(engine, QStringLiteral("OK."));
  return false;
}

// SelectArea for an area step; false, with the failure reported, when the flash stayed
// busy while write access was enabled.
bool SelectAreaForStep(IspLink& link, char area) {
  Engine& engine = link.engine();
  const bool before = engine.run.FlashReadyTimedOut();
  SelectArea(link, area);
  if (!before && engine.run.FlashReadyTimedOut() && !engine.run.ExitRequested()) {
    Label(engine, StepLabel(QStringLiteral("Checking flash status")));
    FailStep(engine.log, QStringLiteral("NG!"), FlashBusyLines());
    return false;
  }
  return true;
}

// The EEPROM has its USR area only: the operations run their steps on it directly.
bool IsEeprom(const Engine& engine) {
  return McuRowOf(engine.st.McuType).IicMemory;
}

// The area walk of Program and Verify: per area the separator, the file check, the
// selection and the step; the walk ends at the first failure.
void ImageStepWalk(IspLink& link, uint8_t (*step)(BlockLink&, char)) {
  Engine& engine = link.engine();
  const WalkEnd end = WalkAreas(engine, MergedOsd::Skip, ExitBetweenAreas::Leave, [&](char area) {
    engine.log.Separator();
    if (CheckAreaFile(engine, area)) return true;
    if (!SelectAreaForStep(link, area)) return true;
    return step(link, area) != 0;
  });
  if (end == WalkEnd::Exited) return;
  engine.log.Separator();
}

}  // namespace

void IspAuto(IspLink& link) {
  if (!LinkReady(link, true)) return;
  Engine& engine = link.engine();
  ProgrammerState& st = engine.st;
  if (IsEeprom(engine)) {
    engine.log.Separator();
    bool r = CheckAreaFile(engine, kAreaUsr);
    if (!r) {
      SelectArea(link, kAreaUsr);
      r = !link.EraseArea(kAreaUsr) || ProgramArea(link, kAreaUsr) != 0 ||
          VerifyArea(link, kAreaUsr) != 0;
    }
    if (r) engine.log.MarkFailed();
    if (r && engine.run.ExitRequested()) return;
    engine.log.Separator();
    return;
  }
  const bool marks = McuRowOf(st.McuType).TakesMarks;
  const WalkEnd end = WalkAreas(engine, MergedOsd::Skip, ExitBetweenAreas::Leave, [&](char area) {
    engine.log.Separator();
    if (CheckAreaFile(engine, area)) return true;
    if (!SelectAreaForStep(link, area)) return true;
    if (!link.EraseArea(area)) return true;
    if (ProgramArea(link, area) != 0) return true;
    if (VerifyArea(link, area) != 0) return true;
    if (marks) WriteTrademark(link, area);
    return CommandsLost(link);
  });
  if (end == WalkEnd::Exited) return;
  if (st.IspAutoEncrypt && st.PrgEnabled && marks) {
    WriteEncryptMark(link);
    if (CommandsLost(link)) engine.log.MarkFailed();
  }
  engine.log.Separator();
}

void IspErase(IspLink& link) {
  if (!LinkReady(link, true)) return;
  Engine& engine = link.engine();
  engine.log.Separator();
  if (IsEeprom(engine)) {
    SelectArea(link, kAreaUsr);
    if (!link.EraseArea(kAreaUsr)) {
      engine.log.MarkFailed();
      if (engine.run.ExitRequested()) return;
    }
  } else {
    const WalkEnd end = WalkAreas(engine, MergedOsd::Skip, ExitBetweenAreas::Leave, [&](char area) {
      return !SelectAreaForStep(link, area) || !link.EraseArea(area);
    });
    if (end == WalkEnd::Exited) return;
  }
  engine.log.Separator();
}

void IspProgram(IspLink& link) {
  if (!LinkReady(link, true)) return;
  Engine& engine = link.engine();
  if (IsEeprom(engine)) {
    engine.log.Separator();
    bool r = CheckAreaFile(engine, kAreaUsr);
    if (!r) {
      SelectArea(link, kAreaUsr);
      r = ProgramArea(link, kAreaUsr) != 0;
    }
    if (r) engine.log.MarkFailed();
    if (r && engine.run.ExitRequested()) return;
    engine.log.Separator();
    return;
  }
  ImageStepWalk(link, &ProgramArea);
}

void IspVerify(IspLink& link) {
  if (!LinkReady(link, true)) return;
  ImageStepWalk(link, &VerifyArea);
}

void IspBlankCheck(IspLink& link) {
  if (!LinkReady(link, true)) return;
  Engine& engine = link.engine();
  engine.log.Separator();
  if (IsEeprom(engine)) {
    // The EEPROM's one area, read whole: the selection sets the part's size.
    SelectArea(link, kAreaUsr);
    if (BlankCheckArea(link, kAreaUsr) != 0) {
      engine.log.MarkFailed();
      if (engine.run.ExitRequested()) return;
    }
  } else {
    const WalkEnd end = WalkAreas(engine, MergedOsd::Skip, ExitBetweenAreas::Leave, [&](char area) {
      return !SelectAreaForStep(link, area) || BlankCheckArea(link, area) != 0;
    });
    if (end == WalkEnd::Exited) return;
  }
  engine.log.Separator();
}

void IspEncrypt(IspLink& link) {
  if (!LinkReady(link, false)) return;
  Engine& engine = link.engine();
  engine.log.Separator();
  Label(engine, QStringLiteral("Encrypting flash ............. "));
  WriteEncryptMark(link);
  RestartTarget(link);
  CommandVerdict(link);
  engine.log.Separator();
}

void IspChipErase(IspLink& link) {
  if (!LinkReady(link, true)) return;
  Engine& engine = link.engine();
  engine.log.Separator();
  if (!SelectAreaForStep(link, kAreaPrg)) return;
  const AreaSelection& sel = engine.sel;
  Label(engine, QStringLiteral("Erasing Chip(Bank") + QString::number(sel.Bank) +
                    QStringLiteral("-Chip") + QString::number(sel.ChipSelect) +
                    QStringLiteral(") .... "));
  // A serial flash needs write enable before the erase and reports when it is done. A
  // wait that Exit ended stops the step: the chip is not known to be erased anywhere.
  const bool serial = McuRowOf(engine.st.McuType).SerialFlash;
  auto waitEnded = [&](bool ready) {
    if (engine.run.ExitRequested()) {
      StoppedStep(engine.log, 0x0000);
      return true;
    }
    if (ready) return false;
    FailStep(engine.log, QStringLiteral("NG!"), FlashBusyLines());
    return true;
  };
  if (serial && waitEnded(EnableFlashWrite(link))) return;
  SendChipErase(link);
  if (link.GaveUp() || !link.LastCommandTaken()) {
    // The erase command never reached the chip: there is nothing to wait for.
    FailStep(engine.log, QStringLiteral("NG!"), link.FailureLines());
    return;
  }
  for (int i = 1; i <= 96; ++i) {
    WaitTicks(engine, 25);
    if (waitEnded(true)) return;
    engine.log.SetProgress(i);
  }
  if (serial && waitEnded(WaitFlashReady(link))) return;
  engine.log.SetProgress(100);
  Verdict(engine, QStringLiteral("OK."));
}

void IspWakeUp(IspLink& link) {
  if (!LinkReady(link, false)) return;
  Engine& engine = link.engine();
  engine.log.Separator();
  Label(engine, QStringLiteral("MCU Restarting ............... "));
  RestartTarget(link);
  CommandVerdict(link);
  engine.log.Separator();
}

void InstallIspOperations(OperationTable& ops, std::function<IspLink&()> link) {
  using Step = void (*)(IspLink&);
  auto bind = [&link](Step step) { return [link, step](Engine&) { step(link()); }; };
  ops.Isp[OpAuto] = bind(&IspAuto);
  ops.Isp[OpErase] = bind(&IspErase);
  ops.Isp[OpEncrypt] = bind(&IspEncrypt);
  ops.Isp[OpProgram] = bind(&IspProgram);
  ops.Isp[OpVerify] = bind(&IspVerify);
  ops.Isp[OpWakeUp] = bind(&IspWakeUp);
  ops.Isp[OpBlankCheck] = bind(&IspBlankCheck);
  ops.Isp[OpChipErase] = bind(&IspChipErase);
  ops.Isp[OpDownload] = [link](Engine&) { DownloadAreas(link()); };
  ops.CheckAdapter = [link](Engine&) { return CheckAdapter(link()); };
  ops.DetectEeprom = [link](Engine&) { return DetectEeprom(link()); };
  ops.DetectIspMode = [link](Engine&) { return DetectIspMode(link()); };
  // The runner sets the target clock right before every ISP operation: a flash that
  // stays busy there is reported by the operation that follows.
  ops.SetTargetClock = [link](Engine& e) {
    e.run.ClearFlashReadyTimeout();
    link().BeginRun();
    SetTargetClock(link());
  };
  ops.RestartTarget = [link](Engine&) { RestartTarget(link()); };
}

}  // namespace burnix
