// vorn_ext::data: the format-neutral document tree that every data reader
// builds (JSON, YAML, TOML, XML, INI, dotenv), paths into it and their text
// form, and the small text routines shared by the data views.
//
// Trees are plain owned values: copying a node copies its subtree, there is no
// sharing and no parent pointer. Deep copies, conversion and comparison recurse
// once per level of nesting; the readers bound how deep a document nests.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/result.h"

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::data {

namespace redact {
class Redactor;  // vorn_ext/data/redact.h
}  // namespace redact

struct Node;

// Which XML construct produced a node.
enum class XmlKind : std::uint8_t { Element, Attribute, Text };

// "element", "attribute" or "text".
std::string_view xml_kind_name(XmlKind kind);

// A source position: line 1-based, column 1-based in characters.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
  bool operator==(const Position&) const = default;
};

// An optional source position in two words (a position never has the
// largest line number, which marks the absent one): it reads and writes like
// a std::optional<Position>.
class MetaPosition {
 public:
  MetaPosition() = default;
  MetaPosition(std::nullopt_t) {}                                      // NOLINT(google-explicit-constructor)
  MetaPosition(Position at) : line_(at.line), column_(at.column) {}  // NOLINT(google-explicit-constructor)
  MetaPosition(const std::optional<Position>& at) {                   // NOLINT(google-explicit-constructor)
    if (at) *this = *at;
  }

  // What operator-> gives: the position, held for the expression.
  struct Arrow {
    Position at;
    const Position* operator->() const { return &at; }
  };

  bool has_value() const { return line_ != NONE; }
  explicit operator bool() const { return has_value(); }
  Position operator*() const { return Position{line_, column_}; }
  Arrow operator->() const { return Arrow{**this}; }
  void reset() { *this = MetaPosition(); }
  operator std::optional<Position>() const {  // NOLINT(google-explicit-constructor)
    return has_value() ? std::optional<Position>(**this) : std::nullopt;
  }

  friend bool operator==(const MetaPosition& a, const MetaPosition& b) {
    return a.line_ == b.line_ && a.column_ == b.column_;
  }
  friend bool operator==(const MetaPosition& a, const Position& b) { return a.has_value() && *a == b; }
  friend bool operator==(const MetaPosition& a, std::nullopt_t) { return !a.has_value(); }

 private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::size_t line_ = NONE;
  std::size_t column_ = 0;
};

// An optional text that takes one pointer while absent, as most are: it reads
// and writes like a std::optional<std::string>. Copies are deep.
class MetaText {
 public:
  MetaText() = default;
  MetaText(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
  MetaText(std::string text) : text_(std::make_unique<std::string>(std::move(text))) {}  // NOLINT
  MetaText(const char* text) : MetaText(std::string(text)) {}                            // NOLINT
  MetaText(const std::optional<std::string>& text)                                        // NOLINT
      : text_(text ? std::make_unique<std::string>(*text) : nullptr) {}
  MetaText(const MetaText& other) : text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  MetaText(MetaText&&) noexcept = default;
  MetaText& operator=(const MetaText& other) {
    if (this != &other) text_ = other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr;
    return *this;
  }
  MetaText& operator=(MetaText&&) noexcept = default;
  ~MetaText() = default;

  bool has_value() const { return text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const std::string& operator*() const { return *text_; }
  std::string& operator*() { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  std::string* operator->() { return text_.get(); }
  std::string value_or(std::string_view fallback) const { return text_ ? *text_ : std::string(fallback); }
  void reset() { text_.reset(); }
  operator std::optional<std::string>() const {  // NOLINT(google-explicit-constructor)
    return text_ ? std::optional<std::string>(*text_) : std::nullopt;
  }

  friend bool operator==(const MetaText& a, const MetaText& b) {
    return a.text_ ? b.text_ && *a.text_ == *b.text_ : !b.text_;
  }
  friend bool operator==(const MetaText& a, std::nullopt_t) { return !a.text_; }
  friend bool operator==(const MetaText& a, const std::string& b) { return a.text_ && *a.text_ == b; }
  friend bool operator==(const MetaText& a, const char* b) { return a.text_ && *a.text_ == b; }

 private:
  std::unique_ptr<std::string> text_;
};

// What a reader knew of a node's source; every field absent on a new node.
struct MetaFields {
  MetaPosition position;
  MetaText anchor;   // YAML anchor name, without "&"
  MetaText alias;    // YAML alias name, without "*"
  MetaText comment;  // comment text attached to the node
  std::optional<XmlKind> xml_kind;
  // An integer too long for 64 bits, as written: its value is the nearest
  // double, its text is shown (and written out) as the input had it.
  MetaText number_text;
  bool operator==(const MetaFields&) const = default;
};

// A node's MetaFields in seven bytes. Most nodes have none (every JSON node,
// every node built from a program's values); most nodes a reader makes have
// only a source position and perhaps an XML kind, which the word holds itself
// while they fit in it; any other field, or a position past what the word
// holds, puts the fields out of line. The bytes have no alignment of their
// own, so that a node keeps them after its value's kind, in room the value
// leaves unused. Reading through a node sees the fields
// (all absent on a node without any); writing through operator-> gives the
// node its own out-of-line fields. Copies are deep.
class Meta {
 public:
  // What the const operator-> gives: the fields, held for the expression
  // (a reference into them lasts no longer than that).
  class Read {
   public:
    const MetaFields* operator->() const { return fields_ ? fields_ : &local_; }
    const MetaFields& operator*() const { return *operator->(); }

   private:
    friend class Meta;
    const MetaFields* fields_ = nullptr;
    MetaFields local_;
  };

  Meta() = default;
  Meta(const Meta& other);
  Meta(Meta&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memset(other.bytes_, 0, sizeof other.bytes_);
  }
  Meta& operator=(const Meta& other);
  Meta& operator=(Meta&& other) noexcept;
  ~Meta() { delete fields(); }

  Read operator->() const;
  MetaFields* operator->();
  // A copy of the fields.
  MetaFields operator*() const { return *operator->(); }
  // Whether any field was ever written (a written field may be absent again).
  bool has_fields() const { return load() != 0; }

  // Writes the position, or the XML kind, keeping the fields in the word
  // when they fit.
  void set_position(Position at);
  void set_xml_kind(XmlKind kind);

  bool operator==(const Meta& other) const { return *operator->() == *other.operator->(); }

 private:
  // The word, 56 bits: 0 for no fields; a MetaFields pointer (a user-space
  // address, below 2^56); or, with the lowest bit set, the packed fields: the
  // XML kind (one more than its value, 0 for none) in bits 1-2, whether there
  // is a position in bit 3, the column in bits 4-29 and the line in bits
  // 30-55.
  static constexpr std::uint64_t PACKED = 1;
  static constexpr unsigned KIND_SHIFT = 1;
  static constexpr std::uint64_t HAS_POSITION = 8;
  static constexpr unsigned COLUMN_SHIFT = 4;
  static constexpr unsigned LINE_SHIFT = 30;
  static constexpr unsigned BITS = 56;
  static constexpr std::uint64_t COLUMN_LIMIT = std::uint64_t(1) << (LINE_SHIFT - COLUMN_SHIFT);
  static constexpr std::uint64_t LINE_LIMIT = std::uint64_t(1) << (BITS - LINE_SHIFT);

  std::uint64_t load() const {
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, bytes_, sizeof bytes_);
    } else {
      for (unsigned i = 0; i < BITS / 8; ++i) w |= std::uint64_t(bytes_[i]) << (8 * i);
    }
    return w;
  }
  void store(std::uint64_t w) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes_, &w, sizeof bytes_);
    } else {
      for (unsigned i = 0; i < BITS / 8; ++i) bytes_[i] = static_cast<unsigned char>(w >> (8 * i));
    }
  }
  bool packed() const { return (load() & PACKED) != 0; }
  MetaFields* fields() const {
    const std::uint64_t w = load();
    return w & PACKED ? nullptr : reinterpret_cast<MetaFields*>(static_cast<std::uintptr_t>(w));
  }
  // Points the word at new fields.
  void own(MetaFields* fields);
  // The packed fields of the word.
  void unpack(MetaFields& into) const;
  void release();

  static const MetaFields& none();
  unsigned char bytes_[BITS / 8] = {};
};

// The text of a string or date node: its bytes and a NUL after them, in 24
// bytes. A text of up to 23 bytes is held in the object itself; a longer one
// takes one allocation of its own. It reads as a std::string_view; copies are
// deep.
class Str {
 public:
  Str() noexcept { set_local_size(0); }
  Str(std::string_view text) {  // NOLINT(google-explicit-constructor)
    if (text.size() > LOCAL) {
      hold(text);
      return;
    }
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    set_local_size(text.size());
  }
  Str(const std::string& text) : Str(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
  Str(const char* text) : Str(std::string_view(text)) {}         // NOLINT(google-explicit-constructor)
  Str(const Str& other) : Str(other.view()) {}
  Str(Str&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.set_local_size(0);
  }
  Str& operator=(const Str& other) {
    if (this != &other) *this = Str(other);
    return *this;
  }
  Str& operator=(Str&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.set_local_size(0);
    }
    return *this;
  }
  // The text may be a part of this one.
  Str& operator=(std::string_view text) { return *this = Str(text); }
  Str& operator=(const std::string& text) { return *this = Str(text); }
  Str& operator=(const char* text) { return *this = Str(text); }
  ~Str() { release(); }

  const char* data() const { return on_heap() ? heap_data() : bytes_; }
  const char* c_str() const { return data(); }
  std::size_t size() const { return on_heap() ? heap_size() : LOCAL - static_cast<unsigned char>(bytes_[LOCAL]); }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return on_heap() ? std::string_view(heap_data(), heap_size()) : local_view(); }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::string str() const { return std::string(view()); }
  int compare(std::string_view other) const { return view().compare(other); }

  // Compared as a view with anything that reads as one (another Str too): the
  // other side is taken as it is, so that a comparison and its reversed form
  // are never matched equally well.
  template <typename T>
    requires std::convertible_to<const T&, std::string_view>
  friend bool operator==(const Str& a, const T& b) {
    return a.view() == std::string_view(b);
  }
  template <typename T>
    requires std::convertible_to<const T&, std::string_view>
  friend auto operator<=>(const Str& a, const T& b) {
    return a.view() <=> std::string_view(b);
  }

 private:
  // The last byte: 23 less the size of a text held in the object (so that a
  // text of 23 bytes ends in the NUL), or HEAP, with the text's address in
  // the first eight bytes and its size in the next eight.
  static constexpr std::size_t LOCAL = 23;
  static constexpr unsigned char HEAP = 0xFF;

  bool on_heap() const { return static_cast<unsigned char>(bytes_[LOCAL]) == HEAP; }
  const char* heap_data() const {
    const char* p = nullptr;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  std::size_t heap_size() const {
    std::size_t n = 0;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  std::string_view local_view() const {
    return {bytes_, LOCAL - static_cast<unsigned char>(bytes_[LOCAL])};
  }
  void set_local_size(std::size_t n) {
    bytes_[n] = '\0';
    bytes_[LOCAL] = static_cast<char>(LOCAL - n);
  }
  // Holds a text longer than LOCAL bytes in an allocation of its own.
  void hold(std::string_view text);
  void release() {
    if (on_heap()) delete[] heap_data();
  }

  alignas(8) char bytes_[LOCAL + 1];
};
static_assert(sizeof(Str) == 24);

// A date, time or date-time kept as the text the reader found.
struct DateTimeText {
  Str text;
  bool operator==(const DateTimeText& other) const { return text == other.text; }
};

using Seq = std::vector<Node>;
using Map = std::vector<std::pair<std::string, Node>>;

// A node's content. The order of the kinds is fixed: everything from Seq on is
// a container.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, Str, DateTime, Seq, Map };
  using Data = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, Str, DateTimeText, Seq,
                            Map>;

  // The kind's byte ends what the value uses of its room: a node keeps its
  // metadata in the rest.
  [[no_unique_address]] Data data;

  static Value null();
  static Value boolean(bool b);
  static Value integer(std::int64_t i);
  // An integer above the signed range (readers store smaller values as integer).
  static Value uinteger(std::uint64_t u);
  static Value floating(double d);
  static Value str(Str s);
  static Value datetime(Str s);
  static Value seq(Seq items);
  static Value map(Map pairs);

  Kind kind() const;
  bool is_container() const;
  // "null", "bool", "int" (Int and UInt), "float", "str", "datetime", "seq", "map".
  std::string_view type_name() const;

  // The payload of the matching kind, or null.
  const bool* as_bool() const;
  const std::int64_t* as_int() const;
  const std::uint64_t* as_uint() const;
  const double* as_float() const;
  const Str* as_str() const;
  Str* as_str();
  const DateTimeText* as_datetime() const;
  const Seq* as_seq() const;
  Seq* as_seq();
  const Map* as_map() const;
  Map* as_map();
};

class Path;

// One node of a document: its value (and through the value its children)
// and its metadata, 32 bytes together.
struct Node {
  [[no_unique_address]] Value value;
  Meta meta;

  Node() = default;
  explicit Node(Value v) : value(std::move(v)) {}
  Node(Value v, Meta m) : value(std::move(v)), meta(std::move(m)) {}

  bool is_container() const { return value.is_container(); }

  // For a Map: the node of the first pair whose key equals `key`; else null.
  const Node* get(std::string_view key) const;
  // Follows `path` from this node; null when a step does not apply. The empty
  // path gives this node.
  const Node* at(const Path& path) const;
  // Visits every node of the subtree once, depth-first pre-order with children
  // in document order, passing each node's path relative to this node. Keeps an
  // explicit stack, whatever the depth.
  void walk(const std::function<void(const Path&, const Node&)>& visitor) const;

  // The JSON value of the tree, metadata dropped: non-finite floats become
  // null; a repeated map key keeps its first place and takes the last value.
  vorn::json::Node to_json() const;
  // The tree of a JSON value, every Meta absent.
  static Node from(const vorn::json::Node& json);
  // The same, taking the texts and keys out of `json` instead of copying them.
  static Node from(vorn::json::Node&& json);

  // A new tree in which the redactor may replace any node (redact::apply).
  Node redacted(const redact::Redactor& redactor) const;
};

inline Value Value::null() { return {}; }
inline Value Value::boolean(bool b) { return Value{Data(std::in_place_index<1>, b)}; }
inline Value Value::integer(std::int64_t i) { return Value{Data(std::in_place_index<2>, i)}; }
inline Value Value::uinteger(std::uint64_t u) { return Value{Data(std::in_place_index<3>, u)}; }
inline Value Value::floating(double d) { return Value{Data(std::in_place_index<4>, d)}; }
inline Value Value::str(Str s) { return Value{Data(std::in_place_index<5>, std::move(s))}; }
inline bool Value::is_container() const { return kind() >= Kind::Seq; }
inline const bool* Value::as_bool() const { return std::get_if<1>(&data); }
inline const std::int64_t* Value::as_int() const { return std::get_if<2>(&data); }
inline const std::uint64_t* Value::as_uint() const { return std::get_if<3>(&data); }
inline const double* Value::as_float() const { return std::get_if<4>(&data); }
inline const Str* Value::as_str() const { return std::get_if<5>(&data); }
inline Str* Value::as_str() { return std::get_if<5>(&data); }
inline const DateTimeText* Value::as_datetime() const { return std::get_if<6>(&data); }
inline Value Value::datetime(Str s) { return Value{Data(std::in_place_index<6>, DateTimeText{std::move(s)})}; }
inline Value::Kind Value::kind() const { return static_cast<Kind>(data.index()); }
inline const Seq* Value::as_seq() const { return std::get_if<7>(&data); }
inline Seq* Value::as_seq() { return std::get_if<7>(&data); }
inline const Map* Value::as_map() const { return std::get_if<8>(&data); }
inline Map* Value::as_map() { return std::get_if<8>(&data); }

// Deep equality of two values, metadata ignored: an Int equals a UInt of the
// same non-negative value, floats are equal by bits or by ==, maps compare pair
// by pair in order.
bool value_eq(const Node& a, const Node& b);

// One step of a path: a map key or a sequence index.
struct PathSegment {
  std::variant<std::string, std::uint64_t> step;

  static PathSegment key(std::string k) { return PathSegment{std::move(k)}; }
  static PathSegment index(std::uint64_t i) { return PathSegment{i}; }
  const std::string* as_key() const { return std::get_if<std::string>(&step); }
  const std::uint64_t* as_index() const { return std::get_if<std::uint64_t>(&step); }
  bool operator==(const PathSegment&) const = default;
};

// A list of segments; the empty list is the root.
class Path {
 public:
  Path() = default;
  explicit Path(std::vector<PathSegment> segments) : segments_(std::move(segments)) {}

  const std::vector<PathSegment>& segments() const { return segments_; }
  bool empty() const { return segments_.empty(); }

  void push(PathSegment segment) { segments_.push_back(std::move(segment)); }
  // Drops the last segment; the path must not be the root.
  void pop() { segments_.pop_back(); }
  Path child_key(std::string key) const;
  Path child_index(std::uint64_t index) const;
  // Without the last segment; none for the root.
  std::optional<Path> parent() const;

  // The text form: servers[0].name, ["a b"][0].c; the root is "".
  std::string fmt() const;
  // Reads the text form (an optional leading "$"); the error is the message
  // alone, with a 1-based character column.
  static vorn::Result<Path, std::string> from_str(std::string_view text);
  // The debug text: Path([Key("a"), Index(0)]), keys as quoted strings.
  std::string debug() const;

  bool operator==(const Path&) const = default;

 private:
  std::vector<PathSegment> segments_;
};

// A hash of a path's segments.
struct PathHash {
  std::size_t operator()(const Path& path) const;
};

// The text of one segment in the text form.
std::string segment_text(const PathSegment& segment, bool first);

// Not empty, an ASCII letter or "_" first, then ASCII letters, digits, "_", "-".
bool is_identifier(std::string_view text);

// The string as a JSON string literal, quotes included; U+007F-U+009F are
// written as \u escapes too, and the bidirectional formatting characters as
// \u{XXXX}. Malformed UTF-8 bytes are written as U+FFFD.
std::string quote_str(std::string_view text);

// The string with control characters (below U+0020, U+007F-U+009F) and the
// bidirectional formatting characters made visible as escapes, backslashes
// doubled and double quotes left bare; text without them is returned
// unchanged. Idempotent.
std::string escape_controls(std::string_view text);

// A string value as the data views show it unquoted: the escapes of
// quote_str (a backslash doubled, a line feed as \n, controls and
// bidirectional formatting characters as escapes) with double quotes left
// bare, so that two different strings never look the same.
std::string escape_text(std::string_view text);

}  // namespace vorn_ext::data
