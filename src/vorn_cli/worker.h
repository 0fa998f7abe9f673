#pragma once
// Starting the command line again: the command of a child run and the option
// words that every batch worker receives.

#include <span>
#include <string>
#include <vector>

#include "vorn/result.h"

namespace vorn_cli {

struct ProcessCommand {
  std::string executable;
  std::vector<std::string> args;
};

// The saved program words of the run (the first is the executable), or the
// running executable itself when none were given; the system's error text
// when it cannot tell that path.
vorn::Result<ProcessCommand, std::string> self_command();

class CommandWords;

// "--no-config", then the parsed words (configuration words first) less the
// batch-only options and flags, every positional word and everything after
// "--"; a COMMAND word before any mode becomes its mode flag ("md" gives
// "--markdown", "ansi" "--ansi-explain"), or, for a mode without a flag, its
// mode name as the worker's first positional word ("graphviz" gives "dot").
std::vector<std::string> worker_args(const CommandWords& line);
std::vector<std::string> worker_args(std::span<const std::string> words);

}  // namespace vorn_cli
