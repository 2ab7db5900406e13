/*
 * The tests' stand-in for libusb-1.0 (built as libusb-1.0.so.0 into a folder of its own):
 * the calls the CH341A back-end makes, on a USB with made-up devices. A CH341A here
 * decodes the chip's I2C stream commands onto the simulated bus (burnix_sim.h), so a
 * CH341A run leaves its record and its chips where the simulated adapters leave theirs.
 *
 * How it behaves, as the real chip is taken to: every 32-byte packet of a bulk OUT
 * transfer is carried out in order; the status and data bytes one packet asks for come
 * back as one packet on the bulk IN endpoint, and the chip takes its next OUT packet only
 * when that one has been read. So a back-end that does not read while it writes stalls,
 * and its transfers time out, as they would on the chip. Time-outs run on real time.
 *
 * Set up from the environment at the first call, or by fakeusb_setup:
 *   BURNIX_FAKE_CH341         the CH341A devices: comma list of BUS-ADDRESS or
 *                             BUS-ADDRESS:SERIAL (none by default; a USB mouse at 1-2 is
 *                             always there)
 *   BURNIX_FAKE_CH341_FAULTS  comma list: denied (opening is refused), busy (another
 *                             program claimed the interface), driver (a kernel driver is
 *                             bound), unplug-from=N (the chip is unplugged when the Nth
 *                             OUT transfer is submitted), hang-from=N (the chip stops
 *                             answering from the Nth OUT transfer on), stall-in-from=N
 *                             (the IN endpoint stalls from the Nth IN transfer on); and the
 *                             simulated adapter's "adapter-silent" fault
 *                             (BURNIX_SIM_FAULTS, also part-way) makes the chip stop
 *                             answering as well
 *   BURNIX_FAKE_CH341_REPORT  file that gets the counters below as NAME=VALUE lines,
 *                             written whenever a device is closed or released and at exit
 */
#ifndef FAKE_LIBUSB_H
#define FAKE_LIBUSB_H

#include <stdint.h>

#define FAKEUSB_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FakeUsbStats {
  int contexts;               /* contexts open now */
  int handles;                /* devices open now */
  int claimed;                /* interfaces claimed now */
  int driver_bound;           /* CH341A devices with their kernel driver bound now */
  uint32_t opens;             /* libusb_open that succeeded */
  uint32_t claims;            /* interfaces claimed */
  uint32_t releases;          /* interfaces released (closing a device releases as well) */
  uint32_t detaches;          /* kernel drivers detached */
  uint32_t attaches;          /* kernel drivers attached again */
  uint64_t out_transfers;     /* bulk OUT transfers submitted */
  uint64_t in_transfers;      /* bulk IN transfers submitted */
  uint64_t out_packets;       /* 32-byte packets carried out */
  uint32_t timeouts;          /* transfers that timed out */
  uint32_t max_timeout_ms;    /* the longest time-out a transfer was given */
  uint32_t untimed_transfers; /* transfers given no time-out at all (they could wait
                                 for ever) */
  uint32_t longest_wait_ms;   /* the longest a transfer was pending before it timed out */
  uint32_t decode_errors;     /* packets the chip could not take (the first is in last_error) */
  int speed;                  /* the last bus clock set (0..3), -1 before any */
  uint32_t speed_sets;
} FakeUsbStats;

/* Sets the devices and faults as the environment variables do (null: none) and clears
 * every counter and pending transfer. */
FAKEUSB_API void fakeusb_setup(const char* devices, const char* faults);
FAKEUSB_API void fakeusb_stats(FakeUsbStats* stats);
/* The first packet the chip could not take, described; empty when none. */
FAKEUSB_API const char* fakeusb_last_error(void);
/* Every OUT transfer's bytes as hex, one line per transfer ("AA 74 80 B4 ..."), since
 * the setup; kept for the first 4096 transfers. */
FAKEUSB_API const char* fakeusb_out_log(void);

#ifdef __cplusplus
}
#endif

#endif
