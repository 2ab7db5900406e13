/*
 * Tests, step by step, the path from the computer to the target over a parallel port, a USB
 * adapter or a writer box, and logs every result with a suggested fix. CheckConnection picks the
 * routine for the chosen link, and that routine passes its DoctorCheck results to one Report,
 * which remembers the first failure and bases the verdict on it. The order of the checks therefore
 * matters: a cause has to be added before its effects. Facts about devices, groups and modules
 * come through DoctorSystem. Both ISP routines end with a bus scan if nothing has failed, and
 * NameAddresses puts the scan's result into words using the current settings.
 */
#include "Doctor.h"

#include <dlfcn.h>

#include <QDir>
#include <QSerialPort>
#include <QSettings>
#include <algorithm>
#include <optional>

#include "DeviceChoice.h"
#include "DoctorSystem.h"
#include "ProgrammerSession.h"
#include "core/ChipTable.h"
#include "core/MessageLog.h"
#include "core/UserNumber.h"
#include "isp/LptLink.h"
#include "isp/UsbLink.h"
#include "writer/SerialDiagnosis.h"
#include "writer/SerialLink.h"
#include "writer/WriterLink.h"
#include "writer/WriterProtocol.h"

namespace burnix {
namespace {

using Verdict = DoctorCheck::Verdict;

// Quoted in the fixes for ppdev, for i2c-dev and for devices that only root may open, so a change
// here alters the advice for all three.
const QString kInstallDriver = QStringLiteral("sudo burnix-cli install-driver");
constexpr const char* kPortDriverVariable = "TARVIX_PORT_DRIVER";
// Used when the environment variable above is unset or empty.
const QString kDefaultPortDevice = QStringLiteral("/dev/parport0");
const QString kPortDriverModule = QStringLiteral("ppdev");
constexpr const char* kPortLibrary = "libDLPortIO.so";
constexpr const char* kPortReadRoutine = "DlPortReadPortUchar";
constexpr const char* kUsbLibrary = "libEasyUSB.so";
// An export only Burnix's own adapter library has: its device checks apply to it alone.
constexpr const char* kOwnAdapterExport = "SetIicClockCount";

// The three builders below fill DoctorCheck by position: label, verdict, detail, notes, fix.
// Reordering its fields would silently swap texts.
DoctorCheck Ok(const QString& label, const QString& detail) {
  return {label, Verdict::Ok, detail, {}, {}};
}
// The parameters put the fix before the notes because each failure passes a fix and only some have
// notes; the aggregate takes them the other way round.
DoctorCheck Failed(const QString& label, const QString& detail, const QString& fix,
                   const QStringList& notes = {}) {
  return {label, Verdict::Failed, detail, notes, fix};
}
DoctorCheck Skipped(const QString& label, const QString& detail) {
  return {label, Verdict::Skipped, detail, {}, {}};
}

QString Hex2(uint32_t value) {
  return HexText(value, 2);
}

// The file a loaded library came from, found through one of its routines.
QString FileOfRoutine(const void* routine) {
  // dladdr returns 0 when the address lies in no loaded object, and the file name can still be
  // null after a success, so both are tested before the name is converted. An empty result means
  // that the file is unknown.
  Dl_info info{};
  if (routine == nullptr || ::dladdr(routine, &info) == 0 || info.dli_fname == nullptr) return {};
  return QDir::cleanPath(QString::fromLocal8Bit(info.dli_fname));
}

// The file of a library the port library has loaded by this name; empty when it is not
// loaded.
QString LoadedLibraryFile(const char* name, const char* routine) {
  // RTLD_NOLOAD makes this a pure question: the library is not loaded by asking. A handle that is
  // returned still counts as a reference, so it has to be closed again once the routine has been
  // looked up.
  void* handle = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return {};
  const QString file = FileOfRoutine(::dlsym(handle, routine));
  ::dlclose(handle);
  return file;
}

// Whether the loaded library holding this routine offers the export.
bool LibraryOffers(const void* routine, const char* exportName) {
  Dl_info info{};
  if (routine == nullptr || ::dladdr(routine, &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  // Opening the path the loader itself reported gives a handle to the copy already in memory, the
  // one holding the routine, rather than to another library of the same name elsewhere on the
  // search path.
  void* handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  const bool offered = ::dlsym(handle, exportName) != nullptr;
  ::dlclose(handle);
  return offered;
}

// Writes checks to the log as they arrive and keeps the first failed one. It holds only a
// reference to the log, so the log must outlive it.
class Report {
 public:
  explicit Report(MessageLog& log) : log_(log) {}

  void Add(const DoctorCheck& check) {
    QString verdict;
    switch (check.Result) {
      case Verdict::Ok:
        verdict = QStringLiteral("OK.");
        break;
      case Verdict::Failed:
        verdict = QStringLiteral("NG!");
        break;
      case Verdict::Skipped:
        verdict = QStringLiteral("--");
        break;
    }
    // Detail follows the verdict on the same line; the notes come below it, indented by four
    // spaces, and the fix is written last and only for a failure.
    QString line = StepLabel(check.Label) + verdict;
    if (!check.Detail.isEmpty()) line += QLatin1Char(' ') + check.Detail;
    log_.Write(line, true);
    for (const QString& note : check.Notes) {
      for (const QString& piece : NoteLines(note)) log_.Write(QStringLiteral("    ") + piece, true);
    }
    if (check.Result == Verdict::Failed) {
      if (!check.Fix.isEmpty()) log_.Write(QStringLiteral("  Fix: ") + check.Fix, true);
      // Only the first failure is kept, as later ones may be mere consequences of it. It is
      // copied, since callers pass temporaries.
      if (!firstFailure_) firstFailure_ = check;
    }
  }
  void Add(const std::vector<DoctorCheck>& checks) {
    for (const DoctorCheck& c : checks) Add(c);
  }
  void Line(const QString& text) { log_.Write(text, true); }
  // Covers every check added so far, not just the latest, so callers use it to decide whether the
  // next step is worth trying.
  bool Failed() const { return firstFailure_.has_value(); }

  // The closing lines: the verdict, with the first failure and its fix named last.
  bool Finish() {
    log_.Separator();
    // Skipped checks do not count against the connection: a run of OK and skipped results alone
    // still returns true.
    if (!firstFailure_) {
      log_.Write(QStringLiteral("The connection can be used."), true);
      return true;
    }
    log_.MarkFailed();
    const DoctorCheck& f = *firstFailure_;
    // Both texts go into one arg call, which substitutes them in a single pass, so a percent sign
    // followed by a digit inside the label is not taken for a place marker.
    log_.Write(QStringLiteral("The connection cannot be used. First failure: %1: %2")
                   .arg(f.Label, f.Detail),
               true);
    if (!f.Fix.isEmpty()) log_.Write(QStringLiteral("  Fix: ") + f.Fix, true);
    return false;
  }

 private:
  MessageLog& log_;
  std::optional<DoctorCheck> firstFailure_;
};

QString JoinGroupFix(const DoctorSystem& system, const QString& group) {
  // With no known user name the text keeps $USER, which the shell expands when the command is
  // pasted.
  const QString user = system.UserName().isEmpty() ? QStringLiteral("$USER") : system.UserName();
  // Group membership is read at login. A user already listed in the group needs only a new
  // session, while one who is not listed needs usermod first and then the new session.
  if (system.ListedInGroup(group)) {
    return QStringLiteral("%1 is in group %2 since the last login: log out and in again")
        .arg(user, group);
  }
  return QStringLiteral("sudo usermod -aG %1 %2, then log out and in again").arg(group, user);
}

// ---- The scan ----

void WriteScan(Report& report, IspLink& link, const ProgrammerState& st) {
  // ScanBus separates a silent bus from an adapter that carried nothing. Only the second is a
  // failure here; a scan that finds no device is still reported as a scan, and NameAddresses adds
  // the hint about power.
  bool answered = true;
  const std::vector<uint8_t> found = ScanBus(link, &answered);
  const auto addresses = ScanAddresses();
  if (!answered) {
    report.Add(Failed(QStringLiteral("Bus scan"),
                      QStringLiteral("the adapter carried none of the probes"),
                      QStringLiteral("check the adapter and its cable, then run the check again"),
                      link.engine().linkNotes.Lines()));
    return;
  }
  // With the present range the line counts out of 112 addresses, and its limits are the 8-bit
  // forms 0x10 and 0xEE.
  report.Line(StepLabel(QStringLiteral("Bus scan")) +
              QStringLiteral("%1 of %2 addresses acknowledged (%3 to %4, read probes only)")
                  .arg(found.size())
                  .arg(addresses.size())
                  .arg(Hex2(addresses.front()), Hex2(addresses.back())));
  for (const QString& line : NameAddresses(found, st)) report.Line(QStringLiteral("  ") + line);
}

// ---- The parallel port ----

bool CheckParallelPort(ProgrammerSession& session, DoctorSystem& system, Report& report) {
  // Works from the driver library and the port device to the adapter, the bus lines and finally
  // the scan. The adapter and the lines are touched only if everything before them passed.
  Engine& engine = session.engine();
  ProgrammerState& st = engine.st;
  LptLink& lpt = session.Lpt();
  report.Line(QStringLiteral("Checking the connection: ISP mode, parallel port %1, %2 wiring")
                  .arg(HexText(st.BasePortAddress, 3),
                       st.SmartHW ? QStringLiteral("smart") : QStringLiteral("plain")));
  session.ConfigureAdapter();
  // Stays true when the library reaches the port itself, because no device file is involved then
  // and the adapter check should still run.
  bool deviceUsable = true;
  // Without the port-driver flag (never on Linux, where the state takes it from the
  // system) the library reaches the port itself, as with Direct Access.
  if (st.DirectAccess || !st.NtFamily) {
    const QString inProcess = QStringLiteral("not used: Direct Access reaches the port itself");
    report.Add(Skipped(QStringLiteral("Port driver library"), inProcess));
    report.Add(Skipped(QStringLiteral("Port device"), inProcess));
  } else {
    QString device = system.Env(kPortDriverVariable);
    if (device.isEmpty()) device = kDefaultPortDevice;
    // The facts are read before the library is judged, since a library that is not loaded means
    // different things depending on whether the device can be opened.
    const SerialDeviceFacts facts = system.DeviceFacts(device);
    deviceUsable = facts.exists && facts.accessible;
    const QString file = LoadedLibraryFile(kPortLibrary, kPortReadRoutine);
    const QString library = QStringLiteral("Port driver library");
    if (!file.isEmpty()) {
      report.Add(Ok(library, file));
    } else if (!deviceUsable) {
      // Skipped rather than failed, so that the device or permission failure added further down
      // becomes the first failure and its fix is the one repeated at the end.
      report.Add(Skipped(library, QStringLiteral("%1 is loaded once %2 opens (below)")
                                      .arg(QString::fromLatin1(kPortLibrary), device)));
    } else {
      // The device can be opened, so it cannot be the reason for the missing library; the link's
      // notes are attached to show what was met on the way.
      report.Add(Failed(library,
                        QStringLiteral("%1 did not load").arg(QString::fromLatin1(kPortLibrary)),
                        QStringLiteral("%1 comes with Burnix: install Burnix again")
                            .arg(QString::fromLatin1(kPortLibrary)),
                        engine.linkNotes.Lines()));
    }
    report.Add(PortDeviceChecks(system, device));
  }

  const QString adapter = QStringLiteral("Adapter");
  const QString lines = QStringLiteral("Bus lines");
  // The second condition catches failures that leave the device usable, such as a port library
  // that did not load. The steps not tried are still listed, so the report has the same rows
  // either way.
  if (!deviceUsable || report.Failed()) {
    report.Add(Skipped(adapter, QStringLiteral("not tried: the port cannot be reached")));
    report.Add(Skipped(lines, QStringLiteral("not tried")));
    report.Add(Skipped(QStringLiteral("Bus scan"), QStringLiteral("not tried")));
    return report.Finish();
  }
  // SDA first: the smart wiring's presence signature is read with SDA high.
  const bool sdaHigh = lpt.DataLineReleasedHigh();
  const bool present = lpt.CheckAdapter() == 0;
  const QString port = HexText(st.BasePortAddress, 3);
  // Tested before the presence result, because that result means nothing for plain wiring: the
  // adapter row is OK there whatever CheckAdapter returned.
  if (!st.SmartHW) {
    report.Add(Ok(adapter, QStringLiteral("plain wiring: it has no presence signature to read")));
  } else if (present) {
    report.Add(Ok(adapter, QStringLiteral("presence signature read at %1").arg(port)));
  } else if (!sdaHigh) {
    // A low SDA spoils the signature, so its absence says nothing about the adapter. Skipping this
    // row leaves the bus line failure below as the first failure, with the fix that fits.
    report.Add(Skipped(adapter, QStringLiteral("its signature is read with SDA high; SDA is held "
                                               "low (below)")));
  } else if (st.DirectAccess || !st.NtFamily) {
    // Without the driver a missing signature may come from lacking rights to the port, so the
    // advice differs from the driver case below, where the adapter, its power or the wiring
    // setting is suspected.
    report.Add(Failed(adapter, QStringLiteral("no presence signature at %1").arg(port),
                      QStringLiteral("Direct Access needs root rights: untick Mode > Attribute > "
                                     "Direct Access (leave out --direct-access) to use the "
                                     "ppdev driver"),
                      engine.linkNotes.Lines()));
  } else {
    report.Add(Failed(
        adapter, QStringLiteral("no presence signature at %1").arg(port),
        QStringLiteral("plug the adapter into the port at %1 and power it; an adapter of the "
                       "plain wiring wants Smart H/W unticked (--plain-hw)")
            .arg(port),
        engine.linkNotes.Lines()));
  }
  if (sdaHigh) {
    report.Add(Ok(lines, QStringLiteral("SDA high when released (SCL cannot be read back)")));
  } else {
    report.Add(Failed(lines, QStringLiteral("SDA is held low"),
                      QStringLiteral("something holds SDA low: power the target, check the "
                                     "pull-ups and the cable for a short, and unplug the other "
                                     "devices on the bus one by one")));
  }
  // A low SDA or a missing signature would make the probe results meaningless, so the scan runs
  // only after a report without failures.
  if (report.Failed()) {
    report.Add(Skipped(QStringLiteral("Bus scan"), QStringLiteral("not tried")));
  } else {
    WriteScan(report, lpt, st);
  }
  return report.Finish();
}

// ---- The USB adapter ----

bool CheckUsbAdapter(ProgrammerSession& session, DoctorSystem& system, Report& report) {
  // Goes from the library to its device, then to the adapter's answer and the scan. An unusable
  // library ends the run early, as the later steps all go through it.
  Engine& engine = session.engine();
  UsbLink& usb = session.Usb();
  report.Line(QStringLiteral("Checking the connection: ISP mode, USB adapter"));
  session.ConfigureAdapter();
  usb.BeginRun();
  const QString library = QStringLiteral("Adapter library");
  if (!usb.Usable()) {
    report.Add(Failed(library,
                      QStringLiteral("%1 did not load").arg(QString::fromLatin1(kUsbLibrary)),
                      QStringLiteral("put %1 (Burnix's own, for I2C adapters and the CH341A, or "
                                     "the adapter maker's) into a folder named in "
                                     "LD_LIBRARY_PATH or the vendor folder beside libTarvix.so")
                          .arg(QString::fromLatin1(kUsbLibrary)),
                      engine.linkNotes.Lines()));
    report.Add(Skipped(QStringLiteral("Adapter"), QStringLiteral("not tried")));
    report.Add(Skipped(QStringLiteral("Bus scan"), QStringLiteral("not tried")));
    return report.Finish();
  }
  // The address of a routine in use leads back to the library that was really loaded, which may
  // differ from the one expected when several folders hold a file of that name.
  const auto* routine = reinterpret_cast<const void*>(usb.ReadRoutine());
  report.Add(Ok(library, FileOfRoutine(routine)));
  if (LibraryOffers(routine, kOwnAdapterExport)) {
    // These checks describe the device that Burnix's own library would choose, so they are made
    // only if the loaded library has the export that identifies it.
    report.Add(AdapterDeviceChecks(system));
  } else {
    report.Add(Skipped(QStringLiteral("Adapter device"),
                       QStringLiteral("this library does not tell its device; the adapter's "
                                      "answer below does")));
  }
  const QString adapter = QStringLiteral("Adapter");
  // Tried even if a device check above has failed, so the report shows both. The scan below still
  // depends on the whole report, and an earlier device failure keeps it from running although the
  // adapter answers.
  if (usb.CheckAdapter() == 0) {
    engine.linkNotes.AdapterAnswered();
    report.Add(Ok(adapter, QStringLiteral("answers")));
  } else {
    report.Add(Failed(adapter, QStringLiteral("does not answer"),
                      QStringLiteral("plug the adapter in and check its cable; the lines above "
                                     "say what its library met"),
                      engine.linkNotes.Lines()));
  }
  if (report.Failed()) {
    report.Add(Skipped(QStringLiteral("Bus scan"), QStringLiteral("not tried")));
  } else {
    WriteScan(report, usb, engine.st);
  }
  return report.Finish();
}

// ---- The writer box ----

bool CheckWriterBox(ProgrammerSession& session, DoctorSystem& system, Report& report) {
  Engine& engine = session.engine();
  WriterLink& writer = session.Writer();
  // The stored index counts from 0 and COM names from 1: index 0 is COM1.
  const int com = engine.st.SerialPortIndex + 1;
  const QString path = ResolveComPort(com);
  report.Line(QStringLiteral("Checking the connection: single-writer mode, COM%1 (%2) at %3 bit/s")
                  .arg(com)
                  .arg(path.isEmpty() ? QStringLiteral("no device") : path)
                  .arg(BaudRateAt(writer.BaudBoxIndex, 9600)));
  const QString serial = QStringLiteral("Serial port");
  // Remembered so that the port is left as it was found: a port already open is used and kept
  // open, while one opened here for the socket check is closed again at the end.
  const bool wasOpen = SerialPortOpen(writer);
  bool portOk = wasOpen;
  if (wasOpen) {
    report.Add(Ok(serial, QStringLiteral("COM%1 is open").arg(com)));
  } else {
    const SerialDeviceFacts facts = system.DeviceFacts(path);
    QSerialPort probe;
    probe.setPortName(path);
    // The tests run from left to right, so the port is opened only if it has a name and its device
    // exists. Opening it is the only way to learn that another program holds it.
    if (!path.isEmpty() && facts.exists && probe.open(QIODevice::ReadWrite)) {
      // Closed at once, because OpenSerialPort opens the same device for the writer further down.
      probe.close();
      portOk = true;
      report.Add(Ok(serial, QStringLiteral("%1 is present and free").arg(path)));
    } else {
      // The probe's error is read only for a device that exists, which is the case where open was
      // really tried and failed. Without a name or a device there was no attempt, and the fault
      // follows from the facts alone.
      const SerialFault fault = path.isEmpty() ? SerialFault::NoSuchName
                                : facts.exists ? ClassifySerialFault(probe.error(), facts)
                                               : SerialFault::Missing;
      const QString text = SerialFaultText(
          com, path, fault, facts, probe.errorString(), system.UserName(),
          QSettings(QStringLiteral("Velmora"), QStringLiteral("Burnix")).fileName());
      // The text names the cause, then what to do about it.
      const qsizetype stop = text.indexOf(QStringLiteral(". "));
      // Splits at the first full stop followed by a space and drops both: "Port is busy. Close
      // it." gives the cause "Port is busy" and the fix "Close it.". Text without such a break is
      // all cause and leaves the fix empty.
      const QString cause = stop > 0 ? text.left(stop) : text;
      const QString fix = stop > 0 ? text.mid(stop + 2) : QString();
      QString step = fix;
      // A missing permission or a busy port gets a more exact step than the general text; any
      // other fault keeps its own advice, or the hint to choose another port if there is none.
      if (fault == SerialFault::NoPermission && !facts.group.isEmpty()) {
        step = JoinGroupFix(system, facts.group);
      } else if (fault == SerialFault::Busy) {
        step = QStringLiteral(
                   "close the other program that has %1 open (a terminal, "
                   "ModemManager, another Burnix)")
                   .arg(path);
      } else if (step.isEmpty()) {
        step = QStringLiteral("choose another COM port");
      }
      report.Add(Failed(serial, cause, step));
    }
  }
  const QString box = QStringLiteral("Writer box");
  if (!portOk) {
    report.Add(Skipped(box, QStringLiteral("not tried")));
  } else {
    if (!wasOpen) OpenSerialPort(writer);
    // A port that did not open is given the value 2, which lands in the no-answer branch together
    // with every other result of CheckSocket except 0 and 1.
    const int socket = SerialPortOpen(writer) ? CheckSocket(writer, false) : 2;
    if (socket == 0) {
      report.Add(Ok(box, QStringLiteral("answers; an MCU is in its socket")));
    } else if (socket == 1) {
      report.Add(Ok(box, QStringLiteral("answers; its socket is empty")));
    } else {
      report.Add(Failed(box, QStringLiteral("no answer on COM%1").arg(com),
                        QStringLiteral("check the cable and that the box is powered, and the "
                                       "rate (38400 bit/s unless the box was set to another)")));
    }
    if (!wasOpen) CloseSerialPort(writer);
  }
  report.Add(Skipped(QStringLiteral("Bus scan"),
                     QStringLiteral("the writer box drives its own bus; nothing to scan")));
  return report.Finish();
}

// A guess at an EEPROM's size from the addresses it answers at: the 24C04 to 24C16 take
// their upper address bits in the device byte, so they answer at 2, 4 or 8 addresses.
QString EepromGuess(int count) {
  // The count is the size of an aligned block found by NameAddresses, so it is 1, 2, 4 or 8. A
  // single address fits several parts, which the default names together.
  switch (count) {
    case 8:
      return QStringLiteral("24C16 (2 KB)");
    case 4:
      return QStringLiteral("24C08 (1 KB)");
    case 2:
      return QStringLiteral("24C04 (512 bytes)");
    default:
      return QStringLiteral("24C01/24C02, or 24C32/24C64 (one address each)");
  }
}

}  // namespace

// ---- Parallel-port device checks ----

DoctorCheck PermissionCheck(const DoctorSystem& system, const QString& device,
                            const QString& fallbackGroup) {
  // Judges access from facts alone and does not open the device. The fallback group is the one
  // named in the advice when the device's present group is of no use, for instance lp for the
  // parallel port.
  const QString label = QStringLiteral("Permission");
  const SerialDeviceFacts facts = system.DeviceFacts(device);
  if (!facts.exists) return Skipped(label, QStringLiteral("no device to open"));
  if (facts.accessible) return Ok(label, QStringLiteral("%1 may be read and written").arg(device));
  // Joining the group root is no sensible advice, so the device first has to be given to the
  // fallback group and the user is then added to that one.
  if (facts.group.isEmpty() || facts.group == QLatin1String("root")) {
    const QString user = system.UserName().isEmpty() ? QStringLiteral("$USER") : system.UserName();
    return Failed(label, QStringLiteral("only root may open %1").arg(device),
                  QStringLiteral("%1 (gives it to group %2), then sudo usermod -aG %2 %3 and log "
                                 "in again")
                      .arg(kInstallDriver, fallbackGroup, user));
  }
  const QString detail =
      system.HasGroupNow(facts.group)
          ? QStringLiteral("no permission to open %1 (group %2)").arg(device, facts.group)
          : QStringLiteral(
                "no permission to open %1: it belongs to group %2, which this "
                "session does not have")
                .arg(device, facts.group);
  return Failed(label, detail, JoinGroupFix(system, facts.group));
}

// Returns device, permission and driver in this order. With ppdev not loaded and no device, the
// first and last both fail with the same fix, and the permission row is skipped.
std::vector<DoctorCheck> PortDeviceChecks(const DoctorSystem& system, const QString& device) {
  std::vector<DoctorCheck> checks;
  const SerialDeviceFacts facts = system.DeviceFacts(device);
  const bool loaded = system.ModuleLoaded(kPortDriverModule);
  const QString label = QStringLiteral("Port device");
  if (facts.exists) {
    checks.push_back(Ok(label, device));
  } else if (!loaded) {
    checks.push_back(
        Failed(label, QStringLiteral("%1 does not exist: ppdev is not loaded").arg(device),
               kInstallDriver + QStringLiteral(" (loads ppdev now and at every start)")));
  } else {
    // The driver is there but made no device, so loading ppdev again would not help; the advice
    // turns to the port itself.
    checks.push_back(Failed(
        label, QStringLiteral("%1 does not exist: the system found no parallel port").arg(device),
        QStringLiteral("enable the port in the firmware set-up, or load a port card's driver "
                       "(sudo modprobe parport_pc); another port is named with "
                       "TARVIX_PORT_DRIVER=/dev/parportN")));
  }
  checks.push_back(PermissionCheck(system, device, QStringLiteral("lp")));
  const QString driver = QStringLiteral("Driver ppdev");
  if (loaded) {
    checks.push_back(Ok(driver, QStringLiteral("loaded")));
  } else if (facts.exists) {
    // An existing device proves enough on its own. A missing module entry is no failure then, and
    // the text gives the possible reasons.
    checks.push_back(Ok(driver, QStringLiteral("not listed in /sys/module, but %1 is there "
                                               "(a driver built into the kernel, or another "
                                               "device named by TARVIX_PORT_DRIVER)")
                                    .arg(device)));
  } else {
    checks.push_back(
        Failed(driver, QStringLiteral("not loaded"),
               kInstallDriver + QStringLiteral(" (loads ppdev now and at every start)")));
  }
  return checks;
}

// ---- USB adapter device checks ----

std::vector<DoctorCheck> AdapterDeviceChecks(DoctorSystem& system) {
  using namespace i2cadapter;
  // There are three outcomes: no device could be chosen, a CH341A that is looked up by scanning
  // USB, or a device file that is tested like the parallel port's.
  std::vector<DoctorCheck> checks;
  Os& os = system.AdapterOs();
  const DeviceChoice choice = ChooseDevice(os);
  const QString label = QStringLiteral("Adapter device");
  const QString permission = QStringLiteral("Permission");
  if (choice.device.empty()) {
    // The chooser explains itself: why becomes the detail and how becomes the fix, with a general
    // hint if it offers none.
    checks.push_back(Failed(label, QString::fromStdString(choice.why),
                            choice.how.empty() ? QStringLiteral("plug the adapter in")
                                               : QString::fromStdString(choice.how)));
    checks.push_back(Skipped(permission, QStringLiteral("no device to open")));
    return checks;
  }
  const QString device = QString::fromStdString(choice.device);
  QString shown = device;
  if (!choice.name.empty())
    shown += QStringLiteral(" (\"%1\")").arg(QString::fromStdString(choice.name));
  if (!choice.reason.empty()) shown += QStringLiteral(", ") + QString::fromStdString(choice.reason);
  if (IsCh341Name(choice.device)) {
    const std::vector<Ch341Info> found = ScanCh341(os);
    // A chosen name does not prove that the adapter is plugged in, so it is compared with the
    // names of those found now.
    const bool present = std::any_of(found.begin(), found.end(),
                                     [&](const Ch341Info& c) { return c.Name() == choice.device; });
    if (present) {
      checks.push_back(Ok(label, shown));
      // libusb opens the device through its node under /dev/bus/usb, which the device
      // rule gives to group plugdev.
      const std::optional<Ch341Place> place = ParseCh341Name(choice.device);
      // Bus and address are padded to three digits, as the kernel names these nodes: bus 1,
      // address 7 gives /dev/bus/usb/001/007.
      const QString node = place ? QStringLiteral("/dev/bus/usb/%1/%2")
                                       .arg(place->bus, 3, 10, QLatin1Char('0'))
                                       .arg(place->address, 3, 10, QLatin1Char('0'))
                                 : QString();
      if (!node.isEmpty() && system.DeviceFacts(node).exists) {
        checks.push_back(PermissionCheck(system, node, QStringLiteral("plugdev")));
      } else {
        // Without a node to examine the permission stays open rather than failed, and the adapter
        // check that follows shows whether the library gets through.
        checks.push_back(Skipped(permission, QStringLiteral("the library opens %1 at the adapter "
                                                            "check (below); group plugdev grants "
                                                            "it")
                                                 .arg(device)));
      }
    } else {
      checks.push_back(Failed(label, QStringLiteral("no CH341A at %1").arg(device),
                              QStringLiteral("plug the CH341A in, or name the one there with "
                                             "BURNIX_I2C_DEVICE (burnix-cli list-adapters lists "
                                             "them)")));
      checks.push_back(Skipped(permission, QStringLiteral("no device to open")));
    }
    return checks;
  }
  const SerialDeviceFacts facts = system.DeviceFacts(device);
  if (!facts.exists) {
    checks.push_back(Failed(label, QStringLiteral("%1 does not exist").arg(device),
                            QStringLiteral("plug the adapter in and load i2c-dev (%1), or name "
                                           "another device with BURNIX_I2C_DEVICE")
                                .arg(kInstallDriver)));
  } else {
    checks.push_back(Ok(label, shown));
  }
  // Called for a missing device too, where it adds a skipped row, so the result has two rows in
  // both cases.
  checks.push_back(PermissionCheck(system, device, QStringLiteral("i2c")));
  return checks;
}

// ---- The scan ----

std::vector<uint8_t> ScanAddresses() {
  std::vector<uint8_t> addresses;
  // The loop runs over 7-bit addresses and leaves out the reserved ones at both ends. The shift
  // makes room for the read/write bit, so 0x08 becomes 0x10, 0x50 becomes 0xA0 and 0x77 becomes
  // 0xEE. The result is ascending, which callers rely on when they take its front and back as the
  // limits.
  for (int a = 0x08; a <= 0x77; ++a) addresses.push_back(static_cast<uint8_t>(a << 1));
  return addresses;
}

// Sends one read probe to each address and returns those acknowledged, in ascending order. The
// answered flag is optional and may be null.
std::vector<uint8_t> ScanBus(IspLink& link, bool* answered) {
  std::vector<uint8_t> found;
  bool any = false;
  for (const uint8_t address : ScanAddresses()) {
    if (link.engine().run.ExitRequested()) break;  // Exit was chosen: the scan ends here
    const ProbeAnswer answer = link.ReadProbe(address);
    // Any result but NoAnswer shows that the adapter carried the probe, even if no device
    // acknowledged it. One such result is enough to set the flag.
    if (answer != ProbeAnswer::NoAnswer) any = true;
    if (answer == ProbeAnswer::Acknowledged) found.push_back(address);
  }
  if (answered != nullptr) *answered = any;
  return found;
}

// Writes one line per address found, then adds lines for what the scan could not show. Addresses
// are compared in 8-bit form with the read/write bit cleared, which is why the settings are masked
// with 0xFE.
QStringList NameAddresses(const std::vector<uint8_t>& found, const ProgrammerState& st) {
  QStringList lines;
  const auto has = [&](uint8_t a) {
    return std::find(found.begin(), found.end(), a) != found.end();
  };
  const bool eepromChosen = st.McuType == Eeprom;
  const QString chosenPart = QString::fromLatin1(AppliedPart(st.McuType, st.FlashType).Name);
  const uint8_t keyAddress = static_cast<uint8_t>(st.SlaveId & 0xFE);
  for (size_t i = 0; i < found.size(); ++i) {
    const uint8_t a = found[i];
    // One address can match several settings, so the names are collected and joined instead of
    // stopping at the first match.
    QStringList names;
    if (a == (st.IspAddress & 0xFE) && !eepromChosen) {
      // The ISP ID is shown in 7-bit form: a setting of 0x90 appears as 0x48, while the start of
      // the line keeps the 8-bit address.
      names << QStringLiteral("ISP target, %1 (ISP ID %2)")
                   .arg(QString::fromLatin1(McuListText(st.McuType)), Hex2(st.IspAddress >> 1));
    } else if (a == (st.IspAddress & 0xFE)) {
      names << QStringLiteral("ISP target's address (ISP ID %1)").arg(Hex2(st.IspAddress >> 1));
    }
    if (a >= 0xA0 && a <= 0xAE) {
      // The EEPROM block this address belongs to: the run of answering addresses that an
      // aligned group of 2, 4 or 8 covers.
      int size = 1;
      // Larger groups are tried first, so the biggest complete block wins. With A0, A2, A4 and A6
      // answering, the group of 8 fails at A8, the group of 4 starting at A0 is complete, and the
      // size is 4. Several small EEPROMs side by side look just the same, so the part named is a
      // guess.
      for (const int group : {8, 4, 2}) {
        // Rounds down to the start of the aligned group; addresses step by 2, so a group spans
        // twice its count. For 0xA6 and a group of 2 this is 0xA0 + (6 / 4) * 4 = 0xA4.
        const uint8_t first = static_cast<uint8_t>(0xA0 + ((a - 0xA0) / (2 * group)) * 2 * group);
        bool all = true;
        for (int k = 0; k < group; ++k) all = all && has(static_cast<uint8_t>(first + 2 * k));
        if (all) {
          size = group;
          break;
        }
      }
      const uint8_t first = static_cast<uint8_t>(0xA0 + ((a - 0xA0) / (2 * size)) * 2 * size);
      QString text;
      // Only the first address of a block carries the part's name and range; the others refer back
      // to it, so one EEPROM is not listed several times.
      if (a == first) {
        text = QStringLiteral("EEPROM, %1").arg(EepromGuess(size));
        if (size > 1) {
          text += QStringLiteral(" answering at %1 to %2")
                      .arg(Hex2(first), Hex2(static_cast<uint8_t>(first + 2 * (size - 1))));
        }
      } else {
        text = QStringLiteral("EEPROM at %1 (its upper address bits)").arg(Hex2(first));
      }
      if (eepromChosen && (st.EepromAddress & 0xFE) == a) {
        text += QStringLiteral("; the chosen %1 at its ID").arg(chosenPart);
      }
      names << text;
    }
    if (a == keyAddress) {
      names << QStringLiteral("key-emulation device (SlvID %1)").arg(Hex2(keyAddress));
    }
    if (names.isEmpty()) names << QStringLiteral("unknown device");
    lines << QStringLiteral("%1  %2").arg(Hex2(a), names.join(QStringLiteral("; ")));
  }
  const auto addresses = ScanAddresses();
  const uint8_t target = eepromChosen ? static_cast<uint8_t>(st.EepromAddress & 0xFE)
                                      : static_cast<uint8_t>(st.IspAddress & 0xFE);
  // A target outside the scanned range was never probed, and its absence from the list must not be
  // reported as a missing acknowledgement.
  const bool targetInRange = target >= addresses.front() && target <= addresses.back();
  // With nothing found the general hint replaces the one about the chosen target, which would only
  // repeat it.
  if (found.empty()) {
    lines << QStringLiteral(
        "No address acknowledged: is the target powered? (a clock line "
        "held low looks the same)");
  } else if (targetInRange && !has(target)) {
    lines << QStringLiteral(
                 "The chosen target at %1 did not acknowledge: check its power and "
                 "its ID")
                 .arg(Hex2(target));
  }
  // A key address outside the limits cannot turn up in the list above. For example, 0x06 lies
  // below 0x10, so it gets a line of its own saying that it was not probed.
  if (keyAddress < addresses.front() || keyAddress > addresses.back()) {
    lines << QStringLiteral("%1  key-emulation device (SlvID): a reserved address, not probed")
                 .arg(Hex2(keyAddress));
  }
  return lines;
}

bool CheckConnection(ProgrammerSession& session, DoctorSystem& system) {
  Engine& engine = session.engine();
  Report report(engine.log);
  // The writer mode is tested first because the ISP path has no bearing on it; any ISP path other
  // than USB is treated as the parallel port. The result is true only if no check failed.
  if (engine.st.LinkMode == LinkMode::SingleWriter) return CheckWriterBox(session, system, report);
  if (engine.st.IspPath == IspPath::Usb) return CheckUsbAdapter(session, system, report);
  return CheckParallelPort(session, system, report);
}

}  // namespace burnix
