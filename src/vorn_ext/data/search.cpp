/*
 * Searches a document tree for entries by key, path, value or free text, and draws the hits as
 * styled lines. A path pattern is compiled once into globs, then one walk tests the nodes and
 * records hits that point into the tree, so the tree must outlive them. Substring matching goes
 * through one occurrence scanner, which the search stops at the first match and the view runs to
 * the end for highlighting. Both renderings, collected and streamed, draw on the same line maker,
 * which keeps sibling lists between hits.
 */
#include "vorn_ext/data/search.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <functional>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::search {

namespace {

// Characters that chars_eq (ignoring case) treats alike share one key: the
// lower-case mapping when it is one character, else an id of its own.
class CaseKeys {
 public:
  // Ids start at 0x110000, just past the last Unicode code point, so they cannot equal a real
  // character: the first distinct long mapping gets 0x110000, the next 0x110001. They depend on
  // the order of the calls, so haystack and needle must go through the same object.
  char32_t key(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const std::u32string lower = lower_full(c);
    if (lower.size() == 1) return lower[0];
    for (std::size_t i = 0; i < multi_.size(); ++i) {
      if (multi_[i] == lower) return static_cast<char32_t>(0x110000 + i);
    }
    multi_.push_back(lower);
    return static_cast<char32_t>(0x110000 + multi_.size() - 1);
  }

 private:
  std::vector<std::u32string> multi_;
};

// Hands the byte range of each successive occurrence of a non-empty `needle`
// in `haystack` to `found`, as `find` finds the first one and then the first
// one after its end, and so on, while `found` returns true: one pass over the
// haystack.
template <typename Found>
void each_occurrence(std::string_view haystack, std::string_view needle, bool case_insensitive, Found&& found) {
  if (!case_insensitive) {
    text_scan::kmp_each(haystack, needle, [&](std::size_t at) { return found(at, at + needle.size()); });
    return;
  }
  CaseKeys keys;
  std::vector<char32_t> hay;
  std::vector<std::size_t> starts;  // byte offset of each haystack character
  for (std::size_t i = 0; i < haystack.size();) {
    char32_t c;
    starts.push_back(i);
    i += vorn::utf8::decode(haystack, i, c);
    hay.push_back(keys.key(c));
  }
  // One entry past the last character, so that a match at the very end of the haystack can read
  // its end offset. For "aéb" the offsets are 0, 1, 3, 4, and the needle "É", found at character
  // 1, gives bytes 1 to 3.
  starts.push_back(haystack.size());
  std::vector<char32_t> pat;
  for (char32_t c : vorn::utf8::decode_all(needle)) pat.push_back(keys.key(c));
  if (pat.empty()) return;
  text_scan::kmp_each(hay, pat, [&](std::size_t at) { return found(starts[at], starts[at + pat.size()]); });
}

// The byte ranges of the successive occurrences of a non-empty `needle` in
// `haystack`.
std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view haystack, std::string_view needle,
                                                          bool case_insensitive) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (needle.empty()) return out;
  each_occurrence(haystack, needle, case_insensitive, [&](std::size_t start, std::size_t end) {
    out.emplace_back(start, end);
    return true;
  });
  return out;
}

// Accepts decimal digits after at most one plus: "+7" and "007" both give 7. A lone plus, a minus
// or a number past 64 bits gives none, and bracketed then goes on to read the text as a key.
std::optional<std::uint64_t> unsigned_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) {
      return std::nullopt;
    }
  }
  return v;
}

// The decoded text of a JSON string literal, quotes included in `text`.
std::optional<std::string> json_literal(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  const std::string_view inside = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '\\') {
      ++i;
    } else if (inside[i] == '"') {
      return std::nullopt;
    }
  }
  // An odd run of backslashes at the end means that the closing quote is itself escaped: in "a\"
  // the run is 1 and the text is refused, while in "a\\" it is 2 and the quote does close.
  if (!inside.empty() && inside.back() == '\\') {
    std::size_t run = 0;
    for (std::size_t i = inside.size(); i-- > 0 && inside[i] == '\\';) ++run;
    if (run % 2 == 1) return std::nullopt;
  }
  return vorn::json::decode_with_surrogates(inside);
}

// A number between dots stays a key: items.0 looks for a key "0", and only items[0] looks for a
// list position.
Glob dotted(std::string text) {
  if (text == "*") return Glob{Glob::Kind::Any, "", 0};
  if (text == "**") return Glob{Glob::Kind::AnyDepth, "", 0};
  return Glob{Glob::Kind::Key, std::move(text), 0};
}

// The order of the tests decides the meaning: [0] is a position, ["0"] a key. What is neither a
// star, a number nor a JSON literal loses its outer quotes and becomes a key, so ['a b'] gives a
// b. A key, quoted or not, is still matched as a wildcard pattern.
Glob bracketed(std::string_view content) {
  if (content == "*") return Glob{Glob::Kind::AnyIndex, "", 0};
  if (auto n = unsigned_number(content)) return Glob{Glob::Kind::Index, "", *n};
  if (auto s = json_literal(content)) return Glob{Glob::Kind::Key, std::move(*s), 0};
  while (!content.empty() && (content.front() == '\'' || content.front() == '"')) content.remove_prefix(1);
  while (!content.empty() && (content.back() == '\'' || content.back() == '"')) content.remove_suffix(1);
  return Glob{Glob::Kind::Key, std::string(content), 0};
}

bool glob_accepts(const Glob& g, const PathSegment& seg, bool ci) {
  switch (g.kind) {
    case Glob::Kind::Any: return true;
    case Glob::Kind::AnyIndex: return seg.as_index() != nullptr;
    case Glob::Kind::AnyDepth: return true;
    case Glob::Kind::Key: return seg.as_key() && wildcard(g.pattern, *seg.as_key(), ci);
    case Glob::Kind::Index: return seg.as_index() && *seg.as_index() == g.index;
  }
  return false;
}

// After each glob, row[j] tells whether the globs so far match exactly the first j segments, so
// the path matches when row[L] is set at the end. For a.**.c on the segments a, b, c the rows go
// 1000, 0100, 0111, 0001. The caller owns both buffers and they are refilled here, so their
// storage serves a whole search. An empty glob list matches no path.
bool path_matches(const std::vector<Glob>& globs, const Path& path, bool ci, std::vector<char>& row,
                  std::vector<char>& next) {
  if (globs.empty()) return false;
  const auto& segs = path.segments();
  const std::size_t L = segs.size();
  row.assign(L + 1, 0);
  row[0] = 1;
  for (const Glob& g : globs) {
    next.assign(L + 1, 0);
    bool any = false;
    if (g.kind == Glob::Kind::AnyDepth) {
      bool seen = false;
      for (std::size_t j = 0; j <= L; ++j) {
        seen = seen || row[j];
        next[j] = seen;
        any = any || seen;
      }
    } else {
      for (std::size_t j = 1; j <= L; ++j) {
        next[j] = row[j - 1] && glob_accepts(g, segs[j - 1], ci);
        any = any || next[j];
      }
    }
    if (!any) return false;
    row.swap(next);
  }
  return row[L] != 0;
}

// The text that the value and text criteria are tested against. A container has none, so it can be
// hit only through its key or path.
std::optional<std::string> value_text(const Node& node) {
  if (const Str* s = node.value.as_str()) return s->str();
  if (const DateTimeText* d = node.value.as_datetime()) return d->text.str();
  if (node.is_container()) return std::nullopt;
  return scalar_text(node, false).text;
}

bool contains(const std::optional<std::string>& hay, const std::string& needle, bool ci) {
  return hay && search::find(*hay, needle, ci).has_value();
}

}  // namespace

SearchQuery SearchQuery::and_text(std::string t) && {
  text = std::move(t);
  return std::move(*this);
}

std::string_view matched_on_name(MatchedOn m) {
  switch (m) {
    case MatchedOn::Key: return "key";
    case MatchedOn::Path: return "path";
    case MatchedOn::Value: return "value";
  }
  return "";
}

// Maps one character on its own, without its neighbours, and lower-cases rather than folds: "Σ"
// gives "σ", so it does not match a final "ς", and "ß" does not match "SS".
std::u32string lower_full(char32_t c) {
  if (c < 0x80) return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
  // U16_APPEND_UNSAFE does not check its input, so surrogates and values out of range are returned
  // as they are.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::u32string(1, c);
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || n <= 0) return std::u32string(1, c);
  std::u32string out;
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(dst, i, n, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

bool chars_eq(char32_t a, char32_t b, bool case_insensitive) {
  if (a == b) return true;
  if (!case_insensitive) return false;
  return lower_full(a) == lower_full(b);
}

// The range is in bytes of the haystack as given, also when case is ignored. An empty needle
// matches at once, so an empty key criterion accepts every entry that has a key.
std::optional<std::pair<std::size_t, std::size_t>> find(std::string_view haystack, std::string_view needle,
                                                        bool case_insensitive) {
  if (needle.empty()) return std::make_pair(std::size_t{0}, std::size_t{0});
  std::optional<std::pair<std::size_t, std::size_t>> first;
  each_occurrence(haystack, needle, case_insensitive, [&](std::size_t start, std::size_t end) {
    first.emplace(start, end);
    return false;
  });
  return first;
}

// The pattern must cover the whole text. Only the last star is remembered: on a mismatch it takes
// one more character and matching resumes after it. For *ab on "aab" the first try fails at the
// second "a"; the star then takes one "a", and "ab" matches the rest.
bool wildcard(std::string_view pattern, std::string_view text, bool case_insensitive) {
  const std::u32string p = vorn::utf8::decode_all(pattern);
  const std::u32string t = vorn::utf8::decode_all(text);
  std::size_t pi = 0;
  std::size_t ti = 0;
  std::optional<std::size_t> star;
  std::size_t star_t = 0;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      star_t = ti;
    } else if (pi < p.size() && (p[pi] == U'?' || chars_eq(p[pi], t[ti], case_insensitive))) {
      ++pi;
      ++ti;
    } else if (star) {
      pi = *star + 1;
      ti = ++star_t;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

// Splits on dots and brackets: $.items[*].name becomes the key items, any index, then the key
// name. Empty pieces between dots are dropped, so a..b equals a.b. A pattern of $ alone gives no
// globs, which path_matches treats as matching nothing.
std::vector<Glob> compile_path(std::string_view pattern) {
  std::size_t i = 0;
  while (i < pattern.size() && pattern[i] == '$') ++i;
  std::vector<Glob> out;
  std::string segment;
  auto emit = [&] {
    if (!segment.empty()) out.push_back(dotted(std::move(segment)));
    segment.clear();
  };
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '.') {
      emit();
      ++i;
    } else if (c == '[') {
      emit();
      const std::size_t close = pattern.find(']', i + 1);
      const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.push_back(bracketed(text_scan::trim(pattern.substr(i + 1, end - i - 1))));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
    } else {
      segment.push_back(c);
      ++i;
    }
  }
  emit();
  return out;
}

// The criteria that are given must all hold. An explicit stack takes the place of recursion, so
// deep nesting does not use up the call stack.
std::vector<SearchMatch> search(const Node& root, const SearchQuery& q) {
  std::vector<SearchMatch> out;
  if (!q.key && !q.path && !q.value && !q.text) return out;
  const bool ci = q.case_insensitive;
  std::vector<Glob> globs;
  if (q.path) globs = compile_path(*q.path);
  std::vector<char> row;
  std::vector<char> next;
  struct Visit {
    Path path;
    const Node* node;
    const Node* parent;
  };
  std::vector<Visit> stack;
  stack.push_back({Path(), &root, nullptr});
  for (std::size_t visited = 0; !stack.empty(); ++visited) {
    if (visited % 4096 == 4095) vorn::interrupt::poll();
    auto [path, node, parent] = std::move(stack.back());
    stack.pop_back();
    // Children are pushed before the node is tested, as a rejected node can still have matching
    // descendants, and last first, so that the first child is popped next and hits come out in
    // document order.
    if (const Seq* s = node->value.as_seq()) {
      for (std::size_t k = s->size(); k-- > 0;) stack.push_back({path.child_index(k), &(*s)[k], node});
    } else if (const Map* m = node->value.as_map()) {
      for (std::size_t k = m->size(); k-- > 0;) stack.push_back({path.child_key((*m)[k].first), &(*m)[k].second, node});
    }
    // The root has no last segment for the tests below to read, and is never a hit itself.
    if (path.empty()) continue;
    if (q.path && !path_matches(globs, path, ci, row, next)) continue;
    const std::string* own_key = path.segments().back().as_key();
    if (q.key && !(own_key && search::find(*own_key, *q.key, ci))) continue;
    const std::optional<std::string> vt = value_text(*node);
    if (q.value && !contains(vt, *q.value, ci)) continue;
    bool text_in_value = false;
    if (q.text) {
      text_in_value = contains(vt, *q.text, ci);
      if (!text_in_value && !(own_key && search::find(*own_key, *q.text, ci))) continue;
    }
    MatchedOn on;
    if (q.text) {
      // A text found only in the key still counts as a value hit when a value criterion was given
      // too; each_line then highlights that value.
      on = text_in_value || q.value ? MatchedOn::Value : MatchedOn::Key;
    } else {
      on = q.value ? MatchedOn::Value : q.key ? MatchedOn::Key : MatchedOn::Path;
    }
    out.push_back(SearchMatch{std::move(path), node, on, parent});
  }
  return out;
}

// ---------------------------------------------------------------------------
// The results view

SearchResults::SearchResults(const Node& data, SearchQuery query)
    : matches_(search(data, query)), query_(std::move(query)), data_(&data) {}

// Starting at from keeps the marks off what comes earlier on the line: a needle that also occurs
// in a previous path segment stays plain there.
void SearchResults::highlighted(bool case_insensitive, vorn::Text& text, std::size_t from,
                                const std::optional<std::string>& needle, const vorn::Style& style) {
  if (!needle || needle->empty()) return;
  const std::string plain = text.plain();
  if (from >= plain.size()) return;
  // One pass over the rest of the line: searching it again from each
  // occurrence took time growing with the square of a long value's length.
  for (const auto& [start, end] : find_all(std::string_view(plain).substr(from), *needle, case_insensitive)) {
    text.stylize(vorn::StyleType(style), from + start, from + end);
  }
}

vorn::Text SearchResults::value_display(std::optional<std::size_t> max_string, const vorn::Console& console,
                                        const Node& node) {
  if (node.is_container()) return vorn::Text::styled(summary(node), vorn::StyleType(style(console, "data.summary")));
  if (const Str* s = node.value.as_str()) {
    return vorn::Text::styled(explorer::fit_quoted(*s, max_string, std::nullopt),
                              vorn::StyleType(style(console, "json.str")));
  }
  const ScalarText shown = scalar_text(node, true);
  return vorn::Text::styled(shown.text, vorn::StyleType(style(console, shown.style)));
}

// Though const, this changes siblings_, and the reference returned points into it: use it before
// the next call, which may drop the entry. The depth is the number of segments in the parent's
// path, and the stack relies on it to tell which entries are still on the way down.
const SearchResults::Siblings& SearchResults::siblings_of(const Node& parent, std::size_t depth) const {
  // The mappings kept are those on the way down to the last hit's parent, one
  // a depth: in document order the hits inside a mapping's entries come
  // between its own hits, so it is worked out once however they alternate.
  // One kept deeper than this parent, or at its depth for another mapping,
  // lies in a part of the document the hits have left, and is dropped.
  while (!siblings_.empty()) {
    const Siblings& top = siblings_.back();
    if (top.depth < depth) break;
    if (top.depth == depth && top.parent == &parent && top.context == context) return top;
    siblings_.pop_back();
  }
  Siblings& made = siblings_.emplace_back();
  made.parent = &parent;
  made.depth = depth;
  made.context = context;
  const Map* m = parent.value.as_map();
  if (m == nullptr) return made;
  // A key may occur more than once, and context_lines takes all entries with the hit's key out of
  // its total.
  for (const auto& entry : *m) ++made.counts[entry.first];
  // The first `context` entries whose key is not a given one lie before the
  // first entry of the (context + 1)th key to appear, and each is among the
  // first `context` entries of its own key.
  std::unordered_map<std::string_view, std::size_t> taken;
  // With context 2 and the keys a, a, b, a, c, d, the positions kept are 0, 1, 2, 4: the third a
  // is past its limit, and c, the third distinct key, ends the loop. A hit on a then has b and c
  // to show, a hit on b has the first two a entries.
  for (std::size_t i = 0; i < m->size(); ++i) {
    std::size_t& n = taken[(*m)[i].first];
    if (n < context) made.early.push_back(i);
    ++n;
    if (taken.size() > context) break;
  }
  return made;
}

// Gives up to context neighbours of a hit, then a line counting the others. In a mapping of five
// distinct keys with context 2, four siblings remain, two are shown and the last line says 2 more.
std::vector<vorn::Text> SearchResults::context_lines(const vorn::Console& console, const SearchMatch& hit) const {
  std::vector<vorn::Text> out;
  if (context == 0) return out;
  const Node* parent = hit.parent;
  if (parent == nullptr) {
    const std::optional<Path> parent_path = hit.path.parent();
    if (!parent_path) return out;
    parent = data_->at(*parent_path);
  }
  if (!parent) return out;
  const PathSegment& own = hit.path.segments().back();
  // The first `context` siblings, and how many there are in all.
  std::vector<std::pair<std::string, const Node*>> siblings;
  std::size_t total = 0;
  if (const Seq* s = parent->value.as_seq()) {
    const bool own_in = own.as_index() && *own.as_index() < s->size();
    total = s->size() - (own_in ? 1 : 0);
    for (std::size_t i = 0; i < s->size() && siblings.size() < context; ++i) {
      if (own.as_index() && *own.as_index() == i) continue;
      siblings.emplace_back(fmt::format("[{}]", i), &(*s)[i]);
    }
  } else if (const Map* m = parent->value.as_map()) {
    const Siblings& known = siblings_of(*parent, hit.path.segments().size() - 1);
    const std::string* own_key = own.as_key();
    std::size_t same = 0;
    if (own_key) {
      const auto found = known.counts.find(*own_key);
      if (found != known.counts.end()) same = found->second;
    }
    total = m->size() - same;
    for (std::size_t i : known.early) {
      if (siblings.size() == context) break;
      const auto& [k, child] = (*m)[i];
      // The early list is shared by the hits in this mapping, so entries with this hit's own key
      // are left out only here.
      if (own_key && *own_key == k) continue;
      siblings.emplace_back(escape_controls(k), &child);
    }
  }
  const std::size_t shown = std::min(context, siblings.size());
  for (std::size_t i = 0; i < shown; ++i) {
    vorn::Text line(fmt::format("    {}: ", siblings[i].first));
    line.append_text(value_display(max_string, console, *siblings[i].second));
    out.push_back(std::move(line));
  }
  if (total > shown) {
    out.push_back(vorn::Text::styled(fmt::format("    … {} more", total - shown),
                                     vorn::StyleType(style(console, "data.summary"))));
  }
  return out;
}

// Makes the lines hit by hit and hands each on at once, context lines right after their hit. The
// closing count comes even when there are no matches.
void SearchResults::each_line(const vorn::Console& console, const std::function<void(vorn::Text)>& line_out) const {
  const vorn::Style match = style(console, "data.match");
  const vorn::StyleType key_style(style(console, "json.key"));
  std::size_t made = 0;
  for (const SearchMatch& hit : matches_) {
    if (++made % 1024 == 0) vorn::interrupt::poll();
    vorn::Text line;
    std::size_t label_start = 0;
    const auto& segs = hit.path.segments();
    for (std::size_t i = 0; i < segs.size(); ++i) {
      // Overwritten for each segment, so after the loop it marks where the last one begins, which
      // is the one a key hit matched.
      label_start = line.plain().size();
      std::string label;
      if (const std::uint64_t* idx = segs[i].as_index()) {
        label = fmt::format("[{}]", *idx);
      } else {
        const std::string& k = *segs[i].as_key();
        label = is_identifier(k) ? (i == 0 ? k : "." + k) : "[" + quote_str(k) + "]";
      }
      line.append(escape_controls(label), key_style);
    }
    if (hit.matched_on == MatchedOn::Key) {
      highlighted(query_.case_insensitive, line, label_start, query_.key ? query_.key : query_.text, match);
    } else if (hit.matched_on == MatchedOn::Path) {
      line.stylize(vorn::StyleType(match), 0, line.plain().size());
    }
    line.append(": ");
    const std::size_t value_start = line.plain().size();
    line.append_text(value_display(max_string, console, *hit.node));
    if (hit.matched_on == MatchedOn::Value) {
      highlighted(query_.case_insensitive, line, value_start, query_.value ? query_.value : query_.text, match);
    }
    line_out(std::move(line));
    for (vorn::Text& c : context_lines(console, hit)) line_out(std::move(c));
  }
  const std::size_t n = matches_.size();
  const std::string count = n == 0 ? "No matches" : n == 1 ? "1 match" : fmt::format("{} matches", n);
  line_out(vorn::Text::styled(count, vorn::StyleType(style(console, "data.summary"))));
}

std::vector<vorn::Segment> SearchResults::vorn_render(const vorn::Console& console,
                                                      const vorn::ConsoleOptions& options) const {
  std::vector<vorn::Text> lines;
  each_line(console, [&](vorn::Text line) { lines.push_back(std::move(line)); });
  return view_lines(console, std::move(lines), options.max_width);
}

void SearchResults::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                       vorn::SegmentSink& sink) const {
  // A line at a time, as vorn_render's view_lines draws each: what is held
  // does not grow with the number of hits beyond the hits themselves.
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  bool first = true;
  std::vector<vorn::Segment> drawn;
  each_line(console, [&](vorn::Text line) {
    drawn.clear();
    // The break goes before each line but the first, so none follows the closing count.
    if (!first) drawn.push_back(vorn::Segment::line());
    first = false;
    line.truncate(options.max_width, vorn::Overflow::Ellipsis, false);
    for (vorn::Segment& s : line.render(resolve, vorn::Style())) drawn.push_back(std::move(s));
    sink.write(drawn);
  });
}

}  // namespace vorn_ext::data::search
