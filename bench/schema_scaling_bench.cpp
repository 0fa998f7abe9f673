// Scaling of the JSON Schema views: documents of 100, 1000 and 10000 properties
// (each a reference to a shared definition with a nested object) read, drawn as
// a tree and compared with a changed copy; the growth per 10x is printed (near
// 10x is linear; near 100x would be quadratic).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build schema_scaling_bench
//   build/schema_scaling_bench
//
// Own main, no Google Benchmark loop: the best of three runs per size, in
// process CPU time so a busy machine does not bend the figures.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/schema.h"

namespace {

namespace sc = vorn_ext::schema;

// The least CPU time of `runs` runs of `work`.
template <class Work>
double best_cpu(int runs, Work&& work) {
  return vorn_bench::best_of(runs, work).cpu;
}

std::string document(std::size_t properties, std::string_view leaf_type) {
  std::string s = R"({"$defs": {"item": {"type": "object", "properties": {"a": {"type": ")" + std::string(leaf_type) +
                  R"("}, "b": {"items": {"$ref": "#/$defs/item"}}}}}, "required": [)";
  for (std::size_t i = 0; i < properties; ++i) s += (i ? ",\"p" : "\"p") + std::to_string(i) + "\"";
  s += R"(], "properties": {)";
  for (std::size_t i = 0; i < properties; ++i)
    s += (i ? "," : "") + std::string("\"p") + std::to_string(i) + R"(": {"$ref": "#/$defs/item", "minLength": )" +
         std::to_string(i % 7) + ", \"description\": \"line\\nmore\"}";
  return s + "}}";
}

}  // namespace

int main() {
  const vorn::Console console = vorn::testing::make_console(100);
  const auto options = console.options();
  double last[3] = {0, 0, 0};
  for (std::size_t n : {100u, 1000u, 10000u}) {
    const std::string old_text = document(n, "string"), new_text = document(n, "integer");
    double t[3];
    t[0] = best_cpu(3, [&] { (void)sc::parse(old_text); });
    const sc::Value old_doc = sc::parse(old_text).value(), new_doc = sc::parse(new_text).value();
    t[1] = best_cpu(3, [&] {
      const sc::SchemaTree tree(sc::clone(old_doc), std::nullopt, 32);
      (void)tree.vorn_render(console, options);
    });
    t[2] = best_cpu(3, [&] { (void)sc::SchemaDiff::create(old_doc, new_doc); });
    const char* names[3] = {"parse", "tree", "diff"};
    for (int k = 0; k < 3; ++k) {
      std::printf("%-6s %6zu properties (%8zu bytes): %9.3f ms CPU", names[k], n, old_text.size(), t[k] * 1e3);
      if (last[k] > 0) std::printf("  x%.1f", t[k] / last[k]);
      std::printf("\n");
      last[k] = t[k];
    }
  }
  return 0;
}
