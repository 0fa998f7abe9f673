// vorn_ext::transform: named transform pipelines and two ready-made text
// transforms.
//
// A `Pipeline<T>` runs its stages in order over one value; the first stage that
// fails stops the run and is named in the error. Text pipelines carry engine
// texts; the data layer runs pipelines of documents the same way. `KeepLines`
// keeps the lines that match a pattern (or, inverted, the others) and
// `HighlightMatches` styles every match; both are plug-in text transforms too,
// so they can be registered like any other. Patterns use the engine's
// look-around regular expressions (vorn/regex.h), which bound their own
// backtracking: a search that runs too long is reported as a failure.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/regex.h"
#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_plugin_api/plugin.h"

namespace vorn_ext::transform {

struct TransformError {
  std::string message;
  bool operator==(const TransformError&) const = default;
};

// One stage's operation over values of type T.
template <typename T>
class Transform {
 public:
  virtual ~Transform() = default;
  virtual vorn::Result<T, TransformError> apply(T value) const = 0;
};

struct PipelineError {
  std::string stage;
  TransformError error;
  // "{stage}: {message}".
  std::string message() const { return stage + ": " + error.message; }
  bool operator==(const PipelineError&) const = default;
};

// An ordered list of named stages (names need not be unique).
template <typename T>
class Pipeline {
 public:
  struct Stage {
    std::string name;
    std::unique_ptr<Transform<T>> transform;
  };

  // Appends a stage; nothing is checked.
  void push(std::string name, std::unique_ptr<Transform<T>> transform) {
    stages_.push_back(Stage{std::move(name), std::move(transform)});
  }

  // The value after every stage, or the first failing stage's error (later
  // stages do not run). No stages: the value unchanged.
  vorn::Result<T, PipelineError> apply(T value) const {
    for (const Stage& s : stages_) {
      vorn::Result<T, TransformError> r = s.transform->apply(std::move(value));
      if (!r) return vorn::err(PipelineError{s.name, std::move(r).error()});
      value = std::move(r).value();
    }
    return value;
  }

  std::size_t size() const { return stages_.size(); }
  bool empty() const { return stages_.empty(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(stages_.size());
    for (const Stage& s : stages_) out.push_back(s.name);
    return out;
  }

 private:
  std::vector<Stage> stages_;
};

using TextPipeline = Pipeline<vorn::Text>;

// A shared plug-in transform as a pipeline stage: a plug-in error becomes a
// transform error carrying the error's message.
class PluginStage final : public Transform<vorn::Text> {
 public:
  explicit PluginStage(std::shared_ptr<const vorn_plugin_api::TextTransform> transform)
      : transform_(std::move(transform)) {}
  vorn::Result<vorn::Text, TransformError> apply(vorn::Text text) const override;

 private:
  std::shared_ptr<const vorn_plugin_api::TextTransform> transform_;
};

// Keeps the lines of a text in which the pattern matches somewhere (with
// `invert`, the lines in which it does not). Kept lines keep their spans; the
// output ends in a line break only when the input does.
class KeepLines final : public vorn_plugin_api::TextTransform, public Transform<vorn::Text> {
 public:
  // Fails with "invalid pattern {quoted pattern}: {engine message}".
  static vorn::Result<KeepLines, std::string> make(std::string_view pattern);

  bool invert = false;

  // Whether a line (without its line break) is kept; the engine's message
  // when the search fails.
  vorn::Result<bool, std::string> keeps(std::string_view line) const;
  // Fails with Other "filter failed: {engine message}" when a search fails.
  vorn_plugin_api::PluginResult<vorn::Text> transform(vorn::Text text) const override;
  vorn::Result<vorn::Text, TransformError> apply(vorn::Text text) const override;

 private:
  explicit KeepLines(vorn::Regex pattern) : pattern_(std::move(pattern)) {}
  vorn::Regex pattern_;
};

// Adds a span of `style` over every non-empty match, left to right; the plain
// text is unchanged.
class HighlightMatches final : public vorn_plugin_api::TextTransform, public Transform<vorn::Text> {
 public:
  static vorn::Result<HighlightMatches, std::string> make(std::string_view pattern, vorn::Style style);

  // Fails with Other "highlight failed: {engine message}" (the text is then
  // not styled at all).
  vorn_plugin_api::PluginResult<vorn::Text> transform(vorn::Text text) const override;
  vorn::Result<vorn::Text, TransformError> apply(vorn::Text text) const override;

 private:
  HighlightMatches(vorn::Regex pattern, vorn::Style style) : pattern_(std::move(pattern)), style_(std::move(style)) {}
  vorn::Regex pattern_;
  vorn::Style style_;
};

}  // namespace vorn_ext::transform
