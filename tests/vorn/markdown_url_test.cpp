/*
 * Checks how links are encoded to ASCII, decoded for display, accepted or rejected, and split into
 * URL parts. Tables of literal inputs pin exact bytes, while the shortcut test holds no expected
 * strings: it compares the public normalisers with their detail counterparts, which take the
 * parsing path. The Punycode test chains both normalisers, feeding the encoded link back into the
 * display form. The remaining tests look at Url fields and the small helpers directly, and no
 * state passes between tests.
 */
#include "vorn/markdown_url.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn::markdown_url {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(MarkdownUrl, NormalizeLink) {
  // A percent sign survives only before two hex digits, so "%2F" stays while "%zz" gains a "25".
  // Hosts become Punycode for http, https and mailto, but the ftp host is percent-encoded.
  // Literals break after \xBC because the "c" of "cher" would otherwise be read as another digit
  // of the hex escape.
  const Case cases[] = {
      {"a b", "a%20b"},
      {"/x%2Fy", "/x%2Fy"},
      {"100%", "100%25"},
      {"%zz", "%25zz"},
      {"%4", "%254"},
      {"http://b\xC3\xBC" "cher.example/p?q=1", "http://xn--bcher-kva.example/p?q=1"},
      {"https://b\xC3\xBC" "cher.example/\xC3\xBC", "https://xn--bcher-kva.example/%C3%BC"},
      {"ftp://b\xC3\xBC" "cher.example/", "ftp://b%C3%BCcher.example/"},
      {"mailto:j\xC3\xBC@b\xC3\xBC" "cher.example", "mailto:j%C3%BC@xn--bcher-kva.example"},
      {"//example.com/a b", "//example.com/a%20b"},
      {"  https://example.com  ", "https://example.com"},
      {"x<y>", "x%3Cy%3E"},
      {"a\"b", "a%22b"},
      {"http://[::1]:8080/", "http://%5B::1%5D:8080/"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_link(c.input), c.expected) << c.input;
}

// Plain web links skip parsing: whatever the link, both normalisations give
// what parsing gives.
TEST(MarkdownUrl, ShortcutGivesWhatParsingGives) {
  // 63 characters is the longest label is_hostname_part accepts, so adding "y" goes one over. Four
  // such labels joined by dots plus ".x" make 4 * 63 + 3 + 2 = 257 bytes, past the 255 limit on
  // the whole host.
  const std::string long_label(63, 'x');
  const std::string schemes[] = {"http://", "https://", "HTTP://", "http:/", "http:", "https:///", "mailto:",
                                 "ftp://", "javascript://", ""};
  const std::string hosts[] = {"example.com", "a..b", ".a", "a.", "EXAMPLE.Com", "xn--bcher-kva.example",
                               "XN--bcher-kva.example", "a_b+c-d", long_label, long_label + "y",
                               long_label + "." + long_label + "." + long_label + "." + long_label + ".x",
                               "", "a:80", "a:", "u@h", "[::1]", "b\xC3\xBC", "a~b", "a!b", "a(b)", "a*b", "a$b",
                               "a&b=c", "a,b", "u@xn--bcher-kva.example", "u.v+w_x-y@EXAMPLE.com", "u@a@b",
                               "u!@h", "@h", "u@"};
  const std::string rests[] = {"", "/", "/p?q=1#f", "/a b", "/%41", "/a'b", "?x", "#y", ";z", "/~u/(x)*!$,=&+",
                               "/\\", "/\xC3\xA9", "/a%2", " ", "\t", "/a@b", "/a:b", "#a?b/c", "?a#b?c", "/.."};
  for (const std::string& scheme : schemes) {
    for (const std::string& host : hosts) {
      for (const std::string& rest : rests) {
        const std::string d = scheme + host + rest;
        EXPECT_EQ(normalize_link(d), detail::normalize_link_parsed(d)) << d;
        EXPECT_EQ(normalize_link_text(d), detail::normalize_link_text_parsed(d)) << d;
      }
    }
  }
  // Random links of the characters that matter to the shortcut, web links
  // and relative ones (and some that only look relative).
  const std::string alphabet = "aZ09-._~/?#&=+,;!*()$%@:[] x";
  const std::string starts[] = {"https://", "http://", "", "/", "//", "./", "#", "?", "a:", "A1+.-:",
                                "mailto:", "mailto:a", "MAILTO:a", "mailto:a@b.c"};
  // The fixed seed makes each run produce the same links, so a failure can be repeated. Changing
  // the tables or the order of draws changes the links that follow.
  std::uint32_t seed = 7;
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. Callers shift right by
  // 16 because the low bits of such a generator repeat with short periods.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int n = 0; n < 40000; ++n) {
    std::string d = starts[(next() >> 16) % std::size(starts)];
    // Gives 0 to 23 characters, so a bare start is tested as well.
    const std::size_t length = (next() >> 16) % 24;
    for (std::size_t k = 0; k < length; ++k) d += alphabet[(next() >> 16) % alphabet.size()];
    EXPECT_EQ(normalize_link(d), detail::normalize_link_parsed(d)) << d;
    EXPECT_EQ(normalize_link_text(d), detail::normalize_link_text_parsed(d)) << d;
  }
}

TEST(MarkdownUrl, NormalizeLinkText) {
  // Decoding is selective: "%41" becomes "A", but "%2F" stays encoded and "%3a" is only
  // upper-cased. Invalid UTF-8 yields one U+FFFD per byte, so the truncated "%E2%82" gives two and
  // the surrogate "%ED%A0%80" gives three.
  const Case cases[] = {
      {"http://xn--bcher-kva.example/%C3%BC", "http://b\xC3\xBC" "cher.example/\xC3\xBC"},
      {"/a%2Fb", "/a%2Fb"},
      {"/a%3ab", "/a%3Ab"},
      {"/a%41", "/aA"},
      {"http://xn--+.example/", "http://xn--+.example/"},
      {"/%C0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/%E2%82", "/\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/%E2%82%AC", "/\xE2\x82\xAC"},
      {"/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"/%F0%9F%8C%86", "/\xF0\x9F\x8C\x86"},
      {"/%FF", "/\xEF\xBF\xBD"},
      {"/%20x%", "/ x%"},
      // Control characters are never decoded into the display text.
      {"/%1b]8;;x%07%7F%C2%9B", "/%1B]8;;x%07%7F%C2%9B"},
      // Each malformed byte reads as U+FFFD: an overlong form never spells
      // the control character it encodes.
      {"/\xC0\x8A\xE0\x80\x9B", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // A decoded code point beyond U+10FFFF: the host is kept as written.
      {"http://xn--zzzzzzzzz.example/", "http://xn--zzzzzzzzz.example/"},
      // Upper-case prefix is not the Punycode prefix.
      {"http://XN--bcher-kva.example/", "http://XN--bcher-kva.example/"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_link_text(c.input), c.expected) << c.input;
}

TEST(MarkdownUrl, PunycodeRoundTrip) {
  const std::string hosts[] = {"\xE4\xBE\x8B\xE3\x81\x88.jp", "m\xC3\xBCnchen.de",
                               "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84"};
  for (const std::string& host : hosts) {
    const std::string ascii = normalize_link("https://" + host + "/");
    // Where char is signed, bytes from 0x80 up are negative and would pass this comparison without
    // the cast.
    for (char c : ascii) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << ascii;
    // The exact round trip needs hosts already in lower case, since decoding lower-cases the
    // label.
    EXPECT_EQ(normalize_link_text(ascii), "https://" + host + "/") << ascii;
  }
  // Decoding lower-cases the encoded label first.
  EXPECT_EQ(normalize_link_text("https://xn--Mnchen-3ya/"), "https://m\xC3\xBCnchen/");
  // The RFC 3492 sample "München" keeps the case of its basic letters.
  EXPECT_EQ(normalize_link("http://M\xC3\xBCnchen/"), "http://xn--Mnchen-3ya/");
  // Ideographic full stop separates labels too.
  EXPECT_EQ(normalize_link("http://b\xC3\xBC" "cher\xE3\x80\x82" "de/"), "http://xn--bcher-kva.de/");
}

TEST(MarkdownUrl, ValidateLink) {
  // Leading spaces and letter case do not hide a scheme. Among the data links here, PNG and WebP
  // images pass while SVG and HTML are refused. "javascript" passes because without a colon it is
  // no scheme.
  const std::pair<std::string, bool> cases[] = {
      {"  JaVaScRiPt:alert(1)", false},
      {"vbscript:x", false},
      {"FILE:///etc/passwd", false},
      {"data:image/png;base64,AAAA", true},
      {"data:image/webp;base64,AAAA", true},
      {"data:image/svg+xml;base64,AAAA", false},
      {"data:text/html,<b>", false},
      {"javascript", true},
      {"", true},
      {"https://example.com", true},
  };
  for (const auto& [input, ok] : cases) EXPECT_EQ(validate_link(input), ok) << input;
}

TEST(MarkdownUrl, ParseParts) {
  {
    const Url u = Url::parse("//host.example/path");
    EXPECT_TRUE(u.slashes);
    EXPECT_FALSE(u.protocol);
    EXPECT_EQ(u.hostname, "host.example");
    EXPECT_EQ(u.pathname, "/path");
  }
  {
    // The last "@" ends the auth part, so earlier ones belong to it.
    const Url u = Url::parse("http://a@b@host/");
    EXPECT_EQ(u.auth, "a@b");
    EXPECT_EQ(u.hostname, "host");
  }
  {
    // The hostname is stored without its brackets, and format() has to put them back.
    const Url u = Url::parse("http://[::1]:8080/x");
    EXPECT_EQ(u.hostname, "::1");
    EXPECT_EQ(u.port, "8080");
    EXPECT_EQ(u.pathname, "/x");
    EXPECT_EQ(u.format(), "http://[::1]:8080/x");
  }
  {
    // "!" cannot be part of a host label, so the host ends there and the rest becomes a path with
    // no leading slash.
    const Url u = Url::parse("http://ab!c.d.e/f");
    EXPECT_EQ(u.hostname, "ab");
    EXPECT_EQ(u.pathname, "!c.d.e/f");
  }
  {
    const Url u = Url::parse("http:example.com");
    EXPECT_FALSE(u.hostname);
    EXPECT_EQ(u.pathname, "example.com");
  }
  {
    // Unlike the lower-case form above, this one yields a host without slashes. Scheme case
    // matters here, as it does in slashed().
    const Url u = Url::parse("HTTP:example.com");
    EXPECT_EQ(u.protocol, "HTTP:");
    EXPECT_EQ(u.hostname, "example.com");
    EXPECT_EQ(u.pathname, "");
  }
  {
    // The first "#" starts the hash, so a later "?" stays inside it.
    const Url u = Url::parse("https://h/p?q=1#frag?x");
    EXPECT_EQ(u.search, "?q=1");
    EXPECT_EQ(u.hash, "#frag?x");
    EXPECT_EQ(u.pathname, "/p");
  }
  {
    const Url u = Url::parse("javascript://x");
    EXPECT_FALSE(u.slashes);
    EXPECT_FALSE(u.hostname);
    EXPECT_EQ(u.pathname, "//x");
  }
  {
    const Url u = Url::parse("http://host:/");
    EXPECT_EQ(u.hostname, "host");
    EXPECT_FALSE(u.port);
  }
  {
    // Parsing keeps the host in UTF-8; the Punycode form appears only in normalize_link.
    const Url u = Url::parse("http://b\xC3\xBC" "cher.de/");
    EXPECT_EQ(u.hostname, "b\xC3\xBC" "cher.de");
  }
}

TEST(MarkdownUrl, HostLengthLimit) {
  // Builds a host of exactly the given length from labels of at most 63, so only the total can
  // break a limit. For 255 that is four full labels and three dots; for 256 a dot is added and the
  // last label is empty.
  auto labels = [](std::size_t length) {
    std::string host;
    while (host.size() < length) {
      if (!host.empty()) host += '.';
      host += std::string(std::min<std::size_t>(63, length - host.size()), 'a');
    }
    return host;
  };
  for (std::size_t length : {255u, 256u}) {
    const std::string host = labels(length);
    ASSERT_EQ(host.size(), length);
    const Url u = Url::parse("http://" + host + "/");
    // An over-long host is present but empty, unlike the absent hostname of "http:example.com".
    EXPECT_EQ(u.hostname, length == 255 ? host : "") << length;
  }
  const Url bracketed = Url::parse("http://[" + std::string(300, 'a') + "]/");
  EXPECT_EQ(bracketed.hostname, "");
}

TEST(MarkdownUrl, Helpers) {
  EXPECT_TRUE(is_hostname_part(U""));
  EXPECT_TRUE(is_hostname_part(U"a+b-c_d9"));
  EXPECT_FALSE(is_hostname_part(U"a.b"));
  EXPECT_FALSE(is_hostname_part(std::u32string(64, U'a')));
  EXPECT_TRUE(is_hostname_part(std::u32string(63, U'a')));
  // The result is the position of the earliest match in the text: "/" at 3, not "?" at 5.
  EXPECT_EQ(find_any(U"abc/d?", U"/?#"), 3u);
  EXPECT_EQ(find_any(U"abc", U"/?#"), std::nullopt);
  EXPECT_TRUE(slashed("https:"));
  EXPECT_TRUE(slashed("gopher"));
  EXPECT_FALSE(slashed("HTTP:"));
  EXPECT_FALSE(slashed("mailto:"));
}

}  // namespace
}  // namespace vorn::markdown_url
