#pragma once
// vorn_ext::live::region: one live region of a coordinator.

#include <cstdint>
#include <memory>
#include <vector>

#include "vorn/segment.h"

namespace vorn_ext::live::region {

// The identity of a coordinator; every region id it hands out carries it.
struct OwnerToken {};

struct Region {
  // The rendered output of a renderable; line breaks inside texts separate lines.
  std::vector<vorn::Segment> content;
  std::shared_ptr<const OwnerToken> owner;
  std::uint64_t id = 0;
};

}  // namespace vorn_ext::live::region
