/*
 * Builds the node tree from the reader's events in one pass, without recursion. Start tags push an
 * Element on a stack, character data gathers in the top one, and an end tag finishes the top
 * element and attaches it to its parent, or makes it the root when the stack is empty. Errors from
 * the reader and its helpers become DataErrors with a position, and the first one ends the parse.
 */
#include "vorn_ext/data/xml.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/text_scan.h"
#include "vorn_ext/data/xml_events.h"

namespace vorn_ext::data::xml {

namespace {

using namespace xml_events;

constexpr std::size_t MAX_NESTING = 512;

// ---------------------------------------------------------------------------
// The document builder

struct Element {
  std::string name;
  Map children;
  // Raw character data from every piece directly inside the element, trimmed only in finish.
  std::string text;
  // Maps a key to its index in children; indexes stay right because children only grows, and only
  // at its end, until finish.
  std::unordered_map<std::string, std::size_t> key_index;
  Position position;

  // Consumes the element. For example, <a>hi</a> gives the string "hi", <a x="1">hi</a> gives a
  // map of "@x" and "#text", and <a> </a> gives null.
  std::pair<std::string, Node> finish() && {
    const std::string trimmed(text_scan::trim(text));
    Meta meta;
    meta.set_position(position);
    meta.set_xml_kind(XmlKind::Element);
    if (!children.empty()) {
      if (!trimmed.empty()) {
        Meta tm;
        tm.set_xml_kind(XmlKind::Text);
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
    // An attribute takes the position of its tag, not one of its own.
    meta.set_position(position);
    meta.set_xml_kind(XmlKind::Attribute);
    // An XML name cannot begin with "@", so an attribute never shares a key with a child element.
    std::string key = "@" + std::string(a.name);
    e.key_index.emplace(key, e.children.size());
    e.children.emplace_back(std::move(key), Node(Value::str(std::move(a.value)), std::move(meta)));
  }
  return e;
}

// The first child of a name is stored plain, the second turns that slot into a list of both, and
// later ones are appended. The slot never moves, which keeps the order of first appearance.
void attach(Element& parent, std::string name, Node node) {
  auto it = parent.key_index.find(name);
  if (it == parent.key_index.end()) {
    parent.key_index.emplace(name, parent.children.size());
    parent.children.emplace_back(std::move(name), std::move(node));
    return;
  }
  Node& existing = parent.children[it->second].second;
  // Nodes made from elements carry an XML kind and gathered lists do not, which tells the two
  // apart.
  if (existing.value.as_seq() && !std::as_const(existing.meta)->xml_kind) {
    existing.value.as_seq()->push_back(std::move(node));
    return;
  }
  // The list itself carries no metadata.
  Node list(Value::seq(Seq(2)));
  Seq& items = *list.value.as_seq();
  // The first child moves into the list, leaving a blank node in the slot, and the second swap
  // puts the list there.
  std::swap(items[0], existing);
  items[1] = std::move(node);
  std::swap(existing, list);
}

}  // namespace

DataResult<Node> parse(std::string_view text) {
  text = text_scan::skip_bom(text);
  if (auto bad = text_scan::check_utf8(Format::Xml, text)) return vorn::err(std::move(*bad));
  // The index and the reader share the text after the byte order mark, so the offsets of one fit
  // the other.
  LineIndex index(text);
  auto fail = [&](std::string_view message, Position at) { return vorn::err(DataError(Format::Xml, message, at)); };
  Reader reader(text);
  std::vector<Element> stack;
  std::optional<std::pair<std::string, Node>> root;
  for (;;) {
    // Taken before next() moves the reader on, as event_position scans forward from here.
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
      // Stricter than plain text: outside the root even a blank CDATA section or a reference such
      // as &#32; is an error.
      if (stack.empty()) return DataError(Format::Xml, "text outside the root element", event_position());
      stack.back().text += piece;
      return std::nullopt;
    };
    switch (e.kind) {
      case Event::Kind::StartTag:
      case Event::Kind::EmptyTag: {
        const Position at = event_position();
        if (root && stack.empty()) return fail("more than one root element", at);
        // With 512 elements open, the next start tag fails.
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
        // Popped before attaching, so that stack.back() is the parent.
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
          // White space around the root element, such as a final newline, is dropped.
          if (text_scan::trim(piece).empty()) break;
          return fail("text outside the root element", event_position());
        }
        // Pieces are joined untrimmed: 1 &lt; 2 arrives as "1 ", "<" and " 2", and trimming each
        // would lose the inner spaces.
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
        // The replacement is added as plain characters and not scanned again, so &lt;b&gt; opens
        // no element, and a carriage return written as &#13; is not normalised.
        if (auto failure = add_text(std::move(replacement))) return vorn::err(std::move(*failure));
        break;
      }
      case Event::Kind::Comment:
      case Event::Kind::Decl:
      case Event::Kind::PI:
      // Skipped without splitting the text: a<!--x-->b gives "ab".
      case Event::Kind::DocType: break;
      case Event::Kind::Eof: {
        if (!stack.empty()) {
          // Reports the innermost open element at its start tag, not at the end of the text.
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

// Tests the very first characters only, so leading white space or a byte order mark gives false,
// and true does not mean the text will parse.
bool looks_like(std::string_view text) {
  if (text.size() >= 5 && text.starts_with("<?xml")) return true;
  if (text.size() < 2 || text[0] != '<') return false;
  char32_t c;
  vorn::utf8::decode(text, 1, c);
  return c == '_' || text_scan::is_alphabetic(c);
}

}  // namespace vorn_ext::data::xml
