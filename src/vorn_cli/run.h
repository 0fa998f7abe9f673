#pragma once
// The entry of the command line: one run from its words to its exit status.
//
// Runs are serialised by the process-wide EMBEDDED_RUN lock, held for the
// whole run. The program words that start the command line again are kept for
// child processes. Nothing here fails: every failure has become a report and
// an exit status by the time a run returns, and nothing ends the process.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn_cli/options.h"

namespace vorn_cli {

// The entry for the host: takes the run lock, saves the program words, runs.
// Ctrl+C stops the run at the next safe point of its render ("vorn: interrupted",
// status 130), and a failed allocation ends it as an input failure ("out of
// memory", status 3); neither reaches the host as an exception.
std::uint8_t run_embedded(std::span<const std::string> program, std::span<const std::string> argv);
// One run without the run lock and without touching the saved program words.
std::uint8_t run(std::span<const std::string> raw_argv);
// The report of a run stopped by Ctrl+C: "vorn: interrupted" and a line feed,
// or with `json` the one-line JSON report of code "interrupted".
std::string interrupted_report(bool json);
// Watching or rendering once.
std::uint8_t run_cli(Cli cli);
// The words parsed as a run parses them (the documentation and config
// commands, the configuration file, the options) and run in this process:
// the exit status, 0 when parsing handled them fully (help, a version), or
// the parser's usage message. For the demo tour's examples.
vorn::Result<std::uint8_t, std::string> parse_and_run(std::span<const std::string> words);

// The program words of the latest run.
std::vector<std::string> self_program();
// The words that start the command line again: `program` as given, or, when
// it is empty, the running interpreter with "-m pyvorn" (never the bare
// interpreter, which would start an interactive session).
std::vector<std::string> resolve_program(std::span<const std::string> program, std::string_view interpreter);

// Whether a watch of files or of a URL started in this process.
bool watching();

// The set-up of the C library's character-type locale that the program left
// for when something reads it (main.cpp): nothing the run does reads it, but
// a library it loads may (libcurl converts an international host name through
// it). ready_locale runs the set-up once, before such a library is loaded;
// without one left (the Python module, whose interpreter set the locale) it
// does nothing.
void set_locale_setup(void (*setup)());
void ready_locale();

}  // namespace vorn_cli
