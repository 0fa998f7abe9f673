/*
 * Builds command-line error values and turns them into diagnostics for display. The factories fill
 * a CliError with plain data, and those for a mistyped word or value also ask suggest for near
 * matches, which it ranks with jaro_winkler. to_diagnostic later reads those fields, takes its
 * title from headline, and escapes control characters only at that point, so the fields themselves
 * keep the input as typed.
 */
#include "vorn_ext/cli_doc/error.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "vorn/utf8.h"
#include "vorn_ext/cli_doc.h"
#include "vorn_ext/cli_doc/chars.h"
#include "vorn_ext/cli_doc/spec.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::cli_doc::error {

namespace {

using cli_doc::detail::join;

// Decodes UTF-8 into code points so that jaro_winkler compares and counts characters, not bytes:
// "é" as one code point is two bytes but one entry here. The byte count reserved is an upper
// limit.
std::u32string chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  // A malformed byte counts as one character of its own.
  cli_doc::detail::each_char(text, [&](char32_t c, std::string_view) { out.push_back(c); });
  return out;
}

// Control characters (below 0x20, and 0x7F to 0x9F) as "\t", "\n", "\r" or
// "\u{hex}", and the bidirectional formatting characters as "\u{hex}" too (a
// pasted override would reorder the rest of the line); other text unchanged.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(text, i, c);
    if (n == 0) {
      // A byte that does not decode is copied as it stands, and the index moves by one so that the
      // loop goes on.
      out += text[i++];
      continue;
    }
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || sanitize::is_bidi_control(c))
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

std::string_view strip_dashes(std::string_view word) {
  std::size_t i = 0;
  while (i < word.size() && word[i] == '-') ++i;
  return word.substr(i);
}


}  // namespace

// The enumerator's value is the index, so KIND_NAMES must list its names in the order of the enum.
std::string_view kind_name(CliErrorKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)]; }

// The reverse lookup of kind_name. The match is exact, including case, and a name not in the table
// gives nullopt.
std::optional<CliErrorKind> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < KIND_NAMES.size(); ++i) {
    if (KIND_NAMES[i] == name) return static_cast<CliErrorKind>(i);
  }
  return std::nullopt;
}

namespace {

// An unknown word, with the candidates closest to it as suggestions.
CliError unknown_word(CliErrorKind kind, std::string word, const std::vector<std::string>& candidates) {
  CliError e;
  e.kind = kind;
  // suggest must read the word before the next line moves it into the error.
  e.suggestions = suggest(word, candidates);
  e.argument = std::move(word);
  return e;
}

}  // namespace

CliError CliError::unknown_argument(std::string argument, const std::vector<std::string>& candidates) {
  return unknown_word(CliErrorKind::UnknownArgument, std::move(argument), candidates);
}

CliError CliError::unknown_subcommand(std::string name, const std::vector<std::string>& candidates) {
  return unknown_word(CliErrorKind::UnknownSubcommand, std::move(name), candidates);
}

CliError CliError::invalid_value(std::string argument, std::string value, std::vector<std::string> possible) {
  CliError e;
  e.kind = CliErrorKind::InvalidValue;
  // Both value and possible are moved from below, so the suggestions have to be computed first.
  e.suggestions = suggest(value, possible);
  e.argument = std::move(argument);
  e.value = std::move(value);
  e.possible_values = std::move(possible);
  return e;
}

// The names go into the single argument field as one list, such as "--in, --out", which headline
// prints without quotes.
CliError CliError::missing_required(const std::vector<std::string>& arguments) {
  CliError e;
  e.kind = CliErrorKind::MissingRequired;
  e.argument = join(arguments, ", ");
  return e;
}

CliError CliError::unknown_in(const CommandSpec& spec, std::string word) {
  // Decided before word is moved into a factory. A lone "-" counts as an option, and an empty word
  // is treated as a subcommand.
  const bool option = !word.empty() && word.front() == '-';
  CliError e = option ? unknown_argument(std::move(word), spec.switch_names())
                      : unknown_subcommand(std::move(word), spec.subcommand_names());
  e.usage = join(spec.usage_lines(), "\n");
  return e;
}

std::string CliError::headline() const {
  // A message set by the caller replaces the wording derived from the kind.
  if (!message.empty()) return message;
  // An absent field and an empty one read the same from here on, which is why Conflict can choose
  // its shorter sentence by testing v alone.
  const std::string a = argument.value_or("");
  const std::string v = value.value_or("");
  switch (kind) {
    case CliErrorKind::UnknownArgument: return "unexpected argument '" + a + "'";
    case CliErrorKind::MissingValue: return "a value is required for '" + a + "' but none was supplied";
    case CliErrorKind::InvalidValue: return "invalid value '" + v + "' for '" + a + "'";
    case CliErrorKind::MissingRequired: return "the following required arguments were not provided: " + a;
    case CliErrorKind::UnexpectedValue: return "unexpected value '" + v + "' for '" + a + "'";
    case CliErrorKind::Conflict:
      if (!v.empty()) return "the argument '" + a + "' cannot be used with '" + v + "'";
      return "the argument '" + a + "' cannot be used here";
    case CliErrorKind::UnknownSubcommand: return "unrecognized subcommand '" + a + "'";
    case CliErrorKind::Other: break;
  }
  return "invalid command line";
}

diagnostic::Diagnostic CliError::to_diagnostic() const {
  diagnostic::Diagnostic d = diagnostic::Diagnostic(escape_controls(headline()))
                                 .level(diagnostic::Level::Error)
                                 .view(diagnostic::View::Expanded)
                                 .overflow(diagnostic::OverflowPolicy::Fold);
  if (usage && !usage->empty()) {
    // Usage is split into lines before escaping, since escape_controls would turn each break into
    // a visible "\n". Each line becomes its own note, and a final line break adds no empty one.
    std::string_view rest = *usage;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      // Drops the "\r" of a "\r\n" pair, which would otherwise be shown as text. A "\r" elsewhere
      // in the line stays and is escaped.
      if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      d = std::move(d).note(escape_controls("usage: " + std::string(line)));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  if (!possible_values.empty()) d = std::move(d).note(escape_controls("possible values: " + join(possible_values, ", ")));
  if (!suggestions.empty()) {
    std::string_view noun = "argument", nouns = "arguments";
    if (kind == CliErrorKind::InvalidValue) noun = "value", nouns = "values";
    if (kind == CliErrorKind::UnknownSubcommand) noun = "subcommand", nouns = "subcommands";
    std::vector<std::string> quoted;
    for (const std::string& s : suggestions) quoted.push_back("'" + s + "'");
    d = std::move(d).help(escape_controls(suggestions.size() == 1
                                              ? fmt::format("a similar {} exists: {}", noun, quoted.front())
                                              : fmt::format("similar {} exist: {}", nouns, join(quoted, ", "))));
  }
  if (help_flag) d = std::move(d).help(escape_controls(fmt::format("for more information, try '{}'", *help_flag)));
  return d;
}

// Classifies the prefix as 0, 1 or 2 dashes: "-" and "-v" give 1, while "--", "--all" and "---x"
// give 2.
int dashes(std::string_view word) {
  if (word.empty() || word[0] != '-') return 0;
  if (word.size() == 1 || word[1] != '-') return 1;
  return 2;
}

// Similarity from 0.0 to 1.0, by characters. For "colr" and "color" the window is 1, 4 characters
// match in order, so j = (1 + 4/4 + 4/5) / 3 = 0.933; the shared prefix "col" gives weight 0.3 and
// the result 0.953.
double jaro_winkler(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = chars(a_text);
  const std::u32string b = chars(b_text);
  if (a.empty()) return b.empty() ? 1.0 : 0.0;
  if (b.empty()) return 0.0;
  const std::size_t longest = std::max(a.size(), b.size());
  // How far apart two equal characters may stand and still match. The test keeps the unsigned
  // subtraction from wrapping when both texts have one character.
  const std::size_t window = longest / 2 >= 1 ? longest / 2 - 1 : 0;
  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Clamped at 0 because the indexes are unsigned. The b.size() - 1 below relies on the early
    // return for an empty b.
    const std::size_t lo = i >= window ? i - window : 0;
    const std::size_t hi = std::min(b.size() - 1, i + window);
    for (std::size_t k = lo; k <= hi && k < b.size(); ++k) {
      // Each character of b can be matched once, so repeated letters in a do not count the same
      // letter twice.
      if (!b_matched[k] && b[k] == a[i]) {
        a_matched[i] = true;
        b_matched[k] = true;
        ++m;
        break;
      }
    }
  }
  // Without a match the formula below would divide by zero.
  if (m == 0) return 0.0;
  std::size_t g = 0;
  std::size_t k = 0;
  // Walks the matched characters of both texts in order and counts the places where they differ.
  // Both sides hold m flags, so the inner search for the next one in b stays in range. "abcd"
  // against "abdc" gives g = 2, which is one transposition.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[k]) ++k;
    if (a[i] != b[k]) ++g;
    ++k;
  }
  const std::size_t t = g / 2;
  const double md = static_cast<double>(m);
  const double j = ((md - static_cast<double>(t)) / md +
                    (md / static_cast<double>(a.size()) + md / static_cast<double>(b.size()))) /
                   3.0;
  std::size_t l = 0;
  const std::size_t limit = std::min<std::size_t>({4, a.size(), b.size()});
  while (l < limit && a[l] == b[l]) ++l;
  // The prefix is capped at 4 characters, so the weight is at most 0.4 and the result cannot pass
  // 1.0.
  const double weight = static_cast<double>(l) * 0.1;
  return (1.0 - j) * weight + j;
}

// Returns up to three candidates, best score first. Dashes are compared as a class and then
// stripped, so that a shared "--" does not raise the score as a common prefix: "--colr" can
// suggest "--color" but not "-color".
std::vector<std::string> suggest(std::string_view input, std::span<const std::string> candidates) {
  const int d = dashes(input);
  const std::string_view stripped = strip_dashes(input);
  // Holds pointers into candidates, not copies, so the strings must stay in place until the result
  // is built.
  std::vector<std::pair<double, const std::string*>> kept;
  for (const std::string& c : candidates) {
    if (c == input) continue;
    if (dashes(c) != d) continue;
    const double score = jaro_winkler(stripped, strip_dashes(c));
    if (score > 0.7) kept.emplace_back(score, &c);
  }
  // The stable sort keeps candidates with equal scores in the order the caller gave them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<std::string> out;
  const std::string* previous = nullptr;
  for (const auto& [score, text] : kept) {
    if (previous != nullptr && *previous == *text) continue;
    previous = text;
    if (out.size() < 3) out.push_back(*text);
  }
  return out;
}

}  // namespace vorn_ext::cli_doc::error
