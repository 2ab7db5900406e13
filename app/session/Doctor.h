// The connection check: for the link of the current mode and path, one log line per check,
// in order, each failure with the one command or step that fixes it; then a scan of the
// bus. burnix-cli doctor and the window's Tools > Check connection are two front ends
// over CheckConnection.
//
// The checks, as the link needs them:
//   parallel port  the port driver's library (the file loaded), the port device, the
//                  permission to open it (the group to join), the ppdev driver, the
//                  adapter's presence signature, SDA released high
//   USB adapter    the adapter library (the file loaded); with Burnix's own library the
//                  device it chooses and the permission to open it; the adapter's answer
//   writer box     the serial port (present, permitted, free), the box's answer
// The scan probes every 7-bit address from 0x08 to 0x77 with a read (the address byte
// with the read bit, one byte read and not acknowledged): nothing is ever written. Each
// address that acknowledges is one line, shown as its address byte (0xB4), named where
// the settings know it.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace burnix {

class DoctorSystem;
class IspLink;
class ProgrammerSession;
struct ProgrammerState;

// Runs the checks and the scan for the link the state chooses, writing every line to the
// session's message log (which turns red on a failure). True when the link can run.
bool CheckConnection(ProgrammerSession& session, DoctorSystem& system);

// ---- The pieces, for tests and benchmarks ----

// One check's outcome.
struct DoctorCheck {
  enum class Verdict { Ok, Failed, Skipped };
  QString Label;  // "Port device"
  Verdict Result = Verdict::Ok;
  QString Detail;     // what was found
  QStringList Notes;  // what the libraries said about it
  QString Fix;        // for a failure: the one command or step that fixes it
};

// The port device's checks on the parallel port: present, permitted, the ppdev driver.
std::vector<DoctorCheck> PortDeviceChecks(const DoctorSystem& system, const QString& device);
// The device and permission checks of Burnix's own USB adapter library: the device it
// chooses (BURNIX_I2C_DEVICE, or the one bridge found) and whether it may be opened.
std::vector<DoctorCheck> AdapterDeviceChecks(DoctorSystem& system);
// The permission check of a device file: the group that owns it and what the user must do.
DoctorCheck PermissionCheck(const DoctorSystem& system, const QString& device,
                            const QString& fallbackGroup);

// The address bytes probed by a scan, in order: 0x10 to 0xEE (7-bit 0x08 to 0x77).
std::vector<uint8_t> ScanAddresses();
// Probes every address of ScanAddresses(); the address bytes that acknowledged. Sets
// *answered to false when the adapter carried none of the probes.
std::vector<uint8_t> ScanBus(IspLink& link, bool* answered = nullptr);
// One line per address found, named from the settings: the ISP target, the EEPROMs at
// 0xA0 to 0xAE with a size guess, the key-emulation device.
QStringList NameAddresses(const std::vector<uint8_t>& found, const ProgrammerState& st);

}  // namespace burnix
