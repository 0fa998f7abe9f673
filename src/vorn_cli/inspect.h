#pragma once
// The data options of the inspect mode and of the text stages.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn/text.h"
#include "vorn_cli/family.h"


namespace vorn_cli::inspect {

// The text pipeline: --filter keeps the lines a regular expression matches,
// then the --transform steps (this build registers none), then --highlight
// marks every match in reverse video. Patterns are the engine's look-around
// expressions, whose search bounds its own backtracking: a search that runs
// too long fails the stage instead of running on.
class TextStages {
 public:
  TextStages();
  TextStages(TextStages&&) noexcept;
  TextStages& operator=(TextStages&&) noexcept;
  ~TextStages();

  // The text through every stage; an error "{stage} failed: {message}".
  vorn::Result<vorn::Text, std::string> apply(vorn::Text text) const;
  // The stage names in order ("--filter", "--highlight").
  std::vector<std::string> names() const;

 private:
  friend struct DataOptions;
  struct Stages;
  std::unique_ptr<Stages> stages_;
};

struct DataOptions {
  std::optional<std::string> format;
  std::optional<std::string> select;
  std::optional<std::string> filter;
  std::optional<std::string> highlight;
  std::vector<std::string> transforms;
  std::optional<std::string> find;
  std::optional<std::string> compare;
  std::optional<std::uint64_t> max_depth;
  std::optional<std::uint64_t> max_length;
  bool flatten = false;
  bool table = false;
  bool show_paths = false;
  bool redact = false;

  // --format, --select, --filter, --highlight, --transform (repeatable),
  // --find, --compare, --max-depth, --max-length and the switches --flatten,
  // --table, --show-paths, --redact.
  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The first given option that only works with the inspect mode; --redact
  // does not count when the explicit mode is capture.
  std::optional<std::string_view> inspect_only_option(bool mode_is_capture) const;
  // "{} cannot be combined" for two or more of --find, --flatten, --table,
  // --compare; "{} cannot be combined with {}" for one of them with --filter
  // (only --compare) or --highlight.
  std::optional<std::string> validate() const;
  // With the inspect mode and a --transform: its refusal. Otherwise the check
  // that every --transform names a registered transform.
  std::optional<std::string> check_transforms(bool mode_is_inspect) const;
  // The first --transform that no registered transform bears, as the message
  // "unknown transform {} for --transform; transforms: {}".
  std::optional<std::string> unknown_transform() const;
  // The text stages, or "--filter: {}" / "--highlight: {}" for a pattern
  // that does not compile.
  vorn::Result<TextStages, std::string> text_stages() const;
  // Whether any of --filter, --highlight, --transform was given.
  bool has_text_stages() const { return filter || highlight || !transforms.empty(); }
};

}  // namespace vorn_cli::inspect
