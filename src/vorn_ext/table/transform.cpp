/*
 * Each transform takes the table by value, overwrites one setting with a copy of its own and
 * returns it, always succeeding.
 */
#include "vorn_ext/table/transform.h"

namespace vorn_ext::table::transform {

vorn::Result<data::TableData, ::vorn_ext::transform::TransformError> Sort::apply(data::TableData table) const {
  table.sort = keys_;
  return table;
}

vorn::Result<data::TableData, ::vorn_ext::transform::TransformError> Group::apply(data::TableData table) const {
  table.group_by = grouping_;
  return table;
}

}  // namespace vorn_ext::table::transform
