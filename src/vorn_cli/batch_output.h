#pragma once
// The guarded output directory of a batch: the only code of the batch that
// writes into an output root.
//
// A root is held as a directory handle; every destination is reached from it
// one name at a time (never through "..", an absolute path or a symbolic link
// to a directory), and an export file is published by copying it into a
// private temporary ".vorn-export-{32 hex digits}" in the destination's
// directory and then giving the temporary the final name in one step: a
// rename when replacing is allowed, an exclusive link otherwise. A failed or
// interrupted publish removes the temporary, so the final name holds either
// its old state or the complete new file, never part of one.
//
// Errors are the system's text ("File exists (os error 17)") or one of the
// fixed messages below.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn/unique_fd.h"

namespace vorn_cli::batch_output {

// An owned descriptor, closed on release.
using Fd = vorn::UniqueFd;

struct Destination {
  std::string name;  // file name, raw bytes
  Fd directory;

  // Publishes the whole of `source` (read from its current offset) under the
  // name. Without `overwrite` an existing entry, a symbolic link included,
  // makes it fail and stay as it was; with it the entry is replaced in one
  // step (a link itself, never its target). The published file has mode 0600
  // with overwrite and 0666 without, before the umask. Reads the batch
  // interruption flag before, between chunks and before the final step
  // ("batch interrupted"). Returns the error, if any.
  std::optional<std::string> publish_checked(int source, bool overwrite) const;
};

struct OutputRoot {
  std::vector<std::string> missing;  // missing names below base, outermost first
  std::string root;                  // absolute lexically
  Fd base;                           // deepest existing ancestor (or the root)

  // "invalid output root" when the path runs out of names first.
  static vorn::Result<OutputRoot, std::string> capture(const std::string& path);
  // The directory handle and file name of `path` below the root, creating
  // missing directories with `create`. Errors: "cannot make an empty path
  // absolute", "destination is outside output root", "output path contains
  // traversal", "missing output filename", or the system's text.
  vorn::Result<Destination, std::string> destination(const std::string& path, bool create) const;
};

struct OutputRoots {
  std::optional<OutputRoot> html;
  std::optional<OutputRoot> svg;

  // ("html" | "svg", destination) for each kind with a root and a planned
  // destination text, html first; the first error otherwise.
  vorn::Result<std::vector<std::pair<std::string, Destination>>, std::string> prepare(
      const std::optional<std::string>& html_destination, const std::optional<std::string>& svg_destination,
      bool create) const;
};

// Copies `source` into `target` in 64 KiB chunks, reading the interruption
// flag before each.
// Returns the error, if any.
std::optional<std::string> copy_checked(int source, int target);

// The message of every interrupted batch step.
inline constexpr const char* INTERRUPTED_TEXT = "batch interrupted";

}  // namespace vorn_cli::batch_output
