// vorn_ext::data::select: selection languages behind one interface.
//
// A `SelectorBackend` compiles an expression text into a `Selector`, which
// selects ordered (path, node) pairs from a document root; `Selectors` is the
// registry of back ends, holding the built-in JSONPath language "jsonpath" by
// default. Hits borrow the document; their paths are owned.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"
#include "vorn_ext/data/node.h"

namespace vorn_ext::data::select {

// A message and, for parse errors, the 1-based column (in characters) of the
// expression where it arose.
struct SelectError {
  std::optional<std::size_t> column;
  std::string message;

  // "{message} at column {column}", or the message alone without a column.
  std::string fmt() const;
  bool operator==(const SelectError&) const = default;
};

// One selected node: its path from the root and the node inside the document.
using Hit = std::pair<Path, const Node*>;
using Hits = std::vector<Hit>;

// A compiled expression.
class Selector {
 public:
  virtual ~Selector() = default;
  // The selected nodes in order, repetitions kept; never changes the document.
  virtual vorn::Result<Hits, SelectError> select(const Node& root) const = 0;
};

// A selection language.
class SelectorBackend {
 public:
  virtual ~SelectorBackend() = default;
  virtual std::string name() const = 0;
  virtual vorn::Result<std::unique_ptr<Selector>, SelectError> compile(std::string_view expression) const = 0;
};

// The built-in back end "jsonpath" (vorn_ext/data/select/jsonpath.h).
class JsonPath final : public SelectorBackend {
 public:
  std::string name() const override { return "jsonpath"; }
  vorn::Result<std::unique_ptr<Selector>, SelectError> compile(std::string_view expression) const override;
};

// The registry: back ends in registration order, names unique.
class Selectors {
 public:
  // The default registry: JsonPath alone.
  Selectors();
  // A registry without any back end.
  static Selectors none();

  // Removes every back end of the same name, then appends this one.
  Selectors&& register_backend(std::unique_ptr<SelectorBackend> backend) &&;
  Selectors& register_backend(std::unique_ptr<SelectorBackend> backend) &;

  std::vector<std::string> names() const;
  // The first back end named exactly `name` compiles the expression; an unknown
  // name fails with "no selector backend named `{}`" and no column.
  vorn::Result<std::unique_ptr<Selector>, SelectError> compile(std::string_view name,
                                                             std::string_view expression) const;

 private:
  struct Empty {};
  explicit Selectors(Empty) {}
  std::vector<std::unique_ptr<SelectorBackend>> backends_;
};

}  // namespace vorn_ext::data::select
