// How readable the drawings of Graphviz's example graphs (graphviz-doc) are,
// counted cell by cell over their layouts: crossings, tees off the boxes,
// cells where lines of edges from different sources merge, and label cells
// over another edge's line, and the clusters drawn in frames; per file with
// any merge, covered line or cluster, then the totals.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build diagram_cells_bench
//   build/diagram_cells_bench
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "vorn_diagram/cell_check.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/graphviz_examples.h"
#include "vorn_diagram/layout.h"

using vorn_diagram::testing::read_example;

int main() {
  const std::filesystem::path examples = "/usr/share/doc/graphviz";
  if (!std::filesystem::exists(examples)) {
    std::printf("graphviz-doc is not installed\n");
    return 0;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(examples)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".gv") || name.ends_with(".gv.gz")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  vorn_diagram::testing::CellCounts total;
  std::size_t drawn = 0, clusters = 0, framed = 0;
  std::printf("%-22s %9s %9s %7s %12s %9s\n", "file", "crossings", "off-box", "merged", "labels over", "framed");
  for (const auto& path : files) {
    auto parsed = vorn_diagram::dot::parse(read_example(path));
    if (!parsed) continue;
    const auto& graph = parsed->graph;
    const auto d = graph.direction();
    const bool horizontal = d == vorn_diagram::graph::Direction::LR || d == vorn_diagram::graph::Direction::RL;
    const auto drawing = vorn_diagram::layout::draw(graph, false);
    if (!drawing) continue;
    auto laid = vorn_diagram::layout::layout(graph, horizontal);
    if (!laid) continue;
    ++drawn;
    const auto c = vorn_diagram::testing::count_cells(graph, *laid);
    total.crossings += c.crossings;
    total.off_box_tees += c.off_box_tees;
    total.merged += c.merged;
    total.labels_over += c.labels_over;
    const std::size_t groups = graph.groups().size();
    const std::size_t frames = groups - drawing->unframed.size();
    clusters += groups;
    framed += frames;
    if (c.merged > 0 || c.labels_over > 0 || c.off_box_tees > 0 || groups > 0) {
      std::printf("%-22s %9zu %9zu %7zu %12zu %5zu/%-3zu\n", path.filename().string().c_str(), c.crossings,
                  c.off_box_tees, c.merged, c.labels_over, frames, groups);
    }
  }
  std::printf("%-22s %9zu %9zu %7zu %12zu %5zu/%-3zu (%zu files drawn)\n", "total", total.crossings,
              total.off_box_tees, total.merged, total.labels_over, framed, clusters, drawn);
  return 0;
}
