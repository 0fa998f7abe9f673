/*
 * Cuts XML text into events one call at a time, and decodes references and attributes in separate
 * functions that the caller applies to those events. `next` looks at the bytes at `p_`, picks the
 * construct they begin, finds its end, and moves `p_` past it just before returning. The other
 * shared state is `open_`, the stack of start-tag names that end tags are checked against. Events
 * hold views into the text given to the reader, so that text must outlive them. A tag event's
 * `content` and the length of its `name` are what `attributes` takes; each value then goes through
 * `attribute_value` and `unescape`.
 */
#include "vorn_ext/data/xml_events.h"

#include <charconv>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/utf8.h"

namespace vorn_ext::data::xml_events {

namespace {

std::string syntax(std::string_view m) { return fmt::format("syntax error: {}", m); }
std::string ill_formed(std::string_view m) { return fmt::format("ill-formed document: {}", m); }

// `b` must already be upper case and at least as long as `a`: the loop runs over `a` and indexes
// `b` without a check.
bool iequals_ascii_upper(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != b[i]) return false;
  }
  return true;
}

vorn::Result<Event, ReaderError> reader_fail(std::string message, std::size_t offset) {
  return vorn::err(ReaderError{std::move(message), offset});
}

// Surrogates, U+FFFE, U+FFFF and the control characters below U+0020 other than tab, LF and CR
// fall outside these ranges.
bool xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The offset of the ";" that closes a reference whose "&" is just before
// `from`, or npos when markup, another "&", white space or the end of the
// text comes first.
std::size_t reference_end(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    switch (s[i]) {
      case ';': return i;
      case '<':
      case '&':
      case ' ':
      case '\t':
      case '\r':
      case '\n': return std::string_view::npos;
      default: break;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// The order of the tests matters: the specific openings (`<!--`, `<![CDATA[`, DOCTYPE) come before
// the general `<!`, and whatever begins with `<` and matches none of them is read as a start tag.
// A failing call leaves `p_` and `open_` as they were, so calling again gives the same error.
vorn::Result<Event, ReaderError> Reader::next() {
  Event e;
  e.offset = p_;
  // Eof is returned even while `open_` still holds names; a caller that needs a complete document
  // has to look at `open()`.
  if (p_ >= s_.size()) return e;
  const std::size_t start = p_;
  if (s_[p_] == '&') {
    // A reference is a name or a "#" number up to its ";": markup, another
    // "&" or white space before one means the "&" is not closed (and keeps
    // the text of a lone "&" out of the entity name it would otherwise make).
    const std::size_t semi = reference_end(s_, p_ + 1);
    if (semi == std::string_view::npos) {
      return reader_fail(ill_formed("entity or character reference not closed: `;` not found before end of input"), start);
    }
    e.kind = Event::Kind::Reference;
    // In `a&lt;b` the "&" is at 1 and the ";" at 4, so the name is the 2 bytes from 2, `lt`, and
    // reading goes on at 5.
    e.name = s_.substr(p_ + 1, semi - p_ - 1);
    p_ = semi + 1;
    return e;
  }
  if (s_[p_] != '<') {
    // The byte at `p_` is neither "<" nor "&" here, so the text event holds at least one byte and
    // the reader advances. Text around a reference arrives as separate events.
    const std::size_t end = s_.find_first_of("<&", p_);
    const std::size_t stop = end == std::string_view::npos ? s_.size() : end;
    e.kind = Event::Kind::Text;
    e.content = s_.substr(p_, stop - p_);
    p_ = stop;
    return e;
  }
  const std::string_view rest = s_.substr(p_);
  if (rest.starts_with("<!--")) {
    // The search starts after the 4 opening bytes, so the dashes of `<!-->` are not counted twice
    // and that comment is still open.
    const std::size_t end = s_.find("-->", p_ + 4);
    if (end == std::string_view::npos) {
      return reader_fail(syntax("comment not closed: `-->` not found before end of input"), start);
    }
    e.kind = Event::Kind::Comment;
    p_ = end + 3;
    return e;
  }
  if (rest.starts_with("<![CDATA[")) {
    const std::size_t end = s_.find("]]>", p_ + 9);
    if (end == std::string_view::npos) {
      return reader_fail(syntax("CDATA not closed: `]]>` not found before end of input"), start);
    }
    e.kind = Event::Kind::CData;
    // Both 9s are the length of `<![CDATA[`. For `<![CDATA[x]]>` at offset 0, `end` is 10 and the
    // content is 1 byte long.
    e.content = s_.substr(p_ + 9, end - p_ - 9);
    p_ = end + 3;
    return e;
  }
  // The size test keeps a shorter rest from matching as a mere prefix of the keyword; letters
  // match in either case.
  if (rest.size() >= 9 && iequals_ascii_upper(rest.substr(0, 9), "<!DOCTYPE")) return doctype(start);
  if (rest.starts_with("<!")) {
    // A text cut inside the opening of a comment, CDATA section or DOCTYPE
    // is that markup left open, not an unknown one.
    if (rest.size() > 2 && std::string_view("<!--").starts_with(rest)) {
      return reader_fail(syntax("comment not closed: `-->` not found before end of input"), start);
    }
    if (rest.size() > 2 && std::string_view("<![CDATA[").starts_with(rest)) {
      return reader_fail(syntax("CDATA not closed: `]]>` not found before end of input"), start);
    }
    // A rest under 9 bytes is compared with a keyword cut to the same length, which
    // `iequals_ascii_upper` needs.
    if (rest.size() > 2 && rest.size() < 9 && iequals_ascii_upper(rest, std::string_view("<!DOCTYPE").substr(0, rest.size()))) {
      return reader_fail(syntax("DOCTYPE not closed: `>` not found before end of input"), start);
    }
    return reader_fail(syntax("unknown or missed symbol in markup"), start);
  }
  if (rest.starts_with("<?")) {
    // The white space after `xml` separates the declaration from a target that merely begins so:
    // `<?xml-stylesheet ...?>` is a PI. More than 5 bytes are required because `rest[5]` is read.
    const bool decl = rest.size() > 5 && rest.substr(2, 3) == "xml" && is_xml_space(rest[5]);
    const std::size_t end = s_.find("?>", p_ + 2);
    if (end == std::string_view::npos) {
      return reader_fail(syntax(decl ? "XML declaration not closed: `?>` not found before end of input"
                              : "processing instruction not closed: `?>` not found before end of input"),
                  start);
    }
    e.kind = decl ? Event::Kind::Decl : Event::Kind::PI;
    p_ = end + 2;
    return e;
  }
  if (rest.starts_with("</")) {
    const std::size_t end = s_.find('>', p_ + 2);
    if (end == std::string_view::npos) return reader_fail(syntax("tag not closed: `>` not found before end of input"), start);
    std::string_view name = s_.substr(p_ + 2, end - p_ - 2);
    while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
    if (open_.empty()) {
      return reader_fail(ill_formed(fmt::format("close tag `</{}>` does not match any open tag", name)), start);
    }
    // Names are compared byte for byte, prefix and case included. The empty stack was handled
    // above, since `back()` needs an element.
    if (open_.back() != name) {
      return reader_fail(ill_formed(fmt::format("expected `</{}>`, but `</{}>` was found", open_.back(), name)), start);
    }
    open_.pop_back();
    e.kind = Event::Kind::EndTag;
    e.name = name;
    p_ = end + 1;
    return e;
  }
  // A start or empty-element tag: up to the ">" outside quoted values.
  char quote = 0;
  // In `<a b="x>y">` the ">" at 7 is quoted, so the result is 10 and the inside is `a b="x>y"`.
  const std::size_t i = markup_end(p_ + 1, false, quote);
  if (i >= s_.size()) {
    if (quote) {
      return reader_fail(syntax(fmt::format("attribute value not closed: `{}` not found before end of input", quote)),
                  start);
    }
    return reader_fail(syntax("tag not closed: `>` not found before end of input"), start);
  }
  std::string_view inside = s_.substr(p_ + 1, i - p_ - 1);
  // The "/" is dropped from `inside`, so that `attributes` does not take it for the start of a
  // key.
  const bool empty = inside.ends_with('/');
  if (empty) inside.remove_suffix(1);
  std::size_t name_end = 0;
  while (name_end < inside.size() && !is_xml_space(inside[name_end]) && inside[name_end] != '/') ++name_end;
  e.kind = empty ? Event::Kind::EmptyTag : Event::Kind::StartTag;
  e.name = inside.substr(0, name_end);
  e.content = inside;
  e.name_offset = p_ + 1;
  // An empty-element tag has no end tag to wait for, so pushing it would make the next end tag
  // fail to match.
  if (!empty) open_.push_back(e.name);
  p_ = i + 1;
  return e;
}

// The offset of the ">" that ends markup from `from`, outside quoted values
// (and, with `subset`, outside an internal subset in [ ]); the text's size
// when there is none, `quote` then telling an open quote.
std::size_t Reader::markup_end(std::size_t from, bool subset, char& quote) const {
  // Counts open "[" and stays 0 without `subset`, which also turns off the comment and
  // processing-instruction branches.
  int depth = 0;
  quote = 0;
  for (std::size_t i = from; i < s_.size(); ++i) {
    const char c = s_[i];
    if (quote) {
      // Inside quotes just the same quote character counts; the other kind, brackets and ">" are
      // plain content.
      if (c == quote) quote = 0;
    } else if (depth > 0 && s_.compare(i, 4, "<!--") == 0) {
      // A comment in the internal subset is prose: its quotes, brackets and
      // ">" mark nothing.
      const std::size_t close = s_.find("-->", i + 4);
      if (close == std::string_view::npos) return s_.size();
      // This is the ">" of `-->`; the loop's own increment then steps past it.
      i = close + 2;
    } else if (depth > 0 && s_.compare(i, 2, "<?") == 0) {
      const std::size_t close = s_.find("?>", i + 2);
      if (close == std::string_view::npos) return s_.size();
      i = close + 1;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (subset && c == '[') {
      ++depth;
    } else if (subset && c == ']') {
      // A stray "]" must not take the depth below 0, or the closing ">" would no longer be seen at
      // depth 0.
      if (depth > 0) --depth;
    } else if (c == '>' && depth == 0) {
      return i;
    }
  }
  return s_.size();
}

// In `<!DOCTYPE a [<!ELEMENT b ANY>]>` the first ">" is at depth 1 and is passed over; the last
// one ends the markup. The body is examined just for being non-blank, and the event carries
// neither name nor content.
vorn::Result<Event, ReaderError> Reader::doctype(std::size_t start) {
  // Up to the ">" outside quotes and outside an internal subset in [ ].
  char quote = 0;
  const std::size_t i = markup_end(p_ + 9, true, quote);
  if (i >= s_.size()) return reader_fail(syntax("DOCTYPE not closed: `>` not found before end of input"), start);
  std::string_view body = s_.substr(p_ + 9, i - p_ - 9);
  while (!body.empty() && is_xml_space(body.front())) body.remove_prefix(1);
  if (body.empty()) {
    return reader_fail(ill_formed("`<!DOCTYPE>` declaration does not contain a name of a document type"), start);
  }
  Event e;
  e.kind = Event::Kind::DocType;
  e.offset = start;
  p_ = i + 1;
  return e;
}

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ---------------------------------------------------------------------------
// References, attribute values and line ends

std::string normalize_line_ends(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out.push_back('\n');
      // The LF of a CR LF pair is skipped because the CR has already produced one; `\r\n\r` gives
      // two line ends.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

// Names are case-sensitive: `LT` gives no value.
std::optional<char> predefined(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return std::nullopt;
}


// The character of a reference "#..." (the text after "&" and before ";"), or
// the message of why it is invalid.
vorn::Result<std::string, std::string> char_reference(std::string_view body) {
  // `body` must begin with "#", as `unescape` checks before calling; `substr(1)` throws on an
  // empty view.
  std::string_view digits = body.substr(1);
  int radix = 10;
  // Just a lower-case "x" selects hexadecimal. `#X41` stays decimal and fails at its "X".
  if (!digits.empty() && digits[0] == 'x') {
    radix = 16;
    digits.remove_prefix(1);
  }
  auto invalid = [](std::string_view why) { return vorn::err(fmt::format("invalid character reference: {}", why)); };
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) return invalid("unexpected number sign");
  if (digits.empty()) return invalid("cannot parse integer from empty string");
  std::uint32_t code = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, radix);
  // On overflow `from_chars` still moves its pointer past all matching digits, so `#99999999999z`
  // stops at "z" and is reported as a bad digit.
  if (r.ptr != digits.data() + digits.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    // An invalid digit anywhere wins over the size.
    return invalid("invalid digit found in string");
  }
  if (r.ec == std::errc::result_out_of_range) return invalid("number too large to fit in target type");
  // `#1114112` is 0x110000: it fits in 32 bits but lies one past the last code point.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid(fmt::format("`{}` is not a valid codepoint", code));
  // `#0` and `#xFFFE` get this far: they are code points, but XML does not allow them.
  if (!xml_char(code)) return invalid(fmt::format("0x{:x} character is not permitted in XML", code));
  std::string out;
  vorn::utf8::append(out, code);
  return out;
}

// Replaces the predefined entities and character references in `s`.
vorn::Result<std::string, std::string> unescape(std::string_view s) {
  std::string out;
  // Enough for the whole result, as a reference is longer than the UTF-8 bytes it yields.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    // As in text, a reference ends at its ";" or is not closed.
    const std::size_t semi = reference_end(s, i + 1);
    if (semi == std::string_view::npos) {
      return vorn::err(fmt::format("Error while escaping character at range {}..{}: Cannot find ';' after '&'", i, s.size()));
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    if (auto c = predefined(name)) {
      out.push_back(*c);
    } else if (name.starts_with('#')) {
      auto ch = char_reference(name);
      if (!ch) return vorn::err(std::move(ch).error());
      out += ch.value();
    } else {
      return vorn::err(fmt::format("at {}..{}: unrecognized entity `{}`", i + 1, semi, name));
    }
    // Going on after the ";" means replaced text is not scanned again: `&amp;lt;` becomes `&lt;`,
    // not "<".
    i = semi;
  }
  return out;
}

// The attribute value as XML 1.0 normalises it.
vorn::Result<std::string, std::string> attribute_value(std::string_view raw) {
  std::string spaced;
  spaced.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    spaced.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
  }
  // References are replaced last, so a line feed written as `&#10;` stays one, while a literal one
  // has already become a space.
  return unescape(spaced);
}


// The attributes of a tag's inside (name first); positions in messages count
// from the start of the name.
vorn::Result<std::vector<Attribute>, std::string> attributes(std::string_view inside, std::size_t name_len) {
  std::vector<Attribute> out;
  // The keys are views into `inside`; the mapped value is where the key began, for the duplicate
  // message.
  std::unordered_map<std::string_view, std::size_t> seen;
  std::size_t i = name_len;
  for (;;) {
    while (i < inside.size() && is_xml_space(inside[i])) ++i;
    if (i >= inside.size()) return out;
    const std::size_t key_start = i;
    while (i < inside.size() && !is_xml_space(inside[i]) && inside[i] != '=') ++i;
    const std::string_view key = inside.substr(key_start, i - key_start);
    if (auto it = seen.find(key); it != seen.end()) {
      return vorn::err(fmt::format("position {}: duplicated attribute, previous declaration at position {}",
                                   key_start, it->second));
    }
    // `j` looks ahead while `i` stays at the key's end for the message: in `a b c="1"` with
    // `name_len` 1, key `b` is followed by `c`, and the error names position 3.
    std::size_t j = i;
    while (j < inside.size() && is_xml_space(inside[j])) ++j;
    if (j >= inside.size() || inside[j] != '=') {
      return vorn::err(fmt::format("position {}: attribute key must be directly followed by `=` or space", i));
    }
    ++j;
    while (j < inside.size() && is_xml_space(inside[j])) ++j;
    if (j >= inside.size()) return vorn::err(fmt::format("position {}: `=` must be followed by an attribute value", j));
    const char q = inside[j];
    if (q != '"' && q != '\'') {
      return vorn::err(fmt::format("position {}: attribute value must be enclosed in `\"` or `'`", j));
    }
    // The search is for the same quote that opened the value, so `"it's"` is one value.
    const std::size_t close = inside.find(q, j + 1);
    if (close == std::string_view::npos) {
      return vorn::err(fmt::format("position {}: missing closing quote `{}` in attribute value", j, q));
    }
    auto value = attribute_value(inside.substr(j + 1, close - j - 1));
    if (!value) return vorn::err(std::move(value).error());
    seen.emplace(key, key_start);
    // The name remains a view into `inside`, whereas the value is an owned string, since
    // normalising can change its bytes.
    out.push_back(Attribute{key, std::move(value).value()});
    i = close + 1;
  }
}

}  // namespace vorn_ext::data::xml_events
