/*
 * Implements the behaviour behind the document tree: heap storage for strings, metadata packed
 * into one word, lookup and walking, conversion to and from the engine's JSON tree, equality, and
 * the text form of paths. A metadata word is empty, packed or an owning pointer, and the accessors
 * test which before they use it. Numbers from JSON pass through number_node and number_value, and
 * to_json prefers a kept number text to the double beside it. Path::fmt writes segments with
 * is_identifier and quote_str; Path::from_str reads that form back, with json_escapes translating
 * the one escape that JSON lacks.
 */
#include "vorn_ext/data/node.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/json.h"
#include "vorn/pyformat.h"
#include "vorn/utf8.h"
#include "vorn_ext/data/redact.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::data {

static_assert(sizeof(Node) == 32, "a node keeps its metadata in room its value leaves");

// Overwrites bytes_ without freeing anything, so it may be called only while this Str owns no heap
// text. The copy gets a closing NUL that the stored length does not count.
void Str::hold(std::string_view text) {
  const std::size_t n = text.size();
  char* held = new char[n + 1];
  std::memcpy(held, text.data(), n);
  held[n] = '\0';
  // Pointer and length are stored as raw bytes, pointer first; code that reads or frees the text
  // must copy them out in the same order.
  std::memcpy(bytes_, &held, sizeof held);
  std::memcpy(bytes_ + sizeof held, &n, sizeof n);
  bytes_[LOCAL] = static_cast<char>(HEAP);
}

// One shared constant object serves as the fields of an empty word, so reading absent metadata
// needs no allocation.
const MetaFields& Meta::none() {
  static const MetaFields empty;
  return empty;
}

// Takes ownership of the fields even when it throws. The old word is overwritten, not released, so
// the callers come here with a new, empty or packed word; a stored pointer would leak.
void Meta::own(MetaFields* fields) {
  const auto address = reinterpret_cast<std::uintptr_t>(fields);
  // User-space addresses are below 2^56 (and allocations aligned). One that
  // is not (a tagged pointer) cannot be held: the node cannot take fields,
  // which the caller meets as a failed allocation rather than a lost field.
  if ((static_cast<std::uint64_t>(address) >> BITS) != 0 || (address & PACKED) != 0) {
    delete fields;
    throw std::bad_alloc();
  }
  store(address);
}

// Heap fields are cloned so that each Meta deletes its own; an empty or packed word holds no
// pointer and is copied as it is.
Meta::Meta(const Meta& other) {
  if (const MetaFields* f = other.fields()) {
    own(new MetaFields(*f));
  } else {
    store(other.load());
  }
}

// The copy is made before anything is released, so a failed allocation leaves this object as it
// was.
Meta& Meta::operator=(const Meta& other) {
  if (this != &other) {
    Meta copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The source is zeroed so that only one of the two deletes the fields. Without the self test,
// release would destroy the metadata about to be taken.
Meta& Meta::operator=(Meta&& other) noexcept {
  if (this != &other) {
    release();
    store(other.load());
    other.store(0);
  }
  return *this;
}

// An empty or packed word gives a null pointer here, which delete ignores. Zeroing the word makes
// a second release harmless.
void Meta::release() {
  delete fields();
  store(0);
}

// The kind is stored plus one in two bits, so 0 can mean "no kind": a stored 2 is the XmlKind of
// value 1. Fields the word does not carry stay as they were in `into`.
void Meta::unpack(MetaFields& into) const {
  const std::uint64_t w = load();
  if (const std::uint64_t kind = (w >> KIND_SHIFT) & 3) into.xml_kind = static_cast<XmlKind>(kind - 1);
  // The line fills the top of the word, so a shift isolates it; the column has line bits above it
  // and needs the mask, which works only while COLUMN_LIMIT is a power of two.
  if (w & HAS_POSITION) into.position = Position{w >> LINE_SHIFT, (w >> COLUMN_SHIFT) & (COLUMN_LIMIT - 1)};
}

// Reading never allocates: a packed word is decoded into the returned Read itself. A reference
// into packed metadata therefore lives only as long as that Read, often just to the end of the
// expression.
Meta::Read Meta::operator->() const {
  Read read;
  const std::uint64_t w = load();
  if (w & PACKED) {
    unpack(read.local_);
  } else {
    read.fields_ = w ? fields() : &none();
  }
  return read;
}

// Write access may set fields that do not fit in the word, so an empty or packed word is first
// turned into heap fields, with the packed values carried over. Use set_position and set_xml_kind
// where possible, since they can avoid this allocation.
MetaFields* Meta::operator->() {
  const std::uint64_t w = load();
  if (!w || (w & PACKED)) {
    auto made = std::make_unique<MetaFields>();
    if (w) unpack(*made);
    own(made.release());
  }
  return fields();
}

// Packs the position only if no heap fields exist and both numbers are below their limits;
// otherwise it goes to the heap fields, so a large line or column is never cut. The word is
// rebuilt from the kind bits alone, which drops any earlier position.
void Meta::set_position(Position at) {
  const std::uint64_t w = load();
  if ((!w || (w & PACKED)) && at.line < LINE_LIMIT && at.column < COLUMN_LIMIT) {
    const std::uint64_t kind = w & (std::uint64_t(3) << KIND_SHIFT);
    store(PACKED | kind | HAS_POSITION | (std::uint64_t(at.column) << COLUMN_SHIFT) |
          (std::uint64_t(at.line) << LINE_SHIFT));
    return;
  }
  (*this)->position = at;
}

// The old kind bits are cleared before the new ones are set. Without that, a stored 1 combined
// with a new 2 would read as 3, a different kind.
void Meta::set_xml_kind(XmlKind kind) {
  const std::uint64_t w = load();
  if (!w || (w & PACKED)) {
    store((w & ~(std::uint64_t(3) << KIND_SHIFT)) | PACKED | ((static_cast<std::uint64_t>(kind) + 1) << KIND_SHIFT));
    return;
  }
  (*this)->xml_kind = kind;
}

std::string_view xml_kind_name(XmlKind kind) {
  switch (kind) {
    case XmlKind::Element: return "element";
    case XmlKind::Attribute: return "attribute";
    case XmlKind::Text: return "text";
  }
  return "element";
}

// The alternatives are chosen by index, so 7 and 8 must follow any change in the order of Data's
// alternatives.
Value Value::seq(Seq items) { return Value{Data(std::in_place_index<7>, std::move(items))}; }
Value Value::map(Map pairs) { return Value{Data(std::in_place_index<8>, std::move(pairs))}; }

// Int and UInt share one name, so the storage split at the signed range does not show in the type
// name.
std::string_view Value::type_name() const {
  switch (kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int:
    case Kind::UInt: return "int";
    case Kind::Float: return "float";
    case Kind::Str: return "str";
    case Kind::DateTime: return "datetime";
    case Kind::Seq: return "seq";
    case Kind::Map: return "map";
  }
  return "null";
}

// ---------------------------------------------------------------------------
// Lookups and walk

const Node* Node::get(std::string_view key) const {
  const Map* m = value.as_map();
  if (!m) return nullptr;
  // A linear search in which the first match answers; to_json, by contrast, lets the last of
  // several equal keys win.
  for (const auto& [k, child] : *m) {
    if (k == key) return &child;
  }
  return nullptr;
}

// An empty path gives this node. A key on something other than a map, an index on something other
// than a sequence, or an index past the end gives null.
const Node* Node::at(const Path& path) const {
  const Node* node = this;
  for (const PathSegment& seg : path.segments()) {
    if (const std::string* key = seg.as_key()) {
      node = node->get(*key);
    } else {
      const Seq* s = node->value.as_seq();
      const std::uint64_t i = *seg.as_index();
      node = s && i < s->size() ? &(*s)[i] : nullptr;
    }
    if (!node) return nullptr;
  }
  return node;
}

// Visits a parent before its children and siblings in document order: {a: [1, 2], b: 3} gives the
// root, a, a[0], a[1], b. The explicit stack keeps deep documents off the call stack. It holds
// pointers into the tree, so the visitor must not change the tree's structure.
void Node::walk(const std::function<void(const Path&, const Node&)>& visitor) const {
  std::vector<std::pair<Path, const Node*>> stack;
  stack.emplace_back(Path(), this);
  while (!stack.empty()) {
    auto [path, node] = std::move(stack.back());
    stack.pop_back();
    visitor(path, *node);
    if (const Seq* s = node->value.as_seq()) {
      // Children are pushed last to first, because the stack hands back the newest entry first.
      for (std::size_t k = s->size(); k-- > 0;) stack.emplace_back(path.child_index(k), &(*s)[k]);
    } else if (const Map* m = node->value.as_map()) {
      for (std::size_t k = m->size(); k-- > 0;) stack.emplace_back(path.child_key((*m)[k].first), &(*m)[k].second);
    }
  }
}

// ---------------------------------------------------------------------------
// JSON conversion

vorn::json::Node Node::to_json() const {
  using J = vorn::json::Node;
  switch (value.kind()) {
    case Value::Kind::Null: return J::null();
    case Value::Kind::Bool: return J::boolean(*value.as_bool());
    case Value::Kind::Int: return J::number(std::to_string(*value.as_int()));
    case Value::Kind::UInt: return J::number(std::to_string(*value.as_uint()));
    case Value::Kind::Float: {
      // The kept text comes first because the double has lost digits: 18446744073709551617 would
      // otherwise come out rounded.
      if (meta->number_text) return J::number(*meta->number_text);
      const double d = *value.as_float();
      // JSON has no word for NaN or an infinity, so these become null.
      return std::isfinite(d) ? J::number(vorn::pyformat::float_repr(d)) : J::null();
    }
    case Value::Kind::Str: return J::string(value.as_str()->str());
    case Value::Kind::DateTime: return J::string(value.as_datetime()->text.str());
    case Value::Kind::Seq: {
      J::Array out;
      out.reserve(value.as_seq()->size());
      for (const Node& child : *value.as_seq()) out.push_back(child.to_json());
      return J::array(std::move(out));
    }
    case Value::Kind::Map: {
      J::Object out;
      // Maps a key to its place in `out`. The views point into the source map, which does not
      // move, and not into `out`, whose strings may move as it grows.
      std::unordered_map<std::string_view, std::size_t> place;
      for (const auto& [k, child] : *value.as_map()) {
        auto [it, fresh] = place.emplace(k, out.size());
        if (fresh) {
          out.emplace_back(k, child.to_json());
        } else {
          // A repeated key keeps its first place and takes the last value: a=1, b=2, a=3 gives
          // a=3, b=2.
          out[it->second].second = child.to_json();
        }
      }
      return J::object(std::move(out));
    }
  }
  return J::null();
}

namespace {

// Picks the narrowest fitting kind: 9223372036854775807 is Int, 9223372036854775808 is UInt, and
// 18446744073709551616 fits neither and falls through to the double below, as does a negative
// number under the signed minimum.
Value number_value(std::string_view text) {
  const bool integer = text.find_first_of(".eE") == std::string_view::npos;
  const char* b = text.data();
  const char* e = b + text.size();
  if (integer) {
    if (!text.empty() && text[0] == '-') {
      std::int64_t i = 0;
      if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) return Value::integer(i);
    } else {
      std::uint64_t u = 0;
      if (auto r = std::from_chars(b, e, u); r.ec == std::errc() && r.ptr == e) {
        if (u < (std::uint64_t{1} << 63)) return Value::integer(static_cast<std::int64_t>(u));
        return Value::uinteger(u);
      }
    }
  }
  double d = 0;
  if (auto r = std::from_chars(b, e, d); r.ec == std::errc::result_out_of_range) {
    // Only integers beyond 64 bits can get here with a text the reader accepted;
    // too large for a double means infinity with the sign.
    d = (!text.empty() && text[0] == '-') ? -HUGE_VAL : HUGE_VAL;
  }
  return Value::floating(d);
}

// A number's node; an integer beyond 64 bits keeps its text.
Node number_node(const std::string& text) {
  Node node(number_value(text));
  // A Float made from a text without fraction or exponent means that both integer reads failed. A
  // text such as 1.50 is not kept, so its spelling is lost.
  if (node.value.kind() == Value::Kind::Float && text.find_first_of(".eE") == std::string::npos)
    node.meta->number_text = text;
  return node;
}

}  // namespace

Node Node::from(const vorn::json::Node& json) {
  using K = vorn::json::Node::Kind;
  switch (json.kind()) {
    case K::Null: return Node();
    case K::Bool: return Node(Value::boolean(json.as_bool()));
    case K::Number: return number_node(json.text());
    case K::NonFinite: {
      const std::string& w = json.text();
      // "NaN" is tested first; of the other words, a leading minus alone decides the sign of the
      // infinity.
      return Node(Value::floating(w == "NaN" ? std::nan("") : w[0] == '-' ? -HUGE_VAL : HUGE_VAL));
    }
    case K::String: return Node(Value::str(json.text()));
    case K::Array: {
      Seq out;
      out.reserve(json.elements().size());
      for (const auto& e : json.elements()) out.push_back(from(e));
      return Node(Value::seq(std::move(out)));
    }
    case K::Object: {
      Map out;
      out.reserve(json.members().size());
      for (const auto& [k, v] : json.members()) out.emplace_back(k, from(v));
      return Node(Value::map(std::move(out)));
    }
  }
  return Node();
}

// The consuming form of the conversion: strings and keys are moved out, and the source is left
// emptied of what was taken.
Node Node::from(vorn::json::Node&& json) {
  using K = vorn::json::Node::Kind;
  switch (json.kind()) {
    case K::Null: return Node();
    case K::Bool: return Node(Value::boolean(json.as_bool()));
    case K::Number: return number_node(json.text());
    case K::NonFinite: return from(static_cast<const vorn::json::Node&>(json));
    case K::String: return Node(Value::str(json.take_text()));
    case K::Array: {
      auto& elements = json.elements();
      Seq out;
      out.reserve(elements.size());
      for (auto& e : elements) out.push_back(from(std::move(e)));
      // What was taken is let go at once, so both trees are never whole together.
      vorn::json::Node::Array().swap(elements);
      return Node(Value::seq(std::move(out)));
    }
    case K::Object: {
      auto& members = json.members();
      Map out;
      out.reserve(members.size());
      for (auto& [k, v] : members) out.emplace_back(std::move(k), from(std::move(v)));
      // Swapping with a temporary frees the buffer at the end of this statement; clear() would
      // keep its capacity allocated.
      vorn::json::Node::Object().swap(members);
      return Node(Value::map(std::move(out)));
    }
  }
  return Node();
}

Node Node::redacted(const redact::Redactor& redactor) const { return redact::apply(*this, redactor); }

// ---------------------------------------------------------------------------
// Equality

bool value_eq(const Node& a, const Node& b) {
  // Only values are compared, at every level; metadata plays no part. Int and UInt may be equal to
  // each other, but an integer never equals a Float.
  const Value& x = a.value;
  const Value& y = b.value;
  using K = Value::Kind;
  if (x.kind() == K::Int && y.kind() == K::UInt) {
    // The sign test must precede the cast: -1 as unsigned is 18446744073709551615 and would equal
    // that UInt.
    return *x.as_int() >= 0 && static_cast<std::uint64_t>(*x.as_int()) == *y.as_uint();
  }
  if (x.kind() == K::UInt && y.kind() == K::Int) return value_eq(b, a);
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case K::Null: return true;
    case K::Bool: return *x.as_bool() == *y.as_bool();
    case K::Int: return *x.as_int() == *y.as_int();
    case K::UInt: return *x.as_uint() == *y.as_uint();
    case K::Float: {
      const double p = *x.as_float();
      const double q = *y.as_float();
      // The byte comparison makes a NaN equal to one with the same bits, and == makes 0.0 equal to
      // -0.0; neither test alone does both.
      return std::memcmp(&p, &q, sizeof p) == 0 || p == q;
    }
    case K::Str: return *x.as_str() == *y.as_str();
    // Datetimes are equal by their text, so two spellings of one moment differ.
    case K::DateTime: return x.as_datetime()->text == y.as_datetime()->text;
    case K::Seq: {
      const Seq& s = *x.as_seq();
      const Seq& t = *y.as_seq();
      if (s.size() != t.size()) return false;
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (!value_eq(s[i], t[i])) return false;
      }
      return true;
    }
    case K::Map: {
      const Map& s = *x.as_map();
      const Map& t = *y.as_map();
      if (s.size() != t.size()) return false;
      for (std::size_t i = 0; i < s.size(); ++i) {
        // Pairs are compared place by place, so two maps with the same pairs in another order are
        // not equal.
        if (s[i].first != t[i].first || !value_eq(s[i].second, t[i].second)) return false;
      }
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Paths

Path Path::child_key(std::string key) const {
  Path p = *this;
  p.push(PathSegment::key(std::move(key)));
  return p;
}

Path Path::child_index(std::uint64_t index) const {
  Path p = *this;
  p.push(PathSegment::index(index));
  return p;
}

std::optional<Path> Path::parent() const {
  // The root has no parent, while a path of one segment has the empty path as its parent.
  if (segments_.empty()) return std::nullopt;
  return Path(std::vector<PathSegment>(segments_.begin(), segments_.end() - 1));
}

// Only an identifier key after the first segment takes a dot: the segments a, 0, b, "c d" give
// a[0].b["c d"].
std::string segment_text(const PathSegment& segment, bool first) {
  if (const std::uint64_t* i = segment.as_index()) return fmt::format("[{}]", *i);
  const std::string& k = *segment.as_key();
  if (is_identifier(k)) return first ? k : "." + k;
  return "[" + quote_str(k) + "]";
}

std::string Path::fmt() const {
  std::string out;
  for (std::size_t i = 0; i < segments_.size(); ++i) out += segment_text(segments_[i], i == 0);
  return out;
}

std::string Path::debug() const {
  std::string out = "Path([";
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (i > 0) out += ", ";
    if (const std::uint64_t* idx = segments_[i].as_index()) {
      out += fmt::format("Index({})", *idx);
    } else {
      out += "Key(" + quote_str(*segments_[i].as_key()) + ")";
    }
  }
  return out + "])";
}

std::size_t PathHash::operator()(const Path& path) const {
  std::size_t h = 0xcbf29ce484222325ull;
  for (const PathSegment& seg : path.segments()) {
    const std::size_t part = seg.as_index() ? std::hash<std::uint64_t>()(*seg.as_index())
                                            : std::hash<std::string>()(*seg.as_key()) ^ 0x9e3779b97f4a7c15ull;
    // Multiplying after each xor makes the order of segments count, so a.b and b.a are mixed
    // differently.
    h = (h ^ part) * 0x100000001b3ull;
  }
  return h;
}

namespace {

// A quoted key as JSON reads it: the \u{XXXX} escapes that quote_str writes
// for the bidirectional controls become \uXXXX (a surrogate pair above the
// basic plane); every other escape, a malformed one included, is left to the
// JSON reader.
std::string json_escapes(std::string_view literal) {
  if (literal.find("\\u{") == std::string_view::npos) return std::string(literal);
  std::string out;
  out.reserve(literal.size());
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] != '\\' || i + 1 >= literal.size()) {
      out.push_back(literal[i]);
      continue;
    }
    if (literal[i + 1] == 'u' && i + 2 < literal.size() && literal[i + 2] == '{') {
      const std::size_t close = literal.find('}', i + 3);
      std::uint32_t code = 0;
      // One to six digits are accepted, which also keeps `code` within 24 bits, so the sum cannot
      // overflow.
      bool ok = close != std::string_view::npos && close > i + 3 && close - (i + 3) <= 6;
      for (std::size_t k = i + 3; ok && k < close; ++k) {
        const char h = literal[k];
        const int d = h >= '0' && h <= '9' ? h - '0'
                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                             : -1;
        ok = d >= 0;
        code = code * 16 + static_cast<std::uint32_t>(d < 0 ? 0 : d);
      }
      // Surrogates and codes above the Unicode range are not translated; they are copied below
      // unchanged, for the JSON reader to refuse.
      if (ok && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
        if (code > 0xFFFF) {
          const std::uint32_t v = code - 0x10000;
          // For 1F600, v is F600; its upper part 3D gives d83d and its lower ten bits, 200, give
          // de00.
          out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
          out += fmt::format("\\u{:04x}", code);
        }
        i = close;
        continue;
      }
    }
    out.push_back(literal[i]);
    out.push_back(literal[i + 1]);
    ++i;
  }
  return out;
}

}  // namespace

vorn::Result<Path, std::string> Path::from_str(std::string_view text) {
  // Characters with their byte offsets; columns count characters.
  std::vector<std::pair<char32_t, std::size_t>> chars;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    chars.emplace_back(c, i);
    i += n;
  }
  const std::size_t count = chars.size();
  // Past the last character this gives the end of the text, so slices that run to the end need no
  // special case.
  auto byte_at = [&](std::size_t ci) { return ci < count ? chars[ci].second : text.size(); };
  auto is_stop = [](char32_t c) { return c == '.' || c == '['; };

  Path path;
  std::size_t i = 0;
  // The leading $ is optional: both "$" and "" give the empty path, and "$a" reads as "a".
  if (count > 0 && chars[0].first == '$') i = 1;
  // Only here may a bare key stand without a dot. In a[0]b the b comes later, so it is an error at
  // column 5.
  const std::size_t first = i;
  while (i < count) {
    const char32_t c = chars[i].first;
    if (c == '.') {
      std::size_t j = i + 1;
      while (j < count && !is_stop(chars[j].first)) ++j;
      // Columns count from 1 and i from 0, so i + 2 names the character after the dot: column 3
      // for a..b.
      if (j == i + 1) return vorn::err(fmt::format("empty key at column {}", i + 2));
      path.push(PathSegment::key(std::string(text.substr(byte_at(i + 1), byte_at(j) - byte_at(i + 1)))));
      i = j;
    } else if (c == '[' && i + 1 < count && chars[i + 1].first == '"') {
      // The literal runs through the next unescaped quote, or to the end.
      std::size_t j = i + 2;
      while (j < count && chars[j].first != '"') j += chars[j].first == '\\' ? 2 : 1;
      // Stepping over an escape moves j by two, which can pass the end after a final backslash;
      // min brings it back in range.
      const std::size_t close = std::min(j, count);  // index of the closing quote, or count
      const std::size_t lit_end = close < count ? close + 1 : count;
      const std::string literal =
          json_escapes(text.substr(byte_at(i + 1), byte_at(lit_end) - byte_at(i + 1)));
      vorn::json::Parser parser(literal);
      auto decoded = parser.parse_string();
      // The parser must consume the whole literal, and the decoded key must be UTF-8. An unclosed
      // literal also fails here, before the test for the bracket.
      if (!decoded || parser.position() != literal.size() || !vorn::utf8::is_valid(decoded.value())) {
        return vorn::err(fmt::format("bad quoted key at column {}", i + 2));
      }
      path.push(PathSegment::key(std::move(decoded).value()));
      if (lit_end >= count || chars[lit_end].first != ']') {
        return vorn::err(fmt::format("expected `]` at column {}", lit_end + 1));
      }
      i = lit_end + 1;
    } else if (c == '[') {
      std::size_t j = i + 1;
      std::uint64_t value = 0;
      bool overflow = false;
      while (j < count && chars[j].first >= '0' && chars[j].first <= '9') {
        const std::uint64_t d = chars[j].first - '0';
        // Tested before multiplying, so 18446744073709551615 is accepted and 18446744073709551616
        // is not. The loop still runs through the remaining digits; the wrapped value is discarded
        // by the check after it.
        if (value > (UINT64_MAX - d) / 10) overflow = true;
        value = value * 10 + d;
        ++j;
      }
      if (j == i + 1 || overflow) return vorn::err(fmt::format("expected an index at column {}", i + 2));
      path.push(PathSegment::index(value));
      if (j >= count || chars[j].first != ']') return vorn::err(fmt::format("expected `]` at column {}", j + 1));
      i = j + 1;
    } else if (i == first) {
      std::size_t j = i;
      while (j < count && !is_stop(chars[j].first)) ++j;
      // A bare key may hold anything but a dot or an opening bracket, so "a b" is read here
      // although fmt would quote it. It cannot be empty, as the current character is neither of
      // those.
      path.push(PathSegment::key(std::string(text.substr(byte_at(i), byte_at(j) - byte_at(i)))));
      i = j;
    } else {
      std::string shown;
      vorn::utf8::append(shown, c);
      return vorn::err(fmt::format("unexpected `{}` at column {}", shown, i + 1));
    }
  }
  return path;
}

// ---------------------------------------------------------------------------
// Text routines

bool is_identifier(std::string_view text) {
  // ASCII only: a letter or underscore, then also digits and hyphens. Widening this set to dots or
  // brackets would make fmt write keys that from_str splits.
  if (text.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(text[0])) return false;
  for (char c : text.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '-') return false;
  }
  return true;
}

std::string quote_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    // A run of printable ASCII other than the quote and the backslash is
    // kept as it is.
    std::size_t run = i;
    while (run < text.size()) {
      const auto b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    char32_t c;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // These controls take the four-digit form, which the JSON reader understands directly; the
        // braced form below needs json_escapes first.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else if (sanitize::is_bidi_control(c)) {
          // Shown, not obeyed: a direction override would reorder the line
          // it is printed on (and move a table's border).
          out += fmt::format("\\u{{{:04X}}}", static_cast<unsigned>(c));
        } else if (n == 1 && c == vorn::utf8::REPLACEMENT) {
          // A real replacement character takes three bytes, so a length of 1 marks a byte that did
          // not decode. The replacement character is written for it, and the original byte cannot
          // be recovered from the output.
          vorn::utf8::append(out, c);
        } else {
          out.append(text.substr(i, n));
        }
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

namespace {

// The text as quote_str escapes it, without the quotes around it and with the
// quotes inside it left as they are.
std::string quoted_inside(std::string_view text) {
  const std::string quoted = quote_str(text);
  const std::string_view inside = std::string_view(quoted).substr(1, quoted.size() - 2);
  std::string out;
  out.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] == '\\' && i + 1 < inside.size()) {
      // Escapes are consumed in pairs, and only \" loses its backslash. A text of a backslash and
      // a quote is first escaped to \\\" and leaves here as \\".
      if (inside[i + 1] != '"') out.push_back('\\');
      out.push_back(inside[i + 1]);
      ++i;
    } else {
      out.push_back(inside[i]);
    }
  }
  return out;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  // Looks for a control before building anything, because a text without one is returned
  // unchanged, backslashes included. Once one is found the whole text is escaped, so its
  // backslashes are doubled too.
  bool control = false;
  for (std::size_t i = 0; i < text.size() && !control;) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      ++i;
      continue;
    }
    char32_t c;
    i += vorn::utf8::decode(text, i, c);
    control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || sanitize::is_bidi_control(c);
  }
  if (!control) return std::string(text);
  return quoted_inside(text);
}

std::string escape_text(std::string_view text) {
  // Any backslash forces the escaped form, which keeps the output unambiguous: a real newline
  // gives \n, while a backslash followed by n gives \\n.
  if (text.find('\\') == std::string_view::npos) return escape_controls(text);
  return quoted_inside(text);
}

}  // namespace vorn_ext::data
