#include "vorn_diagram/layout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <queue>
#include <set>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/utf8.h"

namespace vorn_diagram::layout {

using graph::Direction;
using graph::Graph;
using graph::Head;
using graph::Shape;
using graph::Stroke;

namespace {

using I = std::int64_t;

std::int64_t floor_div2(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Saturating conversion of a rounded mean (NaN gives 0).
std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

struct Vertex {
  bool real = true;
  std::size_t node = 0;
  std::size_t rank = 0;
  I breadth = 0;
  I depth = 0;
  // Room for the line of self-loop marks: `side` cells after the breadth
  // along the layer, and a layer at least `reach` thick.
  I side = 0;
  I reach = 0;
};

struct LayerEdge {
  std::size_t upper = 0;
  std::size_t lower = 0;
  std::size_t edge = 0;
  I start = 0;  // port on the upper vertex
  I end = 0;    // port on the lower vertex
  std::optional<std::size_t> track;
  // A piece that had to wait on itself (its end is where a piece waiting on
  // it starts) runs on `track` to the free position `via`, turns there and
  // reaches its end on `second`, below the pieces starting at its end.
  std::optional<I> via;
  std::size_t second = 0;
};

// Maximum over ranges of slots whose values only grow; 0 for an empty range.
class RangeMax {
 public:
  explicit RangeMax(std::size_t size) : size_(size), tree_(2 * size, 0) {}
  void raise(std::size_t slot, std::size_t value) {
    for (std::size_t i = slot + size_; i > 0; i /= 2) tree_[i] = std::max(tree_[i], value);
  }
  // Over the slots [from, to).
  std::size_t max(std::size_t from, std::size_t to) const {
    std::size_t best = 0;
    for (std::size_t l = from + size_, r = to + size_; l < r; l /= 2, r /= 2) {
      if (l & 1) best = std::max(best, tree_[l++]);
      if (r & 1) best = std::max(best, tree_[--r]);
    }
    return best;
  }

 private:
  std::size_t size_;
  std::vector<std::size_t> tree_;
};

// True when some value of the sorted `obstacles` other than `except` lies in
// [from, to).
bool blocked(const std::vector<I>& obstacles, I from, I to, I except) {
  auto it = std::lower_bound(obstacles.begin(), obstacles.end(), from);
  for (; it != obstacles.end() && *it < to; ++it) {
    if (*it != except) return true;
  }
  return false;
}

}  // namespace

std::int64_t LoopGeo::width() const {
  std::int64_t total = 0;
  for (const std::string& label : labels) {
    if (total > 0) ++total;
    ++total;
    if (!label.empty()) total += 1 + static_cast<std::int64_t>(text_size(label).first);
  }
  return total;
}

std::int64_t LoopGeo::height() const {
  std::int64_t most = 1;
  for (const std::string& label : labels) most = std::max(most, static_cast<std::int64_t>(text_size(label).second));
  return most;
}

std::string DrawError::described() const {
  return fmt::format("{}: {}", missing_node ? "cannot draw" : "too large to draw", message);
}

std::pair<std::size_t, std::size_t> text_size(std::string_view text) {
  std::size_t width = 1, lines = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
    width = std::max(width, vorn::cells::cell_len(line));
    ++lines;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return {width, lines};
}

std::string edge_text(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

namespace {
bool removed_control(char32_t c) { return (c < 32 && c != '\n' && c != '\t') || (c >= 127 && c <= 159); }
bool needs_printable(std::string_view text) {
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    if (c == '\t' || removed_control(c)) return true;
  }
  return false;
}
}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (c == '\t') {
      out.push_back(' ');
    } else if (!removed_control(c)) {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string wrap_text(std::string_view text, std::size_t width, bool cut_words) {
  if (width == 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
    if (start > 0) out.push_back('\n');
    std::size_t used = 0;  // cells on the current output line
    std::size_t i = 0;
    while (i < line.size()) {
      const std::size_t space = line.find(' ', i);
      const std::string_view word = line.substr(i, space == std::string_view::npos ? line.npos : space - i);
      i = space == std::string_view::npos ? line.size() : space + 1;
      if (word.empty()) continue;
      std::size_t w = vorn::cells::cell_len(word);
      if (used > 0 && used + 1 + w <= width) {
        out.push_back(' ');
        out.append(word);
        used += 1 + w;
        continue;
      }
      if (used > 0) out.push_back('\n');
      used = 0;
      if (w <= width || !cut_words) {
        out.append(word);
        used = w;
        continue;
      }
      // Cut at grapheme boundaries into pieces of at most `width` cells.
      const vorn::cells::Graphemes clusters = vorn::cells::split_graphemes(word);
      for (const vorn::cells::GraphemeSpan& g : clusters.spans) {
        if (used > 0 && used + g.width > width) {
          out.push_back('\n');
          used = 0;
        }
        out.append(word.substr(g.start, g.end - g.start));
        used += g.width;
      }
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

namespace detail {

std::uint64_t crossings(const std::vector<std::vector<std::size_t>>& layers,
                        const std::vector<std::vector<std::size_t>>& successors,
                        const std::vector<std::size_t>& positions) {
  std::uint64_t total = 0;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<std::uint64_t> tree;
  for (const auto& layer : layers) {
    pairs.clear();
    std::size_t lower_size = 0;
    for (std::size_t v : layer) {
      for (std::size_t s : successors[v]) {
        pairs.emplace_back(positions[v], positions[s]);
        lower_size = std::max(lower_size, positions[s] + 1);
      }
    }
    if (pairs.size() < 2) continue;
    std::sort(pairs.begin(), pairs.end());
    tree.assign(lower_size + 1, 0);
    std::uint64_t inserted = 0;
    std::size_t i = 0;
    while (i < pairs.size()) {
      std::size_t j = i;
      while (j < pairs.size() && pairs[j].first == pairs[i].first) ++j;
      // Count earlier pairs (smaller upper position) with a larger lower one.
      for (std::size_t k = i; k < j; ++k) {
        std::uint64_t at_most = 0;
        for (std::size_t x = pairs[k].second + 1; x > 0; x -= x & (~x + 1)) at_most += tree[x];
        total += inserted - at_most;
      }
      for (std::size_t k = i; k < j; ++k) {
        for (std::size_t x = pairs[k].second + 1; x <= lower_size; x += x & (~x + 1)) ++tree[x];
        ++inserted;
      }
      i = j;
    }
  }
  return total;
}

}  // namespace detail

namespace {

constexpr std::size_t NO_GROUP = std::numeric_limits<std::size_t>::max();

// The groups as a tree: a group lies in the smallest earlier-listed or larger
// group holding all its nodes. A group that shares nodes with another without
// lying in it or holding it, an empty one, and those past MAX_FRAMES take no
// part (they are never framed).
struct GroupTree {
  std::vector<bool> usable;
  std::vector<std::size_t> parent;
  std::vector<std::size_t> depth;   // 1 for a top group
  std::vector<std::size_t> owner;   // per node: its innermost usable group
  std::vector<std::string> titles;  // one line, cut at the label width

  bool any() const { return std::find(usable.begin(), usable.end(), true) != usable.end(); }

  // Whether `g` is `inner` or holds it.
  bool holds(std::size_t g, std::size_t inner) const {
    for (; inner != NO_GROUP; inner = parent[inner]) {
      if (inner == g) return true;
      if (depth[inner] <= depth[g]) return false;
    }
    return false;
  }

  std::size_t common(std::size_t a, std::size_t b) const {
    while (a != b) {
      if (a == NO_GROUP || b == NO_GROUP) return NO_GROUP;
      if (depth[a] >= depth[b]) {
        a = parent[a];
      } else {
        b = parent[b];
      }
    }
    return a;
  }
};

std::string frame_title(std::string_view title, std::size_t width) {
  std::string line = edge_text(printable(title));
  if (width > 0 && vorn::cells::cell_len(line) > width) {
    line = vorn::cells::set_cell_size(line, width - 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += "…";
  }
  return line;
}

GroupTree group_tree(const Graph& graph) {
  const auto& groups = graph.groups();
  const std::size_t n = graph.nodes().size();
  GroupTree t;
  t.usable.assign(groups.size(), false);
  t.parent.assign(groups.size(), NO_GROUP);
  t.depth.assign(groups.size(), 0);
  t.titles.resize(groups.size());
  t.owner.assign(n, NO_GROUP);
  std::vector<std::size_t> order;
  for (std::size_t g = 0; g < groups.size() && g < MAX_FRAMES; ++g) order.push_back(g);
  std::vector<std::size_t> size(groups.size(), 0);
  std::vector<std::size_t> seen(n, NO_GROUP);
  for (std::size_t g : order) {
    for (std::size_t v : groups[g].nodes) {
      if (v < n && seen[v] != g) {
        seen[v] = g;
        ++size[g];
      }
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return size[a] > size[b]; });
  std::fill(seen.begin(), seen.end(), NO_GROUP);
  for (std::size_t g : order) {
    if (size[g] == 0) continue;
    std::optional<std::size_t> around;
    bool nested = true;
    for (std::size_t v : groups[g].nodes) {
      if (v >= n) continue;
      if (!around) around = t.owner[v];
      nested = nested && t.owner[v] == *around;
    }
    if (!nested) continue;
    t.usable[g] = true;
    t.parent[g] = *around;
    t.depth[g] = *around == NO_GROUP ? 1 : t.depth[*around] + 1;
    for (std::size_t v : groups[g].nodes) {
      if (v < n) t.owner[v] = g;
    }
    t.titles[g] = frame_title(groups[g].title, graph.label_width());
  }
  return t;
}

}  // namespace

namespace {

// The layout; with `widen`, gaps too narrow for an edge label are widened
// (and `*widened` says whether one was).
vorn::Result<Geometry, DrawError> lay_out(const Graph& graph, bool horizontal, bool widen, bool* widened) {
  const auto& nodes = graph.nodes();
  const auto& edges = graph.edges();
  const std::size_t n = nodes.size();

  // 1. Adjacency (self-loops take no part).
  std::vector<std::vector<std::size_t>> out(n);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (edges[e].source != edges[e].target) out[edges[e].source].push_back(e);
  }

  // 2. Breaking cycles by an iterative depth-first search.
  std::vector<bool> reversed(edges.size(), false);
  {
    enum : std::uint8_t { Unvisited, OnStack, Finished };
    std::vector<std::uint8_t> state(n, Unvisited);
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    for (std::size_t root = 0; root < n; ++root) {
      if (state[root] != Unvisited) continue;
      state[root] = OnStack;
      stack.emplace_back(root, 0);
      while (!stack.empty()) {
        auto& [v, next] = stack.back();
        if (next == out[v].size()) {
          state[v] = Finished;
          stack.pop_back();
          continue;
        }
        const std::size_t e = out[v][next++];
        const std::size_t t = edges[e].target;
        if (state[t] == OnStack) {
          reversed[e] = true;
        } else if (state[t] == Unvisited) {
          state[t] = OnStack;
          stack.emplace_back(t, 0);
        }
      }
    }
  }

  // 3. The layer graph.
  struct Pair {
    std::size_t upper, lower;
    std::uint64_t length;
    std::size_t edge;
  };
  std::vector<Pair> pairs;
  std::vector<std::size_t> indegree(n, 0);
  std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>> below(n);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto& edge = edges[e];
    if (edge.source == edge.target) continue;
    std::size_t upper = edge.source, lower = edge.target;
    if (reversed[e]) std::swap(upper, lower);
    const std::uint64_t length = std::clamp<std::uint64_t>(edge.min_length, 1, MAX_EDGE_LENGTH);
    pairs.push_back({upper, lower, length, e});
    ++indegree[lower];
    below[upper].emplace_back(lower, length);
  }

  // 4. Topological order (Kahn).
  std::vector<std::size_t> order;
  order.reserve(n);
  {
    std::vector<std::size_t> left = indegree;
    std::vector<std::size_t> queue;
    for (std::size_t v = 0; v < n; ++v) {
      if (left[v] == 0) queue.push_back(v);
    }
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t v = queue[head];
      order.push_back(v);
      for (const auto& [w, len] : below[v]) {
        (void)len;
        if (--left[w] == 0) queue.push_back(w);
      }
    }
  }

  // 5. Ranks by longest path; 6. sources pulled down to their successors.
  std::vector<std::uint64_t> rank(n, 0);
  for (std::size_t v : order) {
    for (const auto& [w, len] : below[v]) rank[w] = std::max(rank[w], rank[v] + len);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t v = *it;
    if (indegree[v] != 0 || below[v].empty()) continue;
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [w, len] : below[v]) best = std::min(best, rank[w] - len);
    rank[v] = best;
  }

  // 7. Size check.
  std::uint64_t positions = n;
  for (const auto& p : pairs) {
    const std::uint64_t span = rank[p.lower] - rank[p.upper];
    if (span > 1) {
      const std::uint64_t add = span - 1;
      positions = positions > std::numeric_limits<std::uint64_t>::max() - add
                      ? std::numeric_limits<std::uint64_t>::max()
                      : positions + add;
    }
  }
  if (positions > MAX_RANK_POSITIONS) {
    return vorn::err(DrawError{fmt::format("its edges cross {} rank positions, more than {}", positions,
                                           MAX_RANK_POSITIONS)});
  }

  // 8. Vertices and chains of layer edges. A node's visible self-loops get
  // the room of their marks and labels beside its box.
  std::vector<LoopGeo> loops(n);
  for (const auto& edge : edges) {
    if (edge.source != edge.target || edge.stroke == Stroke::Invisible) continue;
    loops[edge.source].labels.push_back(edge.label ? wrap_text(*edge.label, graph.label_width()) : std::string());
  }
  std::vector<Vertex> vertices;
  vertices.reserve(positions);
  for (std::size_t v = 0; v < n; ++v) {
    const auto [w, h] = text_size(nodes[v].label);
    I extent = static_cast<I>(w) + 4;
    if (nodes[v].shape == Shape::Subroutine) extent += 2;
    if (!horizontal && w % 2 == 0) extent += 1;
    Vertex vx;
    vx.node = v;
    vx.rank = rank[v];
    if (horizontal) {
      vx.breadth = static_cast<I>(h) + 2;
      vx.depth = extent;
    } else {
      vx.breadth = extent;
      vx.depth = static_cast<I>(h) + 2;
    }
    if (const I marks = loops[v].width(); marks > 0) {
      // Wrapped labels take rows under the first: below the box sideways,
      // from its middle row down otherwise.
      const I rows = loops[v].height();
      vx.side = horizontal ? rows : marks;
      vx.reach = horizontal ? marks : vx.depth / 2 + rows;
    }
    vertices.push_back(vx);
  }
  // Groups: every vertex stands in the innermost group holding it (a
  // vertex of a long edge in the innermost group holding both ends).
  const GroupTree tree = group_tree(graph);
  const bool grouped = tree.any();
  std::vector<std::size_t> vowner = tree.owner;
  std::vector<LayerEdge> layer_edges;
  std::vector<std::vector<std::size_t>> chain(edges.size());
  for (const auto& p : pairs) {
    std::size_t prev = p.upper;
    for (std::uint64_t r = rank[p.upper] + 1; r < rank[p.lower]; ++r) {
      Vertex virt;
      virt.real = false;
      virt.rank = r;
      virt.breadth = 1;
      virt.depth = 0;
      const std::size_t id = vertices.size();
      vertices.push_back(virt);
      if (grouped) vowner.push_back(tree.common(tree.owner[p.upper], tree.owner[p.lower]));
      chain[p.edge].push_back(layer_edges.size());
      layer_edges.push_back({prev, id, p.edge, 0, 0, std::nullopt, std::nullopt, 0});
      prev = id;
    }
    chain[p.edge].push_back(layer_edges.size());
    layer_edges.push_back({prev, p.lower, p.edge, 0, 0, std::nullopt, std::nullopt, 0});
  }
  const std::size_t vcount = vertices.size();

  // 9. Room for ports.
  {
    std::vector<I> leaving(vcount, 0), entering(vcount, 0);
    for (const auto& le : layer_edges) {
      ++leaving[le.upper];
      ++entering[le.lower];
    }
    for (std::size_t v = 0; v < n; ++v) {
      const I k = std::max<I>({1, leaving[v], entering[v]});
      auto& vx = vertices[v];
      if (horizontal) {
        vx.breadth = std::max(vx.breadth, k + 2);
      } else {
        vx.breadth = std::max(vx.breadth, 2 * k + 1);
        if (vx.breadth % 2 == 0) ++vx.breadth;
      }
    }
  }

  // 10. Layers.
  std::size_t layer_count = 1;
  for (const auto& vx : vertices) layer_count = std::max<std::size_t>(layer_count, vx.rank + 1);
  std::vector<std::vector<std::size_t>> layers(layer_count);
  std::vector<std::size_t> pos(vcount, 0);
  for (std::size_t v = 0; v < vcount; ++v) {
    pos[v] = layers[vertices[v].rank].size();
    layers[vertices[v].rank].push_back(v);
  }
  std::vector<std::vector<std::size_t>> preds(vcount), succs(vcount);
  for (const auto& le : layer_edges) {
    preds[le.lower].push_back(le.upper);
    succs[le.upper].push_back(le.lower);
  }

  // 11. The vertices of a group stand together in each layer, in the order
  // of their first members (groups inside groups likewise).
  std::vector<std::size_t> first_at(grouped ? graph.groups().size() : 0, NO_GROUP);
  std::vector<std::pair<std::vector<std::size_t>, std::size_t>> group_keys;
  auto gather = [&](std::vector<std::size_t>& layer) {
    if (!grouped) return;
    for (std::size_t i = 0; i < layer.size(); ++i) {
      for (std::size_t g = vowner[layer[i]]; g != NO_GROUP && first_at[g] == NO_GROUP; g = tree.parent[g]) {
        first_at[g] = i;
      }
    }
    group_keys.clear();
    for (std::size_t i = 0; i < layer.size(); ++i) {
      std::vector<std::size_t> key;
      for (std::size_t g = vowner[layer[i]]; g != NO_GROUP; g = tree.parent[g]) key.push_back(first_at[g]);
      std::reverse(key.begin(), key.end());
      key.push_back(i);
      group_keys.emplace_back(std::move(key), layer[i]);
    }
    for (std::size_t v : layer) {
      for (std::size_t g = vowner[v]; g != NO_GROUP && first_at[g] != NO_GROUP; g = tree.parent[g]) first_at[g] = NO_GROUP;
    }
    std::sort(group_keys.begin(), group_keys.end());
    for (std::size_t i = 0; i < layer.size(); ++i) {
      layer[i] = group_keys[i].second;
      pos[layer[i]] = i;
    }
  };
  for (auto& layer : layers) gather(layer);

  // 12. Crossing reduction by barycenter sweeps.
  {
    std::uint64_t best = detail::crossings(layers, succs, pos);
    auto best_layers = layers;
    std::vector<std::tuple<double, std::size_t, std::size_t>> keys;
    auto order_layer = [&](std::vector<std::size_t>& layer, const std::vector<std::vector<std::size_t>>& adj) {
      keys.clear();
      for (std::size_t v : layer) {
        double bary = static_cast<double>(pos[v]);
        if (!adj[v].empty()) {
          double sum = 0;
          for (std::size_t u : adj[v]) sum += static_cast<double>(pos[u]);
          bary = sum / static_cast<double>(adj[v].size());
        }
        keys.emplace_back(bary, pos[v], v);
      }
      std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        const double x = std::get<0>(a), y = std::get<0>(b);
        // Total order of floats (no NaN can arise from finite positions).
        if (x != y) return x < y;
        return std::get<1>(a) < std::get<1>(b);
      });
      for (std::size_t i = 0; i < keys.size(); ++i) {
        layer[i] = std::get<2>(keys[i]);
        pos[layer[i]] = i;
      }
    };
    for (std::size_t sweep = 0; best > 0 && sweep < 8; ++sweep) {
      if (sweep % 2 == 0) {
        for (std::size_t l = 1; l < layer_count; ++l) {
          order_layer(layers[l], preds);
          gather(layers[l]);
        }
      } else {
        for (std::size_t l = layer_count - 1; l-- > 0;) {
          order_layer(layers[l], succs);
          gather(layers[l]);
        }
      }
      const std::uint64_t count = detail::crossings(layers, succs, pos);
      if (count < best) {
        best = count;
        best_layers = layers;
      }
    }
    layers = std::move(best_layers);
    for (const auto& layer : layers) {
      for (std::size_t i = 0; i < layer.size(); ++i) pos[layer[i]] = i;
    }
  }

  // 13. Initial coordinates; 14. placement by averaged neighbour centres.
  const I gap = horizontal ? 1 : 2;
  // Frames: a group's vertices keep two cells more from each neighbour
  // outside it per frame between them (the frame's line and a free cell),
  // and more when its title needs a wider frame than its boxes give; its
  // first and last layers keep as much more from the layers around.
  std::vector<I> across_pad, rank_pad;
  std::vector<std::vector<I>> apart(layer_count);
  std::vector<I> top_pad(layer_count, 0), bottom_pad(layer_count, 0);
  std::vector<std::size_t> first_layer, last_layer;
  if (grouped) {
    const std::size_t gcount = graph.groups().size();
    across_pad.assign(gcount, 0);
    rank_pad.assign(gcount, 0);
    first_layer.assign(gcount, NO_GROUP);
    last_layer.assign(gcount, 0);
    // The widest packed run of a group's vertices over its layers.
    std::vector<I> span(gcount, 0), run(gcount, 0);
    std::vector<std::size_t> counted(gcount, NO_GROUP);
    std::vector<I> thick(layer_count, 1);
    for (std::size_t l = 0; l < layer_count; ++l) {
      for (std::size_t v : layers[l]) {
        thick[l] = std::max({thick[l], vertices[v].depth, vertices[v].reach});
        for (std::size_t g = vowner[v]; g != NO_GROUP; g = tree.parent[g]) {
          if (counted[g] != l) {
            counted[g] = l;
            run[g] = 0;
            if (first_layer[g] == NO_GROUP) first_layer[g] = l;
            last_layer[g] = l;
          } else {
            run[g] += gap;
          }
          run[g] += vertices[v].breadth + vertices[v].side;
          span[g] = std::max(span[g], run[g]);
        }
      }
    }
    for (std::size_t g = 0; g < gcount; ++g) {
      if (!tree.usable[g] || first_layer[g] == NO_GROUP) continue;
      const I need = static_cast<I>(vorn::cells::cell_len(tree.titles[g])) + 6;
      I wide = span[g] + 4;
      if (horizontal) {
        wide = 4 + 3 * static_cast<I>(last_layer[g] - first_layer[g]);
        for (std::size_t l = first_layer[g]; l <= last_layer[g]; ++l) wide += thick[l];
      }
      const I pad = std::max<I>(0, need - wide + 1) / 2;
      (horizontal ? rank_pad : across_pad)[g] = pad;
    }
    // Frames starting (ending) at one layer side by side need the room of
    // one; frames inside frames that start there need one more each.
    std::vector<std::size_t> inner_first;
    for (std::size_t g = 0; g < gcount; ++g) {
      if (tree.usable[g] && first_layer[g] != NO_GROUP) inner_first.push_back(g);
    }
    std::stable_sort(inner_first.begin(), inner_first.end(),
                     [&](std::size_t a, std::size_t b) { return tree.depth[a] > tree.depth[b]; });
    std::vector<I> top_need(gcount, 0), bottom_need(gcount, 0);
    for (std::size_t g : inner_first) {
      top_need[g] += 2 + rank_pad[g];
      bottom_need[g] += 2 + rank_pad[g];
      top_pad[first_layer[g]] = std::max(top_pad[first_layer[g]], top_need[g]);
      bottom_pad[last_layer[g]] = std::max(bottom_pad[last_layer[g]], bottom_need[g]);
      const std::size_t p = tree.parent[g];
      if (p == NO_GROUP) continue;
      if (first_layer[p] == first_layer[g]) top_need[p] = std::max(top_need[p], top_need[g]);
      if (last_layer[p] == last_layer[g]) bottom_need[p] = std::max(bottom_need[p], bottom_need[g]);
    }
    // The room between neighbours of a layer: the frames around one and not
    // the other.
    for (std::size_t l = 0; l < layer_count; ++l) {
      apart[l].assign(layers[l].size(), 0);
      for (std::size_t j = 1; j < layers[l].size(); ++j) {
        const std::size_t a = vowner[layers[l][j - 1]], b = vowner[layers[l][j]];
        const std::size_t both = tree.common(a, b);
        I extra = 0;
        for (std::size_t g : {a, b}) {
          for (; g != both; g = tree.parent[g]) extra += 2 + across_pad[g];
        }
        apart[l][j] = extra;
      }
    }
  }
  std::vector<I> c(vcount, 0);
  for (std::size_t l = 0; l < layer_count; ++l) {
    I run = 0;
    for (std::size_t j = 0; j < layers[l].size(); ++j) {
      const std::size_t v = layers[l][j];
      if (grouped) run += apart[l][j];
      c[v] = run;
      run += gap + vertices[v].breadth + vertices[v].side;
    }
  }
  {
    std::vector<I> desired, lp, rp;
    for (int pass = 0; pass < 12; ++pass) {
      const bool down = pass % 2 == 0;
      const auto& adj = down ? preds : succs;
      for (std::size_t step = 0; step < layer_count; ++step) {
        const std::size_t at = down ? step : layer_count - 1 - step;
        const auto& layer = layers[at];
        const std::vector<I>& room_apart = apart[at];
        const std::size_t m = layer.size();
        if (m == 0) continue;
        desired.assign(m, 0);
        for (std::size_t j = 0; j < m; ++j) {
          const std::size_t v = layer[j];
          if (adj[v].empty()) {
            desired[j] = c[v];
            continue;
          }
          double sum = 0;
          for (std::size_t u : adj[v]) sum += static_cast<double>(c[u] + vertices[u].breadth / 2);
          desired[j] = saturate(std::round(sum / static_cast<double>(adj[v].size()))) - vertices[v].breadth / 2;
        }
        lp.assign(m, 0);
        rp.assign(m, 0);
        lp[0] = desired[0];
        for (std::size_t j = 1; j < m; ++j) {
          lp[j] = std::max(desired[j], lp[j - 1] + gap + vertices[layer[j - 1]].breadth +
                                           vertices[layer[j - 1]].side + (grouped ? room_apart[j] : 0));
        }
        rp[m - 1] = desired[m - 1];
        for (std::size_t j = m - 1; j-- > 0;) {
          rp[j] = std::min(desired[j], rp[j + 1] - gap - vertices[layer[j]].breadth - vertices[layer[j]].side -
                                           (grouped ? room_apart[j + 1] : 0));
        }
        for (std::size_t j = 0; j < m; ++j) c[layer[j]] = floor_div2(lp[j] + rp[j]);
      }
    }
    // A group's frame spans its vertices over all its layers: the vertices
    // outside it in those layers move aside, off the frame and a cell
    // beyond (inner groups first), keeping their order and gaps.
    if (grouped) {
      std::vector<std::size_t> by_depth;
      for (std::size_t g = 0; g < graph.groups().size(); ++g) {
        if (tree.usable[g] && first_layer[g] != NO_GROUP) by_depth.push_back(g);
      }
      std::stable_sort(by_depth.begin(), by_depth.end(),
                       [&](std::size_t a, std::size_t b) { return tree.depth[a] > tree.depth[b]; });
      auto end_of = [&](std::size_t v) { return c[v] + vertices[v].breadth + vertices[v].side - 1; };
      for (std::size_t g : by_depth) {
        I left = std::numeric_limits<I>::max(), right = std::numeric_limits<I>::min();
        for (std::size_t l = first_layer[g]; l <= last_layer[g]; ++l) {
          for (std::size_t v : layers[l]) {
            if (!tree.holds(g, vowner[v])) continue;
            left = std::min(left, c[v]);
            right = std::max(right, end_of(v));
          }
        }
        // The frame's lines stand two cells out, more for a wide title.
        const I need = static_cast<I>(vorn::cells::cell_len(tree.titles[g])) + 6;
        const I lack = std::max<I>(0, need - (right - left + 5));
        left -= 4 + (lack + 1) / 2;
        right += 4 + (lack + 1) / 2;
        for (std::size_t l = first_layer[g]; l <= last_layer[g]; ++l) {
          auto& layer = layers[l];
          std::size_t j0 = layer.size(), j1 = 0;
          for (std::size_t j = 0; j < layer.size(); ++j) {
            if (!tree.holds(g, vowner[layer[j]])) continue;
            j0 = std::min(j0, j);
            j1 = j;
          }
          // Without members here, the vertices left of the middle go left.
          const I middle = floor_div2(left + right);
          std::size_t before = j0, after = j1 + 1;
          if (j0 == layer.size()) {
            before = 0;
            while (before < layer.size() && c[layer[before]] + vertices[layer[before]].breadth / 2 < middle) ++before;
            after = before;
          }
          if (after < layer.size() && c[layer[after]] < right) {
            const I shift = right - c[layer[after]];
            for (std::size_t j = after; j < layer.size(); ++j) c[layer[j]] += shift;
          }
          if (before > 0 && end_of(layer[before - 1]) > left) {
            const I shift = end_of(layer[before - 1]) - left;
            for (std::size_t j = 0; j < before; ++j) c[layer[j]] -= shift;
          }
        }
      }
    }
    if (vcount > 0) {
      const I lowest = *std::min_element(c.begin(), c.end());
      for (I& value : c) value -= lowest;
    }
  }

  // 15. Ports.
  {
    std::vector<std::vector<std::size_t>> leaving(vcount), entering(vcount);
    for (std::size_t i = 0; i < layer_edges.size(); ++i) {
      leaving[layer_edges[i].upper].push_back(i);
      entering[layer_edges[i].lower].push_back(i);
    }
    auto centre = [&](std::size_t v) { return c[v] + vertices[v].breadth / 2; };
    for (std::size_t v = 0; v < vcount; ++v) {
      auto place = [&](std::vector<std::size_t>& list, bool is_leaving) {
        std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
          const std::size_t oa = is_leaving ? layer_edges[a].lower : layer_edges[a].upper;
          const std::size_t ob = is_leaving ? layer_edges[b].lower : layer_edges[b].upper;
          const I ca = centre(oa), cb = centre(ob);
          if (ca != cb) return ca < cb;
          return oa < ob;
        });
        const I count = static_cast<I>(list.size());
        for (I i = 0; i < count; ++i) {
          I port = c[v];
          if (vertices[v].real) {
            port = c[v] + std::max<I>(0, vertices[v].breadth - (count - 1) * gap - 3) / 2 + 1 + i * gap;
          }
          if (is_leaving) {
            layer_edges[list[i]].start = port;
          } else {
            layer_edges[list[i]].end = port;
          }
        }
      };
      place(leaving[v], true);
      place(entering[v], false);
    }
  }

  // 16. Layer thickness.
  std::vector<I> thickness(layer_count, 1);
  for (std::size_t l = 0; l < layer_count; ++l) {
    for (std::size_t v : layers[l]) thickness[l] = std::max({thickness[l], vertices[v].depth, vertices[v].reach});
  }

  // 17. Gaps: tracks and label room.
  std::vector<std::vector<std::size_t>> gap_edges(layer_count);
  for (std::size_t i = 0; i < layer_edges.size(); ++i) {
    gap_edges[vertices[layer_edges[i].upper].rank].push_back(i);
  }
  auto invisible = [&](std::size_t le) { return edges[layer_edges[le].edge].stroke == Stroke::Invisible; };
  auto labelled = [&](std::size_t le) {
    const auto& edge = edges[layer_edges[le].edge];
    return chain[layer_edges[le].edge].back() == le && edge.stroke != Stroke::Invisible && edge.label &&
           !edge.label->empty();
  };
  std::vector<I> tracks(layer_count, 0), room(layer_count, 0);
  // Per labelled layer edge: its text, its width, its start and its label row.
  struct Placed {
    std::string text;  // its lines, "\n" between them
    I len = 0;         // the widest line
    I lines = 1;
    I o = 0;  // vertical: the first column; horizontal: the first row
    I row = 0;
  };
  std::vector<std::optional<Placed>> placed(layer_edges.size());
  for (std::size_t g = 0; g + 1 < layer_count; ++g) {
    const auto& here = gap_edges[g];
    // Label room.
    std::vector<I> obstacles;
    for (std::size_t le : here) {
      if (!invisible(le)) obstacles.push_back(layer_edges[le].end);
    }
    std::sort(obstacles.begin(), obstacles.end());
    std::vector<std::size_t> with_label;
    // Makes room for a label that does not fit beside its line: everything
    // from some position X on moves `delta` cells right in the layers below
    // this gap, as deep as X cuts through no box there (the tracks of the
    // gaps, laid after their labels, take up the new bends), or in all
    // layers when frames span them, so that no frame comes to cover a box
    // outside it. X lies between the label's line and a neighbouring one
    // and cuts through no box (with its loop marks) of the layers that move
    // and no placed label (with its own line). The label then stands whole
    // beside its line, a cell apart from the lines on either side. False
    // when no such X exists.
    auto widen_beside = [&](std::size_t le, const std::string& label, Placed& p) {
      if (!widen) return false;
      const std::string whole = wrap_text(label, graph.label_width());
      const I len = static_cast<I>(text_size(whole).first);
      const I e = layer_edges[le].end;
      // Right of the line the label takes e + 2 .. e + len + 1; left of it
      // e - len - 1 .. e - 2.
      struct Side {
        bool right;
        I lo, hi, delta;  // X in (lo, hi]
      };
      std::vector<Side> sides;
      auto next = std::upper_bound(obstacles.begin(), obstacles.end(), e);
      if (next != obstacles.end()) sides.push_back({true, e, *next, std::max<I>(0, e + len + 3 - *next)});
      auto it = std::lower_bound(obstacles.begin(), obstacles.end(), e);
      if (it != obstacles.begin()) {
        const I line = *std::prev(it);
        sides.push_back({false, line, e, std::max<I>(0, line + len + 3 - e)});
      }
      std::stable_sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) { return a.delta < b.delta; });
      const std::size_t below = g + 1;
      for (const Side& side : sides) {
        if (side.hi - side.lo > 4096) continue;
        // Per X = side.lo + 1 + k: the first layer of those that would move
        // with a box or label that X cuts through (layer_count when none).
        std::vector<std::size_t> first_cut(static_cast<std::size_t>(side.hi - side.lo), layer_count);
        auto cover = [&](I a, I b, std::size_t layer) {  // X in (a, b] cuts it
          for (I x = std::max(a + 1, side.lo + 1); x <= std::min(b, side.hi); ++x) {
            std::size_t& at = first_cut[static_cast<std::size_t>(x - side.lo - 1)];
            at = std::min(at, layer);
          }
        };
        for (std::size_t v = 0; v < c.size(); ++v) {
          if (grouped || vertices[v].rank >= below) {
            cover(c[v], c[v] + vertices[v].breadth + vertices[v].side - 1, grouped ? 0 : vertices[v].rank);
          }
        }
        for (std::size_t k = 0; k < placed.size(); ++k) {
          if (!placed[k] || (!grouped && vertices[layer_edges[k].lower].rank != below)) continue;
          const I own = layer_edges[k].end;
          cover(std::min(placed[k]->o, own), std::max(placed[k]->o + placed[k]->len - 1, own), grouped ? 0 : below);
        }
        // The X that leaves the most layers below straight.
        std::optional<I> x;
        std::size_t reach = grouped ? layer_count - 1 : below;
        for (std::size_t k = first_cut.size(); k-- > 0;) {
          if (first_cut[k] > reach) {
            x = side.lo + 1 + static_cast<I>(k);
            reach = first_cut[k];
          }
        }
        // Else, when the neighbouring line enters the same box, that box
        // grows and the ports from X on move with the rest of its layer (by
        // an even count, so that its width stays odd).
        I delta = side.delta;
        std::optional<std::size_t> stretched;
        if (!x && !grouped && delta > 0) {
          for (std::size_t k = first_cut.size(); k-- > 0 && !x;) {
            if (first_cut[k] != below) continue;
            const I at = side.lo + 1 + static_cast<I>(k);
            for (std::size_t v : layers[below]) {
              if (vertices[v].real && c[v] < at && at <= c[v] + vertices[v].breadth - 1) {
                x = at;
                stretched = v;
              }
            }
            // A label of this gap in the way, or loop marks: not here.
            if (x && !stretched) x.reset();
            if (x) {
              bool clear = true;
              for (std::size_t j = 0; j < placed.size() && clear; ++j) {
                if (!placed[j] || vertices[layer_edges[j].lower].rank != below) continue;
                const I own = layer_edges[j].end;
                const I a = std::min(placed[j]->o, own), b = std::max(placed[j]->o + placed[j]->len - 1, own);
                clear = !(a < at && at <= b);
              }
              if (!clear) {
                x.reset();
                stretched.reset();
              }
            }
          }
          delta += delta % 2;
          reach = below + 1;
        }
        if (!x) continue;
        const std::size_t r0 = grouped ? 0 : below, r1 = grouped ? layer_count - 1 : reach - 1;
        auto moves = [&](std::size_t rank) { return rank >= r0 && rank <= r1; };
        const I at = *x;
        if (stretched) vertices[*stretched].breadth += delta;
        if (delta > 0) {
          for (std::size_t v = 0; v < c.size(); ++v) {
            if (moves(vertices[v].rank) && c[v] >= at) c[v] += delta;
          }
          for (std::size_t k = 0; k < placed.size(); ++k) {
            if (placed[k] && layer_edges[k].end >= at && moves(vertices[layer_edges[k].lower].rank)) {
              placed[k]->o += delta;
            }
          }
          for (LayerEdge& piece : layer_edges) {
            if (moves(vertices[piece.upper].rank) && piece.start >= at) piece.start += delta;
            if (moves(vertices[piece.lower].rank) && piece.end >= at) piece.end += delta;
            if (piece.via && moves(vertices[piece.upper].rank) && *piece.via >= at) *piece.via += delta;
          }
          for (I& value : obstacles) {
            if (value >= at) value += delta;
          }
        }
        if (widened) *widened = true;
        const I own = layer_edges[le].end;
        p.text = whole;
        p.len = len;
        p.lines = static_cast<I>(text_size(whole).second);
        p.o = side.right ? own + 2 : own - len - 1;
        return true;
      }
      return false;
    };
    for (std::size_t le : here) {
      if (!labelled(le)) continue;
      Placed p;
      const std::string& label = *edges[layer_edges[le].edge].label;
      const I e = layer_edges[le].end;
      // The nearest other lines on either side of the edge's own.
      I left_line = std::numeric_limits<I>::min() / 4, right_line = std::numeric_limits<I>::max() / 4;
      {
        auto it = std::lower_bound(obstacles.begin(), obstacles.end(), e);
        if (it != obstacles.begin()) left_line = *std::prev(it);
        auto next = std::upper_bound(obstacles.begin(), obstacles.end(), e);
        if (next != obstacles.end()) right_line = *next;
      }
      auto take = [&](std::string text) {
        const auto [w, h] = text_size(text);
        p.text = std::move(text);
        p.len = static_cast<I>(w);
        p.lines = static_cast<I>(h);
      };
      take(wrap_text(label, graph.label_width()));
      if (horizontal) {
        // Its lines stand on the rows around its own line, between the
        // others; when they do not fit there it is one line on its own.
        if (p.lines > 1 && p.lines <= right_line - left_line - 1) {
          p.o = std::clamp(e - (p.lines - 1) / 2, left_line + 1, right_line - p.lines);
        } else {
          take(edge_text(label));
          p.o = e;
        }
      } else {
        p.o = e - p.len / 2;
        if (blocked(obstacles, p.o, p.o + p.len, e)) {
          if (!blocked(obstacles, e + 2, e + 2 + p.len, e)) {
            p.o = e + 2;
          } else if (!blocked(obstacles, e - p.len - 1, e - 1, e)) {
            p.o = e - p.len - 1;
          } else {
            // Both sides are taken near the line: the label goes on its own
            // line, between its neighbours (a cell apart from them when
            // there is room), wrapped to the cells between them; it never
            // covers another edge.
            I longest = 0;
            for (std::size_t i = 0; i < label.size();) {
              std::size_t j = label.find_first_of(" \n", i);
              if (j == std::string::npos) j = label.size();
              longest = std::max(longest, static_cast<I>(vorn::cells::cell_len(std::string_view(label).substr(i, j - i))));
              i = j + 1;
            }
            I from = left_line + 2, to = right_line - 2;
            if (to - from + 1 < std::max<I>(longest, 3)) {
              from = left_line + 1;
              to = right_line - 1;
            }
            if (to - from + 1 >= longest) {
              take(wrap_text(label, static_cast<std::size_t>(to - from + 1)));
              p.o = std::clamp(e - p.len / 2, from, std::max(from, to - p.len + 1));
            } else if (widen_beside(le, label, p)) {
              // The gap beside its line was widened to hold it whole.
            } else {
              // Not even its longest word fits between its neighbours: a
              // word is never cut, so the label goes to the nearest stretch
              // of the gap that holds every word whole, a cell apart from
              // the lines around it; past the last line there is always room.
              I best_from = obstacles.empty() ? e + 2 : obstacles.back() + 2;
              I best_to = std::numeric_limits<I>::max() / 4;
              I best_distance = best_from - e;
              if (!obstacles.empty() && obstacles.front() - 1 - longest >= 0 &&
                  e - (obstacles.front() - 2) < best_distance) {
                best_from = 0;
                best_to = obstacles.front() - 2;
                best_distance = e - best_to;
              }
              for (std::size_t k = 0; k + 1 < obstacles.size(); ++k) {
                const I a = obstacles[k] + 2, b = obstacles[k + 1] - 2;
                if (b - a + 1 < longest) continue;
                const I distance = b < e ? e - b : (a > e ? a - e : 0);
                if (distance < best_distance) {
                  best_from = a;
                  best_to = b;
                  best_distance = distance;
                }
              }
              const bool bounded = best_to < std::numeric_limits<I>::max() / 4;
              const std::size_t room_width = graph.label_width();
              take(wrap_text(label, bounded ? static_cast<std::size_t>(best_to - best_from + 1) : room_width));
              p.o = bounded ? std::clamp(e - p.len / 2, best_from, std::max(best_from, best_to - p.len + 1)) : best_from;
            }
          }
        }
      }
      placed[le] = std::move(p);
      with_label.push_back(le);
    }
    if (horizontal) {
      for (std::size_t le : with_label) room[g] = std::max(room[g], placed[le]->len + 2);
    } else {
      std::stable_sort(with_label.begin(), with_label.end(),
                       [&](std::size_t a, std::size_t b) { return placed[a]->o - 1 < placed[b]->o - 1; });
      std::vector<I> row_end;
      for (std::size_t le : with_label) {
        const I first = placed[le]->o - 1, last = placed[le]->o + placed[le]->len;
        const std::size_t h = static_cast<std::size_t>(placed[le]->lines);
        // The first rows, as many as its lines, all free over its span, and
        // with no label of that span on the rows just above and below: two
        // labels stacked on adjacent rows would read as one.
        std::size_t row = 0;
        auto taken = [&](std::size_t r) { return r < row_end.size() && !(row_end[r] < first); };
        for (std::size_t k = 0; k < h + 2;) {
          const std::size_t at = row + k;  // rows row - 1 .. row + h
          if (at >= 1 && taken(at - 1)) {
            ++row;
            k = 0;
          } else {
            ++k;
          }
        }
        if (row + h > row_end.size()) row_end.resize(row + h, std::numeric_limits<I>::min());
        for (std::size_t k = 0; k < h; ++k) row_end[row + k] = last;
        placed[le]->row = static_cast<I>(row);
      }
      room[g] = static_cast<I>(row_end.size());
    }
    // Tracks.
    std::vector<std::size_t> pieces;
    for (std::size_t le : here) {
      if (layer_edges[le].start != layer_edges[le].end && !invisible(le)) pieces.push_back(le);
    }
    auto lo = [&](std::size_t le) { return std::min(layer_edges[le].start, layer_edges[le].end); };
    auto hi = [&](std::size_t le) { return std::max(layer_edges[le].start, layer_edges[le].end); };
    // Pieces of one fan nest when each run lies below the runs whose
    // vertical parts start inside it: pieces running left take tracks from
    // the leftmost start on, pieces running right from the rightmost start
    // on (a run taking the top track first would cross every vertical that
    // leaves the layer inside its span).
    auto leftward = [&](std::size_t le) { return layer_edges[le].start > layer_edges[le].end; };
    std::sort(pieces.begin(), pieces.end(), [&](std::size_t a, std::size_t b) {
      if (leftward(a) != leftward(b)) return leftward(a);
      if (leftward(a)) {
        if (lo(a) != lo(b)) return lo(a) < lo(b);
        if (hi(a) != hi(b)) return hi(a) < hi(b);
      } else {
        if (lo(a) != lo(b)) return lo(a) > lo(b);
        if (hi(a) != hi(b)) return hi(a) > hi(b);
      }
      return a < b;
    });
    const std::size_t pc = pieces.size();
    if (pc > 0) {
      // Piece i depends on every other piece whose start equals its end.
      std::vector<std::pair<I, std::size_t>> by_start;
      by_start.reserve(pc);
      for (std::size_t i = 0; i < pc; ++i) by_start.emplace_back(layer_edges[pieces[i]].start, i);
      std::sort(by_start.begin(), by_start.end());
      auto starting_at = [&](I value) {
        auto first = std::lower_bound(by_start.begin(), by_start.end(), std::pair<I, std::size_t>(value, 0));
        auto last = std::upper_bound(by_start.begin(), by_start.end(),
                                     std::pair<I, std::size_t>(value, std::numeric_limits<std::size_t>::max()));
        return std::make_pair(first, last);
      };
      std::vector<std::size_t> waiting(pc, 0);
      for (std::size_t i = 0; i < pc; ++i) {
        auto [first, last] = starting_at(layer_edges[pieces[i]].end);
        for (auto it = first; it != last; ++it) {
          if (it->second != i) ++waiting[i];
        }
      }
      // Pieces waiting on a given piece: those whose end equals its start.
      std::vector<std::pair<I, std::size_t>> by_end;
      for (std::size_t i = 0; i < pc; ++i) by_end.emplace_back(layer_edges[pieces[i]].end, i);
      std::sort(by_end.begin(), by_end.end());
      std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
      for (std::size_t i = 0; i < pc; ++i) {
        if (waiting[i] == 0) ready.push(i);
      }
      std::vector<bool> done(pc, false);
      std::vector<std::size_t> track_of(pc, 0);
      // Per slot of by_start: one more than the track of its piece once
      // assigned, so that a range gives the lowest track below them all.
      RangeMax started(pc);
      std::vector<std::size_t> start_slot(pc, 0);
      for (std::size_t k = 0; k < pc; ++k) start_slot[by_start[k].second] = k;
      std::vector<std::set<std::pair<I, I>>> runs;
      // The first track from `lowest` whose runs all miss [a, b], taken.
      auto take_track = [&](std::size_t lowest, I a, I b) {
        std::size_t t = lowest;
        for (; t < runs.size(); ++t) {
          auto it = runs[t].upper_bound({b, std::numeric_limits<I>::max()});
          if (it == runs[t].begin()) break;
          --it;
          if (it->second < a) break;
        }
        if (t >= runs.size()) runs.resize(t + 1);
        runs[t].emplace(a, b);
        return t;
      };
      // Positions where a vertical part stands in this gap: no turn may be
      // made there by another edge.
      std::set<I> standing;
      for (std::size_t le : here) {
        if (invisible(le)) continue;
        standing.insert(layer_edges[le].start);
        standing.insert(layer_edges[le].end);
      }
      // The pieces cut in two, whose second runs are placed last.
      std::vector<std::size_t> deferred;
      std::size_t first_open = 0;
      for (std::size_t assigned = 0; assigned < pc; ++assigned) {
        std::size_t i;
        bool cut = false;
        while (!ready.empty() && done[ready.top()]) ready.pop();
        if (!ready.empty()) {
          i = ready.top();
          ready.pop();
        } else {
          // Every piece left waits on another: a cycle, where pieces run to
          // each other's starts. Drawn straight, one of them would share the
          // vertical part of a piece starting at its end, so it turns at a
          // free position on the way and finishes below those pieces.
          while (done[first_open]) ++first_open;
          i = first_open;
          cut = true;
        }
        if (cut) {
          LayerEdge& piece = layer_edges[pieces[i]];
          // Nearest the middle of its run, with free positions on both
          // sides when there are some near, so that its turn is not drawn
          // against another line.
          const I mid = floor_div2(piece.start + piece.end);
          auto free_at = [&](I at, bool roomy) {
            return !standing.count(at) && (!roomy || (!standing.count(at - 1) && !standing.count(at + 1)));
          };
          std::optional<I> m;
          for (bool roomy : {true, false}) {
            for (I d = 0; !m && (!roomy || d <= 64); ++d) {
              if (free_at(mid + d, roomy)) {
                m = mid + d;
              } else if (free_at(mid - d, roomy)) {
                m = mid - d;
              }
            }
            if (m) break;
          }
          standing.insert(*m);
          piece.via = *m;
          deferred.push_back(i);
        }
        // Below every assigned piece whose vertical part leaves the layer
        // within this run's span (its start in [lo, hi], the own start
        // aside), which covers the pieces starting at this one's end.
        const LayerEdge& piece = layer_edges[pieces[i]];
        const I turn = piece.via ? *piece.via : piece.end;
        const I a = std::min(piece.start, turn), b = std::max(piece.start, turn);
        std::size_t lowest = 0;
        {
          const I own = layer_edges[pieces[i]].start;
          auto first = std::lower_bound(by_start.begin(), by_start.end(), std::pair<I, std::size_t>(a, 0));
          auto last = std::upper_bound(by_start.begin(), by_start.end(),
                                       std::pair<I, std::size_t>(b, std::numeric_limits<std::size_t>::max()));
          // The pieces starting where this one starts are not in its way.
          while (first != last && first->first == own) ++first;
          while (first != last && std::prev(last)->first == own) --last;
          lowest = started.max(static_cast<std::size_t>(first - by_start.begin()),
                               static_cast<std::size_t>(last - by_start.begin()));
        }
        const std::size_t t = take_track(lowest, a, b);
        started.raise(start_slot[i], t + 1);
        track_of[i] = t;
        done[i] = true;
        layer_edges[pieces[i]].track = t;
        // Pieces whose end equals this start now wait on one piece fewer.
        auto first = std::lower_bound(by_end.begin(), by_end.end(),
                                      std::pair<I, std::size_t>(layer_edges[pieces[i]].start, 0));
        for (auto it = first; it != by_end.end() && it->first == layer_edges[pieces[i]].start; ++it) {
          if (it->second != i && !done[it->second] && --waiting[it->second] == 0) ready.push(it->second);
        }
      }
      // The second runs of the cut pieces: below their first runs and below
      // every piece starting within their span (those starting at their end
      // among them).
      for (std::size_t i : deferred) {
        LayerEdge& piece = layer_edges[pieces[i]];
        const I a = std::min(*piece.via, piece.end), b = std::max(*piece.via, piece.end);
        auto first = std::lower_bound(by_start.begin(), by_start.end(), std::pair<I, std::size_t>(a, 0));
        auto last = std::upper_bound(by_start.begin(), by_start.end(),
                                     std::pair<I, std::size_t>(b, std::numeric_limits<std::size_t>::max()));
        const std::size_t lowest =
            std::max(*piece.track + 1, started.max(static_cast<std::size_t>(first - by_start.begin()),
                                                   static_cast<std::size_t>(last - by_start.begin())));
        piece.second = take_track(lowest, a, b);
      }
      tracks[g] = static_cast<I>(runs.size());
    }
  }

  // 18. Rank coordinates.
  std::vector<I> r(layer_count, 0), s(layer_count, 0);
  for (std::size_t l = 0; l < layer_count; ++l) {
    if (l > 0) r[l] = r[l - 1] + thickness[l - 1] + bottom_pad[l - 1] + tracks[l - 1] + room[l - 1] + 2 + top_pad[l];
    s[l] = r[l] + thickness[l] + bottom_pad[l];
  }

  auto to_xy = [&](I along, I across) {
    return horizontal ? std::make_pair(across, along) : std::make_pair(along, across);
  };

  // 19. Boxes.
  Geometry geo;
  geo.boxes.reserve(n);
  for (std::size_t v = 0; v < n; ++v) {
    const auto& vx = vertices[v];
    NodeBox box;
    box.node = v;
    if (horizontal) {
      box.x = r[vx.rank];
      box.y = c[v];
      box.w = vx.depth;
      box.h = vx.breadth;
    } else {
      box.x = c[v];
      box.y = r[vx.rank];
      box.w = vx.breadth;
      box.h = vx.depth;
    }
    geo.boxes.push_back(box);
  }

  // 20. Loops and edges.
  for (std::size_t v = 0; v < n; ++v) {
    if (loops[v].labels.empty()) continue;
    const auto& box = geo.boxes[v];
    LoopGeo& loop = loops[v];
    loop.node = v;
    // Sideways, edges use the left and right sides: the marks go on the row
    // under the box, centred when the box is wider than them (the layer is
    // at least as thick as the marks, so they never reach into the gap).
    loop.x = horizontal ? box.x + std::max<I>(0, box.w - loop.width()) / 2 : box.x + box.w;
    loop.y = horizontal ? box.y + box.h : box.y + box.h / 2;
    geo.loops.push_back(std::move(loop));
  }
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const auto& edge = edges[e];
    if (edge.source == edge.target) continue;
    EdgeGeo eg;
    eg.stroke = edge.stroke;
    eg.emphasis = edge.emphasis;
    eg.head_first = reversed[e] ? edge.end : edge.start;
    eg.head_last = reversed[e] ? edge.start : edge.end;
    auto add = [&](I along, I across) {
      auto p = to_xy(along, across);
      if (eg.points.empty() || eg.points.back() != p) eg.points.push_back(p);
    };
    for (std::size_t le_index : chain[e]) {
      const auto& le = layer_edges[le_index];
      const auto& a = vertices[le.upper];
      const std::size_t i = a.rank;
      add(le.start, a.real ? r[i] + a.depth - 1 : r[i]);
      if (le.track) {
        const I row = s[i] + static_cast<I>(*le.track) + 1;
        add(le.start, row);
        if (le.via) {
          const I below = s[i] + static_cast<I>(le.second) + 1;
          add(*le.via, row);
          add(*le.via, below);
          add(le.end, below);
        } else {
          add(le.end, row);
        }
      }
      add(le.end, r[vertices[le.lower].rank]);
      if (placed[le_index]) {
        const auto& p = *placed[le_index];
        eg.label = p.text;
        if (horizontal) {
          eg.label_x = s[i] + tracks[i] + 1 + (room[i] - p.len) / 2;
          eg.label_y = p.o;
        } else {
          eg.label_x = p.o;
          eg.label_y = s[i] + tracks[i] + p.row + 1;
        }
      }
    }
    geo.edges.push_back(std::move(eg));
  }
  return geo;
}

}  // namespace

vorn::Result<Geometry, DrawError> layout(const Graph& graph, bool horizontal) {
  return lay_out(graph, horizontal, true, nullptr);
}

// ---- Painting ----

namespace {

enum class CellKind : std::uint8_t { Empty, Line, Glyph, Filler };

struct Cell {
  CellKind kind = CellKind::Empty;
  std::uint8_t weight = 0;
  std::uint8_t dirs = 0;
  std::uint8_t style = 0;  // graph::BOLD | graph::ITALIC of a label's cell
  std::uint32_t glyph = 0;  // index into Canvas::glyphs
};

constexpr std::uint8_t UP = 1, RIGHT = 2, DOWN = 4, LEFT = 8;

class Canvas {
 public:
  Canvas(std::size_t width, std::size_t height, bool ascii)
      : width_(static_cast<I>(width)), height_(static_cast<I>(height)), ascii_(ascii),
        cells_(width * height) {
    glyphs_.emplace_back();
  }

  bool ascii() const { return ascii_; }

  Cell* at(I x, I y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
    return &cells_[static_cast<std::size_t>(y * width_ + x)];
  }

  void mark(I x, I y, std::uint8_t weight, std::uint8_t dirs) {
    Cell* cell = at(x, y);
    if (!cell) return;
    if (cell->kind == CellKind::Empty) {
      cell->kind = CellKind::Line;
      cell->weight = weight;
      cell->dirs = dirs;
    } else if (cell->kind == CellKind::Line) {
      cell->dirs |= dirs;
      if (cell->weight == 0) cell->weight = weight;
    }
  }

  void put(I x, I y, std::string_view text) {
    Cell* cell = at(x, y);
    if (!cell) return;
    cell->kind = CellKind::Glyph;
    cell->style = 0;
    cell->glyph = static_cast<std::uint32_t>(glyphs_.size());
    glyphs_.emplace_back(text);
  }

  void filler(I x, I y) {
    if (Cell* cell = at(x, y)) {
      cell->kind = CellKind::Filler;
      cell->style = 0;
    }
  }

  // Writes the text one grapheme cluster per cell run, with the cluster
  // widths the rest of the engine measures, so a box sized with cell_len
  // holds its label exactly. A leading run of zero-width characters joins
  // the glyph before it, if there is one.
  //
  // With `emphasis` (a label's, graph::Node::emphasis), `*visible` counts
  // the label's visible characters written so far, across its lines; each
  // cluster takes the emphasis of its first visible character.
  void text(I x, I y, std::string_view text, const std::vector<std::uint8_t>* emphasis = nullptr,
            std::size_t* visible = nullptr) {
    const vorn::cells::Graphemes clusters = vorn::cells::split_graphemes(text);
    const bool styled = emphasis && visible && !emphasis->empty();
    for (const vorn::cells::GraphemeSpan& span : clusters.spans) {
      const std::string_view piece = text.substr(span.start, span.end - span.start);
      std::uint8_t style = 0;
      if (styled) {
        bool first = true;
        char32_t c;
        for (std::size_t i = 0; i < piece.size();) {
          i += vorn::utf8::decode(piece, i, c);
          if (c == ' ' || c == '\t' || c == '\n') continue;
          if (first && *visible < emphasis->size()) style = (*emphasis)[*visible];
          first = false;
          ++*visible;
        }
      }
      if (span.width == 0) {
        Cell* prev = at(x - 1, y);
        if (prev && prev->kind == CellKind::Glyph) glyphs_[prev->glyph].append(piece);
        continue;
      }
      put(x, y, piece);
      for (std::size_t k = 1; k < span.width; ++k) filler(x + static_cast<I>(k), y);
      if (style != 0) {
        for (std::size_t k = 0; k < span.width; ++k) {
          if (Cell* cell = at(x + static_cast<I>(k), y)) cell->style = style;
        }
      }
      x += static_cast<I>(span.width);
    }
  }

  // The runs of emphasised cells, line by line.
  std::vector<StyleRun> styled() const {
    std::vector<StyleRun> runs;
    for (I y = 0; y < height_; ++y) {
      for (I x = 0; x < width_; ++x) {
        const Cell& cell = cells_[static_cast<std::size_t>(y * width_ + x)];
        if (cell.style == 0 || (cell.kind != CellKind::Glyph && cell.kind != CellKind::Filler)) continue;
        const auto line = static_cast<std::size_t>(y), col = static_cast<std::size_t>(x);
        if (!runs.empty() && runs.back().line == line && runs.back().end == col && runs.back().style == cell.style) {
          runs.back().end = col + 1;
        } else {
          runs.push_back({line, col, col + 1, cell.style});
        }
      }
    }
    return runs;
  }

  std::vector<std::string> lines() const {
    static constexpr std::string_view UNICODE_LINES[16] = {
        "│", "│", "─", "└", "│", "│", "┌", "├", "─", "┘", "─", "┴", "┐", "┤", "┬", "┼"};
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(height_));
    for (I y = 0; y < height_; ++y) {
      std::string line;
      for (I x = 0; x < width_; ++x) {
        const Cell& cell = cells_[static_cast<std::size_t>(y * width_ + x)];
        switch (cell.kind) {
          case CellKind::Empty: line.push_back(' '); break;
          case CellKind::Filler: break;
          case CellKind::Glyph: line.append(glyphs_[cell.glyph]); break;
          case CellKind::Line: {
            const bool across = cell.dirs & (LEFT | RIGHT);
            const bool upright = cell.dirs & (UP | DOWN);
            if (ascii_) {
              if (across) {
                line.push_back(upright ? '+' : cell.weight == 1 ? '=' : cell.weight == 2 ? '.' : '-');
              } else {
                line.push_back(cell.weight == 2 ? ':' : '|');
              }
            } else if (across && !upright) {
              line.append(cell.weight == 1 ? "━" : cell.weight == 2 ? "┄" : "─");
            } else if (!across) {
              line.append(cell.weight == 1 ? "┃" : cell.weight == 2 ? "┆" : "│");
            } else {
              line.append(UNICODE_LINES[cell.dirs & 15]);
            }
            break;
          }
        }
      }
      const std::size_t keep = line.find_last_not_of(" \t");
      line.resize(keep == std::string::npos ? 0 : keep + 1);
      out.push_back(std::move(line));
    }
    return out;
  }

 private:
  I width_, height_;
  bool ascii_;
  std::vector<Cell> cells_;
  std::vector<std::string> glyphs_;
};

// Corner glyphs (top-left, top-right, bottom-left, bottom-right) in Unicode
// and ASCII, and the side glyphs; empty means marked as lines.
struct ShapeGlyphs {
  std::string_view corners[4];
  std::string_view ascii_corners[4];
  std::string_view left, right;
};

const ShapeGlyphs& shape_glyphs(Shape shape) {
  static const ShapeGlyphs MARKED{{}, {}, {}, {}};
  static const ShapeGlyphs ROUND{{"╭", "╮", "╰", "╯"}, {".", ".", "'", "'"}, {}, {}};
  static const ShapeGlyphs STADIUM{{"╭", "╮", "╰", "╯"}, {".", ".", "'", "'"}, "(", ")"};
  static const ShapeGlyphs ASYMMETRIC{{}, {}, ">", {}};
  static const ShapeGlyphs RHOMBUS{{"╱", "╲", "╲", "╱"}, {"/", "\\", "\\", "/"}, "<", ">"};
  static const ShapeGlyphs HEXAGON{{"╱", "╲", "╲", "╱"}, {"/", "\\", "\\", "/"}, {}, {}};
  static const ShapeGlyphs PARALLELOGRAM{{}, {}, "/", "/"};
  static const ShapeGlyphs PARALLELOGRAM_ALT{{}, {}, "\\", "\\"};
  static const ShapeGlyphs TRAPEZOID{{}, {}, "/", "\\"};
  static const ShapeGlyphs TRAPEZOID_ALT{{}, {}, "\\", "/"};
  switch (shape) {
    case Shape::Rect:
    case Shape::Subroutine: return MARKED;
    case Shape::Round:
    case Shape::Cylinder: return ROUND;
    case Shape::Stadium:
    case Shape::Circle:
    case Shape::DoubleCircle: return STADIUM;
    case Shape::Asymmetric: return ASYMMETRIC;
    case Shape::Rhombus: return RHOMBUS;
    case Shape::Hexagon: return HEXAGON;
    case Shape::Parallelogram: return PARALLELOGRAM;
    case Shape::ParallelogramAlt: return PARALLELOGRAM_ALT;
    case Shape::Trapezoid: return TRAPEZOID;
    case Shape::TrapezoidAlt: return TRAPEZOID_ALT;
  }
  return MARKED;
}

void paint_box(Canvas& canvas, const NodeBox& box, const graph::Node& node) {
  const I x = box.x, y = box.y, w = box.w, h = box.h;
  for (I col = x + 1; col <= x + w - 2; ++col) {
    canvas.mark(col, y, 0, LEFT | RIGHT);
    canvas.mark(col, y + h - 1, 0, LEFT | RIGHT);
  }
  const ShapeGlyphs& g = shape_glyphs(node.shape);
  for (I row = y + 1; row <= y + h - 2; ++row) {
    if (!g.left.empty()) {
      canvas.put(x, row, g.left);
    } else {
      canvas.mark(x, row, 0, UP | DOWN);
    }
    if (!g.right.empty()) {
      canvas.put(x + w - 1, row, g.right);
    } else {
      canvas.mark(x + w - 1, row, 0, UP | DOWN);
    }
  }
  const auto& corners = canvas.ascii() ? g.ascii_corners : g.corners;
  const std::pair<I, I> at[4] = {{x, y}, {x + w - 1, y}, {x, y + h - 1}, {x + w - 1, y + h - 1}};
  const std::uint8_t marks[4] = {RIGHT | DOWN, DOWN | LEFT, UP | RIGHT, UP | LEFT};
  for (int i = 0; i < 4; ++i) {
    if (!corners[i].empty()) {
      canvas.put(at[i].first, at[i].second, corners[i]);
    } else {
      canvas.mark(at[i].first, at[i].second, 0, marks[i]);
    }
  }
  if (node.shape == Shape::Subroutine) {
    for (I col : {x + 1, x + w - 2}) {
      canvas.mark(col, y, 0, DOWN);
      canvas.mark(col, y + h - 1, 0, UP);
      for (I row = y + 1; row <= y + h - 2; ++row) canvas.mark(col, row, 0, UP | DOWN);
    }
  }
  std::vector<std::string_view> lines;
  std::string_view label = node.label;
  while (true) {
    const std::size_t nl = label.find('\n');
    lines.push_back(label.substr(0, nl));
    if (nl == std::string_view::npos) break;
    label.remove_prefix(nl + 1);
  }
  const I k = static_cast<I>(lines.size());
  std::size_t visible = 0;
  for (I i = 0; i < k; ++i) {
    const I width = static_cast<I>(vorn::cells::cell_len(lines[static_cast<std::size_t>(i)]));
    canvas.text(x + (w - width) / 2, y + (h - k - 2) / 2 + 1 + i, lines[static_cast<std::size_t>(i)], &node.emphasis,
                &visible);
  }
}

std::uint8_t direction_between(std::pair<I, I> from, std::pair<I, I> to) {
  if (to.second < from.second) return UP;
  if (to.second > from.second) return DOWN;
  if (to.first < from.first) return LEFT;
  return RIGHT;
}

std::uint8_t opposite(std::uint8_t dir) {
  switch (dir) {
    case UP: return DOWN;
    case DOWN: return UP;
    case LEFT: return RIGHT;
    default: return LEFT;
  }
}

std::string_view head_glyph(Head head, std::uint8_t pointing, bool ascii) {
  switch (head) {
    case Head::None: return {};
    case Head::Circle: return ascii ? "o" : "●";
    case Head::Cross: return ascii ? "x" : "×";
    case Head::Arrow: break;
  }
  switch (pointing) {
    case DOWN: return ascii ? "v" : "▼";
    case UP: return ascii ? "^" : "▲";
    case RIGHT: return ascii ? ">" : "►";
    default: return ascii ? "<" : "◄";
  }
}

void paint_edge(Canvas& canvas, const EdgeGeo& edge) {
  if (edge.stroke == Stroke::Invisible || edge.points.empty()) return;
  const std::uint8_t weight = edge.stroke == Stroke::Thick ? 1 : edge.stroke == Stroke::Dotted ? 2 : 0;
  const auto& pts = edge.points;
  const std::size_t last_segment = pts.size() - 1;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    auto cur = pts[i];
    const auto to = pts[i + 1];
    const std::uint8_t dir = direction_between(cur, to);
    const I dx = dir == RIGHT ? 1 : dir == LEFT ? -1 : 0;
    const I dy = dir == DOWN ? 1 : dir == UP ? -1 : 0;
    bool first_step = true;
    while (cur != to) {
      const std::pair<I, I> next{cur.first + dx, cur.second + dy};
      const bool skip_cur = i == 0 && first_step && edge.head_first != Head::None;
      const bool skip_next = i + 1 == last_segment && next == to && edge.head_last != Head::None;
      if (!skip_cur) canvas.mark(cur.first, cur.second, weight, dir);
      if (!skip_next) canvas.mark(next.first, next.second, weight, opposite(dir));
      cur = next;
      first_step = false;
      // A point off the axes of its predecessor cannot be reached by steps.
      if (dx == 0 && dy != 0 && cur.second == to.second) break;
      if (dy == 0 && dx != 0 && cur.first == to.first) break;
    }
  }
  if (pts.size() < 2) return;
  if (edge.head_first != Head::None) {
    const std::uint8_t toward = direction_between(pts[0], pts[1]);
    const I dx = toward == RIGHT ? 1 : toward == LEFT ? -1 : 0;
    const I dy = toward == DOWN ? 1 : toward == UP ? -1 : 0;
    canvas.put(pts[0].first + dx, pts[0].second + dy, head_glyph(edge.head_first, opposite(toward), canvas.ascii()));
  }
  if (edge.head_last != Head::None) {
    const auto before = pts[pts.size() - 2], end = pts.back();
    const std::uint8_t along = direction_between(before, end);
    const I dx = along == RIGHT ? 1 : along == LEFT ? -1 : 0;
    const I dy = along == DOWN ? 1 : along == UP ? -1 : 0;
    canvas.put(end.first - dx, end.second - dy, head_glyph(edge.head_last, along, canvas.ascii()));
  }
}

}  // namespace

Drawing render(const Geometry& geometry, const std::vector<graph::Node>& nodes, bool ascii, std::size_t width,
               std::size_t height) {
  Canvas canvas(width, height, ascii);
  for (const auto& box : geometry.boxes) paint_box(canvas, box, nodes[box.node]);
  for (const auto& frame : geometry.frames) {
    const I x1 = frame.x + frame.w - 1, y1 = frame.y + frame.h - 1;
    for (I col = frame.x; col <= x1; ++col) {
      canvas.mark(col, frame.y, 0, (col > frame.x ? LEFT : 0) | (col < x1 ? RIGHT : 0) | (col == frame.x || col == x1 ? DOWN : 0));
      canvas.mark(col, y1, 0, (col > frame.x ? LEFT : 0) | (col < x1 ? RIGHT : 0) | (col == frame.x || col == x1 ? UP : 0));
    }
    for (I row = frame.y + 1; row < y1; ++row) {
      canvas.mark(frame.x, row, 0, UP | DOWN);
      canvas.mark(x1, row, 0, UP | DOWN);
    }
  }
  for (const auto& edge : geometry.edges) paint_edge(canvas, edge);
  for (const auto& edge : geometry.edges) {
    if (!edge.label) continue;
    std::string_view rest = *edge.label;
    std::size_t visible = 0;
    for (I row = edge.label_y;; ++row) {
      const std::size_t nl = rest.find('\n');
      canvas.text(edge.label_x, row, rest.substr(0, nl), &edge.emphasis, &visible);
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  for (const auto& loop : geometry.loops) {
    const std::string_view mark = ascii ? "@" : "↻";
    // Each label's lines stand one under the other, from the row of its mark.
    auto label_lines = [&](I x, std::string_view label) {
      for (I row = loop.y;; ++row) {
        const std::size_t nl = label.find('\n');
        canvas.text(x, row, label.substr(0, nl));
        if (nl == std::string_view::npos) break;
        label.remove_prefix(nl + 1);
      }
    };
    I x = loop.x;
    for (std::size_t k = 0; k < loop.labels.size(); ++k) {
      const std::string& label = loop.labels[loop.leftward ? loop.labels.size() - 1 - k : k];
      if (k > 0) ++x;
      const I w = label.empty() ? 0 : static_cast<I>(text_size(label).first);
      if (loop.leftward && w > 0) {
        label_lines(x, label);
        x += w + 1;
      }
      canvas.text(x, loop.y, mark);
      ++x;
      if (!loop.leftward && w > 0) {
        label_lines(x + 1, label);
        x += w + 1;
      }
    }
  }
  for (const auto& frame : geometry.frames) {
    if (!frame.title.empty()) canvas.text(frame.title_x, frame.y, " " + frame.title + " ");
  }
  Drawing drawing;
  drawing.lines = canvas.lines();
  drawing.styled = canvas.styled();
  for (const auto& line : drawing.lines) drawing.width = std::max(drawing.width, vorn::cells::cell_len(line));
  return drawing;
}

std::vector<std::string> Drawing::cropped(std::size_t max_width, std::size_t* lead_out) const {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    if (vorn::cells::cell_len(line) > max_width) {
      std::string cut = vorn::cells::set_cell_size(line, max_width);
      const std::size_t keep = cut.find_last_not_of(" \t");
      cut.resize(keep == std::string::npos ? 0 : keep + 1);
      out.push_back(std::move(cut));
    } else {
      out.push_back(line);
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  std::size_t lead = 0;
  while (lead < out.size() && out[lead].empty()) ++lead;
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead));
  if (lead_out) *lead_out = lead;
  return out;
}

namespace {

struct Bounds {
  I x0 = std::numeric_limits<I>::max(), y0 = std::numeric_limits<I>::max();
  I x1 = std::numeric_limits<I>::min(), y1 = std::numeric_limits<I>::min();
  void add(I x, I y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
};

I label_width(const EdgeGeo& edge) { return static_cast<I>(text_size(*edge.label).first); }
I label_lines(const EdgeGeo& edge) { return static_cast<I>(text_size(*edge.label).second); }

Bounds bounds_of(const Geometry& geo) {
  Bounds b;
  for (const auto& box : geo.boxes) {
    b.add(box.x, box.y);
    b.add(box.x + box.w - 1, box.y + box.h - 1);
  }
  for (const auto& edge : geo.edges) {
    for (const auto& [x, y] : edge.points) b.add(x, y);
    if (edge.label) {
      const I w = label_width(edge);
      if (w > 0) {
        b.add(edge.label_x, edge.label_y);
        b.add(edge.label_x + w - 1, edge.label_y + label_lines(edge) - 1);
      }
    }
  }
  for (const auto& loop : geo.loops) {
    b.add(loop.x, loop.y);
    b.add(loop.x + loop.width() - 1, loop.y + loop.height() - 1);
  }
  for (const auto& frame : geo.frames) {
    b.add(frame.x, frame.y);
    b.add(frame.x + frame.w - 1, frame.y + frame.h - 1);
  }
  return b;
}

}  // namespace

namespace {

struct Rect {
  I x0, y0, x1, y1;  // inclusive
  bool meets(const Rect& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

// Frames for the groups whose nodes stand together: around their boxes,
// loops, inner edges and inner frames, two cells out, as wide as their
// titles need; a frame that would meet another box, loop, label, frame or
// run along an edge is left out (the group is then unframed).
void place_frames(const Graph& graph, Geometry& geo, std::vector<std::size_t>& unframed) {
  const auto& groups = graph.groups();
  if (groups.empty()) return;
  const GroupTree tree = group_tree(graph);
  const auto& edges = graph.edges();
  // The graph edge of each drawn edge.
  std::vector<std::size_t> edge_of;
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (edges[e].source != edges[e].target) edge_of.push_back(e);
  }
  auto member = [&](std::size_t g, std::size_t v) { return tree.holds(g, tree.owner[v]); };
  auto inner = [&](std::size_t g, std::size_t k) {
    const auto& edge = edges[edge_of[k]];
    return member(g, edge.source) && member(g, edge.target);
  };
  auto label_rect = [&](const EdgeGeo& edge) -> std::optional<Rect> {
    if (!edge.label) return std::nullopt;
    const auto [w, h] = text_size(*edge.label);
    return Rect{edge.label_x, edge.label_y, edge.label_x + static_cast<I>(w) - 1,
                edge.label_y + static_cast<I>(h) - 1};
  };
  std::vector<std::size_t> order;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g < tree.usable.size() && tree.usable[g]) order.push_back(g);
  }
  // Inner groups first: an outer frame goes around the inner ones.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return tree.depth[a] > tree.depth[b]; });
  std::vector<std::optional<Rect>> drawn(groups.size());
  std::vector<std::string> titles(groups.size());
  std::vector<I> title_at(groups.size(), 0);
  for (std::size_t g : order) {
    Rect box{std::numeric_limits<I>::max(), std::numeric_limits<I>::max(), std::numeric_limits<I>::min(),
             std::numeric_limits<I>::min()};
    auto add = [&](I x0, I y0, I x1, I y1) {
      box = Rect{std::min(box.x0, x0), std::min(box.y0, y0), std::max(box.x1, x1), std::max(box.y1, y1)};
    };
    for (const auto& b : geo.boxes) {
      if (member(g, b.node)) add(b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
    }
    for (const auto& loop : geo.loops) {
      if (member(g, loop.node)) add(loop.x, loop.y, loop.x + loop.width() - 1, loop.y + loop.height() - 1);
    }
    for (std::size_t k = 0; k < geo.edges.size(); ++k) {
      if (!inner(g, k)) continue;
      for (const auto& [x, y] : geo.edges[k].points) add(x, y, x, y);
      if (auto r = label_rect(geo.edges[k])) add(r->x0, r->y0, r->x1, r->y1);
    }
    for (std::size_t h = 0; h < groups.size(); ++h) {
      if (drawn[h] && tree.parent[h] == g) add(drawn[h]->x0, drawn[h]->y0, drawn[h]->x1, drawn[h]->y1);
    }
    Rect f{box.x0 - 2, box.y0 - 2, box.x1 + 2, box.y1 + 2};
    const std::string& title = tree.titles[g];
    const I len = title.empty() ? 0 : static_cast<I>(vorn::cells::cell_len(title)) + 2;
    const I need = len + 4;
    if (f.x1 - f.x0 + 1 < need) {
      const I more = need - (f.x1 - f.x0 + 1);
      f.x0 -= more / 2;
      f.x1 += more - more / 2;
    }
    // The title goes where no edge crosses the top border, the frame
    // widened as little as that takes.
    I at = f.x0 + 2;
    if (len > 0) {
      std::vector<I> crossing;
      for (const EdgeGeo& edge : geo.edges) {
        if (edge.stroke == Stroke::Invisible) continue;
        for (std::size_t i = 0; i + 1 < edge.points.size(); ++i) {
          const auto [ax, ay] = edge.points[i];
          const auto [bx, by] = edge.points[i + 1];
          if (ax == bx && std::min(ay, by) <= f.y0 && f.y0 <= std::max(ay, by)) crossing.push_back(ax);
        }
      }
      std::sort(crossing.begin(), crossing.end());
      auto free_from = [&](I x) {
        auto it = std::lower_bound(crossing.begin(), crossing.end(), x);
        return it == crossing.end() || *it >= x + len;
      };
      std::vector<I> candidates{f.x0 + 2};
      for (I c : crossing) {
        if (c < f.x0 || c > f.x1) continue;
        candidates.push_back(c + 1);
        candidates.push_back(c - len);
      }
      std::optional<I> best;
      I best_cost = 0;
      for (I x : candidates) {
        if (!free_from(x)) continue;
        const I cost = std::max<I>(0, f.x0 - (x - 2)) + std::max<I>(0, x + len + 1 - f.x1);
        if (!best || cost < best_cost || (cost == best_cost && x < *best)) {
          best = x;
          best_cost = cost;
        }
      }
      if (best) {
        at = *best;
        f.x0 = std::min(f.x0, at - 2);
        f.x1 = std::max(f.x1, at + len + 1);
      }
    }
    bool ok = true;
    for (const auto& b : geo.boxes) {
      if (!member(g, b.node) && f.meets(Rect{b.x, b.y, b.x + b.w - 1, b.y + b.h - 1})) ok = false;
    }
    for (const auto& loop : geo.loops) {
      if (!member(g, loop.node) &&
          f.meets(Rect{loop.x, loop.y, loop.x + loop.width() - 1, loop.y + loop.height() - 1})) {
        ok = false;
      }
    }
    for (std::size_t h = 0; ok && h < groups.size(); ++h) {
      if (drawn[h] && !tree.holds(g, h) && f.meets(*drawn[h])) ok = false;
    }
    for (std::size_t k = 0; ok && k < geo.edges.size(); ++k) {
      const EdgeGeo& edge = geo.edges[k];
      if (edge.stroke == Stroke::Invisible) continue;
      if (!inner(g, k)) {
        if (auto r = label_rect(edge); r && f.meets(*r)) ok = false;
      }
      for (std::size_t i = 0; ok && i + 1 < edge.points.size(); ++i) {
        const auto [ax, ay] = edge.points[i];
        const auto [bx, by] = edge.points[i + 1];
        const I x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
        if (x0 == x1) {
          // Upright runs cross the top and bottom lines only: never along
          // a side, nor turning on a border line (which would join it), nor
          // through the title.
          if ((x0 == f.x0 || x0 == f.x1) && y0 <= f.y1 && f.y0 <= y1) ok = false;
          if (x0 > f.x0 && x0 < f.x1 && (y0 == f.y0 || y0 == f.y1 || y1 == f.y0 || y1 == f.y1)) ok = false;
          if (len > 0 && x0 >= at && x0 < at + len && y0 <= f.y0 && f.y0 <= y1) ok = false;
        } else {
          if ((y0 == f.y0 || y0 == f.y1) && x0 <= f.x1 && f.x0 <= x1) ok = false;
          if ((x0 == f.x0 || x0 == f.x1 || x1 == f.x0 || x1 == f.x1) && y0 > f.y0 && y0 < f.y1) ok = false;
        }
      }
    }
    if (len > 0 && at + len > f.x1 - 1) ok = false;
    if (!ok) continue;
    drawn[g] = f;
    titles[g] = title;
    title_at[g] = at;
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!drawn[g]) {
      unframed.push_back(g);
      continue;
    }
    const Rect& f = *drawn[g];
    geo.frames.push_back(FrameGeo{g, f.x0, f.y0, f.x1 - f.x0 + 1, f.y1 - f.y0 + 1, titles[g], title_at[g]});
  }
}

}  // namespace

namespace {
DrawResult draw_laid_out(const Graph& graph, bool ascii, bool widen, bool* widened);
}  // namespace

DrawResult draw(const Graph& input, bool ascii) {
  const std::size_t n = input.nodes().size();
  for (const auto& edge : input.edges()) {
    if (edge.source >= n || edge.target >= n) {
      return vorn::err(DrawError{
          fmt::format("edge {} -> {} names a node that does not exist ({} nodes)", edge.source, edge.target, n), true});
    }
  }
  if (input.edges().size() > MAX_EDGES) {
    return vorn::err(DrawError{fmt::format("it has {} edges, more than {}", input.edges().size(), MAX_EDGES)});
  }
  if (n > MAX_NODES) {
    return vorn::err(DrawError{fmt::format("it has {} nodes, more than {}", n, MAX_NODES)});
  }
  if (n == 0) return Drawing{};

  const std::size_t wrap = input.label_width();
  auto needs_change = [&](std::string_view label) {
    return needs_printable(label) || (wrap > 0 && text_size(label).first > wrap);
  };
  auto cleaned_label = [&](std::string_view label) { return wrap_text(printable(label), wrap); };
  bool dirty = false;
  for (const auto& node : input.nodes()) dirty = dirty || needs_change(node.label);
  for (const auto& edge : input.edges()) dirty = dirty || (edge.label && needs_printable(*edge.label));
  std::optional<Graph> cleaned;
  if (dirty) {
    std::vector<graph::Node> nodes = input.nodes();
    std::vector<graph::Edge> edges = input.edges();
    for (auto& node : nodes) node.label = cleaned_label(node.label);
    // Edge labels are wrapped where they are placed (layout), to the room
    // they find there.
    for (auto& edge : edges) {
      if (edge.label) edge.label = printable(*edge.label);
    }
    cleaned = Graph::from_parts(input.direction(), std::move(nodes), std::move(edges));
    cleaned->set_label_width(wrap);
    cleaned->set_groups(input.groups());
  }
  const Graph& graph = cleaned ? *cleaned : input;
  // A drawing whose widened label gaps make it too large is drawn again
  // with its labels where they fit without widening.
  bool widened = false;
  DrawResult drawn = draw_laid_out(graph, ascii, true, &widened);
  if (!drawn && widened) return draw_laid_out(graph, ascii, false, nullptr);
  return drawn;
}

namespace {

DrawResult draw_laid_out(const Graph& graph, bool ascii, bool widen, bool* widened) {
  const Direction direction = graph.direction();

  auto laid = lay_out(graph, direction == Direction::LR || direction == Direction::RL, widen, widened);
  if (!laid) return vorn::err(std::move(laid).error());
  Geometry geo = std::move(laid).value();

  if (direction == Direction::BT || direction == Direction::RL) {
    const Bounds b = bounds_of(geo);
    if (direction == Direction::BT) {
      const I sum = b.y0 + b.y1;
      for (auto& box : geo.boxes) box.y = sum + 1 - box.y - box.h;
      for (auto& edge : geo.edges) {
        for (auto& p : edge.points) p.second = sum - p.second;
        if (edge.label) edge.label_y = sum - edge.label_y - (label_lines(edge) - 1);
      }
      for (auto& loop : geo.loops) loop.y = sum - loop.y - (loop.height() - 1);
    } else {
      const I sum = b.x0 + b.x1;
      for (auto& box : geo.boxes) box.x = sum + 1 - box.x - box.w;
      for (auto& edge : geo.edges) {
        for (auto& p : edge.points) p.first = sum - p.first;
        if (edge.label) edge.label_x = sum + 1 - edge.label_x - label_width(edge);
      }
      for (auto& loop : geo.loops) {
        loop.x = sum + 1 - loop.x - loop.width();
        loop.leftward = true;
      }
    }
  }

  std::vector<std::size_t> unframed;
  place_frames(graph, geo, unframed);

  {
    const Bounds b = bounds_of(geo);
    for (auto& box : geo.boxes) {
      box.x -= b.x0;
      box.y -= b.y0;
    }
    for (auto& frame : geo.frames) {
      frame.x -= b.x0;
      frame.y -= b.y0;
      frame.title_x -= b.x0;
    }
    for (auto& edge : geo.edges) {
      for (auto& p : edge.points) {
        p.first -= b.x0;
        p.second -= b.y0;
      }
      edge.label_x -= b.x0;
      edge.label_y -= b.y0;
    }
    for (auto& loop : geo.loops) {
      loop.x -= b.x0;
      loop.y -= b.y0;
    }
  }

  const Bounds b = bounds_of(geo);
  const std::uint64_t width = static_cast<std::uint64_t>(b.x1 - b.x0 + 1);
  const std::uint64_t height = static_cast<std::uint64_t>(b.y1 - b.y0 + 1);
  std::uint64_t cells = 0;
  if (__builtin_mul_overflow(width, height, &cells) || cells > MAX_CELLS) {
    return vorn::err(DrawError{fmt::format("it would take {} {} {} cells to draw", width, ascii ? "x" : "×", height)});
  }
  Drawing drawing =
      render(geo, graph.nodes(), ascii, static_cast<std::size_t>(width), static_cast<std::size_t>(height));
  drawing.unframed = std::move(unframed);
  return drawing;
}

}  // namespace

std::optional<std::string> unframed_note(const Graph& graph, const Drawing& drawing, std::string_view what) {
  if (drawing.unframed.empty()) return std::nullopt;
  std::string out = fmt::format("{} are drawn without their frames: ", what);
  const auto& nodes = graph.nodes();
  for (std::size_t i = 0; i < drawing.unframed.size(); ++i) {
    const graph::Group& group = graph.groups()[drawing.unframed[i]];
    if (i > 0) out += "; ";
    std::string name = group.name;
    std::replace(name.begin(), name.end(), '\n', ' ');
    out += name;
    out += " (";
    bool first = true;
    for (std::size_t v : group.nodes) {
      if (v >= nodes.size()) continue;
      if (!first) out += ", ";
      first = false;
      out += nodes[v].id;
    }
    out += ")";
  }
  return out;
}

}  // namespace vorn_diagram::layout
