// vorn::json::Json: a JSON document shown pretty-printed and highlighted.
//
// The text is parsed (vorn/json.h) and checked once, when the renderable is made.
// The first render or measure writes the tree in the layout of Python's
// json.dumps and highlights it with the "json.*" style names; the written text
// and its spans (in a compact form: a style index and two offsets a span) are
// kept for the life of the renderable. Each render then walks the text a line
// at a time and hands every line over as soon as it is made, so a render holds
// no more than one line of segments. The writer's own token spans are used
// whenever it vouches for them (Dumped::spans_exact); otherwise the written
// text is highlighted by the JSON regular expressions, which give the same
// spans wherever both apply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/errors.h"
#include "vorn/json.h"
#include "vorn/json_source.h"
#include "vorn/measure.h"
#include "vorn/once.h"
#include "vorn/protocol/renderable.h"
#include "vorn/regex.h"
#include "vorn/segment.h"
#include "vorn/text.h"

namespace vorn::json {

class Json final : public Renderable {
 public:
  // with_options with the defaults of JsonOptions.
  static VornResult<Json> create(std::string_view text);
  // Parses the text. Fails with the reader's error (VornError::Kind::Json) for
  // malformed text, and, when `allow_nan` is off, with "Out of range float
  // values are not JSON compliant: {}" ("inf", "nan" or "-inf") for the first
  // non-finite number of a depth-first search that visits later siblings
  // first.
  static VornResult<Json> with_options(std::string_view text, const JsonOptions& options);
  // As with_options for a tree already read (checked for non-finite numbers
  // the same way).
  static VornResult<Json> from_node(Node root, const JsonOptions& options);
  // As with_options, with the same renders and errors; where check_source
  // (vorn/json_source.h) accepts the text and no non-finite number stands in
  // the way of allow_nan, no tree is built: renders write the document
  // straight from the text, a piece of lines at a time.
  static VornResult<Json> from_source(std::string text, const JsonOptions& options);
  // from_source of a text check_source accepted with these options, with the
  // facts it found.
  static VornResult<Json> from_checked_source(std::string text, const JsonOptions& options,
                                              const SourceFacts& facts);

  Json(Json&&) noexcept = default;
  Json& operator=(Json&&) noexcept = default;

  const JsonOptions& options() const { return options_; }
  const Node& root() const { return root_; }
  // The written, highlighted lines, computed on the first call (thread-safe) and
  // the same list afterwards.
  const std::vector<Text>& lines() const;

  // Every line wrapped to max_width with the options' justify, overflow (fold
  // when unset) and no-wrap, tabs at the console's tab size (0 means 8); wrapped
  // lines joined by unstyled "\n" segments.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // vorn_render handed over a line at a time (each line after the first
  // preceded by its "\n" segment).
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;
  // The widest word and the widest line over all lines, not limited by the
  // options; (0, 0) without lines.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  // The written document with its highlight spans in a compact form: the text,
  // the distinct span styles, and the spans as marks ordered by start.
  // A span: its style an index into `styles`, its order its position in the
  // text's span list.
  using Mark = json::Mark;
  struct Written {
    std::string plain;
    std::vector<StyleType> styles;
    std::vector<Mark> marks;
    // False when a span crosses a line break or the text is too long for the
    // marks: renders then go through lines().
    bool compact = true;
  };
  const Written& written() const;
  // The tree, handed over so that the caller can free it elsewhere (say on a
  // worker while the output is written), once the written form holds
  // everything renders, measures and lines() need: a compact form with a mark
  // for each of the writer's spans. root() is null afterwards. Nothing, and
  // the tree kept, otherwise.
  std::optional<Node> release_root();

 private:
  struct Cache {
    vorn::OnceFlag once;
    Written written;
    // `written` has a mark for every span of the writer, in their order.
    bool every_span = false;
    // The tree was handed over: lines() are made from `written`.
    bool released = false;
    vorn::OnceFlag lines_once;
    std::vector<Text> lines;
  };

  Json(JsonOptions options, Node root)
      : options_(std::move(options)), root_(std::move(root)), cache_(std::make_unique<Cache>()) {}

  JsonOptions options_;
  Node root_;
  // The text written from, for a document without a tree.
  std::optional<std::string> source_;
  // What check_source found of it.
  SourceFacts facts_;
  std::unique_ptr<Cache> cache_;
};

// The JSON highlighter's patterns, compiled once per process.
struct JsonPatterns {
  // Brackets, booleans and null, numbers, strings (groups brace, bool_true,
  // bool_false, null, number, str).
  Regex highlighter;
  // The string alternative alone.
  Regex string;
};
const JsonPatterns& json_patterns();

// The written JSON `text` (control codes removed) highlighted by regular
// expressions: a "json.<group>" span per named group of every match, then a
// "json.key" span over every string that is followed, after blanks, by ":".
Text json_highlight(std::string_view text);

}  // namespace vorn::json
