#include "ProgrammerSession.h"

#include <algorithm>

#include "core/Adapter.h"
#include "core/SettingsFile.h"
#include "core/UserNumber.h"
#include "isp/IspOperations.h"
#include "isp/LptLink.h"
#include "isp/TargetControl.h"
#include "isp/UsbLink.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/WriterOperations.h"

namespace burnix {
namespace {

const QString kUsb = QStringLiteral("USB");
constexpr uint16_t kDefaultPortAddress = 0x378;  // 888

uint16_t ParsePortAddress(const QString& text) {
  return static_cast<uint16_t>(ParseUserNumber(text, kDefaultPortAddress));
}

}  // namespace

ProgrammerSession::ProgrammerSession(MessageLog& log, Host& host, const IicBusRoutines& bus)
    : engine_(log, host),
      lpt_(std::make_unique<LptLink>(engine_, bus)),
      usb_(std::make_unique<UsbLink>(engine_)),
      writer_(std::make_unique<WriterLink>(engine_)) {
  InstallIspOperations(engine_.Ops, [this]() -> IspLink& { return Isp(); });
  InstallWriterOperations(engine_.Ops, *writer_);
  // The port library's message boxes and the USB adapter library's messages, kept for
  // the message log.
  port_.KeepNotesIn(&engine_.linkNotes);
}

ProgrammerSession::~ProgrammerSession() {
  port_.KeepNotesIn(nullptr);
  engine_.clock.StopReceiveTimer();
}

IspLink& ProgrammerSession::Isp() {
  if (engine_.st.IspPath == IspPath::Usb) return *usb_;
  return *lpt_;
}

BlockLink& ProgrammerSession::Link() {
  if (engine_.st.LinkMode == LinkMode::SingleWriter) return *writer_;
  return Isp();
}

LoadOutcome ProgrammerSession::LoadSettings(SettingsUse use) {
  ProgrammerState& st = engine_.st;
  DefaultSettings(engine_);
  const LoadOutcome outcome = burnix::LoadSettings(engine_);
  const QString path = SettingsFilePath();
  const SettingsFileState state = SettingsFileStateOf(path, outcome, st.SettingsVersion);
  if (state != SettingsFileState::Usable) {
    // Before anything can write the defaults over it, the file goes aside (the owner's
    // part); either way the log says what became of it.
    const bool readOnly = use == SettingsUse::ReadOnly;
    const QString kept = readOnly ? QString() : KeepBadSettingsFile(path);
    engine_.log.Separator();
    for (const QString& line : BadSettingsLines(state, st.SettingsVersion, kept, readOnly)) {
      engine_.log.Write(line, true);
    }
    engine_.log.Separator();
  }
  if (st.SettingsVersion != kSettingsVersion) DefaultSettings(engine_);
  if (st.Performance < Normal || st.Performance > Other) st.Performance = Normal;
  st.NtFamily = PortLibrary::OperatingSystem() > 3;
  RingReset(*writer_);
  engine_.run.Reset();
  // The debug terminal always starts off, whatever the stored tick says: the receive poll
  // and the runner go by this flag.
  st.DebugTerminal = false;
  return outcome;
}

std::optional<QString> ProgrammerSession::LibraryVersionProblem(uint16_t version) {
  if (version >= kRequiredTarvixVersion) return std::nullopt;
  return QStringLiteral(
             "The version of Tarvix.Dll is old!\r\nWe recommended to update the DLL "
             "file.\r\nRequest Version:") +
         HexDigits(kRequiredTarvixVersion, 4);
}

ModeSetup ProgrammerSession::ApplyMode() {
  Engine& e = engine_;
  ProgrammerState& st = e.st;
  ModeSetup setup;
  if (st.LinkMode == LinkMode::Isp) {
    st.ClockSetting = std::clamp(st.ClockSetting, 0, 300);
    CloseSerialPort(*writer_);
    PortLibrary::Release();
    const QString first = e.PortHistory.value(0);
    st.IspPath = first == kUsb ? IspPath::Usb : IspPath::Lpt;
    const bool usb = st.IspPath == IspPath::Usb;
    if (!usb) st.BasePortAddress = ParsePortAddress(first);
    setup.Chip = ChipTypeLayout(st);
    ConfigureAdapter();
    e.host.ShowPort(usb ? kUsb : HexText(st.BasePortAddress, 3));
    CheckAdapter(Isp());
  } else {
    CloseSerialPort(*writer_);
    PortLibrary::Release();
    st.McuType = Rv310;
    st.FlashType = 0;
    setup.Chip = ChipTypeLayout(st);
    RingReset(*writer_);
    e.host.ShowPort(QStringLiteral("COM%1").arg(st.SerialPortIndex + 1));
    if (st.AutoOpenSerial) OpenSerialPort(*writer_);
  }
  return setup;
}

QString ProgrammerSession::PortEntryText(const QString& typed) {
  const QString text = typed.toUpper();
  if (text == kUsb) return kUsb;
  return HexText(ParsePortAddress(text), 3);
}

void ProgrammerSession::RememberPort(const QString& text) {
  QStringList& ports = engine_.PortHistory;
  const qsizetype at = ports.indexOf(text);
  if (at >= 0) {
    ports.move(at, 0);
  } else {
    ports.insert(0, text);
  }
  while (ports.size() > kPortHistoryLength) ports.removeAt(kPortHistoryLength);
}

std::optional<ModeSetup> ProgrammerSession::CommitPortEntry(const QString& text) {
  ProgrammerState& st = engine_.st;
  RememberPort(text);
  engine_.host.ShowPort(text);
  if (text != kUsb) {
    if (st.IspPath == IspPath::Usb) {
      st.IspPath = IspPath::Lpt;
      return ApplyMode();
    }
    st.BasePortAddress = ParsePortAddress(text);
    PortLibrary::SetBasePortAddress(st.BasePortAddress);
  } else if (st.IspPath == IspPath::Lpt) {
    st.IspPath = IspPath::Usb;
    return ApplyMode();
  }
  return std::nullopt;
}

int32_t ProgrammerSession::ConfigureAdapter() {
  // What the libraries say now is about this configuration.
  engine_.linkNotes.Clear();
  UsbRoutines routines;
  const int32_t result = PortLibrary::Configure(AdapterParameters(engine_.st), &routines);
  usb_->SetRoutines(routines.ReadData, routines.WriteData);
  return result;
}

uint16_t ProgrammerSession::SetClock(int32_t position) {
  engine_.st.ClockSetting = position;
  return PortLibrary::SetClockDelay(static_cast<uint16_t>(position));
}

uint16_t ProgrammerSession::ApplyProgramDelay() {
  return PortLibrary::SetProgDelay(static_cast<uint16_t>(engine_.st.ProgDelaySetting));
}

bool ProgrammerSession::SaveSettings(int32_t winPos) {
  return burnix::SaveSettings(engine_, winPos);
}

void ProgrammerSession::CloseLinks() {
  CloseSerialPort(*writer_);
  PortLibrary::Release();
}

}  // namespace burnix
