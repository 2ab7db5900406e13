/*
 * burnix_sim.h: control interface of the simulated hardware (libburnixsim.so).
 *
 * One bus model per process: an IIC bus with the target MCU's ISP port, a 24Cxx EEPROM
 * and the key-emulation receiver on it. The simulated libDLPortIO.so (parallel-port
 * adapter) and libEasyUSB.so (USB adapter) both drive this same bus, so a chip is the
 * same chip whichever adapter reaches it.
 *
 * Tests link libburnixsim.so and use this header to configure the model, inspect and
 * preload chip memory, read the record of everything that crossed the bus, read the
 * key frames received, and inject faults. Everything here is single-threaded, like
 * the program that drives the adapters.
 *
 * The first call of any routine (or the first port access / USB packet) configures the
 * model from the BURNIX_SIM_* environment variables (see sim/README.md).
 */
#ifndef BURNIX_SIM_H
#define BURNIX_SIM_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define BSIM_API __declspec(dllexport)
#else
#define BSIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Configuration ---- */

/* What answers at the ISP address. */
#define BSIM_TARGET_NONE 0
#define BSIM_TARGET_RV310 1 /* embedded 64 KB program flash + 32 KB data flash */
#define BSIM_TARGET_LZ740 2 /* serial (SPI) flash of the configured part */
#define BSIM_TARGET_LZ520 3 /* 512 KB parallel flash of the configured part */

/* Adapter wiring of the simulated parallel port. */
#define BSIM_WIRING_SMART 0 /* SCL = control bit 3, SDA out = data bit 7, presence signature */
#define BSIM_WIRING_PLAIN 1 /* SCL = data bit 0, SDA out = data bit 1 (both 0 = high) */

/* Fault bits. */
#define BSIM_FAULT_TARGET_NO_ACK 0x01u    /* the ISP port acknowledges nothing */
#define BSIM_FAULT_FLASH_STUCK_BUSY 0x02u /* the flash stays busy: status bit 0, no writes */
#define BSIM_FAULT_ADAPTER_SILENT                                                     \
  0x04u                          /* the adapter does not answer (USB: ReadData leaves \
                                     the buffer untouched; parallel port: no presence \
                                     signature and the bus is not connected) */
#define BSIM_FAULT_SDA_LOW 0x08u /* a device holds SDA low (parallel port's lines) */
#define BSIM_FAULT_SCL_LOW 0x10u /* a device holds SCL low (parallel port's lines) */

typedef struct BsimConfig {
  int target;               /* BSIM_TARGET_*; default RV310 */
  const char* part;         /* flash part of LZ740 / LZ520-2, catalogue name ("PM25LV010",
                               "ST M25P80", "Am29F040"...); null or "" = the kind's default */
  int eeprom;               /* 24Cxx EEPROM on the bus: 0 = none, 8, 16, 32 or 64; default 16 */
  uint8_t isp_address;      /* address byte of the ISP port; default 0xB4 */
  uint8_t eeprom_address;   /* address byte of the EEPROM (pins in bits 1..3); default 0xA0 */
  uint8_t key_address;      /* address byte of the key-emulation receiver; default 0x00 */
  int wiring;               /* BSIM_WIRING_*; default smart */
  uint16_t base_port;       /* parallel port data register; default 0x378 */
  uint32_t busy_ms;         /* flash busy time after an erase; default 2 */
  uint32_t eeprom_write_ms; /* EEPROM write cycle (address not acknowledged); default 0 */
  uint32_t faults;          /* BSIM_FAULT_* bits; default 0 */
  const char* chip_file;    /* keeps the chip contents between runs; null = none */
  const char* vcd_file;     /* records SCL/SDA of the parallel port; null = none */
  const char* usb_trace;    /* appends every USB packet sent and answered; null = none */
  uint32_t fault_block;     /* 0: the faults are on from the start; N: they switch on during
                               the Nth block command (see bsim_arm_faults); default 0 */
  uint32_t fault_byte;      /* with fault_block: after this many of its data bytes; default 0 */
  int unsteady_region;      /* BSIM_REGION_* of a byte that reads with flipped bits (see
                               bsim_unsteady_read); -1 = none (the default) */
  uint32_t unsteady_offset; /* its offset in the region */
  uint32_t unsteady_reads;  /* how many of its reads are flipped; BSIM_READS_ALWAYS: all */
} BsimConfig;

/* The defaults listed above. */
BSIM_API void bsim_config_defaults(BsimConfig* config);
/* Defaults overridden by the BURNIX_SIM_* environment variables. The strings point into
 * the environment. 0, or -1 when a variable holds a value that is not understood (the
 * message is in bsim_last_error; that variable keeps its default). */
BSIM_API int bsim_config_from_env(BsimConfig* config);
/* Rebuilds the whole model: devices erased (then loaded from the chip file, if any),
 * registers at power-on values, record and key frames emptied, files (re)opened.
 * 0, or -1 when the configuration is not valid (bsim_last_error says why). */
BSIM_API int bsim_configure(const BsimConfig* config);
/* bsim_config_from_env + bsim_configure. */
BSIM_API int bsim_configure_from_env(void);
/* Power cycle with blank chips: memories erased to 0xFF (EEPROM included), registers
 * at power-on values, record and key frames emptied. Keeps the configuration. */
BSIM_API void bsim_reset(void);
BSIM_API const char* bsim_last_error(void);

BSIM_API void bsim_set_faults(uint32_t faults);
BSIM_API uint32_t bsim_faults(void);
/* Faults that switch on part-way through a run: they join bsim_faults() during the
 * block-th block command at the ISP port from this call on (counted from 1), after `byte`
 * of its data bytes have been written or read (0: right after the command's header). A
 * block command is any command 0x32/0x33 with its address: block writes and reads, the
 * trademark and the encryption mark. So no-ack from the middle of a block, an adapter
 * that goes silent during the Nth transfer, a flash that sticks busy part-way. Until then
 * the chip works normally. block 0 disarms. */
BSIM_API void bsim_arm_faults(uint32_t faults, uint32_t block, uint32_t byte);
/* A byte that does not read the same twice, as from a weak cell or a marginal line: the
 * next `reads` reads of the byte at `offset` of memory `region` (BSIM_REGION_*, below)
 * through the ISP port or from the EEPROM give it with bits flipped: XOR the number of
 * flipped reads so far (1, 2, 3 ...), so no flipped read gives the stored value and no two
 * of them agree. reads 1: the byte reads wrong once; BSIM_READS_ALWAYS: it never reads the
 * same twice. reads 0 ends it. Raw reads (bsim_mem_read) are not affected. */
#define BSIM_READS_ALWAYS 0xFFFFFFFFu
BSIM_API void bsim_unsteady_read(int region, uint32_t offset, uint32_t reads);

/* Flash busy time after an erase, in milliseconds. */
BSIM_API void bsim_set_busy_ms(uint32_t ms);

/* Reads bytes of one memory from a chip file (this library's or the writer-box
 * emulator's --chip file) without configuring anything. Sections: "program",
 * "program-info", "data", "data-info" (RV310 and the writer box), "serial-flash"
 * (LZ740), "parallel-flash" (LZ520-2), "eeprom". Returns the count read: 0 when the file
 * or the section is missing, less than count at the section's end. */
BSIM_API size_t bsim_chip_file_read(const char* path, const char* section, uint32_t offset,
                                    uint8_t* out, size_t count);

/* Writes the chip file (when configured) and flushes the VCD and USB trace files. Done
 * by itself when the library is unloaded, on a restart command, and at most every
 * 250 ms after changes when a stop condition ends a transaction. */
BSIM_API void bsim_flush(void);

/* ---- Time ----
 * Busy times run on the monotonic clock, or, after bsim_clock_manual(1), on a manual
 * clock that only bsim_clock_advance moves, so tests need no sleeps. */
BSIM_API void bsim_clock_manual(int on);
BSIM_API void bsim_clock_advance(uint32_t ms);

/* ---- Chip memory ----
 * Raw access, no flash rules (a write stores the bytes as given). Offsets are byte
 * offsets in the region; a region of a device that is not configured has size 0.
 * Reads and writes are cut at the end of the region; the count done is returned. */
#define BSIM_REGION_PROGRAM_FLASH 0  /* RV310 64 KB program flash (command 0x33) */
#define BSIM_REGION_PROGRAM_INFO 1   /* RV310 info block of the program flash, 512 bytes */
#define BSIM_REGION_DATA_FLASH 2     /* RV310 data flash 0x0000..0x7FFF (command 0x32) */
#define BSIM_REGION_DATA_INFO 3      /* RV310 info block of the data flash, 512 bytes */
#define BSIM_REGION_SERIAL_FLASH 4   /* LZ740 SPI flash, the part's size */
#define BSIM_REGION_PARALLEL_FLASH 5 /* LZ520-2 parallel flash, 512 KB */
#define BSIM_REGION_EEPROM 6         /* 24Cxx EEPROM */
#define BSIM_REGION_COUNT 7

BSIM_API size_t bsim_mem_size(int region);
BSIM_API size_t bsim_mem_read(int region, uint32_t offset, uint8_t* out, size_t count);
BSIM_API size_t bsim_mem_write(int region, uint32_t offset, const uint8_t* data, size_t count);
BSIM_API void bsim_mem_fill(int region, uint8_t value);

/* ---- Target state ---- */
typedef struct BsimTargetState {
  int target;                /* BSIM_TARGET_* configured */
  uint8_t mode_register;     /* register 0x74 */
  uint8_t info_selected;     /* register 0x74 bit 4 (RV310): block transfers go to the
                                info block of their flash */
  uint8_t encrypted;         /* RV310: the program info block carries the encryption mark
                                (its byte 0 is not 0xFF): program flash reads give 0x00 */
  uint8_t busy;              /* flash busy now */
  uint8_t flash_status;      /* status byte as read now (bit 0 busy, bit 1 write enable) */
  uint8_t bank_register;     /* last bank select 0x94 | bank */
  uint8_t chip_select;       /* cs bit of the last 0x34 / 0x54 command */
  uint32_t restarts;         /* 0xB5 commands */
  uint32_t erases;           /* erase commands carried out */
  uint32_t bytes_programmed; /* data bytes written into flash */
  uint32_t bits_not_set;     /* programmed bytes that asked for a 1 over a 0 (flash AND) */
  uint32_t ignored_busy;     /* writes and erases dropped because the flash was busy */
  uint32_t ignored_protect;  /* erases refused: LZ740 write enable (status bit 1) clear */
  uint32_t nacked;           /* bytes of unknown or over-long commands not acknowledged */
} BsimTargetState;

BSIM_API void bsim_target_state(BsimTargetState* state);

/* ---- Bus record ----
 * Every condition and byte that crossed the bus, from either adapter, with the device
 * that the current address byte selected. */
#define BSIM_EV_START 1   /* start condition on an idle bus */
#define BSIM_EV_RESTART 2 /* start condition while a transaction is open */
#define BSIM_EV_STOP 3
#define BSIM_EV_WRITE 4 /* byte from the master; ack = a device acknowledged it */
#define BSIM_EV_READ 5  /* byte from a device; ack = the master acknowledged it */

#define BSIM_DEV_NONE 0
#define BSIM_DEV_ISP 1
#define BSIM_DEV_EEPROM 2
#define BSIM_DEV_KEY 3

typedef struct BsimEvent {
  uint8_t kind;   /* BSIM_EV_* */
  uint8_t value;  /* the byte, for WRITE and READ */
  uint8_t ack;    /* 1 = acknowledged */
  uint8_t device; /* BSIM_DEV_* selected when the event happened */
} BsimEvent;

BSIM_API size_t bsim_record_count(void);
BSIM_API int bsim_record_get(size_t index, BsimEvent* event);
BSIM_API void bsim_record_clear(void);
/* The record as text, one transaction per line (a line ends with its stop condition):
 *   "S B4+ 74+ 08+ P"            start, bytes written with their acknowledge, stop
 *   "S B5+ =12+ =34- P"          bytes read are prefixed '=', '+' master ack, '-' none
 *   "S A0+ 12+ Sr A1+ =FF- P"    Sr: a start while the transaction is open
 * A byte not acknowledged ends in '-'. device: BSIM_DEV_* to keep only transactions
 * that addressed that device, or -1 for all. Writes at most cap bytes including the
 * terminating zero; returns the full length (snprintf style). */
BSIM_API size_t bsim_record_text(int device, char* out, size_t cap);
/* The same, with a new line also at every repeated start, so each line is one addressed
 * segment ("S B4+ 33+ 01+ 00+ AA+", "Sr B4+ 74+ 08+ P"). Handy where the USB packets
 * leave a transaction open (block writes, trademark packets) and the next packet's start
 * ends it. */
BSIM_API size_t bsim_record_segments(int device, char* out, size_t cap);

/* ---- Key-emulation receiver ---- */
typedef struct BsimKeyFrame {
  uint8_t address; /* address byte of the frame */
  uint8_t command; /* SlvCmd */
  uint8_t key;     /* KeyNum */
} BsimKeyFrame;

BSIM_API size_t bsim_key_count(void);
BSIM_API int bsim_key_get(size_t index, BsimKeyFrame* frame);
BSIM_API void bsim_key_clear(void);

/* ---- The bus itself ----
 * Conditions and bytes put on the bus directly, for a test that stands in for another
 * master (the kernel I2C adapter that the I2C adapter library's tests fake). Devices and
 * record see them as they see either adapter's. */
BSIM_API void bsim_bus_start(void); /* a repeated start while a transaction is open */
BSIM_API void bsim_bus_stop(void);
BSIM_API int bsim_bus_write(uint8_t value); /* 1 when a device acknowledged the byte */
BSIM_API uint8_t bsim_bus_read(int ack);    /* ack: the master's acknowledge after it */

/* ---- The adapters (what libDLPortIO.so and libEasyUSB.so export) ---- */
BSIM_API uint8_t bsim_lpt_read(uint16_t port);
BSIM_API void bsim_lpt_write(uint16_t port, uint8_t value);
/* Port accesses since configuration (the time base of the VCD file). */
BSIM_API uint64_t bsim_lpt_accesses(void);
/* One packet: Length in byte 0 (honoured even above 64). Returns the bytes taken, 0 when
 * the adapter is silent (the packet gets no answer). */
BSIM_API int32_t bsim_usb_write(const uint8_t* packet, int32_t length);
/* The answer to the last packet: 64 bytes, or as many as its reads returned when more.
 * Returns the bytes written, 0 when the adapter is silent (buffer untouched). */
BSIM_API int32_t bsim_usb_read(uint8_t* answer, int32_t length);

#ifdef __cplusplus
} /* extern "C" */

#include <string>
#include <vector>

/* Small C++ conveniences for tests. */
namespace bsim {

inline std::vector<uint8_t> mem(int region, uint32_t offset, size_t count) {
  std::vector<uint8_t> out(count);
  out.resize(bsim_mem_read(region, offset, out.data(), count));
  return out;
}

inline void poke(int region, uint32_t offset, const std::vector<uint8_t>& bytes) {
  bsim_mem_write(region, offset, bytes.data(), bytes.size());
}

inline std::string record(int device = -1) {
  std::string text(bsim_record_text(device, nullptr, 0), '\0');
  if (!text.empty()) bsim_record_text(device, text.data(), text.size() + 1);
  return text;
}

/* The record split into its transactions (lines). */
inline std::vector<std::string> transactions(int device = -1) {
  std::vector<std::string> lines;
  std::string text = record(device);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

inline std::vector<uint8_t> chipFile(const std::string& path, const char* section, uint32_t offset,
                                     size_t count) {
  std::vector<uint8_t> out(count);
  out.resize(bsim_chip_file_read(path.c_str(), section, offset, out.data(), count));
  return out;
}

/* The record split into its addressed segments (see bsim_record_segments). */
inline std::vector<std::string> segments(int device = -1) {
  std::string text(bsim_record_segments(device, nullptr, 0), '\0');
  if (!text.empty()) bsim_record_segments(device, text.data(), text.size() + 1);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

inline std::vector<BsimKeyFrame> keys() {
  std::vector<BsimKeyFrame> frames(bsim_key_count());
  for (size_t i = 0; i < frames.size(); ++i) bsim_key_get(i, &frames[i]);
  return frames;
}

inline BsimTargetState target() {
  BsimTargetState state;
  bsim_target_state(&state);
  return state;
}

}  // namespace bsim
#endif

#endif /* BURNIX_SIM_H */
