/*
 * Reads a document's text into a node tree, runs it through the --redact, --select, --filter and
 * --highlight stages, and picks the view that draws the result. build drives this: parse_document
 * gives the format and the root, document_pipeline compiles the stages, run applies them, and the
 * returned renderable takes over what is left. --compare branches off early, sending two documents
 * through the same pipeline into a diff. A selection has two shortcuts of its own: reading only
 * the reachable part of a JSON text, and listing its hits on demand instead of collecting them.
 */
#include "vorn_cli/inspect_build.h"

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn_cli/inspect.h"
#include "vorn_ext/data/config.h"
#include "vorn_ext/data/diff.h"
#include "vorn_ext/data/explorer.h"
#include "vorn_ext/data/flatten.h"
#include "vorn_ext/data/format.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/parse.h"
#include "vorn_ext/data/select/jsonpath.h"
#include "vorn_ext/data/search.h"
#include "vorn_ext/data/transform.h"
#include "vorn_ext/transform.h"

namespace vorn_cli::inspect {

namespace dt = vorn_ext::data::transform;
using vorn_ext::data::Format;
using vorn_ext::data::Node;
using DocumentPipeline = vorn_ext::transform::Pipeline<dt::Document>;

// The format stays beside the root because build needs it after parsing: as the fallback for the
// --compare document and to choose the view for configuration files.
struct ParsedDocument {
  Format format;
  Node root;
};

namespace {

// Bounds the read of the --compare document at 67108864 bytes; the main document reaches build
// already read.
constexpr std::uint64_t COMPARE_LIMIT = 64ull * 1024 * 1024;

// The hits of a case-insensitive text search, searched again at each render.
class Found final : public vorn::Renderable {
 public:
  // Owns the tree and the search text, since the view is drawn after build has returned.
  Found(Node root, std::string text) : root_(std::move(root)), text_(std::move(text)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return results().vorn_render(console, options);
  }
  // The lines drawn one at a time: many hits need not be held drawn at once.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    results().vorn_render_stream(console, options, sink);
  }
  // Claims the full width as both minimum and maximum, so that measuring does not cost a search.
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    return {options.max_width, options.max_width};
  }

 private:
  vorn_ext::data::search::SearchResults results() const {
    vorn_ext::data::search::SearchQuery query;
    query.text = text_;
    query.case_insensitive = true;
    vorn_ext::data::search::SearchResults results(root_, std::move(query));
    results.context = 2;
    return results;
  }

  Node root_;
  std::string text_;
};

// The hits of a selection as the pairs of the map Select makes of them (their
// path texts to them), found again each time they are listed in the document
// this owns: what is held for them does not grow with their number.
class SelectedPairs final : public vorn_ext::data::explorer::Pairs {
 public:
  // The size must be the hit count of this selector over this same root: size() hands it back
  // without counting again, and each() relies on the selection having succeeded once already.
  SelectedPairs(Node root, vorn_ext::data::select::jsonpath::JsonPathSelector selector, std::size_t size)
      : root_(std::move(root)), selector_(std::move(selector)), size_(size) {}

  std::size_t size() const override { return size_; }
  void each(const std::function<bool(const std::string& key, const Node& node)>& visit) const override {
    std::string key;
    // The selection found these hits (and no failure) when they were counted.
    (void)selector_.each(root_, [&](const vorn_ext::data::Path& parent, const vorn_ext::data::PathSegment* segment,
                                    const Node& node) {
      // A hit arrives as its parent's path plus an optional last segment; without a segment the
      // parent's path is already the whole key. The one string is reused from hit to hit, so the
      // key a visitor receives holds only for that call.
      key = parent.fmt();
      if (segment) key += vorn_ext::data::segment_text(*segment, parent.empty());
      return visit(key, node);
    });
  }

 private:
  Node root_;
  vorn_ext::data::select::jsonpath::JsonPathSelector selector_;
  std::size_t size_;
};

// Turns a stage failure into one line naming the option, such as "--select failed: ...", in the
// same form as TextStages::apply.
vorn::Result<dt::Document, std::string> run(const DocumentPipeline& pipeline, dt::Document document) {
  auto out = pipeline.apply(std::move(document));
  if (!out) return vorn::err(fmt::format("{} failed: {}", out.error().stage, out.error().error.message));
  return std::move(out).value();
}

}  // namespace

std::string document_label(const std::optional<std::string>& name) {
  if (!name || *name == "-") return "<stdin>";
  // Cuts after the last slash or backslash on every platform: "conf/app.json" and "conf\app.json"
  // both give "app.json". A name without either is kept whole.
  const std::size_t cut = name->find_last_of("/\\");
  return cut == std::string::npos ? *name : name->substr(cut + 1);
}

vorn::Result<std::unique_ptr<ParsedDocument>, std::string> parse_document(const std::optional<std::string>& format,
                                                                        std::string_view text,
                                                                        const std::optional<std::string>& name,
                                                                        const vorn::json::KeepRule* keep) {
  const std::string label = document_label(name);
  std::optional<Format> chosen;
  // Leaves the choice empty for "auto", for no format, and for a name from_name does not know; all
  // three then go to detection.
  if (format && *format != "auto") chosen = Format::from_name(*format);
  if (!chosen) {
    std::optional<std::string_view> file_name;
    // Standard input passes no file name, so its label "<stdin>" is not mistaken for one and
    // detection has the text alone to go by.
    if (name && *name != "-") file_name = label;
    chosen = Format::detect(text, file_name);
  }
  if (!chosen)
    return vorn::err(
        fmt::format("cannot detect the format of {}; pass --format json, yaml, toml, xml, ini or env", label));
  // Pruned reading exists for JSON only. For another format the rule is ignored and the whole
  // document is parsed, which gives the selection the same nodes to find.
  vorn_ext::data::DataResult<Node> root = keep && *chosen == Format::Json
                                             ? vorn_ext::data::json::parse_pruned(text, *keep)
                                             : vorn_ext::data::parse(*chosen, text);
  if (!root) {
    const vorn_ext::data::DataError& e = root.error();
    // Excessive nesting is recognised by the words in the parser's message, so this test depends
    // on that wording.
    const std::string message = e.message().find("recursion limit") != std::string::npos
                                    ? fmt::format("{} too deeply nested to read", chosen->name())
                                    : fmt::format("invalid {}: {}", chosen->name(), e.message());
    if (e.position()) return vorn::err(fmt::format("{}:{}:{}: {}", label, e.position()->line, e.position()->column, message));
    return vorn::err(fmt::format("{}: {}", label, message));
  }
  return std::make_unique<ParsedDocument>(ParsedDocument{*chosen, std::move(root).value()});
}

// Compiles the stages without touching a document, which lets check_transforms use it as a test.
// The stages run in the order they are pushed here, not in the order the options were typed.
vorn::Result<std::unique_ptr<DocumentPipeline>, std::string> document_pipeline(const DataOptions& options) {
  static const vorn::Style REVERSE = *vorn::Style::parse("reverse");
  auto pipeline = std::make_unique<DocumentPipeline>();
  // Redaction goes first so that it sees the whole document and not just the part a selection
  // leaves.
  if (options.redact) pipeline->push("--redact", std::make_unique<dt::Redact>());
  if (options.select) {
    auto select = dt::Select::make(*options.select);
    if (!select) return vorn::err(fmt::format("invalid --select expression: {}", select.error().fmt()));
    pipeline->push("--select", std::make_unique<dt::Select>(std::move(select).value()));
  }
  // Works on what --select left, if that was given, since each stage receives the document the one
  // before it returned.
  if (options.filter) {
    auto filter = dt::Filter::make(*options.filter);
    if (!filter) return vorn::err(fmt::format("invalid --filter expression: {}", filter.error().fmt()));
    pipeline->push("--filter", std::make_unique<dt::Filter>(std::move(filter).value()));
  }
  if (options.highlight) {
    auto highlight = dt::Highlight::make(*options.highlight, REVERSE);
    if (!highlight) return vorn::err(fmt::format("invalid --highlight expression: {}", highlight.error().fmt()));
    pipeline->push("--highlight", std::make_unique<dt::Highlight>(std::move(highlight).value()));
  }
  return pipeline;
}

vorn::Result<std::unique_ptr<vorn::Renderable>, std::string> build(const DataOptions& options, std::string_view text,
                                                                   const std::optional<std::string>& name,
                                                                   EncodingChoice encoding) {
  // A selection alone looks at a part of a JSON document: only what it can
  // reach is kept as the document is read (a rule that keeps all of it reads
  // the document as a whole).
  std::optional<vorn_ext::data::select::jsonpath::JsonPathSelector> selector;
  std::optional<vorn_ext::data::select::jsonpath::SelectionKeep> keep;
  // The excluded options need more than the selection's own reach: redaction and --compare take
  // whole documents, and --filter and --highlight bring expressions this rule knows nothing about.
  // --find, --flatten and --table may stay because they work on the selected result.
  if (options.select && !options.redact && !options.filter && !options.highlight && !options.compare) {
    auto compiled = vorn_ext::data::select::jsonpath::JsonPathSelector::parse(*options.select);
    // A failure to compile is passed over here; document_pipeline compiles the same text below and
    // reports it.
    if (compiled) {
      selector.emplace(std::move(compiled).value());
      keep = vorn_ext::data::select::jsonpath::SelectionKeep::of(*selector);
      if (keep && keep->keeps_all()) keep.reset();
    }
  }
  auto parsed = parse_document(options.format, text, name, keep ? &*keep : nullptr);
  if (!parsed) return vorn::err(std::move(parsed).error());
  ParsedDocument& document = **parsed;
  // Built after parsing, so a document that cannot be read is reported ahead of a bad expression.
  auto pipeline = document_pipeline(options);
  if (!pipeline) return vorn::err(std::move(pipeline).error());
  if (options.compare) {
    const std::string& path = *options.compare;
    auto read = read_resource_limited(path, encoding, COMPARE_LIMIT);
    if (!read) return vorn::err(fmt::format("cannot read {}: {}", resource_name(path), read.error()));
    // The second document's format comes from its file name, so a YAML file can be compared with a
    // JSON one. Where the name settles nothing, as with standard input, the first document's
    // format is used.
    const std::optional<Format> by_name =
        path == "-" ? std::nullopt : Format::from_file_name(document_label(path));
    const std::string format(by_name ? by_name->name() : document.format.name());
    auto other = parse_document(format, *read, path);
    if (!other) return vorn::err(std::move(other).error());
    // Both sides pass through the same stages, so the diff covers only what redaction and
    // selection leave. The main document is the old side and the --compare one the new side.
    auto old_side = run(**pipeline, dt::Document(std::move(document.root)));
    if (!old_side) return vorn::err(std::move(old_side).error());
    auto new_side = run(**pipeline, dt::Document(std::move((*other)->root)));
    if (!new_side) return vorn::err(std::move(new_side).error());
    return std::unique_ptr<vorn::Renderable>(
        std::make_unique<vorn_ext::data::diff::DiffView>(old_side->node, new_side->node));
  }
  const std::string label = document_label(name);
  // Only the root is moved out; document.format is still read further down.
  dt::Document start = dt::Document(std::move(document.root)).labelled(label);
  // A selection drawn as a tree, when it finds two or more nodes, is drawn
  // from its hits as it finds them again rather than from the map of them
  // that --select makes.
  if (options.select && !options.filter && !options.highlight && !options.find && !options.flatten &&
      !options.table) {
    // Redaction is run by itself here, because the selector below takes the place of the
    // pipeline's --select stage but must still see a redacted tree.
    DocumentPipeline before;
    if (options.redact) before.push("--redact", std::make_unique<dt::Redact>());
    auto redacted = run(before, std::move(start));
    if (!redacted) return vorn::err(std::move(redacted).error());
    start = std::move(redacted).value();
    // Empty here when --redact ruled out pruned reading above; otherwise the selector compiled for
    // that is used again.
    if (!selector) {
      auto compiled = vorn_ext::data::select::jsonpath::JsonPathSelector::parse(*options.select);
      if (!compiled) return vorn::err(fmt::format("invalid --select expression: {}", compiled.error().fmt()));
      selector.emplace(std::move(compiled).value());
    }
    // Counted, the first hit kept (all there is to keep of one).
    vorn_ext::data::select::Hits first;
    // Visits every hit, returning true each time, but stores just the first. That hit points into
    // start.node, so the tree must stay where it is until the hit has been used.
    auto counted = selector->each(start.node, [&](const vorn_ext::data::Path& parent,
                                                  const vorn_ext::data::PathSegment* segment, const Node& node) {
      if (first.empty()) {
        first.emplace_back(parent, &node);
        if (segment) first.front().first.push(*segment);
      }
      return true;
    });
    if (!counted) return vorn::err(fmt::format("--select failed: {}", counted.error().fmt()));
    // With no hit or one, the selection is applied directly to the document. Redaction and
    // selection are then both done, so the pipeline is emptied; otherwise the run below would
    // select a second time from the result.
    if (*counted < 2) {
      dt::Select::take(start, std::move(first));
      **pipeline = DocumentPipeline();
    } else {
      // With two or more, the tree and the selector move into the pairs, which repeat the search
      // at each listing. The first hit is not used on this path, so moving the tree does no harm
      // to it.
      auto explorer = std::make_unique<vorn_ext::data::explorer::Explorer>(
          std::make_shared<const SelectedPairs>(std::move(start.node), std::move(*selector), *counted));
      explorer->root_label = start.label.value_or("");
      explorer->show_paths = options.show_paths;
      if (options.max_depth) explorer->max_depth = static_cast<std::size_t>(*options.max_depth);
      if (options.max_length) explorer->max_length = static_cast<std::size_t>(*options.max_length);
      return std::unique_ptr<vorn::Renderable>(std::move(explorer));
    }
  }
  // Runs all the stages, or none when the selection was already applied above.
  auto shaped = run(**pipeline, std::move(start));
  if (!shaped) return vorn::err(std::move(shaped).error());
  dt::Document& shown = *shaped;
  // validate refuses --find, --flatten and --table together, so once it has passed at most one of
  // these views is asked for and the order of the tests does not matter.
  if (options.find) return std::unique_ptr<vorn::Renderable>(std::make_unique<Found>(std::move(shown.node), *options.find));
  // The transformed document's root: --select and --redact apply to it.
  if (options.flatten)
    return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn_ext::data::flatten::FlatView>(std::move(shown.node)));
  // INI and env documents get their own view unless an option in the test below calls for the
  // explorer: an env file with --max-depth 2 is drawn as a tree.
  const bool config = document.format == Format::Ini || document.format == Format::Dotenv;
  if (config && !options.select && !options.filter && !options.highlight && !options.table && !options.max_depth)
    return std::unique_ptr<vorn::Renderable>(std::make_unique<vorn_ext::data::config::ConfigFileView>(std::move(shown.node)));
  auto explorer = std::make_unique<vorn_ext::data::explorer::Explorer>(std::move(shown.node));
  explorer->root_label = shown.label.value_or("");
  // The --highlight stage records paths and styles beside the tree. The explorer was given the
  // node alone, so they have to be handed over one by one.
  for (const auto& [path, style] : shown.highlights) explorer->highlight(path, style);
  explorer->show_paths = options.show_paths;
  explorer->view = options.table ? vorn_ext::data::explorer::ExplorerView::Table
                                 : vorn_ext::data::explorer::ExplorerView::Tree;
  // Limits that were not given leave the explorer's own defaults in force.
  if (options.max_depth) explorer->max_depth = static_cast<std::size_t>(*options.max_depth);
  if (options.max_length) explorer->max_length = static_cast<std::size_t>(*options.max_length);
  return std::unique_ptr<vorn::Renderable>(std::move(explorer));
}

}  // namespace vorn_cli::inspect
