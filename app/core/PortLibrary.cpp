#include "PortLibrary.h"

#include <QString>
#include <type_traits>

#include "LinkNotes.h"
#include "tarvix.h"

namespace burnix {
namespace {

static_assert(std::is_same_v<UsbRoutine, TarvixUsbRoutine>);
static_assert(std::is_same_v<LibraryBoxRoutine, TarvixMessageBoxRoutine>);

void KeepNote(void* context, int32_t source, const char* text) {
  if (context == nullptr || text == nullptr) return;
  static_cast<LinkNotes*>(context)->Add(
      source == TARVIX_NOTE_USB_ADAPTER ? NoteSource::Adapter : NoteSource::PortLibrary,
      QString::fromLocal8Bit(text));
}

}  // namespace

PortLibrary::~PortLibrary() {
  if (keepsNotes_) SetLinkNoteRoutine(nullptr, nullptr);
}

int32_t PortLibrary::Configure(const PortParameters& params, UsbRoutines* usb) {
  IicParameters p{};
  p.BasePortAddress = params.BasePortAddress;
  p.ClockDelay = params.ClockDelay;
  p.ProgDelay = params.ProgDelay;
  uint16_t flags = 0;
  if (params.UsbAdapter) flags |= TARVIX_FLAG_USB_ADAPTER;
  if (params.DirectAccess) flags |= TARVIX_FLAG_DIRECT_ACCESS;
  if (params.SmartHW) flags |= TARVIX_FLAG_SMART_HW;
  if (params.PortDriver) flags |= TARVIX_FLAG_PORT_DRIVER;
  p.Flags = flags;
  p.UsbReadData = nullptr;
  p.UsbWriteData = nullptr;
  const int32_t result = IICParameterConfig(&p);
  if (usb != nullptr) *usb = {p.UsbReadData, p.UsbWriteData};
  return result;
}

void PortLibrary::Release() {
  ReleasePortDriver();
}

void PortLibrary::SetBasePortAddress(uint16_t address) {
  ::SetBasePortAddress(address);
}

uint16_t PortLibrary::SetClockDelay(uint16_t speed) {
  return SetISPClockDelay(speed);
}

uint16_t PortLibrary::SetProgDelay(uint16_t delay) {
  return SetISPProgDelay(delay);
}

const IicBusRoutines& PortLibrary::Bus() {
  static const IicBusRoutines bus{
      &IIC_Start, &IIC_Stop,     &IIC_TransByte, &IIC_RecvByte,
      &IIC_Ack,   &IIC_GetBytes, &IIC_PutBytes,  &CheckIICHardware,
  };
  return bus;
}

uint16_t PortLibrary::Version() {
  return GetTarvixDllVersion();
}

int32_t PortLibrary::OperatingSystem() {
  return GetOperatingSystem();
}

void PortLibrary::KeepNotesIn(LinkNotes* notes) {
  if (notes == nullptr) {
    SetLinkNoteRoutine(nullptr, nullptr);
    keepsNotes_ = false;
    return;
  }
  SetLinkNoteRoutine(&KeepNote, notes);
  keepsNotes_ = true;
}

void PortLibrary::ShowBoxesWith(LibraryBoxRoutine routine) {
  SetMessageBoxRoutine(routine);
}

MsgIcon PortLibrary::BoxIcon(int32_t icon) {
  return icon == TARVIX_ICON_ERROR     ? MsgIcon::Error
         : icon == TARVIX_ICON_WARNING ? MsgIcon::Warning
                                       : MsgIcon::Information;
}

}  // namespace burnix
