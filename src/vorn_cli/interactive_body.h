#pragma once
// The bodies of the prompt commands (interactive.h): one per command, chosen
// by the command name, each from its parsed settings to a run result.
#include "vorn_cli/interactive.h"

namespace vorn_cli::interactive {

RunResult run_body(const Args& args);

}  // namespace vorn_cli::interactive
