#include "vorn_cli/inspect.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "vorn/style.h"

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
  return fmt::format("unknown transform {} for --transform; transforms: (none)", quoted(transforms.front()));
}

}  // namespace vorn_cli::inspect

namespace vorn_cli::inspect {

TextStages::TextStages() = default;
TextStages::TextStages(TextStages&&) noexcept = default;
TextStages& TextStages::operator=(TextStages&&) noexcept = default;
TextStages::~TextStages() = default;

namespace {

vorn::Result<std::unique_ptr<re2::RE2>, std::string> compile(const std::string& pattern, std::string_view option) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, options);
  if (!re->ok()) return vorn::err(fmt::format("{}: {}", option, re->error()));
  return re;
}

}  // namespace

vorn::Result<TextStages, std::string> DataOptions::text_stages() const {
  TextStages stages;
  if (filter) {
    auto re = compile(*filter, "--filter");
    if (!re) return vorn::err(std::move(re).error());
    stages.filter_ = std::move(re).value();
  }
  if (highlight) {
    auto re = compile(*highlight, "--highlight");
    if (!re) return vorn::err(std::move(re).error());
    stages.highlight_ = std::move(re).value();
  }
  return stages;
}

vorn::Result<vorn::Text, std::string> TextStages::apply(vorn::Text text) const {
  if (filter_) {
    auto lines = text.split("\n", false, true);
    if (!lines) return vorn::err(fmt::format("--filter failed: {}", lines.error().message));
    std::vector<vorn::Text> kept;
    for (vorn::Text& line : *lines)
      if (re2::RE2::PartialMatch(line.plain(), *filter_)) kept.push_back(std::move(line));
    vorn::Text separator = text.blank_copy();
    separator.append("\n");
    text = separator.join(kept);
  }
  if (highlight_) {
    static const vorn::Style REVERSE = *vorn::Style::parse("reverse");
    const std::string& plain = text.plain();
    re2::StringPiece input(plain);
    re2::StringPiece match;
    std::size_t at = 0;
    while (at <= plain.size() &&
           highlight_->Match(input, at, plain.size(), re2::RE2::UNANCHORED, &match, 1)) {
      const auto start = static_cast<std::size_t>(match.data() - plain.data());
      const std::size_t end = start + match.size();
      if (end > start) text.stylize(vorn::StyleType(REVERSE), start, end);
      // Step past the match; an empty match moves on by one character.
      at = end > start ? end : end + 1;
      while (at < plain.size() && (static_cast<unsigned char>(plain[at]) & 0xC0) == 0x80) ++at;
    }
  }
  return text;
}

}  // namespace vorn_cli::inspect
