// The trademark block that Auto writes beside the image: a text naming the tool, placed
// where the image leaves room, and at the top of the program area the image's last
// address and byte sum.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ChipTable.h"

namespace burnix {

class BlockLink;
class Engine;

// The five texts. Their lengths are part of the layout: the blocks are placed so that
// they end inside the 64 KB address space.
inline constexpr std::string_view TrademarkTitle =
    " Burnix V4.53 flash programmer for RV310, LZ740, LZ520-2, 24Cxx";
inline constexpr std::string_view TrademarkNotice =
    "(C) Velmora. All rights reserved. Programmed with Burnix, the Velmora flash tool.";
inline constexpr std::string_view TrademarkShort = " Velmora Burnix";
inline constexpr std::string_view TrademarkOsd =
    " Burnix V4.53 by Velmora, OSD font data programmed.";
inline constexpr std::string_view TrademarkWeb = "https://velmora.com";
static_assert(TrademarkTitle.size() == 63 && TrademarkTitle[0] == ' ');
static_assert(TrademarkNotice.size() == 81);
static_assert(TrademarkShort.size() == 15 && TrademarkShort[0] == ' ');
static_assert(TrademarkOsd.size() == 51 && TrademarkOsd[0] == ' ');
static_assert(TrademarkWeb.size() == 19);

// Where and what an area's block is: the bus address and the block bytes (empty when
// nothing is written for the area on this link and image). The image is taken as the
// last load left it.
struct TrademarkPlacement {
  uint16_t Address = 0;
  std::vector<uint8_t> Block;
};
TrademarkPlacement PlaceTrademark(const Engine& engine, LinkKind link, char area);

// Writes the area's block through the link when the ISP detect flag is set (see
// PlaceTrademark), switching to the info block for OSD and back afterwards.
void WriteTrademark(BlockLink& link, char area);

}  // namespace burnix
