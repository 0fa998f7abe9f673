// vorn_art::iterm: the iTerm2 inline-image sequence, a file sent inline in one
// OSC 1337 string ended by BEL, drawn at the cursor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vorn_art::iterm {

// "\x1b]1337;File=inline=1;size={};width={};height={};preserveAspectRatio=1:{base64}\x07".
std::string inline_image(std::span<const std::uint8_t> file, std::size_t columns, std::size_t rows);

}  // namespace vorn_art::iterm
