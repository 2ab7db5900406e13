// Why a COM port did not open, in the words of the system: the device behind the COM
// name and the reason (no such device, no permission and the group that grants it, in
// use, not a serial port). The link shows its error box as always; this is the log line
// that follows it. The texts live here.
#pragma once

#include <QSerialPort>
#include <QString>

namespace burnix {

class MessageLog;

enum class SerialFault {
  NoSuchName,    // the name is not COM1 or higher (COM0): there is no device to try
  Missing,       // the device does not exist
  NoPermission,  // it exists, but this user may not open it
  Busy,          // another program holds it
  NotATerminal,  // it is not a serial port (a plain file, /dev/null, a folder)
  Other,         // anything else; the port's own error text says what
};

// What the file system says about the device, taken once the open has failed.
struct SerialDeviceFacts {
  bool exists = false;
  bool accessible = false;  // this user may read and write it
  bool characterDevice = false;
  QString group;  // the group that owns it, when it exists
};

SerialDeviceFacts ReadSerialDeviceFacts(const QString& path);

// The cause from the port's error and the facts: the facts decide where they are clear
// (missing, no permission, not a device), the port's error otherwise (a device that
// refuses the line settings ioctl is not a serial port; a permission error on an
// accessible device comes from another program's lock).
SerialFault ClassifySerialFault(QSerialPort::SerialPortError error, const SerialDeviceFacts& facts);

// The log line: "COM1 (/dev/ttyUSB0): ..." with the reason and what to do about it.
// user is the name the permission advice uses; settingsFile the file whose Ports group
// maps COM names to devices; errorText the port's own error text (for Other).
QString SerialFaultText(int comNumber, const QString& path, SerialFault fault,
                        const SerialDeviceFacts& facts, const QString& errorText,
                        const QString& user, const QString& settingsFile);

// After the "Open Comm Port ERROR!" box: writes the line for the port that failed to open
// (with its error and error text, and the facts read now) to the log. An empty path means
// there was no device to try.
void LogSerialOpenFailure(MessageLog& log, int comNumber, const QString& path,
                          QSerialPort::SerialPortError error, const QString& errorText);
// After the "Set Comm Port ERROR!" box: the device and the port's error text.
void LogSerialSettingsFailure(MessageLog& log, int comNumber, const QString& path,
                              const QString& errorText);

}  // namespace burnix
