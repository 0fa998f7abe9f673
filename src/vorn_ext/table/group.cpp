/*
 * Splits row positions into groups by the text of one cell and reduces each group's cells to
 * aggregate values. GroupBy::groups first collects the positions, then for each aggregate runs
 * over() to fetch the cells and compute() to reduce them. A group holds positions into the
 * caller's rows, not copies, so it has meaning only with that same row list.
 */
#include "vorn_ext/table/group.h"

#include <unordered_map>

#include "vorn_ext/table/sort.h"

namespace vorn_ext::table::group {

std::vector<Value> Aggregate::over(const std::vector<Row>& rows, const std::vector<std::size_t>& positions) const {
  std::vector<Value> out;
  out.reserve(positions.size());
  for (std::size_t p : positions) out.push_back(column < rows[p].size() ? rows[p][column] : Value());
  return out;
}

Value Aggregate::compute(const std::vector<Value>& values) const {
  switch (kind) {
    case Kind::Count: {
      std::int64_t n = 0;
      for (const Value& v : values) n += v.is_empty() ? 0 : 1;
      return Value::integer(n);
    }
    case Kind::Sum: {
      bool any = false;
      bool exact = true;
      std::int64_t total = 0;
      for (const Value& v : values) {
        if (const std::int64_t* i = v.as_int()) {
          any = true;
          // A failed addition leaves a wrapped total, so exact is cleared for good and the second
          // pass adds again from the start as doubles. 2 and 3 give Int 5, while 2 and 3.5 give
          // Float 5.5.
          if (exact && __builtin_add_overflow(total, *i, &total)) exact = false;
        } else if (v.as_float()) {
          any = true;
          exact = false;
        }
      }
      if (!any) return Value();
      if (exact) return Value::integer(total);
      // Starting at -0.0 keeps a sum of negative zeros negative; 0.0 would turn it positive.
      double sum = -0.0;
      for (const Value& v : values) {
        if (const std::int64_t* i = v.as_int()) sum += static_cast<double>(*i);
        if (const double* d = v.as_float()) sum += *d;
      }
      return Value::floating(sum);
    }
    case Kind::Mean: {
      double sum = -0.0;
      std::size_t n = 0;
      for (const Value& v : values) {
        if (const std::int64_t* i = v.as_int()) sum += static_cast<double>(*i), ++n;
        if (const double* d = v.as_float()) sum += *d, ++n;
      }
      if (n == 0) return Value();
      return Value::floating(sum / static_cast<double>(n));
    }
    case Kind::Min:
    case Kind::Max: {
      const Value* best = nullptr;
      const sort::Ordering wanted = kind == Kind::Min ? sort::Ordering::Less : sort::Ordering::Greater;
      for (const Value& v : values) {
        if (v.is_empty()) continue;
        if (!best || sort::compare_values(v, *best, false) == wanted) best = &v;
      }
      return best ? *best : Value();
    }
    case Kind::Custom: return custom ? (*custom)(values) : Value();
  }
  return Value();
}

std::vector<Group> GroupBy::groups(const std::vector<Row>& rows, const std::vector<std::size_t>& order) const {
  std::vector<Group> out;
  std::unordered_map<std::string, std::size_t> by_text;
  for (std::size_t p : order) {
    const Value cell = column < rows[p].size() ? rows[p][column] : Value();
    // out.size() is the index a new group is about to get; unlike a pointer, it survives the
    // growth of out. Cells with equal plain text share a group even if their kinds differ, and the
    // first such cell becomes the key.
    auto [it, fresh] = by_text.emplace(cell.plain(), out.size());
    if (fresh) out.push_back(Group{cell, {}, {}});
    out[it->second].rows.push_back(p);
  }
  for (Group& g : out) {
    for (const Aggregate& a : aggregates) g.values.push_back(a.compute(a.over(rows, g.rows)));
  }
  return out;
}

}  // namespace vorn_ext::table::group
