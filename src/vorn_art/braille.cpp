/*
 * Draws an image as Braille characters, each built from a block of 2 x 4 pixels whose bright
 * pixels become dots. rows() does the work, taking its size from block::cell_grid() in the Braille
 * variant; to_text() joins its lines with no height limit, while vorn_render() passes on the
 * console's limits and emits one unstyled segment per line.
 */
#include "vorn_art/braille.h"

#include <algorithm>

#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_art/block.h"
#include "vorn_art/image_art.h"

namespace vorn_art::braille {

BrailleArt::BrailleArt(DecodedImage source) : image(std::make_shared<const DecodedImage>(std::move(source))) {}

BrailleArt& BrailleArt::set_width(std::size_t columns) {
  width = std::max<std::size_t>(columns, 1);
  return *this;
}

BrailleArt& BrailleArt::set_height(std::size_t rows) {
  height = std::max<std::size_t>(rows, 1);
  return *this;
}

std::vector<std::string> BrailleArt::rows(std::size_t available, std::optional<std::size_t> max_height) const {
  const auto [columns, count] = block::cell_grid(image.get(), width, height, available, max_height, true);
  const std::size_t pw = columns * 2;
  DecodedImage px = pixels::resize(image ? *image : DecodedImage{}, static_cast<std::uint32_t>(pw),
                                   static_cast<std::uint32_t>(count * 4), Filter::Triangle);
  std::vector<bool> mask;
  if (clear) mask = image_art::clear_mask(px);
  std::vector<std::string> out(count);
  for (std::size_t y = 0; y < count; ++y) {
    // Each Braille pattern character takes three bytes in UTF-8.
    out[y].reserve(columns * 3);
    for (std::size_t x = 0; x < columns; ++x) {
      unsigned bits = 0;
      for (std::size_t dy = 0; dy < 4; ++dy) {
        for (std::size_t dx = 0; dx < 2; ++dx) {
          const std::size_t i = (y * 4 + dy) * pw + x * 2 + dx;
          const std::uint8_t* p = &px.pixels[i * 4];
          // Alpha scales the brightness, so an opaque grey of 200 lights its dot, while the same
          // grey at alpha 100 comes to about 78 and stays dark.
          const float light = p[3] / 255.0f * (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
          if (light >= 128.0f && !(clear && mask[i])) bits |= 1u << BRAILLE_DOT_BITS[dy][dx];
        }
      }
      // Lit pixels at the top right (bit 3) and bottom left (bit 6) give 0x08 + 0x40, hence
      // U+2848. A cell with no dots is U+2800, not a space.
      vorn::utf8::append(out[y], static_cast<char32_t>(0x2800 + bits));
    }
  }
  return out;
}

std::string BrailleArt::to_text(std::size_t available) const {
  std::string out;
  const auto lines = rows(available, std::nullopt);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::vector<vorn::Segment> BrailleArt::vorn_render(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> out;
  auto lines = rows(options.max_width, options.height);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out.push_back(vorn::Segment::line());
    out.emplace_back(std::move(lines[i]));
  }
  return out;
}

}  // namespace vorn_art::braille
