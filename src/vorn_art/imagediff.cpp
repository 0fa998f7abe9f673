#include "vorn_art/imagediff.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vorn_art::imagediff {
namespace {

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

std::size_t kernel_radius(float sigma, std::uint32_t w, std::uint32_t h) {
  const double r = std::ceil(3.0 * double(sigma));
  return static_cast<std::size_t>(std::min<double>(r, std::max<std::uint32_t>({w, h, 1})));
}

}  // namespace

std::string DiffError::message() const {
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

std::vector<float> blur_rgb(const DecodedImage& image, float sigma) {
  const DecodedImage rgb = pixels::to_rgb(image);
  std::vector<float> values(rgb.pixels.begin(), rgb.pixels.end());
  if (!(sigma > 0.0f) || rgb.empty()) return values;  // also NaN
  sigma = std::max(sigma, 0.000001f);
  const std::uint32_t w = rgb.width, h = rgb.height;
  const std::size_t r = kernel_radius(sigma, w, h);
  const std::vector<float> k = gaussian_kernel(sigma, r);
  const auto ri = static_cast<std::int64_t>(r);
  std::vector<float> tmp(values.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      float acc[3] = {0, 0, 0};
      for (std::int64_t i = -ri; i <= ri; ++i) {
        const std::int64_t sx = std::clamp<std::int64_t>(std::int64_t{x} + i, 0, w - 1);
        const float* p = &values[(std::size_t{y} * w + sx) * 3];
        const float kw = k[i + ri];
        acc[0] += kw * p[0];
        acc[1] += kw * p[1];
        acc[2] += kw * p[2];
      }
      std::copy(acc, acc + 3, &tmp[(std::size_t{y} * w + x) * 3]);
    }
  }
  // The vertical pass adds whole rows, so it reads memory in order.
  const std::size_t row = std::size_t{w} * 3;
  for (std::uint32_t y = 0; y < h; ++y) {
    float* out = &values[std::size_t{y} * row];
    std::fill(out, out + row, 0.0f);
    for (std::int64_t i = -ri; i <= ri; ++i) {
      const std::int64_t sy = std::clamp<std::int64_t>(std::int64_t{y} + i, 0, h - 1);
      const float* in = &tmp[std::size_t(sy) * row];
      const float kw = k[i + ri];
      for (std::size_t j = 0; j < row; ++j) out[j] += kw * in[j];
    }
  }
  return values;
}

std::vector<float> to_lab(const std::vector<float>& rgb) {
  std::vector<float> lab(rgb.size());
  auto linear = [](float v) {
    const float c = v / 255.0f;
    return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f;
  };
  auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 0.13793103f; };
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const float R = linear(rgb[i]), G = linear(rgb[i + 1]), B = linear(rgb[i + 2]);
    const float X = (0.4124f * R + 0.3576f * G + 0.1805f * B) / 0.95047f;
    const float Y = 0.2126f * R + 0.7152f * G + 0.0722f * B;
    const float Z = (0.0193f * R + 0.1192f * G + 0.9505f * B) / 1.08883f;
    const float fx = f(X), fy = f(Y), fz = f(Z);
    lab[i] = 116.0f * fy - 16.0f;
    lab[i + 1] = 500.0f * (fx - fy);
    lab[i + 2] = 200.0f * (fy - fz);
  }
  return lab;
}

std::vector<std::uint8_t> morph(const std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height,
                                std::size_t side, bool erode) {
  if (width == 0 || height == 0) return {};
  // A window wider than the image holds an outside pixel everywhere: that
  // side plus one behaves as any larger one.
  const auto k = static_cast<std::int64_t>(std::min<std::size_t>(side, std::size_t{std::max(width, height)} + 1));
  const std::int64_t back = k / 2;
  // Two separable passes with window counts from prefix sums: linear
  // whatever the window's size. Across: one row at a time.
  auto window = [&](std::int64_t i, std::int64_t length, auto&& count) -> std::uint8_t {
    const std::int64_t a = std::max<std::int64_t>(i - back, 0), b = std::min<std::int64_t>(i - back + k - 1, length - 1);
    const std::int64_t ones = b >= a ? count(a, b) : 0;
    return erode ? (ones == k) : (ones > 0);
  };
  std::vector<std::uint8_t> mid(mask.size()), out(mask.size());
  std::vector<std::int64_t> prefix(std::size_t{width} + 1);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = &mask[std::size_t{y} * width];
    for (std::uint32_t x = 0; x < width; ++x) prefix[x + 1] = prefix[x] + (in[x] != 0);
    for (std::uint32_t x = 0; x < width; ++x) {
      mid[std::size_t{y} * width + x] =
          window(x, width, [&](std::int64_t a, std::int64_t b) { return prefix[b + 1] - prefix[a]; });
    }
  }
  // Down: prefix sums of every column, built and read row by row.
  std::vector<std::uint32_t> columns((std::size_t{height} + 1) * width, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      columns[(std::size_t{y} + 1) * width + x] = columns[std::size_t{y} * width + x] + (mid[std::size_t{y} * width + x] != 0);
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      out[std::size_t{y} * width + x] = window(y, height, [&](std::int64_t a, std::int64_t b) {
        return std::int64_t{columns[std::size_t(b + 1) * width + x]} - columns[std::size_t(a) * width + x];
      });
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
  const std::size_t n = std::size_t{w} * h;
  DiffReport report;
  report.width = w;
  report.height = h;
  const std::vector<float> lab_a = to_lab(blur_rgb(first, settings.blur));
  const std::vector<float> lab_b = to_lab(blur_rgb(second, settings.blur));
  report.delta_e.resize(n);
  double sum = 0;
  std::vector<std::uint8_t> mask(n);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float dl = lab_a[i * 3] - lab_b[i * 3], da = lab_a[i * 3 + 1] - lab_b[i * 3 + 1],
                db = lab_a[i * 3 + 2] - lab_b[i * 3 + 2];
    const float d = std::sqrt(dl * dl + da * da + db * db);
    report.delta_e[i] = d;
    sum += d;
    report.max_delta_e = std::max(report.max_delta_e, d);
    if (d > settings.threshold) {
      mask[i] = 1;
      ++changed;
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
  std::vector<Gathered> found;
  std::vector<std::uint32_t> label(n, 0);
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < n; ++start) {
    if (!mask[start] || label[start]) continue;
    found.push_back({0, 0, w, h, 0, 0});
    const auto id = static_cast<std::uint32_t>(found.size());
    Gathered& g = found.back();
    label[start] = id;
    stack.push_back(start);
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
        if (mask[next] && !label[next]) {
          label[next] = id;
          stack.push_back(next);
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
  const DecodedImage ra = pixels::to_rgb(first), rb = pixels::to_rgb(second);
  std::size_t naive = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int most = 0;
    for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(int(ra.pixels[i * 3 + c]) - int(rb.pixels[i * 3 + c])));
    naive += most > 32;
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
