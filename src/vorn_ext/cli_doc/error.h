// vorn_ext::cli_doc::error: usage errors and did-you-mean suggestions.
//
// A CliError says what is wrong with a command line (an unknown switch or
// subcommand, a missing or invalid value, missing required arguments, a
// conflict) in one headline, and carries the usage, the accepted values, the
// suggestions and the help switch for a fuller report. Every usage error means
// exit status 2. `suggest` offers up to three known words close to an unknown
// one (Jaro-Winkler over the words without their leading dashes; a candidate
// must have the input's dash count). Nothing here fails.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_ext::cli_doc {
struct CommandSpec;
}
namespace vorn_ext::diagnostic {
class Diagnostic;
}

namespace vorn_ext::cli_doc::error {

enum class CliErrorKind {
  UnknownArgument,
  MissingValue,
  InvalidValue,
  MissingRequired,
  UnexpectedValue,
  Conflict,
  UnknownSubcommand,
  Other,
};

// "unknown_argument", "missing_value", ..., "other", in declaration order.
inline constexpr std::array<std::string_view, 8> KIND_NAMES = {
    "unknown_argument", "missing_value",      "invalid_value", "missing_required",
    "unexpected_value", "conflict",           "unknown_subcommand", "other"};

std::string_view kind_name(CliErrorKind kind);
// The kind of an exact name of KIND_NAMES; none otherwise.
std::optional<CliErrorKind> kind_from_name(std::string_view name);

struct CliError {
  // The exit status of every usage error.
  static constexpr int EXIT_CODE = 2;

  CliErrorKind kind = CliErrorKind::Other;
  // When not empty, the headline.
  std::string message;
  std::optional<std::string> argument;
  std::optional<std::string> value;
  std::vector<std::string> suggestions;
  std::vector<std::string> possible_values;
  std::optional<std::string> usage;
  std::optional<std::string> help_flag;

  static CliError unknown_argument(std::string argument, const std::vector<std::string>& candidates);
  static CliError unknown_subcommand(std::string name, const std::vector<std::string>& candidates);
  // The possible values kept in order; suggestions for the value among them.
  static CliError invalid_value(std::string argument, std::string value, std::vector<std::string> possible);
  // `argument` = the names joined with ", ".
  static CliError missing_required(const std::vector<std::string>& arguments);
  // A word the command spec does not know: a switch (first character '-') among the
  // visible switch names, else a subcommand among the visible subcommand names
  // and aliases; with suggestions and the command spec's usage lines joined by "\n".
  static CliError unknown_in(const CommandSpec& spec, std::string word);

  // `message` when not empty, else the kind's sentence with the argument and
  // value (absent ones as empty text).
  std::string headline() const;

  // The error as an error-level diagnostic in the expanded view with fold
  // overflow: the headline as its message; notes "usage: {}" (one a usage
  // line) and "possible values: {}"; help lines "a similar {noun} exists:
  // '{}'" or "similar {nouns} exist: '{}', ..." and "for more information,
  // try '{}'". Control characters in every text are escaped ("\t", "\n",
  // "\r", "\u{1b}").
  diagnostic::Diagnostic to_diagnostic() const;

  bool operator==(const CliError&) const = default;
};

// 0, 1 or 2: the leading '-' characters of `word`, counted up to two.
int dashes(std::string_view word);

// Jaro-Winkler similarity of two strings, compared by characters, in [0, 1];
// the prefix weight (up to 4 characters, 0.1 each) applies whatever the Jaro
// score.
double jaro_winkler(std::string_view a, std::string_view b);

// At most three candidates scoring above 0.7 against `input`, best first (ties
// in candidate order, equal neighbours merged); the input itself and
// candidates of another dash count are skipped.
std::vector<std::string> suggest(std::string_view input, std::span<const std::string> candidates);

}  // namespace vorn_ext::cli_doc::error
