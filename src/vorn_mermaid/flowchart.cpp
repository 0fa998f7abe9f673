#include "vorn_mermaid/flowchart.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"

namespace vorn_mermaid::flowchart {

using vorn_diagram::graph::Direction;
using vorn_diagram::graph::Edge;
using vorn_diagram::graph::Head;
using vorn_diagram::graph::Node;
using vorn_diagram::graph::Shape;
using vorn_diagram::graph::Stroke;

namespace {

std::string marked_label(std::string_view input);


std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) vorn::utf8::append(out, c);
  return out;
}

bool space(char32_t c) { return vorn::utf8::is_unicode_space(c); }
bool control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

bool alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const UChar32 u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The characters of a node identifier as Mermaid reads them: letters,
// digits and `_ / . ! # $ % * + ? \ ' ``, with "-" inside (see Cursor::id).
// Quotes open labels and "&" joins a group, so neither is part of one here.
bool id_char(char32_t c) {
  if (alnum(c)) return true;
  switch (c) {
    case '_': case '/': case '.': case '!': case '#': case '$': case '%': case '*': case '+': case '?':
    case '\\': case '\'': case '`': return true;
    default: return false;
  }
}

std::u32string_view trim(std::u32string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Lines split at "\n" with one "\r" before it dropped; a final empty line
// after a closing "\n" does not count.
template <typename View>
std::vector<View> split_lines(View text) {
  std::vector<View> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == View::npos) nl = text.size();
    View line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

bool starts_with(std::u32string_view s, std::size_t at, std::u32string_view prefix) {
  return s.size() >= at + prefix.size() && s.substr(at, prefix.size()) == prefix;
}

struct Failure {
  ParseError error;
};

// The source lines a statement line was joined from, so that an error names
// the line it stands on: `origin` is where the text begins, `starts` where
// each line after the first begins in it.
struct Lines {
  const char32_t* origin = nullptr;
  std::size_t first = 0;
  std::vector<std::size_t> starts;

  std::size_t at(const char32_t* where) const {
    const auto offset = static_cast<std::size_t>(where - origin);
    return first + static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
  }
};

class Cursor {
 public:
  Cursor(std::u32string_view chars, const Lines& lines) : s_(chars), lines_(lines) {}

  std::size_t pos = 0;

  bool at_end() const { return pos >= s_.size(); }
  std::size_t size() const { return s_.size(); }
  // The character at absolute position `i`, 0 past the end.
  char32_t at(std::size_t i) const { return i < s_.size() ? s_[i] : 0; }
  char32_t peek(std::size_t ahead = 0) const { return pos + ahead < s_.size() ? s_[pos + ahead] : 0; }
  bool has(std::size_t ahead = 0) const { return pos + ahead < s_.size(); }
  void skip_space() {
    while (has() && space(s_[pos])) ++pos;
  }
  bool looking_at(std::u32string_view text) const { return starts_with(s_, pos, text); }
  // The first position from `from` where `text` occurs, if any.
  std::optional<std::size_t> find(std::u32string_view text, std::size_t from) const {
    const std::size_t at = s_.find(text, from);
    if (at == std::u32string_view::npos) return std::nullopt;
    return at;
  }
  std::u32string_view slice(std::size_t from, std::size_t to) const { return s_.substr(from, to - from); }
  std::string rest() const { return printable(to_utf8(s_.substr(std::min(pos, s_.size()))), 20); }
  // Where the search for the end of a label that begins at `from` starts:
  // past its closing quote when the label is quoted (its first non-blank
  // character is a double quote that another one closes), so the characters
  // that end a label do not end it inside quotes; `from` otherwise.
  std::size_t past_quotes(std::size_t from) const {
    std::size_t i = from;
    while (i < s_.size() && space(s_[i])) ++i;
    if (i < s_.size() && s_[i] == '"') {
      if (auto second = find(U"\"", i + 1)) return *second + 1;
    }
    return from;
  }

  // A run of id characters, with "-" inside when an id character other than
  // "." follows it ("-." starts a dotted link).
  std::u32string_view id() {
    const std::size_t start = pos;
    while (has()) {
      const char32_t c = s_[pos];
      if (id_char(c)) {
        ++pos;
      } else if (c == '-' && pos > start && has(1) && id_char(s_[pos + 1]) && s_[pos + 1] != '.') {
        ++pos;
      } else {
        break;
      }
    }
    return s_.substr(start, pos - start);
  }

  [[noreturn]] void fail(std::string message) const {
    throw Failure{ParseError::syntax(std::move(message), lines_.at(s_.data() + std::min(pos, s_.size())))};
  }

 private:
  std::u32string_view s_;
  const Lines& lines_;
};

struct Link {
  Stroke stroke = Stroke::Solid;
  Head start = Head::None;
  Head end = Head::None;
  std::uint64_t length = 1;
  std::optional<std::string> label;
};

std::optional<Head> end_mark(char32_t c) {
  if (c == '>') return Head::Arrow;
  if (c == 'o') return Head::Circle;
  if (c == 'x') return Head::Cross;
  return std::nullopt;
}

class Parser {
 public:
  Flowchart chart;

  void statement(std::u32string_view text, const Lines& lines);

 private:
  std::size_t node(Cursor& cur);
  std::vector<std::size_t> group(Cursor& cur);
  Link link(Cursor& cur);
  // Reads a link body of `line_char` runs; false when there is none.
  bool lined(Cursor& cur, Link& link, char32_t line_char);

  // Reads a shape-data block at "@{" into the node's form; false when it
  // cannot be read (the cursor is then past its end, or at the end).
  bool shape_data(Cursor& cur, std::optional<std::pair<std::string, Shape>>& form, std::size_t node);

 public:
  // Nodes whose shape-data block could not be read, in order of mention.
  std::vector<std::string> unreadable_data;
  // "name (node)" of each shape name Mermaid does not know.
  std::vector<std::string> unknown_shapes;
  // The ids of the subgraphs.
  std::unordered_set<std::string> subgraph_ids;
  // Each subgraph's title and the nodes named inside it (nested ones too),
  // in order of opening; `open` the ones not yet closed by `end`.
  struct Subgraph {
    std::string title;
    std::vector<std::size_t> members;
    std::unordered_set<std::size_t> seen;
  };
  std::vector<Subgraph> subgraphs;
  std::vector<std::size_t> open;
  // An `accDescr {` block is open until a line with its `}`.
  bool description_open = false;

 private:
  std::unordered_map<std::string, std::size_t> index_;
  // The edge ids, which only the parser's own statements look up.
  std::unordered_set<std::string> edge_ids_;
  // The nodes already in unreadable_data.
  std::unordered_set<std::size_t> unreadable_nodes_;
};

struct Opening {
  std::u32string_view open;
  std::u32string_view close[2];
  Shape shapes[2];
  std::size_t closes;
};

const Opening OPENINGS[] = {
    {U"(((", {U")))"}, {Shape::DoubleCircle}, 1},
    {U"([", {U"])"}, {Shape::Stadium}, 1},
    {U"[[", {U"]]"}, {Shape::Subroutine}, 1},
    {U"[(", {U")]"}, {Shape::Cylinder}, 1},
    {U"((", {U"))"}, {Shape::Circle}, 1},
    {U"{{", {U"}}"}, {Shape::Hexagon}, 1},
    {U"[/", {U"/]", U"\\]"}, {Shape::Parallelogram, Shape::Trapezoid}, 2},
    {U"[\\", {U"\\]", U"/]"}, {Shape::ParallelogramAlt, Shape::TrapezoidAlt}, 2},
    {U"(", {U")"}, {Shape::Round}, 1},
    {U"[", {U"]"}, {Shape::Rect}, 1},
    {U"{", {U"}"}, {Shape::Rhombus}, 1},
    {U">", {U"]"}, {Shape::Asymmetric}, 1},
};

std::size_t Parser::node(Cursor& cur) {
  cur.skip_space();
  const std::u32string_view id32 = cur.id();
  if (id32.empty()) cur.fail(fmt::format("expected a node at `{}`", cur.rest()));
  // Mermaid reads an identifier on through a single "=" (`a=b`); this reader
  // does not, and says so rather than that no arrow follows.
  if (cur.peek() == '=' && cur.has(1) && cur.peek(1) != '=' && cur.peek(1) != '>' && !space(cur.peek(1))) {
    cur.fail(fmt::format("a node identifier with `=` inside is not supported, at `{}{}`", to_utf8(id32), cur.rest()));
  }
  std::optional<std::pair<std::string, Shape>> form;
  for (const Opening& o : OPENINGS) {
    if (!cur.looking_at(o.open)) continue;
    const std::size_t label_start = cur.pos + o.open.size();
    const std::size_t search = cur.past_quotes(label_start);
    std::optional<std::size_t> best;
    std::size_t which = 0;
    for (std::size_t k = 0; k < o.closes; ++k) {
      auto at = cur.find(o.close[k], search);
      if (at && (!best || *at < *best)) {
        best = at;
        which = k;
      }
    }
    if (!best) cur.fail(fmt::format("`{}` is never closed", to_utf8(o.open)));
    form.emplace(marked_label(to_utf8(cur.slice(label_start, *best))), o.shapes[which]);
    cur.pos = *best + o.close[which].size();
    break;
  }
  if (cur.looking_at(U":::")) {
    cur.pos += 3;
    cur.id();
  }
  std::string id = to_utf8(id32);
  std::size_t at;
  if (auto it = index_.find(id); it != index_.end()) {
    at = it->second;
  } else {
    if (chart.nodes.size() >= MAX_NODES) throw Failure{ParseError::too_large(fmt::format("more than {} nodes", MAX_NODES))};
    at = chart.nodes.size();
    chart.nodes.push_back(Node{id, marked_label(id), Shape::Rect});
    index_.emplace(id, at);
  }
  // A node already in an open subgraph is in all the open ones around it
  // (they were open when it joined), so the walk outwards stops there and a
  // mention costs no more than the memberships it adds.
  for (auto g = open.rbegin(); g != open.rend(); ++g) {
    if (!subgraphs[*g].seen.insert(at).second) break;
    subgraphs[*g].members.push_back(at);
  }
  if (cur.looking_at(U"@{") && !shape_data(cur, form, at) && unreadable_nodes_.insert(at).second) {
    unreadable_data.push_back(id);
  }
  if (form) {
    chart.nodes[at].label = std::move(form->first);
    chart.nodes[at].shape = form->second;
  }
  return at;
}

// The drawing's shape nearest to each of Mermaid's shape names (the ones
// without a nearer outline draw as rectangles); nothing for a name Mermaid
// does not know.
std::optional<Shape> shape_named(std::string_view name) {
  struct Named {
    std::string_view names;
    Shape shape;
  };
  static const Named TABLE[] = {
      {" rounded event ", Shape::Round},
      {" stadium pill terminal ", Shape::Stadium},
      {" fr-rect subproc subprocess subroutine framed-rectangle ", Shape::Subroutine},
      {" cyl cylinder database db das h-cyl horizontal-cylinder disk lin-cyl lined-cylinder ", Shape::Cylinder},
      {" circle circ sm-circ small-circle start f-circ filled-circle junction cross-circ crossed-circle ",
       Shape::Circle},
      {" dbl-circ double-circle fr-circ framed-circle stop ", Shape::DoubleCircle},
      {" odd ", Shape::Asymmetric},
      {" diam diamond decision question ", Shape::Rhombus},
      {" hex hexagon prepare ", Shape::Hexagon},
      {" lean-r lean-right in-out ", Shape::Parallelogram},
      {" lean-l lean-left out-in ", Shape::ParallelogramAlt},
      {" trap-b trapezoid trapezoid-bottom priority ", Shape::Trapezoid},
      {" trap-t trapezoid-top inv-trapezoid manual ", Shape::TrapezoidAlt},
      {" rect rectangle proc process notch-rect notched-rectangle card lin-rect lined-rectangle lin-proc "
       "lined-process shaded-process div-rect div-proc divided-rectangle divided-process win-pane "
       "internal-storage window-pane bow-rect stored-data bow-tie-rectangle tag-rect tagged-rectangle tag-proc "
       "tagged-process doc document docs documents st-doc stacked-document st-rect stacked-rectangle procs "
       "processes flag paper-tape hourglass collate bolt com-link lightning-bolt brace brace-l comment brace-r "
       "braces tri triangle extract delay half-rounded-rectangle curv-trap curved-trapezoid display lin-doc "
       "lined-document tag-doc tagged-document notch-pent loop-limit notched-pentagon sl-rect sliced-rectangle "
       "manual-input text fork join flip-tri flipped-triangle manual-file cloud bang anchor ",
       Shape::Rect},
  };
  if (name.empty() || name.find(' ') != std::string_view::npos) return std::nullopt;
  const std::string padded = fmt::format(" {} ", name);
  for (const Named& entry : TABLE) {
    if (entry.names.find(padded) != std::string_view::npos) return entry.shape;
  }
  return std::nullopt;
}

bool Parser::shape_data(Cursor& cur, std::optional<std::pair<std::string, Shape>>& form, std::size_t node) {
  // The block runs to the first "}" outside quotes.
  const std::size_t open = cur.pos + 2;
  std::size_t close = open;
  char32_t quote = 0;
  for (; close < cur.size(); ++close) {
    const char32_t c = cur.at(close);
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '}') {
      break;
    }
  }
  cur.pos = std::min(close + 1, cur.size());
  if (close >= cur.size()) return false;
  // Entries `key: value`, apart at commas or line breaks outside quotes.
  std::optional<std::string> label;
  std::optional<Shape> shape;
  std::size_t start = open;
  quote = 0;
  for (std::size_t i = open; i <= close; ++i) {
    const char32_t c = i < close ? cur.at(i) : U',';
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c != ',' && c != '\n') continue;
    const std::u32string_view entry = trim(cur.slice(start, i));
    start = i + 1;
    if (entry.empty()) continue;
    const std::size_t colon = entry.find(U':');
    if (colon == std::u32string_view::npos) return false;
    const std::u32string_view key = trim(entry.substr(0, colon));
    std::u32string_view value = trim(entry.substr(colon + 1));
    if (key.empty()) return false;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    } else if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
      return false;
    }
    if (key == U"label") label = marked_label(to_utf8(value));
    if (key == U"shape") {
      const std::string named = to_utf8(value);
      shape = shape_named(named);
      if (!shape) {
        shape = Shape::Rect;
        unknown_shapes.push_back(fmt::format("{} ({})", printable(named, 40), chart.nodes[node].id));
      }
    }
  }
  if (label || shape) {
    if (!form) form.emplace(chart.nodes[node].label, chart.nodes[node].shape);
    if (label) form->first = std::move(*label);
    if (shape) form->second = *shape;
  }
  return true;
}

std::vector<std::size_t> Parser::group(Cursor& cur) {
  std::vector<std::size_t> nodes{node(cur)};
  while (true) {
    const std::size_t after = cur.pos;
    cur.skip_space();
    if (cur.peek() != '&' || !cur.has()) {
      cur.pos = after;
      return nodes;
    }
    ++cur.pos;
    cur.skip_space();
    nodes.push_back(node(cur));
  }
}

bool Parser::lined(Cursor& cur, Link& link, char32_t c) {
  auto run = [&] {
    std::size_t n = 0;
    while (cur.has() && cur.peek() == c) {
      ++cur.pos;
      ++n;
    }
    return n;
  };
  // The closing run of n line characters, with or without an end mark.
  auto finish = [&](std::size_t n) {
    if (cur.has()) {
      if (auto mark = end_mark(cur.peek())) {
        ++cur.pos;
        link.end = *mark;
        link.length = n > 2 ? n - 1 : 1;
        return;
      }
    }
    link.length = n > 3 ? n - 2 : 1;
  };
  const std::size_t n = run();
  if (n >= 2 && cur.has() && end_mark(cur.peek())) {
    finish(n);
    return true;
  }
  if (n == 2 && cur.has()) {
    const std::u32string doubled(2, c);
    auto close = cur.find(doubled, cur.past_quotes(cur.pos));
    if (!close) cur.fail(fmt::format("`{}` starts a link that is never finished", to_utf8(doubled)));
    link.label = marked_label(to_utf8(cur.slice(cur.pos, *close)));
    cur.pos = *close;
    finish(run());
    return true;
  }
  if (n >= 3) {
    finish(n);
    return true;
  }
  return false;
}

Link Parser::link(Cursor& cur) {
  const std::size_t start = cur.pos;
  // The rest of the statement is quoted only on failure: converting it at
  // every link would make a long chain quadratic.
  auto bad = [&]() -> Link {
    cur.pos = start;
    cur.fail(fmt::format("expected an arrow or the end of the statement at `{}`", cur.rest()));
  };
  // An edge id before the arrow (`A e1@--> B`) names the edge for styling;
  // it changes nothing in the drawing.
  if (id_char(cur.peek())) {
    const std::size_t before = cur.pos;
    const std::u32string_view name = cur.id();
    if (cur.peek() == '@' && cur.has(1) && cur.peek(1) != '{') {
      ++cur.pos;
      edge_ids_.emplace(to_utf8(name));
    } else {
      cur.pos = before;
    }
  }
  Link link;
  if (cur.peek() == '<') {
    link.start = Head::Arrow;
    ++cur.pos;
  } else if ((cur.peek() == 'o' || cur.peek() == 'x') && cur.has(1) && (cur.peek(1) == '-' || cur.peek(1) == '=')) {
    link.start = cur.peek() == 'o' ? Head::Circle : Head::Cross;
    ++cur.pos;
  }
  if (!cur.has()) return bad();
  const char32_t c = cur.peek();
  if (c == '-' && cur.peek(1) == '.' && cur.has(1)) {
    link.stroke = Stroke::Dotted;
    ++cur.pos;
    std::size_t dots = 0;
    while (cur.has() && cur.peek() == '.') {
      ++cur.pos;
      ++dots;
    }
    if (!cur.has()) cur.fail("`-.` starts a link that is never finished");
    if (cur.peek() == '-') {
      ++cur.pos;
      link.length = dots;
    } else {
      const std::size_t text_start = cur.pos;
      auto close = cur.find(U".-", cur.past_quotes(text_start));
      if (!close) cur.fail("`-.` starts a link that is never finished");
      link.label = marked_label(to_utf8(cur.slice(text_start, *close)));
      cur.pos = *close + 2;
      link.length = 1;
    }
    if (cur.has()) {
      if (auto mark = end_mark(cur.peek())) {
        ++cur.pos;
        link.end = *mark;
      }
    }
  } else if (c == '-' || c == '=') {
    link.stroke = c == '=' ? Stroke::Thick : Stroke::Solid;
    if (!lined(cur, link, c)) return bad();
  } else if (c == '~' && cur.peek(1) == '~' && cur.peek(2) == '~' && cur.has(2)) {
    while (cur.has() && cur.peek() == '~') ++cur.pos;
    link.stroke = Stroke::Invisible;
    link.start = Head::None;
    link.end = Head::None;
    link.length = 1;
  } else {
    return bad();
  }
  // A pipe label replaces a text label.
  const std::size_t after = cur.pos;
  cur.skip_space();
  if (cur.has() && cur.peek() == '|') {
    auto close = cur.find(U"|", cur.past_quotes(cur.pos + 1));
    if (!close) cur.fail("`|` starts a link label that is never closed");
    link.label = marked_label(to_utf8(cur.slice(cur.pos + 1, *close)));
    cur.pos = *close + 1;
  } else {
    cur.pos = after;
  }
  return link;
}

void Parser::statement(std::u32string_view text, const Lines& line) {
  std::u32string_view first = text.substr(0, std::min(text.size(), [&] {
    std::size_t i = 0;
    while (i < text.size() && !space(text[i])) ++i;
    return i;
  }()));
  if (first == U"end") {
    if (!open.empty()) open.pop_back();
    return;
  }
  static const std::u32string_view SKIPPED[] = {U"class",     U"style",     U"click",
                                                U"classDef", U"linkStyle", U"direction", U"accTitle"};
  for (auto word : SKIPPED) {
    if (first == word) return;
  }
  if (starts_with(first, 0, U"accTitle:")) return;
  if (starts_with(first, 0, U"accDescr")) {
    // `accDescr { ... }` over several lines: skipped up to its `}`.
    const std::u32string_view rest = trim(text.substr(8));
    if (!rest.empty() && rest.front() == '{' && rest.find(U'}') == std::u32string_view::npos) description_open = true;
    return;
  }
  if (first == U"subgraph") {
    // `subgraph id`, `subgraph id [title]` (or `["title"]`), or a title
    // alone (`subgraph "A title"`, `subgraph A title`).
    const std::u32string_view rest = trim(text.substr(8));
    Cursor cur(rest, line);
    const std::u32string_view id = cur.id();
    cur.skip_space();
    std::string title;
    if (!id.empty() && (cur.at_end() || cur.peek() == '[')) {
      subgraph_ids.emplace(to_utf8(id));
      std::u32string_view bracket = trim(rest.substr(cur.pos));
      if (bracket.size() >= 2 && bracket.front() == '[' && bracket.back() == ']') {
        title = marked_label(to_utf8(bracket.substr(1, bracket.size() - 2)));
      } else {
        title = to_utf8(id);
      }
    } else {
      title = marked_label(to_utf8(rest));
    }
    open.push_back(subgraphs.size());
    subgraphs.push_back({std::move(title), {}, {}});
    return;
  }
  Cursor cur(text, line);
  {
    // The data of an edge (`e1@{ animate: true }`) does not change the drawing.
    const std::u32string_view id = cur.id();
    if (cur.looking_at(U"@{") && edge_ids_.count(to_utf8(id)) != 0) return;
    cur.pos = 0;
  }
  std::vector<std::size_t> left = group(cur);
  while (true) {
    cur.skip_space();
    if (cur.at_end()) return;
    Link l = link(cur);
    cur.skip_space();
    if (cur.at_end()) cur.fail("an arrow needs a node after it");
    std::vector<std::size_t> right = group(cur);
    for (std::size_t s : left) {
      for (std::size_t t : right) {
        if (chart.edges.size() >= MAX_EDGES) {
          throw Failure{ParseError::too_large(fmt::format("more than {} edges", MAX_EDGES))};
        }
        Edge e;
        e.label = l.label;
        e.source = s;
        e.target = t;
        e.stroke = l.stroke;
        e.start = l.start;
        e.end = l.end;
        e.min_length = std::min(l.length, MAX_LINK_LENGTH);
        chart.edges.push_back(std::move(e));
      }
    }
    left = std::move(right);
  }
}

// Whether a scan stands inside double quotes, and how deep in brackets
// outside them (never below 0).
struct Nesting {
  bool quoted = false;
  std::size_t depth = 0;

  void step(char32_t c) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
        --depth;
      }
    }
  }
};

// Where the character reference ("#quot;", "#9829;") that starts at `at`
// ends with its ";", or npos: a "#", one or more ASCII letters, digits or
// "_", then ";", as Mermaid reads one before it splits statements.
std::size_t reference_end(std::u32string_view line, std::size_t at) {
  if (line[at] != '#') return std::u32string_view::npos;
  std::size_t j = at + 1;
  while (j < line.size() && ((line[j] >= 'a' && line[j] <= 'z') || (line[j] >= 'A' && line[j] <= 'Z') ||
                             (line[j] >= '0' && line[j] <= '9') || line[j] == '_')) {
    ++j;
  }
  return j > at + 1 && j < line.size() && line[j] == ';' ? j : std::u32string_view::npos;
}

// Splits a statement line at ";" outside quotes and at bracket depth 0; the
// ";" of a character reference ends no statement, so an edge label or an
// asymmetric node may hold one.
std::vector<std::u32string_view> statements_of(std::u32string_view line) {
  std::vector<std::u32string_view> out;
  Nesting nesting;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && !nesting.quoted) {
      const std::size_t end = reference_end(line, i);
      if (end != std::u32string_view::npos) {
        i = end;
        continue;
      }
    }
    if (i == line.size() || (line[i] == ';' && !nesting.quoted && nesting.depth == 0)) {
      auto piece = trim(line.substr(start, i - start));
      if (!piece.empty()) out.push_back(piece);
      start = i + 1;
      continue;
    }
    nesting.step(line[i]);
  }
  return out;
}

// The last line of a statement that continues past the end of line `i`
// (see parse), or `next_odd.size() - 1` when it ends there.
// Whether a statement line begins with a link: it continues the statement of
// the line before it (`a["Start"]` on one line, `--> b["End"]` on the next).
bool starts_with_link(std::u32string_view line) {
  if (line == U"---") return false;
  for (std::u32string_view start : {U"--", U"==", U"-.", U"~~~", U"<-", U"<=", U"<~"})
    if (starts_with(line, 0, start)) return true;
  return false;
}

std::size_t joined_until(std::u32string_view line, std::size_t i, const std::vector<std::size_t>& next_odd,
                         const std::vector<std::size_t>& next_brace) {
  const std::size_t none = next_odd.size() - 1;
  Nesting nesting;
  for (char32_t c : line) nesting.step(c);
  if (nesting.quoted && nesting.depth > 0) return next_odd[i];
  // A `click` line's quoted tooltip may run over several lines too.
  if (nesting.quoted && starts_with(line, 0, U"click") && (line.size() == 5 || space(line[5]))) return next_odd[i];
  const std::size_t data = line.rfind(U"@{");
  if (!nesting.quoted && data != std::u32string_view::npos && line.find(U'}', data) == std::u32string_view::npos) {
    return next_brace[i];
  }
  return none;
}

struct OtherType {
  std::u32string_view word;
  std::string_view name;
};

const OtherType OTHER_TYPES[] = {
    {U"sequenceDiagram", "sequence"},   {U"classDiagram", "class"},       {U"classDiagram-v2", "class"},
    {U"stateDiagram", "state"},         {U"stateDiagram-v2", "state"},    {U"erDiagram", "entity relationship"},
    {U"gantt", "Gantt"},                {U"pie", "pie chart"},            {U"journey", "user journey"},
    {U"gitGraph", "Git graph"},         {U"mindmap", "mind map"},         {U"timeline", "timeline"},
    {U"quadrantChart", "quadrant chart"}, {U"requirementDiagram", "requirement"}, {U"C4Context", "C4"},
    {U"C4Container", "C4"},             {U"C4Component", "C4"},           {U"C4Dynamic", "C4"},
    {U"C4Deployment", "C4"},            {U"sankey-beta", "Sankey"},       {U"xychart-beta", "XY chart"},
    {U"block-beta", "block"},           {U"packet-beta", "packet"},       {U"architecture-beta", "architecture"},
    {U"kanban", "Kanban"},              {U"radar-beta", "radar"},         {U"treemap-beta", "treemap"},
    {U"zenuml", "ZenUML"},
    // The bare words of current versions.
    {U"xychart", "XY chart"},           {U"block", "block"},              {U"sankey", "Sankey"},
    {U"packet", "packet"},              {U"treemap", "treemap"},          {U"architecture", "architecture"},
    {U"radar", "radar"},                {U"venn-beta", "Venn"},           {U"wardley-beta", "Wardley map"},
    {U"ishikawa-beta", "Ishikawa"},     {U"treeView-beta", "tree view"},  {U"eventmodeling", "event modeling"},
    {U"info", "info"},
};

}  // namespace

std::string ParseError::display() const {
  switch (kind_) {
    case Kind::Empty: return "the diagram is empty";
    case Kind::Unsupported: return fmt::format("{} diagrams are not drawn as text", detail_);
    case Kind::TooLarge: return fmt::format("the diagram is too large: {}", detail_);
    case Kind::Syntax: break;
  }
  return fmt::format("line {}: {}", line_, detail_);
}

std::string printable(std::string_view text, std::size_t max) {
  std::string out;
  std::size_t count = 0;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    i += n;
    if (control(c)) continue;
    if (count == max) {
      out += "…";
      return out;
    }
    vorn::utf8::append(out, c);
    ++count;
  }
  return out;
}

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The HTML tags a label may carry: dropped with their text kept.
bool known_tag(std::string_view name) {
  static const std::string_view TAGS[] = {"a",  "abbr", "b",    "big",  "center", "code", "del",  "div", "em",
                                          "font", "h1", "h2",   "h3",   "h4",     "h5",   "h6",   "hr",  "i",
                                          "img", "ins", "kbd",  "li",   "mark",   "ol",   "p",    "q",   "s",
                                          "small", "span", "strike", "strong", "sub", "sup", "tt", "u", "ul"};
  for (std::string_view tag : TAGS) {
    if (vorn::utf8::equals_ascii_lower(name, tag)) return true;
  }
  return false;
}

// At text[i] == '<': the length of a `<br>` form (`<br>`, `<br/>`, `<BR />`),
// or 0.
std::size_t line_break_tag(std::string_view text, std::size_t i) {
  if (i + 3 > text.size() || !vorn::utf8::equals_ascii_lower(text.substr(i + 1, 2), "br")) return 0;
  std::size_t j = i + 3;
  while (j < text.size() && text[j] == ' ') ++j;
  if (j < text.size() && text[j] == '/') ++j;
  return j < text.size() && text[j] == '>' ? j + 1 - i : 0;
}

// At text[i] == '<': a known tag's length and the text it stands for (an
// image's `alt`), or nothing.
std::optional<std::pair<std::size_t, std::string>> html_tag(std::string_view text, std::size_t i) {
  std::size_t j = i + 1;
  if (j < text.size() && text[j] == '/') ++j;
  const std::size_t name_start = j;
  while (j < text.size() && (ascii_letter(text[j]) || (j > name_start && text[j] >= '0' && text[j] <= '9'))) ++j;
  const std::string_view name = text.substr(name_start, j - name_start);
  if (name.empty() || !known_tag(name)) return std::nullopt;
  if (j < text.size() && text[j] != '>' && text[j] != ' ' && text[j] != '/') return std::nullopt;
  // The tag ends at the first ">" before any other "<" (so that the scan
  // from each "<" stops at the next one, and a label is read in linear time).
  const std::size_t close = text.find_first_of("<>", j);
  if (close == std::string_view::npos || text[close] != '>') return std::nullopt;
  std::string kept;
  if (vorn::utf8::equals_ascii_lower(name, "img")) {
    const std::string_view attrs = text.substr(j, close - j);
    for (std::size_t at = attrs.find("alt="); at != std::string_view::npos; at = attrs.find("alt=", at + 1)) {
      if (at > 0 && attrs[at - 1] != ' ') continue;
      const std::size_t v = at + 4;
      if (v < attrs.size() && (attrs[v] == '"' || attrs[v] == '\'')) {
        const std::size_t end = attrs.find(attrs[v], v + 1);
        if (end != std::string_view::npos) kept = std::string(attrs.substr(v + 1, end - v - 1));
      }
      break;
    }
  }
  return std::make_pair(close + 1 - i, std::move(kept));
}

// A Markdown string's text: `**bold**`, `__bold__`, `*italic*` and
// `_italic_` lose their markers, and `emphasis` (when given) gets the
// emphasis of each visible character (graph::Node::emphasis: empty when
// none has any); a marker with no partner on its line stays.
std::string without_emphasis(std::string_view text, std::vector<std::uint8_t>* emphasis) {
  std::string out;
  std::vector<std::uint8_t> flags;
  bool any = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(start, nl - start));
    // The emphasis of each byte of the line.
    std::vector<std::uint8_t> style(line.size(), 0);
    for (std::string_view marker : {"**", "__", "*", "_"}) {
      const std::uint8_t adds = marker.size() == 2 ? vorn_diagram::graph::BOLD : vorn_diagram::graph::ITALIC;
      std::string next;
      std::vector<std::uint8_t> next_style;
      auto keep = [&](std::size_t from, std::size_t to, std::uint8_t more) {
        next.append(line, from, to - from);
        for (std::size_t k = from; k < to; ++k) next_style.push_back(style[k] | more);
      };
      std::size_t i = 0;
      while (i < line.size()) {
        const std::size_t open = line.find(marker, i);
        if (open == std::string::npos) break;
        const std::size_t close = line.find(marker, open + marker.size());
        // An intraword underscore (snake_case) is not emphasis.
        const bool inner = marker[0] == '_' && open > 0 && ascii_letter(line[open - 1]);
        if (close == std::string::npos || close == open + marker.size() || inner) {
          keep(i, open + marker.size(), 0);
          i = open + marker.size();
          continue;
        }
        keep(i, open, 0);
        keep(open + marker.size(), close, adds);
        i = close + marker.size();
      }
      keep(std::min(i, line.size()), line.size(), 0);
      line = std::move(next);
      style = std::move(next_style);
    }
    if (start > 0) out.push_back('\n');
    char32_t c;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t at = i;
      i += vorn::utf8::decode(line, i, c);
      if (c == ' ' || c == '\t' || c == '\n') continue;
      flags.push_back(style[at]);
      any = any || style[at] != 0;
    }
    out += line;
    start = nl + 1;
  }
  if (emphasis) {
    if (any) {
      *emphasis = std::move(flags);
    } else {
      emphasis->clear();
    }
  }
  return out;
}

// Removes the icon-font names of a label (`fa:fa-car`, `fab:fa-github`)
// and one space after each; appends their names to `icons`.
void drop_icons(std::string& label, std::vector<std::string>& icons) {
  if (label.find(":fa-") == std::string::npos) return;
  std::string out;
  std::size_t i = 0;
  while (i < label.size()) {
    const std::size_t at = label.find(":fa-", i);
    if (at == std::string::npos) break;
    std::size_t start = at;
    while (start > i && ascii_letter(label[start - 1])) --start;
    const std::string_view prefix = std::string_view(label).substr(start, at - start);
    const bool word_start = start == 0 || !ascii_letter(label[start - 1]);
    std::size_t end = at + 4;
    while (end < label.size() && (ascii_letter(label[end]) || label[end] == '-' || (label[end] >= '0' && label[end] <= '9'))) ++end;
    if (!word_start || !(prefix == "fa" || prefix == "fab" || prefix == "fas" || prefix == "far" || prefix == "fal" ||
                         prefix == "fak") || end == at + 4) {
      out.append(label, i, at + 4 - i);
      i = at + 4;
      continue;
    }
    out.append(label, i, start - i);
    icons.push_back(label.substr(start, end - start));
    if (end < label.size() && label[end] == ' ') ++end;
    i = end;
  }
  out.append(label, std::min(i, label.size()));
  label = vorn::utf8::trim_unicode_space(out);
}

// Marks a cleaned Markdown string, whose markers are read once its label is
// final (after its icons are dropped); a control never stays in a cleaned
// label, so the mark is unambiguous.
constexpr char MARKDOWN_MARK = '\x01';

// The label without its Markdown mark and markers, `emphasis` set; a label
// without the mark is left as it is (and `emphasis` empty).
void finish_markdown(std::string& label, std::vector<std::uint8_t>* emphasis, std::vector<std::string>* icons) {
  const bool markdown = !label.empty() && label.front() == MARKDOWN_MARK;
  if (markdown) label.erase(0, 1);
  if (icons) drop_icons(label, *icons);
  if (markdown) {
    label = without_emphasis(label, emphasis);
  } else if (emphasis) {
    emphasis->clear();
  }
}

// A label as drawn (clean_label), a Markdown string's markers kept behind
// MARKDOWN_MARK for finish_markdown.
std::string marked_label(std::string_view input) {
  std::u32string s = vorn::utf8::decode_all(input);
  std::u32string_view v = trim(s);
  bool markdown = false;
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    v = v.substr(1, v.size() - 2);
    if (v.size() >= 2 && v.front() == '`' && v.back() == '`') {
      v = v.substr(1, v.size() - 2);
      markdown = true;
    }
  }
  // A Markdown string's markers are read when its label is final.
  const std::string text = to_utf8(v);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '#') {
      const std::size_t semi = text.find(';', i + 1);
      if (semi != std::string::npos && semi - i <= 9 && semi - i >= 2) {
        const std::string_view name = std::string_view(text).substr(i + 1, semi - i - 1);
        std::optional<std::string> replaced;
        if (name == "lt") replaced = "<";
        if (name == "gt") replaced = ">";
        if (name == "amp") replaced = "&";
        if (name == "quot") replaced = "\"";
        if (name == "nbsp") replaced = " ";
        if (!replaced) {
          std::string_view digits = name;
          if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
          bool all = !digits.empty();
          for (char d : digits) all = all && d >= '0' && d <= '9';
          if (all) {
            std::uint32_t code = 0;
            for (char d : digits) code = code * 10 + static_cast<std::uint32_t>(d - '0');
            if (code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
              replaced.emplace();
              vorn::utf8::append(*replaced, static_cast<char32_t>(code));
            }
          }
        }
        if (replaced) {
          out += *replaced;
          i = semi + 1;
          continue;
        }
      }
      out.push_back('#');
      ++i;
      continue;
    }
    if (c == '<') {
      if (const std::size_t n = line_break_tag(text, i)) {
        out.push_back('\n');
        i += n;
        continue;
      }
      if (auto tag = html_tag(text, i)) {
        out += tag->second;
        i += tag->first;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  std::string result;
  bool first = true;
  for (std::string_view line : split_lines(std::string_view(out))) {
    std::string cleaned;
    char32_t ch;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t n = vorn::utf8::decode(line, i, ch);
      if (ch == '\t') {
        cleaned.push_back(' ');
      } else if (!control(ch)) {
        cleaned.append(line.substr(i, n));
      }
      i += n;
    }
    if (!first) result.push_back('\n');
    result += vorn::utf8::trim_unicode_space(cleaned);
    first = false;
  }
  if (markdown) result.insert(result.begin(), MARKDOWN_MARK);
  return result;
}

}  // namespace

std::string clean_label(std::string_view input) {
  std::string label = marked_label(input);
  finish_markdown(label, nullptr, nullptr);
  return label;
}

vorn::Result<Flowchart, ParseError> parse(std::string_view source) {
  if (source.size() > MAX_SOURCE) {
    return vorn::err(ParseError::too_large(fmt::format("{} bytes, more than {}", source.size(), MAX_SOURCE)));
  }
  try {
    Parser parser;
    const std::u32string all = vorn::utf8::decode_all(source);
    const auto lines = split_lines(std::u32string_view(all));
    // A directive (`%%{ ... }%%`) may run over several lines: the lines up to
    // the one holding its "}%%" are comment, and that one is read from after
    // the "}%%". `skip_to[i]` is where line i is read from (its length when
    // it is all comment).
    std::vector<std::size_t> skip_to(lines.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::u32string_view line = lines[i];
      const std::size_t open = line.find(U"%%{");
      if (open == std::u32string_view::npos || line.find(U"}%%", open + 3) != std::u32string_view::npos) continue;
      std::size_t k = i + 1;
      for (; k < lines.size() && lines[k].find(U"}%%") == std::u32string_view::npos; ++k) skip_to[k] = lines[k].size();
      if (k < lines.size()) skip_to[k] = lines[k].find(U"}%%") + 3;
      i = k;
    }
    auto uncommented = [&](std::size_t i) {
      std::u32string_view line = lines[i].substr(skip_to[i]);
      if (const std::size_t c = line.find(U"%%"); c != std::u32string_view::npos) line = line.substr(0, c);
      return trim(line);
    };
    // For each line, the next line after it that holds an odd number of
    // double quotes (the one that closes a quoted label left open), and the
    // next one holding a "}" (the one that closes a block left open); both
    // found in one pass, so that joining lines stays linear.
    const std::size_t none = lines.size();
    std::vector<std::size_t> next_odd(lines.size() + 1, none), next_brace(lines.size() + 1, none);
    for (std::size_t i = lines.size(); i-- > 1;) {
      const std::u32string_view line = uncommented(i);
      next_odd[i - 1] = std::count(line.begin(), line.end(), U'"') % 2 == 1 ? i : next_odd[i];
      next_brace[i - 1] = line.find(U'}') != std::u32string_view::npos ? i : next_brace[i];
    }
    bool header = false, front_matter = false;
    std::u32string joined;
    Lines where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t number = i + 1;
      std::u32string_view line = uncommented(i);
      if (parser.description_open) {
        if (line.find(U'}') != std::u32string_view::npos) parser.description_open = false;
        continue;
      }
      if (!header) {
        if (line.empty()) continue;
        if (line == U"---") {
          front_matter = !front_matter;
          continue;
        }
        if (front_matter) {
          // The front matter's `title:`, drawn above the diagram.
          if (starts_with(line, 0, U"title:")) {
            std::u32string_view value = trim(line.substr(6));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
              value = value.substr(1, value.size() - 2);
            }
            if (!value.empty()) parser.chart.title = printable(to_utf8(value), 200);
          }
          continue;
        }
        header = true;
        std::size_t end = 0;
        while (end < line.size() && !space(line[end]) && line[end] != ';') ++end;
        const std::u32string_view word = line.substr(0, end);
        if (word != U"graph" && word != U"flowchart" && word != U"flowchart-elk") {
          // A type word may be followed by a colon (`gitGraph:`).
          const std::u32string_view bare = !word.empty() && word.back() == ':' ? word.substr(0, word.size() - 1) : word;
          for (const auto& other : OTHER_TYPES) {
            if (bare == other.word) return vorn::err(ParseError::unsupported(std::string(other.name)));
          }
          return vorn::err(ParseError::syntax(
              fmt::format("expected `graph` or `flowchart`, found `{}`", printable(to_utf8(word), 40)), number));
        }
        std::u32string_view rest = line.substr(end);
        while (!rest.empty() && space(rest.front())) rest.remove_prefix(1);
        std::size_t token_end = 0;
        while (token_end < rest.size() && !space(rest[token_end]) && rest[token_end] != ';') ++token_end;
        const std::u32string_view token = rest.substr(0, token_end);
        if (token.empty() || token == U"TD" || token == U"TB") {
          parser.chart.direction = Direction::TD;
        } else if (token == U"BT") {
          parser.chart.direction = Direction::BT;
        } else if (token == U"LR") {
          parser.chart.direction = Direction::LR;
        } else if (token == U"RL") {
          parser.chart.direction = Direction::RL;
        } else {
          return vorn::err(ParseError::syntax(
              fmt::format("unknown direction `{}`: use TD, TB, BT, LR or RL", printable(to_utf8(token), 20)),
              number));
        }
        line = rest.substr(token_end);
      }
      if (line.empty()) continue;
      where.first = number;
      where.starts.clear();
      // A quoted label left open inside its brackets, or a shape-data block
      // left open, continues on the following lines: they are joined, line
      // breaks kept, up to the line that closes it.
      if (const std::size_t last = joined_until(line, i, next_odd, next_brace); last != none) {
        joined.assign(line);
        for (std::size_t k = i + 1; k <= last; ++k) {
          joined.push_back(U'\n');
          where.starts.push_back(joined.size());
          joined.append(uncommented(k));
        }
        line = joined;
        i = last;
      }
      // Lines that begin with a link continue this statement.
      if (i + 1 < lines.size() && starts_with_link(uncommented(i + 1))) {
        if (line.data() != joined.data()) joined.assign(line);
        // Each continuation may itself leave a quoted label open; the quotes
        // and brackets are followed as the text grows, so joining stays
        // linear.
        Nesting nesting;
        for (char32_t c : joined) nesting.step(c);
        while (i + 1 < lines.size() && starts_with_link(uncommented(i + 1))) {
          const std::u32string_view more = uncommented(++i);
          joined.push_back(U' ');
          where.starts.push_back(joined.size());
          joined.append(more);
          for (char32_t c : more) nesting.step(c);
          if (nesting.quoted && nesting.depth > 0 && next_odd[i] != none) {
            for (std::size_t k = i + 1; k <= next_odd[i]; ++k) {
              const std::u32string_view next = uncommented(k);
              joined.push_back(U'\n');
              where.starts.push_back(joined.size());
              joined.append(next);
              for (char32_t c : next) nesting.step(c);
            }
            i = next_odd[i];
          }
        }
        line = joined;
      }
      where.origin = line.data();
      for (auto piece : statements_of(line)) parser.statement(piece, where);
    }
    if (!header) return vorn::err(ParseError::empty());
    Flowchart& chart = parser.chart;
    if (!parser.unreadable_data.empty()) {
      chart.notes.push_back(fmt::format("shape data (`@{{ … }}`) that cannot be read is left out: {}",
                                        fmt::join(parser.unreadable_data, ", ")));
    }
    // Framed where the drawing can; the others are named under it.
    for (auto& sub : parser.subgraphs) {
      finish_markdown(sub.title, nullptr, nullptr);
      chart.groups.push_back({sub.title, sub.title, std::move(sub.members)});
    }
    {
      std::vector<std::string> icons;
      for (Node& n : chart.nodes) finish_markdown(n.label, &n.emphasis, &icons);
      for (Edge& e : chart.edges) {
        if (e.label) finish_markdown(*e.label, &e.emphasis, &icons);
      }
      if (!icons.empty()) {
        chart.notes.push_back(fmt::format("icons are left out: {}", fmt::join(icons, ", ")));
      }
    }
    if (!parser.unknown_shapes.empty()) {
      chart.notes.push_back(
          fmt::format("unknown shapes are drawn as rectangles: {}", fmt::join(parser.unknown_shapes, ", ")));
    }
    if (!parser.subgraph_ids.empty()) {
      std::vector<bool> linked(chart.nodes.size(), false);
      for (const Edge& e : chart.edges) linked[e.source] = linked[e.target] = true;
      std::vector<std::string> ends;
      for (std::size_t n = 0; n < chart.nodes.size(); ++n) {
        if (linked[n] && parser.subgraph_ids.count(chart.nodes[n].id) != 0) ends.push_back(chart.nodes[n].id);
      }
      if (!ends.empty()) {
        chart.notes.push_back(
            fmt::format("edges to a subgraph end at a box of its name: {}", fmt::join(ends, ", ")));
      }
    }
    return std::move(chart);
  } catch (Failure& failure) {
    return vorn::err(std::move(failure.error));
  }
}

}  // namespace vorn_mermaid::flowchart
