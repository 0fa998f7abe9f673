#include "vorn_ext/rst/render.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <memory>
#include <unordered_map>

#include "vorn/align.h"
#include "vorn/box.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/panel.h"
#include "vorn/rule.h"
#include "vorn/style.h"
#include "vorn/syntax.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/parse_detail.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::rst::render {

using parse::Block;
using parse::Inline;
using vorn::Segment;
using vorn::Style;
using vorn::Text;

namespace {

std::string spaces_for_line_feeds(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// A marker, then a text wrapped within the rest of the width; every line
// after the first indented by the marker's width.
class Hanging final : public vorn::Renderable {
 public:
  Hanging(Text marker, Text body) : marker_(std::move(marker)), body_(std::move(body)) {}

  std::vector<Segment> vorn_render(const vorn::Console& console,
                                   const vorn::ConsoleOptions& options) const override {
    const std::size_t indent = marker_.cell_len();
    const std::size_t width = options.max_width;
    std::vector<Segment> out;
    if (indent == 0 || indent + 1 > width) {
      // No room beside the marker: the marker on its own, the text below.
      if (indent > 0) {
        for (Segment& s : console.render(vorn::TextRenderable(marker_), options)) out.push_back(std::move(s));
        out.push_back(Segment::line());
      }
      for (Segment& s : console.render(vorn::TextRenderable(body_), options)) out.push_back(std::move(s));
      return out;
    }
    const vorn::Lines lines = console.render_lines(vorn::TextRenderable(body_), options.update_width(width - indent), false);
    const vorn::Lines marker = console.render_lines(vorn::TextRenderable(marker_), options, false);
    const std::string pad(indent, ' ');
    for (std::size_t k = 0; k < std::max<std::size_t>(lines.size(), 1); ++k) {
      if (k > 0) out.push_back(Segment::line());
      if (k == 0 && !marker.empty()) {
        for (const Segment& s : marker[0]) out.push_back(s);
      } else {
        out.push_back(Segment(pad));
      }
      if (k < lines.size())
        for (const Segment& s : lines[k]) out.push_back(s);
    }
    return out;
  }

 private:
  Text marker_;
  Text body_;
};

// A renderable held by shared ownership where a panel wants a unique one.
class Shared final : public vorn::Renderable {
 public:
  explicit Shared(std::shared_ptr<const vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<Segment> vorn_render(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->vorn_render(c, o);
  }
  vorn::Measurement measure(const vorn::Console& c, const vorn::ConsoleOptions& o) const override {
    return inner_->measure(c, o);
  }

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
};

// A text centred in the width, padded.
std::unique_ptr<vorn::Renderable> centred(Text text) {
  vorn::AlignSpec spec;
  spec.align = vorn::HorizontalAlign::Center;
  return std::make_unique<Shared>(
      std::make_shared<vorn::Align>(std::make_shared<vorn::TextRenderable>(std::move(text)), spec));
}

// One thing drawn in turn: a text, a blank line, a field table or a
// renderable. A document holds an item per paragraph (a table one per cell),
// so an item keeps only where its text and its spans start in the visitor's
// shared stores; they run to where the next item's start. Text is only ever
// added to the last item.
struct Item {
  enum class Kind : std::uint8_t { Text, Blank, Fields, Renderable };
  std::size_t text = 0;     // start in Visitor::text
  std::size_t spans = 0;    // start in Visitor::spans
  std::uint32_t extra = 0;  // Fields: index in Visitor::fields; Renderable: in Visitor::renderables
  Kind kind = Kind::Text;
  bool newline = false;     // a line end follows the item
};

// A styled run of an item's text: its start in Visitor::text, its length
// and the number of its style in Visitor::styles.
struct SpanRef {
  std::size_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t style = 0;
  std::size_t end() const { return start + length; }
};

// (item index, start, end): a piece of text inside an Item::Text, measured
// from the start of the item's text.
struct Range {
  std::size_t item = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct StyleHash {
  std::size_t operator()(const vorn::StyleType& s) const noexcept { return s.hash(); }
};

constexpr std::string_view SUB_FROM = "1234567890abcdefghijklmnopqrstuvwxyz=+-*/\u00d7\u00f7";
constexpr std::string_view SUB_TO =
    "\u2081\u2082\u2083\u2084\u2085\u2086\u2087\u2088\u2089\u2080abcd\u2091fg\u2095\u1d62\u2c7c\u2096\u2097"
    "\u2098\u2099\u2092\u209aq\u1d63\u209b\u209c\u1d64\u1d65w\u2093yz\u208c\u208a\u208b*/\u00d7\u00f7";
constexpr std::string_view SUPER_FROM =
    "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=+-*/\u00d7\u00f7";
constexpr std::string_view SUPER_TO =
    "\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079\u2070\u1d43\u1d47\u1d9c\u1d48\u1d49\u1da0\u1d4d"
    "\u02b0\u2071\u02b2\u1d4f\u02e1\u1d50\u207f\u1d52\u1d56\u146b\u02b3\u02e2\u1d57\u1d58\u1d5b\u02b7\u02e3"
    "\u02b8\u1dbb\u1d2c\u1d2e\u1d9c\u1d30\u1d31\u1da0\u1d33\u1d34\u1d35\u1d36\u1d37\u1d38\u1d39\u1d3a\u1d3c"
    "\u1d3eQ\u1d3f\u02e2\u1d40\u1d41\u2c7d\u1d42\u02e3\u02b8\u1dbb\u207c\u207a\u207b*/\u00d7\u00f7";

std::u32string code_points(std::string_view text) {
  std::u32string out;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

struct Admonition {
  std::string_view name, label, fallback;
};
constexpr Admonition ADMONITIONS[] = {
    {"tip", "Tip: ", "bold green"},           {"note", "Note: ", "bold white"},
    {"hint", "Hint: ", "yellow"},             {"error", "ERROR: ", "bold red"},
    {"danger", "DANGER: ", "bold white on red"}, {"caution", "Caution: ", "red"},
    {"warning", "Warning: ", "bold yellow"},  {"attention", "Attention: ", "bold black on yellow"},
    {"important", "IMPORTANT: ", "bold blue"},
};

class Visitor {
 public:
  Visitor(const vorn::Console& console, const std::string& default_lexer)
      : console_(console), default_lexer_(default_lexer) {}

  // Grown in blocks, never copied whole, and released from the front as drawn.
  std::deque<Item> items;
  // The text of every item, one after another, and their spans likewise.
  std::string text;
  std::vector<SpanRef> spans;
  // Link spans given to an item once later items were made, drawn after
  // its own spans, by item index.
  std::unordered_map<std::size_t, std::vector<SpanRef>> late_spans;
  std::vector<vorn::StyleType> styles;
  std::vector<std::vector<std::pair<Text, Text>>> fields;
  std::vector<std::shared_ptr<const vorn::Renderable>> renderables;
  std::vector<std::string> footnotes;

  Style style(std::string_view name, std::string_view fallback) {
    const std::string key = "restructuredtext." + std::string(name);
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    Style s;
    if (auto r = console_.get_style(vorn::StyleType(key))) s = std::move(r).value();
    else if (auto f = console_.get_style(vorn::StyleType(std::string(fallback)))) s = std::move(f).value();
    cache_.emplace(key, s);
    return s;
  }

  void visit_blocks(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) visit(b);
  }

 private:
  // ---- Items ----

  Item* last_text() {
    if (items.empty() || items.back().kind != Item::Kind::Text) return nullptr;
    return &items.back();
  }
  // The last item's text, which runs to the end of the store, ends a line.
  bool ends_line(const Item& last) const { return text.size() > last.text && text.back() == '\n'; }
  Item& new_item(Item::Kind kind, bool newline, std::uint32_t extra = 0) {
    items.push_back(Item{text.size(), spans.size(), extra, kind, newline});
    return items.back();
  }
  // The item inline content continues: the last text item, unless it ended
  // its line.
  Item& open_text() {
    Item* last = last_text();
    // A text that ended its line is continued by a new item, which draws the
    // same and keeps every item to one paragraph.
    if (last != nullptr && !last->newline && !ends_line(*last)) return *last;
    return new_item(Item::Kind::Text, false);
  }
  // Text added to the last item, as Text::append adds it (the codes Text
  // drops are dropped).
  void append_text(std::string_view piece) {
    if (std::none_of(piece.begin(), piece.end(), [](char c) { return c == '\a' || c == '\b' || c == '\v' || c == '\f' || c == '\r'; })) {
      text.append(piece);
    } else {
      text += vorn::text::strip_control_codes(piece);
    }
  }
  std::uint32_t style_id(const vorn::StyleType& s) {
    if (const auto found = style_ids_.find(s); found != style_ids_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(styles.size());
    styles.push_back(s);
    style_ids_.emplace(s, id);
    return id;
  }
  // A span over [start, end) of the store, split where its length would not
  // fit in a SpanRef.
  static void add_span(std::vector<SpanRef>& to, std::size_t start, std::size_t end, std::uint32_t id) {
    constexpr std::size_t most = std::numeric_limits<std::uint32_t>::max();
    do {
      const std::size_t n = std::min(end - start, most);
      to.push_back(SpanRef{start, static_cast<std::uint32_t>(n), id});
      start += n;
    } while (start < end);
  }
  void push_text(const Text& line) {
    const Item& item = new_item(Item::Kind::Text, true);
    text.append(line.plain());
    for (const vorn::Span& span : line.spans())
      add_span(spans, item.text + span.start, item.text + span.end, style_id(span.style));
  }
  void push(std::shared_ptr<const vorn::Renderable> r) {
    new_item(Item::Kind::Renderable, true, static_cast<std::uint32_t>(renderables.size()));
    renderables.push_back(std::move(r));
  }
  void push_blank() { new_item(Item::Kind::Blank, true); }
  void push_hanging(Text marker, Text body) {
    push(std::make_shared<Hanging>(std::move(marker), std::move(body)));
  }

  static void append(Text& text, std::string_view piece, const Style& s) {
    if (s.is_null()) text.append(piece);
    else text.append(piece, vorn::StyleType(s));
  }

 public:
  // Trailing white space removed from the last item, spans cut to what is left.
  void rstrip_last() {
    const Item& item = items.back();
    Text kept(text.substr(item.text));
    kept.rstrip();
    text.resize(item.text);
    text += kept.plain();
    const std::size_t len = text.size();
    auto cut = [&](std::vector<SpanRef>& list, std::size_t from) {
      const auto gone = std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                                       [&](const SpanRef& span) { return span.start >= len; });
      list.erase(gone, list.end());
      for (auto it = list.begin() + static_cast<std::ptrdiff_t>(from); it != list.end(); ++it)
        if (it->end() > len) it->length = static_cast<std::uint32_t>(len - it->start);
    };
    cut(spans, item.spans);
    if (const auto late = late_spans.find(items.size() - 1); late != late_spans.end()) cut(late->second, 0);
  }

 private:
  Range inline_piece(std::string_view piece, const Style& s) {
    Item& item = open_text();
    const std::size_t start = text.size();
    append_text(piece);
    const std::size_t end = text.size();
    if (!s.is_null() && end > start) {
      const std::uint32_t id = style_id(vorn::StyleType(s));
      SpanRef* back = spans.size() > item.spans ? &spans.back() : nullptr;
      if (back != nullptr && back->end() == start && back->style == id &&
          end - start <= std::numeric_limits<std::uint32_t>::max() - back->length)
        back->length += static_cast<std::uint32_t>(end - start);
      else
        add_span(spans, start, end, id);
    }
    // open_text() gives the last item.
    return Range{items.size() - 1, start - item.text, end - item.text};
  }

  // ---- Panels ----

  std::shared_ptr<vorn::Panel> title_panel(const std::string& text) {
    auto panel = std::make_shared<vorn::Panel>(centred(Text(text)));
    panel->box = vorn::box::DOUBLE;
    panel->style = vorn::StyleType(style("title", "bold"));
    return panel;
  }

  void code_panel(std::string code, const std::string& lexer, std::optional<std::string> title) {
    auto panel = std::make_shared<vorn::Panel>(std::make_unique<vorn::syntax::Syntax>(std::move(code), lexer));
    panel->box = vorn::box::SQUARE;
    panel->border_style = vorn::StyleType(style("literal_block_border", "grey58"));
    if (title) panel->title_text = Text(*title);
    push(std::move(panel));
  }

  // ---- Blocks ----

  void visit(const Block& b) {
    using K = Block::Kind;
    switch (b.kind) {
      case K::Title:
        push(title_panel(b.text));
        break;
      case K::Paragraph:
        visit_inlines(b.content);
        if (Item* last = last_text(); last != nullptr && !last->newline) append_text("\n\n");
        break;
      case K::BulletList:
        visit_bullet_list(b.items(), 1);
        push_blank();
        break;
      case K::EnumeratedList:
        visit_enumerated_list(b.items());
        break;
      case K::DefinitionList:
        visit_definition_list(b.definitions());
        break;
      case K::FieldList:
        visit_field_list(b.fields());
        break;
      case K::OptionList:
        visit_option_list(b.options());
        break;
      case K::BlockQuote:
        visit_block_quote(b.children);
        break;
      case K::LiteralBlock: {
        if (last_text() != nullptr) {
          rstrip_last();
          append_text("\n");
        }
        const std::string lexer = b.language() ? *b.language() : default_lexer_;
        code_panel(b.text, lexer, lexer);
        break;
      }
      case K::DoctestBlock:
        code_panel(b.text, "pycon", std::nullopt);
        break;
      case K::Attribution:
        visit_inlines(b.content);
        break;
      case K::Substitution:
        // Shown where it is defined, as a paragraph of its own.
        visit_inlines(b.content);
        if (Item* last = last_text(); last != nullptr && !last->newline) append_text("\n\n");
        break;
      case K::LineBlock:
        for (const std::string& line : b.lines()) push_text(Text(line));
        push_blank();
        break;
      case K::Admonition:
        visit_admonition(b);
        break;
      case K::Transition: {
        auto rule = std::make_shared<vorn::Rule>(vorn::Rule::line());
        rule->style = vorn::StyleType(style("hr", "yellow"));
        push(std::move(rule));
        break;
      }
      case K::Image:
        visit_image(b);
        break;
      case K::Footnote:
        footnotes.push_back(b.astext());
        break;
      case K::Citation: {
        auto panel = std::make_shared<vorn::Panel>(std::make_unique<vorn::TextRenderable>(Text(b.astext())));
        panel->title_text = Text("citation");
        panel->border_style = vorn::StyleType(style("citation_border", "grey74"));
        push(std::move(panel));
        break;
      }
      case K::Math:
        if (Item* last = last_text(); last != nullptr && !last->newline && !ends_line(*last))
          append_text(b.text);
        else
          push_text(Text(b.text));
        break;
      case K::Sidebar:
        visit_sidebar(b);
        break;
      case K::Raw:
        visit_raw(b);
        break;
      case K::Target:
        visit_target(b.lines(), b.uri());
        break;
      case K::Container:
        visit_blocks(b.children);
        for (std::size_t k = 0; k < b.cell_count(); ++k) visit(parse::cell_paragraph(b.cell(k)));
        break;
    }
  }

  void visit_admonition(const Block& b) {
    std::string_view label = "Admonition: ";
    std::string_view fallback = "bold white";
    for (const Admonition& a : ADMONITIONS) {
      if (a.name == b.name()) {
        label = a.label;
        fallback = a.fallback;
      }
    }
    const Style s = style(b.name(), fallback);
    auto panel = std::make_shared<vorn::Panel>(
        std::make_unique<vorn::TextRenderable>(Text(spaces_for_line_feeds(parse::blocks_text(b.children)))));
    panel->title_text = Text(label);
    panel->style = vorn::StyleType(s);
    panel->border_style = vorn::StyleType(s);
    push(std::move(panel));
  }

  void visit_image(const Block& b) {
    std::optional<std::string> link;
    if (const std::size_t at = b.source().rfind(":target:"); at != std::string::npos) {
      // The option's value: the rest of its line.
      std::string_view rest = std::string_view(b.source()).substr(at + 8);
      rest = rest.substr(0, rest.find('\n'));
      link = std::string(parse::detail::trim(rest));
    }
    Style s = vorn::Style::parse_or_null("#6088ff");
    if (link && is_safe_link(*link)) s = s.update_link(*link);
    Text line("\U0001F306 ");
    append(line, b.alt() ? *b.alt() : std::string("Image"), s);
    push_text(line);
  }

  void visit_sidebar(const Block& b) {
    if (b.children.empty() && !b.subtitle()) return;
    auto panel = std::make_shared<vorn::Panel>(
        std::make_unique<vorn::TextRenderable>(Text(parse::blocks_text(b.children))));
    panel->expand = false;
    panel->title_text = Text(b.name());
    if (b.subtitle() && !b.subtitle()->empty()) panel->subtitle_text = Text(*b.subtitle());
    push(std::move(panel));
  }

  void visit_raw(const Block& b) {
    std::string format;
    for (const std::string_view word : words(b.name())) {
      if (!format.empty()) format += ' ';
      format += word;
    }
    format = lower_ascii(format);
    if (format == "html") {
      code_panel(strip_tags(b.text), default_lexer_, "raw stripped raw html");
      return;
    }
    code_panel(b.text, format, "raw " + format);
  }

  static std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
      const std::size_t start = i;
      while (i < s.size() && !(s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
      if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
  }
  static std::string lower_ascii(std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
  }

  // ---- Inline ----

  void visit_inlines(const std::vector<Inline>& nodes) {
    for (const Inline& n : nodes) visit_inline(n);
  }

  void visit_inline(const Inline& n) {
    using K = Inline::Kind;
    switch (n.kind) {
      case K::Text:
        inline_piece(spaces_for_line_feeds(n.text), style("text", "default on default not underline"));
        break;
      case K::Emphasis:
        inline_piece(spaces_for_line_feeds(n.text), style("emphasis", "italic"));
        break;
      case K::Strong:
        inline_piece(spaces_for_line_feeds(n.text), style("strong", "bold"));
        break;
      case K::Literal:
        inline_piece(spaces_for_line_feeds(n.text), style("inline_codeblock", "grey78 on grey7"));
        break;
      case K::Subscript:
        inline_piece(translate(n.text, Script::Sub), style("subscript", "none"));
        break;
      case K::Superscript:
        inline_piece(translate(n.text, Script::Super), style("superscript", "none"));
        break;
      case K::Reference:
        visit_reference(n.text, n.refuri(), n.refname());
        break;
      case K::CitationReference:
        inline_piece(spaces_for_line_feeds(n.text), style("citation_reference", "grey74"));
        break;
      case K::Target:
        break;
    }
  }

  void visit_reference(const std::string& text, const std::optional<std::string>& refuri,
                       const std::optional<std::string>& refname) {
    Style s = style("reference", "blue underline on default");
    if (refuri && is_safe_link(*refuri)) s = s.update_link(*refuri);
    const Range range = inline_piece(spaces_for_line_feeds(text), s);
    if (refuri && refname) {
      visit_target({*refname}, *refuri);
    } else if (refname) {
      pending_[*refname] = range;
    }
  }

  void visit_target(const std::vector<std::string>& names, const std::string& uri) {
    if (!is_safe_link(uri)) return;
    for (const std::string& name : names) {
      const auto found = pending_.find(name);
      if (found == pending_.end()) continue;
      const Range& r = found->second;
      if (r.item >= items.size() || items[r.item].kind != Item::Kind::Text || r.start >= r.end) continue;
      // The last item's spans are the last of the store, in order.
      std::vector<SpanRef>& to = r.item + 1 == items.size() ? spans : late_spans[r.item];
      const std::size_t base = items[r.item].text;
      add_span(to, base + r.start, base + r.end, style_id(vorn::StyleType(Style().update_link(uri))));
    }
  }

  // ---- Lists and quotes ----

  static std::string own_text(const std::vector<Block>& blocks) {
    std::vector<Block> own;
    for (const Block& b : blocks)
      if (b.kind != Block::Kind::BulletList) own.push_back(b);
    return spaces_for_line_feeds(parse::blocks_text(own));
  }

  void visit_bullet_list(const std::vector<std::vector<Block>>& entries, std::size_t level) {
    const Style marker = style("bullet_list_marker", "bold yellow");
    const Style body = style("bullet_list_text", "none");
    const std::string_view glyph = level == 1 ? " \u2022 " : level == 2 ? " \u2218 " : " \u25aa ";
    const std::string indent((level - 1) * 2, ' ');
    for (const std::vector<Block>& item : entries) {
      Text m;
      append(m, indent, Style());
      append(m, glyph, marker);
      Text t;
      append(t, own_text(item), body);
      push_hanging(std::move(m), std::move(t));
      for (const Block& b : item)
        if (b.kind == Block::Kind::BulletList) visit_bullet_list(b.items(), level + 1);
    }
  }

  void visit_enumerated_list(const std::vector<std::vector<Block>>& entries) {
    const Style marker = style("enumerated_list_marker", "bold yellow");
    const Style body = style("enumerated_text", "none");
    std::size_t number = 0;
    for (const std::vector<Block>& item : entries) {
      Text m;
      append(m, fmt::format(" {}", ++number), marker);
      m.append(" ");
      Text t;
      append(t, spaces_for_line_feeds(parse::blocks_text(item)), body);
      push_hanging(std::move(m), std::move(t));
    }
    push_blank();
  }

  void visit_definition_list(const std::vector<parse::DefinitionItem>& entries) {
    const Style term = style("term_style", "none");
    const Style classifier = style("classifier_style", "cyan");
    const Style definition = style("definitions_style", "none");
    for (const parse::DefinitionItem& item : entries) {
      Text line;
      std::string indent = "    ";
      if (!item.classifiers.empty()) {
        line.append("    ");
        append(line, item.term, term);
        for (const std::string& c : item.classifiers) {
          line.append(" : ");
          append(line, c, classifier);
        }
        indent = "      ";
      } else {
        append(line, item.term, term);
      }
      push_text(line);
      Text t;
      append(t, spaces_for_line_feeds(parse::blocks_text(item.definition)), definition);
      push_hanging(Text(indent), std::move(t));
      push_blank();
    }
  }

  void visit_field_list(const std::vector<parse::Field>& entries) {
    const Style name = style("field_name", "bold");
    const Style value = style("field_value", "none");
    if (items.empty() || items.back().kind != Item::Kind::Fields) {
      new_item(Item::Kind::Fields, true, static_cast<std::uint32_t>(fields.size()));
      fields.emplace_back();
    }
    for (const parse::Field& f : entries) {
      Text n, v;
      append(n, f.name, name);
      append(v, parse::blocks_text(f.body), value);
      fields[items.back().extra].emplace_back(std::move(n), std::move(v));
    }
  }

  void visit_option_list(const std::vector<parse::OptionItem>& entries) {
    const Style option = style("option_string", "none");
    const Style argument = style("option_argument", "none");
    const Style separator = style("option_child_text_separator", "none");
    const Style description = style("option_description", "none");
    for (const parse::OptionItem& item : entries) {
      Text line;
      for (const auto& [name, arg] : item.options) {
        append(line, name, option);
        if (arg) append(line, *arg, argument);
        if (item.options.size() > 1) append(line, ", ", separator);
      }
      push_text(line);
      if (!item.description.empty()) {
        Text t;
        append(t, parse::blocks_text(item.description), description);
        push_hanging(Text("    "), std::move(t));
      }
    }
  }

  void visit_block_quote(const std::vector<Block>& children) {
    if (children.empty()) return;
    const Style text = style("blockquote_text", "white");
    if (children.back().kind == Block::Kind::Attribution) {
      const Style bar = style("blockquote_attribution_marker", "bright_magenta");
      const Style attribution = style("blockquote_attribution_text", "grey89");
      std::vector<Block> quoted(children.begin(), children.end() - 1);
      Text m, t, a;
      append(m, "\u258c ", bar);
      append(t, parse::blocks_text(quoted), text);
      push_hanging(std::move(m), std::move(t));
      append(a, spaces_for_line_feeds(children.back().astext()), attribution);
      push_hanging(Text("  - "), std::move(a));
      push_blank();
      return;
    }
    for (const Block& child : children) {
      Text t;
      append(t, spaces_for_line_feeds(child.astext()), text);
      push_hanging(Text("    "), std::move(t));
      push_blank();
    }
  }

  const vorn::Console& console_;
  const std::string& default_lexer_;
  std::unordered_map<std::string, Range> pending_;
  std::unordered_map<vorn::StyleType, std::uint32_t, StyleHash> style_ids_;
  std::unordered_map<std::string, Style> cache_;
};

// Hands on all that is written but the last segment, which is held until
// more comes; finish() drops it when it is a line end (the document's last).
class HoldLast final : public vorn::SegmentSink {
 public:
  explicit HoldLast(vorn::SegmentSink& next) : next_(next) {}
  void write(std::span<Segment> segments) override {
    if (segments.empty()) return;
    release();
    if (segments.size() > 1) next_.write(segments.first(segments.size() - 1));
    held_ = std::move(segments.back());
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    // A line of runs ends in a run, never in a line end: nothing to hold.
    if (runs.empty()) {
      vorn::SegmentSink::write_runs(newline, text, runs, cells);
      return;
    }
    release();
    next_.write_runs(newline, text, runs, cells);
  }
  void finish() {
    if (held_ && held_->text != "\n") release();
    held_.reset();
  }

 private:
  void release() {
    if (!held_) return;
    next_.write(std::span<Segment>(&*held_, 1));
    held_.reset();
  }
  vorn::SegmentSink& next_;
  std::optional<Segment> held_;
};

// The items drawn in order, each handed to `out` as it is drawn; each item's
// renderable goes as soon as it is drawn, so the items and the output are
// never all held at once.
void render_items(const vorn::Console& console, const vorn::ConsoleOptions& options, Visitor& visitor,
                  vorn::SegmentSink& out) {
  auto draw = [&](const vorn::Renderable& r) {
    if (options.max_width != 0) r.vorn_render_stream(console, options, out);
  };
  std::deque<Item>& items = visitor.items;
  // The item drawn is always the first: it goes once drawn.
  for (std::size_t drawn = 0; !items.empty(); ++drawn, items.pop_front()) {
    const Item& item = items.front();
    const Item* next = items.size() > 1 ? &items[1] : nullptr;
    bool newline = true;
    switch (item.kind) {
      case Item::Kind::Text: {
        const std::size_t text_end = next != nullptr ? next->text : visitor.text.size();
        const std::size_t spans_end = next != nullptr ? next->spans : visitor.spans.size();
        const std::string_view plain = std::string_view(visitor.text).substr(item.text, text_end - item.text);
        // Text left open before a panel, table or rule still ends its line.
        const bool open = !item.newline && next != nullptr && next->kind != Item::Kind::Text && !plain.ends_with("\n");
        std::vector<vorn::Span> spans;
        auto add = [&](const SpanRef& span) {
          spans.push_back(vorn::Span{span.start - item.text, span.end() - item.text, visitor.styles[span.style]});
        };
        for (std::size_t k = item.spans; k < spans_end; ++k) add(visitor.spans[k]);
        if (const auto late = visitor.late_spans.find(drawn); late != visitor.late_spans.end()) {
          for (const SpanRef& span : late->second) add(span);
          visitor.late_spans.erase(late);
        }
        Text text{std::string(plain)};
        text.set_spans(std::move(spans));
        draw(vorn::TextRenderable(std::move(text)));
        newline = open || item.newline;
        break;
      }
      case Item::Kind::Blank:
        draw(vorn::TextRenderable(Text()));
        break;
      case Item::Kind::Fields: {
        vorn::Table table;
        table.show_lines = true;
        table.add_column_cell(vorn::Cell(Text("Field Name")), vorn::Justify::Left);
        table.add_column_cell(vorn::Cell(Text("Field Value")), vorn::Justify::Left);
        for (auto& [name, value] : visitor.fields[item.extra]) table.add_row_text({std::move(name), std::move(value)});
        std::vector<std::pair<Text, Text>>().swap(visitor.fields[item.extra]);
        // Borders need cells of their own: where the width is narrower than
        // them the table's lines are cut to it.
        if (options.max_width != 0) {
          vorn::LineCropper cropped(options.max_width, out);
          table.vorn_render_stream(console, options, cropped);
          cropped.finish();
        }
        break;
      }
      case Item::Kind::Renderable:
        draw(*visitor.renderables[item.extra]);
        visitor.renderables[item.extra].reset();
        break;
    }
    if (newline) {
      Segment line = Segment::line();
      out.write(std::span<Segment>(&line, 1));
    }
    if (drawn % 256 == 255) vorn::interrupt::poll();
  }
}

std::string neutralise(std::string_view source) {
  // Line ends first, so that no carriage return of a CR LF pair is shown.
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i];
  }
  if (!vorn_ext::sanitize::has_terminal_controls(text)) return text;
  return vorn_ext::sanitize::sanitize_terminal_controls(text);
}

}  // namespace

std::string translate(std::string_view text, Script script) {
  static const std::u32string sub_from = code_points(SUB_FROM), sub_to = code_points(SUB_TO),
                              super_from = code_points(SUPER_FROM), super_to = code_points(SUPER_TO);
  const std::u32string& from = script == Script::Sub ? sub_from : super_from;
  const std::u32string& to = script == Script::Sub ? sub_to : super_to;
  std::string out;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    const std::size_t at = from.find(c);
    vorn::utf8::append(out, at == std::u32string::npos ? c : to[at]);
  }
  return out;
}

bool is_safe_link(std::string_view uri) {
  char32_t c = 0;
  for (std::size_t i = 0; i < uri.size();) {
    i += vorn::utf8::decode(uri, i, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  std::size_t start = 0;
  while (start < uri.size() && uri[start] == ' ') ++start;
  std::string scheme;
  for (std::size_t i = start; i < uri.size() && uri[i] != ':'; ++i) {
    const char ch = uri[i];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '+' ||
          ch == '-' || ch == '.'))
      return true;  // no scheme: a relative reference
    scheme += (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
  }
  return scheme != "javascript" && scheme != "vbscript" && scheme != "data";
}

RestructuredText::RestructuredText(std::string_view source) : blocks_(parse::parse(neutralise(source))) {}

RestructuredText&& RestructuredText::default_lexer(std::string name) && {
  default_lexer_ = std::move(name);
  return std::move(*this);
}

std::vector<Segment> RestructuredText::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collected;
  vorn_render_stream(console, options, collected);
  return collected.take();
}

void RestructuredText::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                          vorn::SegmentSink& sink) const {
  Visitor visitor(console, default_lexer_);
  visitor.visit_blocks(blocks_);
  std::deque<Item>& items = visitor.items;
  // Trailing blank lines and white space go.
  while (!items.empty()) {
    Item& last = items.back();
    if (last.kind == Item::Kind::Blank) {
      items.pop_back();
      continue;
    }
    if (last.kind != Item::Kind::Text) break;
    visitor.rstrip_last();
    last.newline = true;
    if (visitor.text.size() > last.text) break;
    visitor.late_spans.erase(items.size() - 1);
    items.pop_back();
  }
  HoldLast out(sink);
  render_items(console, options, visitor, out);
  std::deque<Item>().swap(items);
  if (!visitor.footnotes.empty()) {
    vorn::Panel panel(centred(Text(parse::join(visitor.footnotes))));
    panel.box = vorn::box::SQUARE;
    panel.title_text = Text("Footer");
    if (auto s = console.get_style(vorn::StyleType("restructuredtext.footer"))) panel.style = vorn::StyleType(s.value());
    panel.border_style = vorn::StyleType(visitor.style("footer_border", "grey74"));
    if (options.max_width != 0) panel.vorn_render_stream(console, options, out);
    Segment line = Segment::line();
    out.write(std::span<Segment>(&line, 1));
  }
  out.finish();
}

}  // namespace vorn_ext::rst::render
