// The model of a parsed unified patch and its reader, `parse_unified`: the
// output of `git diff` (extended header lines, renames, copies, mode changes,
// binary markers, quoted paths) and plain unified diffs with only "---" and
// "+++" headers.
//
// The reader skips lines it does not know outside hunks (commit messages,
// mail headers, diffstat) and is strict inside them: every body line must fit
// the counts of its "@@" header. One pass, fixed-prefix comparisons only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/result.h"

namespace vorn_ext::diff {

enum class FileStatus : uint8_t { Added, Deleted, Modified, Renamed, Copied, Binary };
// "added", "deleted", "modified", "renamed", "copied", "binary".
std::string_view status_name(FileStatus status);

enum class PatchLineKind : uint8_t { Context, Added, Removed };
// "context", "added", "removed".
std::string_view line_kind_name(PatchLineKind kind);

struct PatchLine {
  PatchLineKind kind = PatchLineKind::Context;
  std::string text;  // without the one-character prefix
  std::optional<uint64_t> old_line;  // context and removed lines
  std::optional<uint64_t> new_line;  // context and added lines
  bool no_newline = false;           // a "\" line followed it
};

struct PatchHunk {
  uint64_t old_start = 0, old_count = 0;
  uint64_t new_start = 0, new_count = 0;
  std::string section;  // after the closing "@@", trimmed
  std::vector<PatchLine> lines;

  // "@@ -{} +{} @@" (a count of 1 written as the start alone), then a blank
  // and the section when there is one.
  std::string header() const;
};

struct FilePatch {
  std::optional<std::string> old_path;  // absent for a created file
  std::optional<std::string> new_path;  // absent for a deleted file
  FileStatus status = FileStatus::Modified;
  bool binary = false;
  std::optional<std::string> old_mode;
  std::optional<std::string> new_mode;
  std::optional<uint8_t> similarity;
  uint64_t additions = 0;
  uint64_t deletions = 0;
  std::vector<PatchHunk> hunks;

  // new_path, else old_path, else "".
  const std::string& display_path() const;
};

struct Patch {
  std::vector<FilePatch> files;

  // (additions, deletions) over all files.
  std::pair<uint64_t, uint64_t> stats() const;
};

struct UnifiedParseError {
  std::string message;
  std::size_t line = 0;  // 1-based
  bool operator==(const UnifiedParseError&) const = default;
};

// The patch, or the first error with the number of the line at fault (the
// input's line count for a hunk cut short by the end). Never a partial patch.
vorn::Result<Patch, UnifiedParseError> parse_unified(std::string_view text);

// One file of a patch without its hunks, and where its section lies in the
// patch's text: `begin` to `end`, from the line that starts the file to the
// one that starts the next (or the end). Read on its own, the section gives
// the file's hunks as the whole patch does.
struct PatchSection {
  FilePatch file;  // its hunks left empty
  std::size_t begin = 0, end = 0;
  std::size_t hunks = 0;
  uint64_t largest_line = 0;  // the largest old or new line number of its hunks' lines
};

// The files of the patch without their lines, in order, or the error
// parse_unified gives: one pass that checks every line and keeps none.
vorn::Result<std::deque<PatchSection>, UnifiedParseError> index_unified(std::string_view text);
// The hunks of one section of a patch that index_unified took, handed to
// `take` one at a time as each ends (it may move from them).
void section_hunks(std::string_view section, const std::function<void(PatchHunk&)>& take);

// A header path with its quotes decoded and "\t..." dropped, trailing blanks
// trimmed, without `prefix` ("a/" or "b/"); absent for /dev/null.
std::optional<std::string> header_path(std::string_view text, std::string_view prefix);
// A double-quoted path decoded (C escapes and octal bytes, then UTF-8 with
// invalid sequences as U+FFFD); other text unchanged.
std::string unquote(std::string_view text);

}  // namespace vorn_ext::diff
