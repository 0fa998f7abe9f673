// The text of raw HTML blocks, and HTML character references.
#include <string>

#include "vorn/markdown/entities.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/render.h"

namespace vorn_ext::rst::render {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 folds ASCII capitals onto small letters, so 'A' (0x41) is compared as 'a'
// (0x61).
bool is_hex_digit(char c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Windows-1252 characters for the numeric references 0x80 to 0x9F; 0 keeps
// the value itself.
constexpr char32_t C1_REPLACEMENTS[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Appends at most one character for a numeric reference. The range test comes first, so the cast
// on the last line only sees values up to 0x10FFFF that are not surrogates.
void numeric(std::string& out, std::uint64_t value, bool overflow) {
  if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    vorn::utf8::append(out, vorn::utf8::REPLACEMENT);
    return;
  }
  if (value == 0x0D) {
    out += '\r';
    return;
  }
  // The test keeps the index within the 32 entries. "&#150;" is 0x96, so it reads entry 0x16 (22),
  // which is 0x2013.
  if (value >= 0x80 && value <= 0x9F) {
    vorn::utf8::append(out, C1_REPLACEMENTS[value - 0x80]);
    return;
  }
  // These control codes and noncharacters add nothing to the output. The mask matches the last two
  // code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE. Tab, line feed and form feed are not
  // listed and pass through.
  if ((value >= 0x01 && value <= 0x08) || value == 0x0B || (value >= 0x0E && value <= 0x1F) || value == 0x7F ||
      (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE)
    return;
  vorn::utf8::append(out, static_cast<char32_t>(value));
}

// The character references of one text chunk decoded into `out`.
void decode_references(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      return;
    }
    out.append(text.substr(i, amp - i));
    std::size_t k = amp + 1;
    if (k >= text.size()) {
      out += '&';
      return;
    }
    if (text[k] == '#') {
      ++k;
      const bool hex = k < text.size() && (text[k] == 'x' || text[k] == 'X');
      if (hex) ++k;
      const std::size_t digits_start = k;
      std::uint64_t value = 0;
      bool overflow = false;
      while (k < text.size() && (hex ? is_hex_digit(text[k]) : is_ascii_digit(text[k]))) {
        const char c = text[k];
        const unsigned d = is_ascii_digit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        value = value * (hex ? 16 : 10) + d;
        // Clamping after each digit keeps the next multiplication well inside 64 bits, however
        // many digits follow. The flag has to be kept apart from the value, which goes on
        // changing.
        if (value > 0xFFFFFFFFull) {
          overflow = true;
          value = 0xFFFFFFFFull;
        }
        ++k;
      }
      // No digits followed "&#" or "&#x", so only the "&" is written and the scan resumes right
      // after it; the "#" is then copied as ordinary text.
      if (k == digits_start) {
        out += '&';
        i = amp + 1;
        continue;
      }
      if (k < text.size() && text[k] == ';') ++k;
      numeric(out, value, overflow);
      i = k;
      continue;
    }
    // A named reference: up to 32 characters, then a ";" when one follows.
    std::size_t chars = 0;
    // The limit counts decoded characters, while `k` moves by bytes, so a multi-byte character is
    // never cut in two.
    while (k < text.size() && chars < 32) {
      const char c = text[k];
      if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';') break;
      char32_t cp = 0;
      k += vorn::utf8::decode(text, k, cp);
      ++chars;
    }
    if (chars == 0) {
      out += '&';
      i = amp + 1;
      continue;
    }
    // The ";" becomes part of the looked-up name, so the lookup can tell a terminated name from a
    // bare one.
    if (k < text.size() && text[k] == ';') ++k;
    const std::string_view name = text.substr(amp + 1, k - amp - 1);
    if (auto value = vorn::markdown::named_reference(name)) {
      out.append(*value);
      i = k;
      continue;
    }
    // The longest known prefix of two or more characters, then the rest.
    bool found = false;
    // `name` holds at least one character here, so size() - 1 cannot wrap. For "&notit;" the tries
    // are "notit", "noti", then "not"; if "not" is known, its value is followed by "it;".
    for (std::size_t len = name.size() - 1; len >= 2; --len) {
      if (auto value = vorn::markdown::named_reference(name.substr(0, len))) {
        out.append(*value);
        out.append(name.substr(len));
        found = true;
        break;
      }
    }
    if (!found) {
      out += '&';
      out.append(name);
    }
    i = k;
  }
}

// Changes ASCII letters only and keeps the length, so an offset found in the lowered copy is also
// valid in the source text.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

// Looks the name up exactly as given and returns an owned copy of the value, or nullopt for an
// unknown name.
std::optional<std::string> entity(std::string_view name) {
  if (auto value = vorn::markdown::named_reference(name)) return std::string(*value);
  return std::nullopt;
}

// Returns the text between tags with its references decoded, dropping tags, comments and
// declarations. Each round decodes up to the next "<" and then decides what that "<" opens. A
// construct that is never closed ends the loop, and the rest of the content is dropped.
std::string strip_tags(std::string_view content) {
  std::string out;
  std::size_t pos = 0;
  // Lower-cased once, for the searches of script and style ends.
  std::optional<std::string> lowered;
  while (pos < content.size()) {
    const std::size_t lt = content.find('<', pos);
    // The final chunk is kept whole, references decoded: the content is
    // complete, so an "&" near its end waits for nothing.
    const std::size_t chunk_end = lt == std::string_view::npos ? content.size() : lt;
    decode_references(content.substr(pos, chunk_end - pos), out);
    pos = chunk_end;
    if (pos >= content.size()) break;
    const std::string_view rest = content.substr(pos);
    if (rest.size() > 1 && is_ascii_letter(rest[1])) {
      // A start tag: its ">" outside quotes.
      std::size_t k = 1;
      char quote = 0;
      // Quotes are tracked so that a ">" inside an attribute value, as in <a title="a>b">, does
      // not end the tag.
      while (k < rest.size()) {
        const char c = rest[k];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        ++k;
      }
      if (k >= rest.size()) break;
      std::size_t name_end = 1;
      while (name_end < rest.size() && (is_ascii_letter(rest[name_end]) || is_ascii_digit(rest[name_end])))
        ++name_end;
      const std::string name = ascii_lower(rest.substr(1, name_end - 1));
      pos += k + 1;
      if (name == "script" || name == "style") {
        if (!lowered) lowered = ascii_lower(content);
        const std::size_t close = lowered->find("</" + name, pos);
        if (close == std::string::npos) break;
        // Script and style content is copied raw, with no references decoded and no tags looked
        // for. `pos` then stands on the "</" of the end tag, which the next round removes.
        out.append(content.substr(pos, close - pos));
        pos = close;
      }
      continue;
    }
    // Must be tested before the general "<!" case below, which would end the comment at the first
    // ">" inside it.
    if (rest.starts_with("<!--")) {
      const std::size_t close = rest.find("-->");
      if (close == std::string_view::npos) break;
      pos += close + 3;
      continue;
    }
    if (rest.starts_with("</") || rest.starts_with("<?") || rest.starts_with("<!")) {
      const std::size_t close = rest.find('>');
      if (close == std::string_view::npos) break;
      pos += close + 1;
      continue;
    }
    // A "<" that opens nothing is kept as text when something follows it, as in "a < b"; as the
    // very last character it is dropped.
    if (rest.size() == 1) break;
    out += '<';
    pos += 1;
  }
  return out;
}

}  // namespace vorn_ext::rst::render
