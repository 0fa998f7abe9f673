/*
 * Checks the progress display from task bookkeeping up to the rendered table. Fixture supplies a
 * clock set by hand, so speeds, elapsed times and cache expiry come out as exact numbers. The
 * first tests mostly drive tasks through push_task, start_task and advance; the column tests turn
 * a Task into a cell with table_cell and compare its text; the last one builds and renders the
 * whole table. Where a test needs particular samples or times, it writes them into the Task
 * directly.
 */
#include "vorn/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "vorn/console.h"

#include "test_support.h"

namespace vorn {
namespace progress_test {

using progress::grouped;
using progress::render_speed;
using progress::whole_number;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

Console make_console(std::size_t width = 60) { return testing::detached_console(width); }

// A display driven by a hand-set clock.
struct Fixture {
  // The clock lambda holds its own shared_ptr to the time, so it stays valid wherever the display
  // is moved, and a later write through now is what the display reads next.
  Fixture() : now(std::make_shared<double>(0.0)) {
    std::shared_ptr<double> t = now;
    display = Progress::create().clock([t] { return *t; });
  }
  void at(double t) { *now = t; }
  // Dereferences the lookup unchecked, so the id has to come from push_task on this display.
  Task& task(TaskId id) { return *display.task(id); }
  std::shared_ptr<double> now;
  Progress display;
};

// text() gives null for a cell that holds some other renderable, such as a bar; the placeholder
// lets such cells be compared as strings too.
std::string cell_plain(const Cell& c) {
  const Text* t = c.text();
  return t != nullptr ? t->plain() : "<renderable>";
}

// Goes through table_cell, which also applies a column's refresh cache, so two calls do not
// necessarily mean two renderings.
std::string cell_of(const ProgressColumn& column, const Task& task) {
  return cell_plain(column.table_cell(task));
}

TEST(Progress, NewDisplay) {
  Progress p;
  EXPECT_EQ(p.columns().size(), 4u);
  EXPECT_EQ(p.columns()[0].kind(), ProgressColumn::Kind::Description);
  EXPECT_EQ(p.columns()[1].kind(), ProgressColumn::Kind::Bar);
  EXPECT_EQ(p.columns()[2].kind(), ProgressColumn::Kind::Percentage);
  EXPECT_EQ(p.columns()[3].kind(), ProgressColumn::Kind::TimeRemaining);
  EXPECT_TRUE(p.tasks.empty());
  EXPECT_EQ(p.speed_estimate_period, 30.0);
  // Ids count up from 0 in the order of pushing, and a task without a total is accepted.
  EXPECT_EQ(p.push_task("a", 10.0, 0.0), 0u);
  EXPECT_EQ(p.push_task("b", std::nullopt, 0.0), 1u);
  EXPECT_TRUE(p.tasks[0].visible);
}

TEST(Progress, StartAdvanceSpeedAndFinish) {
  Fixture f;
  const TaskId id = f.display.push_task("job", 100.0, 0.0);
  f.at(1.0);
  f.display.start_task(id);
  f.at(2.0);
  // Starting a running task again must keep the first start time, or its elapsed time would jump
  // back.
  f.display.start_task(id);
  EXPECT_EQ(f.task(id).start_time, 1.0);

  f.display.advance(id, 10);
  // One sample spans no time, so there is no speed yet.
  EXPECT_EQ(f.task(id).samples.size(), 1u);
  EXPECT_FALSE(f.task(id).speed());
  f.display.advance(id, 0);  // same reading: span 0
  EXPECT_FALSE(f.task(id).speed());
  f.at(4.0);
  f.display.advance(id, 20);
  // The first sample marks where the span begins, so its 10 steps are left out of the sum.
  EXPECT_EQ(f.task(id).speed(), 10.0);  // (0 + 20) / 2
  f.at(5.0);
  f.display.advance(id, 60);
  EXPECT_EQ(f.task(id).completed, 90.0);
  EXPECT_FALSE(f.task(id).finished());
  f.at(6.0);
  f.display.advance(id, 10);
  ASSERT_TRUE(f.task(id).finished());
  // Elapsed time from the start at 1 to the finishing advance at 6.
  EXPECT_EQ(f.task(id).finished_time, 5.0);
  // The finishing advance counts as well: 0 + 20 + 60 + 10 steps between the samples at 2 and 6.
  EXPECT_EQ(f.task(id).finished_speed, 90.0 / 4.0);
  f.at(9.0);
  // Advancing past the total must leave the recorded finish time and speed as they were.
  f.display.advance(id, 50);
  EXPECT_EQ(f.task(id).finished_time, 5.0);
  EXPECT_EQ(f.task(id).finished_speed, 90.0 / 4.0);
  EXPECT_EQ(f.task(id).time_remaining(), 0.0);

  // Unknown ids are ignored.
  f.display.advance(99, 1);
  f.display.start_task(99);
}

TEST(Progress, SamplesAreTrimmedByAgeAndCount) {
  Fixture f;
  const TaskId id = f.display.push_task("job", std::nullopt, 0.0);
  f.display.start_task(id);
  // The clock stands still here, so no sample ages and the count limit alone does the trimming.
  for (int i = 0; i < 1001; ++i) f.display.advance(id, 1);
  EXPECT_EQ(f.task(id).samples.size(), MAX_SAMPLES);
  f.at(10.0);
  f.display.advance(id, 1);
  f.at(45.0);
  f.display.advance(id, 1);
  // Only the samples within 30 s of 45 remain: none from time 0, the one at 10
  // is too old as well.
  EXPECT_EQ(f.task(id).samples.size(), 1u);
}

TEST(Progress, NewClockReachesExistingTasks) {
  Fixture f;
  const TaskId id = f.display.push_task("job", 10.0, 0.0);
  f.display.start_task(id);
  // Building on the moved display keeps its tasks. The task started at 0 under the old clock, so
  // 100 elapsed shows that it now reads the new one.
  f.display = std::move(f.display).clock([] { return 100.0; });
  EXPECT_EQ(f.task(id).elapsed(), 100.0);
}

TEST(Progress, DerivedValues) {
  Task t;
  struct Case {
    std::optional<double> total;
    double completed;
    double percentage;
  };
  // The percentage is clamped to 0 to 100. A total of 0 or none gives 0 instead of a division, and
  // 50 of 200 gives 25.
  const Case cases[] = {{0.0, 5, 0},     {100.0, 150, 100}, {100.0, -5, 0},
                        {std::nullopt, 5, 0}, {200.0, 50, 25}};
  for (const Case& k : cases) {
    t.total = k.total;
    t.completed = k.completed;
    EXPECT_EQ(t.percentage(), k.percentage);
  }
  // 20 of 100 at 8 per second: ceil(80 / 8) = 10.
  Task r;
  r.start_time = 0.0;
  r.total = 100.0;
  r.completed = 20.0;
  r.samples = {{0.0, 0.0}, {1.0, 8.0}};
  EXPECT_EQ(r.time_remaining(), 10.0);
  // Without a total there is nothing to count down to, so both values are absent rather than 0.
  r.total.reset();
  EXPECT_FALSE(r.time_remaining());
  EXPECT_FALSE(r.remaining());
}

TEST(Progress, NonFiniteValuesNeverFinishATask) {
  Fixture f;
  // NaN enters once as a total and once as an advance; neither may be taken for a reached total.
  const TaskId a = f.display.push_task("a", NaN, 0.0);
  const TaskId b = f.display.push_task("b", 10.0, 0.0);
  f.display.start_task(a);
  f.display.start_task(b);
  f.display.advance(a, 5);
  f.display.advance(b, NaN);
  EXPECT_FALSE(f.task(a).finished());
  EXPECT_FALSE(f.task(b).finished());
  // Every cell still renders.
  const Console c = make_console();
  for (TaskId id : {a, b}) {
    Task& t = f.task(id);
    // Infinitely many steps within one second give an infinite speed, which the number formatting
    // below has to cope with.
    t.samples = {{0.0, 0.0}, {1.0, INF}};
    for (ProgressColumn::Kind kind :
         {ProgressColumn::Kind::MofNComplete, ProgressColumn::Kind::Download,
          ProgressColumn::Kind::TransferSpeed, ProgressColumn::Kind::FileSize,
          ProgressColumn::Kind::TotalFileSize, ProgressColumn::Kind::TimeElapsed}) {
      EXPECT_FALSE(cell_of(ProgressColumn(kind), t).empty());
    }
    EXPECT_NO_FATAL_FAILURE(f.display.vorn_render(c, c.options()));
  }
  // Just the number is compared; what follows an infinite value is left open.
  EXPECT_EQ(render_speed(INF).plain().substr(0, 3), "inf");
  EXPECT_EQ(render_speed(NaN).plain(), "nan it/s");
}

TEST(Progress, FormatFields) {
  Fixture f;
  // Left unstarted on purpose: task.started must be false and task.elapsed must have no value.
  const TaskId id = f.display.push_task("Copy", std::nullopt, 3.0);
  Task& t = f.task(id);
  t.fields.emplace("size", FormatValue::from_int(7));
  struct Case {
    const char* name;
    std::optional<FormatValue> want;
  };
  // Two kinds of absence are kept apart: none() is a known field without a value, nullopt an
  // unknown name. Names need the task. prefix, and keys in brackets match by case. A whole double
  // such as 3.0 comes out as an integer.
  const Case cases[] = {
      {"task.completed", FormatValue::from_int(3)},
      {"task.total", FormatValue::none()},
      {"task.id", FormatValue::from_int(0)},
      {"task.description", FormatValue::from_str("Copy")},
      {"task.started", FormatValue::from_bool(false)},
      {"task.percentage", FormatValue::from_float(0.0)},
      {"task.elapsed", FormatValue::none()},
      {"task.fields[size]", FormatValue::from_int(7)},
      {"task.fields[Size]", std::nullopt},
      {"task.fields[]", std::nullopt},
      {"task.name", std::nullopt},
      {"completed", std::nullopt},
  };
  for (const Case& k : cases) EXPECT_EQ(t.format_field(k.name), k.want) << k.name;
  t.completed = 2.5;
  EXPECT_EQ(t.format_field("task.completed"), FormatValue::from_float(2.5));
  // From 2^53 on, a double can no longer represent each integer, so this value stays a float.
  EXPECT_EQ(whole_number(9007199254740992.0), FormatValue::from_float(9007199254740992.0));
  EXPECT_EQ(whole_number(-12.0), FormatValue::from_int(-12));
  // The kinds are compared because NaN is not equal to itself.
  EXPECT_EQ(whole_number(INF).kind(), FormatValue::Kind::Float);
  EXPECT_EQ(whole_number(NaN).kind(), FormatValue::Kind::Float);
}

TEST(ProgressColumns, TextCells) {
  Task t;
  t.total = 8;
  t.completed = 3;
  const ProgressColumn mofn(ProgressColumn::Kind::MofNComplete);
  const ProgressColumn download(ProgressColumn::Kind::Download);
  const ProgressColumn binary(ProgressColumn::Kind::DownloadBinary);
  const ProgressColumn percentage(ProgressColumn::Kind::Percentage);
  struct Case {
    std::optional<double> total;
    double completed;
    const ProgressColumn* column;
    const char* want;
  };
  // The completed count is padded to the digits of the total, so 7 of 128 gets two spaces.
  // Downloads take one unit for both numbers from the total, or from the completed amount if there
  // is no total. 999999 stays in kB although 999.999 rounds to 1,000.0, because the unit is picked
  // before rounding. Percentages are padded to three digits.
  const Case cases[] = {
      {8, 3, &mofn, "3/8"},
      {128, 7, &mofn, "  7/128"},
      {std::nullopt, 7, &mofn, "7/?"},
      {10000000, 4200000, &download, "4.2/10.0 MB"},
      {8, 3, &download, "3/8 bytes"},
      {999999, 999999, &download, "1,000.0/1,000.0 kB"},
      {std::nullopt, 1048576, &binary, "1.0/? MiB"},
      {std::nullopt, 5, &percentage, ""},
      {0, 0, &percentage, "  0%"},
      {100, 42, &percentage, " 42%"},
      {200, 85, &percentage, " 42%"},  // 42.5 rounds to even
      {100, 100, &percentage, "100%"},
  };
  for (const Case& k : cases) {
    t.total = k.total;
    t.completed = k.completed;
    EXPECT_EQ(cell_of(*k.column, t), k.want) << k.want;
  }
  t.total = 100;
  t.completed = 42;
  const Text p = t.percentage_cell();
  ASSERT_EQ(p.spans().size(), 1u);
  // The style sits on a span over all four characters of " 42%", whereas the count column below
  // styles the text as a whole.
  EXPECT_EQ(p.spans()[0], (Span{0, 4, StyleType("progress.percentage")}));
  EXPECT_EQ(mofn.table_cell(t).text()->style(), StyleType("progress.download"));
}

TEST(ProgressColumns, SpeedAndGrouping) {
  struct Case {
    std::optional<double> speed;
    const char* want;
  };
  // 5.25 is exact in binary, so the tie rounds to the even digit, 5.2. Scaling begins at 1000 and
  // goes no further than 10¹², hence 2000.0 for 2e15; negative speeds are not scaled.
  const Case cases[] = {{std::nullopt, ""},
                        {5.25, "5.2 it/s"},
                        {999.9, "999.9 it/s"},
                        {1000, "1.0×10³ it/s"},
                        {12345.6, "12.3×10³ it/s"},
                        {-5000, "-5000.0 it/s"},
                        {2e15, "2000.0×10¹² it/s"}};
  for (const Case& k : cases) {
    const Text t = render_speed(k.speed);
    EXPECT_EQ(t.plain(), k.want);
    EXPECT_EQ(t.style(), StyleType("progress.percentage"));
  }
  EXPECT_EQ(grouped(1234567.25, true), "1,234,567.2");
  EXPECT_EQ(grouped(-1234, false), "-1,234");
  EXPECT_EQ(grouped(999, false), "999");
  // The double nearest to 0.05 lies slightly above it, so this is no tie and rounds up.
  EXPECT_EQ(grouped(0.05, true), "0.1");
}

TEST(ProgressColumns, Times) {
  const ProgressColumn elapsed(ProgressColumn::Kind::TimeElapsed);
  Task t;
  EXPECT_EQ(cell_of(elapsed, t), "-:--:--");
  t.start_time = 0.0;
  struct Case {
    double stop;
    const char* want;
  };
  // The start is 0, so the stop time is the elapsed time and no clock is needed. 3725 s is 1 h, 2
  // min and 5 s; days are split off with a singular or plural word, and a negative span shows as
  // zero.
  const Case cases[] = {{3725, "1:02:05"},
                        {86400 + 3661, "1 day, 1:01:01"},
                        {2 * 86400, "2 days, 0:00:00"},
                        {-5, "0:00:00"}};
  for (const Case& k : cases) {
    t.stop_time = k.stop;
    EXPECT_EQ(cell_of(elapsed, t), k.want);
  }

  Task r;
  r.total = 10000;
  r.start_time = 0.0;
  r.samples = {{0.0, 0.0}, {1.0, 1.0}};  // one step per second
  // At one step per second, the steps left are also the seconds left.
  auto remaining = [&](double left, bool compact) {
    r.completed = r.total.value() - left;
    return cell_of(ProgressColumn::time_remaining_with(compact, false), r);
  };
  EXPECT_EQ(remaining(125, true), "02:05");
  EXPECT_EQ(remaining(3725, true), "1:02:05");
  EXPECT_EQ(remaining(125, false), "0:02:05");
  // The division rounds down: -3 s is 57 s with -1 min carried, which is 59 min with -1 h carried.
  EXPECT_EQ(remaining(-3, false), "-1:59:57");

  Task unknown;
  unknown.total = 10;
  // With a total but no speed the time is unknown and shown as dashes, shorter in the compact
  // form. Without a total the cell is blank.
  EXPECT_EQ(cell_of(ProgressColumn::time_remaining(), unknown), "-:--:--");
  EXPECT_EQ(cell_of(ProgressColumn::time_remaining_with(true, false), unknown), "--:--");
  unknown.total.reset();
  EXPECT_EQ(cell_of(ProgressColumn::time_remaining(), unknown), "");

  Task done;
  done.total = 10;
  done.completed = 10;
  done.start_time = 0.0;
  // Once finished, the cell shows zero, or the 75 s the task took if the column was made to show
  // elapsed time; the style changes with it.
  done.finished_time = 75.0;
  EXPECT_EQ(cell_of(ProgressColumn::time_remaining(), done), "0:00:00");
  const Cell with_elapsed = ProgressColumn::time_remaining_with(false, true).table_cell(done);
  EXPECT_EQ(with_elapsed.text()->plain(), "0:01:15");
  EXPECT_EQ(with_elapsed.text()->style(), StyleType("progress.elapsed"));
}

TEST(ProgressColumns, TimeRemainingCache) {
  Fixture f;
  const TaskId id = f.display.push_task("job", 100.0, 0.0);
  const ProgressColumn column = ProgressColumn::time_remaining();
  Task& t = f.task(id);
  t.start_time = 0.0;
  // This call fills the cache at time 0, which the next check relies on.
  EXPECT_EQ(cell_of(column, t), "-:--:--");
  // A speed appears, but the cell is reused for 0.5 s while nothing is done.
  t.samples = {{0.0, 0.0}, {0.1, 1.0}};
  f.at(0.4);
  EXPECT_EQ(cell_of(column, t), "-:--:--");
  f.at(0.6);
  // One step in 0.1 s is 10 per second, so 100 steps take 10 s.
  EXPECT_EQ(cell_of(column, t), "0:00:10");
  // After an advance it is recomputed every time.
  f.display.advance(id, 50);
  const std::string first = cell_of(column, t);
  // The clock has not moved since the last cell, so a changed text proves a new computation: 50
  // steps left at 5 per second take 10 s.
  f.task(id).samples = {{0.0, 0.0}, {1.0, 5.0}};
  EXPECT_NE(cell_of(column, t), first);
}

// Writes a running count into its cell, so the text itself tells whether table_cell rendered again
// or reused the old cell.
class CountingColumn final : public CustomColumn {
 public:
  Cell render(const Task&) const override {
    ++calls;
    return Cell(Text("custom " + std::to_string(calls)));
  }
  ColumnOptions table_column() const override {
    ColumnOptions o;
    o.width = 12;
    return o;
  }
  std::optional<double> max_refresh() const override { return refresh; }
  // Mutable because render is const.
  mutable int calls = 0;
  std::optional<double> refresh = 1.0;
};

TEST(ProgressColumns, CustomColumnCache) {
  Fixture f;
  const TaskId id = f.display.push_task("job", 100.0, 0.0);
  // The test shares this object with the column, which is how changing refresh later takes effect.
  auto object = std::make_shared<CountingColumn>();
  const ProgressColumn column = ProgressColumn::custom(object);
  EXPECT_EQ(column.table_column().width, std::optional<std::size_t>(12));
  EXPECT_EQ(cell_of(column, f.task(id)), "custom 1");
  f.at(0.9);
  EXPECT_EQ(cell_of(column, f.task(id)), "custom 1");
  // At exactly the refresh interval the cell is already too old; at 0.9 it was still reused.
  f.at(1.0);
  EXPECT_EQ(cell_of(column, f.task(id)), "custom 2");
  // With no interval nothing is cached, even though the clock stands still.
  object->refresh.reset();
  EXPECT_EQ(cell_of(column, f.task(id)), "custom 3");
}

TEST(ProgressColumns, OtherKinds) {
  Task t;
  t.description = "[bold]Copy";
  t.total = std::nullopt;
  t.start_time = 0.0;
  t.fields.emplace("who", FormatValue::from_str("[red]me"));

  const Cell description = ProgressColumn(ProgressColumn::Kind::Description).table_cell(t);
  EXPECT_EQ(description.text()->plain(), "Copy");
  EXPECT_EQ(description.text()->justify(), std::optional<Justify>(Justify::Left));
  // One span comes from the column's own style, the other from the bold tag.
  ASSERT_EQ(description.text()->spans().size(), 2u);
  EXPECT_EQ(description.text()->spans()[0].style, StyleType("progress.description"));
  // A closing tag with nothing open is not valid markup, so the text is shown literally.
  t.description = "[/bold]oops";
  EXPECT_EQ(cell_of(ProgressColumn(ProgressColumn::Kind::Description), t), "[/bold]oops");

  TextColumn tc;
  // Fields are filled in before markup is parsed, so the red tag inside the value takes effect and
  // vanishes from the plain text. An unknown field keeps its braces.
  tc.template_text = "{task.fields[who]} {task.completed:>3} {task.nosuch}";
  tc.style = StyleType("cyan");
  tc.justify = Justify::Right;
  const Cell templ = ProgressColumn::template_column(tc).table_cell(t);
  EXPECT_EQ(templ.text()->plain(), "me   0 {task.nosuch}");
  EXPECT_EQ(templ.text()->style(), StyleType("cyan"));
  EXPECT_EQ(templ.text()->justify(), std::optional<Justify>(Justify::Right));
  tc.markup = false;
  EXPECT_EQ(cell_of(ProgressColumn::template_column(tc), t), "[red]me   0 {task.nosuch}");

  const Cell label = ProgressColumn::label("Files", Style::parse("bold").value()).table_cell(t);
  EXPECT_EQ(label.text()->plain(), "Files");

  // The flag asks for the speed when there is no total: blank until samples give one, while false
  // stays blank.
  EXPECT_EQ(cell_of(ProgressColumn::task_progress(true), t), "");
  t.samples = {{0.0, 0.0}, {1.0, 5.25}};
  EXPECT_EQ(cell_of(ProgressColumn::task_progress(true), t), "5.2 it/s");
  EXPECT_EQ(cell_of(ProgressColumn::task_progress(false), t), "");
  t.samples.clear();
  EXPECT_EQ(cell_of(ProgressColumn(ProgressColumn::Kind::TransferSpeed), t), "?");
  // The recorded finish speed is used although there are no samples left.
  t.finished_speed = 1500.0;
  EXPECT_EQ(cell_of(ProgressColumn(ProgressColumn::Kind::TransferSpeed), t), "1.5 kB/s");
  // Units are decimal: 2048 bytes is 2.048 kB.
  t.completed = 2048;
  EXPECT_EQ(cell_of(ProgressColumn(ProgressColumn::Kind::FileSize), t), "2.0 kB");
  EXPECT_EQ(cell_of(ProgressColumn(ProgressColumn::Kind::TotalFileSize), t), "");

  ColumnOptions wide;
  wide.width = 30;
  // Wrapping replaces the layout options and leaves the cell's content to the inner column.
  const ProgressColumn with =
      ProgressColumn::with_options(wide, ProgressColumn(ProgressColumn::Kind::FileSize));
  EXPECT_EQ(cell_of(with, t), "2.0 kB");
  EXPECT_EQ(with.table_column().width, std::optional<std::size_t>(30));
  EXPECT_FALSE(ProgressColumn(ProgressColumn::Kind::FileSize).table_column().no_wrap);
  EXPECT_TRUE(ProgressColumn(ProgressColumn::Kind::Percentage).table_column().no_wrap);

  EXPECT_EQ(cell_of(ProgressColumn(ProgressColumn::Kind::Bar), t), "<renderable>");
}

TEST(ProgressColumns, SpinnerColumn) {
  Fixture f;
  const TaskId id = f.display.push_task("job", 10.0, 0.0);
  const ProgressColumn column = ProgressColumn::spinner();
  const Cell first = column.table_cell(f.task(id));
  EXPECT_EQ(first.text()->plain(), "⠋");
  EXPECT_EQ(first.text()->style(), StyleType("progress.spinner"));
  // One frame lasts 0.08 s.
  f.at(0.08);
  EXPECT_EQ(cell_of(column, f.task(id)), "⠙");
  f.display.start_task(id);
  f.display.advance(id, 10);
  // A finished task shows one space in place of the spinner.
  EXPECT_EQ(cell_of(column, f.task(id)), " ");
}

TEST(ProgressColumns, BarFromTask) {
  Task t;
  // Negative values are raised to 0 before they reach the bar, and a task that has not started
  // pulses.
  t.total = -5;
  t.completed = -1;
  ProgressBar bar = BarColumn().render(t);
  EXPECT_EQ(bar.total, 0.0);
  EXPECT_EQ(bar.completed, 0.0);
  EXPECT_EQ(bar.width, std::optional<std::size_t>(40));
  EXPECT_TRUE(bar.pulse);
  BarColumn narrow;
  // A width of 0 is raised to 1.
  narrow.bar_width = 0;
  t.start_time = 0.0;
  t.total.reset();
  t.completed = 7;
  bar = narrow.render(t);
  EXPECT_EQ(bar.width, std::optional<std::size_t>(1));
  EXPECT_FALSE(bar.total);
  // Without a total the 7 completed steps are not passed on. The pulse flag is off because the
  // task has started; the empty total is what marks the bar as indeterminate.
  EXPECT_EQ(bar.completed, 0.0);
  EXPECT_FALSE(bar.pulse);
}

TEST(ProgressTable, RowsForVisibleTasks) {
  Fixture f;
  const TaskId id = f.display.push_task("Downloading", 100.0, 50.0);
  f.display.start_task(id);
  const TaskId hidden = f.display.push_task("hidden", 10.0, 0.0);
  // A hidden task stays in the display but gets no row.
  f.task(hidden).visible = false;
  Table table = f.display.make_tasks_table();
  EXPECT_EQ(table.columns.size(), 4u);
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.padding, (PaddingSizes{0, 1, 0, 1}));
  EXPECT_FALSE(table.show_edge);
  const std::vector<Cell>& cells = table.rows[0].cells;
  EXPECT_EQ(cells[0].text()->spans()[0].style, StyleType("progress.description"));
  EXPECT_NE(cells[1].renderable(), nullptr);
  EXPECT_EQ(cells[2].text()->plain(), " 50%");
  // Started but not advanced, so there is no speed to estimate from.
  EXPECT_EQ(cells[3].text()->plain(), "-:--:--");

  const Console c = make_console();
  const std::string out = Console::segments_to_plain(f.display.vorn_render(c, c.options()));
  EXPECT_NE(out.find("Downloading"), std::string::npos);
  EXPECT_NE(out.find(" 50%"), std::string::npos);
  EXPECT_EQ(out.find("hidden"), std::string::npos);

  // Without tasks the columns are still set up.
  Progress empty;
  const Table none = empty.make_tasks_table();
  EXPECT_EQ(none.columns.size(), 4u);
  EXPECT_TRUE(none.rows.empty());
}

}  // namespace progress_test
}  // namespace vorn
