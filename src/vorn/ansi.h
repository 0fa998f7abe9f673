// vorn::ansi: reading text styled with terminal escape sequences back into Text.
//
// SGR sequences become styles, OSC 8 sequences become hyperlinks, every other
// escape sequence is dropped and the rest is text. The decoder keeps the current
// style between lines and between calls, so a style opened on one line stays in
// force until the input resets it (only SGR 0 returns to the null style; codes
// that switch something off leave it explicitly off).
//
// Escapes recognised: OSC, ESC "]" up to the first ESC "\" or BEL on the same
// line (payload in between); a DCS, SOS, PM or APC string, ESC "P", "X", "^"
// or "_" up to the first ESC "\" on the same line, dropped whole; otherwise
// ESC followed by one character of "(", "@"-"Z",
// "\"-"_" (after "(" the designator character that follows is dropped too), or a
// CSI sequence ESC "[" parameters "0"-"?", intermediates " "-"/", one final
// "@"-"~". Bytes are scanned left to right once; malformed UTF-8 passes through as
// text, except a C2 byte that starts no character. What is left of an escape the decoder does not read (its ESC) and every
// other control character but tab and line feed (C0, DEL, C1) is removed from
// the text, so that decoded text never drives a terminal: "\x1b" "7x" gives
// "7x". A decoder is not meant to be shared between threads.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {

class AnsiDecoder {
 public:
  // A decoder whose current style is the null style.
  AnsiDecoder() = default;

  // Decodes one line, updating the current style. A carriage return overwrites:
  // only what follows the last "\r" is used (a line ending in "\r" gives an
  // empty text), except that "\r\n" is a line break and not an overwrite.
  // Plain text is appended with control characters (all but tab and line
  // feed) removed, in a copy of the current style unless that is null.
  Text decode_line(std::string_view line);
  // decode_line's text appended to `out`.
  void decode_line_into(std::string_view line, Text& out);
  // decode_line's text handed to `piece` a run at a time instead of being
  // made: each run of text between escapes, its control characters (all but
  // tab and line feed) removed and never empty, with the current style, or
  // nullptr when that is the null style. decode_line_into appends each run as
  // Text::append does, in a span of the style when there is one.
  void decode_line_pieces(std::string_view line,
                          const std::function<void(std::string_view, const Style*)>& piece);

  // One Text per line; lines end at "\n" or "\r\n", which are not part of them.
  // A final line ending starts no further line; the empty text gives no lines.
  std::vector<Text> decode(std::string_view text);

  // One Text per piece of `text` split at every "\n" (a "\r" right before the
  // "\n" belongs to the line break). A text ending in "\n" gives a final empty
  // line; the empty text gives one empty line.
  std::vector<Text> decode_split_newlines(std::string_view text);

  // From now on (with `on`), each control character removed from the text is
  // replaced by U+FFFD, except BEL, BS, VT, FF and CR, which text never
  // shows; by default they are all removed.
  void mark_controls(bool on) { mark_controls_ = on; }

  // The style in force for the next text decoded.
  const Style& style() const { return style_; }

 private:
  void apply_sgr(std::string_view parameters);
  void apply_osc(std::string_view payload);
  template <typename Plain>
  void decode_runs(std::string_view line, Plain&& plain);

  Style style_;
  bool mark_controls_ = false;
};

// ANSI-escaped text as one Text: the lines of decode_split_newlines (fresh
// decoder) joined by "\n" in `style`. The result has `style` as its base style,
// tab size 8, no justify, overflow or no-wrap, and a span of `style` over each
// separating newline when that style is not null.
Text from_ansi(std::string_view text, const StyleType& style = StyleType());
// As from_ansi, with the decoder's removed control characters marked by
// U+FFFD when `mark_controls` is set (AnsiDecoder::mark_controls).
Text from_ansi(std::string_view text, const StyleType& style, bool mark_controls);

}  // namespace vorn
