#include "vorn_ext/data/yaml.h"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/key_index.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::yaml {

namespace {

constexpr std::size_t MAX_NESTING = 512;
constexpr std::uint64_t MAX_ALIAS_NODES = 1'000'000;
constexpr std::uint64_t MAX_ALIAS_BYTES = 64ull * 1024 * 1024;

// NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR are ordinary characters in
// YAML 1.2, but the event parser breaks lines at them as YAML 1.1 did: a
// quoted NEL became a space, a plain scalar holding one was cut in two, and a
// comment ended at one. The text is read with each of them replaced by a
// private-use character that the text does not hold (one character for one,
// so that positions stay), and the strings and keys read are given them back.
class StandIns {
 public:
  static constexpr std::string_view ORIGINAL[3] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

  // Stand-ins for the text, or none when it holds none of the three.
  [[gnu::noinline]] static std::optional<StandIns> of(std::string_view text) {
    if (!holds_any(text)) return std::nullopt;
    // The private-use characters U+E000 to U+F8FF the text holds, in one
    // pass: each is EE or EF and two continuation bytes.
    std::vector<bool> used(0xF900 - 0xE000, false);
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c != 0xEE && c != 0xEF) continue;
      const char32_t cp = (char32_t(c & 0x0F) << 12) | (char32_t(static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                          char32_t(static_cast<unsigned char>(text[i + 2]) & 0x3F);
      if (cp >= 0xE000 && cp <= 0xF8FF) used[cp - 0xE000] = true;
    }
    StandIns out;
    std::size_t found = 0;
    for (char32_t c = 0xF8FF; c >= 0xE000 && found < 3; --c) {
      if (used[c - 0xE000]) continue;
      vorn::utf8::append(out.stand_in_[found++], c);
    }
    if (found < 3) return std::nullopt;  // a text holding the whole private-use area
    return out;
  }

  // Whether the text holds one of the three; looks only at the bytes that
  // can begin them (found with memchr, which most texts let run through).
  static bool holds_any(std::string_view text) {
    for (std::size_t at = text.find('\xC2'); at != std::string_view::npos; at = text.find('\xC2', at + 1)) {
      if (text.compare(at, 2, ORIGINAL[0]) == 0) return true;
    }
    for (std::size_t at = text.find('\xE2'); at != std::string_view::npos; at = text.find('\xE2', at + 1)) {
      if (text.compare(at, 3, ORIGINAL[1]) == 0 || text.compare(at, 3, ORIGINAL[2]) == 0) return true;
    }
    return false;
  }

  std::string protect(std::string_view text) const { return swap(text, ORIGINAL, stand_in_); }
  std::string restore(std::string_view text) const { return swap(text, stand_in_, ORIGINAL); }
  // The bytes `text` takes once restored.
  [[gnu::noinline]] std::size_t restored_size(std::string_view text) const {
    std::size_t size = text.size();
    for (std::size_t at = text.find(stand_in_[0]); at != std::string_view::npos; at = text.find(stand_in_[0], at + 3))
      --size;  // NEL takes two bytes, its stand-in three
    return size;
  }
  bool in(std::string_view text) const {
    for (const std::string& c : stand_in_)
      if (text.find(c) != std::string_view::npos) return true;
    return false;
  }
  // Gives the strings and keys of a built tree their characters back.
  void restore_all(Node& root) const {
    std::vector<Node*> work{&root};
    while (!work.empty()) {
      Node* node = work.back();
      work.pop_back();
      if (Str* str = node->value.as_str()) {
        if (in(str->str())) *str = restore(str->str());
      } else if (Seq* items = node->value.as_seq()) {
        for (Node& item : *items) work.push_back(&item);
      } else if (Map* pairs = node->value.as_map()) {
        for (auto& [key, child] : *pairs) {
          if (in(key)) key = restore(key);
          work.push_back(&child);
        }
      }
    }
  }

 private:
  template <typename From, typename To>
  static std::string swap(std::string_view text, const From& from, const To& to) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t i = 0; i < text.size();) {
      bool swapped = false;
      for (int k = 0; k < 3 && !swapped; ++k) {
        const std::string_view f(from[k]);
        if (text.compare(i, f.size(), f) == 0) {
          out += to[k];
          i += f.size();
          swapped = true;
        }
      }
      if (!swapped) out.push_back(text[i++]);
    }
    return out;
  }

  std::string stand_in_[3];
};

// The character at character index `index` of the text, or 0 past its end.
char32_t char_at(std::string_view text, std::size_t index) {
  std::size_t offset = 0;
  char32_t c = 0;
  for (std::size_t i = 0; i < index && offset < text.size(); ++i) offset += vorn::utf8::decode(text, offset, c);
  if (offset >= text.size()) return 0;
  vorn::utf8::decode(text, offset, c);
  return c;
}

// One run of libyaml's event parser over a text.
class EventParser {
 public:
  explicit EventParser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
  }
  ~EventParser() {
    if (has_event_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  EventParser(const EventParser&) = delete;
  EventParser& operator=(const EventParser&) = delete;

  // The next event, or null on an error (then `error` tells it).
  const yaml_event_t* next() {
    if (has_event_) {
      yaml_event_delete(&event_);
      has_event_ = false;
    }
    if (!yaml_parser_parse(&parser_, &event_)) return nullptr;
    has_event_ = true;
    return &event_;
  }

  DataError error(std::string_view text) const {
    std::string message = parser_.problem ? parser_.problem : "out of memory";
    // Where the construct that went wrong began: for an unclosed quote or
    // bracket the problem is only found at the end of the text.
    const yaml_mark_t& at = parser_.problem_mark;
    if (parser_.context && parser_.error != YAML_READER_ERROR &&
        (parser_.context_mark.line != at.line || parser_.context_mark.column != at.column)) {
      message += fmt::format(" ({} at line {}, column {})", parser_.context, parser_.context_mark.line + 1,
                             parser_.context_mark.column + 1);
    }
    if (parser_.error == YAML_SCANNER_ERROR && !std::string_view(message).starts_with("found a tab") &&
        char_at(text, at.index) == U'\t') {
      message += " (YAML is indented with spaces, not tabs)";
    }
    if (parser_.error == YAML_READER_ERROR) {
      LineIndex index(text);
      return DataError(Format::Yaml, message, index.position(parser_.problem_offset));
    }
    return DataError(Format::Yaml, message, Position{parser_.problem_mark.line + 1, parser_.problem_mark.column + 1});
  }

 private:
  yaml_parser_t parser_;
  yaml_event_t event_;
  bool has_event_ = false;
};

Position position_of(const yaml_mark_t& mark) { return {mark.line + 1, mark.column + 1}; }

const char* anchor_of(const yaml_event_t& e) {
  switch (e.type) {
    case YAML_SCALAR_EVENT: return reinterpret_cast<const char*>(e.data.scalar.anchor);
    case YAML_SEQUENCE_START_EVENT: return reinterpret_cast<const char*>(e.data.sequence_start.anchor);
    case YAML_MAPPING_START_EVENT: return reinterpret_cast<const char*>(e.data.mapping_start.anchor);
    default: return nullptr;
  }
}

// Anchor ids: every anchor definition gets the next id (from 1); an alias
// refers to the most recent definition of its name. Both passes number the
// anchors the same way.
class AnchorIds {
 public:
  // The id of the event's anchor definition, or 0.
  std::uint64_t define(const yaml_event_t& e) {
    const char* name = anchor_of(e);
    if (!name) return 0;
    const std::uint64_t id = ++last_;
    by_name_[name] = id;
    return id;
  }
  // The id an alias refers to, or 0 when its name was never defined.
  std::uint64_t lookup(const char* name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? 0 : it->second;
  }

 private:
  std::uint64_t last_ = 0;
  std::unordered_map<std::string, std::uint64_t> by_name_;
};

struct Size {
  std::uint64_t nodes = 0;
  std::uint64_t bytes = 0;
  std::size_t depth = 0;  // levels of collections
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

Size measure(const Node& root) {
  Size size;
  std::vector<std::pair<const Node*, std::size_t>> work{{&root, 0}};
  while (!work.empty()) {
    auto [node, level] = work.back();
    work.pop_back();
    size.nodes = saturating_add(size.nodes, 1);
    if (const Str* s = node->value.as_str()) {
      size.bytes = saturating_add(size.bytes, s->size());
    } else if (const DateTimeText* d = node->value.as_datetime()) {
      size.bytes = saturating_add(size.bytes, d->text.size());
    } else if (const Seq* items = node->value.as_seq()) {
      size.depth = std::max(size.depth, level + 1);
      for (const Node& child : *items) work.emplace_back(&child, level + 1);
    } else if (const Map* pairs = node->value.as_map()) {
      size.depth = std::max(size.depth, level + 1);
      for (const auto& [k, child] : *pairs) {
        size.bytes = saturating_add(size.bytes, k.size());
        work.emplace_back(&child, level + 1);
      }
    }
  }
  return size;
}

// ---------------------------------------------------------------------------
// Scalar typing (YAML 1.2 core schema)

bool all_digits(std::string_view s, int radix) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '7';
    if (!ok) return false;
  }
  return true;
}

std::optional<Value> radix_integer(std::string_view digits, int radix) {
  std::uint64_t u = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u, radix);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Value::integer(static_cast<std::int64_t>(u));
  }
  return Value::uinteger(u);
}

bool is_float_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t e = s.find_first_of("eE", i);
  const std::string_view mantissa = s.substr(i, (e == std::string_view::npos ? s.size() : e) - i);
  if (e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
    if (exp.empty() || exp.find_first_not_of("0123456789") != std::string_view::npos) return false;
  }
  const std::size_t dot = mantissa.find('.');
  auto digits = [](std::string_view d) { return d.find_first_not_of("0123456789") == std::string_view::npos; };
  if (dot == std::string_view::npos) return !mantissa.empty() && digits(mantissa);
  const std::string_view left = mantissa.substr(0, dot);
  const std::string_view right = mantissa.substr(dot + 1);
  return digits(left) && digits(right) && !(left.empty() && right.empty());
}

double to_double(std::string_view s) {
  const std::string copy(s);
  return std::strtod(copy.c_str(), nullptr);
}

Value type_plain(std::string_view s) {
  const std::size_t n = s.size();
  if (n == 0 || s == "~") return Value::null();
  if (n == 4) {
    if (s == "null" || s == "Null" || s == "NULL") return Value::null();
    if (s == "true" || s == "True" || s == "TRUE") return Value::boolean(true);
    if (s == ".inf" || s == ".Inf" || s == ".INF") return Value::floating(HUGE_VAL);
    if (s == ".nan" || s == ".NaN" || s == ".NAN") return Value::floating(std::nan(""));
  } else if (n == 5) {
    if (s == "false" || s == "False" || s == "FALSE") return Value::boolean(false);
    if (s == "+.inf" || s == "+.Inf" || s == "+.INF") return Value::floating(HUGE_VAL);
    if (s == "-.inf" || s == "-.Inf" || s == "-.INF") return Value::floating(-HUGE_VAL);
  }
  if (s.starts_with("0x") && all_digits(s.substr(2), 16)) {
    if (auto v = radix_integer(s.substr(2), 16)) return *v;
  } else if (s.starts_with("0o") && all_digits(s.substr(2), 8)) {
    if (auto v = radix_integer(s.substr(2), 8)) return *v;
  }
  {
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (i < n && s.find_first_not_of("0123456789", i) == std::string_view::npos) {
      const std::string_view signless = s[0] == '+' ? s.substr(1) : s;
      std::int64_t v = 0;
      auto r = std::from_chars(signless.data(), signless.data() + signless.size(), v);
      if (r.ec == std::errc() && r.ptr == signless.data() + signless.size()) return Value::integer(v);
      if (s[0] != '-') {
        std::uint64_t u = 0;
        const std::string_view digits = s.substr(i);
        auto ru = std::from_chars(digits.data(), digits.data() + digits.size(), u);
        if (ru.ec == std::errc() && ru.ptr == digits.data() + digits.size()) return Value::uinteger(u);
      }
      return Value::floating(to_double(s));
    }
  }
  if (is_float_text(s)) return Value::floating(to_double(s));
  return Value::str(std::string(s));
}

// A plain decimal integer (an optional sign, then digits) without a plus
// sign and without leading zeros.
std::string integer_text(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const std::size_t first = s.find_first_not_of('0');
  s = first == std::string_view::npos ? s.substr(s.size() - 1) : s.substr(first);
  return negative ? "-" + std::string(s) : std::string(s);
}

// The key text of a key that is not a scalar.
std::string derived_key(const Node& key) {
  if (const Str* s = key.value.as_str()) return s->str();
  if (const DateTimeText* d = key.value.as_datetime()) return d->text.str();
  if (key.is_container()) return compact_json(key);
  return scalar_text(key.value, false).text;
}

// ---------------------------------------------------------------------------
// The tree builder

struct PendingKey {
  std::string text;
  std::optional<Position> position;
};

struct Frame {
  bool mapping = false;
  Meta meta;
  std::uint64_t anchor = 0;
  Seq items;
  std::optional<PendingKey> pending_key;
  Map entries;
  KeyIndex index;
};

struct Anchored {
  std::string name;
  Node node;
  Size size;
};

// What the first pass counted for the build to make room exactly: the number
// of documents, and the collections that hold more than two items (numbered
// by their start events in order, from 0) with their counts, by number.
// Smaller collections grow to their size exactly as items are added.
struct Counts {
  std::uint64_t documents = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> collections;
};

class Builder {
 public:
  Builder(std::unordered_set<std::uint64_t> aliased, Counts counts)
      : aliased_ids_(std::move(aliased)), counts_(std::move(counts)) {
    roots.reserve(counts_.documents);
  }

  std::vector<Node> roots;

  std::optional<DataError> handle(const yaml_event_t& e, std::uint64_t anchor_id, std::uint64_t alias_target) {
    switch (e.type) {
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        if (frames_.size() >= MAX_NESTING) return nesting_error(position_of(e.start_mark));
        Frame f;
        f.mapping = e.type == YAML_MAPPING_START_EVENT;
        f.meta = meta(anchor_id, e);
        f.anchor = anchor_id;
        if (next_count_ < counts_.collections.size() && counts_.collections[next_count_].first == started_) {
          const std::uint64_t count = counts_.collections[next_count_++].second;
          if (f.mapping) {
            f.entries.reserve(count);
          } else {
            f.items.reserve(count);
          }
        }
        ++started_;
        frames_.push_back(std::move(f));
        return std::nullopt;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        if (frames_.empty()) return std::nullopt;
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        Node node(f.mapping ? Value::map(std::move(f.entries)) : Value::seq(std::move(f.items)), std::move(f.meta));
        return complete(f.anchor, std::move(node), std::nullopt, position_of(e.start_mark));
      }
      case YAML_SCALAR_EVENT: {
        const auto& s = e.data.scalar;
        const std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
        const char* tag = reinterpret_cast<const char*>(s.tag);
        const bool str_tag = tag && std::string_view(tag) == "tag:yaml.org,2002:str";
        Value value = s.style == YAML_PLAIN_SCALAR_STYLE && !str_tag ? type_plain(text) : Value::str(std::string(text));
        Meta m = meta(anchor_id, e);
        // An integer too long for 64 bits keeps its digits, written as a
        // JSON number would be: no plus sign and no leading zeros.
        if (value.kind() == Value::Kind::Float && text.find_first_of(".eEn") == std::string_view::npos)
          m->number_text = integer_text(text);
        return complete(anchor_id, Node(std::move(value), std::move(m)), std::string(text), position_of(e.start_mark));
      }
      case YAML_ALIAS_EVENT: {
        const Position at = position_of(e.start_mark);
        const char* name = reinterpret_cast<const char*>(e.data.alias.anchor);
        if (alias_target == 0) return DataError(Format::Yaml, fmt::format("found undefined alias `*{}`", name), at);
        auto it = anchors_.find(alias_target);
        if (it == anchors_.end()) {
          auto p = pending_names_.find(alias_target);
          return DataError(Format::Yaml,
                           fmt::format("alias `*{}` refers to its own anchor (recursive data)",
                                       p == pending_names_.end() ? "" : p->second),
                           at);
        }
        const Anchored& a = it->second;
        if (auto failure = charge(a.size.nodes, a.size.bytes, at)) return failure;
        // A copy may not nest deeper than the collections written out could.
        if (frames_.size() + a.size.depth > MAX_NESTING) return nesting_error(at);
        Node copy = a.node;
        copy.meta->anchor.reset();
        copy.meta->alias = a.name;
        copy.meta->position = at;
        return complete(0, std::move(copy), std::nullopt, at);
      }
      default: return std::nullopt;
    }
  }

 private:
  static DataError nesting_error(Position at) {
    return DataError(Format::Yaml, fmt::format("nesting deeper than {} levels", MAX_NESTING), at);
  }

  Meta meta(std::uint64_t anchor_id, const yaml_event_t& e) {
    Meta m;
    m.set_position(position_of(e.start_mark));
    if (anchor_id != 0) {
      m->anchor = anchor_of(e);
      pending_names_[anchor_id] = *m->anchor;
    }
    return m;
  }

  std::optional<DataError> charge(std::uint64_t nodes, std::uint64_t bytes, Position at) {
    expanded_nodes_ = saturating_add(expanded_nodes_, nodes);
    expanded_bytes_ = saturating_add(expanded_bytes_, bytes);
    if (expanded_nodes_ > MAX_ALIAS_NODES) {
      return DataError(Format::Yaml,
                       fmt::format("aliases expand to more than {}", fmt::format("{} nodes", MAX_ALIAS_NODES)), at);
    }
    if (expanded_bytes_ > MAX_ALIAS_BYTES) {
      return DataError(Format::Yaml, fmt::format("aliases expand to more than {}", fmt::format("{} MiB", 64)), at);
    }
    return std::nullopt;
  }

  std::optional<DataError> complete(std::uint64_t anchor, Node node, std::optional<std::string> key_text,
                                    Position at) {
    if (anchor != 0) {
      std::string name;
      if (auto p = pending_names_.find(anchor); p != pending_names_.end()) {
        name = std::move(p->second);
        pending_names_.erase(p);
      }
      if (aliased_ids_.count(anchor)) {
        const Size size = measure(node);
        if (auto failure = charge(size.nodes, size.bytes, at)) return failure;
        anchors_[anchor] = Anchored{std::move(name), node, size};
      }
    }
    if (frames_.empty()) {
      roots.push_back(std::move(node));
      return std::nullopt;
    }
    Frame& f = frames_.back();
    if (!f.mapping) {
      f.items.push_back(std::move(node));
      return std::nullopt;
    }
    if (!f.pending_key) {
      std::string text = key_text ? std::move(*key_text) : derived_key(node);
      // A collection key's text is its JSON, which holds the texts of the
      // keys inside it escaped once more: nested collection keys double it
      // at every level, so a few hundred bytes could ask for gigabytes.
      if (!key_text && node.is_container()) {
        key_bytes_ = saturating_add(key_bytes_, text.size());
        if (key_bytes_ > MAX_ALIAS_BYTES) {
          return DataError(Format::Yaml, fmt::format("collection keys expand to more than {} MiB", 64),
                           std::as_const(node.meta)->position);
        }
      }
      f.pending_key = PendingKey{std::move(text), std::as_const(node.meta)->position};
      return std::nullopt;
    }
    PendingKey key = std::move(*f.pending_key);
    f.pending_key.reset();
    const Map& entries = f.entries;
    const auto key_of = [&entries](std::size_t i) -> const std::string& { return entries[i].first; };
    if (f.index.find(key.text, key_of)) {
      const std::optional<Position> where = key.position ? key.position : std::optional<Position>(std::as_const(node.meta)->position);
      return DataError(Format::Yaml, fmt::format("duplicate key `{}`", key.text), where);
    }
    if (key.position) node.meta.set_position(*key.position);
    f.entries.emplace_back(std::move(key.text), std::move(node));
    f.index.add(key_of);
    return std::nullopt;
  }

  std::vector<Frame> frames_;
  std::unordered_map<std::uint64_t, Anchored> anchors_;
  std::unordered_set<std::uint64_t> aliased_ids_;
  std::unordered_map<std::uint64_t, std::string> pending_names_;
  std::uint64_t expanded_nodes_ = 0;
  std::uint64_t expanded_bytes_ = 0;
  std::uint64_t key_bytes_ = 0;  // of the texts of collection keys
  Counts counts_;
  std::size_t next_count_ = 0;  // the first entry of counts_.collections not yet reached
  std::uint64_t started_ = 0;   // collections started so far
};

// First pass: the anchor ids that some alias refers to, and what the aliases
// would expand to. The expansion is counted here, before anything is built,
// so that a small text whose aliases nest (a "billion laughs") is refused at
// the cost of one scan instead of after building the copies up to the limit.
// Each anchored node's size is worked out from its events (a scalar is one
// node and its bytes, a mapping key adds its bytes, an alias the size of its
// target); an alias charges what the build's copies will cost.
struct FirstPass {
  std::unordered_set<std::uint64_t> ids;
  std::optional<DataError> refused;
  Counts counts;
};

FirstPass aliased(std::string_view text, const std::optional<StandIns>& stand_ins) {
  FirstPass out;
  EventParser parser(text);
  AnchorIds numbering;
  struct Open {
    std::uint64_t anchor = 0;
    bool mapping = false;
    bool at_key = true;  // in a mapping: the next item is a key
    Size size;
    std::uint64_t number = 0;  // of its start event among the collections
    std::uint64_t items = 0;   // completed so far (keys and values)
  };
  std::vector<Open> open;
  std::unordered_map<std::uint64_t, Size> sizes;
  std::unordered_set<std::uint64_t> charged;
  std::uint64_t nodes = 0, bytes = 0;
  // An item of `size` completed in the innermost open collection (a key of a
  // mapping counts its bytes only, as the built map keeps keys as text).
  std::uint64_t started = 0;
  auto add = [&](const Size& size) {
    if (open.empty()) {
      ++out.counts.documents;
      return;
    }
    Open& o = open.back();
    ++o.items;
    const bool key = o.mapping && o.at_key;
    if (o.mapping) o.at_key = !o.at_key;
    if (key && size.nodes == 1) {
      o.size.bytes = saturating_add(o.size.bytes, size.bytes);
      return;
    }
    o.size.nodes = saturating_add(o.size.nodes, size.nodes);
    o.size.bytes = saturating_add(o.size.bytes, size.bytes);
  };
  while (const yaml_event_t* e = parser.next()) {
    if (e->type == YAML_STREAM_END_EVENT) break;
    // The build stops at the collection that nests too deep; so can this pass
    // (the scanner's cost per token grows with the nesting).
    if (e->type == YAML_SEQUENCE_START_EVENT || e->type == YAML_MAPPING_START_EVENT) {
      if (open.size() + 1 > MAX_NESTING) break;
    }
    const std::uint64_t target =
        e->type == YAML_ALIAS_EVENT ? numbering.lookup(reinterpret_cast<const char*>(e->data.alias.anchor)) : 0;
    const std::uint64_t id = numbering.define(*e);
    switch (e->type) {
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT:
        open.push_back(Open{id, e->type == YAML_MAPPING_START_EVENT, true, Size{1, 0, 0}, started++, 0});
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        if (open.empty()) break;
        const Open done = open.back();
        open.pop_back();
        if (const std::uint64_t count = done.mapping ? done.items / 2 : done.items; count > 2)
          out.counts.collections.emplace_back(done.number, count);
        if (done.anchor != 0) sizes[done.anchor] = done.size;
        add(done.size);
        break;
      }
      case YAML_SCALAR_EVENT: {
        std::uint64_t length = e->data.scalar.length;
        if (stand_ins) [[unlikely]]
          length = stand_ins->restored_size({reinterpret_cast<const char*>(e->data.scalar.value), length});
        const Size size{1, length, 0};
        if (id != 0) sizes[id] = size;
        add(size);
        break;
      }
      case YAML_ALIAS_EVENT: {
        if (target == 0) break;
        out.ids.insert(target);
        const auto it = sizes.find(target);
        if (it == sizes.end()) break;  // its own anchor: the build reports it
        const Size size = it->second;
        // The build keeps one copy of an aliased anchor's node, and one more
        // per alias.
        for (int copy = charged.insert(target).second ? 2 : 1; copy > 0; --copy) {
          nodes = saturating_add(nodes, size.nodes);
          bytes = saturating_add(bytes, size.bytes);
        }
        const Position at = position_of(e->start_mark);
        if (nodes > MAX_ALIAS_NODES) {
          out.refused = DataError(Format::Yaml,
                                  fmt::format("aliases expand to more than {}", fmt::format("{} nodes", MAX_ALIAS_NODES)),
                                  at);
          return out;
        }
        if (bytes > MAX_ALIAS_BYTES) {
          out.refused = DataError(Format::Yaml, fmt::format("aliases expand to more than {}", fmt::format("{} MiB", 64)), at);
          return out;
        }
        add(size);
        break;
      }
      default: break;
    }
  }
  // Collections end inner first: the build meets them by their starts.
  std::sort(out.counts.collections.begin(), out.counts.collections.end());
  return out;
}

// Whether a line of the text starts with a byte order mark; looks only at
// the bytes EF (found with memchr, which most texts let run through).
bool has_line_mark(std::string_view text) {
  for (std::size_t at = text.find('\xEF'); at != std::string_view::npos; at = text.find('\xEF', at + 1)) {
    if (at > 0 && text[at - 1] == '\n' && text.compare(at, 3, "\xEF\xBB\xBF") == 0) return true;
  }
  return false;
}

}  // namespace

DataResult<std::vector<Node>> documents(std::string_view text) {
  text = text_scan::skip_bom(text);
  // A byte order mark at the start of a later line (a file whose header
  // comment was put in front of its mark) is no content; the event parser
  // would take it for the start of another stream.
  std::string unmarked;
  if (has_line_mark(text)) {
    unmarked.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t mark = text.find("\n\xEF\xBB\xBF", at);
      const std::size_t end = mark == std::string_view::npos ? text.size() : mark + 1;
      unmarked.append(text.substr(at, end - at));
      at = mark == std::string_view::npos ? end : end + 3;
    }
    text = unmarked;
  }
  const std::optional<StandIns> stand_ins = StandIns::of(text);
  std::string protected_text;
  if (stand_ins) text = protected_text = stand_ins->protect(text);
  FirstPass first = aliased(text, stand_ins);
  if (first.refused) return vorn::err(std::move(*first.refused));
  Builder builder(std::move(first.ids), std::move(first.counts));
  EventParser parser(text);
  AnchorIds numbering;
  for (;;) {
    const yaml_event_t* e = parser.next();
    if (!e) return vorn::err(parser.error(text));
    if (e->type == YAML_STREAM_END_EVENT) break;
    const std::uint64_t target =
        e->type == YAML_ALIAS_EVENT ? numbering.lookup(reinterpret_cast<const char*>(e->data.alias.anchor)) : 0;
    const std::uint64_t id = numbering.define(*e);
    if (auto failure = builder.handle(*e, id, target)) {
      // A key named in the message gets its characters back too.
      if (stand_ins) failure = DataError(Format::Yaml, stand_ins->restore(failure->message()), failure->position());
      return vorn::err(std::move(*failure));
    }
  }
  if (stand_ins) {
    for (Node& root : builder.roots) stand_ins->restore_all(root);
  }
  return std::move(builder.roots);
}

DataResult<Node> parse(std::string_view text) {
  auto docs = documents(text);
  if (!docs) return vorn::err(std::move(docs).error());
  std::vector<Node>& roots = docs.value();
  if (roots.empty()) return Node();
  if (roots.size() == 1) return std::move(roots.front());
  return Node(Value::seq(std::move(roots)));
}

namespace {

bool is_plain_key_char(char32_t c) {
  return text_scan::is_alphanumeric(c) || c == '_' || c == '-' || c == '.' || c == '/';
}

// Whether `text` starts with a key followed by ": " or a final ":".
bool is_pair_line(std::string_view text) {
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
    const std::size_t close = text.find(text[0], 1);
    if (close == std::string_view::npos) return false;
    i = close + 1;
  } else {
    while (i < text.size()) {
      char32_t c;
      const std::size_t n = vorn::utf8::decode(text, i, c);
      if (!is_plain_key_char(c)) break;
      i += n;
    }
    if (i == 0) return false;
  }
  if (i >= text.size()) return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != ':') return false;
  return i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t';
}

}  // namespace

bool looks_like(std::string_view text) {
  std::size_t structural = 0;
  std::size_t pairs = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view raw = text.substr(start, nl - start);
    start = nl + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string_view t = text_scan::trim(raw);
    if (t.empty() || t[0] == '#') continue;
    const bool indented = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
    const bool dash = t == "-" || t.starts_with("- ");
    std::string_view rest = t;
    if (dash) {
      rest = text_scan::trim_start(t.substr(1));
      if (rest.empty()) {
        ++structural;
        continue;
      }
    }
    const bool pair = is_pair_line(rest);
    const bool accepted = (t.size() >= 3 && (t.starts_with("---") || t.starts_with("..."))) || pair || indented ||
                          dash || t.starts_with('%');
    if (!accepted) return false;
    if (pair) {
      ++structural;
      ++pairs;
    } else if (dash) {
      ++structural;
    }
  }
  if (structural < 2 || pairs == 0) return false;
  auto docs = documents(text);
  if (!docs || docs.value().empty()) return false;
  for (const Node& root : docs.value()) {
    if (!root.is_container()) return false;
  }
  return true;
}

}  // namespace vorn_ext::data::yaml
