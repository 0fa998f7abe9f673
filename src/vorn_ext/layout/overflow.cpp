/*
 * Rebuilds styled segments as one vorn::Text and lets its line renderer wrap or cut them, after
 * reducing each policy to a no-wrap flag and an overflow method. Names are parsed by searching the
 * naming function's own results, so both directions share one table. Trimming is a separate step
 * that also reports the blanks' style, so a caller can refit the content and pad it again.
 */
#include "vorn_ext/layout/overflow.h"

#include "vorn/text.h"
#include "vorn/theme.h"

namespace vorn_ext::layout::overflow {

std::string_view policy_name(OverflowPolicy policy) {
  switch (policy) {
    case OverflowPolicy::Wrap: return "wrap";
    case OverflowPolicy::Fold: return "fold";
    case OverflowPolicy::Crop: return "crop";
    case OverflowPolicy::Ellipsis: return "ellipsis";
    case OverflowPolicy::Visible: return "visible";
  }
  return "fold";
}

std::optional<OverflowPolicy> parse_policy(std::string_view name) {
  for (auto p : {OverflowPolicy::Wrap, OverflowPolicy::Fold, OverflowPolicy::Crop,
                 OverflowPolicy::Ellipsis, OverflowPolicy::Visible}) {
    // The match is exact and case-sensitive: "Fold" or an empty name gives nothing.
    if (policy_name(p) == name) return p;
  }
  return std::nullopt;
}

vorn::Lines fit_segments(const std::vector<vorn::Segment>& segments, std::size_t width,
                         OverflowPolicy policy) {
  if (width == 0) return {};
  vorn::Text text;
  for (const vorn::Segment& s : segments) {
    if (s.control) continue;
    if (s.style) {
      text.append(s.text, vorn::StyleType(*s.style));
    } else {
      text.append(s.text);
    }
  }
  bool no_wrap = true;
  vorn::Overflow method = vorn::Overflow::Crop;
  switch (policy) {
    case OverflowPolicy::Wrap: no_wrap = false; break;
    case OverflowPolicy::Fold: no_wrap = false, method = vorn::Overflow::Fold; break;
    case OverflowPolicy::Crop: break;
    case OverflowPolicy::Ellipsis: method = vorn::Overflow::Ellipsis; break;
    case OverflowPolicy::Visible: method = vorn::Overflow::Ignore; break;
  }
  const vorn::Theme& theme = vorn::Theme::default_shared();
  const vorn::StyleResolver resolve = [&theme](const vorn::StyleType& s) {
    return theme.get_style_or_null(s);
  };
  return text.render_lines_wrapped(resolve, vorn::Style(), width, vorn::Justify::Default, method,
                                   no_wrap);
}

std::pair<vorn::Line, PaddingStyle> trim_padding(vorn::Line line) {
  PaddingStyle padding;
  while (!line.empty()) {
    vorn::Segment& last = line.back();
    if (last.control) break;
    const std::size_t keep = last.text.find_last_not_of(' ');
    const std::size_t kept = keep == std::string::npos ? 0 : keep + 1;
    // Text that ends in a non-blank stops the trimming, and so does an empty segment, where both
    // sizes are 0.
    if (kept == last.text.size()) break;
    // Trimming runs from the right, so the rightmost padding segment decides the style. For "ab  "
    // keep is 1 and kept 2, which leaves "ab" and ends the loop.
    if (!padding) padding = last.style;
    if (kept > 0) {
      last.text.resize(kept);
      break;
    }
    line.pop_back();
  }
  return {std::move(line), std::move(padding)};
}

}  // namespace vorn_ext::layout::overflow
