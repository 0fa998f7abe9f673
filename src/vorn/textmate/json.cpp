/*
 * Reads JSON text into a tree of Values by recursive descent, and turns such a tree into a flat
 * byte string that is read in place, with no tree built again. In the flat form a record is named
 * by a 32-bit reference: its offset shifted left by three, with a kind tag below. Encoder writes
 * what a container holds before the container itself, and Node relies on that order to refuse
 * containers that do not lie below their holder. Compact::read checks the header alone; Node
 * checks references as they are followed, and a bad one reads as null or empty, not as an error.
 */
#include "vorn/textmate/json.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "vorn/utf8.h"

namespace vorn::textmate::json {

// A linear search in document order. The parser keeps duplicate keys, so the first of them wins
// here, as it does in Node::find.
const Value* Value::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// A missing key, a value of another kind and an empty string all give an empty view. The view
// points into this Value's own string.
std::string_view Value::string_at(std::string_view key) const {
  const Value* v = find(key);
  return v && v->is_string() ? std::string_view(v->string_) : std::string_view();
}

// Serves one document: pos_ and error_ carry over between calls and are not reset. The text is
// held as a view, so it must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  bool parse_document(Value& out) {
    skip_ws();
    if (!parse_value(out, 0)) return false;
    skip_ws();
    if (pos_ != s_.size()) return fail("trailing characters");
    return true;
  }

  // Meaningful after a failure; the position is where parsing stopped, which may be just past the
  // offending byte.
  std::string error() const { return error_ + " at byte " + std::to_string(pos_); }

 private:
  bool fail(const char* message) {
    // The first message is kept, so a failure reported again on the way out of the recursion does
    // not hide its cause.
    if (error_.empty()) error_ = message;
    return false;
  }

  void skip_ws() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }

  bool literal(std::string_view word) {
    // What follows the word is left to the caller: "truex" passes here and then fails on the "x"
    // as a trailing character or a missing comma.
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool parse_value(Value& out, int depth) {
    // Arrays and objects recurse through here with depth + 1, so this bound keeps deeply nested
    // input from exhausting the stack.
    if (depth > MAX_DEPTH) return fail("nesting too deep");
    if (pos_ >= s_.size()) return fail("unexpected end of input");
    char c = s_[pos_];
    switch (c) {
      case '{': return parse_object(out, depth);
      case '[': return parse_array(out, depth);
      case '"':
        out.type_ = Value::Type::String;
        return parse_string(out.string_);
      case 't':
        out.type_ = Value::Type::Bool;
        out.bool_ = true;
        return literal("true");
      case 'f':
        out.type_ = Value::Type::Bool;
        // Unlike the "true" case, bool_ is left as it came, and "null" below sets nothing at all:
        // both count on being handed a freshly made Value, as the calls in this parser do.
        return literal("false");
      case 'n': return literal("null");
      default: return parse_number(out);
    }
  }

  bool parse_number(Value& out) {
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::string_view("+-0123456789.eE").find(s_[pos_]) != std::string_view::npos))
      ++pos_;
    if (start == pos_) return fail("unexpected character");
    // Copied because strtod needs a terminating NUL, which a view into the text does not have.
    std::string digits(s_.substr(start, pos_ - start));
    char* end = nullptr;
    out.number_ = std::strtod(digits.c_str(), &end);
    // The loop above gathers number characters in any order; strtod decides whether they form a
    // number. For "1-2" it stops after the "1", short of the end, and the run is refused.
    if (end != digits.c_str() + digits.size()) return fail("invalid number");
    out.type_ = Value::Type::Number;
    return true;
  }

  bool hex4(std::uint32_t& v) {
    if (pos_ + 4 > s_.size()) return fail("bad escape");
    v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return fail("bad escape");
    }
    return true;
  }

  // The string's end is looked for with memchr rather than byte by byte: the
  // grammars' patterns are long strings, most of the bundle's bytes.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    const char* const base = s_.data();
    // The next quote ends the string unless it is escaped; the text up to it
    // is the most the string can hold there, reserved at once.
    std::size_t quote = 0;
    // Finds the first quote at or after pos_, escaped or not; the loop below finds out which by
    // meeting the backslash first.
    auto next_quote = [&] {
      const void* q = std::memchr(base + pos_, '"', s_.size() - pos_);
      if (!q) return false;
      quote = static_cast<std::size_t>(static_cast<const char*>(q) - base);
      return true;
    };
    if (!next_quote()) {
      pos_ = s_.size();
      return fail("unterminated string");
    }
    out.reserve(out.size() + (quote - pos_));
    while (true) {
      // The search stops at the quote, so a string without escapes is copied by a single append.
      const void* b = std::memchr(base + pos_, '\\', quote - pos_);
      const std::size_t stop = b ? static_cast<std::size_t>(static_cast<const char*>(b) - base) : quote;
      out.append(base + pos_, stop - pos_);
      pos_ = stop + 1;  // past the quote, or the backslash
      if (!b) return true;
      if (pos_ >= s_.size()) return fail("unterminated string");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' &&
              s_[pos_ + 1] == 'u') {
            std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t lo;
            if (hex4(lo) && lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              error_.clear();
              pos_ = save;
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp < 0xE000) {
            // A half without its partner has no UTF-8 form, so the replacement character stands in
            // for it.
            cp = 0xFFFD;
          }
          utf8::append(out, cp);
          break;
        }
        default: return fail("bad escape");
      }
      // An escaped quote (or an escape reaching past the quote) leaves the
      // string going on to a later one.
      if (pos_ > quote && !next_quote()) {
        pos_ = s_.size();
        return fail("unterminated string");
      }
    }
  }

  bool parse_array(Value& out, int depth) {
    out.type_ = Value::Type::Array;
    ++pos_;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      skip_ws();
      // The item is parsed in place. The reference to it holds during the recursion, which grows
      // the item's own vectors and not this one.
      out.items_.emplace_back();
      if (!parse_value(out.items_.back(), depth + 1)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail("unterminated array");
      if (s_[pos_] == ',') {
        ++pos_;
        // A value must follow the comma: in "[1,]" the "]" reaches parse_number and fails as an
        // unexpected character.
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  bool parse_object(Value& out, int depth) {
    out.type_ = Value::Type::Object;
    ++pos_;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    // Room for a few members at once: most objects of a grammar have two to
    // four, and each growth moves every member so far.
    out.members_.reserve(4);
    while (true) {
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a key");
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      skip_ws();
      // Added without looking for an equal key, so duplicates stay in the order written.
      out.members_.emplace_back(std::move(key), Value());
      if (!parse_value(out.members_.back().second, depth + 1)) return false;
      skip_ws();
      if (pos_ >= s_.size()) return fail("unterminated object");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

Result<Value, std::string> parse(std::string_view text) {
  Parser p(text);
  Value v;
  // A failure anywhere drops the partly built tree; callers get a whole document or a message.
  if (!p.parse_document(v)) return err(p.error());
  return v;
}

// ---------------------------------------------------------------------------
// The compact form

namespace {

constexpr std::string_view COMPACT_MAGIC = "VTJ1";
constexpr std::uint32_t COMPACT_HEADER = 16;
// A reference holds an offset in 29 bits.
constexpr std::size_t MAX_COMPACT = (std::size_t{1} << 29) - 1;

// These numbers are stored in the low three bits of references, so reordering them changes the
// meaning of documents already encoded. At most eight kinds fit.
enum : std::uint32_t { REF_NULL, REF_FALSE, REF_TRUE, REF_NUMBER, REF_STRING, REF_ARRAY, REF_OBJECT };

// Little-endian whatever the host, and with no alignment needed: records follow strings of any
// length. Reading through unsigned char keeps bytes of 0x80 and more from being sign-extended.
std::uint32_t u32_at(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void put_u32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(b, 4);
}

// The string a reference names, into `out`; false for a reference of another
// kind or outside the document.
bool string_ref(const char* base, std::uint32_t size, std::uint32_t ref, std::string_view& out) {
  if ((ref & 7) != REF_STRING) return false;
  const std::uint32_t at = ref >> 3;
  // Needs size to be at least 4, or the subtraction wraps; Compact::read refuses anything shorter
  // than the header. Once this passes, size - at - 4 below cannot wrap either.
  if (at < COMPACT_HEADER || at > size - 4) return false;
  const std::uint32_t len = u32_at(base + at);
  if (len > size - at - 4) return false;
  out = std::string_view(base + at + 4, len);
  return true;
}

}  // namespace

// The kind stays Null until a record has passed its checks, so the accessors can read it without
// checking bounds again. count_ holds the truth of a bool, the length of a string or the number of
// entries of a container.
Node::Node(const char* base, std::uint32_t size, std::uint32_t ref, std::uint32_t limit)
    : base_(base), size_(size), kind_(Kind::Null) {
  const std::uint32_t at = ref >> 3;
  const std::uint32_t tag = ref & 7;
  if (tag == REF_NULL) return;
  if (tag == REF_FALSE || tag == REF_TRUE) {
    kind_ = Kind::Bool;
    count_ = tag == REF_TRUE;
    return;
  }
  // Every record lies after the header.
  if (size < COMPACT_HEADER || at < COMPACT_HEADER || at > size - 4) return;
  if (tag == REF_NUMBER) {
    if (size - at < 8) return;
    kind_ = Kind::Number;
    at_ = at;
  } else if (tag == REF_STRING) {
    const std::uint32_t len = u32_at(base + at);
    if (len > size - at - 4) return;
    kind_ = Kind::String;
    at_ = at;
    count_ = len;
  } else if (tag == REF_ARRAY || tag == REF_OBJECT) {
    // Going down through containers therefore lowers the offset at every step, so a damaged
    // document cannot form a cycle and a walk down ends. Strings and numbers hold no references
    // and need no such check.
    if (at >= limit) return;  // not before its holder
    const std::uint32_t n = u32_at(base + at);
    const std::uint32_t width = tag == REF_ARRAY ? 4 : 8;
    // Divides instead of multiplying because the product could wrap: 0x40000000 items of 4 bytes
    // would come to 0 in 32 bits and pass.
    if (n > (size - at - 4) / width) return;
    kind_ = tag == REF_ARRAY ? Kind::Array : Kind::Object;
    at_ = at;
    count_ = n;
  }
}

double Node::as_number() const {
  if (kind_ != Kind::Number) return 0;
  // Built from two little-endian halves, the low one first, as Encoder writes them; memcpy then
  // reinterprets the bits without an aliasing or alignment problem.
  std::uint64_t bits = static_cast<std::uint64_t>(u32_at(base_ + at_)) |
                       (static_cast<std::uint64_t>(u32_at(base_ + at_ + 4)) << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string_view Node::as_string() const {
  return kind_ == Kind::String ? std::string_view(base_ + at_ + 4, count_) : std::string_view();
}

Node Node::item(std::size_t i) const {
  if (kind_ != Kind::Array || i >= count_) return Node();
  // Skips the 4-byte count, then 4 bytes per item. Passing at_ as the limit is what makes an item
  // lie before this array.
  return Node(base_, size_, u32_at(base_ + at_ + 4 + 4 * i), at_);
}

std::string_view Node::key(std::size_t i) const {
  std::string_view out;
  if (kind_ != Kind::Object || i >= count_ || !string_ref(base_, size_, u32_at(base_ + at_ + 4 + 8 * i), out))
    return {};
  return out;
}

Node Node::value(std::size_t i) const {
  if (kind_ != Kind::Object || i >= count_) return Node();
  // Members are pairs of references after the count: for i = 1 the key is 12 bytes past at_ and
  // the value 16.
  return Node(base_, size_, u32_at(base_ + at_ + 8 + 8 * i), at_);
}

Node Node::find(std::string_view key) const {
  if (kind_ != Kind::Object) return Node();
  const char* member = base_ + at_ + 4;
  for (std::uint32_t i = 0; i < count_; ++i, member += 8) {
    // (Comparing views compares their lengths first: most keys that differ
    // differ in it.)
    std::string_view name;
    // A member whose key reference is damaged is passed over, and the search goes on.
    if (string_ref(base_, size_, u32_at(member), name) && name == key)
      return Node(base_, size_, u32_at(member + 4), at_);
  }
  return Node();
}

std::string_view Node::string_at(std::string_view key) const { return find(key).as_string(); }

Result<Compact, std::string> Compact::read(std::string_view bytes) {
  if (bytes.size() < COMPACT_HEADER || bytes.substr(0, 4) != COMPACT_MAGIC)
    return err(std::string("compact document: bad header"));
  if (bytes.size() > MAX_COMPACT) return err(std::string("compact document: too large"));
  Compact c;
  c.bytes_ = bytes;
  // Each object counted has a record of its own, each string counted a
  // reference in a record (4 bytes at least): counts a damaged header gives
  // beyond that are taken as that many, so that nothing sized by them grows
  // past the document's proportion.
  const std::uint32_t most = static_cast<std::uint32_t>((bytes.size() - COMPACT_HEADER) / 4);
  c.objects_ = std::min(u32_at(bytes.data() + 4), most);
  c.strings_ = std::min(u32_at(bytes.data() + 8), most);
  // Kept unchecked; the Node made by root() validates it.
  c.root_ = u32_at(bytes.data() + 12);
  return c;
}

Node Compact::root() const {
  const auto size = static_cast<std::uint32_t>(bytes_.size());
  // The root has no holder, so its limit is the whole size. The cast loses nothing, as read
  // refuses documents over MAX_COMPACT.
  return Node(bytes_.data(), size, root_, size);
}

namespace {

class Encoder {
 public:
  std::string run(const Value& value) {
    // Space for the header comes first so that offsets taken while writing are final; its fields
    // are known only at the end.
    out_.assign(COMPACT_HEADER, '\0');
    const std::uint32_t root = write(value);
    // Past this size references lose their high bits, so the whole output is given up. An empty
    // result means the value was too large.
    if (out_.size() > MAX_COMPACT) return {};
    std::string header(COMPACT_MAGIC);
    put_u32(header, objects_);
    put_u32(header, strings_);
    put_u32(header, root);
    out_.replace(0, COMPACT_HEADER, header);
    // out_ is a member, so it would be copied without the move. The encoder is spent afterwards,
    // since strings_at_ still holds offsets into the text moved away.
    return std::move(out_);
  }

 private:
  std::uint32_t ref(std::uint32_t tag, std::size_t at) const { return static_cast<std::uint32_t>(at << 3) | tag; }

  // Equal strings, keys and values alike, share one record: later ones get the first one's
  // reference.
  std::uint32_t string(std::string_view text) {
    auto it = strings_at_.find(text);
    if (it != strings_at_.end()) return it->second;
    const std::size_t at = out_.size();
    put_u32(out_, static_cast<std::uint32_t>(text.size()));
    out_ += text;
    const std::uint32_t r = ref(REF_STRING, at);
    strings_at_.emplace(text, r);
    return r;
  }

  // The value's reference, its record (and those of what it holds) written.
  std::uint32_t write(const Value& v) {
    switch (v.type()) {
      case Value::Type::Null: return REF_NULL;
      case Value::Type::Bool: return v.as_bool() ? REF_TRUE : REF_FALSE;
      case Value::Type::Number: {
        const std::size_t at = out_.size();
        const double d = v.as_number();
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        put_u32(out_, static_cast<std::uint32_t>(bits));
        put_u32(out_, static_cast<std::uint32_t>(bits >> 32));
        return ref(REF_NUMBER, at);
      }
      case Value::Type::String:
        // Counts string values, repeats included, but not keys, so it can differ from the number
        // of string records.
        ++strings_;
        return string(v.as_string());
      case Value::Type::Array: {
        std::vector<std::uint32_t> items;
        items.reserve(v.items().size());
        for (const Value& item : v.items()) items.push_back(write(item));
        // Taken after the items are written, since their records go into out_ first. For ["a"] the
        // string lies at 16 and takes 5 bytes, so the array starts at 21 and its reference is 21 *
        // 8 + 5 = 173.
        const std::size_t at = out_.size();
        put_u32(out_, static_cast<std::uint32_t>(items.size()));
        for (std::uint32_t r : items) put_u32(out_, r);
        return ref(REF_ARRAY, at);
      }
      case Value::Type::Object: {
        ++objects_;
        std::vector<std::uint32_t> members;
        members.reserve(2 * v.members().size());
        for (const auto& member : v.members()) {
          members.push_back(string(member.first));
          members.push_back(write(member.second));
        }
        const std::size_t at = out_.size();
        put_u32(out_, static_cast<std::uint32_t>(v.members().size()));
        // Key and value references alternate, the 8-byte pairs Node steps through.
        for (std::uint32_t r : members) put_u32(out_, r);
        return ref(REF_OBJECT, at);
      }
    }
    return REF_NULL;
  }

  std::string out_;
  // Keyed by views of the value's own strings, which outlive the encoder.
  std::unordered_map<std::string_view, std::uint32_t> strings_at_;
  std::uint32_t objects_ = 0, strings_ = 0;
};

}  // namespace

// A new Encoder for each call, as run can be used once.
std::string encode(const Value& value) { return Encoder().run(value); }

}  // namespace vorn::textmate::json
