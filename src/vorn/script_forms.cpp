/*
 * Turns text into superscript or subscript characters by looking up each code point in a pair of
 * parallel tables. translate and whole share the lookup in form_of and differ only on a character
 * without a form: translate keeps it, whole gives up.
 */
#include "vorn/script_forms.h"

#include "vorn/utf8.h"

namespace vorn::script_forms {

namespace {

// Each character of a FROM table and its form at the same place of the TO
// table; a character that has no form stands for itself there.
constexpr std::string_view SUB_FROM = "1234567890abcdefghijklmnopqrstuvwxyz=+-*/\u00d7\u00f7";
constexpr std::string_view SUB_TO =
    "\u2081\u2082\u2083\u2084\u2085\u2086\u2087\u2088\u2089\u2080abcd\u2091fg\u2095\u1d62\u2c7c\u2096\u2097"
    "\u2098\u2099\u2092\u209aq\u1d63\u209b\u209c\u1d64\u1d65w\u2093yz\u208c\u208a\u208b*/\u00d7\u00f7";
constexpr std::string_view SUPER_FROM =
    "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ=+-*/\u00d7\u00f7";
// Must keep one code point for each in SUPER_FROM, in the same order, or later characters get the
// wrong form. Some capitals share the small letter's form, as C does with c.
constexpr std::string_view SUPER_TO =
    "\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079\u2070\u1d43\u1d47\u1d9c\u1d48\u1d49\u1da0\u1d4d"
    "\u02b0\u2071\u02b2\u1d4f\u02e1\u1d50\u207f\u1d52\u1d56\u146b\u02b3\u02e2\u1d57\u1d58\u1d5b\u02b7\u02e3"
    "\u02b8\u1dbb\u1d2c\u1d2e\u1d9c\u1d30\u1d31\u1da0\u1d33\u1d34\u1d35\u1d36\u1d37\u1d38\u1d39\u1d3a\u1d3c"
    "\u1d3eQ\u1d3f\u02e2\u1d40\u1d41\u2c7d\u1d42\u02e3\u02b8\u1dbb\u207c\u207a\u207b*/\u00d7\u00f7";

std::u32string code_points(std::string_view text) {
  std::u32string out;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

struct Forms {
  // Decoded because the UTF-8 lengths differ: "1" is one byte and its subscript three, so byte
  // offsets in the two tables would not match.
  std::u32string sub_from = code_points(SUB_FROM), sub_to = code_points(SUB_TO),
                 super_from = code_points(SUPER_FROM), super_to = code_points(SUPER_TO);
};

const Forms& forms() {
  // Built on the first call and only read afterwards.
  static const Forms f;
  return f;
}

// The form of `c`, or `c` itself.
char32_t form_of(char32_t c, bool super) {
  const Forms& f = forms();
  const std::u32string& from = super ? f.super_from : f.sub_from;
  const std::size_t at = from.find(c);
  return at == std::u32string::npos ? c : (super ? f.super_to : f.sub_to)[at];
}

}  // namespace

std::string translate(std::string_view text, bool super) {
  std::string out;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += utf8::decode(text, i, c);
    utf8::append(out, form_of(c, super));
  }
  return out;
}

std::optional<std::string> whole(std::string_view text, bool super) {
  std::string out;
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += utf8::decode(text, i, c);
    const char32_t f = form_of(c, super);
    // Catches both a character missing from the table and one standing for itself there: "a1" as
    // subscript gives none, while translate returns the "a" unchanged before the subscript 1.
    // Empty text gives an empty string, not none.
    if (f == c && c != ' ') return std::nullopt;
    utf8::append(out, f);
  }
  return out;
}

}  // namespace vorn::script_forms
