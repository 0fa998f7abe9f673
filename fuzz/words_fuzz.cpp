// The reading of the argument words: the input's lines are the words. Reading
// loses and adds nothing (the words come back as given), options, values,
// positional words and operands keep their places, and every step that reads
// the record (the configuration words, the command-line layer, the worker
// words and the option parser) ends in a result or an error, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn_cli/config.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/words.h"
#include "vorn_cli/worker.h"

namespace {

using vorn_cli::CommandWords;
using vorn_cli::Word;

void check_reading(const CommandWords& line, const std::vector<std::string>& words) {
  FUZZ_CHECK(line.words() == words);
  bool operands = false, positional_seen = false, mode_flag_first = false;
  for (const Word& w : line.items()) {
    if (w.kind == Word::Kind::Operand) operands = true;
    FUZZ_CHECK(operands == (w.kind == Word::Kind::Operand));
    FUZZ_CHECK((w.kind == Word::Kind::Option) == (!operands && vorn_cli::is_option(w.text)));
    FUZZ_CHECK(!w.value || w.takes_value);
    if (w.kind == Word::Kind::Option && !positional_seen && vorn_cli::mode_flag_alias(w.text)) mode_flag_first = true;
    if (w.kind == Word::Kind::Positional && !positional_seen) {
      positional_seen = true;
      FUZZ_CHECK(mode_flag_first ? line.subcommand() == nullptr : line.subcommand() == &w.text);
    }
  }
  FUZZ_CHECK(!operands || line.separated());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= text.size() && words.size() < 64;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const CommandWords line(words);
  check_reading(line, words);
  if (const std::optional<CommandWords> own = line.command_reading()) check_reading(*own, words);

  (void)vorn_cli::config::overrides(line);
  FUZZ_CHECK(vorn_cli::worker_args(line).front() == "--no-config");
  auto split = vorn_cli::config::arguments(line);
  if (!split) FUZZ_CHECK(!split.error().empty());

  // The parser, without the words that write to standard output or read a
  // file.
  std::vector<std::string> quiet;
  for (const std::string& w : words)
    if (w != "--help" && w != "--version" && w != "-V" && w != "-v" && w != "--theme-file") quiet.push_back(w);
  const vorn_cli::ParseOutcome parsed = vorn_cli::parse_inner(quiet);
  FUZZ_CHECK(parsed.kind != vorn_cli::ParseOutcome::Kind::Finished);
  if (parsed.kind == vorn_cli::ParseOutcome::Kind::Error) FUZZ_CHECK(!parsed.message.empty());
  return 0;
}
