// vorn_ext::table::transform: pipeline transforms that set a typed table's
// sort keys or grouping; rows and columns are untouched.
#pragma once

#include <vector>

#include "vorn_ext/table/data.h"
#include "vorn_ext/transform.h"

namespace vorn_ext::table::transform {

// Replaces a table's sort keys.
class Sort final : public ::vorn_ext::transform::Transform<data::TableData> {
 public:
  explicit Sort(std::vector<sort::SortKey> keys) : keys_(std::move(keys)) {}
  vorn::Result<data::TableData, ::vorn_ext::transform::TransformError> apply(data::TableData table) const override;

 private:
  std::vector<sort::SortKey> keys_;
};

// Replaces a table's grouping.
class Group final : public ::vorn_ext::transform::Transform<data::TableData> {
 public:
  explicit Group(group::GroupBy grouping) : grouping_(std::move(grouping)) {}
  vorn::Result<data::TableData, ::vorn_ext::transform::TransformError> apply(data::TableData table) const override;

 private:
  group::GroupBy grouping_;
};

}  // namespace vorn_ext::table::transform
