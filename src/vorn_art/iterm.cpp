/*
 * Builds the terminal escape sequence that shows an image file inline.
 */
#include "vorn_art/iterm.h"

#include <fmt/format.h>

#include "vorn_art/graphics.h"

namespace vorn_art::iterm {

std::string inline_image(std::span<const std::uint8_t> file, std::size_t columns, std::size_t rows) {
  // Size counts raw bytes, before base64; unitless width and height mean character cells.
  return fmt::format("\x1b]1337;File=inline=1;size={};width={};height={};preserveAspectRatio=1:{}\x07", file.size(),
                     columns, rows, graphics::base64(file));
}

}  // namespace vorn_art::iterm
