#include "TargetControl.h"

#include <algorithm>
#include <iterator>

#include "IspTransport.h"
#include "core/ChipType.h"
#include "core/Engine.h"

namespace burnix {
namespace {

// The type as it is applied: anything outside the catalogue counts as RV310.
int32_t AppliedType(const Engine& engine) {
  const int32_t t = engine.st.McuType;
  return (t < 0 || t >= kMcuTypeCount) ? Rv310 : t;
}

uint8_t BankCountOf(const Engine& engine) {
  const MemoryPart* part = MemoryPartOf(AppliedType(engine), engine.st.FlashType);
  if (!part) part = MemoryPartOf(AppliedType(engine), 0);
  return part ? part->BankCount : 1;
}

// ClockTable row of an LZ740 serial flash part.
uint8_t SerialFlashRow(int32_t flashType) {
  switch (flashType) {
    case 2:  // AT25F512
    case 3:  // AT25F1024
    case 4:  // AT25F2048
      return 5;
    case 5:  // ST M25P80
    case 6:  // ST M25P10
      return 4;
    case 7:   // SST25VF020
    case 8:   // SST25VF040
    case 9:   // SST25VF080
    case 10:  // SST25VF010
      return 3;
    default:  // PM25LV010, PM25LV512
      return 2;
  }
}

uint16_t EepromEndAddress(int32_t flashType) {
  switch (flashType) {
    case 1:
      return 0x07FF;  // 24C16
    case 2:
      return 0x0FFF;  // 24C32
    case 3:
      return 0x1FFF;  // 24C64
    default:
      return 0x03FF;  // 24C08
  }
}

// The writer box's information-block switch; without a writer layer only the flag moves.
void WriterInfoBlockSwitch(Engine& engine, bool on) {
  if (engine.Ops.InfoBlockSwitch) {
    engine.Ops.InfoBlockSwitch(engine, on);
  } else {
    engine.InfoBlockSelected = on;
  }
}

}  // namespace

uint8_t CheckAdapter(Engine& engine) {
  if (engine.st.IspPath != IspPath::Usb) return IicBus().CheckHardware();
  if (!UsbRoutinesPresent(engine)) return 0xFF;
  UsbClearPacket(engine);
  uint8_t* p = engine.IspTransferBuffer.data();
  p[0] = 0x03;
  p[1] = 0x04;
  p[2] = 0x77;
  UsbSendPacket(engine);
  UsbReadAnswer(engine, 0);
  const bool untouched = p[0] == 0x03 && p[1] == 0x04 && p[2] == 0x77;
  return untouched ? 0xFF : 0x00;
}

bool DetectIspMode(Engine& engine) {
  const uint8_t readAddress = static_cast<uint8_t>(engine.st.IspAddress | 1);
  bool present = false;
  if (engine.st.IspPath == IspPath::Usb) {
    if (!UsbRoutinesPresent(engine)) return false;
    UsbClearPacket(engine);
    uint8_t* p = engine.IspTransferBuffer.data();
    const uint8_t probe[] = {0x09,        0x84,         UsbTokenStart, UsbTokenWrite, 0x01,
                             readAddress, UsbTokenRead, 0x02,          UsbTokenStop};
    std::copy(std::begin(probe), std::end(probe), p);
    UsbSendPacket(engine);
    UsbReadAnswer(engine, 0);
    present = p[1] == 0;
  } else {
    const IicBusRoutines& bus = IicBus();
    bus.Start();
    const uint8_t ack = bus.TransByte(readAddress);
    uint8_t discard = 0;
    bus.GetBytes(&discard, 1, 0);
    bus.Stop();
    present = ack == 0;
  }
  if (present) SetTargetClock(engine);
  return present;
}

void SetTargetClock(Engine& engine) {
  const int32_t level = engine.st.Performance;
  if (level < Normal || level >= Other) return;
  const int32_t type = AppliedType(engine);
  if (type == Lz520_2 || type == Eeprom) return;
  const uint8_t row = SelectArea(engine, kAreaPrg);
  TargetWrite(engine, {0x74, ClockTable[static_cast<size_t>(row * 3 + level)]});
  engine.InfoBlockSelected = false;
}

void SelectInfoBlock(Engine& engine) {
  const int32_t level = engine.st.Performance;
  if (level != Normal && level != Highest) return;
  TargetWrite(engine, {0x74, static_cast<uint8_t>(ClockTable[static_cast<size_t>(level)] | 0x10)});
  engine.InfoBlockSelected = true;
}

void RestartTarget(Engine& engine) {
  TargetWrite(engine, {0xB5});
}

void WriteEncryptMark(Engine& engine) {
  SelectInfoBlock(engine);
  TargetWrite(engine, {0x33, 0x00, 0x00, 0x00});
  SetTargetClock(engine);
}

uint8_t ReadFlashStatus(Engine& engine) {
  TargetWriteRead(engine, {static_cast<uint8_t>(0x34 | engine.sel.ChipSelect)}, 2);
  return engine.IspTransferBuffer[1];
}

void WriteFlashStatus(Engine& engine, uint8_t value) {
  TargetWrite(engine, {static_cast<uint8_t>(0x34 | engine.sel.ChipSelect), value});
}

bool EnableFlashWrite(Engine& engine) {
  const uint8_t s = ReadFlashStatus(engine);
  WriteFlashStatus(engine, static_cast<uint8_t>((s & 0x01) | 0x02));
  return WaitFlashReady(engine);
}

bool WaitFlashReady(Engine& engine) {
  engine.ReceiveTimer.stop();
  // Without the USB adapter's routines no status can be read, only a stale byte of the
  // transfer buffer: there is nothing to wait for (the operation reports the missing
  // adapter library).
  if (engine.st.IspPath == IspPath::Usb && !UsbRoutinesPresent(engine)) return false;
  const uint32_t start = engine.TickCount();
  bool ready = false;
  for (;;) {
    const uint8_t s = ReadFlashStatus(engine);
    engine.host.ProcessEvents();
    ready = (s & 0x01) == 0;
    if (ready || engine.st.ExitRequested) break;
    if (static_cast<uint32_t>(engine.TickCount() - start) >= kFlashReadyTimeoutMs) {
      engine.FlashReadyTimedOut = true;
      break;
    }
  }
  engine.ReceiveTimer.stop();
  return ready;
}

void SelectBank(Engine& engine, uint8_t bank) {
  TargetWrite(engine, {static_cast<uint8_t>(0x94 | bank)});
}

uint8_t SelectArea(Engine& engine, char area) {
  ProgrammerState& st = engine.st;
  AreaSelection& sel = engine.sel;
  const bool writer = st.LinkMode == LinkMode::SingleWriter;
  uint8_t row = 1;
  sel.Command = 0x32;
  switch (AppliedType(engine)) {
    case Lz740: {
      if (area == kAreaPrg) {
        sel.BankByte = static_cast<uint8_t>(st.PrgBank);
        st.AreaEndAddress = static_cast<uint16_t>(engine.image.MaxAddress);
      } else if (area == kAreaOsd) {
        sel.BankByte = static_cast<uint8_t>(st.OsdBank);
        st.AreaEndAddress = 0xFFFF;
      } else {
        sel.BankByte = 0;
        st.AreaEndAddress = 0xFFFF;
      }
      sel.BaseOffset = 0;
      const uint32_t banks = BankCountOf(engine) == 0 ? 1u : BankCountOf(engine);
      const uint32_t q = (st.PrgBank < 0 ? 0u : static_cast<uint32_t>(st.PrgBank)) / banks;
      sel.ChipSelect = static_cast<uint8_t>(q & 1);
      sel.Bank = static_cast<uint8_t>(q >> 1);
      row = SerialFlashRow(st.FlashType);
      EnableFlashWrite(engine);
      SelectBank(engine, sel.Bank);
      break;
    }
    case Lz520_2:
      sel.ChipSelect = 0;
      sel.BaseOffset = 0;
      sel.BankByte = static_cast<uint8_t>(st.PrgBank);
      st.AreaEndAddress = static_cast<uint16_t>(engine.image.MaxAddress);
      row = 1;
      break;
    case Eeprom:
      sel.ChipSelect = 0;
      sel.BaseOffset = 0;
      sel.BankByte = 0;
      st.AreaEndAddress = EepromEndAddress(st.FlashType);
      row = 1;
      break;
    default:  // Rv310
      if (writer && engine.Ops.WriterSend) {
        const uint8_t select[] = {0x1B, static_cast<uint8_t>(area)};
        engine.Ops.WriterSend(engine, select, sizeof select);
      }
      if (area == kAreaPrg) {
        sel.ChipSelect = 1;
        sel.BaseOffset = 0;
        st.AreaEndAddress = static_cast<uint16_t>(engine.image.MaxAddress);
        sel.Command = 0x33;
      } else if (area == kAreaOsd) {
        sel.ChipSelect = 0;
        sel.BaseOffset = 0;
        st.AreaEndAddress = 0x50FF;
      } else {
        sel.ChipSelect = 0;
        sel.BaseOffset = 0x6000;
        st.AreaEndAddress = 0x1FFF;
      }
      sel.BankByte = 0;
      row = 0;
      break;
  }
  if (writer) {
    WriterInfoBlockSwitch(engine, false);
    sel.BlockSize = 128;
  } else if (st.IspPath == IspPath::Usb) {
    sel.BlockSize = st.Buffer128 ? 118 : 54;
  } else {
    sel.BlockSize = 128;
  }
  return row;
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
