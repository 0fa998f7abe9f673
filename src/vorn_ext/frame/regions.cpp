/*
 * Splits a style into its render region and the style without it, keeping other metadata and the
 * link, so that frames can store the two separately.
 */
#include "vorn_ext/frame/regions.h"

#include "vorn/protocol/region.h"

namespace vorn_ext::frame::regions {

std::optional<std::pair<RegionId, vorn::Style>> split_region(const vorn::Style& style) {
  const std::optional<vorn::RegionId> id = vorn::protocol::region_of(style);
  if (!id) return std::nullopt;
  vorn::Meta rest;
  if (const vorn::Meta* meta = style.meta()) {
    for (const auto& entry : meta->entries) {
      if (entry.first != vorn::REGION_KEY) rest.entries.push_back(entry);
    }
  }
  if (!rest.empty()) return std::make_pair(*id, style.with_meta(std::move(rest)));
  vorn::Style stripped = style.clear_meta_and_links();
  // The call above removes the link along with the metadata, so it is set again.
  if (const std::string* link = style.link()) stripped = stripped.with_link(*link);
  return std::make_pair(*id, std::move(stripped));
}

}  // namespace vorn_ext::frame::regions
