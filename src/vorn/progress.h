// vorn::progress: the progress display. It keeps tasks (description, optional
// total, completed count, start and finish times, timed samples for a speed
// estimate) and renders them as a table with one row per visible task and one
// cell per column. Time is read only through the display's clock, so callers
// can drive it with a clock of their own. There is no refresh loop and no
// thread: a render shows the state at that moment.
//
// A display is used by one thread at a time; rendering updates the render
// caches of some columns and the timing of spinner columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/justify.h"
#include "vorn/progress_bar.h"
#include "vorn/protocol/renderable.h"
#include "vorn/pyformat.h"
#include "vorn/spinner.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"

namespace vorn {

class Console;
struct ConsoleOptions;

using TaskId = std::uint64_t;
// Seconds as a double, shared by the display and its tasks.
using ProgressClock = std::shared_ptr<const std::function<double()>>;

// Most samples a task keeps.
inline constexpr std::size_t MAX_SAMPLES = 1000;

struct TaskSample {
  double time = 0.0;
  double advance = 0.0;
};

struct Task {
  TaskId id = 0;
  std::string description;
  std::optional<double> total;
  double completed = 0.0;
  bool visible = true;
  std::optional<double> start_time;
  std::optional<double> stop_time;
  // Elapsed seconds when the task reached its total.
  std::optional<double> finished_time;
  std::optional<double> finished_speed;
  std::deque<TaskSample> samples;
  std::map<std::string, FormatValue, std::less<>> fields;
  ProgressClock clock;

  bool started() const { return start_time.has_value(); }
  bool finished() const { return finished_time.has_value(); }
  // A reading of the task's clock (0 without one).
  double now() const;

  // Steps per second over the samples: absent when not started, without
  // samples, or when the samples span no time.
  std::optional<double> speed() const;
  // Absent when not started; stop - start, else now - start.
  std::optional<double> elapsed() const;
  // completed / total * 100 clamped to 0..100; 0 without a total or with 0.
  double percentage() const;
  // total - completed, or absent without a total.
  std::optional<double> remaining() const;
  // 0 when finished; ceil(remaining / speed) with a total and a speed other
  // than 0; absent otherwise.
  std::optional<double> time_remaining() const;
  // The value of a template field "task.<attribute>" or "task.fields[key]";
  // absent for any other name.
  std::optional<FormatValue> format_field(std::string_view name) const;

  // "  0%", " 42%", "100%" with a "progress.percentage" span; empty without a
  // total.
  Text percentage_cell() const;
  // "3/8 bytes", "4.2/10.0 MB", "1.0/? MiB" (binary: units of 1024).
  std::string download_text(bool binary) const;
};

// Optional changes to a task, filled by transfer records elsewhere.
struct TaskUpdate {
  std::optional<double> total;
  std::optional<double> completed;
  std::optional<double> advance;
  std::vector<std::pair<std::string, FormatValue>> fields;
  std::optional<std::string> description;
  std::optional<bool> visible;
  bool refresh = false;
};

struct BarColumn {
  std::optional<std::size_t> bar_width = 40;
  StyleType style = StyleType("bar.back");
  StyleType complete_style = StyleType("bar.complete");
  StyleType finished_style = StyleType("bar.finished");
  StyleType pulse_style = StyleType("bar.pulse");

  static BarColumn create() { return BarColumn(); }
  // The bar for the task: total and completed raised to at least 0, pulsing
  // until started, animated by the task's clock.
  ProgressBar render(const Task& task) const;
};

struct TextColumn {
  // A template of the format mini-language, fields from Task::format_field.
  std::string template_text;
  StyleType style;
  // Parse the expanded text as console markup.
  bool markup = true;
  // Default leaves the text's justification unset.
  Justify justify = Justify::Left;
};

// A column object supplied by a caller.
class CustomColumn {
 public:
  virtual ~CustomColumn() = default;
  virtual Cell render(const Task& task) const = 0;
  virtual ColumnOptions table_column() const = 0;
  // Seconds a rendered cell is reused while the task has completed nothing;
  // none: never reused.
  virtual std::optional<double> max_refresh() const = 0;
};

class ProgressColumn {
 public:
  enum class Kind {
    Description,
    Label,
    Template,
    Renderable,
    Bar,
    CustomBar,
    Percentage,
    TaskProgress,
    MofNComplete,
    Download,
    DownloadBinary,
    TimeElapsed,
    TimeRemaining,
    TransferSpeed,
    FileSize,
    TotalFileSize,
    Spinner,
    WithOptions,
    Custom,
  };

  // Kinds without fields (Description, Bar, Percentage, MofNComplete,
  // Download, DownloadBinary, TimeElapsed, TransferSpeed, FileSize,
  // TotalFileSize); others get their defaults.
  explicit ProgressColumn(Kind kind);
  ProgressColumn(ProgressColumn&&) noexcept;
  ProgressColumn& operator=(ProgressColumn&&) noexcept;
  ProgressColumn(const ProgressColumn&) = delete;
  ProgressColumn& operator=(const ProgressColumn&) = delete;
  ~ProgressColumn();

  static ProgressColumn label(std::string text, Style style);
  static ProgressColumn template_column(TextColumn column);
  static ProgressColumn renderable(std::shared_ptr<const Renderable> renderable);
  static ProgressColumn custom_bar(BarColumn bar);
  static ProgressColumn task_progress(bool show_speed);
  // Not compact, not showing elapsed time when finished, empty cache.
  static ProgressColumn time_remaining();
  static ProgressColumn time_remaining_with(bool compact, bool elapsed_when_finished);
  // A "dots" spinner, style "progress.spinner", finished text " ".
  static ProgressColumn spinner();
  static ProgressColumn spinner_with(std::string finished_text, StyleType style,
                                     vorn::Spinner spinner);
  static ProgressColumn with_options(ColumnOptions options, ProgressColumn inner);
  static ProgressColumn custom(std::shared_ptr<const CustomColumn> column);

  Kind kind() const { return kind_; }
  // The cell for the task.
  Cell table_cell(const Task& task) const;
  // The table-column options of this column.
  ColumnOptions table_column() const;

  // Fields of the kinds that have them.
  std::string text;                           // Label
  Style label_style;                          // Label
  TextColumn text_column;                     // Template
  std::shared_ptr<const Renderable> shared;   // Renderable
  BarColumn bar;                              // CustomBar
  bool show_speed = false;                    // TaskProgress
  bool compact = false;                       // TimeRemaining
  bool elapsed_when_finished = false;         // TimeRemaining
  std::string finished_text;                  // Spinner
  StyleType spinner_style;                    // Spinner
  ColumnOptions options;                      // WithOptions
  std::unique_ptr<ProgressColumn> inner;      // WithOptions
  std::shared_ptr<const CustomColumn> object;  // Custom

  // The spinner of a Spinner column; its timing changes as it renders.
  mutable vorn::Spinner spinner_state;

 private:
  Text time_remaining_text(const Task& task) const;

  Kind kind_;
  mutable std::unordered_map<TaskId, std::pair<double, Text>> text_cache_;
  mutable std::unordered_map<TaskId, std::pair<double, Cell>> cell_cache_;
};

class Progress final : public Renderable {
 public:
  // No tasks, the default columns, the default clock, period 30 s.
  Progress();
  static Progress create() { return Progress(); }

  // Description, Bar, Percentage and time_remaining().
  static std::vector<ProgressColumn> default_columns();

  const std::vector<ProgressColumn>& columns() const& { return columns_; }
  // The display with its columns replaced.
  Progress columns(std::vector<ProgressColumn> columns) &&;
  const ProgressClock& clock() const& { return clock_; }
  // The display with this clock, which every existing task now reads too.
  Progress clock(std::function<double()> clock) &&;

  // Adds a task and returns its id (0, 1, 2, ... in order).
  TaskId push_task(std::string description, std::optional<double> total, double completed);
  // Sets the start time of a task not yet started; unknown ids are ignored.
  void start_task(TaskId id);
  // Adds `amount`, records a sample and finishes the task when it reaches its
  // total; unknown ids are ignored.
  void advance(TaskId id, double amount);

  // The task with that id, or nullptr.
  const Task* task(TaskId id) const;
  Task* task(TaskId id);

  // The tasks as a grid table: one column per display column, one row per
  // visible task.
  Table make_tasks_table() const;
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;

  std::vector<Task> tasks;
  TaskId next_task_id = 0;
  double speed_estimate_period = 30.0;
  bool expand = false;

 private:
  std::vector<ProgressColumn> columns_;
  ProgressClock clock_;
};

namespace progress {

using vorn::BarColumn;
using vorn::CustomColumn;
using vorn::Progress;
using vorn::ProgressColumn;
using vorn::Task;
using vorn::TaskId;
using vorn::TaskUpdate;
using vorn::TextColumn;

// An integer value for a whole double below 2^53 in magnitude; otherwise a
// float value.
FormatValue whole_number(double value);
// "5.2 it/s", "12.3×10³ it/s"; absent: empty. Styled "progress.percentage".
Text render_speed(std::optional<double> speed);
// Fixed notation with 0 or 1 decimals and "," between groups of three digits.
std::string grouped(double value, bool one_decimal);

}  // namespace progress

}  // namespace vorn
