/*
 * Pins down how a mistyped word becomes an error message with suggestions. jaro_winkler scores two
 * strings, suggest uses such scores to filter and rank candidates, and the CliError factories
 * store the ranked names beside a kind, an argument and a value. headline then words the error
 * from those fields. The expected scores explain the later lists: a name is suggested when it
 * scores above 0.7 and is among the best three.
 */
#include "vorn_ext/cli_doc/error.h"

#include <gtest/gtest.h>

#include "sample.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_ext::cli_doc::error {
namespace {

using Strings = std::vector<std::string>;

// The cases fix three properties. Letter case counts: "Color" against "color" matches 4 of 5
// letters and shares no prefix, giving (4/5 + 4/5 + 1) / 3 = 0.866667. Lengths are in characters,
// not bytes: "café" has 4, so the score is 0.8333 + 0.3 * 0.1667 = 0.883333. The prefix bonus has
// no minimum score: "abcdefgh" starts from 7/12, below 0.7, and still gains 0.125.
TEST(JaroWinkler, ReferenceValues) {
  const struct {
    const char* a;
    const char* b;
    double want;
  } cases[] = {
      {"martha", "marhta", 0.961111}, {"dwayne", "duane", 0.84},     {"colour", "color", 0.966667},
      {"bleu", "blue", 0.933333},     {"hlep", "help", 0.925},       {"ab", "ba", 0.0},
      {"Color", "color", 0.866667},   {"abcdefgh", "abcxxxxx", 0.708333},
      {"café", "cafe", 0.883333},     {"", "", 1.0},                 {"", "x", 0.0},
      {"x", "", 0.0},                 {"stauts", "stash", 0.875556}, {"verbos", "version", 0.847778},
  };
  for (const auto& c : cases) EXPECT_NEAR(jaro_winkler(c.a, c.b), c.want, 5e-7) << c.a << " " << c.b;
  // The prefix weight of three characters is the double product 3 * 0.1.
  EXPECT_EQ(jaro_winkler("abcdefgh", "abcxxxxx"), (1 - 7.0 / 12) * (3 * 0.1) + 7.0 / 12);
}

// Candidates need the same dash count as the input, so "-c" and "color" are dropped for
// "--colour", and so is the input itself. The name is scored without its dashes: "---" is as empty
// as "--" and scores 1.0, while "--x" scores 0. For "stauts", "start" and "stash" tie at 0.875556,
// and the third and last slot goes to the one listed first. Duplicates appear once.
TEST(Suggest, Rules) {
  const struct {
    std::string input;
    Strings candidates;
    Strings want;
  } cases[] = {
      {"--colour", {"--color", "-c", "color", "--colour"}, {"--color"}},
      {"stauts", {"status", "stats", "start", "stash", "stage"}, {"status", "stats", "start"}},
      {"--verbos", {"--verbose", "--version", "--verb", "--vrebose", "-v"}, {"--verbose", "--verb", "--vrebose"}},
      {"", {"", "a", "--"}, {}},
      {"--", {"---", "--x", "--"}, {"---"}},
      {"stauts", {"status", "status", "stats"}, {"status", "stats"}},
      {"bleu", {"auto", "always", "never", "blue"}, {"blue"}},
      {"Color", {"color"}, {"color"}},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest(c.input, c.candidates), c.want) << c.input;
  // The count stops at two, so "---x" is in the same class as "--x". Dashes after the first other
  // character do not count.
  EXPECT_EQ(dashes("--"), 2);
  EXPECT_EQ(dashes("---x"), 2);
  EXPECT_EQ(dashes("-"), 1);
  EXPECT_EQ(dashes("-x"), 1);
  EXPECT_EQ(dashes("x-"), 0);
}

TEST(Suggest, ScoreOfExactlyPointSevenIsDropped) {
  // One match of two characters and a one-character prefix: exactly 0.7.
  ASSERT_EQ(jaro_winkler("ab", "ac"), 0.7);
  // The threshold is strict: 0.7 is out, while 0.708333 in the next check is in. This is why the
  // score above is compared for exact equality, as a rounding change in the arithmetic would flip
  // the result.
  EXPECT_TRUE(suggest("ab", Strings{"ac"}).empty());
  EXPECT_EQ(suggest("abcdefgh", Strings{"abcxxxxx"}), Strings{"abcxxxxx"});
}

TEST(CliError, Headlines) {
  CliError conflict;
  conflict.kind = CliErrorKind::Conflict;
  conflict.argument = "--a";
  conflict.value = "x";
  EXPECT_EQ(conflict.headline(), "the argument '--a' cannot be used with 'x'");
  // An empty value reads the same as an absent one, so the sentence never ends in empty quotes.
  conflict.value = "";
  EXPECT_EQ(conflict.headline(), "the argument '--a' cannot be used here");
  conflict.value.reset();
  EXPECT_EQ(conflict.headline(), "the argument '--a' cannot be used here");
  // A set message replaces the generated wording, whatever the kind and the other fields hold.
  conflict.message = "explicit";
  EXPECT_EQ(conflict.headline(), "explicit");

  // One object is reused, so fields set in earlier steps carry over: "--output" is still the
  // argument when the unexpected value is worded. A missing argument is worded as empty quotes.
  CliError bare;
  bare.kind = CliErrorKind::UnknownArgument;
  EXPECT_EQ(bare.headline(), "unexpected argument ''");
  bare.kind = CliErrorKind::Other;
  EXPECT_EQ(bare.headline(), "invalid command line");
  bare.kind = CliErrorKind::MissingValue;
  bare.argument = "--output";
  EXPECT_EQ(bare.headline(), "a value is required for '--output' but none was supplied");
  bare.kind = CliErrorKind::UnexpectedValue;
  bare.value = "v";
  EXPECT_EQ(bare.headline(), "unexpected value 'v' for '--output'");
  // headline returns the text raw, escape byte included. The value "v" is still set here but plays
  // no part in this kind's wording.
  bare.argument = "\x1b[31m";
  bare.kind = CliErrorKind::UnknownSubcommand;
  EXPECT_EQ(bare.headline(), "unrecognized subcommand '\x1b[31m'");

  EXPECT_EQ(CliError::missing_required({"<FILE>", "--out"}).headline(),
            "the following required arguments were not provided: <FILE>, --out");
  EXPECT_EQ(CliError::EXIT_CODE, 2);
  EXPECT_EQ(kind_from_name("unknown_subcommand"), CliErrorKind::UnknownSubcommand);
  EXPECT_EQ(kind_from_name("Unknown"), std::nullopt);
}

TEST(CliError, Constructors) {
  CliError invalid = CliError::invalid_value("--color", "bleu", {"auto", "always", "never", "blue"});
  EXPECT_EQ(invalid.kind, CliErrorKind::InvalidValue);
  EXPECT_EQ(invalid.possible_values, (Strings{"auto", "always", "never", "blue"}));
  EXPECT_EQ(invalid.suggestions, Strings{"blue"});
  EXPECT_EQ(invalid.headline(), "invalid value 'bleu' for '--color'");
  EXPECT_FALSE(invalid.usage || invalid.help_flag);

  CliError sub = CliError::unknown_subcommand("stauts", {"status", "stats", "start", "stash"});
  EXPECT_EQ(sub.suggestions, (Strings{"status", "stats", "start"}));
  EXPECT_EQ(sub.argument, "stauts");

  const CommandSpec spec = testing::sample();
  // unknown_in picks the kind from the word's shape: a leading dash gives an unknown argument
  // matched against switches, anything else, even the empty word, an unknown subcommand matched
  // against names and aliases. Aliases are candidates in their own right: "r" scores 0.7333 + 0.1
  // * 0.2667 = 0.76 against "rendr" and so is listed after "render".
  CliError sw = CliError::unknown_in(spec, "--colr");
  EXPECT_EQ(sw.kind, CliErrorKind::UnknownArgument);
  EXPECT_EQ(sw.suggestions, (Strings{"--color", "--colour"}));
  EXPECT_EQ(sw.usage, "mytool [OPTIONS] [INPUT] [COMMAND]");
  EXPECT_TRUE(sw.possible_values.empty());
  CliError word = CliError::unknown_in(spec, "rendr");
  EXPECT_EQ(word.kind, CliErrorKind::UnknownSubcommand);
  EXPECT_EQ(word.suggestions, (Strings{"render", "r"}));
  CliError empty = CliError::unknown_in(spec, "");
  EXPECT_EQ(empty.kind, CliErrorKind::UnknownSubcommand);
  EXPECT_TRUE(empty.suggestions.empty());
  // The hidden debug command is no candidate.
  EXPECT_TRUE(CliError::unknown_in(spec, "debugg").suggestions.empty());
}

}  // namespace
}  // namespace vorn_ext::cli_doc::error
