#include "vorn/regex.h"
#include "vorn/interrupt.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

#include <fmt/format.h>

namespace vorn {

namespace {

// Backtracking budget of one search. Large enough that ordinary patterns on
// large texts never reach it, small enough that a catastrophic pattern gives up
// within a fraction of a second.
constexpr std::uint32_t MATCH_LIMIT = 10'000'000;

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return fmt::format("regular expression error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// Per-thread match context with its own JIT stack (a JIT stack must not be used
// by two threads at once).
struct ThreadMatchContext {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;

  ThreadMatchContext() {
    context = pcre2_match_context_create(nullptr);
    if (context == nullptr) return;
    pcre2_set_match_limit(context, MATCH_LIMIT);
    stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    if (stack != nullptr) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~ThreadMatchContext() {
    if (stack != nullptr) pcre2_jit_stack_free(stack);
    if (context != nullptr) pcre2_match_context_free(context);
  }
  ThreadMatchContext(const ThreadMatchContext&) = delete;
  ThreadMatchContext& operator=(const ThreadMatchContext&) = delete;
};

pcre2_match_context* thread_match_context() {
  thread_local ThreadMatchContext resources;
  return resources.context;
}

pcre2_compile_context* shared_compile_context() {
  static pcre2_compile_context* const context = [] {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    if (c != nullptr) {
      pcre2_set_newline(c, PCRE2_NEWLINE_LF);
      pcre2_set_bsr(c, PCRE2_BSR_UNICODE);
    }
    return c;
  }();
  return context;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Rewrites the few constructs that Python's syntax reads differently from
// PCRE2's: "\Z" (end of text only, PCRE2's "\z"), "\uXXXX" and "\UXXXXXXXX"
// (code points, PCRE2's "\x{...}") and "{,n}" (PCRE2 before 10.43 reads it
// literally). Everything else passes through unchanged.
std::string python_syntax(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  bool in_class = false;
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char d = p[i + 1];
      if (d == 'Z' && !in_class) {
        out += "\\z";
        i += 2;
        continue;
      }
      if (d == 'u' || d == 'U') {
        const std::size_t digits = d == 'u' ? 4 : 8;
        bool hex = i + 2 + digits <= p.size();
        for (std::size_t k = 0; hex && k < digits; ++k) hex = is_hex(p[i + 2 + k]);
        if (hex) {
          out += "\\x{";
          out.append(p.substr(i + 2, digits));
          out += '}';
          i += 2 + digits;
          continue;
        }
      }
      out += c;
      out += d;
      i += 2;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      ++i;
      if (i < p.size() && p[i] == '^') out += p[i++];
      if (i < p.size() && p[i] == ']') out += p[i++];  // a "]" first is literal
      continue;
    }
    if (c == '{' && i + 1 < p.size() && p[i + 1] == ',') {
      std::size_t j = i + 2;
      while (j < p.size() && is_digit(p[j])) ++j;
      if (j < p.size() && p[j] == '}') {
        out += "{0,";
        i += 2;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// The characters one attempt of a counted repeat may walk past before it
// gives up: PCRE2's backtracking limit counts none of them (the repeat of
// `a{1,30000}b` is one step however far it runs), so a search over a long
// subject may make that walk at every character. The walks of one subject's
// searches together are kept within this budget.
constexpr std::uint64_t REPEAT_WORK_LIMIT = 400'000'000;
// The walk of one stretch of starts, between two looks at Ctrl+C.
constexpr std::uint64_t REPEAT_STRETCH_WORK = 8'000'000;
// Reaches below this are left to the backtracking limit alone.
constexpr std::uint64_t REPEAT_REACH_CHECKED = 256;

char swap_case(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  return c;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// The largest product of nested counted repeats ("{n}", "{n,}" taken at n,
// "{n,m}" at m) of a pattern in PCRE2's syntax: how far one attempt may walk
// through counted repeats. Escapes, classes, quoted text and comments hold
// no repeat.
std::uint64_t repeat_reach(std::string_view p) {
  struct Frame {
    std::uint64_t most = 1;
  };
  std::vector<Frame> frames(1);
  std::uint64_t last = 1;  // the reach of the item a quantifier would repeat
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') {
        const std::size_t end = p.find("\\E", i + 2);
        i = end == std::string_view::npos ? p.size() : end + 2;
      } else {
        i += 2;
        if (i <= p.size() && i >= 2 && (p[i - 1] == 'x' || p[i - 1] == 'o' || p[i - 1] == 'p' || p[i - 1] == 'P' ||
                                        p[i - 1] == 'g' || p[i - 1] == 'k' || p[i - 1] == 'N') &&
            i < p.size() && p[i] == '{') {
          const std::size_t end = p.find('}', i);
          i = end == std::string_view::npos ? p.size() : end + 1;
        }
      }
      last = 1;
      continue;
    }
    if (c == '[') {
      i = regex_class_end(p, i);
      last = 1;
      continue;
    }
    if (c == '(') {
      if (p.substr(i, 3) == "(?#") {
        const std::size_t end = p.find(')', i);
        i = end == std::string_view::npos ? p.size() : end + 1;
        continue;
      }
      frames.emplace_back();
      ++i;
      continue;
    }
    if (c == ')') {
      last = frames.back().most;
      if (frames.size() > 1) frames.pop_back();
      frames.back().most = std::max(frames.back().most, last);
      ++i;
      continue;
    }
    if (c == '{' && i + 1 < p.size() && is_digit(p[i + 1])) {
      std::size_t j = i + 1;
      std::uint64_t low = 0, high = 0;
      while (j < p.size() && is_digit(p[j])) low = std::min<std::uint64_t>(low * 10 + (p[j++] - '0'), 1u << 30);
      high = low;
      if (j < p.size() && p[j] == ',') {
        ++j;
        if (j < p.size() && is_digit(p[j])) {
          high = 0;
          while (j < p.size() && is_digit(p[j])) high = std::min<std::uint64_t>(high * 10 + (p[j++] - '0'), 1u << 30);
        }
      }
      if (j < p.size() && p[j] == '}') {
        last = saturating_mul(last, std::max<std::uint64_t>(high, 1));
        frames.back().most = std::max(frames.back().most, last);
        i = j + 1;
        continue;
      }
    }
    if (c != '*' && c != '+' && c != '?' && c != '|') last = 1;
    ++i;
  }
  return frames.front().most;
}

}  // namespace

struct Regex::Code {
  pcre2_code* code = nullptr;
  std::uint64_t reach = 1;  // repeat_reach of the pattern
  std::optional<char> required;  // an ASCII character every match holds (in either case)
  std::string pattern;
  std::uint32_t group_count = 0;
  std::vector<NamedGroup> named_groups;

  ~Code() {
    if (code != nullptr) pcre2_code_free(code);
  }
};

VornResult<Regex> Regex::compile(std::string_view pattern) {
  const std::string source = python_syntax(pattern);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_USE_OFFSET_LIMIT, &error_code, &error_offset,
                    shared_compile_context());
  if (code == nullptr) {
    return err(VornError::regex(
        fmt::format("{} at position {}", error_text(error_code), error_offset)));
  }
  auto owned = std::make_shared<Code>();
  owned->code = code;
  owned->reach = repeat_reach(source);
  std::uint32_t last_type = 0, last_unit = 0;
  pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &last_type);
  pcre2_pattern_info(code, PCRE2_INFO_LASTCODEUNIT, &last_unit);
  // (Under caseless matching "k" and "s" also match characters beyond ASCII.)
  if (last_type == 1 && last_unit < 0x80 && std::string_view("kKsS").find(static_cast<char>(last_unit)) ==
                                                 std::string_view::npos)
    owned->required = static_cast<char>(last_unit);
  owned->pattern = std::string(pattern);
  // Without JIT support the interpreter runs the same pattern; nothing to report.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  owned->group_count = captures;

  std::uint32_t name_count = 0;
  std::uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t i = 0; i < name_count && table != nullptr; ++i) {
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
    const std::uint32_t number = (static_cast<std::uint32_t>(entry[0]) << 8) | entry[1];
    owned->named_groups.push_back({number, std::string(reinterpret_cast<const char*>(entry + 2))});
  }
  std::sort(owned->named_groups.begin(), owned->named_groups.end(),
            [](const NamedGroup& a, const NamedGroup& b) { return a.number < b.number; });
  return Regex(std::move(owned));
}

const std::string& Regex::pattern() const { return code_->pattern; }
std::uint32_t Regex::group_count() const { return code_->group_count; }
const std::vector<NamedGroup>& Regex::named_groups() const { return code_->named_groups; }

bool Regex::is_match(std::string_view subject) const {
  MatchIter it(*this, subject);
  return it.next();
}

MatchIter::MatchIter(const Regex& regex, std::string_view subject)
    : code_(regex.code_), subject_(subject) {
  data_ = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data_ == nullptr) {
    error_ = error_text(PCRE2_ERROR_NOMEMORY);
    done_ = true;
  }
}

MatchIter::~MatchIter() {
  if (data_ != nullptr) pcre2_match_data_free(data_);
}

bool MatchIter::next() {
  while (!done_) {
    if (search_at_ > subject_.size()) break;
    pcre2_match_context* context = thread_match_context();
    if (context == nullptr) {
      error_ = error_text(PCRE2_ERROR_NOMEMORY);
      break;
    }
    // A search walks at most the pattern's reach through counted repeats
    // (or the rest of the subject, when that is less) from each place a
    // match may start. Where that could add up to more than the budget, the
    // starts are tried a stretch at a time, each stretch's walk counted
    // against the budget and Ctrl+C asked after each; past the budget the
    // search fails as past the match limit.
    const std::uint64_t reach = std::min<std::uint64_t>(code_->reach, subject_.size() - search_at_);
    const bool metered = reach >= REPEAT_REACH_CHECKED &&
                         saturating_mul(reach, subject_.size() - search_at_) > REPEAT_STRETCH_WORK;
    if (metered && code_->required && !checked_utf_ && subject_.find(*code_->required) == std::string_view::npos &&
        subject_.find(swap_case(*code_->required)) == std::string_view::npos)
      break;  // without the character every match holds, there is no match
    std::size_t stretch_end = subject_.size();
    if (metered) {
      if (spent_ > REPEAT_WORK_LIMIT) {
        error_ = error_text(PCRE2_ERROR_MATCHLIMIT);
        break;
      }
      interrupt::poll();
      const std::size_t starts = std::max<std::size_t>(1, REPEAT_STRETCH_WORK / reach);
      stretch_end = std::min(subject_.size(), search_at_ + starts);
    }
    const std::size_t searched_from = search_at_;
    pcre2_set_offset_limit(context, metered ? stretch_end : PCRE2_UNSET);
    // The whole subject is checked for valid UTF-8 on the first search only;
    // checking it on every search would make iteration quadratic.
    const std::uint32_t options = checked_utf_ ? PCRE2_NO_UTF_CHECK : 0;
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()),
                               subject_.size(), search_at_, options, data_, context);
    pcre2_set_offset_limit(context, PCRE2_UNSET);
    if (metered) {
      // The starts tried: up to the match, or the whole stretch.
      const std::size_t last_start = rc >= 0 ? pcre2_get_ovector_pointer(data_)[0] : stretch_end;
      spent_ += saturating_mul(reach, std::max(last_start, searched_from) - searched_from + 1);
    }
    if (rc == PCRE2_ERROR_NOMATCH && metered && stretch_end < subject_.size()) {
      // None starts in this stretch: the next one begins at the next character.
      checked_utf_ = true;
      std::size_t next = stretch_end + 1;
      while (next < subject_.size() && (static_cast<unsigned char>(subject_[next]) & 0xC0) == 0x80) ++next;
      search_at_ = next;
      continue;
    }
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      error_ = error_text(rc);
      break;
    }
    checked_utf_ = true;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
    const std::size_t start = ov[0];
    const std::size_t end = std::max<std::size_t>(ov[0], ov[1]);
    if (start == end) {
      // Step over one whole character.
      std::size_t next = end + 1;
      while (next < subject_.size() &&
             (static_cast<unsigned char>(subject_[next]) & 0xC0) == 0x80) {
        ++next;
      }
      search_at_ = next;
      if (last_end_ && *last_end_ == end) continue;
    } else {
      search_at_ = end;
    }
    last_end_ = end;
    return true;
  }
  done_ = true;
  return false;
}

ByteRange MatchIter::range() const {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
  return {ov[0], std::max<std::size_t>(ov[0], ov[1])};
}

std::optional<ByteRange> MatchIter::group(std::uint32_t number) const {
  if (number > code_->group_count) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
  if (number >= pcre2_get_ovector_count(data_)) return std::nullopt;
  const PCRE2_SIZE start = ov[2 * number];
  const PCRE2_SIZE end = ov[2 * number + 1];
  if (start == PCRE2_UNSET || end == PCRE2_UNSET) return std::nullopt;
  return ByteRange{start, std::max(start, end)};
}

RegexSearch::RegexSearch(const Regex& regex, std::string_view subject) : code_(regex.code_), subject_(subject) {
  data_ = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data_ == nullptr) failed_ = true;
}

RegexSearch::RegexSearch(RegexSearch&& other) noexcept
    : code_(std::move(other.code_)), subject_(other.subject_), data_(other.data_), failed_(other.failed_) {
  other.data_ = nullptr;
}

RegexSearch::~RegexSearch() {
  if (data_ != nullptr) pcre2_match_data_free(data_);
}

bool RegexSearch::find(std::size_t from, std::size_t last_start) {
  if (failed_ || from > subject_.size() || last_start < from) return false;
  pcre2_match_context* context = thread_match_context();
  if (context == nullptr) {
    failed_ = true;
    return false;
  }
  pcre2_set_offset_limit(context, std::min(last_start, subject_.size()));
  const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject_.data()), subject_.size(), from,
                             PCRE2_NO_UTF_CHECK, data_, context);
  pcre2_set_offset_limit(context, PCRE2_UNSET);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {
    failed_ = true;
    return false;
  }
  return true;
}

ByteRange RegexSearch::range() const {
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
  return {ov[0], std::max<std::size_t>(ov[0], ov[1])};
}

std::optional<ByteRange> RegexSearch::group(std::uint32_t number) const {
  if (number > code_->group_count || number >= pcre2_get_ovector_count(data_)) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
  const PCRE2_SIZE start = ov[2 * number];
  const PCRE2_SIZE end = ov[2 * number + 1];
  if (start == PCRE2_UNSET || end == PCRE2_UNSET) return std::nullopt;
  return ByteRange{start, std::max(start, end)};
}

std::size_t regex_class_end(std::string_view p, std::size_t open) {
  std::size_t j = open + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      const std::size_t end = p.find(":]", j + 2);
      j = end == std::string_view::npos ? j + 1 : end + 2;
    } else {
      ++j;
    }
  }
  return std::min(p.size(), j + 1);
}

std::string regex_escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() + literal.size() / 4);
  for (const char c : literal) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') ||
                       (u >= 'A' && u <= 'Z') || u == '_' || u < 0x20;
    if (!plain) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace vorn
