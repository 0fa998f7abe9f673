#include "vorn/textmate/grammar.h"

#include <oniguruma.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "vorn/hex_digit.h"
#include "vorn/once.h"
#include "vorn/textmate/bundle.h"
#include "vorn/textmate/engine.h"
#include "vorn/textmate/flat_table.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/lead_table.h"
#include "vorn/textmate/pcre_form.h"
#include "vorn/utf8.h"

namespace vorn::textmate {

// ---------------------------------------------------------------------------
// Regex

namespace {

void init_oniguruma() {
  static vorn::OnceFlag once;
  vorn::call_once(once, [] {
    OnigEncoding enc[] = {ONIG_ENCODING_UTF8, ONIG_ENCODING_ASCII};
    onig_initialize(enc, 2);
  });
}

// Calls f(index) for each character that is an escape letter after an unescaped
// backslash.
template <typename F>
void for_each_escape(std::string_view s, F&& f) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == '\\') {
      f(i + 1);
      ++i;
    }
  }
}

// The alternatives of an opening many grammars repeat (a comment, spaces, or
// nothing where a word ends or begins, or at a line's or the text's ends),
// after its alternatives that take something.
constexpr std::string_view EMPTY_OPENINGS = "|(?<=\\W)|(?=\\W)|^|\\n?$|\\A|\\Z)";
// The same for the engine: the ones that match nothing tried as one atomic
// group. Each of them leaves the match where it started with the same groups,
// so once one has held and what follows failed, another one fails the same
// way; only the first is worth trying. "\n?$" may take a line break: it stays
// an alternative of its own, tried after them as before (it takes one only
// where "(?=\W)" held before it).
constexpr std::string_view EMPTY_OPENINGS_ONCE = "|(?>(?<=\\W)|(?=\\W)|^|\\A|\\Z)|\\n?$)";

// A look-behind's body written out as its alternatives, each of a fixed
// number of characters: read from a pattern's text, none when the body holds
// anything but characters, classes, "^" and plain groups of them (a capture,
// a repeat, a look-around, an option or an escape of another kind).
class FixedAlternatives {
 public:
  struct Alt {
    std::vector<std::string_view> units;  // characters, classes and "^", as written
    std::size_t chars = 0;
  };

  explicit FixedAlternatives(std::string_view p) : p_(p) {}

  // The alternatives of the body from `at` (just inside the look-behind) to
  // its ")", with `at` moved past it; false when the body is of another form.
  bool read(std::size_t& at, std::vector<Alt>& out) {
    i_ = at;
    if (!alternatives(0, out) || i_ >= p_.size() || p_[i_] != ')') return false;
    at = i_ + 1;
    return true;
  }

 private:
  // Bounds on what a body is written out to.
  static constexpr std::size_t MAX_ALTS = 1024;
  static constexpr std::size_t MAX_UNITS = 1 << 14;
  static constexpr int MAX_DEPTH = 8;

  bool alternatives(int depth, std::vector<Alt>& out) {
    if (depth > MAX_DEPTH) return false;
    out.clear();
    while (true) {
      std::vector<Alt> seq;
      if (!sequence(depth, seq)) return false;
      for (Alt& a : seq) out.push_back(std::move(a));
      if (out.size() > MAX_ALTS) return false;
      if (i_ < p_.size() && p_[i_] == '|') {
        ++i_;
        continue;
      }
      return true;
    }
  }

  // Units up to a "|" or ")", their alternatives crossed.
  bool sequence(int depth, std::vector<Alt>& out) {
    out.assign(1, Alt{});
    while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      std::vector<Alt> unit;
      if (!read_unit(depth, unit)) return false;
      // A repeated unit has no fixed length.
      if (i_ < p_.size() && (p_[i_] == '*' || p_[i_] == '+' || p_[i_] == '?' || p_[i_] == '{')) return false;
      if (out.size() * unit.size() > MAX_ALTS) return false;
      std::vector<Alt> crossed;
      crossed.reserve(out.size() * unit.size());
      std::size_t units = 0;
      for (const Alt& a : out)
        for (const Alt& b : unit) {
          Alt both = a;
          both.units.insert(both.units.end(), b.units.begin(), b.units.end());
          both.chars += b.chars;
          units += both.units.size();
          crossed.push_back(std::move(both));
        }
      if (units > MAX_UNITS) return false;
      out = std::move(crossed);
    }
    return true;
  }

  bool read_unit(int depth, std::vector<Alt>& out) {
    const std::size_t start = i_;
    const auto c = static_cast<unsigned char>(p_[i_]);
    auto one = [&](std::size_t chars) {
      out.assign(1, Alt{{p_.substr(start, i_ - start)}, chars});
      return true;
    };
    if (c == '(') {
      if (p_.substr(i_, 3) != "(?:") return false;
      i_ += 3;
      if (!alternatives(depth + 1, out) || i_ >= p_.size() || p_[i_] != ')') return false;
      ++i_;
      return true;
    }
    if (c == '\\') {
      if (i_ + 1 >= p_.size()) return false;
      const char e = p_[i_ + 1];
      const bool type = std::string_view("wWsSdDhH").find(e) != std::string_view::npos;
      const bool control = std::string_view("tnrfv").find(e) != std::string_view::npos;
      const bool punct = static_cast<unsigned char>(e) < 0x80 && std::ispunct(static_cast<unsigned char>(e));
      if (!type && !control && !punct) return false;
      i_ += 2;
      return one(1);
    }
    if (c == '[') {
      std::size_t j = i_ + 1;
      if (j < p_.size() && p_[j] == '^') ++j;
      if (j < p_.size() && p_[j] == ']') ++j;
      for (; j < p_.size() && p_[j] != ']'; ++j) {
        if (p_[j] == '[') return false;  // a nested class or a POSIX bracket
        if (p_[j] == '\\') {
          if (j + 1 >= p_.size()) return false;
          const auto e = static_cast<unsigned char>(p_[j + 1]);
          // Escapes of a character or a type; \x.., \u.. and the like are not read.
          if (!(std::ispunct(e) || std::string_view("wWsSdDhHtnrfv").find(static_cast<char>(e)) != std::string_view::npos))
            return false;
          ++j;
        } else if (static_cast<unsigned char>(p_[j]) >= 0x80) {
          return false;
        }
      }
      if (j >= p_.size()) return false;
      i_ = j + 1;
      return one(1);
    }
    if (c == '^') {
      ++i_;
      return one(0);
    }
    if (c == '.') {
      ++i_;
      return one(1);
    }
    if (c == '$' || c == '*' || c == '+' || c == '?' || c == '{') return false;
    if (c < 0x80) {
      ++i_;
      return one(1);
    }
    const std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i_ + n > p_.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(p_[i_ + k]) & 0xC0) != 0x80) return false;
    i_ += n;
    return one(1);
  }

  std::string_view p_;
  std::size_t i_ = 0;
};

}  // namespace

namespace {

// Whether a pattern is left as written by the rewrites below: one that sets
// options inside ("(?i)", "(?x:...)" and the like: a case-insensitive
// letter matches its other case too, and may take another number of
// characters; in the extended form a space is nothing), or one that is not
// valid UTF-8 (the engine reads stray bytes in ways of its own, and may take
// the bytes after one as part of its character).
bool left_as_written(std::string_view source) {
  if (!utf8::is_valid(source)) return true;
  for (std::size_t at = source.find("(?"); at != std::string_view::npos; at = source.find("(?", at + 1)) {
    const char k = at + 2 < source.size() ? source[at + 2] : '\0';
    if ((k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || k == '-' || k == '^') return true;
  }
  return false;
}


// The alternatives [lo, hi) of a look-behind's body of one length, sorted
// by their units and sharing their first `k`, from unit `k` on, with those
// of one unit there written under it ("\\W(?:if|for)|^(?:if|for)"): the
// engine then tries a unit once for all the alternatives that share it.
// Which alternative of a look-behind holds decides nothing, so the order is
// free, and an alternative listed twice is written once.
void write_alternatives(const std::vector<const FixedAlternatives::Alt*>& alts, std::size_t lo, std::size_t hi,
                        std::size_t k, std::string& out) {
  // Those without a unit there sort first.
  bool ended = false;
  while (lo < hi && alts[lo]->units.size() <= k) ended = true, ++lo;
  for (std::size_t i = lo; i < hi;) {
    const std::string_view unit = alts[i]->units[k];
    std::size_t j = i + 1;
    while (j < hi && alts[j]->units[k] == unit) ++j;
    if (i > lo) out += '|';
    out += unit;
    if (alts[j - 1]->units == alts[i]->units) {
      // One alternative (the run is sorted: its ends are equal only when all are).
      for (std::size_t u = k + 1; u < alts[i]->units.size(); ++u) out += alts[i]->units[u];
    } else {
      out += "(?:";
      write_alternatives(alts, i, j, k + 1, out);
      out += ')';
    }
    i = j;
  }
  if (ended) out += '|';
}

bool is_word_byte(char c) { return word_kind(static_cast<unsigned char>(c)) == 1; }

// Alternatives of plain words, written with those of one first letter
// under it: "(?:if|int|else)" as "(?:i(?:f|nt)|else)". Two words of
// different first letters never match at one place, so which of them is
// tried first decides nothing; those of one letter keep their order. An
// empty word may match where any other does: a list holding one stays as
// it is.
void factor_words(const std::vector<std::string_view>& words, std::string& out) {
  if (words.size() == 1) {
    out += words[0];
    return;
  }
  for (std::string_view w : words) {
    if (w.empty()) {
      for (std::size_t k = 0; k < words.size(); ++k) {
        if (k > 0) out += '|';
        out += words[k];
      }
      return;
    }
  }
  std::vector<char> firsts;
  for (std::string_view w : words)
    if (std::find(firsts.begin(), firsts.end(), w[0]) == firsts.end()) firsts.push_back(w[0]);
  for (std::size_t f = 0; f < firsts.size(); ++f) {
    if (f > 0) out += '|';
    std::vector<std::string_view> rests;
    for (std::string_view w : words)
      if (w[0] == firsts[f]) rests.push_back(w.substr(1));
    out += firsts[f];
    // Letters every one of them has next are written as they are: a group
    // of one alternative costs the engine a node to compile and to step
    // into, and matches what its letters match.
    while (rests.size() > 1 && std::all_of(rests.begin(), rests.end(), [&](std::string_view r) {
             return !r.empty() && r[0] == rests[0][0];
           })) {
      out += rests[0][0];
      for (std::string_view& r : rests) r.remove_prefix(1);
    }
    if (rests.size() == 1) {
      out += rests[0];
    } else {
      out += "(?:";
      factor_words(rests, out);
      out += ')';
    }
  }
}

// Rewritten texts kept by their source: grammars repeat the same
// look-behinds and lists of words, within a pattern and across patterns.
class Rewrites {
 public:
  template <typename F>
  std::string get(std::string_view key, F&& rewrite) {
    {
      std::lock_guard lock(mutex_);
      if (auto it = kept_.find(std::string(key)); it != kept_.end()) return it->second;
    }
    std::string value = rewrite(key);
    std::lock_guard lock(mutex_);
    if (kept_.size() >= MAX_KEPT) kept_.clear();
    kept_.emplace(std::string(key), value);
    return value;
  }

 private:
  static constexpr std::size_t MAX_KEPT = 4096;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> kept_;
};

Rewrites& split_look_behinds_kept() {
  static Rewrites& kept = *new Rewrites();
  return kept;
}

Rewrites& factored_lists_kept() {
  static Rewrites& kept = *new Rewrites();
  return kept;
}

// Lists this long or longer are factored.
constexpr std::size_t MIN_FACTORED_WORDS = 8;

// The next "(" at or after `from` that opens a group, escapes and character
// classes stepped over; npos when there is none, with `broken` set when a
// class does not close.
std::size_t next_group_open(std::string_view source, std::size_t from, bool& broken) {
  for (std::size_t i = from; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      const std::size_t end = pattern_class_end(source, i);
      if (end == std::string_view::npos) {
        broken = true;
        return std::string_view::npos;
      }
      i = end - 1;
    } else if (c == '(') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string factor_word_lists(std::string_view source) {
  if (left_as_written(source)) return std::string(source);
  std::string out;
  std::size_t done = 0;
  bool broken = false;
  for (std::size_t i = next_group_open(source, 0, broken); i != std::string_view::npos;
       i = next_group_open(source, i + 1, broken)) {
    // The body of a group, a plain one or a look-ahead.
    std::size_t body = i + 1;
    if (source.substr(i, 3) == "(?:" || source.substr(i, 3) == "(?=" || source.substr(i, 3) == "(?!") body = i + 3;
    else if (body < source.size() && (source[body] == '?' || source[body] == '*')) continue;
    std::vector<std::string_view> words;
    std::size_t j = body;
    while (true) {
      const std::size_t start = j;
      while (j < source.size() && is_word_byte(source[j])) ++j;
      if (j == start || j >= source.size()) break;
      words.push_back(source.substr(start, j - start));
      if (source[j] == '|') {
        ++j;
        continue;
      }
      if (source[j] == ')') {
        if (words.size() >= MIN_FACTORED_WORDS) {
          out.append(source, done, body - done);
          out += factored_lists_kept().get(source.substr(body, j - body), [&](std::string_view) {
            std::string factored;
            factor_words(words, factored);
            return factored;
          });
          done = j;
          i = j - 1;
        }
      }
      break;
    }
  }
  if (broken || done == 0) return std::string(source);
  out.append(source, done, std::string_view::npos);
  return out;
}

namespace {

// The index just past the group that opens at `open`; npos for one that
// does not close.
std::size_t group_end(std::string_view p, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      const std::size_t end = pattern_class_end(p, i);
      if (end == std::string_view::npos) return end;
      i = end - 1;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Look-behinds of fewer alternatives are not split.
constexpr std::size_t MIN_SPLIT_ALTERNATIVES = 8;

// A look-behind ("(?<!...)" or "(?<=...)") written as one per length, or
// empty when it is not split.
std::string split_one(std::string_view look_behind) {
  const char kind = look_behind[3];
  std::size_t end = 4;
  std::vector<FixedAlternatives::Alt> alts;
  if (!FixedAlternatives(look_behind).read(end, alts) || alts.empty() || end != look_behind.size()) return {};
  // By length, shortest first.
  std::vector<std::size_t> lengths;
  for (const auto& a : alts) lengths.push_back(a.chars);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  if (lengths.size() < 2) return {};  // of one length: the engine looks back once already
  // A short body costs little to look back over at each length, less than
  // checking the pattern as written costs (see compile_pattern).
  if (alts.size() < MIN_SPLIT_ALTERNATIVES) return {};
  std::string split;
  // A look-behind that holds by one length or another: tried as one
  // atomic group, as the look-behind was one step.
  if (kind == '=') split += "(?>";
  for (std::size_t n = 0; n < lengths.size(); ++n) {
    if (kind == '=' && n > 0) split += '|';
    split += kind == '!' ? "(?<!" : "(?<=";
    std::vector<const FixedAlternatives::Alt*> of_length;
    for (const auto& a : alts)
      if (a.chars == lengths[n]) of_length.push_back(&a);
    std::sort(of_length.begin(), of_length.end(),
              [](const FixedAlternatives::Alt* x, const FixedAlternatives::Alt* y) { return x->units < y->units; });
    if (of_length.front()->units == of_length.back()->units) of_length.resize(1);
    write_alternatives(of_length, 0, of_length.size(), 0, split);
    split += ')';
  }
  if (kind == '=') split += ')';
  return split;
}

}  // namespace

std::string split_look_behinds(std::string_view source) {
  if (left_as_written(source)) return std::string(source);
  std::string out;
  std::size_t done = 0;
  bool changed = false;
  bool broken = false;
  for (std::size_t i = next_group_open(source, 0, broken); i != std::string_view::npos;
       i = next_group_open(source, i + 1, broken)) {
    if (source.substr(i, 3) != "(?<" || i + 3 >= source.size()) continue;
    const char kind = source[i + 3];
    if (kind != '!' && kind != '=') continue;
    const std::size_t end = group_end(source, i);
    if (end == std::string_view::npos) return std::string(source);
    // A repeat would take the last of the look-behinds written for it.
    if (end < source.size() && std::string_view("*+?{").find(source[end]) != std::string_view::npos) continue;
    const std::string split = split_look_behinds_kept().get(source.substr(i, end - i), split_one);
    if (split.empty()) continue;
    out.append(source, done, i - done);
    out += split;
    done = end;
    i = end - 1;
    changed = true;
  }
  if (broken || !changed) return std::string(source);
  out.append(source, done, std::string_view::npos);
  return out;
}

namespace {

// The pattern with each opening of alternatives that match nothing (see
// EMPTY_OPENINGS) tried as one.
std::string empty_openings_once(const std::string& source) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t at = source.find(EMPTY_OPENINGS); at != std::string::npos;
       at = source.find(EMPTY_OPENINGS, at + EMPTY_OPENINGS.size())) {
    // The "|" is not escaped.
    std::size_t slashes = 0;
    while (slashes < at && source[at - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 != 0) continue;
    out.append(source, done, at - done);
    out += EMPTY_OPENINGS_ONCE;
    done = at + EMPTY_OPENINGS.size();
  }
  if (done == 0) return source;
  out.append(source, done, std::string::npos);
  return out;
}

}  // namespace

std::string engine_source(const std::string& source) {
  return factor_word_lists(split_look_behinds(empty_openings_once(source)));
}

namespace {

// Whether an option may be on anywhere in a pattern: an option group naming
// its letter ("x" the extended form, "i" case folding), also one that turns it
// off: this only ever refuses.
bool may_set_option(std::string_view text, char option) {
  for (std::size_t at = text.find("(?"); at != std::string_view::npos; at = text.find("(?", at + 2)) {
    for (std::size_t i = at + 2; i < text.size(); ++i) {
      if (text[i] == option) return true;
      if (!std::isalpha(static_cast<unsigned char>(text[i])) && text[i] != '-') break;
    }
  }
  return false;
}

}  // namespace

std::string ascii_escapes_as_brackets(std::string_view text) {
  // Most texts hold none of these escapes: they are given back at once.
  constexpr std::string_view WRITTEN = "sdhSDHW";
  bool any = false;
  for (std::size_t at = text.find('\\'); at != std::string_view::npos && at + 1 < text.size() && !any;
       at = text.find('\\', at + 2))
    any = WRITTEN.find(text[at + 1]) != std::string_view::npos;
  // (A comment is not read: what it holds could look like a class.)
  if (!any || text.find("\\Q") != std::string_view::npos || text.find("(?#") != std::string_view::npos ||
      may_set_option(text, 'x'))
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 256);
  int depth = 0;  // of classes
  const std::size_t n = text.size();
  std::size_t done = 0;  // text before it is in `out`
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < n) {
      const char e = text[i + 1];
      // A control or meta character's escape may take a "[" as its
      // character ("\\c[" is ESC), which is not read here.
      if (e == 'c' || e == 'C' || e == 'M') return std::string(text);
      // An escape that takes a bracketed argument ("\\x{41}", "\\o{101}",
      // "\\p{Alpha}", "\\k<name>") is read whole; one whose argument holds
      // an escape or does not close is not read here.
      const bool braced = (e == 'x' || e == 'o' || e == 'p' || e == 'P') && i + 2 < n && text[i + 2] == '{';
      const bool named = (e == 'k' || e == 'g') && i + 2 < n && (text[i + 2] == '<' || text[i + 2] == '\'');
      if (braced || named) {
        const char close = text[i + 2] == '{' ? '}' : text[i + 2] == '<' ? '>' : '\'';
        const std::size_t end = text.find(close, i + 3);
        if (end == std::string_view::npos || text.substr(i + 3, end - i - 3).find('\\') != std::string_view::npos)
          return std::string(text);
        i = end;
        continue;
      }
      std::string_view outside, inside;
      switch (e) {
        case 's': outside = "[\\t-\\r\\x20]", inside = "\\t-\\r\\x20"; break;
        case 'd': outside = "[0-9]", inside = "0-9"; break;
        case 'h': outside = "[0-9A-Fa-f]", inside = "0-9A-Fa-f"; break;
        case 'S': outside = "[^\\t-\\r\\x20]"; break;
        case 'D': outside = "[^0-9]"; break;
        case 'H': outside = "[^0-9A-Fa-f]"; break;
        case 'W': outside = "[^0-9A-Z_a-z]"; break;
        default: break;
      }
      // In a class, not where a range could take it as an end. After a
      // letter or digit the range's "0" is written as an escape: an octal,
      // hex or code point escape before it (\00, \x4) would read the
      // digit as its own.
      const bool by_dash = (i > 0 && text[i - 1] == '-') || (i + 2 < n && text[i + 2] == '-');
      const bool after_digits = i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])) != 0;
      if (after_digits && e == 'd') inside = "\\x30-9";
      if (after_digits && e == 'h') inside = "\\x30-9A-Fa-f";
      const std::string_view bracket = depth == 0 ? outside : by_dash ? std::string_view() : inside;
      if (!bracket.empty()) {
        out.append(text, done, i - done);
        out += bracket;
        done = i + 2;
      }
      ++i;
      continue;
    }
    if (c == '[') {
      if (depth > 0) {
        // In a class only a POSIX bracket is read here.
        const std::size_t close = text.find(":]", i + 2);
        if (text.substr(i, 2) != "[:" || close == std::string_view::npos) return std::string(text);
        i = close + 1;
        continue;
      }
      depth = 1;
      // A "]" first in the class (after a "^") is one of its characters.
      if (i + 1 < n && text[i + 1] == '^') ++i;
      if (i + 1 < n && text[i + 1] == ']') ++i;
      continue;
    }
    if (c == ']' && depth > 0) --depth;
  }
  if (depth != 0) return std::string(text);
  out.append(text, done, std::string_view::npos);
  return out;
}

namespace {

// `ascii`: for the ASCII encoding (UTF-8 otherwise), the text as that
// encoding reads it (ascii_text), its escapes of classes written as
// brackets (ascii_escapes_as_brackets).
int compile_text(const std::string& text, OnigRegex* compiled, OnigErrorInfo* info, bool ascii = false) {
  std::optional<std::string> written;
  if (ascii) written = ascii_escapes_as_brackets(ascii_text(text).value_or(text));
  return engine_new(compiled, written ? *written : text, ascii, info);
}

// Compiles a pattern (as the engine reads it); the result code of onig_new.
// With `groups` at least 0 the groups after the first `groups` are left
// uncaptured where the pattern's form allows; when the engine reads the
// result otherwise than expected (another number of groups, or an error), it
// is given the pattern with all its groups. A text of the embedded
// grammars' patterns, whichever grammar holds it, takes the form the build
// worked out; the engine takes every such text as written (a test sees to
// it), so its form needs no check. `ascii`: for the ASCII encoding,
// by the same steps. `used`: set to the text compiled.
int compile_pattern(const std::string& source, bool as_written, int groups, OnigRegex* compiled,
                    OnigErrorInfo* info, bool ascii = false, std::string* used = nullptr) {
  std::string text;
  bool same = false;
  bool ours = false;  // a form of ours the build did not check
  if (as_written) text = source;
  else if (built_form(source, same, text)) {
    if (same) text = source;
  } else {
    text = engine_source(source);
    ours = text != source;
  }
  if (ours) {
    // The engine refuses some patterns as written that it takes in our form
    // (a look-behind of several lengths in a repeated group, split; in an
    // older engine any of several lengths in a group; a repeated group of
    // the openings that match nothing, whose anchors the group hides from the
    // repeat): such a pattern stays refused.
    OnigRegex written = nullptr;
    OnigErrorInfo ignored;
    if (compile_text(source, &written, &ignored, ascii) != ONIG_NORMAL) {
      if (used) *used = source;
      return compile_text(source, compiled, info, ascii);
    }
    onig_free(written);
  }
  if (!as_written && groups >= 0) {
    int captured = 0;
    const std::string fewer = engine_groups(text, groups, captured);
    if (!fewer.empty() && fewer.size() != text.size()) {
      OnigRegex trimmed = nullptr;
      OnigErrorInfo ignored;
      if (compile_text(fewer, &trimmed, &ignored, ascii) == ONIG_NORMAL) {
        if (onig_number_of_captures(trimmed) == captured && onig_number_of_names(trimmed) == 0) {
          *compiled = trimmed;
          if (used) *used = fewer;
          return ONIG_NORMAL;
        }
        onig_free(trimmed);
      }
    }
  }
  const int rc = compile_text(text, compiled, info, ascii);
  // A form the engine does not take is given up for the pattern as written.
  if (rc != ONIG_NORMAL && text != source) {
    if (used) *used = source;
    return compile_text(source, compiled, info, ascii);
  }
  if (used) *used = std::move(text);
  return rc;
}

// The groups and names of `text` compiled for the encoding, or -1 when it
// does not compile.
std::pair<int, int> compiled_groups(const std::string& text, bool ascii) {
  OnigRegex compiled = nullptr;
  OnigErrorInfo info;
  if (compile_text(text, &compiled, &info, ascii) != ONIG_NORMAL) return {-1, -1};
  const std::pair<int, int> groups{onig_number_of_captures(compiled), onig_number_of_names(compiled)};
  onig_free(compiled);
  return groups;
}

}  // namespace

namespace {

// Properties whose characters of ASCII are those of a POSIX bracket, which
// the ASCII encoding takes (it refuses \p{...}); `folded`: also under case
// folding, where UTF-8 leaves some properties unfolded (\p{upper} takes no
// "a" under (?i), [[:upper:]] does). Checked against the engine, each byte
// of ASCII in each form (textmate tests).
struct AsciiProperty {
  std::string_view name;     // as written, in lower case
  std::string_view bracket;  // the POSIX name
  bool folded;
};
constexpr AsciiProperty ASCII_PROPERTIES[] = {
    {"alnum", "alnum", true},  {"alpha", "alpha", true},   {"alphabetic", "alpha", true},
    {"blank", "blank", true},  {"cntrl", "cntrl", true},   {"digit", "digit", true},
    {"graph", "graph", true},  {"print", "print", true},   {"space", "space", true},
    {"word", "word", true},    {"xdigit", "xdigit", true}, {"l", "alpha", true},
    {"n", "digit", true},      {"nd", "digit", true},      {"upper", "upper", false},
    {"lower", "lower", false}, {"lu", "upper", false},     {"ll", "lower", false},
};

const AsciiProperty* ascii_property(std::string_view name) {
  for (const AsciiProperty& p : ASCII_PROPERTIES) {
    if (p.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(name[i])) == p.name[i];
    if (same) return &p;
  }
  return nullptr;
}

// Whether each "[:" of a text opens a POSIX bracket ("[:name:]" or
// "[:^name:]"). The engine reads a "[:" that opens none as its characters
// unless a ":]" follows it: the brackets written for properties must not
// give it one.
bool only_whole_brackets(std::string_view text) {
  for (std::size_t at = text.find("[:"); at != std::string_view::npos; at = text.find("[:", at + 2)) {
    std::size_t i = at + 2;
    if (i < text.size() && text[i] == '^') ++i;
    const std::size_t name = i;
    while (i < text.size() && std::islower(static_cast<unsigned char>(text[i]))) ++i;
    if (i == name || text.substr(i, 2) != ":]") return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> ascii_text(std::string_view text) {
  if (text.find("\\p{") == std::string_view::npos && text.find("\\P{") == std::string_view::npos) return std::nullopt;
  if (!only_whole_brackets(text)) return std::nullopt;
  std::string out;
  std::optional<bool> folds;
  std::size_t done = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (text[i] != '\\') continue;
    const char e = text[i + 1];
    if (e == 'Q') return std::nullopt;  // a quoted stretch is not read here
    if (e != 'p' && e != 'P') {
      ++i;
      continue;
    }
    // A property ending a range ("a-\p{L}") is not a class of its own.
    if (i + 2 >= n || text[i + 2] != '{' || (i > 0 && text[i - 1] == '-')) return std::nullopt;
    const std::size_t close = text.find('}', i + 3);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view name = text.substr(i + 3, close - i - 3);
    const bool caret = !name.empty() && name.front() == '^';
    if (caret) {
      if (e == 'P') return std::nullopt;
      name.remove_prefix(1);
    }
    const AsciiProperty* p = ascii_property(name);
    if (!p) return std::nullopt;
    if (!p->folded) {
      if (!folds) folds = may_set_option(text, 'i');
      if (*folds) return std::nullopt;
    }
    // A class of its own, so that it reads the same inside another class.
    out.append(text, done, i - done);
    out += (e == 'P' || caret) ? "[[:^" : "[[:";
    out += p->bracket;
    out += ":]]";
    done = close + 1;
    i = close;
  }
  if (done == 0) return std::nullopt;
  out.append(text, done, std::string_view::npos);
  return out;
}

bool ascii_pattern_text(std::string_view source) {
  // Properties pass when the ASCII encoding is given them written otherwise
  // (ascii_text); any other property refuses the pattern below.
  const std::optional<std::string> written = ascii_text(source);
  if (written) source = *written;
  // UTF-8's [[:punct:]] leaves out the symbols of ASCII ("$+<=>^`|~"), which
  // the ASCII encoding's takes.
  if (source.find(":punct:]") != std::string_view::npos || source.find(":^punct:]") != std::string_view::npos)
    return false;
  const std::size_t n = source.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    if (c >= 0x80) return false;
    if (c == '(' && source.substr(i, 3) == "(?y") return false;  // text segment mode
    if (c != '\\' || i + 1 >= n) continue;
    const char e = source[++i];
    switch (e) {
      case 'x': {
        // \xHH (at most two digits) names a byte; \x{...} a code point.
        if (i + 1 < n && source[i + 1] == '{') return false;
        std::size_t digits = 0;
        while (digits < 2 && i + 1 < n && vorn::hex_digit(source[i + 1]) >= 0) {
          ++i;
          ++digits;
        }
        if (digits == 2 && source[i - 1] >= '8') return false;
        break;
      }
      case 'u':
      case 'o':
      case 'p':
      case 'P':
      case 'c':
      case 'C':
      case 'M':
      case 'X':
      case 'R':
      case 'N':
      case 'y':
      case 'Y':
        return false;
      default:
        if (e >= '0' && e <= '9') {
          // A group's number reads the same. So does a number of two digits:
          // Oniguruma reads it as a group's where as many groups have opened
          // before it, and as an octal escape otherwise, which then names a
          // byte of ASCII. \0 and longer numbers are refused.
          std::size_t end = i + 1;
          while (end < n && source[end] >= '0' && source[end] <= '9') ++end;
          if (e == '0' || end - i > 2) return false;
        }
        break;
    }
  }
  return true;
}

bool ascii_form_fits(const std::string& source) {
  if (!ascii_pattern_text(source)) return false;
  init_oniguruma();
  const std::string form = engine_source(source);
  if (form != source && !ascii_pattern_text(form)) return false;
  for (const std::string* text : {&source, &form}) {
    const std::pair<int, int> utf8 = compiled_groups(*text, false);
    if (utf8.first < 0 || compiled_groups(*text, true) != utf8) return false;
  }
  return true;
}

std::optional<std::string> plain_text_of(std::string_view source) {
  // Outside a class these mean something else, or open a construct: "]" and
  // ")" stand alone only where the engine takes them so, which a text of
  // these few bytes is not worth the doubt of.
  constexpr std::string_view SPECIAL = "\\^$.|?*+()[]{";
  // A backslash before these gives the byte itself (before a letter or a
  // digit, or "<", ">", "`" and "'", which some syntaxes read as anchors,
  // it may mean another thing).
  constexpr std::string_view ESCAPED = "\\^$.|?*+()[]{}/-,;:=!@#%&~\"";
  if (source.empty() || source.size() > PLAIN_TEXT_MOST) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c < ' ' || c > '~') return std::nullopt;
    if (c == '\\') {
      if (i + 1 == source.size() || ESCAPED.find(source[i + 1]) == std::string_view::npos) return std::nullopt;
      text += source[++i];
    } else if (SPECIAL.find(c) != std::string_view::npos) {
      return std::nullopt;
    } else {
      text += c;
    }
  }
  return text;
}

Regex::Regex(std::string source, bool as_written, int groups)
    : source_(std::move(source)), as_written_(as_written), groups_(groups) {
  if (std::optional<std::string> plain = plain_text_of(source_)) plain_ = std::move(*plain);
  // (A pattern without a backslash before a "G", as most are, holds no \G.)
  if (source_.find("\\G") == std::string::npos) return;
  for_each_escape(source_, [&](std::size_t i) {
    if (source_[i] == 'G') uses_g_ = true;
  });
}

Regex::~Regex() {
  if (re_pattern_buffer* r = compiled_.load()) onig_free(r);
  if (re_pattern_buffer* r = compiled_ascii_.load()) onig_free(r);
  delete pcre_.load();
  if (const LeadBytes* l = start_lead_.load(); l && l != &lead_) delete l;
}

re_pattern_buffer* Regex::get() const {
  re_pattern_buffer* r = compiled_.load(std::memory_order_acquire);
  if (r || failed_.load(std::memory_order_acquire)) return r;
  init_oniguruma();
  OnigRegex compiled = nullptr;
  OnigErrorInfo info;
  const int rc = compile_pattern(source_, as_written_, groups_, &compiled, &info);
  if (rc != ONIG_NORMAL) {
    failed_.store(true, std::memory_order_release);
    return nullptr;
  }
  re_pattern_buffer* expected = nullptr;
  if (!compiled_.compare_exchange_strong(expected, compiled, std::memory_order_acq_rel)) {
    onig_free(compiled);  // another thread was first
    return expected;
  }
  return compiled;
}

bool Regex::ascii_form() const {
  signed char known = ascii_.load(std::memory_order_acquire);
  if (known < 0) {
    bool same = false;
    std::string form;
    bool ascii = false;
    known = built_form(source_, same, form, &ascii) && ascii ? 1 : 0;
    ascii_.store(known, std::memory_order_release);
  }
  return known == 1;
}

re_pattern_buffer* Regex::get_ascii() const {
  re_pattern_buffer* r = compiled_ascii_.load(std::memory_order_acquire);
  if (r) return r;
  init_oniguruma();
  OnigRegex compiled = nullptr;
  OnigErrorInfo info;
  std::string text;
  if (compile_pattern(source_, as_written_, groups_, &compiled, &info, true, &text) != ONIG_NORMAL) {
    // Not to be met (the build compiled it): the pattern keeps its UTF-8 form.
    if (const PcreForm* pcre = pcre_.load(std::memory_order_acquire)) pcre->retire();
    ascii_.store(0, std::memory_order_release);
    return get();
  }
  re_pattern_buffer* expected = nullptr;
  if (!compiled_ascii_.compare_exchange_strong(expected, compiled, std::memory_order_acq_rel)) {
    onig_free(compiled);  // another thread was first
    return expected;
  }
  // Its PCRE2 form is of the very text the engine compiled for ASCII, with
  // as many groups: made of it here when not made yet, and retired when made
  // of another (not to be met: a test sees to it).
  if (std::optional<std::string> written = ascii_text(text)) text = std::move(*written);
  const int captures = onig_number_of_captures(compiled);
  const PcreForm* pcre = pcre_.load(std::memory_order_acquire);
  if (!pcre) pcre = keep_pcre(PcreForm::make(text, captures));
  if (pcre->text() != text) pcre->retire();
  else pcre->expect_groups(captures);
  return compiled;
}

namespace {

// The text compile_pattern gives the ASCII encoding for a pattern of the
// embedded grammars, worked out without compiling it, and the groups it
// has when they are known (those left captured by engine_groups; -1
// otherwise); none for another pattern. The build found that the engine
// takes the pattern and its form; whether it takes a form with fewer groups,
// with as many as expected, is its compile's to say (the PCRE2 form is
// compiled only with as many groups: one the engine took otherwise would
// be retired when the ASCII form is compiled).
std::optional<std::string> ascii_engine_text(const std::string& source, bool as_written, int groups, int& captures) {
  captures = -1;
  std::string text;
  bool same = false;
  if (!built_form(source, same, text)) return std::nullopt;
  if (same || as_written) text = source;
  if (!as_written && groups >= 0) {
    int captured = 0;
    std::string fewer = engine_groups(text, groups, captured);
    if (!fewer.empty() && fewer.size() != text.size()) {
      text = std::move(fewer);
      captures = captured;
    }
  }
  if (std::optional<std::string> written = ascii_text(text)) text = std::move(*written);
  return text;
}

}  // namespace

const PcreForm* Regex::pcre_form() const {
  if (const PcreForm* made = pcre_.load(std::memory_order_acquire)) return made;
  if (!ascii_form()) return nullptr;
  int captures = -1;
  std::optional<std::string> text = ascii_engine_text(source_, as_written_, groups_, captures);
  if (!text) return nullptr;
  return keep_pcre(PcreForm::make(*text, captures));
}

bool Regex::wide_form(unsigned line_facts) const {
  signed char known = wide_.load(std::memory_order_relaxed);
  if (known < 0) {
    unsigned refused = 0;
    known = ascii_form() && reads_wide_lines(source_, &refused) ? static_cast<signed char>(1 + (refused << 1)) : 0;
    wide_.store(known, std::memory_order_relaxed);
  }
  return known > 0 && ((static_cast<unsigned>(known) >> 1) & line_facts) == 0;
}

const PcreForm* Regex::keep_pcre(std::unique_ptr<PcreForm> made) const {
  PcreForm* expected = nullptr;
  if (!pcre_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return expected;
  return made.release();
}

int Regex::groups() const {
  if (groups_ < 0) return -1;
  int captured = 0;
  const std::string fewer = engine_groups(source_, groups_, captured);
  return fewer.empty() || fewer.size() == source_.size() ? -1 : groups_;
}

std::string Regex::error() const {
  if (get()) return {};
  init_oniguruma();
  OnigRegex compiled = nullptr;
  OnigErrorInfo info;
  const int rc = compile_pattern(source_, as_written_, groups_, &compiled, &info);
  if (rc == ONIG_NORMAL) {
    onig_free(compiled);
    return {};
  }
  OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
  onig_error_code_to_str(buf, rc, &info);
  return reinterpret_cast<const char*>(buf);
}

const LeadBytes& Regex::lead() const {
  // A lock shared by every pattern rather than std::call_once, whose first
  // call wakes the waiters through a system call even when there are none:
  // one per pattern a document tries.
  if (!lead_ready_.load(std::memory_order_acquire)) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (!lead_ready_.load(std::memory_order_relaxed)) {
      // The build read the embedded grammars' patterns already.
      if (!built_lead(source_, lead_)) lead_ = lead_bytes(source_);
      lead_ready_.store(true, std::memory_order_release);
    }
  }
  return lead_;
}

const LeadBytes& Regex::start_lead() const {
  if (const LeadBytes* l = start_lead_.load(std::memory_order_acquire)) return *l;
  const LeadBytes& whole = lead();
  std::optional<LeadBytes> opening;
  // Only a lead that says nothing is replaced: one that holds a byte or a
  // text every match holds is kept as it is.
  if (whole.everywhere() && whole.key_count == 0 && whole.one_of_count == 0 && whole.literal.empty() &&
      whole.literals.empty() && whole.words.empty())
    opening = opening_lead(source_);
  const LeadBytes* mine = opening ? new LeadBytes(std::move(*opening)) : &lead_;
  const LeadBytes* expected = nullptr;
  if (!start_lead_.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
    if (mine != &lead_) delete mine;  // another thread was first
    return *expected;
  }
  return *mine;
}

std::optional<LeadBytes> opening_lead(std::string_view source) {
  for (const std::string_view opening : pattern_openings(source)) {
    // The openings of bundled patterns were read when the program was built.
    LeadBytes lead;
    if (!built_lead(opening, lead)) lead = lead_bytes(opening);
    if (!lead.everywhere()) return lead;
  }
  return std::nullopt;
}

bool Regex::matches_at(std::string_view text, std::size_t at, bool anchored, bool ascii_line) const {
  return groups_at(text, at, anchored, ascii_line).has_value();
}

std::optional<std::vector<std::pair<int, int>>> Regex::groups_at(std::string_view text, std::size_t at, bool anchored,
                                                                 bool ascii_line) const {
  re_pattern_buffer* re = get(ascii_line);
  if (!re || at > text.size()) return std::nullopt;
  // A match at `at` (one that backtracks without end is taken as not matching).
  return onig_answer(re, text, static_cast<int>(at), true, anchored, true);
}

std::string engine_groups(std::string_view source, int groups, int& captured) {
  captured = 0;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Where each plain group opens, and the highest group a back-reference
  // names; empty on a form read otherwise.
  std::vector<std::size_t> opens;
  int named = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '\\') {
      if (i + 1 >= source.size()) return {};
      const char d = source[i + 1];
      if (d == 'k' || d == 'g' || d == 'Q' || d == 'E') return {};
      if (d >= '1' && d <= '9') {
        // A back-reference, or an octal escape when no such group exists:
        // either way the groups up to it keep capturing.
        std::size_t j = i + 1;
        int n = 0;
        while (j < source.size() && source[j] >= '0' && source[j] <= '9' && n < 100000) n = n * 10 + (source[j++] - '0');
        named = std::max(named, n);
      }
      ++i;
    } else if (c == '[') {
      const std::size_t end = pattern_class_end(source, i);
      if (end == std::string_view::npos) return {};
      i = end - 1;
    } else if (c == '(') {
      if (i + 1 < source.size() && source[i + 1] == '*') return {};  // a callout
      if (i + 1 < source.size() && source[i + 1] == '?') {
        if (i + 2 >= source.size()) return {};
        const char k = source[i + 2];
        if (k == '#' || k == '(' || k == '\'' || k == 'P') return {};
        if (k == '<' && (i + 3 >= source.size() || (source[i + 3] != '=' && source[i + 3] != '!'))) return {};
        for (std::size_t j = i + 2; j < source.size() && (is_alpha(source[j]) || source[j] == '-'); ++j)
          if (source[j] == 'x') return {};
        continue;
      }
      opens.push_back(i);
    }
  }
  const int kept = std::max(groups, named);
  if (kept >= static_cast<int>(opens.size())) {
    captured = static_cast<int>(opens.size());
    return std::string(source);
  }
  captured = kept;
  std::string out;
  out.reserve(source.size() + 2 * (opens.size() - static_cast<std::size_t>(kept)));
  std::size_t done = 0;
  for (std::size_t k = static_cast<std::size_t>(kept); k < opens.size(); ++k) {
    out.append(source, done, opens[k] + 1 - done);
    out += "?:";
    done = opens[k] + 1;
  }
  out.append(source, done, std::string_view::npos);
  return out;
}

bool has_back_references(std::string_view source) {
  bool found = false;
  for_each_escape(source, [&](std::size_t i) {
    if (source[i] >= '1' && source[i] <= '9') found = true;
  });
  return found;
}

std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const int* starts, const int* ends, int groups) {
  std::string out;
  out.reserve(source.size() + 16);
  for (std::size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '\\' && i + 1 < source.size()) {
      char d = source[i + 1];
      if (d >= '1' && d <= '9') {
        int g = d - '0';
        if (g < groups && starts[g] >= 0 && ends[g] >= starts[g] &&
            static_cast<std::size_t>(ends[g]) <= line.size()) {
          for (char t : line.substr(static_cast<std::size_t>(starts[g]),
                                    static_cast<std::size_t>(ends[g] - starts[g]))) {
            auto u = static_cast<unsigned char>(t);
            if (u < 0x80 && !((t >= '0' && t <= '9') || (t >= 'a' && t <= 'z') || (t >= 'A' && t <= 'Z') || t == '_'))
              out += '\\';
            out += t;
          }
        }
        ++i;
        continue;
      }
      out += c;
      out += d;
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Compilation

namespace {

bool has_refs(std::string_view name) {
  for (std::size_t i = name.find('$'); i != std::string_view::npos && i + 1 < name.size(); i = name.find('$', i + 1))
    if ((name[i + 1] >= '0' && name[i + 1] <= '9') || name[i + 1] == '{') return true;
  return false;
}

// The highest group number a "$n" or "${n...}" reference in `name` names.
int highest_ref(std::string_view name) {
  int most = 0;
  for (std::size_t i = name.find('$'); i != std::string_view::npos && i + 1 < name.size(); i = name.find('$', i + 1)) {
    std::size_t j = i + 1;
    if (name[j] == '{') ++j;
    int n = 0;
    while (j < name.size() && name[j] >= '0' && name[j] <= '9' && n < 100000) n = n * 10 + (name[j++] - '0');
    most = std::max(most, n);
  }
  return most;
}

// The members of a rule's object the compiler reads (the first of a key held
// twice), found in one pass over its members.
struct RuleFields {
  json::Node repository, include, match, begin, end, whil, name, content_name, captures, begin_captures,
      end_captures, while_captures, apply_end_last, patterns;

  explicit RuleFields(const json::Node& v) {
    for (std::size_t m = 0; m < v.size(); ++m) {
      json::Node* field = slot(v.key(m));
      if (field && !*field) *field = v.value(m);
    }
  }

 private:
  json::Node* slot(std::string_view key) {
    switch (key.size()) {
      case 3: return key == "end" ? &end : nullptr;
      case 4: return key == "name" ? &name : nullptr;
      case 5:
        if (key == "match") return &match;
        if (key == "begin") return &begin;
        return key == "while" ? &whil : nullptr;
      case 7: return key == "include" ? &include : nullptr;
      case 8:
        if (key == "patterns") return &patterns;
        return key == "captures" ? &captures : nullptr;
      case 10: return key == "repository" ? &repository : nullptr;
      case 11:
        if (key == "contentName") return &content_name;
        return key == "endCaptures" ? &end_captures : nullptr;
      case 13:
        if (key == "beginCaptures") return &begin_captures;
        return key == "whileCaptures" ? &while_captures : nullptr;
      case 19: return key == "applyEndPatternLast" ? &apply_end_last : nullptr;
      default: return nullptr;
    }
  }
};

// The members of a capture's object the compiler reads (the first of a key
// held twice), found in one pass over its members.
struct CaptureFields {
  json::Node name, content_name, patterns, repository;

  explicit CaptureFields(const json::Node& v) {
    for (std::size_t m = 0; m < v.size(); ++m) {
      const std::string_view key = v.key(m);
      json::Node* field = key == "name"          ? &name
                          : key == "contentName" ? &content_name
                          : key == "patterns"    ? &patterns
                          : key == "repository"  ? &repository
                                                 : nullptr;
      if (field && !*field) *field = v.value(m);
    }
  }
};

// The highest group a rule's matches are read for: the numbers of its
// captures, the "$n" references of its names and of its captures' names, and
// the back-references of its end or while pattern (to its begin pattern's
// groups).
int groups_read(const RuleFields& v) {
  int most = std::max(highest_ref(v.name.as_string()), highest_ref(v.content_name.as_string()));
  for (const json::Node* caps : {&v.captures, &v.begin_captures, &v.end_captures, &v.while_captures}) {
    if (!caps->is_object()) continue;
    for (std::size_t m = 0; m < caps->size(); ++m) {
      const std::string_view number = caps->key(m);
      const json::Node value = caps->value(m);
      int n = 0;
      for (std::size_t i = 0; i < number.size() && i < 6; ++i)
        if (number[i] >= '0' && number[i] <= '9') n = n * 10 + (number[i] - '0');
      most = std::max(most, n);
      if (value.is_object()) {
        const CaptureFields c(value);
        most = std::max({most, highest_ref(c.name.as_string()), highest_ref(c.content_name.as_string())});
      }
    }
  }
  for (const json::Node* tail : {&v.end, &v.whil}) {
    const std::string_view text = tail->as_string();
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '\\') continue;
      std::size_t j = i + 1;
      int n = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && n < 100000) n = n * 10 + (text[j++] - '0');
      most = std::max(most, n);
      i = std::max(i + 1, j - 1);
    }
  }
  return most;
}

// A repository and those around it (a rule's own one inside those of the
// rules and the grammar it lies in).
struct Repos {
  json::Node repo;
  const Repos* outer;  // null for the outermost
};

struct Ctx {
  json::Node doc;                 // grammar document of the rule
  const Repos* repos = nullptr;   // repository chain, innermost first (null: none)
};

// The rules compiled later take their turn under one lock for every grammar.
// Whoever holds it takes no other lock (a scan list's is taken before it, never
// after), so a list of one grammar that needs another's rules cannot wait on a
// thread that waits on it.
std::recursive_mutex& lazy_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace

class GrammarCompiler {
 public:
  // A compiler of the grammar in `doc`, whose bytes are `owned` (a grammar
  // given as JSON text) or outlive the grammar (an embedded one).
  GrammarCompiler(const Registry& registry, Grammar& out, std::string owned, const json::Compact& doc)
      : registry_(registry), g_(out), owned_(std::move(owned)), form_(doc) {
    if (!owned_.empty()) {
      auto read = json::Compact::read(owned_);
      form_ = read.ok() ? read.value() : json::Compact();
    }
    doc_ = form_.root();
  }

  Result<Unit, std::string> run() {
    const json::Node doc = doc_;
    if (!doc.is_object()) return err(std::string("grammar is not an object"));
    // Each object gives a rule, its captures at most two (begin and end
    // captures both taken from "captures"), an include of another grammar
    // one more; each string at most one pattern.
    g_.rules_.reserve(4 * form_.objects() + 16);
    g_.regexes_.reserve(form_.strings() + 16);
    g_.scope_name_ = std::string(doc.string_at("scopeName"));
    g_.registry_ = &registry_;
    base_doc_ = doc;
    g_.root_ = root_of(doc);
    if (const json::Node inj = doc.find("injections"); inj.is_object()) {
      for (std::size_t m = 0; m < inj.size(); ++m) {
        auto sel = Selector::parse(inj.key(m));
        if (!sel.ok()) continue;
        int id = compile(inj.value(m), Ctx{doc, top_repos()});
        if (id < 0) continue;
        g_.injections_.push_back(Injection{std::move(sel.value()), id});
      }
    }
    return Unit{};
  }

  // The rule of a top-level repository entry (compiled now if it was not
  // yet), or -1. Called under lazy_mutex.
  int repository_rule(std::string_view key) {
    const json::Node repo = doc_.find("repository");
    const json::Node entry = entry_of(repo, key);
    if (!entry) return -1;
    return compile(entry, Ctx{doc_, top_repos()});
  }

  // Compiles the patterns of a rule whose patterns were left for later.
  // Called under lazy_mutex.
  void fill(int id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    Pending later = std::move(it->second);
    pending_.erase(it);
    std::vector<int> p = patterns(later.list, later.ctx);
    rule(id).patterns = std::move(p);
  }

  // Compiles what a rule needs once it matches, left for then. Called
  // under lazy_mutex.
  void fill_matched(int id) {
    auto it = pending_matched_.find(id);
    if (it == pending_matched_.end()) return;
    PendingMatched later = std::move(it->second);
    pending_matched_.erase(it);
    std::vector<int> c = captures(later.begin, later.ctx);
    std::vector<int> e = captures(later.end, later.ctx);
    Rule& r = rule(id);
    r.captures = std::move(c);
    r.end_captures = std::move(e);
    if (later.end_groups >= 0) r.end_regex = regex(later.end_text, later.end_groups);
  }

  // Every top-level repository entry compiled (for compile_all).
  void compile_repository() {
    if (const json::Node repo = doc_.find("repository"); repo.is_object())
      for (std::size_t m = 0; m < repo.size(); ++m) compile(repo.value(m), Ctx{doc_, top_repos()});
  }

 private:
  struct Pending {
    json::Node list;
    Ctx ctx;
  };
  struct PendingMatched {
    json::Node begin, end;  // captures of the match or begin pattern, of the end or while pattern
    std::string_view end_text;  // the end or while pattern
    int end_groups;             // the groups it is read for; -1: no pattern to make
    Ctx ctx;
  };

  int new_rule(RuleKind kind) {
    // Never past the room reserved at load: a rule table that moved would
    // pull it from under other threads (the count there is an upper bound).
    if (g_.rules_.size() == g_.rules_.capacity()) return -1;
    const std::size_t in_block = g_.rules_.size() % Grammar::RULE_BLOCK;
    if (in_block == 0) g_.rule_blocks_.push_back(std::make_unique<Rule[]>(Grammar::RULE_BLOCK));
    g_.rules_.push_back(&g_.rule_blocks_.back()[in_block]);
    g_.rules_.back()->kind = kind;
    g_.rule_count_.store(g_.rules_.size(), std::memory_order_release);
    return static_cast<int>(g_.rules_.size() - 1);
  }

  // The patterns of `list` in `ctx`, as a rule's: compiled when first asked for.
  void patterns_later(int id, const json::Node& list, const Ctx& ctx) {
    if (!list.is_array() || list.size() == 0) return;
    rule(id).patterns_ready.store(false, std::memory_order_relaxed);
    pending_.emplace(id, Pending{list, ctx});
  }

  // The captures `begin` and `end` in `ctx`, and the end or while pattern
  // `end_text` read for `end_groups` groups (none made when that is -1), as
  // a rule's: compiled once it first matches.
  void when_matched(int id, const json::Node& begin, const json::Node& end, std::string_view end_text, int end_groups,
                    const Ctx& ctx) {
    if (!has_captures(begin) && !has_captures(end) && end_groups < 0) return;
    rule(id).match_ready.store(false, std::memory_order_relaxed);
    pending_matched_.emplace(id, PendingMatched{begin, end, end_text, end_groups, ctx});
  }
  static bool has_captures(const json::Node& caps) { return caps.is_object() && caps.size() > 0; }
  Rule& rule(int id) { return *g_.rules_[static_cast<std::size_t>(id)]; }

  // The chain of `repo` inside `outer`, kept as long as the compiler.
  const Repos* within(const json::Node& repo, const Repos* outer) {
    repos_.push_back(Repos{repo, outer});
    return &repos_.back();
  }
  // The chain of the grammar's top-level repository (the document's rules
  // are all of doc_, which base_doc_ is).
  const Repos* top_repos() {
    if (!top_) top_ = within(doc_.find("repository"), nullptr);
    return top_;
  }

  // The member `key` of repository `repo` (the first, when several have
  // it), or a missing node. A grammar keeps hundreds of entries in its
  // top-level repository, which its "#name" includes look up one by one:
  // a repository that large is read once into a table sorted by key.
  json::Node entry_of(const json::Node& repo, std::string_view key) {
    if (repo.size() < MIN_INDEXED || key.empty()) return repo.find(key);
    auto [it, made] = indexes_.try_emplace(repo.place());
    std::vector<Entry>& index = it->second;
    if (made) {
      index.reserve(repo.size());
      // A member whose key does not read (a damaged document) reads as
      // empty, which no key looked up here is.
      for (std::size_t m = 0; m < repo.size(); ++m)
        if (const std::string_view k = repo.key(m); !k.empty()) index.push_back(Entry{k, static_cast<std::uint32_t>(m)});
      std::sort(index.begin(), index.end(),
                [](const Entry& a, const Entry& b) { return a.key < b.key || (a.key == b.key && a.member < b.member); });
    }
    auto at = std::lower_bound(index.begin(), index.end(), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    if (at == index.end() || at->key != key) return json::Node();
    return repo.value(at->member);
  }

  // The pattern `source` of a rule whose matches are read for their first
  // `groups` groups. One pattern serves every rule that reads as many of the
  // groups of the same text. (Whether the engine's form of the text leaves
  // groups uncaptured at all is not asked here: telling costs a reading of
  // the text, more than the rare pattern kept twice over costs.)
  int regex(std::string_view source, int groups) {
    // A text of the document is known by where it lies: the writers of the
    // compact form keep one record for equal texts.
    const std::uint64_t place = place_of(source);
    const std::uint64_t key = (place << 32) | static_cast<std::uint32_t>(groups + 1);
    std::string text_key;
    if (place) {
      if (const PlacedId* found = placed_ids_.find(placed_hash(key), [&](const PlacedId& p) { return p.key == key; }))
        return found->id;
    } else {
      text_key.assign(source);
      text_key += '\0';
      text_key += std::to_string(groups);
      if (auto it = text_ids_.find(text_key); it != text_ids_.end()) return it->second;
    }
    if (g_.regexes_.size() == g_.regexes_.capacity()) return -1;  // as for rules
    g_.regexes_.push_back(std::make_unique<Regex>(std::string(source), false, groups));
    const int id = static_cast<int>(g_.regexes_.size() - 1);
    if (place) placed_ids_.add(placed_hash(key), PlacedId{key, id});
    else text_ids_.emplace(std::move(text_key), id);
    return id;
  }

  // Where `text` lies in the document (never 0, where its header lies), or 0
  // for a text that lies elsewhere.
  std::uint64_t place_of(std::string_view text) const {
    const std::string_view bytes = form_.bytes();
    const auto at = reinterpret_cast<std::uintptr_t>(text.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    if (bytes.empty() || at <= begin || at - begin > bytes.size() || text.size() > bytes.size() - (at - begin))
      return 0;
    return at - begin;
  }

  // The root rule of a grammar document: its top-level patterns.
  int root_of(const json::Node& doc) {
    if (const int* known = memo(doc.place())) return *known;
    int id = new_rule(RuleKind::IncludeOnly);
    if (id < 0) return -1;
    remember(doc.place(), id);
    std::vector<int> pats = patterns(doc.find("patterns"), Ctx{doc, top_repos()});
    rule(id).patterns = std::move(pats);
    return id;
  }

  std::vector<int> patterns(const json::Node& list, const Ctx& ctx) {
    std::vector<int> out;
    if (!list.is_array()) return out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      int id = compile(list.item(i), ctx);
      if (id >= 0) out.push_back(id);
    }
    return out;
  }

  std::vector<int> captures(const json::Node& caps, const Ctx& ctx) {
    std::vector<int> out;
    if (!caps.is_object()) return out;
    for (std::size_t m = 0; m < caps.size(); ++m) {
      const std::string_view key = caps.key(m);
      const json::Node value = caps.value(m);
      if (key.empty() || key.size() > 3 || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      std::size_t index = 0;
      for (char c : key) index = index * 10 + static_cast<std::size_t>(c - '0');
      if (!value.is_object()) continue;
      const CaptureFields fields(value);
      const std::string_view name = fields.name.as_string();
      const std::string_view content = fields.content_name.as_string();
      const json::Node& pats = fields.patterns;
      if (name.empty() && content.empty() && !pats) continue;
      int id = new_rule(RuleKind::Capture);
      if (id < 0) continue;
      {
        Rule& r = rule(id);
        r.name = std::string(name);
        r.content_name = std::string(content);
        r.name_has_refs = has_refs(r.name);
        r.content_has_refs = has_refs(r.content_name);
      }
      if (pats) {
        Ctx inner = ctx;
        if (fields.repository) inner.repos = within(fields.repository, ctx.repos);
        patterns_later(id, pats, inner);
      }
      if (out.size() <= index) out.resize(index + 1, -1);
      out[index] = id;
    }
    return out;
  }

  int resolve_include(std::string_view ref, const Ctx& ctx) {
    if (ref == "$self") return root_of(ctx.doc);
    if (ref == "$base") return root_of(base_doc_);
    if (!ref.empty() && ref[0] == '#') {
      std::string_view key = ref.substr(1);
      for (const Repos* r = ctx.repos; r; r = r->outer) {
        if (const json::Node entry = entry_of(r->repo, key)) {
          // Found in the innermost repository, the entry sees what the rule
          // does; found further out, what that repository's holder sees.
          return compile(entry, Ctx{ctx.doc, r});
        }
      }
      return -1;
    }
    std::string_view scope = ref, key;
    if (std::size_t hash = ref.find('#'); hash != std::string_view::npos) {
      scope = ref.substr(0, hash);
      key = ref.substr(hash + 1);
    }
    if (scope != g_.scope_name_) {
      // Another grammar: compiled on its own, linked when first scanned.
      int id = new_rule(RuleKind::IncludeOnly);
      if (id >= 0) rule(id).external = std::string(ref);
      return id;
    }
    const json::Node doc = base_doc_;
    if (key.empty()) return root_of(doc);
    const json::Node repo = doc.find("repository");
    const json::Node entry = entry_of(repo, key);
    if (!entry) return -1;
    return compile(entry, Ctx{doc, top_repos()});
  }

  int compile(const json::Node& v, const Ctx& ctx) {
    if (!v.is_object()) return -1;
    if (const int* known = memo(v.place())) return *known;
    if (++depth_ > 2000) {
      --depth_;
      return -1;
    }
    int id = compile_new(v, ctx);
    --depth_;
    return id;
  }

  int compile_new(const json::Node& v, const Ctx& parent) {
    const RuleFields f(v);
    // The rule's own repository, if it has one, is looked in first.
    const Ctx ctx{parent.doc, f.repository ? within(f.repository, parent.repos) : parent.repos};

    if (f.include.is_string() && !f.match && !f.begin) {
      int id = new_rule(RuleKind::IncludeOnly);
      if (id < 0) return -1;
      remember(v.place(), id);
      int target = resolve_include(f.include.as_string(), ctx);
      if (target >= 0) rule(id).patterns.push_back(target);
      return id;
    }

    RuleKind kind = RuleKind::IncludeOnly;
    if (f.match.is_string()) kind = RuleKind::Match;
    else if (f.begin.is_string() && f.whil.is_string()) kind = RuleKind::BeginWhile;
    else if (f.begin.is_string()) kind = RuleKind::BeginEnd;

    int id = new_rule(kind);
    if (id < 0) return -1;
    remember(v.place(), id);
    {
      Rule& r = rule(id);
      r.name = std::string(f.name.as_string());
      r.name_has_refs = has_refs(r.name);
      if (kind == RuleKind::BeginEnd || kind == RuleKind::BeginWhile) {
        r.content_name = std::string(f.content_name.as_string());
        r.content_has_refs = has_refs(r.content_name);
      }
      if (kind == RuleKind::IncludeOnly) r.name.clear();
    }
    const json::Node& caps = f.captures;
    switch (kind) {
      case RuleKind::Match: {
        int rx = regex(f.match.as_string(), groups_read(f));
        rule(id).regex = rx;
        when_matched(id, caps, json::Node(), {}, -1, ctx);
        break;
      }
      case RuleKind::BeginEnd:
      case RuleKind::BeginWhile: {
        const int read = groups_read(f);
        int rx = regex(f.begin.as_string(), read);
        const json::Node& tail = kind == RuleKind::BeginEnd ? f.end : f.whil;
        // (A rule without one ends at U+FFFF, which texts do not hold.)
        const std::string_view tail_text = tail.is_string() ? tail.as_string() : std::string_view("\\uFFFF");
        std::string tail_source(tail_text);
        bool back = has_back_references(tail_source);
        const json::Node& bc = f.begin_captures;
        const json::Node& ec = kind == RuleKind::BeginEnd ? f.end_captures : f.while_captures;
        when_matched(id, bc ? bc : caps, ec ? ec : caps, tail_text, back ? -1 : read, ctx);
        Rule& r = rule(id);
        r.regex = rx;
        r.end_source = std::move(tail_source);
        r.end_has_back_refs = back;
        if (const json::Node& last = f.apply_end_last)
          r.apply_end_last = (last.is_bool() && last.as_bool()) || (last.is_number() && last.as_number() != 0);
        // What the region holds is compiled once a document enters it.
        patterns_later(id, f.patterns, ctx);
        break;
      }
      default: {
        std::vector<int> p = patterns(f.patterns, ctx);
        rule(id).patterns = std::move(p);
        break;
      }
    }
    return id;
  }

  const Registry& registry_;
  Grammar& g_;
  // The compact form of a grammar given as JSON text (empty otherwise), and
  // the document read from it.
  const std::string owned_;
  json::Compact form_;
  json::Node doc_;
  json::Node base_doc_;
  std::unordered_map<int, Pending> pending_;
  std::unordered_map<int, PendingMatched> pending_matched_;
  // The rules made, by the place of the rule's object in the document.
  struct Made {
    std::uint32_t place = 0;  // 0: an empty slot (no object lies at 0)
    int id = -1;
  };
  struct MadeTraits {
    static bool empty(const Made& m) { return m.place == 0; }
    static std::uint32_t hash(const Made& m) { return m.place; }
  };
  FlatTable<Made, MadeTraits> memo_;
  const int* memo(std::uint32_t place) const {
    const Made* made = memo_.find(place, [&](const Made& m) { return m.place == place; });
    return made ? &made->id : nullptr;
  }
  void remember(std::uint32_t place, int id) { memo_.add(place, Made{place, id}); }
  // Patterns of texts that lie elsewhere, by the text, a 0 byte and the
  // groups read.
  std::unordered_map<std::string, int> text_ids_;
  // Patterns of texts of the document, by the text's place and the groups
  // read plus one (0: all).
  struct PlacedId {
    std::uint64_t key = 0;  // 0: an empty slot (no text lies at 0)
    int id = -1;
  };
  struct PlacedIdTraits {
    static bool empty(const PlacedId& p) { return p.key == 0; }
    static std::uint32_t hash(const PlacedId& p) { return placed_hash(p.key); }
  };
  static std::uint32_t placed_hash(std::uint64_t key) {
    return static_cast<std::uint32_t>(key >> 32) * 31u + static_cast<std::uint32_t>(key);
  }
  FlatTable<PlacedId, PlacedIdTraits> placed_ids_;
  // Repositories of MIN_INDEXED members or more, by their place: their
  // members' keys, sorted (a key held twice in the order of its members).
  struct Entry {
    std::string_view key;
    std::uint32_t member;
  };
  static constexpr std::size_t MIN_INDEXED = 16;
  std::unordered_map<std::uint32_t, std::vector<Entry>> indexes_;
  // The repository chains of the contexts made (a deque: they never move).
  std::deque<Repos> repos_;
  const Repos* top_ = nullptr;
  int depth_ = 0;
};

// ---------------------------------------------------------------------------
// Grammar

Grammar::~Grammar() {
  for (Rule* r : rules_) delete r->scan.load();
}

int Grammar::repository_rule(std::string_view key) const {
  if (!compiler_) return -1;
  std::lock_guard lock(lazy_mutex());
  return compiler_->repository_rule(key);
}

const std::vector<int>& Grammar::patterns(int rule_id) const {
  const Rule& r = rule(rule_id);
  if (!r.patterns_ready.load(std::memory_order_acquire)) {
    std::lock_guard lock(lazy_mutex());
    if (!r.patterns_ready.load(std::memory_order_relaxed)) {
      compiler_->fill(rule_id);
      r.patterns_ready.store(true, std::memory_order_release);
    }
  }
  return r.patterns;
}

void Grammar::compile_matched(const Rule& r, int rule_id) const {
  std::lock_guard lock(lazy_mutex());
  if (!r.match_ready.load(std::memory_order_relaxed)) {
    compiler_->fill_matched(rule_id);
    r.match_ready.store(true, std::memory_order_release);
  }
}

void Grammar::compile_all() const {
  if (!compiler_) return;
  std::lock_guard lock(lazy_mutex());
  compiler_->compile_repository();
  for (std::size_t id = 0; id < rule_count(); ++id) {
    patterns(static_cast<int>(id));
    matched(static_cast<int>(id));
  }
}

namespace {

// The grammar and rule an include of another grammar names, or {nullptr, -1}.
std::pair<const Grammar*, int> resolve_external(const Registry* registry, std::string_view ref) {
  if (!registry) return {nullptr, -1};
  std::string_view scope = ref, key;
  if (std::size_t hash = ref.find('#'); hash != std::string_view::npos) {
    scope = ref.substr(0, hash);
    key = ref.substr(hash + 1);
  }
  const GrammarInfo* info = registry->find_by_scope(scope);
  if (!info) return {nullptr, -1};
  auto g = registry->grammar(*info);
  if (!g.ok()) return {nullptr, -1};
  int id = key.empty() ? g.value()->root_rule() : g.value()->repository_rule(key);
  return {id >= 0 ? g.value() : nullptr, id};
}

}  // namespace

const std::vector<ScanEntry>& Grammar::scan_list(int rule_id) const {
  const Rule& r = rule(rule_id);
  if (const auto* list = r.scan.load(std::memory_order_acquire)) return *list;
  std::lock_guard lock(scan_mutex_);
  if (const auto* list = r.scan.load(std::memory_order_acquire)) return *list;

  auto* list = new std::vector<ScanEntry>();
  const int end = r.kind == RuleKind::BeginEnd ? matched(rule_id).end_regex : -1;
  ScanEntry end_entry{this, END_RULE, end >= 0 ? &regex(end) : nullptr};
  if (r.kind == RuleKind::BeginEnd && !r.apply_end_last) list->push_back(end_entry);
  const std::vector<int>& own = patterns(rule_id);
  // Flatten include-only rules with an explicit work list; each is entered once.
  struct Item {
    const Grammar* grammar;
    const std::vector<int>* patterns;
    std::size_t index;
  };
  // The include-only rules entered, by grammar and rule (slots inline: a
  // list enters hundreds in a large grammar).
  struct Seen {
    const Grammar* grammar = nullptr;  // null: an empty slot
    int rule = 0;
  };
  struct SeenTraits {
    static bool empty(const Seen& s) { return s.grammar == nullptr; }
    static std::uint32_t hash(const Seen& s) { return seen_hash(s.grammar, s.rule); }
    static std::uint32_t seen_hash(const Grammar* g, int id) {
      const auto at = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(g));
      return static_cast<std::uint32_t>(at ^ (at >> 32)) * 31u + static_cast<std::uint32_t>(id);
    }
  };
  FlatTable<Seen, SeenTraits> seen;
  // Whether the rule is entered for the first time (then it is now).
  auto first_entry = [&seen](const Grammar* g, int id) {
    const std::uint32_t h = SeenTraits::seen_hash(g, id);
    if (seen.find(h, [&](const Seen& s) { return s.grammar == g && s.rule == id; })) return false;
    seen.add(h, Seen{g, id});
    return true;
  };
  std::vector<Item> work;
  work.push_back(Item{this, &own, 0});
  while (!work.empty()) {
    Item& item = work.back();
    if (item.index >= item.patterns->size()) {
      work.pop_back();
      continue;
    }
    const Grammar* g = item.grammar;
    int id = (*item.patterns)[item.index++];
    const Rule* p = &g->rule(id);
    if (!p->external.empty()) {
      auto [g2, id2] = resolve_external(g->registry_, p->external);
      if (!g2) continue;
      g = g2;
      id = id2;
      p = &g->rule(id);
    }
    if (p->kind == RuleKind::IncludeOnly || p->kind == RuleKind::Capture) {
      if (first_entry(g, id) && work.size() < 4096) work.push_back(Item{g, &g->patterns(id), 0});
      continue;
    }
    if (p->regex < 0) continue;
    list->push_back(ScanEntry{g, id, &g->regex(p->regex)});
  }
  if (r.kind == RuleKind::BeginEnd && r.apply_end_last) list->push_back(end_entry);
  r.scan.store(list, std::memory_order_release);
  return *list;
}

// ---------------------------------------------------------------------------
// Registry

struct Registry::Slot {
  vorn::OnceFlag once;
  std::unique_ptr<Grammar> grammar;
  std::string error;
};

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

constexpr std::string_view PLAIN_TEXT_JSON = R"({"scopeName":"text.plain","patterns":[]})";

}  // namespace

Registry::Registry(std::vector<GrammarInfo> grammars) : infos_(std::move(grammars)) {
  GrammarInfo plain;
  plain.name = "plaintext";
  plain.scope = "text.plain";
  plain.display = "Plain Text";
  plain.aliases = {"text", "plain", "txt"};
  plain.extensions = {"txt", "text"};
  plain.payload = PLAIN_TEXT_JSON;
  infos_.push_back(std::move(plain));
  for (std::size_t i = 0; i < infos_.size(); ++i) slots_.push_back(std::make_unique<Slot>());
}

Registry::~Registry() = default;

const Registry& Registry::builtin() {
  // Never destroyed: freeing every compiled grammar and pattern as the
  // process exits would cost a short run some millions of instructions.
  static const Registry& registry = *new Registry([] {
    std::vector<GrammarInfo> infos;
    for (const BundleGrammar& g : embedded_bundle().grammars)
      infos.push_back(GrammarInfo{g.name, g.scope, g.display, g.aliases, g.extensions, g.payload, true});
    return infos;
  }());
  return registry;
}

const GrammarInfo* Registry::find_by_token(std::string_view token) const {
  if (token.empty()) return nullptr;
  for (const GrammarInfo& g : infos_)
    if (iequals(g.name, token)) return &g;
  for (const GrammarInfo& g : infos_)
    for (const std::string& a : g.aliases)
      if (iequals(a, token)) return &g;
  for (const GrammarInfo& g : infos_)
    if (iequals(g.display, token)) return &g;
  return find_by_extension(token);
}

const GrammarInfo* Registry::find_by_extension(std::string_view extension) const {
  if (extension.empty()) return nullptr;
  for (const GrammarInfo& g : infos_)
    for (const std::string& e : g.extensions)
      if (e == extension) return &g;
  for (const GrammarInfo& g : infos_)
    for (const std::string& e : g.extensions)
      if (iequals(e, extension)) return &g;
  return nullptr;
}

const GrammarInfo* Registry::find_by_scope(std::string_view scope) const {
  for (const GrammarInfo& g : infos_)
    if (g.scope == scope) return &g;
  return nullptr;
}

namespace {

std::atomic<void (*)()> before_grammar_compile{nullptr};

}  // namespace

void set_before_grammar_compile(void (*hook)()) { before_grammar_compile.store(hook, std::memory_order_release); }

Result<std::unique_ptr<Grammar>, std::string> Registry::compile_form(std::string owned,
                                                                    const json::Compact& form) const {
  if (void (*hook)() = before_grammar_compile.load(std::memory_order_acquire)) hook();
  auto g = std::make_unique<Grammar>();
  g->compiler_ = std::make_unique<GrammarCompiler>(*this, *g, std::move(owned), form);
  auto r = g->compiler_->run();
  if (!r.ok()) return err(std::move(r.error()));
  return g;
}

Result<std::unique_ptr<Grammar>, std::string> Registry::compile(std::string_view text) const {
  auto doc = json::parse(text);
  if (!doc.ok()) return err("grammar: " + doc.error());
  std::string form = json::encode(doc.value());
  if (form.empty()) return err(std::string("grammar: too large"));
  return compile_form(std::move(form), json::Compact());
}

Result<std::unique_ptr<Grammar>, std::string> Registry::compile(const GrammarInfo& info) const {
  if (!info.compact) return compile(info.payload);
  auto form = json::Compact::read(info.payload);
  if (!form.ok()) return err("grammar: " + form.error());
  return compile_form(std::string(), form.value());
}

Result<const Grammar*, std::string> Registry::grammar(const GrammarInfo& info) const {
  std::size_t index = static_cast<std::size_t>(&info - infos_.data());
  if (index >= infos_.size()) return err(std::string("grammar not in this registry"));
  Slot& slot = *slots_[index];
  vorn::call_once(slot.once, [&] {
    auto g = compile(info);
    if (g.ok()) slot.grammar = std::move(g.value());
    else slot.error = std::move(g.error());
  });
  if (!slot.grammar) return err(slot.error);
  return static_cast<const Grammar*>(slot.grammar.get());
}

}  // namespace vorn::textmate
