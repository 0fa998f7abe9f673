#pragma once
// One reading of the argument words of a run.
//
// The words are classified once, front to back, before anything acts on them,
// and every later step reads that record instead of the raw words: the demo,
// report and colour switches, the first-word commands, the documentation,
// bench and config commands, the configuration layer, the option parser and
// the words of batch workers. A value that reads like an option or a command
// is therefore a value for all of them.
//
// - An option is a word that starts with "-" and is more than the lone "-".
//   Options are whole words: no abbreviations, no joined "=VALUE", no clusters.
// - A value-taking option (takes_value) owns the next word as its value,
//   whatever that word looks like ("--" included); as the last word it has no
//   value.
// - Every other word before the first "--" is positional ("-" and the empty
//   word included); the subcommand is the first of them unless a render-mode
//   flag came before it.
// - Every word after the first "--" is an operand, never an option.
//
// The documentation commands docs and completions read the words after their
// command word with their own options (command_reading), whose value-taking
// ones are "--output" and "--report"; every other option there is a flag. The
// steps before them (the demo and report switches, the first-word commands)
// read the words as the command line does.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_cli {

struct Word {
  enum class Kind : std::uint8_t { Option, Positional, Operand };
  Kind kind = Kind::Positional;
  std::string text;
  // An option that owns the next word as its value.
  bool takes_value = false;
  // The value; none when the option was the last word.
  std::optional<std::string> value;

  bool is_option(std::string_view name) const { return kind == Kind::Option && text == name; }
};

class CommandWords {
 public:
  CommandWords() = default;
  // Classifies `words` with the options of the command line itself.
  explicit CommandWords(std::span<const std::string> words);
  // The same words as the subcommand docs or completions reads them: the
  // words after the command with its own options. None when the subcommand is
  // another, or when a render-mode flag is among the options (the words are
  // then no documentation command).
  std::optional<CommandWords> command_reading() const;

  const std::vector<Word>& items() const { return items_; }
  // Whether a "--" was given (the operands follow it).
  bool separated() const { return separated_; }
  // The words again, in order, "--" in its place.
  std::vector<std::string> words() const;

  // The first positional word, unless a render-mode flag came before it.
  const std::string* subcommand() const;
  // The first positional word, whatever options came before it.
  const std::string* first_positional() const;
  // The positional words before "--", in order.
  std::vector<std::string> positionals() const;
  // Whether an option before "--" is `name`.
  bool has_option(std::string_view name) const;
  // Whether a render-mode flag is among the options.
  bool has_mode_flag() const;
  // The report switch: the last of "--machine-json" (on), "--report json"
  // (on) and "--report human" (off); off when none is given.
  bool json_report() const;
  // The colour switch: starts on "no colour" when NO_COLOR is non-empty, then
  // the last of "--no-color" / "--color" decides.
  bool no_color() const;

  // Appends a classified word; an operand marks the words separated.
  void push(Word word);
  // Marks that a "--" was given.
  void mark_separated() { separated_ = true; }

 private:
  void read(std::span<const std::string> words, bool own_after_subcommand);

  std::vector<Word> items_;
  bool separated_ = false;
};

}  // namespace vorn_cli
