#pragma once
// vorn_ext::ansi_explain: terminal output cut into tokens (text, control
// characters, ESC, CSI, SGR, OSC and the DCS/APC/PM/SOS strings), each with its
// byte range, raw text and a meaning in words; and the view that prints an
// explanation as a table or inline.
//
// The explainer exists to show untrusted output safely: no meaning, message or
// view output ever holds a byte of the input that could act on a terminal.
// Data taken from the input is written in the quoted form or with its control
// and bidirectional-formatting characters made visible (escape_controls);
// printable data is shown as it is.
//
// Nothing here fails: malformed input becomes invalid tokens with messages,
// and sequences without a table entry are named "unrecognised ...". Work is
// linear in the input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn_ext::ansi_explain {

// ---- Token model ----

enum class StringKind { Dcs, Apc, Pm, Sos };
// "DCS", "APC", "PM", "SOS".
std::string_view string_kind_name(StringKind kind);

enum class Terminator { Bel, St };

// One SGR effect: the parameter text it stands for and its description.
struct Effect {
  std::string code;
  std::string description;
  bool operator==(const Effect&) const = default;
};

struct TextRun {
  std::string text;
  bool operator==(const TextRun&) const = default;
};
struct Sgr {
  std::string raw;
  std::string params;
  std::vector<Effect> effects;
  bool operator==(const Sgr&) const = default;
};
struct Csi {
  std::string raw;
  std::string params;  // private marker included
  std::string intermediates;
  char32_t final_byte = 0;
  std::string meaning;
  bool operator==(const Csi&) const = default;
};
struct Osc {
  std::string raw;
  std::optional<std::uint32_t> code;
  Terminator terminator = Terminator::Bel;
  std::string meaning;
  bool operator==(const Osc&) const = default;
};
struct Esc {
  std::string raw;
  std::string meaning;
  bool operator==(const Esc&) const = default;
};
struct Str {
  StringKind kind = StringKind::Dcs;
  std::string raw;
  std::size_t payload_bytes = 0;
  std::string meaning;
  bool operator==(const Str&) const = default;
};
struct ControlChar {
  std::uint8_t ch = 0;  // 0-31, 127 or 128-159
  std::string_view name;
  bool operator==(const ControlChar&) const = default;
};
struct Invalid {
  std::string raw;
  std::string message;
  bool operator==(const Invalid&) const = default;
};

struct Token {
  std::variant<TextRun, Sgr, Csi, Osc, Esc, Str, ControlChar, Invalid> value;

  // The exact slice of the input the token covers (for a control character,
  // the character itself in UTF-8).
  std::string raw() const;
  // The meaning in words: "{n} character(s)" for text, the SGR effects joined
  // with ", ", the control's meaning, the stored meaning, or the message.
  std::string meaning() const;
  // "text", "SGR", "CSI", "OSC", "ESC", "DCS", "APC", "PM", "SOS", "control"
  // or "invalid".
  std::string_view kind_name() const;

  bool is_text() const { return std::holds_alternative<TextRun>(value); }
  bool is_invalid() const { return std::holds_alternative<Invalid>(value); }
  bool operator==(const Token&) const = default;
};

struct Spanned {
  Token token;
  std::size_t start = 0;  // byte offset in the UTF-8 text
  std::size_t len = 0;    // bytes
  bool operator==(const Spanned&) const = default;
};

struct Explanation {
  // In text order, covering the whole text without gaps or overlaps.
  std::vector<Spanned> tokens;
  // What the text shows: the text runs, with TAB and LF controls kept.
  std::string visible_text;

  // Every token that is not plain text, in order.
  std::vector<const Spanned*> escapes() const;
  // Every invalid token, in order.
  std::vector<const Spanned*> invalid() const;
};

// The tokens of a text kept small for showing a large one: the text (decoded
// as explain decodes it), where each token starts, and the visible text; a
// token is lexed again from the text each time it is read, and reads as the
// explanation's token at the same index.
class TokenList {
 public:
  explicit TokenList(std::string_view text);

  std::size_t size() const { return size_; }
  // Token `index` (below size()) with its range.
  Spanned at(std::size_t index) const;
  bool is_text(std::size_t index) const { return (start_word(index) & TEXT_BIT) != 0; }
  // As Explanation::visible_text.
  const std::string& visible_text() const { return visible_; }

 private:
  static constexpr std::uint32_t TEXT_BIT = std::uint32_t{1} << 31;
  // The starts are kept in blocks of a fixed size, so that a text of many
  // tiny tokens never holds a list of them beside its grown copy. A block
  // holds groups of GROUP tokens: a group that spans less than 32 KiB keeps
  // its first token's start and, for each token, 15 bits of its distance
  // from it and the text bit; a wider one (WIDE_BIT on its start) keeps
  // where its tokens' whole words are in wide_.
  static constexpr unsigned BLOCK_BITS = 16;
  static constexpr std::size_t BLOCK = std::size_t{1} << BLOCK_BITS;
  static constexpr unsigned GROUP_BITS = 6;
  static constexpr std::size_t GROUP = std::size_t{1} << GROUP_BITS;
  static constexpr std::uint32_t WIDE_BIT = std::uint32_t{1} << 31;
  static constexpr std::uint16_t NEAR_TEXT = 0x8000;
  struct Block {
    std::unique_ptr<std::uint16_t[]> offsets;  // a token's distance from its group's start
    std::unique_ptr<std::uint32_t[]> starts;   // a group's first start, or WIDE_BIT and its place in wide_
  };
  // Token `index`'s start, with TEXT_BIT set on a text run.
  std::uint32_t start_word(std::size_t index) const {
    const Block& block = blocks_[index >> BLOCK_BITS];
    const std::size_t at = index & (BLOCK - 1);
    const std::uint32_t first = block.starts[at >> GROUP_BITS];
    if ((first & WIDE_BIT) != 0) return wide_[(first & ~WIDE_BIT) + (at & (GROUP - 1))];
    const std::uint16_t offset = block.offsets[at];
    return (first + (offset & ~NEAR_TEXT)) | ((offset & NEAR_TEXT) != 0 ? TEXT_BIT : 0);
  }
  // Puts the `count` words of the group being read into its block.
  void put_group(const std::uint32_t* words, std::size_t count);

  std::string text_;
  std::vector<Block> blocks_;
  std::vector<std::uint32_t> wide_;  // the words of the wide groups
  std::size_t size_ = 0;
  std::string visible_;
};

// The tokens of `text`. Text that is not valid UTF-8 is first decoded with
// decode_bytes, so offsets are then those of the decoded text.
Explanation explain(std::string_view text);
// explain of decode_bytes(bytes).
Explanation explain_bytes(std::string_view bytes);
// The bytes as UTF-8: valid runs kept; each byte of an ill-formed sequence
// (maximal subparts) replaced on its own, 0x80-0x9F by the C1 control of that
// value and any other byte by U+FFFD.
std::string decode_bytes(std::string_view bytes);

// ---- Control, ESC and CSI words ----

// "NUL" ... "US", "DEL", "PAD" ... "APC" ("TAB" for U+0009); "?" otherwise.
std::string_view control_name(char32_t c);
// The text for "interrupted by" messages: the short name of a control, else
// the character in single quotes (\' and \\ escaped; combining or unprintable
// characters as \u{hex}).
std::string describe_char(char32_t c);
// The meaning of a control's short name ("control character" when unlisted).
std::string_view control_meaning(std::string_view name);
// The meaning of ESC {intermediates}{final}.
std::string esc_meaning(std::string_view intermediates, char32_t final_char);
// The meaning of CSI {params}{intermediates}{final}, private marker included in
// `params`. Final "m" without marker or intermediates is unrecognised here.
std::string csi_meaning(std::string_view params, std::string_view intermediates,
                        char32_t final_char);
// The name of DEC private mode `mode` ("private mode {n}" when unlisted).
std::string dec_mode(std::uint32_t mode);

// ---- SGR effects ----

// The effects of the parameter text of one SGR sequence, in order. A long
// list (more than 32 effects) keeps its first 16 and last 16, with the effect
// {"…", "… N more parameters"} between them; mode lists, palette lists and
// the parameters quoted in a meaning are bounded the same way.
std::vector<Effect> sgr_effects(std::string_view params);
// The description of one SGR code ("unknown SGR {n}" when unlisted).
std::string simple_sgr(std::uint32_t code);
// "256-colour {n} (...)" for a palette index.
std::string indexed(std::uint32_t index);

// ---- OSC and string sequences ----

// The meaning of OSC data (without introducer and terminator).
std::string osc_meaning(std::string_view data);
// The meaning of the data of a DCS, APC, PM or SOS string, and its payload size
// in bytes.
std::pair<std::string, std::size_t> string_meaning(StringKind kind, std::string_view data);
// The first `max_chars` characters followed by "…" when the text is longer;
// otherwise the text unchanged.
std::string truncate(std::string_view text, std::size_t max_chars);

// ---- View ----

// The raw text with ESC written as "ESC" and every other C0 control, DEL and
// C1 control as "<NAME>"; other characters unchanged.
std::string escape_visible(std::string_view raw);

class ExplanationView final : public vorn::Renderable {
 public:
  enum class Mode { Table, Inline };

  // Borrows `explanation` (or `tokens`) for the view's life.
  explicit ExplanationView(const Explanation& explanation) : explanation_(&explanation) {}
  explicit ExplanationView(const TokenList& tokens) : tokens_(&tokens) {}

  // Raw column width, at least 8.
  ExplanationView& raw_width(std::size_t width);
  ExplanationView& mode(Mode mode) {
    mode_ = mode;
    return *this;
  }
  ExplanationView& escapes_only(bool on) {
    escapes_only_ = on;
    return *this;
  }
  ExplanationView& show_visible(bool on) {
    show_visible_ = on;
    return *this;
  }
  std::size_t raw_width() const { return raw_width_; }

  // The text with every sequence replaced by its meaning in brackets ("⟨⟩",
  // or "<>" when `ascii`); TAB and LF kept, other controls by short name,
  // bidirectional formatting characters as "\u{202E}". The table's Raw
  // column and its visible text line show them in the same form.
  std::string inline_text(bool ascii) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The same segments handed to `sink` a row or a line at a time.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  class ExplanationRows;
  // Over either source: the token count, whether token `i` is text, and
  // token `i` handed to `use`.
  std::size_t token_count() const;
  bool token_is_text(std::size_t i) const;
  template <typename Use>
  void with_token(std::size_t i, Use&& use) const;
  const std::string& visible_text() const;

  const Explanation* explanation_ = nullptr;
  const TokenList* tokens_ = nullptr;
  std::size_t raw_width_ = 40;
  Mode mode_ = Mode::Table;
  bool escapes_only_ = false;
  bool show_visible_ = true;
};

}  // namespace vorn_ext::ansi_explain
