#include "vorn_art/imagediff.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vorn/interrupt.h"

namespace vorn_art::imagediff {
namespace {

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

std::size_t kernel_radius(float sigma, std::uint32_t w, std::uint32_t h) {
  const double r = std::ceil(3.0 * double(sigma));
  return static_cast<std::size_t>(std::min<double>(r, std::max<std::uint32_t>({w, h, 1})));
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

  // Row `y` (0, 1, 2 ... in order), valid until the next call.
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
    while (made_ <= last) across(static_cast<std::uint32_t>(made_++));
    // The vertical pass adds whole rows, so it reads memory in order.
    std::fill(out_.begin(), out_.end(), 0.0f);
    for (std::int64_t i = -ri; i <= ri; ++i) {
      const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t{y} + i, 0, h - 1);
      const float* in = &ring_[(static_cast<std::size_t>(sy) % slots_) * row_size];
      const float kw = kernel_[i + ri];
      for (std::size_t j = 0; j < row_size; ++j) out_[j] += kw * in[j];
    }
    return out_.data();
  }

 private:
  // The horizontal pass of row `y` into its slot of the ring.
  void across(std::uint32_t y) {
    const std::uint32_t w = image_.width;
    rgb_row(image_, y, rgb_);
    values_.assign(rgb_.begin(), rgb_.end());
    float* into = &ring_[(y % slots_) * std::size_t{w} * 3];
    const auto ri = static_cast<std::int64_t>(radius_);
    for (std::uint32_t x = 0; x < w; ++x) {
      float acc[3] = {0, 0, 0};
      for (std::int64_t i = -ri; i <= ri; ++i) {
        const std::int64_t sx = std::clamp<std::int64_t>(std::int64_t{x} + i, 0, w - 1);
        const float* p = &values_[static_cast<std::size_t>(sx) * 3];
        const float kw = kernel_[i + ri];
        acc[0] += kw * p[0];
        acc[1] += kw * p[1];
        acc[2] += kw * p[2];
      }
      std::copy(acc, acc + 3, into + std::size_t{x} * 3);
    }
  }

  const DecodedImage& image_;
  bool blur_ = false;
  std::size_t radius_ = 0, slots_ = 1;
  std::vector<float> kernel_, ring_, values_, out_;
  std::vector<std::uint8_t> rgb_;
  std::int64_t made_ = 0;
};

// CIELAB of `count` RGB floats (0..255), 3 a pixel.
void lab_of(const float* rgb, float* lab, std::size_t count) {
  auto linear = [](float v) {
    const float c = v / 255.0f;
    return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
  };
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; };
  for (std::size_t i = 0; i + 2 < count; i += 3) {
    const float R = linear(rgb[i]), G = linear(rgb[i + 1]), B = linear(rgb[i + 2]);
    const float X = (0.4124f * R + 0.3576f * G + 0.1805f * B) / 0.95047f;
    const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
    const float Z = (0.0193f * R + 0.1192f * G + 0.9505f * B) / 1.08883f;
    const float fx = f(X), fy = f(Y), fz = f(Z);
    lab[i] = 116.0f * fy - 16.0f;
    lab[i + 1] = 500.0f * (fx - fy);
    lab[i + 2] = 200.0f * (fy - fz);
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
  lab_of(rgb.data(), lab.data(), rgb.size());
  return lab;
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
  BlurredRows blurred_a(first, settings.blur), blurred_b(second, settings.blur);
  std::vector<float> lab_a(std::size_t{w} * 3), lab_b(std::size_t{w} * 3);
  std::vector<std::uint8_t> ra, rb;
  for (std::uint32_t y = 0; y < h; ++y) {
    vorn::interrupt::poll();
    lab_of(blurred_a.row(y), lab_a.data(), lab_a.size());
    lab_of(blurred_b.row(y), lab_b.data(), lab_b.size());
    rgb_row(first, y, ra);
    rgb_row(second, y, rb);
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t c = std::size_t{x} * 3, i = std::size_t{y} * w + x;
      const float dl = lab_a[c] - lab_b[c], da = lab_a[c + 1] - lab_b[c + 1], db = lab_a[c + 2] - lab_b[c + 2];
      const float d = std::sqrt(dl * dl + da * da + db * db);
      report.delta_e[i] = d;
      sum += d;
      report.max_delta_e = std::max(report.max_delta_e, d);
      if (d > settings.threshold) {
        mask[i] = 1;
        ++changed;
      }
      int most = 0;
      for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(ra[c + k]) - int(rb[c + k])));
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

DecodedImage DiffReport::heatmap() const {
  static constexpr float stops[5][3] = {{13, 8, 66}, {86, 15, 129}, {170, 38, 118}, {238, 90, 70}, {252, 205, 60}};
  DecodedImage out = DecodedImage::blank(width, height, PixelLayout::Rgb8);
  const float scale = std::max(max_delta_e, 1.0f);
  for (std::size_t i = 0; i < delta_e.size() && i < out.pixel_count(); ++i) {
    const float t = std::clamp(delta_e[i] / scale, 0.0f, 1.0f) * 4.0f;
    const int s = std::min(static_cast<int>(std::floor(t)), 3);
    const float u = t - s;
    for (int c = 0; c < 3; ++c) out.pixels[i * 3 + c] = channel(stops[s][c] * (1 - u) + stops[s + 1][c] * u);
  }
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
