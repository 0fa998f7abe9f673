#include "vorn_ext/data/xml.h"

#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::xml {

namespace {

constexpr std::size_t MAX_NESTING = 512;

// ---------------------------------------------------------------------------
// The tokeniser

struct Event {
  enum class Kind { StartTag, EmptyTag, EndTag, Text, CData, Comment, Decl, PI, DocType, Reference, Eof };
  Kind kind = Kind::Eof;
  std::string_view name;     // tags: the name; references: the text between & and ;
  std::string_view content;  // tags: the whole inside of < >; text and CDATA: the raw text
  std::size_t name_offset = 0;  // offset of the tag's name (the byte after "<")
};

struct ReaderError {
  std::string message;
  std::size_t offset = 0;
};

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string syntax(std::string_view m) { return fmt::format("syntax error: {}", m); }
std::string ill_formed(std::string_view m) { return fmt::format("ill-formed document: {}", m); }

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  // The offset reached after the last event.
  std::size_t offset() const { return p_; }

  vorn::Result<Event, ReaderError> next() {
    Event e;
    if (p_ >= s_.size()) return e;
    const std::size_t start = p_;
    if (s_[p_] == '&') {
      const std::size_t semi = s_.find(';', p_);
      if (semi == std::string_view::npos) {
        return fail(ill_formed("entity or character reference not closed: `;` not found before end of input"), start);
      }
      e.kind = Event::Kind::Reference;
      e.name = s_.substr(p_ + 1, semi - p_ - 1);
      p_ = semi + 1;
      return e;
    }
    if (s_[p_] != '<') {
      const std::size_t end = s_.find_first_of("<&", p_);
      const std::size_t stop = end == std::string_view::npos ? s_.size() : end;
      e.kind = Event::Kind::Text;
      e.content = s_.substr(p_, stop - p_);
      p_ = stop;
      return e;
    }
    const std::string_view rest = s_.substr(p_);
    if (rest.starts_with("<!--")) {
      const std::size_t end = s_.find("-->", p_ + 4);
      if (end == std::string_view::npos) {
        return fail(syntax("comment not closed: `-->` not found before end of input"), start);
      }
      e.kind = Event::Kind::Comment;
      p_ = end + 3;
      return e;
    }
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = s_.find("]]>", p_ + 9);
      if (end == std::string_view::npos) {
        return fail(syntax("CDATA not closed: `]]>` not found before end of input"), start);
      }
      e.kind = Event::Kind::CData;
      e.content = s_.substr(p_ + 9, end - p_ - 9);
      p_ = end + 3;
      return e;
    }
    if (rest.size() >= 9 && iequals(rest.substr(0, 9), "<!DOCTYPE")) return doctype(start);
    if (rest.starts_with("<!")) return fail(syntax("unknown or missed symbol in markup"), start);
    if (rest.starts_with("<?")) {
      const bool decl = rest.size() > 5 && rest.substr(2, 3) == "xml" && is_xml_space(rest[5]);
      const std::size_t end = s_.find("?>", p_ + 2);
      if (end == std::string_view::npos) {
        return fail(syntax(decl ? "XML declaration not closed: `?>` not found before end of input"
                                : "processing instruction not closed: `?>` not found before end of input"),
                    start);
      }
      e.kind = decl ? Event::Kind::Decl : Event::Kind::PI;
      p_ = end + 2;
      return e;
    }
    if (rest.starts_with("</")) {
      const std::size_t end = s_.find('>', p_ + 2);
      if (end == std::string_view::npos) return fail(syntax("tag not closed: `>` not found before end of input"), start);
      std::string_view name = s_.substr(p_ + 2, end - p_ - 2);
      while (!name.empty() && is_xml_space(name.back())) name.remove_suffix(1);
      if (open_.empty()) {
        return fail(ill_formed(fmt::format("close tag `</{}>` does not match any open tag", name)), start);
      }
      if (open_.back() != name) {
        return fail(ill_formed(fmt::format("expected `</{}>`, but `</{}>` was found", open_.back(), name)), start);
      }
      open_.pop_back();
      e.kind = Event::Kind::EndTag;
      e.name = name;
      p_ = end + 1;
      return e;
    }
    // A start or empty-element tag: up to the ">" outside quoted values.
    char quote = 0;
    const std::size_t i = markup_end(p_ + 1, false, quote);
    if (i >= s_.size()) {
      if (quote) {
        return fail(syntax(fmt::format("attribute value not closed: `{}` not found before end of input", quote)),
                    start);
      }
      return fail(syntax("tag not closed: `>` not found before end of input"), start);
    }
    std::string_view inside = s_.substr(p_ + 1, i - p_ - 1);
    const bool empty = inside.ends_with('/');
    if (empty) inside.remove_suffix(1);
    std::size_t name_end = 0;
    while (name_end < inside.size() && !is_xml_space(inside[name_end]) && inside[name_end] != '/') ++name_end;
    e.kind = empty ? Event::Kind::EmptyTag : Event::Kind::StartTag;
    e.name = inside.substr(0, name_end);
    e.content = inside;
    e.name_offset = p_ + 1;
    if (!empty) open_.push_back(e.name);
    p_ = i + 1;
    return e;
  }

 private:
  static bool iequals(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      char x = a[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
      if (x != b[i]) return false;
    }
    return true;
  }

  // The offset of the ">" that ends markup from `from`, outside quoted values
  // (and, with `subset`, outside an internal subset in [ ]); the text's size
  // when there is none, `quote` then telling an open quote.
  std::size_t markup_end(std::size_t from, bool subset, char& quote) const {
    int depth = 0;
    quote = 0;
    for (std::size_t i = from; i < s_.size(); ++i) {
      const char c = s_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (subset && c == '[') {
        ++depth;
      } else if (subset && c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        return i;
      }
    }
    return s_.size();
  }

  vorn::Result<Event, ReaderError> fail(std::string message, std::size_t offset) {
    return vorn::err(ReaderError{std::move(message), offset});
  }

  vorn::Result<Event, ReaderError> doctype(std::size_t start) {
    // Up to the ">" outside quotes and outside an internal subset in [ ].
    char quote = 0;
    const std::size_t i = markup_end(p_ + 9, true, quote);
    if (i >= s_.size()) return fail(syntax("DOCTYPE not closed: `>` not found before end of input"), start);
    std::string_view body = s_.substr(p_ + 9, i - p_ - 9);
    while (!body.empty() && is_xml_space(body.front())) body.remove_prefix(1);
    if (body.empty()) {
      return fail(ill_formed("`<!DOCTYPE>` declaration does not contain a name of a document type"), start);
    }
    Event e;
    e.kind = Event::Kind::DocType;
    p_ = i + 1;
    return e;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::vector<std::string_view> open_;
};

// ---------------------------------------------------------------------------
// References, attribute values and line ends

std::string normalize_line_ends(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      out.push_back(raw[i]);
    }
  }
  return out;
}

std::optional<char> predefined(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return std::nullopt;
}

bool xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The character of a reference "#..." (the text after "&" and before ";"), or
// the message of why it is invalid.
vorn::Result<std::string, std::string> char_reference(std::string_view body) {
  std::string_view digits = body.substr(1);
  int radix = 10;
  if (!digits.empty() && digits[0] == 'x') {
    radix = 16;
    digits.remove_prefix(1);
  }
  auto invalid = [](std::string_view why) { return vorn::err(fmt::format("invalid character reference: {}", why)); };
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) return invalid("unexpected number sign");
  if (digits.empty()) return invalid("cannot parse integer from empty string");
  std::uint32_t code = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code, radix);
  if (r.ptr != digits.data() + digits.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
    // An invalid digit anywhere wins over the size.
    return invalid("invalid digit found in string");
  }
  if (r.ec == std::errc::result_out_of_range) return invalid("number too large to fit in target type");
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid(fmt::format("`{}` is not a valid codepoint", code));
  if (!xml_char(code)) return invalid(fmt::format("0x{:x} character is not permitted in XML", code));
  std::string out;
  vorn::utf8::append(out, code);
  return out;
}

// Replaces the predefined entities and character references in `s`.
vorn::Result<std::string, std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    const std::size_t semi = s.find(';', i + 1);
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
  return unescape(spaced);
}

struct Attribute {
  std::string_view name;
  std::string value;
};

// The attributes of a tag's inside (name first); positions in messages count
// from the start of the name.
vorn::Result<std::vector<Attribute>, std::string> attributes(std::string_view inside, std::size_t name_len) {
  std::vector<Attribute> out;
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
    const std::size_t close = inside.find(q, j + 1);
    if (close == std::string_view::npos) {
      return vorn::err(fmt::format("position {}: missing closing quote `{}` in attribute value", j, q));
    }
    auto value = attribute_value(inside.substr(j + 1, close - j - 1));
    if (!value) return vorn::err(std::move(value).error());
    seen.emplace(key, key_start);
    out.push_back(Attribute{key, std::move(value).value()});
    i = close + 1;
  }
}

// ---------------------------------------------------------------------------
// The document builder

struct Element {
  std::string name;
  Map children;
  std::string text;
  std::unordered_map<std::string, std::size_t> key_index;
  Position position;

  std::pair<std::string, Node> finish() && {
    const std::string trimmed(text_scan::trim(text));
    Meta meta;
    meta.position = position;
    meta.xml_kind = XmlKind::Element;
    if (!children.empty()) {
      if (!trimmed.empty()) {
        Meta tm;
        tm.xml_kind = XmlKind::Text;
        children.emplace_back("#text", Node(Value::str(trimmed), std::move(tm)));
      }
      return {std::move(name), Node(Value::map(std::move(children)), std::move(meta))};
    }
    return {std::move(name), Node(trimmed.empty() ? Value::null() : Value::str(trimmed), std::move(meta))};
  }
};

vorn::Result<Element, std::string> open(const Event& tag, Position position) {
  Element e;
  e.name = std::string(tag.name);
  e.position = position;
  auto attrs = attributes(tag.content, tag.name.size());
  if (!attrs) return vorn::err(std::move(attrs).error());
  for (Attribute& a : attrs.value()) {
    Meta meta;
    meta.position = position;
    meta.xml_kind = XmlKind::Attribute;
    std::string key = "@" + std::string(a.name);
    e.key_index.emplace(key, e.children.size());
    e.children.emplace_back(std::move(key), Node(Value::str(std::move(a.value)), std::move(meta)));
  }
  return e;
}

void attach(Element& parent, std::string name, Node node) {
  auto it = parent.key_index.find(name);
  if (it == parent.key_index.end()) {
    parent.key_index.emplace(name, parent.children.size());
    parent.children.emplace_back(std::move(name), std::move(node));
    return;
  }
  Node& existing = parent.children[it->second].second;
  if (existing.value.as_seq() && !existing.meta.xml_kind) {
    existing.value.as_seq()->push_back(std::move(node));
    return;
  }
  // The list itself carries no metadata.
  Node list(Value::seq(Seq(2)));
  Seq& items = *list.value.as_seq();
  std::swap(items[0], existing);
  items[1] = std::move(node);
  std::swap(existing, list);
}

}  // namespace

DataResult<Node> parse(std::string_view text) {
  text = text_scan::skip_bom(text);
  if (auto bad = text_scan::check_utf8(Format::Xml, text)) return vorn::err(std::move(*bad));
  LineIndex index(text);
  auto fail = [&](std::string_view message, Position at) { return vorn::err(DataError(Format::Xml, message, at)); };
  Reader reader(text);
  std::vector<Element> stack;
  std::optional<std::pair<std::string, Node>> root;
  for (;;) {
    const std::size_t start = reader.offset();
    auto next = reader.next();
    if (!next) return fail(next.error().message, index.position(next.error().offset));
    const Event& e = next.value();
    // The event's position: its first character that is not white space.
    auto event_position = [&] {
      std::size_t q = start;
      while (q < text.size()) {
        char32_t c;
        const std::size_t n = vorn::utf8::decode(text, q, c);
        if (!text_scan::is_white_space(c)) break;
        q += n;
      }
      return index.position(q);
    };
    auto add_text = [&](std::string piece) -> std::optional<DataError> {
      if (stack.empty()) return DataError(Format::Xml, "text outside the root element", event_position());
      stack.back().text += piece;
      return std::nullopt;
    };
    switch (e.kind) {
      case Event::Kind::StartTag:
      case Event::Kind::EmptyTag: {
        const Position at = event_position();
        if (root && stack.empty()) return fail("more than one root element", at);
        if (e.kind == Event::Kind::StartTag && stack.size() >= MAX_NESTING) {
          return fail(fmt::format("nesting deeper than {} levels", MAX_NESTING), at);
        }
        auto element = open(e, at);
        if (!element) return fail(element.error(), at);
        if (e.kind == Event::Kind::StartTag) {
          stack.push_back(std::move(element).value());
          break;
        }
        auto finished = std::move(element).value().finish();
        if (stack.empty()) {
          root = std::move(finished);
        } else {
          attach(stack.back(), std::move(finished.first), std::move(finished.second));
        }
        break;
      }
      case Event::Kind::EndTag: {
        if (stack.empty()) break;
        auto finished = std::move(stack.back()).finish();
        stack.pop_back();
        if (stack.empty()) {
          root = std::move(finished);
        } else {
          attach(stack.back(), std::move(finished.first), std::move(finished.second));
        }
        break;
      }
      case Event::Kind::Text: {
        std::string piece = normalize_line_ends(e.content);
        if (stack.empty()) {
          if (text_scan::trim(piece).empty()) break;
          return fail("text outside the root element", event_position());
        }
        stack.back().text += piece;
        break;
      }
      case Event::Kind::CData: {
        if (auto failure = add_text(normalize_line_ends(e.content))) return vorn::err(std::move(*failure));
        break;
      }
      case Event::Kind::Reference: {
        std::string replacement;
        if (e.name.starts_with('#')) {
          auto ch = char_reference(e.name);
          if (!ch) return fail(ch.error(), event_position());
          replacement = std::move(ch).value();
        } else {
          auto r = unescape(fmt::format("&{};", e.name));
          if (!r) return fail(r.error(), event_position());
          replacement = std::move(r).value();
        }
        if (auto failure = add_text(std::move(replacement))) return vorn::err(std::move(*failure));
        break;
      }
      case Event::Kind::Comment:
      case Event::Kind::Decl:
      case Event::Kind::PI:
      case Event::Kind::DocType: break;
      case Event::Kind::Eof: {
        if (!stack.empty()) {
          return fail(fmt::format("unclosed element <{}>", stack.back().name), stack.back().position);
        }
        if (!root) return fail("no root element", index.position(text.size()));
        Map top;
        top.emplace_back(std::move(root->first), std::move(root->second));
        return Node(Value::map(std::move(top)));
      }
    }
  }
}

bool looks_like(std::string_view text) {
  if (text.size() >= 5 && text.starts_with("<?xml")) return true;
  if (text.size() < 2 || text[0] != '<') return false;
  char32_t c;
  vorn::utf8::decode(text, 1, c);
  return c == '_' || text_scan::is_alphabetic(c);
}

}  // namespace vorn_ext::data::xml
