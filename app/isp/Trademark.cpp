/*
 * Works out where a short text block fits beside the loaded image and sends it to the target.
 * PlaceTrademark picks address and bytes from the area and the image's last address without
 * touching the target, and an empty block means nothing is written. WriteTrademark then sends the
 * block through the writer, the USB adapter or the parallel port. For the osd area the info block
 * has to be selected before the send, and the shared InfoBlockSelected flag decides whether that
 * is undone afterwards.
 */
#include "Trademark.h"

#include <algorithm>
#include <string>

#include "IspTransport.h"
#include "TargetControl.h"
#include "core/Engine.h"

namespace burnix {
namespace {

// The block of a text: its bytes with the first one replaced by 0x00.
std::vector<uint8_t> TextBlock(std::string_view text) {
  std::vector<uint8_t> block(text.begin(), text.end());
  if (!block.empty()) block[0] = 0x00;
  return block;
}

// An installed switch routine is left to keep InfoBlockSelected itself; without one the flag is
// set here. WriteTrademark tests the flag after the send, so it has to follow the switch.
void WriterInfoBlockSwitch(Engine& engine, bool on) {
  if (engine.Ops.InfoBlockSwitch) {
    engine.Ops.InfoBlockSwitch(engine, on);
  } else {
    engine.InfoBlockSelected = on;
  }
}

void SendToWriter(Engine& engine, uint16_t address, const std::vector<uint8_t>& block) {
  if (!engine.Ops.WriterSend) return;
  std::vector<uint8_t> frame;
  // Six extra bytes: five in front of the data and the closing 0x00. A 16-byte block for 0xFFF0
  // becomes 1B 57 10 FF F0, the data and 00. The length field is one byte, so a block has to stay
  // below 256 bytes.
  frame.reserve(block.size() + 6);
  frame.push_back(0x1B);
  frame.push_back(0x57);
  frame.push_back(static_cast<uint8_t>(block.size()));
  frame.push_back(static_cast<uint8_t>(address >> 8));
  frame.push_back(static_cast<uint8_t>(address));
  frame.insert(frame.end(), block.begin(), block.end());
  frame.push_back(0x00);
  engine.Ops.WriterSend(engine, frame.data(), static_cast<uint16_t>(frame.size()));
}

void SendOverLpt(Engine& engine, uint16_t address, const std::vector<uint8_t>& block) {
  const IicBusRoutines& bus = IicBus();
  bus.Start();
  bus.TransByte(engine.st.IspAddress);
  bus.TransByte(static_cast<uint8_t>(engine.sel.ChipSelect | 0x32));
  bus.TransByte(static_cast<uint8_t>(address >> 8));
  bus.TransByte(static_cast<uint8_t>(address));
  bus.PutBytes(block.data(), static_cast<uint16_t>(block.size()));
  bus.Stop();
}

// One opening packet without a stop token, then continuation packets of at most six
// bytes that carry on the same write; no stop token follows the last one.
void SendOverUsb(Engine& engine, uint16_t address, const std::vector<uint8_t>& block) {
  if (!UsbRoutinesPresent(engine)) return;
  uint8_t* p = engine.IspTransferBuffer.data();
  UsbClearPacket(engine);
  const uint8_t opening[] = {0x09,
                             kUsbReplyRead,
                             UsbTokenStart,
                             UsbTokenWrite,
                             0x04,
                             engine.st.IspAddress,
                             static_cast<uint8_t>(engine.sel.ChipSelect | 0x32),
                             static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address)};
  std::copy(std::begin(opening), std::end(opening), p);
  UsbSendPacket(engine);
  UsbReadAnswer(engine, 0);
  // A 20-byte block goes out as 6, 6, 6 and 2 bytes. Byte 0 counts four header bytes plus the
  // data, so it is 10 three times and then 6.
  for (size_t pos = 0; pos < block.size(); pos += 6) {
    const size_t k = std::min<size_t>(6, block.size() - pos);
    UsbClearPacket(engine);
    p[0] = static_cast<uint8_t>(k + 4);
    p[1] = kUsbReplyRead;
    p[2] = UsbTokenWrite;
    p[3] = static_cast<uint8_t>(k);
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(pos), k, p + 4);
    UsbSendPacket(engine);
    UsbReadAnswer(engine, 0);
  }
}

}  // namespace

TrademarkPlacement PlaceTrademark(const Engine& engine, char area) {
  TrademarkPlacement place;
  const uint32_t last = engine.image.MaxAddress;
  if (area == kAreaUsr) {
    if (engine.st.LinkMode != LinkMode::Isp) return place;
    place.Address = 0x5F80;
    place.Block = TextBlock(TrademarkWeb);
  } else if (area == kAreaPrg) {
    // The text has to start above the image's last byte: an image ending at 0xFF5F still gets
    // 0xFF60, one ending at 0xFF60 moves on to 0xFFC0, and one ending at 0xFFF0 gets no block.
    if (last < 0xFF60) {
      std::string text(TrademarkTitle);
      text += TrademarkNotice;
      place.Address = 0xFF60;
      place.Block = TextBlock(text);
      // The cast loses nothing, as last is below 0xFF60 here. Last 0x1234 and sum 0xABCD give the
      // tail 00 4D 12 34 43 AB CD.
      const uint16_t l = static_cast<uint16_t>(last);
      const uint16_t sum = engine.image.ByteSum;
      const uint8_t tail[] = {0x00,
                              0x4D,
                              static_cast<uint8_t>(l >> 8),
                              static_cast<uint8_t>(l),
                              0x43,
                              static_cast<uint8_t>(sum >> 8),
                              static_cast<uint8_t>(sum)};
      place.Block.insert(place.Block.end(), std::begin(tail), std::end(tail));
    } else if (last < 0xFFC0) {
      place.Address = 0xFFC0;
      place.Block = TextBlock(TrademarkTitle);
    } else if (last <= 0xFFEF) {
      place.Address = 0xFFF0;
      place.Block = TextBlock(TrademarkShort);
    }
  } else if (area == kAreaOsd) {
    if (last <= 0xFF60) {
      place.Address = 0x0000;
      place.Block = TextBlock(TrademarkOsd);
    }
  }
  return place;
}

void WriteTrademark(Engine& engine, char area) {
  if (!engine.st.IspDetect) return;
  const TrademarkPlacement place = PlaceTrademark(engine, area);
  if (place.Block.empty()) return;
  const bool writer = engine.st.LinkMode == LinkMode::SingleWriter;
  if (area == kAreaOsd) {
    if (writer) {
      WriterInfoBlockSwitch(engine, true);
    } else {
      SelectInfoBlock(engine);
    }
  }
  if (writer) {
    SendToWriter(engine, place.Address, place.Block);
  } else if (engine.st.IspPath == IspPath::Usb) {
    SendOverUsb(engine, place.Address, place.Block);
  } else {
    SendOverLpt(engine, place.Address, place.Block);
  }
  // The flag is tested, not the area: SelectInfoBlock leaves it unchanged at the levels Lowest and
  // Other, and a selection left from earlier is undone here too.
  if (engine.InfoBlockSelected) {
    if (writer) {
      WriterInfoBlockSwitch(engine, false);
    } else {
      SetTargetClock(engine);
    }
  }
}

}  // namespace burnix
