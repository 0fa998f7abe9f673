/*
 * Reads style definitions such as "bold red on blue" into Style values, layers those values, and
 * writes them out as terminal escape sequences, CSS for HTML or SVG, or definition text. A Style
 * keeps its attributes in two bit masks and its colours, link and metadata behind shared pointers
 * to const data, so copies are cheap and a setter replaces a pointer instead of changing what
 * other copies see. Style::parse goes through a small cache per thread before it reads a
 * definition word by word. The ANSI path runs from ansi_codes through render_affixes to render.
 */
#include "vorn/style.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "vorn/numeric.h"
#include "vorn/terminal_theme.h"
#include "vorn/text_case.h"
#include "vorn/utf8.h"

namespace vorn {

namespace {

// The position in this table is the attribute's index: the value of its Attr enumerator, its bit
// in set_mask_ and on_bits_, and its place in kSgrCodes. A new attribute has to take the same
// position in all of them.
constexpr std::string_view kAttributeNames[ATTRIBUTE_COUNT] = {
    "bold",   "dim",     "italic", "underline",  "blink",    "blink2",   "reverse",
    "conceal", "strike", "underline2", "frame", "encircle", "overline",
};

constexpr std::string_view kSgrCodes[ATTRIBUTE_COUNT] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "21", "51", "52", "53",
};

// The result depends on the order of the calls, so equal values must feed their parts in the same
// order to get equal hashes.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

using utf8::equals_ascii_lower;

// Splits at runs of Unicode White_Space; yields non-empty words.
class WordCursor {
 public:
  explicit WordCursor(std::string_view text) : text_(text) {}
  // The returned word is a view into the text given to the constructor, so that text must outlive
  // it. At the end each further call gives nothing again.
  std::optional<std::string_view> next() {
    while (std::size_t n = space_at(pos_)) pos_ += n;
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && space_at(pos_) == 0) ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  // Returns the byte length of the white space at i, so that next can skip a character of several
  // bytes whole, or 0 when there is none or i is at the end. ASCII above the space is settled
  // without the Unicode lookup.
  std::size_t space_at(std::size_t i) const {
    if (i >= text_.size()) return 0;
    const auto b = static_cast<unsigned char>(text_[i]);
    if (b > 0x20 && b < 0x80) return 0;
    if (b == 0x20) return 1;
    return detail::white_space_at(text_, i);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Writes two upper-case hex digits, high half first: 0x1b becomes %1B.
void append_percent(std::string& out, unsigned char b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[b >> 4];
  out += digits[b & 15];
}

// Appends a link target for an OSC 8 sequence. C0 controls, DEL, C1 controls
// (U+0080..U+009F) and bytes that are not well-formed UTF-8 are percent-encoded,
// so that nothing in the target can end or alter the sequence.
void append_safe_link(std::string& out, std::string_view link) {
  std::size_t i = 0;
  while (i < link.size()) {
    const auto b = static_cast<unsigned char>(link[i]);
    if (b >= 0x20 && b < 0x7f) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      append_percent(out, b);
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = utf8::scan(link, i, cp);
    // In a malformed sequence only this byte is encoded, and the scan starts again at the next
    // one, so a valid character right after a stray byte is kept.
    if (len == 0) {
      append_percent(out, b);
      ++i;
      continue;
    }
    // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F. U+009B therefore becomes %C2%9B,
    // while U+00A0, which is C2 A0, is copied as it is.
    if (len == 2 && b == 0xc2 && static_cast<unsigned char>(link[i + 1]) < 0xa0) {
      append_percent(out, b);
      append_percent(out, static_cast<unsigned char>(link[i + 1]));
    } else {
      out.append(link.substr(i, len));
    }
    i += len;
  }
}

bool same_color(const std::shared_ptr<const Color>& a, const std::shared_ptr<const Color>& b) {
  // Copies of a style share their colours, so this often settles the matter without comparing
  // contents; it also covers two absent colours.
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

}  // namespace

// ---------------------------------------------------------------- metadata

bool MetaValue::operator==(const MetaValue& other) const {
  // Values of different kinds are unequal even when they look alike, such as true and 1. Past this
  // point both sides hold the same kind, which the accessors below rely on.
  if (value_.index() != other.value_.index()) return false;
  switch (kind()) {
    case Kind::None: return true;
    case Kind::Bool: return as_bool() == other.as_bool();
    case Kind::Int: return as_int() == other.as_int();
    case Kind::Float:
      // Comparing bits lets a NaN equal itself and keeps 0.0 apart from -0.0. hash uses the same
      // bits, so equal values hash alike; the two must change together.
      return std::bit_cast<std::uint64_t>(as_float()) == std::bit_cast<std::uint64_t>(other.as_float());
    case Kind::Str: return as_str() == other.as_str();
    case Kind::List: return as_list() == other.as_list();
  }
  return false;
}

std::size_t MetaValue::hash() const {
  // Starting from the kind separates values whose contents would hash the same.
  std::size_t h = value_.index();
  switch (kind()) {
    case Kind::None: break;
    case Kind::Bool: h = mix(h, as_bool()); break;
    case Kind::Int: h = mix(h, std::hash<std::int64_t>{}(as_int())); break;
    case Kind::Float: h = mix(h, std::hash<std::uint64_t>{}(std::bit_cast<std::uint64_t>(as_float()))); break;
    case Kind::Str: h = mix(h, std::hash<std::string>{}(as_str())); break;
    case Kind::List:
      for (const MetaValue& v : as_list()) h = mix(h, v.hash());
      break;
  }
  return h;
}

Meta::Meta(std::initializer_list<std::pair<std::string, MetaValue>> pairs) {
  for (const auto& p : pairs) insert(p.first, p.second);
}

// A key occurs at most once among those inserted here. Setting an existing key replaces its value
// but leaves it at its old position, so the order is that of first insertion.
void Meta::insert(std::string key, MetaValue value) {
  for (auto& entry : entries) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

// The pointer leads into entries, so a later insert may invalidate it or change the value behind
// it.
const MetaValue* Meta::get(std::string_view key) const {
  for (const auto& entry : entries) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

void Meta::update(const Meta& other) {
  for (const auto& entry : other.entries) insert(entry.first, entry.second);
}

// Entries are mixed in their stored order, so the same pairs inserted in another order will
// generally hash differently.
std::size_t Meta::hash() const {
  std::size_t h = entries.size();
  for (const auto& entry : entries) {
    h = mix(h, std::hash<std::string>{}(entry.first));
    h = mix(h, entry.second.hash());
  }
  return h;
}

// ---------------------------------------------------------------- attributes

std::optional<std::size_t> attribute_index(std::string_view w) {
  using A = Attr;
  auto idx = [](A a) { return std::optional<std::size_t>(static_cast<std::size_t>(a)); };
  // Choosing by length first leaves at most three comparisons for a word. Matching is
  // case-sensitive, and parse_definition lower-cases a bare word before it asks. Only some
  // attributes have a short form: "b" is bold, so both blinks need their full names.
  switch (w.size()) {
    case 1:
      switch (w[0]) {
        case 'b': return idx(A::Bold);
        case 'd': return idx(A::Dim);
        case 'i': return idx(A::Italic);
        case 'u': return idx(A::Underline);
        case 'r': return idx(A::Reverse);
        case 'c': return idx(A::Conceal);
        case 's': return idx(A::Strike);
        case 'o': return idx(A::Overline);
        default: return std::nullopt;
      }
    case 2:
      if (w == "uu") return idx(A::Underline2);
      return std::nullopt;
    case 3:
      if (w == "dim") return idx(A::Dim);
      return std::nullopt;
    case 4:
      if (w == "bold") return idx(A::Bold);
      return std::nullopt;
    case 5:
      if (w == "blink") return idx(A::Blink);
      if (w == "frame") return idx(A::Frame);
      return std::nullopt;
    case 6:
      if (w == "italic") return idx(A::Italic);
      if (w == "blink2") return idx(A::Blink2);
      if (w == "strike") return idx(A::Strike);
      return std::nullopt;
    case 7:
      if (w == "reverse") return idx(A::Reverse);
      if (w == "conceal") return idx(A::Conceal);
      return std::nullopt;
    case 8:
      if (w == "encircle") return idx(A::Encircle);
      if (w == "overline") return idx(A::Overline);
      return std::nullopt;
    case 9:
      if (w == "underline") return idx(A::Underline);
      return std::nullopt;
    case 10:
      if (w == "underline2") return idx(A::Underline2);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// An index past the last attribute gives an empty view instead of reading beyond the table.
std::string_view attribute_name(std::size_t index) {
  return index < ATTRIBUTE_COUNT ? kAttributeNames[index] : std::string_view();
}

// ---------------------------------------------------------------- value

std::array<std::optional<bool>, ATTRIBUTE_COUNT> Style::attrs() const {
  std::array<std::optional<bool>, ATTRIBUTE_COUNT> out;
  for (std::size_t i = 0; i < ATTRIBUTE_COUNT; ++i) out[i] = attr(i);
  return out;
}

Style& Style::set_color(std::optional<Color> color) {
  // A new object is made instead of assigning through the pointer, because other styles may share
  // the old colour.
  color_ = color ? std::make_shared<const Color>(std::move(*color)) : nullptr;
  return *this;
}

Style& Style::set_bgcolor(std::optional<Color> color) {
  bgcolor_ = color ? std::make_shared<const Color>(std::move(*color)) : nullptr;
  return *this;
}

// An attribute has three states: unset (both bits 0), on (both 1) and off (only the set_mask_ bit
// is 1). For bold, index 0, true gives mask 1 and on 1, and false gives mask 1 and on 0. An on bit
// must not stand without its mask bit, since is_null looks only at the mask while ansi_codes looks
// only at the on bits. An index out of range changes nothing.
Style& Style::set_attr(std::size_t index, std::optional<bool> value) {
  if (index >= ATTRIBUTE_COUNT) return *this;
  const auto b = static_cast<std::uint16_t>(1u << index);
  if (!value) {
    set_mask_ = static_cast<std::uint16_t>(set_mask_ & ~b);
    on_bits_ = static_cast<std::uint16_t>(on_bits_ & ~b);
  } else {
    set_mask_ = static_cast<std::uint16_t>(set_mask_ | b);
    on_bits_ = *value ? static_cast<std::uint16_t>(on_bits_ | b) : static_cast<std::uint16_t>(on_bits_ & ~b);
  }
  return *this;
}

Style& Style::set_link(std::optional<std::string_view> link) {
  link_ = link ? std::make_shared<const std::string>(*link) : nullptr;
  return *this;
}

Style& Style::set_meta(std::optional<Meta> meta) {
  meta_ = meta ? std::make_shared<const Meta>(std::move(*meta)) : nullptr;
  return *this;
}

// An attribute explicitly set to off still counts as content, because it can switch off the same
// attribute of a lower style in combine. Empty metadata does not count.
bool Style::is_null() const {
  return !color_ && !bgcolor_ && !link_ && (!meta_ || meta_->empty()) && set_mask_ == 0;
}

// Whatever upper sets wins, and lower shows through where upper is silent. The result shares the
// colours and link of its sources.
Style Style::combine(const Style& lower, const Style& upper) {
  Style s;
  s.color_ = upper.color_ ? upper.color_ : lower.color_;
  s.bgcolor_ = upper.bgcolor_ ? upper.bgcolor_ : lower.bgcolor_;
  s.set_mask_ = static_cast<std::uint16_t>(lower.set_mask_ | upper.set_mask_);
  // Lower's on bits are kept only where upper says nothing. With bold on in lower (mask 1, on 1)
  // and off in upper (mask 1, on 0), this gives 0 | (1 & ~1) = 0, so bold ends up set and off.
  s.on_bits_ = static_cast<std::uint16_t>(upper.on_bits_ | (lower.on_bits_ & ~upper.set_mask_));
  s.link_ = upper.link_ ? upper.link_ : lower.link_;
  if (lower.meta_ && upper.meta_) {
    // The metadata is shared and const, so the merge works on a copy; update then lets upper's
    // values replace lower's under the same key.
    Meta merged = *lower.meta_;
    merged.update(*upper.meta_);
    s.meta_ = std::make_shared<const Meta>(std::move(merged));
  } else {
    s.meta_ = upper.meta_ ? upper.meta_ : lower.meta_;
  }
  return s;
}

Style Style::with_color(Color color) const {
  Style s = *this;
  s.color_ = std::make_shared<const Color>(std::move(color));
  return s;
}

Style Style::with_bgcolor(Color color) const {
  Style s = *this;
  s.bgcolor_ = std::make_shared<const Color>(std::move(color));
  return s;
}

Style Style::with_link(std::string_view url) const {
  Style s = *this;
  s.link_ = std::make_shared<const std::string>(url);
  return s;
}

// Unlike with_link, this can also take the link away, when given no value.
Style Style::update_link(std::optional<std::string_view> link) const {
  Style s = *this;
  s.set_link(link);
  return s;
}

Style Style::with_meta(Meta meta) const {
  Style s = *this;
  s.meta_ = std::make_shared<const Meta>(std::move(meta));
  return s;
}

Style Style::from_meta(Meta meta) {
  Style s;
  s.meta_ = std::make_shared<const Meta>(std::move(meta));
  return s;
}

Style Style::without_color() const {
  Style s = *this;
  s.color_ = nullptr;
  s.bgcolor_ = nullptr;
  return s;
}

Style Style::clear_meta_and_links() const {
  Style s = *this;
  s.link_ = nullptr;
  s.meta_ = nullptr;
  return s;
}

// The masks come first as the cheapest test, and contents are compared only when the pointers
// differ. Absent metadata and empty metadata are unequal here, although is_null treats them alike.
bool Style::operator==(const Style& other) const {
  if (set_mask_ != other.set_mask_ || on_bits_ != other.on_bits_) return false;
  if (!same_color(color_, other.color_) || !same_color(bgcolor_, other.bgcolor_)) return false;
  if (link_ != other.link_) {
    if (!link_ || !other.link_ || *link_ != *other.link_) return false;
  }
  if (meta_ != other.meta_) {
    if (!meta_ || !other.meta_ || *meta_ != *other.meta_) return false;
  }
  return true;
}

std::size_t Style::hash() const {
  std::size_t h = static_cast<std::size_t>(set_mask_) << 16 | on_bits_;
  // The constants 1 to 4 stand for absent parts and differ by position. Each part is mixed in
  // whether present or not, so a colour hashes differently as foreground and as background.
  h = mix(h, color_ ? color_->hash() : 1);
  h = mix(h, bgcolor_ ? bgcolor_->hash() : 2);
  h = mix(h, link_ ? std::hash<std::string>{}(*link_) : 3);
  h = mix(h, meta_ ? meta_->hash() : 4);
  return h;
}

std::size_t StyleType::hash() const {
  // The first argument tags the alternative, 0 for a style and 1 for a name, so that the two kinds
  // start from different seeds.
  if (const Style* s = as_style()) return mix(0, s->hash());
  return mix(1, std::hash<std::string>{}(*as_name()));
}

// ---------------------------------------------------------------- syntax

Style Style::parse_or_null(std::string_view definition) {
  // The error is dropped, so a caller cannot tell an invalid definition from "none".
  VornResult<Style> style = parse(definition);
  return style.ok() ? std::move(style).value() : Style();
}

namespace {

// A definition read word by word.
VornResult<Style> parse_definition(std::string_view definition) {
  // "none" has this meaning only when it is the whole definition, apart from surrounding white
  // space. A definition of white space alone also gives the null style, since the loop below then
  // finds no word.
  if (utf8::trim_unicode_space(definition) == "none") return Style();

  Style style;
  WordCursor words(definition);
  // Words apply from left to right and a later one overrides an earlier one of the same sort:
  // "bold not bold" ends with bold set to off. The first word that cannot be read ends the parse
  // with an error, and the partly built style is discarded.
  while (auto word = words.next()) {
    const std::string_view w = *word;
    if (equals_ascii_lower(w, "link")) {
      // The next word is the target whatever it says, with its case kept, so "link on" links to
      // "on" and starts no background colour.
      auto target = words.next();
      if (!target) return err(VornError::style_syntax("URL expected after 'link'"));
      style.set_link(*target);
      continue;
    }
    if (equals_ascii_lower(w, "not")) {
      auto name = words.next();
      if (!name) return err(VornError::style_syntax("attribute expected after 'not'"));
      const auto index = attribute_index(*name);
      if (!index) {
        return err(VornError::style_syntax(
            fmt::format("{} is not a recognized attribute", detail::quote_literal(*name))));
      }
      style.set_attr(*index, false);
      continue;
    }
    if (equals_ascii_lower(w, "on")) {
      // The word after "on" is read as a colour only, without trying the attribute names.
      auto color_word = words.next();
      if (!color_word) return err(VornError::style_syntax("color expected after 'on'"));
      auto color = Color::parse(*color_word);
      if (!color) return err(std::move(color).error());
      style.set_bgcolor(std::move(color).value());
      continue;
    }
    // Attribute words are short; lower-case into a small buffer before looking up.
    std::optional<std::size_t> index;
    // Ten is the length of "underline2", the longest attribute name. A longer word cannot be an
    // attribute, and the limit also keeps the copy within buf.
    if (w.size() <= 10) {
      char buf[10];
      for (std::size_t i = 0; i < w.size(); ++i) {
        const char c = w[i];
        buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
      index = attribute_index(std::string_view(buf, w.size()));
    }
    if (index) {
      style.set_attr(*index, true);
      continue;
    }
    // Attributes have been ruled out, so the word must be a foreground colour. A lower-cased
    // string is allocated only when there is something to lower.
    const bool has_upper = std::any_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    auto color = has_upper ? Color::parse(lower_ascii(w)) : Color::parse(w);
    if (!color) return err(std::move(color).error());
    style.set_color(std::move(color).value());
  }
  return style;
}

// The styles of the definitions this thread parsed last, one slot per hash
// of the definition. A print resolves the same few definitions over and over
// (those of its markup tags); they are read once, and each later copy shares
// the colours and link of the first, which also lets an output encoder know
// the style again by its parts. Short definitions only, and only those that
// parse.
class ParsedStyles {
 public:
  // Together with the fixed number of slots, this bounds the definition text a thread keeps to 64
  // times 64 bytes.
  static constexpr std::size_t LONGEST = 64;

  // Different definitions can fall into the same slot, so the full text is compared before a hit
  // is reported. The pointer is good only until keep next writes to that slot.
  const Style* find(std::string_view definition) const {
    const Slot& slot = slots_[index(definition)];
    return slot.used && slot.definition == definition ? &slot.style : nullptr;
  }
  // Replaces whatever the slot held, without probing for another: two definitions that share a
  // slot push each other out, which costs a new parse but gives no wrong result.
  void keep(std::string_view definition, const Style& style) {
    Slot& slot = slots_[index(definition)];
    slot.definition.assign(definition);
    slot.style = style;
    slot.used = true;
  }

 private:
  struct Slot {
    std::string definition;
    Style style;
    // Keeps a slot not yet filled from matching an empty definition.
    bool used = false;
  };
  static constexpr std::size_t SLOTS = 64;
  static std::size_t index(std::string_view definition) {
    return std::hash<std::string_view>{}(definition) % SLOTS;
  }
  std::array<Slot, SLOTS> slots_;
};

ParsedStyles& parsed_styles() {
  // Made on a thread's first use rather than held in the thread's storage
  // block, which every thread of a process loading the engine clears whole.
  thread_local std::unique_ptr<ParsedStyles> parsed;
  if (!parsed) parsed = std::make_unique<ParsedStyles>();
  return *parsed;
}

}  // namespace

// The empty and the overlong definitions leave before the cache is touched. A hit is returned as a
// copy, so no caller holds a pointer into a slot that a later parse may overwrite.
VornResult<Style> Style::parse(std::string_view definition) {
  if (definition.empty()) return Style();
  if (definition.size() > ParsedStyles::LONGEST) return parse_definition(definition);
  ParsedStyles& parsed = parsed_styles();
  if (const Style* kept = parsed.find(definition)) return *kept;
  VornResult<Style> made = parse_definition(definition);
  // Failures are not kept, so an invalid definition is read again on each call and yields its
  // error afresh.
  if (made) parsed.keep(definition, *made);
  return made;
}

// Writes words that parse can read, in a fixed order: attributes by index, colour, background,
// link. Bold on, italic off, colour "red" and background "blue" give "bold not italic red on
// blue". Metadata has no place in a definition, so a style holding nothing else comes out as
// "none".
std::string Style::definition() const {
  std::string out;
  auto word = [&out](std::string_view w) {
    if (!out.empty()) out += ' ';
    out += w;
  };
  for (std::size_t i = 0; i < ATTRIBUTE_COUNT; ++i) {
    if (!(set_mask_ >> i & 1u)) continue;
    if (!(on_bits_ >> i & 1u)) word("not");
    word(kAttributeNames[i]);
  }
  if (color_) word(color_->name);
  if (bgcolor_) {
    word("on");
    word(bgcolor_->name);
  }
  if (link_) {
    word("link");
    word(*link_);
  }
  if (out.empty()) out = "none";
  return out;
}

// Different spellings of one style come out the same: "b" and "BOLD" both give "bold". Text that
// does not parse is not an error here; it comes back trimmed and lower-cased.
std::string Style::normalize(std::string_view definition) {
  auto parsed = parse(definition);
  if (parsed) return parsed->definition();
  return text_case::lower_keeping_bytes(utf8::trim_unicode_space(definition));
}

// ---------------------------------------------------------------- output

std::string Style::ansi_codes(ColorSystem system) const {
  std::string out;
  // Only attributes that are on produce codes, joined by semicolons: bold with underline gives
  // "1;4". One that is explicitly off writes nothing, just like an unset one.
  if (on_bits_ != 0) {
    for (std::size_t i = 0; i < ATTRIBUTE_COUNT; ++i) {
      if (!(on_bits_ >> i & 1u)) continue;
      if (!out.empty()) out += ';';
      out += kSgrCodes[i];
    }
  }
  auto append_color = [&](const Color& c, bool foreground) {
    // Avoid copying the colour when lowering leaves it unchanged.
    const bool same_kind = (c.kind == ColorType::Default) || system == ColorSystem::Truecolor ||
                           (system == ColorSystem::Standard && c.kind == ColorType::Standard) ||
                           (system == ColorSystem::EightBit && c.kind == ColorType::EightBit) ||
                           (system == ColorSystem::Windows && c.kind == ColorType::Windows);
    if (same_kind) {
      c.append_ansi_codes(out, foreground);
    } else {
      c.downgrade(system).append_ansi_codes(out, foreground);
    }
  };
  if (color_) append_color(*color_, true);
  if (bgcolor_) append_color(*bgcolor_, false);
  return out;
}

// The link encloses the colour and attribute codes: it is opened first and closed last. Bold
// without a link gives ESC[1m as prefix and ESC[0m as suffix. If there are no codes, neither of
// these is written, so an empty style adds nothing to the text.
Style::Affixes Style::render_affixes(ColorSystem system) const {
  const std::string codes = ansi_codes(system);
  Affixes out;
  const std::string* linked = written_link();
  if (linked) {
    out.prefix += "\x1b]8;;";
    append_safe_link(out.prefix, *linked);
    out.prefix += "\x1b\\";
  }
  if (!codes.empty()) {
    out.prefix += "\x1b[";
    out.prefix += codes;
    out.prefix += 'm';
    out.suffix += "\x1b[0m";
  }
  if (linked) out.suffix += "\x1b]8;;\x1b\\";
  return out;
}

std::string Style::render(std::string_view text, std::optional<ColorSystem> system) const {
  // No colour system means plain output, without even the link. The test for empty text comes
  // next, so that no escape sequences are written around nothing.
  if (!system) return std::string(text);
  if (text.empty()) return std::string();
  const Affixes affixes = render_affixes(*system);
  std::string out;
  out.reserve(affixes.prefix.size() + text.size() + affixes.suffix.size());
  out += affixes.prefix;
  out += text;
  out += affixes.suffix;
  return out;
}

std::string Style::get_html_style(const TerminalTheme& theme) const {
  const Color* fg = color_.get();
  const Color* bg = bgcolor_.get();
  // The pointers are swapped before any theme default applies, so either may be null afterwards. A
  // reversed style with only a foreground colour yields a background declaration and no text
  // colour.
  if (is_on(Attr::Reverse)) std::swap(fg, bg);
  std::optional<ColorTriplet> fg_rgb;
  if (fg) fg_rgb = theme.resolve(*fg, true);
  // Dim needs a concrete colour to blend, so it falls back to the theme's foreground and a dim
  // style gets a colour declaration even if it has no colour of its own. The blend is with the
  // theme's background, not the style's.
  if (is_on(Attr::Dim)) {
    fg_rgb = blend_rgb(fg_rgb.value_or(theme.foreground_color), theme.background_color, 0.5);
  }
  std::string out;
  // Puts the separator before each declaration except the first; a value appended straight to out,
  // like the hex colours below, stays part of the declaration just begun.
  auto decl = [&out](std::string_view d) {
    if (!out.empty()) out += "; ";
    out += d;
  };
  if (fg_rgb) {
    const std::string h = fg_rgb->hex();
    decl("color: ");
    out += h;
    decl("text-decoration-color: ");
    out += h;
  }
  if (bg) {
    decl("background-color: ");
    out += theme.resolve(*bg, false).hex();
  }
  if (is_on(Attr::Bold)) decl("font-weight: bold");
  if (is_on(Attr::Italic)) decl("font-style: italic");
  if (is_on(Attr::Underline)) decl("text-decoration: underline");
  if (is_on(Attr::Strike)) decl("text-decoration: line-through");
  if (is_on(Attr::Overline)) decl("text-decoration: overline");
  return out;
}

std::string Style::get_svg_style(const TerminalTheme& theme) const {
  // Theme defaults are filled in first here, unlike in get_html_style, so Reverse exchanges two
  // real colours even when the style sets neither.
  ColorTriplet f = color_ ? theme.resolve(*color_, true) : theme.foreground_color;
  ColorTriplet b = bgcolor_ ? theme.resolve(*bgcolor_, false) : theme.background_color;
  if (is_on(Attr::Reverse)) std::swap(f, b);
  // This has to follow the swap, so that a reversed dim style blends the colour actually drawn
  // with the one behind it. The background goes into the result only through these two steps; it
  // gets no declaration of its own.
  if (is_on(Attr::Dim)) f = blend_rgb(f, b, 0.4);
  std::string out = "fill: ";
  out += f.hex();
  if (is_on(Attr::Bold)) out += ";font-weight: bold";
  if (is_on(Attr::Italic)) out += ";font-style: italic;";
  if (is_on(Attr::Underline)) out += ";text-decoration: underline;";
  if (is_on(Attr::Strike)) out += ";text-decoration: line-through;";
  return out;
}

}  // namespace vorn
