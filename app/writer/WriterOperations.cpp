#include "WriterOperations.h"

#include <QString>

#include "SerialLink.h"
#include "WriterProtocol.h"
#include "core/Engine.h"
#include "core/UserNumber.h"
#include "images/ImageChecks.h"
#include "isp/IspOperations.h"
#include "isp/TargetControl.h"
#include "isp/Trademark.h"
#include "tarvix.h"

namespace burnix {
namespace {

void Line(Engine& engine, const char* text) {
  engine.log.Write(QString::fromLatin1(text), true);
}
void Label(Engine& engine, const char* text) {
  engine.log.Write(QString::fromLatin1(text), false);
}

bool Ticked(const Engine& engine, char area) {
  switch (area) {
    case kAreaPrg:
      return engine.st.PrgEnabled;
    case kAreaOsd:
      return engine.st.OsdEnabled;
    case kAreaUsr:
      return engine.st.UsrEnabled;
    default:
      return false;
  }
}

// The explanation under a verdict when the line itself failed (rather than the box
// answering "no"): a reply cut short after its escape byte, or a command that could not
// be sent within its bound.
void WriteLinkFault(Engine& engine, int result) {
  if (result == kReplyCut) Line(engine, "Reply cut short, please check serial cable!");
  if (result == kSendFailed) Line(engine, "Send failed, please check serial cable!");
}

// Commands without a reply (block writes, information records) are not confirmed; a
// send that could not get through is the only sign that they were lost. True when that
// happened (the explanation line is written).
bool SendsLost(Engine& engine) {
  if (!engine.serial.LinkFailed) return false;
  WriteLinkFault(engine, kSendFailed);
  return true;
}

// Sends an answered command with ReceiveTimer running around it and its reply.
int Ask(Engine& engine, std::initializer_list<uint8_t> command, uint16_t timeoutMs) {
  engine.ReceiveTimer.start();
  const int r = SendCommand(engine, command) ? WaitReply(engine, timeoutMs) : kSendFailed;
  engine.ReceiveTimer.stop();
  return r;
}

const char* AreaLabel(char area, const char* prg, const char* osd, const char* usr) {
  switch (area) {
    case kAreaPrg:
      return prg;
    case kAreaOsd:
      return osd;
    case kAreaUsr:
      return usr;
    default:
      return nullptr;
  }
}

// The area loop of Erase and Blank check: select, then the step; red and stop at the
// first failure.
void SelectAndStep(Engine& engine, bool (*step)(Engine&, char)) {
  engine.log.Separator();
  for (char area : kAreaOrder) {
    if (!Ticked(engine, area)) continue;
    SelectArea(engine, area);
    if (step(engine, area)) {
      engine.log.MarkFailed();
      break;
    }
  }
  engine.log.Separator();
}

// Per ticked area: a separator, the file check, SelectArea and the step (true on failure);
// red and stop at the first failure. With stopOnExit an Exit request ends the operation
// after the area, without the closing separator.
void CheckSelectAndStep(Engine& engine, bool (*step)(Engine&, char), bool stopOnExit) {
  for (char area : kAreaOrder) {
    if (!Ticked(engine, area)) continue;
    engine.log.Separator();
    bool failed = CheckAreaFile(engine, area);
    if (!failed) {
      SelectArea(engine, area);
      failed = step(engine, area);
    }
    if (failed) {
      engine.log.MarkFailed();
      break;
    }
    if (stopOnExit && engine.st.ExitRequested) return;
  }
  engine.log.Separator();
}

}  // namespace

bool WriterEraseArea(Engine& engine, char area) {
  const char* label =
      AreaLabel(area, "Erasing prg area ............. ", "Erasing osd area ............. ",
                "Erasing usr area ............. ");
  if (label == nullptr) {
    Line(engine, "Erasing area not defined !");
    return true;
  }
  Label(engine, label);
  engine.log.SetProgress(0);
  const int r = Ask(engine, {kEsc, 'L'}, kEraseTimeoutMs);
  engine.log.SetProgress(100);
  if (r < 0) {
    Line(engine, "NG!");
    WriteLinkFault(engine, r);
    return true;
  }
  Line(engine, "OK.");
  return false;
}

bool WriterBlankCheckArea(Engine& engine, char area) {
  engine.ReceiveTimer.stop();
  const char* label =
      AreaLabel(area, "Blank checking prg ........... ", "Blank checking osd ........... ",
                "Blank checking usr ........... ");
  if (label == nullptr) return true;
  const uint8_t flag = area == kAreaUsr ? 0x01 : 0x00;
  Label(engine, label);
  const int r = Ask(engine, {kEsc, 'C', flag}, kBlankCheckTimeoutMs);
  engine.log.SetProgress(100);
  if (r < 0 || (r & 0x02) != 0) {
    Line(engine, "NG!");
    WriteLinkFault(engine, r);
    return true;
  }
  Line(engine, "OK.");
  return false;
}

uint32_t VerifyTimeoutMs(uint16_t last) {
  return 150u * (last / 1024u + 1u) + 200u;
}

bool WriterVerifyArea(Engine& engine, char area) {
  const char* label =
      AreaLabel(area, "Verifying prg ................ ", "Verifying osd ................ ",
                "Verifying usr ................ ");
  if (label == nullptr) return true;
  Label(engine, label);
  engine.log.SetProgress(0);

  AreaImage& image = engine.image;
  uint16_t expected = image.CRCChkCode;
  if (engine.st.AreaEndAddress < image.MaxAddress) {
    // The image reaches past the area: only the part inside it is compared.
    image.MaxAddress = engine.st.AreaEndAddress;
    expected = CheckCRC(image.Data, 0xFFFF, static_cast<uint16_t>(image.MaxAddress));
  }
  const auto last = static_cast<uint16_t>(image.MaxAddress);

  engine.ReceiveTimer.start();
  const bool sent = SendCommand(engine, {kEsc, 'V', 0x00, 0x00, static_cast<uint8_t>(last >> 8),
                                         static_cast<uint8_t>(last & 0xFF)});
  const uint32_t limit = VerifyTimeoutMs(last);
  const uint32_t start = engine.TickCount();
  bool escape = false;
  while (sent) {
    if (RingAvailable(engine)) {
      if (RingReadByte(engine) == kEsc) {
        escape = true;
        break;
      }
      continue;
    }
    const uint32_t elapsed = engine.TickCount() - start;
    if (elapsed > limit) break;
    engine.log.SetProgress(static_cast<int>(elapsed * 100 / limit));
    WaitForReceive(engine, limit - elapsed + 1);
  }
  engine.log.SetProgress(100);

  bool timedOut = !escape;
  uint16_t received = 0;
  if (escape) {
    // One byte not examined, then the CRC high byte first; each within the byte bound.
    const int skipped = RingReadByte(engine);
    const int high = skipped < 0 ? -1 : RingReadByte(engine);
    const int low = high < 0 ? -1 : RingReadByte(engine);
    if (low < 0) {
      timedOut = true;
    } else {
      received = static_cast<uint16_t>(high << 8 | low);
    }
  }
  engine.ReceiveTimer.stop();

  const bool failed = timedOut || received != expected;
  if (failed) {
    Line(engine, "NG!");
    if (timedOut) Line(engine, "Overtime, check rs232 cable again.");
  } else {
    Line(engine, "OK.");
  }
  engine.log.Write(QStringLiteral("Max Address .............. 0x") + HexDigits(last, 4) + '.',
                   true);
  engine.log.Write(QStringLiteral("Check CRC ................ 0x") + HexDigits(received, 4) + '.',
                   true);
  return failed;
}

void EncryptFlash(Engine& engine) {
  Label(engine, "Encrypting flash ............. ");
  // The information-block switches go out directly: InfoBlockSelected stays as it was.
  SendCommand(engine, {kEsc, 'M'});
  engine.ReceiveTimer.start();
  SendCommand(engine, {kEsc, 'I', 0x01});
  SendCommand(engine, {kEsc, 'W', 0x01, 0x00, 0x00, 0xF0, 0x55});
  engine.ReceiveTimer.stop();
  SendCommand(engine, {kEsc, 'I', 0x00});
  // The write is not confirmed by the box; only a send that did not get through is known.
  if (engine.serial.LinkFailed) {
    Line(engine, "NG!");
    SendsLost(engine);
    engine.log.MarkFailed();
  } else {
    Line(engine, "OK.");
  }
  Ask(engine, {kEsc, 'S'}, kEncryptSocketTimeoutMs);
}

void WriterAuto(Engine& engine) {
  ProgrammerState& st = engine.st;
  for (char area : kAreaOrder) {
    if (!Ticked(engine, area)) continue;
    engine.log.Separator();
    bool failed = CheckAreaFile(engine, area);
    if (!failed) {
      SelectArea(engine, area);
      failed = WriterEraseArea(engine, area);
    }
    if (!failed) {
      ProgramArea(engine, area);
      failed = SendsLost(engine);
    }
    if (!failed) failed = WriterVerifyArea(engine, area);
    if (!failed) {
      WriteAreaInfo(engine, area);
      WriteTrademark(engine, area);
      failed = SendsLost(engine);
    }
    if (failed) {
      engine.log.MarkFailed();
      break;
    }
    if (st.ExitRequested) return;
  }
  if (st.WriterAutoEncrypt) {
    engine.log.Separator();
    if (st.MakeMaster) {
      Line(engine, "Master encryption flag was set on.");
    } else {
      EncryptFlash(engine);
    }
  }
  engine.log.Separator();
}

void WriterErase(Engine& engine) {
  SelectAndStep(engine, &WriterEraseArea);
}

void WriterBlankCheck(Engine& engine) {
  SelectAndStep(engine, &WriterBlankCheckArea);
}

void WriterProgram(Engine& engine) {
  CheckSelectAndStep(
      engine,
      [](Engine& e, char area) {
        ProgramArea(e, area);
        return SendsLost(e);
      },
      true);
}

void WriterVerify(Engine& engine) {
  CheckSelectAndStep(engine, &WriterVerifyArea, false);
}

void WriterEncrypt(Engine& engine) {
  engine.log.Separator();
  if (engine.st.MakeMaster) {
    // A master chip is not encrypted itself: its PRG record carries the flag at the next
    // Auto instead.
    engine.st.WriterAutoEncrypt = true;
    engine.host.ControlsChanged();
    Line(engine, "Set encrypt flag, run AUTO again .");
  } else {
    EncryptFlash(engine);
  }
  engine.log.Separator();
}

void InstallWriterOperations(Engine& engine) {
  OperationTable& ops = engine.Ops;
  ops.Writer[OpAuto] = &WriterAuto;
  ops.Writer[OpErase] = &WriterErase;
  ops.Writer[OpEncrypt] = &WriterEncrypt;
  ops.Writer[OpProgram] = &WriterProgram;
  ops.Writer[OpVerify] = &WriterVerify;
  ops.Writer[OpBlankCheck] = &WriterBlankCheck;
  ops.CheckSocket = &CheckSocket;
  ops.ReceiveTick = &ReceiveTick;
  ops.RingReset = &RingReset;
  ops.CloseSerialPort = &CloseSerialPort;
  ops.InfoBlockSwitch = &InfoBlockSwitch;
  ops.WriterSend = [](Engine& e, const uint8_t* bytes, uint16_t count) {
    e.serial.SendLength = count;
    SerialSend(e, bytes);
  };
}

}  // namespace burnix
