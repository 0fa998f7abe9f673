#include "vorn_ext/data/config.h"

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/table.h"

namespace vorn_ext::data::config {

namespace {

vorn::Text styled(const vorn::Console& console, std::string_view text, std::string_view style_name) {
  return vorn::Text::styled(vorn::text::strip_control_codes(escape_controls(text)),
                            vorn::StyleType(style(console, style_name)));
}

// One entry shown as a row: a plain entry of the document, or an entry of
// one of its sections.
struct Entry {
  std::string_view top_key;  // the section's name, or the plain entry's key
  std::string_view key;
  std::optional<std::string_view> section;
  const Node* node = nullptr;

  Path path() const {
    Path p = Path().child_key(std::string(top_key));
    return section ? p.child_key(std::string(key)) : p;
  }
};

// The entries of a document in order: each plain entry, then each entry of a
// section in turn. It holds two numbers, whatever the size of the document.
class Entries {
 public:
  explicit Entries(const Node& root) : top_(root.value.as_map()) {}

  // Moves to the next entry; false past the last.
  bool next(Entry& out) {
    if (!top_) return false;
    while (top_index_ < top_->size()) {
      const auto& [k, child] = (*top_)[top_index_];
      if (const Map* section = child.value.as_map()) {
        if (sub_ < section->size()) {
          const auto& [k2, entry] = (*section)[sub_++];
          out = Entry{k, k2, std::string_view(k), &entry};
          return true;
        }
        ++top_index_;
        sub_ = 0;
        continue;
      }
      ++top_index_;
      out = Entry{k, k, std::nullopt, &child};
      return true;
    }
    return false;
  }

 private:
  const Map* top_;
  std::size_t top_index_ = 0;
  std::size_t sub_ = 0;
};

}  // namespace

// The rows of the table, each made from the document when the table reads
// it. The table reads them in order, once to measure and once to draw: the
// walk goes forward to the row asked for and starts again from the first
// when an earlier one is asked for. A redacted value is masked again each
// time its row is made.
class ConfigFileView::Rows final : public vorn::TableRowSource {
 public:
  Rows(const vorn::Console& console, const Node& root, const redact::Redactor* redactor, std::size_t size,
       bool any_section, bool any_comment)
      : console_(console),
        root_(root),
        redactor_(redactor),
        size_(size),
        any_section_(any_section),
        any_comment_(any_comment),
        walk_(root) {}

  std::size_t size() const override { return size_; }

  vorn::Row row(std::size_t index) const override {
    if (at_ == NONE || index < at_) restart();
    while (at_ == NONE || at_ < index) {
      previous_ = at_ == NONE ? std::nullopt : entry_.section;
      if (!walk_.next(entry_)) {
        restart();
        return vorn::Row{};
      }
      at_ = at_ == NONE ? 0 : at_ + 1;
    }
    return made();
  }

 private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  void restart() const {
    walk_ = Entries(root_);
    at_ = NONE;
    previous_.reset();
  }

  vorn::Row made() const {
    const Entry& e = entry_;
    std::optional<Node> replacement;
    if (redactor_) replacement = redactor_->redact(e.path(), *e.node);
    const Node& shown = replacement ? *replacement : *e.node;
    std::vector<vorn::Cell> cells;
    cells.reserve(2 + (any_section_ ? 1 : 0) + (any_comment_ ? 1 : 0));
    if (any_section_) {
      const bool repeat = at_ > 0 && previous_ == e.section;
      cells.emplace_back(e.section && !repeat ? styled(console_, *e.section, "data.section") : vorn::Text());
    }
    cells.emplace_back(styled(console_, e.key, "json.key"));
    if (const Str* s = shown.value.as_str()) {
      cells.emplace_back(vorn::Text(escape_controls(*s)));
    } else {
      cells.emplace_back(table::cell_text(console_, shown, std::nullopt));
    }
    if (any_comment_) {
      std::string comment;
      if (!replacement && e.node->meta->comment) {
        comment = *e.node->meta->comment;
        for (char& c : comment) {
          if (c == '\n') c = ' ';
        }
      }
      cells.emplace_back(comment.empty() ? vorn::Text() : styled(console_, comment, "data.comment"));
    }
    return vorn::Row{std::move(cells), std::nullopt, false};
  }

  const vorn::Console& console_;
  const Node& root_;
  const redact::Redactor* redactor_;
  std::size_t size_;
  bool any_section_;
  bool any_comment_;
  mutable Entries walk_;
  mutable Entry entry_;
  mutable std::optional<std::string_view> previous_;  // the section of the row before
  mutable std::size_t at_ = NONE;                     // the number of `entry_`
};

ConfigFileView::ConfigFileView(Node node) : owned_(std::move(node)), node_(&*owned_) {}
ConfigFileView::ConfigFileView(const Node* node) : node_(node) {}

ConfigFileView& ConfigFileView::with_title(std::string title) {
  title_ = std::move(title);
  return *this;
}

ConfigFileView& ConfigFileView::with_redactor(std::unique_ptr<redact::Redactor> redactor) {
  redactor_ = std::move(redactor);
  return *this;
}

vorn::Table ConfigFileView::framed(const vorn::Console& console) const {
  std::size_t count = 0;
  bool any_section = false;
  bool any_comment = false;
  Entries entries(*node_);
  for (Entry e; entries.next(e); ++count) {
    any_section = any_section || e.section.has_value();
    if (!any_comment && e.node->meta->comment) {
      any_comment = !redactor_ || !redactor_->redact(e.path(), *e.node);
    }
  }

  vorn::Table table;
  if (title_) table.with_title(vorn::markup::escape(*title_));
  if (any_section) table.add_column_justify("section", vorn::Justify::Left);
  table.add_column_justify("key", vorn::Justify::Left);
  table.add_column_justify("value", vorn::Justify::Left);
  if (any_comment) table.add_column_justify("comment", vorn::Justify::Left);
  for (vorn::Column& column : table.columns) column.overflow = vorn::Overflow::Fold;
  table.row_source = std::make_shared<const Rows>(console, *node_, redactor_.get(), count, any_section, any_comment);
  return table;
}

std::vector<vorn::Segment> ConfigFileView::vorn_render(const vorn::Console& console,
                                                       const vorn::ConsoleOptions& options) const {
  return framed(console).vorn_render(console, options);
}

void ConfigFileView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                        vorn::SegmentSink& sink) const {
  framed(console).vorn_render_stream(console, options, sink);
}

}  // namespace vorn_ext::data::config
