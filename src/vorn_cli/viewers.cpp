#include "vorn_cli/viewers.h"

#include <fmt/format.h>

namespace vorn_cli::viewers {

OptionOutcome ViewerOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--search") {
    if (!next) return OptionOutcome::failed("--search requires a text");
    search = *next;
    return OptionOutcome::taken(2);
  }
  if (word == "--offset" || word == "--length" || word == "--limit") {
    if (!next) return OptionOutcome::failed(fmt::format("{} requires a number", word));
    const std::optional<std::uint64_t> n = parse_count(*next);
    if (!n) return OptionOutcome::failed(fmt::format("{} requires a number, got {}", word, *next));
    (word == "--offset" ? offset : word == "--length" ? length : limit) = *n;
    return OptionOutcome::taken(2);
  }
  if (word == "--bytes-per-line") {
    const std::optional<std::uint64_t> n = next ? parse_unsigned(*next) : std::nullopt;
    if (!n || *n < 1 || *n > MAX_BYTES_PER_LINE)
      return OptionOutcome::failed(fmt::format("--bytes-per-line must be between 1 and {}", MAX_BYTES_PER_LINE));
    bytes_per_line = *n;
    return OptionOutcome::taken(2);
  }
  if (word == "--group") {
    const std::optional<std::uint64_t> n = next ? parse_unsigned(*next) : std::nullopt;
    if (!n || *n < 1) return OptionOutcome::failed("--group must be at least 1");
    group = *n;
    return OptionOutcome::taken(2);
  }
  if (word == "--cast") {
    if (!next) return OptionOutcome::failed("--cast requires a file");
    cast = *next;
    return OptionOutcome::taken(2);
  }
  if (word == "--redact-pattern") {
    if (!next) return OptionOutcome::failed("--redact-pattern requires a regular expression");
    redact_patterns.push_back(*next);
    return OptionOutcome::taken(2);
  }
  bool* flag = word == "--no-line-numbers" ? &no_line_numbers
               : word == "--show-secrets"  ? &show_secrets
                                           : nullptr;
  if (!flag) return OptionOutcome::not_ours();
  *flag = true;
  return OptionOutcome::taken(1);
}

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

#include "vorn/utf8.h"

namespace vorn_cli::viewers {

namespace {

bool looks_like_patch(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("diff --git ")) return true;
  if (!rest.starts_with("--- ")) return false;
  return rest.find("\n+++ ") != std::string_view::npos;
}

bool looks_binary(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 8192);
  if (head.find('\0') != std::string_view::npos) return true;
  for (std::size_t i = 0; i < head.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(head, i, c);
    if (n == 0) {
      // A character cut by the end of the 8 KiB window is not a fault.
      const bool cut_by_window = head.size() < bytes.size() && i + 4 > head.size();
      return !cut_by_window;
    }
    i += n;
  }
  return false;
}

}  // namespace

Detected detect(const std::optional<std::string>& ext, const std::string* content) {
  if (ext) {
    const std::string& e = *ext;
    if (e == "md" || e == "markdown") return {ViewKind::Markdown, {}};
    if (e == "csv" || e == "tsv") return {ViewKind::Csv, {}};
    if (e == "ipynb") return {ViewKind::Notebook, {}};
    for (std::string_view image : {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "ico", "webp"})
      if (e == image) return {ViewKind::Image, {}};
    if (e == "gif") return {ViewKind::Gif, {}};
    if (e == "jsonl" || e == "ndjson") return {ViewKind::Jsonl, {}};
    if (e == "diff" || e == "patch") return {ViewKind::Patch, {}};
  }
  if (content) {
    if (looks_binary(*content)) return {ViewKind::Binary, {}};
    if (looks_like_patch(*content)) return {ViewKind::Patch, {}};
  }
  return {ViewKind::Text, ext.value_or("")};
}

}  // namespace vorn_cli::viewers
