// vorn::json::Json: a JSON document shown pretty-printed and highlighted.
//
// The text is parsed (vorn/json.h) and checked once, when the renderable is made.
// The first render or measure writes the tree in the layout of Python's
// json.dumps, highlights it with the "json.*" style names and splits it into
// lines; those lines are kept for the life of the renderable and every later
// render only wraps them again. The writer's own token spans are used whenever
// it vouches for them (Dumped::spans_exact); otherwise the written text is
// highlighted by the JSON regular expressions, which give the same spans
// wherever both apply.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "vorn/errors.h"
#include "vorn/json.h"
#include "vorn/measure.h"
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
  // The widest word and the widest line over all lines, not limited by the
  // options; (0, 0) without lines.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

 private:
  struct Cache {
    std::once_flag once;
    std::vector<Text> lines;
  };

  Json(JsonOptions options, Node root)
      : options_(std::move(options)), root_(std::move(root)), cache_(std::make_unique<Cache>()) {}

  JsonOptions options_;
  Node root_;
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
