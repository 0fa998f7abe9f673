#pragma once
// Batch export: many local inputs rendered by worker runs of the program
// itself, each exported to HTML and/or SVG files inside guarded output
// directories, with dry runs, collision policies, progress, reports and
// orderly interruption by Ctrl+C.
//
// One call of run_batch is one batch. It opens its own Ctrl+C route
// (interrupt.h) whose flag is batch::interrupted(), cleared when the batch
// starts, so an interruption ends that batch only; the host's SIGINT handler
// is back in place when run_batch returns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorn_cli/report.h"

namespace vorn_cli {

struct Cli;

namespace interrupt {
class Route;
}
namespace batch_output {
struct OutputRoots;
}

namespace batch {

// One failed input or planned output. `resource` is the input as listed.
struct Failure {
  std::string resource;
  ExitClass cls = ExitClass::Input;
  std::string message;
};

// The planned destinations of one input (text forms).
struct Outputs {
  std::optional<std::string> html;
  std::optional<std::string> svg;
};

// The whole batch mode; 0, 2 to 5, or 130 when interrupted.
std::uint8_t run_batch(const Cli& cli);

// The class of the failure with the highest exit code; success when none.
ExitClass failure_class(std::span<const Failure> failures);

struct Executed {
  std::size_t attempted = 0;
  std::size_t finished = 0;
  std::vector<Failure> failures;  // sorted by resource, stable
};

// Runs the workers of a checked plan: at most `jobs` inputs between start and
// replay, exports published when a worker succeeds, workers' standard output
// replayed in input order.
Executed execute(const Cli& cli, std::span<const std::string> inputs, std::span<const Outputs> plan,
                 const batch_output::OutputRoots& roots, const interrupt::Route& route);

// The texts of the reports.
std::string interrupted_report(bool json, std::size_t planned, std::size_t attempted, std::size_t finished,
                               std::span<const Failure> failures);
std::string final_report(bool json, std::size_t planned, const Executed& executed);

}  // namespace batch
}  // namespace vorn_cli
