#include "vorn_ext/redact.h"

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <span>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/export.h"
#include "vorn/svg.h"
#include "vorn/terminal_theme.h"
#include "vorn/text_case.h"
#include "vorn/text_filter.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_ext/detail/utf8_subpart.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::redact {

namespace {

// How a key names a secret: by a secret word, by a short form (pass, pwd
// as its last word), which is held to a stricter test of its value (see
// scan_pass), or by ending in "key" (license_key, STREAM_KEY, PresharedKey),
// whose value is a secret when it looks like a token (token_like).
enum class KeyHit : std::uint8_t { None, Word, Short, KeyName };
KeyHit secret_key_hit(std::string_view key);

// Unicode word characters and white space, for use inside a class.
#define VORN_WORD R"(\p{L}\p{M}\p{Nd}\p{Pc})"
#define VORN_SPACE R"(\t-\r \x{85}\p{Z})"

// Each detector's real match is group 1. RE2 has no look-around: "not
// preceded by X" is a consumed character outside X (or the start of the
// text) in front of group 1, and the scan starts one character before its
// position so that this character can be the one before it. The bearer
// credential's digit and the access key's "not followed by" are checked on
// the match.
//
// A backslash escape ("\n", "\t" in a quoted string) is a boundary before a
// token as any other non-word character is: "A=1\nghp_..." holds the token.
// (A key after an escape keeps the escape's letter, "npassword", and is still
// secret by its last word.)
// The key-value separator is the whole assignment operator (":", "=", ":=",
// "::=", ":::=", "=>", "?=", "+="); an operator of two "=" or more is a
// comparison, which the scan passes over. (Written so that the next
// character always decides the way: the engine then finds the groups of a
// match in one pass.) The key may close with an escaped
// quote, as in JSON written inside a string ({\"token\":\"...\"}), and with
// the "]" of a subscript (cfg["password"] = ..., $cfg['password'], Ruby's
// config[:password]).
//
// The token detector's expression is made from the table of token kinds
// (TOKEN_KINDS, below).
constexpr std::array<const char*, 7> EXPRESSIONS = {
    "(?i)(?:^|[^" VORN_WORD ".-])(-*(?P<key>[a-z_][" VORN_WORD
    ".-]*)\\\\?[\"']?\\]?[ \\t]*(?:[?+.]?=+>?|:(?::{0,2}=+>?)?)[ \\t]*(?:(?:bearer|basic|token)[ \\t]+)?)",
    "(?i)(?:^|\\\\[a-z]|[^" VORN_WORD "])(bearer[ \\t]+(?P<secret>[a-z0-9._~+/=-]{12,}))",
    "",  // the token kinds: token_expression()
    "(?:^|[^A-Z0-9])((?:AKIA|ASIA)[A-Z0-9]{16})",
    "(?:^|\\\\[A-Za-z]|[^A-Za-z0-9_-])(eyJ[A-Za-z0-9_-]{5,}\\.eyJ[A-Za-z0-9_-]{5,}\\.[A-Za-z0-9_-]*)",
    "(?i)(?:^|\\\\[a-z]|[^a-z0-9+.-])([a-z][a-z0-9+.-]*://[^" VORN_SPACE "/?#:@]*:(?P<secret>[^" VORN_SPACE "/?#]+)@)",
    "(-----BEGIN (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----)",
};

// The key-value detector's second form, scanned as a pass of its own: as on
// a command line written out in text, a flag of one or more "-", the key,
// blanks and the value ("--token VALUE").
constexpr const char* FLAG_VALUE =
    "(?i)(?:^|[^" VORN_WORD ".-])(-+(?P<key>[a-z_][" VORN_WORD ".-]*)[ \\t]+)";

// Two more forms of the key-value detector: an XML element named for a
// secret (<password>VALUE</password>), and the password clauses of SQL
// (CREATE USER ... WITH PASSWORD 'VALUE', IDENTIFIED BY 'VALUE', IDENTIFIED
// WITH plugin BY 'VALUE'), whose value is a quoted string.
// (ASCII classes: tag names and SQL words are ASCII, and the Unicode
// classes cost most of the compilation.)
constexpr const char* XML_ELEMENT = "(?i)(?:^|[^<])(<(?P<key>[a-z_][a-z0-9_.:-]*)>)";
constexpr const char* SQL_PASSWORD =
    "(?i)(?:^|[^a-z0-9_])((?:with[ \\t]+(?:encrypted[ \\t]+)?password|identified[ \\t]+(?:with[ \\t]+[a-z0-9_]+[ "
    "\\t]+)?by(?:[ \\t]+password)?)[ \\t]+)";

// More forms of code and configuration: a Go declaration with its type
// (var githubToken string = "..."); a quoted key and its quoted value as the
// arguments of a call (System.setProperty("GITHUB_TOKEN", "...")); the key
// and value attributes of a configuration element (<add key="SmtpPassword"
// value="..."/>, name= and value= alike); a Gradle or Groovy setting given
// as a call without parentheses (password 'x'), alone on its line.
constexpr const char* GO_DECLARATION =
    "(?:^|[^A-Za-z0-9_.])((?:var|const)[ \\t]+(?P<key>[A-Za-z_][A-Za-z0-9_]*)[ \\t]+[A-Za-z_*\\[\\]][A-Za-z0-9_.*\\[\\]]*[ "
    "\\t]*=[ \\t]*)";
constexpr const char* CALL_PAIR = "(?:^|[^A-Za-z0-9_])([\"'](?P<key>[A-Za-z_][A-Za-z0-9_.-]*)[\"'][ \\t]*,[ \\t]*)";
constexpr const char* ATTRIBUTE_PAIR =
    "(?i)(?:^|[^a-z0-9_])((?:key|name)[ \\t]*=[ \\t]*[\"'](?P<key>[a-z_][a-z0-9_.:-]*)[\"'][ \\t]+value[ \\t]*=[ \\t]*)";
// A name and its value as the two fields of one entry of a list of
// variables ({"name": "DB_PASSWORD", "value": "..."} of a container's
// environment, {name: X, value: Y} in YAML, the Key and Value of tags and
// settings, CloudFormation's ParameterKey and ParameterValue).
constexpr const char* NAME_VALUE =
    "(?i)(?:^|[^a-z0-9_])([\"']?(?:name|key|parameterkey)[\"']?[ \\t]*[:=][ \\t]*[\"']?(?P<key>[a-z_][a-z0-9_.-]*)[\"']?[ "
    "\\t]*,[ \\t]*[\"']?(?:value|parametervalue)[\"']?[ \\t]*[:=][ \\t]*)";
constexpr const char* GROOVY_SETTING = "^[ \\t]*((?P<key>[A-Za-z_][A-Za-z0-9_]*)[ \\t]+)[\"']";

// The last line of a private-key block.
constexpr const char* PRIVATE_KEY_END = "-----END (?:[A-Z0-9]+ )*PRIVATE KEY(?: BLOCK)?-----";

#undef VORN_WORD
#undef VORN_SPACE

re2::RE2::Options engine_options() {
  re2::RE2::Options o;
  o.set_log_errors(false);
  o.set_encoding(re2::RE2::Options::EncodingUTF8);
  return o;
}

std::string token_expression();

// Each expression twice: as written, for a scan from the start of the line,
// and without the start-of-text alternative, for a scan that resumes later
// (its search begins one character back, at the start when that character is
// the first, where "^" would find the previous match again).
struct Compiled {
  std::array<std::unique_ptr<re2::RE2>, 7> re;
  std::array<std::unique_ptr<re2::RE2>, 7> resumed;
  std::unique_ptr<re2::RE2> private_key_end = std::make_unique<re2::RE2>(PRIVATE_KEY_END, engine_options());
  std::unique_ptr<re2::RE2> flag_value = std::make_unique<re2::RE2>(FLAG_VALUE, engine_options());
  std::unique_ptr<re2::RE2> flag_value_resumed;
  std::unique_ptr<re2::RE2> xml_element = std::make_unique<re2::RE2>(XML_ELEMENT, engine_options());
  std::unique_ptr<re2::RE2> xml_element_resumed = resumed_form(XML_ELEMENT);
  std::unique_ptr<re2::RE2> sql_password = std::make_unique<re2::RE2>(SQL_PASSWORD, engine_options());
  std::unique_ptr<re2::RE2> sql_password_resumed = resumed_form(SQL_PASSWORD);
  std::unique_ptr<re2::RE2> go_declaration = std::make_unique<re2::RE2>(GO_DECLARATION, engine_options());
  std::unique_ptr<re2::RE2> go_declaration_resumed = resumed_form(GO_DECLARATION);
  std::unique_ptr<re2::RE2> call_pair = std::make_unique<re2::RE2>(CALL_PAIR, engine_options());
  std::unique_ptr<re2::RE2> call_pair_resumed = resumed_form(CALL_PAIR);
  std::unique_ptr<re2::RE2> attribute_pair = std::make_unique<re2::RE2>(ATTRIBUTE_PAIR, engine_options());
  std::unique_ptr<re2::RE2> attribute_pair_resumed = resumed_form(ATTRIBUTE_PAIR);
  std::unique_ptr<re2::RE2> name_value = std::make_unique<re2::RE2>(NAME_VALUE, engine_options());
  std::unique_ptr<re2::RE2> name_value_resumed = resumed_form(NAME_VALUE);
  std::unique_ptr<re2::RE2> groovy_setting = std::make_unique<re2::RE2>(GROOVY_SETTING, engine_options());
  static std::unique_ptr<re2::RE2> resumed_form(std::string expression) {
    const std::size_t at = expression.find("(?:^|");
    if (at != std::string::npos) expression.replace(at, 5, "(?:");
    return std::make_unique<re2::RE2>(expression, token_options());
  }
  // The token table makes a large expression: room for it.
  static re2::RE2::Options token_options() {
    re2::RE2::Options o = engine_options();
    o.set_max_mem(64 << 20);
    return o;
  }
  Compiled() {
    flag_value_resumed = resumed_form(FLAG_VALUE);
    for (std::size_t i = 0; i < re.size(); ++i) {
      const std::string expression = i == static_cast<std::size_t>(Detector::Token) ? token_expression() : EXPRESSIONS[i];
      re[i] = std::make_unique<re2::RE2>(expression, token_options());
      resumed[i] = resumed_form(expression);
    }
  }
};

const Compiled& compiled() {
  static const Compiled c;
  return c;
}

std::size_t char_len_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 1;
  char32_t c;
  return vorn::utf8::decode(s, i, c);
}

std::size_t prev_boundary(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  return vorn::utf8::floor_boundary(s, i - 1);
}

bool value_stop(char32_t c) {
  return vorn::utf8::is_unicode_space(c) || c == '"' || c == '\'' || c == ',' || c == ';' || c == '&';
}

// Whether a "," ";" or "&" at `i` ends an unquoted value: it does when
// nothing of the word follows (the end, white space, a quote or another
// separator) or when the next key and its "=" follow, as in the pairs of a
// connection string or a URL query ("Password=x;Server=y", "a=1&token=x").
// Otherwise the value goes on: "abc;def123" is one word.
bool ends_value_at(std::string_view line, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= line.size()) return true;
  char32_t c;
  vorn::utf8::decode(line, j, c);
  if (value_stop(c)) return true;
  auto key_char = [](char k) {
    return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == '_' || k == '.' ||
           k == '-';
  };
  const char first = line[j];
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first == '_')) return false;
  while (j < line.size() && key_char(line[j])) ++j;
  while (j < line.size() && line[j] == ' ') ++j;
  if (j < line.size() && line[j] == '=') return true;
  // After a comma, the next key of an object or flow mapping and its ":"
  // ({password:!0,image:!0}), not a scheme's "://" nor a scope's "::".
  return line[i] == ',' && j < line.size() && line[j] == ':' &&
         (j + 1 >= line.size() || (line[j + 1] != '/' && line[j + 1] != ':'));
}

// The unquoted value from u: up to white space, a quote, a separator that
// ends it (ends_value_at), or the escape of a line break or tab ("\n", "\r",
// "\t"), which stands for white space in a string or a printf argument.
std::size_t unquoted_end(std::string_view line, std::size_t u) {
  std::size_t i = u;
  while (i < line.size()) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(line, i, c);
    if (value_stop(c) && (!(c == ',' || c == ';' || c == '&') || ends_value_at(line, i))) break;
    if (c == '\\' && i + 1 < line.size() && (line[i + 1] == 'n' || line[i + 1] == 'r' || line[i + 1] == 't')) break;
    i += n;
  }
  return i;
}

// The key-value detector's value after the separator at v: [start, end), or
// start == end for none. `failed` remembers, per quote character, the first
// position from which a search for the closing quote has already failed.
std::pair<std::size_t, std::size_t> read_value(std::string_view line, std::size_t v,
                                               std::array<std::size_t, 3>& failed) {
  if (v >= line.size()) return {v, v};
  // An Objective-C string literal, @"...": the value is its content.
  if (line[v] == '@' && v + 1 < line.size() && line[v + 1] == '"') ++v;
  const char q = line[v];
  std::size_t u = v;
  if (q == '\\' && v + 1 < line.size() && line[v + 1] == '"') {
    // An escaped quote opens a string written inside a string: it closes at
    // the next quote after one backslash (or five: an escaped backslash
    // before it), while three stand for a quote inside the value; a quote
    // after an even run ends the outer string.
    u = v + 2;
    if (u < failed[2]) {
      for (std::size_t i = u; i < line.size(); ++i) {
        if (line[i] != '\\') {
          if (line[i] == '"') return {u, i};
          continue;
        }
        std::size_t run = 0;
        while (i < line.size() && line[i] == '\\') ++run, ++i;
        if (i < line.size() && line[i] == '"') {
          if (run % 2 == 0) return {u, i};
          if (run % 4 == 1) return {u, i - 1};
          continue;  // a quote inside the value: the loop steps past it
        }
        --i;  // the loop steps onto the character after the run
      }
      failed[2] = u;
    }
    return {u, unquoted_end(line, u)};
  }
  if (q == '"' || q == '\'') {
    const std::size_t slot = q == '"' ? 0 : 1;
    u = v + 1;
    if (u < failed[slot]) {
      for (std::size_t i = u; i < line.size(); ++i) {
        if (q == '"' && line[i] == '\\') {
          ++i;
          continue;
        }
        if (line[i] == q) return {u, i};
      }
      failed[slot] = u;
    }
  }
  return {u, unquoted_end(line, u)};
}

// The separator of a key-value match that ends at e, its key ending at k:
// whether the operator is a comparison ("==", "===", "==>": two "=" or more),
// whether it is a lone ":", and whether the match took a scheme word after it
// (Bearer, Basic, Token).
struct Separator {
  bool comparison = false;
  bool colon = false;
  bool scheme = false;
  bool quoted_key = false;  // the key closed with a quote
  bool subscript = false;   // the key closed with "]"
};

Separator separator_of(std::string_view line, std::size_t k, std::size_t e) {
  std::size_t i = k;
  if (i < e && line[i] == '\\') ++i;
  const bool quoted_key = i < e && (line[i] == '"' || line[i] == '\'');
  if (quoted_key) ++i;
  const bool subscript = i < e && line[i] == ']';
  if (subscript) ++i;
  while (i < e && (line[i] == ' ' || line[i] == '\t')) ++i;
  const std::size_t op = i;
  while (i < e && (line[i] == ':' || line[i] == '=' || line[i] == '?' || line[i] == '+' || line[i] == '>' ||
                   (line[i] == '.' && i + 1 < e && line[i + 1] == '=')))
    ++i;
  const std::string_view text = line.substr(op, i - op);
  while (i < e && (line[i] == ' ' || line[i] == '\t')) ++i;
  return {text.find("==") != std::string_view::npos, text == ":", i < e, quoted_key, subscript};
}

// Whether a secret key is written as a header name whose value may start
// with an authentication scheme: Authorization, Proxy-Authorization,
// X-Auth-Token, X-Api-Key. Letters, digits and "-" only, holding "auth" or
// beginning with "x-".
bool header_key(std::string_view key) {
  std::string lower;
  for (char c : key) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-') return false;
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return lower.find("auth") != std::string::npos || lower.starts_with("x-");
}

// The start of the credential after a scheme word at `at` (letters, digits
// and "-._+", beginning with a letter) and its blanks, when something other
// than white space follows before `end`; `at` itself when there is none.
bool code_literal(std::string_view v);

std::size_t after_scheme(std::string_view line, std::size_t at, std::size_t end) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::size_t i = at;
  if (i >= end || !letter(line[i])) return at;
  while (i < end && (letter(line[i]) || (line[i] >= '0' && line[i] <= '9') || line[i] == '-' || line[i] == '.' ||
                     line[i] == '_' || line[i] == '+'))
    ++i;
  const std::size_t word_end = i;
  while (i < end && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == word_end || i >= end || line[i] == '\r') return at;
  // A credential follows a scheme (a token or name=value pairs), not an
  // operator or the end of an expression of code: in "auth: false }" and
  // "auth: a._auth || b.auth" the first word is the value itself.
  if (std::string_view("|&)}];,(=!?:").find(line[i]) != std::string_view::npos) return at;
  if (code_literal(line.substr(at, word_end - at))) return at;
  return i;
}

// The end of the line from `from` with the white space at its end left out.
std::size_t trimmed_end(std::string_view line, std::size_t from) {
  std::size_t b = line.size();
  while (b > from && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
  return b;
}

int group_index(const re2::RE2& re, const std::string& name) {
  const auto& groups = re.NamedCapturingGroups();
  const auto it = groups.find(name);
  return it == groups.end() ? -1 : it->second;
}

// The forms of the key-value detector: a key and an assignment operator,
// a flag and blanks, an XML element, an SQL password clause.
enum class KeyForm : std::uint8_t { Assign, Flag, Element, Sql, Pair, LoosePair, NameValue };

// Whether a value is a YAML block-scalar indicator ("|", ">-", "|+2"), the
// secret then being on the lines below.
bool block_indicator(std::string_view v) {
  if (v.empty() || (v[0] != '|' && v[0] != '>')) return false;
  std::size_t i = 1;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  if (i < v.size() && v[i] >= '1' && v[i] <= '9') ++i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  return i == v.size();
}

// Whether nothing but blanks or a comment follows `at`.
bool rest_blank(std::string_view line, std::size_t at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
  return at == line.size() || line[at] == '#';
}

std::size_t indentation(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '-' || line[i] == '\t')) ++i;
  return i;
}

// Whether `text` holds `word` (lower-case ASCII), ignoring ASCII case.
bool contains_ascii_ci(std::string_view text, std::string_view word) {
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  return std::search(text.begin(), text.end(), word.begin(), word.end(),
                     [&](char a, char b) { return lower(a) == b; }) != text.end();
}

bool starts_ascii_ci(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && contains_ascii_ci(text.substr(0, word.size()), word);
}

// A key of a code-hosting service's token that is no secret word
// (GITHUB_PAT, gh_oauth): its value is a secret when it has the classic
// token's shape, 40 hex digits. Keys of commits and refs hold hashes.
bool hosting_key(std::string_view key) {
  if (!contains_ascii_ci(key, "github") && !starts_ascii_ci(key, "gh_") && !starts_ascii_ci(key, "gh-")) return false;
  for (std::string_view hash : {"sha", "commit", "hash", "ref", "rev", "head"})
    if (contains_ascii_ci(key, hash)) return false;
  return true;
}

// A literal that stands for no value in code or configuration.
bool code_literal(std::string_view v) {
  while (!v.empty() && (v.back() == ')' || v.back() == ']' || v.back() == '}' || v.back() == ':')) v.remove_suffix(1);
  // (!0 and !1 are true and false in minified JavaScript.)
  for (std::string_view word : {"None", "null", "nil", "NULL", "True", "False", "true", "false", "undefined", "!0", "!1"})
    if (v == word) return true;
  return false;
}

bool hex40(std::string_view v) {
  return v.size() == 40 && v.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// ---- Values that are code ----

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ident_start(char c) { return ascii_letter(c) || c == '_' || c == '$'; }
bool ident_char(char c) { return ident_start(c) || ascii_digit(c); }

// Whether a line of nsswitch.conf names the sources of its passwd or shadow
// database ("passwd:         files systemd"): the key at the start of the
// line and the value one of the services the C library knows.
bool nss_sources(std::string_view line, std::size_t ks, std::size_t ke, std::size_t vs) {
  const std::string_view key = line.substr(ks, ke - ks);
  if (ks != 0 || (key != "passwd" && key != "shadow" && key != "gshadow")) return false;
  std::size_t ve = vs;
  while (ve < line.size() && ascii_letter(line[ve])) ++ve;
  const std::string_view source = line.substr(vs, ve - vs);
  for (std::string_view known : {"files", "compat", "systemd", "nis", "nisplus", "ldap", "sss", "db", "winbind",
                                 "extrausers", "cache", "altfiles"})
    if (source == known) return true;
  return false;
}

// Whether a value is made of opening and closing brackets alone ("{", "[",
// "[]", "({"): the start of a structure, not a value.
bool bracket_run(std::string_view v) {
  if (v.empty() || v.find_first_not_of("[]{}()") == std::string_view::npos) return !v.empty();
  // The first key of a flow mapping ({name: db, key: password}): its own
  // key and value are read on their own.
  if (v[0] != '{' || v.back() != ':') return false;
  const std::string_view key = v.substr(1, v.size() - 2);
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Where the value after a YAML key's ":" begins when a tag or an anchor
// stands before it (password: !!str VALUE, token: &tok VALUE, key: !vault |):
// after that property and its blanks. `e` itself when there is none, or
// when nothing follows it. (Rust's &mut and &'a are references, not anchors.)
std::size_t after_yaml_property(std::string_view line, std::size_t e) {
  const std::size_t n = line.size();
  if (e >= n || (line[e] != '!' && line[e] != '&')) return e;
  std::size_t i = e + 1;
  auto property_char = [&](char c) {
    return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '-' || (line[e] == '!' && (c == '!' || c == '.' || c == '/' || c == ':'));
  };
  while (i < n && property_char(line[i])) ++i;
  if (i >= n || (line[i] != ' ' && line[i] != '\t')) return e;
  if (line[e] == '&' && line.substr(e + 1, i - e - 1) == "mut") return e;
  std::size_t v = i;
  while (v < n && (line[v] == ' ' || line[v] == '\t')) ++v;
  if (v >= n || line[v] == '#' || line[v] == '\r') return e;
  return v;
}

// The end of an identifier chain from i (a, a.b, a::b, a->b) and its number
// of parts; i and 0 when no identifier starts there.
std::size_t chain_end(std::string_view line, std::size_t i, std::size_t& parts) {
  parts = 0;
  std::size_t end = i;
  while (i < line.size() && ident_start(line[i])) {
    while (i < line.size() && ident_char(line[i])) ++i;
    ++parts;
    end = i;
    if (i + 1 < line.size() && line[i] == '.' && ident_start(line[i + 1])) {
      i += 1;
    } else if (i + 2 < line.size() && ((line[i] == ':' && line[i + 1] == ':') || (line[i] == '-' && line[i + 1] == '>')) &&
               ident_start(line[i + 2])) {
      i += 2;
    } else {
      break;
    }
  }
  return end;
}

// A value that names another value instead of being one: a template or
// shell reference ({{ .Env.X }}, ${X}, $(cmd), $NAME, %(name)s, <%= x %>,
// #{x}, %NAME%).
bool reference_value(std::string_view v) {
  if (v.empty()) return false;
  for (std::string_view open : {"{{", "${", "$(", "%(", "<%", "#{", "[["})
    if (v.starts_with(open)) return true;
  if (v[0] == '$' && v.size() >= 3) {
    std::size_t i = 1;
    if (v[i] == '_' || ascii_letter(v[i])) {
      while (i < v.size() && (ident_char(v[i]) && v[i] != '$')) ++i;
      if (i == v.size()) return true;
    }
  }
  if (v.size() >= 3 && v.front() == '%' && v.back() == '%') {
    return std::all_of(v.begin() + 1, v.end() - 1, [](char c) { return ident_char(c) && c != '$'; });
  }
  return false;
}

bool is_email(std::string_view v) {
  const std::size_t at = v.find('@');
  if (at == std::string_view::npos || at == 0 || v.find('@', at + 1) != std::string_view::npos) return false;
  const std::string_view host = v.substr(at + 1);
  const std::size_t dot = host.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 2 > host.size()) return false;
  return std::all_of(host.begin() + static_cast<std::ptrdiff_t>(dot) + 1, host.end(), ascii_letter);
}

}  // namespace

// Whether a value has the look of a token or password rather than of a
// word, a number, a boolean, a path, an address or a reference.
bool token_like(std::string_view v, std::size_t min_length) {
  if (v.size() < min_length) return false;
  std::size_t upper = 0, lower = 0, digits = 0, symbols = 0;
  for (char c : v) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || std::string_view("\"'`()<>[]{};,|\\").find(c) != std::string_view::npos) return false;
    if (c >= 'A' && c <= 'Z') ++upper;
    else if (c >= 'a' && c <= 'z') ++lower;
    else if (ascii_digit(c)) ++digits;
    else if (b < 0x80 && std::string_view("+/=!@#%^&*?~").find(c) != std::string_view::npos) ++symbols;
  }
  if (reference_value(v) || v.find("://") != std::string_view::npos || is_email(v)) return false;
  if (v[0] == '/' || v[0] == '~' || v.starts_with("./") || v.starts_with("../") || v[0] == '<' ||
      (v.size() > 2 && ascii_letter(v[0]) && v[1] == ':' && (v[2] == '\\' || v[2] == '/')))
    return false;
  if (v.find_first_not_of("0123456789.,:_+-eE") == std::string_view::npos) return false;
  for (std::string_view word : {"true", "false", "True", "False", "TRUE", "FALSE", "null", "None", "NULL", "nil",
                                "undefined", "yes", "no", "on", "off"})
    if (v == word) return false;
  const std::size_t letters = upper + lower;
  if (letters > 0 && digits > 0) return true;
  if (upper >= 4 && lower >= 4 && v.size() >= 16) return true;
  return symbols > 0 && letters > 0 && v.size() >= 12;
}

namespace {

// What an unquoted value after a secret key is: the secret itself, an
// expression of code (a call, a constructor, an environment lookup, a type,
// a keyword such as range), or a reference to a value kept elsewhere.
enum class ValueForm : std::uint8_t { Plain, Code, Reference };

ValueForm unquoted_form(std::string_view line, std::size_t vs, std::size_t ve, bool colon) {
  const std::string_view v = line.substr(vs, ve - vs);
  if (reference_value(v)) return ValueForm::Reference;
  std::size_t parts = 0;
  const std::size_t end = chain_end(line, vs, parts);
  if (parts == 0) return ValueForm::Plain;
  std::string_view first = line.substr(vs, end - vs);  // the chain's first part
  first = first.substr(0, first.find_first_of(".:-"));
  const char after = end < line.size() ? line[end] : '\0';
  static constexpr std::array<std::string_view, 22> KEYWORDS = {
      "new",   "range", "await", "function", "lambda", "require", "yield", "typeof", "make",  "async", "not",
      "match", "if",    "func",  "fn",       "return", "import",  "from",  "select", "case",  "sizeof", "static"};
  if (parts == 1 && end == ve && ve < line.size() && (line[ve] == ' ' || line[ve] == '\t') &&
      std::find(KEYWORDS.begin(), KEYWORDS.end(), v) != KEYWORDS.end())
    return ValueForm::Code;
  if (after == '(' || (after == '[' && end > vs)) return ValueForm::Code;
  // An identifier ending a statement, "=" spaced as in code (x = name;):
  // a name, not a value (a connection string's "Pwd=abc;" has no blanks).
  if (parts == 1 && after == ';' && vs >= 2 && (line[vs - 1] == ' ' || line[vs - 1] == '\t') &&
      rest_blank(line, end + 1) && !std::any_of(line.begin() + static_cast<std::ptrdiff_t>(vs), line.begin() + static_cast<std::ptrdiff_t>(end), ascii_digit))
    return ValueForm::Code;
  static constexpr std::array<std::string_view, 32> ROOTS = {
      "process", "os",     "env",     "ENV",      "config",  "Config", "settings", "self",   "this",   "cfg",
      "conf",    "options", "opts",   "params",   "args",    "props",  "req",      "request", "ctx",   "context",
      "System",  "Environment", "secrets", "vars", "creds",  "window", "import",   "globals", "environ", "app",
      "exports", "module"};
  if (parts >= 2 && std::find(ROOTS.begin(), ROOTS.end(), first) != ROOTS.end()) return ValueForm::Code;
  // A member of an object named for a secret itself (hs.masterSecret,
  // opts.password, self._token), spaced as code is and from an object whose
  // name is lower case: a reference to the value, not the value. (The
  // Password=Company.Secret of a connection string stays a value.)
  if (parts >= 2 && end == ve && vs > 0 && (line[vs - 1] == ' ' || line[vs - 1] == '\t') &&
      ((line[vs] >= 'a' && line[vs] <= 'z') || line[vs] == '_' || line[vs] == '$')) {
    std::size_t last = end;
    while (last > vs && ident_char(line[last - 1])) --last;
    if (is_secret_key(line.substr(last, end - last))) return ValueForm::Code;
  }
  // A member of an object that a logical operator joins to another
  // (a._auth || b.auth, opts.token ?? ''): an expression.
  if (parts >= 2 && end == ve) {
    std::size_t i = end;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::string_view op = line.substr(i, 2);
    if (i > end && (op == "||" || op == "&&" || op == "??")) return ValueForm::Code;
  }
  if (colon) {
    // A type after a name (Rust, TypeScript, Kotlin, Python annotations).
    if (after == '<' || (v.size() > 2 && v.starts_with("&") )) return ValueForm::Code;
    std::string_view word = v;
    while (!word.empty() && (word.back() == ',' || word.back() == ';' || word.back() == ')' || word.back() == '?'))
      word.remove_suffix(1);
    static constexpr std::array<std::string_view, 16> TYPES = {
        "string", "String", "str", "bytes", "int", "bool", "boolean", "number", "any", "object",
        "SecretStr", "Secret", "Option", "Optional", "unsigned", "Text"};
    if (std::find(TYPES.begin(), TYPES.end(), word) != TYPES.end()) return ValueForm::Code;
  }
  return ValueForm::Plain;
}

// The string literals of the code from `from` to the end of the line whose
// content looks like a secret (token_like), each added as a match. `done`
// is where an earlier scan of the same line stopped: nothing is read twice.
void code_literals(std::string_view line, std::size_t from, std::size_t& done, const std::string& kind,
                   std::vector<Match>& out) {
  std::size_t i = std::max(from, done);
  const std::size_t n = line.size();
  while (i < n) {
    const char q = line[i];
    if (q != '"' && q != '\'' && q != '`') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && line[j] != q) j += line[j] == '\\' ? 2 : 1;
    if (j >= n) break;  // unclosed: the rest of the line is no literal
    const std::string_view content = line.substr(i + 1, j - i - 1);
    if (token_like(content, 6)) out.push_back({kind, i + 1, j});
    i = j + 1;
  }
  done = n;
}

// The strings of a list that a secret key is given (["...", "..."]), from
// the opening quote at `q`: each string's content is added as a match, up to
// the first item that is no string. With `tokens`, only strings that look
// like a token are (the list under a key that ends in key: names of keys).
// `done` is where an earlier scan of the line stopped: nothing is read twice.
void list_strings(std::string_view line, std::size_t q, std::array<std::size_t, 3>& failed, const std::string& kind,
                  bool tokens, std::size_t& done, std::vector<Match>& out) {
  const std::size_t n = line.size();
  if (q < done) return;
  struct Stop {
    std::size_t& done;
    std::size_t& q;
    ~Stop() { done = std::max(done, q + 1); }
  } stop{done, q};
  while (q < n && (line[q] == '"' || line[q] == '\'')) {
    const auto [vs, ve] = read_value(line, q, failed);
    const bool take = ve > vs && (!tokens || token_like(line.substr(vs, ve - vs), 6));
    if (ve >= n || line[ve] != line[q]) {
      if (take) out.push_back({kind, vs, ve});  // unclosed: read as the value is
      return;
    }
    if (take) out.push_back({kind, vs, ve});
    q = ve + 1;
    while (q < n && (line[q] == ' ' || line[q] == '\t')) ++q;
    if (q >= n || line[q] != ',') return;
    ++q;
    while (q < n && (line[q] == ' ' || line[q] == '\t')) ++q;
  }
}

// The words of a line, split at blanks.
std::vector<std::pair<std::size_t, std::size_t>> blank_words(std::string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t a = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > a) words.emplace_back(a, i);
  }
  return words;
}

// Passwords given as the word after a word: in a netrc file (machine HOST
// login USER password SECRET, or "password SECRET" alone on its line), and
// after the -p of a registry login (docker login -u USER -p SECRET).
void scan_config_words(std::string_view line, const std::string& kind, std::vector<Match>& out) {
  const bool netrc_start = [&] {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::string_view rest = line.substr(i);
    return rest.starts_with("machine ") || rest.starts_with("default ") || rest.starts_with("password ") ||
           rest.starts_with("passwd ") || rest.starts_with("login ");
  }();
  const bool login = line.find("login") != std::string_view::npos;
  if (!netrc_start && !login) return;
  const auto words = blank_words(line);
  auto word = [&](std::size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
  if (netrc_start) {
    const bool alone = words.size() == 2;
    const bool machine = word(0) == "machine" || word(0) == "default" || word(0) == "login";
    for (std::size_t k = 0; k + 1 < words.size(); ++k)
      if ((word(k) == "password" || word(k) == "passwd") && (alone || machine))
        out.push_back({kind, words[k + 1].first, words[k + 1].second});
  }
  if (login) {
    bool registry = false;
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
      const std::string_view w = word(k);
      if (w == "login" && k > 0) {
        const std::string_view tool = word(k - 1);
        registry = tool == "docker" || tool == "podman" || tool == "buildah" || tool == "skopeo" || tool == "nerdctl" ||
                   tool == "oras" || tool == "crane" || tool == "registry";
      }
      if (registry && w == "-p") out.push_back({kind, words[k + 1].first, words[k + 1].second});
    }
  }
}

// The content of the shell word at `a`: inside its quotes when it is
// quoted, else up to the next blank.
std::pair<std::size_t, std::size_t> shell_word(std::string_view line, std::size_t a) {
  const std::size_t n = line.size();
  if (a < n && (line[a] == '"' || line[a] == '\'')) {
    const std::size_t close = line.find(line[a], a + 1);
    return {a + 1, close == std::string_view::npos ? trimmed_end(line, a + 1) : close};
  }
  std::size_t b = a;
  while (b < n && line[b] != ' ' && line[b] != '\t' && line[b] != '\r') ++b;
  return {a, b};
}

// Passwords that commands take as a word of their own: curl's -u USER:PASS,
// sshpass -p, ssh-keygen's -N and -P, openssl's pass:PHRASE and enc -k,
// a secret setting given to `aws configure set`, `npm config set` or
// Windows' setx, `gh secret set NAME --body VALUE`, and the ENV KEY VALUE of
// a Dockerfile.
void scan_command_words(std::string_view line, const std::string& kind, std::vector<Match>& out) {
  std::size_t lead = 0;
  while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
  const bool env = line.substr(lead, 4) == "ENV ";
  auto holds = [&](std::string_view w) { return line.find(w) != std::string_view::npos; };
  const bool ssh = holds("ssh");
  const bool curl = holds("curl"), sshpass = ssh && holds("sshpass"), keygen = ssh && holds("ssh-keygen"),
             openssl = holds("openssl"), pass_arg = holds("pass:"),
             set = holds("set"), config_set = set && (holds("config set") || holds("configure set")),
             setx = set && holds("setx "), gh_secret = set && holds("secret set");
  if (!curl && !sshpass && !keygen && !openssl && !pass_arg && !config_set && !setx && !gh_secret && !env) return;
  const auto words = blank_words(line);
  auto word = [&](std::size_t k) { return line.substr(words[k].first, words[k].second - words[k].first); };
  auto add = [&](std::size_t a, std::size_t b) {
    if (b > a) out.push_back({kind, a, b});
  };
  if (env && words.size() >= 3 && word(1).find('=') == std::string_view::npos && is_secret_key(word(1))) {
    const auto [vs, ve] = shell_word(line, words[2].first);
    const std::string_view value = line.substr(vs, ve - vs);
    if (!reference_value(value)) add(vs, vs > words[2].first ? ve : trimmed_end(line, vs));
  }
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string_view w = word(k);
    const bool has_next = k + 1 < words.size();
    if (curl && (w == "-u" || w == "--user" || w.starts_with("--user=") || (w.starts_with("-u") && w.size() > 2 && w[2] != '-'))) {
      // The password is what follows the first ":" of USER:PASS.
      const std::size_t at = w == "-u" || w == "--user" ? (has_next ? words[k + 1].first : line.size())
                             : words[k].first + (w[1] == '-' ? 7 : 2);
      if (at >= line.size()) continue;
      const auto [vs, ve] = shell_word(line, at);
      const std::size_t colon = line.substr(vs, ve - vs).find(':');
      if (colon != std::string_view::npos) add(vs + colon + 1, ve);
    } else if (((keygen && (w == "-N" || w == "-P")) || (openssl && w == "-k")) && has_next) {
      const auto [vs, ve] = shell_word(line, words[k + 1].first);
      if (!reference_value(line.substr(vs, ve - vs))) add(vs, ve);
    } else if (sshpass && (w == "sshpass" || w.ends_with("/sshpass"))) {
      // sshpass's own options, up to the command it runs (whose -p is a port).
      for (std::size_t j = k + 1; j < words.size() && word(j).starts_with("-"); ++j) {
        const std::string_view o = word(j);
        if (o == "-p" && j + 1 < words.size()) {
          const auto [vs, ve] = shell_word(line, words[j + 1].first);
          add(vs, ve);
          break;
        }
        if (o.starts_with("-p") && o.size() > 2) {
          add(words[j].first + 2, words[j].second);
          break;
        }
        if (o == "-f" || o == "-d" || o == "-P") ++j;  // and the option's word
      }
    } else if (((config_set && w == "set" && k > 0 && (word(k - 1) == "configure" || word(k - 1) == "config")) ||
                (setx && (w == "setx" || w == "setx.exe"))) &&
               k + 2 < words.size() && word(k + 1).find('=') == std::string_view::npos && is_secret_key(word(k + 1))) {
      // aws configure set KEY VALUE, npm config set KEY VALUE, setx KEY VALUE
      // (KEY=VALUE is an assignment, read as one).
      const auto [vs, ve] = shell_word(line, words[k + 2].first);
      if (!reference_value(line.substr(vs, ve - vs))) add(vs, ve);
    } else if (gh_secret && (w == "--body" || w == "-b") && has_next) {
      // gh secret set NAME --body VALUE.
      const auto [vs, ve] = shell_word(line, words[k + 1].first);
      if (!reference_value(line.substr(vs, ve - vs))) add(vs, ve);
    }
    if (pass_arg) {
      // openssl's -passin, -passout and -pass take pass:PHRASE.
      std::size_t a = words[k].first;
      if (line[a] == '"' || line[a] == '\'') ++a;
      if (line.substr(a, 5) == "pass:") {
        const auto [vs, ve] = shell_word(line, words[k].first);
        add(std::max(vs, a + 5), ve);
      }
    }
  }
}

// The signature of a signed URL, which lets whoever holds the URL in: an
// Azure shared access signature (sig=), an AWS or Google Cloud presigned URL
// (X-Amz-Signature=, X-Goog-Signature=). A query parameter of at least 16
// characters up to the next "&", "#", quote or blank.
void scan_url_signatures(std::string_view line, const std::string& kind, std::vector<Match>& out) {
  for (std::string_view name : {"sig=", "X-Amz-Signature=", "X-Goog-Signature="}) {
    for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
      if (at == 0 || (line[at - 1] != '?' && line[at - 1] != '&')) continue;
      const std::size_t vs = at + name.size();
      std::size_t ve = vs;
      while (ve < line.size() && (ascii_letter(line[ve]) || ascii_digit(line[ve]) ||
                                  std::string_view("%+/=_.-").find(line[ve]) != std::string_view::npos))
        ++ve;
      if (ve - vs >= 16) out.push_back({kind, vs, ve});
      at = ve > at ? ve - 1 : at;
    }
  }
}

// The password of a .pgpass line, HOST:PORT:DATABASE:USER:PASSWORD: five
// fields split at colons not escaped by a backslash, the port a number or
// "*", no blanks in the first four.
void scan_pgpass(std::string_view line, const std::string& kind, std::vector<Match>& out) {
  std::size_t a = 0;
  while (a < line.size() && (line[a] == ' ' || line[a] == '\t')) ++a;
  std::array<std::size_t, 5> starts{};
  std::size_t field = 0;
  starts[0] = a;
  for (std::size_t i = a; i < line.size() && field < 4; ++i) {
    const char c = line[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '#') return;
    if (c == ':') {
      if (i == starts[field]) return;  // an empty field
      starts[++field] = i + 1;
    }
  }
  if (field != 4) return;
  const std::string_view port = line.substr(starts[1], starts[2] - starts[1] - 1);
  if (port != "*" && (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)) return;
  const std::size_t end = trimmed_end(line, starts[4]);
  const std::string_view password = line.substr(starts[4], end - starts[4]);
  // A fifth field with more colons or blanks is some other record.
  if (password.empty() || password.find_first_of(" \t") != std::string_view::npos) return;
  for (std::size_t i = 0; i < password.size(); ++i) {
    if (password[i] == '\\') ++i;
    else if (password[i] == ':') return;
  }
  out.push_back({kind, starts[4], end});
}

// Whether a line runs a command of the MySQL family, whose -p takes the
// password joined to it (-pSECRET; "-p SECRET" asks for it and names a
// database).
bool mysql_line(std::string_view line) {
  return line.find("mysql") != std::string_view::npos || line.find("mariadb") != std::string_view::npos;
}

// The password of -pVALUE in a MySQL command line.
void scan_mysql(std::string_view line, const std::string& kind, std::vector<Match>& out) {
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    if (line[i] != '-' || line[i + 1] != 'p' || (i > 0 && line[i - 1] != ' ' && line[i - 1] != '\t')) continue;
    std::size_t a = i + 2, b = a;
    if (line[a] == ' ' || line[a] == '\t' || line[a] == '-' || line[a] == '=') continue;
    if (line[a] == '"' || line[a] == '\'') {
      const std::size_t close = line.find(line[a], a + 1);
      if (close == std::string_view::npos) continue;
      out.push_back({kind, a + 1, close});
      i = close;
      continue;
    }
    while (b < line.size() && line[b] != ' ' && line[b] != '\t' && line[b] != ';' && line[b] != '\r') ++b;
    // --password is the long form, read as a key; -port=, -prompt are not -p.
    if (line.substr(a, b - a).starts_with("assword") || line.substr(a, b - a).starts_with("ort") ||
        line.substr(a, b - a).starts_with("rompt"))
      continue;
    out.push_back({kind, a, b});
    i = b;
  }
}

// ---- Token kinds ----
//
// Every token kind the token detector knows, as its vendor publishes it: a
// fixed prefix, the alphabet and length of what follows, and what may come
// after that (the second part of a two-part token, the version suffix of a
// GitLab token). The detector's expression is built from this table, and a
// match is checked against the row it came from. Where a vendor's exact
// length is not certain the row gives a minimum; `digit` asks for a digit in
// the body where the vendor's alphabet mixes digits with letters (so that a
// prefix followed by a word is no token); `mixed` asks for upper and lower
// case letters both (identifiers such as hf_requiredCharacteristic are
// mostly lower case); `whole` says the published length is the whole token,
// so a longer run of the alphabet is some other word.

enum class Alphabet : std::uint8_t {
  Alnum,        // A-Z a-z 0-9
  AlnumUnder,   // and _
  AlnumHyphen,  // and -
  Base64Url,    // A-Z a-z 0-9 _ -
  Base64,       // A-Z a-z 0-9 + / = _ -
  LowerHex,     // 0-9 a-f
  Hex,          // 0-9 a-f A-F
  UpperAlnum,   // A-Z 0-9
  Digits,       // 0-9
  Bech32,       // the upper-case Bech32 alphabet
  UrlPath,      // A-Z a-z 0-9 @ / _ . + -
};

std::string_view alphabet_class(Alphabet a) {
  switch (a) {
    case Alphabet::Alnum: return "[A-Za-z0-9]";
    case Alphabet::AlnumUnder: return "[A-Za-z0-9_]";
    case Alphabet::AlnumHyphen: return "[A-Za-z0-9-]";
    case Alphabet::Base64Url: return "[A-Za-z0-9_-]";
    case Alphabet::Base64: return "[A-Za-z0-9+/=_-]";
    case Alphabet::LowerHex: return "[a-f0-9]";
    case Alphabet::Hex: return "[a-fA-F0-9]";
    case Alphabet::UpperAlnum: return "[A-Z0-9]";
    case Alphabet::Digits: return "[0-9]";
    case Alphabet::Bech32: return "[QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L]";
    case Alphabet::UrlPath: return "[A-Za-z0-9@/_.+-]";
  }
  return "[A-Za-z0-9]";
}

bool in_alphabet(Alphabet a, char c) {
  const bool alnum = ascii_letter(c) || ascii_digit(c);
  switch (a) {
    case Alphabet::Alnum: return alnum;
    case Alphabet::AlnumUnder: return alnum || c == '_';
    case Alphabet::AlnumHyphen: return alnum || c == '-';
    case Alphabet::Base64Url: return alnum || c == '_' || c == '-';
    case Alphabet::Base64: return alnum || c == '+' || c == '/' || c == '=' || c == '_' || c == '-';
    case Alphabet::LowerHex: return ascii_digit(c) || (c >= 'a' && c <= 'f');
    case Alphabet::Hex: return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    case Alphabet::UpperAlnum: return ascii_digit(c) || (c >= 'A' && c <= 'Z');
    case Alphabet::Digits: return ascii_digit(c);
    case Alphabet::Bech32: return c != '\0' && std::string_view("QPZRY9X8GF2TVDW0S3JN54KHCE6MUA7L").find(c) != std::string_view::npos;
    case Alphabet::UrlPath: return alnum || std::string_view("@/_.+-").find(c) != std::string_view::npos;
  }
  return false;
}

struct TokenKind {
  std::string_view vendor;
  std::string_view prefix;  // an expression: a literal, escaped, or a small class
  Alphabet alphabet;
  std::uint16_t min;        // body length
  std::uint16_t max;        // 0: no bound
  std::string_view tail = {};  // an expression after the body, if any
  bool digit = false;
  bool mixed = false;
  bool whole = false;
};

// clang-format off
constexpr TokenKind TOKEN_KINDS[] = {
    // Code hosting.
    {"GitHub token", "gh[pousr]_", Alphabet::Alnum, 36, 0},
    {"GitHub fine-grained token", "github_pat_", Alphabet::AlnumUnder, 22, 0},
    {"GitLab personal token", "glpat-", Alphabet::Base64Url, 20, 0, "(?:\\.[A-Za-z0-9_-]+)*"},
    {"GitLab pipeline trigger token", "glptt-", Alphabet::Base64Url, 20, 0, "(?:\\.[A-Za-z0-9_-]+)*"},
    {"GitLab runner token", "glrt-", Alphabet::Base64Url, 20, 0, "(?:\\.[A-Za-z0-9_-]+)*"},
    {"GitLab deploy token", "gldt-", Alphabet::Base64Url, 20, 0, "(?:\\.[A-Za-z0-9_-]+)*"},
    {"GitLab SCIM token", "glsoat-", Alphabet::Base64Url, 20, 0, "(?:\\.[A-Za-z0-9_-]+)*"},
    {"GitLab feed, incoming mail, agent or OAuth secret", "gl(?:ft|imt|agent|oas|cbt|ffct)-", Alphabet::Base64Url, 20, 0,
     "(?:\\.[A-Za-z0-9_-]+)*", true},
    {"Bitbucket app password", "ATBB", Alphabet::Alnum, 32, 0, {}, true},
    {"Atlassian API token", "ATATT3", Alphabet::Base64, 100, 0, {}, true},
    {"Sourcegraph token", "sgp_", Alphabet::AlnumUnder, 40, 0, {}, true},
    {"RubyGems key", "rubygems_", Alphabet::LowerHex, 48, 48, {}, false, false, true},
    {"npm token", "npm_", Alphabet::Alnum, 36, 36},
    {"PyPI token", "pypi-AgEI", Alphabet::Base64Url, 50, 0},
    {"Docker Hub token", "dckr_(?:pat|oat)_", Alphabet::Base64Url, 27, 0},
    {"Dependency-Track key", "odt_", Alphabet::AlnumUnder, 32, 0, {}, true},
    {"Buildkite token", "bkua_", Alphabet::LowerHex, 40, 40, {}, false, false, true},
    {"Pulumi token", "pul-", Alphabet::LowerHex, 40, 40, {}, false, false, true},
    {"Terraform Cloud token", "[A-Za-z0-9]{14}\\.atlasv1\\.", Alphabet::Base64Url, 60, 0},
    // Team chat.
    {"Slack token", "xox[abposre]-", Alphabet::AlnumHyphen, 10, 0},
    {"Slack app token", "xapp-", Alphabet::AlnumHyphen, 20, 0, {}, true},
    {"Slack webhook", "hooks\\.slack\\.com/(?:services|workflows|triggers)/", Alphabet::UrlPath, 20, 0},
    {"Discord webhook", "(?:discord|discordapp)\\.com/api/webhooks/", Alphabet::Digits, 17, 20, "/[A-Za-z0-9_-]{60,68}"},
    {"Microsoft Teams webhook", "(?:[A-Za-z0-9-]+\\.)?webhook\\.office\\.com/webhookb2/", Alphabet::UrlPath, 40, 0},
    {"Microsoft Teams webhook", "outlook\\.office(?:365)?\\.com/webhook/", Alphabet::UrlPath, 40, 0},
    {"Telegram bot token", "[0-9]{8,10}:AA", Alphabet::Base64Url, 33, 33, {}, false, false, true},
    // Payments and shops.
    {"Stripe key", "[rs]k_(?:live|test)_", Alphabet::Alnum, 16, 0},
    {"Stripe webhook secret", "whsec_", Alphabet::Alnum, 32, 0, {}, true},
    {"Square secret", "sq0csp-", Alphabet::Base64Url, 43, 0},
    {"Square token", "sq0atp-", Alphabet::Base64Url, 22, 0},
    {"Square access token", "EAAA", Alphabet::Base64, 60, 0, {}, true},
    {"Shopify token", "shp(?:at|ss|ca|pa)_", Alphabet::Hex, 32, 32},
    {"Mailchimp key", "", Alphabet::LowerHex, 32, 32, "-us[0-9]{1,2}", true, false, true},
    // AI services and model hubs.
    {"OpenAI or Anthropic key", "sk-", Alphabet::Base64Url, 20, 0},
    {"Hugging Face token", "hf_", Alphabet::Alnum, 34, 34, {}, false, true, true},
    {"Hugging Face organisation token", "api_org_", Alphabet::Alnum, 34, 34, {}, false, true, true},
    {"Groq key", "gsk_", Alphabet::Alnum, 48, 0, {}, true},
    {"Jina key", "jina_", Alphabet::Base64Url, 40, 0, {}, true},
    {"Tavily key", "tvly-", Alphabet::AlnumHyphen, 32, 0, {}, true},
    {"AWS Bedrock key", "ABSK", Alphabet::Base64, 100, 0, {}, true},
    {"AWS Bedrock key", "bedrock-api-key-", Alphabet::Base64, 100, 0, {}, true},
    // Cloud, secrets managers and operations.
    {"Google API key", "AIza", Alphabet::Base64Url, 35, 35},
    {"Supabase token", "sbp_", Alphabet::LowerHex, 40, 40, {}, false, false, true},
    {"Heroku key", "HRKU-", Alphabet::Base64Url, 60, 0},
    {"Netlify token", "nfp_", Alphabet::Alnum, 36, 0, {}, true},
    {"Figma token", "figd_", Alphabet::Base64Url, 40, 0},
    {"Notion token", "ntn_", Alphabet::Alnum, 40, 0, {}, true},
    {"Notion integration secret", "secret_", Alphabet::Alnum, 43, 43, {}, true, true, true},
    {"Mapbox secret token", "sk\\.eyJ", Alphabet::Base64Url, 40, 0, "\\.[A-Za-z0-9_-]{20,}"},
    {"Google OAuth token", "ya29\\.", Alphabet::Base64Url, 20, 0},
    {"Google OAuth client secret", "GOCSPX-", Alphabet::Base64Url, 28, 0},
    {"DigitalOcean token", "do[por]_v1_", Alphabet::LowerHex, 64, 64},
    {"Databricks token", "dapi", Alphabet::LowerHex, 32, 32, "(?:-[0-9]+)?", true, false, true},
    {"HashiCorp Vault service token", "hvs\\.", Alphabet::Base64Url, 24, 0, {}, true},
    {"HashiCorp Vault batch token", "hvb\\.", Alphabet::Base64Url, 24, 0, {}, true},
    {"Doppler token", "dp\\.(?:ct|pt|sa|scim|audit)\\.", Alphabet::Base64Url, 40, 0, {}, true},
    {"Doppler service token", "dp\\.st\\.(?:[A-Za-z0-9_-]{1,40}\\.)?", Alphabet::Base64Url, 40, 0, {}, true},
    {"1Password service account token", "ops_eyJ", Alphabet::Base64, 100, 0},
    {"age secret key", "AGE-SECRET-KEY-1", Alphabet::Bech32, 58, 58, {}, false, false, true},
    {"Dynatrace token", "dt0c01\\.", Alphabet::UpperAlnum, 24, 24, "\\.[A-Z0-9]{64}"},
    {"New Relic user key", "NRAK-", Alphabet::UpperAlnum, 27, 0, {}, true},
    {"New Relic insert key", "NRII-", Alphabet::Base64Url, 32, 0, {}, true},
    {"Grafana service account token", "glsa_", Alphabet::Alnum, 32, 32, "_[A-Fa-f0-9]{8}"},
    {"Grafana Cloud token", "glc_", Alphabet::Base64, 32, 0, {}, true},
    {"PlanetScale token", "pscale_(?:tkn|pw|oauth)_", Alphabet::Base64Url, 32, 0, {}, true},
    {"Adafruit IO key", "aio_", Alphabet::Alnum, 28, 28, {}, true, false, true},
    {"Twitch stream key", "live_", Alphabet::Digits, 6, 12, "_[A-Za-z0-9]{30}"},
    {"Mailgun key", "key-", Alphabet::LowerHex, 32, 32, {}, true, false, true},
    // E-mail, issue trackers, API tools, error tracking, telephony.
    {"SendGrid key", "SG\\.", Alphabet::Base64Url, 22, 22, "\\.[A-Za-z0-9_-]{43}"},
    {"Linear key", "lin_api_", Alphabet::Alnum, 40, 40},
    {"Postman key", "PMAK-", Alphabet::LowerHex, 24, 24, "-[a-f0-9]{34}"},
    {"Sentry token", "sntrys_", Alphabet::Base64, 50, 0},
    {"Sentry user token", "sntryu_", Alphabet::LowerHex, 64, 64},
    {"Twilio key", "(?:SK|AC)", Alphabet::LowerHex, 32, 32, {}, false, false, true},
};
// clang-format on

// One row as an expression: its prefix, its body (a group of its own when
// `body_group`) and its tail.
std::string token_row(const TokenKind& k, bool body_group) {
  std::string out(k.prefix);
  out += body_group ? "(" : "(?:";
  out += alphabet_class(k.alphabet);
  out += k.max == 0 ? fmt::format("{{{},}}", k.min) : k.max == k.min ? fmt::format("{{{}}}", k.min)
                                                                        : fmt::format("{{{},{}}}", k.min, k.max);
  out += ")";
  out += k.tail;
  return out;
}

// The search expression: every row, one group for the whole token. (Groups
// per row would make the engine track all of them over the text; the row of
// a match is found on the match alone, token_rows.)
std::string token_expression() {
  std::string out = "(?:^|\\\\[A-Za-z]|[^A-Za-z0-9_-])(";
  bool first = true;
  for (const TokenKind& k : TOKEN_KINDS) {
    if (!first) out += '|';
    first = false;
    out += token_row(k, false);
  }
  out += ")";
  return out;
}

constexpr std::size_t TOKEN_KIND_COUNT = std::size(TOKEN_KINDS);

// Each row on its own, to tell which row a match is and where its body is.
const std::vector<std::unique_ptr<re2::RE2>>& token_rows() {
  static const std::vector<std::unique_ptr<re2::RE2>> rows = [] {
    std::vector<std::unique_ptr<re2::RE2>> out;
    for (const TokenKind& k : TOKEN_KINDS) out.push_back(std::make_unique<re2::RE2>(token_row(k, true), engine_options()));
    return out;
  }();
  return rows;
}

// Whether a match of a row holds: the digit, the two cases, and no run on
// past a published whole length.
bool token_holds(const TokenKind& k, std::string_view body, std::string_view line, std::size_t end) {
  if (k.digit && std::none_of(body.begin(), body.end(), ascii_digit)) return false;
  if (k.mixed) {
    const auto upper = std::count_if(body.begin(), body.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    const auto lower = std::count_if(body.begin(), body.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (upper < 4 || lower < 4) return false;
  }
  if (k.whole && end < line.size()) {
    const char after = line[end];
    if (in_alphabet(k.alphabet, after) || ascii_letter(after) || ascii_digit(after) || after == '_') return false;
  }
  return true;
}

// The part of a dotted key that names it: spring.datasource.password is a
// password, AppWindowToken.destroySurfaces (a frame of a stack trace) and
// auth.token.ttl are not.
std::string_view last_part(std::string_view key) {
  while (key.size() > 1 && key.back() == '.') key.remove_suffix(1);
  const std::size_t dot = key.rfind('.');
  return dot == std::string_view::npos || dot + 1 >= key.size() ? key : key.substr(dot + 1);
}

// Words that look like a key and its separator and are none: a Maven
// coordinate or a package path and what follows its ":"
// (io.jsonwebtoken:jjwt-jackson), and the name in a field of a docstring
// (":param token_func: a function", "@param token the token").
bool not_a_key(std::string_view line, std::size_t ks, std::size_t ke, std::size_t e, const Separator& sep) {
  const std::string_view key = line.substr(ks, ke - ks);
  // A part of a path and what follows its ":" (-v /etc/passwd:/etc/passwd:ro;
  // a switch such as /password:VALUE has no directory before it).
  if (sep.colon && ks >= 2 && line[ks - 1] == '/' && (ident_char(line[ks - 2]) || line[ks - 2] == '.' || line[ks - 2] == '-'))
    return true;
  // A scope (stop_token::x), not the ::= of an assignment.
  if (ke + 2 < line.size() && line[ke] == ':' && line[ke + 1] == ':' && ident_start(line[ke + 2])) return true;
  if (sep.colon && e == ke + 1 && key.find('.') != std::string_view::npos &&
      std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return true;
  std::size_t j = ks;
  while (j > 0 && (line[j - 1] == ' ' || line[j - 1] == '\t')) --j;
  if (j == ks) return false;
  const std::size_t word_end = j;
  while (j > 0 && ascii_letter(line[j - 1])) --j;
  if (j == 0 || (line[j - 1] != ':' && line[j - 1] != '@')) return false;
  const std::string_view field = line.substr(j, word_end - j);
  for (std::string_view f : {"param", "parameter", "arg", "argument", "type", "key", "keyword", "kwarg", "ivar", "cvar",
                             "var", "vartype", "raises", "raise", "throws", "exception"})
    if (field == f) return true;
  return false;
}

// One pass of a rule over a line with its expression as written (`first`,
// from the start of the line) and resumed (`later`). A key-value pass that
// finds a secret key opening a block scalar sets `block_at` to the key line's
// indentation.
void scan_pass(const Rule& rule, const re2::RE2& first, const re2::RE2& later, std::string_view line,
               std::vector<Match>& out, KeyForm form = KeyForm::Assign, std::size_t* block_at = nullptr,
               bool* element_open = nullptr) {
  const re2::RE2& re = first;  // group layout, the same in both
  const int whole = rule.detector ? 1 : 0;
  const int secret = group_index(re, "secret");
  const int key = group_index(re, "key");
  const bool key_value = rule.detector == Detector::KeyValue;
  const int groups = 1 + re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(groups));
  std::array<std::size_t, 3> failed = {std::string_view::npos, std::string_view::npos, std::string_view::npos};
  std::size_t code_done = 0;  // how far code_literals has read the line
  const re2::StringPiece text(line.data(), line.size());
  const std::size_t n = line.size();
  std::size_t p = 0;
  while (p <= n) {
    const std::size_t from = rule.detector ? prev_boundary(line, p) : p;
    const re2::RE2& scan = p == 0 ? first : later;
    if (!scan.Match(text, from, n, re2::RE2::UNANCHORED, sub.data(), groups)) return;
    const re2::StringPiece& w = sub[static_cast<std::size_t>(whole)];
    const auto s = static_cast<std::size_t>(w.data() - line.data());
    const std::size_t e = s + w.size();
    std::size_t next = e > s ? e : e + char_len_at(line, e);
    auto span_of = [&](int g) {
      const re2::StringPiece& piece = sub[static_cast<std::size_t>(g)];
      const auto a = static_cast<std::size_t>(piece.data() - line.data());
      return std::pair{a, a + piece.size()};
    };
    if (key_value && form == KeyForm::Element) {
      const auto [ks, ke] = span_of(key);
      // The value runs to a closing tag on the same line: "<auth> element"
      // in prose is no element with a value.
      const std::size_t close = line.find('<', e);
      if (element_open && close == std::string_view::npos && rest_blank(line, e) && indentation(line) + 1 == ks &&
          is_secret_key(line.substr(ks, ke - ks)))
        *element_open = true;  // <password> alone: its value is on the next line
      if (close != std::string_view::npos && close + 1 < n && line[close + 1] == '/' &&
          is_secret_key(line.substr(ks, ke - ks))) {
        std::size_t vs = e, ve = close;
        while (vs < ve && (line[vs] == ' ' || line[vs] == '\t')) ++vs;
        while (ve > vs && (line[ve - 1] == ' ' || line[ve - 1] == '\t' || line[ve - 1] == '\r')) --ve;
        if (ve > vs) {
          out.push_back({rule.kind, vs, ve});
          next = std::max(next, ve);
        }
      }
    } else if (key_value && (form == KeyForm::Pair || form == KeyForm::LoosePair)) {
      const auto [ks, ke] = span_of(key);
      if (e < n && (line[e] == '\'' || line[e] == '"') && secret_key_hit(line.substr(ks, ke - ks)) == KeyHit::Word) {
        const auto [vs, ve] = read_value(line, e, failed);
        const std::string_view value = line.substr(vs, ve - vs);
        // Call arguments are often labels ("password", "Password"): there
        // the value must look like a secret.
        if (ve > vs && vs > e && !reference_value(value) && (form == KeyForm::Pair || token_like(value, 6))) {
          out.push_back({rule.kind, vs, ve});
          next = std::max(next, ve);
        }
      }
    } else if (key_value && form == KeyForm::NameValue) {
      const auto [ks, ke] = span_of(key);
      if (is_secret_key(line.substr(ks, ke - ks))) {
        const auto [vs, ve] = read_value(line, e, failed);
        const std::string_view value = line.substr(vs, ve - vs);
        if (ve > vs && !reference_value(value) && (vs > e || !code_literal(value))) {
          out.push_back({rule.kind, vs, ve});
          next = std::max(next, ve);
        }
      }
    } else if (key_value && form == KeyForm::Sql) {
      if (e < n && (line[e] == '\'' || line[e] == '"')) {
        const auto [vs, ve] = read_value(line, e, failed);
        if (ve > vs) {
          out.push_back({rule.kind, vs, ve});
          next = std::max(next, ve);
        }
      }
    } else if (key_value) {
      const auto [ks, ke] = span_of(key);
      const std::string_view key_text = line.substr(ks, ke - ks);
      const Separator sep = separator_of(line, ke, e);
      const KeyHit hit = sep.comparison || not_a_key(line, ks, ke, e, sep) ? KeyHit::None : secret_key_hit(last_part(key_text));
      if (!sep.comparison && hit == KeyHit::None && hosting_key(key_text)) {
        const auto [vs, ve] = read_value(line, e, failed);
        if (hex40(line.substr(vs, ve - vs))) {
          out.push_back({rule.kind, vs, ve});
          next = std::max(next, ve);
        }
      } else if (hit != KeyHit::None) {
        const std::size_t at = sep.colon ? after_yaml_property(line, e) : e;
        auto [vs, ve] = read_value(line, at, failed);
        const bool quoted = vs > at;
        // In code a subscript is assigned expressions as often as secrets
        // (cfg["password"] = getpass()): only a string literal is taken.
        if (sep.subscript && !quoted) ve = vs;
        if (ve > vs) {
          const std::string_view value = line.substr(vs, ve - vs);
          if (quoted) {
            if (reference_value(value)) ve = vs;
          } else if (form == KeyForm::Flag) {
            // A flag's value is no other flag, and no word of the prose a
            // flag-like word ("-Token is not...") stands in.
            const bool prose = std::all_of(value.begin(), value.end(), ascii_letter) && ve + 1 < n &&
                               (line[ve] == ' ' || line[ve] == '\t') && ascii_letter(line[ve + 1]);
            if (value[0] == '-' || prose || (mysql_line(line) && line[ks] == 'p' && ks > 0 && line[ks - 1] == '-' &&
                                              (ks < 2 || line[ks - 2] != '-')))
              ve = vs;
          } else if (code_literal(value) || (sep.colon && value == "~") ||
                     ((value[0] == '#' || value.starts_with("//")) && vs > 0 &&
                      (line[vs - 1] == ' ' || line[vs - 1] == '\t'))) {
            ve = vs;  // None, null, false, YAML's ~, a comment after blanks: no value
          } else if (sep.colon && nss_sources(line, ks, ke, vs)) {
            ve = vs;  // the passwd database of nsswitch.conf (passwd: files systemd)
          } else if (bracket_run(value)) {
            // An opening bracket: a list or a call whose strings are the
            // values (["..."], ("user", "...")), or a structure whose
            // contents follow on the lines below ({, [, [], {}).
            if (ve < n && (line[ve] == '"' || line[ve] == '\'')) {
              if (value.back() == '[') {
                list_strings(line, ve, failed, rule.kind, hit == KeyHit::KeyName, code_done, out);
              } else {
                code_literals(line, vs, code_done, rule.kind, out);
              }
            }
            ve = vs;
          } else {
            // The value after the key is code: the secret, if any, is one of
            // its string literals (OAuth('...', '...'), new
            // NetworkCredential("user", "..."), process.env.X || '...').
            switch (unquoted_form(line, vs, ve, sep.colon)) {
              case ValueForm::Plain: break;
              case ValueForm::Reference: ve = vs; break;
              case ValueForm::Code:
                code_literals(line, vs, code_done, rule.kind, out);
                ve = vs;
                break;
            }
          }
        }
        // A short key (pass, pwd) takes an assignment or a quoted key, not a
        // bare ":" ("PASS: test-name" of a test log, "link:pass:[...]"), and
        // no literal of a language (first_pass = True, pwd=None).
        if (hit == KeyHit::Short && ((sep.colon && !sep.quoted_key) || code_literal(line.substr(vs, ve - vs))))
          ve = vs;
        if (hit == KeyHit::KeyName && !token_like(line.substr(vs, ve - vs))) ve = vs;
        if (block_at && form == KeyForm::Assign && ve > vs && vs == at && block_indicator(line.substr(vs, ve - vs)) &&
            rest_blank(line, ve)) {
          *block_at = indentation(line);
          ve = vs;  // the indicator is no secret; the lines below are
        }
        // A header's credential after a scheme word of its own: the word
        // stays, all after it is the secret.
        if (ve > vs && sep.colon && !sep.scheme && header_key(key_text)) {
          const bool quoted_value = vs > e;
          if (const std::size_t credential = after_scheme(line, vs, quoted_value ? ve : n); credential != vs) {
            vs = credential;
            if (!quoted_value) ve = trimmed_end(line, vs);
          }
        }
        if (ve > vs) {
          out.push_back({rule.kind, vs, ve});
          next = std::max(next, ve);
        }
      }
    } else if (rule.detector == Detector::Bearer) {
      const auto [ss, se] = span_of(secret);
      const std::string_view cred = line.substr(ss, se - ss);
      if (cred.find_first_of("0123456789") != std::string_view::npos) {
        out.push_back({rule.kind, ss, se});
      } else {
        next = s + char_len_at(line, s);  // a later "bearer" may start inside this run
      }
    } else if (rule.detector == Detector::Token) {
      // The row the match came from (its group), checked as the row says; a
      // run that fails is passed over whole.
      const re2::StringPiece token(line.data() + s, e - s);
      const auto& rows = token_rows();
      for (std::size_t k = 0; k < TOKEN_KIND_COUNT; ++k) {
        re2::StringPiece body;
        if (!re2::RE2::FullMatch(token, *rows[k], &body)) continue;
        if (token_holds(TOKEN_KINDS[k], std::string_view(body.data(), body.size()), line, e))
          out.push_back({rule.kind, s, e});
        break;
      }
    } else if (rule.detector == Detector::AwsAccessKey) {
      const char after = e < n ? line[e] : '\0';
      const bool joined = (after >= 'A' && after <= 'Z') || (after >= '0' && after <= '9');
      if (!joined) out.push_back({rule.kind, s, e});
    } else if (secret >= 0) {
      if (sub[static_cast<std::size_t>(secret)].data() != nullptr) {
        const auto [ss, se] = span_of(secret);
        if (se > ss) out.push_back({rule.kind, ss, se});
      }
    } else if (e > s) {
      out.push_back({rule.kind, s, e});
    }
    p = next > p ? next : p + char_len_at(line, p);  // always forward
  }
}

void scan_rule(const Rule& rule, std::string_view line, std::vector<Match>& out, std::size_t* block_at,
               bool* element_open) {
  if (!rule.detector) {
    scan_pass(rule, *rule.expression, *rule.expression, line, out);
    return;
  }
  const Compiled& c = compiled();
  const auto d = static_cast<std::size_t>(*rule.detector);
  if (rule.detector != Detector::KeyValue) {
    scan_pass(rule, *c.re[d], *c.resumed[d], line, out);
    return;
  }
  auto holds = [&](std::string_view word) { return line.find(word) != std::string_view::npos; };
  scan_pass(rule, *c.re[d], *c.resumed[d], line, out, KeyForm::Assign, block_at);
  scan_pass(rule, *c.flag_value, *c.flag_value_resumed, line, out, KeyForm::Flag);
  if (mysql_line(line)) scan_mysql(line, rule.kind, out);
  if (holds("var") || holds("const")) scan_pass(rule, *c.go_declaration, *c.go_declaration_resumed, line, out);
  if (line.find(',') != std::string_view::npos && (holds("\"") || holds("'")))
    scan_pass(rule, *c.call_pair, *c.call_pair_resumed, line, out, KeyForm::LoosePair);
  if (holds("alue")) {
    scan_pass(rule, *c.attribute_pair, *c.attribute_pair_resumed, line, out, KeyForm::Pair);
    if (holds("ame") || holds("ey")) scan_pass(rule, *c.name_value, *c.name_value_resumed, line, out, KeyForm::NameValue);
  }
  if (holds(" '") || holds(" \"") || holds("\t'") || holds("\t\""))
    scan_pass(rule, *c.groovy_setting, *c.groovy_setting, line, out, KeyForm::Pair);
  scan_config_words(line, rule.kind, out);
  scan_command_words(line, rule.kind, out);
  // (scan_pgpass stops at the first blank: a line of prose costs a word.)
  if (line.find(':') != std::string_view::npos) scan_pgpass(line, rule.kind, out);
  if (holds("ig=") || holds("ignature=")) scan_url_signatures(line, rule.kind, out);
  // The cheap tests first: most lines hold no "<" and no SQL clause word.
  if (line.find('<') != std::string_view::npos)
    scan_pass(rule, *c.xml_element, *c.xml_element_resumed, line, out, KeyForm::Element, nullptr, element_open);
  // (Lower case or capitals: "Password", "PASSWORD", "identified by".)
  if (holds("ssword") || holds("SSWORD") || holds("dentified") || holds("DENTIFIED"))
    scan_pass(rule, *c.sql_password, *c.sql_password_resumed, line, out, KeyForm::Sql);
}

// The lines of a secret block scalar: while a line is indented deeper than
// its key (or blank), its content is the secret.
void scan_block(std::string_view line, std::size_t& block_indent, const std::string& kind, std::vector<Match>& out) {
  std::size_t a = 0, b = line.size();
  while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
  while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
  if (a == b) return;  // a blank line goes on with the block
  if (a <= block_indent) {
    block_indent = std::string_view::npos;
    return;
  }
  out.push_back({kind, a, b});
}

// The value of a secret element whose opening tag ended the line before
// (<password>, then the value, then </password>): the line's text up to a
// tag, white space left out. A blank line waits for it.
void scan_element_value(std::string_view line, bool& pending, const std::string& kind, std::vector<Match>& out) {
  std::size_t a = 0, b = std::min(line.size(), line.find('<'));
  while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
  while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
  if (a == b && line.find('<') == std::string_view::npos) return;
  pending = false;
  if (b > a) out.push_back({kind, a, b});
}

// Whether a line is the name of a list entry that names a secret, alone
// ("- name: DB_PASSWORD", "  name: 'API_TOKEN'"): its value is the next line's.
bool names_secret_entry(std::string_view line) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto blanks = [&] {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  blanks();
  if (i < n && line[i] == '-') {
    ++i;
    blanks();
  }
  if (line.substr(i, 5) != "name:") return false;
  i += 5;
  blanks();
  const char q = i < n && (line[i] == '"' || line[i] == '\'') ? line[i] : '\0';
  if (q) ++i;
  const std::size_t ks = i;
  while (i < n && (ascii_letter(line[i]) || ascii_digit(line[i]) || line[i] == '_' || line[i] == '-' || line[i] == '.')) ++i;
  const std::size_t ke = i;
  if (q && (i >= n || line[i++] != q)) return false;
  return ke > ks && rest_blank(line, i) && is_secret_key(line.substr(ks, ke - ks));
}

// The value of the entry whose name the line before gave: a "value:" line.
// Any other line ends the entry (valueFrom: takes the value elsewhere).
void scan_entry_value(std::string_view line, bool& pending, const std::string& kind, std::vector<Match>& out) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  if (i == n) return;  // a blank line waits for it
  pending = false;
  if (line.substr(i, 6) != "value:") return;
  i += 6;
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::array<std::size_t, 3> failed = {std::string_view::npos, std::string_view::npos, std::string_view::npos};
  const auto [vs, ve] = read_value(line, i, failed);
  const std::string_view value = line.substr(vs, ve - vs);
  if (ve > vs && !reference_value(value) && (vs > i || !code_literal(value))) out.push_back({kind, vs, ve});
}

// A piece of a private-key body written as a string of code: the quotes,
// the "\n" before a closing quote and the concatenation around it ("+",
// ",", ";", ")", "\", "."), left out of [a, b). Without a quote the piece is
// left as it is.
void unwrap_string_piece(std::string_view line, std::size_t& a, std::size_t& b) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  std::size_t x = a, y = b;
  while (x < y && (blank(line[x]) || line[x] == '+' || line[x] == '.' || line[x] == '(')) ++x;
  const bool opens = x < y && (line[x] == '"' || line[x] == '\'');
  if (opens) ++x;
  while (y > x && (blank(line[y - 1]) || std::string_view("+,;)\\.").find(line[y - 1]) != std::string_view::npos)) --y;
  const bool closes = y > x && (line[y - 1] == '"' || line[y - 1] == '\'');
  if (!opens && !closes) return;
  if (closes) --y;
  while (y >= x + 2 && line[y - 2] == '\\' && (line[y - 1] == 'n' || line[y - 1] == 'r')) y -= 2;
  while (x + 2 <= y && line[x] == '\\' && (line[x + 1] == 'n' || line[x + 1] == 'r')) x += 2;
  a = x;
  b = y;
}

// Whether a line may stand inside a private-key block: blank, Base64 only
// (also as a quoted string piece of code), or a header such as "Proc-Type:
// 4,ENCRYPTED".
bool key_body_line(std::string_view line) {
  std::size_t a = 0, b = line.size();
  while (a < b && (line[a] == ' ' || line[a] == '\t' || line[a] == '\r')) ++a;
  while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
  unwrap_string_piece(line, a, b);
  const std::string_view t = line.substr(a, b - a);
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (std::all_of(t.begin(), t.end(), [&](char c) { return alnum(c) || c == '+' || c == '/' || c == '='; }))
    return true;
  std::size_t i = 0;
  while (i < t.size() && (alnum(t[i]) || t[i] == '-')) ++i;
  return i > 0 && i < t.size() && t[i] == ':' && (i + 1 == t.size() || t[i + 1] == ' ');
}

// The private-key detector over one line: the body of a block, line by line,
// from after its first line's marker to before its last line's marker, white
// space at either end of each piece left out (indentation and the carriage
// return of a CR LF line stay). `inside` says whether the line begins inside
// a block and is left saying whether it ends inside one. A block whose last
// line does not come (a cut stream) goes on while its lines look like a
// key's (key_body_line), so the key is masked rather than shown; a line of
// another shape ends it, so that a marker quoted in a log does not hide the
// rest of the log.
void scan_private_key(std::string_view line, bool& inside, const std::string& kind, std::vector<Match>& out) {
  const Compiled& c = compiled();
  const re2::RE2& begin = *c.re[static_cast<std::size_t>(Detector::PrivateKey)];
  const re2::StringPiece text(line.data(), line.size());
  const std::size_t n = line.size();
  auto body = [&](std::size_t a, std::size_t b) {
    while (a < b && (line[a] == ' ' || line[a] == '\t' || line[a] == '\r')) ++a;
    while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t' || line[b - 1] == '\r')) --b;
    unwrap_string_piece(line, a, b);
    if (b > a) out.push_back({kind, a, b});
  };
  re2::StringPiece m;
  std::size_t p = 0;
  while (true) {
    if (inside) {
      if (!c.private_key_end->Match(text, p, n, re2::RE2::UNANCHORED, &m, 1)) {
        if (p == 0 && !key_body_line(line)) {
          inside = false;
          continue;
        }
        body(p, n);
        return;
      }
      const auto at = static_cast<std::size_t>(m.data() - line.data());
      body(p, at);
      inside = false;
      p = at + m.size();
    } else {
      if (!begin.Match(text, p, n, re2::RE2::UNANCHORED, &m, 1)) return;
      inside = true;
      p = static_cast<std::size_t>(m.data() - line.data()) + m.size();
    }
  }
}

// A private key written as the Base64 of its PEM text, as kubeconfig's
// client-key-data and a Kubernetes secret's tls.key hold it: a Base64 run
// that begins with the encoding of "-----BEGIN " and whose first line
// decodes to a private-key marker. A certificate's run is left as it is.
void scan_encoded_private_key(std::string_view line, const std::string& kind, std::vector<Match>& out) {
  static constexpr std::string_view BEGIN = "LS0tLS1CRUdJTi";  // "-----BEGIN "
  auto b64 = [](char c) { return ascii_letter(c) || ascii_digit(c) || c == '+' || c == '/' || c == '='; };
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  for (std::size_t at = line.find(BEGIN); at != std::string_view::npos; at = line.find(BEGIN, at + 1)) {
    if (at > 0 && b64(line[at - 1])) continue;
    std::size_t end = at;
    while (end < line.size() && b64(line[end])) ++end;
    // The first 80 characters give the first 60 bytes: the whole marker.
    std::string head;
    unsigned bits = 0;
    int count = 0;
    for (std::size_t i = at; i < std::min(end, at + 80); ++i) {
      const int v = value(line[i]);
      if (v < 0) break;
      bits = (bits << 6) | static_cast<unsigned>(v);
      count += 6;
      if (count >= 8) {
        count -= 8;
        head += static_cast<char>((bits >> count) & 0xFF);
      }
    }
    const std::size_t marker_end = head.find("-----", 11);
    if (head.substr(0, marker_end).find("PRIVATE KEY") == std::string::npos) continue;
    out.push_back({kind, at, end});
    at = end;
    if (at >= line.size()) break;
  }
}

std::string quoted(std::string_view text) { return sanitize::quote_debug(text); }

CharQueue queue_of(std::string_view text) {
  CharQueue q;
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    i += vorn::utf8::decode(text, i, c);
    q.chars.push_back(c);
  }
  return q;
}

}  // namespace

std::string_view detector_kind(Detector d) {
  static constexpr std::array<std::string_view, 7> KINDS = {"key-value",      "bearer", "token",
                                                            "aws-access-key", "jwt",    "url-credentials",
                                                            "private-key"};
  return KINDS[static_cast<std::size_t>(d)];
}

std::string_view detector_name(Detector d) {
  static constexpr std::array<std::string_view, 7> NAMES = {"key_value",      "bearer", "token",
                                                            "aws_access_key", "jwt",    "url_credentials",
                                                            "private_key"};
  return NAMES[static_cast<std::size_t>(d)];
}

const re2::RE2& detector_regex(Detector d) { return *compiled().re[static_cast<std::size_t>(d)]; }

std::string PatternError::text() const { return fmt::format("invalid pattern {}: {}", quoted(std::string_view(pattern)), message); }

Redactor Redactor::secrets() {
  Redactor r;
  for (Detector d : DETECTORS) r = std::move(r).detector(d);
  return r;
}

Redactor Redactor::detector(Detector d) && {
  rules.push_back(Rule{d, std::string(detector_kind(d)), nullptr});
  return std::move(*this);
}

vorn::Result<Redactor, PatternError> Redactor::pattern(std::string_view expression) && {
  return std::move(*this).named_pattern("pattern", expression);
}

vorn::Result<Redactor, PatternError> Redactor::named_pattern(std::string_view name, std::string_view expression) && {
  auto re = std::make_shared<re2::RE2>(re2::StringPiece(expression.data(), expression.size()), engine_options());
  if (!re->ok()) return vorn::err(PatternError{std::string(expression), re->error()});
  rules.push_back(Rule{std::nullopt, std::string(name), std::move(re)});
  return std::move(*this);
}

bool Redactor::has_detector(Detector d) const {
  return std::any_of(rules.begin(), rules.end(), [&](const Rule& r) { return r.detector == d; });
}

std::vector<Match> Redactor::find(std::string_view line) const {
  LineState fresh;
  return find(line, fresh);
}

std::vector<Match> Redactor::find(std::string_view line, LineState& state) const {
  std::vector<Match> all;
  if (rules.empty()) return all;
  bool private_key_seen = false, key_value_seen = false;
  for (const Rule& rule : rules) {
    if (rule.detector == Detector::PrivateKey) {
      // Once per line, however often the rule is listed.
      if (private_key_seen) continue;
      private_key_seen = true;
      scan_private_key(line, state.in_private_key, rule.kind, all);
      if (line.find("LS0tLS1CRUdJTi") != std::string_view::npos) scan_encoded_private_key(line, rule.kind, all);
    } else if (rule.detector == Detector::KeyValue) {
      if (key_value_seen) {
        scan_rule(rule, line, all, nullptr, nullptr);
        continue;
      }
      key_value_seen = true;
      if (state.block_indent != std::string_view::npos) scan_block(line, state.block_indent, rule.kind, all);
      if (state.element_value) scan_element_value(line, state.element_value, rule.kind, all);
      if (state.name_value) scan_entry_value(line, state.name_value, rule.kind, all);
      if (names_secret_entry(line)) state.name_value = true;
      std::size_t opened = std::string_view::npos;
      bool element_open = false;
      scan_rule(rule, line, all, &opened, &element_open);
      if (opened != std::string_view::npos) state.block_indent = opened;
      if (element_open) state.element_value = true;
    } else {
      scan_rule(rule, line, all, nullptr, nullptr);
    }
  }
  if (all.empty()) return all;
  std::stable_sort(all.begin(), all.end(), [](const Match& a, const Match& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<Match> merged;
  merged.reserve(all.size());
  for (Match& m : all) {
    if (!merged.empty() && m.start < merged.back().end) {
      merged.back().end = std::max(merged.back().end, m.end);
    } else {
      merged.push_back(std::move(m));
    }
  }
  return merged;
}

// ---- is_secret_key ----

bool wildcard_match(std::string_view pattern, std::string_view name) {
  auto lower = [](std::string_view s) { return vorn::utf8::decode_all(vorn::text_case::lower(s)); };
  const std::u32string p = lower(pattern), t = lower(name);
  // Greedy matching with one remembered star: linear in practice, never worse
  // than |p| * |t|.
  std::size_t i = 0, j = 0, star = std::u32string::npos, mark = 0;
  while (j < t.size()) {
    if (i < p.size() && (p[i] == U'?' || p[i] == t[j])) {
      ++i;
      ++j;
    } else if (i < p.size() && p[i] == U'*') {
      star = i++;
      mark = j;
    } else if (star != std::u32string::npos) {
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == U'*') ++i;
  return i == p.size();
}

namespace {

// The sort of a character, for splitting keys into words.
enum class CharSort : std::uint8_t { Other, Lower, Upper, Digit };

CharSort sort_of(char32_t c) {
  if (c < 0x80) {
    if (c >= 'a' && c <= 'z') return CharSort::Lower;
    if (c >= 'A' && c <= 'Z') return CharSort::Upper;
    if (c >= '0' && c <= '9') return CharSort::Digit;
    return CharSort::Other;
  }
  const auto u = static_cast<UChar32>(c);
  if (u_isdigit(u)) return CharSort::Digit;
  if (u_isUUppercase(u)) return CharSort::Upper;
  if (u_isUAlphabetic(u)) return CharSort::Lower;
  return CharSort::Other;
}

// The word parts of a key, lower-cased, handed to `take` one by one (with the
// part before it) until it says stop: runs of letters and digits, split at
// every other character, where letters and digits meet, where a lower-case
// letter is followed by a capital ("apiToken") and before the last capital
// of a run that a lower-case letter follows ("APIToken" gives api, token).
// One pass over the key with two part buffers, however long the key is.
template <class Take>
void for_each_word_part(std::string_view key, Take take) {
  std::u32string part, before;
  auto close = [&] {
    if (part.empty()) return false;
    if (take(std::u32string_view(before), std::u32string_view(part))) return true;
    std::swap(before, part);
    part.clear();
    return false;
  };
  CharSort last = CharSort::Other;
  for (std::size_t i = 0; i < key.size();) {
    char32_t c;
    i += vorn::utf8::decode(key, i, c);
    const CharSort here = sort_of(c);
    if (here == CharSort::Other) {
      if (close()) return;
      last = here;
      continue;
    }
    if (!part.empty()) {
      const bool digits_meet = (here == CharSort::Digit) != (last == CharSort::Digit);
      const bool camel = here == CharSort::Upper && last == CharSort::Lower;
      bool acronym_end = false;
      if (here == CharSort::Upper && last == CharSort::Upper && i < key.size()) {
        char32_t after;
        vorn::utf8::decode(key, i, after);
        acronym_end = sort_of(after) == CharSort::Lower;
      }
      if ((digits_meet || camel || acronym_end) && close()) return;
    }
    part.push_back(here == CharSort::Upper ? static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))) : c);
    last = here;
  }
  close();
}

}  // namespace

namespace {

KeyHit secret_key_hit(std::string_view key) {
  // The shell's working-directory variables are no passwords.
  if (key == "PWD" || key == "OLDPWD") return KeyHit::None;
  // pwd is the one short key that names a secret (Pwd=... of a connection
  // string); a key of three characters or fewer is none otherwise.
  const bool short_key = vorn::utf8::char_count(key) <= 3;
  if (short_key && !(key.size() == 3 && (key[0] | 0x20) == 'p' && (key[1] | 0x20) == 'w' && (key[2] | 0x20) == 'd'))
    return KeyHit::None;
  // The secret words, matched on whole word parts so that secretary,
  // tokenizer and max_tokens are no secrets while api_token, DB_PASSWORD and
  // clientSecret are. A word may end a longer part, as in authtoken,
  // PGPASSWORD or mytoken written as one word; the second word of a pair
  // (api key, access key, private key) is a part of its own ("api_keys" too).
  // A plural counts (credentials, passwords), except for token: tokens
  // (max_tokens, num_tokens) counts tokens.
  static constexpr std::array<std::u32string_view, 7> SINGLE = {U"password", U"passwd",     U"secret",
                                                                U"token",    U"apikey",     U"credential",
                                                                U"authorization"};
  static constexpr std::array<std::u32string_view, 4> PAIRED = {U"api", U"access", U"private", U"account"};
  // Short and spelled-out forms count only as the last word (db_pass,
  // user_pwd, Pwd, gpg_passphrase), so that pass_count, pwd_dir or
  // passphrase-repeat are no secrets.
  static constexpr std::array<std::u32string_view, 2> LAST = {U"pass", U"pwd"};
  bool last_short = false;  // whether the part seen last is one of LAST
  bool last_phrase = false;  // passphrase, as the last word
  bool last_key = false;     // key, as the last word, after no word of KEY_NOT
  // Keys of data and of keyboards, and public keys: no secrets.
  // (gpg's --recv-keys, --send-keys and --search-keys name public keys.)
  static constexpr std::array<std::u32string_view, 19> KEY_NOT = {
      U"public", U"pub",   U"primary", U"foreign", U"sort",  U"partition", U"cache", U"hash",   U"lookup", U"index",
      U"map",    U"unique", U"row",    U"hot",     U"short", U"dict",      U"recv",  U"send",   U"search"};
  auto ends_with_word = [](std::u32string_view part, std::u32string_view word) {
    if (part.ends_with(word)) return true;
    return word != U"token" && part.ends_with(U's') && part.substr(0, part.size() - 1).ends_with(word);
  };
  bool hit = false;
  for_each_word_part(key, [&](std::u32string_view before, std::u32string_view part) {
    last_short = std::find(LAST.begin(), LAST.end(), part) != LAST.end();
    last_phrase = part == U"passphrase";
    last_key = (part == U"key" || part == U"keys") && std::find(KEY_NOT.begin(), KEY_NOT.end(), before) == KEY_NOT.end();
    for (std::u32string_view word : SINGLE)
      if (ends_with_word(part, word)) return hit = true;
    if (part == U"key" || part == U"keys")
      for (std::u32string_view word : PAIRED)
        if (before.ends_with(word)) return hit = true;
    return false;
  });
  if (hit || last_phrase) return KeyHit::Word;
  if (last_short) return KeyHit::Short;
  if (last_key) return KeyHit::KeyName;
  if (short_key) return KeyHit::None;
  // The auth globs over the whole name: auth, oauth, x-auth, auth_header;
  // not author or authority.
  const std::string lower = vorn::text_case::lower(key);
  if (lower.find("auth") == std::string::npos) return KeyHit::None;
  for (std::string_view pat : {"*auth", "auth_*", "auth-*"})
    if (wildcard_match(pat, lower)) return KeyHit::Word;
  return KeyHit::None;
}

}  // namespace

bool is_secret_key(std::string_view key) {
  const KeyHit hit = secret_key_hit(key);
  return hit == KeyHit::Word || hit == KeyHit::Short;
}

bool is_token_key(std::string_view key) { return secret_key_hit(key) == KeyHit::KeyName; }

// ---- Masks ----

std::string Redactor::mask_for(std::string_view mask, std::string_view kind) {
  static constexpr std::string_view PLACEHOLDER = "{kind}";
  std::string out;
  out.reserve(mask.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = mask.find(PLACEHOLDER, at)) != std::string_view::npos; at = hit + PLACEHOLDER.size()) {
    out.append(mask.substr(at, hit - at));
    out.append(kind);
  }
  out.append(mask.substr(at));
  return out;
}

std::string Redactor::mask_text(std::string_view kind, std::string_view secret, bool fit) const {
  std::string m = mask_for(mask, kind);
  return fit ? fit_mask(m, vorn::cells::cell_len(secret)) : m;
}

std::string Redactor::replacement(const Match& m, std::string_view secret, bool fit) const {
  return mask_text(m.kind, secret, fit);
}

std::string fit_mask(std::string_view mask, std::size_t width) {
  std::string out;
  if (width == 0) return out;
  if (!mask.empty()) {
    char32_t first;
    const std::size_t n = vorn::utf8::decode(mask, 0, first);
    bool uniform = vorn::cells::char_cell_width(first) == 1;
    for (std::size_t i = n; uniform && i < mask.size(); i += n) uniform = mask.substr(i, n) == mask.substr(0, n);
    if (uniform) {
      out.reserve(n * width);
      for (std::size_t k = 0; k < width; ++k) out.append(mask.substr(0, n));
      return out;
    }
  }
  std::size_t used = 0;
  for (std::size_t i = 0; i < mask.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(mask, i, c);
    const std::size_t w = vorn::cells::char_cell_width(c);
    if (used + w > width) break;
    out.append(mask.substr(i, n));
    used += w;
    i += n;
  }
  out.append(width - used, ' ');
  return out;
}

std::string take_cells(CharQueue& queue, std::size_t width, bool last) {
  std::string out;
  std::size_t used = 0;
  while (!queue.empty()) {
    const char32_t c = queue.chars[queue.next];
    const std::size_t w = vorn::cells::char_cell_width(c);
    if (used + w > width) break;
    vorn::utf8::append(out, c);
    used += w;
    ++queue.next;
  }
  out.append(width - used, ' ');
  if (last) queue.next = queue.chars.size();
  return out;
}

std::vector<CharQueue> Redactor::mask_line(std::string_view line, const std::vector<Match>& matches) const {
  std::vector<CharQueue> queues;
  queues.reserve(matches.size());
  for (const Match& m : matches) {
    const std::string r = replacement(m, line.substr(m.start, m.end - m.start), true);
    queues.push_back(queue_of(r));
  }
  return queues;
}

std::string Redactor::redact_str(std::string_view text) const {
  if (rules.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  LineState state;
  std::size_t line_start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', line_start);
    const std::string_view line = text.substr(line_start, nl == std::string_view::npos ? std::string_view::npos : nl - line_start);
    std::size_t at = 0;
    for (const Match& m : find(line, state)) {
      out.append(line.substr(at, m.start - at));
      out.append(replacement(m, line.substr(m.start, m.end - m.start), preserve_width));
      at = m.end;
    }
    out.append(line.substr(at));
    if (nl == std::string_view::npos) break;
    out.push_back('\n');
    line_start = nl + 1;
  }
  return out;
}

std::string control_free(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out.push_back('*');
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

// ---- ANSI text ----

namespace {

struct Sequence {
  std::size_t end = 0;            // one past the sequence
  std::size_t payload_start = 0;  // string sequences: the content's range
  std::size_t payload_end = 0;
};

// The escape sequence starting at line[p] (an ESC byte).
Sequence escape_at(std::string_view line, std::size_t p) {
  const std::size_t n = line.size();
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
  if (p + 1 >= n) return {p + 1, 0, 0};
  const unsigned char next = byte(p + 1);
  if (next == 'P' || next == 'X' || next == ']' || next == '^' || next == '_') {
    const bool osc = next == ']';
    const std::size_t content = p + 2;
    for (std::size_t i = content; i < n; ++i) {
      const unsigned char b = byte(i);
      if (osc && b == 0x07) return {i + 1, content, i};
      if (b == 0x18 || b == 0x1A) return {i, content, i};
      if (b == 0x1B) {
        if (i + 1 < n && line[i + 1] == '\\') return {i + 2, content, i};
        return {i, content, i};
      }
    }
    return {n, content, n};
  }
  if (next == '[') {
    std::size_t i = p + 2;
    while (i < n && byte(i) >= 0x20 && byte(i) <= 0x3F) ++i;
    if (i < n && byte(i) >= 0x40 && byte(i) <= 0x7E) ++i;
    return {i, 0, 0};
  }
  if (next >= 0x20 && next <= 0x2F) {
    std::size_t i = p + 2;
    while (i < n && byte(i) >= 0x20 && byte(i) <= 0x2F) ++i;
    if (i < n && byte(i) >= 0x30 && byte(i) <= 0x7E) ++i;
    return {i, 0, 0};
  }
  if (next >= 0x30 && next <= 0x7E) return {p + 2, 0, 0};
  return {p + 1, 0, 0};
}

}  // namespace

std::vector<Edit> Redactor::ansi_edits(std::string_view text) const {
  std::vector<Edit> edits;
  if (rules.empty()) return edits;
  std::string visible;
  std::vector<std::size_t> map;
  std::vector<std::pair<std::size_t, std::size_t>> payloads;
  LineState state;
  std::size_t line_start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', line_start);
    const std::string_view line =
        text.substr(line_start, nl == std::string_view::npos ? std::string_view::npos : nl - line_start);
    visible.clear();
    map.clear();
    payloads.clear();
    visible.reserve(line.size());
    map.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b') {
        const Sequence seq = escape_at(line, i);
        if (seq.payload_end > seq.payload_start) payloads.emplace_back(seq.payload_start, seq.payload_end);
        i = seq.end;
        continue;
      }
      char32_t c;
      const std::size_t n = vorn::utf8::decode(line, i, c);
      visible.append(line.substr(i, n));
      for (std::size_t k = 0; k < n; ++k) map.push_back(i + k);
      i += n;
    }
    for (const auto& [ps, pe] : payloads) {
      for (const Match& m : find(line.substr(ps, pe - ps)))
        edits.push_back({control_free(mask_for(mask, m.kind)), line_start + ps + m.start, line_start + ps + m.end});
    }
    for (const Match& m : find(visible, state)) {
      // Runs: pieces of the secret whose line offsets follow each other.
      std::vector<std::pair<std::size_t, std::size_t>> runs;  // visible [a, b)
      for (std::size_t k = m.start; k < m.end; ++k) {
        if (runs.empty() || map[k] != map[k - 1] + 1) runs.emplace_back(k, k + 1);
        else runs.back().second = k + 1;
      }
      const std::string secret = visible.substr(m.start, m.end - m.start);
      const std::string rep = replacement(m, secret, preserve_width);
      CharQueue queue = preserve_width ? queue_of(rep) : CharQueue{};
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto [a, b] = runs[r];
        std::string piece;
        if (preserve_width) {
          piece = take_cells(queue, vorn::cells::cell_len(std::string_view(visible).substr(a, b - a)), r + 1 == runs.size());
        } else if (r == 0) {
          piece = rep;
        }
        edits.push_back({std::move(piece), line_start + map[a], line_start + map[b - 1] + 1});
      }
    }
    if (nl == std::string_view::npos) break;
    line_start = nl + 1;
  }
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start < b.start; });
  return edits;
}

namespace {

std::string apply_edits(std::string_view text, const std::vector<Edit>& edits) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(at, e.start - at));
    out.append(e.replacement);
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string Redactor::redact_ansi(std::string_view text) const {
  const std::vector<Edit> edits = ansi_edits(text);
  if (edits.empty()) return std::string(text);
  return apply_edits(text, edits);
}

// ---- Segments ----

std::vector<vorn::Segment> Redactor::redact_segments(const std::vector<vorn::Segment>& segments) const {
  if (rules.empty()) return segments;
  bool changed = false;
  std::vector<std::vector<vorn::Segment>> rows(1);
  for (const vorn::Segment& original : segments) {
    vorn::Segment seg = original;
    if (seg.control) {
      std::string masked = redact_ansi(seg.text);
      if (masked != seg.text) {
        seg.text = std::move(masked);
        changed = true;
      }
      rows.back().push_back(std::move(seg));
      continue;
    }
    if (seg.style && seg.style->link()) {
      const std::string target = *seg.style->link();
      const std::vector<Match> found = find(target);
      if (!found.empty()) {
        std::string masked;
        std::size_t at = 0;
        for (const Match& m : found) {
          masked.append(target, at, m.start - at);
          masked.append(control_free(mask_for(mask, m.kind)));
          at = m.end;
        }
        masked.append(target, at);
        seg.style = seg.style->update_link(masked);
        changed = true;
      }
    }
    if (seg.text.find('\n') == std::string::npos) {
      rows.back().push_back(std::move(seg));
      continue;
    }
    std::string_view rest(seg.text);
    bool first = true;
    while (true) {
      const std::size_t nl = rest.find('\n');
      const std::string_view piece = rest.substr(0, nl);
      if (!first) {
        rows.back().emplace_back("\n", seg.style);
        rows.emplace_back();
      }
      if (!piece.empty()) rows.back().emplace_back(std::string(piece), seg.style);
      first = false;
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
    // A text ending in a line feed closes its row: the loop above has already
    // added the "\n" and opened the next row for the empty last piece.
  }
  std::vector<vorn::Segment> result;
  result.reserve(segments.size());
  LineState state;
  for (std::vector<vorn::Segment>& row : rows) {
    std::string line;
    for (const vorn::Segment& s : row)
      if (!s.control && s.text != "\n") line += s.text;
    const std::vector<Match> found = find(line, state);
    if (found.empty()) {
      for (vorn::Segment& s : row) result.push_back(std::move(s));
      continue;
    }
    changed = true;
    std::vector<CharQueue> queues = mask_line(line, found);
    std::size_t pos = 0;
    for (vorn::Segment& s : row) {
      if (s.control || s.text == "\n") {
        result.push_back(std::move(s));
        continue;
      }
      const std::size_t seg_end = pos + s.text.size();
      std::string text;
      std::size_t cursor = pos;
      for (std::size_t k = 0; k < found.size(); ++k) {
        const Match& m = found[k];
        if (!(m.start < seg_end && m.end > cursor)) continue;
        if (cursor < m.start) {
          text.append(line, cursor, m.start - cursor);
          cursor = m.start;
        }
        const std::size_t a = std::max(m.start, cursor), b = std::min(m.end, seg_end);
        text += take_cells(queues[k], vorn::cells::cell_len(std::string_view(line).substr(a, b - a)), m.end <= seg_end);
        cursor = b;
      }
      if (cursor < seg_end) text.append(line, cursor, seg_end - cursor);
      if (!text.empty()) result.emplace_back(std::move(text), s.style);
      pos = seg_end;
    }
  }
  if (!changed) return segments;
  return result;
}

std::optional<vorn::Text> Redactor::redact_text(const vorn::Text& text) const {
  if (rules.empty()) return std::nullopt;
  const std::string& plain = text.plain();
  std::vector<Edit> edits;
  LineState state;
  for (std::size_t line_start = 0;;) {
    const std::size_t nl = plain.find('\n', line_start);
    const std::string_view line = std::string_view(plain).substr(
        line_start, nl == std::string::npos ? std::string_view::npos : nl - line_start);
    for (const Match& m : find(line, state))
      edits.push_back({replacement(m, line.substr(m.start, m.end - m.start), true), line_start + m.start,
                       line_start + m.end});
    if (nl == std::string::npos) break;
    line_start = nl + 1;
  }
  if (edits.empty()) return std::nullopt;
  // An offset of the old text in the new one; inside a secret it stays
  // inside that secret's mask.
  // shift[k]: the change in length made by the edits before edit k.
  std::vector<std::ptrdiff_t> shift(edits.size() + 1, 0);
  for (std::size_t k = 0; k < edits.size(); ++k)
    shift[k + 1] = shift[k] + static_cast<std::ptrdiff_t>(edits[k].replacement.size()) -
                   static_cast<std::ptrdiff_t>(edits[k].end - edits[k].start);
  auto moved = [&](std::size_t x) {
    // The first edit that ends after x.
    const auto k = static_cast<std::size_t>(
        std::upper_bound(edits.begin(), edits.end(), x, [](std::size_t v, const Edit& e) { return v < e.end; }) -
        edits.begin());
    if (k < edits.size() && x > edits[k].start) {
      const Edit& e = edits[k];
      return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(e.start) + shift[k]) +
             std::min(x - e.start, e.replacement.size());
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(x) + shift[k]);
  };
  vorn::Text out = text;
  std::vector<vorn::Span> spans = text.spans();
  for (vorn::Span& span : spans) {
    span.start = moved(span.start);
    span.end = moved(span.end);
  }
  out.set_spans({});  // moved above: set_plain need not move them
  out.set_plain(apply_edits(plain, edits));
  out.set_spans(std::move(spans));
  return out;
}

namespace {

// Masks every text of a render before it is laid out.
class RedactingFilter final : public vorn::TextFilter {
 public:
  explicit RedactingFilter(const Redactor& redactor) : redactor_(redactor) {}
  std::optional<vorn::Text> apply(const vorn::Text& text) const override { return redactor_.redact_text(text); }

 private:
  const Redactor& redactor_;
};

}  // namespace

std::vector<vorn::Segment> Redacted::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  // Texts are masked before layout; what reaches the segments without a
  // text (control sequences, link targets, a renderable's own segments) is
  // masked line by line after it.
  const RedactingFilter filter(redactor_);
  const vorn::TextFilterScope scope(filter);
  return redactor_.redact_segments(inner_->vorn_render(console, options));
}

vorn::Measurement Redacted::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  return inner_->measure(console, options);
}

// ---- Streams and arguments ----

std::vector<std::string> split_edited(std::string_view joined, const std::vector<Edit>& edits,
                                      const std::vector<std::size_t>& ends) {
  const std::string edited = apply_edits(joined, edits);
  std::vector<std::string> out;
  out.reserve(ends.size());
  std::size_t k = 0;
  std::ptrdiff_t sum = 0;
  std::size_t previous = 0;
  for (const std::size_t l : ends) {
    while (k < edits.size() && edits[k].end <= l) {
      sum += static_cast<std::ptrdiff_t>(edits[k].replacement.size()) -
             static_cast<std::ptrdiff_t>(edits[k].end - edits[k].start);
      ++k;
    }
    std::size_t moved;
    if (k < edits.size() && edits[k].start < l) {
      moved = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(edits[k].start) + sum) + edits[k].replacement.size();
    } else {
      moved = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(l) + sum);
    }
    moved = std::min(std::max(moved, previous), edited.size());
    out.emplace_back(edited, previous, moved - previous);
    previous = moved;
  }
  return out;
}

std::vector<std::string> Redactor::redact_chunks(const std::vector<std::string>& chunks) const {
  std::string joined;
  for (const std::string& c : chunks) joined += c;
  const std::vector<Edit> edits = ansi_edits(joined);
  if (edits.empty()) return chunks;
  return split_edited(joined, edits, chunk_ends(chunks));
}

namespace {


}  // namespace

std::vector<std::string> Redactor::redact_byte_chunks(const std::vector<std::string_view>& chunks) const {
  auto copies = [&] {
    std::vector<std::string> out;
    out.reserve(chunks.size());
    for (std::string_view c : chunks) out.emplace_back(c);
    return out;
  };
  if (rules.empty()) return copies();
  std::string joined;
  for (std::string_view c : chunks) joined += c;
  std::string text;
  std::vector<std::size_t> map;
  text.reserve(joined.size());
  map.reserve(joined.size() + 1);
  for (std::size_t i = 0; i < joined.size();) {
    char32_t c;
    if (const std::size_t n = vorn::utf8::scan(joined, i, c)) {
      text.append(joined, i, n);
      for (std::size_t k = 0; k < n; ++k) map.push_back(i + k);
      i += n;
    } else {
      vorn::utf8::append(text, vorn::utf8::REPLACEMENT);
      map.insert(map.end(), 3, i);
      i += detail::maximal_subpart(joined, i);
    }
  }
  map.push_back(joined.size());
  std::vector<Edit> edits = ansi_edits(text);
  if (edits.empty()) return copies();
  for (Edit& e : edits) {
    e.start = map[e.start];
    e.end = map[e.end];
  }
  return split_edited(joined, edits, chunk_ends(chunks));
}

std::optional<SecretFlag> secret_flag(std::string_view arg) {
  if (arg.empty() || arg[0] != '-') return std::nullopt;
  std::size_t i = arg.find_first_not_of('-');
  if (i == std::string_view::npos) return std::nullopt;
  const std::size_t eq = arg.find('=', i);
  const std::string_view name = arg.substr(i, eq == std::string_view::npos ? std::string_view::npos : eq - i);
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return std::nullopt;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-') return std::nullopt;
  if (!is_secret_key(name)) return std::nullopt;
  if (eq == std::string_view::npos) return SecretFlag{false, 0};
  return SecretFlag{true, eq + 1};
}

std::vector<std::string> Redactor::redact_args(const std::vector<std::string>& args) const {
  const bool flags = has_detector(Detector::KeyValue);
  std::vector<std::string> out;
  out.reserve(args.size());
  // What each argument had masked: the whole of it, from the "=" of its
  // flag on, or what find gave (the start of that part; npos for find).
  std::vector<std::size_t> masked_from;
  masked_from.reserve(args.size());
  bool pending = false;
  for (const std::string& arg : args) {
    SecretFlag flag;
    bool is_flag = false;
    if (flags) {
      if (const std::optional<SecretFlag> f = secret_flag(arg)) {
        flag = *f;
        is_flag = true;
      }
    }
    if (pending && !arg.empty()) {
      out.push_back(mask_text("key-value", arg, preserve_width));
      masked_from.push_back(0);
    } else if (is_flag && flag.attached && flag.value_at < arg.size()) {
      out.push_back(arg.substr(0, flag.value_at) +
                    mask_text("key-value", std::string_view(arg).substr(flag.value_at), preserve_width));
      masked_from.push_back(flag.value_at);
    } else {
      out.push_back(redact_str(arg));
      masked_from.push_back(std::string::npos);
    }
    pending = is_flag && !flag.attached;
  }
  if (!flags) return out;
  // The password words of commands, which take a word of their own after a
  // flag that names no secret (curl -u USER:PASS, docker login -p, sshpass
  // -p, mysql -pPASS): found in the arguments read as one command line, each
  // argument one word (its own blanks stood in for).
  std::string line;
  std::vector<std::size_t> starts;
  starts.reserve(args.size());
  for (const std::string& arg : args) {
    starts.push_back(line.size());
    for (char c : arg) line.push_back(c == ' ' || c == '\t' || c == '\r' || c == '\n' ? '\x1f' : c);
    line.push_back(' ');
  }
  const std::string kind(detector_kind(Detector::KeyValue));
  std::vector<Match> words;
  scan_config_words(line, kind, words);
  scan_command_words(line, kind, words);
  if (mysql_line(line)) scan_mysql(line, kind, words);
  if (words.empty()) return out;
  std::vector<std::vector<Match>> extra(args.size());
  for (const Match& m : words) {
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), m.start) - starts.begin()) - 1;
    const std::size_t a = m.start - starts[i], b = std::min(m.end - starts[i], args[i].size());
    if (b > a) extra[i].push_back({m.kind, a, b});
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (extra[i].empty() || masked_from[i] == 0 || args[i].find('\n') != std::string::npos) continue;
    std::vector<Match> spans = masked_from[i] == std::string::npos ? find(args[i]) : std::vector<Match>{};
    if (masked_from[i] != std::string::npos) spans.push_back({kind, masked_from[i], args[i].size()});
    spans.insert(spans.end(), extra[i].begin(), extra[i].end());
    std::stable_sort(spans.begin(), spans.end(), [](const Match& x, const Match& y) {
      return x.start != y.start ? x.start < y.start : x.end > y.end;
    });
    std::string text;
    std::size_t at = 0;
    for (const Match& m : spans) {
      if (m.end <= at) continue;
      const std::size_t from = std::max(at, m.start);
      text.append(args[i], at, from - at);
      text.append(replacement(m, std::string_view(args[i]).substr(from, m.end - from), preserve_width));
      at = m.end;
    }
    text.append(args[i], at, std::string::npos);
    out[i] = std::move(text);
  }
  return out;
}

// ---- Exports ----

namespace {

std::vector<vorn::Segment> recorded(const Redactor& r, const vorn::Console& console, const Redactor::PrintStep& print) {
  const RedactingFilter filter(r);
  const vorn::TextFilterScope scope(filter);
  return r.redact_segments(console.record(print));
}

}  // namespace

std::string Redactor::export_svg(const vorn::Console& console, const PrintStep& print, std::string_view title,
                                 std::string_view unique_id) const {
  const std::vector<vorn::Segment> segs = recorded(*this, console, print);
  // The window's title is text of the export too: no secret in it either.
  const std::string shown_title = redact_str(title);
  auto svg = vorn::svg::export_svg(segs, vorn::terminal_theme::SVG_EXPORT_THEME, shown_title, unique_id, console.width());
  return svg ? std::move(svg).value() : std::string();
}

std::string Redactor::export_html(const vorn::Console& console, const PrintStep& print) const {
  return vorn::export_::export_html_inline(recorded(*this, console, print), vorn::terminal_theme::DEFAULT_TERMINAL_THEME);
}

std::string Redactor::export_html_classes(const vorn::Console& console, const PrintStep& print) const {
  return vorn::export_::export_html_classes(recorded(*this, console, print), vorn::terminal_theme::DEFAULT_TERMINAL_THEME);
}

std::string Redactor::export_text(const vorn::Console& console, const PrintStep& print) const {
  std::string out;
  for (const vorn::Segment& s : recorded(*this, console, print))
    if (!s.control) out += s.text;
  return out;
}

std::string Redactor::capture(const vorn::Console& console, const PrintStep& print) const {
  return console.segments_to_string(recorded(*this, console, print));
}

}  // namespace vorn_ext::redact
