#include "vorn_ext/sanitize.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "vorn/utf8.h"

namespace vorn_ext::sanitize {

namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> cps;
  cps.reserve(text.size());
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    cps.push_back(c);
  }
  return cps;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

constexpr char32_t SYMBOL_FOR_ESCAPE = 0x241B;

void append_escape(std::string& out, char32_t c) { fmt::format_to(std::back_inserter(out), "\\u{{{:04X}}}", unsigned(c)); }

// One control character (C0, DEL or C1) in its visible form.
void append_visible(std::string& out, char32_t c) {
  if (c < 0x20) vorn::utf8::append(out, 0x2400 + c);
  else if (c == 0x7F) vorn::utf8::append(out, 0x2421);
  else append_escape(out, c);
}

}  // namespace

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string sanitize_terminal_controls(std::string_view text) {
  std::size_t i = vorn::utf8::terminal_safe_prefix(text);
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(text.size() + 16);
  char32_t c = 0;
  while (i < text.size()) {
    const std::size_t n = vorn::utf8::scan(text, i, c);
    if (n == 0) {
      vorn::utf8::append(out, vorn::utf8::REPLACEMENT);
      i += 1;
      continue;
    }
    if (vorn::utf8::terminal_obeys(c)) append_visible(out, c);
    else out.append(text.substr(i, n));
    i += n;
    // The safe stretch after it as it is.
    const std::size_t safe = vorn::utf8::terminal_safe_prefix(text.substr(i));
    out.append(text.substr(i, safe));
    i += safe;
  }
  return out;
}

std::size_t find_bidi_control(std::string_view text) {
  std::size_t first = text.size();
  for (const char lead : {'\xD8', '\xE2'}) {
    const char* const begin = text.data();
    const char* const end = begin + first;
    for (const char* at = static_cast<const char*>(std::memchr(begin, lead, first)); at != nullptr;
         at = static_cast<const char*>(std::memchr(at + 1, lead, static_cast<std::size_t>(end - at - 1)))) {
      char32_t c = 0;
      if (vorn::utf8::scan(text, static_cast<std::size_t>(at - begin), c) != 0 && is_bidi_control(c)) {
        first = static_cast<std::size_t>(at - begin);
        break;
      }
    }
  }
  return first;
}

std::string escape_bidi_controls(std::string_view text) {
  std::size_t i = find_bidi_control(text);
  if (i == text.size()) return std::string(text);
  std::string out(text.substr(0, i));
  out.reserve(text.size() + 16);
  char32_t c = 0;
  while (i < text.size()) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (is_bidi_control(c)) append_escape(out, c);
    else out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string sanitize_terminal_and_bidi_controls(std::string_view text) {
  return escape_bidi_controls(sanitize_terminal_controls(text));
}

bool has_terminal_or_bidi_controls(std::string_view text) {
  return has_terminal_controls(text) || find_bidi_control(text) != text.size();
}

std::string sanitize_single_line(std::string_view text) {
  const std::string safe = sanitize_terminal_and_bidi_controls(text);
  std::string out;
  out.reserve(safe.size());
  for (char ch : safe) {
    if (ch == '\n') out += "\xe2\x90\x8a";       // U+240A
    else if (ch == '\t') out += "\xe2\x90\x89";  // U+2409
    else out.push_back(ch);
  }
  return out;
}

std::string sanitize_ansi_for_decoder(std::string_view text) {
  const std::vector<char32_t> cp = code_points(text);
  const std::size_t n = cp.size();
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // Where the last unterminated OSC's scan stopped, and the same for the
  // other strings, which only ESC \ ends. A scan that found no terminator
  // before a line feed (or the end) holds for every string of its kind that
  // starts before that point: none is scanned twice, so a line of
  // unterminated strings costs linear time.
  std::size_t unterminated_until = 0;
  std::size_t string_unterminated_until = 0;
  // Where the string whose body starts at `from` ends, past its terminator
  // (ESC \, or BEL too when `bell_ends`), or 0 when none ends it on its line.
  auto string_end = [&](std::size_t from, bool bell_ends, std::size_t& until) -> std::size_t {
    if (from < until) return 0;
    std::size_t j = from;
    for (; j < n && cp[j] != '\n'; ++j) {
      if (bell_ends && cp[j] == 0x07) return j + 1;
      if (cp[j] == 0x1B && j + 1 < n && cp[j + 1] == '\\') return j + 2;
    }
    until = j;
    return 0;
  };
  while (i < n) {
    const char32_t c = cp[i];
    if (c == '\t' || c == '\n' || c == '\r') {
      vorn::utf8::append(out, c);
      ++i;
      continue;
    }
    if (c != 0x1B) {
      if (is_control(c)) append_visible(out, c);
      else vorn::utf8::append(out, c);
      ++i;
      continue;
    }
    if (i + 1 == n) {  // a final ESC
      vorn::utf8::append(out, SYMBOL_FOR_ESCAPE);
      break;
    }
    const char32_t next = cp[i + 1];
    if (next == '(') {  // a character-set selection ("ESC ( B" after every tput sgr0): dropped with its designator
      i += 2;
      if (i < n && cp[i] >= 0x20 && cp[i] <= 0x7E) ++i;
    } else if (next == '[') {  // CSI: parameters, intermediates, a final byte
      std::size_t j = i + 2;
      while (j < n && cp[j] >= 0x30 && cp[j] <= 0x3F) ++j;
      while (j < n && cp[j] >= 0x20 && cp[j] <= 0x2F) ++j;
      if (j < n && cp[j] >= 0x40 && cp[j] <= 0x7E) {
        for (std::size_t k = i; k <= j; ++k) vorn::utf8::append(out, cp[k]);
        i = j + 1;
      } else {
        vorn::utf8::append(out, SYMBOL_FOR_ESCAPE);
        ++i;
      }
    } else if (next == ']') {  // OSC: dropped up to BEL or ESC \; unterminated, only ESC ] go
      const std::size_t end = string_end(i + 2, true, unterminated_until);
      i = end ? end : i + 2;
    } else if (next == 'P' || next == 'X' || next == '^' || next == '_') {
      // DCS, SOS, PM, APC (an image, a query, a passthrough): dropped up to
      // ESC \ on its line, BEL being data; unterminated, only its two
      // characters go.
      const std::size_t end = string_end(i + 2, false, string_unterminated_until);
      i = end ? end : i + 2;
    } else if ((next >= 0x40 && next <= 0x5A) || next == '\\') {
      i += 2;  // other two-character escapes: both dropped
    } else {
      vorn::utf8::append(out, SYMBOL_FOR_ESCAPE);
      ++i;
    }
  }
  return out;
}

std::string quote_debug(std::string_view text) { return quote_debug(text, QuoteForm{}); }

std::string quote_debug(std::string_view text, const QuoteForm& form) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c == 0 && form.nul_as_zero)
          out += "\\0";
        else if (is_control(c) || is_bidi_control(c) || c == 0x2028 || c == 0x2029 ||
                 (form.escape_plane_16 && c >= 0x100000 && c <= 0x10FFFD))
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", unsigned(c));
        else if (n == 1 && c == vorn::utf8::REPLACEMENT) vorn::utf8::append(out, c);
        else out.append(text.substr(i, n));
    }
    i += n;
  }
  out.push_back('"');
  return out;
}

}  // namespace vorn_ext::sanitize
