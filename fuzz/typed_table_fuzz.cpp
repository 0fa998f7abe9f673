// Typed tables: rows of typed cells (a piece starting "#" an integer, "~" the
// float of its next eight bytes, "!" a styled text, anything else a string,
// bytes as they come) sort into an order consistent with compare_rows (a
// stable permutation, each row no greater than the next), the comparisons
// are antisymmetric and natural order is equal only for identical strings,
// the minimum and maximum bound every value, and a streaming table drawn a
// row at a time is the typed table drawn in one piece, neither writing a
// control character of the data.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "vorn/syntax.h"
#include "vorn_ext/table/data.h"
#include "vorn_ext/table/group.h"
#include "vorn_ext/table/sort.h"
#include "vorn_ext/table/stream.h"

namespace {

using vorn_ext::table::Column;
using vorn_ext::table::Row;
using vorn_ext::table::Value;
using vorn_ext::table::sort::Ordering;

Value cell_of(std::string_view piece) {
  if (!piece.empty() && piece[0] == '#') {
    std::int64_t i = 0;
    std::from_chars(piece.data() + 1, piece.data() + piece.size(), i);
    return Value::integer(i);
  }
  if (!piece.empty() && piece[0] == '~') {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, piece.data() + 1, std::min<std::size_t>(piece.size() - 1, 8));
    double d;
    std::memcpy(&d, bytes, 8);
    return Value::floating(d);
  }
  if (!piece.empty() && piece[0] == '!') {
    vorn::Text t{std::string(piece.substr(1))};
    t.stylize(vorn::StyleType(vorn::Style::parse("bold").value()), 0, t.plain().size());
    return Value::text(std::move(t));
  }
  return Value::str(std::string(piece));
}

Ordering flipped(Ordering o) { return static_cast<Ordering>(-static_cast<int>(o)); }

std::string text_of(const vorn::Lines& lines) {
  std::string out;
  for (const vorn::Line& line : lines) {
    for (const vorn::Segment& s : line) out += s.text;
    out += '\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 8 + in.byte() % 72;
  const std::uint8_t key_bytes[3] = {in.byte(), in.byte(), in.byte()};
  const std::size_t columns = 1 + key_bytes[0] % 3;
  std::vector<vorn_ext::table::sort::SortKey> keys;
  for (std::size_t k = 0; k < std::size_t{1} + key_bytes[1] % 3u; ++k) {
    const std::uint8_t b = key_bytes[(k + 1) % 3] >> (2 * k);
    keys.push_back({static_cast<std::size_t>(b % 4), (b & 0x10) != 0, (b & 0x20) != 0});
  }

  // Cells are the input's pieces between "|" and rows its lines.
  std::vector<Row> rows;
  std::string_view rest = in.rest();
  Row row;
  while (!rest.empty() && rows.size() < 48) {
    const std::size_t cut = rest.find_first_of("|\n");
    row.push_back(cell_of(rest.substr(0, cut)));
    const bool end_of_row = cut == std::string_view::npos || rest[cut] == '\n';
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (end_of_row) rows.push_back(std::exchange(row, {}));
  }
  if (!row.empty()) rows.push_back(std::move(row));

  // Comparisons: antisymmetric; natural order is equal only for identical
  // strings.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const Row& a = rows[i];
    const Row& b = rows[i + 1];
    FUZZ_CHECK(vorn_ext::table::sort::compare_rows(a, b, keys) ==
               flipped(vorn_ext::table::sort::compare_rows(b, a, keys)));
    if (!a.empty() && !b.empty()) {
      const std::string pa = a[0].plain();
      const std::string pb = b[0].plain();
      const Ordering n = vorn_ext::table::sort::natural_cmp(pa, pb);
      FUZZ_CHECK(n == flipped(vorn_ext::table::sort::natural_cmp(pb, pa)));
      FUZZ_CHECK((n == Ordering::Equal) == (pa == pb));
      for (bool lexical : {false, true}) {
        FUZZ_CHECK(vorn_ext::table::sort::compare_values(a[0], b[0], lexical) ==
                   flipped(vorn_ext::table::sort::compare_values(b[0], a[0], lexical)));
      }
    }
  }

  // The order: a permutation, each row no greater than the next, ties in
  // their input order.
  const std::vector<std::size_t> order = vorn_ext::table::sort::sorted_indices(rows, keys);
  FUZZ_CHECK(order.size() == rows.size());
  std::vector<char> seen(rows.size(), 0);
  for (std::size_t p : order) {
    FUZZ_CHECK(p < rows.size() && !seen[p]);
    seen[p] = 1;
  }
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    const Ordering o = vorn_ext::table::sort::compare_rows(rows[order[i]], rows[order[i + 1]], keys);
    FUZZ_CHECK(o != Ordering::Greater);
    if (o == Ordering::Equal) FUZZ_CHECK(order[i] < order[i + 1]);
  }

  // Minimum and maximum of the first column bound every value in it.
  using Kind = vorn_ext::table::group::Aggregate::Kind;
  const std::vector<Value> firsts = vorn_ext::table::group::Aggregate::of(Kind::Min, 0).over(rows, order);
  const Value least = vorn_ext::table::group::Aggregate::of(Kind::Min, 0).compute(firsts);
  const Value most = vorn_ext::table::group::Aggregate::of(Kind::Max, 0).compute(firsts);
  for (const Value& v : firsts) {
    if (v.is_empty()) continue;
    FUZZ_CHECK(vorn_ext::table::sort::compare_values(least, v, false) != Ordering::Greater);
    FUZZ_CHECK(vorn_ext::table::sort::compare_values(most, v, false) != Ordering::Less);
  }

  // Drawn a row at a time, the streaming table is the typed table drawn in
  // one piece; no control character of the data reaches either.
  std::vector<Column> cols;
  for (std::size_t c = 0; c < columns; ++c) cols.emplace_back("h" + std::to_string(c));
  vorn_ext::table::data::TableData whole(cols);
  vorn_ext::table::stream::StreamingTable streaming(cols);
  whole.sort = keys;
  streaming.sort = keys;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    whole.push_copy(rows[i]);
    streaming.upsert(i, rows[i]);
  }
  const vorn::Console& console = vorn::fuzz::console();
  const vorn::ConsoleOptions options = console.options().update_width(width);
  vorn_ext::table::stream::Cache cache;
  const std::string drawn = text_of(streaming.render_lines(cache, console, options));
  std::string one_piece;
  for (const vorn::Segment& s : whole.vorn_render(console, options)) one_piece += s.text;
  FUZZ_CHECK(drawn == one_piece + "\n");
  FUZZ_CHECK(vorn::fuzz::controls_free(drawn, "\n"));
  // Drawn again, from the cache, the same.
  FUZZ_CHECK(text_of(streaming.render_lines(cache, console, options)) == drawn);
  return 0;
}
