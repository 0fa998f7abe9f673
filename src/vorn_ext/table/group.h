// vorn_ext::table::group: rows grouped by the plain text of one column, and
// aggregates (count, sum, minimum, maximum, mean or a caller's function) over
// a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn_ext/table/value.h"

namespace vorn_ext::table::group {

using AggregateFn = std::function<Value(const std::vector<Value>&)>;

struct Aggregate {
  enum class Kind : std::uint8_t { Count, Sum, Min, Max, Mean, Custom };
  Kind kind = Kind::Count;
  std::size_t column = 0;
  std::shared_ptr<const AggregateFn> custom;  // Custom

  static Aggregate of(Kind kind, std::size_t column) { return Aggregate{kind, column, nullptr}; }
  static Aggregate with(AggregateFn fn, std::size_t column) {
    return Aggregate{Kind::Custom, column, std::make_shared<const AggregateFn>(std::move(fn))};
  }

  // The cells at `column` of the rows at `positions` (Empty for short rows).
  std::vector<Value> over(const std::vector<Row>& rows, const std::vector<std::size_t>& positions) const;
  // Count: Int of non-empty values; Sum: exact Int while every value is an
  // Int and nothing overflows, else Float; Min/Max: the first smallest or
  // largest non-empty value; Mean: Float; Empty when nothing is usable.
  Value compute(const std::vector<Value>& values) const;
};

struct Group {
  Value key;
  std::vector<std::size_t> rows;
  std::vector<Value> values;  // one per aggregate
};

struct GroupBy {
  std::size_t column = 0;
  std::vector<Aggregate> aggregates;
  std::string label = "subtotal";

  explicit GroupBy(std::size_t column) : column(column) {}
  GroupBy&& aggregate(Aggregate a) && {
    aggregates.push_back(std::move(a));
    return std::move(*this);
  }
  GroupBy& aggregate(Aggregate a) & {
    aggregates.push_back(std::move(a));
    return *this;
  }

  // Groups in the order of their first rows in `order`, rows in that order.
  std::vector<Group> groups(const std::vector<Row>& rows, const std::vector<std::size_t>& order) const;
};

}  // namespace vorn_ext::table::group
