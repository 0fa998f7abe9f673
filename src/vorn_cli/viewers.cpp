/*
 * Parses the viewer options, decides what kind of content a resource holds and builds the
 * renderables that show it. parse_option fills ViewerOptions, and source, hex, env and unicode
 * later translate its fields into settings of the underlying views. detect goes by the extension
 * first and looks at the content only when that settles nothing. Most functions depend on their
 * arguments alone; env also reads the process environment, and notice writes to standard error.
 */
#include "vorn_cli/viewers.h"

#include <fmt/format.h>

#include <limits>

namespace vorn_cli::viewers {

// Reads a decimal number, or a hexadecimal one after 0x, dropping underscores wherever they stand:
// "0x1_000" becomes "0x1000" and gives 4096. A single plus sign is accepted after the prefix has
// been taken off, not in front of it.
vorn::Result<std::uint64_t, std::string> number(std::string_view name, const std::string* next) {
  if (!next) return vorn::err(fmt::format("{} requires a number", name));
  std::string digits;
  digits.reserve(next->size());
  for (char c : *next)
    if (c != '_') digits += c;
  std::string_view rest = digits;
  unsigned base = 10;
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    base = 16;
    rest.remove_prefix(2);
  }
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  const auto bad = [&] { return vorn::err(fmt::format("{} requires a number, got {}", name, quoted(*next))); };
  // Catches input with no digits left, such as "", "_", "+" or "0x", which would otherwise come
  // out as 0.
  if (rest.empty()) return bad();
  std::uint64_t value = 0;
  for (char c : rest) {
    // 16 is out of range for both bases, so a character that matches no branch below is refused by
    // the same test as a digit too large for its base.
    unsigned d = 16;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    if (d >= base) return bad();
    // Tested before multiplying, because unsigned arithmetic would wrap silently. In base 10 with
    // the value 1844674407370955161, a digit of 5 just reaches the 64-bit maximum and passes; a
    // digit of 6 lowers the limit to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / base) return bad();
    value = value * base + d;
  }
  return value;
}

OptionOutcome ViewerOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--search" || word == "--cast" || word == "--redact-pattern") {
    if (!next)
      return OptionOutcome::failed(word == "--search" ? "--search requires a pattern"
                                   : word == "--cast" ? "--cast requires a file"
                                                      : "--redact-pattern requires a regular expression");
    // A repeated --search or --cast replaces the earlier value, while each --redact-pattern is
    // added to the list.
    if (word == "--search") search = *next;
    else if (word == "--cast") cast = *next;
    else redact_patterns.push_back(*next);
    return OptionOutcome::taken(2);
  }
  // Choosing the field by pointer lets the five numeric options share one parse and one
  // assignment. The assignment comes after the range checks, so a refused number never reaches the
  // field.
  std::optional<std::uint64_t>* field = word == "--offset"           ? &offset
                                        : word == "--length"         ? &length
                                        : word == "--limit"          ? &limit
                                        : word == "--bytes-per-line" ? &bytes_per_line
                                        : word == "--group"          ? &group
                                                                     : nullptr;
  if (field) {
    vorn::Result<std::uint64_t, std::string> n = number(word, next);
    if (!n) return OptionOutcome::failed(n.error());
    if (word == "--bytes-per-line" && (*n < 1 || *n > MAX_BYTES_PER_LINE))
      return OptionOutcome::failed(fmt::format("--bytes-per-line must be between 1 and {}", MAX_BYTES_PER_LINE));
    // Zero is refused for --group and --bytes-per-line only; --offset, --length and --limit accept
    // it.
    if (word == "--group" && *n == 0) return OptionOutcome::failed("--group must be at least 1");
    *field = *n;
    return OptionOutcome::taken(2);
  }
  bool* flag = word == "--no-line-numbers" ? &no_line_numbers
               : word == "--show-secrets"  ? &show_secrets
                                           : nullptr;
  if (!flag) return OptionOutcome::not_ours();
  *flag = true;
  return OptionOutcome::taken(1);
}

// Pairs each option that was given with the names of the modes it belongs to. An option counts as
// given once its field is set, so an empty --search is listed too. The views refer to string
// literals and stay valid after the options are gone.
std::vector<std::pair<std::string_view, std::vector<std::string_view>>> ViewerOptions::given() const {
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> out;
  if (search) out.push_back({"--search", {"view", "hex"}});
  if (no_line_numbers) out.push_back({"--no-line-numbers", {"view"}});
  if (offset) out.push_back({"--offset", {"hex"}});
  if (length) out.push_back({"--length", {"hex"}});
  if (bytes_per_line) out.push_back({"--bytes-per-line", {"hex"}});
  if (group) out.push_back({"--group", {"hex"}});
  if (limit) out.push_back({"--limit", {"unicode"}});
  if (show_secrets) out.push_back({"--show-secrets", {"env"}});
  if (cast) out.push_back({"--cast", {"capture"}});
  if (!redact_patterns.empty()) out.push_back({"--redact-pattern", {"capture"}});
  return out;
}

}  // namespace vorn_cli::viewers

#include <algorithm>
#include <cstdlib>

#include "vorn/color.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_cli/output.h"
#include "vorn_cli/resource.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/diagnostic/source_view.h"
#include "vorn_ext/env_inspect.h"
#include "vorn_ext/hex.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/unicode_inspect.h"

extern char** environ;

namespace vorn_cli::viewers {

namespace {

// The same code points as trim_unicode in values.cpp accepts; changing one set alone would make
// the two disagree.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool looks_like_diff(std::string_view content) {
  // Decoded with replacement first, so that stray bytes further on do not matter to the search.
  // `text` borrows from `decoded`, which has to outlive it.
  const std::string decoded = vorn::utf8::lossy(content);
  std::string_view text = decoded;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(text, i, c);
    if (n == 0 || !is_white_space(c)) break;
    i += n;
  }
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("diff --git ")) return true;
  // An opening "--- " is not enough, since other text can begin that way; some later line must
  // also start with "+++ ".
  return rest.starts_with("--- ") && rest.find("\n+++ ") != std::string_view::npos;
}

bool looks_binary(std::string_view bytes) {
  // Only the first 8192 bytes are judged, so the cost does not grow with the input.
  const std::string_view head = bytes.substr(0, 8192);
  // A zero byte is valid UTF-8 and would pass the scan below, so it needs a test of its own.
  if (head.find('\0') != std::string_view::npos) return true;
  for (std::size_t i = 0; i < head.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(head, i, c);
    if (n == 0) {
      // A character cut by the end of the examined bytes is not a fault:
      // valid so far, only short.
      std::size_t need = 0;
      const auto lead = static_cast<unsigned char>(head[i]);
      // Gives the full length that the lead byte promises. Other values, such as a stray
      // continuation byte, cannot start a multi-byte character and leave `need` at 0.
      if (lead >= 0xc2 && lead <= 0xdf) need = 2;
      else if (lead >= 0xe0 && lead <= 0xef) need = 3;
      else if (lead >= 0xf0 && lead <= 0xf4) need = 4;
      // A lead byte E2 at index 8190 needs 3 bytes and would end at 8193, past the 8192 examined,
      // so it may merely be cut. The same failure at index 100 had all its bytes available and
      // means binary.
      if (need == 0 || i + need <= head.size()) return true;
      for (std::size_t k = i + 1; k < head.size(); ++k)
        if ((static_cast<unsigned char>(head[k]) & 0xc0) != 0x80) return true;
      // The cut character reaches the end of `head`, so nothing is left to scan.
      return false;
    }
    i += n;
  }
  return false;
}

std::string data_language(std::string_view text, const std::optional<std::string>& name) {
  std::optional<std::string_view> file_name;
  if (name) file_name = *name;
  const std::optional<vorn_ext::data::Format> format = vorn_ext::data::Format::detect(text, file_name);
  if (!format) return "txt";
  // Dotenv is the one format whose own name is not used as the language; it is shown as shell.
  if (*format == vorn_ext::data::Format::Dotenv) return "sh";
  return std::string(format->name());
}

}  // namespace

// A known extension decides without a look at the content, so a .md file is Markdown whatever it
// holds. The comparison is case-sensitive and expects lower case without a dot.
Detected detect(const std::optional<std::string>& ext, const std::optional<std::string>& name,
                const std::string* content) {
  if (ext) {
    const std::string& e = *ext;
    if (e == "md" || e == "markdown") return {ViewKind::Markdown, {}};
    if (e == "csv" || e == "tsv") return {ViewKind::Csv, {}};
    if (e == "ipynb") return {ViewKind::Notebook, {}};
    for (std::string_view image : {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "ico", "webp"})
      if (e == image) return {ViewKind::Image, {}};
    if (e == "gif") return {ViewKind::Gif, {}};
    if (e == "jsonl" || e == "ndjson") return {ViewKind::JsonLines, {}};
    if (e == "diff" || e == "patch") return {ViewKind::Diff, {}};
  }
  // Missing content is treated as empty, which is neither binary nor a diff and so ends as Source.
  const std::string empty;
  const std::string& bytes = content ? *content : empty;
  if (looks_binary(bytes)) return {ViewKind::Binary, {}};
  if (looks_like_diff(bytes)) return {ViewKind::Diff, {}};
  // An extension not listed above, "py" for example, becomes the language itself, but only once
  // binary data and diffs are ruled out.
  if (ext) return {ViewKind::Source, *ext};
  return {ViewKind::Source, data_language(vorn::utf8::lossy(bytes), name)};
}

std::unique_ptr<vorn::Renderable> source(const ViewerOptions& options, std::string text, std::string language) {
  auto view = std::make_unique<vorn_ext::diagnostic::SourceView>(std::move(text), std::move(language));
  view->line_numbers = !options.no_line_numbers;
  view->tab_size = 4;
  // An empty needle is the same as no search here; search_summary treats it likewise, so the two
  // agree.
  if (options.search && !options.search->empty()) view->set_search(*options.search);
  return view;
}

std::optional<std::string> search_summary(const ViewerOptions& options, std::string_view text) {
  if (!options.search) return std::nullopt;
  // A temporary view does the searching, so the summary counts matches by the rules of the view
  // that displays them. The language has no part in the summary and is plain "txt".
  vorn_ext::diagnostic::SourceView view{std::string(text), "txt"};
  view.set_search(options.search->empty() ? std::nullopt : options.search);
  const std::vector<std::pair<std::size_t, std::size_t>> found = view.matches();
  std::size_t total = 0;
  for (const auto& [line, count] : found) total += count;
  // The needle as the pager's status line shows it: a bidi override or
  // another invisible character typed into it is written as an escape.
  const std::string needle = vorn::detail::quote_literal(*options.search);
  if (total == 0) return fmt::format("no matches for {}", needle);
  std::vector<std::string> lines;
  // At most ten line numbers are listed. An eleventh matching line adds the ellipsis, while
  // exactly ten do not.
  for (std::size_t k = 0; k < found.size() && k < 10; ++k) lines.push_back(std::to_string(found[k].first));
  return fmt::format("{} match{} for {} on line{} {}{}", total, total != 1 ? "es" : "", needle,
                     found.size() != 1 ? "s" : "", fmt::join(lines, ", "), found.size() >= 11 ? ", …" : "");
}

// Finds where the first `n` lines end and whether text follows them. For "a\nb\nc" and n = 2 the
// second newline is at 3, giving true and 4; for "a\nb\n" the offset is again 4, but nothing
// follows.
LineEnd line_end(std::string_view text, std::size_t n) {
  // Needs its own case: the loop counts newlines from 1 and would never match 0, so it would
  // return the whole text.
  if (n == 0) return {!text.empty(), 0};
  std::size_t seen = 0;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    if (++seen == n) return {i + 1 < text.size(), i + 1};
  // Fewer than `n` newlines: everything belongs to the wanted lines, including a last line without
  // a newline.
  return {false, text.size()};
}

std::string notice(std::string_view name, std::string_view amount, std::string_view hint) {
  // The name may contain control sequences that a terminal would act on, so it is sanitized before
  // being written. The returned line lacks the newline that is written after it.
  std::string line = fmt::format("vorn: showing the first {} of {}; {}", amount,
                                 vorn_ext::sanitize::sanitize_terminal_controls(name), hint);
  write_stderr(line + "\n");
  return line;
}

namespace {

// A file range as the bytes of a hex view.
class RangeBytes final : public vorn_ext::hex::HexSource {
 public:
  // Shared ownership keeps the range alive as long as the view and still lets the caller ask it
  // for a read error after drawing.
  explicit RangeBytes(std::shared_ptr<const FileRange> range) : range_(std::move(range)) {}
  std::uint64_t size() const override { return range_->size(); }
  std::size_t read(std::uint64_t at, char* out, std::size_t count) const override {
    return range_->read(at, out, count);
  }

 private:
  std::shared_ptr<const FileRange> range_;
};

vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> configured_hex(
    const ViewerOptions& options, std::unique_ptr<vorn_ext::hex::HexView> view, std::uint64_t base) {
  // The defaults come first so that the options below can override them: groups of 8 unless
  // --group says otherwise. `base` is the offset given to the view for its first byte.
  view->offset(base).group(8).ascii_panel(true).collapse(true);
  if (options.bytes_per_line) view->bytes_per_line(static_cast<std::size_t>(*options.bytes_per_line));
  // The option is 64 bits wide and size_t may be narrower; a plain cast could turn a huge group
  // into a small one or into 0.
  if (options.group)
    view->group(static_cast<std::size_t>(std::min<std::uint64_t>(*options.group, SIZE_MAX)));
  if (options.search) {
    // The needle has a syntax of its own and can be refused. The half-configured view is then
    // dropped and only the error is returned.
    vorn::Result<std::string, std::string> needle = vorn_ext::hex::parse_needle(*options.search);
    if (!needle) return vorn::err(needle.error());
    view->highlight(std::move(needle).value());
  }
  return std::unique_ptr<vorn::Renderable>(std::move(view));
}

}  // namespace

vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> hex(const ViewerOptions& options, std::string bytes,
                                                                  std::uint64_t base) {
  return configured_hex(options, std::make_unique<vorn_ext::hex::HexView>(std::move(bytes)), base);
}

vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> hex(const ViewerOptions& options,
                                                                  std::shared_ptr<const FileRange> range,
                                                                  std::uint64_t base) {
  return configured_hex(
      options, std::make_unique<vorn_ext::hex::HexView>(std::make_shared<RangeBytes>(std::move(range))), base);
}

std::unique_ptr<vorn::Renderable> env(const ViewerOptions& options, const std::vector<std::string>& names) {
  namespace ei = vorn_ext::env_inspect;
  if (names.size() == 1) {
    const char* value = std::getenv(names[0].c_str());
    // A single name gets the path view only if its value is set, valid UTF-8 and looks like a path
    // list. A name containing "=" cannot be that of a variable. Everything else falls through to
    // the table, where the name serves as a pattern.
    if (value && names[0].find('=') == std::string::npos && vorn::utf8::is_valid(value) &&
        ei::is_path_like(names[0], value, ':'))
      return std::make_unique<ei::PathView>(names[0], value, ':', false);
  }
  ei::EnvView all = ei::EnvView::from_process();
  auto view = std::make_unique<ei::EnvView>();
  for (ei::EnvView::Pair& pair : all.pairs) {
    // Without names everything is kept. With names one flag covers all patterns, so a variable
    // matching several of them still appears once.
    bool keep = names.empty();
    for (const std::string& pattern : names) keep = keep || ei::name_matches(pattern, pair.first);
    if (keep) view->pairs.push_back(std::move(pair));
  }
  std::stable_sort(view->pairs.begin(), view->pairs.end());
  view->separator = ':';
  view->redact = !options.show_secrets;
  return view;
}

std::unique_ptr<vorn::Renderable> unicode(const ViewerOptions& options, std::string_view bytes) {
  // Removes a single line ending, the LF before the CR so that "\r\n" goes as a whole. Only one is
  // taken: "ab\n\n" keeps its first newline and shows it as a character.
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  if (bytes.ends_with('\r')) bytes.remove_suffix(1);
  auto view = std::make_unique<vorn_ext::unicode_inspect::UnicodeView>(
      vorn_ext::unicode_inspect::UnicodeView::from_bytes(bytes));
  // Clamped for the same reason as the group size: where size_t is narrower, a large limit must
  // not wrap to a small one.
  if (options.limit) view->limit = static_cast<std::size_t>(std::min<std::uint64_t>(*options.limit, SIZE_MAX));
  return view;
}

}  // namespace vorn_cli::viewers
