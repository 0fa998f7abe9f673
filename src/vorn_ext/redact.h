#pragma once
// vorn_ext::redact: finding and masking secrets (passwords, tokens, keys,
// credentials in URLs) in plain strings, ANSI text, rendered segments, chunked
// streams, command-line arguments and exports.
//
// A Redactor holds ordered rules: seven built-in detectors and user patterns,
// all on RE2, so matching is linear in the line on any input. Redaction is
// best effort and fails closed: should the engine give up on a line, the rest
// of that line is masked. Offsets are UTF-8 byte offsets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn/text.h"

namespace re2 {
class RE2;
}

namespace vorn {
class Console;
}

namespace vorn_ext::redact {

// The built-in detectors, in declaration order. PrivateKey masks the body of
// a PEM private-key block ("-----BEGIN … PRIVATE KEY-----" to "-----END …
// PRIVATE KEY-----"), which spans lines: every road that redacts whole texts
// carries the block from line to line; `find` of one line sees the part of a
// block that begins on it.
enum class Detector : std::uint8_t { KeyValue, Bearer, Token, AwsAccessKey, Jwt, UrlCredentials, PrivateKey };
inline constexpr std::array<Detector, 7> DETECTORS = {Detector::KeyValue,       Detector::Bearer, Detector::Token,
                                                      Detector::AwsAccessKey,   Detector::Jwt,
                                                      Detector::UrlCredentials, Detector::PrivateKey};

// "key-value", "bearer", "token", "aws-access-key", "jwt", "url-credentials",
// "private-key".
std::string_view detector_kind(Detector d);
// "key_value", "bearer", "token", "aws_access_key", "jwt", "url_credentials",
// "private_key".
std::string_view detector_name(Detector d);
// The shared compiled expression of a detector (compiled once per process);
// for PrivateKey, the expression of a block's first line.
const re2::RE2& detector_regex(Detector d);

// A user expression that does not compile.
struct PatternError {
  std::string pattern;
  std::string message;
  // "invalid pattern {}: {}", the pattern quoted and escaped.
  std::string text() const;
};

// One rule: a detector, or a user pattern with its kind.
struct Rule {
  std::optional<Detector> detector;
  std::string kind;                           // the detector's kind, or the pattern's
  std::shared_ptr<const re2::RE2> expression;  // user patterns only (immutable, shared by copies)
};

// One secret found in a line: [start, end) in bytes, on character boundaries.
struct Match {
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Match&) const = default;
};

// A pending change of a text: [start, end) replaced.
struct Edit {
  std::string replacement;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Edit&) const = default;
};

// A queue of characters consumed from the front (see take_cells).
struct CharQueue {
  std::u32string chars;
  std::size_t next = 0;
  bool empty() const { return next >= chars.size(); }
};

// Where a secret command-line flag carries its value.
struct SecretFlag {
  bool attached = false;     // the value follows "=" in the same argument
  std::size_t value_at = 0;  // byte offset of the value (just after the first "=")
};

class Redactor {
 public:
  std::vector<Rule> rules;
  std::string mask = "********";
  bool preserve_width = false;

  // No rules (the empty redactor); `secrets()` has the seven detectors.
  Redactor() = default;
  static Redactor secrets();

  // Builder steps: append a detector, or compile and append a user pattern
  // (kind "pattern", or `name`).
  Redactor detector(Detector d) &&;
  vorn::Result<Redactor, PatternError> pattern(std::string_view expression) &&;
  vorn::Result<Redactor, PatternError> named_pattern(std::string_view name, std::string_view expression) &&;

  bool has_detector(Detector d) const;

  // What one line hands to the next: whether it ends inside a private-key
  // block or a secret's block scalar.
  struct LineState {
    bool in_private_key = false;
    // The indentation of the key whose block scalar ("password: >-") the
    // line may continue, or npos.
    std::size_t block_indent = std::string_view::npos;
    // Whether the line before opened a secret element (<password>) whose
    // value is on the next line.
    bool element_value = false;
    // Whether the line before named a secret in a list of name and value
    // pairs ("- name: DB_PASSWORD") whose value is on the next line.
    bool name_value = false;
  };

  // The secrets of one line, sorted and merged (overlapping matches join and
  // keep the first one's kind; touching ones stay apart).
  std::vector<Match> find(std::string_view line) const;
  // The same for one line of a longer text, `state` carried from the line
  // before to the next.
  std::vector<Match> find(std::string_view line, LineState& state) const;

  // ---- Masks ----
  // The mask with every "{kind}" replaced by `kind`.
  static std::string mask_for(std::string_view mask, std::string_view kind);
  // mask_for of the kind, fitted to the secret's cell width when `fit`.
  std::string mask_text(std::string_view kind, std::string_view secret, bool fit) const;
  std::string replacement(const Match& m, std::string_view secret, bool fit) const;
  // One queue per match: its replacement, always fitted to the secret's width.
  std::vector<CharQueue> mask_line(std::string_view line, const std::vector<Match>& matches) const;
  // `text` with its secrets masked, line by line; line feeds are kept.
  std::string redact_str(std::string_view text) const;

  // ---- ANSI text and segments ----
  // The edits that mask the secrets of an ANSI text (visible characters and
  // string-sequence payloads such as OSC 8 targets), sorted by start.
  std::vector<Edit> ansi_edits(std::string_view text) const;
  std::string redact_ansi(std::string_view text) const;
  // Masked segments; each line keeps its width and each segment its style.
  std::vector<vorn::Segment> redact_segments(const std::vector<vorn::Segment>& segments) const;

  // A text with its secrets masked before it is laid out: each secret gives
  // way to its mask fitted to the secret's cell width, so the layout stays
  // that of the unmasked text and no wrap can show a piece of one; spans keep
  // their place. None when the text holds no secret.
  std::optional<vorn::Text> redact_text(const vorn::Text& text) const;

  // ---- Streams and arguments ----
  std::vector<std::string> redact_chunks(const std::vector<std::string>& chunks) const;
  std::vector<std::string> redact_byte_chunks(const std::vector<std::string_view>& chunks) const;
  std::vector<std::string> redact_args(const std::vector<std::string>& args) const;

  // ---- Exports: render on `console` with `print`, mask, then export ----
  using PrintStep = std::function<void(const vorn::Console&)>;
  std::string export_svg(const vorn::Console& console, const PrintStep& print, std::string_view title,
                         std::string_view unique_id) const;
  std::string export_html(const vorn::Console& console, const PrintStep& print) const;
  std::string export_html_classes(const vorn::Console& console, const PrintStep& print) const;
  std::string export_text(const vorn::Console& console, const PrintStep& print) const;
  std::string capture(const vorn::Console& console, const PrintStep& print) const;
};

// Whether a key name denotes a secret (password, token, api-key, auth...).
bool is_secret_key(std::string_view key);
// Whether a key ends in "key" (license_key, STREAM_KEY, PresharedKey, not
// public_key or primary_key): its value is a secret when it is token_like.
bool is_token_key(std::string_view key);
// Whether a value has the look of a token or a password (at least
// `min_length` characters, letters with digits, mixed case or symbols) and
// not of a word, a number, a boolean, a path, an address or a reference
// such as ${X} or {{ .Env.X }}.
bool token_like(std::string_view value, std::size_t min_length = 8);
// Whether `pattern` ("*" any run, "?" one character) matches all of `name`,
// ignoring case.
bool wildcard_match(std::string_view pattern, std::string_view name);

// `mask` fitted to exactly `width` cells.
std::string fit_mask(std::string_view mask, std::size_t width);
// Characters taken from the front of `queue` while they fit `width` cells,
// padded with spaces to exactly `width`; `last` empties the queue.
std::string take_cells(CharQueue& queue, std::size_t width, bool last);

// `text` with every character below U+0020 and from U+007F to U+009F
// replaced by "*" (for masks written inside escape sequences).
std::string control_free(std::string_view text);

// Cumulative byte ends of chunks.
template <class Chunks>
std::vector<std::size_t> chunk_ends(const Chunks& chunks) {
  std::vector<std::size_t> ends;
  ends.reserve(chunks.size());
  std::size_t sum = 0;
  for (const auto& c : chunks) ends.push_back(sum += std::string_view(c).size());
  return ends;
}
// The edited bytes cut back into one piece per chunk end.
std::vector<std::string> split_edited(std::string_view joined, const std::vector<Edit>& edits,
                                      const std::vector<std::size_t>& ends);
// The secret flag an argument is (--token, --password=VALUE), if any.
std::optional<SecretFlag> secret_flag(std::string_view arg);

// Renders a renderable and masks its segments.
class Redacted final : public vorn::Renderable {
 public:
  Redacted(Redactor redactor, std::shared_ptr<const vorn::Renderable> inner)
      : redactor_(std::move(redactor)), inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  Redactor redactor_;
  std::shared_ptr<const vorn::Renderable> inner_;
};

}  // namespace vorn_ext::redact
