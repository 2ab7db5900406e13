#include "TargetControl.h"

#include "IspLink.h"
#include "core/AreaDriver.h"
#include "core/ChipType.h"
#include "core/Engine.h"

namespace burnix {

uint8_t CheckAdapter(IspLink& link) {
  return link.CheckAdapter();
}

bool DetectIspMode(IspLink& link) {
  const bool present = link.ProbeTarget();
  if (present) SetTargetClock(link);
  return present;
}

void SetTargetClock(IspLink& link) {
  Engine& engine = link.engine();
  const int32_t level = engine.st.Performance;
  if (level < Normal || level >= Other) return;
  if (!McuRowOf(engine.st.McuType).ClockRegister) return;
  const uint8_t row = SelectArea(link, kAreaPrg);
  TargetWrite(link, {0x74, ClockTable[static_cast<size_t>(row * kClockLevels + level)]});
  engine.InfoBlockSelected = false;
}

void SelectInfoBlock(IspLink& link) {
  Engine& engine = link.engine();
  const int32_t level = engine.st.Performance;
  if (level != Normal && level != Highest) return;
  TargetWrite(link, {0x74, static_cast<uint8_t>(ClockTable[static_cast<size_t>(level)] | 0x10)});
  engine.InfoBlockSelected = true;
}

void RestartTarget(IspLink& link) {
  TargetWrite(link, {0xB5});
}

void WriteEncryptMark(IspLink& link) {
  SelectInfoBlock(link);
  TargetWrite(link, {0x33, 0x00, 0x00, 0x00});
  SetTargetClock(link);
}

uint8_t ReadFlashStatus(IspLink& link) {
  Engine& engine = link.engine();
  TargetWriteRead(link, {static_cast<uint8_t>(0x34 | engine.sel.ChipSelect)}, 2);
  return engine.IspTransferBuffer[1];
}

void WriteFlashStatus(IspLink& link, uint8_t value) {
  TargetWrite(link, {static_cast<uint8_t>(0x34 | link.engine().sel.ChipSelect), value});
}

bool EnableFlashWrite(IspLink& link) {
  const uint8_t s = ReadFlashStatus(link);
  WriteFlashStatus(link, static_cast<uint8_t>((s & 0x01) | 0x02));
  return WaitFlashReady(link);
}

bool WaitFlashReady(IspLink& link) {
  Engine& engine = link.engine();
  engine.clock.StopReceiveTimer();
  // Without the USB adapter's routines no status can be read, only a stale byte of the
  // transfer buffer: there is nothing to wait for (the operation reports the missing
  // adapter library).
  if (!link.Usable()) return false;
  const uint32_t start = engine.clock.TickCount();
  bool ready = false;
  for (;;) {
    const uint8_t s = ReadFlashStatus(link);
    engine.host.ProcessEvents();
    ready = (s & 0x01) == 0;
    if (ready || engine.run.ExitRequested()) break;
    if (static_cast<uint32_t>(engine.clock.TickCount() - start) >= kFlashReadyTimeoutMs) {
      engine.run.NoteFlashReadyTimeout();
      break;
    }
  }
  engine.clock.StopReceiveTimer();
  return ready;
}

void SelectBank(IspLink& link, uint8_t bank) {
  TargetWrite(link, {static_cast<uint8_t>(0x94 | bank)});
}

QString StartAddressText(const Engine& engine, char area) {
  // The address list as the window shows it for the current type and part; laid out on a
  // copy so that nothing of the real state is clamped here.
  ProgrammerState copy = engine.st;
  const ChipTypeView view = ChipTypeLayout(copy);
  const int index = AreaIndex(area);
  if (index < 0) return QStringLiteral("0x0000");
  const AreaLayout& layout = view.Areas[static_cast<size_t>(index)];
  if (layout.Selected < 0 || layout.Selected >= layout.Addresses.size()) {
    return QStringLiteral("0x0000");
  }
  return layout.Addresses[layout.Selected];
}

}  // namespace burnix
