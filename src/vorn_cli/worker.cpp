/*
 * Works out how to start the program again for a batch worker. self_command gives the executable
 * and its leading arguments, and worker_args rebuilds the option words from the classified record
 * in CommandWords. Because that record already ties each value to its option, worker_args never
 * has to guess whether a word is a value or a command.
 */
#include "vorn_cli/worker.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "vorn_cli/mode.h"
#include "vorn_cli/output.h"
#include "vorn_cli/run.h"
#include "vorn_cli/words.h"

namespace vorn_cli {

namespace {

bool one_of(std::string_view word, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (word == n) return true;
  return false;
}

// Options dropped with their value, and flags dropped, from worker words.
bool dropped_option(std::string_view w) {
  return one_of(w, {"-o", "--export-html", "--export-svg", "--jobs", "--collision", "--report", "--config",
                    "--profile", "--batch-input-root", "--batch-name-template"});
}

bool dropped_flag(std::string_view w) {
  return one_of(w, {"--batch", "--no-batch", "--dry-run", "--progress", "--no-progress", "--overwrite",
                    "--no-overwrite", "--machine-json", "--continue-on-error", "--no-continue-on-error",
                    "--batch-preserve-dirs", "--no-batch-preserve-dirs"});
}

}  // namespace

vorn::Result<ProcessCommand, std::string> self_command() {
  const std::vector<std::string> words = self_program();
  // Saved words win over the running executable: {"run", "x"} gives executable "run" and args
  // {"x"}.
  if (!words.empty()) return ProcessCommand{words[0], {words.begin() + 1, words.end()}};
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return vorn::err(os_error(errno));
  // readlink writes no terminator and returns a byte count, so the buffer is cut to that length.
  path.resize(static_cast<std::size_t>(n));
  return ProcessCommand{path, {}};
}

std::vector<std::string> worker_args(const CommandWords& line) {
  std::vector<std::string> out{"--no-config"};
  bool mode_given = false, positional_seen = false;
  for (const Word& word : line.items()) {
    const std::string& w = word.text;
    if (word.kind == Word::Kind::Operand) break;
    if (word.kind == Word::Kind::Option) {
      if (word.takes_value) {
        if (dropped_option(w)) continue;
        out.push_back(w);
        // An option that came last has no value and is passed on alone, so the worker meets the
        // same incomplete option.
        if (word.value) out.push_back(*word.value);
        continue;
      }
      if (mode_flag_alias(w)) mode_given = true;
      if (!dropped_flag(w)) out.push_back(w);
      continue;
    }
    // Only the first positional word can be a command, and only before any mode flag. In "md md"
    // the first gives "--markdown" and the second is dropped.
    if (!positional_seen && !mode_given) {
      if (std::optional<RenderMode> mode = command_mode(w)) {
        // The mode's flag where it has one; the modes without a flag keep
        // their COMMAND word, which the worker reads as its first positional.
        const std::string flag = fmt::format("--{}", mode == RenderMode::Ansi ? "ansi-explain" : mode_name(*mode));
        out.push_back(flag_mode(flag) ? flag : std::string(mode_name(*mode)));
        mode_given = true;
        continue;
      }
    }
    // Set for dropped words too, so in "a.txt md" the second word is not taken for a command.
    positional_seen = true;
  }
  return out;
}

std::vector<std::string> worker_args(std::span<const std::string> words) { return worker_args(CommandWords(words)); }

}  // namespace vorn_cli
