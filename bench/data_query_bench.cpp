// Document queries and streaming tables, timed on purpose (never as tests):
// a descendant JSONPath query with a filter over a generated 5 MB document
// (time per query; hits borrow the document, nothing is copied), 100,000
// upserts into a streaming table shown through a 1,000-row window (time per
// upsert, plus one render), and the growth per 10x of the JSONPath parser, of
// search, and of the views whose cost once grew faster than their input (a
// filter's root paths over a wide map, the highlight of a long value, the
// context of hits that alternate with their entries, records of many fields
// as a table, and tree lines under a long key) at 1x, 10x and 100x.
//
//   cmake -B build-bench -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build-bench data_query_bench
//   build-bench/data_query_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "vorn/console.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/search.h"
#include "vorn_ext/data/select/jsonpath.h"
#include "vorn_ext/data/table.h"
#include "vorn_ext/table/stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& f, int repeat = 1) {
  double best = 1e300;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// A JSON document of about `bytes` bytes: records with nested tags.
std::string document(std::size_t bytes) {
  std::string out = "{\"items\": [";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    if (i) out += ", ";
    out += "{\"id\": " + std::to_string(i) + ", \"price\": " + std::to_string(i % 97) +
           ".5, \"name\": \"item number " + std::to_string(i) + "\", \"tags\": [\"a\", \"b\", {\"price\": " +
           std::to_string(i % 13) + "}]}";
  }
  return out + "]}";
}

}  // namespace

int main() {
  using namespace vorn_ext;
  const std::string text = document(5 << 20);
  const data::Node root = data::json::parse(text).value();
  const auto query = data::select::jsonpath::JsonPathSelector::parse("$..[?@.price > 50]").value();
  std::size_t hits = 0;
  const double q = seconds([&] { hits = query.select(root).value().size(); }, 3);
  std::printf("jsonpath $..[?@.price > 50] over %.1f MB: %.1f ms per query, %zu hits\n",
              static_cast<double>(text.size()) / (1 << 20), q * 1e3, hits);

  table::stream::StreamingTable t({table::Column("key"), table::Column("name"), table::Column("value")});
  t.window = table::stream::Window::tail(1000);
  const std::size_t n = 100000;
  const double u = seconds([&] {
    for (std::size_t i = 0; i < n; ++i) {
      t.upsert(i % 50000, {table::Value::integer(static_cast<std::int64_t>(i % 50000)),
                           table::Value::str("row " + std::to_string(i)), table::Value::floating(i * 0.5)});
    }
  });
  vorn::ConsoleBuilder b;
  b.width = 100;
  const vorn::Console console = b.build();
  table::stream::Cache cache;
  const double r1 = seconds([&] { (void)t.render_lines(cache, console, console.options()); });
  t.upsert(49999, {table::Value::integer(1), table::Value::str("changed"), table::Value::floating(1)});
  const double r2 = seconds([&] { (void)t.render_lines(cache, console, console.options()); });
  std::printf("streaming table: %zu upserts, %.2f us per upsert; first render of 1000 rows %.1f ms, "
              "render after one change %.1f ms\n",
              n, u / static_cast<double>(n) * 1e6, r1 * 1e3, r2 * 1e3);

  std::printf("scaling (time, growth per 10x):\n");
  auto scale = [](const char* name, const std::function<double(std::size_t)>& run) {
    double last = 0;
    for (std::size_t k : {1, 10, 100}) {
      const double s = run(k);
      std::printf("  %-34s %4zux %10.3f ms", name, k, s * 1e3);
      if (last > 0) std::printf("  x%.1f", s / last);
      std::printf("\n");
      last = s;
    }
  };
  scale("jsonpath parse (union of filters)", [](std::size_t k) {
    std::string e = "$[";
    for (std::size_t i = 0; i < 1000 * k; ++i) e += (i ? ", " : "") + std::string("?@.a[-1] == 'x' || !(@.b >= 2)");
    e += "]";
    return seconds([&] { (void)data::select::jsonpath::JsonPathSelector::parse(e); }, 3);
  });
  scale("search text, case-insensitive", [](std::size_t k) {
    const data::Node doc = data::json::parse(document(100000 * k)).value();
    data::search::SearchQuery query;
    query.text = "NUMBER 99";
    query.case_insensitive = true;
    return seconds([&] { (void)data::search::search(doc, query); }, 3);
  });
  scale("search path pattern **.price", [](std::size_t k) {
    const data::Node doc = data::json::parse(document(100000 * k)).value();
    data::search::SearchQuery query;
    query.path = "**.price";
    return seconds([&] { (void)data::search::search(doc, query); }, 3);
  });
  using data::Node;
  using data::Value;
  scale("jsonpath root paths, wide map", [](std::size_t k) {
    const std::size_t n = 1000 * k;
    data::Map m;
    for (std::size_t i = 0; i < n; ++i)
      m.emplace_back("k" + std::to_string(i), Node(Value::map({{"v", Node(Value::integer(static_cast<std::int64_t>(i)))}})));
    const Node root(Value::map({{"m", Node(Value::map(std::move(m)))}}));
    const auto sel = data::select::jsonpath::JsonPathSelector::parse(
                         "$.m[?@.v == $.m.k" + std::to_string(n - 1) + ".v || $.m.k0.v > @.v]")
                         .value();
    return seconds([&] { (void)sel.select(root); }, 3);
  });
  scale("search highlight, long value", [](std::size_t k) {
    const vorn::Style mark = vorn::Style::parse("reverse").value();
    const vorn::Text line("k: \"" + std::string(10000 * k, 'a') + "\"");
    return seconds([&] {
      vorn::Text copy = line;
      data::search::SearchResults::highlighted(true, copy, 3, "A", mark);
    }, 3);
  });
  vorn::ConsoleBuilder narrow_builder;
  narrow_builder.width = 60;
  const vorn::Console narrow = narrow_builder.build();
  scale("search context, alternating hits", [&](std::size_t k) {
    data::Map m;
    for (std::size_t i = 0; i < 200 * k; ++i)
      m.emplace_back("x" + std::to_string(i), Node(Value::map({{"x", Node(Value::integer(1))}})));
    const Node root(Value::map(std::move(m)));
    data::search::SearchQuery x;
    x.text = "x";
    data::search::SearchResults r(root, x);
    r.context = 2;
    return seconds([&] { (void)r.vorn_render(narrow, narrow.options()); }, 3);
  });
  scale("table of records, many fields", [&](std::size_t k) {
    std::string json = "[";
    for (int r = 0; r < 20; ++r) {
      json += r ? ",{" : "{";
      for (std::size_t f = 0; f < 40 * k; ++f) json += (f ? ",\"k" : "\"k") + std::to_string(f) + "\": " + std::to_string(f);
      json += "}";
    }
    const Node d = data::json::parse(json + "]").value();
    return seconds([&] { (void)data::table::TableView(&d).vorn_render(console, console.options()); }, 3);
  });
  scale("tree lines under a long key", [&](std::size_t k) {
    data::Seq list;
    for (std::size_t i = 0; i < 5000; ++i) list.push_back(Node(Value::seq({Node(Value::integer(1))})));
    data::explorer::Explorer x(Node(Value::map({{"k k" + std::string(10000 * k, 'k'), Node(Value::seq(std::move(list)))}})));
    x.show_paths = true;
    return seconds([&] { (void)x.tree_lines(narrow, 60); }, 3);
  });
  return 0;
}
