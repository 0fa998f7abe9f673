#pragma once
// The image modes of the command line: `--image` (a still picture as Sixel
// graphics or character art) and `--diff` of two images (a perceptual
// comparison drawn as a heat map with its changed regions).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "vorn/result.h"

namespace vorn {
class Console;
}  // namespace vorn

namespace vorn_art {
struct DecodedImage;
}  // namespace vorn_art

namespace vorn_art::image_color {
enum class ColorMode : std::uint8_t;
enum class Dither : std::uint8_t;
}  // namespace vorn_art::image_color

namespace vorn_cli {

struct Cli;
struct OutputSettings;

// The image files and standard input read for a picture: at most the
// decoders' budget (512 MiB), so no input grows without end.
inline constexpr std::uint64_t IMAGE_READ_LIMIT = 536870912;

// `--image`: the exit status.
std::uint8_t run_image(const Cli& cli, const vorn::Console& console, const OutputSettings& output);
// `--gif`: the animations side by side on one stage; the exit status. An
// animation too large to hold even at the size it is drawn at is refused with
// its sizes; with `first_frame`, that is called with the reason instead (for
// a viewer that then shows the first frame as a picture).
std::uint8_t run_gif(const Cli& cli, const std::function<std::uint8_t(const std::string&)>* first_frame = nullptr);
// `--diff` of two images: the exit status.
std::uint8_t run_image_diff(const Cli& cli, const vorn::Console& console, const OutputSettings& output);

// The picture of a path word, or "cannot read {word}: {why}".
// With `pixel_budget`, a picture whose header gives more pixels is refused
// before it is decoded, with the image diff's own "too large" message.
vorn::Result<vorn_art::DecodedImage, std::string> open_image_path(
    const std::string& word, std::optional<std::uint64_t> pixel_budget = std::nullopt);

// --image-color, --image-dither and --image-color-distance: (colour mode,
// dithering, OKLab matching).
std::tuple<vorn_art::image_color::ColorMode, vorn_art::image_color::Dither, bool> image_color_processing(
    const Cli& cli);

}  // namespace vorn_cli
