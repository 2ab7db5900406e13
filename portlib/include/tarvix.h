/*
 * Tarvix: the port-access library of the Burnix flash programmer.
 *
 * Drives a two-wire IIC bus over a PC parallel port (in-process port access or the
 * port driver's user library), hands the USB adapter library's two routines to the
 * program, and exports the checksum and utility routines the program uses on images.
 *
 * Plain C ABI. This is the only header of the library that the program includes.
 * No export crashes on bad arguments: a null record or a null buffer is refused.
 */
#ifndef TARVIX_H
#define TARVIX_H

#include <stdint.h>

#if defined(_WIN32)
#define TARVIX_API __declspec(dllexport)
#else
#define TARVIX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The USB adapter library's ReadData and WriteData: (2 or 3, packet address, 64, -1).
 * Every argument but the packet address is 32 bits wide; results are never examined. */
typedef int32_t (*TarvixUsbRoutine)(int32_t command, uint8_t* packet, int32_t length,
                                    int32_t timeout);

/* Bits of IicParameters.Flags; other bits are ignored. */
#define TARVIX_FLAG_USB_ADAPTER 0x01u   /* FlagUsbAdapter: the path is the USB adapter */
#define TARVIX_FLAG_DIRECT_ACCESS 0x02u /* FlagDirectAccess: in-process port access */
#define TARVIX_FLAG_SMART_HW 0x04u      /* FlagSmartHW: adapter wiring variant */
#define TARVIX_FLAG_PORT_DRIVER 0x08u   /* FlagPortDriver: ports only through the driver */

/* The record the program fills and passes to IICParameterConfig. Field order is part of
 * the interface: four 16-bit fields, then the two routine fields (pointer-sized). */
typedef struct IicParameters {
  uint16_t BasePortAddress;      /* in: I/O address of the data register */
  uint16_t ClockDelay;           /* in: becomes ClockCount unchanged */
  uint16_t ProgDelay;            /* in: becomes ProgCount unchanged */
  uint16_t Flags;                /* in: TARVIX_FLAG_* bits */
  TarvixUsbRoutine UsbReadData;  /* out: the USB library's ReadData, or null */
  TarvixUsbRoutine UsbWriteData; /* out: the USB library's WriteData, or null */
} IicParameters;

/* ---- Port back-ends ----
 * On Linux the port driver is the kernel's ppdev driver. It runs when its device opens:
 * the path in the environment variable TARVIX_PORT_DRIVER, else /dev/parport0. Its user
 * library libDLPortIO.so and the USB adapter's libEasyUSB.so are found by the loader's
 * search (LD_LIBRARY_PATH, then the folder "vendor" beside libTarvix.so, then the folder
 * of libTarvix.so, then the system). When the device does not open or a library does
 * not load, the message names the file, the folders searched, what is missing and the
 * command that fixes it (Windows builds keep the Windows texts). With TARVIX_SANDBOX set
 * to a non-empty value the library touches no real port and neither loads nor installs
 * the kernel module (the test environment sets it). */

/* Stores the bus settings, selects and loads the back-end, writes the USB routines back.
 * 0, or -1 when the USB path was asked for and its library or routines are missing, or
 * when params is null. */
TARVIX_API int32_t IICParameterConfig(IicParameters* params);
/* Unloads whatever library was loaded and empties the back-end slots. */
TARVIX_API void ReleasePortDriver(void);

/* ---- IIC bus over the parallel port ---- */

TARVIX_API void IIC_Start(void);
TARVIX_API void IIC_Stop(void);
/* 0 = acknowledged, 0xFF = not acknowledged. */
TARVIX_API uint8_t IIC_TransByte(uint8_t value);
TARVIX_API uint8_t IIC_RecvByte(void);
/* noAck 0 = acknowledge, any other value = no acknowledge. */
TARVIX_API void IIC_Ack(uint8_t noAck);
/* more non-zero: acknowledge the last byte too. */
TARVIX_API void IIC_GetBytes(uint8_t* buffer, uint16_t count, uint8_t more);
TARVIX_API void IIC_PutBytes(const uint8_t* data, uint16_t count);
/* 0 = adapter present, 0xFF = adapter not found. */
TARVIX_API uint8_t CheckIICHardware(void);
TARVIX_API void SetBasePortAddress(uint16_t address);
/* Converts the speed setting to the clock loop count; returns the new count. */
TARVIX_API uint16_t SetISPClockDelay(uint16_t speed);
/* Converts the program delay setting to the loop count; returns the new count. */
TARVIX_API uint16_t SetISPProgDelay(uint16_t delay);
TARVIX_API uint8_t ReadStatusPort(void);
TARVIX_API void WriteDataPort(uint8_t value);
TARVIX_API void WriteControlPort(uint8_t value);

/* ---- Checksums and utilities; ranges are given by the index of their last byte ---- */

/* CRC-16, polynomial 0x8005, most significant bit first, no reflection, no final XOR. */
TARVIX_API uint16_t CheckCRC(const uint8_t* data, uint16_t initial, uint16_t last);
/* 16-bit wrapping byte sum. */
TARVIX_API uint16_t CheckSum(const uint8_t* data, uint16_t initial, uint16_t last);
TARVIX_API uint16_t GetFileNameCode(const char* name);
/* Two characters as a byte; non-hex characters enter with their own codes. */
TARVIX_API uint8_t Str2Hex(const char* text);
/* System code; on Linux 7 (ports reachable only through a kernel driver). */
TARVIX_API int32_t GetOperatingSystem(void);
TARVIX_API uint16_t GetTarvixDllVersion(void);

/* ---- Message box ----
 * Tarvix has no GUI toolkit of its own. This stands in for the system's modal message
 * box: the program registers the routine that shows one (text, caption, icon) and
 * returns when the user has dismissed it. With no routine registered, or after
 * registering null, the library writes the caption and the text to standard error. */
#define TARVIX_ICON_ERROR 0
#define TARVIX_ICON_WARNING 1
#define TARVIX_ICON_INFORMATION 2
typedef void (*TarvixMessageBoxRoutine)(const char* text, const char* caption, int32_t icon);
TARVIX_API void SetMessageBoxRoutine(TarvixMessageBoxRoutine routine);

/* ---- Link notes ----
 * Why a link cannot be used, for the program's message log as well as for the person in
 * front of a message box: the routine registered here receives, with its context,
 *   - the text of every message box this library shows (source TARVIX_NOTE_PORT_LIBRARY),
 *     once per box shown;
 *   - every message of the loaded USB adapter library (source TARVIX_NOTE_USB_ADAPTER),
 *     when that library offers the optional export named by TARVIX_ADAPTER_MESSAGE_EXPORT
 *     (see below); a library without it works as before.
 * Texts may hold several lines ("\r\n" or "\n" between them). Null stops the notes. */
#define TARVIX_NOTE_PORT_LIBRARY 0
#define TARVIX_NOTE_USB_ADAPTER 1
typedef void (*TarvixNoteRoutine)(void* context, int32_t source, const char* text);
TARVIX_API void SetLinkNoteRoutine(TarvixNoteRoutine routine, void* context);

/* The optional export of a USB adapter library that takes the routine its messages go to
 * (null: none), as the library loaded for the USB path offers it:
 *   void SetAdapterMessageRoutine(TarvixAdapterMessageRoutine routine);
 * The library hands it Tarvix's own routine while it is loaded, and null before unloading
 * it. */
#define TARVIX_ADAPTER_MESSAGE_EXPORT "SetAdapterMessageRoutine"
typedef void (*TarvixAdapterMessageRoutine)(const char* text);
typedef void (*TarvixAdapterMessageSetter)(TarvixAdapterMessageRoutine routine);

#ifdef __cplusplus
}
#endif

#endif /* TARVIX_H */
