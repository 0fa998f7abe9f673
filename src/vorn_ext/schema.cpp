/*
 * Draws a JSON Schema as a tree and turns two schemas into a list of changes marked breaking or
 * not. Both rest on shared helpers: member lookup, a resolver for references within one document,
 * and short texts for types and constraints. The tree side makes an entry for a schema and
 * descends through its keywords. The comparison first follows references on both sides, then goes
 * through the resulting schemas keyword by keyword. Both keep track of the references being
 * expanded, so that cycles end, and record running out of budget in a flag that reaches the
 * output. Resolved schemas are pointers into the caller's values, which must stay alive and
 * unmoved meanwhile.
 */
#include "vorn_ext/schema.h"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fmt/format.h>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/tree.h"
#include "vorn/utf8.h"
#include "vorn_ext/detail/themed.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::schema {

using Kind = Value::Kind;

namespace {

bool is_object(const Value& v) { return v.kind() == Kind::Object; }
bool is_array(const Value& v) { return v.kind() == Kind::Array; }
bool is_string(const Value& v) { return v.kind() == Kind::String; }
// A value that is not a boolean is neither true nor false here, so `!is_true(v)` does not mean the
// schema `false`: it also holds for an object schema.
bool is_true(const Value& v) { return v.kind() == Kind::Bool && v.as_bool(); }
bool is_false(const Value& v) { return v.kind() == Kind::Bool && !v.as_bool(); }

// Decided by spelling alone: "100" is an integer, "1e2" and "100.0" are not.
bool is_integer_text(std::string_view t) { return t.find_first_of(".eE") == std::string_view::npos; }

// Integer and fractional spellings are kept apart, so 1 and 1.0 differ, while 1.0 and 1.00 are
// equal through their double value. Integers that fit in 64 bits compare by value, which makes
// "-0" equal to "0" although the texts differ.
bool numbers_equal(std::string_view a, std::string_view b) {
  const bool ia = is_integer_text(a);
  if (ia != is_integer_text(b)) return false;
  if (a == b) return true;
  if (ia) {
    long long x = 0, y = 0;
    const auto ra = std::from_chars(a.data(), a.data() + a.size(), x);
    const auto rb = std::from_chars(b.data(), b.data() + b.size(), y);
    if (ra.ec == std::errc() && rb.ec == std::errc() && ra.ptr == a.data() + a.size() &&
        rb.ptr == b.data() + b.size())
      return x == y;
    // Beyond 64 bits: "-0"-style spellings aside, the written digits decide.
  }
  return std::strtod(std::string(a).c_str(), nullptr) == std::strtod(std::string(b).c_str(), nullptr);
}

// A number's value as a double, when it is a number.
std::optional<double> number_of(const Value* v) {
  // A missing value, a string or a NonFinite value gives nullopt, which keyword_breaks then treats
  // like an absent bound.
  if (v == nullptr || v->kind() != Kind::Number) return std::nullopt;
  return std::strtod(v->text().c_str(), nullptr);
}

std::string styled_piece_text(std::string_view text) { return sanitize::sanitize_single_line(text); }

// Names, descriptions and constraint texts come out of the schema, so they pass through
// sanitize_single_line before being styled: a line feed inside a key becomes U+240A and an ESC
// becomes U+241B, which keeps an entry on its one line.
void add_piece(vorn::Text& line, std::string_view text, const vorn::Style& style) {
  const std::string safe = styled_piece_text(text);
  if (style.is_null()) line.append(safe);
  else line.append(safe, vorn::StyleType(style));
}

vorn::Text styled(std::string_view text, const vorn::Style& style) {
  vorn::Text t;
  add_piece(t, text, style);
  return t;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// ---- JSON helpers ----

const Value* member(const Value& object, std::string_view key) {
  // Anything but an object yields nullptr, so callers can ask a boolean schema for a keyword
  // without checking its kind first. When a key occurs twice the first occurrence is returned, and
  // the index in Resolver::Memo keeps to the same rule.
  if (!is_object(object)) return nullptr;
  for (const auto& m : object.members())
    if (m.first == key) return &m.second;
  return nullptr;
}

bool json_equal(const Value& a, const Value& b) {
  std::size_t steps = 0;
  return json_equal(a, b, steps);
}

// Pairs wait on an explicit stack, so deep nesting costs heap memory rather than call stack.
// `steps` grows by one for each pair taken, also when the answer turns out false, and is added to
// rather than reset; Differ charges it against its work limit.
bool json_equal(const Value& a, const Value& b, std::size_t& steps) {
  std::vector<std::pair<const Value*, const Value*>> work{{&a, &b}};
  std::vector<const Value::Member*> sorted;
  while (!work.empty()) {
    auto [x, y] = work.back();
    work.pop_back();
    ++steps;
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Kind::Null: break;
      case Kind::Bool:
        if (x->as_bool() != y->as_bool()) return false;
        break;
      case Kind::Number:
        if (!numbers_equal(x->text(), y->text())) return false;
        break;
      case Kind::NonFinite:
      case Kind::String:
        if (x->text() != y->text()) return false;
        break;
      case Kind::Array: {
        const auto& ex = x->elements();
        const auto& ey = y->elements();
        if (ex.size() != ey.size()) return false;
        for (std::size_t i = 0; i < ex.size(); ++i) work.emplace_back(&ex[i], &ey[i]);
        break;
      }
      case Kind::Object: {
        const auto& mx = x->members();
        const auto& my = y->members();
        if (mx.size() != my.size()) return false;
        // Member order does not count: {"a":1,"b":2} equals {"b":2,"a":1}. One side is sorted by
        // key through pointers and the other side's members are found in it by binary search, so a
        // wide object costs n log n instead of n squared. The vector is declared outside the loop
        // to reuse its storage, hence the clear.
        sorted.clear();
        for (const auto& m : my) sorted.push_back(&m);
        std::sort(sorted.begin(), sorted.end(), [](auto* l, auto* r) { return l->first < r->first; });
        for (const auto& m : mx) {
          auto it = std::lower_bound(sorted.begin(), sorted.end(), m.first,
                                     [](const Value::Member* l, const std::string& k) { return l->first < k; });
          if (it == sorted.end() || (*it)->first != m.first) return false;
          work.emplace_back(&m.second, &(*it)->second);
        }
        break;
      }
    }
  }
  return true;
}

// The limit is tested between values, so the text can run past it by a whole key or string, and it
// then ends without its closing brackets. With a limit of 5, [1234567,8] gives "[1234567": one
// byte is within the limit, eight are not. A caller that needs complete JSON has to pass a limit
// the value cannot exceed.
std::string compact_json(const Value& value, std::size_t limit) {
  std::string out;
  struct Frame {
    const Value* v;
    std::size_t i;
  };
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    switch (v.kind()) {
      case Kind::Null: out += "null"; break;
      case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
      case Kind::Number:
      case Kind::NonFinite: out += v.text(); break;
      case Kind::String: out += vorn::json::quote_py(v.text(), false); break;
      case Kind::Array:
        out += '[';
        stack.push_back({&v, 0});
        break;
      case Kind::Object:
        out += '{';
        stack.push_back({&v, 0});
        break;
    }
  };
  open(value);
  while (!stack.empty() && out.size() <= limit) {
    Frame& top = stack.back();
    const bool object = is_object(*top.v);
    const std::size_t n = object ? top.v->members().size() : top.v->elements().size();
    if (top.i == n) {
      out += object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (top.i > 0) out += ',';
    const Value* child;
    if (object) {
      const auto& m = top.v->members()[top.i];
      out += vorn::json::quote_py(m.first, false);
      out += ':';
      child = &m.second;
    } else {
      child = &top.v->elements()[top.i];
    }
    // The index must move on before open() runs: a container child pushes a frame, which may
    // reallocate the stack and leave `top` dangling. `child` is not affected, since it points into
    // the value and not into the stack.
    ++top.i;
    open(*child);
  }
  return out;
}

Value clone(const Value& value) {
  // Node by node with an explicit stack, so that any depth is copied: strings,
  // keys and number texts keep their bytes as read (a key holding a byte that
  // is not UTF-8 would come back as another key through JSON text).
  auto leaf = [](const Value& v) {
    switch (v.kind()) {
      case Kind::Null: return Value();
      case Kind::Bool: return Value::boolean(v.as_bool());
      case Kind::Number: return Value::number(v.text());
      case Kind::NonFinite: return Value::non_finite(v.text());
      case Kind::String: return Value::string(v.text());
      case Kind::Array: return Value::array({});
      case Kind::Object: return Value::object({});
    }
    return Value();
  };
  Value out = leaf(value);
  std::vector<std::pair<const Value*, Value*>> work{{&value, &out}};
  while (!work.empty()) {
    const auto [from, to] = work.back();
    work.pop_back();
    if (is_array(*from)) {
      auto& elements = to->elements();
      elements.reserve(from->elements().size());
      for (const Value& e : from->elements()) elements.push_back(leaf(e));
      // Pointers to the copies are taken in a second loop, after the list has received its last
      // element, because growth could move the elements. Later rounds fill the children's own
      // lists and leave this one alone, so the stored pointers hold until they are used. The
      // object branch below follows the same order.
      for (std::size_t i = 0; i < elements.size(); ++i) work.emplace_back(&from->elements()[i], &elements[i]);
    } else if (is_object(*from)) {
      auto& members = to->members();
      members.reserve(from->members().size());
      for (const auto& [key, child] : from->members()) members.emplace_back(key, leaf(child));
      for (std::size_t i = 0; i < members.size(); ++i) work.emplace_back(&from->members()[i].second, &members[i].second);
    }
  }
  return out;
}

namespace {

// RFC 6901 evaluation with `find(object, key)` for an object's member.
template <typename Find>
const Value* walk_pointer(const Value& root, std::string_view text, Find&& find) {
  // The empty pointer names the whole document, and any other must start with a slash. A slash at
  // the end asks for one more token, the empty one: "/a/" is the member "" of the member "a".
  if (text.empty()) return &root;
  if (text[0] != '/') return nullptr;
  const Value* cur = &root;
  std::size_t pos = 1;
  while (true) {
    const std::size_t end = std::min(text.find('/', pos), text.size());
    std::string token;
    for (std::size_t i = pos; i < end; ++i) {
      // Both escapes are undone in a single pass from left to right, so "~01" becomes "~1" and not
      // "/": the "~0" is consumed first and the "1" is then an ordinary character. Replacing one
      // escape over the whole token and then the other could decode twice.
      if (text[i] == '~' && i + 1 < end && text[i + 1] == '1') token += '/', ++i;
      else if (text[i] == '~' && i + 1 < end && text[i + 1] == '0') token += '~', ++i;
      else token += text[i];
    }
    if (is_object(*cur)) {
      cur = find(*cur, token);
    } else if (is_array(*cur)) {
      // An array index is plain decimal without leading zeros: "0" and "10" are accepted, while
      // "01", "-" and the empty token find nothing. An index too large for size_t is turned down
      // by from_chars, and one past the end by the size test.
      if (token.empty() || (token.size() > 1 && token[0] == '0') ||
          !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
      std::size_t index = 0;
      const auto r = std::from_chars(token.data(), token.data() + token.size(), index);
      if (r.ec != std::errc() || index >= cur->elements().size()) return nullptr;
      cur = &cur->elements()[index];
    } else {
      return nullptr;
    }
    if (cur == nullptr) return nullptr;
    if (end == text.size()) return cur;
    pos = end + 1;
  }
}

}  // namespace

const Value* pointer(const Value& root, std::string_view text) {
  return walk_pointer(root, text, [](const Value& object, std::string_view key) { return member(object, key); });
}

// ---- Documents and summaries ----

vorn::Result<Value, SchemaError> parse(std::string_view text) {
  auto parsed = vorn::json::Parser::parse(text);
  if (!parsed) return vorn::err(SchemaError{"not JSON: " + vorn::json::command_message(parsed.error())});
  Value v = std::move(parsed).value();
  // `true` and `false` are schemas too: the first admits every value, the second none. Later code
  // therefore has to expect a root that is a boolean, not just an object.
  if (v.kind() != Kind::Object && v.kind() != Kind::Bool)
    return vorn::err(SchemaError{"a JSON Schema is an object (or true or false)"});
  return v;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign that is not followed by two hexadecimal digits stays as it is, so "%zz" and a
    // final "%4" are copied literally instead of failing the reference.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int h = hex_digit(s[i + 1]), l = hex_digit(s[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    bytes += s[i];
  }
  // The escapes are collected as bytes before this loop reads characters, because one character
  // can be spread over several of them: "%C3%A9" gives the bytes C3 A9, which are the single
  // character U+00E9.
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(bytes, i, c);
    vorn::utf8::append(out, c);
    i += n;
  }
  return out;
}

}  // namespace

namespace {

// The first object of `value` (itself included, depth first in document
// order) for which `found` is true, or nullptr; `found` sees every object
// until then.
template <typename Found>
const Value* first_object(const Value& value, Found&& found) {
  // Children are pushed in reverse, so the first child is popped first and the walk follows
  // document order. That order decides which schema wins when two share an anchor.
  std::vector<const Value*> work{&value};
  while (!work.empty()) {
    const Value* v = work.back();
    work.pop_back();
    if (is_object(*v)) {
      if (found(*v)) return v;
      const auto& ms = v->members();
      for (auto it = ms.rbegin(); it != ms.rend(); ++it) work.push_back(&it->second);
    } else if (is_array(*v)) {
      const auto& es = v->elements();
      for (auto it = es.rbegin(); it != es.rend(); ++it) work.push_back(&*it);
    }
  }
  return nullptr;
}

}  // namespace

// What a resolver has learnt of its document: each reference's answer, the
// members of the objects a pointer went through, and the anchors, so that a
// chain of references costs time in proportion to its length and the
// document's size instead of their product.
struct Resolver::Memo {
  // Objects with at most this many members are searched in place.
  static constexpr std::size_t INDEXED = 8;
  // By reference text. A null pointer marks a reference that failed, and the string beside it then
  // holds the reason; failures are remembered as well as successes.
  std::unordered_map<std::string, std::pair<const Value*, std::string>> answers;
  // Keyed by the object's address, with names that are views into its keys. Both go stale if the
  // document is changed, moved or destroyed while the resolver is in use.
  std::unordered_map<const Value*, std::unordered_map<std::string_view, const Value*>> members;
  std::optional<std::unordered_map<std::string_view, const Value*>> anchors;

  // Up to eight members are searched directly; a larger object gets an index on its first lookup,
  // and later pointers through the same "$defs" reuse it. Both routes give the same answer, also
  // for duplicate keys.
  const Value* member_of(const Value& object, std::string_view key) {
    if (object.members().size() <= INDEXED) return member(object, key);
    auto [at, made] = members.try_emplace(&object);
    if (made)
      for (const auto& [name, value] : object.members()) at->second.try_emplace(name, &value);  // the first wins
    const auto found = at->second.find(key);
    return found == at->second.end() ? nullptr : found->second;
  }

  // find_anchor's answer, every anchor of the document gathered in one walk.
  const Value* anchor(const Value& root, std::string_view name) {
    if (!anchors) {
      anchors.emplace();
      // The callback returns false every time, so the walk does not stop early and covers the
      // whole document. try_emplace keeps the first schema for a name, which matches what
      // find_anchor returns.
      first_object(root, [&](const Value& v) {
        const Value* a = member(v, "$anchor");
        if (a != nullptr && is_string(*a)) anchors->try_emplace(a->text(), &v);
        const Value* id = member(v, "$id");
        if (id != nullptr && is_string(*id) && !id->text().empty() && id->text()[0] == '#')
          anchors->try_emplace(std::string_view(id->text()).substr(1), &v);
        return false;
      });
    }
    const auto found = anchors->find(name);
    return found == anchors->end() ? nullptr : found->second;
  }
};

// The memo is held through a shared pointer, so resolve() can fill it although it is const, and
// copies of a resolver share what has been learnt.
Resolver::Resolver(const Value& root) : root_(&root), memo_(std::make_shared<Memo>()) {}

vorn::Result<const Value*, std::string> Resolver::resolve(std::string_view reference) const {
  // A reference is worked out just once: the entry is created first, and `made` tells whether it
  // still has to be filled. A text that does not start with "#" is answered without looking at the
  // document.
  auto [at, made] = memo_->answers.try_emplace(std::string(reference));
  std::pair<const Value*, std::string>& answer = at->second;
  if (made) {
    if (reference.empty() || reference[0] != '#') {
      answer.second = "another document";
    } else {
      // Percent escapes are undone before the pointer is split into tokens, so "#/$defs/a%7E1b"
      // becomes "/$defs/a~1b" and reaches the key "a/b". An empty fragment, from "#", is the root
      // itself.
      const std::string fragment = percent_decode(reference.substr(1));
      const Value* found = root_;
      if (fragment.empty()) {
      } else if (fragment[0] == '/') {
        found = walk_pointer(*root_, fragment,
                             [&](const Value& object, std::string_view key) { return memo_->member_of(object, key); });
      } else {
        found = memo_->anchor(*root_, fragment);
      }
      answer.first = found;
      if (found == nullptr) answer.second = "not found";
    }
  }
  if (answer.first == nullptr) return vorn::err(answer.second);
  return answer.first;
}

// Finds a name given either as "$anchor" or in the form "$id": "#name". For the second form the
// lengths are compared first: for "node" the id must have five characters, the "#" and the name.
const Value* find_anchor(const Value& value, std::string_view name) {
  return first_object(value, [&](const Value& v) {
    const Value* a = member(v, "$anchor");
    if (a != nullptr && is_string(*a) && a->text() == name) return true;
    const Value* id = member(v, "$id");
    return id != nullptr && is_string(*id) && id->text().size() == name.size() + 1 && id->text()[0] == '#' &&
           std::string_view(id->text()).substr(1) == name;
  });
}

// The written "type" has priority; without a usable one the keywords are tried in a fixed order,
// so a schema with both "properties" and "allOf" reads "object". Two spellings are relied on
// elsewhere: alternatives() splits on " | ", and TreeBuilder::children compares the result with
// "one of", "any of" and "all of".
std::string type_of(const Value& schema) {
  if (schema.kind() == Kind::Bool) return schema.as_bool() ? "any" : "never";
  if (!is_object(schema)) return "any";
  if (const Value* t = member(schema, "type")) {
    if (is_string(*t)) return t->text();
    if (is_array(*t)) {
      std::vector<std::string> names;
      for (const Value& e : t->elements())
        if (is_string(e)) names.push_back(e.text());
      if (!names.empty()) return joined(names, " | ");
    }
  }
  auto has = [&](std::string_view k) { return member(schema, k) != nullptr; };
  if (has("const")) return "const";
  if (has("enum")) return "enum";
  if (has("properties") || has("patternProperties") || has("required")) return "object";
  if (has("items") || has("prefixItems")) return "array";
  if (has("oneOf")) return "one of";
  if (has("anyOf")) return "any of";
  if (has("allOf")) return "all of";
  if (has("$ref")) return "ref";
  return "any";
}

namespace {

constexpr std::string_view CONSTRAINT_KEYWORDS[] = {
    "format",   "pattern",     "minLength",   "maxLength",     "minimum",          "exclusiveMinimum",
    "maximum",  "exclusiveMaximum", "multipleOf", "minItems",   "maxItems",         "uniqueItems",
    "minContains", "maxContains", "minProperties", "maxProperties", "contentEncoding", "contentMediaType",
    "default",  "deprecated",  "readOnly",    "writeOnly"};

}  // namespace

std::vector<std::string> constraints(const Value& schema) {
  std::vector<std::string> out;
  if (!is_object(schema)) return out;
  if (const Value* c = member(schema, "const")) out.push_back("= " + compact(*c));
  if (const Value* e = member(schema, "enum"); e != nullptr && is_array(*e)) {
    const auto& es = e->elements();
    std::vector<std::string> shown;
    // Up to eight values are written out and the rest counted: an enum of 11 values shows eight
    // and then "… 3 more".
    for (std::size_t i = 0; i < es.size() && i < 8; ++i) shown.push_back(compact(es[i]));
    std::string text = "one of " + joined(shown, ", ");
    if (es.size() > 8) text += fmt::format(", … {} more", es.size() - 8);
    out.push_back(std::move(text));
  }
  for (std::string_view k : CONSTRAINT_KEYWORDS) {
    const Value* v = member(schema, k);
    if (v == nullptr) continue;
    if (k == "format" && is_string(*v)) {
      out.push_back("format=" + v->text());
    } else if (k == "pattern" && is_string(*v)) {
      out.push_back("pattern=/" + v->text() + "/");
    } else if (k == "uniqueItems" || k == "deprecated" || k == "readOnly" || k == "writeOnly") {
      if (is_true(*v))
        out.emplace_back(k == "uniqueItems" ? "unique items"
                         : k == "deprecated" ? "deprecated"
                         : k == "readOnly"   ? "read-only"
                                             : "write-only");
    } else {
      out.push_back(std::string(k) + "=" + compact(*v));
    }
  }
  if (const Value* a = member(schema, "additionalProperties"); a != nullptr && is_false(*a))
    out.emplace_back("no other properties");
  return out;
}

std::string compact(const Value& value) {
  // A character takes at most four bytes in UTF-8, so a text that compact_json broke off beyond
  // 200 bytes holds more than 40 characters. It is therefore shortened below, and an unclosed
  // bracket is not passed off as the complete value.
  const std::string text = compact_json(value, 200);
  std::size_t chars = 0, cut = text.size();
  for (std::size_t i = 0; i < text.size();) {
    // Remembers the byte offset after 39 characters. A text of 40 characters is returned whole;
    // one of 41 is cut to 39 plus the ellipsis, so the result is at most 40 characters long and no
    // character is split.
    if (chars == 39) cut = i;
    char32_t c;
    i += vorn::utf8::decode(text, i, c);
    ++chars;
  }
  if (chars <= 40) return text;
  return text.substr(0, cut) + "…";
}

// The definition from SCHEMA_STYLES goes along with the name, and a name the table does not list
// is passed with an empty definition.
vorn::Style theme_style(const vorn::Console& console, std::string_view name) {
  for (const auto& [n, definition] : SCHEMA_STYLES)
    if (n == name) return detail::themed_style(console, name, definition);
  return detail::themed_style(console, name, "");
}

// ---- Tree ----

namespace {

// The references and schemas being expanded on the way from the root, each
// with how often it is held.
struct Walk {
  // Holds the references on the way from the root to the current entry, not everything drawn so
  // far. Two properties using the same definition are therefore both expanded, while a definition
  // met again inside itself is not.
  std::unordered_multiset<std::string> refs;
  std::unordered_multiset<const Value*> nodes;
  // Shared by the whole tree and taken down by one for each entry that node() draws. Definitions
  // that refer to one another several times can multiply without any cycle, which the depth limit
  // alone would not keep small.
  std::size_t budget = SchemaTree::BUDGET;
  bool stopped = false;
};

// Blank lines at the start are skipped, so "\n\n  Name of the host\r\nMore" gives "Name of the
// host". A description that is missing, not a string or made of white space gives nullopt, and the
// entry is drawn without one.
std::optional<std::string> first_line(const Value* description) {
  if (description == nullptr || !is_string(*description)) return std::nullopt;
  std::string_view rest = description->text();
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = vorn::utf8::trim_unicode_space(line);
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(nl + 1);
  }
}

class TreeBuilder {
 public:
  TreeBuilder(const SchemaTree& tree, const vorn::Console& console)
      : tree_(tree), resolver_(tree.schema), console_(console) {}

  std::optional<vorn::Tree> node(const Value& schema, std::string_view label, bool required, std::size_t depth);
  void children(const Value& schema, std::size_t depth, vorn::Tree& into);
  vorn::Style style(std::string_view name) const { return theme_style(console_, name); }

  Walk walk;

 private:
  // Both references are borrowed: the builder must not outlive the SchemaTree or the console it
  // was made from. The resolver also points into the tree's schema.
  const SchemaTree& tree_;
  Resolver resolver_;
  const vorn::Console& console_;
};

template <typename T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

std::optional<vorn::Tree> TreeBuilder::node(const Value& schema, std::string_view label, bool required,
                                            std::size_t depth) {
  // An exhausted budget is reported through `stopped` and an absent result; the callers then leave
  // the entry out, and SchemaTree::tree adds a closing note.
  if (walk.budget == 0) {
    walk.stopped = true;
    return std::nullopt;
  }
  --walk.budget;
  vorn::Text line;
  add_piece(line, label, style("schema.name"));
  if (required) add_piece(line, " (required)", style("schema.required"));

  const Value* eff = &schema;
  std::vector<std::string> my_refs;
  std::vector<const Value*> my_nodes;
  std::unordered_set<std::string_view> my_ref_set;
  std::unordered_set<const Value*> my_node_set;
  bool recursive = false, unexpanded = false, failed = false;
  std::optional<std::string> note;
  while (true) {
    // Follows a chain of references until a schema without "$ref" is reached. `eff` then is the
    // schema whose type and constraints are shown, while `schema` stays the place where the entry
    // stands, whose own keywords are added further down.
    const Value* ref = member(*eff, "$ref");
    if (ref == nullptr || !is_string(*ref)) break;
    const std::string& text = ref->text();
    auto target = resolver_.resolve(text);
    // A cycle is recognised by the reference text or by the schema it leads to, since "#",
    // "#/$defs/a" and "#name" can reach one schema under different spellings. The local sets cover
    // this entry's own chain, which has not been added to `walk` yet.
    const bool rec = walk.refs.count(text) != 0 || my_ref_set.count(text) != 0 ||
                     (target.ok() && (walk.nodes.count(target.value()) != 0 || my_node_set.count(target.value()) != 0));
    if (rec) {
      note = fmt::format("→ {} (recursive)", text);
      // A definition reached on the way that adds members of its own beside
      // this reference (OpenAPI's objects beside their shared
      // "specification-extensions") is drawn with them; only the reference
      // that comes back is not followed again.
      if (eff != &schema && is_object(*eff) && eff->members().size() > 1) break;
      // The target's type is still shown on the line, but `recursive` suppresses its constraints
      // and `unexpanded` its children.
      if (target.ok()) eff = target.value();
      recursive = unexpanded = true;
      break;
    }
    if (!target.ok()) {
      note = fmt::format("→ {} ({})", text, target.error());
      unexpanded = failed = true;
      break;
    }
    my_refs.push_back(text);
    my_nodes.push_back(target.value());
    my_ref_set.insert(text);
    my_node_set.insert(target.value());
    eff = target.value();
  }
  if (!failed) {
    line.append("  ");
    add_piece(line, type_of(*eff), style("schema.type"));
  }
  std::vector<std::string> list = constraints(*eff);
  // Constraints written beside the reference are listed after the target's. A text that both sides
  // produce is kept once, so a "minLength" of 1 in both places appears a single time.
  if (eff != &schema)
    for (std::string& own : constraints(schema))
      if (!contains(list, own)) list.push_back(std::move(own));
  if (!recursive && !list.empty()) {
    line.append("  ");
    add_piece(line, joined(list, ", "), style("schema.constraint"));
  }
  if (!my_refs.empty()) add_piece(line, "  → " + my_refs.back(), style("schema.ref"));
  if (note) {
    line.append("  ");
    add_piece(line, *note, style("schema.ref"));
  }
  // A description beside the reference describes this particular use and is preferred over the one
  // of the shared definition.
  const Value* own_description = member(schema, "description");
  if (auto d = first_line(own_description != nullptr ? own_description : member(*eff, "description")))
    add_piece(line, "  " + *d, style("schema.description"));

  vorn::Tree out{vorn::Cell(std::move(line))};
  if (unexpanded) return out;
  if (depth >= tree_.max_depth) {
    out.add(vorn::Cell(styled("…", style("schema.description"))));
    return out;
  }
  // The chain is registered just around the two calls below, so that it counts for descendants and
  // not for the entries that follow. Each insertion has its own removal through find(), because
  // erasing by value would drop further copies of an equal entry too.
  for (std::size_t i = 0; i < my_refs.size(); ++i) {
    walk.refs.insert(my_refs[i]);
    walk.nodes.insert(my_nodes[i]);
  }
  children(*eff, depth, out);
  // With a reference, the keywords beside it are drawn as well, after those of the target.
  if (eff != &schema) children(schema, depth, out);
  for (std::size_t i = 0; i < my_refs.size(); ++i) {
    walk.refs.erase(walk.refs.find(my_refs[i]));
    walk.nodes.erase(walk.nodes.find(my_nodes[i]));
  }
  return out;
}

void TreeBuilder::children(const Value& schema, std::size_t depth, vorn::Tree& into) {
  if (!is_object(schema)) return;
  auto add = [&](vorn::Tree& parent, const Value& child, std::string_view label, bool required) {
    if (auto n = node(child, label, required, depth + 1)) parent.add_tree(std::move(*n));
  };
  if (const Value* props = member(schema, "properties"); props != nullptr && is_object(*props)) {
    // The names are views into the "required" texts of the schema, which outlives the loop. A name
    // listed there without an entry in "properties" gets no entry of its own here.
    std::vector<std::string_view> required;
    if (const Value* req = member(schema, "required"); req != nullptr && is_array(*req))
      for (const Value& e : req->elements())
        if (is_string(e)) required.push_back(e.text());
    for (const auto& [name, child] : props->members())
      add(into, child, name, std::find(required.begin(), required.end(), name) != required.end());
  }
  if (const Value* pats = member(schema, "patternProperties"); pats != nullptr && is_object(*pats))
    for (const auto& [pattern, child] : pats->members()) add(into, child, "/" + pattern + "/", false);
  if (const Value* extra = member(schema, "additionalProperties"); extra != nullptr && is_object(*extra))
    add(into, *extra, "[other properties]", false);
  // Positions come from "prefixItems", or from "items" when that is an array. An "items" that is a
  // single schema is handled after this as "[items]", so a schema with both forms shows its
  // positions first and then the schema for items.
  const Value* tuple = member(schema, "prefixItems");
  if (tuple == nullptr) tuple = member(schema, "items");
  if (tuple != nullptr && is_array(*tuple)) {
    const auto& es = tuple->elements();
    for (std::size_t i = 0; i < es.size(); ++i) add(into, es[i], fmt::format("[{}]", i), false);
  }
  if (const Value* items = member(schema, "items"); items != nullptr && !is_array(*items))
    add(into, *items, "[items]", false);
  static constexpr std::pair<std::string_view, std::string_view> BRANCHES[] = {
      {"oneOf", "one of"}, {"anyOf", "any of"}, {"allOf", "all of"}};
  for (const auto& [keyword, group_label] : BRANCHES) {
    const Value* branches = member(schema, keyword);
    if (branches == nullptr || !is_array(*branches)) continue;
    // When the entry's own line already reads "one of", the branches hang directly under it and a
    // group would repeat the words. A schema such as {"type":"object","allOf":[...]} reads
    // "object" instead, so its branches are gathered under an "all of" entry.
    const bool direct = type_of(schema) == group_label;
    vorn::Tree group{vorn::Cell(styled(group_label, style("schema.branch")))};
    vorn::Tree& target = direct ? into : group;
    const auto& es = branches->elements();
    // Branches are numbered from 1, as in the paths of the comparison, while tuple positions are
    // numbered from 0 like array indexes.
    for (std::size_t i = 0; i < es.size(); ++i) {
      const Value* title = member(es[i], "title");
      const std::string label = title != nullptr && is_string(*title) ? fmt::format("[{}] {}", i + 1, title->text())
                                                                      : fmt::format("[{}]", i + 1);
      add(target, es[i], label, false);
    }
    if (!direct) into.add_tree(std::move(group));
  }
  for (std::string_view keyword : {"not", "if", "then", "else"}) {
    const Value* value = member(schema, keyword);
    if (value == nullptr) continue;
    // node() supplies the children, the cycle check and the budget, and its line is then replaced:
    // the keyword takes the branch style, followed by the type and constraints of the schema
    // behind one reference. If the budget is used up there is nothing to relabel.
    auto n = node(*value, keyword, false, depth + 1);
    if (!n) continue;
    const Value* shown = value;
    if (const Value* ref = member(*value, "$ref"); ref != nullptr && is_string(*ref))
      if (auto target = resolver_.resolve(ref->text())) shown = target.value();
    vorn::Text line = styled(keyword, style("schema.branch"));
    line.append("  ");
    add_piece(line, type_of(*shown), style("schema.type"));
    if (const auto list = constraints(*shown); !list.empty()) {
      line.append("  ");
      add_piece(line, joined(list, ", "), style("schema.constraint"));
    }
    n->label = vorn::Cell(std::move(line));
    into.add_tree(std::move(*n));
  }
}

}  // namespace

vorn::Tree SchemaTree::tree(const vorn::Console& console) const {
  std::string label = "schema";
  if (title) label = *title;
  else if (const Value* t = member(schema, "title"); t != nullptr && is_string(*t)) label = t->text();
  TreeBuilder builder(*this, console);
  // The root is registered up front, so a "$ref" of "#" inside it counts as recursive at once.
  // Without this the whole schema would be drawn a second time below such a property before the
  // cycle showed.
  builder.walk.nodes.insert(&schema);
  std::optional<vorn::Tree> root = builder.node(schema, label, false, 0);
  if (!root) root.emplace(vorn::Cell(styled(label, vorn::Style())));
  if (builder.walk.stopped)
    root->add(vorn::Cell(styled(fmt::format("… (the tree stops at {} entries)", BUDGET),
                                builder.style("schema.description"))));
  return std::move(*root);
}

std::vector<vorn::Segment> SchemaTree::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  // The tree is built anew for each call, here and in measure, so both follow the schema and the
  // theme as they are at that moment.
  return tree(console).vorn_render(console, options);
}

vorn::Measurement SchemaTree::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return tree(console).measure(console, options);
}

// ---- Comparison ----

std::string join(std::string_view path, std::string_view name) {
  // A name of letters, digits, "$", "-" and "_" is joined with a dot, and any other goes in
  // brackets and quotes: from "a", the name "b" gives a.b and "x y" gives a["x y"]. The brackets
  // keep a name containing a dot apart from two nested names. An empty or malformed name also
  // takes the bracket form.
  bool simple = !name.empty();
  for (std::size_t i = 0; i < name.size() && simple;) {
    char32_t c;
    const std::size_t n = vorn::utf8::scan(name, i, c);
    if (n == 0) {
      simple = false;
      break;
    }
    i += n;
    if (c == '$' || c == '-' || c == '_') continue;
    const auto category = u_charType(static_cast<UChar32>(c));
    simple = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
             category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
  }
  std::string written;
  if (simple) {
    written = name;
  } else {
    written = "[\"";
    for (std::size_t i = 0; i < name.size();) {
      char32_t c;
      i += vorn::utf8::decode(name, i, c);
      // `continue` inside this switch goes on with the loop over the name, skipping the category
      // test below; `i` has already moved past the character.
      switch (c) {
        case '"': written += "\\\""; continue;
        case '\\': written += "\\\\"; continue;
        case '\t': written += "\\t"; continue;
        case '\r': written += "\\r"; continue;
        case '\n': written += "\\n"; continue;
        case 0: written += "\\0"; continue;
        default: break;
      }
      const auto category = u_charType(static_cast<UChar32>(c));
      if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR || category == U_NON_SPACING_MARK ||
          category == U_COMBINING_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_UNASSIGNED)
        written += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      else
        vorn::utf8::append(written, c);
    }
    written += "\"]";
  }
  // A simple name cannot begin with "[", so the first character tells which form was written.
  // Brackets follow the path without a dot, and an empty path gets none either.
  if (path.empty() || written[0] == '[') return std::string(path) + written;
  return std::string(path) + "." + written;
}

namespace {

struct Followed {
  // Points either into the document or at the value owned by `merged`. Moving a Followed keeps it
  // valid, since the merged value stays where it is on the heap, but the pointer must not be used
  // after its Followed is gone.
  const Value* effective = nullptr;
  std::unique_ptr<Value> merged;  // owns `effective` when the siblings were merged
  const Value* target = nullptr;
  // What the effective schema is made of, for telling a reference cycle: the
  // target, or with siblings the first of them (the chain from it to the
  // target, hence the merged schema, is always the same). Two places that
  // reach one target through different siblings (definitions that each add
  // their members to a shared "$ref") are different schemas, not a cycle.
  const Value* key = nullptr;
  bool followed = false;
  std::size_t copied = 0;  // values copied into `merged`
};

// The number of values in `value`, itself included.
std::size_t value_count(const Value& value) {
  std::size_t n = 0;
  std::vector<const Value*> work{&value};
  while (!work.empty()) {
    const Value* v = work.back();
    work.pop_back();
    ++n;
    if (is_array(*v)) {
      for (const Value& e : v->elements()) work.push_back(&e);
    } else if (is_object(*v)) {
      for (const auto& m : v->members()) work.push_back(&m.second);
    }
  }
  return n;
}

// Whether the comparison reads `key` in a schema.
bool compared_keyword(std::string_view key) {
  static constexpr std::string_view OTHERS[] = {"type",  "enum",  "const", "additionalProperties", "required",
                                                "properties", "patternProperties", "items", "prefixItems",
                                                "oneOf", "anyOf", "allOf"};
  // Decides whether a keyword beside a "$ref" makes that place a schema of its own for the cycle
  // check. A keyword that Differ starts to compare has to be listed here as well, or places
  // differing in it would share one key.
  return std::find(std::begin(OTHERS), std::end(OTHERS), key) != std::end(OTHERS) ||
         std::find(std::begin(CONSTRAINT_KEYWORDS), std::end(CONSTRAINT_KEYWORDS), key) != std::end(CONSTRAINT_KEYWORDS);
}

// `resolver` is that of the document `schema` belongs to.
Followed follow(const Resolver& resolver, const Value& schema) {
  const Value* cur = &schema;
  std::vector<const Value*> siblings;
  std::size_t hops = 0;
  // Stops at a schema without a reference, at one whose reference cannot be resolved, or at one
  // that refers to itself; `cur` then is that schema. The hop limit ends longer loops, such as two
  // definitions made of nothing but references to each other.
  while (hops < SchemaDiff::MAX_HOPS) {
    const Value* ref = member(*cur, "$ref");
    if (ref == nullptr || !is_string(*ref)) break;
    auto target = resolver.resolve(ref->text());
    if (!target || target.value() == cur) break;
    // A schema whose single member is the reference has nothing to merge. The others are collected
    // from the outermost inwards, an order on which the choice of `key` and the merge below
    // depend.
    if (is_object(*cur) && cur->members().size() > 1) siblings.push_back(cur);
    cur = target.value();
    ++hops;
  }
  Followed out;
  out.target = cur;
  out.key = cur;
  out.followed = hops > 0;
  out.effective = cur;
  // Without siblings, or with a target such as `false` that has no members to merge into, the
  // target is used in place: nothing is copied and `copied` stays 0.
  if (siblings.empty() || !(is_true(*cur) || is_object(*cur))) return out;
  // The first sibling holding a keyword the comparison reads; siblings of
  // other keywords only ("$defs", "$id", "$comment") leave the target's
  // comparison as it is.
  for (const Value* sibling : siblings) {
    const auto& ms = sibling->members();
    if (std::any_of(ms.begin(), ms.end(), [](const auto& m) { return compared_keyword(m.first); })) {
      out.key = sibling;
      break;
    }
  }
  out.copied = value_count(*cur);
  for (const Value* sibling : siblings) out.copied += value_count(*sibling);
  auto merged = std::make_unique<Value>(is_object(*cur) ? clone(*cur) : Value());
  auto& members = merged->members();  // a `true` target starts as the empty object
  Value::Object conflicts;
  // Positions by key (keys are copied: the member lists grow while merging).
  std::unordered_map<std::string, std::size_t> held_at, conflict_at;
  for (std::size_t i = 0; i < members.size(); ++i) held_at.emplace(members[i].first, i);
  // The target's members come first, then those of the siblings from the nearest outwards. A key
  // not held yet is appended, an equal one is passed over, and a different one is set aside. For
  // the target {"type":"string","minLength":1} and the sibling
  // {"$ref":"...","minLength":3,"title":"T"}, the merged schema gains "title" and keeps minLength
  // 1, and {"minLength":3} becomes a conflict.
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
    for (const auto& [key, value] : (*it)->members()) {
      if (key == "$ref") continue;
      const auto held = held_at.find(key);
      if (held == held_at.end()) {
        held_at.emplace(key, members.size());
        members.emplace_back(key, clone(value));
      } else if (!json_equal(members[held->second].second, value)) {
        const auto c = conflict_at.find(key);
        if (c == conflict_at.end()) {
          conflict_at.emplace(key, conflicts.size());
          conflicts.emplace_back(key, clone(value));
        } else {
          conflicts[c->second].second = clone(value);
        }
      }
    }
  }
  // Everything beside a reference applies together with the target, and that is what "allOf"
  // states, so the members set aside go into one more branch of it. In the example above the
  // result ends with "allOf":[{"minLength":3}]. An "allOf" array already there is extended.
  if (!conflicts.empty()) {
    out.key = siblings.front();  // the conflicts become an "allOf" branch
    Value extra = Value::object(std::move(conflicts));
    auto all = std::find_if(members.begin(), members.end(), [](const auto& m) { return m.first == "allOf"; });
    if (all == members.end()) {
      Value::Array one;
      one.push_back(std::move(extra));
      members.emplace_back("allOf", Value::array(std::move(one)));
    } else if (is_array(all->second)) {
      all->second.elements().push_back(std::move(extra));
    } else {
      Value::Array one;
      one.push_back(std::move(extra));
      all->second = Value::array(std::move(one));
    }
  }
  out.effective = merged.get();
  // `effective` is taken before the move; moving the unique_ptr hands over ownership and leaves
  // the address unchanged.
  out.merged = std::move(merged);
  return out;
}

std::vector<std::string> alternatives(const std::string& type) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (true) {
    // Undoes the joining in type_of: "string | null" has its separator at 6, so the next part
    // starts at 9 and the result is "string" and "null". A text without a separator comes back as
    // a single part.
    const std::size_t bar = type.find(" | ", pos);
    out.push_back(type.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
    if (bar == std::string::npos) return out;
    pos = bar + 3;
  }
}

// Whether `pattern` finds a match in `name`; a pattern the engine refuses
// counts as a match.
bool pattern_matches(const std::string& pattern, const std::string& name) {
  // "pattern" in JSON Schema is not anchored, hence the partial match. RE2 has no lookahead or
  // backreferences, so patterns using them end up among the refused ones. Logging is off because
  // such a pattern is expected input, and memory per expression is capped at 4 MiB.
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(1 << 22);
  const RE2 re(pattern, options);
  if (!re.ok()) return true;
  return RE2::PartialMatch(name, re);
}

bool removal_breaks(const Value& new_schema, const std::string& name) {
  // Values may still carry a property that the schema no longer names, so what matters is which
  // rule now applies to it. Matching "patternProperties" come first, and one that is neither
  // `true` nor {} makes the removal breaking. With no match "additionalProperties" decides:
  // absent, `true` or {} admits the property, `false` or {"type":"string"} makes the removal
  // breaking.
  bool matched = false;
  if (const Value* pats = member(new_schema, "patternProperties"); pats != nullptr && is_object(*pats)) {
    for (const auto& [pattern, schema] : pats->members()) {
      if (!pattern_matches(pattern, name)) continue;
      matched = true;
      if (!is_true(schema) && !(is_object(schema) && schema.members().empty())) return true;
    }
  }
  if (matched) return false;
  const Value* extra = member(new_schema, "additionalProperties");
  if (extra == nullptr || is_true(*extra)) return false;
  if (is_object(*extra)) return !extra->members().empty();
  return true;
}

constexpr std::string_view LOWER_BOUNDS[] = {"minLength", "minimum", "exclusiveMinimum",
                                             "minItems",  "minContains", "minProperties"};
constexpr std::string_view UPPER_BOUNDS[] = {"maxLength", "maximum", "exclusiveMaximum",
                                             "maxItems",  "maxContains", "maxProperties"};
constexpr std::string_view ALWAYS_BREAKING[] = {"format",          "pattern",          "multipleOf",
                                                "contentEncoding", "contentMediaType", "const"};

template <std::size_t N>
bool one_of(std::string_view k, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), k) != std::end(list);
}

std::string value_text(std::string_view keyword, const Value& v) {
  if (keyword == "format" && is_string(v)) return v.text();
  if (keyword == "pattern" && is_string(v)) return "/" + v.text() + "/";
  if (keyword == "additionalProperties" && v.kind() == Kind::Bool) return v.as_bool() ? "allowed" : "refused";
  return compact(v);
}

// Judges a keyword that was added (`old_v` is null) or changed; removals do not come here. A lower
// bound breaks when it appears or rises, so minLength 1 to 3 does and 3 to 1 does not, and upper
// bounds are the mirror image. For the ALWAYS_BREAKING keywords any difference counts, because two
// patterns or formats cannot be ordered by strictness. Remaining ones, such as "default", do not
// break.
bool keyword_breaks(std::string_view k, const Value* old_v, const Value& new_v) {
  const auto o = number_of(old_v);
  const auto n = number_of(&new_v);
  if (one_of(k, LOWER_BOUNDS)) return n && (!o || *o < *n);
  if (one_of(k, UPPER_BOUNDS)) return !o || (n && *n < *o);
  if (k == "uniqueItems") return is_true(new_v);
  if (k == "additionalProperties") return is_false(new_v);
  return one_of(k, ALWAYS_BREAKING);
}

class Differ {
 public:
  Differ(const Value& old_root, const Value& new_root)
      : old_root_(old_root),
        new_root_(new_root),
        old_refs_(old_root),
        new_refs_(new_root),
        work_limit_(SchemaDiff::WORK_BASE +
                    SchemaDiff::WORK_PER_VALUE * (value_count(old_root) + value_count(new_root))) {}

  void compare(const Value& o, const Value& n, const std::string& path, std::size_t depth);

  std::vector<Change> changes;
  // Once set it stays set, and the comparing methods return early on it. It tells the reader that
  // the list of changes may be incomplete.
  bool stopped = false;

 private:
  void compare_resolved(const Value& o, const Value& n, const std::string& path, std::size_t depth);
  void compare_tuple(const Value& o, const Value& n, std::string_view keyword, const std::string& path,
                     std::size_t depth);
  void push(ChangeKind kind, const std::string& path, std::string detail, bool breaking);
  // Whether nothing can differ between two schemas: equal, and every
  // reference inside them (and inside what those lead to) leads to equal
  // schemas on both sides. Equal texts alone say nothing when a "$ref" in
  // them resolves to a definition that changed.
  bool same(const Value& o, const Value& n);
  // Per reference text: whether all it leads to is equal on both sides.
  std::unordered_map<std::string, bool> same_ref_;

  const Value& old_root_;
  const Value& new_root_;
  // One resolver per side for the whole comparison: it learns each
  // reference's answer once.
  const Resolver old_refs_;
  const Resolver new_refs_;
  // The pairs of Followed keys being compared at the moment, from the outermost inwards; compare()
  // pushes and pops them.
  std::vector<std::pair<const Value*, const Value*>> stack_;
  // Counts the differing pairs looked into. Pairs found equal return before it is touched.
  std::size_t budget_ = SchemaDiff::MAX_COMPARISONS;
  // Work spent so far, and the most that may be spent.
  std::size_t work_ = 0;
  // Grows with the number of values in both documents, so large schemas get more work in
  // proportion while repeated expansion of shared definitions still meets a limit.
  std::size_t work_limit_;
  // Adds `units` of work; true (and stopped) once the limit is passed.
  bool spend(std::size_t units) {
    // The work is added before the test, so one large step can pass the limit and is noticed just
    // afterwards. Callers that ignore the result rely on a later check of `stopped`.
    work_ += units;
    if (work_ > work_limit_) stopped = true;
    return stopped;
  }
};

void Differ::push(ChangeKind kind, const std::string& path, std::string detail, bool breaking) {
  // A list that is exactly full is still complete; the flag is raised by the first change that no
  // longer fits.
  if (changes.size() >= SchemaDiff::MAX_CHANGES) {
    stopped = true;
    return;
  }
  changes.push_back(Change{path.empty() ? "(root)" : path, std::move(detail), breaking, kind});
}

namespace {

// The texts of the "$ref" members anywhere inside `value`, appended to `out`.
void collect_refs(const Value& value, std::vector<std::string>& out) {
  std::vector<const Value*> work{&value};
  while (!work.empty()) {
    const Value* v = work.back();
    work.pop_back();
    if (is_array(*v)) {
      for (const Value& e : v->elements()) work.push_back(&e);
    } else if (is_object(*v)) {
      for (const auto& [key, child] : v->members()) {
        if (key == "$ref" && is_string(child)) out.push_back(child.text());
        work.push_back(&child);
      }
    }
  }
}

}  // namespace

bool Differ::same(const Value& o, const Value& n) {
  std::size_t steps = 0;
  const bool equal = json_equal(o, n, steps);
  spend(steps);
  if (!equal) return false;
  std::vector<std::string> pending;
  // The references of one side are enough: the two values were just found equal, so they contain
  // the same texts. What differs is the document in which each side resolves them.
  collect_refs(o, pending);
  if (pending.empty()) return true;
  const Resolver& old_side = old_refs_;
  const Resolver& new_side = new_refs_;
  std::set<std::string> seen;
  while (!pending.empty()) {
    std::string ref = std::move(pending.back());
    pending.pop_back();
    // References may lead back to one another, and skipping those already seen is what ends the
    // loop. A reference known to be equal from an earlier call is skipped too, because all it
    // leads to was checked then.
    if (seen.count(ref)) continue;
    if (const auto known = same_ref_.find(ref); known != same_ref_.end()) {
      if (!known->second) return false;
      continue;
    }
    const auto a = old_side.resolve(ref);
    const auto b = new_side.resolve(ref);
    // A reference that resolves on neither side is compared in place, as text.
    std::size_t steps = 0;
    const bool equal = a.ok() == b.ok() && (!a.ok() || json_equal(*a.value(), *b.value(), steps));
    spend(steps);
    if (!equal) {
      // Just the reference that failed is recorded. Those in `seen` were equal in themselves, but
      // this result does not tell which of them leads to the failing one.
      same_ref_.emplace(ref, false);
      return false;
    }
    if (a.ok()) collect_refs(*a.value(), pending);
    seen.insert(std::move(ref));
  }
  // Everything these references lead to was reached and found equal.
  for (const std::string& ref : seen) same_ref_.emplace(ref, true);
  return true;
}

void Differ::compare(const Value& o, const Value& n, const std::string& path, std::size_t depth) {
  if (stopped || spend(1)) return;
  // Both results must live until compare_resolved returns, since a merged schema is owned here and
  // the nested comparisons work on references into it.
  const Followed fo = follow(old_refs_, o);
  const Followed fn = follow(new_refs_, n);
  if (spend(fo.copied + fn.copied)) return;
  if (depth > SchemaDiff::MAX_DEPTH) {
    // Not compared: when the two differ, say that more may differ rather than
    // let the result read as complete.
    if (!same(*fo.effective, *fn.effective)) stopped = true;
    return;
  }
  // A cycle cannot close without a reference, so pairs reached directly are not put on the stack.
  if (!fo.followed && !fn.followed) {
    compare_resolved(*fo.effective, *fn.effective, path, depth);
    return;
  }
  const std::pair<const Value*, const Value*> pair{fo.key, fn.key};
  // The same pair is already being compared further up, and its differences are reported there.
  // With a definition "node" whose "children" have items referring to "node" again, the pair is
  // pushed the first time and met again at the items, where the descent ends.
  if (contains(stack_, pair)) return;
  stack_.push_back(pair);
  compare_resolved(*fo.effective, *fn.effective, path, depth);
  stack_.pop_back();
}

void Differ::compare_resolved(const Value& o, const Value& n, const std::string& path, std::size_t depth) {
  // Equal pairs leave here, before the budget is charged, so unchanged parts of a large schema do
  // not use up the comparisons.
  if (stopped || same(o, n)) return;
  if (budget_ == 0) {
    stopped = true;
    return;
  }
  --budget_;

  // 1. Type.
  // A list of types is a set: written in another order it is the same type.
  const std::string old_type = type_of(o), new_type = type_of(n);
  const auto olds = alternatives(old_type), news = alternatives(new_type);
  const bool same_set = std::set<std::string>(olds.begin(), olds.end()) == std::set<std::string>(news.begin(), news.end());
  if (old_type != new_type && !same_set) {
    // A type change is harmless when the new type is "any" or contains every old alternative:
    // "string" to "string | null" is not breaking, while the opposite direction is, because null
    // was accepted before.
    bool widened = new_type == "any";
    if (!widened) {
      widened = std::all_of(olds.begin(), olds.end(), [&](const std::string& a) { return contains(news, a); });
    }
    push(ChangeKind::Changed, path, fmt::format("type {} → {}", old_type, new_type), !widened);
  }

  // 2. Enumeration.
  auto enum_texts = [this](const Value& s) -> std::optional<std::vector<std::string>> {
    const Value* e = member(s, "enum");
    if (e == nullptr || !is_array(*e)) return std::nullopt;
    spend(value_count(*e));
    std::vector<std::string> out;
    for (const Value& v : e->elements()) out.push_back(compact_json(v));
    return out;
  };
  const auto old_enum = enum_texts(o), new_enum = enum_texts(n);
  if (stopped) return;
  if (new_enum && !old_enum) {
    push(ChangeKind::Added, path, fmt::format("restricted to {} values", new_enum->size()), true);
  } else if (old_enum && !new_enum) {
    push(ChangeKind::Removed, path, "no longer restricted to listed values", false);
  } else if (old_enum && new_enum) {
    // Compared as sets of JSON texts, so a new order or a repeated value reports nothing. From
    // [1,2] to [2,3], "3 added" is not breaking and "1 removed" is, and each message gathers all
    // its values in one change.
    const std::set<std::string> olds(old_enum->begin(), old_enum->end()), news(new_enum->begin(), new_enum->end());
    std::vector<std::string> added, removed;
    for (const auto& t : *new_enum)
      if (!olds.count(t)) added.push_back(t);
    for (const auto& t : *old_enum)
      if (!news.count(t)) removed.push_back(t);
    if (!added.empty()) push(ChangeKind::Added, path, fmt::format("enum value {} added", joined(added, ", ")), false);
    if (!removed.empty())
      push(ChangeKind::Removed, path, fmt::format("enum value {} removed", joined(removed, ", ")), true);
  }

  // 3. Constraint keywords.
  std::vector<std::string_view> keywords(std::begin(CONSTRAINT_KEYWORDS), std::end(CONSTRAINT_KEYWORDS));
  keywords.push_back("const");
  keywords.push_back("additionalProperties");
  for (std::string_view k : keywords) {
    const Value* ov = member(o, k);
    const Value* nv = member(n, k);
    if (ov == nullptr && nv == nullptr) continue;
    // Two object schemas are compared in depth. Other combinations, such as `true` to `false`, are
    // treated like a plain keyword below.
    if (k == "additionalProperties" && ov != nullptr && nv != nullptr && is_object(*ov) && is_object(*nv)) {
      compare(*ov, *nv, join(path, "[other properties]"), depth + 1);
      continue;
    }
    if (ov != nullptr && nv != nullptr) {
      std::size_t steps = 0;
      const bool equal = json_equal(*ov, *nv, steps);
      if (spend(steps)) return;
      if (equal) continue;
    }
    const std::string shown = k == "additionalProperties" ? "additional properties" : std::string(k);
    if (ov == nullptr)
      push(ChangeKind::Added, path, fmt::format("{} {} added", shown, value_text(k, *nv)), keyword_breaks(k, ov, *nv));
    else if (nv == nullptr)
      push(ChangeKind::Removed, path, fmt::format("{} {} removed", shown, value_text(k, *ov)), false);
    else
      push(ChangeKind::Changed, path,
           fmt::format("{} {} → {}", shown, value_text(k, *ov), value_text(k, *nv)), keyword_breaks(k, ov, *nv));
  }

  // 4. Required names.
  auto required = [](const Value& s) {
    std::set<std::string> out;
    if (const Value* r = member(s, "required"); r != nullptr && is_array(*r))
      for (const Value& e : r->elements())
        if (is_string(e)) out.insert(e.text());
    return out;
  };
  // Reported at the property's path rather than at the schema that lists it. The sets drop
  // repeated names and give the changes in alphabetical order, whatever the order in the document.
  const auto old_req = required(o), new_req = required(n);
  for (const auto& name : new_req)
    if (!old_req.count(name)) push(ChangeKind::Changed, join(path, name), "became required", true);
  for (const auto& name : old_req)
    if (!new_req.count(name)) push(ChangeKind::Changed, join(path, name), "no longer required", false);

  // 5. Properties.
  const Value* old_props = member(o, "properties");
  const Value* new_props = member(n, "properties");
  if (old_props != nullptr && !is_object(*old_props)) old_props = nullptr;
  if (new_props != nullptr && !is_object(*new_props)) new_props = nullptr;
  // Members by name, so that matching the two sides stays linear.
  auto index = [](const Value* props) {
    std::unordered_map<std::string_view, const Value*> out;
    if (props != nullptr)
      for (const auto& [name, schema] : props->members()) out.emplace(name, &schema);
    return out;
  };
  const auto old_index = index(old_props), new_index = index(new_props);
  if (old_props != nullptr)
    for (const auto& [name, schema] : old_props->members()) {
      if (new_index.count(name)) continue;
      // The reference is followed just to name the type: the message then reads "property removed
      // (string)" and not "(ref)".
      const Followed f = follow(old_refs_, schema);
      if (spend(f.copied)) return;
      push(ChangeKind::Removed, join(path, name), fmt::format("property removed ({})", type_of(*f.effective)),
           removal_breaks(n, name));
    }
  // Walks the new properties in their own order, comparing those that existed before and reporting
  // the others as added. An addition is not breaking in itself; when the name is also required,
  // step 4 has already reported that as a breaking change.
  if (new_props != nullptr)
    for (const auto& [name, schema] : new_props->members()) {
      if (stopped) return;
      const auto found = old_index.find(name);
      const Value* before = found != old_index.end() ? found->second : nullptr;
      if (before != nullptr) {
        compare(*before, schema, join(path, name), depth + 1);
      } else {
        const Followed f = follow(new_refs_, schema);
        if (spend(f.copied)) return;
        push(ChangeKind::Added, join(path, name), fmt::format("property added ({})", type_of(*f.effective)), false);
      }
    }

  // 6. Item schema.
  const Value* old_items = member(o, "items");
  const Value* new_items = member(n, "items");
  // These three cases deal with "items" as a single schema. The array form is left to
  // compare_tuple, which counts zero positions for anything that is not an array, so calling it
  // for both keywords does nothing where they are absent.
  if (old_items == nullptr && new_items != nullptr && !is_array(*new_items))
    push(ChangeKind::Added, path + "[]", fmt::format("items constrained ({})", type_of(*new_items)), true);
  else if (new_items == nullptr && old_items != nullptr && !is_array(*old_items))
    push(ChangeKind::Removed, path + "[]", "items no longer constrained", false);
  else if (old_items != nullptr && new_items != nullptr && !is_array(*old_items) && !is_array(*new_items))
    compare(*old_items, *new_items, path + "[]", depth + 1);
  compare_tuple(o, n, "prefixItems", path, depth);
  compare_tuple(o, n, "items", path, depth);
  if (stopped) return;

  // 7. Composition.
  static constexpr std::pair<std::string_view, std::string_view> BRANCHES[] = {
      {"oneOf", "one of"}, {"anyOf", "any of"}, {"allOf", "all of"}};
  for (const auto& [keyword, label] : BRANCHES) {
    const Value* ob = member(o, keyword);
    const Value* nb = member(n, keyword);
    const std::size_t oc = ob != nullptr && is_array(*ob) ? ob->elements().size() : 0;
    const std::size_t nc = nb != nullptr && is_array(*nb) ? nb->elements().size() : 0;
    if (oc != nc) {
      std::string detail = oc == 0   ? fmt::format("{}: {} branches added", label, nc)
                           : nc == 0 ? fmt::format("{}: {} branches removed", label, oc)
                                     : fmt::format("{}: {} → {} branches", label, oc, nc);
      // Branches of "allOf" must hold together, so going from 2 to 3 narrows what is accepted. For
      // "oneOf" and "anyOf" fewer branches leave fewer choices, so there 3 to 2 is the breaking
      // direction.
      push(ChangeKind::Changed, path, std::move(detail), keyword == "allOf" ? nc > oc : nc < oc);
    }
    // Branches are paired by position, so one inserted at the front shifts the pairs after it.
    // Below the property "a" the first branch of "anyOf" has the path "a.any of[1]", and at the
    // root "any of[1]".
    for (std::size_t i = 0; i < std::min(oc, nc); ++i) {
      if (stopped) return;
      compare(ob->elements()[i], nb->elements()[i],
              fmt::format("{}{}{}[{}]", path, path.empty() ? "" : ".", label, i + 1), depth + 1);
    }
  }
}

// The schemas of an array's first positions ("prefixItems", or "items" given
// as an array), compared position by position at "path[0]", "path[1]", ...
// A longer list constrains more positions, so it is breaking.
void Differ::compare_tuple(const Value& o, const Value& n, std::string_view keyword, const std::string& path,
                           std::size_t depth) {
  const Value* ol = member(o, keyword);
  const Value* nl = member(n, keyword);
  const std::size_t oc = ol != nullptr && is_array(*ol) ? ol->elements().size() : 0;
  const std::size_t nc = nl != nullptr && is_array(*nl) ? nl->elements().size() : 0;
  if (oc != nc) {
    std::string detail = oc == 0   ? fmt::format("prefix items: {} added", nc)
                         : nc == 0 ? fmt::format("prefix items: {} removed", oc)
                                   : fmt::format("prefix items: {} → {}", oc, nc);
    push(ChangeKind::Changed, path, std::move(detail), nc > oc);
  }
  for (std::size_t i = 0; i < std::min(oc, nc) && !stopped; ++i)
    compare(ol->elements()[i], nl->elements()[i], fmt::format("{}[{}]", path, i), depth + 1);
}

}  // namespace

SchemaDiff SchemaDiff::create(const Value& old_schema, const Value& new_schema) {
  // Comparison starts at the empty path, which push() writes as "(root)". The Differ refers to
  // both schemas, so they must stay in place until compare returns.
  Differ differ(old_schema, new_schema);
  differ.compare(old_schema, new_schema, "", 0);
  SchemaDiff out;
  out.changes = std::move(differ.changes);
  out.stopped = differ.stopped;
  return out;
}

namespace {

std::string_view symbol_of(ChangeKind k) {
  return k == ChangeKind::Added ? "+" : k == ChangeKind::Removed ? "-" : "~";
}
std::string_view style_of(ChangeKind k) {
  return k == ChangeKind::Added ? "schema.added" : k == ChangeKind::Removed ? "schema.removed" : "schema.changed";
}

std::string stop_note(bool stopped) {
  if (!stopped) return {};
  return fmt::format(" (stopped after {} changes or {} comparisons: more may differ)", SchemaDiff::MAX_CHANGES,
                     SchemaDiff::MAX_COMPARISONS);
}

vorn::Table diff_table(const SchemaDiff& diff, const vorn::Console* console) {
  vorn::Table table;
  for (std::string_view header : {"", "Where", "Change", ""})
    table.add_column_cell(vorn::Cell(vorn::Text(header)), vorn::Justify::Left);
  // Without a console the styles are null and the cells hold the same text. measure() uses this
  // form, as it has no need of a theme to find the widths.
  auto style = [&](std::string_view name) { return console != nullptr ? theme_style(*console, name) : vorn::Style(); };
  for (const Change& c : diff.changes) {
    const vorn::Style kind_style = style(style_of(c.kind));
    std::vector<vorn::Text> row;
    row.push_back(styled(symbol_of(c.kind), kind_style));
    row.push_back(styled(c.path, style("schema.name")));
    row.push_back(styled(c.detail, kind_style));
    row.push_back(c.breaking ? styled("breaking", style("schema.breaking")) : vorn::Text());
    table.add_row_text(std::move(row));
  }
  return table;
}

std::string no_changes(const SchemaDiff& diff) {
  return fmt::format("{} → {}: no changes{}", diff.old_name, diff.new_name, stop_note(diff.stopped));
}

}  // namespace

std::vector<vorn::Segment> SchemaDiff::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  // An empty list is rendered as one sentence instead of a table without rows. The sentence
  // carries the stop note too, so a comparison that was broken off does not read as a full "no
  // changes".
  if (changes.empty()) return vorn::text_render::render(styled(no_changes(*this), vorn::Style()), console, options);
  vorn::Table table = diff_table(*this, &console);
  const std::size_t breaking = std::count_if(changes.begin(), changes.end(), [](const Change& c) { return c.breaking; });
  table.with_caption_text(styled(fmt::format("{} → {}: {} change{}, {} breaking{}", old_name, new_name, changes.size(),
                                             changes.size() == 1 ? "" : "s", breaking, stop_note(stopped)),
                                 vorn::Style()));
  table.caption_justify = vorn::Justify::Left;
  return table.vorn_render(console, options);
}

vorn::Measurement SchemaDiff::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  if (changes.empty()) return vorn::text_render::measure(styled(no_changes(*this), vorn::Style()), options);
  return diff_table(*this, nullptr).measure(console, options);
}

}  // namespace vorn_ext::schema
