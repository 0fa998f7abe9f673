#include "vorn_art/imagediff.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <immintrin.h>

#include <fmt/format.h>

#include "vorn/cpu_features.h"
#include "vorn/interrupt.h"
#include "vorn_art/imagediff_memory.h"

// The vectors below are passed only between this file's own inlined
// helpers: their passing convention is no interface.
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vorn_art::imagediff {
namespace {

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

// 3 sigma rounded up, at most three times the image's larger side: every
// sigma up to that side keeps its whole kernel (past the edges the taps read
// the edge pixel), and only a larger one is cut.
std::size_t kernel_radius(float sigma, std::uint32_t w, std::uint32_t h) {
  const double r = std::ceil(3.0 * double(sigma));
  return static_cast<std::size_t>(std::min<double>(r, 3.0 * std::max<std::uint32_t>({w, h, 1})));
}

// Eight floats at once: plain multiplies and adds, lane by lane, in the same
// order as the scalar loops they replace (no fused multiply-add), so every
// sum is bit for bit the one the scalar loop makes.
typedef float Lanes __attribute__((vector_size(32)));

// Eight floats from p. A statement expression rather than a function: in
// the default copy of a function built for several processors, clang
// refuses a call that returns eight floats (their passing convention
// differs between the copies).
#define LOAD_LANES(p)                            \
  ({                                             \
    Lanes lanes_;                                \
    std::memcpy(&lanes_, (p), sizeof lanes_);    \
    lanes_;                                      \
  })

__attribute__((always_inline)) inline void store(float* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }

// The kernels below are each made twice from one body (NAME_body): for
// processors with AVX2 and for any x86-64 one. NAME runs the form the
// processor takes, as the C library's loader found it at the start (the
// compiler's target clones would ask the processor again at every start of
// the program, whatever its command: a dozen CPUID instructions, each a trip
// to the hypervisor on a virtual machine).
#define TWO_FORMS(name, params, args)                               \
  __attribute__((target("avx2"))) void name##_avx2 params {         \
    name##_body args;                                               \
  }                                                                 \
  void name##_plain params { name##_body args; }                    \
  void name params {                                                \
    if (vorn::cpu_has_avx2())                                       \
      name##_avx2 args;                                             \
    else                                                            \
      name##_plain args;                                            \
  }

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
      Lanes acc = LOAD_LANES(out + j);
      acc = acc + v0 * LOAD_LANES(f0 + j);
      acc = acc + v1 * LOAD_LANES(f1 + j);
      acc = acc + v2 * LOAD_LANES(f2 + j);
      acc = acc + v3 * LOAD_LANES(f3 + j);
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
    for (; j + 8 <= j1; j += 8) store(out + j, LOAD_LANES(out + j) + kk * LOAD_LANES(f + j));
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

// Rows of output the column pass makes together, from the same loads.
constexpr std::size_t ROWS_TOGETHER = 4;

// acc = acc + k v for each of a pair of vectors (the pass's 16 floats).
#define ADD_TAP(acc0, acc1, k, v0, v1)          \
  do {                                          \
    const float k_ = (k);                       \
    const Lanes kk_ = {k_, k_, k_, k_, k_, k_, k_, k_}; \
    acc0 = acc0 + kk_ * (v0);                   \
    acc1 = acc1 + kk_ * (v1);                   \
  } while (0)

// out[b][j] for the ROWS_TOGETHER rows b, for j from j0 on, 16 floats at a
// time while 16 remain below j1; returns where it stopped. Each input row
// is loaded once for the four output rows it reaches, row i giving tap
// i - b of output b: every output still adds its taps one after the other
// in order from 0 (0 + k v is k v bit for bit: k and v are not negative),
// so each sum is the one row by row. taps is at least ROWS_TOGETHER.
__attribute__((always_inline)) inline std::size_t four_rows(float* const* out, const float* const* rows,
                                                            const float* __restrict kernel, std::size_t taps,
                                                            std::size_t j0, std::size_t j1) {
  constexpr std::size_t AHEAD = 64;  // floats
  std::size_t j = j0;
  for (; j + 16 <= j1; j += 16) {
    Lanes a0 = {}, b0 = {}, a1 = {}, b1 = {}, a2 = {}, b2 = {}, a3 = {}, b3 = {};
// The rows are far apart: each is asked for a few lines ahead, which the
// processor's own prefetching does not do for so many rows at once.
#define ROW_LOADS(i)                                 \
  __builtin_prefetch(rows[(i)] + j + AHEAD);         \
  const Lanes v0 = LOAD_LANES(rows[(i)] + j);        \
  const Lanes v1 = LOAD_LANES(rows[(i)] + j + 8)
    {
      ROW_LOADS(0);
      ADD_TAP(a0, b0, kernel[0], v0, v1);
    }
    {
      ROW_LOADS(1);
      ADD_TAP(a0, b0, kernel[1], v0, v1);
      ADD_TAP(a1, b1, kernel[0], v0, v1);
    }
    {
      ROW_LOADS(2);
      ADD_TAP(a0, b0, kernel[2], v0, v1);
      ADD_TAP(a1, b1, kernel[1], v0, v1);
      ADD_TAP(a2, b2, kernel[0], v0, v1);
    }
    for (std::size_t i = 3; i < taps; ++i) {
      ROW_LOADS(i);
      ADD_TAP(a0, b0, kernel[i], v0, v1);
      ADD_TAP(a1, b1, kernel[i - 1], v0, v1);
      ADD_TAP(a2, b2, kernel[i - 2], v0, v1);
      ADD_TAP(a3, b3, kernel[i - 3], v0, v1);
    }
    {
      ROW_LOADS(taps);
      ADD_TAP(a1, b1, kernel[taps - 1], v0, v1);
      ADD_TAP(a2, b2, kernel[taps - 2], v0, v1);
      ADD_TAP(a3, b3, kernel[taps - 3], v0, v1);
    }
    {
      ROW_LOADS(taps + 1);
      ADD_TAP(a2, b2, kernel[taps - 1], v0, v1);
      ADD_TAP(a3, b3, kernel[taps - 2], v0, v1);
    }
    {
      ROW_LOADS(taps + 2);
      ADD_TAP(a3, b3, kernel[taps - 1], v0, v1);
    }
#undef ROW_LOADS
    store(out[0] + j, a0);
    store(out[0] + j + 8, b0);
    store(out[1] + j, a1);
    store(out[1] + j + 8, b1);
    store(out[2] + j, a2);
    store(out[2] + j + 8, b2);
    store(out[3] + j, a3);
    store(out[3] + j + 8, b3);
  }
  return j;
}

#undef ADD_TAP

// The taps of a column pass for `count` rows at once: out[b] (when not
// null) from rows[b] to rows[b + taps - 1]. Four rows asked for together
// are made together (four_rows); the others, and what is left of a row past
// a multiple of 16 floats, are made a stretch at a time for all the rows,
// so that the rows a stretch reads stay in cache while every output row
// takes them. Each sum is the one row by row, bit for bit.
__attribute__((always_inline)) inline void add_rows_body(float* const* out, const float* const* rows,
                                                         std::size_t count, const float* __restrict kernel,
                                                         std::size_t taps, std::size_t n) {
  constexpr std::size_t STRETCH = 512;
  // The rows made together (the pass makes at most 8 rows at once).
  bool grouped[16] = {};
  if (taps >= ROWS_TOGETHER && count <= 16)
    for (std::size_t b = 0; b + ROWS_TOGETHER <= count; b += ROWS_TOGETHER) {
      bool all = true;
      for (std::size_t k = 0; k < ROWS_TOGETHER; ++k) all &= out[b + k] != nullptr;
      for (std::size_t k = 0; k < ROWS_TOGETHER; ++k) grouped[b + k] = all;
    }
  for (std::size_t j0 = 0; j0 < n; j0 += STRETCH) {
    const std::size_t j1 = std::min(n, j0 + STRETCH);
    std::size_t grouped_to = j0;  // where four_rows stopped for the group of row b
    for (std::size_t b = 0; b < count; ++b) {
      if (!out[b]) continue;
      std::size_t from_j = j0;
      if (grouped[b]) {
        if (b % ROWS_TOGETHER == 0) grouped_to = four_rows(out + b, rows + b, kernel, taps, j0, j1);
        from_j = grouped_to;
      }
      if (from_j == j1) continue;
      const float* const* from = rows + b;
      sum_taps(out[b] + from_j, kernel, taps, j1 - from_j, [&](std::size_t t) { return from[t] + from_j; });
    }
  }
}
TWO_FORMS(add_rows,
          (float* const* out, const float* const* rows, std::size_t count, const float* __restrict kernel,
           std::size_t taps, std::size_t n),
          (out, rows, count, kernel, taps, n))

// out[i] = in[i] as a float, for i below n, eight at a time.
__attribute__((always_inline)) inline void widen_body(const std::uint8_t* __restrict in, float* __restrict out,
                                                      std::size_t n) {
  typedef std::uint8_t Sixteen __attribute__((vector_size(16)));
  typedef std::int32_t Ints __attribute__((vector_size(32)));
  std::size_t i = 0;
  for (; i + 16 <= n; i += 8) {  // reads 16 bytes
    Sixteen v;
    std::memcpy(&v, in + i, sizeof v);
    // Each byte into the low byte of a 32-bit lane (a constant shuffle the
    // compiler makes one widening instruction), then to floats.
    const Sixteen zero = {};
    const auto spread = __builtin_shufflevector(v, zero, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16,
                                                4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7, 16, 16, 16);
    Ints ints;
    std::memcpy(&ints, &spread, sizeof ints);
    store(out + i, __builtin_convertvector(ints, Lanes));
  }
  for (; i < n; ++i) out[i] = in[i];
}
TWO_FORMS(widen, (const std::uint8_t* __restrict in, float* __restrict out, std::size_t n), (in, out, n))

// The taps of a pass along `in`: row t starts step * t values on. 64
// outputs at a time are summed in registers over all the taps, each tap's
// weight taken once for the 64, each output adding its taps one after the
// other in order from 0 (0 + k v is k v bit for bit: k and v are not
// negative); the rest as sum_taps makes it.
__attribute__((always_inline)) inline void convolve_body(float* __restrict out, const float* __restrict in,
                                                         const float* __restrict kernel, std::size_t taps,
                                                         std::size_t step, std::size_t n) {
  std::size_t j = 0;
  for (; j + 64 <= n; j += 64) {
    // Eight named sums, which the compiler keeps in registers.
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {}, s6 = {}, s7 = {};
    const float* from = in + j;
    for (std::size_t t = 0; t < taps; ++t, from += step) {
      const float k = kernel[t];
      const Lanes kk = {k, k, k, k, k, k, k, k};
      s0 = s0 + kk * LOAD_LANES(from);
      s1 = s1 + kk * LOAD_LANES(from + 8);
      s2 = s2 + kk * LOAD_LANES(from + 16);
      s3 = s3 + kk * LOAD_LANES(from + 24);
      s4 = s4 + kk * LOAD_LANES(from + 32);
      s5 = s5 + kk * LOAD_LANES(from + 40);
      s6 = s6 + kk * LOAD_LANES(from + 48);
      s7 = s7 + kk * LOAD_LANES(from + 56);
    }
    store(out + j, s0);
    store(out + j + 8, s1);
    store(out + j + 16, s2);
    store(out + j + 24, s3);
    store(out + j + 32, s4);
    store(out + j + 40, s5);
    store(out + j + 48, s6);
    store(out + j + 56, s7);
  }
  if (j < n) sum_taps(out + j, kernel, taps, n - j, [&](std::size_t t) { return in + j + step * t; });
}
TWO_FORMS(convolve,
          (float* __restrict out, const float* __restrict in, const float* __restrict kernel, std::size_t taps,
           std::size_t step, std::size_t n),
          (out, in, kernel, taps, step, n))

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
    slots_ = std::min<std::size_t>(radius_ * 2 + BLOCK, h);
    ring_.resize(slots_ * w * 3);
    block_.resize(BLOCK * std::size_t{w} * 3);
  }

  // Blurs beside `first`, an image of the same size blurred the same way one
  // row ahead of this one: where `same` marks a row of this image equal to
  // that row of the first, its horizontal pass is the first's (the same sums
  // of the same values).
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

  // Makes the vertical pass only of the rows `asked` marks (the rows the
  // caller asks for): it is made for several rows at once.
  void asks(const std::vector<std::uint8_t>* asked) { asked_ = asked; }

  // The rows above and below that the vertical pass reaches (0 without blur).
  std::size_t radius() const { return blur_ ? radius_ : 0; }

  // Row `y` (rows asked for in increasing order), valid until the next call.
  const float* row(std::uint32_t y) {
    if (!blur_) {
      rgb_row(image_, y, rgb_);
      std::copy(rgb_.begin(), rgb_.end(), out_.begin());
      return out_.data();
    }
    if (y < block_start_ || y >= block_start_ + block_count_) make_block(y);
    return block_row(y);
  }

 private:
  // Output rows made at once by the vertical pass.
  static constexpr std::size_t BLOCK = 8;

  const float* block_row(std::uint32_t y) const {
    return &block_[(y - block_start_) * std::size_t{image_.width} * 3];
  }

  // The vertical pass of the rows asked for from `y` on, up to BLOCK of
  // them, after the horizontal pass of the rows it reaches. An image blurred
  // beside a first one makes its blocks where the first makes its own, as
  // both are asked for the same rows.
  void make_block(std::uint32_t y) {
    const std::uint32_t h = image_.height;
    const std::size_t row_size = std::size_t{image_.width} * 3;
    const auto ri = static_cast<std::int64_t>(radius_);
    const std::size_t count = std::min<std::size_t>(BLOCK, h - y);
    const std::int64_t last = std::min<std::int64_t>(std::int64_t{y} + static_cast<std::int64_t>(count) - 1 + ri, h - 1);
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
    // The vertical pass adds whole rows, so it reads memory in order.
    rows_.clear();
    for (std::int64_t i = -ri; i < static_cast<std::int64_t>(count) + ri; ++i) {
      const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t{y} + i, 0, h - 1);
      rows_.push_back(&ring_[(static_cast<std::size_t>(sy) % slots_) * row_size]);
    }
    outs_.assign(count, nullptr);
    for (std::size_t b = 0; b < count; ++b) {
      const auto at = static_cast<std::uint32_t>(y + b);
      // A row not asked for is not made.
      if (asked_ && !(*asked_)[at]) continue;
      outs_[b] = &block_[b * row_size];
    }
    add_rows(outs_.data(), rows_.data(), count, kernel_.data(), kernel_.size(), row_size);
    block_start_ = y;
    block_count_ = static_cast<std::uint32_t>(count);
  }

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
    widen(rgb, values_.data() + r * 3, std::size_t{w} * 3);
    convolve(into, values_.data(), kernel_.data(), kernel_.size(), 3, std::size_t{w} * 3);
  }

  const DecodedImage& image_;
  const BlurredRows* first_ = nullptr;
  const std::vector<std::uint8_t>* same_ = nullptr;
  const std::vector<std::uint8_t>* wanted_ = nullptr;
  bool blur_ = false;
  std::size_t radius_ = 0, slots_ = 1;
  const std::vector<std::uint8_t>* asked_ = nullptr;
  std::vector<float> kernel_, ring_, values_, out_, block_;
  std::vector<const float*> rows_;
  std::vector<float*> outs_;
  std::uint32_t block_start_ = 0, block_count_ = 0;
  std::vector<std::uint8_t> rgb_;
  std::int64_t made_ = 0;
};

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef double D4 __attribute__((vector_size(32)));
typedef std::int64_t L4 __attribute__((vector_size(32)));

typedef std::int32_t ILanes __attribute__((vector_size(32)));
typedef std::uint32_t ULanes __attribute__((vector_size(32)));

// table[index[k] % 8] in each lane k: one permute instruction where the
// compiler has a builtin for it; clang (the fuzz build and the syntax check)
// takes the lanes one at a time. A statement expression, as LOAD_LANES.
#if defined(__clang__)
#define PERMUTE(table, index)                                        \
  ({                                                                 \
    const auto table_ = (table);                                     \
    const auto index_ = (index);                                     \
    auto out_ = table_;                                              \
    for (int k_ = 0; k_ < 8; ++k_) out_[k_] = table_[index_[k_] & 7]; \
    out_;                                                            \
  })
#else
#define PERMUTE(table, index) __builtin_shuffle((table), (index))
#endif

// What cube_root takes from the exponent e of t = m 2^e (m in [0.5, 1)),
// for e from -6 to 1 (t from 2^-7 below 2), at entry e + 6: the factor
// 2^((e % 3) / 3), as doubles in 32-bit halves (entries 0 to 3, then 4 to
// 7), and e / 3 as an exponent's bits (both taken toward zero, as C does).
constexpr double ROOT_FACTORS[8] = {1.0,
                                    1.0 / 1.5874010519681994748,
                                    1.0 / 1.2599210498948731648,
                                    1.0,
                                    1.0 / 1.5874010519681994748,
                                    1.0 / 1.2599210498948731648,
                                    1.0,
                                    1.2599210498948731648};
constexpr std::uint32_t root_exponent_bits(int e) { return static_cast<std::uint32_t>(e / 3) << 23; }
const ULanes ROOT_EXPONENTS = {root_exponent_bits(-6), root_exponent_bits(-5), root_exponent_bits(-4),
                               root_exponent_bits(-3), root_exponent_bits(-2), root_exponent_bits(-1),
                               root_exponent_bits(0),  root_exponent_bits(1)};

// CIELAB's f of `n` values in place: the cube root where t > 0.008856, else
// 7.787 t + 16 / 116; eight at a time, each lane the steps of cube_root
// (its double-precision steps four at a time).
__attribute__((always_inline)) inline void lab_f_body(float* __restrict t, std::size_t n) {
  ILanes factor_low, factor_high;
  std::memcpy(&factor_low, ROOT_FACTORS, sizeof factor_low);
  std::memcpy(&factor_high, ROOT_FACTORS + 4, sizeof factor_high);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const Lanes v = LOAD_LANES(t + i);
    const ULanes bits = (ULanes)v;
    // Lanes whose t is out of 2^-7 to 2 take an entry they do not use.
    const ILanes entry = ((ILanes)((bits >> 23) & 0xFFu) - 126 + 6) & 7;
    const Lanes m = (Lanes)((bits & 0x807FFFFFu) | 0x3F000000u);
    const F4 m_half[2] = {__builtin_shufflevector(m, m, 0, 1, 2, 3), __builtin_shufflevector(m, m, 4, 5, 6, 7)};
    F4 u_half[2];
    D4 md[2], factor[2];
    for (int half = 0; half < 2; ++half) {
      // The factor's two halves for each of the four lanes.
      const ILanes lane = half == 0 ? ILanes{0, 0, 1, 1, 2, 2, 3, 3} : ILanes{4, 4, 5, 5, 6, 6, 7, 7};
      const ILanes at = PERMUTE(entry, lane);
      const ILanes pick = ((at & 3) << 1) | ILanes{0, 1, 0, 1, 0, 1, 0, 1};
      const ILanes chosen = (at & 4) != 0 ? PERMUTE(factor_high, pick) : PERMUTE(factor_low, pick);
      factor[half] = (D4)chosen;
      md[half] = __builtin_convertvector(m_half[half], D4);
      u_half[half] = __builtin_convertvector(
          0.492659620528969547 + (0.697570460207922770 - 0.191502161678719066 * md[half]) * md[half], F4);
    }
    const Lanes u = __builtin_shufflevector(u_half[0], u_half[1], 0, 1, 2, 3, 4, 5, 6, 7);
    const Lanes u3 = u * u * u;
    const F4 u3_half[2] = {__builtin_shufflevector(u3, u3, 0, 1, 2, 3), __builtin_shufflevector(u3, u3, 4, 5, 6, 7)};
    F4 y_half[2];
    for (int half = 0; half < 2; ++half) {
      const D4 ud = __builtin_convertvector(u_half[half], D4), u3d = __builtin_convertvector(u3_half[half], D4);
      y_half[half] =
          __builtin_convertvector(ud * (u3d + 2.0 * md[half]) / (2.0 * u3d + md[half]) * factor[half], F4);
    }
    const Lanes y = __builtin_shufflevector(y_half[0], y_half[1], 0, 1, 2, 3, 4, 5, 6, 7);
    const Lanes root = (Lanes)((ULanes)y + PERMUTE(ROOT_EXPONENTS, (ULanes)entry));
    Lanes out = v > 0.008856f ? root : 7.787f * v + 0.13793103f;
    // From 2 on the written-out root does not hold: the library's there.
    const ILanes past = v >= 2.0f;
    bool any = false;
    for (int k = 0; k < 8; ++k) any |= past[k] != 0;
    if (any)
      for (int k = 0; k < 8; ++k)
        if (past[k]) out[k] = std::cbrt(v[k]);
    store(t + i, out);
  }
  for (; i < n; ++i) t[i] = t[i] > 0.008856f ? cube_root_of(t[i]) : 7.787f * t[i] + 0.13793103f;
}
TWO_FORMS(lab_f, (float* __restrict t, std::size_t n), (t, n))

// values[i] /= by, for i below n.
__attribute__((always_inline)) inline void divide_body(float* __restrict values, std::size_t n, float by) {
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
TWO_FORMS(divide, (float* __restrict values, std::size_t n, float by), (values, n, by))

// What the conversion of a row holds between its steps: each buffer holds
// three planes of one value a pixel (R, G, B or X, Y, Z) one after another.
struct LabScratch {
  std::vector<float> raw, c, base, linear;
};

__attribute__((always_inline)) inline void srgb_parts_body(const float* __restrict v, float* __restrict c,
                                                           float* __restrict base, float* __restrict small,
                                                           std::size_t n) {
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const Lanes x = LOAD_LANES(v + j) / 255.0f;
    store(c + j, x);
    store(base + j, (x + 0.055f) / 1.055f);
    store(small + j, x / 12.92f);
  }
  for (; j < n; ++j) {
    c[j] = v[j] / 255.0f;
    base[j] = (c[j] + 0.055f) / 1.055f;
    small[j] = c[j] / 12.92f;
  }
}
TWO_FORMS(srgb_parts,
          (const float* __restrict v, float* __restrict c, float* __restrict base, float* __restrict small,
           std::size_t n),
          (v, c, base, small, n))

// The C library's powf(x, 2.4f), four at a time, for x from 2^-4 below 2
// (the sRGB curve's bases are from 0.09 to 1): its own algorithm (log2 of x
// from a 16-entry table and a polynomial, times the power, 2 to that from a
// 32-entry table and a polynomial, all in double precision), with its
// tables and its fused multiply-adds where its build for processors with
// them has them. That build is the one the library picks on such a
// processor; power_lanes_hold checks that it is the library's here before
// these lanes are used.
alignas(32) constexpr double LOG2_TABLE[16][2] = {
    {0x1.661ec79f8f3bep+0, -0x1.efec65b963019p-2}, {0x1.571ed4aaf883dp+0, -0x1.b0b6832d4fca4p-2},
    {0x1.49539f0f010b0p+0, -0x1.7418b0a1fb77bp-2}, {0x1.3c995b0b80385p+0, -0x1.39de91a6dcf7bp-2},
    {0x1.30d190c8864a5p+0, -0x1.01d9bf3f2b631p-2}, {0x1.25e227b0b8ea0p+0, -0x1.97c1d1b3b7af0p-3},
    {0x1.1bb4a4a1a343fp+0, -0x1.2f9e393af3c9fp-3}, {0x1.12358f08ae5bap+0, -0x1.960cbbf788d5cp-4},
    {0x1.0953f419900a7p+0, -0x1.a6f9db6475fcep-5}, {0x1.0000000000000p+0, 0.0},
    {0x1.e608cfd9a47acp-1, 0x1.338ca9f24f53dp-4},  {0x1.ca4b31f026aa0p-1, 0x1.476a9543891bap-3},
    {0x1.b2036576afce6p-1, 0x1.e840b4ac4e4d2p-3},  {0x1.9c2d163a1aa2dp-1, 0x1.40645f0c6651cp-2},
    {0x1.886e6037841edp-1, 0x1.88e9c2c1b9ff8p-2},  {0x1.767dcf5534862p-1, 0x1.ce0a44eb17bccp-2}};
constexpr double LOG2_POLY[5] = {0x1.27616c9496e0bp-2, -0x1.71969a075c67ap-2, 0x1.ec70a6ca7baddp-2,
                                 -0x1.7154748bef6c8p-1, 0x1.71547652ab82bp+0};
// 2^(i / 32) with i / 32 taken out of its exponent.
alignas(32) constexpr std::uint64_t EXP2_TABLE[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
constexpr double EXP2_SHIFT = 0x1.8p+47;  // 1.5 * 2^52 / 32
constexpr double EXP2_POLY[3] = {0x1.c6af84b912394p-5, 0x1.ebfce50fac4f3p-3, 0x1.62e42ff0c52d6p-1};
constexpr float POWER_LOW = 0x1p-4f, POWER_HIGH = 2.0f;

// linear[i] = powf(x[i], 2.4f) where c[i] > 0.04045, for i below n, a
// multiple of 4: the lanes where x[i] is from POWER_LOW below POWER_HIGH,
// the library itself for any other x[i] taken (never the base of a value
// from 0 to 255). Only arrays cross into and out of this function, whose
// build differs from its callers'.
__attribute__((target("avx2,fma"))) void power_lanes(const float* c, const float* x, float* linear, std::size_t n) {
  const __m256d a0 = _mm256_set1_pd(LOG2_POLY[0]), a1 = _mm256_set1_pd(LOG2_POLY[1]);
  const __m256d a2 = _mm256_set1_pd(LOG2_POLY[2]), a3 = _mm256_set1_pd(LOG2_POLY[3]);
  const __m256d a4 = _mm256_set1_pd(LOG2_POLY[4]);
  const __m256d c0 = _mm256_set1_pd(EXP2_POLY[0]), c1 = _mm256_set1_pd(EXP2_POLY[1]);
  const __m256d c2 = _mm256_set1_pd(EXP2_POLY[2]);
  const __m256d one = _mm256_set1_pd(1.0), minus_one = _mm256_set1_pd(-1.0), shift = _mm256_set1_pd(EXP2_SHIFT);
  const __m256d power = _mm256_set1_pd(double(2.4f));
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    // x = 2^k z with z near 1, z / c - 1 small for the table's c of z's
    // leading mantissa bits.
    const __m128i ix = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i tmp = _mm_sub_epi32(ix, _mm_set1_epi32(0x3f330000));
    const __m128i entry = _mm_and_si128(_mm_srli_epi32(tmp, 19), _mm_set1_epi32(15));
    const __m128i top = _mm_and_si128(tmp, _mm_set1_epi32(static_cast<int>(0xff800000u)));
    const __m128i iz = _mm_sub_epi32(ix, top);
    const __m128i k = _mm_srai_epi32(top, 23);
    // The table's entries read one at a time: faster here than gathers.
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), entry);
    const __m256d pairs02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(LOG2_TABLE[at[0]])),
                                                 _mm_loadu_pd(LOG2_TABLE[at[2]]), 1);
    const __m256d pairs13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(LOG2_TABLE[at[1]])),
                                                 _mm_loadu_pd(LOG2_TABLE[at[3]]), 1);
    const __m256d invc = _mm256_unpacklo_pd(pairs02, pairs13);
    const __m256d logc = _mm256_unpackhi_pd(pairs02, pairs13);
    const __m256d z = _mm256_cvtps_pd(_mm_castsi128_ps(iz));
    // log2(x) = log1p(z / c - 1) / ln 2 + log2(c) + k
    const __m256d r = _mm256_fmadd_pd(z, invc, minus_one);
    const __m256d y0 = _mm256_add_pd(logc, _mm256_cvtepi32_pd(k));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_fmadd_pd(r, a0, a1);
    const __m256d p = _mm256_fmadd_pd(r, a2, a3);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    __m256d q = _mm256_fmadd_pd(r, a4, y0);
    q = _mm256_fmadd_pd(r2, p, q);
    y = _mm256_fmadd_pd(y, r4, q);
    __m256d ylogx = _mm256_mul_pd(power, y);
    // A product rounded on its own, as the library's is: never fused into
    // the sums that take it below.
    asm("" : "+x"(ylogx));
    // 2^ylogx = 2^(j / 32) 2^r, r within 1 / 64.
    __m256d kd = _mm256_add_pd(ylogx, shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    const __m256d rr = _mm256_sub_pd(ylogx, kd);
    const __m256i slot = _mm256_and_si256(ki, _mm256_set1_epi64x(31));
    alignas(32) std::uint64_t slots[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(slots), slot);
    __m256i t = _mm256_setr_epi64x(static_cast<long long>(EXP2_TABLE[slots[0]]), static_cast<long long>(EXP2_TABLE[slots[1]]),
                                   static_cast<long long>(EXP2_TABLE[slots[2]]), static_cast<long long>(EXP2_TABLE[slots[3]]));
    t = _mm256_add_epi64(t, _mm256_slli_epi64(ki, 47));
    const __m256d s = _mm256_castsi256_pd(t);
    const __m256d zz = _mm256_fmadd_pd(rr, c0, c1);
    const __m256d rr2 = _mm256_mul_pd(rr, rr);
    __m256d e = _mm256_fmadd_pd(rr, c2, one);
    e = _mm256_fmadd_pd(zz, rr2, e);
    e = _mm256_mul_pd(e, s);
    __m128 power_of_x = _mm256_cvtpd_ps(e);
    const __m128 x4 = _mm_castsi128_ps(ix);
    const __m128 taken = _mm_cmp_ps(_mm_loadu_ps(c + i), _mm_set1_ps(0.04045f), _CMP_GT_OQ);
    const __m128 held = _mm_and_ps(_mm_cmp_ps(x4, _mm_set1_ps(POWER_LOW), _CMP_GE_OQ),
                                   _mm_cmp_ps(x4, _mm_set1_ps(POWER_HIGH), _CMP_LT_OQ));
    if (const int outside = _mm_movemask_ps(_mm_andnot_ps(held, taken))) {
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, power_of_x);
      for (int k = 0; k < 4; ++k)
        if (outside & (1 << k)) lanes[k] = std::pow(x[i + k], 2.4f);
      power_of_x = _mm_load_ps(lanes);
    }
    _mm_storeu_ps(linear + i, _mm_blendv_ps(_mm_loadu_ps(linear + i), power_of_x, taken));
  }
}

// Whether power_lanes gives the library's powf(x, 2.4f) here: the
// processor has what they need, and they agree with the library on a
// spread of values over their whole range (another library's power, or
// another build of it, would differ on some of them).
bool power_lanes_hold() {
  static const bool hold = [] {
    if (!vorn::cpu_has_avx2() || !vorn::cpu_has_fma()) return false;
    constexpr std::size_t SAMPLES = 1u << 14;
    std::uint32_t low, high;
    std::memcpy(&low, &POWER_LOW, sizeof low);
    std::memcpy(&high, &POWER_HIGH, sizeof high);
    std::vector<float> x(SAMPLES), got(SAMPLES);
    const std::uint32_t step = (high - low) / SAMPLES;
    for (std::size_t i = 0; i < SAMPLES; ++i) {
      // Evenly spread, each at another place in its step.
      const std::uint32_t bits = low + static_cast<std::uint32_t>(i) * step + static_cast<std::uint32_t>(i * 7919u) % step;
      std::memcpy(&x[i], &bits, sizeof bits);
    }
    const std::vector<float> taken(SAMPLES, 1.0f);
    power_lanes(taken.data(), x.data(), got.data(), SAMPLES);
    for (std::size_t i = 0; i < SAMPLES; ++i) {
      const float want = std::pow(x[i], 2.4f);
      if (std::memcmp(&want, &got[i], sizeof want) != 0) return false;
    }
    return true;
  }();
  return hold;
}

// The sRGB curve's power: linear[j] = powf(base[j], 2.4f) where c[j] >
// 0.04045, for j below n; other values are left as they are.
void srgb_power(const float* c, const float* base, float* linear, std::size_t n) {
  std::size_t j = 0;
  if (power_lanes_hold()) {
    j = n & ~std::size_t{3};
    power_lanes(c, base, linear, j);
  }
  for (; j < n; ++j)
    if (c[j] > 0.04045f) linear[j] = std::pow(base[j], 2.4f);
}

// The X, Y and Z planes (under D65, X and Z not yet relative to the white
// point) of the linear R, G and B planes of `pixels` pixels.
__attribute__((always_inline)) inline void xyz_planes_body(const float* __restrict lin, float* __restrict xyz,
                                                           std::size_t pixels) {
  const float* R = lin;
  const float* G = R + pixels;
  const float* B = G + pixels;
  float* X = xyz;
  float* Y = X + pixels;
  float* Z = Y + pixels;
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const Lanes r = LOAD_LANES(R + i), g = LOAD_LANES(G + i), b = LOAD_LANES(B + i);
    store(X + i, 0.4124f * r + 0.3576f * g + 0.1805f * b);
    store(Y + i, 0.2126f * r + 0.7152f * g + 0.0722f * b);
    store(Z + i, 0.0193f * r + 0.1192f * g + 0.9505f * b);
  }
  for (; i < pixels; ++i) {
    X[i] = 0.4124f * R[i] + 0.3576f * G[i] + 0.1805f * B[i];
    Y[i] = 0.2126f * R[i] + 0.7152f * G[i] + 0.0722f * B[i];
    Z[i] = 0.0193f * R[i] + 0.1192f * G[i] + 0.9505f * B[i];
  }
}
TWO_FORMS(xyz_planes, (const float* __restrict lin, float* __restrict xyz, std::size_t pixels), (lin, xyz, pixels))

// The L*, a* and b* planes from the planes of f(X), f(Y) and f(Z).
__attribute__((always_inline)) inline void lab_from_f_body(const float* __restrict f, float* __restrict lab,
                                                           std::size_t pixels) {
  const float* fx = f;
  const float* fy = fx + pixels;
  const float* fz = fy + pixels;
  float* L = lab;
  float* a = L + pixels;
  float* b = a + pixels;
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const Lanes x = LOAD_LANES(fx + i), y = LOAD_LANES(fy + i), z = LOAD_LANES(fz + i);
    store(L + i, 116.0f * y - 16.0f);
    store(a + i, 500.0f * (x - y));
    store(b + i, 200.0f * (y - z));
  }
  for (; i < pixels; ++i) {
    L[i] = 116.0f * fy[i] - 16.0f;
    a[i] = 500.0f * (fx[i] - fy[i]);
    b[i] = 200.0f * (fy[i] - fz[i]);
  }
}
TWO_FORMS(lab_from_f, (const float* __restrict f, float* __restrict lab, std::size_t pixels), (f, lab, pixels))

// The R, G and B planes of `pixels` pixels of three floats, one after
// another in `planes`: eight pixels at a time.
__attribute__((always_inline)) inline void planes_of_body(const float* __restrict rgb,
                                                          float* __restrict planes, std::size_t pixels) {
  float* R = planes;
  float* G = R + pixels;
  float* B = G + pixels;
  std::size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const Lanes a = LOAD_LANES(rgb + 3 * i), b = LOAD_LANES(rgb + 3 * i + 8), c = LOAD_LANES(rgb + 3 * i + 16);
    const Lanes r = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c, 0, 1, 2, 3,
                                            4, 5, 10, 13);
    const Lanes g = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c, 0, 1, 2, 3,
                                            4, 8, 11, 14);
    const Lanes bl = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c, 0, 1, 2, 3,
                                             4, 9, 12, 15);
    store(R + i, r);
    store(G + i, g);
    store(B + i, bl);
  }
  for (; i < pixels; ++i) {
    R[i] = rgb[3 * i];
    G[i] = rgb[3 * i + 1];
    B[i] = rgb[3 * i + 2];
  }
}
TWO_FORMS(planes_of, (const float* __restrict rgb, float* __restrict planes, std::size_t pixels), (rgb, planes, pixels))

// CIELAB of `pixels` RGB pixels (floats from 0 to 255, three a pixel): the
// sRGB curve, XYZ under D65, then f; each value as the per-pixel formulas
// make it. `lab` receives the planes of L*, a* and b*, one after another.
void lab_planes(const float* rgb, float* lab, std::size_t pixels, LabScratch& s) {
  const std::size_t n = pixels * 3;
  s.raw.resize(n);
  s.c.resize(n);
  s.base.resize(n);
  s.linear.resize(n);
  float* raw = s.raw.data();
  planes_of(rgb, raw, pixels);
  srgb_parts(raw, s.c.data(), s.base.data(), s.linear.data(), n);
  srgb_power(s.c.data(), s.base.data(), s.linear.data(), n);
  float* xyz = raw;  // the values are no longer needed
  xyz_planes(s.linear.data(), xyz, pixels);
  // X and Z relative to the white point.
  divide(xyz, pixels, 0.95047f);
  divide(xyz + 2 * pixels, pixels, 1.08883f);
  lab_f(xyz, n);
  lab_from_f(xyz, lab, pixels);
}

// The squared delta E of `pixels` pixels from two images' L*, a* and b*
// planes: dL*^2 + da*^2 + db*^2, added in that order.
__attribute__((always_inline)) inline void delta_e_squares_body(const float* __restrict first,
                                                                const float* __restrict second,
                                                                float* __restrict out, std::size_t pixels) {
  std::size_t i = 0;
  const std::size_t a = pixels, b = 2 * pixels;
  for (; i + 8 <= pixels; i += 8) {
    const Lanes dl = LOAD_LANES(first + i) - LOAD_LANES(second + i);
    const Lanes da = LOAD_LANES(first + a + i) - LOAD_LANES(second + a + i);
    const Lanes db = LOAD_LANES(first + b + i) - LOAD_LANES(second + b + i);
    store(out + i, dl * dl + da * da + db * db);
  }
  for (; i < pixels; ++i) {
    const float dl = first[i] - second[i], da = first[a + i] - second[a + i], db = first[b + i] - second[b + i];
    out[i] = dl * dl + da * da + db * db;
  }
}
TWO_FORMS(delta_e_squares,
          (const float* __restrict first, const float* __restrict second, float* __restrict out, std::size_t pixels),
          (first, second, out, pixels))

// out[i] = the square root of squares[i], for i below n, four at a time
// (the root is correctly rounded however many are taken at once).
void roots(const float* __restrict squares, float* __restrict out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_sqrt_ps(_mm_loadu_ps(squares + i)));
  for (; i < n; ++i) out[i] = std::sqrt(squares[i]);
}

// How many of `pixels` 8-bit RGB pixels of `a` and `b` differ by more than
// 32 in some channel: 16 pixels at a time, a bit a byte, the bits of a
// pixel's three bytes then gathered onto its first.
std::size_t far_pixels(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels) {
  std::size_t count = 0, x = 0;
  const __m128i limit = _mm_set1_epi8(32), zero = _mm_setzero_si128();
  constexpr std::uint64_t FIRSTS = 0x249249249249ull;  // bits 0, 3, ..., 45
  for (; x + 16 <= pixels; x += 16) {
    std::uint64_t bits = 0;
    for (int v = 0; v < 3; ++v) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 3 * x + 16 * v));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 3 * x + 16 * v));
      const __m128i apart = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
      const __m128i near = _mm_cmpeq_epi8(_mm_subs_epu8(apart, limit), zero);
      bits |= std::uint64_t(~_mm_movemask_epi8(near) & 0xFFFF) << (16 * v);
    }
    count += static_cast<std::size_t>(__builtin_popcountll((bits | bits >> 1 | bits >> 2) & FIRSTS));
  }
  for (; x < pixels; ++x) {
    int most = 0;
    for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(a[3 * x + k]) - int(b[3 * x + k])));
    count += most > 32;
  }
  return count;
}

// How many of `pixels` pixels (three floats each) differ between `a` and
// `b` in their bits, counted 16 pixels at a time: all of them, or a count
// past `enough` once there is one.
std::size_t differing_pixels(const float* a, const float* b, std::size_t pixels, std::size_t enough) {
  std::size_t count = 0, x = 0;
  constexpr std::uint64_t FIRSTS = 0x249249249249ull;  // bits 0, 3, ..., 45
  for (; x + 16 <= pixels && count <= enough; x += 16) {
    std::uint64_t same = 0;  // a bit a float
    for (int v = 0; v < 12; ++v) {
      const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 3 * x + 4 * v));
      const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 3 * x + 4 * v));
      same |= std::uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(va, vb)))) << (4 * v);
    }
    count += 16 - static_cast<std::size_t>(__builtin_popcountll(same & same >> 1 & same >> 2 & FIRSTS));
  }
  for (; x < pixels && count <= enough; ++x) count += std::memcmp(a + 3 * x, b + 3 * x, 3 * sizeof(float)) != 0;
  return count;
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
  const std::size_t pixels = rgb.size() / 3;
  std::vector<float> planes(pixels * 3), lab(rgb.size());
  LabScratch scratch;
  lab_planes(rgb.data(), planes.data(), pixels, scratch);
  for (std::size_t i = 0; i < pixels; ++i)
    for (std::size_t c = 0; c < 3; ++c) lab[3 * i + c] = planes[c * pixels + i];
  return lab;
}

std::vector<float> lab_f_of(std::vector<float> values) {
  lab_f(values.data(), values.size());
  return values;
}

std::vector<float> srgb_power_of(std::vector<float> values) {
  const std::vector<float> taken(values.size(), 1.0f);  // every value past the curve's line
  srgb_power(taken.data(), values.data(), values.data(), values.size());
  return values;
}

namespace {

typedef std::uint8_t Bytes __attribute__((vector_size(32)));

// out[x] = the AND (erode) or OR of in[x] to in[x + k - 1], for x below n,
// 32 at a time. The bytes are 0 or 1.
__attribute__((always_inline)) inline void window_across_body(const std::uint8_t* __restrict in,
                                                              std::uint8_t* __restrict out, std::size_t n,
                                                              std::size_t k, bool erode) {
  std::size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    Bytes acc;
    std::memcpy(&acc, in + x, sizeof acc);
    for (std::size_t i = 1; i < k; ++i) {
      Bytes v;
      std::memcpy(&v, in + x + i, sizeof v);
      acc = erode ? (acc & v) : (acc | v);
    }
    std::memcpy(out + x, &acc, sizeof acc);
  }
  for (; x < n; ++x) {
    std::uint8_t acc = in[x];
    for (std::size_t i = 1; i < k; ++i) acc = erode ? (acc & in[x + i]) : (acc | in[x + i]);
    out[x] = acc;
  }
}
TWO_FORMS(window_across,
          (const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t n, std::size_t k, bool erode),
          (in, out, n, k, erode))

// out[x] = the AND (erode) or OR of rows[0][x] to rows[count - 1][x], for x
// below n, 32 at a time.
__attribute__((always_inline)) inline void window_down_body(const std::uint8_t* const* rows, std::size_t count,
                                                            std::uint8_t* __restrict out, std::size_t n,
                                                            bool erode) {
  std::size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    Bytes acc;
    std::memcpy(&acc, rows[0] + x, sizeof acc);
    for (std::size_t i = 1; i < count; ++i) {
      Bytes v;
      std::memcpy(&v, rows[i] + x, sizeof v);
      acc = erode ? (acc & v) : (acc | v);
    }
    std::memcpy(out + x, &acc, sizeof acc);
  }
  for (; x < n; ++x) {
    std::uint8_t acc = rows[0][x];
    for (std::size_t i = 1; i < count; ++i) acc = erode ? (acc & rows[i][x]) : (acc | rows[i][x]);
    out[x] = acc;
  }
}
TWO_FORMS(window_down,
          (const std::uint8_t* const* rows, std::size_t count, std::uint8_t* __restrict out, std::size_t n, bool erode),
          (rows, count, out, n, erode))

// morph for a window of at most SHORT_WINDOW: the AND or OR of the window's
// bytes straight, a few operations a pixel for 32 pixels.
constexpr std::int64_t SHORT_WINDOW = 64;

std::vector<std::uint8_t> morph_short(const std::vector<std::uint8_t>& mask, std::uint32_t width,
                                      std::uint32_t height, std::int64_t k, bool erode) {
  const std::int64_t back = k / 2;
  const std::size_t w = width, uk = static_cast<std::size_t>(k), ub = static_cast<std::size_t>(back);
  std::vector<std::uint8_t> mid, out;
  large_pages::sized(mid, mask.size());
  large_pages::sized(out, mask.size());
  // Across: each row between zeros (the outside), so that pixel x's window
  // is padded[x] to padded[x + k - 1].
  std::vector<std::uint8_t> padded(w + uk, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    vorn::interrupt::poll();
    const std::uint8_t* in = &mask[y * w];
    for (std::size_t x = 0; x < w; ++x) padded[ub + x] = in[x] != 0;
    window_across(padded.data(), &mid[y * w], w, uk, erode);
  }
  // Down: rows outside the image count as 0, so an erosion whose window
  // leaves the image clears the row and a dilation takes the rows inside.
  std::vector<const std::uint8_t*> rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::int64_t a = std::int64_t{y} - back, b = a + k - 1;
    std::uint8_t* into = &out[y * w];
    if (erode && (a < 0 || b > std::int64_t{height} - 1)) continue;  // stays 0
    rows.clear();
    for (std::int64_t r = std::max<std::int64_t>(a, 0); r <= std::min<std::int64_t>(b, height - 1); ++r)
      rows.push_back(&mid[static_cast<std::size_t>(r) * w]);
    window_down(rows.data(), rows.size(), into, w, erode);
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> morph(const std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height,
                                std::size_t side, bool erode) {
  if (width == 0 || height == 0) return {};
  // A window wider than the image holds an outside pixel everywhere: that
  // side plus one behaves as any larger one.
  const auto k = static_cast<std::int64_t>(std::min<std::size_t>(side, std::size_t{std::max(width, height)} + 1));
  if (k >= 1 && k <= SHORT_WINDOW) return morph_short(mask, width, height, k, erode);
  const std::int64_t back = k / 2;
  // Two separable passes with running window counts: linear whatever the
  // window's size. Across: prefix sums, one row at a time.
  auto window = [&](std::int64_t i, std::int64_t length, auto&& count) -> std::uint8_t {
    const std::int64_t a = std::max<std::int64_t>(i - back, 0), b = std::min<std::int64_t>(i - back + k - 1, length - 1);
    const std::int64_t ones = b >= a ? count(a, b) : 0;
    return erode ? (ones == k) : (ones > 0);
  };
  std::vector<std::uint8_t> mid, out;
  large_pages::sized(mid, mask.size());
  large_pages::sized(out, mask.size());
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
  large_pages::sized(report.delta_e, n);
  double sum = 0;
  std::vector<std::uint8_t> mask;
  large_pages::sized(mask, n);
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
  blurred_a.asks(&compared);
  blurred_b.asks(&compared);
  // With a threshold below 0, a pixel of delta E 0 counts as changed too.
  const bool zero_changes = 0.0f > settings.threshold;
  std::vector<float> gathered_a, gathered_b, lab_a, lab_b, squares;
  std::vector<std::uint32_t> at;
  LabScratch scratch;
  // Both images' CIELAB planes of `pixels` pixels, and their squared delta E.
  auto convert = [&](const float* from_a, const float* from_b, std::size_t pixels) {
    lab_a.resize(pixels * 3);
    lab_b.resize(pixels * 3);
    squares.resize(pixels);
    lab_planes(from_a, lab_a.data(), pixels, scratch);
    lab_planes(from_b, lab_b.data(), pixels, scratch);
    delta_e_squares(lab_a.data(), lab_b.data(), squares.data(), pixels);
  };
  // The delta E of pixel i from the squared one at k.
  auto compare = [&](std::size_t i, std::size_t k) {
    const float d = std::sqrt(squares[k]);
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
    // Counted only until most differ: then the row is converted whole.
    const std::size_t differing = differing_pixels(row_a, row_b, w, w / 2);
    if (differing > w / 2) {
      // Most pixels differ: both rows converted whole (an equal pixel's
      // delta E comes out 0 all the same).
      convert(row_a, row_b, w);
      // compare for every pixel of the row, the sum kept in order.
      float* deltas = report.delta_e.data() + row_start;
      std::uint8_t* marks = mask.data() + row_start;
      roots(squares.data(), deltas, w);
      double row_sum = sum;
      float most = report.max_delta_e;
      std::size_t over = 0;
      for (std::uint32_t x = 0; x < w; ++x) {
        const float d = deltas[x];
        row_sum += d;
        most = std::max(most, d);
        const bool changes = d > settings.threshold;
        marks[x] = changes;
        over += changes;
      }
      sum = row_sum;
      report.max_delta_e = most;
      changed += over;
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
      convert(gathered_a.data(), gathered_b.data(), at.size());
      for (std::size_t k = 0; k < at.size(); ++k) compare(row_start + at[k], k);
    }
    if (same[y]) continue;  // no pixel differs by more than 32
    const std::uint8_t* pa = rgb_view(first, y, ra);
    const std::uint8_t* pb = rgb_view(second, y, rb);
    naive += far_pixels(pa, pb, w);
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
    if (!mask[start]) {
      // The next changed pixel of the row, found by the C library.
      const std::size_t row_end = (start / w + 1) * w;
      const void* next = std::memchr(&mask[start], 1, row_end - start);
      start = next ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - mask.data()) : row_end - 1;
      if (!next) continue;
    }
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

// heat_pixel of `count` values, eight at a time: the same operations lane
// by lane (t is within 0 and 4, so its truncation is its floor), each
// segment's two stops taken from a table by the segment.
__attribute__((always_inline)) inline void heat_pixels_body(const float* delta, std::size_t count,
                                                            float scale, std::uint8_t* out) {
  Lanes low[3], high[3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 8; ++k) {
      low[c][k] = HEAT_STOPS[std::min(k, 3)][c];
      high[c][k] = HEAT_STOPS[std::min(k, 3) + 1][c];
    }
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const Lanes d = LOAD_LANES(delta + i);
    const ILanes nan = d != d;
    bool any = false;
    for (int k = 0; k < 8; ++k) any |= nan[k] != 0;
    if (any) {
      for (std::size_t k = i; k < i + 8; ++k) heat_pixel(delta[k], scale, out + k * 3);
      continue;
    }
    const Lanes zero = {}, one = zero + 1.0f;
    Lanes t = d / scale;
    t = t < 0.0f ? zero : t;
    t = 1.0f < t ? one : t;
    t = t * 4.0f;
    ILanes s = __builtin_convertvector(t, ILanes);
    s = s > 3 ? ILanes{3, 3, 3, 3, 3, 3, 3, 3} : s;
    const Lanes u = t - __builtin_convertvector(s, Lanes);
    const Lanes v = 1 - u;
    ILanes byte[3];
    for (int c = 0; c < 3; ++c) {
      Lanes x = PERMUTE(low[c], s) * v + PERMUTE(high[c], s) * u;
      x = x < 0.0f ? zero : x;
      x = 255.0f < x ? zero + 255.0f : x;
      byte[c] = __builtin_convertvector(x, ILanes);
    }
    // The low bytes of the three channels' lanes, interleaved.
    Bytes r, g, b;
    std::memcpy(&r, &byte[0], sizeof r);
    std::memcpy(&g, &byte[1], sizeof g);
    std::memcpy(&b, &byte[2], sizeof b);
    typedef std::uint8_t Sixteen __attribute__((vector_size(16)));
    const Sixteen rg = __builtin_shufflevector(r, g, 0, 32, 4, 36, 8, 40, 12, 44, 16, 48, 20, 52, 24, 56, 28, 60);
    const Sixteen b16 = __builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28, 0, 0, 0, 0, 0, 0, 0, 0);
    const Bytes rgb = __builtin_shufflevector(rg, b16, 0, 1, 16, 2, 3, 17, 4, 5, 18, 6, 7, 19, 8, 9, 20, 10, 11, 21,
                                              12, 13, 22, 14, 15, 23, 0, 0, 0, 0, 0, 0, 0, 0);
    std::memcpy(out + i * 3, &rgb, 24);
  }
  for (; i < count; ++i) heat_pixel(delta[i], scale, out + i * 3);
}
TWO_FORMS(heat_pixels,
          (const float* delta, std::size_t count, float scale, std::uint8_t* out),
          (delta, count, scale, out))
#undef TWO_FORMS  // (the file is built with others in one unit)

}  // namespace

DecodedImage DiffReport::heatmap() const {
  DecodedImage out = DecodedImage::blank(width, height, PixelLayout::Rgb8);
  const float scale = std::max(max_delta_e, 1.0f);
  heat_pixels(delta_e.data(), std::min(delta_e.size(), out.pixel_count()), scale, out.pixels.data());
  return out;
}

vorn::Result<DecodedImage, DiffError> DiffReport::highlight(const DecodedImage& image) const {
  if (image.width < width || image.height < height) {
    return vorn::err(DiffError{width, height, image.width, image.height});
  }
  DecodedImage out = pixels::to_rgb(image);
  if (image.width != width || image.height != height) {  // its top-left part
    DecodedImage part = DecodedImage::blank(width, height, PixelLayout::Rgb8);
    const std::size_t row = std::size_t{width} * 3;
    for (std::uint32_t y = 0; y < height; ++y)
      std::memcpy(part.pixels.data() + y * row, out.pixels.data() + std::size_t{y} * image.width * 3, row);
    out = std::move(part);
  }
  // The boxes as the rows where they start and end: a row's boxes mark
  // `edges` +1 at their first column and -1 past their last, so a running sum
  // along the row counts the boxes over each pixel, whatever their number.
  struct Edge {
    std::uint32_t row, x0, x1;
    int step;
  };
  std::vector<Edge> edges_by_row;
  edges_by_row.reserve(regions.size() * 2);
  for (const Region& r : regions) {
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{r.x} + r.width, width);
    const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{r.y} + r.height, height);
    if (r.x >= x1 || r.y >= y1) continue;
    edges_by_row.push_back({r.y, r.x, static_cast<std::uint32_t>(x1), 1});
    edges_by_row.push_back({static_cast<std::uint32_t>(y1), r.x, static_cast<std::uint32_t>(x1), -1});
  }
  std::stable_sort(edges_by_row.begin(), edges_by_row.end(),
                   [](const Edge& a, const Edge& b) { return a.row < b.row; });
  std::vector<std::int64_t> edges(std::size_t{width} + 1, 0);
  std::size_t next = 0;
  std::int64_t open = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (; next < edges_by_row.size() && edges_by_row[next].row == y; ++next) {
      const Edge& e = edges_by_row[next];
      edges[e.x0] += e.step;
      edges[e.x1] -= e.step;
      open += e.step;
    }
    std::uint8_t* p = &out.pixels[std::size_t{y} * width * 3];
    std::int64_t over = 0;
    for (std::uint32_t x = 0; x < width; ++x, p += 3) {
      if (open) over += edges[x];
      if (over > 0) continue;
      for (int c = 0; c < 3; ++c) p[c] = channel(p[c] * 0.35f);
    }
  }
  return out;
}

}  // namespace vorn_art::imagediff
