#pragma once
// vorn_ext::layout::overflow: styled segments laid out in lines of at most a
// width under one named overflow policy, keeping every segment's style.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"

namespace vorn_ext::layout::overflow {

// wrap: word-wrapped, the rest cropped; fold: word-wrapped, long words
// continue on the next line; crop, ellipsis: not wrapped, cut (with "…");
// visible: not wrapped, lines may stay wider than the width.
enum class OverflowPolicy { Wrap, Fold, Crop, Ellipsis, Visible };

// "wrap", "fold", "crop", "ellipsis", "visible".
std::string_view policy_name(OverflowPolicy policy);
// The policy of a text name, or nothing.
std::optional<OverflowPolicy> parse_policy(std::string_view name);

// The segments as lines of at most `width` cells (except under visible):
// control segments dropped, newlines start lines, tabs expand to 8. A width of
// 0 gives no lines.
vorn::Lines fit_segments(const std::vector<vorn::Segment>& segments, std::size_t width,
                         OverflowPolicy policy);

// Absent: the line had no trailing padding; present: the style of its padding
// (none when the padding was unstyled).
using PaddingStyle = std::optional<std::optional<vorn::Style>>;

// The line without its trailing U+0020 padding (stopping at a control
// segment), and the style of that padding.
std::pair<vorn::Line, PaddingStyle> trim_padding(vorn::Line line);

}  // namespace vorn_ext::layout::overflow
