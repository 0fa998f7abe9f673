#include "vorn_cli/controls.h"

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli::controls {

std::size_t sgr_length(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size() || text[at + 1] != '[') return 0;
  for (std::size_t j = at + 2; j < text.size(); ++j) {
    const char c = text[j];
    if (c == 'm') return j + 1 - at;
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return 0;
  }
  return 0;
}

namespace {

using vorn_ext::sanitize::sanitize_terminal_controls;

// The length of the escape sequence at `at` (where `text[at]` is ESC) that
// the ANSI decoder reads, or 0. The next string terminator and control are
// kept from call to call (`at` only grows), so a line is searched once.
class EscapeLength {
 public:
  explicit EscapeLength(std::string_view text) : text_(text) {}

  std::size_t operator()(std::size_t at) {
    if (at + 1 >= text_.size()) return 0;
    const char c = text_[at + 1];
    if (c == ']') {
      const std::size_t end = next(terminator_, "\x1b\\", at + 2);
      // Its text must be UTF-8 without a control to be kept as it is (a
      // link's target is text): the terminator's ESC is the first control
      // after it. A line feed or a carriage return inside would end the
      // decoder's line there, and what followed would reach it raw.
      if (end != std::string_view::npos && next_control(at + 2) == end &&
          vorn::utf8::is_valid(text_.substr(at + 2, end - (at + 2))))
        return end + 2 - at;
    }
    if (c == '(' || (c >= '@' && c <= 'Z') || (c >= '\\' && c <= '_')) return 2;
    if (c == '[') {
      std::size_t j = at + 2;
      while (j < text_.size() && text_[j] >= '0' && text_[j] <= '?') ++j;
      while (j < text_.size() && text_[j] >= ' ' && text_[j] <= '/') ++j;
      if (j < text_.size() && text_[j] >= '@' && text_[j] <= '~') return j + 1 - at;
    }
    return 0;
  }

 private:
  struct Found {
    std::size_t at = 0;
    bool known = false;
  };
  std::size_t next(Found& found, std::string_view needle, std::size_t from) {
    if (!found.known || (found.at != std::string_view::npos && found.at < from)) {
      found.at = text_.find(needle, from);
      found.known = true;
    }
    return found.at;
  }

  // The first C0 control or DEL at or after `from`.
  std::size_t next_control(std::size_t from) {
    if (!control_.known || (control_.at != std::string_view::npos && control_.at < from)) {
      control_.at = std::string_view::npos;
      for (std::size_t i = from; i < text_.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text_[i]);
        if (b < 0x20 || b == 0x7f) {
          control_.at = i;
          break;
        }
      }
      control_.known = true;
    }
    return control_.at;
  }

  std::string_view text_;
  Found terminator_;
  Found control_;
};

// Appends `piece` made inert; a clean piece is copied as it is.
void append_inert(std::string& out, std::string_view piece) {
  if (vorn_ext::sanitize::has_terminal_controls(piece)) out += sanitize_terminal_controls(piece);
  else out.append(piece);
}

}  // namespace

std::string shown(std::string_view text) {
  using vorn_ext::sanitize::sanitize_terminal_and_bidi_controls;
  if (text.find('\0') == std::string_view::npos) return sanitize_terminal_and_bidi_controls(text);
  std::string without;
  without.reserve(text.size());
  for (char c : text)
    if (c != '\0') without.push_back(c);
  return sanitize_terminal_and_bidi_controls(without);
}

std::string name(std::string_view text) {
  std::string cleaned = shown(text);
  if (cleaned.find_first_of("\n\t") == std::string::npos) return cleaned;
  std::string out;
  out.reserve(cleaned.size() + 16);
  for (char c : cleaned) {
    if (c == '\n') out += "\u240A";
    else if (c == '\t') out += "\u2409";
    else out.push_back(c);
  }
  return out;
}

std::string size(std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1024 * 1024;
  if (bytes >= MIB && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

namespace {

// The text made inert but for carriage returns (with `keep_carriage_returns`)
// and the escapes `kept(at)` gives a length.
template <typename Kept>
std::string keep_some(std::string_view text, bool keep_carriage_returns, Kept&& kept_at) {
  const std::string_view stops = keep_carriage_returns ? std::string_view("\x1b\r") : std::string_view("\x1b");
  if (text.find_first_of(stops) == std::string_view::npos) return sanitize_terminal_controls(text);
  std::string out;
  out.reserve(text.size());
  // `plain` is where the text not yet written starts; a piece of it is made
  // inert as a whole when a kept sequence (or the end) is reached.
  std::size_t plain = 0;
  std::size_t at = text.find_first_of(stops);
  while (at != std::string_view::npos) {
    const std::size_t kept = text[at] == '\r' ? 1 : kept_at(at);
    if (kept > 0) {
      if (at > plain) append_inert(out, text.substr(plain, at - plain));
      out.append(text.substr(at, kept));
      plain = at + kept;
    }
    at = text.find_first_of(stops, at + (kept > 0 ? kept : 1));
  }
  if (plain < text.size()) append_inert(out, text.substr(plain));
  return out;
}

}  // namespace

std::string keep_colors(std::string_view text, bool keep_carriage_returns) {
  return keep_some(text, keep_carriage_returns, [&](std::size_t at) { return sgr_length(text, at); });
}

std::string keep_escapes(std::string_view text) {
  return keep_some(text, true, EscapeLength(text));
}

std::string overstrikes_as_styles(std::string_view text) {
  if (text.find('\b') == std::string_view::npos) return std::string(text);
  // The printable character at `at` (a C0 or C1 control, DEL or a
  // malformed byte is none): its bytes, or nothing.
  auto character = [&](std::size_t at) -> std::string_view {
    if (at >= text.size()) return {};
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, at, c);
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0) || (c == vorn::utf8::REPLACEMENT && n == 1);
    return control ? std::string_view() : text.substr(at, n);
  };
  constexpr unsigned BOLD = 1, UNDERLINE = 2;
  unsigned open = 0;
  std::string out;
  out.reserve(text.size() + 16);
  auto style = [&](unsigned wanted) {
    if (wanted == open) return;
    std::string codes;
    if ((open & BOLD) && !(wanted & BOLD)) codes += "22;";
    if ((open & UNDERLINE) && !(wanted & UNDERLINE)) codes += "24;";
    if (!(open & BOLD) && (wanted & BOLD)) codes += "1;";
    if (!(open & UNDERLINE) && (wanted & UNDERLINE)) codes += "4;";
    codes.back() = 'm';
    out += "\x1b[";
    out += codes;
    open = wanted;
  };
  for (std::size_t at = 0; at < text.size();) {
    std::string_view first = character(at);
    std::size_t end = at + first.size();
    if (first.empty() || end >= text.size() || text[end] != '\b' || character(end + 1).empty()) {
      style(0);
      const std::size_t n = first.empty() ? 1 : first.size();
      out.append(text.substr(at, n));
      at += n;
      continue;
    }
    // A character and each one struck over it after a backspace.
    unsigned how = 0;
    std::string_view shown = first, before = first;
    bool underscores_only = first == "_";
    while (end < text.size() && text[end] == '\b') {
      const std::string_view next = character(end + 1);
      if (next.empty()) break;
      if (next == before) how |= BOLD;
      if ((next == "_") != (before == "_")) how |= UNDERLINE;
      if (next != "_") shown = next;
      underscores_only = underscores_only && next == "_";
      before = next;
      end += 1 + next.size();
    }
    if (underscores_only) how &= ~UNDERLINE;
    style(how);
    out.append(shown);
    at = end;
  }
  style(0);
  return out;
}

}  // namespace vorn_cli::controls
