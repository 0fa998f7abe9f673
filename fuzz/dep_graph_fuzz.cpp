// The dependency graph over arbitrary text: reading never crashes and fails
// only with one of its own messages; a graph it gives keeps every index in
// range and every edge's kinds sorted, unique and non-empty; its queries and
// both views over it finish (cycles, repeats and deep chains included).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "test_support.h"
#include "vorn_ext/deps/graph.h"
#include "vorn_ext/deps/views.h"

namespace {

bool known(const std::string& m) {
  return m.starts_with("not cargo metadata JSON: ") || m == "not cargo metadata: no `packages`" ||
         m == "not cargo metadata: no `workspace_members`" || m == "not cargo metadata: no `resolve.nodes`" ||
         m == "not cargo metadata: a package has no id, name or version" ||
         m == "cargo metadata has no `resolve`: it was run with --no-deps" ||
         m.starts_with("cargo metadata names an unknown package \"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_ext::deps;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto graph = DepGraph::from_json(text);
  if (!graph) {
    FUZZ_CHECK(known(graph.error().message));
    return 0;
  }
  const DepGraph& g = *graph;
  const std::size_t n = g.packages.size();
  FUZZ_CHECK(g.edges.size() == n);
  for (std::size_t i : g.roots) FUZZ_CHECK(i < n);
  for (std::size_t i : g.members) FUZZ_CHECK(i < n);
  for (const auto& list : g.edges)
    for (const Dep& d : list) {
      FUZZ_CHECK(d.package < n);
      FUZZ_CHECK(!d.kinds.empty());
      for (std::size_t k = 1; k < d.kinds.size(); ++k) FUZZ_CHECK(d.kinds[k - 1] < d.kinds[k]);
    }
  for (const auto& [name, versions] : g.duplicates_in(ALL_KINDS)) FUZZ_CHECK(versions.size() >= 2);
  if (n > 2000) return 0;
  static const vorn::Console console = vorn::testing::make_console(100);
  DepTree tree{DepGraph(g)};
  tree.summary = true;
  tree.duplicates = size % 2 == 1;
  const auto segments = tree.vorn_render(console, console.options());
  for (const vorn::Segment& s : segments) FUZZ_CHECK(s.text.find('\x1b') == std::string::npos);
  if (n > 0) {
    auto why = WhyTree::create(DepGraph(g), g.packages[size % n].name);
    FUZZ_CHECK(static_cast<bool>(why));
    (void)why->vorn_render(console, console.options());
  }
  return 0;
}
