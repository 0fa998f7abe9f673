// vorn_ext::table::sort: the one order of the typed tables. Numbers by value
// (IEEE total order), texts in natural order (digit runs by value, letters
// ignoring case), empty cells always last, and an optional plain byte order
// per key.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "vorn_ext/table/value.h"

namespace vorn_ext::table::sort {

struct SortKey {
  std::size_t column = 0;
  bool descending = false;
  bool lexical = false;
};

enum class Ordering : signed char { Less = -1, Equal = 0, Greater = 1 };

// Natural order of two strings; equal only for identical strings.
Ordering natural_cmp(std::string_view a, std::string_view b);
// The number a text spells in decimal notation (trimmed, signed), if any.
std::optional<double> numeric_str(std::string_view text);
// Empty last; then bytes (lexical), exact integers, numbers before texts,
// texts in natural order.
Ordering compare_values(const Value& a, const Value& b, bool lexical);
// Key by key; a missing cell counts as empty, and empty cells stay last in
// both directions.
Ordering compare_rows(const Row& a, const Row& b, const std::vector<SortKey>& keys);
// The display order: a stable sort of the positions under the keys.
std::vector<std::size_t> sorted_indices(const std::vector<Row>& rows, const std::vector<SortKey>& keys);
// The same over rows held elsewhere. Each cell's numeric reading is made once
// before sorting, not at every comparison, so the order is that of
// compare_rows at a fraction of the cost.
std::vector<std::size_t> sorted_positions(const std::vector<const Row*>& rows, const std::vector<SortKey>& keys);

}  // namespace vorn_ext::table::sort
