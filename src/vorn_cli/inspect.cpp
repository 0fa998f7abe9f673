#include "vorn_cli/inspect.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vorn/style.h"
#include "vorn_ext/transform.h"

namespace vorn_cli::inspect {

OptionOutcome DataOptions::parse_option(std::string_view word, const std::string* next) {
  struct Text {
    std::string_view word;
    std::optional<std::string> DataOptions::*field;
    std::string_view missing;
  };
  static const Text TEXTS[] = {
      {"--select", &DataOptions::select, "--select requires an expression"},
      {"--filter", &DataOptions::filter, "--filter requires a pattern"},
      {"--highlight", &DataOptions::highlight, "--highlight requires a pattern"},
      {"--find", &DataOptions::find, "--find requires a search text"},
      {"--compare", &DataOptions::compare, "--compare requires a path"},
  };
  for (const Text& t : TEXTS) {
    if (word != t.word) continue;
    if (!next) return OptionOutcome::failed(std::string(t.missing));
    this->*t.field = *next;
    return OptionOutcome::taken(2);
  }
  if (word == "--format") {
    static constexpr std::string_view FORMATS[] = {"auto", "json", "yaml", "toml", "xml", "ini", "env"};
    for (std::string_view f : FORMATS) {
      if (next && *next == f) {
        format = *next;
        return OptionOutcome::taken(2);
      }
    }
    return OptionOutcome::failed("--format requires auto, json, yaml, toml, xml, ini or env");
  }
  if (word == "--transform") {
    if (!next) return OptionOutcome::failed("--transform requires a transform NAME");
    transforms.push_back(*next);
    return OptionOutcome::taken(2);
  }
  if (word == "--max-depth" || word == "--max-length") {
    if (!next) return OptionOutcome::failed(fmt::format("{} requires a number", word));
    const std::optional<std::uint64_t> n = parse_unsigned(*next);
    if (!n) return OptionOutcome::failed(fmt::format("{} requires a number, got {}", word, *next));
    (word == "--max-depth" ? max_depth : max_length) = *n;
    return OptionOutcome::taken(2);
  }
  struct Switch {
    std::string_view word;
    bool DataOptions::*field;
  };
  static const Switch SWITCHES[] = {
      {"--flatten", &DataOptions::flatten},
      {"--table", &DataOptions::table},
      {"--show-paths", &DataOptions::show_paths},
      {"--redact", &DataOptions::redact},
  };
  for (const Switch& s : SWITCHES) {
    if (word != s.word) continue;
    this->*s.field = true;
    return OptionOutcome::taken(1);
  }
  return OptionOutcome::not_ours();
}

std::optional<std::string_view> DataOptions::inspect_only_option(bool mode_is_capture) const {
  if (select) return "--select";
  if (compare) return "--compare";
  if (flatten) return "--flatten";
  if (table) return "--table";
  if (max_depth) return "--max-depth";
  if (max_length) return "--max-length";
  if (show_paths) return "--show-paths";
  if (redact && !mode_is_capture) return "--redact";
  if (find) return "--find";
  return std::nullopt;
}

std::optional<std::string> DataOptions::validate() const {
  std::vector<std::string_view> given;
  if (find) given.push_back("--find");
  if (flatten) given.push_back("--flatten");
  if (table) given.push_back("--table");
  if (compare) given.push_back("--compare");
  if (given.size() >= 2) return fmt::format("{} cannot be combined", fmt::join(given, " and "));
  if (given.size() == 1) {
    if (given[0] == "--compare" && filter)
      return fmt::format("{} cannot be combined with --filter", given[0]);
    if (highlight) return fmt::format("{} cannot be combined with --highlight", given[0]);
  }
  return std::nullopt;
}

std::optional<std::string> DataOptions::check_transforms(bool mode_is_inspect) const {
  if (mode_is_inspect && !transforms.empty())
    return "--transform only has an effect on text, --print or --syntax, not --inspect";
  return unknown_transform();
}

std::optional<std::string> DataOptions::unknown_transform() const {
  // No transform is registered in this build: plug-ins add them.
  if (transforms.empty()) return std::nullopt;
  return fmt::format("unknown transform {} for --transform; transforms: (none)", vorn_cli::quoted(transforms.front()));
}

}  // namespace vorn_cli::inspect

namespace vorn_cli::inspect {

struct TextStages::Stages {
  vorn_ext::transform::TextPipeline pipeline;
};

TextStages::TextStages() : stages_(std::make_unique<Stages>()) {}
TextStages::TextStages(TextStages&&) noexcept = default;
TextStages& TextStages::operator=(TextStages&&) noexcept = default;
TextStages::~TextStages() = default;

vorn::Result<TextStages, std::string> DataOptions::text_stages() const {
  namespace tf = vorn_ext::transform;
  TextStages stages;
  if (filter) {
    auto keep = tf::KeepLines::make(*filter);
    if (!keep) return vorn::err(fmt::format("--filter: {}", keep.error()));
    stages.stages_->pipeline.push("--filter", std::make_unique<tf::KeepLines>(std::move(keep).value()));
  }
  if (highlight) {
    static const vorn::Style REVERSE = *vorn::Style::parse("reverse");
    auto marks = tf::HighlightMatches::make(*highlight, REVERSE);
    if (!marks) return vorn::err(fmt::format("--highlight: {}", marks.error()));
    stages.stages_->pipeline.push("--highlight", std::make_unique<tf::HighlightMatches>(std::move(marks).value()));
  }
  return stages;
}

vorn::Result<vorn::Text, std::string> TextStages::apply(vorn::Text text) const {
  if (!stages_) return text;
  auto out = stages_->pipeline.apply(std::move(text));
  if (!out) return vorn::err(fmt::format("{} failed: {}", out.error().stage, out.error().error.message));
  return std::move(out).value();
}

std::vector<std::string> TextStages::names() const { return stages_ ? stages_->pipeline.names() : std::vector<std::string>(); }

}  // namespace vorn_cli::inspect
