/*
 * Describes the pixel layouts and works on whole images: conversion to 8-bit RGBA or RGB,
 * resampling, cropping, turning, flipping, compositing and sharpening. Samples lie interleaved,
 * row after row without padding, so channel_count times channel_bytes is the pixel size that the
 * offsets rest on. crop, rotate and the flips move pixels in their own layout, while resize,
 * overlay and unsharpen work on 8-bit RGBA. resize gets its weights from make_taps, one set for
 * each direction, and filters across before it filters down. overlay writes into its first
 * argument; the other operations return a new image.
 */
#include "vorn_art/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vorn_art/imagediff_memory.h"

namespace vorn_art {

std::size_t channel_count(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8: case PixelLayout::L16: return 1;
    case PixelLayout::La8: case PixelLayout::La16: return 2;
    case PixelLayout::Rgb8: case PixelLayout::Rgb16: case PixelLayout::Rgb32F: return 3;
    case PixelLayout::Rgba8: case PixelLayout::Rgba16: case PixelLayout::Rgba32F: return 4;
  }
  // Reached for a value outside the enumeration, which is read as four channels. The switch has no
  // default, so a compiler can warn when a new layout lacks a case.
  return 4;
}

std::size_t channel_bytes(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L16: case PixelLayout::La16: case PixelLayout::Rgb16:
    case PixelLayout::Rgba16: return 2;
    case PixelLayout::Rgb32F: case PixelLayout::Rgba32F: return 4;
    // The four 8-bit layouts land here, and so would a new layout that is not listed above.
    default: return 1;
  }
}

std::string_view mode_name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8: return "L";
    case PixelLayout::La8: return "LA";
    case PixelLayout::Rgb8: return "RGB";
    case PixelLayout::Rgba8: return "RGBA";
    case PixelLayout::L16: return "I;16";
    case PixelLayout::La16: return "LA;16";
    case PixelLayout::Rgb16: return "RGB;16";
    case PixelLayout::Rgba16: return "RGBA;16";
    case PixelLayout::Rgb32F: return "RGB;F";
    case PixelLayout::Rgba32F: return "RGBA;F";
  }
  return "RGBA";
}

DecodedImage DecodedImage::blank(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  DecodedImage image;
  image.layout = layout;
  image.width = width;
  image.height = height;
  // The sides must be set first, because pixel_count depends on them. to_rgba and resize leave
  // some pixels unwritten and count on the buffer starting out as zeros.
  large_pages::sized(image.pixels, image.pixel_count() * channel_count(layout) * channel_bytes(layout));
  return image;
}

namespace pixels {
namespace {

std::uint8_t sample8(const std::uint8_t* p, std::size_t bytes) {
  if (bytes == 1) return *p;
  if (bytes == 2) {
    // Copied out rather than read through a cast pointer, since the bytes need not be aligned for
    // the type. The value is taken in the machine's byte order.
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    // Scales 0..65535 to 0..255, rounding to nearest: 128 gives 0, 129 gives 1 and 65535 gives
    // 255. The largest product still fits 32 bits.
    return static_cast<std::uint8_t>((std::uint32_t{v} * 255 + 32767) / 65535);
  }
  float f;
  std::memcpy(&f, p, 4);
  // Negative values and NaN become 0, and values of 1 and above are cut to 255 below.
  if (!(f > 0.0f)) return 0;
  if (f >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(f * 255.0f));
}

std::size_t pixel_bytes(PixelLayout layout) { return channel_count(layout) * channel_bytes(layout); }

// Weights of one resampling direction: output index i reads `count` source
// samples from `first[i]` with weights `weight[i * stride ...]`.
struct Taps {
  // make_taps keeps first[i] + count[i] within the source, so the passes in resize read without a
  // bounds check.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weight;
  // Distance between the weights of neighbouring outputs; `count` may be smaller, and the slots
  // after it are then unused.
  std::size_t stride = 1;
};

// The weight at distance x from the centre: a tent one unit wide on each side for Triangle, and
// otherwise a Lanczos window of three lobes. Nearest does not get this far, because make_taps
// returns before using the kernel.
double kernel(Filter filter, double x) {
  x = std::fabs(x);
  if (filter == Filter::Triangle) return x < 1.0 ? 1.0 - x : 0.0;
  // The formula below would divide zero by zero at the centre, where its limit is 1.
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi_x = M_PI * x;
  return 3.0 * std::sin(pi_x) * std::sin(pi_x / 3.0) / (pi_x * pi_x);
}

Taps make_taps(std::uint32_t source, std::uint32_t target, Filter filter) {
  Taps taps;
  taps.first.resize(target);
  taps.count.resize(target);
  // Source samples per output sample. Neither side may be 0, which resize makes sure of before it
  // calls.
  const double ratio = static_cast<double>(source) / target;
  if (filter == Filter::Nearest) {
    taps.weight.assign(target, 1.0f);
    for (std::uint32_t i = 0; i < target; ++i) {
      // Takes the source sample under the centre of the output sample: from 2 to 4 the picks are
      // 0, 0, 1, 1, and from 4 to 2 they are 1 and 3.
      const double at = std::floor((i + 0.5) * ratio);
      taps.first[i] = static_cast<std::uint32_t>(std::clamp(at, 0.0, source - 1.0));
      taps.count[i] = 1;
    }
    return taps;
  }
  const double support = filter == Filter::Triangle ? 1.0 : 3.0;
  // When reducing, the kernel is widened by the ratio so that the source samples between two
  // outputs still count; when enlarging it keeps its own width. From 8 to 4 with Triangle, ratio
  // and reach are 2 and the stride is 5.
  const double scale = std::max(ratio, 1.0);
  const double reach = support * scale;
  taps.stride = static_cast<std::size_t>(std::ceil(reach)) * 2 + 1;
  taps.weight.assign(taps.stride * target, 0.0f);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double center = (i + 0.5) * ratio;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - reach)));
    auto hi = static_cast<std::int64_t>(std::min<double>(source, std::ceil(center + reach)));
    // Keeps w[j - lo] inside this output's own run of weights.
    hi = std::min<std::int64_t>(hi, lo + static_cast<std::int64_t>(taps.stride));
    double sum = 0.0;
    float* w = &taps.weight[i * taps.stride];
    for (std::int64_t j = lo; j < hi; ++j) {
      // Samples are measured from their centres, hence the 0.5. In the 8 to 4 case, output 1 has
      // its centre at 3 and reads samples 1 to 4 with weights 0.25, 0.75, 0.75 and 0.25.
      const double v = kernel(filter, (j + 0.5 - center) / scale);
      w[j - lo] = static_cast<float>(v);
      sum += v;
    }
    if (sum == 0.0) {
      // Every tap fell on a zero of the kernel: take the nearest sample.
      const auto at = std::clamp<std::int64_t>(static_cast<std::int64_t>(center), lo,
                                               std::max(lo, hi - 1));
      std::fill(w, w + taps.stride, 0.0f);
      w[at - lo] = 1.0f;
    } else {
      // Makes the weights add up to 1, so a flat area keeps its value, also at the borders where
      // part of the kernel is cut off. The weights above, with sum 2, become 0.125, 0.375, 0.375
      // and 0.125.
      for (std::int64_t j = lo; j < hi; ++j) w[j - lo] = static_cast<float>(w[j - lo] / sum);
    }
    taps.first[i] = static_cast<std::uint32_t>(lo);
    taps.count[i] = static_cast<std::uint32_t>(std::max<std::int64_t>(hi - lo, 1));
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  // Lanczos has negative lobes, so sums can fall below 0 or pass 255 near sharp edges; both are
  // clamped, and NaN becomes 0. Adding 0.5 before the cut rounds to nearest.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

}  // namespace

DecodedImage to_rgba(const DecodedImage& image) {
  if (image.layout == PixelLayout::Rgba8) return image;
  DecodedImage out = DecodedImage::blank(image.width, image.height, PixelLayout::Rgba8);
  const std::size_t channels = channel_count(image.layout);
  const std::size_t bytes = channel_bytes(image.layout);
  const std::size_t step = channels * bytes;
  // Converts no more pixels than the buffer really holds; the rest of the result stays transparent
  // black.
  const std::size_t n = std::min(image.pixel_count(), image.pixels.size() / std::max<std::size_t>(step, 1));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &image.pixels[i * step];
    std::uint8_t* q = &out.pixels[i * 4];
    if (channels <= 2) {
      // Grey is spread over the three colour channels, and a layout without alpha becomes opaque.
      q[0] = q[1] = q[2] = sample8(p, bytes);
      q[3] = channels == 2 ? sample8(p + bytes, bytes) : 255;
    } else {
      q[0] = sample8(p, bytes);
      q[1] = sample8(p + bytes, bytes);
      q[2] = sample8(p + 2 * bytes, bytes);
      q[3] = channels == 4 ? sample8(p + 3 * bytes, bytes) : 255;
    }
  }
  return out;
}

DecodedImage to_rgb(const DecodedImage& image) {
  if (image.layout == PixelLayout::Rgb8) return image;
  const DecodedImage rgba = to_rgba(image);
  DecodedImage out = DecodedImage::blank(image.width, image.height, PixelLayout::Rgb8);
  const std::size_t n = rgba.pixel_count();
  // Alpha is dropped, not blended: a transparent pixel shows up with whatever colour it stored.
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&out.pixels[i * 3], &rgba.pixels[i * 4], 3);
  return out;
}

namespace {

// Row `y` of `image` in RGBA as to_rgba makes it (pixels past a short buffer
// transparent black): the image's own row where it is held as RGBA, else
// converted into `buffer`.
const std::uint8_t* rgba_row(const DecodedImage& image, std::uint32_t y, std::vector<std::uint8_t>& buffer) {
  const std::size_t w = image.width, step = channel_count(image.layout) * channel_bytes(image.layout);
  const std::size_t at = std::size_t{y} * w * step;
  // This pointer leads into the image, while the one returned at the end leads into `buffer`. The
  // next call overwrites that buffer, so a row must be used up before another is asked for. An
  // RGBA row cut short by the buffer's end takes the slower way, which fills it up.
  if (image.layout == PixelLayout::Rgba8 && at + w * 4 <= image.pixels.size()) return image.pixels.data() + at;
  DecodedImage row;
  row.layout = image.layout;
  row.width = image.width;
  row.height = 1;
  if (at < image.pixels.size()) {
    const auto from = image.pixels.begin() + static_cast<std::ptrdiff_t>(at);
    row.pixels.assign(from, from + static_cast<std::ptrdiff_t>(std::min(w * step, image.pixels.size() - at)));
  }
  buffer = to_rgba(row).pixels;
  buffer.resize(w * 4, 0);
  return buffer.data();
}

// Whether every pixel is opaque as to_rgba reads it: a layout without alpha,
// or an alpha channel at its top everywhere.
bool opaque(const DecodedImage& image) {
  const std::size_t channels = channel_count(image.layout);
  if (channels != 2 && channels != 4) return true;
  const std::size_t bytes = channel_bytes(image.layout), step = channels * bytes;
  // `first` is the offset of the first alpha sample, the last channel of its pixel: 2 for La16, 12
  // for Rgba32F.
  const std::size_t first = (channels - 1) * bytes, size = image.pixels.size();
  if (image.pixel_count() * step > size) return false;  // a short buffer reads as transparent past its end
  for (std::size_t at = first; at < size; at += step) {
    if (bytes == 1) {
      if (image.pixels[at] != 255) return false;
    } else if (sample8(&image.pixels[at], bytes) != 255) {
      return false;
    }
  }
  return true;
}

}  // namespace

DecodedImage resize(const DecodedImage& image, std::uint32_t width, std::uint32_t height,
                    Filter filter) {
  // Must come before make_taps, which divides by the target side and clamps to the last source
  // sample.
  if (width == 0 || height == 0 || image.empty()) return DecodedImage::blank(width, height);
  // At equal size no filter runs, so the samples keep their exact values.
  if (width == image.width && height == image.height) return to_rgba(image);
  const Taps across = make_taps(image.width, width, filter);
  const Taps down = make_taps(image.height, height, filter);
  // Horizontal pass into floats, then the vertical pass into bytes.
  // Each row is taken in RGBA as it is reached: the picture is never copied whole.
  // Where some pixel is not opaque, colours are weighed by their alpha (and
  // divided by the alpha summed at the end): a transparent pixel's colour,
  // which nothing shows, would otherwise run into its visible neighbours.
  const bool weighed = !opaque(image);
  // Target width by source height. Floats keep values below 0 or above 255 between the passes;
  // rounding or clamping here would add an error before the second one.
  std::vector<float> mid(std::size_t{width} * image.height * 4);
  std::vector<std::uint8_t> converted;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = rgba_row(image, y, converted);
    float* out = &mid[std::size_t{y} * width * 4];
    for (std::uint32_t x = 0; x < width; ++x) {
      const float* w = &across.weight[x * across.stride];
      const std::uint8_t* p = row + std::size_t{across.first[x]} * 4;
      float r = 0, g = 0, b = 0, a = 0;
      if (weighed) {
        for (std::uint32_t k = 0; k < across.count[x]; ++k, p += 4) {
          // With equal weights on an opaque red pixel and a transparent green one, wa is 127.5 and
          // 0. Red sums to 32512.5 and alpha to 127.5, so the division at the end gives back a red
          // of 255 with alpha 128 and no green.
          const float wa = w[k] * p[3];
          r += wa * p[0];
          g += wa * p[1];
          b += wa * p[2];
          a += wa;
        }
      } else {
        for (std::uint32_t k = 0; k < across.count[x]; ++k, p += 4) {
          r += w[k] * p[0];
          g += w[k] * p[1];
          b += w[k] * p[2];
          a += w[k] * p[3];
        }
      }
      out[x * 4] = r;
      out[x * 4 + 1] = g;
      out[x * 4 + 2] = b;
      out[x * 4 + 3] = a;
    }
  }
  DecodedImage result = DecodedImage::blank(width, height);
  const std::size_t row_floats = std::size_t{width} * 4;
  std::vector<float> acc(row_floats);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* w = &down.weight[y * down.stride];
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const float* src = &mid[(std::size_t{down.first[y]} + k) * row_floats];
      const float wk = w[k];
      // Adds up whole rows instead of walking down each column, so memory is read in order.
      for (std::size_t i = 0; i < row_floats; ++i) acc[i] += wk * src[i];
    }
    std::uint8_t* out = &result.pixels[y * row_floats];
    if (!weighed) {
      for (std::size_t i = 0; i < row_floats; ++i) out[i] = to_byte(acc[i]);
      continue;
    }
    for (std::size_t i = 0; i < row_floats; i += 4) {
      const float a = acc[i + 3];
      out[i + 3] = to_byte(a);
      // Must precede the division: past this test `a` is at least 0.5, so it can be neither zero
      // nor negative.
      if (out[i + 3] == 0) continue;  // transparent black
      for (std::size_t c = 0; c < 3; ++c) out[i + c] = to_byte(acc[i + c] / a);
    }
  }
  return result;
}

DecodedImage crop(const DecodedImage& image, std::uint32_t x, std::uint32_t y,
                  std::uint32_t width, std::uint32_t height) {
  // The start is clamped first so that the subtractions below cannot wrap. The result can be
  // smaller than asked for: from x = 80 in an image 100 wide, a width of 50 gives 20.
  const std::uint32_t x0 = std::min(x, image.width);
  const std::uint32_t y0 = std::min(y, image.height);
  const std::uint32_t w = std::min<std::uint32_t>(width, image.width - x0);
  const std::uint32_t h = std::min<std::uint32_t>(height, image.height - y0);
  DecodedImage out = DecodedImage::blank(w, h, image.layout);
  const std::size_t px = pixel_bytes(image.layout);
  for (std::uint32_t row = 0; row < h; ++row) {
    std::memcpy(&out.pixels[std::size_t{row} * w * px],
                &image.pixels[((std::size_t{y0} + row) * image.width + x0) * px], std::size_t{w} * px);
  }
  return out;
}

DecodedImage rotate(const DecodedImage& image, unsigned turns) {
  // `turns` counts clockwise quarter turns and is not reduced modulo 4, so 4 and above return the
  // image as it is, like 0.
  if (turns < 1 || turns > 3) return image;
  const bool swap = turns != 2;
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  DecodedImage out = DecodedImage::blank(swap ? h : w, swap ? w : h, image.layout);
  const std::size_t px = pixel_bytes(image.layout);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::size_t nx, ny;
      // The top row becomes the right column: in a 3 x 2 image, pixel (0, 0) moves to (1, 0) of
      // the 2 x 3 result. Three turns send it to (0, 2) instead.
      if (turns == 1) { nx = h - 1 - y; ny = x; }
      else if (turns == 2) { nx = w - 1 - x; ny = h - 1 - y; }
      else { nx = y; ny = w - 1 - x; }
      std::memcpy(&out.pixels[(ny * out.width + nx) * px], &image.pixels[(std::size_t{y} * w + x) * px], px);
    }
  }
  return out;
}

DecodedImage flip_horizontal(const DecodedImage& image) {
  DecodedImage out = image;
  const std::size_t px = pixel_bytes(image.layout);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Reads from `image` and writes to the copy, so no pixel is overwritten before it has been
      // read.
      std::memcpy(&out.pixels[(std::size_t{y} * image.width + (image.width - 1 - x)) * px],
                  &image.pixels[(std::size_t{y} * image.width + x) * px], px);
    }
  }
  return out;
}

DecodedImage flip_vertical(const DecodedImage& image) {
  DecodedImage out = image;
  const std::size_t row = pixel_bytes(image.layout) * image.width;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // A row keeps its inner order, so it is copied in one piece; source and target are separate
    // buffers here as well.
    std::memcpy(&out.pixels[(image.height - 1 - y) * row], &image.pixels[y * row], row);
  }
  return out;
}

void overlay(DecodedImage& base, const DecodedImage& top_image, std::int64_t x, std::int64_t y) {
  // The caller's image is itself converted, so its layout may differ after the call.
  if (base.layout != PixelLayout::Rgba8) base = to_rgba(base);
  const DecodedImage top = to_rgba(top_image);
  // Clips the top image to the base; x and y may be negative. At x = -3, a top image 10 wide
  // covers base columns 0 to 6 and is read from its column 3 on.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x + top.width, base.width);
  const std::int64_t y1 = std::min<std::int64_t>(y + top.height, base.height);
  for (std::int64_t by = y0; by < y1; ++by) {
    for (std::int64_t bx = x0; bx < x1; ++bx) {
      const std::uint8_t* s = &top.pixels[((by - y) * top.width + (bx - x)) * 4];
      std::uint8_t* d = &base.pixels[(by * base.width + bx) * 4];
      const std::uint32_t sa = s[3];
      if (sa == 255) { std::memcpy(d, s, 4); continue; }
      if (sa == 0) continue;
      // Source over destination, in straight alpha.
      const double as = sa / 255.0, ad = d[3] / 255.0;
      // Cannot be 0, since sa is at least 1 here, so the division below is defined. With alpha 128
      // over an opaque base, ao is 1, and a colour of 200 over 100 gives 150.
      const double ao = as + ad * (1.0 - as);
      for (int c = 0; c < 3; ++c) {
        const double v = (s[c] * as + d[c] * ad * (1.0 - as)) / ao;
        d[c] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      }
      d[3] = static_cast<std::uint8_t>(std::clamp(std::lround(ao * 255.0), 0L, 255L));
    }
  }
}

DecodedImage unsharpen(const DecodedImage& image, float sigma, std::int32_t threshold) {
  const DecodedImage rgba = to_rgba(image);
  // A sigma of 0, below 0 or NaN means no sharpening, and the RGBA copy is returned.
  if (rgba.empty() || !(sigma > 0.0f)) return rgba;
  const std::uint32_t w = rgba.width, h = rgba.height;
  // A kernel never wider than the image: larger radii add only edge copies.
  const auto radius = static_cast<std::int64_t>(
      std::min<double>(std::ceil(3.0 * sigma), std::max(w, h)));
  std::vector<float> k(static_cast<std::size_t>(radius * 2 + 1));
  double sum = 0;
  for (std::int64_t i = -radius; i <= radius; ++i) {
    const double v = std::exp(-static_cast<double>(i * i) / (2.0 * sigma * sigma));
    k[i + radius] = static_cast<float>(v);
    sum += v;
  }
  // Scales the kernel to a sum of 1, so a flat area blurs to itself and shows no difference to
  // amplify.
  for (float& v : k) v = static_cast<float>(v / sum);
  std::vector<float> a(rgba.pixels.begin(), rgba.pixels.end()), b(a.size());
  // One blur direction for all four channels. Positions beyond the border repeat the edge pixel,
  // so the full kernel applies everywhere and needs no new scaling there.
  auto pass = [&](const std::vector<float>& src, std::vector<float>& dst, bool across) {
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        float acc[4] = {0, 0, 0, 0};
        for (std::int64_t i = -radius; i <= radius; ++i) {
          const std::int64_t sx = across ? std::clamp<std::int64_t>(x + i, 0, w - 1) : x;
          const std::int64_t sy = across ? y : std::clamp<std::int64_t>(y + i, 0, h - 1);
          const float* p = &src[(sy * w + sx) * 4];
          for (int c = 0; c < 4; ++c) acc[c] += k[i + radius] * p[c];
        }
        std::memcpy(&dst[(std::size_t{y} * w + x) * 4], acc, sizeof acc);
      }
    }
  };
  // A Gaussian splits into a pass across and a pass down, which costs two short runs per pixel
  // instead of a full square. The second pass writes back into `a`, which then holds the finished
  // blur.
  pass(a, b, true);
  pass(b, a, false);
  DecodedImage out = rgba;
  for (std::size_t i = 0; i < out.pixels.size(); ++i) {
    const int c = rgba.pixels[i];
    const int blurred = to_byte(a[i]);
    const int diff = c - blurred;
    // Adds the difference from the blur once more: 120 against a blur of 100 becomes 140. A
    // difference equal to the threshold leaves the sample alone. Alpha is treated like a colour
    // here, so a caller that wants it unchanged must put it back, as graphics::sharpen does.
    if (std::abs(diff) > threshold) out.pixels[i] = static_cast<std::uint8_t>(std::clamp(c + diff, 0, 255));
  }
  return out;
}

}  // namespace pixels
}  // namespace vorn_art
