/*
 * Chooses a text block and a bus address for an area and writes it through the link.
 * PlaceTrademark works from the last address of the latest load and, for PRG, the image's byte
 * sum, so the area's image must be loaded first. It returns an empty block when the image or link
 * leaves no place, and WriteTrademark then writes nothing.
 */
#include "Trademark.h"

#include <string>

#include "core/BlockLink.h"
#include "core/Engine.h"

namespace burnix {
namespace {

// The block of a text: its bytes with the first one replaced by 0x00.
std::vector<uint8_t> TextBlock(std::string_view text) {
  std::vector<uint8_t> block(text.begin(), text.end());
  if (!block.empty()) block[0] = 0x00;
  return block;
}

}  // namespace

TrademarkPlacement PlaceTrademark(const Engine& engine, LinkKind link, char area) {
  TrademarkPlacement place;
  const uint32_t last = engine.image.LoadedMaxAddress();
  if (area == kAreaUsr) {
    // The USR block lies below the USR window, where only the ISP bus reaches.
    if (link == LinkKind::WriterBox) return place;
    place.Address = 0x5F80;
    place.Block = TextBlock(TrademarkWeb);
  } else if (area == kAreaPrg) {
    // The 63 title bytes and 81 notice bytes fill 0xFF60 to 0xFFEF, so the tail lands at 0xFFF0 to
    // 0xFFF6. The shorter texts at 0xFFC0 and 0xFFF0 both end at 0xFFFE. An image reaching past
    // 0xFFEF gets no block.
    if (last < 0xFF60) {
      std::string text(TrademarkTitle);
      text += TrademarkNotice;
      place.Address = 0xFF60;
      place.Block = TextBlock(text);
      const uint16_t l = static_cast<uint16_t>(last);
      const uint16_t sum = engine.image.ByteSum();
      // High bytes come first: last address 0x1234 and sum 0x00FF give 00 4D 12 34 43 00 FF.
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

void WriteTrademark(BlockLink& link, char area) {
  Engine& engine = link.engine();
  if (!engine.st.IspDetect) return;
  const TrademarkPlacement place = PlaceTrademark(engine, link.Kind(), area);
  if (place.Block.empty()) return;
  // The switch must precede the write, and it follows the empty-block return so that a skipped
  // block leaves the selection alone.
  if (area == kAreaOsd) link.InfoBlock(true);
  link.WriteMark(place.Address, place.Block.data(), static_cast<uint16_t>(place.Block.size()));
  if (engine.InfoBlockSelected) link.InfoBlock(false);
}

}  // namespace burnix
