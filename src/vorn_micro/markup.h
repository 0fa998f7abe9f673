// vorn_micro::markup: `:micro:name:` tokens in console markup and Markdown.
//
// Both paths work in two steps around the ordinary renderer. Console markup:
// PreparedMarkup::make replaces each usable token by one private-use sentinel
// character (U+100000 + k for the k-th token), the caller renders the result
// as usual, and finish() puts the asset's placeholder in place of each
// sentinel, keeping every other span. Markdown: PreparedMarkdown::make replaces
// each token by its sentinel repeated `cols` times so that layout sees the
// right width; MarkdownView turns each sentinel run of the output into the
// placeholder cells.
//
// Nothing fails: tokens that cannot be used stay in the text as written and are
// reported as diagnostics, in source order. A source that already holds
// sentinel characters has no token replaced. Every pass is linear in the text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/text.h"
#include "vorn_micro/model.h"
#include "vorn_micro/render.h"

namespace vorn_micro::markup {

inline constexpr std::string_view PREFIX = ":micro:";
// Sentinels available to one source: U+100000..U+10FFFD.
inline constexpr std::size_t MAX_TOKENS = 65534;

struct Token {
  enum class Kind : std::uint8_t {
    Asset,      // name, [start, end) from the first ":" to after the closing ":"
    Escaped,    // ":micro:" after a backslash; start is the backslash's offset
    Malformed,  // ":micro:" without a valid name and ":"; end = start + 7
  };
  Kind kind = Kind::Asset;
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Token&) const = default;
};

// The tokens of `text` in source order. With `markup`, console markup tags
// ("[" after an even number of backslashes, then a-z, "#", "/" or "@", up to
// the first "]" when no "[" comes before it) are skipped whole.
std::vector<Token> scan(std::string_view text, bool markup);

struct Diagnostic {
  enum class Kind : std::uint8_t { UnknownAsset, Malformed, Reserved };
  std::string text;  // the token as written (":micro:" for Malformed)
  Kind kind = Kind::Malformed;
  std::string name;  // UnknownAsset
  std::uint64_t at = 0;

  // "unknown micro asset {} at byte {}", "{} at byte {} is not a micro asset
  // token (write :micro:name:)", "{} at byte {} was left as written: the input
  // holds reserved private-use characters" (names and texts quoted).
  std::string display() const;

  bool operator==(const Diagnostic&) const = default;
};

// Whether `text` holds a character of U+100000..U+10FFFD.
bool holds_sentinels(std::string_view text);

struct PreparedMarkup {
  std::string markup;
  std::vector<std::pair<char32_t, SharedAsset>> placeholders;
  std::vector<Diagnostic> diagnostics;
  render::Preference preference = render::Preference::Emoji;

  static PreparedMarkup make(std::string_view text, const registry::MicroRegistry& registry,
                             render::Preference preference);
  // The rendered prepared markup with each of its sentinels replaced by a new
  // placeholder (a new id every time).
  vorn::Text finish(const vorn::Text& rendered) const;
};

// One replacement inside a Text: bytes [start, end) of its plain string, by
// `replacement` (nothing: removed).
struct Edit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<vorn::Text> replacement;
};

// `text` with the edits (ascending, not overlapping) applied: spans are moved
// with the text, a span over an edited range covers the whole replacement, the
// replacements' own spans follow the others.
vorn::Text splice(const vorn::Text& text, std::vector<Edit> edits);

// PreparedMarkup::make, Console::render_str of the prepared markup, finish.
std::pair<vorn::Text, std::vector<Diagnostic>> render_markup(const vorn::Console& console,
                                                             std::string_view text,
                                                             const registry::MicroRegistry& registry,
                                                             render::Preference preference);

struct MarkdownItem {
  char32_t sentinel = 0;
  SharedAsset asset;
  render::MicroMeta meta;
};

class MarkdownView;

struct PreparedMarkdown {
  std::string source;
  std::vector<MarkdownItem> items;
  std::vector<Diagnostic> diagnostics;
  render::Preference preference = render::Preference::Emoji;

  // Tokens inside link reference definitions, code blocks, code spans,
  // autolinks and link destinations or titles are left alone, without
  // diagnostics; an escaped token is left to the Markdown renderer.
  static PreparedMarkdown make(std::string_view source, const registry::MicroRegistry& registry,
                               render::Preference preference);
  // The view of `markdown`, the Markdown renderable the caller built from `source`.
  MarkdownView view(std::shared_ptr<const vorn::Renderable> markdown) const;
};

// A Markdown render whose sentinel runs become placeholder cells.
class MarkdownView final : public vorn::Renderable {
 public:
  MarkdownView(std::shared_ptr<const vorn::Renderable> markdown, std::vector<MarkdownItem> items,
               render::Preference preference);

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The options' max_width as minimum and maximum.
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

 private:
  std::shared_ptr<const vorn::Renderable> markdown_;
  std::vector<MarkdownItem> items_;
  render::Preference preference_;
};

}  // namespace vorn_micro::markup
