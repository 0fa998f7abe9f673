/*
 * Draws an image with two stacked pixels per cell and holds the grid calculation that the Braille
 * art also calls. BlockArt::cells() asks cell_grid() for the size, resizes the image to twice as
 * many pixel rows as cell rows, and pairs the colours of each upper and lower pixel. vorn_render()
 * then chooses a half-block glyph by which of the two colours are present.
 */
#include "vorn_art/block.h"

#include <algorithm>
#include <cmath>

#include "vorn/console.h"
#include "vorn_art/ascii.h"
#include "vorn_art/image_art.h"

namespace vorn_art::block {

std::pair<std::size_t, std::size_t> cell_grid(const DecodedImage* image, std::optional<std::size_t> width,
                                              std::optional<std::size_t> height, std::size_t available,
                                              std::optional<std::size_t> max_height, bool braille) {
  constexpr std::size_t budget = ascii::CELL_BUDGET;
  const double iw = image ? image->width : 0, ih = image ? image->height : 0;
  // Returning here also keeps the rounding formula below from dividing by a zero width; the
  // Braille formula raises the width to 1 instead.
  if (!braille && (iw == 0 || ih == 0)) return {1, 1};
  std::size_t columns = std::max<std::size_t>(width.value_or(available), 1);
  // For 10 columns of a 100 x 45 image the ratio is 2.25, which gives 3 rows for Braille and 2 for
  // the others.
  const double natural = braille ? std::ceil(ih * columns / (std::max(iw, 1.0) * 2.0))
                                 : std::round(ih * columns / iw * 0.5);
  const auto r = static_cast<std::size_t>(std::min(natural, 1e18));
  std::size_t rows = std::max<std::size_t>(r, 1);
  if (height) {
    const std::size_t h = std::max<std::size_t>(*height, 1);
    // Only a height below the natural row count has an effect, and the columns shrink with it: 80
    // x 30 with height 15 becomes 40 x 15.
    if (h < r) {
      columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(double(h) / rows * columns)));
      rows = h;
    }
  }
  const std::size_t m = max_height ? std::clamp<std::size_t>(*max_height, 1, budget) : budget;
  columns = std::min(columns, budget);
  if (m < rows) {
    columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(double(columns) * m / rows)));
    rows = m;
  }
  const unsigned __int128 product = static_cast<unsigned __int128>(columns) * rows;
  // Scaling both sides by the square root keeps the proportions: 1024 x 512 is twice the budget,
  // so s is about 0.707 and the grid becomes 724 x 362.
  if (product > budget) {
    const double s = std::sqrt(double(budget) / double(product));
    columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(columns * s)));
    rows = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(rows * s)));
  }
  // The columns are between 1 and the budget here, so the quotient is at least 1 and the rows
  // cannot drop to zero.
  rows = std::min(rows, budget / columns);
  return {columns, rows};
}

BlockArt::BlockArt(DecodedImage source) : image(std::make_shared<const DecodedImage>(std::move(source))) {}

std::pair<std::size_t, std::size_t> BlockArt::grid_within(std::size_t available,
                                                          std::optional<std::size_t> max_height) const {
  return cell_grid(image.get(), width, height, available, max_height, false);
}

std::vector<std::vector<BlockCell>> BlockArt::cells(std::size_t available,
                                                    std::optional<std::size_t> max_height) const {
  const auto [columns, rows] = grid_within(available, max_height);
  DecodedImage px = pixels::resize(image ? *image : DecodedImage{}, static_cast<std::uint32_t>(columns),
                                   static_cast<std::uint32_t>(rows * 2), Filter::Triangle);
  std::vector<bool> mask;
  if (clear) mask = image_art::clear_mask(px);
  const auto indices = image_color::preprocess(px, color_mode, dither, color_distance, clear ? &mask : nullptr);
  // Gives no colour for a masked pixel, the palette entry when preprocess returned indices, and
  // otherwise RGB. With clear set the channels are used as they are; without it they are darkened
  // by alpha, as if laid over black: a channel of 200 at alpha 128 becomes 100.
  auto colour = [&](std::size_t i) -> std::optional<vorn::Color> {
    if (clear && mask[i]) return std::nullopt;
    if (indices) return vorn::Color::from_ansi((*indices)[i]);
    const std::uint8_t* p = &px.pixels[i * 4];
    if (clear) return vorn::Color::from_rgb(p[0], p[1], p[2]);
    const float a = p[3] / 255.0f;
    auto channel = [a](std::uint8_t c) {
      return static_cast<std::uint8_t>(std::clamp(c * a, 0.0f, 255.0f));
    };
    return vorn::Color::from_rgb(channel(p[0]), channel(p[1]), channel(p[2]));
  };
  std::vector<std::vector<BlockCell>> out(rows, std::vector<BlockCell>(columns));
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < columns; ++x) {
      // Cell row y covers pixel rows 2y and 2y + 1, which is why the resize asked for rows * 2.
      out[y][x] = {colour(2 * y * columns + x), colour((2 * y + 1) * columns + x)};
    }
  }
  return out;
}

std::vector<vorn::Segment> BlockArt::vorn_render(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  const auto rows = cells(options.max_width, options.height);
  std::vector<vorn::Segment> out;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    if (y) out.push_back(vorn::Segment::line());
    for (const BlockCell& cell : rows[y]) {
      const auto& [upper, lower] = cell;
      if (!upper && !lower) {
        out.emplace_back(" ");
      } else if (!upper) {
        // With no upper colour the lower half block is used, so the foreground paints the bottom
        // and the top keeps the background already there.
        out.emplace_back("\u2584", vorn::Style().with_color(*lower));
      } else if (lower) {
        out.emplace_back("\u2580", vorn::Style().with_color(*upper).with_bgcolor(*lower));
      } else {
        out.emplace_back("\u2580", vorn::Style().with_color(*upper));
      }
    }
  }
  return out;
}

}  // namespace vorn_art::block
