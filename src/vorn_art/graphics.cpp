/*
 * Turns encoded GIF and PNG bytes into RGBA frames, reshapes the frames for a terminal area, and
 * encodes images as PNG, GIF or base64. The codec and the pixel routines do the heavy work; the
 * code here puts budgets, clamps and the choice of filter around them. Contain fitting is the
 * shared path: fit_to_cells, resample and the last case of fill_pixels end in fit_to_pixels. No
 * state is kept between calls, but threshold_alpha and reduce_colors change the image they are
 * given.
 */
#include "vorn_art/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace vorn_art::graphics {

codec::CodecResult<std::vector<AnimationFrame>> decode_animation(std::span<const std::uint8_t> bytes,
                                                                 const DecodeLimits& limits) {
  std::vector<AnimationFrame> frames;
  const std::size_t max_frames = std::max<std::size_t>(limits.max_frames, 1);
  const bool gif = bytes.size() >= 4 && std::memcmp(bytes.data(), "GIF8", 4) == 0;
  if (!gif && !codec::png_is_animated(bytes)) {
    auto still = codec::decode_png(bytes);
    if (!still.ok()) return vorn::err(std::move(still.error()));
    frames.push_back({pixels::to_rgba(still.value()), STILL_FRAME_DELAY});
    return frames;
  }
  std::uint64_t total = 0;
  // A reached frame limit also makes the sink return false, so this flag is what tells an exceeded
  // budget from a normal early stop.
  bool over = false;
  auto sink = [&](codec::RawFrame&& raw) {
    const std::uint64_t count = std::uint64_t{raw.image.width} * raw.image.height;
    // The first test keeps count * 4 from wrapping and the second keeps the sum from wrapping, so
    // the comparison with the budget is exact. With max_bytes 50000, frames of 100 x 50 take 20000
    // bytes each and the third one, at 60000, is refused.
    if (count > (std::uint64_t{1} << 62) - 1 || total > UINT64_MAX - count * 4 ||
        total + count * 4 > limits.max_bytes) {
      over = true;
      return false;
    }
    total += count * 4;
    const std::uint64_t ms = raw.delay_denominator == 0 ? 0 : raw.delay_numerator / raw.delay_denominator;
    // The division drops fractions, so 1/2 ms becomes 0 and takes the still delay. The cap of 2^40
    // ms is about 1.1e18 ns, which still fits the signed 64-bit count of Duration.
    const Duration delay = ms == 0 ? STILL_FRAME_DELAY
                                   : Duration(std::chrono::milliseconds(std::min<std::uint64_t>(ms, 1ull << 40)));
    frames.push_back({std::move(raw.image), delay});
    // Tested after the push, so the frame that reaches the limit is kept.
    return frames.size() < max_frames;
  };
  auto done = gif ? codec::gif_frames(bytes, sink) : codec::apng_frames(bytes, sink);
  if (!done.ok()) return vorn::err(std::move(done.error()));
  if (over) return vorn::err(codec::CodecError::limits());
  return frames;
}

CellPixels CellPixels::make(std::uint32_t width, std::uint32_t height) {
  return {std::clamp<std::uint32_t>(width, 1, 512), std::clamp<std::uint32_t>(height, 1, 512)};
}

std::pair<std::uint32_t, std::uint32_t> CellPixels::span(std::size_t columns, std::size_t rows) const {
  // Clamped before the cast, so a huge count cannot wrap to a small one. With a cell from make, a
  // side is at most 512 x 4096 = 2097152 pixels.
  const auto c = static_cast<std::uint32_t>(std::clamp<std::size_t>(columns, 1, 4096));
  const auto r = static_cast<std::uint32_t>(std::clamp<std::size_t>(rows, 1, 4096));
  return {width * c, height * r};
}

// The table is indexed by the enumerator's value, so its order must match Anchor. A value past the
// end reads as "center".
std::string_view anchor_name(Anchor anchor) {
  static constexpr std::string_view names[] = {"center",   "top",       "bottom",      "left",        "right",
                                               "top-left", "top-right", "bottom-left", "bottom-right"};
  const auto i = static_cast<std::size_t>(anchor);
  return i < 9 ? names[i] : names[0];
}
// On each axis at most one of the two tests holds; where neither does, as for Top horizontally,
// fill_pixels centres the crop.
bool anchor_left(Anchor a) { return a == Anchor::Left || a == Anchor::TopLeft || a == Anchor::BottomLeft; }
bool anchor_right(Anchor a) { return a == Anchor::Right || a == Anchor::TopRight || a == Anchor::BottomRight; }
bool anchor_top(Anchor a) { return a == Anchor::Top || a == Anchor::TopLeft || a == Anchor::TopRight; }
bool anchor_bottom(Anchor a) { return a == Anchor::Bottom || a == Anchor::BottomLeft || a == Anchor::BottomRight; }

namespace {

std::uint32_t round_side(double v) {
  // Written as a negation so that NaN gives 0 too; the cap below keeps the cast within the range
  // of the target type.
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(std::round(v), 4294967295.0));
}

}  // namespace

DecodedImage fit_to_pixels(const DecodedImage& image, std::uint32_t w, std::uint32_t h) {
  w = std::max<std::uint32_t>(w, 1);
  h = std::max<std::uint32_t>(h, 1);
  // A side of 0 counts as 1, which keeps the divisions finite.
  const double sw = std::max<std::uint32_t>(image.width, 1), sh = std::max<std::uint32_t>(image.height, 1);
  const double scale = std::min(w / sw, h / sh);
  // A thin image keeps at least one pixel: 1000 x 1 into 100 x 100 has scale 0.1, and its height
  // would round to 0. The upper bound keeps w - nw from wrapping below. A 400 x 100 image in the
  // same area becomes 100 x 25, placed 37 rows down.
  const std::uint32_t nw = std::clamp<std::uint32_t>(round_side(sw * scale), 1, w);
  const std::uint32_t nh = std::clamp<std::uint32_t>(round_side(sh * scale), 1, h);
  const DecodedImage scaled = pixels::resize(image, nw, nh, scale < 1 ? Filter::Lanczos3 : Filter::Nearest);
  DecodedImage canvas = DecodedImage::blank(w, h);
  pixels::overlay(canvas, scaled, (w - nw) / 2, (h - nh) / 2);
  return canvas;
}

DecodedImage fit_to_cells(const DecodedImage& image, std::size_t columns, std::size_t rows,
                          const CellPixels& cell) {
  const auto [w, h] = cell.span(columns, rows);
  return fit_to_pixels(image, w, h);
}

DecodedImage fill_pixels(const DecodedImage& image, std::uint32_t w, std::uint32_t h, Fit fit, Anchor anchor) {
  w = std::max<std::uint32_t>(w, 1);
  h = std::max<std::uint32_t>(h, 1);
  const double sw = std::max<std::uint32_t>(image.width, 1), sh = std::max<std::uint32_t>(image.height, 1);
  const double sx = w / sw, sy = h / sh;
  if (fit == Fit::Cover) {
    // The larger ratio makes both sides reach the area. For 200 x 100 into 100 x 100, t is 1 and
    // 100 columns are surplus: the crop starts at 0 for left, 50 for centre and 100 for right.
    const double t = std::max(sx, sy);
    auto ceil_side = [](double v) {
      return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 0.0, 4294967295.0));
    };
    // Rounding up, then taking at least w and h, keeps the unsigned subtractions below from
    // wrapping when t is slightly inexact.
    const std::uint32_t cw = std::max(ceil_side(sw * t), w);
    const std::uint32_t ch = std::max(ceil_side(sh * t), h);
    const DecodedImage scaled = pixels::resize(image, cw, ch, t < 1 ? Filter::Lanczos3 : Filter::Nearest);
    const std::uint32_t x = anchor_left(anchor) ? 0 : anchor_right(anchor) ? cw - w : (cw - w) / 2;
    const std::uint32_t y = anchor_top(anchor) ? 0 : anchor_bottom(anchor) ? ch - h : (ch - h) / 2;
    return pixels::crop(scaled, x, y, w, h);
  }
  if (fit == Fit::Stretch) {
    // Each axis scales by its own ratio; if either one shrinks, the smoothing filter is used for
    // both.
    return pixels::resize(image, w, h, std::min(sx, sy) < 1 ? Filter::Lanczos3 : Filter::Nearest);
  }
  return fit_to_pixels(image, w, h);
}

std::vector<AnimationFrame> resample(const std::vector<AnimationFrame>& frames, std::uint32_t w,
                                     std::uint32_t h, Duration minimum) {
  std::vector<AnimationFrame> out;
  Duration pending{0};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    pending += frames[i].delay;
    // The last frame is kept however short it is, so no time is lost. With a minimum of 50 ms,
    // delays of 20, 20, 20 and 30 give the third frame 60 ms and the fourth 30 ms.
    if (i + 1 != frames.size() && pending < minimum) continue;
    DecodedImage image = fit_to_pixels(frames[i].image, w, h);
    // Compared after fitting, since frames that differ at full size can become equal when reduced.
    if (!out.empty() && out.back().image == image) {
      out.back().delay += pending;
    } else {
      out.push_back({std::move(image), pending});
    }
    pending = Duration{0};
  }
  return out;
}

DecodedImage sharpen(const DecodedImage& image, std::int32_t threshold, float sigma) {
  if (!(sigma >= 0.1f)) sigma = 0.1f;  // also NaN
  const DecodedImage rgba = pixels::to_rgba(image);
  DecodedImage out = pixels::unsharpen(rgba, sigma, threshold);
  // unsharpen filters all four channels, so the alpha of the source is copied back.
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = rgba.pixels[i];
  return out;
}

DecodedImage adjust(const DecodedImage& image, const transform::TransformOptions& options) {
  return transform::prepare(image, options).image;
}

void threshold_alpha(DecodedImage& rgba, std::uint8_t threshold) {
  if (rgba.layout != PixelLayout::Rgba8) rgba = pixels::to_rgba(rgba);
  for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
    // A threshold of 0 clears nothing and makes every pixel opaque.
    if (rgba.pixels[i + 3] < threshold) {
      std::memset(&rgba.pixels[i], 0, 4);
    } else {
      rgba.pixels[i + 3] = 255;
    }
  }
}

void reduce_colors(DecodedImage& rgba, image_color::ColorMode mode, image_color::Dither dither,
                   image_color::ColorDistance distance) {
  if (rgba.layout != PixelLayout::Rgba8) rgba = pixels::to_rgba(rgba);
  std::vector<bool> mask(rgba.pixel_count());
  // Taken before preprocess, which is handed the same image to change.
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = rgba.pixels[i * 4 + 3] < 128;
  // On false the function ends here, and the masked pixels are not cleared.
  if (!image_color::preprocess(rgba, mode, dither, distance, &mask)) return;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i]) std::memset(&rgba.pixels[i * 4], 0, 4);
  }
}

Overlay overlay(std::string_view escape, std::size_t columns) {
  Overlay out;
  // The literal is split because a hex escape takes every hex digit after it, and would swallow
  // the 7.
  out.before = "\x1b" "7";
  out.after.reserve(escape.size() + 16);
  out.after += "\x1b" "8";
  out.after += escape;
  // Restored a second time because drawing the escape may move the cursor; the move right must
  // start from the saved cell.
  out.after += "\x1b" "8";
  // Terminals read a count of 0 in this sequence as 1, so it is left out for 0.
  if (columns > 0) out.after += fmt::format("\x1b[{}C", columns);
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_png(const DecodedImage& image) {
  auto bytes = codec::encode_png(pixels::to_rgba(image));
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes.value());
}

std::optional<std::vector<std::uint8_t>> encode_gif(const std::vector<AnimationFrame>& frames) {
  if (frames.empty()) return std::nullopt;
  std::vector<codec::GifFrameIn> in;
  in.reserve(frames.size());
  for (const AnimationFrame& f : frames) {
    if (f.image.width > 65535 || f.image.height > 65535) return std::nullopt;
    const auto ns = f.delay.count() < 0 ? 0 : static_cast<std::uint64_t>(f.delay.count());
    const std::uint64_t ms = std::min<std::uint64_t>(ns / 1000000, 4294967295ull);
    // GIF delays are 16-bit hundredths of a second: 100 ms is stored as 10, and anything under 10
    // ms as 0. The entry points into `frames`, so the loop must bind by reference.
    in.push_back({&f.image, static_cast<std::uint16_t>(std::min<std::uint64_t>(ms / 10, 65535))});
  }
  auto bytes = codec::encode_gif(in);
  if (!bytes.ok()) return std::nullopt;
  return std::move(bytes.value());
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes become four 6-bit indices: "Man" is 0x4D616E, giving 19, 22, 5 and 46, or
    // "TWFu".
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i < bytes.size()) {
    // One or two bytes are left, and the missing ones count as zero bits: "M" gives "TQ==" and
    // "Ma" gives "TWE=".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace vorn_art::graphics
