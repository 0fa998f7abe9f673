/*
 * Turns a link destination into the form a link carries (host in Punycode, text percent encoded)
 * and the form a reader sees (both undone where possible), and decides whether its scheme is
 * acceptable. Both normalisations first try plain_link, which passes common links through
 * unchanged. Otherwise Url::parse cuts the text into pieces, the host is converted, Url::format
 * joins the pieces and the percent step runs over the result. Parsing works on code points, while
 * the pieces are stored as UTF-8. validate_link stands apart and looks only at how the text
 * begins. The state kept between calls is the per-thread list of answers in normalize_link.
 */
#include "vorn/markdown_url.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn/hex_digit.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vorn::markdown_url {
namespace {

// ---- UTF-8 <-> code points (a malformed byte reads as U+FFFD) ----

std::u32string to_u32(std::string_view s) { return utf8::decode_all(s); }

void append_utf8(std::string& out, char32_t cp) { utf8::append(out, cp); }

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// The set Python's str.strip removes, wider than ASCII white space: it also holds the separators
// 0x1C to 0x1F, U+0085 and the no-break space. The zero width space U+200B is not in it and stays
// in the text.
bool is_python_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The result is a view into `s`, so the characters must outlive it; callers copy it into a string
// of their own. Text of white space alone gives an empty view.
std::u32string_view trim_python_space(std::u32string_view s) {
  while (!s.empty() && is_python_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_python_space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hex(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The four characters outside ASCII are case variants of "i", "s" and "k", which a caseless match
// of a to z also takes in.
bool is_scheme_char(char32_t c) {
  return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == 0x130 || c == 0x131 ||
         c == 0x17F || c == 0x212A;
}
bool is_host_part_char(char32_t c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '_'; }

constexpr std::u32string_view HOST_ENDING = U"/?#";
// Neither ":" nor "@" is in this set, so a port stays attached to the host run until parse takes
// it off.
constexpr std::u32string_view NON_HOST = U"%/?;#'{}|\\^`<>\" \r\n\t";

// Unicode lower-casing of a scheme (full mapping for U+0130, simple otherwise:
// the other characters a scheme may hold have one-character lower cases).
std::string lower_scheme(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    if (c == 0x130) {
      out.push_back(U'i');
      out.push_back(0x307);
    } else {
      out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
  }
  return to_utf8(out);
}

// ---- Punycode (RFC 3492) ----

constexpr std::uint64_t BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;
constexpr std::uint64_t INITIAL_BIAS = 72, INITIAL_N = 128;

// Gives the bias for the next number from the size of the last delta. `points` is the count of
// characters including the new one, so it is at least 1 and the division is defined. For the first
// delta of "bücher", 745 with 6 points: 745 / 700 = 1, 1 + 1 / 6 = 1, and 36 * 1 / 39 = 0 is the
// new bias.
std::uint64_t adapt(std::uint64_t delta, std::uint64_t points, bool first) {
  delta = first ? delta / DAMP : delta / 2;
  delta += delta / points;
  std::uint64_t k = 0;
  while (delta > ((BASE - TMIN) * TMAX) / 2) {
    delta /= BASE - TMIN;
    k += BASE;
  }
  return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
}

char encode_digit(std::uint64_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// Writes the ASCII characters first, then the others in rising code point order, each as a delta
// in variable-length digits. "bücher" gives "bcher-", then delta (252 - 128) * 6 + 1 = 745, whose
// digits 10, 21 and 0 are "kva". The "xn--" prefix is left to the caller.
std::string punycode_encode(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  // `handled` starts from this count, so handled == basic further down is true just for the first
  // encoded character, which adapt damps differently.
  const std::uint64_t basic = out.size();
  std::uint64_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint64_t n = INITIAL_N, delta = 0, bias = INITIAL_BIAS;
  while (handled < input.size()) {
    std::uint64_t m = UINT64_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Jumps straight to the next code point present in the input instead of stepping through the
    // unused ones. Every skipped value counts once for each position a character could have been
    // inserted at, which is handled + 1.
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c == n) {
        std::uint64_t q = delta;
        for (std::uint64_t k = BASE;; k += BASE) {
          std::uint64_t t = k <= bias ? TMIN : (k >= bias + TMAX ? TMAX : k - bias);
          if (q < t) break;
          out.push_back(encode_digit(t + (q - t) % (BASE - t)));
          q = (q - t) / (BASE - t);
        }
        out.push_back(encode_digit(q));
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    // Every occurrence of `n` is written by now, so the search for the next minimum starts one
    // above it; delta moves along to stay in step with the decoder.
    ++delta;
    ++n;
  }
  return out;
}

// On overflow `a` is left as it was and the answer is false, so the decoder can give up instead of
// going on with a wrapped number.
bool checked_add(std::uint64_t& a, std::uint64_t b) {
  if (a > UINT64_MAX - b) return false;
  a += b;
  return true;
}
bool checked_mul(std::uint64_t& a, std::uint64_t b) {
  if (b != 0 && a > UINT64_MAX / b) return false;
  a *= b;
  return true;
}

// Decodes the ASCII text after "xn--"; none on failure.
std::optional<std::u32string> punycode_decode(std::u32string_view input) {
  std::u32string out;
  std::size_t digits_from = 0;
  std::size_t dash = input.rfind(U'-');
  // The last dash parts the literal characters from the digits, since the literal part may hold
  // dashes itself. Without a dash the whole input is digits.
  if (dash != std::u32string_view::npos) {
    out.assign(input.substr(0, dash));
    digits_from = dash + 1;
  }
  std::uint64_t n = INITIAL_N, i = 0, bias = INITIAL_BIAS;
  std::size_t pos = digits_from;
  while (pos < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = BASE;; k += BASE) {
      // Input that ends in the middle of a number is a failure, not a short number.
      if (pos >= input.size()) return std::nullopt;
      char32_t c = input[pos++];
      std::uint64_t digit;
      if (c >= 'a' && c <= 'z') {
        digit = c - 'a';
      } else if (c >= 'A' && c <= 'Z') {
        digit = c - 'A';
      } else if (c >= '0' && c <= '9') {
        digit = c - '0' + 26;
      } else {
        return std::nullopt;
      }
      std::uint64_t term = digit;
      if (!checked_mul(term, w) || !checked_add(i, term)) return std::nullopt;
      std::uint64_t t = k <= bias ? TMIN : (k >= bias + TMAX ? TMAX : k - bias);
      if (digit < t) break;
      if (!checked_mul(w, BASE - t)) return std::nullopt;
    }
    const std::uint64_t len = out.size() + 1;
    // `i` is at least 1 after any insertion, so old_i is 0 only in the first round, matching the
    // encoder's first-time flag.
    bias = adapt(i - old_i, len, old_i == 0);
    // `i` counts positions over all code points: the quotient moves `n` on and the remainder is
    // the place to insert. For "bcher-kva", 745 / 6 = 124 gives 128 + 124 = 252, "ü", and the
    // remainder 1 puts it after the "b".
    if (!checked_add(n, i / len)) return std::nullopt;
    i %= len;
    // Surrogates and values past U+10FFFF are no characters and could not be written as UTF-8.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return out;
}

bool is_label_separator(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// Splits a host name into (prefix up to and with the first "@", labels of the
// domain); anything after a second "@" is dropped.
std::pair<std::u32string, std::vector<std::u32string>> split_host(std::u32string_view host) {
  std::u32string prefix;
  std::u32string_view domain = host;
  std::size_t at = host.find(U'@');
  if (at != std::u32string_view::npos) {
    prefix.assign(host.substr(0, at + 1));
    domain = host.substr(at + 1);
    std::size_t second = domain.find(U'@');
    if (second != std::u32string_view::npos) domain = domain.substr(0, second);
  }
  // Starting with one label means there is always a back() to append to. Empty labels are kept, so
  // "a..b" keeps both of its dots when joined.
  std::vector<std::u32string> labels(1);
  for (char32_t c : domain) {
    if (is_label_separator(c)) {
      labels.emplace_back();
    } else {
      labels.back().push_back(c);
    }
  }
  return {std::move(prefix), std::move(labels)};
}

// Whatever separator stood between the labels, a plain "." is written, so "a。b" comes back as
// "a.b".
std::u32string join_labels(const std::u32string& prefix, const std::vector<std::u32string>& labels) {
  std::u32string out = prefix;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out.push_back(U'.');
    out += labels[i];
  }
  return out;
}

// Only labels with a character from 0x7F up are encoded; the others keep their spelling and case.
// "bücher.de" becomes "xn--bcher-kva.de".
std::string host_to_ascii(std::string_view host) {
  auto [prefix, labels] = split_host(to_u32(host));
  for (std::u32string& label : labels) {
    bool wide = false;
    for (char32_t c : label) wide = wide || c >= 0x7F;
    if (!wide) continue;
    std::string encoded = "xn--" + punycode_encode(label);
    label = to_u32(encoded);
  }
  return to_utf8(join_labels(prefix, labels));
}

// One label that cannot be decoded fails the whole host, so a host is never shown half converted.
// The "xn--" prefix is matched in lower case only; what follows it is lowered before decoding.
std::optional<std::string> host_from_ascii(std::string_view host) {
  auto [prefix, labels] = split_host(to_u32(host));
  for (std::u32string& label : labels) {
    if (label.size() < 4 || label.compare(0, 4, U"xn--") != 0) continue;
    std::u32string lowered;
    for (char32_t c : std::u32string_view(label).substr(4)) {
      if (c == 0x130) {
        lowered.push_back(U'i');
        lowered.push_back(0x307);
      } else {
        lowered.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
      }
    }
    // Lowering comes before this check because it can change the outcome: the Kelvin sign becomes
    // a plain "k" and passes, while U+0130 leaves a combining dot behind and fails.
    for (char32_t c : lowered) {
      if (c >= 0x80) return std::nullopt;
    }
    std::optional<std::u32string> decoded = punycode_decode(lowered);
    if (!decoded) return std::nullopt;
    label = std::move(*decoded);
  }
  return to_utf8(join_labels(prefix, labels));
}

// A link without a scheme counts as allowed, such as "//host/x". The comparison is exact, so a
// scheme written in capitals leaves its host unconverted.
bool protocol_allows_idna(const Url& url) {
  return !url.protocol || *url.protocol == "http:" || *url.protocol == "https:" ||
         *url.protocol == "mailto:";
}

// Together with letters and digits, these pass percent_encode untouched. The characters plain_link
// accepts must stay within this set, or its shortcut would give a different answer from the full
// path.
constexpr std::string_view KEEP_ENCODED = ";/?:@&=+$,-_.!~*'()#";
// Escapes of these stay escaped when decoding, because the bare character would change how the
// link is read: "%2F" is not a path separator, and a bare "%" could form a new escape with the
// text after it.
constexpr std::string_view KEEP_ESCAPED = ";/?:@&=+$,#%";
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

void append_escape(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(HEX_DIGITS[b >> 4]);
  out.push_back(HEX_DIGITS[b & 0xF]);
}

bool is_escape_at(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && s[i] == '%' && is_hex(static_cast<unsigned char>(s[i + 1])) &&
         is_hex(static_cast<unsigned char>(s[i + 2]));
}

// Existing escapes are copied as they stand, so encoding twice gives the same result as encoding
// once. A "%" that starts no escape becomes "%25": "a b%zz%20" gives "a%20b%25zz%20". Characters
// outside ASCII are escaped byte by byte.
std::string percent_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '%' && is_escape_at(s, i)) {
      out.append(s.substr(i, 3));
      i += 2;
    } else if (c < 0x80 && (is_ascii_alnum(c) || KEEP_ENCODED.find(static_cast<char>(c)) !=
                                                     std::string_view::npos)) {
      out.push_back(static_cast<char>(c));
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

void append_replacements(std::string& out, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) out += "\xEF\xBF\xBD";
}

// Neighbouring escapes are gathered into one run of bytes before decoding, since a character may
// span several of them: "%C3%A9" gives the bytes C3 A9 and then "é". Bytes that are not part of an
// escape are copied through unexamined.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  std::vector<unsigned char> run;
  while (i < s.size()) {
    if (!is_escape_at(s, i)) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    run.clear();
    while (is_escape_at(s, i)) {
      run.push_back(static_cast<unsigned char>(vorn::hex_digit(static_cast<unsigned char>(s[i + 1])) * 16 +
                                               vorn::hex_digit(static_cast<unsigned char>(s[i + 2]))));
      i += 3;
    }
    std::size_t k = 0;
    auto cont = [&](std::size_t at) { return at < run.size() && (run[at] & 0xC0) == 0x80; };
    while (k < run.size()) {
      unsigned char b = run[k];
      if (b < 0x80) {
        // Control characters stay escaped too: decoded, they would reach the
        // terminal as part of the display text.
        if (KEEP_ESCAPED.find(static_cast<char>(b)) != std::string_view::npos || b < 0x20 ||
            b == 0x7F) {
          // The escape is written anew from the byte, so its hex digits come out in capitals:
          // "%2f" becomes "%2F".
          append_escape(out, b);
        } else {
          out.push_back(static_cast<char>(b));
        }
        k += 1;
      } else if ((b & 0xE0) == 0xC0 && cont(k + 1)) {
        char32_t cp = ((b & 0x1Fu) << 6) | (run[k + 1] & 0x3Fu);
        // U+0080 to U+009F are control characters as well, so both of their bytes go back as
        // escapes, like the ASCII controls above.
        if (cp >= 0x80 && cp <= 0x9F) {
          append_escape(out, b);
          append_escape(out, run[k + 1]);
        } else if (cp >= 0x80) {
          append_utf8(out, cp);
        } else {
          // The bytes have the right shape but encode a value that fits in one byte, such as C0
          // 80. One replacement character is written per byte, as in the longer forms below.
          append_replacements(out, 2);
        }
        k += 2;
      } else if ((b & 0xF0) == 0xE0 && cont(k + 1) && cont(k + 2)) {
        char32_t cp = ((b & 0x0Fu) << 12) | ((run[k + 1] & 0x3Fu) << 6) | (run[k + 2] & 0x3Fu);
        // Refuses values that fit a shorter form and the surrogates, neither of which is valid
        // UTF-8.
        if (cp >= 0x800 && !(cp >= 0xD800 && cp <= 0xDFFF)) {
          append_utf8(out, cp);
        } else {
          append_replacements(out, 3);
        }
        k += 3;
      } else if ((b & 0xF8) == 0xF0 && cont(k + 1) && cont(k + 2) && cont(k + 3)) {
        char32_t cp = ((b & 0x07u) << 18) | ((run[k + 1] & 0x3Fu) << 12) |
                      ((run[k + 2] & 0x3Fu) << 6) | (run[k + 3] & 0x3Fu);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
          append_utf8(out, cp);
        } else {
          append_replacements(out, 4);
        }
        k += 4;
      } else {
        // A stray continuation byte or a lead byte without its followers. Only this byte is
        // consumed, so the next one is judged afresh: E2 82 alone gives two replacement
        // characters.
        append_replacements(out, 1);
        k += 1;
      }
    }
  }
  return out;
}

}  // namespace

// At most 63 characters, the DNS limit for a label. Empty text passes, so callers that care must
// test for it.
bool is_hostname_part(std::u32string_view text) {
  if (text.size() >= 64) return false;
  for (char32_t c : text) {
    if (!is_host_part_char(c)) return false;
  }
  return true;
}

std::optional<std::size_t> find_any(std::u32string_view text, std::u32string_view set) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (set.find(text[i]) != std::u32string_view::npos) return i;
  }
  return std::nullopt;
}

// Tells the schemes that need "//" before a host. Names are accepted with or without the colon, in
// lower case only; an empty scheme is not slashed.
bool slashed(std::string_view scheme) {
  static constexpr std::array<std::string_view, 10> SCHEMES = {
      "http", "https", "ftp", "gopher", "file", "http:", "https:", "ftp:", "gopher:", "file:"};
  for (std::string_view s : SCHEMES) {
    if (s == scheme) return true;
  }
  return false;
}

// Cuts pieces off the front of `rest` in order: scheme, slashes, user, host with port. Then the
// fragment and the query come off the end, and what is left is the path. It never fails: text that
// fits no piece ends up in the path.
Url Url::parse(std::string_view text) {
  Url url;
  const std::u32string whole = to_u32(text);
  std::u32string rest(trim_python_space(whole));

  std::string lowered_scheme;
  std::size_t scheme_len = 0;
  while (scheme_len < rest.size() && is_scheme_char(rest[scheme_len])) ++scheme_len;
  // Dots count as scheme characters, so "example.com:80" reads as the scheme "example.com:" with
  // "80" after it. In "a/b:c" the slash stops the scan before the colon and there is no scheme.
  if (scheme_len > 0 && scheme_len < rest.size() && rest[scheme_len] == U':') {
    std::u32string_view proto = std::u32string_view(rest).substr(0, scheme_len + 1);
    url.protocol = to_utf8(proto);
    lowered_scheme = lower_scheme(proto);
    rest.erase(0, scheme_len + 1);
  }
  // A script has no host, and a "//" at its start is part of its text, so both steps below are
  // skipped.
  const bool javascript = url.protocol && *url.protocol == "javascript:";

  if (!javascript && rest.size() >= 2 && rest[0] == U'/' && rest[1] == U'/') {
    rest.erase(0, 2);
    url.slashes = true;
  }

  // "mailto:a@b" has a host without slashes, whereas "http:a" does not and "a" becomes its path.
  if (!javascript && (url.slashes || (url.protocol && !slashed(*url.protocol)))) {
    // User information: the last "@" before the first host-ending character.
    std::size_t e = find_any(rest, HOST_ENDING).value_or(rest.size());
    std::size_t at = std::u32string::npos;
    for (std::size_t i = 0; i < e; ++i) {
      if (rest[i] == U'@') at = i;
    }
    if (at != std::u32string::npos) {
      url.auth = to_utf8(std::u32string_view(rest).substr(0, at));
      rest.erase(0, at + 1);
    }

    std::size_t h = find_any(rest, NON_HOST).value_or(rest.size());
    if (h > 0 && rest[h - 1] == U':') --h;
    std::u32string host = rest.substr(0, h);
    rest.erase(0, h);

    // Walks back over trailing digits; they are a port only if a colon stands before them.
    // "a.com:8080" gives port "8080" and host "a.com", while a host of digits alone has no port.
    std::size_t digits = host.size();
    while (digits > 0 && host[digits - 1] >= U'0' && host[digits - 1] <= U'9') --digits;
    if (digits > 0 && host[digits - 1] == U':') {
      if (digits < host.size()) url.port = to_utf8(std::u32string_view(host).substr(digits));
      host.erase(digits - 1);
    }

    const bool bracketed = host.size() >= 2 && host.front() == U'[' && host.back() == U']';
    if (!bracketed) {
      std::vector<std::u32string> parts(1);
      for (char32_t c : host) {
        if (c == U'.') {
          parts.emplace_back();
        } else {
          parts.back().push_back(c);
        }
      }
      for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::u32string& part = parts[i];
        if (part.empty() || is_hostname_part(part)) continue;
        std::u32string replaced = part;
        for (char32_t& c : replaced) {
          // Stands in for letters of other scripts, so an international label passes if its ASCII
          // characters and its length are in order.
          if (c > 0x7F) c = U'x';
        }
        if (is_hostname_part(replaced)) continue;
        std::size_t run = 0;
        while (run < part.size() && run < 63 && is_host_part_char(part[run])) ++run;
        // The host ends inside this label: the labels before it and its leading valid characters
        // stay, and everything after goes to the front of `rest`. "a.b!c.d/e" splits into host
        // "a.b" and path "!c.d/e".
        std::vector<std::u32string> valid(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(i));
        valid.push_back(part.substr(0, run));
        std::u32string not_host = part.substr(run);
        for (std::size_t j = i + 1; j < parts.size(); ++j) {
          not_host.push_back(U'.');
          not_host += parts[j];
        }
        rest = not_host + rest;
        host.clear();
        for (std::size_t j = 0; j < valid.size(); ++j) {
          if (j > 0) host.push_back(U'.');
          host += valid[j];
        }
        break;
      }
    }
    if (host.size() > 255) host.clear();
    // The brackets go, and format puts them back when it sees a colon in the host name. The
    // emptiness test matters because an overlong host was just cleared, and size() - 2 would wrap
    // around.
    if (bracketed && !host.empty()) host = host.substr(1, host.size() - 2);
    url.hostname = to_utf8(host);
  }

  // The fragment is cut before the query, because a "?" after the "#" belongs to the fragment:
  // "/a#b?c" has no query. Both pieces keep their leading character.
  std::size_t hash = rest.find(U'#');
  if (hash != std::u32string::npos) {
    url.hash = to_utf8(std::u32string_view(rest).substr(hash));
    rest.erase(hash);
  }
  std::size_t query = rest.find(U'?');
  if (query != std::u32string::npos) {
    url.search = to_utf8(std::u32string_view(rest).substr(query));
    rest.erase(query);
  }
  if (!rest.empty()) url.pathname = to_utf8(rest);
  // An empty path and no path format alike; the difference shows only to a reader of the field.
  if (slashed(lowered_scheme) && url.hostname && !url.hostname->empty() && !url.pathname) {
    url.pathname = std::string();
  }
  return url;
}

// The pieces carry their own ":", "?" and "#", so joining them needs only the "//", "@", brackets
// and port colon added. Trimmed white space does not come back, nor does the "@" of an empty user.
std::string Url::format() const {
  std::string out;
  if (protocol) out += *protocol;
  if (slashes) out += "//";
  if (auth && !auth->empty()) {
    out += *auth;
    out += '@';
  }
  if (hostname) {
    if (hostname->find(':') != std::string::npos) {
      out += '[';
      out += *hostname;
      out += ']';
    } else {
      out += *hostname;
    }
  }
  if (port && !port->empty()) {
    out += ':';
    out += *port;
  }
  if (pathname) out += *pathname;
  if (search) out += *search;
  if (hash) out += *hash;
  return out;
}

namespace {

// Whether both normalisations give `d` itself, as most links of a document:
// an http or https link with a host of plain labels (no user, port, brackets,
// Punycode, nothing parsing moves out of the host), the rest of characters
// percent encoding keeps and decoding leaves (no "%", no white space); a
// "mailto:" link of a plain user, "@" and such a host alone; or a relative
// link of such characters, without ":" and not starting with "//".
bool plain_link(std::string_view d) {
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The characters a path, query or fragment keeps as they are: letters,
  // digits and these, looked up by byte.
  static constexpr std::array<bool, 256> KEPT = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
      t[static_cast<std::size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    for (const char c : std::string_view("-._~/?#&=+,;!*()$")) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed; the
  // table holds false for them.
  auto kept = [](char c) { return KEPT[static_cast<unsigned char>(c)]; };
  std::size_t i = 0;
  const bool mail = d.starts_with("mailto:");
  if (d.starts_with("https://")) {
    i = 8;
  } else if (d.starts_with("http://")) {
    i = 7;
  } else if (mail) {
    // An e-mail address (what an e-mail autolink links to): a user of
    // letters, digits and "._+-", then "@" and the host, and nothing after.
    const std::size_t at = d.find('@', 7);
    if (at == 7 || at == std::string_view::npos) return false;
    for (const char c : d.substr(7, at - 7)) {
      if (!alnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
    }
    i = at + 1;
  } else {
    // A relative link: without a ":" it has no scheme, and without a leading
    // "//" no host, so parsing only parts it at "?" and "#" and puts it
    // together again.
    if (d.empty() || d.starts_with("//")) return false;
    for (const char c : d) {
      if (!kept(c)) return false;
    }
    return true;
  }
  const std::size_t host_start = i;
  std::size_t label = 0;
  for (; i < d.size(); ++i) {
    const char c = d[i];
    if (c == '/' || c == '?' || c == ';' || c == '#') break;
    if (c == '.') {
      label = 0;
      continue;
    }
    if (!alnum(c) && c != '-' && c != '_' && c != '+') return false;
    // The same limit of 63 as is_hostname_part; a longer label would be split by the parser and so
    // is not plain.
    if (++label >= 64) return false;
  }
  const std::string_view host = d.substr(host_start, i - host_start);
  if (host.empty() || host.size() > 255 || host.find("xn--") != std::string_view::npos) return false;
  if (mail && i < d.size()) return false;
  for (; i < d.size(); ++i) {
    if (!kept(d[i])) return false;
  }
  return true;
}

}  // namespace

namespace detail {

std::string normalize_link_parsed(std::string_view destination) {
  Url url = Url::parse(destination);
  if (url.hostname && !url.hostname->empty() && protocol_allows_idna(url)) {
    url.hostname = host_to_ascii(*url.hostname);
  }
  return percent_encode(url.format());
}

std::string normalize_link_text_parsed(std::string_view destination) {
  Url url = Url::parse(destination);
  if (url.hostname && !url.hostname->empty() && protocol_allows_idna(url)) {
    // If decoding fails, the host stays as parsed and the rest of the link is still decoded.
    if (std::optional<std::string> host = host_from_ascii(*url.hostname)) url.hostname = std::move(host);
  }
  return percent_decode(url.format());
}

}  // namespace detail

std::string normalize_link(std::string_view destination) {
  if (plain_link(destination)) return std::string(destination);
  // A Markdown document's links are normalised twice in a row, once to be
  // checked and once to be drawn, with a paragraph's other links in between:
  // the last few answers of the thread are kept.
  struct Answer {
    std::string destination;
    std::string normalized;
  };
  constexpr std::size_t KEPT = 8;
  constexpr std::size_t LONGEST = 512;
  thread_local std::array<Answer, KEPT> answers;
  thread_local std::size_t next = 0;
  // An empty `normalized` marks an unused slot, which is why empty results are not stored below.
  // Otherwise an empty destination would match a slot never filled.
  for (const Answer& a : answers)
    if (!a.normalized.empty() && a.destination == destination) return a.normalized;
  std::string normalized = detail::normalize_link_parsed(destination);
  if (destination.size() <= LONGEST && !normalized.empty()) {
    answers[next] = Answer{std::string(destination), normalized};
    // Slots are refilled in turn and a hit does not renew its slot, so the ninth stored answer
    // replaces the first.
    next = (next + 1) % KEPT;
  }
  return normalized;
}

std::string normalize_link_text(std::string_view destination) {
  if (plain_link(destination)) return std::string(destination);
  return detail::normalize_link_text_parsed(destination);
}

// Everything is accepted except the four schemes below, and "data:" is let through for four image
// types. Relative and empty destinations are accepted. Trailing white space cannot matter, as only
// the beginning is compared.
bool validate_link(std::string_view destination) {
  // A destination that starts with a printable ASCII character other than
  // the space has nothing to trim in front, and its ASCII letters lowered are
  // all the schemes below are matched against.
  if (!destination.empty() && destination.front() > ' ' && destination.front() < 0x7F) {
    auto starts = [destination](std::string_view p) {
      if (destination.size() < p.size()) return false;
      for (std::size_t i = 0; i < p.size(); ++i) {
        char c = destination[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != p[i]) return false;
      }
      return true;
    };
    if (starts("javascript:") || starts("vbscript:") || starts("file:") || starts("data:")) {
      return starts("data:image/gif;") || starts("data:image/png;") || starts("data:image/jpeg;") ||
             starts("data:image/webp;");
    }
    return true;
  }
  // Reached by empty text and by text starting with a space, a control character or a byte outside
  // ASCII. Trimming comes first, so " JavaScript:x" is refused just as it is without the space.
  std::u32string trimmed(trim_python_space(to_u32(destination)));
  for (char32_t& c : trimmed) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  }
  const std::string d = to_utf8(trimmed);
  auto starts = [&d](std::string_view p) { return d.compare(0, p.size(), p) == 0; };
  if (starts("javascript:") || starts("vbscript:") || starts("file:") || starts("data:")) {
    return starts("data:image/gif;") || starts("data:image/png;") || starts("data:image/jpeg;") ||
           starts("data:image/webp;");
  }
  return true;
}

}  // namespace vorn::markdown_url
