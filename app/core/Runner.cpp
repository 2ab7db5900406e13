#include "Runner.h"

#include <iterator>

#include "Engine.h"
#include "PortLibrary.h"

namespace burnix {
namespace {

void Line(Engine& e, const char* text) {
  e.log.Write(QString::fromLatin1(text), true);
}

// Ends a failed check after Busy was raised for it: Busy drops again and an Exit chosen
// meanwhile is carried out.
int32_t CheckFailed(Engine& e) {
  e.run.End();
  if (e.run.ExitRequested()) ExitProgram(e);
  return -1;
}

// Isp mode: the adapter and target checks (with the detect flag down) and the clock.
bool IspChecks(Engine& e) {
  ProgrammerState& st = e.st;
  if (st.IspDetect) {
    e.log.Write(QStringLiteral("Checking hardware ............ "), false);
    const uint8_t adapter = e.Ops.CheckAdapter ? e.Ops.CheckAdapter(e) : 0xFF;
    if (adapter != 0) {
      // What the libraries said about the link follows the two lines of the check.
      FailStep(e.log, QStringLiteral("NG!"),
               QStringList{QStringLiteral("Please check parallel/usb port cable,"),
                           QStringLiteral("hardware power or port attribute !")} +
                   e.linkNotes.Lines());
      return false;
    }
    e.linkNotes.AdapterAnswered();
    Line(e, "OK.");
    if (McuRowOf(st.McuType).IicMemory) {
      e.log.Write(QStringLiteral("Detecting EEPROM  ............ "), false);
      const bool found = e.Ops.DetectEeprom && e.Ops.DetectEeprom(e);
      if (!found) {
        FailStep(e.log, QStringLiteral("NG!"),
                 QStringList{QStringLiteral("Please check EEPROM is on socket ,"),
                             QStringLiteral("or set its ID, the default = 0xA0.")} +
                     e.linkNotes.Lines());
        return false;
      }
    } else {
      e.log.Write(QStringLiteral("Detecting ISP Mode ........... "), false);
      const bool found = e.Ops.DetectIspMode && e.Ops.DetectIspMode(e);
      if (!found) {
        FailStep(e.log, QStringLiteral("NG!"),
                 QStringList{QStringLiteral("Please make sure ISP mode ENABLED,"),
                             QStringLiteral("and ISP ID is setting correct, or"),
                             QStringLiteral("make clock speed down to try again.")} +
                     e.linkNotes.Lines());
        return false;
      }
    }
    Line(e, "OK.");
  }
  e.host.ProcessEvents();
  const auto clock = static_cast<uint16_t>(st.ClockSetting);
  if (e.Ops.SetClockDelay) {
    e.Ops.SetClockDelay(clock);
  } else {
    PortLibrary::SetClockDelay(clock);
  }
  if (e.Ops.SetTargetClock) e.Ops.SetTargetClock(e);
  return true;
}

// Single-writer mode: drain what arrived before the run, then the port, the debug
// terminal and the writer box.
bool WriterChecks(Engine& e) {
  e.clock.StartReceiveTimer();
  const uint32_t start = e.clock.TickCount();
  while (static_cast<uint32_t>(e.clock.TickCount() - start) <= 50) e.host.ProcessEvents();
  if (e.Ops.RingReset) e.Ops.RingReset(e);
  e.clock.StopReceiveTimer();

  e.log.Write(QStringLiteral("Checking port  ............... "), false);
  if (!(e.Ops.SerialPortOpen && e.Ops.SerialPortOpen(e))) {
    FailStep(e.log, QStringLiteral("NG!"), {QStringLiteral("Please open serial port at first!")});
    return false;
  }
  if (e.st.DebugTerminal) {
    FailStep(e.log, QStringLiteral("NG."),
             {QStringLiteral("Please DISABLE/UNCHECK the DEBUG mode!")});
    // The terminal stays on: it goes on receiving.
    e.clock.StartReceiveTimer();
    return false;
  }
  Line(e, "OK.");
  const int socket = e.Ops.CheckSocket ? e.Ops.CheckSocket(e, true) : 2;
  if (socket != 0) {
    QStringList lines;
    if (socket == 1) {
      lines << QStringLiteral("MCU not found, please do as below")
            << QStringLiteral("1. Check the mcu socket.")
            << QStringLiteral("2. Press the RESET button.") << QStringLiteral("3. or Power again.");
    } else if (socket == 2) {
      lines << QStringLiteral("No reply, please check serial cable!");
    }
    // The socket check wrote its own verdict.
    FailStep(e.log, QString(), lines);
    return false;
  }
  return true;
}

// The operation code behind code 0 (Selected) in Isp mode: the FunctionCodes entry at
// the chosen position, or 0 (nothing) when the position is outside the list.
uint8_t SelectedIspCode(const Engine& e) {
  const int position = e.host.ChosenFunction();
  if (position < 0 || position >= e.st.FunctionCount ||
      position >= static_cast<int>(e.st.FunctionCodes.size())) {
    return OpSelected;
  }
  return e.st.FunctionCodes[static_cast<size_t>(position)];
}

// Single-writer mode: code 0 goes by the chosen position of the type-0 Functions list.
uint8_t SelectedWriterCode(const Engine& e) {
  static constexpr uint8_t kByPosition[] = {OpAuto, OpErase, OpProgram, OpVerify, OpEncrypt};
  const int position = e.host.ChosenFunction();
  if (position < 0 || position >= static_cast<int>(std::size(kByPosition))) return OpSelected;
  return kByPosition[position];
}

// The code the run dispatches to, resolved once: 0 means nothing runs.
uint8_t ResolveCode(const Engine& e, uint8_t code) {
  if (e.st.LinkMode == LinkMode::Isp) {
    if (code == OpSelected) {
      const uint8_t chosen = SelectedIspCode(e);
      switch (chosen) {
        case OpAuto:
        case OpErase:
        case OpEncrypt:
        case OpProgram:
        case OpVerify:
        case OpChipErase:
          return chosen;
        default:
          return OpSelected;
      }
    }
    return code < kOperationCodeCount ? code : uint8_t{OpSelected};
  }
  if (code == OpSelected) return SelectedWriterCode(e);
  // Wake up and chip erase run nothing in this mode: the checks and the time line only.
  if (code == OpWakeUp || code == OpChipErase) return OpSelected;
  return code < kOperationCodeCount ? code : uint8_t{OpSelected};
}

// RunOperation with Busy already raised by the caller.
int32_t RunRaised(Engine& e, uint8_t code) {
  ProgrammerState& st = e.st;
  if (!CheckStatus(e)) return CheckFailed(e);
  if (st.LinkMode == LinkMode::Isp) {
    if (!IspChecks(e)) return CheckFailed(e);
  } else {
    if (!WriterChecks(e)) return CheckFailed(e);
  }

  // The operation proper.
  e.host.ProcessEvents();
  e.log.SetProgress(0);
  e.log.ShowProgress(true);
  e.run.SetBusy(true);
  st.AreaEndAddress = 0;
  const uint32_t start = e.clock.TickCount();

  const uint8_t resolved = ResolveCode(e, code);
  // An Exit chosen during the checks: the operation is not started at all (it would only
  // send its first commands to the chip and stop).
  if (resolved != OpSelected && !e.run.ExitRequested()) {
    const auto& table = st.LinkMode == LinkMode::Isp ? e.Ops.Isp : e.Ops.Writer;
    // Copied first: an operation must not be torn down by a change of the table it runs
    // from.
    const OperationTable::Operation operation = table[resolved];
    if (operation) operation(e);
  }

  if (st.LinkMode == LinkMode::Isp && !e.run.LastVerifyFailed() && (st.McuFeatures & FeatWakeUp) &&
      resolved == OpAuto && !e.run.ExitRequested()) {
    if (e.Ops.RestartTarget) e.Ops.RestartTarget(e);
  }

  // A run that Exit (or a signal) interrupted counts as failed, whether or not a step was
  // cut short: what came after the step it arrived in was never done.
  if (e.run.ExitRequested()) e.log.MarkFailed();

  const uint32_t elapsed = e.clock.TickCount() - start;
  e.log.Write(ConsumedTimeHead(elapsed), false);
  e.log.Write(ConsumedTimeTail(elapsed), true);

  e.log.ShowProgress(false);
  e.log.Repaint();
  e.run.End();
  if (e.run.ExitRequested()) ExitProgram(e);
  return 0;
}

}  // namespace

bool CheckStatus(Engine& e) {
  ProgrammerState& st = e.st;
  e.log.Write(QStringLiteral("Checking status .............. "), false);
  if (!st.PrgEnabled && !st.OsdEnabled && !st.UsrEnabled) {
    FailStep(e.log, QStringLiteral("NG."),
             {QStringLiteral("Flash type <PRG,OSD,USR> not checked!"),
              QStringLiteral("Please click one or more!")});
    e.host.ProcessEvents();
    return false;
  }
  e.InfoBlockSelected = false;
  if (st.MergePrgOsd && !McuRowOf(st.McuType).IicMemory && !(st.PrgEnabled && st.OsdEnabled)) {
    FailStep(e.log, QStringLiteral("NG."),
             {QStringLiteral("Config: Merge PRG and OSD into 64KB."),
              QStringLiteral("Please check user setting.")});
    e.host.ProcessEvents();
    return false;
  }
  e.log.MarkNormal();
  e.log.SetProgress(0);
  Line(e, "OK.");
  e.host.ProcessEvents();
  return true;
}

int32_t RunOperation(Engine& e, uint8_t code) {
  if (!e.run.Begin()) return -1;
  return RunRaised(e, code);
}

bool RunCommand(Engine& e, uint8_t code, LogBefore before) {
  if (!e.run.Begin()) return false;
  switch (before) {
    case LogBefore::Reset:
      e.log.Reset();
      break;
    case LogBefore::ClearText:
      e.log.ClearText();
      break;
    case LogBefore::Keep:
      break;
  }
  RunRaised(e, code);
  return true;
}

void ExitCommand(Engine& e) {
  if (e.run.Busy()) {
    e.run.RequestExit();
    return;
  }
  ExitProgram(e);
}

void ExitProgram(Engine& e) {
  if (!e.run.MarkExited()) return;
  // The image buffer belongs to the Engine and is freed with it; freeing it here could
  // leave an operation that is still unwinding with a dangling image pointer.
  e.clock.StopReceiveTimer();
  if (e.Ops.CloseSerialPort) e.Ops.CloseSerialPort(e);
  PortLibrary::Release();
  e.host.CloseMainWindow();
}

QString ConsumedTimeHead(uint32_t elapsedMs) {
  return QStringLiteral("Consumed time Second(s):") + QString::number(elapsedMs / 1000);
}

QString ConsumedTimeTail(uint32_t elapsedMs) {
  return QStringLiteral(".") + QStringLiteral("%1").arg(elapsedMs % 1000, 3, 10, QLatin1Char('0'));
}

}  // namespace burnix
