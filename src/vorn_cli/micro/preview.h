#pragma once
// The pieces of `vorn micro preview` that create uses too: the transparency
// and colour readers of the pipeline options, the film strip of a picture's
// frames and the bounded reader of source images.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn_cli/micro/micro.h"

namespace vorn {
class Table;
}
namespace vorn_art::graphics {
struct AnimationFrame;
}
namespace vorn_micro::pipeline {
struct Transparency;
}

namespace vorn_cli::micro {

// Largest source image read_source accepts, in bytes (32 MiB).
inline constexpr std::uint64_t SOURCE_LIMIT = 33554432;

// "keep", "threshold" or "threshold:0..255" (digits with an optional "+"),
// "flatten:COLOUR" or "key:COLOUR" (parse_hex); nothing for anything else.
std::optional<vorn_micro::pipeline::Transparency> parse_transparency(std::string_view text);
// An optional "#" and exactly six hexadecimal digits: red, green, blue.
std::optional<std::array<std::uint8_t, 3>> parse_hex(std::string_view text);

// The frames side by side, magnified, at most eight and as many as fit in
// `width` cells (always one), with each frame's delay below when `count` is
// two or more.
vorn::Table filmstrip(const std::vector<vorn_art::graphics::AnimationFrame>& frames, std::size_t count,
                      std::size_t width);

// The bytes of an image file: an input failure "cannot read {}: {}" when it
// cannot be read, a data failure "{} is larger than {} bytes" beyond
// SOURCE_LIMIT. At most SOURCE_LIMIT + 1 bytes are read whatever the file's
// size claims, so a file that grows while it is read is refused too.
vorn::Result<std::vector<std::uint8_t>, Failure> read_source(const std::string& path);

}  // namespace vorn_cli::micro
