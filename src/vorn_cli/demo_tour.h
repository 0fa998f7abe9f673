#pragma once
// `vorn --demo`: the guided tour. Sample files go into a fresh temporary
// directory, then three sections of titled examples run: core (the engine's
// renderables, run_demo), workflows and art. `--demo-list` lists the
// sections, `--demo-section NAME` runs one, `--demo-delay SECONDS` sets the
// pause before each titled step (none when standard output is redirected).
//
// Examples are command lines of the program itself, shown after "$ vorn "
// and run in this process with --no-pager, --no-config (unless the example
// names --config) and, when colour is off, --no-color. An example whose
// renderer this build lacks shows the missing piece in its place and the tour
// goes on.
//
// Ctrl+C belongs to the tour while it runs (the earlier handler is back when
// it ends): the tour stops at its next pause or render, removes its
// directory, resets the terminal and returns 130; a later tour in the same
// process works as the first.
#include <cstdint>
#include <span>
#include <string>

namespace vorn_cli::demo {

// Whether the words ask for the demo: "--demo" or "--demo-list" among the
// options before "--" (an option's value is never taken for one).
bool requested(std::span<const std::string> words);

// The whole demo: its options, then the list or the tour; the exit status.
std::uint8_t dispatch(std::span<const std::string> words);

}  // namespace vorn_cli::demo
