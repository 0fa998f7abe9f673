// vorn_art::kitty: kitty graphics protocol sequences as text.
// Kitty: an image uploaded once under a number (PNG payload in base64 chunks of
// 4096 characters, every command asking for no response) and shown through
// Unicode placeholder cells whose foreground colour names the image. Nothing
// here keeps state or writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/color.h"
#include "vorn_art/graphics.h"

namespace vorn_art::kitty {

// The placeholder character and the row/column diacritics (entry k names k).
inline constexpr char32_t PLACEHOLDER = 0x10EEEE;
inline constexpr std::size_t DIACRITIC_COUNT = 297;
extern const char32_t ROW_COLUMN_DIACRITICS[DIACRITIC_COUNT];
inline constexpr std::size_t CHUNK_SIZE = 4096;

// "\x1b_G{keys}\x1b\\" for an empty payload; otherwise the base64 payload in
// chunks, the first carrying the keys, each with m=1 but the last (m=0).
std::string command(std::string_view keys, std::span<const std::uint8_t> payload);
// Upload and a virtual placement of columns x rows cells.
std::string transmit(std::uint32_t id, std::span<const std::uint8_t> png, std::size_t columns, std::size_t rows);
// The first frame by transmit, the others as animation frames with their gaps,
// then (for several frames) frame 1's gap and looping forever; nothing for no
// frames or a frame that cannot be PNG-encoded.
std::optional<std::string> transmit_animation(std::uint32_t id, const std::vector<graphics::AnimationFrame>& frames,
                                              std::size_t columns, std::size_t rows);
// Deletes the image's placements and data.
std::string delete_image(std::uint32_t id);
// The foreground colour that names the image in placeholder cells: the id's
// 24 bits with true colour, else palette numbers 16..255; nothing for id 0,
// ids above 0xFFFFFF, or other ids without true colour.
std::optional<vorn::Color> id_color(std::uint32_t id, bool truecolor);
// U+10EEEE and the diacritics of row and column; nothing past 296.
std::optional<std::string> placeholder_cell(std::size_t row, std::size_t column);
std::optional<std::string> placeholder_row(std::size_t row, std::size_t columns);

}  // namespace vorn_art::kitty
