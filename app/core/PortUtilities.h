// The port-access library's checksum and conversion routines, which the program uses on
// image data and file names. Ranges are given by the index of their last byte.
#pragma once

#include <cstdint>

namespace burnix {

// CRC-16, polynomial 0x8005, most significant bit first, no reflection, no final XOR.
uint16_t CheckCRC(const uint8_t* data, uint16_t initial, uint16_t last);
// 16-bit wrapping byte sum.
uint16_t CheckSum(const uint8_t* data, uint16_t initial, uint16_t last);
// The 16-bit code of a file name.
uint16_t GetFileNameCode(const char* name);
// Two characters as a byte; non-hex characters enter with their own codes.
uint8_t Str2Hex(const char* text);

}  // namespace burnix
