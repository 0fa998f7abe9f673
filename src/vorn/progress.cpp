/*
 * Keeps counts and timings of tasks and turns them into table cells at render time. Changes enter
 * through push_task, start_task and advance; advance also collects the samples from which speed,
 * and so the remaining time, is worked out. A render builds a new table: for each visible task,
 * every column's table_cell switches on the column's kind and reads the task through its const
 * methods. Display and tasks share one clock object, so start times and samples are on the same
 * scale. start_task has to come before the advance that reaches the total, because advance does
 * not finish a task without a start time.
 */
#include "vorn/progress.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/filesize.h"
#include "vorn/markup.h"
#include "vorn/numeric.h"

namespace vorn {

namespace {

std::int64_t trunc64(double x) { return saturating_cast<std::int64_t>(x); }

Text styled(std::string_view s, std::string_view style) {
  return Text::styled(s, StyleType(style));
}

// Markup without emoji replacement; the plain string when it does not parse.
Text markup_or_plain(std::string_view s) {
  VornResult<Text> parsed = markup::render(s);
  if (parsed.ok()) return std::move(parsed).value();
  return Text(s);
}

// Python's divmod for a positive divisor: quotient toward minus infinity, a
// remainder in [0, d).
std::pair<std::int64_t, std::int64_t> floor_divmod(std::int64_t n, std::int64_t d) {
  // C++ division truncates toward zero, so a negative n can leave a negative remainder, which is
  // moved up by one divisor. For n = -5 and d = 60, q = 0 and r = -5 become -1 and 55.
  std::int64_t q = n / d;
  std::int64_t r = n % d;
  if (r < 0) {
    r += d;
    --q;
  }
  return {q, r};
}

ProgressClock make_clock(std::function<double()> fn) {
  return std::make_shared<const std::function<double()>>(std::move(fn));
}

ColumnOptions no_wrap_options() {
  ColumnOptions o;
  o.no_wrap = true;
  return o;
}

}  // namespace

namespace progress {

FormatValue whole_number(double value) {
  // The bound is 2^53: below it the cast cannot overflow and loses nothing. NaN and infinity fail
  // the first comparison and stay floats.
  if (std::fabs(value) < 9007199254740992.0 && std::trunc(value) == value) {
    return FormatValue::from_int(static_cast<std::int64_t>(value));
  }
  return FormatValue::from_float(value);
}

Text render_speed(std::optional<double> speed) {
  if (!speed) return styled("", "progress.percentage");
  static constexpr const char* SUFFIXES[] = {"", "×10³", "×10⁶", "×10⁹", "×10¹²"};
  const std::int64_t n = trunc64(*speed);
  std::size_t unit = 0;
  double divisor = 1.0;
  double step = 1000.0;
  for (std::size_t i = 1; i <= 4; ++i) {
    // The highest power of 1000 not above n wins, up to 10¹². A speed of 12345.6 passes 1000 but
    // not 1000000 and gives "12.3×10³ it/s"; a negative speed passes none and is shown unscaled.
    if (static_cast<double>(n) >= step) {
      unit = i;
      divisor = step;
    }
    step *= 1000.0;
  }
  return styled(fmt::format("{:.1f}{} it/s", *speed / divisor, SUFFIXES[unit]),
                "progress.percentage");
}

std::string grouped(double value, bool one_decimal) {
  const std::string fixed = fmt::format("{:.{}f}", value, one_decimal ? 1 : 0);
  std::string_view rest = fixed;
  std::string out;
  out.reserve(fixed.size() + fixed.size() / 3 + 1);
  // The sign is taken off before grouping, or it would count as a digit and -123456 would come out
  // as "-,123,456".
  if (!rest.empty() && rest.front() == '-') {
    out.push_back('-');
    rest.remove_prefix(1);
  }
  const std::size_t dot = rest.find('.');
  const std::string_view integer = rest.substr(0, dot);
  for (std::size_t i = 0; i < integer.size(); ++i) {
    // A comma goes before a digit when the digits from there to the end are a multiple of three:
    // in 1234567 before i = 1 and i = 4, giving "1,234,567".
    if (i > 0 && (integer.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(integer[i]);
  }
  if (dot != std::string_view::npos) out.append(rest.substr(dot));
  return out;
}

}  // namespace progress

// ---- Task ----

double Task::now() const { return clock && *clock ? (*clock)() : 0.0; }

std::optional<double> Task::speed() const {
  if (!started() || samples.empty()) return std::nullopt;
  const double span = samples.back().time - samples.front().time;
  if (span == 0.0) return std::nullopt;
  double sum = 0.0;
  // The first sample only opens the time span; its advance happened before that span and is left
  // out. Samples of 5, 10 and 10 steps at 0, 1 and 2 seconds give 20 / 2 = 10 steps per second. A
  // single sample spans no time and has already returned above.
  for (std::size_t i = 1; i < samples.size(); ++i) sum += samples[i].advance;
  return sum / span;
}

std::optional<double> Task::elapsed() const {
  if (!start_time) return std::nullopt;
  // A stop time freezes the result; without one, each call reads the clock again and the value
  // grows.
  if (stop_time) return *stop_time - *start_time;
  return now() - *start_time;
}

double Task::percentage() const {
  if (!total || *total == 0.0) return 0.0;
  const double p = completed / *total * 100.0;
  if (std::isnan(p)) return p;
  return std::clamp(p, 0.0, 100.0);
}

std::optional<double> Task::remaining() const {
  if (!total) return std::nullopt;
  return *total - completed;
}

std::optional<double> Task::time_remaining() const {
  // This test comes first, so a finished task reports 0 even when no speed can be worked out.
  if (finished()) return 0.0;
  const std::optional<double> s = speed();
  if (!s || *s == 0.0 || !total) return std::nullopt;
  // remaining() has a value here because total was checked above. With 10 steps left at 4 per
  // second, 2.5 is rounded up to 3.
  return std::ceil(*remaining() / *s);
}

std::optional<FormatValue> Task::format_field(std::string_view name) const {
  constexpr std::string_view PREFIX = "task.";
  // substr shortens its count to what is there, so a name shorter than the prefix just compares
  // unequal.
  if (name.substr(0, PREFIX.size()) != PREFIX) return std::nullopt;
  const std::string_view rest = name.substr(PREFIX.size());
  constexpr std::string_view FIELDS = "fields[";
  if (rest.substr(0, FIELDS.size()) == FIELDS) {
    // The key needs at least one character: "task.fields[]" is turned down here, "task.fields[k]"
    // goes on to the lookup.
    if (rest.size() < FIELDS.size() + 2 || rest.back() != ']') return std::nullopt;
    const std::string_view key = rest.substr(FIELDS.size(), rest.size() - FIELDS.size() - 1);
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
  }
  // A known attribute that has no value yet yields a none value; nullopt is kept for names and
  // keys that are not recognised.
  auto opt_float = [](std::optional<double> v) {
    return v ? FormatValue::from_float(*v) : FormatValue::none();
  };
  if (rest == "id") return FormatValue::from_int(static_cast<std::int64_t>(id));
  if (rest == "description") return FormatValue::from_str(description);
  if (rest == "total") return total ? progress::whole_number(*total) : FormatValue::none();
  if (rest == "completed") return progress::whole_number(completed);
  if (rest == "visible") return FormatValue::from_bool(visible);
  if (rest == "started") return FormatValue::from_bool(started());
  if (rest == "finished") return FormatValue::from_bool(finished());
  if (rest == "percentage") return FormatValue::from_float(percentage());
  if (rest == "remaining") return opt_float(remaining());
  if (rest == "elapsed") return opt_float(elapsed());
  if (rest == "speed") return opt_float(speed());
  if (rest == "time_remaining") return opt_float(time_remaining());
  if (rest == "start_time") return opt_float(start_time);
  if (rest == "stop_time") return opt_float(stop_time);
  if (rest == "finished_time") return opt_float(finished_time);
  if (rest == "finished_speed") return opt_float(finished_speed);
  return std::nullopt;
}

Text Task::percentage_cell() const {
  if (!total) return Text();
  Text text(fmt::format("{:>3.0f}%", percentage()));
  // The text is plain ASCII, so its size in bytes is also its number of characters and the span
  // covers it whole.
  const std::size_t len = text.plain().size();
  text.stylize(StyleType("progress.percentage"), 0, len);
  return text;
}

std::string Task::download_text(bool binary) const {
  static constexpr const char* DECIMAL[] = {"bytes", "kB", "MB", "GB", "TB",
                                            "PB",    "EB", "ZB", "YB"};
  static constexpr const char* BINARY[] = {"bytes", "KiB", "MiB", "GiB", "TiB",
                                           "PiB",   "EiB", "ZiB", "YiB"};
  const std::int64_t c = trunc64(completed);
  // One unit serves both numbers and is chosen from the total, or from the completed count when
  // there is no total. For 4200000 of 10000000 in decimal units the divisor becomes 1000000 and
  // the result is "4.2/10.0 MB".
  const std::int64_t b = total ? trunc64(*total) : c;
  const unsigned __int128 step = binary ? 1024 : 1000;
  std::size_t index = 0;
  unsigned __int128 divisor = 1;
  if (b > 0) {
    const auto base = static_cast<unsigned __int128>(b);
    unsigned __int128 next = step;
    // `next` runs one step past the base and needs more than 64 bits: for a base of 2 * 10^18 it
    // ends at 10^21. The bound of 8 is the last index of the unit tables.
    while (index < 8 && base >= next) {
      ++index;
      divisor = next;
      next *= step;
    }
  }
  const double d = static_cast<double>(divisor);
  // Plain bytes are whole numbers and get no decimal; scaled values get one.
  const bool decimals = divisor != 1;
  const std::string done = progress::grouped(static_cast<double>(c) / d, decimals);
  const std::string all =
      total ? progress::grouped(static_cast<double>(trunc64(*total)) / d, decimals) : "?";
  return fmt::format("{}/{} {}", done, all, binary ? BINARY[index] : DECIMAL[index]);
}

// ---- Bar column ----

ProgressBar BarColumn::render(const Task& task) const {
  ProgressBar bar_value;
  if (task.total) {
    bar_value.total = std::max(*task.total, 0.0);
    bar_value.completed = std::max(task.completed, 0.0);
  } else {
    bar_value.total.reset();
    bar_value.completed = 0.0;
  }
  // A width of 0 becomes 1; without a width the bar keeps its own default.
  if (bar_width) bar_value.width = std::max<std::size_t>(*bar_width, 1);
  bar_value.pulse = !task.started();
  bar_value.animation_time = task.now();
  bar_value.style = style;
  bar_value.complete_style = complete_style;
  bar_value.finished_style = finished_style;
  bar_value.pulse_style = pulse_style;
  return bar_value;
}

// ---- Columns ----

ProgressColumn::ProgressColumn(Kind kind) : kind_(kind) {}
// A moved-from column keeps its kind but loses its pointers, which is one reason table_cell tests
// `inner`, `shared` and `object` before using them.
ProgressColumn::ProgressColumn(ProgressColumn&&) noexcept = default;
ProgressColumn& ProgressColumn::operator=(ProgressColumn&&) noexcept = default;
ProgressColumn::~ProgressColumn() = default;

ProgressColumn ProgressColumn::label(std::string text, Style style) {
  ProgressColumn c(Kind::Label);
  c.text = std::move(text);
  c.label_style = std::move(style);
  return c;
}

ProgressColumn ProgressColumn::template_column(TextColumn column) {
  ProgressColumn c(Kind::Template);
  c.text_column = std::move(column);
  return c;
}

ProgressColumn ProgressColumn::renderable(std::shared_ptr<const Renderable> renderable) {
  ProgressColumn c(Kind::Renderable);
  c.shared = std::move(renderable);
  return c;
}

ProgressColumn ProgressColumn::custom_bar(BarColumn bar) {
  ProgressColumn c(Kind::CustomBar);
  c.bar = std::move(bar);
  return c;
}

ProgressColumn ProgressColumn::task_progress(bool show_speed) {
  ProgressColumn c(Kind::TaskProgress);
  c.show_speed = show_speed;
  return c;
}

ProgressColumn ProgressColumn::time_remaining() { return time_remaining_with(false, false); }

ProgressColumn ProgressColumn::time_remaining_with(bool compact, bool elapsed_when_finished) {
  ProgressColumn c(Kind::TimeRemaining);
  c.compact = compact;
  c.elapsed_when_finished = elapsed_when_finished;
  return c;
}

ProgressColumn ProgressColumn::spinner() {
  // Spinner::create falls back to the table's first entry, "dots", so the
  // spinner always exists.
  return spinner_with(" ", StyleType("progress.spinner"), vorn::Spinner::create("dots"));
}

ProgressColumn ProgressColumn::spinner_with(std::string finished_text, StyleType style,
                                            vorn::Spinner spinner) {
  ProgressColumn c(Kind::Spinner);
  c.finished_text = std::move(finished_text);
  c.spinner_style = std::move(style);
  c.spinner_state = std::move(spinner);
  return c;
}

ProgressColumn ProgressColumn::with_options(ColumnOptions options, ProgressColumn inner) {
  ProgressColumn c(Kind::WithOptions);
  c.options = std::move(options);
  // The wrapped column lives on the heap, since a type cannot hold a member of its own type
  // directly.
  c.inner = std::make_unique<ProgressColumn>(std::move(inner));
  return c;
}

ProgressColumn ProgressColumn::custom(std::shared_ptr<const CustomColumn> column) {
  ProgressColumn c(Kind::Custom);
  c.object = std::move(column);
  return c;
}

ColumnOptions ProgressColumn::table_column() const {
  switch (kind_) {
    case Kind::Description:
    case Kind::Label:
    case Kind::Template:
    case Kind::Percentage:
    case Kind::TaskProgress:
      return no_wrap_options();
    case Kind::WithOptions:
      // The wrapper's options replace those of the inner column altogether; the inner table_column
      // is not consulted.
      return options;
    case Kind::Custom:
      return object ? object->table_column() : ColumnOptions();
    default:
      return ColumnOptions();
  }
}

Text ProgressColumn::time_remaining_text(const Task& task) const {
  std::optional<double> value;
  std::string_view style;
  // Just the finished case with the flag set shows elapsed time; otherwise a finished task shows
  // the 0 that time_remaining reports.
  if (elapsed_when_finished && task.finished()) {
    value = task.finished_time;
    style = "progress.elapsed";
  } else {
    value = task.time_remaining();
    style = "progress.remaining";
  }
  if (!task.total) return styled("", style);
  if (!value) return styled(compact ? "--:--" : "-:--:--", style);
  const std::int64_t s = trunc64(*value);
  // 4000 seconds split into 66 minutes and 40 seconds, then 1 hour and 6 minutes: "1:06:40". The
  // floor division keeps minutes and seconds within 0..59 for negative times too: -5 gives
  // "-1:59:55".
  const auto [minutes_all, seconds] = floor_divmod(s, 60);
  const auto [hours, minutes] = floor_divmod(minutes_all, 60);
  // The short form is used just while the hours are 0, so 125 seconds read "02:05" and 4000
  // seconds still show their hour.
  if (compact && hours == 0) return styled(fmt::format("{:02}:{:02}", minutes, seconds), style);
  return styled(fmt::format("{}:{:02}:{:02}", hours, minutes, seconds), style);
}

Cell ProgressColumn::table_cell(const Task& task) const {
  switch (kind_) {
    case Kind::Description: {
      // The style tag is put in front of the description and both are parsed together. If that
      // fails, the description is shown as it stands, without the tag.
      VornResult<Text> parsed = markup::render("[progress.description]" + task.description);
      Text text = parsed.ok() ? std::move(parsed).value() : Text(task.description);
      text.set_justify(Justify::Left);
      return Cell(std::move(text));
    }
    case Kind::Label: {
      Text t = Text::styled(text, StyleType(label_style));
      t.set_justify(Justify::Left);
      return Cell(std::move(t));
    }
    case Kind::Template: {
      // Fields are filled in before markup is parsed, so markup inside a field's value takes
      // effect when the column has markup on.
      const std::string expanded = pyformat::format(
          text_column.template_text,
          [&task](std::string_view name) { return task.format_field(name); });
      Text t = text_column.markup ? markup_or_plain(expanded) : Text(expanded);
      t.set_base_style(text_column.style);
      if (text_column.justify != Justify::Default) t.set_justify(text_column.justify);
      return Cell(std::move(t));
    }
    case Kind::Renderable:
      if (shared) return Cell(shared);
      // An empty cell, rather than none, keeps the row's cells in line with the columns.
      return Cell(Text());
    case Kind::Bar:
      return Cell(std::make_shared<ProgressBar>(BarColumn().render(task)));
    case Kind::CustomBar:
      return Cell(std::make_shared<ProgressBar>(bar.render(task)));
    case Kind::Percentage: {
      Text t = task.percentage_cell();
      t.set_justify(Justify::Left);
      return Cell(std::move(t));
    }
    case Kind::TaskProgress: {
      // Speed stands in for the percentage just when there is no total to take a percentage of. A
      // recorded finishing speed of 0 is passed over in favour of the current samples.
      if (show_speed && !task.total) {
        const bool use_finished = task.finished_speed && *task.finished_speed != 0.0;
        return Cell(progress::render_speed(use_finished ? task.finished_speed : task.speed()));
      }
      Text t = task.percentage_cell();
      t.set_justify(Justify::Left);
      return Cell(std::move(t));
    }
    case Kind::MofNComplete: {
      const std::string all = task.total ? fmt::format("{}", trunc64(*task.total)) : "?";
      // The count is padded to the width of the total, so the cell keeps its width as the count
      // grows: 3 of 100 gives "  3/100", and without a total "3/?".
      const std::string text_value =
          fmt::format("{:>{}}/{}", trunc64(task.completed), all.size(), all);
      return Cell(styled(text_value, "progress.download"));
    }
    case Kind::Download:
      return Cell(styled(task.download_text(false), "progress.download"));
    case Kind::DownloadBinary:
      return Cell(styled(task.download_text(true), "progress.download"));
    case Kind::TimeElapsed: {
      const std::optional<double> value = task.finished() ? task.finished_time : task.elapsed();
      if (!value) return Cell(styled("-:--:--", "progress.elapsed"));
      // Raised to at least 0, so the divisions below see no negative number. 90061 seconds are one
      // day and 3661 seconds, shown as "1 day, 1:01:01".
      const std::int64_t s = trunc64(std::max(*value, 0.0));
      const std::int64_t days = s / 86400;
      const std::int64_t r = s % 86400;
      std::string clock =
          fmt::format("{}:{:02}:{:02}", r / 3600, (r % 3600) / 60, r % 60);
      if (days == 1) {
        clock = "1 day, " + clock;
      } else if (days > 1) {
        clock = fmt::format("{} days, {}", days, clock);
      }
      return Cell(styled(clock, "progress.elapsed"));
    }
    case Kind::TimeRemaining: {
      const double now = task.now();
      constexpr double REFRESH = 0.5;
      // Reuse applies just while nothing is completed; after that each render works the text out
      // anew. A text made at 10.0 is still used at 10.4 and replaced at 10.5.
      if (task.completed == 0.0) {
        auto it = text_cache_.find(task.id);
        if (it != text_cache_.end() && it->second.first + REFRESH > now) {
          return Cell(it->second.second);
        }
      }
      Text t = time_remaining_text(task);
      // The cache is keyed by task id because one column serves all rows. It is mutable, so this
      // const method still changes the column.
      text_cache_.insert_or_assign(task.id, std::make_pair(now, t));
      return Cell(std::move(t));
    }
    case Kind::TransferSpeed: {
      const bool use_finished = task.finished_speed && *task.finished_speed != 0.0;
      const std::optional<double> speed = use_finished ? task.finished_speed : task.speed();
      if (!speed) return Cell(styled("?", "progress.data.speed"));
      // The fraction is cut off before formatting, so a speed of 0.9 is formatted as 0.
      return Cell(styled(filesize::decimal_signed(trunc64(*speed)) + "/s", "progress.data.speed"));
    }
    case Kind::FileSize:
      return Cell(styled(filesize::decimal_signed(trunc64(task.completed)), "progress.filesize"));
    case Kind::TotalFileSize:
      return Cell(styled(task.total ? filesize::decimal_signed(trunc64(*task.total)) : "",
                         "progress.filesize.total"));
    case Kind::Spinner: {
      if (task.finished()) return Cell(markup_or_plain(finished_text));
      // One spinner serves every unfinished task of the column, and rendering it updates its
      // timing, so the order and number of calls matter.
      Text t = spinner_state.render(task.now());
      t.set_base_style(spinner_style);
      return Cell(std::move(t));
    }
    case Kind::WithOptions:
      // The cell comes from the inner column while its table options come from the wrapper, see
      // table_column.
      if (inner) return inner->table_cell(task);
      return Cell(Text());
    case Kind::Custom: {
      if (!object) return Cell(Text());
      const double now = task.now();
      const std::optional<double> refresh = object->max_refresh();
      // Without a refresh period, or once something is completed, the object is asked for a new
      // cell each time. With a period of 2, a cell made at 10 is reused until just before 12.
      if (refresh && task.completed == 0.0) {
        auto it = cell_cache_.find(task.id);
        if (it != cell_cache_.end() && it->second.first + *refresh > now) {
          return it->second.second;
        }
      }
      Cell c = object->render(task);
      cell_cache_.insert_or_assign(task.id, std::make_pair(now, c));
      return c;
    }
  }
  // Each kind returns inside the switch; this line is for a value outside the enumeration.
  return Cell(Text());
}

// ---- Display ----

Progress::Progress() : columns_(default_columns()), clock_(make_clock(default_clock)) {}

std::vector<ProgressColumn> Progress::default_columns() {
  std::vector<ProgressColumn> columns;
  columns.reserve(4);
  columns.emplace_back(ProgressColumn::Kind::Description);
  columns.emplace_back(ProgressColumn::Kind::Bar);
  columns.emplace_back(ProgressColumn::Kind::Percentage);
  columns.push_back(ProgressColumn::time_remaining());
  return columns;
}

Progress Progress::columns(std::vector<ProgressColumn> columns) && {
  columns_ = std::move(columns);
  return std::move(*this);
}

Progress Progress::clock(std::function<double()> clock) && {
  clock_ = make_clock(std::move(clock));
  // Tasks hold their own pointer to the clock, so replacing the display's pointer alone would
  // leave them reading the old one. Start times and samples already recorded are not converted to
  // the new clock.
  for (Task& t : tasks) t.clock = clock_;
  return std::move(*this);
}

const Task* Progress::task(TaskId id) const {
  for (const Task& t : tasks) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

// The pointer leads into the `tasks` vector: push_task may move the elements, so do not keep it
// across a call that adds or removes tasks. The search goes by id, not by position, and so still
// works after tasks are removed.
Task* Progress::task(TaskId id) {
  for (Task& t : tasks) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

TaskId Progress::push_task(std::string description, std::optional<double> total,
                           double completed) {
  const TaskId id = next_task_id++;
  Task t;
  t.id = id;
  t.description = std::move(description);
  t.total = total;
  t.completed = completed;
  // The task shares the display's clock but has no start time yet, so elapsed() and speed() are
  // absent until start_task.
  t.clock = clock_;
  tasks.push_back(std::move(t));
  return id;
}

void Progress::start_task(TaskId id) {
  // The clock is called directly, without the test Task::now makes, so it must hold a callable. It
  // is read even when the id turns out to be unknown.
  const double now = (*clock_)();
  Task* t = task(id);
  // A second call leaves the first start time in place.
  if (t != nullptr && !t->start_time) t->start_time = now;
}

void Progress::advance(TaskId id, double amount) {
  const double now = (*clock_)();
  Task* t = task(id);
  if (t == nullptr) return;
  const double before = t->completed;
  t->completed = before + amount;
  // The sample records what the count really gained: adding 1 to 1e16 changes nothing in a double,
  // and the sample is then 0.
  const double delta = t->completed - before;
  // Samples are dropped from the front, which holds the oldest as long as the clock does not run
  // backwards. With the default period a sample exactly 30 seconds old is still kept.
  const double oldest_allowed = now - speed_estimate_period;
  while (!t->samples.empty() && t->samples.front().time < oldest_allowed) t->samples.pop_front();
  while (t->samples.size() > MAX_SAMPLES) t->samples.pop_front();
  t->samples.push_back(TaskSample{now, delta});
  // The new sample may make one too many; dropping the oldest brings the count back to
  // MAX_SAMPLES.
  if (t->samples.size() > MAX_SAMPLES) t->samples.pop_front();
  // This runs after the sample is stored, so the finishing speed includes the last step. A finish
  // time is recorded once and later advances leave it alone. For a task not started, elapsed() is
  // absent, so the task stays unfinished and the test is made again on the next advance.
  if (t->total && t->completed >= *t->total && !t->finished_time) {
    t->finished_time = t->elapsed();
    t->finished_speed = t->speed();
  }
}

Table Progress::make_tasks_table() const {
  Table table = Table::grid();
  table.padding = PaddingSizes{0, 1, 0, 1};
  table.expand = expand;
  for (const ProgressColumn& column : columns_) {
    // Columns are added in the same order in which the cells are built below, which is what
    // matches each cell to its options.
    table.add_column_with(Cell(Text()), column.table_column());
  }
  for (const Task& t : tasks) {
    // Hidden tasks get no row, and their cells are not built, so no cache or spinner is touched
    // for them.
    if (!t.visible) continue;
    std::vector<Cell> cells;
    cells.reserve(columns_.size());
    for (const ProgressColumn& column : columns_) cells.push_back(column.table_cell(t));
    table.push_row(std::move(cells), std::nullopt, false);
  }
  return table;
}

std::vector<Segment> Progress::vorn_render(const Console& console,
                                           const ConsoleOptions& options) const {
  // The table is rebuilt on every call, so changes to tasks or columns show at the next render.
  return make_tasks_table().vorn_render(console, options);
}

}  // namespace vorn
