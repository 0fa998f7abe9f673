// vorn::markdown_url: link destinations found in Markdown, made safe for use as
// terminal hyperlinks and readable for display.
//
// `normalize_link` turns a destination into an ASCII-only URL (host labels in
// Punycode with the "xn--" prefix for http:, https:, mailto: and scheme-less
// destinations; every other character percent-encoded as UTF-8 bytes);
// `normalize_link_text` goes the other way for display; `validate_link` refuses
// the javascript:, vbscript:, file: and data: schemes (data: images of four
// types excepted). All of it rests on the small URL model `Url`. Nothing here
// fails; positions and lengths count characters (code points).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::markdown_url {

// The parts of a URL as written; nothing is decoded.
struct Url {
  // The scheme with its colon, in the case it was written ("mailto:").
  std::optional<std::string> protocol;
  // The text after the scheme began with "//" (removed).
  bool slashes = false;
  // User information before the last "@" of the authority.
  std::optional<std::string> auth;
  // The digits after the host's last colon.
  std::optional<std::string> port;
  // The host, present (maybe empty) whenever an authority was parsed; without
  // brackets for a bracketed host.
  std::optional<std::string> hostname;
  // The fragment, starting with "#".
  std::optional<std::string> hash;
  // The query, starting with "?".
  std::optional<std::string> search;
  // The rest: the path.
  std::optional<std::string> pathname;

  // Never fails: what cannot be recognised ends up in `pathname`.
  static Url parse(std::string_view text);
  // The parts joined again; a host name holding ":" is written in brackets.
  std::string format() const;

  bool operator==(const Url&) const = default;
};

// The destination as an ASCII URL.
std::string normalize_link(std::string_view destination);
// The destination as display text: Punycode host labels decoded (left as they
// are when decoding fails) and percent-escapes decoded, except escapes of
// ";/?:@&=+$,#%" and of control characters (C0, DEL, C1), which stay escaped
// in upper case.
std::string normalize_link_text(std::string_view destination);
// False for destinations whose scheme (after trimming white space, ignoring
// ASCII case) is javascript:, vbscript:, file: or data:, except data: that
// starts with "data:image/gif;", "data:image/png;", "data:image/jpeg;" or
// "data:image/webp;". True otherwise, the empty destination included.
bool validate_link(std::string_view destination);

namespace detail {
// normalize_link and normalize_link_text the long way, parsing every time
// (the two take a shortcut for plain web links).
std::string normalize_link_parsed(std::string_view destination);
std::string normalize_link_text_parsed(std::string_view destination);
}  // namespace detail

// True when the text has fewer than 64 characters, each an ASCII letter or
// digit, "+", "-" or "_".
bool is_hostname_part(std::u32string_view text);
// Index of the first character of `text` that is in `set`.
std::optional<std::size_t> find_any(std::u32string_view text, std::u32string_view set);
// Exactly one of "http", "https", "ftp", "gopher", "file", with or without a
// trailing colon (case-sensitive).
bool slashed(std::string_view scheme);

}  // namespace vorn::markdown_url
