// vorn_ext::data::transform: a document on its way to being shown, and the
// document transforms of a pipeline: Select narrows it to what a JSONPath
// expression selects, Filter keeps the selection with the containers above
// it, Highlight marks the selected nodes for the explorer, Redact masks
// secrets.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn_ext/data/node.h"
#include "vorn_ext/data/redact.h"
#include "vorn_ext/data/select.h"
#include "vorn_ext/transform.h"

namespace vorn_ext::data::explorer {
class Explorer;
}  // namespace vorn_ext::data::explorer

namespace vorn_ext::data::transform {

using TransformError = ::vorn_ext::transform::TransformError;

struct Document {
  Node node;
  std::vector<std::pair<Path, vorn::Style>> highlights;
  std::optional<std::string> label;

  Document() = default;
  explicit Document(Node n) : node(std::move(n)) {}

  // Sets (replaces) the label.
  Document&& labelled(std::string text) &&;
  Document& labelled(std::string text) &;

  // The explorer tree over this document (borrowed): the label as the root
  // label, each highlighted path drawn in its style (a later one wins).
  explorer::Explorer explorer() const;
};

// The text of an expression known to compile; compiled again at each use.
class Expression {
 public:
  // Fails with the parse error (with its column).
  static vorn::Result<Expression, select::SelectError> make(std::string_view text);
  const std::string& text() const { return text_; }
  // The hits on `root`, or the selection error as text.
  vorn::Result<select::Hits, std::string> hits(const Node& root) const;

 private:
  explicit Expression(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

class Select final : public ::vorn_ext::transform::Transform<Document> {
 public:
  static vorn::Result<Select, select::SelectError> make(std::string_view text);
  // One hit becomes the document, labelled with its path ("$" for the root);
  // otherwise a map from path texts to the hits. Highlights are cleared.
  vorn::Result<Document, TransformError> apply(Document document) const override;
  // Makes the document what apply makes of it from hits found in its node.
  static void take(Document& document, select::Hits hits);

 private:
  explicit Select(Expression e) : expression_(std::move(e)) {}
  Expression expression_;
};

class Filter final : public ::vorn_ext::transform::Transform<Document> {
 public:
  static vorn::Result<Filter, select::SelectError> make(std::string_view text);
  // The hits with every container above them; an empty container of the
  // root's kind when nothing is kept. Highlights are cleared.
  vorn::Result<Document, TransformError> apply(Document document) const override;

 private:
  explicit Filter(Expression e) : expression_(std::move(e)) {}
  Expression expression_;
};

class Highlight final : public ::vorn_ext::transform::Transform<Document> {
 public:
  static vorn::Result<Highlight, select::SelectError> make(std::string_view text, vorn::Style style);
  // Appends one highlight per hit.
  vorn::Result<Document, TransformError> apply(Document document) const override;

 private:
  Highlight(Expression e, vorn::Style s) : expression_(std::move(e)), style_(std::move(s)) {}
  Expression expression_;
  vorn::Style style_;
};

class Redact final : public ::vorn_ext::transform::Transform<Document> {
 public:
  explicit Redact(std::shared_ptr<const redact::Redactor> redactor) : redactor_(std::move(redactor)) {}
  // The built-in secret patterns.
  Redact() : Redact(std::make_shared<redact::Redaction>(redact::Redaction::secrets())) {}
  // Never fails.
  vorn::Result<Document, TransformError> apply(Document document) const override;

 private:
  std::shared_ptr<const redact::Redactor> redactor_;
};

}  // namespace vorn_ext::data::transform
