/*
 * Draws an image as characters by resizing it to one pixel per cell and turning each pixel's
 * brightness into a position in the ramp. The grid size is settled first; cells() then resizes,
 * masks and measures the brightness range before it picks any character, because normalizing needs
 * the extremes of the whole picture. Both to_text() and vorn_render() start from cells(): one
 * keeps just the characters, the other joins neighbours of equal colour into segments. Nothing is
 * cached, so each call works from the current option fields.
 */
#include "vorn_art/ascii.h"

#include <algorithm>
#include <cmath>

#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_art/image_art.h"

namespace vorn_art::ascii {

AsciiArt::AsciiArt(DecodedImage source) : image(std::make_shared<const DecodedImage>(std::move(source))) {}
AsciiArt::AsciiArt(SharedImage shared, int) : image(std::move(shared)) {}
AsciiArt AsciiArt::from_shared(SharedImage shared) { return AsciiArt(std::move(shared), 0); }

AsciiArt& AsciiArt::ramp(std::string_view text) {
  if (text.empty()) return *this;
  ramp_chars.clear();
  // Steps by the byte count decode returns, so a multi-byte character becomes one ramp entry; the
  // loop relies on that count being at least 1.
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    i += vorn::utf8::decode(text, i, c);
    ramp_chars.push_back(c);
  }
  return *this;
}

// A set height fixes the rows and leaves max_height unused. Otherwise the rows follow the image's
// proportions, and a limit on the rows shrinks the columns too.
std::pair<std::size_t, std::size_t> AsciiArt::grid_within(std::size_t available,
                                                          std::optional<std::size_t> max_height) const {
  std::size_t columns = std::max<std::size_t>(width.value_or(available), 1);
  std::size_t rows;
  if (height) {
    rows = std::clamp<std::size_t>(*height, 1, CELL_BUDGET);
    columns = std::min(columns, CELL_BUDGET / rows);
    return {columns, rows};
  }
  const double iw = image ? image->width : 0, ih = image ? image->height : 0;
  // The factor 2.0 treats a cell as twice as tall as it is wide: 80 columns of a 400 x 300 image
  // give 80 * 300 / 800 = 30 rows. The 1e18 cap keeps the conversion to an integer in range.
  rows = iw == 0 ? 1 : std::max<std::size_t>(1, static_cast<std::size_t>(std::min(
                                                     std::round(columns * ih / (iw * 2.0)), 1e18)));
  columns = std::min(columns, CELL_BUDGET);
  const std::size_t m = max_height ? std::clamp<std::size_t>(*max_height, 1, CELL_BUDGET) : CELL_BUDGET;
  if (m < rows) {
    columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(double(columns) * m / rows)));
    rows = m;
  }
  unsigned __int128 product = static_cast<unsigned __int128>(columns) * rows;
  if (product > CELL_BUDGET) {
    const double s = std::sqrt(double(CELL_BUDGET) / double(product));
    columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(columns * s)));
    rows = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(rows * s)));
  }
  rows = std::min(rows, CELL_BUDGET / columns);
  return {columns, rows};
}

std::pair<std::size_t, std::size_t> AsciiArt::grid(std::size_t available) const {
  return grid_within(available, std::nullopt);
}

std::size_t AsciiArt::columns(std::size_t available) const { return grid(available).first; }

std::vector<std::vector<Cell>> AsciiArt::cells(std::size_t available, std::optional<std::size_t> max_height) const {
  const auto [columns, rows] = grid_within(available, max_height);
  DecodedImage px = pixels::resize(image ? *image : DecodedImage{}, static_cast<std::uint32_t>(columns),
                                   static_cast<std::uint32_t>(rows), Filter::Triangle);
  std::vector<bool> mask;
  if (clear) mask = image_art::clear_mask(px);
  const auto indices = image_color::preprocess(px, color_mode, dither, color_distance, clear ? &mask : nullptr);
  const std::size_t n = columns * rows;
  std::vector<double> light(n);
  double lo = 0, hi = 0;
  bool first = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &px.pixels[i * 4];
    light[i] = p[3] / 255.0 * (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    // Masked pixels stay out of lo and hi, so hidden areas do not stretch the contrast of the
    // visible ones.
    if (clear && mask[i]) continue;
    if (first) {
      lo = hi = light[i];
      first = false;
    } else {
      lo = std::min(lo, light[i]);
      hi = std::max(hi, light[i]);
    }
  }
  // A flat or fully masked image keeps the 0 to 255 scale, which avoids dividing by a zero range.
  double base = 0, range = 255;
  if (normalize && !first && hi - lo > 2.220446049250313e-16) {
    base = lo;
    range = hi - lo;
  }
  const std::size_t ramp_size = ramp_chars.size();
  std::vector<std::vector<Cell>> out(rows, std::vector<Cell>(columns));
  for (std::size_t y = 0; y < rows; ++y) {
    for (std::size_t x = 0; x < columns; ++x) {
      const std::size_t i = y * columns + x;
      Cell& cell = out[y][x];
      if (clear && mask[i]) continue;
      double v = std::clamp((light[i] - base) / range, 0.0, 1.0);
      if (invert) v = 1.0 - v;
      // With the 23 characters of DEFAULT_RAMP and light running from 50 to 150, a pixel at 100
      // gives v = 0.5 and index 11, the letter l.
      const auto index = std::min<std::size_t>(static_cast<std::size_t>(std::round((ramp_size - 1) * v)), ramp_size - 1);
      cell.ch = ramp_size ? ramp_chars[index] : U' ';
      if (color) {
        const std::uint8_t* p = &px.pixels[i * 4];
        cell.color = indices ? vorn::Color::from_ansi((*indices)[i]) : vorn::Color::from_rgb(p[0], p[1], p[2]);
      }
    }
  }
  return out;
}

std::string AsciiArt::to_text(std::size_t available) const {
  std::string out;
  const auto rows = cells(available);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    if (y) out += '\n';
    for (const Cell& c : rows[y]) vorn::utf8::append(out, c.ch);
  }
  return out;
}

std::vector<vorn::Segment> AsciiArt::vorn_render(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  const auto rows = cells(options.max_width, options.height);
  std::vector<vorn::Segment> out;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    if (y) out.push_back(vorn::Segment::line());
    std::string text;
    const std::optional<vorn::Color>* run = nullptr;
    auto flush = [&] {
      if (text.empty()) return;
      if (run && *run) {
        out.emplace_back(std::move(text), vorn::Style().with_color(**run));
      } else {
        out.emplace_back(std::move(text));
      }
      // A moved-from string has unspecified contents, so it is cleared before the next run is
      // collected.
      text.clear();
    };
    for (const Cell& c : rows[y]) {
      // The flush must come before run moves on, because it styles the collected text with the
      // colour run still points to.
      if (color && run && !(*run == c.color)) flush();
      run = &c.color;
      vorn::utf8::append(text, c.ch);
    }
    flush();
  }
  return out;
}

}  // namespace vorn_art::ascii
