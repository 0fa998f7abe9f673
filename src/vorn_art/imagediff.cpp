#include "vorn_art/imagediff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "vorn/interrupt.h"

// The vectors below are passed only between this file's own inlined
// helpers: their passing convention is no interface.
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vorn_art::imagediff {
namespace {

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

std::size_t kernel_radius(float sigma, std::uint32_t w, std::uint32_t h) {
  const double r = std::ceil(3.0 * double(sigma));
  return static_cast<std::size_t>(std::min<double>(r, std::max<std::uint32_t>({w, h, 1})));
}

// Eight floats at once: plain multiplies and adds, lane by lane, in the same
// order as the scalar loops they replace (no fused multiply-add), so every
// sum is bit for bit the one the scalar loop makes.
typedef float Lanes __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

__attribute__((always_inline)) inline void store(float* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

// out[j] += kernel[t] * from(t)[j] for the taps t from 1 on, in order, for j
// from j0 below j1: four taps a pass over `out`, each lane still adding its
// terms one after the other.
template <typename From>
__attribute__((always_inline)) inline void add_taps(float* __restrict out, std::size_t j0, std::size_t j1,
                                                    const float* __restrict kernel, std::size_t taps, From from) {
  std::size_t t = 1;
  for (; t + 4 <= taps; t += 4) {
    const float* f0 = from(t);
    const float* f1 = from(t + 1);
    const float* f2 = from(t + 2);
    const float* f3 = from(t + 3);
    const float k0 = kernel[t], k1 = kernel[t + 1], k2 = kernel[t + 2], k3 = kernel[t + 3];
    const Lanes v0 = {k0, k0, k0, k0, k0, k0, k0, k0}, v1 = {k1, k1, k1, k1, k1, k1, k1, k1};
    const Lanes v2 = {k2, k2, k2, k2, k2, k2, k2, k2}, v3 = {k3, k3, k3, k3, k3, k3, k3, k3};
    std::size_t j = j0;
    for (; j + 8 <= j1; j += 8) {
      Lanes acc = load(out + j);
      acc = acc + v0 * load(f0 + j);
      acc = acc + v1 * load(f1 + j);
      acc = acc + v2 * load(f2 + j);
      acc = acc + v3 * load(f3 + j);
      store(out + j, acc);
    }
    for (; j < j1; ++j) {
      float acc = out[j];
      acc += k0 * f0[j];
      acc += k1 * f1[j];
      acc += k2 * f2[j];
      acc += k3 * f3[j];
      out[j] = acc;
    }
  }
  for (; t < taps; ++t) {
    const float k = kernel[t];
    const Lanes kk = {k, k, k, k, k, k, k, k};
    const float* f = from(t);
    std::size_t j = j0;
    for (; j + 8 <= j1; j += 8) store(out + j, load(out + j) + kk * load(f + j));
    for (; j < j1; ++j) out[j] += k * f[j];
  }
}

// out[j] = sum over taps t, in order, of kernel[t] * row(t)[j], for j below n;
// the sum starts at 0 as the scalar one does (0 + k v is k v bit for bit: k
// and v are not negative). Taken a stretch of `out` at a time, which stays in
// the first-level cache over the taps.
template <class Row>
__attribute__((always_inline)) inline void sum_taps(float* __restrict out, const float* __restrict kernel,
                                                    std::size_t taps, std::size_t n, Row row) {
  constexpr std::size_t STRETCH = 1024;
  for (std::size_t j0 = 0; j0 < n; j0 += STRETCH) {
    const std::size_t j1 = std::min(n, j0 + STRETCH);
    if (taps == 0) {
      std::fill(out + j0, out + j1, 0.0f);
      continue;
    }
    const float* __restrict first = row(0);
    for (std::size_t j = j0; j < j1; ++j) out[j] = kernel[0] * first[j];
    add_taps(out, j0, j1, kernel, taps, row);
  }
}

// The taps of a column pass: row t is rows[t].
__attribute__((target_clones("avx2", "default"))) void add_rows(float* __restrict out, const float* const* rows,
                                                                const float* __restrict kernel, std::size_t taps,
                                                                std::size_t n) {
  sum_taps(out, kernel, taps, n, [&](std::size_t t) { return rows[t]; });
}

// The taps of a pass along `in`: row t starts step * t values on.
__attribute__((target_clones("avx2", "default"))) void convolve(float* __restrict out, const float* __restrict in,
                                                                const float* __restrict kernel, std::size_t taps,
                                                                std::size_t step, std::size_t n) {
  sum_taps(out, kernel, taps, n, [&](std::size_t t) { return in + step * t; });
}

}  // namespace

std::string DiffError::message() const {
  if (too_large)
    return fmt::format("the images are too large to compare: {}x{} is {} pixels, over the {} the comparison may hold; "
                       "scale them down first",
                       first_width, first_height, std::uint64_t{first_width} * first_height, DIFF_PIXEL_BUDGET);
  return fmt::format(
      "images differ in size ({}x{} vs {}x{}); align them first \u2014 a diff of differently-sized images is "
      "meaningless",
      first_width, first_height, second_width, second_height);
}

namespace {

// cube_root, inlined where the conversion takes it.
__attribute__((always_inline)) inline float cube_root_of(float t) {
  if (!(t >= 0x1p-7f && t <= 2.0f)) return std::cbrt(t);
  // t = m 2^e with m in [0.5, 1): frexp of a normal float, from its bits.
  std::uint32_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  const int e = static_cast<int>((bits >> 23) & 0xFF) - 126;
  const std::uint32_t mantissa_bits = (bits & 0x807FFFFFu) | 0x3F000000u;
  float m;
  std::memcpy(&m, &mantissa_bits, sizeof m);
  static constexpr double factor[5] = {1.0 / 1.5874010519681994748, 1.0 / 1.2599210498948731648, 1.0,
                                       1.2599210498948731648, 1.5874010519681994748};
  const float u = static_cast<float>(0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * m) * m);
  const float u3 = u * u * u;
  const float y = static_cast<float>(u * (u3 + 2.0 * m) / (2.0 * u3 + m) * factor[2 + e % 3]);
  // Times 2^(e / 3): exact, the result being a normal float.
  std::uint32_t ybits;
  std::memcpy(&ybits, &y, sizeof ybits);
  ybits += static_cast<std::uint32_t>(e / 3) << 23;
  float out;
  std::memcpy(&out, &ybits, sizeof out);
  return out;
}

}  // namespace

float cube_root(float t) { return cube_root_of(t); }

std::vector<float> gaussian_kernel(float sigma, std::size_t radius) {
  std::vector<float> k(radius * 2 + 1);
  double sum = 0;
  for (std::size_t i = 0; i < k.size(); ++i) {
    const double d = double(i) - double(radius);
    k[i] = static_cast<float>(std::exp(-(d * d) / (2.0 * double(sigma) * double(sigma))));
    sum += k[i];
  }
  for (float& v : k) v = static_cast<float>(v / sum);
  return k;
}

namespace {

// Row `y` of `image` as 8-bit RGB, converted as pixels::to_rgb converts it.
// Pixels past the end of a short pixel buffer are black, as there.
void rgb_row(const DecodedImage& image, std::uint32_t y, std::vector<std::uint8_t>& out) {
  const std::size_t step = channel_count(image.layout) * channel_bytes(image.layout);
  const std::size_t size = std::size_t{image.width} * step, at = std::size_t{y} * size;
  const std::size_t held = at < image.pixels.size() ? std::min(size, image.pixels.size() - at) : 0;
  const auto from = image.pixels.begin() + static_cast<std::ptrdiff_t>(std::min(at, image.pixels.size()));
  if (image.layout == PixelLayout::Rgb8) {
    out.assign(from, from + static_cast<std::ptrdiff_t>(held));
    out.resize(size, 0);
    return;
  }
  DecodedImage row;
  row.layout = image.layout;
  row.width = image.width;
  row.height = 1;
  row.pixels.assign(from, from + static_cast<std::ptrdiff_t>(held));
  row.pixels.resize(size, 0);
  out = pixels::to_rgb(row).pixels;
}

// Row `y` of `image` as 8-bit RGB: the image's own row where it is held in
// that layout, else converted into `buffer` by rgb_row.
const std::uint8_t* rgb_view(const DecodedImage& image, std::uint32_t y, std::vector<std::uint8_t>& buffer) {
  const std::size_t size = std::size_t{image.width} * 3, at = std::size_t{y} * size;
  if (image.layout == PixelLayout::Rgb8 && at + size <= image.pixels.size()) return image.pixels.data() + at;
  rgb_row(image, y, buffer);
  return buffer.data();
}

// An image's rows blurred with a Gaussian of `sigma`, made one at a time in
// order and 3 floats a pixel: the horizontal pass is kept for only the rows
// the vertical one reaches (a ring of 2 radius + 1 rows), so a blurred image
// never exists whole.
class BlurredRows {
 public:
  BlurredRows(const DecodedImage& image, float sigma) : image_(image) {
    const std::uint32_t w = image.width, h = image.height;
    blur_ = sigma > 0.0f && !image.empty();  // also false for NaN
    out_.resize(std::size_t{w} * 3);
    if (!blur_) return;
    sigma = std::max(sigma, 0.000001f);
    radius_ = kernel_radius(sigma, w, h);
    kernel_ = gaussian_kernel(sigma, radius_);
    slots_ = std::min<std::size_t>(radius_ * 2 + 1, h);
    ring_.resize(slots_ * w * 3);
  }

  // Blurs beside `first`, an image of the same size blurred the same way one
  // row ahead of this one: where `same` marks a row of this image equal to
  // that row of the first, its horizontal pass is the first's (the same sums
  // of the same values); where every row the vertical pass reaches is equal,
  // the blurred row is the first's, handed on as it is.
  void beside(const BlurredRows* first, const std::vector<std::uint8_t>* same) {
    if (!blur_ || !first->blur_ || first->radius_ != radius_ || first->slots_ != slots_ ||
        first->image_.width != image_.width || first->kernel_ != kernel_)
      return;
    first_ = first;
    same_ = same;
  }

  // Makes the horizontal pass only of the rows `wanted` marks: the caller
  // then asks only for rows whose vertical pass reaches marked rows alone.
  void only(const std::vector<std::uint8_t>* wanted) { wanted_ = wanted; }

  // The rows above and below that the vertical pass reaches (0 without blur).
  std::size_t radius() const { return blur_ ? radius_ : 0; }

  // Row `y` (rows asked for in increasing order), valid until the next call.
  const float* row(std::uint32_t y) {
    const std::uint32_t w = image_.width, h = image_.height;
    const std::size_t row_size = std::size_t{w} * 3;
    if (!blur_) {
      rgb_row(image_, y, rgb_);
      std::copy(rgb_.begin(), rgb_.end(), out_.begin());
      return out_.data();
    }
    const auto ri = static_cast<std::int64_t>(radius_);
    const std::int64_t last = std::min<std::int64_t>(std::int64_t{y} + ri, h - 1);
    while (made_ <= last) {
      const auto at = static_cast<std::uint32_t>(made_++);
      if (wanted_ && !(*wanted_)[at]) continue;
      if (same_ && (*same_)[at]) {
        const std::size_t slot = (at % slots_) * row_size;
        std::copy_n(first_->ring_.begin() + static_cast<std::ptrdiff_t>(slot), row_size,
                    ring_.begin() + static_cast<std::ptrdiff_t>(slot));
      } else {
        across(at);
      }
    }
    if (same_) {
      bool all = true;
      for (std::int64_t i = std::max<std::int64_t>(std::int64_t{y} - ri, 0); all && i <= last; ++i)
        all = (*same_)[static_cast<std::size_t>(i)] != 0;
      if (all) return first_->out_.data();
    }
    // The vertical pass adds whole rows, so it reads memory in order.
    rows_.clear();
    for (std::int64_t i = -ri; i <= ri; ++i) {
      const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t{y} + i, 0, h - 1);
      rows_.push_back(&ring_[(static_cast<std::size_t>(sy) % slots_) * row_size]);
    }
    add_rows(out_.data(), rows_.data(), kernel_.data(), kernel_.size(), row_size);
    return out_.data();
  }

 private:
  // The horizontal pass of row `y` into its slot of the ring.
  void across(std::uint32_t y) {
    const std::uint32_t w = image_.width;
    const std::uint8_t* rgb = rgb_view(image_, y, rgb_);
    float* into = &ring_[(y % slots_) * std::size_t{w} * 3];
    // The row with its edge pixels repeated `radius` times on each side, so
    // that tap t of pixel x reads padded pixel x + t (the clamped column).
    const std::size_t r = radius_;
    values_.resize((std::size_t{w} + 2 * r) * 3);
    const std::uint8_t* end = rgb + std::size_t{w} * 3;
    for (std::size_t x = 0; x < r; ++x) {
      std::copy(rgb, rgb + 3, values_.begin() + static_cast<std::ptrdiff_t>(x * 3));
      std::copy(end - 3, end, values_.begin() + static_cast<std::ptrdiff_t>((r + w + x) * 3));
    }
    std::copy(rgb, end, values_.begin() + static_cast<std::ptrdiff_t>(r * 3));
    convolve(into, values_.data(), kernel_.data(), kernel_.size(), 3, std::size_t{w} * 3);
  }

  const DecodedImage& image_;
  const BlurredRows* first_ = nullptr;
  const std::vector<std::uint8_t>* same_ = nullptr;
  const std::vector<std::uint8_t>* wanted_ = nullptr;
  bool blur_ = false;
  std::size_t radius_ = 0, slots_ = 1;
  std::vector<float> kernel_, ring_, values_, out_;
  std::vector<const float*> rows_;
  std::vector<std::uint8_t> rgb_;
  std::int64_t made_ = 0;
};

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef std::int64_t L4 __attribute__((vector_size(32)));

// CIELAB's f of `n` values in place: the cube root where t > 0.008856, else
// 7.787 t + 16 / 116; four at a time, each lane the steps of cube_root.
__attribute__((target_clones("avx2", "default"))) void lab_f(float* __restrict t, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    F4 v;
    std::memcpy(&v, t + i, sizeof v);
    const U4 bits = (U4)v;
    const I4 e = (I4)((bits >> 23) & 0xFFu) - 126;
    const F4 m = (F4)((bits & 0x807FFFFFu) | 0x3F000000u);
    // e / 3 and e % 3 as C takes them (toward zero), for any e from -126
    // to 129: floor division first, then moved up where e is negative.
    const I4 floor_q = (((e + 129) * 43691) >> 17) - 43;
    const I4 floor_r = e - 3 * floor_q;
    const I4 up = (e < 0) & (floor_r != 0);  // -1 in those lanes
    const I4 q = floor_q - up, r = floor_r + 3 * up;
    const L4 r64 = __builtin_convertvector(r, L4);
    const D4 one = {1.0, 1.0, 1.0, 1.0};
    D4 factor = r64 == 1 ? one * 1.2599210498948731648 : one;
    factor = r64 == 2 ? one * 1.5874010519681994748 : factor;
    factor = r64 == -1 ? one * (1.0 / 1.2599210498948731648) : factor;
    factor = r64 == -2 ? one * (1.0 / 1.5874010519681994748) : factor;
    const D4 md = __builtin_convertvector(m, D4);
    const F4 u =
        __builtin_convertvector(0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * md) * md, F4);
    const F4 u3 = u * u * u;
    const D4 ud = __builtin_convertvector(u, D4), u3d = __builtin_convertvector(u3, D4);
    const F4 y = __builtin_convertvector(ud * (u3d + 2.0 * md) / (2.0 * u3d + md) * factor, F4);
    const F4 root = (F4)((U4)y + ((U4)q << 23));
    F4 out = v > 0.008856f ? root : 7.787f * v + 0.13793103f;
    // Past 2 the written-out root does not hold: the library's there.
    const I4 past = v > 2.0f;
    if (past[0] | past[1] | past[2] | past[3])
      for (int k = 0; k < 4; ++k)
        if (past[k]) out[k] = std::cbrt(v[k]);
    std::memcpy(t + i, &out, sizeof out);
  }
  for (; i < n; ++i) t[i] = t[i] > 0.008856f ? cube_root_of(t[i]) : 7.787f * t[i] + 0.13793103f;
}

// values[i] /= by, for i below n.
__attribute__((target_clones("avx2", "default"))) void divide(float* __restrict values, std::size_t n, float by) {
  std::size_t i = 0;
  const Lanes b = {by, by, by, by, by, by, by, by};
  // The lanes are copied in and out here rather than through load and store:
  // a vector passed between functions built for different targets changes
  // their calling convention.
  for (; i + 8 <= n; i += 8) {
    Lanes v;
    std::memcpy(&v, values + i, sizeof v);
    v /= b;
    std::memcpy(values + i, &v, sizeof v);
  }
  for (; i < n; ++i) values[i] /= by;
}

// What the conversion of a row holds between its steps.
struct LabScratch {
  std::vector<float> c, base, linear, xyz;
};

__attribute__((target_clones("avx2", "default"))) void srgb_parts(const float* __restrict v, float* __restrict c,
                                                                  float* __restrict base, float* __restrict small,
                                                                  std::size_t n) {
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    F4 x;
    std::memcpy(&x, v + j, sizeof x);
    x = x / 255.0f;
    const F4 b = (x + 0.055f) / 1.055f, s = x / 12.92f;
    std::memcpy(c + j, &x, sizeof x);
    std::memcpy(base + j, &b, sizeof b);
    std::memcpy(small + j, &s, sizeof s);
  }
  for (; j < n; ++j) {
    c[j] = v[j] / 255.0f;
    base[j] = (c[j] + 0.055f) / 1.055f;
    small[j] = c[j] / 12.92f;
  }
}

// CIELAB of `count` RGB floats (0..255), 3 a pixel: the sRGB curve, XYZ
// under D65, then f; each value as the per-pixel formulas make it.
void lab_of(const float* rgb, float* lab, std::size_t count, LabScratch& s) {
  const std::size_t pixels = count / 3;
  count = pixels * 3;
  s.c.resize(count);
  s.base.resize(count);
  s.linear.resize(count);
  s.xyz.resize(count);
  srgb_parts(rgb, s.c.data(), s.base.data(), s.linear.data(), count);
  // The curve's power, where a flat stretch repeats the value the same
  // channel of the pixel before had, is that pixel's.
  for (std::size_t j = 0; j < count; ++j) {
    if (!(s.c[j] > 0.04045f)) continue;
    if (j >= 3 && s.c[j - 3] > 0.04045f && std::memcmp(&s.base[j], &s.base[j - 3], sizeof(float)) == 0)
      s.linear[j] = s.linear[j - 3];
    else
      s.linear[j] = std::pow(s.base[j], 2.4f);
  }
  float* X = s.xyz.data();
  float* Y = X + pixels;
  float* Z = Y + pixels;
  const float* lin = s.linear.data();
  for (std::size_t i = 0; i < pixels; ++i) {
    const float R = lin[3 * i], G = lin[3 * i + 1], B = lin[3 * i + 2];
    X[i] = 0.4124f * R + 0.3576f * G + 0.1805f * B;
    Y[i] = 0.2126f * R + 0.7152f * G + 0.0722f * B;
    Z[i] = 0.0193f * R + 0.1192f * G + 0.9505f * B;
  }
  // X and Z relative to the white point: the divisions several at a time.
  divide(X, pixels, 0.95047f);
  divide(Z, pixels, 1.08883f);
  lab_f(X, count);
  for (std::size_t i = 0; i < pixels; ++i) {
    lab[3 * i] = 116.0f * Y[i] - 16.0f;
    lab[3 * i + 1] = 500.0f * (X[i] - Y[i]);
    lab[3 * i + 2] = 200.0f * (Y[i] - Z[i]);
  }
}


}  // namespace

std::vector<float> blur_rgb(const DecodedImage& image, float sigma) {
  std::vector<float> values;
  values.reserve(image.pixel_count() * 3);
  BlurredRows rows(image, sigma);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const float* row = rows.row(y);
    values.insert(values.end(), row, row + std::size_t{image.width} * 3);
  }
  return values;
}

std::vector<float> to_lab(const std::vector<float>& rgb) {
  std::vector<float> lab(rgb.size());
  LabScratch scratch;
  lab_of(rgb.data(), lab.data(), rgb.size(), scratch);
  return lab;
}

std::vector<float> lab_f_of(std::vector<float> values) {
  lab_f(values.data(), values.size());
  return values;
}

std::vector<std::uint8_t> morph(const std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height,
                                std::size_t side, bool erode) {
  if (width == 0 || height == 0) return {};
  // A window wider than the image holds an outside pixel everywhere: that
  // side plus one behaves as any larger one.
  const auto k = static_cast<std::int64_t>(std::min<std::size_t>(side, std::size_t{std::max(width, height)} + 1));
  const std::int64_t back = k / 2;
  // Two separable passes with running window counts: linear whatever the
  // window's size. Across: prefix sums, one row at a time.
  auto window = [&](std::int64_t i, std::int64_t length, auto&& count) -> std::uint8_t {
    const std::int64_t a = std::max<std::int64_t>(i - back, 0), b = std::min<std::int64_t>(i - back + k - 1, length - 1);
    const std::int64_t ones = b >= a ? count(a, b) : 0;
    return erode ? (ones == k) : (ones > 0);
  };
  std::vector<std::uint8_t> mid(mask.size()), out(mask.size());
  std::vector<std::int64_t> prefix(std::size_t{width} + 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    vorn::interrupt::poll();
    const std::uint8_t* in = &mask[std::size_t{y} * width];
    for (std::uint32_t x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + (in[x] != 0);
    for (std::uint32_t x = 0; x < width; ++x) {
      mid[std::size_t{y} * width + x] =
          window(x, width, [&](std::int64_t a, std::int64_t b) { return prefix[b + 1] - prefix[a]; });
    }
  }
  // Down: each column's count of ones in the window, which only moves down,
  // kept as rows enter and leave it.
  std::vector<std::uint32_t> counts(width, 0);
  std::int64_t low = 0, high = -1;  // the rows counted
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::int64_t a = std::max<std::int64_t>(std::int64_t{y} - back, 0);
    const std::int64_t b = std::min<std::int64_t>(std::int64_t{y} - back + k - 1, std::int64_t{height} - 1);
    for (; high < b; ++high) {
      const std::uint8_t* in = &mid[static_cast<std::size_t>(high + 1) * width];
      for (std::uint32_t x = 0; x < width; ++x) counts[x] += in[x] != 0;
    }
    for (; low < a; ++low) {
      const std::uint8_t* in = &mid[static_cast<std::size_t>(low) * width];
      for (std::uint32_t x = 0; x < width; ++x) counts[x] -= in[x] != 0;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      out[std::size_t{y} * width + x] =
          window(y, height, [&](std::int64_t, std::int64_t) { return std::int64_t{counts[x]}; });
    }
  }
  return out;
}

vorn::Result<DiffReport, DiffError> diff(const DecodedImage& first, const DecodedImage& second,
                                         const DiffSettings& settings) {
  if (first.width != second.width || first.height != second.height) {
    return vorn::err(DiffError{first.width, first.height, second.width, second.height});
  }
  const std::uint32_t w = first.width, h = first.height;
  if (std::uint64_t{w} * h > DIFF_PIXEL_BUDGET) {
    DiffError e{w, h, w, h};
    e.too_large = true;
    return vorn::err(e);
  }
  const std::size_t n = std::size_t{w} * h;
  DiffReport report;
  report.width = w;
  report.height = h;
  report.delta_e.resize(n);
  double sum = 0;
  std::vector<std::uint8_t> mask(n);
  std::size_t changed = 0, naive = 0;
  // Row by row: both images blurred, in CIELAB, compared; and the plain
  // pixel comparison of their 8-bit RGB.
  // Most of two compared images is often the same: the rows equal in both
  // are blurred once, and the second image's blurred pixels equal to the
  // first's (bit for bit) take the first's CIELAB.
  std::vector<std::uint8_t> same(h), ra, rb;
  const std::size_t row_bytes = std::size_t{w} * 3;
  for (std::uint32_t y = 0; y < h; ++y)
    same[y] = std::memcmp(rgb_view(first, y, ra), rgb_view(second, y, rb), row_bytes) == 0;
  BlurredRows blurred_a(first, settings.blur), blurred_b(second, settings.blur);
  blurred_b.beside(&blurred_a, &same);
  // A blurred pixel equal in both images (the same sums of the same values)
  // has the same CIELAB: its delta E is 0 whatever its colour. A row is
  // compared only where its blur reaches a row that differs, and a row is
  // blurred across only where a compared row reaches it.
  const auto radius = static_cast<std::int64_t>(std::max(blurred_a.radius(), blurred_b.radius()));
  auto near_a_difference = [&](const std::vector<std::uint8_t>& differs, std::int64_t reach) {
    std::vector<std::uint8_t> near(h, 0);
    std::int64_t last = -1 - reach;  // the latest row that differs
    for (std::int64_t y = 0; y < std::int64_t{h} + reach; ++y) {
      if (y < std::int64_t{h} && differs[static_cast<std::size_t>(y)]) last = y;
      if (y - reach >= 0 && y - reach < std::int64_t{h} && y - last <= 2 * reach) near[static_cast<std::size_t>(y - reach)] = 1;
    }
    return near;
  };
  std::vector<std::uint8_t> differs(h);
  for (std::uint32_t y = 0; y < h; ++y) differs[y] = !same[y];
  const std::vector<std::uint8_t> compared = near_a_difference(differs, radius);
  const std::vector<std::uint8_t> blurred_across = near_a_difference(compared, radius);
  blurred_a.only(&blurred_across);
  blurred_b.only(&blurred_across);
  // With a threshold below 0, a pixel of delta E 0 counts as changed too.
  const bool zero_changes = 0.0f > settings.threshold;
  std::vector<float> gathered_a, gathered_b, lab_a, lab_b;
  std::vector<std::uint32_t> at;
  LabScratch scratch;
  // The delta E of pixel i from CIELAB at c in lab_a and lab_b.
  auto compare = [&](std::size_t i, std::size_t c) {
    const float dl = lab_a[c] - lab_b[c], da = lab_a[c + 1] - lab_b[c + 1], db = lab_a[c + 2] - lab_b[c + 2];
    const float d = std::sqrt(dl * dl + da * da + db * db);
    report.delta_e[i] = d;
    sum += d;
    report.max_delta_e = std::max(report.max_delta_e, d);
    if (d > settings.threshold) {
      mask[i] = 1;
      ++changed;
    }
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    vorn::interrupt::poll();
    const std::size_t row_start = std::size_t{y} * w;
    if (!compared[y]) {
      // Every pixel's delta E is 0 (as set), and the rows are equal.
      if (zero_changes) {
        std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(row_start), w, std::uint8_t{1});
        changed += w;
      }
      continue;
    }
    const float* row_a = blurred_a.row(y);
    const float* row_b = blurred_b.row(y);
    auto equal = [&](std::size_t c) { return std::memcmp(row_a + c, row_b + c, 3 * sizeof(float)) == 0; };
    std::size_t differing = 0;
    if (row_a != row_b)
      for (std::uint32_t x = 0; x < w; ++x) differing += !equal(std::size_t{x} * 3);
    if (differing > w / 2) {
      // Most pixels differ: both rows converted whole (an equal pixel's
      // delta E comes out 0 all the same).
      lab_a.resize(std::size_t{w} * 3);
      lab_b.resize(std::size_t{w} * 3);
      lab_of(row_a, lab_a.data(), lab_a.size(), scratch);
      lab_of(row_b, lab_b.data(), lab_b.size(), scratch);
      for (std::uint32_t x = 0; x < w; ++x) compare(row_start + x, std::size_t{x} * 3);
    } else {
      // The few that differ gathered and converted together.
      at.clear();
      gathered_a.clear();
      gathered_b.clear();
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t c = std::size_t{x} * 3;
        if (differing > 0 && !equal(c)) {
          at.push_back(x);
          gathered_a.insert(gathered_a.end(), row_a + c, row_a + c + 3);
          gathered_b.insert(gathered_b.end(), row_b + c, row_b + c + 3);
        } else if (zero_changes) {
          mask[row_start + x] = 1;
          ++changed;
        }
      }
      lab_a.resize(gathered_a.size());
      lab_b.resize(gathered_b.size());
      lab_of(gathered_a.data(), lab_a.data(), gathered_a.size(), scratch);
      lab_of(gathered_b.data(), lab_b.data(), gathered_b.size(), scratch);
      for (std::size_t k = 0; k < at.size(); ++k) compare(row_start + at[k], 3 * k);
    }
    if (same[y]) continue;  // no pixel differs by more than 32
    const std::uint8_t* pa = rgb_view(first, y, ra);
    const std::uint8_t* pb = rgb_view(second, y, rb);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t c = std::size_t{x} * 3;
      int most = 0;
      for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(pa[c + k]) - int(pb[c + k])));
      naive += most > 32;
    }
  }
  report.changed_fraction = n ? static_cast<float>(double(changed) / double(n)) : 0.0f;
  if (settings.open_kernel >= 2) {
    mask = morph(morph(mask, w, h, settings.open_kernel, true), w, h, settings.open_kernel, false);
  }
  // Regions by 4-connectivity, numbered in order of discovery.
  struct Gathered {
    std::uint64_t area = 0;
    double sum = 0;
    std::uint32_t x0, y0, x1, y1;
  };
  // A pixel is cleared from the mask once its region holds it.
  std::vector<Gathered> found;
  std::vector<std::uint32_t> stack;  // fits: n is within the budget
  for (std::size_t start = 0; start < n; ++start) {
    if (start % w == 0) vorn::interrupt::poll();
    if (!mask[start]) continue;
    found.push_back({0, 0, w, h, 0, 0});
    Gathered& g = found.back();
    mask[start] = 0;
    stack.push_back(static_cast<std::uint32_t>(start));
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      const auto x = static_cast<std::uint32_t>(at % w), y = static_cast<std::uint32_t>(at / w);
      ++g.area;
      g.sum += report.delta_e[at];
      g.x0 = std::min(g.x0, x);
      g.y0 = std::min(g.y0, y);
      g.x1 = std::max(g.x1, x);
      g.y1 = std::max(g.y1, y);
      auto visit = [&](std::size_t next) {
        if (mask[next]) {
          mask[next] = 0;
          stack.push_back(static_cast<std::uint32_t>(next));
        }
      };
      if (x > 0) visit(at - 1);
      if (x + 1 < w) visit(at + 1);
      if (y > 0) visit(at - w);
      if (y + 1 < h) visit(at + w);
    }
  }
  std::uint64_t total = 0;
  for (const Gathered& g : found) total += g.area;
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto score = [&](std::size_t i) { return double(found[i].area) * (found[i].sum / double(found[i].area)); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return score(a) > score(b); });
  for (std::size_t i : order) {
    if (report.regions.size() >= settings.top) break;
    const Gathered& g = found[i];
    if (g.area < settings.min_region) continue;
    report.regions.push_back({g.area, g.x0, g.y0, g.x1 - g.x0 + 1, g.y1 - g.y0 + 1,
                              static_cast<float>(double(g.area) / double(total)),
                              static_cast<float>(g.sum / double(g.area))});
  }
  // An image without pixels reports 0 for the fractions and the mean.
  report.naive_changed_fraction = n ? static_cast<float>(double(naive) / double(n)) : 0.0f;
  report.mean_delta_e = n ? static_cast<float>(sum / double(n)) : 0.0f;
  return report;
}

namespace {

constexpr float HEAT_STOPS[5][3] = {{13, 8, 66}, {86, 15, 129}, {170, 38, 118}, {238, 90, 70}, {252, 205, 60}};

// The heat colour of one delta E.
void heat_pixel(float delta, float scale, std::uint8_t* p) {
  const float t = std::clamp(delta / scale, 0.0f, 1.0f) * 4.0f;
  const int s = std::min(static_cast<int>(std::floor(t)), 3);
  const float u = t - s;
  for (int c = 0; c < 3; ++c) p[c] = channel(HEAT_STOPS[s][c] * (1 - u) + HEAT_STOPS[s + 1][c] * u);
}

// heat_pixel of `count` values, four at a time: the same operations lane by
// lane (t is within 0 and 4, so its truncation is its floor).
__attribute__((target_clones("avx2", "default"))) void heat_pixels(const float* delta, std::size_t count,
                                                                   float scale, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    F4 d;
    std::memcpy(&d, delta + i, sizeof d);
    const I4 nan = d != d;
    if (nan[0] | nan[1] | nan[2] | nan[3]) {
      for (std::size_t k = i; k < i + 4; ++k) heat_pixel(delta[k], scale, out + k * 3);
      continue;
    }
    F4 t = d / scale;
    t = t < 0.0f ? F4{0.0f, 0.0f, 0.0f, 0.0f} : t;
    t = 1.0f < t ? F4{1.0f, 1.0f, 1.0f, 1.0f} : t;
    t = t * 4.0f;
    I4 s = __builtin_convertvector(t, I4);
    s = s > 3 ? I4{3, 3, 3, 3} : s;
    const F4 u = t - __builtin_convertvector(s, F4);
    const F4 v = 1 - u;
    for (int c = 0; c < 3; ++c) {
      F4 low = {HEAT_STOPS[0][c], HEAT_STOPS[0][c], HEAT_STOPS[0][c], HEAT_STOPS[0][c]};
      F4 high = {HEAT_STOPS[1][c], HEAT_STOPS[1][c], HEAT_STOPS[1][c], HEAT_STOPS[1][c]};
      for (int k = 1; k < 4; ++k) {
        const F4 lk = {HEAT_STOPS[k][c], HEAT_STOPS[k][c], HEAT_STOPS[k][c], HEAT_STOPS[k][c]};
        const F4 hk = {HEAT_STOPS[k + 1][c], HEAT_STOPS[k + 1][c], HEAT_STOPS[k + 1][c], HEAT_STOPS[k + 1][c]};
        low = s == k ? lk : low;
        high = s == k ? hk : high;
      }
      F4 x = low * v + high * u;
      x = x < 0.0f ? F4{0.0f, 0.0f, 0.0f, 0.0f} : x;
      x = 255.0f < x ? F4{255.0f, 255.0f, 255.0f, 255.0f} : x;
      const I4 byte = __builtin_convertvector(x, I4);
      for (int k = 0; k < 4; ++k) out[(i + k) * 3 + c] = static_cast<std::uint8_t>(byte[k]);
    }
  }
  for (; i < count; ++i) heat_pixel(delta[i], scale, out + i * 3);
}

}  // namespace

DecodedImage DiffReport::heatmap() const {
  DecodedImage out = DecodedImage::blank(width, height, PixelLayout::Rgb8);
  const float scale = std::max(max_delta_e, 1.0f);
  heat_pixels(delta_e.data(), std::min(delta_e.size(), out.pixel_count()), scale, out.pixels.data());
  return out;
}

vorn::Result<DecodedImage, DiffError> DiffReport::highlight(const DecodedImage& image) const {
  if (image.width != width || image.height != height) {
    return vorn::err(DiffError{width, height, image.width, image.height});
  }
  DecodedImage out = pixels::to_rgb(image);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bool inside = false;
      for (const Region& r : regions) {
        inside |= x >= r.x && x < std::uint64_t{r.x} + r.width && y >= r.y && y < std::uint64_t{r.y} + r.height;
      }
      if (inside) continue;
      std::uint8_t* p = &out.pixels[(std::size_t{y} * width + x) * 3];
      for (int c = 0; c < 3; ++c) p[c] = channel(p[c] * 0.35f);
    }
  }
  return out;
}

}  // namespace vorn_art::imagediff
