// vorn_art::imagediff: a perceptual comparison of two images of the same size:
// both blurred a little, converted to CIELAB and compared pixel by pixel with
// delta E 76; pixels over a threshold are changed, a morphological opening
// removes specks, and the largest connected regions are reported. The report
// draws as a heat image or as the second image dimmed outside its regions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/result.h"
#include "vorn_art/image.h"

namespace vorn_art::imagediff {

struct DiffSettings {
  // Side of the opening's square; 0 or 1: no opening. A square wider than
  // the image's larger side clears every change, as that side plus one does.
  std::size_t open_kernel = 11;
  std::uint64_t min_region = 400;
  std::size_t top = 3;
  // Gaussian sigma in pixels; 0, less or NaN: no blur. The kernel's radius
  // (3 sigma, rounded up) is never more than three times the image's larger
  // side, so a sigma up to that side blurs with its whole kernel.
  float blur = 6.0f;
  float threshold = 60.0f;
};

struct Region {
  std::uint64_t area_px = 0;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  float share_of_change = 0;
  float mean_delta_e = 0;
  bool operator==(const Region&) const = default;
};

// The pixels one comparison may hold: its buffers (the delta E of each
// pixel, the change masks, the region search) take about 12 bytes a pixel,
// so about 480 MB at most. Larger images are refused before anything is
// allocated.
inline constexpr std::uint64_t DIFF_PIXEL_BUDGET = 40'000'000;

struct DiffError {
  std::uint32_t first_width = 0, first_height = 0, second_width = 0, second_height = 0;
  // The images are of one size, over DIFF_PIXEL_BUDGET pixels.
  bool too_large = false;
  // "images differ in size ({}x{} vs {}x{}); align them first — a diff of
  // differently-sized images is meaningless", or when too large "the images
  // are too large to compare: {}x{} is {} pixels, over the {} the comparison
  // may hold; scale them down first".
  std::string message() const;
};

class DiffReport {
 public:
  std::vector<Region> regions;
  std::vector<float> delta_e;
  std::uint32_t width = 0, height = 0;
  float changed_fraction = 0;
  float naive_changed_fraction = 0;
  float mean_delta_e = 0;
  float max_delta_e = 0;

  // 8-bit RGB of the report's size: each pixel's delta E on a violet-to-yellow scale.
  DecodedImage heatmap() const;
  // 8-bit RGB of the report's size: `image` (its top-left part when it is
  // larger) bright inside the reported regions' boxes, dimmed to 35%
  // elsewhere; the size error when the image is narrower or lower than the
  // report. Linear in the pixels and the regions.
  vorn::Result<DecodedImage, DiffError> highlight(const DecodedImage& image) const;
};


vorn::Result<DiffReport, DiffError> diff(const DecodedImage& first, const DecodedImage& second,
                                         const DiffSettings& settings);

// The internal steps, for tests.
std::vector<float> gaussian_kernel(float sigma, std::size_t radius);
std::vector<float> blur_rgb(const DecodedImage& image, float sigma);
std::vector<float> to_lab(const std::vector<float>& rgb);
// The cube root the conversion to CIELAB takes: the C library's own
// algorithm (a quadratic first guess on the mantissa, one Halley step in
// double precision, the exponent's third), written out so that it inlines;
// bit for bit the library's `cbrtf` between 2^-7 and 2 (tested for every
// float there). Outside that range it is `std::cbrt`.
float cube_root(float t);
// CIELAB's f (the cube root above 0.008856, a line below) of each value, as
// the conversion takes it, several at a time.
std::vector<float> lab_f_of(std::vector<float> values);
// The sRGB curve's power, powf(x, 2.4f), of each value, as the conversion
// takes it several at a time: where the processor has AVX2 and FMA, the C
// library's own algorithm written out in four lanes (bit for bit its
// powf from 2^-4 below 2, tested for every float there), else, or when a
// check at first use finds that it is not the library's, the library's.
std::vector<float> srgb_power_of(std::vector<float> values);
std::vector<std::uint8_t> morph(const std::vector<std::uint8_t>& mask, std::uint32_t width, std::uint32_t height,
                                std::size_t side, bool erode);

}  // namespace vorn_art::imagediff
