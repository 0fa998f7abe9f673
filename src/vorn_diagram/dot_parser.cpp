// The DOT parser: scopes, node identity, edge chains, subgraphs and clusters,
// strict graphs, and the conversion of what it read into the diagram graph.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_diagram/dot.h"

namespace vorn_diagram::dot {

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Null means the attribute was not given, which callers keep apart from an attribute given as
// empty. The pointer reaches into `attrs`, so a later `set` that appends to the same list may
// leave it dangling.
const std::string* get(const Attrs& attrs, std::string_view name) {
  for (const auto& [k, v] : attrs) {
    if (k == name) return &v;
  }
  return nullptr;
}

// Keeps names unique within a list: a repeated name overwrites the value in place, so the last one
// written wins and `get` can stop at its first match. Names are compared with case.
void set(Attrs& attrs, std::string_view name, std::string value) {
  for (auto& [k, v] : attrs) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  attrs.emplace_back(std::string(name), std::move(value));
}

// Folds only A to Z, byte by byte and without the locale, so bytes of multi-byte UTF-8 characters
// must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Quoting turns a keyword into an ordinary name: `"node"` may name a node, while bare `node` or
// `NODE` may not.
bool is_keyword(const Token& t) {
  if (t.kind != Tok::Id || t.quoted) return false;
  for (std::string_view k : {"node", "edge", "graph", "digraph", "strict", "subgraph"}) {
    if (ascii_iequal(t.text, k)) return true;
  }
  return false;
}

// Thrown inside the parser only; parse() turns it back into a value.
struct Failure {
  DotError error;
};

// The defaults in force inside one pair of braces. `node` is copied into a node when it is
// created, `edge` into each new edge, and `graph` holds the attributes of the graph or subgraph
// itself.
struct Scope {
  Attrs node, edge, graph;
};

struct RawNode {
  std::string id;
  Attrs attrs;
};

// `tail` and `head` are indices into `nodes_`, in the order the source wrote them, also in an
// undirected graph.
struct RawEdge {
  std::size_t tail, head;
  Attrs attrs;
};

// The multiplication makes the hash depend on order: (1, 2) mixes to 1000001 and (2, 1) to
// 2000007. Undirected pairs must therefore be put in order before they are used as a key.
struct PairHash {
  std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const {
    return std::hash<std::size_t>()(p.first * 1000003u ^ p.second);
  }
};

class Parser {
 public:
  explicit Parser(std::string_view source) : lexer_(source) {}

  DotGraph run();

 private:
  // One token of lookahead. An empty optional means the end of the input, so whether the slot is
  // filled is tracked in `peeked_ready_` and not read off the optional. The reference returned is
  // to that slot: `take` moves the token out of it, so copy what is needed, such as the line,
  // first.
  const std::optional<Token>& peek() {
    if (!peeked_ready_) {
      auto r = lexer_.next();
      if (!r) throw Failure{std::move(r).error()};
      peeked_ = std::move(r).value();
      peeked_ready_ = true;
    }
    return peeked_;
  }
  // Moving from the optional leaves it engaged around a moved-from token; clearing `peeked_ready_`
  // is what makes the next `peek` read a fresh one.
  std::optional<Token> take() {
    peek();
    peeked_ready_ = false;
    if (peeked_) last_line_ = peeked_->line;
    return std::move(peeked_);
  }
  // At the end of the input there is no token to ask, so the line of the last one taken stands in
  // for error messages.
  std::size_t here() {
    const auto& t = peek();
    return t ? t->line : last_line_;
  }
  bool next_is(Tok kind) {
    const auto& t = peek();
    return t && t->kind == kind;
  }
  bool eat(Tok kind) {
    if (!next_is(kind)) return false;
    take();
    return true;
  }
  // Consumes the word only on a match, so callers can try one keyword after another, as `run` does
  // with `strict`, `digraph` and `graph`.
  bool keyword(std::string_view word) {
    const auto& t = peek();
    if (!t || t->kind != Tok::Id || t->quoted || !ascii_iequal(t->text, word)) return false;
    take();
    return true;
  }
  [[noreturn]] void fail(DotError e) { throw Failure{std::move(e)}; }
  [[noreturn]] void found(std::string_view wanted) {
    const auto& t = peek();
    if (!t) fail(DotError::syntax(last_line_, fmt::format("expected {}, found the end of the file", wanted)));
    fail(DotError::syntax(t->line, fmt::format("expected {}, found {}", wanted, describe(*t))));
  }
  void expect(Tok kind, std::string_view wanted) {
    if (!next_is(kind)) found(wanted);
    take();
  }
  // Refuses bare keywords, so `a -> node` is a syntax error. HTML text gets an error of its own
  // here, which is why some callers let an Html token through to this method instead of testing
  // for Id alone.
  std::string id(std::string_view wanted) {
    const auto& t = peek();
    if (!t) found(wanted);
    if (t->kind == Tok::Html) {
      fail(DotError::unsupported(t->line, "an HTML-like label", "use a quoted string"));
    }
    if (t->kind != Tok::Id || is_keyword(*t)) found(wanted);
    return std::move(take()->text);
  }

  Attrs attr_lists(bool required);
  std::vector<std::size_t> statements();
  std::vector<std::size_t> endpoint();
  std::vector<std::size_t> subgraph();
  std::size_t node(const std::string& id, std::size_t line);
  void check_attr(std::string_view name, std::string_view value, std::size_t line);
  DotGraph convert(const Attrs& root);

  // Appends to the body's touched nodes and to every open cluster, once each.
  void touch(std::size_t node);

  Lexer lexer_;
  std::optional<Token> peeked_;
  bool peeked_ready_ = false;
  std::size_t last_line_ = 1;
  std::vector<Scope> scopes_;
  std::vector<RawNode> nodes_;
  // Maps a node's name to its index in `nodes_`. Nodes are only appended, so the indices kept in
  // edges, bodies and clusters stay valid.
  std::unordered_map<std::string, std::size_t> node_index_;
  std::vector<RawEdge> edges_;
  // Filled only for strict graphs, where it finds the earlier edge that a repeated one merges
  // into.
  std::unordered_map<std::pair<std::size_t, std::size_t>, std::size_t, PairHash> edge_index_;
  std::vector<Cluster> clusters_;
  // Runs parallel to `clusters_`, index for index: the set answers whether a node is already a
  // member, while the vector in the cluster keeps first-touched order.
  std::vector<std::unordered_set<std::size_t>> cluster_members_;
  // One entry for each open subgraph, outermost first, empty for those that are not clusters so
  // that pushes and pops stay paired.
  std::vector<std::optional<std::size_t>> open_;
  // The nodes touched between one pair of braces: `nodes` in first-touched order, `seen` to keep
  // out duplicates. It becomes the endpoint list when the subgraph is part of an edge.
  struct Body {
    std::vector<std::size_t> nodes;
    std::unordered_set<std::size_t> seen;
  };
  std::vector<Body> bodies_;
  std::size_t depth_ = 0;
  std::size_t anonymous_ = 0;
  bool rank_seen_ = false;
  bool directed_ = false;
  bool strict_ = false;
  std::optional<std::string> name_;
};

// Walking the whole stack makes a node in an inner cluster a member of the outer ones too. With
// `cluster_a { cluster_b { x } }`, x is listed in both.
void Parser::touch(std::size_t node) {
  Body& body = bodies_.back();
  if (body.seen.insert(node).second) body.nodes.push_back(node);
  for (const auto& open : open_) {
    if (open && cluster_members_[*open].insert(node).second) clusters_[*open].nodes.push_back(node);
  }
}

// Runs on attributes in brackets before they are stored, so `node [shape=record]` fails on its own
// line even if no node follows.
void Parser::check_attr(std::string_view name, std::string_view value, std::size_t line) {
  if (name == "shape" && (ascii_iequal(value, "record") || value == "Mrecord")) {
    fail(DotError::unsupported(line, fmt::format("the `{}` shape", value), "use a box with a multi-line label"));
  }
}

// Reads any number of adjacent lists into one, as in `[a=1, b][c=2; a=3]`, which gives a=3,
// b=true, c=2. `required` concerns only the first bracket; without it a missing list yields no
// attributes.
Attrs Parser::attr_lists(bool required) {
  if (required && !next_is(Tok::OpenBracket)) fail(DotError::syntax(here(), "expected `[` and attributes"));
  Attrs out;
  while (eat(Tok::OpenBracket)) {
    while (!eat(Tok::CloseBracket)) {
      const std::size_t line = here();
      std::string name = id("an attribute name");
      std::string value = "true";
      if (eat(Tok::Equals)) value = id("an attribute value");
      check_attr(name, value, line);
      set(out, name, std::move(value));
      // Takes at most one separator, and none is needed: `[a=1 b=2]` reads the same as `[a=1,
      // b=2]`.
      if (!eat(Tok::Comma)) eat(Tok::Semicolon);
    }
  }
  return out;
}

// Defaults are copied only when a name is first seen. In `a; node [shape=box]; a; b` just b gets
// the box, and a node first named inside a subgraph keeps that subgraph's defaults after it
// closes. `line` serves the error alone.
std::size_t Parser::node(const std::string& id, std::size_t line) {
  if (auto it = node_index_.find(id); it != node_index_.end()) return it->second;
  if (nodes_.size() >= MAX_NODES) {
    fail(DotError::unsupported(line, fmt::format("a graph of more than {} nodes", MAX_NODES), "split the graph"));
  }
  const std::size_t at = nodes_.size();
  nodes_.push_back({id, scopes_.back().node});
  node_index_.emplace(id, at);
  return at;
}

// Returns indices into `nodes_`: one for a plain node, or all the nodes of a subgraph, possibly
// none for `{}`. It does not touch them; `statements` does that once the whole chain is read.
std::vector<std::size_t> Parser::endpoint() {
  const auto& t = peek();
  if (t && (t->kind == Tok::OpenBrace || (t->kind == Tok::Id && !t->quoted && ascii_iequal(t->text, "subgraph")))) {
    return subgraph();
  }
  const std::size_t line = here();
  std::string name = id("a node, `subgraph` or `{`");
  // Tested before `node` is called, so the port is reported rather than left as a stray `:` for
  // the next statement.
  if (next_is(Tok::Colon)) {
    fail(DotError::unsupported(line, fmt::format("a node port (`{}:…`)", shown_name(name)), "connect the node itself"));
  }
  return {node(name, line)};
}

std::vector<std::size_t> Parser::subgraph() {
  const std::size_t line = here();
  std::string name;
  if (keyword("subgraph")) {
    const auto& t = peek();
    if (t && (t->kind == Tok::Id || t->kind == Tok::Html)) {
      name = id("the subgraph's name");
    } else {
      // Unnamed subgraphs are numbered `%1`, `%2` and so on, which cannot match the `cluster`
      // prefix tested below.
      name = fmt::format("%{}", ++anonymous_);
    }
  } else {
    name = fmt::format("%{}", ++anonymous_);
  }
  std::optional<std::size_t> cluster;
  // The prefix decides, in any case of letters and quoted or not: `cluster0` and `Cluster_x` are
  // clusters, `clust` is not. The whole name is then matched with case, so a second block of the
  // same name adds to the first cluster instead of making another.
  if (name.size() >= 7 && ascii_iequal(std::string_view(name).substr(0, 7), "cluster")) {
    for (std::size_t i = 0; i < clusters_.size(); ++i) {
      if (clusters_[i].id == name) cluster = i;
    }
    if (!cluster) {
      cluster = clusters_.size();
      clusters_.push_back({name, {}, std::nullopt});
      cluster_members_.emplace_back();
    }
  }
  if (!next_is(Tok::OpenBrace)) {
    fail(DotError::unsupported(line, fmt::format("a reference to subgraph `{}` without a body", shown_name(name)),
                               "repeat its nodes"));
  }
  // Each level recurses through `statements`, `endpoint` and back here, so the limit also bounds
  // the call stack. It is tested before the increment: MAX_DEPTH bodies may be open at once, and
  // the next one fails.
  if (depth_ >= MAX_DEPTH) {
    fail(DotError::unsupported(line, fmt::format("nesting deeper than {} levels of `{{ … }}` and subgraphs", MAX_DEPTH),
                               "flatten the subgraphs"));
  }
  take();
  // The body starts from a copy of the enclosing defaults, so it inherits what was set so far, and
  // what it changes is dropped with the copy. Scope, open entry, depth and body are pushed
  // together and must be popped together. A failure skips the pops, which is harmless because
  // `parse` discards the parser.
  scopes_.push_back(scopes_.back());
  open_.push_back(cluster);
  ++depth_;
  bodies_.emplace_back();
  std::vector<std::size_t> touched = statements();
  bodies_.pop_back();
  --depth_;
  open_.pop_back();
  Scope popped = std::move(scopes_.back());
  scopes_.pop_back();
  // Read only after the body, so a label may come anywhere in it. Since the scope began as a copy,
  // a `label` set in the enclosing graph before this subgraph opened counts as well. When a
  // cluster is reopened, the later label replaces the earlier.
  if (cluster) {
    if (const std::string* label = get(popped.graph, "label")) {
      LabelContext context;
      context.graph = clusters_[*cluster].id;
      clusters_[*cluster].label = label_text(*label, context);
    }
  }
  return touched;
}

// Reads up to and including the closing brace and returns the nodes touched on the way. A scope
// and a body must already be pushed, for the root graph as for a subgraph.
std::vector<std::size_t> Parser::statements() {
  while (true) {
    const auto& t = peek();
    if (!t) fail(DotError::syntax(last_line_, "a `{` is never closed"));
    if (t->kind == Tok::Semicolon) {
      take();
      continue;
    }
    if (t->kind == Tok::CloseBrace) {
      take();
      // Moves the list out but leaves the emptied body on the stack; the caller pops it.
      return std::move(bodies_.back().nodes);
    }
    const std::size_t line = t->line;
    if (t->kind == Tok::Id && !t->quoted) {
      int which = ascii_iequal(t->text, "node") ? 0 : ascii_iequal(t->text, "edge") ? 1
                  : ascii_iequal(t->text, "graph")                                 ? 2
                                                                                   : -1;
      if (which >= 0) {
        take();
        Attrs attrs = attr_lists(true);
        Scope& scope = scopes_.back();
        Attrs& into = which == 0 ? scope.node : which == 1 ? scope.edge : scope.graph;
        for (auto& [k, v] : attrs) {
          if (which == 2 && k == "rank") rank_seen_ = true;
          set(into, k, std::move(v));
        }
        continue;
      }
      if (ascii_iequal(t->text, "digraph") || ascii_iequal(t->text, "strict")) {
        fail(DotError::unsupported(line, "a graph inside a graph", "use `subgraph`"));
      }
    }
    if (t->kind == Tok::Id) {
      // Tells `rank=same` from a node named `rank`. `lexer_` already stands behind the peeked
      // token, so a copy can look past the gap for `=` without disturbing the real position.
      Lexer ahead = lexer_;
      if (ahead.skip() && ahead.peek_char() == U'=') {
        std::string name = id("an attribute name");
        expect(Tok::Equals, "`=`");
        std::string value = id("an attribute value");
        // Only remembered for the note in `convert`; the constraint itself has no effect on the
        // drawing.
        if (name == "rank") rank_seen_ = true;
        set(scopes_.back().graph, name, std::move(value));
        continue;
      }
    }
    // A node or edge statement.
    std::vector<std::vector<std::size_t>> lists;
    std::vector<std::size_t> operator_lines;
    // A chain is kept as one node list per endpoint, with `operator_lines[i]` the line of the
    // operator between lists i and i + 1.
    lists.push_back(endpoint());
    while (next_is(Tok::Arrow) || next_is(Tok::DoubleDash)) {
      const Token op = *take();
      if (op.kind == Tok::Arrow && !directed_) {
        fail(DotError::syntax(op.line, "`->` in an undirected `graph`; use `--`"));
      }
      if (op.kind == Tok::DoubleDash && directed_) {
        fail(DotError::syntax(op.line, "`--` in a `digraph`; use `->`"));
      }
      operator_lines.push_back(op.line);
      lists.push_back(endpoint());
    }
    Attrs attrs = attr_lists(false);
    // Nodes inside a nested subgraph were touched in its own body; touching them again here hands
    // them to the enclosing one. Repeats are dropped by `touch`.
    for (const auto& list : lists) {
      for (std::size_t n : list) touch(n);
    }
    // No operator means a node statement. After a subgraph the attributes go to all its nodes, as
    // in `{a b} [color=red]`, which is why they are copied here rather than moved.
    if (lists.size() == 1) {
      for (std::size_t n : lists[0]) {
        for (const auto& [k, v] : attrs) set(nodes_[n].attrs, k, v);
      }
      continue;
    }
    // Defaults of the scope holding the statement, with the statement's own attributes laid over
    // them. Edge defaults set inside an endpoint's braces were popped with it and do not reach
    // these edges.
    Attrs edge_attrs = scopes_.back().edge;
    for (auto& [k, v] : attrs) set(edge_attrs, k, std::move(v));
    // Joins neighbouring lists pairwise: `a -> b -> c` makes a-b and b-c, and `{a b} -> {c d}`
    // makes four edges. An empty list makes none on either side of it.
    for (std::size_t i = 0; i + 1 < lists.size(); ++i) {
      for (std::size_t tail : lists[i]) {
        for (std::size_t head : lists[i + 1]) {
          // Ordering the pair makes `a -- b` and `b -- a` one edge in a strict undirected graph; a
          // strict digraph keeps the two directions apart.
          const auto key = directed_ ? std::make_pair(tail, head)
                                     : std::make_pair(std::min(tail, head), std::max(tail, head));
          if (strict_) {
            if (auto it = edge_index_.find(key); it != edge_index_.end()) {
              for (const auto& [k, v] : edge_attrs) set(edges_[it->second].attrs, k, v);
              continue;
            }
          }
          // Comes after the strict merge, so repeats folded into an earlier edge do not count
          // towards the limit.
          if (edges_.size() >= MAX_EDGES) {
            fail(DotError::unsupported(operator_lines[i], fmt::format("a graph of more than {} edges", MAX_EDGES),
                                       "`{ … }` groups count each edge they make; split the graph"));
          }
          // Must run before the push, while the size is still the index the new edge will get.
          if (strict_) edge_index_.emplace(key, edges_.size());
          edges_.push_back({tail, head, edge_attrs});
        }
      }
    }
  }
}

// Splits at commas and trims: `bold, dashed` gives `bold` and `dashed`. An empty style gives one
// empty piece. The pieces are views into the argument, which has to outlive them.
std::vector<std::string_view> style_pieces(std::string_view style) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t comma = style.find(',');
    out.push_back(vorn::utf8::trim_unicode_space(style.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    style.remove_prefix(comma + 1);
  }
  return out;
}

// Nodes and edges are converted in order, so an index into `nodes_` is also the index in the
// finished graph. The lists for the notes hold views of names in `nodes_`, which must stay
// unchanged until the notes are written.
DotGraph Parser::convert(const Attrs& root) {
  DotGraph out;
  out.directed = directed_;
  out.strict = strict_;
  out.name = name_;
  const std::string_view graph_text = name_ ? std::string_view(*name_) : std::string_view();

  // Top-down stands for a missing `rankdir` and for a value other than the three below.
  graph::Direction direction = graph::Direction::TD;
  if (const std::string* rankdir = get(root, "rankdir")) {
    std::string upper(*rankdir);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (upper == "LR") direction = graph::Direction::LR;
    if (upper == "RL") direction = graph::Direction::RL;
    if (upper == "BT") direction = graph::Direction::BT;
  }

  std::vector<graph::Node> nodes;
  nodes.reserve(nodes_.size());
  std::vector<std::string_view> invisible, outline_free;
  std::vector<std::string> side_labels;
  // A label beside an edge end or a node as the note lists it, on one line.
  auto side_text = [](const std::string& value, const LabelContext& context) {
    std::string text = label_text(value, context);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  };
  for (const auto& raw : nodes_) {
    graph::Node node;
    node.id = raw.id;
    if (const std::string* label = get(raw.attrs, "label")) {
      LabelContext context;
      context.node = raw.id;
      context.graph = graph_text;
      node.label = label_text(*label, context);
    } else {
      // The default label is the node's name, read as a label is ("D:\\" shows
      // one backslash).
      LabelContext context;
      context.graph = graph_text;
      node.label = raw.id.find_first_of("\\&") == std::string::npos ? raw.id : label_text(raw.id, context);
    }
    const std::string* shape_value = get(raw.attrs, "shape");
    const std::string* style_value = get(raw.attrs, "style");
    node.shape = shape(shape_value ? std::string_view(*shape_value) : "ellipse",
                       style_value ? std::string_view(*style_value) : "");
    // Has to follow the label code above, since a point drops even a label given explicitly.
    if (shape_value && ascii_iequal(*shape_value, "point")) node.label.clear();
    if (style_value) {
      for (auto piece : style_pieces(*style_value)) {
        if (piece == "invis" || piece == "invisible") {
          invisible.push_back(raw.id);
          // Lists the node once, even if its style names both spellings.
          break;
        }
      }
    }
    if (shape_value && (ascii_iequal(*shape_value, "none") || ascii_iequal(*shape_value, "plain") ||
                        ascii_iequal(*shape_value, "plaintext"))) {
      outline_free.push_back(raw.id);
    }
    if (const std::string* xlabel = get(raw.attrs, "xlabel")) {
      LabelContext context;
      context.node = raw.id;
      context.graph = graph_text;
      const std::string text = side_text(*xlabel, context);
      if (!text.empty()) side_labels.push_back(fmt::format("{}: xlabel \"{}\"", raw.id, text));
    }
    nodes.push_back(std::move(node));
  }

  std::vector<graph::Edge> edges;
  edges.reserve(edges_.size());
  for (const auto& raw : edges_) {
    graph::Edge edge;
    edge.source = raw.tail;
    edge.target = raw.head;
    LabelContext context;
    context.graph = graph_text;
    context.tail = nodes_[raw.tail].id;
    context.head = nodes_[raw.head].id;
    context.kind = directed_ ? LabelContext::EdgeKind::Directed : LabelContext::EdgeKind::Undirected;
    if (const std::string* label = get(raw.attrs, "label")) {
      std::string text = label_text(*label, context);
      if (!text.empty()) edge.label = std::move(text);
    }
    edge.stroke = graph::Stroke::Solid;
    if (const std::string* style_value = get(raw.attrs, "style")) {
      // The last known piece wins: `bold,dashed` ends up Dotted.
      for (auto piece : style_pieces(*style_value)) {
        if (piece == "bold") edge.stroke = graph::Stroke::Thick;
        if (piece == "dashed" || piece == "dotted") edge.stroke = graph::Stroke::Dotted;
        if (piece == "invis" || piece == "invisible") edge.stroke = graph::Stroke::Invisible;
      }
    }
    const std::string* head_value = get(raw.attrs, "arrowhead");
    const std::string* tail_value = get(raw.attrs, "arrowtail");
    const graph::Head head_mark = arrow(head_value ? std::string_view(*head_value) : "normal");
    const graph::Head tail_mark = arrow(tail_value ? std::string_view(*tail_value) : "normal");
    const std::string* dir_value = get(raw.attrs, "dir");
    // `dir` decides which ends get a mark, the arrow attributes only which mark. An undirected
    // edge with `arrowhead` but no `dir` therefore stays plain. An unknown value acts like
    // `forward`.
    const std::string_view dir = dir_value ? std::string_view(*dir_value) : directed_ ? "forward" : "none";
    edge.start = graph::Head::None;
    edge.end = head_mark;
    if (dir == "back") {
      edge.start = tail_mark;
      edge.end = graph::Head::None;
    } else if (dir == "both") {
      edge.start = tail_mark;
    } else if (dir == "none") {
      edge.end = graph::Head::None;
    }
    const std::string* minlen = get(raw.attrs, "minlen");
    edge.min_length = minlen ? min_length(*minlen) : 1;
    for (std::string_view name : {"taillabel", "headlabel", "xlabel"}) {
      const std::string* value = get(raw.attrs, name);
      if (!value) continue;
      const std::string text = side_text(*value, context);
      if (text.empty()) continue;
      side_labels.push_back(fmt::format("{} {} {}: {} \"{}\"", nodes_[raw.tail].id, directed_ ? "->" : "--",
                                        nodes_[raw.head].id, name, text));
    }
    edges.push_back(std::move(edge));
  }

  if (const std::string* charset = get(root, "charset")) out.charset = *charset;
  if (const std::string* label = get(root, "label")) {
    LabelContext context;
    context.graph = graph_text;
    std::string text = label_text(*label, context);
    if (!text.empty()) out.label = std::move(text);
  }

  auto join = [](const auto& items, std::string_view sep) {
    std::string s;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) s += sep;
      s += items[i];
    }
    return s;
  };
  if (rank_seen_) out.notes.emplace_back("`rank` constraints are not applied");
  if (!invisible.empty()) {
    out.notes.push_back("invisible nodes (`style=invis`) are drawn: " + join(invisible, ", "));
  }
  if (!outline_free.empty()) {
    out.notes.push_back("nodes without an outline (`shape=plaintext`, `plain` or `none`) are drawn boxed: " +
                        join(outline_free, ", "));
  }
  if (!side_labels.empty()) {
    out.notes.push_back("labels beside edge ends and nodes (`headlabel`, `taillabel`, `xlabel`) are not drawn: " +
                        join(side_labels, "; "));
  }
  // An edge to a cluster's name (as fdp reads it, to the cluster's frame) is
  // drawn to a node of that name.
  if (!clusters_.empty()) {
    // Only nodes that an edge reaches count; a lone node sharing a cluster's name gives no note.
    std::vector<bool> linked(nodes_.size(), false);
    for (const auto& raw : edges_) linked[raw.tail] = linked[raw.head] = true;
    std::unordered_set<std::string_view> names;
    for (const auto& cluster : clusters_) names.insert(cluster.id);
    std::vector<std::string> ends;
    for (std::size_t n = 0; n < nodes_.size(); ++n)
      if (linked[n] && names.count(nodes_[n].id) != 0) ends.push_back(nodes_[n].id);
    if (!ends.empty()) out.notes.push_back("edges to a cluster end at a box of its name: " + join(ends, ", "));
  }
  out.graph = graph::Graph::from_parts(direction, std::move(nodes), std::move(edges));
  // Clusters are framed where the drawing can; the others are named under it.
  std::vector<graph::Group> groups;
  for (const auto& cluster : clusters_) {
    // The second value falls back to the cluster's id, so a cluster without a label can still be
    // named.
    groups.push_back({cluster.label.value_or(""), cluster.label ? *cluster.label : cluster.id, cluster.nodes});
  }
  out.graph.set_groups(std::move(groups));
  out.clusters = clusters_;
  return out;
}

DotGraph Parser::run() {
  if (keyword("strict")) strict_ = true;
  if (keyword("digraph")) {
    directed_ = true;
  } else if (!keyword("graph")) {
    fail(DotError::syntax(here(), "a DOT file starts with `graph` or `digraph`"));
  }
  {
    const auto& t = peek();
    if (t && (t->kind == Tok::Id || t->kind == Tok::Html)) name_ = id("the graph's name");
  }
  expect(Tok::OpenBrace, "`{`");
  // The bottom scope and body, which `node` and `touch` rely on through `back()`. `open_` stays
  // empty, as the root is not a cluster.
  scopes_.emplace_back();
  bodies_.emplace_back();
  statements();
  bodies_.pop_back();
  Scope root = std::move(scopes_.back());
  scopes_.pop_back();
  // The root's closing brace must be the last token; whatever follows it is reported as another
  // graph.
  if (const auto& t = peek()) {
    fail(DotError::unsupported(t->line, "more than one graph in a file", "split them into files of their own"));
  }
  return convert(root.graph);
}

}  // namespace

DotResult<DotGraph> parse(std::string_view source) {
  if (source.size() > MAX_SOURCE) {
    return vorn::err(DotError::unsupported(1, fmt::format("a source over {} bytes ({})", MAX_SOURCE, source.size()),
                                           "split the graph"));
  }
  // Only Failure is turned into an error value here; other exceptions, such as a failed
  // allocation, pass through to the caller.
  try {
    Parser parser(source);
    return parser.run();
  } catch (Failure& failure) {
    return vorn::err(std::move(failure.error));
  }
}

}  // namespace vorn_diagram::dot
