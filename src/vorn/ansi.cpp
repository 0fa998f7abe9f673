#include "vorn/ansi.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "vorn/color.h"
#include "vorn/lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn {

namespace {

constexpr char ESC = '\x1b';

// One escape sequence found in a line.
struct Escape {
  std::size_t start = 0;
  std::size_t end = 0;
  // OSC: the payload. Otherwise the body after ESC: one character, or a CSI
  // sequence from its "[" to its final byte.
  std::string_view body;
  bool osc = false;
};

bool in_range(char c, char low, char high) {
  return static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
         static_cast<unsigned char>(c) <= static_cast<unsigned char>(high);
}

// The first occurrence of a needle at or after a position, for positions that
// only move forward: a found occurrence is reused until the position passes it,
// so all the searches of a line together read it once.
class ForwardFind {
 public:
  ForwardFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  std::size_t at_or_after(std::size_t from) {
    if (!known_ || (found_ != std::string_view::npos && found_ < from)) {
      found_ = text_.find(needle_, from);
      known_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  std::size_t found_ = 0;
  bool known_ = false;
};

// The string terminators, BELs and line feeds of one line, for the OSC form
// and the other strings.
struct OscEnds {
  explicit OscEnds(std::string_view line) : terminator(line, "\x1b\\"), bell(line, "\x07"), line_feed(line, "\n") {}
  ForwardFind terminator;
  ForwardFind bell;
  ForwardFind line_feed;
};

// Tries to read an escape sequence at `at`, where `line[at]` is ESC; `at` only
// moves forward between calls with the same `ends`. The OSC form is tried first:
// it ends at the first string terminator or BEL (the other ending terminals
// take, as common in titles and links), and an ESC "]" with neither on the
// line is a lone two-character escape.
std::optional<Escape> escape_at(std::string_view line, std::size_t at, OscEnds& ends) {
  const std::size_t n = line.size();
  if (at + 1 >= n) return std::nullopt;
  const char c = line[at + 1];
  if (c == ']') {
    const std::size_t st = ends.terminator.at_or_after(at + 2);
    const std::size_t bel = ends.bell.at_or_after(at + 2);
    const std::size_t j = std::min(st, bel);
    if (j != std::string_view::npos && j < ends.line_feed.at_or_after(at + 2)) {
      return Escape{at, j + (j == bel ? 1 : 2), line.substr(at + 2, j - (at + 2)), true};
    }
  }
  // A device-control, start-of-string, privacy or application string (ESC
  // "P", "X", "^" or "_": a sixel or kitty image, a terminfo query, tmux's
  // passthrough) ends at the string terminator, BEL being part of it: with
  // the terminator on the line the whole string goes, else the ESC and its
  // one character alone, as any other such escape.
  if (c == 'P' || c == 'X' || c == '^' || c == '_') {
    const std::size_t st = ends.terminator.at_or_after(at + 2);
    if (st != std::string_view::npos && st < ends.line_feed.at_or_after(at + 2))
      return Escape{at, st + 2, line.substr(at + 1, 1), false};
  }
  if (c == '(' || in_range(c, '@', 'Z') || in_range(c, '\\', '_')) {
    return Escape{at, at + 2, line.substr(at + 1, 1), false};
  }
  if (c == '[') {
    std::size_t j = at + 2;
    while (j < n && in_range(line[j], '0', '?')) ++j;
    while (j < n && in_range(line[j], ' ', '/')) ++j;
    if (j < n && in_range(line[j], '@', '~')) {
      return Escape{at, j + 1, line.substr(at + 1, j - at), false};
    }
  }
  return std::nullopt;
}

// Whether the byte at `i` starts a control character that decoded text never
// holds: a C0 control other than tab and line feed, DEL, or a C1 control
// (U+0080 to U+009F, the bytes C2 80 to C2 9F). The escapes the decoder does
// not read leave their ESC here, and text from another program may hold raw
// controls of its own; none of them may reach a terminal from a Text. A C2
// byte that does not start a character (malformed input) goes too, so that
// taking a control or an escape out never joins it with a following 80 to 9F
// byte into a C1 control.
bool control_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20) return c != '\t' && c != '\n';
  if (c == 0x7F) return true;
  return c == 0xC2 && (i + 1 == text.size() || static_cast<unsigned char>(text[i + 1]) < 0xA0 ||
                       static_cast<unsigned char>(text[i + 1]) > 0xBF);
}

// The length of the control_at character at `i`: two bytes for a C1 control.
std::size_t control_length(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
                 (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80
             ? 2
             : 1;
}

// The position of the first control_at byte of `text` at or after `from`, or
// npos: an ESC, or a control to remove. Sixteen or eight bytes at a time
// where none of them is below 0x20, 0x7F or 0xC2.
std::size_t find_control(std::string_view text, std::size_t from) {
  std::size_t i = from;
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
  // The bytes from `base` on that may start a control, as bits.
  auto candidates = [&](std::size_t base) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + base));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  };
  while (i < n && n >= 16) {
    // The last few bytes are read in the sixteen that end the text.
    const std::size_t base = n - i >= 16 ? i : n - 16;
    unsigned mask = candidates(base) >> (i - base);
    while (mask != 0) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (control_at(text, at)) return at;
      mask &= mask - 1;
    }
    i = base + 16;
  }
#endif
  constexpr std::uint64_t ONES = 0x0101010101010101ULL;
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  auto zero_byte = [&](std::uint64_t w) { return (w - ONES) & ~w & HIGH; };
  while (n - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t below_space = (word - 0x20 * ONES) & ~word & HIGH;
    if ((below_space | zero_byte(word ^ (0x7F * ONES)) | zero_byte(word ^ (0xC2 * ONES))) == 0) {
      i += 8;
      continue;
    }
    for (const std::size_t end = i + 8; i < end; ++i)
      if (control_at(text, i)) return i;
  }
  for (; i < n; ++i)
    if (control_at(text, i)) return i;
  return std::string_view::npos;
}

// `text` without its control_at characters, copied into `scratch`: each one
// removed, or replaced by `mark` when that is not empty and the control is
// not one of those Text::append removes anyway (BEL, BS, VT, FF, CR).
std::string_view without_controls(std::string_view text, std::string& scratch, std::string_view mark) {
  scratch.clear();
  std::size_t kept = 0;
  for (std::size_t at = find_control(text, 0); at != std::string_view::npos; at = find_control(text, kept)) {
    scratch.append(text.substr(kept, at - kept));
    const char c = text[at];
    kept = at + control_length(text, at);
    if (!(c == '\x07' || c == '\x08' || c == '\x0b' || c == '\x0c' || c == '\r')) scratch.append(mark);
  }
  scratch.append(text.substr(kept));
  return scratch;
}

// Length in bytes of the UTF-8 character starting with `lead` (1 for a byte
// that cannot start one).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// The SGR codes of a parameter text, read one at a time: pieces between ";"
// holding anything but ASCII digits are skipped, an empty piece is 0, values
// above 255 are 255 and values that do not fit in 32 bits unsigned are 0.
class SgrCodes {
 public:
  explicit SgrCodes(std::string_view parameters) : rest_(parameters) {}

  std::optional<std::uint8_t> next() {
    while (!done_) {
      const std::size_t semi = rest_.find(';');
      std::string_view piece = rest_.substr(0, semi);
      if (semi == std::string_view::npos) {
        done_ = true;
      } else {
        rest_.remove_prefix(semi + 1);
      }
      std::uint64_t value = 0;
      bool digits = true;
      for (char ch : piece) {
        if (!in_range(ch, '0', '9')) {
          digits = false;
          break;
        }
        if (value <= UINT32_MAX) value = value * 10 + static_cast<std::uint64_t>(ch - '0');
      }
      if (!digits) continue;
      if (value > UINT32_MAX) return 0;
      return static_cast<std::uint8_t>(value > 255 ? 255 : value);
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// The style words of each SGR code that has some; empty for the others.
std::string_view sgr_words(unsigned code) {
  static constexpr std::string_view COLORS[] = {
      "color(0)", "color(1)", "color(2)",  "color(3)",  "color(4)",  "color(5)",
      "color(6)", "color(7)", "color(8)",  "color(9)",  "color(10)", "color(11)",
      "color(12)", "color(13)", "color(14)", "color(15)"};
  static constexpr std::string_view ON_COLORS[] = {
      "on color(0)", "on color(1)", "on color(2)",  "on color(3)",  "on color(4)",
      "on color(5)", "on color(6)", "on color(7)",  "on color(8)",  "on color(9)",
      "on color(10)", "on color(11)", "on color(12)", "on color(13)", "on color(14)",
      "on color(15)"};
  switch (code) {
    case 1: return "bold";
    case 2: return "dim";
    case 3: return "italic";
    case 4: return "underline";
    case 5: return "blink";
    case 6: return "blink2";
    case 7: return "reverse";
    case 8: return "conceal";
    case 9: return "strike";
    case 21: return "underline2";
    case 22: return "not dim not bold";
    case 23: return "not italic";
    case 24: return "not underline";
    case 25: return "not blink";
    case 26: return "not blink2";
    case 27: return "not reverse";
    case 28: return "not conceal";
    case 29: return "not strike";
    case 39: return "default";
    case 49: return "on default";
    case 51: return "frame";
    case 52: return "encircle";
    case 53: return "overline";
    case 54: return "not frame not encircle";
    case 55: return "not overline";
    default: break;
  }
  if (code >= 30 && code <= 37) return COLORS[code - 30];
  if (code >= 40 && code <= 47) return ON_COLORS[code - 40];
  if (code >= 90 && code <= 97) return COLORS[code - 82];
  if (code >= 100 && code <= 107) return ON_COLORS[code - 92];
  return {};
}

// The style of every SGR code with words, parsed once.
const std::array<std::optional<Style>, 256>& sgr_styles() {
  static const std::array<std::optional<Style>, 256> table = [] {
    std::array<std::optional<Style>, 256> t;
    for (unsigned code = 0; code < t.size(); ++code) {
      const std::string_view words = sgr_words(code);
      if (words.empty()) continue;
      VornResult<Style> parsed = Style::parse(words);
      if (parsed.ok()) t[code] = std::move(parsed).value();
    }
    return t;
  }();
  return table;
}

}  // namespace

void AnsiDecoder::apply_sgr(std::string_view parameters) {
  const auto& styles = sgr_styles();
  SgrCodes codes(parameters);
  while (std::optional<std::uint8_t> code = codes.next()) {
    if (*code == 0) {
      style_ = Style();
      continue;
    }
    if (*code == 38 || *code == 48) {
      const std::optional<std::uint8_t> mode = codes.next();
      if (!mode) return;
      Color color;
      if (*mode == 5) {
        const std::optional<std::uint8_t> number = codes.next();
        if (!number) return;
        color = Color::from_ansi(*number);
      } else if (*mode == 2) {
        const std::optional<std::uint8_t> red = codes.next();
        const std::optional<std::uint8_t> green = red ? codes.next() : std::nullopt;
        const std::optional<std::uint8_t> blue = green ? codes.next() : std::nullopt;
        if (!blue) return;
        color = Color::from_rgb(*red, *green, *blue);
      } else {
        continue;
      }
      Style layer;
      if (*code == 38) {
        layer.set_color(std::move(color));
      } else {
        layer.set_bgcolor(std::move(color));
      }
      style_ = Style::combine(style_, layer);
      continue;
    }
    if (const std::optional<Style>& layer = styles[*code]) style_ = Style::combine(style_, *layer);
  }
}

void AnsiDecoder::apply_osc(std::string_view payload) {
  if (payload.substr(0, 2) != "8;") return;
  const std::size_t semi = payload.find(';', 2);
  if (semi == std::string_view::npos) return;
  const std::string_view target = payload.substr(semi + 1);
  style_ = style_.update_link(target.empty() ? std::nullopt
                                             : std::optional<std::string_view>(target));
}

template <typename Plain>
void AnsiDecoder::decode_runs(std::string_view line, Plain&& plain) {
  // A carriage return overwrites the line from its start, unless it is the
  // first half of a "\r\n" line break.
  for (std::size_t i = line.size(); i-- > 0;) {
    if (line[i] == '\r' && (i + 1 == line.size() || line[i + 1] != '\n')) {
      line.remove_prefix(i + 1);
      break;
    }
  }

  // One scan finds the escapes and the controls to remove together; a run
  // of text is copied without them only when it holds one.
  std::string scratch;
  bool dirty = false;  // a control lies in the text not yet handed over
  auto text = [&](std::string_view run) {
    if (dirty) run = without_controls(run, scratch, mark_controls_ ? std::string_view("\uFFFD") : std::string_view());
    dirty = false;
    if (!run.empty()) plain(run);
  };
  std::size_t consumed = 0;
  std::size_t search = 0;
  OscEnds ends(line);
  while (search < line.size()) {
    const std::size_t at = find_control(line, search);
    if (at == std::string_view::npos) break;
    const std::optional<Escape> escape = line[at] == ESC ? escape_at(line, at, ends) : std::nullopt;
    if (!escape) {
      dirty = true;
      search = at + 1;
      continue;
    }
    if (consumed < escape->start) text(line.substr(consumed, escape->start - consumed));
    search = escape->end;
    consumed = escape->end;
    if (escape->osc) {
      apply_osc(escape->body);
    } else if (escape->body == "(") {
      // The character-set designator after ESC "(" goes with it.
      if (consumed < line.size()) {
        consumed += utf8_length(static_cast<unsigned char>(line[consumed]));
        if (consumed > line.size()) consumed = line.size();
      }
    } else if (escape->body.size() >= 2 && escape->body.front() == '[' &&
               escape->body.back() == 'm') {
      apply_sgr(escape->body.substr(1, escape->body.size() - 2));
    }
  }
  if (consumed < line.size()) text(line.substr(consumed));
}

Text AnsiDecoder::decode_line(std::string_view line) {
  Text out;
  decode_line_into(line, out);
  return out;
}

void AnsiDecoder::decode_line_into(std::string_view line, Text& out) {
  decode_runs(line, [&](std::string_view piece) {
    if (style_.is_null()) {
      out.append(piece);
    } else {
      out.append(piece, StyleType(style_));
    }
  });
}

void AnsiDecoder::decode_line_pieces(std::string_view line,
                                     const std::function<void(std::string_view, const Style*)>& piece) {
  decode_runs(line, [&](std::string_view run) { piece(run, style_.is_null() ? nullptr : &style_); });
}

std::vector<Text> AnsiDecoder::decode(std::string_view text) {
  std::vector<Text> lines;
  std::size_t start = 0;
  while (start < text.size()) lines.push_back(decode_line(next_line(text, start)));
  return lines;
}

std::vector<Text> AnsiDecoder::decode_split_newlines(std::string_view text) {
  std::vector<Text> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(decode_line(text.substr(start)));
      return lines;
    }
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(decode_line(line));
    start = nl + 1;
  }
}

Text from_ansi(std::string_view text, const StyleType& style) { return from_ansi(text, style, false); }

Text from_ansi(std::string_view text, const StyleType& style, bool mark_controls) {
  // The lines of decode_split_newlines joined by the separator, each decoded
  // straight into the joined text rather than into a text of its own.
  AnsiDecoder decoder;
  decoder.mark_controls(mark_controls);
  Text separator = Text::styled("\n", style);
  separator.set_tab_size(8);
  Text joined = separator.blank_copy();
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (start != 0) joined.append_text(separator);
    decoder.decode_line_into(line, joined);
    if (nl == std::string_view::npos) return joined;
    start = nl + 1;
  }
}

}  // namespace vorn
