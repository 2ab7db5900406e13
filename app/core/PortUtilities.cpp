/*
 * Hands each call on unchanged to the port-access library's export of the same name; the leading
 * :: keeps a wrapper from calling itself.
 */
#include "PortUtilities.h"

#include "tarvix.h"

namespace burnix {

uint16_t CheckCRC(const uint8_t* data, uint16_t initial, uint16_t last) {
  return ::CheckCRC(data, initial, last);
}

uint16_t CheckSum(const uint8_t* data, uint16_t initial, uint16_t last) {
  return ::CheckSum(data, initial, last);
}

uint16_t GetFileNameCode(const char* name) {
  return ::GetFileNameCode(name);
}

uint8_t Str2Hex(const char* text) {
  return ::Str2Hex(text);
}

}  // namespace burnix
