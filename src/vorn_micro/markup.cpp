/*
 * Finds asset tokens in a source, swaps the usable ones for private-use characters before
 * rendering, and swaps those for asset cells afterwards. The link between the two halves is an
 * index: a sentinel's distance from SENTINEL_FIRST is its position in `placeholders` or `items`,
 * so output must be finished with the same prepared object that produced its source. scan serves
 * both paths; the Markdown path also parses the source to learn where tokens count. Console output
 * is patched through splice, which moves the existing spans, while MarkdownView patches the
 * finished segments.
 */
#include "vorn_micro/markup.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/markdown/parser.h"
#include "vorn/utf8.h"
#include "vorn_micro/error.h"
#include "vorn_micro/registry.h"

namespace vorn_micro::markup {

namespace {

// The loop in scan may collect one byte more than this, which is how an overlong name is told from
// one that just fits.
constexpr std::size_t MAX_NAME_BYTES = 128;

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '/';
}

bool tag_opener(char c) { return (c >= 'a' && c <= 'z') || c == '#' || c == '/' || c == '@'; }

// The byte length of the character at text[i] (1 for a malformed byte).
std::size_t char_length(std::string_view text, std::size_t i) {
  char32_t c;
  return vorn::utf8::decode(text, i, c);
}

void append_sentinel(std::string& out, char32_t sentinel, std::size_t times) {
  for (std::size_t i = 0; i < times; ++i) vorn::utf8::append(out, sentinel);
}

struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Ranges are half-open, so touching is not overlapping: [3, 8) and [8, 12) are apart.
bool overlaps(const Range& range, std::size_t start, std::size_t end) {
  return !(range.end <= start || range.start >= end);
}

// The source ranges in which Markdown tokens are not recognised, and the
// ranges of text the renderer shows (a token must lie inside one of these).
struct MarkdownRanges {
  std::vector<Range> literal;
  std::vector<Range> shown;
};

// Runs the Markdown parser only for its event offsets into `source`. Open links and images are
// kept on a stack, because the part after a link's text (destination, title) has no event of its
// own and has to be worked out as what remains once the link closes.
MarkdownRanges markdown_ranges(std::string_view source) {
  using vorn::markdown::EventKind;
  using vorn::markdown::LinkType;
  using vorn::markdown::Tag;
  vorn::markdown::ParserOptions options;
  options.tables = true;
  const std::vector<vorn::markdown::Event> events = vorn::markdown::parse_events(source, options);
  MarkdownRanges ranges;
  struct Open {
    Range range;
    std::size_t text_end;
  };
  std::vector<Open> links;
  for (const auto& e : events) {
    const bool link_like = e.tag == Tag::Link || e.tag == Tag::Image;
    if (e.kind == EventKind::End && link_like && !links.empty()) {
      const Open top = links.back();
      links.pop_back();
      // For "[ab](x)", spanning 0 to 7, the text event ends at 3, so [3, 7) becomes literal.
      // Autolinks start with text_end at their end and add nothing here, being literal as a whole
      // already.
      if (top.text_end < top.range.end) ranges.literal.push_back({top.text_end, top.range.end});
      // An image nested in a link counts as link text up to its end; its own destination has just
      // been marked separately.
      if (!links.empty()) links.back().text_end = std::max(links.back().text_end, top.range.end);
      continue;
    }
    // Any event that ends inside the innermost open link pushes the end of its text forward.
    if (!links.empty() && e.end > e.start && e.end <= links.back().range.end &&
        e.end > links.back().range.start)
      links.back().text_end = std::max(links.back().text_end, e.end);
    switch (e.kind) {
      case EventKind::Start:
        if (e.tag == Tag::CodeBlock) {
          ranges.literal.push_back({e.start, e.end});
        } else if (link_like) {
          if (e.link_type == LinkType::Autolink || e.link_type == LinkType::Email) {
            ranges.literal.push_back({e.start, e.end});
            // Its End still closes an entry.
            links.push_back({{e.start, e.end}, e.end});
          } else {
            links.push_back({{e.start, e.end}, e.start + 1});
          }
        }
        break;
      case EventKind::Code:
        ranges.literal.push_back({e.start, e.end});
        break;
      case EventKind::Text:
      case EventKind::Html:
      case EventKind::InlineHtml:
        if (e.end > e.start) {
          // Text events that touch are joined, since the parser may split one run of text and a
          // token must fit inside a single range. `shown` is not sorted later, so this relies on
          // events arriving in source order.
          if (!ranges.shown.empty() && ranges.shown.back().end >= e.start)
            ranges.shown.back().end = std::max(ranges.shown.back().end, e.end);
          else
            ranges.shown.push_back({e.start, e.end});
        }
        break;
      default:
        break;
    }
  }
  // Link tails are added when the link closes, after literal ranges nested in it, so the list is
  // not yet in order of start.
  std::sort(ranges.literal.begin(), ranges.literal.end(),
            [](const Range& a, const Range& b) { return a.start < b.start; });
  // Merge, so that a walk in source order can test overlap against a prefix max.
  std::vector<Range> merged;
  for (const Range& r : ranges.literal) {
    if (!merged.empty() && r.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  ranges.literal = std::move(merged);
  return ranges;
}

// Walks sorted, merged ranges alongside tokens in source order.
class RangeCursor {
 public:
  // Keeps a reference: the vector has to outlive the cursor and stay unchanged.
  explicit RangeCursor(const std::vector<Range>& ranges) : ranges_(ranges) {}
  // Whether [start, end) overlaps some range; calls come with rising start.
  bool overlaps_any(std::size_t start, std::size_t end) {
    while (next_ < ranges_.size() && ranges_[next_].end <= start) ++next_;
    return next_ < ranges_.size() && overlaps(ranges_[next_], start, end);
  }
  // Whether [start, end) lies inside one range; calls come with rising start.
  bool inside_one(std::size_t start, std::size_t end) {
    while (next_ < ranges_.size() && ranges_[next_].end <= start) ++next_;
    // A token that runs across a gap between two ranges is not inside either and gives false.
    return next_ < ranges_.size() && ranges_[next_].start <= start && end <= ranges_[next_].end;
  }

 private:
  const std::vector<Range>& ranges_;
  // Only moves forward, which makes the whole walk linear. A call with a smaller start than an
  // earlier one could miss ranges already passed.
  std::size_t next_ = 0;
};

Diagnostic malformed(std::size_t at) {
  return Diagnostic{std::string(PREFIX), Diagnostic::Kind::Malformed, {}, at};
}

}  // namespace

// One pass from left to right that tries, at each position, a markup tag, then the prefix, then a
// plain character. Offsets in the tokens are bytes of `text`, ascending and not overlapping, which
// the callers need for copying the stretches in between.
std::vector<Token> scan(std::string_view text, bool markup) {
  std::vector<Token> tokens;
  std::size_t c = 0;
  // Backslashes immediately before c (for markup escapes).
  std::size_t backslashes = 0;
  while (c < text.size()) {
    const char ch = text[c];
    // An even run of backslashes escapes only itself, so the bracket still opens a tag; after an
    // odd run it is literal text.
    if (markup && ch == '[' && backslashes % 2 == 0 && c + 1 < text.size() &&
        tag_opener(text[c + 1])) {
      // If another "[" comes first, or no bracket at all, this is not a tag and the "[" is read as
      // a plain character, so tokens after it are still found.
      const std::size_t close = text.find_first_of("[]", c + 1);
      if (close != std::string_view::npos && text[close] == ']') {
        c = close + 1;
        backslashes = 0;
        continue;
      }
    }
    if (ch == ':' && text.substr(c, PREFIX.size()) == PREFIX) {
      if (c > 0 && text[c - 1] == '\\') {
        tokens.push_back(Token{Token::Kind::Escaped, {}, c - 1, c + PREFIX.size()});
        // Only the prefix is consumed. The name after it is scanned as ordinary text.
        c += PREFIX.size();
        backslashes = 0;
        continue;
      }
      const std::size_t name_start = c + PREFIX.size();
      std::size_t name_end = name_start;
      while (name_end < text.size() && name_end - name_start <= MAX_NAME_BYTES &&
             is_name_byte(text[name_end]))
        ++name_end;
      const std::string_view name = text.substr(name_start, name_end - name_start);
      // Slashes may only separate non-empty parts: "a/b" passes, while "/a", "a/" and "a//b" do
      // not. The end test has to precede the read of text[name_end].
      bool ok = !name.empty() && name.size() <= MAX_NAME_BYTES && name_end < text.size() &&
                text[name_end] == ':' && name.front() != '/' && name.back() != '/' &&
                name.find("//") == std::string_view::npos;
      if (ok) {
        tokens.push_back(Token{Token::Kind::Asset, std::string(name), c, name_end + 1});
        // The closing colon belongs to this token and cannot open the next: ":micro:a:micro:b:"
        // gives one asset, then plain text.
        c = name_end + 1;
      } else {
        tokens.push_back(Token{Token::Kind::Malformed, {}, c, c + PREFIX.size()});
        // Resuming right behind the prefix lets a valid token follow at once: ":micro::micro:x:"
        // gives Malformed at 0 and asset x at 7.
        c += PREFIX.size();
      }
      backslashes = 0;
      continue;
    }
    backslashes = ch == '\\' ? backslashes + 1 : 0;
    c += char_length(text, c);
  }
  return tokens;
}

std::string Diagnostic::display() const {
  switch (kind) {
    case Kind::UnknownAsset:
      return fmt::format("unknown micro asset {} at byte {}", vorn_micro::quoted_form(name), at);
    case Kind::Malformed:
      return fmt::format("{} at byte {} is not a micro asset token (write :micro:name:)",
                         vorn_micro::quoted_form(text), at);
    case Kind::Reserved:
      return fmt::format(
          "{} at byte {} was left as written: the input holds reserved private-use characters",
          vorn_micro::quoted_form(text), at);
  }
  // Reached only if `kind` holds a value outside the enum.
  return {};
}

// Searching for the lead byte keeps decoding to the places where a sentinel could begin.
bool holds_sentinels(std::string_view text) {
  // Plane 16 starts with the lead byte F4 followed by 80..8F.
  for (std::size_t i = text.find('\xf4'); i != std::string_view::npos;
       i = text.find('\xf4', i + 1)) {
    char32_t c;
    // The byte may also be stray or start a cut-off sequence, so a full four-byte decode is
    // required before `c` is judged.
    if (vorn::utf8::decode(text, i, c) == 4 && render::is_sentinel(c)) return true;
  }
  return false;
}

PreparedMarkup PreparedMarkup::make(std::string_view text, const registry::MicroRegistry& registry,
                                    render::Preference preference) {
  PreparedMarkup out;
  out.preference = preference;
  // Decided once for the whole input: finish could not tell a sentinel written by the user from
  // one inserted here, so a single one blocks all replacements.
  const bool reserved = holds_sentinels(text);
  out.markup.reserve(text.size());
  // Everything in `text` before this offset is already dealt with in the output. Tokens that only
  // raise a diagnostic leave it alone and so get copied verbatim with the next stretch.
  std::size_t copied = 0;
  for (const Token& token : scan(text, true)) {
    switch (token.kind) {
      case Token::Kind::Escaped:
        out.markup.append(text.substr(copied, token.start - copied));
        copied = token.start + 1;  // the backslash is left out
        break;
      case Token::Kind::Malformed:
        out.diagnostics.push_back(malformed(token.start));
        break;
      case Token::Kind::Asset: {
        const std::string_view written = text.substr(token.start, token.end - token.start);
        SharedAsset asset = registry.resolve(token.name);
        if (!asset) {
          // Tested before the reserved case, so an unknown name is reported as unknown even in an
          // input that holds sentinels.
          out.diagnostics.push_back(Diagnostic{std::string(written), Diagnostic::Kind::UnknownAsset,
                                               token.name, token.start});
        } else if (reserved || out.placeholders.size() >= MAX_TOKENS) {
          out.diagnostics.push_back(
              Diagnostic{std::string(written), Diagnostic::Kind::Reserved, {}, token.start});
        } else {
          // Numbered by replaced tokens, not by all tokens: the third one replaced gets U+100002
          // and lands in placeholders[2].
          const char32_t sentinel =
              render::SENTINEL_FIRST + static_cast<char32_t>(out.placeholders.size());
          out.markup.append(text.substr(copied, token.start - copied));
          append_sentinel(out.markup, sentinel, 1);
          copied = token.end;
          out.placeholders.emplace_back(sentinel, std::move(asset));
        }
        break;
      }
    }
  }
  out.markup.append(text.substr(copied));
  return out;
}

// Works from what the renderer let through: a sentinel missing from the output yields no edit, and
// one that appears twice yields two. The forward search produces the edits in the ascending order
// that splice needs.
vorn::Text PreparedMarkup::finish(const vorn::Text& rendered) const {
  std::vector<Edit> edits;
  const std::string& plain = rendered.plain();
  for (std::size_t i = plain.find('\xf4'); i != std::string::npos; i = plain.find('\xf4', i + 1)) {
    char32_t c;
    if (vorn::utf8::decode(plain, i, c) != 4 || !render::is_sentinel(c)) continue;
    const std::size_t k = c - render::SENTINEL_FIRST;
    // Sentinels that this object did not hand out stay in the text.
    if (k >= placeholders.size() || placeholders[k].first != c) continue;
    const MicroAsset& asset = *placeholders[k].second;
    edits.push_back(
        Edit{i, i + 4, render::placeholder_with(asset, preference, render::MicroMeta::next(asset))});
    // Together with the i + 1 of the search this steps over the whole four-byte character.
    i += 3;
  }
  return splice(rendered, std::move(edits));
}

// Builds the new plain string first, noting where each edit lay before and after, then translates
// the span offsets through that table.
vorn::Text splice(const vorn::Text& text, std::vector<Edit> edits) {
  if (edits.empty()) return text;
  const std::string& plain = text.plain();
  struct Moved {
    std::size_t old_start, old_end, new_start, new_end;
  };
  std::vector<Moved> moved;
  moved.reserve(edits.size());
  std::string out;
  out.reserve(plain.size());
  std::size_t copied = 0;
  for (const Edit& edit : edits) {
    // Clamping to `copied` and the text length trims edits that overlap or run past the end, so
    // the copy lengths cannot wrap below zero.
    const std::size_t start = std::clamp(edit.start, copied, plain.size());
    const std::size_t end = std::clamp(edit.end, start, plain.size());
    out.append(plain, copied, start - copied);
    const std::size_t new_start = out.size();
    if (edit.replacement) out += edit.replacement->plain();
    // Removals get an entry too, which keeps moved[i] matched to edits[i] for the spans added
    // below.
    moved.push_back({start, end, new_start, out.size()});
    copied = end;
  }
  out.append(plain, copied, std::string::npos);

  // With old [2, 6) replaced by 3 bytes, offset 8 becomes 8 - 6 + 5 = 7. Offset 4, inside the
  // edit, becomes 2 for a span start and 5 for a span end, so the span grows over the whole
  // replacement.
  auto map = [&](std::size_t p, bool is_start) -> std::size_t {
    // An offset at the start of an edit counts as before it, so a span ending there does not take
    // in the replacement, whereas one starting there does.
    if (p <= moved.front().old_start) return p;
    // The last edit whose old start is below p.
    auto it = std::lower_bound(moved.begin(), moved.end(), p,
                               [](const Moved& m, std::size_t value) { return m.old_start < value; });
    // The early return above guarantees that at least the first edit starts below p, so stepping
    // back from `it` is valid.
    const Moved& m = *(it - 1);
    if (p < m.old_end) return is_start ? m.new_start : m.new_end;
    return p - m.old_end + m.new_end;
  };
  std::vector<vorn::Span> spans;
  spans.reserve(text.spans().size() + edits.size());
  for (const vorn::Span& span : text.spans()) {
    const std::size_t start = map(span.start, true);
    const std::size_t end = map(span.end, false);
    // Spans left empty, such as those wholly over removed text, are dropped.
    if (start < end) spans.push_back(vorn::Span{start, end, span.style});
  }
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (!edits[i].replacement) continue;
    for (const vorn::Span& span : edits[i].replacement->spans())
      spans.push_back(vorn::Span{span.start + moved[i].new_start, span.end + moved[i].new_start,
                                 span.style});
  }
  vorn::Text result = text.blank_copy();
  result.set_plain(std::move(out));
  result.set_spans(std::move(spans));
  return result;
}

// The offsets in the returned diagnostics refer to `text`, not to the prepared markup or the
// rendered result.
std::pair<vorn::Text, std::vector<Diagnostic>> render_markup(const vorn::Console& console,
                                                             std::string_view text,
                                                             const registry::MicroRegistry& registry,
                                                             render::Preference preference) {
  PreparedMarkup prepared = PreparedMarkup::make(text, registry, preference);
  vorn::Text rendered = console.render_str(prepared.markup);
  vorn::Text finished = prepared.finish(rendered);
  return {std::move(finished), std::move(prepared.diagnostics)};
}

PreparedMarkdown PreparedMarkdown::make(std::string_view source,
                                        const registry::MicroRegistry& registry,
                                        render::Preference preference) {
  PreparedMarkdown out;
  out.preference = preference;
  // Without the prefix there can be no token of any kind, so the Markdown parse is saved and the
  // empty `items` makes the view pass its segments through.
  if (source.find(PREFIX) == std::string_view::npos) {
    out.source = std::string(source);
    return out;
  }
  const bool reserved = holds_sentinels(source);
  // Taken from the untouched source, so these ranges share their offsets with the tokens from
  // scan.
  const MarkdownRanges ranges = markdown_ranges(source);
  RangeCursor literal(ranges.literal);
  RangeCursor shown(ranges.shown);
  out.source.reserve(source.size());
  std::size_t copied = 0;
  for (const Token& token : scan(source, false)) {
    if (token.kind == Token::Kind::Escaped) continue;
    // Outside every shown text (a link reference definition, for one) or inside
    // a literal range: left alone.
    if (literal.overlaps_any(token.start, token.end) || !shown.inside_one(token.start, token.end))
      continue;
    if (token.kind == Token::Kind::Malformed) {
      out.diagnostics.push_back(malformed(token.start));
      continue;
    }
    const std::string_view written = source.substr(token.start, token.end - token.start);
    SharedAsset asset = registry.resolve(token.name);
    if (!asset) {
      out.diagnostics.push_back(
          Diagnostic{std::string(written), Diagnostic::Kind::UnknownAsset, token.name, token.start});
    } else if (reserved || out.items.size() >= MAX_TOKENS) {
      out.diagnostics.push_back(
          Diagnostic{std::string(written), Diagnostic::Kind::Reserved, {}, token.start});
    } else {
      const char32_t sentinel = render::SENTINEL_FIRST + static_cast<char32_t>(out.items.size());
      out.source.append(source.substr(copied, token.start - copied));
      // A two-column asset in first place becomes U+100000 twice. The repeat count is what
      // vorn_render later compares with meta.cols.
      append_sentinel(out.source, sentinel, asset->size().cols);
      copied = token.end;
      // Must come before the next line, which moves `asset` away. The meta is made once here, so
      // repeated renders of a view reuse it, unlike finish.
      render::MicroMeta meta = render::MicroMeta::next(*asset);
      out.items.push_back(MarkdownItem{sentinel, std::move(asset), std::move(meta)});
    }
  }
  out.source.append(source.substr(copied));
  return out;
}

// Hands over a copy of `items`, so the view does not depend on this object staying alive.
MarkdownView PreparedMarkdown::view(std::shared_ptr<const vorn::Renderable> markdown) const {
  return MarkdownView(std::move(markdown), items, preference);
}

MarkdownView::MarkdownView(std::shared_ptr<const vorn::Renderable> markdown,
                           std::vector<MarkdownItem> items, render::Preference preference)
    : markdown_(std::move(markdown)), items_(std::move(items)), preference_(preference) {}

// Renders the wrapped Markdown first, then cuts each segment that holds sentinels into plain
// pieces and sentinel runs. Each run is replaced by cells, with the text around it keeping its
// order and style.
std::vector<vorn::Segment> MarkdownView::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Segment> segments = markdown_->vorn_render(console, options);
  if (items_.empty()) return segments;
  std::vector<vorn::Segment> out;
  out.reserve(segments.size());
  for (vorn::Segment& segment : segments) {
    if (segment.control || !holds_sentinels(segment.text)) {
      out.push_back(std::move(segment));
      continue;
    }
    const std::string& text = segment.text;
    std::size_t plain_from = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      char32_t c;
      const std::size_t n = vorn::utf8::decode(text, i, c);
      if (!render::is_sentinel(c)) {
        i += n;
        continue;
      }
      if (i > plain_from) out.emplace_back(text.substr(plain_from, i - plain_from), segment.style);
      // A run is the same sentinel repeated within one segment. Neighbouring tokens have different
      // sentinels, so they stay separate even with nothing between them.
      std::size_t count = 0;
      std::size_t j = i;
      while (j < text.size()) {
        char32_t d;
        const std::size_t m = vorn::utf8::decode(text, j, d);
        if (d != c) break;
        ++count;
        j += m;
      }
      const std::size_t k = c - render::SENTINEL_FIRST;
      // An index without a matching item gives null, and the run is then blanked in the segment's
      // own style.
      const MarkdownItem* item = k < items_.size() && items_[k].sentinel == c ? &items_[k] : nullptr;
      std::string blank;
      for (std::size_t b = 0; b < count; ++b) blank += render::PAD_UTF8;
      if (!item) {
        out.emplace_back(std::move(blank), segment.style);
      } else {
        vorn::Style style = item->meta.to_style();
        if (segment.style) style = vorn::Style::combine(*segment.style, style);
        // Only a complete run shows the asset. If a three-column run was wrapped into 2 and 1,
        // neither part matches, and they become two pads and one pad, so that each line keeps one
        // cell per sentinel.
        std::string cells = count == static_cast<std::size_t>(item->meta.cols)
                                ? render::fallback_cells(*item->asset, preference_)
                                : std::move(blank);
        out.emplace_back(std::move(cells), std::move(style));
      }
      // Both offsets jump past the run, so none of its sentinels is copied as plain text later.
      i = plain_from = j;
    }
    if (plain_from < text.size()) out.emplace_back(text.substr(plain_from), segment.style);
  }
  return out;
}

vorn::Measurement MarkdownView::measure(const vorn::Console&,
                                        const vorn::ConsoleOptions& options) const {
  // Claims the full width without asking the wrapped renderable.
  return vorn::Measurement{options.max_width, options.max_width};
}

}  // namespace vorn_micro::markup
