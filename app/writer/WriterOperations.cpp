#include "WriterOperations.h"

#include <QString>

#include "SerialLink.h"
#include "WriterLink.h"
#include "WriterProtocol.h"
#include "core/AreaDriver.h"
#include "core/Engine.h"
#include "core/UserNumber.h"
#include "images/BufferTransfer.h"
#include "images/ImageChecks.h"
#include "images/Trademark.h"

namespace burnix {
namespace {

void Line(Engine& engine, const char* text) {
  engine.log.Write(QString::fromLatin1(text), true);
}
void Label(Engine& engine, const char* text) {
  engine.log.Write(QString::fromLatin1(text), false);
}

// The explanation under a verdict when the line itself failed (rather than the box
// answering "no"): a reply cut short after its escape byte, or a command that could not
// be sent within its bound.
void WriteLinkFault(Engine& engine, int result) {
  if (result == kNoReply) Line(engine, "No reply, please check serial cable!");
  if (result == kReplyCut) Line(engine, "Reply cut short, please check serial cable!");
  if (result == kSendFailed) Line(engine, "Send failed, please check serial cable!");
}

// Commands without a reply (block writes, information records) are not confirmed; a
// send that could not get through is the only sign that they were lost. True when that
// happened (the explanation line is written).
bool SendsLost(WriterLink& link) {
  if (!link.GaveUp()) return false;
  for (const QString& line : link.FailureLines()) link.engine().log.Write(line, true);
  return true;
}

// Sends an answered command with ReceiveTimer running around it and its reply.
int Ask(WriterLink& link, std::initializer_list<uint8_t> command, uint16_t timeoutMs) {
  EngineClock& clock = link.engine().clock;
  clock.StartReceiveTimer();
  const int r = SendCommand(link, command) ? WaitReply(link, timeoutMs) : kSendFailed;
  clock.StopReceiveTimer();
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

// Erase and Blank check: per ticked area the selection and the step; red and stop at the
// first failure.
void SelectAndStep(WriterLink& link, bool (*step)(WriterLink&, char)) {
  Engine& engine = link.engine();
  engine.log.Separator();
  // Exit ends the walk after the area it came in, as in every other operation: the
  // program ends right after the current step.
  const WalkEnd end = WalkAreas(engine, MergedOsd::Take, ExitBetweenAreas::Leave, [&](char area) {
    SelectArea(link, area);
    return step(link, area);
  });
  if (end == WalkEnd::Exited) return;
  engine.log.Separator();
}

// Program and Verify: per ticked area a separator, the file check, the selection and the
// step; red and stop at the first failure.
void CheckSelectAndStep(WriterLink& link, const std::function<bool(char)>& step,
                        ExitBetweenAreas exit) {
  Engine& engine = link.engine();
  const WalkEnd end = WalkAreas(engine, MergedOsd::Take, exit, [&](char area) {
    engine.log.Separator();
    if (CheckAreaFile(engine, area)) return true;
    SelectArea(link, area);
    return step(area);
  });
  if (end == WalkEnd::Exited) return;
  engine.log.Separator();
}

}  // namespace

bool WriterEraseArea(WriterLink& link, char area) {
  Engine& engine = link.engine();
  const char* label =
      AreaLabel(area, "Erasing prg area ............. ", "Erasing osd area ............. ",
                "Erasing usr area ............. ");
  if (label == nullptr) {
    Line(engine, "Erasing area not defined !");
    return true;
  }
  Label(engine, label);
  engine.log.SetProgress(0);
  const int r = Ask(link, {kEsc, 'L'}, kEraseTimeoutMs);
  engine.log.SetProgress(100);
  if (r < 0) {
    Line(engine, "NG!");
    WriteLinkFault(engine, r);
    return true;
  }
  Line(engine, "OK.");
  return false;
}

bool WriterBlankCheckArea(WriterLink& link, char area) {
  Engine& engine = link.engine();
  engine.clock.StopReceiveTimer();
  const char* label =
      AreaLabel(area, "Blank checking prg ........... ", "Blank checking osd ........... ",
                "Blank checking usr ........... ");
  if (label == nullptr) return true;
  const uint8_t flag = area == kAreaUsr ? 0x01 : 0x00;
  Label(engine, label);
  const int r = Ask(link, {kEsc, 'C', flag}, kBlankCheckTimeoutMs);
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

bool WriterVerifyArea(WriterLink& link, char area) {
  Engine& engine = link.engine();
  const char* label =
      AreaLabel(area, "Verifying prg ................ ", "Verifying osd ................ ",
                "Verifying usr ................ ");
  if (label == nullptr) return true;
  Label(engine, label);
  engine.log.SetProgress(0);

  WorkingImage& image = engine.image;
  uint16_t expected = image.CRCChkCode();
  if (engine.st.AreaEndAddress < image.MaxAddress()) {
    // The image reaches past the area: only the part inside it is compared.
    expected = image.CutTo(engine.st.AreaEndAddress);
  }
  const auto last = static_cast<uint16_t>(image.MaxAddress());

  engine.clock.StartReceiveTimer();
  const bool sent = SendCommand(link, {kEsc, 'V', 0x00, 0x00, static_cast<uint8_t>(last >> 8),
                                       static_cast<uint8_t>(last & 0xFF)});
  const uint32_t limit = VerifyTimeoutMs(last);
  const uint32_t start = engine.clock.TickCount();
  bool escape = false;
  while (sent) {
    if (RingAvailable(link)) {
      if (RingReadByte(link) == kEsc) {
        escape = true;
        break;
      }
      continue;
    }
    const uint32_t elapsed = engine.clock.TickCount() - start;
    if (elapsed > limit) break;
    engine.log.SetProgress(static_cast<int>(elapsed * 100 / limit));
    WaitForReceive(link, limit - elapsed + 1);
  }
  engine.log.SetProgress(100);

  bool timedOut = !escape;
  uint16_t received = 0;
  if (escape) {
    // One byte not examined, then the CRC high byte first; each within the byte bound.
    const int skipped = RingReadByte(link);
    const int high = skipped < 0 ? -1 : RingReadByte(link);
    const int low = high < 0 ? -1 : RingReadByte(link);
    if (low < 0) {
      timedOut = true;
    } else {
      received = static_cast<uint16_t>(high << 8 | low);
    }
  }
  engine.clock.StopReceiveTimer();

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

void EncryptFlash(WriterLink& link) {
  Engine& engine = link.engine();
  Label(engine, "Encrypting flash ............. ");
  // The information-block switches go out directly: InfoBlockSelected stays as it was.
  SendCommand(link, {kEsc, 'M'});
  engine.clock.StartReceiveTimer();
  SendCommand(link, {kEsc, 'I', 0x01});
  SendCommand(link, {kEsc, 'W', 0x01, 0x00, 0x00, 0xF0, 0x55});
  engine.clock.StopReceiveTimer();
  SendCommand(link, {kEsc, 'I', 0x00});
  // The write is not confirmed by the box; only a send that did not get through is known.
  if (link.GaveUp()) {
    Line(engine, "NG!");
    SendsLost(link);
    engine.log.MarkFailed();
  } else {
    Line(engine, "OK.");
  }
  Ask(link, {kEsc, 'S'}, kEncryptSocketTimeoutMs);
}

void WriterAuto(WriterLink& link) {
  Engine& engine = link.engine();
  ProgrammerState& st = engine.st;
  const WalkEnd end = WalkAreas(engine, MergedOsd::Take, ExitBetweenAreas::Leave, [&](char area) {
    engine.log.Separator();
    if (CheckAreaFile(engine, area)) return true;
    SelectArea(link, area);
    if (WriterEraseArea(link, area)) return true;
    if (ProgramArea(link, area) != 0) return true;
    if (WriterVerifyArea(link, area)) return true;
    WriteAreaInfo(link, area);
    WriteTrademark(link, area);
    return SendsLost(link);
  });
  if (end == WalkEnd::Exited) return;
  if (st.WriterAutoEncrypt) {
    engine.log.Separator();
    if (st.MakeMaster) {
      Line(engine, "Master encryption flag was set on.");
    } else {
      EncryptFlash(link);
    }
  }
  engine.log.Separator();
}

void WriterErase(WriterLink& link) {
  SelectAndStep(link, &WriterEraseArea);
}

void WriterBlankCheck(WriterLink& link) {
  SelectAndStep(link, &WriterBlankCheckArea);
}

void WriterProgram(WriterLink& link) {
  CheckSelectAndStep(
      link, [&link](char area) { return ProgramArea(link, area) != 0; }, ExitBetweenAreas::Leave);
}

void WriterVerify(WriterLink& link) {
  CheckSelectAndStep(
      link, [&link](char area) { return WriterVerifyArea(link, area); }, ExitBetweenAreas::Leave);
}

void WriterEncrypt(WriterLink& link) {
  Engine& engine = link.engine();
  engine.log.Separator();
  if (engine.st.MakeMaster) {
    // A master chip is not encrypted itself: its PRG record carries the flag at the next
    // Auto instead.
    engine.st.WriterAutoEncrypt = true;
    engine.host.ControlsChanged();
    Line(engine, "Set encrypt flag, run AUTO again .");
  } else {
    EncryptFlash(link);
  }
  engine.log.Separator();
}

void InstallWriterOperations(OperationTable& ops, WriterLink& link) {
  using Step = void (*)(WriterLink&);
  auto bind = [&link](Step step) { return [&link, step](Engine&) { step(link); }; };
  ops.Writer[OpAuto] = bind(&WriterAuto);
  ops.Writer[OpErase] = bind(&WriterErase);
  ops.Writer[OpEncrypt] = bind(&WriterEncrypt);
  ops.Writer[OpProgram] = bind(&WriterProgram);
  ops.Writer[OpVerify] = bind(&WriterVerify);
  ops.Writer[OpBlankCheck] = bind(&WriterBlankCheck);
  ops.Writer[OpDownload] = [&link](Engine&) { DownloadAreas(link); };
  ops.SerialPortOpen = [&link](Engine&) { return SerialPortOpen(link); };
  ops.CheckSocket = [&link](Engine&, bool show) { return CheckSocket(link, show); };
  ops.ReceiveTick = [&link](Engine&) { ReceiveTick(link); };
  ops.RingReset = [&link](Engine&) { RingReset(link); };
  ops.CloseSerialPort = [&link](Engine&) { CloseSerialPort(link); };
}

}  // namespace burnix
