// vorn::syntax::grammar_adapter: the built-in code highlighter.
//
// `GrammarHighlighter` colours code with the TextMate grammars and colour themes
// embedded in the library (vorn/textmate), and adds two themes of its own,
// "ansi_dark" and "ansi_light", that use terminal colour names. It has no state:
// grammars, themes and the ANSI tables are process-wide data built once, on first
// use, and read-only afterwards, so every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/highlight.h"
#include "vorn/color.h"
#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn/textmate/theme.h"

namespace vorn::syntax {

// Token classes of the ANSI themes, in table order.
enum class TokenType : std::uint8_t {
  Plain, Comment, Preprocessor, Keyword, KeywordType, Operator, OperatorWord, Builtin,
  Function, Namespace, Class, Exception, Decorator, Variable, Constant, Attribute,
  MarkupTag, String, Number, Deleted, Inserted, Heading, Subheading, Error,
};
inline constexpr std::size_t TOKEN_TYPE_COUNT = 24;

// The highlighting of one piece of code handed out a window of lines at a
// time, in order, so that a window's lines are all that is held at once (made
// by GrammarHighlighter::parts; the code must outlive it). The lines are
// those `highlight_for` gives, in the same styles.
class HighlightedParts {
 public:
  ~HighlightedParts();
  HighlightedParts(const HighlightedParts&) = delete;
  HighlightedParts& operator=(const HighlightedParts&) = delete;

  // The code's background and default style (no lines).
  const HighlightedCode& head() const;
  // The next lines, in place of what `lines` held; false, with `lines` empty,
  // once every line has been handed out.
  bool next(std::vector<HighlightedLine>& lines);

  // The same lines in a small form, for code short enough to be highlighted
  // by one highlighter (see `small`): per line, where its spans are in
  // `spans` and the number of its line break's style (-1 for none); per
  // span its offsets and the number of its style, read back with `style`.
  // A number keeps its style while this lives, and the style its address
  // until next_small is called again.
  struct CompactSpan {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t style;
  };
  struct CompactLine {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::int32_t newline = -1;
  };
  // Whether next_small serves this code; when it does, the lines are taken
  // all one way or all the other.
  bool small() const;
  // next's lines in the small form, in place of what the vectors held;
  // false, with both empty, once every line has been handed out.
  bool next_small(std::vector<CompactLine>& lines, std::vector<CompactSpan>& spans);
  const Style& style(std::uint32_t number) const;

 private:
  friend class GrammarHighlighter;
  HighlightedParts();
  struct State;
  std::unique_ptr<State> state_;
};

class GrammarHighlighter final : public CodeHighlighter {
 public:
  // The one process-wide instance.
  static std::shared_ptr<const CodeHighlighter> shared();

  // Fails only with the unknown-theme error. An empty or unknown language uses
  // the plain-text grammar.
  Result<HighlightedCode, HighlightError> highlight(std::string_view code, std::string_view language,
                                                    std::string_view theme) const override;
  // Always "base16-ocean.dark".
  std::string default_theme() const override;
  // The embedded themes plus "ansi_dark" and "ansi_light", sorted.
  std::vector<std::string> themes() const override;
  // The grammar names, sorted, without duplicates.
  std::vector<std::string> languages() const override;
  // The grammar for a file name (vorn/syntax/file_language.h).
  std::optional<std::string> language_for_path(std::string_view path) const override;
  // "Comment" and "Text" only; none for an unknown theme.
  std::optional<Style> token_style(std::string_view theme, std::string_view token_type) const override;

  // `highlight` for an output of `system`: with fewer colours than truecolor,
  // the theme's colours come fitted to that palette (see `palette_fit`).
  Result<HighlightedCode, HighlightError> highlight_for(std::string_view code, std::string_view language,
                                                        std::string_view theme,
                                                        std::optional<ColorSystem> system) const;
  // `highlight_for` a window of lines at a time; fails as it does.
  // `expected_text`: the bytes of code of this language the caller is to
  // colour in all, this code among them, when it knows more than this code
  // (see Syntax::expected_text).
  Result<std::unique_ptr<HighlightedParts>, HighlightError> parts(std::string_view code, std::string_view language,
                                                                  std::string_view theme,
                                                                  std::optional<ColorSystem> system,
                                                                  std::size_t expected_text = 0) const;
};

// A theme's colours as a palette of 16 or 256 colours shows them. Plain
// downgrading sends each colour to its nearest entry on its own, so a comment
// can land on its background's entry and vanish, and keywords, strings and
// names can all fall on one entry. The fit gives the background its nearest
// entry (of 256 colours, among the cube and the greys) on which the theme's
// colours can keep their contrast, keeps every foreground as readable there
// as on the theme's own background (nine tenths of its contrast, and at least
// 2.5:1, 4.5:1 for plain text, as far as the palette allows), gives the
// theme's distinct colours distinct entries while near enough entries are
// left, most used tokens first, and shows a comment that must share plain
// text's entry dim. Colours come back of the system's own kind, so the
// console's downgrade leaves them as they are.
struct PaletteFit {
  struct Entry {
    std::uint32_t rgb = 0;  // 0xRRGGBB of the theme colour
    Color color;
    bool dim = false;
  };
  ColorSystem system = ColorSystem::Truecolor;
  // The theme's background (0xRRGGBB), and what it becomes (none for a
  // theme without a background).
  std::optional<std::uint32_t> theme_background;
  std::optional<Color> background;
  // Foreground colours of the theme, sorted by `rgb`.
  std::vector<Entry> foregrounds;

  // `style` (converted from the theme) with its colours fitted.
  void apply(Style& style) const;
};

// The fit of an embedded theme for a system, built once per theme and system.
// Truecolor needs no fit: it gives null.
const PaletteFit* palette_fit(const textmate::Theme& theme, ColorSystem system);

// A theme name resolved: an embedded theme, or an ANSI theme with its dark flag.
struct ResolvedTheme {
  const textmate::Theme* theme = nullptr;  // null for the ANSI themes
  bool dark = false;
};

Result<ResolvedTheme, HighlightError> resolve_theme(std::string_view name);

// An engine style as a `Style`: both colours as truecolor, then bold, italic and
// underline from the font flags. Alpha is ignored.
Style to_style(const textmate::TokenStyle& style);

// The 24 styles of the ANSI themes, indexed by `TokenType`.
const std::vector<Style>& ansi_style(bool dark);

// The engine theme that marks each piece with its token class in the red channel
// of the foreground.
const textmate::Theme& ansi_marker_theme();

}  // namespace vorn::syntax
