// vorn_ext::cli_doc::spec: the declarative model of a command line.
//
// A CommandSpec is one command with its arguments (ArgSpec) and nested
// subcommands, owned by value: copies are deep and nothing points back. Specs
// are built with consuming builders (each takes the command spec and returns it) plus
// direct assignment of the public fields, then only read. The derived
// operations spell arguments the same way for every generator (help screens,
// completions, man pages, references, usage errors). Nothing here fails:
// empty strings and duplicate names are kept, lookups take the first match.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn_ext::cli_doc {

// One allowed value of an argument and its help (empty when none).
struct Choice {
  std::string value;
  std::string help;

  Choice() = default;
  Choice(std::string value_, std::string help_ = {}) : value(std::move(value_)), help(std::move(help_)) {}
  Choice(const char* value_) : value(value_) {}
  static Choice new_(std::string value) { return Choice(std::move(value)); }

  bool operator==(const Choice&) const = default;
};

// What value an argument takes. Only `Choices` carries data.
struct ValueHint {
  enum class Kind { None, Any, File, Dir, Path, Command, Url, Choices };

  Kind kind = Kind::None;
  std::vector<Choice> choices;

  static ValueHint none() { return {}; }
  static ValueHint any() { return {Kind::Any, {}}; }
  static ValueHint file() { return {Kind::File, {}}; }
  static ValueHint dir() { return {Kind::Dir, {}}; }
  static ValueHint path() { return {Kind::Path, {}}; }
  static ValueHint command() { return {Kind::Command, {}}; }
  static ValueHint url() { return {Kind::Url, {}}; }
  static ValueHint of_choices(std::vector<Choice> choices) { return {Kind::Choices, std::move(choices)}; }

  bool is_choices() const { return kind == Kind::Choices; }
  bool operator==(const ValueHint&) const = default;
};

// The Python spelling of a kind: "none", "any", ..., "choices".
std::string_view value_kind_name(ValueHint::Kind kind);

struct Example {
  std::string command;
  std::string description;
  bool operator==(const Example&) const = default;
};

struct Section {
  std::string title;
  std::string body;
  bool operator==(const Section&) const = default;
};

// A note shown under the argument group whose heading equals `heading`.
struct HeadingNote {
  std::string heading;
  std::string text;
  bool operator==(const HeadingNote&) const = default;
};

// The value-name rule: full Unicode upper-casing ("ß" becomes "SS"), then every
// "-" replaced by "_".
std::string value_name_of(std::string_view text);

// One flag, option or positional argument.
struct ArgSpec {
  std::string id;
  std::optional<std::string> long_;
  std::optional<char32_t> short_;
  std::vector<char32_t> short_aliases;
  std::vector<std::string> aliases;
  std::string help;
  std::optional<std::string> long_help;
  // The argument takes a value exactly when it has a value name.
  std::optional<std::string> value_name_;
  ValueHint value_;
  std::optional<std::string> default_;
  std::optional<std::string> env_;
  std::optional<std::string> config_key_;
  std::optional<std::string> heading_;
  bool required = false;
  bool multiple = false;
  bool hidden = false;
  bool positional_ = false;
  bool global = false;

  ArgSpec() = default;
  explicit ArgSpec(std::string id_) : id(std::move(id_)) {}

  // `id` and `long` = name; kind none; no value name.
  static ArgSpec flag(std::string_view name);
  // `id` and `long` = name; value name by the value-name rule; kind any.
  static ArgSpec option(std::string_view name);
  // `id` = name; value name by the value-name rule; kind any; positional.
  static ArgSpec positional(std::string_view name);

  ArgSpec help_text(std::string_view text) &&;
  ArgSpec alias(std::string_view name) &&;
  ArgSpec short_alias(char32_t c) &&;
  // Sets the value name; kind none becomes any.
  ArgSpec value_name(std::string_view name) &&;
  // A hint other than none gives a missing value name the rule applied to `id`;
  // then the kind is replaced (value(none) keeps an existing value name).
  ArgSpec value(ValueHint hint) &&;
  ArgSpec default_value(std::string_view text) &&;
  ArgSpec env(std::string_view name) &&;
  ArgSpec config_key(std::string_view key) &&;
  ArgSpec heading(std::string_view text) &&;

  // "-s", each "-alias", "--long", each "--alias", in that order.
  std::vector<std::string> switches() const;
  // "--long", else "-s", else `id`; aliases never.
  std::string primary() const;
  // The value placeholder ("<NAME>", "[NAME]" for an optional positional, a name
  // beginning "<" or "[" as written, "..." appended when multiple); none without
  // a value name.
  std::optional<std::string> metavar() const;
  // A positional: its metavar, else `id`. Otherwise the switches joined by ", ",
  // then a space and the metavar when there is one.
  std::string names() const;

  bool operator==(const ArgSpec&) const = default;
};

// One command, its arguments and its subcommands.
struct CommandSpec {
  std::string name;
  std::string about_;
  std::optional<std::string> version_;
  std::optional<std::string> bin_name;
  std::optional<std::string> long_about_;
  std::vector<std::string> aliases;
  std::vector<std::string> usage_;
  std::vector<ArgSpec> args_;
  std::vector<CommandSpec> subcommands;
  std::vector<Example> examples;
  std::vector<Section> sections;
  std::vector<HeadingNote> heading_notes;
  std::optional<std::string> subcommand_heading;
  bool subcommand_required = false;
  bool hidden = false;

  CommandSpec() = default;
  explicit CommandSpec(std::string name_) : name(std::move(name_)) {}
  static CommandSpec new_(std::string_view name) { return CommandSpec(std::string(name)); }

  CommandSpec about(std::string_view text) &&;
  CommandSpec long_about(std::string_view text) &&;
  CommandSpec version(std::string_view text) &&;
  CommandSpec usage(std::string_view line) &&;
  CommandSpec example(std::string_view command, std::string_view description) &&;
  CommandSpec section(std::string_view title, std::string_view body) &&;
  CommandSpec heading_note(std::string_view heading, std::string_view text) &&;
  CommandSpec arg(ArgSpec spec) &&;
  CommandSpec args(std::vector<ArgSpec> list) &&;
  CommandSpec subcommand(CommandSpec spec) &&;

  // `bin_name` when set, else `name`.
  const std::string& display_name() const;
  std::vector<const ArgSpec*> visible_args() const;
  std::vector<const CommandSpec*> visible_subcommands() const;
  // Visible arguments by heading, in order of first appearance; options without
  // a heading under "Options"; headless positionals in a last "Arguments" group.
  std::vector<std::pair<std::string, std::vector<const ArgSpec*>>> groups() const;
  // usage_lines_as(display_name()).
  std::vector<std::string> usage_lines() const;
  // The custom usage lines with a leading display name replaced by `shown`, or
  // one generated line ("tool [OPTIONS] --out <PATH> [FILE] [COMMAND]").
  std::vector<std::string> usage_lines_as(std::string_view shown) const;
  // The switches of every visible non-positional argument, in order.
  std::vector<std::string> switch_names() const;
  // Name and aliases of every visible subcommand.
  std::vector<std::string> subcommand_names() const;
  // The first subcommand (hidden ones included) named or aliased `word`.
  const CommandSpec* find_subcommand(std::string_view word) const;

  bool operator==(const CommandSpec&) const = default;
};

}  // namespace vorn_ext::cli_doc
