// vorn_ext::derive: records, short lists of labelled values, drawn as a
// key/value grid, a titled panel or a one-row table, and many records drawn as
// the rows of one table (one column per label, in first-seen order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/justify.h"
#include "vorn/protocol/renderable.h"
#include "vorn/style.h"

namespace vorn {
class Table;
class Text;
}  // namespace vorn

namespace vorn_ext::derive {

struct Field {
  std::string label;
  std::string value;
  std::optional<vorn::Style> style;
  bool highlight = true;
  vorn::Justify justify = vorn::Justify::Left;

  // The value as styled text: control codes removed, the field's style as
  // the base style, then the repr highlighter when `highlight` is on.
  vorn::Text text() const;
};

enum class Presentation : std::uint8_t { Fields, Panel, Table };

// Anything that reads as a record: an optional title and ordered fields.
class VornRecord {
 public:
  virtual ~VornRecord() = default;
  virtual std::optional<std::string> record_title() const = 0;
  virtual std::vector<Field> record_fields() const = 0;
};

// The key/value grid: bold "label:" cells and the value texts.
vorn::Table grid(const std::vector<Field>& fields);
// Many records as one table: one column per label (first-seen order, the
// justify of the field that introduced it), one row per record, empty cells
// for labels a record lacks. No title.
vorn::Table table(const std::vector<const VornRecord*>& records);
// Each record's cell texts in the order of `labels` (the first field of each
// label; an empty text when missing).
std::vector<std::vector<vorn::Text>> rows(const std::vector<std::string>& labels,
                                          const std::vector<const VornRecord*>& records);

// One record with its presentation; printable.
class CoreRecord final : public VornRecord, public vorn::Renderable {
 public:
  std::vector<Field> fields;
  std::optional<std::string> title;
  Presentation presentation = Presentation::Fields;

  std::optional<std::string> record_title() const override { return title; }
  std::vector<Field> record_fields() const override { return fields; }
  // fields: the bold title and the grid, lines joined by line breaks (no
  // segments at all without both); panel: the grid in a rounded, expanded
  // panel titled by the title; table: the one-row table titled by the title.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

// Many records drawn as one table.
class BuiltRecords final : public vorn::Renderable {
 public:
  std::vector<CoreRecord> records;
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
};

}  // namespace vorn_ext::derive
