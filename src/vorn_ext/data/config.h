// vorn_ext::data::config: a configuration document (INI or dotenv) shown as a
// table of section, key, value and comment.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/data/node.h"
#include "vorn_ext/data/redact.h"

namespace vorn {
class Table;
}  // namespace vorn

namespace vorn_ext::data::config {

// Renders a map of sections (maps) and plain entries as a table. The section
// column shows when some row has a section, the comment column when some
// shown row has a comment. A value replaced by the redactor is shown with no
// comment, so nothing of the original entry shows beside the mask. A render
// makes each row when the table reads it and holds none; nothing fails.
class ConfigFileView final : public vorn::Renderable {
 public:
  // Owns the document.
  explicit ConfigFileView(Node node);
  // Borrows the document, which must outlive the view.
  explicit ConfigFileView(const Node* node);

  // The table title, shown literally (escaped for console markup).
  ConfigFileView& with_title(std::string title);
  ConfigFileView& with_redactor(std::unique_ptr<redact::Redactor> redactor);

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // The table a line at a time, each row made as it is measured or drawn.
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;

 private:
  class Rows;
  // The table without its rows, its row source set.
  vorn::Table framed(const vorn::Console& console) const;

  std::optional<Node> owned_;
  const Node* node_;
  std::optional<std::string> title_;
  std::unique_ptr<redact::Redactor> redactor_;
};

}  // namespace vorn_ext::data::config
