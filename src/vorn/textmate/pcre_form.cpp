#include "vorn/textmate/pcre_form.h"

#include "vorn/hex_digit.h"
#include "vorn/textmate/bundle.h"
#include "vorn/textmate/engine.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/lead.h"
#include "vorn/utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <oniguruma.h>
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <locale.h>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace vorn::textmate {

// (Named: the library is built in unity batches.)
namespace pcre_syntax {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

class Reader {
 public:
  // `kept`: for a bare text (see bare_text), each group's number in it (by
  // its number less one; 0: a group of no number).
  Reader(std::string_view text, bool anchor_holds, bool start_holds, const std::vector<int>* kept = nullptr)
      : s_(text), anchor_holds_(anchor_holds), start_holds_(start_holds), kept_(kept) {}

  std::optional<std::string> read() {
    groups_.push_back(Group{});
    while (i_ < s_.size()) {
      if (!item()) return std::nullopt;
    }
    if (groups_.size() != 1) return std::nullopt;
    // A back-reference could read a group a call set.
    if (uses_calls_ && uses_references_ && !references_outside_calls()) return std::nullopt;
    out_.append(groups_.back().closes, ')');
    return std::move(out_);
  }

  bool uses_anchor() const { return uses_anchor_; }
  bool uses_start() const { return uses_start_; }
  bool uses_calls() const { return uses_calls_; }
  int groups() const { return captures_; }

  // After a read: each group's number in the bare text, as `kept` above,
  // and how many groups it keeps (the ones a call or a reference names).
  std::vector<int> kept_numbers(int& kept) const {
    std::vector<int> numbers(static_cast<std::size_t>(captures_), 0);
    for (const std::vector<std::string>* named : {&called_, &referenced_})
      for (const std::string& name : *named)
        if (const int g = group_number(name); g > 0) numbers[static_cast<std::size_t>(g - 1)] = 1;
    kept = 0;
    for (int& n : numbers)
      if (n != 0) n = ++kept;
    return numbers;
  }

 private:
  struct Group {
    bool extended = false;  // (?x) in force
    std::size_t closes = 0;  // option groups opened in it, closed with it
    std::size_t open_at = 0;  // where its "(" is in the result
    std::size_t content_at = 0;  // where what it holds starts in the result
    bool repeatable = true;  // not a look-around
    int capture = 0;  // its number, when it is a plain or named group
  };

  // What the last item written is, for a repeat after it.
  enum class After {
    NOTHING,       // nothing that may repeat (a group's start, "|", an anchor)
    ATOM,          // an atom
    REPEAT,        // an atom and "*", "+" or "?"
    MODIFIED,      // a repeat made lazy or possessive
    INTERVAL,      // {n,m} or {n,}
    FIXED,         // {n}
    LAZY_INTERVAL  // {n,m}?
  };

  std::string_view s_;
  bool anchor_holds_;
  bool start_holds_;
  const std::vector<int>* kept_;
  std::size_t i_ = 0;
  std::string out_;
  std::vector<Group> groups_;
  // The named groups' numbers.
  std::map<std::string, int, std::less<>> names_;
  // Per group (by number less one): where its "(" and its ")" are in the text.
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
  // The groups called and those referred back to, by number or name.
  std::vector<std::string> called_, referenced_;
  bool uses_anchor_ = false;
  bool uses_start_ = false;
  bool uses_calls_ = false;
  bool uses_references_ = false;
  int captures_ = 0;  // plain and named groups
  After after_ = After::NOTHING;
  // Where the last atom starts in the result.
  std::size_t atom_at_ = 0;

  bool extended() const { return groups_.back().extended; }

  // Group `number`'s number as written: in a bare text, the one it has
  // there (0 when it has none).
  int written_number(int number) const {
    return kept_ ? (*kept_)[static_cast<std::size_t>(number - 1)] : number;
  }

  // In a bare text, what a call or a reference by `digits` is written with
  // (a group may open after them): empty when there is no such group.
  std::string bare_number(std::string_view digits) const {
    std::size_t n = 0;
    for (char d : digits) n = n * 10 + static_cast<std::size_t>(d - '0');
    if (n == 0 || n > kept_->size() || (*kept_)[n - 1] == 0) return {};
    return std::to_string((*kept_)[n - 1]);
  }

  // Starts an atom at the end of the result.
  void atom() {
    atom_at_ = out_.size();
    after_ = After::ATOM;
  }

  // Wraps the last atom and its repeat in a group, so that a repeat can
  // follow it (Oniguruma repeats a repeat, where PCRE2 refuses it or reads a
  // lazy or possessive one).
  void wrap() {
    out_.insert(atom_at_, "(?:");
    out_ += ')';
  }

  // A repeat ("*", "+", "?" or an interval, `fixed` for {n}) after what
  // came before it.
  bool repeat(std::string_view written, bool interval, bool fixed) {
    const char q = written.size() == 1 ? written[0] : '{';
    switch (after_) {
      case After::NOTHING:
      case After::MODIFIED:
      case After::LAZY_INTERVAL:
        return false;
      case After::ATOM:
        break;
      case After::REPEAT:
        if (q == '?' || q == '+') {
          out_ += q;
          after_ = After::MODIFIED;
          return true;
        }
        wrap();
        break;
      case After::INTERVAL:
        if (q == '?') {
          out_ += q;
          after_ = After::LAZY_INTERVAL;
          return true;
        }
        wrap();
        break;
      case After::FIXED:
        wrap();
        break;
    }
    out_ += written;
    after_ = !interval ? After::REPEAT : fixed ? After::FIXED : After::INTERVAL;
    return true;
  }

  bool item() {
    const char c = s_[i_];
    if (extended()) {
      if (is_space(c)) {
        ++i_;
        return true;
      }
      if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
        return true;
      }
    }
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    switch (c) {
      case '\\':
        return escape();
      case '[':
        atom();
        return char_class();
      case '(':
        return open_group();
      case ')': {
        if (groups_.size() < 2) return false;
        const Group closed = groups_.back();
        if (closed.capture > 0) spans_[static_cast<std::size_t>(closed.capture - 1)].second = i_;
        out_.append(closed.closes, ')');
        groups_.pop_back();
        out_ += ')';
        ++i_;
        atom_at_ = closed.open_at;
        after_ = closed.repeatable ? After::ATOM : After::NOTHING;
        return true;
      }
      case '{':
        return interval();
      case '?':
      case '+':
      case '*':
        ++i_;
        return repeat(std::string_view(&c, 1), false, false);
      case '|':
      case '^':
      case '$':
        out_ += c;
        ++i_;
        after_ = After::NOTHING;
        return true;
      default:
        atom();
        out_ += c;
        ++i_;
        return true;
    }
  }

  // An escape outside a class.
  bool escape() {
    if (i_ + 1 >= s_.size()) return false;
    const char e = s_[i_ + 1];
    i_ += 2;
    switch (e) {
      case 'h':
        atom();
        out_ += "[0-9A-Fa-f]";
        return true;
      case 'H':
        atom();
        out_ += "[^0-9A-Fa-f]";
        return true;
      case 'v':
        atom();
        out_ += "\\x0b";
        return true;
      case 'G':
        uses_anchor_ = true;
        out_ += anchor_holds_ ? "\\G" : "(?!)";
        after_ = After::NOTHING;
        return true;
      case 'A':
        uses_start_ = true;
        out_ += start_holds_ ? "\\A" : "(?!)";
        after_ = After::NOTHING;
        return true;
      case 'b':
      case 'B':
      case 'z':
      case 'Z':
        out_ += '\\';
        out_ += e;
        after_ = After::NOTHING;
        return true;
      case 'g': {
        // A call of a group by number or plain name; a mark after it tells
        // the matcher that a call matched (see pcre_text).
        const std::string_view name = bracketed_name();
        if (name.empty()) return false;
        if (is_digit(name[0]) && (name.size() > 4 || name[0] == '0')) return false;
        atom();
        out_ += "(?:\\g<";
        if (kept_ && is_digit(name[0])) {
          const std::string n = bare_number(name);
          if (n.empty()) return false;
          out_ += n;
        } else {
          out_ += name;
        }
        out_ += ">(?C1))";
        uses_calls_ = true;
        called_.emplace_back(name);
        return true;
      }
      case 'k': {
        // \k<name> only.
        const std::string_view name = bracketed_name();
        if (name.empty() || is_digit(name[0])) return false;
        atom();
        uses_references_ = true;
        referenced_.emplace_back(name);
        out_ += "\\k<";
        out_ += name;
        out_ += '>';
        return true;
      }
      case 'x':
        atom();
        return hex();
      case 'w':
      case 'W':
      case 's':
      case 'S':
      case 'd':
      case 'D':
      case 't':
      case 'n':
      case 'r':
      case 'f':
      case 'e':
      case 'a':
        atom();
        out_ += '\\';
        out_ += e;
        return true;
      default:
        if (e >= '1' && e <= '9') {
          // A back-reference. A number of two digits or more is one only
          // where as many groups have opened before it (Oniguruma and PCRE2
          // read an octal escape otherwise, which is not taken); written
          // "\g{n}" so that PCRE2 reads the whole number.
          std::size_t end = i_;
          while (end < s_.size() && is_digit(s_[end])) ++end;
          const std::string number = std::string(1, e) + std::string(s_.substr(i_, end - i_));
          if (number.size() > 1 && (number.size() > 3 || group_number(number) == 0)) return false;
          i_ = end;
          atom();
          uses_references_ = true;
          referenced_.push_back(number);
          if (kept_) {
            const std::string n = bare_number(number);
            if (n.empty()) return false;
            out_ += "\\g{" + n + '}';
          } else if (number.size() == 1) {
            out_ += '\\' + number;
          } else {
            out_ += "\\g{" + number + '}';
          }
          return true;
        }
        if (is_alnum(e) || static_cast<unsigned char>(e) >= 0x80) return false;
        atom();
        out_ += '\\';
        out_ += e;
        return true;
    }
  }

  // After "\\g" or "\\k" (read already): "<NAME>" with NAME all digits or
  // all word characters, read past; empty (nothing read) otherwise.
  std::string_view bracketed_name() {
    if (i_ >= s_.size() || s_[i_] != '<') return {};
    const std::size_t close = s_.find('>', i_);
    if (close == std::string_view::npos || close == i_ + 1) return {};
    const std::string_view name = s_.substr(i_ + 1, close - i_ - 1);
    const bool number = is_digit(name[0]);
    for (char n : name)
      if (number ? !is_digit(n) : (!is_alnum(n) && n != '_')) return {};
    i_ = close + 1;
    return name;
  }

  // \xHH after "\x" (read already): one or two hex digits.
  bool hex() {
    std::size_t digits = 0;
    std::string hh;
    while (digits < 2 && i_ < s_.size() && hex_digit(s_[i_]) >= 0) {
      hh += s_[i_++];
      ++digits;
    }
    if (digits == 0 || (digits == 2 && hh[0] >= '8')) return false;
    out_ += "\\x{";
    out_ += hh;
    out_ += '}';
    return true;
  }

  bool char_class() {
    ++i_;
    out_ += '[';
    if (i_ < s_.size() && s_[i_] == '^') {
      out_ += '^';
      ++i_;
    }
    if (i_ < s_.size() && s_[i_] == ']') {
      out_ += "\\]";
      ++i_;
    }
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (static_cast<unsigned char>(c) >= 0x80) return false;
      if (c == ']') {
        out_ += ']';
        ++i_;
        return true;
      }
      if (c == '[') {
        // Only a POSIX bracket; a nested class is refused.
        if (i_ + 1 >= s_.size() || s_[i_ + 1] != ':') return false;
        const std::size_t close = s_.find(":]", i_ + 2);
        if (close == std::string_view::npos) return false;
        std::string_view name = s_.substr(i_ + 2, close - i_ - 2);
        if (!name.empty() && name[0] == '^') name.remove_prefix(1);
        static const std::set<std::string_view> known{"alnum", "alpha", "ascii", "blank", "cntrl",
                                                      "digit", "graph", "lower", "print", "punct",
                                                      "space", "upper", "xdigit", "word"};
        if (!known.count(name)) return false;
        out_.append(s_, i_, close + 2 - i_);
        i_ = close + 2;
        continue;
      }
      if (c == '&' && i_ + 1 < s_.size() && s_[i_ + 1] == '&') return false;
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) return false;
        const char e = s_[i_ + 1];
        i_ += 2;
        switch (e) {
          case 'h':
            out_ += "0-9A-Fa-f";
            break;
          case 'v':
            out_ += "\\x0b";
            break;
          case 'x':
            if (!hex()) return false;
            break;
          case 'w':
          case 'W':
          case 's':
          case 'S':
          case 'd':
          case 'D':
          case 'b':
          case 't':
          case 'n':
          case 'r':
          case 'f':
          case 'e':
          case 'a':
            out_ += '\\';
            out_ += e;
            break;
          default:
            if (is_alnum(e) || static_cast<unsigned char>(e) >= 0x80) return false;
            out_ += '\\';
            out_ += e;
        }
        continue;
      }
      out_ += c;
      ++i_;
    }
    return false;  // unclosed
  }

  void push(std::size_t open_at, bool extended, bool repeatable, int capture = 0) {
    groups_.push_back(Group{extended, 0, open_at, out_.size(), repeatable, capture});
    after_ = After::NOTHING;
  }

  // A plain or named group opens at i_: its number.
  int open_capture() {
    spans_.emplace_back(i_, i_);
    return ++captures_;
  }

  // The number of a group named by a call or a reference, or 0 when there is
  // no such group.
  int group_number(std::string_view name) const {
    if (is_digit(name[0])) {
      int n = 0;
      for (char d : name) n = n * 10 + (d - '0');
      return n <= captures_ ? n : 0;
    }
    const auto found = names_.find(name);
    return found == names_.end() ? 0 : found->second;
  }

  // Whether every group referred back to lies outside every group called:
  // a call sets only the groups inside the one it calls, which hold what
  // the call matched in Oniguruma and go back to what they held before it
  // in PCRE2, so a reference to any other group reads the same in both.
  bool references_outside_calls() const {
    for (const std::string& call : called_) {
      const int g = group_number(call);
      if (g == 0) return false;
      const auto [open, close] = spans_[static_cast<std::size_t>(g - 1)];
      for (const std::string& reference : referenced_) {
        const int r = group_number(reference);
        if (r == 0) return false;
        const auto [r_open, r_close] = spans_[static_cast<std::size_t>(r - 1)];
        if (open <= r_open && r_close <= close) return false;
      }
    }
    return true;
  }

  bool open_group() {
    const std::size_t at = out_.size();
    if (i_ + 1 >= s_.size() || s_[i_ + 1] != '?') {
      const int capture = open_capture();
      out_ += written_number(capture) != 0 ? "(" : "(?:";
      ++i_;
      push(at, extended(), true, capture);
      return true;
    }
    if (i_ + 2 >= s_.size()) return false;
    const char k = s_[i_ + 2];
    if (k == '#') {
      const std::size_t end = pattern_comment_end(s_, i_);
      if (end == std::string_view::npos) return false;
      i_ = end;
      return true;
    }
    if (k == ':' || k == '=' || k == '!' || k == '>') {
      out_.append(s_, i_, 3);
      i_ += 3;
      push(at, extended(), k == ':' || k == '>');
      return true;
    }
    if (k == '<') {
      if (i_ + 3 >= s_.size()) return false;
      const char l = s_[i_ + 3];
      if (l == '=' || l == '!') {
        out_.append(s_, i_, 4);
        i_ += 4;
        push(at, extended(), false);
        return true;
      }
      // A named group: a plain name, given once.
      const std::size_t close = s_.find('>', i_ + 3);
      if (close == std::string_view::npos || close == i_ + 3) return false;
      const std::string_view name = s_.substr(i_ + 3, close - i_ - 3);
      if (is_digit(name[0])) return false;
      for (char n : name)
        if (!is_alnum(n) && n != '_') return false;
      if (names_.count(name) != 0) return false;
      const int capture = open_capture();
      names_.emplace(name, capture);
      if (written_number(capture) != 0) out_.append(s_, i_, close + 1 - i_);
      else out_ += "(?:";
      i_ = close + 1;
      push(at, extended(), true, capture);
      return true;
    }
    // Options: (?imx-imx) or (?imx-imx:...).
    std::size_t j = i_ + 2;
    std::string on, off;
    bool negate = false;
    bool x_on = false, x_off = false;
    for (; j < s_.size() && s_[j] != ')' && s_[j] != ':'; ++j) {
      const char o = s_[j];
      if (o == '-') {
        if (negate) return false;
        negate = true;
        continue;
      }
      std::string& to = negate ? off : on;
      if (o == 'i') to += 'i';
      else if (o == 'm') to += 's';
      else if (o == 'x') (negate ? x_off : x_on) = true;
      else return false;
    }
    if (j >= s_.size()) return false;
    std::string flags = on;
    if (!off.empty()) flags += '-' + off;
    const bool ext = x_on ? true : x_off ? false : extended();
    if (s_[j] == ':') {
      out_ += "(?" + flags + ':';
      i_ = j + 1;
      push(at, ext, true);
      return true;
    }
    // An option in the middle of a group holds to the group's end, over every
    // alternative after it: so does a group of the rest, even of no option
    // PCRE2 takes ("(?x)", "(?-)"), unless it opens the group.
    i_ = j + 1;
    groups_.back().extended = ext;
    if (!flags.empty() || out_.size() > groups_.back().content_at) {
      out_ += "(?" + flags + ':';
      ++groups_.back().closes;
    }
    after_ = After::NOTHING;
    return true;
  }

  // "{" outside a class: an interval when Oniguruma reads one, a plain "{"
  // otherwise.
  bool interval() {
    std::size_t j = i_ + 1;
    std::string low, high;
    while (j < s_.size() && is_digit(s_[j])) low += s_[j++];
    bool comma = false;
    if (j < s_.size() && s_[j] == ',') {
      comma = true;
      ++j;
      while (j < s_.size() && is_digit(s_[j])) high += s_[j++];
    }
    const bool closed = j < s_.size() && s_[j] == '}';
    if (!closed || (low.empty() && high.empty())) {
      if (closed || comma) return false;  // "{}", "{,}" and "{," forms: not taken
      atom();
      out_ += "\\{";
      ++i_;
      return true;
    }
    if (low.size() > 5 || high.size() > 5) return false;
    // {n,m} with n > m: not taken.
    if (!high.empty() && std::stoul(high) < (low.empty() ? 0UL : std::stoul(low))) return false;
    std::string written = "{" + (low.empty() ? std::string("0") : low);
    if (comma) written += "," + high;
    written += '}';
    i_ = j + 1;
    return repeat(written, true, !comma);
  }
};

}  // namespace pcre_syntax

std::optional<std::string> pcre_text(std::string_view text, bool anchor_holds, bool start_holds, bool* uses_anchor,
                                     bool* uses_start, bool* uses_calls, int* groups) {
  pcre_syntax::Reader reader(text, anchor_holds, start_holds);
  std::optional<std::string> out = reader.read();
  if (uses_anchor) *uses_anchor = reader.uses_anchor();
  if (uses_start) *uses_start = reader.uses_start();
  if (uses_calls) *uses_calls = reader.uses_calls();
  if (groups && out) *groups = reader.groups();
  return out;
}

std::optional<std::string> bare_text(std::string_view text, bool anchor_holds, int* kept) {
  pcre_syntax::Reader reader(text, anchor_holds, false);
  if (!reader.read()) return std::nullopt;
  int count = 0;
  const std::vector<int> numbers = reader.kept_numbers(count);
  if (kept) *kept = count;
  return pcre_syntax::Reader(text, anchor_holds, false, &numbers).read();
}


namespace pcre_syntax {

int on_callout(pcre2_callout_block* block, void* data) {
  if (block->callout_number == 1) *static_cast<bool*>(data) = true;
  return 0;
}

// The largest stack the JIT may take for one match.
constexpr std::size_t JIT_STACK_MAX = 1 << 20;

}  // namespace pcre_syntax

PcreScratch::PcreScratch() {
  context_ = pcre2_match_context_create(nullptr);
  stack_ = pcre2_jit_stack_create(32 * 1024, pcre_syntax::JIT_STACK_MAX, nullptr);
  if (context_ && stack_) {
    pcre2_jit_stack_assign(context_, nullptr, stack_);
    pcre2_set_callout(context_, pcre_syntax::on_callout, &called_);
    // The interpreter keeps its backtracking frames on the heap (in the
    // match data, kept for the next match): bounded, so that no match takes
    // memory without end.
    pcre2_set_heap_limit(context_, PcreForm::HEAP_LIMIT_KIB);
  }
}

void PcreScratch::expect_text(std::size_t bytes) {
  large_text_ = bytes >= PcreForm::LARGE_TEXT;
  mid_text_ = bytes >= PcreForm::MID_TEXT;
}

PcreScratch::~PcreScratch() {
  if (data_) pcre2_match_data_free(data_);
  if (stack_) pcre2_jit_stack_free(stack_);
  if (context_) pcre2_match_context_free(context_);
}

pcre2_match_data* PcreScratch::data(int pairs) {
  if (!context_ || !stack_) return nullptr;
  if (pairs > pairs_) {
    if (data_) pcre2_match_data_free(data_);
    const int want = std::max(pairs, 64);
    data_ = pcre2_match_data_create(static_cast<uint32_t>(want), nullptr);
    pairs_ = data_ ? want : 0;
  }
  return data_;
}

std::unique_ptr<PcreForm> PcreForm::make(const std::string& text, int captures) {
  return make(text, captures, built_pcre_table(), built_pcre_bundle());
}

namespace {

// How the opening of a group at `i` (a "(") reads, the same in Oniguruma's
// syntax and PCRE2's: where it ends, whether it opens a group (a plain or
// named one, "(?:", "(?>", a look-around, "(?i:"), false for options alone
// ("(?i)", read up to its ")") and for an opening not read here (read up
// to where it is not known), and whether it sets spacing mode.
struct Opening {
  std::size_t end = 0;
  bool group = false;
  bool spacing = false;
};

Opening group_opening(std::string_view s, std::size_t i) {
  if (s.compare(i, 2, "(?") != 0) return {i + 1, true, false};
  std::size_t k = i + 2;
  if (k >= s.size()) return {k, false, false};
  if (s[k] == ':' || s[k] == '>' || s[k] == '=' || s[k] == '!') return {k + 1, true, false};
  if (s[k] == '<' && k + 1 < s.size() && (s[k + 1] == '=' || s[k + 1] == '!')) return {k + 2, true, false};
  if (s[k] == '<' || s[k] == '\'') {
    const std::size_t close = s.find(s[k] == '<' ? '>' : '\'', k + 1);
    return close == std::string_view::npos ? Opening{k, false, false} : Opening{close + 1, true, false};
  }
  bool spacing = false;
  while (k < s.size() && (std::isalpha(static_cast<unsigned char>(s[k])) || s[k] == '-')) {
    spacing = spacing || s[k] == 'x';
    ++k;
  }
  if (k < s.size() && (s[k] == ':' || s[k] == ')')) return {k + 1, s[k] == ':', spacing};
  return {k, false, spacing};
}

// Whether "\A" may be read inside a look-behind of `text` (Oniguruma's
// syntax), where a match that starts after the subject's start could still
// meet it: true also wherever the reading is unsure (comments, spacing
// mode), so that a false answer is certain.
bool start_may_be_behind(std::string_view text) {
  if (text.find("(?#") != std::string_view::npos) return true;
  std::vector<bool> behind;  // per open group, whether it is a look-behind
  int inside = 0;            // open look-behinds
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 < text.size() && text[i + 1] == 'A' && inside > 0) return true;
      ++i;
    } else if (c == '[') {
      // A class: nothing in it opens or closes.
      const std::size_t end = pattern_class_end(text, i);
      if (end == std::string_view::npos) return true;
      i = end - 1;
    } else if (c == '(') {
      // An option of spacing mode makes "#" open a comment.
      if (group_opening(text, i).spacing) return true;
      const bool look_behind = text.compare(i, 4, "(?<=") == 0 || text.compare(i, 4, "(?<!") == 0;
      behind.push_back(look_behind);
      inside += look_behind ? 1 : 0;
    } else if (c == ')' && !behind.empty()) {
      inside -= behind.back() ? 1 : 0;
      behind.pop_back();
    }
  }
  return false;
}

// Whether every "\A" of `text` (Oniguruma's syntax) outside classes is a
// whole alternative right after an alternative that is "^" alone, as in
// "(?>(?<=\W)|^|\A|\Z)": "^" holds wherever "\A" does and is tried
// first, so the form that reads "\A" as never holding matches alike at the
// document's start. False wherever the reading is unsure (comments, spacing
// mode, an opening it does not know).
bool start_follows_line_start(std::string_view text) {
  if (text.find("(?#") != std::string_view::npos) return false;
  // The kinds of the last three items read, the text's start counting as an
  // opening: "\A" is to come after an opening or "|", then "^", then "|".
  enum Kind : unsigned char { OPENING, BAR, CARET, OTHER };
  Kind before[3] = {OPENING, OPENING, OPENING};
  auto read = [&before](Kind k) {
    before[0] = before[1];
    before[1] = before[2];
    before[2] = k;
  };
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size()) return false;
      if (text[i + 1] == 'A') {
        const char next = i + 2 < text.size() ? text[i + 2] : ')';
        if (before[0] == CARET || before[0] == OTHER || before[1] != CARET || before[2] != BAR ||
            (next != '|' && next != ')'))
          return false;
        any = true;
      }
      ++i;
      read(OTHER);
    } else if (c == '[') {
      const std::size_t end = pattern_class_end(text, i);
      if (end == std::string_view::npos) return false;
      i = end - 1;
      read(OTHER);
    } else if (c == '(') {
      // A group's first alternative starts after its opening; options alone
      // and an opening not read are as any other item (what follows an
      // opening not read is read as itself).
      const Opening opening = group_opening(text, i);
      if (opening.spacing) return false;
      i = opening.end - 1;
      read(opening.group ? OPENING : OTHER);
    } else {
      read(c == '|' ? BAR : c == '^' ? CARET : OTHER);
    }
  }
  return any;
}

}  // namespace

std::unique_ptr<PcreForm> PcreForm::make(const std::string& text, int captures, std::string_view table,
                                         std::string_view bundle) {
  // Whether it is in the subset is read when it is first compiled; here
  // only which escapes of the place it holds, an escaped backslash skipped
  // as one unit.
  bool uses_anchor = false, uses_start = false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\') continue;
    ++i;
    uses_anchor = uses_anchor || text[i] == 'G';
    uses_start = uses_start || text[i] == 'A';
  }
  // A "\A" that only follows a line start decides nothing.
  if (uses_start && start_follows_line_start(text)) uses_start = false;
  std::unique_ptr<PcreForm> form(new PcreForm(text, captures, uses_anchor, uses_start));
  form->start_behind_ = uses_start && start_may_be_behind(text);
  form->table_ = table;
  form->bundle_ = bundle;
  // A form whose code is read from the table costs no compile: before its
  // JIT the interpreter's frames cost less than Oniguruma's compile.
  if (!form->interpret_ && pcre_table::holds(table, bundle, text)) form->interpret_ = true;
  return form;
}

PcreForm::PcreForm(std::string text, int captures, bool uses_anchor, bool uses_start)
    : text_(std::move(text)), captures_(captures), uses_anchor_(uses_anchor), uses_start_(uses_start) {
  // Each group opens with a "(": as many at most.
  const auto opens = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '('));
  interpret_ = captures_ >= 0 ? captures_ <= MOST_INTERPRETED_GROUPS
                              : opens <= static_cast<std::size_t>(MOST_INTERPRETED_GROUPS);
  // (Bounded: a form's uses are counted in an int.)
  const std::size_t steps = std::min<std::size_t>(text_.size() / JIT_USES_TEXT_BYTES, 1 << 16);
  uses_before_jit_ = USES_BEFORE_JIT * (1 + static_cast<int>(steps));
  const std::size_t groups = captures_ >= 0 ? static_cast<std::size_t>(captures_) : opens;
  const std::size_t fewer = std::min<std::size_t>(
      text_.size() * GROUPS_PER_STEP * USES_BEFORE_JIT / (JIT_USES_TEXT_BYTES * (groups + 1)), 1 << 22);
  uses_before_jit_mid_ = std::min(uses_before_jit_, USES_BEFORE_JIT + static_cast<int>(fewer));
}

PcreForm::~PcreForm() {
  for (auto& c : bare_)
    if (pcre2_code* code = c.load()) pcre2_code_free(code);
  for (auto& c : interpreted_)
    if (pcre2_code* code = c.load()) pcre2_code_free(code);
  for (auto& c : jitted_)
    if (pcre2_code* code = c.load()) pcre2_code_free(code);
}

namespace {

// What Oniguruma's UTF-8 encoding says of a character, as the classes a
// pattern's escapes and POSIX brackets name.
enum : unsigned {
  C_WORD = 1u << 0,
  C_ALPHA = 1u << 1,
  C_DIGIT = 1u << 2,
  C_SPACE = 1u << 3,
  C_UPPER = 1u << 4,
  C_LOWER = 1u << 5,
  C_PUNCT = 1u << 6,
  C_GRAPH = 1u << 7,
  C_PRINT = 1u << 8,
  C_CNTRL = 1u << 9,
  C_BLANK = 1u << 10,
  C_XDIGIT = 1u << 11,
  C_ALNUM = 1u << 12,
  C_FOLDS = 1u << 13,  // case folding takes it to letters of ASCII
};
// Each class as the patterns that name it: an escape (read as the
// character's type when matched), the escape in a bracket and the POSIX
// bracket (read as the class's ranges when compiled), and "\\b" (the type
// again). Oniguruma gives some characters a type and ranges that differ
// (the soft hyphen is a control by its type, not by "[[:cntrl:]]"): a
// character the patterns of one class disagree on is refused.
struct ClassPatterns {
  unsigned bit;
  const char* patterns[4];
};
constexpr ClassPatterns CLASS_PATTERNS[] = {
    {C_WORD, {"\\w", "[\\w]", "[[:word:]]", "\\b."}},
    {C_ALPHA, {"[[:alpha:]]"}},
    {C_DIGIT, {"\\d", "[\\d]", "[[:digit:]]"}},
    {C_SPACE, {"\\s", "[\\s]", "[[:space:]]"}},
    {C_UPPER, {"[[:upper:]]"}},
    {C_LOWER, {"[[:lower:]]"}},
    {C_PUNCT, {"[[:punct:]]"}},
    {C_GRAPH, {"[[:graph:]]"}},
    {C_PRINT, {"[[:print:]]"}},
    {C_CNTRL, {"[[:cntrl:]]"}},
    {C_BLANK, {"[[:blank:]]"}},
    {C_XDIGIT, {"\\h", "[\\h]", "[[:xdigit:]]"}},
    {C_ALNUM, {"[[:alnum:]]"}},
    // The characters whose folds are letters of ASCII ("\u00DF" is "ss",
    // "\u212A" "k"): these are all the folds that are.
    {C_FOLDS, {"(?i)(?:ffi|ffl|ff|fi|fl|ss|st|k|s)"}},
};

// The kinds of characters outside ASCII a wide line tells apart, kind k
// written as the byte 0x80 + k. Every character Oniguruma knows is of one
// of these but for a few (see wide_line), and PCRE2 reads each as
// Oniguruma does through the tables below: its [[:alpha:]] is a word
// character but a digit, [[:alnum:]] a word character, [[:blank:]] a space
// (the kinds that are otherwise are refused).
constexpr unsigned WIDE_KINDS[] = {
    0,                                                         // unassigned
    C_CNTRL,                                                   // a control
    C_GRAPH | C_PRINT,                                         // a symbol, a format or private character
    C_GRAPH | C_PRINT | C_CNTRL,                               // the soft hyphen
    C_PUNCT | C_GRAPH | C_PRINT,                               // punctuation
    C_SPACE | C_BLANK | C_PRINT,                               // a space
    C_WORD | C_DIGIT | C_ALNUM | C_GRAPH | C_PRINT,            // a digit
    C_WORD | C_ALPHA | C_ALNUM | C_GRAPH | C_PRINT,            // a letter of no case
    C_WORD | C_ALPHA | C_ALNUM | C_LOWER | C_GRAPH | C_PRINT,  // a small letter
    C_WORD | C_ALPHA | C_ALNUM | C_UPPER | C_GRAPH | C_PRINT,  // a capital letter
    // Parts of words that are neither letters nor digits, which PCRE2's
    // [[:alpha:]] and [[:alnum:]] take (see WIDE_MARKS).
    C_WORD | C_GRAPH | C_PRINT,            // a combining mark, a superscript digit
    C_WORD | C_PUNCT | C_GRAPH | C_PRINT,  // a connector ("\u203F")
};
constexpr std::size_t FIRST_MARK_KIND = 10;
// A kind as kept: its index + 1, with FOLDS_BIT for a character C_FOLDS
// holds of; REFUSED for one of no kind.
constexpr unsigned char NOT_KNOWN = 0, REFUSED = 0xFF, FOLDS_BIT = 0x40;

// PCRE2's character tables: as its own (those of the "C" locale) for ASCII,
// and for the bytes of the kinds above what Oniguruma says of their
// characters. Null when the tables are not laid out as read here (then no
// line is read wide).
const std::uint8_t* wide_tables() {
  static const std::vector<std::uint8_t> tables = []() -> std::vector<std::uint8_t> {
    std::size_t length = 0;
    if (pcre2_config(PCRE2_CONFIG_TABLES_LENGTH, &length) < 0 || length != 1088) return {};
    // Made in the "C" locale whatever the process's is.
    locale_t c_locale = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    if (!c_locale) return {};
    locale_t before = uselocale(c_locale);
    const std::uint8_t* made = pcre2_maketables(nullptr);
    uselocale(before);
    freelocale(c_locale);
    if (!made) return {};
    std::vector<std::uint8_t> t(made, made + length);
    pcre2_maketables_free(nullptr, made);
    // Case maps, then ten class maps of 32 bytes (space, hex digit, digit,
    // upper, lower, word, graph, print, punct, cntrl), then a byte of types
    // per character. Checked against the C locale's classes of ASCII.
    constexpr std::size_t LCC = 0, FCC = 256, CBITS = 512, CTYPES = 832;
    const unsigned map_class[] = {C_SPACE, C_XDIGIT, C_DIGIT, C_UPPER, C_LOWER, C_WORD, C_GRAPH, C_PRINT, C_PUNCT, C_CNTRL};
    auto ascii_classes = [](int c) {
      unsigned k = 0;
      const char ch = static_cast<char>(c);
      const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = pcre_syntax::is_digit(ch);
      if (pcre_syntax::is_alnum(ch) || c == '_') k |= C_WORD;
      if (digit) k |= C_DIGIT;
      if (pcre_syntax::is_space(ch)) k |= C_SPACE;
      if (upper) k |= C_UPPER;
      if (lower) k |= C_LOWER;
      if (c > ' ' && c < 0x7F) k |= C_GRAPH;
      if (c >= ' ' && c < 0x7F) k |= C_PRINT;
      if (c > ' ' && c < 0x7F && !upper && !lower && !digit) k |= C_PUNCT;
      if (c < ' ' || c == 0x7F) k |= C_CNTRL;
      if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= C_XDIGIT;
      return k;
    };
    for (int c = 0; c < 0x80; ++c) {
      const unsigned k = ascii_classes(c);
      for (std::size_t m = 0; m < 10; ++m) {
        const bool set = (t[CBITS + 32 * m + static_cast<std::size_t>(c) / 8] >> (c % 8)) & 1;
        if (set != ((k & map_class[m]) != 0)) return {};
      }
      if (t[LCC + static_cast<std::size_t>(c)] != ((k & C_UPPER) ? c + 32 : c)) return {};
      if (t[FCC + static_cast<std::size_t>(c)] != ((k & C_UPPER) ? c + 32 : (k & C_LOWER) ? c - 32 : c)) return {};
    }
    // The bits of the types byte, as the tables give them for ASCII.
    const std::uint8_t word = t[CTYPES + '_'];
    const std::uint8_t space = t[CTYPES + ' '];
    const std::uint8_t digit = t[CTYPES + '0'] & static_cast<std::uint8_t>(~word);
    const std::uint8_t letter = t[CTYPES + 'A'] & static_cast<std::uint8_t>(~word);
    const std::uint8_t small = t[CTYPES + 'a'] & static_cast<std::uint8_t>(~t[CTYPES + 'A']);
    if (word == 0 || space == 0 || digit == 0 || letter == 0 || (word & space) != 0 || (digit & letter) != 0)
      return {};
    for (std::size_t k = 0; k < std::size(WIDE_KINDS); ++k) {
      const std::size_t b = 0x80 + k;
      const unsigned classes = WIDE_KINDS[k];
      t[LCC + b] = static_cast<std::uint8_t>(b);
      t[FCC + b] = static_cast<std::uint8_t>(b);
      for (std::size_t m = 0; m < 10; ++m) {
        std::uint8_t& bits = t[CBITS + 32 * m + b / 8];
        const auto bit = static_cast<std::uint8_t>(1u << (b % 8));
        bits = (classes & map_class[m]) ? static_cast<std::uint8_t>(bits | bit) : static_cast<std::uint8_t>(bits & ~bit);
      }
      std::uint8_t type = 0;
      if (classes & C_WORD) type |= word;
      if (classes & C_SPACE) type |= space;
      if (classes & C_DIGIT) type |= digit;
      if (classes & C_ALPHA) type |= letter;
      if (classes & C_LOWER) type |= small;
      t[CTYPES + b] = type;
    }
    return t;
  }();
  return tables.empty() ? nullptr : tables.data();
}

// Oniguruma's classes of code point `c` (outside ASCII), asked of its UTF-8
// patterns of each class; nullopt when it cannot tell. The patterns are
// asked in one match: each stands in a look-ahead of its own as a group,
// with an empty alternative, so that every look-ahead holds and a group
// takes part where its pattern matches the character (and ends where that
// match ends). One match of the character costs about what one of the
// patterns alone did, which a text of many characters beyond ASCII (a
// page of CJK) asks of each one it holds.
std::optional<unsigned> oniguruma_classes(char32_t c) {
  struct Asker {
    OnigRegex re = nullptr;
    OnigRegion* region = nullptr;
    std::vector<unsigned> bits;  // of each group, in order
    Asker() {
      std::string text;
      for (const ClassPatterns& cp : CLASS_PATTERNS)
        for (const char* pattern : cp.patterns) {
          if (!pattern) continue;
          text.append("(?=(").append(pattern).append(")|)");
          bits.push_back(cp.bit);
        }
      OnigErrorInfo info;
      if (engine_new(&re, text, false, &info) != ONIG_NORMAL) {
        re = nullptr;
        return;
      }
      region = new_region();
    }
  };
  static Asker asker;
  static std::mutex matching;  // (a compiled pattern is matched by one thread at a time)
  if (!asker.re || !asker.region) return std::nullopt;
  std::string text;
  utf8::append(text, c);
  const auto* bytes = reinterpret_cast<const OnigUChar*>(text.data());
  const auto n = static_cast<int>(text.size());
  std::lock_guard<std::mutex> hold(matching);
  if (onig_match(asker.re, bytes, bytes + n, bytes, asker.region, ONIG_OPTION_NONE) != 0) return std::nullopt;
  if (asker.region->num_regs != static_cast<int>(asker.bits.size()) + 1) return std::nullopt;
  unsigned yes = 0, no = 0;
  for (std::size_t k = 0; k < asker.bits.size(); ++k) {
    const int beg = asker.region->beg[k + 1], end = asker.region->end[k + 1];
    if (beg < 0) no |= asker.bits[k];
    else if (beg == 0 && end == n) yes |= asker.bits[k];
    else return std::nullopt;  // a match of part of it
  }
  if ((yes & no) != 0) return std::nullopt;  // its patterns disagree
  return yes;
}

// The kind of `c` (outside ASCII), or REFUSED; kept once known.
unsigned char wide_kind(char32_t c) {
  static std::array<std::atomic<unsigned char>, 0x10000> plane{};
  static std::mutex astral_lock;
  static std::unordered_map<char32_t, unsigned char> astral;
  if (c < 0x10000) {
    const unsigned char known = plane[c].load(std::memory_order_relaxed);
    if (known != NOT_KNOWN) return known;
  } else {
    std::lock_guard<std::mutex> hold(astral_lock);
    const auto it = astral.find(c);
    if (it != astral.end()) return it->second;
  }
  unsigned char kind = REFUSED;
  if (const std::optional<unsigned> classes = oniguruma_classes(c)) {
    for (std::size_t k = 0; k < std::size(WIDE_KINDS); ++k)
      if (WIDE_KINDS[k] == (*classes & ~C_FOLDS))
        kind = static_cast<unsigned char>((k + 1) | ((*classes & C_FOLDS) ? FOLDS_BIT : 0));
  }
  if (c < 0x10000) {
    plane[c].store(kind, std::memory_order_relaxed);
  } else {
    std::lock_guard<std::mutex> hold(astral_lock);
    astral.emplace(c, kind);
  }
  return kind;
}

}  // namespace

bool wide_line(std::string_view line, std::string& out, std::vector<int>& to, std::vector<int>& from,
               unsigned* facts) {
  if (facts) *facts = 0;
  if (!wide_tables() || line.size() >= static_cast<std::size_t>(INT32_MAX)) return false;
  out.clear();
  from.clear();
  to.assign(line.size() + 1, -1);
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t n = line.size();
  for (std::size_t i = 0; i < n;) {
    to[i] = static_cast<int>(out.size());
    from.push_back(static_cast<int>(i));
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Valid UTF-8 only (the tokenizer's lines are made so).
    char32_t c = 0;
    const std::size_t len = utf8::scan(line, i, c);
    if (len == 0) return false;
    const unsigned char kind = wide_kind(c);
    if (kind == REFUSED) return false;
    const unsigned index = static_cast<unsigned>(kind & ~FOLDS_BIT) - 1;
    if (facts) *facts |= ((kind & FOLDS_BIT) ? WIDE_FOLDS : 0u) | (index >= FIRST_MARK_KIND ? WIDE_MARKS : 0u);
    out.push_back(static_cast<char>(0x80 + index));
    i += len;
  }
  to[n] = static_cast<int>(out.size());
  from.push_back(static_cast<int>(n));
  return true;
}

bool reads_wide_lines(std::string_view source, unsigned* refused) {
  if (refused) *refused = 0;
  // Bytes and characters past ASCII, graphemes, line breaks and the
  // encoding's other escapes, as for the ASCII form.
  if (!ascii_pattern_text(source)) return false;
  bool folds = false, refers = false;
  const std::size_t n = source.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    if (c == '\\' && i + 1 < n) {
      const char e = source[i + 1];
      // Properties (which the ASCII form takes as POSIX brackets, for ASCII
      // only), and escapes the ASCII form leaves to PCRE2's reading.
      if (std::strchr("pPOKU", e)) return false;
      refers = refers || (e >= '1' && e <= '9') || e == 'k';
      ++i;
      continue;
    }
    // An option group of anything but case folding, spacing and the dot:
    // the ASCII-range options read characters outside ASCII otherwise.
    if (c == '(' && i + 2 < n && source[i + 1] == '?') {
      std::size_t k = i + 2;
      while (k < n && (std::isalpha(static_cast<unsigned char>(source[k])) || source[k] == '-')) {
        if (source[k] == 'i') folds = true;
        else if (source[k] != 'x' && source[k] != 'm' && source[k] != '-') return false;
        ++k;
      }
    }
  }
  auto names = [&](std::string_view a, std::string_view b) {
    return source.find(a) != std::string_view::npos || source.find(b) != std::string_view::npos;
  };
  // PCRE2's [[:ascii:]] takes the bytes that stand for printing characters
  // ([[:punct:]] the ASCII form refuses already).
  if (names(":ascii:", ":^ascii:")) return false;
  unsigned facts = 0;
  if (folds) {
    // Folded, a back-reference matches another case of a character outside
    // ASCII, and Oniguruma's [[:upper:]] every letter with a case, where
    // PCRE2 takes each such character as itself, or every letter.
    if (refers || names(":upper:", ":^upper:") || names(":lower:", ":^lower:")) return false;
    facts |= WIDE_FOLDS;
  }
  if (names(":alpha:", ":^alpha:") || names(":alnum:", ":^alnum:")) facts |= WIDE_MARKS;
  if (refused) *refused = facts;
  return true;
}

namespace {

// Look-behinds of several lengths, spread into alternatives of one length
// each, which PCRE2 takes at a look-behind's top level: "(?<=(?:\W|^)for
// ?\()" is "(?<=\Wfor \(|\Wfor\(|^for \(|^for\()". A look-behind holds where
// any string its body matches ends here, so the order of the alternatives
// does not matter. Only bodies of plain items, non-capturing groups and "?"
// are spread, into at most MOST_SPREAD alternatives; the text of PCRE2's
// syntax (pcre_text), or nullopt where nothing was spread.
class BehindSpreader {
 public:
  static constexpr std::size_t MOST_SPREAD = 32;

  explicit BehindSpreader(std::string_view text) : s_(text) {}

  std::optional<std::string> run() {
    std::string out;
    bool spread = false;
    std::size_t i = 0;
    while (i < s_.size()) {
      const std::size_t end = item_end(i);
      if (end == std::string_view::npos) return std::nullopt;
      const bool behind = s_.compare(i, 4, "(?<=") == 0 || s_.compare(i, 4, "(?<!") == 0;
      const Opening opening = s_[i] == '(' ? group_opening(s_, i) : Opening{};
      std::optional<std::vector<std::string>> alternatives;
      const std::string_view written = behind ? s_.substr(i + 4, end - 1 - (i + 4)) : std::string_view();
      if (behind) alternatives = spread_body(written);
      std::string body;
      if (alternatives)
        for (std::size_t k = 0; k < alternatives->size(); ++k) {
          if (k > 0) body += '|';
          body += (*alternatives)[k];
        }
      if (alternatives && body != written) {
        out.append(s_.substr(i, 4));
        out += body;
        out += ')';
        spread = true;
      } else if (behind || !opening.group) {
        out.append(s_.substr(i, end - i));
      } else {
        // Another group: its look-behinds are spread too.
        const std::size_t open = opening.end;
        const std::optional<std::string> inside =
            BehindSpreader(s_.substr(open, end - 1 - open)).run();
        out.append(s_.substr(i, open - i));
        if (inside) {
          out += *inside;
          spread = true;
        } else {
          out.append(s_.substr(open, end - 1 - open));
        }
        out += ')';
      }
      i = end;
    }
    if (!spread) return std::nullopt;
    return out;
  }

 private:
  // Groups nested deeper are not read (PCRE2 takes fewer anyway).
  static constexpr int MOST_DEPTH = 64;

  // Where the item at `i` ends (a group with its ")", a class, an escape,
  // a character), or npos where the text is not read with certainty.
  std::size_t item_end(std::size_t i, int depth = 0) const {
    const char c = s_[i];
    if (c == '\\') {
      if (i + 1 >= s_.size()) return std::string_view::npos;
      const char e = s_[i + 1];
      if (e == 'x' && i + 2 < s_.size() && s_[i + 2] == '{') {
        const std::size_t close = s_.find('}', i + 2);
        return close == std::string_view::npos ? close : close + 1;
      }
      if (e == 'x') {
        std::size_t j = i + 2;
        while (j < s_.size() && j < i + 4 && std::isxdigit(static_cast<unsigned char>(s_[j]))) ++j;
        return j;
      }
      // References, calls, quoting, properties and controls take more.
      if (pcre_syntax::is_digit(e) || e == 'g' || e == 'k' || e == 'Q' || e == 'E' || e == 'p' || e == 'P' || e == 'c' ||
          e == 'N' || e == 'o')
        return std::string_view::npos;
      return i + 2;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      if (j < s_.size() && s_[j] == '^') ++j;
      if (j < s_.size() && s_[j] == ']') ++j;
      for (; j < s_.size(); ++j) {
        if (s_[j] == '\\') {
          ++j;
        } else if (s_[j] == ']') {
          return j + 1;
        } else if (s_[j] == '[') {
          if (j + 1 >= s_.size() || s_[j + 1] != ':') return std::string_view::npos;
          const std::size_t close = s_.find(":]", j + 2);
          if (close == std::string_view::npos) return close;
          j = close + 1;
        }
      }
      return std::string_view::npos;
    }
    if (c == '(') {
      if (s_.compare(i, 3, "(?#") == 0 || depth >= MOST_DEPTH) return std::string_view::npos;
      const Opening opening = group_opening(s_, i);
      if (!opening.group) return s_[opening.end - 1] == ')' ? opening.end : std::string_view::npos;
      std::size_t j = opening.end;
      while (j < s_.size() && s_[j] != ')') {
        if (s_[j] == '|') {
          ++j;
          continue;
        }
        const std::size_t end = item_end(j, depth + 1);
        if (end == std::string_view::npos) return end;
        j = end;
      }
      return j < s_.size() ? j + 1 : std::string_view::npos;
    }
    return i + 1;
  }

  // The alternatives of one length each that `body` (a look-behind's, or a
  // non-capturing group's) spreads into, or nullopt.
  std::optional<std::vector<std::string>> spread_body(std::string_view body) const {
    BehindSpreader inner(body);
    std::vector<std::string> all;
    std::size_t i = 0;
    std::vector<std::string> branch{std::string()};
    auto close_branch = [&] {
      all.insert(all.end(), branch.begin(), branch.end());
      branch.assign(1, std::string());
      return all.size() <= MOST_SPREAD;
    };
    while (i < body.size()) {
      if (body[i] == '|') {
        if (!close_branch()) return std::nullopt;
        ++i;
        continue;
      }
      const std::size_t end = inner.item_end(i);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view item = body.substr(i, end - i);
      std::vector<std::string> forms;
      if (item.compare(0, 3, "(?:") == 0) {
        std::optional<std::vector<std::string>> in = spread_body(item.substr(3, item.size() - 4));
        if (!in) return std::nullopt;
        forms = std::move(*in);
      } else if (item[0] == '(' && item.compare(0, 3, "(?=") != 0 && item.compare(0, 3, "(?!") != 0 &&
                 item.compare(0, 4, "(?<=") != 0 && item.compare(0, 4, "(?<!") != 0) {
        return std::nullopt;  // a group that captures, is atomic or sets options
      } else if (item == "*" || item == "+" || item == "{" || item == "?" || item == ")") {
        return std::nullopt;
      } else {
        forms.emplace_back(item);
      }
      i = end;
      // "?" and "??" make the item optional; another repeat is not spread.
      if (i < body.size() && body[i] == '?') {
        ++i;
        if (i < body.size() && body[i] == '?') ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '?')) return std::nullopt;
        forms.emplace_back();
      } else if (i < body.size() && (body[i] == '*' || body[i] == '+' || body[i] == '{')) {
        return std::nullopt;
      }
      std::vector<std::string> next;
      for (const std::string& head : branch)
        for (const std::string& form : forms) {
          if (next.size() >= MOST_SPREAD) return std::nullopt;
          next.push_back(head + form);
        }
      branch = std::move(next);
    }
    if (!close_branch()) return std::nullopt;
    return all;
  }

  std::string_view s_;
};

// Whether the class of a PCRE2 text that opens at `open` and ends before
// `end` takes only word characters: letters, digits and "_", ranges of one
// kind of them, "\w" and "\d" (no negation, no other escape).
bool class_of_word_characters(std::string_view text, std::size_t open, std::size_t end) {
  auto word = [](char c) { return word_kind(static_cast<unsigned char>(c)) == 1; };
  auto kind = [](char c) { return c >= '0' && c <= '9' ? 1 : c >= 'a' && c <= 'z' ? 2 : c >= 'A' && c <= 'Z' ? 3 : 0; };
  std::size_t i = open + 1;
  if (i + 1 >= end || text[i] == '^') return false;
  for (; i + 1 < end; ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 2 >= end || (text[i + 1] != 'w' && text[i + 1] != 'd')) return false;
      ++i;
    } else if (i + 3 < end && text[i + 1] == '-') {
      // A range: both ends of one kind (a digit, a small or a capital letter).
      if (kind(c) == 0 || kind(c) != kind(text[i + 2]) || c > text[i + 2]) return false;
      i += 2;
    } else if (!word(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string possessive_word_runs(std::string_view text) {
  // "(?:[A]|\\E)*" repeats either one character of a class A of word
  // characters or an E that opens with a character outside A: each place it
  // may give back to is the end of one turn, and no place is reached two
  // ways. "(?:[A]++|\\E)*" gives back whole runs of A only, so of those
  // places it leaves out just the ones inside a run, between two word
  // characters. Where what follows the repeat fails at each of those ("(?!\w)",
  // "\b", "\s+"), both try what follows at the same places in the same
  // order, and match alike. (A name and its "\uXXXX" escapes, in the C++
  // grammar's long declarations: the interpreter gave back one character at
  // a time, and tried the rest of the pattern at each.)
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == '[') {
      const std::size_t end = pattern_class_end(text, i);
      if (end == std::string_view::npos) break;
      i = end - 1;
      continue;
    }
    if (text.compare(i, 4, "(?:[") != 0) continue;
    const std::size_t open = i + 3;
    const std::size_t class_end = pattern_class_end(text, open);
    if (class_end == std::string_view::npos || !class_of_word_characters(text, open, class_end)) continue;
    // The other alternative: an escaped character that is no letter or
    // digit, then anything up to the group's end but another alternative.
    std::size_t j = class_end;
    if (j + 2 >= text.size() || text[j] != '|' || text[j + 1] != '\\' ||
        std::isalnum(static_cast<unsigned char>(text[j + 2])))
      continue;
    int depth = 0;
    bool plain = true;
    for (j += 3; j < text.size() && plain; ++j) {
      const char c = text[j];
      if (c == '\\') {
        ++j;
      } else if (c == '[') {
        const std::size_t end = pattern_class_end(text, j);
        if (end == std::string_view::npos) plain = false;
        else j = end - 1;
      } else if (c == '(') {
        plain = text.compare(j, 3, "(?#") != 0;
        ++depth;
      } else if (c == ')') {
        if (depth-- == 0) break;
      } else if (c == '|' && depth == 0) {
        plain = false;
      }
    }
    if (!plain || j >= text.size()) continue;
    // A greedy "*", then what fails between two word characters, itself
    // not repeated.
    std::size_t after = j + 1;
    if (after >= text.size() || text[after] != '*') continue;
    ++after;
    if (after < text.size() && (text[after] == '+' || text[after] == '?')) continue;
    std::size_t follow = 0;
    for (std::string_view f : {std::string_view("(?!\\w)"), std::string_view("\\b"), std::string_view("\\s+")})
      if (text.substr(after, f.size()) == f) follow = f.size();
    if (follow == 0) continue;
    const std::size_t past = after + follow;
    const bool repeated = past < text.size() && (text[past] == '?' || text[past] == '*' || text[past] == '{' ||
                                                 (text[past] == '+' && text.compare(after, 3, "\\s+") != 0));
    if (repeated) continue;
    out.append(text, copied, class_end - copied);
    out += "++";
    copied = class_end;
  }
  if (copied == 0) return std::string(text);
  out.append(text, copied);
  return out;
}

namespace {

// `text` compiled by PCRE2 as every form is, its look-behinds as written.
pcre2_code* compile_pcre_as_written(std::string_view written) {
  const std::string text = possessive_word_runs(written);
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (!context) return nullptr;
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  // Every form reads the bytes of a wide line (see wide_line).
  if (const std::uint8_t* tables = wide_tables()) pcre2_set_character_tables(context, tables);
  // PCRE2_USE_OFFSET_LIMIT: a match at one place is a search that may start
  // there only (see PcreForm::run), so that one JIT code serves both.
  const uint32_t options =
      PCRE2_MULTILINE | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_USE_OFFSET_LIMIT;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options, &error, &offset, context);
  pcre2_compile_context_free(context);
  return code;
}

}  // namespace

std::optional<std::string> spread_look_behinds(std::string_view text) { return BehindSpreader(text).run(); }

pcre2_code* compile_pcre(std::string_view text) {
  pcre2_code* code = compile_pcre_as_written(text);
  if (code) return code;
  // A look-behind of several lengths: PCRE2 takes it spread into
  // alternatives of one length each.
  if (const std::optional<std::string> spread = spread_look_behinds(text)) return compile_pcre_as_written(*spread);
  return nullptr;
}

pcre2_code* PcreForm::compile_bare(int anchor) const {
  if (refused_.load(std::memory_order_acquire)) return nullptr;
  int kept = 0;
  const std::optional<std::string> text = bare_text(text_, anchor == 0, &kept);
  if (!text) return nullptr;
  pcre2_code* code = compile_pcre(*text);
  uint32_t found = 0;
  if (code && (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &found) != 0 || static_cast<int>(found) != kept)) {
    pcre2_code_free(code);
    code = nullptr;
  }
  return code;
}

pcre2_code* PcreForm::compile(int anchor) const {
  if (refused_.load(std::memory_order_acquire)) return nullptr;
  int groups = -1;
  const std::optional<std::string> text = pcre_text(text_, anchor == 0, false, nullptr, nullptr, nullptr, &groups);
  // Oniguruma's groups, as given or as the text reads them, must be PCRE2's.
  if (!text || (captures_ >= 0 && groups != captures_)) {
    refused_.store(true, std::memory_order_release);
    return nullptr;
  }
  pcre2_code* code = compile_pcre(*text);
  uint32_t found = 0;
  if (!code || pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &found) != 0 || static_cast<int>(found) != groups) {
    if (code) pcre2_code_free(code);
    refused_.store(true, std::memory_order_release);  // a look-behind of no fixed length, say
    return nullptr;
  }
  take_groups(groups);
  return code;
}

void PcreForm::take_groups(int groups) const {
  // (Set before the code is shared, the same by every compile.)
  groups_.store(groups);
  const int expected = expected_.load();
  if (expected >= 0 && expected != groups) retire();
}

void PcreForm::expect_groups(int groups) const {
  expected_.store(groups);
  const int compiled = groups_.load();
  if (compiled >= 0 && compiled != groups) retire();
}

namespace {

// A code read from the built table holds character tables that its copies
// share, counted in the tables themselves: PCRE2 counts a copy in and a
// free out without any lock, so two threads copying (or one copying while
// another frees) a code whose tables are shared would lose a count, and the
// tables would be freed while a code still uses them. Every copy and free of
// a form's codes that another thread may be using takes this lock (a few
// hundred a run, none per match; a form is destroyed by one thread alone).
std::mutex& shared_tables_lock() {
  static std::mutex lock;
  return lock;
}

void free_code(pcre2_code* code) {
  const std::lock_guard hold(shared_tables_lock());
  pcre2_code_free(code);
}

pcre2_code* copy_code(const pcre2_code* code) {
  const std::lock_guard hold(shared_tables_lock());
  return pcre2_code_copy(code);
}

// A code just compiled (or null) made the one kept in `slot`: another
// thread's when it was first (this one is freed), `failed` marked when
// there is none.
pcre2_code* settle(std::atomic<pcre2_code*>& slot, std::atomic<bool>& failed, pcre2_code* code) {
  if (!code) {
    failed.store(true, std::memory_order_release);
    return nullptr;
  }
  pcre2_code* expected = nullptr;
  if (!slot.compare_exchange_strong(expected, code, std::memory_order_acq_rel)) {
    free_code(code);  // another thread was first
    return expected;
  }
  return code;
}

}  // namespace

pcre2_code* PcreForm::interpreted(int anchor) const {
  // Without \G both of its forms are one.
  if (!uses_anchor_) anchor = 0;
  pcre2_code* code = interpreted_[anchor].load(std::memory_order_acquire);
  if (code || interpreted_failed_[anchor].load(std::memory_order_acquire)) return code;
  code = decoded(anchor);
  if (!code) code = compile(anchor);
  return settle(interpreted_[anchor], interpreted_failed_[anchor], code);
}

namespace {

// Code `which` of `text` in `table` (read against `bundle`), or null.
pcre2_code* decode_code(std::string_view table, std::string_view bundle, std::string_view text, int which) {
  if (table.empty()) return nullptr;
  // (Kept: the serialized code is put together here at each read.)
  thread_local std::string bytes;
  if (!pcre_table::find(table, bundle, text, which, bytes)) return nullptr;
  pcre2_code* code = nullptr;
  // PCRE2 refuses the code of another version or configuration.
  if (pcre2_serialize_decode(&code, 1, reinterpret_cast<PCRE2_SPTR>(bytes.data()), nullptr) != 1) return nullptr;
  return code;
}

}  // namespace

pcre2_code* PcreForm::decoded(int anchor) const {
  if (refused_.load(std::memory_order_acquire)) return nullptr;
  pcre2_code* code = decode_code(table_, bundle_, text_, anchor);
  if (!code) return nullptr;
  // The build stored the code of a text PCRE2 compiled with the groups
  // pcre_text reads; they must be Oniguruma's, as compile sees to.
  uint32_t found = 0;
  if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &found) != 0 ||
      (captures_ >= 0 && static_cast<int>(found) != captures_)) {
    pcre2_code_free(code);
    return nullptr;
  }
  take_groups(static_cast<int>(found));
  built_code_.store(true, std::memory_order_relaxed);
  return code;
}

std::string PcreForm::encoded(int anchor, bool bare) const {
  pcre2_code* code = bare ? compile_bare(anchor) : compile(anchor);
  if (!code) return {};
  const pcre2_code* codes[] = {code};
  uint8_t* bytes = nullptr;
  PCRE2_SIZE size = 0;
  const int rc = pcre2_serialize_encode(codes, 1, &bytes, &size, nullptr);
  pcre2_code_free(code);
  if (rc != 1) return {};
  std::string out(reinterpret_cast<const char*>(bytes), size);
  pcre2_serialize_free(bytes);
  return out;
}

pcre2_code* PcreForm::bare(int anchor) const {
  if (!uses_anchor_) anchor = 0;
  pcre2_code* code = bare_[anchor].load(std::memory_order_acquire);
  if (code || bare_failed_[anchor].load(std::memory_order_acquire)) return code;
  if (refused_.load(std::memory_order_acquire)) return nullptr;
  code = decode_code(table_, bundle_, text_, pcre_table::BARE + anchor);
  if (!code) code = compile_bare(anchor);
  return settle(bare_[anchor], bare_failed_[anchor], code);
}

pcre2_code* PcreForm::jitted(int anchor) const {
  if (!uses_anchor_) anchor = 0;
  pcre2_code* code = jitted_[anchor].load(std::memory_order_acquire);
  if (code || jit_failed_[anchor].load(std::memory_order_acquire)) return code;
  // The JIT form is a code of its own: compiling it into the interpreted
  // one would change a code other threads may be matching with.
  if (pcre2_code* from = interpreted(anchor)) code = copy_code(from);
  if (code && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) != 0) {
    free_code(code);
    code = nullptr;
  }
  return settle(jitted_[anchor], jit_failed_[anchor], code);
}

namespace {

// PCRE2's match limit for `limit` (0: its default).
inline void set_match_limit(pcre2_match_context* context, unsigned long limit) {
  pcre2_set_match_limit(context, limit > 0 ? static_cast<uint32_t>(std::min(limit, 0xFFFFFFFFUL)) : 10000000U);
}

}  // namespace

pcre2_code* PcreForm::interpreted_bare(int anchor) const {
  // (Asked once the interpreted form is made, which knows the groups.)
  return groups_.load(std::memory_order_relaxed) >= BARE_FIRST_GROUPS ? bare(anchor) : nullptr;
}

int PcreForm::match(std::string_view subject, int at, bool anchored, bool anchor_holds, bool text_start,
                    unsigned long limit, PcreScratch& scratch, OnigRegion* region, PcreEngine engine,
                    bool engine_compiled) const {
  // "\A" holds at the document's start only, which a match or search from
  // a later place meets nowhere (the form reads it as never holding) unless
  // it looks behind at it; the few from the start are Oniguruma's.
  if (text_start && uses_start_ && (at == 0 || start_behind_)) return UNDECIDED;
  if (retired_.load(std::memory_order_relaxed)) return UNDECIDED;
  const int anchor = uses_anchor_ && !anchor_holds ? 1 : 0;
  if (pcre2_code* jit = jitted_[anchor].load(std::memory_order_acquire))
    return run(jit, true, anchored, subject, at, limit, scratch, region);
  if (engine == PcreEngine::JIT) {
    pcre2_code* jit = jitted(anchor);
    return jit ? run(jit, true, anchored, subject, at, limit, scratch, region) : UNDECIDED;
  }
  if (engine == PcreEngine::BY_USES) {
    // Counted loosely (a use two threads count as one only delays the JIT).
    const int uses = uses_[anchor].load(std::memory_order_relaxed);
    const int wait = scratch.large_text_ ? USES_BEFORE_JIT_LARGE
                     : scratch.mid_text_ ? uses_before_jit_mid_
                                         : uses_before_jit_;
    if (uses < wait) {
      uses_[anchor].store(uses + 1, std::memory_order_relaxed);
    } else if (pcre2_code* jit = jitted(anchor)) {
      return run(jit, true, anchored, subject, at, limit, scratch, region);
    }
    // Before the JIT (or where it failed), a form with many groups is
    // Oniguruma's to match, and so is one Oniguruma has compiled.
    if (!interpret_ || engine_compiled) return UNDECIDED;
  }
  pcre2_code* code = interpreted(anchor);
  if (!code) return UNDECIDED;
  if (pcre2_code* first = interpreted_bare(anchor))
    return run_bare_first(first, code, anchored, subject, at, limit, scratch, region);
  return run(code, false, anchored, subject, at, limit, scratch, region);
}

int PcreForm::run_bare_first(pcre2_code* first, pcre2_code* code, bool anchored, std::string_view subject, int at,
                             unsigned long limit, PcreScratch& scratch, OnigRegion* region) const {
  if (!region) return UNDECIDED;
  uint32_t kept = 0;
  pcre2_pattern_info(first, PCRE2_INFO_CAPTURECOUNT, &kept);
  pcre2_match_data* data = scratch.data(static_cast<int>(kept) + 1);
  if (!data) return UNDECIDED;
  set_match_limit(scratch.context_, limit);
  const int rc = pcre2_match(first, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             static_cast<PCRE2_SIZE>(at), anchored ? PCRE2_ANCHORED : 0, data, scratch.context_);
  if (rc == PCRE2_ERROR_NOMATCH) return ONIG_MISMATCH;
  if (rc <= 0) return UNDECIDED;
  // The match found starts where the form's own finds it, and that one at
  // its start backtracks as the search did there. "\G" holds at `at` only:
  // a form that holds it searches from there again, to that start at most.
  const int start = static_cast<int>(pcre2_get_ovector_pointer(data)[0]);
  const int got = start == at || !uses_anchor_
                      ? run(code, false, true, subject, start, limit, scratch, region)
                      : run(code, false, false, subject, at, limit, scratch, region, start);
  return got == ONIG_MISMATCH ? UNDECIDED : got;
}

int PcreForm::run(pcre2_code* code, bool jit, bool anchored, std::string_view subject, int at, unsigned long limit,
                  PcreScratch& scratch, OnigRegion* region, int last_start) const {
  // (No region without a usable engine: it then has the match, and refuses.)
  if (!region) return UNDECIDED;
  const int regs = groups_.load(std::memory_order_relaxed) + 1;
  pcre2_match_data* data = scratch.data(regs);
  if (!data) return UNDECIDED;
  set_match_limit(scratch.context_, limit);
  // The JIT takes no anchoring at match time: a match at `at` is its search
  // from `at` that may start nowhere else. At that one place it backtracks
  // as the anchored match does, and "\G" and look-behinds read the same
  // start offset and subject. (The context is the matcher's: the limit is
  // unset again at once.)
  const bool limited = (jit && anchored) || last_start >= 0;
  if (limited) pcre2_set_offset_limit(scratch.context_, static_cast<PCRE2_SIZE>(last_start >= 0 ? last_start : at));
  scratch.called_ = false;
  const auto* str = reinterpret_cast<PCRE2_SPTR>(subject.data());
  const int rc = jit ? pcre2_jit_match(code, str, subject.size(), static_cast<PCRE2_SIZE>(at), 0, data, scratch.context_)
                     : pcre2_match(code, str, subject.size(), static_cast<PCRE2_SIZE>(at), anchored ? PCRE2_ANCHORED : 0,
                                   data, scratch.context_);
  if (limited) pcre2_set_offset_limit(scratch.context_, PCRE2_UNSET);
  if (rc == PCRE2_ERROR_NOMATCH) return ONIG_MISMATCH;
  // Over a limit, out of memory or stack, or through a call: Oniguruma's.
  if (rc <= 0 || scratch.called_) return UNDECIDED;
  resize_region(region, regs);
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  for (int i = 0; i < regs; ++i) {
    const bool set = i < rc && ov[2 * i] != PCRE2_UNSET;
    region->beg[i] = set ? static_cast<int>(ov[2 * i]) : ONIG_REGION_NOTPOS;
    region->end[i] = set ? static_cast<int>(ov[2 * i + 1]) : ONIG_REGION_NOTPOS;
  }
  return region->beg[0];
}

namespace pcre_syntax {

AskedGroups groups_of(int rc, const OnigRegion* region) {
  if (rc < 0) return std::nullopt;
  AskedGroups groups;
  groups.emplace();
  for (int k = 0; k < region->num_regs; ++k) groups->emplace_back(region->beg[k], region->end[k]);
  return groups;
}

}  // namespace pcre_syntax

re_pattern_buffer* compile_ascii_pattern(const std::string& text) {
  OnigRegex compiled = nullptr;
  OnigErrorInfo info;
  if (engine_new(&compiled, text, true, &info) != ONIG_NORMAL)
    return nullptr;
  return compiled;
}

void free_ascii_pattern(re_pattern_buffer* compiled) {
  if (compiled) onig_free(compiled);
}

int ascii_pattern_groups(re_pattern_buffer* compiled) { return compiled ? onig_number_of_captures(compiled) : -1; }

AskedGroups onig_answer(re_pattern_buffer* compiled, std::string_view subject, int at, bool anchored, bool anchor_holds,
                        bool text_start) {
  OnigRegion* region = new_region();
  OnigMatchParam* param = onig_new_match_param();
  if (!region || !param) {
    if (region) onig_region_free(region, 1);
    if (param) onig_free_match_param(param);
    return std::nullopt;
  }
  onig_initialize_match_param(param);
  onig_set_retry_limit_in_match_of_match_param(param, 1000000);
  onig_set_retry_limit_in_search_of_match_param(param, 1000000);
  OnigOptionType opts = ONIG_OPTION_NONE;
  if (!anchor_holds) opts |= ONIG_OPTION_NOT_BEGIN_POSITION;
  if (!text_start) opts |= ONIG_OPTION_NOT_BEGIN_STRING;
  const auto* str = reinterpret_cast<const OnigUChar*>(subject.data());
  const OnigUChar* end = str + subject.size();
  // A match gives the length, a search the start: either way >= 0.
  const int rc = anchored ? onig_match_with_param(compiled, str, end, str + at, region, opts, param)
                          : onig_search_with_param(compiled, str, end, str + at, end, region, opts, param);
  AskedGroups groups = pcre_syntax::groups_of(rc, region);
  onig_free_match_param(param);
  onig_region_free(region, 1);
  return groups;
}

AskedGroups pcre_answer(const PcreForm& form, std::string_view subject, int at, bool anchored, bool anchor_holds,
                        bool text_start, bool& decided, unsigned long limit, PcreEngine engine,
                        PcreScratch* given) {
  thread_local PcreScratch kept;
  PcreScratch& scratch = given ? *given : kept;
  OnigRegion* region = new_region();
  if (!region) {
    decided = false;
    return std::nullopt;
  }
  const int rc = form.match(subject, at, anchored, anchor_holds, text_start, limit, scratch, region, engine);
  decided = rc != PcreForm::UNDECIDED;
  AskedGroups groups = decided ? pcre_syntax::groups_of(rc, region) : std::nullopt;
  onig_region_free(region, 1);
  return groups;
}

}  // namespace vorn::textmate
