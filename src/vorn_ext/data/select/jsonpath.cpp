/*
 * Parses a JSONPath expression into a list of steps and runs them over a document tree. The parser
 * moves one shared cursor over decoded characters; each name, wildcard or bracket becomes a step,
 * and a filter becomes an expression tree inside its selector. A run feeds the nodes taken by one
 * step into the next and streams those of the last step to a callback, which either collects them
 * or passes them to a visitor. A budget bounds the nodes taken by a step and those walked by
 * descendant steps. The same steps also tell which children of a document a selection needs.
 */
#include "vorn_ext/data/select/jsonpath.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::select::jsonpath {

namespace {

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string utf8_of(char32_t c) {
  std::string out;
  vorn::utf8::append(out, c);
  return out;
}

struct Failure {
  std::size_t column;
  std::string message;
};

class Parser {
 public:
  // Decoding up front makes every position a character index, so error columns count characters
  // and not bytes: in "$.é(" the parenthesis is reported at column 4 although it is the fifth
  // byte.
  explicit Parser(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      char32_t c;
      i += vorn::utf8::decode(text, i, c);
      chars_.push_back(c);
    }
  }

  // The leading $ is optional: "a.b" and "$.a.b" give the same two steps, and a path may also open
  // with a dot or a bracket. The first failure ends the parse, so no helper has to leave the
  // parser usable after an error.
  vorn::Result<std::vector<Step>, Failure> run() {
    std::vector<Step> steps;
    bool blank = true;
    for (char32_t c : chars_) blank = blank && text_scan::is_white_space(c);
    if (blank) return fail(0, "empty expression");
    skip_ws();
    if (peek() == U'$') {
      ++pos_;
    } else if (!at_end() && is_name_char(peek())) {
      auto n = name();
      if (!n) return vorn::err(std::move(n).error());
      steps.push_back(name_step(std::move(n).value(), false));
    }
    while (!at_end()) {
      const char32_t c = peek();
      if (c == U'.') {
        // The second dot has to be looked for first, since the branches below would take the first
        // dot as a plain child step and then fail on the other one.
        if (peek(1) == U'.') {
          pos_ += 2;
          if (peek() == U'*') {
            ++pos_;
            steps.push_back(wildcard_step(true));
          } else if (peek() == U'[') {
            // The cursor still stands on the opening bracket here, because bracket() consumes it
            // itself.
            auto b = bracket();
            if (!b) return vorn::err(std::move(b).error());
            steps.push_back(Step{std::move(b).value(), true});
          } else {
            auto n = name();
            if (!n) return vorn::err(std::move(n).error());
            steps.push_back(name_step(std::move(n).value(), true));
          }
        } else if (peek(1) == U'*') {
          pos_ += 2;
          steps.push_back(wildcard_step(false));
        } else {
          ++pos_;
          auto n = name();
          if (!n) return vorn::err(std::move(n).error());
          steps.push_back(name_step(std::move(n).value(), false));
        }
      } else if (c == U'[') {
        auto b = bracket();
        if (!b) return vorn::err(std::move(b).error());
        steps.push_back(Step{std::move(b).value(), false});
      } else if (text_scan::is_white_space(c)) {
        // Blanks may only end the expression: "$.a " is accepted, while "$.a .b" fails at column
        // 5, the second dot.
        skip_ws();
        if (at_end()) break;
        return fail(pos_, "unexpected text after the path");
      } else {
        return fail(pos_, fmt::format("unexpected `{}`", utf8_of(c)));
      }
    }
    return steps;
  }

 private:
  static vorn::Err<Failure> fail(std::size_t index, std::string message) {
    // Positions are 0-based inside the parser and become 1-based columns only here.
    return vorn::err(Failure{index + 1, std::move(message)});
  }

  bool at_end() const { return pos_ >= chars_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    // The value past the end equals no character the parser compares with, so lookahead needs no
    // bounds check. is_name_char would accept it, though, so name loops must test at_end() first.
    return pos_ + ahead < chars_.size() ? chars_[pos_ + ahead] : char32_t{0xFFFFFFFF};
  }
  void skip_ws() {
    while (!at_end() && text_scan::is_white_space(chars_[pos_])) ++pos_;
  }
  std::size_t end_index() const { return chars_.size(); }

  static Step name_step(std::string key, bool descendant) {
    Sel s;
    s.kind = Sel::Kind::Name;
    s.name = std::move(key);
    return Step{{std::move(s)}, descendant};
  }
  // Relies on a default-constructed Sel being the wildcard, as does the * case in bracket().
  static Step wildcard_step(bool descendant) { return Step{{Sel{}}, descendant}; }

  // Reads the longest run of name characters and needs at least one. Escapes are not known here; a
  // key with a dot or a bracket in it has to be written as a quoted string in brackets.
  vorn::Result<std::string, Failure> name() {
    if (at_end()) return fail(end_index(), "expected a key");
    if (!is_name_char(peek())) return fail(pos_, fmt::format("unexpected `{}`, expected a key", utf8_of(peek())));
    std::string out;
    while (!at_end() && is_name_char(peek())) vorn::utf8::append(out, chars_[pos_++]);
    return out;
  }

  // Expects the cursor on the opening quote and leaves it behind the closing one. Only the same
  // kind of quote closes the string, so "it's" needs no escape between double quotes.
  vorn::Result<std::string, Failure> string() {
    const std::size_t open = pos_;
    const char32_t quote = chars_[pos_++];
    std::string out;
    while (true) {
      if (at_end()) {
        // An unclosed string is reported at its opening quote, not at the end of the text.
        pos_ = open;
        return fail(open, "unterminated string");
      }
      const char32_t c = chars_[pos_];
      if (c == quote) {
        ++pos_;
        return out;
      }
      if (c == U'\\') {
        if (pos_ + 1 >= chars_.size()) return fail(end_index(), "unterminated string");
        const char32_t e = chars_[pos_ + 1];
        switch (e) {
          case U'\\': out.push_back('\\'); break;
          case U'\'': out.push_back('\''); break;
          case U'"': out.push_back('"'); break;
          case U'/': out.push_back('/'); break;
          case U'n': out.push_back('\n'); break;
          case U'r': out.push_back('\r'); break;
          case U't': out.push_back('\t'); break;
          default: return fail(pos_ + 1, fmt::format("unknown escape `\\{}`", utf8_of(e)));
        }
        // Skips the backslash and the escaped character together, so an escaped quote is never
        // tested as the closing one.
        pos_ += 2;
        continue;
      }
      vorn::utf8::append(out, c);
      ++pos_;
    }
  }

  // Takes an optional minus and digits. A lone minus, no digits at all or a value outside the
  // signed 64-bit range, such as 9223372036854775808, fails at the column where the number starts.
  vorn::Result<std::int64_t, Failure> integer() {
    const std::size_t start = pos_;
    std::string digits;
    if (peek() == U'-') {
      digits.push_back('-');
      ++pos_;
    }
    while (!at_end() && is_digit(peek())) digits.push_back(static_cast<char>(chars_[pos_++]));
    std::int64_t value = 0;
    const char* b = digits.data();
    const char* e = b + digits.size();
    const auto r = std::from_chars(b, e, value);
    if (digits.empty() || digits == "-" || r.ec != std::errc() || r.ptr != e) {
      pos_ = start;
      return fail(start, "expected an integer");
    }
    return value;
  }

  // Expects the cursor on the opening bracket and returns the selectors in written order,
  // duplicates included. At least one is required, and a comma must be followed by another: both
  // "[]" and "[0,]" fail on the closing bracket as an unexpected character.
  vorn::Result<std::vector<Sel>, Failure> bracket() {
    ++pos_;
    skip_ws();
    std::vector<Sel> sels;
    while (true) {
      skip_ws();
      if (at_end()) return fail(end_index(), "expected `]`");
      const char32_t c = peek();
      Sel sel;
      if (c == U'\'' || c == U'"') {
        auto s = string();
        if (!s) return vorn::err(std::move(s).error());
        sel.kind = Sel::Kind::Name;
        sel.name = std::move(s).value();
      } else if (c == U'*') {
        ++pos_;
      } else if (c == U'-' || is_digit(c) || c == U':') {
        auto s = index_or_slice();
        if (!s) return vorn::err(std::move(s).error());
        sel = std::move(s).value();
      } else if (c == U'?') {
        ++pos_;
        skip_ws();
        auto e = or_expr();
        if (!e) return vorn::err(std::move(e).error());
        sel.kind = Sel::Kind::Filter;
        // Copies of a selector share this one constant tree. The operands in it therefore keep
        // their addresses when steps are moved or copied, which matters because Roots uses those
        // addresses as keys.
        sel.filter = std::make_shared<const Expr>(std::move(e).value());
      } else {
        return fail(pos_, fmt::format("unexpected `{}` in brackets", utf8_of(c)));
      }
      sels.push_back(std::move(sel));
      skip_ws();
      if (peek() == U',') {
        ++pos_;
        continue;
      }
      if (peek() == U']') {
        ++pos_;
        return sels;
      }
      return fail(at_end() ? end_index() : pos_, "expected `]`");
    }
  }

  // Decides between the two forms by the colon: "[2]" is an index, "[2:]" a slice from 2, and
  // "[:]" a slice with both bounds absent. Absent bounds stay empty because their defaults depend
  // on the sequence length and on the sign of the step.
  vorn::Result<Sel, Failure> index_or_slice() {
    Sel sel;
    std::optional<std::int64_t> start;
    if (peek() == U'-' || is_digit(peek())) {
      auto i = integer();
      if (!i) return vorn::err(std::move(i).error());
      start = i.value();
    }
    skip_ws();
    if (peek() != U':') {
      sel.kind = Sel::Kind::Index;
      // The fallback 0 is never used: bracket() comes here on a minus, a digit or a colon, and
      // without a number the colon has already led to the slice form.
      sel.index = start.value_or(0);
      return sel;
    }
    ++pos_;
    skip_ws();
    sel.kind = Sel::Kind::Slice;
    sel.start = start;
    if (peek() == U'-' || is_digit(peek())) {
      auto e = integer();
      if (!e) return vorn::err(std::move(e).error());
      sel.end = e.value();
      skip_ws();
    }
    if (peek() == U':') {
      ++pos_;
      const std::size_t after_colon = pos_;
      skip_ws();
      if (peek() == U'-' || is_digit(peek())) {
        auto s = integer();
        if (!s) return vorn::err(std::move(s).error());
        // A zero step would keep the loops in apply_sel on the same element. An absent step, as in
        // "[1:2:]", keeps the default of Sel instead.
        if (s.value() == 0) return fail(after_colon, "slice step cannot be 0");
        sel.step = s.value();
      }
    }
    return sel;
  }

  vorn::Result<Expr, Failure> or_expr() { return list_expr(true); }

  // One routine serves both list operators. The "or" level takes "and" lists as its items, so &&
  // binds tighter: a || b && c becomes Or of a and And(b, c). Both lists are flat, not nested
  // pairs.
  vorn::Result<Expr, Failure> list_expr(bool is_or) {
    auto first = is_or ? list_expr(false) : unary();
    if (!first) return first;
    std::vector<Expr> items;
    items.push_back(std::move(first).value());
    const char32_t sign = is_or ? U'|' : U'&';
    while (true) {
      const std::size_t save = pos_;
      skip_ws();
      if (peek() == sign && peek(1) == sign) {
        pos_ += 2;
        auto next = is_or ? list_expr(false) : unary();
        if (!next) return next;
        items.push_back(std::move(next).value());
      } else {
        // Gives back the blanks skipped while looking for an operator. A single | or & is not
        // consumed either and is left for the caller to reject.
        pos_ = save;
        break;
      }
    }
    // A lone item is returned as it is, so And and Or nodes built here have at least two items.
    if (items.size() == 1) return std::move(items.front());
    Expr e;
    e.kind = is_or ? Expr::Kind::Or : Expr::Kind::And;
    e.items = std::move(items);
    return e;
  }

  // Parses a group, a negation, a comparison or a bare operand. A group is complete at its closing
  // parenthesis, so it cannot be one side of a comparison.
  vorn::Result<Expr, Failure> unary() {
    skip_ws();
    const char32_t c = peek();
    // An exclamation mark before = is not a negation; it falls through to operand(), which rejects
    // it.
    if (c == U'(' || (c == U'!' && peek(1) != U'=')) {
      // Each open parenthesis and each ! costs one level, given back on success. This bounds the
      // recursion of the parser and also that of holds() and uses_root(), which descend the same
      // tree.
      if (depth_ >= NESTING_LIMIT) {
        return fail(pos_, fmt::format("filter nested too deeply (more than {} levels)", NESTING_LIMIT));
      }
      ++depth_;
      ++pos_;
      if (c == U'(') {
        auto inner = or_expr();
        if (!inner) return inner;
        skip_ws();
        if (peek() != U')') return fail(at_end() ? end_index() : pos_, "expected `)`");
        ++pos_;
        --depth_;
        return inner;
      }
      // The negation covers a whole following comparison: !@.a == 1 means not (@.a == 1).
      auto inner = unary();
      if (!inner) return inner;
      --depth_;
      Expr e;
      e.kind = Expr::Kind::Not;
      e.items.push_back(std::move(inner).value());
      return e;
    }
    auto left = operand();
    if (!left) return vorn::err(std::move(left).error());
    skip_ws();
    Expr e;
    e.left = std::move(left).value();
    const char32_t a = peek();
    const char32_t b = peek(1);
    std::size_t width = 0;
    if (a == U'=' && b == U'=') {
      e.op = CompareOp::Eq, width = 2;
    } else if (a == U'!' && b == U'=') {
      e.op = CompareOp::Ne, width = 2;
    } else if (a == U'<') {
      b == U'=' ? (e.op = CompareOp::Le, width = 2) : (e.op = CompareOp::Lt, width = 1);
    } else if (a == U'>') {
      b == U'=' ? (e.op = CompareOp::Ge, width = 2) : (e.op = CompareOp::Gt, width = 1);
    } else if (a == U'=') {
      return fail(pos_, "expected `==`");
    }
    if (width == 0) {
      // Without an operator the operand itself is the test. Whatever follows it is left for the
      // caller to accept or reject.
      e.kind = Expr::Kind::Truthy;
      return e;
    }
    pos_ += width;
    skip_ws();
    auto right = operand();
    if (!right) return vorn::err(std::move(right).error());
    e.kind = Expr::Kind::Compare;
    e.right = std::move(right).value();
    return e;
  }

  // Reads a literal or a path starting at $ or @. Such paths are made of single keys and single
  // indexes, so each reaches at most one node; a wildcard or a slice in one is a parse error.
  vorn::Result<Operand, Failure> operand() {
    skip_ws();
    if (at_end()) return fail(end_index(), "unexpected end of filter");
    const char32_t c = peek();
    Operand out;
    if (c == U'\'' || c == U'"') {
      auto s = string();
      if (!s) return vorn::err(std::move(s).error());
      out.literal = Node(Value::str(std::move(s).value()));
      return out;
    }
    if (c == U'$' || c == U'@') {
      out.kind = c == U'$' ? Operand::Kind::Root : Operand::Kind::Current;
      ++pos_;
      while (!at_end()) {
        // A double dot ends the operand here, and the callers then fail on it, since no operator
        // or closing sign starts with a dot.
        if (peek() == U'.' && peek(1) != U'.') {
          ++pos_;
          auto n = name();
          if (!n) return vorn::err(std::move(n).error());
          out.path.path.push(PathSegment::key(std::move(n).value()));
        } else if (peek() == U'[') {
          ++pos_;
          skip_ws();
          if (peek() == U'\'' || peek() == U'"') {
            auto s = string();
            if (!s) return vorn::err(std::move(s).error());
            out.path.path.push(PathSegment::key(std::move(s).value()));
          } else {
            auto i = integer();
            if (!i) return vorn::err(std::move(i).error());
            const std::int64_t v = i.value();
            if (v < 0) {
              // A negative index is stored as its distance from the end, with the segment's
              // position noted in from_end. For @.a[-1] the segments are the key a and the index
              // 1, and from_end holds 1, the second position. Positions are added in ascending
              // order, which resolve() depends on.
              out.path.from_end.push_back(out.path.path.segments().size());
              // Negating as unsigned also works for the smallest 64-bit integer, whose negation
              // does not fit the signed type.
              out.path.path.push(PathSegment::index(static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v)));
            } else {
              out.path.path.push(PathSegment::index(static_cast<std::uint64_t>(v)));
            }
          }
          skip_ws();
          if (peek() != U']') return fail(at_end() ? end_index() : pos_, "expected `]`");
          ++pos_;
        } else {
          break;
        }
      }
      return out;
    }
    if (c == U'-' || is_digit(c)) {
      const std::size_t start = pos_;
      std::string token;
      // Collects greedily and leaves the judging to number(), so "1-2" is one token and is
      // reported whole as an invalid number.
      while (!at_end() && (is_digit(peek()) || peek() == U'+' || peek() == U'-' || peek() == U'.' ||
                           peek() == U'e' || peek() == U'E')) {
        token.push_back(static_cast<char>(chars_[pos_++]));
      }
      std::optional<Value> v = number(token);
      if (!v) return fail(start, fmt::format("invalid number `{}`", token));
      out.literal = Node(std::move(*v));
      return out;
    }
    if (is_ascii_letter(c)) {
      const std::size_t start = pos_;
      std::string word;
      while (!at_end() && is_ascii_letter(peek())) word.push_back(static_cast<char>(chars_[pos_++]));
      if (word == "true" || word == "false") {
        out.literal = Node(Value::boolean(word == "true"));
      } else if (word == "null") {
        out.literal = Node(Value::null());
      } else {
        return fail(start, fmt::format("unexpected `{}`; expected `@`, `$` or a literal", word));
      }
      return out;
    }
    return fail(pos_, fmt::format("unexpected `{}` in filter", utf8_of(c)));
  }

  // An integer when it is a sign and digits that fit, else a decimal float.
  static std::optional<Value> number(const std::string& token) {
    const char* b = token.data();
    const char* e = b + token.size();
    std::int64_t i = 0;
    // Both the status and the end position count: "1.5" parses as 1 but stops at the dot, and
    // "9223372036854775808" is out of range, so both go on to be read as floats.
    if (auto r = std::from_chars(b, e, i); r.ec == std::errc() && r.ptr == e) return Value::integer(i);
    // sign? (digits ('.' digits*)? | '.' digits) (e sign? digits)?
    std::size_t k = 0;
    if (k < token.size() && token[k] == '-') ++k;
    std::size_t int_digits = 0;
    while (k < token.size() && token[k] >= '0' && token[k] <= '9') ++k, ++int_digits;
    std::size_t frac_digits = 0;
    if (k < token.size() && token[k] == '.') {
      ++k;
      while (k < token.size() && token[k] >= '0' && token[k] <= '9') ++k, ++frac_digits;
    }
    // Digits on one side of the dot are enough: "1." and "-.5" pass, while "-" and "-." do not.
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (k < token.size() && (token[k] == 'e' || token[k] == 'E')) {
      ++k;
      if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
      std::size_t exp_digits = 0;
      while (k < token.size() && token[k] >= '0' && token[k] <= '9') ++k, ++exp_digits;
      if (exp_digits == 0) return std::nullopt;
    }
    if (k != token.size()) return std::nullopt;
    double d = 0;
    const auto r = std::from_chars(b, e, d);
    if (r.ptr != e) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow gives an infinity, underflow zero, as a float parse would.
      const bool negative = token[0] == '-';
      const std::size_t epos = token.find_first_of("eE");
      const bool tiny = epos != std::string::npos && token[epos + 1] == '-';
      d = tiny ? (negative ? -0.0 : 0.0) : (negative ? -INFINITY : INFINITY);
    }
    return Value::floating(d);
  }

  std::vector<char32_t> chars_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

// ---------------------------------------------------------------------------
// Evaluation

bool is_number(const Node& n) {
  const Value::Kind k = n.value.kind();
  return k == Value::Kind::Int || k == Value::Kind::UInt || k == Value::Kind::Float;
}

// Only for nodes that passed is_number(); on any other kind the last line would dereference null.
// Integers beyond 2 to the 53rd may be rounded.
double as_double(const Node& n) {
  if (const std::int64_t* i = n.value.as_int()) return static_cast<double>(*i);
  if (const std::uint64_t* u = n.value.as_uint()) return static_cast<double>(*u);
  return *n.value.as_float();
}

// Numbers compare by value across kinds, so the integer 1 equals the float 1.0, and NaN equals
// nothing, itself included. Other pairs are left to value_eq.
bool equal(const Node& a, const Node& b) {
  if (is_number(a) && is_number(b)) return as_double(a) == as_double(b) || order(a, b) == Ordering::Equal;
  return value_eq(a, b);
}

// The document's root and the nodes its filters' root paths reach: the
// document does not change while it is selected from, so each root path is
// followed once per selection rather than once per node tested (a filter such
// as `[?@.id == $.index.last]` over a wide map would look `last` up again at
// every child).
class Roots {
 public:
  explicit Roots(const Node& root) : root_(root) {}
  const Node& root() const { return root_; }
  // Kept out of line: the tests of current-node paths that share its
  // caller stay small.
  [[gnu::noinline]] const Node* reached(const Operand& operand) {
    // The entry is made with null before the path is followed, so a path that reaches nothing is
    // remembered too and not tried again. The key is the operand's address, so the expression must
    // stay in place while this object is in use.
    const auto [at, fresh] = reached_.try_emplace(&operand, nullptr);
    if (fresh) at->second = resolve(root_, operand.path);
    return at->second;
  }

 private:
  const Node& root_;
  std::unordered_map<const Operand*, const Node*> reached_;
};

const Node* operand_node(const Operand& o, const Node& current, Roots& roots) {
  switch (o.kind) {
    // Points into the expression, not into the document, so the result is valid only as long as
    // the expression is.
    case Operand::Kind::Literal: return &o.literal;
    case Operand::Kind::Current: return resolve(current, o.path);
    case Operand::Kind::Root: return roots.reached(o);
  }
  return nullptr;
}

bool holds(const Expr& expr, const Node& current, Roots& roots);

// Gives 0 for scalars and for empty containers alike, which lets the descendant walk skip both.
std::size_t child_count(const Node& node) {
  if (const Seq* s = node.value.as_seq()) return s->size();
  if (const Map* m = node.value.as_map()) return m->size();
  return 0;
}

SelectError budget_error() {
  return SelectError{std::nullopt, fmt::format("the selection matches more than {} nodes", SELECTION_BUDGET)};
}

// Hands each child of a container to `emit(segment, child)` in order while it
// returns true; false when it stopped.
template <typename Emit>
bool children(const Node& node, Emit&& emit) {
  if (const Seq* s = node.value.as_seq()) {
    for (std::size_t i = 0; i < s->size(); ++i) {
      // Built anew for each child because emit may move from it.
      PathSegment seg = PathSegment::index(i);
      if (!emit(seg, (*s)[i])) return false;
    }
  } else if (const Map* m = node.value.as_map()) {
    for (const auto& [k, child] : *m) {
      PathSegment seg = PathSegment::key(k);
      if (!emit(seg, child)) return false;
    }
  }
  return true;
}

// Hands what `sel` takes at `node` (whose path is `path`) to
// `take(path, segment, child)` in order while it returns true (it may move
// from the segment); false when it stopped.
template <typename Take>
bool apply_sel(const Sel& sel, const Path& path, const Node& node, Roots& roots, Take& take) {
  switch (sel.kind) {
    case Sel::Kind::Name: {
      const Map* m = node.value.as_map();
      // A selector that does not fit the node's kind takes nothing but still returns true, so the
      // remaining selectors and nodes get their turn.
      if (!m) return true;
      const Node* found = nullptr;
      for (const auto& [k, child] : *m) {
        // The scan goes on after a match, so the last entry wins when a key occurs twice: of {"a":
        // 1, "a": 2} the name a takes 2, once.
        if (k == sel.name) found = &child;
      }
      if (!found) return true;
      PathSegment seg = PathSegment::key(sel.name);
      return take(path, &seg, *found);
    }
    case Sel::Kind::Wildcard:
      return children(node, [&](PathSegment& seg, const Node& child) { return take(path, &seg, child); });
    case Sel::Kind::Index: {
      const Seq* s = node.value.as_seq();
      if (!s) return true;
      const std::int64_t n = static_cast<std::int64_t>(s->size());
      // With 5 elements, -1 becomes 4, and -6 becomes -1 and takes nothing.
      const std::int64_t i = sel.index < 0 ? sel.index + n : sel.index;
      if (i < 0 || i >= n) return true;
      PathSegment seg = PathSegment::index(static_cast<std::uint64_t>(i));
      return take(path, &seg, (*s)[static_cast<std::size_t>(i)]);
    }
    case Sel::Kind::Slice: {
      const Seq* s = node.value.as_seq();
      if (!s) return true;
      const std::int64_t n = static_cast<std::int64_t>(s->size());
      const std::int64_t step = sel.step;
      auto at = [&](std::int64_t i) {
        PathSegment seg = PathSegment::index(static_cast<std::uint64_t>(i));
        return take(path, &seg, (*s)[static_cast<std::size_t>(i)]);
      };
      if (step > 0) {
        // Negative bounds count from the end and are then clamped to the sequence. With 5 elements
        // "[-3:]" runs from 2 up to 5 and takes 2, 3 and 4, and "[-9:2]" clamps its start from -4
        // to 0.
        std::int64_t start = sel.start.value_or(0);
        std::int64_t end = sel.end.value_or(n);
        if (start < 0) start += n;
        if (end < 0) end += n;
        start = std::max<std::int64_t>(start, 0);
        end = std::min<std::int64_t>(std::max<std::int64_t>(end, 0), n);
        for (std::int64_t i = start; i < end;) {
          if (!at(i)) return false;
          // A huge step would overflow the signed index, which is undefined behaviour.
          // "[1::9223372036854775807]" takes element 1 and ends here.
          if (__builtin_add_overflow(i, step, &i)) break;
        }
      } else {
        std::int64_t start = sel.start.value_or(n - 1);
        // Walking backwards, the end must lie below 0 for element 0 to be included, but a plain -1
        // would be read as the last element. With 5 elements the default of -6 becomes -1 after
        // adding 5, so "[::-1]" takes 4 down to 0. On an empty sequence start and end are both -1
        // and the loop does not run.
        std::int64_t end = sel.end.value_or(-n - 1);
        if (start < 0) start += n;
        if (start < 0) start = -1;
        if (end < 0) end += n;
        if (end < 0) end = -1;
        start = std::min(start, n - 1);
        end = std::min(end, n - 1);
        for (std::int64_t i = start; i > end;) {
          if (!at(i)) return false;
          if (__builtin_add_overflow(i, step, &i)) break;
        }
      }
      return true;
    }
    case Sel::Kind::Filter:
      return children(node, [&](PathSegment& seg, const Node& child) {
        // A child that fails the filter yields true, meaning carry on with its siblings; only take
        // can stop the walk.
        return !holds(*sel.filter, child, roots) || take(path, &seg, child);
      });
  }
  return true;
}

}  // namespace

// Whatever has a meaning in paths or filters ends a name, so in @.price<10 the key is price. A
// minus and digits are allowed: @.a-1 names the key "a-1" and subtracts nothing.
bool is_name_char(char32_t c) {
  if (text_scan::is_white_space(c)) return false;
  switch (c) {
    case U'.': case U'[': case U']': case U'(': case U')': case U'?': case U',': case U'=': case U'!':
    case U'<': case U'>': case U'&': case U'|': case U'\'': case U'*': case U'$': case U':': case U'"':
      return false;
    default: return true;
  }
}

namespace {

// Looks at both operands and at all nested items, so a root path is found at any depth under
// negations and lists.
bool uses_root(const Expr& e) {
  if (e.left.kind == Operand::Kind::Root || e.right.kind == Operand::Kind::Root) return true;
  for (const Expr& item : e.items)
    if (uses_root(item)) return true;
  return false;
}

}  // namespace

// Gives nothing when a filter reads from $, because that path can lead anywhere in the document.
// For $.items[?@.id == $.index.last] the steps alone would drop index, and the filter would then
// find no node there.
std::optional<SelectionKeep> SelectionKeep::of(const JsonPathSelector& selector) {
  for (const Step& step : selector.steps())
    for (const Sel& sel : step.sels)
      if (sel.kind == Sel::Kind::Filter && uses_root(*sel.filter)) return std::nullopt;
  return SelectionKeep(selector.steps());
}

namespace {

// How much of a child the step at `depth` keeps: all of it past the last step,
// under a descendant step or a filter; some where a selector of the step
// `takes` it; none otherwise.
template <class Takes>
vorn::json::Keep keep_at(const std::vector<Step>& steps, std::size_t depth, Takes takes) {
  using vorn::json::Keep;
  // For $.a.b, at depth 0 the member a is kept in part and any other member not at all; at depth
  // 1, inside a, the same goes for b; at depth 2 the steps are used up and everything below the
  // selected node is kept.
  if (depth >= steps.size()) return Keep::All;
  const Step& step = steps[depth];
  if (step.descendant) return Keep::All;
  Keep keep = Keep::None;
  for (const Sel& sel : step.sels) {
    // A filter may look at any part of the child, so the child is needed whole, whatever the other
    // selectors say.
    if (sel.kind == Sel::Kind::Filter) return Keep::All;
    if (takes(sel)) keep = Keep::Some;
  }
  return keep;
}

}  // namespace

// True for "$", "$[*]" and "$..a", false for "$[*].a", whose last step takes only some children.
bool SelectionKeep::keeps_all() const {
  // Each step takes every child while it holds a wildcard; from a descendant
  // step, a filter or past the last step, everything is kept.
  for (const Step& step : *steps_) {
    if (step.descendant) return true;
    bool every = false;
    for (const Sel& sel : step.sels) {
      if (sel.kind == Sel::Kind::Filter) return true;
      every = every || sel.kind == Sel::Kind::Wildcard;
    }
    if (!every) return false;
  }
  return true;
}

// Index and slice selectors never take a member, so a step made up of them alone keeps nothing of
// a mapping.
vorn::json::Keep SelectionKeep::member(std::size_t depth, std::string_view key) const {
  return keep_at(*steps_, depth, [&](const Sel& sel) {
    return sel.kind == Sel::Kind::Wildcard || (sel.kind == Sel::Kind::Name && sel.name == key);
  });
}

// The position is ignored and any index or slice keeps every element in part, so this may keep
// more than the selection takes, but not less.
vorn::json::Keep SelectionKeep::element(std::size_t depth, std::size_t) const {
  // Indexes and slices may count from the end, which is not known yet.
  return keep_at(*steps_, depth, [](const Sel& sel) {
    return sel.kind == Sel::Kind::Wildcard || sel.kind == Sel::Kind::Index || sel.kind == Sel::Kind::Slice;
  });
}

vorn::Result<JsonPathSelector, SelectError> JsonPathSelector::parse(std::string_view text) {
  Parser parser(text);
  auto steps = parser.run();
  if (!steps) return vorn::err(SelectError{steps.error().column, std::move(steps).error().message});
  JsonPathSelector out;
  out.steps_ = std::move(steps).value();
  return out;
}

// Two signed integers compare exactly, so 9007199254740993 is Greater than 9007199254740992
// although both round to the same double. Other number pairs go through doubles. NaN and mixed
// kinds, such as a string and a number, are Incomparable.
Ordering order(const Node& a, const Node& b) {
  const std::int64_t* ia = a.value.as_int();
  const std::int64_t* ib = b.value.as_int();
  if (ia && ib) return *ia < *ib ? Ordering::Less : *ia > *ib ? Ordering::Greater : Ordering::Equal;
  if (is_number(a) && is_number(b)) {
    const double x = as_double(a);
    const double y = as_double(b);
    if (std::isnan(x) || std::isnan(y)) return Ordering::Incomparable;
    return x < y ? Ordering::Less : x > y ? Ordering::Greater : Ordering::Equal;
  }
  const Str* sa = a.value.as_str();
  const Str* sb = b.value.as_str();
  if (sa && sb) {
    const int c = sa->compare(*sb);
    return c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal;
  }
  return Ordering::Incomparable;
}

// Follows the path one segment at a time and gives null at the first segment that leads nowhere.
// An empty path gives the start itself, so a bare @ or $ always reaches a node.
const Node* resolve(const Node& start, const FilterPath& path) {
  const Node* node = &start;
  const std::vector<PathSegment>& segs = path.path.segments();
  std::size_t next_from_end = 0;
  for (std::size_t k = 0; k < segs.size(); ++k) {
    if (const std::string* key = segs[k].as_key()) {
      node = node->get(*key);
    } else {
      const Seq* s = node->value.as_seq();
      const std::uint64_t i = *segs[k].as_index();
      // from_end is ascending, so one cursor tells whether segment k counts from the end without
      // searching the list.
      const bool from_end = next_from_end < path.from_end.size() && path.from_end[next_from_end] == k;
      if (from_end) ++next_from_end;
      if (!s) return nullptr;
      if (from_end) {
        // With 3 elements a distance of 1 gives element 2, and a distance of 4 gives null. A
        // distance of 0 has to be excluded, as it would point one past the last element.
        node = i <= s->size() && i > 0 ? &(*s)[s->size() - i] : nullptr;
      } else {
        node = i < s->size() ? &(*s)[i] : nullptr;
      }
    }
    if (!node) return nullptr;
  }
  return node;
}

// Tests a single node with its own cache of root paths. run_steps() shares one cache over a whole
// selection instead.
bool eval(const Expr& expr, const Node& current, const Node& root) {
  Roots roots(root);
  return holds(expr, current, roots);
}

namespace {

bool holds(const Expr& expr, const Node& current, Roots& roots) {
  switch (expr.kind) {
    case Expr::Kind::Not: return !holds(expr.items.front(), current, roots);
    case Expr::Kind::Or:
      for (const Expr& e : expr.items) {
        if (holds(e, current, roots)) return true;
      }
      return false;
    case Expr::Kind::And:
      for (const Expr& e : expr.items) {
        if (!holds(e, current, roots)) return false;
      }
      return true;
    case Expr::Kind::Truthy:
      // Only the literal true holds; a number, a string or null does not.
      if (expr.left.kind == Operand::Kind::Literal) {
        const bool* b = expr.left.literal.value.as_bool();
        return b && *b;
      }
      // A path tests existence, not truth: [?@.a] also takes a child whose a is false or null.
      return operand_node(expr.left, current, roots) != nullptr;
    case Expr::Kind::Compare: {
      const Node* a = operand_node(expr.left, current, roots);
      const Node* b = operand_node(expr.right, current, roots);
      // A missing node equals only another missing one. If a is absent, @.a == null fails, since
      // the literal is a node, while @.a != 1 holds and the ordering operators fail.
      if (!a || !b) {
        if (expr.op == CompareOp::Eq) return !a && !b;
        if (expr.op == CompareOp::Ne) return true;
        return false;
      }
      const Ordering o = order(*a, *b);
      switch (expr.op) {
        case CompareOp::Eq: return equal(*a, *b);
        case CompareOp::Ne: return !equal(*a, *b);
        case CompareOp::Lt: return o == Ordering::Less;
        case CompareOp::Gt: return o == Ordering::Greater;
        // Spelled out rather than written as "not Greater", so that incomparable values fail here
        // as they do for the other ordering operators.
        case CompareOp::Le: return o == Ordering::Less || o == Ordering::Equal;
        case CompareOp::Ge: return o == Ordering::Greater || o == Ordering::Equal;
      }
      return false;
    }
  }
  return false;
}

}  // namespace

namespace {

// Runs the steps from the root: the pairs of every step but the last are
// listed, the last step's go to `last(parent path, segment, node)` as they are
// found (the root alone, without a segment, when there is no step) while it
// returns true. Fails past a budget; stopping is no failure.
template <typename Last>
std::optional<SelectError> run_steps(const std::vector<Step>& steps, const Node& root, Last& last) {
  // The expression "$" has no steps and selects the root itself; the null segment tells the
  // callback that there is nothing to append to the path.
  if (steps.empty()) {
    last(Path(), static_cast<PathSegment*>(nullptr), root);
    return std::nullopt;
  }
  Roots roots(root);
  Hits current;
  current.emplace_back(Path(), &root);
  // Counts over all descendant steps together and is not reset. It is needed beside taken because
  // a walk may visit many nodes and select none, and because overlapping hits, as in $..a..b, walk
  // the same subtree more than once.
  std::size_t visited = 0;
  // A container of a descendant step's walk and its next child.
  struct Frame {
    const Node* node;
    std::size_t next;
  };
  std::vector<Frame> frames;
  Path path;
  bool over = false;
  // The outcome once a selector stopped.
  const auto stopped = [&]() -> std::optional<SelectError> {
    if (over) return budget_error();
    return std::nullopt;
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const Step& step = steps[k];
    // Nodes of the last step are not listed here, so a visitor can consume them one by one or stop
    // early.
    const bool final = k + 1 == steps.size();
    Hits next;
    // Starts again at 0 for each step and covers all nodes that step is applied to.
    std::size_t taken = 0;
    // False past the budget (`over`) or once `last` stopped.
    const auto take = [&](const Path& parent, PathSegment* seg, const Node& child) -> bool {
      // Exactly SELECTION_BUDGET nodes are still passed on; the one after them fails the run. By
      // then the callback has already seen the earlier ones.
      if (++taken > SELECTION_BUDGET) {
        over = true;
        return false;
      }
      // When the callback returns false, over stays false, so stopped() reports no error.
      if (final) return last(parent, seg, child);
      Path p = parent;
      p.push(std::move(*seg));
      next.emplace_back(std::move(p), &child);
      return true;
    };
    for (const Hit& hit : current) {
      if (!step.descendant) {
        // Selectors run in written order and results are not merged, so "[0,0]" takes the first
        // element twice.
        for (const Sel& sel : step.sels)
          if (!apply_sel(sel, hit.first, *hit.second, roots, take)) return stopped();
        continue;
      }
      // The pair's node and all its descendants in pre-order, each given to
      // the selectors as it is reached: the walk holds the path and a frame
      // for each container on the way down, not the nodes it passed.
      path = hit.first;
      frames.clear();
      // Selects at `node` (the path's); false past a budget or once stopped.
      const auto visit = [&](const Node& node) {
        if (++visited > SELECTION_BUDGET) {
          over = true;
          return false;
        }
        for (const Sel& sel : step.sels)
          if (!apply_sel(sel, path, node, roots, take)) return false;
        // Pushed only after the node's own selection, which gives the pre-order. The loop below
        // compares the number of frames to learn whether this happened.
        if (child_count(node) > 0) frames.push_back(Frame{&node, 0});
        return true;
      };
      if (!visit(*hit.second)) return stopped();
      while (!frames.empty()) {
        Frame& frame = frames.back();
        const Node* child = nullptr;
        if (const Seq* s = frame.node->value.as_seq(); s && frame.next < s->size()) {
          path.push(PathSegment::index(frame.next));
          child = &(*s)[frame.next];
        } else if (const Map* m = frame.node->value.as_map(); m && frame.next < m->size()) {
          path.push(PathSegment::key((*m)[frame.next].first));
          child = &(*m)[frame.next].second;
        }
        if (!child) {
          frames.pop_back();
          // The finished container's own segment goes with its frame. The outermost frame has none
          // to remove, since the path there is the one the hit came with.
          if (!frames.empty()) path.pop();
          continue;
        }
        // Must come before visit(), which may push a frame; the vector can then reallocate and
        // leave this reference dangling.
        ++frame.next;
        const std::size_t depth = frames.size();
        if (!visit(*child)) return stopped();
        // No new frame means the child has nothing to walk, so its segment is removed at once.
        // Otherwise the segment stays until that frame is finished. For {"a": [1]} the segment 0
        // is removed here and a above, when the sequence runs out.
        if (frames.size() == depth) path.pop();
      }
    }
    current = std::move(next);
  }
  return std::nullopt;
}

}  // namespace

// The callback never stops the run, so the result is either complete or an error; hits gathered
// before the budget ran out are discarded. The nodes point into the document, which must outlive
// them.
vorn::Result<Hits, SelectError> JsonPathSelector::select(const Node& root) const {
  Hits hits;
  const auto keep = [&](const Path& parent, PathSegment* seg, const Node& node) {
    Path p = parent;
    if (seg) p.push(std::move(*seg));
    hits.emplace_back(std::move(p), &node);
    return true;
  };
  if (std::optional<SelectError> failed = run_steps(steps_, root, keep)) return vorn::err(std::move(*failed));
  return hits;
}

// Streams the nodes without collecting them. In a descendant step the parent path is the walk's
// working path and changes after the call, so a visitor that keeps it must copy it. The segment is
// null when the expression has no steps.
vorn::Result<std::size_t, SelectError> JsonPathSelector::each(const Node& root, const Visit& visit) const {
  std::size_t handed = 0;
  const auto hand = [&](const Path& parent, PathSegment* seg, const Node& node) {
    // Counted before the visitor answers, so the node at which it stops is included in the result.
    ++handed;
    return visit(parent, seg, node);
  };
  if (std::optional<SelectError> failed = run_steps(steps_, root, hand)) return vorn::err(std::move(*failed));
  return handed;
}

}  // namespace vorn_ext::data::select::jsonpath
