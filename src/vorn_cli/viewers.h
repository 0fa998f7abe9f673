#pragma once
// Options of the file, hex, Unicode, environment and capture viewers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn_cli/family.h"

namespace vorn_cli {
class FileRange;  // vorn_cli/resource.h
}

namespace vorn_cli::viewers {

// The most bytes a hex line may show.
inline constexpr std::uint64_t MAX_BYTES_PER_LINE = 4096;

// The value of the numeric option `name`, read from `next`: decimal or "0x"
// hexadecimal, an optional "+", underscores ignored, at most 2^64 - 1. The
// errors are "{name} requires a number" (no word) and "{name} requires a
// number, got {word}" (the word quoted as written).
vorn::Result<std::uint64_t, std::string> number(std::string_view name, const std::string* next);

struct ViewerOptions {
  std::optional<std::string> search;
  bool no_line_numbers = false;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> length;
  std::optional<std::uint64_t> bytes_per_line;
  std::optional<std::uint64_t> group;
  std::optional<std::uint64_t> limit;
  bool show_secrets = false;
  std::optional<std::string> cast;
  std::vector<std::string> redact_patterns;

  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // Each given viewer option, in a fixed order, with the commands it belongs
  // to.
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> given() const;
};

}  // namespace vorn_cli::viewers

namespace vorn_cli::viewers {

// What the file viewer makes of a resource.
enum class ViewKind : std::uint8_t { Markdown, Csv, Notebook, Image, Gif, JsonLines, Diff, Binary, Source };

struct Detected {
  ViewKind kind = ViewKind::Source;
  // The language of a source text: the extension, else the data format found
  // in the text ("json", "yaml", "toml", "xml", "ini", "sh" for dotenv) or
  // "txt".
  std::string language;
};

// The kind from the extension alone (no content), or also from the content:
// binary when a NUL byte or invalid UTF-8 (but a character cut by the end of
// the window) occurs in the first 8 KiB; a diff for a git or unified diff
// header after leading white space. `name` is the resource path, which the
// data-format detection reads when there is no extension. Never fails.
Detected detect(const std::optional<std::string>& ext, const std::optional<std::string>& name,
                const std::string* content);

// The source view of a text: line numbers unless --no-line-numbers, the
// --search text (when not empty) highlighted.
std::unique_ptr<vorn::Renderable> source(const ViewerOptions& options, std::string text, std::string language);

// With --search, the line counting its matches in `text` ("3 matches for
// \"foo\" on lines 3, 7", "no matches for ..."); none without --search.
std::optional<std::string> search_summary(const ViewerOptions& options, std::string_view text);

struct LineEnd {
  bool more = false;
  std::size_t end = 0;
};
// Where the first `n` lines of `text` end (just past the n-th line feed) and
// whether anything follows; the whole text when it has fewer line feeds. For
// n = 0: end 0, more when the text is not empty.
LineEnd line_end(std::string_view text, std::size_t n);

// "vorn: showing the first {amount} of {name}; {hint}" on standard error, the
// name made inert; the line (without its line feed) is returned for a pager's
// header, since standard error is hidden while a pager shows.
std::string notice(std::string_view name, std::string_view amount, std::string_view hint);

// The hex dump of `bytes` numbered from `base`: group 8, ASCII panel and
// collapsed repeats, with the options' --bytes-per-line, --group and the
// --search needle highlighted; the needle parser's message when it refuses
// the needle.
vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> hex(const ViewerOptions& options, std::string bytes,
                                                                  std::uint64_t base);
// The same of a file's range, read a window at a time as it is drawn.
vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> hex(const ViewerOptions& options,
                                                                  std::shared_ptr<const FileRange> range,
                                                                  std::uint64_t base);

// The environment: one path-like variable named exactly by a single name as a
// PATH view, else a table of the variables some name pattern matches (all
// without names), sorted by name then value, secret-looking values masked
// unless --show-secrets.
std::unique_ptr<vorn::Renderable> env(const ViewerOptions& options, const std::vector<std::string>& names);

// The grapheme clusters of `bytes` (one final line feed, then one final
// carriage return dropped), at most --limit of them listed.
std::unique_ptr<vorn::Renderable> unicode(const ViewerOptions& options, std::string_view bytes);

}  // namespace vorn_cli::viewers
