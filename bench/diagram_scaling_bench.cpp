// Scaling of the diagram paths that take untrusted graphs: layout and painting
// of chains, trees, grids, graphs with long edges, labelled self-loops, wide
// fans and labels of many-character clusters at 1x, 10x and 100x nodes
// (within the drawing limits), and the DOT and Mermaid readers (Mermaid also
// as its documentation writes it, and with the labels of public flowcharts:
// Markdown strings, tags and icons, a long line of labelled links, and many
// mentions in deeply nested subgraphs) and the DOT bytes' decoding (Latin-1
// declared, and not UTF-8) over sources of 1x, 10x and 100x bytes (within
// their 64 KiB limit). The growth per 10x is printed (near 10x is linear).
// Then each of Graphviz's example graphs (graphviz-doc) is drawn here and laid
// out by `dot -Tplain` side by side, with CPU time beside wall time for both.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build diagram_scaling_bench
//   build/diagram_scaling_bench
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/layout.h"
#include "vorn_mermaid/flowchart.h"

extern char** environ;

namespace {

namespace g = vorn_diagram::graph;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::string id(std::size_t i) { return "n" + std::to_string(i); }

g::Graph chain(std::size_t n) {
  g::Graph graph;
  for (std::size_t i = 0; i + 1 < n; ++i) graph.edge(id(i), id(i + 1));
  return graph;
}

g::Graph tree(std::size_t n) {
  g::Graph graph;
  for (std::size_t i = 1; i < n; ++i) graph.edge(id((i - 1) / 2), id(i));
  return graph;
}

g::Graph grid(std::size_t n) {
  std::size_t side = 1;
  while ((side + 1) * (side + 1) <= n) ++side;
  g::Graph graph;
  for (std::size_t r = 0; r < side; ++r) {
    for (std::size_t c = 0; c < side; ++c) {
      if (c + 1 < side) graph.edge(id(r * side + c), id(r * side + c + 1));
      if (r + 1 < side) graph.edge(id(r * side + c), id((r + 1) * side + c));
    }
  }
  return graph;
}

g::Graph long_edges(std::size_t n) {
  g::Graph graph = chain(n);
  for (std::size_t i = 0; i + 4 < n; i += 4) graph.edge(id(i), id(i + 4));
  return graph;
}

g::Graph self_loops(std::size_t n) {
  g::Graph graph = chain(n);
  for (std::size_t i = 0; i < n; ++i) graph.edge(id(i), id(i)).label("retry " + std::to_string(i % 10));
  return graph;
}

// One hub with n/2 leaves above it and n/2 below: wide fans in and out,
// whose pieces share one gap on each side.
g::Graph fans(std::size_t n) {
  g::Graph graph;
  for (std::size_t i = 1; i < n; ++i) {
    if (i % 2 == 0) {
      graph.edge(id(i), id(0));
    } else {
      graph.edge(id(0), id(i));
    }
  }
  return graph;
}

// A binary tree whose labels hold clusters of several characters each: a
// joined family, a wide character with a mark, a modifier.
g::Graph cluster_labels(std::size_t n) {
  g::Graph graph = tree(n);
  std::vector<g::Node> nodes = graph.nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].label = "👨\u200d👩\u200d👧 漢\u0301 👍🏽 " + std::to_string(i);
  }
  return g::Graph::from_parts(graph.direction(), std::move(nodes), graph.edges());
}

// Groups of five nodes (a small tree), each holding a group of two and led
// into from a group above, as a binary tree of groups: n/5 frames with frames
// inside them. Without `framed` the same graph has no groups.
g::Graph groups_of(std::size_t n, bool framed) {
  g::Graph graph;
  std::vector<g::Group> groups;
  for (std::size_t k = 0; k + 5 <= n; k += 5) {
    graph.edge(id(k), id(k + 1)).edge(id(k), id(k + 2)).edge(id(k + 1), id(k + 3)).edge(id(k + 2), id(k + 4));
    if (k > 0) graph.edge(id((k / 5 - 1) / 2 * 5 + 3), id(k));
    const std::string title = "Part " + std::to_string(k / 5);
    groups.push_back({title, title, {k, k + 1, k + 2, k + 3, k + 4}});
    groups.push_back({"inner", "inner", {k + 1, k + 3}});
  }
  if (framed) graph.set_groups(std::move(groups));
  return graph;
}
g::Graph framed_groups(std::size_t n) { return groups_of(n, true); }
g::Graph unframed_groups(std::size_t n) { return groups_of(n, false); }

// The DOT source of `edges` edges whose labels hold the Latin-1 byte of é,
// with or without the graph declaring Latin-1.
std::string latin1_source(std::size_t edges, bool declared) {
  std::string s = declared ? "digraph G {\ngraph [charset=latin1]\n" : "digraph G {\n";
  for (std::size_t i = 0; i < edges; ++i) {
    s += id(i % 400) + "->" + id((i * 7 + 1) % 400) + "[label=\"caf\xE9 " + std::to_string(i % 100) + "\"]\n";
  }
  return s + "}\n";
}

std::string dot_source(std::size_t edges) {
  std::string s = "digraph G {\nnode [shape=box]; rankdir=LR;\n";
  for (std::size_t i = 0; i < edges; ++i) {
    s += "\"" + id(i % 400) + "\"->" + id((i * 7 + 1) % 400) + "[label=e" + std::to_string(i % 100) + "]\n";
  }
  return s + "}\n";
}

std::string mermaid_source(std::size_t edges) {
  std::string s = "flowchart LR\n";
  for (std::size_t i = 0; i < edges; ++i) {
    s += "  " + id(i % 400) + "[Node " + std::to_string(i % 400) + "] -->|e" + std::to_string(i) + "| " +
         id((i * 7 + 1) % 400) + "\n";
  }
  return s;
}

// Mermaid as its documentation writes it: edge ids throughout, and on every
// tenth edge shape data and a label quoted over two lines; an accDescr block.
std::string mermaid_documented_source(std::size_t edges) {
  std::string s = "flowchart TD\naccDescr {\n  a description\n  over lines\n}\n";
  for (std::size_t i = 0; i < edges; ++i) {
    const std::string from = id(i % 400), to = id((i * 7 + 1) % 400);
    if (i % 10 == 0) {
      s += from + "@{ shape: diam, label: \"N " + std::to_string(i % 400) + "\" } e" + std::to_string(i) + "@--> " +
           to + "[\"one\n two\"]\n";
    } else {
      s += from + " e" + std::to_string(i) + "@--> " + to + "\n";
    }
  }
  return s;
}

// Labels as public flowcharts write them: Markdown strings, HTML tags, an
// image, icon-font names, and (every tenth) a run of unclosed tags.
std::string mermaid_marked_labels_source(std::size_t edges) {
  std::string s = "flowchart TD\n";
  for (std::size_t i = 0; i < edges; ++i) {
    const std::string from = id(i % 400), to = id((i * 7 + 1) % 400);
    if (i % 10 == 0) {
      s += from + "[\"<b <b <b <b <b <b <b <b <b <b\"]-->" + to + "\n";
    } else if (i % 2 == 0) {
      s += from + "[\"`**S** _t_`\"]-->|fa:fa-c <b>x</b>|" + to + "\n";
    } else {
      s += from + "-->" + to + "\n";
    }
  }
  return s;
}

// One line of `links` labelled links, a -->|label| a.
std::string mermaid_labelled_chain(std::size_t links) {
  std::string s = "graph TD\na";
  for (std::size_t i = 0; i < links; ++i) s += " -->|" + std::string(24, 'x') + "| a";
  return s;
}

// `mentions` mentions of one node (A & A & ...) inside `depth` nested subgraphs.
std::string mermaid_nested_mentions(std::size_t depth, std::size_t mentions) {
  std::string s = "graph TD\n";
  for (std::size_t i = 0; i < depth; ++i) s += "subgraph s" + std::to_string(i) + "\n";
  for (std::size_t i = 0; i < mentions; ++i) s += i == 0 ? "A" : "&A";
  s += "\n";
  for (std::size_t i = 0; i < depth; ++i) s += "end\n";
  return s;
}

void row(const char* what, const Timing (&t)[3]) {
  std::printf("%-24s", what);
  for (const auto& x : t) std::printf(" %9.3f ms cpu %9.3f ms wall |", x.cpu * 1e3, x.wall * 1e3);
  std::printf(" growth %.1fx, %.1fx\n", t[1].cpu / t[0].cpu, t[2].cpu / t[1].cpu);
}

// CPU (user + system of the child) and wall time of `dot -Tplain FILE`.
Timing graphviz_plain(const std::string& path) {
  Timing t;
  for (int run = 0; run < 3; ++run) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const double w = clock_of(CLOCK_MONOTONIC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = "dot", format = "-Tplain", file = path;
    char* argv[] = {program.data(), format.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "dot", &actions, nullptr, argv, environ) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return Timing{-1, -1};
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const double wall = clock_of(CLOCK_MONOTONIC) - w;
    getrusage(RUSAGE_CHILDREN, &after);
    const double cpu = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                       double(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                       double(after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       double(after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    t.cpu = std::min(t.cpu, cpu);
    t.wall = std::min(t.wall, wall);
  }
  return t;
}

}  // namespace

int main() {
  std::printf("%-24s %36s %36s %36s\n", "drawing (nodes)", "1x", "10x", "100x");
  // The largest size of each shape stays within 2000 edges and, drawn, within
  // the cell limit (a binary tree of 2000 nodes is 10745 cells wide: crossing
  // no edge it takes more than the 186 rows that leaves).
  struct Shape {
    const char* name;
    g::Graph (*make)(std::size_t);
    std::size_t base;
  } shapes[] = {{"chain (20..2000)", chain, 20}, {"binary tree (10..1000)", tree, 10},
                {"grid (10..1000)", grid, 10}, {"long edges (10..1000)", long_edges, 10},
                {"self-loops (10..1000)", self_loops, 10}, {"fans (5..500)", fans, 5},
                {"cluster labels (5..500)", cluster_labels, 5},
                {"groups, not set (10..1000)", unframed_groups, 10},
                {"groups framed (10..1000)", framed_groups, 10}};
  for (const Shape& shape : shapes) {
    Timing t[3];
    std::size_t i = 0;
    for (std::size_t n : {shape.base, shape.base * 10, shape.base * 100}) {
      const g::Graph graph = shape.make(n);
      t[i++] = best_of(3, [&] {
        auto drawn = vorn_diagram::layout::draw(graph, false);
        if (!drawn) std::printf("%s %zu: %s\n", shape.name, n, drawn.error().message.c_str());
      });
    }
    row(shape.name, t);
  }
  std::printf("\n%-24s %36s %36s %36s\n", "reading (edges)", "1x (20)", "10x (200)", "100x (2000)");
  {
    Timing dot[3], mermaid[3], documented[3], marked[3], latin1[3], invalid[3], chained[3], nested[3];
    std::size_t i = 0;
    for (std::size_t n : {20u, 200u, 2000u}) {
      const std::string ds = dot_source(n), ms = mermaid_source(n), md = mermaid_documented_source(n),
                        mr = mermaid_marked_labels_source(n);
      const std::string mc = mermaid_labelled_chain(n - n / 200), mn = mermaid_nested_mentions(n * 3 / 5, n * 9);
      chained[i] = best_of(3, [&] {
        if (!vorn_mermaid::flowchart::parse(mc)) std::printf("Mermaid chain of %zu labelled links fails\n", n);
      });
      nested[i] = best_of(3, [&] {
        if (!vorn_mermaid::flowchart::parse(mn)) std::printf("Mermaid nested %zu deep fails\n", n * 3 / 5);
      });
      marked[i] = best_of(3, [&] {
        if (!vorn_mermaid::flowchart::parse(mr)) std::printf("Mermaid with marked-up labels of %zu edges fails\n", n);
      });
      const std::string declared = latin1_source(n, true), undeclared = latin1_source(n, false);
      latin1[i] = best_of(3, [&] { (void)vorn_diagram::dot::decode_source(declared); });
      invalid[i] = best_of(3, [&] { (void)vorn_diagram::dot::decode_source(undeclared); });
      if (ds.size() > vorn_diagram::dot::MAX_SOURCE || ms.size() > vorn_mermaid::flowchart::MAX_SOURCE ||
          md.size() > vorn_mermaid::flowchart::MAX_SOURCE) {
        std::printf("source of %zu edges is over the limit (%zu, %zu, %zu bytes)\n", n, ds.size(), ms.size(),
                    md.size());
      }
      dot[i] = best_of(3, [&] { (void)vorn_diagram::dot::parse(ds); });
      mermaid[i] = best_of(3, [&] { (void)vorn_mermaid::flowchart::parse(ms); });
      documented[i] = best_of(3, [&] {
        if (!vorn_mermaid::flowchart::parse(md)) std::printf("documented Mermaid of %zu edges fails\n", n);
      });
      ++i;
    }
    row("DOT parse", dot);
    row("Mermaid parse", mermaid);
    row("Mermaid, documented", documented);
    row("Mermaid, marked-up labels", marked);
    row("Mermaid, labelled chain", chained);
    row("Mermaid, nested mentions", nested);
    row("DOT decode, Latin-1", latin1);
    row("DOT decode, not UTF-8", invalid);
  }

  const std::filesystem::path examples = "/usr/share/doc/graphviz/examples/graphs";
  if (!std::filesystem::exists(examples)) return 0;
  std::printf("\n%-20s %24s %24s %8s\n", "example", "draw here (cpu/wall ms)", "dot -Tplain (cpu/wall ms)",
              "cpu ratio");
  double total_here = 0, total_dot = 0;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(examples)) {
    if (e.path().extension() == ".gv") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const std::string source = vorn::testing::read_file(path.string());
    const Timing here = best_of(3, [&] {
      auto parsed = vorn_diagram::dot::parse(source);
      if (parsed) (void)vorn_diagram::layout::draw(parsed->graph, false);
    });
    const Timing theirs = graphviz_plain(path.string());
    if (theirs.cpu < 0) {
      std::printf("dot is not installed\n");
      return 0;
    }
    total_here += here.cpu;
    total_dot += theirs.cpu;
    std::printf("%-20s %11.3f /%10.3f %11.3f /%10.3f %8.1fx\n", path.filename().c_str(), here.cpu * 1e3,
                here.wall * 1e3, theirs.cpu * 1e3, theirs.wall * 1e3, theirs.cpu / std::max(here.cpu, 1e-9));
  }
  std::printf("%-20s %11.3f ms cpu        %11.3f ms cpu      %8.1fx\n", "total", total_here * 1e3, total_dot * 1e3,
              total_dot / std::max(total_here, 1e-9));
  return 0;
}
