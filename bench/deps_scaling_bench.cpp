// Scaling of the dependency tree: cargo metadata JSON of 1,000, 10,000 and
// 100,000 packages (a workspace root over layers of crates, each crate using
// three of the next layer, some at two versions) read into the graph, and the
// dependency tree, its duplicates summary and one why-tree drawn at 100
// columns, and a workspace whose packages are all members and roots (its
// tree, duplicates view and the why-tree of one member); the growth per 10x
// is printed (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build deps_scaling_bench
//   build/deps_scaling_bench
//
// Own main: the best of three runs per size in process CPU time, with the
// wall time of that run beside it.
#include <time.h>

#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/deps/graph.h"
#include "vorn_ext/deps/views.h"

namespace {

using vorn_bench::clock_of;

std::string metadata(std::size_t n) {
  std::string packages, nodes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "p" + std::to_string(i);
    // Every tenth crate shares its name with the one before, at another version.
    const std::size_t name = i % 10 == 9 ? i - 1 : i;
    packages += (i ? "," : "") + std::string("{\"id\":\"") + id + "\",\"name\":\"c" + std::to_string(name) +
                "\",\"version\":\"1." + std::to_string(i % 7) +
                ".0\",\"source\":\"registry+https://github.com/rust-lang/crates.io-index\"}";
    std::string deps;
    for (std::size_t k = 1; k <= 3; ++k) {
      const std::size_t to = i * 3 + k;
      if (to >= n) break;
      deps += (deps.empty() ? "" : ",") + std::string("{\"pkg\":\"p") + std::to_string(to) + "\",\"dep_kinds\":[{\"kind\":" +
              (k == 3 ? "\"build\"" : "null") + "}]}";
    }
    nodes += (i ? "," : "") + std::string("{\"id\":\"") + id + "\",\"deps\":[" + deps + "]}";
  }
  return "{\"packages\":[" + packages + "],\"workspace_members\":[\"p0\"],\"resolve\":{\"root\":\"p0\",\"nodes\":[" + nodes +
         "]}}";
}

// A workspace of `n` members, all roots, each using the next (the last the
// first).
std::string members_metadata(std::size_t n) {
  std::string packages, members, nodes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "p" + std::to_string(i);
    packages += (i ? "," : "") + std::string("{\"id\":\"") + id + "\",\"name\":\"m" + std::to_string(i) +
                "\",\"version\":\"1\"}";
    members += (i ? ",\"" : "\"") + id + "\"";
    nodes += (i ? "," : "") + std::string("{\"id\":\"") + id + "\",\"deps\":[{\"pkg\":\"p" +
             std::to_string((i + 1) % n) + "\"}]}";
  }
  return "{\"packages\":[" + packages + "],\"workspace_members\":[" + members + "],\"resolve\":{\"root\":null,\"nodes\":[" +
         nodes + "]}}";
}

}  // namespace

int main() {
  const vorn::Console console = vorn::testing::detached_console(100);
  const char* steps[] = {"read", "tree+summary", "why-tree", "members tree"};
  std::printf("deps at 1k, 10k, 100k packages (best of 3)\n");
  for (int step = 0; step < 4; ++step) {
    std::printf("%-14s", steps[step]);
    double previous = 0;
    for (std::size_t n : {1'000u, 10'000u, 100'000u}) {
      const std::string text = step == 3 ? members_metadata(n) : metadata(n);
      double best = 1e30, wall = 0;
      for (int i = 0; i < 3; ++i) {
        auto graph = vorn_ext::deps::DepGraph::from_json(text);
        const double w = clock_of(CLOCK_MONOTONIC), c = clock_of(CLOCK_PROCESS_CPUTIME_ID);
        std::size_t sink = 0;
        if (step == 0) {
          sink = vorn_ext::deps::DepGraph::from_json(text)->packages.size();
        } else if (step == 1) {
          vorn_ext::deps::DepTree tree(std::move(graph).value());
          tree.summary = true;
          sink = tree.vorn_render(console, console.options()).size();
        } else if (step == 2) {
          auto why = vorn_ext::deps::WhyTree::create(std::move(graph).value(), "c" + std::to_string(n - 2));
          sink = why ? why->vorn_render(console, console.options()).size() : 0;
        } else {
          vorn_ext::deps::DepTree tree(graph.value());
          sink = tree.vorn_render(console, console.options()).size();
          tree.duplicates = true;
          sink += tree.vorn_render(console, console.options()).size();
          auto why = vorn_ext::deps::WhyTree::create(std::move(graph).value(), "m7");
          sink += why ? why->vorn_render(console, console.options()).size() : 0;
        }
        const double cpu = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c;
        if (sink == 0) std::printf(" (empty)");
        if (cpu < best) best = cpu, wall = clock_of(CLOCK_MONOTONIC) - w;
      }
      std::printf("  %8.1f ms cpu %8.1f ms wall", best * 1e3, wall * 1e3);
      if (previous > 0) std::printf(" (x%.1f)", best / previous);
      previous = best;
    }
    std::printf("\n");
  }
  return 0;
}
