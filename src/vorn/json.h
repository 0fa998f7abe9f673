// vorn::json: an order-keeping JSON reader and a writer in the layout of Python's
// json.dumps, with the highlight spans of every written token.
//
// The reader accepts the non-finite words NaN, Infinity and -Infinity and lone
// UTF-16 surrogate escapes, keeps object members in order of first appearance
// (a repeated key keeps its first place and takes the last value), and reports
// errors as VornError::Kind::Json with "... at line L column C". At most
// MAX_DEPTH containers nest.
//
// Nothing here recurses over the document: reading, writing and disposing of a
// tree use explicit work lists, so the depth of the input never reaches the call
// stack. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/errors.h"

namespace vorn {
struct Span;  // vorn/text.h
}  // namespace vorn

namespace vorn::json {

inline constexpr std::size_t MAX_DEPTH = 10000;

// A reading error's message for a command's own report: the one for a
// document nested past MAX_DEPTH (worded as Python's json module words it)
// names the limit instead, "nested more than 10000 levels deep at line L
// column C"; any other is given back as it is.
std::string command_message(const VornError& error);

// One JSON value. It owns its children and is move-only (a copy would have to
// walk the tree). Disposal is iterative whatever the depth.
class Node {
 public:
  enum class Kind { Null, Bool, Number, NonFinite, String, Array, Object };
  using Array = std::vector<Node>;
  using Member = std::pair<std::string, Node>;
  using Object = std::vector<Member>;

  Node() = default;  // Null
  Node(Node&& other) noexcept;
  Node& operator=(Node&& other) noexcept;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();

  static Node null() { return Node(); }
  static Node boolean(bool b);
  // A finite number in its written form ("12", "1.5", "1e+16").
  static Node number(std::string text);
  // "NaN", "Infinity" or "-Infinity".
  static Node non_finite(std::string_view word);
  // Decoded string bytes: UTF-8, a lone surrogate stored as its three-byte form.
  static Node string(std::string bytes);
  static Node array(Array elements);
  // Members with unique keys, in the order to write them.
  static Node object(Object members);

  Kind kind() const { return kind_; }
  // Payloads. The const accessors give false or an empty value for a node of
  // another kind.
  bool as_bool() const;
  // The text of a Number or NonFinite, or the bytes of a String.
  const std::string& text() const;
  const Array& elements() const;
  const Object& members() const;
  // For building: the array's elements or the object's members. A node of
  // another kind first becomes an empty array or object.
  Array& elements();
  Object& members();

  // Moves out the text of a Number or NonFinite, or the bytes of a String;
  // the node keeps an empty text.
  std::string take_text();
  // Moves the elements, or the members' values, onto `out` (keys are released);
  // the node keeps an empty container.
  void take_children(std::vector<Node>& out);

 private:
  friend class Parser;

  void dispose() noexcept;
  // For the reader: a null node (as one moved from is) made this value in
  // place.
  template <class T>
  void become(Kind kind, T&& payload) {
    kind_ = kind;
    value_.emplace<std::decay_t<T>>(std::forward<T>(payload));
  }

  Kind kind_ = Kind::Null;
  std::variant<std::monostate, bool, std::string, Array, Object> value_;
};

// Options of the JSON writer and renderable; defaults are those of a new
// renderable. The writer reads `indent`, `ensure_ascii` and `sort_keys`.
struct JsonOptions {
  std::optional<std::string> indent = std::string("  ");
  bool highlight = true;
  bool skip_keys = false;
  bool ensure_ascii = false;
  bool check_circular = true;
  bool allow_nan = true;
  bool sort_keys = false;
  // A number too large for a double shown as written (1e400) rather than as
  // the Infinity it reads as, for a view of a file as it stands; the reader
  // takes the same choice (Parser::parse and parse_bounded).
  bool numbers_as_written = false;
};

// How much of a value a pruned read keeps: nothing (the value is read and
// checked all the same, then let go), the container with each of its children
// decided in turn, or all of it.
enum class Keep : std::uint8_t { None, Some, All };

// The choices of a pruned read, for each child of a container kept in part:
// `depth` 0 is a child of the root.
class KeepRule {
 public:
  virtual Keep member(std::size_t depth, std::string_view key) const = 0;
  virtual Keep element(std::size_t depth, std::size_t index) const = 0;

 protected:
  ~KeepRule() = default;
};

// A pruned read's tree, and whether a value it let go (one the rule keeps
// out, or one a repeated key replaced) was or held a non-finite word or a
// string (or key) that is not UTF-8 (a lone surrogate escape).
struct Pruned {
  Node root;
  bool dropped_nonstandard = false;
};

// Whether a value holds, at any depth, a non-finite word or a string or key
// that is not UTF-8 (a lone surrogate escape).
bool holds_nonstandard(const Node& root);

// The reader. `parse` is the entry point; the other members are its steps and
// work at the current position.
class Parser {
 public:
  // With `numbers_as_written`, a number that overflows a double keeps its
  // text as a Number instead of becoming Infinity.
  static VornResult<Node> parse(std::string_view text, bool numbers_as_written = false);
  // The same read and the same errors, keeping only what `rule` keeps (the
  // root always): containers hold just their kept members and elements, in
  // order, so that a reader after a part of a large document holds that part.
  static VornResult<Pruned> parse_pruned(std::string_view text, const KeepRule& rule);

  // As `parse`, for a reader that must not hold a tree much larger than the
  // text only to refuse it: once the values read take several times the
  // text's size, the rest of the text is checked without a tree first, and a
  // text that does not read fails there with the error `parse` gives.
  static VornResult<Node> parse_bounded(std::string_view text, bool numbers_as_written = false);
  // The error `parse` gives for `text`, found without building a tree; no
  // value when the text reads. With `probe`, every string and key is shown to
  // it as read (its decoded bytes) until it holds true of one, and `probed`
  // tells whether it did.
  static std::optional<VornError> first_error(std::string_view text, bool (*probe)(std::string_view) = nullptr,
                                              bool* probed = nullptr);

  explicit Parser(std::string_view text) : text_(text) {}
  std::size_t position() const { return pos_; }
  // At an opening quote: reads one string and moves past its closing quote.
  VornResult<std::string> parse_string();
  // Skips whitespace, reads a key string and the ":" after it.
  VornResult<std::string> parse_key();
  // The error "{message} at line {} column {}" for the byte position (clamped to
  // the text and moved back to the start of its character; columns count
  // characters).
  VornError error_at(std::size_t position, std::string_view message) const;

 private:
  VornResult<Node> run();
  // The tree-less read behind first_error, from the current position: at the
  // start of a value, or (with `after_value`) just past one within the open
  // containers `open` (true for an object, outermost first).
  std::optional<VornError> check_rest(std::vector<bool> open, bool after_value, bool (*probe)(std::string_view),
                                      bool* probed);
  std::string_view text_;
  std::size_t pos_ = 0;
  // The bytes of kept values (their nodes, and members' keys and index
  // slots) past which run() checks the rest of the text first; then none.
  std::size_t check_at_ = SIZE_MAX;
  std::size_t held_ = 0;
  const KeepRule* rule_ = nullptr;
  bool dropped_nonstandard_ = false;
  bool numbers_as_written_ = false;
};

// Python's repr of the double a JSON number (well-formed, not an integer)
// reads as, worked out from its digits without converting it, into `out`:
// false, and nothing written, when the number has more than 15 significant
// digits or a decimal power outside -300..300. With at most 15 significant
// digits the shortest text that reads back as the same double is the number
// itself, so only the layout of the digits is left to do.
bool short_float_repr(std::string_view number, std::string& out);

// Length of the three-byte form of a lone surrogate at s[i] (ED A0-BF 80-BF),
// as decoded strings keep one, or 1 when there is none; `i` < s.size().
std::size_t surrogate_form_length(std::string_view s, std::size_t i);

// Lenient decoding of the inside of a string literal (without its quotes): like
// strict JSON, except that unpaired surrogate escapes are kept as three-byte
// forms. No value when a raw control character, an unknown escape or a short
// \u escape is found.
std::optional<std::string> decode_with_surrogates(std::string_view quoted_inside);

// The JSON string literal for string bytes, quotes included, as Python's json
// module writes it. Control characters U+0000-U+001F and U+0080-U+009F are always
// escaped; with `ensure_ascii` everything outside U+0020-U+007E is. What is not
// UTF-8 is escaped in both modes, so that distinct strings stay distinct: a stored
// lone surrogate as its \u escape, any other malformed byte b as \udcXX with XX
// the byte (the surrogate that stands for an undecodable byte).
std::string quote_py(std::string_view bytes, bool ensure_ascii);

// Writes the compact form of `root` after `out`: no blanks, numbers as the
// tree holds them, strings and keys quoted as quote_py quotes them without
// ensure_ascii, each first passed through `map` when one is given.
void write_compact(const Node& root, std::string& out, std::string (*map)(std::string_view) = nullptr);

// The highlight style of a written token.
enum class TokenStyle : std::uint8_t { Brace, Null, BoolTrue, BoolFalse, Number, Str, Key };

// "json.brace", "json.null", "json.bool_true", "json.bool_false", "json.number",
// "json.str", "json.key".
std::string_view style_name(TokenStyle style);

// A style over the bytes [start, end) of the written text.
struct TokenSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  TokenStyle style = TokenStyle::Brace;
  bool operator==(const TokenSpan&) const = default;
};

// The writer's result.
struct Dumped {
  std::string text;
  // One span per token in writing order: brackets, null, booleans, numbers and
  // every quoted string (keys included). Non-finite words get none.
  std::vector<TokenSpan> spans;
  // One TokenStyle::Key span per written key, in writing order.
  std::vector<TokenSpan> key_spans;
  // True when `spans` followed by `key_spans` are exactly what the JSON
  // regular-expression highlighter finds in `text`: the indent is none or only
  // spaces and tabs, and no quoted string ends with a backslash before its
  // closing quote.
  bool spans_exact = true;
};

// A span in compact form: [start, end) of the written text, a style index and
// the span's place in its list.
struct Mark {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t style;
  std::uint32_t order;
};

// The writer's result for renders: the text and one mark per span of
// Dumped, ordered by start (a key's string before its key). A mark's style is
// its TokenStyle; its order is its place in `spans` followed by `key_spans`.
struct MarkedDump {
  std::string text;
  std::vector<Mark> marks;
  bool spans_exact = true;  // as in Dumped
  // The spans Dumped holds, empty ones (which get no mark) too.
  std::size_t spans = 0;
  // False, and no marks, when the text or the spans are too many for 32-bit
  // offsets.
  bool fits = true;
};

// dumps with the spans as marks.
MarkedDump dumps_marked(const Node& node, const JsonOptions& options);

// The spans of a written text as text spans named by `style_name`: `spans`
// followed by `key_spans`, so that the key style lies on top. (Include
// "vorn/text.h" to use the result.)
std::vector<Span> text_spans(const Dumped& dumped);

// Writes the tree as Python's json.dumps(value, indent=..., ensure_ascii=...,
// sort_keys=...) would (default separators; floats in repr form), with the
// highlight spans. C1 control characters are escaped even without ensure_ascii.
// sort_keys orders members by the characters their written keys read back as
// (code point order; for UTF-8 keys the order of their bytes).
Dumped dumps(const Node& node, const JsonOptions& options);

}  // namespace vorn::json
