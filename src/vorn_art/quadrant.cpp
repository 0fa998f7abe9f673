/*
 * Renders an image as text by shrinking it to two by two pixels per cell and picking a glyph and
 * colours for each group of four. vorn_render resizes, takes the transparency mask, preprocesses
 * the colours, then calls choose_with_clear cell by cell and turns each QuadCell into a segment.
 * Pixel order, mask bits and the glyph table index all share one bit order, so they must change
 * together.
 */
#include "vorn_art/quadrant.h"

#include <algorithm>
#include <cmath>

#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_art/block.h"
#include "vorn_art/image_art.h"

namespace vorn_art::quadrant {
namespace {

Pixel mean_of(const std::array<Pixel, 4>& px, unsigned set) {
  Pixel sum{0, 0, 0};
  int n = 0;
  for (unsigned k = 0; k < 4; ++k) {
    if (!(set >> k & 1u)) continue;
    for (int c = 0; c < 3; ++c) sum[c] += px[k][c];
    ++n;
  }
  // An empty set skips the division and yields black.
  if (n) for (double& v : sum) v /= n;
  return sum;
}

vorn::Color quad_color(const Pixel& c, image_color::ColorMode mode, image_color::ColorDistance distance) {
  if (mode == image_color::ColorMode::Truecolor) {
    auto ch = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); };
    return vorn::Color::from_rgb(ch(c[0]), ch(c[1]), ch(c[2]));
  }
  return vorn::Color::from_ansi(image_color::nearest(c[0], c[1], c[2], mode, distance).index);
}

}  // namespace

QuadCell choose_with_clear(const std::array<Pixel, 4>& px, unsigned clear_bits) {
  QuadCell cell;
  // With any transparent pixel the shape is fixed by the visible ones, and one mean colour covers
  // them. clear_bits 1 gives visible 14, all but the upper left; clear_bits 15 gives the blank
  // glyph.
  if (clear_bits & 15u) {
    const unsigned visible = ~clear_bits & 15u;
    cell.fg = mean_of(px, visible);
    cell.glyph = QUADRANT_GLYPHS[visible];
    cell.fg_only = true;
    return cell;
  }
  // Swapping foreground and background turns a mask into its complement, so these eight cover all
  // sixteen splits. Each holds bit 0.
  static constexpr unsigned sets[] = {15, 1, 3, 5, 7, 9, 11, 13};
  double best = 0;
  bool first = true;
  for (unsigned set : sets) {
    const Pixel fg = mean_of(px, set);
    const Pixel bg = set == 15 ? Pixel{0, 0, 0} : mean_of(px, ~set & 15u);
    double error = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const Pixel& m = (set >> k & 1u) ? fg : bg;
      for (int c = 0; c < 3; ++c) error += (px[k][c] - m[c]) * (px[k][c] - m[c]);
    }
    // The strict comparison keeps the earlier set on a tie, so four equal pixels stay with 15, the
    // full block.
    if (first || error < best) {
      best = error;
      first = false;
      cell.fg = fg;
      cell.bg = bg;
      cell.glyph = QUADRANT_GLYPHS[set];
    }
  }
  return cell;
}

QuadrantArt::QuadrantArt(DecodedImage source) : image(std::make_shared<const DecodedImage>(std::move(source))) {}

std::vector<vorn::Segment> QuadrantArt::vorn_render(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  const auto [columns, rows] = block::cell_grid(image.get(), width, height, options.max_width, options.height, false);
  const std::size_t pw = columns * 2;
  DecodedImage px = pixels::resize(image ? *image : DecodedImage{}, static_cast<std::uint32_t>(pw),
                                   static_cast<std::uint32_t>(rows * 2), Filter::Triangle);
  std::vector<bool> mask;
  // The mask is taken after resizing, to match the cell pixels, and before preprocess, which
  // receives it.
  if (clear) mask = image_art::clear_mask(px);
  (void)image_color::preprocess(px, color_mode, dither, color_distance, clear ? &mask : nullptr);
  std::vector<vorn::Segment> out;
  for (std::size_t y = 0; y < rows; ++y) {
    if (y) out.push_back(vorn::Segment::line());
    for (std::size_t x = 0; x < columns; ++x) {
      // For x = 1, y = 0 and pw = 4 these are pixels 2, 3, 6 and 7.
      const std::size_t at[4] = {2 * y * pw + 2 * x, 2 * y * pw + 2 * x + 1, (2 * y + 1) * pw + 2 * x,
                                 (2 * y + 1) * pw + 2 * x + 1};
      std::array<Pixel, 4> four;
      unsigned clear_bits = 0;
      for (unsigned k = 0; k < 4; ++k) {
        const std::uint8_t* p = &px.pixels[at[k] * 4];
        // Without clear, alpha blends the pixel towards black: 200 at alpha 128 becomes about 100.
        // With clear, the mask alone decides.
        const double w = clear ? 1.0 : p[3] / 255.0;
        four[k] = {p[0] * w, p[1] * w, p[2] * w};
        if (clear && mask[at[k]]) clear_bits |= 1u << k;
      }
      const QuadCell cell = choose_with_clear(four, clear_bits);
      std::string glyph;
      vorn::utf8::append(glyph, cell.glyph);
      if (!cell.fg_only) {
        out.emplace_back(std::move(glyph), vorn::Style()
                                               .with_color(quad_color(cell.fg, color_mode, color_distance))
                                               .with_bgcolor(quad_color(cell.bg, color_mode, color_distance)));
      } else if (cell.glyph != U' ') {
        // No background is set, so the terminal's own shows through the transparent quadrants.
        out.emplace_back(std::move(glyph), vorn::Style().with_color(quad_color(cell.fg, color_mode, color_distance)));
      } else {
        out.emplace_back(" ");
      }
    }
  }
  return out;
}

}  // namespace vorn_art::quadrant
