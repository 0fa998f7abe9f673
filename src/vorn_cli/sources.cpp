/*
 * Reads the options of the graph sources and makes DOT text into a drawing, either a renderable
 * parsed on the spot or an SVG file from Graphviz. Bad option values and DOT text that does not
 * parse are returned as messages. A failed Graphviz export is only warned about on standard error
 * and returns false.
 */
#include "vorn_cli/sources.h"

#include <fmt/format.h>

#include "vorn_cli/args.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/output.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/graphviz.h"

namespace vorn_cli::sources {

vorn::Result<DotBackend, std::string> DotBackendParse::parse(std::string_view text) {
  if (text == "text") return DotBackend::Text;
  if (text == "graphviz") return DotBackend::Graphviz;
  if (text == "off") return DotBackend::Off;
  return vorn::err(fmt::format("unknown DOT backend {} (text, graphviz, off)", vorn_cli::quoted(text)));
}

// The result tells how many words were used: 2 for an option with its value, 1 for a flag. `next`
// is null when no word follows. A repeated option overwrites its earlier value, so "--depth 2
// --depth 5" leaves 5.
OptionOutcome GraphSourceOptions::parse_option(std::string_view word, const std::string* next) {
  if (word == "--metadata" || word == "--why") {
    if (!next) return OptionOutcome::failed(word == "--metadata" ? "--metadata requires a FILE" : "--why requires a CRATE");
    (word == "--metadata" ? metadata : why) = *next;
    return OptionOutcome::taken(2);
  }
  if (word == "--depth") {
    if (!next) return OptionOutcome::failed("--depth requires a number");
    const std::optional<std::uint64_t> n = parse_unsigned(*next);
    if (!n) return OptionOutcome::failed(fmt::format("--depth requires a number, got {}", vorn_cli::quoted(*next)));
    depth = *n;
    return OptionOutcome::taken(2);
  }
  bool* flag = word == "--graph" ? &graph : word == "--duplicates" ? &duplicates : word == "--no-dev" ? &no_dev : nullptr;
  if (!flag) return OptionOutcome::not_ours();
  *flag = true;
  return OptionOutcome::taken(1);
}

// For the options with a value, presence counts and not the value itself, so "--depth 0" is
// reported as given.
std::optional<std::string_view> GraphSourceOptions::first_given() const {
  if (metadata) return "--metadata";
  if (why) return "--why";
  if (graph) return "--graph";
  if (depth) return "--depth";
  if (duplicates) return "--duplicates";
  if (no_dev) return "--no-dev";
  return std::nullopt;
}

vorn::Result<std::unique_ptr<vorn_diagram::dot::Dot>, std::string> dot(std::string_view text,
                                                                       const std::optional<std::string>& resource,
                                                                       std::optional<std::uint64_t> label_width) {
  auto renderable = std::make_unique<vorn_diagram::dot::Dot>(
      std::string(text), std::nullopt,
      static_cast<std::size_t>(label_width.value_or(vorn_diagram::graph::DEFAULT_LABEL_WIDTH)));
  // A reference into the renderable, so the error text has to be formatted before the return below
  // destroys that object.
  const auto& parsed = renderable->parsed();
  if (!parsed) {
    const std::string name = !resource || *resource == "-" ? "<stdin>" : *resource;
    return vorn::err(fmt::format("{}: {}", name, parsed.error().display()));
  }
  return renderable;
}

bool graphviz_svg(std::string_view text, const std::string& path) {
  auto svg = vorn_diagram::graphviz::render_svg(text);
  if (!svg) {
    write_stderr(fmt::format("vorn: warning: {}; exporting the text drawing as SVG\n", svg.error().message()));
    return false;
  }
  // The call gives an error text on failure and nothing on success, so entering this branch means
  // the write failed.
  if (auto e = write_export_file(path, svg.value())) {
    write_stderr(fmt::format("vorn: warning: cannot write {}: {}; exporting the text drawing\n", path, *e));
    return false;
  }
  return true;
}

}  // namespace vorn_cli::sources
