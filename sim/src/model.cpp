// The process-wide model behind the control interface and both simulated adapters.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "burnix_sim.h"
#include "bus.h"
#include "chipfile.h"
#include "devices.h"
#include "lpt.h"
#include "parts.h"
#include "usb.h"

namespace bsim {
namespace {

// A single text for the process, handed out by reference so that callers assign to it. The Model
// constructor uses it, so it is built before the model is complete and outlives it.
std::string& lastError() {
  static std::string text;
  return text;
}

// Reads a fresh clock instead of the model's own, so that bsim_clock_manual and bsim_clock_advance
// do not stretch or shorten the autosave interval.
uint64_t wallMs() {
  SimClock real;
  return real.nowMs();
}

// Owns the simulated devices, while the bus works with plain pointers to them and both adapters
// drive that one bus. The devices are built from `env`, and the adapters hold the address of
// env.faults, so a fault switched on later reaches them without another configure. The bus is
// declared before the two adapters because they take a reference to it when they are constructed.
class Model {
 public:
  // Built on the first call from the control interface, which also applies the environment's
  // configuration; destroyed at process exit, when the destructor saves the chip file a last time.
  static Model& instance() {
    static Model model;
    return model;
  }

  ~Model() { flush(); }

  int configure(const BsimConfig& c);
  void reset();
  void flush();
  void saveChip(bool force);
  Memory* region(int id);
  NamedMemories memories();
  std::string recordText(int device, bool splitAtRestart) const;

  SimClock clock;
  DeviceEnv env;
  IicBus bus;
  std::unique_ptr<IspPort> isp;
  std::unique_ptr<Eeprom24> eeprom;
  std::unique_ptr<KeyReceiver> key;
  ParallelPort lpt{bus};
  UsbAdapter usb{bus};

 private:
  // The hook and the fault pointers are in place before configure() runs. A bad environment value
  // does not stop the model: the config still holds defaults for it and is applied.
  Model() {
    env.clock = &clock;
    bus.setStopHook([this] { afterStop(); });
    lpt.configure(BSIM_WIRING_SMART, 0x378, &env.faults);
    usb.configure(&env.faults);
    BsimConfig config;
    const int envResult = bsim_config_from_env(&config);
    // Copied because a successful configure() clears the shared text; it is put back below so that
    // the environment's complaint is the one reported.
    const std::string envError = lastError();
    const int result = configure(config);
    if (envResult != 0) lastError() = envError;
    // The text is tested too, because configure() returns 0 with a message when a trace file
    // cannot be opened.
    if (envResult != 0 || result != 0 || !lastError().empty())
      std::fprintf(stderr, "burnix-sim: %s\n", lastError().c_str());
  }
  void afterStop();

  // Empty when no chip file is kept; saveChip() and afterStop() then do nothing.
  std::string chipFile_;
  uint64_t lastSaveMs_ = 0;
  // The target's restart count as afterStop() last saw it; a different count triggers a save.
  uint32_t restartsSaved_ = 0;
};

// Checks the target, part, EEPROM size and wiring before it touches anything, so a return of -1
// leaves the previous configuration running. After that the devices are replaced and the new chip
// file is loaded into them.
int Model::configure(const BsimConfig& c) {
  const FlashPart* part = nullptr;
  if (c.target == BSIM_TARGET_LZ740 || c.target == BSIM_TARGET_LZ520) {
    // A null part becomes the empty name, which findFlashPart() answers with the first part listed
    // for that target.
    part = findFlashPart(c.target, c.part ? c.part : "");
    if (!part) {
      lastError() = std::string("unknown flash part \"") + (c.part ? c.part : "") +
                    "\" for the configured target";
      return -1;
    }
  } else if (c.target != BSIM_TARGET_RV310 && c.target != BSIM_TARGET_NONE) {
    lastError() = "unknown target kind " + std::to_string(c.target);
    return -1;
  }
  if (c.eeprom != 0 && c.eeprom != 8 && c.eeprom != 16 && c.eeprom != 32 && c.eeprom != 64) {
    lastError() = "unknown EEPROM size " + std::to_string(c.eeprom);
    return -1;
  }
  if (c.wiring != BSIM_WIRING_SMART && c.wiring != BSIM_WIRING_PLAIN) {
    lastError() = "unknown adapter wiring " + std::to_string(c.wiring);
    return -1;
  }

  // Must run before the devices are destroyed and chipFile_ changes: it writes the old memories to
  // the old path.
  saveChip(false);  // keep what the previous configuration changed

  env.busyMs = c.busy_ms;
  env.eepromWriteMs = c.eeprom_write_ms;
  // With a block number the faults start switched off and are handed to arm() to wait for that
  // point; with block 0 they apply at once and anything armed earlier is cancelled.
  if (c.fault_block > 0) {
    env.faults = 0;
    env.arm(c.faults, c.fault_block, c.fault_byte);
  } else {
    env.faults = c.faults;
    env.arm(0, 0, 0);
  }
  // A negative region means no unsteady byte: the read count is forced to 0, and
  // UnsteadyByte::read() then returns the value unchanged.
  env.unsteady.set(c.unsteady_region, c.unsteady_offset,
                   c.unsteady_region >= 0 ? c.unsteady_reads : 0);
  isp.reset();
  eeprom.reset();
  if (c.target != BSIM_TARGET_NONE)
    isp = std::make_unique<IspPort>(c.target, part, c.isp_address, env);
  if (c.eeprom) eeprom = std::make_unique<Eeprom24>(c.eeprom, c.eeprom_address, env);
  key = std::make_unique<KeyReceiver>(c.key_address);
  // The bus receives raw pointers into the unique_ptrs above, so whoever replaces a device must
  // also call setDevices(). The key receiver is present in each configuration, even with no target
  // and no EEPROM.
  std::vector<Device*> devices;
  if (isp) devices.push_back(isp.get());
  if (eeprom) devices.push_back(eeprom.get());
  devices.push_back(key.get());
  bus.reset();
  bus.setDevices(devices);
  lpt.configure(c.wiring, c.base_port, &env.faults);
  usb.configure(&env.faults);
  if (isp) isp->powerOn();
  if (eeprom) eeprom->powerOn();
  restartsSaved_ = 0;

  // Loading comes after the devices exist, since memories() lists the memories of whatever is
  // plugged in now.
  chipFile_ = c.chip_file ? c.chip_file : "";
  if (!chipFile_.empty()) loadChipFile(chipFile_, memories());
  // From here on a failure is reported by text alone: the configuration is already in force and
  // the result stays 0. If neither file can be opened, the USB message replaces the VCD one.
  lastError().clear();
  if (c.vcd_file && *c.vcd_file && !lpt.openVcd(c.vcd_file))
    lastError() = std::string("cannot write the VCD file ") + c.vcd_file;
  if (c.usb_trace && *c.usb_trace && !usb.openTrace(c.usb_trace))
    lastError() = std::string("cannot write the USB trace file ") + c.usb_trace;
  return 0;
}

// Blanks each memory to 0xFF, including the EEPROM and the RV310's info blocks, so the encryption
// mark goes as well. Erasing marks them dirty, so the next save writes the blank state over the
// chip file. Faults, timings and wiring stay as configured.
void Model::reset() {
  for (auto& entry : memories()) entry.second->eraseAll();
  if (isp) isp->powerOn();
  if (eeprom) eeprom->powerOn();
  if (key) key->frames().clear();
  bus.reset();
  restartsSaved_ = 0;
}

// Pairs each memory present with its chip file section name, the same names BURNIX_SIM_UNSTEADY
// accepts. The pointers lead into the current devices and dangle after the next configure().
NamedMemories Model::memories() {
  NamedMemories list;
  if (isp && isp->target() == BSIM_TARGET_RV310) {
    list.emplace_back("program", &isp->rv().program);
    list.emplace_back("program-info", &isp->rv().programInfo);
    list.emplace_back("data", &isp->rv().data);
    list.emplace_back("data-info", &isp->rv().dataInfo);
  } else if (isp && isp->target() == BSIM_TARGET_LZ740) {
    list.emplace_back("serial-flash", &isp->flash());
  } else if (isp && isp->target() == BSIM_TARGET_LZ520) {
    list.emplace_back("parallel-flash", &isp->flash());
  }
  if (eeprom) list.emplace_back("eeprom", &eeprom->memory());
  return list;
}

// Null when the configured devices lack that memory, for instance the serial flash while an RV310
// is the target. The bsim_mem_ functions turn this into a size or count of 0.
Memory* Model::region(int id) {
  const bool rv = isp && isp->target() == BSIM_TARGET_RV310;
  switch (id) {
    case BSIM_REGION_PROGRAM_FLASH:
      return rv ? &isp->rv().program : nullptr;
    case BSIM_REGION_PROGRAM_INFO:
      return rv ? &isp->rv().programInfo : nullptr;
    case BSIM_REGION_DATA_FLASH:
      return rv ? &isp->rv().data : nullptr;
    case BSIM_REGION_DATA_INFO:
      return rv ? &isp->rv().dataInfo : nullptr;
    case BSIM_REGION_SERIAL_FLASH:
      return isp && isp->target() == BSIM_TARGET_LZ740 ? &isp->flash() : nullptr;
    case BSIM_REGION_PARALLEL_FLASH:
      return isp && isp->target() == BSIM_TARGET_LZ520 ? &isp->flash() : nullptr;
    case BSIM_REGION_EEPROM:
      return eeprom ? &eeprom->memory() : nullptr;
    default:
      return nullptr;
  }
}

// Without `force` the file is written only if at least one memory is dirty.
void Model::saveChip(bool force) {
  if (chipFile_.empty()) return;
  bool dirty = force;
  for (auto& entry : memories()) dirty = dirty || entry.second->dirty();
  if (!dirty) return;
  if (!saveChipFile(chipFile_, memories()))
    std::fprintf(stderr, "burnix-sim: cannot write the chip file %s\n", chipFile_.c_str());
  // Also set when the write failed, so that the timed save in afterStop() waits out its interval
  // before trying a bad path again.
  lastSaveMs_ = wallMs();
}

// Called by the bus's stop hook, so it must stay cheap. It saves as soon as the target has
// restarted, and otherwise when 250 ms of real time have passed since the last save: a change 100
// ms after a save waits, and the first Stop at 250 ms or later writes it.
void Model::afterStop() {
  if (chipFile_.empty()) return;
  // Zeroed, so without a target the restart count stays 0 and the timed branch decides.
  BsimTargetState state{};
  if (isp) isp->state(state);
  if (state.restarts != restartsSaved_) {
    restartsSaved_ = state.restarts;
    saveChip(false);
  } else if (wallMs() - lastSaveMs_ >= 250) {
    saveChip(false);
  }
}

void Model::flush() {
  saveChip(false);
  lpt.flush();
  usb.flush();
}

// Writes one line per transaction, from Start to Stop, such as "S B4+ 01+ Sr B4+ =5A- P": "="
// marks a byte read, "+" an acknowledge and "-" a missing one. With splitAtRestart each repeated
// start opens a new line. A negative device keeps all lines; otherwise a line is kept whole once
// one of its events belongs to that device.
std::string Model::recordText(int device, bool splitAtRestart) const {
  std::string all;
  std::string line;
  bool keep = device < 0;
  auto endLine = [&] {
    if (!line.empty() && keep) all += line + "\n";
    line.clear();
    keep = device < 0;
  };
  // The longest item, " =5A+", takes six bytes with its terminator.
  char text[8];
  for (const BsimEvent& e : bus.events()) {
    if (device >= 0 && e.device == device) keep = true;
    switch (e.kind) {
      case BSIM_EV_START:
        // Closes a transaction that was left without a Stop before the new one begins.
        endLine();
        line += "S";
        break;
      case BSIM_EV_RESTART:
        if (splitAtRestart) {
          // The device of a segment is that of its address byte, the event after this.
          endLine();
          line += "Sr";
          break;
        }
        // The line can be empty here when the record was cleared in the middle of a transaction.
        line += line.empty() ? "Sr" : " Sr";
        break;
      case BSIM_EV_STOP:
        line += line.empty() ? "P" : " P";
        endLine();
        break;
      case BSIM_EV_WRITE:
      case BSIM_EV_READ:
        std::snprintf(text, sizeof text, "%s%s%02X%c", line.empty() ? "" : " ",
                      e.kind == BSIM_EV_READ ? "=" : "", e.value, e.ack ? '+' : '-');
        line += text;
        break;
    }
  }
  // Adds the transaction still open at the end of the record.
  endLine();
  if (bus.recordFull()) all += "(record full)\n";
  return all;
}

// Environment ---------------------------------------------------------------------------

const char* envValue(const char* name) {
  // A variable set to nothing counts as not set. The pointer leads into the environment and lasts
  // only as long as the variable is left alone.
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Lets spellings vary: "LZ520-2" becomes "lz5202" and "No_Ack" becomes "noack". The casts matter
// because the ctype functions are undefined for negative char values.
std::string lowerAlnum(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p)))
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  return out;
}

// Base 0 takes "888", "0x378" and octal alike, so "010" is 8. Trailing characters or a value above
// `max` are refused, and `out` then keeps its old value, which callers rely on for their defaults.
bool parseNumber(const char* text, unsigned long max, unsigned long& out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (end == text || *end != '\0' || value > max) return false;
  out = value;
  return true;
}

}  // namespace
}  // namespace bsim

using bsim::Model;

extern "C" {

// The struct is zeroed first, so the fields not set below, such as fault_block and the file paths,
// are 0 or null.
void bsim_config_defaults(BsimConfig* config) {
  if (!config) return;
  *config = BsimConfig{};
  config->target = BSIM_TARGET_RV310;
  config->part = nullptr;
  config->eeprom = 16;
  config->isp_address = 0xB4;
  config->eeprom_address = 0xA0;
  config->key_address = 0x00;
  config->wiring = BSIM_WIRING_SMART;
  config->base_port = 0x378;
  config->busy_ms = 2;
  config->eeprom_write_ms = 0;
  config->faults = 0;
  config->unsteady_region = -1;
  config->unsteady_offset = 0;
  config->unsteady_reads = 0;
}

// Starts from the defaults and overrides them variable by variable. A value that is not understood
// leaves its field alone and adds to one joined message, and reading goes on, so a return of -1
// still leaves a usable config unless the pointer was null.
int bsim_config_from_env(BsimConfig* config) {
  using namespace bsim;
  if (!config) return -1;
  bsim_config_defaults(config);
  std::string errors;
  auto bad = [&](const char* name, const char* value) {
    if (!errors.empty()) errors += "; ";
    errors += std::string(name) + "=\"" + value + "\" is not understood";
  };
  // Generic over the field's type; `max` keeps the value within the field before the narrowing
  // cast.
  auto number = [&](const char* name, unsigned long max, auto& field) {
    unsigned long value = 0;
    if (const char* text = envValue(name)) {
      if (parseNumber(text, max, value))
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
      else
        bad(name, text);
    }
  };

  // Decides whether BURNIX_SIM_PART names an EEPROM or a flash, so the target has to be read
  // before the part.
  bool eepromFromPart = false;
  if (const char* text = envValue("BURNIX_SIM_TARGET")) {
    const std::string kind = lowerAlnum(text);
    if (kind == "rv310") {
      config->target = BSIM_TARGET_RV310;
    } else if (kind == "lz740") {
      config->target = BSIM_TARGET_LZ740;
    } else if (kind == "lz5202" || kind == "lz520") {
      config->target = BSIM_TARGET_LZ520;
    } else if (kind == "eeprom") {
      config->target = BSIM_TARGET_NONE;  // the EEPROM alone in the socket
      eepromFromPart = true;
    } else if (kind == "none") {
      config->target = BSIM_TARGET_NONE;
    } else {
      bad("BURNIX_SIM_TARGET", text);
    }
  }
  if (const char* text = envValue("BURNIX_SIM_PART")) {
    if (eepromFromPart) {
      const int size = parseEepromPart(text);
      // "none" is refused here, since this target consists of the EEPROM alone.
      if (size > 0)
        config->eeprom = size;
      else
        bad("BURNIX_SIM_PART", text);
    } else {
      config->part = text;
      // Checked already here so that a bad name falls back to the default part; left in place, it
      // would make configure() refuse the whole configuration.
      if ((config->target == BSIM_TARGET_LZ740 || config->target == BSIM_TARGET_LZ520) &&
          !findFlashPart(config->target, text)) {
        bad("BURNIX_SIM_PART", text);
        config->part = nullptr;
      }
    }
  }
  // Read after the part, so it wins when both give an EEPROM size; here 0 is accepted and removes
  // the EEPROM.
  if (const char* text = envValue("BURNIX_SIM_EEPROM")) {
    const int size = parseEepromPart(text);
    if (size >= 0)
      config->eeprom = size;
    else
      bad("BURNIX_SIM_EEPROM", text);
  }
  number("BURNIX_SIM_ISP_ADDR", 0xFF, config->isp_address);
  number("BURNIX_SIM_EEPROM_ADDR", 0xFF, config->eeprom_address);
  number("BURNIX_SIM_KEY_ADDR", 0xFF, config->key_address);
  if (const char* text = envValue("BURNIX_SIM_WIRING")) {
    const std::string wiring = lowerAlnum(text);
    if (wiring == "smart")
      config->wiring = BSIM_WIRING_SMART;
    else if (wiring == "plain")
      config->wiring = BSIM_WIRING_PLAIN;
    else
      bad("BURNIX_SIM_WIRING", text);
  }
  number("BURNIX_SIM_BASE", 0xFFFF, config->base_port);
  number("BURNIX_SIM_BUSY_MS", 0xFFFFFFFFul, config->busy_ms);
  number("BURNIX_SIM_EEPROM_WRITE_MS", 0xFFFFFFFFul, config->eeprom_write_ms);
  if (const char* text = envValue("BURNIX_SIM_FAULTS")) {
    std::string list(text);
    size_t pos = 0;
    // "no-ack, sda-low" gives "noack", an empty item between comma and blank, which is skipped,
    // and "sdalow". The last item puts `end` at the list's length and `pos` one past it, which
    // ends the loop. One unknown word does not undo the others.
    while (pos <= list.size()) {
      size_t end = list.find_first_of(", ", pos);
      if (end == std::string::npos) end = list.size();
      const std::string item = lowerAlnum(list.substr(pos, end - pos).c_str());
      if (item == "noack")
        config->faults |= BSIM_FAULT_TARGET_NO_ACK;
      else if (item == "stuckbusy")
        config->faults |= BSIM_FAULT_FLASH_STUCK_BUSY;
      else if (item == "adaptersilent")
        config->faults |= BSIM_FAULT_ADAPTER_SILENT;
      else if (item == "sdalow")
        config->faults |= BSIM_FAULT_SDA_LOW;
      else if (item == "scllow")
        config->faults |= BSIM_FAULT_SCL_LOW;
      else if (!item.empty())
        bad("BURNIX_SIM_FAULTS", text);
      pos = end + 1;
    }
  }
  if (const char* text = envValue("BURNIX_SIM_FAULT_AT")) {
    // "N" or "N:B": the block command and the data byte the faults switch on at.
    const std::string at(text);
    const size_t colon = at.find(':');
    unsigned long block = 0, byte = 0;
    // "3:10" gives block 3 and byte 10, and "3" alone leaves the byte at 0. Block 0 is refused
    // because configure() reads it as "on from the beginning".
    const bool ok = parseNumber(at.substr(0, colon).c_str(), 0xFFFFFFFFul, block) && block > 0 &&
                    (colon == std::string::npos ||
                     parseNumber(at.substr(colon + 1).c_str(), 0xFFFFFFFFul, byte));
    if (ok) {
      config->fault_block = static_cast<uint32_t>(block);
      config->fault_byte = static_cast<uint32_t>(byte);
    } else {
      bad("BURNIX_SIM_FAULT_AT", text);
    }
  }
  if (const char* text = envValue("BURNIX_SIM_UNSTEADY")) {
    // "MEMORY:OFFSET" or "MEMORY:OFFSET:READS" (READS a number or "always"), MEMORY by the
    // chip file's section names.
    static const char* const kMemories[] = {"program",      "program-info",   "data",  "data-info",
                                            "serial-flash", "parallel-flash", "eeprom"};
    const std::string faultText(text);
    const size_t first = faultText.find(':');
    // For "eeprom:0x10:3" the colons are at 6 and 11, so the offset text is the four characters
    // from 7, giving 16, and the reads are 3. Without a second colon substr() stops at the end of
    // the text and the reads stay at 1.
    const size_t second = first == std::string::npos ? first : faultText.find(':', first + 1);
    const std::string memory = faultText.substr(0, first);
    int region = -1;
    // The index found becomes the region id, so the table must follow the order of the
    // BSIM_REGION_ constants and have BSIM_REGION_COUNT entries.
    for (int r = 0; r < BSIM_REGION_COUNT; ++r)
      if (memory == kMemories[r]) region = r;
    unsigned long offset = 0, reads = 1;
    const std::string readsText =
        second == std::string::npos ? std::string() : faultText.substr(second + 1);
    const bool ok = region >= 0 && first != std::string::npos &&
                    parseNumber(faultText.substr(first + 1, second - first - 1).c_str(),
                                0xFFFFFFFFul, offset) &&
                    (readsText.empty() || readsText == "always" ||
                     parseNumber(readsText.c_str(), 0xFFFFFFFFul, reads));
    if (ok) {
      config->unsteady_region = region;
      config->unsteady_offset = static_cast<uint32_t>(offset);
      config->unsteady_reads =
          readsText == "always" ? BSIM_READS_ALWAYS : static_cast<uint32_t>(reads);
    } else {
      bad("BURNIX_SIM_UNSTEADY", text);
    }
  }
  // These three point into the environment and are not copies, so the config should be applied
  // before those variables change.
  config->chip_file = envValue("BURNIX_SIM_CHIP_FILE");
  config->vcd_file = envValue("BURNIX_SIM_VCD");
  config->usb_trace = envValue("BURNIX_SIM_USB_TRACE");
  if (!errors.empty()) {
    lastError() = errors;
    return -1;
  }
  return 0;
}

// The first call builds the model from the environment before this config replaces that one, so
// the environment's chip file may already have been loaded.
int bsim_configure(const BsimConfig* config) {
  if (!config) return -1;
  return Model::instance().configure(*config);
}

// Bad variables still lead to a configured model, with -1 and their message as the result. If
// configure itself fails, its own message is kept.
int bsim_configure_from_env(void) {
  BsimConfig config;
  const int envResult = bsim_config_from_env(&config);
  const std::string envError = bsim::lastError();
  const int result = bsim_configure(&config);
  if (result == 0 && envResult != 0) bsim::lastError() = envError;
  return result == 0 ? envResult : result;
}

void bsim_reset(void) {
  Model::instance().reset();
}

// Reads the file on disk, not the live memories; call bsim_flush() first to see recent changes.
// Returns the bytes copied, fewer than asked for at the section's end.
size_t bsim_chip_file_read(const char* path, const char* section, uint32_t offset, uint8_t* out,
                           size_t count) {
  if (!path || !section || !out) return 0;
  const std::vector<uint8_t> bytes = bsim::readChipSection(path, section);
  if (offset >= bytes.size()) return 0;
  count = std::min(count, bytes.size() - offset);
  std::memcpy(out, bytes.data() + offset, count);
  return count;
}
// The pointer is good until the text next changes; copy it to keep it.
const char* bsim_last_error(void) {
  return bsim::lastError().c_str();
}

void bsim_set_faults(uint32_t faults) {
  Model::instance().env.faults = faults;
}
uint32_t bsim_faults(void) {
  return Model::instance().env.faults;
}
// Block 0 passes an empty fault mask, so nothing remains armed.
void bsim_arm_faults(uint32_t faults, uint32_t block, uint32_t byte) {
  Model::instance().env.arm(block > 0 ? faults : 0, block, byte);
}
// Starts the flip count again, so the next read of that byte gives its value XOR 1, then XOR 2.
void bsim_unsteady_read(int region, uint32_t offset, uint32_t reads) {
  Model::instance().env.unsteady.set(region, offset, region >= 0 ? reads : 0);
}
void bsim_set_busy_ms(uint32_t ms) {
  Model::instance().env.busyMs = ms;
}
void bsim_flush(void) {
  Model::instance().flush();
}

void bsim_clock_manual(int on) {
  Model::instance().clock.setManual(on != 0);
}
void bsim_clock_advance(uint32_t ms) {
  Model::instance().clock.advance(ms);
}

size_t bsim_mem_size(int region) {
  bsim::Memory* memory = Model::instance().region(region);
  return memory ? memory->size() : 0;
}

// Copies the stored bytes, so neither the encryption mark nor the unsteady byte alters them.
// Checking the offset first keeps the subtraction from wrapping: in a 512-byte info block, 64
// bytes from 0x1F0 are cut to 16.
size_t bsim_mem_read(int region, uint32_t offset, uint8_t* out, size_t count) {
  bsim::Memory* memory = Model::instance().region(region);
  if (!memory || !out || offset >= memory->size()) return 0;
  count = std::min(count, memory->size() - offset);
  std::memcpy(out, memory->bytes().data() + offset, count);
  return count;
}

// Stores bytes exactly through set(), so unlike flash programming it can turn a 0 into a 1 without
// an erase. It also marks the memory dirty for the next save.
size_t bsim_mem_write(int region, uint32_t offset, const uint8_t* data, size_t count) {
  bsim::Memory* memory = Model::instance().region(region);
  if (!memory || !data || offset >= memory->size()) return 0;
  count = std::min(count, memory->size() - offset);
  for (size_t i = 0; i < count; ++i) memory->set(offset + i, data[i]);
  return count;
}

void bsim_mem_fill(int region, uint8_t value) {
  bsim::Memory* memory = Model::instance().region(region);
  if (!memory) return;
  for (size_t i = 0; i < memory->size(); ++i) memory->set(i, value);
}

void bsim_target_state(BsimTargetState* state) {
  if (!state) return;
  Model& model = Model::instance();
  *state = BsimTargetState{};
  state->target = BSIM_TARGET_NONE;
  if (model.isp) model.isp->state(*state);
}

size_t bsim_record_count(void) {
  return Model::instance().bus.events().size();
}

int bsim_record_get(size_t index, BsimEvent* event) {
  const auto& events = Model::instance().bus.events();
  if (!event || index >= events.size()) return -1;
  *event = events[index];
  return 0;
}

void bsim_record_clear(void) {
  Model::instance().bus.clearRecord();
}

// Returns the full length without the terminator even when the copy was cut: with cap 8 a text of
// 20 gives 7 characters and returns 20. Pass a null `out` to learn the size, then give one byte
// more.
size_t bsim_record_text(int device, char* out, size_t cap) {
  const std::string text = Model::instance().recordText(device, false);
  if (out && cap > 0) {
    const size_t n = std::min(cap - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size();
}

size_t bsim_record_segments(int device, char* out, size_t cap) {
  const std::string text = Model::instance().recordText(device, true);
  if (out && cap > 0) {
    const size_t n = std::min(cap - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return text.size();
}

size_t bsim_key_count(void) {
  Model& model = Model::instance();
  return model.key ? model.key->frames().size() : 0;
}

int bsim_key_get(size_t index, BsimKeyFrame* frame) {
  Model& model = Model::instance();
  if (!frame || !model.key || index >= model.key->frames().size()) return -1;
  *frame = model.key->frames()[index];
  return 0;
}

void bsim_key_clear(void) {
  Model& model = Model::instance();
  if (model.key) model.key->frames().clear();
}

uint8_t bsim_lpt_read(uint16_t port) {
  return Model::instance().lpt.read(port);
}
void bsim_lpt_write(uint16_t port, uint8_t value) {
  Model::instance().lpt.write(port, value);
}
uint64_t bsim_lpt_accesses(void) {
  return Model::instance().lpt.accesses();
}

// These bus calls bypass both adapters but reach the same devices, and a Stop here runs the
// autosave as well.
void bsim_bus_start(void) {
  Model::instance().bus.start();
}
void bsim_bus_stop(void) {
  Model::instance().bus.stop();
}
int bsim_bus_write(uint8_t value) {
  return Model::instance().bus.write(value) ? 1 : 0;
}
// The acknowledge follows the byte, as on a real I2C bus; pass 0 for the last byte so that the
// device lets go of SDA before the Stop.
uint8_t bsim_bus_read(int ack) {
  bsim::IicBus& bus = Model::instance().bus;
  const uint8_t value = bus.read();
  bus.readAck(ack != 0);
  return value;
}

int32_t bsim_usb_write(const uint8_t* packet, int32_t length) {
  return Model::instance().usb.write(packet, length);
}

int32_t bsim_usb_read(uint8_t* answer, int32_t length) {
  return Model::instance().usb.read(answer, length);
}

}  // extern "C"
