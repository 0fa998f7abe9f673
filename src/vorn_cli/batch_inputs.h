#pragma once
// The inputs and destinations of a batch run: resource words expanded to an
// ordered list of local files, a destination per input and export kind, and
// the collision policy applied to every destination of the batch.
//
// Names are in the text form of args.h (escaped when not UTF-8); the file
// system is reached through fs_path.

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vorn/result.h"
#include "vorn_cli/report.h"

namespace vorn_cli {

struct Cli;

namespace batch {
// Set by the batch run's Ctrl+C handler; read, never cleared, here.
std::atomic<bool>& interrupted();
}  // namespace batch

// Plain files as given, directories scanned recursively (regular files only,
// hidden ones included, symbolic links inside skipped), "*" and "?" matched
// in the final path segment of a glob. The result is sorted by bytes with
// duplicates removed; an error message otherwise ("batch interrupted",
// "batch resources must be local files or directories", "batch resource does
// not exist: {}", "batch glob {} may only use * and ? in the final path
// segment", "cannot scan {}: {}", "cannot read {}: {}", "batch plan contains
// no files").
vorn::Result<std::vector<std::string>, std::string> expand_batch_resources(std::span<const std::string> resources);

// Whether the name matches the glob pattern ("*" any run, "?" one unit,
// anything else itself; case-sensitive). Both are byte strings; invalid
// UTF-8 bytes are units of their own.
bool glob_matches(std::string_view pattern, std::string_view name);

// The destination of one input for one export kind: the export path itself
// for a single input; else the input's stem with the export's extension (or
// "-" and the input's position) beside the export path, or inside it when it
// is a directory. None without an export path.
std::optional<std::string> batch_export_path(const std::optional<std::string>& export_path, std::string_view input,
                                             std::size_t index, std::size_t count);

struct DestinationError {
  ExitClass cls;
  std::string message;
};

// The destination to use under the record's --collision policy, added to
// `planned`. Two inputs of one batch never share a destination, whatever the
// policy; "overwrite" only lets a file already on disk be replaced.
// With `counters` (one map for the whole batch), a proposal made again
// resumes its numbered names where its last search ended.
using SuffixCounters = std::map<std::string, std::uint64_t>;
vorn::Result<std::string, DestinationError> resolve_destination(const Cli& cli, std::string_view proposed,
                                                                std::set<std::string>& planned,
                                                                SuffixCounters* counters = nullptr);

}  // namespace vorn_cli
