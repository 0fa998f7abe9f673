// vorn::Style: the look of a run of text (colours, thirteen tri-state attributes,
// hyperlink, metadata), its combination, its definition syntax ("bold red on
// white") and its output as SGR sequences, OSC 8 hyperlinks and CSS.
//
// A Style is a value: copies never affect each other. Colours, link and metadata
// are held as shared immutable blocks, so copying a style costs a few reference
// count increments and never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/color.h"
#include "vorn/errors.h"

namespace vorn {

struct TerminalTheme;

// One metadata value: None, Bool, Int, Float, Str or List (nesting allowed).
class MetaValue {
 public:
  enum class Kind : std::uint8_t { None, Bool, Int, Float, Str, List };
  using List = std::vector<MetaValue>;

  MetaValue() = default;  // None
  static MetaValue none() { return MetaValue(); }
  static MetaValue from_bool(bool v) { return MetaValue(Storage(std::in_place_index<1>, v)); }
  static MetaValue from_int(std::int64_t v) { return MetaValue(Storage(std::in_place_index<2>, v)); }
  static MetaValue from_float(double v) { return MetaValue(Storage(std::in_place_index<3>, v)); }
  static MetaValue from_str(std::string v) {
    return MetaValue(Storage(std::in_place_index<4>, std::move(v)));
  }
  static MetaValue from_list(List v) { return MetaValue(Storage(std::in_place_index<5>, std::move(v))); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  // Payload accessors; each must only be called on a value of the matching kind.
  bool as_bool() const { return std::get<1>(value_); }
  std::int64_t as_int() const { return std::get<2>(value_); }
  double as_float() const { return std::get<3>(value_); }
  const std::string& as_str() const { return std::get<4>(value_); }
  const List& as_list() const { return std::get<5>(value_); }

  // Same kind and equal payload; Float compares bit patterns (NaN equals the
  // same NaN, 0.0 differs from -0.0).
  bool operator==(const MetaValue& other) const;
  std::size_t hash() const;

 private:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, List>;
  explicit MetaValue(Storage s) : value_(std::move(s)) {}
  Storage value_;
};

// Style metadata: (key, value) pairs in first-insertion order, keys unique when
// added through insert.
struct Meta {
  std::vector<std::pair<std::string, MetaValue>> entries;

  Meta() = default;
  // Built by inserting each pair in turn: a repeated key keeps its first
  // position and its last value.
  Meta(std::initializer_list<std::pair<std::string, MetaValue>> pairs);
  template <typename It>
  static Meta from_pairs(It first, It last) {
    Meta m;
    for (; first != last; ++first) m.insert(std::string(first->first), first->second);
    return m;
  }

  // Replaces the value of an entry with exactly this key in place, or appends.
  void insert(std::string key, MetaValue value);
  void insert(std::string_view key, MetaValue value) { insert(std::string(key), std::move(value)); }
  void insert(const char* key, MetaValue value) { insert(std::string(key), std::move(value)); }
  // The value of the first entry whose key equals `key`, or nullptr.
  const MetaValue* get(std::string_view key) const;
  // Inserts every entry of `other`, in its order.
  void update(const Meta& other);

  bool empty() const { return entries.empty(); }
  bool operator==(const Meta&) const = default;
  std::size_t hash() const;
};

// The thirteen attributes, by index. The index order is the order of the
// attributes in the style value, its definition text and its SGR output.
enum class Attr : std::uint8_t {
  Bold, Dim, Italic, Underline, Blink, Blink2, Reverse, Conceal, Strike,
  Underline2, Frame, Encircle, Overline,
};
inline constexpr std::size_t ATTRIBUTE_COUNT = 13;

// The attribute index of an attribute word ("bold"/"b", "dim"/"d", "italic"/"i",
// "underline"/"u", "blink", "blink2", "reverse"/"r", "conceal"/"c",
// "strike"/"s", "underline2"/"uu", "frame", "encircle", "overline"/"o"); exact,
// case-sensitive. Nothing for any other word.
std::optional<std::size_t> attribute_index(std::string_view word);
// The long word of attribute `index` ("bold" ... "overline"); empty when out of range.
std::string_view attribute_name(std::size_t index);

class Style {
 public:
  // The null style: no colours, every attribute unset, no link, no metadata.
  Style() = default;

  // --- fields, in order: color, bgcolor, attrs, link, meta ---

  // Foreground colour, or nullptr when not set.
  const Color* color() const { return color_.get(); }
  // Background colour, or nullptr when not set.
  const Color* bgcolor() const { return bgcolor_.get(); }
  // Tri-state attribute: nothing (unset), false (off) or true (on).
  std::optional<bool> attr(Attr a) const { return attr(static_cast<std::size_t>(a)); }
  std::optional<bool> attr(std::size_t index) const {
    if (index >= ATTRIBUTE_COUNT || !(set_mask_ >> index & 1u)) return std::nullopt;
    return (on_bits_ >> index & 1u) != 0;
  }
  std::array<std::optional<bool>, ATTRIBUTE_COUNT> attrs() const;
  // True only when the attribute is on.
  bool is_on(Attr a) const { return (on_bits_ >> static_cast<unsigned>(a)) & 1u; }
  // Bit i set when attribute i is set (on or off) / is on. on_bits is a subset.
  std::uint16_t attr_set_mask() const { return set_mask_; }
  std::uint16_t attr_on_bits() const { return on_bits_; }
  // Hyperlink target, or nullptr when there is none.
  const std::string* link() const { return link_.get(); }
  // The longest link target written out (as an OSC 8 hyperlink, or an HTML
  // export's anchor); a longer one is left out and its text stays. Terminals
  // drop such targets (commonly from about 2 KB), and a target is written
  // again for every line its text wraps onto: a long autolink's own text
  // would otherwise cost its length for every line it covers.
  static constexpr std::size_t MOST_WRITTEN_LINK = 4096;
  // The link target as output writes it: the link, or nullptr when there is
  // none or it is longer than MOST_WRITTEN_LINK.
  const std::string* written_link() const {
    return link_ && link_->size() <= MOST_WRITTEN_LINK ? link_.get() : nullptr;
  }
  // Metadata, or nullptr when absent (present but empty is not absent).
  const Meta* meta() const { return meta_.get(); }

  // In-place setters; each returns *this.
  Style& set_color(std::optional<Color> color);
  Style& set_bgcolor(std::optional<Color> color);
  Style& set_attr(Attr a, std::optional<bool> value) {
    return set_attr(static_cast<std::size_t>(a), value);
  }
  // Out-of-range indices are ignored.
  Style& set_attr(std::size_t index, std::optional<bool> value);
  Style& set_link(std::optional<std::string_view> link);
  Style& set_meta(std::optional<Meta> meta);

  // --- value and combination ---

  // No colours, no link, no or empty metadata, every attribute unset.
  bool is_null() const;
  // `upper` laid over `lower`: each field from upper unless unset there; metadata
  // merged with upper winning per key.
  static Style combine(const Style& lower, const Style& upper);
  Style with_color(Color color) const;
  Style with_bgcolor(Color color) const;
  Style with_link(std::string_view url) const;
  // A copy whose link is `link`, or no link when nothing is given.
  Style update_link(std::optional<std::string_view> link) const;
  Style with_meta(Meta meta) const;
  // A style that is null except for its metadata.
  static Style from_meta(Meta meta);
  // A copy without foreground and background colours.
  Style without_color() const;
  // A copy without link and metadata.
  Style clear_meta_and_links() const;

  // --- definition syntax ---

  // Parses a definition such as "bold red on white", "not italic", "b u",
  // "link https://x". "", white space only and "none" give the null style.
  // Fails with StyleSyntax (keyword/attribute errors) or ColorParse errors.
  static VornResult<Style> parse(std::string_view definition);
  // As parse, with the null style for a definition that does not parse: for
  // the definitions fixed in code, which always do.
  static Style parse_or_null(std::string_view definition);
  // The definition text of this style ("none" when nothing is written);
  // metadata is never written.
  std::string definition() const;
  // The definition of the parsed text, or on failure the text trimmed and
  // lower-cased (full Unicode case mapping).
  static std::string normalize(std::string_view definition);

  // --- output ---

  // SGR parameters joined by ";" after lowering colours to `system`; empty when
  // the style selects nothing.
  std::string ansi_codes(ColorSystem system) const;
  // `text` wrapped in the style's SGR sequence and, with a link, an OSC 8
  // hyperlink. Without a colour system the text comes back unchanged; an empty
  // text gives "". Control characters in the link are percent-encoded in the
  // written sequence so that the link cannot end it.
  std::string render(std::string_view text, std::optional<ColorSystem> system) const;
  // What render writes before and after a non-empty text under `system`:
  // render(text, system) is prefix + text + suffix.
  struct Affixes {
    std::string prefix;
    std::string suffix;
  };
  Affixes render_affixes(ColorSystem system) const;
  // CSS declarations for HTML, joined by "; ", colours resolved through `theme`.
  std::string get_html_style(const TerminalTheme& theme) const;
  // CSS declarations of an SVG text run, joined by ";"; always has a fill.
  std::string get_svg_style(const TerminalTheme& theme) const;

  // Field-wise equality: colours in all four fields, attributes (unset is its own
  // value), link text, metadata (absent differs from present but empty).
  bool operator==(const Style& other) const;
  // Whether both are made of the very same parts (the same colour, link and
  // metadata objects and the same attributes): then they are equal. A quick
  // check for styles copied from one another.
  bool same_parts(const Style& other) const {
    return color_ == other.color_ && bgcolor_ == other.bgcolor_ && link_ == other.link_ &&
           meta_ == other.meta_ && set_mask_ == other.set_mask_ && on_bits_ == other.on_bits_;
  }
  std::size_t hash() const;

 private:
  std::shared_ptr<const Color> color_;
  std::shared_ptr<const Color> bgcolor_;
  std::shared_ptr<const std::string> link_;
  std::shared_ptr<const Meta> meta_;
  std::uint16_t set_mask_ = 0;
  std::uint16_t on_bits_ = 0;
};

// A style value or a style name. A name is resolved later (theme stack, then
// definition syntax); nothing is parsed or looked up when it is built. The
// default is the null style.
class StyleType {
 public:
  StyleType() = default;
  StyleType(Style style) : value_(std::in_place_index<0>, std::move(style)) {}
  StyleType(std::string name) : value_(std::in_place_index<1>, std::move(name)) {}
  StyleType(std::string_view name) : value_(std::in_place_index<1>, std::string(name)) {}
  StyleType(const char* name) : value_(std::in_place_index<1>, std::string(name)) {}

  bool is_style() const { return value_.index() == 0; }
  bool is_name() const { return value_.index() == 1; }
  // The style value, or nullptr for a name.
  const Style* as_style() const { return std::get_if<0>(&value_); }
  // The name, or nullptr for a style value.
  const std::string* as_name() const { return std::get_if<1>(&value_); }
  // True only for a style value that is null; a name never is.
  bool is_null_style() const {
    const Style* s = as_style();
    return s != nullptr && s->is_null();
  }

  bool operator==(const StyleType&) const = default;
  std::size_t hash() const;

 private:
  std::variant<Style, std::string> value_;
};

}  // namespace vorn

template <>
struct std::hash<vorn::Style> {
  std::size_t operator()(const vorn::Style& s) const noexcept { return s.hash(); }
};
template <>
struct std::hash<vorn::StyleType> {
  std::size_t operator()(const vorn::StyleType& s) const noexcept { return s.hash(); }
};
