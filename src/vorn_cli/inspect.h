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

namespace vorn {
class Regex;
class Style;
}  // namespace vorn

namespace vorn_ext::registry {
class ExtensionRegistry;
}

namespace vorn_ext::transform {
class KeepLines;
}  // namespace vorn_ext::transform

namespace vorn_cli::inspect {

// The value of --format: auto-detection, or one data format.
struct InputFormat {
  // "auto", or the format: "json", "yaml", "toml", "xml", "ini" or "env".
  std::string name;

  bool is_auto() const { return name == "auto"; }
  // "auto" (exactly), or a format name in any ASCII case: json, yaml or yml,
  // toml, xml, ini, env or dotenv. Otherwise "--format requires auto, json,
  // yaml, toml, xml, ini or env".
  static vorn::Result<InputFormat, std::string> parse(std::string_view text);
};

// The value of a count option: decimal digits with an optional leading "+",
// from 1 to 2^64 - 1; otherwise, and when missing, "{option} requires a
// positive integer".
vorn::Result<std::uint64_t, std::string> positive(std::string_view option, const std::string* value);

// The text pipeline: --filter keeps the lines a regular expression matches,
// then one stage per --transform name (the registry's pipeline for that name,
// failing under the stage's own name), then --highlight marks every match in
// reverse video. Patterns are the engine's look-around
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
  // The stage names in order ("--filter", "--transform NAME"..., "--highlight").
  std::vector<std::string> names() const;
  // The filter and the pattern of the highlight when they are all the stages
  // (either may be missing, no --transform is given): the filter keeps or
  // drops whole lines, so it can go over a text a part of its lines at a
  // time, and the matches can be drawn where they are. None otherwise.
  struct LineStages {
    const vorn_ext::transform::KeepLines* filter = nullptr;
    const vorn::Regex* highlight = nullptr;
  };
  std::optional<LineStages> line_stages() const;

 private:
  friend struct DataOptions;
  struct Stages;
  std::unique_ptr<Stages> stages_;
};

// The style --highlight draws its matches in: reverse video.
const vorn::Style& highlight_style();

struct DataOptions {
  std::optional<std::string> format;  // an InputFormat's name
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

  // --format, --select (checked as JSONPath), --filter, --highlight,
  // --transform (repeatable), --find, --compare, --max-depth, --max-length and
  // the switches --flatten, --table, --show-paths, --redact. A value is the
  // next word, whatever it looks like; a failure leaves the options as they
  // were.
  OptionOutcome parse_option(std::string_view word, const std::string* next);
  // The first given of --select, --find, --flatten, --table, --max-depth,
  // --max-length, --show-paths, --redact (not counted for `vorn capture`),
  // --compare: the options that only work with the inspect mode.
  std::optional<std::string_view> inspect_only_option(bool mode_is_capture) const;
  // "{} cannot be combined" for two or more of --find, --flatten, --table,
  // --compare; "{} cannot be combined with {}" for --filter with --compare and
  // for --highlight with any one of them.
  std::optional<std::string> validate() const;
  // Outside the inspect mode, the --filter and --highlight regular
  // expressions; in it, the refusal of --transform, then the JSONPath
  // expressions of the document pipeline.
  std::optional<std::string> check_transforms(bool mode_is_inspect) const;
  // The first --transform name the registry lacks: "unknown transform {} for
  // --transform; {}" with the registry's transform names or the note that
  // none is registered.
  std::optional<std::string> unknown_transform(const vorn_ext::registry::ExtensionRegistry& registry) const;
  // The text stages, or "--filter: {}" / "--highlight: {}" for a pattern that
  // does not compile. Without a registry the --transform names are skipped.
  vorn::Result<TextStages, std::string> text_stages(const vorn_ext::registry::ExtensionRegistry* registry) const;
  // Whether any of --filter, --highlight, --transform was given.
  bool has_text_stages() const { return filter || highlight || !transforms.empty(); }
};

}  // namespace vorn_cli::inspect
