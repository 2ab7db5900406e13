// Recording stand-ins for the two adapter paths, for tests that check the exact bytes
// the ISP engine hands to each adapter without any simulated hardware.
//
//   UsbRecorder usb;  usb.Install(usbLink);   // WriteData / ReadData of the USB link
//   IicRecorder iic;  LptLink lpt(engine, IicRecorder::Routines());  // the bus it drives
//   ... engine code ...
//   usb.calls[0].bytes       the 64 bytes of the first packet
//   iic.Trace()              "S B4 74 08 P" style text of the parallel-port calls
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/AreaDriver.h"
#include "core/Engine.h"
#include "core/testing/EngineFixture.h"
#include "isp/IspTransport.h"
#include "isp/LptLink.h"
#include "isp/UsbLink.h"

namespace burnix::isptest {

// One call of the USB adapter routines.
struct UsbCall {
  bool write = false;          // WriteData (else ReadData)
  int32_t command = 0;         // 3 for WriteData, 2 for ReadData
  int32_t length = 0;          // always 64
  int32_t timeout = 0;         // always -1
  size_t offset = 0;           // position of the buffer in the transfer buffer
  std::vector<uint8_t> bytes;  // WriteData: the 64 bytes sent
  std::vector<uint8_t>
      wide;  // WriteData: byte 0's count + 1 bytes (a block write lays out one more than it counts)
};

class UsbRecorder {
 public:
  UsbRecorder();
  ~UsbRecorder();
  // Hands the recording routines to the USB link; the engine's transfer buffer is where
  // the recorder expects the packets.
  void Install(UsbLink& link);

  std::vector<UsbCall> calls;
  // Answers for the ReadData calls, in order; with none left the adapter answers without
  // changing the buffer (only a write's byte 1 becomes 0: every byte acknowledged).
  std::deque<std::vector<uint8_t>> answers;

  std::vector<UsbCall> Writes() const;
  int ReadCount() const;

  static int32_t WriteData(int32_t command, uint8_t* packet, int32_t length, int32_t timeout);
  static int32_t ReadData(int32_t command, uint8_t* packet, int32_t length, int32_t timeout);

  static UsbRecorder* active;  // the recorder the installed routines write to

 private:
  Engine* engine_ = nullptr;
};

// The 64 bytes of a packet: the given bytes, then the 0x11 filler.
std::vector<uint8_t> Packet(std::initializer_list<uint8_t> bytes);

// Records the parallel-port bus calls as text: "S" start, "P" stop, two hex digits for a
// byte sent (with "-" when it was not acknowledged), "R" a byte received, "A0" / "AN" an
// acknowledge / no acknowledge given, "G<n>/<more>" a block read, "W[..]" a block write.
class IicRecorder {
 public:
  IicRecorder();
  ~IicRecorder();
  // The bus routines that record into the active recorder.
  static const IicBusRoutines& Routines();

  std::vector<std::string> events;
  // Acknowledge results of the bytes sent, in order (0 = acknowledged); default 0.
  std::deque<uint8_t> acks;
  // Bytes received, in order; with none left, `idle`.
  std::deque<uint8_t> incoming;
  uint8_t idle = 0xFF;
  uint8_t hardware = 0;  // CheckIICHardware result
  int hardwareChecks = 0;

  // The events joined by blanks.
  std::string Trace() const;
  // The events split into transactions, each ending with its stop ("S B4 74 08 P").
  std::vector<std::string> Transactions() const;

  static IicRecorder* active;  // the recorder the installed routines write to
};

// A fixture with both links on recorders, WaitTicks counting instead of waiting (the
// counts in tickWaits), the ISP operations installed on the link of the path, and the
// test's clock.
class IspUnitTest : public burnix::testing::EngineFixture {
 protected:
  IspUnitTest();
  // The link of the current path.
  IspLink& link();
  // Type, part and path, with the catalogue's features applied as the window applies them.
  void UseType(int32_t mcu, int32_t flash = 0, IspPath path = IspPath::Lpt);
  // Log lines as std::string, for readable comparisons.
  std::vector<std::string> Lines() const;
  uint32_t TotalTicks() const;

  UsbRecorder usb;
  IicRecorder iic;
  LptLink lptLink{engine, IicRecorder::Routines()};
  UsbLink usbLink{engine};
  std::vector<uint32_t> tickWaits;
};

}  // namespace burnix::isptest
