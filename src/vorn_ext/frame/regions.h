#pragma once
// vorn_ext::frame::regions: taking the render-region mark out of a style.

#include <optional>
#include <utility>

#include "vorn/style.h"
#include "vorn_ext/frame.h"

namespace vorn_ext::frame::regions {

// The region stored under "vorn.region" in the style's metadata and the style
// without that entry (other metadata and the link kept; metadata dropped when
// nothing else remains). None when the style names no region.
std::optional<std::pair<RegionId, vorn::Style>> split_region(const vorn::Style& style);

}  // namespace vorn_ext::frame::regions
