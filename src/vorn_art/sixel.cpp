/*
 * Turns an image into one Sixel string by giving every pixel a register number and writing those
 * registers band by band. SixelArt::encode works out a pixel size, resizes, and then takes either
 * the adaptive palette of encode_rgba or the fixed 256 registers of palette_road; encode_cells
 * fits the image to a cell grid and goes straight to encode_rgba. Both roads mark undrawn pixels
 * with NO_COLOR and end in write_sequence. A size that overflows or passes the pixel limit comes
 * back as an empty optional, which vorn_render turns into no segments. The environment guess at
 * the end shares no state with the encoder.
 */
#include "vorn_art/sixel.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/utf8.h"
#include "vorn_art/graphics.h"
#include "vorn_art/image_art.h"
#include "vorn_art/quantize.h"

namespace vorn_art::sixel {
namespace {

// Cannot collide with a real register, since both roads use at most 256 of them.
constexpr std::uint16_t NO_COLOR = 0xFFFF;

// Writes `count` copies of a Sixel character: runs of 4 or more as "!{n}{c}",
// split at 65535.
void put_run(std::string& out, char c, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min<std::size_t>(count, 65535);
    if (n >= 4) {
      fmt::format_to(std::back_inserter(out), "!{}{}", n, c);
    } else {
      out.append(n, c);
    }
    count -= n;
  }
}

// Joins neighbouring pushes of the same character into one run, which reaches the output when the
// character changes or flush is called. The caller must flush after the last push, and before
// appending to the string directly, or text ends up lost or out of order.
class RunWriter {
 public:
  explicit RunWriter(std::string& out) : out_(out) {}
  void push(char c, std::size_t n) {
    // An empty push must not disturb the pending run: write_sequence pushes zero blanks between
    // adjacent columns, and flushing there would split a run of equal characters.
    if (n == 0) return;
    if (count_ && c == current_) {
      count_ += n;
      return;
    }
    flush();
    current_ = c;
    count_ = n;
  }
  void flush() {
    if (count_) put_run(out_, current_, count_);
    count_ = 0;
  }

 private:
  std::string& out_;
  char current_ = 0;
  std::size_t count_ = 0;
};

// One column of one register inside the current band; bit 0 is the band's top row and bit 5 its
// lowest.
struct ColumnBits {
  std::uint32_t x;
  std::uint8_t bits;
};

// The whole sequence for the colour registers of every pixel (NO_COLOR left
// undrawn); `levels(n)` gives register n's red, green and blue (0-255).
template <typename Levels>
std::string write_sequence(std::uint32_t pw, std::uint32_t ph, const std::vector<std::uint16_t>& registers,
                           std::size_t register_count, Levels levels) {
  std::string out;
  out.reserve(std::size_t{pw} * ph / 4 + 1024);
  // The second parameter, 1, leaves pixels without a set bit as they are on screen, which is what
  // keeps NO_COLOR pixels undrawn. The quoted part declares a 1:1 pixel aspect and the size.
  fmt::format_to(std::back_inserter(out), "\x1bP9;1;0q\"1;1;{};{}", pw, ph);
  std::vector<bool> used(register_count, false);
  for (std::uint16_t r : registers) {
    if (r != NO_COLOR && r < register_count) used[r] = true;
  }
  // Sixel colour levels run from 0 to 100. The division rounds to nearest: 2 gives 327 / 255 = 1,
  // and 255 gives 25627 / 255 = 100.
  auto percent = [](unsigned v) { return (v * 100 + 127) / 255; };
  for (std::size_t n = 0; n < register_count; ++n) {
    if (!used[n]) continue;
    const auto rgb = levels(n);
    fmt::format_to(std::back_inserter(out), "#{};2;{};{};{}", n, percent(rgb[0]), percent(rgb[1]), percent(rgb[2]));
  }
  // Kept across bands so the lists can reuse their memory. Every list must be empty when a band
  // starts, because an empty list is how a register's first pixel in the band is recognised.
  std::vector<std::vector<ColumnBits>> columns(register_count);
  std::vector<std::uint16_t> present;
  // Rounds up, so a height of 13 gives 3 bands, the last holding a single row.
  const std::uint32_t bands = (ph + 5) / 6;
  for (std::uint32_t band = 0; band < bands; ++band) {
    const std::uint32_t top = band * 6;
    const std::uint32_t bottom = std::min(ph, top + 6);
    present.clear();
    // Columns are the outer loop so that each list grows in ascending x and all bits of one column
    // meet in its last entry. Swapping the loops would break both the merging below and the gap
    // arithmetic when writing.
    for (std::uint32_t x = 0; x < pw; ++x) {
      for (std::uint32_t y = top; y < bottom; ++y) {
        const std::uint16_t r = registers[std::size_t{y} * pw + x];
        if (r == NO_COLOR || r >= register_count) continue;
        auto& list = columns[r];
        if (list.empty()) present.push_back(r);
        const auto bit = static_cast<std::uint8_t>(1u << (y - top));
        if (!list.empty() && list.back().x == x) {
          list.back().bits |= bit;
        } else {
          list.push_back({x, bit});
        }
      }
    }
    std::sort(present.begin(), present.end());
    bool first = true;
    for (std::uint16_t r : present) {
      // Returns to the left edge of the same band, so that the next register is laid over the ones
      // already written.
      if (!first) out += '$';
      first = false;
      fmt::format_to(std::back_inserter(out), "#{}", r);
      RunWriter runs(out);
      std::uint32_t next = 0;
      for (const ColumnBits& c : columns[r]) {
        runs.push('?', c.x - next);
        runs.push(static_cast<char>(63 + c.bits), 1);
        next = c.x + 1;
      }
      runs.flush();
      columns[r].clear();
    }
    // Moves down to the next band; the last band gets none, so the sequence does not advance past
    // the image.
    if (band + 1 < bands) out += '-';
  }
  out += "\x1b\\";
  return out;
}

// Pixel size for encode: (pw, ph), or nothing when it overflows or exceeds
// the limit.
std::optional<std::pair<std::uint32_t, std::uint32_t>> target_size(const SixelArt& art, std::size_t available) {
  const DecodedImage* image = art.image.get();
  if (!image || image->empty()) return std::pair<std::uint32_t, std::uint32_t>{1, 1};
  using u128 = unsigned __int128;
  // Each product is checked to fit 64 bits before it becomes a factor, so the next one cannot
  // overflow 128 bits. With 80 columns of 8 pixels, a 1000x500 image becomes 640x320.
  const u128 columns = std::max<std::size_t>(art.width.value_or(available), 1);
  u128 pw = columns * art.cell_width;
  if (pw >> 64) return std::nullopt;
  u128 ph = pw * image->height;
  if (ph >> 64) return std::nullopt;
  ph /= image->width;
  if (art.height) {
    const u128 limit = u128(std::max<std::size_t>(*art.height, 1)) * art.cell_height;
    if (limit >> 64) return std::nullopt;
    // The height limit shrinks the width in proportion: 640x320 under 10 rows of 16 pixels becomes
    // 320x160.
    if (ph > limit) {
      const u128 scaled = pw * limit;
      if (scaled >> 64) return std::nullopt;
      pw = ph == 0 ? 0 : scaled / ph;
      ph = limit;
    }
  }
  // Very flat or very narrow images can round down to 0 on one side.
  if (pw == 0) pw = 1;
  if (ph == 0) ph = 1;
  if (pw > 0xFFFFFFFFu || ph > 0xFFFFFFFFu || pw * ph > SIXEL_MAX_PIXELS) return std::nullopt;
  return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph)};
}

std::optional<std::string> palette_road(const SixelArt& art, DecodedImage rgba) {
  const std::size_t count = rgba.pixel_count();
  std::vector<bool> mask;
  // With `clear`, the same mask is handed to preprocess and used again for the registers;
  // otherwise it is applied to the registers alone, and preprocess sees no mask.
  if (art.clear) {
    mask = image_art::clear_mask(rgba);
  } else {
    mask.resize(count);
    for (std::size_t i = 0; i < count; ++i) mask[i] = rgba.pixels[i * 4 + 3] < 128;
  }
  const auto indices =
      image_color::preprocess(rgba, art.color_mode, art.dither, art.color_distance, art.clear ? &mask : nullptr);
  // The counts must agree because mask, indices and registers are walked with one index.
  if (!indices || indices->size() != count || count > SIXEL_MAX_PIXELS) return std::nullopt;
  std::vector<std::uint16_t> registers(count);
  for (std::size_t i = 0; i < count; ++i) registers[i] = mask[i] ? NO_COLOR : (*indices)[i];
  const auto& palette = image_color::palette_table();
  return write_sequence(rgba.width, rgba.height, registers, 256, [&](std::size_t n) { return palette[n]; });
}

std::optional<std::string> read_env(const EnvLookup& getenv, const char* name) {
  auto value = getenv(name);
  // A value that is not valid UTF-8 counts as unset, leaving the decision to the later variables.
  if (!value || !vorn::utf8::is_valid(*value)) return std::nullopt;
  return value;
}

// Changes A to Z alone, whatever the locale; other bytes, including those of multi-byte
// characters, stay as they are.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string trimmed_lower(const std::string& text) {
  const std::string_view view = vorn::utf8::trim_unicode_space(text);
  return lower_ascii(std::string(view));
}

}  // namespace

SixelArt::SixelArt(DecodedImage source) : image(std::make_shared<const DecodedImage>(std::move(source))) {}

SixelArt& SixelArt::max_colors(unsigned n) {
  // Clamped before narrowing: 65537 becomes 256, where a plain cast would give 1.
  colors = static_cast<std::uint16_t>(std::clamp(n, 2u, 256u));
  return *this;
}

SixelArt& SixelArt::cell_px(std::uint32_t w, std::uint32_t h) {
  cell_width = std::max<std::uint32_t>(w, 1);
  cell_height = std::max<std::uint32_t>(h, 1);
  return *this;
}

std::optional<std::string> encode_rgba(const DecodedImage& source, unsigned max_colors) {
  const DecodedImage rgba = pixels::to_rgba(source);
  // The product is taken in 64 bits because two 32-bit sides can exceed 32 bits.
  if (rgba.empty() || std::uint64_t{rgba.width} * rgba.height > SIXEL_MAX_PIXELS) return std::nullopt;
  const auto palette = quantize::wu_palette(rgba.pixels.data(), rgba.pixel_count(), std::clamp(max_colors, 2u, 256u),
                                            quantize::Space::Oklab);
  // A fully transparent image has an empty palette, so every pixel gets NO_COLOR and the sequence
  // declares a size but no registers.
  const auto registers = quantize::map_pixels(rgba.pixels.data(), rgba.width, rgba.height, palette,
                                              quantize::Space::Oklab, 0.875f, NO_COLOR);
  return write_sequence(rgba.width, rgba.height, registers, palette.size(),
                        [&](std::size_t n) { return palette[n]; });
}

std::optional<std::string> SixelArt::encode(std::size_t available) const {
  const auto size = target_size(*this, available);
  if (!size) return std::nullopt;
  DecodedImage rgba = pixels::resize(image ? *image : DecodedImage{}, size->first, size->second, Filter::Lanczos3);
  if (color_mode == image_color::ColorMode::Truecolor) return encode_rgba(rgba, colors);
  return palette_road(*this, std::move(rgba));
}

std::optional<std::string> SixelArt::encode_cells(std::size_t columns, std::size_t rows) const {
  const auto cell = graphics::CellPixels::make(cell_width, cell_height);
  const auto [w, h] = cell.span(columns, rows);
  // Checked before fitting, so an oversized grid costs no scaling, and once more on the fitted
  // result.
  if (std::uint64_t{w} * h > SIXEL_MAX_PIXELS) return std::nullopt;
  const DecodedImage fitted = graphics::fit_to_pixels(image ? *image : DecodedImage{}, w, h);
  if (fitted.pixel_count() > SIXEL_MAX_PIXELS) return std::nullopt;
  return encode_rgba(fitted, colors);
}

std::vector<vorn::Segment> SixelArt::vorn_render(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  auto sequence = encode(options.max_width);
  if (!sequence) return {};
  return {vorn::Segment::make_control(std::move(*sequence)), vorn::Segment::line()};
}

bool is_probably_supported() {
  return is_probably_supported([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

bool is_probably_supported(const EnvLookup& getenv) {
  // An unrecognised value decides nothing and falls through to the next variable, while "kitty" or
  // "iterm" answers no because another protocol was chosen.
  if (auto graphics = read_env(getenv, "VORN_GRAPHICS")) {
    const std::string v = trimmed_lower(*graphics);
    if (v == "sixel") return true;
    for (const char* no : {"0", "no", "off", "none", "false", "kitty", "iterm", "iterm2"}) {
      if (v == no) return false;
    }
  }
  if (auto sixel = read_env(getenv, "VORN_SIXEL")) {
    const std::string v = trimmed_lower(*sixel);
    for (const char* yes : {"1", "on", "yes", "true"}) {
      if (v == yes) return true;
    }
    for (const char* no : {"0", "no", "off", "false"}) {
      if (v == no) return false;
    }
  }
  // Presence is enough here, even with an empty value.
  if (getenv("WT_SESSION")) return true;
  if (auto term = read_env(getenv, "TERM")) {
    const std::string v = lower_ascii(*term);
    // Matched anywhere in the name, so "foot-extra" counts as well as "foot".
    for (const char* name : {"sixel", "mlterm", "foot"}) {
      if (v.find(name) != std::string::npos) return true;
    }
  }
  if (auto program = read_env(getenv, "TERM_PROGRAM")) {
    const std::string v = lower_ascii(*program);
    if (v.find("wezterm") != std::string::npos || v.find("mintty") != std::string::npos) return true;
  }
  return false;
}

}  // namespace vorn_art::sixel
