/*
 * Sorts command-line words into options with their values, positionals and operands after "--",
 * and answers questions about them from that one list. Whether an option takes the next word
 * depends on the reading: the constructor uses the general option table throughout, while
 * command_reading writes the words back out and reads them again with a subcommand's own options.
 * That second reading relies on words() keeping the separator, so operands stay operands.
 */
#include "vorn_cli/words.h"

#include <cstdlib>

#include "vorn_cli/mode.h"

namespace vorn_cli {

namespace {

// The subcommands that read their words with their own options.
bool own_options(std::string_view subcommand) { return subcommand == "docs" || subcommand == "completions"; }

bool own_value_option(std::string_view word) { return word == "--output" || word == "--report"; }

}  // namespace

CommandWords::CommandWords(std::span<const std::string> words) { read(words, false); }

std::optional<CommandWords> CommandWords::command_reading() const {
  const std::string* sub = subcommand();
  // A mode flag anywhere in the line, even after the subcommand, rules out this second reading.
  if (!sub || !own_options(*sub) || has_mode_flag()) return std::nullopt;
  CommandWords line;
  line.read(words(), true);
  return line;
}

void CommandWords::read(std::span<const std::string> words, bool own_after_subcommand) {
  items_.clear();
  items_.reserve(words.size());
  separated_ = false;
  bool positional_seen = false, own = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      separated_ = true;
      for (std::size_t j = i + 1; j < words.size(); ++j) items_.push_back({Word::Kind::Operand, words[j], false, {}});
      break;
    }
    if (is_option(w)) {
      Word item{Word::Kind::Option, w, own ? own_value_option(w) : takes_value(w), {}};
      // The next word is taken whatever it looks like, even "--", which then separates nothing. At
      // the end of the line the option keeps takes_value but has no value.
      if (item.takes_value && i + 1 < words.size()) item.value = words[++i];
      items_.push_back(std::move(item));
      continue;
    }
    if (!positional_seen) {
      positional_seen = true;
      // The switch happens at the first positional, so options before the subcommand are still
      // read with the general table.
      own = own_after_subcommand;
    }
    items_.push_back({Word::Kind::Positional, w, false, {}});
  }
}

std::vector<std::string> CommandWords::words() const {
  std::vector<std::string> out;
  out.reserve(items_.size() + 1);
  bool separator_written = false;
  for (const Word& w : items_) {
    // The separator is not stored as an item, so it is put back before the first operand: "a -- b
    // -- c" holds the operands "b", "--" and "c" and comes out unchanged.
    if (w.kind == Word::Kind::Operand && !separator_written) {
      out.emplace_back("--");
      separator_written = true;
    }
    out.push_back(w.text);
    if (w.value) out.push_back(*w.value);
  }
  // A "--" with nothing after it would otherwise be lost.
  if (separated_ && !separator_written) out.emplace_back("--");
  return out;
}

// The pointer refers into items_, so it holds only until the list changes. A mode flag before the
// first positional means there is no subcommand, and operands are never considered.
const std::string* CommandWords::subcommand() const {
  for (const Word& w : items_) {
    if (w.kind == Word::Kind::Positional) return &w.text;
    if (w.kind == Word::Kind::Option && mode_flag_alias(w.text)) return nullptr;
  }
  return nullptr;
}

const std::string* CommandWords::first_positional() const {
  for (const Word& w : items_)
    if (w.kind == Word::Kind::Positional) return &w.text;
  return nullptr;
}

std::vector<std::string> CommandWords::positionals() const {
  std::vector<std::string> out;
  for (const Word& w : items_)
    if (w.kind == Word::Kind::Positional) out.push_back(w.text);
  return out;
}

bool CommandWords::has_option(std::string_view name) const {
  for (const Word& w : items_)
    if (w.is_option(name)) return true;
  return false;
}

bool CommandWords::has_mode_flag() const {
  for (const Word& w : items_)
    if (w.kind == Word::Kind::Option && mode_flag_alias(w.text)) return true;
  return false;
}

// The last setting wins: "--machine-json --report human" gives false. Other report values leave
// the earlier choice as it was.
bool CommandWords::json_report() const {
  bool json = false;
  for (const Word& w : items_) {
    if (w.is_option("--machine-json")) json = true;
    else if (w.is_option("--report") && w.value && *w.value == "json") json = true;
    else if (w.is_option("--report") && w.value && *w.value == "human") json = false;
  }
  return json;
}

bool CommandWords::no_color() const {
  const char* env = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset. The options come after it, so --color overrides the
  // variable, and the last of the two options decides.
  bool no_color = env && *env;
  for (const Word& w : items_) {
    if (w.is_option("--no-color")) no_color = true;
    else if (w.is_option("--color")) no_color = false;
  }
  return no_color;
}

void CommandWords::push(Word word) {
  if (word.kind == Word::Kind::Operand) separated_ = true;
  items_.push_back(std::move(word));
}

}  // namespace vorn_cli
