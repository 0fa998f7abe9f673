/*
 * Turns command-line words into DataOptions, checks which of them go together, and builds the text
 * pipeline out of --filter, --transform and --highlight. Parsing handles one option at a time and
 * stores its text; the checks then look at the whole set. Nothing compiled while checking is kept:
 * check_transforms builds a pipeline only to learn whether it builds, and text_stages compiles the
 * patterns again for use. TextStages owns the finished pipeline and lends out pointers into it
 * through line_stages.
 */
#include "vorn_cli/inspect.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vorn/regex.h"
#include "vorn/style.h"
#include "vorn_cli/args.h"
#include "vorn_cli/inspect_build.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/data/select.h"
#include "vorn_ext/registry.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/transform.h"

namespace vorn_cli::inspect {

using vorn_ext::data::Format;

vorn::Result<InputFormat, std::string> InputFormat::parse(std::string_view text) {
  if (text == "auto") return InputFormat{"auto"};
  // The dotenv format is stored as "env" whichever spelling was typed, so later code compares
  // against a single name; the other formats keep the name Format gives them.
  if (const std::optional<Format> f = Format::from_name(text))
    return InputFormat{std::string(*f == Format::Dotenv ? std::string_view("env") : f->name())};
  return vorn::err(std::string("--format requires auto, json, yaml, toml, xml, ini or env"));
}

vorn::Result<std::uint64_t, std::string> positive(std::string_view option, const std::string* value) {
  // A missing word and an unreadable one both end as an empty optional and share one message. Zero
  // is refused separately because it parses: "--max-depth 0" fails just as "--max-depth x" does.
  const std::optional<std::uint64_t> n = value ? parse_unsigned(*value) : std::nullopt;
  if (!n || *n == 0) return vorn::err(fmt::format("{} requires a positive integer", option));
  return *n;
}

OptionOutcome DataOptions::parse_option(std::string_view word, const std::string* next) {
  // One row for each option that stores a single text. The member pointer names the field to fill,
  // so a new option of this kind needs a row here and no new branch.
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
    // An expression, pattern or search text is text: a word that was not
    // valid UTF-8 is read with U+FFFD for its invalid bytes, not in the
    // escaped form it arrives in. The path of --compare stays as it came.
    const std::string value = t.field == &DataOptions::compare ? *next : text_arg(*next);
    if (t.field == &DataOptions::select) {
      // Compiled only to refuse a bad expression early; the result is dropped and the text is
      // stored. The test stands before the assignment so that a failure leaves an earlier --select
      // in place.
      auto compiled = vorn_ext::data::select::Selectors().compile("jsonpath", value);
      if (!compiled) return OptionOutcome::failed(fmt::format("invalid --select expression: {}", compiled.error().fmt()));
    }
    // Given twice, the later value replaces the earlier one, unlike --transform, which collects
    // its names.
    this->*t.field = value;
    // Two words are used up, the option and its value; a switch below uses one.
    return OptionOutcome::taken(2);
  }
  if (word == "--format") {
    auto parsed = next ? InputFormat::parse(*next) : InputFormat::parse("");
    if (!parsed) return OptionOutcome::failed(std::move(parsed).error());
    format = std::move(parsed->name);
    return OptionOutcome::taken(2);
  }
  if (word == "--transform") {
    if (!next) return OptionOutcome::failed("--transform requires a transform NAME");
    // The name is not checked here, as no registry is at hand; unknown_transform does that later.
    // The order of the names is the order in which their stages run.
    transforms.push_back(*next);
    return OptionOutcome::taken(2);
  }
  if (word == "--max-depth" || word == "--max-length") {
    auto n = positive(word, next);
    if (!n) return OptionOutcome::failed(std::move(n).error());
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
  // A switch can only be turned on, so repeating it changes nothing.
  for (const Switch& s : SWITCHES) {
    if (word != s.word) continue;
    this->*s.field = true;
    return OptionOutcome::taken(1);
  }
  return OptionOutcome::not_ours();
}

// The order of the tests decides which option is named when several are given: --table with --find
// reports --find. --filter, --highlight and --transform are left out because the text stages use
// them outside the inspect mode.
std::optional<std::string_view> DataOptions::inspect_only_option(bool mode_is_capture) const {
  if (select) return "--select";
  if (find) return "--find";
  if (flatten) return "--flatten";
  if (table) return "--table";
  if (max_depth) return "--max-depth";
  if (max_length) return "--max-length";
  if (show_paths) return "--show-paths";
  if (redact && !mode_is_capture) return "--redact";
  if (compare) return "--compare";
  return std::nullopt;
}

std::optional<std::string> DataOptions::validate() const {
  std::vector<std::string_view> given;
  if (find) given.push_back("--find");
  if (flatten) given.push_back("--flatten");
  if (table) given.push_back("--table");
  if (compare) given.push_back("--compare");
  // Every clashing option is named, so three of them read "--find and --flatten and --table cannot
  // be combined".
  if (given.size() >= 2) return fmt::format("{} cannot be combined", fmt::join(given, " and "));
  if (given.size() == 1) {
    // --filter clashes with --compare alone and still goes with --find, --flatten or --table. It
    // is tested before --highlight, so when both accompany --compare the message is about
    // --filter.
    if (filter && given[0] == "--compare") return std::string("--filter cannot be combined with --compare");
    if (highlight) return fmt::format("--highlight cannot be combined with {}", given[0]);
  }
  return std::nullopt;
}

std::optional<std::string> DataOptions::check_transforms(bool mode_is_inspect) const {
  if (!mode_is_inspect) {
    // A trial build: with no registry the patterns are compiled and the transform names are passed
    // over.
    auto stages = text_stages(nullptr);
    if (!stages) return std::move(stages).error();
    return std::nullopt;
  }
  if (!transforms.empty()) return std::string("--transform only has an effect on text, --print or --syntax, not --inspect");
  // In this mode --filter and --highlight are compiled as document expressions, not as the regular
  // expressions text_stages makes of the same strings. The pipeline is built but not run.
  auto pipeline = document_pipeline(*this);
  if (!pipeline) return std::move(pipeline).error();
  return std::nullopt;
}

namespace {

// A name from the command line as it may be shown: NUL characters removed and
// terminal controls made inert.
std::string inert(std::string_view name) {
  std::string kept;
  for (char c : name)
    if (c != '\0') kept += c;
  return vorn_ext::sanitize::sanitize_terminal_controls(kept);
}

}  // namespace

std::optional<std::string> DataOptions::unknown_transform(const vorn_ext::registry::ExtensionRegistry& registry) const {
  for (const std::string& name : transforms) {
    if (registry.transform(name)) continue;
    const std::vector<std::string> names = registry.transform_names();
    const std::string hint = names.empty()
                                 ? std::string("no transform is registered (plugins add them: see `vorn plugins list`)")
                                 : fmt::format("transforms: {}", fmt::join(names, ", "));
    std::string shown = "\"";
    // Quotes and backslashes are escaped after the controls are dealt with, so the end of the name
    // stays clear: a"b is shown as "a\"b".
    for (char c : inert(name)) {
      if (c == '"' || c == '\\') shown += '\\';
      shown += c;
    }
    shown += '"';
    return fmt::format("unknown transform {} for --transform; {}", shown, hint);
  }
  return std::nullopt;
}

}  // namespace vorn_cli::inspect

namespace vorn_cli::inspect {

// Defined here so that the header needs no pipeline types. The moves and the destructor of
// TextStages are defaulted below this point because unique_ptr must see the complete type to
// delete it.
struct TextStages::Stages {
  vorn_ext::transform::TextPipeline pipeline;
  const vorn_ext::transform::KeepLines* filter = nullptr;  // owned by the pipeline
  std::optional<vorn::Regex> highlight;  // the pattern of the highlight stage
};

const vorn::Style& highlight_style() {
  static const vorn::Style REVERSE = *vorn::Style::parse("reverse");
  return REVERSE;
}

// A new object always has its Stages; only a moved-from one holds null, which is why apply, names
// and line_stages test for it.
TextStages::TextStages() : stages_(std::make_unique<Stages>()) {}
TextStages::TextStages(TextStages&&) noexcept = default;
TextStages& TextStages::operator=(TextStages&&) noexcept = default;
TextStages::~TextStages() = default;

// A whole text pipeline as one stage: an inner failure is the inner error
// alone, reported under the outer stage's name.
class Unnested final : public vorn_ext::transform::Transform<vorn::Text> {
 public:
  explicit Unnested(vorn_ext::transform::TextPipeline inner) : inner_(std::move(inner)) {}
  vorn::Result<vorn::Text, vorn_ext::transform::TransformError> apply(vorn::Text text) const override {
    auto out = inner_.apply(std::move(text));
    // The outer pipeline adds its own stage name to the error. Passing on the inner stage name as
    // well would nest one failure inside another.
    if (!out) return vorn::err(std::move(out).error().error);
    return std::move(out).value();
  }

 private:
  vorn_ext::transform::TextPipeline inner_;
};

vorn::Result<TextStages, std::string> DataOptions::text_stages(
    const vorn_ext::registry::ExtensionRegistry* registry) const {
  namespace tf = vorn_ext::transform;
  TextStages stages;
  if (filter) {
    auto keep = tf::KeepLines::make(*filter);
    if (!keep) return vorn::err(fmt::format("--filter: {}", keep.error()));
    auto stage = std::make_unique<tf::KeepLines>(std::move(keep).value());
    // The pointer is taken before ownership goes to the pipeline. The stage lives on the heap, so
    // its address holds when the unique_ptr, or the whole TextStages, is moved.
    stages.stages_->filter = stage.get();
    stages.stages_->pipeline.push("--filter", std::move(stage));
  }
  if (registry) {
    // All names are checked before the first transform is built, so an unknown name is reported
    // ahead of a failure in building a known one.
    if (std::optional<std::string> unknown = unknown_transform(*registry)) return vorn::err(std::move(*unknown));
    for (const std::string& name : transforms) {
      auto inner = registry->text_pipeline({name});
      if (!inner) return vorn::err(std::move(inner).error());
      stages.stages_->pipeline.push("--transform " + inert(name), std::make_unique<Unnested>(std::move(inner).value()));
    }
  }
  if (highlight) {
    auto marks = tf::HighlightMatches::make(*highlight, highlight_style());
    if (!marks) return vorn::err(fmt::format("--highlight: {}", marks.error()));
    stages.stages_->pipeline.push("--highlight", std::make_unique<tf::HighlightMatches>(std::move(marks).value()));
    // The same pattern, compiled as the stage compiled it, for drawing the
    // matches where they are.
    if (vorn::VornResult<vorn::Regex> pattern = vorn::Regex::compile(*highlight))
      stages.stages_->highlight.emplace(std::move(pattern).value());
  }
  return stages;
}

vorn::Result<vorn::Text, std::string> TextStages::apply(vorn::Text text) const {
  if (!stages_) return text;
  auto out = stages_->pipeline.apply(std::move(text));
  if (!out) return vorn::err(fmt::format("{} failed: {}", out.error().stage, out.error().error.message));
  return std::move(out).value();
}

std::optional<TextStages::LineStages> TextStages::line_stages() const {
  if (!stages_) return std::nullopt;
  const std::vector<std::string> stage_names = names();
  const bool highlight = stages_->highlight.has_value();
  // The pipeline's length is compared with the stages known by pointer. With --filter, one
  // --transform and --highlight there are three names against 1 + 1, so the result is none; with
  // --filter alone it is 1 against 1.
  if (stage_names.empty() || stage_names.size() != (stages_->filter ? 1u : 0u) + (highlight ? 1u : 0u))
    return std::nullopt;
  // Both pointers are borrowed from the Stages and must not outlive it.
  return LineStages{stages_->filter, highlight ? &*stages_->highlight : nullptr};
}

std::vector<std::string> TextStages::names() const { return stages_ ? stages_->pipeline.names() : std::vector<std::string>(); }

}  // namespace vorn_cli::inspect
