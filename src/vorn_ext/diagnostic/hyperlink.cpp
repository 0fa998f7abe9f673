#include "vorn_ext/diagnostic/hyperlink.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include <unicode/uchar.h>

#include "vorn/hex_digit.h"
#include "vorn/protocol.h"
#include "vorn/regex.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"
#include "vorn/utf8_text.h"

namespace vorn_ext::diagnostic::hyperlink {

namespace {

// http:// or https://, then characters that are neither white space, < > " '
// ` nor a control character, the last of them not . , ; : ! ? ) ] } either,
// so that punctuation ending a sentence stays outside the link.
constexpr std::string_view URL_PATTERN =
    R"re(https?://[^\s<>"'`\x00-\x1f\x7f\x{80}-\x{9f}]+[^\s<>"'`.,;:!?)\]}\x00-\x1f\x7f\x{80}-\x{9f}])re";
// A path beginning with "/", "./", "../" or "~/"; a relative path with a "/"
// whose last part has an extension; or a bare file name with an extension
// when ":" and a digit follow; then ":line" and ":column".
constexpr std::string_view PATH_PATTERN =
    R"re((?<![\w/.:~-])(?P<path>(?:/|\./|\.\./|~/)[\w.\-/+@]+|[\w.\-+@]+(?:/[\w.\-+@]+)*/[\w\-+@]+\.[A-Za-z0-9]{1,8}|[\w\-+@]+\.[A-Za-z][A-Za-z0-9]{0,7}(?=:\d))(?::(?P<line>\d+)(?::(?P<column>\d+))?)?(?![\w/]))re";

// Where a URL matched over [start, end) really ends. The pattern leaves a
// final ")" outside, as the end of a sentence; but one that closes a "("
// opened inside the URL belongs to it ("…/wiki/Rust_(programming_language)").
// The match is followed only by characters the pattern may not end on
// (. , ; : ! ? ) ] }); the URL takes them up to the last ")" that closes an
// open "(", so "(see …/x_(y))." keeps one ")" and leaves ")." outside.
std::size_t url_end(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t open = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (text[i] == '(') ++open;
    else if (text[i] == ')' && open > 0) --open;
  }
  std::size_t out = end;
  for (std::size_t i = end; open > 0 && i < text.size(); ++i) {
    const char c = text[i];
    if (c == ')') {
      --open;
      out = i + 1;
    } else if (std::string_view(".,;:!?]}").find(c) == std::string_view::npos) {
      break;
    }
  }
  return out;
}

// A fixed pattern compiled on first use; none when it does not compile (an
// internal fault: the pass then finds nothing).
const std::optional<vorn::Regex>& compiled(std::string_view pattern) {
  auto make = [](std::string_view p) -> std::optional<vorn::Regex> {
    auto r = vorn::Regex::compile(p);
    if (!r) return std::nullopt;
    return std::move(*r);
  };
  if (pattern == URL_PATTERN) {
    static const std::optional<vorn::Regex> re = make(URL_PATTERN);
    return re;
  }
  static const std::optional<vorn::Regex> re = make(PATH_PATTERN);
  return re;
}

// ---- issue references
//
// The references are the matches, left to right and without overlap, of
//   (?<![\w/#])(?P<repo>[\w.-]+/[\w.-]+)?#(?P<number>\d+)\b
// (\w: Unicode letters and numbers and "_"; \d: Unicode decimal digits). A
// backtracking matcher retries every start inside a long run of [\w.-] and
// so takes quadratic time; this scanner finds the same matches in one pass:
// every match holds exactly one "#", so each "#" is looked at once, with the
// runs before it walked back once.

bool word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}
bool digit_char(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}
bool repo_char(char32_t c) { return c == '.' || c == '-' || word_char(c); }

// The character before byte `at` (at > 0) and where it starts.
std::pair<char32_t, std::size_t> char_before(std::string_view text, std::size_t at) {
  const std::size_t start = vorn::utf8::floor_boundary(text, at - 1);
  char32_t c = 0;
  vorn::utf8::decode(text, start, c);
  return {c, start};
}

// Where the run of repo characters ending at `end` begins.
std::size_t repo_run_start(std::string_view text, std::size_t end) {
  while (end > 0) {
    const auto [c, start] = char_before(text, end);
    if (!repo_char(c)) break;
    end = start;
  }
  return end;
}

// No word character, "/" or "#" just before `at`.
bool reference_may_start(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char32_t c = char_before(text, at).first;
  return c != '/' && c != '#' && !word_char(c);
}

struct ReferenceMatch {
  std::size_t start, end;
  std::optional<vorn::ByteRange> repo;
  vorn::ByteRange number;
};

// The matches in order (see above).
std::vector<ReferenceMatch> reference_matches(std::string_view text) {
  std::vector<ReferenceMatch> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hash = text.find('#', pos);
    if (hash == std::string_view::npos) break;
    pos = hash + 1;
    // "#", one or more digits, then no word character.
    std::size_t digits_end = hash + 1;
    char32_t c = 0;
    while (digits_end < text.size()) {
      const std::size_t len = vorn::utf8::decode(text, digits_end, c);
      if (!digit_char(c)) break;
      digits_end += len;
    }
    if (digits_end == hash + 1) continue;
    if (digits_end < text.size()) {
      vorn::utf8::decode(text, digits_end, c);
      if (word_char(c)) continue;
    }
    // The leftmost start: "owner/name" right before the "#" when a start
    // within its first part is allowed, else the "#" itself.
    std::optional<std::size_t> start;
    std::optional<vorn::ByteRange> repo;
    const std::size_t name_start = repo_run_start(text, hash);
    if (name_start < hash && name_start > 0 && text[name_start - 1] == '/') {
      const std::size_t slash = name_start - 1;
      const std::size_t owner_start = repo_run_start(text, slash);
      // A match cannot begin inside the previous one.
      for (std::size_t p = std::max(owner_start, out.empty() ? std::size_t{0} : out.back().end); p < slash;) {
        if (reference_may_start(text, p)) {
          start = p;
          break;
        }
        char32_t skip = 0;
        p += vorn::utf8::decode(text, p, skip);
      }
      if (start) repo = vorn::ByteRange{*start, hash};
    }
    if (!start && reference_may_start(text, hash)) start = hash;
    if (!start) continue;
    out.push_back(ReferenceMatch{*start, digits_end, repo, vorn::ByteRange{hash + 1, digits_end}});
    pos = digits_end;
  }
  return out;
}

// An ASCII decimal that fits 64 bits; none for anything else (\d also matches
// other scripts' digits).
std::optional<std::uint64_t> parse_number(std::string_view digits) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return v;
}

std::string_view group_text(std::string_view text, const std::optional<vorn::ByteRange>& g) {
  return g ? text.substr(g->start, g->end - g->start) : std::string_view();
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// `base` joined with `rest` as the platform joins paths: an absolute `rest`
// replaces `base`; an empty `base` gives `rest`.
std::string join(std::string_view base, std::string_view rest) {
  if (is_absolute(rest) || base.empty()) return std::string(rest);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out += rest;
  return out;
}

std::optional<std::string> working_directory() {
  std::string buf(256, '\0');
  while (true) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    std::size_t hit = s.find(from, at);
    if (hit == std::string::npos) break;
    out.append(s, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  if (at == 0) return;
  out.append(s, at, std::string::npos);
  s = std::move(out);
}

std::string label_of(std::string_view path, std::optional<std::uint64_t> line, std::optional<std::uint64_t> column) {
  std::string label(path);
  if (line) {
    label += fmt::format(":{}", *line);
    if (column) label += fmt::format(":{}", *column);
  }
  return sanitize::sanitize_terminal_controls(label);
}

std::string optional_text(const std::optional<std::string>& s) {
  return s ? "Some(" + vorn::protocol::quote_literal(*s) + ")" : "None";
}

}  // namespace

Hyperlinker::Hyperlinker(bool enabled, bool urls, bool paths, std::optional<std::string> base_dir,
                         std::optional<std::string> editor)
    : enabled_(enabled), urls_(urls), paths_(paths), base_dir_(std::move(base_dir)), editor_(std::move(editor)) {}

Hyperlinker Hyperlinker::disabled() { return Hyperlinker(false, true, true, std::nullopt, std::nullopt); }

Hyperlinker Hyperlinker::with_repository(std::string_view repository) const {
  Hyperlinker out = *this;
  while (!repository.empty() && repository.back() == '/') repository.remove_suffix(1);
  out.repository_ = std::string(repository);
  return out;
}

namespace {

// The links of two lists, each ordered by start, as one list ordered by start
// (an earlier pass's link first on equal starts), in one linear pass.
std::vector<Link> merged(std::vector<Link> first, std::vector<Link> second) {
  if (second.empty()) return first;
  if (first.empty()) return second;
  std::vector<Link> out;
  out.reserve(first.size() + second.size());
  std::merge(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()),
             std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()), std::back_inserter(out),
             [](const Link& a, const Link& b) { return a.start < b.start; });
  return out;
}

}  // namespace

std::vector<Link> Hyperlinker::find(std::string_view text) const {
  // Each pass finds its links in order of start, so the passes are merged
  // rather than sorted: the whole search stays linear in the text.
  std::vector<Link> links;
  if (!enabled_ || text.empty()) return links;
  if (urls_ && text.find("://") != std::string_view::npos) {
    if (const auto& re = compiled(URL_PATTERN)) {
      vorn::MatchIter it(*re, text);
      while (it.next()) {
        const vorn::ByteRange r = it.range();
        const std::size_t end = url_end(text, r.start, r.end);
        links.push_back(Link{std::string(text.substr(r.start, end - r.start)), r.start, end});
      }
    }
  }
  if (repository_) {
    // URL links are in order and references never overlap each other, so
    // one moving index finds the URL a reference could overlap.
    std::vector<Link> references;
    std::size_t next_url = 0;
    for (const ReferenceMatch& m : reference_matches(text)) {
      while (next_url < links.size() && links[next_url].end <= m.start) ++next_url;
      if (next_url < links.size() && links[next_url].start < m.end) continue;
      std::optional<std::uint64_t> number = parse_number(group_text(text, m.number));
      if (!number) continue;
      std::optional<std::string> url =
          reference_url(m.repo ? std::optional<std::string_view>(group_text(text, m.repo)) : std::nullopt, *number);
      if (!url) continue;
      references.push_back(Link{std::move(*url), m.start, m.end});
    }
    links = merged(std::move(links), std::move(references));
  }
  if (paths_) {
    if (const auto& re = compiled(PATH_PATTERN)) {
      std::vector<Link> paths;
      std::size_t next_taken = 0;  // the first earlier link that ends after the match start
      vorn::MatchIter it(*re, text);
      while (it.next()) {
        const vorn::ByteRange r = it.range();
        while (next_taken < links.size() && links[next_taken].end <= r.start) ++next_taken;
        if (next_taken < links.size() && links[next_taken].start < r.end) continue;
        std::optional<vorn::ByteRange> line_group = it.group(2);
        std::optional<vorn::ByteRange> column_group = it.group(3);
        std::optional<std::uint64_t> line = line_group ? parse_number(group_text(text, line_group)) : std::nullopt;
        std::optional<std::uint64_t> column =
            column_group ? parse_number(group_text(text, column_group)) : std::nullopt;
        std::optional<std::string> url = file_url(group_text(text, it.group(1)), line, column);
        if (!url) continue;
        // Path matches never overlap each other (the iterator moves past
        // each), so only the earlier passes' links need checking.
        paths.push_back(Link{std::move(*url), r.start, r.end});
      }
      links = merged(std::move(links), std::move(paths));
    }
  }
  return links;
}

namespace {

// The path of a local file URL ("file:///p", "file://localhost/p"), its
// escapes decoded, as runtimes name a module's file in a trace (Node's ES
// modules); nullopt for any other text.
std::optional<std::string> local_file_url_path(std::string_view text) {
  if (!text.starts_with("file://")) return std::nullopt;
  text.remove_prefix(7);
  if (text.starts_with("localhost/")) text.remove_prefix(9);
  if (!text.starts_with('/')) return std::nullopt;
  std::string path;
  path.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? vorn::hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? vorn::hex_digit(text[i + 2]) : -1;
    if (low >= 0) {
      path += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      path += text[i];
    }
  }
  return path;
}

}  // namespace

std::optional<std::string> Hyperlinker::file_url(std::string_view path, std::optional<std::uint64_t> line,
                                                 std::optional<std::uint64_t> column) const {
  if (!enabled_) return std::nullopt;
  // A path written as a file URL already is that file's path: not one
  // relative to the working directory.
  const std::optional<std::string> from_url = local_file_url_path(path);
  if (from_url) path = *from_url;
  if (path.starts_with("./")) path.remove_prefix(2);
  std::string full(path);
  if (path.starts_with("~/")) {
    if (const char* home = std::getenv("HOME")) full = join(home, path.substr(2));
  }
  if (!is_absolute(full) && base_dir_) full = join(*base_dir_, full);
  // A relative path is taken against the working directory: a file URL
  // without a host part must hold an absolute path.
  if (!is_absolute(full)) {
    if (std::optional<std::string> cwd = working_directory()) full = join(*cwd, full);
  }
  const std::string encoded = encode_path(vorn::utf8::lossy(full));
  if (!editor_) {
    std::string url = "file://" + encoded;
    if (line) url += fmt::format("#{}", *line);
    return url;
  }
  std::string url = *editor_;
  replace_all(url, "{path}", encoded);
  replace_all(url, "{line}", fmt::format("{}", line.value_or(1)));
  replace_all(url, "{column}", fmt::format("{}", column.value_or(1)));
  return url;
}

std::optional<std::string> Hyperlinker::reference_url(std::optional<std::string_view> repo,
                                                      std::uint64_t number) const {
  if (!enabled_ || !repository_) return std::nullopt;
  std::string base;
  if (!repo) {
    base = *repository_;
  } else {
    std::string_view r = *repository_;
    std::size_t scheme = r.find("://");
    std::size_t root_end = r.size();
    if (scheme != std::string_view::npos) {
      std::size_t slash = r.find('/', scheme + 3);
      if (slash != std::string_view::npos) root_end = slash;
    }
    base = std::string(r.substr(0, root_end)) + "/" + std::string(*repo);
  }
  return fmt::format("{}/issues/{}", base, number);
}

void Hyperlinker::link(vorn::Text& text) const {
  for (const Link& l : find(text.plain())) text.stylize(vorn::Style().with_link(l.url), l.start, l.end);
}

vorn::Text Hyperlinker::location(std::string_view path, std::optional<std::uint64_t> line,
                                 std::optional<std::uint64_t> column, const vorn::Style& style) const {
  vorn::Text out = vorn::Text::styled(label_of(path, line, column), style);
  if (std::optional<std::string> url = file_url(path, line, column))
    out.stylize(vorn::Style().with_link(*url), 0, out.plain().size());
  return out;
}

vorn::Text Hyperlinker::location(std::string_view path, std::optional<std::uint64_t> line,
                                 std::optional<std::uint64_t> column, std::string_view style_name) const {
  vorn::Text out = vorn::Text::styled(label_of(path, line, column), std::string(style_name));
  if (std::optional<std::string> url = file_url(path, line, column))
    out.stylize(vorn::Style().with_link(*url), 0, out.plain().size());
  return out;
}

std::string Hyperlinker::to_string() const {
  return fmt::format("Hyperlinker {{ enabled: {}, urls: {}, paths: {}, base_dir: {}, editor: {}, repository: {} }}",
                     enabled_, urls_, paths_, optional_text(base_dir_), optional_text(editor_),
                     optional_text(repository_));
}

std::string encode_path(std::string_view path) {
  static constexpr std::string_view KEEP = "!$&'()*+,-./:;=@_~";
  std::string out;
  out.reserve(path.size() + 1);
  for (char ch : path) {
    const auto b = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
    const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                      (b < 0x80 && KEEP.find(static_cast<char>(b)) != std::string_view::npos);
    if (keep) out += static_cast<char>(b);
    else out += fmt::format("%{:02X}", b);
  }
  if (out.size() >= 2 && out[1] == ':') out.insert(out.begin(), '/');
  return out;
}

}  // namespace vorn_ext::diagnostic::hyperlink
