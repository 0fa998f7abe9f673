#pragma once
// vorn_ext::schema: JSON Schema documents shown as an indented tree
// (SchemaTree) and as the list of changes between two versions with the
// breaking ones marked (SchemaDiff). Only references inside one document are
// followed; nothing is ever fetched. Both walks are bounded (entries,
// comparisons, changes, depth), so any document draws and compares in bounded
// time. Nothing here fails except reading the text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/json.h"
#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn/style.h"

namespace vorn {
class Tree;
}  // namespace vorn

namespace vorn_ext::schema {

using Value = vorn::json::Node;

struct SchemaError {
  std::string message;
  const std::string& to_string() const { return message; }
};

// The eleven style names of the schema views with their default definitions.
inline constexpr std::pair<std::string_view, std::string_view> SCHEMA_STYLES[] = {
    {"schema.name", "bold"},          {"schema.required", "bold red"},
    {"schema.type", "cyan"},          {"schema.constraint", "yellow"},
    {"schema.description", "dim"},    {"schema.ref", "dim italic"},
    {"schema.branch", "magenta"},     {"schema.added", "green"},
    {"schema.removed", "red"},        {"schema.changed", "yellow"},
    {"schema.breaking", "bold red"},
};

// ---- JSON helpers ----

// Deep equality: object members in any order; numbers equal only when both are
// integers or both fractions with the same value (1 differs from 1.0).
bool json_equal(const Value& a, const Value& b);
// The same, adding to `steps` the number of value pairs it looked at.
bool json_equal(const Value& a, const Value& b, std::size_t& steps);
// Compact JSON (no whitespace), members in document order. With `limit`, writing
// may stop once more than `limit` bytes are written.
std::string compact_json(const Value& value, std::size_t limit = std::size_t(-1));
// A deep copy.
Value clone(const Value& value);
// RFC 6901 evaluation from `root`; nullptr when the pointer leads nowhere.
const Value* pointer(const Value& root, std::string_view pointer_text);
// The member `key` of an object, or nullptr.
const Value* member(const Value& object, std::string_view key);

// ---- Documents and summaries ----

// The schema document of `text`: an object or a boolean.
vorn::Result<Value, SchemaError> parse(std::string_view text);

class Resolver {
 public:
  explicit Resolver(const Value& root);
  // The value a same-document reference leads to, or "another document" /
  // "not found".
  vorn::Result<const Value*, std::string> resolve(std::string_view reference) const;
  const Value& root() const { return *root_; }

 private:
  struct Memo;
  const Value* root_;
  // Answers already found (shared by copies of the resolver).
  std::shared_ptr<Memo> memo_;
};

// The first value in `value` (itself included, depth first in document order)
// that declares the anchor `name`, or nullptr.
const Value* find_anchor(const Value& value, std::string_view name);
// The one-word type text of a schema ("string", "string | null", "any", ...).
std::string type_of(const Value& schema);
// The constraint texts of a schema, in a fixed order.
std::vector<std::string> constraints(const Value& schema);
// A compact JSON preview of at most 40 characters.
std::string compact(const Value& value);
// The console theme's style for `name`, else its default in SCHEMA_STYLES,
// else the plain style.
vorn::Style theme_style(const vorn::Console& console, std::string_view name);

// ---- Tree ----

class SchemaTree final : public vorn::Renderable {
 public:
  SchemaTree(Value schema, std::optional<std::string> title = std::nullopt, std::size_t max_depth = 32)
      : title(std::move(title)), schema(std::move(schema)), max_depth(max_depth) {}

  std::optional<std::string> title;
  Value schema;
  std::size_t max_depth;

  static constexpr std::size_t BUDGET = 10000;

  vorn::Tree tree(const vorn::Console& console) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
};

// ---- Comparison ----

enum class ChangeKind : std::uint8_t { Added, Removed, Changed };

struct Change {
  std::string path;
  std::string detail;
  bool breaking = false;
  ChangeKind kind = ChangeKind::Changed;
  bool operator==(const Change&) const = default;
};

// `path` with the member `name` appended: "a.b", "a[\"first name\"]".
std::string join(std::string_view path, std::string_view name);

class SchemaDiff final : public vorn::Renderable {
 public:
  static constexpr std::size_t MAX_CHANGES = 10000;
  static constexpr std::size_t MAX_COMPARISONS = 100000;
  static constexpr std::size_t MAX_DEPTH = 32;
  static constexpr std::size_t MAX_HOPS = 32;
  // Work units (comparisons entered, values looked at by equality tests,
  // values copied by merging) one comparison may spend: WORK_BASE plus
  // WORK_PER_VALUE for each value of the two documents. Past it the
  // comparison stops as at the other limits. Documents whose references lead
  // back to the root from many places would otherwise take time in the square
  // of their size; real schemas spend a small fraction of this.
  static constexpr std::size_t WORK_BASE = 1'000'000;
  static constexpr std::size_t WORK_PER_VALUE = 16;

  // Compares two schema documents; never fails.
  static SchemaDiff create(const Value& old_schema, const Value& new_schema);

  std::vector<Change> changes;
  std::string old_name = "old";
  std::string new_name = "new";
  // A limit was reached (changes, comparisons, or a differing pair below the
  // depth limit): more may differ.
  bool stopped = false;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::schema
